import os
import socket, subprocess, sys
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from seeds import save, u
OUT = sys.argv[1]
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(('127.0.0.1', 47331)); s.settimeout(5)
p = subprocess.Popen(['gnutls-cli', '--udp', '--insecure', '--priority', 'NORMAL:-VERS-ALL:+VERS-DTLS1.2', '-p', '47331', '127.0.0.1'],
                     stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
d, _ = s.recvfrom(65536)
p.kill(); p.wait()
# DTLS record header 13 bytes, handshake header 12 bytes.
m = d[13:]
body = m[12:12 + u(m, 9, 3)]
i = 2 + 32; i += 1 + body[i]; i += 1 + body[i]; i += 2 + u(body, i, 2); i += 1 + body[i]
n = u(body, i, 2)
save('gnutls_client_hello_dtls12', 'chdtls', body[i + 2:i + 2 + n])
print(len(d), n)
