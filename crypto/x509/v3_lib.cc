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
#include <tessarn/x509v3.h>

#include "internal/obj_nids.h"
#include "v3_methods.h"

namespace {

// Fills the aggregate by position, so the values must follow the field order of X509V3_EXT_METHOD.
// Only the NID, the ASN.1 item and the i2r printer are set; the flags are 0 and the remaining
// fields null.
constexpr X509V3_EXT_METHOD printer_method(int nid, ASN1_ITEM_EXP *it, X509V3_EXT_I2R i2r)
{
    return {nid,     0,       it,      nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, nullptr, i2r,     nullptr, nullptr};
}

// Passes its arguments and the result straight through, giving the constants below a printer with
// the i2r signature.
int time_print(const X509V3_EXT_METHOD *method, void *ext, BIO *out, int indent)
{
    return X509V3_time_ext_print(method, ext, out, indent);
}

int object_print(const X509V3_EXT_METHOD *method, void *ext, BIO *out, int indent)
{
    return X509V3_object_ext_print(method, ext, out, indent);
}

constexpr X509V3_EXT_METHOD kInvalidityDate =
    printer_method(NID_invalidityDate, ASN1_GENERALIZEDTIME_it, time_print);
constexpr X509V3_EXT_METHOD kArchiveCutoff =
    printer_method(NID_archiveCutoff, ASN1_GENERALIZEDTIME_it, time_print);
constexpr X509V3_EXT_METHOD kHoldInstruction =
    printer_method(NID_holdInstructionCode, ASN1_OBJECT_it, object_print);

// One table entry. nid repeats the NID held inside the method so that order and overlap can be
// checked at compile time without reading the method, which may be defined elsewhere. The two must
// agree.
struct Row {
    int nid;
    const X509V3_EXT_METHOD *method;
};

// Sorted by NID (checked below); each method's own NID is checked once at
// run time by the tests.
constexpr Row kStandardExts[] = {
    {NID_nsCertType, &tsrn_v3_nscert},
    {NID_nsBaseUrl, &tsrn_v3_ns_ia5_list[0]},
    {NID_nsRevocationUrl, &tsrn_v3_ns_ia5_list[1]},
    {NID_nsCaRevocationUrl, &tsrn_v3_ns_ia5_list[2]},
    {NID_nsRenewalUrl, &tsrn_v3_ns_ia5_list[3]},
    {NID_nsCaPolicyUrl, &tsrn_v3_ns_ia5_list[4]},
    {NID_nsSslServerName, &tsrn_v3_ns_ia5_list[5]},
    {NID_nsComment, &tsrn_v3_ns_ia5_list[6]},
    {NID_subjectKeyIdentifier, &tsrn_v3_skey_id},
    {NID_keyUsage, &tsrn_v3_key_usage},
    {NID_privateKeyUsagePeriod, &tsrn_v3_pkey_usage_period},
    {NID_subjectAltName, &tsrn_v3_alt[0]},
    {NID_issuerAltName, &tsrn_v3_alt[1]},
    {NID_basicConstraints, &tsrn_v3_bcons},
    {NID_crlNumber, &tsrn_v3_crl_num},
    {NID_certificatePolicies, &tsrn_v3_cpols},
    {NID_authorityKeyIdentifier, &tsrn_v3_akey_id},
    {NID_crlDistributionPoints, &tsrn_v3_crld},
    {NID_extendedKeyUsage, &tsrn_v3_ext_ku[0]},
    {NID_deltaCRL, &tsrn_v3_delta_crl},
    {NID_CRLReason, &tsrn_v3_crl_reason},
    {NID_invalidityDate, &kInvalidityDate},
    {NID_ac_auditIdentity, &tsrn_v3_audit_identity},
    {NID_acceptableResponses, &tsrn_v3_ext_ku[1]},
    {NID_noCheck, &tsrn_v3_ocsp_nocheck},
    {NID_archiveCutoff, &kArchiveCutoff},
    {NID_policyConstraints, &tsrn_v3_policy_constraints},
    {NID_noRevAvail, &tsrn_v3_null_exts[0]},
    {NID_holdInstructionCode, &kHoldInstruction},
    {NID_nameConstraints, &tsrn_v3_name_constraints[0]},
    {NID_policyMappings, &tsrn_v3_policy_mappings},
    {NID_inhibitAnyPolicy, &tsrn_v3_inhibit_anyp},
    {NID_issuingDistributionPoint, &tsrn_v3_idp},
    {NID_certificateIssuer, &tsrn_v3_alt[2]},
    {NID_freshestCRL, &tsrn_v3_freshest_crl},
    {NID_ct_precert_poison, &tsrn_v3_ct_poison},
    {NID_subjectSignTool, &tsrn_v3_subject_sign_tool},
    {NID_issuerSignTool, &tsrn_v3_issuer_sign_tool},
    {NID_tlsfeature, &tsrn_v3_tls_feature},
    {NID_basicAttConstraints, &tsrn_v3_battcons},
    {NID_delegatedNameConstraints, &tsrn_v3_name_constraints[1]},
    {NID_sOAIdentifier, &tsrn_v3_null_exts[1]},
    {NID_acceptableCertPolicies, &tsrn_v3_ext_ku[2]},
    {NID_acceptablePrivPolicies, &tsrn_v3_ext_ku[3]},
    {NID_indirectIssuer, &tsrn_v3_null_exts[2]},
    {NID_noAssertion, &tsrn_v3_null_exts[3]},
    {NID_aAissuingDistributionPoint, &tsrn_v3_aaidp},
    {NID_singleUse, &tsrn_v3_null_exts[4]},
    {NID_groupAC, &tsrn_v3_null_exts[5]},
    {NID_holderNameConstraints, &tsrn_v3_name_constraints[2]},
};
constexpr int kStandardCount = sizeof(kStandardExts) / sizeof(kStandardExts[0]);

// Compares each row with the one before it. The test is >=, so a repeated NID fails the build as
// surely as a misplaced one: 5, 7, 7 is rejected at the third row. The bisection in
// X509V3_EXT_get_nid relies on this order.
constexpr bool standard_sorted()
{
    for (int i = 1; i < kStandardCount; i++)
        if (kStandardExts[i - 1].nid >= kStandardExts[i].nid)
            return false;
    return true;
}
static_assert(standard_sorted(), "the standard extension methods must be sorted by NID");

// The service extensions (information access, proxy certificates, SXNET,
// OCSP, certificate transparency, admissions), sorted by NID and searched
// after the table above; no NID may be in both.
constexpr Row kServiceExts[] = {
    {NID_SXNetID, &tsrn_v3_sxnet},
    {NID_authorityInfoAccess, &tsrn_v3_info[0]},
    {NID_Nonce, &tsrn_v3_ocsp_nonce},
    {NID_CrlID, &tsrn_v3_ocsp_crlid},
    {NID_serviceLocator, &tsrn_v3_ocsp_serviceloc},
    {NID_subjectInfoAccess, &tsrn_v3_info[1]},
    {NID_proxyCertInfo, &tsrn_v3_pci},
    {NID_ct_precert_scts, &tsrn_v3_ct_scts[0]},
    {NID_ct_cert_scts, &tsrn_v3_ct_scts[1]},
    {NID_x509ExtAdmission, &tsrn_v3_admission},
};
constexpr int kServiceCount = sizeof(kServiceExts) / sizeof(kServiceExts[0]);

// Checks the order first, then each row against the whole standard table. Since no NID is shared,
// the order in which the tables are searched cannot change which method is found.
constexpr bool service_sorted_and_apart()
{
    for (int i = 1; i < kServiceCount; i++)
        if (kServiceExts[i - 1].nid >= kServiceExts[i].nid)
            return false;
    for (const Row &s : kServiceExts)
        for (const Row &r : kStandardExts)
            if (s.nid == r.nid)
                return false;
    return true;
}
static_assert(service_sorted_and_apart(),
              "the service extension methods must be sorted and not in the standard table");

// RFC 3779 resources and the attribute-certificate extensions, kept as a
// block of their own (sorted by NID) and searched after the list above.
constexpr Row kResourceAcExts[] = {
    {NID_sbgp_ipAddrBlock, &tsrn_v3_addr},
    {NID_sbgp_autonomousSysNum, &tsrn_v3_asid},
    {NID_targetInformation, &tsrn_v3_targeting_information},
    {NID_subjectDirectoryAttributes, &tsrn_v3_ac_attributes[0]},
    {NID_authorityAttributeIdentifier, &tsrn_v3_authority_attribute_identifier},
    {NID_roleSpecCertIdentifier, &tsrn_v3_role_spec_cert_identifier},
    {NID_timeSpecification, &tsrn_v3_time_specification},
    {NID_attributeDescriptor, &tsrn_v3_attribute_descriptor},
    {NID_userNotice, &tsrn_v3_user_notice},
    {NID_issuedOnBehalfOf, &tsrn_v3_issued_on_behalf_of},
    {NID_allowedAttributeAssignments, &tsrn_v3_allowed_attribute_assignments},
    {NID_attributeMappings, &tsrn_v3_attribute_mappings},
    {NID_associatedInformation, &tsrn_v3_ac_attributes[1]},
};
constexpr int kResourceAcCount = sizeof(kResourceAcExts) / sizeof(kResourceAcExts[0]);

// Extends the same checks to both earlier tables. A further table would need a comparison with all
// three, and its own search step in X509V3_EXT_get_nid.
constexpr bool resource_ac_sorted_and_apart()
{
    for (int i = 1; i < kResourceAcCount; i++)
        if (kResourceAcExts[i - 1].nid >= kResourceAcExts[i].nid)
            return false;
    for (const Row &s : kResourceAcExts) {
        for (const Row &r : kStandardExts)
            if (s.nid == r.nid)
                return false;
        for (const Row &r : kServiceExts)
            if (s.nid == r.nid)
                return false;
    }
    return true;
}
static_assert(resource_ac_sorted_and_apart(),
              "the resource and AC extension methods must be sorted and in no other table");

// Index of nid among n methods sorted by NID, or -1. at(i) gives method i.
template <typename At>
int bisect(int n, int nid, At at)
{
    // The candidates are the half-open range [lo, hi), so n == 0 skips the loop and gives -1. With
    // NIDs 10, 20, 30, 40, 50 and nid 40, mid is 2 (30, too small, lo = 3), then 4 (50, too large,
    // hi = 4), then 3, which is returned.
    int lo = 0, hi = n;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        // Reads the NID from the method, not from the Row. For the constant tables a row whose nid
        // differed from its method's ext_nid could be missed here, though the compile-time checks
        // would still pass.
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

// Null until the first successful X509V3_EXT_add and again after X509V3_EXT_cleanup, so readers
// must test it under the lock.
TESSARN_STACK *added = nullptr;  // sorted by NID; guarded by added_lock
CRYPTO_RWLOCK *added_lock = nullptr;
CRYPTO_ONCE added_once = CRYPTO_ONCE_STATIC_INIT;

// Runs once through added_once. If the lock cannot be created, added_lock stays null and there is
// no second attempt.
void added_init()
{
    added_lock = CRYPTO_THREAD_lock_new();
}

// Must succeed before added_lock is used. When it fails, run-time methods can be neither added nor
// found, but the constant tables still work because they need no lock.
bool added_ready()
{
    return CRYPTO_THREAD_run_once(&added_once, added_init) && added_lock != nullptr;
}

// Call with added non-null, i within the list and added_lock held. It also serves as the accessor
// that bisect takes.
const X509V3_EXT_METHOD *added_at(int i)
{
    return static_cast<const X509V3_EXT_METHOD *>(TESSARN_sk_value(added, i));
}

}  // namespace

extern "C" {

// Searches the three constant tables without locking, then the added list under the read lock.
// Null means that no method was found, but also that the lock was not available.
const X509V3_EXT_METHOD *X509V3_EXT_get_nid(int nid)
{
    if (nid < 0)
        return nullptr;
    // This search compares the nid stored in the row, the same value that standard_sorted checks,
    // and touches the method only to return it.
    int lo = 0, hi = kStandardCount;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (kStandardExts[mid].nid == nid)
            return kStandardExts[mid].method;
        if (kStandardExts[mid].nid < nid)
            lo = mid + 1;
        else
            hi = mid;
    }
    const int svc = bisect(kServiceCount, nid, [](int i) { return kServiceExts[i].method; });
    if (svc >= 0)
        return kServiceExts[svc].method;
    const int res = bisect(kResourceAcCount, nid, [](int i) { return kResourceAcExts[i].method; });
    if (res >= 0)
        return kResourceAcExts[res].method;
    // Reached only when no built-in method has this NID, so ordinary lookups of built-in
    // extensions never contend for the lock.
    if (!added_ready() || !CRYPTO_THREAD_read_lock(added_lock))
        return nullptr;
    const X509V3_EXT_METHOD *ret = nullptr;
    if (added != nullptr) {
        const int j = bisect(TESSARN_sk_num(added), nid, added_at);
        if (j >= 0)
            ret = added_at(j);
    }
    // The lock covers the list, not the method found in it. The pointer is used after this unlock,
    // so an added method must stay valid for as long as callers may hold it.
    CRYPTO_THREAD_unlock(added_lock);
    return ret;
}

// Returns 1 when the method has been inserted and 0 otherwise. A NID that already has a method is
// refused, so a built-in method cannot be replaced at run time.
int X509V3_EXT_add(const X509V3_EXT_METHOD *ext)
{
    if (ext == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // This lookup takes and releases the read lock itself, so it has to come before the write lock
    // is taken. It is also the only check here against the constant tables. A duplicate returns 0
    // without raising an error.
    if (X509V3_EXT_get_nid(ext->ext_nid) != nullptr)
        return 0;
    if (!added_ready() || !CRYPTO_THREAD_write_lock(added_lock))
        return 0;
    int ok = 0;
    // The list is created on first use, and afresh if X509V3_EXT_cleanup has dropped it.
    if (added == nullptr)
        added = TESSARN_sk_new_null();
    if (added != nullptr) {
        // Insert in place: the list is sorted whenever the lock is free.
        const int n = TESSARN_sk_num(added);
        // Finds the first entry whose NID is not smaller. With 900, 910, 930 in the list and 920
        // to add, pos stops at 2 and the insertion gives 900, 910, 920, 930. Appending instead
        // would break the bisection in later lookups.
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

// Drops the run-time list only; the constant tables keep working. The lock is kept, and added is
// reset to null while it is still held, so a later lookup sees an empty list and a later add
// starts a new one.
void X509V3_EXT_cleanup(void)
{
    if (!added_ready() || !CRYPTO_THREAD_write_lock(added_lock))
        return;
    TESSARN_sk_free(added);
    added = nullptr;
    CRYPTO_THREAD_unlock(added_lock);
}

}  // extern "C"
