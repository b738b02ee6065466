// Placeholders for DANE matching until it is built: no DANE record is
// ever enabled.
#include "x509_vfy_local.h"

extern "C" {

int tsrn_x509_dane_enabled(const X509_STORE_CTX *)
{
    return 0;
}

uint32_t tsrn_x509_dane_usage_mask(const X509_STORE_CTX *)
{
    return 0;
}

STACK_OF(X509) *tsrn_x509_dane_extra_certs(const X509_STORE_CTX *)
{
    return nullptr;
}

int tsrn_x509_dane_match_depth(const X509_STORE_CTX *)
{
    return -1;
}

int tsrn_x509_dane_pkix_depth(const X509_STORE_CTX *)
{
    return -1;
}

void tsrn_x509_dane_set_pkix_depth(X509_STORE_CTX *, int)
{
}

void tsrn_x509_dane_forget_from(X509_STORE_CTX *, int)
{
}

int dane_match_certificate(X509_STORE_CTX *, X509 *, int)
{
    return 0;
}

int dane_verify_chain(X509_STORE_CTX *ctx)
{
    return verify_chain_steps(ctx);
}

int dane_match_raw_key(X509_STORE_CTX *ctx)
{
    ctx->error = X509_V_ERR_DANE_NO_MATCH;
    return ctx->callback(0, ctx);
}

int dane_check_bare_keys(X509_STORE_CTX *)
{
    return X509_TRUST_UNTRUSTED;
}

}  // extern "C"
