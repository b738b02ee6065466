/*
 * The processor capability vector and named tests of its bits.
 *
 * Words: 0/1 CPUID.1 EDX/ECX (adjusted), 2/3/4 CPUID.7.0 EBX/ECX/EDX,
 * 5/6/7/8 CPUID.7.1 EAX/EDX/EBX/ECX, 9 CPUID.0x24 EBX.
 *
 * Routines with processor-specific variants read the vector at every call
 * through tsrn_cpucap(), which makes sure the probe has run. Tests force a
 * path by clearing bits (see TsrnCapScope in test/support/cap_override.h).
 */
#ifndef TESSARN_INTERNAL_CPUCAP_H
#define TESSARN_INTERNAL_CPUCAP_H

#include <stdint.h>
#include <tessarn/macros.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TSRN_CAP_WORDS 10
TSRN_EXPORT extern unsigned int TESSARN_ia32cap[TSRN_CAP_WORDS];

TSRN_EXPORT void TESSARN_cpuid_setup(void);
TSRN_EXPORT uint64_t TESSARN_cpuid_probe(unsigned int *vector);
/* Parses an override text into the vector as the environment variable does. */
void tsrn_cpuid_apply_override(const char *text, unsigned int *vector,
                               uint64_t (*probe)(unsigned int *));

/* Returns the vector, running the probe first when nothing has yet. */
const unsigned int *tsrn_cpucap(void);

#ifdef __cplusplus
}
#endif

static inline int tsrn_cap_bit(int word, int bit)
{
    return (int)((tsrn_cpucap()[word] >> bit) & 1u);
}

/* Word 0 / 1: CPUID leaf 1. */
static inline int tsrn_cap_sse2(void) { return tsrn_cap_bit(0, 26); }
static inline int tsrn_cap_intel(void) { return tsrn_cap_bit(0, 30); }
static inline int tsrn_cap_ht(void) { return tsrn_cap_bit(0, 28); }
static inline int tsrn_cap_pclmul(void) { return tsrn_cap_bit(1, 1); }
static inline int tsrn_cap_ssse3(void) { return tsrn_cap_bit(1, 9); }
static inline int tsrn_cap_xop(void) { return tsrn_cap_bit(1, 11); }
static inline int tsrn_cap_fma(void) { return tsrn_cap_bit(1, 12); }
static inline int tsrn_cap_sse41(void) { return tsrn_cap_bit(1, 19); }
static inline int tsrn_cap_movbe(void) { return tsrn_cap_bit(1, 22); }
static inline int tsrn_cap_aesni(void) { return tsrn_cap_bit(1, 25); }
static inline int tsrn_cap_xsave(void) { return tsrn_cap_bit(1, 26); }
static inline int tsrn_cap_avx(void) { return tsrn_cap_bit(1, 28); }
static inline int tsrn_cap_rdrand(void) { return tsrn_cap_bit(1, 30); }
/* Word 2: CPUID leaf 7.0 EBX. */
static inline int tsrn_cap_bmi1(void) { return tsrn_cap_bit(2, 3); }
static inline int tsrn_cap_avx2(void) { return tsrn_cap_bit(2, 5); }
static inline int tsrn_cap_bmi2(void) { return tsrn_cap_bit(2, 8); }
static inline int tsrn_cap_avx512f(void) { return tsrn_cap_bit(2, 16); }
static inline int tsrn_cap_avx512dq(void) { return tsrn_cap_bit(2, 17); }
static inline int tsrn_cap_rdseed(void) { return tsrn_cap_bit(2, 18); }
static inline int tsrn_cap_adx(void) { return tsrn_cap_bit(2, 19); }
static inline int tsrn_cap_avx512ifma(void) { return tsrn_cap_bit(2, 21); }
static inline int tsrn_cap_sha(void) { return tsrn_cap_bit(2, 29); }
static inline int tsrn_cap_avx512bw(void) { return tsrn_cap_bit(2, 30); }
static inline int tsrn_cap_avx512vl(void) { return tsrn_cap_bit(2, 31); }
/* Word 3: CPUID leaf 7.0 ECX. */
static inline int tsrn_cap_avx512vbmi(void) { return tsrn_cap_bit(3, 1); }
static inline int tsrn_cap_gfni(void) { return tsrn_cap_bit(3, 8); }
static inline int tsrn_cap_vaes(void) { return tsrn_cap_bit(3, 9); }
static inline int tsrn_cap_vpclmulqdq(void) { return tsrn_cap_bit(3, 10); }
static inline int tsrn_cap_avx512vbmi2(void) { return tsrn_cap_bit(3, 6); }
/* Word 5: CPUID leaf 7.1 EAX. */
static inline int tsrn_cap_sha512(void) { return tsrn_cap_bit(5, 0); }
static inline int tsrn_cap_sm3(void) { return tsrn_cap_bit(5, 1); }
static inline int tsrn_cap_sm4(void) { return tsrn_cap_bit(5, 2); }
static inline int tsrn_cap_avxifma(void) { return tsrn_cap_bit(5, 23); }
/* Word 6: CPUID leaf 7.1 EDX. */
static inline int tsrn_cap_avx10(void) { return tsrn_cap_bit(6, 19); }

#endif
