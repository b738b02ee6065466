// Internals shared by the PKCS#7 files: signers whose keys sign the
// message itself in one pass (EdDSA, RFC 8419) rather than a digest of it.
#pragma once

#include <stddef.h>

#include <tessarn/evp.h>
#include <tessarn/pkcs7.h>

#ifdef __cplusplus
extern "C" {
#endif

// 1 when the key signs in one pass over the whole message (Ed25519, Ed448).
int tsrn_pkcs7_key_is_one_pass(const EVP_PKEY *pkey);

// 1 when a signer of p7 signs in one pass without signed attributes: its
// signature covers the content itself, which must then be kept at hand.
int tsrn_pkcs7_needs_content(const PKCS7 *p7, STACK_OF(X509) *signers);

// The final digest of the content as the messageDigest attribute carries
// it: an extendable-output digest gives twice its security level in bits
// (64 bytes for SHAKE256, RFC 8419).
int tsrn_pkcs7_attr_digest_final(EVP_MD_CTX *mdc, unsigned char *md, unsigned int *len);

// One-pass signature of data into sig (which takes the buffer).
int tsrn_pkcs7_sign_one_pass(const PKCS7_OWNER_CTX *ctx, EVP_PKEY *pkey,
                             const unsigned char *data, size_t len, ASN1_OCTET_STRING *sig);

// One-pass verification: 1 good, 0 bad signature (reason recorded).
int tsrn_pkcs7_verify_one_pass(const PKCS7_OWNER_CTX *ctx, EVP_PKEY *pkey,
                               const unsigned char *data, size_t len,
                               const ASN1_OCTET_STRING *sig);

// PKCS7_signatureVerify with the content of a detached message at hand
// (data may be null when no signer needs it).
int tsrn_pkcs7_signature_verify_data(BIO *bio, PKCS7 *p7, PKCS7_SIGNER_INFO *si, X509 *x509,
                                     const unsigned char *data, size_t len);

#ifdef __cplusplus
}
#endif
