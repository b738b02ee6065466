// The one-step KDFs (SSKDF, X9.63) and the SP 800-108 KBKDF through the KDF
// API: NIST known answers, Kerberos AES-SHA2 key derivation and the
// parameter rules.
#include <cstdint>
#include <map>

#include "kdf_test_util.h"

namespace {

using namespace kdf_test;


// "SHA2-256" style names as the library fetches them; "HMAC-SHA2-256" ->
// {"HMAC", "SHA2-256"}; "KMAC-128" -> {"KMAC128", ""}.
struct Aux {
    // An empty mac selects the plain hash form and an empty digest goes with KMAC. NistSp80056c
    // sets a parameter only for the fields that are filled.
    std::string mac, digest;
};

Aux parse_aux(const std::string &aux)
{
    // The HMAC prefix has to be stripped before the digest name is translated. A name that matches
    // no MAC falls through to the last line and is taken as a bare hash.
    if (aux.rfind("HMAC-", 0) == 0)
        return {"HMAC", nist_digest(aux.substr(5))};
    if (aux == "KMAC-128")
        return {"KMAC128", ""};
    if (aux == "KMAC-256")
        return {"KMAC256", ""};
    return {"", nist_digest(aux)};
}

Bytes be32(uint32_t v)
{
    // The most significant byte comes first, so 512 becomes 00 00 02 00.
    return {(unsigned char)(v >> 24), (unsigned char)(v >> 16), (unsigned char)(v >> 8),
            (unsigned char)v};
}

Bytes party_info(const nlohmann::json &p)
{
    Bytes b = unhex(p["partyId"]);
    // Not every party has ephemeral data. When it is there it follows the party ID directly, with
    // no length or separator between them.
    if (p.contains("ephemeralData")) {
        Bytes e = unhex(p["ephemeralData"]);
        b.insert(b.end(), e.begin(), e.end());
    }
    return b;
}

class OneStep : public KdfTest {};

TEST_F(OneStep, NistSp80056c)
{
    nlohmann::json doc = load_json("acvp/KDA-OneStep-Sp800-56Cr2.json");
    int n = 0;
    for (const auto &g : doc["testGroups"]) {
        const auto &cfg = g["kdfConfiguration"];
        // The loop below joins the fixed info in exactly this order, so a group with another
        // pattern must stop the test instead of giving misleading mismatches.
        ASSERT_EQ(cfg["fixedInfoPattern"], "t||uPartyInfo||vPartyInfo||l");
        for (const auto &t : g["tests"]) {
            SCOPED_TRACE("tcId " + std::to_string((int)t["tcId"]));
            const auto &kp = t["kdfParameter"];
            const Aux aux = parse_aux(kp["auxFunction"]);
            const uint32_t lbits = kp["l"];
            Bytes info = unhex(kp["t"]);
            // The output length enters the info as its count of bits in four bytes, while derive
            // is asked for lbits / 8 bytes.
            for (const Bytes &b : {party_info(t["fixedInfoPartyU"]),
                                   party_info(t["fixedInfoPartyV"]), be32(lbits)})
                info.insert(info.end(), b.begin(), b.end());
            Params p;
            p.oct("secret", unhex(kp["z"])).oct("info", info);
            // The salt is the key of the MAC, so it is passed only in the MAC forms; the plain
            // hash form has no use for it.
            if (!aux.mac.empty())
                p.str("mac", aux.mac).oct("salt", unhex(kp["salt"]));
            if (!aux.digest.empty())
                p.str("digest", aux.digest);
            // Validation cases carry a result: false marks a wrong dkm.
            const bool pass = !t.contains("testPassed") || (bool)t["testPassed"];
            // The comparison itself is compared with the expected verdict, so a case marked false
            // passes only when the derived bytes differ from dkm.
            EXPECT_EQ(derive("SSKDF", p, lbits / 8) == unhex(t["dkm"]), pass);
            n++;
        }
    }
    // A vector file with no groups would run no comparison and still pass. The count guards
    // against that.
    EXPECT_GT(n, 300);
}

TEST_F(OneStep, X963Nist)
{
    nlohmann::json doc = load_json("acvp/kdf-components-ansix9.63-1.0.json");
    int n = 0;
    for (const auto &g : doc["testGroups"])
        for (const auto &t : g["tests"]) {
            SCOPED_TRACE("tcId " + std::to_string((int)t["tcId"]));
            Params p;
            p.str("digest", nist_digest(g["hashAlg"])).oct("secret", unhex(t["z"]));
            // An empty sharedInfo is left out altogether, so these cases also cover a derivation
            // with no info parameter.
            if (!std::string(t["sharedInfo"]).empty())
                p.oct("info", unhex(t["sharedInfo"]));
            const size_t len = (size_t)g["keyDataLength"] / 8;
            // The alias name answers too.
            EXPECT_EQ(derive(n % 2 ? "X963KDF" : "X942KDF-CONCAT", p, len), unhex(t["keyData"]));
            n++;
        }
    EXPECT_GT(n, 100);
}

TEST_F(OneStep, InfoPiecesAndLimits)
{
    const Bytes z = unhex("000102030405060708090a0b0c0d0e0f");
    Params one, two;
    one.str("digest", "SHA2-256").oct("secret", z).oct("info", bytes("abcd"));
    // key is a second name for secret, and repeated info parameters are joined in the order given,
    // so "ab" and "cd" must act as "abcd".
    two.str("digest", "SHA2-256").oct("key", z).oct("info", bytes("ab")).oct("info", bytes("cd"));
    const Bytes a = derive("SSKDF", one, 40);
    ASSERT_EQ(a.size(), 40u);
    EXPECT_EQ(derive("SSKDF", two, 40), a);
    // X9.63 puts the counter after Z: a different output for the same inputs.
    EXPECT_NE(derive("X963KDF", one, 40), a);

    // Info pieces are limited in number and not only in total size: six single bytes are refused,
    // although the six joined would be a short info.
    Params six;
    six.str("digest", "SHA2-256").oct("secret", z);
    for (int i = 0; i < 6; i++)
        six.oct("info", bytes("x"));
    EXPECT_TRUE(derive("SSKDF", six, 16).empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_TOO_MANY_RECORDS));

    // Both names fill the same input, so giving the two together counts as a repeat even though
    // the values are equal.
    Params both;
    both.str("digest", "SHA2-256").oct("secret", z).oct("key", z);
    EXPECT_TRUE(derive("SSKDF", both, 16).empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_REPEATED_PARAMETER));

    KdfCtxPtr c = make("SSKDF");
    // The buffer holds only 16 bytes, so the oversized request below relies on the length being
    // refused before any output is written.
    Bytes out(16);
    Params base;
    base.str("digest", "SHA2-256").oct("secret", z);
    ASSERT_EQ(EVP_KDF_CTX_set_params(c.get(), base), 1);
    EXPECT_EQ(EVP_KDF_derive(c.get(), out.data(), 0, nullptr), 0);
    EXPECT_EQ(EVP_KDF_derive(c.get(), out.data(), (size_t(1) << 30) + 1, nullptr), 0);
}

TEST_F(OneStep, MacFormDefaultsAndErrors)
{
    // Leaving out the salt must equal a salt of zeros. HMAC pads a short key with zeros to its
    // block size, so 32 zeros serve as well as 64. KMAC encodes the length of its key, so there
    // the zero salt needs the exact default length, 164 or 132 bytes.
    const Bytes z = unhex("00112233445566778899aabbccddeeff");
    struct Case {
        const char *mac, *digest;
        size_t salt_len;
    } const cases[] = {{"HMAC", "SHA2-256", 32}, {"KMAC128", nullptr, 164}, {"KMAC256", nullptr, 132}};
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.mac);
        Params no_salt, zero_salt;
        // Both sets are filled by the same code, so the salt added afterwards is their only
        // difference.
        for (Params *p : {&no_salt, &zero_salt}) {
            p->str("mac", cs.mac).oct("secret", z).oct("info", bytes("fixed"));
            if (cs.digest != nullptr)
                p->str("digest", cs.digest);
        }
        zero_salt.oct("salt", Bytes(cs.salt_len, 0));
        const Bytes a = derive("SSKDF", no_salt, 48);
        ASSERT_EQ(a.size(), 48u);
        EXPECT_EQ(derive("SSKDF", zero_salt, 48), a);
    }

    // KMAC block sizes other than the output length come from a fixed set.
    Params bad, good;
    for (Params *p : {&bad, &good})
        p->str("mac", "KMAC256").oct("secret", z);
    // Only 32 bytes are requested, so neither maclen equals the output length and each must be in
    // the fixed set. 40 is not; 48 is, and its block is then cut to 32.
    bad.u64("maclen", 40);
    good.u64("maclen", 48);
    EXPECT_TRUE(derive("SSKDF", bad, 32).empty());
    EXPECT_EQ(derive("SSKDF", good, 32).size(), 32u);

    // The cipher and secret are both given, so what is refused is the kind of MAC and not a
    // missing input.
    Params cmac;
    cmac.str("mac", "CMAC").str("cipher", "AES-128-CBC").oct("secret", z);
    EXPECT_TRUE(derive("SSKDF", cmac, 16).empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_UNSUPPORTED_MAC_TYPE));

    Params nosecret;
    nosecret.str("digest", "SHA2-256");
    EXPECT_TRUE(derive("SSKDF", nosecret, 16).empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_MISSING_SECRET));

    Params xof;
    xof.str("digest", "SHAKE-256").oct("secret", z);
    // X9.63 needs a digest with a fixed output size, which an extendable-output function does not
    // have.
    EXPECT_TRUE(derive("X963KDF", xof, 16).empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_XOF_DIGESTS_NOT_ALLOWED));
}

TEST_F(OneStep, SizeAndDuplicate)
{
    // The size can be asked before any secret is set. KMAC has no fixed output, which SIZE_MAX
    // reports.
    KdfCtxPtr k = make("SSKDF");
    Params kmac;
    kmac.str("mac", "KMAC128");
    ASSERT_EQ(EVP_KDF_CTX_set_params(k.get(), kmac), 1);
    EXPECT_EQ(get_size(k.get()), SIZE_MAX);

    KdfCtxPtr h = make("SSKDF");
    // With neither digest nor MAC chosen there is no size to report, hence 0. Once a digest is set
    // the size is one digest, 64 bytes for SHA2-512, though a derive may ask for more.
    EXPECT_EQ(get_size(h.get()), 0u);
    Params sha;
    sha.str("digest", "SHA2-512").oct("secret", bytes("secret")).oct("info", bytes("i"));
    ASSERT_EQ(EVP_KDF_CTX_set_params(h.get(), sha), 1);
    EXPECT_EQ(get_size(h.get()), 64u);

    KdfCtxPtr d(EVP_KDF_CTX_dup(h.get()));
    ASSERT_TRUE(d);
    // 70 bytes need a second SHA2-512 block, so the counter step is compared as well as the first
    // hash.
    Bytes a(70), b(70);
    ASSERT_EQ(EVP_KDF_derive(h.get(), a.data(), a.size(), nullptr), 1);
    ASSERT_EQ(EVP_KDF_derive(d.get(), b.data(), b.size(), nullptr), 1);
    EXPECT_EQ(a, b);
}

// ---- KBKDF ----

class Kbkdf : public KdfTest {};

// "CMAC-AES128" -> CMAC with AES-128-CBC; "HMAC-SHA2-256" -> HMAC with SHA2-256.
void set_prf(Params &p, const std::string &mode)
{
    // Both prefixes are five characters long. For "CMAC-AES128" the rest is "AES128", and dropping
    // "AES" leaves the key size for "AES-128-CBC". TDES does not follow that form and is mapped by
    // hand. A mode without the CMAC prefix is taken to be HMAC.
    if (mode.rfind("CMAC-", 0) == 0) {
        const std::string c = mode.substr(5);
        std::string cipher = c == "TDES" ? "DES-EDE3-CBC" : "AES-" + c.substr(3) + "-CBC";
        p.str("mac", "CMAC").str("cipher", cipher);
    } else {
        p.str("mac", "HMAC").str("digest", nist_digest(mode.substr(5)));
    }
}

TEST_F(Kbkdf, NistCounterAndFeedback)
{
    nlohmann::json prompt = load_json("acvp/KDF-1.0.prompt.json");
    nlohmann::json expect = load_json("acvp/KDF-1.0.expectedResults.json");
    // Prompts and answers lie in separate files and are joined on tcId, so the IDs must be unique
    // across groups. A repeated ID would overwrite the earlier answer, and at() below throws for
    // one that is absent.
    std::map<int, nlohmann::json> answers;
    for (const auto &g : expect["testGroups"])
        for (const auto &t : g["tests"])
            answers[(int)t["tcId"]] = t;
    int n = 0;
    for (const auto &g : prompt["testGroups"]) {
        // The counter is expected in front of the fixed data, so a group with another layout
        // cannot be run by this loop.
        ASSERT_EQ(g["counterLocation"], "before fixed data");
        const bool feedback = g["kdfMode"] == "feedback";
        for (const auto &t : g["tests"]) {
            const int id = t["tcId"];
            SCOPED_TRACE("tcId " + std::to_string(id));
            const auto &a = answers.at(id);
            Params p;
            set_prf(p, g["macMode"]);
            // The fixed data comes from the answer file and is already complete. It goes in as
            // info, and the separator and length field are switched off so that nothing is added
            // to it.
            p.oct("key", unhex(t["keyIn"])).oct("info", unhex(a["fixedData"]));
            p.i32("use-l", 0).i32("use-separator", 0).i32("r", (int)g["counterLength"]);
            if (feedback) {
                p.str("mode", "feedback");
                // In feedback mode an absent or empty IV means that no seed is set, and not a seed
                // of zero length.
                if (t.contains("iv") && !std::string(t["iv"]).empty())
                    p.oct("seed", unhex(t["iv"]));
            }
            const size_t bits = g["keyOutLength"];
            Bytes out = derive("KBKDF", p, (bits + 7) / 8);
            Bytes want = unhex(a["keyOut"]);
            ASSERT_EQ(out.size(), want.size());
            // Lengths need not be whole bytes. The byte count is rounded up and the unused low
            // bits of the last byte are cleared before comparing: 12 bits give 2 bytes and a mask
            // of 0xf0.
            if (bits % 8 != 0)
                out.back() &= (unsigned char)(0xff << (8 - bits % 8));
            EXPECT_EQ(out, want);
            n++;
        }
    }
    EXPECT_GT(n, 100);
}

TEST_F(Kbkdf, NistKmac)
{
    nlohmann::json doc = load_json("acvp/KDF-KMAC-Sp800-108r1.json");
    int n = 0;
    for (const auto &g : doc["testGroups"])
        for (const auto &t : g["tests"]) {
            SCOPED_TRACE("tcId " + std::to_string((int)t["tcId"]));
            Params p;
            // The context travels as info and the label as salt. A macMode other than KMAC-128 is
            // treated as KMAC-256.
            p.str("mac", g["macMode"] == "KMAC-128" ? "KMAC128" : "KMAC256")
                .oct("key", unhex(t["keyDerivationKey"]))
                .oct("info", unhex(t["context"]))
                .oct("salt", unhex(t["label"]));
            EXPECT_EQ(derive("KBKDF", p, (size_t)t["derivedKeyLength"] / 8),
                      unhex(t["derivedKey"]));
            n++;
        }
    EXPECT_GT(n, 5);
}

// RFC 8009 section 5 derives Kerberos AES-SHA2 keys with counter-mode
// HMAC, the label with a 0x00 separator and the length in bits.
TEST_F(Kbkdf, Rfc8009KeyDerivation)
{
    struct Case {
        const char *digest, *key, *label, *out;
    } const cases[] = {
        {"SHA2-256", "3705D96080C17728A0E800EAB6E0D23C", "0000000299",
         "B31A018A48F54776F403E9A396325DC3"},
        {"SHA2-256", "3705D96080C17728A0E800EAB6E0D23C", "00000002AA",
         "9B197DD1E8C5609D6E67C3E37C62C72E"},
        {"SHA2-256", "3705D96080C17728A0E800EAB6E0D23C", "0000000255",
         "9FDA0E56AB2D85E1569A688696C26A6C"},
        {"SHA2-384", "6D404D37FAF79F9DF0D33568D320669800EB4836472EA8A026D16B7182460C52",
         "0000000299", "EF5718BE86CC84963D8BBB5031E9F5C4BA41F28FAF69E73D"},
        {"SHA2-384", "6D404D37FAF79F9DF0D33568D320669800EB4836472EA8A026D16B7182460C52",
         "00000002AA", "56AB22BEE63D82D7BC5227F6773F8EA7A5EB1C825160C38312980C442E5C7E49"},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.out);
        Params p;
        // Mode, counter width, separator and length field are left unset, so these answers also
        // pin their defaults. The output size is half the count of hex digits: the 48 digits of
        // the third SHA2-384 case would be wrong here, while 48 digits in the first one give 24
        // bytes, less than one MAC block.
        p.str("mac", "HMAC").str("digest", cs.digest).oct("key", unhex(cs.key)).oct("salt", unhex(cs.label));
        EXPECT_EQ(derive("KBKDF", p, std::string(cs.out).size() / 2), unhex(cs.out));
    }
}

TEST_F(Kbkdf, ParameterRules)
{
    const Bytes key(32, 0x4b);
    auto hmac = [&](Params &p) { p.str("mac", "HMAC").str("digest", "SHA2-256").oct("key", key); };

    // With r = 8 at most 255 whole blocks fit the counter.
    Params r8;
    hmac(r8);
    r8.i32("r", 8);
    // HMAC-SHA2-256 gives 32-byte blocks. 8192 bytes are 256 whole blocks and are refused, while
    // 8191 bytes are 255 whole blocks plus 31 bytes and are accepted.
    EXPECT_TRUE(derive("KBKDF", r8, 8192).empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH));
    EXPECT_EQ(derive("KBKDF", r8, 8191).size(), 8191u);

    // Mode names: any letter case, any leading part; nothing else.
    Params fb1, fb2, bad;
    hmac(fb1);
    hmac(fb2);
    hmac(bad);
    fb1.str("mode", "FEEDBACK");
    fb2.str("mode", "feed");
    // "counting" begins like "counter" but is not a leading part of it, so sharing the first
    // letters is not enough.
    bad.str("mode", "counting");
    const Bytes f = derive("KBKDF", fb1, 48);
    ASSERT_EQ(f.size(), 48u);
    EXPECT_EQ(derive("KBKDF", fb2, 48), f);
    // No mode is set here. The output differs from feedback, and the same set serves below as the
    // baseline for the separator and length checks.
    Params ctr;
    hmac(ctr);
    EXPECT_NE(derive("KBKDF", ctr, 48), f);
    EXPECT_TRUE(derive("KBKDF", bad, 16).empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INVALID_MODE));

    // The feedback IV must be one MAC block.
    Params iv_hmac, iv_cmac;
    hmac(iv_hmac);
    // HMAC-SHA2-256 has a 32-byte output, so a 16-byte seed is refused. The same seed fits AES
    // CMAC, whose block is 16 bytes, and 40 bytes of output then need three chained blocks.
    iv_hmac.str("mode", "feedback").oct("seed", Bytes(16, 1));
    EXPECT_TRUE(derive("KBKDF", iv_hmac, 16).empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INVALID_SEED_LENGTH));
    iv_cmac.str("mac", "CMAC").str("cipher", "AES-128-CBC").oct("key", Bytes(16, 2));
    iv_cmac.str("mode", "feedback").oct("seed", Bytes(16, 1));
    EXPECT_EQ(derive("KBKDF", iv_cmac, 40).size(), 40u);

    Params gmac;
    // No key is given either, yet the error names the MAC: the kind of MAC is judged before the
    // key is missed.
    gmac.str("mac", "GMAC").str("cipher", "AES-128-GCM");
    EXPECT_TRUE(derive("KBKDF", gmac, 16).empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INVALID_MAC));

    // The empty set lacks both key and MAC and reports the key, so the missing MAC shows only when
    // a key is present.
    Params nomac, nothing;
    nomac.oct("key", key);
    EXPECT_TRUE(derive("KBKDF", nomac, 16).empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_MISSING_MAC));
    EXPECT_TRUE(derive("KBKDF", nothing, 16).empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_NO_KEY_SET));

    // Separator and length field are part of the input.
    Params nosep, nol;
    hmac(nosep);
    hmac(nol);
    // Each switch is turned off alone, so each field is shown to change the output by itself.
    nosep.i32("use-separator", 0);
    nol.i32("use-l", 0);
    const Bytes c = derive("KBKDF", ctr, 32);
    EXPECT_NE(derive("KBKDF", nosep, 32), c);
    EXPECT_NE(derive("KBKDF", nol, 32), c);
}

TEST_F(Kbkdf, DuplicateKeepsTheKeyedMac)
{
    KdfCtxPtr c = make("KBKDF");
    Params p;
    p.str("mac", "HMAC").str("digest", "SHA2-384").oct("key", Bytes(48, 7)).oct("salt", bytes("label"));
    ASSERT_EQ(EVP_KDF_CTX_set_params(c.get(), p), 1);
    KdfCtxPtr d(EVP_KDF_CTX_dup(c.get()));
    ASSERT_TRUE(d);
    // 100 bytes take three SHA2-384 blocks, the last one partial. The original derives first, so
    // the duplicate must not depend on MAC state that this run has used.
    Bytes a(100), b(100);
    ASSERT_EQ(EVP_KDF_derive(c.get(), a.data(), a.size(), nullptr), 1);
    ASSERT_EQ(EVP_KDF_derive(d.get(), b.data(), b.size(), nullptr), 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(get_size(c.get()), SIZE_MAX);
    // A context without a MAC duplicates too.
    KdfCtxPtr e = make("KBKDF");
    KdfCtxPtr f(EVP_KDF_CTX_dup(e.get()));
    EXPECT_TRUE(f);
}

}  // namespace
