// What the TLS and the DTLS record readers share: the alerts they treat
// apart, the bound on warning alerts in a row, and the call into the
// handshake when a read finds the connection in its handshake.
#pragma once

#include "../ssl_local.h"

namespace rec_read {

constexpr int kAlertNoRenegotiation = 100;
constexpr int kAlertUserCanceled = 90;
constexpr unsigned int kMaxWarnAlerts = 5;

// Runs the handshake function: 1 when it finished (or there is none), the
// function's own negative result, or -1 for a handshake that failed.
inline int run_handshake(SSL_CONNECTION *s, SSL *ssl)
{
    if (s->handshake_func == nullptr)
        return 1;
    const int i = s->handshake_func(ssl);
    if (i < 0)
        return i;
    return i == 0 ? -1 : 1;
}

}  // namespace rec_read
