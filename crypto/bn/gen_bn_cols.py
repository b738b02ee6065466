#!/usr/bin/env python3
"""Generates bn_cols.h: straight-line Montgomery squares by columns (product
scanning) for fixed word counts, in inline assembly.

    python3 gen_bn_cols.py [--check]

Writes the header (with --check: compares it instead and fails when it
differs).

Each column k sums its products into a three-word accumulator (ADD, ADC,
ADC: the low, high and overflow words). The column's cross products go into
a second accumulator, which is doubled and given the word square and the
reduction products m[i] * N[k - i] whose m[i] is already older than the
column before; it then joins the running accumulator, and only the product
with m[k - 1], fixed at the end of the column before, is added on the
running accumulator's chain after it. A column below n fixes the reduction
word m[k] = acc * n0 and adds m[k] * N[0], which clears the low word; from
column n on the low word is a result word.
The accumulator's shift is a renaming of its three registers, so a column
ends without moves. MULX leaves the flags alone, so the products of a
column can be formed while its sums run. Every address and instruction
depends only on the word count.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, 'bn_cols.h')
# Larger squares stay on the rows of bn_adx.h: from 32 words on the
# straight-line code outgrows the instruction cache and runs slower.
SIZES = [16, 24]


class Emitter:
    def __init__(self):
        self.lines = []
        self.acc = ['c0', 'c1', 'c2']

    def op(self, text):
        self.lines.append(text)

    def mac(self, rdx_src, mul_src, acc):
        """acc += rdx_src * mul_src."""
        self.op('movq %s, %%%%rdx' % rdx_src)
        self.op('mulx %s, %%[lo], %%[hi]' % mul_src)
        self.op('addq %%[lo], %%[%s]' % acc[0])
        self.op('adcq %%[hi], %%[%s]' % acc[1])
        self.op('adcq $0, %%[%s]' % acc[2])

    def close(self, k, n):
        """Ends column k: fixes m[k] below n, else stores result word k - n
        (at s[k]); then shifts the accumulator by renaming."""
        c = self.acc
        if k < n:
            self.op('movq %%[%s], %%%%rdx' % c[0])
            self.op('imulq %[n0], %%rdx')
            self.op('movq %%%%rdx, %d(%%[s])' % (8 * k))
            self.op('mulx (%[n]), %[lo], %[hi]')
            self.op('addq %%[lo], %%[%s]' % c[0])
            self.op('adcq %%[hi], %%[%s]' % c[1])
            self.op('adcq $0, %%[%s]' % c[2])
            # the low word is now zero: it becomes the new top word
        else:
            self.op('movq %%[%s], %d(%%[s])' % (c[0], 8 * k))
            self.op('xorl %%k[%s], %%k[%s]' % (c[0], c[0]))
        self.acc = c[1:] + c[:1]

    def finish(self, n):
        """Stores the last result word and leaves the bit above it in lo."""
        c = self.acc
        self.op('movq %%[%s], %d(%%[s])' % (c[0], 8 * (2 * n - 1)))
        self.op('movq %%[%s], %%[lo]' % c[1])


def gen_sqr(n):
    e = Emitter()
    x = ['x0', 'x1', 'x2']
    e.op('xorl %k[c0], %k[c0]')
    e.op('xorl %k[c1], %k[c1]')
    e.op('xorl %k[c2], %k[c2]')
    for k in range(2 * n - 1):
        cross = [(i, k - i) for i in range(max(0, k - n + 1), n) if i < k - i]
        reds = list(range(max(0, k - n + 1), min(k, n)))
        # m[k - 1] is fixed at the end of the column before: its product
        # waits for it on the main accumulator; the older ones go into the
        # column's own accumulator, off that chain
        late = [k - 1] if k - 1 in reds else []
        early = [i for i in reds if i not in late]
        started = False
        if cross:
            i, j = cross[0]
            e.op('xorl %k[x2], %k[x2]')
            e.op('movq %d(%%[a]), %%%%rdx' % (8 * i))
            e.op('mulx %d(%%[a]), %%[x0], %%[x1]' % (8 * j))
            for i, j in cross[1:]:
                e.mac('%d(%%[a])' % (8 * i), '%d(%%[a])' % (8 * j), x)
            e.op('addq %[x0], %[x0]')
            e.op('adcq %[x1], %[x1]')
            e.op('adcq %[x2], %[x2]')
            started = True
        if k % 2 == 0:
            if started:
                e.op('movq %d(%%[a]), %%%%rdx' % (8 * (k // 2)))
                e.op('mulx %%rdx, %[lo], %[hi]')
                e.op('addq %[lo], %[x0]')
                e.op('adcq %[hi], %[x1]')
                e.op('adcq $0, %[x2]')
            else:
                e.op('xorl %k[x2], %k[x2]')
                e.op('movq %d(%%[a]), %%%%rdx' % (8 * (k // 2)))
                e.op('mulx %%rdx, %[x0], %[x1]')
            started = True
        for i in early:
            e.mac('%d(%%[s])' % (8 * i), '%d(%%[n])' % (8 * (k - i)), x)
        c = e.acc
        e.op('addq %%[x0], %%[%s]' % c[0])
        e.op('adcq %%[x1], %%[%s]' % c[1])
        e.op('adcq %%[x2], %%[%s]' % c[2])
        for i in late:
            e.mac('%d(%%[s])' % (8 * i), '%d(%%[n])' % (8 * (k - i)), e.acc)
        e.close(k, n)
    e.finish(n)
    return e.lines


def asm_body(lines):
    return '\n'.join('        "%s\\n\\t"' % l for l in lines)


def render():
    out = []
    out.append('// Generated by crypto/bn/gen_bn_cols.py; do not edit.')
    out.append('//')
    out.append('// Montgomery squares by columns for fixed word counts, in')
    out.append('// straight-line assembly (MULX, ADD/ADC). Each function writes the')
    out.append('// reduction words to s[0..n-1] and the result before its final')
    out.append('// subtraction to s[n..2n-1], and returns the bit above it. Only for')
    out.append('// callers compiled with (or checked for) BMI2.')
    out.append('#pragma once')
    out.append('')
    out.append('#include "crypto/bn.h"')
    out.append('')
    out.append('#if defined(__x86_64__) && defined(__GNUC__)')
    out.append('#define BN_COLS_ASM 1')
    out.append('')
    out.append('namespace bn_cols {')
    for n in SIZES:
        out.append('')
        out.append('// s = a^2 / R by columns over %d words; returns the bit above s[%d..%d].'
                   % (n, n, 2 * n - 1))
        out.append('static inline __attribute__((always_inline)) BN_ULONG '
                   'mont_sqr%d(BN_ULONG *s, const BN_ULONG *a,' % n)
        out.append('                                                                  '
                   'const BN_ULONG *n, BN_ULONG n0)')
        out.append('{')
        out.append('    BN_ULONG c0, c1, c2, x0, x1, x2, lo, hi, rdx;')
        out.append('    __asm__ volatile(')
        out.append(asm_body(gen_sqr(n)))
        out.append('        : [c0] "=&r"(c0), [c1] "=&r"(c1), [c2] "=&r"(c2), [x0] "=&r"(x0),')
        out.append('          [x1] "=&r"(x1), [x2] "=&r"(x2), [lo] "=&r"(lo), [hi] "=&r"(hi), '
                   '"=&d"(rdx)')
        out.append('        : [a] "r"(a), [n] "r"(n), [s] "r"(s), [n0] "m"(n0)')
        out.append('        : "cc", "memory");')
        out.append('    return lo;')
        out.append('}')
    out.append('')
    out.append('} // namespace bn_cols')
    out.append('')
    out.append('#endif')
    return '\n'.join(out) + '\n'


def write_or_check(path, text, script):
    """Writes text to path, or with --check compares them; returns the exit
    status."""
    if len(sys.argv) > 1 and sys.argv[1] == '--check':
        with open(path) as f:
            if f.read() != text:
                print('%s is out of date: run %s' % (os.path.basename(path), script))
                return 1
        return 0
    with open(path, 'w') as f:
        f.write(text)
    return 0


def main():
    return write_or_check(OUT, render(), 'gen_bn_cols.py')


if __name__ == '__main__':
    sys.exit(main())
