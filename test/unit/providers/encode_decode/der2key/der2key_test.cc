// The DER-to-key decoders: every key type from PrivateKeyInfo,
// SubjectPublicKeyInfo and its own structures through a key decoder chain,
// and the rules of one decoder row (selection, readers tried, the EC/SM2 and
// RSA/RSA-PSS choices, SLH-DSA framing, the "properties" parameter).
#include <cstring>
#include <string>

#include "codec_local.h"
#include "der2key_util.h"
#include "der_reader.h"
#include "internal/bio.h"
#include "tessarn/dh.h"
#include "tessarn/dsa.h"
#include "tessarn/ec.h"
#include "tessarn/params.h"
#include "tessarn/proverr.h"
#include "tessarn/provider.h"
#include "tessarn/rsa.h"

using namespace der2key_test;

namespace {

// Returns null when a step fails, so callers assert on the result. A null group or zero bits
// leaves that setting alone, as types such as ED25519 need.
EVP_PKEY *keygen(const char *type, const char *group = nullptr, size_t bits = 0)
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
    EVP_PKEY *pkey = nullptr;
    // The order matters: the context must be initialised for key generation before it can take a
    // group or a size.
    if (ctx != nullptr && EVP_PKEY_keygen_init(ctx) > 0
        && (group == nullptr || EVP_PKEY_CTX_set_group_name(ctx, group) > 0)) {
        TSRN_PARAM params[] = {TSRN_PARAM_construct_size_t("bits", &bits),
                               TSRN_PARAM_construct_end()};
        if (bits == 0 || EVP_PKEY_CTX_set_params(ctx, params) > 0)
            EVP_PKEY_generate(ctx, &pkey);
    }
    EVP_PKEY_CTX_free(ctx);
    return pkey;
}

// DSA with small parameters: generating them stays quick.
EVP_PKEY *dsa_keygen()
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
    EVP_PKEY *params = nullptr, *pkey = nullptr;
    size_t pbits = 1024, qbits = 160;
    TSRN_PARAM p[] = {TSRN_PARAM_construct_size_t("pbits", &pbits),
                      TSRN_PARAM_construct_size_t("qbits", &qbits), TSRN_PARAM_construct_end()};
    // First stage: the generation yields an object that holds domain parameters only, with a
    // 1024-bit p and a 160-bit q.
    if (ctx != nullptr && EVP_PKEY_paramgen_init(ctx) > 0 && EVP_PKEY_CTX_set_params(ctx, p) > 0)
        EVP_PKEY_generate(ctx, &params);
    EVP_PKEY_CTX_free(ctx);
    // Second stage: a new context built on those parameters makes the key pair. If the first stage
    // failed, ctx is null and the function returns null.
    ctx = params != nullptr ? EVP_PKEY_CTX_new_from_pkey(nullptr, params, nullptr) : nullptr;
    if (ctx != nullptr && EVP_PKEY_keygen_init(ctx) > 0)
        EVP_PKEY_generate(ctx, &pkey);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(params);
    return pkey;
}

// One call of keygen(); a null group and zero bits mean that nothing is set.
struct KeyCase {
    const char *type;
    const char *group;
    size_t bits;
};

// Empties the error queue on both sides of a test, so that a check such as the last one in
// expect_round_trip sees errors of its own test and not those of an earlier one.
class Der2KeyTest : public ::testing::Test {
protected:
    void SetUp() override { ERR_clear_error(); }
    void TearDown() override { ERR_clear_error(); }
};

// A key's PrivateKeyInfo and SubjectPublicKeyInfo decode to the same key,
// through a chain for the key type and through the any-key chain; the
// private structure gives the whole pair and the public one only the public
// key.
void expect_round_trip(EVP_PKEY *key, const char *type, const Bytes &p8, const Bytes &spki)
{
    // The fatal checks leave this helper only, so the calling loop still goes on to its next key
    // type.
    ASSERT_FALSE(p8.empty());
    ASSERT_FALSE(spki.empty());
    // The cast gives both entries of the list one type; a plain nullptr beside a const char *
    // would not let the loop deduce it. Null selects the any-key chain.
    for (const char *keytype : {type, static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(keytype == nullptr ? "any key type" : keytype);
        EVP_PKEY *priv = decode(p8, "PrivateKeyInfo", keytype, EVP_PKEY_KEYPAIR);
        ASSERT_NE(priv, nullptr);
        EXPECT_TRUE(EVP_PKEY_is_a(priv, type));
        EXPECT_EQ(EVP_PKEY_compare(priv, key), 1);
        EXPECT_TRUE(evp_keymgmt_util_has(priv, EVP_PKEY_KEYPAIR));
        EVP_PKEY_free(priv);
        EVP_PKEY *pub = decode(spki, "SubjectPublicKeyInfo", keytype, EVP_PKEY_PUBLIC_KEY);
        ASSERT_NE(pub, nullptr);
        EXPECT_TRUE(EVP_PKEY_is_a(pub, type));
        EXPECT_EQ(EVP_PKEY_compare(pub, key), 1);
        EXPECT_FALSE(evp_keymgmt_util_has(pub, EVP_PKEY_PRIVATE_KEY));
        EVP_PKEY_free(pub);
    }
    // Several decoders may have tried the input before one fitted. Once a key has come out, none
    // of their failed attempts may remain in the error queue.
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST_F(Der2KeyTest, ClassicalKeysFromPkcs8AndSpki)
{
    // The group or size is given where the type needs one or where the test wants a particular
    // one. The other types have a single fixed parameter set, so keygen() gets just their name.
    const KeyCase cases[] = {
        {"RSA", nullptr, 1024},     {"RSA-PSS", nullptr, 1024}, {"EC", "P-256", 0},
        {"EC", "P-384", 0},         {"SM2", nullptr, 0},        {"DH", "ffdhe2048", 0},
        {"DHX", "dh_2048_224", 0},
        {"X25519", nullptr, 0},     {"X448", nullptr, 0},       {"ED25519", nullptr, 0},
        {"ED448", nullptr, 0},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.group ? std::string(" ") + c.group : ""));
        EVP_PKEY *key = keygen(c.type, c.group, c.bits);
        ASSERT_NE(key, nullptr);
        expect_round_trip(key, c.type, pkcs8_of(key), spki_of(key));
        EVP_PKEY_free(key);
    }
    // DSA is kept out of the table because its key needs parameters generated first, which
    // keygen() does not do.
    EVP_PKEY *dsa = dsa_keygen();
    ASSERT_NE(dsa, nullptr);
    expect_round_trip(dsa, "DSA", pkcs8_of(dsa), spki_of(dsa));
    EVP_PKEY_free(dsa);
}

// Post-quantum keys in PrivateKeyInfo with the bare private key and in
// SubjectPublicKeyInfo.
TEST_F(Der2KeyTest, PostQuantumKeysFromPkcs8AndSpki)
{
    // oid is the algorithm identifier that goes into both structures, so a wrong one here would
    // make the decoders see another parameter set.
    struct PqCase {
        const char *type;
        Bytes oid;
    } cases[] = {
        {"ML-DSA-44", nist_oid(3, 0x11)},          {"ML-DSA-87", nist_oid(3, 0x13)},
        {"ML-KEM-512", nist_oid(4, 0x01)},         {"ML-KEM-1024", nist_oid(4, 0x03)},
        {"SLH-DSA-SHA2-128f", nist_oid(3, 0x15)},  {"SLH-DSA-SHAKE-256f", nist_oid(3, 0x1f)},
    };
    for (const PqCase &c : cases) {
        SCOPED_TRACE(c.type);
        EVP_PKEY *key = keygen(c.type);
        ASSERT_NE(key, nullptr);
        // Both structures are assembled from the identifier and the key's raw octets, not through
        // pkcs8_of and spki_of as for the classical keys.
        expect_round_trip(key, c.type, raw_pkcs8(c.oid, octets(key, "priv")),
                          raw_spki(c.oid, octets(key, "pub")));
        EVP_PKEY_free(key);
    }
}

// The structures named after the key type: RSAPrivateKey, ECPrivateKey and
// the DSA private key.
TEST_F(Der2KeyTest, TypeSpecificPrivateKeys)
{
    // The keys are made while the table is filled in and freed at the end of each pass of the
    // loop. A failed generation shows as a null key there.
    struct TsCase {
        const char *type;
        EVP_PKEY *key;
        // The lambdas capture nothing, so they convert to this plain function pointer.
        int (*writer)(EVP_PKEY *, unsigned char **);
    } cases[] = {
        {"RSA", keygen("RSA", nullptr, 1024),
         [](EVP_PKEY *k, unsigned char **out) {
             return RSA_private_key_to_der(static_cast<RSA *>(evp_pkey_get0_RSA_int(k)), out);
         }},
        {"EC", keygen("EC", "P-256"),
         [](EVP_PKEY *k, unsigned char **out) {
             return i2d_ECPrivateKey(static_cast<EC_KEY *>(evp_pkey_get0_EC_KEY_int(k)), out);
         }},
        {"DSA", dsa_keygen(),
         [](EVP_PKEY *k, unsigned char **out) {
             return DSA_private_key_to_der(static_cast<DSA *>(evp_pkey_get0_DSA_int(k)), out);
         }},
    };
    for (TsCase &c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_NE(c.key, nullptr);
        // The writers take the legacy RSA, EC_KEY or DSA object inside a key, which downgraded()
        // provides. c.key stays as it is for the comparison below, and the two are freed
        // separately.
        EVP_PKEY *legacy = downgraded(c.key);
        ASSERT_NE(legacy, nullptr);
        unsigned char *out = nullptr;
        // With out null on entry the writer allocates the buffer itself and returns its length, so
        // the buffer is copied and then released with TSRN_free.
        const int n = c.writer(legacy, &out);
        ASSERT_GT(n, 0);
        const Bytes der(out, out + n);
        TSRN_free(out);
        EVP_PKEY *got = decode(der, "type-specific", c.type, EVP_PKEY_KEYPAIR);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(EVP_PKEY_compare(got, c.key), 1);
        EVP_PKEY_free(got);
        // The any-key chain finds the type by itself.
        got = decode(der, nullptr, nullptr, EVP_PKEY_KEYPAIR);
        // Here neither the structure nor the key type was named, so a wrong guess between the
        // three private key layouts would show in the type check below.
        ASSERT_NE(got, nullptr);
        EXPECT_TRUE(EVP_PKEY_is_a(got, c.type));
        EVP_PKEY_free(got);
        EVP_PKEY_free(legacy);
        EVP_PKEY_free(c.key);
    }
}

// ---- one decoder row, called directly ----

struct Outcome {
    // Starts at -1, which is neither of the values the tests expect from a decode call, 0 and 1.
    int ret = -1;
    // Counts the calls of the object callback. A row that does not recognise its input returns 1
    // with this still at 0, so ret alone does not tell whether a key was found.
    int objects = 0;
    std::string data_type;
    int exported = 0;  // parameters the export handed on
};

// Fetches one decoder and calls its dispatch functions directly, without the chain that would
// otherwise pick among rows and hide which of them answered. It owns the decoder and its context.
// Check ok() before run(), which uses both without testing them.
class Row {
public:
    Row(const char *name, const char *structure, const char *provider = "default")
    {
        // Row("EC", "PrivateKeyInfo") asks for
        // "provider=default,input=der,structure=PrivateKeyInfo". The fips property is left out, so
        // that the SM2 rows, which are fips=no, can be fetched in the same way.
        const std::string props =
            std::string("provider=") + provider + ",input=der,structure=" + structure;
        dec_ = TSRN_DECODER_fetch(nullptr, name, props.c_str());
        // When no row matches, ctx_ stays null and ok() reports it.
        if (dec_ != nullptr) {
            provctx_ = TSRN_PROVIDER_get0_provider_ctx(TSRN_DECODER_get0_provider(dec_));
            ctx_ = dec_->newctx(provctx_);
        }
    }
    ~Row()
    {
        // The context is freed through a function of the decoder, so this has to come before the
        // decoder is released.
        if (dec_ != nullptr)
            dec_->freectx(ctx_);
        TSRN_DECODER_free(dec_);
    }
    // A copy would free the same context and decoder a second time.
    Row(const Row &) = delete;
    Row &operator=(const Row &) = delete;
    bool ok() const { return ctx_ != nullptr; }
    TSRN_DECODER *decoder() { return dec_; }
    void *ctx() { return ctx_; }

    // Decodes the bytes once and collects what the row reported. Each call starts with a fresh
    // Outcome, and the context is kept between calls, so settings made on it through
    // set_ctx_params stay in force.
    Outcome run(const Bytes &der, int selection)
    {
        Outcome out;
        // An empty vector may have a null data pointer; this byte gives the memory BIO a valid
        // address to go with the length 0.
        static const unsigned char none = 0;
        BIO *bio = BIO_new_mem_buf(der.empty() ? &none : der.data(), static_cast<int>(der.size()));
        TSRN_CORE_BIO *cbio = tsrn_core_bio_new_from_bio(bio);
        Call call{this, &out};
        out.ret = dec_->decode(ctx_, cbio, selection, object_cb, &call, nullptr, nullptr);
        // The core BIO wraps bio, so the wrapper goes first.
        tsrn_core_bio_free(cbio);
        BIO_free(bio);
        return out;
    }

private:
    // Carries both the row and the result through the single void pointer of the callback, since
    // object_cb is static and has no object of its own.
    struct Call {
        Row *row;
        Outcome *out;
    };
    // Runs inside decode, once for each object the row hands on. The key itself does not arrive
    // here, just a reference to it, which is then exported to show that the reference is usable.
    static int object_cb(const TSRN_PARAM params[], void *arg)
    {
        auto *call = static_cast<Call *>(arg);
        Outcome *out = call->out;
        out->objects++;
        const char *dt = nullptr;
        const TSRN_PARAM *p = TSRN_PARAM_locate_const(params, TSRN_OBJECT_PARAM_DATA_TYPE);
        // dt points into the caller's parameters; assigning it to the string makes a copy that
        // outlives the callback.
        if (p != nullptr && TSRN_PARAM_get_utf8_string_ptr(p, &dt))
            out->data_type = dt;
        p = TSRN_PARAM_locate_const(params, TSRN_OBJECT_PARAM_REFERENCE);
        if (p != nullptr) {
            Row *row = call->row;
            // The reference goes back to the row and context that issued it, as the bytes have no
            // meaning elsewhere.
            row->dec_->export_object(
                row->ctx_, p->data, p->data_bytes,
                [](const TSRN_PARAM *ps, void *a) {
                    // A null key ends the parameter array, so the count leaves the end entry out.
                    // The tests ask for more than zero, which proves that the export delivered
                    // something.
                    for (; ps->key != nullptr; ps++)
                        (*static_cast<int *>(a))++;
                    return 1;
                },
                &out->exported);
        }
        // Tells the decoder that the object was accepted, even if it had no data type or
        // reference.
        return 1;
    }

    TSRN_DECODER *dec_ = nullptr;
    void *provctx_ = nullptr;
    void *ctx_ = nullptr;
};

// Peeks and does not remove the entry, so a test can still look at the library or the detail text
// of the same error.
int last_reason()
{
    return ERR_GET_REASON(ERR_peek_last_error());
}

TEST_F(Der2KeyTest, SelectionIsCheckedAgainstTheStructure)
{
    EVP_PKEY *key = keygen("EC", "P-256");
    ASSERT_NE(key, nullptr);
    const Bytes p8 = pkcs8_of(key);
    Row pki("EC", "PrivateKeyInfo");
    ASSERT_TRUE(pki.ok());
    // A public-key request cannot be met by a PrivateKeyInfo row.
    Outcome o = pki.run(p8, EVP_PKEY_PUBLIC_KEY);
    // This differs from input that is not recognised: a selection the row cannot serve is an error
    // with ret 0, while foreign input gives ret 1 and no object.
    EXPECT_EQ(o.ret, 0);
    EXPECT_EQ(o.objects, 0);
    EXPECT_EQ(ERR_GET_LIB(ERR_peek_last_error()), ERR_LIB_PROV);
    EXPECT_EQ(last_reason(), ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT));
    ERR_clear_error();
    // Zero means that the caller has not said what it wants, and the row then hands on what it
    // finds.
    for (int selection : {0, EVP_PKEY_KEYPAIR, 0x87}) {
        o = pki.run(p8, selection);
        EXPECT_EQ(o.ret, 1);
        EXPECT_EQ(o.objects, 1);
        EXPECT_EQ(o.data_type, "EC");
        EXPECT_GT(o.exported, 0);
    }
    // Input that is no key: no object, and the chain may go on.
    o = pki.run(Bytes{0x30, 0x03, 0x02, 0x01, 0x00}, 0);
    EXPECT_EQ(o.ret, 1);
    EXPECT_EQ(o.objects, 0);
    o = pki.run(Bytes{}, 0);
    EXPECT_EQ(o.ret, 1);
    EXPECT_EQ(o.objects, 0);
    ERR_clear_error();

    // A selection need not lie wholly inside the row's mask. PrivateKeyInfo refuses 0x02 alone but
    // accepts 0x03, and the type-specific row with mask 0x85 accepts 0x87 although it refuses
    // 0x02. In the other direction, SubjectPublicKeyInfo accepts 0x06 but refuses 0x84, which
    // lacks 0x02.
    struct {
        int mask_row;  // 0 PrivateKeyInfo, 1 SubjectPublicKeyInfo, 2 type-specific (EC: 0x85)
        int selection;
        int expected;
    } ds[] = {
        {0, 0, 1},    {0, 0x01, 1}, {0, 0x02, 0}, {0, 0x04, 0}, {0, 0x03, 1}, {0, 0x40, 0},
        {1, 0x01, 0}, {1, 0x02, 1}, {1, 0x06, 1}, {1, 0x84, 0}, {2, 0x01, 1}, {2, 0x02, 0},
        {2, 0x04, 1}, {2, 0x80, 1}, {2, 0x87, 1},
    };
    const char *structures[] = {"PrivateKeyInfo", "SubjectPublicKeyInfo", "type-specific"};
    for (const auto &d : ds) {
        Row r("EC", structures[d.mask_row]);
        ASSERT_TRUE(r.ok());
        // does_selection is asked before any decoder context exists, so it takes the provider's
        // context and not the one in Row.
        void *provctx = TSRN_PROVIDER_get0_provider_ctx(TSRN_DECODER_get0_provider(r.decoder()));
        EXPECT_EQ(r.decoder()->does_selection(provctx, d.selection), d.expected)
            << structures[d.mask_row] << " " << d.selection;
    }
    EVP_PKEY_free(key);
}

// EC rows hand on SM2-flagged keys as "SM2"; SM2 rows refuse plain EC
// keys. RSA rows refuse PSS-restricted keys and the reverse.
TEST_F(Der2KeyTest, EcSm2AndRsaPssRowChoice)
{
    EVP_PKEY *ec = keygen("EC", "P-256"), *sm2 = keygen("SM2");
    EVP_PKEY *rsa = keygen("RSA", nullptr, 1024), *pss = keygen("RSA-PSS", nullptr, 1024);
    ASSERT_TRUE(ec && sm2 && rsa && pss);
    // Each line pairs a row with a key that may belong to its sibling. The EC and SM2 choice is
    // one-sided, as the EC row accepts both kinds of key, while RSA and RSA-PSS refuse each
    // other's.
    struct {
        const char *row;
        const char *structure;
        EVP_PKEY *key;
        bool pkcs8;
        const char *data_type;  // null: no object
    } cases[] = {
        {"EC", "PrivateKeyInfo", ec, true, "EC"},
        {"EC", "PrivateKeyInfo", sm2, true, "SM2"},
        {"SM2", "PrivateKeyInfo", sm2, true, "SM2"},
        {"SM2", "PrivateKeyInfo", ec, true, nullptr},
        {"EC", "SubjectPublicKeyInfo", sm2, false, "SM2"},
        {"SM2", "SubjectPublicKeyInfo", ec, false, nullptr},
        {"RSA", "PrivateKeyInfo", rsa, true, "RSA"},
        {"RSA", "PrivateKeyInfo", pss, true, nullptr},
        {"RSA-PSS", "PrivateKeyInfo", pss, true, "RSA-PSS"},
        {"RSA-PSS", "PrivateKeyInfo", rsa, true, nullptr},
        {"RSA", "SubjectPublicKeyInfo", pss, false, nullptr},
        {"RSA-PSS", "SubjectPublicKeyInfo", pss, false, "RSA-PSS"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.row) + " " + c.structure + " " + EVP_PKEY_get0_type_name(c.key));
        Row r(c.row, c.structure);
        ASSERT_TRUE(r.ok());
        const Outcome o = r.run(c.pkcs8 ? pkcs8_of(c.key) : spki_of(c.key), 0);
        // Refusing the sibling's key is not a failure of the call: ret is 1 in all these cases and
        // the number of objects tells them apart.
        EXPECT_EQ(o.ret, 1);
        EXPECT_EQ(o.objects, c.data_type != nullptr ? 1 : 0);
        if (c.data_type != nullptr) {
            EXPECT_EQ(o.data_type, c.data_type);
        }
        // A refusal may leave errors behind, which must not carry over into the next case.
        ERR_clear_error();
    }
    // RSAPrivateKey always comes out of the RSA rows.
    EVP_PKEY *legacy = downgraded(pss);
    unsigned char *out = nullptr;
    // RSAPrivateKey holds the version and the key's numbers but no algorithm identifier, so the
    // PSS restriction is lost on the way and the decoded key can only be called plain RSA.
    const int n = RSA_private_key_to_der(static_cast<RSA *>(evp_pkey_get0_RSA_int(legacy)), &out);
    ASSERT_GT(n, 0);
    const Bytes ts(out, out + n);
    TSRN_free(out);
    Row rsa_ts("RSA", "type-specific");
    const Outcome o = rsa_ts.run(ts, 0);
    EXPECT_EQ(o.objects, 1);
    EXPECT_EQ(o.data_type, "RSA");
    EVP_PKEY_free(legacy);
    for (EVP_PKEY *k : {ec, sm2, rsa, pss})
        EVP_PKEY_free(k);
}

// With selection 0 a failed private attempt lets the public reader try;
// with an explicit selection it ends the search.
// The shape test that lets a decoder skip a structure decode: it says "not
// this structure" only for a well-formed SEQUENCE whose element at the index
// has another universal tag, and "may be" for anything else.
TEST(DerShape, OnlyACertainMismatchIsReported)
{
    // index counts the elements inside the outer SEQUENCE from 0, want is the universal tag
    // expected there, and other is true when the function must report a certain mismatch.
    struct Case {
        const char *der;
        int index, want;
        bool other;
    };
    // In the first case the content starts with 02 01 00, element 0, and then 30 05, element 1.
    // Tag 0x30 is not the OCTET STRING's 0x04, hence true. In 30090201013002aaaa the outer length
    // says 9 but 7 bytes follow, so the answer is false although element 1 is again a SEQUENCE. A
    // wrong true would make a decoder skip a structure it should have tried.
    const Case cases[] = {
        // PrivateKeyInfo: INTEGER, then the algorithm's SEQUENCE.
        {"301a020100300506032b6570040e040c000102030405060708090a0b", 1, V_ASN1_OCTET_STRING, true},
        {"301a020100300506032b6570040e040c000102030405060708090a0b", 0, V_ASN1_SEQUENCE, true},
        // ECPrivateKey: INTEGER, then the OCTET STRING.
        {"300702010104020102", 1, V_ASN1_OCTET_STRING, false},
        // SubjectPublicKeyInfo: the algorithm's SEQUENCE first.
        {"300a300506032b6570030100", 0, V_ASN1_SEQUENCE, false},
        // A long-form length is read.
        {"30810702010104020102", 1, V_ASN1_OCTET_STRING, false},
        {"3081070201013002aaaa", 1, V_ASN1_OCTET_STRING, true},
        // Not a SEQUENCE, indefinite or truncated lengths, too few elements.
        {"0403010203", 0, V_ASN1_SEQUENCE, false},
        {"3080020100300000000000", 1, V_ASN1_OCTET_STRING, false},
        {"30090201013002aaaa", 1, V_ASN1_OCTET_STRING, false},
        {"3007020101300300aa", 1, V_ASN1_OCTET_STRING, false},
        {"3003020101", 1, V_ASN1_OCTET_STRING, false},
        // Another class or a high tag number at the index.
        {"3005020100a000", 1, V_ASN1_OCTET_STRING, false},
        {"30060201001f2100", 1, V_ASN1_OCTET_STRING, false},
        {"", 0, V_ASN1_SEQUENCE, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.der);
        const Bytes der = hex(c.der);
        EXPECT_EQ(tsrn_der_element_not_universal(der.data(), static_cast<long>(der.size()),
                                                 c.index, c.want),
                  c.other);
    }
    // A null pointer must give "may be" even with a length of 10, so the pointer has to be tested
    // before the first byte is read.
    EXPECT_FALSE(tsrn_der_element_not_universal(nullptr, 10, 0, V_ASN1_SEQUENCE));
}

// A memory source is read straight from its bytes; what that gives must be
// what the general reader gives over a source it cannot look into: the same
// bytes and result, and the same bytes left behind.
TEST(DerReader, MemorySourceGivesWhatAStreamGives)
{
    // The provider is loaded for its context, which tsrn_read_der takes as its first argument.
    TSRN_PROVIDER *prov = TSRN_PROVIDER_load(nullptr, "default");
    ASSERT_NE(prov, nullptr);
    auto *provctx = static_cast<TsrnProvCtx *>(TSRN_PROVIDER_get0_provider_ctx(prov));
    // Hides the Outcome used with Row inside this test. rest holds what can still be read from the
    // source afterwards.
    struct Outcome {
        int ret;
        Bytes element, rest;
    };
    // Reads one element from the input, then drains the source. filtered chooses between a bare
    // memory BIO and the same BIO behind a buffering filter, through which the reader cannot reach
    // the bytes directly.
    auto read = [provctx](const Bytes &in, bool filtered) {
        static const unsigned char none = 0;
        BIO *src = BIO_new_mem_buf(in.empty() ? &none : in.data(), static_cast<int>(in.size()));
        BIO *top = src;
        if (filtered)
            top = BIO_push(BIO_new(BIO_f_buffer()), src);
        TSRN_CORE_BIO *cbio = tsrn_core_bio_new_from_bio(top);
        Outcome out{};
        unsigned char *der = nullptr;
        long len = 0;
        out.ret = tsrn_read_der(provctx, cbio, &der, &len);
        // On failure der stays null and element stays empty, so the two ways of reading can be
        // compared for bad input as well.
        if (der != nullptr)
            out.element.assign(der, der + len);
        TSRN_clear_free(der, static_cast<size_t>(len));
        unsigned char buf[64];
        int n;
        // Drains from the top of the chain. The filter may have taken more bytes from src than it
        // has handed out, and reading src directly would miss those.
        while ((n = BIO_read(top, buf, sizeof(buf))) > 0)
            out.rest.insert(out.rest.end(), buf, buf + n);
        // The wrapper goes before the chain it refers to; BIO_free_all then releases the filter
        // and the memory BIO together.
        tsrn_core_bio_free(cbio);
        BIO_free_all(top);
        return out;
    };
    // Sound and broken headers alike. 300a300506032b65700301 announces 10 bytes of content but has
    // 9, and 3084000000030201 spells the length 3 in four bytes with 2 following.
    const char *cases[] = {
        "300a300506032b6570030100",           // one element
        "300a300506032b6570030100ffee",       // bytes after it stay
        "0400",                               // empty content
        "30810702010104020102aa",             // long-form length
        "3082000702010104020102",             // long form with a leading zero
        "30800201010000aa",                   // indefinite length
        "1f2103010203",                       // high tag number
        "300a300506032b65700301",             // content cut short
        "3084000000030201",                   // length of four bytes
        "30",                                 // header cut short
        "",                                   // nothing
    };
    for (const char *c : cases) {
        SCOPED_TRACE(c);
        const Bytes in = hex(c);
        const Outcome mem = read(in, false), stream = read(in, true);
        EXPECT_EQ(mem.ret, stream.ret);
        EXPECT_EQ(mem.element, stream.element);
        EXPECT_EQ(mem.rest, stream.rest);
    }
    // The loop proves only that the two ways agree, which they would also do if both were wrong.
    // This pins the result itself: 30 0a means 2 bytes of header and 10 of content, so 12 bytes
    // are taken and ffee stays.
    const Outcome one = read(hex("300a300506032b6570030100ffee"), false);
    EXPECT_EQ(one.ret, 1);
    EXPECT_EQ(one.element, hex("300a300506032b6570030100"));
    EXPECT_EQ(one.rest, hex("ffee"));
    ERR_clear_error();
    // Comes last because provctx belongs to the provider and the read calls above depend on it.
    TSRN_PROVIDER_unload(prov);
}

TEST_F(Der2KeyTest, DsaTypeSpecificPublicKey)
{
    EVP_PKEY *dsa = dsa_keygen();
    ASSERT_NE(dsa, nullptr);
    EVP_PKEY *legacy = downgraded(dsa);
    unsigned char *out = nullptr;
    const int n = DSA_public_key_to_der(static_cast<DSA *>(evp_pkey_get0_DSA_int(legacy)), &out);
    ASSERT_GT(n, 0);
    const Bytes pub(out, out + n);
    TSRN_free(out);
    Row r("DSA", "type-specific");
    ASSERT_TRUE(r.ok());
    // These bytes hold a public key and no private one. With selection 0 the row still finds it,
    // after the private reader has failed.
    Outcome o = r.run(pub, 0);
    EXPECT_EQ(o.ret, 1);
    EXPECT_EQ(o.objects, 1);
    // 0x87 includes the private part, so the private reader's failure is final: the call succeeds
    // but hands on nothing, although the same bytes decoded a moment ago.
    o = r.run(pub, 0x87);
    EXPECT_EQ(o.ret, 1);
    EXPECT_EQ(o.objects, 0);
    ERR_clear_error();
    // Asking for the public key alone goes past the private reader, and the object is back.
    o = r.run(pub, EVP_PKEY_PUBLIC_KEY);
    EXPECT_EQ(o.objects, 1);
    EVP_PKEY_free(legacy);
    EVP_PKEY_free(dsa);
}

// SLH-DSA public keys have a fixed frame of 18 bytes; PrivateKeyInfo may not
// carry algorithm parameters.
TEST_F(Der2KeyTest, SlhDsaFraming)
{
    EVP_PKEY *key = keygen("SLH-DSA-SHA2-128f");
    ASSERT_NE(key, nullptr);
    const Bytes oid = nist_oid(3, 0x15), pub = octets(key, "pub"), priv = octets(key, "priv");
    Row spki("SLH-DSA-SHA2-128f", "SubjectPublicKeyInfo");
    ASSERT_TRUE(spki.ok());
    // Shows that the correct structure is accepted, so the refusals below come from the single
    // change made in each case.
    EXPECT_EQ(spki.run(raw_spki(oid, pub), 0).objects, 1);
    // The public key has 32 bytes, which with the frame of 18 makes 50. Dropping one byte gives
    // "49 != 50" and adding one gives "51 != 50". The other two cases keep the length at 50, so
    // they get past the length check and reach the checks of the identifier and the frame.
    struct {
        Bytes der;
        const char *detail;
    } bad[] = {
        {raw_spki(oid, Bytes(pub.begin(), pub.end() - 1)),
         "unexpected SLH-DSA-SHA2-128f public key length: 49 != 50"},
        {raw_spki(oid, [&] {
             Bytes b = pub;
             b.push_back(0);
             return b;
         }()),
         "unexpected SLH-DSA-SHA2-128f public key length: 51 != 50"},
        {raw_spki(nist_oid(3, 0x14), pub), "unexpected algorithm OID for an SLH-DSA-SHA2-128f"},
        {[&] {
             Bytes b = raw_spki(oid, pub);
             // With 50 bytes in all and 32 of key this is index 17, the last byte of the frame,
             // which holds the BIT STRING's count of unused bits. It has to be 0 here.
             b[b.size() - pub.size() - 1] = 0x01;  // unused bits
             return b;
         }(),
         "malformed SLH-DSA-SHA2-128f public key ASN.1 encoding"},
    };
    for (const auto &b : bad) {
        SCOPED_TRACE(b.detail);
        ERR_clear_error();
        const Outcome o = spki.run(b.der, 0);
        // An error is recorded but the call still returns 1, so that a chain can go on to its
        // other decoders.
        EXPECT_EQ(o.ret, 1);
        EXPECT_EQ(o.objects, 0);
        const char *data = nullptr;
        const unsigned long e = ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, nullptr);
        EXPECT_EQ(ERR_GET_REASON(e), PROV_R_BAD_ENCODING);
        ASSERT_NE(data, nullptr);
        // Looks for the text inside the error data and not for equality, as the data may hold more
        // than this message.
        EXPECT_NE(std::string(data).find(b.detail), std::string::npos) << data;
    }

    Row pki("SLH-DSA-SHA2-128f", "PrivateKeyInfo");
    EXPECT_EQ(pki.run(raw_pkcs8(oid, priv), 0).objects, 1);
    // The same key under an algorithm identifier with a NULL parameter.
    Bytes withnull = raw_pkcs8(oid, priv);
    {
        // Builds the structure by hand: the version INTEGER 0, the algorithm SEQUENCE and the
        // key's OCTET STRING, all in an outer SEQUENCE. It differs from the accepted one above by
        // 05 00, the encoding of NULL, after the identifier.
        Bytes body = {0x02, 0x01, 0x00};
        const Bytes alg = der_writer::der(0x30, [&] {
            Bytes a = der_writer::der(0x06, oid);
            a.insert(a.end(), {0x05, 0x00});
            return a;
        }());
        body.insert(body.end(), alg.begin(), alg.end());
        const Bytes k = der_writer::der(0x04, priv);
        body.insert(body.end(), k.begin(), k.end());
        withnull = der_writer::der(0x30, body);
    }
    ERR_clear_error();
    const Outcome o = pki.run(withnull, 0);
    EXPECT_EQ(o.objects, 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), PROV_R_UNEXPECTED_KEY_PARAMETERS);
    // Another set's identifier: no object, no error of its own.
    ERR_clear_error();
    // The key bytes are unchanged and just the identifier differs, so it is the identifier that
    // decides whether the row takes the key.
    EXPECT_EQ(pki.run(raw_pkcs8(nist_oid(3, 0x14), priv), 0).objects, 0);
    EVP_PKEY_free(key);
}

TEST_F(Der2KeyTest, PropertiesParameter)
{
    Row r("RSA", "PrivateKeyInfo");
    ASSERT_TRUE(r.ok());
    TSRN_DECODER *d = r.decoder();
    // The list has exactly one entry, then the null key that ends it.
    const TSRN_PARAM *settable = d->settable_ctx_params(nullptr);
    ASSERT_NE(settable, nullptr);
    EXPECT_STREQ(settable[0].key, "properties");
    EXPECT_EQ(settable[0].data_type, static_cast<uint32_t>(TSRN_PARAM_UTF8_STRING));
    EXPECT_EQ(settable[1].key, nullptr);

    // Without a context the call fails; with a context but no parameters there is nothing to set,
    // and it succeeds.
    EXPECT_EQ(d->set_ctx_params(nullptr, nullptr), 0);
    EXPECT_EQ(d->set_ctx_params(r.ctx(), nullptr), 1);
    // The limit lies between these two: 255 characters are accepted and 256 are refused.
    std::string longest(255, 'a'), too_long(256, 'a');
    struct {
        std::string value;
        int expected;
    } cases[] = {{"provider=default", 1}, {longest, 1}, {too_long, 0}};
    // Taken by non-const reference, because the parameter constructor wants a writable char
    // pointer from value.data().
    for (auto &c : cases) {
        TSRN_PARAM p[] = {TSRN_PARAM_construct_utf8_string("properties", c.value.data(), 0),
                          TSRN_PARAM_construct_end()};
        EXPECT_EQ(d->set_ctx_params(r.ctx(), p), c.expected) << c.value.size();
    }
    // An integer under the right name must be refused and not converted to text.
    int notastring = 1;
    TSRN_PARAM wrong[] = {TSRN_PARAM_construct_int("properties", &notastring),
                          TSRN_PARAM_construct_end()};
    EXPECT_EQ(d->set_ctx_params(r.ctx(), wrong), 0);
    ERR_clear_error();
    char a[] = "x", b[] = "y";
    // The two "properties" entries have another key between them, so a check of neighbouring
    // entries alone would not find the repeat.
    TSRN_PARAM twice[] = {TSRN_PARAM_construct_utf8_string("properties", a, 0),
                          TSRN_PARAM_construct_utf8_string("other", b, 0),
                          TSRN_PARAM_construct_utf8_string("properties", b, 0),
                          TSRN_PARAM_construct_end()};
    EXPECT_EQ(d->set_ctx_params(r.ctx(), twice), 0);
    const char *data = nullptr;
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, nullptr)), PROV_R_REPEATED_PARAMETER);
    EXPECT_STREQ(data, "param properties is repeated");
    // An unknown key alone changes nothing and succeeds.
    TSRN_PARAM other[] = {TSRN_PARAM_construct_utf8_string("other", a, 0),
                          TSRN_PARAM_construct_end()};
    EXPECT_EQ(d->set_ctx_params(r.ctx(), other), 1);
    // A query no key manager answers still decodes here (the query only
    // steers what the readers fetch).
    char q[] = "provider=default";
    TSRN_PARAM ok[] = {TSRN_PARAM_construct_utf8_string("properties", q, 0),
                       TSRN_PARAM_construct_end()};
    EXPECT_EQ(d->set_ctx_params(r.ctx(), ok), 1);
    EVP_PKEY *key = keygen("RSA", nullptr, 1024);
    // Also shows that the refused settings above have left the context fit for decoding.
    EXPECT_EQ(r.run(pkcs8_of(key), 0).objects, 1);
    EVP_PKEY_free(key);
}

// The DER entry points take the decoders first: what they hand out is a
// key of the default provider, PrivateKeyInfo and the type's own structure
// alike, and the cursor moves past exactly one element.
TEST_F(Der2KeyTest, DerEntryPointsGiveProviderKeys)
{
    EVP_PKEY *rsa = keygen("RSA", nullptr, 1024), *ec = keygen("EC", "P-256"),
             *ed = keygen("ED25519");
    ASSERT_TRUE(rsa && ec && ed);
    EVP_PKEY *rsa_legacy = downgraded(rsa);
    unsigned char *out = nullptr;
    // Gives RSA a second input in its own structure, so that the entry points are tried with a
    // form that names no algorithm.
    const int n =
        RSA_private_key_to_der(static_cast<RSA *>(evp_pkey_get0_RSA_int(rsa_legacy)), &out);
    ASSERT_GT(n, 0);
    const Bytes rsa_ts(out, out + n);
    TSRN_free(out);
    EVP_PKEY_free(rsa_legacy);
    struct {
        EVP_PKEY *key;
        int type;
        Bytes der;
    } cases[] = {
        {rsa, EVP_PKEY_RSA, pkcs8_of(rsa)},
        {rsa, EVP_PKEY_RSA, rsa_ts},
        {ec, EVP_PKEY_EC, pkcs8_of(ec)},
        {ed, EVP_PKEY_ED25519, pkcs8_of(ed)},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(EVP_PKEY_get0_type_name(c.key));
        Bytes der = c.der;
        der.push_back(0x05);  // a trailing byte stays unread
        // Each input goes through the call that is told the key type and the one that has to find
        // it out.
        for (bool automatic : {false, true}) {
            // The call moves p forward, so it must start again from the first byte on each pass.
            const unsigned char *p = der.data();
            EVP_PKEY *slot = nullptr;
            EVP_PKEY *got =
                automatic
                    ? d2i_AutoPrivateKey_ex(&slot, &p, static_cast<long>(der.size()), nullptr, nullptr)
                    : d2i_PrivateKey_ex(c.type, &slot, &p, static_cast<long>(der.size()), nullptr,
                                        nullptr);
            ASSERT_NE(got, nullptr);
            // The returned pointer and the slot are the same key, so it is freed once, through
            // got.
            EXPECT_EQ(got, slot);
            // der has one byte more than the element, so size() - 1 is exactly where the element
            // ends.
            EXPECT_EQ(p, der.data() + der.size() - 1);
            // A key held in the legacy form would have no provider, so this shows that the
            // decoders made it.
            EXPECT_NE(EVP_PKEY_get0_provider(got), nullptr);
            EXPECT_EQ(EVP_PKEY_compare(got, c.key), 1);
            EVP_PKEY_free(got);
        }
        const Bytes spki = spki_of(c.key);
        const unsigned char *p = spki.data();
        // No slot is given here; the key comes back as the return value alone.
        EVP_PKEY *pub = d2i_PUBKEY(nullptr, &p, static_cast<long>(spki.size()));
        ASSERT_NE(pub, nullptr);
        EXPECT_NE(EVP_PKEY_get0_provider(pub), nullptr);
        EXPECT_EQ(EVP_PKEY_compare(pub, c.key), 1);
        EVP_PKEY_free(pub);
    }
    // A key of another type is refused and leaves the cursor and the slot.
    const Bytes ec_p8 = pkcs8_of(ec);
    const unsigned char *p = ec_p8.data();
    EVP_PKEY *slot = nullptr;
    EXPECT_EQ(d2i_PrivateKey_ex(EVP_PKEY_RSA, &slot, &p, static_cast<long>(ec_p8.size()), nullptr,
                                nullptr),
              nullptr);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(p, ec_p8.data());
    ERR_clear_error();
    for (EVP_PKEY *k : {rsa, ec, ed})
        EVP_PKEY_free(k);
}

// Domain parameters in the types' own structures, through the chain for the
// type and through the rows named after the legacy structures.
TEST_F(Der2KeyTest, DomainParameters)
{
    EVP_PKEY *dh = keygen("DH", "ffdhe2048"), *dhx = keygen("DHX", "dh_2048_224"),
             *dsa = dsa_keygen(), *ec = keygen("EC", "P-384");
    ASSERT_TRUE(dh && dhx && dsa && ec);
    // legacy is the structure name of the row called directly further down, and writer produces
    // the parameters in the type's own encoding from the downgraded key.
    struct {
        const char *type, *legacy;
        EVP_PKEY *key;
        int (*writer)(EVP_PKEY *, unsigned char **);
    } cases[] = {
        {"DH", "dh", dh,
         [](EVP_PKEY *k, unsigned char **out) {
             return DH_params_to_der(static_cast<DH *>(evp_pkey_get0_DH_int(k)), out);
         }},
        {"DHX", "dhx", dhx,
         [](EVP_PKEY *k, unsigned char **out) {
             return DH_x942_params_to_der(static_cast<DH *>(evp_pkey_get0_DH_int(k)), out);
         }},
        {"DSA", "dsa", dsa,
         [](EVP_PKEY *k, unsigned char **out) {
             return DSA_params_to_der(static_cast<DSA *>(evp_pkey_get0_DSA_int(k)), out);
         }},
        {"EC", "ec", ec,
         [](EVP_PKEY *k, unsigned char **out) {
             return i2d_ECParameters(static_cast<EC_KEY *>(evp_pkey_get0_EC_KEY_int(k)), out);
         }},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.type);
        EVP_PKEY *legacy = downgraded(c.key);
        ASSERT_NE(legacy, nullptr);
        unsigned char *out = nullptr;
        const int n = c.writer(legacy, &out);
        // The encoded bytes are in a buffer of their own, so the legacy key can go before the
        // fatal check on the length.
        EVP_PKEY_free(legacy);
        ASSERT_GT(n, 0);
        const Bytes der(out, out + n);
        TSRN_free(out);
        EVP_PKEY *params = decode(der, "type-specific", c.type, EVP_PKEY_KEY_PARAMETERS);
        ASSERT_NE(params, nullptr);
        EXPECT_TRUE(EVP_PKEY_is_a(params, c.type));
        // The source key is a full pair, so this shows that the writer's output carries the
        // parameters and nothing of the key.
        EXPECT_FALSE(evp_keymgmt_util_has(params, EVP_PKEY_PUBLIC_KEY));
        // Matches on the parameters alone, because params has no public key to compare with that
        // of c.key.
        EXPECT_EQ(evp_keymgmt_util_match(params, c.key, EVP_PKEY_KEY_PARAMETERS), 1);
        EVP_PKEY_free(params);
        // The same bytes again through a single row, such as "DH" with structure "dh", which
        // proves that the row itself takes them and not a neighbour in the chain.
        Row row(c.type, c.legacy);
        ASSERT_TRUE(row.ok());
        const Outcome o = row.run(der, EVP_PKEY_KEY_PARAMETERS);
        EXPECT_EQ(o.objects, 1);
        EXPECT_EQ(o.data_type, c.type);
    }
    for (EVP_PKEY *k : {dh, dhx, dsa, ec})
        EVP_PKEY_free(k);
}

// The base provider's rows hand keys on by reference too; with no key
// manager of its own, the framework takes them through export object, into
// the default provider's key managers.
TEST_F(Der2KeyTest, BaseProviderRowsExportTheirKeys)
{
    // Row asks for provider=base by name, so that provider has to be loaded before the fetch.
    TSRN_PROVIDER *base = TSRN_PROVIDER_load(nullptr, "base");
    ASSERT_NE(base, nullptr);
    EVP_PKEY *key = keygen("EC", "P-256");
    ASSERT_NE(key, nullptr);
    Row row("EC", "PrivateKeyInfo", "base");
    ASSERT_TRUE(row.ok());
    const Outcome o = row.run(pkcs8_of(key), 0);
    EXPECT_EQ(o.objects, 1);
    EXPECT_EQ(o.data_type, "EC");
    // More than zero parameters means that the reference issued by the base row could be turned
    // into key data through that row's own export function.
    EXPECT_GT(o.exported, 0);
    EVP_PKEY_free(key);
    TSRN_PROVIDER_unload(base);
}

}  // namespace
