// The policy context a certificate's SCTs are judged in (the certificate,
// its issuer, the known logs and the time) and the validation of a list.
#include <tessarn/crypto.h>
#include <tessarn/ct.h>
#include <tessarn/err.h>
#include <tessarn/x509_cert.h>

#include "ct_local.h"
#include "internal/time.h"

namespace {

// Timestamps up to this far ahead of the local clock are accepted.
constexpr uint64_t kClockSkewSeconds = 300;

// 1 valid, 0 not valid (the status says why), -1 internal failure.
int sct_validate(SCT *sct, const CT_POLICY_CTX *ctx)
{
    // For other versions o2i_SCT keeps only the raw bytes, so there is no log id or signature to
    // check.
    if (sct->version != SCT_VERSION_V1) {
        sct->validation_status = SCT_STATUS_UNKNOWN_VERSION;
        return 0;
    }
    // The log is borrowed from the store, which has to stay alive during the call.
    const CTLOG *log = CTLOG_STORE_get0_log_by_id(ctx->log_store, sct->log_id, sct->log_id_len);
    if (log == nullptr) {
        sct->validation_status = SCT_STATUS_UNKNOWN_LOG;
        return 0;
    }
    // From here on every exit goes through end, which releases both objects. As ret starts at -1,
    // a jump after a failed call reports an internal failure and leaves validation_status as it
    // was.
    SCT_CTX *sctx = SCT_CTX_new(ctx->libctx, ctx->propq);
    X509_PUBKEY *log_pkey = nullptr;
    int ret = -1;
    if (sctx == nullptr || !X509_PUBKEY_set(&log_pkey, CTLOG_get0_public_key(log))
        || !SCT_CTX_set1_pubkey(sctx, log_pkey))
        goto end;
    // A precertificate entry is signed over a hash of the issuer's key, so without the issuer the
    // signature cannot be checked. That counts as unverified, not as an internal failure.
    if (SCT_get_log_entry_type(sct) == CT_ENTRY_PRECERT) {
        if (ctx->issuer == nullptr) {
            sct->validation_status = SCT_STATUS_UNVERIFIED;
            ret = 0;
            goto end;
        }
        if (!SCT_CTX_set1_issuer_pubkey(sctx, X509_get_X509_PUBKEY(ctx->issuer)))
            goto end;
    }
    SCT_CTX_set_time(sctx, ctx->epoch_time_in_ms);
    // No certificate, or one the context cannot take, also ends as unverified: INVALID is kept for
    // an SCT that was really put to SCT_CTX_verify.
    if (ctx->cert == nullptr || !SCT_CTX_set1_cert(sctx, ctx->cert))
        sct->validation_status = SCT_STATUS_UNVERIFIED;
    else
        sct->validation_status =
            SCT_CTX_verify(sctx, sct) == 1 ? SCT_STATUS_VALID : SCT_STATUS_INVALID;
    ret = sct->validation_status == SCT_STATUS_VALID;
end:
    X509_PUBKEY_free(log_pkey);
    SCT_CTX_free(sctx);
    return ret;
}

}  // namespace

extern "C" {

CT_POLICY_CTX *CT_POLICY_CTX_new_ex(TSRN_LIB_CTX *libctx, const char *propq)
{
    CT_POLICY_CTX *ctx = static_cast<CT_POLICY_CTX *>(TSRN_zalloc(sizeof(*ctx)));
    if (ctx == nullptr)
        return nullptr;
    ctx->libctx = libctx;
    if (propq != nullptr && (ctx->propq = TSRN_strdup(propq)) == nullptr) {
        TSRN_free(ctx);
        return nullptr;
    }
    const TSRN_TIME now = tsrn_time_now();
    const TSRN_TIME skew = kClockSkewSeconds * TSRN_TIME_SECOND;
    // Compares by subtraction so that now + skew cannot overflow; near the end of the range the
    // time is capped instead. At 1700000000 seconds the stored limit is 1700000300000 ms.
    const TSRN_TIME t = now > TSRN_TIME_INFINITE - skew ? TSRN_TIME_INFINITE : now + skew;
    ctx->epoch_time_in_ms = t / TSRN_TIME_MS;
    return ctx;
}

CT_POLICY_CTX *CT_POLICY_CTX_new(void)
{
    return CT_POLICY_CTX_new_ex(nullptr, nullptr);
}

void CT_POLICY_CTX_free(CT_POLICY_CTX *ctx)
{
    if (ctx == nullptr)
        return;
    X509_free(ctx->cert);
    X509_free(ctx->issuer);
    TSRN_free(ctx->propq);
    TSRN_free(ctx);
}

// Takes the new reference before dropping the old one, so passing the certificate already held
// works. Null is refused and leaves the held certificate in place.
int CT_POLICY_CTX_set1_cert(CT_POLICY_CTX *ctx, X509 *cert)
{
    if (cert == nullptr || !X509_up_ref(cert))
        return 0;
    X509_free(ctx->cert);
    ctx->cert = cert;
    return 1;
}

int CT_POLICY_CTX_set1_issuer(CT_POLICY_CTX *ctx, X509 *issuer)
{
    if (issuer == nullptr || !X509_up_ref(issuer))
        return 0;
    X509_free(ctx->issuer);
    ctx->issuer = issuer;
    return 1;
}

// Borrows the store: CT_POLICY_CTX_free does not release it, so it must outlive its use through
// this context.
void CT_POLICY_CTX_set_shared_CTLOG_STORE(CT_POLICY_CTX *ctx, CTLOG_STORE *store)
{
    ctx->log_store = store;
}

// Replaces the default from CT_POLICY_CTX_new_ex as given; no clock skew is added here.
void CT_POLICY_CTX_set_time(CT_POLICY_CTX *ctx, uint64_t time_in_ms)
{
    ctx->epoch_time_in_ms = time_in_ms;
}

uint64_t CT_POLICY_CTX_get_time(const CT_POLICY_CTX *ctx)
{
    return ctx->epoch_time_in_ms;
}

X509 *CT_POLICY_CTX_get0_cert(const CT_POLICY_CTX *ctx)
{
    return ctx->cert;
}

X509 *CT_POLICY_CTX_get0_issuer(const CT_POLICY_CTX *ctx)
{
    return ctx->issuer;
}

const CTLOG_STORE *CT_POLICY_CTX_get0_log_store(const CT_POLICY_CTX *ctx)
{
    return ctx->log_store;
}

// Returns 1 when all the SCTs are valid, 0 when at least one is not, and a negative value on an
// internal failure. An empty list gives 1, and null entries are passed over.
int SCT_LIST_validate(const TESSARN_STACK *list, CT_POLICY_CTX *ctx)
{
    int are_scts_valid = 1;
    for (int i = 0; i < TESSARN_sk_num(list); i++) {
        SCT *sct = static_cast<SCT *>(TESSARN_sk_value(list, i));
        if (sct == nullptr)
            continue;
        const int r = sct_validate(sct, ctx);
        // Stops at once, so the SCTs after this one keep the status they had before the call.
        if (r < 0)
            return r;
        // A 0 does not end the loop, so the remaining SCTs still get their own status.
        are_scts_valid &= r;
    }
    return are_scts_valid;
}

}  // extern "C"
