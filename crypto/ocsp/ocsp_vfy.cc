// Verifying a basic response: find the responder certificate named by the
// responder id, check the signature, verify the responder's chain, and
// check that the responder may answer for the certificates it names (the
// issuing CA, a delegated responder of that CA with the OCSP-signing usage,
// or a root explicitly trusted for OCSP signing).
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/err.h>
#include <tessarn/evp.h>
#include <tessarn/objects.h>
#include <tessarn/ocsp.h>
#include <tessarn/stack.h>
#include <tessarn/x509.h>
#include <tessarn/x509_purpose.h>
#include <tessarn/x509_vfy.h>

#include "internal/obj_nids.h"
#include "ocsp_local.h"

namespace {

TESSARN_STACK *raw(STACK_OF(X509) *sk)
{
    return reinterpret_cast<TESSARN_STACK *>(sk);
}

X509 *cert_at(STACK_OF(X509) *sk, int i)
{
    return static_cast<X509 *>(TESSARN_sk_value(raw(sk), i));
}

// A null list counts as empty, so the loops over optional certificate lists need no test of their
// own.
int cert_count(STACK_OF(X509) *sk)
{
    return sk == nullptr ? 0 : TESSARN_sk_num(raw(sk));
}

// Fetches the library context and property query tied to the certificate's key, for use in digests
// and signature checks. A certificate without a key object leaves both NULL, which means the
// defaults, and still counts as success.
bool cert_libctx(const X509 *x, TSRN_LIB_CTX **libctx, const char **propq)
{
    *libctx = nullptr;
    *propq = nullptr;
    const X509_PUBKEY *pk = X509_get_X509_PUBKEY(x);
    return pk == nullptr || tsrn_x509_PUBKEY_get0_libctx(libctx, propq, pk);
}

// For lists that own their certificates, such as a verified chain: it drops a reference to each
// one as well as the list.
void chain_free(STACK_OF(X509) *chain)
{
    sk_X509_pop_free(chain, X509_free);
}

// Data of a responder-id check: digest of the certificate's key bits.
bool key_sha1(const X509 *x, unsigned char *md)
{
    TSRN_LIB_CTX *libctx = nullptr;
    const char *propq = nullptr;
    if (!cert_libctx(x, &libctx, &propq))
        return false;
    EVP_MD *sha1 = EVP_MD_fetch(libctx, "SHA1", propq);
    if (sha1 == nullptr)
        return false;
    unsigned int len = 0;
    const int ok = X509_pubkey_digest(x, sha1, md, &len);
    EVP_MD_free(sha1);
    // The callers' buffer holds 20 bytes, so any other length counts as a failure.
    return ok && len == 20;
}

int match_issuerid(X509 *cert, OCSP_CERTID *cid, STACK_OF(OCSP_SINGLERESP) *sresp);

// The identifiers of the single responses: -1 none, 0 two issuers under one
// hash algorithm; else 1 with *common the shared identifier, or NULL when
// the algorithms differ (each response is then matched on its own).
int check_ids(STACK_OF(OCSP_SINGLERESP) *sresp, OCSP_CERTID **common)
{
    TESSARN_STACK *s = reinterpret_cast<TESSARN_STACK *>(sresp);
    const int n = s == nullptr ? 0 : TESSARN_sk_num(s);
    // With no single responses there is nothing the signer could be matched against, so this is an
    // error and not a mismatch.
    if (n <= 0) {
        ERR_raise(ERR_LIB_OCSP, OCSP_R_RESPONSE_CONTAINS_NO_REVOCATION_DATA);
        return -1;
    }
    OCSP_CERTID *first = static_cast<OCSP_SINGLERESP *>(TESSARN_sk_value(s, 0))->certId;
    *common = first;
    for (int i = 1; i < n; i++) {
        OCSP_CERTID *id = static_cast<OCSP_SINGLERESP *>(TESSARN_sk_value(s, i))->certId;
        // Two identifiers under one algorithm that differ must name different issuers, and one
        // responder is not accepted for both. Under different algorithms, say SHA-1 and SHA-256,
        // they may still name the same issuer, which only hashing the certificate can tell.
        if (OCSP_certid_issuer_compare(first, id) != 0) {
            if (OBJ_cmp(first->hashAlgorithm.algorithm, id->hashAlgorithm.algorithm) == 0)
                return 0;
            *common = nullptr;
        }
    }
    return 1;
}

// Tells whether cert is the issuer that cid names: 1 yes, 0 no, -1 on error. It hashes the subject
// name and key of cert with the algorithm of cid and compares both hashes.
int match_issuerid(X509 *cert, OCSP_CERTID *cid, STACK_OF(OCSP_SINGLERESP) *sresp)
{
    // Without a shared identifier each single response is matched on its own, one level of
    // recursion deep. All must match: the first 0 or -1 ends the loop.
    if (cid == nullptr) {
        TESSARN_STACK *s = reinterpret_cast<TESSARN_STACK *>(sresp);
        for (int i = 0; i < TESSARN_sk_num(s); i++) {
            const int r = match_issuerid(
                cert, static_cast<OCSP_SINGLERESP *>(TESSARN_sk_value(s, i))->certId, nullptr);
            if (r <= 0)
                return r;
        }
        return 1;
    }
    char name[50];
    if (i2t_ASN1_OBJECT(name, sizeof(name), cid->hashAlgorithm.algorithm) <= 0) {
        ERR_raise(ERR_LIB_OCSP, OCSP_R_UNKNOWN_MESSAGE_DIGEST);
        return -1;
    }
    EVP_MD *dgst = EVP_MD_fetch(nullptr, name, nullptr);
    if (dgst == nullptr) {
        ERR_raise(ERR_LIB_OCSP, OCSP_R_UNKNOWN_MESSAGE_DIGEST);
        return -1;
    }
    // Starts as an error, so the branches that only raise one need not set it.
    int ret = -1;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    const int size = EVP_MD_get_size(dgst);
    if (size <= 0) {
        ERR_raise(ERR_LIB_OCSP, OCSP_R_DIGEST_SIZE_ERR);
    } else if (cid->issuerNameHash.length != size || cid->issuerKeyHash.length != size) {
        // A hash of another length cannot match. This test also keeps the memcmp calls below from
        // reading past the stored hashes.
        ret = 0;
    } else if (!X509_NAME_digest(X509_get_subject_name(cert), dgst, md, &len)) {
        ret = -1;
    } else if (memcmp(md, cid->issuerNameHash.data, static_cast<size_t>(size)) != 0) {
        ret = 0;
    } else if (!X509_pubkey_digest(cert, dgst, md, &len)) {
        ERR_raise(ERR_LIB_OCSP, OCSP_R_DIGEST_ERR);
    } else {
        ret = memcmp(md, cid->issuerKeyHash.data, static_cast<size_t>(size)) == 0 ? 1 : 0;
    }
    EVP_MD_free(dgst);
    return ret;
}

// Decides whether the signer may answer for the issuer named in the responses, given its verified
// chain with the signer first: 1 yes, 0 no, -1 on error.
int check_issuer(OCSP_BASICRESP *bs, STACK_OF(X509) *chain)
{
    if (cert_count(chain) <= 0) {
        ERR_raise(ERR_LIB_OCSP, OCSP_R_NO_CERTIFICATES_IN_CHAIN);
        return -1;
    }
    STACK_OF(OCSP_SINGLERESP) *sresp = bs->tbsResponseData.responses;
    OCSP_CERTID *common = nullptr;
    const int r = check_ids(sresp, &common);
    if (r <= 0)
        return r;
    X509 *signer = cert_at(chain, 0);
    // In a chain of responder, CA and root, entry 1 is the CA. If it is the issuer named, the
    // signer is its delegate and needs the OCSP-signing usage; an ordinary certificate from the
    // same CA is refused.
    if (cert_count(chain) > 1) {
        const int m = match_issuerid(cert_at(chain, 1), common, sresp);
        if (m < 0)
            return m;
        if (m > 0) {
            // A delegated responder of the issuer.
            if ((X509_ext_flag_bits(signer) & EXT_FLAG_XKUSAGE) != 0
                && (X509_ext_key_usage_bits(signer) & XKU_OCSP_SIGN) != 0)
                return 1;
            ERR_raise(ERR_LIB_OCSP, OCSP_R_MISSING_OCSPSIGNING_USAGE);
            return 0;
        }
    }
    // Covers a CA that signs its own responses: in the chain CA, root, entry 1 does not match but
    // the signer itself does, and no special usage is needed.
    return match_issuerid(signer, common, sresp);
}

}  // namespace

extern "C" {

// The result is borrowed from the list, with no reference added. The first match wins.
X509 *ocsp_find_signer_in_list(STACK_OF(X509) *certs, OCSP_RESPID *id)
{
    const int n = cert_count(certs);
    if (id->type == V_OCSP_RESPID_NAME) {
        for (int i = 0; i < n; i++)
            if (X509_NAME_cmp(id->value.byName, X509_get_subject_name(cert_at(certs, i))) == 0)
                return cert_at(certs, i);
        return nullptr;
    }
    // Key identifiers are SHA-1 hashes; this also keeps the memcmp below within the stored bytes.
    if (id->value.byKey == nullptr || id->value.byKey->length != 20)
        return nullptr;
    for (int i = 0; i < n; i++) {
        unsigned char md[20];
        // A digest failure ends the whole search instead of skipping this certificate, so the
        // caller sees it as not found.
        if (!key_sha1(cert_at(certs, i), md))
            return nullptr;
        if (memcmp(md, id->value.byKey->data, sizeof(md)) == 0)
            return cert_at(certs, i);
    }
    return nullptr;
}

// With a request its own optional signature is checked and bs is not used; otherwise that of bs is
// checked.
int ocsp_verify(OCSP_REQUEST *req, OCSP_BASICRESP *bs, X509 *signer, unsigned long flags)
{
    // The caller waived the signature check, so this reports success before the key is even looked
    // at.
    if ((flags & OCSP_NOSIGS) != 0)
        return 1;
    EVP_PKEY *key = X509_get0_pubkey(signer);
    if (key == nullptr) {
        ERR_raise(ERR_LIB_OCSP, OCSP_R_NO_SIGNER_KEY);
        return -1;
    }
    TSRN_LIB_CTX *libctx = nullptr;
    const char *propq = nullptr;
    cert_libctx(signer, &libctx, &propq);
    int ret = -1;
    if (req != nullptr) {
        // The signature of a request is optional; an unsigned one fails with 0.
        if (req->optionalSignature == nullptr) {
            ERR_raise(ERR_LIB_OCSP, OCSP_R_SIGNATURE_FAILURE);
            return 0;
        }
        ret = ASN1_item_verify_ex(OCSP_REQINFO_it(), &req->optionalSignature->signatureAlgorithm,
                                  req->optionalSignature->signature, &req->tbsRequest, nullptr,
                                  key, libctx, propq);
    } else {
        ret = ASN1_item_verify_ex(OCSP_RESPDATA_it(), &bs->signatureAlgorithm, bs->signature,
                                  &bs->tbsResponseData, nullptr, key, libctx, propq);
    }
    if (ret <= 0)
        ERR_raise(ERR_LIB_OCSP, OCSP_R_SIGNATURE_FAILURE);
    return ret;
}

// Builds and checks a chain from signer up to st; untrusted certificates only help to fill the
// gap. On success *chain, if asked for, holds references the caller must free.
int ocsp_verify_signer(X509 *signer, int response, X509_STORE *st, unsigned long flags,
                       STACK_OF(X509) *untrusted, STACK_OF(X509) **chain)
{
    if (signer == nullptr || st == nullptr)
        return -1;
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    if (ctx == nullptr || !X509_STORE_CTX_init(ctx, st, signer, untrusted)) {
        ERR_raise(ERR_LIB_OCSP, ERR_R_X509_LIB);
        X509_STORE_CTX_free(ctx);
        return -1;
    }
    X509_VERIFY_PARAM *vp = X509_STORE_CTX_get0_param(ctx);
    if ((flags & OCSP_PARTIAL_CHAIN) != 0)
        X509_VERIFY_PARAM_set_flags(vp, X509_V_FLAG_PARTIAL_CHAIN);
    // A responder certificate with the no-check extension is to be accepted without a revocation
    // check of its own, so CRL checking is turned off for this one verification.
    if (response && X509_get_ext_by_NID(signer, NID_noCheck, -1) >= 0)
        X509_VERIFY_PARAM_clear_flags(vp, X509_V_FLAG_CRL_CHECK);
    // The purpose brings its own trust setting first; the OCSP-request
    // trust only fills a trust still unset.
    X509_STORE_CTX_choose_purpose(ctx, X509_PURPOSE_OCSP_HELPER);
    X509_STORE_CTX_choose_trust(ctx, X509_TRUST_OCSP_REQUEST);
    int ret = X509_verify_cert(ctx);
    if (ret <= 0) {
        ERR_raise_data(ERR_LIB_OCSP, OCSP_R_CERTIFICATE_VERIFY_ERROR, "Verify error: %s",
                       X509_verify_error_text(X509_STORE_CTX_get_error(ctx)));
    } else if (chain != nullptr) {
        *chain = X509_STORE_CTX_get1_chain(ctx);
        // The chain was good but could not be copied; the caller needs it for check_issuer, so
        // this becomes an error.
        if (*chain == nullptr)
            ret = -1;
    }
    X509_STORE_CTX_free(ctx);
    return ret;
}

// Finds the signer, checks the signature, verifies the chain, then checks the authority to answer,
// each step only after the one before succeeded. Returns 1 when all requested steps pass, else 0
// or negative. It does not look at the times; that is the job of OCSP_check_validity.
int OCSP_basic_verify(OCSP_BASICRESP *bs, STACK_OF(X509) *certs, X509_STORE *st,
                      unsigned long flags)
{
    if (bs == nullptr)
        return -1;
    // The caller's certificates are searched before those in the response. The signer is borrowed
    // from its list and is not freed here.
    X509 *signer = ocsp_find_signer_in_list(certs, &bs->tbsResponseData.responderId);
    if (signer != nullptr) {
        // Only a signer from the caller's own list can skip chain verification this way; one found
        // inside the response never does.
        if ((flags & OCSP_TRUSTOTHER) != 0)
            flags |= OCSP_NOVERIFY;
    } else if ((flags & OCSP_NOINTERN) == 0) {
        signer = ocsp_find_signer_in_list(bs->certs, &bs->tbsResponseData.responderId);
    }
    if (signer == nullptr) {
        ERR_raise(ERR_LIB_OCSP, OCSP_R_SIGNER_CERTIFICATE_NOT_FOUND);
        return 0;
    }
    int ret = ocsp_verify(nullptr, bs, signer, flags);
    if (ret <= 0)
        return ret;
    if ((flags & OCSP_NOVERIFY) != 0)
        return 1;

    TESSARN_STACK *untrusted = nullptr;
    STACK_OF(X509) *chain = nullptr;
    if ((flags & OCSP_NOCHAIN) == 0) {
        // A shallow copy without references of its own, so that adding the caller's certificates
        // does not alter bs.
        untrusted = bs->certs != nullptr ? TESSARN_sk_dup(raw(bs->certs)) : TESSARN_sk_new_null();
        if (untrusted == nullptr)
            return -1;
        for (int i = 0; i < cert_count(certs); i++) {
            if (!TESSARN_sk_push(untrusted, cert_at(certs, i))) {
                TESSARN_sk_free(untrusted);
                return -1;
            }
        }
    }
    ret = ocsp_verify_signer(signer, 1, st, flags,
                             reinterpret_cast<STACK_OF(X509) *>(untrusted), &chain);
    if (ret > 0 && (flags & OCSP_NOCHECKS) == 0) {
        ret = check_issuer(bs, chain);
        // Only a plain refusal (0) falls back to explicit trust; an error (negative) stands. The
        // root, last in the chain, must then be trusted for OCSP signing in particular, not merely
        // be present in the store.
        if (ret == 0 && (flags & OCSP_NOEXPLICIT) == 0) {
            X509 *root = cert_at(chain, cert_count(chain) - 1);
            if (X509_check_trust(root, NID_OCSPSigning, 0) == X509_TRUST_TRUSTED) {
                ret = 1;
            } else {
                ERR_raise(ERR_LIB_OCSP, OCSP_R_ROOT_CA_NOT_TRUSTED);
                ret = 0;
            }
        }
    }
    // The chain owns references and releases them; untrusted borrows its certificates, so only the
    // list itself is freed.
    chain_free(chain);
    TESSARN_sk_free(untrusted);
    return ret;
}

}  // extern "C"
