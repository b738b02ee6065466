// Shared frame of the client handshake-message construction program: the
// configuration of a ClientHello test, a context with its connection, the
// preparation of a bare connection's handshake buffer, finishing and reading
// a ClientHello, a server that processes one, and the credentials, session,
// cipher and ECH store set-ups the tests share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "handshake/statem_local.h"
#include "ssl_local.h"
#include "tessarn/ech.h"
#include "tessarn/ssl.h"
#include "testutil.h"

namespace chb {

inline constexpr int kMtClientHello = 1;
inline constexpr int kMtEndOfEarlyData = 5;
inline constexpr int kMtCertificate = 11;
inline constexpr int kMtClientKeyExchange = 16;
inline constexpr size_t kMaxPlain = 16384;
inline constexpr uint64_t kOpMiddlebox = 0x100000;
inline constexpr unsigned kExtEch = 0xfe0d;
inline constexpr char kEchPublicName[] = "public.example.com";

struct cfg {
    int dtls;
    int min_version;
    int max_version;
    int no_middlebox;
};

inline const cfg kTls12 = {0, 0x0303, 0x0303, 0};
inline const cfg kTls13 = {0, 0x0304, 0x0304, 0};
inline const cfg kTlsAny = {0, 0, 0, 0};

SSL_CTX *new_ctx(const cfg &c, const SSL_METHOD *method);

// One context and one connection, freed together.
struct conn {
    SSL_CTX *ctx = nullptr;
    SSL *ssl = nullptr;
    SSL_CONNECTION *s = nullptr;
    conn() = default;
    conn(const conn &) = delete;
    conn &operator=(const conn &) = delete;
    ~conn()
    {
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
    int make(const cfg &c, const SSL_METHOD *method)
    {
        return TEST_ptr(ctx = new_ctx(c, method)) && TEST_ptr(ssl = SSL_new(ctx))
               && TEST_ptr(s = SSL_CONNECTION_FROM_SSL(ssl));
    }
};

// The fields of a ClientHello up to the compression methods, and the
// extension block behind them.
struct hello_fields {
    unsigned int version = 0;
    const unsigned char *random = nullptr;
    PACKET sessid{}, cookie{}, ciphers{}, comp{}, exts{};
    int has_exts = 0;
};

size_t hdr_len(const cfg &c);
const SSL_METHOD *client_method(const cfg &c);
const SSL_METHOD *server_method(const cfg &c);
// The connection in connect (or accept) state with a fresh handshake
// buffer; with pkt, the packet opened over it with the header of mt.
int prepare_handshake(SSL *ssl, int is_client, WPACKET *pkt, int mt);
int finish_message(SSL_CONNECTION *s, WPACKET *pkt, int mt, size_t *msglen);
const unsigned char *init_data(const SSL_CONNECTION *s);
int parse_client_hello(const cfg &c, const unsigned char *msg, size_t msglen, hello_fields *f);
// Whether the extension block holds an extension of the type.
int has_extension(const hello_fields &f, unsigned int type);
// A fresh server connection of c takes the ClientHello (with es: holding
// that ECH store, and then it must have used the inner hello).
int process_on_server(const cfg &c, const unsigned char *msg, size_t msglen,
                      TSRN_ECHSTORE *es = nullptr);
// Makes the named cipher of the connection's list the negotiated one.
int select_cipher(SSL *ssl, const char *name);
const SSL_CIPHER *first_cipher(SSL *ssl);
// The embedded certificate and key as the connection's credentials.
int use_client_credentials(SSL *ssl);
// A session of version v set on the connection; the connection holds the
// only reference.
SSL_SESSION *set_session(SSL *ssl, int v);
SSL_SESSION *set_tls12_session(SSL *ssl);
// A store with one fresh X25519 / HKDF-SHA256 / AES-128-GCM configuration.
TSRN_ECHSTORE *new_ech_store();
int set_ech_store(SSL *ssl);

}  // namespace chb
