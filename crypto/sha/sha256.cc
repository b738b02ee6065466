// SHA-224, SHA-256 and SHA-256/192 hash records.
#include <string.h>

#include <tessarn/crypto.h>

#include "crypto/md32_common.h"
#include "crypto/sha.h"

namespace {

// Sets up, feeds and finishes the hash records of three digest lengths over one block function.
// The variants differ only in starting value and digest_len, and the 192-bit one shares SHA-256's
// start, so its digest is a prefix of SHA-256's. An init call must come before updates, and the
// final call takes the output length from the record.
constexpr uint32_t kSha224Init[8] = {0xc1059ed8u, 0x367cd507u, 0x3070dd17u, 0xf70e5939u,
                                     0xffc00b31u, 0x68581511u, 0x64f98fa7u, 0xbefa4fa4u};
constexpr uint32_t kSha256Init[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                     0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};

int init_with(SHA256_CTX *c, const uint32_t *iv, uint32_t digest_len)
{
    // Zeroing the whole record drops whatever an earlier message left in it.
    memset(c, 0, sizeof(*c));
    memcpy(c->h, iv, 8 * sizeof(uint32_t));
    c->digest_len = digest_len;
    return 1;
}

} // namespace

extern "C" {

int SHA224_Init(SHA256_CTX *c) { return init_with(c, kSha224Init, SHA224_DIGEST_LENGTH); }

int SHA256_Init(SHA256_CTX *c) { return init_with(c, kSha256Init, SHA256_DIGEST_LENGTH); }

int tsrn_sha256_192_init(SHA256_CTX *c)
{
    return init_with(c, kSha256Init, SHA256_192_DIGEST_LENGTH);
}

int SHA256_Update(SHA256_CTX *c, const void *data, size_t len)
{
    return tsrn_md32::update<SHA256_CTX, sha256_blocks>(c, data, len);
}

int tsrn_sha256_update(SHA256_CTX *c, const void *data, size_t len)
{
    return tsrn_md32::update<SHA256_CTX, sha256_blocks>(c, data, len);
}

// Writes exactly digest_len bytes (the first digest_len bytes of the full
// digest), or nothing and 0 when digest_len is 0 or above 32. The record is
// finalised either way.
int SHA256_Final(unsigned char *md, SHA256_CTX *c)
{
    tsrn_md32::finish<SHA256_CTX, sha256_blocks, true>(c);

    uint32_t n = c->digest_len;
    if (n == 0 || n > SHA256_DIGEST_LENGTH)
        return 0;
    tsrn_md32::write_words<true>(md, c->h, n / 4);
    // For n = 30, seven words fill 28 bytes and the first two big-endian bytes of h[7] follow at
    // offset 28.
    if (n % 4 != 0) {
        unsigned char last[4];
        tsrn_md32::store_be32(last, c->h[n / 4]);
        memcpy(md + (n & ~3u), last, n % 4);
    }
    return 1;
}

int SHA224_Final(unsigned char *md, SHA256_CTX *c) { return SHA256_Final(md, c); }

// Compresses one 64-byte block straight into the state, with no buffering or padding.
void SHA256_Transform(SHA256_CTX *c, const unsigned char *block)
{
    sha256_blocks(c, block, 1);
}

} // extern "C"
