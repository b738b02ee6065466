// Protocol version negotiation: the ordering of versions, the enabled
// range, whether one version is usable, the client's offer and its
// acceptance of the server's choice (with the downgrade sentinels), the
// server's choice from the client's offer, and the bound check of the
// version setters.
#include <cstring>

#include "hs_local.h"
#include "statem_local.h"
#include "../config/config_local.h"
#include "../config/sigalg_local.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/sslerr.h"

namespace {

constexpr unsigned char kDowngrade12[8] = {'D', 'O', 'W', 'N', 'G', 'R', 'D', 0x01};
constexpr unsigned char kDowngrade11[8] = {'D', 'O', 'W', 'N', 'G', 'R', 'D', 0x00};
constexpr uint32_t kModeSendFallbackScsv = 0x80U;

const ssl_version_row *table_of(const SSL_METHOD *m)
{
    if (m->version == TLS_ANY_VERSION)
        return tls_version_table;
    if (m->version == DTLS_ANY_VERSION)
        return dtls_version_table;
    return nullptr;
}

bool method_dtls(const SSL_CONNECTION *s) { return ssl_method_is_dtls(SSL_CONNECTION_GET_SSL(s)->method) != 0; }

int v13_of(const SSL_CONNECTION *s) { return method_dtls(s) ? DTLS1_3_VERSION : TLS1_3_VERSION; }
int v12_of(const SSL_CONNECTION *s) { return method_dtls(s) ? DTLS1_2_VERSION : TLS1_2_VERSION; }

// A server that is to speak TLS 1.3 needs something to authenticate with.
bool server_can_serve_tls13(const SSL_CONNECTION *s)
{
    const SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(s);
    if (ctx->servername_cb != nullptr || s->session_ctx->servername_cb != nullptr
        || s->psk_server_callback != nullptr || (s->cert != nullptr && s->cert->cert_cb != nullptr))
        return true;
    if (s->cert == nullptr || s->cert->pkeys == nullptr)
        return false;
    for (size_t i = 0; i < s->ssl_pkey_num && i < s->cert->ssl_pkey_num; i++) {
        if (i == SSL_PKEY_DSA_SIGN || i == SSL_PKEY_GOST01 || i == SSL_PKEY_GOST12_256
            || i == SSL_PKEY_GOST12_512)
            continue;
        const CERT_PKEY *cp = &s->cert->pkeys[i];
        if (cp->x509 == nullptr || cp->privatekey == nullptr)
            continue;
        if (i != SSL_PKEY_ECC)
            return true;
        char name[80];
        size_t len = 0;
        if (EVP_PKEY_get_group_name(cp->privatekey, name, sizeof(name), &len)
            && tls1_sigalgs_name_curve(s, OBJ_sn2nid(name)))
            return true;
    }
    return false;
}

bool random_ends_with(const SSL_CONNECTION *s, const unsigned char (&tail)[8])
{
    return memcmp(s->s3.hs.server_random + 32 - 8, tail, 8) == 0;
}

// Sets the negotiated method and tells the record layer.
int settle_version(SSL_CONNECTION *s, int version, const SSL_METHOD *m)
{
    s->version = version;
    SSL_CONNECTION_GET_SSL(s)->method = m;
    return set_record_layers_version(s, version);
}

}  // namespace

int ssl_version_compare(const SSL_CONNECTION *s, int a, int b)
{
    return ssl_version_cmp(method_dtls(s), a, b);
}

int ssl_method_check(const SSL_CONNECTION *s, const SSL_METHOD *m)
{
    const int dtls = ssl_method_is_dtls(m);
    const int v = m->version;
    if ((s->min_proto_version != 0 && s->min_proto_version != v
         && ssl_version_cmp(dtls, v, s->min_proto_version) < 0)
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

int ssl_get_enabled_version_range(const SSL_CONNECTION *s, int *min_version, int *max_version,
                                  int *real_max)
{
    const SSL_METHOD *m = SSL_CONNECTION_GET_SSL(s)->method;
    const ssl_version_row *table = table_of(m);
    if (table == nullptr) {
        *min_version = *max_version = s->version;
        return real_max == nullptr ? 0 : ERR_R_INTERNAL_ERROR;
    }
    bool hole = true;
    int candidate = 0, top = 0, lo = 0;
    if (real_max != nullptr)
        *real_max = 0;
    for (const ssl_version_row *row = table; row->version != 0; row++) {
        if (row->client == nullptr) {
            hole = true;
            candidate = 0;
            continue;
        }
        if (hole && candidate == 0)
            candidate = row->version;
        if (ssl_method_check(s, row->client()) != 0) {
            hole = true;
        } else if (!hole) {
            lo = row->version;
        } else {
            if (real_max != nullptr && candidate != 0)
                *real_max = candidate;
            top = lo = row->version;
            hole = false;
        }
    }
    *min_version = lo;
    *max_version = top;
    return top == 0 ? SSL_R_NO_PROTOCOLS_AVAILABLE : 0;
}

int ssl_version_allowed(const SSL_CONNECTION *s, int version, const SSL_METHOD **meth)
{
    const SSL_METHOD *m = SSL_CONNECTION_GET_SSL(s)->method;
    const ssl_version_row *table = table_of(m);
    if (table == nullptr)
        return version == s->version;
    const int dtls = ssl_method_is_dtls(m);
    for (const ssl_version_row *row = table; row->version != 0; row++) {
        if (ssl_version_cmp(dtls, version, row->version) > 0)
            return 0;
        if (version != row->version)
            continue;
        const SSL_METHOD *(*getter)(void) = s->server ? row->server : row->client;
        if (getter == nullptr)
            return 0;
        const SSL_METHOD *found = getter();
        if (ssl_method_check(s, found) != 0)
            return 0;
        if (s->server && version == (dtls ? DTLS1_3_VERSION : TLS1_3_VERSION)
            && !server_can_serve_tls13(s))
            return 0;
        if (meth != nullptr)
            *meth = found;
        return 1;
    }
    return 0;
}

int ssl_prepare_client_hello_version(SSL_CONNECTION *s)
{
    if (!tsrn_is_first_handshake(s))
        return 0;
    int lo = 0, hi = 0;
    const int r = ssl_get_enabled_version_range(s, &lo, &hi, nullptr);
    if (r != 0)
        return r;
    s->version = hi;
    if (method_dtls(s) && hi == DTLS1_BAD_VER) {
        if (!set_record_layers_version(s, hi))
            return ERR_R_INTERNAL_ERROR;
        s->client_version = hi;
        return 0;
    }
    const int cap = v12_of(s);
    s->client_version = ssl_version_cmp(method_dtls(s), hi, cap) > 0 ? cap : hi;
    return 0;
}

int ssl_choose_client_version_from(SSL_CONNECTION *s, int version, int selected)
{
    const int origv = s->version;
    SSL *ssl = SSL_CONNECTION_GET_SSL(s);
    const int dtls = ssl_method_is_dtls(ssl->method);
    s->version = selected != 0 ? selected : version;
    auto refuse = [&](int alert, int reason) {
        s->version = origv;
        tsrn_statem_fatal(s, alert, reason, nullptr);
        return 0;
    };
    if (s->hello_retry_request != 0 && s->version != v13_of(s))
        return refuse(SSL_AD_PROTOCOL_VERSION, SSL_R_WRONG_SSL_VERSION);
    if (table_of(ssl->method) == nullptr) {
        if (s->version != ssl->method->version)
            return refuse(SSL_AD_PROTOCOL_VERSION, SSL_R_WRONG_SSL_VERSION);
        if (!set_record_layers_version(s, s->version))
            return refuse(SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 1;
    }
    int lo = 0, hi = 0, real_max = 0;
    const int r = ssl_get_enabled_version_range(s, &lo, &hi, &real_max);
    if (r != 0)
        return refuse(SSL_AD_PROTOCOL_VERSION, r);
    if (ssl_version_cmp(dtls, s->version, lo) < 0 || ssl_version_cmp(dtls, s->version, hi) > 0)
        return refuse(SSL_AD_PROTOCOL_VERSION, SSL_R_UNSUPPORTED_PROTOCOL);
    const int ref = (s->mode & kModeSendFallbackScsv) != 0 ? real_max : hi;
    if (ssl_version_cmp(dtls, ref, s->version) > 0) {
        if (random_ends_with(s, kDowngrade11)
            || (s->version != v13_of(s) && random_ends_with(s, kDowngrade12)))
            return refuse(SSL_AD_ILLEGAL_PARAMETER, SSL_R_INAPPROPRIATE_FALLBACK);
    }
    for (const ssl_version_row *row = table_of(ssl->method); row->version != 0; row++) {
        if (row->version != s->version || row->client == nullptr)
            continue;
        if (!settle_version(s, s->version, row->client()))
            return refuse(SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 1;
    }
    return refuse(SSL_AD_PROTOCOL_VERSION, SSL_R_UNSUPPORTED_PROTOCOL);
}

int ssl_choose_server_version_from(SSL_CONNECTION *s, int legacy_version, const unsigned char *sv,
                                   size_t svlen, int ech_inner, int *dgrd)
{
    SSL *ssl = SSL_CONNECTION_GET_SSL(s);
    const SSL_METHOD *m = ssl->method;
    const int dtls = ssl_method_is_dtls(m);
    if (legacy_version <= 0)
        return SSL_R_WRONG_SSL_VERSION;
    s->client_version = legacy_version;
    const ssl_version_row *table = table_of(m);
    if (table == nullptr && !tsrn_is_tls13(s)) {
        if (ssl_version_cmp(dtls, legacy_version, s->version) < 0)
            return SSL_R_WRONG_SSL_VERSION;
        if (!dtls || !tsrn_dtls_hvr_downgrade(s, dgrd))
            *dgrd = DOWNGRADE_NONE;
        return 0;
    }
    if (table == nullptr)
        table = dtls ? dtls_version_table : tls_version_table;
    if (sv != nullptr) {
        if (svlen < 1 || sv[0] != svlen - 1)
            return SSL_R_LENGTH_MISMATCH;
        if (legacy_version <= 0x0300)
            return SSL_R_BAD_LEGACY_VERSION;
        int best = 0;
        const SSL_METHOD *best_m = nullptr;
        size_t i = 1;
        for (; i + 1 < svlen; i += 2) {
            const int cand = (sv[i] << 8) | sv[i + 1];
            if (cand == 0)
                continue;
            const SSL_METHOD *cm = nullptr;
            if ((best == 0 || ssl_version_cmp(dtls, cand, best) > 0)
                && ssl_version_allowed(s, cand, &cm)) {
                best = cand;
                best_m = cm;
            }
        }
        if (i != svlen)
            return SSL_R_LENGTH_MISMATCH;
        if (best == 0 || (ech_inner && best != TLS1_3_VERSION))
            return SSL_R_UNSUPPORTED_PROTOCOL;
        if (s->hello_retry_request != 0)
            return best == v13_of(s) ? 0 : SSL_R_UNSUPPORTED_PROTOCOL;
        ssl_note_downgrade(s, best, dgrd);
        if (!settle_version(s, best, best_m))
            return ERR_R_INTERNAL_ERROR;
        return 0;
    }
    if (ech_inner || s->hello_retry_request != 0)
        return SSL_R_UNSUPPORTED_PROTOCOL;
    int client_max = legacy_version;
    if (ssl_version_cmp(dtls, client_max, v13_of(s)) >= 0)
        client_max = v12_of(s);
    bool tried = false;
    for (const ssl_version_row *row = table; row->version != 0; row++) {
        if (row->server == nullptr || ssl_version_cmp(dtls, row->version, client_max) > 0)
            continue;
        tried = true;
        const SSL_METHOD *cand = row->server();
        if (ssl_method_check(s, cand) != 0)
            continue;
        ssl_note_downgrade(s, row->version, dgrd);
        if (!settle_version(s, row->version, cand))
            return ERR_R_INTERNAL_ERROR;
        return 0;
    }
    return tried ? SSL_R_UNSUPPORTED_PROTOCOL : SSL_R_VERSION_TOO_LOW;
}

void ssl_note_downgrade(SSL_CONNECTION *s, int version, int *dgrd)
{
    const int dtls = method_dtls(s);
    if (version == v12_of(s))
        *dgrd = ssl_version_allowed(s, v13_of(s), nullptr) ? DOWNGRADE_TO_1_2 : DOWNGRADE_NONE;
    else if (ssl_version_cmp(dtls, version, v12_of(s)) < 0 && ssl_version_allowed(s, v12_of(s), nullptr))
        *dgrd = DOWNGRADE_TO_1_1;
    else
        *dgrd = DOWNGRADE_NONE;
    if (dtls)
        tsrn_dtls_note_downgrade(s, *dgrd);
}

int ssl_check_fallback_version(const SSL_CONNECTION *s)
{
    const SSL_METHOD *dm = SSL_CONNECTION_GET_SSL(s)->defltmeth;
    if (s->version == dm->version)
        return 1;
    const ssl_version_row *table = table_of(dm);
    if (table == nullptr)
        return 0;
    for (const ssl_version_row *row = table; row->version != 0; row++)
        if (row->server != nullptr && ssl_method_check(s, row->server()) == 0)
            return s->version == row->version;
    return 0;
}

int ssl_check_version_bound(int method_version, int version, int *bound)
{
    if (version == 0) {
        *bound = 0;
        return 1;
    }
    const bool tls = version >= TLS1_VERSION && version <= TLS1_3_VERSION;
    const bool dtls = version == DTLS1_BAD_VER
                      || (version >= DTLS1_3_VERSION && version <= DTLS1_VERSION);
    if (!tls && !dtls)
        return 0;
    if ((method_version == TLS_ANY_VERSION && tls) || (method_version == DTLS_ANY_VERSION && dtls))
        *bound = version;
    return 1;
}

int ssl_compression_permitted(const SSL_CONNECTION *s)
{
    if ((s->options & SSL_OP_NO_COMPRESSION) != 0)
        return 0;
    return ssl_security_check(s, SSL_SECOP_COMPRESSION, 0, 0, nullptr);
}
