// Keys decoded in the default context share the built-in curve's group:
// sharing between keys, freeing in any order, changes that leave the shared
// group for a copy, the refusals of the shared group itself, and decoding in
// several threads at once.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "crypto/ec.h"
#include "crypto/evp_pkey.h"
#include "err_queue.h"
#include "tessarn/crypto.h"
#include "tessarn/ec.h"
#include "tessarn/evp.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/libctx.h"
#include "tessarn/x509_cert.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int kP256 = 415, kP384 = 715;

Bytes from_hex(const std::string &hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The P-256 key of RFC 6979 A.2.5.
const std::string kD = "C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721";
const std::string kX = "60FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6";
const std::string kY = "7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299";
const std::string kAlg = "301306072A8648CE3D020106082A8648CE3D030107";

const Bytes kSpki = from_hex("3059" + kAlg + "03420004" + kX + kY);
// The same point compressed (y is odd).
const Bytes kSpkiCompressed = from_hex("3039" + kAlg + "03220003" + kX);
const Bytes kPkcs8 = from_hex("308187020100" + kAlg + "046D306B0201010420" + kD + "A14403420004" +
                              kX + kY);

struct PkeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
struct KeyFree {
    void operator()(EC_KEY *k) const { EC_KEY_free(k); }
};
using Key = std::unique_ptr<EC_KEY, KeyFree>;

Pkey spki(const Bytes &der)
{
    const unsigned char *p = der.data();
    return Pkey(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
}

Pkey pkcs8(const Bytes &der)
{
    const unsigned char *p = der.data();
    return Pkey(d2i_PrivateKey_ex(EVP_PKEY_EC, nullptr, &p, static_cast<long>(der.size()), nullptr,
                                  nullptr));
}

// The key manager's own key object inside a decoded key.
EC_KEY *ec_of(const Pkey &pkey)
{
    return pkey != nullptr ? static_cast<EC_KEY *>(pkey->keydata) : nullptr;
}

Bytes public_octets(const EC_KEY *key)
{
    unsigned char *buf = nullptr;
    const int n = i2o_ECPublicKey(key, &buf);
    Bytes out(buf, buf + (n > 0 ? n : 0));
    TSRN_free(buf);
    return out;
}

Bytes spki_of(const EVP_PKEY *pkey)
{
    unsigned char *buf = nullptr;
    const int n = i2d_PUBKEY(pkey, &buf);
    Bytes out(buf, buf + (n > 0 ? n : 0));
    TSRN_free(buf);
    return out;
}

// A signature made with the private key verifies with the public one.
bool signs(EVP_PKEY *priv, EVP_PKEY *pub)
{
    const unsigned char msg[] = "sample";
    unsigned char sig[80];
    size_t siglen = sizeof(sig);
    EVP_MD_CTX *s = EVP_MD_CTX_new();
    EVP_MD_CTX *v = EVP_MD_CTX_new();
    const bool ok =
        EVP_DigestSignInit_ex(s, nullptr, "SHA256", nullptr, nullptr, priv, nullptr) == 1 &&
        EVP_DigestSign(s, sig, &siglen, msg, sizeof(msg)) == 1 &&
        EVP_DigestVerifyInit_ex(v, nullptr, "SHA256", nullptr, nullptr, pub, nullptr) == 1 &&
        EVP_DigestVerify(v, sig, siglen, msg, sizeof(msg)) == 1;
    EVP_MD_CTX_free(s);
    EVP_MD_CTX_free(v);
    return ok;
}

TEST(GroupSharing, DecodedKeysShareOneGroupAndFreeInAnyOrder)
{
    Pkey a = spki(kSpki), b = spki(kSpki), p = pkcs8(kPkcs8);
    ASSERT_TRUE(a && b && p);
    EC_KEY *ka = ec_of(a), *kb = ec_of(b), *kp = ec_of(p);
    ASSERT_TRUE(ka != nullptr && kb != nullptr && kp != nullptr);
    const EC_GROUP *shared = EC_KEY_get0_group(ka);
    EXPECT_EQ(EC_KEY_get0_group(kb), shared);
    EXPECT_EQ(EC_KEY_get0_group(kp), shared);
    EXPECT_EQ(tsrn_ec_group_shared_by_curve_name(nullptr, nullptr, kP256), shared);
    // A duplicate and a key given the group take it by pointer too.
    Key dup(EC_KEY_dup(ka));
    Key given(EC_KEY_new());
    ASSERT_TRUE(dup && given);
    ASSERT_EQ(EC_KEY_set_group(given.get(), shared), 1);
    EXPECT_EQ(EC_KEY_get0_group(dup.get()), shared);
    EXPECT_EQ(EC_KEY_get0_group(given.get()), shared);

    // The public constructor gives a private group equal to the shared one.
    EC_GROUP *own = EC_GROUP_new_by_curve_name(kP256);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, shared);
    EXPECT_EQ(EC_GROUP_cmp(own, shared, nullptr), 0);
    EC_GROUP_free(own);

    // Dropping the keys one by one leaves the others working.
    a.reset();
    dup.reset();
    EXPECT_TRUE(signs(p.get(), b.get()));
    b.reset();
    given.reset();
    EXPECT_TRUE(signs(p.get(), p.get()));
    p.reset();
    Pkey again = spki(kSpki);
    EC_KEY *kagain = ec_of(again);
    ASSERT_NE(kagain, nullptr);
    EXPECT_EQ(EC_KEY_get0_group(kagain), shared);
    EXPECT_EQ(public_octets(kagain), from_hex("04" + kX + kY));
}

TEST(GroupSharing, ChangesGiveTheKeyItsOwnGroup)
{
    Pkey a = spki(kSpki), b = spki(kSpki);
    ASSERT_TRUE(a && b);
    EC_KEY *ka = ec_of(a), *kb = ec_of(b);
    ASSERT_TRUE(ka != nullptr && kb != nullptr);
    const EC_GROUP *shared = EC_KEY_get0_group(kb);
    ASSERT_EQ(EC_KEY_get0_group(ka), shared);

    // The point form through the key.
    EC_KEY_set_conv_form(ka, EC_FORM_COMPRESSED);
    EXPECT_NE(EC_KEY_get0_group(ka), shared);
    EXPECT_EQ(public_octets(ka), from_hex("03" + kX));
    EXPECT_EQ(public_octets(kb), from_hex("04" + kX + kY));
    EXPECT_EQ(EC_GROUP_get_point_conversion_form(shared), EC_FORM_UNCOMPRESSED);

    // The encoding through the key manager's parameters.
    Pkey c = spki(kSpki);
    ASSERT_TRUE(c);
    ASSERT_EQ(EVP_PKEY_set_utf8_string_param(c.get(), "encoding", "explicit"), 1);
    EXPECT_GT(spki_of(c.get()).size(), kSpki.size());
    EXPECT_EQ(spki_of(b.get()), kSpki);
    EXPECT_EQ(EC_GROUP_get_asn1_flag(shared), EC_ENCODING_NAMED_CURVE);

    // A compressed point decodes into a group of its own with that form.
    Pkey z = spki(kSpkiCompressed);
    EC_KEY *kz = ec_of(z);
    ASSERT_NE(kz, nullptr);
    EXPECT_NE(EC_KEY_get0_group(kz), shared);
    EXPECT_EQ(public_octets(kz), from_hex("03" + kX));
    EXPECT_EQ(spki_of(b.get()), kSpki);

    // A copy of the shared group is the caller's to change.
    EC_GROUP *copy = EC_GROUP_dup(shared);
    ASSERT_NE(copy, shared);
    EC_GROUP_set_asn1_flag(copy, EC_ENCODING_EXPLICIT);
    EXPECT_EQ(EC_GROUP_get_asn1_flag(shared), EC_ENCODING_NAMED_CURVE);
    EC_GROUP_free(copy);
}

TEST(GroupSharing, TheSharedGroupRefusesChanges)
{
    auto *shared = const_cast<EC_GROUP *>(
        tsrn_ec_group_shared_by_curve_name(nullptr, nullptr, kP256));
    ASSERT_NE(shared, nullptr);
    ERR_clear_error();
    EC_GROUP_set_asn1_flag(shared, EC_ENCODING_EXPLICIT);
    EC_GROUP_set_point_conversion_form(shared, EC_FORM_COMPRESSED);
    EXPECT_EQ(EC_GROUP_set_seed(shared, nullptr, 0), 0u);
    EC_GROUP *other = EC_GROUP_new_by_curve_name(kP384);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(EC_GROUP_copy(shared, other), 0);
    EC_GROUP_free(other);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED));
    EXPECT_EQ(EC_GROUP_get_asn1_flag(shared), EC_ENCODING_NAMED_CURVE);
    EXPECT_EQ(EC_GROUP_get_point_conversion_form(shared), EC_FORM_UNCOMPRESSED);
    EXPECT_NE(EC_GROUP_get0_seed(shared), nullptr);
    EXPECT_EQ(EC_GROUP_get_curve_name(shared), kP256);
    // Freeing it does nothing.
    EC_GROUP_free(shared);
    EXPECT_EQ(tsrn_ec_group_shared_by_curve_name(nullptr, nullptr, kP256), shared);
    EXPECT_EQ(EC_GROUP_get_curve_name(shared), kP256);

    // Other contexts and property queries keep groups of their own.
    EXPECT_EQ(tsrn_ec_group_shared_by_curve_name(nullptr, "provider=default",
                                                 kP256),
              nullptr);
    TSRN_LIB_CTX *ctx = TSRN_LIB_CTX_new();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(tsrn_ec_group_shared_by_curve_name(ctx, nullptr, kP256), nullptr);
    TSRN_LIB_CTX_free(ctx);
}

// The shared group answers the named-curve check without comparing its
// numbers: every built-in curve's answer (plain and NIST-only) is that of a
// private copy, which compares them.
TEST(GroupSharing, TheSharedGroupIsRecognisedAsItsCopyIs)
{
    bool saw_p256 = false;
    for (size_t i = 0; tsrn_ec_builtin_curve_nid(i) != 0; i++) {
        const int nid = tsrn_ec_builtin_curve_nid(i);
        const EC_GROUP *shared = tsrn_ec_group_shared_by_curve_name(nullptr, nullptr, nid);
        if (shared == nullptr)
            continue;
        EC_GROUP *copy = EC_GROUP_new_by_curve_name(nid);
        ASSERT_NE(copy, nullptr) << nid;
        ASSERT_NE(copy, shared);
        for (int nist_only : {0, 1})
            EXPECT_EQ(EC_GROUP_check_named_curve(shared, nist_only, nullptr),
                      EC_GROUP_check_named_curve(copy, nist_only, nullptr))
                << nid << " " << nist_only;
        EXPECT_EQ(EC_GROUP_check_named_curve(shared, 0, nullptr), nid);
        EC_GROUP_free(copy);
        saw_p256 = saw_p256 || nid == kP256;
    }
    EXPECT_TRUE(saw_p256);
}

TEST(GroupSharing, ThreadsDecodeAndChangeAtOnce)
{
    // The first use of each curve's group races too: P-384 is made here.
    constexpr int kThreads = 8, kRounds = 40;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([t, &failures] {
            for (int r = 0; r < kRounds; r++) {
                Pkey priv = pkcs8(kPkcs8), pub = spki(kSpki);
                Key k(EC_KEY_new_by_curve_name(kP384));
                const EC_GROUP *p384 =
                    tsrn_ec_group_shared_by_curve_name(nullptr, nullptr, kP384);
                bool ok = priv && pub && k && p384 != nullptr &&
                          EC_GROUP_cmp(EC_KEY_get0_group(k.get()), p384, nullptr) == 0;
                if (ok && (r + t) % 2 == 0) {
                    Pkey other = spki(kSpki);
                    EC_KEY *ko = ec_of(other);
                    EC_KEY_set_conv_form(ko, EC_FORM_COMPRESSED);
                    ok = public_octets(ko).size() == 33;
                }
                if (!ok || !signs(priv.get(), pub.get()) || spki_of(pub.get()) != kSpki)
                    failures[t]++;
            }
        });
    }
    for (auto &th : threads)
        th.join();
    for (int t = 0; t < kThreads; t++)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
