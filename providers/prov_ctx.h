// The provider context shared by the built-in providers: the core handle
// and the library context they were created for.
#ifndef TESSARN_PROVIDERS_PROV_CTX_H
#define TESSARN_PROVIDERS_PROV_CTX_H

#include "tessarn/core.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/crypto.h"
#include "crypto/prov_util.h"

struct TsrnProvCtx {
    const TSRN_CORE_HANDLE *handle;
    TSRN_CORE_LIBCTX *libctx;
    TSRN_core_get_params_fn *core_get_params;
    BIO_METHOD *corebiometh;  // "BIO to Core filter", owned
};

// Reads the functions a built-in provider needs from the core table and
// records the core's I/O upcalls; false when get_libctx is missing or the
// core BIO method cannot be made.
inline bool tsrn_prov_ctx_setup(TsrnProvCtx *ctx, const TSRN_CORE_HANDLE *handle,
                                const TSRN_DISPATCH_ENTRY *in)
{
    TSRN_core_get_libctx_fn *get_libctx = nullptr;
    ctx->handle = handle;
    tsrn_prov_bio_from_dispatch(in);
    for (; in != nullptr && in->function_id != 0; in++) {
        if (in->function_id == TSRN_FUNC_CORE_GET_LIBCTX)
            get_libctx = TSRN_DISPATCH_FN(TSRN_core_get_libctx_fn, in);
        else if (in->function_id == TSRN_FUNC_CORE_GET_PARAMS)
            ctx->core_get_params = TSRN_DISPATCH_FN(TSRN_core_get_params_fn, in);
    }
    if (get_libctx == nullptr)
        return false;
    ctx->corebiometh = tsrn_bio_prov_init_bio_method();
    if (ctx->corebiometh == nullptr)
        return false;
    ctx->libctx = get_libctx(handle);
    return true;
}

namespace tsrn_prov {

// The library context of a built-in provider's context.
inline TSRN_LIB_CTX *libctx_of(void *provctx)
{
    return reinterpret_cast<TSRN_LIB_CTX *>(static_cast<TsrnProvCtx *>(provctx)->libctx);
}

}  // namespace tsrn_prov

inline void tsrn_prov_ctx_free(void *provctx)
{
    if (provctx != nullptr)
        BIO_meth_free(static_cast<TsrnProvCtx *>(provctx)->corebiometh);
    TSRN_free(provctx);
}

// Records the core's seeding upcalls process-wide: an empty slot takes the
// core's function; false (nothing recorded for the conflicting id) when a
// slot already holds a different one. Ids other than the seeding ones are
// ignored.
bool tsrn_prov_seeding_from_dispatch(const TSRN_DISPATCH_ENTRY *in);
// The recorded seeding upcall with this function id, or null.
TSRN_FUNC_PTR tsrn_prov_seeding_get(int function_id);

// Provider-side seeding: forwards to the core's (user) entropy and nonce
// upcalls recorded at provider start.
size_t tsrn_prov_seed_entropy(void *provctx, unsigned char **pout, int entropy, size_t min_len,
                              size_t max_len);
size_t tsrn_prov_seed_nonce(void *provctx, unsigned char **pout, size_t min_len, size_t max_len,
                            const void *salt, size_t salt_len);
void tsrn_prov_release_entropy(void *provctx, unsigned char *buf, size_t len);
void tsrn_prov_release_nonce(void *provctx, unsigned char *buf, size_t len);

// A provider configuration value from the core, or defval when there is no
// core upcall, the core does not know the name, or its value is null. The
// string belongs to the core.
const char *tsrn_prov_ctx_get_param_string(const TsrnProvCtx *ctx, const char *name,
                                           const char *defval);
// The same value as a boolean: 1 for "1", "yes", "true", "on", 0 for "0",
// "no", "false", "off" (words in any case), defval for anything else.
int tsrn_prov_ctx_get_bool_param(const TsrnProvCtx *ctx, const char *name, int defval);

// The default provider's cipher rows whose availability check passes,
// gathered on the first call (once per process).
const TSRN_ALGORITHM_ROW *tsrn_deflt_exported_ciphers(void);

// The default provider's capability records ("TLS-GROUP", "TLS-SIGALG").
int tsrn_prov_get_capabilities(void *provctx, const char *capability, TSRN_CALLBACK_CAPS *cb,
                               void *arg);

#endif
