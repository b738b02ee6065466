// The responder side: adding single responses to a basic response and
// wrapping a basic response into a response.
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/crypto.h>
#include <tessarn/evp_pkey.h>
#include <tessarn/ocsp.h>
#include <tessarn/x509.h>

#include "internal/obj_nids.h"
#include "internal/posix_time.h"
#include "internal/time.h"

namespace {

// A GeneralizedTime copy of t (either time form), or NULL.
ASN1_GENERALIZEDTIME *gentime_copy(const ASN1_TIME *t)
{
    if (t == nullptr)
        return nullptr;
    // Already the wanted form, so a plain duplicate keeps the time string as it was.
    if (t->type == V_ASN1_GENERALIZEDTIME)
        return ASN1_STRING_dup(t);
    struct tm tm;
    memset(&tm, 0, sizeof(tm));
    int64_t secs = 0;
    // A UTCTime has a two-digit year, so it is not copied as text but turned into seconds and
    // written out again in the long form.
    if (!ASN1_TIME_to_tm(t, &tm) || !tsrn_tm_to_posix_time(&tm, &secs))
        return nullptr;
    return ASN1_GENERALIZEDTIME_adj(nullptr, static_cast<time_t>(secs), 0, 0);
}

// Expects a status object that holds no value yet. On failure it may leave the object partly
// filled; the caller then frees it with the single response that owns it.
bool fill_status(OCSP_CERTSTATUS *cs, int status, int reason, const ASN1_TIME *revtime)
{
    // The type selects the union member, so it is set before any value is stored.
    cs->type = status;
    switch (status) {
    case V_OCSP_CERTSTATUS_GOOD:
        cs->value.good = ASN1_NULL_new();
        return cs->value.good != nullptr;
    case V_OCSP_CERTSTATUS_UNKNOWN:
        cs->value.unknown = ASN1_NULL_new();
        return cs->value.unknown != nullptr;
    case V_OCSP_CERTSTATUS_REVOKED: {
        // A revoked status cannot be encoded without its time, while the other statuses ignore
        // revtime.
        if (revtime == nullptr) {
            ERR_raise(ERR_LIB_OCSP, OCSP_R_NO_REVOKED_TIME);
            return false;
        }
        OCSP_REVOKEDINFO *ri = reinterpret_cast<OCSP_REVOKEDINFO *>(
            ASN1_item_new(OCSP_REVOKEDINFO_it()));
        // Attached before it is filled, so that the later failure returns leave it to be freed
        // with its owner.
        cs->value.revoked = ri;
        if (ri == nullptr)
            return false;
        // The new object may come with an empty time, which is released before the pointer is
        // replaced.
        ASN1_STRING_free(ri->revocationTime);
        if ((ri->revocationTime = gentime_copy(revtime)) == nullptr)
            return false;
        // NOSTATUS leaves the optional reason out altogether; OCSP_resp_find_status then reports
        // -1 for it.
        if (reason != OCSP_REVOKED_STATUS_NOSTATUS) {
            ri->revocationReason = ASN1_STRING_type_new(V_ASN1_ENUMERATED);
            if (ri->revocationReason == nullptr
                || !ASN1_ENUMERATED_set(ri->revocationReason, reason))
                return false;
        }
        return true;
    }
    default:
        return false;
    }
}

// The responder id naming signer: by name, or by the SHA-1 of its key bits.
bool set_responder_id(OCSP_RESPID *rid, X509 *signer, bool by_key)
{
    // The old value is freed according to the old type, so this has to happen before the type
    // changes.
    if (rid->type == V_OCSP_RESPID_NAME)
        X509_NAME_free(rid->value.byName);
    else
        ASN1_STRING_free(rid->value.byKey);
    // Both members share the union's storage, so this clears either one and a failure below leaves
    // no dangling pointer.
    rid->value.byName = nullptr;
    if (!by_key) {
        rid->type = V_OCSP_RESPID_NAME;
        rid->value.byName = X509_NAME_dup(X509_get_subject_name(signer));
        return rid->value.byName != nullptr;
    }
    // A key identifier is a SHA-1 hash whatever digest signs the response;
    // ocsp_find_signer_in_list accepts 20 bytes only.
    rid->type = V_OCSP_RESPID_KEY;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!X509_pubkey_digest(signer, EVP_sha1(), md, &len))
        return false;
    rid->value.byKey = ASN1_OCTET_STRING_new();
    return rid->value.byKey != nullptr
           && ASN1_OCTET_STRING_set(rid->value.byKey, md, static_cast<int>(len));
}

// Appends x to the certificates of bs, creating the list on first use.
bool add_cert(OCSP_BASICRESP *bs, X509 *x)
{
    if (bs->certs == nullptr
        && (bs->certs = reinterpret_cast<STACK_OF(X509) *>(TESSARN_sk_new_null())) == nullptr)
        return false;
    // The list owns a reference of its own, so the caller keeps the one it had; a failed push
    // gives the new one back.
    if (!X509_up_ref(x))
        return false;
    if (!TESSARN_sk_push(reinterpret_cast<TESSARN_STACK *>(bs->certs), x)) {
        X509_free(x);
        return false;
    }
    return true;
}

// Signs the response data with key under dgst into the basic response.
bool sign_data(OCSP_BASICRESP *bs, EVP_PKEY *key, const EVP_MD *dgst)
{
    int sigid = 0;
    const int pkey_id = EVP_PKEY_get_id(key);
    // Signature algorithms are registered as pairs of digest and key type; a pair without an entry
    // cannot be named in the response, so signing stops.
    if (!OBJ_find_sigid_by_algs(&sigid, EVP_MD_get_type(dgst), pkey_id))
        return false;
    // RSA signature identifiers carry an explicit NULL parameter, while for other key types the
    // parameter is left out.
    if (!X509_ALGOR_set0(&bs->signatureAlgorithm, OBJ_nid2obj(sigid),
                         pkey_id == EVP_PKEY_RSA ? V_ASN1_NULL : V_ASN1_UNDEF, nullptr))
        return false;
    unsigned char *tbs = nullptr;
    // The signature covers exactly these encoded bytes, so the response data must be complete by
    // now.
    const int tbslen = ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(&bs->tbsResponseData),
                                     &tbs, OCSP_RESPDATA_it());
    if (tbslen <= 0)
        return false;
    bool ok = false;
    unsigned char *sig = nullptr;
    size_t siglen = 0;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // The first EVP_DigestSign call, without a buffer, yields the largest possible size. The
    // second writes the signature and sets siglen to the real size, which can be smaller, as with
    // ECDSA.
    if (ctx != nullptr && EVP_DigestSignInit(ctx, nullptr, dgst, nullptr, key)
        && EVP_DigestSign(ctx, nullptr, &siglen, tbs, static_cast<size_t>(tbslen))
        && (sig = static_cast<unsigned char *>(TSRN_malloc(siglen))) != nullptr
        && EVP_DigestSign(ctx, sig, &siglen, tbs, static_cast<size_t>(tbslen))) {
        if (bs->signature == nullptr)
            bs->signature = ASN1_STRING_type_new(V_ASN1_BIT_STRING);
        if (bs->signature != nullptr) {
            // The bit string takes over the buffer, and sig is cleared below so that the common
            // cleanup does not free it.
            ASN1_STRING_set0(bs->signature, sig, static_cast<int>(siglen));
            // Fixes the count of unused bits at zero. Without the flag the encoder would drop
            // trailing zero bits: a signature ending in the byte 50 (hex) would be written with
            // four unused bits.
            bs->signature->flags &= ~(ASN1_STRING_FLAG_BITS_LEFT | 0x07);
            bs->signature->flags |= ASN1_STRING_FLAG_BITS_LEFT;
            sig = nullptr;
            ok = true;
        }
    }
    TSRN_free(sig);
    EVP_MD_CTX_free(ctx);
    TSRN_free(tbs);
    return ok;
}

}  // namespace

extern "C" {

// Fills in the certificates, the responder id and the production time, then signs. Returns 1 or 0.
// A failure does not undo earlier steps, so certificates already added stay in brsp, and a second
// call appends them again.
int OCSP_basic_sign(OCSP_BASICRESP *brsp, X509 *signer, EVP_PKEY *key, const EVP_MD *dgst,
                    STACK_OF(X509) *certs, unsigned long flags)
{
    if (brsp == nullptr || signer == nullptr || key == nullptr) {
        ERR_raise(ERR_LIB_OCSP, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (dgst == nullptr)
        dgst = EVP_sha256();
    // The signer goes in first, then the extra certificates in their order. They lie outside the
    // signed data and only help a client find the signer and build its chain.
    if ((flags & OCSP_NOCERTS) == 0) {
        if (!add_cert(brsp, signer))
            return 0;
        TESSARN_STACK *extra = reinterpret_cast<TESSARN_STACK *>(certs);
        for (int i = 0; extra != nullptr && i < TESSARN_sk_num(extra); i++)
            if (!add_cert(brsp, static_cast<X509 *>(TESSARN_sk_value(extra, i))))
                return 0;
    }
    if (!set_responder_id(&brsp->tbsResponseData.responderId, signer,
                          (flags & OCSP_RESPID_KEY) != 0))
        return 0;
    if ((flags & OCSP_NOTIME) == 0) {
        // Passing the existing time lets it be reused; when there is none, a new one is returned,
        // hence the assignment below.
        ASN1_GENERALIZEDTIME *now = ASN1_GENERALIZEDTIME_adj(
            brsp->tbsResponseData.producedAt, tsrn_time_seconds_now(), 0, 0);
        if (now == nullptr)
            return 0;
        brsp->tbsResponseData.producedAt = now;
    }
    // Must stay last: the responder id and producedAt are part of the signed bytes, and so are the
    // single responses. Changing any of them later breaks the signature.
    return sign_data(brsp, key, dgst) ? 1 : 0;
}

// Copies the identifier and the times, so the caller keeps its own. The returned single response
// belongs to rsp and must not be freed. Add them all before OCSP_basic_sign.
OCSP_SINGLERESP *OCSP_basic_add1_status(OCSP_BASICRESP *rsp, OCSP_CERTID *cid, int status,
                                        int reason, ASN1_TIME *revtime, ASN1_TIME *thisupd,
                                        ASN1_TIME *nextupd)
{
    if (rsp == nullptr || cid == nullptr || thisupd == nullptr) {
        ERR_raise(ERR_LIB_OCSP, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    OCSP_RESPDATA *rd = &rsp->tbsResponseData;
    if (rd->responses == nullptr) {
        rd->responses = reinterpret_cast<STACK_OF(OCSP_SINGLERESP) *>(TESSARN_sk_new_null());
        if (rd->responses == nullptr)
            return nullptr;
    }
    OCSP_SINGLERESP *single = OCSP_SINGLERESP_new();
    if (single == nullptr)
        return nullptr;
    OCSP_CERTSTATUS *cs = nullptr;
    // The new single response may come with an empty identifier, which is freed before the copy
    // takes its place.
    OCSP_CERTID_free(single->certId);
    single->certId = OCSP_CERTID_dup(cid);
    if (single->certId == nullptr)
        goto err;
    cs = single->certStatus;
    if (cs == nullptr) {
        cs = reinterpret_cast<OCSP_CERTSTATUS *>(ASN1_item_new(OCSP_CERTSTATUS_it()));
        single->certStatus = cs;
    } else {
        // A fresh choice holds nothing yet; reset it to the type we set.
        ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(cs), OCSP_CERTSTATUS_it());
        cs = reinterpret_cast<OCSP_CERTSTATUS *>(ASN1_item_new(OCSP_CERTSTATUS_it()));
        single->certStatus = cs;
    }
    // Here single already owns cs, so the err path frees it together with whatever fill_status had
    // stored.
    if (cs == nullptr || !fill_status(cs, status, reason, revtime))
        goto err;
    ASN1_STRING_free(single->thisUpdate);
    single->thisUpdate = gentime_copy(thisupd);
    if (single->thisUpdate == nullptr)
        goto err;
    // nextUpdate is optional; with none given the field stays as it was created.
    if (nextupd != nullptr && (single->nextUpdate = gentime_copy(nextupd)) == nullptr)
        goto err;
    // Pushed only once complete, so a failure before this never leaves a half-built entry in rsp.
    if (!TESSARN_sk_push(reinterpret_cast<TESSARN_STACK *>(rd->responses), single))
        goto err;
    return single;
err:
    OCSP_SINGLERESP_free(single);
    return nullptr;
}

// Wraps a finished basic response. It is encoded here and bs stays with the caller, so sign it
// first: later changes to bs do not reach the result.
OCSP_RESPONSE *OCSP_response_create(int status, OCSP_BASICRESP *bs)
{
    OCSP_RESPONSE *rsp = OCSP_RESPONSE_new();
    if (rsp == nullptr)
        return nullptr;
    if (!ASN1_ENUMERATED_set(rsp->responseStatus, status))
        goto err;
    // Error statuses carry no response bytes; OCSP_response_get1_basic fails on such a response
    // with OCSP_R_NO_RESPONSE_DATA.
    if (bs == nullptr)
        return rsp;
    rsp->responseBytes = OCSP_RESPBYTES_new();
    if (rsp->responseBytes == nullptr)
        goto err;
    // This type is what OCSP_response_get1_basic tests before it decodes the octet string.
    rsp->responseBytes->responseType = OBJ_nid2obj(NID_basicOCSPResponse);
    if (ASN1_item_pack(bs, OCSP_BASICRESP_it(), &rsp->responseBytes->response) == nullptr)
        goto err;
    return rsp;
err:
    OCSP_RESPONSE_free(rsp);
    return nullptr;
}

}  // extern "C"
