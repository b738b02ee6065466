/*
 * Typed access to the legacy key data of a key object: assigning RSA, DH
 * and DSA keys, and taking them (or an EC key) out with a reference of the
 * caller's own.
 */
#ifndef TESSARN_EVP_PKEY_LEGACY_H
#define TESSARN_EVP_PKEY_LEGACY_H

#include <tessarn/evp_pkey.h>

#ifdef __cplusplus
extern "C" {
#endif

struct rsa_st;
struct dh_st;
struct dsa_st;
struct ec_key_st;
TSRN_EXPORT int EVP_PKEY_set1_RSA(EVP_PKEY *pkey, struct rsa_st *key);
TSRN_EXPORT int EVP_PKEY_set1_DH(EVP_PKEY *pkey, struct dh_st *key);
TSRN_EXPORT int EVP_PKEY_set1_DSA(EVP_PKEY *pkey, struct dsa_st *key);
TSRN_EXPORT struct rsa_st *EVP_PKEY_get1_RSA(EVP_PKEY *pkey);
TSRN_EXPORT struct dh_st *EVP_PKEY_get1_DH(EVP_PKEY *pkey);
TSRN_EXPORT struct dsa_st *EVP_PKEY_get1_DSA(EVP_PKEY *pkey);
TSRN_EXPORT struct ec_key_st *EVP_PKEY_get1_EC_KEY(EVP_PKEY *pkey);

#ifdef __cplusplus
}
#endif
#endif
