// The EC legacy key method and the EC parameter printer: Wycheproof public
// keys, named and explicit parameters, PKCS#8 and ECPrivateKey, printers,
// comparison, controls, and transfer through parameter arrays.
#include <gtest/gtest.h>

#include <string>

#include "crypto/ec.h"
#include "legacy_test_util.h"
#include "tessarn/bn.h"
#include "tessarn/ec.h"
#include "tessarn/ecerr.h"
#include "tessarn/params.h"
#include "tessarn/proverr.h"

using namespace legacy_test;

namespace {

// Drives the legacy EC key method through the ameth table of an EVP_PKEY, so many calls go
// straight to a slot such as pub_equal or param_decode. Keys come from ec_key, from a decoder or
// from an attached EC_KEY. They are encoded, decoded, copied or exported, and the result is
// checked against its source by bytes or by a comparison call. Other tests pin the exact text of
// the printers and the return codes of the control slot. The curve constants below are passed both
// to ec_key and to the EC constructors.
constexpr int kP256 = 415, kSecp256k1 = 714, kSm2Curve = 1172;

// Gives the printer's text only if it returns exactly 1. Failure yields the marker "<failed>", so
// a test can tell it from empty output, and partial text is dropped.
std::string params_text(const EC_GROUP *group, int off)
{
    MemOut out;
    return ECPKParameters_print(out.get(), group, off) == 1 ? out.str() : "<failed>";
}

}  // namespace

class EcAmethTest : public ::testing::Test {
protected:
    // Errors left by an earlier test in the same process must not be mistaken for this test's own.
    void SetUp() override { ERR_clear_error(); }
    void TearDown() override { ERR_clear_error(); }
};

// Every group's public key decodes through the legacy codec and is written
// back byte for byte.
TEST_F(EcAmethTest, WycheproofPublicKeysRoundTrip)
{
    for (const char *file : {"ecdsa_secp256r1_sha256_test.json", "ecdsa_secp384r1_sha384_test.json",
                             "ecdsa_secp521r1_sha512_test.json",
                             "ecdsa_brainpoolP256r1_sha256_test.json",
                             "ecdsa_secp256k1_sha256_test.json"}) {
        SCOPED_TRACE(file);
        const auto doc = wycheproof(file);
        // Counts the groups, labels a failed decode with its index, and lets the check after the
        // loop reject a file with no groups, which would otherwise pass without testing anything.
        int n = 0;
        for (const auto &g : doc["testGroups"]) {
            const Bytes der = hex(g["publicKeyDer"].get<std::string>());
            EVP_PKEY *pkey = spki_decode(der);
            ASSERT_NE(pkey, nullptr) << n;
            EXPECT_EQ(EVP_PKEY_get_id(pkey), 408);
            // Comparing bytes is stricter than comparing keys: a changed parameter form or point
            // encoding would show up here even if the key stayed equal.
            EXPECT_EQ(spki_encode(pkey), der);
            EVP_PKEY_free(pkey);
            n++;
        }
        EXPECT_GT(n, 0);
    }
}

// Named curves are written as their OID, groups without the flag as
// explicit parameters; both forms decode to equal parameters. Private keys
// round-trip through PKCS#8 and ECPrivateKey.
TEST_F(EcAmethTest, NamedAndExplicitParameters)
{
    EVP_PKEY *k = ec_key(kP256);
    const Bytes named = spki_encode(k);
    EXPECT_EQ(spki_param_type(named), V_ASN1_OBJECT);
    const Bytes p8 = pkcs8_encode(k);
    EVP_PKEY *back = pkcs8_decode(p8);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(pkcs8_encode(back), p8);
    EXPECT_EQ(EVP_PKEY_compare(back, k), 1);
    EXPECT_EQ(k->ameth->pkey_check(k), 1);
    EVP_PKEY_free(back);

    // Starts as null so that the encoder allocates the buffer, which this test then frees.
    unsigned char *der = nullptr;
    const int n = k->ameth->old_priv_encode(k, &der);
    ASSERT_GT(n, 0);
    // A d2i function moves the pointer it is given past the bytes it reads. It therefore gets a
    // second pointer, and der still holds the start of the buffer for TSRN_free.
    const unsigned char *p = der;
    // No key type is passed in, so the decoder has to work it out from the DER itself.
    EVP_PKEY *auto_key = d2i_AutoPrivateKey_ex(nullptr, &p, n, nullptr, nullptr);
    ASSERT_NE(auto_key, nullptr);
    EXPECT_EQ(EVP_PKEY_compare(auto_key, k), 1);
    EVP_PKEY_free(auto_key);
    TSRN_free(der);

    // Borrowed from k, not owned: the group change below alters k in place, and k writes explicit
    // parameters from then on, in the parameter codec part too.
    EC_KEY *ec = static_cast<EC_KEY *>(k->legacy_data);
    EC_GROUP *explicit_group = EC_GROUP_dup(EC_KEY_get0_group(ec));
    EC_GROUP_set_asn1_flag(explicit_group, EC_ENCODING_EXPLICIT);
    ASSERT_EQ(EC_KEY_set_group(ec, explicit_group), 1);
    // k is encoded again after this free, so the test relies on EC_KEY_set_group having taken its
    // own copy.
    EC_GROUP_free(explicit_group);
    const Bytes expl = spki_encode(k);
    EXPECT_EQ(spki_param_type(expl), V_ASN1_SEQUENCE);
    EVP_PKEY *decoded = spki_decode(expl);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(spki_encode(decoded), expl);
    EXPECT_EQ(decoded->ameth->pub_equal(decoded, k), 1);
    EVP_PKEY_free(decoded);

    // Parameter codec and copy.
    Bytes params;
    // Reset because der still holds the address freed above, and the encoder must not be handed it
    // as an output buffer.
    der = nullptr;
    const int plen = k->ameth->param_encode(k, &der);
    ASSERT_GT(plen, 0);
    params.assign(der, der + plen);
    TSRN_free(der);
    EVP_PKEY *pk = EVP_PKEY_new();
    // Setting the type alone gives an EC key without a group, the state that param_decode and
    // EVP_PKEY_copy_parameters have to fill.
    ASSERT_EQ(EVP_PKEY_set_type_by_nid(pk, 408), 1);
    EXPECT_EQ(EVP_PKEY_lacks_parameters(pk), 1);
    p = params.data();
    ASSERT_EQ(pk->ameth->param_decode(pk, &p, plen), 1);
    EXPECT_EQ(pk->ameth->param_cmp(pk, k), 1);
    EVP_PKEY *copy = EVP_PKEY_new();
    ASSERT_EQ(EVP_PKEY_set_type_by_nid(copy, 408), 1);
    ASSERT_EQ(EVP_PKEY_copy_parameters(copy, k), 1);
    EXPECT_EQ(copy->ameth->param_cmp(copy, k), 1);
    EVP_PKEY *other = ec_key(kSecp256k1);
    EXPECT_EQ(other->ameth->param_cmp(other, k), 0);
    // copy received parameters but no public point, so there is nothing to compare. The slot
    // answers -2, which differs from the 0 that param_cmp gives for two different curves.
    EXPECT_EQ(other->ameth->pub_equal(other, copy), -2);
    for (EVP_PKEY *x : {k, pk, copy, other})
        EVP_PKEY_free(x);
}

TEST_F(EcAmethTest, ParameterPrinter)
{
    EC_GROUP *p256 = EC_GROUP_new_by_curve_name(kP256);
    EC_GROUP *k1 = EC_GROUP_new_by_curve_name(kSecp256k1);
    // The offset indents each line by that many spaces. The NIST line appears for P-256 but not
    // for secp256k1, which has no such name.
    EXPECT_EQ(params_text(p256, 2), "  ASN1 OID: prime256v1\n  NIST CURVE: P-256\n");
    EXPECT_EQ(params_text(k1, 0), "ASN1 OID: secp256k1\n");

    // Explicit parameters with a compressed generator: 33 bytes on three
    // lines below the label.
    EC_GROUP_set_asn1_flag(p256, EC_ENCODING_EXPLICIT);
    // The compressed form is one prefix byte and the 32-byte x coordinate, 33 bytes in all. At 16
    // bytes a line that prints as 16, 16 and 1, indented four columns deeper than the label.
    EC_GROUP_set_point_conversion_form(p256, EC_FORM_COMPRESSED);
    const std::string text = params_text(p256, 4);
    const std::string gen = "    Generator (compressed):\n"
                            "        03:6b:17:d1:f2:e1:2c:42:47:f8:bc:e6:e5:63:a4:40:\n"
                            "        f2:77:03:7d:81:2d:eb:33:a0:f4:a1:39:45:d8:98:c2:\n"
                            "        96\n";
    // rfind with position 0 can only match at the very start, so this is a prefix test. The two
    // finds after it accept their text at any position.
    EXPECT_EQ(text.rfind("    Field Type: prime-field\n    Prime:\n", 0), 0u) << text;
    EXPECT_NE(text.find(gen), std::string::npos) << text;
    EXPECT_NE(text.find("    Cofactor:  1 (0x1)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    Seed:\n        c4:9d:36:08:86:e7:04:93:6a:66:78:e1:13:9d:26:b7:\n"
                        "        81:9f:7e:90\n"),
              std::string::npos)
        << text;
    ERR_clear_error();
    EXPECT_EQ(params_text(nullptr, 0), "<failed>");
    EC_GROUP_free(p256);
    EC_GROUP_free(k1);

    // The key printer: header with the order's bits, the private scalar and
    // the point, then the parameters.
    EVP_PKEY *k = ec_key(kP256);
    const std::string priv = print(k, Part::priv, 0);
    EXPECT_EQ(priv.rfind("Private-Key: (256 bit)\npriv:\n    ", 0), 0u) << priv;
    // The 04 marks an uncompressed point, the default form of this key.
    EXPECT_NE(priv.find("\npub:\n    04:"), std::string::npos);
    const std::string tail = "\nASN1 OID: prime256v1\nNIST CURVE: P-256\n";
    EXPECT_EQ(priv.substr(priv.size() - tail.size()), tail);
    EXPECT_EQ(print(k, Part::params, 1), " ECDSA-Parameters: (256 bit)\n ASN1 OID: prime256v1\n"
                                         " NIST CURVE: P-256\n");
    EVP_PKEY_free(k);
}

TEST_F(EcAmethTest, ControlsAndChecks)
{
    EVP_PKEY *k = ec_key(kP256);
    int nid = 0;
    EXPECT_EQ(k->ameth->pkey_ctrl(k, TSRN_AMETH_CTRL_DEFAULT_MD_NID, 0, &nid), 1);
    EXPECT_EQ(nid, 672);
    unsigned char *enc = nullptr;
    // The slot allocates the encoding and returns its length: 1 byte for the form, here 4, plus
    // two 32-byte coordinates make 65.
    const int n = k->ameth->pkey_ctrl(k, TSRN_AMETH_CTRL_GET1_TLS_ENCPT, 0, &enc);
    ASSERT_EQ(n, 65);
    EXPECT_EQ(enc[0], 4);
    EVP_PKEY *peer = EVP_PKEY_new();
    // The new EC_KEY has a curve but no point. It belongs to peer once attached, so only peer is
    // freed at the end.
    ASSERT_EQ(evp_pkey_attach_legacy(peer, 408, EC_KEY_new_by_curve_name(kP256)), 1);
    EXPECT_EQ(peer->ameth->pkey_ctrl(peer, TSRN_AMETH_CTRL_SET1_TLS_ENCPT, n, enc), 1);
    EXPECT_EQ(EVP_PKEY_compare(peer, k), 1);
    EXPECT_EQ(peer->ameth->pkey_public_check(peer), 1);
    ERR_clear_error();
    // peer was given only a public point, so the public check passes while the full check fails
    // for want of a scalar.
    EXPECT_EQ(peer->ameth->pkey_check(peer), 0);
    EXPECT_EQ(take_error(), std::make_pair(ERR_LIB_EC, EC_R_MISSING_PRIVATE_KEY));
    EXPECT_EQ(k->ameth->pkey_param_check(k), 1);
    TSRN_free(enc);

    // A key on the SM2 curve is an SM2 key, with SM3 as its mandatory digest.
    EC_KEY *sm2 = EC_KEY_new_by_curve_name(kSm2Curve);
    ASSERT_NE(sm2, nullptr);
    ASSERT_EQ(EC_KEY_generate_key(sm2), 1);
    EVP_PKEY *s = EVP_PKEY_new();
    ASSERT_EQ(evp_pkey_attach_legacy(s, 1172, sm2), 1);
    // The return value 2 marks the digest as mandatory, where the P-256 key above got 1 for a mere
    // default.
    EXPECT_EQ(s->ameth->pkey_ctrl(s, TSRN_AMETH_CTRL_DEFAULT_MD_NID, 0, &nid), 2);
    EXPECT_EQ(nid, 1143);
    // The round trip must bring back type 1172 and not 408, so the decoder has to pick the key
    // type from the curve.
    EVP_PKEY *s2 = spki_decode(spki_encode(s));
    ASSERT_NE(s2, nullptr);
    EXPECT_EQ(EVP_PKEY_get_id(s2), 1172);
    for (EVP_PKEY *x : {k, peer, s, s2})
        EVP_PKEY_free(x);
}

// Export names the group, the point and the scalar; the import slot builds
// the key again, refuses a repeated "pub" and keeps the first "point-format".
TEST_F(EcAmethTest, ExportAndImport)
{
    EVP_PKEY *k = ec_key(kP256);
    // The importer is passed as a plain function pointer and so cannot capture anything. What it
    // records, and the context it imports into, travel through its void pointer argument.
    struct Capture {
        int selection = 0;
        bool has_pub = false, has_priv = false, has_cofactor_flag = false;
        EVP_PKEY_CTX *ctx = nullptr;
    } cap;
    EVP_PKEY *target = EVP_PKEY_new();
    ASSERT_EQ(EVP_PKEY_set_type_by_nid(target, 408), 1);
    cap.ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, target, nullptr);
    ASSERT_NE(cap.ctx, nullptr);
    auto importer = [](void *arg, int selection, const TSRN_PARAM params[]) -> int {
        auto *c = static_cast<Capture *>(arg);
        c->selection = selection;
        c->has_pub = TSRN_PARAM_locate_const(params, "pub") != nullptr;
        c->has_priv = TSRN_PARAM_locate_const(params, "priv") != nullptr;
        c->has_cofactor_flag = TSRN_PARAM_locate_const(params, "use-cofactor-flag") != nullptr;
        return EVP_PKEY_CTX_get0_pkey(c->ctx)->ameth->import_from(params, c->ctx);
    };
    ASSERT_EQ(k->ameth->export_to(k, &cap, importer, nullptr, nullptr), 1);
    EXPECT_EQ(cap.selection, 0x87);
    EXPECT_TRUE(cap.has_pub && cap.has_priv && cap.has_cofactor_flag);
    EXPECT_EQ(pkcs8_encode(EVP_PKEY_CTX_get0_pkey(cap.ctx)), pkcs8_encode(k));

    unsigned char *pub = nullptr;
    const int n = k->ameth->pkey_ctrl(k, TSRN_AMETH_CTRL_GET1_TLS_ENCPT, 0, &pub);
    ASSERT_EQ(n, 65);
    char group[] = "prime256v1", compressed[] = "compressed", uncompressed[] = "uncompressed";
    TSRN_PARAM twice_pub[] = {TSRN_PARAM_construct_utf8_string("group", group, 0),
                              TSRN_PARAM_construct_octet_string("pub", pub, 65),
                              TSRN_PARAM_construct_octet_string("pub", pub, 65),
                              TSRN_PARAM_construct_end()};
    ERR_clear_error();
    EXPECT_EQ(target->ameth->import_from(twice_pub, cap.ctx), 0);
    EXPECT_EQ(take_error(), std::make_pair(ERR_LIB_PROV, PROV_R_REPEATED_PARAMETER));
    TSRN_PARAM twice_format[] = {
        TSRN_PARAM_construct_utf8_string("group", group, 0),
        TSRN_PARAM_construct_utf8_string("point-format", compressed, 0),
        TSRN_PARAM_construct_utf8_string("point-format", uncompressed, 0),
        TSRN_PARAM_construct_octet_string("pub", pub, 65), TSRN_PARAM_construct_end()};
    // The pub bytes are in uncompressed form, so a compressed result can only come from the first
    // "point-format" entry.
    ASSERT_EQ(target->ameth->import_from(twice_format, cap.ctx), 1);
    EVP_PKEY *imported = EVP_PKEY_CTX_get0_pkey(cap.ctx);
    EXPECT_EQ(EC_KEY_get_conv_form(static_cast<EC_KEY *>(imported->legacy_data)),
              EC_FORM_COMPRESSED);
    EXPECT_EQ(imported->ameth->pub_equal(imported, k), 1);
    TSRN_free(pub);

    EVP_PKEY *dup = EVP_PKEY_dup(k);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(pkcs8_encode(dup), pkcs8_encode(k));
    EVP_PKEY_free(dup);

    // Transfer to the built-in key manager and back as one cached object.
    EVP_KEYMGMT *km = nullptr;
    void *keydata = evp_pkey_export_to_keymgmt(k, nullptr, &km, nullptr);
    ASSERT_NE(keydata, nullptr);
    EVP_PKEY *prov = EVP_PKEY_new();
    // prov gets a duplicate, because the key data stays with k and both keys are freed later. The
    // selection 0x87 is the one the export reported above.
    ASSERT_EQ(evp_keymgmt_util_assign_pkey(prov, km, evp_keymgmt_dup_data(km, keydata, 0x87)), 1);
    EXPECT_EQ(EVP_PKEY_compare(prov, k), 1);
    // Each get1 call returns a reference of its own, so both are freed below even though they
    // point to the same object.
    EC_KEY *e1 = EVP_PKEY_get1_EC_KEY(prov), *e2 = EVP_PKEY_get1_EC_KEY(prov);
    ASSERT_NE(e1, nullptr);
    EXPECT_EQ(e1, e2);
    EXPECT_EQ(BN_compare(EC_KEY_get0_private_key(e1),
                         EC_KEY_get0_private_key(static_cast<EC_KEY *>(k->legacy_data))),
              0);
    EC_KEY_free(e1);
    EC_KEY_free(e2);
    EVP_PKEY_free(prov);
    EVP_PKEY_CTX_free(cap.ctx);
    EVP_PKEY_free(target);
    EVP_PKEY_free(k);
}
