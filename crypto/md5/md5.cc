// MD5 (RFC 1321) as an instance of the 64-byte block framework.
#include <string.h>

#include "crypto/md32_common.h"
#include "crypto/md5.h"

using tsrn_md32::load_le32;
using tsrn_md32::rotl32;

// Folds num consecutive 64-byte blocks into the four chaining words in c->h, and wraps that in the
// usual init, update, final interface. MD5_Init loads the starting state, MD5_Update and MD5_Final
// hand md5_blocks as a template argument to the shared md32 code, and MD5_Transform calls it
// directly for one block. A context has to be initialised before data is added, and finished
// before its digest is read. The block function touches nothing in the context but c->h, reads
// exactly 64 * num bytes, and leaves the state unchanged when num is 0.
extern "C" void md5_blocks(MD5_CTX *c, const void *in, size_t num)
{
    const unsigned char *p = static_cast<const unsigned char *>(in);
    uint32_t A = c->h[0], B = c->h[1], C = c->h[2], D = c->h[3];

    while (num-- != 0) {
        // The steps work on copies, because the state from before the block is needed again once
        // its 64 steps are done. The copy of C is called cc since c is the context.
        uint32_t a = A, b = B, cc = C, d = D;

// Bitwise choice: y where x has a 1 bit, z where it has a 0. This equals (x & y) | (~x & z) with
// one operation fewer.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// The same choice with z as the selector: x where z is 1, y where it is 0.
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// One step computes a = b + rotl32(a + f(b, c, d) + word k + t, s), modulo 2^32. Only a changes,
// so the calls rotate the argument order instead of moving values between variables, and after
// four steps each name is back in its first position.
#define MD5_STEP(f, a, b, c, d, k, t, s)                                                           \
    do {                                                                                           \
        (a) += f(b, c, d) + load_le32(p + 4 * (k)) + (t);                                          \
        (a) = rotl32(a, s) + (b);                                                                  \
    } while (0)
// G as the sum of its two disjoint terms, so that the term without b (the
// value just computed) is added while b is still in flight.
#define MD5_GSTEP(f, a, b, c, d, k, t, s)                                                          \
    do {                                                                                           \
        (a) += ((c) & ~(d)) + load_le32(p + 4 * (k)) + (t);                                        \
        (a) += (b) & (d);                                                                          \
        (a) = rotl32(a, s) + (b);                                                                  \
    } while (0)

        // Round 1 takes the message words in order, 0 to 15.
        MD5_STEP(MD5_F, a, b, cc, d, 0, 0xd76aa478u, 7);
        MD5_STEP(MD5_F, d, a, b, cc, 1, 0xe8c7b756u, 12);
        MD5_STEP(MD5_F, cc, d, a, b, 2, 0x242070dbu, 17);
        MD5_STEP(MD5_F, b, cc, d, a, 3, 0xc1bdceeeu, 22);
        MD5_STEP(MD5_F, a, b, cc, d, 4, 0xf57c0fafu, 7);
        MD5_STEP(MD5_F, d, a, b, cc, 5, 0x4787c62au, 12);
        MD5_STEP(MD5_F, cc, d, a, b, 6, 0xa8304613u, 17);
        MD5_STEP(MD5_F, b, cc, d, a, 7, 0xfd469501u, 22);
        MD5_STEP(MD5_F, a, b, cc, d, 8, 0x698098d8u, 7);
        MD5_STEP(MD5_F, d, a, b, cc, 9, 0x8b44f7afu, 12);
        MD5_STEP(MD5_F, cc, d, a, b, 10, 0xffff5bb1u, 17);
        MD5_STEP(MD5_F, b, cc, d, a, 11, 0x895cd7beu, 22);
        MD5_STEP(MD5_F, a, b, cc, d, 12, 0x6b901122u, 7);
        MD5_STEP(MD5_F, d, a, b, cc, 13, 0xfd987193u, 12);
        MD5_STEP(MD5_F, cc, d, a, b, 14, 0xa679438eu, 17);
        MD5_STEP(MD5_F, b, cc, d, a, 15, 0x49b40821u, 22);

        // Round 2 takes word (5i + 1) mod 16 at its step i, counted from 0: 1, 6, 11, then 16 mod
        // 16 = 0. The two terms in MD5_GSTEP never share a set bit, so adding them gives the same
        // result as OR, with no carries.
        MD5_GSTEP(MD5_G, a, b, cc, d, 1, 0xf61e2562u, 5);
        MD5_GSTEP(MD5_G, d, a, b, cc, 6, 0xc040b340u, 9);
        MD5_GSTEP(MD5_G, cc, d, a, b, 11, 0x265e5a51u, 14);
        MD5_GSTEP(MD5_G, b, cc, d, a, 0, 0xe9b6c7aau, 20);
        MD5_GSTEP(MD5_G, a, b, cc, d, 5, 0xd62f105du, 5);
        MD5_GSTEP(MD5_G, d, a, b, cc, 10, 0x02441453u, 9);
        MD5_GSTEP(MD5_G, cc, d, a, b, 15, 0xd8a1e681u, 14);
        MD5_GSTEP(MD5_G, b, cc, d, a, 4, 0xe7d3fbc8u, 20);
        MD5_GSTEP(MD5_G, a, b, cc, d, 9, 0x21e1cde6u, 5);
        MD5_GSTEP(MD5_G, d, a, b, cc, 14, 0xc33707d6u, 9);
        MD5_GSTEP(MD5_G, cc, d, a, b, 3, 0xf4d50d87u, 14);
        MD5_GSTEP(MD5_G, b, cc, d, a, 8, 0x455a14edu, 20);
        MD5_GSTEP(MD5_G, a, b, cc, d, 13, 0xa9e3e905u, 5);
        MD5_GSTEP(MD5_G, d, a, b, cc, 2, 0xfcefa3f8u, 9);
        MD5_GSTEP(MD5_G, cc, d, a, b, 7, 0x676f02d9u, 14);
        MD5_GSTEP(MD5_G, b, cc, d, a, 12, 0x8d2a4c8au, 20);

        // Round 3 takes word (3i + 5) mod 16: 5, 8, 11, 14, then 17 mod 16 = 1.
        MD5_STEP(MD5_H, a, b, cc, d, 5, 0xfffa3942u, 4);
        MD5_STEP(MD5_H, d, a, b, cc, 8, 0x8771f681u, 11);
        MD5_STEP(MD5_H, cc, d, a, b, 11, 0x6d9d6122u, 16);
        MD5_STEP(MD5_H, b, cc, d, a, 14, 0xfde5380cu, 23);
        MD5_STEP(MD5_H, a, b, cc, d, 1, 0xa4beea44u, 4);
        MD5_STEP(MD5_H, d, a, b, cc, 4, 0x4bdecfa9u, 11);
        MD5_STEP(MD5_H, cc, d, a, b, 7, 0xf6bb4b60u, 16);
        MD5_STEP(MD5_H, b, cc, d, a, 10, 0xbebfbc70u, 23);
        MD5_STEP(MD5_H, a, b, cc, d, 13, 0x289b7ec6u, 4);
        MD5_STEP(MD5_H, d, a, b, cc, 0, 0xeaa127fau, 11);
        MD5_STEP(MD5_H, cc, d, a, b, 3, 0xd4ef3085u, 16);
        MD5_STEP(MD5_H, b, cc, d, a, 6, 0x04881d05u, 23);
        MD5_STEP(MD5_H, a, b, cc, d, 9, 0xd9d4d039u, 4);
        MD5_STEP(MD5_H, d, a, b, cc, 12, 0xe6db99e5u, 11);
        MD5_STEP(MD5_H, cc, d, a, b, 15, 0x1fa27cf8u, 16);
        MD5_STEP(MD5_H, b, cc, d, a, 2, 0xc4ac5665u, 23);

        // Round 4 takes word 7i mod 16: 0, 7, 14, then 21 mod 16 = 5.
        MD5_STEP(MD5_I, a, b, cc, d, 0, 0xf4292244u, 6);
        MD5_STEP(MD5_I, d, a, b, cc, 7, 0x432aff97u, 10);
        MD5_STEP(MD5_I, cc, d, a, b, 14, 0xab9423a7u, 15);
        MD5_STEP(MD5_I, b, cc, d, a, 5, 0xfc93a039u, 21);
        MD5_STEP(MD5_I, a, b, cc, d, 12, 0x655b59c3u, 6);
        MD5_STEP(MD5_I, d, a, b, cc, 3, 0x8f0ccc92u, 10);
        MD5_STEP(MD5_I, cc, d, a, b, 10, 0xffeff47du, 15);
        MD5_STEP(MD5_I, b, cc, d, a, 1, 0x85845dd1u, 21);
        MD5_STEP(MD5_I, a, b, cc, d, 8, 0x6fa87e4fu, 6);
        MD5_STEP(MD5_I, d, a, b, cc, 15, 0xfe2ce6e0u, 10);
        MD5_STEP(MD5_I, cc, d, a, b, 6, 0xa3014314u, 15);
        MD5_STEP(MD5_I, b, cc, d, a, 13, 0x4e0811a1u, 21);
        MD5_STEP(MD5_I, a, b, cc, d, 4, 0xf7537e82u, 6);
        MD5_STEP(MD5_I, d, a, b, cc, 11, 0xbd3af235u, 10);
        MD5_STEP(MD5_I, cc, d, a, b, 2, 0x2ad7d2bbu, 15);
        MD5_STEP(MD5_I, b, cc, d, a, 9, 0xeb86d391u, 21);
#undef MD5_STEP
#undef MD5_GSTEP
#undef MD5_I
#undef MD5_H
#undef MD5_G
#undef MD5_F

        // Adding the earlier state back is what makes the compression one-way; the steps alone
        // could be run backwards. The sums are the input state of the next block.
        A += a;
        B += b;
        C += cc;
        D += d;
        p += 64;
    }
    c->h[0] = A;
    c->h[1] = B;
    c->h[2] = C;
    c->h[3] = D;
}

extern "C" {

int MD5_Init(MD5_CTX *c)
{
    // Clears the whole context, so it may hold anything beforehand, including an earlier hash.
    memset(c, 0, sizeof(*c));
    c->h[0] = 0x67452301u;
    c->h[1] = 0xefcdab89u;
    c->h[2] = 0x98badcfeu;
    c->h[3] = 0x10325476u;
    return 1;
}

int MD5_Update(MD5_CTX *c, const void *data, size_t len)
{
    return tsrn_md32::update<MD5_CTX, md5_blocks>(c, data, len);
}

int MD5_Final(unsigned char *md, MD5_CTX *c)
{
    // This has to come before write_words, which takes the digest from c->h. Four 32-bit words are
    // written, so md needs room for 16 bytes.
    tsrn_md32::finish<MD5_CTX, md5_blocks, false>(c);
    tsrn_md32::write_words<false>(md, c->h, 4);
    return 1;
}

// Applies the bare compression to one 64-byte block, with no padding and no buffering.
void MD5_Transform(MD5_CTX *c, const unsigned char *block) { md5_blocks(c, block, 1); }

} // extern "C"
