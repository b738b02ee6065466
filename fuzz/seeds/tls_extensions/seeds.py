# Extracts the extension blocks of handshake messages into fuzz seeds:
# selector byte + block (without its 2-byte length).
import json, glob, sys, os
OUT = sys.argv[1]
SEL = {'ch13': 0, 'ch12': 1, 'chdtls': 2, 'sh13': 3, 'sh12': 4, 'hrr': 5, 'ee': 6, 'cert': 7,
       'cr': 8, 'nst': 9, 'ca': 10, 'rpk12': 11, 'rpk13': 12}
def u(b, i, n): return int.from_bytes(b[i:i+n], 'big')
def hello_exts(m, server):
    i = 4 + 2 + 32
    i += 1 + m[i]
    if server: i += 2 + 1
    else:
        i += 2 + u(m, i, 2); i += 1 + m[i]
    if i >= len(m): return b''
    n = u(m, i, 2); return m[i+2:i+2+n]
def cert_exts(m):
    i = 4; i += 1 + m[i]; i += 3
    out = []
    while i < len(m):
        n = u(m, i, 3); i += 3 + n
        e = u(m, i, 2); out.append(m[i+2:i+2+e]); i += 2 + e
    return out
def cr_exts(m):
    i = 4; i += 1 + m[i]; n = u(m, i, 2); return m[i+2:i+2+n]
def nst_exts(m):
    i = 4 + 8; i += 1 + m[i]; i += 2 + u(m, i, 2); n = u(m, i, 2); return m[i+2:i+2+n]
def ee_exts(m): n = u(m, 4, 2); return m[6:6+n]
def save(name, sel, block):
    with open(os.path.join(OUT, name), 'wb') as f: f.write(bytes([SEL[sel]]) + block)
if __name__ == '__main__' and len(sys.argv) > 2 and sys.argv[2] == 'rfc':
    for f in sorted(glob.glob(sys.argv[3] + '/rfc8448-s*.json')):
        sec = os.path.basename(f).split('-')[1]
        d = json.load(open(f)); k = 0
        full = {}
        for st in d['steps']:
            if st['step'] == 'send handshake record' and st['values'] and 'hex' in st['values'][0]:
                full.setdefault(st['who'], []).append(bytes.fromhex(st['values'][0]['hex']))
        for st in d['steps']:
            s = st['step']
            if not (s.startswith('construct a') and 'message' in s and st['values']): continue
            m = bytes.fromhex(st['values'][0]['hex']); k += 1
            tag = f'rfc8448_{sec}_{k:02d}'
            if 'ClientHello' in s:
                L = 4 + u(m, 1, 3)
                if len(m) < L:
                    for p in full.get('client', []):
                        if p[:len(m)] == m and len(p) >= L: m = p[:L]; break
                save(tag + '_client_hello', 'ch13', hello_exts(m, False))
            elif 'ServerHello' in s:
                hrr = m[6:38] == bytes.fromhex('cf21ad74e59a6111be1d8c021e65b891c2a211167abb8c5e079e09e2c8a8339c')
                save(tag + ('_hello_retry' if hrr else '_server_hello'), 'hrr' if hrr else 'sh13', hello_exts(m, True))
            elif 'EncryptedExtensions' in s: save(tag + '_encrypted_extensions', 'ee', ee_exts(m))
            elif 'CertificateRequest' in s: save(tag + '_certificate_request', 'cr', cr_exts(m))
            elif 'NewSessionTicket' in s: save(tag + '_new_session_ticket', 'nst', nst_exts(m))
            elif 'a Certificate handshake' in s:
                for j, e in enumerate(cert_exts(m)): save(f'{tag}_certificate_entry{j}', 'cert', e)
