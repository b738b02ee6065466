// The "NULL" cipher: data passes through unchanged. For TLS records
// protected only by a MAC, a decrypting context strips the MAC and hands it
// back through "tls-mac".
#include <cstring>

#include "cipher_common.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"

namespace {

// Implements a cipher that copies input to output, with no key, IV or buffered data. Update and
// one-shot calls share one copy routine, so final has nothing left to emit. Init stores the
// direction and a parameter stores the MAC size; when decrypting with a nonzero size, the copy
// routine shortens the output by that amount and records where the MAC lies. The context getter
// then hands out that pointer, which refers to the caller's input, so it must be used while that
// buffer is still intact.
struct NullCtx {
    int enc;                    // 1 after an encrypt init
    size_t tlsmacsize;          // MAC bytes to strip when decrypting
    const unsigned char *tlsmac;  // into the caller's last decrypted record
};

void *null_newctx(void *)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    // Zeroed memory means decrypting with a MAC size of 0, so a new context strips nothing until a
    // size is set.
    return TSRN_zalloc(sizeof(NullCtx));
}

void null_freectx(void *vctx)
{
    TSRN_free(vctx);
}

// A copy carries the direction and the MAC settings along.
void *null_dupctx(void *vctx)
{
    if (!tsrn_prov_is_running() || vctx == nullptr)
        return nullptr;
    // Plain allocation is enough because the assignment fills the whole struct. The copy is
    // shallow: tlsmac in both contexts points into the same record.
    auto *out = static_cast<NullCtx *>(TSRN_malloc(sizeof(NullCtx)));
    if (out != nullptr)
        *out = *static_cast<const NullCtx *>(vctx);
    return out;
}

int null_init(void *vctx, int enc)
{
    if (!tsrn_prov_is_running())
        return 0;
    // Only the direction changes here; the MAC size survives a new init.
    static_cast<NullCtx *>(vctx)->enc = enc;
    return 1;
}

int null_einit(void *vctx, const unsigned char *, size_t, const unsigned char *, size_t,
               const TSRN_PARAM[])
{
    return null_init(vctx, 1);
}

int null_dinit(void *vctx, const unsigned char *, size_t, const unsigned char *, size_t,
               const TSRN_PARAM[])
{
    return null_init(vctx, 0);
}

int null_cipher(void *vctx, unsigned char *out, size_t *outl, size_t outsize,
                const unsigned char *in, size_t inl)
{
    auto *ctx = static_cast<NullCtx *>(vctx);
    if (!tsrn_prov_is_running())
        return 0;
    // With a 20-byte MAC and a 100-byte record, tlsmac becomes in + 80 and inl drops to 80. A
    // record shorter than the MAC must be refused first, or the unsigned subtraction would wrap to
    // a huge length.
    if (!ctx->enc && ctx->tlsmacsize > 0) {
        if (inl < ctx->tlsmacsize)
            return 0;
        // Uses the full record length, so it has to come before inl is reduced.
        ctx->tlsmac = in + inl - ctx->tlsmacsize;
        inl -= ctx->tlsmacsize;
    }
    // Checked after stripping, so the output buffer needs room for the payload only, not the MAC.
    if (outsize < inl)
        return 0;
    // In-place calls need no copy. A null out also skips it, yet the length is still reported
    // through outl.
    if (out != nullptr && out != in && inl > 0)
        std::memcpy(out, in, inl);
    *outl = inl;
    return 1;
}

int null_final(void *, unsigned char *, size_t *outl, size_t)
{
    if (!tsrn_prov_is_running())
        return 0;
    *outl = 0;
    return 1;
}

int null_get_params(TSRN_PARAM params[])
{
    // Passing 8 block bits yields a block size of 1 byte; mode, flags, key length and IV length
    // are all 0.
    return tsrn_cipher_generic_get_params(params, 0, 0, 0, 8, 0);
}

const TSRN_PARAM null_gettable_ctx[] = {
    {TSRN_CIPHER_PARAM_KEYLEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {TSRN_CIPHER_PARAM_IVLEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {TSRN_CIPHER_PARAM_TLS_MAC, TSRN_PARAM_OCTET_PTR, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM null_settable_ctx[] = {
    {TSRN_CIPHER_PARAM_TLS_MAC_SIZE, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *null_gettable_ctx_params(void *, void *)
{
    return null_gettable_ctx;
}

const TSRN_PARAM *null_settable_ctx_params(void *, void *)
{
    return null_settable_ctx;
}

int null_get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    if (vctx == nullptr)
        return 0;
    // The enumerators index c, and N, coming last, gives the size of both tables.
    enum { IVLEN, KEYLEN, TLSMAC, N };
    static const TSRN_CIPHER_PARAM_KEY keys[] = {
        {TSRN_CIPHER_PARAM_IVLEN, IVLEN},
        {TSRN_CIPHER_PARAM_KEYLEN, KEYLEN},
        {TSRN_CIPHER_PARAM_TLS_MAC, TLSMAC},
    };
    const TSRN_PARAM *c[N];
    if (!tsrn_cipher_decode_params(params, keys, N, c, N))
        return 0;
    const auto *ctx = static_cast<const NullCtx *>(vctx);
    auto m = [&](int i) { return const_cast<TSRN_PARAM *>(c[i]); };
    // A null slot in c counts as a parameter not asked for and passes. Key and IV lengths are
    // constant zeros.
    const bool ok = (c[IVLEN] == nullptr || TSRN_PARAM_set_size_t(m(IVLEN), 0))
                    && (c[KEYLEN] == nullptr || TSRN_PARAM_set_size_t(m(KEYLEN), 0))
                    && (c[TLSMAC] == nullptr
                        || TSRN_PARAM_set_octet_ptr(m(TLSMAC), ctx->tlsmac, ctx->tlsmacsize));
    if (!ok) {
        ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    return 1;
}

int null_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    if (vctx == nullptr)
        return 0;
    static const TSRN_CIPHER_PARAM_KEY keys[] = {{TSRN_CIPHER_PARAM_TLS_MAC_SIZE, 0}};
    const TSRN_PARAM *p;
    if (!tsrn_cipher_decode_params(params, keys, 1, &p, 1))
        return 0;
    // Leaving the parameter out keeps the current MAC size and still succeeds.
    if (p != nullptr && !TSRN_PARAM_get_size_t(p, &static_cast<NullCtx *>(vctx)->tlsmacsize)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
        return 0;
    }
    return 1;
}

}  // namespace

// A const object at namespace scope has internal linkage in C++; this extern declaration lets
// other source files link to the table.
extern const TSRN_DISPATCH_ENTRY tsrn_null_functions[];
const TSRN_DISPATCH_ENTRY tsrn_null_functions[] = {
    {TSRN_FUNC_CIPHER_NEWCTX, tsrn_cipher_fn(null_newctx)},
    {TSRN_FUNC_CIPHER_FREECTX, tsrn_cipher_fn(null_freectx)},
    {TSRN_FUNC_CIPHER_DUPCTX, tsrn_cipher_fn(null_dupctx)},
    {TSRN_FUNC_CIPHER_ENCRYPT_INIT, tsrn_cipher_fn(null_einit)},
    {TSRN_FUNC_CIPHER_DECRYPT_INIT, tsrn_cipher_fn(null_dinit)},
    {TSRN_FUNC_CIPHER_UPDATE, tsrn_cipher_fn(null_cipher)},
    {TSRN_FUNC_CIPHER_FINAL, tsrn_cipher_fn(null_final)},
    {TSRN_FUNC_CIPHER_CIPHER, tsrn_cipher_fn(null_cipher)},
    {TSRN_FUNC_CIPHER_GET_PARAMS, tsrn_cipher_fn(null_get_params)},
    {TSRN_FUNC_CIPHER_GETTABLE_PARAMS, tsrn_cipher_fn(tsrn_cipher_generic_gettable_params)},
    {TSRN_FUNC_CIPHER_GET_CTX_PARAMS, tsrn_cipher_fn(null_get_ctx_params)},
    {TSRN_FUNC_CIPHER_SET_CTX_PARAMS, tsrn_cipher_fn(null_set_ctx_params)},
    {TSRN_FUNC_CIPHER_GETTABLE_CTX_PARAMS, tsrn_cipher_fn(null_gettable_ctx_params)},
    {TSRN_FUNC_CIPHER_SETTABLE_CTX_PARAMS, tsrn_cipher_fn(null_settable_ctx_params)},
    {0, nullptr},
};
