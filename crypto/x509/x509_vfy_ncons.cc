// The name-constraints step of verification: every certificate's names
// against the constraints of each CA above it, and the naming rule of
// proxy certificates.
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/x509.h>
#include <tessarn/x509_purpose.h>
#include <tessarn/x509_vfy.h>
#include <tessarn/x509v3.h>

#include "crypto/x509_cert.h"
#include "internal/obj_nids.h"
#include "x509_local.h"
#include "x509_vfy_local.h"

namespace {

// A proxy certificate's subject is its issuer's name plus one commonName
// in an RDN of its own: 1 it is, 0 it is not, -1 on failure.
int proxy_name_ok(X509 *x)
{
    const X509_NAME *subject = X509_get_subject_name(x);
    const X509_NAME *issuer = X509_get_issuer_name(x);
    // last serves twice: it is the index of the subject's final entry and the entry count the
    // issuer must have, so a subject of 4 entries needs an issuer of 3. With fewer than two
    // entries nothing would remain for the issuer's name.
    const int last = X509_NAME_count_entries(subject) - 1;
    if (last < 1 || last != X509_NAME_count_entries(issuer))
        return 0;
    const X509_NAME_ENTRY *tail = X509_NAME_entry_at(subject, last);
    // Entries of one multi-valued RDN share a set number, so equal numbers mean the last entry is
    // not alone in its RDN.
    if (X509_NAME_ENTRY_set(tail) == X509_NAME_ENTRY_set(X509_NAME_entry_at(subject, last - 1))
        || OBJ_obj2nid(X509_NAME_ENTRY_get_object(tail)) != NID_CN)
        return 0;
    // The entry is removed from a copy because the subject belongs to x. The removed entry leaves
    // the copy and must be freed separately.
    X509_NAME *head = X509_NAME_dup(subject);
    if (head == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_ASN1_LIB);
        return -1;
    }
    X509_NAME_ENTRY_free(X509_NAME_remove_entry(head, last));
    const int same = X509_NAME_cmp(head, issuer) == 0;
    X509_NAME_free(head);
    return same;
}

}  // namespace

extern "C" {

// Walks from the anchor to the leaf and pairs each certificate with the CAs above it: a chain of 3
// with none skipped gives (1,2), (0,2), (0,1). A problem the callback accepts does not end the
// walk.
int check_name_constraints(X509_STORE_CTX *ctx)
{
    const int num = sk_X509_num(ctx->chain);
    for (int i = num - 1; i >= 0; i--) {
        X509 *x = sk_X509_value(ctx->chain, i);
        const uint32_t flags = X509_ext_flag_bits(x);
        // A self-issued certificate above the leaf is exempt here, yet its own constraints still
        // bind the certificates below it.
        if (i > 0 && (flags & EXT_FLAG_SELF_ISSUED) != 0)
            continue;

        if ((flags & EXT_FLAG_PROXY) != 0) {
            const int ok = proxy_name_ok(x);
            if (ok < 0) {
                // An internal failure is not put to the callback, so the error is set directly.
                ctx->error = X509_V_ERR_OUT_OF_MEM;
                return -1;
            }
            if (ok == 0 && !verify_cb_cert(ctx, x, i, X509_V_ERR_PROXY_SUBJECT_NAME_VIOLATION))
                return 0;
        }

        for (int j = num - 1; j > i; j--) {
            X509 *ca = sk_X509_value(ctx->chain, j);
            X509_ext_flag_bits(ca);
            const auto *nc = static_cast<const NAME_CONSTRAINTS *>(ca->nc);
            if (nc == nullptr)
                continue;
            int r = NAME_CONSTRAINTS_match_cert(x, nc);
            const unsigned int hf = ctx->param->host_flags;
            if (r == X509_V_OK && i == 0 && (hf & X509_MATCH_ALWAYS_CHECK_SUBJECT) != 0
                && (hf & X509_MATCH_NEVER_CHECK_SUBJECT) == 0)
                r = NAME_CONSTRAINTS_match_common_names(x, nc);
            if (r == X509_V_ERR_OUT_OF_MEM)
                return -1;
            // The report names x, whose names broke the rule, and not the CA that holds the
            // constraint.
            if (r != X509_V_OK && !verify_cb_cert(ctx, x, i, r))
                return 0;
        }
    }
    return 1;
}

}  // extern "C"
