// Certificate identifiers: building one from a certificate and its issuer,
// and comparing two.
#include <tessarn/asn1.h>
#include <tessarn/err.h>
#include <tessarn/evp.h>
#include <tessarn/objects.h>
#include <tessarn/ocsp.h>
#include <tessarn/x509.h>

#include "internal/obj_nids.h"

namespace {

// One-shot digest of a byte range; out needs room for the largest digest, EVP_MAX_MD_SIZE bytes.
bool digest_bytes(const EVP_MD *md, const unsigned char *data, size_t len, unsigned char *out,
                  unsigned int *outlen)
{
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    const bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, md, nullptr)
                    && EVP_DigestUpdate(ctx, data, len) && EVP_DigestFinal_ex(ctx, out, outlen);
    EVP_MD_CTX_free(ctx);
    return ok;
}

}  // namespace

extern "C" {

// Fills a new identifier with the algorithm, the two issuer hashes and the serial number. The
// caller owns the result. Each failure after the allocation goes through err, which frees the
// half-filled identifier.
OCSP_CERTID *OCSP_cert_id_new(const EVP_MD *dgst, const X509_NAME *issuerName,
                              const ASN1_BIT_STRING *issuerKey, const ASN1_INTEGER *serialNumber)
{
    OCSP_CERTID *cid = OCSP_CERTID_new();
    if (cid == nullptr)
        return nullptr;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // The identifier stores its algorithm as an object, so a digest without a known NID cannot be
    // used.
    const int nid = EVP_MD_get_type(dgst);
    ASN1_OBJECT *obj = nid == NID_undef ? nullptr : OBJ_nid2obj(nid);
    if (obj == nullptr) {
        ERR_raise(ERR_LIB_OCSP, OCSP_R_UNKNOWN_NID);
        goto err;
    }
    if (!X509_ALGOR_set0(&cid->hashAlgorithm, obj, V_ASN1_NULL, nullptr))
        goto err;
    if (!X509_NAME_digest(issuerName, dgst, md, &len)) {
        ERR_raise(ERR_LIB_OCSP, OCSP_R_DIGEST_ERR);
        goto err;
    }
    if (!ASN1_OCTET_STRING_set(&cid->issuerNameHash, md, static_cast<int>(len)))
        goto err;
    // Only the content of the bit string is hashed, without tag, length or the octet counting
    // unused bits, as OCSP defines the key hash.
    if (issuerKey == nullptr
        || !digest_bytes(dgst, issuerKey->data, static_cast<size_t>(issuerKey->length), md,
                         &len)) {
        ERR_raise(ERR_LIB_OCSP, OCSP_R_DIGEST_ERR);
        goto err;
    }
    if (!ASN1_OCTET_STRING_set(&cid->issuerKeyHash, md, static_cast<int>(len)))
        goto err;
    // Without a serial number the field stays as OCSP_CERTID_new made it, which still serves for
    // comparing issuers.
    if (serialNumber != nullptr && !ASN1_STRING_copy(&cid->serialNumber, serialNumber))
        goto err;
    return cid;
err:
    OCSP_CERTID_free(cid);
    return nullptr;
}

// With a subject, the name hashed is the issuer name written in that certificate, while the key
// comes from issuer; nothing here checks that the two belong together.
OCSP_CERTID *OCSP_cert_to_id(const EVP_MD *dgst, const X509 *subject, const X509 *issuer)
{
    if (issuer == nullptr) {
        ERR_raise(ERR_LIB_OCSP, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    if (dgst == nullptr)
        dgst = EVP_sha1();
    const X509_NAME *iname = nullptr;
    const ASN1_INTEGER *serial = nullptr;
    if (subject != nullptr) {
        iname = X509_get_issuer_name(subject);
        serial = X509_get_serialNumber(const_cast<X509 *>(subject));
    } else {
        // Without a subject the identifier describes the issuer alone: its own subject name and
        // key, and no serial number.
        iname = X509_get_subject_name(issuer);
    }
    ASN1_BIT_STRING key;
    const unsigned char *pk = nullptr;
    int pklen = 0;
    if (!X509_PUBKEY_get0_param(nullptr, &pk, &pklen, nullptr, X509_get_X509_PUBKEY(issuer))) {
        ERR_raise(ERR_LIB_OCSP, ERR_R_X509_LIB);
        return nullptr;
    }
    // A read-only view of the key bits for the digest.
    key.length = pklen;
    key.type = V_ASN1_BIT_STRING;
    key.data = const_cast<unsigned char *>(pk);
    key.flags = 0;
    // The view borrows the issuer's key bytes and lives on the stack, which suffices because
    // OCSP_cert_id_new stores only their hash. It must not be freed or kept.
    return OCSP_cert_id_new(dgst, iname, &key, serial);
}

// Zero means the same issuer. The algorithm is compared first because hashes made with different
// digests say nothing about each other: one issuer hashed with SHA-1 and with SHA-256 compares as
// different here.
int OCSP_certid_issuer_compare(const OCSP_CERTID *a, const OCSP_CERTID *b)
{
    int r = OBJ_cmp(a->hashAlgorithm.algorithm, b->hashAlgorithm.algorithm);
    if (r != 0)
        return r;
    r = ASN1_OCTET_STRING_cmp(&a->issuerNameHash, &b->issuerNameHash);
    if (r != 0)
        return r;
    return ASN1_OCTET_STRING_cmp(&a->issuerKeyHash, &b->issuerKeyHash);
}

// The serial number is compared last, since it identifies a certificate only within one issuer.
int OCSP_certid_compare(const OCSP_CERTID *a, const OCSP_CERTID *b)
{
    const int r = OCSP_certid_issuer_compare(a, b);
    if (r != 0)
        return r;
    return ASN1_INTEGER_cmp(&a->serialNumber, &b->serialNumber);
}

}  // extern "C"
