// Installing TLS 1.3 and DTLS 1.3 keys: one direction's traffic secret,
// key and IV for early data, the handshake or application data, the saved
// transcript hashes, the Finished MAC, key updates and the exporter.
#include <cstring>

#include "hs_local.h"
#include "../dtls/d1_state.h"
#include "internal/obj_nids.h"
#include "tessarn/err.h"
#include "tessarn/params.h"

namespace {

constexpr size_t kSecretMax = TSRN_HS_SECRET_MAX;
constexpr int kEarlyConnecting = 2;  // the client is sending its early-data hello

// Key material of one installation, wiped when it goes out of scope.
struct KeyMaterial {
    unsigned char secret[kSecretMax] = {};
    unsigned char key[EVP_MAX_KEY_LENGTH] = {};
    unsigned char snkey[EVP_MAX_KEY_LENGTH] = {};
    unsigned char iv_intern[EVP_MAX_IV_LENGTH] = {};
    unsigned char hash[TSRN_MAX_HANDSHAKE_HASH] = {};
    // Starts at the inline buffer. The derivation gets the address of this pointer and may put a
    // buffer of its own there, which the destructor then frees.
    unsigned char *iv = iv_intern;
    size_t keylen = 0, ivlen = 0, taglen = 0, hashlen = 0;
    KeyMaterial() = default;
    // Copying is ruled out because a copied iv would point into the other object's buffer, or be
    // freed twice.
    KeyMaterial(const KeyMaterial &) = delete;
    KeyMaterial &operator=(const KeyMaterial &) = delete;
    ~KeyMaterial()
    {
        // ivlen has to match the replaced buffer, because that many bytes are wiped before it is
        // freed.
        if (iv != iv_intern)
            TSRN_clear_free(iv, ivlen);
        TESSARN_wipe(secret, sizeof(secret));
        TESSARN_wipe(key, sizeof(key));
        TESSARN_wipe(snkey, sizeof(snkey));
        TESSARN_wipe(iv_intern, sizeof(iv_intern));
        TESSARN_wipe(hash, sizeof(hash));
    }
};

// The algorithm objects a derivation runs with; the early-data ones are
// references of their own.
struct Algorithms {
    const EVP_MD *md = nullptr;
    const EVP_CIPHER *cipher = nullptr;
    const EVP_CIPHER *sn = nullptr;
    const EVP_MD *mac_md = nullptr;
    int mac_type = NID_UNDEF;
    // False while the objects are borrowed from the connection, as pending_algorithms leaves them;
    // true when this object must release them.
    bool owned = false;
    Algorithms() = default;
    Algorithms(const Algorithms &) = delete;
    Algorithms &operator=(const Algorithms &) = delete;
    ~Algorithms()
    {
        if (!owned)
            return;
        // md is not released even when owned is set, since both ways of filling it only look up a
        // digest held elsewhere.
        EVP_CIPHER_free(const_cast<EVP_CIPHER *>(cipher));
        EVP_CIPHER_free(const_cast<EVP_CIPHER *>(sn));
        EVP_MD_free(const_cast<EVP_MD *>(mac_md));
    }
};

bool conn_is_dtls(const SSL_CONNECTION *s)
{
    return (s->ssl.method->enc->family_flags & SSL_ENC_FLAG_DTLS) != 0;
}

// Borrows the negotiated suite's objects, so the result must not outlive the connection's pending
// key state.
void pending_algorithms(const SSL_CONNECTION *s, Algorithms &a)
{
    const tsrn_hs_keys &h = s->s3.hs;
    a.md = ssl_handshake_digest(s);
    a.cipher = h.new_sym_enc;
    a.sn = h.new_sn_enc;
    a.mac_md = h.new_hash;
    a.mac_type = h.new_mac_pkey_type;
}

// The early-data algorithms and the hash of the buffered ClientHello.
int early_algorithms(SSL_CONNECTION *s, Algorithms &a, KeyMaterial &km)
{
    SSL_CTX *ctx = s->ssl.ctx;
    const SSL_SESSION *sess = s->session;
    // A client whose early data goes with its external PSK (the resumption
    // session allows none) protects it with that PSK's suite and limit.
    if (!s->server && s->rlayer.early_data_state == kEarlyConnecting && s->max_early_data > 0
        && (sess == nullptr || sess->max_early_data == 0)) {
        // The PSK's session is taken only if its limit equals the connection's. With
        // s->max_early_data at 16384 and a PSK session limit of 8192 the two disagree, and the
        // handshake fails.
        sess = s->exts.psksession;
        if (sess == nullptr || sess->max_early_data != s->max_early_data) {
            TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
    }
    const SSL_CIPHER *c = sess != nullptr ? sess->cipher : nullptr;
    if (c == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, SSL_R_BAD_PSK);
        return 0;
    }
    // Set before the first fetch, so that a failure half way still releases what was already
    // fetched.
    a.owned = true;
    int mac_type = NID_UNDEF;
    // The record-number cipher is needed for DTLS alone, and a separate MAC digest only for suites
    // that are not AEAD.
    if (!ssl_suite_cipher_object(ctx, c, &a.cipher) || a.cipher == nullptr
        || (conn_is_dtls(s) && !ssl_suite_record_number_cipher(ctx, c, &a.sn))
        || (c->algorithm_mac != SSL_AEAD
            && !ssl_suite_digest_object(ctx, c, &a.mac_md, &mac_type, nullptr))) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    a.mac_type = mac_type;
    a.md = ssl_digest_by_index(ctx, (int)(c->algorithm2 & 0xFF));
    const tsrn_hs_keys &h = s->s3.hs;
    // The hash is taken from the buffered handshake messages, so this must run while they are
    // still kept.
    if (!h.buf_on || h.buf_len == 0) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, SSL_R_BAD_HANDSHAKE_LENGTH);
        return 0;
    }
    // A digest context of its own is used because early data follows the PSK's suite, whose digest
    // need not be the one negotiated later.
    EVP_MD_CTX *mctx = EVP_MD_CTX_new();
    unsigned int n = 0;
    const int dtls = conn_is_dtls(s);
    // DTLS messages go through their own routine because the DTLS 1.3 transcript leaves out the
    // sequence and fragment fields of the message header.
    const int ok = mctx != nullptr && a.md != nullptr && EVP_DigestInit_ex(mctx, a.md, nullptr)
                   && (dtls ? dtls13_hash_handshake_messages(mctx, h.buf, h.buf_len)
                            : EVP_DigestUpdate(mctx, h.buf, h.buf_len))
                   && EVP_DigestFinal_ex(mctx, km.hash, &n);
    EVP_MD_CTX_free(mctx);
    if (!ok) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    km.hashlen = n;
    return 1;
}

// Derives one secret and writes it to the key log. hashlen is both the length of the transcript
// hash and that of the result, as a TLS 1.3 secret is as long as the digest.
int expand_logged(SSL_CONNECTION *s, const EVP_MD *md, const unsigned char *secret,
                  const char *label, const unsigned char *hash, size_t hashlen,
                  unsigned char *out, const char *log_label)
{
    return tls13_hkdf_expand(s, md, secret, reinterpret_cast<const unsigned char *>(label),
                             strlen(label), hash, hashlen, out, hashlen, 1)
           && ssl_keylog_emit_secret(s, log_label, out, hashlen);
}

}  // namespace

namespace {

constexpr int kKeepEpoch = 0x200;

// DTLS: new keys come with the next epoch of their direction (epoch 1 is
// the early data's), and the message buffers of the old epoch go.
int dtls13_step_epoch(SSL_CONNECTION *s, int which, int write, bool early, bool handshake)
{
    const int dir = write ? SSL3_CC_WRITE : SSL3_CC_READ;
    if ((which & kKeepEpoch) == 0) {
        // Handshake keys belong to epoch 2. Without early data the direction goes from 0 to 1 and
        // then steps again to 2; after early data it is at 1 already and steps once.
        if (!dtls1_increment_epoch(s, dir)
            || (handshake && dtls1_get_epoch(s, dir) == 1 && !dtls1_increment_epoch(s, dir))) {
            TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
    }
    if (s->d1 == nullptr)
        return 1;
    if (!write)
        dtls1_clear_received_buffer(s);
    // A client's early write keys come while its ClientHello may still have to be sent again, so
    // that change keeps the sent messages.
    if (!write || !early)
        dtls1_clear_sent_buffer(s, 1);
    return 1;
}

}  // namespace

// Derives and installs the keys of one direction and one stage. The branches pick the input
// secret, label and transcript hash, and the common part below derives, stores, logs and installs.
// KeyMaterial and Algorithms clean up after themselves, so each step can simply return on failure.
int tls13_change_cipher_state(SSL_CONNECTION *s, int which)
{
    tsrn_hs_keys &h = s->s3.hs;
    KeyMaterial km;
    Algorithms alg;
    const unsigned char *insecret = nullptr;
    // The current transcript hash is the default. The branches for client handshake keys and for
    // application keys replace it with a saved one, because the transcript has moved on by the
    // time those keys are installed.
    const unsigned char *hash = km.hash;
    unsigned char *finsecret = nullptr;
    const char *label = nullptr;
    const char *log_label = nullptr;
    int level = 3;
    const bool early = (which & SSL3_CC_EARLY) != 0;
    const bool handshake = (which & SSL3_CC_HANDSHAKE) != 0;

    if (early) {
        level = 1;
        if (!early_algorithms(s, alg, km))
            return 0;
    } else {
        level = handshake ? 2 : 3;
        pending_algorithms(s, alg);
        if (alg.cipher == nullptr || !ssl3_digest_cached_records(s, 1)
            || !ssl_handshake_hash(s, km.hash, sizeof(km.hash), &km.hashlen))
            return 0;
    }
    const size_t hashlen = km.hashlen;
    // Picks the client's secret for client writes and server reads, so both ends derive the same
    // keys for a direction.
    const bool client_side = ((which & SSL3_CC_CLIENT) && (which & SSL3_CC_WRITE))
                             || ((which & SSL3_CC_SERVER) && (which & SSL3_CC_READ));
    if (client_side) {
        if (early) {
            // The early exporter secret is derived here along with the early traffic keys, from
            // the same ClientHello hash.
            if (!expand_logged(s, alg.md, h.early_secret, "e exp master", km.hash, hashlen,
                               h.early_exporter_master_secret, "EARLY_EXPORTER_SECRET"))
                return 0;
            insecret = h.early_secret;
            label = "c e traffic";
            log_label = "CLIENT_EARLY_TRAFFIC_SECRET";
        } else if (handshake) {
            insecret = h.handshake_secret;
            label = "c hs traffic";
            // tls13_save_handshake_hash must have filled this earlier. The server's handshake
            // branch uses the current hash instead, so it has to run while the transcript still
            // ends with the ServerHello.
            hash = h.handshake_traffic_hash;
            finsecret = h.client_finished_secret;
            log_label = "CLIENT_HANDSHAKE_TRAFFIC_SECRET";
        } else {
            // The resumption secret covers the transcript through the client's Finished, so it
            // takes the current hash, while the traffic secret below takes the saved hash that
            // ends at the server's Finished. Installing these keys before the client's Finished is
            // in the transcript would give a wrong resumption secret.
            if (!tls13_hkdf_expand(s, alg.md, h.master_secret,
                                   reinterpret_cast<const unsigned char *>("res master"), 10,
                                   km.hash, hashlen, h.resumption_master_secret, hashlen, 1))
                return 0;
            insecret = h.master_secret;
            label = "c ap traffic";
            hash = h.server_finished_hash;
            log_label = "CLIENT_TRAFFIC_SECRET_0";
        }
    } else if (handshake) {
        insecret = h.handshake_secret;
        label = "s hs traffic";
        finsecret = h.server_finished_secret;
        log_label = "SERVER_HANDSHAKE_TRAFFIC_SECRET";
    } else {
        insecret = h.master_secret;
        label = "s ap traffic";
        hash = h.server_finished_hash;
        log_label = "SERVER_TRAFFIC_SECRET_0";
    }
    if (!derive_secret_key_and_iv(s, alg.md, alg.cipher, alg.mac_type, alg.mac_md, insecret, hash,
                                  reinterpret_cast<const unsigned char *>(label), strlen(label),
                                  km.secret, km.snkey, km.key, &km.keylen, &km.iv, &km.ivlen,
                                  &km.taglen))
        return 0;
    if (!early && !handshake) {
        // The application secret is kept because tls13_update_key derives its successor from it,
        // and the client's one also yields the Finished key for later client authentication.
        unsigned char *keep = client_side ? h.client_app_traffic_secret : h.server_app_traffic_secret;
        memcpy(keep, km.secret, hashlen);
        // The exporter secret is made once, together with the server's application keys;
        // tls13_export_material refuses to work until exporter_ready is set.
        if (!client_side) {
            if (!expand_logged(s, alg.md, h.master_secret, "exp master", h.server_finished_hash,
                               hashlen, h.exporter_master_secret, "EXPORTER_SECRET"))
                return 0;
            h.exporter_ready = 1;
        }
    }
    // Only the handshake stage sets finsecret, as the Finished messages are authenticated with
    // keys from the handshake traffic secrets.
    if (finsecret != nullptr && !tls13_derive_finished_key(s, alg.md, km.secret, finsecret, hashlen))
        return 0;
    if (!ssl_keylog_emit_secret(s, log_label, km.secret, hashlen))
        return 0;

    const int write = (which & SSL3_CC_WRITE) != 0;
    // The epoch moves before the record layer is created below, so the new keys start in their own
    // epoch.
    if (conn_is_dtls(s) && !dtls13_step_epoch(s, which, write, early, handshake))
        return 0;
    // Plaintext alerts are allowed only when a client installs its early write keys, since the
    // server may not be able to read those; every other change of write keys turns this off again.
    if (write && s->rlayer.wrlmethod != nullptr && s->rlayer.wrl != nullptr
        && s->rlayer.wrlmethod->allow_plaintext_alerts != nullptr)
        s->rlayer.wrlmethod->allow_plaintext_alerts(s->rlayer.wrl,
                                                    early && !s->server ? 1 : 0);
    // The record layer gets the traffic secret as well as the key and IV. The record-number key is
    // passed for DTLS only.
    return ssl_set_new_record_layer(s, s->version, write, level, km.secret, hashlen,
                                    conn_is_dtls(s) ? km.snkey : nullptr, km.key, km.keylen,
                                    km.iv, km.ivlen, nullptr, 0, alg.sn, alg.cipher, km.taglen,
                                    alg.mac_type, alg.mac_md, nullptr, alg.md);
}

// Moves one direction on to its next application secret. It works on the secret stored by
// tls13_change_cipher_state or by the previous update, so application keys must be installed
// first.
int tls13_update_key(SSL_CONNECTION *s, int sending)
{
    tsrn_hs_keys &h = s->s3.hs;
    KeyMaterial km;
    Algorithms alg;
    pending_algorithms(s, alg);
    // A server that sends and a client that receives use the server's secret; the other two
    // pairings use the client's.
    const bool server_secret = (sending != 0) == (s->server != 0);
    unsigned char *insecret = server_secret ? h.server_app_traffic_secret : h.client_app_traffic_secret;
    const int hashleni = alg.md != nullptr ? EVP_MD_get_size(alg.md) : 0;
    if (hashleni <= 0 || alg.cipher == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    static const unsigned char kUpd[] = "traffic upd";
    // The label alone separates the generations, so no transcript hash is passed. The length 11
    // leaves out the terminating zero of kUpd.
    if (!derive_secret_key_and_iv(s, alg.md, alg.cipher, alg.mac_type, alg.mac_md, insecret,
                                  nullptr, kUpd, 11, km.secret, km.snkey, km.key, &km.keylen,
                                  &km.iv, &km.ivlen, &km.taglen))
        return 0;
    // The new secret replaces the old in place, so the next update continues the chain and the
    // earlier generation can no longer be derived.
    memcpy(insecret, km.secret, (size_t)hashleni);
    if (conn_is_dtls(s) && !dtls1_increment_epoch(s, sending ? SSL3_CC_WRITE : SSL3_CC_READ)) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (!ssl_set_new_record_layer(s, s->version, sending ? 1 : 0, 3, insecret, (size_t)hashleni,
                                  conn_is_dtls(s) ? km.snkey : nullptr, km.key, km.keylen, km.iv,
                                  km.ivlen, nullptr, 0, alg.sn, alg.cipher, km.taglen,
                                  alg.mac_type, alg.mac_md, nullptr, alg.md))
        return 0;
    return ssl_keylog_emit_secret(s, server_secret ? "SERVER_TRAFFIC_SECRET_N" : "CLIENT_TRAFFIC_SECRET_N",
                          insecret, (size_t)hashleni);
}

namespace {

// out must have room for kSecretMax bytes. The length is not handed back; later users take it from
// the handshake digest.
int save_hash(SSL_CONNECTION *s, unsigned char *out)
{
    size_t n = 0;
    return ssl3_digest_cached_records(s, 1) && ssl_handshake_hash(s, out, kSecretMax, &n);
}

}  // namespace

// To be called when the ServerHello is the last message in the transcript: the client handshake
// traffic secret is derived from this copy later.
int tls13_save_handshake_hash(SSL_CONNECTION *s)
{
    return save_hash(s, s->s3.hs.handshake_traffic_hash);
}

// To be called when the server's Finished is the last message in the transcript. Both application
// traffic secrets and the exporter secret depend on this copy.
int tls13_save_server_finished_hash(SSL_CONNECTION *s)
{
    return save_hash(s, s->s3.hs.server_finished_hash);
}

// Computes an HMAC of the transcript hash under a finished key. The label str does not enter the
// MAC; it only selects the key. Returns the length, or 0 on failure.
size_t tls13_final_finish_mac(SSL_CONNECTION *s, const char *str, size_t slen, unsigned char *out)
{
    tsrn_hs_keys &h = s->s3.hs;
    const EVP_MD *md = ssl_handshake_digest(s);
    KeyMaterial km;
    const unsigned char *key = nullptr;
    const SSL3_ENC_METHOD *enc = s->ssl.method->enc;
    if (md == nullptr || !ssl_handshake_hash(s, km.hash, sizeof(km.hash), &km.hashlen)) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (slen == enc->server_finished_label_len && memcmp(str, enc->server_finished_label, slen) == 0) {
        key = h.server_finished_secret;
    } else if (!tsrn_statem_finished_both(s)) {
        key = h.client_finished_secret;
    } else {
        // Post-handshake client authentication: a finished key from the
        // client's application traffic secret.
        if (!tls13_derive_finished_key(s, md, h.client_app_traffic_secret, km.secret, km.hashlen))
            return 0;
        key = km.secret;
    }
    size_t len = 0;
    const int direct = tls13_direct_mac(s, md, key, km.hash, km.hashlen, out, &len);
    // As with the TLS 1.2 PRF, a negative result means the direct path does not apply, and 0 is a
    // failure that ends the handshake.
    if (direct >= 0) {
        if (!direct) {
            TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        return len;
    }
    // Otherwise the context's HMAC, fetched once, in a MAC context the
    // connection keeps: the digest is set when it changes, the finished key
    // each time.
    SSL_CTX *ctx = s->ssl.ctx;
    TSRN_PARAM params[3];
    size_t np = 0;
    if (h.finish_md != md) {
        params[np++] = TSRN_PARAM_construct_utf8_string("digest", const_cast<char *>(EVP_MD_get0_name(md)), 0);
        if (ctx->propq != nullptr)
            params[np++] = TSRN_PARAM_construct_utf8_string("properties", ctx->propq, 0);
    }
    params[np] = TSRN_PARAM_construct_end();
    // Created on first use and kept with the connection, so later Finished messages only set a new
    // key.
    if (h.finish_mac == nullptr)
        h.finish_mac = EVP_MAC_CTX_new(ctx->hmac);
    const int ok = h.finish_mac != nullptr && EVP_MAC_init(h.finish_mac, key, km.hashlen, params)
                   && EVP_MAC_update(h.finish_mac, km.hash, km.hashlen)
                   && EVP_MAC_final(h.finish_mac, out, &len, TSRN_MAX_HANDSHAKE_HASH);
    // After a failure the remembered digest is dropped, so the next call passes it to the MAC
    // context again instead of relying on a half-set one.
    h.finish_md = ok ? md : nullptr;
    if (!ok) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return len;
}

// Works in two steps: the label turns the exporter secret into a secret of its own, which is then
// expanded with the hash of the context to olen bytes.
int tls13_export_material(SSL_CONNECTION *s, unsigned char *out, size_t olen, const char *label,
                          size_t llen, const unsigned char *context, size_t contextlen,
                          int use_context)
{
    const tsrn_hs_keys &h = s->s3.hs;
    const EVP_MD *md = ssl_handshake_digest(s);
    if (!h.exporter_ready || md == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    KeyMaterial km;
    unsigned char ctx_hash[EVP_MAX_MD_SIZE], empty_hash[EVP_MAX_MD_SIZE];
    unsigned int hashsize = 0, n = 0;
    static const unsigned char kExporter[] = "exporter";
    // No context and an empty context give the same output here, unlike in
    // tls1_export_keying_material.
    if (!use_context)
        contextlen = 0;
    // kExporter also serves as a valid pointer for hashing zero bytes. The label step takes the
    // hash of the empty string, and only the final step takes the context hash.
    const int ok =
        EVP_Digest_oneshot(use_context && context != nullptr ? context : kExporter, contextlen,
                           ctx_hash, &hashsize, md, nullptr)
        && EVP_Digest_oneshot(kExporter, 0, empty_hash, &n, md, nullptr)
        && tls13_hkdf_expand(s, md, h.exporter_master_secret,
                             reinterpret_cast<const unsigned char *>(label), llen, empty_hash,
                             hashsize, km.secret, hashsize, 0)
        && tls13_hkdf_expand(s, md, km.secret, kExporter, 8, ctx_hash, hashsize, out, olen, 0);
    return ok;
}
