// SHA-384, SHA-512, SHA-512/224 and SHA-512/256 hash records (128-byte
// blocks, 128-bit message bit count).
#include <string.h>

#include <tessarn/crypto.h>

#include "crypto/md32_common.h"
#include "crypto/sha.h"

namespace {

// Each variant starts from its own values, so a SHA-384 digest is not just the first 48 bytes of
// the SHA-512 digest of the same message.
constexpr uint64_t kSha384Init[8] = {
    0xcbbb9d5dc1059ed8ull, 0x629a292a367cd507ull, 0x9159015a3070dd17ull, 0x152fecd8f70e5939ull,
    0x67332667ffc00b31ull, 0x8eb44a8768581511ull, 0xdb0c2e0d64f98fa7ull, 0x47b5481dbefa4fa4ull};
constexpr uint64_t kSha512Init[8] = {
    0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull, 0xa54ff53a5f1d36f1ull,
    0x510e527fade682d1ull, 0x9b05688c2b3e6c1full, 0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull};
constexpr uint64_t kSha512_224Init[8] = {
    0x8c3d37c819544da2ull, 0x73e1996689dcd4d6ull, 0x1dfab7ae32ff9c82ull, 0x679dd514582f9fcfull,
    0x0f6d2b697bd44da8ull, 0x77e36f7304c48942ull, 0x3f9d85a86a1d36c8ull, 0x1112e6ad91d692a1ull};
constexpr uint64_t kSha512_256Init[8] = {
    0x22312194fc2bf72cull, 0x9f555fa3c84c64c2ull, 0x2393b86b6f53b151ull, 0x963877195940eabdull,
    0x96283ee2a88effe3ull, 0xbe5e1e2553863992ull, 0x2b0199fc2c85b8aaull, 0x0eb72ddc81c52ca2ull};

// buf is left as it is: a fresh record's first update overwrites it.
int init_with(SHA512_CTX *c, const uint64_t *iv, uint32_t digest_len)
{
    memcpy(c->h, iv, 8 * sizeof(uint64_t));
    c->bits_lo = 0;
    c->bits_hi = 0;
    c->fill = 0;
    // Final picks its output length from this field alone, which is how one update and one final
    // serve every variant.
    c->digest_len = digest_len;
    return 1;
}

} // namespace

extern "C" {

int SHA384_Init(SHA512_CTX *c) { return init_with(c, kSha384Init, SHA384_DIGEST_LENGTH); }
int SHA512_Init(SHA512_CTX *c) { return init_with(c, kSha512Init, SHA512_DIGEST_LENGTH); }
int tsrn_sha512_224_init(SHA512_CTX *c)
{
    return init_with(c, kSha512_224Init, SHA512_224_DIGEST_LENGTH);
}
int tsrn_sha512_256_init(SHA512_CTX *c)
{
    return init_with(c, kSha512_256Init, SHA512_256_DIGEST_LENGTH);
}

// Between calls fill stays below SHA512_CBLOCK, since a block is compressed as soon as it is
// complete. Final depends on this for room to add its 0x80 byte.
int tsrn_sha512_update(SHA512_CTX *c, const void *data_, size_t len)
{
    const unsigned char *data = static_cast<const unsigned char *>(data_);
    if (len == 0)
        return 1;

    // The message length is kept in bits as a 128-bit number. An unsigned sum smaller than its old
    // value has wrapped, so a carry goes into bits_hi.
    uint64_t lo = c->bits_lo + (static_cast<uint64_t>(len) << 3);
    if (lo < c->bits_lo)
        c->bits_hi++;
    // Adds the three bits that the shift by 3 pushed out: a len of 2^61 adds 0 to the low word and
    // 1 to the high word.
    c->bits_hi += static_cast<uint64_t>(len) >> 61;
    c->bits_lo = lo;

    if (c->fill != 0) {
        size_t room = SHA512_CBLOCK - c->fill;
        if (len < room) {
            memcpy(c->buf + c->fill, data, len);
            c->fill += static_cast<uint32_t>(len);
            return 1;
        }
        // Completes the pending block first, because blocks must be compressed in message order. A
        // len equal to room ends here with nothing left over.
        memcpy(c->buf + c->fill, data, room);
        c->fill = 0;
        sha512_blocks(c, c->buf, 1);
        data += room;
        len -= room;
    }
    // Full blocks are compressed in place, without a copy through buf, and in one call so that a
    // multi-block routine can be chosen.
    if (len >= SHA512_CBLOCK) {
        size_t blocks = len / SHA512_CBLOCK;
        sha512_blocks(c, data, blocks);
        data += blocks * SHA512_CBLOCK;
        len -= blocks * SHA512_CBLOCK;
    }
    if (len != 0)
        memcpy(c->buf, data, len);
    c->fill = static_cast<uint32_t>(len);
    return 1;
}

int SHA512_Update(SHA512_CTX *c, const void *data, size_t len)
{
    return tsrn_sha512_update(c, data, len);
}

// Pads and compresses, then wipes the buffer (it may hold the tail of a
// secret message) before writing the digest.
int SHA512_Final(unsigned char *md, SHA512_CTX *c)
{
    unsigned char *p = c->buf;
    size_t n = c->fill;

    p[n++] = 0x80;
    // The last 16 bytes are reserved for the bit count. A fill of 111 makes n 112 and still fits
    // in one block; a fill of 112 makes n 113, so this block is zero-filled and the count goes
    // into a second one.
    if (n > SHA512_CBLOCK - 16) {
        memset(p + n, 0, SHA512_CBLOCK - n);
        sha512_blocks(c, p, 1);
        n = 0;
    }
    memset(p + n, 0, SHA512_CBLOCK - 16 - n);
    // The count is stored big-endian, high word first, and excludes the padding because only
    // update adds to it.
    tsrn_md32::store_be64(p + SHA512_CBLOCK - 16, c->bits_hi);
    tsrn_md32::store_be64(p + SHA512_CBLOCK - 8, c->bits_lo);
    sha512_blocks(c, p, 1);
    c->fill = 0;
    TESSARN_wipe(p, SHA512_CBLOCK);

    // By now the padding has been compressed into h, so a null md still finishes the record and a
    // second call cannot recover the digest.
    if (md == nullptr)
        return 0;

    size_t words;
    switch (c->digest_len) {
    case SHA512_224_DIGEST_LENGTH: {
        for (size_t i = 0; i < 3; i++)
            tsrn_md32::store_be64(md + 8 * i, c->h[i]);
        // 28 bytes is three and a half words, so the word loop below cannot produce it; the last
        // four bytes are the high half of h[3].
        tsrn_md32::store_be32(md + 24, static_cast<uint32_t>(c->h[3] >> 32));
        return 1;
    }
    case 24:
        words = 3;
        break;
    case SHA512_256_DIGEST_LENGTH:
        words = 4;
        break;
    case SHA384_DIGEST_LENGTH:
        words = 6;
        break;
    case SHA512_DIGEST_LENGTH:
        words = 8;
        break;
    default:
        return 0;
    }
    for (size_t i = 0; i < words; i++)
        tsrn_md32::store_be64(md + 8 * i, c->h[i]);
    return 1;
}

int SHA384_Final(unsigned char *md, SHA512_CTX *c) { return SHA512_Final(md, c); }

// Compresses one block directly into h, bypassing both the pending buffer and the bit count, so a
// later final would not count these bytes.
void SHA512_Transform(SHA512_CTX *c, const unsigned char *block)
{
    sha512_blocks(c, block, 1);
}

} // extern "C"
