// The version-3 family: suite lookups and wire encoding, the read, write,
// shutdown and renegotiation slots, the per-connection state and the
// library initialisation.
#include <cerrno>
#include <strings.h>

#include "handshake/hs_local.h"
#include "handshake/server/srvr_local.h"
#include "internal/init.h"
#include "ssl_later.h"
#include "ssl_local.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

// Finds cipher suites by id, name or position, and carries out reads, writes, shutdown,
// renegotiation and state resets for plain connections. Id lookups try three suite tables in turn,
// which TESSARN_init_ssl gets sorted once. Reads and writes both pass through io_prelude, which
// tries to start a renegotiation that ssl3_renegotiate has only marked. Shutdown advances over
// repeated calls, its progress held in the connection's shutdown bits and alert_pending. Clearing
// and freeing share one release routine, which has to run before s3 is reset and its pointers are
// lost.
const SSL_CIPHER *search(const SSL_CIPHER *rows, size_t n, uint32_t id)
{
    SSL_CIPHER key{};
    key.id = id;
    return ssl_cipher_find_by_id(&key, rows, n);
}

// The once control makes the set-up run a single time; the flag keeps its outcome, so later
// callers of TESSARN_init_ssl get the result too.
CRYPTO_ONCE ssl_base_once = CRYPTO_ONCE_STATIC_INIT;
int ssl_base_ok = 0;

void ssl_base_init(void)
{
    (void)SSL_COMP_methods();  // the default context's list exists from here on
    ssl3_sort_suite_tables();
    ssl_base_ok = 1;
}

}  // namespace

const SSL_CIPHER *ssl3_cipher_by_id(uint32_t id)
{
    const SSL_CIPHER *c = search(ssl3_tls13_table(), TLS13_NUM_CIPHERS, id);
    if (c == nullptr)
        c = search(ssl3_older_table(), SSL3_NUM_CIPHERS, id);
    if (c == nullptr)
        c = search(ssl3_scsv_table(), SSL3_NUM_SCSVS, id);
    return c;
}

// Reads exactly two bytes, high byte first. Bytes 13 01 become id 0x03001301, since the flag
// supplies the leading 03 that ids carry in the tables. Null means that no table holds the suite.
const SSL_CIPHER *cipher_from_bytes(const unsigned char *p)
{
    return ssl3_cipher_by_id(SSL3_CK_CIPHERSUITE_FLAG | ((uint32_t)p[0] << 8) | p[1]);
}

const SSL_CIPHER *ssl3_cipher_by_standard_name(const char *stdname)
{
    const SSL_CIPHER *t = ssl3_tls13_table();
    // Rows without a standard name are stepped over, as strcasecmp needs two real strings.
    for (size_t i = 0; i < TLS13_NUM_CIPHERS; i++)
        if (t[i].stdname != nullptr && strcasecmp(stdname, t[i].stdname) == 0)
            return &t[i];
    return nullptr;
}

int ssl3_num_ciphers(void) { return SSL3_NUM_CIPHERS; }

const SSL_CIPHER *ssl3_cipher_at(unsigned int u)
{
    // Positions count from the end of the table: 0 gives the last row, SSL3_NUM_CIPHERS - 1 the
    // first. The bound also keeps the subtraction below from wrapping.
    if (u >= SSL3_NUM_CIPHERS)
        return nullptr;
    return &ssl3_older_table()[SSL3_NUM_CIPHERS - 1 - u];
}

int ssl3_cipher_to_bytes(const SSL_CIPHER *c, WPACKET *pkt, size_t *len)
{
    // An id outside this family has no two-byte form. That counts as success with *len 0 and
    // nothing written, so callers must look at *len as well as the result. Id 0x0300C02F would
    // write C0 2F and set *len to 2.
    if ((c->id & 0xFF000000U) != SSL3_CK_CIPHERSUITE_FLAG) {
        *len = 0;
        return 1;
    }
    if (!WPACKET_put_bytes_u16(pkt, c->id & 0xFFFF))
        return 0;
    *len = 2;
    return 1;
}

int tls_write_handshake_header(SSL_CONNECTION *, WPACKET *pkt, int type)
{
    if (type == 257)  // change cipher spec: no handshake header
        return 1;
    // The three-byte length is opened as a sub-packet and left open on return; its value is known
    // only once the body has been written and the caller closes it.
    return WPACKET_put_bytes_u8(pkt, (uint64_t)type) && WPACKET_open_sub_len(pkt, 3);
}

int ssl3_handshake_write(SSL_CONNECTION *s) { return tls_write_handshake_buffer(s, 22); }

// ---- Library initialisation ----
extern "C" int TESSARN_init_ssl(uint64_t opts, const TESSARN_INIT_SETTINGS *settings)
{
    // Registered ahead of TESSARN_init_crypto, so the loader is already in place while that call
    // works through the options.
    tsrn_init_set_tls_strings_loader(ssl_load_reason_strings);
    opts |= TESSARN_INIT_CIPHER_NAMES | TESSARN_INIT_DIGEST_NAMES;
    if ((opts & TESSARN_INIT_SKIP_CONFIG) == 0)
        opts |= TESSARN_INIT_CONFIG;
    if (!TESSARN_init_crypto(opts, settings))
        return 0;
    return CRYPTO_THREAD_run_once(&ssl_base_once, ssl_base_init) && ssl_base_ok;
}

// ---- Read, write, renegotiation, shutdown ----
namespace {

// Read and write start alike: plain connections only, a clean last-error
// value and a requested renegotiation started when it can be.
SSL_CONNECTION *io_prelude(SSL *s)
{
    SSL_CONNECTION *sc = ssl_plain_connection(s);
    if (sc == nullptr)
        return nullptr;
    // Cleared so that an errno left by earlier work is not taken for the cause of this call's
    // failure.
    errno = 0;
    // The result is ignored on purpose: a renegotiation that cannot start yet stays requested, and
    // the next read or write tries again.
    if (sc->s3.renegotiate_requested)
        ssl3_renegotiate_check(s, 0);
    return sc;
}

int ssl3_read_internal(SSL *s, void *buf, size_t len, int peek, size_t *readbytes)
{
    SSL_CONNECTION *sc = io_prelude(s);
    if (sc == nullptr)
        return 0;
    // 1 tells the lower layers that an application read is in progress; a value of 2 afterwards,
    // together with -1, asks for the second attempt below.
    sc->s3.in_read_app_data = 1;
    int ret = s->method->read_bytes(s, 23, nullptr, static_cast<unsigned char *>(buf), len, peek,
                                    readbytes);
    if (ret == -1 && sc->s3.in_read_app_data == 2) {
        // The handshake layer met application data it may hand over here.
        sc->statem.in_handshake++;
        ret = s->method->read_bytes(s, 23, nullptr, static_cast<unsigned char *>(buf), len, peek,
                                    readbytes);
        sc->statem.in_handshake--;
    } else {
        sc->s3.in_read_app_data = 0;
    }
    return ret;
}

}  // namespace

int ssl3_read(SSL *s, void *buf, size_t len, size_t *readbytes)
{
    return ssl3_read_internal(s, buf, len, 0, readbytes);
}

int ssl3_peek(SSL *s, void *buf, size_t len, size_t *readbytes)
{
    return ssl3_read_internal(s, buf, len, 1, readbytes);
}

int ssl3_write(SSL *s, const void *buf, size_t len, size_t *written)
{
    if (io_prelude(s) == nullptr)
        return 0;
    return s->method->write_bytes(s, 23, buf, len, written);
}

int ssl3_renegotiate(SSL *s)
{
    SSL_CONNECTION *sc = ssl_plain_connection(s);
    if (sc == nullptr)
        return 0;
    // Only a mark is set here; ssl3_renegotiate_check does the starting. Without a handshake
    // function there is nothing to repeat, and the call still reports success.
    if (sc->handshake_func != nullptr)
        sc->s3.renegotiate_requested = 1;
    return 1;
}

int ssl3_renegotiate_check(SSL *s, int initok)
{
    SSL_CONNECTION *sc = ssl_plain_connection(s);
    // Starting waits until no record data is pending in either direction. A running handshake also
    // blocks it unless initok is non-zero. On refusal the request stays set for a later try.
    if (sc == nullptr || !sc->s3.renegotiate_requested || ssl_record_layer_write_pending(sc)
        || ssl_record_layer_read_pending(sc) || (!initok && sc->statem.in_handshake != 0))
        return 0;
    tsrn_statem_set_renegotiate(sc);
    sc->s3.num_renegotiations++;
    sc->s3.total_renegotiations++;
    // The request is done; the renegotiation itself stays marked until its
    // handshake ends.
    sc->s3.renegotiate_requested = 0;
    return 1;
}

int ssl3_start_pending_renegotiation(SSL_CONNECTION *s, int initok)
{
    return ssl3_renegotiate_check(&s->ssl, initok);
}

int ssl3_shutdown(SSL *s)
{
    SSL_CONNECTION *sc = ssl_plain_connection(s);
    if (sc == nullptr)
        return 0;
    // With a quiet shutdown, or before any handshake has begun, no alert is exchanged: both
    // directions are marked closed at once.
    if (sc->quiet_shutdown || SSL_in_before(&sc->ssl)) {
        sc->shutdown = SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN;
        return 1;
    }
    if (!(sc->shutdown & SSL_SENT_SHUTDOWN)) {
        // Set before the alert is queued, so a repeated call moves on to the later branches and
        // does not queue a second close_notify.
        sc->shutdown |= SSL_SENT_SHUTDOWN;
        tls_queue_alert(sc, SSL3_AL_WARNING, SSL_AD_CLOSE_NOTIFY);
        if (sc->s3.alert_pending)
            return -1;
    } else if (sc->s3.alert_pending) {
        // An earlier call left the alert unsent; this one only tries to push it out.
        if (s->method->dispatch_alert(s) == -1)
            return -1;
    } else if (!(sc->shutdown & SSL_RECEIVED_SHUTDOWN)) {
        size_t readbytes;
        // Our alert is out, so records are read with no buffer, just to let the peer's
        // close_notify be processed. The shutdown bit tells whether it came, not the read's
        // result.
        s->method->read_bytes(s, 0, nullptr, nullptr, 0, 0, &readbytes);
        if (!(sc->shutdown & SSL_RECEIVED_SHUTDOWN))
            return -1;
    }
    // Yields 1 when both directions are closed and 0 when only ours is. Typically the first call
    // sends and returns 0, and the second reads and returns 1, or -1 if the peer's alert has not
    // arrived.
    return sc->shutdown == (SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN) && !sc->s3.alert_pending;
}

// ---- Per-connection state ----
int ssl3_init_state(SSL_CONNECTION *s)
{
    return SSL_CONNECTION_GET_SSL(s)->method->conn_clear(SSL_CONNECTION_GET_SSL(s));
}

namespace {

void ssl3_release_handshake_state(SSL_CONNECTION *s)
{
    // The secret is wiped as it is freed. Pointers and lengths are reset as well, so clearing a
    // connection and freeing it later does not release anything twice.
    if (s->s3.premaster != nullptr)
        TSRN_clear_free(s->s3.premaster, s->s3.premaster_len);
    s->s3.premaster = nullptr;
    s->s3.premaster_len = 0;
    tsrn_hs_keys_release(s);
    tsrn_statem_release(s);
    tsrn_ext_state_release(s);
    // The TLS 1.3 server's key-share key.
    EVP_PKEY_free(s->srv_kex_key);
    s->srv_kex_key = nullptr;
    s->srv_kex_done = 0;
    tsrn_client_hello_release(s);
}

}  // namespace

int ssl3_clear_state(SSL_CONNECTION *s)
{
    ssl3_release_handshake_state(s);
    // These flag bits outlive a reset, so they are saved before s3 is overwritten and put back
    // after.
    const uint32_t keep = s->s3.flags & 0x6000U;
    s->s3 = {};
    s->s3.flags = keep;
    if (!ssl_free_wbio_buffer(s))
        return 0;
    // A provisional value: tls1_connection_clear replaces it with the version of the connection's
    // method.
    s->version = TLS1_VERSION;
    return 1;
}

void ssl3_free_state(SSL_CONNECTION *s)
{
    ssl3_release_handshake_state(s);
    s->s3 = {};
}
