// ChaCha20-Poly1305 (RFC 8439) with the TLS record mode of RFC 7905: the
// general AEAD (nonce, AAD with a null output, text, final, tag) and one
// call per TLS record after "tlsaad", with a single-pass layout for short
// records.
#include <bit>
#include <cstdint>
#include <cstring>

#include "cipher_aead_tables.h"
#include "cipher_block_aead.h"
#include "cipher_chacha20.h"
#include "crypto/poly1305.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"

namespace {

constexpr size_t kKeyLen = CHACHA_KEY_SIZE;
constexpr size_t kIvLen = 12;
constexpr size_t kTagLen = POLY1305_BLOCK_SIZE;
constexpr size_t kTlsAadLen = 13;
constexpr size_t kNoTls = (size_t)-1;
// Records up to this payload length are authenticated in one pass.
constexpr size_t kShortRecord = 192;

struct PROV_CHACHA20_POLY1305_CTX {
    PROV_CIPHER_GENERIC_CTX base;
    PROV_CHACHA20_CTX chacha;
    POLY1305_CTX poly1305;
    uint32_t nonce[3];
    unsigned char tag[kTagLen];
    unsigned char tls_aad[POLY1305_BLOCK_SIZE];
    // Associated data given before the Poly1305 key exists, held until the
    // first text (or the final call) derives the key.
    unsigned char held_aad[64];
    size_t held_aad_len;
    uint64_t len_aad;
    uint64_t len_text;
    unsigned int aad : 1;
    unsigned int mac_inited : 1;
    unsigned int ks_fresh : 1; // chacha.buf holds block 1's key stream, none of it used
    size_t tag_len;
    size_t tls_payload_length;
    size_t tls_aad_pad_sz;
    int state; // 0 fresh or nonce length set, 1 nonce set by init, 3 finished
};

struct PROV_CIPHER_HW_CHACHA20_POLY1305 {
    PROV_CIPHER_HW base;
    int (*aead_cipher)(PROV_CHACHA20_POLY1305_CTX *ctx, unsigned char *out, size_t *outl,
                       const unsigned char *in, size_t len);
    int (*initiv)(PROV_CIPHER_GENERIC_CTX *ctx);
    int (*tls_init)(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *aad, size_t alen);
    int (*tls_iv_set_fixed)(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *fixed, size_t flen);
};

PROV_CHACHA20_POLY1305_CTX *cp_ctx(void *vctx)
{
    return static_cast<PROV_CHACHA20_POLY1305_CTX *>(vctx);
}

const PROV_CIPHER_HW_CHACHA20_POLY1305 *cp_hw(const PROV_CHACHA20_POLY1305_CTX *ctx)
{
    return reinterpret_cast<const PROV_CIPHER_HW_CHACHA20_POLY1305 *>(ctx->base.hw);
}

const unsigned char kZero[POLY1305_BLOCK_SIZE] = {0};

// Zero bytes up to the next multiple of 16 of len.
void absorb_pad(POLY1305_CTX *poly, uint64_t len)
{
    const size_t rem = (size_t)(len % POLY1305_BLOCK_SIZE);
    if (rem != 0)
        Poly1305_Absorb(poly, kZero, POLY1305_BLOCK_SIZE - rem);
}

// The two lengths as 64-bit little-endian words.
void put_lengths(unsigned char out[16], uint64_t aad, uint64_t text)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &aad, 8);
        std::memcpy(out + 8, &text, 8);
    } else {
        for (int i = 0; i < 8; i++) {
            out[i] = (unsigned char)(aad >> (8 * i));
            out[8 + i] = (unsigned char)(text >> (8 * i));
        }
    }
}

// Clears a buffer of a known small size in place; the barrier keeps the
// stores.
template <size_t N>
void clear_local(unsigned char (&buf)[N])
{
    std::memset(buf, 0, N);
    __asm__ __volatile__("" : : "r"(buf) : "memory");
}

void absorb_lengths(POLY1305_CTX *poly, uint64_t aad, uint64_t text)
{
    unsigned char lens[16];
    put_lengths(lens, aad, text);
    Poly1305_Absorb(poly, lens, sizeof(lens));
}

int cp_initkey(PROV_CIPHER_GENERIC_CTX *bctx, const unsigned char *key, size_t keylen)
{
    PROV_CHACHA20_POLY1305_CTX *ctx = cp_ctx(bctx);
    ctx->aad = 0;
    ctx->mac_inited = 0;
    ctx->held_aad_len = 0;
    ctx->len_aad = ctx->len_text = 0;
    ctx->tls_payload_length = kNoTls;
    return bctx->enc ? tsrn_chacha20_einit(&ctx->chacha, key, keylen, nullptr, 0, nullptr)
                     : tsrn_chacha20_dinit(&ctx->chacha, key, keylen, nullptr, 0, nullptr);
}

int cp_initiv(PROV_CIPHER_GENERIC_CTX *bctx)
{
    PROV_CHACHA20_POLY1305_CTX *ctx = cp_ctx(bctx);
    ctx->aad = 0;
    ctx->mac_inited = 0;
    ctx->held_aad_len = 0;
    ctx->tls_payload_length = kNoTls;
    ctx->len_aad = ctx->len_text = 0;
    // Only the counter words of the embedded ChaCha20 context serve here:
    // set directly, without a full re-initialisation of that context.
    ctx->chacha.counter[0] = 0;
    for (int i = 0; i < 3; i++)
        ctx->nonce[i] = ctx->chacha.counter[i + 1] = tsrn_chacha_load32(bctx->oiv + 4 * i);
    ctx->chacha.partial_len = 0;
    bctx->iv_set = 1;
    return 1;
}

int cp_tls_init(PROV_CIPHER_GENERIC_CTX *bctx, unsigned char *aad, size_t alen)
{
    PROV_CHACHA20_POLY1305_CTX *ctx = cp_ctx(bctx);
    if (alen != kTlsAadLen)
        return 0;
    size_t len = (size_t)aad[kTlsAadLen - 2] << 8 | aad[kTlsAadLen - 1];
    if (!bctx->enc) {
        if (len < kTagLen)
            return 0;
        len -= kTagLen;
    }
    std::memcpy(ctx->tls_aad, aad, kTlsAadLen);
    std::memset(ctx->tls_aad + kTlsAadLen, 0, sizeof(ctx->tls_aad) - kTlsAadLen);
    ctx->tls_aad[kTlsAadLen - 2] = (unsigned char)(len >> 8);
    ctx->tls_aad[kTlsAadLen - 1] = (unsigned char)len;
    ctx->tls_payload_length = len;
    // The sequence number that starts the header goes into the nonce.
    ctx->chacha.counter[1] = ctx->nonce[0];
    ctx->chacha.counter[2] = ctx->nonce[1] ^ tsrn_chacha_load32(aad);
    ctx->chacha.counter[3] = ctx->nonce[2] ^ tsrn_chacha_load32(aad + 4);
    ctx->mac_inited = 0;
    ctx->held_aad_len = 0;
    return (int)kTagLen;
}

int cp_tls_iv_set_fixed(PROV_CIPHER_GENERIC_CTX *bctx, unsigned char *fixed, size_t flen)
{
    PROV_CHACHA20_POLY1305_CTX *ctx = cp_ctx(bctx);
    if (flen != kIvLen)
        return 0;
    for (int i = 0; i < 3; i++)
        ctx->nonce[i] = ctx->chacha.counter[i + 1] = tsrn_chacha_load32(fixed + 4 * i);
    return 1;
}

// The ChaCha20 mode operation of the embedded context, starting with the
// key stream of block 1 when the key derivation left it ready.
void chacha_run(PROV_CHACHA20_POLY1305_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len)
{
    PROV_CHACHA20_CTX *cc = &ctx->chacha;
    if (ctx->ks_fresh && len > 0) {
        const size_t n = len < CHACHA_BLK_SIZE ? len : CHACHA_BLK_SIZE;
        size_t i = 0;
        // Word by word: the compiler cannot tell out from the key stream.
        for (; i + 8 <= n; i += 8) {
            uint64_t a, k;
            std::memcpy(&a, in + i, 8);
            std::memcpy(&k, cc->buf + i, 8);
            a ^= k;
            std::memcpy(out + i, &a, 8);
        }
        for (; i < n; i++)
            out[i] = in[i] ^ cc->buf[i];
        // As the mode operation leaves a block it has started.
        cc->partial_len = n < CHACHA_BLK_SIZE ? (unsigned int)n : 0;
        ctx->ks_fresh = 0;
        out += n;
        in += n;
        len -= n;
    }
    if (len > 0)
        cc->base.hw->cipher(&cc->base, out, in, len);
}

// Encrypts and absorbs the ciphertext, or absorbs and decrypts. Whole key
// stream blocks on a Poly1305 block boundary go through the one-pass
// routine where the processor has one.
void crypt_and_absorb(PROV_CHACHA20_POLY1305_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len,
                      bool enc)
{
    PROV_CHACHA20_CTX *cc = &ctx->chacha;
    if (ctx->ks_fresh && len > CHACHA_BLK_SIZE) {
        crypt_and_absorb(ctx, out, in, CHACHA_BLK_SIZE, enc);
        out += CHACHA_BLK_SIZE;
        in += CHACHA_BLK_SIZE;
        len -= CHACHA_BLK_SIZE;
    }
    if (!ctx->ks_fresh && cc->partial_len == 0 && ctx->poly1305.pending_len == 0 && len >= CHACHA_BLK_SIZE) {
        const size_t done = (size_t)chacha20_poly1305_pass(out, in, len, cc->key, cc->counter,
                                                           ctx->poly1305.block_state, !enc);
        out += done;
        in += done;
        len -= done;
    }
    if (len == 0)
        return;
    if (enc) {
        chacha_run(ctx, out, in, len);
        Poly1305_Absorb(&ctx->poly1305, out, len);
    } else {
        Poly1305_Absorb(&ctx->poly1305, in, len);
        chacha_run(ctx, out, in, len);
    }
}

// Keys Poly1305 from block 0 and keeps block 1's key stream for the
// payload: two blocks cost one call of the two-block routine. Where the
// one-pass routine runs, the payload starts at block 1 instead, so that
// its passes stay whole and take their Poly1305 blocks beside them.
void derive_mac_key(PROV_CHACHA20_POLY1305_CTX *ctx)
{
    PROV_CHACHA20_CTX *cc = &ctx->chacha;
    const bool one_pass = chacha20_poly1305_one_pass() != 0;
    const size_t n = one_pass ? CHACHA_BLK_SIZE : 2 * CHACHA_BLK_SIZE;
    alignas(16) unsigned char ks[2 * CHACHA_BLK_SIZE] = {0};
    cc->counter[0] = 0;
    chacha20_xor_keystream(ks, ks, n, cc->key, cc->counter);
    Poly1305_Init(&ctx->poly1305, ks);
    if (!one_pass)
        std::memcpy(cc->buf, ks + CHACHA_BLK_SIZE, CHACHA_BLK_SIZE);
    TESSARN_wipe(ks, n);
    cc->counter[0] = one_pass ? 1 : 2;
    cc->partial_len = 0;
    ctx->ks_fresh = !one_pass;
}

// The first text of a message, with the associated data before it (aad,
// all of it; zero-padded here): Poly1305 is keyed from block 0, computed
// beside the key stream of up to kFirstText bytes of the text. Decrypting
// in place (and encrypting a part that ends inside a block) takes the key
// stream into a scratch area first, so that the ciphertext is hashed
// before the decryption overwrites it. Returns the bytes done.
constexpr size_t kFirstText = 16 * CHACHA_BLK_SIZE;

void absorb_aad(POLY1305_CTX *poly, const unsigned char *aad, size_t len)
{
    Poly1305_Absorb(poly, aad, len);
    absorb_pad(poly, len);
}

size_t keyed_first_text(PROV_CHACHA20_POLY1305_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len,
                        bool enc, const unsigned char *aad, size_t aad_len)
{
    PROV_CHACHA20_CTX *cc = &ctx->chacha;
    POLY1305_CTX *poly = &ctx->poly1305;
    const size_t n = len < kFirstText ? len : kFirstText;
    const size_t blocks = (n + CHACHA_BLK_SIZE - 1) / CHACHA_BLK_SIZE;
    alignas(64) unsigned char block0[CHACHA_BLK_SIZE];
    cc->counter[0] = 1;
    cc->partial_len = 0;
    ctx->ks_fresh = 0;
    const uintptr_t o = reinterpret_cast<uintptr_t>(out), i = reinterpret_cast<uintptr_t>(in);
    const bool apart = o + n <= i || i + n <= o;
    if (n % CHACHA_BLK_SIZE == 0 && (enc || apart)) {
        chacha20_xor_keystream_block0(out, in, n, cc->key, cc->counter, block0);
        Poly1305_Init(poly, block0);
        if (n <= kShortRecord) {
            // The padded associated data and a short text (both public:
            // the text is the ciphertext) in one absorb.
            alignas(16) unsigned char mac_in[sizeof(ctx->held_aad) + kShortRecord];
            const size_t pad = (aad_len + POLY1305_BLOCK_SIZE - 1) & ~(size_t)(POLY1305_BLOCK_SIZE - 1);
            std::memcpy(mac_in, aad, aad_len);
            std::memset(mac_in + aad_len, 0, pad - aad_len);
            std::memcpy(mac_in + pad, enc ? out : in, n);
            Poly1305_Absorb(poly, mac_in, pad + n);
        } else {
            absorb_aad(poly, aad, aad_len);
            Poly1305_Absorb(poly, enc ? out : in, n);
        }
    } else {
        alignas(64) unsigned char ks[kFirstText];
        std::memset(ks, 0, blocks * CHACHA_BLK_SIZE);
        chacha20_xor_keystream_block0(ks, ks, blocks * CHACHA_BLK_SIZE, cc->key, cc->counter, block0);
        Poly1305_Init(poly, block0);
        absorb_aad(poly, aad, aad_len);
        if (!enc)
            Poly1305_Absorb(poly, in, n);
        size_t j = 0;
        for (; j + 16 <= n; j += 16) {
            uint64_t a[2], k[2];
            std::memcpy(a, in + j, 16);
            std::memcpy(k, ks + j, 16);
            a[0] ^= k[0];
            a[1] ^= k[1];
            std::memcpy(out + j, a, 16);
        }
        for (; j < n; j++)
            out[j] = in[j] ^ ks[j];
        if (enc)
            Poly1305_Absorb(poly, out, n);
        if (n % CHACHA_BLK_SIZE != 0) {
            // The rest of the last block stays for the next call.
            std::memcpy(cc->buf, ks + (blocks - 1) * CHACHA_BLK_SIZE, CHACHA_BLK_SIZE);
            cc->partial_len = (unsigned int)(n % CHACHA_BLK_SIZE);
        }
        // Wide stores; the barrier keeps them.
        std::memset(ks, 0, blocks * CHACHA_BLK_SIZE);
        __asm__ __volatile__("" : : "r"(ks) : "memory");
    }
    clear_local(block0);
    cc->counter[0] = (uint32_t)(1 + blocks);
    return n;
}

// One TLS record: payload followed by the tag.
int tls_record(PROV_CHACHA20_POLY1305_CTX *ctx, unsigned char *out, size_t *outl, const unsigned char *in,
               size_t len)
{
    PROV_CHACHA20_CTX *cc = &ctx->chacha;
    POLY1305_CTX *poly = &ctx->poly1305;
    const size_t plen = ctx->tls_payload_length;
    const bool enc = ctx->base.enc != 0;
    alignas(16) unsigned char buf[CHACHA_BLK_SIZE + kShortRecord + 2 * POLY1305_BLOCK_SIZE];

    if (plen <= kShortRecord) {
        // Key block and key stream in one go; the MAC input is then laid
        // out behind the Poly1305 key: header, padded ciphertext, lengths.
        const size_t ks_len = (plen + 2 * CHACHA_BLK_SIZE - 1) & ~(size_t)(CHACHA_BLK_SIZE - 1);
        std::memset(buf + CHACHA_BLK_SIZE, 0, ks_len - CHACHA_BLK_SIZE);
        cc->counter[0] = 1;
        chacha20_xor_keystream_block0(buf + CHACHA_BLK_SIZE, buf + CHACHA_BLK_SIZE, ks_len - CHACHA_BLK_SIZE,
                                      cc->key, cc->counter, buf);
        Poly1305_Init(poly, buf);
        cc->partial_len = 0;
        unsigned char *mac_in = buf + CHACHA_BLK_SIZE - POLY1305_BLOCK_SIZE;
        std::memcpy(mac_in, ctx->tls_aad, POLY1305_BLOCK_SIZE);
        unsigned char *end = buf + CHACHA_BLK_SIZE;
        if (plen > 0)
            end = enc ? keystream_xor_pad_encrypt(out, in, buf + CHACHA_BLK_SIZE, plen)
                      : keystream_xor_pad_decrypt(out, in, buf + CHACHA_BLK_SIZE, plen);
        put_lengths(end, kTlsAadLen, plen);
        Poly1305_Absorb(poly, mac_in, (size_t)(end + 16 - mac_in));
        TESSARN_wipe(buf, sizeof(buf));
    } else {
        size_t done = 0;
        if (chacha20_block0_beside(plen)) {
            done = keyed_first_text(ctx, out, in, plen, enc, ctx->tls_aad, POLY1305_BLOCK_SIZE);
        } else {
            derive_mac_key(ctx);
            Poly1305_Absorb(poly, ctx->tls_aad, POLY1305_BLOCK_SIZE);
        }
        crypt_and_absorb(ctx, out + done, in + done, plen - done, enc);
        absorb_pad(poly, plen);
        absorb_lengths(poly, kTlsAadLen, plen);
        TESSARN_wipe(cc->buf, sizeof(cc->buf));
    }
    ctx->len_aad = kTlsAadLen;
    ctx->len_text = plen;
    ctx->tls_payload_length = kNoTls;
    ctx->mac_inited = 0;
    ctx->held_aad_len = 0;
    ctx->ks_fresh = 0;
    if (enc) {
        Poly1305_Finish(poly, ctx->tag);
        std::memcpy(out + plen, ctx->tag, kTagLen);
        *outl = len;
        return 1;
    }
    unsigned char tag[kTagLen];
    Poly1305_Finish(poly, tag);
    const bool good = CRYPTO_memcmp(tag, in + plen, kTagLen) == 0;
    TESSARN_wipe(tag, sizeof(tag));
    if (!good) {
        // Nothing of a forged record leaves here.
        TESSARN_wipe(out, plen);
        return 0;
    }
    *outl = plen;
    return 1;
}

int cp_aead_cipher(PROV_CHACHA20_POLY1305_CTX *ctx, unsigned char *out, size_t *outl, const unsigned char *in,
                   size_t inl)
{
    POLY1305_CTX *poly = &ctx->poly1305;
    const size_t plen = ctx->tls_payload_length;
    const bool enc = ctx->base.enc != 0;

    if (!ctx->mac_inited) {
        if (plen != kNoTls && out != nullptr) {
            if (inl != plen + kTagLen)
                return 0;
            return tls_record(ctx, out, outl, in, inl);
        }
        // All associated data so far is held; short data waits for the
        // text, whose key stream then brings the key block.
        ctx->len_aad = ctx->held_aad_len;
        ctx->len_text = 0;
        if (plen == kNoTls && in != nullptr && out == nullptr
            && inl <= sizeof(ctx->held_aad) - ctx->held_aad_len) {
            std::memcpy(ctx->held_aad + ctx->held_aad_len, in, inl);
            ctx->held_aad_len += inl;
            ctx->len_aad = ctx->held_aad_len;
            ctx->aad = 1;
            *outl = inl;
            return 1;
        }
        if (plen == kNoTls && in != nullptr && out != nullptr && chacha20_block0_beside(inl)
            && chacha20_poly1305_len_ok(0, inl)) {
            ctx->mac_inited = 1;
            ctx->aad = 0;
            const size_t done = keyed_first_text(ctx, out, in, inl, enc, ctx->held_aad, ctx->held_aad_len);
            ctx->held_aad_len = 0;
            crypt_and_absorb(ctx, out + done, in + done, inl - done, enc);
            ctx->len_text = inl;
            *outl = inl;
            return 1;
        }
        derive_mac_key(ctx);
        ctx->mac_inited = 1;
        Poly1305_Absorb(poly, ctx->held_aad, ctx->held_aad_len);
        ctx->held_aad_len = 0;
        if (plen != kNoTls) {
            Poly1305_Absorb(poly, ctx->tls_aad, kTlsAadLen);
            ctx->aad = 1;
            ctx->len_aad = kTlsAadLen;
        }
    }

    if (in != nullptr) {
        if (out == nullptr) {
            // Associated data, before any text.
            if (ctx->len_text != 0) {
                ERR_raise(ERR_LIB_PROV, PROV_R_UPDATE_CALL_OUT_OF_ORDER);
                *outl = 0;
                return 0;
            }
            Poly1305_Absorb(poly, in, inl);
            ctx->len_aad += inl;
            ctx->aad = 1;
            *outl = inl;
            return 1;
        }
        if (ctx->aad) {
            absorb_pad(poly, ctx->len_aad);
            ctx->aad = 0;
        }
        ctx->tls_payload_length = kNoTls;
        size_t len = inl;
        if (plen != kNoTls) {
            if (inl != plen + kTagLen) {
                *outl = 0;
                return 0;
            }
            len = plen;
        }
        // The block counter must not run into the nonce.
        if (!chacha20_poly1305_len_ok(ctx->len_text, len)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_CIPHER_OPERATION_FAILED);
            *outl = 0;
            return 0;
        }
        crypt_and_absorb(ctx, out, in, len, enc);
        ctx->len_text += len;
        if (len == inl) {
            *outl = inl;
            return 1;
        }
        in += len;
        out += len;
    }

    // Finish: the final call, or the tag of a record fed through the
    // general path.
    if (ctx->aad) {
        absorb_pad(poly, ctx->len_aad);
        ctx->aad = 0;
    }
    absorb_pad(poly, ctx->len_text);
    absorb_lengths(poly, ctx->len_aad, ctx->len_text);
    unsigned char tag[kTagLen];
    Poly1305_Finish(poly, enc ? ctx->tag : tag);
    ctx->mac_inited = 0;
    ctx->held_aad_len = 0;
    ctx->ks_fresh = 0;
    TESSARN_wipe(ctx->chacha.buf, sizeof(ctx->chacha.buf));

    if (in != nullptr) {
        // A record with its tag after the payload.
        if (enc) {
            std::memcpy(out, ctx->tag, kTagLen);
        } else if (CRYPTO_memcmp(tag, in, kTagLen) != 0) {
            TESSARN_wipe(out - plen, plen);
            TESSARN_wipe(tag, sizeof(tag));
            return 0;
        }
        *outl = enc ? inl : inl - kTagLen;
        TESSARN_wipe(tag, sizeof(tag));
        return 1;
    }
    if (!enc) {
        const bool good = ctx->tag_len == kTagLen && CRYPTO_memcmp(tag, ctx->tag, kTagLen) == 0;
        clear_local(tag);
        if (!good) {
            ERR_raise(ERR_LIB_PROV, PROV_R_BAD_DECRYPT);
            *outl = 0;
            return 0;
        }
    }
    *outl = inl;
    return 1;
}

const PROV_CIPHER_HW_CHACHA20_POLY1305 cp_hw_table = {
    {cp_initkey, nullptr, nullptr}, cp_aead_cipher, cp_initiv, cp_tls_init, cp_tls_iv_set_fixed,
};

void *cp_newctx(void *)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *ctx = static_cast<PROV_CHACHA20_POLY1305_CTX *>(TSRN_zalloc(sizeof(PROV_CHACHA20_POLY1305_CTX)));
    if (ctx == nullptr)
        return nullptr;
    tsrn_cipher_generic_initkey(&ctx->base, kKeyLen * 8, 8, kIvLen * 8, 0,
                                PROV_CIPHER_FLAG_AEAD | PROV_CIPHER_FLAG_CUSTOM_IV, &cp_hw_table.base, nullptr);
    ctx->tls_payload_length = kNoTls;
    tsrn_chacha20_initctx(&ctx->chacha);
    return ctx;
}

int cp_get_params(TSRN_PARAM params[])
{
    return tsrn_cipher_generic_get_params(params, 0, PROV_CIPHER_FLAG_AEAD | PROV_CIPHER_FLAG_CUSTOM_IV,
                                          kKeyLen * 8, 8, kIvLen * 8);
}

int cp_set_ctx_params(void *vctx, const TSRN_PARAM params[]);

int cp_init(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
            const TSRN_PARAM params[], int enc)
{
    PROV_CHACHA20_POLY1305_CTX *ctx = cp_ctx(vctx);
    PROV_CIPHER_GENERIC_CTX *b = &ctx->base;
    if (key == nullptr && params == nullptr && iv != nullptr && ivlen == kIvLen && b->ivlen == kIvLen
        && b->key_set && tsrn_prov_is_running()) {
        // A new nonce for a keyed context (the per-message call): the
        // state the generic set-up leaves, without its general checks.
        b->num = 0;
        b->bufsz = 0;
        b->updated = 0;
        b->enc = enc ? 1 : 0;
        std::memcpy(b->iv, iv, kIvLen);
        std::memcpy(b->oiv, iv, kIvLen);
        cp_initiv(b);
        ctx->state = 1;
        return 1;
    }
    const int ret = enc ? tsrn_cipher_generic_einit(&ctx->base, key, keylen, iv, ivlen, nullptr)
                        : tsrn_cipher_generic_dinit(&ctx->base, key, keylen, iv, ivlen, nullptr);
    if (ret && iv != nullptr) {
        cp_hw(ctx)->initiv(&ctx->base);
        ctx->state = 1;
    }
    if (ret && params != nullptr && !cp_set_ctx_params(vctx, params))
        return 0;
    return ret;
}

int cp_einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
             const TSRN_PARAM params[])
{
    return cp_init(vctx, key, keylen, iv, ivlen, params, 1);
}

int cp_dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
             const TSRN_PARAM params[])
{
    return cp_init(vctx, key, keylen, iv, ivlen, params, 0);
}

int cp_cipher(void *vctx, unsigned char *out, size_t *outl, size_t outsize, const unsigned char *in, size_t inl)
{
    PROV_CHACHA20_POLY1305_CTX *ctx = cp_ctx(vctx);
    if (!tsrn_prov_is_running())
        return 0;
    if (outsize < inl) {
        ERR_raise(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    return cp_hw(ctx)->aead_cipher(ctx, out, outl, in, inl);
}

int cp_update(void *vctx, unsigned char *out, size_t *outl, size_t outsize, const unsigned char *in, size_t inl)
{
    PROV_CHACHA20_POLY1305_CTX *ctx = cp_ctx(vctx);
    if (ctx->state == 3)
        return 0;
    if (inl == 0) {
        *outl = 0;
        return 1;
    }
    return cp_cipher(vctx, out, outl, outsize, in, inl);
}

int cp_final(void *vctx, unsigned char *out, size_t *outl, size_t)
{
    PROV_CHACHA20_POLY1305_CTX *ctx = cp_ctx(vctx);
    if (!tsrn_prov_is_running())
        return 0;
    if (!ctx->base.enc && ctx->tag_len == 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_TAG_NOT_SET);
        return 0;
    }
    if (!cp_hw(ctx)->aead_cipher(ctx, out, outl, nullptr, 0))
        return 0;
    *outl = 0;
    ctx->state = 3;
    return 1;
}

enum { G_IVLEN, G_KEYLEN, G_TLSPAD, G_TAG, G_TAGLEN, G_N };

// The tag of the finished encryption, up to its 16 bytes.
int get_tag(const PROV_CHACHA20_POLY1305_CTX *ctx, TSRN_PARAM *q)
{
    if (q->data_type != TSRN_PARAM_OCTET_STRING) {
        ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    if (!ctx->base.enc) {
        ERR_raise(ERR_LIB_PROV, PROV_R_TAG_NOT_SET);
        return 0;
    }
    if (q->data_bytes == 0 || q->data_bytes > kTagLen) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_TAG_LENGTH);
        return 0;
    }
    std::memcpy(q->data, ctx->tag, q->data_bytes);
    q->return_size = q->data_bytes;
    return 1;
}

// The expected tag of a decryption (or, encrypting, only its length).
int set_tag(PROV_CHACHA20_POLY1305_CTX *ctx, const TSRN_PARAM *q)
{
    if (q->data_type != TSRN_PARAM_OCTET_STRING) {
        ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
        return 0;
    }
    // Only the full 16-byte tag authenticates a message to the
    // strength the construction promises.
    if (q->data_bytes == 0 || q->data_bytes > kTagLen || (!ctx->base.enc && q->data_bytes != kTagLen)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_TAG_LENGTH);
        return 0;
    }
    if (q->data != nullptr) {
        if (ctx->base.enc) {
            ERR_raise(ERR_LIB_PROV, PROV_R_TAG_NOT_NEEDED);
            return 0;
        }
        std::memcpy(ctx->tag, q->data, q->data_bytes);
    }
    ctx->tag_len = q->data_bytes;
    return 1;
}
enum { S_KEYLEN, S_IVLEN, S_TAG, S_TLSAAD, S_IVFIXED, S_N };

int cp_get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    // Matched in this order: the per-message keys first.
    static const TsrnParamKey keys[] = {
        {TSRN_CIPHER_PARAM_AEAD_TAG, G_TAG},
        {TSRN_CIPHER_PARAM_AEAD_TLS1_AAD_PAD, G_TLSPAD},
        {TSRN_CIPHER_PARAM_IVLEN, G_IVLEN},
        {TSRN_CIPHER_PARAM_KEYLEN, G_KEYLEN},
        {TSRN_CIPHER_PARAM_AEAD_TAGLEN, G_TAGLEN},
    };
    TSRN_PARAM *p[G_N];
    PROV_CHACHA20_POLY1305_CTX *ctx = cp_ctx(vctx);
    if (ctx == nullptr)
        return 0;
    if (params != nullptr && tsrn_aead_tag_alone(params))
        return get_tag(ctx, params);
    if (!tsrn_digest_decode_params(params, keys, G_N, p, G_N))
        return 0;
    auto set = [](TSRN_PARAM *q, size_t v) {
        if (q != nullptr && !TSRN_PARAM_set_size_t(q, v)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
            return false;
        }
        return true;
    };
    if (!set(p[G_IVLEN], kIvLen) || !set(p[G_KEYLEN], kKeyLen) || !set(p[G_TAGLEN], ctx->tag_len)
        || !set(p[G_TLSPAD], ctx->tls_aad_pad_sz))
        return 0;
    return p[G_TAG] == nullptr || get_tag(ctx, p[G_TAG]);
}

int cp_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    static const TsrnParamKey keys[] = {
        {TSRN_CIPHER_PARAM_AEAD_TAG, S_TAG},
        {TSRN_CIPHER_PARAM_AEAD_TLS1_AAD, S_TLSAAD},
        {TSRN_CIPHER_PARAM_KEYLEN, S_KEYLEN},
        {TSRN_CIPHER_PARAM_IVLEN, S_IVLEN},
        {TSRN_CIPHER_PARAM_AEAD_TLS1_IV_FIXED, S_IVFIXED},
    };
    const TSRN_PARAM *p[S_N];
    PROV_CHACHA20_POLY1305_CTX *ctx = cp_ctx(vctx);
    if (ctx == nullptr)
        return 0;
    if (params != nullptr && tsrn_aead_tag_alone(params))
        return set_tag(ctx, params);
    if (!tsrn_cipher_decode_params(params, keys, S_N, p, S_N))
        return 0;
    size_t len = 0;
    if (p[S_KEYLEN] != nullptr) {
        if (!TSRN_PARAM_get_size_t(p[S_KEYLEN], &len)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        if (len != kKeyLen) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
    }
    if (p[S_IVLEN] != nullptr) {
        if (!TSRN_PARAM_get_size_t(p[S_IVLEN], &len)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        if (len != kIvLen) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_IV_LENGTH);
            return 0;
        }
        ctx->state = 0;
    }
    if (p[S_TAG] != nullptr && !set_tag(ctx, p[S_TAG]))
        return 0;
    if (const TSRN_PARAM *q = p[S_TLSAAD]; q != nullptr) {
        if (q->data_type != TSRN_PARAM_OCTET_STRING) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        const int pad = cp_hw(ctx)->tls_init(&ctx->base, static_cast<unsigned char *>(q->data), q->data_bytes);
        if (pad == 0) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_DATA);
            return 0;
        }
        ctx->tls_aad_pad_sz = (size_t)pad;
    }
    if (const TSRN_PARAM *q = p[S_IVFIXED]; q != nullptr) {
        if (q->data_type != TSRN_PARAM_OCTET_STRING) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        if (!cp_hw(ctx)->tls_iv_set_fixed(&ctx->base, static_cast<unsigned char *>(q->data), q->data_bytes)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_IV_LENGTH);
            return 0;
        }
    }
    return 1;
}

const TSRN_PARAM *cp_gettable_ctx_params(void *, void *)
{
    return tsrn_aead_param_list<tsrn_aead_param::keylen, tsrn_aead_param::ivlen, tsrn_aead_param::taglen,
                                tsrn_aead_param::tag, tsrn_aead_param::tls_aad_pad>(nullptr, nullptr);
}

const TSRN_PARAM *cp_settable_ctx_params(void *, void *)
{
    return tsrn_aead_param_list<tsrn_aead_param::keylen, tsrn_aead_param::ivlen, tsrn_aead_param::tag,
                                tsrn_aead_param::tls_aad, tsrn_aead_param::tls_iv_fixed>(nullptr, nullptr);
}

}  // namespace

const TSRN_DISPATCH_ENTRY tsrn_chacha20_poly1305_functions[] = TSRN_AEAD_DISPATCH(
    cp_newctx, tsrn_cipher_generic_freectx<PROV_CHACHA20_POLY1305_CTX>,
    tsrn_chacha_dupctx<PROV_CHACHA20_POLY1305_CTX>, cp_einit, cp_dinit, cp_update, cp_final, cp_cipher,
    cp_get_params, cp_get_ctx_params, cp_set_ctx_params, cp_gettable_ctx_params, cp_settable_ctx_params);
