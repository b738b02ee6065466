// The generic cipher machinery of the default provider: the context every
// block and stream cipher embeds first, its mode implementation table, the
// shared init/update/final/parameter operations, the mode operations over a
// 128-bit block function, and the helpers that build a cipher family's
// dispatch tables.
//
// A cipher family contributes an enclosing context that starts with
// PROV_CIPHER_GENERIC_CTX (and holds its key schedule after it), one
// PROV_CIPHER_HW table per mode, and its dispatch tables, usually written
// with TSRN_CIPHER_GENERIC_FUNCTIONS below.
#ifndef TESSARN_PROVIDERS_CIPHER_COMMON_H
#define TESSARN_PROVIDERS_CIPHER_COMMON_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../digests/digest_common.h"
#include "crypto/modes.h"
#include "tessarn/core.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/core_names.h"
#include "tessarn/crypto.h"
#include "tessarn/params.h"

// Mode numbers, as reported by "mode".
#define PROV_CIPHER_MODE_ECB 0x1
#define PROV_CIPHER_MODE_CBC 0x2
#define PROV_CIPHER_MODE_CFB 0x3
#define PROV_CIPHER_MODE_OFB 0x4
#define PROV_CIPHER_MODE_CTR 0x5
#define PROV_CIPHER_MODE_GCM 0x6
#define PROV_CIPHER_MODE_CCM 0x7
#define PROV_CIPHER_MODE_XTS 0x10001
#define PROV_CIPHER_MODE_WRAP 0x10002
#define PROV_CIPHER_MODE_OCB 0x10003
#define PROV_CIPHER_MODE_SIV 0x10004
#define PROV_CIPHER_MODE_GCM_SIV 0x10005

// Capability flags handed to the initialiser and the algorithm getter.
#define PROV_CIPHER_FLAG_AEAD 0x1
#define PROV_CIPHER_FLAG_CUSTOM_IV 0x2
#define PROV_CIPHER_FLAG_CTS 0x4
#define PROV_CIPHER_FLAG_TLS1_MULTIBLOCK 0x8
#define PROV_CIPHER_FLAG_RAND_KEY 0x10
#define PROV_CIPHER_FLAG_VARIABLE_LENGTH 0x100
#define PROV_CIPHER_FLAG_INVERSE_CIPHER 0x200
#define PROV_CIPHER_FLAG_ENC_THEN_MAC 0x10000000

// Largest block and IV the generic context holds.
#define GENERIC_BLOCK_SIZE 16

// Bulk routines over a cipher's opaque key schedule, whole blocks only.
typedef void (*tsrn_cbc128_f)(const unsigned char *in, unsigned char *out, size_t len,
                              const void *key, unsigned char ivec[16], int enc);
typedef void (*tsrn_ecb128_f)(const unsigned char *in, unsigned char *out, size_t len,
                              const void *key, int enc);

struct prov_cipher_hw_st;
typedef struct prov_cipher_hw_st PROV_CIPHER_HW;

typedef struct prov_cipher_ctx_st {
    unsigned char oiv[GENERIC_BLOCK_SIZE];  // IV of the last initialisation ("iv")
    unsigned char buf[GENERIC_BLOCK_SIZE];  // partial block / CTR key stream
    unsigned char iv[GENERIC_BLOCK_SIZE];   // working IV, feedback or counter
    block128_f block;                       // one block in the key's direction
    union {
        tsrn_cbc128_f cbc;
        ctr128_f ctr;
        tsrn_ecb128_f ecb;
    } stream;                               // the mode's bulk routine, or null
    uint32_t mode;
    size_t keylen;     // bytes
    size_t ivlen;      // bytes
    size_t blocksize;  // bytes: 16 for ECB and CBC, 1 for the stream modes
    size_t bufsz;      // bytes held in buf
    uint32_t cts_mode; // ciphertext-stealing variant, 0 to 2
    uint32_t pad : 1;
    uint32_t enc : 1;
    uint32_t iv_set : 1;
    uint32_t key_set : 1;
    uint32_t updated : 1;
    uint32_t variable_keylength : 1;
    uint32_t inverse_cipher : 1;
    uint32_t use_bits : 1;
    uint32_t tlsversion;         // 0: not in TLS record mode
    unsigned char *tlsmac;       // MAC of the last decrypted TLS record
    int alloced;                 // tlsmac is owned by the context
    size_t tlsmacsize;
    int removetlspad;            // the stream update strips TLS padding
    size_t removetlsfixed;       // and then this many bytes
    uint32_t num;                // position in the key-stream / feedback block
    const PROV_CIPHER_HW *hw;
    const void *ks;              // key schedule inside the enclosing context
    TSRN_LIB_CTX *libctx;
} PROV_CIPHER_GENERIC_CTX;

struct prov_cipher_hw_st {
    // Key setup: builds the schedule, sets ks, block and stream for the
    // context's mode and direction.
    int (*init)(PROV_CIPHER_GENERIC_CTX *ctx, const unsigned char *key, size_t keylen);
    // Processes len bytes in the context's mode and direction.
    int (*cipher)(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out, const unsigned char *in,
                  size_t len);
    // Whole copy of the enclosing context, inner pointers re-pointed.
    void (*copyctx)(PROV_CIPHER_GENERIC_CTX *dst, const PROV_CIPHER_GENERIC_CTX *src);
};

// ---- Dispatch operations ----

void tsrn_cipher_generic_initkey(void *vctx, size_t kbits, size_t blkbits, size_t ivbits,
                                 unsigned int mode, uint64_t flags, const PROV_CIPHER_HW *hw,
                                 void *provctx);
int tsrn_cipher_generic_einit(void *vctx, const unsigned char *key, size_t keylen,
                              const unsigned char *iv, size_t ivlen, const TSRN_PARAM params[]);
int tsrn_cipher_generic_dinit(void *vctx, const unsigned char *key, size_t keylen,
                              const unsigned char *iv, size_t ivlen, const TSRN_PARAM params[]);
int tsrn_cipher_generic_skey_einit(void *vctx, void *skeydata, const unsigned char *iv,
                                   size_t ivlen, const TSRN_PARAM params[]);
int tsrn_cipher_generic_skey_dinit(void *vctx, void *skeydata, const unsigned char *iv,
                                   size_t ivlen, const TSRN_PARAM params[]);
int tsrn_cipher_generic_block_update(void *vctx, unsigned char *out, size_t *outl,
                                     size_t outsize, const unsigned char *in, size_t inl);
int tsrn_cipher_generic_block_final(void *vctx, unsigned char *out, size_t *outl,
                                    size_t outsize);
int tsrn_cipher_generic_stream_update(void *vctx, unsigned char *out, size_t *outl,
                                      size_t outsize, const unsigned char *in, size_t inl);
int tsrn_cipher_generic_stream_final(void *vctx, unsigned char *out, size_t *outl,
                                     size_t outsize);
int tsrn_cipher_generic_cipher(void *vctx, unsigned char *out, size_t *outl, size_t outsize,
                               const unsigned char *in, size_t inl);
int tsrn_cipher_generic_get_params(TSRN_PARAM params[], unsigned int mode, uint64_t flags,
                                   size_t kbits, size_t blkbits, size_t ivbits);
int tsrn_cipher_generic_get_ctx_params(void *vctx, TSRN_PARAM params[]);
int tsrn_cipher_generic_set_ctx_params(void *vctx, const TSRN_PARAM params[]);
const TSRN_PARAM *tsrn_cipher_generic_gettable_params(void *provctx);
const TSRN_PARAM *tsrn_cipher_generic_gettable_ctx_params(void *cctx, void *provctx);
const TSRN_PARAM *tsrn_cipher_generic_settable_ctx_params(void *cctx, void *provctx);

// Copies the IV into iv and oiv; ivlen must equal the context's.
int tsrn_cipher_generic_initiv(PROV_CIPHER_GENERIC_CTX *ctx, const unsigned char *iv,
                               size_t ivlen);
// Releases an owned TLS MAC.
void tsrn_cipher_generic_reset_ctx(PROV_CIPHER_GENERIC_CTX *ctx);
// After a copy: gives the copy its own TLS MAC when the source owns one.
int tsrn_cipher_generic_dupctx_tlsmac(PROV_CIPHER_GENERIC_CTX *dst,
                                      const PROV_CIPHER_GENERIC_CTX *src);

// Decoded context parameters: the first entry of each known key, or null.
typedef struct {
    TSRN_PARAM *ivlen, *padding, *iv, *updated_iv, *num, *keylen, *tlsmac;
} PROV_CIPHER_GET_PARAMS;
typedef struct {
    const TSRN_PARAM *padding, *use_bits, *tlsversion, *tlsmacsize, *num, *keylen;
} PROV_CIPHER_SET_PARAMS;
// The getters and setters over a decoded set, for families with decoders
// of their own.
int tsrn_cipher_common_get_ctx_params(PROV_CIPHER_GENERIC_CTX *ctx,
                                      const PROV_CIPHER_GET_PARAMS *p);
int tsrn_cipher_common_set_ctx_params(PROV_CIPHER_GENERIC_CTX *ctx,
                                      const PROV_CIPHER_SET_PARAMS *p);

// Parameter decoding: the providers' one reader (common/param_reader.h:
// one pass, exact keys, the first entry of each known key; a repeated key
// records "repeated parameter" and fails; a null array succeeds with every
// slot empty).
typedef tsrn_prov::Key TSRN_CIPHER_PARAM_KEY;
inline bool tsrn_cipher_decode_params(const TSRN_PARAM params[],
                                      const TSRN_CIPHER_PARAM_KEY *keys, size_t nkeys,
                                      const TSRN_PARAM **slots, size_t nslots)
{
    tsrn_prov::ParamSlots out = {slots, nslots, nullptr, 0, 0};
    return tsrn_prov::read_params(params, keys, nkeys, &out);
}

// ---- Block buffer helpers ----

size_t tsrn_cipher_fillblock(unsigned char *buf, size_t *buflen, size_t blocksize,
                             const unsigned char **in, size_t *inlen);
int tsrn_cipher_trailingdata(unsigned char *buf, size_t *buflen, size_t blocksize,
                             const unsigned char **in, size_t *inlen);
void tsrn_cipher_padblock(unsigned char *buf, size_t *buflen, size_t blocksize);
int tsrn_cipher_unpadblock(unsigned char *buf, size_t *buflen, size_t blocksize);
// Removes the explicit IV (by version) and the padding of a decrypted TLS
// record, extracting its MAC in constant time.
int tsrn_cipher_tlsunpadblock(TSRN_LIB_CTX *libctx, unsigned int tlsversion, unsigned char *buf,
                              size_t *buflen, size_t blocksize, unsigned char **mac,
                              int *alloced, size_t macsize, int aead);

// ---- Mode operations (the cipher slot of most mode tables) ----

int tsrn_cipher_hw_generic_ecb(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out,
                               const unsigned char *in, size_t len);
int tsrn_cipher_hw_generic_cbc(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out,
                               const unsigned char *in, size_t len);
int tsrn_cipher_hw_generic_ofb128(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out,
                                  const unsigned char *in, size_t len);
int tsrn_cipher_hw_generic_cfb128(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out,
                                  const unsigned char *in, size_t len);
int tsrn_cipher_hw_generic_cfb8(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out,
                                const unsigned char *in, size_t len);
int tsrn_cipher_hw_generic_cfb1(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out,
                                const unsigned char *in, size_t len);
int tsrn_cipher_hw_generic_ctr(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out,
                               const unsigned char *in, size_t len);
// The same in pieces of at most 2^30 bytes.
int tsrn_cipher_hw_chunked_cbc(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out,
                               const unsigned char *in, size_t len);
int tsrn_cipher_hw_chunked_ofb128(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out,
                                  const unsigned char *in, size_t len);
int tsrn_cipher_hw_chunked_cfb128(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out,
                                  const unsigned char *in, size_t len);
int tsrn_cipher_hw_chunked_cfb8(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out,
                                const unsigned char *in, size_t len);

// ---- CBC ciphertext stealing (the *-CBC-CTS ciphers) ----

int tsrn_cipher_cbc_cts_einit(void *vctx, const unsigned char *key, size_t keylen,
                              const unsigned char *iv, size_t ivlen, const TSRN_PARAM params[]);
int tsrn_cipher_cbc_cts_dinit(void *vctx, const unsigned char *key, size_t keylen,
                              const unsigned char *iv, size_t ivlen, const TSRN_PARAM params[]);
int tsrn_cipher_cbc_cts_block_update(void *vctx, unsigned char *out, size_t *outl,
                                     size_t outsize, const unsigned char *in, size_t inl);
int tsrn_cipher_cbc_cts_block_final(void *vctx, unsigned char *out, size_t *outl,
                                    size_t outsize);
int tsrn_cipher_cbc_cts_get_ctx_params(void *vctx, TSRN_PARAM params[]);
int tsrn_cipher_cbc_cts_set_ctx_params(void *vctx, const TSRN_PARAM params[]);
const TSRN_PARAM *tsrn_cipher_cbc_cts_gettable_ctx_params(void *cctx, void *provctx);
const TSRN_PARAM *tsrn_cipher_cbc_cts_settable_ctx_params(void *cctx, void *provctx);

// ---- Building a family's operations ----

// A dispatch-table entry's function pointer.
template <typename F>
inline TSRN_FUNC_PTR tsrn_cipher_fn(F *f)
{
    return reinterpret_cast<TSRN_FUNC_PTR>(f);
}

// newctx, freectx and dupctx for an enclosing context type Ctx (which starts
// with PROV_CIPHER_GENERIC_CTX): zero-filled allocation, clearing release,
// copy through the table's copyctx.
template <typename Ctx>
void *tsrn_cipher_generic_newctx(void *provctx, size_t kbits, size_t blkbits, size_t ivbits,
                                 unsigned int mode, uint64_t flags, const PROV_CIPHER_HW *hw)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    Ctx *ctx = static_cast<Ctx *>(TSRN_zalloc(sizeof(Ctx)));
    if (ctx != nullptr)
        tsrn_cipher_generic_initkey(ctx, kbits, blkbits, ivbits, mode, flags, hw, provctx);
    return ctx;
}

template <typename Ctx>
void tsrn_cipher_generic_freectx(void *vctx)
{
    Ctx *ctx = static_cast<Ctx *>(vctx);
    if (ctx == nullptr)
        return;
    tsrn_cipher_generic_reset_ctx(reinterpret_cast<PROV_CIPHER_GENERIC_CTX *>(ctx));
    TSRN_clear_free(ctx, sizeof(*ctx));
}

template <typename Ctx>
void *tsrn_cipher_generic_dupctx(void *vctx)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    const auto *in = static_cast<const PROV_CIPHER_GENERIC_CTX *>(vctx);
    Ctx *ret = static_cast<Ctx *>(TSRN_malloc(sizeof(Ctx)));
    if (ret == nullptr)
        return nullptr;
    auto *out = reinterpret_cast<PROV_CIPHER_GENERIC_CTX *>(ret);
    in->hw->copyctx(out, in);
    if (!tsrn_cipher_generic_dupctx_tlsmac(out, in)) {
        tsrn_cipher_generic_freectx<Ctx>(ret);
        return nullptr;
    }
    return ret;
}

// The operations a generic cipher's table takes from this file, by kind of
// update: "block" (ECB, CBC) or "stream" (OFB, CFB, CTR).
#define TSRN_CIPHER_UPDATE_block tsrn_cipher_generic_block_update
#define TSRN_CIPHER_FINAL_block tsrn_cipher_generic_block_final
#define TSRN_CIPHER_UPDATE_stream tsrn_cipher_generic_stream_update
#define TSRN_CIPHER_FINAL_stream tsrn_cipher_generic_stream_final

// Entries shared by the generic tables: the life of an enclosing context
// type Ctx, and the one-shot call with the algorithm getter.
#define TSRN_CIPHER_LIFE_ENTRIES(name, Ctx)                                             \
    {TSRN_FUNC_CIPHER_NEWCTX, tsrn_cipher_fn(name##_newctx)},                           \
        {TSRN_FUNC_CIPHER_FREECTX, tsrn_cipher_fn(tsrn_cipher_generic_freectx<Ctx>)},   \
        {TSRN_FUNC_CIPHER_DUPCTX, tsrn_cipher_fn(tsrn_cipher_generic_dupctx<Ctx>)}
#define TSRN_CIPHER_ONESHOT_ENTRIES(name)                                               \
    {TSRN_FUNC_CIPHER_CIPHER, tsrn_cipher_fn(tsrn_cipher_generic_cipher)},              \
        {TSRN_FUNC_CIPHER_GET_PARAMS, tsrn_cipher_fn(name##_get_params)}

// Defines <name>_newctx and <name>_get_params and the dispatch table
// <name>_functions of one generic cipher over the enclosing context type
// Ctx, with hwexpr (evaluated at newctx) as its mode table. kind is block
// or stream.
#define TSRN_CIPHER_GENERIC_FUNCTIONS(name, Ctx, hwexpr, mode, flags, kbits, blkbits, ivbits, \
                                      kind)                                                   \
    static void *name##_newctx(void *provctx)                                                 \
    {                                                                                         \
        return tsrn_cipher_generic_newctx<Ctx>(provctx, kbits, blkbits, ivbits, mode, flags,  \
                                               hwexpr);                                       \
    }                                                                                         \
    static int name##_get_params(TSRN_PARAM params[])                                         \
    {                                                                                         \
        return tsrn_cipher_generic_get_params(params, mode, flags, kbits, blkbits, ivbits);   \
    }                                                                                         \
    const TSRN_DISPATCH_ENTRY name##_functions[] = {                                          \
        TSRN_CIPHER_LIFE_ENTRIES(name, Ctx),                                                  \
        {TSRN_FUNC_CIPHER_ENCRYPT_INIT, tsrn_cipher_fn(tsrn_cipher_generic_einit)},           \
        {TSRN_FUNC_CIPHER_DECRYPT_INIT, tsrn_cipher_fn(tsrn_cipher_generic_dinit)},           \
        {TSRN_FUNC_CIPHER_UPDATE, tsrn_cipher_fn(TSRN_CIPHER_UPDATE_##kind)},                 \
        {TSRN_FUNC_CIPHER_FINAL, tsrn_cipher_fn(TSRN_CIPHER_FINAL_##kind)},                   \
        TSRN_CIPHER_ONESHOT_ENTRIES(name),                                                    \
        {TSRN_FUNC_CIPHER_GET_CTX_PARAMS, tsrn_cipher_fn(tsrn_cipher_generic_get_ctx_params)}, \
        {TSRN_FUNC_CIPHER_SET_CTX_PARAMS, tsrn_cipher_fn(tsrn_cipher_generic_set_ctx_params)}, \
        {TSRN_FUNC_CIPHER_GETTABLE_PARAMS, tsrn_cipher_fn(tsrn_cipher_generic_gettable_params)}, \
        {TSRN_FUNC_CIPHER_GETTABLE_CTX_PARAMS,                                                \
         tsrn_cipher_fn(tsrn_cipher_generic_gettable_ctx_params)},                            \
        {TSRN_FUNC_CIPHER_SETTABLE_CTX_PARAMS,                                                \
         tsrn_cipher_fn(tsrn_cipher_generic_settable_ctx_params)},                            \
        {TSRN_FUNC_CIPHER_ENCRYPT_SKEY_INIT, tsrn_cipher_fn(tsrn_cipher_generic_skey_einit)}, \
        {TSRN_FUNC_CIPHER_DECRYPT_SKEY_INIT, tsrn_cipher_fn(tsrn_cipher_generic_skey_dinit)}, \
        {0, nullptr},                                                                         \
    }

// The CBC-CTS variant: the plain CBC newctx with the CTS init, one-shot
// update, final and context parameters; reports the CTS flag.
#define TSRN_CIPHER_CTS_FUNCTIONS(name, Ctx, hwexpr, kbits, blkbits, ivbits)                  \
    static void *name##_newctx(void *provctx)                                                 \
    {                                                                                         \
        return tsrn_cipher_generic_newctx<Ctx>(provctx, kbits, blkbits, ivbits,               \
                                               PROV_CIPHER_MODE_CBC, 0, hwexpr);              \
    }                                                                                         \
    static int name##_get_params(TSRN_PARAM params[])                                         \
    {                                                                                         \
        return tsrn_cipher_generic_get_params(params, PROV_CIPHER_MODE_CBC,                   \
                                              PROV_CIPHER_FLAG_CTS, kbits, blkbits, ivbits);  \
    }                                                                                         \
    const TSRN_DISPATCH_ENTRY name##_functions[] = {                                          \
        TSRN_CIPHER_LIFE_ENTRIES(name, Ctx),                                                  \
        {TSRN_FUNC_CIPHER_ENCRYPT_INIT, tsrn_cipher_fn(tsrn_cipher_cbc_cts_einit)},           \
        {TSRN_FUNC_CIPHER_DECRYPT_INIT, tsrn_cipher_fn(tsrn_cipher_cbc_cts_dinit)},           \
        {TSRN_FUNC_CIPHER_UPDATE, tsrn_cipher_fn(tsrn_cipher_cbc_cts_block_update)},          \
        {TSRN_FUNC_CIPHER_FINAL, tsrn_cipher_fn(tsrn_cipher_cbc_cts_block_final)},            \
        TSRN_CIPHER_ONESHOT_ENTRIES(name),                                                    \
        {TSRN_FUNC_CIPHER_GET_CTX_PARAMS, tsrn_cipher_fn(tsrn_cipher_cbc_cts_get_ctx_params)}, \
        {TSRN_FUNC_CIPHER_SET_CTX_PARAMS, tsrn_cipher_fn(tsrn_cipher_cbc_cts_set_ctx_params)}, \
        {TSRN_FUNC_CIPHER_GETTABLE_PARAMS, tsrn_cipher_fn(tsrn_cipher_generic_gettable_params)}, \
        {TSRN_FUNC_CIPHER_GETTABLE_CTX_PARAMS,                                                \
         tsrn_cipher_fn(tsrn_cipher_cbc_cts_gettable_ctx_params)},                            \
        {TSRN_FUNC_CIPHER_SETTABLE_CTX_PARAMS,                                                \
         tsrn_cipher_fn(tsrn_cipher_cbc_cts_settable_ctx_params)},                            \
        {0, nullptr},                                                                         \
    }

#endif
