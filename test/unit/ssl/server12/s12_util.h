// Helpers of the TLS 1.2 server tests: a context pair with the server's
// certificate from the test set, a full handshake over memory BIOs, and
// the first fatal alert and reason either side raised.
#pragma once

#include <string>

#include "ssl_local.h"
#include "ssltestlib.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"

inline std::string s12_cert(const char *name) { return std::string(S12_CERTS_DIR "/") + name; }

// A TLS 1.0-1.2 context pair (max version given) whose server holds the
// leaf `stem`-leaf.pem/.key; 1 on success.
inline int s12_ctx_pair(int max_version, const char *stem, SSL_CTX **sctx, SSL_CTX **cctx)
{
    const std::string cert = s12_cert((std::string(stem) + "-leaf.pem").c_str());
    const std::string key = s12_cert((std::string(stem) + "-leaf.key").c_str());
    if (!create_ssl_ctx_pair(nullptr, TLS_server_method(), TLS_client_method(), TLS1_VERSION,
                             max_version, sctx, cctx, cert.c_str(), key.c_str()))
        return 0;
    // The test set's leaves are below security level 1's limits only for
    // the oldest versions' SHA-1 signatures.
    SSL_CTX_set_security_level(*sctx, 0);
    SSL_CTX_set_security_level(*cctx, 0);
    return 1;
}

// The first fatal error recorded by a connection's handshake.
inline int s12_fatal_alert(SSL *s) { return ssl_connection_of(s)->statem.fatal_alert; }
inline int s12_fatal_reason(SSL *s) { return ssl_connection_of(s)->statem.fatal_reason; }

// Application data both ways; true when both arrive intact.
inline bool s12_exchange(SSL *server, SSL *client)
{
    const std::string ping = "client to server over TLS 1.2";
    const std::string pong = "server to client over TLS 1.2";
    char buf[128];
    if (SSL_write(client, ping.data(), (int)ping.size()) != (int)ping.size()
        || SSL_read(server, buf, sizeof(buf)) != (int)ping.size() || std::string(buf, ping.size()) != ping)
        return false;
    return SSL_write(server, pong.data(), (int)pong.size()) == (int)pong.size()
           && SSL_read(client, buf, sizeof(buf)) == (int)pong.size()
           && std::string(buf, pong.size()) == pong;
}
