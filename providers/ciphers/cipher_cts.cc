// CBC with ciphertext stealing ("CS1", "CS2", "CS3") over the generic
// context and its CBC mode table: a message of at least one block is
// processed by one update into a ciphertext of the same length.

#include <cstring>

#include "cipher_common.h"
#include "crypto/xor_bytes.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"
#include "tessarn/str.h"

namespace {

using Ctx = PROV_CIPHER_GENERIC_CTX;
// The length checks and tail arithmetic below all assume this block size; the generic context's
// own blocksize field is not consulted.
constexpr size_t kBlock = 16;

// These values are stored in ctx->cts_mode and also index kCtsNames, so the enum and the table
// must stay in the same order.
enum { CTS_CS1 = 0, CTS_CS2 = 1, CTS_CS3 = 2 };
const char *const kCtsNames[] = {"CS1", "CS2", "CS3"};

// Takes out before in, while the cts128 functions take in before out. An empty run succeeds
// without reaching the mode table, which lets callers pass a head of 0 bytes. Successive calls
// continue one CBC chain through ctx->iv.
bool cbc(Ctx *ctx, unsigned char *out, const unsigned char *in, size_t len)
{
    return len == 0 || ctx->hw->cipher(ctx, out, in, len) != 0;
}

// CS1 keeps the order C1 .. Cn-2, Cn-1 (cut to the residue), Cn.
size_t cts128_cs1_encrypt(Ctx *ctx, const unsigned char *in, unsigned char *out, size_t len)
{
    const size_t residue = len % kBlock;
    if (!cbc(ctx, out, in, len - residue))
        return 0;
    if (residue == 0)
        return len;
    in += len - residue;
    out += len - residue;
    // The padding must be zeros: decrypt_tail recovers the stolen bytes from the fact that zero
    // xor ciphertext leaves the ciphertext. With len 40 the first call writes bytes 0 to 31, and
    // this block goes to 24 to 39, leaving 8 bytes of the previous block at 16 to 23.
    unsigned char tmp[kBlock] = {0};
    std::memcpy(tmp, in, residue);
    // The zero-padded last block's ciphertext ends the output, overwriting
    // the tail of the previous ciphertext block.
    if (!cbc(ctx, out - kBlock + residue, tmp, kBlock))
        return 0;
    return len;
}

// Decrypts the last two blocks: partial is the stolen ciphertext block of
// residue bytes (followed, for residue < 16, by bytes of the decrypted last
// block), last the final full ciphertext block; writes the second-last
// plaintext block at out and the residue bytes of the last after it.
bool decrypt_tail(Ctx *ctx, const unsigned char *partial, const unsigned char *last,
                  size_t residue, unsigned char *out)
{
    // Everything needed from the input is copied to locals before out is written, so decrypting in
    // place does not destroy ciphertext still to be read.
    unsigned char mid_iv[kBlock], cn[kBlock], pt[kBlock], ct_mid[kBlock];
    std::memcpy(mid_iv, ctx->iv, kBlock);
    std::memcpy(cn, last, kBlock);
    std::memcpy(ct_mid, partial, residue);
    // With a zero IV, CBC decryption of one block yields the bare block decryption, which here
    // equals the zero-padded last plaintext xor the full previous ciphertext block.
    std::memset(ctx->iv, 0, kBlock);
    bool ok = cbc(ctx, pt, cn, kBlock);
    if (ok) {
        // Past residue the padding was zero, so those bytes of pt are the missing ciphertext bytes
        // themselves. The first residue bytes still need the xor with the ciphertext to become
        // plaintext. For residue 16 nothing is missing and this copies 0 bytes.
        std::memcpy(ct_mid + residue, pt + residue, kBlock - residue);
        tsrn_cipher_xor_bytes(ct_mid, pt, residue, out + kBlock);
        // The rebuilt block chains from the block before it, so the IV saved on entry has to
        // return before this call.
        std::memcpy(ctx->iv, mid_iv, kBlock);
        ok = cbc(ctx, out, ct_mid, kBlock);
        // Leaves the last full ciphertext block as the chaining value, as encryption does, not the
        // rebuilt block that was decrypted last.
        std::memcpy(ctx->iv, cn, kBlock);
    }
    // pt gives the last plaintext bytes once combined with the ciphertext, so it is wiped on
    // failure as well as on success.
    TESSARN_wipe(pt, sizeof(pt));
    TESSARN_wipe(ct_mid, sizeof(ct_mid));
    return ok;
}

size_t cts128_cs1_decrypt(Ctx *ctx, const unsigned char *in, unsigned char *out, size_t len)
{
    const size_t residue = len % kBlock;
    if (residue == 0)
        return cbc(ctx, out, in, len) ? len : 0;
    // The head stops before the last full block and the partial one. For len 40, residue is 8 and
    // head 16: the partial block lies at 16 and the full one at 24. Below 32 bytes head is 0 and
    // the tail uses the message's own IV.
    const size_t head = len - kBlock - residue;
    if (!cbc(ctx, out, in, head))
        return 0;
    return decrypt_tail(ctx, in + head, in + head + residue, residue, out + head) ? len : 0;
}

// The length of CS3's last, stolen block: 1 to 16 bytes.
size_t cs3_residue(size_t len)
{
    // Whole multiples give 16, not 0, because CS3 swaps the last two blocks even then: 32 gives
    // 16, 33 gives 1, 40 gives 8.
    const size_t r = len % kBlock;
    return r == 0 ? kBlock : r;
}

// CS3 swaps the last two blocks: C1 .. Cn-2, Cn, Cn-1 (cut to the residue).
size_t cts128_cs3_encrypt(Ctx *ctx, const unsigned char *in, unsigned char *out, size_t len)
{
    // A single block has no predecessor to swap with or steal from, so it is plain CBC.
    if (len <= kBlock)
        return len == kBlock && cbc(ctx, out, in, len) ? len : 0;
    const size_t residue = cs3_residue(len);
    const size_t head = len - residue;
    if (!cbc(ctx, out, in, head))
        return 0;
    unsigned char tmp[kBlock] = {0};
    // The order matters. The plaintext tail is saved first, since in place the next copy
    // overwrites it; the previous ciphertext block is then moved to the end before the final block
    // takes its position. For len 40, bytes 16 to 23 move to 32 to 39 and the last block lands at
    // 16.
    std::memcpy(tmp, in + head, residue);
    std::memcpy(out + head, out + head - kBlock, residue);
    if (!cbc(ctx, out + head - kBlock, tmp, kBlock))
        return 0;
    return len;
}

size_t cts128_cs3_decrypt(Ctx *ctx, const unsigned char *in, unsigned char *out, size_t len)
{
    if (len <= kBlock)
        return len == kBlock && cbc(ctx, out, in, len) ? len : 0;
    const size_t residue = cs3_residue(len);
    const size_t head = len - kBlock - residue;
    if (!cbc(ctx, out, in, head))
        return 0;
    // Same tail as CS1 with the two pointers exchanged, as the full block comes first here.
    return decrypt_tail(ctx, in + head + kBlock, in + head, residue, out + head) ? len : 0;
}

size_t cts128_cs2(Ctx *ctx, const unsigned char *in, unsigned char *out, size_t len)
{
    // CS2 swaps the last blocks only when the final one is partial; whole multiples are ordinary
    // CBC.
    if (len % kBlock == 0)
        return cbc(ctx, out, in, len) ? len : 0;
    return ctx->enc ? cts128_cs3_encrypt(ctx, in, out, len) : cts128_cs3_decrypt(ctx, in, out, len);
}

int cts_init(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
             size_t ivlen, const TSRN_PARAM params[], int enc)
{
    // The generic init gets no parameters; the CTS mode is applied afterwards, and a bad one fails
    // the whole init.
    const int ok = enc ? tsrn_cipher_generic_einit(vctx, key, keylen, iv, ivlen, nullptr)
                       : tsrn_cipher_generic_dinit(vctx, key, keylen, iv, ivlen, nullptr);
    if (!ok)
        return 0;
    return tsrn_cipher_cbc_cts_set_ctx_params(vctx, params);
}

const TSRN_PARAM cts_gettable_ctx[] = {
    {TSRN_CIPHER_PARAM_KEYLEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {TSRN_CIPHER_PARAM_IVLEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {TSRN_CIPHER_PARAM_IV, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {TSRN_CIPHER_PARAM_UPDATED_IV, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {TSRN_CIPHER_PARAM_CTS_MODE, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM cts_settable_ctx[] = {
    {TSRN_CIPHER_PARAM_CTS_MODE, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

}  // namespace

int tsrn_cipher_cbc_cts_einit(void *vctx, const unsigned char *key, size_t keylen,
                              const unsigned char *iv, size_t ivlen, const TSRN_PARAM params[])
{
    return cts_init(vctx, key, keylen, iv, ivlen, params, 1);
}

int tsrn_cipher_cbc_cts_dinit(void *vctx, const unsigned char *key, size_t keylen,
                              const unsigned char *iv, size_t ivlen, const TSRN_PARAM params[])
{
    return cts_init(vctx, key, keylen, iv, ivlen, params, 0);
}

int tsrn_cipher_cbc_cts_block_update(void *vctx, unsigned char *out, size_t *outl,
                                     size_t outsize, const unsigned char *in, size_t inl)
{
    Ctx *ctx = static_cast<Ctx *>(vctx);
    if (inl < kBlock || outsize < inl)
        return 0;
    // A null output is a size query, answered before the key check and without using up the single
    // update.
    if (out == nullptr) {
        *outl = inl;
        return 1;
    }
    if (!ctx->key_set) {
        ERR_raise(ERR_LIB_PROV, PROV_R_NO_KEY_SET);
        return 0;
    }
    // Stealing needs the end of the message, so one successful update is the entire message and
    // another is refused.
    if (ctx->updated)
        return 0;
    size_t sz;
    switch (ctx->cts_mode) {
    case CTS_CS1:
        sz = ctx->enc ? cts128_cs1_encrypt(ctx, in, out, inl) : cts128_cs1_decrypt(ctx, in, out, inl);
        break;
    case CTS_CS2:
        sz = cts128_cs2(ctx, in, out, inl);
        break;
    case CTS_CS3:
        sz = ctx->enc ? cts128_cs3_encrypt(ctx, in, out, inl) : cts128_cs3_decrypt(ctx, in, out, inl);
        break;
    default:
        return 0;
    }
    // Zero can only mean failure, since inl is at least one block.
    if (sz == 0)
        return 0;
    ctx->updated = 1;
    *outl = sz;
    return 1;
}

// The update already produced the full output, so nothing is left to flush.
int tsrn_cipher_cbc_cts_block_final(void *, unsigned char *, size_t *outl, size_t)
{
    *outl = 0;
    return 1;
}

int tsrn_cipher_cbc_cts_get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    enum { KEYLEN, IVLEN, IV, UPDATED_IV, CTS_MODE, N };
    static const TSRN_CIPHER_PARAM_KEY keys[] = {
        {TSRN_CIPHER_PARAM_KEYLEN, KEYLEN}, {TSRN_CIPHER_PARAM_IVLEN, IVLEN},
        {TSRN_CIPHER_PARAM_IV, IV},         {TSRN_CIPHER_PARAM_UPDATED_IV, UPDATED_IV},
        {TSRN_CIPHER_PARAM_CTS_MODE, CTS_MODE},
    };
    const TSRN_PARAM *c[N];
    if (!tsrn_cipher_decode_params(params, keys, N, c, N))
        return 0;
    auto m = [&](int i) { return const_cast<TSRN_PARAM *>(c[i]); };
    Ctx *ctx = static_cast<Ctx *>(vctx);
    // Filled by position, so the order must follow the struct's fields; null entries are values
    // this cipher does not report.
    const PROV_CIPHER_GET_PARAMS p = {m(IVLEN),   nullptr, m(IV),   m(UPDATED_IV),
                                      nullptr,    m(KEYLEN), nullptr};
    if (!tsrn_cipher_common_get_ctx_params(ctx, &p))
        return 0;
    // The range check comes first because cts_mode indexes the name table.
    if (c[CTS_MODE] != nullptr
        && (ctx->cts_mode > CTS_CS3
            || !TSRN_PARAM_set_utf8_string(m(CTS_MODE), kCtsNames[ctx->cts_mode]))) {
        ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    return 1;
}

int tsrn_cipher_cbc_cts_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    if (vctx == nullptr)
        return 0;
    if (params == nullptr)
        return 1;
    static const TSRN_CIPHER_PARAM_KEY keys[] = {{TSRN_CIPHER_PARAM_CTS_MODE, 0}};
    const TSRN_PARAM *p;
    if (!tsrn_cipher_decode_params(params, keys, 1, &p, 1))
        return 0;
    if (p == nullptr)
        return 1;
    if (p->data_type == TSRN_PARAM_UTF8_STRING) {
        const char *name = static_cast<const char *>(p->data);
        // Bounded by data_bytes, so the name need not be terminated. Requiring exactly 3
        // characters rejects longer names such as "CS10"; case is ignored.
        const size_t n = name == nullptr ? 0 : strnlen(name, p->data_bytes);
        for (uint32_t i = 0; i < 3; i++) {
            if (n == 3 && TESSARN_ascii_ncasecmp(name, kCtsNames[i], 3) == 0) {
                static_cast<Ctx *>(vctx)->cts_mode = i;
                return 1;
            }
        }
    }
    ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
    return 0;
}

const TSRN_PARAM *tsrn_cipher_cbc_cts_gettable_ctx_params(void *, void *)
{
    return cts_gettable_ctx;
}

const TSRN_PARAM *tsrn_cipher_cbc_cts_settable_ctx_params(void *, void *)
{
    return cts_settable_ctx;
}
