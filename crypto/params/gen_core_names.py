#!/usr/bin/env python3
"""Generates include/tessarn/core_names.h from core_names.txt.

    python3 gen_core_names.py [--check]

Writes the header (with --check: compares it instead, exit 1 when it
differs). A macro defined twice, a name that is not a plain string or a
macro outside the TSRN_ prefix stops the generator.
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, 'core_names.txt')
HEADER = os.path.join(HERE, '..', '..', 'include', 'tessarn', 'core_names.h')

ROW = re.compile(r'^(TSRN_[A-Z0-9_]+) "([a-z0-9][a-z0-9_.-]*)"$')


def render():
    lines = open(TABLE).read().split('\n')
    # The table's own heading (up to the first blank line) stays in the table.
    start = lines.index('') + 1
    out = ['/* Names of the parameters that cross the provider interface.',
           ' * Generated from crypto/params/core_names.txt by gen_core_names.py:',
           ' * edit the table, not this file. */',
           '#ifndef TESSARN_CORE_NAMES_H', '#define TESSARN_CORE_NAMES_H', '',
           '/* ---- Parameter names ---- */']
    seen = set()
    comment = []

    def flush():
        if comment:
            if len(comment) == 1:
                out.append('/* ' + comment[0] + ' */')
            else:
                out.append('/* ' + comment[0])
                out.extend(' * ' + c for c in comment[1:-1])
                out.append(' * ' + comment[-1] + ' */')
            comment.clear()

    for n, line in enumerate(lines[start:], start + 1):
        if line.startswith('#'):
            comment.append(line[1:].strip())
            continue
        flush()
        if line == '':
            out.append('')
            continue
        m = ROW.match(line)
        if not m:
            sys.exit(f'core_names.txt:{n}: not a row: {line}')
        if m.group(1) in seen:
            sys.exit(f'core_names.txt:{n}: {m.group(1)} defined twice')
        seen.add(m.group(1))
        out.append(f'#define {m.group(1)} "{m.group(2)}"')
    flush()
    while out[-1] == '':
        out.pop()
    out += ['', '#endif', '']
    return '\n'.join(out), len(seen)


def main():
    text, count = render()
    if len(sys.argv) > 1 and sys.argv[1] == '--check':
        with open(HEADER) as f:
            if f.read() != text:
                print('include/tessarn/core_names.h differs from core_names.txt')
                return 1
        return 0
    with open(HEADER, 'w') as f:
        f.write(text)
    print(f'{count} names')
    return 0


if __name__ == '__main__':
    sys.exit(main())
