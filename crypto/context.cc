// Library context: the minimum the runtime base needs until the full
// context lands — a static default context that NULL resolves to.
#include "tessarn/crypto.h"
#include "internal/libctx.h"

struct tsrn_lib_ctx_st {
    int is_default;
};

namespace {
tsrn_lib_ctx_st default_context{1};
}

extern "C" {

TSRN_LIB_CTX *tsrn_lib_ctx_resolve(TSRN_LIB_CTX *ctx)
{
    return ctx != nullptr ? ctx : &default_context;
}

}  // extern "C"
