/* Library-context look-ups needed by the runtime core. */
#ifndef TESSARN_INTERNAL_LIBCTX_H
#define TESSARN_INTERNAL_LIBCTX_H

#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* NULL resolves to the thread's current default context. */
TSRN_LIB_CTX *tsrn_lib_ctx_resolve(TSRN_LIB_CTX *ctx);

#ifdef __cplusplus
}
#endif
#endif
