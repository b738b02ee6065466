// The ECH configuration store inside the TLS library: the entries as
// decoded, and the reading, copying and checking steps the client and
// server sides use.
#ifndef TESSARN_SSL_ECH_LOCAL_H
#define TESSARN_SSL_ECH_LOCAL_H

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "tessarn/ech.h"
#include "tessarn/evp.h"
#include "tessarn/hpke.h"

struct ssl_ctx_st;
struct ssl_connection_st;

// One extension of an ECHConfig.
struct TSRN_ECHSTORE_EXT {
    uint16_t type;
    uint16_t len;
    unsigned char *val;  // none when len is 0
};

// One ECHConfig.
struct TSRN_ECHSTORE_ENTRY {
    uint16_t version;  // always TSRN_ECH_VERSION when stored
    char *public_name;
    size_t pub_len;
    unsigned char *pub;
    size_t nsuites;
    TSRN_HPKE_CIPHERSUITE *suites;  // each with the configuration's kem_id
    uint8_t max_name_length;
    uint8_t config_id;
    size_t nexts;
    TSRN_ECHSTORE_EXT *exts;  // none without extensions
    time_t loadtime;
    EVP_PKEY *keyshare;  // the matching private key, a counted reference
    int for_retry;
    // The ECHConfig as transmitted, from its version to the end of its
    // extensions: the HPKE info and the retry configurations use it.
    size_t encoded_len;
    unsigned char *encoded;
};

struct tsrn_echstore_st {
    size_t nentries;
    size_t cap;
    TSRN_ECHSTORE_ENTRY **entries;
    TSRN_LIB_CTX *libctx;
    char *propq;
};

// The reader of an ECHConfigList from in; with priv, entries whose public
// key equals priv's take it with for_retry, and the load succeeds only
// when some entry then holds priv.
int ech_read_priv_echconfiglist(TSRN_ECHSTORE *es, BIO *in, EVP_PKEY *priv, int for_retry);
// Decodes the binary list buf and appends its entries: 1, 0 on failure,
// -1 when a configuration's public name was refused (no error recorded).
int ech_decode_and_flatten(TSRN_ECHSTORE *es, EVP_PKEY *priv, int for_retry,
                           const unsigned char *buf, size_t len);
// Whether an entry can be used: a usable suite, no mandatory extension, a
// public name that is a host name and does not look like an IPv4 address.
// 1 yes; 0 no, with an error recorded; -1 no, silently (the public name).
int ech_final_config_checks(const TSRN_ECHSTORE_ENTRY *ee);
// Appends ee (owned by the store afterwards); 0 on allocation failure,
// leaving ee to the caller.
int tsrn_echstore_append(TSRN_ECHSTORE *es, TSRN_ECHSTORE_ENTRY *ee);

TSRN_ECHSTORE *tsrn_echstore_dup(const TSRN_ECHSTORE *es);
TSRN_ECHSTORE_ENTRY *tsrn_echstore_entry_dup(const TSRN_ECHSTORE_ENTRY *ee);
void tsrn_echstore_entry_free(TSRN_ECHSTORE_ENTRY *ee);
void tsrn_echext_free(TSRN_ECHSTORE_EXT *exts, size_t n);
TSRN_ECHSTORE_EXT *tsrn_echext_dup(const TSRN_ECHSTORE_EXT *exts, size_t n);

#endif
