// The protocol KDFs through the KDF API: SSH (NIST), SNMP (RFC 3414),
// SRTP (RFC 3711) and IKEv2 (RFC 7296, checked against Nettle's HMAC).
#include <nettle/hmac.h>
#include <nettle/md5.h>
#include <nettle/sha1.h>

#include "kdf_test_util.h"

namespace {

using namespace kdf_test;

// Adds nothing to the base; it only gives the SSH and SNMP tests a suite name of their own.
class ProtocolKdf : public KdfTest {};

TEST_F(ProtocolKdf, SshNist)
{
    nlohmann::json doc = load_json("acvp/kdf-components-ssh-1.0.json");
    // Each vector holds six outputs from the same secret, hash and session. The letter goes into
    // the KDF as "type" and the field name finds the expected value, so a wrong pairing here would
    // look like a failure of the KDF.
    const std::pair<char, const char *> letters[] = {
        {'A', "initialIvClient"},     {'B', "initialIvServer"},    {'C', "encryptionKeyClient"},
        {'D', "encryptionKeyServer"}, {'E', "integrityKeyClient"}, {'F', "integrityKeyServer"}};
    int n = 0;
    for (const auto &g : doc["testGroups"])
        for (const auto &t : g["tests"])
            for (const auto &[letter, field] : letters) {
                SCOPED_TRACE("tcId " + std::to_string((int)t["tcId"]) + " " + field);
                Params p;
                p.str("digest", nist_digest(g["hashAlg"]))
                    .oct("key", unhex(t["k"]))
                    .oct("xcghash", unhex(t["h"]))
                    .oct("session_id", unhex(t["sessionId"]))
                    .str("type", std::string(1, letter));
                // The length comes from the vector, as IVs, encryption keys and integrity keys
                // differ in size within one case.
                const Bytes want = unhex(t[field]);
                EXPECT_EQ(derive("SSHKDF", p, want.size()), want);
                n++;
            }
    // At six derivations per case, more than 400 needs at least 67 cases, so a truncated file
    // fails here.
    EXPECT_GT(n, 400);
}

TEST_F(ProtocolKdf, SshLengthsAndErrors)
{
    // Fills the caller's object in place. Returning a Params by value could leave its entries
    // pointing into the object it was copied from.
    auto params = [](Params &p) {
        p.str("digest", "SHA2-256").oct("key", Bytes(40, 1)).oct("xcghash", Bytes(32, 2));
        p.oct("session_id", Bytes(32, 3)).str("type", "C");
    };
    Params p;
    params(p);
    // 64 bytes take two SHA-256 outputs. The second hashes the key, the exchange hash and the
    // first output, so it can't be made without the first.
    const Bytes two = derive("SSHKDF", p, 64);
    ASSERT_EQ(two.size(), 64u);
    // A shorter output is a prefix; K2 extends K1.
    EXPECT_EQ(derive("SSHKDF", p, 20), Bytes(two.begin(), two.begin() + 20));
    // Exactly one hash length, the edge at which no second round is needed.
    EXPECT_EQ(derive("SSHKDF", p, 32), Bytes(two.begin(), two.begin() + 32));

    Params g, ab, shake, nosid;
    // G is the letter right after F, the last one defined, so this checks the upper end of the
    // range.
    g.str("digest", "SHA2-256").oct("key", Bytes(40, 1)).str("type", "G");
    EXPECT_TRUE(derive("SSHKDF", g, 16).empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_VALUE_ERROR));
    // Two characters fail in another way than a wrong letter: the derive is refused but nothing is
    // queued. The queue is cleared first, so that the zero from ERR_peek_error means something.
    ab.str("digest", "SHA2-256").str("type", "AB");
    ERR_clear_error();
    EXPECT_TRUE(derive("SSHKDF", ab, 16).empty());
    EXPECT_EQ(ERR_peek_error(), 0u);
    shake.str("digest", "SHAKE-256");
    EXPECT_TRUE(derive("SSHKDF", shake, 16).empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_XOF_DIGESTS_NOT_ALLOWED));
    // Everything but the session ID is given, so the reported reason can only be the missing one.
    nosid.str("digest", "SHA1").oct("key", Bytes(4, 1)).oct("xcghash", Bytes(4, 2)).str("type", "A");
    EXPECT_TRUE(derive("SSHKDF", nosid, 16).empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_MISSING_SESSION_ID));
}

// RFC 3414 appendix A.3: password "maplesyrup", engine ID 00..02.
TEST_F(ProtocolKdf, SnmpRfc3414)
{
    // Eleven zero bytes and a final 02, twelve in all.
    const Bytes eid = unhex("000000000000000000000002");
    struct Case {
        const char *digest, *key;
    } const cases[] = {{"MD5", "526f5eed9fcce26f8964c2930787d82b"},
                       {"SHA1", "6695febc9288e36282235fc7151f128497b38f3f"}};
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.digest);
        Params p;
        p.str("digest", cs.digest).oct("eid", eid).oct("pass", bytes("maplesyrup"));
        // The length comes from the hex string, 16 bytes for MD5 and 20 for SHA-1. It has to match
        // the digest, as SNMPKDF refuses other sizes.
        EXPECT_EQ(derive("SNMPKDF", p, std::string(cs.key).size() / 2), unhex(cs.key));
    }
}

// A password of exactly 1 MiB is hashed once; the value is checked against
// Nettle's SHA-1 of the same stretch and localisation.
TEST_F(ProtocolKdf, SnmpLongestPasswordAndErrors)
{
    // RFC 3414 repeats the password until 1048576 bytes have been hashed. At just this length one
    // pass is enough, so a plain hash of the buffer serves as the reference.
    Bytes pass(1048576);
    // The values step by 7 modulo 256 and repeat only after 256 bytes, so neighbouring 64-byte
    // hash blocks differ and a skipped or doubled block changes the result.
    for (size_t i = 0; i < pass.size(); i++)
        pass[i] = (unsigned char)(i * 7 + 1);
    const Bytes eid = bytes("engine");
    unsigned char ku[SHA1_DIGEST_SIZE], kul[SHA1_DIGEST_SIZE];
    sha1_ctx s;
    sha1_init(&s);
    sha1_update(&s, pass.size(), pass.data());
    // Nettle's digest call also resets the context, so the second hash starts without another
    // init. That hash is the localisation: the first digest, the engine ID, then the first digest
    // again.
    sha1_digest(&s, sizeof(ku), ku);
    sha1_update(&s, sizeof(ku), ku);
    sha1_update(&s, eid.size(), eid.data());
    sha1_update(&s, sizeof(ku), ku);
    sha1_digest(&s, sizeof(kul), kul);
    Params p;
    p.str("digest", "SHA1").oct("eid", eid).oct("pass", pass);
    EXPECT_EQ(derive("SNMPKDF", p, 20), Bytes(kul, kul + 20));

    KdfCtxPtr c = make("SNMPKDF");
    Params seven, eight, sha;
    // One byte under the minimum of 8 that is accepted further down.
    seven.oct("pass", Bytes(7, 'p'));
    EXPECT_EQ(EVP_KDF_CTX_set_params(c.get(), seven), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INVALID_INPUT_LENGTH));
    // With no digest set there is no size to report, so the call returns 0 and queues an error as
    // well.
    EXPECT_EQ(get_size(c.get()), 0u);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST));
    eight.oct("pass", Bytes(8, 'p')).str("digest", "SHA1");
    ASSERT_EQ(EVP_KDF_CTX_set_params(c.get(), eight), 1);
    EXPECT_EQ(get_size(c.get()), 20u);
    Bytes out(20);
    // Password and digest are both stored by now, which leaves the engine ID as the only gap.
    EXPECT_EQ(EVP_KDF_derive(c.get(), out.data(), 20, nullptr), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_MISSING_EID));
    Params e;
    e.oct("eid", eid);
    // The wrong length fails the derive, but the engine ID passed along is kept. The last call,
    // with a null array and the right length of 20, succeeds only because of that.
    EXPECT_EQ(EVP_KDF_derive(c.get(), out.data(), 19, e), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_WRONG_OUTPUT_BUFFER_SIZE));
    EXPECT_EQ(EVP_KDF_derive(c.get(), out.data(), 20, nullptr), 1);
}

class Srtp : public KdfTest {
protected:
    Bytes srtp(uint32_t label, size_t n, const Bytes &index = {}, uint32_t kdr = 0,
               const char *cipher = "AES-128-CTR", Bytes key = {}, Bytes salt = {})
    {
        // Empty means "use the RFC 3711 key", and likewise for the salt, so this helper can't pass
        // an empty key or salt to the KDF.
        if (key.empty())
            key = unhex("E1F97A0D3E018BE0D64FA32C06DE4139");
        if (salt.empty())
            salt = unhex("0EC675AD498AFEEBB6960B3AABE6");
        Params p;
        p.str("cipher", cipher).oct("key", key).oct("salt", salt).u64("label", label);
        // The rate travels only with an index. A call without one sends neither, and a rate given
        // alone would be dropped silently.
        if (!index.empty())
            p.oct("index", index).u64("kdr", kdr);
        return derive("SRTPKDF", p, n);
    }
};

// RFC 3711 appendix B.3.
TEST_F(Srtp, Rfc3711)
{
    // Labels 0, 1 and 2 are the cipher key, authentication key and salt, with lengths of 16, 20
    // and 14 bytes.
    EXPECT_EQ(srtp(0, 16), unhex("C61E7A93744F39EE10734AFE3FF7A087"));
    EXPECT_EQ(srtp(2, 14), unhex("30CBBC08863D8C85D49DB34A9AE1"));
    EXPECT_EQ(Bytes(srtp(1, 20)), unhex("CEBE321F6FF7716B6FD4AB49AF256A156D38BAA4"));
}

TEST_F(Srtp, IndexRateAndLabels)
{
    // The two differ only in their last two bytes. Divided by 2^16 both give 0xDEAD, so they must
    // derive the same key at that rate.
    const Bytes i1 = unhex("0000DEAD1234"), i2 = unhex("0000DEADFFFF");
    // With rate 2^16 the low 16 bits of the index drop out.
    const Bytes a = srtp(0, 16, i1, 1u << 16);
    ASSERT_EQ(a.size(), 16u);
    EXPECT_EQ(srtp(0, 16, i2, 1u << 16), a);
    // At rate 1 the whole index counts, so the key has to change. The next check shows that the
    // quotient 0xDEAD also differs from having no index at all.
    EXPECT_NE(srtp(0, 16, i1, 1), a);
    EXPECT_NE(srtp(0, 16, i1, 1u << 16), srtp(0, 16));
    // SRTP labels need 6 index bytes, SRTCP labels 4.
    EXPECT_TRUE(srtp(0, 16, unhex("0000DEAD12"), 1).empty());
    // Five bytes is one short for label 0. The four-byte index tried next is enough for label 3.
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INVALID_INDEX_LENGTH));
    EXPECT_EQ(srtp(3, 16, unhex("8000DEAD"), 1).size(), 16u);
    // The rate is a power of two up to 2^24.
    EXPECT_EQ(srtp(0, 16, i1, 1u << 24).size(), 16u);
    // One doubling past the limit. The value 3 below is small enough but not a power of two, so it
    // tests the other half of the rule.
    EXPECT_TRUE(srtp(0, 16, i1, 1u << 25).empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INVALID_KDR));
    EXPECT_TRUE(srtp(0, 16, i1, 3).empty());
    // A longer salt uses its first 14 bytes.
    Bytes long_salt = unhex("0EC675AD498AFEEBB6960B3AABE6FFFF");
    // The first 14 bytes equal the default salt, so the two trailing FF bytes must have no effect.
    EXPECT_EQ(srtp(0, 16, {}, 0, "AES-128-CTR", {}, long_salt), srtp(0, 16));
    EXPECT_TRUE(srtp(0, 16, {}, 0, "AES-128-CTR", {}, Bytes(13, 1)).empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INVALID_SALT_LENGTH));
    // Label 1 needs 20 bytes; label 2 writes 14 and leaves the rest alone.
    EXPECT_TRUE(srtp(1, 16).empty());
    // Built by hand because srtp() returns the buffer without showing what was written. The 0xEE
    // filling makes untouched bytes visible: 14 are derived and the other 32 - 14 = 18 must keep
    // the filling.
    KdfCtxPtr c = make("SRTPKDF");
    Params p;
    p.str("cipher", "AES-128-CTR").oct("key", unhex("E1F97A0D3E018BE0D64FA32C06DE4139"));
    p.oct("salt", unhex("0EC675AD498AFEEBB6960B3AABE6")).u64("label", 2);
    Bytes out(32, 0xEE);
    ASSERT_EQ(EVP_KDF_derive(c.get(), out.data(), out.size(), p), 1);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 14), unhex("30CBBC08863D8C85D49DB34A9AE1"));
    EXPECT_EQ(Bytes(out.begin() + 14, out.end()), Bytes(18, 0xEE));
    // The reported size is 16 even with label 2 set, so it is not the number of bytes this label
    // writes.
    EXPECT_EQ(get_size(c.get()), 16u);
    Params l8;
    // Refused as soon as it is set, before any derive.
    l8.u64("label", 8);
    EXPECT_EQ(EVP_KDF_CTX_set_params(c.get(), l8), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INVALID_LABEL));
    // Header-encryption labels use the SRTP index width and a full key.
    EXPECT_EQ(srtp(6, 32, i1, 1, "AES-256-CTR", Bytes(32, 9)).size(), 32u);
}

TEST_F(Srtp, CipherAndKeyChecks)
{
    // CBC with the same key size, so the mode alone causes the refusal.
    EXPECT_TRUE(srtp(0, 16, {}, 0, "AES-128-CBC").empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INVALID_CIPHER));
    // The helper fills in its 16-byte default key, while AES-256 needs 32.
    EXPECT_TRUE(srtp(0, 32, {}, 0, "AES-256-CTR").empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH));
    Params nocipher;
    nocipher.oct("salt", Bytes(14, 1));
    EXPECT_TRUE(derive("SRTPKDF", nocipher, 16).empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_MISSING_CIPHER));
}

// ---- IKEv2 ----

class Ikev2 : public KdfTest {
protected:
    // HMAC-SHA-256 over concatenated pieces with Nettle.
    static Bytes hmac(const Bytes &key, const std::vector<Bytes> &pieces)
    {
        // Pieces are hashed one after the other, so {a, b} gives the same result as one joined
        // buffer, and an empty piece adds nothing. The first round of prf_plus depends on that.
        hmac_sha256_ctx c;
        hmac_sha256_set_key(&c, key.size(), key.data());
        for (const Bytes &p : pieces)
            hmac_sha256_update(&c, p.size(), p.data());
        Bytes out(SHA256_DIGEST_SIZE);
        hmac_sha256_digest(&c, out.size(), out.data());
        return out;
    }
    static Bytes cat(std::initializer_list<Bytes> l)
    {
        // Needed where joined bytes form an HMAC key or seed, which must be a single buffer.
        Bytes r;
        for (const Bytes &b : l)
            r.insert(r.end(), b.begin(), b.end());
        return r;
    }
    static Bytes prf_plus(const Bytes &k, const Bytes &s, size_t n)
    {
        Bytes out, t;
        // Each round covers the previous output, the seed and a one-byte counter from 1. For 200
        // bytes it runs 7 times, makes 224 and cuts the rest. The counter is one byte, so n must
        // stay within 255 * 32 = 8160.
        for (unsigned char i = 1; out.size() < n; i++) {
            // The list copies the old t before the result replaces it. In the first round t is
            // empty, which gives the first block its shorter input.
            t = hmac(k, {t, s, Bytes{i}});
            out.insert(out.end(), t.begin(), t.end());
        }
        out.resize(n);
        return out;
    }
    // The nonces are 16 and 20 bytes long and share no values, so swapping them or using one
    // length for both changes the result.
    const Bytes ni = unhex("0102030405060708090a0b0c0d0e0f10");
    const Bytes nr = unhex("a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4");
    const Bytes gir = Bytes(32, 0x5a);
    const Bytes spii = unhex("1111111111111111"), spir = unhex("2222222222222222");
};

TEST_F(Ikev2, ModesAgainstRfc7296)
{
    Params m0;
    // In mode 0 the joined nonces are the HMAC key and the shared secret is the message, not the
    // other way round.
    m0.str("digest", "SHA2-256").oct("ni", ni).oct("nr", nr).oct("secret", gir).i32("mode", 0);
    const Bytes skeyseed = derive("IKEV2KDF", m0, 32);
    EXPECT_EQ(skeyseed, hmac(cat({ni, nr}), {gir}));

    Params m1;
    m1.str("digest", "SHA2-256").oct("ni", ni).oct("nr", nr).oct("spii", spii).oct("spir", spir);
    // The output of mode 0 goes in as "seed", and the SPIs follow the nonces in the expanded
    // input. 200 is no multiple of 32, so the last block is cut.
    m1.oct("seed", skeyseed).i32("mode", 1);
    EXPECT_EQ(derive("IKEV2KDF", m1, 200), prf_plus(skeyseed, cat({ni, nr, spii, spir}), 200));

    const Bytes skd = Bytes(32, 0x77);
    // Child keys also use mode 1, but with "key" in place of a seed and SPIs. When a new shared
    // secret is given it goes in front of the nonces, so the two cases must expand different
    // inputs.
    Params child, child_dh;
    child.str("digest", "SHA2-256").oct("ni", ni).oct("nr", nr).oct("key", skd).i32("mode", 1);
    EXPECT_EQ(derive("IKEV2KDF", child, 64), prf_plus(skd, cat({ni, nr}), 64));
    child_dh.str("digest", "SHA2-256").oct("ni", ni).oct("nr", nr).oct("key", skd);
    child_dh.oct("secret", gir).i32("mode", 1);
    EXPECT_EQ(derive("IKEV2KDF", child_dh, 64), prf_plus(skd, cat({gir, ni, nr}), 64));

    Params m2;
    // Mode 2 makes the seed for a rekey: the old key is the HMAC key, and the secret comes before
    // the nonces. The output is one digest, with no expansion.
    m2.str("digest", "SHA2-256").oct("ni", ni).oct("nr", nr).oct("key", skd).oct("secret", gir);
    m2.i32("mode", 2);
    EXPECT_EQ(derive("IKEV2KDF", m2, 32), hmac(skd, {gir, ni, nr}));
}

TEST_F(Ikev2, SecretPaddingAndLengths)
{
    // "mode" is left unset, so these calls run in the default mode.
    auto mode0 = [&](const Bytes &secret, size_t n = 32) {
        Params p;
        p.str("digest", "SHA2-256").oct("ni", ni).oct("nr", nr).oct("secret", secret);
        return derive("IKEV2KDF", p, n);
    };
    // Short secrets are padded with leading zeros to a fixed width: 31 bytes must act like 32 with
    // one zero in front, and 56 like 66 with ten. HMAC would tell the lengths apart if the padding
    // were missing.
    const Bytes s31(31, 0x42);
    Bytes s32 = s31;
    s32.insert(s32.begin(), 0);
    EXPECT_EQ(mode0(s31), mode0(s32));
    Bytes s56(56, 3), s66(10, 0);
    s66.insert(s66.end(), s56.begin(), s56.end());
    EXPECT_EQ(mode0(s56), mode0(s66));
    for (size_t bad : {27u, 1025u}) {
        EXPECT_TRUE(mode0(Bytes(bad, 1)).empty());
        EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INVALID_SECRET_LENGTH));
    }
    // One byte more than a SHA-256 digest, which this mode can't supply.
    EXPECT_TRUE(mode0(s32, 33).empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH));

    Params spi_only;
    // Gives only one of the two SPIs. A seed needs both, so the set as a whole is refused although
    // each value is fine alone.
    spi_only.str("digest", "SHA2-256").oct("ni", ni).oct("nr", nr).oct("spii", spii);
    spi_only.oct("seed", Bytes(32, 1)).i32("mode", 1);
    EXPECT_TRUE(derive("IKEV2KDF", spi_only, 64).empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INVALID_PARAMETERS_FOR_DKM));
    Params too_long;
    too_long.str("digest", "SHA2-256").oct("ni", ni).oct("nr", nr).oct("spii", spii);
    too_long.oct("spir", spir).oct("seed", Bytes(32, 1)).i32("mode", 1);
    // The longest output accepted is 2048 bytes, which is 64 blocks of SHA-256; one more byte is
    // refused.
    EXPECT_EQ(derive("IKEV2KDF", too_long, 2048).size(), 2048u);
    EXPECT_TRUE(derive("IKEV2KDF", too_long, 2049).empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH));
}

TEST_F(Ikev2, RefusedValuesAreNotStored)
{
    KdfCtxPtr c = make("IKEV2KDF");
    EXPECT_EQ(get_size(c.get()), 0u);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST));
    Params base;
    base.str("digest", "SHA2-256").oct("ni", ni).oct("nr", nr).oct("secret", gir);
    ASSERT_EQ(EVP_KDF_CTX_set_params(c.get(), base), 1);
    EXPECT_EQ(get_size(c.get()), 32u);
    // Just outside the accepted nonce lengths; 8 and 256 are tried further down as the inner
    // edges.
    for (size_t bad : {7u, 257u}) {
        Params p;
        p.oct("ni", Bytes(bad, 9));
        EXPECT_EQ(EVP_KDF_CTX_set_params(c.get(), p), 0);
        EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INVALID_NONCE_LENGTH));
    }
    Params mode;
    // The first value after the three modes 0, 1 and 2.
    mode.i32("mode", 3);
    EXPECT_EQ(EVP_KDF_CTX_set_params(c.get(), mode), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INVALID_MODE));
    // The nonces and mode of the successful call are still in use.
    Bytes out(32);
    ASSERT_EQ(EVP_KDF_derive(c.get(), out.data(), out.size(), nullptr), 1);
    // The expected value uses the original ni with the default mode. A refused nonce or mode that
    // had been stored would change the result or fail the derive.
    EXPECT_EQ(out, hmac(cat({ni, nr}), {gir}));
    // These calls do replace the stored nr, so they must come after the comparison above.
    for (size_t ok : {8u, 256u}) {
        Params p;
        p.oct("nr", Bytes(ok, 9));
        EXPECT_EQ(EVP_KDF_CTX_set_params(c.get(), p), 1);
    }
    Params md5, sha2;
    // MD5 is refused without a queued error, so the test checks for an empty queue instead of a
    // reason. The SHA2-256 call after it shows the context still takes a digest.
    md5.str("digest", "MD5");
    ERR_clear_error();
    EXPECT_EQ(EVP_KDF_CTX_set_params(c.get(), md5), 0);
    EXPECT_EQ(ERR_peek_error(), 0u);
    sha2.str("digest", "SHA2-256");
    EXPECT_EQ(EVP_KDF_CTX_set_params(c.get(), sha2), 1);
    KdfCtxPtr nononce = make("IKEV2KDF");
    Params d;
    // The digest and secret are present and 20 bytes fit SHA-1, so only the absent nonces can stop
    // this derive.
    d.str("digest", "SHA1").oct("secret", gir);
    EXPECT_EQ(EVP_KDF_derive(nononce.get(), out.data(), 20, d), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_MISSING_NONCE));
}

}  // namespace
