/* Interop peer over wolfSSL: TLS 1.2/1.3 and DTLS 1.2, both roles. */
#include "peer_common.h"

#include <wolfssl/options.h>
#include <wolfssl/ssl.h>

#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

/* Runs one interop peer from command-line options, as a server or a client, and prints what each
   connection negotiated. main fills the options below before anything else, and the later steps
   read them directly rather than taking them as arguments. One library context is built from them
   and shared by the connections, which run one after another: session set-up, handshake, feature
   reports, echo, close. Set-up and handshake failures end the process at once, while a failed echo
   is remembered in the exit status and the loop goes on. */
static struct peer_opts opts;

/* Takes the library's convention that WOLFSSL_SUCCESS is 1, so a return of 0 counts as a failure
   too. Calls that report success as 0 must be converted before they come here. */
static void check(int rc, const char *what)
{
    if (rc != WOLFSSL_SUCCESS) {
        char msg[WOLFSSL_MAX_ERROR_SZ];
        snprintf(msg, sizeof msg, "code %d", rc);
        peer_fail(what, msg);
    }
}

static void ssl_fail(WOLFSSL *ssl, int rc, const char *what)
{
    char msg[WOLFSSL_MAX_ERROR_SZ];
    /* The error text depends on both the session and the return code of the failed call, so rc has
       to be passed through unchanged. */
    wolfSSL_ERR_error_string_n((unsigned long)wolfSSL_get_error(ssl, rc), msg, sizeof msg);
    peer_fail(what, msg);
}

/* Picks the protocol range through the method itself. For TLS, 12 to 12 gives the 1.2-only method,
   13 to 13 the 1.3-only one, and 12 to 13 falls through to the last line, which negotiates the
   version. */
static WOLFSSL_METHOD *method(void)
{
    if (opts.min_version < 12)
        peer_unsupported("TLS below 1.2");
    if (opts.dtls)
        return opts.server ? wolfDTLSv1_2_server_method() : wolfDTLSv1_2_client_method();
    if (opts.max_version == 12)
        return opts.server ? wolfTLSv1_2_server_method() : wolfTLSv1_2_client_method();
    if (opts.min_version == 13)
        return opts.server ? wolfTLSv1_3_server_method() : wolfTLSv1_3_client_method();
    return opts.server ? wolfSSLv23_server_method() : wolfSSLv23_client_method();
}

/* "a:b:c" from a list (the separator is the library's). */
static void join(const struct peer_list *l, char sep, char *out, size_t cap,
                 const char *(*name)(const char *))
{
    out[0] = '\0';
    for (int i = 0; i < l->count; i++) {
        const char *n = name ? name(l->item[i]) : l->item[i];
        /* The 2 covers a separator and the terminating NUL, so the appends below stay within cap. */
        if (strlen(out) + strlen(n) + 2 > cap)
            peer_fail("list", "too long");
        if (i)
            strncat(out, &sep, 1);
        strcat(out, n);
    }
}

/* The library accepts IANA names, so the lookup returns its own key. It is still needed because an
   unknown suite then ends the program as unsupported instead of failing in the cipher list call. */
static const char *suite_name(const char *iana)
{
    return peer_suite_find(iana)->iana;
}

static const char *sigalg_name(const char *name)
{
    return peer_sigalg_find(name)->wolfssl;
}

static WOLFSSL_CTX *make_ctx(void)
{
    WOLFSSL_CTX *ctx = wolfSSL_CTX_new(method());
    if (!ctx)
        peer_fail("context", NULL);
    char list[1024];
    if (opts.suites.count) {
        join(&opts.suites, ':', list, sizeof list, suite_name);
        check(wolfSSL_CTX_set_cipher_list(ctx, list), "suites");
    }
    if (opts.sigalgs.count) {
        join(&opts.sigalgs, ':', list, sizeof list, sigalg_name);
        check(wolfSSL_CTX_set1_sigalgs_list(ctx, list), "signature schemes");
    }
    if (opts.groups.count) {
        int codes[PEER_MAX_ITEMS];
        for (int i = 0; i < opts.groups.count; i++)
            codes[i] = peer_group_find(opts.groups.item[i])->code;
        check(wolfSSL_CTX_set_groups(ctx, codes, opts.groups.count), "groups");
    }
    if (opts.cert) {
        check(wolfSSL_CTX_use_certificate_chain_file(ctx, opts.cert), "certificate");
        check(wolfSSL_CTX_use_PrivateKey_file(ctx, opts.key, WOLFSSL_FILETYPE_PEM), "key");
    }
    if (opts.ca)
        check(wolfSSL_CTX_load_verify_locations(ctx, opts.ca, NULL), "CA file");
    /* A certificate demanded in the handshake takes precedence over one asked for afterwards. A
       client without a CA stays at VERIFY_NONE, so its handshake does not depend on the server's
       chain. */
    int verify = WOLFSSL_VERIFY_NONE;
    if (opts.server && opts.verify_client)
        verify = WOLFSSL_VERIFY_PEER | WOLFSSL_VERIFY_FAIL_IF_NO_PEER_CERT;
    else if (opts.server && opts.post_handshake_auth)
        verify = WOLFSSL_VERIFY_PEER | WOLFSSL_VERIFY_POST_HANDSHAKE;
    else if (!opts.server && opts.ca)
        verify = WOLFSSL_VERIFY_PEER;
    wolfSSL_CTX_set_verify(ctx, verify, NULL);
    /* The client has to offer ticket support in its first hello, or a server would have no reason
       to issue the TLS 1.2 ticket a later connection resumes from. */
    if (!opts.server && opts.resume)
        check(wolfSSL_CTX_UseSessionTicket(ctx), "tickets");
    return ctx;
}

static long rd(void *conn, unsigned char *buf, size_t n)
{
    const int r = wolfSSL_read(conn, buf, (int)n);
    if (r > 0)
        return r;
    const int err = wolfSSL_get_error(conn, r);
    /* An end of stream without close_notify is treated like a proper close, since the echo helpers
       expect 0 for both. */
    if (err == WOLFSSL_ERROR_ZERO_RETURN || err == SOCKET_PEER_CLOSED_E)
        return 0;
    fprintf(stderr, "read: error %d\n", err);
    return -1;
}

static long wr(void *conn, const unsigned char *buf, size_t n)
{
    const int r = wolfSSL_write(conn, buf, (int)n);
    if (r <= 0)
        fprintf(stderr, "write: error %d\n", wolfSSL_get_error(conn, r));
    /* A return of 0 becomes -1, because the echo helpers recognise only negative values as write
       errors. */
    return r > 0 ? r : -1;
}

static WOLFSSL *new_session(WOLFSSL_CTX *ctx, int fd)
{
    WOLFSSL *ssl = wolfSSL_new(ctx);
    if (!ssl)
        peer_fail("session", NULL);
    check(wolfSSL_set_fd(ssl, fd), "socket");
    if (opts.dtls) {
        struct sockaddr_in peer;
        socklen_t len = sizeof peer;
        /* The library needs the datagram peer's address explicitly. getpeername can supply it
           because the socket is already connected to that peer, in either role. */
        if (getpeername(fd, (struct sockaddr *)&peer, &len) != 0)
            peer_fail("datagram peer", NULL);
        check(wolfSSL_dtls_set_peer(ssl, &peer, len), "datagram peer");
    }
    if (opts.sni)
        check(wolfSSL_UseSNI(ssl, WOLFSSL_SNI_HOST_NAME, opts.sni, (unsigned short)strlen(opts.sni)),
              "SNI");
    if (!opts.server && opts.ca && opts.sni)
        check(wolfSSL_check_domain_name(ssl, opts.sni), "host name");
    if (opts.alpn.count) {
        char list[512];
        join(&opts.alpn, ',', list, sizeof list, NULL);
        /* With this flag the handshake fails when the two sides share no protocol, rather than
           continuing without one. */
        check(wolfSSL_UseALPN(ssl, list, (unsigned)strlen(list), WOLFSSL_ALPN_FAILED_ON_MISMATCH),
              "ALPN");
    }
    if (!opts.server && opts.max_frag) {
        /* Turns the size into the extension's code: 512 is 1, 1024 is 2, 2048 is 3 and 4096 is 4.
           For 2048 the loop runs at n = 512 and n = 1024, leaving 3. */
        unsigned char mfl = 1;
        for (int n = 512; n < opts.max_frag; n *= 2)
            mfl++;
        check(wolfSSL_UseMaxFragment(ssl, mfl), "max_fragment_length");
    }
    if (opts.server && opts.hrr_cookie)
        check(wolfSSL_send_hrr_cookie(ssl, NULL, 0), "HelloRetryRequest cookie");
    /* This call returns 0 on success, hence the conversion for check. */
    if (!opts.server && opts.post_handshake_auth)
        check(wolfSSL_allow_post_handshake_auth(ssl) == 0 ? WOLFSSL_SUCCESS : -1,
              "post-handshake authentication");
    return ssl;
}

static void handshake(WOLFSSL *ssl)
{
    const int rc = opts.server ? wolfSSL_accept(ssl) : wolfSSL_connect(ssl);
    if (rc != WOLFSSL_SUCCESS)
        ssl_fail(ssl, rc, "handshake");
}

static void after_handshake(WOLFSSL *ssl)
{
    if (opts.server && opts.sni) {
        void *name = NULL;
        const unsigned short len = wolfSSL_SNI_GetRequest(ssl, WOLFSSL_SNI_HOST_NAME, &name);
        /* The name is printed by its length, not as a terminated string. */
        if (len)
            printf("sni %.*s\n", (int)len, (const char *)name);
    }
    char *proto = NULL;
    unsigned short plen = 0;
    if (opts.alpn.count && wolfSSL_ALPN_GetProtocol(ssl, &proto, &plen) == WOLFSSL_SUCCESS)
        printf("alpn %.*s\n", (int)plen, proto);
    if (opts.export_label) {
        unsigned char out[1024];
        check(wolfSSL_export_keying_material(ssl, out, (size_t)opts.export_length,
                                             opts.export_label, strlen(opts.export_label),
                                             opts.export_context, opts.export_context_len,
                                             opts.export_has_context),
              "exporter");
        peer_print_hex("exporter", out, (size_t)opts.export_length);
    }
    /* The negotiated version is tested because the method may have settled on TLS 1.2, where
       tickets cannot be sent after the handshake. */
    if (opts.server && opts.tickets && wolfSSL_version(ssl) == TLS1_3_VERSION)
        for (int i = 0; i < opts.tickets; i++)
            check(wolfSSL_send_SessionTicket(ssl), "tickets");
    /* This only sends the request. The client's answer is processed while the echo reads, so main
       looks for the certificate after the echo. */
    if (opts.server && opts.post_handshake_auth)
        check(wolfSSL_request_certificate(ssl), "post-handshake authentication");
    if (opts.key_update) {
        check(wolfSSL_update_keys(ssl), "key update");
        printf("key-update sent\n");
    }
    /* When stdout is a pipe it is block-buffered, and without this the lines would not reach a
       reader while the echo is still running. */
    fflush(stdout);
}

static void close_session(WOLFSSL *ssl, int fd)
{
    /* The client waits for the server's close_notify. */
    if (wolfSSL_shutdown(ssl) == WOLFSSL_SHUTDOWN_NOT_DONE && !opts.server)
        wolfSSL_shutdown(ssl);
    wolfSSL_free(ssl);
    /* For DTLS the server's fd is the bound socket itself, which closing would take away from the
       next accept. */
    if (!opts.dtls)
        close(fd);
}

int main(int argc, char **argv)
{
    peer_parse(&opts, argc, argv);
    peer_require_only(&opts, "dtls suites groups sigalgs verify-client sni alpn tickets resume "
                             "post-handshake-auth key-update max-frag export hrr-cookie");
    wolfSSL_Init();
    WOLFSSL_CTX *ctx = make_ctx();
    int status = PEER_OK;
    if (opts.server) {
        const int listener = peer_listen(&opts);
        for (int c = 0; c < opts.connections; c++) {
            const int fd = peer_accept(&opts, listener);
            WOLFSSL *ssl = new_session(ctx, fd);
            handshake(ssl);
            after_handshake(ssl);
            /* Early data is not among the options accepted above, so there is nothing to echo
               beforehand. */
            if (peer_serve_echo(ssl, rd, wr, NULL, 0) != 0)
                status = PEER_FAILED;
            if (opts.post_handshake_auth) {
                WOLFSSL_X509 *peer = wolfSSL_get_peer_certificate(ssl);
                if (!peer)
                    peer_fail("post-handshake authentication", "no client certificate");
                wolfSSL_X509_free(peer);
                printf("post-handshake-auth ok\n");
            }
            close_session(ssl, fd);
        }
    } else {
        WOLFSSL_SESSION *session = NULL;
        /* The first connection is a full handshake and the rest try to resume: --resume 2 makes
           three connections and prints two "resumed" lines. */
        for (int c = 0; c <= opts.resume; c++) {
            const int fd = peer_connect(&opts);
            WOLFSSL *ssl = new_session(ctx, fd);
            /* The session must be set before the handshake, as it is offered in the client's first
               message. */
            if (session)
                check(wolfSSL_set_session(ssl, session), "session");
            handshake(ssl);
            if (c > 0)
                printf("resumed %d\n", wolfSSL_session_reused(ssl) ? 1 : 0);
            after_handshake(ssl);
            if (peer_check_echo(&opts, ssl, rd, wr, 0) != 0)
                status = PEER_FAILED;
            if (c < opts.resume) {
                wolfSSL_SESSION_free(session);
                /* Taken after the echo because TLS 1.3 tickets arrive after the handshake and are
                   picked up by the reads. get1 gives us our own reference, so the session outlives
                   close_session and must be freed here or after the loop. */
                session = wolfSSL_get1_session(ssl);
            }
            close_session(ssl, fd);
        }
        wolfSSL_SESSION_free(session);
    }
    wolfSSL_CTX_free(ctx);
    wolfSSL_Cleanup();
    fflush(stdout);
    return status;
}
