// The OCSP answer for one chain position: the response attached for that
// depth must be successful, verify against the store, and carry a single
// response whose certificate id is the certificate's under the id's own
// hash algorithm.
#include <tessarn/evp.h>
#include <tessarn/objects.h>
#include <tessarn/ocsp.h>
#include <tessarn/x509.h>
#include <tessarn/x509_vfy.h>

#include "x509_vfy_crl.h"
#include "x509_vfy_local.h"

namespace {

// Clock skew allowed on a response's thisUpdate and nextUpdate, seconds.
constexpr int kOcspLeeway = 300;

// The status of the single response sr when its id is current_cert's:
// 1 with *status set, 0 when the id is another certificate's.
int match_single(X509_STORE_CTX *ctx, OCSP_BASICRESP *bs, OCSP_SINGLERESP *sr, int *status)
{
    ASN1_OBJECT *md_obj = nullptr;
    OCSP_id_get0_info(nullptr, &md_obj, nullptr, nullptr, sr->certId);
    char name[80] = "";
    if (md_obj != nullptr)
        i2t_ASN1_OBJECT(name, sizeof(name), md_obj);
    // An algorithm that cannot be fetched leaves SHA-1.
    EVP_MD *md = EVP_MD_fetch(ctx->libctx, name, ctx->propq);
    OCSP_CERTID *id = OCSP_cert_to_id(md, ctx->current_cert, ctx->current_issuer);
    EVP_MD_free(md);
    if (id == nullptr) {
        *status = X509_V_ERR_OCSP_RESP_INVALID;
        return 1;
    }
    if (OCSP_id_cmp(id, sr->certId) != 0) {
        OCSP_CERTID_free(id);
        return 0;
    }
    int st = 0;
    ASN1_GENERALIZEDTIME *thisupd = nullptr, *nextupd = nullptr;
    if (!OCSP_resp_find_status(bs, id, &st, nullptr, nullptr, &thisupd, &nextupd))
        *status = X509_V_ERR_OCSP_RESP_INVALID;
    else if (st != V_OCSP_CERTSTATUS_GOOD)
        *status = st;
    else if (OCSP_check_validity(thisupd, nextupd, kOcspLeeway, -1))
        *status = V_OCSP_CERTSTATUS_GOOD;
    else
        *status = X509_V_ERR_OCSP_HAS_EXPIRED;
    OCSP_CERTID_free(id);
    return 1;
}

}  // namespace

extern "C" {

int check_ocsp_response(X509_STORE_CTX *ctx)
{
    const int depth = ctx->error_depth;
    if (ctx->ocsp_responses == nullptr || depth >= TESSARN_sk_num(ctx->ocsp_responses))
        return X509_V_ERR_OCSP_NO_RESPONSE;
    auto *resp = static_cast<OCSP_RESPONSE *>(TESSARN_sk_value(ctx->ocsp_responses, depth));
    OCSP_BASICRESP *bs = resp != nullptr ? OCSP_response_get1_basic(resp) : nullptr;
    if (bs == nullptr)
        return X509_V_ERR_OCSP_NO_RESPONSE;

    int ret = X509_V_ERR_OCSP_NO_RESPONSE;
    const int count = OCSP_resp_count(bs);
    if (count <= 0)
        ret = X509_V_ERR_OCSP_NO_RESPONSE;
    else if (OCSP_response_status(resp) != OCSP_RESPONSE_STATUS_SUCCESSFUL)
        ret = X509_V_ERR_OCSP_RESP_INVALID;
    else if (OCSP_basic_verify(bs, ctx->chain, ctx->store, 0) <= 0)
        ret = X509_V_ERR_OCSP_SIGNATURE_FAILURE;
    else
        for (int i = 0; i < count; i++)
            if (match_single(ctx, bs, OCSP_resp_get0(bs, i), &ret))
                break;
    OCSP_BASICRESP_free(bs);
    return ret;
}

}  // extern "C"
