/* Configuration modules: shared helpers for the library's own modules. */
#ifndef TESSARN_INTERNAL_CONF_H
#define TESSARN_INTERNAL_CONF_H

#include <stddef.h>
#include <tessarn/conf.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Registers the modules built into the library. */
void CONF_register_builtin_modules(void);
/* Accepted forms: 1/yes/YES/true/TRUE/on/ON and their negatives. */
int tsrn_conf_parse_bool(const char *text, int *value);

int ASN1_add_oid_module(void);
int ASN1_add_stable_module(void);
int EVP_add_alg_module(void);
/* TLS command lists kept by the "ssl_conf" module, read by the TLS library. */
struct ssl_conf_cmd_st;
int conf_add_ssl_module(void);
TSRN_EXPORT int conf_ssl_name_find(const CONF_IMODULE *md, const char *name, size_t *idx);
TSRN_EXPORT struct ssl_conf_cmd_st *conf_ssl_get(const CONF_IMODULE *md, size_t idx, const char **name,
                                     size_t *cnt);
TSRN_EXPORT void conf_ssl_get_command(const struct ssl_conf_cmd_st *cmd, size_t idx, char **cmdstr,
                          char **arg);
/* Registers the "providers" module. */
int tsrn_provider_conf_register(void);
/* Registers the "random" module of the random generators. */
int tsrn_random_conf_module_add(void);

#ifdef __cplusplus
}
#endif
#endif
