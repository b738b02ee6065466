// Policy data records: one policy of a certificate, or one made up while
// the tree is built, with the policies a mapping expects in its place.
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>

#include "internal/obj_nids.h"
#include "pcy_local.h"

namespace {

// Creates, frees and orders the records that the nodes of the policy tree point to. A new record
// either takes the identifier and qualifiers out of a parsed POLICYINFO or duplicates a given
// identifier, and it starts with an empty list of expected policies. Freeing releases all of this
// except qualifiers that are flagged as shared with another record.
void object_free(void *p)
{
    ASN1_OBJECT_free(static_cast<ASN1_OBJECT *>(p));
}

void qualifier_free(void *p)
{
    POLICYQUALINFO_free(static_cast<POLICYQUALINFO *>(p));
}

}  // namespace

bool tsrn_policy_is_any(const ASN1_OBJECT *id)
{
    return OBJ_obj2nid(id) == NID_anyPolicy;
}

extern "C" {

X509_POLICY_DATA *tsrn_policy_data_new(POLICYINFO *policy, const ASN1_OBJECT *id, int crit)
{
    if (policy == nullptr && id == nullptr)
        return nullptr;
    ASN1_OBJECT *copy = nullptr;
    if (id != nullptr && (copy = OBJ_dup(id)) == nullptr)
        return nullptr;
    auto *data = static_cast<X509_POLICY_DATA *>(TSRN_zalloc(sizeof(X509_POLICY_DATA)));
    if (data == nullptr) {
        ASN1_OBJECT_free(copy);
        return nullptr;
    }
    data->expected_policies = TESSARN_sk_new_null();
    if (data->expected_policies == nullptr) {
        TSRN_free(data);
        ASN1_OBJECT_free(copy);
        ERR_raise(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB);
        return nullptr;
    }
    // Nothing can fail from here on, so policy is changed only once the record is complete; after
    // an earlier return it still owns its identifier and qualifiers.
    data->flags = crit ? POLICY_DATA_CRITICAL : 0;
    if (copy != nullptr) {
        data->valid_policy = copy;
    } else {
        data->valid_policy = policy->policyid;
        policy->policyid = nullptr;
    }
    if (policy != nullptr) {
        data->qualifier_set = policy->qualifiers;
        policy->qualifiers = nullptr;
    }
    return data;
}

void tsrn_policy_data_free(X509_POLICY_DATA *data)
{
    if (data == nullptr)
        return;
    ASN1_OBJECT_free(data->valid_policy);
    // A shared set belongs to another record, which would be left with a dangling pointer if it
    // were freed here.
    if ((data->flags & POLICY_DATA_SHARED_QUALIFIERS) == 0)
        TESSARN_sk_pop_free(data->qualifier_set, qualifier_free);
    TESSARN_sk_pop_free(data->expected_policies, object_free);
    TSRN_free(data);
}

int tsrn_policy_data_cmp(const void *a, const void *b)
{
    const auto *x = *static_cast<const X509_POLICY_DATA *const *>(a);
    const auto *y = *static_cast<const X509_POLICY_DATA *const *>(b);
    return OBJ_cmp(x->valid_policy, y->valid_policy);
}

}  // extern "C"
