// Protocol version arithmetic and the placeholders of operations a method
// does not offer (version negotiation: ssl/handshake/version_neg.cc).
#include "ssl_later.h"
#include "ssl_local.h"
#include "tessarn/err.h"

namespace {

// DTLS numbers run downwards; the pre-standard number counts as oldest.
int dtls_rank(int v)
{
    return v == DTLS1_BAD_VER ? 0xFF00 : v;
}

}  // namespace

int ssl_version_cmp(int dtls, int a, int b)
{
    if (a == b)
        return 0;
    if (!dtls)
        return a < b ? -1 : 1;
    return dtls_rank(a) < dtls_rank(b) ? 1 : -1;
}

int ssl_undefined_function(SSL *s)
{
    if (SSL_CONNECTION *sc = SSL_CONNECTION_FROM_SSL(s))
        sc->error_kind = 1;
    ERR_raise(ERR_LIB_SSL, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
    return 0;
}

int ssl_undefined_void_function(void)
{
    ERR_raise(ERR_LIB_SSL, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
    return 0;
}

int ssl_undefined_const_function(void)
{
    ERR_raise(ERR_LIB_SSL, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
    return 0;
}
