/*
 * The full legacy key method records of the key families (RSA, RSA-PSS,
 * DH, X9.42 DH, DSA, EC and the four curve keys), which the method table
 * lists by identifier, and the few helpers their printers share.
 */
#ifndef TESSARN_CRYPTO_LEGACY_AMETH_H
#define TESSARN_CRYPTO_LEGACY_AMETH_H

#include "crypto/evp_pkey.h"
#include <tessarn/param_build.h>
#include <tessarn/x509.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const EVP_PKEY_AMETH tsrn_rsa_ameth;
extern const EVP_PKEY_AMETH tsrn_rsa_pss_ameth;
extern const EVP_PKEY_AMETH tsrn_dh_ameth;
extern const EVP_PKEY_AMETH tsrn_dhx_ameth;
extern const EVP_PKEY_AMETH tsrn_dsa_ameth;
extern const EVP_PKEY_AMETH tsrn_ec_ameth;
extern const EVP_PKEY_AMETH tsrn_x25519_ameth;
extern const EVP_PKEY_AMETH tsrn_x448_ameth;
extern const EVP_PKEY_AMETH tsrn_ed25519_ameth;
extern const EVP_PKEY_AMETH tsrn_ed448_ameth;

/* DER bytes (taken over) as a string; NULL (the bytes released) on failure. */
ASN1_STRING *tsrn_legacy_der_string(unsigned char *der, int len);
/* A number as a DER INTEGER in a new buffer; the length, or 0 on failure. */
int tsrn_legacy_bn_to_der_int(const BIGNUM *bn, unsigned char **out);
/* A DER INTEGER as a new number, NULL when it does not decode (reason
 * decode_reason) or does not convert (reason bn_reason) under library lib. */
BIGNUM *tsrn_legacy_der_int_to_bn(const unsigned char *der, int len, int lib, int decode_reason,
                                  int bn_reason);
/* A PrivateKeyInfo (version 0) of a finite-field key: the algorithm nid with
 * params (a SEQUENCE, taken over) and the private value as DER INTEGER;
 * a failed conversion records bn_reason under lib. 1 or 0. */
int tsrn_legacy_p8_set_int(void *p8, int nid, ASN1_STRING *params, const BIGNUM *priv, int lib,
                           int bn_reason);
/* Turns the builder's parameters into an array and hands it with the
 * selection to the import routine; the array is wiped and released after. */
int tsrn_legacy_export_built(TSRN_PARAM_BLD *bld, tsrn_legacy_import_fn *importer,
                             void *to_keydata, int selection);

/* RSASSA-PSS: reads the parameters of a signature algorithm identifier into
 * a verification context (with a key, the digest context is initialised
 * for verification first; without, the context's signature digest must
 * match). 1 or -1. */
int tsrn_rsa_pss_to_ctx(EVP_MD_CTX *ctx, EVP_PKEY_CTX *pkctx, const X509_ALGOR *sigalg,
                        EVP_PKEY *pkey);

#ifdef __cplusplus
}
#endif
#endif
