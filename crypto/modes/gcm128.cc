// GCM (SP 800-38D) over the routine set a cipher keys it with (a block
// function, optionally counter-mode, stitched and wide-vector routines),
// with GHASH through the family chosen at keying time. Partial blocks are
// collected in pending_blocks so the bulk hash only ever sees whole blocks;
// whole blocks go to the stitched routines from their threshold on, else
// in 3072-byte chunks, each hashed while still in cache.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <tessarn/crypto.h>

#include "block_io.h"
#include "crypto/modes.h"

using namespace tsrn_modes;

// The layout is shared with the stitched and wide-vector routines.
static_assert(offsetof(GCM128_CONTEXT, counter_block) == 0);
static_assert(offsetof(GCM128_CONTEXT, keystream_block) == 16);
static_assert(offsetof(GCM128_CONTEXT, tag_mask) == 32);
static_assert(offsetof(GCM128_CONTEXT, aad_len) == 48);
static_assert(offsetof(GCM128_CONTEXT, msg_len) == 56);
static_assert(offsetof(GCM128_CONTEXT, accumulator) == 64);
static_assert(offsetof(GCM128_CONTEXT, hash_key) == 80);
static_assert(offsetof(GCM128_CONTEXT, key_table) == 96);
static_assert(sizeof(gcm_u128) == 16);
static_assert(offsetof(GCM128_CONTEXT, funcs) == 352);
static_assert(offsetof(GCM128_CONTEXT, msg_pending) == 376);
static_assert(offsetof(GCM128_CONTEXT, aad_partial) == 380);
static_assert(offsetof(GCM128_CONTEXT, block) == 384);
static_assert(offsetof(GCM128_CONTEXT, key) == 392);
static_assert(offsetof(GCM128_CONTEXT, pending_blocks) == 400);
static_assert(offsetof(GCM128_CONTEXT, data_started) == 448);
static_assert(offsetof(GCM128_CONTEXT, aad_partial) == offsetof(GCM128_CONTEXT, msg_pending) + 4);

namespace {

constexpr size_t kChunkBlocks = 192; // 3072 bytes

inline void ghash(GCM128_CONTEXT *ctx, const unsigned char *in, size_t len)
{
    ctx->funcs.ghash(ctx->accumulator, ctx->key_table, in, len);
}

inline void gmult(GCM128_CONTEXT *ctx) { ctx->funcs.gmult(ctx->accumulator, ctx->key_table); }

inline uint32_t counter(const GCM128_CONTEXT *ctx) { return ld32_be(ctx->counter_block + 12); }
inline void set_counter(GCM128_CONTEXT *ctx, uint32_t v) { st32_be(ctx->counter_block + 12, v); }

// Counter-mode output for n whole blocks, one block-function call each.
void ctr_blocks(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t n)
{
    uint32_t ctr = counter(ctx);
    for (size_t i = 0; i < n; i++, in += 16, out += 16) {
        ctx->block(ctx->counter_block, ctx->keystream_block, ctx->key);
        set_counter(ctx, ++ctr);
        xor_block(out, in, ctx->keystream_block);
    }
}

// The same through the counter-mode bulk routine, which leaves the counter
// block alone.
void ctr_bulk(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t n, ctr128_f stream)
{
    stream(in, out, n, ctx->key, ctx->counter_block);
    set_counter(ctx, counter(ctx) + (uint32_t)n);
}

template <bool DEC>
int wide_crypt(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, uint64_t len);

// E_K(J0), when set_iv left it to the first message blocks (J0 in tag_mask).
void tag_mask_now(GCM128_CONTEXT *ctx)
{
    if (ctx->tag_mask_pending) {
        ctx->block(ctx->tag_mask, ctx->tag_mask, ctx->key);
        ctx->tag_mask_pending = 0;
    }
}

// Up to this many first whole blocks of a message go through the counter
// routine in one call with J0 before them (E_K(J0) being the tag mask).
constexpr size_t kFoldBlocks = 7;

// The n (1 to kFoldBlocks) whole blocks at in through the counter routine,
// preceded by J0: one call gives the tag mask and their key stream.
void ctr_with_j0(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t n, ctr128_f stream)
{
    unsigned char buf[16 * (kFoldBlocks + 1)];
    std::memset(buf, 0, 16);
    std::memcpy(buf + 16, in, 16 * n);
    stream(buf, buf, n + 1, ctx->key, ctx->tag_mask);
    std::memcpy(ctx->tag_mask, buf, 16);
    std::memcpy(out, buf + 16, 16 * n);
    ctx->tag_mask_pending = 0;
    set_counter(ctx, counter(ctx) + (uint32_t)n);
    TESSARN_wipe(buf, 16 * (n + 1));
}

// A message going on after a short-message call: its accumulator brought
// up to the blocks that call hashed (the open associated-data block and
// the whole data blocks kept in short_blocks).
void short_catch_up(GCM128_CONTEXT *ctx)
{
    ctx->tag_ready = 0;
    if (ctx->aad_partial) {
        gmult(ctx);
        ctx->aad_partial = 0;
    }
    const size_t whole = (size_t)(ctx->msg_len & ~(uint64_t)15);
    if (whole)
        ghash(ctx, ctx->short_blocks, whole);
}

// A short message's first call (no data yet for this IV, which was not
// refused), in one routine with its tag, before any frame is built for
// the general path.
template <bool DEC>
inline bool short_first_call(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, uint64_t len)
{
    const gcm_short_f sh = DEC ? ctx->short_dec : ctx->short_enc;
    if (sh == nullptr || !ctx->tag_mask_pending || ctx->msg_len != 0 || len - 1 >= GCM128_SHORT_MAX)
        return false;
    ctx->msg_len = len;
    ctx->data_started = 1;
    sh(in, out, (size_t)len, ctx->key, ctx);
    return true;
}

template <bool DEC>
int gcm_crypt(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, uint64_t len, ctr128_f stream)
{
    if (CRYPTO_gcm128_check_len(ctx, len) != 0)
        return -1;
    if (ctx->wide) {
        ctx->msg_len += len;
        ctx->data_started = 1;
        return wide_crypt<DEC>(ctx, in, out, len);
    }
    if (ctx->tag_ready)
        short_catch_up(ctx);
    ctx->msg_len += len;
    ctx->data_started = 1;

    if (ctx->aad_partial) {
        if (len == 0) {
            gmult(ctx);
            ctx->aad_partial = 0;
            return 0;
        }
        // Hashing the open block later from a zero accumulator gives the
        // same value as multiplying it now.
        std::memcpy(ctx->pending_blocks, ctx->accumulator, 16);
        std::memset(ctx->accumulator, 0, 16);
        ctx->msg_pending = 16;
        ctx->aad_partial = 0;
    }

    unsigned pend = ctx->msg_pending;
    unsigned char *const ks = ctx->keystream_block;
    unsigned char *const pb = ctx->pending_blocks;

    // The tag mask rides along with the first blocks when they are few and
    // take the counter routine; otherwise it is computed here.
    const gcm_stitched_f stitched = DEC ? ctx->stitched_dec : ctx->stitched_enc;
    const bool fold = ctx->tag_mask_pending && stream != nullptr && pend % 16 == 0 && len >= 16
                      && len < 16 * (kFoldBlocks + 1) && (stitched == nullptr || len < ctx->stitched_min);
    if (!fold)
        tag_mask_now(ctx);

    // Head: finish the open block with the carried key stream.
    while (pend % 16) {
        if (len == 0) {
            ctx->msg_pending = pend;
            return 0;
        }
        const unsigned char c = *in++;
        const unsigned char o = (unsigned char)(c ^ ks[pend % 16]);
        *out++ = o;
        pb[pend++] = DEC ? c : o;
        len--;
        if (pend % 16 == 0) {
            ghash(ctx, pb, pend);
            pend = 0;
        }
    }
    if (len >= 16 && pend) {
        ghash(ctx, pb, pend);
        pend = 0;
    }

    // Long runs: the stitched routine takes what it can, with the
    // accumulator current.
    if (stitched != nullptr && pend == 0 && len >= ctx->stitched_min) {
        const size_t done = stitched(in, out, (size_t)len, ctx->key, ctx->counter_block, ctx->accumulator);
        in += done;
        out += done;
        len -= done;
    }

    // Whole blocks, a chunk at a time.
    while (len >= 16) {
        const size_t n = len >= 16 * kChunkBlocks ? kChunkBlocks : (size_t)(len / 16);
        if (DEC)
            ghash(ctx, in, n * 16);
        if (ctx->tag_mask_pending)
            ctr_with_j0(ctx, in, out, n, stream);
        else if (stream)
            ctr_bulk(ctx, in, out, n, stream);
        else
            ctr_blocks(ctx, in, out, n);
        if (!DEC)
            ghash(ctx, out, n * 16);
        in += n * 16;
        out += n * 16;
        len -= n * 16;
    }

    // Tail: its key stream stays for the next call.
    if (len) {
        ctx->block(ctx->counter_block, ks, ctx->key);
        set_counter(ctx, counter(ctx) + 1);
        for (size_t i = 0; i < len; i++) {
            const unsigned char c = in[i];
            const unsigned char o = (unsigned char)(c ^ ks[i]);
            out[i] = o;
            pb[pend++] = DEC ? c : o;
        }
    }
    ctx->msg_pending = pend;
    return 0;
}

// Closes GHASH over the pending bytes and the length block; the accumulator
// then holds the tag.
__attribute__((noinline)) void gcm_finish(GCM128_CONTEXT *ctx)
{
    tag_mask_now(ctx);
    unsigned char *const pb = ctx->pending_blocks;
    const unsigned pend = ctx->msg_pending;
    unsigned r = 0;
    if (pend) {
        r = (pend + 15) & ~15u;
        std::memset(pb + pend, 0, r - pend);
    } else if (ctx->aad_partial) {
        gmult(ctx);
    }
    st64_be(pb + r, ctx->aad_len << 3);
    st64_be(pb + r + 8, ctx->msg_len << 3);
    ghash(ctx, pb, r + 16);
    xor_block(ctx->accumulator, ctx->accumulator, ctx->tag_mask);
    ctx->msg_pending = 0;
    ctx->aad_partial = 0;
}

// An IV of 2^61 bytes or more leaves msg_len past the limit, so that data
// and tags are refused until the next IV.
constexpr uint64_t kRefused = ~(uint64_t)0;

bool refused(const GCM128_CONTEXT *ctx) { return ctx->msg_len > GCM128_MAX_MSG_LEN; }

// ---- contexts driven by the wide-vector routines ----

// The n < 8 bytes at p as a little-endian number, read in pieces of four,
// two and one bytes.
inline uint64_t load_le_partial(const unsigned char *p, size_t n)
{
    uint64_t v = 0;
    size_t off = 0;
    if (n & 4) {
        uint32_t t;
        std::memcpy(&t, p, 4);
        v = t;
        off = 4;
    }
    if (n & 2) {
        uint16_t t;
        std::memcpy(&t, p + off, 2);
        v |= (uint64_t)t << (8 * off);
        off += 2;
    }
    if (n & 1)
        v |= (uint64_t)p[off] << (8 * off);
    return v;
}

// acc ^= the n (1 to 15) bytes at p, zero-padded, read into registers
// directly.
inline void xor_open_block(unsigned char *acc, const unsigned char *p, size_t n)
{
    uint64_t lo, hi = 0;
    if (n >= 8) {
        lo = ld64(p);
        hi = load_le_partial(p + 8, n - 8);
    } else {
        lo = load_le_partial(p, n);
    }
    st64(acc, ld64(acc) ^ lo);
    st64(acc + 8, ld64(acc + 8) ^ hi);
}

void wide_set_iv(GCM128_CONTEXT *ctx, const unsigned char *iv, uint64_t len)
{
    if (len == 12) {
        // J0 = IV || 0^31 || 1, needing no hashing: kept for the tag mask in
        // natural order, and as the counter block byte-reversed (the
        // routines' order), with the accumulator empty. Both halves are
        // formed in registers and each block is written whole: the
        // routines read these blocks with 16-byte loads, which wait for the
        // cache when they span several narrower stores.
        uint32_t mid;
        std::memcpy(&mid, iv + 8, 4);
        const uint64_t lo = ld64(iv), hi = mid | (uint64_t)0x01000000u << 32;
        const uint64_t j0[2] = {lo, hi}, reflected[2] = {__builtin_bswap64(hi), __builtin_bswap64(lo)};
        std::memcpy(ctx->tag_mask, j0, 16);
        std::memcpy(ctx->counter_block, reflected, 16);
        std::memset(ctx->accumulator, 0, 16);
        ctx->tag_mask_pending = 1;
        return;
    }
    if (ctx->wide->set_iv(ctx->key, ctx, iv, len) != 0)
        ctx->msg_len = kRefused;
}

// The associated data: whole blocks through the routines, an incomplete
// one XORed into the reflected accumulator here.
int wide_aad(GCM128_CONTEXT *ctx, const unsigned char *aad, uint64_t len)
{
    unsigned char *const acc = ctx->accumulator;
    unsigned n = ctx->aad_partial;
    if (n) {
        while (len && n < 16) {
            acc[15 - n++] ^= *aad++;
            len--;
        }
        if (n < 16) {
            ctx->aad_partial = n;
            return 0;
        }
        ctx->wide->mul_h(acc, ctx);
    }
    if (len >= 16) {
        ctx->wide->hash_aad(ctx, aad, len);
    } else if (len) {
        // Less than a block (a record header): XORed into the reflected
        // accumulator here, zero-padded, its halves read into registers
        // directly (through a buffer, the wide reads of the narrower
        // stores of the copy would wait for the cache).
        uint64_t lo, hi = 0;
        if (len >= 8) {
            lo = ld64(aad);
            hi = load_le_partial(aad + 8, (size_t)len - 8);
        } else {
            lo = load_le_partial(aad, (size_t)len);
        }
        st64(acc, ld64(acc) ^ __builtin_bswap64(hi));
        st64(acc + 8, ld64(acc + 8) ^ __builtin_bswap64(lo));
    }
    ctx->aad_partial = (uint32_t)(len & 15);
    return 0;
}

template <bool DEC>
int wide_crypt(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, uint64_t len)
{
    // The routines complete an open block of associated data with the
    // first message bytes; an empty call completes it here.
    if (ctx->aad_partial && len == 0) {
        ctx->wide->mul_h(ctx->accumulator, ctx);
        ctx->aad_partial = 0;
    }
    return (DEC ? ctx->wide->decrypt : ctx->wide->encrypt)(ctx->key, ctx, &ctx->msg_pending, in, len, out);
}

__attribute__((noinline)) void wide_finish(GCM128_CONTEXT *ctx)
{
    if (ctx->tag_ready) {
        // The last call computed it.
        std::memcpy(ctx->accumulator, ctx->pending_blocks, 16);
        ctx->tag_ready = 0;
    } else {
        ctx->wide->finalize(ctx, ctx->aad_partial ? ctx->aad_partial : ctx->msg_pending);
    }
    ctx->msg_pending = 0;
    ctx->aad_partial = 0;
}

// Any other IV, or a set without a counter routine (out of line, so that
// the common case builds no frame).
__attribute__((noinline)) void set_iv_hashed(GCM128_CONTEXT *ctx, const unsigned char *iv, uint64_t len)
{
    if ((len >> 61) != 0) {
        ctx->msg_len = kRefused;
        return;
    }
    uint32_t ctr;
    if (len == 12) {
        std::memcpy(ctx->counter_block, iv, 12);
        ctr = 1;
    } else {
        // Y0 = GHASH(IV zero-padded || 0^64 || [len(IV) in bits]64).
        unsigned char *const acc = ctx->accumulator;
        std::memset(acc, 0, 16);
        const uint64_t bits = len << 3;
        for (; len >= 16; len -= 16, iv += 16) {
            xor_block(acc, acc, iv);
            gmult(ctx);
        }
        if (len) {
            for (size_t i = 0; i < len; i++)
                acc[i] ^= iv[i];
            gmult(ctx);
        }
        st64(acc + 8, ld64(acc + 8) ^ __builtin_bswap64(bits));
        gmult(ctx);
        std::memcpy(ctx->counter_block, acc, 16);
        ctr = counter(ctx);
    }
    std::memset(ctx->accumulator, 0, 16);
    set_counter(ctx, ctr);
    if (ctx->ctr != nullptr) {
        // E_K(J0) follows with the first message blocks (or at the tag).
        std::memcpy(ctx->tag_mask, ctx->counter_block, 16);
        ctx->tag_mask_pending = 1;
    } else {
        ctx->block(ctx->counter_block, ctx->tag_mask, ctx->key);
    }
    set_counter(ctx, ctr + 1);
}

// Associated data in any pieces.
__attribute__((noinline)) int aad_general(GCM128_CONTEXT *ctx, const unsigned char *aad, uint64_t len)
{
    const uint64_t total = ctx->aad_len + len;
    if (total > GCM128_MAX_AAD_LEN || total < len)
        return -1;
    ctx->aad_len = total;
    if (ctx->wide)
        return wide_aad(ctx, aad, len);

    unsigned char *const acc = ctx->accumulator;
    unsigned n = ctx->aad_partial;
    if (n) {
        while (len && n < 16) {
            acc[n++] ^= *aad++;
            len--;
        }
        if (n < 16) {
            ctx->aad_partial = n;
            return 0;
        }
        gmult(ctx);
    }
    const size_t whole = (size_t)(len & ~(uint64_t)15);
    if (whole) {
        ghash(ctx, aad, whole);
        aad += whole;
        len -= whole;
    }
    if (len)
        xor_open_block(acc, aad, (size_t)len);
    ctx->aad_partial = (uint32_t)len;
    return 0;
}

// The tag into the accumulator.
inline void finish(GCM128_CONTEXT *ctx)
{
    if (ctx->wide) {
        wide_finish(ctx);
    } else if (ctx->tag_ready) {
        // The short-message call computed it.
        std::memcpy(ctx->accumulator, ctx->tag_block, 16);
        ctx->tag_ready = 0;
        ctx->msg_pending = 0;
        ctx->aad_partial = 0;
    } else {
        gcm_finish(ctx);
    }
}

} // namespace

extern "C" {

int gcm128_init_kernels(GCM128_CONTEXT *ctx, const void *key, const GCM128_KERNELS *kernels)
{
    std::memset(ctx, 0, sizeof(*ctx));
    ctx->block = kernels->block;
    ctx->key = key;
    unsigned char h[16] = {0};
    ctx->block(h, h, key);
    ctx->hash_key[0] = ld64_be(h);
    ctx->hash_key[1] = ld64_be(h + 8);
    TESSARN_wipe(h, sizeof(h));
    const int family = gcm_select_ghash(&ctx->funcs);
    if (kernels->wide != nullptr) {
        if (kernels->wide->init_key(key, ctx) == 0) {
            // The key table now holds the wide routines' powers: no GHASH
            // family may be run on it.
            std::memset(&ctx->funcs, 0, sizeof(ctx->funcs));
            ctx->wide = kernels->wide;
            return 0;
        }
        ctx->funcs.init(ctx->key_table, ctx->hash_key);
        return -1;
    }
    ctx->funcs.init(ctx->key_table, ctx->hash_key);
    ctx->ctr = kernels->ctr;
    if (kernels->stitched_enc != nullptr && family == kernels->stitched_ghash) {
        ctx->stitched_enc = kernels->stitched_enc;
        ctx->stitched_dec = kernels->stitched_dec;
        ctx->stitched_min = kernels->stitched_min;
        ctx->short_enc = kernels->short_enc;
        ctx->short_dec = kernels->short_dec;
    }
    return 0;
}

void CRYPTO_gcm128_init(GCM128_CONTEXT *ctx, const void *key, block128_f block)
{
    const GCM128_KERNELS kernels = {"block", block, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr};
    gcm128_init_kernels(ctx, key, &kernels);
}

void CRYPTO_gcm128_set_iv(GCM128_CONTEXT *ctx, const unsigned char *iv, uint64_t len)
{
    ctx->aad_len = 0;
    ctx->msg_len = 0;
    ctx->msg_pending = 0;
    ctx->aad_partial = 0;
    ctx->data_started = 0;
    ctx->tag_ready = 0;
    if (ctx->wide) {
        wide_set_iv(ctx, iv, len);
        return;
    }
    if (len == 12 && ctx->ctr != nullptr) {
        // J0 = IV || 0^31 || 1 into tag_mask (encrypted with the first
        // message blocks or at the tag), J0 + 1 as the counter block, each
        // written whole.
        uint32_t mid;
        std::memcpy(&mid, iv + 8, 4);
        const uint64_t lo = ld64(iv);
        const uint64_t j0[2] = {lo, mid | (uint64_t)0x01000000u << 32}, y1[2] = {lo, mid | (uint64_t)0x02000000u << 32};
        std::memcpy(ctx->tag_mask, j0, 16);
        std::memcpy(ctx->counter_block, y1, 16);
        std::memset(ctx->accumulator, 0, 16);
        ctx->tag_mask_pending = 1;
        return;
    }
    set_iv_hashed(ctx, iv, len);
}

int CRYPTO_gcm128_aad(GCM128_CONTEXT *ctx, const unsigned char *aad, uint64_t len)
{
    // Once any encrypt or decrypt call was made, even an empty one, more
    // associated data would no longer give the tag of the whole of it.
    if (ctx->msg_len != 0 || ctx->data_started)
        return -2;
    if (len < 16 && ctx->aad_partial == 0 && ctx->wide == nullptr && ctx->aad_len <= GCM128_MAX_AAD_LEN - 16) {
        // A record header: the open block at once.
        ctx->aad_len += len;
        if (len)
            xor_open_block(ctx->accumulator, aad, (size_t)len);
        ctx->aad_partial = (uint32_t)len;
        return 0;
    }
    return aad_general(ctx, aad, len);
}

int CRYPTO_gcm128_encrypt(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, uint64_t len)
{
    if (short_first_call<false>(ctx, in, out, len))
        return 0;
    return gcm_crypt<false>(ctx, in, out, len, ctx->ctr);
}

int CRYPTO_gcm128_decrypt(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, uint64_t len)
{
    if (short_first_call<true>(ctx, in, out, len))
        return 0;
    return gcm_crypt<true>(ctx, in, out, len, ctx->ctr);
}

int CRYPTO_gcm128_encrypt_bulk(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, uint64_t len,
                               ctr128_f stream)
{
    return gcm_crypt<false>(ctx, in, out, len, stream);
}

int CRYPTO_gcm128_decrypt_bulk(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, uint64_t len,
                               ctr128_f stream)
{
    return gcm_crypt<true>(ctx, in, out, len, stream);
}

int CRYPTO_gcm128_check_len(const GCM128_CONTEXT *ctx, uint64_t len)
{
    const uint64_t total = ctx->msg_len + len;
    return total > GCM128_MAX_MSG_LEN || total < len ? -1 : 0;
}

int CRYPTO_gcm128_check_tag(GCM128_CONTEXT *ctx, const unsigned char *tag, size_t len)
{
    // A zero-length comparison would accept any tag.
    if (tag == nullptr || len == 0 || len > 16 || refused(ctx))
        return -1;
    finish(ctx);
    return CRYPTO_memcmp(ctx->accumulator, tag, len) == 0 ? 0 : 1;
}

void CRYPTO_gcm128_get_tag(GCM128_CONTEXT *ctx, unsigned char *tag, size_t len)
{
    if (len > 16)
        len = 16;
    if (refused(ctx)) {
        if (len)
            std::memset(tag, 0, len);
        return;
    }
    finish(ctx);
    if (len == 16)
        std::memcpy(tag, ctx->accumulator, 16);
    else if (len)
        std::memcpy(tag, ctx->accumulator, len);
}

} // extern "C"
