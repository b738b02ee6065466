/* The command line, sockets and output shared by every interop peer.
 *
 * Every peer program reads the same options (see peer_usage in
 * peer_common.c), speaks TLS or DTLS over 127.0.0.1 only and reports on
 * stdout, one item a line:
 *   <port>                    server role, first line: the port it bound
 *   sni <name>                server: the name the client asked for
 *   alpn <protocol>           the protocol agreed on
 *   resumed <0|1>             client: one line per connection after the first
 *   early-data <bytes>        server: early data accepted
 *   ocsp-staple <bytes>       client: the server stapled an OCSP response
 *   post-handshake-auth ok    server: the client certificate came
 *   key-update sent
 *   exporter <hex>            the exported keying material
 *   echo ok                   client: the echo matched the message
 *   renegotiated              a renegotiation (either side's) completed
 * A feature the library (or this peer) does not offer ends the program with
 * PEER_UNSUPPORTED and a line "unsupported: <what>" on stderr. */
#ifndef TESSARN_INTEROP_PEER_COMMON_H
#define TESSARN_INTEROP_PEER_COMMON_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PEER_OK = 0, PEER_FAILED = 1, PEER_USAGE = 2, PEER_UNSUPPORTED = 3 };

#define PEER_MAX_ITEMS 16

struct peer_list {
    const char *item[PEER_MAX_ITEMS];
    int count;
};

struct peer_opts {
    int server;            /* --role server|client */
    int dtls;              /* --proto tls|dtls */
    int min_version;       /* --min / --max: 10, 11, 12 or 13 */
    int max_version;
    struct peer_list suites; /* IANA names, comma-separated */
    struct peer_list groups; /* x25519 x448 secp256r1 secp384r1 secp521r1 ffdhe2048.. */
    struct peer_list sigalgs; /* TLS 1.3 scheme names (ecdsa_secp256r1_sha256, ...) */
    const char *cert;      /* PEM: leaf first, then the chain */
    const char *key;
    const char *ca;        /* client: verify the server (host name = --sni) */
    int verify_client;     /* server: ask for and require a client certificate */
    const char *sni;
    struct peer_list alpn;
    const char *psk_identity;
    unsigned char psk_key[64];
    size_t psk_key_len;
    int tickets;           /* server: TLS 1.3 tickets sent beyond the library's own */
    int resume;            /* client: connections after the first, resumed */
    int connections;       /* server: connections to serve (default 1) */
    int early_data;
    int post_handshake_auth;
    int key_update;        /* send a key update asking the peer for one too */
    const char *ocsp;      /* server: DER OCSP response to staple */
    int rpk;               /* raw public keys instead of certificates */
    int max_frag;          /* client: max_fragment_length (512..4096) */
    const char *keylog;    /* key-log lines written to this file */
    const char *export_label;
    unsigned char export_context[64];
    size_t export_context_len;
    int export_has_context;
    int export_length;
    int port;              /* client: the server's port */
    const char *message;   /* client: the data to send and see echoed */
    int stall;             /* server: accept, then never answer */
    int hrr_cookie;        /* server: a cookie in every HelloRetryRequest */
    const char *srp_passwd; /* server: SRP verifiers (srptool's tpasswd file) */
    const char *srp_conf;   /* server: the groups those verifiers use */
    int renegotiate;       /* server: starts a renegotiation after the first read */
};

/* Parses argv; prints the usage and exits with PEER_USAGE on a bad option. */
void peer_parse(struct peer_opts *o, int argc, char **argv);
/* Ends the program with PEER_UNSUPPORTED naming the feature. */
void peer_unsupported(const char *what) __attribute__((noreturn));
/* Ends the program with PEER_FAILED after printing the message. */
void peer_fail(const char *what, const char *detail) __attribute__((noreturn));
/* Rejects (as unsupported) every option the peer has no code for; `have` is
 * a space-separated list of option names without dashes. */
void peer_require_only(const struct peer_opts *o, const char *have);

/* Server: binds 127.0.0.1 port 0 (TCP, or UDP for DTLS) and prints the
 * port on the first line. Returns the listening socket. */
int peer_listen(const struct peer_opts *o);
/* Server: the next client's socket (for DTLS the bound socket, connected
 * to the first datagram's sender). Honours --stall. */
int peer_accept(const struct peer_opts *o, int listener);
/* Client: a socket connected to 127.0.0.1:--port. */
int peer_connect(const struct peer_opts *o);

/* Appends one NSS key-log line "<label> <client_random> <secret>". */
void peer_keylog(const char *file, const char *label, const unsigned char *random,
                 size_t random_len, const unsigned char *secret, size_t secret_len);
void peer_print_hex(const char *tag, const unsigned char *p, size_t n);
int peer_list_has(const struct peer_list *l, const char *item);
/* "a,b,c" as the ALPN wire list (length-prefixed); returns its length. */
size_t peer_alpn_wire(const struct peer_list *l, unsigned char *out, size_t cap);

/* The names of the vocabulary and what each library calls them (NULL:
 * that library has no such thing here). */
struct peer_suite {
    const char *iana;
    int tls13;
    const char *gnutls_kx, *gnutls_cipher, *gnutls_mac;
    const char *botan_kex, *botan_sig, *botan_cipher, *botan_mac;
};
struct peer_group {
    const char *name;
    int code; /* TLS NamedGroup code point */
    const char *gnutls, *botan;
};
struct peer_sigalg {
    const char *name;
    const char *gnutls, *wolfssl, *botan_method, *hash;
};
/* The entry of `name`; an unknown name ends the program as unsupported. */
const struct peer_suite *peer_suite_find(const char *name);
const struct peer_group *peer_group_find(const char *name);
const struct peer_sigalg *peer_sigalg_find(const char *name);

/* The data protocol over a connection of the peer's library: `rd` returns
 * the bytes read, 0 at the peer's close_notify (or end of stream), < 0 on an
 * error; `wr` returns < 0 on an error. */
typedef long (*peer_read_fn)(void *conn, unsigned char *buf, size_t n);
typedef long (*peer_write_fn)(void *conn, const unsigned char *buf, size_t n);
/* Server: echoes `pre` (early data), then everything read until the peer
 * closes. Returns 0, or -1 on an error. */
int peer_serve_echo(void *conn, peer_read_fn rd, peer_write_fn wr, const unsigned char *pre,
                    size_t pre_len);
/* Client: sends --message (unless it went as early data), reads the echo
 * and prints "echo ok" when it matches. Returns 0, or -1. */
int peer_check_echo(const struct peer_opts *o, void *conn, peer_read_fn rd, peer_write_fn wr,
                    int sent_early);

#ifdef __cplusplus
}
#endif

#endif
