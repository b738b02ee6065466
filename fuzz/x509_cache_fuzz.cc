// Fuzz target for the certificate extension cache: a DER certificate is
// decoded, its cache filled, and every purpose (as end entity and as CA),
// every trust id and the issuer tests against itself are asked. The cached
// answers must agree with each other on every call.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/x509.h"
#include "tessarn/x509_purpose.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const unsigned char *p = data;
    X509 *x = d2i_X509(nullptr, &p, static_cast<long>(size));
    if (x == nullptr) {
        ERR_clear_error();
        return 0;
    }
    const int filled = tsrn_x509v3_cache_extensions(x);
    const uint32_t flags = X509_ext_flag_bits(x);
    if (filled == 1)
        fuzz_check((flags & (EXT_FLAG_SET | EXT_FLAG_INVALID)) == EXT_FLAG_SET);
    const int any = X509_check_purpose(x, -1, 0);
    fuzz_check(any == 1 || any == -1);
    // Once filled, the answer never changes.
    fuzz_check(tsrn_x509v3_cache_extensions(x) == filled || filled == 0);
    for (int id = X509_PURPOSE_MIN; id <= X509_PURPOSE_MAX; id++)
        for (int ca = 0; ca <= 1; ca++) {
            const int r = X509_check_purpose(x, id, ca);
            fuzz_check(r >= -1 && r <= 5);
            fuzz_check(r == -1 || any == 1);
        }
    fuzz_check(X509_check_purpose(x, X509_PURPOSE_MAX + 1, 0) == -1);
    for (int id = 0; id <= X509_TRUST_MAX + 1; id++) {
        const int t = X509_check_trust(x, id, 0);
        fuzz_check(t >= X509_TRUST_TRUSTED && t <= X509_TRUST_UNTRUSTED);
    }
    const int status = X509_ca_status(x);
    fuzz_check(status == 0 || status == 1 || (status >= 3 && status <= 5));
    if (any == 1 && (flags & EXT_FLAG_KUSAGE) == 0)
        fuzz_check(X509_key_usage_bits(x) == UINT32_MAX);
    const int plausible = x509_issuer_plausible(x, x);
    fuzz_check(plausible >= 0 && plausible <= 77);
    const int may = x509_issuer_may_sign(x, x);
    fuzz_check(may == 0 || may == 32 || may == 39);
    X509_check_authority_key_id(x, X509_get0_authority_key(x));
    X509_free(x);
    ERR_clear_error();
    return 0;
}
