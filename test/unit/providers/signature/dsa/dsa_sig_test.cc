// The provider's DSA signature through the high-level calls: NIST CAVP
// verification answers, the Wycheproof DER files, digest rules and locking,
// AlgorithmIdentifiers, nonce types, size queries, duplication, call order,
// and signatures checked by libgcrypt and Botan 2 both ways.
#include <botan/auto_rng.h>
#include <botan/dl_group.h>
#include <botan/dsa.h>
#include <botan/pubkey.h>
#include <gcrypt.h>

#include <sstream>

#include "../classic_sig_test_util.h"
#include "tessarn/dsa.h"

namespace {

using namespace sigtest;
using kmtest::keys_of;

// Builds the DER form of a signature from two hex numbers, so that CAVP's R and S and libgcrypt's
// output can go through the same verify calls as our own signatures. Once adopted, r and s belong
// to sig, which is why only sig is released at the end.
Bytes der_sig(const std::string &rhex, const std::string &shex)
{
    BIGNUM *r = nullptr, *s = nullptr;
    EXPECT_GT(BN_hex2bn(&r, rhex.c_str()), 0);
    EXPECT_GT(BN_hex2bn(&s, shex.c_str()), 0);
    DSA_SIGNATURE *sig = DSA_SIGNATURE_create();
    EXPECT_TRUE(DSA_SIGNATURE_adopt(sig, r, s));
    unsigned char *out = nullptr;
    const int n = DSA_SIGNATURE_to_der(sig, &out);
    // A failed encoding gives n <= 0. The length is then taken as 0 and the result is an empty
    // vector, instead of a range that runs backwards from out.
    Bytes der(out, out + (n > 0 ? n : 0));
    TSRN_free(out);
    DSA_SIGNATURE_release(sig);
    return der;
}

// One case that stands alone: v holds the group's P, Q and G next to the case's own fields such as
// Msg, X, Y, R, S and Result, so a test needs no second lookup for the domain.
struct CavpCase {
    std::string md;  // digest name for the fetch
    std::map<std::string, std::string> v;
};

// The cases of a CAVP DSA response file, each with its group's P, Q, G.
std::vector<CavpCase> read_cavp(const std::string &rel)
{
    std::ifstream in(std::string(TESSARN_TEST_VECTORS_DIR "/") + rel);
    EXPECT_TRUE(in.good()) << rel;
    std::vector<CavpCase> out;
    std::map<std::string, std::string> group;
    std::string md, line;
    CavpCase cur;
    while (std::getline(in, line)) {
        // getline strips only the newline. With a CR left in place, the hex values would end in a
        // stray character and the header arithmetic below would cut in the wrong place.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A group header ends in the hash name and a bracket. In "[mod = L=1024, N=160, SHA-1]"
        // the length is 28 and the last space is at index 21, so the name starts at 22 and has 28
        // - 21 - 2 = 5 characters, "SHA-1".
        if (line.rfind("[mod", 0) == 0) {
            md = md_name(line.substr(line.rfind(' ') + 1, line.size() - line.rfind(' ') - 2));
            // The old domain is dropped with the old header, so a new group cannot inherit a P, Q
            // or G it does not define itself.
            group.clear();
            continue;
        }
        // Blank lines, remarks and other lines without " = " are skipped here. Headers contain
        // that text too, which is why they are handled first.
        const size_t eq = line.find(" = ");
        if (eq == std::string::npos)
            continue;
        const std::string k = line.substr(0, eq), val = line.substr(eq + 3);
        // Domain values go to the group and not to the current case. They reach a case only when
        // its Msg line copies the group, so P, Q and G have to come before the first Msg.
        if (k == "P" || k == "Q" || k == "G") {
            group[k] = val;
        } else {
            // Msg is the first field of a case. Starting again from the digest and the group
            // discards the previous case's X, Y, R and S.
            if (k == "Msg") {
                cur = CavpCase{md, group};
            }
            cur.v[k] = val;
            // Result is the last field and completes the case. A case without a Result line is not
            // returned.
            if (k == "Result")
                out.push_back(cur);
        }
    }
    return out;
}

// Fixture for the DSA tests. Keys are built from hex values through the provider's key import, so
// the tests depend on its key manager as well as on the signature code.
class DsaSig : public SigTest {
  protected:
    // Builds a key from CAVP field names. A missing field makes at() throw, so a bad vector stops
    // the test instead of giving a partial key. The two selections differ only in bit 0x01, which
    // is set when the private value is supplied.
    Pkey key_of(const std::map<std::string, std::string> &v, bool priv)
    {
        Params p;
        p.bn("p", v.at("P")).bn("q", v.at("Q")).bn("g", v.at("G")).bn("pub", v.at("Y"));
        if (priv)
            p.bn("priv", v.at("X"));
        return fromdata("DSA", p, priv ? 0x87 : 0x86);
    }
    // The first 2048/256 SHA-256 key pair of the CAVP file.
    Pkey fixed_key()
    {
        // Sizes are told from hex digits: 64 digits of Q are 256 bits and 512 digits of P are 2048
        // bits. The file is read anew on each call, and the first match returns with its private
        // value so that it can sign.
        for (const CavpCase &c : read_cavp("cavp/dsa/SigVer.rsp"))
            if (c.md == "SHA2-256" && c.v.at("Q").size() == 64 && c.v.at("P").size() == 512)
                return key_of(c.v, true);
        // Reached when no case matches, for instance when the vector file could not be opened.
        return nullptr;
    }
};

// Every CAVP verdict holds through digest-verify of the plain row and
// through verification of the digest with the sigalg row; the key pairs of
// the passing cases also sign messages that verify.
TEST_F(DsaSig, CavpSigVer)
{
    const std::vector<CavpCase> cases = read_cavp("cavp/dsa/SigVer.rsp");
    // The exact count catches a parser that silently drops cases; the loop below would otherwise
    // pass on fewer vectors, or on none.
    ASSERT_EQ(cases.size(), 300u);
    size_t passing = 0;
    for (const CavpCase &c : cases) {
        SCOPED_TRACE(c.md + " " + c.v.at("Msg").substr(0, 16));
        // The private value is loaded for failing cases too, because the same key object serves
        // verification here and signing further down.
        Pkey key = key_of(c.v, true);
        ASSERT_NE(key, nullptr);
        const Bytes msg = unhex(c.v.at("Msg")), sig = der_sig(c.v.at("R"), c.v.at("S"));
        // Only the first letter of the verdict counts, so any text after the letter in the Result
        // line has no effect.
        const int want = c.v.at("Result")[0] == 'P' ? 1 : 0;
        // A failing case must give exactly 0. R and S were encoded as proper DER by der_sig, so a
        // negative result would mean an error instead of a rejected signature.
        EXPECT_EQ(digest_verify(key.get(), c.md.c_str(), msg, sig), want);
        const std::string alg = "DSA-" + c.md;
        PkeyCtx vctx = sig_init(key.get(), alg.c_str(), false);
        ASSERT_NE(vctx, nullptr);
        // The sigalg row takes a finished digest where digest_verify takes the message, so the
        // message is hashed here with the digest the row is named after.
        const Bytes dig = md(c.md.c_str(), msg);
        EXPECT_EQ(EVP_PKEY_verify(vctx.get(), sig.data(), sig.size(), dig.data(), dig.size()),
                  want);
        // The counter moves only for passing cases, because && stops before it when want is 0. The
        // 1st, 6th, 11th and so on of them sign, which keeps the number of signing operations
        // down.
        if (want == 1 && passing++ % 5 == 0) {
            const Bytes mine = digest_sign(key.get(), c.md.c_str(), msg);
            EXPECT_EQ(digest_verify(key.get(), c.md.c_str(), msg, mine), 1);
        }
        // Rejected signatures may leave entries in the error queue. Clearing it keeps one case
        // from colouring the next.
        ERR_clear_error();
    }
}

// The four DER-form Wycheproof files, keys from the groups' raw fields.
TEST_F(DsaSig, Wycheproof)
{
    size_t run = 0;
    for (const char *file : {"dsa_2048_224_sha224_test.json", "dsa_2048_224_sha256_test.json",
                             "dsa_2048_256_sha256_test.json", "dsa_3072_256_sha256_test.json"}) {
        const nlohmann::json doc = load_json(std::string("wycheproof/") + file);
        for (const auto &g : doc.at("testGroups")) {
            const auto &pk = g.at("publicKey");
            Params p;
            p.bn("p", pk.at("p")).bn("q", pk.at("q")).bn("g", pk.at("g")).bn("pub", pk.at("y"));
            // No private value is given, so the selection is 0x86, as in key_of with priv false.
            Pkey key = fromdata("DSA", p, 0x86);
            ASSERT_NE(key, nullptr);
            const std::string mdn = md_name(g.at("sha"));
            for (const auto &t : g.at("tests")) {
                SCOPED_TRACE(std::string(file) + " tcId " + std::to_string(t.at("tcId").get<int>()));
                const int r = digest_verify(key.get(), mdn.c_str(), unhex(t.at("msg")),
                                            unhex(t.at("sig")));
                // Only "valid" and "invalid" are judged. A vector with some other result is still
                // run and counted, but either outcome is accepted for it.
                const std::string result = t.at("result");
                if (result == "valid") {
                    EXPECT_EQ(r, 1);
                } else if (result == "invalid") {
                    // Many invalid vectors are broken DER, where verification may report an error
                    // instead of a plain 0, so anything but 1 counts as a refusal.
                    EXPECT_NE(r, 1);
                }
                ERR_clear_error();
                run++;
            }
        }
    }
    // Guards against files that load but hold few or no tests, in which case the loops above would
    // check next to nothing.
    EXPECT_GT(run, 1000u);
}

TEST_F(DsaSig, DigestRulesAndAlgorithmIds)
{
    Pkey key = fixed_key();
    ASSERT_NE(key, nullptr);
    // "SHA256" is an alias of SHA2-256 and must lead to the same identifier, so the lookup cannot
    // depend on the caller's spelling. SHA2-512/256 shows a digest that is accepted for signing
    // although no identifier exists for it.
    struct Case {
        const char *digest;
        const char *algid;  // hex; empty: none stored
    } cases[] = {
        {"SHA1", "300906072A8648CE380403"},
        {"SHA2-224", "300B0609608648016503040301"},
        {"SHA256", "300B0609608648016503040302"},
        {"SHA2-384", "300B0609608648016503040303"},
        {"SHA2-512", "300B0609608648016503040304"},
        {"SHA3-224", "300B0609608648016503040305"},
        {"SHA3-256", "300B0609608648016503040306"},
        {"SHA3-384", "300B0609608648016503040307"},
        {"SHA3-512", "300B0609608648016503040308"},
        {"SHA2-512/256", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.digest);
        MdCtx ctx(EVP_MD_CTX_new());
        EVP_PKEY_CTX *pctx = nullptr;
        // pctx is handed out by the digest context and belongs to it, so it is used but not freed
        // here.
        ASSERT_EQ(EVP_DigestSignInit_ex(ctx.get(), &pctx, c.digest, libctx, nullptr, key.get(),
                                        nullptr),
                  1);
        EXPECT_EQ(hex(algorithm_id(pctx)), c.algid);
        ERR_clear_error();
    }
    // Refusals with their reason and detail.
    struct Bad {
        const char *digest;
        int reason;
        std::string detail;
    } bad[] = {
        {"MD5", PROV_R_DIGEST_NOT_ALLOWED, "digest=MD5"},
        {"SHAKE256", PROV_R_DIGEST_NOT_ALLOWED, "digest=SHAKE256"},
        {"SM3", PROV_R_DIGEST_NOT_ALLOWED, "digest=SM3"},
        {"NoSuchDigestWhoseNameIsLongerThanTheFiftyByteNameBuffer",
         PROV_R_INVALID_DIGEST,
         "NoSuchDigestWhoseNameIsLongerThanTheFiftyByteNameBuffer could not be fetched"},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.digest);
        // Each refusal gets its own context, so a digest rejected in one case cannot influence the
        // next. Init itself succeeds without a digest; the refusal comes from setting the
        // parameter.
        PkeyCtx ctx = sig_init(key.get(), "DSA", true);
        ASSERT_NE(ctx, nullptr);
        Params p;
        p.str("digest", b.digest);
        EXPECT_EQ(EVP_PKEY_CTX_set_params(ctx.get(), p.build().get()), 0);
        const LastError e = take_error();
        EXPECT_EQ(e.lib, ERR_LIB_PROV);
        EXPECT_EQ(e.reason, b.reason);
        EXPECT_EQ(e.data, b.detail);
    }
    // "DSA-SHA2-384" answers to its object identifier.
    Signature s(EVP_SIGNATURE_fetch(libctx, "2.16.840.1.101.3.4.3.3", nullptr));
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(EVP_SIGNATURE_get0_name(s.get()), "DSA-SHA2-384");
}

TEST_F(DsaSig, DigestLockingAndSettableList)
{
    Pkey key = fixed_key();
    MdCtx ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX *pctx = nullptr;
    ASSERT_EQ(EVP_DigestSignInit_ex(ctx.get(), &pctx, "SHA2-256", libctx, nullptr, key.get(),
                                    nullptr),
              1);
    // While a digest-sign operation is running, the list is present but empty: its first entry is
    // already the terminator. It is safe to read ->key only because the list is not a null pointer
    // here.
    EXPECT_EQ(EVP_PKEY_CTX_settable_params(pctx)->key, nullptr);
    Params other, alias;
    other.str("digest", "SHA2-384");
    alias.str("digest", "SHA256");
    // Changing to another digest in mid-operation is refused, while the alias of the current one
    // is accepted a few lines below, since it names the digest already in use.
    EXPECT_EQ(EVP_PKEY_CTX_set_params(pctx, other.build().get()), 0);
    LastError e = take_error();
    EXPECT_EQ(e.reason, PROV_R_DIGEST_NOT_ALLOWED);
    EXPECT_EQ(e.data, "digest SHA2-384 != SHA2-256");
    EXPECT_EQ(EVP_PKEY_CTX_set_params(pctx, alias.build().get()), 1);

    // Get "digest" reports the stored name; "digest-size" is not known.
    char name[64] = "?";
    // The start value 77 shows whether the getter wrote anything. It has to survive, and the call
    // still returns 1, so a key the provider does not know is passed over and is no error.
    size_t size = 77;
    TSRN_PARAM gp[] = {TSRN_PARAM_construct_utf8_string("digest", name, sizeof(name)),
                       TSRN_PARAM_construct_size_t("digest-size", &size),
                       TSRN_PARAM_construct_end()};
    ASSERT_EQ(EVP_PKEY_CTX_get_params(pctx, gp), 1);
    EXPECT_STREQ(name, "SHA2-256");
    EXPECT_EQ(size, 77u);

    // After the final the list is whole and another digest may be chosen.
    const Bytes msg = bytes("locked");
    ASSERT_EQ(EVP_DigestSignUpdate(ctx.get(), msg.data(), msg.size()), 1);
    size_t len = 0;
    // With a null buffer this is only a size query, yet it is enough to lift the lock on the
    // digest, as the next two checks show.
    ASSERT_EQ(EVP_DigestSignFinal(ctx.get(), nullptr, &len), 1);
    EXPECT_EQ(keys_of(EVP_PKEY_CTX_settable_params(pctx)),
              (std::vector<std::string>{"digest", "nonce-type", "properties"}));
    EXPECT_EQ(EVP_PKEY_CTX_set_params(pctx, other.build().get()), 1);

    // A fresh plain context holds no digest name.
    PkeyCtx plain = sig_init(key.get(), "DSA", true);
    // The buffer still holds "SHA2-256" from the earlier read, so it now reads "?HA2-256". An
    // empty string afterwards proves that the getter wrote it.
    name[0] = '?';
    TSRN_PARAM gn[] = {TSRN_PARAM_construct_utf8_string("digest", name, sizeof(name)),
                       TSRN_PARAM_construct_end()};
    ASSERT_EQ(EVP_PKEY_CTX_get_params(plain.get(), gn), 1);
    EXPECT_STREQ(name, "");
}

TEST_F(DsaSig, SigalgInputLengthsAndNonces)
{
    Pkey key = fixed_key();
    PkeyCtx ctx = sig_init(key.get(), "DSA-SHA2-256", true);
    ASSERT_NE(ctx, nullptr);
    const Bytes d32 = md("SHA2-256", bytes("abc"));
    EXPECT_FALSE(pkey_sign(ctx.get(), d32).empty());
    // The row is bound to a 32-byte digest, so 20 bytes are refused.
    EXPECT_TRUE(pkey_sign(ctx.get(), Bytes(20, 1)).empty());
    // The peek returns the oldest entry in the queue. Its being from the EVP layer shows that the
    // provider refused the length without queuing an error of its own first.
    EXPECT_EQ(ERR_peek_error() == 0 ? 0 : ERR_GET_LIB(ERR_peek_error()), ERR_LIB_EVP);
    ERR_clear_error();

    // Without a digest any input length is signed.
    PkeyCtx plain = sig_init(key.get(), "DSA", true);
    EXPECT_FALSE(pkey_sign(plain.get(), Bytes(20, 1)).empty());

    // Nonce type 1 repeats the signature, type 0 does not.
    for (unsigned nonce : {0u, 1u}) {
        Params p;
        p.u("nonce-type", nonce);
        PkeyCtx c = sig_init(key.get(), "DSA-SHA2-256", true, p.build().get());
        // Both signatures come from one context over one digest, so the nonce is the only thing
        // that can make them differ.
        const Bytes a = pkey_sign(c.get(), d32), b = pkey_sign(c.get(), d32);
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a == b, nonce == 1) << nonce;
        // The verifying context is not told the nonce type; a signature has to verify however its
        // nonce was made.
        PkeyCtx v = sig_init(key.get(), "DSA-SHA2-256", false);
        EXPECT_EQ(EVP_PKEY_verify(v.get(), a.data(), a.size(), d32.data(), d32.size()), 1);
    }
    // Nonce type 1 with no digest ever set fails in the nonce derivation.
    Params det;
    // Deterministic derivation needs a hash to work with, and the plain row has none until one is
    // set. The plain signature above succeeded without a digest, so it is the nonce type that
    // makes the difference.
    det.u("nonce-type", 1);
    PkeyCtx nodigest = sig_init(key.get(), "DSA", true, det.build().get());
    EXPECT_TRUE(pkey_sign(nodigest.get(), d32).empty());
    ERR_clear_error();
}

// Nonce type 1 follows RFC 6979: the signatures equal libgcrypt's
// deterministic ones for the same key, digest and hash name.
TEST_F(DsaSig, DeterministicNoncesMatchLibgcrypt)
{
    // libgcrypt initialises itself in this call, so it has to come before any other use of the
    // library.
    gcry_check_version(nullptr);
    Pkey key = fixed_key();
    kmtest::ExportCapture cap;
    ASSERT_EQ(EVP_PKEY_export(key.get(), 0x87, kmtest::capture_cb, &cap), 1);
    // Hex between # signs in an S-expression needs whole bytes. An odd count gets a leading zero,
    // so "ABC" becomes "0ABC" with the same value.
    auto even = [&](const char *n) {
        const std::string &h = cap.values.at(n);
        return (h.size() % 2 ? "0" : "") + h;
    };
    const std::string gpriv = "(private-key(dsa(p #" + even("p") + "#)(q #" + even("q") +
                              "#)(g #" + even("g") + "#)(y #" + even("pub") + "#)(x #" +
                              even("priv") + "#)))";
    gcry_sexp_t gk = nullptr;
    // The final 1 lets libgcrypt detect the format of the text; with 0 it would accept only the
    // canonical encoding.
    ASSERT_EQ(gcry_sexp_new(&gk, gpriv.data(), gpriv.size(), 1), 0u);
    // With a 32-byte q, the 48-byte SHA2-384 digest has to be cut down and the 20-byte SHA1 digest
    // is shorter than q, so the rows cover both directions as well as the equal length.
    struct Case {
        const char *row, *md, *gmd, *msg;
    } cases[] = {{"DSA-SHA2-256", "SHA2-256", "sha256", "sample"},
                 {"DSA-SHA2-256", "SHA2-256", "sha256", "test"},
                 {"DSA-SHA2-384", "SHA2-384", "sha384", "sample"},
                 {"DSA-SHA1", "SHA1", "sha1", "test"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.row) + " " + c.msg);
        const Bytes dig = md(c.md, bytes(c.msg));
        Params p;
        p.u("nonce-type", 1);
        PkeyCtx ctx = sig_init(key.get(), c.row, true, p.build().get());
        const Bytes ours = pkey_sign(ctx.get(), dig);
        gcry_sexp_t data = nullptr, gsig = nullptr;
        // The %b directive reads an int length followed by a pointer from the variable arguments,
        // hence the cast from size_t. The hash name matters as well as the digest, since RFC 6979
        // runs HMAC with that hash.
        ASSERT_EQ(gcry_sexp_build(&data, nullptr, "(data (flags rfc6979) (hash %s %b))", c.gmd,
                                  (int)dig.size(), dig.data()),
                  0u);
        ASSERT_EQ(gcry_pk_sign(&gsig, data, gk), 0u);
        gcry_sexp_t rr = gcry_sexp_find_token(gsig, "r", 0), ss = gcry_sexp_find_token(gsig, "s", 0);
        size_t rn = 0, sn = 0;
        // These pointers lead into rr and ss and are not terminated strings. The lengths must be
        // used, and the bytes copied before the two lists are released.
        const char *rd = gcry_sexp_nth_data(rr, 1, &rn), *sd = gcry_sexp_nth_data(ss, 1, &sn);
        // Going through der_sig turns both values into numbers first, so leading zero bytes from
        // libgcrypt drop out and equal (r, s) pairs give equal DER.
        EXPECT_EQ(hex(ours), hex(der_sig(hex(Bytes(rd, rd + rn)), hex(Bytes(sd, sd + sn)))));
        gcry_sexp_release(rr);
        gcry_sexp_release(ss);
        gcry_sexp_release(gsig);
        gcry_sexp_release(data);
    }
    gcry_sexp_release(gk);
}

// A key of domain parameters only has no signature size: the size query
// fails with an error rather than reporting a huge length.
TEST_F(DsaSig, SizeQueryWithoutSubgroupFails)
{
    Pkey full = fixed_key();
    kmtest::ExportCapture cap;
    ASSERT_EQ(EVP_PKEY_export(full.get(), 0x06, kmtest::capture_cb, &cap), 1);
    Params p;
    // The export supplies a real key and q alone is left out, so the missing q is what separates
    // this key from one that works.
    p.bn("p", cap.values.at("p")).bn("g", cap.values.at("g")).bn("pub", cap.values.at("pub"));
    PkeyCtx kctx(EVP_PKEY_CTX_new_from_name(libctx, "DSA", nullptr));
    EVP_PKEY *raw = nullptr;
    ASSERT_EQ(EVP_PKEY_fromdata_init(kctx.get()), 1);
    // The key manager takes a key without q; only the signature size fails.
    ASSERT_EQ(EVP_PKEY_fromdata(kctx.get(), &raw, 0x86, p.build().get()), 1);
    Pkey noq(raw);
    PkeyCtx ctx = sig_init(noq.get(), "DSA", true);
    ASSERT_NE(ctx, nullptr);
    // An arbitrary start value: the failed query must leave len alone, so that a caller cannot
    // mistake leftovers for a size.
    size_t len = 12345;
    // The high-level call may report failure as 0 or as a negative number, so the check is only
    // that it is not 1.
    EXPECT_NE(EVP_PKEY_sign(ctx.get(), nullptr, &len, nullptr, 0), 1);
    EXPECT_EQ(len, 12345u);
    EXPECT_NE(ERR_peek_error(), 0u);
    ERR_clear_error();
}

// Duplicating halfway through a stream: both halves finish to signatures of
// the whole message, equal with nonce type 1 and different with type 0.
TEST_F(DsaSig, DuplicateMidStream)
{
    Pkey key = fixed_key();
    const Bytes head = bytes("first half, "), tail = bytes("second half");
    Bytes whole = head;
    whole.insert(whole.end(), tail.begin(), tail.end());
    for (unsigned nonce : {0u, 1u}) {
        Params p;
        p.u("nonce-type", nonce);
        MdCtx a(EVP_MD_CTX_new());
        ASSERT_EQ(EVP_DigestSignInit_ex(a.get(), nullptr, "SHA2-256", libctx, nullptr, key.get(),
                                        p.build().get()),
                  1);
        ASSERT_EQ(EVP_DigestSignUpdate(a.get(), head.data(), head.size()), 1);
        // The copy is taken after head has been hashed. Each context then needs its own tail, and
        // the comparison below also shows that the nonce type was copied along.
        MdCtx b(EVP_MD_CTX_dup(a.get()));
        ASSERT_NE(b, nullptr);
        // With a 256-bit q each INTEGER takes at most 2 + 33 bytes, so the whole signature is at
        // most 2 + 2 * 35 = 72 bytes and 128 is ample.
        Bytes sa(128), sb(128);
        // For the high-level final the length is capacity on the way in and the real size on the
        // way out, so it must be set before the call.
        size_t la = sa.size(), lb = sb.size();
        ASSERT_EQ(EVP_DigestSignUpdate(a.get(), tail.data(), tail.size()), 1);
        ASSERT_EQ(EVP_DigestSignUpdate(b.get(), tail.data(), tail.size()), 1);
        ASSERT_EQ(EVP_DigestSignFinal(a.get(), sa.data(), &la), 1);
        ASSERT_EQ(EVP_DigestSignFinal(b.get(), sb.data(), &lb), 1);
        sa.resize(la);
        sb.resize(lb);
        EXPECT_EQ(sa == sb, nonce == 1);
        // Checking against the joined message in one go shows that neither half lost or repeated
        // the part hashed before the copy.
        EXPECT_EQ(digest_verify(key.get(), "SHA2-256", whole, sa), 1);
        EXPECT_EQ(digest_verify(key.get(), "SHA2-256", whole, sb), 1);
    }
}

// The message entries of a sigalg row, called on the provider context:
// size queries consume nothing, the call order is kept, and "signature"
// counts only while verifying a message.
TEST_F(DsaSig, MessageEntriesAndCallOrder)
{
    Pkey key = fixed_key();
    ProvSig ps(libctx, "DSA-SHA2-256");
    EVP_SIGNATURE *s = ps.sig();
    void *c = ps.ctx();
    // The provider entries take the provider's own key object, not the EVP wrapper around it.
    void *kd = ProvSig::keydata(key.get());
    auto upd = reinterpret_cast<UpdateFn *>(s->sign_message_update);
    auto fin = reinterpret_cast<SignFinalFn *>(s->sign_message_final);
    const Bytes msg = bytes("message entries");

    ASSERT_EQ(s->sign_message_init(c, kd, nullptr), 1);
    size_t len = 0;
    // The size query already passes the message. If it were hashed here, the real call that
    // follows would sign it twice over and the verification below would fail.
    ASSERT_EQ(s->sign(c, nullptr, &len, 0, msg.data(), msg.size()), 1);
    Bytes sig(len);
    ASSERT_EQ(s->sign(c, sig.data(), &len, sig.size(), msg.data(), msg.size()), 1);
    sig.resize(len);
    EXPECT_EQ(digest_verify(key.get(), "SHA2-256", msg, sig), 1);
    // One-shot done: no update and no second one-shot.
    EXPECT_EQ(upd(c, msg.data(), msg.size()), 0);
    EXPECT_EQ(take_error().reason, PROV_R_UPDATE_CALL_OUT_OF_ORDER);
    EXPECT_EQ(s->sign(c, sig.data(), &len, sig.size(), msg.data(), msg.size()), 0);
    EXPECT_EQ(take_error().reason, PROV_R_ONESHOT_CALL_OUT_OF_ORDER);

    // Updates then one final; after it no one-shot and no second final.
    ASSERT_EQ(s->sign_message_init(c, kd, nullptr), 1);
    // The message has 15 bytes, split as 7 and 8, so the final has to cover two separate updates.
    ASSERT_EQ(upd(c, msg.data(), 7), 1);
    ASSERT_EQ(upd(c, msg.data() + 7, msg.size() - 7), 1);
    // The refused one-shot must leave the running hash as it was: the final below still succeeds,
    // and its signature verifies over msg alone.
    EXPECT_EQ(s->sign(c, sig.data(), &len, sig.size(), msg.data(), msg.size()), 0);
    EXPECT_EQ(take_error().reason, PROV_R_ONESHOT_CALL_OUT_OF_ORDER);
    Bytes sig2(80);
    size_t len2 = sig2.size();
    ASSERT_EQ(fin(c, sig2.data(), &len2, sig2.size()), 1);
    sig2.resize(len2);
    EXPECT_EQ(digest_verify(key.get(), "SHA2-256", msg, sig2), 1);
    EXPECT_EQ(fin(c, sig2.data(), &len2, 80), 0);
    EXPECT_EQ(take_error().reason, PROV_R_FINAL_CALL_OUT_OF_ORDER);

    // Verify-message: the signature parameter, then updates and final.
    auto vfin = reinterpret_cast<VerifyFinalFn *>(s->verify_message_final);
    auto vupd = reinterpret_cast<UpdateFn *>(s->verify_message_update);
    EXPECT_EQ(keys_of(s->settable_ctx_params(c, nullptr)), std::vector<std::string>{});
    ASSERT_EQ(s->verify_message_init(c, kd, nullptr), 1);
    EXPECT_EQ(keys_of(s->settable_ctx_params(c, nullptr)),
              (std::vector<std::string>{"nonce-type", "signature"}));
    for (const auto &[data, want] : {std::pair<Bytes, int>{msg, 1}, {bytes("other"), 0}}) {
        // Each round starts with a new init, because a final ends the operation. The signature is
        // set again as well, so no round relies on what the last one left behind.
        ASSERT_EQ(s->verify_message_init(c, kd, nullptr), 1);
        Params sp;
        sp.oct("signature", sig);
        ASSERT_EQ(s->set_ctx_params(c, sp.build().get()), 1);
        ASSERT_EQ(vupd(c, data.data(), data.size()), 1);
        EXPECT_EQ(vfin(c), want);
    }
    ASSERT_EQ(s->verify_message_init(c, kd, nullptr), 1);
    // The one-shot verify receives the signature as an argument, so it works without the
    // "signature" parameter being set.
    EXPECT_EQ(s->verify(c, sig.data(), sig.size(), msg.data(), msg.size()), 1);
    Params empty;
    empty.oct("signature", {});
    EXPECT_EQ(s->set_ctx_params(c, empty.build().get()), 0);
    // During signing the parameter is ignored.
    ASSERT_EQ(s->sign_message_init(c, kd, nullptr), 1);
    EXPECT_EQ(s->set_ctx_params(c, empty.build().get()), 1);

    // Digest-sign entries are refused on a sigalg row.
    EXPECT_EQ(s->digest_sign_init, nullptr);
    ERR_clear_error();
}

TEST_F(DsaSig, InitAndParameterRefusals)
{
    Pkey key = fixed_key();
    ProvSig ps(libctx, "DSA");
    EVP_SIGNATURE *s = ps.sig();
    // The very first init has no earlier key to fall back on, so a null key is an error here,
    // unlike in the repeated init below.
    EXPECT_EQ(s->sign_init(ps.ctx(), nullptr, nullptr), 0);
    EXPECT_EQ(take_error().reason, PROV_R_NO_KEY_SET);
    ASSERT_EQ(s->sign_init(ps.ctx(), ProvSig::keydata(key.get()), nullptr), 1);
    // A second init without a key keeps the one held.
    ASSERT_EQ(s->sign_init(ps.ctx(), nullptr, nullptr), 1);
    // A repeated key fails before anything is applied.
    Params rep;
    // nonce-type stands before the repeated digest on purpose. If parameters were applied one by
    // one, it would already be 1 when the repetition is noticed.
    rep.u("nonce-type", 1).str("digest", "SHA2-256").str("digest", "SHA2-384");
    EXPECT_EQ(s->set_ctx_params(ps.ctx(), rep.build().get()), 0);
    const LastError e = take_error();
    EXPECT_EQ(e.reason, PROV_R_REPEATED_PARAMETER);
    EXPECT_EQ(e.data, "param digest is repeated");
    // Starting from 9 makes it visible that the getter wrote the value. The 0 it reports means the
    // rejected list changed nothing.
    unsigned nonce = 9;
    TSRN_PARAM g[] = {TSRN_PARAM_construct_uint("nonce-type", &nonce), TSRN_PARAM_construct_end()};
    ASSERT_EQ(s->get_ctx_params(ps.ctx(), g), 1);
    EXPECT_EQ(nonce, 0u);
    // No digest computation: the digest-sign entries fail quietly.
    auto fin = s->digest_sign_final;
    size_t len = 0;
    EXPECT_EQ(fin(ps.ctx(), nullptr, &len, 0), 0);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

// Signatures over random messages verify in libgcrypt and Botan 2, and
// theirs here, with keys generated over the Wycheproof domains.
TEST_F(DsaSig, PeersBothWays)
{
    gcry_check_version(nullptr);
    Botan::AutoSeeded_RNG brng;
    // A fixed seed makes the messages the same on each run; the keys and the random nonces still
    // vary.
    std::mt19937 rng(63);
    for (const char *file : {"wycheproof/dsa_2048_224_sha224_test.json",
                             "wycheproof/dsa_2048_256_sha256_test.json",
                             "wycheproof/dsa_3072_256_sha256_test.json"}) {
        SCOPED_TRACE(file);
        const nlohmann::json doc = load_json(file);
        // A digest as long as q, so that libgcrypt's raw value needs no
        // truncation.
        const bool n224 = std::string(file).find("_224_") != std::string::npos;
        const char *mdn = n224 ? "SHA2-224" : "SHA2-256";
        const auto &pk = doc.at("testGroups").at(0).at("publicKey");
        Params dp;
        dp.bn("p", pk.at("p")).bn("q", pk.at("q")).bn("g", pk.at("g"));
        // This key holds the domain only. It serves as the template from which generation takes p,
        // q and g.
        Pkey dom = fromdata("DSA", dp, 0x84);
        PkeyCtx gctx(EVP_PKEY_CTX_new_from_pkey(libctx, dom.get(), nullptr));
        EVP_PKEY *raw = nullptr;
        ASSERT_EQ(EVP_PKEY_keygen_init(gctx.get()), 1);
        ASSERT_EQ(EVP_PKEY_generate(gctx.get(), &raw), 1);
        Pkey key(raw);
        kmtest::ExportCapture cap;
        ASSERT_EQ(EVP_PKEY_export(key.get(), 0x87, kmtest::capture_cb, &cap), 1);
        auto big = [&](const char *n) { return Botan::BigInt("0x" + cap.values.at(n)); };
        const Botan::DL_Group grp(big("p"), big("q"), big("g"));
        // Botan gets the same private value, so its public value follows from ours and each side
        // can check the other's signatures.
        const Botan::DSA_PrivateKey bk(brng, grp, big("priv"));
        auto even = [&](const char *n) {
            const std::string &h = cap.values.at(n);
            return (h.size() % 2 ? "0" : "") + h;
        };
        const std::string gpub = "(public-key(dsa(p #" + even("p") + "#)(q #" + even("q") +
                                 "#)(g #" + even("g") + "#)(y #" + even("pub") + "#)))";
        const std::string gpriv = "(private-key(dsa(p #" + even("p") + "#)(q #" + even("q") +
                                  "#)(g #" + even("g") + "#)(y #" + even("pub") + "#)(x #" +
                                  even("priv") + "#)))";
        gcry_sexp_t gk_pub = nullptr, gk_priv = nullptr;
        ASSERT_EQ(gcry_sexp_new(&gk_pub, gpub.data(), gpub.size(), 1), 0u);
        ASSERT_EQ(gcry_sexp_new(&gk_priv, gpriv.data(), gpriv.size(), 1), 0u);
        for (int i = 0; i < 4; i++) {
            const Bytes msg = random_bytes(rng, 1 + rng() % 200);
            // The peers are given this digest, while our own calls take msg and hash it
            // themselves. Both sides must use the same hash for the signatures to match.
            const Bytes dig = md(mdn, msg);
            const Bytes ours = digest_sign(key.get(), mdn, msg);
            ASSERT_FALSE(ours.empty());
            // Botan 2 signs and verifies the digest as it stands.
            Botan::PK_Verifier bv(bk, "Raw", Botan::DER_SEQUENCE);
            EXPECT_TRUE(bv.verify_message(dig.data(), dig.size(), ours.data(), ours.size()));
            Botan::PK_Signer bs(bk, brng, "Raw", Botan::DER_SEQUENCE);
            const std::vector<uint8_t> theirs = bs.sign_message(dig.data(), dig.size(), brng);
            EXPECT_EQ(digest_verify(key.get(), mdn, msg, Bytes(theirs.begin(), theirs.end())),
                      1);

            // libgcrypt on the digest: (r, s) from our DER and into it.
            const unsigned char *p = ours.data();
            DSA_SIGNATURE *ds = DSA_SIGNATURE_from_der(nullptr, &p, (long)ours.size());
            ASSERT_NE(ds, nullptr);
            const BIGNUM *r = nullptr, *sv = nullptr;
            // r and sv are borrowed from ds, so their hex text has to be built before ds is
            // released.
            DSA_SIGNATURE_peek(ds, &r, &sv);
            gcry_sexp_t data = nullptr, gsig = nullptr;
            ASSERT_EQ(gcry_sexp_build(&data, nullptr, "(data (flags raw) (value %b))",
                                      (int)dig.size(), dig.data()),
                      0u);
            auto pairs = [](const std::string &h) { return (h.size() % 2 ? "0" : "") + h; };
            const std::string rs = "(sig-val(dsa(r #" + pairs(kmtest::bn_hex(r)) + "#)(s #" +
                                   pairs(kmtest::bn_hex(sv)) + "#)))";
            DSA_SIGNATURE_release(ds);
            ASSERT_EQ(gcry_sexp_sscan(&gsig, nullptr, rs.data(), rs.size()), 0u);
            EXPECT_EQ(gcry_pk_verify(gsig, data, gk_pub), 0u);
            gcry_sexp_release(gsig);
            gcry_sexp_t gout = nullptr;
            // The same data expression is used for verifying ours and signing theirs, so both
            // directions work on one digest.
            ASSERT_EQ(gcry_pk_sign(&gout, data, gk_priv), 0u);
            gcry_sexp_t rr = gcry_sexp_find_token(gout, "r", 0),
                        ss = gcry_sexp_find_token(gout, "s", 0);
            size_t rn = 0, sn = 0;
            const char *rd = gcry_sexp_nth_data(rr, 1, &rn), *sd = gcry_sexp_nth_data(ss, 1, &sn);
            const Bytes gder = der_sig(hex(Bytes(rd, rd + rn)), hex(Bytes(sd, sd + sn)));
            EXPECT_EQ(digest_verify(key.get(), mdn, msg, gder), 1);
            gcry_sexp_release(rr);
            gcry_sexp_release(ss);
            gcry_sexp_release(gout);
            gcry_sexp_release(data);
        }
        gcry_sexp_release(gk_pub);
        gcry_sexp_release(gk_priv);
    }
}

}  // namespace
