// GF(2^255 - 19) in four 64-bit words with MULX, ADCX and ADOX in inline
// assembly: the radix-2^64 X25519 ladder and edwards25519 group inline
// these. Values are any 256-bit number (kept modulo 2^256 - 38 = 2p);
// only tobytes makes them canonical. The words are memory operands of their
// own, so an element on the stack costs no address register and the
// routines need no more than the eleven registers they name.
//
// Only for code compiled with target("bmi2,adx") that runs after
// fe25519_64_available() has said so.
#pragma once

#include <cstdint>

#include "crypto/curve25519.h"

#define FE64_ASM_INLINE inline __attribute__((always_inline))

namespace tsrn::fe64 {

// A carry (borrow) out of word 3 is 2^256 = 38 (mod p): added to (taken
// from) word 0. Right after such a wrap word 0 is near 0 (near 2^64), so
// this cannot carry (borrow) once more.
#define FE64_CARRY_38 "sbbq %%rax, %%rax\n\tandl $38, %%eax\n\taddq %%rax, %%r8\n\t"
#define FE64_BORROW_38 "sbbq %%rax, %%rax\n\tandl $38, %%eax\n\tsubq %%rax, %%r8\n\t"
#define FE64_LOAD_F "movq %[f0], %%r8\n\tmovq %[f1], %%r9\n\tmovq %[f2], %%r10\n\tmovq %[f3], %%r11\n\t"
#define FE64_STORE "movq %%r8, %[h0]\n\tmovq %%r9, %[h1]\n\tmovq %%r10, %[h2]\n\tmovq %%r11, %[h3]\n\t"

// The eight-word value in r8..r15 folded to four words in r8..r11:
// r8..r11 + 38 r12..r15, the carry word times 38 added once more, and a
// last carry out turned into 38.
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
    "imul $38, %%r12, %%r12\n\t"                                                                \
    "addq %%r12, %%r8\n\t"                                                                      \
    "adcq %%rax, %%r9\n\t"                                                                      \
    "adcq %%rax, %%r10\n\t"                                                                     \
    "adcq %%rax, %%r11\n\t"                                                                     \
    FE64_CARRY_38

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

// h = f + g, the carry out of word 3 folded back as 38 (twice at most).
FE64_ASM_INLINE void add(fe25519_64 *h, const fe25519_64 *f, const fe25519_64 *g)
{
    __asm__(FE64_LOAD_F
            "addq %[g0], %%r8\n\t"
            "adcq %[g1], %%r9\n\t"
            "adcq %[g2], %%r10\n\t"
            "adcq %[g3], %%r11\n\t"
            FE64_CARRY_38
            "adcq $0, %%r9\n\t"
            "adcq $0, %%r10\n\t"
            "adcq $0, %%r11\n\t"
            FE64_CARRY_38 FE64_STORE
            : FE64_OUT(h)
            : FE64_IN(f, f), FE64_IN(g, g)
            : "rax", "r8", "r9", "r10", "r11", "cc");
}

// h = f - g, a borrow out of word 3 taken back as 38 (twice at most).
FE64_ASM_INLINE void sub(fe25519_64 *h, const fe25519_64 *f, const fe25519_64 *g)
{
    __asm__(FE64_LOAD_F
            "subq %[g0], %%r8\n\t"
            "sbbq %[g1], %%r9\n\t"
            "sbbq %[g2], %%r10\n\t"
            "sbbq %[g3], %%r11\n\t"
            FE64_BORROW_38
            "sbbq $0, %%r9\n\t"
            "sbbq $0, %%r10\n\t"
            "sbbq $0, %%r11\n\t"
            FE64_BORROW_38 FE64_STORE
            : FE64_OUT(h)
            : FE64_IN(f, f), FE64_IN(g, g)
            : "rax", "r8", "r9", "r10", "r11", "cc");
}

// h = 121666 f.
FE64_ASM_INLINE void mul121666(fe25519_64 *h, const fe25519_64 *f)
{
    __asm__("movl $121666, %%edx\n\t"
            "mulx %[f0], %%r8, %%r9\n\t"
            "mulx %[f1], %%rax, %%r10\n\t"
            "addq %%rax, %%r9\n\t"
            "mulx %[f2], %%rax, %%r11\n\t"
            "adcq %%rax, %%r10\n\t"
            "mulx %[f3], %%rax, %%rcx\n\t"
            "adcq %%rax, %%r11\n\t"
            "adcq $0, %%rcx\n\t"
            "imul $38, %%rcx, %%rcx\n\t"
            "addq %%rcx, %%r8\n\t"
            "adcq $0, %%r9\n\t"
            "adcq $0, %%r10\n\t"
            "adcq $0, %%r11\n\t"
            FE64_CARRY_38 FE64_STORE
            : FE64_OUT(h)
            : FE64_IN(f, f)
            : "rax", "rcx", "rdx", "r8", "r9", "r10", "r11", "cc");
}

#undef FE64_REDUCE
#undef FE64_SQUARE
#undef FE64_CARRY_38
#undef FE64_BORROW_38
#undef FE64_LOAD_F
#undef FE64_STORE
#undef FE64_OUT
#undef FE64_IN
#undef FE64_CLOBBER
#undef FE64_ROW

// Exchanges f and g when mask is all ones, keeps them when it is zero.
// Word by word in general registers: the products store words, and a
// wider vector load of two of them would wait for both stores.
FE64_ASM_INLINE void cswap(fe25519_64 *f, fe25519_64 *g, uint64_t mask)
{
#define FE64_CSWAP_WORD(i)                                                                      \
    "movq %[f" #i "], %%r8\n\t"                                                                 \
    "movq %[g" #i "], %%r9\n\t"                                                                 \
    "movq %%r8, %%r10\n\t"                                                                      \
    "xorq %%r9, %%r10\n\t"                                                                      \
    "andq %[m], %%r10\n\t"                                                                      \
    "xorq %%r10, %%r8\n\t"                                                                      \
    "xorq %%r10, %%r9\n\t"                                                                      \
    "movq %%r8, %[f" #i "]\n\t"                                                                 \
    "movq %%r9, %[g" #i "]\n\t"
    __asm__(FE64_CSWAP_WORD(0) FE64_CSWAP_WORD(1) FE64_CSWAP_WORD(2) FE64_CSWAP_WORD(3)
            : [f0] "+m"(f->v[0]), [f1] "+m"(f->v[1]), [f2] "+m"(f->v[2]), [f3] "+m"(f->v[3]),
              [g0] "+m"(g->v[0]), [g1] "+m"(g->v[1]), [g2] "+m"(g->v[2]), [g3] "+m"(g->v[3])
            : [m] "r"(mask)
            : "r8", "r9", "r10", "cc");
#undef FE64_CSWAP_WORD
}

// f = g when b is 1, unchanged when it is 0.
FE64_ASM_INLINE void cmov(fe25519_64 *f, const fe25519_64 *g, unsigned int b)
{
    const uint64_t mask = 0 - (uint64_t)b;
#define FE64_CMOV_WORD(i)                                                                       \
    "movq %[g" #i "], %%r9\n\t"                                                                 \
    "xorq %[f" #i "], %%r9\n\t"                                                                 \
    "andq %[m], %%r9\n\t"                                                                       \
    "xorq %%r9, %[f" #i "]\n\t"
    __asm__(FE64_CMOV_WORD(0) FE64_CMOV_WORD(1) FE64_CMOV_WORD(2) FE64_CMOV_WORD(3)
            : [f0] "+m"(f->v[0]), [f1] "+m"(f->v[1]), [f2] "+m"(f->v[2]), [f3] "+m"(f->v[3])
            : [g0] "m"(g->v[0]), [g1] "m"(g->v[1]), [g2] "m"(g->v[2]), [g3] "m"(g->v[3]), [m] "r"(mask)
            : "r9", "cc");
#undef FE64_CMOV_WORD
}

// h = f, word by word (see cswap).
FE64_ASM_INLINE void copy(fe25519_64 *h, const fe25519_64 *f)
{
    __asm__("movq %[f0], %%r8\n\t"
            "movq %[f1], %%r9\n\t"
            "movq %[f2], %%r10\n\t"
            "movq %[f3], %%r11\n\t"
            "movq %%r8, %[h0]\n\t"
            "movq %%r9, %[h1]\n\t"
            "movq %%r10, %[h2]\n\t"
            "movq %%r11, %[h3]\n\t"
            : [h0] "=m"(h->v[0]), [h1] "=m"(h->v[1]), [h2] "=m"(h->v[2]), [h3] "=m"(h->v[3])
            : [f0] "m"(f->v[0]), [f1] "m"(f->v[1]), [f2] "m"(f->v[2]), [f3] "m"(f->v[3])
            : "r8", "r9", "r10", "r11");
}

}  // namespace tsrn::fe64
