// Provider configuration values, read from the core through the get-params
// upcall the provider context kept.
#include <cstring>

#include "internal/ctype.h"
#include "prov_ctx.h"
#include "tessarn/params.h"

const char *tsrn_prov_ctx_get_param_string(const TsrnProvCtx *ctx, const char *name,
                                           const char *defval)
{
    if (ctx == nullptr || ctx->handle == nullptr || ctx->core_get_params == nullptr)
        return defval;
    // The core stores a pointer to its own string here and no text is copied, which is why the
    // size passed below is that of a pointer.
    char *value = nullptr;
    TSRN_PARAM params[2] = {TSRN_PARAM_construct_utf8_ptr(name, &value, sizeof(value)),
                            TSRN_PARAM_construct_end()};
    if (!ctx->core_get_params(ctx->handle, params) || params[0].return_size == TSRN_PARAM_NOT_SET
        || value == nullptr)
        return defval;
    return value;
}

namespace {

// The loop ends at the first terminator, so the last comparison is true only if both strings end
// together: "on" against "one" compares '\0' with 'e' and fails.
bool equals_ignoring_case(const char *a, const char *b)
{
    for (; *a != '\0' && *b != '\0'; a++, b++)
        if (tsrn_ascii_tolower((unsigned char)*a) != tsrn_ascii_tolower((unsigned char)*b))
            return false;
    return *a == *b;
}

}  // namespace

int tsrn_prov_ctx_get_bool_param(const TsrnProvCtx *ctx, const char *name, int defval)
{
    // Null as the default tells an unset value apart from any text. "Yes" gives 1 and "OFF" gives
    // 0, while "2" matches neither list and gives defval.
    const char *v = tsrn_prov_ctx_get_param_string(ctx, name, nullptr);
    if (v == nullptr)
        return defval;
    if (strcmp(v, "1") == 0 || equals_ignoring_case(v, "yes") || equals_ignoring_case(v, "true")
        || equals_ignoring_case(v, "on"))
        return 1;
    if (strcmp(v, "0") == 0 || equals_ignoring_case(v, "no") || equals_ignoring_case(v, "false")
        || equals_ignoring_case(v, "off"))
        return 0;
    return defval;
}
