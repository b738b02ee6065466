// The table of extension methods: the built-in methods sorted by NID and
// searched by bisection, then the methods added at run time. The added
// list is kept sorted by its writer, under the lock, so a lookup only
// reads it.
#include <stddef.h>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/stack.h>
#include <tessarn/x509.h>

#include "internal/obj_nids.h"

namespace {

// Extensions whose value is a single universal type: decoded through the
// type's item. The extensions' own conversions join these records as the
// extensions are added.
constexpr X509V3_EXT_METHOD item_method(int nid, ASN1_ITEM_EXP *it)
{
    return {nid,     0,       it,      nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}

constexpr X509V3_EXT_METHOD kNsCertType = item_method(NID_nsCertType, ASN1_BIT_STRING_it);
constexpr X509V3_EXT_METHOD kNsBaseUrl = item_method(NID_nsBaseUrl, ASN1_IA5STRING_it);
constexpr X509V3_EXT_METHOD kNsComment = item_method(NID_nsComment, ASN1_IA5STRING_it);
constexpr X509V3_EXT_METHOD kSubjectKeyId =
    item_method(NID_subjectKeyIdentifier, ASN1_OCTET_STRING_it);
constexpr X509V3_EXT_METHOD kKeyUsage = item_method(NID_keyUsage, ASN1_BIT_STRING_it);
constexpr X509V3_EXT_METHOD kCrlNumber = item_method(NID_crlNumber, ASN1_INTEGER_it);
constexpr X509V3_EXT_METHOD kDeltaCrl = item_method(NID_deltaCRL, ASN1_INTEGER_it);
constexpr X509V3_EXT_METHOD kCrlReason = item_method(NID_CRLReason, ASN1_ENUMERATED_it);
constexpr X509V3_EXT_METHOD kInvalidityDate =
    item_method(NID_invalidityDate, ASN1_GENERALIZEDTIME_it);
constexpr X509V3_EXT_METHOD kNoCheck = item_method(NID_noCheck, ASN1_NULL_it);
constexpr X509V3_EXT_METHOD kInhibitAnyPolicy =
    item_method(NID_inhibitAnyPolicy, ASN1_INTEGER_it);
constexpr X509V3_EXT_METHOD kPrecertPoison = item_method(NID_ct_precert_poison, ASN1_NULL_it);

// Sorted by NID (checked below).
constexpr const X509V3_EXT_METHOD *kStandardExts[] = {
    &kNsCertType, &kNsBaseUrl,  &kNsComment, &kSubjectKeyId,   &kKeyUsage,
    &kCrlNumber,  &kDeltaCrl,   &kCrlReason, &kInvalidityDate, &kNoCheck,
    &kInhibitAnyPolicy, &kPrecertPoison,
};
constexpr int kStandardCount = sizeof(kStandardExts) / sizeof(kStandardExts[0]);

constexpr bool standard_sorted()
{
    for (int i = 1; i < kStandardCount; i++)
        if (kStandardExts[i - 1]->ext_nid >= kStandardExts[i]->ext_nid)
            return false;
    return true;
}
static_assert(standard_sorted(), "the standard extension methods must be sorted by NID");

// Index of nid among n methods sorted by NID, or -1. at(i) gives method i.
template <typename At>
int bisect(int n, int nid, At at)
{
    int lo = 0, hi = n;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const int m = at(mid)->ext_nid;
        if (m == nid)
            return mid;
        if (m < nid)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -1;
}

TESSARN_STACK *added = nullptr;  // sorted by NID; guarded by added_lock
CRYPTO_RWLOCK *added_lock = nullptr;
CRYPTO_ONCE added_once = CRYPTO_ONCE_STATIC_INIT;

void added_init()
{
    added_lock = CRYPTO_THREAD_lock_new();
}

bool added_ready()
{
    return CRYPTO_THREAD_run_once(&added_once, added_init) && added_lock != nullptr;
}

const X509V3_EXT_METHOD *added_at(int i)
{
    return static_cast<const X509V3_EXT_METHOD *>(TESSARN_sk_value(added, i));
}

}  // namespace

extern "C" {

const X509V3_EXT_METHOD *X509V3_EXT_get_nid(int nid)
{
    if (nid < 0)
        return nullptr;
    const int i = bisect(kStandardCount, nid, [](int k) { return kStandardExts[k]; });
    if (i >= 0)
        return kStandardExts[i];
    if (!added_ready() || !CRYPTO_THREAD_read_lock(added_lock))
        return nullptr;
    const X509V3_EXT_METHOD *ret = nullptr;
    if (added != nullptr) {
        const int j = bisect(TESSARN_sk_num(added), nid, added_at);
        if (j >= 0)
            ret = added_at(j);
    }
    CRYPTO_THREAD_unlock(added_lock);
    return ret;
}

int X509V3_EXT_add(const X509V3_EXT_METHOD *ext)
{
    if (ext == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (X509V3_EXT_get_nid(ext->ext_nid) != nullptr)
        return 0;
    if (!added_ready() || !CRYPTO_THREAD_write_lock(added_lock))
        return 0;
    int ok = 0;
    if (added == nullptr)
        added = TESSARN_sk_new_null();
    if (added != nullptr) {
        // Insert in place: the list is sorted whenever the lock is free.
        const int n = TESSARN_sk_num(added);
        int pos = 0;
        while (pos < n && added_at(pos)->ext_nid < ext->ext_nid)
            pos++;
        if (pos < n && added_at(pos)->ext_nid == ext->ext_nid)
            ok = 0;  // added by another thread meanwhile
        else
            ok = TESSARN_sk_insert(added, ext, pos) != 0;
    }
    CRYPTO_THREAD_unlock(added_lock);
    if (!ok && added == nullptr)
        ERR_raise(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB);
    return ok;
}

void X509V3_EXT_cleanup(void)
{
    if (!added_ready() || !CRYPTO_THREAD_write_lock(added_lock))
        return;
    TESSARN_sk_free(added);
    added = nullptr;
    CRYPTO_THREAD_unlock(added_lock);
}

}  // extern "C"
