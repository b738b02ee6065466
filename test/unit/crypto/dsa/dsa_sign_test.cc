// DSA signing and verification: the Wycheproof verification files (DER and
// r||s, the latter turned into DER here), signing round trips, nonce types,
// the size query and the refusals.
#include <tessarn/ecdsa.h>

#include "dsa_test_util.h"

namespace {

using namespace dsatest;

// Signs in two calls: a null buffer only asks for the largest possible size, then the real call
// writes the signature and sets len to what it used.
Bytes sign_der(DSA *dsa, const Bytes &md, unsigned int nonce_type, const char *name)
{
    unsigned int len = 0;
    EXPECT_EQ(tsrn_dsa_sign_der(0, md.data(), (int)md.size(), nullptr, &len, dsa, nonce_type,
                                name, nullptr, nullptr),
              1);
    Bytes sig(len);
    EXPECT_EQ(tsrn_dsa_sign_der(0, md.data(), (int)md.size(), sig.data(), &len, dsa, nonce_type,
                                name, nullptr, nullptr),
              1);
    // The second length can be smaller than the first: with a 256-bit q the query says 72, but an
    // r and s whose top bits are both clear need no padding byte and take 70.
    sig.resize(len);
    return sig;
}

int verify_der(DSA *dsa, const Bytes &md, const Bytes &sig)
{
    return DSA_verify_der(0, md.data(), (int)md.size(), sig.data(), (int)sig.size(), dsa);
}

// r||s of equal halves as DER; empty when the length cannot be split.
Bytes p1363_to_der(const Bytes &raw, size_t half)
{
    // For a 32-byte q raw has to be 64 bytes. The empty result stands for a refused signature, and
    // the Wycheproof test counts it as 0 without calling the verifier.
    if (raw.size() != 2 * half)
        return {};
    // An ECDSA signature has the same DER form as a DSA one, a SEQUENCE of two INTEGERs, so its
    // encoder serves here. Going through numbers also drops the leading zeros that the fixed-width
    // halves may carry.
    ECDSA_SIG *s = ECDSA_SIG_new();
    // The signature object takes over both numbers, so freeing s below is enough.
    ECDSA_SIG_set0(s, BN_from_bytes_be(raw.data(), (int)half, nullptr),
                   BN_from_bytes_be(raw.data() + half, (int)half, nullptr));
    unsigned char *out = nullptr;
    const int n = i2d_ECDSA_SIG(s, &out);
    Bytes der(out, out + (n > 0 ? n : 0));
    TSRN_free(out);
    ECDSA_SIG_free(s);
    return der;
}

// Other hash names give null, on which the caller stops the test, so a vector file with a new hash
// cannot pass unnoticed.
const char *digest_name(const std::string &sha)
{
    return sha == "SHA-224" ? "SHA2-224" : sha == "SHA-256" ? "SHA2-256" : nullptr;
}

TEST(DsaSign, Wycheproof)
{
    const char *files[] = {
        "dsa_2048_224_sha224_test.json", "dsa_2048_224_sha224_p1363_test.json",
        "dsa_2048_224_sha256_test.json", "dsa_2048_224_sha256_p1363_test.json",
        "dsa_2048_256_sha256_test.json", "dsa_2048_256_sha256_p1363_test.json",
        "dsa_3072_256_sha256_test.json", "dsa_3072_256_sha256_p1363_test.json"};
    for (const char *file : files) {
        const bool p1363 = strstr(file, "p1363") != nullptr;
        nlohmann::json doc = load_json(std::string("wycheproof/") + file);
        size_t valid = 0, invalid = 0;
        for (const auto &grp : doc["testGroups"]) {
            Dsa dsa = key_from_group(grp["publicKey"], true);
            const char *md = digest_name(grp["sha"]);
            ASSERT_NE(md, nullptr) << file;
            // Width of one half in the r||s files, rounded up to whole bytes: 28 for a 224-bit q,
            // 32 for a 256-bit one.
            const size_t half = (size_t)(BN_bit_length(DSA_peek_q(dsa.get())) + 7) / 8;
            for (const auto &t : grp["tests"]) {
                SCOPED_TRACE(std::string(file) + " tcId " + std::to_string((int)t["tcId"]));
                Bytes sig = unhex(t["sig"]);
                if (p1363)
                    sig = p1363_to_der(sig, half);
                // An empty signature, given as such or left by a failed split, counts as not
                // verified.
                const int r = sig.empty() ? 0 : verify_der(dsa.get(), digest(md, unhex(t["msg"])), sig);
                // Refused signatures can leave error records; they are dropped so that they do not
                // pile up across the cases.
                ERR_clear_error();
                if (t["result"] == "valid") {
                    EXPECT_EQ(r, 1);
                    valid++;
                } else if (t["result"] == "invalid") {
                    // Malformed DER gives -1 and a wrong value gives 0, so the check is for
                    // anything but 1. Results other than valid and invalid are run but not judged.
                    EXPECT_NE(r, 1);
                    invalid++;
                }
            }
        }
        // Guards against a file whose groups or results no longer match what the loop looks for,
        // which would otherwise pass without testing anything.
        EXPECT_GT(valid, 0u) << file;
        EXPECT_GT(invalid, 0u) << file;
    }
}

TEST(DsaSign, RoundTripsAndNonceTypes)
{
    Dsa dsa = domain_2048_256();
    ASSERT_TRUE(DSA_make_key(dsa.get()));
    // 64 bytes against a 32-byte q, so half of the digest lies beyond what the signature covers;
    // md32 is the half that counts.
    const Bytes md64 = digest("SHA2-512", {'a', 'b', 'c'});
    const Bytes md32(md64.begin(), md64.begin() + 32);
    for (unsigned int type : {DSA_NONCE_HEDGED, DSA_NONCE_DETERMINISTIC}) {
        SCOPED_TRACE(type);
        const Bytes a = sign_der(dsa.get(), md64, type, "SHA2-512");
        const Bytes b = sign_der(dsa.get(), md64, type, "SHA2-512");
        // Two signatures of the same digest are equal with the deterministic nonce and must differ
        // with the hedged one.
        EXPECT_EQ(a == b, type == DSA_NONCE_DETERMINISTIC);
        // Only the first 32 bytes of a longer digest count.
        EXPECT_EQ(verify_der(dsa.get(), md64, a), 1);
        EXPECT_EQ(verify_der(dsa.get(), md32, a), 1);
        Bytes other = md64;
        // Byte 31 is the last one covered, so changing one bit of it breaks the signature; byte
        // 32, changed below, is the first one ignored.
        other[31] ^= 1;
        EXPECT_EQ(verify_der(dsa.get(), other, a), 0);
        other = md64;
        other[32] ^= 1;
        EXPECT_EQ(verify_der(dsa.get(), other, a), 1);
    }
    // Another digest name, another deterministic nonce.
    EXPECT_NE(sign_der(dsa.get(), md64, DSA_NONCE_DETERMINISTIC, "SHA2-512"),
              sign_der(dsa.get(), md64, DSA_NONCE_DETERMINISTIC, "SHA2-256"));
    // The table's signing slot and the random-nonce setup.
    Sig s(tsrn_dsa_do_sign_int(md32.data(), 32, dsa.get(), DSA_NONCE_HEDGED, nullptr, nullptr,
                               nullptr));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(DSA_check_signature(md32.data(), 32, s.get(), dsa.get()), 1);
    BIGNUM *kinv = nullptr;
    Bn r(BN_create());
    EXPECT_EQ(DSA_builtin_method()->sign_setup(dsa.get(), nullptr, &kinv, (BIGNUM **)&r), 1);
    EXPECT_NE(kinv, nullptr);
    // kinv is handed to the caller. It is wiped on release because anyone who knows the nonce of a
    // signature can compute the private key from it.
    BN_release_wiped(kinv);
}

TEST(DsaSign, SizeQueryAndSigningRefusals)
{
    Dsa dsa = domain_2048_256();
    const Bytes md(32, 0x5A);
    unsigned int len = 0;
    // No private key.
    unsigned char buf[80];
    // This has to run before DSA_make_key, while the object holds nothing but the domain.
    EXPECT_EQ(tsrn_dsa_sign_der(0, md.data(), 32, buf, &len, dsa.get(), 0, nullptr, nullptr,
                                nullptr),
              0);
    EXPECT_EQ(last_reason(), DSA_R_MISSING_PRIVATE_KEY);
    ASSERT_TRUE(DSA_make_key(dsa.get()));
    EXPECT_EQ(tsrn_dsa_sign_der(0, md.data(), 32, nullptr, &len, dsa.get(), 0, nullptr, nullptr,
                                nullptr),
              1);
    // The largest DER for a 256-bit q: 2 header bytes plus two INTEGERs of 2 + 33 bytes, the 33rd
    // being the zero in front of a set top bit.
    EXPECT_EQ(len, 72u);
    // A key without q has no signature size: a failure, not a 4 GiB length.
    Dsa noq(DSA_create());
    // A value that no call returns here, so the 0 checked below must have been written by the
    // failing call.
    len = 123;
    EXPECT_EQ(tsrn_dsa_sign_der(0, md.data(), 32, nullptr, &len, noq.get(), 0, nullptr, nullptr,
                                nullptr),
              0);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(last_reason(), DSA_R_MISSING_PARAMETERS);
    EXPECT_EQ(tsrn_dsa_do_sign_int(md.data(), 32, noq.get(), 0, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(last_reason(), DSA_R_MISSING_PARAMETERS);

    // q of 120 bits cannot sign; q of 192 bits signs but does not verify.
    const BIGNUM *p, *g;
    DSA_peek_domain(dsa.get(), &p, nullptr, &g);
    Dsa small(DSA_create());
    ASSERT_TRUE(DSA_adopt_domain(small.get(), BN_clone(p), bn_hex("B1D2C3E4F5061728394A5B6C7D8E9F"),
                                 BN_clone(g)));
    // Only x is set, which is what signing needs; the refusal therefore comes from the size of q
    // and not from a missing key.
    ASSERT_TRUE(DSA_adopt_keys(small.get(), nullptr, bn_hex("1234")));
    EXPECT_EQ(tsrn_dsa_do_sign_int(md.data(), 32, small.get(), 0, nullptr, nullptr, nullptr),
              nullptr);
    // The refusal is reported with the bignum library's reason, not with one of DSA's own.
    EXPECT_EQ(last_reason(), ERR_GET_REASON(ERR_R_BN_LIB));
    Dsa q192(DSA_create());
    ASSERT_TRUE(DSA_adopt_domain(q192.get(), BN_clone(p),
                                 bn_hex("FFFFFFFFFFFFFFFFFFFFFFFF99DEF836146BC9B1B4D22831"),
                                 BN_clone(g)));
    // The public value belongs to another key and does not match x. That does not matter, because
    // the verifier has to refuse q by its size: the -1 and the reason tell this from the 0 of a
    // mere mismatch.
    ASSERT_TRUE(DSA_adopt_keys(q192.get(), BN_clone(DSA_peek_pub_key(dsa.get())), bn_hex("1234")));
    Sig s(tsrn_dsa_do_sign_int(md.data(), 32, q192.get(), 0, nullptr, nullptr, nullptr));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(DSA_check_signature(md.data(), 32, s.get(), q192.get()), -1);
    EXPECT_EQ(last_reason(), DSA_R_BAD_Q_VALUE);
}

TEST(DsaSign, VerificationRefusals)
{
    Dsa dsa = domain_2048_256();
    ASSERT_TRUE(DSA_make_key(dsa.get()));
    const Bytes md(32, 0x33);
    const Bytes good = sign_der(dsa.get(), md, 0, nullptr);
    // The refusals below mean something only if the unchanged signature verifies.
    ASSERT_EQ(verify_der(dsa.get(), md, good), 1);
    const BIGNUM *q = DSA_peek_q(dsa.get());
    Sig s(DSA_SIGNATURE_create());
    const unsigned char *in = good.data();
    Sig fresh(DSA_SIGNATURE_from_der(nullptr, &in, (long)good.size()));
    ASSERT_NE(fresh, nullptr);
    in = good.data();
    // Decoding into an existing object has to return that same object, so s remains its only owner
    // and sp is just a second pointer to it.
    DSA_SIGNATURE *sp = s.get();
    ASSERT_EQ(DSA_SIGNATURE_from_der(&sp, &in, (long)good.size()), s.get());
    // The decoder leaves the pointer just behind the bytes it consumed, here the whole signature.
    EXPECT_EQ(in, good.data() + good.size());
    const BIGNUM *r0, *s0;
    DSA_SIGNATURE_peek(s.get(), &r0, &s0);
    // Values out of range verify as 0 without an error record.
    Bn zero(BN_create());
    // Both values must lie in 1 to q - 1. Each case puts one of them just outside and keeps the
    // other from the good signature, so only the range check can be the cause.
    const struct {
        const char *what;
        const BIGNUM *r, *s;
    } cases[] = {{"r = 0", zero.get(), s0}, {"r = q", q, s0}, {"s = q", r0, q}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Sig bad(DSA_SIGNATURE_create());
        // bad takes over what it is given, while r0, s0 and q still belong to s and dsa; hence the
        // clones.
        ASSERT_TRUE(DSA_SIGNATURE_adopt(bad.get(), BN_clone(c.r), BN_clone(c.s)));
        EXPECT_EQ(DSA_check_signature(md.data(), 32, bad.get(), dsa.get()), 0);
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
    // Non-canonical DER: long-form length, trailing byte.
    Bytes longform = {0x30, 0x81, good[1]};
    // The content is at most 70 bytes, so good[1] is the whole length. 30 46 becomes 30 81 46: the
    // same length in a longer form, which DER forbids.
    longform.insert(longform.end(), good.begin() + 2, good.end());
    Bytes trailing = good;
    trailing.push_back(0);
    EXPECT_EQ(verify_der(dsa.get(), md, longform), -1);
    EXPECT_EQ(verify_der(dsa.get(), md, trailing), -1);
    EXPECT_EQ(DSA_verify_der(0, md.data(), 32, good.data(), -1, dsa.get()), -1);
    // p missing.
    Dsa nop(DSA_create());
    EXPECT_EQ(DSA_check_signature(md.data(), 32, s.get(), nop.get()), -1);
    EXPECT_EQ(last_reason(), DSA_R_MISSING_PARAMETERS);
}

}  // namespace
