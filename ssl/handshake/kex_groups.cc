// Key exchange per group: key generation from the context's group table,
// and the shared secret by derivation (ECDHE, FFDHE) or by encapsulation
// and decapsulation (ML-KEM and its hybrids), handed to the schedule at
// once or kept as the premaster.
#include "../config/config_local.h"
#include "hs_local.h"
#include "tessarn/err.h"
#include "tessarn/evp_pkey.h"

namespace {

// Generates keys for a named group and turns a pair of keys, or a key and a ciphertext, into a
// shared secret. The three secret functions share one shape: key_ctx makes the context, a call
// with null output asks for sizes, a second call fills the buffers, and take_secret consumes the
// result. Depending on use_now, the secret goes to the key schedule at once or waits in
// s->s3.premaster.
bool conn_is_tls13(const SSL_CONNECTION *s)
{
    return s->version == TLS1_3_VERSION || s->version == DTLS1_3_VERSION;
}

// Hands over or keeps a secret; a secret not kept is wiped and freed.
int take_secret(SSL_CONNECTION *s, unsigned char *secret, size_t len, int use_now)
{
    // Below TLS 1.3 ssl_use_shared_secret wipes the buffer but does not free it, so the free
    // belongs here, on success and failure alike.
    if (use_now) {
        const int ok = ssl_use_shared_secret(s, secret, len);
        TSRN_clear_free(secret, len);
        return ok;
    }
    // An earlier premaster is wiped before it is replaced. From here on the connection owns the
    // new buffer.
    if (s->s3.premaster != nullptr)
        TSRN_clear_free(s->s3.premaster, s->s3.premaster_len);
    s->s3.premaster = secret;
    s->s3.premaster_len = len;
    return 1;
}

// With params set, an unknown group quietly gives null, so the caller can go on without it; for a
// key the same case is fatal.
EVP_PKEY *generate(SSL_CONNECTION *s, uint16_t id, bool params)
{
    SSL_CTX *ctx = s->ssl.ctx;
    const TLS_GROUP_RECORD *g = tls1_find_group_by_id(ctx, id);
    if (g == nullptr) {
        if (!params)
            TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_name(ctx->libctx, g->algorithm, ctx->propq);
    EVP_PKEY *pkey = nullptr;
    const bool init = pctx != nullptr && (params ? EVP_PKEY_paramgen_init(pctx) : EVP_PKEY_keygen_init(pctx)) > 0;
    const bool named = init && EVP_PKEY_CTX_set_group_name(pctx, g->realname) > 0;
    if (!named || EVP_PKEY_generate(pctx, &pkey) <= 0) {
        EVP_PKEY_free(pkey);
        pkey = nullptr;
        // For parameters, a failed context, init or generation is silent, while a group name
        // refused after a good init is fatal. For keys, all of them are fatal.
        if (!params || (init && !named))
            TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
    }
    EVP_PKEY_CTX_free(pctx);
    return pkey;
}

// The key-operation context of a key; a missing key is fatal.
EVP_PKEY_CTX *key_ctx(SSL_CONNECTION *s, EVP_PKEY *key)
{
    if (key == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    SSL_CTX *ctx = s->ssl.ctx;
    // Can return null without an alert; the callers test the context and raise it themselves.
    return EVP_PKEY_CTX_new_from_pkey(ctx->libctx, key, ctx->propq);
}

}  // namespace

EVP_PKEY *ssl_generate_pkey_group(SSL_CONNECTION *s, uint16_t id) { return generate(s, id, false); }

EVP_PKEY *ssl_generate_param_group(SSL_CONNECTION *s, uint16_t id) { return generate(s, id, true); }

// Makes a fresh key in the group of pm, which stays the caller's. Failures give null without an
// alert.
EVP_PKEY *ssl_generate_pkey_from_params(SSL_CONNECTION *s, EVP_PKEY *pm)
{
    if (pm == nullptr)
        return nullptr;
    SSL_CTX *ctx = s->ssl.ctx;
    EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_pkey(ctx->libctx, pm, ctx->propq);
    EVP_PKEY *pkey = nullptr;
    if (pctx == nullptr || EVP_PKEY_keygen_init(pctx) <= 0 || EVP_PKEY_generate(pctx, &pkey) <= 0) {
        EVP_PKEY_free(pkey);
        pkey = nullptr;
    }
    EVP_PKEY_CTX_free(pctx);
    return pkey;
}

int ssl_derive(SSL_CONNECTION *s, EVP_PKEY *privkey, EVP_PKEY *pubkey, int use_now)
{
    // A missing peer key is treated as a missing private key, so key_ctx raises the alert for both
    // and nothing has been allocated at the return.
    if (pubkey == nullptr)
        privkey = nullptr;
    EVP_PKEY_CTX *pctx = key_ctx(s, privkey);
    if (privkey == nullptr)
        return 0;
    size_t len = 0;
    unsigned char *secret = nullptr;
    int ok = 0;
    // TLS 1.3 wants a finite-field DH secret at the full length of the prime: with a 2048-bit
    // prime it stays 256 bytes even if it starts with a zero byte. Earlier versions strip such
    // zeros, so padding is not set for them.
    if (pctx == nullptr || EVP_PKEY_derive_init(pctx) <= 0 || EVP_PKEY_derive_set_peer(pctx, pubkey) <= 0
        || (conn_is_tls13(s) && EVP_PKEY_is_a(privkey, "DH") && EVP_PKEY_CTX_set_dh_pad(pctx, 1) <= 0)
        || EVP_PKEY_derive(pctx, nullptr, &len) <= 0) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    } else if ((secret = static_cast<unsigned char *>(TSRN_malloc(len))) == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_CRYPTO_LIB);
    } else if (EVP_PKEY_derive(pctx, secret, &len) <= 0) {
        // The setup has succeeded by now, so a failure is put down to the peer's value.
        TSRN_HS_FATAL(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_KEY_SHARE);
        TSRN_clear_free(secret, len);
        secret = nullptr;
    } else {
        // take_secret owns the buffer whatever it returns, so it must not be touched again.
        ok = take_secret(s, secret, len, use_now);
        secret = nullptr;
    }
    EVP_PKEY_CTX_free(pctx);
    return ok;
}

// On success *ctp is a heap buffer the caller must free; on failure neither output is written.
int ssl_encapsulate(SSL_CONNECTION *s, EVP_PKEY *pubkey, unsigned char **ctp, size_t *ctlenp,
                    int use_now)
{
    EVP_PKEY_CTX *pctx = key_ctx(s, pubkey);
    if (pubkey == nullptr)
        return 0;
    size_t ctlen = 0, len = 0;
    unsigned char *ct = nullptr, *secret = nullptr;
    int ok = 0;
    if (pctx == nullptr || EVP_PKEY_encapsulate_init(pctx, nullptr) <= 0
        || EVP_PKEY_encapsulate(pctx, nullptr, &ctlen, nullptr, &len) <= 0 || ctlen == 0 || len == 0) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    } else if ((ct = static_cast<unsigned char *>(TSRN_malloc(ctlen))) == nullptr
               || (secret = static_cast<unsigned char *>(TSRN_malloc(len))) == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_CRYPTO_LIB);
    } else if (EVP_PKEY_encapsulate(pctx, ct, &ctlen, secret, &len) <= 0) {
        TSRN_HS_FATAL(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_KEY_SHARE);
    } else {
        ok = take_secret(s, secret, len, use_now);
        // Already consumed, even if take_secret failed; without this the cleanup below would free
        // it twice.
        secret = nullptr;
        if (ok) {
            *ctp = ct;
            *ctlenp = ctlen;
            // The ciphertext now belongs to the caller, so the shared free below must not see it.
            // If the secret was refused, ct is still set and is freed there.
            ct = nullptr;
        }
    }
    if (secret != nullptr)
        TSRN_clear_free(secret, len);
    TSRN_free(ct);
    EVP_PKEY_CTX_free(pctx);
    return ok;
}

int ssl_decapsulate(SSL_CONNECTION *s, EVP_PKEY *privkey, const unsigned char *ct, size_t ctlen,
                    int use_now)
{
    EVP_PKEY_CTX *pctx = key_ctx(s, privkey);
    if (privkey == nullptr)
        return 0;
    size_t len = 0;
    unsigned char *secret = nullptr;
    int ok = 0;
    if (pctx == nullptr || EVP_PKEY_decapsulate_init(pctx, nullptr) <= 0
        || EVP_PKEY_decapsulate(pctx, nullptr, &len, ct, ctlen) <= 0) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    } else if ((secret = static_cast<unsigned char *>(TSRN_malloc(len))) == nullptr) {
        // ML-KEM answers an altered ciphertext of the right length with a pseudorandom secret
        // instead of an error, so such a mismatch shows up later, when the two sides' keys differ.
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_CRYPTO_LIB);
    } else if (EVP_PKEY_decapsulate(pctx, secret, &len, ct, ctlen) <= 0) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        TSRN_clear_free(secret, len);
    } else {
        ok = take_secret(s, secret, len, use_now);
    }
    EVP_PKEY_CTX_free(pctx);
    return ok;
}
