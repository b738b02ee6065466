// Internal entry points of the handshake keys: the transcript, the digest
// choice of the negotiated suite, the TLS 1.0-1.2 PRF and the TLS 1.3
// expansion and extraction steps. The key-schedule words of the
// version-family records are declared in ssl_later.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../record/rec_glue.h"
#include "../session/ssl_sess_local.h"
#include "../ssl_later.h"
#include "../ssl_local.h"

// A fatal handshake failure with its alert and reason.
#define TSRN_HS_FATAL(s, al, r) tsrn_statem_fatal((s), (al), (r), nullptr)

// TLS 1.3 change-cipher-state flags.
#define SSL3_CC_READ 0x001
#define SSL3_CC_WRITE 0x002
#define SSL3_CC_CLIENT 0x010
#define SSL3_CC_SERVER 0x020
#define SSL3_CC_EARLY 0x040
#define SSL3_CC_HANDSHAKE 0x080
#define SSL3_CC_APPLICATION 0x100
#define SSL3_CC_EPOCH_UNCHANGED 0x200
// TLS 1.0-1.2 change-cipher-state selectors.
#define SSL3_CHANGE_CIPHER_CLIENT_WRITE 0x12
#define SSL3_CHANGE_CIPHER_SERVER_READ 0x21

// Protocol-flag and MAC-flag bits of the pending cipher state.
#define TLS1_FLAGS_ENCRYPT_THEN_MAC_READ 0x0100U
#define TLS1_FLAGS_ENCRYPT_THEN_MAC_WRITE 0x0400U
#define SSL_MAC_FLAG_READ_MAC_STREAM 1U
#define SSL_MAC_FLAG_WRITE_MAC_STREAM 2U
#define SSL_MAC_FLAG_READ_MAC_TLSTREE 4U
#define SSL_MAC_FLAG_WRITE_MAC_TLSTREE 8U

#define SSL3_MT_MESSAGE_HASH 254
#define TSRN_MAX_HANDSHAKE_HASH 128
#define SSL3_MASTER_SECRET_SIZE 48

// ---- Transcript ----
int ssl3_init_finished_mac(SSL_CONNECTION *s);
int ssl3_finish_mac(SSL_CONNECTION *s, const unsigned char *buf, size_t len);
int ssl3_digest_cached_records(SSL_CONNECTION *s, int keep);
void ssl3_release_transcript(SSL_CONNECTION *s);
void ssl3_discard_key_block(SSL_CONNECTION *s);
int dtls13_hash_handshake_messages(EVP_MD_CTX *ctx, const unsigned char *p, size_t len);
// The hash of the transcript so far, the running digest left as it is.
int ssl_handshake_hash(SSL_CONNECTION *s, unsigned char *out, size_t outlen, size_t *hashlen);

// ---- Digests of the negotiated suite ----
// The suite's PRF flags as the version family uses them (-1 without a
// suite); byte 0 selects the handshake digest, byte 1 the PRF digest.
long ssl_effective_prf_flags(const SSL_CONNECTION *s);
const EVP_MD *ssl_handshake_digest(const SSL_CONNECTION *s);
const EVP_MD *ssl_prf_digest(const SSL_CONNECTION *s);

// ---- TLS 1.0-1.2 ----
int tls1_PRF(SSL_CONNECTION *s, const void *seed1, size_t seed1_len, const void *seed2,
             size_t seed2_len, const void *seed3, size_t seed3_len, const void *seed4,
             size_t seed4_len, const void *seed5, size_t seed5_len, const unsigned char *sec,
             size_t slen, unsigned char *out, size_t olen, int fatal);

// ---- TLS 1.3 ----
int hkdf_expand(TSRN_LIB_CTX *libctx, const char *propq, const EVP_MD *md,
                const unsigned char *secret, const unsigned char *prefix, size_t prefixlen,
                const unsigned char *label, size_t labellen, const unsigned char *data,
                size_t datalen, unsigned char *out, size_t outlen, int raise_error);
// The same through a KDF already fetched.
int tsrn_hkdf_expand_with(EVP_KDF *kdf, const char *propq, const EVP_MD *md,
                          const unsigned char *secret, const unsigned char *prefix,
                          size_t prefixlen, const unsigned char *label, size_t labellen,
                          const unsigned char *data, size_t datalen, unsigned char *out,
                          size_t outlen, int raise_error);
// The schedule's direct core (tls13_hkdf_direct.cc) for a context on the
// built-in default provider and a SHA-256 or SHA-384 suite: 1 or 0 as the
// provider path would give, or -1 when s must take the provider path. prefix
// is the 6-byte label prefix; a MAC key and a secret are md's size.
int tls13_direct_expand(SSL_CONNECTION *s, const EVP_MD *md, const unsigned char *secret,
                        const unsigned char *prefix, const unsigned char *label, size_t labellen,
                        const unsigned char *data, size_t datalen, unsigned char *out, size_t outlen);
int tls13_direct_extract(SSL_CONNECTION *s, const EVP_MD *md, const unsigned char *prevsecret,
                         const unsigned char *prefix, const unsigned char *insecret,
                         size_t insecretlen, unsigned char *outsecret);
int tls13_direct_mac(SSL_CONNECTION *s, const EVP_MD *md, const unsigned char *key,
                     const unsigned char *msg, size_t len, unsigned char *out, size_t *outlen);
void tls13_direct_release(tsrn_hs_keys &h);
// The pieces of a TLS 1.0-1.2 PRF seed, in order.
struct tls12_prf_seeds {
    const void *data[5];
    size_t len[5];
    size_t n;
};
// The TLS 1.2 PRF straight on the HMAC core (tls12_prf_direct.cc) for a
// context on the built-in default provider and a SHA-256 or SHA-384 PRF: 1
// or 0 as the KDF would give, or -1 when s must take the KDF.
int tls12_direct_prf(SSL_CONNECTION *s, const EVP_MD *md, const tls12_prf_seeds &seed,
                     const unsigned char *sec, size_t slen, unsigned char *out, size_t olen);
int tls13_hkdf_expand(SSL_CONNECTION *s, const EVP_MD *md, const unsigned char *secret,
                      const unsigned char *label, size_t labellen, const unsigned char *data,
                      size_t datalen, unsigned char *out, size_t outlen, int fatal);
int tls13_hkdf_expand_plain(TSRN_LIB_CTX *libctx, const char *propq, const EVP_MD *md,
                            const unsigned char *secret, const unsigned char *label,
                            size_t labellen, const unsigned char *data, size_t datalen,
                            unsigned char *out, size_t outlen, int raise_error);
int tls13_generate_secret(SSL_CONNECTION *s, const EVP_MD *md, const unsigned char *prevsecret,
                          const unsigned char *insecret, size_t insecretlen,
                          unsigned char *outsecret);
int tls13_derive_handshake_secret(SSL_CONNECTION *s, const unsigned char *insecret,
                                  size_t insecretlen);
int tls13_derive_finished_key(SSL_CONNECTION *s, const EVP_MD *md, const unsigned char *secret,
                              unsigned char *fin, size_t finlen);
int tls13_save_handshake_hash(SSL_CONNECTION *s);
int tls13_save_server_finished_hash(SSL_CONNECTION *s);
int tls13_update_key(SSL_CONNECTION *s, int sending);
int derive_secret_key_and_iv(SSL_CONNECTION *s, const EVP_MD *md, const EVP_CIPHER *ciph,
                             int mac_type, const EVP_MD *mac_md, const unsigned char *insecret,
                             const unsigned char *hash, const unsigned char *label,
                             size_t labellen, unsigned char *secret, unsigned char *snkey,
                             unsigned char *key, size_t *keylen, unsigned char **iv,
                             size_t *ivlen, size_t *taglen);

// ---- Key-exchange secrets ----
// Hands a shared secret to the schedule of the connection's version.
int ssl_use_shared_secret(SSL_CONNECTION *s, unsigned char *secret, size_t len);
// The master secret from a premaster (PSK suites: from the PSK layout);
// the premaster is wiped, and freed when free_pms is set.
int ssl_generate_master_secret(SSL_CONNECTION *s, unsigned char *pms, size_t pmslen, int free_pms);
// A hello random; downgrade 1 (to TLS 1.2) or 2 (below) writes the
// "DOWNGRD" sentinel into its last 8 bytes.
int ssl_make_hello_random(SSL_CONNECTION *s, int server, unsigned char *result, size_t len,
                          int downgrade);

// ---- Key exchange per group ----
// Keys owned by the caller, or null.
EVP_PKEY *ssl_generate_pkey_group(SSL_CONNECTION *s, uint16_t id);
EVP_PKEY *ssl_generate_param_group(SSL_CONNECTION *s, uint16_t id);
EVP_PKEY *ssl_generate_pkey_from_params(SSL_CONNECTION *s, EVP_PKEY *pm);
// Shared secrets: to the schedule at once (use_now) or kept as premaster.
int ssl_derive(SSL_CONNECTION *s, EVP_PKEY *privkey, EVP_PKEY *pubkey, int use_now);
int ssl_encapsulate(SSL_CONNECTION *s, EVP_PKEY *pubkey, unsigned char **ctp, size_t *ctlenp,
                    int use_now);
int ssl_decapsulate(SSL_CONNECTION *s, EVP_PKEY *privkey, const unsigned char *ct, size_t ctlen,
                    int use_now);

// ---- Server suite choice ----
// Recomputes the key-exchange and authentication masks the server's keys
// allow.
void ssl_compute_key_masks(SSL_CONNECTION *s);
int ssl_key_slot_usable(const SSL_CONNECTION *s, int idx);
const SSL_CIPHER *ssl3_pick_server_cipher(SSL_CONNECTION *s, TESSARN_STACK *clnt,
                                          TESSARN_STACK *srvr);
// The certificate-type bytes of a CertificateRequest (no length prefix).
int ssl3_write_cert_types(SSL_CONNECTION *s, WPACKET *pkt);
// A custom CertificateRequest type list (none with a null or empty list).
int ssl3_set_cert_types(CERT *c, const unsigned char *p, size_t len);

// ---- Received cipher lists ----
// A received list of 2-byte codes into a stack of known suites and one of
// known signalling suites (either out may be null: that stack is freed);
// unknown codes are skipped. Failures are fatal handshake errors when
// fatal is set.
int tsrn_bytes_to_cipher_list(SSL_CONNECTION *sc, const unsigned char *suites, size_t len,
                              TESSARN_STACK **skp, TESSARN_STACK **scsvs, int fatal);
// Keeps a copy of the received list as the connection's raw cipher list.
int ssl_cache_cipherlist(SSL_CONNECTION *sc, const unsigned char *suites, size_t len);

// ---- Key log ----
// One line "label first-hex second-hex" to the context's key-log callback:
// 1 (also without a callback), 0 on allocation failure.
int tsrn_keylog_emit_line(const char *label, SSL_CONNECTION *sc, const unsigned char *first,
                          size_t first_len, const unsigned char *second, size_t second_len);
int ssl_log_rsa_client_key_exchange(SSL_CONNECTION *sc, const unsigned char *encrypted_premaster,
                                    size_t encrypted_len, const unsigned char *premaster,
                                    size_t premaster_len);
// One secret under its label, after the connection's client random.
int ssl_keylog_emit_secret(SSL_CONNECTION *s, const char *label, const unsigned char *secret,
                           size_t secret_len);

// ---- Certificate transparency ----
// Moves every SCT of src (from its end, so each source arrives reversed) to
// *dst, created when null, stamped with source: the number moved or -1.
int ct_move_scts(TESSARN_STACK **dst, TESSARN_STACK *src, int source);
// After certificate verification: positive to go on, 0 to fail (verify
// result 71).
int ssl_validate_ct(SSL_CONNECTION *s);
// Stores the body of a received SCT extension (an empty body stores none).
int tsrn_ct_set_ext_scts(SSL_CONNECTION *s, const unsigned char *data, size_t len);
// Releases the SCT state of a connection.
void tsrn_ct_release(SSL_CONNECTION *s);

// ---- DANE state ----
// Pops and frees every TLSA record, frees the supplied certificates and the
// matched certificate, forgets the matched record, both depths -1. Null is
// ignored.
void dane_state_clear(struct ssl_dane_st *dane);
// Frees one TLSA record.
void dane_record_free(struct danetls_record_st *rec);
// Forgets what matched (a connection reset keeps the records).
void tsrn_dane_forget_match(SSL_CONNECTION *s);
// Clears and frees the connection's DANE state.
void tsrn_dane_release(SSL_CONNECTION *s);

// ---- Custom extensions ----
// The first record of that type whose role matches (role 2 matches any).
tsrn_custom_ext *custom_ext_find(const tsrn_custom_ext_list *list, int role, unsigned int type,
                                 size_t *idx);
// 1 when the context has a client or both-roles record of that type.
int custom_ext_client_registered(const SSL_CTX *ctx, unsigned int type);
// Registration into list (the context's certificate set when null).
int custom_ext_register(SSL_CTX *ctx, tsrn_custom_ext_list *list, int role, unsigned int type,
                        unsigned int context, SSL_custom_ext_add_cb_ex add_cb,
                        SSL_custom_ext_free_cb_ex free_cb, void *add_arg,
                        SSL_custom_ext_parse_cb_ex parse_cb, void *parse_arg);
// Connection creation: copies the context's argument and installs its
// callback as SSL_set_ct_validation_callback does. 1/0.
int tsrn_ct_install_from_ctx(SSL_CONNECTION *s, SSL_CTX *ctx);

// ---- Suite records, fetched ciphers and digests ----
// By 32-bit identifier as unsigned numbers: -1, 0 or 1.
int ssl_cipher_id_cmp(const SSL_CIPHER *a, const SSL_CIPHER *b);
int ssl_cipher_ptr_id_cmp(const SSL_CIPHER *const *a, const SSL_CIPHER *const *b);
// Exact match in a table sorted by identifier, or null.
const SSL_CIPHER *ssl_cipher_find_by_id(const SSL_CIPHER *key, const SSL_CIPHER *table,
                                        size_t count);
// A cipher for TLS use: null when absent (no error left) or decrypt-only.
const EVP_CIPHER *ssl_cipher_fetch(TSRN_LIB_CTX *libctx, const char *name, const char *propq);
void ssl_cipher_release(const EVP_CIPHER *c);
int ssl_cipher_retain(const EVP_CIPHER *c);
void ssl_digest_release(const EVP_MD *md);
int ssl_digest_retain(const EVP_MD *md);
// 0 ("ecc cert not for signing") when the negotiated suite authenticates
// with ECDSA and x's key usage lacks digital signature; else 1.
int ssl_check_srvr_ecc_cert_and_alg(X509 *x, SSL_CONNECTION *sc);
