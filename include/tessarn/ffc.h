/*
 * Finite-field domain parameters (p, q, g and their provenance) shared by
 * DH and DSA keys, the named groups, parameter generation and validation,
 * private-key generation and the key range checks.
 */
#ifndef TESSARN_FFC_H
#define TESSARN_FFC_H

#include <stddef.h>
#include <stdint.h>
#include <tessarn/macros.h>
#include <tessarn/types.h>
#include <tessarn/bn.h>
#include <tessarn/params.h>
#include <tessarn/param_build.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Lets DH and DSA code load, generate, check and compare one parameter record, then use it for
   private keys and key checks. A record is prepared first, filled from numbers, a named group, an
   imported array or a generation run, and cleared at the end. Generation and validation report
   through both an int return and a separate result word, and the key checks do the same with a
   different set of bits. The record is an incomplete type here, so callers handle it by pointer. */
typedef struct ffc_params_st FFC_PARAMETERS;
typedef struct ffc_named_group_st FFC_NAMED_GROUP;

/* Validation flags. */
#define FFC_PARAM_FLAG_VALIDATE_PQ 0x01
#define FFC_PARAM_FLAG_VALIDATE_G 0x02
/* The union of the two bits above, 0x01 | 0x02 = 0x03. A test such as flags & 0x03 is nonzero when
   just one of them is set, so code that needs both must compare the masked value with 0x03. */
#define FFC_PARAM_FLAG_VALIDATE_PQG 0x03
#define FFC_PARAM_FLAG_VALIDATE_LEGACY 0x04

/* Parameter types and run modes of generation and verification. */
#define FFC_PARAM_TYPE_DSA 0
#define FFC_PARAM_TYPE_DH 1
#define FFC_PARAM_MODE_VERIFY 0
#define FFC_PARAM_MODE_GENERATE 1

/* Result word of generation and validation. */
#define FFC_CHECK_P_NOT_PRIME 0x00001
/* Findings have separate bits, so one result word can carry several: 0x00010 | 0x00800 = 0x00810
   holds both a non-prime q and an invalid P/Q pair. Test with a mask, not with equality, and give
   a new code a bit that is still free in this list. */
#define FFC_CHECK_NOT_SUITABLE_GENERATOR 0x00008
#define FFC_CHECK_Q_NOT_PRIME 0x00010
#define FFC_CHECK_INVALID_Q_VALUE 0x00020
#define FFC_CHECK_MISSING_SEED_OR_COUNTER 0x00200
#define FFC_CHECK_INVALID_G 0x00400
#define FFC_CHECK_INVALID_PQ 0x00800
#define FFC_CHECK_INVALID_COUNTER 0x01000
#define FFC_CHECK_P_MISMATCH 0x02000
#define FFC_CHECK_Q_MISMATCH 0x04000
#define FFC_CHECK_G_MISMATCH 0x08000
#define FFC_CHECK_COUNTER_MISMATCH 0x10000
#define FFC_CHECK_BAD_LN_PAIR 0x20000
#define FFC_CHECK_INVALID_SEED_SIZE 0x40000

/* Result word of the key checks. */
#define FFC_ERROR_PUBKEY_TOO_SMALL 0x01
/* This word numbers its bits independently of the FFC_CHECK_ ones: 0x10 is a private key that is
   too small here but a non-prime q there, so the two words must not be merged. Public-key findings
   sit in the low four bits and private-key range findings in 0x30, so a mask separates them. */
#define FFC_ERROR_PUBKEY_TOO_LARGE 0x02
#define FFC_ERROR_PUBKEY_INVALID 0x04
#define FFC_ERROR_PRIVKEY_TOO_SMALL 0x10
#define FFC_ERROR_PRIVKEY_TOO_LARGE 0x20
#define FFC_ERROR_PASSED_NULL_PARAM 0x40

/* Pointers into a caller's request array, one per parameter key; NULL
 * means the value is not wanted. */
typedef struct ffc_param_entries_st {
    /* These point at elements of the caller's array, so the array must outlive the use of this
       struct. Zero the struct before filling it, since a pointer left uninitialised would not read
       as the NULL that means unwanted. */
    TSRN_PARAM *p, *q, *g, *j;
    TSRN_PARAM *gindex, *pcounter, *hindex, *seed, *group;
    TSRN_PARAM *validate_pq, *validate_g, *validate_legacy;
    TSRN_PARAM *digest, *properties;
} FFC_PARAM_ENTRIES;

/* ---- The record ---- */
TSRN_EXPORT void tsrn_ffc_params_prepare(FFC_PARAMETERS *params);
TSRN_EXPORT void tsrn_ffc_params_clear(FFC_PARAMETERS *params);
TSRN_EXPORT void tsrn_ffc_params_adopt_pqg(FFC_PARAMETERS *params, BIGNUM *p, BIGNUM *q, BIGNUM *g);
TSRN_EXPORT void tsrn_ffc_params_peek_pqg(const FFC_PARAMETERS *params, const BIGNUM **p,
                                          const BIGNUM **q, const BIGNUM **g);
TSRN_EXPORT void tsrn_ffc_params_adopt_j(FFC_PARAMETERS *params, BIGNUM *j);
TSRN_EXPORT int tsrn_ffc_params_put_seed(FFC_PARAMETERS *params, const unsigned char *seed,
                                         size_t seed_length);
TSRN_EXPORT int tsrn_ffc_params_put_seed_and_counter(FFC_PARAMETERS *params,
                                                     const unsigned char *seed,
                                                     size_t seed_length, int counter);
TSRN_EXPORT void tsrn_ffc_params_peek_seed(const FFC_PARAMETERS *params, unsigned char **seed,
                                           size_t *seed_length, int *pcounter);
TSRN_EXPORT void tsrn_ffc_params_put_gindex(FFC_PARAMETERS *params, int index);
TSRN_EXPORT void tsrn_ffc_params_put_hindex(FFC_PARAMETERS *params, int index);
TSRN_EXPORT void tsrn_ffc_params_put_pcounter(FFC_PARAMETERS *params, int index);
TSRN_EXPORT void tsrn_ffc_params_toggle_flags(FFC_PARAMETERS *params, unsigned int mask,
                                              int enable);
/* The record keeps its own copies of both strings (NULL clears them). */
TSRN_EXPORT int tsrn_ffc_params_put_digest(FFC_PARAMETERS *params, const char *digest,
                                           const char *properties);
TSRN_EXPORT int tsrn_ffc_params_copy_from(FFC_PARAMETERS *dst, const FFC_PARAMETERS *src);
TSRN_EXPORT int tsrn_ffc_params_equal(const FFC_PARAMETERS *a, const FFC_PARAMETERS *b,
                                      int ignore_q);
TSRN_EXPORT int tsrn_ffc_params_write_text(BIO *bp, const FFC_PARAMETERS *params, int indent);
/* On failure the record is left as it was. */
TSRN_EXPORT int tsrn_ffc_params_import(FFC_PARAMETERS *params, const TSRN_PARAM *array);
TSRN_EXPORT int tsrn_ffc_params_export(const FFC_PARAMETERS *params, TSRN_PARAM_BLD *bld,
                                       const FFC_PARAM_ENTRIES *entries);

/* ---- Named groups ---- */
TSRN_EXPORT const FFC_NAMED_GROUP *tsrn_ffc_named_group_by_name(const char *name);
TSRN_EXPORT const FFC_NAMED_GROUP *tsrn_ffc_named_group_by_uid(int uid);
TSRN_EXPORT const FFC_NAMED_GROUP *tsrn_ffc_named_group_by_numbers(const BIGNUM *p,
                                                                   const BIGNUM *q,
                                                                   const BIGNUM *g);
TSRN_EXPORT int tsrn_ffc_named_group_uid(const FFC_NAMED_GROUP *group);
TSRN_EXPORT const char *tsrn_ffc_named_group_name(const FFC_NAMED_GROUP *group);
TSRN_EXPORT int tsrn_ffc_named_group_apply(FFC_PARAMETERS *params, const FFC_NAMED_GROUP *group);

/* ---- Generation and validation ---- */
TSRN_EXPORT int tsrn_ffc_params_run_186_4(TSRN_LIB_CTX *libctx, FFC_PARAMETERS *params, int mode,
                                          int type, size_t L, size_t N, int *res,
                                          BN_PROGRESS_CB *cb);
TSRN_EXPORT int tsrn_ffc_params_generate_186_4(TSRN_LIB_CTX *libctx, FFC_PARAMETERS *params,
                                               int type, size_t L, size_t N, int *res,
                                               BN_PROGRESS_CB *cb);
/* Shares its argument list with tsrn_ffc_params_run_186_4, so one function pointer type fits both.
   mode and type are both ints with values 0 and 1, so swapping them compiles silently: mode 0 with
   type 1 is verify for DH, while mode 1 with type 0 is generate for DSA. */
TSRN_EXPORT int tsrn_ffc_params_run_186_2(TSRN_LIB_CTX *libctx, FFC_PARAMETERS *params, int mode,
                                          int type, size_t L, size_t N, int *res,
                                          BN_PROGRESS_CB *cb);
TSRN_EXPORT int tsrn_ffc_params_generate_186_2(TSRN_LIB_CTX *libctx, FFC_PARAMETERS *params,
                                               int type, size_t L, size_t N, int *res,
                                               BN_PROGRESS_CB *cb);
/* The record is const and there are no L and N arguments, so the sizes have to come from the
   numbers already in the record, and findings go to res as FFC_CHECK_ bits. */
TSRN_EXPORT int tsrn_ffc_params_validate_186_4(TSRN_LIB_CTX *libctx, const FFC_PARAMETERS *params,
                                               int type, int *res, BN_PROGRESS_CB *cb);
TSRN_EXPORT int tsrn_ffc_params_validate_186_2(TSRN_LIB_CTX *libctx, const FFC_PARAMETERS *params,
                                               int type, int *res, BN_PROGRESS_CB *cb);
TSRN_EXPORT int tsrn_ffc_params_full_validate(TSRN_LIB_CTX *libctx, const FFC_PARAMETERS *params,
                                              int type, int *res);
TSRN_EXPORT int tsrn_ffc_params_simple_validate(TSRN_LIB_CTX *libctx,
                                                const FFC_PARAMETERS *params, int type, int *res);
/* The caller supplies the working storage. mont has to be set up for the modulus p, and tmp is the
   one number passed without const, so it must not be the same object as p, q or g. */
TSRN_EXPORT int tsrn_ffc_check_unverifiable_g(BN_CTX *ctx, BN_MONTGOMERY_CTX *mont,
                                              const BIGNUM *p, const BIGNUM *q, const BIGNUM *g,
                                              BIGNUM *tmp, int *ret);

/* ---- Private keys and key checks ---- */
TSRN_EXPORT int tsrn_ffc_make_private_key(BN_CTX *ctx, const FFC_PARAMETERS *params, int N, int s,
                                          BIGNUM *priv);
/* Takes the bound itself rather than a record, so the caller decides which upper limit applies.
   Findings go to ret as FFC_ERROR_PRIVKEY_ bits. */
TSRN_EXPORT int tsrn_ffc_private_in_range(const BIGNUM *upper, const BIGNUM *priv, int *ret);
TSRN_EXPORT int tsrn_ffc_public_quick_check(const FFC_PARAMETERS *params, const BIGNUM *pub,
                                            int *ret);
TSRN_EXPORT int tsrn_ffc_public_full_check(const FFC_PARAMETERS *params, const BIGNUM *pub,
                                           int *ret);

#ifdef __cplusplus
}
#endif
#endif
