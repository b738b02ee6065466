/*
 * Finite-field Diffie-Hellman keys: creation, accessors, key generation,
 * shared secrets, public-key byte forms, parameter generation and checks.
 */
#ifndef TESSARN_DH_H
#define TESSARN_DH_H

#include <stddef.h>
#include <stdint.h>
#include <tessarn/macros.h>
#include <tessarn/types.h>
#include <tessarn/bn.h>
#include <tessarn/ffc.h>
#include <tessarn/dherr.h>
#include <tessarn/params.h>
#include <tessarn/param_build.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the life of a finite-field Diffie-Hellman key, whose structure stays opaque to callers.
   Domain parameters come first, from a named group, generation, a parameter array or DER; key
   generation and key checks work within them. A private number x gives the public number g^x mod
   p, and combining one side's private number with the other's public number gives both the same
   secret. With p = 23, q = 11 and g = 2, private keys 3 and 4 give public keys 8 and 16, and both
   sides reach 2. Check a peer's public number before deriving from it. */
typedef struct dh_st DH;
typedef struct dh_operations_st DH_OPERATIONS;
/* Declared at file scope because a struct tag first seen inside a parameter list is local to that
   prototype, and callers' pointers would then have an incompatible type. */
struct pkcs8_priv_key_info_st;

/* Key flags. */
#define DH_FLAG_CACHE_MONT_P 0x01
#define DH_FLAG_TABLE_ONLY 0x400
/* The type is a field and not a single flag: compare (flags & 0xF000) with a type value. Plain DH
   is 0, so testing flags & DH_FLAG_TYPE_DH can never succeed. */
#define DH_FLAG_TYPE_MASK 0xF000
#define DH_FLAG_TYPE_DH 0x0000
#define DH_FLAG_TYPE_DHX 0x1000

/* Limits. */
#define DH_MIN_MODULUS_BITS 512
#define DH_MAX_MODULUS_BITS 10000
#define DH_CHECK_MAX_MODULUS_BITS 32768

/* Result word of the parameter checks. */
#define DH_CHECK_P_NOT_PRIME 0x001
/* Findings are separate bits and can be combined: 0x082 means that the modulus is too small and
   also not a safe prime. */
#define DH_CHECK_P_NOT_SAFE_PRIME 0x002
#define DH_UNABLE_TO_CHECK_GENERATOR 0x004
#define DH_NOT_SUITABLE_GENERATOR 0x008
#define DH_CHECK_Q_NOT_PRIME 0x010
#define DH_CHECK_INVALID_Q_VALUE 0x020
#define DH_CHECK_INVALID_J_VALUE 0x040
#define DH_MODULUS_TOO_SMALL 0x080
#define DH_MODULUS_TOO_LARGE 0x100

/* Result word of the public-key checks (shares its bits with the key
 * checks of the parameter record, plus 0x20 for a q larger than p). */
#define DH_CHECK_PUBKEY_TOO_SMALL 0x01
/* These bits overlap those of the parameter checks: 0x02 here is a public key that is too large,
   but there a p that is not a safe prime. Keep the two result words apart. */
#define DH_CHECK_PUBKEY_TOO_LARGE 0x02
#define DH_CHECK_PUBKEY_INVALID 0x04

/* Parameter-generation types. */
#define DH_PARAMGEN_TYPE_GENERATOR 0
#define DH_PARAMGEN_TYPE_FIPS_186_2 1
/* The numbering differs from DSA's, where the FIPS 186-4 type is 0 and not 2, so a type value must
   not be carried from one algorithm to the other. */
#define DH_PARAMGEN_TYPE_FIPS_186_4 2
#define DH_PARAMGEN_TYPE_GROUP 3

/* Selection bits. */
#define DH_SELECT_PRIVATE_KEY 0x01
#define DH_SELECT_PUBLIC_KEY 0x02
#define DH_SELECT_DOMAIN_PARAMETERS 0x04

/* ---- Keys ---- */
TSRN_EXPORT DH *DH_create(void);
TSRN_EXPORT DH *tsrn_dh_create_in_libctx(TSRN_LIB_CTX *libctx);
TSRN_EXPORT void DH_release(DH *dh);
TSRN_EXPORT int DH_retain(DH *dh);
TSRN_EXPORT int DH_prime_bits(const DH *dh);
/* Sizes buffers for numbers below p: 2048 bits need 256 bytes, and 1025 bits need 129 because a
   partial byte counts as a whole one. */
TSRN_EXPORT int DH_prime_bytes(const DH *dh);
TSRN_EXPORT int DH_strength_bits(const DH *dh);
TSRN_EXPORT void DH_peek_keys(const DH *dh, const BIGNUM **pub_key, const BIGNUM **priv_key);
TSRN_EXPORT void DH_peek_domain(const DH *dh, const BIGNUM **p, const BIGNUM **q,
                                const BIGNUM **g);
/* The pointers are not const, unlike those DH_peek_keys hands out, so do not pass numbers that
   belong to another object. */
TSRN_EXPORT int DH_adopt_keys(DH *dh, BIGNUM *pub_key, BIGNUM *priv_key);
TSRN_EXPORT int DH_adopt_domain(DH *dh, BIGNUM *p, BIGNUM *q, BIGNUM *g);
TSRN_EXPORT int DH_set_private_length(DH *dh, int length);
TSRN_EXPORT int DH_private_length(const DH *dh);
TSRN_EXPORT void DH_add_flags(DH *dh, int flags);
TSRN_EXPORT void DH_remove_flags(DH *dh, int flags);
TSRN_EXPORT int DH_query_flags(const DH *dh, int flags);
TSRN_EXPORT TSRN_LIB_CTX *tsrn_dh_libctx(const DH *dh);
TSRN_EXPORT void tsrn_dh_bind_libctx(DH *dh, TSRN_LIB_CTX *libctx);
TSRN_EXPORT const DH_OPERATIONS *tsrn_dh_method_of(const DH *dh);
TSRN_EXPORT const DH_OPERATIONS *DH_builtin_method(void);
TSRN_EXPORT const DH_OPERATIONS *DH_default_method(void);
TSRN_EXPORT int tsrn_dh_uses_foreign_method(const DH *dh);
TSRN_EXPORT FFC_PARAMETERS *tsrn_dh_params_of(DH *dh);
TSRN_EXPORT DH *tsrn_dh_clone_selected(const DH *dh, unsigned int selection);
TSRN_EXPORT int tsrn_dh_key_from_params(DH *dh, const TSRN_PARAM *params, int include_private);
TSRN_EXPORT int tsrn_dh_key_to_params(DH *dh, TSRN_PARAM_BLD *bld, TSRN_PARAM *pub_entry,
                                      TSRN_PARAM *priv_entry, int include_private);
TSRN_EXPORT int tsrn_dh_domain_from_params(DH *dh, const TSRN_PARAM *params);
TSRN_EXPORT int tsrn_dh_domain_to_params(DH *dh, TSRN_PARAM_BLD *bld, TSRN_PARAM *priv_len_entry,
                                         const FFC_PARAM_ENTRIES *entries);
TSRN_EXPORT DH *tsrn_dh_key_from_pkcs8(const struct pkcs8_priv_key_info_st *p8inf, TSRN_LIB_CTX *libctx,
                                       const char *propq);
TSRN_EXPORT const char *tsrn_dh_paramgen_type_name(int id);
TSRN_EXPORT int tsrn_dh_paramgen_type_id(const char *name, int type);

/* ---- Named groups ---- */
TSRN_EXPORT int DH_group_uid(const DH *dh);
/* Returns nothing, so the outcome has to be read back from the key, for instance with
   DH_group_uid. */
TSRN_EXPORT void tsrn_dh_detect_named_group(DH *dh);
TSRN_EXPORT int tsrn_dh_named_group_is_safe_prime(const DH *dh);
TSRN_EXPORT DH *tsrn_dh_new_by_nid_ex(TSRN_LIB_CTX *libctx, int uid);
TSRN_EXPORT int tsrn_dh_group_uid_for_size(int bits);

/* ---- Key generation, shared secrets, byte forms, parameters ---- */
TSRN_EXPORT int DH_make_key(DH *dh);
TSRN_EXPORT int tsrn_dh_compute_key(unsigned char *key, const BIGNUM *pub_key, DH *dh);
/* No output size is passed, so the caller must provide room for the largest secret. The secret is
   a number below p, which makes DH_prime_bytes the bound. */
TSRN_EXPORT int DH_derive_secret(unsigned char *key, const BIGNUM *pub_key, DH *dh);
/* A secret with leading zero bytes has a shorter plain byte form. Protocols that hash or compare a
   fixed-width secret need it filled up to the length of p. */
TSRN_EXPORT int DH_derive_secret_padded(unsigned char *key, const BIGNUM *pub_key, DH *dh);
TSRN_EXPORT int tsrn_dh_public_from_private(BN_CTX *ctx, const DH *dh, const BIGNUM *priv_key,
                                            BIGNUM *pub_key);
TSRN_EXPORT size_t tsrn_dh_key2buf(const DH *dh, unsigned char **pbuf, size_t size, int alloc);
TSRN_EXPORT int tsrn_dh_buf2key(DH *dh, const unsigned char *buf, size_t len);
TSRN_EXPORT int DH_make_domain(DH *dh, int prime_len, int generator, BN_PROGRESS_CB *cb);
TSRN_EXPORT int tsrn_dh_make_fips_domain(DH *dh, int type, int pbits, int qbits,
                                         BN_PROGRESS_CB *cb);
/* RFC 2631 keeps the leading zeros of the shared secret, so Z should be as long as p: 256 bytes
   for a 2048-bit prime. A shortened Z would give a different key. */
TSRN_EXPORT int tsrn_dh_derive_x942(unsigned char *out, size_t outlen, const unsigned char *Z,
                                    size_t Zlen, const char *cek_alg, const unsigned char *ukm,
                                    size_t ukmlen, const char *digest, TSRN_LIB_CTX *libctx,
                                    const char *propq);

/* ---- Checks ---- */
TSRN_EXPORT int DH_check(const DH *dh, int *ret);
TSRN_EXPORT int DH_check_ex(const DH *dh);
TSRN_EXPORT int DH_check_domain(const DH *dh, int *ret);
TSRN_EXPORT int DH_check_params_ex(const DH *dh);
TSRN_EXPORT int DH_check_pub_key(const DH *dh, const BIGNUM *pub_key, int *ret);
TSRN_EXPORT int DH_check_pub_key_ex(const DH *dh, const BIGNUM *pub_key);
TSRN_EXPORT int tsrn_dh_public_quick_check(const DH *dh, const BIGNUM *pub_key, int *ret);
TSRN_EXPORT int tsrn_dh_private_in_range(const DH *dh, const BIGNUM *priv_key, int *ret);
TSRN_EXPORT int tsrn_dh_pairwise_test(const DH *dh, int if_incomplete);

/* ---- DER forms of the parameters (PKCS#3 and X9.42) ---- */
TSRN_EXPORT DH *DH_params_from_der(DH **a, const unsigned char **pp, long length);
TSRN_EXPORT int DH_params_to_der(const DH *a, unsigned char **pp);
/* The X9.42 sequence holds p, g and q in that order, while PKCS#3 holds p, g and an optional
   private length. A reader for one form would therefore misread the third number of the other, so
   choose by the type of key. */
TSRN_EXPORT DH *DH_x942_params_from_der(DH **a, const unsigned char **pp, long length);
TSRN_EXPORT int DH_x942_params_to_der(const DH *a, unsigned char **pp);

#ifdef __cplusplus
}
#endif
#endif
