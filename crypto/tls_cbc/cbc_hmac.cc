// HMAC over a TLS CBC record's header and data in time that depends only on
// the record's padded length: the final blocks, whose content depends on
// the secret data length, are all hashed one block at a time and the
// chaining state after the block holding the length field is kept by mask.
#include <cstring>

#include "crypto/md5.h"
#include "crypto/sha.h"
#include "crypto/tls_cbc.h"
#include "internal/constant_time.h"
#include "tessarn/crypto.h"
#include "tessarn/md5.h"
#include "tessarn/sha.h"

namespace {

constexpr size_t kHeader = 13;
constexpr size_t kMaxBlock = 128;
constexpr size_t kMaxState = 64;
constexpr size_t kPaddedLimit = 1048576;

void put_be32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (unsigned char)(v >> (24 - 8 * i));
}

void put_be64(unsigned char *p, uint64_t v)
{
    for (int i = 0; i < 8; i++)
        p[i] = (unsigned char)(v >> (56 - 8 * i));
}

}  // namespace

// Chaining state of a digest context as bytes, without final padding.
void md5_raw_state_out(const MD5_CTX *c, unsigned char out[16])
{
    for (int i = 0; i < 4; i++)
        for (int b = 0; b < 4; b++)
            out[4 * i + b] = (unsigned char)(c->h[i] >> (8 * b));
}

void sha1_raw_state_out(const SHA_CTX *c, unsigned char out[20])
{
    for (int i = 0; i < 5; i++)
        put_be32(out + 4 * i, c->h[i]);
}

void sha256_raw_state_out(const SHA256_CTX *c, unsigned char out[32])
{
    for (int i = 0; i < 8; i++)
        put_be32(out + 4 * i, c->h[i]);
}

void sha512_raw_state_out(const SHA512_CTX *c, unsigned char out[64])
{
    for (int i = 0; i < 8; i++)
        put_be64(out + 8 * i, c->h[i]);
}

namespace {

// One digest's shape: its context, initialiser, one-block compression,
// raw state output, and the ordinary update and final for the outer hash.
template <typename C>
struct Digest {
    size_t block;         // B
    size_t length_field;  // bytes of the length field
    size_t size;          // D
    bool little_endian;   // MD5 writes its length little-endian
    int (*init)(C *);
    void (*compress)(C *, const unsigned char *);
    void (*raw_out)(const C *, unsigned char *);  // fills its own size of state
    int (*update)(C *, const void *, size_t);
    int (*final)(unsigned char *, C *);
};

void md5_one(MD5_CTX *c, const unsigned char *b) { md5_blocks(c, b, 1); }
void sha1_one(SHA_CTX *c, const unsigned char *b) { sha1_blocks(c, b, 1); }
void sha256_one(SHA256_CTX *c, const unsigned char *b) { sha256_blocks(c, b, 1); }
void sha512_one(SHA512_CTX *c, const unsigned char *b) { sha512_blocks(c, b, 1); }

template <typename C>
int digest_record(const Digest<C> &d, unsigned char *md_out, size_t *md_out_size,
                  const unsigned char header[13], const unsigned char *data, size_t data_size,
                  size_t padded, const unsigned char *mac_secret, size_t mac_secret_length)
{
    const size_t B = d.block, lf = d.length_field, D = d.size;
    if (padded >= kPaddedLimit || mac_secret_length > B || padded + kHeader < D + 1)
        return 0;

    // Where the terminator and the length go (secret: they depend on
    // data_size), and which leading blocks hold only data.
    const size_t end = kHeader + data_size;
    const size_t c = end % B;
    const size_t index_a = end / B;
    const size_t index_b = (end + lf) / B;
    const uint64_t bits = 8 * (uint64_t)(end + B);
    unsigned char length_bytes[16] = {0};
    if (d.little_endian) {
        for (int i = 0; i < 4; i++)
            length_bytes[i] = (unsigned char)(bits >> (8 * i));
    } else {
        put_be32(length_bytes + lf - 4, (uint32_t)bits);
    }

    const size_t variance_blocks = (B + D + 255) / B + 1;
    const size_t len = padded + kHeader;
    const size_t max_mac_bytes = len - D - 1;
    const size_t num_blocks = (max_mac_bytes + 1 + lf + B - 1) / B;
    size_t num_starting_blocks = 0, k = 0;
    if (num_blocks > variance_blocks) {
        num_starting_blocks = num_blocks - variance_blocks;
        k = B * num_starting_blocks;
    }

    C ctx;
    d.init(&ctx);
    unsigned char hmac_pad[kMaxBlock] = {0};
    if (mac_secret_length > 0)
        std::memcpy(hmac_pad, mac_secret, mac_secret_length);
    for (size_t i = 0; i < B; i++)
        hmac_pad[i] ^= 0x36;
    d.compress(&ctx, hmac_pad);

    unsigned char block[kMaxBlock];
    if (k > 0) {
        std::memcpy(block, header, kHeader);
        std::memcpy(block + kHeader, data, B - kHeader);
        d.compress(&ctx, block);
        for (size_t i = 1; i < num_starting_blocks; i++)
            d.compress(&ctx, data + B * i - kHeader);
    }

    unsigned char mac_out[kMaxState] = {0}, state[kMaxState] = {0};
    for (size_t i = num_starting_blocks; i <= num_starting_blocks + variance_blocks; i++) {
        const unsigned char is_block_a = constant_time_eq_8_s(i, index_a);
        const unsigned char is_block_b = constant_time_eq_8_s(i, index_b);
        for (size_t j = 0; j < B; j++) {
            unsigned char b = 0;
            if (k < kHeader)
                b = header[k];
            else if (k < len)
                b = data[k - kHeader];
            k++;
            const unsigned char is_past_c = is_block_a & constant_time_ge_8_s(j, c);
            const unsigned char is_past_cp1 = is_block_a & constant_time_ge_8_s(j, c + 1);
            // The terminator at c of block A, zeros after it; the block
            // holding the length is zero apart from it unless it is block A.
            b = constant_time_select_8(is_past_c, 0x80, b);
            b &= (unsigned char)~is_past_cp1;
            b &= (unsigned char)(~is_block_b | is_block_a);
            if (j >= B - lf)
                b = constant_time_select_8(is_block_b, length_bytes[j - (B - lf)], b);
            block[j] = b;
        }
        d.compress(&ctx, block);
        d.raw_out(&ctx, state);
        for (size_t j = 0; j < kMaxState; j++)
            mac_out[j] |= state[j] & is_block_b;
    }

    // Outer hash: the key block XOR 0x5c, then the inner result.
    d.init(&ctx);
    for (size_t i = 0; i < B; i++)
        hmac_pad[i] ^= 0x36 ^ 0x5c;
    d.update(&ctx, hmac_pad, B);
    d.update(&ctx, mac_out, D);
    d.final(md_out, &ctx);
    *md_out_size = D;

    TESSARN_wipe(hmac_pad, sizeof(hmac_pad));
    TESSARN_wipe(block, sizeof(block));
    TESSARN_wipe(mac_out, sizeof(mac_out));
    TESSARN_wipe(state, sizeof(state));
    TESSARN_wipe(&ctx, sizeof(ctx));
    return 1;
}

const Digest<MD5_CTX> kMd5 = {64, 8, 16, true, MD5_Init, md5_one, md5_raw_state_out, MD5_Update, MD5_Final};
const Digest<SHA_CTX> kSha1 = {64, 8, 20, false, SHA1_Init, sha1_one, sha1_raw_state_out, SHA1_Update,
                               SHA1_Final};
const Digest<SHA256_CTX> kSha224 = {64, 8, 28, false, SHA224_Init, sha256_one, sha256_raw_state_out,
                                    SHA256_Update, SHA224_Final};
const Digest<SHA256_CTX> kSha256 = {64, 8, 32, false, SHA256_Init, sha256_one, sha256_raw_state_out,
                                    SHA256_Update, SHA256_Final};
const Digest<SHA512_CTX> kSha384 = {128, 16, 48, false, SHA384_Init, sha512_one, sha512_raw_state_out,
                                    SHA512_Update, SHA384_Final};
const Digest<SHA512_CTX> kSha512 = {128, 16, 64, false, SHA512_Init, sha512_one, sha512_raw_state_out,
                                    SHA512_Update, SHA512_Final};

// The record MAC of one digest, in the shape callers keep.
template <const auto &D>
int record_mac(unsigned char *md_out, size_t *md_out_size, const unsigned char header[13],
               const unsigned char *data, size_t data_size, size_t padded, const unsigned char *mac_secret,
               size_t mac_secret_length)
{
    *md_out_size = 0;
    return digest_record(D, md_out, md_out_size, header, data, data_size, padded, mac_secret, mac_secret_length);
}

}  // namespace

cbc_record_mac_f cbc_const_time_hmac_for(const char *digest)
{
    static const struct {
        const char *name;
        cbc_record_mac_f fn;
    } kTable[] = {
        {"MD5", record_mac<kMd5>},         {"SHA1", record_mac<kSha1>},
        {"SHA2-224", record_mac<kSha224>}, {"SHA2-256", record_mac<kSha256>},
        {"SHA2-384", record_mac<kSha384>}, {"SHA2-512", record_mac<kSha512>},
    };
    if (digest != nullptr)
        for (const auto &e : kTable)
            if (std::strcmp(digest, e.name) == 0)
                return e.fn;
    return nullptr;
}

int cbc_const_time_hmac(const char *digest, unsigned char *md_out, size_t *md_out_size,
                        const unsigned char header[13], const unsigned char *data,
                        size_t data_size, size_t data_plus_mac_plus_padding_size,
                        const unsigned char *mac_secret, size_t mac_secret_length)
{
    *md_out_size = 0;
    const cbc_record_mac_f f = cbc_const_time_hmac_for(digest);
    return f != nullptr && f(md_out, md_out_size, header, data, data_size, data_plus_mac_plus_padding_size,
                             mac_secret, mac_secret_length);
}
