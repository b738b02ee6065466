#!/usr/bin/env python3
"""Writes the DER of an RFC 3779 extension value as hex, assembled from the
ASN.1 definitions of RFC 3779 (no cryptography involved).

  rfc3779_der.py as  "asnum=1-10,15 rdi=inherit"
  rfc3779_der.py ip  "v4=10.0.0.0/8 v6=inherit"
Values are taken as written: no sorting or merging, so non-canonical
input stays non-canonical."""
import ipaddress
import sys


def tlv(tag, body):
    n = len(body)
    if n < 0x80:
        head = bytes([tag, n])
    elif n < 0x100:
        head = bytes([tag, 0x81, n])
    else:
        head = bytes([tag, 0x82, n >> 8, n & 0xFF])
    return head + body


def integer(v):
    b = v.to_bytes((v.bit_length() + 8) // 8, 'big')
    return tlv(0x02, b)


def as_choice(text):
    if text == 'inherit':
        return tlv(0x05, b'')
    items = b''
    for part in text.split(','):
        if '-' in part:
            lo, hi = part.split('-')
            items += tlv(0x30, integer(int(lo)) + integer(int(hi)))
        else:
            items += integer(int(part))
    return tlv(0x30, items)


def prefix_bits(net):
    plen = net.prefixlen
    raw = net.network_address.packed[:(plen + 7) // 8]
    return tlv(0x03, bytes([(8 - plen % 8) % 8]) + raw)


def bound_bits(addr, fill):
    raw = addr.packed.rstrip(bytes([fill]))
    unused = 0
    if raw:
        last = raw[-1] ^ fill
        while unused < 7 and not (last >> unused) & 1:
            unused += 1
        raw = raw[:-1] + bytes([raw[-1] & (0xFF << unused) & 0xFF])
    return tlv(0x03, bytes([unused]) + raw)


def ip_choice(text):
    if text == 'inherit':
        return tlv(0x05, b'')
    items = b''
    for part in text.split(','):
        if '-' in part:
            lo, hi = part.split('-')
            items += tlv(0x30, bound_bits(ipaddress.ip_address(lo), 0) +
                         bound_bits(ipaddress.ip_address(hi), 0xFF))
        else:
            items += prefix_bits(ipaddress.ip_network(part))
    return tlv(0x30, items)


def main():
    kind, spec = sys.argv[1], sys.argv[2]
    out = b''
    for field in spec.split():
        name, value = field.split('=', 1)
        if kind == 'as':
            out += tlv(0xA0 if name == 'asnum' else 0xA1, as_choice(value))
        else:
            key = b'\x00\x01' if name == 'v4' else b'\x00\x02'
            out += tlv(0x30, tlv(0x04, key) + ip_choice(value))
    print(tlv(0x30, out).hex().upper())


main()
