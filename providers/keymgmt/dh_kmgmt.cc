// The "DH" and "DHX" key managers: finite-field Diffie-Hellman keys on named
// groups, safe-prime or FIPS 186 domains, with the key type in the flags.
#include <cstring>

#include "crypto/dh.h"
#include "keymgmt_common.h"
#include "tessarn/dh.h"
#include "tessarn/core_names.h"

namespace {

using namespace tsrn_km;

// Manages finite-field Diffie-Hellman keys for two key types that share nearly all their code and
// differ in the type bits kept in the key's flags. Keys come into being empty, from an import, as
// a selective copy or through a generation context. Generation runs in a fixed order: init sets
// defaults, parameter calls and an optional template adjust them, dh_gen builds the domain and
// then the key pair, and cleanup frees the context. Selection bits decide throughout which parts
// of a key are touched. The two dispatch tables at the end join the type-specific entry points
// with the shared ones.
constexpr int kPossible = TSRN_KEYMGMT_SELECT_KEYPAIR | TSRN_KEYMGMT_SELECT_DOMAIN_PARAMETERS;
// The other-parameters bit stands for the domain parameters in import,
// export and the type lists.
constexpr int kDomainOrOther =
    TSRN_KEYMGMT_SELECT_DOMAIN_PARAMETERS | TSRN_KEYMGMT_SELECT_OTHER_PARAMETERS;

// Holds the settings between init and dh_gen. A group_uid of 0 means no named group was chosen,
// and a priv_len of 0 leaves the private key length to the DH code. The progress record lives here
// because the callback bridge is given its address, which has to stay valid during the search.
struct DhGenCtx {
    TSRN_LIB_CTX *libctx;
    FfcGenSettings ffc;
    int selection;
    int group_uid;
    size_t prime_bits, subprime_bits;
    int gen_type, generator, priv_len;
    Progress progress;
    int key_type;
};

// The result is directly comparable with DH_FLAG_TYPE_DH and DH_FLAG_TYPE_DHX, since the mask
// strips the other flags.
int key_type(const DH *dh)
{
    return DH_query_flags(dh, DH_FLAG_TYPE_MASK);
}

// The whole type field is cleared before the new bits go in; adding alone would leave the old
// type's bits mixed with the new ones.
void set_type(DH *dh, int type)
{
    DH_remove_flags(dh, DH_FLAG_TYPE_MASK);
    DH_add_flags(dh, type);
}

// The type is set at once, so an empty key can already be told apart by new_ex_typed and key_type.
void *new_typed(void *provctx, int type)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    DH *dh = tsrn_dh_create_in_libctx(libctx_of(provctx));
    if (dh != nullptr)
        set_type(dh, type);
    return dh;
}

void *dh_newdata(void *provctx)
{
    return new_typed(provctx, DH_FLAG_TYPE_DH);
}

void *dhx_newdata(void *provctx)
{
    return new_typed(provctx, DH_FLAG_TYPE_DHX);
}

// A "legacy-object" is adopted only when it is a key of this manager's
// type in the provider's library context.
void *new_ex_typed(void *provctx, const TSRN_PARAM params[], int type)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *obj = static_cast<DH *>(legacy_object(params));
    // The adopted object gets a reference of its own, so the caller frees it with dh_freedata just
    // like a new key. If that reference cannot be taken the result is null, not a fresh key. An
    // object of the other type or from another library context is passed over, and an empty key is
    // made instead.
    if (obj != nullptr && key_type(obj) == type && same_libctx(tsrn_dh_libctx(obj), provctx))
        return DH_retain(obj) ? obj : nullptr;
    return new_typed(provctx, type);
}

void *dh_newdata_ex(void *provctx, const TSRN_PARAM params[])
{
    return new_ex_typed(provctx, params, DH_FLAG_TYPE_DH);
}

void *dhx_newdata_ex(void *provctx, const TSRN_PARAM params[])
{
    return new_ex_typed(provctx, params, DH_FLAG_TYPE_DHX);
}

void dh_freedata(void *keydata)
{
    DH_release(static_cast<DH *>(keydata));
}

void *dh_load(const void *reference, size_t reference_sz)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    return take_reference(reference, reference_sz);
}

// Gives the shared finite-field helpers a common picture of a DH key. The pointers are borrowed
// from the key, so the view is good only while the key lives and keeps its values. The subprime is
// not fetched, so a check through this view rests on p and g for the domain.
FfcView view(const void *key)
{
    const auto *k = static_cast<const DH *>(key);
    FfcView v{};
    DH_peek_domain(k, &v.p, nullptr, &v.g);
    DH_peek_keys(k, &v.pub, &v.priv);
    return v;
}

int dh_has(const void *keydata, int selection)
{
    return ffc_has_key(keydata, selection, view);
}

// Both keys are read through the same view function, so the comparison needs no DH-specific code.
int dh_match(const void *keydata1, const void *keydata2, int selection)
{
    return ffc_match_keys(keydata1, keydata2, selection, view);
}

// Checks the domain first, then each half of the key, then whether the halves belong together, and
// stops at the first failure. The key checks depend on the domain values, hence the order.
int dh_validate(const void *keydata, int selection, int checktype)
{
    const auto *dh = static_cast<const DH *>(keydata);
    if (!tsrn_prov_is_running() || dh == nullptr)
        return 0;
    // Nothing this manager can check was asked for, which counts as valid.
    if ((selection & kPossible) == 0)
        return 1;
    if ((selection & TSRN_KEYMGMT_SELECT_DOMAIN_PARAMETERS) != 0) {
        // The quick variant applies only to the domain; the key checks below are the same for both
        // check types.
        const int ok = checktype == TSRN_KEYMGMT_VALIDATE_QUICK_CHECK ? DH_check_params_ex(dh)
                                                                      : DH_check_ex(dh);
        if (!ok)
            return 0;
    }
    const BIGNUM *pub = nullptr, *priv = nullptr;
    DH_peek_keys(dh, &pub, &priv);
    int res = 0;
    if ((selection & TSRN_KEYMGMT_SELECT_PUBLIC_KEY) != 0) {
        if (pub == nullptr)
            return 0;
        // For a named safe-prime group the quick test of the public value is used; for another
        // domain the fuller check runs. A selected but absent public key has already failed.
        const int ok = tsrn_dh_named_group_is_safe_prime(dh)
                           ? tsrn_dh_public_quick_check(dh, pub, &res)
                           : DH_check_pub_key_ex(dh, pub);
        if (!ok)
            return 0;
    }
    // A selected private key must be present as well as in range, so a public-only key fails when
    // the private part is asked for.
    if ((selection & TSRN_KEYMGMT_SELECT_PRIVATE_KEY) != 0 &&
        (priv == nullptr || !tsrn_dh_private_in_range(dh, priv, &res)))
        return 0;
    // KEYPAIR covers two bits, so comparing with the full mask runs the pairwise test only when
    // both halves are selected. With just one of them, the checks above are the final word.
    if ((selection & TSRN_KEYMGMT_SELECT_KEYPAIR) == TSRN_KEYMGMT_SELECT_KEYPAIR)
        return tsrn_dh_pairwise_test(dh, 0);
    return 1;
}

// ---- import and export ----

const char *const kImportKeys[] = {
    TSRN_PKEY_PARAM_P,           TSRN_PKEY_PARAM_Q,          TSRN_PKEY_PARAM_G,
    TSRN_PKEY_PARAM_J,           TSRN_PKEY_PARAM_GINDEX,     TSRN_PKEY_PARAM_PCOUNTER,
    TSRN_PKEY_PARAM_HINDEX,      TSRN_PKEY_PARAM_SEED,       TSRN_PKEY_PARAM_GROUP,
    TSRN_PKEY_PARAM_VALIDATE_PQ, TSRN_PKEY_PARAM_VALIDATE_G, TSRN_PKEY_PARAM_VALIDATE_LEGACY,
    TSRN_PKEY_PARAM_DIGEST,      TSRN_PKEY_PARAM_PROPERTIES, TSRN_PKEY_PARAM_PRIV_LEN,
    TSRN_PKEY_PARAM_PUB,         TSRN_PKEY_PARAM_PRIV};

// The shared import routine controls the process, and DH supplies only two readers, one for the
// domain and one for the key values, together with the list of names. The lambdas capture nothing,
// so they convert to plain function pointers and can sit in a static record.
int dh_import(void *keydata, int selection, const TSRN_PARAM params[])
{
    static const FfcImport how = {[](void *k, const TSRN_PARAM *p) {
                                      return tsrn_dh_domain_from_params(static_cast<DH *>(k), p);
                                  },
                                  [](void *k, const TSRN_PARAM *p, int priv) {
                                      // The priv flag is passed through, so the shared routine
                                      // decides whether a private value is to be read.
                                      return tsrn_dh_key_from_params(static_cast<DH *>(k), p, priv);
                                  },
                                  kImportKeys, sizeof(kImportKeys) / sizeof(kImportKeys[0])};
    return ffc_import(keydata, selection, params, how);
}

// Collects the selected parts in one builder and hands the result to the callback. Each step runs
// only if the one before succeeded, and the builder is freed whatever the outcome.
int dh_export(void *keydata, int selection, TSRN_CALLBACK *cb, void *cbarg)
{
    auto *dh = static_cast<DH *>(keydata);
    // A selection with neither key nor domain bits fails here, unlike in dh_validate, where it
    // succeeds.
    if (!tsrn_prov_is_running() || dh == nullptr || cb == nullptr ||
        (selection & (kPossible | kDomainOrOther)) == 0)
        return 0;
    TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
    if (bld == nullptr)
        return 0;
    int ok = 1;
    // Either of the two bits brings in the whole set of domain values.
    if ((selection & kDomainOrOther) != 0)
        ok = tsrn_dh_domain_to_params(dh, bld, nullptr, nullptr);
    // The private value goes out only when its own bit is set; a public-only selection still comes
    // through this call, with the last argument false.
    if (ok && has_keypair(selection))
        ok = tsrn_dh_key_to_params(dh, bld, nullptr, nullptr,
                                   (selection & TSRN_KEYMGMT_SELECT_PRIVATE_KEY) != 0);
    if (ok)
        ok = export_built(bld, cb, cbarg);
    // Freed only after the callback step, which works from the builder's contents.
    TSRN_PARAM_BLD_free(bld);
    return ok;
}

// Shared by the import and export type lists and the gettable list, so a name added here shows up
// in all of them. The matching entries in kImportKeys and kGetKeys have to be added by hand.
#define DH_DOMAIN_TYPES                                                                            \
    p_uint(TSRN_PKEY_PARAM_P), p_uint(TSRN_PKEY_PARAM_Q), p_uint(TSRN_PKEY_PARAM_G),               \
        p_uint(TSRN_PKEY_PARAM_J), p_int(TSRN_PKEY_PARAM_GINDEX), p_int(TSRN_PKEY_PARAM_PCOUNTER), \
        p_int(TSRN_PKEY_PARAM_HINDEX), p_int(TSRN_PKEY_PARAM_PRIV_LEN),                            \
        p_octets(TSRN_PKEY_PARAM_SEED), p_utf8(TSRN_PKEY_PARAM_GROUP)
#define DH_KEY_TYPES p_uint(TSRN_PKEY_PARAM_PUB), p_uint(TSRN_PKEY_PARAM_PRIV)

const TSRN_PARAM dh_domain_types[] = {DH_DOMAIN_TYPES, p_end()};
const TSRN_PARAM dh_key_types[] = {DH_KEY_TYPES, p_end()};
// The combined list is a separate array because each list needs its own end marker and the macros
// expand without one.
const TSRN_PARAM dh_all_types[] = {DH_DOMAIN_TYPES, DH_KEY_TYPES, p_end()};

// Serves both the import and the export entry, so the two directions announce the same names.
const TSRN_PARAM *dh_types(int selection)
{
    return ffc_types(selection, dh_domain_types, dh_key_types, dh_all_types);
}

void *dh_dup(const void *keydata, int selection)
{
    if (!tsrn_prov_is_running() || keydata == nullptr)
        return nullptr;
    // The selection goes to the clone routine, so the copy can hold fewer parts than the source.
    return tsrn_dh_clone_selected(static_cast<const DH *>(keydata), (unsigned int)selection);
}

// ---- get_params and set_params ----

const char *const kGetKeys[] = {TSRN_PKEY_PARAM_BITS,
                                TSRN_PKEY_PARAM_SECURITY_BITS,
                                TSRN_PKEY_PARAM_MAX_SIZE,
                                TSRN_PKEY_PARAM_ENCODED_PUB_KEY,
                                TSRN_PKEY_PARAM_SECURITY_CATEGORY,
                                TSRN_PKEY_PARAM_P,
                                TSRN_PKEY_PARAM_Q,
                                TSRN_PKEY_PARAM_G,
                                TSRN_PKEY_PARAM_J,
                                TSRN_PKEY_PARAM_GINDEX,
                                TSRN_PKEY_PARAM_PCOUNTER,
                                TSRN_PKEY_PARAM_HINDEX,
                                TSRN_PKEY_PARAM_SEED,
                                TSRN_PKEY_PARAM_GROUP,
                                TSRN_PKEY_PARAM_PRIV_LEN,
                                TSRN_PKEY_PARAM_PUB,
                                TSRN_PKEY_PARAM_PRIV};

// Answers only the names found in the array. Sizes are handled here, while the domain and key
// values go through the same two routines as dh_export, this time with a null builder and the
// caller's entries as the target.
int dh_get_params(void *keydata, TSRN_PARAM params[])
{
    auto *dh = static_cast<DH *>(keydata);
    // Repeats are checked before anything is written, because each lookup below fetches a single
    // entry per name.
    if (dh == nullptr || !no_repeats(params, kGetKeys))
        return 0;
    // Without a prime the sizes are reported as -1 and the call goes on, so an empty key can still
    // be queried.
    const bool have_p = DH_prime_bits(dh) > 0;
    TSRN_PARAM *p;
    if ((p = TSRN_PARAM_locate(params, TSRN_PKEY_PARAM_BITS)) != nullptr &&
        !TSRN_PARAM_set_int(p, have_p ? DH_prime_bits(dh) : -1))
        return 0;
    if ((p = TSRN_PARAM_locate(params, TSRN_PKEY_PARAM_SECURITY_BITS)) != nullptr &&
        !TSRN_PARAM_set_int(p, have_p ? DH_strength_bits(dh) : -1))
        return 0;
    if ((p = TSRN_PARAM_locate(params, TSRN_PKEY_PARAM_MAX_SIZE)) != nullptr &&
        !TSRN_PARAM_set_int(p, have_p ? DH_prime_bytes(dh) : -1))
        return 0;
    if ((p = TSRN_PARAM_locate(params, TSRN_PKEY_PARAM_ENCODED_PUB_KEY)) != nullptr) {
        if (p->data_type != TSRN_PARAM_OCTET_STRING)
            return 0;
        auto *buf = static_cast<unsigned char *>(p->data);
        // A null data pointer asks for the length alone. Otherwise the bytes go straight into the
        // caller's buffer, limited by its size, which is why return_size has to be filled in by
        // hand. A length of 0 is a failure.
        const size_t n = tsrn_dh_key2buf(dh, buf == nullptr ? nullptr : &buf, p->data_bytes, 0);
        if (n == 0)
            return 0;
        p->return_size = n;
    }
    if ((p = TSRN_PARAM_locate(params, TSRN_PKEY_PARAM_SECURITY_CATEGORY)) != nullptr &&
        !TSRN_PARAM_set_int(p, 0))
        return 0;
    FFC_PARAM_ENTRIES e = ffc_locate_entries(params);
    // Entries that were not asked for arrive as null pointers. The final 1 lets the private value
    // through, since here the caller has to name it in order to get it.
    return tsrn_dh_domain_to_params(dh, nullptr,
                                    TSRN_PARAM_locate(params, TSRN_PKEY_PARAM_PRIV_LEN), &e) &&
           tsrn_dh_key_to_params(dh, nullptr, TSRN_PARAM_locate(params, TSRN_PKEY_PARAM_PUB),
                                 TSRN_PARAM_locate(params, TSRN_PKEY_PARAM_PRIV), 1);
}

const TSRN_PARAM dh_gettable[] = {p_int(TSRN_PKEY_PARAM_BITS),
                                  p_int(TSRN_PKEY_PARAM_SECURITY_BITS),
                                  p_int(TSRN_PKEY_PARAM_MAX_SIZE),
                                  p_int(TSRN_PKEY_PARAM_SECURITY_CATEGORY),
                                  p_octets(TSRN_PKEY_PARAM_ENCODED_PUB_KEY),
                                  DH_DOMAIN_TYPES,
                                  DH_KEY_TYPES,
                                  p_end()};

const TSRN_PARAM *dh_gettable_params(void *)
{
    return dh_gettable;
}

// The encoded public key is the one value that can be changed. A null array or one without that
// name succeeds and leaves the key alone.
int dh_set_params(void *keydata, const TSRN_PARAM params[])
{
    auto *dh = static_cast<DH *>(keydata);
    static const char *const keys[] = {TSRN_PKEY_PARAM_ENCODED_PUB_KEY};
    if (dh == nullptr || !no_repeats(params, keys))
        return 0;
    const TSRN_PARAM *p = params == nullptr
                              ? nullptr
                              : TSRN_PARAM_locate_const(params, TSRN_PKEY_PARAM_ENCODED_PUB_KEY);
    if (p == nullptr)
        return 1;
    const void *buf = nullptr;
    size_t len = 0;
    // The type is tested first, then the bytes are borrowed from the caller's array without a copy
    // and decoded into the key. A failure of any of the three steps fails the call.
    if (p->data_type != TSRN_PARAM_OCTET_STRING ||
        !TSRN_PARAM_get_octet_string_ptr(p, &buf, &len) ||
        !tsrn_dh_buf2key(dh, static_cast<const unsigned char *>(buf), len))
        return 0;
    return 1;
}

const TSRN_PARAM dh_settable[] = {p_octets(TSRN_PKEY_PARAM_ENCODED_PUB_KEY), p_end()};

const TSRN_PARAM *dh_settable_params(void *)
{
    return dh_settable;
}

// ---- generation ----

enum GenSlot {
    // These values are indexes into the decoded array, running from 0 here to 11 for kHindex. Both
    // key types share the numbering, so common_settings can read the same slots whichever table
    // was used.
    kType,
    kGroup,
    kPrivLen,
    kPbits,
    kGenerator,
    kQbits,
    kDigest,
    kProps,
    kGindex,
    kSeed,
    kPcounter,
    kHindex
};

// The settings that belong to DHX are listed as refused and not simply left out. Their slot number
// 0 is a filler that coincides with kType, so they must keep the refused mark.
const Key dh_gen_keys[] = {{TSRN_PKEY_PARAM_TYPE, kType},
                           {TSRN_PKEY_PARAM_GROUP, kGroup},
                           {TSRN_PKEY_PARAM_PRIV_LEN, kPrivLen},
                           {TSRN_PKEY_PARAM_PBITS, kPbits},
                           {TSRN_PKEY_PARAM_SAFEPRIME_GENERATOR, kGenerator},
                           {TSRN_PKEY_PARAM_DIGEST, 0, kRefused},
                           {TSRN_PKEY_PARAM_GINDEX, 0, kRefused},
                           {TSRN_PKEY_PARAM_HINDEX, 0, kRefused},
                           {TSRN_PKEY_PARAM_PCOUNTER, 0, kRefused},
                           {TSRN_PKEY_PARAM_PROPERTIES, 0, kRefused},
                           {TSRN_PKEY_PARAM_QBITS, 0, kRefused},
                           {TSRN_PKEY_PARAM_SEED, 0, kRefused}};
// Mirrors the DH table: the generator is the refused name here, and the seed, index, counter,
// digest and subprime settings have real slots.
const Key dhx_gen_keys[] = {
    {TSRN_PKEY_PARAM_TYPE, kType},        {TSRN_PKEY_PARAM_GROUP, kGroup},
    {TSRN_PKEY_PARAM_PRIV_LEN, kPrivLen}, {TSRN_PKEY_PARAM_PBITS, kPbits},
    {TSRN_PKEY_PARAM_QBITS, kQbits},      {TSRN_PKEY_PARAM_DIGEST, kDigest},
    {TSRN_PKEY_PARAM_PROPERTIES, kProps}, {TSRN_PKEY_PARAM_GINDEX, kGindex},
    {TSRN_PKEY_PARAM_SEED, kSeed},        {TSRN_PKEY_PARAM_PCOUNTER, kPcounter},
    {TSRN_PKEY_PARAM_HINDEX, kHindex},    {TSRN_PKEY_PARAM_SAFEPRIME_GENERATOR, 0, kRefused}};

// The generation type a name stands for with this key type, or -1.
int gen_type_by_name(const char *name, int type)
{
    // The meaning of "default" depends on the key type and must stay in step with the initial
    // gen_type in gen_init_typed. For DHX it picks FIPS 186-2, for DH the generator method.
    if (std::strcmp(name, "default") == 0)
        return type == DH_FLAG_TYPE_DHX ? DH_PARAMGEN_TYPE_FIPS_186_2 : DH_PARAMGEN_TYPE_GENERATOR;
    return tsrn_dh_paramgen_type_id(name, type);
}

// Reads the settings both key types accept. An absent one keeps its present value, and those
// already stored stay stored when a later one fails.
bool common_settings(DhGenCtx *g, const Decoded &d)
{
    const char *s = nullptr;
    if (d.p[kType] != nullptr) {
        int t = -1;
        // The name is resolved against key_type, so the context must know its type before any
        // parameters are applied. A negative result marks an unknown name.
        if (!TSRN_PARAM_get_utf8_string_ptr(d.p[kType], &s) ||
            (t = gen_type_by_name(s, g->key_type)) < 0) {
            ERR_raise(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);
            return false;
        }
        g->gen_type = t;
    }
    if (d.p[kGroup] != nullptr) {
        const FFC_NAMED_GROUP *group = nullptr;
        if (!TSRN_PARAM_get_utf8_string_ptr(d.p[kGroup], &s) ||
            (group = tsrn_ffc_named_group_by_name(s)) == nullptr) {
            ERR_raise(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);
            return false;
        }
        // Only the number is kept. Being nonzero it later makes dh_gen choose the named group,
        // even if a different generation type was set.
        g->group_uid = tsrn_ffc_named_group_uid(group);
    }
    if (d.p[kPbits] != nullptr && !TSRN_PARAM_get_size_t(d.p[kPbits], &g->prime_bits))
        return false;
    if (d.p[kPrivLen] != nullptr && !TSRN_PARAM_get_int(d.p[kPrivLen], &g->priv_len))
        return false;
    return true;
}

// Adds the generator to the common settings. It is also called from gen_init_typed for both key
// types.
int dh_gen_set_params(void *genctx, const TSRN_PARAM params[])
{
    auto *g = static_cast<DhGenCtx *>(genctx);
    Decoded d;
    if (g == nullptr || !decode(params, dh_gen_keys, &d) || !common_settings(g, d))
        return 0;
    if (d.p[kGenerator] != nullptr && !TSRN_PARAM_get_int(d.p[kGenerator], &g->generator))
        return 0;
    return 1;
}

int dhx_gen_set_params(void *genctx, const TSRN_PARAM params[])
{
    auto *g = static_cast<DhGenCtx *>(genctx);
    Decoded d;
    if (g == nullptr || !decode(params, dhx_gen_keys, &d) || !common_settings(g, d))
        return 0;
    // Null arguments stand for settings not handled in this pass. The index, counter and seed
    // values are read first, then the subprime size, then the digest and its properties, so a
    // failure can leave the earlier ones applied.
    if (!ffc_read_settings(&g->ffc, d.p[kGindex], d.p[kPcounter], d.p[kHindex], d.p[kSeed], nullptr,
                           nullptr))
        return 0;
    if (d.p[kQbits] != nullptr && !TSRN_PARAM_get_size_t(d.p[kQbits], &g->subprime_bits))
        return 0;
    if (!ffc_read_settings(&g->ffc, nullptr, nullptr, nullptr, nullptr, d.p[kDigest], d.p[kProps]))
        return 0;
    return 1;
}

// Also serves gen_init_typed when its parameters are refused, so it has to cope with a context
// that is only partly set up. The settings go first because they sit inside the struct.
void dh_gen_cleanup(void *genctx)
{
    auto *g = static_cast<DhGenCtx *>(genctx);
    if (g == nullptr)
        return;
    ffc_settings_free(&g->ffc);
    TSRN_free(g);
}

// Fills in the defaults and then applies the caller's array, so given values override them. The
// key type in particular has to be stored first, because type names are resolved with it.
void *gen_init_typed(void *provctx, int selection, const TSRN_PARAM params[], int type)
{
    if (!tsrn_prov_is_running() || (selection & kPossible) == 0)
        return nullptr;
    auto *g = static_cast<DhGenCtx *>(TSRN_zalloc(sizeof(DhGenCtx)));
    if (g == nullptr)
        return nullptr;
    g->libctx = libctx_of(provctx);
    g->selection = selection;
    // With no size given, these ask for a 2048-bit prime and a 224-bit subprime. The subprime size
    // matters only to the FIPS methods.
    g->prime_bits = 2048;
    g->subprime_bits = 224;
    // Index and counter start at -1, since the 0 left by zero filling could be taken for a real
    // value.
    g->ffc.gindex = -1;
    g->ffc.pcounter = -1;
    g->generator = 2;
    g->key_type = type;
    g->gen_type =
        type == DH_FLAG_TYPE_DHX ? DH_PARAMGEN_TYPE_FIPS_186_2 : DH_PARAMGEN_TYPE_GENERATOR;
    // The array is applied with the DH rules whatever the key type.
    if (!dh_gen_set_params(g, params)) {
        dh_gen_cleanup(g);
        return nullptr;
    }
    return g;
}

void *dh_gen_init(void *provctx, int selection, const TSRN_PARAM params[])
{
    return gen_init_typed(provctx, selection, params, DH_FLAG_TYPE_DH);
}

void *dhx_gen_init(void *provctx, int selection, const TSRN_PARAM params[])
{
    return gen_init_typed(provctx, selection, params, DH_FLAG_TYPE_DHX);
}

// Keeps a pointer into the template key without taking a reference, so the template must stay
// alive until dh_gen has run. Its presence also steers dh_gen away from the named-group shortcut.
int dh_gen_set_template(void *genctx, void *templ)
{
    auto *g = static_cast<DhGenCtx *>(genctx);
    if (!tsrn_prov_is_running() || g == nullptr || templ == nullptr)
        return 0;
    g->ffc.template_params = tsrn_dh_params_of(static_cast<DH *>(templ));
    return 1;
}

// Domain parameters from the template and the context's settings, then
// new ones when the selection asks for them.
bool make_domain(DhGenCtx *g, DH *dh, BN_PROGRESS_CB *bridge)
{
    // Runs before the selection is looked at, so a key-pair-only generation still receives the
    // template's domain.
    if (!ffc_apply_settings(g->ffc, tsrn_dh_params_of(dh), true))
        return false;
    // New parameters were not requested, so whatever the template supplied is the final domain,
    // possibly none; dh_gen checks for that before making a key.
    if ((g->selection & TSRN_KEYMGMT_SELECT_DOMAIN_PARAMETERS) == 0)
        return true;
    // The sizes are held as size_t but passed on as int, so a value such as 2147483648 has to be
    // stopped before the casts.
    if (g->prime_bits > INT32_MAX || g->subprime_bits > INT32_MAX)
        return false;
    int ret;
    // The generator method uses only the prime size and the generator. Every other type goes to
    // the FIPS search, where anything but 186-2 is run as 186-4; that includes the group type when
    // a template is present.
    if (g->gen_type == DH_PARAMGEN_TYPE_GENERATOR)
        ret = DH_make_domain(dh, (int)g->prime_bits, g->generator, bridge);
    else
        ret = tsrn_dh_make_fips_domain(dh,
                                       g->gen_type == DH_PARAMGEN_TYPE_FIPS_186_2
                                           ? DH_PARAMGEN_TYPE_FIPS_186_2
                                           : DH_PARAMGEN_TYPE_FIPS_186_4,
                                       (int)g->prime_bits, (int)g->subprime_bits, bridge);
    return ret > 0;
}

// Makes the domain in one of two ways, by naming a group or by building it in make_domain, then
// adds a key pair if selected. From the moment dh exists, each failure path releases it, so the
// caller gets a complete key or null.
void *dh_gen(void *genctx, TSRN_CALLBACK *cb, void *cbarg)
{
    auto *g = static_cast<DhGenCtx *>(genctx);
    if (!tsrn_prov_is_running() || g == nullptr)
        return nullptr;
    // A chosen group wins over any generation type, whichever of the two was set first.
    if (g->group_uid != 0)
        g->gen_type = DH_PARAMGEN_TYPE_GROUP;
    // The range test relies on the generation type constants being consecutive, with the generator
    // type lowest and the group type highest.
    if (g->gen_type < DH_PARAMGEN_TYPE_GENERATOR || g->gen_type > DH_PARAMGEN_TYPE_GROUP) {
        ERR_raise_data(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, "gen_type set to unsupported value %d",
                       g->gen_type);
        return nullptr;
    }
    DH *dh = nullptr;
    if (g->gen_type == DH_PARAMGEN_TYPE_GROUP && g->ffc.template_params == nullptr) {
        // An explicit group is used as it is; otherwise the prime size selects one, so an
        // untouched context of group type asks for the 2048-bit group. An oversized value becomes
        // 0, which the next test treats as no group.
        const int uid =
            g->group_uid != 0
                ? g->group_uid
                : (g->prime_bits > INT32_MAX ? 0 : tsrn_dh_group_uid_for_size((int)g->prime_bits));
        if (uid == 0 || (dh = tsrn_dh_new_by_nid_ex(g->libctx, uid)) == nullptr)
            return nullptr;
    } else {
        if ((dh = tsrn_dh_create_in_libctx(g->libctx)) == nullptr)
            return nullptr;
        g->progress = {cb, cbarg};
        BN_PROGRESS_CB *bridge = progress_bridge(&g->progress);
        // The result is kept in a variable so that the bridge is released on success and failure
        // alike.
        const bool ok = make_domain(g, dh, bridge);
        BN_PROGRESS_CB_release(bridge);
        if (!ok) {
            DH_release(dh);
            return nullptr;
        }
    }
    if (has_keypair(g->selection)) {
        // A key pair needs a domain to work in. Selecting only the key pair, with no template and
        // no group, leaves p and g unset and ends here.
        if (ffc_has(view(dh), TSRN_KEYMGMT_SELECT_DOMAIN_PARAMETERS) == 0) {
            DH_release(dh);
            return nullptr;
        }
        // A length of 0 or less is taken as not given, and the DH code then picks its own.
        if (g->priv_len > 0)
            DH_set_private_length(dh, g->priv_len);
        // The flag is made to follow the generation type: on for FIPS 186-2 and off for the rest.
        // It is set before the key is made, so key generation already sees it.
        tsrn_ffc_params_toggle_flags(tsrn_dh_params_of(dh), FFC_PARAM_FLAG_VALIDATE_LEGACY,
                                     g->gen_type == DH_PARAMGEN_TYPE_FIPS_186_2);
        if (!DH_make_key(dh)) {
            DH_release(dh);
            return nullptr;
        }
    }
    // Neither way of creating the key was told its type, so the type is stamped on at the end, for
    // the group path and the built path alike.
    set_type(dh, g->key_type);
    return dh;
}

// Names the entries of dh_gen_keys that are not refused; a change to one list calls for the same
// change to the other.
const TSRN_PARAM dh_gen_settable[] = {p_utf8(TSRN_PKEY_PARAM_TYPE),
                                      p_utf8(TSRN_PKEY_PARAM_GROUP),
                                      p_int(TSRN_PKEY_PARAM_PRIV_LEN),
                                      p_size(TSRN_PKEY_PARAM_PBITS),
                                      p_int(TSRN_PKEY_PARAM_SAFEPRIME_GENERATOR),
                                      p_end()};
// Likewise the counterpart of dhx_gen_keys, with the generator left out.
const TSRN_PARAM dhx_gen_settable[] = {
    p_utf8(TSRN_PKEY_PARAM_TYPE),       p_utf8(TSRN_PKEY_PARAM_GROUP),
    p_int(TSRN_PKEY_PARAM_PRIV_LEN),    p_size(TSRN_PKEY_PARAM_PBITS),
    p_size(TSRN_PKEY_PARAM_QBITS),      p_utf8(TSRN_PKEY_PARAM_DIGEST),
    p_utf8(TSRN_PKEY_PARAM_PROPERTIES), p_int(TSRN_PKEY_PARAM_GINDEX),
    p_octets(TSRN_PKEY_PARAM_SEED),     p_int(TSRN_PKEY_PARAM_PCOUNTER),
    p_int(TSRN_PKEY_PARAM_HINDEX),      p_end()};

const TSRN_PARAM *dh_gen_settable_params(void *, void *)
{
    return dh_gen_settable;
}

const TSRN_PARAM *dhx_gen_settable_params(void *, void *)
{
    return dhx_gen_settable;
}

// Sends DHX keys to the algorithms registered as "DH", whichever operation is asked about.
const char *dhx_query_operation_name(int)
{
    return "DH";
}

}  // namespace

// The entries that are the same for both key types, kept in one place so the tables cannot drift
// apart. Each table adds its own new, generation init and generation parameter functions.
#define DH_COMMON_FUNCTIONS                                                                        \
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_FREE, dh_freedata), TSRN_KM_FN(TSRN_FUNC_KEYMGMT_LOAD, dh_load),  \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_SET_TEMPLATE, dh_gen_set_template),                       \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN, dh_gen),                                                 \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_CLEANUP, dh_gen_cleanup),                                 \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GET_PARAMS, dh_get_params),                                   \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GETTABLE_PARAMS, dh_gettable_params),                         \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_SET_PARAMS, dh_set_params),                                   \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_SETTABLE_PARAMS, dh_settable_params),                         \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_HAS, dh_has), TSRN_KM_FN(TSRN_FUNC_KEYMGMT_MATCH, dh_match),  \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_VALIDATE, dh_validate),                                       \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_IMPORT, dh_import),                                           \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_IMPORT_TYPES, dh_types),                                      \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_EXPORT, dh_export),                                           \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_EXPORT_TYPES, dh_types),                                      \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_DUP, dh_dup)

// Has no operation-name entry, unlike the DHX table, whose key type goes by a different name from
// its algorithms.
extern const TSRN_DISPATCH_ENTRY tsrn_dh_keymgmt_functions[] = {
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_NEW, dh_newdata),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_NEW_EX, dh_newdata_ex),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_INIT, dh_gen_init),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_SET_PARAMS, dh_gen_set_params),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_SETTABLE_PARAMS, dh_gen_settable_params),
    DH_COMMON_FUNCTIONS,
    {0, nullptr},
};

extern const TSRN_DISPATCH_ENTRY tsrn_dhx_keymgmt_functions[] = {
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_NEW, dhx_newdata),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_NEW_EX, dhx_newdata_ex),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_INIT, dhx_gen_init),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_SET_PARAMS, dhx_gen_set_params),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_SETTABLE_PARAMS, dhx_gen_settable_params),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_QUERY_OPERATION_NAME, dhx_query_operation_name),
    DH_COMMON_FUNCTIONS,
    {0, nullptr},
};
