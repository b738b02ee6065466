// Session tickets presented by a client: the ticket MAC object (provider
// MAC or the deprecated HMAC context), ticket decryption with the context's
// keys or the application's callbacks, and the decrypt callback's verdict.
#include <cstring>

#include "ssl_sess_local.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"

namespace {

constexpr size_t kKeyNameLen = 16;
constexpr size_t kTicketMinLen = 32;  // key name and a 16-byte IV
constexpr size_t kMaxMacLen = 64;

// The decrypt callback's answers.
constexpr int kAnswerAbort = 0;
constexpr int kAnswerIgnore = 1;
constexpr int kAnswerIgnoreRenew = 2;
constexpr int kAnswerUse = 3;
constexpr int kAnswerUseRenew = 4;

bool got_session(int status)
{
    return status == SSL_TICKET_SUCCESS || status == SSL_TICKET_SUCCESS_RENEW;
}

// The status after the application's verdict on a ticket; *sess is freed
// whenever the result carries no session.
int apply_verdict(int answer, int status, SSL_SESSION **sess)
{
    int ret;
    switch (answer) {
    // Both ignore answers drop the session, but NONE lets ssl_get_prev_session try the session
    // cache and asks for no new ticket, while EMPTY and NO_DECRYPT make ssl_ticket_decrypt set
    // ticket_expected.
    case kAnswerIgnore:
        ret = SSL_TICKET_NONE;
        break;
    case kAnswerIgnoreRenew:
        ret = status == SSL_TICKET_EMPTY || status == SSL_TICKET_NO_DECRYPT ? status
                                                                            : SSL_TICKET_NO_DECRYPT;
        break;
    case kAnswerUse:
    case kAnswerUseRenew:
        // The application can only accept a session that was really decoded. A "use" answer to an
        // empty or undecryptable ticket is fatal, and for a decoded one the answer, not the
        // earlier status, decides renewal.
        if (!got_session(status))
            ret = SSL_TICKET_FATAL_ERR_OTHER;
        else
            ret = answer == kAnswerUse ? SSL_TICKET_SUCCESS : SSL_TICKET_SUCCESS_RENEW;
        break;
    case kAnswerAbort:
    default:
        ret = SSL_TICKET_FATAL_ERR_OTHER;
        break;
    }
    if (!got_session(ret)) {
        SSL_SESSION_free(*sess);
        *sess = nullptr;
    }
    return ret;
}

// Steps up to the decoded session; *remaining tracks the ticket bytes not
// yet consumed, for the decrypt callback's key-name length.
int decrypt_ticket(SSL_CONNECTION *sc, const unsigned char *etick, size_t eticklen,
                   const unsigned char *sess_id, size_t sesslen, SSL_SESSION **psess,
                   TLS_TICKET_MAC *hctx, EVP_CIPHER_CTX *cctx, size_t *remaining)
{
    SSL_CTX *tctx = sc->session_ctx;
    bool renew = false;
    // The EVP callback wins when both are set. ssl_ticket_mac_new uses the same precedence, so
    // hctx holds the kind of context the chosen callback is given; change the two together.
    if (tctx->ticket_key_evp_cb != nullptr || tctx->ticket_key_cb != nullptr) {
        // The callbacks read the key name and IV only (decryption mode).
        auto *name = const_cast<unsigned char *>(etick);
        int rv;
        if (tctx->ticket_key_evp_cb != nullptr)
            rv = tctx->ticket_key_evp_cb(sc->user_ssl, name, name + kKeyNameLen, cctx,
                                         ssl_ticket_mac_get0_provider_ctx(hctx), 0);
        else
            rv = reinterpret_cast<SSL_ticket_key_hmac_cb>(tctx->ticket_key_cb)(
                sc->user_ssl, name, name + kKeyNameLen, cctx, ssl_ticket_mac_get0_hmac_ctx(hctx),
                0);
        // A negative answer is fatal, 0 means the key is not known, 2 means usable but due for
        // renewal, and other positive values mean usable. To go on, the callback must have set up
        // both the cipher and the MAC context.
        if (rv < 0)
            return SSL_TICKET_FATAL_ERR_OTHER;
        if (rv == 0)
            return SSL_TICKET_NO_DECRYPT;
        renew = rv == 2;
    } else {
        if (memcmp(etick, tctx->tick_key_name, kKeyNameLen) != 0)
            return SSL_TICKET_NO_DECRYPT;
        // secure_keys holds two keys back to back: bytes 0 to 31 key the MAC and the bytes from 32
        // on key AES-256. The IV follows the key name in the ticket.
        if (!ssl_ticket_mac_init(hctx, tctx->secure_keys, 32, "SHA256")
            || EVP_DecryptInit_ex(cctx, tctx->aes256cbc, nullptr, tctx->secure_keys + 32,
                                  etick + kKeyNameLen) <= 0)
            return SSL_TICKET_FATAL_ERR_OTHER;
        // With the context's own keys, a ticket accepted under TLS 1.3 is always reported as due
        // for renewal; older versions keep theirs.
        renew = ssl_session_is_tls13(sc) != 0;
    }

    // Both sizes are known only now, since a callback may choose its own cipher and digest. The
    // upper bound keeps the MAC within tag.
    const size_t mlen = ssl_ticket_mac_size(hctx);
    const int ivlen = EVP_CIPHER_CTX_get_iv_length(cctx);
    if (mlen == 0 || mlen > kMaxMacLen || ivlen < 0)
        return SSL_TICKET_FATAL_ERR_OTHER;
    // The layout is key name, IV, ciphertext, MAC, and at least one ciphertext byte is required.
    // With a 16-byte IV and a 32-byte MAC the overhead is 64, so a 64-byte ticket stops here and a
    // 65-byte one goes on. This also keeps the subtractions below from wrapping.
    if (eticklen <= mlen + kKeyNameLen + (size_t)ivlen)
        return SSL_TICKET_NO_DECRYPT;
    eticklen -= mlen;
    *remaining = eticklen;

    unsigned char tag[kMaxMacLen];
    size_t taglen = 0;
    // The MAC covers the key name, IV and ciphertext and is checked before anything is decrypted,
    // so altered bytes never reach the cipher or the decoder. The comparison takes the same time
    // wherever the first difference lies.
    if (!ssl_ticket_mac_update(hctx, etick, eticklen)
        || !ssl_ticket_mac_final(hctx, tag, &taglen, sizeof(tag)))
        return SSL_TICKET_FATAL_ERR_OTHER;
    if (taglen != mlen || CRYPTO_memcmp(tag, etick + eticklen, mlen) != 0)
        return SSL_TICKET_NO_DECRYPT;

    const unsigned char *p = etick + kKeyNameLen + ivlen;
    eticklen -= kKeyNameLen + (size_t)ivlen;
    *remaining = eticklen;
    // EVP_DecryptUpdate takes its length as an int, so a longer ciphertext is refused before the
    // cast.
    if (eticklen > INT32_MAX)
        return SSL_TICKET_NO_DECRYPT;
    // One spare block, because the update and final calls together may write up to a block more
    // than the input length.
    const size_t cap = eticklen + (size_t)EVP_CIPHER_CTX_get_block_size(cctx);
    auto *sdec = static_cast<unsigned char *>(TSRN_malloc(cap));
    int slen = 0, declen = 0;
    if (sdec == nullptr || EVP_DecryptUpdate(cctx, sdec, &slen, p, (int)eticklen) <= 0) {
        TSRN_clear_free(sdec, cap);
        return SSL_TICKET_FATAL_ERR_OTHER;
    }
    // Bad padding only means "not ours": it leaves nothing on the queue
    // for a handshake that goes on without the ticket.
    ERR_set_mark();
    if (EVP_DecryptFinal(cctx, sdec + slen, &declen) <= 0) {
        ERR_pop_to_mark();
        TSRN_clear_free(sdec, cap);
        return SSL_TICKET_NO_DECRYPT;
    }
    ERR_pop_to_mark();
    slen += declen;

    const unsigned char *q = sdec;
    SSL_SESSION *sess = d2i_SSL_SESSION_ex(nullptr, &q, slen, tctx->libctx, tctx->propq);
    // The decoder advances q past what it read. The difference has to be taken before sdec is
    // freed, and anything left over marks the ticket as not valid.
    const long left = slen - (long)(q - sdec);
    // The plaintext is a session encoding with its master secret.
    TSRN_clear_free(sdec, cap);
    if (sess == nullptr) {
        ERR_clear_error();
        return SSL_TICKET_NO_DECRYPT;
    }
    if (left != 0) {
        SSL_SESSION_free(sess);
        return SSL_TICKET_NO_DECRYPT;
    }
    // The session takes the id from the client's hello, because a client before TLS 1.3 recognises
    // resumption by seeing its own id echoed. ssl_get_prev_session compares the two ids later.
    if (sesslen != 0 && sesslen <= sizeof(sess->session_id)) {
        memcpy(sess->session_id, sess_id, sesslen);
        sess->session_id_length = sesslen;
    }
    *psess = sess;
    return renew ? SSL_TICKET_SUCCESS_RENEW : SSL_TICKET_SUCCESS;
}

}  // namespace

// ---- The ticket MAC ----

TLS_TICKET_MAC *ssl_ticket_mac_new(SSL_CTX *ctx)
{
    auto *mac = static_cast<TLS_TICKET_MAC *>(TSRN_zalloc(sizeof(TLS_TICKET_MAC)));
    if (mac == nullptr)
        return nullptr;
    mac->libctx = ctx->libctx;
    mac->propq = ctx->propq;
    // One of the two contexts is created, and the other stays null from the zeroed allocation. The
    // functions below pick their branch by testing ctx. The deprecated HMAC context is used only
    // when the old callback is set without the EVP one.
    if (ctx->ticket_key_evp_cb != nullptr || ctx->ticket_key_cb == nullptr)
        mac->ctx = EVP_MAC_CTX_new(ctx->hmac);
    else
        mac->hctx = HMAC_CTX_new();
    if (mac->ctx == nullptr && mac->hctx == nullptr) {
        TSRN_free(mac);
        return nullptr;
    }
    return mac;
}

void ssl_ticket_mac_free(TLS_TICKET_MAC *mac)
{
    if (mac == nullptr)
        return;
    EVP_MAC_CTX_free(mac->ctx);
    HMAC_CTX_free(mac->hctx);
    EVP_MD_free(mac->md);
    TSRN_free(mac);
}

int ssl_ticket_mac_init(TLS_TICKET_MAC *mac, const unsigned char *key, size_t keylen,
                        const char *md)
{
    if (mac->ctx != nullptr) {
        TSRN_PARAM params[2];
        params[0] = TSRN_PARAM_construct_utf8_string("digest", const_cast<char *>(md), 0);
        params[1] = TSRN_PARAM_construct_end();
        return EVP_MAC_init(mac->ctx, key, keylen, params) > 0;
    }
    EVP_MD *digest = EVP_MD_fetch(mac->libctx, md, mac->propq);
    // HMAC_Init_ex takes an int key length, hence the range check. On failure only the newly
    // fetched digest is released, and mac keeps the one it had.
    if (digest == nullptr || keylen > INT32_MAX
        || !HMAC_Init_ex(mac->hctx, key, (int)keylen, digest, nullptr)) {
        EVP_MD_free(digest);
        return 0;
    }
    // mac owns the digest reference while its context uses it. A repeated init replaces the
    // previous digest only after the new one is in use.
    EVP_MD_free(mac->md);
    mac->md = digest;
    return 1;
}

int ssl_ticket_mac_update(TLS_TICKET_MAC *mac, const unsigned char *data, size_t len)
{
    if (mac->ctx != nullptr)
        return EVP_MAC_update(mac->ctx, data, len) > 0;
    return HMAC_Update(mac->hctx, data, len) > 0;
}

int ssl_ticket_mac_final(TLS_TICKET_MAC *mac, unsigned char *out, size_t *outl, size_t outsize)
{
    if (mac->ctx != nullptr)
        return EVP_MAC_final(mac->ctx, out, outl, outsize) > 0;
    // HMAC_Final is not told the buffer size, so the room is checked first. The provider branch
    // passes outsize on instead.
    if (outsize < HMAC_size(mac->hctx))
        return 0;
    unsigned int len = 0;
    if (HMAC_Final(mac->hctx, out, &len) <= 0)
        return 0;
    if (outl != nullptr)
        *outl = len;
    return 1;
}

size_t ssl_ticket_mac_size(TLS_TICKET_MAC *mac)
{
    if (mac->ctx != nullptr)
        return EVP_MAC_CTX_get_mac_size(mac->ctx);
    return HMAC_size(mac->hctx);
}

EVP_MAC_CTX *ssl_ticket_mac_get0_provider_ctx(TLS_TICKET_MAC *mac) { return mac->ctx; }

HMAC_CTX *ssl_ticket_mac_get0_hmac_ctx(TLS_TICKET_MAC *mac) { return mac->hctx; }

int SSL_CTX_set_tlsext_ticket_key_evp_cb(SSL_CTX *ctx, SSL_ticket_key_evp_cb cb)
{
    ctx->ticket_key_evp_cb = cb;
    return 1;
}

// ---- Decryption ----

int tls1_tickets_allowed(SSL_CONNECTION *sc)
{
    // The security callback's say on tickets arrives with the security
    // levels; until then only the option decides.
    return (sc->options & SSL_OP_NO_TICKET) == 0;
}

int ssl_ticket_from_client_hello(SSL_CONNECTION *sc, const ssl_hello_ticket_view *hello,
                                 SSL_SESSION **ret)
{
    *ret = nullptr;
    // Cleared for each hello, so it ends up set only if ssl_ticket_decrypt or ssl_get_prev_session
    // wants a new ticket sent.
    sc->ticket_expected = 0;
    // The version test is limited to TLS because DTLS numbers its versions on another scale.
    const bool old = !ssl_method_is_dtls(sc->ssl.method) && sc->version < TLS1_VERSION;
    if (old || !tls1_tickets_allowed(sc) || !hello->has_ticket_ext)
        return SSL_TICKET_NONE;
    return ssl_ticket_decrypt(sc, hello->ticket, hello->ticket_len, hello->session_id,
                              hello->session_id_len, ret);
}

int ssl_ticket_decrypt(SSL_CONNECTION *sc, const unsigned char *etick, size_t eticklen,
                       const unsigned char *sess_id, size_t sesslen, SSL_SESSION **psess)
{
    SSL_CTX *tctx = sc->session_ctx;
    SSL_SESSION *sess = nullptr;
    size_t remaining = eticklen;
    // Before TLS 1.3, a session secret callback takes the place of tickets: a non-empty ticket is
    // not decrypted, and no new ticket is requested below.
    const bool app_secret = !ssl_session_is_tls13(sc) && sc->session_secret_cb != nullptr;
    int ret;
    if (eticklen == 0) {
        ret = SSL_TICKET_EMPTY;
    } else if (app_secret || eticklen < kTicketMinLen) {
        ret = SSL_TICKET_NO_DECRYPT;
    } else {
        TLS_TICKET_MAC *hctx = ssl_ticket_mac_new(tctx);
        EVP_CIPHER_CTX *cctx = hctx != nullptr ? EVP_CIPHER_CTX_new() : nullptr;
        if (cctx == nullptr)
            ret = SSL_TICKET_FATAL_ERR_MALLOC;
        else
            ret = decrypt_ticket(sc, etick, eticklen, sess_id, sesslen, &sess, hctx, cctx,
                                 &remaining);
        ssl_ticket_mac_free(hctx);
        EVP_CIPHER_CTX_free(cctx);
    }

    // The test relies on the numeric order of the status codes: those below EMPTY bypass the
    // application. The callback also hears of empty and undecryptable tickets, with a null
    // session.
    if (tctx->ticket_dec_cb != nullptr && ret >= SSL_TICKET_EMPTY) {
        // The callback is given at most the 16 key name bytes, and fewer when less remains: an
        // empty ticket gives 0 and a 10-byte one gives 10.
        const size_t keyname_len = remaining > kKeyNameLen ? kKeyNameLen : remaining;
        const int answer =
            tctx->ticket_dec_cb(sc->user_ssl, sess, etick, keyname_len, ret, tctx->ticket_cb_arg);
        ret = apply_verdict(answer, ret, &sess);
    }
    if (!app_secret
        && (ret == SSL_TICKET_EMPTY || ret == SSL_TICKET_NO_DECRYPT
            || ret == SSL_TICKET_SUCCESS_RENEW))
        sc->ticket_expected = 1;
    *psess = sess;
    return ret;
}
