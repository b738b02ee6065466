// Runs one side of a handshake over a connected socket through memory BIOs,
// keeping every byte the peer sent during it: the interop cases write these
// flights as fuzz seeds when TESSARN_CAPTURE_SEEDS names a folder. After
// the handshake the connection is moved onto the socket itself.
#ifndef TESSARN_INTEROP_HANDSHAKE_PUMP_H
#define TESSARN_INTEROP_HANDSHAKE_PUMP_H

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tessarn/bio.h"
#include "tessarn/ssl.h"

namespace interop {

// 1 when the handshake completed (the socket BIO now carries the
// connection), else the handshake call's result. `fd` is owned by the
// connection afterwards in either case.
inline int pump_handshake(SSL *ssl, int fd, bool server, std::string *peer_bytes)
{
    BIO *in = BIO_new(BIO_s_mem()), *out = BIO_new(BIO_s_mem());
    BIO *sock = BIO_new_socket(fd, BIO_CLOSE);
    if (in == nullptr || out == nullptr || sock == nullptr) {
        BIO_free(in);
        BIO_free(out);
        BIO_free(sock);
        return -1;
    }
    BIO_set_mem_eof_return(in, -1);
    SSL_set_bio(ssl, in, out);
    int rc;
    for (;;) {
        rc = server ? SSL_accept(ssl) : SSL_connect(ssl);
        char *data = nullptr;
        const long n = BIO_get_mem_data(out, &data);
        if (n > 0 && send(fd, data, (size_t)n, MSG_NOSIGNAL) != n)
            rc = -1;
        (void)BIO_reset(out);
        if (rc == 1 || SSL_get_error(ssl, rc) != SSL_ERROR_WANT_READ)
            break;
        char buf[4096];
        const ssize_t got = recv(fd, buf, sizeof(buf), 0);
        if (got <= 0) {
            rc = -1;
            break;
        }
        peer_bytes->append(buf, (size_t)got);
        BIO_write(in, buf, (int)got);
    }
    if (rc == 1 && BIO_ctrl_pending(in) == 0)
        SSL_set_bio(ssl, sock, sock);
    else
        BIO_free(sock);
    return rc;
}

// Writes `bytes` (after `prefix`) to <TESSARN_CAPTURE_SEEDS>/<name> when the
// variable is set.
inline void capture_seed(const std::string &name, const std::string &prefix,
                         const std::string &bytes)
{
    const char *dir = getenv("TESSARN_CAPTURE_SEEDS");
    if (dir == nullptr || *dir == '\0' || bytes.empty())
        return;
    FILE *f = fopen((std::string(dir) + "/" + name).c_str(), "wb");
    if (f == nullptr)
        return;
    fwrite(prefix.data(), 1, prefix.size(), f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

}  // namespace interop

#endif
