// DES3-WRAP: the triple-DES key wrap of RFC 3217 for CMS, on the
// triple-DES context and its EDE3 CBC operation. The key data gets an
// 8-byte integrity value from SHA-1, is CBC-encrypted under a random IV,
// reversed byte by byte, and CBC-encrypted again under a fixed IV.
#include <algorithm>
#include <cstring>

#include "../digests/digest_common.h"
#include "cipher_block_tables.h"
#include "cipher_tdes.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"
#include "tessarn/rand.h"
#include "tessarn/sha.h"

namespace {

// IV of the outer CBC pass. Wrap and unwrap must use the same bytes, or the integrity check fails.
constexpr unsigned char kWrapIv[8] = {0x4a, 0xdd, 0xa2, 0x2c, 0x79, 0xe8, 0x21, 0x05};
// Keeps the result within int: the largest multiple of 8 below 2^30, plus 16, is 2^30 + 8.
constexpr size_t kMaxInput = size_t{1} << 30;

// One pass of the context's CBC operation, chaining through ctx->iv.
void cbc_pass(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len)
{
    // Calls the mode table directly, without the generic update's buffering and padding, so len
    // must be a multiple of 8. Two calls in a row act as one longer CBC message as long as ctx->iv
    // is left alone between them.
    ctx->hw->cipher(ctx, out, in, len);
}

// Lays out IV, key data and integrity value in out and encrypts in place. For 24 input bytes the
// result has 40: IV at 0, data at 8, integrity value at 32. A null out only returns that size.
// Returns -1 on failure.
int des_ede3_wrap(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out, const unsigned char *in, size_t inl)
{
    const size_t total = inl + 16;
    if (out == nullptr)
        return (int)total;
    // The integrity value first, so that out may be in.
    unsigned char sha[SHA_DIGEST_LENGTH];
    if (SHA1(in, inl, sha) == nullptr)
        return -1;
    // memmove, because in and out may be the same buffer and the data then shifts by 8 within
    // itself.
    std::memmove(out + 8, in, inl);
    std::memcpy(out + 8 + inl, sha, 8);
    TESSARN_wipe(sha, sizeof sha);
    // On failure out already holds the plain key data, so it is wiped before returning.
    if (RAND_bytes_ex(ctx->libctx, ctx->iv, 8, 0) <= 0) {
        TESSARN_wipe(out, total);
        return -1;
    }
    // The IV has to be copied out before the first pass, which overwrites ctx->iv while chaining.
    std::memcpy(out, ctx->iv, 8);
    cbc_pass(ctx, out + 8, out + 8, inl + 8);
    // Reverses the whole buffer, IV included, so the random IV ends up in the last 8 bytes.
    std::reverse(out, out + total);
    std::memcpy(ctx->iv, kWrapIv, 8);
    cbc_pass(ctx, out, out, total);
    return (int)total;
}

// Undoes the wrap in the opposite order. For 40 bytes of input n is 24, and the input is split
// into 8, 24 and 8 bytes so that out needs room only for the key data. A null out returns n
// without checking anything but the length.
int des_ede3_unwrap(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out, const unsigned char *in, size_t inl)
{
    // The smallest input is IV, one data block and integrity value, 8 bytes each.
    if (inl < 24)
        return -1;
    const size_t n = inl - 16;
    if (out == nullptr)
        return (int)n;
    unsigned char icv[8], iv[8], sha[SHA_DIGEST_LENGTH];
    std::memcpy(ctx->iv, kWrapIv, 8);
    cbc_pass(ctx, icv, in, 8);
    const unsigned char *central = in + 8, *last = in + inl - 8;
    // The first block is already decrypted into icv, so when working in place the rest can move
    // down over it. The data then decrypts at its final position, with the last block right behind
    // it at out + n.
    if (out == in) {
        std::memmove(out, out + 8, inl - 8);
        central = out;
        last = out + n;
    }
    // These two passes continue the chain that the icv pass began, so the three must run in input
    // order.
    cbc_pass(ctx, out, central, n);
    cbc_pass(ctx, iv, last, 8);
    // Reversing the pieces one by one equals reversing the whole, except that first and last swap
    // roles: the last block is now the random IV and the first one the encrypted integrity value.
    std::reverse(icv, icv + 8);
    std::reverse(out, out + n);
    std::reverse(iv, iv + 8);
    std::memcpy(ctx->iv, iv, 8);
    // Data first, then integrity value, as they were encrypted in one chain when wrapping.
    cbc_pass(ctx, out, out, n);
    cbc_pass(ctx, icv, icv, 8);
    // Compares the first 8 bytes of the SHA-1 digest, in constant time.
    const bool ok = SHA1(out, n, sha) != nullptr && CRYPTO_memcmp(sha, icv, 8) == 0;
    TESSARN_wipe(icv, sizeof icv);
    TESSARN_wipe(sha, sizeof sha);
    TESSARN_wipe(iv, sizeof iv);
    TESSARN_wipe(ctx->iv, sizeof ctx->iv);
    // Key data that failed the check is wiped, so the caller gets no unverified plaintext.
    if (!ok) {
        TESSARN_wipe(out, n);
        return -1;
    }
    return (int)n;
}

// Both directions need whole 8-byte blocks. The length is tested before the null-output size
// query, so that query fails for a bad length too.
int tdes_wrap_cipher_internal(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out, const unsigned char *in, size_t inl)
{
    if (inl >= kMaxInput || inl % 8 != 0)
        return -1;
    return ctx->enc ? des_ede3_wrap(ctx, out, in, inl) : des_ede3_unwrap(ctx, out, in, inl);
}

// A wrap writes inl + 16 bytes, an unwrap at most inl.
bool output_fits(const PROV_CIPHER_GENERIC_CTX *ctx, const unsigned char *out, size_t outsize, size_t inl)
{
    if (out == nullptr)
        return true;
    // Testing outsize < inl first keeps the subtraction from wrapping, and subtracting avoids an
    // overflow in inl + 16. Unwrapping 40 bytes asks for 40 bytes of room, though only 24 are
    // written.
    if (outsize < inl || (ctx->enc && outsize - inl < 16)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return false;
    }
    return true;
}

// One-shot operation. Turns the internal result, a byte count or -1, into the 1 or 0 of the
// dispatch interface; *outl stays 0 on failure.
int tdes_wrap_cipher(void *vctx, unsigned char *out, size_t *outl, size_t outsize, const unsigned char *in,
                     size_t inl)
{
    auto *ctx = static_cast<PROV_CIPHER_GENERIC_CTX *>(vctx);
    *outl = 0;
    if (!tsrn_prov_is_running() || !output_fits(ctx, out, outsize, inl))
        return 0;
    const int r = tdes_wrap_cipher_internal(ctx, out, in, inl);
    if (r <= 0)
        return 0;
    *outl = (size_t)r;
    return 1;
}

// Each call with data is a complete wrap or unwrap, so a message cannot be split over several
// updates. Empty input succeeds without output.
int tdes_wrap_update(void *vctx, unsigned char *out, size_t *outl, size_t outsize, const unsigned char *in,
                     size_t inl)
{
    *outl = 0;
    if (inl == 0)
        return 1;
    // Checked here as well as in tdes_wrap_cipher, so that a short buffer reports only that error
    // and not the general operation failure on top.
    if (!output_fits(static_cast<PROV_CIPHER_GENERIC_CTX *>(vctx), out, outsize, inl))
        return 0;
    if (!tdes_wrap_cipher(vctx, out, outl, outsize, in, inl)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_CIPHER_OPERATION_FAILED);
        return 0;
    }
    return 1;
}

constexpr uint64_t kWrapFlags = PROV_CIPHER_FLAG_RAND_KEY | PROV_CIPHER_FLAG_CUSTOM_IV;

// Declares an IV length of 0, as the caller supplies none: the random IV travels inside the
// wrapped data. ctx->iv is still used as working space.
void *tdes_wrap_newctx(void *provctx)
{
    return tsrn_tdes_newctx(provctx, PROV_CIPHER_MODE_WRAP, 192, 64, 0, kWrapFlags,
                            tsrn_prov_cipher_hw_tdes_wrap_cbc());
}

int tdes_wrap_get_params(TSRN_PARAM params[])
{
    return tsrn_cipher_generic_get_params(params, PROV_CIPHER_MODE_WRAP, kWrapFlags, 192, 64, 0);
}

}  // namespace

// Reuses the triple-DES init functions, so the key length and collapsing-key checks apply to
// wrapping keys too.
const TSRN_DISPATCH_ENTRY tsrn_tdes_wrap_cbc_functions[] = {
    {TSRN_FUNC_CIPHER_NEWCTX, tsrn_cipher_fn(tdes_wrap_newctx)},
    {TSRN_FUNC_CIPHER_ENCRYPT_INIT, tsrn_cipher_fn(tsrn_tdes_einit)},
    {TSRN_FUNC_CIPHER_DECRYPT_INIT, tsrn_cipher_fn(tsrn_tdes_dinit)},
    {TSRN_FUNC_CIPHER_UPDATE, tsrn_cipher_fn(tdes_wrap_update)},
    {TSRN_FUNC_CIPHER_CIPHER, tsrn_cipher_fn(tdes_wrap_cipher)},
    {TSRN_FUNC_CIPHER_FINAL, tsrn_cipher_fn(tsrn_cipher_generic_stream_final)},
    {TSRN_FUNC_CIPHER_FREECTX, tsrn_cipher_fn(tsrn_tdes_freectx)},
    {TSRN_FUNC_CIPHER_GET_PARAMS, tsrn_cipher_fn(tdes_wrap_get_params)},
    {TSRN_FUNC_CIPHER_GETTABLE_PARAMS, tsrn_cipher_fn(tsrn_cipher_generic_gettable_params)},
    {TSRN_FUNC_CIPHER_GET_CTX_PARAMS, tsrn_cipher_fn(tsrn_tdes_get_ctx_params)},
    {TSRN_FUNC_CIPHER_GETTABLE_CTX_PARAMS, tsrn_cipher_fn(tsrn_tdes_gettable_ctx_params)},
    {TSRN_FUNC_CIPHER_SET_CTX_PARAMS, tsrn_cipher_fn(tsrn_cipher_generic_set_ctx_params)},
    {TSRN_FUNC_CIPHER_SETTABLE_CTX_PARAMS, tsrn_cipher_fn(tsrn_cipher_generic_settable_ctx_params)},
    {0, nullptr},
};
