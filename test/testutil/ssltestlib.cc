// The SSL test helpers: context pair, connection pair, handshake driver.
#include "ssltestlib.h"

#include "tessarn/err.h"
#include "tessarn/ssl_listener.h"
#include "tessarn/str.h"
#include "test_bios.h"
#include "testutil.h"

namespace {

// Memory BIO control: the result of reading an empty buffer.
constexpr int kMemEofReturn = 130;
constexpr int kMaxLoops = 1000000;
constexpr int kDtlsReadLen = 20;

// A version of 0 or below leaves that limit of the context unchanged.
int set_versions(SSL_CTX *ctx, int min_version, int max_version)
{
    if (min_version > 0 && !TEST_true(SSL_CTX_set_min_proto_version(ctx, min_version)))
        return 0;
    if (max_version > 0 && !TEST_true(SSL_CTX_set_max_proto_version(ctx, max_version)))
        return 0;
    return 1;
}

// One direction of a pair: the memory BIO and the filter in front of it.
struct Direction {
    BIO *mem = nullptr;
    BIO *filter = nullptr;
    // Decides how the two are freed: once set, the filter heads a chain that includes mem, and the
    // chain is freed as one.
    bool pushed = false;

    BIO *head() const { return pushed ? filter : mem; }
    void release()
    {
        if (pushed) {
            BIO_free_all(filter);
        } else {
            BIO_free(mem);
            BIO_free(filter);
        }
        mem = filter = nullptr;
        pushed = false;
    }
};

// The filter has to be in d before the call. On failure whatever was made stays in d for
// release(); a failed push leaves pushed false, so the two BIOs are then freed one by one.
int make_direction(Direction *d, const BIO_METHOD *meth)
{
    if (!TEST_ptr(d->mem = BIO_new(meth)))
        return 0;
    if (d->filter != nullptr) {
        if (!TEST_ptr(BIO_push(d->filter, d->mem)))
            return 0;
        d->pushed = true;
    }
    // Reading an empty direction asks for a retry instead of reporting the
    // end of data (the memory-packet BIO does so without being told).
    (void)BIO_ctrl(d->head(), kMemEofReturn, -1, nullptr);
    return 1;
}

void free_ssl_slot(SSL **slot)
{
    SSL_free(*slot);
    *slot = nullptr;
}

// One turn of a side: handshake calls while they ask to be repeated at once,
// then the failure test. Returns the side's last error.
struct Side {
    SSL *ssl;
    // The start value lies in the unfinished range (0 or below), which lets the first turn make a
    // call.
    int ret = -1;
    bool failed = false;
    int steps = 0;
};

// err starts as WANT_WRITE just to enter the loop. WANT_READ ends the turn normally, since the
// peer has to send first; other errors that end the loop set failed for good, so later turns make
// no more calls.
int client_turn(Side *c, int want)
{
    int err = SSL_ERROR_WANT_WRITE;
    while (!c->failed && c->ret <= 0 && err == SSL_ERROR_WANT_WRITE) {
        c->ret = SSL_connect(c->ssl);
        if (c->ret <= 0)
            err = SSL_get_error(c->ssl, c->ret);
        c->steps++;
    }
    if (!c->failed && c->ret <= 0 && err != SSL_ERROR_WANT_READ) {
        TEST_info("SSL_connect() failed %d, %d", c->ret, err);
        // When SSL_ERROR_SSL is the expected outcome, the library's error details are not printed.
        if (want != SSL_ERROR_SSL)
            test_report_library_errors();
        c->failed = true;
    }
    return err;
}

// While *listening is set, DTLSv1_listen stands in for SSL_accept: a result below 0 is a failure,
// 0 waits for the client's next datagram, and above 0 clears the flag for good.
int server_turn(Side *s, int want, bool *listening, BIO_ADDR *peer)
{
    int err = SSL_ERROR_WANT_WRITE;
    while (!s->failed && s->ret <= 0 && err == SSL_ERROR_WANT_WRITE) {
        if (*listening) {
            s->ret = DTLSv1_listen(s->ssl, peer);
            if (s->ret < 0) {
                err = SSL_ERROR_SSL;
            } else if (s->ret == 0) {
                err = SSL_ERROR_WANT_READ;
            } else {
                *listening = false;
                // ret goes back to 0 and err is still WANT_WRITE, so the loop continues with
                // SSL_accept in the same turn and the listen result is not taken for a finished
                // handshake.
                s->ret = 0;
            }
        } else {
            s->ret = SSL_accept(s->ssl);
            if (s->ret <= 0)
                err = SSL_get_error(s->ssl, s->ret);
        }
        s->steps++;
    }
    // WANT_X509_LOOKUP is a pause asked for by the certificate callback, not a failure; SSL_accept
    // is called again in the next turn.
    if (!s->failed && s->ret <= 0 && err != SSL_ERROR_WANT_READ &&
        err != SSL_ERROR_WANT_X509_LOOKUP) {
        TEST_info("SSL_accept() failed %d, %d", s->ret, err);
        if (want != SSL_ERROR_SSL)
            test_report_library_errors();
        s->failed = true;
    }
    return err;
}

// A finished DTLS side reads, so that it answers its peer's retransmission;
// application data at this point is a fault. 1 to go on.
int read_while_peer_unfinished(Side *done, const Side &peer)
{
    if (done->ret <= 0 || peer.ret > 0)
        return 1;
    unsigned char buf[kDtlsReadLen];
    // Reads count as steps too, so the counts handed to the caller include them.
    done->steps++;
    if (SSL_read(done->ssl, buf, sizeof(buf)) > 0) {
        TEST_info("Unexpected SSL_read() success!");
        return 0;
    }
    return 1;
}

// The client moves first because the server has nothing to answer before that. Each error is
// compared with want right after its turn. One failed side alone does not end the loop: its peer
// gets further turns, in which it can still read an alert.
int drive(Side *client, Side *server, int want, int read, int listen, BIO_ADDR *peer)
{
    const bool dtls = SSL_is_dtls(server->ssl) != 0;
    bool listening = listen != 0;
    for (int loops = 0;;) {
        int err = client_turn(client, want);
        if (want != SSL_ERROR_NONE && err == want)
            return 0;
        err = server_turn(server, want, &listening, peer);
        if (want != SSL_ERROR_NONE && err == want)
            return 0;
        if (client->failed && server->failed)
            return 0;
        if (dtls && read != 0) {
            if (!read_while_peer_unfinished(server, *client) ||
                !read_while_peer_unfinished(client, *server))
                return 0;
        }
        if (++loops == kMaxLoops) {
            TEST_info("No progress made");
            return 0;
        }
        // Give a DTLS retransmission timer the chance to run out.
        if (dtls && loops <= 50 && loops % 10 == 0)
            TSRN_sleep(50);
        if (client->ret > 0 && server->ret > 0)
            return 1;
    }
}

}  // namespace

int create_ssl_ctx_pair(TSRN_LIB_CTX *libctx, const SSL_METHOD *sm, const SSL_METHOD *cm,
                        int min_proto_version, int max_proto_version, SSL_CTX **sctx,
                        SSL_CTX **cctx, const char *certfile, const char *privkeyfile)
{
    SSL_CTX *serverctx = nullptr;
    SSL_CTX *clientctx = nullptr;
    // Recorded before anything is made, since err frees just the contexts made here. The slots are
    // written at the very end, so a failed call leaves their pointers unchanged.
    const bool own_server = sctx != nullptr && *sctx == nullptr;
    const bool own_client = cctx != nullptr && *cctx == nullptr;

    if (sctx != nullptr) {
        if (*sctx != nullptr) {
            serverctx = *sctx;
        } else if (!TEST_ptr(serverctx = SSL_CTX_new_ex(libctx, nullptr, sm)) ||
                   !TEST_true(SSL_CTX_set_options(serverctx, SSL_OP_ALLOW_CLIENT_RENEGOTIATION) &
                              SSL_OP_ALLOW_CLIENT_RENEGOTIATION)) {
            goto err;
        }
    }
    if (cctx != nullptr) {
        if (*cctx != nullptr)
            clientctx = *cctx;
        else if (!TEST_ptr(clientctx = SSL_CTX_new_ex(libctx, nullptr, cm)))
            goto err;
    }
    if (serverctx != nullptr && !set_versions(serverctx, min_proto_version, max_proto_version))
        goto err;
    if (clientctx != nullptr && !set_versions(clientctx, min_proto_version, max_proto_version))
        goto err;
    // Unless both file names are given, neither is loaded. The last check compares the key with
    // the certificate and catches two files that do not belong together.
    if (serverctx != nullptr && certfile != nullptr && privkeyfile != nullptr) {
        if (!TEST_int_eq(SSL_CTX_use_certificate_file(serverctx, certfile, SSL_FILETYPE_PEM), 1) ||
            !TEST_int_eq(SSL_CTX_use_PrivateKey_file(serverctx, privkeyfile, SSL_FILETYPE_PEM),
                         1) ||
            !TEST_int_eq(SSL_CTX_check_private_key(serverctx), 1))
            goto err;
    }
    if (sctx != nullptr)
        *sctx = serverctx;
    if (cctx != nullptr)
        *cctx = clientctx;
    return 1;

err:
    if (own_server)
        SSL_CTX_free(serverctx);
    if (own_client)
        SSL_CTX_free(clientctx);
    return 0;
}

int create_ssl_objects(SSL_CTX *serverctx, SSL_CTX *clientctx, SSL **sssl, SSL **cssl,
                       BIO *s_to_c_fbio, BIO *c_to_s_fbio)
{
    Direction s_to_c;
    Direction c_to_s;
    // The filters are recorded before anything can fail, so that release() frees them on each
    // error path.
    s_to_c.filter = s_to_c_fbio;
    c_to_s.filter = c_to_s_fbio;
    // Declared ahead of the first goto, because C++ forbids a jump past an initialised variable
    // into its scope.
    const BIO_METHOD *meth = nullptr;

    if (*sssl == nullptr && !TEST_ptr(*sssl = SSL_new(serverctx)))
        goto err;
    if (*cssl == nullptr && !TEST_ptr(*cssl = SSL_new(clientctx)))
        goto err;
    meth = SSL_is_dtls(*cssl) ? bio_s_mempacket_test() : BIO_s_mem();
    if (!TEST_ptr(meth) || !make_direction(&s_to_c, meth) || !make_direction(&c_to_s, meth))
        goto err;
    // Each direction is read by one object and written by the other.
    if (!TEST_true(BIO_up_ref(s_to_c.head())))
        goto err;
    if (!TEST_true(BIO_up_ref(c_to_s.head()))) {
        // The first head has two references by now and release() gives back one, so the extra one
        // is dropped here.
        BIO_free(s_to_c.head());
        goto err;
    }
    // SSL_set_bio takes over one reference for each of its two BIOs. The two calls use up the
    // creation reference and the added one of both heads, so nothing is left to release on
    // success.
    SSL_set_bio(*sssl, c_to_s.head(), s_to_c.head());
    SSL_set_bio(*cssl, s_to_c.head(), c_to_s.head());
    return 1;

err:
    free_ssl_slot(sssl);
    free_ssl_slot(cssl);
    s_to_c.release();
    c_to_s.release();
    return 0;
}

// A listen request for a non-DTLS server is refused before anything is allocated. The step counts
// are stored after a failed handshake as well.
int create_bare_ssl_connection_ex(SSL *serverssl, SSL *clientssl, int want, int read, int listen,
                                  int *cm_count, int *sm_count)
{
    BIO_ADDR *peer = nullptr;
    if (listen != 0) {
        if (!SSL_is_dtls(serverssl)) {
            TEST_error("DTLSv1_listen requested for non-DTLS object\n");
            return 0;
        }
        if (!TEST_ptr(peer = BIO_ADDR_new()))
            return 0;
    }
    Side client = {clientssl};
    Side server = {serverssl};
    const int ret = drive(&client, &server, want, read, listen, peer);
    if (cm_count != nullptr)
        *cm_count = client.steps;
    if (sm_count != nullptr)
        *sm_count = server.steps;
    BIO_ADDR_free(peer);
    return ret;
}

int create_bare_ssl_connection(SSL *serverssl, SSL *clientssl, int want, int read, int listen)
{
    return create_bare_ssl_connection_ex(serverssl, clientssl, want, read, listen, nullptr,
                                         nullptr);
}

int create_ssl_connection(SSL *serverssl, SSL *clientssl, int want)
{
    if (!create_bare_ssl_connection(serverssl, clientssl, want, 1, 0))
        return 0;
    // Whatever the server sent after its flight (tickets in TLS 1.3) is read
    // here; the client must not find application data in it.
    for (int i = 0; i < 2; i++) {
        unsigned char buf;
        size_t readbytes = 0;
        if (SSL_read_ex(clientssl, &buf, sizeof(buf), &readbytes) > 0) {
            // A successful read of 0 bytes is tolerated. A read that fails must do so with
            // WANT_READ, which shows that the connection is intact and just has nothing to
            // deliver.
            if (!TEST_size_t_eq(readbytes, 0))
                return 0;
        } else if (!TEST_int_eq(SSL_get_error(clientssl, 0), SSL_ERROR_WANT_READ)) {
            return 0;
        }
    }
    return 1;
}

// The results of SSL_shutdown are ignored. In a pair from create_ssl_objects each object holds its
// own references to the BIOs, so freeing the server does not take them from the client.
void shutdown_ssl_pair(SSL *serverssl, SSL *clientssl)
{
    SSL_shutdown(clientssl);
    SSL_shutdown(serverssl);
    SSL_free(serverssl);
    SSL_free(clientssl);
}
