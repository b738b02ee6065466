// Checking one SCT's signature: the log signed, over RFC 6962 section 3.2's
// digitally-signed structure, the SCT's version, timestamp and extensions
// together with the certificate (X.509 entries) or the to-be-signed part of
// the precertificate and its issuer's key hash (precertificate entries).
#include <string.h>

#include <tessarn/crypto.h>
#include <tessarn/ct.h>
#include <tessarn/err.h>
#include <tessarn/evp.h>
#include <tessarn/evp_pkey.h>
#include <tessarn/x509_cert.h>

#include "ct_local.h"
#include "internal/obj_nids.h"

namespace {

// The SHA-256 of the DER public key into *hash (its buffer reused when it
// is large enough). 1, or 0 with *hash unchanged.
int ct_public_key_hash(const SCT_CTX *sctx, X509_PUBKEY *pkey, unsigned char **hash,
                       size_t *hash_len)
{
    EVP_MD *md = EVP_MD_fetch(sctx->libctx, "SHA2-256", sctx->propq);
    if (md == nullptr)
        return 0;
    unsigned char *der = nullptr;
    unsigned char *md_buf = nullptr;
    int ok = 0;
    // Passing a null der makes i2d_X509_PUBKEY allocate the buffer, which this function then owns
    // and frees at the end.
    const int der_len = i2d_X509_PUBKEY(pkey, &der);
    if (der_len > 0) {
        // A second key given to the same context is digested into the buffer already there.
        // Otherwise a new buffer is filled first, and *hash is replaced only once the digest has
        // succeeded.
        md_buf = *hash != nullptr && *hash_len >= CT_V1_HASHLEN
                     ? *hash
                     : static_cast<unsigned char *>(TSRN_malloc(CT_V1_HASHLEN));
        unsigned int n = 0;
        if (md_buf != nullptr
            && EVP_Digest_oneshot(der, static_cast<size_t>(der_len), md_buf, &n, md, nullptr)
            && n == CT_V1_HASHLEN) {
            if (md_buf != *hash) {
                TSRN_free(*hash);
                *hash = md_buf;
            }
            *hash_len = CT_V1_HASHLEN;
            // Ownership has passed to *hash, so the cleanup below must find nothing to free.
            md_buf = nullptr;
            ok = 1;
        }
    }
    // After a failure md_buf is either a new buffer, which is freed, or *hash itself, which still
    // belongs to the context and must stay.
    if (md_buf != *hash)
        TSRN_free(md_buf);
    EVP_MD_free(md);
    TSRN_free(der);
    return ok;
}

// The only extension of type nid: its index, -1 when absent, -2 when the
// certificate has more than one.
int single_ext(const X509 *cert, int nid)
{
    const int idx = X509_get_ext_by_NID(cert, nid, -1);
    // The second search starts after idx, so a hit means a duplicate.
    if (idx >= 0 && X509_get_ext_by_NID(cert, nid, idx) >= 0)
        return -2;
    return idx;
}

// Writes the low n bytes of v, most significant first: v = 1000 with n = 3 gives 00 03 e8. Higher
// bytes are dropped silently, so the range has to be checked beforehand.
void put_be(unsigned char *p, uint64_t v, int n)
{
    for (int i = n - 1; i >= 0; i--)
        *p++ = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

extern "C" {

// The zeroed allocation leaves the keys, hashes and encodings unset and the time at 0, so until
// SCT_CTX_set_time is called SCT_CTX_verify rejects a timestamp above 0 as lying in the future.
// libctx is borrowed; propq is copied and owned.
SCT_CTX *SCT_CTX_new(TSRN_LIB_CTX *libctx, const char *propq)
{
    SCT_CTX *sctx = static_cast<SCT_CTX *>(TSRN_zalloc(sizeof(*sctx)));
    if (sctx == nullptr)
        return nullptr;
    sctx->libctx = libctx;
    if (propq != nullptr && (sctx->propq = TSRN_strdup(propq)) == nullptr) {
        TSRN_free(sctx);
        return nullptr;
    }
    return sctx;
}

void SCT_CTX_free(SCT_CTX *sctx)
{
    if (sctx == nullptr)
        return;
    EVP_PKEY_free(sctx->pkey);
    TSRN_free(sctx->pkeyhash);
    TSRN_free(sctx->ihash);
    TSRN_free(sctx->certder);
    TSRN_free(sctx->preder);
    TSRN_free(sctx->propq);
    TSRN_free(sctx);
}

int SCT_CTX_set1_pubkey(SCT_CTX *sctx, X509_PUBKEY *pubkey)
{
    EVP_PKEY *pkey = X509_PUBKEY_get(pubkey);
    if (pkey == nullptr)
        return 0;
    if (!ct_public_key_hash(sctx, pubkey, &sctx->pkeyhash, &sctx->pkeyhashlen)) {
        EVP_PKEY_free(pkey);
        return 0;
    }
    // The old key is dropped only after the new key's hash has succeeded, so pkey and pkeyhash
    // change together; SCT_CTX_verify relies on a non-null pkey implying a filled hash.
    EVP_PKEY_free(sctx->pkey);
    sctx->pkey = pkey;
    return 1;
}

// Has to run before SCT_CTX_verify accepts a precertificate entry, whose signed data contains this
// hash.
int SCT_CTX_set1_issuer_pubkey(SCT_CTX *sctx, X509_PUBKEY *pubkey)
{
    return ct_public_key_hash(sctx, pubkey, &sctx->ihash, &sctx->ihashlen);
}

// A plain certificate fills only certder; one with an SCT list fills certder and preder, so SCTs
// of either entry type can be checked against it; a precertificate fills only preder. A repeated
// extension, or both kinds together, is refused.
int SCT_CTX_set1_cert(SCT_CTX *sctx, X509 *cert)
{
    const int poison = single_ext(cert, NID_ct_precert_poison);
    if (poison == -2)
        return 0;
    unsigned char *certder = nullptr;
    unsigned char *preder = nullptr;
    int certder_len = 0, preder_len = 0;
    X509 *pretmp = nullptr;
    if (poison == -1) {
        certder_len = i2d_X509(cert, &certder);
        if (certder_len < 0)
            return 0;
    }
    const int scts = single_ext(cert, NID_ct_precert_scts);
    if (scts == -2 || (scts >= 0 && poison >= 0))
        goto err;
    if (scts >= 0 || poison >= 0) {
        // The log signed the to-be-signed part without the extension the
        // issuer added after: the poison of a precertificate, the SCT list
        // of a final certificate.
        pretmp = X509_dup(cert);
        if (pretmp == nullptr)
            goto err;
        X509_EXTENSION *ext = X509_delete_ext(pretmp, scts >= 0 ? scts : poison);
        X509_EXTENSION_free(ext);
        // Encodes the fields afresh, since a cached encoding would still contain the removed
        // extension.
        preder_len = i2d_re_X509_tbs(pretmp, &preder);
        if (preder_len <= 0)
            goto err;
    }
    // Nothing can fail from here on, so the context keeps its earlier encodings on each failing
    // path above.
    X509_free(pretmp);
    TSRN_free(sctx->certder);
    sctx->certder = certder;
    sctx->certderlen = certder != nullptr ? static_cast<size_t>(certder_len) : 0;
    TSRN_free(sctx->preder);
    sctx->preder = preder;
    sctx->preder_len = preder != nullptr ? static_cast<size_t>(preder_len) : 0;
    return 1;
err:
    TSRN_free(certder);
    TSRN_free(preder);
    X509_free(pretmp);
    return 0;
}

void SCT_CTX_set_time(SCT_CTX *sctx, uint64_t time_in_ms)
{
    sctx->epoch_time_in_ms = time_in_ms;
}

// Only 1 means verified: the result of EVP_DigestVerifyFinal is returned as it is, and that may be
// negative.
int SCT_CTX_verify(const SCT_CTX *sctx, const SCT *sct)
{
    if (!SCT_is_complete(sct) || sctx->pkey == nullptr || sct->entry_type == CT_ENTRY_NOT_SET
        || (sct->entry_type == CT_ENTRY_PRECERT && sctx->ihash == nullptr)) {
        ERR_raise(ERR_LIB_CT, CT_R_SCT_NOT_SET);
        return 0;
    }
    if (sct->version != SCT_VERSION_V1) {
        ERR_raise(ERR_LIB_CT, CT_R_SCT_UNSUPPORTED_VERSION);
        return 0;
    }
    // A log is identified by the hash of its public key. Comparing the lengths first keeps memcmp
    // within both buffers.
    if (sct->log_id_len != sctx->pkeyhashlen
        || memcmp(sct->log_id, sctx->pkeyhash, sctx->pkeyhashlen) != 0) {
        ERR_raise(ERR_LIB_CT, CT_R_SCT_LOG_ID_MISMATCH);
        return 0;
    }
    if (sct->timestamp > sctx->epoch_time_in_ms) {
        ERR_raise(ERR_LIB_CT, CT_R_SCT_FUTURE_TIMESTAMP);
        return 0;
    }
    const bool precert = sct->entry_type == CT_ENTRY_PRECERT;
    const unsigned char *der = precert ? sctx->preder : sctx->certder;
    const size_t der_len = precert ? sctx->preder_len : sctx->certderlen;
    // The signed structure has three bytes for the certificate length and two for the extensions
    // length, so larger values could not be encoded. der is null when the certificate does not
    // suit the entry type, such as a precertificate entry checked against a certificate with
    // neither extension.
    if (der == nullptr || der_len >= (size_t)1 << 24 || sct->ext_len > 0xffff)
        return 0;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (ctx == nullptr)
        return 0;
    int ret = 0;
    // version, signature type (certificate timestamp), timestamp, entry type
    unsigned char head[1 + 1 + 8 + 2];
    // The layout is version at 0, signature type at 1, timestamp at 2 to 9 and entry type at 10 to
    // 11, 12 bytes in all.
    head[0] = static_cast<unsigned char>(sct->version);
    head[1] = 0;
    put_be(head + 2, sct->timestamp, 8);
    put_be(head + 10, static_cast<uint64_t>(sct->entry_type), 2);
    unsigned char len3[3], len2[2];
    put_be(len3, der_len, 3);
    put_be(len2, sct->ext_len, 2);
    // The update order is the signed byte order. The issuer hash carries no length prefix because
    // its size is fixed, and an empty extensions field still contributes its two zero length
    // bytes.
    if (EVP_DigestVerifyInit_ex(ctx, nullptr, "SHA2-256", sctx->libctx, sctx->propq, sctx->pkey,
                                nullptr)
            && EVP_DigestVerifyUpdate(ctx, head, sizeof(head))
            && (!precert || EVP_DigestVerifyUpdate(ctx, sctx->ihash, sctx->ihashlen))
            && EVP_DigestVerifyUpdate(ctx, len3, sizeof(len3))
            && EVP_DigestVerifyUpdate(ctx, der, der_len)
            && EVP_DigestVerifyUpdate(ctx, len2, sizeof(len2))
            && (sct->ext_len == 0 || EVP_DigestVerifyUpdate(ctx, sct->ext, sct->ext_len))) {
        ret = EVP_DigestVerifyFinal(ctx, sct->sig, sct->sig_len);
        if (ret == 0)
            ERR_raise(ERR_LIB_CT, CT_R_SCT_INVALID_SIGNATURE);
    }
    EVP_MD_CTX_free(ctx);
    return ret;
}

}  // extern "C"
