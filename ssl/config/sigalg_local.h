// Signature schemes: the interface shared by the table, the choice and the
// suitability checks.
#pragma once

#include "config_local.h"

constexpr size_t kBuiltinSigalgs = 31;

const TLS_SIGALG_RECORD *tls1_builtin_sigalgs(void);
const TLS_SIGALG_RECORD *tls1_md5_sha1_sigalg(void);
const TLS_SIGALG_RECORD *tls1_lookup_sigalg(const SSL_CTX *ctx, uint16_t sigalg);
void ssl_ctx_free_groups(SSL_CTX *ctx);
int tls1_set_sigalgs_list(const SSL_CTX *ctx, CERT *c, const char *str, int client);
int tls1_set_sigalgs_from_nids(CERT *c, const int *psig_nids, size_t salglen, int client);
size_t tls1_get_own_sigalgs(const SSL_CONNECTION *s, int sent, const uint16_t **psigs);
int tls1_store_peer_sigalgs(SSL_CONNECTION *s, const unsigned char *body, size_t len, int cert);
int tls12_copy_sigalgs(SSL_CONNECTION *s, WPACKET *pkt, const uint16_t *psig, size_t psiglen);
int tls1_sigalg_permitted(const SSL_CONNECTION *s, int op, const TLS_SIGALG_RECORD *lu);
int tls1_sigalg_usable_for_versions(const SSL_CONNECTION *s, const TLS_SIGALG_RECORD *lu);
int tls1_sigalg_strength_bits(const SSL_CTX *ctx, const TLS_SIGALG_RECORD *lu);
int tls1_build_shared_sigalgs(SSL_CONNECTION *s);
int tls1_set_server_sigalgs(SSL_CONNECTION *s);
int tls1_apply_peer_sigalgs(SSL_CONNECTION *s);
int tls12_check_peer_sigalg(SSL_CONNECTION *s, uint16_t sig, EVP_PKEY *pkey);
int tls_choose_sigalg(SSL_CONNECTION *s, int fatalerrs);
const TLS_SIGALG_RECORD *tls1_find_tls13_sigalg(SSL_CONNECTION *s, X509 *x, EVP_PKEY *pkey);
int tls1_compute_disabled_masks(SSL_CONNECTION *s);
int tls1_tls13_in_use(const SSL_CONNECTION *s);
// The default scheme of the key's certificate index as the peer's scheme.
int tls1_record_default_peer_sigalg(SSL_CONNECTION *s, EVP_PKEY *pkey);
// The scheme's digest (none without hash); 0 when its hash has no digest.
int tls1_sigalg_digest(const SSL_CTX *ctx, const TLS_SIGALG_RECORD *lu, const EVP_MD **pmd);
// Whether an enabled EC scheme of the configured (else default) list names
// that curve.
int tls1_sigalgs_name_curve(const SSL_CONNECTION *s, int curve);
