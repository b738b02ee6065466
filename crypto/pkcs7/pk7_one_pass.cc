// PKCS#7 signers whose keys sign the message in one pass (EdDSA, RFC
// 8419): no digest context stands between the data and the signature, so
// the signature covers the content itself, or the DER of the signed
// attributes when the signer has some.
#include <limits.h>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/evp.h>
#include <tessarn/evp_pkey.h>
#include <tessarn/x509_cert.h>

#include "internal/obj_nids.h"
#include "pk7_local.h"

extern "C" {

// Supplies the signing and verifying steps for keys that take the whole message in a single EVP
// call. A caller tests the key, asks whether the raw content has to be held in memory, then hands
// the complete bytes to the sign or verify routine. Both routines work in an EVP_MD_CTX that lives
// for one call. The attribute digest routine stands apart: it finishes a running digest, choosing
// the output length where the algorithm leaves it open.
int tsrn_pkcs7_key_is_one_pass(const EVP_PKEY *pkey)
{
    return pkey != nullptr && (EVP_PKEY_is_a(pkey, "ED25519") || EVP_PKEY_is_a(pkey, "ED448"));
}

// When given, signers must run parallel to the signer infos, entry i belonging to info i, as
// PKCS7_get0_signers builds it.
int tsrn_pkcs7_needs_content(const PKCS7 *p7, STACK_OF(X509) *signers)
{
    STACK_OF(PKCS7_SIGNER_INFO) *sinfos = PKCS7_get0_signer_infos(p7);
    for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(sinfos); i++) {
        const PKCS7_SIGNER_INFO *si = sk_PKCS7_SIGNER_INFO_value(sinfos, i);
        if (TESSARN_sk_num(si->auth_attr) > 0)
            continue;
        const EVP_PKEY *k = si->signing_key;
        // A signer info being verified may hold no signing key, so the certificate's public key
        // stands in; a key still null counts as not one-pass.
        if (k == nullptr && signers != nullptr && i < sk_X509_num(signers))
            k = X509_get0_pubkey(sk_X509_value(signers, i));
        if (tsrn_pkcs7_key_is_one_pass(k))
            return 1;
    }
    return 0;
}

int tsrn_pkcs7_attr_digest_final(EVP_MD_CTX *mdc, unsigned char *md, unsigned int *len)
{
    const EVP_MD *type = EVP_MD_CTX_get0_md(mdc);
    if (type != nullptr && (EVP_MD_get_flags(type) & EVP_MD_FLAG_XOF) != 0) {
        // An extendable-output digest has no fixed length: SHAKE128 gives 32 bytes here, any other
        // 64.
        const unsigned int n = EVP_MD_get_type(type) == NID_SHAKE128 ? 32 : 64;
        if (n > EVP_MAX_MD_SIZE || !EVP_DigestFinalXOF(mdc, md, n))
            return 0;
        *len = n;
        return 1;
    }
    return EVP_DigestFinal_ex(mdc, md, len);
}

int tsrn_pkcs7_sign_one_pass(const PKCS7_OWNER_CTX *ctx, EVP_PKEY *pkey,
                             const unsigned char *data, size_t len, ASN1_OCTET_STRING *sig)
{
    EVP_MD_CTX *mctx = EVP_MD_CTX_new();
    if (mctx == nullptr) {
        ERR_raise(ERR_LIB_PKCS7, ERR_R_EVP_LIB);
        return 0;
    }
    unsigned char *buf = nullptr;
    size_t siglen = 0;
    int ret = 0;
    // The first EVP_DigestSign gets a null buffer and only reports the size; the second writes the
    // signature. The size is checked against INT_MAX because ASN1_STRING_set0 takes an int.
    if (EVP_DigestSignInit_ex(mctx, nullptr, nullptr, tsrn_pkcs7_ctx_get0_libctx(ctx),
                              tsrn_pkcs7_ctx_get0_propq(ctx), pkey, nullptr)
            <= 0
        || EVP_DigestSign(mctx, nullptr, &siglen, data, len) <= 0 || siglen > INT_MAX
        || (buf = static_cast<unsigned char *>(TSRN_malloc(siglen))) == nullptr
        || EVP_DigestSign(mctx, buf, &siglen, data, len) <= 0) {
        ERR_raise(ERR_LIB_PKCS7, ERR_R_EVP_LIB);
        TSRN_free(buf);
    } else {
        // sig owns buf from here on, so only the failure branch frees it.
        ASN1_STRING_set0(sig, buf, (int)siglen);
        ret = 1;
    }
    EVP_MD_CTX_free(mctx);
    return ret;
}

int tsrn_pkcs7_verify_one_pass(const PKCS7_OWNER_CTX *ctx, EVP_PKEY *pkey,
                               const unsigned char *data, size_t len,
                               const ASN1_OCTET_STRING *sig)
{
    EVP_MD_CTX *mctx = EVP_MD_CTX_new();
    if (mctx == nullptr) {
        ERR_raise(ERR_LIB_PKCS7, ERR_R_EVP_LIB);
        return 0;
    }
    const int ok = EVP_DigestVerifyInit_ex(mctx, nullptr, nullptr,
                                           tsrn_pkcs7_ctx_get0_libctx(ctx),
                                           tsrn_pkcs7_ctx_get0_propq(ctx), pkey, nullptr)
                       > 0
                   && EVP_DigestVerify(mctx, sig->data, (size_t)sig->length, data, len) > 0;
    EVP_MD_CTX_free(mctx);
    if (!ok)
        ERR_raise(ERR_LIB_PKCS7, PKCS7_R_SIGNATURE_FAILURE);
    return ok ? 1 : 0;
}

}  // extern "C"
