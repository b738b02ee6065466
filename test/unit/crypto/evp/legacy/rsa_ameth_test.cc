// The RSA and RSA-PSS legacy key methods: Wycheproof keys through the
// SubjectPublicKeyInfo and PKCS#8 codecs, algorithm parameters, printers,
// comparison, default digest, transfer to parameters and back, and the
// RSASSA-PSS parameters of signed items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/rsa.h"
#include "crypto/x509_cert.h"
#include "legacy_test_util.h"
#include "tessarn/bn.h"
#include "tessarn/params.h"
#include "tessarn/proverr.h"
#include "tessarn/rsa.h"
#include "tessarn/rsaerr.h"
#include "tessarn/stack.h"

using namespace legacy_test;

namespace {

EVP_PKEY *wrap(RSA *rsa)
{
    EVP_PKEY *pkey = EVP_PKEY_new();
    EXPECT_EQ(EVP_PKEY_set1_RSA(pkey, rsa), 1);
    RSA_release(rsa);
    return pkey;
}

// The SubjectPublicKeyInfo of the first group of a Wycheproof file.
Bytes first_spki(const char *file)
{
    return hex(wycheproof(file)["testGroups"][0]["publicKeyDer"].get<std::string>());
}

}  // namespace

class RsaAmethTest : public ::testing::Test {
protected:
    void SetUp() override { ERR_clear_error(); }
    void TearDown() override { ERR_clear_error(); }
};

// Every distinct public key of the RSA signature files decodes as a legacy
// RSA key and is written back byte for byte; the RSASSA-PSS files keep
// their restrictions.
TEST_F(RsaAmethTest, WycheproofPublicKeysRoundTrip)
{
    const struct {
        const char *file;
        int id;
    } files[] = {
        {"rsa_signature_2048_sha256_test.json", EVP_PKEY_RSA},
        {"rsa_signature_3072_sha384_test.json", EVP_PKEY_RSA},
        {"rsa_signature_4096_sha512_test.json", EVP_PKEY_RSA},
        {"rsa_pss_2048_sha256_mgf1_32_params_test.json", TSRN_NID_RSASSA_PSS},
        {"rsa_pss_4096_sha512_mgf1_64_params_test.json", TSRN_NID_RSASSA_PSS},
        {"rsa_pss_misc_params_test.json", TSRN_NID_RSASSA_PSS},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.file);
        const auto doc = wycheproof(f.file);
        for (const auto &g : doc["testGroups"]) {
            const Bytes der = hex(g["publicKeyDer"].get<std::string>());
            EVP_PKEY *pkey = spki_decode(der);
            ASSERT_NE(pkey, nullptr);
            EXPECT_EQ(EVP_PKEY_get_id(pkey), f.id);
            EXPECT_EQ(EVP_PKEY_get_bits(pkey), g["keySize"].get<int>());
            EXPECT_EQ(spki_encode(pkey), der);
            EVP_PKEY_free(pkey);
        }
    }
}

// The PKCS#8 keys of the signature-generation files decode through the
// legacy path (directly and through d2i_AutoPrivateKey_ex) and re-encode
// identically; the key pair checks out.
TEST_F(RsaAmethTest, WycheproofPrivateKeysRoundTrip)
{
    for (const char *file : {"rsa_pkcs1_1024_sig_gen_test.json", "rsa_pkcs1_2048_sig_gen_test.json",
                             "rsa_pkcs1_4096_sig_gen_test.json"}) {
        SCOPED_TRACE(file);
        const auto doc = wycheproof(file);
        for (const auto &g : doc["testGroups"]) {
            const Bytes der = hex(g["privateKeyPkcs8"].get<std::string>());
            EVP_PKEY *pkey = pkcs8_decode(der);
            ASSERT_NE(pkey, nullptr);
            EXPECT_EQ(pkcs8_encode(pkey), der);
            EXPECT_EQ(pkey->ameth->pkey_check(pkey), 1);
            EVP_PKEY_free(pkey);

            const unsigned char *p = der.data();
            EVP_PKEY *auto_key =
                d2i_AutoPrivateKey_ex(nullptr, &p, static_cast<long>(der.size()), nullptr, nullptr);
            ASSERT_NE(auto_key, nullptr);
            EXPECT_EQ(EVP_PKEY_get_base_type(auto_key), EVP_PKEY_RSA);
            EVP_PKEY_free(auto_key);
        }
    }
}

// Plain RSA keys carry a NULL parameter, RSA-PSS keys without restrictions
// none, with restrictions the packed parameters.
TEST_F(RsaAmethTest, AlgorithmParametersByKeyKind)
{
    EVP_PKEY *plain = wrap(toy_rsa(false));
    EXPECT_EQ(spki_param_type(spki_encode(plain)), V_ASN1_NULL);

    EVP_PKEY *pss_free = EVP_PKEY_new();
    RSA *rsa = toy_rsa(false);
    ASSERT_EQ(evp_pkey_attach_legacy(pss_free, TSRN_NID_RSASSA_PSS, rsa), 1);
    EXPECT_EQ(spki_param_type(spki_encode(pss_free)), V_ASN1_UNDEF);

    EVP_PKEY *restricted = spki_decode(first_spki("rsa_pss_2048_sha256_mgf1_32_params_test.json"));
    ASSERT_NE(restricted, nullptr);
    EXPECT_EQ(spki_param_type(spki_encode(restricted)), V_ASN1_SEQUENCE);
    EVP_PKEY_free(plain);
    EVP_PKEY_free(pss_free);
    EVP_PKEY_free(restricted);
}

TEST_F(RsaAmethTest, PrintersWriteTheExactText)
{
    EVP_PKEY *two = wrap(toy_rsa(false));
    EVP_PKEY *three = wrap(toy_rsa(true));
    const struct {
        EVP_PKEY *key;
        Part part;
        int indent;
        const char *text;
    } cases[] = {
        {two, Part::pub, 0,
         "RSA Public-Key: (12 bit)\n"
         "Modulus: 3233 (0xca1)\n"
         "Exponent: 17 (0x11)\n"},
        {two, Part::priv, 2,
         "  RSA Private-Key: (12 bit, 2 primes)\n"
         "  modulus: 3233 (0xca1)\n"
         "  publicExponent: 17 (0x11)\n"
         "  privateExponent: 2753 (0xac1)\n"
         "  prime1: 61 (0x3d)\n"
         "  prime2: 53 (0x35)\n"
         "  exponent1: 53 (0x35)\n"
         "  exponent2: 49 (0x31)\n"
         "  coefficient: 38 (0x26)\n"},
        {three, Part::priv, 0,
         "RSA Private-Key: (18 bit, 3 primes)\n"
         "modulus: 190747 (0x2e91b)\n"
         "publicExponent: 17 (0x11)\n"
         "privateExponent: 6653 (0x19fd)\n"
         "prime1: 61 (0x3d)\n"
         "prime2: 53 (0x35)\n"
         "exponent1: 53 (0x35)\n"
         "exponent2: 49 (0x31)\n"
         "coefficient: 38 (0x26)\n"
         "prime3: 59 (0x3b)\n"
         "exponent3: 41 (0x29)\n"
         "coefficient3: 54 (0x36)\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(print(c.key, c.part, c.indent), c.text);
    EVP_PKEY_free(two);
    EVP_PKEY_free(three);

    // An RSA-PSS key ends with its restrictions, or says it has none.
    EVP_PKEY *restricted = spki_decode(first_spki("rsa_pss_2048_sha256_mgf1_32_params_test.json"));
    ASSERT_NE(restricted, nullptr);
    const std::string text = print(restricted, Part::pub);
    EXPECT_EQ(text.rfind("RSA-PSS Public-Key: (2048 bit)\n", 0), 0u);
    const std::string tail = "PSS parameter restrictions:\n"
                             "  Hash Algorithm: sha256\n"
                             "  Mask Algorithm: mgf1 with sha256\n"
                             "  Minimum Salt Length: 0x20\n"
                             "  Trailer Field: 0x01 (default)\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EVP_PKEY_free(restricted);

    EVP_PKEY *unrestricted = EVP_PKEY_new();
    ASSERT_EQ(evp_pkey_attach_legacy(unrestricted, TSRN_NID_RSASSA_PSS, toy_rsa(false)), 1);
    EXPECT_EQ(print(unrestricted, Part::pub),
              "RSA-PSS Public-Key: (12 bit)\n"
              "Modulus: 3233 (0xca1)\n"
              "Exponent: 17 (0x11)\n"
              "No PSS parameter restrictions\n");
    EVP_PKEY_free(unrestricted);
}

// Signature parameters: PSS identifiers print their parameters (or that
// they are invalid), others a line feed; then the signature bytes.
TEST_F(RsaAmethTest, SignaturePrinter)
{
    X509_ALGOR *pss = X509_ALGOR_new();
    ASN1_STRING *seq = ASN1_STRING_type_new(V_ASN1_SEQUENCE);
    // RSASSA-PSS-params { sha256, mgf1(sha256), salt 32 }.
    const Bytes params = hex("3034a00f300d06096086480165030402010500a11c301a06092a864886f70d010108"
                             "300d06096086480165030402010500a203020120");
    ASN1_STRING_set1_data(seq, params.data(), params.size());
    X509_ALGOR_set0(pss, OBJ_nid2obj(TSRN_NID_RSASSA_PSS), V_ASN1_SEQUENCE, seq);
    const EVP_PKEY_AMETH *m = evp_pkey_ameth_by_nid(EVP_PKEY_RSA);
    ASN1_STRING *sig = ASN1_STRING_new();
    Bytes sigbytes(26);
    for (size_t i = 0; i < sigbytes.size(); i++)
        sigbytes[i] = static_cast<unsigned char>(i);
    ASN1_STRING_set1_data(sig, sigbytes.data(), sigbytes.size());
    {
        MemOut out;
        ASSERT_EQ(m->sig_print(out.get(), pss, sig, 4, nullptr), 1);
        EXPECT_EQ(out.str(), "    \n"
                             "    Hash Algorithm: sha256\n"
                             "    Mask Algorithm: mgf1 with sha256\n"
                             "     Salt Length: 0x20\n"
                             "    Trailer Field: 0x01 (default)\n"
                             "    00:01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:0f:10:11:12:13:14:"
                             "15:16:17:\n"
                             "    18:19\n");
    }
    ASN1_STRING *bad = ASN1_STRING_type_new(V_ASN1_SEQUENCE);
    const Bytes junk = hex("3003020101");
    ASN1_STRING_set1_data(bad, junk.data(), junk.size());
    X509_ALGOR_set0(pss, OBJ_nid2obj(TSRN_NID_RSASSA_PSS), V_ASN1_SEQUENCE, bad);
    {
        MemOut out;
        ASSERT_EQ(m->sig_print(out.get(), pss, nullptr, 0, nullptr), 1);
        EXPECT_EQ(out.str(), "(INVALID PSS PARAMETERS)\n");
    }
    X509_ALGOR_set0(pss, OBJ_nid2obj(668), V_ASN1_NULL, nullptr);
    {
        MemOut out;
        ASSERT_EQ(m->sig_print(out.get(), pss, nullptr, 0, nullptr), 1);
        EXPECT_EQ(out.str(), "\n");
    }
    ASN1_STRING_free(sig);
    X509_ALGOR_free(pss);
}

// Keys compare by modulus and public exponent; a key without them cannot
// be compared.
TEST_F(RsaAmethTest, PublicComparison)
{
    EVP_PKEY *a = wrap(toy_rsa(false));
    EVP_PKEY *b = wrap(toy_rsa(false));
    RSA *other = RSA_create();
    RSA_put_key(other, bn(3233), bn(7), nullptr);
    EVP_PKEY *c = wrap(other);
    EVP_PKEY *empty = wrap(RSA_create());
    const EVP_PKEY_AMETH *m = a->ameth;
    EXPECT_EQ(m->pub_equal(a, b), 1);
    EXPECT_EQ(m->pub_equal(a, c), 0);
    EXPECT_EQ(m->pub_equal(a, empty), -2);
    EXPECT_EQ(m->pub_equal(empty, empty), -2);
    EXPECT_EQ(EVP_PKEY_compare(a, b), 1);
    EXPECT_EQ(EVP_PKEY_compare(a, c), 0);
    for (EVP_PKEY *k : {a, b, c, empty})
        EVP_PKEY_free(k);
}

TEST_F(RsaAmethTest, DefaultDigest)
{
    EVP_PKEY *plain = wrap(toy_rsa(false));
    EVP_PKEY *restricted = spki_decode(first_spki("rsa_pss_4096_sha512_mgf1_64_params_test.json"));
    ASSERT_NE(restricted, nullptr);
    int nid = 0;
    EXPECT_EQ(plain->ameth->pkey_ctrl(plain, TSRN_AMETH_CTRL_DEFAULT_MD_NID, 0, &nid), 1);
    EXPECT_EQ(nid, TSRN_NID_SHA256);
    EXPECT_EQ(restricted->ameth->pkey_ctrl(restricted, TSRN_AMETH_CTRL_DEFAULT_MD_NID, 0, &nid), 2);
    EXPECT_EQ(nid, TSRN_NID_SHA512);
    EXPECT_EQ(plain->ameth->pkey_ctrl(plain, TSRN_AMETH_CTRL_GET1_TLS_ENCPT, 0, &nid), -2);
    EVP_PKEY_free(plain);
    EVP_PKEY_free(restricted);
}

// Export hands every number (and the restrictions) to the import routine;
// the import slot builds the same key again, refusing repeated names and
// restrictions on a plain RSA key.
TEST_F(RsaAmethTest, ExportAndImportThroughParameters)
{
    // The import routine of the test records the names and selection, then
    // hands the parameters to the import slot of a fresh key.
    struct Capture {
        int selection = 0;
        std::vector<std::string> names;
        EVP_PKEY_CTX *ctx = nullptr;
    };
    auto importer = [](void *arg, int selection, const TSRN_PARAM params[]) -> int {
        auto *c = static_cast<Capture *>(arg);
        c->selection = selection;
        for (const TSRN_PARAM *p = params; p->key != nullptr; p++)
            c->names.emplace_back(p->key);
        EVP_PKEY *target = EVP_PKEY_CTX_get0_pkey(c->ctx);
        return target->ameth->import_from(params, c->ctx);
    };
    auto fresh = [](int type) {
        EVP_PKEY *k = EVP_PKEY_new();
        EXPECT_EQ(EVP_PKEY_set_type_by_nid(k, type), 1);
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, k, nullptr);
        EVP_PKEY_free(k);
        return ctx;
    };
    EVP_PKEY *restricted = spki_decode(first_spki("rsa_pss_2048_sha256_mgf1_32_params_test.json"));
    ASSERT_NE(restricted, nullptr);
    Capture cap;
    cap.ctx = fresh(TSRN_NID_RSASSA_PSS);
    ASSERT_EQ(restricted->ameth->export_to(restricted, &cap, importer, nullptr, nullptr), 1);
    EXPECT_EQ(cap.selection, 0x82);
    EXPECT_EQ(cap.names, (std::vector<std::string>{"n", "e", "digest", "mgf1-digest", "saltlen"}));
    EXPECT_EQ(spki_encode(EVP_PKEY_CTX_get0_pkey(cap.ctx)), spki_encode(restricted));

    // The plain RSA record refuses restrictions.
    Capture plain;
    plain.ctx = fresh(EVP_PKEY_RSA);
    EXPECT_EQ(restricted->ameth->export_to(restricted, &plain, importer, nullptr, nullptr), 0);

    // "n" twice.
    unsigned char one = 1;
    TSRN_PARAM twice[] = {TSRN_PARAM_construct_BN("n", &one, 1),
                          TSRN_PARAM_construct_BN("n", &one, 1), TSRN_PARAM_construct_end()};
    ERR_clear_error();
    EVP_PKEY *pk = EVP_PKEY_CTX_get0_pkey(plain.ctx);
    EXPECT_EQ(pk->ameth->import_from(twice, plain.ctx), 0);
    EXPECT_EQ(take_error(), std::make_pair(ERR_LIB_PROV, PROV_R_REPEATED_PARAMETER));

    EVP_PKEY_CTX_free(cap.ctx);
    EVP_PKEY_CTX_free(plain.ctx);
    EVP_PKEY_free(restricted);
}

// A legacy key is copied, transferred to the built-in key manager (the
// operation cache keeps the copy), and taken back as one cached legacy
// object.
TEST_F(RsaAmethTest, CopyTransferAndDowngrade)
{
    const auto doc = wycheproof("rsa_pkcs1_2048_sig_gen_test.json");
    const Bytes der = hex(doc["testGroups"][0]["privateKeyPkcs8"].get<std::string>());
    EVP_PKEY *legacy = pkcs8_decode(der);
    ASSERT_NE(legacy, nullptr);

    EVP_PKEY *dup = EVP_PKEY_dup(legacy);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(EVP_PKEY_compare(dup, legacy), 1);
    EXPECT_EQ(pkcs8_encode(dup), der);
    EVP_PKEY_free(dup);

    EVP_KEYMGMT *km = nullptr;
    void *keydata = evp_pkey_export_to_keymgmt(legacy, nullptr, &km, nullptr);
    ASSERT_NE(keydata, nullptr);
    ASSERT_NE(km, nullptr);

    // A provider key made from those numbers gives one legacy object back,
    // whatever the number of calls.
    EVP_PKEY *prov = EVP_PKEY_new();
    ASSERT_EQ(evp_keymgmt_util_assign_pkey(prov, km, evp_keymgmt_dup_data(km, keydata, 0x87)), 1);
    RSA *r1 = EVP_PKEY_get1_RSA(prov);
    RSA *r2 = EVP_PKEY_get1_RSA(prov);
    ASSERT_NE(r1, nullptr);
    EXPECT_EQ(r1, r2);
    const BIGNUM *n1 = nullptr, *n0 = nullptr;
    RSA_peek_key(r1, &n1, nullptr, nullptr);
    RSA_peek_key(static_cast<RSA *>(legacy->legacy_data), &n0, nullptr, nullptr);
    EXPECT_EQ(BN_compare(n1, n0), 0);
    RSA_release(r1);
    RSA_release(r2);
    EXPECT_EQ(EVP_PKEY_get1_DSA(prov), nullptr);
    EXPECT_EQ(take_error().second, EVP_R_EXPECTING_A_DSA_KEY);
    EVP_PKEY_free(prov);
    EVP_PKEY_free(legacy);
}

// Signature information of RSASSA-PSS identifiers.
TEST_F(RsaAmethTest, SignatureInformation)
{
    const struct {
        const char *params;
        int mdnid, secbits;
        uint32_t flags;
    } cases[] = {
        // sha256, mgf1(sha256), salt 32: fit for TLS.
        {"3034a00f300d06096086480165030402010500a11c301a06092a864886f70d010108300d0609608648016503"
         "0402010500a203020120",
         TSRN_NID_SHA256, 128, X509_SIG_INFO_TLS},
        // sha256, mgf1(sha256), default salt 20: not.
        {"302fa00f300d06096086480165030402010500a11c301a06092a864886f70d010108300d0609608648016503"
         "0402010500",
         TSRN_NID_SHA256, 128, 0},
        // All defaults: SHA-1.
        {"3000", TSRN_NID_SHA1, 64, 0},
    };
    const EVP_PKEY_AMETH *m = evp_pkey_ameth_by_nid(TSRN_NID_RSASSA_PSS);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.params);
        X509_ALGOR *alg = X509_ALGOR_new();
        ASN1_STRING *seq = ASN1_STRING_type_new(V_ASN1_SEQUENCE);
        const Bytes p = hex(c.params);
        ASN1_STRING_set1_data(seq, p.data(), p.size());
        X509_ALGOR_set0(alg, OBJ_nid2obj(TSRN_NID_RSASSA_PSS), V_ASN1_SEQUENCE, seq);
        X509_SIGNATURE_INFO info{};
        ASSERT_EQ(m->sig_info_set(&info, alg, nullptr), 1);
        EXPECT_EQ(info.mdnid, c.mdnid);
        EXPECT_EQ(info.pknid, TSRN_NID_RSASSA_PSS);
        EXPECT_EQ(info.secbits, c.secbits);
        EXPECT_EQ(info.flags, c.flags);
        X509_ALGOR_free(alg);
    }
    X509_ALGOR *rsa_sha256 = X509_ALGOR_new();
    X509_ALGOR_set0(rsa_sha256, OBJ_nid2obj(668), V_ASN1_NULL, nullptr);
    X509_SIGNATURE_INFO info{};
    EXPECT_EQ(m->sig_info_set(&info, rsa_sha256, nullptr), 0);
    X509_ALGOR_free(rsa_sha256);
}

namespace {

// An RSASSA-PSS identifier over params (DER of RSASSA-PSS-params).
X509_ALGOR *pss_alg(const Bytes &params)
{
    X509_ALGOR *alg = X509_ALGOR_new();
    ASN1_STRING *seq = ASN1_STRING_type_new(V_ASN1_SEQUENCE);
    ASN1_STRING_set1_data(seq, params.data(), params.size());
    X509_ALGOR_set0(alg, OBJ_nid2obj(TSRN_NID_RSASSA_PSS), V_ASN1_SEQUENCE, seq);
    return alg;
}

const char kPssSha256Salt32[] =
    "3034a00f300d06096086480165030402010500a11c301a06092a864886f70d010108300d06096086480165030402"
    "010500a203020120";

}  // namespace

// The RSASSA-PSS branch of item verification: the identifier's parameters
// reach the verification context; parameters that are refused fail before
// any signature work with their reasons.
TEST_F(RsaAmethTest, ItemVerifyWithPssParameters)
{
    const auto doc = wycheproof("rsa_pkcs1_2048_sig_gen_test.json");
    EVP_PKEY *pkey = pkcs8_decode(hex(doc["testGroups"][0]["privateKeyPkcs8"].get<std::string>()));
    ASSERT_NE(pkey, nullptr);
    RSA *rsa = static_cast<RSA *>(pkey->legacy_data);

    // The signed item is an algorithm identifier; its signature is made
    // with the low-level PSS encoding (SHA-256, MGF1-SHA-256, salt 32).
    X509_ALGOR *item = X509_ALGOR_new();
    X509_ALGOR_set0(item, OBJ_nid2obj(672), V_ASN1_NULL, nullptr);
    unsigned char *tbs = nullptr;
    int tbslen = i2d_X509_ALGOR(item, &tbs);
    ASSERT_GT(tbslen, 0);
    unsigned char digest[32];
    unsigned int dlen = 0;
    ASSERT_EQ(EVP_Digest_oneshot(tbs, static_cast<size_t>(tbslen), digest, &dlen, EVP_sha256(), nullptr), 1);
    TSRN_free(tbs);
    Bytes em(static_cast<size_t>(RSA_modulus_bytes(rsa))), sig(em.size());
    int slen = 32;
    ASSERT_EQ(tsrn_rsa_padding_add_PKCS1_PSS_mgf1(rsa, em.data(), digest, EVP_sha256(), nullptr,
                                                  &slen),
              1);
    ASSERT_EQ(RSA_encrypt_private(static_cast<int>(em.size()), em.data(), sig.data(), rsa,
                                  RSA_PAD_NONE),
              static_cast<int>(sig.size()));
    ASN1_BIT_STRING *bits = ASN1_BIT_STRING_new();
    ASSERT_EQ(ASN1_BIT_STRING_set1(bits, sig.data(), sig.size(), 0), 1);

    // The low-level check of the same signature, which the provider path
    // repeats through the context the parameters configured.
    Bytes opened(sig.size());
    ASSERT_EQ(RSA_decrypt_public(static_cast<int>(sig.size()), sig.data(), opened.data(), rsa,
                                 RSA_PAD_NONE),
              static_cast<int>(sig.size()));
    int found = 32;
    EXPECT_EQ(tsrn_rsa_verify_PKCS1_PSS_mgf1(rsa, digest, EVP_sha256(), nullptr, opened.data(),
                                             &found),
              1);
    EXPECT_EQ(found, 32);

    const Bytes good = hex(kPssSha256Salt32);
    {
        // Through the key's item-verification slot the context is set up
        // for PSS with the identifier's digest, MGF1 digest and salt.
        X509_ALGOR *alg = pss_alg(good);
        EVP_MD_CTX *ctx = evp_md_ctx_new_ex(pkey, nullptr, nullptr, nullptr);
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(pkey->ameth->item_verify(ctx, X509_ALGOR_it(), item, alg, bits, pkey), 2);
        {
            EVP_PKEY_CTX *pctx = EVP_MD_CTX_get0_pkey_ctx(ctx);
            int pad = 0, salt = 0;
            const EVP_MD *mgf1 = nullptr;
            EXPECT_EQ(EVP_PKEY_CTX_query_rsa_padding(pctx, &pad), 1);
            EXPECT_EQ(pad, 6);
            EXPECT_EQ(EVP_PKEY_CTX_query_rsa_pss_saltlen(pctx, &salt), 1);
            EXPECT_EQ(salt, 32);
            ASSERT_EQ(EVP_PKEY_CTX_query_rsa_mgf1_md(pctx, &mgf1), 1);
            EXPECT_EQ(EVP_MD_get_type(mgf1), TSRN_NID_SHA256);
            EXPECT_EQ(ASN1_item_verify_ex(X509_ALGOR_it(), alg, bits, item, nullptr, pkey, nullptr,
                                          nullptr),
                      1);
        }
        EVP_PKEY_CTX_free(EVP_MD_CTX_get0_pkey_ctx(ctx));
        EVP_MD_CTX_free(ctx);
        X509_ALGOR_free(alg);
        ERR_clear_error();
    }

    // Refusals: a negative salt, a trailer other than 1, parameters that do
    // not decode, and a non-PSS identifier at the slot.
    const struct {
        const char *params;
        int reason;
    } refused[] = {
        {"3005a2030201ff", RSA_R_INVALID_SALT_LENGTH},
        {"3005a303020102", RSA_R_INVALID_TRAILER},
        {"3003020101", RSA_R_INVALID_PSS_PARAMETERS},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.params);
        X509_ALGOR *alg = pss_alg(hex(c.params));
        ERR_clear_error();
        EXPECT_EQ(ASN1_item_verify_ex(X509_ALGOR_it(), alg, bits, item, nullptr, pkey, nullptr,
                                      nullptr),
                  -1);
        EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_RSA, c.reason));
        X509_ALGOR_free(alg);
    }
    X509_ALGOR *plain = X509_ALGOR_new();
    X509_ALGOR_set0(plain, OBJ_nid2obj(668), V_ASN1_NULL, nullptr);
    ERR_clear_error();
    EXPECT_EQ(pkey->ameth->item_verify(nullptr, X509_ALGOR_it(), item, plain, bits, pkey), -1);
    EXPECT_EQ(take_error(), std::make_pair(ERR_LIB_RSA, RSA_R_UNSUPPORTED_SIGNATURE_TYPE));
    X509_ALGOR_free(plain);

    ASN1_BIT_STRING_free(bits);
    X509_ALGOR_free(item);
    EVP_PKEY_free(pkey);
}

// Item signing through a provider context: with PSS padding the key's
// signing slot takes the signature's algorithm identifier from the
// provider ("algorithm-id") into both identifiers and answers 3; the
// identifier and a signature made on the same context pass item
// verification. With PKCS#1 v1.5 padding the slot leaves the identifiers to
// the caller (2).
TEST_F(RsaAmethTest, ItemSignTakesTheProvidersIdentifier)
{
    const auto doc = wycheproof("rsa_pkcs1_2048_sig_gen_test.json");
    EVP_PKEY *pkey = pkcs8_decode(hex(doc["testGroups"][0]["privateKeyPkcs8"].get<std::string>()));
    ASSERT_NE(pkey, nullptr);
    X509_ALGOR *item = X509_ALGOR_new();
    X509_ALGOR_set0(item, OBJ_nid2obj(672), V_ASN1_NULL, nullptr);
    unsigned char *tbs = nullptr;
    const int tbslen = i2d_X509_ALGOR(item, &tbs);
    ASSERT_GT(tbslen, 0);

    for (const bool pss : {true, false}) {
        SCOPED_TRACE(pss ? "PSS" : "PKCS#1 v1.5");
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        EVP_PKEY_CTX *pctx = nullptr;
        ASSERT_EQ(EVP_DigestSignInit_ex(ctx, &pctx, "SHA256", nullptr, nullptr, pkey, nullptr), 1);
        if (pss) {
            constexpr int kPadPssValue = 6;  // PSS padding mode
            ASSERT_EQ(EVP_PKEY_CTX_choose_rsa_padding(pctx, kPadPssValue), 1);
            ASSERT_EQ(EVP_PKEY_CTX_choose_rsa_pss_saltlen(pctx, 32), 1);
        }
        X509_ALGOR *alg1 = X509_ALGOR_new(), *alg2 = X509_ALGOR_new();
        const int rv = pkey->ameth->item_sign(ctx, X509_ALGOR_it(), item, alg1, alg2, nullptr);
        if (!pss) {
            EXPECT_EQ(rv, 2);
        } else {
            ASSERT_EQ(rv, 3);
            unsigned char *d1 = nullptr, *d2 = nullptr;
            const int n1 = i2d_X509_ALGOR(alg1, &d1), n2 = i2d_X509_ALGOR(alg2, &d2);
            ASSERT_GT(n1, 0);
            EXPECT_EQ(Bytes(d1, d1 + n1), Bytes(d2, d2 + n2));
            // RSASSA-PSS with SHA-256, MGF1-SHA-256 and a 32-byte salt.
            EXPECT_EQ(Bytes(d1, d1 + n1),
                      hex(std::string("304106092a864886f70d01010a") + kPssSha256Salt32));
            TSRN_free(d1);
            TSRN_free(d2);
            size_t siglen = 0;
            ASSERT_EQ(EVP_DigestSign(ctx, nullptr, &siglen, tbs, static_cast<size_t>(tbslen)), 1);
            Bytes sig(siglen);
            ASSERT_EQ(EVP_DigestSign(ctx, sig.data(), &siglen, tbs, static_cast<size_t>(tbslen)), 1);
            ASN1_BIT_STRING *bits = ASN1_BIT_STRING_new();
            ASSERT_EQ(ASN1_BIT_STRING_set1(bits, sig.data(), siglen, 0), 1);
            EXPECT_EQ(ASN1_item_verify_ex(X509_ALGOR_it(), alg1, bits, item, nullptr, pkey, nullptr,
                                          nullptr),
                      1);
            ASN1_BIT_STRING_free(bits);
        }
        X509_ALGOR_free(alg1);
        X509_ALGOR_free(alg2);
        EVP_MD_CTX_free(ctx);
        ERR_clear_error();
    }
    TSRN_free(tbs);
    X509_ALGOR_free(item);
    EVP_PKEY_free(pkey);
}
