// Wide products and squares of 6 and 9 words through MULX, ADCX and ADOX in
// inline assembly, for the MULX variant of ecp_fixed_kernel.h (included
// from it inside the variant's namespace, with its FX_ATTR and u64; hence
// no include guard). The compiler does not keep the two carry chains of
// the intrinsics apart and spills the accumulator at these sizes; here it
// stays in registers.
//
// Products run by rows: the multiplier word in RDX, each MULX's low half
// added into the accumulator on the CF chain (ADCX) and its high half one
// word up on the OF chain (ADOX); the lowest accumulator word is final
// after its row and is stored. Squares sum the products of distinct words
// the same way, then double the sum and add the squares of the words in
// one pass (ADCX doubles, ADOX adds). No branch and no memory index depends
// on the values.
//
// Registers are named in the text; the compiler places only the pointers.
// The instruction lists are laid out one step a line, as written.

// clang-format off

// One multiply step: src*RDX, low half added into lo on the CF chain, high
// half into hi on the OF chain.
#define FXA_MAC(src, lo, hi)                                                                       \
    "mulxq " src ", %%rax, %%rbx\n\t"                                                              \
    "adcxq %%rax, " lo "\n\t"                                                                      \
    "adoxq %%rbx, " hi "\n\t"

// One step of the squares' last pass, with t[2i] and t[2i+1] in RCX and RSI:
// both doubled on the CF chain, src^2 added on the OF chain, stored to lo
// and hi.
#define FXA_SQUARE(src, lo, hi)                                                                    \
    "movq " src ", %%rdx\n\t"                                                                      \
    "mulxq %%rdx, %%rax, %%rbx\n\t"                                                                \
    "adcxq %%rcx, %%rcx\n\t"                                                                       \
    "adoxq %%rax, %%rcx\n\t"                                                                       \
    "adcxq %%rsi, %%rsi\n\t"                                                                       \
    "adoxq %%rbx, %%rsi\n\t"                                                                       \
    "movq %%rcx, " lo "\n\t"                                                                       \
    "movq %%rsi, " hi "\n\t"

// t[0..12) = a*b
FX_ATTR void product_wide_asm6(u64 *t, const u64 *a, const u64 *b)
{
    __asm__ volatile(
        // row 0: a * b[0]
        "movq 0(%[b]), %%rdx\n\t"
        "mulxq 0(%[a]), %%rax, %%rsi\n\t"
        "movq %%rax, 0(%[t])\n\t"
        "mulxq 8(%[a]), %%rax, %%rdi\n\t"
        "addq %%rax, %%rsi\n\t"
        "mulxq 16(%[a]), %%rax, %%r8\n\t"
        "adcq %%rax, %%rdi\n\t"
        "mulxq 24(%[a]), %%rax, %%r9\n\t"
        "adcq %%rax, %%r8\n\t"
        "mulxq 32(%[a]), %%rax, %%r10\n\t"
        "adcq %%rax, %%r9\n\t"
        "mulxq 40(%[a]), %%rax, %%rcx\n\t"
        "adcq %%rax, %%r10\n\t"
        "adcq $0, %%rcx\n\t"
        // row 1: a * b[1]
        "xorl %%eax, %%eax\n\t"
        "movq 8(%[b]), %%rdx\n\t"
        FXA_MAC("0(%[a])", "%%rsi", "%%rdi")
        "movq %%rsi, 8(%[t])\n\t"
        FXA_MAC("8(%[a])", "%%rdi", "%%r8")
        FXA_MAC("16(%[a])", "%%r8", "%%r9")
        FXA_MAC("24(%[a])", "%%r9", "%%r10")
        FXA_MAC("32(%[a])", "%%r10", "%%rcx")
        "mulxq 40(%[a]), %%rax, %%rsi\n\t"
        "adcxq %%rax, %%rcx\n\t"
        "movl $0, %%ebx\n\t"
        "adoxq %%rbx, %%rsi\n\t"
        "adcxq %%rbx, %%rsi\n\t"
        // row 2: a * b[2]
        "xorl %%eax, %%eax\n\t"
        "movq 16(%[b]), %%rdx\n\t"
        FXA_MAC("0(%[a])", "%%rdi", "%%r8")
        "movq %%rdi, 16(%[t])\n\t"
        FXA_MAC("8(%[a])", "%%r8", "%%r9")
        FXA_MAC("16(%[a])", "%%r9", "%%r10")
        FXA_MAC("24(%[a])", "%%r10", "%%rcx")
        FXA_MAC("32(%[a])", "%%rcx", "%%rsi")
        "mulxq 40(%[a]), %%rax, %%rdi\n\t"
        "adcxq %%rax, %%rsi\n\t"
        "movl $0, %%ebx\n\t"
        "adoxq %%rbx, %%rdi\n\t"
        "adcxq %%rbx, %%rdi\n\t"
        // row 3: a * b[3]
        "xorl %%eax, %%eax\n\t"
        "movq 24(%[b]), %%rdx\n\t"
        FXA_MAC("0(%[a])", "%%r8", "%%r9")
        "movq %%r8, 24(%[t])\n\t"
        FXA_MAC("8(%[a])", "%%r9", "%%r10")
        FXA_MAC("16(%[a])", "%%r10", "%%rcx")
        FXA_MAC("24(%[a])", "%%rcx", "%%rsi")
        FXA_MAC("32(%[a])", "%%rsi", "%%rdi")
        "mulxq 40(%[a]), %%rax, %%r8\n\t"
        "adcxq %%rax, %%rdi\n\t"
        "movl $0, %%ebx\n\t"
        "adoxq %%rbx, %%r8\n\t"
        "adcxq %%rbx, %%r8\n\t"
        // row 4: a * b[4]
        "xorl %%eax, %%eax\n\t"
        "movq 32(%[b]), %%rdx\n\t"
        FXA_MAC("0(%[a])", "%%r9", "%%r10")
        "movq %%r9, 32(%[t])\n\t"
        FXA_MAC("8(%[a])", "%%r10", "%%rcx")
        FXA_MAC("16(%[a])", "%%rcx", "%%rsi")
        FXA_MAC("24(%[a])", "%%rsi", "%%rdi")
        FXA_MAC("32(%[a])", "%%rdi", "%%r8")
        "mulxq 40(%[a]), %%rax, %%r9\n\t"
        "adcxq %%rax, %%r8\n\t"
        "movl $0, %%ebx\n\t"
        "adoxq %%rbx, %%r9\n\t"
        "adcxq %%rbx, %%r9\n\t"
        // row 5: a * b[5]
        "xorl %%eax, %%eax\n\t"
        "movq 40(%[b]), %%rdx\n\t"
        FXA_MAC("0(%[a])", "%%r10", "%%rcx")
        "movq %%r10, 40(%[t])\n\t"
        FXA_MAC("8(%[a])", "%%rcx", "%%rsi")
        FXA_MAC("16(%[a])", "%%rsi", "%%rdi")
        FXA_MAC("24(%[a])", "%%rdi", "%%r8")
        FXA_MAC("32(%[a])", "%%r8", "%%r9")
        "mulxq 40(%[a]), %%rax, %%r10\n\t"
        "adcxq %%rax, %%r9\n\t"
        "movl $0, %%ebx\n\t"
        "adoxq %%rbx, %%r10\n\t"
        "adcxq %%rbx, %%r10\n\t"
        "movq %%rcx, 48(%[t])\n\t"
        "movq %%rsi, 56(%[t])\n\t"
        "movq %%rdi, 64(%[t])\n\t"
        "movq %%r8, 72(%[t])\n\t"
        "movq %%r9, 80(%[t])\n\t"
        "movq %%r10, 88(%[t])\n\t"
        :
        : [a] "r"(a), [b] "r"(b), [t] "r"(t)
        : "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "cc", "memory");
}

// t[0..12) = a^2
FX_ATTR void square_wide_asm6(u64 *t, const u64 *a)
{
    __asm__ volatile(
        // products of a[0] and the words above it
        "movq 0(%[a]), %%rdx\n\t"
        "mulxq 8(%[a]), %%rcx, %%rsi\n\t"
        "mulxq 16(%[a]), %%rax, %%rdi\n\t"
        "addq %%rax, %%rsi\n\t"
        "mulxq 24(%[a]), %%rax, %%r8\n\t"
        "adcq %%rax, %%rdi\n\t"
        "mulxq 32(%[a]), %%rax, %%r9\n\t"
        "adcq %%rax, %%r8\n\t"
        "mulxq 40(%[a]), %%rax, %%r10\n\t"
        "adcq %%rax, %%r9\n\t"
        "adcq $0, %%r10\n\t"
        "movq %%rcx, 8(%[t])\n\t"
        "movq %%rsi, 16(%[t])\n\t"
        "xorl %%ecx, %%ecx\n\t"
        // products of a[1] and the words above it
        "movq 8(%[a]), %%rdx\n\t"
        FXA_MAC("16(%[a])", "%%rdi", "%%r8")
        FXA_MAC("24(%[a])", "%%r8", "%%r9")
        FXA_MAC("32(%[a])", "%%r9", "%%r10")
        FXA_MAC("40(%[a])", "%%r10", "%%rcx")
        "adcq $0, %%rcx\n\t"
        "movq %%rdi, 24(%[t])\n\t"
        "movq %%r8, 32(%[t])\n\t"
        "xorl %%esi, %%esi\n\t"
        // products of a[2] and the words above it
        "movq 16(%[a]), %%rdx\n\t"
        FXA_MAC("24(%[a])", "%%r9", "%%r10")
        FXA_MAC("32(%[a])", "%%r10", "%%rcx")
        FXA_MAC("40(%[a])", "%%rcx", "%%rsi")
        "adcq $0, %%rsi\n\t"
        "movq %%r9, 40(%[t])\n\t"
        "movq %%r10, 48(%[t])\n\t"
        "xorl %%edi, %%edi\n\t"
        // products of a[3] and the words above it
        "movq 24(%[a]), %%rdx\n\t"
        FXA_MAC("32(%[a])", "%%rcx", "%%rsi")
        FXA_MAC("40(%[a])", "%%rsi", "%%rdi")
        "adcq $0, %%rdi\n\t"
        "movq %%rcx, 56(%[t])\n\t"
        "movq %%rsi, 64(%[t])\n\t"
        "xorl %%r8d, %%r8d\n\t"
        // products of a[4] and the words above it
        "movq 32(%[a]), %%rdx\n\t"
        FXA_MAC("40(%[a])", "%%rdi", "%%r8")
        "adcq $0, %%r8\n\t"
        "movq %%rdi, 72(%[t])\n\t"
        "movq %%r8, 80(%[t])\n\t"
        "xorl %%ecx, %%ecx\n\t"
        // the sum doubled, plus the squares of the words
        "movq 8(%[t]), %%rsi\n\t"
        FXA_SQUARE("0(%[a])", "0(%[t])", "8(%[t])")
        "movq 16(%[t]), %%rcx\n\t"
        "movq 24(%[t]), %%rsi\n\t"
        FXA_SQUARE("8(%[a])", "16(%[t])", "24(%[t])")
        "movq 32(%[t]), %%rcx\n\t"
        "movq 40(%[t]), %%rsi\n\t"
        FXA_SQUARE("16(%[a])", "32(%[t])", "40(%[t])")
        "movq 48(%[t]), %%rcx\n\t"
        "movq 56(%[t]), %%rsi\n\t"
        FXA_SQUARE("24(%[a])", "48(%[t])", "56(%[t])")
        "movq 64(%[t]), %%rcx\n\t"
        "movq 72(%[t]), %%rsi\n\t"
        FXA_SQUARE("32(%[a])", "64(%[t])", "72(%[t])")
        "movq 80(%[t]), %%rcx\n\t"
        "movl $0, %%esi\n\t"
        FXA_SQUARE("40(%[a])", "80(%[t])", "88(%[t])")
        :
        : [a] "r"(a), [t] "r"(t)
        : "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "cc", "memory");
}

// t[0..18) = a*b; t[18..27) is scratch for a copy of b, whose register then
// joins the accumulator (nine words of it, with the two product halves and
// the multiplier, leave no register for a third pointer).
FX_ATTR void product_wide_asm9(u64 *t, const u64 *a, const u64 *b)
{
    __asm__ volatile(
        // the copy of b
        "movq 0(%[b]), %%rax\n\t"
        "movq %%rax, 144(%[t])\n\t"
        "movq 8(%[b]), %%rax\n\t"
        "movq %%rax, 152(%[t])\n\t"
        "movq 16(%[b]), %%rax\n\t"
        "movq %%rax, 160(%[t])\n\t"
        "movq 24(%[b]), %%rax\n\t"
        "movq %%rax, 168(%[t])\n\t"
        "movq 32(%[b]), %%rax\n\t"
        "movq %%rax, 176(%[t])\n\t"
        "movq 40(%[b]), %%rax\n\t"
        "movq %%rax, 184(%[t])\n\t"
        "movq 48(%[b]), %%rax\n\t"
        "movq %%rax, 192(%[t])\n\t"
        "movq 56(%[b]), %%rax\n\t"
        "movq %%rax, 200(%[t])\n\t"
        "movq 64(%[b]), %%rax\n\t"
        "movq %%rax, 208(%[t])\n\t"
        // row 0: a * b[0]
        "movq 144(%[t]), %%rdx\n\t"
        "mulxq 0(%[a]), %%rax, %%rsi\n\t"
        "movq %%rax, 0(%[t])\n\t"
        "mulxq 8(%[a]), %%rax, %%rdi\n\t"
        "addq %%rax, %%rsi\n\t"
        "mulxq 16(%[a]), %%rax, %%r8\n\t"
        "adcq %%rax, %%rdi\n\t"
        "mulxq 24(%[a]), %%rax, %%r9\n\t"
        "adcq %%rax, %%r8\n\t"
        "mulxq 32(%[a]), %%rax, %%r10\n\t"
        "adcq %%rax, %%r9\n\t"
        "mulxq 40(%[a]), %%rax, %%r11\n\t"
        "adcq %%rax, %%r10\n\t"
        "mulxq 48(%[a]), %%rax, %%r12\n\t"
        "adcq %%rax, %%r11\n\t"
        "mulxq 56(%[a]), %%rax, %[b]\n\t"
        "adcq %%rax, %%r12\n\t"
        "mulxq 64(%[a]), %%rax, %%rcx\n\t"
        "adcq %%rax, %[b]\n\t"
        "adcq $0, %%rcx\n\t"
        // row 1: a * b[1]
        "xorl %%eax, %%eax\n\t"
        "movq 152(%[t]), %%rdx\n\t"
        FXA_MAC("0(%[a])", "%%rsi", "%%rdi")
        "movq %%rsi, 8(%[t])\n\t"
        FXA_MAC("8(%[a])", "%%rdi", "%%r8")
        FXA_MAC("16(%[a])", "%%r8", "%%r9")
        FXA_MAC("24(%[a])", "%%r9", "%%r10")
        FXA_MAC("32(%[a])", "%%r10", "%%r11")
        FXA_MAC("40(%[a])", "%%r11", "%%r12")
        FXA_MAC("48(%[a])", "%%r12", "%[b]")
        FXA_MAC("56(%[a])", "%[b]", "%%rcx")
        "mulxq 64(%[a]), %%rax, %%rsi\n\t"
        "adcxq %%rax, %%rcx\n\t"
        "movl $0, %%ebx\n\t"
        "adoxq %%rbx, %%rsi\n\t"
        "adcxq %%rbx, %%rsi\n\t"
        // row 2: a * b[2]
        "xorl %%eax, %%eax\n\t"
        "movq 160(%[t]), %%rdx\n\t"
        FXA_MAC("0(%[a])", "%%rdi", "%%r8")
        "movq %%rdi, 16(%[t])\n\t"
        FXA_MAC("8(%[a])", "%%r8", "%%r9")
        FXA_MAC("16(%[a])", "%%r9", "%%r10")
        FXA_MAC("24(%[a])", "%%r10", "%%r11")
        FXA_MAC("32(%[a])", "%%r11", "%%r12")
        FXA_MAC("40(%[a])", "%%r12", "%[b]")
        FXA_MAC("48(%[a])", "%[b]", "%%rcx")
        FXA_MAC("56(%[a])", "%%rcx", "%%rsi")
        "mulxq 64(%[a]), %%rax, %%rdi\n\t"
        "adcxq %%rax, %%rsi\n\t"
        "movl $0, %%ebx\n\t"
        "adoxq %%rbx, %%rdi\n\t"
        "adcxq %%rbx, %%rdi\n\t"
        // row 3: a * b[3]
        "xorl %%eax, %%eax\n\t"
        "movq 168(%[t]), %%rdx\n\t"
        FXA_MAC("0(%[a])", "%%r8", "%%r9")
        "movq %%r8, 24(%[t])\n\t"
        FXA_MAC("8(%[a])", "%%r9", "%%r10")
        FXA_MAC("16(%[a])", "%%r10", "%%r11")
        FXA_MAC("24(%[a])", "%%r11", "%%r12")
        FXA_MAC("32(%[a])", "%%r12", "%[b]")
        FXA_MAC("40(%[a])", "%[b]", "%%rcx")
        FXA_MAC("48(%[a])", "%%rcx", "%%rsi")
        FXA_MAC("56(%[a])", "%%rsi", "%%rdi")
        "mulxq 64(%[a]), %%rax, %%r8\n\t"
        "adcxq %%rax, %%rdi\n\t"
        "movl $0, %%ebx\n\t"
        "adoxq %%rbx, %%r8\n\t"
        "adcxq %%rbx, %%r8\n\t"
        // row 4: a * b[4]
        "xorl %%eax, %%eax\n\t"
        "movq 176(%[t]), %%rdx\n\t"
        FXA_MAC("0(%[a])", "%%r9", "%%r10")
        "movq %%r9, 32(%[t])\n\t"
        FXA_MAC("8(%[a])", "%%r10", "%%r11")
        FXA_MAC("16(%[a])", "%%r11", "%%r12")
        FXA_MAC("24(%[a])", "%%r12", "%[b]")
        FXA_MAC("32(%[a])", "%[b]", "%%rcx")
        FXA_MAC("40(%[a])", "%%rcx", "%%rsi")
        FXA_MAC("48(%[a])", "%%rsi", "%%rdi")
        FXA_MAC("56(%[a])", "%%rdi", "%%r8")
        "mulxq 64(%[a]), %%rax, %%r9\n\t"
        "adcxq %%rax, %%r8\n\t"
        "movl $0, %%ebx\n\t"
        "adoxq %%rbx, %%r9\n\t"
        "adcxq %%rbx, %%r9\n\t"
        // row 5: a * b[5]
        "xorl %%eax, %%eax\n\t"
        "movq 184(%[t]), %%rdx\n\t"
        FXA_MAC("0(%[a])", "%%r10", "%%r11")
        "movq %%r10, 40(%[t])\n\t"
        FXA_MAC("8(%[a])", "%%r11", "%%r12")
        FXA_MAC("16(%[a])", "%%r12", "%[b]")
        FXA_MAC("24(%[a])", "%[b]", "%%rcx")
        FXA_MAC("32(%[a])", "%%rcx", "%%rsi")
        FXA_MAC("40(%[a])", "%%rsi", "%%rdi")
        FXA_MAC("48(%[a])", "%%rdi", "%%r8")
        FXA_MAC("56(%[a])", "%%r8", "%%r9")
        "mulxq 64(%[a]), %%rax, %%r10\n\t"
        "adcxq %%rax, %%r9\n\t"
        "movl $0, %%ebx\n\t"
        "adoxq %%rbx, %%r10\n\t"
        "adcxq %%rbx, %%r10\n\t"
        // row 6: a * b[6]
        "xorl %%eax, %%eax\n\t"
        "movq 192(%[t]), %%rdx\n\t"
        FXA_MAC("0(%[a])", "%%r11", "%%r12")
        "movq %%r11, 48(%[t])\n\t"
        FXA_MAC("8(%[a])", "%%r12", "%[b]")
        FXA_MAC("16(%[a])", "%[b]", "%%rcx")
        FXA_MAC("24(%[a])", "%%rcx", "%%rsi")
        FXA_MAC("32(%[a])", "%%rsi", "%%rdi")
        FXA_MAC("40(%[a])", "%%rdi", "%%r8")
        FXA_MAC("48(%[a])", "%%r8", "%%r9")
        FXA_MAC("56(%[a])", "%%r9", "%%r10")
        "mulxq 64(%[a]), %%rax, %%r11\n\t"
        "adcxq %%rax, %%r10\n\t"
        "movl $0, %%ebx\n\t"
        "adoxq %%rbx, %%r11\n\t"
        "adcxq %%rbx, %%r11\n\t"
        // row 7: a * b[7]
        "xorl %%eax, %%eax\n\t"
        "movq 200(%[t]), %%rdx\n\t"
        FXA_MAC("0(%[a])", "%%r12", "%[b]")
        "movq %%r12, 56(%[t])\n\t"
        FXA_MAC("8(%[a])", "%[b]", "%%rcx")
        FXA_MAC("16(%[a])", "%%rcx", "%%rsi")
        FXA_MAC("24(%[a])", "%%rsi", "%%rdi")
        FXA_MAC("32(%[a])", "%%rdi", "%%r8")
        FXA_MAC("40(%[a])", "%%r8", "%%r9")
        FXA_MAC("48(%[a])", "%%r9", "%%r10")
        FXA_MAC("56(%[a])", "%%r10", "%%r11")
        "mulxq 64(%[a]), %%rax, %%r12\n\t"
        "adcxq %%rax, %%r11\n\t"
        "movl $0, %%ebx\n\t"
        "adoxq %%rbx, %%r12\n\t"
        "adcxq %%rbx, %%r12\n\t"
        // row 8: a * b[8]
        "xorl %%eax, %%eax\n\t"
        "movq 208(%[t]), %%rdx\n\t"
        FXA_MAC("0(%[a])", "%[b]", "%%rcx")
        "movq %[b], 64(%[t])\n\t"
        FXA_MAC("8(%[a])", "%%rcx", "%%rsi")
        FXA_MAC("16(%[a])", "%%rsi", "%%rdi")
        FXA_MAC("24(%[a])", "%%rdi", "%%r8")
        FXA_MAC("32(%[a])", "%%r8", "%%r9")
        FXA_MAC("40(%[a])", "%%r9", "%%r10")
        FXA_MAC("48(%[a])", "%%r10", "%%r11")
        FXA_MAC("56(%[a])", "%%r11", "%%r12")
        "mulxq 64(%[a]), %%rax, %[b]\n\t"
        "adcxq %%rax, %%r12\n\t"
        "movl $0, %%ebx\n\t"
        "adoxq %%rbx, %[b]\n\t"
        "adcxq %%rbx, %[b]\n\t"
        "movq %%rcx, 72(%[t])\n\t"
        "movq %%rsi, 80(%[t])\n\t"
        "movq %%rdi, 88(%[t])\n\t"
        "movq %%r8, 96(%[t])\n\t"
        "movq %%r9, 104(%[t])\n\t"
        "movq %%r10, 112(%[t])\n\t"
        "movq %%r11, 120(%[t])\n\t"
        "movq %%r12, 128(%[t])\n\t"
        "movq %[b], 136(%[t])\n\t"
        : [b] "+&r"(b)
        : [a] "r"(a), [t] "r"(t)
        : "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "r12", "cc",
          "memory");
}

// t[0..18) = a^2
FX_ATTR void square_wide_asm9(u64 *t, const u64 *a)
{
    __asm__ volatile(
        // products of a[0] and the words above it
        "movq 0(%[a]), %%rdx\n\t"
        "mulxq 8(%[a]), %%rcx, %%rsi\n\t"
        "mulxq 16(%[a]), %%rax, %%rdi\n\t"
        "addq %%rax, %%rsi\n\t"
        "mulxq 24(%[a]), %%rax, %%r8\n\t"
        "adcq %%rax, %%rdi\n\t"
        "mulxq 32(%[a]), %%rax, %%r9\n\t"
        "adcq %%rax, %%r8\n\t"
        "mulxq 40(%[a]), %%rax, %%r10\n\t"
        "adcq %%rax, %%r9\n\t"
        "mulxq 48(%[a]), %%rax, %%r11\n\t"
        "adcq %%rax, %%r10\n\t"
        "mulxq 56(%[a]), %%rax, %%r12\n\t"
        "adcq %%rax, %%r11\n\t"
        "mulxq 64(%[a]), %%rax, %%r13\n\t"
        "adcq %%rax, %%r12\n\t"
        "adcq $0, %%r13\n\t"
        "movq %%rcx, 8(%[t])\n\t"
        "movq %%rsi, 16(%[t])\n\t"
        "xorl %%ecx, %%ecx\n\t"
        // products of a[1] and the words above it
        "movq 8(%[a]), %%rdx\n\t"
        FXA_MAC("16(%[a])", "%%rdi", "%%r8")
        FXA_MAC("24(%[a])", "%%r8", "%%r9")
        FXA_MAC("32(%[a])", "%%r9", "%%r10")
        FXA_MAC("40(%[a])", "%%r10", "%%r11")
        FXA_MAC("48(%[a])", "%%r11", "%%r12")
        FXA_MAC("56(%[a])", "%%r12", "%%r13")
        FXA_MAC("64(%[a])", "%%r13", "%%rcx")
        "adcq $0, %%rcx\n\t"
        "movq %%rdi, 24(%[t])\n\t"
        "movq %%r8, 32(%[t])\n\t"
        "xorl %%esi, %%esi\n\t"
        // products of a[2] and the words above it
        "movq 16(%[a]), %%rdx\n\t"
        FXA_MAC("24(%[a])", "%%r9", "%%r10")
        FXA_MAC("32(%[a])", "%%r10", "%%r11")
        FXA_MAC("40(%[a])", "%%r11", "%%r12")
        FXA_MAC("48(%[a])", "%%r12", "%%r13")
        FXA_MAC("56(%[a])", "%%r13", "%%rcx")
        FXA_MAC("64(%[a])", "%%rcx", "%%rsi")
        "adcq $0, %%rsi\n\t"
        "movq %%r9, 40(%[t])\n\t"
        "movq %%r10, 48(%[t])\n\t"
        "xorl %%edi, %%edi\n\t"
        // products of a[3] and the words above it
        "movq 24(%[a]), %%rdx\n\t"
        FXA_MAC("32(%[a])", "%%r11", "%%r12")
        FXA_MAC("40(%[a])", "%%r12", "%%r13")
        FXA_MAC("48(%[a])", "%%r13", "%%rcx")
        FXA_MAC("56(%[a])", "%%rcx", "%%rsi")
        FXA_MAC("64(%[a])", "%%rsi", "%%rdi")
        "adcq $0, %%rdi\n\t"
        "movq %%r11, 56(%[t])\n\t"
        "movq %%r12, 64(%[t])\n\t"
        "xorl %%r8d, %%r8d\n\t"
        // products of a[4] and the words above it
        "movq 32(%[a]), %%rdx\n\t"
        FXA_MAC("40(%[a])", "%%r13", "%%rcx")
        FXA_MAC("48(%[a])", "%%rcx", "%%rsi")
        FXA_MAC("56(%[a])", "%%rsi", "%%rdi")
        FXA_MAC("64(%[a])", "%%rdi", "%%r8")
        "adcq $0, %%r8\n\t"
        "movq %%r13, 72(%[t])\n\t"
        "movq %%rcx, 80(%[t])\n\t"
        "xorl %%r9d, %%r9d\n\t"
        // products of a[5] and the words above it
        "movq 40(%[a]), %%rdx\n\t"
        FXA_MAC("48(%[a])", "%%rsi", "%%rdi")
        FXA_MAC("56(%[a])", "%%rdi", "%%r8")
        FXA_MAC("64(%[a])", "%%r8", "%%r9")
        "adcq $0, %%r9\n\t"
        "movq %%rsi, 88(%[t])\n\t"
        "movq %%rdi, 96(%[t])\n\t"
        "xorl %%r10d, %%r10d\n\t"
        // products of a[6] and the words above it
        "movq 48(%[a]), %%rdx\n\t"
        FXA_MAC("56(%[a])", "%%r8", "%%r9")
        FXA_MAC("64(%[a])", "%%r9", "%%r10")
        "adcq $0, %%r10\n\t"
        "movq %%r8, 104(%[t])\n\t"
        "movq %%r9, 112(%[t])\n\t"
        "xorl %%r11d, %%r11d\n\t"
        // products of a[7] and the words above it
        "movq 56(%[a]), %%rdx\n\t"
        FXA_MAC("64(%[a])", "%%r10", "%%r11")
        "adcq $0, %%r11\n\t"
        "movq %%r10, 120(%[t])\n\t"
        "movq %%r11, 128(%[t])\n\t"
        "xorl %%ecx, %%ecx\n\t"
        // the sum doubled, plus the squares of the words
        "movq 8(%[t]), %%rsi\n\t"
        FXA_SQUARE("0(%[a])", "0(%[t])", "8(%[t])")
        "movq 16(%[t]), %%rcx\n\t"
        "movq 24(%[t]), %%rsi\n\t"
        FXA_SQUARE("8(%[a])", "16(%[t])", "24(%[t])")
        "movq 32(%[t]), %%rcx\n\t"
        "movq 40(%[t]), %%rsi\n\t"
        FXA_SQUARE("16(%[a])", "32(%[t])", "40(%[t])")
        "movq 48(%[t]), %%rcx\n\t"
        "movq 56(%[t]), %%rsi\n\t"
        FXA_SQUARE("24(%[a])", "48(%[t])", "56(%[t])")
        "movq 64(%[t]), %%rcx\n\t"
        "movq 72(%[t]), %%rsi\n\t"
        FXA_SQUARE("32(%[a])", "64(%[t])", "72(%[t])")
        "movq 80(%[t]), %%rcx\n\t"
        "movq 88(%[t]), %%rsi\n\t"
        FXA_SQUARE("40(%[a])", "80(%[t])", "88(%[t])")
        "movq 96(%[t]), %%rcx\n\t"
        "movq 104(%[t]), %%rsi\n\t"
        FXA_SQUARE("48(%[a])", "96(%[t])", "104(%[t])")
        "movq 112(%[t]), %%rcx\n\t"
        "movq 120(%[t]), %%rsi\n\t"
        FXA_SQUARE("56(%[a])", "112(%[t])", "120(%[t])")
        "movq 128(%[t]), %%rcx\n\t"
        "movl $0, %%esi\n\t"
        FXA_SQUARE("64(%[a])", "128(%[t])", "136(%[t])")
        :
        : [a] "r"(a), [t] "r"(t)
        : "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "r12", "r13",
          "cc", "memory");
}
// clang-format on

#undef FXA_MAC
#undef FXA_SQUARE
