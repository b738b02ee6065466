// Processor capability probe and the environment override of the
// capability vector.
#include <cpuid.h>
#include <immintrin.h>
#include <x86intrin.h>
#include <string.h>

#include <atomic>

#include "tessarn/crypto.h"
#include "internal/files.h"
#include "internal/cpucap.h"
#include "internal/platform.h"
#include "internal/str.h"

extern "C" {
// Fills the processor capability vector behind tsrn_cpucap. TESSARN_cpuid_setup, called from the
// base step, looks up the environment override, and tsrn_cpuid_apply_override combines it with
// TESSARN_cpuid_probe, which runs cpuid and masks features whose registers the system does not
// save. Words 0 and 1 travel as a 64-bit value and are stored last, while words 2 to 9 are changed
// in place. tsrn_cpucap starts the base step itself if the vector is not ready.
unsigned int TESSARN_ia32cap[TSRN_CAP_WORDS];
}

namespace {

// Stored with release order after the vector is complete, so a reader that sees 1 also sees the
// finished words.
std::atomic<int> cpuid_ready{0};
std::atomic<int> cpuid_started{0};

struct Regs {
    unsigned int a, b, c, d;
};

Regs cpuid(unsigned int leaf, unsigned int sub = 0)
{
    Regs r{};
    __cpuid_count(leaf, sub, r.a, r.b, r.c, r.d);
    return r;
}

// The instruction faults unless the system has enabled xsave, so the caller must first check bit
// 27 of word 1.
__attribute__((target("xsave"))) uint64_t read_xcr0()
{
    return _xgetbv(0);
}

// Reads a number as a C literal: 0x/0X hexadecimal, leading 0 octal, else
// decimal. Stops at the first character that is not a digit of the base and
// wraps silently at 64 bits.
uint64_t parse_number(const char *&p)
{
    // p is left on the first unused character. "0x1f:" gives 31 and stops at the colon; "08" gives
    // 0, because 8 is not an octal digit.
    uint64_t base = 10, v = 0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
        p++;
    }
    for (;; p++) {
        const int dv = TESSARN_hexdigit_value(*p);
        if (dv < 0)
            break;
        const unsigned int d = (unsigned int)dv;
        if (d >= base)
            break;
        v = v * base + d;
    }
    return v;
}

}  // namespace

extern "C" {

uint64_t TESSARN_cpuid_probe(unsigned int *vec)
{
    vec[2] = vec[3] = 0;
    Regs r0 = cpuid(0);
    unsigned int max_leaf = r0.a;
    bool intel = r0.b == 0x756e6547 && r0.d == 0x49656e69 && r0.c == 0x6c65746e;  // GenuineIntel
    bool amd = r0.b == 0x68747541 && r0.d == 0x69746e65 && r0.c == 0x444d4163;    // AuthenticAMD

    unsigned int edx = 0, ecx = 0, xop = 0, sig = 0;
    bool done_leaf1 = false;
    if (amd) {
        unsigned int ext_max = cpuid(0x80000000).a;
        if (ext_max >= 0x80000001)
            xop = (cpuid(0x80000001).c >> 11) & 1;
        if (ext_max >= 0x80000008) {
            unsigned int cores = (cpuid(0x80000008).c & 0xff) + 1;
            Regs r1 = cpuid(1);
            sig = r1.a;
            edx = r1.d;
            ecx = r1.c;
            // Keeps the hyper-threading bit only if there are more logical processors than cores:
            // 16 against 8 keeps it, 8 against 8 clears it.
            if (((r1.b >> 16) & 0xff) <= cores)
                edx &= ~(1u << 28);
            done_leaf1 = true;
        }
    }
    if (!done_leaf1) {
        // Leaf 4 reports the number of logical processors sharing the cache less one, so 0 means
        // that it is not shared. All ones is the start value so that, without leaf 4, the count
        // from leaf 1 decides alone.
        unsigned int sharing = 0xffffffffu;
        if (max_leaf >= 4)
            sharing = (cpuid(4, 0).a >> 14) & 0xfff;
        Regs r1 = cpuid(1);
        sig = r1.a;
        // Bits 20 and 30 are cleared to carry the library's own marks: 30 for an Intel processor,
        // 20 for Intel family 15.
        edx = r1.d & ~((1u << 20) | (1u << 30));
        ecx = r1.c;
        if (intel) {
            edx |= 1u << 30;
            if (((sig >> 8) & 0xf) == 0xf)
                edx |= 1u << 20;
            // The mask drops the stepping, so 0x00050671 matches like 0x00050670. Clearing the
            // xsave bit on these models also makes the leaf 7 code below clear bit 19 of word 2.
            unsigned int s = sig & 0x0fff0ff0;
            if (((sig >> 8) & 0xf) == 6 && (s == 0x00050670 || s == 0x00080650))
                ecx &= ~(1u << 26);
        }
        if (edx & (1u << 28)) {
            if (!(sharing != 0 && ((r1.b >> 16) & 0xff) > 1))
                edx &= ~(1u << 28);
        }
    }
    // Bit 11 is replaced by the XOP bit, which stays 0 on processors other than AMD's.
    ecx = (ecx & ~(1u << 11)) | (xop << 11);
    vec[0] = edx;
    vec[1] = ecx;
    for (int i = 2; i < TSRN_CAP_WORDS; i++)
        vec[i] = 0;

    if (max_leaf >= 7) {
        Regs r7 = cpuid(7, 0);
        unsigned int ebx = r7.b;
        if (!(vec[1] & (1u << 26)))
            ebx &= ~(1u << 19);
        // Family 6, model 0x55, any stepping: the AVX-512 foundation bit is removed.
        if ((sig & 0x0fff0ff0) == 0x00050650)
            ebx &= ~(1u << 16);
        vec[2] = ebx;
        vec[3] = r7.c;
        vec[4] = r7.d;
        if (r7.a >= 1) {
            Regs r71 = cpuid(7, 1);
            vec[5] = r71.a;
            vec[6] = r71.d;
            vec[7] = r71.b;
            vec[8] = r71.c;
            if ((vec[6] & (1u << 19)) && max_leaf >= 0x24)
                vec[9] = cpuid(0x24, 0).b;
        }
    }

    bool keep_all = false, ymm = false;
    if (vec[1] & (1u << 27)) {
        uint64_t xcr0 = read_xcr0();
        // 0xe6 covers the SSE, AVX and AVX-512 register states, 6 only the first two. An xcr0 of 7
        // gives ymm without keep_all, so word 2 loses bits 16, 21, 30 and 31 but keeps bit 5,
        // AVX2.
        keep_all = (xcr0 & 0xe6) == 0xe6;
        ymm = (xcr0 & 6) == 6;
    }
    if (!keep_all) {
        vec[2] &= 0x3fdeffffu;
        if (!ymm) {
            vec[5] &= ~(1u << 23);
            vec[1] &= ~((1u << 11) | (1u << 12) | (1u << 28));
            vec[2] &= 0x3fdeffdfu;
        }
    }
    return (uint64_t)vec[0] | ((uint64_t)vec[1] << 32);
}

void tsrn_cpuid_apply_override(const char *env, unsigned int *vec,
                               uint64_t (*probe)(unsigned int *))
{
    uint64_t value;
    const char *p = env;
    if (env == nullptr) {
        value = probe(vec);
    } else {
        if (*p == '~') {
            p++;
            uint64_t mask = parse_number(p);
            value = probe(vec) & ~mask;
            // Masking bit 24, FXSR, also takes away PCLMULQDQ, XOP, AES and AVX in word 1, which
            // work on the xmm registers.
            if (mask & (1u << 24))
                value &= ~((uint64_t)((1u << 1) | (1u << 11) | (1u << 25) | (1u << 28)) << 32);
        } else if (*p == ':') {
            value = probe(vec);
        } else {
            // A plain number replaces words 0 and 1 without probing, so a pair that is kept or
            // masked below is whatever vec already held.
            value = parse_number(p);
        }
        // Words 2..9 in pairs.
        const char *q = strchr(p, ':');
        // Each colon moves on to the next pair, and pairs after the end of the text become 0. For
        // "::~0x1", words 2 and 3 keep their probed values, bit 0 of word 4 is cleared, and words
        // 6 to 9 are zeroed.
        for (int w = 2; w < TSRN_CAP_WORDS; w += 2) {
            if (q == nullptr || q[1] == '\0') {
                vec[w] = vec[w + 1] = 0;
                q = nullptr;
                continue;
            }
            q++;  // past ':'
            if (*q == ':') {
                // Empty field between two separators keeps the pair.
                continue;
            }
            uint64_t pair = (uint64_t)vec[w] | ((uint64_t)vec[w + 1] << 32);
            if (*q == '~') {
                const char *n = q + 1;
                pair &= ~parse_number(n);
            } else {
                const char *n = q;
                pair = parse_number(n);
            }
            vec[w] = (unsigned int)pair;
            vec[w + 1] = (unsigned int)(pair >> 32);
            q = strchr(q, ':');
        }
        // The probe also fills word 9 only when this bit is set.
        if (!(vec[6] & (1u << 19)))
            vec[9] = 0;
    }
    // Stored last because the probe writes its own words 0 and 1 into vec, which would undo the
    // mask. Bit 10 is set in each case, so word 0 is nonzero even for an override of "0".
    vec[0] = (unsigned int)value | (1u << 10);
    vec[1] = (unsigned int)(value >> 32);
}

void TESSARN_cpuid_setup(void)
{
    // Runs inside the base run-once; the flag still makes a stray second
    // caller return at once without racing on it.
    if (cpuid_started.exchange(1, std::memory_order_acq_rel))
        return;
    char buf[256];
    const char *env = tsrn_env_lookup("TESSARN_ia32cap");
    // A text of 256 characters or more is ignored as a whole; cutting it could turn a number into
    // a different one.
    if (env != nullptr && strlen(env) >= sizeof(buf))
        env = nullptr;
    if (env != nullptr) {
        memcpy(buf, env, strlen(env) + 1);
        env = buf;
    }
    tsrn_cpuid_apply_override(env, TESSARN_ia32cap, TESSARN_cpuid_probe);
    cpuid_ready.store(1, std::memory_order_release);
}

const unsigned int *tsrn_cpucap(void)
{
    if (__builtin_expect(!cpuid_ready.load(std::memory_order_acquire), 0))
        TESSARN_init_crypto(TESSARN_INIT_BASE, nullptr);
    return TESSARN_ia32cap;
}

int TESSARN_atomic_add_int(int *val, int amount)
{
    // Returns the value after the addition: 5 with amount -1 gives 4.
    return __atomic_add_fetch(val, amount, __ATOMIC_SEQ_CST);
}

}  // extern "C"
