// Generation for the elliptic-curve key managers: the generation context,
// its settings, the group from named or explicit settings, and the key.
#include "ec_kmgmt_local.h"
#include "tessarn/core_names.h"

namespace tsrn_ec_km {

// ---- generation ----

struct EcGenCtx {
    TSRN_LIB_CTX *libctx;
    // These strings stay null until a setting supplies them; the context owns them and
    // ec_gen_cleanup frees them. For SM2, gen_init_flavour puts "sm2" in group_name when the
    // caller gave no name.
    char *group_name, *encoding, *pt_format, *group_check, *field_type;
    // Numbers of an explicit curve, read only when group_name is null. The first four are then
    // required, while cofactor may stay null.
    BIGNUM *p, *a, *b, *order, *cofactor;
    // Bytes of the generator. An empty setting leaves this null, which group_from_settings rejects
    // for an explicit curve.
    unsigned char *gen;
    size_t gen_len;
    unsigned char *seed;
    size_t seed_len;
    // Kept from init; it decides whether gen_flavour makes a key pair or stops once the key has
    // its group.
    int selection;
    // Starts at 0 and goes to tsrn_ec_key_set_cofactor_mode for EC keys; with -1 that call is left
    // out.
    int ecdh_mode;
    // Either a copy of the template's group or the group built by an earlier gen_flavour call.
    // Once set, it takes precedence over the name and the explicit curve settings, and it stays
    // here for later calls on the same context.
    EC_GROUP *gen_group;
    // Keying material for tsrn_ec_generate_key_dhkem, released with secret_free rather than
    // TSRN_free. When it is null or empty the key pair comes from EC_KEY_generate_key.
    unsigned char *dhkem_ikm;
    size_t dhkem_ikmlen;
};

// Slot numbers of the decoded settings. Their order must match kEcGenKeys entry for entry, because
// the decoder fills slot i from name i. kGenKeys stays last so that it equals the number of slots,
// 14.
enum GenKey {
    kGenGroup,
    kGenCofactorFlag,
    kGenEncoding,
    kGenPointFormat,
    kGenFieldType,
    kGenGroupCheck,
    kGenP,
    kGenA,
    kGenB,
    kGenGenerator,
    kGenOrder,
    kGenCofactor,
    kGenSeed,
    kGenIkm,
    kGenKeys
};

// Entry i names the setting that lands in slot i of GenKey. The bound rejects surplus names at
// compile time, but a missing name would leave a null entry, and two swapped names would compile
// and send values to the wrong fields.
const char *const kEcGenKeys[kGenKeys] = {
    TSRN_PKEY_PARAM_GROUP,      TSRN_PKEY_PARAM_USE_COFACTOR_FLAG,
    TSRN_PKEY_PARAM_ENCODING,   TSRN_PKEY_PARAM_POINT_FORMAT,
    TSRN_PKEY_PARAM_FIELD_TYPE, TSRN_PKEY_PARAM_GROUP_CHECK,
    TSRN_PKEY_PARAM_P,          TSRN_PKEY_PARAM_A,
    TSRN_PKEY_PARAM_B,          TSRN_PKEY_PARAM_GENERATOR,
    TSRN_PKEY_PARAM_ORDER,      TSRN_PKEY_PARAM_COFACTOR,
    TSRN_PKEY_PARAM_SEED,       TSRN_PKEY_PARAM_DHKEM_IKM};

// Copies an octet string into *slot in place of the old one. An empty string is accepted and
// resets the slot to null with length 0; a nonzero length with a null data pointer is refused.
bool replace_bytes(unsigned char **slot, size_t *len, const TSRN_PARAM *p, bool secret)
{
    if (p->data_type != TSRN_PARAM_OCTET_STRING)
        return false;
    unsigned char *copy = nullptr;
    if (p->data_bytes != 0) {
        if (p->data == nullptr || (copy = static_cast<unsigned char *>(
                                       TSRN_memdup(p->data, p->data_bytes))) == nullptr)
            return false;
    }
    // The old bytes go only once the copy exists, so a failed call leaves slot and length as they
    // were. secret_free needs the old length, so it has to run before *len is overwritten.
    if (secret)
        secret_free(slot, len);
    else
        TSRN_free(*slot);
    *slot = copy;
    *len = p->data_bytes;
    return true;
}

// An absent setting counts as success and keeps the number already in *slot, so settings can
// arrive over several calls.
bool read_bn(BIGNUM **slot, const TSRN_PARAM *p)
{
    return p == nullptr || TSRN_PARAM_get_BN(p, slot);
}

// Applies the decoded generation settings (SM2's decoder leaves the slots
// of use-cofactor-flag, group-check and dhkem-ikm empty).
bool apply_gen(EcGenCtx *g, const TSRN_PARAM *const *d)
{
    // Settings are applied one after another with no rollback: if a later one fails, the earlier
    // ones remain in the context.
    if (d[kGenCofactorFlag] != nullptr && !TSRN_PARAM_get_int(d[kGenCofactorFlag], &g->ecdh_mode))
        return false;
    struct {
        int slot;
        char **field;
    } strings[] = {{kGenGroup, &g->group_name},
                   {kGenFieldType, &g->field_type},
                   {kGenEncoding, &g->encoding},
                   {kGenPointFormat, &g->pt_format},
                   {kGenGroupCheck, &g->group_check}};
    for (const auto &s : strings)
        if (d[s.slot] != nullptr && !replace_string(s.field, d[s.slot]))
            return false;
    if (!read_bn(&g->p, d[kGenP]) || !read_bn(&g->a, d[kGenA]) || !read_bn(&g->b, d[kGenB]) ||
        !read_bn(&g->order, d[kGenOrder]) || !read_bn(&g->cofactor, d[kGenCofactor]))
        return false;
    if (d[kGenSeed] != nullptr && !replace_bytes(&g->seed, &g->seed_len, d[kGenSeed], false))
        return false;
    if (d[kGenGenerator] != nullptr &&
        !replace_bytes(&g->gen, &g->gen_len, d[kGenGenerator], false))
        return false;
    // The final true marks this value as secret, so a replaced one is released through
    // secret_free.
    if (d[kGenIkm] != nullptr && !replace_bytes(&g->dhkem_ikm, &g->dhkem_ikmlen, d[kGenIkm], true))
        return false;
    return true;
}

// Decodes params and applies them. Both decoders end up in the same found array, numbered by
// GenKey, so apply_gen needs no notion of SM2; the three slots SM2 lacks stay null from the
// initializer.
int gen_set_flavour(void *genctx, const TSRN_PARAM params[], bool sm2)
{
    auto *g = static_cast<EcGenCtx *>(genctx);
    if (g == nullptr)
        return 0;
    const TSRN_PARAM *found[kGenKeys] = {};
    if (sm2) {
        // The SM2 decoder knows neither the cofactor mode, nor the group
        // check, nor DHKEM keying material.
        static const char *const keys[] = {
            TSRN_PKEY_PARAM_GROUP,      TSRN_PKEY_PARAM_ENCODING,  TSRN_PKEY_PARAM_POINT_FORMAT,
            TSRN_PKEY_PARAM_FIELD_TYPE, TSRN_PKEY_PARAM_P,         TSRN_PKEY_PARAM_A,
            TSRN_PKEY_PARAM_B,          TSRN_PKEY_PARAM_GENERATOR, TSRN_PKEY_PARAM_ORDER,
            TSRN_PKEY_PARAM_COFACTOR,   TSRN_PKEY_PARAM_SEED};
        // Target slot of the SM2 key at the same index, so the two lists must be edited together.
        // For example, TSRN_PKEY_PARAM_P is entry 4 of keys and goes to kGenP, which is 6.
        static const int slots[] = {kGenGroup, kGenEncoding, kGenPointFormat, kGenFieldType,
                                    kGenP,     kGenA,        kGenB,           kGenGenerator,
                                    kGenOrder, kGenCofactor, kGenSeed};
        // The length has to equal that of keys, since decode_names deduces a single N from both
        // arrays. The copy loop below repeats the same 11.
        const TSRN_PARAM *sm2_found[11];
        if (!decode_names(params, keys, sm2_found))
            return 0;
        for (size_t i = 0; i < 11; i++)
            found[slots[i]] = sm2_found[i];
    } else if (!decode_names(params, kEcGenKeys, found)) {
        return 0;
    }
    return apply_gen(g, found) ? 1 : 0;
}

int ec_gen_set_params(void *genctx, const TSRN_PARAM params[])
{
    return gen_set_flavour(genctx, params, false);
}

int sm2_gen_set_params(void *genctx, const TSRN_PARAM params[])
{
    return gen_set_flavour(genctx, params, true);
}

// Frees the context and what it owns; null is accepted. It also runs on contexts that
// gen_init_flavour has filled only in part, so fields may still be null here.
void ec_gen_cleanup(void *genctx)
{
    auto *g = static_cast<EcGenCtx *>(genctx);
    if (g == nullptr)
        return;
    secret_free(&g->dhkem_ikm, &g->dhkem_ikmlen);
    EC_GROUP_free(g->gen_group);
    BN_release(g->p);
    BN_release(g->a);
    BN_release(g->b);
    BN_release(g->order);
    BN_release(g->cofactor);
    TSRN_free(g->group_name);
    TSRN_free(g->field_type);
    TSRN_free(g->pt_format);
    TSRN_free(g->encoding);
    TSRN_free(g->seed);
    TSRN_free(g->gen);
    TSRN_free(g->group_check);
    TSRN_free(g);
}

void *gen_init_flavour(void *provctx, int selection, const TSRN_PARAM params[], bool sm2)
{
    if (!tsrn_prov_is_running() || (selection & kPossible) == 0)
        return nullptr;
    // Zeroed memory makes the pointers null, which the presence tests in gen_flavour and the
    // cleanup after a failed init both depend on.
    auto *g = static_cast<EcGenCtx *>(TSRN_zalloc(sizeof(EcGenCtx)));
    if (g == nullptr)
        return nullptr;
    g->libctx = libctx_of(provctx);
    g->selection = selection;
    g->ecdh_mode = 0;
    // Some settings may already be stored when a later one is refused, so the failure path needs
    // the full cleanup and not just TSRN_free.
    if (!gen_set_flavour(g, params, sm2)) {
        ec_gen_cleanup(g);
        return nullptr;
    }
    // The default is set after the caller's settings so that a given name wins. With a name in
    // place, group_from_settings takes its named branch.
    if (sm2 && g->group_name == nullptr &&
        (g->group_name = TSRN_strdup("sm2")) == nullptr) {
        ec_gen_cleanup(g);
        return nullptr;
    }
    return g;
}

void *ec_gen_init(void *provctx, int selection, const TSRN_PARAM params[])
{
    return gen_init_flavour(provctx, selection, params, false);
}

void *sm2_gen_init(void *provctx, int selection, const TSRN_PARAM params[])
{
    return gen_init_flavour(provctx, selection, params, true);
}

// Replaces the group to generate on with a copy of the template's.
int ec_gen_set_group(EcGenCtx *g, const EC_GROUP *group)
{
    // The copy is made before the old group is freed, so a failed copy leaves the context with the
    // group it had.
    EC_GROUP *copy = EC_GROUP_dup(group);
    if (copy == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_CURVE);
        return 0;
    }
    EC_GROUP_free(g->gen_group);
    g->gen_group = copy;
    return 1;
}

int ec_gen_set_template(void *genctx, void *templ)
{
    auto *g = static_cast<EcGenCtx *>(genctx);
    const auto *key = static_cast<const EC_KEY *>(templ);
    if (!tsrn_prov_is_running() || g == nullptr || key == nullptr ||
        EC_KEY_get0_group(key) == nullptr)
        return 0;
    return ec_gen_set_group(g, EC_KEY_get0_group(key));
}

// The group described by the context's settings.
EC_GROUP *group_from_settings(const EcGenCtx *g)
{
    TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
    if (bld == nullptr)
        return nullptr;
    bool ok = true;
    // Adds one string and records the outcome in ok. A null value is skipped without error, and
    // once ok is false nothing more is pushed, so the calls need no checks between them.
    auto push_str = [&](const char *key, const char *v) {
        ok = ok && (v == nullptr || TSRN_PARAM_BLD_push_utf8_string(bld, key, v, 0));
    };
    push_str(TSRN_PKEY_PARAM_ENCODING, g->encoding);
    push_str(TSRN_PKEY_PARAM_POINT_FORMAT, g->pt_format);
    if (g->group_name != nullptr) {
        push_str(TSRN_PKEY_PARAM_GROUP, g->group_name);
    } else {
        // An explicit curve must be complete. field_type has to be tested here because push_str
        // would silently skip a null one.
        ok = ok && g->field_type != nullptr && g->p != nullptr && g->a != nullptr &&
             g->b != nullptr && g->order != nullptr && g->gen != nullptr;
        push_str(TSRN_PKEY_PARAM_FIELD_TYPE, g->field_type);
        ok = ok && TSRN_PARAM_BLD_push_BN(bld, TSRN_PKEY_PARAM_P, g->p) &&
             TSRN_PARAM_BLD_push_BN(bld, TSRN_PKEY_PARAM_A, g->a) &&
             TSRN_PARAM_BLD_push_BN(bld, TSRN_PKEY_PARAM_B, g->b) &&
             TSRN_PARAM_BLD_push_BN(bld, TSRN_PKEY_PARAM_ORDER, g->order);
        ok = ok && (g->cofactor == nullptr ||
                    TSRN_PARAM_BLD_push_BN(bld, TSRN_PKEY_PARAM_COFACTOR, g->cofactor));
        ok = ok && (g->seed == nullptr || TSRN_PARAM_BLD_push_octet_string(
                                              bld, TSRN_PKEY_PARAM_SEED, g->seed, g->seed_len));
        ok = ok &&
             TSRN_PARAM_BLD_push_octet_string(bld, TSRN_PKEY_PARAM_GENERATOR, g->gen, g->gen_len);
    }
    // A failed push leads to null params and so to a null group, while the builder is still freed
    // on the common path.
    TSRN_PARAM *params = ok ? TSRN_PARAM_BLD_to_param(bld) : nullptr;
    TSRN_PARAM_BLD_free(bld);
    EC_GROUP *group =
        params == nullptr ? nullptr : tsrn_ec_group_new_from_params(params, g->libctx, nullptr);
    TSRN_PARAM_free(params);
    return group;
}

// The encoding and point form named in the context, applied to the
// template's group.
bool apply_names_to_template(const EcGenCtx *g)
{
    // Names are looked up just before use and a negative value means an unknown one. The encoding
    // is set first, so a bad point format fails with the new encoding flag already on the group.
    if (g->encoding != nullptr) {
        const int v = tsrn_ec_encoding_from_name(g->encoding);
        if (v < 0)
            return false;
        EC_GROUP_set_asn1_flag(g->gen_group, v);
    }
    if (g->pt_format != nullptr) {
        const int v = tsrn_ec_point_form_from_name(g->pt_format);
        if (v < 0)
            return false;
        EC_GROUP_set_point_conversion_form(g->gen_group, v);
    }
    return true;
}

int ec_gen_assign_group(const EcGenCtx *g, EC_KEY *key)
{
    // This is where generation ends when neither a template nor any curve setting was supplied.
    if (g->gen_group == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_NO_PARAMETERS_SET);
        return 0;
    }
    return EC_KEY_set_group(key, g->gen_group);
}

// Makes the key: settle the group, assign it, generate the pair if selected, then apply the EC
// extras. Each step runs only if ok still holds, so failures meet at one exit.
void *gen_flavour(void *genctx, bool sm2)
{
    auto *g = static_cast<EcGenCtx *>(genctx);
    if (!tsrn_prov_is_running() || g == nullptr)
        return nullptr;
    EC_KEY *key = EC_KEY_new_ex(g->libctx, nullptr);
    if (key == nullptr)
        return nullptr;
    bool ok = true;
    // A group from a template or an earlier call only gets its encoding and point form updated.
    // Otherwise one is built if a name, field type, prime or generator is present. With none of
    // these ok stays true, and ec_gen_assign_group reports the missing parameters.
    if (g->gen_group != nullptr)
        ok = apply_names_to_template(g);
    else if (g->group_name != nullptr || g->field_type != nullptr || g->p != nullptr ||
             g->gen != nullptr)
        ok = (g->gen_group = group_from_settings(g)) != nullptr;
    ok = ok && ec_gen_assign_group(g, key);
    // Without a key pair in the selection, the result is a key that carries just its group.
    if (ok && has_keypair(g->selection)) {
        EC_GROUP_set_point_conversion_form(key->group, EC_FORM_UNCOMPRESSED);
        if (!sm2 && g->dhkem_ikm != nullptr && g->dhkem_ikmlen != 0)
            ok = tsrn_ec_generate_key_dhkem(key, g->dhkem_ikm, g->dhkem_ikmlen) == 1;
        else
            ok = EC_KEY_generate_key(key) == 1;
    }
    // The cofactor mode and group check are EC settings that the SM2 decoder does not accept, so
    // an SM2 key skips both.
    if (!sm2) {
        if (ok && g->ecdh_mode != -1)
            ok = tsrn_ec_key_set_cofactor_mode(key, g->ecdh_mode) == 1;
        if (ok && g->group_check != nullptr)
            ok = tsrn_ec_key_set_group_check_by_name(key, g->group_check) == 1;
    }
    // Only the new key is dropped; the context, including a group built above, still belongs to
    // the caller.
    if (!ok) {
        EC_KEY_free(key);
        return nullptr;
    }
    return key;
}

void *ec_gen(void *genctx, TSRN_CALLBACK *, void *)
{
    return gen_flavour(genctx, false);
}

void *sm2_gen(void *genctx, TSRN_CALLBACK *, void *)
{
    return gen_flavour(genctx, true);
}

int ec_gen_get_params(void *genctx, TSRN_PARAM *)
{
    // No parameter can be read from a generation context, so any request on a non-null one
    // succeeds with nothing written.
    return genctx != nullptr ? 1 : 0;
}

const TSRN_PARAM ec_gen_gettable[] = {p_end()};

const TSRN_PARAM *ec_gen_gettable_params(void *, void *)
{
    return ec_gen_gettable;
}

// The eleven settings both flavours take, without a terminator, so the array that uses the macro
// must add p_end().
#define EC_GEN_COMMON_TYPES                                                                        \
    p_utf8(TSRN_PKEY_PARAM_GROUP), p_utf8(TSRN_PKEY_PARAM_ENCODING),                               \
        p_utf8(TSRN_PKEY_PARAM_POINT_FORMAT), p_utf8(TSRN_PKEY_PARAM_FIELD_TYPE),                  \
        p_uint(TSRN_PKEY_PARAM_P), p_uint(TSRN_PKEY_PARAM_A), p_uint(TSRN_PKEY_PARAM_B),           \
        p_octets(TSRN_PKEY_PARAM_GENERATOR), p_uint(TSRN_PKEY_PARAM_ORDER),                        \
        p_uint(TSRN_PKEY_PARAM_COFACTOR), p_octets(TSRN_PKEY_PARAM_SEED)

// Has to advertise the same keys as kEcGenKeys: the eleven common ones plus cofactor flag, group
// check and DHKEM keying material.
const TSRN_PARAM ec_gen_settable[] = {p_utf8(TSRN_PKEY_PARAM_GROUP),
                                      p_int(TSRN_PKEY_PARAM_USE_COFACTOR_FLAG),
                                      p_utf8(TSRN_PKEY_PARAM_ENCODING),
                                      p_utf8(TSRN_PKEY_PARAM_POINT_FORMAT),
                                      p_utf8(TSRN_PKEY_PARAM_FIELD_TYPE),
                                      p_utf8(TSRN_PKEY_PARAM_GROUP_CHECK),
                                      p_uint(TSRN_PKEY_PARAM_P),
                                      p_uint(TSRN_PKEY_PARAM_A),
                                      p_uint(TSRN_PKEY_PARAM_B),
                                      p_octets(TSRN_PKEY_PARAM_GENERATOR),
                                      p_uint(TSRN_PKEY_PARAM_ORDER),
                                      p_uint(TSRN_PKEY_PARAM_COFACTOR),
                                      p_octets(TSRN_PKEY_PARAM_SEED),
                                      p_octets(TSRN_PKEY_PARAM_DHKEM_IKM),
                                      p_end()};
const TSRN_PARAM sm2_gen_settable[] = {EC_GEN_COMMON_TYPES, p_end()};

const TSRN_PARAM *ec_gen_settable_params(void *, void *)
{
    return ec_gen_settable;
}

const TSRN_PARAM *sm2_gen_settable_params(void *, void *)
{
    return sm2_gen_settable;
}

}  // namespace tsrn_ec_km
