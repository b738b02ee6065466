/*
 * Inside view of the EC ASN.1 records (X9.62 / SEC 1 domain parameters and
 * the RFC 5915 private key), and of the parameter-array forms of groups and
 * keys.
 */
#ifndef TESSARN_CRYPTO_EC_ASN1_H
#define TESSARN_CRYPTO_EC_ASN1_H

#include <stdint.h>
#include <tessarn/asn1.h>
#include <tessarn/ec.h>
#include <tessarn/param_build.h>
#include <tessarn/params.h>
#include <tessarn/x509.h>

#ifdef __cplusplus
extern "C" {
#endif

struct x9_62_pentanomial_st {
    int32_t k1;
    int32_t k2;
    int32_t k3;
};

struct x9_62_characteristic_two_st {
    int32_t m;
    ASN1_OBJECT *type;
    union {
        char *ptr;
        ASN1_NULL *onBasis;
        ASN1_INTEGER *tpBasis;
        X9_62_PENTANOMIAL *ppBasis;
        ASN1_TYPE *other;
    } p;
};

struct x9_62_fieldid_st {
    ASN1_OBJECT *fieldType;
    union {
        char *ptr;
        ASN1_INTEGER *prime;
        X9_62_CHARACTERISTIC_TWO *char_two;
        ASN1_TYPE *other;
    } p;
};

struct x9_62_curve_st {
    ASN1_OCTET_STRING *a;
    ASN1_OCTET_STRING *b;
    ASN1_BIT_STRING *seed;
};

struct ec_parameters_st {
    int32_t version;
    X9_62_FIELDID *fieldID;
    X9_62_CURVE *curve;
    ASN1_OCTET_STRING *base;
    ASN1_INTEGER *order;
    ASN1_INTEGER *cofactor;
};

#define ECPKPARAMETERS_TYPE_NAMED 0
#define ECPKPARAMETERS_TYPE_EXPLICIT 1
#define ECPKPARAMETERS_TYPE_IMPLICIT 2

struct ecpk_parameters_st {
    int type;
    union {
        ASN1_OBJECT *named_curve;
        ECPARAMETERS *parameters;
        ASN1_NULL *implicitlyCA;
    } value;
};

struct ec_privatekey_st {
    int32_t version;
    ASN1_OCTET_STRING *privateKey;
    ECPKPARAMETERS *parameters;
    ASN1_BIT_STRING *publicKey;
};

/* The built-in curve that a group's values describe, its seed left out and
 * its cofactor recomputed: its NID, 0 for none, -1 when the check could not
 * be made. Records no error. */
int tsrn_ec_group_builtin_match(const EC_GROUP *group);

/* ---- Parameter arrays ---- */

/* One slot per key of a group or key parameter array: the entry that
 * carries the key, or NULL. Export writes into the entries. */
typedef struct tsrn_ec_parsed_params_st {
    TSRN_PARAM *group;
    TSRN_PARAM *encoding;
    TSRN_PARAM *point_format;
    TSRN_PARAM *field_type;
    TSRN_PARAM *p;
    TSRN_PARAM *a;
    TSRN_PARAM *b;
    TSRN_PARAM *generator;
    TSRN_PARAM *order;
    TSRN_PARAM *cofactor;
    TSRN_PARAM *seed;
    TSRN_PARAM *decoded_from_explicit;
    TSRN_PARAM *pub;
    TSRN_PARAM *priv;
    TSRN_PARAM *use_cofactor_flag;
    TSRN_PARAM *include_public;
    TSRN_PARAM *group_check;
} tsrn_ec_parsed_params;

/* Fill the record from an array; a repeated key (other than
 * "point-format", whose later entries are ignored) fails. */
int ec_group_fromdata_decoder(const TSRN_PARAM *params, tsrn_ec_parsed_params *parsed);
int ec_group_todata_decoder(const TSRN_PARAM *params, tsrn_ec_parsed_params *parsed);

EC_GROUP *tsrn_ec_group_new_from_params(const TSRN_PARAM *params, TSRN_LIB_CTX *libctx,
                                        const char *propq);
EC_GROUP *tsrn_ec_group_new_from_params_parsed(const tsrn_ec_parsed_params *parsed,
                                               TSRN_LIB_CTX *libctx, const char *propq);
int tsrn_ec_group_set_params_parsed(EC_GROUP *group, const tsrn_ec_parsed_params *parsed);
int tsrn_ec_group_fromdata_parsed(EC_KEY *key, const tsrn_ec_parsed_params *parsed);

/* The caller frees *genbuf (the generator's encoding) after use of the
 * array or builder. With a builder, explicit values are numbers of ctx
 * (required then) that must live until the builder has made its array. */
int tsrn_ec_group_todata(const EC_GROUP *group, TSRN_PARAM_BLD *builder, TSRN_PARAM *params,
                         TSRN_LIB_CTX *libctx, const char *propq, BN_CTX *ctx,
                         unsigned char **genbuf);
int tsrn_ec_group_todata_parsed(const EC_GROUP *group, TSRN_PARAM_BLD *builder,
                                const tsrn_ec_parsed_params *parsed, TSRN_LIB_CTX *libctx,
                                const char *propq, BN_CTX *ctx, unsigned char **genbuf);
int ec_group_explicit_todata(const EC_GROUP *group, TSRN_PARAM_BLD *builder,
                             const tsrn_ec_parsed_params *parsed, BN_CTX *ctx,
                             unsigned char **genbuf);

int tsrn_ec_key_fromdata_parsed(EC_KEY *key, const tsrn_ec_parsed_params *parsed,
                                int include_private);
int tsrn_ec_key_extra_params_fromdata(EC_KEY *key, const tsrn_ec_parsed_params *parsed);

int tsrn_ec_encoding_from_param(const TSRN_PARAM *param, int *out);
int tsrn_ec_point_form_from_param(const TSRN_PARAM *param, int *out);

/* ---- Keys from PKCS#8 and AlgorithmIdentifiers ---- */
EC_KEY *tsrn_ec_key_param_from_x509_algor(const X509_ALGOR *alg, TSRN_LIB_CTX *libctx,
                                          const char *propq);
EC_KEY *tsrn_ec_key_from_pkcs8(const PKCS8_PRIV_KEY_INFO *p8info, TSRN_LIB_CTX *libctx,
                               const char *propq);
int tsrn_algor_names_sm2_curve(const X509_ALGOR *alg);

#ifdef __cplusplus
}
#endif
#endif
