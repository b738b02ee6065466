// Constant-time check of the X25519 and X448 ladders (every form, the
// four-lane one as its portable twin), the divstep inversion, the base-point multiplications
// behind public keys, and Ed25519/Ed448 signing: private
// keys are marked undefined for the memory checker, which reports any
// branch or memory address derived from them.
#include <gtest/gtest.h>
#include <valgrind/memcheck.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "cap_override.h"
#include "crypto/curve25519.h"
#include "crypto/curve448.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes secret(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = (uint8_t)(seed * 37 + i * 101);
    VALGRIND_MAKE_MEM_UNDEFINED(b.data(), b.size());
    return b;
}

// The memory checker runs MULX, ADCX and ADOX but hides ADX from the
// processor identification, so the radix-2^64 field would never be chosen
// under it. Where the processor itself has BMI2 and ADX, the scope turns
// the two bits back on (and IFMA off, as that form would be chosen first).
bool radix64_forced(TsrnCapScope &scope)
{
    std::ifstream f("/proc/cpuinfo");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("flags", 0) == 0) {
            line += ' ';
            if (line.find(" bmi2 ") == std::string::npos || line.find(" adx ") == std::string::npos)
                return false;
            auto words = scope.saved();
            words[2] |= (1u << 8) | (1u << 19);
            words[2] &= ~(1u << 21);
            scope.set(words);
            return fe25519_64_available() != 0;
        }
    return false;
}

// The divstep inversion alone on marked field elements: random words, 0,
// 1, p - 1 and all ones, whose step patterns differ the most.
TEST(EcxConstantTime, DivstepInversion)
{
    const uint64_t all = ~uint64_t{0};
    const fe25519_64 edges[] = {
        {{0, 0, 0, 0}}, {{1, 0, 0, 0}}, {{all - 19, all, all, all >> 1}}, {{all, all, all, all}}};
    std::vector<fe25519_64> in(edges, edges + 4);
    for (uint8_t s = 0; s < 3; s++) {
        fe25519_64 w;
        const Bytes b = secret(32, s);
        std::memcpy(w.v, b.data(), 32);
        in.push_back(w);
    }
    for (fe25519_64 &w : in) {
        VALGRIND_MAKE_MEM_UNDEFINED(&w, sizeof(w));
        fe25519_64 r;
        fe25519_64_invert_divstep(&r, &w);
        VALGRIND_MAKE_MEM_DEFINED(&r, sizeof(r));
    }
}

// The radix-2^64 ladder, group and signing, with every secret marked.
TEST(EcxConstantTime, Radix64Field)
{
    TsrnCapScope scope;
    if (!radix64_forced(scope))
        GTEST_SKIP() << "processor lacks BMI2 or ADX";
    ASSERT_STREQ(x25519_ladder_name(), "radix64");
    const Bytes u(32, 9), msg(100, 0x61);
    for (uint8_t s = 0; s < 3; s++) {
        Bytes k = secret(32, s), out(32), pub(32), sig(64);
        x25519_ladder(out.data(), k.data(), u.data());
        x25519_ladder_64(out.data(), k.data(), u.data());
        tsrn_x25519_public_from_private(out.data(), k.data());
        VALGRIND_MAKE_MEM_DEFINED(out.data(), out.size());
        Bytes a = secret(32, s);
        a[31] &= 127;
        ed25519_base_encode_64(out.data(), a.data());
        ed25519_base_montgomery_u_64(out.data(), a.data());
        VALGRIND_MAKE_MEM_DEFINED(out.data(), out.size());
        ASSERT_EQ(tsrn_ed25519_public_from_private(nullptr, pub.data(), k.data(), nullptr), 1);
        VALGRIND_MAKE_MEM_DEFINED(pub.data(), pub.size());
        ASSERT_EQ(tsrn_ed25519_sign(sig.data(), msg.data(), msg.size(), pub.data(), k.data(), 0, 0,
                                    0, nullptr, 0, nullptr, nullptr),
                  1);
        VALGRIND_MAKE_MEM_DEFINED(sig.data(), sig.size());
    }
}

TEST(EcxConstantTime, X25519Ladders)
{
    const Bytes u(32, 9);
    // The selected ladder with both group forms behind the public key (no
    // BMI2 leaves the portable group).
    for (bool bmi2 : {true, false}) {
        TsrnCapScope scope;
        if (!bmi2)
            scope.clear(2, 8);
        for (uint8_t s = 0; s < 3; s++) {
            Bytes k = secret(32, s), out(32);
            x25519_ladder(out.data(), k.data(), u.data());
            tsrn_x25519_public_from_private(out.data(), k.data());
            VALGRIND_MAKE_MEM_DEFINED(out.data(), out.size());
        }
    }
    // Every ladder by name. The memory checker has no AVX-512, so the
    // four-lane ladder runs here as its portable twin: the same limb
    // schedule and the same masked lane exchange.
    using LadderFn = void (*)(uint8_t *, const uint8_t *, const uint8_t *);
    std::vector<LadderFn> ladders = {x25519_ladder_51, x25519_ladder_ifma_model};
    if (fe25519_64_available())
        ladders.push_back(x25519_ladder_64);
    if (x25519_ifma_available())
        ladders.push_back(x25519_ladder_ifma);
    for (LadderFn fn : ladders)
        for (uint8_t s = 0; s < 2; s++) {
            Bytes k = secret(32, s), out(32);
            fn(out.data(), k.data(), u.data());
            VALGRIND_MAKE_MEM_DEFINED(out.data(), out.size());
        }
}

TEST(EcxConstantTime, Ed25519Signing)
{
    const Bytes msg(100, 0x61);
    for (bool fast : {true, false}) {
        TsrnCapScope scope;
        if (!fast)
            scope.clear(2, 8);  // no BMI2: the portable group
        for (uint8_t s = 0; s < 3; s++) {
            Bytes seed = secret(32, s), pub(32), sig(64);
            ASSERT_EQ(tsrn_ed25519_public_from_private(nullptr, pub.data(), seed.data(), nullptr), 1);
            VALGRIND_MAKE_MEM_DEFINED(pub.data(), pub.size());
            ASSERT_EQ(tsrn_ed25519_sign(sig.data(), msg.data(), msg.size(), pub.data(), seed.data(), 0,
                                        0, 0, nullptr, 0, nullptr, nullptr),
                      1);
            VALGRIND_MAKE_MEM_DEFINED(sig.data(), sig.size());
        }
    }
    // The four-lane base multiplication, as its portable twin (and on the
    // processor where the memory checker has AVX-512): masked table reads
    // and a masked negation.
    using BaseFn = void (*)(uint8_t *, const uint8_t *);
    std::vector<BaseFn> forms = {ed25519_base_encode_ifma_model, ed25519_base_montgomery_u_ifma_model};
    if (x25519_ifma_available() && tsrn_cap_bmi2()) {
        forms.push_back(ed25519_base_encode_ifma);
        forms.push_back(ed25519_base_montgomery_u_ifma);
    }
    for (BaseFn fn : forms)
        for (uint8_t s = 0; s < 2; s++) {
            Bytes a = secret(32, s), out(32);
            a[31] &= 127;
            fn(out.data(), a.data());
            VALGRIND_MAKE_MEM_DEFINED(out.data(), out.size());
        }
}

TEST(EcxConstantTime, X448Ladder)
{
    const Bytes u(56, 5);
    for (uint8_t s = 0; s < 2; s++) {
        Bytes k = secret(56, s), out(56);
        (void)c448_x448_ladder(out.data(), k.data(), u.data());
        tsrn_x448_public_from_private(out.data(), k.data());
        VALGRIND_MAKE_MEM_DEFINED(out.data(), out.size());
    }
}

TEST(EcxConstantTime, Ed448Signing)
{
    const Bytes msg(100, 0x62), ctx(3, 1);
    for (uint8_t s = 0; s < 2; s++) {
        Bytes priv = secret(57, s), pub(57), sig(114);
        ASSERT_EQ(tsrn_ed448_public_from_private(nullptr, pub.data(), priv.data(), nullptr), 1);
        VALGRIND_MAKE_MEM_DEFINED(pub.data(), pub.size());
        ASSERT_EQ(tsrn_ed448_sign(nullptr, sig.data(), msg.data(), msg.size(), pub.data(),
                                  priv.data(), ctx.data(), ctx.size(), 0, nullptr),
                  1);
        VALGRIND_MAKE_MEM_DEFINED(sig.data(), sig.size());
    }
}

// The harness must catch a routine that is not constant time: the
// verifier's sliding-window recoding branches on the scalar's bits, and
// memcheck's error count rises when it runs on a marked secret.
TEST(HarnessControl, VariableTimeRecodingIsFlagged)
{
    Bytes k = secret(32, 5);
    int8_t digits[256];
    const unsigned before = VALGRIND_COUNT_ERRORS;
    ed25519_slide_digits(digits, k.data());
    VALGRIND_MAKE_MEM_DEFINED(digits, sizeof(digits));
    EXPECT_GT(VALGRIND_COUNT_ERRORS, before);
}

}  // namespace
