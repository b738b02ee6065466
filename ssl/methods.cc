// The method records: one immutable record per protocol family, version
// (or version range) and role, each pointing to its version-family record,
// and the two version tables the handshake walks.
#include "ssl_local.h"
#include "ssl_later.h"

namespace {

// ---- Version-family records ----
constexpr char kClientFinished[] = "client finished";
constexpr char kServerFinished[] = "server finished";
constexpr size_t kLabelLen = sizeof(kClientFinished) - 1;

constexpr SSL3_ENC_METHOD tls12_family(uint32_t flags, bool dtls)
{
    return SSL3_ENC_METHOD{tls1_setup_key_block,
                           tls1_derive_master_secret,
                           tls1_change_cipher_state,
                           tls1_finished_verify_data,
                           kClientFinished,
                           kLabelLen,
                           kServerFinished,
                           kLabelLen,
                           tls1_map_alert,
                           tls1_export_keying_material,
                           flags,
                           dtls ? dtls_write_handshake_header : tls_write_handshake_header,
                           dtls ? dtls_close_handshake_message : tls_close_handshake_message,
                           dtls ? dtls1_write_handshake_data : ssl3_handshake_write};
}

constexpr SSL3_ENC_METHOD tls13_family(uint32_t flags, bool dtls)
{
    return SSL3_ENC_METHOD{tls13_prepare_cipher_state,
                           tls13_generate_master_secret,
                           tls13_change_cipher_state,
                           tls13_final_finish_mac,
                           kClientFinished,
                           kLabelLen,
                           kServerFinished,
                           kLabelLen,
                           tls13_map_alert,
                           tls13_export_material,
                           flags,
                           dtls ? dtls_write_handshake_header : tls_write_handshake_header,
                           dtls ? dtls_close_handshake_message : tls_close_handshake_message,
                           dtls ? dtls1_write_handshake_data : ssl3_handshake_write};
}

// Every key-schedule word of the QUIC family is a refusal.
int undef_setup(SSL_CONNECTION *) { return ssl_undefined_void_function(); }
int undef_master(SSL_CONNECTION *, unsigned char *, unsigned char *, size_t, size_t *)
{
    return ssl_undefined_void_function();
}
int undef_change(SSL_CONNECTION *, int) { return ssl_undefined_void_function(); }
size_t undef_finish(SSL_CONNECTION *, const char *, size_t, unsigned char *)
{
    return (size_t)ssl_undefined_void_function();
}
int undef_alert(int) { return ssl_undefined_void_function(); }
int undef_export(SSL_CONNECTION *, unsigned char *, size_t, const char *, size_t,
                 const unsigned char *, size_t, int)
{
    return ssl_undefined_void_function();
}

constexpr SSL3_ENC_METHOD kTls10Enc = tls12_family(0x00, false);
constexpr SSL3_ENC_METHOD kTls11Enc = tls12_family(0x00, false);
constexpr SSL3_ENC_METHOD kTls12Enc =
    tls12_family(SSL_ENC_FLAG_SIGALGS | SSL_ENC_FLAG_SHA256_PRF | SSL_ENC_FLAG_TLS1_2_CIPHERS, false);
constexpr SSL3_ENC_METHOD kTls13Enc =
    tls13_family(SSL_ENC_FLAG_SIGALGS | SSL_ENC_FLAG_SHA256_PRF, false);
constexpr SSL3_ENC_METHOD kDtls10Enc = tls12_family(SSL_ENC_FLAG_DTLS, true);
constexpr SSL3_ENC_METHOD kDtls12Enc =
    tls12_family(SSL_ENC_FLAG_SIGALGS | SSL_ENC_FLAG_SHA256_PRF | SSL_ENC_FLAG_DTLS
                     | SSL_ENC_FLAG_TLS1_2_CIPHERS,
                 true);
constexpr SSL3_ENC_METHOD kDtls13Enc =
    tls13_family(SSL_ENC_FLAG_SIGALGS | SSL_ENC_FLAG_SHA256_PRF | SSL_ENC_FLAG_DTLS, true);
constexpr SSL3_ENC_METHOD kUndefEnc = {undef_setup, undef_master, undef_change, undef_finish,
                                       nullptr,     0,            nullptr,      0,
                                       undef_alert, undef_export, 0x00,         nullptr,
                                       nullptr,     nullptr};

enum Role { kBoth, kServer, kClient };

constexpr SSL_METHOD tls_record(int32_t version, uint32_t flags, uint32_t mask, Role role,
                                const SSL3_ENC_METHOD *enc)
{
    return SSL_METHOD{version,
                      flags,
                      mask,
                      tsrn_ssl_connection_new,
                      tsrn_ssl_connection_free,
                      tsrn_ssl_connection_reset,
                      tls1_connection_init,
                      tls1_connection_clear,
                      tls1_connection_deinit,
                      role == kClient ? ssl_undefined_function : tsrn_statem_accept,
                      role == kServer ? ssl_undefined_function : tsrn_statem_connect,
                      ssl3_read,
                      ssl3_peek,
                      ssl3_write,
                      ssl3_shutdown,
                      ssl3_renegotiate,
                      ssl3_renegotiate_check,
                      ssl3_read_bytes,
                      ssl3_write_bytes,
                      tls_dispatch_alert,
                      ssl3_ctrl,
                      ssl3_ctx_ctrl,
                      cipher_from_bytes,
                      ssl3_cipher_to_bytes,
                      tls_record_pending,
                      ssl3_num_ciphers,
                      ssl3_cipher_at,
                      dtls1_default_session_timeout,
                      enc,
                      ssl_undefined_void_function,
                      ssl3_callback_ctrl,
                      ssl3_ctx_callback_ctrl};
}

constexpr SSL_METHOD dtls_record(int32_t version, uint32_t flags, uint32_t mask, Role role,
                                 const SSL3_ENC_METHOD *enc)
{
    SSL_METHOD m = tls_record(version, flags, mask, role, enc);
    m.conn_init = dtls1_connection_init;
    m.conn_clear = dtls1_connection_clear;
    m.conn_deinit = dtls1_connection_deinit;
    m.shutdown = dtls1_shutdown;
    m.read_bytes = dtls1_read_bytes;
    m.write_bytes = dtls1_write_app_data_bytes;
    m.dispatch_alert = dtls1_send_pending_alert;
    m.ctrl = dtls1_control;
    return m;
}

constexpr uint32_t kNoSuiteB = SSL_METHOD_NO_SUITEB;
constexpr uint32_t kMask10 = 0x04000000U, kMask11 = 0x10000000U, kMask12 = 0x08000000U,
                   kMask13 = 0x20000000U;

#define METHOD_GETTER(fn, record)            \
    const SSL_METHOD *fn(void)               \
    {                                        \
        static constexpr SSL_METHOD m = record; \
        return &m;                           \
    }
#define TLS_GETTER(fn, ...) METHOD_GETTER(fn, tls_record(__VA_ARGS__))
#define DTLS_GETTER(fn, ...) METHOD_GETTER(fn, dtls_record(__VA_ARGS__))

// QUIC records: layout shared, operations come from the QUIC layer.
constexpr SSL_METHOD quic_record()
{
    SSL_METHOD m = tls_record(0xFFFFF, 0, 0, kBoth, &kUndefEnc);
    m.conn_new = tsrn_quic_new;
    return m;
}

}  // namespace

extern "C" {

TLS_GETTER(TLS_method, TLS_ANY_VERSION, 0, 0, kBoth, &kTls12Enc)
TLS_GETTER(TLS_server_method, TLS_ANY_VERSION, 0, 0, kServer, &kTls12Enc)
TLS_GETTER(TLS_client_method, TLS_ANY_VERSION, 0, 0, kClient, &kTls12Enc)
TLS_GETTER(tls13_method, TLS1_3_VERSION, 0, kMask13, kBoth, &kTls13Enc)
TLS_GETTER(tls13_server_method, TLS1_3_VERSION, 0, kMask13, kServer, &kTls13Enc)
TLS_GETTER(tls13_client_method, TLS1_3_VERSION, 0, kMask13, kClient, &kTls13Enc)
TLS_GETTER(tls12_method, TLS1_2_VERSION, 0, kMask12, kBoth, &kTls12Enc)
TLS_GETTER(tls12_server_method, TLS1_2_VERSION, 0, kMask12, kServer, &kTls12Enc)
TLS_GETTER(tls12_client_method, TLS1_2_VERSION, 0, kMask12, kClient, &kTls12Enc)
TLS_GETTER(tls11_method, TLS1_1_VERSION, kNoSuiteB, kMask11, kBoth, &kTls11Enc)
TLS_GETTER(tls11_server_method, TLS1_1_VERSION, kNoSuiteB, kMask11, kServer, &kTls11Enc)
TLS_GETTER(tls11_client_method, TLS1_1_VERSION, kNoSuiteB, kMask11, kClient, &kTls11Enc)
TLS_GETTER(tls10_method, TLS1_VERSION, kNoSuiteB, kMask10, kBoth, &kTls10Enc)
TLS_GETTER(tls10_server_method, TLS1_VERSION, kNoSuiteB, kMask10, kServer, &kTls10Enc)
TLS_GETTER(tls10_client_method, TLS1_VERSION, kNoSuiteB, kMask10, kClient, &kTls10Enc)
DTLS_GETTER(DTLS_method, DTLS_ANY_VERSION, 0, 0, kBoth, &kDtls12Enc)
DTLS_GETTER(DTLS_server_method, DTLS_ANY_VERSION, 0, 0, kServer, &kDtls12Enc)
DTLS_GETTER(DTLS_client_method, DTLS_ANY_VERSION, 0, 0, kClient, &kDtls12Enc)
DTLS_GETTER(dtls13_method, DTLS1_3_VERSION, 0, kMask13, kBoth, &kDtls13Enc)
DTLS_GETTER(dtls13_server_method, DTLS1_3_VERSION, 0, kMask13, kServer, &kDtls13Enc)
DTLS_GETTER(dtls13_client_method, DTLS1_3_VERSION, 0, kMask13, kClient, &kDtls13Enc)
DTLS_GETTER(dtls12_method, DTLS1_2_VERSION, 0, kMask12, kBoth, &kDtls12Enc)
DTLS_GETTER(dtls12_server_method, DTLS1_2_VERSION, 0, kMask12, kServer, &kDtls12Enc)
DTLS_GETTER(dtls12_client_method, DTLS1_2_VERSION, 0, kMask12, kClient, &kDtls12Enc)
DTLS_GETTER(dtls10_method, DTLS1_VERSION, kNoSuiteB, kMask10, kBoth, &kDtls10Enc)
DTLS_GETTER(dtls10_server_method, DTLS1_VERSION, kNoSuiteB, kMask10, kServer, &kDtls10Enc)
DTLS_GETTER(dtls10_client_method, DTLS1_VERSION, kNoSuiteB, kMask10, kClient, &kDtls10Enc)
DTLS_GETTER(dtls_bad_client_method, DTLS1_BAD_VER, kNoSuiteB, kMask10, kClient, &kDtls10Enc)

#define QUIC_GETTER(fn) METHOD_GETTER(fn, quic_record())
QUIC_GETTER(TSRN_QUIC_client_method)
QUIC_GETTER(TSRN_QUIC_client_thread_method)
QUIC_GETTER(TSRN_QUIC_client_method_b)
QUIC_GETTER(TSRN_QUIC_server_method)

}  // extern "C"

const ssl_version_row tls_version_table[] = {
    {TLS1_3_VERSION, tls13_client_method, tls13_server_method},
    {TLS1_2_VERSION, tls12_client_method, tls12_server_method},
    {TLS1_1_VERSION, tls11_client_method, tls11_server_method},
    {TLS1_VERSION, tls10_client_method, tls10_server_method},
    {0, nullptr, nullptr},
};

const ssl_version_row dtls_version_table[] = {
    {DTLS1_3_VERSION, dtls13_client_method, dtls13_server_method},
    {DTLS1_2_VERSION, dtls12_client_method, dtls12_server_method},
    {DTLS1_VERSION, dtls10_client_method, dtls10_server_method},
    {DTLS1_BAD_VER, dtls_bad_client_method, nullptr},
    {0, nullptr, nullptr},
};

int ssl_method_is_dtls(const SSL_METHOD *m)
{
    return m != nullptr && (m->enc->family_flags & SSL_ENC_FLAG_DTLS) != 0;
}

int ssl_method_is_quic(const SSL_METHOD *m)
{
    return m == TSRN_QUIC_client_method() || m == TSRN_QUIC_client_thread_method()
           || m == TSRN_QUIC_client_method_b() || m == TSRN_QUIC_server_method();
}

TSRN_TIME dtls1_default_session_timeout(void)
{
    return (TSRN_TIME)7200 * 1000000000ULL;
}
