// Key derivation of TLS 1.0-1.2 and DTLS 1.0-1.2: the PRF, the master
// secret with and without the extended master secret, the key block and
// its split into MAC secrets, keys and IVs, the Finished verify data, the
// keying-material exporter and the alert mapping.
#include <cstring>

#include "hs_local.h"
#include "../dtls/d1_state.h"
#include "tessarn/err.h"
#include "tessarn/params.h"

namespace {

// With fatal set the handshake fails and an alert goes out; otherwise the error is only queued and
// the connection lives on, as the exporter needs.
void prf_fail(SSL_CONNECTION *s, int fatal)
{
    if (fatal)
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    else
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
}

int iv_length_of(const EVP_CIPHER *c)
{
    // For GCM and CCM only the 4-byte fixed part of the nonce comes from the key block; the other
    // 8 bytes travel with each record. Other ciphers, ChaCha20-Poly1305 among them, take their
    // full IV length.
    const int mode = EVP_CIPHER_get_mode(c);
    if (mode == EVP_CIPH_GCM_MODE || mode == EVP_CIPH_CCM_MODE)
        return 4;
    return EVP_CIPHER_get_iv_length(c);
}

// The pending suite's part lengths in the key block; 0 on a bad IV length.
int key_block_parts(const tsrn_hs_keys &h, size_t *mac, size_t *key, size_t *iv)
{
    // tls1_setup_key_block sizes the block with these lengths and tls1_change_cipher_state cuts it
    // with them, so both have to get them from here.
    const int ivl = iv_length_of(h.new_sym_enc);
    const int kl = EVP_CIPHER_get_key_length(h.new_sym_enc);
    if (ivl < 0 || kl < 0)
        return 0;
    *mac = h.new_mac_secret_size;
    *key = (size_t)kl;
    *iv = (size_t)ivl;
    return 1;
}

constexpr uint32_t kCcm8Bits = 0x30000;  // the 8-byte-tag AES-CCM suites

}  // namespace

// The seeds act as one joined string, with the label as the first piece, so their order matters.
// The direct HMAC path is tried first and the provider's KDF serves what it declines. fatal
// decides how a failure is reported.
int tls1_PRF(SSL_CONNECTION *s, const void *seed1, size_t seed1_len, const void *seed2,
             size_t seed2_len, const void *seed3, size_t seed3_len, const void *seed4,
             size_t seed4_len, const void *seed5, size_t seed5_len, const unsigned char *sec,
             size_t slen, unsigned char *out, size_t olen, int fatal)
{
    const EVP_MD *md = ssl_prf_digest(s);
    SSL_CTX *ctx = s->ssl.ctx;
    if (md == nullptr) {
        prf_fail(s, fatal);
        return 0;
    }
    tls12_prf_seeds seed = {};
    const void *const pieces[5] = {seed1, seed2, seed3, seed4, seed5};
    const size_t piece_lens[5] = {seed1_len, seed2_len, seed3_len, seed4_len, seed5_len};
    for (size_t i = 0; i < 5; i++) {
        // Null and empty pieces are dropped, which does not change the joined seed.
        if (pieces[i] == nullptr || piece_lens[i] == 0)
            continue;
        seed.data[seed.n] = pieces[i];
        seed.len[seed.n++] = piece_lens[i];
    }
    const int direct = tls12_direct_prf(s, md, seed, sec, slen, out, olen);
    // A negative result means the direct path does not apply. A 0 is a real failure and is
    // returned as such, without a second attempt through the KDF.
    if (direct >= 0) {
        if (direct == 0)
            prf_fail(s, fatal);
        return direct;
    }
    EVP_KDF_CTX *kctx = EVP_KDF_CTX_new(ctx->tls1prf);
    if (kctx == nullptr) {
        prf_fail(s, fatal);
        return 0;
    }
    // Nine entries are the exact maximum: digest, secret, five seeds, properties and the end mark.
    // Another parameter needs a larger array.
    TSRN_PARAM params[9];
    size_t n = 0;
    params[n++] = TSRN_PARAM_construct_utf8_string("digest", const_cast<char *>(EVP_MD_get0_name(md)), 0);
    params[n++] = TSRN_PARAM_construct_octet_string("secret", const_cast<unsigned char *>(sec), slen);
    const void *seeds[5] = {seed1, seed2, seed3, seed4, seed5};
    const size_t lens[5] = {seed1_len, seed2_len, seed3_len, seed4_len, seed5_len};
    // Unused seeds are passed as empty strings, so the KDF gets five seed entries whatever the
    // caller supplied.
    for (size_t i = 0; i < 5; i++)
        params[n++] = TSRN_PARAM_construct_octet_string(
            "seed", const_cast<void *>(seeds[i] != nullptr ? seeds[i] : ""),
            seeds[i] != nullptr ? lens[i] : 0);
    if (ctx->propq != nullptr)
        params[n++] = TSRN_PARAM_construct_utf8_string("properties", ctx->propq, 0);
    params[n] = TSRN_PARAM_construct_end();
    const int ok = EVP_KDF_derive(kctx, out, olen, params);
    EVP_KDF_CTX_free(kctx);
    if (ok <= 0) {
        prf_fail(s, fatal);
        return 0;
    }
    return 1;
}

// p and len are the premaster secret. secret_size is written only on success.
int tls1_derive_master_secret(SSL_CONNECTION *s, unsigned char *out, unsigned char *p, size_t len,
                              size_t *secret_size)
{
    const tsrn_hs_keys &h = s->s3.hs;
    // With the extended master secret the seed is the transcript hash in place of the two randoms,
    // which ties the secret to this very handshake. The session flag must therefore be settled
    // before this call.
    if (s->session != nullptr && (s->session->flags & SSL_SESS_FLAG_EXTMS) != 0) {
        unsigned char hash[TSRN_MAX_HANDSHAKE_HASH];
        size_t hashlen = 0;
        int ok = ssl3_digest_cached_records(s, 1) && ssl_handshake_hash(s, hash, sizeof(hash), &hashlen)
                 && tls1_PRF(s, "extended master secret", 22, hash, hashlen, nullptr, 0, nullptr, 0,
                             nullptr, 0, p, len, out, SSL3_MASTER_SECRET_SIZE, 1);
        TESSARN_wipe(hash, sizeof(hash));
        if (!ok)
            return 0;
    } else if (!tls1_PRF(s, "master secret", 13, h.client_random, 32, h.server_random, 32, nullptr,
                         0, nullptr, 0, p, len, out, SSL3_MASTER_SECRET_SIZE, 1)) {
        return 0;
    }
    *secret_size = SSL3_MASTER_SECRET_SIZE;
    return 1;
}

// Fetches the suite's cipher and digest and expands the master secret into the key block. A block
// that is already there is kept, so the calls for the two directions share one expansion.
int tls1_setup_key_block(SSL_CONNECTION *s)
{
    tsrn_hs_keys &h = s->s3.hs;
    if (h.key_block != nullptr)
        return 1;
    SSL_CTX *ctx = s->ssl.ctx;
    const SSL_CIPHER *c = s->session != nullptr ? s->session->cipher : nullptr;
    const EVP_CIPHER *enc = nullptr;
    const EVP_MD *md = nullptr;
    int mac_type = 0;
    size_t mac_size = 0;
    if (c == nullptr || !ssl_suite_cipher_object(ctx, c, &enc) || enc == nullptr
        || !ssl_suite_digest_object(ctx, c, &md, &mac_type, &mac_size)) {
        EVP_CIPHER_free(const_cast<EVP_CIPHER *>(enc));
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // The connection's key state takes over the new references here, so the ones from an earlier
    // handshake are released first.
    EVP_CIPHER_free(const_cast<EVP_CIPHER *>(h.new_sym_enc));
    EVP_MD_free(const_cast<EVP_MD *>(h.new_hash));
    h.new_sym_enc = enc;
    h.new_hash = md;
    h.new_mac_pkey_type = mac_type;
    h.new_mac_secret_size = mac_size;
    size_t macl = 0, keyl = 0, ivl = 0;
    if (!key_block_parts(h, &macl, &keyl, &ivl)) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // Both directions need a MAC secret, a key and an IV. With a 20-byte MAC, a 16-byte key and a
    // 16-byte IV that is 2 * 52 = 104 bytes.
    const size_t num = 2 * (macl + keyl + ivl);
    ssl3_discard_key_block(s);
    if ((h.key_block = static_cast<unsigned char *>(TSRN_malloc(num))) == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_CRYPTO_LIB);
        return 0;
    }
    h.key_block_length = num;
    const SSL_SESSION *ss = s->session;
    // The server random comes first here, the reverse of the master secret derivation. Both peers
    // must use this order or their keys differ.
    return tls1_PRF(s, "key expansion", 13, h.server_random, 32, h.client_random, 32, nullptr, 0,
                    nullptr, 0, ss->master_key, ss->master_key_length, h.key_block, num, 1);
}

// Cuts one direction's part out of the key block and installs it as a new record layer.
// tls1_setup_key_block must have run before; the length test refuses a block too short for the
// pending suite.
int tls1_change_cipher_state(SSL_CONNECTION *s, int which)
{
    tsrn_hs_keys &h = s->s3.hs;
    size_t macl = 0, keyl = 0, ivl = 0;
    if (h.new_sym_enc == nullptr || !key_block_parts(h, &macl, &keyl, &ivl)
        || h.key_block == nullptr || h.key_block_length < 2 * (macl + keyl + ivl)) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // The client's half protects what the client writes, which is also what the server reads.
    const bool client = which == SSL3_CHANGE_CIPHER_CLIENT_WRITE
                        || which == SSL3_CHANGE_CIPHER_SERVER_READ;
    const unsigned char *p = h.key_block;
    // The block holds client MAC, server MAC, client key, server key, client IV and server IV.
    // With lengths 20, 16 and 16 they start at 0, 20, 40, 56, 72 and 88.
    const unsigned char *mac = client ? p : p + macl;
    const unsigned char *key = p + 2 * macl + (client ? 0 : keyl);
    const unsigned char *iv = p + 2 * macl + 2 * keyl + (client ? 0 : ivl);

    const SSL_CIPHER *c = s->session->cipher;
    const int mode = EVP_CIPHER_get_mode(h.new_sym_enc);
    // Outside the AEAD cases the tag is the MAC itself, so its length is the MAC secret's size.
    size_t taglen = macl;
    if (mode == EVP_CIPH_GCM_MODE)
        taglen = 16;
    else if (mode == EVP_CIPH_CCM_MODE)
        taglen = (c->algorithm_enc & kCcm8Bits) != 0 ? 8 : 16;
    else if (EVP_CIPHER_is_a(h.new_sym_enc, "CHACHA20-POLY1305"))
        taglen = 16;

    const bool read = (which & 0x01) != 0;
    const uint32_t etm = read ? TLS1_FLAGS_ENCRYPT_THEN_MAC_READ : TLS1_FLAGS_ENCRYPT_THEN_MAC_WRITE;
    const uint32_t stream = read ? SSL_MAC_FLAG_READ_MAC_STREAM : SSL_MAC_FLAG_WRITE_MAC_STREAM;
    const uint32_t tree = read ? SSL_MAC_FLAG_READ_MAC_TLSTREE : SSL_MAC_FLAG_WRITE_MAC_TLSTREE;
    // Each flag is set or cleared for the direction being changed only; the other direction may
    // still be running under the old keys.
    h.proto_flags = h.use_etm ? (h.proto_flags | etm) : (h.proto_flags & ~etm);
    h.mac_flags = (c->algorithm2 & TLS1_STREAM_MAC) ? (h.mac_flags | stream) : (h.mac_flags & ~stream);
    h.mac_flags = (c->algorithm2 & TLS1_TLSTREE) ? (h.mac_flags | tree) : (h.mac_flags & ~tree);
    if (read)
        s->rlayer.use_etm_read = h.use_etm != 0;
    else
        s->rlayer.use_etm_write = h.use_etm != 0;
    // The epoch has to advance before the new record layer is made, so that the layer is set up
    // under the epoch its keys belong to.
    if (tsrn_is_dtls(s) && !dtls1_increment_epoch(s, read ? SSL3_CC_READ : SSL3_CC_WRITE)) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }

    return ssl_set_new_record_layer(s, s->version, read ? 0 : 1, 3, nullptr, 0, nullptr, key, keyl,
                                    iv, ivl, mac, macl, nullptr, h.new_sym_enc, taglen,
                                    h.new_mac_pkey_type, h.new_hash, nullptr, nullptr);
}

size_t tls1_finished_verify_data(SSL_CONNECTION *s, const char *str, size_t slen,
                                 unsigned char *out)
{
    unsigned char hash[TSRN_MAX_HANDSHAKE_HASH];
    size_t hashlen = 0;
    // Verify data is 12 bytes, or 32 for the GOST 2018 key exchange. The caller gets this length
    // back, and 0 means failure.
    const size_t finish_len =
        s->new_cipher != nullptr && (s->new_cipher->algorithm_mkey & SSL_kGOST18) ? 32 : 12;
    const SSL_SESSION *ss = s->session;
    const int ok = ss != nullptr && ssl3_digest_cached_records(s, 0)
                   && ssl_handshake_hash(s, hash, sizeof(hash), &hashlen)
                   && tls1_PRF(s, str, slen, hash, hashlen, nullptr, 0, nullptr, 0, nullptr, 0,
                               ss->master_key, ss->master_key_length, out, finish_len, 1);
    TESSARN_wipe(hash, sizeof(hash));
    return ok ? finish_len : 0;
}

// Runs the PRF over the label, both randoms and the optional context. Failures are queued as
// errors without ending the connection, since an application may call this at any time.
int tls1_export_keying_material(SSL_CONNECTION *s, unsigned char *out, size_t olen,
                                const char *label, size_t llen, const unsigned char *context,
                                size_t contextlen, int use_context)
{
    // The context is preceded by a two-byte length, so 0xFFFF is the largest that can be encoded.
    if (use_context && contextlen > 0xFFFF) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    const tsrn_hs_keys &h = s->s3.hs;
    // A 10-byte label with a 5-byte context gives 10 + 64 + 2 + 5 = 81 bytes.
    const size_t vallen = llen + 64 + (use_context ? 2 + contextlen : 0);
    auto *val = static_cast<unsigned char *>(TSRN_malloc(vallen));
    if (val == nullptr)
        return 0;
    size_t at = 0;
    memcpy(val, label, llen);
    at += llen;
    memcpy(val + at, h.client_random, 32);
    memcpy(val + at + 32, h.server_random, 32);
    at += 64;
    // An empty context still adds its two zero length bytes, so it exports other material than no
    // context at all.
    if (use_context) {
        val[at++] = (unsigned char)(contextlen >> 8);
        val[at++] = (unsigned char)contextlen;
        if (contextlen != 0)
            memcpy(val + at, context, contextlen);
    }
    static const char *const kReserved[] = {"client finished", "server finished",
                                            "master secret", "extended master secret",
                                            "key expansion"};
    int ok = 1;
    for (const char *r : kReserved) {
        const size_t n = strlen(r);
        // This compares prefixes: a longer label that starts with a reserved one is refused as
        // well, as it could otherwise reproduce a PRF input of the handshake itself.
        if (vallen >= n && memcmp(val, r, n) == 0) {
            ERR_raise(ERR_LIB_SSL, SSL_R_TLS_ILLEGAL_EXPORTER_LABEL);
            ok = 0;
            break;
        }
    }
    const SSL_SESSION *ss = s->session;
    if (ok)
        ok = ss != nullptr
             && tls1_PRF(s, val, vallen, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                         ss->master_key, ss->master_key_length, out, olen, 0);
    TSRN_clear_free(val, vallen);
    return ok;
}

int tls1_map_alert(int code)
{
    switch (code) {
    case 0: case 10: case 20: case 21: case 22: case 30: case 40:
    case 70: case 71: case 80: case 86: case 90: case 100:
    case 120: case 121:
        return code;
    // 109 and 116 came with TLS 1.3, so an older peer is sent the general handshake failure
    // instead.
    case 109:
    case 116:
        return SSL_AD_HANDSHAKE_FAILURE;
    default:
        if ((code >= 42 && code <= 51) || (code >= 110 && code <= 115) || code == 60)
            return code;
        // -1 reports that the code has no counterpart in these versions.
        return -1;
    }
}
