// Capability vector set-up, its override syntax, and the machine-level
// primitives.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "tessarn/crypto.h"
#include "internal/cpucap.h"

namespace {

// A probe with fixed results, so that override parsing is checked exactly.
uint64_t fake_probe(unsigned int *vec)
{
    for (int i = 2; i < TSRN_CAP_WORDS; i++)
        vec[i] = 0x11110000u + (unsigned int)i;
    vec[6] |= 1u << 19;  // AVX10, so that word 9 survives
    return 0x0200000012345678ULL | (1ULL << 57);
}

std::array<unsigned int, TSRN_CAP_WORDS> apply(const char *text)
{
    std::array<unsigned int, TSRN_CAP_WORDS> v{};
    tsrn_cpuid_apply_override(text, v.data(), fake_probe);
    return v;
}

}  // namespace

TEST(Cpuid, OverrideSyntax)
{
    auto probed = apply(nullptr);
    EXPECT_EQ(probed[0], 0x12345678u | (1u << 10));
    EXPECT_EQ(probed[1], 0x02000000u);
    EXPECT_EQ(probed[2], 0x11110002u);

    // "~" with bit 57 (AES-NI) clears it and, with no further fields,
    // zeroes words 2 to 9.
    auto v = apply("~0x200000000000000");
    EXPECT_EQ(v[1] & (1u << 25), 0u);
    EXPECT_EQ(v[0], probed[0]);
    for (int i = 2; i < TSRN_CAP_WORDS; i++)
        EXPECT_EQ(v[i], 0u) << i;

    // A lone ':' keeps words 0 and 1 as probed and zeroes the rest.
    v = apply(":");
    EXPECT_EQ(v[0], probed[0]);
    EXPECT_EQ(v[1], probed[1]);
    for (int i = 2; i < TSRN_CAP_WORDS; i++)
        EXPECT_EQ(v[i], 0u) << i;

    // Two ':' keep pair (2,3) and zero the rest.
    v = apply("::");
    EXPECT_EQ(v[2], probed[2]);
    EXPECT_EQ(v[3], probed[3]);
    for (int i = 4; i < TSRN_CAP_WORDS; i++)
        EXPECT_EQ(v[i], 0u) << i;

    // A plain number sets words 0 and 1 exactly (plus bit 10).
    v = apply("0x100000001");
    EXPECT_EQ(v[0], 1u | (1u << 10));
    EXPECT_EQ(v[1], 1u);

    // Octal and decimal literals; '~' on a pair; an empty field keeps a pair;
    // word 9 is dropped unless word 6 bit 19 is set.
    v = apply("010:~0x2:0x500000004::0x80000");
    EXPECT_EQ(v[0], 8u | (1u << 10));
    EXPECT_EQ(v[1], 0u);
    EXPECT_EQ(v[2], 0u);  // probe not run: the pair was zero
    EXPECT_EQ(v[4], 4u);
    EXPECT_EQ(v[5], 5u);
    EXPECT_EQ(v[6], 0u);
    EXPECT_EQ(v[8], 0x80000u);
    EXPECT_EQ(v[9], 0u);

    v = apply(":~0x2:::");
    EXPECT_EQ(v[2], probed[2] & ~2u);
    EXPECT_EQ(v[3], probed[3]);
    EXPECT_EQ(v[6], probed[6]);
    EXPECT_EQ(v[9], 0u);  // a trailing empty field zeroes the last pair

    // Mask with bit 24 (FXSR) also drops PCLMULQDQ, XOP, AES-NI and AVX.
    v = apply("~0x1000000");
    EXPECT_EQ(v[1] & ((1u << 1) | (1u << 11) | (1u << 25) | (1u << 28)), 0u);
}

TEST(Cpuid, VectorIsProbedOnce)
{
    const unsigned int *v = tsrn_cpucap();
    EXPECT_NE(v[0] & (1u << 10), 0u);
    EXPECT_EQ(tsrn_cpucap(), v);
    std::array<unsigned int, TSRN_CAP_WORDS> again{};
    TESSARN_cpuid_probe(again.data());
    // Without an override in the environment the vector is the probe.
    if (getenv("TESSARN_ia32cap") == nullptr) {
        EXPECT_EQ(again[1], v[1]);
    }
}

TEST(Cpuid, MemcmpIsExact)
{
    unsigned char a[64], b[64];
    for (int i = 0; i < 64; i++)
        a[i] = b[i] = (unsigned char)i;
    for (size_t n : {0, 1, 7, 15, 16, 17, 64}) {
        EXPECT_EQ(CRYPTO_memcmp(a, b, n), 0) << n;
        if (n == 0)
            continue;
        b[n - 1] ^= 0x80;
        EXPECT_EQ(CRYPTO_memcmp(a, b, n), 1) << n;
        b[n - 1] ^= 0x80;
        b[0] ^= 1;
        EXPECT_EQ(CRYPTO_memcmp(a, b, n), 1) << n;
        b[0] ^= 1;
    }
}

TEST(Cpuid, WipeClearsExactlyTheRange)
{
    for (size_t off : {0, 1, 3}) {
        for (size_t len : {0, 7, 14, 15, 16, 33}) {
            unsigned char buf[64];
            memset(buf, 0xEE, sizeof(buf));
            TESSARN_wipe(buf + off, len);
            for (size_t i = 0; i < sizeof(buf); i++) {
                bool inside = i >= off && i < off + len;
                EXPECT_EQ(buf[i], inside ? 0 : 0xEE) << off << "/" << len << "/" << i;
            }
        }
    }
}

TEST(Cpuid, HardwareRandomFill)
{
    if (!tsrn_cap_rdrand())
        GTEST_SKIP() << "no RDRAND";
    unsigned char buf[13] = {0};
    EXPECT_EQ(TESSARN_rdrand_fill(buf, sizeof(buf)), 13u);
    if (tsrn_cap_rdseed()) {
        unsigned char s[16];
        EXPECT_EQ(TESSARN_rdseed_fill(s, sizeof(s)), 16u);
    }
    int v = 5;
    EXPECT_EQ(TESSARN_atomic_add_int(&v, 3), 8);
    unsigned int words[4] = {0};
    EXPECT_EQ(TESSARN_bus_timing_probe(words, 4), 4u);
    EXPECT_NE(TESSARN_read_tsc(), 0u);
}
