// BMPString passwords, the shapes of the PBES2 parameters we write, and the
// parameter faults the key set-up refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "err_queue.h"
#include "internal/obj_nids.h"
#include "tessarn/asn1.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evperr.h"
#include "tessarn/objects.h"
#include "tessarn/pkcs5.h"
#include "tessarn/x509.h"

namespace {

using Bytes = std::vector<unsigned char>;

TEST(Utf8ToBmp, Table)
{
    struct Case {
        std::string in;
        Bytes out;
    };
    // Outputs are big-endian 16-bit units followed by a zero unit, which len counts too. Above
    // U+FFFF a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, whose upper ten bits 0x3D
    // give 0xD83D and lower ten bits 0x200 give 0xDE00.
    const Case cases[] = {
        {"", {0, 0}},
        {"A", {0x00, 0x41, 0, 0}},
        {"\xC3\xA9", {0x00, 0xE9, 0, 0}},                        // U+00E9
        {"\xE2\x82\xAC", {0x20, 0xAC, 0, 0}},                    // U+20AC
        {"\xF0\x9F\x98\x80", {0xD8, 0x3D, 0xDE, 0x00, 0, 0}},    // U+1F600
        {"\xF4\x8F\xBF\xBF", {0xDB, 0xFF, 0xDF, 0xFF, 0, 0}},    // U+10FFFF
        // Not UTF-8 (a lone byte, a truncated and an overlong sequence):
        // every byte is widened, valid parts included.
        {"\xFF", {0x00, 0xFF, 0, 0}},
        {"a\xC3", {0x00, 0x61, 0x00, 0xC3, 0, 0}},
        {"\xC0\x80", {0x00, 0xC0, 0x00, 0x80, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        unsigned char *uni = nullptr;
        int len = 0;
        ASSERT_NE(TESSARN_utf8_to_bmp(c.in.data(), (int)c.in.size(), &uni, &len), nullptr);
        EXPECT_EQ(Bytes(uni, uni + len), c.out);
        TSRN_free(uni);
    }
    // -1 stops at the terminator.
    unsigned char *uni = nullptr;
    int len = 0;
    ASSERT_NE(TESSARN_utf8_to_bmp("AB", -1, &uni, &len), nullptr);
    EXPECT_EQ(Bytes(uni, uni + len), (Bytes{0, 'A', 0, 'B', 0, 0}));
    TSRN_free(uni);
    // A well-formed sequence above U+10FFFF fails the whole conversion.
    EXPECT_EQ(TESSARN_utf8_to_bmp("a\xF4\x90\x80\x80", 5, &uni, &len), nullptr);
}

// Holds the outer and inner layers of a PBES2 parameter and frees both. kdf is decoded separately
// from the bytes inside p2->keyfunc, so an edit to it reaches the identifier only after close_pbe2
// has packed it again.
struct Pbe2 {
    PBE2PARAM *p2 = nullptr;
    PBKDF2PARAM *kdf = nullptr;
    ~Pbe2()
    {
        PBE2PARAM_free(p2);
        PBKDF2PARAM_free(kdf);
    }
};

// Decodes the two layers of a "PBES2" identifier.
void open_pbe2(const X509_ALGOR *alg, Pbe2 *out)
{
    // ASSERT macros return from the enclosing function, so the helper must be void and hands its
    // result out through a pointer.
    ASSERT_EQ(OBJ_obj2nid(alg->algorithm), NID_PBES2);
    out->p2 = static_cast<PBE2PARAM *>(ASN1_TYPE_unpack_sequence(PBE2PARAM_it(), alg->parameter));
    ASSERT_NE(out->p2, nullptr);
    ASSERT_EQ(OBJ_obj2nid(out->p2->keyfunc->algorithm), NID_PBKDF2);
    out->kdf = static_cast<PBKDF2PARAM *>(
        ASN1_TYPE_unpack_sequence(PBKDF2PARAM_it(), out->p2->keyfunc->parameter));
    ASSERT_NE(out->kdf, nullptr);
}

// Re-encodes the edited layers into alg.
void close_pbe2(X509_ALGOR *alg, Pbe2 *in)
{
    // The inner layer goes first: packing p2 encodes keyfunc as it stands at that moment, so the
    // other order would write the old PBKDF2 parameters.
    ASSERT_NE(ASN1_TYPE_pack_sequence(PBKDF2PARAM_it(), in->kdf, &in->p2->keyfunc->parameter),
              nullptr);
    ASSERT_NE(ASN1_TYPE_pack_sequence(PBE2PARAM_it(), in->p2, &alg->parameter), nullptr);
}

// Builds a well-formed identifier for the tests to inspect or spoil; prf -1 asks for the default
// PRF, and the null IV leaves the choice to the builder. The caller frees the result.
X509_ALGOR *aes256_pbe2(int prf)
{
    EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    X509_ALGOR *alg = PKCS5_pbe2_set_iv_ex(c, 1000, salt, sizeof(salt), nullptr, prf, nullptr);
    EVP_CIPHER_free(c);
    return alg;
}

// Default PRF is hmacWithSHA256 and no key length is written; a default
// count is 2048; hmacWithSHA1 is left out as the default.
TEST(Pbes2Params, WrittenShape)
{
    X509_ALGOR *alg = aes256_pbe2(-1);
    ASSERT_NE(alg, nullptr);
    {
        Pbe2 p;
        open_pbe2(alg, &p);
        ASSERT_NE(p.kdf->prf, nullptr);
        EXPECT_EQ(OBJ_obj2nid(p.kdf->prf->algorithm), NID_hmacWithSHA256);
        EXPECT_EQ(p.kdf->keylength, nullptr);
        EXPECT_EQ(ASN1_INTEGER_get(p.kdf->iter), 1000);
        EXPECT_EQ(OBJ_obj2nid(p.p2->encryption->algorithm), NID_AES_256_CBC);
    }
    X509_ALGOR_free(alg);

    // Count 0 and a null salt with length 0 ask for the defaults checked below, while 24 is a real
    // key length and must be written.
    X509_ALGOR *kdf = PKCS5_pbkdf2_set_ex(0, nullptr, 0, NID_hmacWithSHA1, 24, nullptr);
    ASSERT_NE(kdf, nullptr);
    auto *k = static_cast<PBKDF2PARAM *>(ASN1_TYPE_unpack_sequence(PBKDF2PARAM_it(),
                                                                   kdf->parameter));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->prf, nullptr);
    EXPECT_EQ(ASN1_INTEGER_get(k->iter), PKCS5_DEFAULT_ITER);
    EXPECT_EQ(ASN1_INTEGER_get(k->keylength), 24);
    ASSERT_EQ(k->salt->type, V_ASN1_OCTET_STRING);
    EXPECT_EQ(k->salt->value.octet_string->length, PKCS5_PBES2_SALT_LEN);
    PBKDF2PARAM_free(k);
    X509_ALGOR_free(kdf);
    // A negative salt length is refused, unlike 0, which asks for the default length.
    EXPECT_EQ(PKCS5_pbkdf2_set_ex(0, nullptr, -1, NID_hmacWithSHA1, 0, nullptr), nullptr);
}

// Each edit spoils one field of a good PBES2 parameter; the set-up fails
// with its reason and leaves the context without a key.
TEST(Pbes2Params, FaultsRefused)
{
    // One way to spoil a good parameter: edit changes the decoded layers, and reason is what the
    // key set-up must then report.
    struct Fault {
        const char *what;
        void (*edit)(Pbe2 *);
        int reason;
    };
    const Fault faults[] = {
        {"salt as INTEGER",
         [](Pbe2 *p) {
             ASN1_INTEGER *i = ASN1_INTEGER_new();
             ASN1_INTEGER_set(i, 5);
             // The salt value takes over i, so nothing here frees it.
             ASN1_TYPE_set(p->kdf->salt, V_ASN1_INTEGER, i);
         },
         EVP_R_UNSUPPORTED_SALT_TYPE},
        {"key length 16 for AES-256",
         [](Pbe2 *p) {
             // The good parameter carries no key length, so the field has to be created first.
             // AES-256 needs 32 bytes, which makes 16 a mismatch.
             p->kdf->keylength = ASN1_INTEGER_new();
             ASN1_INTEGER_set(p->kdf->keylength, 16);
         },
         EVP_R_UNSUPPORTED_KEYLENGTH},
        {"PRF not in the table",
         [](Pbe2 *p) {
             X509_ALGOR_set0(p->kdf->prf, OBJ_nid2obj(NID_SHA256), V_ASN1_UNDEF, nullptr);
         },
         EVP_R_UNSUPPORTED_PRF},
        {"key derivation not in the table",
         [](Pbe2 *p) {
             X509_ALGOR_set0(p->p2->keyfunc, OBJ_nid2obj(NID_SHA256), V_ASN1_UNDEF, nullptr);
         },
         EVP_R_UNSUPPORTED_KEY_DERIVATION_FUNCTION},
    };
    for (const Fault &f : faults) {
        SCOPED_TRACE(f.what);
        X509_ALGOR *alg = aes256_pbe2(-1);
        ASSERT_NE(alg, nullptr);
        {
            Pbe2 p;
            open_pbe2(alg, &p);
            f.edit(&p);
            // This edit leaves keyfunc without a parameter. close_pbe2 would pack the PBKDF2 layer
            // back into it, so only the outer layer is encoded.
            if (f.reason == EVP_R_UNSUPPORTED_KEY_DERIVATION_FUNCTION)
                ASSERT_NE(ASN1_TYPE_pack_sequence(PBE2PARAM_it(), p.p2, &alg->parameter), nullptr);
            else
                close_pbe2(alg, &p);
        }
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        ERR_clear_error();
        EXPECT_EQ(PKCS5_v2_PBE_keyivgen_ex(ctx, "pw", 2, alg->parameter, nullptr, nullptr, 1,
                                           nullptr, nullptr),
                  0);
        EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_EVP, f.reason));
        // No key was set: encrypting is refused.
        unsigned char out[32];
        int n = 0;
        // The refusal expected here queues errors of its own; the mark lets them be dropped
        // without touching older ones.
        ERR_set_mark();
        EXPECT_NE(EVP_EncryptUpdate(ctx, out, &n, out, 16), 1);
        ERR_pop_to_mark();
        EVP_CIPHER_CTX_free(ctx);
        X509_ALGOR_free(alg);
    }
}

// scrypt parameters: a good set derives, N not a power of two and r above
// 2^32-1 are refused.
TEST(ScryptParams, Validation)
{
    EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
    ASSERT_NE(c, nullptr);
    struct Case {
        long n, r, p;
        int reason;  // 0: derives
    };
    // N must be a power of two greater than 1: 1024 is 2^10 and passes, 1000 is no power of two,
    // and 1 is 2^0 yet still too small.
    const Case cases[] = {
        {1024, 8, 1, 0},
        {1000, 8, 1, EVP_R_ILLEGAL_SCRYPT_PARAMETERS},
        {1, 8, 1, EVP_R_ILLEGAL_SCRYPT_PARAMETERS},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.n);
        SCRYPT_PARAMS *sp = SCRYPT_PARAMS_new();
        ASN1_STRING_set1_data(sp->salt, "NaCl", 4);
        ASN1_INTEGER_set(sp->costParameter, cs.n);
        ASN1_INTEGER_set(sp->blockSize, cs.r);
        ASN1_INTEGER_set(sp->parallelizationParameter, cs.p);
        // A null last argument makes the call allocate a new ASN1_TYPE, which this loop frees;
        // close_pbe2 passes an existing slot instead.
        ASN1_TYPE *param = ASN1_TYPE_pack_sequence(SCRYPT_PARAMS_it(), sp, nullptr);
        ASSERT_NE(param, nullptr);
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        unsigned char iv[16] = {};
        // The scrypt parameters name no cipher and the set-up call gets a null one, so cipher and
        // IV must already be in the context; only the key is still open.
        ASSERT_EQ(EVP_CipherInit_ex(ctx, c, nullptr, nullptr, iv, 1), 1);
        ERR_clear_error();
        int ok = PKCS5_v2_scrypt_keyivgen_ex(ctx, "password", -1, param, nullptr, nullptr, 1,
                                             nullptr, nullptr);
        if (cs.reason == 0) {
            EXPECT_EQ(ok, 1);
        } else {
            EXPECT_EQ(ok, 0);
            EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_EVP, cs.reason));
        }
        EVP_CIPHER_CTX_free(ctx);
        ASN1_TYPE_free(param);
        SCRYPT_PARAMS_free(sp);
    }
    EVP_CIPHER_free(c);
    ERR_clear_error();
    unsigned char key[16];
    // The cast comes before the shift because 1 << 32 does not fit in a 32-bit int. r becomes
    // 4294967296, one above the largest value accepted.
    EXPECT_EQ(EVP_PBE_scrypt_ex("p", 1, nullptr, 0, 1024, (uint64_t)1 << 32, 1, 0, key,
                                sizeof(key), nullptr, nullptr),
              0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_EVP, EVP_R_PARAMETER_TOO_LARGE));
}

}  // namespace
