// Library context: the minimum the runtime base needs until the full
// context lands — a static default context that NULL resolves to.
#include "tessarn/crypto.h"
#include "internal/libctx.h"

struct tsrn_lib_ctx_st {
    int is_default;
};

namespace {
tsrn_lib_ctx_st default_context{1};
thread_local TSRN_LIB_CTX *thread_override = nullptr;
}

extern "C" {

TSRN_LIB_CTX *tsrn_lib_ctx_resolve(TSRN_LIB_CTX *ctx)
{
    if (ctx != nullptr)
        return ctx;
    return thread_override != nullptr ? thread_override : &default_context;
}

TSRN_LIB_CTX *TSRN_LIB_CTX_set0_default(TSRN_LIB_CTX *ctx)
{
    TSRN_LIB_CTX *current = tsrn_lib_ctx_resolve(nullptr);
    if (ctx != nullptr)
        thread_override = ctx == &default_context ? nullptr : ctx;
    return current;
}

}  // extern "C"
