// CCM: CBC-MAC over B0, the encoded associated data and the message, with
// counter-mode encryption from A1 and the tag masked by E(A0).
#include <cstring>

#include <tessarn/crypto.h>

#include "block16.h"
#include "crypto/modes.h"

using namespace tsrn_block16;

namespace {

// The ceiling on cipher_calls. Init zeroes that count and set_iv leaves it alone, so it adds up
// over all messages of one context setup.
constexpr uint64_t kMaxCipherCalls = uint64_t(1) << 61;
constexpr unsigned char kAdataFlag = 0x40;

// The low three bits of the flags byte hold L - 1 in both the B0 and the counter form, so this
// works before and after begin_message rewrites that byte.
inline unsigned length_field_size(const CCM128_CONTEXT *ctx) { return (ctx->nonce_block[0] & 7) + 1; }

// Encrypts one block in place.
inline void encrypt_block(const CCM128_CONTEXT *ctx, unsigned char *b) { ctx->block(b, b, ctx->key); }

// Steps shared by every encrypt and decrypt call: B0 into the MAC when no
// associated data started it, the length check, and the switch of the
// nonce block to its counter form A1. Returns the flags byte of B0 to
// restore at the end, or -1 on a length mismatch.
int begin_message(CCM128_CONTEXT *ctx, size_t len, bool charge)
{
    unsigned char *n = ctx->nonce_block;
    const int flags0 = n[0];
    const unsigned L = length_field_size(ctx);
    if (!(flags0 & kAdataFlag)) {
        // With associated data the MAC has already moved on from E(B0), and running this again
        // would discard it.
        ctx->block(n, ctx->mac_block, ctx->key);
        if (charge)
            ctx->cipher_calls++;
    }
    // A counter block carries only L - 1 here. The tag length and associated data bits are lost,
    // which is why flags0 was saved first.
    n[0] = (unsigned char)(L - 1);
    uint64_t announced = 0;
    // Reads the big-endian length back from the last L bytes while clearing them for the counter.
    // With L = 2 a length of 65536 was cut to 0 by set_iv, so a len of 65536 fails the comparison
    // below.
    for (unsigned i = 16 - L; i < 16; i++) {
        announced = (announced << 8) | n[i];
        n[i] = 0;
    }
    n[15] = 1;
    return announced == (uint64_t)len ? flags0 : -1;
}

// Charges the block calls a message of len bytes costs (two per block and
// one for the tag); the charge stays even when it breaks the limit.
bool charge_message(CCM128_CONTEXT *ctx, size_t len)
{
    const uint64_t q = (uint64_t)len >> 3, r = (uint64_t)len & 7;
    // Working on q and r avoids the overflow that len + 15 could have. For len = 20, q = 2 and r =
    // 4 give 2 + 19 / 8 = 4, and the | 1 makes it 5.
    const uint64_t cost = (q + (r + 15) / 8) | 1;
    // Saturates, so that the total cannot wrap to a small number and pass the limit again.
    ctx->cipher_calls = ctx->cipher_calls > UINT64_MAX - cost ? UINT64_MAX : ctx->cipher_calls + cost;
    return ctx->cipher_calls <= kMaxCipherCalls;
}

// Partial last block of n bytes (0 < n < 16) under the current counter.
void partial_block(CCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t n,
                   bool enc)
{
    unsigned char s[16];
    ctx->block(ctx->nonce_block, s, ctx->key);
    for (size_t i = 0; i < n; i++) {
        // Reading the input byte first lets in and out be the same buffer. MAC bytes from n on
        // stay unchanged, which equals padding the plaintext with zeros.
        const unsigned char c = in[i];
        const unsigned char p = enc ? c : (unsigned char)(c ^ s[i]);
        ctx->mac_block[i] ^= p;
        out[i] = (unsigned char)(c ^ s[i]);
    }
    encrypt_block(ctx, ctx->mac_block);
    TESSARN_wipe(s, sizeof(s));
}

// Tag := MAC ^ E(A0); the nonce block goes back to B0 with its counter field zero.
void finish_message(CCM128_CONTEXT *ctx, int flags0)
{
    unsigned char *n = ctx->nonce_block;
    const unsigned L = length_field_size(ctx);
    // A zero counter field makes this A0. The flags byte must still be in counter form for the
    // encryption, so it is restored only afterwards.
    memset(n + 16 - L, 0, L);
    unsigned char s[16];
    ctx->block(n, s, ctx->key);
    xor16(ctx->mac_block, ctx->mac_block, s);
    n[0] = (unsigned char)flags0;
    TESSARN_wipe(s, sizeof(s));
}

// Returns 0, or -1 when len differs from the length given to set_iv, or -2 when the call limit is
// passed. Both failures come before any output is written.
int crypt(CCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len, bool enc,
          ccm128_f stream)
{
    const int flags0 = begin_message(ctx, len, enc);
    if (flags0 < 0)
        return -1;
    if (enc && !charge_message(ctx, len))
        return -2;

    const size_t blocks = len / 16;
    if (stream != nullptr && blocks > 0) {
        stream(in, out, blocks, ctx->key, ctx->nonce_block, ctx->mac_block);
        in += 16 * blocks;
        out += 16 * blocks;
        // The whole blocks used counters 1 to blocks, so a tail needs the next one: len = 40 gives
        // two blocks and counter 3. Without a tail this can be skipped, as finish_message zeroes
        // the field.
        if (len % 16)
            add_be64(ctx->nonce_block, blocks);
    } else {
        unsigned char s[16], p[16];
        for (size_t i = 0; i < blocks; i++, in += 16, out += 16) {
            ctx->block(ctx->nonce_block, s, ctx->key);
            add_be64(ctx->nonce_block, 1);
            // The MAC covers the plaintext in both directions: encryption absorbs in before out is
            // written, decryption absorbs p.
            if (enc) {
                xor16(ctx->mac_block, ctx->mac_block, in);
                xor16(out, in, s);
            } else {
                xor16(p, in, s);
                xor16(ctx->mac_block, ctx->mac_block, p);
                memcpy(out, p, 16);
            }
            encrypt_block(ctx, ctx->mac_block);
        }
        TESSARN_wipe(s, sizeof(s));
        TESSARN_wipe(p, sizeof(p));
    }
    if (len % 16)
        partial_block(ctx, in, out, len % 16, enc);
    finish_message(ctx, flags0);
    return 0;
}

} // namespace

extern "C" {

void CRYPTO_ccm128_init(CCM128_CONTEXT *ctx, unsigned int M, unsigned int L, const void *key,
                        block128_f block)
{
    memset(ctx->nonce_block, 0, sizeof(ctx->nonce_block));
    // M = 16 and L = 3 give 7 << 3 | 2 = 0x3a. CCM expects an even M from 4 to 16 and L from 2 to
    // 8.
    ctx->nonce_block[0] = (unsigned char)((((M - 2) / 2) & 7) << 3 | ((L - 1) & 7));
    ctx->cipher_calls = 0;
    ctx->block = block;
    // Only the pointer is kept, so the key must outlive its use through this context.
    ctx->key = key;
}

int CRYPTO_ccm128_set_iv(CCM128_CONTEXT *ctx, const unsigned char *nonce, size_t nlen, size_t mlen)
{
    const unsigned L = length_field_size(ctx);
    const size_t n = 15 - L;
    if (nlen < n)
        return -1;
    // Must come before the nonce copy, which overwrites the upper length bytes. With L = 2 the
    // nonce takes bytes 1 to 13 and the length keeps 14 and 15.
    store_be64(ctx->nonce_block + 8, (uint64_t)mlen);
    // A flag left from an earlier message would make begin_message skip B0 when this one has no
    // associated data.
    ctx->nonce_block[0] &= (unsigned char)~kAdataFlag;
    memcpy(ctx->nonce_block + 1, nonce, n);
    return 0;
}

// Takes the associated data of a message in one call, between set_iv and the message: each call
// restarts the MAC from B0 and encodes its own alen as the total.
void CRYPTO_ccm128_aad(CCM128_CONTEXT *ctx, const unsigned char *aad, size_t alen)
{
    if (alen == 0)
        return;
    unsigned char *mac = ctx->mac_block;
    ctx->nonce_block[0] |= kAdataFlag;
    ctx->block(ctx->nonce_block, mac, ctx->key);
    ctx->cipher_calls++;

    size_t i;
    const uint64_t a = alen;
    // For a = 20 the length bytes are 0x00 and 0x14, 14 data bytes fill this block and 6 go into
    // the last one.
    if (a < 0xff00) {
        mac[0] ^= (unsigned char)(a >> 8);
        mac[1] ^= (unsigned char)a;
        i = 2;
    } else if (a >> 32 == 0) {
        // Two-byte lengths stop at 0xfeff, so the prefixes 0xfffe and 0xffff cannot be mistaken
        // for one.
        mac[0] ^= 0xff;
        mac[1] ^= 0xfe;
        for (int k = 0; k < 4; k++)
            mac[2 + k] ^= (unsigned char)(a >> (24 - 8 * k));
        i = 6;
    } else {
        mac[0] ^= 0xff;
        mac[1] ^= 0xff;
        for (int k = 0; k < 8; k++)
            mac[2 + k] ^= (unsigned char)(a >> (56 - 8 * k));
        i = 10;
    }

    // Fill the first block after the encoding, then whole blocks.
    for (; i < 16 && alen > 0; i++, alen--)
        mac[i] ^= *aad++;
    encrypt_block(ctx, mac);
    ctx->cipher_calls++;
    for (; alen >= 16; alen -= 16, aad += 16) {
        xor16(mac, mac, aad);
        encrypt_block(ctx, mac);
        ctx->cipher_calls++;
    }
    if (alen > 0) {
        for (size_t k = 0; k < alen; k++)
            mac[k] ^= aad[k];
        encrypt_block(ctx, mac);
        ctx->cipher_calls++;
    }
}

int CRYPTO_ccm128_encrypt(CCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len)
{
    return crypt(ctx, in, out, len, true, nullptr);
}

int CRYPTO_ccm128_decrypt(CCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len)
{
    return crypt(ctx, in, out, len, false, nullptr);
}

int CRYPTO_ccm128_encrypt_bulk(CCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out,
                               size_t len, ccm128_f stream)
{
    return crypt(ctx, in, out, len, true, stream);
}

int CRYPTO_ccm128_decrypt_bulk(CCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out,
                               size_t len, ccm128_f stream)
{
    return crypt(ctx, in, out, len, false, stream);
}

size_t CRYPTO_ccm128_get_tag(CCM128_CONTEXT *ctx, unsigned char *tag, size_t len)
{
    // Undoes the packing done by init: 0x3a >> 3 is 7, giving 16. It relies on finish_message
    // having restored the flags byte.
    const size_t M = 2 * ((ctx->nonce_block[0] >> 3) & 7) + 2;
    if (len != M)
        return 0;
    memcpy(tag, ctx->mac_block, M);
    return M;
}

int ccm_adapter_set_iv(CCM128_CONTEXT *ccm, const unsigned char *nonce, size_t nlen, size_t mlen)
{
    return CRYPTO_ccm128_set_iv(ccm, nonce, nlen, mlen) == 0;
}

int ccm_adapter_set_aad(CCM128_CONTEXT *ccm, const unsigned char *aad, size_t alen)
{
    CRYPTO_ccm128_aad(ccm, aad, alen);
    return 1;
}

int ccm_adapter_auth_encrypt(CCM128_CONTEXT *ccm, ccm128_f stream, const unsigned char *in,
                             unsigned char *out, size_t len, unsigned char *tag, size_t taglen)
{
    const int rv = stream != nullptr ? CRYPTO_ccm128_encrypt_bulk(ccm, in, out, len, stream)
                                     : CRYPTO_ccm128_encrypt(ccm, in, out, len);
    if (rv != 0)
        return 0;
    // A null tag is accepted, and the caller can fetch it later through ccm_adapter_get_tag.
    return tag == nullptr || CRYPTO_ccm128_get_tag(ccm, tag, taglen) > 0;
}

int ccm_adapter_auth_decrypt(CCM128_CONTEXT *ccm, ccm128_f stream, const unsigned char *in,
                             unsigned char *out, size_t len, const unsigned char *expected,
                             size_t taglen)
{
    const int rv = stream != nullptr ? CRYPTO_ccm128_decrypt_bulk(ccm, in, out, len, stream)
                                     : CRYPTO_ccm128_decrypt(ccm, in, out, len);
    int ok = 0;
    if (rv == 0) {
        unsigned char tag[16];
        // A taglen other than M yields 0 and short-circuits, so the unfilled buffer is not
        // compared.
        if (CRYPTO_ccm128_get_tag(ccm, tag, taglen) > 0 && CRYPTO_memcmp(tag, expected, taglen) == 0)
            ok = 1;
        TESSARN_wipe(tag, sizeof(tag));
    }
    // The plaintext was written before the tag could be checked, so a failure wipes it.
    if (!ok)
        TESSARN_wipe(out, len);
    return ok;
}

int ccm_adapter_get_tag(CCM128_CONTEXT *ccm, unsigned char *tag, size_t taglen)
{
    return CRYPTO_ccm128_get_tag(ccm, tag, taglen) > 0;
}

} // extern "C"
