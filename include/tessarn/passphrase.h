/*
 * The callback shape through which provider codecs ask for a pass phrase.
 */
#ifndef TESSARN_PASSPHRASE_H
#define TESSARN_PASSPHRASE_H

#include <stddef.h>
#include <tessarn/params.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Fills pass (at most pass_size bytes, not terminated) and *pass_len; 1 or 0.
 * params may carry "info", the prompt information (for example "PEM"). */
typedef int(TSRN_PASSPHRASE_CALLBACK)(char *pass, size_t pass_size, size_t *pass_len,
                                      const TSRN_PARAM params[], void *arg);

#define TSRN_PASSPHRASE_PARAM_INFO "info"

#ifdef __cplusplus
}
#endif
#endif
