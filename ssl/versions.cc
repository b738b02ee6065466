// Protocol version arithmetic, version bounds, the version test of the
// handshake and the placeholders of operations a method does not offer.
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

int ssl_set_version_bound(int method_version, int version, int *bound)
{
    if (version == 0) {
        *bound = 0;
        return 1;
    }
    const bool tls = version >= TLS1_VERSION && version <= TLS1_3_VERSION;
    const bool dtls = version == DTLS1_VERSION || version == DTLS1_2_VERSION
                      || version == DTLS1_3_VERSION || version == DTLS1_BAD_VER;
    if (!tls && !dtls)
        return 0;
    if ((method_version == TLS_ANY_VERSION && tls) || (method_version == DTLS_ANY_VERSION && dtls))
        *bound = version;
    return 1;
}

int ssl_method_version_refusal(const SSL_CONNECTION *s, const SSL_METHOD *m)
{
    const int dtls = ssl_method_is_dtls(m);
    const int v = m->version;
    if ((s->min_proto_version != 0 && ssl_version_cmp(dtls, v, s->min_proto_version) < 0)
        || !ssl_security_version(s, v))
        return SSL_R_VERSION_TOO_LOW;
    if (s->max_proto_version != 0 && ssl_version_cmp(dtls, v, s->max_proto_version) > 0)
        return SSL_R_VERSION_TOO_HIGH;
    if ((s->options & m->mask) != 0)
        return SSL_R_UNSUPPORTED_PROTOCOL;
    if ((m->flags & SSL_METHOD_NO_SUITEB) != 0 && s->cert != nullptr
        && (s->cert->cert_flags & SSL_CERT_FLAG_SUITEB_128_LOS) != 0)
        return SSL_R_AT_LEAST_TLS_1_2_NEEDED_IN_SUITEB_MODE;
    return 0;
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

int ssl_get_enabled_version_range(const SSL_CONNECTION *s, int *min_version, int *max_version)
{
    const SSL_METHOD *m = SSL_CONNECTION_GET_SSL(s)->method;
    const ssl_version_row *table = nullptr;
    if (m->version == TLS_ANY_VERSION)
        table = tls_version_table;
    else if (m->version == DTLS_ANY_VERSION)
        table = dtls_version_table;
    if (table == nullptr) {
        if (ssl_method_version_refusal(s, m) != 0)
            return 0;
        *min_version = *max_version = m->version;
        return 1;
    }
    int lo = 0, hi = 0;
    for (const ssl_version_row *row = table; row->version != 0; row++) {
        const SSL_METHOD *(*getter)(void) = s->server ? row->server : row->client;
        if (getter == nullptr || ssl_method_version_refusal(s, getter()) != 0)
            continue;
        if (hi == 0)
            hi = row->version;
        lo = row->version;
    }
    if (hi == 0)
        return 0;
    *min_version = lo;
    *max_version = hi;
    return 1;
}
