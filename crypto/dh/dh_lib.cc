// DH keys: creation and release, accessors, duplication by selection and
// the names of the parameter-generation types.
#include <atomic>
#include <string.h>

#include <tessarn/err.h>

#include "crypto/bn.h"
#include "crypto/dh.h"
#include "dh_local.h"

namespace {

// Manages the life of reference-counted DH keys and gives access to their numbers, parameters,
// flags and method. Both public constructors meet in one internal routine that returns a key
// holding one reference; DH_release doubles as its cleanup, which works because the memory starts
// zeroed. The setters for keys and domain take over the numbers passed in and, like the
// private-length setter, raise dirty_cnt to mark the change. Duplication builds a fresh key and
// copies the selected parts into it. The paramgen lookups translate between names and ids.
DH *dh_new_intern(TSRN_LIB_CTX *libctx)
{
    DH *dh = static_cast<DH *>(TSRN_zalloc(sizeof(DH)));
    if (dh == nullptr)
        return nullptr;
    dh->lock = CRYPTO_THREAD_lock_new();
    if (dh->lock == nullptr) {
        ERR_raise(ERR_LIB_DH, ERR_R_CRYPTO_LIB);
        TSRN_free(dh);
        return nullptr;
    }
    // Must be set before the first jump to fail, because DH_release works from this count to
    // decide whether to tear the key down.
    dh->references = 1;
    dh->libctx = libctx;
    dh->meth = DH_default_method();
    dh->flags = dh->meth->flags;
    tsrn_ffc_params_prepare(&dh->params);
    if (!CRYPTO_init_ex_data(CRYPTO_EX_INDEX_DH, dh, &dh->ex_data))
        goto fail;
    if (dh->meth->init != nullptr && !dh->meth->init(dh)) {
        ERR_raise(ERR_LIB_DH, ERR_R_INIT_FAIL);
        goto fail;
    }
    return dh;
fail:
    DH_release(dh);
    return nullptr;
}

void drop_secret(BIGNUM *b)
{
    BN_release_wiped(b);
}

}  // namespace

extern "C" {

DH *DH_create(void)
{
    return dh_new_intern(nullptr);
}

DH *tsrn_dh_create_in_libctx(TSRN_LIB_CTX *libctx)
{
    return dh_new_intern(libctx);
}

void DH_release(DH *dh)
{
    if (dh == nullptr)
        return;
    std::atomic_ref<int> refs(dh->references);
    // fetch_sub returns the count before the subtraction: with two holders the first call sees 2
    // and returns, the second sees 1 and destroys the key. Acquire-release order makes the other
    // holders' earlier writes visible before the teardown.
    if (refs.fetch_sub(1, std::memory_order_acq_rel) > 1)
        return;
    // The method's finish hook runs first, while the numbers, parameters and ex_data it may need
    // still exist.
    if (dh->meth != nullptr && dh->meth->finish != nullptr)
        dh->meth->finish(dh);
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_DH, dh, &dh->ex_data);
    CRYPTO_THREAD_lock_free(dh->lock);
    tsrn_ffc_params_clear(&dh->params);
    drop_secret(dh->pub_key);
    drop_secret(dh->priv_key);
    BN_MONTGOMERY_CTX_release(dh->mont_p);
    TSRN_free(dh);
}

int DH_retain(DH *dh)
{
    std::atomic_ref<int> refs(dh->references);
    // fetch_add returns the old count, so a key with one holder gives 1 + 1 > 1 and reports
    // success, while a count of 0 gives failure. Relaxed order is enough because the caller must
    // already hold a reference.
    return refs.fetch_add(1, std::memory_order_relaxed) + 1 > 1;
}

int DH_prime_bits(const DH *dh)
{
    return dh->params.p == nullptr ? -1 : BN_bit_length(dh->params.p);
}

int DH_prime_bytes(const DH *dh)
{
    // Rounds up to whole bytes: 2048 bits give 256, 2049 bits give 257.
    return dh->params.p == nullptr ? -1 : (BN_bit_length(dh->params.p) + 7) / 8;
}

int DH_strength_bits(const DH *dh)
{
    int N;
    // The size of q is preferred; without q a nonzero private length stands in, and -1 tells the
    // estimate that neither is known.
    if (dh->params.q != nullptr)
        N = BN_bit_length(dh->params.q);
    else if (dh->length != 0)
        N = dh->length;
    else
        N = -1;
    if (dh->params.p == nullptr)
        return -1;
    return BN_security_strength(BN_bit_length(dh->params.p), N);
}

// Hands out borrowed pointers: the key still owns both numbers, and they go stale once it is
// released or its keys are replaced. Pass null for a number that is not wanted.
void DH_peek_keys(const DH *dh, const BIGNUM **pub_key, const BIGNUM **priv_key)
{
    if (pub_key != nullptr)
        *pub_key = dh->pub_key;
    if (priv_key != nullptr)
        *priv_key = dh->priv_key;
}

void DH_peek_domain(const DH *dh, const BIGNUM **p, const BIGNUM **q, const BIGNUM **g)
{
    tsrn_ffc_params_peek_pqg(&dh->params, p, q, g);
}

// Takes ownership of each non-null number and wipes the one it replaces; null leaves the present
// number in place. The pointer comparison keeps a number the key already holds from being freed
// and then stored again.
int DH_adopt_keys(DH *dh, BIGNUM *pub_key, BIGNUM *priv_key)
{
    if (pub_key != nullptr && pub_key != dh->pub_key) {
        drop_secret(dh->pub_key);
        dh->pub_key = pub_key;
    }
    if (priv_key != nullptr && priv_key != dh->priv_key) {
        drop_secret(dh->priv_key);
        dh->priv_key = priv_key;
    }
    dh->dirty_cnt++;
    return 1;
}

int DH_adopt_domain(DH *dh, BIGNUM *p, BIGNUM *q, BIGNUM *g)
{
    // After the call p and g must both exist, either already in the key or passed now, and q stays
    // optional. On refusal nothing has been adopted, so the caller still owns its numbers.
    if ((dh->params.p == nullptr && p == nullptr) || (dh->params.g == nullptr && g == nullptr))
        return 0;
    tsrn_ffc_params_adopt_pqg(&dh->params, p, q, g);
    // Runs after the new numbers are in place, since detection works on the key's current
    // parameters.
    tsrn_dh_detect_named_group(dh);
    dh->dirty_cnt++;
    return 1;
}

int DH_set_private_length(DH *dh, int length)
{
    dh->length = length;
    dh->dirty_cnt++;
    return 1;
}

int DH_private_length(const DH *dh)
{
    return dh->length;
}

void DH_add_flags(DH *dh, int flags)
{
    dh->flags |= flags;
}

void DH_remove_flags(DH *dh, int flags)
{
    dh->flags &= ~flags;
}

int DH_query_flags(const DH *dh, int flags)
{
    return dh->flags & flags;
}

TSRN_LIB_CTX *tsrn_dh_libctx(const DH *dh)
{
    return dh == nullptr ? nullptr : dh->libctx;
}

void tsrn_dh_bind_libctx(DH *dh, TSRN_LIB_CTX *libctx)
{
    dh->libctx = libctx;
}

const DH_OPERATIONS *tsrn_dh_method_of(const DH *dh)
{
    return dh->meth;
}

const DH_OPERATIONS *DH_default_method(void)
{
    return DH_builtin_method();
}

int tsrn_dh_uses_foreign_method(const DH *dh)
{
    return dh->meth != DH_builtin_method();
}

FFC_PARAMETERS *tsrn_dh_params_of(DH *dh)
{
    return &dh->params;
}

// Copies the private length, flags and ex_data whatever the selection, but parameters and key
// numbers only when selected. A number that is selected but absent in the source is skipped
// without failing.
DH *tsrn_dh_clone_selected(const DH *dh, unsigned int selection)
{
    // A key with a method other than the built-in one is refused, since the duplicate is created
    // with the default method.
    if (tsrn_dh_uses_foreign_method(dh))
        return nullptr;
    DH *dup = dh_new_intern(dh->libctx);
    if (dup == nullptr)
        return nullptr;
    dup->length = dh->length;
    if ((selection & DH_SELECT_DOMAIN_PARAMETERS) != 0 &&
        !tsrn_ffc_params_copy_from(&dup->params, &dh->params))
        goto fail;
    dup->flags = dh->flags;
    if ((selection & (DH_SELECT_PUBLIC_KEY | DH_SELECT_PRIVATE_KEY)) != 0) {
        // Key numbers mean nothing without their group, so selecting them without the domain
        // parameters fails.
        if ((selection & DH_SELECT_DOMAIN_PARAMETERS) == 0)
            goto fail;
        if ((selection & DH_SELECT_PUBLIC_KEY) != 0 && dh->pub_key != nullptr &&
            (dup->pub_key = BN_clone(dh->pub_key)) == nullptr)
            goto fail;
        if ((selection & DH_SELECT_PRIVATE_KEY) != 0 && dh->priv_key != nullptr &&
            (dup->priv_key = BN_clone(dh->priv_key)) == nullptr)
            goto fail;
    }
    if (!CRYPTO_copy_ex_data(CRYPTO_EX_INDEX_DH, &dup->ex_data, &dh->ex_data))
        goto fail;
    return dup;
fail:
    DH_release(dup);
    return nullptr;
}

const char *tsrn_dh_paramgen_type_name(int id)
{
    switch (id) {
    case DH_PARAMGEN_TYPE_GENERATOR:
        return "generator";
    case DH_PARAMGEN_TYPE_FIPS_186_2:
        return "fips186_2";
    case DH_PARAMGEN_TYPE_FIPS_186_4:
        return "fips186_4";
    case DH_PARAMGEN_TYPE_GROUP:
        return "group";
    default:
        return nullptr;
    }
}

// Returns -1 for a null or unknown name and for a name that does not fit the key type: "group"
// suits either type, the fips names need DHX and "generator" needs plain DH.
int tsrn_dh_paramgen_type_id(const char *name, int type)
{
    if (name == nullptr)
        return -1;
    if (strcmp(name, "group") == 0)
        return DH_PARAMGEN_TYPE_GROUP;
    if (type == DH_FLAG_TYPE_DHX) {
        if (strcmp(name, "fips186_4") == 0)
            return DH_PARAMGEN_TYPE_FIPS_186_4;
        if (strcmp(name, "fips186_2") == 0)
            return DH_PARAMGEN_TYPE_FIPS_186_2;
    } else if (type == DH_FLAG_TYPE_DH && strcmp(name, "generator") == 0) {
        return DH_PARAMGEN_TYPE_GENERATOR;
    }
    return -1;
}

}  // extern "C"
