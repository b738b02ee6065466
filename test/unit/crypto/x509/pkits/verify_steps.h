// The verification steps that decide the outcome of a test case, and a
// probe that tells which of them are still placeholders that pass
// everything: cases needing one of those are skipped until it is built.
// Each probe looks at a behaviour no case's verdict depends on, so a real
// step that gets a case wrong fails that case instead of being skipped.
#ifndef TESSARN_TEST_X509_VERIFY_STEPS_H
#define TESSARN_TEST_X509_VERIFY_STEPS_H

#include <cstdint>

#include "tessarn/asn1.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/x509.h"
#include "tessarn/x509_vfy.h"

extern "C" int asn1_time_to_epoch_strict(const ASN1_TIME *t, int64_t *out);

namespace verify_steps {

enum Step : unsigned {
    kBuild = 0x1,       // chain building and trust
    kSigTime = 0x2,     // signatures and validity periods
    kExtensions = 0x4,  // CA status, path length, critical extensions
    kNames = 0x8,       // name constraints
    kPolicy = 0x10,     // policy cache and tree
};

// trusted: a self-signed certificate that is in store. leaf and untrusted:
// a valid path to an anchor of store whose certificates assert policies.
inline unsigned placeholders(X509_STORE *store, X509 *trusted, X509 *leaf,
                             STACK_OF(X509) * untrusted, time_t at)
{
    unsigned out = 0;
    // The signature walk's strict time parser answers 0 when not built.
    ASN1_TIME *t = ASN1_TIME_set(nullptr, at);
    int64_t secs = 0;
    if (t == nullptr || asn1_time_to_epoch_strict(t, &secs) != 1 || secs != at)
        out |= kSigTime;
    ASN1_TIME_free(t);
    // The identity check shares its placeholder with the extension checks:
    // a host the certificate does not name is not reported.
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    if (X509_STORE_CTX_init(ctx, store, trusted, nullptr) == 1) {
        X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx);
        X509_VERIFY_PARAM_set_time(param, at);
        X509_VERIFY_PARAM_set1_host(param, "probe.invalid", 0);
        X509_verify_cert(ctx);
        if (X509_STORE_CTX_get_error(ctx) != X509_V_ERR_HOSTNAME_MISMATCH)
            out |= kExtensions;
    }
    // The name-constraints extension comes with the step.
    if (X509V3_EXT_get_nid(OBJ_txt2nid("2.5.29.30")) == nullptr)
        out |= kNames;
    // The policy step leaves a tree for a valid path with policies.
    if (X509_STORE_CTX_init(ctx, store, leaf, untrusted) == 1) {
        X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx);
        X509_VERIFY_PARAM_set_time(param, at);
        X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_POLICY_CHECK);
        if (X509_verify_cert(ctx) != 1 || X509_STORE_CTX_get0_policy_tree(ctx) == nullptr)
            out |= kPolicy;
    }
    X509_STORE_CTX_free(ctx);
    ERR_clear_error();
    return out;
}

}  // namespace verify_steps

#endif
