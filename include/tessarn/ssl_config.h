/* The TLS configuration: option bits, the certificate set and security
 * levels, groups and signature schemes, certificate, key and
 * server-information loading, connection settings and configuration
 * commands. Included by tessarn/ssl.h. */
#ifndef TESSARN_SSL_CONFIG_H
#define TESSARN_SSL_CONFIG_H

#include <stddef.h>
#include <stdint.h>

#include <tessarn/macros.h>
#include <tessarn/types.h>
#include <tessarn/pem.h>
#include <tessarn/x509.h>
#include <tessarn/x509_vfy.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Offers the calls and constants with which a program configures TLS on a context (struct
   ssl_ctx_st) or on one connection (struct ssl_st). Settings travel by two roads: exported
   functions with typed parameters, and macros that expand to SSL_CTX_ctrl or SSL_ctrl with a
   command number, an integer and a pointer. A third group works through an SSL_CONF_CTX, which is
   pointed at a context or a connection and then takes settings as command and value strings. Both
   structs are only declared here, so callers hold pointers and cannot reach the fields. */
struct ssl_st;
struct ssl_ctx_st;

/* ---- Alerts the configuration raises ---- */
#define SSL_AD_ILLEGAL_PARAMETER 47
/* Alert numbers are the TLS protocol's own codes and go on the wire as one byte, so they cannot be
   renumbered. */
#define SSL_AD_DECODE_ERROR 50

/* ---- Option bits of the configuration commands ---- */
#define SSL_OP_NO_EXTENDED_MASTER_SECRET 0x00000001ULL
#define SSL_OP_LEGACY_SERVER_CONNECT 0x00000004ULL
#define SSL_OP_ENABLE_KTLS 0x00000008ULL
#define SSL_OP_IGNORE_UNEXPECTED_EOF 0x00000080ULL
#define SSL_OP_ALLOW_CLIENT_RENEGOTIATION 0x00000100ULL
#define SSL_OP_DISABLE_TLSEXT_CA_NAMES 0x00000200ULL
#define SSL_OP_ALLOW_NO_DHE_KEX 0x00000400ULL
#define SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS 0x00000800ULL
#define SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION 0x00010000ULL
#define SSL_OP_NO_COMPRESSION 0x00020000ULL
#define SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION 0x00040000ULL
#define SSL_OP_NO_ENCRYPT_THEN_MAC 0x00080000ULL
#define SSL_OP_ENABLE_MIDDLEBOX_COMPAT 0x00100000ULL
#define SSL_OP_PRIORITIZE_CHACHA 0x00200000ULL
#define SSL_OP_SERVER_PREFERENCE 0x00400000ULL
#define SSL_OP_NO_ANTI_REPLAY 0x01000000ULL
#define SSL_OP_NO_SSLv3 0x02000000ULL
#define SSL_OP_NO_RENEGOTIATION 0x40000000ULL
/* From here on the bits lie above bit 31. An option mask must stay in a uint64_t, as in
   SSL_clear_options; stored in a 32-bit integer, 0x100000000 becomes 0 and the option is lost
   without an error. */
#define SSL_OP_NO_TX_CERTIFICATE_COMPRESSION 0x100000000ULL
#define SSL_OP_NO_RX_CERTIFICATE_COMPRESSION 0x200000000ULL
#define SSL_OP_ENABLE_KTLS_TX_ZEROCOPY_SENDFILE 0x400000000ULL
/* Independent of SSL_OP_ALLOW_NO_DHE_KEX (0x400): setting one bit does not set the other, so a
   caller that wants both must pass both. */
#define SSL_OP_PREFER_NO_DHE_KEX 0x800000000ULL
#define SSL_OP_LEGACY_EC_POINT_FORMATS 0x1000000000ULL
/* A fixed mask, not the union of the options above. 0x80000850 is 0x80000000 + 0x800 + 0x40 +
   0x10, and of these only 0x800 (SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS) has a name in this list. */
#define SSL_OP_ALL 0x80000850ULL
/* SSL_OP_ALL without bit 0x10, so clearing SSL_OP_ALL also clears everything set through
   SSL_OP_BUGS, but not the reverse. */
#define SSL_OP_BUGS 0x80000840ULL

/* ---- Controls of the configuration ---- */
#define SSL_CTRL_SET_TMP_ECDH_GROUP 4
#define SSL_CTRL_CHAIN 88
#define SSL_CTRL_CHAIN_CERT 89
#define SSL_CTRL_GET_GROUPS 90
#define SSL_CTRL_SET_GROUPS 91
#define SSL_CTRL_GET_SHARED_GROUP 93
#define SSL_CTRL_SET_SIGALGS 97
#define SSL_CTRL_SET_CLIENT_SIGALGS 101
#define SSL_CTRL_BUILD_CERT_CHAIN 105
#define SSL_CTRL_SET_VERIFY_CERT_STORE 106
#define SSL_CTRL_SET_CHAIN_CERT_STORE 107
#define SSL_CTRL_GET_CHAIN_CERTS 115
#define SSL_CTRL_SELECT_CURRENT_CERT 116
#define SSL_CTRL_SET_CURRENT_CERT 117
/* The list is not in numeric order. Before adding a command, also check the numbers that macros
   below pass as bare literals: 33, 78, 92, 98, 99, 100 and 102 are in use without a name here. */
#define SSL_CTRL_GET_RI_SUPPORT 76
#define SSL_CTRL_GET_RAW_CIPHERLIST 110
#define SSL_CTRL_GET_EXTMS_SUPPORT 122
#define SSL_CTRL_GET_NEGOTIATED_GROUP 134
#define SSL_CTRL_GET0_IMPLEMENTED_GROUPS 139
#define SSL_CTX_get0_implemented_groups(ctx, all, out) \
    SSL_CTX_ctrl(ctx, SSL_CTRL_GET0_IMPLEMENTED_GROUPS, all, (void *)(out))
#define SSL_CTRL_GET_IANA_GROUPS 135
#define SSL_CTRL_GET_VERIFY_CERT_STORE 137
#define SSL_CTRL_GET_CHAIN_CERT_STORE 138
#define SSL_CTRL_SET_RETRY_VERIFY 136

/* Plain choices, not bits, so they must not be combined with OR. */
#define SSL_CERT_SET_FIRST 1
#define SSL_CERT_SET_NEXT 2
#define SSL_CERT_FLAG_SUITEB_128_LOS_ONLY 0x10000U
#define SSL_CERT_FLAG_SUITEB_192_LOS 0x20000U
/* Equals the two flags above together (0x10000 | 0x20000). A test such as flags &
   SSL_CERT_FLAG_SUITEB_128_LOS is therefore nonzero for any of the three; to tell them apart, mask
   with this value and compare the result. */
#define SSL_CERT_FLAG_SUITEB_128_LOS 0x30000U

/* Separate bits for the flags argument of SSL_CTX_build_cert_chain; NO_ROOT with CHECK, for
   example, is 0x2 | 0x4 = 0x6. */
#define SSL_BUILD_CHAIN_FLAG_UNTRUSTED 0x1
#define SSL_BUILD_CHAIN_FLAG_NO_ROOT 0x2
#define SSL_BUILD_CHAIN_FLAG_CHECK 0x4
#define SSL_BUILD_CHAIN_FLAG_IGNORE_ERROR 0x8
#define SSL_BUILD_CHAIN_FLAG_CLEAR_ERROR 0x10

#define SSL_CTX_set1_groups_list(ctx, s) SSL_CTX_ctrl(ctx, 92, 0, (char *)(s))
#define SSL_set1_groups_list(s, l) SSL_ctrl(s, 92, 0, (char *)(l))
/* The cast to int * accepts any pointer, so the compiler will not notice an array of another
   element type, such as uint16_t. n travels as the integer argument. */
#define SSL_CTX_set1_groups(ctx, glist, n) SSL_CTX_ctrl(ctx, SSL_CTRL_SET_GROUPS, n, (int *)(glist))
#define SSL_get_shared_group(s, n) SSL_ctrl(s, SSL_CTRL_GET_SHARED_GROUP, n, NULL)
/* The text form has its own command, 98, next to 97 for the array form SSL_CTX_set1_sigalgs; the
   two are not interchangeable, since the pointer means text in one and int elements in the other. */
#define SSL_CTX_set1_sigalgs_list(ctx, s) SSL_CTX_ctrl(ctx, 98, 0, (char *)(s))
#define SSL_set1_sigalgs_list(s, l) SSL_ctrl(s, 98, 0, (char *)(l))
#define SSL_CTX_set1_client_sigalgs_list(ctx, s) SSL_CTX_ctrl(ctx, 102, 0, (char *)(s))
#define SSL_CTX_set1_sigalgs(ctx, l, n) SSL_CTX_ctrl(ctx, SSL_CTRL_SET_SIGALGS, n, (int *)(l))
#define SSL_CTX_set0_chain(ctx, sk) SSL_CTX_ctrl(ctx, SSL_CTRL_CHAIN, 0, (char *)(sk))
/* Differs from SSL_CTX_set0_chain only in the integer argument, 1 instead of 0. That flag is all
   that tells the command which of the two forms was called, so keep it in step with the name. */
#define SSL_CTX_set1_chain(ctx, sk) SSL_CTX_ctrl(ctx, SSL_CTRL_CHAIN, 1, (char *)(sk))
#define SSL_CTX_add0_chain_cert(ctx, x) SSL_CTX_ctrl(ctx, SSL_CTRL_CHAIN_CERT, 0, (char *)(x))
#define SSL_CTX_add1_chain_cert(ctx, x) SSL_CTX_ctrl(ctx, SSL_CTRL_CHAIN_CERT, 1, (char *)(x))
#define SSL_CTX_get0_chain_certs(ctx, px) SSL_CTX_ctrl(ctx, SSL_CTRL_GET_CHAIN_CERTS, 0, px)
#define SSL_CTX_build_cert_chain(ctx, flags) \
    SSL_CTX_ctrl(ctx, SSL_CTRL_BUILD_CERT_CHAIN, flags, NULL)
/* Sets the store through command 106, while SSL_CTX_set1_chain_cert_store uses 107: the two stores
   are configured separately, and setting one does not go through the other's command. */
#define SSL_CTX_set1_verify_cert_store(ctx, st) \
    SSL_CTX_ctrl(ctx, SSL_CTRL_SET_VERIFY_CERT_STORE, 1, (char *)(st))
#define SSL_CTX_set1_chain_cert_store(ctx, st) \
    SSL_CTX_ctrl(ctx, SSL_CTRL_SET_CHAIN_CERT_STORE, 1, (char *)(st))
#define SSL_CTX_set_cert_flags(ctx, op) SSL_CTX_ctrl(ctx, 99, op, NULL)
#define SSL_CTX_clear_cert_flags(ctx, op) SSL_CTX_ctrl(ctx, 100, op, NULL)
#define SSL_set_mode(s, op) SSL_ctrl(s, 33, op, NULL)
#define SSL_clear_mode(s, op) SSL_ctrl(s, 78, op, NULL)
/* Sends the same command as SSL_set_mode with 0 as the bits, so reading relies on command 33
   adding bits to the mode rather than replacing it. Removing bits needs the separate command 78. */
#define SSL_get_mode(s) SSL_ctrl(s, 33, 0, NULL)

/* ---- Security levels ---- */
typedef int (*SSL_security_cb)(const struct ssl_st *s, const struct ssl_ctx_st *ctx, int op,
                               int bits, int nid, void *other, void *ex);
TSRN_EXPORT void SSL_CTX_set_security_level(struct ssl_ctx_st *ctx, int level);
TSRN_EXPORT void SSL_set_security_level(struct ssl_st *s, int level);
TSRN_EXPORT int SSL_get_security_level(const struct ssl_st *s);
TSRN_EXPORT void SSL_CTX_set_security_callback(struct ssl_ctx_st *ctx, SSL_security_cb cb);
TSRN_EXPORT void SSL_set_security_callback(struct ssl_st *s, SSL_security_cb cb);
/* Takes a bare pointer with neither a length nor a release function, so the caller has to keep
   what it points to valid. The callback type has a matching void *ex as its last parameter. */
TSRN_EXPORT void SSL_CTX_set0_security_ex_data(struct ssl_ctx_st *ctx, void *ex);

/* ---- CA names ---- */
TSRN_EXPORT void SSL_CTX_set_ca_names(struct ssl_ctx_st *ctx, TESSARN_STACK *name_list);
TSRN_EXPORT void SSL_set_ca_names(struct ssl_st *s, TESSARN_STACK *name_list);
/* The result is const: callers may read the names but must not change or free the stack through
   it. */
TSRN_EXPORT const TESSARN_STACK *SSL_get_ca_names(const struct ssl_st *s);
TSRN_EXPORT const TESSARN_STACK *SSL_get_client_ca_names(const struct ssl_st *s);
/* Adds to a stack the caller already has, so several files, directories and stores can be gathered
   into one list by repeated calls. */
TSRN_EXPORT int SSL_add_file_cert_subjects_to_stack(TESSARN_STACK *stack, const char *file);
TSRN_EXPORT int SSL_add_dir_cert_subjects_to_stack(TESSARN_STACK *stack, const char *dir);
TSRN_EXPORT int SSL_add_store_cert_subjects_to_stack(TESSARN_STACK *stack, const char *uri);

/* ---- Loading ---- */
#define SSL_FILETYPE_PEM 1
#define SSL_FILETYPE_ASN1 2
TSRN_EXPORT int SSL_CTX_use_certificate(struct ssl_ctx_st *ctx, X509 *x);
TSRN_EXPORT int SSL_use_certificate(struct ssl_st *s, X509 *x);
TSRN_EXPORT int SSL_CTX_use_certificate_file(struct ssl_ctx_st *ctx, const char *file, int type);
TSRN_EXPORT int SSL_CTX_use_PrivateKey(struct ssl_ctx_st *ctx, EVP_PKEY *pkey);
TSRN_EXPORT int SSL_use_PrivateKey(struct ssl_st *s, EVP_PKEY *pkey);
TSRN_EXPORT int SSL_CTX_use_PrivateKey_file(struct ssl_ctx_st *ctx, const char *file, int type);
TSRN_EXPORT int SSL_use_PrivateKey_file(struct ssl_st *s, const char *file, int type);
/* Unlike SSL_CTX_use_certificate_file it has no type parameter, so the caller cannot select
   SSL_FILETYPE_ASN1 here. */
TSRN_EXPORT int SSL_CTX_use_certificate_chain_file(struct ssl_ctx_st *ctx, const char *file);
TSRN_EXPORT int SSL_use_certificate_chain_file(struct ssl_st *s, const char *file);
TSRN_EXPORT int SSL_CTX_use_serverinfo_ex(struct ssl_ctx_st *ctx, unsigned int version,
                                          const unsigned char *serverinfo,
                                          size_t serverinfo_length);
TSRN_EXPORT int SSL_CTX_use_serverinfo_file(struct ssl_ctx_st *ctx, const char *file);
/* The key loading calls take no password callback of their own, so set this and its user data
   before loading an encrypted PEM key. */
TSRN_EXPORT void SSL_CTX_set_default_passwd_cb(struct ssl_ctx_st *ctx, pem_password_cb *cb);
TSRN_EXPORT void SSL_CTX_set_default_passwd_cb_userdata(struct ssl_ctx_st *ctx, void *u);
TSRN_EXPORT void SSL_set_default_passwd_cb(struct ssl_st *s, pem_password_cb *cb);
TSRN_EXPORT void SSL_set_default_passwd_cb_userdata(struct ssl_st *s, void *u);

/* ---- Connection settings ---- */
typedef unsigned int (*SSL_psk_client_cb)(struct ssl_st *ssl, const char *hint, char *identity,
                                          unsigned int max_identity_len, unsigned char *psk,
                                          unsigned int max_psk_len);
TSRN_EXPORT uint64_t SSL_clear_options(struct ssl_st *s, uint64_t op);
TSRN_EXPORT void SSL_set_verify(struct ssl_st *s, int mode,
                                int (*cb)(int preverify_ok, X509_STORE_CTX *x509_ctx));
TSRN_EXPORT int SSL_set_session_id_context(struct ssl_st *s, const unsigned char *sid_ctx,
                                           unsigned int sid_ctx_len);
TSRN_EXPORT int SSL_set_num_tickets(struct ssl_st *s, size_t num_tickets);
TSRN_EXPORT int SSL_set_block_padding_ex(struct ssl_st *s, size_t app_block_size,
                                         size_t hs_block_size);
TSRN_EXPORT int SSL_set_cipher_list(struct ssl_st *s, const char *str);
TSRN_EXPORT int SSL_set0_tmp_dh_pkey(struct ssl_st *s, EVP_PKEY *dhpkey);
/* The callback fills two caller-provided buffers and must stay within max_identity_len and
   max_psk_len. Its result is unsigned, so a negative error code would turn into a huge length. */
TSRN_EXPORT void SSL_set_psk_client_callback(struct ssl_st *s, SSL_psk_client_cb cb);
TSRN_EXPORT void SSL_set_info_callback(struct ssl_st *s,
                                       void (*cb)(const struct ssl_st *ssl, int type, int val));
TSRN_EXPORT X509 *SSL_get_certificate(const struct ssl_st *s);
TSRN_EXPORT int SSL_set1_host(struct ssl_st *s, const char *name);
TSRN_EXPORT void SSL_set_message_callback(
    struct ssl_st *s, void (*cb)(int write_p, int version, int content_type, const void *buf,
                                 size_t len, struct ssl_st *ssl, void *arg));
/* The suites of the connection's list it may use (a new stack; the suites
 * are not copied), or NULL when none qualify. */
TSRN_EXPORT TESSARN_STACK *SSL_get1_supported_ciphers(struct ssl_st *s);

/* ---- Configuration commands ---- */
typedef struct ssl_conf_ctx_st SSL_CONF_CTX;
/* Flags are separate bits; a file-driven server setup that also handles certificates is 0x2 | 0x8
   | 0x20 = 0x2a. */
#define SSL_CONF_FLAG_CMDLINE 0x1
#define SSL_CONF_FLAG_FILE 0x2
#define SSL_CONF_FLAG_CLIENT 0x4
#define SSL_CONF_FLAG_SERVER 0x8
#define SSL_CONF_FLAG_SHOW_ERRORS 0x10
#define SSL_CONF_FLAG_CERTIFICATE 0x20
#define SSL_CONF_FLAG_REQUIRE_PRIVATE 0x40
TSRN_EXPORT SSL_CONF_CTX *SSL_CONF_CTX_new(void);
TSRN_EXPORT void SSL_CONF_CTX_free(SSL_CONF_CTX *cctx);
TSRN_EXPORT unsigned int SSL_CONF_CTX_set_flags(SSL_CONF_CTX *cctx, unsigned int flags);
TSRN_EXPORT int SSL_CONF_CTX_set1_prefix(SSL_CONF_CTX *cctx, const char *pre);
TSRN_EXPORT void SSL_CONF_CTX_set_ssl_ctx(SSL_CONF_CTX *cctx, struct ssl_ctx_st *ctx);
TSRN_EXPORT void SSL_CONF_CTX_set_ssl(SSL_CONF_CTX *cctx, struct ssl_st *s);
TSRN_EXPORT int SSL_CONF_cmd(SSL_CONF_CTX *cctx, const char *cmd, const char *value);
/* Call it after the last SSL_CONF_cmd and before SSL_CONF_CTX_free, and check the result: it
   reports separately from the individual commands. */
TSRN_EXPORT int SSL_CONF_CTX_finish(SSL_CONF_CTX *cctx);

#ifdef __cplusplus
}
#endif
#endif
