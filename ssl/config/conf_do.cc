// Applying a named section of the ssl_conf module (and "system_default" on
// every new context) through the configuration commands.
#include "conf_local.h"
#include "../ssl_later.h"
#include "internal/conf.h"
#include "internal/libctx.h"
#include "tessarn/err.h"

namespace {

// Looks up a named section of the loaded configuration and runs its commands on one connection or
// context through a temporary SSL_CONF_CTX. The system flag selects the lenient mode used for
// defaults, in which a missing section counts as success and command failures are hidden unless
// configuration diagnostics are on. An error mark set at the start lets the lenient paths discard
// whatever was queued on the way.
constexpr char kSystemDefault[] = "system_default";

// Steps 1-3 failed: an error without the system flag, silence with it.
int early_failure(int system)
{
    if (!system)
        return 0;
    ERR_pop_to_mark();
    return 1;
}

}  // namespace

int ssl_do_config(SSL *s, SSL_CTX *ctx, const char *name, int system)
{
    ERR_set_mark();
    SSL_CONNECTION *sc = s != nullptr ? ssl_connection_of(s) : nullptr;
    if (sc == nullptr && ctx == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER);
        return early_failure(system);
    }
    if (name == nullptr && system) {
        name = kSystemDefault;
    } else if (name == nullptr) {
        ERR_raise_data(ERR_LIB_SSL, SSL_R_INVALID_CONFIGURATION_NAME, "name not specified (name == NULL)");
        return early_failure(system);
    }
    // A connection takes precedence over ctx, and the library context that holds the configuration
    // comes from its owning context.
    SSL_CTX *owner = sc != nullptr ? SSL_CONNECTION_GET_CTX(sc) : ctx;
    TSRN_LIB_CTX *libctx = owner->libctx;
    const auto *md = static_cast<const CONF_IMODULE *>(
        tsrn_lib_ctx_get_data(libctx, TSRN_LIB_CTX_SSL_CONF_IMODULE));
    size_t idx = 0;
    if (!conf_ssl_name_find(md, name, &idx)) {
        if (!system)
            ERR_raise_data(ERR_LIB_SSL, SSL_R_INVALID_CONFIGURATION_NAME, "name=%s", name);
        return early_failure(system);
    }
    const char *found = nullptr;
    size_t count = 0;
    const ssl_conf_cmd_st *cmds = conf_ssl_get(md, idx, &found, &count);
    SSL_CONF_CTX *cctx = SSL_CONF_CTX_new();
    if (cctx == nullptr) {
        // Running out of memory fails even in system mode, and the queued errors are kept.
        ERR_clear_last_mark();
        return 0;
    }
    const SSL_METHOD *meth = sc != nullptr ? s->method : ctx->method;
    unsigned int flags = SSL_CONF_FLAG_FILE;
    // System defaults run without the certificate flag, so rows such as "Certificate" are skipped
    // and count as unknown commands.
    if (!system)
        flags |= SSL_CONF_FLAG_CERTIFICATE | SSL_CONF_FLAG_REQUIRE_PRIVATE;
    const int diagnostics = TSRN_LIB_CTX_get_conf_diagnostics(libctx);
    if (diagnostics)
        flags |= SSL_CONF_FLAG_SHOW_ERRORS;
    // A method with no accept function cannot act as a server, so server rows stay hidden; the
    // client test below mirrors this. A method with both functions gets both sets.
    if (meth->accept != ssl_undefined_function)
        flags |= SSL_CONF_FLAG_SERVER;
    if (meth->connect != ssl_undefined_function)
        flags |= SSL_CONF_FLAG_CLIENT;
    SSL_CONF_CTX_set_flags(cctx, flags);
    if (sc != nullptr)
        SSL_CONF_CTX_set_ssl(cctx, s);
    else
        SSL_CONF_CTX_set_ssl_ctx(cctx, ctx);
    // Makes the target's library context the default while commands run, so that code using the
    // default works in the right one. The previous default must be put back before returning.
    TSRN_LIB_CTX *prev = TSRN_LIB_CTX_set0_default(libctx);
    int failures = 0;
    for (size_t i = 0; i < count; i++) {
        char *cmd = nullptr, *arg = nullptr;
        conf_ssl_get_command(cmds, i, &cmd, &arg);
        // A failure is counted but does not stop the loop, so later commands still take effect,
        // and earlier changes are not undone.
        if (SSL_CONF_cmd(cctx, cmd, arg) <= 0)
            failures++;
    }
    // Runs even after failed commands, and must come before the context is freed.
    const int finished = SSL_CONF_CTX_finish(cctx);
    TSRN_LIB_CTX_set0_default(prev);
    SSL_CONF_CTX_free(cctx);
    if (failures == 0 && finished) {
        ERR_pop_to_mark();
        return 1;
    }
    if (!system || diagnostics) {
        ERR_clear_last_mark();
        return 0;
    }
    ERR_pop_to_mark();
    return 1;
}

int ssl_ctx_system_config(SSL_CTX *ctx) { return ssl_do_config(nullptr, ctx, nullptr, 1); }
