/*
 * Elliptic-curve groups and points over prime fields GF(p) and binary
 * fields GF(2^m): construction, arithmetic, scalar multiplication and the
 * SEC 1 octet forms of points.
 */
#ifndef TESSARN_EC_H
#define TESSARN_EC_H

#include <stddef.h>
#include <tessarn/bn.h>
#include <tessarn/ecerr.h>
#include <tessarn/macros.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares elliptic-curve arithmetic in layers: a method table supplies field and point
   operations, a group adds a curve with its generator, order and cofactor, and points and keys are
   used together with a group. A group is either built step by step, with the curve set before the
   generator, or taken from the built-in table by NID. Scalar multiplication combines points for
   key generation and key agreement. Octet and DER functions move points, groups and keys in and
   out; bare point octets do not name their curve, so the group must already be known when they are
   read. */
typedef struct ec_method_st EC_METHOD;
typedef struct ec_group_st EC_GROUP;
typedef struct ec_point_st EC_POINT;

/* Largest field, in bits, of a group built from outside data. */
#define EC_MAX_FIELD_BITS 661

/* Point conversion forms of the octet encoding. */
#define EC_FORM_COMPRESSED 2
/* The value is the leading octet in SEC 1. On a 256-bit field an uncompressed point takes 1 + 32 +
   32 = 65 bytes, against 33 for a compressed one. */
#define EC_FORM_UNCOMPRESSED 4
/* Carries both coordinates like the uncompressed form, but the leading octet also holds the
   compression bit of y, so it is 6 or 7. */
#define EC_FORM_HYBRID 6

/* How a group is written in ASN.1. */
#define EC_ENCODING_EXPLICIT 0
/* Writes only the curve's object identifier, whereas the explicit form spells out field,
   coefficients, generator and order. Explicit is 0, so compare values instead of testing a bit. */
#define EC_ENCODING_NAMED_CURVE 1

/* Field types (NIDs) and binary-field basis types. */
#define EC_FIELD_TYPE_PRIME 406
#define EC_FIELD_TYPE_BINARY 407
/* The reduction polynomial is x^m + x^k + 1, so one middle exponent describes it; for x^233 + x^74
   + 1, k is 74. */
#define EC_BASIS_TRINOMIAL 682
/* Needs three middle exponents, ordered k1 < k2 < k3 in X9.62: for x^163 + x^7 + x^6 + x^3 + 1
   they are 3, 6 and 7. */
#define EC_BASIS_PENTANOMIAL 683

/* Method flags. */
#define EC_METHOD_FLAG_GENERIC_OCT 1
/* The method flags are independent bits, so a new one has to take the next free power of two,
   which is 8. */
#define EC_METHOD_FLAG_CUSTOM_CURVE 2
#define EC_METHOD_FLAG_NO_SIGN 4

/* Kinds of group precomputation. */
#define EC_PRECOMP_NONE 0
#define EC_PRECOMP_P256 5
#define EC_PRECOMP_GENERIC 6

/* The method tables. */
TSRN_EXPORT const EC_METHOD *tsrn_ec_GFp_simple_method_table(void);
/* Montgomery multiplication replaces division by p with shifts and needs an odd modulus, so it
   fits prime fields; binary fields use the separate table below. */
TSRN_EXPORT const EC_METHOD *tsrn_ec_GFp_mont_method_table(void);
TSRN_EXPORT const EC_METHOD *tsrn_ec_GF2m_simple_method_table(void);

/* Groups. */
TSRN_EXPORT EC_GROUP *tsrn_ec_group_new_ex(TSRN_LIB_CTX *libctx, const char *propq,
                                           const EC_METHOD *meth);
TSRN_EXPORT void EC_GROUP_free(EC_GROUP *group);
TSRN_EXPORT int EC_GROUP_copy(EC_GROUP *dst, const EC_GROUP *src);
TSRN_EXPORT EC_GROUP *EC_GROUP_dup(const EC_GROUP *src);
TSRN_EXPORT int EC_GROUP_cmp(const EC_GROUP *a, const EC_GROUP *b, BN_CTX *ctx);

/* For a binary field, p is not a prime but the reduction polynomial with one bit per exponent:
   x^233 + x^74 + 1 sets bits 233, 74 and 0. */
TSRN_EXPORT int EC_GROUP_set_curve(EC_GROUP *group, const BIGNUM *p, const BIGNUM *a,
                                   const BIGNUM *b, BN_CTX *ctx);
TSRN_EXPORT int EC_GROUP_get_curve(const EC_GROUP *group, BIGNUM *p, BIGNUM *a, BIGNUM *b,
                                   BN_CTX *ctx);
/* This is the size of the field. For a binary field it is m, one less than the bit length of the
   polynomial: 233 for a 234-bit number. */
TSRN_EXPORT int EC_GROUP_get_degree(const EC_GROUP *group);
/* A zero discriminant means a singular curve, on which the group law breaks down. For y^2 = x^3 +
   ax + b the condition is 4a^3 + 27b^2 != 0 mod p; for a binary curve it is b != 0. */
TSRN_EXPORT int EC_GROUP_check_discriminant(const EC_GROUP *group, BN_CTX *ctx);
/* Not interchangeable with the degree: secp160r1 has a 160-bit field but a 161-bit order, so its
   scalars need 21 bytes and its coordinates 20. */
TSRN_EXPORT int EC_GROUP_order_bits(const EC_GROUP *group);
TSRN_EXPORT int tsrn_ec_group_order_bits_generic(const EC_GROUP *group);
TSRN_EXPORT int tsrn_ec_group_security_bits(const EC_GROUP *group);
/* The order is that of the generator, not of the whole curve; the cofactor is the number of curve
   points divided by it. It is 1 for P-256 and 4 for sect233k1. */
TSRN_EXPORT int EC_GROUP_set_generator(EC_GROUP *group, const EC_POINT *generator,
                                       const BIGNUM *order, const BIGNUM *cofactor);
TSRN_EXPORT const EC_POINT *EC_GROUP_get0_generator(const EC_GROUP *group);
/* Gives a pointer into the group, to be neither changed nor freed and not used after the group is
   gone. EC_GROUP_get_order writes to a number the caller owns instead. */
TSRN_EXPORT const BIGNUM *EC_GROUP_get0_order(const EC_GROUP *group);
TSRN_EXPORT const BIGNUM *EC_GROUP_get0_cofactor(const EC_GROUP *group);
TSRN_EXPORT const unsigned char *EC_GROUP_get0_seed(const EC_GROUP *group);
TSRN_EXPORT size_t EC_GROUP_get_seed_len(const EC_GROUP *group);
/* Montgomery data works for one modulus only. This one belongs to the group order, so it serves
   arithmetic on scalars and not on coordinates. */
TSRN_EXPORT BN_MONTGOMERY_CTX *tsrn_ec_group_get_mont_data(const EC_GROUP *group);
TSRN_EXPORT int EC_GROUP_get_order(const EC_GROUP *group, BIGNUM *order);
TSRN_EXPORT int EC_GROUP_get_cofactor(const EC_GROUP *group, BIGNUM *cofactor);
TSRN_EXPORT void EC_GROUP_set_curve_name(EC_GROUP *group, int nid);
TSRN_EXPORT int EC_GROUP_get_curve_name(const EC_GROUP *group);
TSRN_EXPORT void EC_GROUP_set_asn1_flag(EC_GROUP *group, int flag);
TSRN_EXPORT int EC_GROUP_get_asn1_flag(const EC_GROUP *group);
TSRN_EXPORT void EC_GROUP_set_point_conversion_form(EC_GROUP *group, int form);
TSRN_EXPORT int EC_GROUP_get_point_conversion_form(const EC_GROUP *group);
TSRN_EXPORT size_t EC_GROUP_set_seed(EC_GROUP *group, const unsigned char *seed, size_t len);
TSRN_EXPORT int EC_GROUP_get_field_type(const EC_GROUP *group);
TSRN_EXPORT int EC_GROUP_get_basis_type(const EC_GROUP *group);
TSRN_EXPORT int EC_GROUP_get_trinomial_basis(const EC_GROUP *group, unsigned int *k);
/* Applies to a pentanomial basis only, so ask EC_GROUP_get_basis_type first to know which of the
   two basis getters fits. */
TSRN_EXPORT int EC_GROUP_get_pentanomial_basis(const EC_GROUP *group, unsigned int *k1,
                                               unsigned int *k2, unsigned int *k3);
TSRN_EXPORT void tsrn_ec_group_clear_precomp(EC_GROUP *group);
/* Finds r with r * x = 1 modulo the order; modulo 7 the inverse of 3 is 5, since 15 mod 7 is 1.
   Zero has no inverse. */
TSRN_EXPORT int tsrn_ec_group_invert_mod_order(const EC_GROUP *group, BIGNUM *r, const BIGNUM *x,
                                               BN_CTX *ctx);

/* Points. */
TSRN_EXPORT EC_POINT *EC_POINT_new(const EC_GROUP *group);
TSRN_EXPORT void EC_POINT_free(EC_POINT *point);
/* For points derived from secrets, whose coordinates should not linger in freed memory. */
TSRN_EXPORT void EC_POINT_clear_free(EC_POINT *point);
TSRN_EXPORT int EC_POINT_copy(EC_POINT *dst, const EC_POINT *src);
TSRN_EXPORT EC_POINT *EC_POINT_dup(const EC_POINT *src, const EC_GROUP *group);
TSRN_EXPORT int EC_POINT_set_to_infinity(const EC_GROUP *group, EC_POINT *point);
/* The coordinates are Jacobian: x is X / Z^2 and y is Y / Z^3. X = 12, Y = 40 and Z = 2 stand for
   the point (3, 5), and Z = 0 stands for infinity. */
TSRN_EXPORT int EC_POINT_set_Jprojective_coordinates_GFp(const EC_GROUP *group, EC_POINT *point,
                                                         const BIGNUM *x, const BIGNUM *y,
                                                         const BIGNUM *z, BN_CTX *ctx);
/* Infinity has no x and y and so cannot be set this way; EC_POINT_set_to_infinity exists for it. */
TSRN_EXPORT int EC_POINT_set_affine_coordinates(const EC_GROUP *group, EC_POINT *point,
                                                const BIGNUM *x, const BIGNUM *y, BN_CTX *ctx);
/* Test with EC_POINT_is_at_infinity first when the point may be the result of a sum, because
   infinity has no affine coordinates to return. */
TSRN_EXPORT int EC_POINT_get_affine_coordinates(const EC_GROUP *group, const EC_POINT *point,
                                                BIGNUM *x, BIGNUM *y, BN_CTX *ctx);
/* An x on a prime curve generally has two roots, y and p - y. As p is odd, one is even and the
   other odd, so one bit picks between them: with p = 23, bit 1 picks 5 over 18. */
TSRN_EXPORT int EC_POINT_set_compressed_coordinates(const EC_GROUP *group, EC_POINT *point,
                                                    const BIGNUM *x, int y_bit, BN_CTX *ctx);
/* The return type is unsigned, so a failure cannot show as a negative length. SEC 1 writes
   infinity as the single octet 0, whatever the form. */
TSRN_EXPORT size_t EC_POINT_point2oct(const EC_GROUP *group, const EC_POINT *point, int form,
                                      unsigned char *buf, size_t len, BN_CTX *ctx);
/* Since the octet 0 is a valid encoding of infinity, a successful decode does not by itself give a
   usable public key. */
TSRN_EXPORT int EC_POINT_oct2point(const EC_GROUP *group, EC_POINT *point, const unsigned char *buf,
                                   size_t len, BN_CTX *ctx);
/* Has no capacity argument because the output buffer is handed back through out; the return value
   is its length. */
TSRN_EXPORT size_t EC_POINT_point2buf(const EC_GROUP *group, const EC_POINT *point, int form,
                                      unsigned char **out, BN_CTX *ctx);
TSRN_EXPORT int EC_POINT_add(const EC_GROUP *group, EC_POINT *r, const EC_POINT *a,
                             const EC_POINT *b, BN_CTX *ctx);
TSRN_EXPORT int EC_POINT_dbl(const EC_GROUP *group, EC_POINT *r, const EC_POINT *a, BN_CTX *ctx);
/* Works in place: there is no separate result argument, so duplicate the point first if the
   original is still needed. */
TSRN_EXPORT int EC_POINT_invert(const EC_GROUP *group, EC_POINT *point, BN_CTX *ctx);
TSRN_EXPORT int EC_POINT_is_at_infinity(const EC_GROUP *group, const EC_POINT *point);
/* On a curve with a cofactor above 1, a point can lie on the curve and still be outside the
   generator's subgroup, so this test alone does not validate a public key. */
TSRN_EXPORT int EC_POINT_is_on_curve(const EC_GROUP *group, const EC_POINT *point, BN_CTX *ctx);
/* One point has many projective forms, for instance (12, 40, 2) and (3, 5, 1), so use this
   comparison and not one of stored coordinates. */
TSRN_EXPORT int EC_POINT_cmp(const EC_GROUP *group, const EC_POINT *a, const EC_POINT *b,
                             BN_CTX *ctx);
/* Computes g_scalar times the generator plus p_scalar times point. The generator's scalar stands
   before the point, so the two scalars are easily swapped, and the compiler cannot notice. */
TSRN_EXPORT int EC_POINT_mul(const EC_GROUP *group, EC_POINT *r, const BIGNUM *g_scalar,
                             const EC_POINT *point, const BIGNUM *p_scalar, BN_CTX *ctx);
TSRN_EXPORT int tsrn_ec_point_blind(const EC_GROUP *group, EC_POINT *point, BN_CTX *ctx);

/* The two engines of scalar multiplication. */
TSRN_EXPORT int tsrn_ec_scalar_mul_ladder(const EC_GROUP *group, EC_POINT *r, const BIGNUM *scalar,
                                          const EC_POINT *point, BN_CTX *ctx);
/* scalar belongs to the generator, while num counts the entries of both arrays, with points[i]
   matched to scalars[i]. In wNAF the sequence of additions follows the scalar's digits (7 is
   handled as 8 - 1), so keep secret scalars to the ladder above. */
TSRN_EXPORT int tsrn_ec_wNAF_mul(const EC_GROUP *group, EC_POINT *r, const BIGNUM *scalar,
                                 size_t num, const EC_POINT *points[], const BIGNUM *scalars[],
                                 BN_CTX *ctx);

/* Built-in curves by NID and name, and group checks. */
TSRN_EXPORT EC_GROUP *EC_GROUP_new_curve_GFp(const BIGNUM *p, const BIGNUM *a, const BIGNUM *b,
                                             BN_CTX *ctx);
TSRN_EXPORT EC_GROUP *EC_GROUP_new_curve_GF2m(const BIGNUM *p, const BIGNUM *a, const BIGNUM *b,
                                              BN_CTX *ctx);
TSRN_EXPORT EC_GROUP *EC_GROUP_new_by_curve_name_ex(TSRN_LIB_CTX *libctx, const char *propq,
                                                    int nid);
TSRN_EXPORT EC_GROUP *EC_GROUP_new_by_curve_name(int nid);
TSRN_EXPORT const char *tsrn_ec_curve_nid2name(int nid);
TSRN_EXPORT int tsrn_ec_curve_name2nid(const char *name);
TSRN_EXPORT const char *tsrn_ec_curve_nid2nist_int(int nid);
TSRN_EXPORT const char *EC_curve_nid2nist(int nid);
/* The NID of the index-th built-in curve, 0 past the end of the table. */
TSRN_EXPORT int tsrn_ec_builtin_curve_nid(size_t index);
/* Starts from the parameters and not from a stored name, so it serves groups that were built from
   explicit values and carry no NID. */
TSRN_EXPORT int tsrn_ec_curve_nid_from_params(const EC_GROUP *group, BN_CTX *ctx);
TSRN_EXPORT int EC_GROUP_check_named_curve(const EC_GROUP *group, int nist_only, BN_CTX *ctx);
TSRN_EXPORT int EC_GROUP_check(const EC_GROUP *group, BN_CTX *ctx);

/* Keys. */
typedef struct ec_key_st EC_KEY;

#define EC_KEY_ENC_NO_PARAMETERS 0x001
/* These two bits leave optional fields out of the RFC 5915 private-key structure. They belong to
   the separate word of EC_KEY_set_enc_flags, not to the one that EC_KEY_set_flags changes. */
#define EC_KEY_ENC_NO_PUBKEY 0x002
#define EC_KEY_FLAG_SM2_RANGE 0x0004
#define EC_KEY_FLAG_COFACTOR_ECDH 0x1000
#define EC_KEY_FLAG_CHECK_NAMED_GROUP 0x2000
#define EC_KEY_FLAG_CHECK_NAMED_GROUP_NIST 0x4000
/* Covers both group-check bits, 0x2000 | 0x4000. Clear with the mask before setting another check
   type, or the earlier bit stays set beside the new one. */
#define EC_KEY_FLAG_CHECK_NAMED_GROUP_MASK 0x6000

/* Selection bits of tsrn_ec_key_dup. */
#define EC_KEY_SELECT_PRIVATE 0x01
#define EC_KEY_SELECT_PUBLIC 0x02
#define EC_KEY_SELECT_DOMAIN 0x04
#define EC_KEY_SELECT_OTHER 0x80
/* The sum of the four bits above: 0x01 + 0x02 + 0x04 + 0x80. A new selection bit has to be added
   here too, or full copies would drop it. */
#define EC_KEY_SELECT_ALL 0x87

TSRN_EXPORT EC_KEY *EC_KEY_new_ex(TSRN_LIB_CTX *libctx, const char *propq);
TSRN_EXPORT EC_KEY *EC_KEY_new(void);
TSRN_EXPORT EC_KEY *EC_KEY_new_by_curve_name_ex(TSRN_LIB_CTX *libctx, const char *propq, int nid);
TSRN_EXPORT EC_KEY *EC_KEY_new_by_curve_name(int nid);
TSRN_EXPORT int EC_KEY_up_ref(EC_KEY *key);
TSRN_EXPORT void EC_KEY_free(EC_KEY *key);
TSRN_EXPORT EC_KEY *tsrn_ec_key_dup(const EC_KEY *src, int selection);
TSRN_EXPORT EC_KEY *EC_KEY_dup(const EC_KEY *src);

/* Set the group before the key halves: a private number is bounded by the group's order, and a
   public point has meaning only on its curve. */
TSRN_EXPORT int EC_KEY_set_group(EC_KEY *key, const EC_GROUP *group);
TSRN_EXPORT const EC_GROUP *EC_KEY_get0_group(const EC_KEY *key);
/* Replacing one half of a key does not make the other match, so set the public point too, or check
   the pair with tsrn_ec_key_pairwise_check. */
TSRN_EXPORT int EC_KEY_set_private_key(EC_KEY *key, const BIGNUM *priv);
TSRN_EXPORT const BIGNUM *EC_KEY_get0_private_key(const EC_KEY *key);
TSRN_EXPORT int EC_KEY_set_public_key(EC_KEY *key, const EC_POINT *point);
TSRN_EXPORT const EC_POINT *EC_KEY_get0_public_key(const EC_KEY *key);
TSRN_EXPORT void EC_KEY_set_flags(EC_KEY *key, int bits);
TSRN_EXPORT void EC_KEY_clear_flags(EC_KEY *key, int bits);
TSRN_EXPORT int EC_KEY_get_flags(const EC_KEY *key);
TSRN_EXPORT unsigned int EC_KEY_get_enc_flags(const EC_KEY *key);
TSRN_EXPORT void EC_KEY_set_enc_flags(EC_KEY *key, unsigned int flags);
TSRN_EXPORT void EC_KEY_set_conv_form(EC_KEY *key, int form);
TSRN_EXPORT int EC_KEY_get_conv_form(const EC_KEY *key);
TSRN_EXPORT TSRN_LIB_CTX *tsrn_ec_key_get_libctx(const EC_KEY *key);
TSRN_EXPORT const char *tsrn_ec_key_get0_propq(const EC_KEY *key);
TSRN_EXPORT void tsrn_ec_key_set0_libctx(EC_KEY *key, TSRN_LIB_CTX *libctx);
TSRN_EXPORT int tsrn_ec_key_decoded_from_explicit_params(const EC_KEY *key);
TSRN_EXPORT int tsrn_ec_key_signing_allowed(const EC_KEY *key);
TSRN_EXPORT int tsrn_ec_key_has_custom_method(const EC_KEY *key);
TSRN_EXPORT size_t tsrn_ec_key_get_dirty_count(const EC_KEY *key);

TSRN_EXPORT int EC_KEY_generate_key(EC_KEY *key);
/* DHKEM in RFC 9180 derives the key pair from the input material, so the same ikm on the same
   curve gives the same key. The material must therefore be secret and hold enough entropy, at
   least 32 bytes for P-256. */
TSRN_EXPORT int tsrn_ec_generate_key_dhkem(EC_KEY *key, const unsigned char *ikm, size_t ikm_len);
TSRN_EXPORT int EC_KEY_check_key(const EC_KEY *key);
TSRN_EXPORT int tsrn_ec_key_public_check_quick(const EC_KEY *key, BN_CTX *ctx);
/* Full validation adds to the quick checks that the order times the point is infinity, which costs
   a scalar multiplication but catches points outside the subgroup. */
TSRN_EXPORT int tsrn_ec_key_public_check(const EC_KEY *key, BN_CTX *ctx);
TSRN_EXPORT int tsrn_ec_key_private_check(const EC_KEY *key);
TSRN_EXPORT int tsrn_ec_key_pairwise_check(const EC_KEY *key, BN_CTX *ctx);

/* A private key's octet form is as long as the group order, not the field: 66 bytes for P-521,
   whose order has 521 bits. */
TSRN_EXPORT size_t EC_KEY_priv2oct(const EC_KEY *key, unsigned char *buf, size_t len);
TSRN_EXPORT size_t EC_KEY_priv2buf(const EC_KEY *key, unsigned char **out);
TSRN_EXPORT int EC_KEY_oct2priv(EC_KEY *key, const unsigned char *buf, size_t len);
TSRN_EXPORT int EC_KEY_oct2key(EC_KEY *key, const unsigned char *buf, size_t len, BN_CTX *ctx);
/* Takes the point form as an argument, while i2o_ECPublicKey uses the one stored in the key. */
TSRN_EXPORT size_t EC_KEY_key2buf(const EC_KEY *key, int form, unsigned char **out, BN_CTX *ctx);

/* Key agreement. The callback derives the output from the shared secret; it
 * returns NULL on failure. */
struct evp_md_st;
/* Already a pointer type, so a parameter needs no asterisk. outlen is passed by address, which
   lets the function report a length other than the one it was given. */
typedef void *(*ECDH_KDF)(const void *in, size_t inlen, void *out, size_t *outlen);
/* The raw ECDH secret is the x coordinate of the private number times the peer's point, in the
   fixed width of the field, so leading zeros count: 66 bytes for P-521. */
TSRN_EXPORT int ECDH_compute_key(void *out, size_t outlen, const EC_POINT *peer,
                                 const EC_KEY *key, ECDH_KDF kdf);
/* Hashes z, a 32-bit counter starting at 1, and sinfo, once per block, and joins the results. With
   SHA-256, 48 bytes take two rounds, and 16 bytes of the second are used. */
TSRN_EXPORT int tsrn_ecdh_x963_kdf(unsigned char *out, size_t outlen, const unsigned char *z,
                                   size_t z_len, const unsigned char *sinfo, size_t sinfo_len,
                                   const struct evp_md_st *md, TSRN_LIB_CTX *libctx,
                                   const char *propq);

/* The public key's octet form in the key's conversion form. */
TSRN_EXPORT int i2o_ECPublicKey(const EC_KEY *key, unsigned char **out);
/* The octets do not say which curve they are on, so the key passed in must already have its group
   set. */
TSRN_EXPORT EC_KEY *o2i_ECPublicKey(EC_KEY **key, const unsigned char **in, long len);

/* Names of the encoding, point form and group check in key parameters. */
TSRN_EXPORT int tsrn_ec_encoding_from_name(const char *name);
TSRN_EXPORT int tsrn_ec_point_form_from_name(const char *name);
TSRN_EXPORT const char *tsrn_ec_group_check_type_name(int value);
/* Cofactor mode multiplies by the cofactor as well, which removes a small-subgroup part of the
   peer's point. With a cofactor of 1 the shared secret is the same either way. */
TSRN_EXPORT int tsrn_ec_key_set_cofactor_mode(EC_KEY *key, int mode);
TSRN_EXPORT int tsrn_ec_key_set_group_check_by_name(EC_KEY *key, const char *name);

/* DER forms of domain parameters (X9.62 / SEC 1) and private keys
 * (RFC 5915). Explicit parameters are accepted only when they describe a
 * built-in curve, which then replaces them (still written explicitly). */
typedef struct x9_62_pentanomial_st X9_62_PENTANOMIAL;
typedef struct x9_62_characteristic_two_st X9_62_CHARACTERISTIC_TWO;
typedef struct x9_62_fieldid_st X9_62_FIELDID;
typedef struct x9_62_curve_st X9_62_CURVE;
typedef struct ec_parameters_st ECPARAMETERS;
/* In X9.62 this is a choice between a named curve, parameters inherited from elsewhere and an
   explicit ECPARAMETERS, so the chosen alternative has to be examined before it is read. */
typedef struct ecpk_parameters_st ECPKPARAMETERS;
typedef struct ec_privatekey_st EC_PRIVATEKEY;
/* Only pointers to this struct are returned below, so an incomplete type is enough and the ASN.1
   headers need not be included. */
struct ASN1_ITEM_st;

TSRN_EXPORT const struct ASN1_ITEM_st *X9_62_PENTANOMIAL_it(void);
TSRN_EXPORT const struct ASN1_ITEM_st *X9_62_CHARACTERISTIC_TWO_it(void);
TSRN_EXPORT const struct ASN1_ITEM_st *X9_62_FIELDID_it(void);
TSRN_EXPORT const struct ASN1_ITEM_st *X9_62_CURVE_it(void);
TSRN_EXPORT const struct ASN1_ITEM_st *ECPARAMETERS_it(void);
TSRN_EXPORT const struct ASN1_ITEM_st *ECPKPARAMETERS_it(void);
TSRN_EXPORT const struct ASN1_ITEM_st *EC_PRIVATEKEY_it(void);
/* The "defined by" selector tables, in the form a template's item function
 * returns them. */
TSRN_EXPORT const struct ASN1_ITEM_st *X9_62_FIELDID_adb(void);
/* The basis identifier decides how the field after it is decoded: a trinomial carries one integer,
   a pentanomial a sequence of three. */
TSRN_EXPORT const struct ASN1_ITEM_st *X9_62_CHARACTERISTIC_TWO_adb(void);

TSRN_EXPORT ECPARAMETERS *ECPARAMETERS_new(void);
TSRN_EXPORT void ECPARAMETERS_free(ECPARAMETERS *params);
TSRN_EXPORT ECPKPARAMETERS *ECPKPARAMETERS_new(void);
TSRN_EXPORT void ECPKPARAMETERS_free(ECPKPARAMETERS *params);

TSRN_EXPORT ECPARAMETERS *EC_GROUP_get_ecparameters(const EC_GROUP *group, ECPARAMETERS *params);
TSRN_EXPORT ECPKPARAMETERS *EC_GROUP_get_ecpkparameters(const EC_GROUP *group,
                                                        ECPKPARAMETERS *params);
TSRN_EXPORT EC_GROUP *EC_GROUP_new_from_ecparameters(const ECPARAMETERS *params);
TSRN_EXPORT EC_GROUP *EC_GROUP_new_from_ecpkparameters(const ECPKPARAMETERS *params);

TSRN_EXPORT EC_GROUP *d2i_ECPKParameters(EC_GROUP **group, const unsigned char **in, long len);
TSRN_EXPORT int i2d_ECPKParameters(const EC_GROUP *group, unsigned char **out);
/* Fills in only the domain parameters: the result is a key with a group, to which the private and
   public halves must still be added. */
TSRN_EXPORT EC_KEY *d2i_ECParameters(EC_KEY **key, const unsigned char **in, long len);
TSRN_EXPORT int i2d_ECParameters(const EC_KEY *key, unsigned char **out);
/* A failed decode leaves a caller's key exactly as it was. */
TSRN_EXPORT EC_KEY *d2i_ECPrivateKey(EC_KEY **key, const unsigned char **in, long len);
/* The encoding flags of the key decide whether parameters and public key are included. Without the
   parameters, the reader has to know the curve from elsewhere. */
TSRN_EXPORT int i2d_ECPrivateKey(const EC_KEY *key, unsigned char **out);

/* ---- Text of domain parameters ---- */
TSRN_EXPORT int ECPKParameters_print(BIO *bp, const EC_GROUP *group, int off);

#ifdef __cplusplus
}
#endif
#endif
