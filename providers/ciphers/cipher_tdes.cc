// The triple-DES ciphers of the default provider: DES-EDE3 in ECB, CBC,
// OFB, CFB, CFB8 and CFB1 and DES-EDE in ECB, CBC, OFB and CFB, with their
// own context, initialisation and parameters on the generic framework's
// update, final and one-shot operations.
#include "cipher_tdes.h"

#include <cstring>

#include "../digests/digest_common.h"
#include "cipher_block_tables.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"
#include "tessarn/rand.h"

namespace {

// The void pointer comes from the dispatch table and must be one that tsrn_tdes_newctx or
// tsrn_tdes_dupctx returned. Nothing is checked here, not even for null.
PROV_TDES_CTX *as_tdes(void *vctx)
{
    return static_cast<PROV_TDES_CTX *>(vctx);
}

// True when the key makes EDE collapse to single DES (K1 = K2 or K2 = K3,
// parity bits aside): such keys are refused. Constant time in the key.
bool key_collapses(const unsigned char *key, size_t keylen)
{
    // A masked copy is compared, so the caller's key stays as it is. With a 16-byte key the last 8
    // bytes of k stay unset, and the length test below keeps them from being read.
    unsigned char k[24];
    // The low bit of each byte is the DES parity bit and has no effect on the cipher. Clearing it
    // makes 0x01 and 0x00 compare equal, as they are the same key material.
    for (size_t i = 0; i < keylen && i < sizeof k; i++)
        k[i] = key[i] & 0xfe;
    bool collapses = CRYPTO_memcmp(k, k + 8, 8) == 0;
    // Only a three-part key has its own K3. For a 16-byte key K3 is K1, so the first comparison
    // already covers both cases. The non-short-circuit | runs the second comparison whatever the
    // first one found, so the timing does not tell which parts match. K1 = K3 with a different K2
    // is accepted.
    if (keylen >= 24)
        collapses = (CRYPTO_memcmp(k + 8, k + 16, 8) == 0) | collapses;
    TESSARN_wipe(k, sizeof k);
    return collapses;
}

// Shared body of both init entry points. The order is state reset, IV, key, then parameters. A
// failure returns at once and leaves the earlier steps in place, so after a refused key the new IV
// and direction are already stored. A null key keeps the schedules of an earlier init, which
// allows a restart with just a new IV.
int tdes_init(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
              const TSRN_PARAM params[], int enc)
{
    PROV_CIPHER_GENERIC_CTX *ctx = &as_tdes(vctx)->base;
    if (!tsrn_prov_is_running())
        return 0;
    // Drops the position in a keystream block and any buffered partial block, so that nothing of
    // an earlier message runs into the next one.
    ctx->num = 0;
    ctx->bufsz = 0;
    ctx->enc = enc ? 1 : 0;
    // ECB takes no IV, so one that is passed in is ignored and not refused.
    if (iv != nullptr && ctx->mode != PROV_CIPHER_MODE_ECB) {
        if (!tsrn_cipher_generic_initiv(ctx, iv, ivlen))
            return 0;
    } else if (iv == nullptr && ctx->iv_set
               && (ctx->mode == PROV_CIPHER_MODE_CBC || ctx->mode == PROV_CIPHER_MODE_CFB
                   || ctx->mode == PROV_CIPHER_MODE_OFB)) {
        // Processing advances ctx->iv, so a restart without a new IV has to bring back the one
        // given at the last init. The iv_set test keeps a context that never had an IV from taking
        // this path. Wrap mode is not listed because it loads ctx->iv by itself for each
        // operation.
        std::memcpy(ctx->iv, ctx->oiv, ctx->ivlen);
    }
    if (key != nullptr) {
        // The key setup routines ignore the length they are given and read a fixed 24 or 16 bytes,
        // so this test is what keeps them inside the caller's buffer. It also has to precede
        // key_collapses, which reads at least 16 bytes.
        if (keylen != ctx->keylen) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
        if (key_collapses(key, keylen)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY);
            return 0;
        }
        if (!ctx->hw->init(ctx, key, keylen))
            return 0;
        // Set only after the schedules are built. A refused key does not clear the flag, so a
        // context that already had a key keeps it together with its old schedules.
        ctx->key_set = 1;
    }
    // Parameters come last, so a "num" or padding value passed to init is applied on top of the
    // reset above.
    return tsrn_tdes_set_ctx_params(ctx, params);
}

// The random key of "randkey": keylen bytes from the private generator,
// each 8-byte key with odd parity.
bool random_key(PROV_CIPHER_GENERIC_CTX *ctx, TSRN_PARAM *p)
{
    // The caller's buffer must hold the whole key; a longer one is accepted and filled only up to
    // keylen bytes. A null buffer is an error here, not a query for the size.
    if (ctx->keylen == 0 || p->data == nullptr || p->data_bytes < ctx->keylen)
        return false;
    auto *key = static_cast<unsigned char *>(p->data);
    if (RAND_priv_bytes_ex(ctx->libctx, key, ctx->keylen, 0) <= 0)
        return false;
    // Parity is set one 8-byte part at a time: offsets 0, 8 and 16 for a 24-byte key, 0 and 8 for
    // a 16-byte one. The bound of 24 stops after three parts.
    for (size_t off = 0; off + 8 <= ctx->keylen && off < 24; off += 8)
        DES_set_odd_parity(key + off);
    p->return_size = ctx->keylen;
    return true;
}

}  // namespace

// Shared constructor of the triple-DES ciphers and of the key wrap, which differ only in the
// arguments. The memory is zeroed, so a new context starts without key, IV or bulk CBC routine.
// Returns null when the provider is not running or the allocation fails.
void *tsrn_tdes_newctx(void *provctx, unsigned int mode, size_t kbits, size_t blkbits, size_t ivbits,
                       uint64_t flags, const PROV_CIPHER_HW *hw)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *ctx = static_cast<PROV_TDES_CTX *>(TSRN_zalloc(sizeof(PROV_TDES_CTX)));
    if (ctx != nullptr)
        tsrn_cipher_generic_initkey(ctx, kbits, blkbits, ivbits, mode, flags, hw, provctx);
    return ctx;
}

// Unlike creation and duplication, this wrapper does not ask whether the provider is running, so
// contexts can be released after it has stopped.
void tsrn_tdes_freectx(void *vctx)
{
    tsrn_cipher_generic_freectx<PROV_TDES_CTX>(vctx);
}

// The copy needs its ks pointer moved to its own ks1, which the copyctx entry of the mode table
// does. Returns null when the provider is not running.
void *tsrn_tdes_dupctx(void *vctx)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    return tsrn_cipher_generic_dupctx<PROV_TDES_CTX>(vctx);
}

// Starts encryption. The direction stays in ctx->enc until the next init, and the mode operations
// read it on each call.
int tsrn_tdes_einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
                    const TSRN_PARAM params[])
{
    return tdes_init(vctx, key, keylen, iv, ivlen, params, 1);
}

// Starts decryption. The same schedules are built as for encryption; ECB, CBC and CFB pass
// ctx->enc to the DES primitive to choose the direction.
int tsrn_tdes_dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
                    const TSRN_PARAM params[])
{
    return tdes_init(vctx, key, keylen, iv, ivlen, params, 0);
}

// Answers "decrypt only" itself, with 0 since these ciphers also encrypt, and leaves the rest to
// the generic function, which gets the same array.
int tsrn_tdes_get_params(TSRN_PARAM params[], unsigned int mode, uint64_t flags, size_t kbits, size_t blkbits,
                         size_t ivbits)
{
    // The enumerators serve as indexes into c, and N, being last, is their count. A new parameter
    // needs both an enumerator before N and a row in keys.
    enum { BLKSZ, CUSTIV, DECONLY, RANDKEY, IVLEN, KEYLEN, MODE, N };
    static const TSRN_CIPHER_PARAM_KEY keys[] = {
        {TSRN_CIPHER_PARAM_BLOCK_SIZE, BLKSZ}, {TSRN_CIPHER_PARAM_CUSTOM_IV, CUSTIV},
        {TSRN_CIPHER_PARAM_DECRYPT_ONLY, DECONLY}, {TSRN_CIPHER_PARAM_HAS_RAND_KEY, RANDKEY},
        {TSRN_CIPHER_PARAM_IVLEN, IVLEN},      {TSRN_CIPHER_PARAM_KEYLEN, KEYLEN},
        {TSRN_CIPHER_PARAM_MODE, MODE},
    };
    // Filled by the decoder with one pointer for each id. An entry is null when the caller did not
    // ask for that parameter, hence the null tests before use.
    const TSRN_PARAM *c[N];
    if (!tsrn_cipher_decode_params(params, keys, N, c, N))
        return 0;
    if (c[DECONLY] != nullptr && !TSRN_PARAM_set_int(const_cast<TSRN_PARAM *>(c[DECONLY]), 0)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    return tsrn_cipher_generic_get_params(params, mode, flags, kbits, blkbits, ivbits);
}

// The entry with the null name ends the list, so new entries go before it. The list is static and
// can be returned without giving the caller anything to free.
const TSRN_PARAM *tsrn_tdes_gettable_params(void *)
{
    static const TSRN_PARAM list[] = {
        {TSRN_CIPHER_PARAM_MODE, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
        {TSRN_CIPHER_PARAM_KEYLEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
        {TSRN_CIPHER_PARAM_IVLEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
        {TSRN_CIPHER_PARAM_BLOCK_SIZE, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
        {TSRN_CIPHER_PARAM_CUSTOM_IV, TSRN_PARAM_INTEGER, nullptr, sizeof(int), 0},
        {TSRN_CIPHER_PARAM_HAS_RAND_KEY, TSRN_PARAM_INTEGER, nullptr, sizeof(int), 0},
        {TSRN_CIPHER_PARAM_DECRYPT_ONLY, TSRN_PARAM_INTEGER, nullptr, sizeof(int), 0},
        {nullptr, 0, nullptr, 0, 0},
    };
    return list;
}

// The common function fills in all but the random key, which is made here. It runs last, so no key
// is drawn when one of the other parameters fails.
int tsrn_tdes_get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    PROV_CIPHER_GENERIC_CTX *ctx = &as_tdes(vctx)->base;
    enum { KEYLEN, IVLEN, IV, UPDATED_IV, NUM, PADDING, RANDKEY, TLSMAC, N };
    static const TSRN_CIPHER_PARAM_KEY keys[] = {
        {TSRN_CIPHER_PARAM_KEYLEN, KEYLEN},         {TSRN_CIPHER_PARAM_IVLEN, IVLEN},
        {TSRN_CIPHER_PARAM_IV, IV},                 {TSRN_CIPHER_PARAM_UPDATED_IV, UPDATED_IV},
        {TSRN_CIPHER_PARAM_NUM, NUM},               {TSRN_CIPHER_PARAM_PADDING, PADDING},
        {TSRN_CIPHER_PARAM_RANDOM_KEY, RANDKEY},    {TSRN_CIPHER_PARAM_TLS_MAC, TLSMAC},
    };
    const TSRN_PARAM *c[N];
    if (!tsrn_cipher_decode_params(params, keys, N, c, N))
        return 0;
    // The decoder hands out const pointers, but the array came in writable, so removing const to
    // store the results is allowed.
    auto m = [&](int i) { return const_cast<TSRN_PARAM *>(c[i]); };
    // Initialised by position: the order is that of the struct's fields and not of the enum above.
    // Here IVLEN comes first and KEYLEN sixth.
    const PROV_CIPHER_GET_PARAMS p = {m(IVLEN), m(PADDING), m(IV), m(UPDATED_IV), m(NUM), m(KEYLEN), m(TLSMAC)};
    if (!tsrn_cipher_common_get_ctx_params(ctx, &p))
        return 0;
    // Each request draws a fresh key. It goes only to the caller's buffer and is not installed in
    // the context, so the caller must pass it to an init call to use it.
    if (c[RANDKEY] != nullptr && !random_key(ctx, m(RANDKEY))) {
        ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GENERATE_KEY);
        return 0;
    }
    return 1;
}

// Has to name the same parameters as the keys table of tsrn_tdes_get_ctx_params; an entry in just
// one of the two is either not announced or not answered.
const TSRN_PARAM *tsrn_tdes_gettable_ctx_params(void *, void *)
{
    static const TSRN_PARAM list[] = {
        {TSRN_CIPHER_PARAM_KEYLEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
        {TSRN_CIPHER_PARAM_IVLEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
        {TSRN_CIPHER_PARAM_PADDING, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
        {TSRN_CIPHER_PARAM_NUM, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
        {TSRN_CIPHER_PARAM_IV, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
        {TSRN_CIPHER_PARAM_UPDATED_IV, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
        {TSRN_CIPHER_PARAM_TLS_MAC, TSRN_PARAM_OCTET_PTR, nullptr, 0, 0},
        {TSRN_CIPHER_PARAM_RANDOM_KEY, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
        {nullptr, 0, nullptr, 0, 0},
    };
    return list;
}

// Also called at the end of each init. Key and IV length are not in the table, so they keep the
// values given at creation.
int tsrn_tdes_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    if (vctx == nullptr)
        return 0;
    enum { NUM, PADDING, TLSMACSIZE, TLSVERSION, USE_BITS, N };
    static const TSRN_CIPHER_PARAM_KEY keys[] = {
        {TSRN_CIPHER_PARAM_NUM, NUM},
        {TSRN_CIPHER_PARAM_PADDING, PADDING},
        {TSRN_CIPHER_PARAM_TLS_MAC_SIZE, TLSMACSIZE},
        {TSRN_CIPHER_PARAM_TLS_VERSION, TLSVERSION},
        {TSRN_CIPHER_PARAM_USE_BITS, USE_BITS},
    };
    const TSRN_PARAM *c[N];
    if (!tsrn_cipher_decode_params(params, keys, N, c, N))
        return 0;
    // Positional again, in the struct's field order. The last field is null because no entry of
    // the table above belongs to it.
    const PROV_CIPHER_SET_PARAMS p = {c[PADDING], c[USE_BITS], c[TLSVERSION], c[TLSMACSIZE], c[NUM], nullptr};
    return tsrn_cipher_common_set_ctx_params(&as_tdes(vctx)->base, &p);
}

// Names the same five parameters as the keys table of tsrn_tdes_set_ctx_params, and the two must
// be kept in step.
const TSRN_PARAM *tsrn_tdes_settable_ctx_params(void *, void *)
{
    static const TSRN_PARAM list[] = {
        {TSRN_CIPHER_PARAM_PADDING, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
        {TSRN_CIPHER_PARAM_NUM, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
        {TSRN_CIPHER_PARAM_USE_BITS, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
        {TSRN_CIPHER_PARAM_TLS_VERSION, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
        {TSRN_CIPHER_PARAM_TLS_MAC_SIZE, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
        {nullptr, 0, nullptr, 0, 0},
    };
    return list;
}

// Defines <name>_functions of one triple-DES cipher.
#define TDES_FUNCTIONS(name, mode, kbits, blkbits, ivbits, kind, hw)                                 \
    static void *name##_newctx(void *provctx)                                                       \
    {                                                                                               \
        return tsrn_tdes_newctx(provctx, mode, kbits, blkbits, ivbits, TDES_FLAGS, hw());            \
    }                                                                                               \
    static int name##_get_params(TSRN_PARAM params[])                                               \
    {                                                                                               \
        return tsrn_tdes_get_params(params, mode, TDES_FLAGS, kbits, blkbits, ivbits);              \
    }                                                                                               \
    const TSRN_DISPATCH_ENTRY name##_functions[] = {                                                \
        {TSRN_FUNC_CIPHER_NEWCTX, tsrn_cipher_fn(name##_newctx)},                                   \
        {TSRN_FUNC_CIPHER_FREECTX, tsrn_cipher_fn(tsrn_tdes_freectx)},                              \
        {TSRN_FUNC_CIPHER_DUPCTX, tsrn_cipher_fn(tsrn_tdes_dupctx)},                                \
        {TSRN_FUNC_CIPHER_ENCRYPT_INIT, tsrn_cipher_fn(tsrn_tdes_einit)},                           \
        {TSRN_FUNC_CIPHER_DECRYPT_INIT, tsrn_cipher_fn(tsrn_tdes_dinit)},                           \
        {TSRN_FUNC_CIPHER_UPDATE, tsrn_cipher_fn(TSRN_CIPHER_UPDATE_##kind)},                       \
        {TSRN_FUNC_CIPHER_FINAL, tsrn_cipher_fn(TSRN_CIPHER_FINAL_##kind)},                         \
        {TSRN_FUNC_CIPHER_CIPHER, tsrn_cipher_fn(tsrn_cipher_generic_cipher)},                      \
        {TSRN_FUNC_CIPHER_GET_PARAMS, tsrn_cipher_fn(name##_get_params)},                           \
        {TSRN_FUNC_CIPHER_GETTABLE_PARAMS, tsrn_cipher_fn(tsrn_tdes_gettable_params)},              \
        {TSRN_FUNC_CIPHER_GET_CTX_PARAMS, tsrn_cipher_fn(tsrn_tdes_get_ctx_params)},                \
        {TSRN_FUNC_CIPHER_SET_CTX_PARAMS, tsrn_cipher_fn(tsrn_tdes_set_ctx_params)},                \
        {TSRN_FUNC_CIPHER_GETTABLE_CTX_PARAMS, tsrn_cipher_fn(tsrn_tdes_gettable_ctx_params)},      \
        {TSRN_FUNC_CIPHER_SETTABLE_CTX_PARAMS, tsrn_cipher_fn(tsrn_tdes_settable_ctx_params)},      \
        {0, nullptr},                                                                               \
    }

// Sizes are in bits: 192 is three 8-byte key parts with their parity bits, 64 the DES block, and
// the 0 says that ECB has no IV. The table accessor is passed by name, since the macro adds the
// call.
TDES_FUNCTIONS(tsrn_tdes_ede3_ecb, PROV_CIPHER_MODE_ECB, 192, 64, 0, block, tsrn_prov_cipher_hw_tdes_ede3_ecb);
TDES_FUNCTIONS(tsrn_tdes_ede3_cbc, PROV_CIPHER_MODE_CBC, 192, 64, 64, block, tsrn_prov_cipher_hw_tdes_ede3_cbc);
// The stream kinds give a block size of 8 bits, one byte, so data of any byte length can be
// processed without padding.
TDES_FUNCTIONS(tsrn_tdes_ede3_ofb, PROV_CIPHER_MODE_OFB, 192, 8, 64, stream, tsrn_prov_cipher_hw_tdes_ede3_ofb);
TDES_FUNCTIONS(tsrn_tdes_ede3_cfb, PROV_CIPHER_MODE_CFB, 192, 8, 64, stream, tsrn_prov_cipher_hw_tdes_ede3_cfb);
// The 8-bit and 1-bit variants report the same mode as plain CFB. Only the mode table tells them
// apart.
TDES_FUNCTIONS(tsrn_tdes_ede3_cfb8, PROV_CIPHER_MODE_CFB, 192, 8, 64, stream, tsrn_prov_cipher_hw_tdes_ede3_cfb8);
TDES_FUNCTIONS(tsrn_tdes_ede3_cfb1, PROV_CIPHER_MODE_CFB, 192, 8, 64, stream, tsrn_prov_cipher_hw_tdes_ede3_cfb1);
// The two-key ciphers take 128 bits, 16 bytes; their key setup reuses K1 as K3.
TDES_FUNCTIONS(tsrn_tdes_ede2_ecb, PROV_CIPHER_MODE_ECB, 128, 64, 0, block, tsrn_prov_cipher_hw_tdes_ede2_ecb);
TDES_FUNCTIONS(tsrn_tdes_ede2_cbc, PROV_CIPHER_MODE_CBC, 128, 64, 64, block, tsrn_prov_cipher_hw_tdes_ede2_cbc);
TDES_FUNCTIONS(tsrn_tdes_ede2_ofb, PROV_CIPHER_MODE_OFB, 128, 8, 64, stream, tsrn_prov_cipher_hw_tdes_ede2_ofb);
TDES_FUNCTIONS(tsrn_tdes_ede2_cfb, PROV_CIPHER_MODE_CFB, 128, 8, 64, stream, tsrn_prov_cipher_hw_tdes_ede2_cfb);
