// X25519: RFC 7748 known answers on both ladders, the three field forms
// against each other, Wycheproof, and libsodium, Nettle and Botan 2 on
// random keys.
#include <gtest/gtest.h>
#include <nettle/curve25519.h>
#include <sodium.h>

#include <cstring>

#include "cap_override.h"
#include "crypto/curve25519.h"
#include "ecx_vectors.h"

#ifdef HAVE_TEST_BOTAN
#include <botan/curve25519.h>
#endif

using namespace ecx_test;

namespace {

// The two ladders, forced through the capability vector.
struct Ladder {
    const char *name;
    bool fast;
};
const Ladder kLadders[] = {{"radix 2^51", false}, {"radix 2^64 MULX/ADX", true}};

class X25519Ladders : public ::testing::TestWithParam<Ladder> {
protected:
    void SetUp() override
    {
        if (GetParam().fast) {
            if (!fe25519_64_available())
                GTEST_SKIP() << "processor lacks BMI2 or ADX";
        } else {
            scope_.clear(2, 19);  // no ADX: the radix-2^51 path
            ASSERT_EQ(fe25519_64_available(), 0u);
        }
    }
    TsrnCapScope scope_;
};

Bytes x25519(const Bytes &k, const Bytes &u)
{
    Bytes out(32);
    x25519_ladder(out.data(), k.data(), u.data());
    return out;
}

// RFC 7748 section 5.2: k = u = 9, then k, u = X25519(k, u), k.
std::string iterate(int n)
{
    Bytes k(32, 0), u(32, 0);
    k[0] = u[0] = 9;
    for (int i = 0; i < n; i++) {
        Bytes r = x25519(k, u);
        u = k;
        k = r;
    }
    return tohex(k);
}

TEST_P(X25519Ladders, Rfc7748KnownAnswers)
{
    EXPECT_EQ(tohex(x25519(hex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4"),
                           hex("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c"))),
              "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");
    EXPECT_EQ(iterate(1), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
    EXPECT_EQ(iterate(1000), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");

    // Section 6.1.
    const Bytes a = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const Bytes b = hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    const Bytes apub = hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    const Bytes bpub = hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const std::string shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
    Bytes nine(32, 0);
    nine[0] = 9;
    EXPECT_EQ(x25519(a, nine), apub);
    EXPECT_EQ(x25519(b, nine), bpub);
    Bytes out(32);
    EXPECT_EQ(tsrn_x25519(out.data(), a.data(), bpub.data()), 1);
    EXPECT_EQ(tohex(out), shared);
    EXPECT_EQ(tsrn_x25519(out.data(), b.data(), apub.data()), 1);
    EXPECT_EQ(tohex(out), shared);
    tsrn_x25519_public_from_private(out.data(), a.data());
    EXPECT_EQ(out, apub);
    tsrn_x25519_public_from_private(out.data(), b.data());
    EXPECT_EQ(out, bpub);
}

TEST_P(X25519Ladders, SLOW_Rfc7748MillionIterations)
{
    EXPECT_EQ(iterate(1000000), "7c3911e0ab2586fd864497297e575e6f3bc601c0883c30df5f4dd2d24f665424");
}

// Every Wycheproof case: the shared secret, and the all-zero refusal.
TEST_P(X25519Ladders, Wycheproof)
{
    const auto doc = wycheproof("x25519_test.json");
    int n = 0;
    for (const auto &g : doc["testGroups"])
        for (const auto &t : g["tests"]) {
            const Bytes pub = hex(t["public"]), priv = hex(t["private"]);
            const Bytes want = hex(t["shared"]);
            Bytes out(32);
            const int ok = tsrn_x25519(out.data(), priv.data(), pub.data());
            SCOPED_TRACE("tcId " + std::to_string(t["tcId"].get<int>()));
            EXPECT_EQ(out, want);
            EXPECT_EQ(ok, want != Bytes(32, 0));
            n++;
        }
    EXPECT_GT(n, 500);
}

// Clamped-away bits of the scalar and bit 255 of u change nothing; small
// order points give the refused all-zero output.
TEST_P(X25519Ladders, ClampingAndSmallOrder)
{
    Rng rng(7);
    for (int i = 0; i < 16; i++) {
        Bytes k = rng.bytes(32), u = rng.bytes(32);
        const Bytes ref = x25519(k, u);
        Bytes k2 = k, u2 = u;
        k2[0] ^= 7;
        k2[31] ^= 0xc0;
        u2[31] ^= 0x80;
        EXPECT_EQ(x25519(k2, u2), ref);
    }
    Bytes out(32);
    const Bytes k = rng.bytes(32);
    for (const char *u : {"0000000000000000000000000000000000000000000000000000000000000000",
                          "0100000000000000000000000000000000000000000000000000000000000000",
                          "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"}) {
        EXPECT_EQ(tsrn_x25519(out.data(), k.data(), hex(u).data()), 0) << u;
        EXPECT_EQ(out, Bytes(32, 0));
    }
}

TEST_P(X25519Ladders, MatchesLibsodiumNettleAndBotan)
{
    ASSERT_GE(sodium_init(), 0);
    Rng rng(25519);
    for (int i = 0; i < 64; i++) {
        const Bytes k = rng.bytes(32), u = rng.bytes(32);
        Bytes u_low = u;
        u_low[31] &= 0x7f;  // the peers differ on bit 255; RFC 7748 masks it
        const Bytes ours = x25519(k, u);
        Bytes s(32), n(32);
        if (crypto_scalarmult_curve25519(s.data(), k.data(), u_low.data()) == 0) {
            EXPECT_EQ(ours, s);
        }
        nettle_curve25519_mul(n.data(), k.data(), u_low.data());
        EXPECT_EQ(ours, n);
#ifdef HAVE_TEST_BOTAN
        Bytes b(32);
        Botan::curve25519_donna(b.data(), k.data(), u_low.data());
        EXPECT_EQ(ours, b);
#endif
        Bytes pub(32), sp(32);
        tsrn_x25519_public_from_private(pub.data(), k.data());
        crypto_scalarmult_curve25519_base(sp.data(), k.data());
        EXPECT_EQ(pub, sp);
    }
}

INSTANTIATE_TEST_SUITE_P(Both, X25519Ladders, ::testing::ValuesIn(kLadders),
                         [](const auto &info) { return info.param.fast ? "fe64" : "fe51"; });

// ---- The three field forms on the same random inputs ----

Bytes enc10(const fe25519 &f)
{
    Bytes b(32);
    fe25519_tobytes(b.data(), &f);
    return b;
}
Bytes enc51(const fe25519_51 &f)
{
    Bytes b(32);
    fe25519_51_tobytes(b.data(), &f);
    return b;
}
Bytes enc64(const fe25519_64 &f)
{
    Bytes b(32);
    fe25519_64_tobytes(b.data(), &f);
    return b;
}

TEST(Fe25519Forms, AgreeOnRandomInputs)
{
    if (!fe25519_64_available())
        GTEST_SKIP() << "processor lacks BMI2 or ADX";
    Rng rng(1);
    for (int i = 0; i < 2000; i++) {
        Bytes a = rng.bytes(32), b = rng.bytes(32);
        if (i % 7 == 0)
            std::fill(a.begin(), a.end() - 1, 0xff);  // near p and 2^255
        fe25519 a10, b10, r10;
        fe25519_51 a51, b51, r51;
        fe25519_64 a64, b64, r64;
        fe25519_frombytes(&a10, a.data());
        fe25519_frombytes(&b10, b.data());
        fe25519_51_frombytes(&a51, a.data());
        fe25519_51_frombytes(&b51, b.data());
        fe25519_64_frombytes(&a64, a.data());
        fe25519_64_frombytes(&b64, b.data());
        EXPECT_EQ(enc51(a51), enc10(a10));
        EXPECT_EQ(enc64(a64), enc10(a10));

        fe25519_mul(&r10, &a10, &b10);
        fe25519_51_mul(&r51, &a51, &b51);
        fe25519_64_mul(&r64, &a64, &b64);
        const Bytes prod = enc10(r10);
        EXPECT_EQ(enc51(r51), prod);
        EXPECT_EQ(enc64(r64), prod);

        // A chain of the ladder's operations without intermediate encoding.
        fe25519_sub(&r10, &r10, &a10);
        fe25519_sq(&r10, &r10);
        fe25519_add(&r10, &r10, &b10);
        fe25519_51_sub(&r51, &r51, &a51);
        fe25519_51_sq(&r51, &r51);
        fe25519_51_add(&r51, &r51, &b51);
        fe25519_64_sub(&r64, &r64, &a64);
        fe25519_64_sq(&r64, &r64);
        fe25519_64_add(&r64, &r64, &b64);
        const Bytes chain = enc10(r10);
        EXPECT_EQ(enc51(r51), chain);
        EXPECT_EQ(enc64(r64), chain);

        fe25519_51_mul121666(&r51, &a51);
        fe25519_64_mul121666(&r64, &a64);
        EXPECT_EQ(enc64(r64), enc51(r51));

        fe25519_invert(&r10, &a10);
        fe25519_51_invert(&r51, &a51);
        fe25519_64_invert(&r64, &a64);
        EXPECT_EQ(enc51(r51), enc10(r10));
        EXPECT_EQ(enc64(r64), enc10(r10));
        if (HasFailure())
            FAIL() << "a = " << tohex(a) << " b = " << tohex(b);
    }
}

// Canonical encoding at the edges of the range, in all three forms.
TEST(Fe25519Forms, EncodingEdges)
{
    struct Case {
        const char *in, *out;
    } cases[] = {
        // p decodes to 0, 2^255 - 1 to 18; bit 255 is ignored.
        {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
         "0000000000000000000000000000000000000000000000000000000000000000"},
        {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
         "1200000000000000000000000000000000000000000000000000000000000000"},
        {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
         "1200000000000000000000000000000000000000000000000000000000000000"},
        {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
         "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
    };
    for (const auto &c : cases) {
        const Bytes in = hex(c.in);
        fe25519 f;
        fe25519_51 g;
        fe25519_frombytes(&f, in.data());
        fe25519_51_frombytes(&g, in.data());
        EXPECT_EQ(tohex(enc10(f)), c.out) << c.in;
        EXPECT_EQ(tohex(enc51(g)), c.out) << c.in;
        if (fe25519_64_available()) {
            fe25519_64 h;
            fe25519_64_frombytes(&h, in.data());
            EXPECT_EQ(tohex(enc64(h)), c.out) << c.in;
        }
    }
    fe25519 z;
    fe25519_frombytes(&z, hex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f").data());
    EXPECT_EQ(fe25519_isnonzero(&z), 0);
    fe25519_invert(&z, &z);
    EXPECT_EQ(fe25519_isnonzero(&z), 0);
    if (fe25519_64_available()) {
        // All 256 bits set, a value only the radix-2^64 form can hold: 37.
        fe25519_64 h;
        std::memset(h.v, 0xff, sizeof(h.v));
        EXPECT_EQ(tohex(enc64(h)), "2500000000000000000000000000000000000000000000000000000000000000");
    }
}

TEST(Fe25519Forms, AvailabilityNeedsBothBmi2AndAdx)
{
    TsrnCapScope scope;
    scope.clear(2, 19);
    EXPECT_EQ(fe25519_64_available(), 0u);
    TsrnCapScope scope2;
    scope2.clear(2, 8);
    EXPECT_EQ(fe25519_64_available(), 0u);
}

}  // namespace
