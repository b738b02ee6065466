// Internal interface of the TLS configuration: the certificate set and
// security levels, supported groups, signature schemes, suitability checks,
// loading, settings and configuration commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../ssl_local.h"
#include "tessarn/x509.h"

// ---- Security operations (low 16 bits the check, high 16 the kind) ----
#define SSL_SECOP_OTHER_CIPHER (1 << 16)
#define SSL_SECOP_OTHER_CURVE (2 << 16)
#define SSL_SECOP_OTHER_PKEY (4 << 16)
#define SSL_SECOP_OTHER_SIGALG (5 << 16)
#define SSL_SECOP_OTHER_CERT (6 << 16)
#define SSL_SECOP_CIPHER_SUPPORTED (1 | SSL_SECOP_OTHER_CIPHER)
#define SSL_SECOP_CIPHER_SHARED (2 | SSL_SECOP_OTHER_CIPHER)
#define SSL_SECOP_CIPHER_CHECK (3 | SSL_SECOP_OTHER_CIPHER)
#define SSL_SECOP_CURVE_SUPPORTED (4 | SSL_SECOP_OTHER_CURVE)
#define SSL_SECOP_CURVE_SHARED (5 | SSL_SECOP_OTHER_CURVE)
#define SSL_SECOP_CURVE_CHECK (6 | SSL_SECOP_OTHER_CURVE)
#define SSL_SECOP_TMP_DH (7 | SSL_SECOP_OTHER_PKEY)
#define SSL_SECOP_VERSION 9
#define SSL_SECOP_TICKET 10
#define SSL_SECOP_COMPRESSION 15
#define SSL_SECOP_SIGALG_SUPPORTED (11 | SSL_SECOP_OTHER_SIGALG)
#define SSL_SECOP_SIGALG_SHARED (12 | SSL_SECOP_OTHER_SIGALG)
#define SSL_SECOP_SIGALG_CHECK (13 | SSL_SECOP_OTHER_SIGALG)
#define SSL_SECOP_SIGALG_MASK (14 | SSL_SECOP_OTHER_SIGALG)
#define SSL_SECOP_EE_KEY (16 | SSL_SECOP_OTHER_CERT)
#define SSL_SECOP_CA_KEY (17 | SSL_SECOP_OTHER_CERT)

// ---- Key types of the slots ----
#define SSL_PKEY_RSA 0
#define SSL_PKEY_RSA_PSS_SIGN 1
#define SSL_PKEY_DSA_SIGN 2
#define SSL_PKEY_ECC 3
#define SSL_PKEY_GOST01 4
#define SSL_PKEY_GOST12_256 5
#define SSL_PKEY_GOST12_512 6
#define SSL_PKEY_ED25519 7
#define SSL_PKEY_ED448 8
#define SSL_PKEY_NUM 9

// Certificate-set flags beyond Suite B.
#define SSL_CERT_FLAG_TLS_STRICT 0x1U

// Chain-building flags.
#define SSL_BUILD_CHAIN_FLAG_UNTRUSTED 0x1
#define SSL_BUILD_CHAIN_FLAG_NO_ROOT 0x2
#define SSL_BUILD_CHAIN_FLAG_CHECK 0x4
#define SSL_BUILD_CHAIN_FLAG_IGNORE_ERROR 0x8
#define SSL_BUILD_CHAIN_FLAG_CLEAR_ERROR 0x10

struct SSL_CERT_LOOKUP {
    int nid;
    uint32_t amask;
};

struct TLS_GROUP_RECORD {
    char *tlsname;
    char *realname;
    char *algorithm;
    unsigned int secbits;
    uint16_t group_id;
    int mintls, maxtls, mindtls, maxdtls;
    unsigned int is_kem;
};

struct TLS_SIGALG_RECORD {
    const char *name;
    const char *name12;  // alternative name, or none
    uint16_t sigalg;
    int hash;  // NID, 0 without hash
    int hash_idx;  // digest slot, -1 without hash
    int sig;  // key type NID
    int sig_idx;  // certificate index
    int sigandhash;  // certificate-signature NID
    int curve;  // 0: any
    int enabled;
    int listed;
    int mintls, maxtls, mindtls, maxdtls;
};

struct TLS_PROVIDER_SIGALG {
    char *name, *sigalg_name, *sigalg_oid, *sig_name, *sig_oid, *hash_name, *hash_oid, *keytype,
        *keytype_oid;
    unsigned int code_point, secbits;
    int sig_nid, hash_nid, keytype_nid;
    int mintls, maxtls, mindtls, maxdtls;
};

// Makes room for one more record of a provider table: grows it by 10 zeroed
// records when it is full.
template <typename T>
bool tsrn_table_room(T **table, size_t len, size_t *max_len)
{
    if (len < *max_len)
        return true;
    auto *grown = static_cast<T *>(TSRN_realloc(*table, (*max_len + 10) * sizeof(T)));
    if (grown == nullptr)
        return false;
    memset(static_cast<void *>(grown + len), 0, 10 * sizeof(T));
    *table = grown;
    *max_len += 10;
    return true;
}

// The Suite B entries of a pair (128-bit level, 192-bit level) for the
// certificate-set flags: 0x10000 the first, 0x20000 the second, 0x30000
// both; their number, 0 outside Suite B.
inline size_t tsrn_suiteb_pick(uint32_t cert_flags, const uint16_t *pair, const uint16_t **out)
{
    switch (cert_flags & 0x30000U) {
    case 0x10000U:
        *out = pair;
        return 1;
    case 0x20000U:
        *out = pair + 1;
        return 1;
    case 0x30000U:
        *out = pair;
        return 2;
    default:
        return 0;
    }
}

// ---- Certificate set (cert_set.cc, cert_chain.cc) ----
const SSL_CERT_LOOKUP *ssl_cert_lookup_by_idx(size_t idx, const SSL_CTX *ctx);
const SSL_CERT_LOOKUP *ssl_cert_lookup_by_nid(int nid, size_t *pidx, const SSL_CTX *ctx);
const SSL_CERT_LOOKUP *ssl_cert_lookup_by_pkey(const EVP_PKEY *pk, size_t *pidx,
                                               const SSL_CTX *ctx);
int ssl_cert_slot_disabled(const SSL_CTX *ctx, size_t idx);
int ssl_cert_set0_chain(SSL_CONNECTION *s, SSL_CTX *ctx, TESSARN_STACK *chain);
int ssl_cert_set1_chain(SSL_CONNECTION *s, SSL_CTX *ctx, TESSARN_STACK *chain);
int ssl_cert_add0_chain_cert(SSL_CONNECTION *s, SSL_CTX *ctx, X509 *x);
int ssl_cert_add1_chain_cert(SSL_CONNECTION *s, SSL_CTX *ctx, X509 *x);
int ssl_cert_select_current(CERT *c, X509 *x);
int ssl_cert_set_current(CERT *c, long op);
int ssl_cert_set_cert_store(CERT *c, X509_STORE *store, int chain, int ref);
int ssl_cert_get_cert_store(CERT *c, X509_STORE **pstore, int chain);
int ssl_build_cert_chain(SSL_CONNECTION *s, SSL_CTX *ctx, int flags);
int ssl_verify_internal(SSL_CONNECTION *s, TESSARN_STACK *sk, EVP_PKEY *rpk);
int ssl_verify_cert_chain(SSL_CONNECTION *s, TESSARN_STACK *sk);
int ssl_verify_rpk(SSL_CONNECTION *s, EVP_PKEY *rpk);
int ssl_security_check(const SSL_CONNECTION *s, int op, int bits, int nid, void *other);
int ssl_ctx_security_check(const SSL_CTX *ctx, int op, int bits, int nid, void *other);
int ssl_security_level_bits(const SSL_CONNECTION *s, const SSL_CTX *ctx, int *levelp);
int ssl_security_default_cb(const SSL *s, const SSL_CTX *ctx, int op, int bits, int nid,
                            void *other, void *ex);
int ssl_name_der_compare(const X509_NAME *a, const X509_NAME *b);

// ---- Suitability (suitability.cc) ----
int ssl_cert_key_security(SSL_CONNECTION *s, SSL_CTX *ctx, X509 *x, int is_ee);
int ssl_cert_chain_security(SSL_CONNECTION *s, TESSARN_STACK *sk, X509 *x);
int tls1_cipher_unusable(SSL_CONNECTION *s, const SSL_CIPHER *c, int op);
// A new key holding the DH parameters (none in, none out).
EVP_PKEY *ssl_wrap_dh_params(struct dh_st *dh);
// Chain rating: idx -1 rates the given certificate, key and chain (check
// mode), -2 the current slot, else that slot; the flags, 0 on failure.
int tls1_rate_cert_chain(SSL_CONNECTION *s, X509 *x, EVP_PKEY *pk, TESSARN_STACK *chain, int idx);
void tls1_rate_all_cert_chains(SSL_CONNECTION *s);
int tls1_cert_params_acceptable(SSL_CONNECTION *s, X509 *x, int check_ee_md);
int tls1_cert_signature_acceptable(SSL_CONNECTION *s, X509 *x, int default_nid);
int tls1_issuer_in_ca_names(const TESSARN_STACK *names, X509 *x);

// ---- Groups (groups.cc, group_list.cc) ----
int tls1_set_groups_list(SSL_CTX *ctx, uint16_t **grpext, size_t *grpextlen, uint16_t **ksext,
                         size_t *ksextlen, size_t **tplext, size_t *tplextlen, const char *str);
int tls1_set_groups(uint16_t **grpext, size_t *grpextlen, uint16_t **ksext, size_t *ksextlen,
                    size_t **tplext, size_t *tplextlen, const int *groups, size_t ngroups);
const TLS_GROUP_RECORD *tls1_find_group_by_id(const SSL_CTX *ctx, uint16_t id);
int tls1_group_id_curve_nid(uint16_t id, int keep_unknown);
uint16_t tls1_nid_to_group_id(int nid);
uint16_t tls1_key_group_id(const EVP_PKEY *pkey);
void tls1_get_supported_groups(const SSL_CONNECTION *s, const uint16_t **pgroups,
                               size_t *pgroupslen);
void tls1_get_keyshare_groups(const SSL_CONNECTION *s, const uint16_t **pgroups,
                              size_t *pgroupslen);
void tls1_get_supported_tuples(const SSL_CONNECTION *s, const size_t **ptuples,
                               size_t *ptupleslen);
void tls1_get_ec_point_formats(const SSL_CONNECTION *s, const unsigned char **pformats,
                               size_t *num_formats);
int tls1_group_passes_security(const SSL_CONNECTION *s, uint16_t group_id, int op);
int tls1_group_valid_for_versions(const SSL_CONNECTION *s, uint16_t group_id, int minversion,
                                  int maxversion, int *okfortls13,
                                  const TLS_GROUP_RECORD **pinf);
uint16_t tls1_pick_shared_group(SSL_CONNECTION *s, int nmatch, int grp_class);
int tls1_group_id_acceptable(SSL_CONNECTION *s, uint16_t group_id, int check_own_groups);
int tls1_ecdhe_group_available(SSL_CONNECTION *s, unsigned long cid);
int tls1_ffdhe_group_available(SSL_CONNECTION *s);
EVP_PKEY *ssl_pick_auto_dh_params(SSL_CONNECTION *s);
int tls1_set_peer_encoded_key(EVP_PKEY *pkey, const unsigned char *bytes, size_t len);
// Names of the groups usable between two TLS versions (0: open), sorted by
// code point, pushed onto out (not copied); every alias with all, else the
// first name of each code point.
int tls1_list_implemented_groups(int min_version, int max_version, const TLS_GROUP_RECORD *grps,
                                 size_t num, int all, TESSARN_STACK *out);
#define TSRN_GROUP_CLASS_FFDHE 0
#define TSRN_GROUP_CLASS_ECDHE 1
#define TSRN_GROUP_CLASS_ANY 2
