// The "ssl_conf" module: named lists of TLS configuration commands, kept in
// the library context for the TLS library to apply when it creates contexts.
#include <string.h>

#include <tessarn/conf.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>

#include "internal/conf.h"
#include "internal/libctx.h"

// Turns a configuration section into an in-memory table of named command lists and serves lookups
// on it. ssl_module_init builds the whole table from the parsed configuration and hangs it on the
// module instance as user data; ssl_module_free takes it down again, also when the build fails
// halfway. Readers go from a name to an index with conf_ssl_name_find, from the index to a command
// array with conf_ssl_get, and then pick out single commands. What they receive still belongs to
// the table and dies with it.
struct ssl_conf_cmd_st {
    char *cmd;
    char *arg;
};

namespace {

struct SslConfName {
    char *name;
    ssl_conf_cmd_st *cmds;
    size_t cmd_count;
};

struct SslConfStore {
    SslConfName *names;
    size_t names_count;
};

void ssl_module_free(CONF_IMODULE *md)
{
    auto *store = static_cast<SslConfStore *>(CONF_imodule_get_usr_data(md));
    if (store == nullptr)
        return;
    // The instance lets go of the table and the context lets go of the instance before anything is
    // freed, so neither still leads to released memory.
    CONF_imodule_set_usr_data(md, nullptr);
    tsrn_lib_ctx_detach_tls_conf(nullptr, md);
    for (size_t i = 0; i < store->names_count; i++) {
        SslConfName *n = &store->names[i];
        for (size_t j = 0; j < n->cmd_count; j++) {
            TSRN_free(n->cmds[j].cmd);
            TSRN_free(n->cmds[j].arg);
        }
        TSRN_free(n->cmds);
        TSRN_free(n->name);
    }
    TSRN_free(store->names);
    TSRN_free(store);
}

int ssl_module_init(CONF_IMODULE *md, const CONF *cnf)
{
    const char *section = CONF_imodule_get_value(md);
    TESSARN_STACK *sect = NCONF_get_section(cnf, section);
    if (TESSARN_sk_num(sect) <= 0) {
        ERR_raise_data(ERR_LIB_CONF,
                       sect == nullptr ? CONF_R_SSL_SECTION_NOT_FOUND : CONF_R_SSL_SECTION_EMPTY,
                       "section=%s", section);
        return 0;
    }
    // Drops the table of an earlier run, but only once the new section is known to have entries; a
    // rejected section leaves the old table in place.
    ssl_module_free(md);
    size_t cnt = (size_t)TESSARN_sk_num(sect);
    auto *store = static_cast<SslConfStore *>(TSRN_zalloc(sizeof(SslConfStore)));
    if (store == nullptr)
        return 0;
    store->names = static_cast<SslConfName *>(TSRN_zalloc(sizeof(SslConfName) * cnt));
    if (store->names == nullptr) {
        TSRN_free(store);
        return 0;
    }
    store->names_count = cnt;
    // Hung on the instance before it is filled, so that the err path can free a half-built table
    // through ssl_module_free. Zeroed entries make the unfilled names and commands null there.
    CONF_imodule_set_usr_data(md, store);
    TSRN_LIB_CTX *ctx = NCONF_get0_libctx(cnf);
    if (ctx == nullptr)
        ctx = tsrn_lib_ctx_get_current_default();
    (void)tsrn_lib_ctx_attach_tls_conf(ctx, md);

    for (size_t i = 0; i < cnt; i++) {
        auto *sv = static_cast<CONF_VALUE *>(TESSARN_sk_value(sect, (int)i));
        TESSARN_STACK *cmds = NCONF_get_section(cnf, sv->value);
        if (TESSARN_sk_num(cmds) <= 0) {
            ERR_raise_data(ERR_LIB_CONF,
                           cmds == nullptr ? CONF_R_SSL_COMMAND_SECTION_NOT_FOUND
                                           : CONF_R_SSL_COMMAND_SECTION_EMPTY,
                           "name=%s, value=%s", sv->name, sv->value);
            goto err;
        }
        SslConfName *n = &store->names[i];
        n->name = TSRN_strdup(sv->name);
        if (n->name == nullptr)
            goto err;
        size_t ncmd = (size_t)TESSARN_sk_num(cmds);
        n->cmds = static_cast<ssl_conf_cmd_st *>(TSRN_zalloc(sizeof(ssl_conf_cmd_st) * ncmd));
        if (n->cmds == nullptr)
            goto err;
        n->cmd_count = ncmd;
        for (size_t j = 0; j < ncmd; j++) {
            auto *cv = static_cast<CONF_VALUE *>(TESSARN_sk_value(cmds, (int)j));
            const char *dot = strchr(cv->name, '.');
            // Only the part up to the first dot is dropped: "1.Options" gives "Options", "a.b.c"
            // gives "b.c", and a name without a dot is kept whole.
            n->cmds[j].cmd = TSRN_strdup(dot != nullptr ? dot + 1 : cv->name);
            n->cmds[j].arg = TSRN_strdup(cv->value);
            if (n->cmds[j].cmd == nullptr || n->cmds[j].arg == nullptr)
                goto err;
        }
    }
    return 1;
err:
    ssl_module_free(md);
    return 0;
}

}  // namespace

extern "C" {

int conf_add_ssl_module(void)
{
    return CONF_module_register("ssl_conf", ssl_module_init, ssl_module_free);
}

int conf_ssl_name_find(const CONF_IMODULE *md, const char *name, size_t *idx)
{
    if (md == nullptr || name == nullptr)
        return 0;
    auto *store = static_cast<SslConfStore *>(CONF_imodule_get_usr_data(md));
    if (store == nullptr || store->names == nullptr)
        return 0;
    // The first match wins when a name occurs twice; idx is written only on a match.
    for (size_t i = 0; i < store->names_count; i++) {
        if (strcmp(store->names[i].name, name) == 0) {
            *idx = i;
            return 1;
        }
    }
    return 0;
}

ssl_conf_cmd_st *conf_ssl_get(const CONF_IMODULE *md, size_t idx, const char **name,
                              size_t *cnt)
{
    if (md == nullptr)
        return nullptr;
    auto *store = static_cast<SslConfStore *>(CONF_imodule_get_usr_data(md));
    // An index past the end gives null and leaves name and cnt untouched.
    if (store == nullptr || idx >= store->names_count)
        return nullptr;
    *name = store->names[idx].name;
    *cnt = store->names[idx].cmd_count;
    return store->names[idx].cmds;
}

void conf_ssl_get_command(const ssl_conf_cmd_st *cmd, size_t idx, char **cmdstr, char **arg)
{
    *cmdstr = cmd[idx].cmd;
    *arg = cmd[idx].arg;
}

}  // extern "C"
