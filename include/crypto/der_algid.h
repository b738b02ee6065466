/* DER AlgorithmIdentifiers of the provider's signatures and digest-to-NID
 * maps.  The writers append to an end-first DER packet (internal/der.h); tag
 * is DER_NO_CONTEXT or 0..30 for an explicit [tag] around the identifier. */
#ifndef TESSARN_CRYPTO_DER_ALGID_H
#define TESSARN_CRYPTO_DER_ALGID_H

#include <stddef.h>

#include <tessarn/evp.h>
#include <tessarn/rsa.h>

#include "crypto/rsa.h"
#include "internal/der.h"

/* A digest name with its object-table number. */
typedef struct tsrn_digest_nid_st {
    const char *name;
    int nid;
} TSRN_DIGEST_NID;

#ifdef __cplusplus
extern "C" {
#endif

int tsrn_digest_get_sha_nid(const EVP_MD *md);
int tsrn_digest_md_to_nid(const EVP_MD *md, const TSRN_DIGEST_NID *list, size_t count);
int tsrn_digest_rsa_sign_get_md_nid(const EVP_MD *md);

int tsrn_DER_w_algorithmIdentifier_DSA_with_MD(WPACKET *pkt, int tag, const void *dsa, int mdnid);
int tsrn_DER_w_algorithmIdentifier_ECDSA_with_MD(WPACKET *pkt, int tag, const void *ec, int mdnid);
int tsrn_DER_w_algorithmIdentifier_MDWithRSAEncryption(WPACKET *pkt, int tag, int mdnid);
int tsrn_DER_w_algorithmIdentifier_RSA(WPACKET *pkt, int tag, int rsa_type,
                                       const TSRN_RSA_PSS_RESTRICTION *pss);
int tsrn_DER_w_RSASSA_PSS_params(WPACKET *pkt, int tag, const TSRN_RSA_PSS_RESTRICTION *pss);
int tsrn_DER_w_algorithmIdentifier_ED25519(WPACKET *pkt, int tag, const void *key);
int tsrn_DER_w_algorithmIdentifier_ED448(WPACKET *pkt, int tag, const void *key);
int tsrn_DER_w_algorithmIdentifier_SM2_with_MD(WPACKET *pkt, int tag, const void *key, int mdnid);
/* SEQUENCE { id-ml-dsa-* } of an ML_DSA_KEY's set and SEQUENCE
 * { id-slh-dsa-* } of an SLH_DSA_KEY's set, without parameters. */
int tsrn_DER_w_algorithmIdentifier_ML_DSA(WPACKET *pkt, int tag, const void *ml_dsa_key);
int tsrn_DER_w_algorithmIdentifier_SLH_DSA(WPACKET *pkt, int tag, const void *slh_dsa_key);

/* Whether an RSA key may serve an operation (EVP_PKEY_OP_* kind) and whether
 * that operation needs the stronger key checks (*outprotect 1: signing,
 * encryption, encapsulation); an RSA-PSS key serves signatures only. */
int tsrn_rsa_key_op_get_protect(const RSA *rsa, int operation, int *outprotect);

#ifdef __cplusplus
}
#endif

#endif
