// Record processing of the AES-CBC-HMAC-SHA1/SHA256 ciphers, one template
// for both hash kinds.
//
// Encryption: HMAC over header and payload, then MAC and padding, then CBC
// (RFC 5246 section 6.2.3.2), with the combined AES-CBC/SHA routine covering
// the whole hash blocks of the payload in one pass.
// Decryption: CBC, then padding and MAC checked without branches or memory
// indexes that depend on the padding length, so a bad padding and a bad MAC
// take the same work and give the same answer.
// Multi-record encryption: 4 or 8 records at once on the multi-lane hash and
// multi-buffer CBC routines.

#include <cstring>

#include <tessarn/crypto.h>
#include <tessarn/rand.h>

#include "cipher_aes_cbc_hmac_sha.h"
#include "crypto/aes_cbc_sha.h"
#include "crypto/aes_platform.h"
#include "crypto/md32_common.h"
#include "crypto/sha.h"
#include "internal/constant_time.h"
#include "internal/cpucap.h"

namespace {

using tsrn_md32::store_be32;

struct Sha1Kind {
    using Ctx = SHA_CTX;
    using Full = PROV_AES_HMAC_SHA1_CTX;
    using Lanes = SHA1_LANES_CTX;
    static constexpr size_t H = SHA_DIGEST_LENGTH;
    static constexpr int kWords = 5;
    // Decrypting takes the explicit IV as the chaining value.
    static constexpr bool kDecryptWhole = false;
    static void init(Ctx *c) { SHA1_Init(c); }
    static void update(Ctx *c, const void *p, size_t n) { SHA1_Update(c, p, n); }
    static void final(unsigned char *md, Ctx *c) { SHA1_Final(md, c); }
    static void block(Ctx *c, const unsigned char *p) { sha1_blocks(c, p, 1); }
    static bool can_stitch() { return true; }
    static void stitch(const unsigned char *in, unsigned char *out, size_t blocks, const AES_KEY *k,
                       unsigned char *iv, Ctx *c, const unsigned char *sha_in)
    {
        aesni_cbc_sha1_stitch(in, out, blocks, k, iv, c, sha_in);
    }
    static void lanes(Lanes *l, const HASH_LANE_DESC *d, int n) { sha1_lanes_compress(l, d, n); }
};

struct Sha256Kind {
    using Ctx = SHA256_CTX;
    using Full = PROV_AES_HMAC_SHA256_CTX;
    using Lanes = SHA256_LANES_CTX;
    static constexpr size_t H = SHA256_DIGEST_LENGTH;
    static constexpr int kWords = 8;
    // Decrypting runs CBC over the whole record from the context IV.
    static constexpr bool kDecryptWhole = true;
    static void init(Ctx *c) { SHA256_Init(c); }
    static void update(Ctx *c, const void *p, size_t n) { SHA256_Update(c, p, n); }
    static void final(unsigned char *md, Ctx *c) { SHA256_Final(md, c); }
    static void block(Ctx *c, const unsigned char *p) { sha256_blocks(c, p, 1); }
    // The combined routine pays off with the SHA extensions, or with AVX
    // where the AVX hash rounds are fast.
    static bool can_stitch() { return tsrn_cap_sha() || (tsrn_cap_avx() && (tsrn_cap_xop() || tsrn_cap_intel())); }
    static void stitch(const unsigned char *in, unsigned char *out, size_t blocks, const AES_KEY *k,
                       unsigned char *iv, Ctx *c, const unsigned char *sha_in)
    {
        aesni_cbc_sha256_enc(in, out, blocks, k, iv, c, sha_in);
    }
    static void lanes(Lanes *l, const HASH_LANE_DESC *d, int n) { sha256_lanes_compress(l, d, n); }
};

template <class K>
typename K::Full *full(PROV_AES_HMAC_SHA_CTX *ctx)
{
    return reinterpret_cast<typename K::Full *>(ctx);
}

template <class Ctx>
void add_bytes(Ctx *c, uint64_t n)
{
    uint64_t bits = ((uint64_t)c->bits_hi << 32 | c->bits_lo) + 8 * n;
    c->bits_lo = (uint32_t)bits;
    c->bits_hi = (uint32_t)(bits >> 32);
}

template <class Ctx>
uint64_t bytes_hashed(const Ctx *c)
{
    return ((uint64_t)c->bits_hi << 32 | c->bits_lo) / 8;
}

// Size of one finished record carrying n payload bytes: header, explicit
// IV, then payload, MAC and padding rounded up to whole blocks.
template <class K>
size_t record_size(size_t n)
{
    return 5 + 16 + ((n + K::H + 16) & ~(size_t)15);
}

/* ---- key setup and MAC key ---- */

template <class K>
int hw_init(PROV_CIPHER_GENERIC_CTX *vctx, const unsigned char *key, size_t keylen)
{
    auto *ctx = reinterpret_cast<PROV_AES_HMAC_SHA_CTX *>(vctx);
    auto *s = full<K>(ctx);
    const int bits = (int)(keylen * 8);
    const int rc = ctx->base.enc ? aesni_set_encrypt_key(key, bits, &ctx->ks)
                                 : aesni_expand_decrypt_key(key, bits, &ctx->ks);
    if (rc < 0)
        return 0;
    K::init(&s->head);
    s->tail = s->head;
    s->md = s->head;
    ctx->payload_length = TSRN_AES_HMAC_NO_PAYLOAD;
    ctx->base.removetlspad = 1;
    ctx->base.removetlsfixed = K::H + 16;
    return 1;
}

template <class K>
void hw_init_mac_key(PROV_AES_HMAC_SHA_CTX *ctx, const unsigned char *mackey, size_t len)
{
    auto *s = full<K>(ctx);
    unsigned char k[64] = {0};
    if (len > sizeof(k)) {
        typename K::Ctx c;
        K::init(&c);
        K::update(&c, mackey, len);
        K::final(k, &c);
    } else if (len != 0) {
        std::memcpy(k, mackey, len);
    }
    for (auto &b : k)
        b ^= 0x36;
    K::init(&s->head);
    K::update(&s->head, k, sizeof(k));
    for (auto &b : k)
        b ^= 0x36 ^ 0x5c;
    K::init(&s->tail);
    K::update(&s->tail, k, sizeof(k));
    TESSARN_wipe(k, sizeof(k));
}

/* ---- per-record header ---- */

template <class K>
int hw_set_tls1_aad(PROV_AES_HMAC_SHA_CTX *ctx, unsigned char *aad, size_t len)
{
    auto *s = full<K>(ctx);
    if (len != 13)
        return 0;
    size_t plen = (size_t)aad[11] << 8 | aad[12];
    if (ctx->base.enc) {
        const unsigned int ver = (unsigned int)aad[9] << 8 | aad[10];
        ctx->payload_length = plen;
        ctx->aux.tls_ver = ver;
        if (ver >= 0x0302) {
            if (plen < 16) {
                ctx->payload_length = TSRN_AES_HMAC_NO_PAYLOAD;
                return 0;
            }
            plen -= 16;
            aad[11] = (unsigned char)(plen >> 8);
            aad[12] = (unsigned char)plen;
        }
        s->md = s->head;
        K::update(&s->md, aad, 13);
        ctx->tls_aad_pad = ((plen + K::H + 16) & ~(size_t)15) - plen;
    } else {
        std::memcpy(ctx->aux.tls_aad, aad, 13);
        ctx->payload_length = 13;
        ctx->tls_aad_pad = K::H;
    }
    return 1;
}

/* ---- encryption ---- */

template <class K>
int encrypt(PROV_AES_HMAC_SHA_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len, size_t P)
{
    auto *s = full<K>(ctx);
    size_t plen = len, iv = 0;
    if (P != TSRN_AES_HMAC_NO_PAYLOAD) {
        if (len != ((P + K::H + 16) & ~(size_t)15))
            return 0;
        plen = P;
        if (ctx->aux.tls_ver >= 0x0302)
            iv = 16;
    }

    // Whole hash blocks of the payload go through the combined routine once
    // the pending header bytes are topped up to a block boundary.
    size_t aes_off = 0, hashed = iv;
    if (K::can_stitch()) {
        const size_t sha_off = 64 - s->md.fill;
        if (plen > iv + sha_off) {
            const size_t blocks = (plen - iv - sha_off) / 64;
            if (blocks != 0) {
                K::update(&s->md, in + iv, sha_off);
                K::stitch(in, out, blocks, &ctx->ks, ctx->base.iv, &s->md, in + iv + sha_off);
                add_bytes(&s->md, 64 * (uint64_t)blocks);
                aes_off = 64 * blocks;
                hashed = iv + sha_off + 64 * blocks;
            }
        }
    }
    K::update(&s->md, in + hashed, plen - hashed);

    if (plen == len) {
        aesni_cbc_encrypt(in + aes_off, out + aes_off, len - aes_off, &ctx->ks, ctx->base.iv, 1);
        return 1;
    }
    if (in != out)
        std::memmove(out + aes_off, in + aes_off, plen - aes_off);
    unsigned char *mac = out + plen;
    K::final(mac, &s->md);
    s->md = s->tail;
    K::update(&s->md, mac, K::H);
    K::final(mac, &s->md);
    const size_t padlen = len - plen - K::H;
    std::memset(out + plen + K::H, (int)(padlen - 1), padlen);
    aesni_cbc_encrypt(out + aes_off, out + aes_off, len - aes_off, &ctx->ks, ctx->base.iv, 1);
    return 1;
}

/* ---- decryption ---- */

// HMAC of header and the first inp_len bytes of p (inp_len secret, at most
// avail - 1), computed over every byte position up to avail plus the
// blocks the length may spill into, so the work depends on avail only.
template <class K>
void hmac_ct(typename K::Full *s, const unsigned char aad[13], const unsigned char *p, size_t avail,
             size_t inp_len, unsigned char mac[K::H])
{
    typename K::Ctx md = s->head;
    K::update(&md, aad, 13);
    // A prefix that cannot hold the end of the payload (padding is at most
    // 255 bytes) is hashed the ordinary way.
    if (avail >= 256 + 64) {
        const size_t j = ((avail - 320) & ~(size_t)63) + (64 - md.fill);
        K::update(&md, p, j);
        p += j;
        avail -= j;
        inp_len -= j;
    }
    const size_t res0 = md.fill;
    const uint64_t bitlen = 8 * (bytes_hashed(&md) + inp_len);
    const size_t final_block = (res0 + inp_len + 8) / 64;
    const size_t nblocks = (res0 + avail + 7) / 64 + 1;
    uint32_t acc[K::kWords] = {0};
    unsigned char blk[64];
    for (size_t b = 0; b < nblocks; b++) {
        for (size_t i = 0; i < 64; i++) {
            const size_t pos = 64 * b + i;
            if (pos < res0) {
                blk[i] = md.buf[pos];
                continue;
            }
            const size_t t = pos - res0;
            const unsigned char d = t < avail ? p[t] : 0;
            // The barrier keeps the compiler from folding the secret length
            // into the loop's own position arithmetic.
            const size_t tb = value_barrier_s(t);
            const unsigned char keep = (unsigned char)constant_time_lt_s(tb, inp_len);
            const unsigned char end = (unsigned char)constant_time_eq_s(tb, inp_len);
            blk[i] = (unsigned char)((d & keep) | (0x80 & end));
        }
        const size_t last = constant_time_eq_s(b, final_block);
        for (int i = 0; i < 8; i++)
            blk[56 + i] |= (unsigned char)(bitlen >> (56 - 8 * i)) & (unsigned char)last;
        K::block(&md, blk);
        for (int w = 0; w < K::kWords; w++)
            acc[w] |= md.h[w] & (uint32_t)last;
    }
    unsigned char inner[K::H];
    for (int w = 0; w < K::kWords; w++)
        store_be32(inner + 4 * w, acc[w]);
    typename K::Ctx outer = s->tail;
    K::update(&outer, inner, K::H);
    K::final(mac, &outer);
    TESSARN_wipe(blk, sizeof(blk));
    TESSARN_wipe(&md, sizeof(md));
}

template <class K>
int decrypt(PROV_AES_HMAC_SHA_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len, size_t P)
{
    auto *s = full<K>(ctx);
    if (P == TSRN_AES_HMAC_NO_PAYLOAD) {
        aesni_cbc_encrypt(in, out, len, &ctx->ks, ctx->base.iv, 0);
        K::update(&s->md, out, len);
        return 1;
    }
    unsigned char *aad = ctx->aux.tls_aad;
    const unsigned int ver = (unsigned int)aad[9] << 8 | aad[10];
    unsigned char *p = out;
    size_t rec = len;
    if (ver >= 0x0302) {
        if (len < 16 + K::H + 1)
            return 0;
        if (K::kDecryptWhole) {
            aesni_cbc_encrypt(in, out, len, &ctx->ks, ctx->base.iv, 0);
        } else {
            std::memcpy(ctx->base.iv, in, 16);
            aesni_cbc_encrypt(in + 16, out + 16, len - 16, &ctx->ks, ctx->base.iv, 0);
        }
        p = out + 16;
        rec = len - 16;
    } else {
        if (len < K::H + 1)
            return 0;
        aesni_cbc_encrypt(in, out, len, &ctx->ks, ctx->base.iv, 0);
    }

    // Padding: an out-of-range length byte is replaced by the largest
    // possible one, so everything below stays inside the record.
    const size_t pad = p[rec - 1];
    const size_t maxpad = rec - (K::H + 1) > 255 ? 255 : rec - (K::H + 1);
    size_t good = constant_time_ge_s(maxpad, pad);
    const size_t padc = constant_time_select_s(good, pad, maxpad);
    const size_t inp_len = rec - (K::H + padc + 1);
    aad[11] = (unsigned char)(inp_len >> 8);
    aad[12] = (unsigned char)inp_len;

    unsigned char mac[K::H];
    hmac_ct<K>(s, aad, p, rec - K::H, inp_len, mac);

    // MAC then padding bytes, compared over the last maxpad + H + 1 bytes.
    size_t diff = 0;
    for (size_t i = rec - maxpad - K::H - 1; i < rec; i++) {
        const size_t ib = value_barrier_s(i);
        const size_t rel = ib - inp_len;
        const size_t in_tail = constant_time_ge_s(ib, inp_len);
        const size_t in_mac = in_tail & constant_time_lt_s(rel, K::H);
        size_t want = 0;
        for (size_t k = 0; k < K::H; k++)
            want |= mac[k] & constant_time_eq_s(rel, k);
        want = constant_time_select_s(in_mac, want, padc);
        diff |= (p[i] ^ want) & in_tail;
    }
    good &= constant_time_is_zero_s(diff);
    TESSARN_wipe(mac, sizeof(mac));
    return (int)(good & 1);
}

template <class K>
int hw_cipher(PROV_CIPHER_GENERIC_CTX *vctx, unsigned char *out, const unsigned char *in, size_t len)
{
    auto *ctx = reinterpret_cast<PROV_AES_HMAC_SHA_CTX *>(vctx);
    const size_t P = ctx->payload_length;
    ctx->payload_length = TSRN_AES_HMAC_NO_PAYLOAD;
    if (len % 16 != 0)
        return 0;
    return ctx->base.enc ? encrypt<K>(ctx, out, in, len, P) : decrypt<K>(ctx, out, in, len, P);
}

/* ---- multi-record encryption ---- */

template <class K>
size_t hw_mb_max_bufsize(PROV_AES_HMAC_SHA_CTX *ctx)
{
    if (ctx->multiblock_max_send_fragment == 0)
        return 0;
    return record_size<K>(ctx->multiblock_max_send_fragment);
}

// Payload split over x = 4n records: x - 1 of frag bytes and a last one.
void mb_split(size_t total, unsigned int n, size_t &frag, size_t &last)
{
    const size_t x = 4 * (size_t)n;
    frag = total >> (n + 1);
    last = total - (x - 1) * frag;
    if (last > frag && ((last + 13 + 9) % 64) < (x - 1)) {
        frag++;
        last -= x - 1;
    }
}

template <class K>
int hw_mb_aad(PROV_AES_HMAC_SHA_CTX *ctx, TSRN_TLS1_MB_PARAM *param)
{
    auto *s = full<K>(ctx);
    const unsigned char *aad = param->inp;
    ctx->multiblock_interleave = param->interleave;
    if (!ctx->base.enc || ((unsigned int)aad[9] << 8 | aad[10]) < 0x0302)
        return -1;
    size_t total = (size_t)aad[11] << 8 | aad[12];
    unsigned int n;
    if (total != 0) {
        if (total < 4096)
            return 0;
        n = total >= 8192 && tsrn_cap_avx2() ? 2 : 1;
    } else {
        if (param->interleave < 4 || param->interleave > 11)
            return -1;
        n = param->interleave / 4;
        total = param->len;
    }
    s->md = s->head;
    K::update(&s->md, aad, 13);
    size_t frag, last;
    mb_split(total, n, frag, last);
    const unsigned int x = 4 * n;
    param->interleave = x;
    ctx->multiblock_interleave = x;
    ctx->multiblock_aad_packlen = (uint32_t)((x - 1) * record_size<K>(frag) + record_size<K>(last));
    return 1;
}

// Bytes the records of one multi-record call take.
template <class K>
size_t mb_packlen(size_t total, unsigned int interleave)
{
    size_t frag, last;
    mb_split(total, interleave / 4, frag, last);
    return (interleave - 1) * record_size<K>(frag) + record_size<K>(last);
}

template <class K>
uint32_t *lane_row(typename K::Lanes *l, int w)
{
    return reinterpret_cast<uint32_t *>(l) + 8 * w;
}

template <class K>
int hw_mb_encrypt(PROV_AES_HMAC_SHA_CTX *ctx, TSRN_TLS1_MB_PARAM *param)
{
    auto *s = full<K>(ctx);
    const unsigned int x = param->interleave;
    if ((x != 4 && x != 8) || !ctx->base.enc || s->md.fill != 13)
        return 0;
    const int n = (int)(x / 4);
    const size_t total = param->len;
    const unsigned char *inp = param->inp;
    unsigned char *out = param->out;
    const size_t need = mb_packlen<K>(total, x);
    // Everything written (headers, IVs, MACs, padding) must fit the output,
    // and the output must not overlap the payload it is built from.
    if (param->outsize < need || (out < inp + total && inp < out + need))
        return 0;

    unsigned char ivs[16 * 8];
    if (RAND_bytes_ex(ctx->base.libctx, ivs, 16 * (size_t)x, 0) <= 0)
        return 0;

    size_t frag, last;
    mb_split(total, (unsigned int)n, frag, last);
    const unsigned char *aad = s->md.buf;
    uint64_t seq = 0;
    for (int i = 0; i < 8; i++)
        seq = seq << 8 | aad[i];

    struct Lane {
        const unsigned char *in;
        unsigned char *body;
        size_t plen;
        unsigned char hdr[13];
        size_t hash_blocks; // whole 64-byte blocks of header + payload
        size_t hash_done;   // of them, hashed so far
        size_t cbc_blocks;  // whole 16-byte blocks of payload
        size_t cbc_done;
    } lanes[8];
    typename K::Lanes lc;
    alignas(16) unsigned char blocks_buf[8][128];
    HASH_LANE_DESC hd[8];
    CIPH_LANE_DESC cd[8];

    unsigned char *rec = out;
    for (unsigned int i = 0; i < x; i++) {
        Lane &l = lanes[i];
        l.plen = i + 1 < x ? frag : last;
        l.in = inp + i * frag;
        const uint64_t sq = seq + i;
        for (int b = 0; b < 8; b++)
            l.hdr[b] = (unsigned char)(sq >> (56 - 8 * b));
        l.hdr[8] = aad[8];
        l.hdr[9] = aad[9];
        l.hdr[10] = aad[10];
        l.hdr[11] = (unsigned char)(l.plen >> 8);
        l.hdr[12] = (unsigned char)l.plen;
        const size_t rlen = record_size<K>(l.plen);
        rec[0] = aad[8];
        rec[1] = aad[9];
        rec[2] = aad[10];
        rec[3] = (unsigned char)((rlen - 5) >> 8);
        rec[4] = (unsigned char)(rlen - 5);
        std::memcpy(rec + 5, ivs + 16 * i, 16);
        l.body = rec + 21;
        rec += rlen;
        l.hash_blocks = (13 + l.plen) / 64;
        l.hash_done = 0;
        l.cbc_blocks = l.plen / 16;
        l.cbc_done = 0;
        for (int w = 0; w < K::kWords; w++)
            lane_row<K>(&lc, w)[i] = s->head.h[w];
    }
    for (unsigned int i = x; i < 8; i++)
        hd[i] = HASH_LANE_DESC{nullptr, 0};

    // First hash block: the header and the first 51 payload bytes.
    for (unsigned int i = 0; i < x; i++) {
        Lane &l = lanes[i];
        if (l.hash_blocks == 0) {
            hd[i] = HASH_LANE_DESC{nullptr, 0};
            continue;
        }
        std::memcpy(blocks_buf[i], l.hdr, 13);
        std::memcpy(blocks_buf[i] + 13, l.in, 51);
        hd[i] = HASH_LANE_DESC{blocks_buf[i], 1};
        l.hash_done = 1;
    }
    K::lanes(&lc, hd, n);

    // The rest of the payload in steps of 32 hash blocks and 128 cipher
    // blocks a lane.
    for (;;) {
        bool work = false;
        for (unsigned int i = 0; i < x; i++) {
            Lane &l = lanes[i];
            size_t b = l.hash_blocks - l.hash_done;
            if (b > 32)
                b = 32;
            hd[i] = HASH_LANE_DESC{l.in + 51 + 64 * (l.hash_done - 1), (int32_t)b};
            l.hash_done += b;
            work = work || b != 0;
        }
        if (work)
            K::lanes(&lc, hd, n);
        bool cwork = false;
        for (unsigned int i = 0; i < x; i++) {
            Lane &l = lanes[i];
            size_t b = l.cbc_blocks - l.cbc_done;
            if (b > 128)
                b = 128;
            cd[i].input = l.in + 16 * l.cbc_done;
            cd[i].output = l.body + 16 * l.cbc_done;
            cd[i].blocks = (int32_t)b;
            std::memcpy(cd[i].iv, l.cbc_done == 0 ? ivs + 16 * i : l.body + 16 * (l.cbc_done - 1), 16);
            l.cbc_done += b;
            cwork = cwork || b != 0;
        }
        if (cwork)
            aesni_multi_cbc_encrypt(cd, &ctx->ks, n);
        if (!work && !cwork)
            break;
    }

    // Hash tails: the bytes after the last whole block, 0x80, zeros and the
    // bit length of key block, header and payload.
    for (unsigned int i = 0; i < x; i++) {
        Lane &l = lanes[i];
        unsigned char *t = blocks_buf[i];
        std::memset(t, 0, 128);
        const size_t from = 64 * l.hash_blocks, msg = 13 + l.plen;
        for (size_t q = from; q < msg; q++)
            t[q - from] = q < 13 ? l.hdr[q] : l.in[q - 13];
        t[msg - from] = 0x80;
        const size_t nb = msg - from + 9 > 64 ? 2 : 1;
        const uint64_t bits = 8 * (uint64_t)(64 + msg);
        for (int b = 0; b < 8; b++)
            t[64 * nb - 8 + b] = (unsigned char)(bits >> (56 - 8 * b));
        hd[i] = HASH_LANE_DESC{t, (int32_t)nb};
    }
    K::lanes(&lc, hd, n);

    // Outer hashes: the inner digest in one block from the outer key state.
    for (unsigned int i = 0; i < x; i++) {
        unsigned char *t = blocks_buf[i];
        std::memset(t, 0, 64);
        for (int w = 0; w < K::kWords; w++) {
            store_be32(t + 4 * w, lane_row<K>(&lc, w)[i]);
            lane_row<K>(&lc, w)[i] = s->tail.h[w];
        }
        t[K::H] = 0x80;
        const uint64_t bits = 8 * (uint64_t)(64 + K::H);
        for (int b = 0; b < 8; b++)
            t[56 + b] = (unsigned char)(bits >> (56 - 8 * b));
        hd[i] = HASH_LANE_DESC{t, 1};
    }
    K::lanes(&lc, hd, n);

    // Rest of each record in place: payload tail, MAC, padding, then CBC.
    for (unsigned int i = 0; i < x; i++) {
        Lane &l = lanes[i];
        const size_t done = 16 * l.cbc_blocks;
        std::memcpy(l.body + done, l.in + done, l.plen - done);
        for (int w = 0; w < K::kWords; w++)
            store_be32(l.body + l.plen + 4 * w, lane_row<K>(&lc, w)[i]);
        const size_t padded = record_size<K>(l.plen) - 21;
        const size_t padlen = padded - l.plen - K::H;
        std::memset(l.body + l.plen + K::H, (int)(padlen - 1), padlen);
        cd[i].input = l.body + done;
        cd[i].output = l.body + done;
        cd[i].blocks = (int32_t)((padded - done) / 16);
        std::memcpy(cd[i].iv, done == 0 ? ivs + 16 * i : l.body + done - 16, 16);
    }
    aesni_multi_cbc_encrypt(cd, &ctx->ks, n);

    ctx->multiblock_encrypt_len = need;
    TESSARN_wipe(ivs, sizeof(ivs));
    TESSARN_wipe(&lc, sizeof(lc));
    TESSARN_wipe(blocks_buf, sizeof(blocks_buf));
    TESSARN_wipe(cd, sizeof(cd));
    return 1;
}

void hw_copyctx(PROV_CIPHER_GENERIC_CTX *, const PROV_CIPHER_GENERIC_CTX *) {}

template <class K>
constexpr PROV_CIPHER_HW_AES_HMAC_SHA make_hw()
{
    PROV_CIPHER_HW_AES_HMAC_SHA hw{};
    hw.base.init = hw_init<K>;
    hw.base.cipher = hw_cipher<K>;
    hw.base.copyctx = hw_copyctx;
    hw.init_mac_key = hw_init_mac_key<K>;
    hw.set_tls1_aad = hw_set_tls1_aad<K>;
    hw.tls1_multiblock_max_bufsize = hw_mb_max_bufsize<K>;
    hw.tls1_multiblock_aad = hw_mb_aad<K>;
    hw.tls1_multiblock_encrypt = hw_mb_encrypt<K>;
    return hw;
}

const PROV_CIPHER_HW_AES_HMAC_SHA kHwSha1 = make_hw<Sha1Kind>();
const PROV_CIPHER_HW_AES_HMAC_SHA kHwSha256 = make_hw<Sha256Kind>();

} // namespace

const PROV_CIPHER_HW_AES_HMAC_SHA *tsrn_prov_cipher_hw_aes_cbc_hmac_sha1(void)
{
    return tsrn_cap_aesni() ? &kHwSha1 : nullptr;
}

const PROV_CIPHER_HW_AES_HMAC_SHA *tsrn_prov_cipher_hw_aes_cbc_hmac_sha256(void)
{
    return tsrn_cap_aesni() && aesni_cbc_sha256_enc(nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr) == 1
               ? &kHwSha256
               : nullptr;
}
