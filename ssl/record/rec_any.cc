// The record layer used before the protocol version is known: no keys,
// records passed through unchanged, loose header versions until the version
// is fixed, and plaintext HTTP requests recognised where a ClientHello was
// expected.
#include <cstring>

#include "record.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"

namespace {

int tls_any_set_crypto_state(TSRN_RECORD_LAYER *rl, int level, const unsigned char *,
                             const unsigned char *, size_t, const unsigned char *, size_t,
                             const unsigned char *, size_t, const EVP_CIPHER *,
                             const EVP_CIPHER *, size_t, int, const EVP_MD *, COMP_METHOD *)
{
    if (level != RL_LEVEL_NONE) {
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return TSRN_RECORD_RETURN_FATAL;
    }
    return TSRN_RECORD_RETURN_SUCCESS;
}

// The first bytes of a plaintext HTTP request: the methods a browser or a
// proxy client sends.
struct HttpPrefix {
    const char *text;
    size_t len;
};
constexpr HttpPrefix kHttpMethods[] = {
    {"GET ", 4}, {"PUT ", 4}, {"POST ", 5}, {"HEAD ", 5},
    {"PATCH", 5}, {"OPTIO", 5}, {"DELET", 5}, {"TRACE", 5},
};

int starts_with(const unsigned char *p, size_t avail, const char *text, size_t len)
{
    return avail >= len && memcmp(p, text, len) == 0;
}

int tls_validate_record_header(TSRN_RECORD_LAYER *rl, RL_RECORD *rec)
{
    const int v = rec->hdr_version;
    if (rl->version == TLS_ANY_VERSION) {
        if ((v >> 8) != 3) {
            if (rl->awaiting_first_record) {
                const unsigned char *p = rl->cur_record;
                const size_t avail = rl->cur_record_len;
                int reason = SSL_R_WRONG_VERSION_NUMBER;
                for (const HttpPrefix &m : kHttpMethods)
                    if (starts_with(p, avail, m.text, m.len))
                        reason = SSL_R_HTTP_REQUEST;
                if (reason != SSL_R_HTTP_REQUEST && starts_with(p, avail, "CONNE", 5))
                    reason = SSL_R_HTTPS_PROXY_REQUEST;
                // Nothing is written back to a client that does not speak TLS.
                RLAYERfatal(rl, RL_AD_NO_ALERT, reason);
                return 0;
            }
            RLAYERfatal(rl, RL_AD_PROTOCOL_VERSION, SSL_R_WRONG_VERSION_NUMBER);
            return 0;
        }
    } else if (rl->version == 0x304) {
        // TLS 1.3 records carry the TLS 1.2 number; any version is taken.
    } else if (v != rl->version) {
        if ((v >> 8) == (rl->version >> 8)) {
            if (rec->type == SSL3_RT_ALERT) {
                RLAYERfatal(rl, RL_AD_NO_ALERT, SSL_R_WRONG_VERSION_NUMBER);
                return 0;
            }
            // The alert goes out with the peer's version.
            rl->version = v;
        }
        RLAYERfatal(rl, RL_AD_PROTOCOL_VERSION, SSL_R_WRONG_VERSION_NUMBER);
        return 0;
    }
    if (rec->length > SSL3_RT_MAX_PLAIN_LENGTH) {
        RLAYERfatal(rl, RL_AD_RECORD_OVERFLOW, SSL_R_DATA_LENGTH_TOO_LONG);
        return 0;
    }
    return 1;
}

int tls_any_set_protocol_version(TSRN_RECORD_LAYER *rl, int vers)
{
    const int any = rl->is_dtls ? DTLS_ANY_VERSION : TLS_ANY_VERSION;
    if (rl->version != any && rl->version != vers)
        return 0;
    rl->version = vers;
    return 1;
}

int tls_any_prepare_for_encryption(TSRN_RECORD_LAYER *, size_t, RL_WPACKET *pkt, RL_RECORD *rec)
{
    // The record body is the plaintext as it stands.
    rec->length = pkt->written - pkt->body_pos;
    rec->data = rec->input = pkt->buf + pkt->body_pos;
    return 1;
}

}  // namespace

const RECORD_FUNCTIONS tls_any_funcs = {
    tls_any_set_crypto_state,
    rl_null_cipher,
    nullptr,
    tls_any_set_protocol_version,
    tls_default_read_n,
    tls_get_more_records,
    tls_validate_record_header,
    tls_default_post_process_record,
    tls_get_max_records_default,
    tls_write_records_default,
    tls_setup_write_buffers_default,
    tls_initialise_write_packets_default,
    nullptr,
    tls_prepare_record_header_default,
    nullptr,
    tls_any_prepare_for_encryption,
    tls_post_encryption_processing_default,
    nullptr,
};

const RECORD_FUNCTIONS dtls_any_funcs = {
    tls_any_set_crypto_state,
    rl_null_cipher,
    nullptr,
    tls_any_set_protocol_version,
    tls_default_read_n,
    dtls_get_more_records,
    nullptr,
    tls_default_post_process_record,
    tls_get_max_records_default,
    tls_write_records_default,
    tls_setup_write_buffers_default,
    tls_initialise_write_packets_default,
    nullptr,
    dtls_prepare_record_header,
    nullptr,
    tls_any_prepare_for_encryption,
    dtls_after_encryption,
    nullptr,
};
