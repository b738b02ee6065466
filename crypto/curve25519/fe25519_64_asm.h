// GF(2^255 - 19) in four 64-bit words: the radix-2^64 X25519 ladder and
// edwards25519 group inline these. Values are any 256-bit number (kept
// modulo 2^256 - 38 = 2p); only tobytes makes them canonical. The product
// and the squarings are MULX, ADCX and ADOX in inline assembly: their words
// are memory operands of their own, so an element on the stack costs no
// address register and they need no more than the eleven registers they
// name. Sums, differences, selections and copies are C++ on the carry
// intrinsics.
//
// Only for code compiled with target("bmi2,adx") that runs after
// fe25519_64_available() has said so.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "crypto/curve25519.h"
#include "internal/constant_time.h"

#define FE64_ASM_INLINE inline __attribute__((always_inline))
#define FE64_CXX_INLINE inline __attribute__((always_inline))

namespace tsrn_fe64 {

#define FE64_STORE "movq %%r8, %[h0]\n\tmovq %%r9, %[h1]\n\tmovq %%r10, %[h2]\n\tmovq %%r11, %[h3]\n\t"

// The eight-word value in r8..r15 folded to four words in r8..r11:
// r8..r11 + 38 r12..r15 leaves a fifth word of at most 40; the bits from
// 255 up (below 2^7) are then taken off and added back times 19 (2^255 = 19
// mod p). That sum is below 2^255 + 2^12, so no carry leaves word 3, and
// word 0 is ready four operations after the fifth word.
#define FE64_REDUCE                                                                   \
    "movl $38, %%edx\n\t"                                                                       \
    "xorl %%eax, %%eax\n\t"                                                                     \
    "mulx %%r12, %%rax, %%rcx\n\t"                                                              \
    "adcx %%rax, %%r8\n\t"                                                                      \
    "adox %%rcx, %%r9\n\t"                                                                      \
    "mulx %%r13, %%rax, %%rcx\n\t"                                                              \
    "adcx %%rax, %%r9\n\t"                                                                      \
    "adox %%rcx, %%r10\n\t"                                                                     \
    "mulx %%r14, %%rax, %%rcx\n\t"                                                              \
    "adcx %%rax, %%r10\n\t"                                                                     \
    "adox %%rcx, %%r11\n\t"                                                                     \
    "mulx %%r15, %%rax, %%r12\n\t"                                                              \
    "adcx %%rax, %%r11\n\t"                                                                     \
    "movl $0, %%eax\n\t"                                                                        \
    "adcx %%rax, %%r12\n\t"                                                                     \
    "adox %%rax, %%r12\n\t"                                                                     \
    "movq %%r11, %%rcx\n\t"                                                                     \
    "shrq $63, %%rcx\n\t"                                                                       \
    "btrq $63, %%r11\n\t"                                                                       \
    "leaq (%%rcx,%%r12,2), %%r12\n\t"                                                           \
    "imul $19, %%r12, %%r12\n\t"                                                                \
    "addq %%r12, %%r8\n\t"                                                                      \
    "adcq %%rax, %%r9\n\t"                                                                      \
    "adcq %%rax, %%r10\n\t"                                                                     \
    "adcq %%rax, %%r11\n\t"

#define FE64_OUT(h) [h0] "=m"((h)->v[0]), [h1] "=m"((h)->v[1]), [h2] "=m"((h)->v[2]), [h3] "=m"((h)->v[3])
#define FE64_IN(n, f) [n##0] "m"((f)->v[0]), [n##1] "m"((f)->v[1]), [n##2] "m"((f)->v[2]), [n##3] "m"((f)->v[3])
#define FE64_CLOBBER "rax", "rcx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc"

// One row of the schoolbook product: f_i times g added at words i .. i+4,
// the low halves on the CF chain, the high halves on the OF chain.
#define FE64_ROW(fi, z0, z1, z2, z3, z4)                                                        \
    "movq " fi ", %%rdx\n\t"                                                                    \
    "xorl %%eax, %%eax\n\t"                                                                     \
    "mulx %[g0], %%rax, %%rcx\n\t"                                                              \
    "adcx %%rax, " z0 "\n\t"                                                                    \
    "adox %%rcx, " z1 "\n\t"                                                                    \
    "mulx %[g1], %%rax, %%rcx\n\t"                                                              \
    "adcx %%rax, " z1 "\n\t"                                                                    \
    "adox %%rcx, " z2 "\n\t"                                                                    \
    "mulx %[g2], %%rax, %%rcx\n\t"                                                              \
    "adcx %%rax, " z2 "\n\t"                                                                    \
    "adox %%rcx, " z3 "\n\t"                                                                    \
    "mulx %[g3], %%rax, " z4 "\n\t"                                                             \
    "adcx %%rax, " z3 "\n\t"                                                                    \
    "movl $0, %%eax\n\t"                                                                        \
    "adcx %%rax, " z4 "\n\t"                                                                    \
    "adox %%rax, " z4 "\n\t"

// h = f g. h may be f or g: every word is read before the first store.
FE64_ASM_INLINE void mul(fe25519_64 *h, const fe25519_64 *f, const fe25519_64 *g)
{
    __asm__("movq %[f0], %%rdx\n\t"
            "mulx %[g0], %%r8, %%r9\n\t"
            "mulx %[g1], %%rax, %%r10\n\t"
            "addq %%rax, %%r9\n\t"
            "mulx %[g2], %%rax, %%r11\n\t"
            "adcq %%rax, %%r10\n\t"
            "mulx %[g3], %%rax, %%r12\n\t"
            "adcq %%rax, %%r11\n\t"
            "adcq $0, %%r12\n\t"
            FE64_ROW("%[f1]", "%%r9", "%%r10", "%%r11", "%%r12", "%%r13")
            FE64_ROW("%[f2]", "%%r10", "%%r11", "%%r12", "%%r13", "%%r14")
            FE64_ROW("%[f3]", "%%r11", "%%r12", "%%r13", "%%r14", "%%r15")
            FE64_REDUCE FE64_STORE
            : FE64_OUT(h)
            : FE64_IN(f, f), FE64_IN(g, g)
            : FE64_CLOBBER);
}

// f^2 into r8..r15: the six cross products, then their doubling on the
// CF chain while the four squares come in on the OF chain. f0 .. f3 are
// operands or registers; f0 may be r8, which is written only after the
// last read of f0.
#define FE64_SQUARE(f0, f1, f2, f3)                                                             \
    "movq " f0 ", %%rdx\n\t"                                                                    \
    "mulx " f1 ", %%r9, %%r10\n\t"                                                              \
    "mulx " f2 ", %%rax, %%r11\n\t"                                                             \
    "addq %%rax, %%r10\n\t"                                                                     \
    "mulx " f3 ", %%rax, %%r12\n\t"                                                             \
    "adcq %%rax, %%r11\n\t"                                                                     \
    "movq " f1 ", %%rdx\n\t"                                                                    \
    "mulx " f3 ", %%rax, %%r13\n\t"                                                             \
    "adcq %%rax, %%r12\n\t"                                                                     \
    "movq " f2 ", %%rdx\n\t"                                                                    \
    "mulx " f3 ", %%rax, %%r14\n\t"                                                             \
    "adcq %%rax, %%r13\n\t"                                                                     \
    "adcq $0, %%r14\n\t"                                                                        \
    "movq " f1 ", %%rdx\n\t"                                                                    \
    "mulx " f2 ", %%rax, %%rcx\n\t"                                                             \
    "addq %%rax, %%r11\n\t"                                                                     \
    "adcq %%rcx, %%r12\n\t"                                                                     \
    "adcq $0, %%r13\n\t"                                                                        \
    "adcq $0, %%r14\n\t"                                                                        \
    "xorl %%r15d, %%r15d\n\t"                                                                   \
    "movq " f0 ", %%rdx\n\t"                                                                    \
    "mulx %%rdx, %%r8, %%rax\n\t"                                                               \
    "adcx %%r9, %%r9\n\t"                                                                       \
    "adox %%rax, %%r9\n\t"                                                                      \
    "movq " f1 ", %%rdx\n\t"                                                                    \
    "mulx %%rdx, %%rax, %%rcx\n\t"                                                              \
    "adcx %%r10, %%r10\n\t"                                                                     \
    "adox %%rax, %%r10\n\t"                                                                     \
    "adcx %%r11, %%r11\n\t"                                                                     \
    "adox %%rcx, %%r11\n\t"                                                                     \
    "movq " f2 ", %%rdx\n\t"                                                                    \
    "mulx %%rdx, %%rax, %%rcx\n\t"                                                              \
    "adcx %%r12, %%r12\n\t"                                                                     \
    "adox %%rax, %%r12\n\t"                                                                     \
    "adcx %%r13, %%r13\n\t"                                                                     \
    "adox %%rcx, %%r13\n\t"                                                                     \
    "movq " f3 ", %%rdx\n\t"                                                                    \
    "mulx %%rdx, %%rax, %%rcx\n\t"                                                              \
    "adcx %%r14, %%r14\n\t"                                                                     \
    "adox %%rax, %%r14\n\t"                                                                     \
    "adcx %%r15, %%r15\n\t"                                                                     \
    "adox %%rcx, %%r15\n\t"

// h = f^2.
FE64_ASM_INLINE void sq(fe25519_64 *h, const fe25519_64 *f)
{
    __asm__(FE64_SQUARE("%[f0]", "%[f1]", "%[f2]", "%[f3]") FE64_REDUCE FE64_STORE
            : FE64_OUT(h)
            : FE64_IN(f, f)
            : FE64_CLOBBER);
}

// h = f^(2^n), n >= 1: the squarings of an inversion chain back to back,
// the value kept in r8, rbx, rsi and rdi between them.
FE64_ASM_INLINE void sqn(fe25519_64 *h, const fe25519_64 *f, int n)
{
    __asm__("movq %[f0], %%r8\n\t"
            "movq %[f1], %%rbx\n\t"
            "movq %[f2], %%rsi\n\t"
            "movq %[f3], %%rdi\n\t"
            "1:\n\t"
            FE64_SQUARE("%%r8", "%%rbx", "%%rsi", "%%rdi") FE64_REDUCE
            "movq %%r9, %%rbx\n\t"
            "movq %%r10, %%rsi\n\t"
            "movq %%r11, %%rdi\n\t"
            "decl %[n]\n\t"
            "jnz 1b\n\t"
            "movq %%r8, %[h0]\n\t"
            "movq %%rbx, %[h1]\n\t"
            "movq %%rsi, %[h2]\n\t"
            "movq %%rdi, %[h3]\n\t"
            : FE64_OUT(h), [n] "+m"(n)
            : FE64_IN(f, f)
            : FE64_CLOBBER, "rbx", "rsi", "rdi");
}

#undef FE64_REDUCE
#undef FE64_SQUARE
#undef FE64_STORE
#undef FE64_OUT
#undef FE64_IN
#undef FE64_CLOBBER
#undef FE64_ROW

// ---- The rest in C++: additions, selections and copies ----

using ull = unsigned long long;

// 38 when c is 1, 0 when it is 0, without a branch.
FE64_CXX_INLINE uint64_t times38(unsigned char c)
{
    return (0 - (uint64_t)c) & 38;
}

// One word of a carry (Sub: borrow) chain: r = a + b + c (a - b - c).
template <bool Sub>
FE64_CXX_INLINE unsigned char step(unsigned char c, uint64_t a, uint64_t b, ull *r)
{
    return Sub ? _subborrow_u64(c, a, b, r) : _addcarry_u64(c, a, b, r);
}

// h = r + w (Sub: r - w) through the four words, a carry (borrow) out of
// word 3 turned into 38 on word 0. Right after such a wrap word 0 is near
// 0 (near 2^64), so this cannot carry (borrow) once more.
template <bool Sub>
FE64_CXX_INLINE void fold(fe25519_64 *h, ull r[4], uint64_t w)
{
    unsigned char c = step<Sub>(0, r[0], w, &r[0]);
    c = step<Sub>(c, r[1], 0, &r[1]);
    c = step<Sub>(c, r[2], 0, &r[2]);
    c = step<Sub>(c, r[3], 0, &r[3]);
    h->v[0] = Sub ? r[0] - times38(c) : r[0] + times38(c);
    h->v[1] = r[1];
    h->v[2] = r[2];
    h->v[3] = r[3];
}

// h = f + g (Sub: f - g), the carry (borrow) out of word 3 folded back as
// 38, twice at most.
template <bool Sub>
FE64_CXX_INLINE void add_or_sub(fe25519_64 *h, const fe25519_64 *f, const fe25519_64 *g)
{
    ull r[4];
    unsigned char c = step<Sub>(0, f->v[0], g->v[0], &r[0]);
    c = step<Sub>(c, f->v[1], g->v[1], &r[1]);
    c = step<Sub>(c, f->v[2], g->v[2], &r[2]);
    c = step<Sub>(c, f->v[3], g->v[3], &r[3]);
    fold<Sub>(h, r, times38(c));
}

// h = f + g.
FE64_CXX_INLINE void add(fe25519_64 *h, const fe25519_64 *f, const fe25519_64 *g)
{
    add_or_sub<false>(h, f, g);
}

// h = f - g.
FE64_CXX_INLINE void sub(fe25519_64 *h, const fe25519_64 *f, const fe25519_64 *g)
{
    add_or_sub<true>(h, f, g);
}

// h = 121666 f: the fifth word, below 2^17, times 38 added to word 0. The
// compiler picks MULX for the 64 x 64-bit products where it may.
FE64_CXX_INLINE void mul121666(fe25519_64 *h, const fe25519_64 *f)
{
    using u128 = unsigned __int128;
    const u128 p0 = (u128)f->v[0] * 121666, p1 = (u128)f->v[1] * 121666;
    const u128 p2 = (u128)f->v[2] * 121666, p3 = (u128)f->v[3] * 121666;
    ull r[4];
    r[0] = (uint64_t)p0;
    unsigned char c = _addcarry_u64(0, (uint64_t)p1, (uint64_t)(p0 >> 64), &r[1]);
    c = _addcarry_u64(c, (uint64_t)p2, (uint64_t)(p1 >> 64), &r[2]);
    c = _addcarry_u64(c, (uint64_t)p3, (uint64_t)(p2 >> 64), &r[3]);
    fold<false>(h, r, ((uint64_t)(p3 >> 64) + c) * 38);
}

// The selections and copies go word by word in general registers: the
// products store words, and a vector load of two of them would wait for
// both stores (the sources that inline these are compiled without the
// vectoriser for that reason). The barrier keeps the mask opaque, so the
// compiler can neither branch on it nor tell a swap from a no-op.

// Exchanges f and g when mask is all ones, keeps them when it is zero.
FE64_CXX_INLINE void cswap(fe25519_64 *f, fe25519_64 *g, uint64_t mask)
{
    constant_time_cond_swap_64(mask, &f->v[0], &g->v[0]);
    constant_time_cond_swap_64(mask, &f->v[1], &g->v[1]);
    constant_time_cond_swap_64(mask, &f->v[2], &g->v[2]);
    constant_time_cond_swap_64(mask, &f->v[3], &g->v[3]);
}

// f = g when b is 1, unchanged when it is 0.
FE64_CXX_INLINE void cmov(fe25519_64 *f, const fe25519_64 *g, unsigned int b)
{
    // Own mask: constant_time_select_64 adds an op a limb to the table scans.
    const uint64_t mask = value_barrier_64(0 - (uint64_t)b);
    f->v[0] ^= (f->v[0] ^ g->v[0]) & mask;
    f->v[1] ^= (f->v[1] ^ g->v[1]) & mask;
    f->v[2] ^= (f->v[2] ^ g->v[2]) & mask;
    f->v[3] ^= (f->v[3] ^ g->v[3]) & mask;
}

// h = f.
FE64_CXX_INLINE void copy(fe25519_64 *h, const fe25519_64 *f)
{
    const uint64_t w0 = f->v[0], w1 = f->v[1], w2 = f->v[2], w3 = f->v[3];
    h->v[0] = w0;
    h->v[1] = w1;
    h->v[2] = w2;
    h->v[3] = w3;
}

}  // namespace tsrn_fe64

#undef FE64_CXX_INLINE
