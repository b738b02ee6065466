// Verification of signed PKCS#7 data: finding the signer certificates,
// checking their chains with the "smime_sign" parameters, reading the
// content through the digest chain and checking every signature.
#include <stddef.h>

#include <tessarn/asn1_stream.h>
#include <tessarn/bio.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/pkcs7.h>
#include <tessarn/x509_cert.h>
#include <tessarn/x509_vfy.h>

#include "internal/obj_nids.h"
#include "pk7_local.h"

namespace {

// Verifies a signedData structure from certificate lookup to the last signature. PKCS7_verify
// collects one certificate per signer info, checks their chains, and then pulls the content
// through the BIO chain that PKCS7_dataInit builds. Reading is what feeds the digests, so
// signatures are checked after the loop has drained that chain. The signer list stays parallel to
// the signer infos, index for index, throughout. The certificate stacks built here borrow their
// entries, so only the stacks themselves are freed.
constexpr int kBufSize = 4096;

// Checks the chain of every signer; false after recording why.
bool verify_signer_chains(PKCS7 *p7, STACK_OF(X509) *signers, STACK_OF(X509) *untrusted,
                          X509_STORE *store, int flags)
{
    X509_STORE_CTX *cert_ctx = X509_STORE_CTX_new_ex(p7->ctx.libctx, p7->ctx.propq);
    if (cert_ctx == nullptr)
        return false;
    bool ok = true;
    // One failing signer ends the loop: the message passes only if every chain does.
    for (int k = 0; ok && k < sk_X509_num(signers); k++) {
        X509 *signer = sk_X509_value(signers, k);
        if (!X509_STORE_CTX_init(cert_ctx, store, signer, untrusted)) {
            ERR_raise(ERR_LIB_PKCS7, ERR_R_X509_LIB);
            ok = false;
            break;
        }
        if (!(flags & PKCS7_NOCHAIN) && !X509_STORE_CTX_set_default(cert_ctx, "smime_sign")) {
            ok = false;
            break;
        }
        // The CRLs carried in the message are lent to the context, so p7 must outlive it.
        if (!(flags & PKCS7_NOCRL))
            X509_STORE_CTX_set0_crl_list(cert_ctx, p7->d.sign->crl);
        // Zero means a rejected chain and a negative value an error; both count as failure.
        if (X509_verify_cert(cert_ctx) <= 0) {
            ERR_raise_data(ERR_LIB_PKCS7, PKCS7_R_CERTIFICATE_VERIFY_ERROR, "Verify error: %s",
                           X509_verify_error_text(X509_STORE_CTX_get_error(cert_ctx)));
            ok = false;
        }
    }
    X509_STORE_CTX_free(cert_ctx);
    return ok;
}

}  // namespace

extern "C" {

// A serial number is unique only within one issuer, so both must match. The first match is
// returned as a borrowed pointer, valid while sk holds the certificate.
X509 *X509_lookup_issuer_serial(STACK_OF(X509) *sk, const X509_NAME *name,
                                const ASN1_INTEGER *serial)
{
    for (int i = 0; i < sk_X509_num(sk); i++) {
        X509 *x = sk_X509_value(sk, i);
        if (ASN1_INTEGER_cmp(X509_get_serialNumber(x), serial) == 0
            && X509_NAME_cmp(X509_get_issuer_name(x), name) == 0)
            return x;
    }
    return nullptr;
}

// An empty certs succeeds and leaves *p_sk as it was, possibly null. After a failure *p_sk may
// hold part of the certificates, and the caller still has to free it.
int tsrn_x509_append_certs_new(STACK_OF(X509) **p_sk, STACK_OF(X509) *certs, int flags)
{
    const int n = sk_X509_num(certs);
    if (n <= 0)
        return 1;
    if (*p_sk == nullptr && (*p_sk = sk_X509_new_null()) == nullptr) {
        ERR_raise_data(ERR_LIB_X509, ERR_R_CRYPTO_LIB, "tsrn_x509_add_cert_new");
        return 0;
    }
    const bool prepend = (flags & X509_ADD_FLAG_PREPEND) != 0;
    for (int i = 0; i < n; i++) {
        // Prepending walks backwards to keep the order: for A, B, C it inserts C, then B, then A
        // at the front, which leaves A, B, C.
        X509 *x = sk_X509_value(certs, prepend ? n - 1 - i : i);
        if (!X509_add_cert(*p_sk, x, flags))
            return 0;
    }
    return 1;
}

// The caller frees the returned stack with sk_X509_free but not the certificates, which belong to
// certs or p7. A certificate that signed twice appears twice, which keeps the indexes in step with
// the signer infos.
STACK_OF(X509) *PKCS7_get0_signers(PKCS7 *p7, STACK_OF(X509) *certs, int flags)
{
    if (p7 == nullptr) {
        ERR_raise(ERR_LIB_PKCS7, PKCS7_R_INVALID_NULL_POINTER);
        return nullptr;
    }
    if (OBJ_obj2nid(p7->type) != NID_pkcs7_signedData || p7->d.sign == nullptr) {
        ERR_raise(ERR_LIB_PKCS7, PKCS7_R_WRONG_CONTENT_TYPE);
        return nullptr;
    }
    STACK_OF(PKCS7_SIGNER_INFO) *sinfos = PKCS7_get0_signer_infos(p7);
    if (sk_PKCS7_SIGNER_INFO_num(sinfos) <= 0) {
        ERR_raise(ERR_LIB_PKCS7, PKCS7_R_NO_SIGNERS);
        return nullptr;
    }
    STACK_OF(X509) *signers = sk_X509_new_null();
    if (signers == nullptr) {
        ERR_raise(ERR_LIB_PKCS7, ERR_R_CRYPTO_LIB);
        return nullptr;
    }
    for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(sinfos); i++) {
        const PKCS7_ISSUER_AND_SERIAL *ias =
            sk_PKCS7_SIGNER_INFO_value(sinfos, i)->issuer_and_serial;
        // The caller's certificates win over those in the message, which PKCS7_NOINTERN excludes
        // altogether.
        X509 *signer = X509_lookup_issuer_serial(certs, ias->issuer, ias->serial);
        if (signer == nullptr && !(flags & PKCS7_NOINTERN))
            signer = X509_lookup_issuer_serial(p7->d.sign->cert, ias->issuer, ias->serial);
        if (signer == nullptr) {
            ERR_raise(ERR_LIB_PKCS7, PKCS7_R_SIGNER_CERTIFICATE_NOT_FOUND);
            sk_X509_free(signers);
            return nullptr;
        }
        if (!sk_X509_push(signers, signer)) {
            sk_X509_free(signers);
            return nullptr;
        }
    }
    return signers;
}

// Returns 1 only when every stage not switched off by flags has passed. Content is written to out
// before the signatures are checked, so the caller may rely on it only after a return of 1.
int PKCS7_verify(PKCS7 *p7, STACK_OF(X509) *certs, X509_STORE *store, BIO *indata, BIO *out,
                 int flags)
{
    if (p7 == nullptr) {
        ERR_raise(ERR_LIB_PKCS7, PKCS7_R_INVALID_NULL_POINTER);
        return 0;
    }
    if (OBJ_obj2nid(p7->type) != NID_pkcs7_signedData || p7->d.sign == nullptr) {
        ERR_raise(ERR_LIB_PKCS7, PKCS7_R_WRONG_CONTENT_TYPE);
        return 0;
    }
    const long detached = PKCS7_get_detached(p7);
    if (detached > 0 && indata == nullptr) {
        ERR_raise(ERR_LIB_PKCS7, PKCS7_R_NO_CONTENT);
        return 0;
    }
    // Without this flag, data passed alongside embedded content is accepted and goes to
    // PKCS7_dataInit.
    if ((flags & PKCS7_NO_DUAL_CONTENT) && detached <= 0 && indata != nullptr) {
        ERR_raise(ERR_LIB_PKCS7, PKCS7_R_CONTENT_AND_DATA_PRESENT);
        return 0;
    }
    STACK_OF(PKCS7_SIGNER_INFO) *sinfos = PKCS7_get0_signer_infos(p7);
    if (sk_PKCS7_SIGNER_INFO_num(sinfos) <= 0) {
        ERR_raise(ERR_LIB_PKCS7, PKCS7_R_NO_SIGNATURES_ON_DATA);
        return 0;
    }
    STACK_OF(X509) *signers = PKCS7_get0_signers(p7, certs, flags);
    if (signers == nullptr)
        return 0;

    // From here on every exit runs through end, so whatever it frees is declared and set to null
    // before the first goto.
    int ret = 0;
    STACK_OF(X509) *untrusted = nullptr;
    BIO *p7bio = nullptr, *tmpout = nullptr, *target = out, *kept = nullptr;
    unsigned char *buf = nullptr;
    if (!(flags & PKCS7_NOVERIFY)) {
        // Certificates from the message help build chains unless PKCS7_NOCHAIN is set; the
        // caller's are used either way. One present in both lists is added once.
        if (!tsrn_x509_append_certs_new(&untrusted, certs, X509_ADD_FLAG_NO_DUP)
            || (!(flags & PKCS7_NOCHAIN)
                && !tsrn_x509_append_certs_new(&untrusted, p7->d.sign->cert,
                                               X509_ADD_FLAG_NO_DUP))
            || !verify_signer_chains(p7, signers, untrusted, store, flags))
            goto end;
    }
    p7bio = PKCS7_dataInit(p7, indata);
    if (p7bio == nullptr)
        goto end;
    if (flags & PKCS7_TEXT) {
        tmpout = BIO_new(BIO_s_mem());
        if (tmpout == nullptr) {
            ERR_raise(ERR_LIB_PKCS7, ERR_R_BIO_LIB);
            goto end;
        }
        // An empty memory BIO would otherwise return -1 and ask for a retry; 0 makes SMIME_text
        // see a plain end of input.
        BIO_set_mem_eof_return(tmpout, 0);
        target = tmpout;
    }
    // A one-pass signer without signed attributes signed the content
    // itself: a detached content is kept as it passes.
    if (detached > 0 && !(flags & PKCS7_NOSIGS) && tsrn_pkcs7_needs_content(p7, signers)) {
        if ((kept = BIO_new(BIO_s_mem())) == nullptr) {
            ERR_raise(ERR_LIB_PKCS7, ERR_R_BIO_LIB);
            goto end;
        }
    }
    buf = static_cast<unsigned char *>(TSRN_malloc(kBufSize));
    if (buf == nullptr)
        goto end;
    for (;;) {
        const int i = BIO_read(p7bio, buf, kBufSize);
        if (i <= 0)
            break;
        // A short write is a failure too: if 4096 bytes were read and 4000 written, verification
        // stops with 0.
        if (target != nullptr && BIO_write(target, buf, i) != i)
            goto end;
        if (kept != nullptr && BIO_write(kept, buf, i) != i)
            goto end;
    }
    // The MIME header can be removed only once the text is complete, so in this mode out receives
    // nothing before this point.
    if ((flags & PKCS7_TEXT) && !SMIME_text(tmpout, out)) {
        ERR_raise(ERR_LIB_PKCS7, PKCS7_R_SMIME_TEXT_ERROR);
        goto end;
    }
    if (!(flags & PKCS7_NOSIGS)) {
        char *kept_data = nullptr;
        // Without a kept copy the verifier gets a null pointer and length 0. The pointer refers to
        // memory inside kept, which must therefore live until the loop ends.
        const long kept_len = kept != nullptr ? BIO_get_mem_data(kept, &kept_data) : 0;
        for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(sinfos); i++) {
            if (tsrn_pkcs7_signature_verify_data(
                    p7bio, p7, sk_PKCS7_SIGNER_INFO_value(sinfos, i), sk_X509_value(signers, i),
                    reinterpret_cast<const unsigned char *>(kept_data),
                    kept_len > 0 ? (size_t)kept_len : 0)
                <= 0) {
                ERR_raise(ERR_LIB_PKCS7, PKCS7_R_SIGNATURE_FAILURE);
                goto end;
            }
        }
    }
    ret = 1;
end:
    TSRN_free(buf);
    // The filters made here go; the caller's content BIO stays.
    while (p7bio != nullptr && p7bio != indata) {
        // BIO_free releases a single BIO, so each one is unlinked first to get hold of the next.
        BIO *next = BIO_pop(p7bio);
        BIO_free(p7bio);
        p7bio = next;
    }
    BIO_free(tmpout);
    BIO_free(kept);
    sk_X509_free(signers);
    sk_X509_free(untrusted);
    return ret;
}

}  // extern "C"
