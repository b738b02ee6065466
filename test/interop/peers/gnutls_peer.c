/* Interop peer over GnuTLS: TLS 1.0-1.3 and DTLS 1.0/1.2, both roles. */
#include "peer_common.h"

#include <gnutls/abstract.h>
#include <gnutls/dtls.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Drives GnuTLS as the client or server of an interop test and prints the negotiated facts as
   lines on stdout. main turns opts into a priority string and shared credentials, then takes each
   connection through new_session, handshake, after_handshake, an echo over rd and wr, and
   close_session. rd also carries out renegotiation and post-handshake authentication, because
   GnuTLS announces them as return codes of a read. The session cache, the replay table and the
   ticket key outlive a single connection, since resumption depends on them. */
static struct peer_opts opts;

/* GnuTLS reports errors as negative codes. Positive results pass, such as the number of
   certificates the trust file call returns. Callers go on to use what the call made, so peer_fail
   must not return. */
static void check(int rc, const char *what)
{
    if (rc < 0)
        peer_fail(what, gnutls_strerror(rc));
}

/* prio must already hold a string. The 2 stands for the colon and the terminating NUL: with cap
   2048 and 2040 characters present, an item of 6 still fits and one of 7 is refused. */
static void add(char *prio, size_t cap, const char *item)
{
    if (strlen(prio) + strlen(item) + 2 > cap)
        peer_fail("priority string", "too long");
    strcat(prio, ":");
    strcat(prio, item);
}

/* GnuTLS applies the items from left to right. Each restricted class is therefore emptied with its
   "-...-ALL" item first and then filled in the order of the options, which becomes the order of
   preference. Without the removal the additions would merely join what NORMAL already allows. */
static void build_priority(char *prio, size_t cap)
{
    char item[96];
    /* Highest version first: the client lists them in this order. */
    strcpy(prio, "NORMAL:-VERS-ALL");
    /* TLS 12 to 13 gives "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2". DTLS 1.0 is counted as 11
       and nothing matches 10, so DTLS 10 to 12 adds +VERS-DTLS1.2 and then +VERS-DTLS1.0. */
    for (int v = opts.max_version; v >= opts.min_version; v--) {
        if (opts.dtls && v == 10)
            continue;
        if (opts.dtls)
            snprintf(item, sizeof item, "+VERS-DTLS1.%d", v == 11 ? 0 : 2);
        else
            snprintf(item, sizeof item, "+VERS-TLS1.%d", v - 10);
        add(prio, cap, item);
    }
    if (opts.suites.count) {
        /* TLS 1.3 suites do not name a key exchange, and their table entry is null. When no listed
           suite names one, -KX-ALL is left out, because nothing would be added back after it. */
        int any_kx = 0;
        for (int i = 0; i < opts.suites.count; i++)
            any_kx |= peer_suite_find(opts.suites.item[i])->gnutls_kx != NULL;
        add(prio, cap, any_kx ? "-CIPHER-ALL:-MAC-ALL:-KX-ALL" : "-CIPHER-ALL:-MAC-ALL");
        for (int i = 0; i < opts.suites.count; i++) {
            const struct peer_suite *s = peer_suite_find(opts.suites.item[i]);
            snprintf(item, sizeof item, "+%s:+%s", s->gnutls_cipher, s->gnutls_mac);
            add(prio, cap, item);
            if (s->gnutls_kx) {
                snprintf(item, sizeof item, "+%s", s->gnutls_kx);
                add(prio, cap, item);
            }
        }
    }
    if (opts.groups.count) {
        add(prio, cap, "-GROUP-ALL");
        for (int i = 0; i < opts.groups.count; i++) {
            snprintf(item, sizeof item, "+GROUP-%s", peer_group_find(opts.groups.item[i])->gnutls);
            add(prio, cap, item);
        }
    }
    if (opts.sigalgs.count) {
        add(prio, cap, "-SIGN-ALL");
        for (int i = 0; i < opts.sigalgs.count; i++) {
            snprintf(item, sizeof item, "+SIGN-%s",
                     peer_sigalg_find(opts.sigalgs.item[i])->gnutls);
            add(prio, cap, item);
        }
    }
    /* NORMAL leaves the PSK exchanges off, so they are added here. With a suite list the exchanges
       come from the suites themselves. */
    if (opts.psk_identity && !opts.suites.count)
        add(prio, cap, "+ECDHE-PSK:+DHE-PSK:+PSK");
    if (opts.rpk)
        add(prio, cap, "-CTYPE-ALL:+CTYPE-RAWPK");
}

/* The machine's GnuTLS policy (its system priority file) may disable key
 * exchanges or groups: a suite list left without any is reported as
 * unsupported here rather than failing every handshake. */
static void check_priority(const char *prio)
{
    /* Computed as in build_priority: if no listed suite names a key exchange, none was asked for,
       and the count further down is not judged. */
    int any_kx = 0;
    for (int i = 0; i < opts.suites.count; i++)
        any_kx |= peer_suite_find(opts.suites.item[i])->gnutls_kx != NULL;
    gnutls_priority_t p;
    const char *err = NULL;
    const int rc = gnutls_priority_init2(&p, prio, &err, 0);
    if (rc == GNUTLS_E_NO_PRIORITIES_WERE_SET)
        peer_unsupported("suites disabled by the system's GnuTLS policy");
    /* On a syntax error err points at the place in prio that was not understood, which says more
       than the general message. */
    if (rc < 0)
        peer_fail("priority string", err ? err : gnutls_strerror(rc));
    /* The list belongs to p and is gone after the deinit, so only the count is used from there on. */
    const unsigned int *list = NULL;
    const int nkx = gnutls_priority_kx_list(p, &list);
    gnutls_priority_deinit(p);
    if (any_kx && nkx <= 0)
        peer_unsupported("key exchange disabled by the system's GnuTLS policy");
}

/* Lines of a key log are matched to their connection by the client random, so that is what goes
   in. The server random is fetched only because the call fills both. */
static int keylog_cb(gnutls_session_t s, const char *label, const gnutls_datum_t *secret)
{
    gnutls_datum_t client_random, server_random;
    gnutls_session_get_random(s, &client_random, &server_random);
    peer_keylog(opts.keylog, label, client_random.data, client_random.size, secret->data,
                secret->size);
    return 0;
}

/* GnuTLS frees key->data itself, so the key is copied into memory from gnutls_malloc and must not
   point at opts.psk_key. A negative result refuses the identity. */
static int psk_server_cb(gnutls_session_t s, const char *identity, gnutls_datum_t *key)
{
    (void)s;
    if (strcmp(identity, opts.psk_identity) != 0)
        return -1;
    key->data = gnutls_malloc(opts.psk_key_len);
    if (!key->data)
        return -1;
    memcpy(key->data, opts.psk_key, opts.psk_key_len);
    key->size = (unsigned int)opts.psk_key_len;
    return 0;
}

/* Called once, before the first connection. The same object is set on each session, so it has to
   outlive them; main frees it after the last one is closed. */
static gnutls_certificate_credentials_t cert_credentials(void)
{
    gnutls_certificate_credentials_t cred;
    check(gnutls_certificate_allocate_credentials(&cred), "credentials");
    if (opts.ca)
        check(gnutls_certificate_set_x509_trust_file(cred, opts.ca, GNUTLS_X509_FMT_PEM), "CA file");
    /* The certificate is parsed just to get at its public key, which is exported again as PEM and
       paired with the private key. The intermediate objects are released once the credentials are
       set. */
    if (opts.cert && opts.rpk) {
        /* The raw key is the leaf certificate's public key. */
        gnutls_datum_t pem, spki;
        gnutls_x509_crt_t crt;
        gnutls_pubkey_t pub;
        check(gnutls_load_file(opts.cert, &pem), "certificate file");
        check(gnutls_x509_crt_init(&crt), "certificate");
        check(gnutls_x509_crt_import(crt, &pem, GNUTLS_X509_FMT_PEM), "certificate");
        check(gnutls_pubkey_init(&pub), "public key");
        check(gnutls_pubkey_import_x509(pub, crt, 0), "public key");
        check(gnutls_pubkey_export2(pub, GNUTLS_X509_FMT_PEM, &spki), "public key");
        gnutls_datum_t key;
        check(gnutls_load_file(opts.key, &key), "key file");
        check(gnutls_certificate_set_rawpk_key_mem(cred, &spki, &key, GNUTLS_X509_FMT_PEM, NULL,
                                                   0, NULL, 0, 0),
              "raw public key");
        gnutls_free(key.data);
        gnutls_free(spki.data);
        gnutls_free(pem.data);
        gnutls_pubkey_deinit(pub);
        gnutls_x509_crt_deinit(crt);
    } else if (opts.cert) {
        check(gnutls_certificate_set_x509_key_file(cred, opts.cert, opts.key, GNUTLS_X509_FMT_PEM),
              "certificate and key");
    }
    /* DHE for clients that name no finite-field group: RFC 7919's 2048-bit one. */
    if (opts.server)
        check(gnutls_certificate_set_known_dh_params(cred, GNUTLS_SEC_PARAM_MEDIUM), "DH parameters");
    /* Index 0 means the first certificate loaded into cred, so this has to come after the key and
       certificate calls above. */
    if (opts.ocsp)
        check(gnutls_certificate_set_ocsp_status_request_file(cred, opts.ocsp, 0), "OCSP file");
    return cred;
}

/* The rest of a renegotiation handshake, started by either side. */
static void renegotiation(gnutls_session_t s)
{
    /* Only these two codes are retried. Unlike in handshake below, another non-fatal code also
       ends the program here. */
    int rc;
    do
        rc = gnutls_handshake(s);
    while (rc == GNUTLS_E_AGAIN || rc == GNUTLS_E_INTERRUPTED);
    check(rc, "renegotiation");
    printf("renegotiated\n");
    fflush(stdout);
}

/* Set when rd starts the server's own renegotiation, so that later reads do not start another.
   main clears it for each connection. */
static int renegotiation_started;

/* Read function handed to the shared echo code: a positive result is data, 0 the end, a negative
   one an error. Codes that ask for an action are dealt with inside the loop and followed by
   another read, so the caller does not see them. */
static long rd(void *conn, unsigned char *buf, size_t n)
{
    gnutls_session_t s = conn;
    for (;;) {
        const ssize_t r = gnutls_record_recv(s, buf, n);
        if (r == GNUTLS_E_REHANDSHAKE) {
            renegotiation(s);
            continue;
        }
        /* The bytes already read stay in buf and r keeps its value, so after the renegotiation
           they are returned below like those of a normal read. */
        if (r > 0 && opts.server && opts.renegotiate && !renegotiation_started) {
            /* A server's own renegotiation, once the first data has come. */
            renegotiation_started = 1;
            int rc;
            do
                rc = gnutls_rehandshake(s);
            while (rc == GNUTLS_E_AGAIN || rc == GNUTLS_E_INTERRUPTED);
            check(rc, "hello request");
            renegotiation(s);
        }
        if (r == GNUTLS_E_AGAIN || r == GNUTLS_E_INTERRUPTED)
            continue;
        if (r == GNUTLS_E_REAUTH_REQUEST) {
            /* Post-handshake authentication asked for by the server. */
            int rc;
            do
                rc = gnutls_reauth(s, 0);
            while (rc == GNUTLS_E_AGAIN || rc == GNUTLS_E_INTERRUPTED);
            check(rc, "post-handshake authentication");
            continue;
        }
        /* After a warning alert, for example, the session is still usable and reading goes on.
           This test has to follow the ones above: GNUTLS_E_REHANDSHAKE is non-fatal as well and
           would be logged and dropped here. */
        if (r < 0 && !gnutls_error_is_fatal((int)r)) {
            fprintf(stderr, "record: %s\n", gnutls_strerror((int)r));
            continue;
        }
        if (r < 0)
            fprintf(stderr, "read: %s\n", gnutls_strerror((int)r));
        /* A stream that ended without close_notify is a plain end of data to the caller; the line
           on stderr still records it. */
        if (r == GNUTLS_E_PREMATURE_TERMINATION)
            return 0;
        return (long)r;
    }
}

/* Write function for the echo code. GnuTLS sends at most one record per call, so the result can be
   smaller than n and the caller has to send the rest. */
static long wr(void *conn, const unsigned char *buf, size_t n)
{
    ssize_t r;
    do
        r = gnutls_record_send(conn, buf, n);
    while (r == GNUTLS_E_AGAIN || r == GNUTLS_E_INTERRUPTED);
    if (r < 0)
        fprintf(stderr, "write: %s\n", gnutls_strerror((int)r));
    return (long)r;
}

/* Server: the post-handshake certificate request; application data that
 * arrives first is kept for the echo. */
static size_t request_client_cert(gnutls_session_t s, unsigned char *pending, size_t cap)
{
    size_t n = 0;
    gnutls_certificate_server_set_request(s, GNUTLS_CERT_REQUIRE);
    for (;;) {
        const int rc = gnutls_reauth(s, 0);
        if (rc == 0)
            break;
        /* The client may send its message before it answers the request. gnutls_reauth cannot go
           on until that data is read, so it is appended to pending and the call is repeated. n is
           the fill level and, at the end, the result. */
        if (rc == GNUTLS_E_GOT_APPLICATION_DATA) {
            const ssize_t r = gnutls_record_recv(s, pending + n, cap - n);
            check((int)r, "read during post-handshake authentication");
            n += (size_t)r;
            continue;
        }
        if (rc != GNUTLS_E_AGAIN && rc != GNUTLS_E_INTERRUPTED)
            check(rc, "post-handshake authentication");
    }
    if (gnutls_certificate_get_peers(s, NULL) == NULL)
        peer_fail("post-handshake authentication", "no client certificate");
    printf("post-handshake-auth ok\n");
    fflush(stdout);
    return n;
}

/* Prints one line per negotiated item, and an item that was not negotiated prints nothing. The
   lines are flushed at the end, because stdout on a pipe is fully buffered and a waiting test
   would not see them. */
static void after_handshake(gnutls_session_t s)
{
    if (opts.server && opts.sni) {
        char name[256];
        size_t len = sizeof name;
        unsigned int type;
        if (gnutls_server_name_get(s, name, &len, &type, 0) == 0)
            printf("sni %s\n", name);
    }
    gnutls_datum_t alpn, staple;
    if (!opts.server && gnutls_ocsp_status_request_get(s, &staple) == 0)
        printf("ocsp-staple %u\n", staple.size);
    if (opts.alpn.count && gnutls_alpn_get_selected_protocol(s, &alpn) == 0)
        printf("alpn %.*s\n", (int)alpn.size, alpn.data);
    if (opts.export_label) {
        unsigned char out[1024];
        /* The null pointer is what tells GnuTLS that there is no context. Up to TLS 1.2 an empty
           context and a missing one give different output, so the two cases are kept apart. */
        check(gnutls_prf_rfc5705(s, strlen(opts.export_label), opts.export_label,
                                 opts.export_has_context ? opts.export_context_len : 0,
                                 opts.export_has_context ? (const char *)opts.export_context
                                                         : NULL,
                                 (size_t)opts.export_length, (char *)out),
              "exporter");
        peer_print_hex("exporter", out, (size_t)opts.export_length);
    }
    /* GNUTLS_KU_PEER also asks the other side to change its sending keys. As this runs before the
       echo, the message then tests the new keys. */
    if (opts.key_update) {
        check(gnutls_session_key_update(s, GNUTLS_KU_PEER), "key update");
        printf("key-update sent\n");
    }
    fflush(stdout);
}

/* Early data is accepted only with replay protection. */
/* A server's session cache for session-id resumption below TLS 1.3: a few
 * entries kept in memory for the program's run. */
#define PEER_CACHE_SIZE 8
/* TLS limits session ids to 32 bytes, and cache_store refuses a longer key. A slot whose data
   pointer is null counts as empty in cache_fetch. */
static struct {
    unsigned char key[32];
    size_t key_len;
    gnutls_datum_t data;
} session_cache[PEER_CACHE_SIZE];
/* Counts the stores of the run. Modulo the cache size it picks the slot, so the ninth store (8 % 8
   = 0) replaces the first. */
static int session_cache_next;

static int cache_store(void *ctx, gnutls_datum_t key, gnutls_datum_t data)
{
    (void)ctx;
    if (key.size > sizeof session_cache[0].key)
        return -1;
    const int i = session_cache_next++ % PEER_CACHE_SIZE;
    /* The slot's old data is released before the new is copied in. If the allocation fails, the
       null pointer left in the slot makes cache_fetch pass over it. */
    gnutls_free(session_cache[i].data.data);
    session_cache[i].data.data = gnutls_malloc(data.size);
    if (!session_cache[i].data.data)
        return -1;
    memcpy(session_cache[i].data.data, data.data, data.size);
    session_cache[i].data.size = data.size;
    memcpy(session_cache[i].key, key.data, key.size);
    session_cache[i].key_len = key.size;
    return 0;
}

static gnutls_datum_t cache_fetch(void *ctx, gnutls_datum_t key)
{
    (void)ctx;
    gnutls_datum_t out = {NULL, 0};
    for (int i = 0; i < PEER_CACHE_SIZE; i++) {
        if (session_cache[i].data.data && session_cache[i].key_len == key.size &&
            memcmp(session_cache[i].key, key.data, key.size) == 0) {
            /* GnuTLS frees what this function returns, so it gets a copy from gnutls_malloc; the
               cache's own pointer would be freed under the slot. A miss or a failed allocation
               returns the empty datum, and the handshake goes on as a full one. */
            out.data = gnutls_malloc(session_cache[i].data.size);
            if (out.data) {
                memcpy(out.data, session_cache[i].data.data, session_cache[i].data.size);
                out.size = session_cache[i].data.size;
            }
            break;
        }
    }
    return out;
}

static int cache_remove(void *ctx, gnutls_datum_t key)
{
    (void)ctx;
    /* Length 0 keeps a real session id from matching the slot again. The data stays allocated
       until cache_store reuses the slot. */
    for (int i = 0; i < PEER_CACHE_SIZE; i++)
        if (session_cache[i].key_len == key.size &&
            memcmp(session_cache[i].key, key.data, key.size) == 0)
            session_cache[i].key_len = 0;
    return 0;
}

/* Set up by main before the first session when early data is on. It is shared by the connections,
   so a ClientHello sent again on a later one is recognised. */
static gnutls_anti_replay_t anti_replay;
static unsigned char seen_keys[64][64];
static size_t seen_len[64];
static int seen_count;

/* A ClientHello's early data is taken once: a key seen before is a replay. */
static int anti_replay_add(void *ctx, time_t expires, const gnutls_datum_t *key,
                           const gnutls_datum_t *data)
{
    (void)ctx, (void)expires, (void)data;
    for (int i = 0; i < seen_count; i++)
        if (seen_len[i] == key->size && memcmp(seen_keys[i], key->data, key->size) == 0)
            return GNUTLS_E_DB_ENTRY_EXISTS;
    /* Entries are not expired, so the table is full after 64 keys. From then on a new key gets an
       error, as it could not be recorded and a replay of it would go unnoticed. */
    if (seen_count == 64 || key->size > sizeof seen_keys[0])
        return GNUTLS_E_DB_ERROR;
    memcpy(seen_keys[seen_count], key->data, key->size);
    seen_len[seen_count++] = key->size;
    return 0;
}

/* Prepares one session up to the point where the handshake can start. A null argument means that
   the feature is not used: the server passes no client PSK, the client no server PSK and no ticket
   key. */
static gnutls_session_t new_session(int fd, gnutls_certificate_credentials_t cert,
                                    gnutls_psk_server_credentials_t psk_srv,
                                    gnutls_psk_client_credentials_t psk_cli,
                                    const gnutls_datum_t *ticket_key, const char *prio)
{
    /* These features are fixed when the session is created, so the flags are collected before
       gnutls_init. */
    unsigned int flags = opts.server ? GNUTLS_SERVER : GNUTLS_CLIENT;
    if (opts.dtls)
        flags |= GNUTLS_DATAGRAM;
    if (opts.early_data)
        flags |= GNUTLS_ENABLE_EARLY_DATA;
    if (opts.post_handshake_auth)
        flags |= GNUTLS_POST_HANDSHAKE_AUTH;
    if (opts.rpk)
        flags |= GNUTLS_ENABLE_RAWPK;
    gnutls_session_t s;
    check(gnutls_init(&s, flags), "session");
    const char *err = NULL;
    if (gnutls_priority_set_direct(s, prio, &err) < 0)
        peer_fail("priority string", err);
    check(gnutls_credentials_set(s, GNUTLS_CRD_CERTIFICATE, cert), "credentials");
    if (psk_srv)
        check(gnutls_credentials_set(s, GNUTLS_CRD_PSK, psk_srv), "PSK");
    if (psk_cli)
        check(gnutls_credentials_set(s, GNUTLS_CRD_PSK, psk_cli), "PSK");
    if (opts.keylog)
        gnutls_session_set_keylog_function(s, keylog_cb);
    if (opts.alpn.count) {
        gnutls_datum_t protos[PEER_MAX_ITEMS];
        for (int i = 0; i < opts.alpn.count; i++) {
            protos[i].data = (unsigned char *)opts.alpn.item[i];
            protos[i].size = (unsigned int)strlen(opts.alpn.item[i]);
        }
        check(gnutls_alpn_set_protocols(s, protos, (unsigned)opts.alpn.count, 0), "ALPN");
    }
    if (opts.server) {
        if (opts.verify_client)
            gnutls_certificate_server_set_request(s, GNUTLS_CERT_REQUIRE);
        /* With a trust file the client's chain is verified as well. */
        if (opts.verify_client && opts.ca)
            gnutls_session_set_verify_cert(s, NULL, 0);
        if (ticket_key)
            check(gnutls_session_ticket_enable_server(s, ticket_key), "tickets");
        /* Serves clients that resume by session id; those that hold a ticket are served by the
           ticket key above. */
        gnutls_db_set_store_function(s, cache_store);
        gnutls_db_set_retrieve_function(s, cache_fetch);
        gnutls_db_set_remove_function(s, cache_remove);
        gnutls_db_set_ptr(s, NULL);
        /* anti_replay has to be initialised by now, which main does before it listens. The limit
           equals the size of main's early buffer, so the early data accepted here fits into it. */
        if (opts.early_data) {
            check(gnutls_record_set_max_early_data_size(s, 16384), "early data");
            gnutls_anti_replay_enable(s, anti_replay);
        }
    } else {
        if (opts.sni)
            check(gnutls_server_name_set(s, GNUTLS_NAME_DNS, opts.sni, strlen(opts.sni)), "SNI");
        /* A raw public key has no chain to verify. */
        if (opts.ca && !opts.rpk)
            gnutls_session_set_verify_cert(s, opts.sni, 0);
        if (opts.max_frag)
            check((int)gnutls_record_set_max_size(s, (size_t)opts.max_frag), "max_fragment_length");
    }
    /* Both values are milliseconds: a lost flight is sent again after one second, and the
       handshake is given up after 30. */
    if (opts.dtls)
        gnutls_dtls_set_timeouts(s, 1000, 30000);
    gnutls_transport_set_int(s, fd);
    gnutls_handshake_set_timeout(s, GNUTLS_DEFAULT_HANDSHAKE_TIMEOUT);
    return s;
}

static void handshake(gnutls_session_t s)
{
    int rc;
    /* Non-fatal codes, a warning alert among them, leave the handshake able to continue, so it is
       called again. */
    do
        rc = gnutls_handshake(s);
    while (rc < 0 && !gnutls_error_is_fatal(rc));
    if (rc < 0) {
        /* The alert has to be read before check ends the program. When the failure was not an
           alert from the peer, "-" is printed in its place. */
        const int alert = rc == GNUTLS_E_FATAL_ALERT_RECEIVED ? (int)gnutls_alert_get(s) : -1;
        fprintf(stderr, "handshake alert: %s\n", alert >= 0 ? gnutls_alert_get_name(alert) : "-");
        check(rc, "handshake");
    }
}

static void close_session(gnutls_session_t s, int fd)
{
    int rc;
    /* The server sends its close_notify and leaves. The client also waits for the server's, so an
       end of the connection in both directions is exercised. Errors are ignored, since the result
       of the echo is already known. */
    do
        rc = gnutls_bye(s, opts.server ? GNUTLS_SHUT_WR : GNUTLS_SHUT_RDWR);
    while (rc == GNUTLS_E_AGAIN || rc == GNUTLS_E_INTERRUPTED);
    gnutls_deinit(s);
    if (!opts.dtls)
        close(fd);
}

int main(int argc, char **argv)
{
    peer_parse(&opts, argc, argv);
    peer_require_only(&opts, "dtls suites groups sigalgs verify-client sni alpn psk tickets "
                             "resume early-data post-handshake-auth key-update ocsp rpk "
                             "max-frag keylog export srp renegotiate");
    check(gnutls_global_init(), "init");
    char prio[2048];
    /* The string is built and checked before a socket is opened, so a setup this machine cannot do
       is reported without a partner left waiting. */
    build_priority(prio, sizeof prio);
    check_priority(prio);
    gnutls_certificate_credentials_t cert = cert_credentials();
    gnutls_psk_server_credentials_t psk_srv = NULL;
    gnutls_psk_client_credentials_t psk_cli = NULL;
    if (opts.psk_identity && opts.server) {
        check(gnutls_psk_allocate_server_credentials(&psk_srv), "PSK");
        gnutls_psk_set_server_credentials_function(psk_srv, psk_server_cb);
    } else if (opts.psk_identity) {
        const gnutls_datum_t key = {opts.psk_key, (unsigned int)opts.psk_key_len};
        check(gnutls_psk_allocate_client_credentials(&psk_cli), "PSK");
        check(gnutls_psk_set_client_credentials(psk_cli, opts.psk_identity, &key,
                                                GNUTLS_PSK_KEY_RAW),
              "PSK");
    }
    gnutls_srp_server_credentials_t srp_srv = NULL;
    if (opts.srp_passwd && opts.server) {
        check(gnutls_srp_allocate_server_credentials(&srp_srv), "SRP");
        check(gnutls_srp_set_server_credentials_file(srp_srv, opts.srp_passwd,
                                                     opts.srp_conf ? opts.srp_conf : ""),
              "SRP verifiers");
    }
    int status = PEER_OK;
    if (opts.server) {
        gnutls_datum_t ticket_key = {NULL, 0};
        /* Made once for the run: a ticket from the first connection can be opened on the second. A
           key per connection would make resumption by ticket impossible. */
        check(gnutls_session_ticket_key_generate(&ticket_key), "ticket key");
        if (opts.early_data)
            check(gnutls_anti_replay_init(&anti_replay), "anti-replay");
        if (opts.early_data)
            gnutls_anti_replay_set_add_function(anti_replay, anti_replay_add);
        const int listener = peer_listen(&opts);
        for (int c = 0; c < opts.connections; c++) {
            const int fd = peer_accept(&opts, listener);
            gnutls_session_t s = new_session(fd, cert, psk_srv, NULL, &ticket_key, prio);
            if (srp_srv)
                check(gnutls_credentials_set(s, GNUTLS_CRD_SRP, srp_srv), "SRP");
            renegotiation_started = 0;
            handshake(s);
            /* Holds what the client sent before the echo starts: early data first, then bytes that
               came during post-handshake authentication. early_len is the fill level, and
               peer_serve_echo receives both. */
            unsigned char early[16384];
            size_t early_len = 0;
            if (opts.early_data &&
                (gnutls_session_get_flags(s) & GNUTLS_SFLAGS_EARLY_DATA) != 0) {
                const ssize_t n = gnutls_record_recv_early_data(s, early, sizeof early);
                if (n > 0)
                    early_len = (size_t)n;
                printf("early-data %zu\n", early_len);
            }
            /* Tickets as messages of their own after the handshake exist only in TLS 1.3, hence
               the version test; opts.tickets is how many to send. */
            if (opts.tickets && gnutls_protocol_get_version(s) == GNUTLS_TLS1_3)
                check(gnutls_session_ticket_send(s, (unsigned)opts.tickets, 0), "tickets");
            /* New bytes are placed behind the early data, so the echo keeps the order in which the
               client sent them. */
            if (opts.post_handshake_auth)
                early_len += request_client_cert(s, early + early_len, sizeof early - early_len);
            after_handshake(s);
            if (peer_serve_echo(s, rd, wr, early, early_len) != 0)
                status = PEER_FAILED;
            close_session(s, fd);
        }
        gnutls_free(ticket_key.data);
        if (opts.early_data)
            gnutls_anti_replay_deinit(anti_replay);
    } else {
        /* Session state carried from one connection to the next. It is empty in the first round,
           which therefore makes a full handshake. */
        gnutls_datum_t data = {NULL, 0};
        for (int c = 0; c <= opts.resume; c++) {
            const int fd = peer_connect(&opts);
            gnutls_session_t s = new_session(fd, cert, NULL, psk_cli, NULL, prio);
            int sent_early = 0;
            if (c > 0) {
                /* Both calls have to come before the handshake: the session is offered in the
                   ClientHello, and the early data follows it directly. */
                check(gnutls_session_set_data(s, data.data, data.size), "session data");
                if (opts.early_data) {
                    check((int)gnutls_record_send_early_data(s, opts.message,
                                                             strlen(opts.message)),
                          "early data");
                    sent_early = 1;
                }
            }
            handshake(s);
            if (c > 0) {
                printf("resumed %d\n", gnutls_session_is_resumed(s) ? 1 : 0);
                if (sent_early && !(gnutls_session_get_flags(s) & GNUTLS_SFLAGS_EARLY_DATA))
                    sent_early = 0; /* rejected: the message goes again */
            }
            after_handshake(s);
            if (peer_check_echo(&opts, s, rd, wr, sent_early) != 0)
                status = PEER_FAILED;
            /* Taken after the echo, because TLS 1.3 tickets arrive after the handshake and are
               processed by the reads of the echo. The last round has no successor and saves
               nothing. The old data is freed first, as the call allocates a new buffer. */
            if (c < opts.resume) {
                gnutls_free(data.data);
                check(gnutls_session_get_data2(s, &data), "session data");
            }
            close_session(s, fd);
        }
        gnutls_free(data.data);
    }
    /* Sessions refer to these credentials, so they are freed only here, after close_session has
       released the sessions. */
    gnutls_certificate_free_credentials(cert);
    if (psk_srv)
        gnutls_psk_free_server_credentials(psk_srv);
    if (psk_cli)
        gnutls_psk_free_client_credentials(psk_cli);
    if (srp_srv)
        gnutls_srp_free_server_credentials(srp_srv);
    gnutls_global_deinit();
    return status;
}
