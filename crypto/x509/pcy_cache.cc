// The policy cache of a certificate: its policies sorted by identifier,
// its anyPolicy entry, the mappings it declares and the skip counts of its
// policy constraints, read from the extensions once and kept with the
// certificate.
#include <stdint.h>

#include <atomic>
#include <new>

#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/x509_purpose.h>

#include "crypto/x509_cert.h"
#include "internal/obj_nids.h"
#include "pcy_local.h"

namespace {

// Builds a certificate's policy cache on first use and attaches it to the certificate, where later
// calls find it. The public entry point tries a lock-free read first, then takes the certificate's
// lock and decodes the policy extensions in a fixed order: constraints, policies, mappings,
// inhibitAnyPolicy. Mappings come after policies because they modify the entries made from them.
// Malformed extensions don't make the entry point fail; they set EXT_FLAG_INVALID_POLICY on the
// certificate, which callers must check. The pointer is published before the contents are
// complete, so a separate cached flag tells readers when the cache can be used.
std::atomic_ref<void *> cache_slot(X509 *x)
{
    return std::atomic_ref<void *>(x->policy_cache);
}

X509_POLICY_CACHE *attached(X509 *x)
{
    // Relaxed order is enough because the callers here work under the certificate's lock; the
    // lock-free reader does its own acquire load.
    return static_cast<X509_POLICY_CACHE *>(cache_slot(x).load(std::memory_order_relaxed));
}

void data_free(void *p)
{
    tsrn_policy_data_free(static_cast<X509_POLICY_DATA *>(p));
}

void mapping_free(void *p)
{
    POLICY_MAPPING_free(static_cast<POLICY_MAPPING *>(p));
}

void mark_invalid(X509 *x)
{
    x->ex_flags |= EXT_FLAG_INVALID_POLICY;
}

bool negative(const ASN1_INTEGER *v)
{
    return (v->type & V_ASN1_NEG) != 0;
}

// A non-negative skip count; values past the 32-bit range count as the
// largest one (they never run out on a real chain).
int32_t skip_count(const ASN1_INTEGER *v)
{
    // Callers reject negative integers first, so a negative n is taken as a number that did not
    // fit in a long. A count of 2 stays 2, while 5000000000 becomes INT32_MAX whether or not long
    // can hold it.
    const long n = ASN1_INTEGER_get(v);
    return n < 0 || n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

// Fills the policy list from certificatePolicies (consumed): 1, 0 for an
// empty list or no memory, -1 (certificate flagged) for a repeated policy.
int cache_create(X509 *x, CERTIFICATEPOLICIES *policies, int crit)
{
    X509_POLICY_CACHE *cache = attached(x);
    X509_POLICY_DATA *data = nullptr;
    int ret = 0;
    const int n = TESSARN_sk_num(policies);
    if (n <= 0)
        goto out;
    cache->entries = TESSARN_sk_new(tsrn_policy_data_cmp);
    if (cache->entries == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB);
        goto out;
    }
    for (int i = 0; i < n; i++) {
        auto *info = static_cast<POLICYINFO *>(TESSARN_sk_value(policies, i));
        data = tsrn_policy_data_new(info, nullptr, crit);
        if (data == nullptr) {
            ERR_raise(ERR_LIB_X509V3, ERR_R_X509_LIB);
            goto out;
        }
        // anyPolicy is kept out of entries, so a lookup by identifier never returns it and a
        // second occurrence is caught by the filled slot.
        if (tsrn_policy_is_any(data->valid_policy)) {
            if (cache->any_policy_entry != nullptr) {
                mark_invalid(x);
                ret = -1;
                goto out;
            }
            cache->any_policy_entry = data;
        } else if (TESSARN_sk_find(cache->entries, data) >= 0) {
            mark_invalid(x);
            ret = -1;
            goto out;
        } else if (!TESSARN_sk_push(cache->entries, data)) {
            ERR_raise(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB);
            goto out;
        }
        // The cache owns the record now; without this reset the cleanup at out would free an entry
        // still in use.
        data = nullptr;
    }
    TESSARN_sk_sort(cache->entries);
    ret = 1;
out:
    tsrn_policy_data_free(data);
    // The partial list is dropped, but an anyPolicy entry already stored stays with the cache
    // until tsrn_policy_cache_release.
    if (ret <= 0) {
        TESSARN_sk_pop_free(cache->entries, data_free);
        cache->entries = nullptr;
    }
    CERTIFICATEPOLICIES_free(policies);
    return ret;
}

// Builds and attaches the cache of x (with its lock held): 1, also when
// the extensions were only found bad (then x carries
// EXT_FLAG_INVALID_POLICY); 0 or -1 as cache_create gives them, 0 when no
// record could be had.
int cache_build(X509 *x)
{
    if (attached(x) != nullptr)
        return 1;
    void *mem = TSRN_zalloc(sizeof(X509_POLICY_CACHE));
    if (mem == nullptr)
        return 0;
    auto *cache = new (mem) X509_POLICY_CACHE{};
    // -1 means the certificate sets no such limit. Zero could not serve, since it is a valid skip
    // count that takes effect at once.
    cache->inhibit_any_skip = -1;
    cache->require_explicit_skip = -1;
    cache->inhibit_mapping_skip = -1;
    // Attached before anything is decoded because cache_create and tsrn_policy_cache_set_mapping
    // fetch the cache through the certificate. Lock-free readers don't use it yet, as its cached
    // flag is still 0.
    cache_slot(x).store(cache, std::memory_order_release);

    int crit = 0;
    int ret = 1;
    bool bad = false;
    auto *pcons =
        static_cast<POLICY_CONSTRAINTS *>(X509_get_ext_d2i(x, NID_policyConstraints, &crit, nullptr));
    if (pcons == nullptr) {
        // A null result with crit at -1 means the extension is absent, which is fine; any other
        // value means it is there but could not be used. The later extensions follow the same
        // rule.
        bad = crit != -1;
    } else if ((pcons->requireExplicitPolicy == nullptr && pcons->inhibitPolicyMapping == nullptr)
               || (pcons->requireExplicitPolicy != nullptr && negative(pcons->requireExplicitPolicy))
               || (pcons->inhibitPolicyMapping != nullptr && negative(pcons->inhibitPolicyMapping))) {
        bad = true;
    } else {
        if (pcons->requireExplicitPolicy != nullptr)
            cache->require_explicit_skip = skip_count(pcons->requireExplicitPolicy);
        if (pcons->inhibitPolicyMapping != nullptr)
            cache->inhibit_mapping_skip = skip_count(pcons->inhibitPolicyMapping);
    }
    POLICY_CONSTRAINTS_free(pcons);
    if (bad)
        goto done;

    {
        auto *cpols = static_cast<CERTIFICATEPOLICIES *>(
            X509_get_ext_d2i(x, NID_certificatePolicies, &crit, nullptr));
        // Without certificatePolicies the build ends here: mappings and inhibitAnyPolicy are not
        // read, and inhibit_any_skip stays -1.
        if (cpols == nullptr) {
            bad = crit != -1;
            goto done;
        }
        ret = cache_create(x, cpols, crit);
        // Skips the done label safely for the flag: cache_create has already marked the
        // certificate when it returns -1, and has freed cpols either way.
        if (ret <= 0)
            return ret;
    }

    {
        auto *maps =
            static_cast<TESSARN_STACK *>(X509_get_ext_d2i(x, NID_policyMappings, &crit, nullptr));
        if (maps == nullptr) {
            if (crit != -1) {
                bad = true;
                goto done;
            }
        } else if (tsrn_policy_cache_set_mapping(x, maps) <= 0) {
            bad = true;
            goto done;
        }
    }

    {
        auto *any =
            static_cast<ASN1_INTEGER *>(X509_get_ext_d2i(x, NID_inhibitAnyPolicy, &crit, nullptr));
        if (any == nullptr) {
            bad = crit != -1;
        } else if (negative(any)) {
            bad = true;
        } else {
            cache->inhibit_any_skip = skip_count(any);
        }
        ASN1_INTEGER_free(any);
    }

done:
    if (bad)
        mark_invalid(x);
    return ret;
}

}  // namespace

extern "C" {

const X509_POLICY_CACHE *tsrn_policy_cache_set(X509 *x)
{
    auto *cache = static_cast<X509_POLICY_CACHE *>(cache_slot(x).load(std::memory_order_acquire));
    // A non-null pointer alone is not enough, since another thread may still be filling the cache.
    // The acquire load pairs with the release store of cached below, making the finished contents
    // visible.
    if (cache != nullptr && cache->cached.load(std::memory_order_acquire) != 0)
        return cache;
    // The extension cache rewrites the certificate's flags when it is
    // filled: fill it first so the invalid-policy flag set below stays.
    if (!tsrn_x509_cached(x))
        tsrn_x509_cache_derived(x);
    if (!CRYPTO_THREAD_write_lock(x->lock))
        return nullptr;
    // Checked again under the lock, because another thread may have built the cache while this one
    // waited.
    if (attached(x) == nullptr)
        cache_build(x);
    cache = attached(x);
    // Stored last, so a reader that sees 1 also sees all the fields written by the build.
    if (cache != nullptr)
        cache->cached.store(1, std::memory_order_release);
    CRYPTO_THREAD_unlock(x->lock);
    return cache;
}

X509_POLICY_DATA *tsrn_policy_cache_find_data(const X509_POLICY_CACHE *cache,
                                              const ASN1_OBJECT *id)
{
    if (cache == nullptr || cache->entries == nullptr)
        return nullptr;
    // A temporary search key with just the identifier set; it borrows id and must not be passed to
    // tsrn_policy_data_free.
    X509_POLICY_DATA key{};
    key.valid_policy = const_cast<ASN1_OBJECT *>(id);
    const int i = TESSARN_sk_find(cache->entries, &key);
    return i < 0 ? nullptr : static_cast<X509_POLICY_DATA *>(TESSARN_sk_value(cache->entries, i));
}

void tsrn_policy_cache_release(X509_POLICY_CACHE *cache)
{
    if (cache == nullptr)
        return;
    tsrn_policy_data_free(cache->any_policy_entry);
    TESSARN_sk_pop_free(cache->entries, data_free);
    // The object was placed in TSRN_zalloc memory, so it is destroyed explicitly and the memory
    // returned with TSRN_free rather than delete.
    cache->~X509_POLICY_CACHE();
    TSRN_free(cache);
}

int tsrn_policy_cache_set_mapping(X509 *x, TESSARN_STACK *maps)
{
    X509_POLICY_CACHE *cache = attached(x);
    // Returns 1 on success, 0 when memory runs out, and -1 for an empty list, a missing cache or a
    // mapping to or from anyPolicy. maps is freed on every path.
    int ret = -1;
    const int n = TESSARN_sk_num(maps);
    if (n <= 0 || cache == nullptr)
        goto out;
    for (int i = 0; i < n; i++) {
        auto *map = static_cast<POLICY_MAPPING *>(TESSARN_sk_value(maps, i));
        if (tsrn_policy_is_any(map->subjectDomainPolicy)
            || tsrn_policy_is_any(map->issuerDomainPolicy))
            goto out;
        X509_POLICY_DATA *data = tsrn_policy_cache_find_data(cache, map->issuerDomainPolicy);
        if (data != nullptr) {
            data->flags |= POLICY_DATA_MAPPED;
        } else if (cache->any_policy_entry == nullptr) {
            // The certificate asserts neither this issuer policy nor anyPolicy, so the mapping has
            // nothing to apply to and is ignored.
            continue;
        } else {
            const X509_POLICY_DATA *any = cache->any_policy_entry;
            // The issuer policy is covered by anyPolicy alone, so it gets an entry of its own that
            // inherits anyPolicy's criticality. A later mapping from the same policy finds this
            // entry and adds to it.
            data = tsrn_policy_data_new(nullptr, map->issuerDomainPolicy,
                                        (any->flags & POLICY_DATA_CRITICAL) != 0);
            if (data == nullptr) {
                ret = 0;
                goto out;
            }
            data->qualifier_set = any->qualifier_set;
            // The qualifiers still belong to the anyPolicy entry; the shared flag records that
            // this entry only borrows them.
            data->flags |= POLICY_DATA_MAPPED_ANY | POLICY_DATA_SHARED_QUALIFIERS;
            if (cache->entries == nullptr)
                cache->entries = TESSARN_sk_new(tsrn_policy_data_cmp);
            if (cache->entries == nullptr || !TESSARN_sk_push(cache->entries, data)) {
                tsrn_policy_data_free(data);
                ret = 0;
                goto out;
            }
        }
        // An entry collects every target mapped from it: with A to X and A to Y, the entry for A
        // gains both X and Y.
        if (!TESSARN_sk_push(data->expected_policies, map->subjectDomainPolicy)) {
            ret = 0;
            goto out;
        }
        // Ownership moved to expected_policies, so the pointer is cleared to keep the freeing of
        // maps from releasing it too.
        map->subjectDomainPolicy = nullptr;
    }
    ret = 1;
out:
    TESSARN_sk_pop_free(maps, mapping_free);
    return ret;
}

}  // extern "C"
