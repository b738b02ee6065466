// PBKDF2 over the built-in SHA-1 and SHA-2 compression functions. The keyed
// inner and outer states are computed once; every further U value then costs
// exactly two compressions of a block whose padding was laid out in advance.
#include <cstring>

#include "crypto/sha.h"
#include "internal/cpucap.h"
#include "pbkdf2_local.h"
#include "tessarn/crypto.h"
#include "tessarn/provider.h"
#include "tessarn/sha.h"

namespace {

template <typename Word>
inline void store_be(unsigned char *p, Word w)
{
    for (size_t i = 0; i < sizeof(Word); i++)
        p[i] = (unsigned char)(w >> (8 * (sizeof(Word) - 1 - i)));
}

template <typename Ctx>
using BlockFn = void (*)(Ctx *, const void *, size_t);

// One hash family: its record, update, final and the block function the U
// loop runs on, chosen once per derivation.
struct Sha1Family {
    using Ctx = SHA_CTX;
    using Word = uint32_t;
    static constexpr size_t kBlock = 64, kWords = 5, kLenField = 8;
    static BlockFn<Ctx> pick() { return tsrn_cap_sha() ? sha1_blocks_shani : sha1_blocks; }
    static int update(Ctx *c, const void *d, size_t n) { return SHA1_Update(c, d, n); }
    static int final(unsigned char *md, Ctx *c, size_t) { return SHA1_Final(md, c); }
};

struct Sha256Family {
    using Ctx = SHA256_CTX;
    using Word = uint32_t;
    static constexpr size_t kBlock = 64, kWords = 8, kLenField = 8;
    static BlockFn<Ctx> pick() { return tsrn_cap_sha() ? sha256_blocks_shani : sha256_blocks; }
    static int update(Ctx *c, const void *d, size_t n) { return SHA256_Update(c, d, n); }
    static int final(unsigned char *md, Ctx *c, size_t h)
    {
        return h == 28 ? SHA224_Final(md, c) : SHA256_Final(md, c);
    }
};

struct Sha512Family {
    using Ctx = SHA512_CTX;
    using Word = uint64_t;
    static constexpr size_t kBlock = 128, kWords = 8, kLenField = 16;
    static BlockFn<Ctx> pick() { return sha512_blocks; }
    static int update(Ctx *c, const void *d, size_t n) { return SHA512_Update(c, d, n); }
    static int final(unsigned char *md, Ctx *c, size_t h)
    {
        return h == 48 ? SHA384_Final(md, c) : SHA512_Final(md, c);
    }
};

// Lays out a final block holding h message bytes after one block already
// hashed: the bytes at the front, the 0x80 marker, zeros, the bit length.
template <typename F>
void pad_block(unsigned char *blk, size_t h)
{
    std::memset(blk, 0, F::kBlock);
    blk[h] = 0x80;
    const uint64_t bits = (uint64_t)(F::kBlock + h) * 8;
    store_be<uint64_t>(blk + F::kBlock - 8, bits);
}

inline uint32_t to_be(uint32_t w)
{
    return __builtin_bswap32(w);
}
inline uint64_t to_be(uint64_t w)
{
    return __builtin_bswap64(w);
}

// The first hw state words as big-endian bytes (every digest here is a
// whole number of words).
template <typename W>
inline void words_out(unsigned char *p, const W *h, size_t hw)
{
    for (size_t i = 0; i < hw; i++) {
        const W w = to_be(h[i]);
        std::memcpy(p + i * sizeof(W), &w, sizeof(W));
    }
}

template <typename F>
int derive(int (*init)(typename F::Ctx *), size_t h, const unsigned char *pass, size_t passlen,
           const unsigned char *salt, size_t saltlen, uint64_t iter, unsigned char *out,
           size_t keylen)
{
    using Ctx = typename F::Ctx;
    struct State {
        Ctx ipad, opad, work;
        unsigned char key[F::kBlock];
        unsigned char blk[F::kBlock];
        unsigned char u[64];
    } s;
    std::memset(&s, 0, sizeof(s));
    // The key block: a long password is hashed first.
    if (passlen > F::kBlock) {
        Ctx k;
        init(&k);
        F::update(&k, pass, passlen);
        unsigned char d[64];
        F::final(d, &k, h);
        std::memcpy(s.key, d, h);
        TESSARN_wipe(d, sizeof(d));
        TESSARN_wipe(&k, sizeof(k));
    } else if (passlen > 0) {
        std::memcpy(s.key, pass, passlen);
    }
    for (size_t i = 0; i < F::kBlock; i++)
        s.blk[i] = s.key[i] ^ 0x36;
    init(&s.ipad);
    F::update(&s.ipad, s.blk, F::kBlock);
    for (size_t i = 0; i < F::kBlock; i++)
        s.blk[i] = s.key[i] ^ 0x5c;
    init(&s.opad);
    F::update(&s.opad, s.blk, F::kBlock);
    pad_block<F>(s.blk, h);

    using W = typename F::Word;
    const BlockFn<Ctx> compress = F::pick();
    const size_t hw = (h + sizeof(W) - 1) / sizeof(W);
    W acc[F::kWords];
    for (uint32_t i = 1; keylen > 0; i++) {
        const size_t n = keylen < h ? keylen : h;
        // U1 = HMAC(P, S || INT(i)) through the records.
        const unsigned char be[4] = {(unsigned char)(i >> 24), (unsigned char)(i >> 16),
                                     (unsigned char)(i >> 8), (unsigned char)i};
        s.work = s.ipad;
        F::update(&s.work, salt, saltlen);
        F::update(&s.work, be, 4);
        F::final(s.u, &s.work, h);
        std::memcpy(s.blk, s.u, h);
        std::memcpy(s.work.h, s.opad.h, sizeof(s.work.h));
        compress(&s.work, s.blk, 1);
        std::memcpy(acc, s.work.h, sizeof(acc));
        // Further U values: one inner and one outer compression each, the
        // sum kept in state words.
        for (uint64_t j = 2; j <= iter; j++) {
            words_out<W>(s.blk, s.work.h, hw);
            std::memcpy(s.work.h, s.ipad.h, sizeof(s.work.h));
            compress(&s.work, s.blk, 1);
            words_out<W>(s.blk, s.work.h, hw);
            std::memcpy(s.work.h, s.opad.h, sizeof(s.work.h));
            compress(&s.work, s.blk, 1);
            for (size_t k = 0; k < F::kWords; k++)
                acc[k] ^= s.work.h[k];
        }
        words_out<W>(s.u, acc, F::kWords);
        std::memcpy(out, s.u, n);
        out += n;
        keylen -= n;
    }
    TESSARN_wipe(acc, sizeof(acc));
    TESSARN_wipe(&s, sizeof(s));
    return 1;
}

bool builtin(const EVP_MD *md)
{
    const TSRN_PROVIDER *prov = EVP_MD_get0_provider(md);
    const char *name = prov == nullptr ? nullptr : TSRN_PROVIDER_get0_name(prov);
    return name != nullptr && std::strcmp(name, "default") == 0;
}

}  // namespace

int tsrn_pbkdf2_fast(const EVP_MD *md, const unsigned char *pass, size_t passlen,
                     const unsigned char *salt, size_t saltlen, uint64_t iter, unsigned char *out,
                     size_t keylen)
{
    if (md == nullptr || !builtin(md))
        return -1;
    if (EVP_MD_is_a(md, "SHA1"))
        return derive<Sha1Family>(SHA1_Init, 20, pass, passlen, salt, saltlen, iter, out, keylen);
    if (EVP_MD_is_a(md, "SHA2-256"))
        return derive<Sha256Family>(SHA256_Init, 32, pass, passlen, salt, saltlen, iter, out,
                                    keylen);
    if (EVP_MD_is_a(md, "SHA2-224"))
        return derive<Sha256Family>(SHA224_Init, 28, pass, passlen, salt, saltlen, iter, out,
                                    keylen);
    if (EVP_MD_is_a(md, "SHA2-512"))
        return derive<Sha512Family>(SHA512_Init, 64, pass, passlen, salt, saltlen, iter, out,
                                    keylen);
    if (EVP_MD_is_a(md, "SHA2-384"))
        return derive<Sha512Family>(SHA384_Init, 48, pass, passlen, salt, saltlen, iter, out,
                                    keylen);
    return -1;
}
