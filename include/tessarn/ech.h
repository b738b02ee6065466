/*
 * Encrypted Client Hello configurations: the store of ECHConfig values
 * (with their HPKE private keys on a server), reading ECHConfigLists in
 * binary or base64 form, making new configurations, describing entries,
 * and giving a store to a connection.
 */
#ifndef TESSARN_ECH_H
#define TESSARN_ECH_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>
#include <tessarn/macros.h>
#include <tessarn/types.h>
#include <tessarn/bio.h>
#include <tessarn/hpke.h>
#include <tessarn/ssl.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The ECH version of the configurations this library uses. */
#define TSRN_ECH_VERSION 0xfe0d
/* The version new configurations are made for. */
#define TSRN_ECH_CURRENT_VERSION TSRN_ECH_VERSION
/* Inputs of this many bytes or more are refused. */
#define TSRN_ECH_MAX_ECHCONFIGLIST_LEN 1500
/* Extension values in an ECHConfig must be shorter than this. */
#define TSRN_ECH_MAX_ECHCONFIGEXT_LEN 512

/* Connection options: a client without a configuration sends a GREASE ECH
 * extension; a server tries every stored key when the one named fails; a
 * client sends a random config_id. */
#define SSL_OP_ECH_SEND_GREASE (1ULL << 37)
#define SSL_OP_ECH_TRY_ALL_KEYS (1ULL << 38)
#define SSL_OP_ECH_RANDOM_CONFIG_ID (1ULL << 39)
/* The alert a client sends when the server did not accept its ECH. */
#define SSL_AD_ECH_REQUIRED 121

typedef struct tsrn_echstore_st TSRN_ECHSTORE;

TSRN_EXPORT TSRN_ECHSTORE *TSRN_ECHSTORE_new(TSRN_LIB_CTX *libctx, const char *propq);
TSRN_EXPORT void TSRN_ECHSTORE_free(TSRN_ECHSTORE *es);
/* A fresh key pair for suite and one configuration around its public key,
 * appended to the store with its private key. */
TSRN_EXPORT int TSRN_ECHSTORE_new_config(TSRN_ECHSTORE *es, uint16_t echversion,
                                         uint8_t max_name_length, const char *public_name,
                                         TSRN_HPKE_CIPHERSUITE suite);
/* Appends the configurations of an ECHConfigList read from in (binary or
 * base64 text), without private keys. */
TSRN_EXPORT int TSRN_ECHSTORE_read_echconfiglist(TSRN_ECHSTORE *es, BIO *in);
/* Describes entry index: its age in seconds, its public name and a
 * printable form of the configuration (both for the caller to free),
 * whether it holds a private key and whether it may be sent for retry. */
TSRN_EXPORT int TSRN_ECHSTORE_get1_info(TSRN_ECHSTORE *es, int index, time_t *loaded_secs,
                                        char **public_name, char **echconfig, int *has_private,
                                        int *for_retry);

/* Gives the connection its own copy of es (NULL removes ECH). */
TSRN_EXPORT int SSL_set1_echstore(SSL *ssl, TSRN_ECHSTORE *es);

#ifdef __cplusplus
}
#endif
#endif
