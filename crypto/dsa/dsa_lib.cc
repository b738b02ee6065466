// DSA keys: creation and release, accessors and duplication by selection.
#include <atomic>

#include <tessarn/err.h>

#include "crypto/bn.h"
#include "crypto/dsa.h"

namespace {

// Builds a key with one reference and the default method table. The zeroed allocation matters: a
// later failure hands the half-built key to DSA_release, which then finds null in the fields not
// yet filled.
DSA *dsa_new_intern(TSRN_LIB_CTX *libctx)
{
    DSA *dsa = static_cast<DSA *>(TSRN_zalloc(sizeof(DSA)));
    if (dsa == nullptr)
        return nullptr;
    dsa->lock = CRYPTO_THREAD_lock_new();
    // The ex_data is not set up yet, so the bare struct is freed directly and not through
    // DSA_release.
    if (dsa->lock == nullptr) {
        ERR_raise(ERR_LIB_DSA, ERR_R_CRYPTO_LIB);
        TSRN_free(dsa);
        return nullptr;
    }
    dsa->references = 1;
    dsa->libctx = libctx;
    dsa->meth = DSA_default_method();
    // Must come before the init hook, which may add flags: the built-in one turns on
    // DSA_FLAG_CACHE_MONT_P, and a later assignment would erase it. DSA_FLAG_TABLE_ONLY is masked
    // out so that it stays with the table.
    dsa->flags = dsa->meth->flags & ~DSA_FLAG_TABLE_ONLY;
    if (!CRYPTO_init_ex_data(CRYPTO_EX_INDEX_DSA, dsa, &dsa->ex_data))
        goto fail;
    tsrn_ffc_params_prepare(&dsa->params);
    if (dsa->meth->init != nullptr && !dsa->meth->init(dsa)) {
        ERR_raise(ERR_LIB_DSA, ERR_R_INIT_FAIL);
        goto fail;
    }
    return dsa;
fail:
    DSA_release(dsa);
    return nullptr;
}

}  // namespace

extern "C" {

DSA *DSA_create(void)
{
    return dsa_new_intern(nullptr);
}

DSA *tsrn_dsa_create_in_libctx(TSRN_LIB_CTX *libctx)
{
    return dsa_new_intern(libctx);
}

void DSA_release(DSA *dsa)
{
    if (dsa == nullptr)
        return;
    std::atomic_ref<int> refs(dsa->references);
    // fetch_sub gives the count before the drop: 2 means another holder remains and nothing is
    // freed, 1 means this was the last. Acquire-release order makes the other holders' writes
    // visible before the teardown.
    if (refs.fetch_sub(1, std::memory_order_acq_rel) > 1)
        return;
    // The hook runs while the key's fields are still whole. The built-in one releases mont_p and
    // sets it to null, so the release further down matters for tables that leave it set.
    if (dsa->meth != nullptr && dsa->meth->finish != nullptr)
        dsa->meth->finish(dsa);
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_DSA, dsa, &dsa->ex_data);
    CRYPTO_THREAD_lock_free(dsa->lock);
    tsrn_ffc_params_clear(&dsa->params);
    BN_release_wiped(dsa->pub_key);
    BN_release_wiped(dsa->priv_key);
    BN_MONTGOMERY_CTX_release(dsa->mont_p);
    TSRN_free(dsa);
}

int DSA_retain(DSA *dsa)
{
    std::atomic_ref<int> refs(dsa->references);
    // Relaxed order is enough because the caller must already hold a reference. The result is 1
    // when the new count is at least 2.
    return refs.fetch_add(1, std::memory_order_relaxed) + 1 > 1;
}

int DSA_strength_bits(const DSA *dsa)
{
    if (dsa->params.p == nullptr || dsa->params.q == nullptr)
        return -1;
    return BN_security_strength(BN_bit_length(dsa->params.p), BN_bit_length(dsa->params.q));
}

int DSA_prime_bits(const DSA *dsa)
{
    return dsa->params.p == nullptr ? -1 : BN_bit_length(dsa->params.p);
}

void DSA_peek_keys(const DSA *dsa, const BIGNUM **pub_key, const BIGNUM **priv_key)
{
    if (pub_key != nullptr)
        *pub_key = dsa->pub_key;
    if (priv_key != nullptr)
        *priv_key = dsa->priv_key;
}

void DSA_peek_domain(const DSA *dsa, const BIGNUM **p, const BIGNUM **q, const BIGNUM **g)
{
    tsrn_ffc_params_peek_pqg(&dsa->params, p, q, g);
}

const BIGNUM *DSA_peek_p(const DSA *dsa)
{
    return dsa->params.p;
}

const BIGNUM *DSA_peek_q(const DSA *dsa)
{
    return dsa->params.q;
}

const BIGNUM *DSA_peek_g(const DSA *dsa)
{
    return dsa->params.g;
}

const BIGNUM *DSA_peek_pub_key(const DSA *dsa)
{
    return dsa->pub_key;
}

const BIGNUM *DSA_peek_priv_key(const DSA *dsa)
{
    return dsa->priv_key;
}

// Takes ownership of each non-null number and wipes the one it replaces. A null argument keeps the
// current number. Passing the number already held changes nothing, as releasing it would leave the
// key with a dangling pointer.
int DSA_adopt_keys(DSA *dsa, BIGNUM *pub_key, BIGNUM *priv_key)
{
    if (pub_key != nullptr && pub_key != dsa->pub_key) {
        BN_release_wiped(dsa->pub_key);
        dsa->pub_key = pub_key;
    }
    if (priv_key != nullptr && priv_key != dsa->priv_key) {
        BN_release_wiped(dsa->priv_key);
        dsa->priv_key = priv_key;
    }
    dsa->dirty_cnt++;
    return 1;
}

int DSA_adopt_domain(DSA *dsa, BIGNUM *p, BIGNUM *q, BIGNUM *g)
{
    // A null argument is accepted only where the key already has that number: p alone is refused
    // on an empty key but passes once q and g are set.
    if ((dsa->params.p == nullptr && p == nullptr) || (dsa->params.q == nullptr && q == nullptr) ||
        (dsa->params.g == nullptr && g == nullptr))
        return 0;
    tsrn_ffc_params_adopt_pqg(&dsa->params, p, q, g);
    dsa->dirty_cnt++;
    return 1;
}

void DSA_add_flags(DSA *dsa, int flags)
{
    dsa->flags |= flags;
}

void DSA_remove_flags(DSA *dsa, int flags)
{
    dsa->flags &= ~flags;
}

int DSA_query_flags(const DSA *dsa, int flags)
{
    // Yields the matching bits themselves, not 0 or 1.
    return dsa->flags & flags;
}

TSRN_LIB_CTX *tsrn_dsa_libctx(const DSA *dsa)
{
    return dsa == nullptr ? nullptr : dsa->libctx;
}

void tsrn_dsa_bind_libctx(DSA *dsa, TSRN_LIB_CTX *libctx)
{
    dsa->libctx = libctx;
}

const DSA_OPERATIONS *DSA_default_method(void)
{
    return DSA_builtin_method();
}

int tsrn_dsa_uses_foreign_method(const DSA *dsa)
{
    return dsa->meth != DSA_builtin_method();
}

FFC_PARAMETERS *tsrn_dsa_params_of(DSA *dsa)
{
    return &dsa->params;
}

uint64_t tsrn_dsa_dirty_count(const DSA *dsa)
{
    // Setting flags or binding a library context does not raise this counter; adopting numbers and
    // generating keys or a domain do.
    return dsa->dirty_cnt;
}

DSA *tsrn_dsa_clone_selected(const DSA *dsa, unsigned int selection)
{
    // The copy gets its table from dsa_new_intern, which installs the default one, so a key with a
    // foreign table is turned down instead of silently changing method.
    if (tsrn_dsa_uses_foreign_method(dsa))
        return nullptr;
    DSA *dup = dsa_new_intern(dsa->libctx);
    if (dup == nullptr)
        return nullptr;
    if ((selection & DSA_SELECT_DOMAIN_PARAMETERS) != 0 &&
        !tsrn_ffc_params_copy_from(&dup->params, &dsa->params))
        goto fail;
    dup->flags = dsa->flags;
    if ((selection & (DSA_SELECT_PUBLIC_KEY | DSA_SELECT_PRIVATE_KEY)) != 0) {
        // A key number is of no use without its domain, so selecting either one without the
        // parameters fails. A selected number that the source lacks is no error: the copy's field
        // stays null.
        if ((selection & DSA_SELECT_DOMAIN_PARAMETERS) == 0)
            goto fail;
        if ((selection & DSA_SELECT_PUBLIC_KEY) != 0 && dsa->pub_key != nullptr &&
            (dup->pub_key = BN_clone(dsa->pub_key)) == nullptr)
            goto fail;
        // The private number is copied into one from BN_create_secure, the same kind DSA_make_key
        // creates, while the public one takes a plain BN_clone.
        if ((selection & DSA_SELECT_PRIVATE_KEY) != 0 && dsa->priv_key != nullptr &&
            ((dup->priv_key = BN_create_secure()) == nullptr ||
             BN_assign(dup->priv_key, dsa->priv_key) == nullptr))
            goto fail;
    }
    if (!CRYPTO_copy_ex_data(CRYPTO_EX_INDEX_DSA, &dup->ex_data, &dsa->ex_data))
        goto fail;
    return dup;
fail:
    DSA_release(dup);
    return nullptr;
}

}  // extern "C"
