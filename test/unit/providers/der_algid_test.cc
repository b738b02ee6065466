// Signature AlgorithmIdentifiers against the encodings of RFC 5754, RFC 8017,
// RFC 4055 and RFC 8410, the digest-to-NID maps and the HashML-DSA pre-hash
// object identifiers.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../crypto/asn1/asn1_test_util.h"
#include "crypto/der_algid.h"
#include "crypto/ml_dsa_mu.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/objects.h"
#include "tessarn/rsaerr.h"

namespace {

using Writer = std::function<int(WPACKET *)>;

// Runs the writer on an end-first packet; "FAIL" when it answers 0, the
// answer itself when it is negative, the written bytes otherwise.
std::string der_out(const Writer &w)
{
    // The longest expected encoding is 67 bytes (30 41 and 65 bytes of content), so space does not
    // run out.
    unsigned char buf[128];
    WPACKET pkt;
    if (!WPACKET_init_der(&pkt, buf, sizeof(buf)))
        return "INIT";
    size_t n = 0;
    int r = w(&pkt);
    // A writer that succeeds can still end here if the packet cannot be finished.
    if (r <= 0 || !WPACKET_get_total_written(&pkt, &n) || !WPACKET_finish(&pkt)) {
        // The count is taken before the packet is dropped. It shows whether a refusing writer left
        // bytes behind, and the tests expect "FAIL written 0".
        WPACKET_get_total_written(&pkt, &n);
        WPACKET_drop_subs(&pkt);
        return r < 0 ? std::to_string(r) : "FAIL written " + std::to_string(n);
    }
    // The packet fills the buffer from the back, so the result is its last n bytes: 13 bytes start
    // at offset 115.
    return tohex(buf + sizeof(buf) - n, n);
}

// Builds a restriction record with the usual trailer 1 and MGF1 as defaults. The arguments follow
// the order in which the tests vary them, which differs from the field order, where the mask
// function comes second.
TSRN_RSA_PSS_RESTRICTION pss(int hash, int mgf1_hash, int salt, int trailer = 1,
                             int mgf = TSRN_NID_MGF1)
{
    return {hash, mgf, mgf1_hash, salt, trailer};
}

// A sequence of 13 bytes: 11 for the object identifier and 2 for the NULL parameters. The PSS
// parameters below contain it twice, once for the hash and once inside MGF1.
const std::string kSha256AlgId = "30 0D 06 09 60 86 48 01 65 03 04 02 01 05 00";

TEST(DerAlgorithmId, SignatureIdentifiers)
{
    const TSRN_RSA_PSS_RESTRICTION pss_sha256 = pss(TSRN_NID_SHA256, TSRN_NID_SHA256, 32);
    // The salt length is the one field here that differs from the PSS defaults, so it is the one
    // field written.
    const TSRN_RSA_PSS_RESTRICTION pss_salt32 = pss(TSRN_NID_SHA1, TSRN_NID_SHA1, 32);
    // SHA-1, MGF1 with SHA-1, salt 20 and trailer 1 are the PSS defaults. DER leaves defaults out,
    // so the parameters become the empty sequence 30 00.
    const TSRN_RSA_PSS_RESTRICTION pss_defaults = pss(TSRN_NID_SHA1, TSRN_NID_SHA1, 20);
    // An all-zero record means no restriction. The RSA identifier then has no parameters at all,
    // and the parameter writer called directly refuses.
    const TSRN_RSA_PSS_RESTRICTION unrestricted = {};
    // The length 0x34 is 17 bytes for [0] the hash, 30 for [1] the mask function and 5 for [2] the
    // salt, 52 in all. Trailer 1 is a default and does not appear.
    const std::string pss_sha256_params = "30 34 A0 0F " + kSha256AlgId
                                          + " A1 1C 30 1A 06 09 2A 86 48 86 F7 0D 01 01 08 "
                                          + kSha256AlgId + " A2 03 02 01 20";
    // The second writer argument is a context tag: -1 writes the bare identifier, while 0 and 2
    // wrap it in A0 and A2. A digest without an identifier gives 0 from the DSA, ECDSA and SM2
    // writers, but SM3 with RSA gives -1, so the two refusals have different expected strings.
    struct Case {
        const char *name;
        Writer w;
        std::string out;
    } cases[] = {
        // RFC 5754 section 3.1 and 3.2: no parameters for DSA and ECDSA.
        {"dsa-sha1", [](WPACKET *p) { return tsrn_DER_w_algorithmIdentifier_DSA_with_MD(p, -1, nullptr, TSRN_NID_SHA1); },
         "30 09 06 07 2A 86 48 CE 38 04 03"},
        {"dsa-sha256", [](WPACKET *p) { return tsrn_DER_w_algorithmIdentifier_DSA_with_MD(p, -1, nullptr, TSRN_NID_SHA256); },
         "30 0B 06 09 60 86 48 01 65 03 04 03 02"},
        {"dsa-sha3-512 in [0]", [](WPACKET *p) { return tsrn_DER_w_algorithmIdentifier_DSA_with_MD(p, 0, nullptr, TSRN_NID_SHA3_512); },
         "A0 0D 30 0B 06 09 60 86 48 01 65 03 04 03 08"},
        {"dsa-md5", [](WPACKET *p) { return tsrn_DER_w_algorithmIdentifier_DSA_with_MD(p, -1, nullptr, TSRN_NID_MD5); },
         "FAIL written 0"},
        {"ecdsa-sha1", [](WPACKET *p) { return tsrn_DER_w_algorithmIdentifier_ECDSA_with_MD(p, -1, nullptr, TSRN_NID_SHA1); },
         "30 09 06 07 2A 86 48 CE 3D 04 01"},
        {"ecdsa-sha384", [](WPACKET *p) { return tsrn_DER_w_algorithmIdentifier_ECDSA_with_MD(p, -1, nullptr, TSRN_NID_SHA384); },
         "30 0A 06 08 2A 86 48 CE 3D 04 03 03"},
        {"ecdsa-sha3-256", [](WPACKET *p) { return tsrn_DER_w_algorithmIdentifier_ECDSA_with_MD(p, -1, nullptr, TSRN_NID_SHA3_256); },
         "30 0B 06 09 60 86 48 01 65 03 04 03 0A"},
        {"ecdsa-sha512-256", [](WPACKET *p) { return tsrn_DER_w_algorithmIdentifier_ECDSA_with_MD(p, -1, nullptr, TSRN_NID_SHA512_256); },
         "FAIL written 0"},
        // RFC 8017 appendix A.2.4: NULL parameters.
        {"sha256WithRSA", [](WPACKET *p) { return tsrn_DER_w_algorithmIdentifier_MDWithRSAEncryption(p, -1, TSRN_NID_SHA256); },
         "30 0D 06 09 2A 86 48 86 F7 0D 01 01 0B 05 00"},
        {"md2WithRSA", [](WPACKET *p) { return tsrn_DER_w_algorithmIdentifier_MDWithRSAEncryption(p, -1, TSRN_NID_MD2); },
         "30 0D 06 09 2A 86 48 86 F7 0D 01 01 02 05 00"},
        {"sha512-224WithRSA", [](WPACKET *p) { return tsrn_DER_w_algorithmIdentifier_MDWithRSAEncryption(p, -1, TSRN_NID_SHA512_224); },
         "30 0D 06 09 2A 86 48 86 F7 0D 01 01 0F 05 00"},
        {"mdc2WithRSA", [](WPACKET *p) { return tsrn_DER_w_algorithmIdentifier_MDWithRSAEncryption(p, -1, TSRN_NID_MDC2); },
         "30 09 06 05 2B 0E 03 02 0E 05 00"},
        {"ripemd160WithRSA", [](WPACKET *p) { return tsrn_DER_w_algorithmIdentifier_MDWithRSAEncryption(p, -1, TSRN_NID_RIPEMD160); },
         "30 0A 06 06 2B 24 03 03 01 02 05 00"},
        {"sha3-384WithRSA in [2]", [](WPACKET *p) { return tsrn_DER_w_algorithmIdentifier_MDWithRSAEncryption(p, 2, TSRN_NID_SHA3_384); },
         "A2 0F 30 0D 06 09 60 86 48 01 65 03 04 03 0F 05 00"},
        {"sm3WithRSA", [](WPACKET *p) { return tsrn_DER_w_algorithmIdentifier_MDWithRSAEncryption(p, -1, TSRN_NID_SM3); },
         "-1"},
        // RFC 8410 section 3.
        {"ed25519", [](WPACKET *p) { return tsrn_DER_w_algorithmIdentifier_ED25519(p, -1, nullptr); },
         "30 05 06 03 2B 65 70"},
        {"ed448", [](WPACKET *p) { return tsrn_DER_w_algorithmIdentifier_ED448(p, -1, nullptr); },
         "30 05 06 03 2B 65 71"},
        {"sm2-sm3", [](WPACKET *p) { return tsrn_DER_w_algorithmIdentifier_SM2_with_MD(p, -1, nullptr, TSRN_NID_SM3); },
         "30 0A 06 08 2A 81 1C CF 55 01 83 75"},
        {"sm2-sha256", [](WPACKET *p) { return tsrn_DER_w_algorithmIdentifier_SM2_with_MD(p, -1, nullptr, TSRN_NID_SHA256); },
         "FAIL written 0"},
        // RFC 8017 appendix A.1 / A.2.3, RFC 4055 section 3.1.
        {"rsaEncryption", [](WPACKET *p) { return tsrn_DER_w_algorithmIdentifier_RSA(p, -1, TSRN_RSA_TYPE_RSA, nullptr); },
         "30 0B 06 09 2A 86 48 86 F7 0D 01 01 01"},
        {"rsassa-pss unrestricted", [&](WPACKET *p) { return tsrn_DER_w_algorithmIdentifier_RSA(p, -1, TSRN_RSA_TYPE_RSASSAPSS, &unrestricted); },
         "30 0B 06 09 2A 86 48 86 F7 0D 01 01 0A"},
        {"rsassa-pss no record", [](WPACKET *p) { return tsrn_DER_w_algorithmIdentifier_RSA(p, -1, TSRN_RSA_TYPE_RSASSAPSS, nullptr); },
         "30 0B 06 09 2A 86 48 86 F7 0D 01 01 0A"},
        {"rsassa-pss sha256", [&](WPACKET *p) { return tsrn_DER_w_algorithmIdentifier_RSA(p, -1, TSRN_RSA_TYPE_RSASSAPSS, &pss_sha256); },
         "30 41 06 09 2A 86 48 86 F7 0D 01 01 0A " + pss_sha256_params},
        {"rsassa-pss defaults", [&](WPACKET *p) { return tsrn_DER_w_algorithmIdentifier_RSA(p, -1, TSRN_RSA_TYPE_RSASSAPSS, &pss_defaults); },
         "30 0D 06 09 2A 86 48 86 F7 0D 01 01 0A 30 00"},
        {"rsa other type", [](WPACKET *p) { return tsrn_DER_w_algorithmIdentifier_RSA(p, -1, 0x2000, nullptr); },
         "FAIL written 0"},
        {"pss params salt 32", [&](WPACKET *p) { return tsrn_DER_w_RSASSA_PSS_params(p, -1, &pss_salt32); },
         "30 05 A2 03 02 01 20"},
        {"pss params sha256", [&](WPACKET *p) { return tsrn_DER_w_RSASSA_PSS_params(p, -1, &pss_sha256); },
         pss_sha256_params},
        {"pss params unrestricted", [&](WPACKET *p) { return tsrn_DER_w_RSASSA_PSS_params(p, -1, &unrestricted); },
         "FAIL written 0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(der_out(c.w), c.out) << c.name;
}

TEST(DerAlgorithmId, PssParamsRefused)
{
    // Each row spoils one field of an otherwise valid SHA-256 record, so the refusal can be traced
    // to that field.
    struct Case {
        const char *name;
        TSRN_RSA_PSS_RESTRICTION r;
        int lib, reason;  // error recorded, 0 for none
    } cases[] = {
        {"negative salt", pss(TSRN_NID_SHA256, TSRN_NID_SHA256, -1), ERR_LIB_RSA, RSA_R_INVALID_SALT_LENGTH},
        {"trailer 2", pss(TSRN_NID_SHA256, TSRN_NID_SHA256, 32, 2), ERR_LIB_RSA, RSA_R_INVALID_TRAILER},
        {"hash sha3-256", pss(TSRN_NID_SHA3_256, TSRN_NID_SHA256, 32), 0, 0},
        {"mgf1 hash md5", pss(TSRN_NID_SHA256, TSRN_NID_MD5, 32), 0, 0},
        {"mask function not mgf1", pss(TSRN_NID_SHA256, TSRN_NID_SHA256, 32, 1, TSRN_NID_SHA256), 0, 0},
    };
    for (const auto &c : cases) {
        // Clears what an earlier row may have left, since the check below also requires an empty
        // queue for some rows.
        ERR_clear_error();
        EXPECT_EQ(der_out([&](WPACKET *p) { return tsrn_DER_w_RSASSA_PSS_params(p, -1, &c.r); }),
                  "FAIL written 0")
            << c.name;
        // A bad salt or trailer records an RSA error. An unsupported digest or mask function is
        // refused without one, and the queue then yields 0.
        unsigned long e = ERR_get_error();
        if (c.lib != 0) {
            EXPECT_EQ(ERR_GET_LIB(e), c.lib) << c.name;
            EXPECT_EQ(ERR_GET_REASON(e), c.reason) << c.name;
        } else {
            EXPECT_EQ(e, 0u) << c.name;
        }
    }
}

TEST(DerAlgorithmId, NidConstantsMatchObjectTable)
{
    // The constants and the object table are separate definitions of the same numbers. The lookup
    // by short name ties them together, so a change to one alone fails here.
    const std::pair<const char *, int> rows[] = {
        {"MD2", TSRN_NID_MD2},           {"MD5", TSRN_NID_MD5},
        {"SHA1", TSRN_NID_SHA1},         {"MDC2", TSRN_NID_MDC2},
        {"MD5-SHA1", TSRN_NID_MD5_SHA1}, {"RIPEMD160", TSRN_NID_RIPEMD160},
        {"MD4", TSRN_NID_MD4},           {"SHA256", TSRN_NID_SHA256},
        {"SHA384", TSRN_NID_SHA384},     {"SHA512", TSRN_NID_SHA512},
        {"SHA224", TSRN_NID_SHA224},     {"MGF1", TSRN_NID_MGF1},
        {"SHA512-224", TSRN_NID_SHA512_224}, {"SHA512-256", TSRN_NID_SHA512_256},
        {"SHA3-224", TSRN_NID_SHA3_224}, {"SHA3-256", TSRN_NID_SHA3_256},
        {"SHA3-384", TSRN_NID_SHA3_384}, {"SHA3-512", TSRN_NID_SHA3_512},
        {"SM3", TSRN_NID_SM3},
    };
    for (const auto &[sn, nid] : rows)
        EXPECT_EQ(OBJ_sn2nid(sn), nid) << sn;
}

TEST(DigestNid, FetchedDigestsMapToNids)
{
    // The first map knows the SHA family and answers 0 for other digests. The second also covers
    // digests used in RSA signatures, such as MD5 and SM3. BLAKE2S-256 and SHAKE-256 are in
    // neither.
    struct Case {
        const char *fetch;
        int sha_nid, rsa_sign_nid;
    } cases[] = {
        {"SHA1", TSRN_NID_SHA1, TSRN_NID_SHA1},
        {"SHA-256", TSRN_NID_SHA256, TSRN_NID_SHA256},
        {"SHA2-512/224", TSRN_NID_SHA512_224, TSRN_NID_SHA512_224},
        {"SHA3-384", TSRN_NID_SHA3_384, TSRN_NID_SHA3_384},
        {"MD5", 0, TSRN_NID_MD5},
        {"MD5-SHA1", 0, TSRN_NID_MD5_SHA1},
        {"RIPEMD-160", 0, TSRN_NID_RIPEMD160},
        {"SM3", 0, TSRN_NID_SM3},
        {"BLAKE2S-256", 0, 0},
        {"SHAKE-256", 0, 0},
    };
    for (const auto &c : cases) {
        EVP_MD *md = EVP_MD_fetch(nullptr, c.fetch, nullptr);
        ASSERT_NE(md, nullptr) << c.fetch;
        // The digests are fetched under provider names such as SHA2-512/224, so the maps must
        // recognise a digest whichever of its names was asked for.
        EXPECT_EQ(tsrn_digest_get_sha_nid(md), c.sha_nid) << c.fetch;
        EXPECT_EQ(tsrn_digest_rsa_sign_get_md_nid(md), c.rsa_sign_nid) << c.fetch;
        EVP_MD_free(md);
    }
    EXPECT_EQ(tsrn_digest_get_sha_nid(nullptr), 0);
    EXPECT_EQ(tsrn_digest_rsa_sign_get_md_nid(nullptr), 0);
    // The table has an entry with a nonzero answer, so 0 for a null digest means that nothing
    // matched.
    const TSRN_DIGEST_NID one[] = {{"SHA2-256", 42}};
    EXPECT_EQ(tsrn_digest_md_to_nid(nullptr, one, 1), 0);
}

TEST(MlDsaPrehash, ObjectIdentifiers)
{
    // FIPS 204 section 5.4 / NIST hash algorithm arcs 2.16.840.1.101.3.4.2.n.
    struct Case {
        // The mix of upper and lower case in the names checks that letter case does not matter.
        const char *name;
        int arc;
        size_t len;
    } ok[] = {
        {"SHAKE-256", 12, 64}, {"shake-128", 11, 32}, {"SHA-224", 4, 28}, {"sha-256", 1, 32},
        {"SHA-384", 2, 48},    {"SHA-512", 3, 64},    {"SHA3-224", 7, 28}, {"sha3-256", 8, 32},
        {"SHA3-384", 9, 48},   {"SHA3-512", 10, 64},
    };
    for (const auto &c : ok) {
        const unsigned char *oid = nullptr;
        size_t oid_len = 0, len = 0;
        ASSERT_EQ(tsrn_ml_dsa_prehash_oid(c.name, &oid, &oid_len, &len), 1) << c.name;
        // The complete DER encoding: tag 06, length 09, eight bytes shared by all the hashes, and
        // the arc as the last byte. SHA-512 therefore ends in 03.
        const unsigned char want[] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                      static_cast<unsigned char>(c.arc)};
        EXPECT_EQ(tohex(oid, oid_len), tohex(want, sizeof want)) << c.name;
        // The length is that of the pre-hash output. The SHAKE functions have no fixed size, so it
        // is set to 32 bytes for SHAKE-128 and 64 for SHAKE-256.
        EXPECT_EQ(len, c.len) << c.name;
    }
    // Other spellings of accepted hashes are refused too: SHA-256 is known but SHA2-256 is not,
    // and SHAKE256 fails for want of its hyphen. The caller has to pass the exact name.
    for (const char *bad : {"SHA2-256", "SHA-512/256", "SHA-512/224", "SHA1", "", "SHAKE256"}) {
        const unsigned char *oid = nullptr;
        size_t oid_len = 0, len = 0;
        EXPECT_EQ(tsrn_ml_dsa_prehash_oid(bad, &oid, &oid_len, &len), 0) << bad;
    }
}

}  // namespace
