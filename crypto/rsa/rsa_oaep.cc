// RSAES-OAEP encoding and decoding (RFC 8017 section 7.1) with separate
// label and MGF1 digests, and the MGF1 mask generation function (RFC 8017
// appendix B.2.1). Decoding runs in constant time in the block's contents.
#include <cstring>

#include "crypto/rsa.h"
#include "internal/constant_time.h"
#include "internal/err.h"
#include "rsa_local.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/rand.h"

namespace {

// Encodes and decodes OAEP blocks and generates the MGF1 masks both directions need. Encoding lays
// out a zero byte, a random seed and a data block, masks the data block from the seed, then the
// seed from the masked data block; decoding undoes the two steps in reverse. The decoder gathers
// its checks on the block's contents into one mask that takes effect at the end, so different
// kinds of damage lead to the same result. Digests above kMaxDigest are refused because seeds,
// hashes and the last mask piece live in stack arrays of that size.
constexpr int kMaxDigest = 64;

}  // namespace

extern "C" {

// Concatenates digests of the seed followed by a four-byte big-endian counter that starts at 0.
// Success is 0 and failure -1, unlike the encoder's 1 and 0, so callers test for a negative
// result.
int RSA_mask_generate_mgf1(unsigned char *mask, long len, const unsigned char *seed, long seedlen,
                           const EVP_MD *digest)
{
    const int mdlen = EVP_MD_get_size(digest);
    if (mdlen <= 0 || mdlen > kMaxDigest || len < 0 || seedlen < 0)
        return -1;
    EVP_MD_CTX *c = EVP_MD_CTX_new();
    if (c == nullptr)
        return -1;
    int ret = -1;
    unsigned char md[kMaxDigest];
    for (long outlen = 0, i = 0; outlen < len; i++) {
        const unsigned char cnt[4] = {(unsigned char)(i >> 24), (unsigned char)(i >> 16),
                                      (unsigned char)(i >> 8), (unsigned char)i};
        if (!EVP_DigestInit_ex(c, digest, nullptr) || !EVP_DigestUpdate(c, seed, seedlen) ||
            !EVP_DigestUpdate(c, cnt, 4))
            goto done;
        // Whole digests go straight to the output; the last partial one goes through md, as the
        // digest would otherwise write past the end. For len 223 and mdlen 32, six digests fill
        // 192 bytes and the seventh supplies 31.
        if (outlen + mdlen <= len) {
            if (!EVP_DigestFinal_ex(c, mask + outlen, nullptr))
                goto done;
            outlen += mdlen;
        } else {
            if (!EVP_DigestFinal_ex(c, md, nullptr))
                goto done;
            std::memcpy(mask + outlen, md, len - outlen);
            outlen = len;
        }
    }
    ret = 0;
done:
    TESSARN_wipe(md, sizeof(md));
    EVP_MD_CTX_free(c);
    return ret;
}

int tsrn_rsa_padding_add_PKCS1_OAEP_mgf1_ex(TSRN_LIB_CTX *libctx, unsigned char *to, int tlen,
                                            const unsigned char *from, int flen,
                                            const unsigned char *label, int llen,
                                            const EVP_MD *md, const EVP_MD *mgf1md)
{
    if (md == nullptr)
        md = EVP_sha1();
    if (mgf1md == nullptr)
        mgf1md = md;
    const int mdlen = EVP_MD_get_size(md);
    if (mdlen <= 0 || mdlen > kMaxDigest) {
        ERR_raise(ERR_LIB_RSA, RSA_R_INVALID_LENGTH);
        return 0;
    }
    // Overhead is two digests plus two bytes: a 256-byte block with a 32-byte digest leaves at
    // most 190 bytes for the message.
    if (flen < 0 || flen > tlen - 2 * mdlen - 2) {
        ERR_raise(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE);
        return 0;
    }
    if (tlen < 2 * mdlen + 2) {
        ERR_raise(ERR_LIB_RSA, RSA_R_KEY_SIZE_TOO_SMALL);
        return 0;
    }
    if (llen < 0 || (label == nullptr && llen > 0)) {
        ERR_raise(ERR_LIB_RSA, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    to[0] = 0;
    unsigned char *seed = to + 1;
    unsigned char *db = to + mdlen + 1;
    const int dblen = tlen - mdlen - 1;
    if (!EVP_Digest_oneshot(label == nullptr ? (const unsigned char *)"" : label, llen, db, nullptr,
                            md, nullptr))
        return 0;
    // The data block is the label hash, zeros, a 0x01 and the message at the very end. With tlen
    // 256, mdlen 32 and flen 10 there are 180 zeros from db[32], the 0x01 is db[212] and the
    // message fills db[213] to db[222].
    std::memset(db + mdlen, 0, tlen - flen - 2 * mdlen - 2);
    db[tlen - flen - mdlen - 2] = 0x01;
    if (flen > 0)
        std::memcpy(db + dblen - flen, from, flen);
    if (RAND_bytes_ex(libctx, seed, mdlen, 0) <= 0)
        return 0;

    auto *dbmask = static_cast<unsigned char *>(TSRN_malloc(dblen));
    if (dbmask == nullptr)
        return 0;
    int ret = 0;
    unsigned char seedmask[kMaxDigest];
    if (RSA_mask_generate_mgf1(dbmask, dblen, seed, mdlen, mgf1md) < 0)
        goto done;
    for (int i = 0; i < dblen; i++)
        db[i] ^= dbmask[i];
    // The seed mask comes from the data block after masking, since that is the form the decoder
    // has in hand when it recovers the seed.
    if (RSA_mask_generate_mgf1(seedmask, mdlen, db, dblen, mgf1md) < 0)
        goto done;
    for (int i = 0; i < mdlen; i++)
        seed[i] ^= seedmask[i];
    ret = 1;
done:
    TESSARN_wipe(seedmask, sizeof(seedmask));
    // The mask combined with the finished block would give back the plain data block, so it is
    // wiped before the memory is freed.
    TSRN_clear_free(dbmask, dblen);
    return ret;
}

int RSA_padding_check_PKCS1_OAEP_mgf1(unsigned char *to, int tlen, const unsigned char *from,
                                      int flen, int num, const unsigned char *label, int llen,
                                      const EVP_MD *md, const EVP_MD *mgf1md)
{
    if (md == nullptr)
        md = EVP_sha1();
    if (mgf1md == nullptr)
        mgf1md = md;
    const int mdlen = EVP_MD_get_size(md);
    if (tlen <= 0 || flen <= 0 || mdlen <= 0 || mdlen > kMaxDigest)
        return -1;
    if (num < flen || num < 2 * mdlen + 2) {
        ERR_raise(ERR_LIB_RSA, RSA_R_OAEP_DECODING_ERROR);
        return -1;
    }
    if (llen < 0 || (label == nullptr && llen > 0))
        return -1;
    const int dblen = num - mdlen - 1;
    auto *db = static_cast<unsigned char *>(TSRN_malloc(dblen));
    auto *em = static_cast<unsigned char *>(TSRN_malloc(num));
    unsigned char seed[kMaxDigest], phash[kMaxDigest];
    int ret = -1;
    unsigned int good = 0;
    // The code after this check has its own scope because a C++ goto may not jump past initialised
    // variables that are still in scope at the label.
    if (db == nullptr || em == nullptr)
        goto cleanup;
    {
        rsa_detail::copy_right_aligned(em, num, from, flen);
        good = constant_time_is_zero(em[0]);
        const unsigned char *masked_seed = em + 1;
        const unsigned char *masked_db = em + 1 + mdlen;
        if (RSA_mask_generate_mgf1(seed, mdlen, masked_db, dblen, mgf1md) < 0)
            goto cleanup;
        for (int i = 0; i < mdlen; i++)
            seed[i] ^= masked_seed[i];
        if (RSA_mask_generate_mgf1(db, dblen, seed, mdlen, mgf1md) < 0)
            goto cleanup;
        for (int i = 0; i < dblen; i++)
            db[i] ^= masked_db[i];
        if (!EVP_Digest_oneshot(label == nullptr ? (const unsigned char *)"" : label, llen, phash,
                                nullptr, md, nullptr))
            goto cleanup;
        good &= constant_time_is_zero((unsigned int)CRYPTO_memcmp(db, phash, mdlen));

        // Finds the first 0x01 after the label hash without stopping there. Until it is found, any
        // byte other than zero clears good; after it, found_one keeps good alive whatever the
        // message bytes are.
        unsigned int found_one = 0, one_index = 0;
        for (int i = mdlen; i < dblen; i++) {
            const unsigned int equals1 = constant_time_eq(db[i], 1);
            const unsigned int equals0 = constant_time_is_zero(db[i]);
            one_index = constant_time_select(~found_one & equals1, (unsigned int)i, one_index);
            found_one |= equals1;
            good &= found_one | equals0;
        }
        good &= found_one;
        const unsigned int msg_index = one_index + 1;
        // If no 0x01 was found, one_index is still 0 and this length means nothing, but good is
        // already zero and keeps it from being used.
        const unsigned int mlen = (unsigned int)dblen - msg_index;
        good &= constant_time_ge((unsigned int)tlen, mlen);

        // Move the message to offset mdlen + 1 without revealing its length.
        const unsigned int max_msg = (unsigned int)(dblen - mdlen - 1);
        // With mdlen 32, dblen 223 and the 0x01 at index 212, the shift is 180 and the message
        // moves from db[213] to db[33].
        rsa_detail::move_down(db, (unsigned int)mdlen + 1, (unsigned int)dblen,
                              one_index - (unsigned int)mdlen, max_msg);
        // The number of bytes visited depends only on the buffer and block sizes; the real message
        // length enters through the mask in copy_masked.
        const unsigned int copy = (unsigned int)tlen < max_msg ? (unsigned int)tlen : max_msg;
        rsa_detail::copy_masked(to, db + mdlen + 1, copy, mlen, good);
        // The error is raised in every case and then withdrawn by mask on success, so no branch
        // here shows whether the block was good.
        ERR_raise(ERR_LIB_RSA, RSA_R_OAEP_DECODING_ERROR);
        tsrn_err_clear_last_ct(good & 1);
        ret = constant_time_select_int(good, (int)mlen, -1);
    }
cleanup:
    TESSARN_wipe(seed, sizeof(seed));
    TESSARN_wipe(phash, sizeof(phash));
    if (db != nullptr)
        TSRN_clear_free(db, dblen);
    if (em != nullptr)
        TSRN_clear_free(em, num);
    return ret;
}

// Uses the defaults of the full check: an empty label, and SHA-1 for both the label hash and the
// mask.
int RSA_padding_check_OAEP_default(unsigned char *to, int tlen, const unsigned char *from,
                                   int flen, int num)
{
    return RSA_padding_check_PKCS1_OAEP_mgf1(to, tlen, from, flen, num, nullptr, 0, nullptr,
                                             nullptr);
}

}  // extern "C"
