// Random numbers: bit-length rules, uniform draws below a bound (plain and
// fixed width), the DSA/ECDSA nonce mixed through SHA-512, and the progress
// callback of the long-running generators.
#include <string.h>

#include "crypto/bn.h"
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/evp.h>
#include <tessarn/rand.h>

namespace {

// bnrand fills a byte buffer from the public or private generator, forces the requested end bits
// and converts it to a number. The two range draws share start_range for their argument checks and
// repeat bnrand until the value falls below the bound. The nonce generator bypasses it, hashing
// key, message and fresh random bytes and cutting the result to the bound's length. Retries are
// limited, and a failed call may leave a rejected candidate in its output.
constexpr int kRangeDraws = 100;
constexpr int kNonceAttempts = 64;
constexpr int kNonceKeyBytes = 96;

int fill_random(int which, TSRN_LIB_CTX *libctx, unsigned char *buf, size_t n,
                unsigned int strength)
{
    if (which == BNRAND_PRIVATE)
        return RAND_priv_bytes_ex(libctx, buf, n, strength);
    return RAND_bytes_ex(libctx, buf, n, strength);
}

// True when the range has the form 100...: its two bits below the top are
// clear, so a draw of one more bit reduced by at most two subtractions is
// uniform and rarely rejected.
bool range_is_100(const BIGNUM *range, int n)
{
    return !BN_test_bit(range, n - 2) && !BN_test_bit(range, n - 3);
}

// Checks the arguments of a range draw and sets *n to range's bit length.
// Returns the reason to record for bad arguments, 0 when the draw is done
// (range 1 gives 0), -1 when numbers must be drawn. The caller records the
// error so that it carries the caller's name.
int start_range(BIGNUM *r, const BIGNUM *range, int *n)
{
    if (r == nullptr)
        return ERR_R_PASSED_NULL_PARAMETER;
    if (range->negative || BN_test_zero(range))
        return BN_R_INVALID_RANGE;
    *n = BN_bit_length(range);
    if (*n == 1) {
        BN_set_zero(r);
        return 0;
    }
    return -1;
}

} // namespace

extern "C" {

int bnrand(int which, BIGNUM *rnd, int bits, int top, int bottom, unsigned int strength,
           BN_CTX *ctx)
{
    // Zero bits can hold only the value 0, so a forced top or bottom bit is refused.
    if (bits == 0) {
        if (top != BN_RAND_TOP_ANY || bottom != BN_RAND_BOTTOM_ANY) {
            ERR_raise(ERR_LIB_BN, BN_R_BITS_TOO_SMALL);
            return 0;
        }
        BN_set_zero(rnd);
        return 1;
    }
    // Two forced top bits need at least 2 bits. This also keeps buf[1] below in bounds: with 1 bit
    // refused, bit == 0 means 9 bits or more.
    if (bits < 0 || (bits == 1 && top > 0)) {
        ERR_raise(ERR_LIB_BN, BN_R_BITS_TOO_SMALL);
        return 0;
    }
    size_t bytes = ((size_t)bits + 7) / 8;
    auto *buf = static_cast<unsigned char *>(TSRN_malloc(bytes));
    if (buf == nullptr)
        return 0;
    int ok = 0;
    if (fill_random(which, tsrn_bn_ctx_libctx(ctx), buf, bytes, strength) > 0) {
        // Position of the highest wanted bit in buf[0]: 10 bits take 2 bytes and give bit 1, so
        // the mask below keeps the low two bits of buf[0].
        int bit = (bits - 1) % 8;
        if (top >= 0) {
            if (top > 0) {
                // The two top bits straddle bytes here: for 9 bits they are bit 0 of buf[0] and
                // bit 7 of buf[1].
                if (bit == 0) {
                    buf[0] = 1;
                    buf[1] |= 0x80;
                } else {
                    buf[0] |= (unsigned char)(3 << (bit - 1));
                }
            } else {
                buf[0] |= (unsigned char)(1 << bit);
            }
        }
        buf[0] &= (unsigned char)~(0xff << (bit + 1));
        if (bottom)
            buf[bytes - 1] |= 1;
        ok = BN_from_bytes_be(buf, (int)bytes, rnd) != nullptr;
    }
    TSRN_clear_free(buf, bytes);
    return ok;
}

int BN_rand_private_bits(BIGNUM *rnd, int bits, int top, int bottom, unsigned int strength,
                         BN_CTX *ctx)
{
    return bnrand(BNRAND_PRIVATE, rnd, bits, top, bottom, strength, ctx);
}

int BN_rand_public_bits(BIGNUM *rnd, int bits, int top, int bottom, unsigned int strength,
                        BN_CTX *ctx)
{
    return bnrand(BNRAND_PUBLIC, rnd, bits, top, bottom, strength, ctx);
}

int bnrand_range(int which, BIGNUM *r, const BIGNUM *range, unsigned int strength, BN_CTX *ctx)
{
    int n = 0;
    int start = start_range(r, range, &n);
    if (start >= 0) {
        if (start > 0)
            ERR_raise(ERR_LIB_BN, start);
        return start == 0;
    }
    // Range 8 (n = 4) is drawn with 5 bits: 0 to 23 fold onto 0 to 7, three draws for each value,
    // while 24 to 31 are still 8 or more after two subtractions and are drawn again. Folding only
    // whole multiples of the range keeps the result uniform.
    bool wide = range_is_100(range, n);
    int count = kRangeDraws;
    do {
        if (!bnrand(which, r, wide ? n + 1 : n, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY, strength,
                    ctx))
            return 0;
        // Counted before the comparison, so the hundredth draw ends in the error without being
        // tested.
        if (--count == 0) {
            ERR_raise(ERR_LIB_BN, BN_R_TOO_MANY_ITERATIONS);
            return 0;
        }
        if (wide) {
            /* r < 2^(n+1) <= 3 * range: two subtractions reach [0, range) */
            for (int i = 0; i < 2 && BN_compare(r, range) >= 0; i++)
                if (!BN_signed_sub(r, r, range))
                    return 0;
        }
    } while (BN_compare(r, range) >= 0);
    return 1;
}

int BN_rand_private_below(BIGNUM *r, const BIGNUM *range, unsigned int strength, BN_CTX *ctx)
{
    return bnrand_range(BNRAND_PRIVATE, r, range, strength, ctx);
}

int BN_rand_public_below(BIGNUM *r, const BIGNUM *range, unsigned int strength, BN_CTX *ctx)
{
    return bnrand_range(BNRAND_PUBLIC, r, range, strength, ctx);
}

int tsrn_bn_priv_rand_range_fixed_top(BIGNUM *r, const BIGNUM *range, unsigned int strength,
                                      BN_CTX *ctx)
{
    int n = 0;
    int start = start_range(r, range, &n);
    if (start >= 0) {
        if (start > 0)
            ERR_raise(ERR_LIB_BN, start);
        return start == 0;
    }
    BN_add_flags(r, BN_FLAG_CONSTTIME);
    int count = kRangeDraws;
    for (;;) {
        // The forced bit n gives each draw the same length whatever the random bits are; the cut
        // below removes it and leaves n random bits. A 256-bit range draws 257 bits and keeps 256.
        if (!bnrand(BNRAND_PRIVATE, r, n + 1, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY, strength, ctx))
            return 0;
        if (--count == 0) {
            ERR_raise(ERR_LIB_BN, BN_R_TOO_MANY_ITERATIONS);
            return 0;
        }
        if (!bn_keep_low_bits_fixed_top(r, n))
            return 0;
        if (BN_compare_magnitude(r, range) < 0)
            return 1;
    }
}

// Hashing the key and message along with the random bytes means that, even if those bytes
// repeated, a different message would still change the hash input.
int tsrn_bn_gen_dsa_nonce_fixed_top(BIGNUM *out, const BIGNUM *range, const BIGNUM *priv,
                                    const unsigned char *message, size_t message_len,
                                    BN_CTX *ctx)
{
    int qbits = BN_bit_length(range);
    // One byte more than the range needs, for the 0xff lead: 521 bits give L = 67, with 64 bytes
    // from the first digest and 2 from the second.
    size_t L = (size_t)(qbits + 7) / 8 + 1;
    unsigned char x96[kNonceKeyBytes], rnd[64], digest[64];
    unsigned char *k = nullptr;
    EVP_MD *md = nullptr;
    int ok = 0;

    EVP_MD_CTX *mdctx = EVP_MD_CTX_new();
    if (mdctx == nullptr)
        goto end;
    k = static_cast<unsigned char *>(TSRN_malloc(L));
    if (k == nullptr)
        goto end;
    // The non-zero lead keeps the converted length independent of the digest bytes. It lies above
    // the low qbits bits, so the cut below drops it.
    k[0] = 0xff;
    // Padding to a fixed width makes the hashed length the same for short and long keys.
    if (BN_to_bytes_be_padded(priv, x96, kNonceKeyBytes) < 0) {
        ERR_raise(ERR_LIB_BN, BN_R_PRIVATE_KEY_TOO_LARGE);
        goto end;
    }
    md = EVP_MD_fetch(tsrn_bn_ctx_libctx(ctx), "SHA512", nullptr);
    if (md == nullptr) {
        ERR_raise(ERR_LIB_BN, BN_R_NO_SUITABLE_DIGEST);
        goto end;
    }
    for (int attempt = 0; attempt < kNonceAttempts; attempt++) {
        unsigned char i = 0;
        // Starts at 1 to preserve the lead byte. i numbers the digest blocks of one attempt, and
        // rnd is fresh for each block, so a retry hashes new input.
        for (size_t done = 1; done < L; i++) {
            if (RAND_priv_bytes_ex(tsrn_bn_ctx_libctx(ctx), rnd, sizeof(rnd), 0) <= 0)
                goto end;
            if (!EVP_DigestInit_ex(mdctx, md, nullptr) || !EVP_DigestUpdate(mdctx, &i, 1)
                || !EVP_DigestUpdate(mdctx, x96, sizeof(x96))
                || !EVP_DigestUpdate(mdctx, message, message_len)
                || !EVP_DigestUpdate(mdctx, rnd, sizeof(rnd))
                || !EVP_DigestFinal_ex(mdctx, digest, nullptr))
                goto end;
            size_t take = L - done < sizeof(digest) ? L - done : sizeof(digest);
            memcpy(k + done, digest, take);
            done += take;
        }
        if (BN_from_bytes_be(k, (int)L, out) == nullptr)
            goto end;
        BN_add_flags(out, BN_FLAG_CONSTTIME);
        if (!bn_keep_low_bits_fixed_top(out, qbits))
            goto end;
        // Rejecting large candidates, rather than reducing them, avoids a bias towards small
        // values.
        if (BN_compare_magnitude(out, range) < 0) {
            ok = 1;
            goto end;
        }
    }
    ERR_raise(ERR_LIB_BN, ERR_R_INTERNAL_ERROR);
end:
    EVP_MD_CTX_free(mdctx);
    EVP_MD_free(md);
    if (k != nullptr)
        TSRN_clear_free(k, L);
    TESSARN_wipe(digest, sizeof(digest));
    TESSARN_wipe(rnd, sizeof(rnd));
    TESSARN_wipe(x96, sizeof(x96));
    return ok;
}

// A form 1 callback cannot ask to stop: its call counts as 1, as does a null cb. Form 2 returns
// its own result, and other forms give 0.
int BN_PROGRESS_CB_invoke(BN_PROGRESS_CB *cb, int a, int b)
{
    if (cb == nullptr)
        return 1;
    switch (cb->form) {
    case 1:
        if (cb->callback.void_fn != nullptr)
            cb->callback.void_fn(a, b, cb->arg);
        return 1;
    case 2:
        return cb->callback.int_fn(a, b, cb);
    default:
        return 0;
    }
}

} // extern "C"
