// ECDSA behaviour: size bounds, round trips on every prime curve with each
// nonce type, digest cutting by bits, range and encoding refusals, caller
// setup values and the deterministic entry point.
#include "ecdsa_test_util.h"

namespace {

using namespace ecdsatest;

// Exercises signing and verifying through the one-shot, the signature-object and the deterministic
// calls, from size queries to a published test vector. Each test builds its own keys with new_key,
// which sets only the curve, or generated_key, which adds a key pair. Verification has three
// outcomes that the tests keep apart: 1 for a match, 0 for a mismatch or an out-of-range value,
// and -1 for bad encoding or an unusable key. Reasons come from the error queue through
// last_reason, which also empties it, so it must directly follow the call it examines.
TEST(Ecdsa, SizeBounds)
{
    // P-256: a 32-byte order with its top bit set takes a zero byte and a 2-byte header, 35 in
    // all; twice that plus the 2-byte sequence header is 72. P-384 gives 2 * 51 + 2 = 104. P-521's
    // 66 bytes start with 01 and need no zero byte, but 2 * 68 = 136 exceeds 127, so the sequence
    // header takes 3 bytes: 139.
    for (auto [nid, size] : {std::pair{NID_prime256v1, 72}, {NID_secp384r1, 104},
                             {NID_secp521r1, 139}}) {
        Key key = new_key(nid);
        unsigned int len = 0;
        // A null output asks only for the size, which needs neither a digest nor a key pair.
        EXPECT_EQ(ECDSA_sign(0, nullptr, 0, nullptr, &len, key.get()), 1);
        EXPECT_EQ(len, (unsigned int)size);
        EXPECT_EQ(ECDSA_size(key.get()), size);
    }
    EXPECT_EQ(ECDSA_size(nullptr), 0);
}

// The size is worked out from the order's width: on every built-in curve it
// is the length of the DER signature whose r and s are the order itself.
TEST(Ecdsa, SizeIsTheEncodingOfTheOrderTwice)
{
    // The table has no count; index i past its end yields 0.
    for (size_t i = 0; tsrn_ec_builtin_curve_nid(i) != 0; i++) {
        const int nid = tsrn_ec_builtin_curve_nid(i);
        SCOPED_TRACE(OBJ_nid2sn(nid));
        Key key(EC_KEY_new_by_curve_name(nid));
        ASSERT_NE(key, nullptr);
        const BIGNUM *order = EC_GROUP_get0_order(EC_KEY_get0_group(key.get()));
        Sig sig(ECDSA_SIG_new());
        // Two clones, because the signature frees r and s separately and the order still belongs
        // to the group.
        ASSERT_TRUE(ECDSA_SIG_set0(sig.get(), BN_clone(order), BN_clone(order)));
        // A null output makes the encoder return the length alone. Valid r and s are below the
        // order, so no signature can be longer than this.
        EXPECT_EQ(ECDSA_size(key.get()), i2d_ECDSA_SIG(sig.get(), nullptr));
    }
}

TEST(Ecdsa, RoundTripsOnPrimeCurves)
{
    const int nids[] = {NID_prime192v1, NID_secp224r1, NID_prime256v1, NID_secp384r1,
                        NID_secp521r1, NID_secp256k1, NID_brainpoolP256r1, NID_brainpoolP384r1,
                        NID_brainpoolP512r1, NID_secp160r1};
    // 32 bytes is more than the 160-bit, 192-bit and 224-bit class orders hold, so those curves
    // also exercise the cut.
    const Bytes md = digest("SHA2-256", {'s', 'a', 'm', 'p', 'l', 'e'});
    for (int nid : nids) {
        SCOPED_TRACE(OBJ_nid2sn(nid));
        Key key = generated_key(nid);
        ASSERT_NE(key, nullptr);
        const Bytes a = sign(key.get(), md), b = sign(key.get(), md);
        // Each call draws a new nonce, so equal signatures would mean a repeated one.
        EXPECT_NE(a, b);
        EXPECT_EQ(verify(key.get(), md, a), 1);
        EXPECT_EQ(verify(key.get(), md, b), 1);
        Bytes other = md;
        // The top bit of the first byte survives the cut on every curve.
        other[0] ^= 0x80;
        EXPECT_EQ(verify(key.get(), other, a), 0);
        // Deterministic nonces: the same signature for the same digest name.
        Bytes d1((size_t)ECDSA_size(key.get())), d2 = d1, d3 = d1;
        unsigned int l1 = 0, l2 = 0, l3 = 0;
        ASSERT_EQ(tsrn_ecdsa_deterministic_sign(md.data(), 32, d1.data(), &l1, key.get(), 1,
                                                "SHA2-256", nullptr, nullptr),
                  1);
        ASSERT_EQ(tsrn_ecdsa_deterministic_sign(md.data(), 32, d2.data(), &l2, key.get(), 1,
                                                "SHA2-256", nullptr, nullptr),
                  1);
        // The digest bytes stay the same and only the name changes. That alters the nonce and so
        // the signature, yet it still verifies, since a verifier does not depend on how the nonce
        // was chosen.
        ASSERT_EQ(tsrn_ecdsa_deterministic_sign(md.data(), 32, d3.data(), &l3, key.get(), 1,
                                                "SHA2-512", nullptr, nullptr),
                  1);
        // DER lengths vary from one signature to the next, so the buffers are cut to what was
        // written before they are compared.
        d1.resize(l1);
        d2.resize(l2);
        d3.resize(l3);
        EXPECT_EQ(d1, d2);
        EXPECT_NE(d1, d3);
        EXPECT_EQ(verify(key.get(), md, d1), 1);
        EXPECT_EQ(verify(key.get(), md, d3), 1);
    }
}

TEST(Ecdsa, DigestsAreCutByBits)
{
    // P-256: bytes after the 32nd do not count.
    Key p256 = generated_key(NID_prime256v1);
    Bytes md64 = digest("SHA2-512", {'x'});
    const Bytes sig = sign(p256.get(), md64);
    md64[40] ^= 1;
    EXPECT_EQ(verify(p256.get(), md64, sig), 1);
    // Byte 31 is the last one kept. The earlier flip in byte 40 stays in place and has no effect.
    md64[31] ^= 1;
    EXPECT_EQ(verify(p256.get(), md64, sig), 0);
    // P-521 (521-bit order): a 66-byte digest loses its last 7 bits.
    Key p521 = generated_key(NID_secp521r1);
    Bytes md66 = digest("SHAKE256", {'y'}, 66);
    const Bytes sig521 = sign(p521.get(), md66);
    // 66 bytes are 528 bits, 7 more than the order's 521. The mask 0x7F touches just those 7; 0x80
    // below flips the last bit that counts.
    md66[65] ^= 0x7F;
    EXPECT_EQ(verify(p521.get(), md66, sig521), 1);
    md66[65] ^= 0x80;
    EXPECT_EQ(verify(p521.get(), md66, sig521), 0);
}

TEST(Ecdsa, Refusals)
{
    Key key = generated_key(NID_prime256v1);
    const Bytes md(32, 0x42);
    const Bytes good = sign(key.get(), md);
    const BIGNUM *order = EC_GROUP_get0_order(EC_KEY_get0_group(key.get()));
    const unsigned char *p = good.data();
    // r0 and s0 are borrowed from this decoded signature, so it has to outlive the table below.
    Sig s(d2i_ECDSA_SIG(nullptr, &p, (long)good.size()));
    ASSERT_NE(s, nullptr);
    const BIGNUM *r0, *s0;
    ECDSA_SIG_get0(s.get(), &r0, &s0);
    Bn zero(BN_create()), neg(BN_clone(r0));
    BN_set_sign(neg.get(), 1);
    // Each row spoils one value and keeps the other right, so the refusal can only come from the
    // spoiled one.
    const struct {
        const char *what;
        const BIGNUM *r, *s;
    } ranges[] = {{"r = 0", zero.get(), s0}, {"s = 0", r0, zero.get()}, {"r = n", order, s0},
                  {"s = n", r0, order}, {"r < 0", neg.get(), s0}};
    for (const auto &c : ranges) {
        SCOPED_TRACE(c.what);
        Sig bad(ECDSA_SIG_new());
        // The rows lend their numbers and set0 takes ownership, hence the clones.
        ASSERT_TRUE(ECDSA_SIG_set0(bad.get(), BN_clone(c.r), BN_clone(c.s)));
        EXPECT_EQ(ECDSA_do_verify(md.data(), 32, bad.get(), key.get()), 0);
        EXPECT_EQ(last_reason(), EC_R_BAD_SIGNATURE);
    }
    // Non-canonical encodings of a right signature.
    Bytes trailing = good;
    trailing.push_back(0);
    // The body is at most 70 bytes, so DER demands the one-byte length; 81 followed by the same
    // length is valid BER only.
    Bytes longform = {0x30, 0x81, good[1]};
    longform.insert(longform.end(), good.begin() + 2, good.end());
    EXPECT_EQ(verify(key.get(), md, trailing), -1);
    EXPECT_EQ(verify(key.get(), md, longform), -1);
    EXPECT_EQ(verify(key.get(), md, Bytes(good.begin(), good.end() - 1)), -1);

    // The deterministic entry point needs a digest name and an output.
    unsigned int len = 0;
    Bytes out(80);
    EXPECT_EQ(tsrn_ecdsa_deterministic_sign(md.data(), 32, out.data(), &len, key.get(), 1,
                                            nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(last_reason(), EC_R_INVALID_DIGEST);
    EXPECT_EQ(tsrn_ecdsa_deterministic_sign(md.data(), 32, nullptr, &len, key.get(), 1,
                                            "SHA2-256", nullptr, nullptr),
              0);
    EXPECT_NE(last_reason(), 0);
    // No private key; no public key.
    Key pub_only = new_key(NID_prime256v1);
    ASSERT_TRUE(EC_KEY_set_public_key(pub_only.get(), EC_KEY_get0_public_key(key.get())));
    EXPECT_EQ(ECDSA_do_sign(md.data(), 32, pub_only.get()), nullptr);
    EXPECT_EQ(last_reason(), EC_R_MISSING_PRIVATE_KEY);
    // The same key still verifies, which shows that only the private half was missing.
    EXPECT_EQ(verify(pub_only.get(), md, good), 1);
    Key empty = new_key(NID_prime256v1);
    EXPECT_EQ(ECDSA_do_verify(md.data(), 32, s.get(), empty.get()), -1);
    EXPECT_EQ(last_reason(), EC_R_MISSING_PARAMETERS);
}

TEST(Ecdsa, CallerSetupValues)
{
    Key key = generated_key(NID_prime256v1);
    const EC_GROUP *group = EC_KEY_get0_group(key.get());
    const BIGNUM *order = EC_GROUP_get0_order(group);
    BIGNUM *kinv = nullptr, *r = nullptr;
    ASSERT_EQ(tsrn_ecdsa_sign_setup(key.get(), nullptr, &kinv, &r), 1);
    // The wrappers free the pair at the end; the raw pointers stay usable, as signing only borrows
    // them and both calls below need them.
    Bn kinv_owned(kinv), r_owned(r);
    const Bytes md(32, 0x24);
    Sig s(ECDSA_do_sign_ex(md.data(), 32, kinv, r, key.get()));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ECDSA_do_verify(md.data(), 32, s.get(), key.get()), 1);
    const BIGNUM *sr;
    ECDSA_SIG_get0(s.get(), &sr, nullptr);
    // The signature must carry the r that belongs to the given inverse, not one from a new nonce.
    EXPECT_EQ(BN_compare(sr, r), 0);
    // A digest m = -r * priv (mod n) makes s = 0: no retry with given values.
    BN_CTX *ctx = BN_CTX_create();
    Bn m(BN_create());
    ASSERT_TRUE(BN_mod_multiply(m.get(), r, EC_KEY_get0_private_key(key.get()), order, ctx));
    // s is kinv * (m + r * priv) mod n, so m = n - r * priv cancels the sum. In small numbers:
    // with n = 7 and r * priv = 3, m is 4 and 3 + 4 = 7 is 0 mod 7.
    ASSERT_TRUE(BN_mod_sub_general(m.get(), order, m.get(), order, ctx));
    BN_CTX_release(ctx);
    Bytes mdz(32);
    // Padded to the order's full 32 bytes, so the signer reads back exactly m.
    ASSERT_EQ(BN_to_bytes_be_padded(m.get(), mdz.data(), 32), 32);
    EXPECT_EQ(ECDSA_do_sign_ex(mdz.data(), 32, kinv, r, key.get()), nullptr);
    EXPECT_EQ(last_reason(), EC_R_NEED_NEW_SETUP_VALUES);
}

}  // namespace

namespace {

using namespace ecdsatest;

// RFC 6979 A.2.5: P-256, SHA-256, message "sample".
TEST(Ecdsa, Rfc6979P256Sample)
{
    Key key = new_key(NID_prime256v1);
    Bn x(bn_hex("C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721"));
    // Signing uses only the private scalar, so no public point is set.
    ASSERT_TRUE(EC_KEY_set_private_key(key.get(), x.get()));
    const Bytes md = digest("SHA2-256", {'s', 'a', 'm', 'p', 'l', 'e'});
    Bytes sig(72);
    unsigned int len = 0;
    ASSERT_EQ(tsrn_ecdsa_deterministic_sign(md.data(), 32, sig.data(), &len, key.get(), 1,
                                            "SHA2-256", nullptr, nullptr),
              1);
    const unsigned char *p = sig.data();
    Sig s(d2i_ECDSA_SIG(nullptr, &p, len));
    ASSERT_NE(s, nullptr);
    const BIGNUM *r, *sv;
    ECDSA_SIG_get0(s.get(), &r, &sv);
    Bn er(bn_hex("EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716"));
    Bn es(bn_hex("F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8"));
    // Compares the numbers rather than the encoding, so a failure points at r or s.
    EXPECT_EQ(BN_compare(r, er.get()), 0);
    EXPECT_EQ(BN_compare(sv, es.get()), 0);
}

}  // namespace
