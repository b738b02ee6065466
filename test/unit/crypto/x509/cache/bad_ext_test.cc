// Malformed, repeated and unusual extensions: the flags and errors the
// cache gives them, the key identifier, issuer and signature-algorithm
// tests, and certificates shared by threads filling the cache at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "cache_util.h"
#include "internal/obj_nids.h"
#include "tessarn/err.h"
#include "tessarn/x509err.h"
#include "tessarn/x509v3err.h"

namespace {

using namespace cache_test;

// The OIDs are dotted text because that is the form added extensions take in NewExt, while
// extensions to drop are named by NID.
const char *kSan = "2.5.29.17";
const char *kBcons = "2.5.29.19";
const char *kKu = "2.5.29.15";
const char *kCrldp = "2.5.29.31";
const char *kFreshest = "2.5.29.46";
const char *kAkid = "2.5.29.35";
const char *kProxy = "1.3.6.1.5.5.7.1.14";
// The two private OIDs stand for extensions the cache does not know. Two are needed so that a
// repeat can be told apart from two different unknown extensions.
const char *kPriv1 = "1.3.6.1.4.1.55555.1";
const char *kPriv2 = "1.3.6.1.4.1.55555.2";

// SAN with dNSName "a.example"; a distribution point named by URI
// "http://c", with reasons keyCompromise and without reasons; a proxy
// certificate with path length 2 and the inherit-all policy language.
const char *kSanValue = "300b8209612e6578616d706c65";
// This is kDpPlain with the four bytes 81020640 appended, so both sequence lengths grow by four,
// from 0x10 and 0x0e to 0x14 and 0x12. A change to the body must be carried into every enclosing
// length byte.
const char *kDpReasons = "30143012a00ca00a8608687474703a2f2f6381020640";
const char *kDpPlain = "3010300ea00ca00a8608687474703a2f2f63";
const char *kProxyValue = "300f020102300a06082b06010505071501";

// Each row edits a freshly loaded certificate, lets the first flag read fill its cache, and then
// checks flags, error queue and later answers in that order. The order matters, since only the
// first fill of an invalid certificate raises an error.
TEST(CacheBadExt, FlagsOfEditedCertificates)
{
    struct Row {
        const char *what;
        const char *base;
        std::vector<int> drop;
        std::vector<NewExt> add;
        // Masks of bits that must be present and bits that must be absent. A flag in neither mask
        // is not checked, so a row whose set is 0 only proves absences.
        uint32_t set, clear;
        // Besides being the expected result, -1 tells the loop to expect one queued error from the
        // first fill.
        int check;  // X509_check_purpose (x, -1, 0)
    };
    // A repeated extension that the cache knows sets both bits, but a repeated private one sets
    // only the duplicate bit and the certificate stays valid. In a clear mask the constant demands
    // that both bits be absent.
    const uint32_t kDupInvalid = EXT_FLAG_DUPLICATE | EXT_FLAG_INVALID;
    // The hex values are whole extension bodies. For example, 30060101ff0201ff is a sequence of cA
    // true and path length -1: it decodes, so the basic constraints and CA bits are expected
    // beside the invalid bit, whereas 0400 is an octet string, does not decode, and must leave the
    // basic constraints bit clear. The two rows mixing a critical unknown extension with a repeat
    // expect only the one that comes first to be flagged.
    const Row rows[] = {
        {"empty key usage", "client", {NID_keyUsage}, {{kKu, true, "030100"}},
         EXT_FLAG_KUSAGE | EXT_FLAG_INVALID, 0, -1},
        {"two subjectAltName", "client", {}, {{kSan, false, kSanValue}, {kSan, false, kSanValue}},
         kDupInvalid, 0, -1},
        {"two equal private OIDs", "client", {}, {{kPriv1, false, "0500"}, {kPriv1, false, "0500"}},
         EXT_FLAG_DUPLICATE, EXT_FLAG_INVALID | EXT_FLAG_CRITICAL, 1},
        {"two different private OIDs", "client", {},
         {{kPriv1, false, "0500"}, {kPriv2, false, "0500"}}, 0,
         kDupInvalid | EXT_FLAG_CRITICAL, 1},
        {"critical unknown before a repeat", "client", {},
         {{kPriv2, true, "0500"}, {kPriv1, false, "0500"}, {kPriv1, false, "0500"}},
         EXT_FLAG_CRITICAL, kDupInvalid, 1},
        {"repeat before a critical unknown", "client", {},
         {{kPriv1, false, "0500"}, {kPriv1, false, "0500"}, {kPriv2, true, "0500"}},
         EXT_FLAG_DUPLICATE, EXT_FLAG_CRITICAL | EXT_FLAG_INVALID, 1},
        {"undecodable basic constraints", "client", {NID_basicConstraints},
         {{kBcons, true, "0400"}}, EXT_FLAG_INVALID, EXT_FLAG_BCONS, -1},
        {"negative path length", "client", {NID_basicConstraints},
         {{kBcons, true, "30060101ff0201ff"}}, EXT_FLAG_BCONS | EXT_FLAG_CA | EXT_FLAG_INVALID, 0,
         -1},
        {"basic constraints twice", "root", {}, {{kBcons, true, "30030101ff"}}, kDupInvalid, 0,
         -1},
        {"distribution point without name or issuer", "client", {}, {{kCrldp, false, "30023000"}},
         EXT_FLAG_INVALID, 0, -1},
        {"freshest CRL", "client", {}, {{kFreshest, false, kDpPlain}}, EXT_FLAG_FRESHEST,
         EXT_FLAG_INVALID, 1},
        {"proxy certificate", "client", {}, {{kProxy, true, kProxyValue}}, EXT_FLAG_PROXY,
         EXT_FLAG_INVALID | EXT_FLAG_CRITICAL, 1},
        {"proxy certificate with a subjectAltName", "client", {},
         {{kSan, false, kSanValue}, {kProxy, true, kProxyValue}},
         EXT_FLAG_PROXY | EXT_FLAG_INVALID, 0, -1},
        {"proxy certificate that is a CA", "root", {}, {{kProxy, true, kProxyValue}},
         EXT_FLAG_PROXY | EXT_FLAG_INVALID | EXT_FLAG_CA, 0, -1},
        {"undecodable proxy information", "client", {}, {{kProxy, true, "3000"}}, EXT_FLAG_INVALID,
         EXT_FLAG_PROXY, -1},
        {"self-issued, authority key id of another key", "root", {},
         {{kAkid, false, "3006800401020304"}}, EXT_FLAG_SELF_ISSUED, EXT_FLAG_SELF_SIGNED, 1},
        {"self-issued, authority serial of another certificate", "root", {},
         {{kAkid, false, "3003820105"}}, EXT_FLAG_SELF_ISSUED, EXT_FLAG_SELF_SIGNED, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        X509Ptr base = load(r.base);
        ASSERT_TRUE(base);
        X509Ptr x = edit(base.get(), r.drop, r.add);
        ASSERT_TRUE(x);
        // Errors left by loading or editing would otherwise be taken for those of the fill.
        ERR_clear_error();
        const uint32_t flags = X509_ext_flag_bits(x.get());
        EXPECT_EQ(flags & r.set, r.set);
        EXPECT_EQ(flags & r.clear, 0u);
        // The filled mark is expected on invalid certificates too, which is why later calls do not
        // repeat the error.
        EXPECT_NE(flags & EXT_FLAG_SET, 0u);
        // The first fill leaves only the one error of an invalid
        // certificate; what the decoders raised is discarded.
        if (r.check == -1) {
            // Peeking leaves the entry queued, so the next line reads the reason of the same error
            // and removes it. The check after the block then proves that nothing else was queued.
            EXPECT_EQ(ERR_GET_LIB(ERR_peek_error()), ERR_LIB_X509V3);
            EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), X509V3_R_INVALID_CERTIFICATE);
        }
        EXPECT_EQ(ERR_get_error(), 0u);
        EXPECT_EQ(X509_check_purpose(x.get(), -1, 0), r.check);
        // An invalid certificate answers 0 from then on, without an error.
        EXPECT_EQ(tsrn_x509v3_cache_extensions(x.get()), r.check == 1 ? 1 : 0);
        // Covers both calls above: neither may queue an error, even where the answer is -1 or 0.
        EXPECT_EQ(ERR_get_error(), 0u);
    }
}

TEST(CacheBadExt, CachedValues)
{
    X509Ptr client = load("client");
    // Without key usage everything is allowed.
    X509Ptr noku = edit(client.get(), {NID_keyUsage}, {});
    // All bits set means absent key usage passes any test of a single usage bit, unlike the 0
    // expected below for an invalid certificate.
    EXPECT_EQ(X509_key_usage_bits(noku.get()), UINT32_MAX);
    EXPECT_EQ(X509_key_usage_bits(client.get()), KU_DIGITAL_SIGNATURE);
    // An invalid certificate has no usage at all.
    X509Ptr empty = edit(client.get(), {NID_keyUsage}, {{kKu, true, "030100"}});
    EXPECT_EQ(X509_key_usage_bits(empty.get()), 0u);
    EXPECT_EQ(X509_ext_key_usage_bits(empty.get()), 0u);
    // Reading the invalid certificate queued its error, which must not leak into later checks.
    ERR_clear_error();

    X509Ptr ca = edit(client.get(), {NID_basicConstraints}, {{kBcons, true, "30060101ff020103"}});
    EXPECT_EQ(X509_get_pathlen(ca.get()), 3);
    // -1 stands for no path length, which keeps it distinct from a real limit of 0.
    EXPECT_EQ(X509_get_pathlen(client.get()), -1);
    X509Ptr proxy = edit(client.get(), {}, {{kProxy, true, kProxyValue}});
    EXPECT_EQ(X509_get_proxy_pathlen(proxy.get()), 2);

    // Distribution point reasons: the flags, or all of them when absent.
    X509Ptr dp1 = edit(client.get(), {}, {{kCrldp, false, kDpReasons}});
    X509Ptr dp2 = edit(client.get(), {}, {{kCrldp, false, kDpPlain}});
    // The test reads the crldp field directly below, and a plain field read does not fill the
    // cache, so this call has to come first.
    ASSERT_EQ(X509_check_purpose(dp1.get(), -1, 0), 1);
    ASSERT_EQ(X509_check_purpose(dp2.get(), -1, 0), 1);
    // The lists still belong to the certificates, so they are not freed here and are valid only
    // while dp1 and dp2 live.
    auto *points1 = reinterpret_cast<CRL_DIST_POINTS *>(dp1->crldp);
    auto *points2 = reinterpret_cast<CRL_DIST_POINTS *>(dp2->crldp);
    ASSERT_EQ(sk_DIST_POINT_num(points1), 1);
    // The first byte of the bit string becomes the low byte of the mask, so the encoded 0x40
    // appears unchanged.
    EXPECT_EQ(sk_DIST_POINT_value(points1, 0)->dp_reasons, 0x40);
    // Reasons 1 to 7 fill the low byte as 0x7F, leaving out the unused bit 0 (0x80). Reason 8 is
    // the top bit of the second byte, which gives 0x8000.
    EXPECT_EQ(sk_DIST_POINT_value(points2, 0)->dp_reasons, 0x807F);

    // The key identifiers are kept.
    X509Ptr root = load("root");
    ASSERT_NE(X509_get0_subject_key_id(root.get()), nullptr);
    ASSERT_NE(X509_get0_authority_key(client.get()), nullptr);
    EXPECT_EQ(ASN1_OCTET_STRING_cmp(X509_get0_subject_key_id(root.get()),
                                    X509_get0_authority_key(client.get())->keyid),
              0);
    EXPECT_EQ(X509_get0_authority_key(root.get()), nullptr);
}

TEST(CacheBadExt, AuthorityKeyIdAndIssuerTests)
{
    X509Ptr root = load("root");
    X509Ptr client = load("client");
    const AUTHORITY_KEYID *akid = X509_get0_authority_key(client.get());
    ASSERT_NE(akid, nullptr);
    EXPECT_EQ(X509_check_authority_key_id(root.get(), akid), 0);
    // With no authority key identifier there is nothing to contradict, so any issuer passes.
    EXPECT_EQ(X509_check_authority_key_id(root.get(), nullptr), 0);
    // The client's own key id is not the root's.
    EXPECT_EQ(X509_check_authority_key_id(client.get(), akid), 30);

    // Authority key ids naming another key id, serial 5, and the root's
    // own serial 0x0c01.
    X509Ptr other_id = edit(client.get(), {NID_authorityKeyIdentifier},
                            {{kAkid, false, "3006800401020304"}});
    X509Ptr other_serial =
        edit(client.get(), {NID_authorityKeyIdentifier}, {{kAkid, false, "3003820105"}});
    X509Ptr right_serial =
        edit(client.get(), {NID_authorityKeyIdentifier}, {{kAkid, false, "300482020c01"}});
    // The issuer comes first, the subject second. Each edited identifier holds a single field, so
    // a different key id gives 30 and a different serial gives 31.
    EXPECT_EQ(x509_issuer_plausible(root.get(), other_id.get()), 30);
    EXPECT_EQ(x509_issuer_plausible(root.get(), other_serial.get()), 31);
    EXPECT_EQ(x509_issuer_plausible(root.get(), right_serial.get()), 0);
    // With the roles swapped the names no longer chain. The root has no authority key identifier,
    // so the refusal cannot come from one.
    EXPECT_EQ(x509_issuer_plausible(client.get(), root.get()), 29);

    // May sign: the issuer's key usage must allow certificate signing, or
    // digital signatures for a proxy subject.
    X509Ptr proxy = edit(client.get(), {}, {{kProxy, true, kProxyValue}});
    EXPECT_EQ(x509_issuer_may_sign(root.get(), client.get()), 0);
    EXPECT_EQ(x509_issuer_may_sign(client.get(), root.get()), 32);
    EXPECT_EQ(x509_issuer_may_sign(root.get(), proxy.get()), 39);
    EXPECT_EQ(x509_issuer_may_sign(client.get(), proxy.get()), 0);
    X509Ptr noku = edit(client.get(), {NID_keyUsage}, {});
    // Without a key usage extension every usage bit reads as set, so the same certificate that was
    // refused with 32 now passes.
    EXPECT_EQ(x509_issuer_may_sign(noku.get(), root.get()), 0);
}

TEST(CacheBadExt, SignatureAlgorithmAgainstKey)
{
    auto cert = [](const char *f) { return with_key(decode(read_vector(f))); };
    X509Ptr rsa = cert("x509/certtool_rsa2048_ca.der");
    X509Ptr pss_ee = cert("x509/certtool_rsapss_ee.der");
    X509Ptr botan_pss_ee = cert("x509/botan_rsapss_ee.der");
    X509Ptr p256_ee = cert("x509/certtool_p256_ee.der");
    X509Ptr p256 = cert("x509/certtool_p256_ca.der");
    X509Ptr ed = cert("x509/certtool_ed25519_ca.der");
    X509Ptr ed_ee = cert("x509/certtool_ed25519_ee.der");
    X509Ptr dsa_ee = cert("x509/certtool_dsa_ee.der");
    // These keys are borrowed from the certificates, which must outlive every use of them below.
    const EVP_PKEY *rsa_key = X509_PUBKEY_get0(X509_get_X509_PUBKEY(rsa.get()));
    const EVP_PKEY *ec_key = X509_PUBKEY_get0(X509_get_X509_PUBKEY(p256.get()));
    const EVP_PKEY *ed_key = X509_PUBKEY_get0(X509_get_X509_PUBKEY(ed.get()));
    ASSERT_TRUE(rsa_key && ec_key && ed_key);
    // RSASSA-PSS signatures match plain RSA keys.
    EXPECT_EQ(sig_alg_matches_key(rsa_key, botan_pss_ee.get()), 0);
    EXPECT_EQ(sig_alg_matches_key(rsa_key, pss_ee.get()), 0);
    EXPECT_EQ(sig_alg_matches_key(ec_key, p256_ee.get()), 0);
    EXPECT_EQ(sig_alg_matches_key(ed_key, ed_ee.get()), 0);
    // The key is the issuer's and the certificate is the subject whose signature algorithm is
    // tested, so each mismatch pairs a key of one type with a signature of another.
    EXPECT_EQ(sig_alg_matches_key(rsa_key, p256_ee.get()), 77);
    EXPECT_EQ(sig_alg_matches_key(ec_key, ed_ee.get()), 77);
    EXPECT_EQ(sig_alg_matches_key(ed_key, dsa_ee.get()), 77);
    EXPECT_EQ(sig_alg_matches_key(nullptr, p256_ee.get()), 24);
    // A signature algorithm the object table does not know.
    X509Ptr unknown = cert("x509/certtool_p256_ee.der");
    // The new object passes to the certificate, so it is not freed here. This certificate is
    // decoded separately, which leaves p256_ee unchanged.
    X509_ALGOR_set0(&unknown->cert_info.signature, OBJ_txt2obj("1.3.6.1.4.1.55555.9", 1),
                    V_ASN1_UNDEF, nullptr);
    // The same key accepted this certificate before the edit. An unknown algorithm has its own
    // code, apart from the 77 of a known one that does not fit.
    EXPECT_EQ(sig_alg_matches_key(ec_key, unknown.get()), 76);
}

// Eight threads share each certificate and fill and read its cache at
// once; every thread sees the same complete values.
TEST(CacheBadExt, ThreadsShareCertificates)
{
    const char *names[] = {"root", "client", "smime", "nsca_ssl", "tsa", "v1"};
    // A cache is filled once per certificate, so each round loads new ones to give the threads
    // another first fill to race for.
    for (int round = 0; round < 20; round++) {
        std::vector<X509Ptr> certs;
        for (const char *n : names)
            certs.push_back(load(n));
        std::vector<std::thread> threads;
        // Sized before the threads start, and thread t appends only to seen[t], so the results
        // need no lock.
        std::vector<std::vector<uint32_t>> seen(8);
        for (int t = 0; t < 8; t++)
            threads.emplace_back([&, t] {
                for (size_t i = 0; i < certs.size(); i++) {
                    // Each thread starts at a different offset. With six certificates, threads 0
                    // and 6 both begin at the first, and 1 and 7 at the second.
                    X509 *x = certs[(i + t) % certs.size()].get();
                    const int any = X509_check_purpose(x, X509_PURPOSE_ANY, 0);
                    // Folds the cached values into one word for comparison between threads; the
                    // word itself is not checked against a known value.
                    seen[t].push_back(X509_ext_flag_bits(x) ^ X509_key_usage_bits(x)
                                      ^ (X509_ext_key_usage_bits(x) << 1)
                                      ^ static_cast<uint32_t>(X509_ca_status(x) << 24)
                                      ^ static_cast<uint32_t>(any << 28));
                }
            });
        // All threads must finish before seen is read, and before certs, which they use by
        // reference, is destroyed.
        for (auto &th : threads)
            th.join();
        // Undoes the rotation to find where thread t stored certificate i. For t = 7 and i = 0 the
        // index is (0 + 6 - 1) % 6 = 5, and that thread did visit (5 + 7) % 6 = 0 there. Adding
        // the size first keeps the unsigned subtraction from wrapping.
        for (int t = 1; t < 8; t++)
            for (size_t i = 0; i < certs.size(); i++)
                EXPECT_EQ(seen[t][(i + certs.size() - t % certs.size()) % certs.size()],
                          seen[0][i]);
    }
}

}  // namespace
