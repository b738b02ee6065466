// The TLS 1.3 and DTLS 1.3 derivation steps: HKDF-Expand-Label under the
// connection's label prefix, HKDF-Extract with the "derived" step, the
// handshake and master secrets, finished keys, traffic keys and IVs, and
// the pending cipher state.
#include <cstring>

#include "hs_local.h"
#include "internal/obj_nids.h"
#include "tessarn/err.h"
#include "tessarn/params.h"

namespace {

// Turns handshake secrets into traffic secrets, keys and IVs, and sets the pending cipher state on
// the connection. Secrets are chained by tls13_generate_secret, each one salting the next, and
// derive_secret_key_and_iv expands one into a traffic secret and then the record keys. On a
// connection both steps try the direct HMAC path first and fall back to a provider KDF context
// kept in s->s3.hs beside the digest it was last set up for. tls13_prepare_cipher_state must run
// before keys are derived for an integrity-only suite, since the key length then comes from the
// state it stores.
constexpr unsigned char kTls13Prefix[] = "tls13 ";
// No trailing space here: both prefixes are exactly six bytes, the length the connection's callers
// pass as a literal and the direct path copies.
constexpr unsigned char kDtls13Prefix[] = "dtls13";
// A mask of two bits, tested against algorithm_enc: either bit set selects the 8-byte tag.
constexpr uint32_t kCcm8Suites = 0x30000;  // AES-128/256-CCM with 8-byte tags

bool conn_is_dtls(const SSL_CONNECTION *s)
{
    return (s->ssl.method->enc->family_flags & SSL_ENC_FLAG_DTLS) != 0;
}

const unsigned char *prefix_of(const SSL_CONNECTION *s)
{
    return conn_is_dtls(s) ? kDtls13Prefix : kTls13Prefix;
}


}  // namespace

// Expands with a KDF the caller has already fetched and still owns afterwards. secret must hold a
// full digest's worth of bytes, because no length is passed for it. With raise_error zero, the
// failures detected here add no error of their own, for callers that report in their own way.
int tsrn_hkdf_expand_with(EVP_KDF *kdf, const char *propq, const EVP_MD *md,
                          const unsigned char *secret, const unsigned char *prefix,
                          size_t prefixlen, const unsigned char *label, size_t labellen,
                          const unsigned char *data, size_t datalen, unsigned char *out,
                          size_t outlen, int raise_error)
{
    // The label length goes into a single byte together with the six-byte prefix: 6 + 249 = 255
    // just fits, while 250 would make 256.
    if (labellen >= 250) {
        if (raise_error)
            ERR_raise(ERR_LIB_SSL, SSL_R_TLS_ILLEGAL_EXPORTER_LABEL);
        return 0;
    }
    const int hashlen = md != nullptr ? EVP_MD_get_size(md) : 0;
    if (hashlen <= 0) {
        if (raise_error)
            ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // A fresh context for each call, so no input of an earlier derivation can linger in it.
    EVP_KDF_CTX *kctx = EVP_KDF_CTX_new(kdf);
    if (kctx == nullptr)
        return 0;
    int mode = 2;  // expand only
    TSRN_PARAM params[8];
    size_t n = 0;
    params[n++] = TSRN_PARAM_construct_int("mode", &mode);
    params[n++] = TSRN_PARAM_construct_utf8_string("digest", const_cast<char *>(EVP_MD_get0_name(md)), 0);
    params[n++] = TSRN_PARAM_construct_octet_string("key", const_cast<unsigned char *>(secret), (size_t)hashlen);
    params[n++] = TSRN_PARAM_construct_octet_string("prefix", const_cast<unsigned char *>(prefix), prefixlen);
    params[n++] = TSRN_PARAM_construct_octet_string("label", const_cast<unsigned char *>(label), labellen);
    // Leaving the parameter out is enough for an absent context here, because the new context has
    // no older data to replace.
    if (data != nullptr)
        params[n++] = TSRN_PARAM_construct_octet_string("data", const_cast<unsigned char *>(data), datalen);
    if (propq != nullptr)
        params[n++] = TSRN_PARAM_construct_utf8_string("properties", const_cast<char *>(propq), 0);
    // With both optional entries present, seven parameters precede the terminator and fill the
    // array of eight; a further parameter needs a larger array.
    params[n] = TSRN_PARAM_construct_end();
    const int ok = EVP_KDF_derive(kctx, out, outlen, params) > 0;
    EVP_KDF_CTX_free(kctx);
    if (!ok && raise_error)
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
    return ok;
}

// Fetches the KDF by name, uses it once and drops the reference whether or not the derivation
// worked. It needs no connection, at the price of a lookup per call.
int hkdf_expand(TSRN_LIB_CTX *libctx, const char *propq, const EVP_MD *md,
                const unsigned char *secret, const unsigned char *prefix, size_t prefixlen,
                const unsigned char *label, size_t labellen, const unsigned char *data,
                size_t datalen, unsigned char *out, size_t outlen, int raise_error)
{
    EVP_KDF *kdf = EVP_KDF_fetch(libctx, "TLS13-KDF", propq);
    if (kdf == nullptr) {
        if (raise_error)
            ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    const int ok = tsrn_hkdf_expand_with(kdf, propq, md, secret, prefix, prefixlen, label, labellen,
                                         data, datalen, out, outlen, raise_error);
    EVP_KDF_free(kdf);
    return ok;
}

// With no connection to ask for its protocol, the TLS prefix is fixed here; the result differs
// from what a DTLS connection derives from the same secret and label.
int tls13_hkdf_expand_plain(TSRN_LIB_CTX *libctx, const char *propq, const EVP_MD *md,
                            const unsigned char *secret, const unsigned char *label,
                            size_t labellen, const unsigned char *data, size_t datalen,
                            unsigned char *out, size_t outlen, int raise_error)
{
    return hkdf_expand(libctx, propq, md, secret, kTls13Prefix, 6, label, labellen, data, datalen,
                       out, outlen, raise_error);
}

// The connection keeps one expansion context: the digest is set when it
// changes, every other input on each call (an absent context as empty).
int tls13_hkdf_expand(SSL_CONNECTION *s, const EVP_MD *md, const unsigned char *secret,
                      const unsigned char *label, size_t labellen, const unsigned char *data,
                      size_t datalen, unsigned char *out, size_t outlen, int fatal)
{
    SSL_CTX *ctx = s->ssl.ctx;
    tsrn_hs_keys &h = s->s3.hs;
    const int hashlen = md != nullptr ? EVP_MD_get_size(md) : 0;
    // direct has three outcomes: 1 means done, 0 means the direct path ran and failed, and -1
    // means it does not serve this digest or these lengths. Only -1 goes on to the provider
    // context; a 0 is final.
    int ok = 0, direct = -1;
    if (labellen >= 250) {
        ERR_raise(ERR_LIB_SSL, SSL_R_TLS_ILLEGAL_EXPORTER_LABEL);
    } else if (hashlen <= 0) {
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
    } else if ((direct = tls13_direct_expand(s, md, secret, prefix_of(s), label, labellen, data,
                                             data != nullptr ? datalen : 0, out, outlen))
               >= 0) {
        ok = direct;
        if (!ok)
            ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
    } else if (h.expand_ctx != nullptr || (h.expand_ctx = EVP_KDF_CTX_new(ctx->tls13kdf)) != nullptr) {
        int mode = 2;  // expand only
        TSRN_PARAM params[8];
        size_t n = 0;
        // The kept context retains mode, digest and properties between calls, so they are sent
        // again only when the digest pointer differs from the one last used with success.
        if (h.expand_md != md) {
            params[n++] = TSRN_PARAM_construct_int("mode", &mode);
            params[n++] = TSRN_PARAM_construct_utf8_string("digest", const_cast<char *>(EVP_MD_get0_name(md)), 0);
            if (ctx->propq != nullptr)
                params[n++] = TSRN_PARAM_construct_utf8_string("properties", ctx->propq, 0);
        }
        params[n++] = TSRN_PARAM_construct_octet_string("key", const_cast<unsigned char *>(secret), (size_t)hashlen);
        params[n++] = TSRN_PARAM_construct_octet_string("prefix", const_cast<unsigned char *>(prefix_of(s)), 6);
        params[n++] = TSRN_PARAM_construct_octet_string("label", const_cast<unsigned char *>(label), labellen);
        // The context data must be sent even when absent, or the kept context would reuse the
        // previous call's. The label pointer merely supplies a non-null address; with length 0
        // nothing is read from it.
        params[n++] = TSRN_PARAM_construct_octet_string(
            "data", const_cast<unsigned char *>(data != nullptr ? data : label), data != nullptr ? datalen : 0);
        params[n] = TSRN_PARAM_construct_end();
        ok = EVP_KDF_derive(h.expand_ctx, out, outlen, params) > 0;
        // Forgetting the digest after a failure makes the next call send the full set-up again
        // instead of relying on a half-configured context.
        h.expand_md = ok ? md : nullptr;
        if (!ok)
            ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
    }
    if (!ok && fatal)
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    return ok;
}

// HKDF-Extract with the "derived" step of the previous secret. Without a
// previous secret the salt is hash-size zeros (a fresh context); after one,
// the connection's kept context runs with the salt and the input (zeros of
// the hash size when none is given) set on every call.
int tls13_generate_secret(SSL_CONNECTION *s, const EVP_MD *md, const unsigned char *prevsecret,
                          const unsigned char *insecret, size_t insecretlen,
                          unsigned char *outsecret)
{
    SSL_CTX *ctx = s->ssl.ctx;
    tsrn_hs_keys &h = s->s3.hs;
    const int mdleni = md != nullptr ? EVP_MD_get_size(md) : 0;
    // True when there is a previous secret to use as salt. It also decides ownership: a kept
    // context belongs to the connection, the other is freed below.
    const bool kept = prevsecret != nullptr;
    // The upper bound also keeps reads of the zero block, which is EVP_MAX_MD_SIZE long, within
    // range.
    if (mdleni > 0 && mdleni <= EVP_MAX_MD_SIZE) {
        const int direct = tls13_direct_extract(s, md, prevsecret, prefix_of(s), insecret,
                                                insecretlen, outsecret);
        // As in the expansion, a negative result alone leads to the provider path. One such case
        // is an input that is non-null but of length zero.
        if (direct >= 0) {
            if (!direct)
                TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return direct;
        }
    }
    EVP_KDF_CTX *kctx = nullptr;
    if (mdleni > 0 && mdleni <= EVP_MAX_MD_SIZE) {
        if (!kept)
            kctx = EVP_KDF_CTX_new(ctx->tls13kdf);
        else if ((kctx = h.extract_ctx) == nullptr)
            kctx = h.extract_ctx = EVP_KDF_CTX_new(ctx->tls13kdf);
    }
    if (kctx == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    static const unsigned char kDerived[] = "derived";
    static const unsigned char kZeros[EVP_MAX_MD_SIZE] = {};
    int mode = 1;  // extract only
    TSRN_PARAM params[9];
    size_t n = 0;
    // A fresh context needs the whole set-up each time; the kept one only after a digest change or
    // a failed run.
    if (!kept || h.extract_md != md) {
        params[n++] = TSRN_PARAM_construct_int("mode", &mode);
        params[n++] = TSRN_PARAM_construct_utf8_string("digest", const_cast<char *>(EVP_MD_get0_name(md)), 0);
        params[n++] = TSRN_PARAM_construct_octet_string("prefix", const_cast<unsigned char *>(prefix_of(s)), 6);
        params[n++] = TSRN_PARAM_construct_octet_string("label", const_cast<unsigned char *>(kDerived), 7);
        if (ctx->propq != nullptr)
            params[n++] = TSRN_PARAM_construct_utf8_string("properties", ctx->propq, 0);
    }
    // On the kept context a missing input must be overwritten with zeros, otherwise the input
    // secret of the preceding extraction would be mixed in again. A fresh context has none to
    // replace, so the key is left out.
    if (insecret != nullptr)
        params[n++] = TSRN_PARAM_construct_octet_string("key", const_cast<unsigned char *>(insecret), insecretlen);
    else if (kept)
        params[n++] = TSRN_PARAM_construct_octet_string("key", const_cast<unsigned char *>(kZeros), (size_t)mdleni);
    if (kept)
        params[n++] = TSRN_PARAM_construct_octet_string("salt", const_cast<unsigned char *>(prevsecret), (size_t)mdleni);
    params[n] = TSRN_PARAM_construct_end();
    const int ok = EVP_KDF_derive(kctx, outsecret, (size_t)mdleni, params) > 0;
    if (kept)
        h.extract_md = ok ? md : nullptr;
    else
        EVP_KDF_CTX_free(kctx);
    if (!ok)
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    return ok;
}

// Uses the stored early secret as the previous one, so that must have been generated first.
// insecret is the key-exchange result, or null for hash-size zeros.
int tls13_derive_handshake_secret(SSL_CONNECTION *s, const unsigned char *insecret,
                                  size_t insecretlen)
{
    tsrn_hs_keys &h = s->s3.hs;
    return tls13_generate_secret(s, ssl_handshake_digest(s), h.early_secret, insecret,
                                 insecretlen, h.handshake_secret);
}

// Extracts from prev with no new input, so zeros take its place. out needs room for one digest,
// and *secret_size is written only on success: 48 for a SHA-384 suite.
int tls13_generate_master_secret(SSL_CONNECTION *s, unsigned char *out, unsigned char *prev,
                                 size_t, size_t *secret_size)
{
    const EVP_MD *md = ssl_handshake_digest(s);
    if (!tls13_generate_secret(s, md, prev, nullptr, 0, out))
        return 0;
    *secret_size = (size_t)EVP_MD_get_size(md);
    return 1;
}

// Expands with an empty context; the literal 8 leaves out the string's terminator. A failure has
// already raised the fatal alert when this returns.
int tls13_derive_finished_key(SSL_CONNECTION *s, const EVP_MD *md, const unsigned char *secret,
                              unsigned char *fin, size_t finlen)
{
    static const unsigned char kFinished[] = "finished";
    return tls13_hkdf_expand(s, md, secret, kFinished, 8, nullptr, 0, fin, finlen, 1);
}

// Works in two stages: insecret, label and transcript hash give secret, then secret alone gives
// key, IV and, for DTLS, the record-number key. The lengths are settled between the stages, as
// outputs for the caller. On entry *iv must point to the caller's own buffer; on return it may
// point to an allocated block, even if a later expansion failed.
int derive_secret_key_and_iv(SSL_CONNECTION *s, const EVP_MD *md, const EVP_CIPHER *ciph,
                             int mac_type, const EVP_MD *mac_md, const unsigned char *insecret,
                             const unsigned char *hash, const unsigned char *label,
                             size_t labellen, unsigned char *secret, unsigned char *snkey,
                             unsigned char *key, size_t *keylen, unsigned char **iv,
                             size_t *ivlen, size_t *taglen)
{
    const int hashleni = md != nullptr ? EVP_MD_get_size(md) : 0;
    if (hashleni <= 0) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
        return 0;
    }
    const size_t hashlen = (size_t)hashleni;
    if (!tls13_hkdf_expand(s, md, insecret, label, labellen, hash, hash != nullptr ? hashlen : 0,
                           secret, hashlen, 1))
        return 0;
    // An integrity-only suite has no cipher key, so the key is the MAC secret and both IV and tag
    // take the digest's size. With SHA-256 that makes *ivlen 32, which exceeds the 16-byte buffer
    // and leads to the allocation below.
    if (EVP_CIPHER_is_a(ciph, "NULL") && mac_md != nullptr && mac_type == NID_HMAC) {
        const int m = EVP_MD_get_size(mac_md);
        if (m <= 0) {
            TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        *keylen = s->s3.hs.new_mac_secret_size;
        *ivlen = *taglen = (size_t)m;
    } else {
        *keylen = (size_t)EVP_CIPHER_get_key_length(ciph);
        // For CCM the tag length comes from the suite, as the mode alone does not tell 8-byte tags
        // from 16-byte ones. The session's suite stands in while no new one is set.
        if (EVP_CIPHER_get_mode(ciph) == EVP_CIPH_CCM_MODE) {
            const SSL_CIPHER *c = s->new_cipher;
            if (c == nullptr && s->session != nullptr)
                c = s->session->cipher;
            if (c == nullptr) {
                TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
                return 0;
            }
            *ivlen = 12;
            *taglen = (c->algorithm_enc & kCcm8Suites) != 0 ? 8 : 16;
        } else {
            const int ivl = EVP_CIPHER_get_iv_length(ciph);
            if (ivl < 0) {
                TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
                return 0;
            }
            *taglen = 16;
            *ivlen = (size_t)ivl;
        }
    }
    // Checked before the expansions, which write *keylen bytes to key and again to snkey.
    if (*keylen > EVP_MAX_KEY_LENGTH) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (*ivlen > EVP_MAX_IV_LENGTH) {
        // The caller's buffer takes 16 bytes; a longer IV (an integrity-only
        // suite's) gets its own block, which the caller wipes and frees.
        if ((*iv = static_cast<unsigned char *>(TSRN_malloc(*ivlen))) == nullptr) {
            TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_CRYPTO_LIB);
            return 0;
        }
    }
    static const unsigned char kKey[] = "key", kIv[] = "iv", kSn[] = "sn";
    // All of these expand from the same secret, so the direct path can key its HMAC core once for
    // them. The explicit lengths 3, 2 and 2 omit the terminators.
    if (!tls13_hkdf_expand(s, md, secret, kKey, 3, nullptr, 0, key, *keylen, 1)
        || !tls13_hkdf_expand(s, md, secret, kIv, 2, nullptr, 0, *iv, *ivlen, 1)
        || (conn_is_dtls(s) && snkey != nullptr
            && !tls13_hkdf_expand(s, md, secret, kSn, 2, nullptr, 0, snkey, *keylen, 1)))
        return 0;
    return 1;
}

int tls13_prepare_cipher_state(SSL_CONNECTION *s)
{
    tsrn_hs_keys &h = s->s3.hs;
    SSL_CTX *ctx = s->ssl.ctx;
    const SSL_CIPHER *c = s->new_cipher;
    if (c == nullptr || s->session == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // Recorded before the lookups, so the session keeps the suite even if they fail.
    s->session->cipher = c;
    s->session->cipher_id = c->id;
    const EVP_CIPHER *enc = nullptr, *sn = nullptr;
    const EVP_MD *md = nullptr;
    int mac_type = NID_UNDEF;
    size_t mac_size = 0;
    // Results are gathered in locals first, so a failure leaves the connection's earlier pending
    // state untouched. sn stays null outside DTLS.
    if (!ssl_suite_cipher_object(ctx, c, &enc) || enc == nullptr
        || (conn_is_dtls(s) && !ssl_suite_record_number_cipher(ctx, c, &sn))
        || !ssl_suite_digest_object(ctx, c, &md, &mac_type, &mac_size)) {
        EVP_CIPHER_free(const_cast<EVP_CIPHER *>(enc));
        EVP_CIPHER_free(const_cast<EVP_CIPHER *>(sn));
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // The old objects are released only now that replacements exist; the connection then holds the
    // new references until the next call swaps them out.
    EVP_CIPHER_free(const_cast<EVP_CIPHER *>(h.new_sym_enc));
    EVP_CIPHER_free(const_cast<EVP_CIPHER *>(h.new_sn_enc));
    EVP_MD_free(const_cast<EVP_MD *>(h.new_hash));
    h.new_sym_enc = enc;
    h.new_sn_enc = sn;
    h.new_hash = md;
    h.new_mac_pkey_type = mac_type;
    h.new_mac_secret_size = mac_size;
    return 1;
}

// Codes 109 and 116 go out unchanged; others, such as 40, take the mapping of tls1_map_alert.
int tls13_map_alert(int code)
{
    if (code == 109 || code == 116)
        return code;
    return tls1_map_alert(code);
}
