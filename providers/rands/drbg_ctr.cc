// CTR_DRBG (SP 800-90A section 10.2) over a block cipher in counter mode,
// with or without the block-cipher derivation function (section 10.3.2).
// The cipher is reached through fetched ECB and CTR cipher objects.
#include <string.h>

#include "../prov_ctx.h"
#include "drbg_local.h"
#include "tessarn/str.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/proverr.h"

// Produces pseudorandom bytes from a block cipher key K and a 16-byte counter block V, and
// replaces both at the end of a successful request. The shared DRBG engine enters through the
// mechanism table: parameters select the ciphers and prepare the contexts, seeding mixes entropy
// into K and V, and generation draws key stream before updating the state. These updates meet in
// ctr_apply_update, which can condense its inputs through ctr_derive first. K and the key inside
// ctx_ctr must stay in step, and V must be advanced before an update draws key stream. A cipher
// has to be set before the first instantiation.
extern "C" const TSRN_DISPATCH_ENTRY tsrn_drbg_ctr_functions[];

namespace {

// State of one instance, kept in secure memory because it holds the secret K and V. It owns its
// cipher objects and contexts, which ctr_dfree releases. bltmp and KX are scratch space of the
// derivation function, but KX also carries a derived value from one update to the next within
// ctr_generate.
struct DrbgCtrData {
    EVP_CIPHER_CTX *ctx_ecb;  // keyed with the derivation output
    EVP_CIPHER_CTX *ctx_ctr;  // keyed with K: output and update key stream
    EVP_CIPHER_CTX *ctx_df;   // keyed with the fixed derivation key
    EVP_CIPHER *cipher_ecb;
    EVP_CIPHER *cipher_ctr;
    size_t keylen;
    int use_df;
    // Sized for the longest key; a shorter one uses the first keylen bytes.
    unsigned char K[32];
    unsigned char V[16];
    unsigned char bltmp[16];
    // Number of bytes waiting in bltmp, 0 to 15 after a successful bcc_update.
    size_t bltmp_pos;
    // Three cipher blocks: room for the chains and for the keylen + 16 derived bytes, at most 48.
    unsigned char KX[48];
};

// The derivation function's key: 0x00, 0x01, ..., 0x1f.
constexpr unsigned char kDfKey[32] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f};

DrbgCtrData *data_of(PROV_DRBG *drbg)
{
    return static_cast<DrbgCtrData *>(drbg->data);
}

// Adds one to an n-byte big-endian number, modulo 2^(8n). The carry moves on while a byte wraps to
// zero: 00 ff becomes 01 00, and all ff becomes all 00. ctr_generate also uses it with n = 12 to
// carry into the part of V above its low 32 bits.
void inc_be(unsigned char *p, size_t n)
{
    for (size_t i = n; i-- > 0;)
        if (++p[i] != 0)
            break;
}

void ctr_increment_v(DrbgCtrData *c)
{
    inc_be(c->V, 16);
}

// Encrypts len bytes in place, which must come back whole.
bool crypt(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len)
{
    int outl = 0;
    // The length narrows to int here, so callers must stay below 2^31; ctr_generate cuts its
    // output into chunks of at most 2^30 bytes.
    return EVP_CipherUpdate(ctx, out, &outl, in, (int)len) && outl == (int)len;
}

// Changes the key alone: cipher and IV are passed as null and the direction as -1. The context
// must therefore have been set up by drbg_ctr_init.
bool rekey(EVP_CIPHER_CTX *ctx, const unsigned char *key)
{
    return EVP_CipherInit_with_params(ctx, nullptr, key, nullptr, -1, nullptr) != 0;
}

// Treats the input as keylen bytes for K followed by 16 bytes for V. Shorter input touches just
// the leading bytes, and anything past keylen + 16 is ignored. With a 16-byte key, 20 bytes of
// input change all of K and V[0] to V[3].
void ctr_xor_into_state(DrbgCtrData *c, const unsigned char *in, size_t inlen)
{
    if (in == nullptr || inlen == 0)
        return;
    size_t n = inlen < c->keylen ? inlen : c->keylen;
    for (size_t i = 0; i < n; i++)
        c->K[i] ^= in[i];
    if (inlen <= c->keylen)
        return;
    n = inlen - c->keylen;
    if (n > 16)
        n = 16;
    for (size_t i = 0; i < n; i++)
        c->V[i] ^= in[c->keylen + i];
}

// One block through the two or three BCC chains held in KX at once.
bool bcc_block(DrbgCtrData *c, const unsigned char *blk)
{
    // Two chains give 32 bytes, exactly a 16-byte key plus one block. Keys of 24 and 32 bytes need
    // 40 and 48 bytes, hence the third chain.
    size_t chains = c->keylen == 16 ? 2 : 3;
    for (size_t j = 0; j < chains; j++)
        for (size_t i = 0; i < 16; i++)
            c->KX[16 * j + i] ^= blk[i];
    // One call can serve all chains because ECB encrypts each 16-byte chaining value independently
    // of its neighbours.
    return crypt(c->ctx_df, c->KX, c->KX, 16 * chains);
}

// Absorbs input of any length, keeping an incomplete block in bltmp for the next call. Several
// inputs passed in turn are thus processed as if they had been concatenated.
bool bcc_update(DrbgCtrData *c, const unsigned char *in, size_t inlen)
{
    if (in == nullptr)
        return true;
    while (inlen > 0) {
        size_t n = 16 - c->bltmp_pos;
        if (n > inlen)
            n = inlen;
        memcpy(c->bltmp + c->bltmp_pos, in, n);
        c->bltmp_pos += n;
        in += n;
        inlen -= n;
        if (c->bltmp_pos == 16) {
            if (!bcc_block(c, c->bltmp))
                return false;
            c->bltmp_pos = 0;
        }
    }
    return true;
}

// Condenses the three inputs into keylen + 16 bytes at the start of KX. A header, the inputs and
// the padding are absorbed by the chains, and the result is then stretched with ctx_ecb. Null
// inputs count as empty; their lengths are cleared first because the total becomes part of the
// header.
bool ctr_derive(DrbgCtrData *c, const unsigned char *in1, size_t in1len, const unsigned char *in2,
                size_t in2len, const unsigned char *in3, size_t in3len)
{
    if (in1 == nullptr)
        in1len = 0;
    if (in2 == nullptr)
        in2len = 0;
    if (in3 == nullptr)
        in3len = 0;
    // Each chain starts from its own counter block (i in byte 3).
    size_t chains = c->keylen == 16 ? 2 : 3;
    memset(c->KX, 0, sizeof(c->KX));
    for (size_t j = 0; j < chains; j++)
        c->KX[16 * j + 3] = (unsigned char)j;
    // This is the first chaining step, taken from a zero chaining value. The data blocks can then
    // be XORed straight into its result.
    if (!crypt(c->ctx_df, c->KX, c->KX, 16 * chains))
        return false;
    size_t inlen = in1len + in2len + in3len;
    // The header holds the input length and the output length, four big-endian bytes each. The
    // output length is 32, 40 or 48 and fits in the last byte. The header fills half a block, so
    // input starts at offset 8.
    c->bltmp[0] = (unsigned char)(inlen >> 24);
    c->bltmp[1] = (unsigned char)(inlen >> 16);
    c->bltmp[2] = (unsigned char)(inlen >> 8);
    c->bltmp[3] = (unsigned char)inlen;
    c->bltmp[4] = c->bltmp[5] = c->bltmp[6] = 0;
    c->bltmp[7] = (unsigned char)(c->keylen + 16);
    c->bltmp_pos = 8;
    // Marks the end of the input. For 16 bytes of entropy and an 8-byte nonce, 8 + 24 + 1 = 33
    // bytes are absorbed: two full blocks, then a single byte that is padded with 15 zeros.
    static const unsigned char c80 = 0x80;
    if (!bcc_update(c, in1, in1len) || !bcc_update(c, in2, in2len) || !bcc_update(c, in3, in3len)
        || !bcc_update(c, &c80, 1))
        return false;
    // If the marker completed a block, as with 7 bytes of input, bcc_update has already consumed
    // it and no further block may be added.
    if (c->bltmp_pos > 0) {
        memset(c->bltmp + c->bltmp_pos, 0, 16 - c->bltmp_pos);
        if (!bcc_block(c, c->bltmp))
            return false;
        c->bltmp_pos = 0;
    }
    // K from the chains, then X encrypted repeatedly under K.
    if (!rekey(c->ctx_ecb, c->KX))
        return false;
    // X lies behind the key at KX + keylen and has to be read before it is overwritten. With a
    // 24-byte key it spans bytes 24 to 39, which the second and third results replace. Each result
    // is the input for the next.
    if (!crypt(c->ctx_ecb, c->KX, c->KX + c->keylen, 16) || !crypt(c->ctx_ecb, c->KX + 16, c->KX, 16))
        return false;
    // Two blocks already cover the 32 bytes needed for a 16-byte key.
    if (c->keylen != 16 && !crypt(c->ctx_ecb, c->KX + 32, c->KX + 16, 16))
        return false;
    return true;
}

// Sets the counter block of the counter-mode context (keyed with K).
bool set_iv(DrbgCtrData *c, const unsigned char *iv)
{
    return EVP_CipherInit_with_params(c->ctx_ctr, nullptr, nullptr, iv, -1, nullptr) != 0;
}

// Key stream needed for a new K and V, in whole blocks. A 24-byte key uses 40 of the 48 bytes.
size_t update_len(const DrbgCtrData *c)
{
    return c->keylen == 16 ? 32 : 48;
}

// Second half of the update: K || V from the key stream in temp, then the
// provided data folded in, and the counter-mode context re-keyed.
bool ctr_apply_update(DrbgCtrData *c, const unsigned char *temp, const unsigned char *in1,
                      size_t in1len, const unsigned char *in2, size_t in2len,
                      const unsigned char *nonce, size_t noncelen)
{
    // The new K and V must be in place first, because the inputs are XORed onto them and not onto
    // the old values.
    memcpy(c->K, temp, c->keylen);
    memcpy(c->V, temp + c->keylen, 16);
    if (c->use_df) {
        // The nonce goes between in1 and in2, so instantiation derives from entropy, nonce and
        // personalisation string in that order.
        if (in1 != nullptr || nonce != nullptr || in2 != nullptr) {
            if (!ctr_derive(c, in1, in1len, nonce, noncelen, in2, in2len))
                return false;
        }
        // A null in1 with a length reuses the derived value still in KX.
        if (in1len != 0)
            ctr_xor_into_state(c, c->KX, c->keylen + 16);
    } else {
        // The inputs are XORed in directly and the nonce is not used; set_limits puts both nonce
        // limits at 0 for this mode.
        ctr_xor_into_state(c, in1, in1len);
        ctr_xor_into_state(c, in2, in2len);
    }
    // Later requests set just the counter block of ctx_ctr, so it has to leave here keyed with the
    // new K.
    return rekey(c->ctx_ctr, c->K);
}

// The update function; the caller has incremented V once already. The
// blocks E(K, V), E(K, V + 1) (and E(K, V + 2)) are the counter-mode key
// stream from V.
bool ctr_refresh(DrbgCtrData *c, const unsigned char *in1, size_t in1len,
                 const unsigned char *in2, size_t in2len, const unsigned char *nonce,
                 size_t noncelen)
{
    // Encrypting zeros yields the bare key stream.
    unsigned char temp[48] = {0};
    size_t tlen = update_len(c);
    bool ok = set_iv(c, c->V) && crypt(c->ctx_ctr, temp, temp, tlen)
              && ctr_apply_update(c, temp, in1, in1len, in2, in2len, nonce, noncelen);
    // Without further input these bytes are the next K and V themselves, so they are wiped on
    // success and failure alike.
    TESSARN_wipe(temp, sizeof(temp));
    return ok;
}

// First seeding, which discards whatever K and V held before. Entropy is required, while the nonce
// and the personalisation string may be null.
int ctr_instantiate(PROV_DRBG *drbg, const unsigned char *ent, size_t ent_len,
                    const unsigned char *nonce, size_t nonce_len, const unsigned char *pers,
                    size_t pers_len)
{
    DrbgCtrData *c = data_of(drbg);
    if (ent == nullptr)
        return 0;
    memset(c->K, 0, sizeof(c->K));
    memset(c->V, 0, sizeof(c->V));
    // ctr_refresh draws its key stream from ctx_ctr, so the context has to match the K just reset.
    if (!rekey(c->ctx_ctr, c->K))
        return 0;
    ctr_increment_v(c);
    return ctr_refresh(c, ent, ent_len, pers, pers_len, nonce, nonce_len);
}

// Mixes new entropy and optional additional input into the existing K and V, so the old state
// still contributes. ctx_ctr needs no keying here because the preceding update left it keyed with
// K.
int ctr_reseed(PROV_DRBG *drbg, const unsigned char *ent, size_t ent_len,
               const unsigned char *adin, size_t adin_len)
{
    DrbgCtrData *c = data_of(drbg);
    if (ent == nullptr)
        return 0;
    ctr_increment_v(c);
    return ctr_refresh(c, ent, ent_len, adin, adin_len, nullptr, 0);
}

// Folds in additional input if there is any, fills out with key stream from the incremented V, and
// finishes with an update that replaces the K and V used for the output. A failing cipher call
// makes it return 0.
int ctr_generate(PROV_DRBG *drbg, unsigned char *out, size_t outlen, const unsigned char *adin,
                 size_t adinlen)
{
    DrbgCtrData *c = data_of(drbg);
    const unsigned char *final_in = nullptr;
    size_t final_len = 0;
    if (adin != nullptr && adinlen != 0) {
        ctr_increment_v(c);
        if (!ctr_refresh(c, adin, adinlen, nullptr, 0, nullptr, 0))
            return 0;
        // With the derivation function the derived value in KX is reused.
        if (c->use_df) {
            // Null with a length of 1 is a signal: ctr_apply_update skips ctr_derive but still
            // XORs KX into the state. This holds as long as nothing writes to KX between the two
            // updates.
            final_in = nullptr;
            final_len = 1;
        } else {
            final_in = adin;
            final_len = adinlen;
        }
    }
    ctr_increment_v(c);
    if (outlen == 0) {
        ctr_increment_v(c);
        return ctr_refresh(c, final_in, final_len, nullptr, 0, nullptr, 0);
    }
    // One pass of the key stream gives the output and, from the next block
    // on, the update that follows, unless the low 32 bits of the counter
    // would wrap on the way.
    size_t out_blocks = (outlen + 15) / 16;
    uint32_t low = ((uint32_t)c->V[12] << 24) | ((uint32_t)c->V[13] << 16)
                   | ((uint32_t)c->V[14] << 8) | c->V[15];
    // The sum is formed in 64 bits so that it cannot wrap itself. For 40 bytes and a 16-byte key,
    // 3 output blocks and 2 update blocks must fit above low. The size bound equals max_request.
    if (outlen <= ((size_t)1 << 16)
        && (uint64_t)low + out_blocks + update_len(c) / 16 <= 0xffffffffULL) {
        // Whole blocks are encrypted in place, and a partial last block comes from buf. For 40
        // bytes, full is 32 and tail is 8; buf then takes 16 bytes for the tail and 32 or 48 for
        // the update, at most the 64 it has.
        size_t full = outlen & ~(size_t)15, tail = outlen - full;
        unsigned char buf[64] = {0};
        size_t blen = (tail != 0 ? 16 : 0) + update_len(c);
        memset(out, 0, full);
        // The counter block is set once, so the second call continues the key stream where the
        // first stopped. V is not advanced here because ctr_apply_update overwrites it.
        bool ok = set_iv(c, c->V) && (full == 0 || crypt(c->ctx_ctr, out, out, full))
                  && crypt(c->ctx_ctr, buf, buf, blen);
        if (ok) {
            memcpy(out + full, buf, tail);
            ok = ctr_apply_update(c, buf + (tail != 0 ? 16 : 0), final_in, final_len, nullptr, 0,
                                  nullptr, 0);
        }
        TESSARN_wipe(buf, sizeof(buf));
        return ok;
    }
    memset(out, 0, outlen);
    while (outlen > 0) {
        if (!set_iv(c, c->V))
            return 0;
        // 2^30 is a multiple of 16, so a chunk of that size ends on a block boundary and the next
        // one can start from V.
        size_t chunk = outlen < ((size_t)1 << 30) ? outlen : ((size_t)1 << 30);
        uint32_t blocks = (uint32_t)((chunk + 15) / 16);
        uint32_t ctr32 = ((uint32_t)c->V[12] << 24) | ((uint32_t)c->V[13] << 16)
                         | ((uint32_t)c->V[14] << 8) | c->V[15];
        // If V ends in fffffffe and 5 blocks are wanted, the sum wraps to 3. The chunk is cut to 5
        // - 3 = 2 blocks, the upper 12 bytes of V go up by one and the low part restarts at 0. A
        // sum of exactly 0 needs no cut, as the chunk ends right at the wrap.
        ctr32 += blocks;
        if (ctr32 < blocks) {
            // Stop at the 32-bit wrap; the next chunk carries into the top.
            if (ctr32 != 0)
                chunk = (size_t)(blocks - ctr32) * 16;
            inc_be(c->V, 12);
            ctr32 = 0;
        }
        // V moves past the chunk while ctx_ctr still works from the counter block given to set_iv.
        // After the loop V names the next unused block, as ctr_refresh expects.
        c->V[12] = (unsigned char)(ctr32 >> 24);
        c->V[13] = (unsigned char)(ctr32 >> 16);
        c->V[14] = (unsigned char)(ctr32 >> 8);
        c->V[15] = (unsigned char)ctr32;
        if (!crypt(c->ctx_ctr, out, out, chunk))
            return 0;
        out += chunk;
        outlen -= chunk;
    }
    return ctr_refresh(c, final_in, final_len, nullptr, 0, nullptr, 0);
}

// Clears the working state but keeps ciphers, contexts and keylen, so that ctr_instantiate can run
// again without new parameters. bltmp_pos is reset because ctr_verify_zeroization checks it too.
int ctr_uninstantiate(PROV_DRBG *drbg)
{
    DrbgCtrData *c = data_of(drbg);
    TESSARN_wipe(c->K, sizeof(c->K));
    TESSARN_wipe(c->V, sizeof(c->V));
    TESSARN_wipe(c->bltmp, sizeof(c->bltmp));
    TESSARN_wipe(c->KX, sizeof(c->KX));
    c->bltmp_pos = 0;
    return 1;
}

int ctr_verify_zeroization(PROV_DRBG *drbg)
{
    DrbgCtrData *c = data_of(drbg);
    unsigned char acc = 0;
    for (unsigned char b : c->K)
        acc |= b;
    for (unsigned char b : c->V)
        acc |= b;
    for (unsigned char b : c->bltmp)
        acc |= b;
    for (unsigned char b : c->KX)
        acc |= b;
    return acc == 0 && c->bltmp_pos == 0;
}

// With derivation and a 32-byte key, at least 32 bytes of entropy and 16 of nonce are required,
// and longer inputs can be condensed. Without it the input goes straight into K and V, so entropy
// must be exactly 32 + 16 = 48 bytes.
void set_limits(PROV_DRBG *drbg)
{
    DrbgCtrData *c = data_of(drbg);
    drbg->max_request = 1 << 16;
    if (c->use_df) {
        drbg->min_entropylen = c->keylen;
        drbg->min_noncelen = c->keylen / 2;
        drbg->max_entropylen = DRBG_MAX_LENGTH;
        drbg->max_noncelen = DRBG_MAX_LENGTH;
        drbg->max_perslen = DRBG_MAX_LENGTH;
        drbg->max_adinlen = DRBG_MAX_LENGTH;
    } else {
        size_t len = c->keylen == 0 ? DRBG_MAX_LENGTH : c->keylen + 16;
        drbg->min_entropylen = len;
        drbg->max_entropylen = len;
        drbg->max_perslen = len;
        drbg->max_adinlen = len;
        drbg->min_noncelen = 0;
        drbg->max_noncelen = 0;
    }
}

// Nulling the pointers lets drbg_ctr_init allocate again and keeps ctr_dfree from freeing them
// twice. ctx_df is left to ctr_dfree.
void free_cipher_ctxs(DrbgCtrData *c)
{
    EVP_CIPHER_CTX_free(c->ctx_ecb);
    EVP_CIPHER_CTX_free(c->ctx_ctr);
    c->ctx_ecb = nullptr;
    c->ctx_ctr = nullptr;
}

// Sets up the contexts for the selected ciphers and takes the sizes from the key length. It can
// run again when parameters change, reusing contexts that exist. ctx_ecb and ctx_ctr receive no
// key here; ctr_derive and ctr_instantiate supply it.
int drbg_ctr_init(PROV_DRBG *drbg)
{
    DrbgCtrData *c = data_of(drbg);
    if (c->cipher_ctr == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_CIPHER);
        return 0;
    }
    int kl = EVP_CIPHER_get_key_length(c->cipher_ctr);
    if (kl != 16 && kl != 24 && kl != 32) {
        ERR_raise(ERR_LIB_PROV, PROV_R_UNABLE_TO_INITIALISE_CIPHERS);
        return 0;
    }
    c->keylen = (size_t)kl;
    if (c->ctx_ecb == nullptr)
        c->ctx_ecb = EVP_CIPHER_CTX_new();
    if (c->ctx_ctr == nullptr)
        c->ctx_ctr = EVP_CIPHER_CTX_new();
    if (c->ctx_ecb == nullptr || c->ctx_ctr == nullptr) {
        ERR_raise(ERR_LIB_PROV, ERR_R_EVP_LIB);
        goto err;
    }
    // Direction 1 selects encryption, the one operation needed; rekey and set_iv later pass -1 to
    // leave it unchanged.
    if (!EVP_CipherInit_with_params(c->ctx_ecb, c->cipher_ecb, nullptr, nullptr, 1, nullptr)
        || !EVP_CipherInit_with_params(c->ctx_ctr, c->cipher_ctr, nullptr, nullptr, 1, nullptr)
        || !EVP_CIPHER_CTX_set_padding(c->ctx_ecb, 0)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_UNABLE_TO_INITIALISE_CIPHERS);
        goto err;
    }
    drbg->strength = (unsigned int)(c->keylen * 8);
    drbg->seedlen = c->keylen + 16;
    if (c->use_df) {
        if (c->ctx_df == nullptr)
            c->ctx_df = EVP_CIPHER_CTX_new();
        if (c->ctx_df == nullptr) {
            ERR_raise(ERR_LIB_PROV, ERR_R_EVP_LIB);
            goto err;
        }
        // This key is fixed, so rekey is not used on ctx_df. A cipher with a shorter key reads
        // just the first keylen bytes of kDfKey.
        if (!EVP_CipherInit_with_params(c->ctx_df, c->cipher_ecb, kDfKey, nullptr, 1, nullptr)
            || !EVP_CIPHER_CTX_set_padding(c->ctx_df, 0)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_DERIVATION_FUNCTION_INIT_FAILED);
            goto err;
        }
    }
    set_limits(drbg);
    return 1;
err:
    free_cipher_ctxs(c);
    return 0;
}

// Collects the changes first, so setting the cipher and use_derivation_function together costs a
// single drbg_ctr_init. Setting use_derivation_function while no cipher has been chosen fails,
// because drbg_ctr_init requires one. Null params succeed without any change.
int ctr_set_ctx_params_locked(PROV_DRBG *drbg, const TSRN_PARAM params[])
{
    DrbgCtrData *c = data_of(drbg);
    TSRN_LIB_CTX *libctx =
        reinterpret_cast<TSRN_LIB_CTX *>(static_cast<TsrnProvCtx *>(drbg->provctx)->libctx);
    bool need_init = false;
    const TSRN_PARAM *p;
    int i;

    if (params == nullptr)
        return 1;
    if ((p = TSRN_PARAM_locate_const(params, "use_derivation_function")) != nullptr
        && TSRN_PARAM_get_int(p, &i)) {
        c->use_df = i != 0;
        need_init = true;
    }
    // The query serves just the two fetches below, so "properties" without "cipher" fetches
    // nothing.
    const char *propq = "provider=default";
    if ((p = TSRN_PARAM_locate_const(params, "properties")) != nullptr) {
        const char *v = nullptr;
        if (p->data_type == TSRN_PARAM_UTF8_STRING && TSRN_PARAM_get_utf8_string_ptr(p, &v))
            propq = v;
    }
    if ((p = TSRN_PARAM_locate_const(params, "cipher")) != nullptr) {
        const char *base = nullptr;
        if (!TSRN_PARAM_get_utf8_string_ptr(p, &base))
            return 0;
        size_t n = strlen(base);
        // A shorter name would make base + n - 3 point before the string.
        if (n < 3)
            return 0;
        if (TESSARN_ascii_casecmp(base + n - 3, "CTR") != 0) {
            ERR_raise(ERR_LIB_PROV, PROV_R_REQUIRE_CTR_MODE_CIPHER);
            return 0;
        }
        char *ecb = TSRN_strdup(base);
        if (ecb == nullptr)
            return 0;
        // The mode is swapped within the copy at equal length. AES-256-CTR has n = 11, so offset 8
        // onwards is replaced, giving AES-256-ECB.
        memcpy(ecb + n - 3, "ECB", 3);
        EVP_CIPHER_free(c->cipher_ecb);
        EVP_CIPHER_free(c->cipher_ctr);
        // Both ciphers come from one base name because they must agree on the key length, which
        // drbg_ctr_init reads from cipher_ctr alone.
        c->cipher_ctr = EVP_CIPHER_fetch(libctx, base, propq);
        c->cipher_ecb = EVP_CIPHER_fetch(libctx, ecb, propq);
        TSRN_free(ecb);
        if (c->cipher_ctr == nullptr || c->cipher_ecb == nullptr) {
            ERR_raise(ERR_LIB_PROV, PROV_R_UNABLE_TO_FIND_CIPHERS);
            return 0;
        }
        need_init = true;
    }
    if (need_init && !drbg_ctr_init(drbg))
        return 0;
    return tsrn_drbg_apply_params(drbg, params);
}

// Asking for "cipher" before one has been set fails the call; keys that were not asked for are
// skipped.
int ctr_get_ctx_params_locked(PROV_DRBG *drbg, TSRN_PARAM params[])
{
    DrbgCtrData *c = data_of(drbg);
    TSRN_PARAM *p;
    if ((p = TSRN_PARAM_locate(params, "use_derivation_function")) != nullptr
        && !TSRN_PARAM_set_int(p, c->use_df))
        return 0;
    if ((p = TSRN_PARAM_locate(params, "cipher")) != nullptr) {
        if (c->cipher_ctr == nullptr
            || !TSRN_PARAM_set_utf8_string(p, EVP_CIPHER_get0_name(c->cipher_ctr)))
            return 0;
    }
    return 1;
}

// The zeroed allocation matters: null contexts tell drbg_ctr_init to create them. keylen is still
// 0, so the limits set here are provisional until a cipher is chosen.
int ctr_dnew(PROV_DRBG *drbg)
{
    auto *c = static_cast<DrbgCtrData *>(TSRN_secure_zalloc(sizeof(DrbgCtrData)));
    if (c == nullptr)
        return 0;
    c->use_df = 1;
    drbg->data = c;
    set_limits(drbg);
    return 1;
}

// Does nothing when there is no state, and nulls the pointer so that a repeated call is harmless.
// The state is cleared as it is released.
void ctr_dfree(PROV_DRBG *drbg)
{
    DrbgCtrData *c = data_of(drbg);
    if (c == nullptr)
        return;
    free_cipher_ctxs(c);
    EVP_CIPHER_CTX_free(c->ctx_df);
    EVP_CIPHER_free(c->cipher_ecb);
    EVP_CIPHER_free(c->cipher_ctr);
    TSRN_secure_clear_free(c, sizeof(*c));
    drbg->data = nullptr;
}

const TSRN_PARAM ctr_gettable[] = {
    {"cipher", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"use_derivation_function", TSRN_PARAM_INTEGER, nullptr, sizeof(int), 0},
    TSRN_DRBG_COMMON_GETTABLE,
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM ctr_settable[] = {
    {"properties", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"cipher", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"use_derivation_function", TSRN_PARAM_INTEGER, nullptr, sizeof(int), 0},
    {"provider-name", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"reseed_requests", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned), 0},
    {"reseed_time_interval", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(int64_t), 0},
    {nullptr, 0, nullptr, 0, 0},
};

// The initialisers are positional and must follow the member order of PROV_DRBG_MECH.
const PROV_DRBG_MECH ctr_mech = {
    ctr_dnew,
    ctr_dfree,
    ctr_instantiate,
    ctr_uninstantiate,
    ctr_reseed,
    ctr_generate,
    ctr_set_ctx_params_locked,
    ctr_get_ctx_params_locked,
    ctr_verify_zeroization,
    ctr_gettable,
    ctr_settable,
};

// Ties the shared engine to this mechanism; the engine receives ctr_mech and works through its
// functions.
void *ctr_newctx(void *provctx, void *parent, const TSRN_DISPATCH_ENTRY *pdispatch)
{
    return tsrn_rand_drbg_new(provctx, parent, pdispatch, &ctr_mech);
}

}  // namespace

extern "C" const TSRN_DISPATCH_ENTRY tsrn_drbg_ctr_functions[] = {
    {TSRN_FUNC_RAND_NEWCTX, TSRN_DRBG_FN(ctr_newctx)},
    TSRN_DRBG_COMMON_DISPATCH,
};
