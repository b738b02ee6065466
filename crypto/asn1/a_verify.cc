// Signature verification over the DER encoding of an item, given the
// signature algorithm identifier, the signature bits and a public key.
#include "crypto/evp.h"
#include "crypto/evp_pkey.h"
#include "crypto/legacy_ameth.h"
#include "internal/obj_nids.h"
#include "tessarn/asn1.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/x509.h"

namespace {

// RSASSA-PKCS1-v1_5 identifiers carry NULL parameters; absent ones are
// tolerated, anything else is refused.
bool rsa_pkcs1_params_ok(const X509_ALGOR *alg)
{
    // The type starts as V_ASN1_UNDEF, the value that stands for absent parameters, and only the
    // type is asked for because a NULL parameter has no content to inspect.
    int ptype = V_ASN1_UNDEF;
    X509_ALGOR_get0_fields(nullptr, &ptype, nullptr, alg);
    return ptype == V_ASN1_UNDEF || ptype == V_ASN1_NULL;
}

// Picks the scheme from alg, prepares ctx for the key already bound to it, then encodes data as
// DER and checks the signature over those bytes. Setup goes through the key method's own
// item_verify hook, the PSS parameters or a plain digest init. Failures come back as 0 or as a
// negative value, so callers must test for a result above zero.
int item_verify(const ASN1_ITEM *it, const X509_ALGOR *alg, const ASN1_BIT_STRING *signature,
                const void *data, EVP_MD_CTX *ctx, TSRN_LIB_CTX *libctx, const char *propq)
{
    EVP_PKEY_CTX *pctx = ctx != nullptr ? EVP_MD_CTX_get0_pkey_ctx(ctx) : nullptr;
    if (pctx == nullptr) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_CONTEXT_NOT_INITIALISED);
        return -1;
    }
    EVP_PKEY *pkey = EVP_PKEY_CTX_get0_pkey(pctx);
    if (pkey == nullptr) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    // The low three flag bits count unused bits in the last byte. The signature is later passed on
    // as whole bytes, so a partial last byte is refused here.
    if (signature->type == V_ASN1_BIT_STRING && (signature->flags & 0x7) != 0) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_INVALID_BIT_STRING_BITS_LEFT);
        return -1;
    }
    const ASN1_OBJECT *aobj = nullptr;
    X509_ALGOR_get0_fields(&aobj, nullptr, nullptr, alg);
    int mdnid = 0, pknid = 0;
    // Splits the signature identifier into a digest and a key type: sha256WithRSAEncryption gives
    // SHA-256 and rsaEncryption. A digest of 0 means the identifier alone does not name one, as
    // with Ed25519.
    if (!OBJ_find_sigid_algs(OBJ_obj2nid(aobj), &mdnid, &pknid)) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_UNKNOWN_SIGNATURE_ALGORITHM);
        return -1;
    }
    if (pknid == NID_rsaEncryption && mdnid != 0 && !rsa_pkcs1_params_ok(alg)) {
        ERR_raise_data(ERR_LIB_ASN1, ASN1_R_INVALID_VALUE,
                       "RSA signature algorithm parameters must be NULL or absent");
        return -1;
    }
    // These are declared ahead of the first goto because C++ does not let a jump to err skip over
    // an initialisation.
    EVP_MD *type = nullptr;
    unsigned char *buf_in = nullptr;
    int inl = 0, ret = -1;
    bool initialised = false;
    if (mdnid == 0) {
        if (pkey->keymgmt == nullptr && pkey->ameth != nullptr
            && pkey->ameth->item_verify != nullptr) {
            ret = pkey->ameth->item_verify(ctx, it, data, alg, signature, pkey);
            if (ret <= 0)
                ERR_raise(ERR_LIB_ASN1, ERR_R_EVP_LIB);
            // A result of 2 means the hook has set up ctx and the common encode-and-verify step
            // still has to run. Any other result is final, and nothing has been allocated yet that
            // would need freeing.
            if (ret != 2)
                return ret;
            initialised = true;
        } else if (pknid == NID_RSASSA_PSS) {
            if (!EVP_PKEY_is_a(pkey, "RSA") && !EVP_PKEY_is_a(pkey, "RSA-PSS")) {
                ERR_raise(ERR_LIB_ASN1, ASN1_R_WRONG_PUBLIC_KEY_TYPE);
                return -1;
            }
            // The PSS parameters of the identifier configure the context.
            ret = tsrn_rsa_pss_to_ctx(ctx, nullptr, alg, pkey);
            if (ret <= 0) {
                ERR_raise(ERR_LIB_ASN1, ERR_R_EVP_LIB);
                return ret;
            }
            initialised = true;
        }
    }
    if (!initialised) {
        // The key must be of the type the identifier names, so an EC key presented with an RSA
        // signature algorithm stops here.
        if (!EVP_PKEY_is_a(pkey, OBJ_nid2sn(pknid))) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_WRONG_PUBLIC_KEY_TYPE);
            return -1;
        }
        if (mdnid != 0) {
            // The mark brackets the fetch: on success any errors queued since are dropped, on
            // failure only the mark goes and the fetch's own errors stay for the caller.
            ERR_set_mark();
            type = EVP_MD_fetch(libctx, OBJ_nid2sn(mdnid), propq);
            if (type == nullptr) {
                ERR_clear_last_mark();
                ERR_raise_data(ERR_LIB_ASN1, ASN1_R_UNKNOWN_MESSAGE_DIGEST_ALGORITHM, "nid=0x%x",
                               static_cast<unsigned int>(mdnid));
                return -1;
            }
            ERR_pop_to_mark();
        }
        // A null digest name leaves the choice to the key's algorithm, which is how schemes
        // without a separate digest are set up.
        if (!EVP_DigestVerifyInit_ex(ctx, nullptr, type != nullptr ? EVP_MD_get0_name(type)
                                                                   : nullptr,
                                     libctx, propq, pkey, nullptr)) {
            ERR_raise(ERR_LIB_ASN1, ERR_R_EVP_LIB);
            ret = 0;
            goto err;
        }
    }
    inl = ASN1_item_i2d(static_cast<const ASN1_VALUE *>(data), &buf_in, it);
    if (inl <= 0) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_INTERNAL_ERROR);
        ret = -1;
        goto err;
    }
    if (buf_in == nullptr) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_ASN1_LIB);
        ret = -1;
        goto err;
    }
    ret = EVP_DigestVerify(ctx, signature->data, static_cast<size_t>(signature->length), buf_in,
                           static_cast<size_t>(inl));
    if (ret <= 0)
        ERR_raise(ERR_LIB_ASN1, ERR_R_EVP_LIB);
    else
        ret = 1;
err:
    // A failed encoding can leave inl negative, which would turn into a huge size_t, so the length
    // to wipe is clamped to zero.
    if (buf_in != nullptr)
        TSRN_clear_free(buf_in, static_cast<size_t>(inl > 0 ? inl : 0));
    EVP_MD_free(type);
    return ret;
}

}  // namespace

extern "C" {

int ASN1_item_verify_ex(const ASN1_ITEM *it, const X509_ALGOR *alg,
                        const ASN1_BIT_STRING *signature, const void *data,
                        const ASN1_OCTET_STRING *id, EVP_PKEY *pkey, TSRN_LIB_CTX *libctx,
                        const char *propq)
{
    if (alg == nullptr || signature == nullptr || data == nullptr || pkey == nullptr) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    EVP_MD_CTX *ctx = evp_md_ctx_new_ex(pkey, id, libctx, propq);
    if (ctx == nullptr)
        return -1;
    int rv = item_verify(it, alg, signature, data, ctx, libctx, propq);
    // The digest context does not own the key-operation context it was
    // given.
    EVP_PKEY_CTX_free(EVP_MD_CTX_get0_pkey_ctx(ctx));
    // Must come after the key-operation context is released, because that context is looked up
    // through ctx.
    EVP_MD_CTX_free(ctx);
    return rv;
}

int ASN1_item_verify(const ASN1_ITEM *it, const X509_ALGOR *alg,
                     const ASN1_BIT_STRING *signature, const void *data, EVP_PKEY *pkey)
{
    return ASN1_item_verify_ex(it, alg, signature, data, nullptr, pkey, nullptr, nullptr);
}

}  // extern "C"
