# Captures ClientHellos of gnutls-cli and ServerHellos of gnutls-serv on
# 127.0.0.1 with plain sockets, and writes their extension blocks as seeds.
import socket, subprocess, sys, time, os, threading
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from seeds import hello_exts, save, u
OUT, CERTS = sys.argv[1], sys.argv[2]

def read_records(sock, want):
    buf = b''
    sock.settimeout(5)
    try:
        while len(buf) < want:
            d = sock.recv(65536)
            if not d: break
            buf += d
            if len(buf) >= 5 and len(buf) >= 5 + u(buf, 3, 2): break
    except socket.timeout:
        pass
    return buf

def capture_client_hello(prio, port):
    srv = socket.socket(); srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(('127.0.0.1', port)); srv.listen(1)
    p = subprocess.Popen(['gnutls-cli', '--insecure', '--priority', prio, '-p', str(port), '127.0.0.1'],
                         stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    c, _ = srv.accept()
    rec = read_records(c, 5)
    c.close(); srv.close(); p.kill(); p.wait()
    return rec[5:5 + u(rec, 3, 2)]

def capture_server_hello(prio, port, ch_record):
    p = subprocess.Popen(['gnutls-serv', '--priority', prio, '-p', str(port),
                          '--x509certfile', CERTS + '/p256-leaf.pem', '--x509keyfile', CERTS + '/p256-leaf.key'],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(50):
        try:
            s = socket.create_connection(('127.0.0.1', port)); break
        except OSError: time.sleep(0.1)
    s.sendall(ch_record)
    rec = read_records(s, 5)
    s.close(); p.kill(); p.wait()
    return rec[5:5 + u(rec, 3, 2)]

base = 47311
ch13 = capture_client_hello('NORMAL', base)
ch12 = capture_client_hello('NORMAL:-VERS-ALL:+VERS-TLS1.2', base + 1)
save('gnutls_client_hello_tls13', 'ch13', hello_exts(ch13, False))
save('gnutls_client_hello_tls12', 'ch12', hello_exts(ch12, False))
rec = lambda m: b'\x16\x03\x01' + len(m).to_bytes(2, 'big') + m
sh13 = capture_server_hello('NORMAL', base + 2, rec(ch13))
sh12 = capture_server_hello('NORMAL:-VERS-ALL:+VERS-TLS1.2', base + 3, rec(ch12))
save('gnutls_server_hello_tls13', 'sh13', hello_exts(sh13, True))
save('gnutls_server_hello_tls12', 'sh12', hello_exts(sh12, True))
# A HelloRetryRequest: the server asks for P-256 after a ClientHello with X25519 only.
ch_x = capture_client_hello('NORMAL:-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1', base + 4)
hrr = capture_server_hello('NORMAL:-GROUP-ALL:+GROUP-SECP256R1', base + 5, rec(ch_x))
print(len(ch13), len(ch12), len(sh13), len(sh12), len(ch_x), len(hrr), hrr[:1].hex(), hrr[6:10].hex())
if hrr and hrr[6:10] == bytes.fromhex('cf21ad74'):
    save('gnutls_hello_retry', 'hrr', hello_exts(hrr, True))
