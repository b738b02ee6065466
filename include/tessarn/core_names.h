/* Names of the parameters that cross the provider interface. */
#ifndef TESSARN_CORE_NAMES_H
#define TESSARN_CORE_NAMES_H

/* ---- Parameter names ---- */
#define TSRN_DIGEST_PARAM_SIZE "size"
/* The cipher list uses the same text, "blocksize", so the name alone does not tell which kind of
   algorithm is being asked about. */
#define TSRN_DIGEST_PARAM_BLOCK_SIZE "blocksize"
#define TSRN_DIGEST_PARAM_XOF "xof"
#define TSRN_DIGEST_PARAM_ALGID_ABSENT "algid-absent"
/* Distinct from "xof" and from "size"; names are matched as text, so the spelling is part of the
   interface and must agree on both sides. */
#define TSRN_DIGEST_PARAM_XOFLEN "xoflen"
#define TSRN_CIPHER_PARAM_KEYLEN "keylen"
#define TSRN_CIPHER_PARAM_IVLEN "ivlen"
#define TSRN_CIPHER_PARAM_BLOCK_SIZE "blocksize"
#define TSRN_CIPHER_PARAM_MODE "mode"
#define TSRN_CIPHER_PARAM_AEAD "aead"
#define TSRN_CIPHER_PARAM_CUSTOM_IV "custom-iv"
#define TSRN_CIPHER_PARAM_CTS "cts"
#define TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK "tls-multi"
#define TSRN_CIPHER_PARAM_HAS_RAND_KEY "has-randkey"
#define TSRN_CIPHER_PARAM_ENCRYPT_THEN_MAC "encrypt-then-mac"
#define TSRN_CIPHER_PARAM_ALGORITHM_ID_PARAMS "algorithm-id-params"
#define TSRN_CIPHER_PARAM_PADDING "padding"
#define TSRN_CIPHER_PARAM_AEAD_TAGLEN "taglen"

#endif
