/* Steps of library initialisation owned by other parts of the library. */
#ifndef TESSARN_INTERNAL_INIT_H
#define TESSARN_INTERNAL_INIT_H

#include <stdint.h>
#include <tessarn/crypto.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Configuration: load a file and apply its modules to the global default
 * context (the module loader). */
int tsrn_conf_modules_load_file_at_init(const char *filename, const char *appname,
                                        unsigned long flags);
int tsrn_conf_load_at_init(const TESSARN_INIT_SETTINGS *settings);
void tsrn_conf_disable_at_init(void);

/* Legacy cipher and digest name registration. */
void evp_add_all_ciphers(void);
void evp_add_all_digests(void);

/* Asynchronous jobs: process-wide set-up. */
int async_init(void);

/* The TLS library registers its reason-text loader here when it starts. */
TSRN_EXPORT void tsrn_init_set_tls_strings_loader(int (*loader)(void));

const char *tsrn_default_modules_dir(void);
const char *tsrn_default_config_dir(void);
const char *tsrn_install_context_name(void);

/* Whether TESSARN_cleanup() was called. */
int tsrn_init_cleanup_requested(void);

#ifdef __cplusplus
}
#endif
#endif
