// HMAC over a fetched digest's context functions: the keyed inner and outer
// pad states and a working state that absorbs the message (the core), and
// the public HMAC_* functions over it.
#include "tessarn/hmac.h"

#include <string.h>

#include <bit>

#include "crypto/evp.h"
#include "crypto/hmac_core.h"
#include "crypto/md32_common.h"
#include "crypto/sha.h"
#include "internal/mem.h"
#include "internal/provider.h"
#include "tessarn/crypto.h"
#include "tessarn/objects.h"

struct hmac_ctx_st {
    const EVP_MD *md; // as given (borrowed)
    TSRN_HMAC_CORE core;
};

namespace {

// A digest the core can drive: provider context functions, a fixed output
// that fits the final step and a block that fits the key block.
bool usable(const EVP_MD *md)
{
    return md->prov != nullptr && md->newctx != nullptr && md->dinit != nullptr && md->dupdate != nullptr
           && md->dfinal != nullptr && md->freectx != nullptr && md->dupctx != nullptr
           && (md->flags & EVP_MD_FLAG_XOF) == 0 && md->md_size > 0 && md->md_size <= EVP_MAX_MD_SIZE
           && md->block_size > 0 && (size_t)md->block_size <= HMAC_MAX_MD_CBLOCK;
}

// The method that runs for md, with a reference held: md itself, or for a
// static descriptor the provider's.
EVP_MD *acquire(const EVP_MD *md)
{
    if (md->prov != nullptr) {
        EVP_MD *m = const_cast<EVP_MD *>(md);
        return EVP_MD_up_ref(m) ? m : nullptr;
    }
    const char *name = md->type != 0 ? OBJ_nid2sn(md->type) : nullptr;
    return name != nullptr ? EVP_MD_fetch(nullptr, name, "") : nullptr;
}

void free_state(const EVP_MD *md, void *&s)
{
    if (s != nullptr)
        md->freectx(s);
    s = nullptr;
}

void free_states(TSRN_HMAC_CORE *h)
{
    if (h->md == nullptr)
        return;
    free_state(h->md, h->inner);
    free_state(h->md, h->outer);
    free_state(h->md, h->work);
}

// dst := a copy of src, both states of md.
bool copy_state(const EVP_MD *md, void *&dst, void *src)
{
    if (dst != nullptr && md->copyctx != nullptr) {
        md->copyctx(dst, src);
        return true;
    }
    free_state(md, dst);
    dst = md->dupctx(src);
    return dst != nullptr;
}

bool new_state(const EVP_MD *md, void *&s)
{
    if (s == nullptr)
        s = md->newctx(tsrn_provider_get0_provctx(md->prov));
    return s != nullptr && md->dinit(s, nullptr);
}

// Keys one pad state: the digest over the block of key XOR pad (eight
// bytes at a time; every block size is a multiple of eight).
bool key_pad(const EVP_MD *md, void *&s, const unsigned char *keyblock, unsigned char *padbuf, size_t bl,
             unsigned char pad)
{
    const uint64_t pads = 0x0101010101010101ull * pad;
    size_t i = 0;
    for (; i + 8 <= bl; i += 8) {
        uint64_t w;
        memcpy(&w, keyblock + i, 8);
        w ^= pads;
        memcpy(padbuf + i, &w, 8);
    }
    for (; i < bl; i++)
        padbuf[i] = keyblock[i] ^ pad;
    return new_state(md, s) && md->dupdate(s, padbuf, bl);
}

// SHA-256 of the built-in default provider keeps each state as a
// SHA256_CTX; the core then runs restarts, updates and the final step on
// those states itself, straight to the block function.
bool direct_sha256(const EVP_MD *md)
{
    return tsrn_provider_is_builtin_default(md->prov) && EVP_MD_is_a(md, "SHA2-256");
}

// v as the host stores eight little-endian bytes (or the reverse).
inline uint64_t le64(uint64_t v)
{
    if constexpr (std::endian::native == std::endian::big)
        return __builtin_bswap64(v);
    return v;
}

inline uint64_t load_le64(const unsigned char *p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    return le64(v);
}

SHA256_CTX *sha256_state(void *s)
{
    return static_cast<SHA256_CTX *>(s);
}

// Writes 16 bytes, lo and hi little-endian, as one store: the SHA-256
// routines read their block in 16-byte pieces, and a piece written by
// several narrower stores just before would wait for them to reach the
// cache.
typedef uint64_t Piece __attribute__((vector_size(16)));

inline void put16(unsigned char *p, uint64_t lo, uint64_t hi)
{
    Piece v = {le64(lo), le64(hi)};
#if defined(__x86_64__) && defined(__SSE2__)
    // Held in a vector register, a constant piece is not split into two
    // 8-byte stores of immediates.
    __asm__("" : "+x"(v));
#endif
    memcpy(p, &v, 16);
}

// Bytes 0..n-1 (n at most 16) of the 16 at p, the rest zero.
inline void keep_first(uint64_t &lo, uint64_t &hi, const unsigned char *p, unsigned n)
{
    lo = n == 0 ? 0 : load_le64(p) & (n >= 8 ? ~0ull : (1ull << (8 * n)) - 1);
    hi = n <= 8 ? 0 : load_le64(p + 8) & (n >= 16 ? ~0ull : (1ull << (8 * (n - 8))) - 1);
}

inline uint64_t load_le32(const unsigned char *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    return v;
}

// The n bytes at p (n at most 16), the rest zero, reading nothing past them:
// two overlapping loads of eight or four bytes, or single bytes.
inline void load_partial(uint64_t &lo, uint64_t &hi, const unsigned char *p, unsigned n)
{
    lo = hi = 0;
    if (n >= 8) {
        lo = load_le64(p);
        if (n > 8)
            hi = load_le64(p + n - 8) >> (8 * (16 - n));
    } else if (n >= 4) {
        lo = load_le32(p) | (load_le32(p + n - 4) >> (8 * (8 - n))) << 32;
    } else if (n > 0) {
        lo = (uint64_t)p[0] | (uint64_t)p[n >> 1] << (8 * (n >> 1)) | (uint64_t)p[n - 1] << (8 * (n - 1));
    }
}

// v as byte pos of a block, if that byte is in piece k.
inline void put_byte(uint64_t &lo, uint64_t &hi, unsigned k, unsigned pos, uint64_t v)
{
    if (pos / 16 != k)
        return;
    const unsigned b = pos % 16;
    if (b < 8)
        lo |= v << (8 * b);
    else
        hi |= v << (8 * (b - 8));
}

// Digest words i and i+1 of h as eight big-endian bytes, read as put16 takes
// its halves.
inline uint64_t digest_pair(const uint32_t h[8], int i)
{
    return (uint64_t)__builtin_bswap32(h[i + 1]) << 32 | __builtin_bswap32(h[i]);
}

// The big-endian bit count as the last eight bytes of a block.
inline uint64_t length_tail(uint32_t bits_hi, uint32_t bits_lo)
{
    return __builtin_bswap64((uint64_t)bits_hi << 32 | bits_lo);
}

// The last block of the inner hash, left in w's buffer: the buffered bytes,
// the 0x80 byte, zeros and the bit count, written piece by piece of 16 bytes
// (an extra block compressed first when the count does not fit after the
// buffered bytes).
void sha256_pad_last(SHA256_CTX *w, tsrn_sha256_blocks_fn block)
{
    unsigned char *p = w->buf;
    const unsigned n = w->fill;
    const uint64_t tail = length_tail(w->bits_hi, w->bits_lo);
    if (n == 0) {
        // A message of whole blocks: the padding block alone.
        put16(p, 0x80, 0);
        put16(p + 16, 0, 0);
        put16(p + 32, 0, 0);
        put16(p + 48, 0, tail);
        w->fill = 0;
        return;
    }
    for (unsigned k = n / 16; k < 4; k++) {
        uint64_t lo, hi;
        keep_first(lo, hi, p + 16 * k, n > 16 * k ? n - 16 * k : 0);
        if (n >= 16 * k) {
            const unsigned at = n - 16 * k; // the 0x80 byte's place in this piece
            if (at < 8)
                lo |= 0x80ull << (8 * at);
            else
                hi |= 0x80ull << (8 * (at - 8));
        }
        if (k == 3 && n < 56)
            hi = tail;
        put16(p + 16 * k, lo, hi);
    }
    if (n >= 56) {
        block(w, p, 1);
        put16(p, 0, 0);
        put16(p + 16, 0, 0);
        put16(p + 32, 0, 0);
        put16(p + 48, 0, tail);
    }
    w->fill = 0;
}

constexpr uint32_t kSha256Iv[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                   0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};

// Piece i of the key block XOR ipad at p and XOR opad at q.
inline void put_pads(unsigned char *p, unsigned char *q, uint64_t lo, uint64_t hi)
{
    const uint64_t ipad = 0x3636363636363636ull, opad = 0x5c5c5c5c5c5c5c5cull;
    put16(p, lo ^ ipad, hi ^ ipad);
    put16(q, lo ^ opad, hi ^ opad);
}

} // namespace

extern "C" void tsrn_hmac_sha256_key(TSRN_HMAC_SHA256_KEY *k, SHA256_CTX *w, const TSRN_SHA256_ROUTINES *r,
                                     const unsigned char *key, size_t keylen)
{
    const tsrn_sha256_blocks_fn block = r->block;
    unsigned char *p = w->buf;
    SHA256_CTX o; // the outer pad's state and block
    if (keylen > SHA256_CBLOCK) {
        memcpy(w->h, kSha256Iv, sizeof(kSha256Iv));
        w->bits_lo = w->bits_hi = 0;
        w->fill = 0;
        tsrn_md32::update_by(w, block, key, keylen);
        sha256_pad_last(w, block);
        block(w, p, 1);
        put_pads(p, o.buf, digest_pair(w->h, 0), digest_pair(w->h, 2));
        put_pads(p + 16, o.buf + 16, digest_pair(w->h, 4), digest_pair(w->h, 6));
        put_pads(p + 32, o.buf + 32, 0, 0);
        put_pads(p + 48, o.buf + 48, 0, 0);
    } else {
        // The pieces of the key block are made in registers from the key.
        const unsigned n = (unsigned)keylen;
#pragma GCC unroll 4
        for (unsigned i = 0; i < 4; i++) {
            uint64_t lo = 0, hi = 0;
            if (n > 16 * i)
                load_partial(lo, hi, key + 16 * i, n - 16 * i < 16 ? n - 16 * i : 16);
            put_pads(p + 16 * i, o.buf + 16 * i, lo, hi);
        }
    }
    // Both pad blocks from the initial value.
    memcpy(w->h, kSha256Iv, sizeof(kSha256Iv));
    memcpy(o.h, kSha256Iv, sizeof(kSha256Iv));
    if (r->pair != nullptr) {
        r->pair(w, p, &o, o.buf);
    } else {
        block(w, p, 1);
        block(&o, o.buf, 1);
    }
    memcpy(k->inner, w->h, sizeof(k->inner));
    memcpy(k->outer, o.h, sizeof(k->outer));
    tsrn_mem::zero_small<sizeof(o)>(&o);
}

namespace {

// The inner hash's last block, in w's buffer, and the outer hash over its
// digest onto outer; the buffer is wiped.
void sha256_tail(SHA256_CTX *w, const uint32_t outer[8], const TSRN_SHA256_ROUTINES *r, unsigned char out[32])
{
    unsigned char *p = w->buf;
    if (r->hmac_tail != nullptr) {
        r->hmac_tail(w->h, p, outer, out);
        tsrn_mem::zero_small<64>(p);
        return;
    }
    const tsrn_sha256_blocks_fn block = r->block;
    block(w, p, 1);
    // The outer hash has taken one block; the digest makes 768 bits.
    put16(p, digest_pair(w->h, 0), digest_pair(w->h, 2));
    put16(p + 16, digest_pair(w->h, 4), digest_pair(w->h, 6));
    put16(p + 32, 0x80, 0);
    put16(p + 48, 0, length_tail(0, 768));
    memcpy(w->h, outer, sizeof(w->h));
    block(w, p, 1);
    // In two 16-byte stores: a MAC is often read again at once (a key, the
    // next message), in wide loads that narrower stores would hold up.
    put16(out, digest_pair(w->h, 0), digest_pair(w->h, 2));
    put16(out + 16, digest_pair(w->h, 4), digest_pair(w->h, 6));
    tsrn_mem::zero_small<64>(p);
}

} // namespace

extern "C" void tsrn_hmac_sha256_finish(SHA256_CTX *w, const uint32_t outer[8], const TSRN_SHA256_ROUTINES *r,
                                        unsigned char out[32])
{
    sha256_pad_last(w, r->block);
    sha256_tail(w, outer, r, out);
}

namespace {

// The one inner block of a short message in w's buffer, built piece by piece
// in registers from the message, its last byte, the 0x80 byte and the bit
// count; w's chaining value set to inner.
void sha256_short_block(SHA256_CTX *w, const uint32_t inner[8], const unsigned char *msg, size_t n, int last)
{
    const unsigned len = (unsigned)n, total = len + (last >= 0 ? 1 : 0);
    const uint64_t tail = length_tail(0, 512 + 8 * total);
#pragma GCC unroll 4
    for (unsigned i = 0; i < 4; i++) {
        uint64_t lo = 0, hi = 0;
        if (len > 16 * i)
            load_partial(lo, hi, msg + 16 * i, len - 16 * i < 16 ? len - 16 * i : 16);
        if (last >= 0)
            put_byte(lo, hi, i, len, (unsigned char)last);
        put_byte(lo, hi, i, total, 0x80);
        if (i == 3)
            hi = tail;
        put16(w->buf + 16 * i, lo, hi);
    }
    memcpy(w->h, inner, sizeof(w->h));
}

} // namespace

extern "C" void tsrn_hmac_sha256_short(const TSRN_HMAC_SHA256_KEY *k, SHA256_CTX *w, const TSRN_SHA256_ROUTINES *r,
                                       const unsigned char *msg, size_t n, int last, unsigned char out[32])
{
    sha256_short_block(w, k->inner, msg, n, last);
    sha256_tail(w, k->outer, r, out);
}

extern "C" void tsrn_hmac_sha256_short_key(const TSRN_HMAC_SHA256_KEY *k, SHA256_CTX *w,
                                           const TSRN_SHA256_ROUTINES *r, const unsigned char *msg, size_t n,
                                           TSRN_HMAC_SHA256_KEY *keyed)
{
    sha256_short_block(w, k->inner, msg, n, -1);
    if (r->hmac_tail_key != nullptr) {
        r->hmac_tail_key(w->h, w->buf, k->outer, keyed->inner, keyed->outer);
        tsrn_mem::zero_small<sizeof(w->buf)>(w->buf);
        return;
    }
    unsigned char mac[SHA256_DIGEST_LENGTH];
    sha256_tail(w, k->outer, r, mac);
    tsrn_hmac_sha256_key(keyed, w, r, mac, sizeof(mac));
    tsrn_mem::zero_small<sizeof(mac)>(mac);
}

namespace {

// SHA-256 pads are keyed straight on the block routine, with the working
// state's buffer as the key block (wiped afterwards).
bool set_key_sha256(TSRN_HMAC_CORE *h, const unsigned char *key, size_t keylen)
{
    const EVP_MD *md = h->md;
    if (!new_state(md, h->inner) || !new_state(md, h->outer) || !new_state(md, h->work))
        return false;
    SHA256_CTX *in = sha256_state(h->inner), *out = sha256_state(h->outer), *w = sha256_state(h->work);
    TSRN_HMAC_SHA256_KEY k;
    tsrn_hmac_sha256_key(&k, w, &h->sha256_routines, key, keylen);
    tsrn_mem::zero_small<sizeof(w->buf)>(w->buf);
    tsrn_hmac_sha256_start(in, k.inner);
    tsrn_hmac_sha256_start(out, k.outer);
    tsrn_hmac_sha256_start(w, k.inner);
    tsrn_mem::zero_small<sizeof(k)>(&k);
    return true;
}

bool set_key(TSRN_HMAC_CORE *h, const unsigned char *key, size_t keylen)
{
    if (h->sha256)
        return set_key_sha256(h, key, keylen);
    const EVP_MD *md = h->md;
    const size_t bl = (size_t)md->block_size;
    unsigned char keyblock[HMAC_MAX_MD_CBLOCK];
    unsigned char padbuf[HMAC_MAX_MD_CBLOCK];
    bool ok = true;
    if (keylen > bl) {
        size_t hl = 0;
        ok = new_state(md, h->work) && md->dupdate(h->work, key, keylen)
             && md->dfinal(h->work, keyblock, &hl, (size_t)md->md_size);
        keylen = hl;
    } else if (keylen > 0) {
        memcpy(keyblock, key, keylen);
    }
    if (ok) {
        if (keylen < bl)
            memset(keyblock + keylen, 0, bl - keylen);
        ok = key_pad(md, h->inner, keyblock, padbuf, bl, 0x36) && key_pad(md, h->outer, keyblock, padbuf, bl, 0x5c)
             && copy_state(md, h->work, h->inner);
    }
    // Only the first block-size bytes of either buffer were written (of the
    // key block, more when a hashed key is longer than a block).
    TESSARN_wipe(keyblock, keylen > bl ? keylen : bl);
    TESSARN_wipe(padbuf, bl);
    return ok;
}

} // namespace

extern "C" {

/* ---- core ---- */

void tsrn_hmac_core_cleanup(TSRN_HMAC_CORE *h)
{
    free_states(h);
    EVP_MD_free(h->md);
    memset(h, 0, sizeof(*h));
}

int tsrn_hmac_core_init(TSRN_HMAC_CORE *h, const EVP_MD *md, const unsigned char *key, size_t keylen)
{
    EVP_MD *impl = acquire(md);
    if (impl == nullptr || !usable(impl)) {
        EVP_MD_free(impl);
        tsrn_hmac_core_cleanup(h);
        return 0;
    }
    if (impl != h->md) {
        tsrn_hmac_core_cleanup(h);
        h->md = impl;
        h->sha256 = direct_sha256(impl);
        if (h->sha256)
            tsrn_sha256_routines(&h->sha256_routines);
    } else {
        EVP_MD_free(impl); // the core's own reference stays
    }
    h->finalised = 0;
    h->forgotten = 0;
    if (!set_key(h, key, keylen)) {
        tsrn_hmac_core_cleanup(h);
        return 0;
    }
    return 1;
}

void tsrn_hmac_core_forget(TSRN_HMAC_CORE *h, int keep_pads)
{
    if (h->md == nullptr)
        return;
    if (h->work != nullptr)
        h->md->dinit(h->work, nullptr);
    h->finalised = 1;
    if (keep_pads)
        return;
    if (h->inner != nullptr)
        h->md->dinit(h->inner, nullptr);
    if (h->outer != nullptr)
        h->md->dinit(h->outer, nullptr);
    h->forgotten = 1;
}

int tsrn_hmac_core_restart(TSRN_HMAC_CORE *h)
{
    if (h->md == nullptr || h->forgotten)
        return 0;
    if (h->sha256)
        *sha256_state(h->work) = *sha256_state(h->inner);
    else if (!copy_state(h->md, h->work, h->inner))
        return 0;
    h->finalised = 0;
    return 1;
}

int tsrn_hmac_core_update(TSRN_HMAC_CORE *h, const unsigned char *data, size_t len)
{
    if (h->md == nullptr)
        return 0;
    if (len == 0)
        return 1;
    if (h->finalised)
        return 0;
    if (h->sha256)
        return tsrn_md32::update_by(sha256_state(h->work), h->sha256_routines.block, data, len);
    return h->md->dupdate(h->work, data, len);
}

int tsrn_hmac_core_final(TSRN_HMAC_CORE *h, unsigned char *out, size_t *outl)
{
    if (h->md == nullptr || h->finalised)
        return 0;
    if (h->sha256) {
        h->finalised = 1;
        tsrn_hmac_sha256_finish(sha256_state(h->work), sha256_state(h->outer)->h, &h->sha256_routines, out);
        if (outl != nullptr)
            *outl = SHA256_DIGEST_LENGTH;
        return 1;
    }
    const EVP_MD *md = h->md;
    const size_t size = (size_t)md->md_size;
    unsigned char inner[EVP_MAX_MD_SIZE];
    size_t n = 0, written = 0;
    h->finalised = 1;
    const bool ok = md->dfinal(h->work, inner, &n, size) && copy_state(md, h->work, h->outer)
                    && md->dupdate(h->work, inner, n) && md->dfinal(h->work, out, &written, size);
    // The inner digest (its first size bytes) is a keyed intermediate value.
    TESSARN_wipe(inner, size);
    if (outl != nullptr)
        *outl = ok ? written : 0;
    return ok;
}

size_t tsrn_hmac_core_size(const TSRN_HMAC_CORE *h)
{
    return h->md != nullptr ? (size_t)h->md->md_size : 0;
}

size_t tsrn_hmac_core_block_size(const TSRN_HMAC_CORE *h)
{
    return h->md != nullptr ? (size_t)h->md->block_size : 0;
}

int tsrn_hmac_core_copy(TSRN_HMAC_CORE *dst, const TSRN_HMAC_CORE *src)
{
    if (dst == src)
        return 1;
    if (src->md == nullptr) {
        tsrn_hmac_core_cleanup(dst);
        return 1;
    }
    if (dst->md != src->md) {
        tsrn_hmac_core_cleanup(dst);
        if (!EVP_MD_up_ref(src->md))
            return 0;
        dst->md = src->md;
    }
    if (!copy_state(src->md, dst->inner, src->inner) || !copy_state(src->md, dst->outer, src->outer)
        || !copy_state(src->md, dst->work, src->work)) {
        tsrn_hmac_core_cleanup(dst);
        return 0;
    }
    dst->finalised = src->finalised;
    dst->forgotten = src->forgotten;
    dst->sha256 = src->sha256;
    dst->sha256_routines = src->sha256_routines;
    return 1;
}

/* ---- public API ---- */

HMAC_CTX *HMAC_CTX_new(void)
{
    return static_cast<HMAC_CTX *>(TSRN_zalloc(sizeof(HMAC_CTX)));
}

void HMAC_CTX_free(HMAC_CTX *ctx)
{
    if (ctx == nullptr)
        return;
    tsrn_hmac_core_cleanup(&ctx->core);
    TSRN_free(ctx);
}

int tsrn_hmac_md_is_direct_sha256(const EVP_MD *md)
{
    return md != nullptr && md->prov != nullptr && direct_sha256(md);
}

void tsrn_hmac_ctx_forget(HMAC_CTX *ctx, int keep_pads)
{
    tsrn_hmac_core_forget(&ctx->core, keep_pads);
}

int HMAC_CTX_reset(HMAC_CTX *ctx)
{
    tsrn_hmac_core_cleanup(&ctx->core);
    ctx->md = nullptr;
    return 1;
}

int HMAC_CTX_copy(HMAC_CTX *dst, HMAC_CTX *src)
{
    if (!tsrn_hmac_core_copy(&dst->core, &src->core)) {
        dst->md = nullptr;
        return 0;
    }
    dst->md = src->md;
    return 1;
}

int HMAC_Init_ex(HMAC_CTX *ctx, const void *key, int len, const EVP_MD *md, ENGINE *impl)
{
    // A new digest always needs a new key.
    if (md != nullptr && md != ctx->md && (key == nullptr || len < 0))
        return 0;
    if (impl != nullptr)
        return 0;
    if (md == nullptr && (md = ctx->md) == nullptr)
        return 0;
    if (key == nullptr) {
        // A restart needs keyed pads.
        return tsrn_hmac_core_restart(&ctx->core);
    }
    if (len < 0)
        return 0;
    if (!tsrn_hmac_core_init(&ctx->core, md, static_cast<const unsigned char *>(key), (size_t)len)) {
        ctx->md = nullptr;
        return 0;
    }
    ctx->md = md;
    return 1;
}

int HMAC_Update(HMAC_CTX *ctx, const unsigned char *data, size_t len)
{
    return tsrn_hmac_core_update(&ctx->core, data, len);
}

int HMAC_Final(HMAC_CTX *ctx, unsigned char *md, unsigned int *len)
{
    size_t n = 0;
    const int ok = tsrn_hmac_core_final(&ctx->core, md, &n);
    if (len != nullptr)
        *len = (unsigned int)n;
    return ok;
}

size_t HMAC_size(const HMAC_CTX *ctx)
{
    const int n = ctx->md != nullptr ? EVP_MD_get_size(ctx->md) : 0;
    return n < 0 ? 0 : (size_t)n;
}

const EVP_MD *HMAC_CTX_get_md(const HMAC_CTX *ctx)
{
    return ctx->md;
}

} // extern "C"
