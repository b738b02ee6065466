// The records behind the certificate-transparency types; shared by the
// files of this directory only.
#ifndef TESSARN_CRYPTO_CT_LOCAL_H
#define TESSARN_CRYPTO_CT_LOCAL_H

#include <stddef.h>
#include <stdint.h>

#include <tessarn/ct.h>

// The byte sizes of a version-1 SCT: version, log id, timestamp and the
// extensions length come first; the signature part starts with the two
// algorithm bytes and the signature length.
constexpr size_t kSctV1FixedLen = 1 + CT_V1_HASHLEN + 8 + 2;  // 43
constexpr size_t kSctSigHeaderLen = 4;
constexpr size_t kSctMaxLen = 0xffff;

struct sct_st {
    int version;  // SCT_VERSION_NOT_SET, SCT_VERSION_V1 or unknown
    unsigned char *sct;  // the whole encoding, for versions other than 1
    size_t sct_len;
    unsigned char *log_id;
    size_t log_id_len;
    uint64_t timestamp;  // milliseconds since 1970
    unsigned char *ext;
    size_t ext_len;
    unsigned char hash_alg;
    unsigned char sig_alg;
    unsigned char *sig;
    size_t sig_len;
    int entry_type;
    int source;
    int validation_status;
};

struct ctlog_st {
    TSRN_LIB_CTX *libctx;
    char *propq;
    char *name;
    uint8_t log_id[CT_V1_HASHLEN];
    EVP_PKEY *public_key;
};

struct ctlog_store_st {
    TSRN_LIB_CTX *libctx;
    char *propq;
    TESSARN_STACK *logs;  // CTLOG, owned
};

struct ct_policy_ctx_st {
    X509 *cert;
    X509 *issuer;
    CTLOG_STORE *log_store;  // shared, not owned
    uint64_t epoch_time_in_ms;
    TSRN_LIB_CTX *libctx;
    char *propq;
};

struct sct_ctx_st {
    EVP_PKEY *pkey;
    unsigned char *pkeyhash;
    size_t pkeyhashlen;
    unsigned char *ihash;
    size_t ihashlen;
    unsigned char *certder;
    size_t certderlen;
    unsigned char *preder;
    size_t preder_len;
    uint64_t epoch_time_in_ms;
    TSRN_LIB_CTX *libctx;
    char *propq;
};

#endif
