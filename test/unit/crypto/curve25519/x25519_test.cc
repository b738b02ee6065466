// X25519: RFC 7748 known answers on every ladder, the three field forms
// against each other, Wycheproof, and libsodium, Nettle and Botan 2 on
// random keys.
#include <gtest/gtest.h>
#include <nettle/curve25519.h>
#include <sodium.h>

#include <cstring>
#include <vector>

#include "cap_override.h"
#include "crypto/curve25519.h"
#include "ecx_vectors.h"

#ifdef HAVE_TEST_BOTAN
#include <botan/curve25519.h>
#endif

using namespace ecx_test;

namespace {

// Every ladder, called directly; the processor ones skip where the
// processor lacks their instructions.
using LadderFn = void (*)(uint8_t *, const uint8_t *, const uint8_t *);
// One row of the ladder table. fn may be called only when available returns nonzero, which the
// fixture checks before each test.
struct Ladder {
    // Ends up in the gtest name as well as in the skip message, so it must be unique and made of
    // letters, digits and underscores.
    const char *name;
    LadderFn fn;
    unsigned int (*available)();
};
// Has the same signature as the processor checks, so rows that run everywhere need no special case
// such as a null pointer.
unsigned int always()
{
    return 1;
}
// The IFMA model is listed apart from the IFMA ladder, so its schedule is tested on processors
// without these instructions too.
const Ladder kLadders[] = {
    {"fe51", x25519_ladder_51, always},
    {"fe64", x25519_ladder_64, fe25519_64_available},
    {"ifma", x25519_ladder_ifma, x25519_ifma_available},
    {"ifma_model", x25519_ladder_ifma_model, always},
};

// RFC 7748 section 6.1.
const char *const kAlice = "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a";
const char *const kBob = "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb";
const char *const kAlicePub = "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a";
const char *const kBobPub = "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f";
// Compared with the output of tohex, so the digits must be in lower case, two per byte in the
// order of the encoding.
const char *const kShared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";

// u of small order: 0, 1, the two points of order 8, p - 1, p, p + 1.
const char *const kSmallOrder[] = {
    "0000000000000000000000000000000000000000000000000000000000000000",
    "0100000000000000000000000000000000000000000000000000000000000000",
    "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
    "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
};

// A skip in SetUp keeps the test body from running, which matters because the bodies call the
// ladder directly and would hit unsupported instructions.
class X25519Ladders : public ::testing::TestWithParam<Ladder> {
protected:
    void SetUp() override
    {
        if (!GetParam().available())
            GTEST_SKIP() << "processor lacks the instructions of " << GetParam().name;
    }
};

// The ladder returns nothing, so an all-zero result comes back here as plain bytes; refusing it is
// left to tsrn_x25519, tested further down.
Bytes x25519_with(LadderFn fn, const Bytes &k, const Bytes &u)
{
    Bytes out(32);
    fn(out.data(), k.data(), u.data());
    return out;
}

// RFC 7748 section 5.2: k = u = 9, then k, u = X25519(k, u), k.
std::string iterate(LadderFn fn, int n)
{
    Bytes k(32, 0), u(32, 0);
    k[0] = u[0] = 9;
    for (int i = 0; i < n; i++) {
        // The result goes into a buffer of its own because the old k is still needed: it becomes
        // the next u before k is replaced.
        Bytes r = x25519_with(fn, k, u);
        u = k;
        k = r;
    }
    return tohex(k);
}

TEST_P(X25519Ladders, Rfc7748KnownAnswers)
{
    const LadderFn fn = GetParam().fn;
    EXPECT_EQ(tohex(x25519_with(fn, hex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4"),
                                hex("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c"))),
              "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");
    EXPECT_EQ(iterate(fn, 1), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
    EXPECT_EQ(iterate(fn, 1000), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");

    // Section 6.1.
    const Bytes a = hex(kAlice), b = hex(kBob), apub = hex(kAlicePub), bpub = hex(kBobPub);
    // u = 9 is the base point, so the general ladder must reproduce the public keys from the
    // private ones.
    Bytes nine(32, 0);
    nine[0] = 9;
    EXPECT_EQ(x25519_with(fn, a, nine), apub);
    EXPECT_EQ(x25519_with(fn, b, nine), bpub);
    // Both directions are checked: each private key with the other side's public key must give the
    // same secret.
    EXPECT_EQ(tohex(x25519_with(fn, a, bpub)), kShared);
    EXPECT_EQ(tohex(x25519_with(fn, b, apub)), kShared);
}

TEST_P(X25519Ladders, FULL_Rfc7748MillionIterations)
{
    // The row is recognised by its function pointer, so renaming it in the table does not affect
    // this skip.
    if (GetParam().fn == x25519_ladder_ifma_model)
        GTEST_SKIP() << "the portable twin is too slow for a million steps; 1,000 cover its schedule";
    EXPECT_EQ(iterate(GetParam().fn, 1000000), "7c3911e0ab2586fd864497297e575e6f3bc601c0883c30df5f4dd2d24f665424");
}

TEST_P(X25519Ladders, Wycheproof)
{
    const auto doc = wycheproof("x25519_test.json");
    int n = 0;
    for (const auto &g : doc["testGroups"])
        for (const auto &t : g["tests"]) {
            SCOPED_TRACE("tcId " + std::to_string(t["tcId"].get<int>()));
            // The output is compared for each case whatever verdict the file attaches to it, since
            // the bare ladder computes a value for any u and refuses nothing.
            EXPECT_EQ(x25519_with(GetParam().fn, hex(t["private"]), hex(t["public"])), hex(t["shared"]));
            n++;
        }
    // Keeps the test from passing on an empty or much shortened vector file.
    EXPECT_GT(n, 500);
}

// Clamped-away bits of the scalar and bit 255 of u change nothing; u at
// the edges of the field (non-canonical, near limb boundaries, of small
// order) gives what the radix-2^51 ladder gives.
TEST_P(X25519Ladders, ClampingAndEdgeInputs)
{
    const LadderFn fn = GetParam().fn;
    Rng rng(7);
    for (int i = 0; i < 16; i++) {
        Bytes k = rng.bytes(32), u = rng.bytes(32);
        const Bytes ref = x25519_with(fn, k, u);
        EXPECT_EQ(ref, x25519_with(x25519_ladder_51, k, u));
        Bytes k2 = k, u2 = u;
        // Flips bits 0 to 2, which clamping clears.
        k2[0] ^= 7;
        // Flips bits 254 and 255: clamping sets the first and clears the second, so the old values
        // can't matter.
        k2[31] ^= 0xc0;
        // Bit 255 of u is masked off before u is used as a field element.
        u2[31] ^= 0x80;
        EXPECT_EQ(x25519_with(fn, k2, u2), ref);
    }
    std::vector<Bytes> edges;
    for (const char *u : kSmallOrder)
        edges.push_back(hex(u));
    // p, p + 1, ..., 2^255 - 1 and the same with bit 255 set.
    for (int d = 0; d <= 18; d += 3)
        for (uint8_t top : {0x7f, 0xff}) {
            Bytes u(32, 0xff);
            // The low byte of p is 0xed, so d = 18 gives 0xff and the value 2^255 - 1. Seven
            // offsets with two top bytes make 14 inputs, and none of the additions overflows the
            // byte.
            u[0] = (uint8_t)(0xed + d);
            u[31] = top;
            edges.push_back(u);
        }
    // Every 51-bit limb at its largest, or all ones but one bit.
    for (int bit = 0; bit < 255; bit += 17) {
        Bytes u(32, 0xff);
        u[31] = 0x7f;
        // All bits below 255 start out set, so the exclusive or clears exactly one.
        u[bit / 8] ^= (uint8_t)(1 << (bit % 8));
        edges.push_back(u);
    }
    for (int i = 0; i < 4; i++) {
        // One scalar is used for the whole edge list, and four scalars are tried in turn.
        const Bytes k = rng.bytes(32);
        for (const Bytes &u : edges)
            EXPECT_EQ(x25519_with(fn, k, u), x25519_with(x25519_ladder_51, k, u)) << tohex(u);
    }
    // A clamped scalar is a multiple of 8, the cofactor, so it takes each of these points to the
    // neutral element, which is encoded as zero.
    for (const char *u : kSmallOrder)
        EXPECT_EQ(x25519_with(fn, rng.bytes(32), hex(u)), Bytes(32, 0)) << u;
}

TEST_P(X25519Ladders, MatchesLibsodiumNettleAndBotan)
{
    ASSERT_GE(sodium_init(), 0);
    Rng rng(25519);
    for (int i = 0; i < 64; i++) {
        const Bytes k = rng.bytes(32), u = rng.bytes(32);
        Bytes u_low = u;
        u_low[31] &= 0x7f;  // the peers differ on bit 255; RFC 7748 masks it
        // Gets u with bit 255 as drawn, while the peers get the masked copy; equality thus also
        // shows that the ladder ignores that bit.
        const Bytes ours = x25519_with(GetParam().fn, k, u);
        Bytes s(32), n(32);
        // libsodium reports an all-zero result as a failure, so its output is compared only when
        // it returns 0.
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
    }
}

// Makes one instance of each TEST_P above per row of the table, so a new ladder needs just a new
// row.
INSTANTIATE_TEST_SUITE_P(All, X25519Ladders, ::testing::ValuesIn(kLadders),
                         [](const auto &info) { return std::string(info.param.name); });

// The ladder behind tsrn_x25519 follows the capability vector; through
// every choice the shared secret, the all-zero refusal and the public key
// agree with the known answers and libsodium.
TEST(X25519Selection, FollowsTheCapabilityVector)
{
    ASSERT_GE(sodium_init(), 0);
    // These strings must match what x25519_ladder_name returns, since they are compared with it
    // below.
    for (const char *want : {"ifma", "radix64", "radix51"}) {
        const std::string w = want;
        // Declared inside the loop, so each choice starts from a scope object of its own. The
        // clears add up: radix64 loses IFMA, radix51 loses IFMA and ADX.
        TsrnCapScope scope;
        if (w != "ifma")
            scope.clear(2, 21);  // no AVX512IFMA
        if (w == "radix51")
            scope.clear(2, 19);  // no ADX
        // Asked after the clears, because the availability functions follow the capability vector.
        // The radix51 choice is never skipped.
        if ((w == "ifma" && !x25519_ifma_available()) || (w == "radix64" && !fe25519_64_available()))
            continue;
        SCOPED_TRACE(want);
        EXPECT_STREQ(x25519_ladder_name(), want);
        Bytes out(32);
        // Returns 1 when the shared secret is usable; the small-order points below must give 0.
        EXPECT_EQ(tsrn_x25519(out.data(), hex(kAlice).data(), hex(kBobPub).data()), 1);
        EXPECT_EQ(tohex(out), kShared);
        tsrn_x25519_public_from_private(out.data(), hex(kBob).data());
        EXPECT_EQ(tohex(out), kBobPub);
        // Each choice gets its own seed, so the three ladders see different random keys.
        Rng rng(w == "ifma" ? 11 : w == "radix64" ? 13 : 12);
        for (const char *u : kSmallOrder) {
            EXPECT_EQ(tsrn_x25519(out.data(), rng.bytes(32).data(), hex(u).data()), 0) << u;
            // The buffer held a public key before the first refusal, so the zeros show that the
            // output is overwritten even when the call returns 0.
            EXPECT_EQ(out, Bytes(32, 0));
        }
        for (int i = 0; i < 16; i++) {
            const Bytes k = rng.bytes(32);
            Bytes pub(32), sp(32);
            tsrn_x25519_public_from_private(pub.data(), k.data());
            // Compares the public key, the multiple of the base point, with libsodium's dedicated
            // base multiplication.
            crypto_scalarmult_curve25519_base(sp.data(), k.data());
            EXPECT_EQ(pub, sp);
        }
    }
    TsrnCapScope scope;
    scope.clear(2, 31);  // AVX512VL is needed too
    // Which ladder comes next depends on the processor, so the test can say just that it is not
    // the IFMA one.
    EXPECT_STRNE(x25519_ladder_name(), "ifma");
    scope.clear(2, 8);  // and BMI2 for the radix-2^64 ladder
    // With BMI2 cleared as well, the radix-2^64 ladder is ruled out too and the name is the same
    // on any processor.
    EXPECT_STREQ(x25519_ladder_name(), "radix51");
}

// ---- The three field forms on the same random inputs ----

Bytes enc10(const fe25519 &f)
{
    // The forms split a value into limbs in different ways, so they are compared through their
    // encodings, which are canonical: equal bytes mean equal values modulo p.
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
// The four words can hold any value below 2^256, so the encoding has to reduce fully before it
// writes the bytes.
Bytes enc64(const fe25519_64 &f)
{
    Bytes b(32);
    fe25519_64_tobytes(b.data(), &f);
    return b;
}

// The same bytes are decoded into the portable, the radix-2^51 and the radix-2^64 form, the same
// operations are run in each, and the encoded results must match.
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
        // Checks decoding on its own first, so that a mismatch further down points to the
        // arithmetic.
        EXPECT_EQ(enc51(a51), enc10(a10));
        EXPECT_EQ(enc64(a64), enc10(a10));

        fe25519_mul(&r10, &a10, &b10);
        fe25519_51_mul(&r51, &a51, &b51);
        fe25519_64_mul(&r64, &a64, &b64);
        // The portable product is the reference for both other forms.
        const Bytes prod = enc10(r10);
        EXPECT_EQ(enc51(r51), prod);
        EXPECT_EQ(enc64(r64), prod);

        // A chain of the ladder's operations without intermediate encoding.
        fe25519_sub(&r10, &r10, &a10);
        // The chain computes (a * b - a)^2 + b. Each result goes straight into the next operation
        // as it stands, so an operation that leaves its limbs too large for the next one would
        // show here.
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

        // 121666 is (486662 + 2) / 4, the curve constant used in the ladder step. Here the two
        // fast forms are compared with each other.
        fe25519_51_mul121666(&r51, &a51);
        fe25519_64_mul121666(&r64, &a64);
        EXPECT_EQ(enc64(r64), enc51(r51));

        fe25519_invert(&r10, &a10);
        fe25519_51_invert(&r51, &a51);
        fe25519_64_invert(&r64, &a64);
        EXPECT_EQ(enc51(r51), enc10(r10));
        EXPECT_EQ(enc64(r64), enc10(r10));
        // Stops at the first bad pair and prints it; otherwise one broken operation could fill the
        // log for 2,000 rounds.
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
        // The expected text is the one canonical encoding, so a result that is right modulo p but
        // not fully reduced still fails.
        EXPECT_EQ(tohex(enc10(f)), c.out) << c.in;
        EXPECT_EQ(tohex(enc51(g)), c.out) << c.in;
        if (fe25519_64_available()) {
            fe25519_64 h;
            fe25519_64_frombytes(&h, in.data());
            EXPECT_EQ(tohex(enc64(h)), c.out) << c.in;
        }
    }
    fe25519 z;
    // Decodes p, a second spelling of zero, so the zero test has to look at the reduced value and
    // not at the bytes that came in.
    fe25519_frombytes(&z, hex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f").data());
    EXPECT_EQ(fe25519_isnonzero(&z), 0);
    // Zero has no inverse; the inversion must return zero for it, here with input and output in
    // the same object.
    fe25519_invert(&z, &z);
    EXPECT_EQ(fe25519_isnonzero(&z), 0);
    if (fe25519_64_available()) {
        // All 256 bits set, a value only the radix-2^64 form can hold: 37.
        fe25519_64 h;
        // The words are set directly because decoding drops bit 255. Since 2p = 2^256 - 38, the
        // value 2^256 - 1 leaves 37, which is 0x25.
        std::memset(h.v, 0xff, sizeof(h.v));
        EXPECT_EQ(tohex(enc64(h)), "2500000000000000000000000000000000000000000000000000000000000000");
    }
}

// Words at their largest, which only the radix-2^64 form holds (any value
// below 2^256): every product, square, repeated square, sum and
// difference carries as far as it can, and must agree with the
// radix-2^51 form on the same values modulo p.
TEST(Fe25519Forms, Radix64CarriesAtFullWords)
{
    if (!fe25519_64_available())
        GTEST_SKIP() << "processor lacks BMI2 or ADX";
    const uint64_t M = ~0ULL;
    const fe25519_64 cases[] = {
        {{M, M, M, M}},                       // 2^256 - 1 = 37 (mod p)
        {{M - 37, M, M, M}},                  // 2^256 - 38: 0 (mod p)
        {{M - 36, M, M, M}},                  // 2^256 - 37: 1 (mod p)
        {{0, 0, 0, 1ULL << 63}},              // 2^255 = 19 (mod p)
        {{M, 0, M, 0}},
        {{0, M, 0, M}},
        {{M - 18, M, M, 0x7fffffffffffffffULL}},  // p
        {{1, 0, 0, 0}},
    };
    // Converts through the canonical bytes, so the radix-2^51 side works on the reduced value
    // while the radix-2^64 side keeps its full words.
    auto to51 = [](const fe25519_64 &f) {
        fe25519_51 g;
        fe25519_51_frombytes(&g, enc64(f).data());
        return g;
    };
    // All 64 ordered pairs are run, since a - b and b - a borrow differently.
    for (const auto &a : cases)
        for (const auto &b : cases) {
            SCOPED_TRACE(tohex(enc64(a)) + " " + tohex(enc64(b)));
            const fe25519_51 a51 = to51(a), b51 = to51(b);
            fe25519_64 r64;
            fe25519_51 r51;
            fe25519_64_mul(&r64, &a, &b);
            fe25519_51_mul(&r51, &a51, &b51);
            EXPECT_EQ(enc64(r64), enc51(r51));
            // A carry out of the top word is worth 2^256 = 38 modulo p. Two operands of 2^256 - 1
            // must give 74, for example.
            fe25519_64_add(&r64, &a, &b);
            fe25519_51_add(&r51, &a51, &b51);
            EXPECT_EQ(enc64(r64), enc51(r51));
            // The opposite case is a borrow out of the top word: 1 - (2^256 - 1) must come out as
            // 1 - 37, that is p - 36.
            fe25519_64_sub(&r64, &a, &b);
            fe25519_51_sub(&r51, &a51, &b51);
            EXPECT_EQ(enc64(r64), enc51(r51));
        }
    for (const auto &a : cases) {
        SCOPED_TRACE(tohex(enc64(a)));
        const fe25519_51 a51 = to51(a);
        fe25519_64 r64;
        fe25519_51 r51;
        // Squaring is a function of its own beside multiplication, so its carries are tested apart
        // from the pairs above.
        fe25519_64_sq(&r64, &a);
        fe25519_51_sq(&r51, &a51);
        EXPECT_EQ(enc64(r64), enc51(r51));
        fe25519_64_mul121666(&r64, &a);
        fe25519_51_mul121666(&r51, &a51);
        EXPECT_EQ(enc64(r64), enc51(r51));
        fe25519_64_invert(&r64, &a);  // 254 squarings back to back
        fe25519_51_invert(&r51, &a51);
        EXPECT_EQ(enc64(r64), enc51(r51));
    }
}

// The expected 0 does not depend on the processor, since the scopes take away capabilities that
// the radix-2^64 form needs.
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
