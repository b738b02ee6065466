// Certificate-transparency checks of a connection: the SCTs a server
// presented in the TLS extension, in stapled OCSP responses and in its
// certificate, and the application's validation callback over them.
#include <cstring>

#include "crypto/dane.h"
#include "hs_local.h"
#include "internal/obj_nids.h"
#include "internal/time.h"
#include "tessarn/ct.h"
#include "tessarn/err.h"
#include "tessarn/ocsp.h"

namespace {

constexpr unsigned int kSctExtType = 18;
constexpr long kStatusTypeOcsp = 1;
constexpr uint32_t kCommonSslReason = ERR_LIB_SSL | ERR_RFLAG_COMMON;
constexpr uint32_t kCommonCtReason = ERR_LIB_CT | ERR_RFLAG_COMMON;

// Source 1: the SCT list of the TLS extension.
int collect_extension_scts(SSL_CONNECTION *s)
{
    if (s->ext_scts == nullptr)
        return 0;
    const unsigned char *p = s->ext_scts;
    TESSARN_STACK *list = o2i_SCT_LIST(nullptr, &p, s->ext_scts_len);
    int moved = ct_move_scts(&s->scts, list, SCT_FROM_TLS_EXTENSION);
    SCT_LIST_free(list);
    return moved;
}

// Source 3: the SCT-list extension of each single response of each stapled
// OCSP response. Scanning stops at a response that is missing or does not
// decode into a basic response; a single response without the extension
// contributes nothing.
int collect_ocsp_scts(SSL_CONNECTION *s)
{
    int total = 0;
    for (int i = 0; i < TESSARN_sk_num(s->ocsp_stapled); i++) {
        auto *rsp = static_cast<OCSP_RESPONSE *>(TESSARN_sk_value(s->ocsp_stapled, i));
        if (rsp == nullptr)
            break;
        OCSP_BASICRESP *br = OCSP_response_get1_basic(rsp);
        if (br == nullptr)
            break;
        for (int j = 0; j < OCSP_resp_count(br); j++) {
            OCSP_SINGLERESP *single = OCSP_resp_get0(br, j);
            if (single == nullptr)
                continue;
            auto *list = static_cast<TESSARN_STACK *>(
                X509V3_get_d2i(single->singleExtensions, NID_ct_cert_scts, nullptr, nullptr));
            int moved = ct_move_scts(&s->scts, list, SCT_FROM_OCSP_RESPONSE);
            SCT_LIST_free(list);
            if (moved < 0) {
                OCSP_BASICRESP_free(br);
                return -1;
            }
            total += moved;
        }
        OCSP_BASICRESP_free(br);
    }
    return total;
}

// Source 2: the precertificate-SCT extension of the peer's certificate.
int collect_certificate_scts(SSL_CONNECTION *s)
{
    X509 *peer = s->session != nullptr ? s->session->peer : nullptr;
    if (peer == nullptr)
        return 0;
    auto *list =
        static_cast<TESSARN_STACK *>(X509_get_ext_d2i(peer, NID_ct_precert_scts, nullptr, nullptr));
    int moved = ct_move_scts(&s->scts, list, SCT_FROM_CERTIFICATE);
    SCT_LIST_free(list);
    return moved;
}

}  // namespace

int ct_move_scts(TESSARN_STACK **dst, TESSARN_STACK *src, int source)
{
    if (*dst == nullptr && (*dst = TESSARN_sk_new_null()) == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_CRYPTO_LIB);
        return -1;
    }
    int moved = 0;
    SCT *sct;
    while ((sct = static_cast<SCT *>(TESSARN_sk_pop(src))) != nullptr) {
        if (SCT_set_source(sct, source) != 1 || TESSARN_sk_push(*dst, sct) <= 0) {
            SCT_free(sct);
            return -1;
        }
        moved++;
    }
    return moved;
}

const TESSARN_STACK *SSL_get0_peer_scts(SSL *s)
{
    SSL_CONNECTION *sc = SSL_CONNECTION_FROM_SSL(s);
    if (sc == nullptr)
        return nullptr;
    if (!sc->scts_parsed) {
        if (collect_extension_scts(sc) < 0 || collect_ocsp_scts(sc) < 0
            || collect_certificate_scts(sc) < 0)
            return nullptr;
        sc->scts_parsed = 1;
    }
    return sc->scts;
}

int SSL_CTX_set_ct_validation_callback(SSL_CTX *ctx, ssl_ct_validation_cb callback, void *arg)
{
    ctx->ct_validation_callback = callback;
    ctx->ct_validation_callback_arg = arg;
    return 1;
}

int SSL_set_ct_validation_callback(SSL *s, ssl_ct_validation_cb callback, void *arg)
{
    SSL_CONNECTION *sc = SSL_CONNECTION_FROM_SSL(s);
    if (sc == nullptr)
        return 0;
    if (callback != nullptr) {
        // The library reads the SCT extension itself once a callback is set.
        if (custom_ext_client_registered(s->ctx, kSctExtType)) {
            ERR_raise(ERR_LIB_SSL, SSL_R_CUSTOM_EXT_HANDLER_ALREADY_INSTALLED);
            return 0;
        }
        // SCTs may also come in a stapled OCSP response.
        if (!SSL_ctrl(s, SSL_CTRL_SET_TLSEXT_STATUS_REQ_TYPE, kStatusTypeOcsp, nullptr))
            return 0;
    }
    sc->ct_validation_callback = callback;
    sc->ct_validation_callback_arg = arg;
    return 1;
}

int tsrn_ct_install_from_ctx(SSL_CONNECTION *s, SSL_CTX *ctx)
{
    s->ct_validation_callback_arg = ctx->ct_validation_callback_arg;
    if (ctx->ct_validation_callback == nullptr)
        return 1;
    if (!SSL_set_ct_validation_callback(SSL_CONNECTION_GET_SSL(s), ctx->ct_validation_callback,
                                        ctx->ct_validation_callback_arg)) {
        ERR_raise(ERR_LIB_SSL, kCommonSslReason);
        return 0;
    }
    return 1;
}

int tsrn_ct_set_ext_scts(SSL_CONNECTION *s, const unsigned char *data, size_t len)
{
    TSRN_free(s->ext_scts);
    s->ext_scts = nullptr;
    s->ext_scts_len = 0;
    if (len == 0)
        return 1;
    if (len > 0xFFFF || (s->ext_scts = static_cast<unsigned char *>(TSRN_memdup(data, len))) == nullptr)
        return 0;
    s->ext_scts_len = static_cast<uint16_t>(len);
    return 1;
}

void tsrn_ct_release(SSL_CONNECTION *s)
{
    TSRN_free(s->ext_scts);
    s->ext_scts = nullptr;
    s->ext_scts_len = 0;
    SCT_LIST_free(s->scts);
    s->scts = nullptr;
    s->scts_parsed = 0;
}

int ssl_validate_ct(SSL_CONNECTION *s)
{
    X509 *cert = s->session != nullptr ? s->session->peer : nullptr;
    // Nothing to check without a callback or a verified chain that reaches
    // an issuer, nor when a DANE-TA or DANE-EE record vouched for the peer.
    if (s->ct_validation_callback == nullptr || cert == nullptr || s->verify_result != X509_V_OK
        || s->verified_chain == nullptr || TESSARN_sk_num(s->verified_chain) <= 1)
        return 1;
    const SSL_DANE *dane = s->dane;
    if (dane != nullptr && sk_danetls_record_num(dane->trecs) > 0 && dane->mtlsa != nullptr
        && (dane->mtlsa->usage == kDaneUsageDaneTaValue || dane->mtlsa->usage == kDaneUsageDaneEeValue))
        return 1;
    SSL_CTX *sctx = SSL_CONNECTION_GET_CTX(s);
    int ret = 0;
    CT_POLICY_CTX *ctx = CT_POLICY_CTX_new_ex(sctx->libctx, sctx->propq);
    if (ctx == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, kCommonCtReason);
    } else {
        auto *issuer = static_cast<X509 *>(TESSARN_sk_value(s->verified_chain, 1));
        CT_POLICY_CTX_set1_cert(ctx, cert);
        CT_POLICY_CTX_set1_issuer(ctx, issuer);
        CT_POLICY_CTX_set_shared_CTLOG_STORE(ctx, sctx->ctlog_store);
        CT_POLICY_CTX_set_time(ctx, tsrn_time2seconds(s->session->time) * 1000);
        const TESSARN_STACK *scts = SSL_get0_peer_scts(SSL_CONNECTION_GET_SSL(s));
        if (SCT_LIST_validate(scts, ctx) < 0) {
            TSRN_HS_FATAL(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_SCT_VERIFICATION_FAILED);
        } else {
            ret = s->ct_validation_callback(ctx, scts, s->ct_validation_callback_arg);
            if (ret < 0)
                ret = 0;
            if (ret == 0)
                TSRN_HS_FATAL(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_CALLBACK_FAILED);
        }
    }
    CT_POLICY_CTX_free(ctx);
    // A session cached despite the failure carries an unverified result.
    if (ret <= 0)
        s->verify_result = X509_V_ERR_NO_VALID_SCTS;
    return ret;
}
