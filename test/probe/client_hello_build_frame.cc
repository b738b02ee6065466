// The shared frame of the client handshake-message construction program.
#include "client_hello_build_frame.h"

#include <cstring>

#include "client_hello_build_keys.h"
#include "handshake/server/srvr_local.h"
#include "session/ssl_sess_local.h"
#include "tessarn/buffer.h"

namespace chb {

using client_hello_build::kClientCert;
using client_hello_build::kClientKey;

size_t hdr_len(const cfg &c) { return c.dtls ? 12 : 4; }

const SSL_METHOD *client_method(const cfg &c)
{
    return c.dtls ? DTLS_client_method() : TLS_client_method();
}
const SSL_METHOD *server_method(const cfg &c)
{
    return c.dtls ? DTLS_server_method() : TLS_server_method();
}

SSL_CTX *new_ctx(const cfg &c, const SSL_METHOD *method)
{
    SSL_CTX *ctx = SSL_CTX_new(method);
    if (!TEST_ptr(ctx))
        return nullptr;
    if ((c.min_version != 0 && !TEST_true(SSL_CTX_set_min_proto_version(ctx, c.min_version)))
        || (c.max_version != 0 && !TEST_true(SSL_CTX_set_max_proto_version(ctx, c.max_version)))) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

// The connection in connect (or accept) state with a fresh handshake
// buffer; with pkt, the packet opened over it with the header of mt.
int prepare_handshake(SSL *ssl, int is_client, WPACKET *pkt, int mt)
{
    SSL_CONNECTION *s = SSL_CONNECTION_FROM_SSL(ssl);
    if (!TEST_ptr(s))
        return 0;
    if (is_client)
        SSL_set_connect_state(ssl);
    else
        SSL_set_accept_state(ssl);
    BUF_MEM_free(s->init_buf);
    if (!TEST_ptr(s->init_buf = BUF_MEM_new())
        || !TEST_size_t_gt(BUF_MEM_grow(s->init_buf, kMaxPlain), 0)
        || !TEST_true(tls_setup_handshake(s)))
        return 0;
    if (pkt == nullptr)
        return 1;
    if (!TEST_true(WPACKET_init(pkt, s->init_buf)))
        return 0;
    if (!TEST_true(ssl_set_handshake_header(s, pkt, mt))) {
        TEST_error("the method cannot open a handshake header for message type %d", mt);
        WPACKET_drop_subs(pkt);
        return 0;
    }
    return 1;
}

// The message closed and the packet finished (abandoned after a failure).
int finish_message(SSL_CONNECTION *s, WPACKET *pkt, int mt, size_t *msglen)
{
    if (TEST_ptr(s) && TEST_true(ssl_close_construct_packet(s, pkt, mt))
        && TEST_true(WPACKET_get_total_written(pkt, msglen)) && TEST_true(WPACKET_finish(pkt)))
        return 1;
    WPACKET_drop_subs(pkt);
    return 0;
}

const unsigned char *init_data(const SSL_CONNECTION *s)
{
    return reinterpret_cast<const unsigned char *>(s->init_buf->data);
}

int parse_client_hello(const cfg &c, const unsigned char *msg, size_t msglen, hello_fields *f)
{
    const size_t hl = hdr_len(c);
    PACKET pkt;
    if (!TEST_size_t_gt(msglen, hl) || !TEST_true(PACKET_buf_init(&pkt, msg + hl, msglen - hl))
        || !TEST_true(PACKET_get_net_2(&pkt, &f->version))
        || !TEST_true(PACKET_get_bytes(&pkt, &f->random, 32))
        || !TEST_true(PACKET_get_length_prefixed_1(&pkt, &f->sessid))
        || (c.dtls && !TEST_true(PACKET_get_length_prefixed_1(&pkt, &f->cookie)))
        || !TEST_true(PACKET_get_length_prefixed_2(&pkt, &f->ciphers))
        || !TEST_size_t_gt(PACKET_remaining(&f->ciphers), 0)
        || !TEST_true(PACKET_get_length_prefixed_1(&pkt, &f->comp))
        || !TEST_size_t_gt(PACKET_remaining(&f->comp), 0))
        return 0;
    f->has_exts = PACKET_get_length_prefixed_2(&pkt, &f->exts);
    return 1;
}

// Whether the extension block holds an extension of the type.
int has_extension(const hello_fields &f, unsigned int type)
{
    PACKET exts = f.exts, body;
    unsigned int t = 0;
    while (f.has_exts && PACKET_get_net_2(&exts, &t) && PACKET_get_length_prefixed_2(&exts, &body))
        if (t == type)
            return 1;
    return 0;
}

int process_on_server(const cfg &c, const unsigned char *msg, size_t msglen,
                      TSRN_ECHSTORE *es)
{
    conn srv;
    PACKET pkt;
    if (!srv.make(c, server_method(c))
        || (es != nullptr && !TEST_true(SSL_set1_echstore(srv.ssl, es)))
        || !prepare_handshake(srv.ssl, 0, nullptr, 0)
        || !TEST_true(msglen >= hdr_len(c))
        || !TEST_true(PACKET_buf_init(&pkt, msg + hdr_len(c), msglen - hdr_len(c)))
        || !TEST_int_eq(tls_process_client_hello(srv.s, &pkt), MSG_PROCESS_CONTINUE_PROCESSING))
        return 0;
    if (es != nullptr && !TEST_int_eq(srv.s->exts.ech.success, 1)) {
        TEST_error("the server did not take the inner ClientHello of the encrypted one");
        return 0;
    }
    return 1;
}

int select_cipher(SSL *ssl, const char *name)
{
    TESSARN_STACK *ciphers = SSL_get_ciphers(ssl);
    for (int i = 0; i < TESSARN_sk_num(ciphers); i++) {
        auto *c = static_cast<const SSL_CIPHER *>(TESSARN_sk_value(ciphers, i));
        if (strcmp(SSL_CIPHER_get_name(c), name) == 0) {
            SSL_CONNECTION_FROM_SSL(ssl)->new_cipher = c;
            return 1;
        }
    }
    TEST_error("cipher %s not found", name);
    return 0;
}

const SSL_CIPHER *first_cipher(SSL *ssl)
{
    TESSARN_STACK *ciphers = SSL_get_ciphers(ssl);
    return TESSARN_sk_num(ciphers) > 0
               ? static_cast<const SSL_CIPHER *>(TESSARN_sk_value(ciphers, 0))
               : nullptr;
}

int use_client_credentials(SSL *ssl)
{
    X509 *cert = X509_from_strings(kClientCert);
    EVP_PKEY *pkey = PKEY_from_strings(kClientKey);
    const int ok = TEST_ptr(cert) && TEST_ptr(pkey)
                   && TEST_int_eq(SSL_use_certificate(ssl, cert), 1)
                   && TEST_int_eq(SSL_use_PrivateKey(ssl, pkey), 1);
    X509_free(cert);
    EVP_PKEY_free(pkey);
    return ok;
}

// A session of version v set on the connection; the connection holds the
// only reference.
SSL_SESSION *set_session(SSL *ssl, int v)
{
    SSL_SESSION *sess = SSL_SESSION_new();
    if (!TEST_ptr(sess))
        return nullptr;
    sess->ssl_version = v;
    const int ok = TEST_true(SSL_set_session(ssl, sess));
    SSL_SESSION_free(sess);
    return ok ? SSL_CONNECTION_FROM_SSL(ssl)->session : nullptr;
}

SSL_SESSION *set_tls12_session(SSL *ssl) { return set_session(ssl, 0x0303); }

TSRN_ECHSTORE *new_ech_store()
{
    TSRN_ECHSTORE *es = TSRN_ECHSTORE_new(nullptr, nullptr);
    const TSRN_HPKE_CIPHERSUITE suite = {0x0020, 0x0001, 0x0001};
    if (!TEST_ptr(es)
        || !TEST_true(TSRN_ECHSTORE_new_config(es, TSRN_ECH_CURRENT_VERSION, 0, kEchPublicName,
                                               suite))) {
        TSRN_ECHSTORE_free(es);
        return nullptr;
    }
    return es;
}

int set_ech_store(SSL *ssl)
{
    TSRN_ECHSTORE *es = new_ech_store();
    const int ok = es != nullptr && TEST_true(SSL_set1_echstore(ssl, es));
    TSRN_ECHSTORE_free(es);
    return ok;
}

}  // namespace chb
