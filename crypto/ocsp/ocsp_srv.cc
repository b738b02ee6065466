// The responder side: adding single responses to a basic response and
// wrapping a basic response into a response.
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/ocsp.h>

#include "internal/obj_nids.h"
#include "internal/posix_time.h"

namespace {

// A GeneralizedTime copy of t (either time form), or NULL.
ASN1_GENERALIZEDTIME *gentime_copy(const ASN1_TIME *t)
{
    if (t == nullptr)
        return nullptr;
    if (t->type == V_ASN1_GENERALIZEDTIME)
        return ASN1_STRING_dup(t);
    struct tm tm;
    memset(&tm, 0, sizeof(tm));
    int64_t secs = 0;
    if (!ASN1_TIME_to_tm(t, &tm) || !tsrn_tm_to_posix_time(&tm, &secs))
        return nullptr;
    return ASN1_GENERALIZEDTIME_adj(nullptr, static_cast<time_t>(secs), 0, 0);
}

bool fill_status(OCSP_CERTSTATUS *cs, int status, int reason, const ASN1_TIME *revtime)
{
    cs->type = status;
    switch (status) {
    case V_OCSP_CERTSTATUS_GOOD:
        cs->value.good = ASN1_NULL_new();
        return cs->value.good != nullptr;
    case V_OCSP_CERTSTATUS_UNKNOWN:
        cs->value.unknown = ASN1_NULL_new();
        return cs->value.unknown != nullptr;
    case V_OCSP_CERTSTATUS_REVOKED: {
        if (revtime == nullptr) {
            ERR_raise(ERR_LIB_OCSP, OCSP_R_NO_REVOKED_TIME);
            return false;
        }
        OCSP_REVOKEDINFO *ri = reinterpret_cast<OCSP_REVOKEDINFO *>(
            ASN1_item_new(OCSP_REVOKEDINFO_it()));
        cs->value.revoked = ri;
        if (ri == nullptr || (ri->revocationTime = gentime_copy(revtime)) == nullptr)
            return false;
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

}  // namespace

extern "C" {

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
    if (cs == nullptr || !fill_status(cs, status, reason, revtime))
        goto err;
    ASN1_STRING_free(single->thisUpdate);
    single->thisUpdate = gentime_copy(thisupd);
    if (single->thisUpdate == nullptr)
        goto err;
    if (nextupd != nullptr && (single->nextUpdate = gentime_copy(nextupd)) == nullptr)
        goto err;
    if (!TESSARN_sk_push(reinterpret_cast<TESSARN_STACK *>(rd->responses), single))
        goto err;
    return single;
err:
    OCSP_SINGLERESP_free(single);
    return nullptr;
}

OCSP_RESPONSE *OCSP_response_create(int status, OCSP_BASICRESP *bs)
{
    OCSP_RESPONSE *rsp = OCSP_RESPONSE_new();
    if (rsp == nullptr)
        return nullptr;
    if (!ASN1_ENUMERATED_set(rsp->responseStatus, status))
        goto err;
    if (bs == nullptr)
        return rsp;
    rsp->responseBytes = OCSP_RESPBYTES_new();
    if (rsp->responseBytes == nullptr)
        goto err;
    rsp->responseBytes->responseType = OBJ_nid2obj(NID_basicOCSPResponse);
    if (ASN1_item_pack(bs, OCSP_BASICRESP_it(), &rsp->responseBytes->response) == nullptr)
        goto err;
    return rsp;
err:
    OCSP_RESPONSE_free(rsp);
    return nullptr;
}

}  // extern "C"
