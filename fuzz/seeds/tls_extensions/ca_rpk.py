import os
import sys
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from seeds import save
OUT = sys.argv[1]
def tlv(b, i):
    t = b[i]; l = b[i+1]; h = 2
    if l & 0x80:
        n = l & 0x7f; l = int.from_bytes(b[i+2:i+2+n], 'big'); h = 2 + n
    return t, i + h, l, i + h + l  # tag, content start, length, end
der = open(sys.argv[2], 'rb').read()
_, c, _, _ = tlv(der, 0)          # Certificate
_, tc, _, _ = tlv(der, c)         # TBSCertificate
i = tc
elems = []
while len(elems) < 6:
    t, s, l, e = tlv(der, i); elems.append(der[i:e]); i = e
subject = elems[5]  # version, serial, sigalg, issuer, validity, subject
u16 = lambda n: n.to_bytes(2, 'big')
one = u16(len(subject)) + subject
save('ca_names_one', 'ca', u16(len(one)) + one)
save('ca_names_two', 'ca', u16(2 * len(one)) + one + one)
spki = open(sys.argv[3], 'rb').read()
u24 = lambda n: n.to_bytes(3, 'big')
save('rpk_tls12', 'rpk12', u24(len(spki)) + spki)
entry = u24(len(spki)) + spki + b'\x00\x00'
save('rpk_tls13', 'rpk13', b'\x00' + u24(len(entry)) + entry)
