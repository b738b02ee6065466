// SubjectPublicKeyInfo records: exact round trips, the opportunistic key
// decode (a record without a key, or a key from a provider's decoders), bad
// input, implicit tagging, keys to and from DER, and the typed readers.
#include <gtest/gtest.h>

#include <stddef.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "codec_provider.h"
#include "crypto/ecx.h"
#include "crypto/evp_pkey.h"
#include "crypto/x509_cert.h"
#include "err_queue.h"
#include "internal/obj_nids.h"
#include "tessarn/asn1.h"
#include "tessarn/crypto.h"
#include "tessarn/dh.h"
#include "tessarn/dsa.h"
#include "tessarn/ec.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/libctx.h"
#include "tessarn/provider.h"
#include "tessarn/objects.h"
#include "tessarn/rsa.h"
#include "tessarn/x509.h"
#include "tessarn/x509_cert.h"
#include "x509_corpus.h"

namespace {

using x509_corpus::Bytes;
using x509_corpus::unhex;

// Algorithm 1.2.3.4 with no parameters, key bits AB CD.
const char kUnknownSpki[] = "300c300506032a0304030300abcd";
// RFC 8410 section 10.1.
const char kEd25519Spki[] =
    "302a300506032b657003210019bf44096984cdfe8541bac167dc3b96c85086aa30b6b6cb0c5c38ad703166e1";
// rsaEncryption with a NULL parameter and a short stand-in key.
const char kRsaShapedSpki[] = "3016300d06092a864886f70d01010105000305000a0b0c0d";

Bytes encode(const X509_PUBKEY *k)
{
    return x509_corpus::der_of(i2d_X509_PUBKEY, k);
}

X509_PUBKEY *decode_pubkey(const Bytes &der)
{
    const unsigned char *p = der.data();
    X509_PUBKEY *k = d2i_X509_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
    if (k != nullptr) {
        EXPECT_EQ(p, der.data() + der.size());
    }
    return k;
}

// A key no encoder writes: i2d_PUBKEY gives -1, and X509_PUBKEY_set fails
// with the one error and leaves the slot's record as it was.
void expect_unwritable(EVP_PKEY *key)
{
    EXPECT_EQ(i2d_PUBKEY(key, nullptr), -1);
    X509_PUBKEY *slot = decode_pubkey(unhex(kUnknownSpki));
    X509_PUBKEY *before = slot;
    ERR_clear_error();
    EXPECT_EQ(X509_PUBKEY_set(&slot, key), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_X509, X509_R_UNSUPPORTED_ALGORITHM));
    EXPECT_EQ(slot, before);
    EXPECT_EQ(encode(slot), unhex(kUnknownSpki));
    X509_PUBKEY_free(slot);
}

TEST(X509Pubkey, RoundTripsExactlyAndHandsOutItsFields)
{
    struct Case {
        const char *der;
        const char *oid;
        const char *bits;
    } cases[] = {
        {kUnknownSpki, "1.2.3.4", "abcd"},
        {kEd25519Spki, "1.3.101.112",
         "19bf44096984cdfe8541bac167dc3b96c85086aa30b6b6cb0c5c38ad703166e1"},
        {kRsaShapedSpki, "1.2.840.113549.1.1.1", "0a0b0c0d"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.der);
        const Bytes der = unhex(c.der);
        X509_PUBKEY *k = decode_pubkey(der);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(encode(k), der);
        ASN1_OBJECT *oid = nullptr;
        const unsigned char *bits = nullptr;
        int bits_len = 0;
        X509_ALGOR *alg = nullptr;
        ASSERT_EQ(X509_PUBKEY_get0_param(&oid, &bits, &bits_len, &alg, k), 1);
        char txt[64];
        OBJ_obj2txt(txt, sizeof(txt), oid, 1);
        EXPECT_STREQ(txt, c.oid);
        EXPECT_EQ(Bytes(bits, bits + bits_len), unhex(c.bits));
        EXPECT_EQ(alg->algorithm, oid);
        X509_PUBKEY *copy = X509_PUBKEY_dup(k);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(encode(copy), der);
        X509_PUBKEY_free(copy);
        X509_PUBKEY_free(k);
    }
}

TEST(X509Pubkey, UnknownAlgorithmDecodesWithoutKeyAndWithoutErrors)
{
    ERR_clear_error();
    X509_PUBKEY *k = decode_pubkey(unhex(kUnknownSpki));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(ERR_peek_error(), 0UL);
    EXPECT_EQ(X509_PUBKEY_get0(k), nullptr);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_EVP, EVP_R_DECODE_ERROR));
    EXPECT_EQ(X509_PUBKEY_get(k), nullptr);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_EVP, EVP_R_DECODE_ERROR));
    EXPECT_EQ(X509_PUBKEY_get0(nullptr), nullptr);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_X509, ERR_GET_REASON(ERR_R_PASSED_NULL_PARAMETER)));

    // The key readers need a key: no result, the cursor and slot untouched.
    const Bytes der = unhex(kUnknownSpki);
    const unsigned char *p = der.data();
    EVP_PKEY *slot = EVP_PKEY_new();
    EVP_PKEY *before = slot;
    EXPECT_EQ(d2i_PUBKEY(&slot, &p, static_cast<long>(der.size())), nullptr);
    EXPECT_EQ(tsrn_d2i_PUBKEY_legacy(&slot, &p, static_cast<long>(der.size())), nullptr);
    EXPECT_EQ(p, der.data());
    EXPECT_EQ(slot, before);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_EVP, EVP_R_DECODE_ERROR));
    EVP_PKEY_free(slot);
    X509_PUBKEY_free(k);
}

TEST(X509Pubkey, BadInputFailsAndLeavesTheSlotAlone)
{
    const std::string good = kUnknownSpki;
    const char *bad[] = {
        "300c300506032a0304030300ab",      // truncated
        "300d300506032a0304030300abcd00",  // a byte after the bit string
        "300c300506032a0304040300abcd",    // an OCTET STRING for the key
        "3084ffffffff300506032a0304",      // length beyond the input
        "310c300506032a0304030300abcd",    // SET instead of SEQUENCE
        "",
    };
    X509_PUBKEY *slot = decode_pubkey(unhex(good));
    ASSERT_NE(slot, nullptr);
    for (const char *h : bad) {
        SCOPED_TRACE(h);
        const Bytes der = unhex(h);
        const unsigned char *p = der.data();
        ERR_clear_error();
        X509_PUBKEY *before = slot;
        EXPECT_EQ(d2i_X509_PUBKEY(&slot, &p, static_cast<long>(der.size())), nullptr);
        EXPECT_NE(ERR_peek_error(), 0UL);
        EXPECT_EQ(p, der.data());
        EXPECT_EQ(slot, before);
        EXPECT_EQ(encode(slot), unhex(good));
        // The key reader with a property query: its record (and the query's
        // copy) goes when the structure is refused.
        p = der.data();
        EXPECT_EQ(d2i_PUBKEY_ex(nullptr, &p, static_cast<long>(der.size()), nullptr, "provider=default"),
                  nullptr);
        EXPECT_EQ(p, der.data());
    }
    X509_PUBKEY_free(slot);
}

// SEQUENCE { key [0] IMPLICIT SubjectPublicKeyInfo }
struct Holder {
    X509_PUBKEY *key;
};
const ASN1_TEMPLATE kHolderTt[] = {
    {ASN1_TFLG_IMPLICIT, 0, offsetof(Holder, key), "key", X509_PUBKEY_it},
};
const ASN1_ITEM *Holder_it()
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kHolderTt, 1, nullptr,
                                 sizeof(Holder), "HOLDER"};
    return &it;
}

TEST(X509Pubkey, DecodesInsideAnImplicitlyTaggedField)
{
    const Bytes der = unhex("300ea00c300506032a0304030300abcd");
    const unsigned char *p = der.data();
    ASN1_VALUE *v = ASN1_item_d2i(nullptr, &p, static_cast<long>(der.size()), Holder_it());
    ASSERT_NE(v, nullptr);
    auto *h = reinterpret_cast<Holder *>(v);
    ASSERT_NE(h->key, nullptr);
    EXPECT_EQ(encode(h->key), unhex(kUnknownSpki));
    unsigned char *out = nullptr;
    const int n = ASN1_item_i2d(v, &out, Holder_it());
    ASSERT_GT(n, 0);
    EXPECT_EQ(Bytes(out, out + n), der);
    TSRN_free(out);
    ASN1_item_free(v, Holder_it());
}

TEST(X509Pubkey, BuiltFromParameters)
{
    X509_PUBKEY *k = X509_PUBKEY_new();
    ASSERT_NE(k, nullptr);
    auto *bits = static_cast<unsigned char *>(TSRN_malloc(2));
    bits[0] = 0xAB;
    bits[1] = 0xCD;
    ASSERT_EQ(X509_PUBKEY_set0_param(k, OBJ_txt2obj("1.2.3.4", 1), V_ASN1_UNDEF, nullptr, bits, 2),
              1);
    EXPECT_EQ(encode(k), unhex(kUnknownSpki));
    TSRN_LIB_CTX *libctx = reinterpret_cast<TSRN_LIB_CTX *>(1);
    const char *propq = "x";
    EXPECT_EQ(tsrn_x509_PUBKEY_get0_libctx(&libctx, &propq, k), 1);
    EXPECT_EQ(libctx, nullptr);
    EXPECT_EQ(propq, nullptr);
    X509_PUBKEY_free(k);
}

TEST(X509Pubkey, KeysWithoutAnEncoderAreRefused)
{
    EXPECT_EQ(i2d_PUBKEY(nullptr, nullptr), 0);
    EVP_PKEY *bare = EVP_PKEY_new();
    ASSERT_NE(bare, nullptr);
    expect_unwritable(bare);
    EXPECT_EQ(X509_PUBKEY_set(nullptr, bare), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_X509, ERR_GET_REASON(ERR_R_PASSED_NULL_PARAMETER)));
    EVP_PKEY_free(bare);
}

}  // namespace

namespace {

// The certificate's key bits are those of its record; without a
// certificate there are none to digest (the corpus test checks the digest).
TEST(X509Pubkey, CertificateKeyBitsAndTheirDigest)
{
    X509 *x = nullptr;
    {
        const Bytes &der = x509_corpus::named("x509/certtool_ed25519_ee.der").der;
        const unsigned char *p = der.data();
        x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    }
    ASSERT_NE(x, nullptr);
    const ASN1_BIT_STRING *bits = X509_get0_public_key_bits(x);
    ASSERT_NE(bits, nullptr);
    const unsigned char *pk = nullptr;
    int pklen = 0;
    X509_PUBKEY_get0_param(nullptr, &pk, &pklen, nullptr, X509_get_X509_PUBKEY(x));
    EXPECT_EQ(bits->data, pk);
    EXPECT_EQ(bits->length, 32);
    EXPECT_EQ(X509_get0_public_key_bits(nullptr), nullptr);
    unsigned char md[32];
    unsigned int n = 0;
    EXPECT_EQ(X509_pubkey_digest(nullptr, EVP_sha256(), md, &n), 0);
    X509_free(x);
}

// The bare reader of the key decoders: the structure only, with the
// context it is given, and the cursor moved past it.
TEST(X509Pubkey, BareRecordForTheKeyDecoders)
{
    const Bytes der = unhex(kEd25519Spki);
    const unsigned char *p = der.data();
    X509_PUBKEY *k = x509_pubkey_read_bare(&p, static_cast<long>(der.size()), nullptr, "fips=no");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(p, der.data() + der.size());
    const char *propq = nullptr;
    tsrn_x509_PUBKEY_get0_libctx(nullptr, &propq, k);
    EXPECT_STREQ(propq, "fips=no");
    ASN1_OBJECT *oid = nullptr;
    X509_PUBKEY_get0_param(&oid, nullptr, nullptr, nullptr, k);
    EXPECT_EQ(OBJ_obj2nid(oid), OBJ_txt2nid("ED25519"));
    x509_pubkey_free_bare(k);

    const Bytes bad = unhex("302a300506032b6570032100");
    p = bad.data();
    EXPECT_EQ(x509_pubkey_read_bare(&p, static_cast<long>(bad.size()), nullptr, nullptr), nullptr);
    EXPECT_EQ(p, bad.data());
    ERR_clear_error();
}

}  // namespace

namespace {

// A typed reader that refuses its input leaves the cursor and the caller's
// key as they were. Until a key family fills its legacy public decoder, a
// well-formed record of that family fails with the one decode error.
template <typename K>
std::function<void(const Bytes &)> refuses(K *(*d2i)(K **, const unsigned char **, long),
                                           K *(*make)(), void (*release)(K *))
{
    return [=](const Bytes &der) {
        K *slot = make();
        ASSERT_NE(slot, nullptr);
        K *before = slot;
        const unsigned char *p = der.data();
        EXPECT_EQ(d2i(&slot, &p, static_cast<long>(der.size())), nullptr);
        EXPECT_EQ(p, der.data());
        EXPECT_EQ(slot, before);
        p = der.data();
        EXPECT_EQ(d2i(nullptr, &p, static_cast<long>(der.size())), nullptr);
        EXPECT_EQ(p, der.data());
        release(slot);
    };
}

template <ECX_KEY_KIND Kind>
ECX_KEY *new_ecx()
{
    return tsrn_ecx_key_new(nullptr, Kind, 0, nullptr);
}

TEST(X509Pubkey, TypedReadersRefuseWithoutMovingTheCursor)
{
    // Well-formed records of each key type; the key bits are stand-ins.
    const char *rsa = kRsaShapedSpki;
    const char *dh = "301b301306092a864886f70d010301300602010b020105030400020105";
    const char *dhx = "3019301106072a8648ce3e0201300602010b020105030400020105";
    const char *ed25519 = kEd25519Spki;
    const char *ed448 =
        "3043300506032b6571033a00"
        "5fd7449b59b461fd2ce787ec616ad46a1da1342485a70e1f8a0ea75d80e96778"
        "edf124769b46c7061bd6783df1e50f6cd1fa1abeafe8256180";
    const char *x25519 =
        "302a300506032b656e032100"
        "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a";
    const char *x448 =
        "3042300506032b656f033900"
        "9b08f7cc31b7e3e67d22d5aea121074a273bd2b83de09c63faa73d2c22c5d9bb"
        "c836647241d953d40c5b12da88120d53177f80e532c41fa0";
    struct Case {
        const char *name;
        int nid;
        const char *own;
        const char *other;
        std::function<void(const Bytes &)> check;
    } cases[] = {
        {"RSA", NID_rsaEncryption, rsa, ed25519, refuses(d2i_RSA_PUBKEY, RSA_create, RSA_release)},
        {"DH", NID_dhKeyAgreement, dh, dhx, refuses(d2i_DH_PUBKEY, DH_create, DH_release)},
        {"DHx", NID_dhpublicnumber, dhx, dh, refuses(d2i_DHx_PUBKEY, DH_create, DH_release)},
        {"ED25519", NID_ED25519, ed25519, x25519,
         refuses(d2i_ED25519_PUBKEY, new_ecx<ECX_KIND_ED25519>, tsrn_ecx_key_free)},
        {"ED448", NID_ED448, ed448, ed25519,
         refuses(d2i_ED448_PUBKEY, new_ecx<ECX_KIND_ED448>, tsrn_ecx_key_free)},
        {"X25519", NID_X25519, x25519, x448,
         refuses(d2i_X25519_PUBKEY, new_ecx<ECX_KIND_X25519>, tsrn_ecx_key_free)},
        {"X448", NID_X448, x448, ed448,
         refuses(d2i_X448_PUBKEY, new_ecx<ECX_KIND_X448>, tsrn_ecx_key_free)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes own = unhex(c.own);
        X509_PUBKEY *k = decode_pubkey(own);
        ASSERT_NE(k, nullptr);
        ASN1_OBJECT *oid = nullptr;
        X509_PUBKEY_get0_param(&oid, nullptr, nullptr, nullptr, k);
        EXPECT_EQ(OBJ_obj2nid(oid), c.nid);
        X509_PUBKEY_free(k);

        // Another key type, and the record cut short or followed by more.
        Bytes cut(own.begin(), own.end() - 1);
        Bytes longer = own;
        longer[1] = static_cast<unsigned char>(longer[1] + 1);
        longer.push_back(0);
        for (const Bytes &bad : {unhex(c.other), cut, longer}) {
            ERR_clear_error();
            c.check(bad);
            EXPECT_NE(ERR_peek_error(), 0UL);
        }

        const EVP_PKEY_AMETH *m = evp_pkey_ameth_by_nid(c.nid);
        ASSERT_NE(m, nullptr);
        if (m->pub_decode != nullptr)
            continue;  // the key family's own tests read real keys
        ERR_clear_error();
        c.check(own);
        EXPECT_NE(ERR_peek_error(), 0UL);
        unsigned long e;
        while ((e = ERR_get_error()) != 0) {
            EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_EVP);
            EXPECT_EQ(ERR_GET_REASON(e), EVP_R_DECODE_ERROR);
        }
    }
}

}  // namespace

namespace {

Bytes vector_file(const std::string &rel)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/") + rel, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// The DSA and EC readers on keys Botan wrote: each takes its own type and
// refuses the other's without moving the cursor; a DSA key whose
// parameters are inherited from its issuer (PKITS 4.1.5, no p, q, g in the
// record) is refused.
TEST(X509Pubkey, DsaAndEcReaders)
{
    const Bytes dsa = vector_file("botan_keys/dsa2048_spki.der");
    const Bytes ec = vector_file("botan_keys/p256_spki.der");
    ASSERT_FALSE(dsa.empty());
    ASSERT_FALSE(ec.empty());
    const unsigned char *p = dsa.data();
    DSA *d = d2i_DSA_PUBKEY(nullptr, &p, static_cast<long>(dsa.size()));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(p, dsa.data() + dsa.size());
    EXPECT_EQ(DSA_prime_bits(d), 2048);
    DSA_release(d);
    p = ec.data();
    EC_KEY *e = nullptr;
    ASSERT_NE(d2i_EC_PUBKEY(&e, &p, static_cast<long>(ec.size())), nullptr);
    EXPECT_EQ(p, ec.data() + ec.size());
    EXPECT_EQ(EC_GROUP_get_curve_name(EC_KEY_get0_group(e)), NID_prime256v1);
    EC_KEY_free(e);

    p = ec.data();
    EXPECT_EQ(d2i_DSA_PUBKEY(nullptr, &p, static_cast<long>(ec.size())), nullptr);
    EXPECT_EQ(p, ec.data());
    p = dsa.data();
    EXPECT_EQ(d2i_EC_PUBKEY(nullptr, &p, static_cast<long>(dsa.size())), nullptr);
    EXPECT_EQ(p, dsa.data());

    const Bytes cert = vector_file("pkits/certs/ValidDSAParameterInheritanceTest5EE.crt");
    const unsigned char *c = cert.data();
    X509 *x = d2i_X509(nullptr, &c, static_cast<long>(cert.size()));
    ASSERT_NE(x, nullptr);
    unsigned char *spki = nullptr;
    const int n = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(x), &spki);
    ASSERT_GT(n, 0);
    p = spki;
    EXPECT_EQ(d2i_DSA_PUBKEY(nullptr, &p, n), nullptr);
    EXPECT_EQ(p, spki);
    TSRN_free(spki);
    X509_free(x);
    ERR_clear_error();
}

}  // namespace

namespace {

// The test codec provider reads a key of its own type from any SEQUENCE
// (here the whole record) and has no SubjectPublicKeyInfo encoder.
class X509PubkeyProvider : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(libctx_ = TSRN_LIB_CTX_new(), nullptr);
        ASSERT_NE(prov_ = codec_provider_load(libctx_, 0), nullptr);
        ERR_clear_error();
    }
    void TearDown() override
    {
        TSRN_PROVIDER_unload(prov_);
        TSRN_LIB_CTX_free(libctx_);
        ERR_clear_error();
    }
    TSRN_LIB_CTX *libctx_ = nullptr;
    TSRN_PROVIDER *prov_ = nullptr;
};

// Algorithm CODEC_TESTKEY_OID, key bits AB CD.
const char kTestKeySpki[] = "3013300c060a2b0601040183d45f0901030300abcd";

TEST_F(X509PubkeyProvider, KeysComeFromTheDecodersOfTheRecordsContext)
{
    const Bytes der = unhex(kTestKeySpki);
    const unsigned char *p = der.data();
    EVP_PKEY *k = d2i_PUBKEY_ex(nullptr, &p, static_cast<long>(der.size()), libctx_, nullptr);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(p, der.data() + der.size());
    EXPECT_TRUE(EVP_PKEY_is_a(k, "TESTKEY"));
    EXPECT_EQ(ERR_peek_error(), 0UL);

    // Neither the default context nor the legacy route knows the type.
    for (auto *d2i : {d2i_PUBKEY, tsrn_d2i_PUBKEY_legacy}) {
        p = der.data();
        EXPECT_EQ(d2i(nullptr, &p, static_cast<long>(der.size())), nullptr);
        EXPECT_EQ(p, der.data());
        EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_EVP, EVP_R_DECODE_ERROR));
    }

    // A record inside an implicitly tagged field: the decoders see it under
    // the universal SEQUENCE tag.
    const Bytes held = unhex("3015a013300c060a2b0601040183d45f0901030300abcd");
    p = held.data();
    ASN1_VALUE *v =
        ASN1_item_d2i_ex(nullptr, &p, static_cast<long>(held.size()), Holder_it(), libctx_, nullptr);
    ASSERT_NE(v, nullptr);
    EVP_PKEY *inner = X509_PUBKEY_get0(reinterpret_cast<Holder *>(v)->key);
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(EVP_PKEY_is_a(inner, "TESTKEY"));
    ASN1_item_free(v, Holder_it());

    // Without a SubjectPublicKeyInfo encoder the key cannot be written.
    expect_unwritable(k);
    EVP_PKEY_free(k);
}

}  // namespace
