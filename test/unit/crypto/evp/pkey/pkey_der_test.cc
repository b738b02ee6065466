// Verification of signed items, the PEM private-key container, and the DER
// private-key decoders, which fall back to the legacy key methods.
#include <cstring>

#include "pkey_test_util.h"
#include "tessarn/asn1.h"
#include "tessarn/bio.h"
#include "tessarn/objects.h"
#include "tessarn/x509.h"

namespace {

// Owns the three parts of a signed item. The members start as null because a failed ASSERT in
// sign_item returns early, and the destructor then runs on a partly filled object.
struct Signed {
    ASN1_OCTET_STRING *item = nullptr;
    X509_ALGOR *alg = nullptr;
    ASN1_BIT_STRING *sig = nullptr;
    ~Signed()
    {
        ASN1_OCTET_STRING_free(item);
        X509_ALGOR_free(alg);
        ASN1_STRING_free(sig);
    }
};

// An OCTET STRING item signed by the fixture's signature over its DER.
void sign_item(EVP_PKEY *k, const char *alg_oid, Signed *s, TSRN_LIB_CTX *lib)
{
    s->item = ASN1_OCTET_STRING_new();
    ASSERT_EQ(ASN1_STRING_set1_data(s->item, "to be signed", 12), 1);
    unsigned char *der = nullptr;
    // The signature covers the encoded item and not just its text, since verification encodes the
    // item again. The 12 characters become 14 bytes here: a tag, a length and the text.
    int derlen = ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(s->item), &der,
                               ASN1_OCTET_STRING_it());
    ASSERT_GT(derlen, 0);
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    ASSERT_EQ(EVP_DigestSignInit_ex(md, nullptr, "SHA256", lib, nullptr, k, nullptr), 1);
    unsigned char sig[16];
    // siglen goes in as the capacity of the buffer, 16, and comes back as the length of the
    // signature.
    size_t siglen = sizeof(sig);
    ASSERT_EQ(EVP_DigestSign(md, sig, &siglen, der, static_cast<size_t>(derlen)), 1);
    EVP_MD_CTX_free(md);
    TSRN_free(der);
    s->sig = ASN1_BIT_STRING_new();
    // set0 takes ownership of the memory, so it needs a heap copy; the array on the stack is gone
    // when this function returns.
    ASN1_STRING_set0(s->sig, TSRN_memdup(sig, siglen), static_cast<int>(siglen));
    // With this flag set, the low three bits of flags give the number of unused bits, here 0.
    // Without it, the encoder works out the count from trailing zero bits in the data.
    s->sig->flags |= ASN1_STRING_FLAG_BITS_LEFT;  // no unused bits
    s->alg = X509_ALGOR_new();
    // The 1 makes OBJ_txt2obj accept the dotted form only. The algorithm takes over the new
    // object, and V_ASN1_UNDEF leaves its parameters out.
    ASSERT_EQ(X509_ALGOR_set0(s->alg, OBJ_txt2obj(alg_oid, 1), V_ASN1_UNDEF, nullptr), 1);
}

TEST_F(PkeyTest, ItemVerification)
{
    EVP_PKEY *k = make_key('a', priv_bytes(1), "g");
    ASSERT_NE(k, nullptr);
    Signed s;
    sign_item(k, FAKE_PKEY_SIG_OID, &s, lib);
    const ASN1_ITEM *it = ASN1_OCTET_STRING_it();
    EXPECT_EQ(ASN1_item_verify_ex(it, s.alg, s.sig, s.item, nullptr, k, lib, nullptr), 1);

    // A different item: a bad signature.
    ASN1_OCTET_STRING *other = ASN1_OCTET_STRING_new();
    // Only the last letter differs and the length is the same, so the item encodes normally and
    // the signature check itself has to fail. That gives 0; the cases below that never get as far
    // as a comparison give -1.
    ASN1_STRING_set1_data(other, "to be signex", 12);
    EXPECT_EQ(ASN1_item_verify_ex(it, s.alg, s.sig, other, nullptr, k, lib, nullptr), 0);
    EXPECT_EQ(last_error(), std::make_pair(static_cast<int>(ERR_LIB_ASN1),
                                           evp_reason(ERR_R_EVP_LIB)));
    ASN1_OCTET_STRING_free(other);

    // Unused bits in the signature BIT STRING.
    s.sig->flags |= 1;
    EXPECT_EQ(ASN1_item_verify_ex(it, s.alg, s.sig, s.item, nullptr, k, lib, nullptr), -1);
    EXPECT_EQ(last_error(), std::make_pair(static_cast<int>(ERR_LIB_ASN1),
                                           static_cast<int>(ASN1_R_INVALID_BIT_STRING_BITS_LEFT)));
    s.sig->flags &= ~0x7;

    // An algorithm that names no signature.
    X509_ALGOR *unknown = X509_ALGOR_new();
    X509_ALGOR_set0(unknown, OBJ_txt2obj("1.3.6.1.4.1.59999.7.99", 1), V_ASN1_UNDEF, nullptr);
    EXPECT_EQ(ASN1_item_verify_ex(it, unknown, s.sig, s.item, nullptr, k, lib, nullptr), -1);
    EXPECT_EQ(last_error(), std::make_pair(static_cast<int>(ERR_LIB_ASN1),
                                           static_cast<int>(ASN1_R_UNKNOWN_SIGNATURE_ALGORITHM)));
    X509_ALGOR_free(unknown);

    // A signature algorithm of another key type.
    Signed rsa;
    // Only the algorithm of this second item is used, together with the good signature and item of
    // s. The key type is then the one thing wrong, and it must be reported as such.
    sign_item(k, "1.2.840.113549.1.1.11", &rsa, lib);  // sha256WithRSAEncryption
    EXPECT_EQ(ASN1_item_verify_ex(it, rsa.alg, s.sig, s.item, nullptr, k, lib, nullptr), -1);
    EXPECT_EQ(last_error(), std::make_pair(static_cast<int>(ERR_LIB_ASN1),
                                           static_cast<int>(ASN1_R_WRONG_PUBLIC_KEY_TYPE)));
    EVP_PKEY_free(k);
}

TEST_F(PkeyTest, PemKeyContainer)
{
    X509_PKEY *x = X509_PKEY_new();
    ASSERT_NE(x, nullptr);
    EXPECT_NE(x->enc_algor, nullptr);
    EXPECT_NE(x->enc_pkey, nullptr);
    // The container takes over this key, so the test does not free it. key_free set to 1 likewise
    // hands over the key_data buffer.
    x->dec_pkey = make_key('a', priv_bytes(2), nullptr);
    x->key_data = static_cast<char *>(TSRN_malloc(8));
    x->key_free = 1;
    X509_PKEY_free(x);  // releases all of it (checked by the sanitizer build)
    X509_PKEY_free(nullptr);
}

// A PrivateKeyInfo for the X25519 OID with a 32-byte key (RFC 8410).
Bytes x25519_pkcs8()
{
    // These 16 bytes and the key bytes 0 to 31 make 48 in all. The byte at index 11 ends the
    // algorithm identifier, and the test below changes it to get an unknown type.
    Bytes der = {0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65,
                 0x6e, 0x04, 0x22, 0x04, 0x20};
    for (int i = 0; i < 32; i++)
        der.push_back(static_cast<unsigned char>(i));
    return der;
}

TEST_F(PkeyTest, DerPrivateKeysLeaveCursorAndKeyOnFailure)
{
    // Refused inputs leave the cursor and the caller's key as they were.
    struct Case {
        const char *label;
        Bytes der;
        int lib;
        int reason;
    };
    // The sequence length fits its content: nine elements of three bytes are 27, or 0x1b. The
    // input is therefore well formed as a sequence and is refused for what it holds.
    Bytes nine = {0x30, 0x1b};
    for (int i = 0; i < 9; i++)
        nine.insert(nine.end(), {0x02, 0x01, 0x01});
    const Case cases[] = {
        {"rsa-like sequence", nine, ERR_LIB_ASN1, evp_reason(ERR_R_NESTED_ASN1_ERROR)},
        {"three elements, not PKCS#8", {0x30, 0x09, 0x02, 0x01, 0x05, 0x02, 0x01, 0x05, 0x02,
                                        0x01, 0x05},
         ERR_LIB_ASN1, ASN1_R_UNSUPPORTED_PUBLIC_KEY_TYPE},
        {"garbage", {0xff, 0x00, 0x13}, ERR_LIB_ASN1, evp_reason(ERR_R_NESTED_ASN1_ERROR)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ERR_clear_error();
        // keep remembers the original pointer while the decoder is given the address of a, so a
        // replaced or cleared key shows up as a difference between the two.
        EVP_PKEY *keep = EVP_PKEY_new();
        EVP_PKEY *a = keep;
        const unsigned char *p = c.der.data();
        EXPECT_EQ(d2i_AutoPrivateKey_ex(&a, &p, static_cast<long>(c.der.size()), lib, nullptr),
                  nullptr);
        EXPECT_EQ(p, c.der.data());
        EXPECT_EQ(a, keep);
        EXPECT_EQ(last_error(), std::make_pair(c.lib, c.reason));
        EVP_PKEY_free(keep);
    }

    // A PrivateKeyInfo of a key family decodes through its key method.
    Bytes der = x25519_pkcs8();
    const unsigned char *p = der.data();
    EVP_PKEY *x = d2i_PrivateKey_ex(EVP_PKEY_X25519, nullptr, &p, static_cast<long>(der.size()),
                                    lib, nullptr);
    ASSERT_NE(x, nullptr);
    // On success the cursor moves past the whole input, which is why p is set back to the start
    // before each further decode of der.
    EXPECT_EQ(p, der.data() + der.size());
    EXPECT_EQ(EVP_PKEY_get_id(x), EVP_PKEY_X25519);
    EVP_PKEY_free(x);
    p = der.data();
    EXPECT_EQ(d2i_PrivateKey_ex(4242, nullptr, &p, static_cast<long>(der.size()), lib, nullptr),
              nullptr);
    EXPECT_EQ(last_error(), std::make_pair(static_cast<int>(ERR_LIB_ASN1),
                                           static_cast<int>(ASN1_R_UNKNOWN_PUBLIC_KEY_TYPE)));

    // The PrivateKeyInfo conversion names the algorithm it cannot take.
    PKCS8_PRIV_KEY_INFO *p8 = nullptr;
    p = der.data();
    ASSERT_NE(d2i_PKCS8_PRIV_KEY_INFO(&p8, &p, static_cast<long>(der.size())), nullptr);
    // The conversion only reads p8, so the caller still frees it, as well as the key.
    x = EVP_PKEY_from_pkcs8_ex(p8, lib, nullptr);
    EXPECT_NE(x, nullptr);
    EVP_PKEY_free(x);
    PKCS8_PRIV_KEY_INFO_free(p8);
    Bytes unknown = der;
    unknown[11] = 0x7f;  // 1.3.101.127: no key type
    p = unknown.data();
    // Parsing still succeeds because only the identifier's value changed, not the structure. The
    // unknown type is noticed when the key is converted, and the error data then names it.
    p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(unknown.size()));
    ASSERT_NE(p8, nullptr);
    EXPECT_EQ(EVP_PKEY_from_pkcs8_ex(p8, lib, nullptr), nullptr);
    EXPECT_EVP_ERROR(EVP_R_UNSUPPORTED_PRIVATE_KEY_ALGORITHM);
    EXPECT_EQ(last_error_data(), "TYPE=1.3.101.127");
    PKCS8_PRIV_KEY_INFO_free(p8);
    EXPECT_EQ(EVP_PKEY_from_pkcs8_ex(nullptr, lib, nullptr), nullptr);

    // The BIO form reads everything first.
    BIO *bio = BIO_new_mem_buf(der.data(), static_cast<int>(der.size()));
    ASSERT_NE(bio, nullptr);
    x = d2i_PrivateKey_ex_bio(bio, nullptr, lib, nullptr);
    EXPECT_NE(x, nullptr);
    EVP_PKEY_free(x);
    BIO_free(bio);
    EXPECT_EQ(d2i_PrivateKey_ex_bio(nullptr, nullptr, lib, nullptr), nullptr);
}

}  // namespace
