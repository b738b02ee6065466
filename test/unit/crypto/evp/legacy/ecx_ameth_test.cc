// The X25519, X448, Ed25519 and Ed448 legacy key methods: Wycheproof and
// RFC 8410 section 10 encodings, raw key access, printers, comparison,
// controls, transfer and the identifiers of Edwards-signed items.
#include <gtest/gtest.h>

#include <string>

#include "crypto/ecx.h"
#include "crypto/x509_cert.h"
#include "legacy_test_util.h"
#include "tessarn/ecerr.h"
#include "tessarn/evp_pkey.h"

using namespace legacy_test;

namespace {

// RFC 8410 section 10.1 (Ed25519 SubjectPublicKeyInfo) and 10.3 (its
// private key, bare and in the version 2 form with an attribute and the
// public key).
const char kRfc8410Public[] =
    "302a300506032b657003210019bf44096984cdfe8541bac167dc3b96c85086aa30b6b6cb0c5c38ad703166e1";
// Rfc8410Examples expects this string back from two inputs, itself and the version 2 form below,
// so it has to stay the bare form without attributes or a public key.
const char kRfc8410Private[] =
    "302e020100300506032b657004220420d4ee72dbf913584ad5b6d8f1f769f8ad3afe7c28cbf1d4fbe097a88f447558"
    "42";
const char kRfc8410PrivateV2[] =
    "3072020101300506032b657004220420d4ee72dbf913584ad5b6d8f1f769f8ad3afe7c28cbf1d4fbe097a88f447558"
    "42a01f301d060a2a864886f70d01090914310f0c0d437572646c652043686169727381210019bf44096984cdfe85"
    "41bac167dc3b96c85086aa30b6b6cb0c5c38ad703166e1";

// Builds a key of type id from raw bytes by calling the method slot directly: set_priv_key when
// priv is true, set_pub_key otherwise. The caller owns the result. A failure gives a null pointer
// and not a half-built key, so tests assert on the pointer before using it.
EVP_PKEY *raw_key(int id, const Bytes &bytes, bool priv)
{
    EVP_PKEY *pkey = EVP_PKEY_new();
    // The order inside this condition matters. Setting the type is what gives pkey its ameth, and
    // the short circuit keeps the slot from being read when the type could not be set.
    if (!EVP_PKEY_set_type_by_nid(pkey, id)
        || !(priv ? pkey->ameth->set_priv_key : pkey->ameth->set_pub_key)(pkey, bytes.data(),
                                                                             bytes.size())) {
        EVP_PKEY_free(pkey);
        return nullptr;
    }
    return pkey;
}

// Gives n consecutive byte values beginning at start, so that a dump or a raw copy can be checked
// by eye: seq(57, 0) is 00 to 38 and seq(32, 0xe0) is e0 to ff. Values past ff wrap to 00 through
// the cast.
Bytes seq(size_t n, unsigned char start)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<unsigned char>(start + i);
    return b;
}

}  // namespace

// The error queue is emptied on both sides of a test, because several tests check which error was
// raised and a leftover entry from earlier work would be mistaken for it.
class EcxAmethTest : public ::testing::Test {
protected:
    void SetUp() override { ERR_clear_error(); }
    void TearDown() override { ERR_clear_error(); }
};

// Every public and private encoding of the two files that is meant to be
// accepted decodes through the legacy codecs and is written back byte for
// byte; whatever else decodes also round-trips.
TEST_F(EcxAmethTest, WycheproofEncodingsRoundTrip)
{
    for (const char *file : {"x25519_asn_test.json", "x448_asn_test.json"}) {
        SCOPED_TRACE(file);
        const auto doc = wycheproof(file);
        int decoded = 0;
        // Only the first group of the file is read.
        for (const auto &t : doc["testGroups"][0]["tests"]) {
            SCOPED_TRACE(t["tcId"].get<int>());
            // Anything not marked invalid has to decode, which includes vectors marked acceptable.
            // An invalid vector may be refused or accepted without failing the test by that alone.
            const bool must = t["result"] != "invalid";
            const Bytes pub = hex(t["public"].get<std::string>());
            EVP_PKEY *k = spki_decode(pub);
            if (must) {
                ASSERT_NE(k, nullptr);
            }
            // This also covers invalid vectors that happen to decode. Writing the key back must
            // give the very same bytes, so a decoder that tolerated a different spelling of the
            // same key would be noticed here.
            if (k != nullptr) {
                EXPECT_EQ(spki_encode(k), pub);
                decoded++;
            }
            EVP_PKEY_free(k);
            const Bytes priv = hex(t["private"].get<std::string>());
            EVP_PKEY *p = pkcs8_decode(priv);
            if (must) {
                ASSERT_NE(p, nullptr);
            }
            if (p != nullptr) {
                EXPECT_EQ(pkcs8_encode(p), priv);
            }
            EVP_PKEY_free(p);
            // Refused vectors leave entries in the error queue; clearing per vector keeps them
            // from piling up over the loop.
            ERR_clear_error();
        }
        // Guards against a test that passes because nothing decoded. The counter belongs to one
        // file and counts public keys, so both files have to reach the limit separately.
        EXPECT_GT(decoded, 400);
    }
}

TEST_F(EcxAmethTest, Rfc8410Examples)
{
    EVP_PKEY *pub = spki_decode(hex(kRfc8410Public));
    ASSERT_NE(pub, nullptr);
    EXPECT_EQ(EVP_PKEY_get_id(pub), 1087);
    EXPECT_EQ(spki_encode(pub), hex(kRfc8410Public));
    EVP_PKEY *priv = pkcs8_decode(hex(kRfc8410Private));
    ASSERT_NE(priv, nullptr);
    EXPECT_EQ(pkcs8_encode(priv), hex(kRfc8410Private));
    // The bare private encoding holds no public key, so equality with pub shows that decoding
    // derived the public half from the private one.
    EXPECT_EQ(EVP_PKEY_compare(priv, pub), 1);
    // The version 2 form decodes to the same key and is written as version 1
    // (no attributes, no public key).
    EVP_PKEY *v2 = pkcs8_decode(hex(kRfc8410PrivateV2));
    ASSERT_NE(v2, nullptr);
    EXPECT_EQ(pkcs8_encode(v2), hex(kRfc8410Private));
    EXPECT_EQ(EVP_PKEY_compare(v2, pub), 1);
    // Through the automatic private-key decoder as well.
    const Bytes der = hex(kRfc8410Private);
    // A d2i function moves the pointer it is given past the bytes it has read, so it gets a
    // separate cursor and not the buffer's own pointer.
    const unsigned char *p = der.data();
    EVP_PKEY *a = d2i_AutoPrivateKey_ex(nullptr, &p, static_cast<long>(der.size()), nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(EVP_PKEY_get_id(a), 1087);
    for (EVP_PKEY *k : {pub, priv, v2, a})
        EVP_PKEY_free(k);

    // A NULL parameter is refused.
    X509_PUBKEY *with_null = X509_PUBKEY_new();
    // The first 24 hex digits are the 12 bytes in front of the key. The 64 digits left over are
    // the 32 raw key bytes.
    const Bytes raw = hex(std::string(kRfc8410Public).substr(24));
    // The set0 call below takes ownership of this buffer, so it must be a heap copy and not the
    // vector's storage. It is released together with with_null.
    unsigned char *bits = static_cast<unsigned char *>(TSRN_memdup(raw.data(), raw.size()));
    ASSERT_EQ(X509_PUBKEY_set0_param(with_null, OBJ_nid2obj(1087), V_ASN1_NULL, nullptr, bits,
                                     static_cast<int>(raw.size())),
              1);
    // The key has a type but no key data yet, which lets the test call pub_decode directly and
    // look at what a refusal leaves behind.
    EVP_PKEY *k = EVP_PKEY_new();
    ASSERT_EQ(EVP_PKEY_set_type_by_nid(k, 1087), 1);
    ERR_clear_error();
    EXPECT_EQ(k->ameth->pub_decode(k, with_null), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_EC, EC_R_INVALID_ENCODING));
    // A refused decode must not leave a partly filled key attached.
    EXPECT_EQ(k->legacy_data, nullptr);
    EVP_PKEY_free(k);
    X509_PUBKEY_free(with_null);
}

// Sizes, controls, raw access and comparison per type.
TEST_F(EcxAmethTest, TypeTable)
{
    // For the first two types size equals the key length, while for the Edwards types it is the
    // signature length, twice the key: 2 x 32 = 64 and 2 x 57 = 114. The ctrl3 column is the
    // return value of the default digest control and md what that control stores. A result of -2
    // means unsupported, and md then keeps its starting value of -1.
    const struct {
        int id;
        size_t len;
        int bits, secbits, size, ctrl3, md;
    } rows[] = {
        {1034, 32, 253, 128, 32, -2, -1},
        {1035, 56, 448, 224, 56, -2, -1},
        {1087, 32, 253, 128, 64, 2, 0},
        {1088, 57, 456, 224, 114, 2, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.id);
        EVP_PKEY *k = raw_key(r.id, seq(r.len, 1), true);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(EVP_PKEY_get_bits(k), r.bits);
        EXPECT_EQ(EVP_PKEY_get_security_bits(k), r.secbits);
        EXPECT_EQ(EVP_PKEY_get_size(k), r.size);
        // Starting from -1 separates an output that was left alone from a stored 0, the answer of
        // the Edwards types.
        int md = -1;
        EXPECT_EQ(k->ameth->pkey_ctrl(k, TSRN_AMETH_CTRL_DEFAULT_MD_NID, 0, &md), r.ctrl3);
        EXPECT_EQ(md, r.md);

        size_t len = 0;
        // With a null buffer the call reports just the length needed.
        ASSERT_EQ(k->ameth->get_pub_key(k, nullptr, &len), 1);
        EXPECT_EQ(len, r.len);
        Bytes buf(r.len);
        len = r.len;
        EXPECT_EQ(k->ameth->get_priv_key(k, buf.data(), &len), 1);
        EXPECT_EQ(buf, seq(r.len, 1));
        // One byte too little must be refused and not answered with a cut-off key.
        len = r.len - 1;
        EXPECT_EQ(k->ameth->get_pub_key(k, buf.data(), &len), 0);
        len = r.len;
        // From here on buf holds the public key and no longer the private bytes; same and diff
        // below are built from it.
        ASSERT_EQ(k->ameth->get_pub_key(k, buf.data(), &len), 1);

        // Keys whose public keys differ in the last byte are different.
        Bytes other = buf;
        // The change sits in the last byte so that a comparison over too short a length would miss
        // it, for example 32 bytes of a 56-byte key.
        other.back() ^= 1;
        EVP_PKEY *same = raw_key(r.id, buf, false), *diff = raw_key(r.id, other, false);
        ASSERT_NE(diff, nullptr);
        EXPECT_EQ(k->ameth->pub_equal(k, same), 1);
        EXPECT_EQ(k->ameth->pub_equal(k, diff), 0);
        // A key with a type but no key data cannot be compared, which pub_equal reports as -2 and
        // not as 0 for different.
        EVP_PKEY *empty = EVP_PKEY_new();
        ASSERT_EQ(EVP_PKEY_set_type_by_nid(empty, r.id), 1);
        EXPECT_EQ(k->ameth->pub_equal(k, empty), -2);
        // The length is sufficient here, so the refusal comes from the missing private half of
        // same.
        EXPECT_EQ(k->ameth->get_priv_key(same, buf.data(), &len), 0);
        // These types have no domain parameters, so the parameter comparison reports a match even
        // for two different keys.
        EXPECT_EQ(k->ameth->param_cmp(k, diff), 1);

        // A public-key-only copy has no private key to write.
        ERR_clear_error();
        EXPECT_TRUE(pkcs8_encode(same).empty());
        // The empty result alone would not tell why encoding failed, so the reason is checked too.
        // The queue was cleared above because the refusals before this point may have left entries
        // of their own.
        EXPECT_EQ(take_error(), std::make_pair(ERR_LIB_EC, EC_R_INVALID_PRIVATE_KEY));
        for (EVP_PKEY *x : {k, same, diff, empty})
            EVP_PKEY_free(x);
    }
}

TEST_F(EcxAmethTest, Printers)
{
    EVP_PKEY *ed448 = raw_key(1088, seq(57, 0), true);
    ASSERT_NE(ed448, nullptr);
    // With an indent of 2 the headings start at column 2 and the bytes four further in. Sixteen
    // bytes go on a line, so 57 bytes make three full lines and one of nine, and the final byte
    // has no colon after it.
    const std::string text = print(ed448, Part::priv, 2);
    const std::string head = "  ED448 Private-Key:\n"
                             "  priv:\n"
                             "      00:01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:0f:\n"
                             "      10:11:12:13:14:15:16:17:18:19:1a:1b:1c:1d:1e:1f:\n"
                             "      20:21:22:23:24:25:26:27:28:29:2a:2b:2c:2d:2e:2f:\n"
                             "      30:31:32:33:34:35:36:37:38\n"
                             "  pub:\n";
    // The comparison ends at the pub heading, since the bytes that follow are derived from the
    // private key and not spelled out here.
    EXPECT_EQ(text.substr(0, head.size()), head);
    EVP_PKEY *x25519 = raw_key(1034, seq(32, 0xe0), false);
    ASSERT_NE(x25519, nullptr);
    EXPECT_EQ(print(x25519, Part::pub),
              "X25519 Public-Key:\n"
              "pub:\n"
              "    e0:e1:e2:e3:e4:e5:e6:e7:e8:e9:ea:eb:ec:ed:ee:ef:\n"
              "    f0:f1:f2:f3:f4:f5:f6:f7:f8:f9:fa:fb:fc:fd:fe:ff\n");
    // Asking a public-only key for its private part prints a marker at the given indent instead of
    // a dump.
    EXPECT_EQ(print(x25519, Part::priv, 1), " <INVALID PRIVATE KEY>\n");
    EVP_PKEY_free(ed448);
    EVP_PKEY_free(x25519);
}

// Controls 9 and 10 of the key-exchange types, transfer to the key manager
// and back, and the identifiers and information of Edwards signatures.
TEST_F(EcxAmethTest, ControlsTransferAndSignatures)
{
    EVP_PKEY *k = raw_key(1034, seq(32, 9), true);
    ASSERT_NE(k, nullptr);
    unsigned char *enc = nullptr;
    // The control allocates the buffer, which the test frees below, and returns its length.
    const int n = k->ameth->pkey_ctrl(k, TSRN_AMETH_CTRL_GET1_TLS_ENCPT, 0, &enc);
    ASSERT_EQ(n, 32);
    // The receiving key needs its type and nothing more, because the raw bytes are the whole
    // public key. For DH the domain has to be there first.
    EVP_PKEY *peer = EVP_PKEY_new();
    ASSERT_EQ(EVP_PKEY_set_type_by_nid(peer, 1034), 1);
    EXPECT_EQ(peer->ameth->pkey_ctrl(peer, TSRN_AMETH_CTRL_SET1_TLS_ENCPT, n, enc), 1);
    EXPECT_EQ(EVP_PKEY_compare(peer, k), 1);
    // A length other than the type's own is refused, here 31 in place of 32.
    EXPECT_EQ(peer->ameth->pkey_ctrl(peer, TSRN_AMETH_CTRL_SET1_TLS_ENCPT, n - 1, enc), 0);
    TSRN_free(enc);
    EVP_PKEY_free(peer);

    EVP_PKEY *dup = EVP_PKEY_dup(k);
    ASSERT_NE(dup, nullptr);
    // Comparing the PKCS#8 forms shows that the private half was duplicated as well; a public
    // comparison would not.
    EXPECT_EQ(pkcs8_encode(dup), pkcs8_encode(k));
    EVP_PKEY_free(dup);

    EVP_KEYMGMT *km = nullptr;
    // The null km is filled in by the call with the key manager that holds the exported data, and
    // both are needed for the assignment below.
    void *keydata = evp_pkey_export_to_keymgmt(k, nullptr, &km, nullptr);
    ASSERT_NE(keydata, nullptr);
    {
        EVP_PKEY *prov = EVP_PKEY_new();
        // The provider key gets a duplicate, so that prov and k do not release the same key data.
        ASSERT_EQ(evp_keymgmt_util_assign_pkey(prov, km, evp_keymgmt_dup_data(km, keydata, 0x87)),
                  1);
        ECX_KEY *a = evp_pkey_get1_X25519(prov), *b = evp_pkey_get1_X25519(prov);
        ASSERT_NE(a, nullptr);
        // Both calls return the one legacy object kept with the provider key, not two conversions.
        // Each call hands out a reference, which is why the same pointer is freed twice below.
        EXPECT_EQ(a, b);
        EXPECT_EQ(Bytes(a->public_key, a->public_key + 32),
                  Bytes(static_cast<ECX_KEY *>(k->legacy_data)->public_key,
                        static_cast<ECX_KEY *>(k->legacy_data)->public_key + 32));
        tsrn_ecx_key_free(a);
        tsrn_ecx_key_free(b);
        EVP_PKEY_free(prov);
    }
    EVP_PKEY_free(k);
    ERR_clear_error();

    EVP_PKEY *ed = raw_key(1087, seq(32, 3), true);
    ASSERT_NE(ed, nullptr);
    X509_SIGNATURE_INFO info{};
    // The algorithm and signature are null because the answer depends on the key type alone.
    ASSERT_EQ(ed->ameth->sig_info_set(&info, nullptr, nullptr), 1);
    EXPECT_EQ(info.mdnid, 0);
    EXPECT_EQ(info.pknid, 1087);
    EXPECT_EQ(info.secbits, 128);
    EXPECT_EQ(info.flags, static_cast<uint32_t>(X509_SIG_INFO_TLS));
    // A parameter on the identifier is refused before any verification.
    X509_ALGOR *a1 = X509_ALGOR_new(), *a2 = X509_ALGOR_new();
    X509_ALGOR_set0(a1, OBJ_nid2obj(1087), V_ASN1_NULL, nullptr);
    ERR_clear_error();
    // The context is null too, which works because the identifier is checked before anything else
    // is used.
    EXPECT_EQ(ed->ameth->item_verify(nullptr, nullptr, nullptr, a1, nullptr, ed), 0);
    EXPECT_EQ(take_error(), std::make_pair(ERR_LIB_EC, EC_R_INVALID_ENCODING));
    EVP_MD_CTX *ctx = evp_md_ctx_new_ex(ed, nullptr, nullptr, nullptr);
    ASSERT_NE(ctx, nullptr);
    {
        // No signature is produced by this call; it fills in the two identifiers. Since a1 still
        // carries the NULL parameter from above, the loop below also shows that an old parameter
        // is replaced by an absent one.
        EXPECT_EQ(ed->ameth->item_sign(ctx, nullptr, nullptr, a1, a2, nullptr), 3);
        for (X509_ALGOR *a : {a1, a2}) {
            const ASN1_OBJECT *obj = nullptr;
            int ptype = 0;
            X509_ALGOR_get0_fields(&obj, &ptype, nullptr, a);
            EXPECT_EQ(OBJ_obj2nid(obj), 1087);
            EXPECT_EQ(ptype, V_ASN1_UNDEF);
        }
        // The key context is reached through ctx, so it has to be fetched and freed before ctx
        // goes away.
        EVP_PKEY_CTX_free(EVP_MD_CTX_get0_pkey_ctx(ctx));
        EVP_MD_CTX_free(ctx);
    }
    ERR_clear_error();
    X509_ALGOR_free(a1);
    X509_ALGOR_free(a2);
    EVP_PKEY_free(ed);
}
