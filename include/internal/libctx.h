/* Library-context look-ups needed by the runtime core. */
#ifndef TESSARN_INTERNAL_LIBCTX_H
#define TESSARN_INTERNAL_LIBCTX_H

#include <tessarn/macros.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* NULL resolves to the thread's current default context. */
TSRN_LIB_CTX *tsrn_lib_ctx_resolve(TSRN_LIB_CTX *ctx);
/* Makes ctx the calling thread's default and returns the previous default
 * (NULL only reports; the global default clears the thread's override). */
TSRN_EXPORT TSRN_LIB_CTX *TSRN_LIB_CTX_set0_default(TSRN_LIB_CTX *ctx);

#ifdef __cplusplus
}
#endif
#endif
