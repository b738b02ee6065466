/* SRP-6a arithmetic of RFC 5054 (SHA-1 as the hash): u, x, k, the public
 * values A and B, both sides' shared key, the public-value checks and the
 * table of known groups. Every function returning a number hands back a new
 * one (release with BN_release_wiped) or NULL on failure. */
#ifndef TESSARN_CRYPTO_SRP_H
#define TESSARN_CRYPTO_SRP_H

#include <tessarn/bn.h>
#include <tessarn/libctx.h>

#ifdef __cplusplus
extern "C" {
#endif

/* SHA1(PAD(x) | PAD(y)), PAD writing a value in as many bytes as N has. x and
 * y must each be below N or equal to it. */
TSRN_EXPORT BIGNUM *srp_hash_padded_pair(const BIGNUM *x, const BIGNUM *y, const BIGNUM *N,
                                         TSRN_LIB_CTX *libctx, const char *propq);
/* u = SHA1(PAD(A) | PAD(B)). */
TSRN_EXPORT BIGNUM *srp_compute_u(const BIGNUM *A, const BIGNUM *B, const BIGNUM *N,
                                  TSRN_LIB_CTX *libctx, const char *propq);
/* x = SHA1(s | SHA1(user | ":" | password)), s unpadded. */
TSRN_EXPORT BIGNUM *srp_compute_x(const BIGNUM *s, const char *user, const char *password,
                                  TSRN_LIB_CTX *libctx, const char *propq);
/* A = g^a mod N. */
TSRN_EXPORT BIGNUM *srp_compute_A(const BIGNUM *a, const BIGNUM *N, const BIGNUM *g);
/* B = (k*v + g^b) mod N, k = SHA1(N | PAD(g)). */
TSRN_EXPORT BIGNUM *srp_compute_B(const BIGNUM *b, const BIGNUM *N, const BIGNUM *g,
                                  const BIGNUM *v, TSRN_LIB_CTX *libctx, const char *propq);
/* Client: S = (B - k*g^x)^(a + u*x) mod N, both exponentiations in constant time. */
TSRN_EXPORT BIGNUM *srp_compute_client_key(const BIGNUM *N, const BIGNUM *B, const BIGNUM *g,
                                           const BIGNUM *x, const BIGNUM *a, const BIGNUM *u,
                                           TSRN_LIB_CTX *libctx, const char *propq);
/* Server: S = (A * v^u)^b mod N. */
TSRN_EXPORT BIGNUM *srp_compute_server_key(const BIGNUM *A, const BIGNUM *v, const BIGNUM *u,
                                           const BIGNUM *b, const BIGNUM *N);
/* 1 when the value reduced modulo N is not 0. */
TSRN_EXPORT int srp_check_A_mod_N(const BIGNUM *A, const BIGNUM *N);
TSRN_EXPORT int srp_check_B_mod_N(const BIGNUM *B, const BIGNUM *N);
/* The identifier ("1024" .. "8192") of the known group (g, N), or NULL. */
TSRN_EXPORT const char *srp_find_known_group(const BIGNUM *g, const BIGNUM *N);
/* The modulus of the known group `id` (a new number) and its generator. */
TSRN_EXPORT BIGNUM *srp_known_group(const char *id, BN_ULONG *g);

#ifdef __cplusplus
}
#endif

#endif
