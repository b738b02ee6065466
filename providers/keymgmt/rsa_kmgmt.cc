// The "RSA" and "RSA-PSS" key managers: RSA keys with the key type held in
// the key's flags and, for RSA-PSS, an optional PSS restriction.
#include <cstring>

#include "crypto/rsa.h"
#include "keymgmt_common.h"
#include "tessarn/core_names.h"

namespace {

using namespace tsrn_km;

// Implements two key managers over one RSA key structure, told apart by type bits in the key's
// flags. Thin wrappers pass the type or a PSS switch to shared functions, and the two dispatch
// tables at the end name the wrappers of their own type. Generation starts from a context with
// defaults, takes parameter changes and then yields a key marked with its type, which loading and
// adoption check. Import reads the PSS restriction into a copy and stores it last. Export and the
// parameter getter share the same writers, aimed at a builder or at the caller's array.
constexpr int kPossible = TSRN_KEYMGMT_SELECT_KEYPAIR | TSRN_KEYMGMT_SELECT_OTHER_PARAMETERS;

struct RsaGenCtx {
    TSRN_LIB_CTX *libctx;
    int key_type;
    size_t modulus_bits;
    // Owned by the context and released in rsa_gen_cleanup.
    BIGNUM *public_exponent;
    size_t prime_count;
    RSA_PSS_RESTRICTION pss_restriction;
    // Kept in the context so that repeated rsa_gen_set_params calls hand the restriction reader
    // the same flag; an import is a single step and uses a local one.
    int pss_defaults_applied;
    // Held here because rsa_gen gives its address to the progress bridge.
    Progress progress;
    uint32_t fips_a, fips_b;
};

int key_type(const RSA *rsa)
{
    return RSA_query_flags(rsa, TSRN_RSA_TYPE_MASK);
}

// The old type bits are cleared first, since adding the new ones on top could leave a mix of both
// types.
void set_type(RSA *rsa, int type)
{
    RSA_remove_flags(rsa, TSRN_RSA_TYPE_MASK);
    RSA_add_flags(rsa, type);
}

// The type is marked at creation because import, load and adoption go by it later.
void *new_typed(void *provctx, int type)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    RSA *rsa = tsrn_rsa_create_in_libctx(libctx_of(provctx));
    if (rsa != nullptr)
        set_type(rsa, type);
    return rsa;
}

void *rsa_newdata(void *provctx)
{
    return new_typed(provctx, TSRN_RSA_TYPE_RSA);
}

void *rsapss_newdata(void *provctx)
{
    return new_typed(provctx, TSRN_RSA_TYPE_RSASSAPSS);
}

// Adopts a "legacy-object" RSA key of the same library context and of this
// manager's own type; anything else gives a new empty key.
void *new_ex_typed(void *provctx, const TSRN_PARAM params[], int type)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *obj = static_cast<RSA *>(legacy_object(params));
    // An adopted key gets one more reference, because the caller will release it through
    // rsa_freedata just like a new one. If that fails the result is null, with no fallback to a
    // new key.
    if (obj != nullptr && key_type(obj) == type && same_libctx(tsrn_rsa_libctx(obj), provctx))
        return RSA_retain(obj) ? obj : nullptr;
    return new_typed(provctx, type);
}

void *rsa_newdata_ex(void *provctx, const TSRN_PARAM params[])
{
    return new_ex_typed(provctx, params, TSRN_RSA_TYPE_RSA);
}

void *rsapss_newdata_ex(void *provctx, const TSRN_PARAM params[])
{
    return new_ex_typed(provctx, params, TSRN_RSA_TYPE_RSASSAPSS);
}

void rsa_freedata(void *keydata)
{
    RSA_release(static_cast<RSA *>(keydata));
}

// Checks only what the selection names: a public key needs n and e, a private one n and d, a pair
// all three. A selection of other parameters alone passes, so a missing PSS restriction is not
// reported here.
int rsa_has(const void *keydata, int selection)
{
    const auto *rsa = static_cast<const RSA *>(keydata);
    if (!tsrn_prov_is_running() || rsa == nullptr)
        return 0;
    // No bit that concerns RSA keys was set, so even an empty key passes.
    if ((selection & kPossible) == 0)
        return 1;
    const BIGNUM *n, *e, *d;
    RSA_peek_key(rsa, &n, &e, &d);
    bool ok = true;
    if ((selection & TSRN_KEYMGMT_SELECT_KEYPAIR) != 0)
        ok = ok && n != nullptr;
    if ((selection & TSRN_KEYMGMT_SELECT_PUBLIC_KEY) != 0)
        ok = ok && e != nullptr;
    if ((selection & TSRN_KEYMGMT_SELECT_PRIVATE_KEY) != 0)
        ok = ok && d != nullptr;
    return ok ? 1 : 0;
}

// Two absent numbers count as equal, and an absent one differs from a present one, so BN_compare
// never sees a null.
bool bn_equal_or_absent(const BIGNUM *a, const BIGNUM *b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return BN_compare(a, b) == 0;
}

int rsa_match(const void *keydata1, const void *keydata2, int selection)
{
    const auto *r1 = static_cast<const RSA *>(keydata1);
    const auto *r2 = static_cast<const RSA *>(keydata2);
    if (!tsrn_prov_is_running() || r1 == nullptr || r2 == nullptr)
        return 0;
    const BIGNUM *n1, *e1, *d1, *n2, *e2, *d2;
    RSA_peek_key(r1, &n1, &e1, &d1);
    RSA_peek_key(r2, &n2, &e2, &d2);
    // The public exponent is compared before the selection is looked at, so keys with different
    // exponents fail even when no key-pair bits are set.
    if (!bn_equal_or_absent(e1, e2))
        return 0;
    if ((selection & TSRN_KEYMGMT_SELECT_KEYPAIR) == 0)
        return 1;
    // With the public bit set, the modulus decides as soon as both keys have one, and the private
    // exponents are not looked at. They decide only for a private-only selection or when a modulus
    // is missing.
    if ((selection & TSRN_KEYMGMT_SELECT_PUBLIC_KEY) != 0 && n1 != nullptr && n2 != nullptr)
        return BN_compare(n1, n2) == 0;
    if ((selection & TSRN_KEYMGMT_SELECT_PRIVATE_KEY) != 0 && d1 != nullptr && d2 != nullptr)
        return BN_compare(d1, d2) == 0;
    // Key material was selected but the keys have no such number in common, so a match cannot be
    // claimed.
    return 0;
}

int rsa_validate(const void *keydata, int selection, int)
{
    auto *rsa = const_cast<RSA *>(static_cast<const RSA *>(keydata));
    if (!tsrn_prov_is_running() || rsa == nullptr)
        return 0;
    if ((selection & kPossible) == 0)
        return 1;
    // With both bits set, the pairwise test takes the place of the separate checks below, which
    // serve a selection of one half.
    if ((selection & TSRN_KEYMGMT_SELECT_KEYPAIR) == TSRN_KEYMGMT_SELECT_KEYPAIR) {
        // Makes sure that n, e and d are present before the test works with them, so a public-only
        // key fails here.
        if (rsa_has(rsa, TSRN_KEYMGMT_SELECT_KEYPAIR) == 0)
            return 0;
        // The context is a secure one because the test handles private values. If it cannot be
        // made, the key counts as invalid.
        BN_CTX *ctx = BN_CTX_create_secure_in_libctx(tsrn_rsa_libctx(rsa));
        const int ok = ctx != nullptr && tsrn_rsa_sp800_56b_pairwise_test(rsa, ctx);
        BN_CTX_release(ctx);
        return ok;
    }
    if ((selection & TSRN_KEYMGMT_SELECT_PRIVATE_KEY) != 0 && !tsrn_rsa_validate_private(rsa))
        return 0;
    if ((selection & TSRN_KEYMGMT_SELECT_PUBLIC_KEY) != 0 && !tsrn_rsa_validate_public(rsa))
        return 0;
    return 1;
}

// ---- import and export ----

// Locates the key names (and "rsa-derive-from-pq" when importing) and,
// with pss, the restriction names. A repeated key fails.
bool locate(const TSRN_PARAM params[], bool want_key, bool want_pss, bool import,
            TSRN_RSA_KEY_LOCATED *key, TSRN_RSA_PSS_LOCATED *pss)
{
    // The results are zeroed before anything is searched, so a section that was not wanted reads
    // as having no parameters.
    auto *mut = const_cast<TSRN_PARAM *>(params);
    *key = TSRN_RSA_KEY_LOCATED{};
    *pss = TSRN_RSA_PSS_LOCATED{};
    if (want_key && !rsa_key_todata_decoder(mut, key))
        return false;
    if (want_pss && !rsa_pss_todata_decoder(mut, pss))
        return false;
    // Picks up the two names that matter only on import; with import false no slot is chosen and
    // the list is merely walked.
    for (TSRN_PARAM *p = mut; p != nullptr && p->key != nullptr; p++) {
        TSRN_PARAM **slot = nullptr;
        if (want_key && import && std::strcmp(p->key, TSRN_PKEY_PARAM_RSA_DERIVE_FROM_PQ) == 0)
            slot = &key->derive_from_pq;
        else if (want_pss && import && std::strcmp(p->key, TSRN_PKEY_PARAM_PROPERTIES) == 0)
            slot = &pss->properties;
        if (slot == nullptr)
            continue;
        // A filled slot means that the name has occurred before. Taking the later value would make
        // the result depend on the order of the list.
        if (*slot != nullptr) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_REPEATED_PARAMETER, "param %s is repeated", p->key);
            return false;
        }
        *slot = p;
    }
    return true;
}

int import_common(void *keydata, int selection, const TSRN_PARAM params[], bool is_pss)
{
    auto *rsa = static_cast<RSA *>(keydata);
    if (!tsrn_prov_is_running() || rsa == nullptr)
        return 0;
    const bool other = (selection & TSRN_KEYMGMT_SELECT_OTHER_PARAMETERS) != 0;
    const bool pair = has_keypair(selection);
    if (!other && !pair)
        return 0;
    TSRN_RSA_KEY_LOCATED key;
    TSRN_RSA_PSS_LOCATED pss;
    // For plain RSA, or without the other-parameters bit, the restriction names are not searched
    // and pss stays zeroed.
    if (!locate(params, pair, is_pss && other, true, &key, &pss))
        return 0;
    if (other) {
        // Read into a copy so that a refused restriction leaves the key as
        // it was.
        RSA_PSS_RESTRICTION rec = *tsrn_rsa_pss_restriction_of_key(rsa);
        int flag = 0;
        if (!tsrn_rsa_pss_restriction_from_params(&rec, &flag, &pss, tsrn_rsa_libctx(rsa)))
            return 0;
        // A plain RSA key may not carry a restriction. The test comes before the key numbers are
        // loaded, so a refusal here changes nothing in the key.
        if (key_type(rsa) == TSRN_RSA_TYPE_RSA && !tsrn_rsa_pss_restriction_is_unset(&rec))
            return 0;
        // The numbers are loaded before the restriction is stored, so a failed load leaves the
        // key's restriction as it was.
        if (pair && !tsrn_rsa_fromdata_parsed(rsa, &key,
                                              (selection & TSRN_KEYMGMT_SELECT_PRIVATE_KEY) != 0))
            return 0;
        *tsrn_rsa_pss_restriction_of_key(rsa) = rec;
        return 1;
    }
    // Without the other-parameters bit, the restriction already in the key is neither read nor
    // replaced.
    return tsrn_rsa_fromdata_parsed(rsa, &key, (selection & TSRN_KEYMGMT_SELECT_PRIVATE_KEY) != 0);
}

int rsa_import(void *keydata, int selection, const TSRN_PARAM params[])
{
    return import_common(keydata, selection, params, false);
}

int rsapss_import(void *keydata, int selection, const TSRN_PARAM params[])
{
    return import_common(keydata, selection, params, true);
}

// Gathers the selected parts in a builder and leaves the callback to export_built. Each step runs
// only if the earlier ones succeeded, and the builder is freed on success and failure alike.
int rsa_export(void *keydata, int selection, TSRN_CALLBACK *cb, void *cbarg)
{
    auto *rsa = static_cast<RSA *>(keydata);
    if (!tsrn_prov_is_running() || rsa == nullptr || cb == nullptr)
        return 0;
    const bool other = (selection & TSRN_KEYMGMT_SELECT_OTHER_PARAMETERS) != 0;
    const bool pair = has_keypair(selection);
    if (!other && !pair)
        return 0;
    TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
    if (bld == nullptr)
        return 0;
    int ok = 1;
    if (other)
        ok = tsrn_rsa_pss_restriction_write(tsrn_rsa_pss_restriction_of_key(rsa), bld, nullptr);
    // The last argument keeps the private numbers out of an export that selected only the public
    // key.
    if (ok && pair)
        ok = tsrn_rsa_key_write_params(rsa, bld, nullptr,
                                       (selection & TSRN_KEYMGMT_SELECT_PRIVATE_KEY) != 0);
    if (ok)
        ok = export_built(bld, cb, cbarg);
    TSRN_PARAM_BLD_free(bld);
    return ok;
}

// The argument is pasted after the last entry without a comma, so it has to bring its own:
// RSA_DERIVE starts with one and RSA_NO_DERIVE is empty. There are ten factors and ten exponents
// but nine coefficients, because k primes need k - 1 of them: two primes have one, ten have nine.
#define RSA_KEY_TYPES(derive)                                                                      \
    p_uint(TSRN_PKEY_PARAM_N), p_uint(TSRN_PKEY_PARAM_E), p_uint(TSRN_PKEY_PARAM_D),               \
        p_uint(TSRN_PKEY_PARAM_RSA_FACTOR1), p_uint(TSRN_PKEY_PARAM_RSA_FACTOR2),                  \
        p_uint(TSRN_PKEY_PARAM_RSA_FACTOR3), p_uint(TSRN_PKEY_PARAM_RSA_FACTOR4),                  \
        p_uint(TSRN_PKEY_PARAM_RSA_FACTOR5), p_uint(TSRN_PKEY_PARAM_RSA_FACTOR6),                  \
        p_uint(TSRN_PKEY_PARAM_RSA_FACTOR7), p_uint(TSRN_PKEY_PARAM_RSA_FACTOR8),                  \
        p_uint(TSRN_PKEY_PARAM_RSA_FACTOR9), p_uint(TSRN_PKEY_PARAM_RSA_FACTOR10),                 \
        p_uint(TSRN_PKEY_PARAM_RSA_EXPONENT1), p_uint(TSRN_PKEY_PARAM_RSA_EXPONENT2),              \
        p_uint(TSRN_PKEY_PARAM_RSA_EXPONENT3), p_uint(TSRN_PKEY_PARAM_RSA_EXPONENT4),              \
        p_uint(TSRN_PKEY_PARAM_RSA_EXPONENT5), p_uint(TSRN_PKEY_PARAM_RSA_EXPONENT6),              \
        p_uint(TSRN_PKEY_PARAM_RSA_EXPONENT7), p_uint(TSRN_PKEY_PARAM_RSA_EXPONENT8),              \
        p_uint(TSRN_PKEY_PARAM_RSA_EXPONENT9), p_uint(TSRN_PKEY_PARAM_RSA_EXPONENT10),             \
        p_uint(TSRN_PKEY_PARAM_RSA_COEFFICIENT1), p_uint(TSRN_PKEY_PARAM_RSA_COEFFICIENT2),        \
        p_uint(TSRN_PKEY_PARAM_RSA_COEFFICIENT3), p_uint(TSRN_PKEY_PARAM_RSA_COEFFICIENT4),        \
        p_uint(TSRN_PKEY_PARAM_RSA_COEFFICIENT5), p_uint(TSRN_PKEY_PARAM_RSA_COEFFICIENT6),        \
        p_uint(TSRN_PKEY_PARAM_RSA_COEFFICIENT7), p_uint(TSRN_PKEY_PARAM_RSA_COEFFICIENT8),        \
        p_uint(TSRN_PKEY_PARAM_RSA_COEFFICIENT9) derive

#define RSA_DERIVE , p_int(TSRN_PKEY_PARAM_RSA_DERIVE_FROM_PQ)
#define RSA_NO_DERIVE
// Here the argument stands in front of an entry, so PSS_PROPS ends with its comma, the reverse of
// RSA_DERIVE.
#define PSS_TYPES(props)                                                                           \
    p_utf8(TSRN_PKEY_PARAM_DIGEST), props p_utf8(TSRN_PKEY_PARAM_MGF),                             \
        p_utf8(TSRN_PKEY_PARAM_MGF1_DIGEST), p_int(TSRN_PKEY_PARAM_SALTLEN)
#define PSS_PROPS p_utf8(TSRN_PKEY_PARAM_PROPERTIES),
#define PSS_NO_PROPS

// Empty but not null: a plain RSA key has no other parameters to list, whereas a null from
// types_for means that nothing relevant was selected.
const TSRN_PARAM rsa_other_types[] = {p_end()};
const TSRN_PARAM rsa_key_import_types[] = {RSA_KEY_TYPES(RSA_DERIVE), p_end()};
const TSRN_PARAM rsa_key_export_types[] = {RSA_KEY_TYPES(RSA_NO_DERIVE), p_end()};
// The property query is listed for import only, just as locate looks for it only when importing.
const TSRN_PARAM pss_other_import_types[] = {PSS_TYPES(PSS_PROPS), p_end()};
const TSRN_PARAM pss_other_export_types[] = {PSS_TYPES(PSS_NO_PROPS), p_end()};
const TSRN_PARAM pss_all_import_types[] = {RSA_KEY_TYPES(RSA_DERIVE), PSS_TYPES(PSS_PROPS),
                                           p_end()};
const TSRN_PARAM pss_all_export_types[] = {RSA_KEY_TYPES(RSA_NO_DERIVE), PSS_TYPES(PSS_NO_PROPS),
                                           p_end()};

// Lists by selection: other parameters only, key-pair bits (with or
// without the other bit), nothing.
const TSRN_PARAM *types_for(int selection, const TSRN_PARAM *other, const TSRN_PARAM *key,
                            const TSRN_PARAM *all)
{
    const bool o = (selection & TSRN_KEYMGMT_SELECT_OTHER_PARAMETERS) != 0;
    const bool k = has_keypair(selection);
    if (k)
        return o ? all : key;
    return o ? other : nullptr;
}

const TSRN_PARAM *rsa_import_types(int selection)
{
    // The key list is passed twice because the other-parameters bit adds nothing for a plain RSA
    // key.
    return types_for(selection, rsa_other_types, rsa_key_import_types, rsa_key_import_types);
}

const TSRN_PARAM *rsa_export_types(int selection)
{
    return types_for(selection, rsa_other_types, rsa_key_export_types, rsa_key_export_types);
}

const TSRN_PARAM *rsapss_import_types(int selection)
{
    return types_for(selection, pss_other_import_types, rsa_key_import_types, pss_all_import_types);
}

const TSRN_PARAM *rsapss_export_types(int selection)
{
    return types_for(selection, pss_other_export_types, rsa_key_export_types, pss_all_export_types);
}

// ---- get_params ----

int get_params_common(void *keydata, TSRN_PARAM params[], bool is_pss)
{
    auto *rsa = static_cast<RSA *>(keydata);
    if (rsa == nullptr)
        return 0;
    static const Key keys[] = {
        {TSRN_PKEY_PARAM_BITS, 0},           {TSRN_PKEY_PARAM_SECURITY_BITS, 1},
        {TSRN_PKEY_PARAM_MAX_SIZE, 2},       {TSRN_PKEY_PARAM_SECURITY_CATEGORY, 3},
        {TSRN_PKEY_PARAM_DEFAULT_DIGEST, 4}, {TSRN_PKEY_PARAM_MANDATORY_DIGEST, 5}};
    Decoded d;
    if (!decode(params, keys, &d))
        return 0;
    TSRN_RSA_KEY_LOCATED key;
    TSRN_RSA_PSS_LOCATED pss;
    // Searches the same list again for the key numbers and, for RSA-PSS, the restriction names;
    // the import-only names are not looked for.
    if (!locate(params, true, is_pss, false, &key, &pss))
        return 0;
    const BIGNUM *n = nullptr;
    RSA_peek_key(rsa, &n, nullptr, nullptr);
    auto *p = const_cast<TSRN_PARAM *>(d.p[0]);
    // Sizes are derived from the modulus, so asking for one on a key without a modulus fails the
    // whole call. A call that does not ask is unaffected. The next two sizes follow the same rule.
    if (p != nullptr && (n == nullptr || !TSRN_PARAM_set_int(p, RSA_modulus_bits(rsa))))
        return 0;
    if ((p = const_cast<TSRN_PARAM *>(d.p[1])) != nullptr &&
        (n == nullptr || !TSRN_PARAM_set_int(p, RSA_strength_bits(rsa))))
        return 0;
    if ((p = const_cast<TSRN_PARAM *>(d.p[2])) != nullptr &&
        (n == nullptr || !TSRN_PARAM_set_int(p, RSA_modulus_bytes(rsa))))
        return 0;
    // Needs no modulus, so an empty key answers it too; the value is 0 for RSA keys of any size.
    if ((p = const_cast<TSRN_PARAM *>(d.p[3])) != nullptr && !TSRN_PARAM_set_int(p, 0))
        return 0;
    const RSA_PSS_RESTRICTION *rec = tsrn_rsa_pss_restriction_of_key(rsa);
    const bool restricted = is_pss && !tsrn_rsa_pss_restriction_is_unset(rec);
    // A restricted key leaves no choice of digest, so its default is not answered and the
    // parameter stays untouched; the mandatory digest is answered below instead.
    if ((p = const_cast<TSRN_PARAM *>(d.p[4])) != nullptr && !restricted &&
        !TSRN_PARAM_set_utf8_string(p, "SHA256"))
        return 0;
    if (is_pss && restricted) {
        if ((p = const_cast<TSRN_PARAM *>(d.p[5])) != nullptr) {
            const char *name = tsrn_rsa_digest_name_from_nid(rec->hash_nid);
            // A digest without a known name fails the call, since silence would look as if no
            // digest were mandatory.
            if (name == nullptr || !TSRN_PARAM_set_utf8_string(p, name))
                return 0;
        }
        // With a null builder and located parameters the writer fills the caller's array;
        // rsa_export uses it the other way round, with a builder and no located parameters.
        if (!tsrn_rsa_pss_restriction_write(rec, nullptr, &pss))
            return 0;
    }
    // The final 1 includes the private numbers, so a caller that names them in its array is given
    // them.
    return tsrn_rsa_key_write_params(rsa, nullptr, &key, 1);
}

int rsa_get_params(void *keydata, TSRN_PARAM params[])
{
    return get_params_common(keydata, params, false);
}

int rsapss_get_params(void *keydata, TSRN_PARAM params[])
{
    return get_params_common(keydata, params, true);
}

#define RSA_SIZE_TYPES                                                                             \
    p_int(TSRN_PKEY_PARAM_BITS), p_int(TSRN_PKEY_PARAM_SECURITY_BITS),                             \
        p_int(TSRN_PKEY_PARAM_MAX_SIZE), p_int(TSRN_PKEY_PARAM_SECURITY_CATEGORY),                 \
        p_utf8(TSRN_PKEY_PARAM_DEFAULT_DIGEST)

const TSRN_PARAM rsa_gettable[] = {RSA_SIZE_TYPES, RSA_KEY_TYPES(RSA_NO_DERIVE), p_end()};
// Adds the mandatory digest and the restriction to the plain list, in step with what
// get_params_common answers when is_pss is set.
const TSRN_PARAM rsapss_gettable[] = {RSA_SIZE_TYPES, p_utf8(TSRN_PKEY_PARAM_MANDATORY_DIGEST),
                                      RSA_KEY_TYPES(RSA_NO_DERIVE), PSS_TYPES(PSS_NO_PROPS),
                                      p_end()};

const TSRN_PARAM *rsa_gettable_params(void *)
{
    return rsa_gettable;
}

const TSRN_PARAM *rsapss_gettable_params(void *)
{
    return rsapss_gettable;
}

// ---- generation ----

enum GenSlot { kBits, kPrimes, kE, kRsaA, kRsaB, kDigest, kProps, kMgf, kMgf1, kSaltlen };

// Has no PSS names, so a digest or salt length given for a plain RSA key has no slot to land in.
const Key rsa_gen_keys[] = {{TSRN_PKEY_PARAM_BITS, kBits},
                            {TSRN_PKEY_PARAM_PRIMES, kPrimes},
                            {TSRN_PKEY_PARAM_E, kE},
                            {TSRN_PKEY_PARAM_RSA_A, kRsaA},
                            {TSRN_PKEY_PARAM_RSA_B, kRsaB}};
// The slots are GenSlot values, so names found in both lists land in the same place and
// rsa_gen_set_params can read them alike.
const Key rsapss_gen_keys[] = {{TSRN_PKEY_PARAM_BITS, kBits},
                               {TSRN_PKEY_PARAM_PRIMES, kPrimes},
                               {TSRN_PKEY_PARAM_E, kE},
                               {TSRN_PKEY_PARAM_RSA_A, kRsaA},
                               {TSRN_PKEY_PARAM_RSA_B, kRsaB},
                               {TSRN_PKEY_PARAM_DIGEST, kDigest},
                               {TSRN_PKEY_PARAM_PROPERTIES, kProps},
                               {TSRN_PKEY_PARAM_MGF, kMgf},
                               {TSRN_PKEY_PARAM_MGF1_DIGEST, kMgf1},
                               {TSRN_PKEY_PARAM_SALTLEN, kSaltlen}};

// The FIPS 186-5 residue values: 0 (none) or 1, 3, 5, 7. Checked before
// the value is stored, so a refused one never reaches generation.
bool read_residue(const TSRN_PARAM *p, uint32_t *slot)
{
    uint32_t v = 0;
    if (!TSRN_PARAM_get_uint32(p, &v))
        return false;
    // Zero skips the test, and 1, 3, 5 and 7 pass it; 4 fails as an even number and 9 because it
    // is above 7.
    if (v != 0 && (v % 2 == 0 || v > 7)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_DATA);
        return false;
    }
    *slot = v;
    return true;
}

// Runs from gen_init_typed and may run again later, changing what the list names. Values are
// stored as they are read, so a failure part way keeps the earlier ones: a valid size followed by
// an unreadable prime count returns 0 with the new size in place.
int rsa_gen_set_params(void *genctx, const TSRN_PARAM params[])
{
    auto *g = static_cast<RsaGenCtx *>(genctx);
    if (g == nullptr)
        return 0;
    const bool is_pss = g->key_type == TSRN_RSA_TYPE_RSASSAPSS;
    if (!is_pss && g->key_type != TSRN_RSA_TYPE_RSA)
        return 0;
    Decoded d;
    // The lists have no end marker and no length is passed, so decode must take the size from the
    // array type. Picking a list through a pointer first would lose it, hence the two calls.
    if (!(is_pss ? decode(params, rsapss_gen_keys, &d) : decode(params, rsa_gen_keys, &d)))
        return 0;
    if (d.p[kBits] != nullptr) {
        size_t bits = 0;
        if (!TSRN_PARAM_get_size_t(d.p[kBits], &bits))
            return 0;
        // Tested before it is stored: 511 is refused and leaves the former size in place, while
        // 512 passes. The upper limit is tested in rsa_gen.
        if (bits < 512) {
            ERR_raise(ERR_LIB_PROV, PROV_R_KEY_SIZE_TOO_SMALL);
            return 0;
        }
        g->modulus_bits = bits;
    }
    if (d.p[kPrimes] != nullptr && !TSRN_PARAM_get_size_t(d.p[kPrimes], &g->prime_count))
        return 0;
    if (d.p[kE] != nullptr && !TSRN_PARAM_get_BN(d.p[kE], &g->public_exponent))
        return 0;
    if (d.p[kRsaA] != nullptr && !read_residue(d.p[kRsaA], &g->fips_a))
        return 0;
    if (d.p[kRsaB] != nullptr && !read_residue(d.p[kRsaB], &g->fips_b))
        return 0;
    if (is_pss) {
        // Puts the slots into the structure that the restriction reader takes, which locate fills
        // in the case of an import. Names that were not given stay null.
        TSRN_RSA_PSS_LOCATED pss{};
        pss.digest = const_cast<TSRN_PARAM *>(d.p[kDigest]);
        pss.properties = const_cast<TSRN_PARAM *>(d.p[kProps]);
        pss.mgf = const_cast<TSRN_PARAM *>(d.p[kMgf]);
        pss.mgf1_digest = const_cast<TSRN_PARAM *>(d.p[kMgf1]);
        pss.saltlen = const_cast<TSRN_PARAM *>(d.p[kSaltlen]);
        if (!tsrn_rsa_pss_restriction_from_params(&g->pss_restriction, &g->pss_defaults_applied,
                                                  &pss, g->libctx))
            return 0;
    }
    return 1;
}

// Also cleans up a context whose set-up failed, which is why gen_init_typed can call it at any
// point after the allocation.
void rsa_gen_cleanup(void *genctx)
{
    auto *g = static_cast<RsaGenCtx *>(genctx);
    if (g == nullptr)
        return;
    BN_release_wiped(g->public_exponent);
    TSRN_free(g);
}

void *gen_init_typed(void *provctx, int selection, const TSRN_PARAM params[], int type)
{
    if (!tsrn_prov_is_running() || !has_keypair(selection))
        return nullptr;
    // Zeroed memory means no residue conditions and a null exponent until one is made, so the
    // context can be cleaned up from here on.
    auto *g = static_cast<RsaGenCtx *>(TSRN_zalloc(sizeof(RsaGenCtx)));
    if (g == nullptr)
        return nullptr;
    g->libctx = libctx_of(provctx);
    g->key_type = type;
    // The defaults go in before the caller's parameters are read, so a named parameter overrides
    // them: 2048 bits, two primes and exponent 65537 remain otherwise.
    g->modulus_bits = 2048;
    g->prime_count = 2;
    if ((g->public_exponent = BN_create()) == nullptr ||
        !BN_assign_word(g->public_exponent, 65537) || !rsa_gen_set_params(g, params)) {
        rsa_gen_cleanup(g);
        return nullptr;
    }
    return g;
}

void *rsa_gen_init(void *provctx, int selection, const TSRN_PARAM params[])
{
    return gen_init_typed(provctx, selection, params, TSRN_RSA_TYPE_RSA);
}

void *rsapss_gen_init(void *provctx, int selection, const TSRN_PARAM params[])
{
    return gen_init_typed(provctx, selection, params, TSRN_RSA_TYPE_RSASSAPSS);
}

void *rsa_gen(void *genctx, TSRN_CALLBACK *cb, void *cbarg)
{
    auto *g = static_cast<RsaGenCtx *>(genctx);
    if (!tsrn_prov_is_running() || g == nullptr)
        return nullptr;
    if (g->key_type == TSRN_RSA_TYPE_RSA) {
        // The same rule as in import_common: a plain RSA key may not carry a restriction.
        if (!tsrn_rsa_pss_restriction_is_unset(&g->pss_restriction))
            return nullptr;
    } else if (g->key_type != TSRN_RSA_TYPE_RSASSAPSS) {
        return nullptr;
    }
    // Both values are held as size_t but passed on as int; without this test a huge value could
    // change in the casts below.
    if (g->modulus_bits > INT32_MAX || g->prime_count > INT32_MAX)
        return nullptr;
    RSA *rsa = tsrn_rsa_create_in_libctx(g->libctx);
    if (rsa == nullptr)
        return nullptr;
    // The bridge refers to this field by address, so the callback is stored first, and the context
    // has to outlive the bridge.
    g->progress = {cb, cbarg};
    BN_PROGRESS_CB *bridge = progress_bridge(&g->progress);
    if (!RSA_generate_multiprime_key(rsa, (int)g->modulus_bits, (int)g->prime_count,
                                     g->public_exponent, bridge, (int)g->fips_a, (int)g->fips_b)) {
        // Only the bridge and the unfinished key are released; the context still belongs to the
        // caller, who ends it with rsa_gen_cleanup.
        BN_PROGRESS_CB_release(bridge);
        RSA_release(rsa);
        return nullptr;
    }
    BN_PROGRESS_CB_release(bridge);
    *tsrn_rsa_pss_restriction_of_key(rsa) = g->pss_restriction;
    // The key was created directly and not through new_typed, so its type has to be marked here.
    // Without this, load_typed could not tell an RSA-PSS key from a plain one.
    set_type(rsa, g->key_type);
    return rsa;
}

// The two residues are declared with the 32-bit size that read_residue reads.
#define RSA_GEN_TYPES                                                                              \
    p_size(TSRN_PKEY_PARAM_BITS), p_size(TSRN_PKEY_PARAM_PRIMES), p_uint(TSRN_PKEY_PARAM_E),       \
        {TSRN_PKEY_PARAM_RSA_A, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(uint32_t), 0},        \
    {                                                                                              \
        TSRN_PKEY_PARAM_RSA_B, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(uint32_t), 0           \
    }

const TSRN_PARAM rsa_gen_settable[] = {RSA_GEN_TYPES, p_end()};
const TSRN_PARAM rsapss_gen_settable[] = {
    RSA_GEN_TYPES,
    p_utf8(TSRN_PKEY_PARAM_DIGEST),
    p_utf8(TSRN_PKEY_PARAM_PROPERTIES),
    p_utf8(TSRN_PKEY_PARAM_MGF),
    p_utf8(TSRN_PKEY_PARAM_MGF1_DIGEST),
    {TSRN_PKEY_PARAM_SALTLEN, TSRN_PARAM_INTEGER, nullptr, sizeof(int), 0},
    p_end()};

const TSRN_PARAM *rsa_gen_settable_params(void *, void *)
{
    return rsa_gen_settable;
}

const TSRN_PARAM *rsapss_gen_settable_params(void *, void *)
{
    return rsapss_gen_settable;
}

// ---- load, dup, operation name ----

void *load_typed(const void *reference, size_t reference_sz, int type)
{
    // The reference is the address of an RSA pointer, so its size must be that of a pointer and
    // not that of a key.
    if (!tsrn_prov_is_running() || reference == nullptr || reference_sz != sizeof(RSA *))
        return nullptr;
    // Looks at the key through the reference before taking it, so a key of the other type is
    // refused with the reference unchanged.
    RSA *rsa = *static_cast<RSA *const *>(reference);
    if (rsa == nullptr || key_type(rsa) != type)
        return nullptr;
    return take_reference(reference, reference_sz);
}

void *rsa_load(const void *reference, size_t reference_sz)
{
    return load_typed(reference, reference_sz, TSRN_RSA_TYPE_RSA);
}

void *rsapss_load(const void *reference, size_t reference_sz)
{
    return load_typed(reference, reference_sz, TSRN_RSA_TYPE_RSASSAPSS);
}

// At least one key-pair bit is needed; a selection of other parameters alone gives null instead of
// an empty copy.
void *rsa_dup(const void *keydata, int selection)
{
    if (!tsrn_prov_is_running() || keydata == nullptr || !has_keypair(selection))
        return nullptr;
    return tsrn_rsa_clone_selected(static_cast<const RSA *>(keydata), selection);
}

// Gives the same name for any operation, so an RSA-PSS key finds its algorithms under "RSA" and
// not under its own key type.
const char *rsapss_query_operation_name(int)
{
    return "RSA";
}

}  // namespace

// These functions serve both tables because they read the type from the key or context, or do not
// depend on it. The list ends without a comma, so the place that uses it has to supply one.
#define RSA_COMMON_FUNCTIONS                                                                       \
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_FREE, rsa_freedata),                                              \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_CLEANUP, rsa_gen_cleanup),                                \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_SET_PARAMS, rsa_gen_set_params),                          \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN, rsa_gen), TSRN_KM_FN(TSRN_FUNC_KEYMGMT_HAS, rsa_has),    \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_MATCH, rsa_match),                                            \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_VALIDATE, rsa_validate),                                      \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_EXPORT, rsa_export),                                          \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_DUP, rsa_dup)

extern const TSRN_DISPATCH_ENTRY tsrn_rsa_keymgmt_functions[] = {
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_NEW, rsa_newdata),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_NEW_EX, rsa_newdata_ex),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_INIT, rsa_gen_init),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_SETTABLE_PARAMS, rsa_gen_settable_params),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_LOAD, rsa_load),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GET_PARAMS, rsa_get_params),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GETTABLE_PARAMS, rsa_gettable_params),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_IMPORT, rsa_import),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_IMPORT_TYPES, rsa_import_types),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_EXPORT_TYPES, rsa_export_types),
    RSA_COMMON_FUNCTIONS,
    {0, nullptr},
};

// Laid out like the RSA table, with the operation name added. Entries that depend on the type must
// name the rsapss wrappers, since a plain one here would create or accept keys of the wrong type.
extern const TSRN_DISPATCH_ENTRY tsrn_rsapss_keymgmt_functions[] = {
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_NEW, rsapss_newdata),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_NEW_EX, rsapss_newdata_ex),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_INIT, rsapss_gen_init),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_SETTABLE_PARAMS, rsapss_gen_settable_params),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_LOAD, rsapss_load),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GET_PARAMS, rsapss_get_params),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GETTABLE_PARAMS, rsapss_gettable_params),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_IMPORT, rsapss_import),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_IMPORT_TYPES, rsapss_import_types),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_EXPORT_TYPES, rsapss_export_types),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_QUERY_OPERATION_NAME, rsapss_query_operation_name),
    RSA_COMMON_FUNCTIONS,
    {0, nullptr},
};
