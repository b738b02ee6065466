// PKCS#1 v1.5 block formats (RFC 8017): type 1 for signatures, type 2 for
// encryption. The type 2 checks run in constant time in the block's
// contents: the explicit check, the implicit-rejection check (a bad block
// yields a synthetic message derived from the key and the ciphertext) and
// the TLS premaster check.
#include <cstring>

#include "crypto/rsa.h"
#include "internal/constant_time.h"
#include "internal/err.h"
#include "rsa_local.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/hmac.h"
#include "tessarn/rand.h"

namespace {

constexpr int kMinPad = 8;
// Two header bytes, the minimum padding and the separator: 2 + 8 + 1 = 11, the least overhead of
// either block type.
constexpr int kHeader = 11; // 0x00, type, 8 padding bytes, 0x00

}  // namespace

extern "C" {

int RSA_padding_add_PKCS1_type_1(unsigned char *to, int tlen, const unsigned char *from, int flen)
{
    // This bound guarantees at least 8 padding bytes. With tlen = 256 and flen = 51, pad is 202
    // and the block adds up as 2 + 202 + 1 + 51 = 256.
    if (flen < 0 || flen > tlen - kHeader) {
        ERR_raise(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE);
        return 0;
    }
    to[0] = 0;
    to[1] = 1;
    const int pad = tlen - 3 - flen;
    std::memset(to + 2, 0xff, pad);
    to[2 + pad] = 0;
    if (flen > 0)
        std::memcpy(to + 3 + pad, from, flen);
    return 1;
}

// Returns the message length, which may be 0, or -1. The block may come with its leading zero byte
// (flen equal to num) or without it (flen one less), and both forms are reduced to the second
// before parsing.
int RSA_padding_check_PKCS1_type_1(unsigned char *to, int tlen, const unsigned char *from,
                                   int flen, int num)
{
    if (num < kHeader)
        return -1;
    const unsigned char *p = from;
    if (flen == num) {
        if (*p++ != 0x00) {
            ERR_raise(ERR_LIB_RSA, RSA_R_INVALID_PADDING);
            return -1;
        }
        flen--;
    }
    // After the optional zero is stripped exactly num - 1 bytes must remain, so a block of any
    // other length is refused here under the block type error.
    if (num != flen + 1 || *p++ != 0x01) {
        ERR_raise(ERR_LIB_RSA, RSA_R_BLOCK_TYPE_IS_NOT_01);
        return -1;
    }
    const int rest = flen - 1; // bytes after the block type
    int i = 0;
    // Counts 0xff bytes up to the first zero. With 255 bytes left, rest is 254; 202 padding bytes
    // stop the loop at i = 202, and the message is 254 - 202 - 1 = 51 bytes long.
    for (; i < rest; i++, p++) {
        if (*p == 0xff)
            continue;
        if (*p == 0x00) {
            p++;
            break;
        }
        ERR_raise(ERR_LIB_RSA, RSA_R_BAD_FIXED_HEADER_DECRYPT);
        return -1;
    }
    // Reaching the end means the bytes were 0xff throughout and no separator was found, so p must
    // not be read as a message.
    if (i == rest) {
        ERR_raise(ERR_LIB_RSA, RSA_R_NULL_BEFORE_BLOCK_MISSING);
        return -1;
    }
    if (i < kMinPad) {
        ERR_raise(ERR_LIB_RSA, RSA_R_BAD_PAD_BYTE_COUNT);
        return -1;
    }
    const int mlen = rest - i - 1;
    if (mlen > tlen) {
        ERR_raise(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE);
        return -1;
    }
    if (mlen > 0)
        std::memcpy(to, p, mlen);
    return mlen;
}

int tsrn_rsa_padding_add_PKCS1_type_2_ex(TSRN_LIB_CTX *libctx, unsigned char *to, int tlen,
                                         const unsigned char *from, int flen)
{
    // Since tlen is signed, a size below 11 makes the bound negative and refuses even an empty
    // message.
    if (flen > tlen - kHeader) {
        ERR_raise(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE);
        return 0;
    }
    if (flen < 0) {
        ERR_raise(ERR_LIB_RSA, RSA_R_INVALID_LENGTH);
        return 0;
    }
    to[0] = 0;
    to[1] = 2;
    const int pad = tlen - 3 - flen;
    unsigned char *ps = to + 2;
    if (RAND_bytes_ex(libctx, ps, pad, 0) <= 0)
        return 0;
    // Zero bytes are redrawn one at a time, because the decoder takes the first zero after the
    // header as the separator and would otherwise cut the padding short.
    for (int i = 0; i < pad; i++) {
        while (ps[i] == 0)
            if (RAND_bytes_ex(libctx, ps + i, 1, 0) <= 0)
                return 0;
    }
    to[2 + pad] = 0;
    if (flen > 0)
        std::memcpy(to + 3 + pad, from, flen);
    return 1;
}

// The early returns depend on lengths alone. From the copy onwards the verdict is gathered in a
// mask, and a bad block still goes through the shift and the masked copy. The explicit -1 does
// tell the caller that the padding was bad.
int RSA_padding_check_PKCS1_type_2(unsigned char *to, int tlen, const unsigned char *from,
                                   int flen, int num)
{
    if (tlen <= 0 || flen <= 0)
        return -1;
    if (flen > num || num < kHeader) {
        ERR_raise(ERR_LIB_RSA, RSA_R_PKCS_DECODING_ERROR);
        return -1;
    }
    auto *em = static_cast<unsigned char *>(TSRN_malloc(num));
    if (em == nullptr)
        return -1;
    // Right alignment restores leading zero bytes missing from a short input, so the fixed offsets
    // below hold for each permitted flen.
    rsa_detail::copy_right_aligned(em, num, from, flen);

    unsigned int good = constant_time_is_zero(em[0]);
    good &= constant_time_eq(em[1], 2);
    unsigned int found_zero;
    const unsigned int zero_index = rsa_detail::first_zero(em, 2, num, &found_zero);
    // The separator has to be at index 10 or later, which leaves 8 padding bytes at indexes 2 to
    // 9.
    good &= constant_time_ge(zero_index, 2 + kMinPad);
    good &= found_zero;
    const unsigned int msg_index = zero_index + 1;
    const unsigned int mlen = (unsigned int)num - msg_index;
    good &= constant_time_ge((unsigned int)tlen, mlen);

    // Shift the message to offset 11 without revealing its length.
    const unsigned int max_msg = (unsigned int)(num - kHeader);
    // With num = 256 and the separator at 204, the message starts at 205 and has 51 bytes. max_msg
    // is 245, the shift is 245 - 51 = 194, and 205 - 194 = 11.
    rsa_detail::move_down(em, kHeader, (unsigned int)num, max_msg - mlen, max_msg);
    // The loop bound comes from public sizes only; mlen and good act as masks inside that range.
    const unsigned int copy = (unsigned int)tlen < max_msg ? (unsigned int)tlen : max_msg;
    rsa_detail::copy_masked(to, em + kHeader, copy, mlen, good);
    TSRN_clear_free(em, num);
    // The error is recorded regardless and withdrawn under the mask, so no branch here depends on
    // good.
    ERR_raise(ERR_LIB_RSA, RSA_R_PKCS_DECODING_ERROR);
    tsrn_err_clear_last_ct(good & 1);
    return constant_time_select_int(good, (int)mlen, -1);
}

// Returns -1 only for unusable sizes, a failed allocation or a failed derivation. A malformed
// block yields a synthetic message and its length, so callers cannot learn from the return value
// that the padding was bad. kdk must hold 32 bytes.
int tsrn_rsa_padding_check_PKCS1_type_2(TSRN_LIB_CTX *libctx, unsigned char *to, int tlen,
                                        const unsigned char *from, int flen, int num,
                                        const unsigned char *kdk)
{
    // Below 11 bytes no block is valid and the synthetic length has no room.
    if (num != flen || tlen <= 0 || flen < kHeader) {
        ERR_raise(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    auto *synthetic = static_cast<unsigned char *>(TSRN_malloc(flen));
    if (synthetic == nullptr) {
        ERR_raise(ERR_LIB_RSA, ERR_R_MALLOC_FAILURE);
        return -1;
    }
    unsigned char candidates[256];
    int ret = -1;
    // Both derivations happen before the block is examined, so their cost does not depend on its
    // validity. The 256 candidate bytes are 2048 bits and give 128 two-byte length candidates.
    if (tsrn_rsa_prf(libctx, synthetic, flen, "message", 7, kdk, (uint16_t)(flen * 8)) < 0 ||
        tsrn_rsa_prf(libctx, candidates, sizeof(candidates), "length", 6, kdk, 2048) < 0) {
        ERR_raise(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR);
        goto done;
    }
    {
        // The synthetic length: the last candidate below the largest
        // message length, after masking off bits above it.
        const unsigned int max_sep_offset = (unsigned int)flen - 2 - kMinPad;
        // Smears the top set bit downwards. For flen = 256 the limit is 246 and the mask 255: the
        // candidate 0x01F0 becomes 240 and is taken, while 0x00FA stays 250 and is passed over. If
        // no candidate fits, the length remains 0.
        unsigned int mask = max_sep_offset;
        for (int s = 1; s < 32; s <<= 1)
            mask |= mask >> s;
        unsigned int synthetic_length = 0;
        for (size_t i = 0; i < sizeof(candidates); i += 2) {
            const unsigned int len = (((unsigned int)candidates[i] << 8) | candidates[i + 1]) & mask;
            synthetic_length =
                constant_time_select(constant_time_lt(len, max_sep_offset), len, synthetic_length);
        }

        unsigned int good = constant_time_is_zero(from[0]);
        good &= constant_time_eq(from[1], 2);
        unsigned int found_zero;
        const unsigned int zero_index = rsa_detail::first_zero(from, 2, flen, &found_zero);
        good &= constant_time_ge(zero_index, 2 + kMinPad);
        good &= found_zero;
        unsigned int msg_index = zero_index + 1;
        good &= constant_time_ge((unsigned int)tlen, (unsigned int)num - msg_index);
        // The synthetic message is the tail of the synthetic block. A length of 240 in a 256-byte
        // block starts at index 16, and as the length is at most flen - 11, the index is never
        // below 11.
        msg_index = constant_time_select(good, msg_index, (unsigned int)flen - synthetic_length);

        // Select the real or the synthetic block byte by byte, move the
        // message to the front in log(flen) masked passes and copy a fixed
        // range under a length mask: no index or branch follows msg_index.
        for (int i = 0; i < flen; i++)
            synthetic[i] = constant_time_select_8((unsigned char)good, from[i], synthetic[i]);
        rsa_detail::move_down(synthetic, 0, (unsigned int)flen, msg_index, (unsigned int)flen);
        unsigned int mlen = (unsigned int)flen - msg_index;
        // A real message that did not fit tlen has already been replaced, so this cut can only
        // shorten a synthetic one.
        mlen = constant_time_select(constant_time_lt((unsigned int)tlen, mlen), (unsigned int)tlen,
                                    mlen);
        // The full mask is deliberate: by now the buffer holds the message to return, whether real
        // or synthetic.
        rsa_detail::copy_masked(to, synthetic, (unsigned int)(tlen < flen ? tlen : flen), mlen,
                                ~0u);
        ret = (int)mlen;
    }
done:
    TESSARN_wipe(candidates, sizeof(candidates));
    TSRN_clear_free(synthetic, flen);
    return ret;
}

// Expects a 48-byte premaster at the very end of the block, so its position is fixed and no
// separator search is needed. With flen = 256 the padding is at 2 to 206, the separator at 207 and
// the premaster at 208 to 255.
int tsrn_rsa_padding_check_PKCS1_type_2_TLS(TSRN_LIB_CTX *libctx, unsigned char *to, size_t tlen,
                                            const unsigned char *from, size_t flen,
                                            int client_version, int alt_version)
{
    constexpr size_t kPremaster = 48;
    if (flen < kPremaster + kHeader || tlen < kPremaster) {
        ERR_raise(ERR_LIB_RSA, RSA_R_PKCS_DECODING_ERROR);
        return -1;
    }
    unsigned char rand_premaster[kPremaster];
    // Drawn before the block is inspected, so the random replacement exists whether or not it is
    // used.
    if (RAND_priv_bytes_ex(libctx, rand_premaster, sizeof(rand_premaster), 0) <= 0) {
        ERR_raise(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    unsigned int good = constant_time_is_zero(from[0]) & constant_time_eq(from[1], 2);
    for (size_t i = 2; i < flen - kPremaster - 1; i++)
        good &= ~constant_time_is_zero(from[i]);
    good &= constant_time_is_zero(from[flen - kPremaster - 1]);

    // The premaster's first two bytes must carry the client's version, high byte first: 0x0303
    // needs 3 and 3. A mismatch is treated like bad padding.
    unsigned int version_good =
        constant_time_eq(from[flen - kPremaster], (unsigned int)((client_version >> 8) & 0xff));
    version_good &= constant_time_eq(from[flen - kPremaster + 1], (unsigned int)(client_version & 0xff));
    // A positive alt_version admits a second value; zero or a negative number turns this off.
    if (alt_version > 0) {
        unsigned int alt_good =
            constant_time_eq(from[flen - kPremaster], (unsigned int)((alt_version >> 8) & 0xff));
        alt_good &= constant_time_eq(from[flen - kPremaster + 1], (unsigned int)(alt_version & 0xff));
        version_good |= alt_good;
    }
    good &= version_good;
    for (size_t i = 0; i < kPremaster; i++)
        to[i] = constant_time_select_8((unsigned char)good, from[flen - kPremaster + i],
                                       rand_premaster[i]);
    TESSARN_wipe(rand_premaster, sizeof(rand_premaster));
    // The length is returned for a rejected block as well, so the caller continues with random
    // bytes and gets no sign of the failure.
    return (int)kPremaster;
}

// Each 32-byte output block is HMAC-SHA256, keyed with kdk, of a two-byte counter, the label and
// the output length in bits. The length is part of the input, so asking for a different size
// changes the whole output and not just its end.
int tsrn_rsa_prf(TSRN_LIB_CTX *libctx, unsigned char *to, size_t tlen, const char *label,
                 size_t llen, const unsigned char *kdk, uint16_t bitlen)
{
    // Catches a bitlen that was truncated to 16 bits by the caller as well as a plain mismatch.
    if (tlen * 8 != bitlen) {
        ERR_raise(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    HMAC_CTX *hmac = HMAC_CTX_new();
    // sha256 stays null when the HMAC context is missing, so the single test below covers both
    // failures.
    EVP_MD *sha256 = hmac == nullptr ? nullptr : EVP_MD_fetch(libctx, "sha256", nullptr);
    int ret = -1;
    unsigned char block[32];
    const unsigned char bits[2] = {(unsigned char)(bitlen >> 8), (unsigned char)bitlen};
    if (sha256 == nullptr || !HMAC_Init_ex(hmac, kdk, 32, sha256, nullptr)) {
        ERR_raise(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR);
        goto done;
    }
    for (size_t pos = 0, counter = 0; pos < tlen; pos += sizeof(block), counter++) {
        const unsigned char iter[2] = {(unsigned char)(counter >> 8), (unsigned char)counter};
        unsigned int len = 0;
        const bool whole = tlen - pos >= sizeof(block);
        // Null key and digest restart the HMAC with the key set before the loop.
        if (!HMAC_Init_ex(hmac, nullptr, 0, nullptr, nullptr) || !HMAC_Update(hmac, iter, 2) ||
            !HMAC_Update(hmac, reinterpret_cast<const unsigned char *>(label), llen) ||
            !HMAC_Update(hmac, bits, 2) || !HMAC_Final(hmac, whole ? to + pos : block, &len)) {
            ERR_raise(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR);
            goto done;
        }
        // Only a last partial block passes through the local buffer, which keeps HMAC_Final from
        // writing beyond to.
        if (!whole)
            std::memcpy(to + pos, block, tlen - pos);
    }
    ret = 0;
done:
    TESSARN_wipe(block, sizeof(block));
    EVP_MD_free(sha256);
    HMAC_CTX_free(hmac);
    return ret;
}

}  // extern "C"
