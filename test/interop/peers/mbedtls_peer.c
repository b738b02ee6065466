/* Interop peer over mbedTLS 2.28: TLS 1.0-1.2 and DTLS 1.0/1.2 (with
 * cookies), both roles. */
#include "peer_common.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/error.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/ssl.h>
#include <mbedtls/ssl_cache.h>
#include <mbedtls/ssl_cookie.h>
#include <mbedtls/ssl_internal.h> /* the handshake state: was it resumed */
#include <mbedtls/ssl_ticket.h>
#include <mbedtls/timing.h>
#include <mbedtls/x509_crt.h>

#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

/* Plays the TLS or DTLS client or server that the command line asks for, checks the link with an
   echo and reports on stdout what was negotiated. main seeds the random generator, builds one
   configuration through configure, then runs the connections in turn: socket, handshake, report,
   echo, close. During a handshake the library calls back into export_keys and, on a server,
   sni_cb; these leave their findings in file-level variables that after_handshake reads. The
   options must therefore be parsed before anything else, and the stored keys are those of the
   latest derivation alone. */
static struct peer_opts opts;
static mbedtls_ctr_drbg_context drbg;

/* The session's keys, as the library hands them out after the key
 * derivation: the key-log line and the exporter are made from them. */
static struct {
    unsigned char master[48];
    unsigned char randoms[64]; /* client random, then server random */
    mbedtls_tls_prf_types prf;
} keys;
static char sni_seen[256];

/* Suits only calls that report success as exactly 0, since a positive result ends the program too.
   peer_fail exits, so the code after a check can rely on the call having worked. */
static void check(int rc, const char *what)
{
    if (rc != 0) {
        char msg[160];
        mbedtls_strerror(rc, msg, sizeof msg);
        peer_fail(what, msg);
    }
}

/* Runs inside the handshake whenever session keys are derived, so a renegotiation overwrites the
   stored values and adds another key-log line. The pointers belong to the library, hence the
   copies. */
static int export_keys(void *p, const unsigned char *ms, const unsigned char *kb, size_t maclen,
                       size_t keylen, size_t ivlen, const unsigned char client_random[32],
                       const unsigned char server_random[32], mbedtls_tls_prf_types prf)
{
    (void)p, (void)kb, (void)maclen, (void)keylen, (void)ivlen;
    memcpy(keys.master, ms, sizeof keys.master);
    /* Client first, then server is the order the exporter seed needs, so after_handshake can copy
       the 64 bytes as they are. */
    memcpy(keys.randoms, client_random, 32);
    memcpy(keys.randoms + 32, server_random, 32);
    keys.prf = prf;
    if (opts.keylog)
        peer_keylog(opts.keylog, "CLIENT_RANDOM", client_random, 32, ms, 48);
    return 0;
}

/* The name arrives with a length and no terminator. A nonzero return makes the library refuse the
   handshake; 0 lets it go on with the configured certificate. */
static int sni_cb(void *p, mbedtls_ssl_context *ssl, const unsigned char *name, size_t len)
{
    (void)p, (void)ssl;
    /* One byte is kept for the terminator: a 255-byte name fits, a 256-byte one is refused. */
    if (len >= sizeof sni_seen)
        return -1;
    memcpy(sni_seen, name, len);
    sni_seen[len] = '\0';
    return 0;
}

/* On the wire TLS 1.0 is 3.1, so version 12 gives 12 - 10 + 1 = minor 3. There is no DTLS 1.1, and
   DTLS 1.0 is modelled on TLS 1.1, so 10 and 11 both become minor 2 under DTLS. */
static int minor(int version)
{
    if (opts.dtls)
        return version <= 11 ? MBEDTLS_SSL_MINOR_VERSION_2 : MBEDTLS_SSL_MINOR_VERSION_3;
    return version - 10 + MBEDTLS_SSL_MINOR_VERSION_1;
}

/* A suite, group or signature algorithm that cannot be mapped to the library ends the program as
   unsupported instead of being dropped from its list, so a run cannot quietly test less than was
   asked. */
static void configure(mbedtls_ssl_config *conf, mbedtls_x509_crt *own, mbedtls_pk_context *key,
                      mbedtls_x509_crt *ca)
{
    /* The library keeps pointers to these lists rather than copies, so they are static and outlive
       this call. The extra slot holds the end marker; for the suites it is the 0 that static
       storage starts with. */
    static int suites[PEER_MAX_ITEMS + 1];
    static mbedtls_ecp_group_id curves[PEER_MAX_ITEMS + 1];
    static int hashes[PEER_MAX_ITEMS + 1];
    static const char *alpn[PEER_MAX_ITEMS + 1];
    check(mbedtls_ssl_config_defaults(conf, opts.server ? MBEDTLS_SSL_IS_SERVER : MBEDTLS_SSL_IS_CLIENT,
                                      opts.dtls ? MBEDTLS_SSL_TRANSPORT_DATAGRAM
                                                : MBEDTLS_SSL_TRANSPORT_STREAM,
                                      MBEDTLS_SSL_PRESET_DEFAULT),
          "configuration");
    mbedtls_ssl_conf_rng(conf, mbedtls_ctr_drbg_random, &drbg);
    /* Only a range that starts at 1.3 is refused. One that merely reaches it is cut: the default
       of 1.2 to 1.3 runs as 1.2 alone. */
    if (opts.min_version > 12)
        peer_unsupported("TLS 1.3");
    mbedtls_ssl_conf_min_version(conf, MBEDTLS_SSL_MAJOR_VERSION_3, minor(opts.min_version));
    mbedtls_ssl_conf_max_version(conf, MBEDTLS_SSL_MAJOR_VERSION_3,
                                 minor(opts.max_version > 12 ? 12 : opts.max_version));
    for (int i = 0; i < opts.suites.count; i++) {
        char name[96];
        /* The library spells the IANA names with hyphens, so TLS_RSA_WITH_AES_128_CCM is looked up
           as TLS-RSA-WITH-AES-128-CCM. peer_suite_find exits on an unknown name, so its result
           needs no null test. */
        snprintf(name, sizeof name, "%s", peer_suite_find(opts.suites.item[i])->iana);
        for (char *c = name; *c; c++)
            if (*c == '_')
                *c = '-';
        suites[i] = mbedtls_ssl_get_ciphersuite_id(name);
        /* 0 is the library's answer for a name it does not know, and would also end the list early
           if it stayed in there. */
        if (suites[i] == 0)
            peer_unsupported(opts.suites.item[i]);
    }
    /* With no suites given the call is skipped and the preset's own list stays in force. Groups
       and signature hashes below follow the same rule. */
    if (opts.suites.count)
        mbedtls_ssl_conf_ciphersuites(conf, suites);
    for (int i = 0; i < opts.groups.count; i++) {
        /* The lookup goes by TLS group number and the library lists elliptic curves only, so the
           ffdhe groups end up as unsupported. */
        const mbedtls_ecp_curve_info *c = mbedtls_ecp_curve_info_from_tls_id(
            (uint16_t)peer_group_find(opts.groups.item[i])->code);
        if (!c)
            peer_unsupported(opts.groups.item[i]);
        curves[i] = c->grp_id;
    }
    curves[opts.groups.count] = MBEDTLS_ECP_DP_NONE;
    if (opts.groups.count)
        mbedtls_ssl_conf_curves(conf, curves);
    for (int i = 0; i < opts.sigalgs.count; i++) {
        const char *h = peer_sigalg_find(opts.sigalgs.item[i])->hash;
        char name[16] = "";
        if (h)
            snprintf(name, sizeof name, "SHA%s", h + 4); /* "SHA-256" -> "SHA256" */
        const mbedtls_md_info_t *md = mbedtls_md_info_from_string(name);
        /* The library's setting takes hashes without a key type: rsa_pkcs1_sha256 and
           ecdsa_secp256r1_sha256 both become plain SHA-256. A PSS name would lose its padding that
           way, so it is refused. */
        if (!md || strstr(opts.sigalgs.item[i], "pss"))
            peer_unsupported(opts.sigalgs.item[i]);
        hashes[i] = mbedtls_md_get_type(md);
    }
    hashes[opts.sigalgs.count] = MBEDTLS_MD_NONE;
    if (opts.sigalgs.count)
        mbedtls_ssl_conf_sig_hashes(conf, hashes);
    if (opts.cert) {
        if (mbedtls_x509_crt_parse_file(own, opts.cert) != 0 ||
            mbedtls_pk_parse_keyfile(key, opts.key, NULL) != 0)
            peer_unsupported("this certificate or key");
        check(mbedtls_ssl_conf_own_cert(conf, own, key), "certificate");
    }
    if (opts.ca) {
        /* The parser returns a positive count when some certificates of a file could not be read,
           so check demands that the whole file parses. */
        check(mbedtls_x509_crt_parse_file(ca, opts.ca), "CA file");
        mbedtls_ssl_conf_ca_chain(conf, ca, NULL);
    }
    /* A client without a CA file accepts whatever certificate the server shows, and a server asks
       for one only under --verify-client. */
    const int verify = opts.server ? opts.verify_client : opts.ca != NULL;
    mbedtls_ssl_conf_authmode(conf, verify ? MBEDTLS_SSL_VERIFY_REQUIRED : MBEDTLS_SSL_VERIFY_NONE);
    if (opts.psk_identity)
        check(mbedtls_ssl_conf_psk(conf, opts.psk_key, opts.psk_key_len,
                                   (const unsigned char *)opts.psk_identity,
                                   strlen(opts.psk_identity)),
              "PSK");
    /* Renegotiation is accepted; --renegotiate makes a server start one. */
    mbedtls_ssl_conf_renegotiation(conf, MBEDTLS_SSL_RENEGOTIATION_ENABLED);
    if (opts.server)
        mbedtls_ssl_conf_sni(conf, sni_cb, NULL);
    for (int i = 0; i < opts.alpn.count; i++)
        alpn[i] = opts.alpn.item[i];
    alpn[opts.alpn.count] = NULL;
    if (opts.alpn.count)
        check(mbedtls_ssl_conf_alpn_protocols(conf, alpn), "ALPN");
    if (opts.max_frag) {
        /* The extension carries a code, not a size: 512 is the first code and each doubling adds
           one. For 2048 the loop passes 512 and 1024, which makes it the third. peer_parse lets
           only powers of two from 512 to 4096 through. */
        unsigned char code = MBEDTLS_SSL_MAX_FRAG_LEN_512;
        for (int n = 512; n < opts.max_frag; n *= 2)
            code++;
        check(mbedtls_ssl_conf_max_frag_len(conf, code), "max_fragment_length");
    }
    mbedtls_ssl_conf_export_keys_ext_cb(conf, export_keys, NULL);
    /* In milliseconds: a datagram peer that vanished ends a read after 30 seconds instead of
       blocking it for good. */
    if (opts.dtls)
        mbedtls_ssl_conf_read_timeout(conf, 30000);
}

static int renegotiation_started;

/* Turns the library's results into what the echo functions expect: a positive count, 0 for a
   close, a negative value for an error. The two "want" results are retried here and never reach
   the caller. */
static long rd(void *conn, unsigned char *buf, size_t n)
{
    for (;;) {
        const int r = mbedtls_ssl_read(conn, buf, n);
        /* The flag is not reset between connections, so only the first one that brings data does
           this. The bytes already read stay in buf and are returned below as usual. */
        if (r > 0 && opts.server && opts.renegotiate && !renegotiation_started) {
            /* A server's own renegotiation, once the first data has come. */
            renegotiation_started = 1;
            int rc;
            do
                rc = mbedtls_ssl_renegotiate(conn);
            while (rc == MBEDTLS_ERR_SSL_WANT_READ || rc == MBEDTLS_ERR_SSL_WANT_WRITE);
            check(rc, "renegotiation");
            printf("renegotiated\n");
            fflush(stdout);
        }
        if (r == MBEDTLS_ERR_SSL_WANT_READ || r == MBEDTLS_ERR_SSL_WANT_WRITE)
            continue;
        /* A close_notify and a bare end of the transport are both reported as a close. */
        if (r == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY || r == 0)
            return 0;
        if (r < 0) {
            char msg[160];
            mbedtls_strerror(r, msg, sizeof msg);
            fprintf(stderr, "read: %s\n", msg);
        }
        return r;
    }
}

static long wr(void *conn, const unsigned char *buf, size_t n)
{
    int r;
    /* After a "want" result the library expects the same buffer and length again, which this loop
       gives it. */
    do
        r = mbedtls_ssl_write(conn, buf, n);
    while (r == MBEDTLS_ERR_SSL_WANT_READ || r == MBEDTLS_ERR_SSL_WANT_WRITE);
    if (r < 0)
        fprintf(stderr, "write: error -0x%04x\n", (unsigned)-r);
    return r;
}

/* The handshake step by step: whether the session was resumed is known
 * only while the handshake state exists. */
static int handshake(mbedtls_ssl_context *ssl, const unsigned char *peer, size_t peer_len)
{
    int resumed = 0;
    while (ssl->state != MBEDTLS_SSL_HANDSHAKE_OVER) {
        const int rc = mbedtls_ssl_handshake_step(ssl);
        /* The library frees this state when the handshake finishes, so the flag is noted after
           each step and the last value seen is the answer. */
        if (ssl->handshake)
            resumed = ssl->handshake->resume;
        if (rc == MBEDTLS_ERR_SSL_WANT_READ || rc == MBEDTLS_ERR_SSL_WANT_WRITE)
            continue;
        if (rc == MBEDTLS_ERR_SSL_HELLO_VERIFY_REQUIRED) {
            /* The cookie went out; the client's second hello comes next. */
            check(mbedtls_ssl_session_reset(ssl), "session reset");
            /* The reset also drops the client id. The cookie is bound to that id, so without it
               the second hello could not be checked. */
            check(mbedtls_ssl_set_client_transport_id(ssl, peer, peer_len), "client id");
            continue;
        }
        check(rc, "handshake");
    }
    return resumed;
}

static void after_handshake(mbedtls_ssl_context *ssl)
{
    if (opts.server && sni_seen[0])
        printf("sni %s\n", sni_seen);
    const char *alpn = mbedtls_ssl_get_alpn_protocol(ssl);
    if (alpn)
        printf("alpn %s\n", alpn);
    if (opts.export_label) {
        /* RFC 5705: PRF(master secret, label, randoms [|| length || context]). */
        unsigned char seed[64 + 2 + sizeof opts.export_context], out[1024];
        /* Without a context the seed is the 64 random bytes. A 5-byte context adds 00 05 and its
           bytes, 71 in all. A context that is given but empty still adds two zero bytes and so
           changes the output, which is why export_has_context is tested and not the length. */
        size_t seed_len = 64;
        memcpy(seed, keys.randoms, 64);
        if (opts.export_has_context) {
            seed[64] = (unsigned char)(opts.export_context_len >> 8);
            seed[65] = (unsigned char)opts.export_context_len;
            memcpy(seed + 66, opts.export_context, opts.export_context_len);
            seed_len = 66 + opts.export_context_len;
        }
        /* out has 1024 bytes, the ceiling peer_parse sets for --export-length. */
        check(mbedtls_ssl_tls_prf(keys.prf, keys.master, sizeof keys.master, opts.export_label,
                                  seed, seed_len, out, (size_t)opts.export_length),
              "exporter");
        peer_print_hex("exporter", out, (size_t)opts.export_length);
    }
    fflush(stdout);
}

/* The result of sending the close_notify is not looked at: the echo has already been judged, and
   the other side may be gone. */
static void close_session(mbedtls_ssl_context *ssl)
{
    int rc;
    do
        rc = mbedtls_ssl_close_notify(ssl);
    while (rc == MBEDTLS_ERR_SSL_WANT_READ || rc == MBEDTLS_ERR_SSL_WANT_WRITE);
    if (!opts.server) {
        /* The client waits for the server's close_notify. */
        unsigned char b[256];
        /* Data that still arrives is thrown away; a close or an error ends the wait. */
        while (rd(ssl, b, sizeof b) > 0) {
        }
    }
}

int main(int argc, char **argv)
{
    peer_parse(&opts, argc, argv);
    peer_require_only(&opts, "dtls suites groups sigalgs verify-client sni alpn psk tickets "
                             "resume max-frag keylog export renegotiate");
    mbedtls_entropy_context entropy;
    mbedtls_entropy_init(&entropy);
    mbedtls_ctr_drbg_init(&drbg);
    check(mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy, NULL, 0), "random");
    mbedtls_ssl_config conf;
    mbedtls_x509_crt own, ca;
    mbedtls_pk_context key;
    mbedtls_ssl_config_init(&conf);
    mbedtls_x509_crt_init(&own);
    mbedtls_x509_crt_init(&ca);
    mbedtls_pk_init(&key);
    configure(&conf, &own, &key, &ca);
    mbedtls_ssl_ticket_context tickets;
    mbedtls_ssl_cache_context cache;
    mbedtls_ssl_cookie_ctx cookies;
    mbedtls_ssl_ticket_init(&tickets);
    mbedtls_ssl_cache_init(&cache);
    mbedtls_ssl_cookie_init(&cookies);
    int status = PEER_OK;
    int listener = -1;
    if (opts.server) {
        /* A server sets up both ways to resume, tickets and the session cache, whatever --tickets
           says. Both hang on the one configuration, so a session from one connection can be
           resumed on the next. */
        check(mbedtls_ssl_ticket_setup(&tickets, mbedtls_ctr_drbg_random, &drbg,
                                       MBEDTLS_CIPHER_AES_256_GCM, 86400),
              "tickets");
        mbedtls_ssl_conf_session_tickets_cb(&conf, mbedtls_ssl_ticket_write,
                                            mbedtls_ssl_ticket_parse, &tickets);
        mbedtls_ssl_conf_session_cache(&conf, &cache, mbedtls_ssl_cache_get, mbedtls_ssl_cache_set);
        if (opts.dtls) {
            check(mbedtls_ssl_cookie_setup(&cookies, mbedtls_ctr_drbg_random, &drbg), "cookies");
            mbedtls_ssl_conf_dtls_cookies(&conf, mbedtls_ssl_cookie_write, mbedtls_ssl_cookie_check,
                                          &cookies);
        }
        listener = peer_listen(&opts);
    }
    mbedtls_ssl_session saved;
    mbedtls_ssl_session_init(&saved);
    /* The client's first round is a full handshake and each later one offers the saved session:
       --resume 2 makes three rounds. */
    const int rounds = opts.server ? opts.connections : opts.resume + 1;
    for (int c = 0; c < rounds; c++) {
        mbedtls_net_context net;
        mbedtls_net_init(&net);
        net.fd = opts.server ? peer_accept(&opts, listener) : peer_connect(&opts);
        struct sockaddr_in peer;
        socklen_t peer_len = sizeof peer;
        getpeername(net.fd, (struct sockaddr *)&peer, &peer_len);
        mbedtls_ssl_context ssl;
        mbedtls_timing_delay_context timer;
        mbedtls_ssl_init(&ssl);
        check(mbedtls_ssl_setup(&ssl, &conf), "session");
        mbedtls_ssl_set_bio(&ssl, &net, mbedtls_net_send, mbedtls_net_recv,
                            mbedtls_net_recv_timeout);
        if (opts.dtls) {
            mbedtls_ssl_set_timer_cb(&ssl, &timer, mbedtls_timing_set_delay,
                                     mbedtls_timing_get_delay);
            /* The cookie is computed over the client's address, so the id must be in place before
               the first hello is read. */
            if (opts.server)
                check(mbedtls_ssl_set_client_transport_id(&ssl, (const unsigned char *)&peer,
                                                          peer_len),
                      "client id");
        }
        if (!opts.server && opts.sni)
            check(mbedtls_ssl_set_hostname(&ssl, opts.sni), "SNI");
        if (c > 0 && !opts.server)
            check(mbedtls_ssl_set_session(&ssl, &saved), "session");
        const int resumed = handshake(&ssl, (const unsigned char *)&peer, peer_len);
        if (c > 0 && !opts.server)
            printf("resumed %d\n", resumed);
        after_handshake(&ssl);
        /* A failed echo is remembered in status, but the remaining rounds still run. */
        if (opts.server ? peer_serve_echo(&ssl, rd, wr, NULL, 0)
                        : peer_check_echo(&opts, &ssl, rd, wr, 0))
            status = PEER_FAILED;
        /* Taken only when another round will offer it, and before the context that holds it is
           freed. The old copy is released first so that its memory is not lost. */
        if (!opts.server && c < opts.resume) {
            mbedtls_ssl_session_free(&saved);
            mbedtls_ssl_session_init(&saved);
            check(mbedtls_ssl_get_session(&ssl, &saved), "session");
        }
        close_session(&ssl);
        mbedtls_ssl_free(&ssl);
        /* A DTLS server's descriptor is the listening socket itself, which peer_accept hands out
           again for the next client, so it has to stay open. */
        if (!opts.dtls || !opts.server)
            mbedtls_net_free(&net);
    }
    /* The configuration points into the tickets, cache, cookies and certificates, so they are
       released only after the last connection's context is gone. */
    mbedtls_ssl_session_free(&saved);
    mbedtls_ssl_cookie_free(&cookies);
    mbedtls_ssl_cache_free(&cache);
    mbedtls_ssl_ticket_free(&tickets);
    mbedtls_ssl_config_free(&conf);
    mbedtls_x509_crt_free(&own);
    mbedtls_x509_crt_free(&ca);
    mbedtls_pk_free(&key);
    mbedtls_ctr_drbg_free(&drbg);
    mbedtls_entropy_free(&entropy);
    fflush(stdout);
    return status;
}
