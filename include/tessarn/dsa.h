/*
 * DSA keys: creation, accessors, duplication, parameter arrays, PKCS#8,
 * key and parameter generation, checks, signatures and DER forms.
 */
#ifndef TESSARN_DSA_H
#define TESSARN_DSA_H

#include <stddef.h>
#include <stdint.h>
#include <tessarn/macros.h>
#include <tessarn/types.h>
#include <tessarn/bn.h>
#include <tessarn/ffc.h>
#include <tessarn/dsaerr.h>
#include <tessarn/params.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares DSA keys and signatures as opaque objects, with the operations that build, check and
   use them. Domain parameters p, q and g must be in place before a key is generated, and a private
   x gives the public y = g^x mod p. Signing turns a digest into a pair r and s, and verification
   needs the same digest, the pair and the public half. The pair travels either as a DSA_SIGNATURE
   or as DER bytes, and the _der signing and verifying calls work on the bytes directly. */
typedef struct dsa_st DSA;
typedef struct dsa_operations_st DSA_OPERATIONS;
typedef struct dsa_signature_st DSA_SIGNATURE;
/* Declares the tag at file scope, so that the prototype below names the same type as the caller's
   and the PKCS#8 header is not needed here. */
struct pkcs8_priv_key_info_st;

/* Key flags. */
#define DSA_FLAG_CACHE_MONT_P 0x01
/* Equal in value to DH_FLAG_TABLE_ONLY, but kept in the flag word of a DSA key and set through
   DSA_add_flags. */
#define DSA_FLAG_TABLE_ONLY 0x400

/* Limits. */
#define DSA_MAX_MODULUS_BITS 10000

/* Selection bits. */
#define DSA_SELECT_PRIVATE_KEY 0x01
#define DSA_SELECT_PUBLIC_KEY 0x02
/* The selection values are single bits meant to be combined: 0x06 selects the public key and the
   domain parameters and leaves the private key out. */
#define DSA_SELECT_DOMAIN_PARAMETERS 0x04

/* Parameter-generation types. */
#define DSA_PARAMGEN_TYPE_FIPS_186_4 0
/* Here 1 is FIPS 186-2 and 0 is FIPS 186-4, so a zeroed type selects the newer standard. In the DH
   list 0 is the generator type. */
#define DSA_PARAMGEN_TYPE_FIPS_186_2 1

/* Check types of tsrn_dsa_domain_check. */
#define DSA_CHECK_QUICK 1
#define DSA_CHECK_FULL 2

/* Nonce types of signing. */
#define DSA_NONCE_HEDGED 0
/* A signature needs a secret number that is not reused with another digest, since two signatures
   sharing it reveal the private key. Deterministic schemes such as RFC 6979 derive it from the key
   and the digest, so the same input gives the same signature. */
#define DSA_NONCE_DETERMINISTIC 1

/* ---- Keys ---- */
TSRN_EXPORT DSA *DSA_create(void);
TSRN_EXPORT DSA *tsrn_dsa_create_in_libctx(TSRN_LIB_CTX *libctx);
TSRN_EXPORT void DSA_release(DSA *dsa);
TSRN_EXPORT int DSA_retain(DSA *dsa);
TSRN_EXPORT int DSA_strength_bits(const DSA *dsa);
TSRN_EXPORT int DSA_prime_bits(const DSA *dsa);
TSRN_EXPORT void DSA_peek_keys(const DSA *dsa, const BIGNUM **pub_key, const BIGNUM **priv_key);
TSRN_EXPORT void DSA_peek_domain(const DSA *dsa, const BIGNUM **p, const BIGNUM **q,
                                 const BIGNUM **g);
TSRN_EXPORT const BIGNUM *DSA_peek_p(const DSA *dsa);
TSRN_EXPORT const BIGNUM *DSA_peek_q(const DSA *dsa);
TSRN_EXPORT const BIGNUM *DSA_peek_g(const DSA *dsa);
TSRN_EXPORT const BIGNUM *DSA_peek_pub_key(const DSA *dsa);
TSRN_EXPORT const BIGNUM *DSA_peek_priv_key(const DSA *dsa);
/* Takes non-const numbers, so hand over ones made for this key and not pointers obtained from a
   peek call on another. */
TSRN_EXPORT int DSA_adopt_keys(DSA *dsa, BIGNUM *pub_key, BIGNUM *priv_key);
TSRN_EXPORT int DSA_adopt_domain(DSA *dsa, BIGNUM *p, BIGNUM *q, BIGNUM *g);
TSRN_EXPORT void DSA_add_flags(DSA *dsa, int flags);
TSRN_EXPORT void DSA_remove_flags(DSA *dsa, int flags);
TSRN_EXPORT int DSA_query_flags(const DSA *dsa, int flags);
TSRN_EXPORT TSRN_LIB_CTX *tsrn_dsa_libctx(const DSA *dsa);
TSRN_EXPORT void tsrn_dsa_bind_libctx(DSA *dsa, TSRN_LIB_CTX *libctx);
TSRN_EXPORT const DSA_OPERATIONS *DSA_builtin_method(void);
TSRN_EXPORT const DSA_OPERATIONS *DSA_default_method(void);
TSRN_EXPORT int tsrn_dsa_uses_foreign_method(const DSA *dsa);
TSRN_EXPORT FFC_PARAMETERS *tsrn_dsa_params_of(DSA *dsa);
TSRN_EXPORT uint64_t tsrn_dsa_dirty_count(const DSA *dsa);
TSRN_EXPORT DSA *tsrn_dsa_clone_selected(const DSA *dsa, unsigned int selection);
TSRN_EXPORT int tsrn_dsa_domain_from_params(DSA *dsa, const TSRN_PARAM *params);
TSRN_EXPORT int tsrn_dsa_key_from_params(DSA *dsa, const TSRN_PARAM *params, int include_private);
TSRN_EXPORT DSA *tsrn_dsa_key_from_pkcs8(const struct pkcs8_priv_key_info_st *p8inf,
                                         TSRN_LIB_CTX *libctx, const char *propq);

/* ---- Key and parameter generation, checks ---- */
TSRN_EXPORT int DSA_make_key(DSA *dsa);
TSRN_EXPORT int tsrn_dsa_public_from_private(BN_CTX *ctx, const DSA *dsa, const BIGNUM *priv_key,
                                             BIGNUM *pub_key);
TSRN_EXPORT int tsrn_dsa_make_fips_domain(DSA *dsa, int type, int pbits, int qbits,
                                          BN_PROGRESS_CB *cb);
TSRN_EXPORT int dsa_precheck_params(const DSA *dsa, int *ret);
TSRN_EXPORT int tsrn_dsa_domain_check(const DSA *dsa, int checktype, int *ret);
/* FIPS 186 requires a private key from 1 to q - 1; with q = 11 that is 1 to 10. */
TSRN_EXPORT int tsrn_dsa_private_in_range(const DSA *dsa, const BIGNUM *priv_key, int *ret);
/* Range alone does not prove that a public key belongs to the subgroup; y^q mod p must also be 1.
   With p = 23 and q = 11, 8 passes, but 5 gives 22 although it is in range. */
TSRN_EXPORT int tsrn_dsa_public_full_check(const DSA *dsa, const BIGNUM *pub_key, int *ret);
TSRN_EXPORT int tsrn_dsa_pairwise_test(const DSA *dsa);

/* ---- Signatures ---- */
TSRN_EXPORT DSA_SIGNATURE *DSA_SIGNATURE_create(void);
TSRN_EXPORT void DSA_SIGNATURE_release(DSA_SIGNATURE *sig);
TSRN_EXPORT void DSA_SIGNATURE_peek(const DSA_SIGNATURE *sig, const BIGNUM **r, const BIGNUM **s);
TSRN_EXPORT int DSA_SIGNATURE_adopt(DSA_SIGNATURE *sig, BIGNUM *r, BIGNUM *s);
TSRN_EXPORT DSA_SIGNATURE *DSA_SIGNATURE_from_der(DSA_SIGNATURE **sig, const unsigned char **pp,
                                                  long length);
TSRN_EXPORT int DSA_SIGNATURE_to_der(const DSA_SIGNATURE *sig, unsigned char **pp);
/* The bound for a DER signature depends on q. For a 256-bit q each integer takes up to 33 bytes,
   one of them a sign byte, plus 2 of header; two of them and the sequence header make 72. */
TSRN_EXPORT int DSA_max_signature_bytes(const DSA *dsa);
/* DSA uses only the leftmost bits of a digest longer than q: with a 256-bit q, the first 32 bytes
   of a 64-byte digest count. The digest name is separate from the digest because deterministic
   nonces need a hash function to run. */
TSRN_EXPORT DSA_SIGNATURE *tsrn_dsa_do_sign_int(const unsigned char *dgst, int dlen, DSA *dsa,
                                                unsigned int nonce_type, const char *digestname,
                                                TSRN_LIB_CTX *libctx, const char *propq);
TSRN_EXPORT int DSA_check_signature(const unsigned char *dgst, int dgst_len,
                                    const DSA_SIGNATURE *sig, DSA *dsa);
/* sig comes without a capacity, so allocate DSA_max_signature_bytes for the key beforehand. The
   actual length can be shorter and is reported through siglen. */
TSRN_EXPORT int tsrn_dsa_sign_der(int type, const unsigned char *dgst, int dlen,
                                  unsigned char *sig, unsigned int *siglen, DSA *dsa,
                                  unsigned int nonce_type, const char *digestname,
                                  TSRN_LIB_CTX *libctx, const char *propq);
TSRN_EXPORT int DSA_verify_der(int type, const unsigned char *dgst, int dgst_len,
                               const unsigned char *sigbuf, int siglen, DSA *dsa);

/* ---- DER forms of keys and parameters ---- */
TSRN_EXPORT DSA *DSA_private_key_from_der(DSA **a, const unsigned char **pp, long length);
TSRN_EXPORT int DSA_private_key_to_der(const DSA *a, unsigned char **pp);
TSRN_EXPORT DSA *DSA_public_key_from_der(DSA **a, const unsigned char **pp, long length);
TSRN_EXPORT int DSA_public_key_to_der(const DSA *a, unsigned char **pp);
/* The parameter sequence of DSA is p, q, g, whereas the X9.42 form of DH puts g before q, so the
   two encodings are not interchangeable. */
TSRN_EXPORT DSA *DSA_params_from_der(DSA **a, const unsigned char **pp, long length);
TSRN_EXPORT int DSA_params_to_der(const DSA *a, unsigned char **pp);

#ifdef __cplusplus
}
#endif
#endif
