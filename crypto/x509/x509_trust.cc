// Trust settings: the trust table and the check of a certificate's local
// trust and reject lists for one purpose.
#include <atomic>

#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/stack.h>
#include <tessarn/x509.h>
#include <tessarn/x509_purpose.h>

#include "crypto/x509_cert.h"
#include "internal/obj_nids.h"
#include "x509_rows.h"

namespace {

constexpr int kAnyTrust = X509_TRUST_DO_SS_COMPAT | X509_TRUST_OK_ANY_EKU;

int trust_compat(const X509_TRUST *, X509 *x, int flags)
{
    if (X509_purpose_check(x, -1, 0) != 1 || (flags & X509_TRUST_NO_SS_COMPAT) != 0)
        return X509_TRUST_UNTRUSTED;
    return (x->ex_flags & EXT_FLAG_SELF_SIGNED) != 0 ? X509_TRUST_TRUSTED
                                                      : X509_TRUST_UNTRUSTED;
}

int trust_1oidany(const X509_TRUST *row, X509 *x, int flags)
{
    return x509_obj_trust(row->arg1, x, flags | kAnyTrust);
}

int trust_1oid(const X509_TRUST *row, X509 *x, int flags)
{
    return x509_obj_trust(row->arg1, x, flags & ~kAnyTrust);
}

const X509_TRUST kTrust[] = {
    {X509_TRUST_COMPAT, 0, trust_compat, "compatible", NID_undef, nullptr},
    {X509_TRUST_SSL_CLIENT, 0, trust_1oidany, "SSL Client", NID_clientAuth, nullptr},
    {X509_TRUST_SSL_SERVER, 0, trust_1oidany, "SSL Server", NID_serverAuth, nullptr},
    {X509_TRUST_EMAIL, 0, trust_1oidany, "S/MIME email", NID_emailProtection, nullptr},
    {X509_TRUST_OBJECT_SIGN, 0, trust_1oidany, "Object Signer", NID_codeSigning, nullptr},
    {X509_TRUST_OCSP_SIGN, 0, trust_1oid, "OCSP responder", NID_OCSPSigning, nullptr},
    {X509_TRUST_OCSP_REQUEST, 0, trust_1oid, "OCSP request", NID_OCSP, nullptr},
    {X509_TRUST_TSA, 0, trust_1oidany, "TSA server", NID_timeStamping, nullptr},
};
constexpr int kTrustCount = sizeof(kTrust) / sizeof(kTrust[0]);
static_assert(kTrustCount == X509_TRUST_MAX, "one built-in row per trust id");

std::atomic<int (*)(int, X509 *, int)> default_trust{x509_obj_trust};

tsrn_x509::AddedRows<X509_TRUST, &X509_TRUST::trust> added_trust;

void trust_row_free(X509_TRUST *row)
{
    TSRN_free(const_cast<char *>(row->name));
    TSRN_free(row);
}

// 1 when a list of OIDs names nid, or anyExtendedKeyUsage when flags
// accept it.
bool names(const TESSARN_STACK *oids, int nid, int flags)
{
    for (int i = 0; i < TESSARN_sk_num(oids); i++) {
        const int n = OBJ_obj2nid(static_cast<const ASN1_OBJECT *>(TESSARN_sk_value(oids, i)));
        if (n == nid || (n == NID_anyExtendedKeyUsage && (flags & X509_TRUST_OK_ANY_EKU) != 0))
            return true;
    }
    return false;
}

}  // namespace

extern "C" {

int x509_obj_trust(int nid, X509 *x, int flags)
{
    const X509_CERT_AUX *aux = x->aux;
    if (aux != nullptr) {
        if (aux->reject != nullptr && names(aux->reject, nid, flags))
            return X509_TRUST_REJECTED;
        if (aux->trust != nullptr)
            return names(aux->trust, nid, flags) ? X509_TRUST_TRUSTED : X509_TRUST_REJECTED;
    }
    if ((flags & X509_TRUST_DO_SS_COMPAT) != 0 && X509_purpose_check(x, -1, 0) == 1
        && (flags & X509_TRUST_NO_SS_COMPAT) == 0 && (x->ex_flags & EXT_FLAG_SELF_SIGNED) != 0)
        return X509_TRUST_TRUSTED;
    return X509_TRUST_UNTRUSTED;
}

int X509_check_trust(X509 *x, int id, int flags)
{
    if (id == X509_TRUST_DEFAULT)
        return x509_obj_trust(NID_anyExtendedKeyUsage, x, flags | X509_TRUST_DO_SS_COMPAT);
    const X509_TRUST *row = X509_TRUST_get0(X509_TRUST_get_by_id(id));
    if (row == nullptr)
        return default_trust.load(std::memory_order_acquire)(id, x, flags);
    return row->check_trust(row, x, flags);
}

int X509_TRUST_get_count(void)
{
    return kTrustCount + added_trust.count();
}

const X509_TRUST *X509_TRUST_get0(int idx)
{
    if (idx < 0)
        return nullptr;
    if (idx < kTrustCount)
        return &kTrust[idx];
    return added_trust.at(idx - kTrustCount);
}

int X509_TRUST_get_by_id(int id)
{
    if (id >= X509_TRUST_MIN && id <= X509_TRUST_MAX)
        return id - X509_TRUST_MIN;
    const int i = added_trust.index_of(id);
    return i < 0 ? -1 : i + kTrustCount;
}

const char *X509_TRUST_get0_name(const X509_TRUST *row)
{
    return row->name;
}

int X509_TRUST_get_trust(const X509_TRUST *row)
{
    return row->trust;
}

int X509_TRUST_add(int id, int flags, int (*check)(const X509_TRUST *, X509 *, int),
                   const char *name, int arg1, void *arg2)
{
    if (id <= X509_TRUST_MAX || check == nullptr || name == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    auto *row = static_cast<X509_TRUST *>(TSRN_zalloc(sizeof(X509_TRUST)));
    if (row == nullptr)
        return 0;
    *row = {id, static_cast<uint32_t>(flags), check, TSRN_strdup(name), arg1, arg2};
    if (row->name == nullptr) {
        trust_row_free(row);
        return 0;
    }
    return added_trust.put(row, trust_row_free);
}

void X509_TRUST_cleanup(void)
{
    added_trust.clear(trust_row_free);
}

int (*X509_TRUST_set_default(int (*check)(int, X509 *, int)))(int, X509 *, int)
{
    return default_trust.exchange(check != nullptr ? check : x509_obj_trust,
                                  std::memory_order_acq_rel);
}

}  // extern "C"
