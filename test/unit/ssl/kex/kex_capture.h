// A connection's master-secret step replaced by one that records the
// premaster it is handed (and writes a zero master secret).
#pragma once

#include <cstring>
#include <vector>

#include "ssl_local.h"

namespace kextest {

inline std::vector<unsigned char> &captured_premaster()
{
    static std::vector<unsigned char> v;
    return v;
}

inline int capture_master(SSL_CONNECTION *, unsigned char *out, unsigned char *p, size_t len,
                          size_t *size)
{
    captured_premaster().assign(p, p + len);
    memset(out, 0, 48);
    *size = 48;
    return 1;
}

// The copies the connection points at while it lives.
struct CapturedMethod {
    SSL_METHOD method{};
    SSL3_ENC_METHOD enc{};
    void install(SSL_CONNECTION *s)
    {
        method = *s->ssl.method;
        enc = *method.enc;
        enc.master_secret_generate = capture_master;
        method.enc = &enc;
        s->ssl.method = &method;
        captured_premaster().clear();
    }
};

}  // namespace kextest
