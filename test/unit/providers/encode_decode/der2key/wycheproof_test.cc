// Wycheproof keys through the DER-to-key decoders, one runner per file
// schema: the public keys of the signature files give the group's raw key,
// the RSA decryption files' PrivateKeyInfo keys decode to their numbers, and
// the X25519, X448 and ECDH files' encoded keys give the shared secret
// (invalid keys are refused; "acceptable" cases may go either way).
#include <string>

#include "der2key_util.h"
#include "tessarn/bn.h"
#include "tessarn/param_build.h"
#include "tessarn/x509.h"

using namespace der2key_test;

namespace {

// Drops leading zero bytes so that two big-endian numbers compare by value, however they were
// padded. The loop stops one byte before the end, so 00 00 05 becomes 05 and 00 00 becomes a
// single 00; an empty input stays empty because i + 1 is already past its size.
Bytes strip_zeros(Bytes b)
{
    size_t i = 0;
    while (i + 1 < b.size() && b[i] == 0)
        i++;
    return Bytes(b.begin() + static_cast<long>(i), b.end());
}

// A number parameter of the key, big-endian without leading zeros.
Bytes number(const EVP_PKEY *pkey, const char *name)
{
    // Starts as null because the getter allocates the number when none is passed in; this function
    // then owns it and releases it below.
    BIGNUM *bn = nullptr;
    if (!EVP_PKEY_get_bignum_param(pkey, name, &bn))
        return {};
    // Room for a number of up to 16384 bits, four times the largest RSA modulus named in the file
    // lists. The buffer is cut to the written length afterwards.
    Bytes b(2048);
    const int n = BN_to_bytes_be(bn, b.data());
    BN_release(bn);
    b.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return strip_zeros(b);
}

// The JSON side of the comparison with number(). Hex integers in the files may carry a leading 00
// that keeps the sign positive, so both sides go through strip_zeros before they are compared.
Bytes hexnum(const nlohmann::json &v)
{
    return strip_zeros(hex(v.get<std::string>()));
}

// The SubjectPublicKeyInfo through the decoder chain and through the
// public-key record; both must agree.
EVP_PKEY *public_key(const Bytes &der)
{
    // The chain's key is the one handed back, and the caller must free it; null means that the
    // decoder chain refused the input. The record's key serves just for the comparison and is
    // freed here.
    EVP_PKEY *chain = decode(der, "SubjectPublicKeyInfo", nullptr, EVP_PKEY_PUBLIC_KEY);
    // The d2i call advances the pointer it is given, so it gets a copy and der itself stays
    // usable.
    const unsigned char *p = der.data();
    EVP_PKEY *record = d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
    // Accepting and refusing must match too: a key taken by one path and refused by the other
    // fails here, even though there is no pair to compare.
    EXPECT_EQ(chain != nullptr, record != nullptr);
    if (chain != nullptr && record != nullptr) {
        EXPECT_EQ(EVP_PKEY_compare(chain, record), 1);
    }
    EVP_PKEY_free(record);
    return chain;
}

// The parameter is the name of one test vector file. The suites below are aliases of this one
// class, which gives each its own test body and its own file list with the same setup.
class Wycheproof : public ::testing::TestWithParam<const char *> {
protected:
    // Refused keys leave entries in the error queue. Clearing it on both sides keeps one file's
    // errors from reaching the next test.
    void SetUp() override { ERR_clear_error(); }
    void TearDown() override { ERR_clear_error(); }
};

// ---- signature files: the group's public key ----

using SigWycheproof = Wycheproof;

// Walks the groups of one file. A group whose key decodes is checked against the raw key fields
// that the JSON gives beside the DER; a group whose key is refused is accepted if all its cases
// are marked invalid.
TEST_P(SigWycheproof, PublicKeyDerGivesTheRawKey)
{
    const auto doc = wycheproof(GetParam());
    const std::string schema = doc["schema"];
    int groups = 0, refused = 0;
    for (const auto &g : doc["testGroups"]) {
        // Each pass raises exactly one of the two counters, so their sum is the index of the
        // current group: after 3 decoded and 1 refused, the trace shows 4.
        SCOPED_TRACE(groups + refused);
        EVP_PKEY *pkey = public_key(hex(g["publicKeyDer"].get<std::string>()));
        if (pkey == nullptr) {
            // A malformed key: only a group of invalid cases may carry it.
            for (const auto &t : g["tests"])
                EXPECT_EQ(t["result"], "invalid") << t["tcId"];
            ERR_clear_error();
            refused++;
            continue;
        }
        const auto &k = g["publicKey"];
        // rfind with position 0 is a prefix test. The anchor matters for the branches that follow:
        // "dsa" also occurs inside "ecdsa" at offset 2, and an unanchored search would send EC
        // files into the DSA branch.
        if (schema.rfind("rsassa", 0) == 0) {
            EXPECT_EQ(number(pkey, "n"), hexnum(k["modulus"]));
            EXPECT_EQ(number(pkey, "e"), hexnum(k["publicExponent"]));
            // RSA-PSS keys are a key type of their own here, so a PSS file whose key decodes as
            // plain "RSA" fails even when modulus and exponent are right.
            const bool pss = schema.find("pss") != std::string::npos;
            EXPECT_TRUE(EVP_PKEY_is_a(pkey, pss ? "RSA-PSS" : "RSA"));
        } else if (schema.rfind("dsa", 0) == 0) {
            EXPECT_TRUE(EVP_PKEY_is_a(pkey, "DSA"));
            EXPECT_EQ(number(pkey, "pub"), hexnum(k["y"]));
            EXPECT_EQ(number(pkey, "p"), hexnum(k["p"]));
            EXPECT_EQ(number(pkey, "q"), hexnum(k["q"]));
            EXPECT_EQ(number(pkey, "g"), hexnum(k["g"]));
        } else if (schema.rfind("ecdsa", 0) == 0) {
            EXPECT_TRUE(EVP_PKEY_is_a(pkey, "EC"));
            // Points and the raw keys below are fixed-length strings, not numbers, so they are
            // compared with hex() and keep any leading zero bytes.
            EXPECT_EQ(octets(pkey, "encoded-pub-key"), hex(k["uncompressed"].get<std::string>()));
        } else if (schema.rfind("eddsa", 0) == 0) {
            EXPECT_EQ(octets(pkey, "pub"), hex(k["pk"].get<std::string>()));
        } else {
            // The last branch insists on the one schema left, so a file of an unknown schema stops
            // the test instead of passing unchecked. In this schema publicKey is a plain hex
            // string, not an object with fields.
            ASSERT_EQ(schema, "mldsa_verify_schema.json");
            EXPECT_EQ(octets(pkey, "pub"), hex(g["publicKey"].get<std::string>()));
        }
        EVP_PKEY_free(pkey);
        groups++;
    }
    // Without this a file with no groups, or one whose keys were all refused, would pass without a
    // single key compared.
    EXPECT_GT(groups, 0);
}

// Each file name becomes a separate test, numbered in list order, so a failure points at one file
// and the others still run.
INSTANTIATE_TEST_SUITE_P(
    Files, SigWycheproof,
    ::testing::Values("rsa_signature_2048_sha256_test.json", "rsa_signature_3072_sha384_test.json",
                      "rsa_signature_4096_sha512_test.json",
                      "rsa_pss_2048_sha1_mgf1_20_params_test.json",
                      "rsa_pss_2048_sha256_mgf1_0_params_test.json",
                      "rsa_pss_2048_sha256_mgf1_32_params_test.json",
                      "rsa_pss_2048_sha512_mgf1sha256_32_params_test.json",
                      "rsa_pss_3072_sha256_mgf1_32_params_test.json",
                      "rsa_pss_4096_sha512_mgf1_32_params_test.json",
                      "rsa_pss_4096_sha512_mgf1_64_params_test.json",
                      "rsa_pss_misc_params_test.json", "dsa_2048_224_sha224_test.json",
                      "dsa_2048_256_sha256_test.json", "dsa_3072_256_sha256_test.json",
                      "ecdsa_secp224r1_sha224_test.json", "ecdsa_secp256r1_sha256_test.json",
                      "ecdsa_secp384r1_sha384_test.json", "ecdsa_secp521r1_sha512_test.json",
                      "ed25519_test.json", "ed448_test.json", "mldsa_44_verify_test.json",
                      "mldsa_65_verify_test.json", "mldsa_87_verify_test.json"));

// ---- RSA decryption files: the PrivateKeyInfo key ----

using RsaDecryptWycheproof = Wycheproof;

// Decodes each group's PKCS#8 key and compares five of its numbers with the JSON. Unlike the
// signature files, no group here may be refused: the first null key ends the test.
TEST_P(RsaDecryptWycheproof, PrivateKeyPkcs8Decodes)
{
    const auto doc = wycheproof(GetParam());
    int groups = 0;
    for (const auto &g : doc["testGroups"]) {
        SCOPED_TRACE(groups);
        const Bytes der = hex(g["privateKeyPkcs8"].get<std::string>());
        const unsigned char *p = der.data();
        EVP_PKEY *pkey = d2i_PrivateKey_ex(EVP_PKEY_RSA, nullptr, &p,
                                           static_cast<long>(der.size()), nullptr, nullptr);
        ASSERT_NE(pkey, nullptr);
        // The reader moves p past what it consumed, so this proves that the whole input was read,
        // with no bytes left over.
        EXPECT_EQ(p, der.data() + der.size());
        // The key must be held by a provider; a key built by a reader outside the providers would
        // have the right numbers but fail here.
        EXPECT_NE(EVP_PKEY_get0_provider(pkey), nullptr);
        const auto &k = g["privateKey"];
        EXPECT_EQ(number(pkey, "n"), hexnum(k["modulus"]));
        EXPECT_EQ(number(pkey, "e"), hexnum(k["publicExponent"]));
        EXPECT_EQ(number(pkey, "d"), hexnum(k["privateExponent"]));
        EXPECT_EQ(number(pkey, "rsa-factor1"), hexnum(k["prime1"]));
        EXPECT_EQ(number(pkey, "rsa-factor2"), hexnum(k["prime2"]));
        EVP_PKEY_free(pkey);
        groups++;
    }
    EXPECT_GT(groups, 0);
}

// PKCS#1 v1.5 and OAEP files can share the runner because it looks at the group's key and not at
// the decryption cases.
INSTANTIATE_TEST_SUITE_P(Files, RsaDecryptWycheproof,
                         ::testing::Values("rsa_pkcs1_2048_test.json", "rsa_pkcs1_3072_test.json",
                                           "rsa_pkcs1_4096_test.json",
                                           "rsa_oaep_2048_sha256_mgf1sha256_test.json",
                                           "rsa_oaep_misc_test.json"));

// ---- key agreement with decoded keys ----

// The shared secret of priv with peer, or empty when derivation fails.
Bytes derive_secret(EVP_PKEY *priv, EVP_PKEY *peer)
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, priv, nullptr);
    // Large enough for the secrets derived in this file: 32 bytes for X25519, 56 for X448 and 66
    // for P-521. n goes in as the capacity and comes back as the length written.
    Bytes out(200);
    size_t n = out.size();
    // The steps must run in this order, and && stops at the first that fails, so a null context
    // never reaches the calls after it.
    const bool ok = ctx != nullptr && EVP_PKEY_derive_init(ctx) > 0
                    && EVP_PKEY_derive_set_peer(ctx, peer) > 0
                    && EVP_PKEY_derive(ctx, out.data(), &n) > 0;
    EVP_PKEY_CTX_free(ctx);
    // Failure becomes an empty result, which expect_case reads as a refusal.
    out.resize(ok ? n : 0);
    return out;
}

// Checks one case: a valid one must give the shared secret, an invalid one
// must be refused by the decoder or the derivation.
void expect_case(const nlohmann::json &t, EVP_PKEY *priv, EVP_PKEY *pub, int *valid_seen)
{
    const std::string result = t["result"];
    SCOPED_TRACE(t["tcId"].get<int>());
    // A key that the decoder refused arrives as null and gives an empty secret, the same as a
    // failed derivation. The checks below therefore need not tell the two apart.
    const Bytes shared = priv != nullptr && pub != nullptr ? derive_secret(priv, pub) : Bytes{};
    if (result == "valid") {
        // These assertions return from this function alone, so the calling loop still frees both
        // keys and goes on with the next case.
        ASSERT_NE(priv, nullptr);
        ASSERT_NE(pub, nullptr);
        EXPECT_EQ(shared, hex(t["shared"].get<std::string>()));
        (*valid_seen)++;
    } else if (result == "invalid") {
        EXPECT_TRUE(shared.empty()) << t["comment"];
    } else if (!shared.empty()) {
        // Reached for the remaining results, such as "acceptable". Refusing the key is fine, but a
        // secret that does come out must be the right one.
        EXPECT_EQ(shared, hex(t["shared"].get<std::string>()));
    }
    ERR_clear_error();
}

// Both sides of the agreement come from DER here: the private key as PrivateKeyInfo and the peer
// as SubjectPublicKeyInfo. Either may be null after a refusal, which expect_case allows for cases
// not marked valid.
TEST(XdhAsnWycheproof, EncodedKeysGiveTheSharedSecret)
{
    for (const char *file : {"x25519_asn_test.json", "x448_asn_test.json"}) {
        SCOPED_TRACE(file);
        const auto doc = wycheproof(file);
        int valid = 0;
        for (const auto &g : doc["testGroups"])
            for (const auto &t : g["tests"]) {
                EVP_PKEY *priv = decode(hex(t["private"].get<std::string>()), "PrivateKeyInfo",
                                        nullptr, EVP_PKEY_KEYPAIR);
                EVP_PKEY *pub = decode(hex(t["public"].get<std::string>()),
                                       "SubjectPublicKeyInfo", nullptr, EVP_PKEY_PUBLIC_KEY);
                expect_case(t, priv, pub, &valid);
                EVP_PKEY_free(priv);
                EVP_PKEY_free(pub);
            }
        // Counted per file, so one curve's file cannot pass merely because all of its cases were
        // refused.
        EXPECT_GT(valid, 0);
    }
}

// Builds a private key from the group name and the bare scalar, since the ECDH files give no
// PKCS#8 for it. No public point is supplied. Returns null on failure; otherwise the caller frees
// the key.
EVP_PKEY *ec_private(const char *group, const Bytes &scalar)
{
    TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
    // The scalar is read as a big-endian integer, so leading zero bytes in the file do not change
    // the key.
    BIGNUM *bn = BN_from_bytes_be(scalar.data(), static_cast<int>(scalar.size()), nullptr);
    TSRN_PARAM_BLD_push_utf8_string(bld, "group", group, 0);
    TSRN_PARAM_BLD_push_BN(bld, "priv", bn);
    TSRN_PARAM *params = TSRN_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY *pkey = nullptr;
    if (ctx == nullptr || EVP_PKEY_fromdata_init(ctx) <= 0
        || EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_KEYPAIR, params) <= 0)
        pkey = nullptr;
    EVP_PKEY_CTX_free(ctx);
    TSRN_PARAM_free(params);
    TSRN_PARAM_BLD_free(bld);
    BN_release(bn);
    return pkey;
}

// Just the peer key goes through the decoder here; the private side is built by ec_private. The
// group name must match the curve of the file, hence the pairs in the table.
TEST(EcdhWycheproof, SpkiPeerKeysGiveTheSharedSecret)
{
    const struct {
        const char *file, *group;
    } files[] = {{"ecdh_secp224r1_test.json", "P-224"},
                 {"ecdh_secp256r1_test.json", "P-256"},
                 {"ecdh_secp384r1_test.json", "P-384"},
                 {"ecdh_secp521r1_test.json", "P-521"}};
    for (const auto &f : files) {
        SCOPED_TRACE(f.file);
        const auto doc = wycheproof(f.file);
        int valid = 0;
        for (const auto &g : doc["testGroups"]) {
            // "asn" means that the public keys are SubjectPublicKeyInfo. A file with bare points
            // would otherwise have its keys refused, and its invalid cases would pass for the
            // wrong reason.
            ASSERT_EQ(g["encoding"], "asn");
            for (const auto &t : g["tests"]) {
                EVP_PKEY *priv = ec_private(f.group, hex(t["private"].get<std::string>()));
                EVP_PKEY *pub = decode(hex(t["public"].get<std::string>()),
                                       "SubjectPublicKeyInfo", "EC", EVP_PKEY_PUBLIC_KEY);
                expect_case(t, priv, pub, &valid);
                EVP_PKEY_free(priv);
                EVP_PKEY_free(pub);
            }
        }
        EXPECT_GT(valid, 0);
    }
}

}  // namespace
