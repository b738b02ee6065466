#!/usr/bin/env python3
"""Generates bn_rows.h: Montgomery squares and products by rows on the two
carry chains of MULX/ADCX/ADOX for fixed word counts, in inline assembly.

    python3 gen_bn_rows.py [--check]

Writes the header (with --check: compares it instead and fails when it
differs).

Each kernel runs in passes over a scratch t of 2n words. The square:
- the cross products a[i] * a[j] (i < j) once, one straight-line row per
  word a[i] (t[2i+1..i+n-1] += a[i+1..n-1] * a[i], the carried word into
  t[i+n]); the low halves join t on the CF chain and the high halves of the
  neighbours on the OF chain;
- the rows doubled (ADCX of each word with itself) and joined with the
  word squares (ADOX) in one pass.
The product instead forms t = a * b in rows: the first straight-line, the
rows of b[1..n-1] looped. Then both:
- the reduction rows, looped two at a time: m = t[i] * n0 and t[i..i+n-1] +=
  N * m. Each row's carried word is kept in t[i], which the row has just
  cleared, instead of being added at t[i+n]: no later row's m depends on a
  word from n on, so the carries can wait. The next row's m comes from the
  register that holds the new t[i+1], without a store and a load;
- the carried words added to t[n..2n-1] on the OF chain while t - N is
  formed on the CF chain (t + ~N + 1), into r.
Every address and instruction depends only on the word count.
"""
import os
import sys

from gen_bn_cols import Emitter, asm_body, write_or_check

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, 'bn_rows.h')
SIZES = [16, 24]


def cross_rows(e, n):
    """t[1..2n-2] = the sum of a[i] * a[j] over i < j; t[0], t[2n-1] unset."""
    # row 0 writes words that hold nothing yet: one chain
    e.op('movq 0(%[a]), %%rdx')
    e.op('xorl %k[h], %k[h]')
    prev = None
    for j in range(1, n):
        cur = 'h' if j % 2 else 'hi'
        e.op('mulx %d(%%[a]), %%[lo], %%[%s]' % (8 * j, cur))
        if prev is not None:
            e.op('adcx %%[%s], %%[lo]' % prev)
        e.op('movq %%[lo], %d(%%[t])' % (8 * j))
        prev = cur
    e.op('adcq $0, %%[%s]' % prev)
    e.op('movq %%[%s], %d(%%[t])' % (prev, 8 * n))
    for i in range(1, n - 1):
        e.op('movq %d(%%[a]), %%%%rdx' % (8 * i))
        e.op('xorl %k[h], %k[h]')
        prev = None
        for idx, j in enumerate(range(i + 1, n)):
            cur = 'hi' if idx % 2 == 0 else 'h'
            e.op('mulx %d(%%[a]), %%[lo], %%[%s]' % (8 * j, cur))
            e.op('adcx %d(%%[t]), %%[lo]' % (8 * (i + j)))
            if prev is not None:
                e.op('adox %%[%s], %%[lo]' % prev)
            e.op('movq %%[lo], %d(%%[t])' % (8 * (i + j)))
            prev = cur
        e.op('movl $0, %k[lo]')
        e.op('adcx %%[lo], %%[%s]' % prev)
        e.op('adox %%[lo], %%[%s]' % prev)
        e.op('movq %%[%s], %d(%%[t])' % (prev, 8 * (i + n)))


def double_add_squares(e, n):
    """t = 2 t + the word squares; the low word stays in tn, not in t[0]."""
    e.op('xorl %k[h], %k[h]')
    for i in range(n):
        e.op('movq %d(%%[a]), %%%%rdx' % (8 * i))
        e.op('mulx %%rdx, %[lo], %[hi]')
        if i == 0:
            e.op('movq %[lo], %[tn]')
        else:
            e.op('movq %d(%%[t]), %%[h]' % (16 * i))
            e.op('adcx %[h], %[h]')
            e.op('adox %[lo], %[h]')
            e.op('movq %%[h], %d(%%[t])' % (16 * i))
        if i == n - 1:
            e.op('movl $0, %k[h]')
        else:
            e.op('movq %d(%%[t]), %%[h]' % (16 * i + 8))
        e.op('adcx %[h], %[h]')
        e.op('adox %[hi], %[h]')
        e.op('movq %%[h], %d(%%[t])' % (16 * i + 8))


def redc_row(e, n, base, tn, tnx, store_next):
    """Reduction row at word i (%[p] + base): rdx = m, register tn = t[i].
    Leaves the new t[i+1] in tnx (stored when store_next), the carried word
    in t[i] and the next m in rdx."""
    e.op('xorl %k[h], %k[h]')
    e.op('mulx 0(%[n]), %[lo], %[hi]')
    e.op('adcx %%[%s], %%[lo]' % tn)
    e.op('mulx 8(%%[n]), %%[%s], %%[h]' % tnx)
    e.op('adcx %d(%%[p]), %%[%s]' % (base + 8, tnx))
    e.op('adox %%[hi], %%[%s]' % tnx)
    if store_next:
        e.op('movq %%[%s], %d(%%[p])' % (tnx, base + 8))
    prev = 'h'
    for j in range(2, n):
        cur = 'hi' if j % 2 == 0 else 'h'
        e.op('mulx %d(%%[n]), %%[lo], %%[%s]' % (8 * j, cur))
        e.op('adcx %d(%%[p]), %%[lo]' % (base + 8 * j))
        e.op('adox %%[%s], %%[lo]' % prev)
        e.op('movq %%[lo], %d(%%[p])' % (base + 8 * j))
        prev = cur
    e.op('movl $0, %k[lo]')
    e.op('adcx %%[lo], %%[%s]' % prev)
    e.op('adox %%[lo], %%[%s]' % prev)
    e.op('movq %%[%s], %d(%%[p])' % (prev, base))
    # IMUL sets the flags: only once the row's chains are closed
    e.op('movq %%[%s], %%%%rdx' % tnx)
    e.op('imulq %[n0], %%rdx')


def redc_rows(e, n):
    e.op('movq %[tn], %%rdx')
    e.op('imulq %[n0], %%rdx')
    e.op('movq %[t], %[p]')
    e.op('movl $%d, %%k[cnt]' % (n // 2))
    e.op('1:')
    # the second row's t[i+1] is a result word in the last pair
    redc_row(e, n, 0, 'tn', 'tnx', False)
    redc_row(e, n, 8, 'tnx', 'tn', True)
    e.op('leaq 16(%[p]), %[p]')
    e.op('decl %k[cnt]')
    e.op('jnz 1b')


def join_and_subtract(e, n):
    """t[n..2n-1] += t[0..n-1] and r = that - N; the bit above t in lo, the
    borrow of the subtraction in h."""
    e.op('movq %[r], %[p]')
    e.op('xorl %k[h], %k[h]')
    e.op('stc')
    for k in range(n):
        e.op('movq %d(%%[t]), %%[lo]' % (8 * (n + k)))
        e.op('adox %d(%%[t]), %%[lo]' % (8 * k))
        e.op('movq %d(%%[n]), %%[hi]' % (8 * k))
        e.op('notq %[hi]')
        e.op('movq %%[lo], %d(%%[t])' % (8 * (n + k)))
        e.op('adcx %[lo], %[hi]')
        e.op('movq %%[hi], %d(%%[p])' % (8 * k))
    e.op('setnc %b[h]')
    e.op('movl $0, %k[lo]')
    e.op('adox %[lo], %[lo]')


def product_rows(e, n):
    """t[0..2n-1] = a * b: a straight-line first row, then the rows of
    b[1..n-1] looped (t[i..i+n-1] += a * b[i], the carried word into
    t[i+n]); t[0] also left in tn."""
    e.op('movq 0(%[b]), %%rdx')
    e.op('xorl %k[h], %k[h]')
    e.op('mulx 0(%[a]), %[tn], %[hi]')
    e.op('movq %[tn], 0(%[t])')
    prev = 'hi'
    for j in range(1, n):
        cur = 'h' if j % 2 else 'hi'
        e.op('mulx %d(%%[a]), %%[lo], %%[%s]' % (8 * j, cur))
        e.op('adcx %%[%s], %%[lo]' % prev)
        e.op('movq %%[lo], %d(%%[t])' % (8 * j))
        prev = cur
    e.op('adcq $0, %%[%s]' % prev)
    e.op('movq %%[%s], %d(%%[t])' % (prev, 8 * n))
    e.op('movl $1, %k[cnt]')
    e.op('2:')
    e.op('movq (%[b],%[cnt],8), %%rdx')
    e.op('leaq (%[t],%[cnt],8), %[p]')
    e.op('xorl %k[h], %k[h]')
    prev = None
    for j in range(n):
        cur = 'hi' if j % 2 == 0 else 'h'
        e.op('mulx %d(%%[a]), %%[lo], %%[%s]' % (8 * j, cur))
        e.op('adcx %d(%%[p]), %%[lo]' % (8 * j))
        if prev is not None:
            e.op('adox %%[%s], %%[lo]' % prev)
        e.op('movq %%[lo], %d(%%[p])' % (8 * j))
        prev = cur
    e.op('movl $0, %k[lo]')
    e.op('adcx %%[lo], %%[%s]' % prev)
    e.op('adox %%[lo], %%[%s]' % prev)
    e.op('movq %%[%s], %d(%%[p])' % (prev, 8 * n))
    e.op('incl %k[cnt]')
    e.op('cmpl $%d, %%k[cnt]' % n)
    e.op('jne 2b')


def gen_mul(n):
    e = Emitter()
    product_rows(e, n)
    redc_rows(e, n)
    join_and_subtract(e, n)
    return e.lines


def gen_sqr(n):
    e = Emitter()
    cross_rows(e, n)
    double_add_squares(e, n)
    redc_rows(e, n)
    join_and_subtract(e, n)
    return e.lines


def kernel(out, comment, name, factors, lines):
    """One kernel function: name(r, borrow, t, <factors>, n, n0)."""
    params = ['BN_ULONG *r', 'BN_ULONG *borrow', 'BN_ULONG *t']
    params += ['const BN_ULONG *%s' % f for f in factors]
    params += ['const BN_ULONG *n', 'BN_ULONG n0']
    head = 'static inline __attribute__((always_inline)) BN_ULONG %s(' % name
    indent = ' ' * 66
    out.append('')
    out.append('// ' + comment)
    line = head
    for i, prm in enumerate(params):
        text = prm + (', ' if i + 1 < len(params) else ')')
        if len(line) + len(text.rstrip()) > 100:
            out.append(line.rstrip())
            line = indent
        line += text
    out.append(line.rstrip())
    inputs = ' '.join('[%s] "r"(%s),' % (f, f) for f in factors)
    out.append('{')
    out.append('    BN_ULONG lo, hi, h, tn, tnx, p, cnt, rdx;')
    out.append('    __asm__ volatile(')
    out.append(asm_body(lines))
    out.append('        : [lo] "=&r"(lo), [hi] "=&r"(hi), [h] "=&r"(h), [tn] "=&r"(tn),')
    out.append('          [tnx] "=&r"(tnx), [p] "=&r"(p), [cnt] "=&r"(cnt), "=&d"(rdx)')
    out.append('        : %s [n] "r"(n), [t] "r"(t), [n0] "r"(n0), [r] "m"(r)' % inputs)
    out.append('        : "cc", "memory");')
    out.append('    *borrow = h;')
    out.append('    return lo;')
    out.append('}')


def render():
    out = []
    out.append('// Generated by crypto/bn/gen_bn_rows.py; do not edit.')
    out.append('//')
    out.append('// Montgomery squares and products by rows for fixed word counts, in')
    out.append('// assembly on the two carry chains of MULX/ADCX/ADOX. Each function')
    out.append('// leaves a^2 / R or a * b / R before its final subtraction in')
    out.append('// t[n..2n-1] (t: 2n words of scratch), that minus N in r, the borrow of')
    out.append('// the subtraction in *borrow, and returns the bit above t[2n-1]. r may be')
    out.append('// a or b; it must not overlap t. Only for callers compiled with (or')
    out.append('// checked for) BMI2 and ADX.')
    out.append('#pragma once')
    out.append('')
    out.append('#include "crypto/bn.h"')
    out.append('')
    out.append('#if defined(__x86_64__) && defined(__GNUC__)')
    out.append('#define BN_ROWS_ASM 1')
    out.append('')
    out.append('namespace bn_rows {')
    for n in SIZES:
        kernel(out, 'The square over %d words.' % n, 'mont_sqr%d' % n, ['a'], gen_sqr(n))
    for n in SIZES:
        kernel(out, 'The product over %d words.' % n, 'mont_mul%d' % n, ['a', 'b'], gen_mul(n))
    out.append('')
    out.append('} // namespace bn_rows')
    out.append('')
    out.append('#endif')
    return '\n'.join(out) + '\n'


def main():
    return write_or_check(OUT, render(), 'gen_bn_rows.py')


if __name__ == '__main__':
    sys.exit(main())
