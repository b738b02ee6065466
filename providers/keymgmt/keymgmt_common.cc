// Shared pieces of the default provider's key managers.
#include "keymgmt_common.h"

#include <cstring>

#include "crypto/bn.h"
#include "internal/libctx.h"
#include "tessarn/params_util.h"
#include "tessarn/core_names.h"

namespace tsrn_km {

namespace {

// Gives key managers their common argument checks, ownership transfers and finite-field logic,
// while key layout stays with the callers, who supply an FfcView function or an FfcImport record
// of callbacks. ffc_has_key and ffc_match_keys check the provider state and null keys before
// comparing views. Generation settings are collected by ffc_read_settings, put into the parameters
// by ffc_apply_settings and released by ffc_settings_free. Progress events travel from the
// big-number search through relay_progress to the caller's callback, whose answer goes back to the
// search.
int relay_progress(int a, int b, BN_PROGRESS_CB *cb)
{
    auto *p = static_cast<Progress *>(cb->arg);
    // The entries refer to the by-value arguments a and b, so they are valid only during this
    // call.
    TSRN_PARAM params[3] = {TSRN_PARAM_construct_int(TSRN_PKEY_PARAM_POTENTIAL, &a),
                            TSRN_PARAM_construct_int(TSRN_PKEY_PARAM_ITERATION, &b),
                            TSRN_PARAM_construct_end()};
    return p->cb(params, p->arg);
}

}  // namespace

// The record keeps p itself rather than a copy, so p must outlive the returned object.
BN_PROGRESS_CB *progress_bridge(Progress *p)
{
    if (p == nullptr || p->cb == nullptr)
        return nullptr;
    BN_PROGRESS_CB *cb = BN_PROGRESS_CB_create();
    if (cb != nullptr)
        BN_PROGRESS_CB_set_int_callback(cb, relay_progress, p);
    return cb;
}

// The builder is not freed here and stays with the caller. The callback must copy what it wants to
// keep, since the array is gone on return.
int export_built(TSRN_PARAM_BLD *bld, TSRN_CALLBACK *cb, void *arg)
{
    TSRN_PARAM *params = TSRN_PARAM_BLD_to_param(bld);
    if (params == nullptr)
        return 0;
    const int ret = cb(params, arg);
    TSRN_PARAM_clear_free(params);
    return ret;
}

// Clearing the variable moves ownership to the caller: a second call with the same reference
// returns null instead of a second owner.
void *take_reference(const void *reference, size_t reference_sz)
{
    if (reference == nullptr || reference_sz != sizeof(void *))
        return nullptr;
    void **slot = static_cast<void **>(const_cast<void *>(reference));
    void *obj = *slot;
    *slot = nullptr;
    return obj;
}

// The pointer comes back without a reference being taken here; a caller that keeps the object must
// arrange that itself.
void *legacy_object(const TSRN_PARAM params[])
{
    const TSRN_PARAM *p = params == nullptr
                              ? nullptr
                              : TSRN_PARAM_locate_const(params, TSRN_PKEY_PARAM_LEGACY_OBJECT);
    const void *obj = nullptr;
    if (p == nullptr || !TSRN_PARAM_get_octet_ptr(p, &obj, nullptr))
        return nullptr;
    return const_cast<void *>(obj);
}

bool same_libctx(TSRN_LIB_CTX *key_ctx, void *provctx)
{
    // Both sides are resolved first, because a null context and an explicit pointer to the default
    // one differ as raw pointers.
    return tsrn_lib_ctx_resolve(key_ctx) == tsrn_lib_ctx_resolve(libctx_of(provctx));
}

// Length and pointer are reset together, so the slot reads as empty afterwards. *len must be the
// allocated size, as it sets how much is wiped.
void secret_free(unsigned char **data, size_t *len)
{
    TSRN_clear_free(*data, *len);
    *data = nullptr;
    *len = 0;
}

bool replace_string(char **slot, const TSRN_PARAM *p)
{
    const char *s = nullptr;
    if (!TSRN_PARAM_get_utf8_string_ptr(p, &s))
        return false;
    // Copied before the old string is freed, so a failure leaves the slot unchanged.
    char *copy = TSRN_strdup(s);
    if (copy == nullptr)
        return false;
    TSRN_free(*slot);
    *slot = copy;
    return true;
}

int ffc_has(const FfcView &k, int selection)
{
    bool ok = true;
    if ((selection & TSRN_KEYMGMT_SELECT_PUBLIC_KEY) != 0)
        ok = ok && k.pub != nullptr;
    if ((selection & TSRN_KEYMGMT_SELECT_PRIVATE_KEY) != 0)
        ok = ok && k.priv != nullptr;
    // The view carries no q, so domain parameters without q still pass.
    if ((selection & TSRN_KEYMGMT_SELECT_DOMAIN_PARAMETERS) != 0)
        ok = ok && k.p != nullptr && k.g != nullptr;
    return ok ? 1 : 0;
}

int ffc_match(const FfcView &a, const FfcView &b, int selection)
{
    // One comparison decides the key pair. When both sides have a selected public value, the
    // private ones are not compared; they are used if a public value is missing or not selected.
    if (has_keypair(selection)) {
        if ((selection & TSRN_KEYMGMT_SELECT_PUBLIC_KEY) != 0 && a.pub != nullptr &&
            b.pub != nullptr) {
            if (BN_compare(a.pub, b.pub) != 0)
                return 0;
        } else if ((selection & TSRN_KEYMGMT_SELECT_PRIVATE_KEY) != 0 && a.priv != nullptr &&
                   b.priv != nullptr) {
            if (BN_compare(a.priv, b.priv) != 0)
                return 0;
        } else {
            // Nothing selected could be compared on both sides, which counts as a mismatch rather
            // than a match.
            return 0;
        }
    }
    // Missing p or g on either side is a mismatch, even when both keys lack them.
    if ((selection & TSRN_KEYMGMT_SELECT_DOMAIN_PARAMETERS) != 0 &&
        (a.p == nullptr || a.g == nullptr || b.p == nullptr || b.g == nullptr ||
         BN_compare(a.p, b.p) != 0 || BN_compare(a.g, b.g) != 0))
        return 0;
    return 1;
}

bool ffc_key_values_readable(const TSRN_PARAM params[], bool with_private)
{
    static const char *const names[] = {TSRN_PKEY_PARAM_PUB, TSRN_PKEY_PARAM_PRIV};
    for (const char *name : names) {
        if (!with_private && std::strcmp(name, TSRN_PKEY_PARAM_PRIV) == 0)
            continue;
        const TSRN_PARAM *p = TSRN_PARAM_locate_const(params, name);
        BIGNUM *b = nullptr;
        // An absent value passes; this checks readability, not presence.
        if (p == nullptr)
            continue;
        const bool ok = TSRN_PARAM_get_BN(p, &b) != 0;
        // The number may be the private value, so it is wiped on release.
        BN_release_wiped(b);
        if (!ok)
            return false;
    }
    return true;
}

int ffc_has_key(const void *key, int selection, FfcViewFn view)
{
    if (!tsrn_prov_is_running() || key == nullptr)
        return 0;
    return ffc_has(view(key), selection);
}

int ffc_match_keys(const void *key1, const void *key2, int selection, FfcViewFn view)
{
    if (!tsrn_prov_is_running() || key1 == nullptr || key2 == nullptr)
        return 0;
    return ffc_match(view(key1), view(key2), selection);
}

int ffc_import(void *key, int selection, const TSRN_PARAM params[], const FfcImport &how)
{
    constexpr int kAny = TSRN_KEYMGMT_SELECT_ALL;
    if (!tsrn_prov_is_running() || key == nullptr || (selection & kAny) == 0)
        return 0;
    const bool with_private = (selection & TSRN_KEYMGMT_SELECT_PRIVATE_KEY) != 0;
    // The checks come first because how.domain changes the key. It runs even for a selection with
    // just key-pair bits.
    if (!no_repeats(params, how.names, how.nnames))
        return 0;
    if (has_keypair(selection) && !ffc_key_values_readable(params, with_private))
        return 0;
    if (!how.domain(key, params))
        return 0;
    if (!has_keypair(selection))
        return 1;
    return how.keys(key, params, with_private);
}

// Names not asked for stay null. The others point into the caller's array, so filling them writes
// the answer there.
FFC_PARAM_ENTRIES ffc_locate_entries(TSRN_PARAM params[])
{
    FFC_PARAM_ENTRIES e{};
    e.p = TSRN_PARAM_locate(params, TSRN_PKEY_PARAM_P);
    e.q = TSRN_PARAM_locate(params, TSRN_PKEY_PARAM_Q);
    e.g = TSRN_PARAM_locate(params, TSRN_PKEY_PARAM_G);
    e.j = TSRN_PARAM_locate(params, TSRN_PKEY_PARAM_J);
    e.gindex = TSRN_PARAM_locate(params, TSRN_PKEY_PARAM_GINDEX);
    e.pcounter = TSRN_PARAM_locate(params, TSRN_PKEY_PARAM_PCOUNTER);
    e.hindex = TSRN_PARAM_locate(params, TSRN_PKEY_PARAM_HINDEX);
    e.seed = TSRN_PARAM_locate(params, TSRN_PKEY_PARAM_SEED);
    e.group = TSRN_PARAM_locate(params, TSRN_PKEY_PARAM_GROUP);
    return e;
}

const TSRN_PARAM *ffc_types(int selection, const TSRN_PARAM *domain, const TSRN_PARAM *keys,
                            const TSRN_PARAM *all)
{
    const bool d = (selection & (TSRN_KEYMGMT_SELECT_DOMAIN_PARAMETERS |
                                 TSRN_KEYMGMT_SELECT_OTHER_PARAMETERS)) != 0;
    // Private plus domain gives all, public alone gives keys, other-parameters alone gives domain,
    // and 0 gives null.
    if (has_keypair(selection))
        return d ? all : keys;
    return d ? domain : nullptr;
}

namespace {

// "seed": an octet string; the old seed is wiped, an empty value leaves none.
bool ffc_set_seed(FfcGenSettings *s, const TSRN_PARAM *p)
{
    const void *v = nullptr;
    size_t len = 0;
    if (!TSRN_PARAM_get_octet_string_ptr(p, &v, &len))
        return false;
    // The new copy is made before the old seed goes, so running out of memory keeps the old one.
    unsigned char *copy = nullptr;
    if (len > 0) {
        if ((copy = static_cast<unsigned char *>(TSRN_malloc(len))) == nullptr)
            return false;
        std::memcpy(copy, v, len);
    }
    secret_free(&s->seed, &s->seed_len);
    s->seed = copy;
    s->seed_len = copy != nullptr ? len : 0;
    return true;
}

}  // namespace

bool ffc_read_settings(FfcGenSettings *s, const TSRN_PARAM *gindex, const TSRN_PARAM *pcounter,
                       const TSRN_PARAM *hindex, const TSRN_PARAM *seed, const TSRN_PARAM *digest,
                       const TSRN_PARAM *props)
{
    // Evaluation stops at the first failure, and values read before it stay stored: a bad
    // "pcounter" leaves a new gindex in place.
    return (gindex == nullptr || TSRN_PARAM_get_int(gindex, &s->gindex)) &&
           (pcounter == nullptr || TSRN_PARAM_get_int(pcounter, &s->pcounter)) &&
           (hindex == nullptr || TSRN_PARAM_get_int(hindex, &s->hindex)) &&
           (seed == nullptr || ffc_set_seed(s, seed)) &&
           (digest == nullptr || replace_string(&s->digest_name, digest)) &&
           (props == nullptr || replace_string(&s->digest_props, props));
}

bool ffc_apply_settings(const FfcGenSettings &s, FFC_PARAMETERS *ffc, bool clear_seed)
{
    // The template goes first so that explicit settings override what it brought in.
    if (s.template_params != nullptr && !tsrn_ffc_params_copy_from(ffc, s.template_params))
        return false;
    // With no seed and clear_seed false, a seed copied from the template is kept.
    if ((s.seed != nullptr || clear_seed) && !tsrn_ffc_params_put_seed(ffc, s.seed, s.seed_len))
        return false;
    // -1 means unset for gindex and pcounter, 0 for hindex, so a merely zeroed settings record
    // would select gindex 0. With gindex 1, pcounter 5 and hindex 2, the first two are stored and
    // hindex is ignored.
    if (s.gindex != -1) {
        tsrn_ffc_params_put_gindex(ffc, s.gindex);
        if (s.pcounter != -1)
            tsrn_ffc_params_put_pcounter(ffc, s.pcounter);
    } else if (s.hindex != 0) {
        tsrn_ffc_params_put_hindex(ffc, s.hindex);
    }
    // Properties without a digest name have no effect.
    return s.digest_name == nullptr ||
           tsrn_ffc_params_put_digest(ffc, s.digest_name, s.digest_props) != 0;
}

// Releases the owned members but neither the record itself nor template_params, which is borrowed.
void ffc_settings_free(FfcGenSettings *s)
{
    TSRN_free(s->digest_name);
    TSRN_free(s->digest_props);
    s->digest_name = s->digest_props = nullptr;
    secret_free(&s->seed, &s->seed_len);
}

}  // namespace tsrn_km
