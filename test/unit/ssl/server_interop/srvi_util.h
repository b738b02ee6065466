// Helpers of the server interop tests: the peer programs' presence and a
// loopback listener for our server.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "peer_process.h"
#include "tessarn/ssl.h"

inline constexpr char kSrviGnutlsCli[] = "/usr/bin/gnutls-cli";

inline bool srvi_ci()
{
    return getenv("CI") != nullptr && std::string(getenv("CI")) == "true";
}

// gnutls-cli missing fails under CI=true and skips on a developer machine.
#define SRVI_NEED_GNUTLS_CLI()                                                                     \
    do {                                                                                           \
        if (access(kSrviGnutlsCli, X_OK) != 0) {                                                   \
            if (srvi_ci())                                                                         \
                FAIL() << "gnutls-cli is required under CI=true";                                  \
            GTEST_SKIP() << "gnutls-cli is not installed";                                         \
        }                                                                                          \
    } while (0)

// The next client on the listener within 15 s; -1 when none came.
inline int srvi_accept(int lfd)
{
    pollfd p = {lfd, POLLIN, 0};
    if (poll(&p, 1, 15000) != 1)
        return -1;
    return accept(lfd, nullptr, nullptr);
}

// A server connection of ctx over the socket, which it closes when freed.
inline SSL *srvi_ssl_on(SSL_CTX *ctx, int fd)
{
    SSL *ssl = SSL_new(ctx);
    BIO *bio = BIO_new_socket(fd, BIO_CLOSE);
    SSL_set_bio(ssl, bio, bio);
    return ssl;
}
