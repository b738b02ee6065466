/*
 * Hybrid public-key encryption vocabulary: the KEM, KDF and AEAD
 * identifiers with their sizes, the textual suite form and the labelled
 * HKDF steps of the key schedule.
 */
#ifndef TESSARN_HPKE_H
#define TESSARN_HPKE_H

#include <stddef.h>
#include <stdint.h>
#include <tessarn/macros.h>
#include <tessarn/evp.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TSRN_HPKE_KEM_ID_P256 0x0010
#define TSRN_HPKE_KEM_ID_P384 0x0011
#define TSRN_HPKE_KEM_ID_P521 0x0012
#define TSRN_HPKE_KEM_ID_X25519 0x0020
#define TSRN_HPKE_KEM_ID_X448 0x0021

#define TSRN_HPKE_KDF_ID_HKDF_SHA256 0x0001
#define TSRN_HPKE_KDF_ID_HKDF_SHA384 0x0002
#define TSRN_HPKE_KDF_ID_HKDF_SHA512 0x0003

#define TSRN_HPKE_AEAD_ID_AES_GCM_128 0x0001
#define TSRN_HPKE_AEAD_ID_AES_GCM_256 0x0002
#define TSRN_HPKE_AEAD_ID_CHACHA_POLY1305 0x0003
#define TSRN_HPKE_AEAD_ID_EXPORTONLY 0xFFFF

/* Longest suite text that is parsed. */
#define TSRN_HPKE_MAX_SUITESTR 38

typedef struct {
    uint16_t kem_id;
    uint16_t kdf_id;
    uint16_t aead_id;
} TSRN_HPKE_CIPHERSUITE;

typedef struct {
    uint16_t kem_id;
    const char *keytype;   /* "EC", "X25519" or "X448" */
    const char *groupname; /* the NIST curve, NULL for X25519 and X448 */
    const char *mdname;
    size_t Nsecret;
    size_t Nenc;
    size_t Npk;
    size_t Nsk;
    uint8_t Nskmask; /* applied to the first byte of a NIST candidate key */
} TSRN_HPKE_KEM_INFO;

typedef struct {
    uint16_t kdf_id;
    const char *mdname;
    size_t Nh;
} TSRN_HPKE_KDF_INFO;

typedef struct {
    uint16_t aead_id;
    const char *name; /* NULL for the export-only suite */
    size_t taglen;
    size_t Nk;
    size_t Nn;
} TSRN_HPKE_AEAD_INFO;

TSRN_EXPORT const TSRN_HPKE_KEM_INFO *tsrn_HPKE_KEM_INFO_find_curve(const char *curve);
TSRN_EXPORT const TSRN_HPKE_KEM_INFO *tsrn_HPKE_KEM_INFO_find_id(uint16_t kemid);
TSRN_EXPORT const TSRN_HPKE_KEM_INFO *tsrn_HPKE_KEM_INFO_pick_random(TSRN_LIB_CTX *libctx);
TSRN_EXPORT const TSRN_HPKE_KDF_INFO *tsrn_HPKE_KDF_INFO_find_id(uint16_t kdfid);
TSRN_EXPORT const TSRN_HPKE_KDF_INFO *tsrn_HPKE_KDF_INFO_pick_random(TSRN_LIB_CTX *libctx);
TSRN_EXPORT const TSRN_HPKE_AEAD_INFO *tsrn_HPKE_AEAD_INFO_find_id(uint16_t aeadid);
TSRN_EXPORT const TSRN_HPKE_AEAD_INFO *tsrn_HPKE_AEAD_INFO_pick_random(TSRN_LIB_CTX *libctx);

/* "kem,kdf,aead" by name or number; 1 on success, suite untouched on
 * failure. */
TSRN_EXPORT int tsrn_hpke_str2suite(const char *suitestr, TSRN_HPKE_CIPHERSUITE *suite);

/* An HKDF context for kdfname, bound to mdname when given. */
TSRN_EXPORT EVP_KDF_CTX *tsrn_kdf_ctx_create(const char *kdfname, const char *mdname,
                                             TSRN_LIB_CTX *libctx, const char *propq);

/* LabeledExtract: prk = HKDF-Extract(salt, "HPKE-v1" | protocol_label |
 * suite_id | label | ikm). */
TSRN_EXPORT int tsrn_hpke_labeled_extract(EVP_KDF_CTX *kctx, unsigned char *prk, size_t prklen,
                                          const unsigned char *salt, size_t saltlen,
                                          const char *protocol_label,
                                          const unsigned char *suite_id, size_t suite_id_len,
                                          const char *label, const unsigned char *ikm,
                                          size_t ikmlen);
/* LabeledExpand: out = HKDF-Expand(prk, I2OSP(outlen, 2) | "HPKE-v1" |
 * protocol_label | suite_id | label | info, outlen). */
TSRN_EXPORT int tsrn_hpke_labeled_expand(EVP_KDF_CTX *kctx, unsigned char *out, size_t outlen,
                                         const unsigned char *prk, size_t prklen,
                                         const char *protocol_label,
                                         const unsigned char *suite_id, size_t suite_id_len,
                                         const char *label, const unsigned char *info,
                                         size_t infolen);

/* ---- Sender and receiver contexts ---- */

#define TSRN_HPKE_MODE_BASE 0
#define TSRN_HPKE_MODE_PSK 1
#define TSRN_HPKE_MODE_AUTH 2
#define TSRN_HPKE_MODE_PSKAUTH 3

#define TSRN_HPKE_ROLE_SENDER 0
#define TSRN_HPKE_ROLE_RECEIVER 1

/* Longest info accepted by encapsulation and decapsulation. */
#define TSRN_HPKE_MAX_INFOLEN 1024
/* Longest input keying material for a key pair or an encapsulation. */
#define TSRN_HPKE_MAX_IKMLEN 66
/* Longest AEAD nonce of the table. */
#define TSRN_HPKE_MAX_NONCELEN 12

typedef struct tsrn_hpke_ctx_st TSRN_HPKE_CTX;

TSRN_EXPORT TSRN_HPKE_CTX *TSRN_HPKE_CTX_new(int mode, TSRN_HPKE_CIPHERSUITE suite, int role,
                                             TSRN_LIB_CTX *libctx, const char *propq);
TSRN_EXPORT void TSRN_HPKE_CTX_free(TSRN_HPKE_CTX *ctx);
/* Receiver only: the sequence number of the next message opened. */
TSRN_EXPORT int TSRN_HPKE_CTX_set_seq(TSRN_HPKE_CTX *ctx, uint64_t seq);
TSRN_EXPORT int TSRN_HPKE_CTX_get_seq(const TSRN_HPKE_CTX *ctx, uint64_t *seq);
/* Sender only, before encapsulation: keying material that makes the next
 * encapsulation deterministic (for known-answer tests). */
TSRN_EXPORT int TSRN_HPKE_CTX_set1_ikme(TSRN_HPKE_CTX *ctx, const unsigned char *ikme,
                                        size_t ikmelen);

TSRN_EXPORT int TSRN_HPKE_encap(TSRN_HPKE_CTX *ctx, unsigned char *enc, size_t *enclen,
                                const unsigned char *pub, size_t publen,
                                const unsigned char *info, size_t infolen);
TSRN_EXPORT int TSRN_HPKE_decap(TSRN_HPKE_CTX *ctx, const unsigned char *enc, size_t enclen,
                                EVP_PKEY *recippriv, const unsigned char *info,
                                size_t infolen);
TSRN_EXPORT int TSRN_HPKE_seal(TSRN_HPKE_CTX *ctx, unsigned char *ct, size_t *ctlen,
                               const unsigned char *aad, size_t aadlen,
                               const unsigned char *pt, size_t ptlen);
TSRN_EXPORT int TSRN_HPKE_open(TSRN_HPKE_CTX *ctx, unsigned char *pt, size_t *ptlen,
                               const unsigned char *aad, size_t aadlen,
                               const unsigned char *ct, size_t ctlen);
/* Secret export (RFC 9180 section 5.3) after encapsulation or
 * decapsulation: secretlen bytes for the exporter context label. */
TSRN_EXPORT int TSRN_HPKE_export(TSRN_HPKE_CTX *ctx, unsigned char *secret, size_t secretlen,
                                 const unsigned char *label, size_t labellen);

TSRN_EXPORT int TSRN_HPKE_keygen(TSRN_HPKE_CIPHERSUITE suite, unsigned char *pub,
                                 size_t *publen, EVP_PKEY **priv, const unsigned char *ikm,
                                 size_t ikmlen, TSRN_LIB_CTX *libctx, const char *propq);
TSRN_EXPORT int TSRN_HPKE_get_grease_value(const TSRN_HPKE_CIPHERSUITE *suite_in,
                                           TSRN_HPKE_CIPHERSUITE *suite_out,
                                           unsigned char *enc, size_t *enclen,
                                           unsigned char *ct, size_t ctlen,
                                           TSRN_LIB_CTX *libctx, const char *propq);
TSRN_EXPORT int TSRN_HPKE_suite_supported(TSRN_HPKE_CIPHERSUITE suite);
TSRN_EXPORT size_t TSRN_HPKE_get_public_encap_size(TSRN_HPKE_CIPHERSUITE suite);
TSRN_EXPORT size_t TSRN_HPKE_get_ciphertext_size(TSRN_HPKE_CIPHERSUITE suite, size_t clearlen);
TSRN_EXPORT int TSRN_HPKE_str2suite(const char *str, TSRN_HPKE_CIPHERSUITE *suite);

#ifdef __cplusplus
}
#endif
#endif
