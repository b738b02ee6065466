// The "DSA" key manager: DSA keys with FIPS 186-4 (186-2 below 2048 bits)
// domain generation, the key checks and selection-driven import and export.
#include <cstring>

#include "crypto/dsa.h"
#include "internal/param_build_set.h"
#include "keymgmt_common.h"
#include "tessarn/dsa.h"
#include "tessarn/str.h"
#include "tessarn/core_names.h"

namespace {

using namespace tsrn_km;

// A selection with none of these bits asks nothing of a DSA key: dsa_validate passes it at once,
// while dsa_gen_init refuses it because there would be nothing to generate.
constexpr int kPossible = TSRN_KEYMGMT_SELECT_KEYPAIR | TSRN_KEYMGMT_SELECT_DOMAIN_PARAMETERS;
// The other-parameters bit stands for the domain parameters in import,
// export and the type lists.
constexpr int kDomainOrOther =
    TSRN_KEYMGMT_SELECT_DOMAIN_PARAMETERS | TSRN_KEYMGMT_SELECT_OTHER_PARAMETERS;

// The DSA library's generation types; "default" is resolved at gen.
constexpr int kTypeDefault = 2;

// State of one generation run. dsa_gen_init creates it, dsa_gen_set_params and
// dsa_gen_set_template fill it, dsa_gen reads it and dsa_gen_cleanup frees it. It comes from a
// zeroing allocator and no constructor runs, so every member must be usable when it starts as zero
// bytes.
struct DsaGenCtx {
    TSRN_LIB_CTX *libctx;
    FfcGenSettings ffc;
    int selection;
    size_t prime_bits, subprime_bits;
    // Holds kTypeDefault until dsa_gen replaces it with one of the library's two types, so
    // kTypeDefault must differ from both of them.
    int gen_type;
    // Kept here rather than on dsa_gen's stack frame because the progress bridge is given its
    // address.
    Progress progress;
};

void *dsa_newdata(void *provctx)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    return tsrn_dsa_create_in_libctx(libctx_of(provctx));
}

// Takes over a key object handed in through params. Without one, or when it belongs to another
// library context, the caller gets an empty key instead; a failed retain gives null and no
// fallback.
void *dsa_newdata_ex(void *provctx, const TSRN_PARAM params[])
{
    if (!tsrn_prov_is_running())
        return nullptr;
    // Only DSA keys are handed over under this manager's name; the key
    // object carries no type of its own to check beyond its library context.
    auto *obj = static_cast<DSA *>(legacy_object(params));
    // The object itself is returned, not a copy, so the extra reference taken here is what
    // dsa_freedata later gives back.
    if (obj != nullptr && same_libctx(tsrn_dsa_libctx(obj), provctx))
        return DSA_retain(obj) ? obj : nullptr;
    return dsa_newdata(provctx);
}

// Drops one reference only, since dsa_newdata_ex may have returned a key that others still hold.
void dsa_freedata(void *keydata)
{
    DSA_release(static_cast<DSA *>(keydata));
}

void *dsa_load(const void *reference, size_t reference_sz)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    return take_reference(reference, reference_sz);
}

// Adapter through which the shared has and match helpers read a DSA key. The null argument skips
// q, so the view carries p, g and the two key values, and anything else in it stays zeroed.
FfcView view(const void *key)
{
    const auto *k = static_cast<const DSA *>(key);
    FfcView v{};
    DSA_peek_domain(k, &v.p, nullptr, &v.g);
    DSA_peek_keys(k, &v.pub, &v.priv);
    return v;
}

int dsa_has(const void *keydata, int selection)
{
    return ffc_has_key(keydata, selection, view);
}

int dsa_match(const void *keydata1, const void *keydata2, int selection)
{
    return ffc_match_keys(keydata1, keydata2, selection, view);
}

// Checks the selected parts in the order domain, public, private, then pair, and stops at the
// first failure. Only the domain check depends on checktype; the public key gets the full check
// even when a quick one was asked for.
int dsa_validate(const void *keydata, int selection, int checktype)
{
    const auto *dsa = static_cast<const DSA *>(keydata);
    if (!tsrn_prov_is_running() || dsa == nullptr)
        return 0;
    if ((selection & kPossible) == 0)
        return 1;
    // The check functions need somewhere to put details, but the verdict here rests on their
    // return values alone.
    int res = 0;
    // Any checktype other than the quick one leads to the full domain check.
    if ((selection & TSRN_KEYMGMT_SELECT_DOMAIN_PARAMETERS) != 0 &&
        !tsrn_dsa_domain_check(
            dsa, checktype == TSRN_KEYMGMT_VALIDATE_QUICK_CHECK ? DSA_CHECK_QUICK : DSA_CHECK_FULL,
            &res))
        return 0;
    const BIGNUM *pub = DSA_peek_pub_key(dsa), *priv = DSA_peek_priv_key(dsa);
    // A selected key half that is absent counts as a failure, not as something to skip. The same
    // holds for the private value below.
    if ((selection & TSRN_KEYMGMT_SELECT_PUBLIC_KEY) != 0 &&
        (pub == nullptr || !tsrn_dsa_public_full_check(dsa, pub, &res)))
        return 0;
    if ((selection & TSRN_KEYMGMT_SELECT_PRIVATE_KEY) != 0 &&
        (priv == nullptr || !tsrn_dsa_private_in_range(dsa, priv, &res)))
        return 0;
    // Compared with the whole mask because the pair test needs both halves. Testing for non-zero
    // would also run it for a selection of the public key alone.
    if ((selection & TSRN_KEYMGMT_SELECT_KEYPAIR) == TSRN_KEYMGMT_SELECT_KEYPAIR)
        return tsrn_dsa_pairwise_test(dsa);
    return 1;
}

// ---- import and export ----

const char *const kImportKeys[] = {
    TSRN_PKEY_PARAM_P,           TSRN_PKEY_PARAM_Q,          TSRN_PKEY_PARAM_G,
    TSRN_PKEY_PARAM_J,           TSRN_PKEY_PARAM_GINDEX,     TSRN_PKEY_PARAM_PCOUNTER,
    TSRN_PKEY_PARAM_HINDEX,      TSRN_PKEY_PARAM_SEED,       TSRN_PKEY_PARAM_GROUP,
    TSRN_PKEY_PARAM_VALIDATE_PQ, TSRN_PKEY_PARAM_VALIDATE_G, TSRN_PKEY_PARAM_VALIDATE_LEGACY,
    TSRN_PKEY_PARAM_DIGEST,      TSRN_PKEY_PARAM_PROPERTIES, TSRN_PKEY_PARAM_PUB,
    TSRN_PKEY_PARAM_PRIV};

// The shared ffc_import does the work; this function only supplies the two DSA library calls and
// the list of accepted names.
int dsa_import(void *keydata, int selection, const TSRN_PARAM params[])
{
    static const FfcImport how = {[](void *k, const TSRN_PARAM *p) {
                                      return tsrn_dsa_domain_from_params(static_cast<DSA *>(k), p);
                                  },
                                  [](void *k, const TSRN_PARAM *p, int priv) {
                                      // The priv flag is passed straight through, so ffc_import
                                      // decides whether the private value is wanted.
                                      return tsrn_dsa_key_from_params(static_cast<DSA *>(k), p,
                                                                      priv);
                                  },
                                  kImportKeys, sizeof(kImportKeys) / sizeof(kImportKeys[0])};
    return ffc_import(keydata, selection, params, how);
}

// Writes pub and, when asked for and present, priv.
bool write_keys(DSA *dsa, TSRN_PARAM_BLD *bld, TSRN_PARAM *pub_entry, TSRN_PARAM *priv_entry,
                bool with_private)
{
    // Serves two kinds of output. dsa_export passes a builder and null entries; dsa_get_params
    // passes a null builder and the caller's own entries. A value that is absent, or has nowhere
    // to go, is skipped and still counts as success, so false means that a write failed.
    const BIGNUM *pub = DSA_peek_pub_key(dsa), *priv = DSA_peek_priv_key(dsa);
    if (pub != nullptr && (bld != nullptr || pub_entry != nullptr) &&
        !tsrn_param_build_put_bignum(bld, pub_entry, TSRN_PKEY_PARAM_PUB, pub))
        return false;
    if (with_private && priv != nullptr && (bld != nullptr || priv_entry != nullptr) &&
        !tsrn_param_build_put_bignum(bld, priv_entry, TSRN_PKEY_PARAM_PRIV, priv))
        return false;
    return true;
}

// Collects the selected parts in a builder and hands them to cb through export_built. A key half
// the key does not hold is left out without failing the export.
int dsa_export(void *keydata, int selection, TSRN_CALLBACK *cb, void *cbarg)
{
    auto *dsa = static_cast<DSA *>(keydata);
    if (!tsrn_prov_is_running() || dsa == nullptr || cb == nullptr ||
        (selection & (kPossible | kDomainOrOther)) == 0)
        return 0;
    TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
    if (bld == nullptr)
        return 0;
    bool ok = true;
    // Either bit is enough, so a selection of the other parameters alone still exports the domain.
    if ((selection & kDomainOrOther) != 0)
        ok = tsrn_ffc_params_export(tsrn_dsa_params_of(dsa), bld, nullptr) != 0;
    if (ok && has_keypair(selection))
        ok = write_keys(dsa, bld, nullptr, nullptr,
                        (selection & TSRN_KEYMGMT_SELECT_PRIVATE_KEY) != 0);
    // The builder is still needed while export_built runs, so it is freed afterwards, on the
    // success and failure paths alike.
    const int ret = ok ? export_built(bld, cb, cbarg) : 0;
    TSRN_PARAM_BLD_free(bld);
    return ret;
}

// Written as macros so that the type lists and dsa_gettable share the same entries. There is no
// trailing comma, because each use supplies its own.
#define DSA_DOMAIN_TYPES                                                                           \
    p_uint(TSRN_PKEY_PARAM_P), p_uint(TSRN_PKEY_PARAM_Q), p_uint(TSRN_PKEY_PARAM_G),               \
        p_uint(TSRN_PKEY_PARAM_J), p_int(TSRN_PKEY_PARAM_GINDEX), p_int(TSRN_PKEY_PARAM_PCOUNTER), \
        p_int(TSRN_PKEY_PARAM_HINDEX), p_octets(TSRN_PKEY_PARAM_SEED)
#define DSA_KEY_TYPES p_uint(TSRN_PKEY_PARAM_PUB), p_uint(TSRN_PKEY_PARAM_PRIV)

const TSRN_PARAM dsa_domain_types[] = {DSA_DOMAIN_TYPES, p_end()};
const TSRN_PARAM dsa_key_types[] = {DSA_KEY_TYPES, p_end()};
const TSRN_PARAM dsa_all_types[] = {DSA_DOMAIN_TYPES, DSA_KEY_TYPES, p_end()};

// Serves as both the import and the export type query in the dispatch table, so the two always
// advertise the same parameters.
const TSRN_PARAM *dsa_types(int selection)
{
    return ffc_types(selection, dsa_domain_types, dsa_key_types, dsa_all_types);
}

void *dsa_dup(const void *keydata, int selection)
{
    if (!tsrn_prov_is_running() || keydata == nullptr)
        return nullptr;
    return tsrn_dsa_clone_selected(static_cast<const DSA *>(keydata), (unsigned int)selection);
}

// ---- get_params ----

const char *const kGetKeys[] = {TSRN_PKEY_PARAM_BITS,
                                TSRN_PKEY_PARAM_SECURITY_BITS,
                                TSRN_PKEY_PARAM_MAX_SIZE,
                                TSRN_PKEY_PARAM_DEFAULT_DIGEST,
                                TSRN_PKEY_PARAM_SECURITY_CATEGORY,
                                TSRN_PKEY_PARAM_P,
                                TSRN_PKEY_PARAM_Q,
                                TSRN_PKEY_PARAM_G,
                                TSRN_PKEY_PARAM_J,
                                TSRN_PKEY_PARAM_GINDEX,
                                TSRN_PKEY_PARAM_PCOUNTER,
                                TSRN_PKEY_PARAM_HINDEX,
                                TSRN_PKEY_PARAM_SEED,
                                TSRN_PKEY_PARAM_PUB,
                                TSRN_PKEY_PARAM_PRIV};

// Fills only the entries the caller put in params; a name that is not found is passed over. Sizes
// that cannot be worked out yet are reported as -1: an empty key answers -1 for bits, one with a
// 2048-bit p answers 2048. If a write fails, entries written before it keep their new values.
int dsa_get_params(void *keydata, TSRN_PARAM params[])
{
    auto *dsa = static_cast<DSA *>(keydata);
    // Repeats are looked for before anything is written, so a refused request leaves the entries
    // as they were.
    if (dsa == nullptr || !no_repeats(params, kGetKeys))
        return 0;
    const BIGNUM *p = DSA_peek_p(dsa), *q = DSA_peek_q(dsa);
    TSRN_PARAM *e;
    if ((e = TSRN_PARAM_locate(params, TSRN_PKEY_PARAM_BITS)) != nullptr &&
        !TSRN_PARAM_set_int(e, p != nullptr ? BN_bit_length(p) : -1))
        return 0;
    // The strength depends on the sizes of both p and q, so either one missing gives -1.
    if ((e = TSRN_PARAM_locate(params, TSRN_PKEY_PARAM_SECURITY_BITS)) != nullptr &&
        !TSRN_PARAM_set_int(e, p != nullptr && q != nullptr ? DSA_strength_bits(dsa) : -1))
        return 0;
    // Both numbers in a DSA signature are below q, so q alone settles the largest size and p need
    // not be present.
    if ((e = TSRN_PARAM_locate(params, TSRN_PKEY_PARAM_MAX_SIZE)) != nullptr &&
        !TSRN_PARAM_set_int(e, q != nullptr ? DSA_max_signature_bytes(dsa) : -1))
        return 0;
    if ((e = TSRN_PARAM_locate(params, TSRN_PKEY_PARAM_DEFAULT_DIGEST)) != nullptr &&
        !TSRN_PARAM_set_utf8_string(e, "SHA256"))
        return 0;
    // The same answer for every DSA key, whatever its size.
    if ((e = TSRN_PARAM_locate(params, TSRN_PKEY_PARAM_SECURITY_CATEGORY)) != nullptr &&
        !TSRN_PARAM_set_int(e, 0))
        return 0;
    // With a null builder the export helper writes into the entries found here instead. The
    // private value needs no selection bit on this path: an entry for it in params is the request,
    // hence the true below.
    FFC_PARAM_ENTRIES en = ffc_locate_entries(params);
    return tsrn_ffc_params_export(tsrn_dsa_params_of(dsa), nullptr, &en) &&
           write_keys(dsa, nullptr, TSRN_PARAM_locate(params, TSRN_PKEY_PARAM_PUB),
                      TSRN_PARAM_locate(params, TSRN_PKEY_PARAM_PRIV), true);
}

// Names the same parameters as kGetKeys. A new one belongs in both lists and also needs code in
// dsa_get_params.
const TSRN_PARAM dsa_gettable[] = {p_int(TSRN_PKEY_PARAM_BITS),
                                   p_int(TSRN_PKEY_PARAM_SECURITY_BITS),
                                   p_int(TSRN_PKEY_PARAM_MAX_SIZE),
                                   p_int(TSRN_PKEY_PARAM_SECURITY_CATEGORY),
                                   p_utf8(TSRN_PKEY_PARAM_DEFAULT_DIGEST),
                                   DSA_DOMAIN_TYPES,
                                   DSA_KEY_TYPES,
                                   p_end()};

const TSRN_PARAM *dsa_gettable_params(void *)
{
    return dsa_gettable;
}

// ---- generation ----

enum GenSlot { kType, kGindex, kPcounter, kHindex, kSeed, kPbits, kQbits, kDigest, kProps };

// Each row ties a parameter name to the slot of Decoded::p where its entry is looked up, so the
// order of the rows is free but the slots must be distinct.
const Key dsa_gen_keys[] = {
    {TSRN_PKEY_PARAM_TYPE, kType},         {TSRN_PKEY_PARAM_GINDEX, kGindex},
    {TSRN_PKEY_PARAM_PCOUNTER, kPcounter}, {TSRN_PKEY_PARAM_HINDEX, kHindex},
    {TSRN_PKEY_PARAM_SEED, kSeed},         {TSRN_PKEY_PARAM_PBITS, kPbits},
    {TSRN_PKEY_PARAM_QBITS, kQbits},       {TSRN_PKEY_PARAM_DIGEST, kDigest},
    {TSRN_PKEY_PARAM_PROPERTIES, kProps}};

// Ignores ASCII case, so "FIPS186_4" matches the first row. An unknown name gives -1, and the
// caller tests for a negative result, so the type values must not be negative.
int gen_type_by_name(const char *name)
{
    static const struct {
        const char *name;
        int type;
    } types[] = {{"fips186_4", DSA_PARAMGEN_TYPE_FIPS_186_4},
                 {"fips186_2", DSA_PARAMGEN_TYPE_FIPS_186_2},
                 {"default", kTypeDefault}};
    for (const auto &t : types)
        if (TESSARN_ascii_casecmp(name, t.name) == 0)
            return t.type;
    return -1;
}

// May be called repeatedly: a parameter that is not supplied keeps its present value. Settings are
// stored as they are read, so a failure at the bit sizes, for example, leaves an already accepted
// type in the context.
int dsa_gen_set_params(void *genctx, const TSRN_PARAM params[])
{
    auto *g = static_cast<DsaGenCtx *>(genctx);
    Decoded d;
    if (g == nullptr || !decode(params, dsa_gen_keys, &d))
        return 0;
    if (d.p[kType] != nullptr) {
        const char *s = nullptr;
        int t = -1;
        // The lookup runs only once the string has been fetched, and a fetch failure and an
        // unknown name raise the same error.
        if (!TSRN_PARAM_get_utf8_string_ptr(d.p[kType], &s) || (t = gen_type_by_name(s)) < 0) {
            ERR_raise(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);
            return 0;
        }
        g->gen_type = t;
    }
    // The null arguments leave digest and properties out of this pass; they are read by the second
    // call, after the bit sizes.
    if (!ffc_read_settings(&g->ffc, d.p[kGindex], d.p[kPcounter], d.p[kHindex], d.p[kSeed], nullptr,
                           nullptr))
        return 0;
    if ((d.p[kPbits] != nullptr && !TSRN_PARAM_get_size_t(d.p[kPbits], &g->prime_bits)) ||
        (d.p[kQbits] != nullptr && !TSRN_PARAM_get_size_t(d.p[kQbits], &g->subprime_bits)))
        return 0;
    if (!ffc_read_settings(&g->ffc, nullptr, nullptr, nullptr, nullptr, d.p[kDigest], d.p[kProps]))
        return 0;
    return 1;
}

// Also used by dsa_gen_init when its parameters are refused. The settings hold data of their own,
// so they are freed before the context that contains them.
void dsa_gen_cleanup(void *genctx)
{
    auto *g = static_cast<DsaGenCtx *>(genctx);
    if (g == nullptr)
        return;
    ffc_settings_free(&g->ffc);
    TSRN_free(g);
}

void *dsa_gen_init(void *provctx, int selection, const TSRN_PARAM params[])
{
    if (!tsrn_prov_is_running() || (selection & kPossible) == 0)
        return nullptr;
    auto *g = static_cast<DsaGenCtx *>(TSRN_zalloc(sizeof(DsaGenCtx)));
    if (g == nullptr)
        return nullptr;
    g->libctx = libctx_of(provctx);
    g->selection = selection;
    // With no parameters given, 2048 bits is not below the limit in dsa_gen, so the default type
    // becomes FIPS 186-4.
    g->prime_bits = 2048;
    g->subprime_bits = 224;
    // Zero is a usable generator index and counter, so the zeroed memory has to be overwritten
    // with -1 to mean "not given".
    g->ffc.gindex = -1;
    g->ffc.pcounter = -1;
    g->gen_type = kTypeDefault;
    // Runs after the defaults are in place, so that the caller's values override them and not the
    // reverse.
    if (!dsa_gen_set_params(g, params)) {
        dsa_gen_cleanup(g);
        return nullptr;
    }
    return g;
}

// Keeps a pointer to the template key's own parameters and takes no reference here, so the
// template must stay alive until dsa_gen has used it.
int dsa_gen_set_template(void *genctx, void *templ)
{
    auto *g = static_cast<DsaGenCtx *>(genctx);
    if (!tsrn_prov_is_running() || g == nullptr || templ == nullptr)
        return 0;
    g->ffc.template_params = tsrn_dsa_params_of(static_cast<DSA *>(templ));
    return 1;
}

// Puts the context's settings and template into the new key first, then generates a domain if one
// is selected. Without the domain bit the key keeps what the template gave it, which may be
// nothing; dsa_gen checks for that before making a key pair.
bool make_domain(DsaGenCtx *g, DSA *dsa, BN_PROGRESS_CB *bridge)
{
    FFC_PARAMETERS *ffc = tsrn_dsa_params_of(dsa);
    // A seed in the context replaces the template's; without one it stays.
    if (!ffc_apply_settings(g->ffc, ffc, false))
        return false;
    if ((g->selection & TSRN_KEYMGMT_SELECT_DOMAIN_PARAMETERS) != 0) {
        // The range test must come before the casts: 2147483648 bits would not fit an int. A
        // generation result of zero or less is a failure.
        if (g->prime_bits > INT32_MAX || g->subprime_bits > INT32_MAX ||
            tsrn_dsa_make_fips_domain(dsa, g->gen_type, (int)g->prime_bits, (int)g->subprime_bits,
                                      bridge) <= 0)
            return false;
    }
    // Set according to the type even when no domain was generated, so parameters that came from a
    // template are marked by this run's type as well.
    tsrn_ffc_params_toggle_flags(ffc, FFC_PARAM_FLAG_VALIDATE_LEGACY,
                                 g->gen_type == DSA_PARAMGEN_TYPE_FIPS_186_2);
    return true;
}

// Resolves the type, builds the domain in a new key and adds a key pair if either half is
// selected. The caller owns the returned key; on failure it gets null and the partly built key is
// released.
void *dsa_gen(void *genctx, TSRN_CALLBACK *cb, void *cbarg)
{
    auto *g = static_cast<DsaGenCtx *>(genctx);
    if (!tsrn_prov_is_running() || g == nullptr)
        return nullptr;
    // A 1024-bit prime selects FIPS 186-2; 2048 and 3072 select FIPS 186-4. The choice is written
    // back to the context, so later changes to the prime size no longer affect it.
    if (g->gen_type == kTypeDefault)
        g->gen_type =
            g->prime_bits < 2048 ? DSA_PARAMGEN_TYPE_FIPS_186_2 : DSA_PARAMGEN_TYPE_FIPS_186_4;
    if (g->gen_type != DSA_PARAMGEN_TYPE_FIPS_186_4 &&
        g->gen_type != DSA_PARAMGEN_TYPE_FIPS_186_2) {
        ERR_raise_data(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, "gen_type set to unsupported value %d",
                       g->gen_type);
        return nullptr;
    }
    DSA *dsa = tsrn_dsa_create_in_libctx(g->libctx);
    if (dsa == nullptr)
        return nullptr;
    g->progress = {cb, cbarg};
    BN_PROGRESS_CB *bridge = progress_bridge(&g->progress);
    bool ok = make_domain(g, dsa, bridge);
    // Only the domain step reports progress, so the bridge is released here whether that step
    // succeeded or not.
    BN_PROGRESS_CB_release(bridge);
    // When only a key pair was selected and no template was set, p, q and g are missing, and the
    // run fails here before the library is asked for a key.
    if (ok && has_keypair(g->selection))
        ok = DSA_peek_p(dsa) != nullptr && DSA_peek_q(dsa) != nullptr &&
             DSA_peek_g(dsa) != nullptr && DSA_make_key(dsa) != 0;
    if (!ok) {
        DSA_release(dsa);
        return nullptr;
    }
    return dsa;
}

// Lists the same nine names that dsa_gen_keys decodes, so the two must change together.
const TSRN_PARAM dsa_gen_settable[] = {
    p_utf8(TSRN_PKEY_PARAM_TYPE),       p_size(TSRN_PKEY_PARAM_PBITS),
    p_size(TSRN_PKEY_PARAM_QBITS),      p_utf8(TSRN_PKEY_PARAM_DIGEST),
    p_utf8(TSRN_PKEY_PARAM_PROPERTIES), p_int(TSRN_PKEY_PARAM_GINDEX),
    p_octets(TSRN_PKEY_PARAM_SEED),     p_int(TSRN_PKEY_PARAM_PCOUNTER),
    p_int(TSRN_PKEY_PARAM_HINDEX),      p_end()};

const TSRN_PARAM *dsa_gen_settable_params(void *, void *)
{
    return dsa_gen_settable;
}

// There is nothing to report, which agrees with the empty list below; any non-null context counts
// as success.
int dsa_gen_get_params(void *genctx, TSRN_PARAM[])
{
    return genctx != nullptr ? 1 : 0;
}

const TSRN_PARAM dsa_gen_gettable[] = {p_end()};

const TSRN_PARAM *dsa_gen_gettable_params(void *, void *)
{
    return dsa_gen_gettable;
}

}  // namespace

// A const object at namespace scope has internal linkage by default, so extern is needed for other
// source files to reach the table. The zero entry ends it.
extern const TSRN_DISPATCH_ENTRY tsrn_dsa_keymgmt_functions[] = {
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_NEW, dsa_newdata),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_NEW_EX, dsa_newdata_ex),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_FREE, dsa_freedata),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_LOAD, dsa_load),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_INIT, dsa_gen_init),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_SET_TEMPLATE, dsa_gen_set_template),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_SET_PARAMS, dsa_gen_set_params),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_SETTABLE_PARAMS, dsa_gen_settable_params),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_GET_PARAMS, dsa_gen_get_params),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_GETTABLE_PARAMS, dsa_gen_gettable_params),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN, dsa_gen),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_CLEANUP, dsa_gen_cleanup),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GET_PARAMS, dsa_get_params),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GETTABLE_PARAMS, dsa_gettable_params),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_HAS, dsa_has),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_MATCH, dsa_match),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_VALIDATE, dsa_validate),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_IMPORT, dsa_import),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_IMPORT_TYPES, dsa_types),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_EXPORT, dsa_export),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_EXPORT_TYPES, dsa_types),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_DUP, dsa_dup),
    {0, nullptr},
};
