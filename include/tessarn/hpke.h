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

#ifdef __cplusplus
}
#endif
#endif
