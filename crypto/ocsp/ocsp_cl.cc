// Taking a response apart: its status, the basic response inside it, the
// single responses and their status, and the freshness of a status.
#include <string.h>
#include <time.h>

#include <tessarn/asn1.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/ocsp.h>

#include "internal/obj_nids.h"
#include "internal/posix_time.h"
#include "internal/time.h"

namespace {

// Seconds since 1970 of a syntactically valid GeneralizedTime.
bool gentime_seconds(const ASN1_GENERALIZEDTIME *t, int64_t *out)
{
    // The null test matters because ASN1_TIME_to_tm reads a null time as the current time. The
    // type test matters because it also reads a UTCTime, which must not pass here.
    if (t == nullptr || t->type != V_ASN1_GENERALIZEDTIME || !ASN1_GENERALIZEDTIME_check(t))
        return false;
    struct tm tm;
    memset(&tm, 0, sizeof(tm));
    return ASN1_TIME_to_tm(t, &tm) && tsrn_tm_to_posix_time(&tm, out);
}

}  // namespace

extern "C" {

// Returns -1 when the response or its status is missing, is no ENUMERATED or does not fit an int.
int OCSP_response_status(OCSP_RESPONSE *resp)
{
    const ASN1_ENUMERATED *e = resp == nullptr ? nullptr : resp->responseStatus;
    // V_ASN1_NEG is masked off so that a negative ENUMERATED still counts as the right type.
    if (e == nullptr || (e->type & ~V_ASN1_NEG) != V_ASN1_ENUMERATED || e->length > 4)
        return -1;
    int64_t v = 0;
    // Four content bytes can still exceed an int: a magnitude of FF FF FF FF is 4294967295, above
    // INT32_MAX, and is rejected here.
    if (!ASN1_ENUMERATED_get_int64(&v, e) || v < INT32_MIN || v > INT32_MAX)
        return -1;
    return static_cast<int>(v);
}

// Decodes the inner octet string anew on each call, so the caller owns the result and must free
// it, and changes to it do not reach resp.
OCSP_BASICRESP *OCSP_response_get1_basic(OCSP_RESPONSE *resp)
{
    const OCSP_RESPBYTES *rb = resp == nullptr ? nullptr : resp->responseBytes;
    if (rb == nullptr) {
        ERR_raise(ERR_LIB_OCSP, OCSP_R_NO_RESPONSE_DATA);
        return nullptr;
    }
    if (OBJ_obj2nid(rb->responseType) != NID_basicOCSPResponse) {
        ERR_raise(ERR_LIB_OCSP, OCSP_R_NOT_BASIC_RESPONSE);
        return nullptr;
    }
    return static_cast<OCSP_BASICRESP *>(ASN1_item_unpack(rb->response, OCSP_BASICRESP_it()));
}

// A null response counts as -1, so a loop from 0 up to the count does not run.
int OCSP_resp_count(OCSP_BASICRESP *bs)
{
    if (bs == nullptr)
        return -1;
    return TESSARN_sk_num(reinterpret_cast<TESSARN_STACK *>(bs->tbsResponseData.responses));
}

// The single response still belongs to bs, and the caller must not free it.
OCSP_SINGLERESP *OCSP_resp_get0(OCSP_BASICRESP *bs, int idx)
{
    if (bs == nullptr)
        return nullptr;
    return static_cast<OCSP_SINGLERESP *>(
        TESSARN_sk_value(reinterpret_cast<TESSARN_STACK *>(bs->tbsResponseData.responses), idx));
}

// Searches in stored order and reports the first single response whose identifier equals id, so a
// later duplicate is not seen. Returns 1 when found, else 0 with the outputs untouched. Any output
// pointer may be null, and the times handed out belong to bs.
int OCSP_resp_find_status(OCSP_BASICRESP *bs, OCSP_CERTID *id, int *status, int *reason,
                          ASN1_GENERALIZEDTIME **revtime, ASN1_GENERALIZEDTIME **thisupd,
                          ASN1_GENERALIZEDTIME **nextupd)
{
    if (bs == nullptr || id == nullptr)
        return 0;
    const int n = OCSP_resp_count(bs);
    for (int i = 0; i < n; i++) {
        OCSP_SINGLERESP *single = OCSP_resp_get0(bs, i);
        if (single == nullptr || single->certId == nullptr
            || OCSP_certid_compare(single->certId, id) != 0)
            continue;
        const OCSP_CERTSTATUS *cst = single->certStatus;
        if (status != nullptr)
            *status = cst->type;
        // For a status other than revoked, revtime and reason keep whatever the caller had in
        // them, so read the status first.
        if (cst->type == V_OCSP_CERTSTATUS_REVOKED) {
            const OCSP_REVOKEDINFO *rev = cst->value.revoked;
            if (revtime != nullptr)
                *revtime = rev->revocationTime;
            // The reason is optional; -1 marks its absence, since 0 is itself a reason code.
            if (reason != nullptr)
                *reason = rev->revocationReason != nullptr
                              ? static_cast<int>(ASN1_ENUMERATED_get(rev->revocationReason))
                              : -1;
        }
        if (thisupd != nullptr)
            *thisupd = single->thisUpdate;
        // May hand out NULL, as nextUpdate is optional; OCSP_check_validity accepts that.
        if (nextupd != nullptr)
            *nextupd = single->nextUpdate;
        return 1;
    }
    return 0;
}

// Hands out pointers into cid, not copies, so they last only as long as cid does.
int OCSP_id_get0_info(ASN1_OCTET_STRING **piNameHash, ASN1_OBJECT **pmd,
                      ASN1_OCTET_STRING **pikeyHash, ASN1_INTEGER **pserial, OCSP_CERTID *cid)
{
    if (cid == nullptr)
        return 0;
    if (pmd != nullptr)
        *pmd = cid->hashAlgorithm.algorithm;
    if (piNameHash != nullptr)
        *piNameHash = &cid->issuerNameHash;
    if (pikeyHash != nullptr)
        *pikeyHash = &cid->issuerKeyHash;
    if (pserial != nullptr)
        *pserial = &cid->serialNumber;
    return 1;
}

// The tests run in a fixed order and the first failure decides the error raised. With now =
// 1000000, nsec = 300 and maxsec = 3600, thisupd may lie from 996400 to 1000300, and nextupd must
// be 999700 or later.
int OCSP_check_validity(ASN1_GENERALIZEDTIME *thisupd, ASN1_GENERALIZEDTIME *nextupd,
                        int32_t nsec, int32_t maxsec)
{
    const int64_t now = static_cast<int64_t>(tsrn_time_seconds_now());
    const int64_t leeway = nsec < 0 ? 0 : nsec;
    int64_t this_s = 0;
    if (!gentime_seconds(thisupd, &this_s)) {
        ERR_raise(ERR_LIB_OCSP, OCSP_R_ERROR_IN_THISUPDATE_FIELD);
        return 0;
    }
    if (this_s > now + leeway) {
        ERR_raise(ERR_LIB_OCSP, OCSP_R_STATUS_NOT_YET_VALID);
        return 0;
    }
    // A negative maxsec turns the age limit off. The leeway is not added to this limit.
    if (maxsec >= 0 && this_s < now - maxsec) {
        ERR_raise(ERR_LIB_OCSP, OCSP_R_STATUS_TOO_OLD);
        return 0;
    }
    if (nextupd == nullptr)
        return 1;
    int64_t next_s = 0;
    if (!gentime_seconds(nextupd, &next_s)) {
        ERR_raise(ERR_LIB_OCSP, OCSP_R_ERROR_IN_NEXTUPDATE_FIELD);
        return 0;
    }
    if (next_s < now - leeway) {
        ERR_raise(ERR_LIB_OCSP, OCSP_R_STATUS_EXPIRED);
        return 0;
    }
    // The leeway lets a reversed pair through the tests above: with the numbers given there,
    // thisupd 1000200 and nextupd 999800 both pass and fail only here.
    if (next_s < this_s) {
        ERR_raise(ERR_LIB_OCSP, OCSP_R_NEXTUPDATE_BEFORE_THISUPDATE);
        return 0;
    }
    return 1;
}

}  // extern "C"
