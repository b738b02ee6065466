// Distinguished-name lists of CertificateRequest and the
// certificate_authorities extension (a 2-byte total length, then names of
// a 2-byte length and their DER), and the TLS alert for a certificate
// verification result.
#include "ext/ext_local.h"
#include "tessarn/ssl_config.h"
#include "tessarn/x509.h"

namespace {

// Reads and writes lists of distinguished names and maps a verification result to an alert number.
// For sending, ssl_ca_names_to_send picks the configured list and construct_ca_names encodes
// whichever list it is handed. For receiving, parse_ca_names builds a new stack and puts it in
// s->peer_ca_names only after the whole list has decoded, so a bad message leaves the former names
// in place. Both directions raise their own alert before they return 0.
int name_cmp(const void *a, const void *b)
{
    return X509_NAME_cmp(*static_cast<const X509_NAME *const *>(a),
                         *static_cast<const X509_NAME *const *>(b));
}

void free_name(void *n) { X509_NAME_free(static_cast<X509_NAME *>(n)); }

// One row of the table below: a verification result and the alert number sent for it.
struct verify_alert {
    int result;
    int alert;
};

// Searched in order; a code not listed gives certificate_unknown.
constexpr verify_alert kVerifyAlerts[] = {
    {50, 40}, {67, 42}, {94, 42}, {68, 42}, {22, 48}, {10, 45}, {9, 42},  {28, 42},
    {23, 44}, {7, 51},  {27, 42}, {12, 45}, {11, 42}, {8, 51},  {65, 42}, {18, 48},
    {66, 42}, {63, 42}, {14, 42}, {13, 42}, {15, 42}, {16, 42}, {62, 42}, {79, 48},
    {69, 80}, {26, 43}, {64, 42}, {17, 80}, {25, 48}, {19, 48}, {70, 80}, {6, 42},
    {4, 42},  {5, 42},  {3, 48},  {33, 48}, {2, 48},  {20, 48}, {21, 48}, {1, 80},
    {0, 0},
};

}  // namespace

int construct_ca_names(SSL_CONNECTION *s, const TESSARN_STACK *ca_sk, WPACKET *pkt)
{
    // The length is opened before the list is looked at, so a null list or
    // SSL_OP_DISABLE_TLSEXT_CA_NAMES still produces a valid empty list, the two bytes 00 00.
    if (!WPACKET_open_sub_len(pkt, 2)) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (ca_sk != nullptr && (s->options & SSL_OP_DISABLE_TLSEXT_CA_NAMES) == 0) {
        for (int i = 0; i < TESSARN_sk_num(ca_sk); i++) {
            auto *name = static_cast<const X509_NAME *>(TESSARN_sk_value(ca_sk, i));
            unsigned char *der = nullptr;
            // The first call only measures the DER and the second writes it into the reserved
            // bytes. A null entry gets length -1 and fails the whole message.
            const int len = name != nullptr ? i2d_X509_NAME(name, nullptr) : -1;
            if (len < 0 || !WPACKET_allocate_prefixed_bytes(pkt, static_cast<size_t>(len), &der, 2)
                || i2d_X509_NAME(name, &der) != len) {
                TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                return 0;
            }
        }
    }
    if (!WPACKET_close(pkt)) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

int parse_ca_names(SSL_CONNECTION *s, PACKET *pkt)
{
    TESSARN_STACK *names = TESSARN_sk_new(name_cmp);
    X509_NAME *xn = nullptr;
    PACKET list;
    if (names == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_CRYPTO_LIB);
        return 0;
    }
    if (!PACKET_get_length_prefixed_2(pkt, &list)) {
        TSRN_HS_FATAL(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        goto err;
    }
    while (PACKET_remaining(&list) > 0) {
        PACKET one;
        if (!PACKET_get_length_prefixed_2(&list, &one)) {
            TSRN_HS_FATAL(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
            goto err;
        }
        const unsigned char *p = PACKET_data(&one);
        const unsigned char *start = p;
        const size_t len = PACKET_remaining(&one);
        xn = d2i_X509_NAME(nullptr, &p, static_cast<long>(len));
        if (xn == nullptr) {
            TSRN_HS_FATAL(s, SSL_AD_DECODE_ERROR, ERR_R_ASN1_LIB);
            goto err;
        }
        // The DER must fill its length field exactly; a name that decodes but leaves bytes over is
        // refused.
        if (static_cast<size_t>(p - start) != len) {
            TSRN_HS_FATAL(s, SSL_AD_DECODE_ERROR, SSL_R_CA_DN_LENGTH_MISMATCH);
            goto err;
        }
        if (!TESSARN_sk_push(names, xn)) {
            TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_CRYPTO_LIB);
            goto err;
        }
        // The stack owns the name now. Without this reset, a later failure would free it twice at
        // err: once with the stack and once through xn.
        xn = nullptr;
    }
    TESSARN_sk_pop_free(s->peer_ca_names, free_name);
    s->peer_ca_names = names;
    return 1;

err:
    TESSARN_sk_pop_free(names, free_name);
    X509_NAME_free(xn);
    return 0;
}

const TESSARN_STACK *ssl_ca_names_to_send(const SSL_CONNECTION *s)
{
    const SSL *ssl = &s->ssl;
    // A server prefers its client CA names; when that list is null or empty it falls back to the
    // general list, which a client uses directly.
    if (s->server) {
        const TESSARN_STACK *client = SSL_get_client_ca_names(ssl);
        if (client != nullptr && TESSARN_sk_num(client) > 0)
            return client;
    }
    return SSL_get_ca_names(ssl);
}

int ssl_verify_result_to_alert(long vr)
{
    for (const verify_alert &row : kVerifyAlerts) {
        // The row {0, 0} ends the search, so a result of 0 gets certificate_unknown like an
        // unlisted code, while 10 gives alert 45.
        if (row.result == 0)
            break;
        if (row.result == vr)
            return row.alert;
    }
    return SSL_AD_CERTIFICATE_UNKNOWN;
}
