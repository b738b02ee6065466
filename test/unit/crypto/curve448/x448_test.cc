// X448: RFC 7748 known answers (sections 5.2 and 6.2), Wycheproof, the
// all-zero refusal, the field's and scalars' edges, and Nettle on random keys.
#include <gtest/gtest.h>
#include <nettle/curve448.h>

#include "crypto/curve448.h"
#include "ecx_vectors.h"

using namespace ecx_test;

namespace {

// Runs the bare ladder and drops its return value, so an all-zero result comes back as 56 bytes
// instead of a refusal.
Bytes x448(const Bytes &k, const Bytes &u)
{
    Bytes out(56);
    (void)c448_x448_ladder(out.data(), k.data(), u.data());
    return out;
}

// Iterates the RFC 7748 chain: each round computes a new k from k and u, and the old k becomes the
// next u. With n = 1 the result is X448(5, 5).
std::string iterate(int n)
{
    Bytes k(56, 0), u(56, 0);
    k[0] = u[0] = 5;
    for (int i = 0; i < n; i++) {
        Bytes r = x448(k, u);
        // u must take the old k before k is overwritten, which is why the result waits in r.
        u = k;
        k = r;
    }
    return tohex(k);
}

TEST(X448, Rfc7748KnownAnswers)
{
    EXPECT_EQ(tohex(x448(hex("3d262fddf9ec8e88495266fea19a34d28882acef045104d0d1aae121700a779c"
                             "984c24f8cdd78fbff44943eba368f54b29259a4f1c600ad3"),
                         hex("06fce640fa3487bfda5f6cf2d5263f8aad88334cbd07437f020f08f9814dc031"
                             "ddbdc38c19c6da2583fa5429db94ada18aa7a7fb4ef8a086"))),
              "ce3e4ff95a60dc6697da1db1d85e6afbdf79b50a2412d7546d5f239fe14fbaadeb445fc66a01b077"
              "9d98223961111e21766282f73dd96b6f");
    EXPECT_EQ(tohex(x448(hex("203d494428b8399352665ddca42f9de8fef600908e0d461cb021f8c538345dd7"
                             "7c3e4806e25f46d3315c44e0a5b4371282dd2c8d5be3095f"),
                         hex("0fbcc2f993cd56d3305b0b7d9e55d4c1a8fb5dbb52f8e9a1e9b6201b165d0158"
                             "94e56c4d3570bee52fe205e28a78b91cdfbde71ce8d157db"))),
              "884a02576239ff7a2f2f63b2db6a9ff37047ac13568e1e30fe63c4a7ad1b3ee3a5700df34321d620"
              "77e63633c575c1c954514e99da7c179d");
    EXPECT_EQ(iterate(1), "3f482c8a9f19b01e6c46ee9711d9dc14fd4bf67af30765c2ae2b846a4d23a8cd"
                          "0db897086239492caf350b51f833868b9bc2b3bca9cf4113");
    EXPECT_EQ(iterate(1000), "aa3b4749d55b9daf1e5b00288826c467274ce3ebbdd5c17b975e09d4af6c67cf"
                             "10d087202db88286e2b79fceea3ec353ef54faa26e219f38");

    const Bytes a = hex("9a8f4925d1519f5775cf46b04b5800d4ee9ee8bae8bc5565d498c28dd9c9baf5"
                        "74a9419744897391006382a6f127ab1d9ac2d8c0a598726b");
    const Bytes b = hex("1c306a7ac2a0e2e0990b294470cba339e6453772b075811d8fad0d1d6927c120"
                        "bb5ee8972b0d3e21374c9c921b09d1b0366f10b65173992d");
    const Bytes apub = hex("9b08f7cc31b7e3e67d22d5aea121074a273bd2b83de09c63faa73d2c22c5d9bb"
                           "c836647241d953d40c5b12da88120d53177f80e532c41fa0");
    const Bytes bpub = hex("3eb7a829b0cd20f5bcfc0b599b6feccf6da4627107bdb0d4f345b43027d8b972"
                           "fc3e34fb4232a13ca706dcb57aec3dae07bdc1c67bf33609");
    const std::string shared = "07fff4181ac6cc95ec1c16a94a0f74d12da232ce40a77552281d282bb60c0b56"
                               "fd2464c335543936521c24403085d59a449a5037514a879d";
    Bytes out(56);
    tsrn_x448_public_from_private(out.data(), a.data());
    EXPECT_EQ(out, apub);
    tsrn_x448_public_from_private(out.data(), b.data());
    EXPECT_EQ(out, bpub);
    // Each side combines its own private key with the other's public key, and both must reach the
    // same secret. out is reused, so each call has to overwrite it fully.
    EXPECT_EQ(tsrn_x448(out.data(), a.data(), bpub.data()), 1);
    EXPECT_EQ(tohex(out), shared);
    EXPECT_EQ(tsrn_x448(out.data(), b.data(), apub.data()), 1);
    EXPECT_EQ(tohex(out), shared);
}

TEST(X448, FULL_Rfc7748MillionIterations)
{
    // This is a thousand times the longest chain in the known-answer test, and an error in any
    // round would carry through to the final value.
    EXPECT_EQ(iterate(1000000), "077f453681caca3693198420bbe515cae0002472519b3e67661a7e89cab94695"
                                "c8f4bcd66e61b9b9c946da8d524de3d69bd9d9d66b997e37");
}

TEST(X448, Wycheproof)
{
    const auto doc = wycheproof("x448_test.json");
    int n = 0;
    for (const auto &g : doc["testGroups"])
        for (const auto &t : g["tests"]) {
            const Bytes pub = hex(t["public"]), priv = hex(t["private"]);
            const Bytes want = hex(t["shared"]);
            SCOPED_TRACE("tcId " + std::to_string(t["tcId"].get<int>()));
            // tsrn_x448 takes bare pointers, so a peer key of another length cannot be passed on.
            // Such vectors must be marked invalid, and they are not counted in n.
            if (pub.size() != 56) {
                EXPECT_EQ(t["result"], "invalid");
                continue;
            }
            Bytes out(56);
            const int ok = tsrn_x448(out.data(), priv.data(), pub.data());
            // The output is compared even when the call refuses, so a refused exchange must still
            // leave 56 zero bytes.
            EXPECT_EQ(out, want);
            // Success is expected exactly when the shared secret is not all zero, whatever result
            // label the vector carries.
            EXPECT_EQ(ok, want != Bytes(56, 0));
            n++;
        }
    // Keeps the test from passing when few or no vectors were run.
    EXPECT_GT(n, 400);
}

// Peers 0, 1 and p - 1 give the refused zero; p + 5 acts as 5; clamped
// bits change nothing.
TEST(X448, EdgesAndClamping)
{
    Rng rng(448);
    const Bytes k = rng.bytes(56);
    Bytes out(56);
    Bytes p(56, 0xff);
    // Little-endian p = 2^448 - 2^224 - 1 is 0xff throughout except for byte 28, where bit 224 is
    // clear.
    p[28] = 0xfe;
    Bytes pm1 = p;
    pm1[0] = 0xfe;
    for (const Bytes &u : {Bytes(56, 0), Bytes{1}, pm1}) {
        Bytes uu = u;
        // Bytes{1} is a single byte of value 1, so it is padded with zeros to the full 56 bytes.
        uu.resize(56, 0);
        EXPECT_EQ(tsrn_x448(out.data(), k.data(), uu.data()), 0);
        EXPECT_EQ(out, Bytes(56, 0));
    }
    Bytes five(56, 0);
    five[0] = 5;
    // p + 5 = 2^448 - 2^224 + 4.
    Bytes pp5(56, 0);
    pp5[0] = 4;
    for (int i = 28; i < 56; i++)
        pp5[i] = 0xff;
    // The u-coordinate may be at or above p and is reduced, not refused, so both encodings must
    // give the same output.
    EXPECT_EQ(x448(k, pp5), x448(k, five));
    Bytes k2 = k;
    // Clamping clears the two lowest bits of byte 0 and sets the top bit of byte 55, so flipping
    // these three bits must not alter the scalar used.
    k2[0] ^= 3;
    k2[55] ^= 0x80;
    EXPECT_EQ(x448(k2, five), x448(k, five));
}

TEST(X448, MatchesNettle)
{
    Rng rng(44);
    for (int i = 0; i < 64; i++) {
        // u is left as random bytes, so it need not be the coordinate of a point on the curve
        // itself; both ladders must agree on it regardless.
        const Bytes k = rng.bytes(56), u = rng.bytes(56);
        Bytes n(56), pub(56), npub(56);
        nettle_curve448_mul(n.data(), k.data(), u.data());
        EXPECT_EQ(x448(k, u), n);
        tsrn_x448_public_from_private(pub.data(), k.data());
        nettle_curve448_mul_g(npub.data(), k.data());
        EXPECT_EQ(pub, npub);
    }
}

// Field edges: decoding range, isr, unreduced serialisation.
TEST(Curve448Field, Edges)
{
    Bytes p(56, 0xff);
    p[28] = 0xfe;
    c448_field a, r;
    // p is reported as out of range, yet the limbs are still filled in: the serialisation below
    // reduces them to zero.
    EXPECT_EQ(c448_field_deserialize(&a, p.data()), 0u);
    Bytes out(56);
    c448_field_serialize(out.data(), &a);
    EXPECT_EQ(out, Bytes(56, 0));
    Bytes pm1 = p;
    pm1[0] = 0xfe;
    // p - 1 is the largest value accepted, and it returns the all-ones mask.
    EXPECT_EQ(c448_field_deserialize(&a, pm1.data()), 0xffffffffu);
    EXPECT_EQ(c448_field_deserialize(&a, Bytes(56, 0xff).data()), 0u);

    // p + 5 in limbs serialises as 5.
    for (int i = 0; i < 8; i++)
        a.limb[i] = i == 4 ? 0xfffffffffffffeULL : 0xffffffffffffffULL;
    // Limbs hold 56 bits and limb 4 starts at bit 224, so the loop above wrote p. Limb 0 now
    // becomes 2^56 + 4, beyond 56 bits, so serialising has to carry as well as subtract p.
    a.limb[0] += 5;
    c448_field_serialize(out.data(), &a);
    Bytes five(56, 0);
    five[0] = 5;
    EXPECT_EQ(out, five);

    c448_field zero = {{0}}, one = {{1}};
    // Zero has no inverse square root: the mask is 0 and the output is zero as well.
    EXPECT_EQ(c448_field_isr(&r, &zero), 0u);
    EXPECT_EQ(c448_field_eq(&r, &zero), 0xffffffffu);
    EXPECT_EQ(c448_field_isr(&r, &one), 0xffffffffu);
    EXPECT_EQ(c448_field_eq(&r, &one), 0xffffffffu);
    // -1 is not a square modulo p (p = 3 mod 4).
    c448_field m1;
    c448_field_sub(&m1, &zero, &one);
    EXPECT_EQ(c448_field_isr(&r, &m1), 0u);
}

// Scalar edges: halving, wrap-around, long decoding of 57 and 114 bytes.
TEST(Curve448Scalar, Edges)
{
    c448_scalar one = {{1}}, s, t;
    // 1 is odd, so L, also odd, must be added before halving. Doubling the half gives L + 1, which
    // has to reduce to 1.
    c448_scalar_halve(&s, &one);  // (L + 1) / 2
    c448_scalar_add(&t, &s, &s);
    // memcmp compares raw limbs, so it passes only if the result is fully reduced, not merely
    // congruent.
    EXPECT_EQ(0, memcmp(&t, &one, sizeof(t)));
    c448_scalar zero = {{0}}, lm1;
    c448_scalar_sub(&lm1, &zero, &one);  // L - 1
    // The sum is exactly L, the boundary case that must become 0 and not stay at L.
    c448_scalar_add(&t, &lm1, &one);
    EXPECT_EQ(0, memcmp(&t, &zero, sizeof(t)));

    Rng rng(5);
    Bytes b57 = rng.bytes(56);
    // A zero 57th byte adds nothing to the value, so decoding 57 or 56 bytes must give the same
    // scalar.
    b57.push_back(0);
    c448_scalar_decode_long(&s, b57.data(), 57);
    c448_scalar_decode_long(&t, b57.data(), 56);
    EXPECT_EQ(0, memcmp(&s, &t, sizeof(t)));
    // With length 0 no byte may count, and the result is the zero scalar.
    c448_scalar_decode_long(&s, b57.data(), 0);
    EXPECT_EQ(0, memcmp(&s, &zero, sizeof(s)));
    // 114 bytes: x = lo + 2^448 hi, so decode(x) = decode(lo) + 2^448 decode(hi).
    const Bytes x = rng.bytes(114);
    c448_scalar lo, hi, two448, want;
    c448_scalar_decode_long(&lo, x.data(), 56);
    // The high part is the remaining 58 bytes, 464 bits, so it is itself longer than L and gets
    // reduced.
    c448_scalar_decode_long(&hi, x.data() + 56, 58);
    Bytes b(57, 0);
    // Byte 56 starts at bit 448. 2^448 exceeds L, so two448 holds its residue, and the
    // multiplication and addition below rebuild x modulo L.
    b[56] = 1;  // 2^448
    c448_scalar_decode_long(&two448, b.data(), 57);
    c448_scalar_mul(&want, &hi, &two448);
    c448_scalar_add(&want, &want, &lo);
    c448_scalar_decode_long(&s, x.data(), 114);
    EXPECT_EQ(0, memcmp(&s, &want, sizeof(s)));
}

}  // namespace
