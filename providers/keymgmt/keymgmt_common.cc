// Shared pieces of the default provider's key managers.
#include "keymgmt_common.h"

#include <cstring>

#include "crypto/bn.h"
#include "internal/libctx.h"
#include "tessarn/params_util.h"

namespace tsrn_km {

namespace {

int relay_progress(int a, int b, BN_PROGRESS_CB *cb)
{
    auto *p = static_cast<Progress *>(cb->arg);
    TSRN_PARAM params[3] = {TSRN_PARAM_construct_int("potential", &a),
                            TSRN_PARAM_construct_int("iteration", &b),
                            TSRN_PARAM_construct_end()};
    return p->cb(params, p->arg);
}

}  // namespace

BN_PROGRESS_CB *progress_bridge(Progress *p)
{
    if (p == nullptr || p->cb == nullptr)
        return nullptr;
    BN_PROGRESS_CB *cb = BN_PROGRESS_CB_create();
    if (cb != nullptr)
        BN_PROGRESS_CB_set_int_callback(cb, relay_progress, p);
    return cb;
}

int export_built(TSRN_PARAM_BLD *bld, TSRN_CALLBACK *cb, void *arg)
{
    TSRN_PARAM *params = TSRN_PARAM_BLD_to_param(bld);
    if (params == nullptr)
        return 0;
    const int ret = cb(params, arg);
    TSRN_PARAM_clear_free(params);
    return ret;
}

void *take_reference(const void *reference, size_t reference_sz)
{
    if (reference == nullptr || reference_sz != sizeof(void *))
        return nullptr;
    void **slot = static_cast<void **>(const_cast<void *>(reference));
    void *obj = *slot;
    *slot = nullptr;
    return obj;
}

void *legacy_object(const TSRN_PARAM params[])
{
    const TSRN_PARAM *p =
        params == nullptr ? nullptr : TSRN_PARAM_locate_const(params, "legacy-object");
    const void *obj = nullptr;
    if (p == nullptr || !TSRN_PARAM_get_octet_ptr(p, &obj, nullptr))
        return nullptr;
    return const_cast<void *>(obj);
}

bool same_libctx(TSRN_LIB_CTX *key_ctx, void *provctx)
{
    return tsrn_lib_ctx_resolve(key_ctx) == tsrn_lib_ctx_resolve(libctx_of(provctx));
}

bool no_repeats(const TSRN_PARAM params[], const char *const *names, size_t n)
{
    for (const TSRN_PARAM *p = params; p != nullptr && p->key != nullptr; p++) {
        bool known = false;
        for (size_t i = 0; i < n && !known; i++)
            known = std::strcmp(p->key, names[i]) == 0;
        if (!known)
            continue;
        for (const TSRN_PARAM *q = params; q != p; q++)
            if (std::strcmp(q->key, p->key) == 0) {
                ERR_raise_data(ERR_LIB_PROV, PROV_R_REPEATED_PARAMETER, "param %s is repeated",
                               p->key);
                return false;
            }
    }
    return true;
}

void secret_free(unsigned char **data, size_t *len)
{
    TSRN_clear_free(*data, *len);
    *data = nullptr;
    *len = 0;
}

bool replace_string(char **slot, const TSRN_PARAM *p)
{
    const char *s = nullptr;
    if (!TSRN_PARAM_get_utf8_string_ptr(p, &s))
        return false;
    char *copy = TSRN_strdup(s);
    if (copy == nullptr)
        return false;
    TSRN_free(*slot);
    *slot = copy;
    return true;
}

}  // namespace tsrn_km
