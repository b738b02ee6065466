// The DH, X9.42 DH and DSA legacy key methods: Wycheproof DSA keys through
// the SubjectPublicKeyInfo codec, PKCS#8, parameter and private-key forms,
// comparison rules, printers, controls and transfer.
#include <gtest/gtest.h>

#include <string>

#include "crypto/dh.h"
#include "crypto/dsa.h"
#include "legacy_test_util.h"
#include "tessarn/bn.h"
#include "tessarn/dh.h"
#include "tessarn/dherr.h"
#include "tessarn/dsa.h"
#include "tessarn/params.h"

using namespace legacy_test;

namespace {

// Tests pick entries by position, so the order matters. Entries 0 and 1 have to share p and g for
// the comparison test, entry 0 also supplies the X9.42 domain, and entry 2 must stay a 2048-bit
// file because the printer test expects that size.
const char *const kDsaFiles[] = {
    "dsa_2048_224_sha224_test.json", "dsa_2048_224_sha256_test.json",
    "dsa_2048_256_sha256_test.json", "dsa_3072_256_sha256_test.json",
};

// Hex is read in pairs, so an odd number of digits gets a leading zero: "abc" becomes "0abc", the
// bytes 0a bc. The value is unchanged by this. The caller owns the number.
BIGNUM *bn_hex(const std::string &h)
{
    const Bytes b = hex(h.size() % 2 ? "0" + h : h);
    return BN_from_bytes_be(b.data(), static_cast<int>(b.size()), nullptr);
}

// A DSA key pair over the domain of the first group of a Wycheproof file.
DSA *dsa_key(const char *file)
{
    // Here auto makes a copy of the JSON object, so pk stays usable after the statement that
    // loaded the document has ended.
    const auto pk = wycheproof(file)["testGroups"][0]["publicKey"];
    DSA *dsa = DSA_create();
    // The three numbers belong to the key from here on, so they are not released here.
    DSA_adopt_domain(dsa, bn_hex(pk["p"]), bn_hex(pk["q"]), bn_hex(pk["g"]));
    // The key pair is new on each run, so the tests check relations between encodings and not
    // fixed bytes. EXPECT is used because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_EQ(DSA_make_key(dsa), 1);
    return dsa;
}

// A DH key pair on the same domain (X9.42 form) or on ffdhe2048 (PKCS#3).
DH *dh_key(bool x942)
{
    DH *dh = nullptr;
    if (x942) {
        const auto pk = wycheproof(kDsaFiles[0])["testGroups"][0]["publicKey"];
        dh = DH_create();
        DH_adopt_domain(dh, bn_hex(pk["p"]), bn_hex(pk["q"]), bn_hex(pk["g"]));
        // This flag decides the type later: wrap_dh turns a flagged object into an EVP_PKEY_DHX
        // key and an unflagged one into EVP_PKEY_DH.
        DH_add_flags(dh, DH_FLAG_TYPE_DHX);
    } else {
        dh = tsrn_dh_new_by_nid_ex(nullptr, 1126);
    }
    EXPECT_EQ(DH_make_key(dh), 1);
    return dh;
}

// Takes over the caller's reference: set1 adds one for pkey and the release drops the original,
// which leaves pkey as the sole owner. The DSA then lives just as long as the returned key.
EVP_PKEY *wrap_dsa(DSA *dsa)
{
    EVP_PKEY *pkey = EVP_PKEY_new();
    EXPECT_EQ(EVP_PKEY_set1_DSA(pkey, dsa), 1);
    DSA_release(dsa);
    return pkey;
}

// Ownership moves as in wrap_dsa. The resulting key type follows the type flag of the DH object,
// so dh_key(true) ends up as X9.42.
EVP_PKEY *wrap_dh(DH *dh)
{
    EVP_PKEY *pkey = EVP_PKEY_new();
    EXPECT_EQ(EVP_PKEY_set1_DH(pkey, dh), 1);
    DH_release(dh);
    return pkey;
}

// Encodes the domain parameters through the method slot. The slot allocates the buffer because der
// starts out null; the bytes are copied and the buffer freed. A failure yields an empty vector, so
// callers check for that before comparing.
Bytes param_der(const EVP_PKEY *pk)
{
    unsigned char *der = nullptr;
    int n = pk->ameth->param_encode(pk, &der);
    Bytes b;
    if (n > 0)
        b.assign(der, der + n);
    TSRN_free(der);
    return b;
}

}  // namespace

// Starting with an empty error queue matters to the refusal test, which checks the exact error
// raised.
class FfcAmethTest : public ::testing::Test {
protected:
    void SetUp() override { ERR_clear_error(); }
    void TearDown() override { ERR_clear_error(); }
};

TEST_F(FfcAmethTest, WycheproofDsaPublicKeysRoundTrip)
{
    for (const char *file : kDsaFiles) {
        SCOPED_TRACE(file);
        const auto doc = wycheproof(file);
        for (const auto &g : doc["testGroups"]) {
            const Bytes der = hex(g["publicKeyDer"].get<std::string>());
            EVP_PKEY *pkey = spki_decode(der);
            ASSERT_NE(pkey, nullptr);
            EXPECT_EQ(EVP_PKEY_get_id(pkey), EVP_PKEY_DSA);
            EXPECT_EQ(EVP_PKEY_lacks_parameters(pkey), 0);
            EXPECT_EQ(EVP_PKEY_get_bits(pkey), g["publicKey"]["keySize"].get<int>());
            EXPECT_EQ(spki_encode(pkey), der);

            // Without the save-parameters flag the key is written bare, and
            // such a key decodes without domain parameters.
            pkey->save_parameters = 0;
            const Bytes bare = spki_encode(pkey);
            ASSERT_FALSE(bare.empty());
            // The bare form must be shorter, since p, q and g are gone from it. Otherwise the flag
            // would have had no effect.
            EXPECT_LT(bare.size(), der.size());
            EVP_PKEY *nop = spki_decode(bare);
            ASSERT_NE(nop, nullptr);
            EXPECT_EQ(EVP_PKEY_lacks_parameters(nop), 1);
            // The slot is called directly so that the public values alone are compared; nop has no
            // domain that could be matched against that of pkey.
            EXPECT_EQ(nop->ameth->pub_equal(nop, pkey), 1);
            EVP_PKEY_free(nop);
            EVP_PKEY_free(pkey);
        }
    }
}

// Private keys of each family through PKCS#8 (and DSA through its own
// structure and d2i_AutoPrivateKey_ex), and the parameter codecs.
TEST_F(FfcAmethTest, PrivateKeyAndParameterCodecs)
{
    // This array and ids below run in parallel and must keep the same order. Entry 0 has to be the
    // DSA key, because it is used again after the loop.
    EVP_PKEY *keys[] = {wrap_dsa(dsa_key(kDsaFiles[2])), wrap_dh(dh_key(false)),
                        wrap_dh(dh_key(true))};
    const int ids[] = {EVP_PKEY_DSA, EVP_PKEY_DH, EVP_PKEY_DHX};
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(ids[i]);
        EVP_PKEY *k = keys[i];
        EXPECT_EQ(EVP_PKEY_get_id(k), ids[i]);
        const Bytes p8 = pkcs8_encode(k);
        ASSERT_FALSE(p8.empty());
        EVP_PKEY *back = pkcs8_decode(p8);
        ASSERT_NE(back, nullptr);
        // DH and X9.42 DH hold similar numbers, so the type has to survive the encoding and not
        // fall back to the other family.
        EXPECT_EQ(EVP_PKEY_get_id(back), ids[i]);
        EXPECT_EQ(pkcs8_encode(back), p8);
        // PKCS#8 stores the private value and the domain for these families but not the public
        // value, so a match means that decoding computed it again.
        EXPECT_EQ(EVP_PKEY_compare(back, k), 1);

        const Bytes spki = spki_encode(k);
        EVP_PKEY *pub = spki_decode(spki);
        ASSERT_NE(pub, nullptr);
        EXPECT_EQ(spki_encode(pub), spki);
        EXPECT_EQ(EVP_PKEY_compare(pub, k), 1);

        const Bytes params = param_der(k);
        ASSERT_FALSE(params.empty());
        EVP_PKEY *pk = EVP_PKEY_new();
        // The type has to be set first, as ameth, and with it param_decode, comes from it.
        ASSERT_EQ(EVP_PKEY_set_type_by_nid(pk, ids[i]), 1);
        // The decoder may move this cursor; params itself stays whole for the comparison that
        // follows.
        const unsigned char *p = params.data();
        ASSERT_EQ(pk->ameth->param_decode(pk, &p, static_cast<int>(params.size())), 1);
        EXPECT_EQ(param_der(pk), params);
        EXPECT_EQ(pk->ameth->param_cmp(pk, k), 1);
        for (EVP_PKEY *x : {back, pub, pk})
            EVP_PKEY_free(x);
    }
    // DSA's own private-key structure, and automatic type detection.
    unsigned char *der = nullptr;
    int n = keys[0]->ameth->old_priv_encode(keys[0], &der);
    ASSERT_GT(n, 0);
    // The cursor p may advance while der keeps the start of the buffer, which is needed to free
    // it.
    const unsigned char *p = der;
    // No type is passed in, so the decoder has to recognise DSA from the structure itself.
    EVP_PKEY *auto_key = d2i_AutoPrivateKey_ex(nullptr, &p, n, nullptr, nullptr);
    ASSERT_NE(auto_key, nullptr);
    EXPECT_EQ(EVP_PKEY_get_id(auto_key), EVP_PKEY_DSA);
    EXPECT_EQ(EVP_PKEY_compare(auto_key, keys[0]), 1);
    EVP_PKEY_free(auto_key);
    TSRN_free(der);
    for (EVP_PKEY *k : keys)
        EVP_PKEY_free(k);
}

// DSA and PKCS#3 DH compare parameters without q; X9.42 DH with q. A DH
// public key needs its parameters.
TEST_F(FfcAmethTest, ComparisonAndRefusals)
{
    DSA *a = dsa_key(kDsaFiles[0]), *b = dsa_key(kDsaFiles[1]);
    // kDsaFiles[0] and [1] share p and g; give b another q to be sure.
    BIGNUM *p = BN_clone(DSA_peek_p(a)), *g = BN_clone(DSA_peek_g(a));
    // Adopting hands the numbers over to b, so b gets clones. Without them a and b would both own
    // the same p, q and g.
    DSA_adopt_domain(b, p, BN_clone(DSA_peek_q(a)), g);
    // The accessor returns a const pointer, hence the cast. Since this q is b's own clone, a keeps
    // the original value and the two domains now differ in q alone.
    BN_increase_by_word(const_cast<BIGNUM *>(DSA_peek_q(b)), 2);
    EVP_PKEY *ka = wrap_dsa(a), *kb = wrap_dsa(b);
    EXPECT_EQ(ka->ameth->param_cmp(ka, kb), 1);

    DH *x1 = dh_key(true), *x2 = dh_key(true);
    // Both keys come from the same file and domain, so this change is the one difference between
    // their parameters.
    BN_increase_by_word(x2->params.q, 2);
    EVP_PKEY *kx1 = wrap_dh(x1), *kx2 = wrap_dh(x2);
    ASSERT_EQ(EVP_PKEY_get_id(kx1), EVP_PKEY_DHX);
    EXPECT_EQ(kx1->ameth->param_cmp(kx1, kx2), 0);
    // The same numbers as PKCS#3 keys ignore q.
    EVP_PKEY *d1 = EVP_PKEY_new(), *d2 = EVP_PKEY_new();
    // The clones are independent objects with the same numbers, q included. Attaching them as
    // EVP_PKEY_DH below switches the comparison rule without touching kx1 and kx2.
    DH *c1 = tsrn_dh_clone_selected(static_cast<DH *>(kx1->legacy_data), 0x87);
    DH *c2 = tsrn_dh_clone_selected(static_cast<DH *>(kx2->legacy_data), 0x87);
    // Attaching gives c1 to d1. It is still read further down, which is fine because d1 is freed
    // at the very end.
    ASSERT_EQ(evp_pkey_attach_legacy(d1, EVP_PKEY_DH, c1), 1);
    ASSERT_EQ(evp_pkey_attach_legacy(d2, EVP_PKEY_DH, c2), 1);
    EXPECT_EQ(d1->ameth->param_cmp(d1, d2), 1);

    // A DH SubjectPublicKeyInfo without parameters.
    X509_PUBKEY *pub = X509_PUBKEY_new();
    unsigned char *bits = nullptr;
    // Here bits is a newly allocated encoding of the public value. The set0 call that follows
    // takes it over, so it is not freed separately.
    int blen = tsrn_legacy_bn_to_der_int(c1->pub_key, &bits);
    ASSERT_EQ(X509_PUBKEY_set0_param(pub, OBJ_nid2obj(EVP_PKEY_DH), V_ASN1_UNDEF, nullptr, bits, blen),
              1);
    EVP_PKEY *fresh = EVP_PKEY_new();
    ASSERT_EQ(EVP_PKEY_set_type_by_nid(fresh, EVP_PKEY_DH), 1);
    ERR_clear_error();
    // V_ASN1_UNDEF above means that the parameter is absent. DSA accepts such a key, as the
    // Wycheproof test shows, but DH must refuse it and attach nothing.
    EXPECT_EQ(fresh->ameth->pub_decode(fresh, pub), 0);
    EXPECT_EQ(take_error(), std::make_pair(ERR_LIB_DH, DH_R_PARAMETER_ENCODING_ERROR));
    EXPECT_EQ(fresh->legacy_data, nullptr);
    X509_PUBKEY_free(pub);
    for (EVP_PKEY *k : {ka, kb, kx1, kx2, d1, d2, fresh})
        EVP_PKEY_free(k);
}

TEST_F(FfcAmethTest, Printers)
{
    EVP_PKEY *dsa = wrap_dsa(dsa_key(kDsaFiles[2]));
    // The DSA header is not indented for public keys and parameters.
    const std::string params = print(dsa, Part::params, 4);
    // Searching backwards from position 0 can match at position 0 alone, so rfind(..., 0) == 0
    // means "starts with". The other checks of this kind work the same way.
    EXPECT_EQ(params.rfind("Public-Key: (2048 bit)\n    prime P:\n", 0), 0u) << params;
    // Printing parameters must not give away the private or the public value, even though the key
    // holds both.
    EXPECT_EQ(params.find("priv:"), std::string::npos);
    EXPECT_EQ(params.find("pub: "), std::string::npos);
    const std::string pub = print(dsa, Part::pub, 4);
    EXPECT_EQ(pub.rfind("Public-Key: (2048 bit)\n    pub: \n", 0), 0u) << pub;
    const std::string priv = print(dsa, Part::priv, 4);
    // Unlike the two headings above, the one for a private key does follow the indent.
    EXPECT_EQ(priv.rfind("    Private-Key: (2048 bit)\n    priv:\n", 0), 0u) << priv;

    EVP_PKEY *dh = wrap_dh(dh_key(false));
    const std::string dhpriv = print(dh, Part::priv, 2);
    EXPECT_EQ(dhpriv.rfind("  DH Private-Key: (2048 bit)\n      private-key:\n", 0), 0u) << dhpriv;
    // The numbers are random, so later headings are searched for and not expected at a fixed
    // offset.
    EXPECT_NE(dhpriv.find("\n      public-key:\n"), std::string::npos);
    EXPECT_NE(dhpriv.find("\n      prime P:\n"), std::string::npos) << dhpriv;
    EXPECT_EQ(print(dh, Part::params, 0).rfind("DH Parameters: (2048 bit)\n", 0), 0u);

    // A DH private key without its public value does not print.
    DH *nopub = tsrn_dh_clone_selected(static_cast<DH *>(dh->legacy_data), 0x87);
    // The pointer is cleared right after the release, otherwise freeing the key would release the
    // same number again.
    BN_release(nopub->pub_key);
    nopub->pub_key = nullptr;
    EVP_PKEY *k = EVP_PKEY_new();
    ASSERT_EQ(evp_pkey_attach_legacy(k, EVP_PKEY_DH, nopub), 1);
    // The print helper answers with this text when the printer reports failure.
    EXPECT_EQ(print(k, Part::priv), "<failed>");
    EVP_PKEY_free(k);

    // DSA signatures print as r and s; other bytes as a dump.
    DSA_SIGNATURE *sig = DSA_SIGNATURE_create();
    BIGNUM *r = BN_create(), *s = BN_create();
    // With r = 5 and s = 300 the encoding is 30 07 02 01 05 02 02 01 2c, nine bytes. Both values
    // are small enough to be printed in decimal and hex on one line, 300 being 0x12c.
    BN_assign_word(r, 5);
    BN_assign_word(s, 300);
    DSA_SIGNATURE_adopt(sig, r, s);
    unsigned char *der = nullptr;
    int n = DSA_SIGNATURE_to_der(sig, &der);
    ASN1_STRING *str = ASN1_STRING_new();
    // The string takes a copy, so der can be used again for the shortened signature and is freed
    // by the test.
    ASN1_STRING_set1_data(str, der, static_cast<size_t>(n));
    {
        MemOut out;
        ASSERT_EQ(dsa->ameth->sig_print(out.get(), nullptr, str, 2, nullptr), 1);
        EXPECT_EQ(out.str(), "\n  r:    5 (0x5)\n  s:    300 (0x12c)\n");
    }
    // Three of the nine bytes no longer form a complete sequence. The printer then falls back to a
    // hex dump, and that still counts as success.
    ASN1_STRING_set1_data(str, der, 3);
    {
        MemOut out;
        ASSERT_EQ(dsa->ameth->sig_print(out.get(), nullptr, str, 2, nullptr), 1);
        EXPECT_EQ(out.str(), "\n  30:07:02\n");
    }
    TSRN_free(der);
    ASN1_STRING_free(str);
    DSA_SIGNATURE_release(sig);
    EVP_PKEY_free(dsa);
    EVP_PKEY_free(dh);
}

// Export names every number and the recommended private length; the import
// slots build the key again; a provider copy comes back as one cached
// legacy object.
TEST_F(FfcAmethTest, ExportImportAndTransfer)
{
    DH *dh = dh_key(false);
    // Set after the key was generated, so it does not affect the key. It is there to make priv_len
    // appear in the export and to be found again in the imported key.
    DH_set_private_length(dh, 224);
    EVP_PKEY *k = wrap_dh(dh);
    // State shared with the importer, which receives it as a void pointer: it records what was
    // exported and holds the context of the key to be filled.
    struct Capture {
        int selection = 0;
        std::string names;
        EVP_PKEY_CTX *ctx = nullptr;
    } cap;
    EVP_PKEY *target = EVP_PKEY_new();
    // The importer takes import_from out of this key's ameth, so the type must be set before the
    // export runs.
    ASSERT_EQ(EVP_PKEY_set_type_by_nid(target, EVP_PKEY_DH), 1);
    cap.ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, target, nullptr);
    // The lambda captures nothing because it is passed as a plain function pointer; everything it
    // needs comes through arg. It notes the selection and the names, then builds the target from
    // the same parameters in the same call.
    auto importer = [](void *arg, int selection, const TSRN_PARAM params[]) -> int {
        auto *c = static_cast<Capture *>(arg);
        c->selection = selection;
        // The parameter array ends at the entry with a null key.
        for (const TSRN_PARAM *p = params; p->key != nullptr; p++)
            c->names += std::string(p->key) + " ";
        return EVP_PKEY_CTX_get0_pkey(c->ctx)->ameth->import_from(params, c->ctx);
    };
    ASSERT_EQ(k->ameth->export_to(k, &cap, importer, nullptr, nullptr), 1);
    // This selection stands for the domain parameters together with both halves of the key, as the
    // list of names below shows.
    EXPECT_EQ(cap.selection, 0x87);
    // The order is part of the check, and the final blank comes from the importer, which adds one
    // after each name.
    EXPECT_EQ(cap.names, "p g q priv_len pub priv ");
    // Equal PKCS#8 forms prove that the domain and private value arrived. The private length is
    // not settled by that comparison, so it is checked separately.
    EXPECT_EQ(pkcs8_encode(target), pkcs8_encode(k));
    EXPECT_EQ(DH_private_length(static_cast<DH *>(target->legacy_data)), 224);
    EVP_PKEY_CTX_free(cap.ctx);
    EVP_PKEY_free(target);

    // Provider copies of a DSA and a DH key, downgraded again.
    EVP_PKEY *dsa = wrap_dsa(dsa_key(kDsaFiles[0]));
    for (EVP_PKEY *legacy : {dsa, k}) {
        EVP_KEYMGMT *km = nullptr;
        void *keydata = evp_pkey_export_to_keymgmt(legacy, nullptr, &km, nullptr);
        ASSERT_NE(keydata, nullptr);
        EVP_PKEY *prov = EVP_PKEY_new();
        // A duplicate is assigned, so the provider key has its own data and can be freed without
        // affecting the legacy key.
        ASSERT_EQ(evp_keymgmt_util_assign_pkey(prov, km, evp_keymgmt_dup_data(km, keydata, 0x87)),
                  1);
        EXPECT_EQ(EVP_PKEY_compare(prov, legacy), 1);
        if (legacy == dsa) {
            DSA *d1 = EVP_PKEY_get1_DSA(prov), *d2 = EVP_PKEY_get1_DSA(prov);
            ASSERT_NE(d1, nullptr);
            // The second call must return the cached object and not convert again. Both calls give
            // out a reference, hence the two releases.
            EXPECT_EQ(d1, d2);
            EXPECT_EQ(BN_compare(DSA_peek_pub_key(d1), DSA_peek_pub_key(static_cast<DSA *>(dsa->legacy_data))), 0);
            DSA_release(d1);
            DSA_release(d2);
        } else {
            DH *d1 = EVP_PKEY_get1_DH(prov);
            ASSERT_NE(d1, nullptr);
            EXPECT_EQ(BN_compare(d1->pub_key, static_cast<DH *>(k->legacy_data)->pub_key), 0);
            DH_release(d1);
        }
        EVP_PKEY_free(prov);
    }
    EVP_PKEY_free(dsa);
    EVP_PKEY_free(k);
}

// The DH public value travels as bytes padded to the length of p; X9.42
// keys have no controls.
TEST_F(FfcAmethTest, DhControls)
{
    EVP_PKEY *a = wrap_dh(dh_key(false));
    unsigned char *buf = nullptr;
    int n = a->ameth->pkey_ctrl(a, TSRN_AMETH_CTRL_GET1_TLS_ENCPT, 0, &buf);
    // The prime has 2048 bits, so the length is 256 bytes. Roughly one public value in 256 begins
    // with a zero byte and would come out shorter without the padding, making this check fail now
    // and then.
    ASSERT_EQ(n, 256);
    EVP_PKEY *b = EVP_PKEY_new();
    // The bytes carry the public value but no domain, so the receiving key gets the group first.
    ASSERT_EQ(evp_pkey_attach_legacy(b, EVP_PKEY_DH, tsrn_dh_new_by_nid_ex(nullptr, 1126)), 1);
    EXPECT_EQ(b->ameth->pkey_ctrl(b, TSRN_AMETH_CTRL_SET1_TLS_ENCPT, n, buf), 1);
    EXPECT_EQ(EVP_PKEY_compare(a, b), 1);
    TSRN_free(buf);
    int nid = 0;
    EXPECT_EQ(a->ameth->pkey_ctrl(a, TSRN_AMETH_CTRL_DEFAULT_MD_NID, 0, &nid), -2);
    EVP_PKEY *x = wrap_dh(dh_key(true));
    EXPECT_EQ(x->ameth->pkey_ctrl(x, TSRN_AMETH_CTRL_GET1_TLS_ENCPT, 0, &buf), -2);
    EVP_PKEY *d = wrap_dsa(dsa_key(kDsaFiles[0]));
    // DSA answers 1 with a digest, DH above answers -2, and the Edwards types in their own test
    // answer 2 with no digest.
    EXPECT_EQ(d->ameth->pkey_ctrl(d, TSRN_AMETH_CTRL_DEFAULT_MD_NID, 0, &nid), 1);
    EXPECT_EQ(nid, 672);
    EXPECT_EQ(a->ameth->pkey_public_check(a), 1);
    EXPECT_EQ(a->ameth->pkey_param_check(a), 1);
    for (EVP_PKEY *k : {a, b, x, d})
        EVP_PKEY_free(k);
}
