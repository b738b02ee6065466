// OCB (RFC 7253): offsets from a table of doublings of L = E(0), a checksum
// of the plaintext, and a separate offset chain hashing the associated data.
#include <cstring>

#include <tessarn/crypto.h>

#include "block16.h"
#include "crypto/modes.h"
#include "crypto/xor_bytes.h"

using namespace tsrn_block16;

namespace {

// Encrypts or decrypts a message and authenticates it with associated data, all state living in
// OCB128_CONTEXT. Init derives the key's L values once; set_iv then starts each message by
// clearing the sums and deriving the first offset from the nonce. Message and associated data
// advance separate offsets and counters, so their calls may interleave, and the tag functions
// finally combine both. The L table grows on demand, so a data call can fail for lack of memory.
constexpr uint64_t kInitialEntries = 5; // L_0 to L_4: the first 31 blocks

// Multiplication by x in GF(2^128), RFC 7253 bit order.
void ocb_double(const unsigned char in[16], unsigned char out[16])
{
    const uint64_t hi = load_be64(in), lo = load_be64(in + 8);
    // All ones when the top bit is shifted out, else zero, which folds in 0x87 without a branch.
    // Doubling 0x80 followed by fifteen zero bytes gives fifteen zero bytes and 0x87.
    const uint64_t mask = 0 - (hi >> 63);
    store_be64(out, hi << 1 | lo >> 63);
    store_be64(out + 8, (lo << 1) ^ (mask & 0x87));
}

// out = in shifted left by shift bits (0 to 7) over 16 bytes; the vacated
// low bits of the last byte stay zero.
void ocb_shift_left(const unsigned char in[16], unsigned int shift, unsigned char out[16])
{
    if (shift == 0) {
        memcpy(out, in, 16);
        return;
    }
    for (int i = 0; i < 15; i++)
        out[i] = (unsigned char)(in[i] << shift | in[i + 1] >> (8 - shift));
    out[15] = (unsigned char)(in[15] << shift);
}

// n must not be zero, where the builtin is undefined; block numbers start at 1. Block 12, binary
// 1100, uses L_2.
inline unsigned ntz(uint64_t n) { return (unsigned)__builtin_ctzll(n); }

// The tag, E(checksum ^ offset ^ L_$) ^ sum: written to out when it is
// given, else compared with expected.
int ocb_finish(OCB128_CONTEXT *ctx, unsigned char *out, const unsigned char *expected, size_t len)
{
    if (len < 1 || len > 16)
        return -1;
    unsigned char t[16];
    xor16(t, ctx->checksum, ctx->offset);
    xor16(t, t, ctx->l_dollar);
    ctx->encrypt_block(t, t, ctx->key_enc);
    xor16(t, t, ctx->sum);
    // Writing a tag returns 1, but a comparison returns 0 for a match, so callers must not test
    // the two alike.
    int rv = 1;
    if (out != nullptr)
        memcpy(out, t, len);
    else
        rv = CRYPTO_memcmp(t, expected, len);
    TESSARN_wipe(t, sizeof(t));
    return rv;
}

// Whole blocks one at a time, numbered from first.
bool crypt_blocks(OCB128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t blocks,
                  uint64_t first, bool enc)
{
    const block128_f f = enc ? ctx->encrypt_block : ctx->decrypt_block;
    const void *key = enc ? ctx->key_enc : ctx->key_dec;
    unsigned char t[16];
    for (size_t i = 0; i < blocks; i++, in += 16, out += 16) {
        const unsigned char *l = ocb_lookup_l(ctx, ntz(first + i));
        if (l == nullptr)
            return false;
        xor16(ctx->offset, ctx->offset, l);
        // Encryption reads the plaintext into the checksum before out is written, which keeps this
        // right when in and out are the same buffer.
        if (enc)
            xor16(ctx->checksum, ctx->checksum, in);
        xor16(t, in, ctx->offset);
        f(t, t, key);
        xor16(out, t, ctx->offset);
        if (!enc)
            xor16(ctx->checksum, ctx->checksum, out);
    }
    TESSARN_wipe(t, sizeof(t));
    return true;
}

// Only the last call of a message may have a length that is not a multiple of 16, since the tail
// mixes L_* into the offset chain.
int crypt(OCB128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len, bool enc)
{
    const size_t blocks = len / 16;
    const uint64_t first = ctx->blocks_processed + 1;
    const ocb128_f bulk = enc ? ctx->bulk_enc : ctx->bulk_dec;
    if (blocks > 0 && bulk != nullptr) {
        // The run's highest block number needs L_floor(log2(last)).
        const uint64_t last = ctx->blocks_processed + blocks;
        // The bulk routine gets the bare table and cannot grow it. For last = 40 this fills up to
        // L_5, which block 32 needs.
        if (ocb_lookup_l(ctx, 63 - (size_t)__builtin_clzll(last)) == nullptr)
            return 0;
        bulk(in, out, blocks, enc ? ctx->key_enc : ctx->key_dec, (size_t)first,
                          ctx->offset, ctx->l_table, ctx->checksum);
    } else if (!crypt_blocks(ctx, in, out, blocks, first, enc)) {
        return 0;
    }

    const size_t n = len % 16;
    if (n > 0) {
        in += 16 * blocks;
        out += 16 * blocks;
        unsigned char pad[16], p[16] = {0};
        xor16(ctx->offset, ctx->offset, ctx->l_star);
        ctx->encrypt_block(ctx->offset, pad, ctx->key_enc);
        if (enc)
            memcpy(p, in, n);
        tsrn_cipher_xor_bytes(in, pad, n, out);
        if (!enc)
            memcpy(p, out, n);
        // n is at most 15, so the marker fits: a 5-byte tail enters the checksum as its bytes,
        // 0x80 and ten zeros.
        p[n] = 0x80;
        xor16(ctx->checksum, ctx->checksum, p);
        TESSARN_wipe(pad, sizeof(pad));
        TESSARN_wipe(p, sizeof(p));
    }
    ctx->blocks_processed += blocks;
    return 1;
}

} // namespace

extern "C" {

// Returns L_i, doubling on from l_index, the highest entry filled so far, or null when the table
// cannot grow. Growth may move the table, so a pointer from an earlier call must not be kept.
const unsigned char *ocb_lookup_l(OCB128_CONTEXT *ctx, size_t i)
{
    if (i <= ctx->l_index)
        return ctx->l_table[i];
    if (i >= ctx->l_capacity) {
        const uint64_t cap = ctx->l_capacity;
        // Grows in steps of four entries: capacity 5 with i = 5 gives 9, and with i = 9 gives 13.
        uint64_t grown = cap + ((i - cap + 4) & ~uint64_t(3));
        if (grown < (uint64_t)i + 1)
            grown = (uint64_t)i + 1;
        // The entries are key material: the old block is wiped, not just freed.
        void *t = CRYPTO_clear_realloc(ctx->l_table, cap * 16, grown * 16, TSRN_FILE, TSRN_LINE);
        if (t == nullptr)
            return nullptr;
        ctx->l_table = static_cast<unsigned char(*)[16]>(t);
        ctx->l_capacity = grown;
    }
    for (; ctx->l_index < i; ctx->l_index++)
        ocb_double(ctx->l_table[ctx->l_index], ctx->l_table[ctx->l_index + 1]);
    return ctx->l_table[i];
}

int CRYPTO_ocb128_init(OCB128_CONTEXT *ctx, const void *key_enc, const void *key_dec,
                       block128_f encrypt, block128_f decrypt, ocb128_f stream)
{
    return CRYPTO_ocb128_init_bulk(ctx, key_enc, key_dec, encrypt, decrypt, stream, stream);
}

int CRYPTO_ocb128_init_bulk(OCB128_CONTEXT *ctx, const void *key_enc, const void *key_dec,
                            block128_f encrypt, block128_f decrypt, ocb128_f stream_enc,
                            ocb128_f stream_dec)
{
    memset(ctx, 0, sizeof(*ctx));
    ctx->l_capacity = kInitialEntries;
    ctx->l_table = static_cast<unsigned char(*)[16]>(CRYPTO_malloc_n(kInitialEntries, 16, TSRN_FILE, TSRN_LINE));
    if (ctx->l_table == nullptr) {
        ctx->l_capacity = 0;
        return 0;
    }
    ctx->encrypt_block = encrypt;
    ctx->decrypt_block = decrypt;
    ctx->key_enc = key_enc;
    ctx->key_dec = key_dec;
    ctx->bulk_enc = stream_enc;
    ctx->bulk_dec = stream_dec;

    // The memset above left l_star all zero, so encrypting it in place gives L_* = E(0); L_$ and
    // L_0 follow by doubling.
    encrypt(ctx->l_star, ctx->l_star, key_enc);
    ocb_double(ctx->l_star, ctx->l_dollar);
    ocb_double(ctx->l_dollar, ctx->l_table[0]);
    for (int i = 0; i < 4; i++)
        ocb_double(ctx->l_table[i], ctx->l_table[i + 1]);
    ctx->l_index = 4;
    return 1;
}

int CRYPTO_ocb128_copy(OCB128_CONTEXT *dest, const OCB128_CONTEXT *src, const void *key_enc,
                       const void *key_dec)
{
    memcpy(dest, src, sizeof(*dest));
    if (key_enc != nullptr)
        dest->key_enc = key_enc;
    if (key_dec != nullptr)
        dest->key_dec = key_dec;
    if (src->l_table != nullptr) {
        // The bytewise copy left dest pointing at src's table. Without a table of its own, both
        // contexts would wipe and free the same block.
        dest->l_table = static_cast<unsigned char(*)[16]>(
            CRYPTO_malloc_n(src->l_capacity, 16, TSRN_FILE, TSRN_LINE));
        if (dest->l_table == nullptr) {
            dest->l_capacity = 0;
            return 0;
        }
        memcpy(dest->l_table, src->l_table, (src->l_index + 1) * 16);
    }
    return 1;
}

// Must run before each message; the L table depends on the key alone and is kept. Returns -1, not
// 0, for a bad nonce or tag length.
int CRYPTO_ocb128_set_iv(OCB128_CONTEXT *ctx, const unsigned char *iv, size_t len, size_t taglen)
{
    if (len < 1 || len > 15 || taglen < 1 || taglen > 16)
        return -1;
    ctx->blocks_hashed = ctx->blocks_processed = 0;
    memset(ctx->offset_aad, 0, 16);
    memset(ctx->sum, 0, 16);
    memset(ctx->offset, 0, 16);
    memset(ctx->checksum, 0, 16);

    unsigned char nonce[16] = {0};
    // The tag length in bits, modulo 128, sits in the top seven bits: 12 bytes give 0xc0 and 16
    // bytes give 0.
    nonce[0] = (unsigned char)(taglen * 16);
    memcpy(nonce + 16 - len, iv, len);
    // With a 12-byte nonce the marker bit is set in nonce[3]; with 15 bytes it shares nonce[0]
    // with the tag length.
    nonce[15 - len] |= 1;
    const unsigned bottom = nonce[15] & 0x3f;
    nonce[15] &= 0xc0;

    unsigned char stretch[24];
    ctx->encrypt_block(nonce, stretch, ctx->key_enc);
    for (int i = 0; i < 8; i++)
        stretch[16 + i] = stretch[i] ^ stretch[i + 1];
    // For bottom = 43 the offset starts 3 bits into stretch[5], and the low 3 bits of its last
    // byte come from the top of stretch[21]. At most stretch[23] is read.
    const unsigned byte = bottom / 8, shift = bottom % 8;
    ocb_shift_left(stretch + byte, shift, ctx->offset);
    if (shift != 0)
        ctx->offset[15] |= (unsigned char)(stretch[byte + 16] >> (8 - shift));
    TESSARN_wipe(stretch, sizeof(stretch));
    TESSARN_wipe(nonce, sizeof(nonce));
    return 1;
}

int CRYPTO_ocb128_aad(OCB128_CONTEXT *ctx, const unsigned char *aad, size_t len)
{
    const size_t blocks = len / 16;
    unsigned char t[16];
    for (size_t i = 0; i < blocks; i++, aad += 16) {
        const unsigned char *l = ocb_lookup_l(ctx, ntz(ctx->blocks_hashed + 1 + i));
        if (l == nullptr)
            return 0;
        xor16(ctx->offset_aad, ctx->offset_aad, l);
        xor16(t, aad, ctx->offset_aad);
        ctx->encrypt_block(t, t, ctx->key_enc);
        xor16(ctx->sum, ctx->sum, t);
    }
    const size_t n = len % 16;
    // A tail ends this chain too: L_* enters offset_aad, so no associated data may follow it.
    if (n > 0) {
        memset(t, 0, 16);
        memcpy(t, aad, n);
        t[n] = 0x80;
        xor16(ctx->offset_aad, ctx->offset_aad, ctx->l_star);
        xor16(t, t, ctx->offset_aad);
        ctx->encrypt_block(t, t, ctx->key_enc);
        xor16(ctx->sum, ctx->sum, t);
    }
    TESSARN_wipe(t, sizeof(t));
    ctx->blocks_hashed += blocks;
    return 1;
}

int CRYPTO_ocb128_encrypt(OCB128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len)
{
    return crypt(ctx, in, out, len, true);
}

int CRYPTO_ocb128_decrypt(OCB128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len)
{
    return crypt(ctx, in, out, len, false);
}

int CRYPTO_ocb128_check_tag(OCB128_CONTEXT *ctx, const unsigned char *tag, size_t len)
{
    return ocb_finish(ctx, nullptr, tag, len);
}

int CRYPTO_ocb128_get_tag(OCB128_CONTEXT *ctx, unsigned char *tag, size_t len)
{
    return ocb_finish(ctx, tag, nullptr, len);
}

void CRYPTO_ocb128_cleanup(OCB128_CONTEXT *ctx)
{
    if (ctx == nullptr)
        return;
    CRYPTO_clear_free(ctx->l_table, ctx->l_capacity * 16, TSRN_FILE, TSRN_LINE);
    TESSARN_wipe(ctx, sizeof(*ctx));
}

} // extern "C"
