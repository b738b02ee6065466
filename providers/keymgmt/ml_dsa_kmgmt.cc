// The "ML-DSA-44", "ML-DSA-65" and "ML-DSA-87" key managers: keys from a
// 32-byte seed, a private or a public encoding, immutable once keyed, and
// the completion of the pre-keys that decoders hand over.
#include <cstring>

#include "crypto/ml_dsa.h"
#include "keymgmt_common.h"
#include "pq_kmgmt.h"
#include "tessarn/core_names.h"

namespace {

using namespace tsrn_km;

// Runs the ML-DSA variants through one set of functions, with the key type as a template argument
// where an object is created. A key gets its material once, by import, load or generation; a
// public key being present marks it as complete, and import then refuses it. Where a seed and a
// private encoding are both at hand, from_seed_wins picks the source to derive from. Generation
// gathers a seed and a property query in a context before it builds a key. New keys come from
// tsrn_ml_dsa_kmgmt_key_new, which applies the provider's seed settings.
constexpr int kPriv = TSRN_KEYMGMT_SELECT_PRIVATE_KEY;
constexpr int kPub = TSRN_KEYMGMT_SELECT_PUBLIC_KEY;

// A pre-key holds a seed or a private encoding whose public key has not been derived yet. An empty
// key is not one, since it has neither.
bool is_prekey(const ML_DSA_KEY *key)
{
    return tsrn_ml_dsa_key_get_pub(key) == nullptr &&
           (tsrn_ml_dsa_key_get_priv(key) != nullptr || tsrn_ml_dsa_key_get_seed(key) != nullptr);
}

// A seed alone wins and a missing seed loses; with both present the key's prefer-seed flag
// decides. For example, has_seed and has_priv true with the flag clear gives false, so the private
// encoding is decoded.
bool from_seed_wins(const ML_DSA_KEY *key, bool has_seed, bool has_priv)
{
    return has_seed && (!has_priv || (tsrn_ml_dsa_key_get_flags(key) & ML_DSA_KEY_PREFER_SEED) != 0);
}

// The variant is a template argument because a dispatch function receives just the provider
// context and has no parameter for it.
template <int Type> void *ml_dsa_new(void *provctx)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    return tsrn_ml_dsa_kmgmt_key_new(provctx, nullptr, Type);
}

template <int Type> void *ml_dsa_new_ex(void *provctx, const TSRN_PARAM params[])
{
    if (!tsrn_prov_is_running())
        return nullptr;
    static const Key keys[] = {{TSRN_PKEY_PARAM_PROPERTIES, 0}};
    Decoded d;
    if (!decode(params, keys, &d))
        return nullptr;
    // Stays null when no property is given, which makes the call equal to ml_dsa_new.
    const char *propq = nullptr;
    if (d.p[0] != nullptr && !TSRN_PARAM_get_utf8_string_ptr(d.p[0], &propq))
        return nullptr;
    return tsrn_ml_dsa_kmgmt_key_new(provctx, propq, Type);
}

void ml_dsa_free(void *keydata)
{
    tsrn_ml_dsa_key_free(static_cast<ML_DSA_KEY *>(keydata));
}

int ml_dsa_has(const void *keydata, int selection)
{
    const auto *key = static_cast<const ML_DSA_KEY *>(keydata);
    if (key == nullptr)
        return 0;
    // A selection that asks for no part of the key pair is met by a key in whatever state, even an
    // empty one.
    if (!has_keypair(selection))
        return 1;
    return tsrn_ml_dsa_key_has(key, selection);
}

int ml_dsa_match(const void *keydata1, const void *keydata2, int selection)
{
    const auto *k1 = static_cast<const ML_DSA_KEY *>(keydata1);
    const auto *k2 = static_cast<const ML_DSA_KEY *>(keydata2);
    if (!tsrn_prov_is_running() || k1 == nullptr || k2 == nullptr)
        return 0;
    return tsrn_ml_dsa_key_equal(k1, k2, selection);
}

// Checks presence first, and consistency only when both halves are selected. A selection of the
// public key alone is therefore answered by presence, without the pairwise check.
int ml_dsa_validate(const void *keydata, int selection, int)
{
    const auto *key = static_cast<const ML_DSA_KEY *>(keydata);
    if (key == nullptr)
        return 0;
    if (!has_keypair(selection))
        return 1;
    if (!tsrn_ml_dsa_key_has(key, selection))
        return 0;
    // Compares against the whole mask, because a plain nonzero test would also pass for one half
    // of the pair.
    if ((selection & TSRN_KEYMGMT_SELECT_KEYPAIR) == TSRN_KEYMGMT_SELECT_KEYPAIR)
        return tsrn_ml_dsa_key_pairwise_check(key);
    return 1;
}

void *ml_dsa_dup(const void *keydata, int selection)
{
    if (!tsrn_prov_is_running() || keydata == nullptr)
        return nullptr;
    return tsrn_ml_dsa_key_dup(static_cast<const ML_DSA_KEY *>(keydata), selection);
}

// ---- import ----

enum ImportSlot { kSlotPriv, kSlotProps, kSlotPub, kSlotSeed };
const Key kImportKeys[] = {{TSRN_PKEY_PARAM_PRIV, kSlotPriv},
                           {TSRN_PKEY_PARAM_PROPERTIES, kSlotProps},
                           {TSRN_PKEY_PARAM_PUB, kSlotPub},
                           {TSRN_PKEY_PARAM_SEED, kSlotSeed}};

// Reads an optional octet string without copying, so the pointer is good only as long as the
// caller's parameters. An absent and an empty value both succeed with null and length 0, which
// lets callers test the pointer alone.
bool octets_of(const TSRN_PARAM *p, const unsigned char **val, size_t *len)
{
    const void *v = nullptr;
    *len = 0;
    *val = nullptr;
    if (p == nullptr)
        return true;
    if (!TSRN_PARAM_get_octet_string_ptr(p, &v, len))
        return false;
    *val = *len != 0 ? static_cast<const unsigned char *>(v) : nullptr;
    return true;
}

// Expands a pre-key: from the seed when it wins, else from the private
// encoding; false with the key's state as the key library leaves it.
bool expand(ML_DSA_KEY *key)
{
    const bool has_seed = tsrn_ml_dsa_key_get_seed(key) != nullptr;
    const unsigned char *priv = tsrn_ml_dsa_key_get_priv(key);
    if (from_seed_wins(key, has_seed, priv != nullptr))
        return tsrn_ml_dsa_generate_key(key) != 0;
    // The private encoding is present here: ml_dsa_load expands pre-keys only, and one whose seed
    // does not win must hold it.
    return tsrn_ml_dsa_sk_decode(key, priv, tsrn_ml_dsa_key_get_priv_len(key)) != 0;
}

// Checks the lengths and the presence of input before any key material is stored, so input of the
// wrong size is refused with the key still unkeyed. Seed, private and public values may come
// together; one is used as the source and a public key given beside it serves as a check.
int key_fromdata(ML_DSA_KEY *key, const TSRN_PARAM params[], bool include_private)
{
    Decoded d;
    if (!decode(params, kImportKeys, &d))
        return 0;
    const char *name = tsrn_ml_dsa_key_get_name(key);
    const unsigned char *pub = nullptr, *priv = nullptr, *seed = nullptr;
    size_t pub_len = 0, priv_len = 0, seed_len = 0;
    if (!octets_of(d.p[kSlotPub], &pub, &pub_len))
        return 0;
    // Length 0 stands for "not given" and passes; another length has to be exactly that of this
    // variant.
    if (pub_len != 0 && pub_len != tsrn_ml_dsa_key_get_pub_len(key)) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH, "Invalid %s public key length",
                       name);
        return 0;
    }
    // For a public-only selection a seed or private value is ignored, not refused. Parameters
    // holding just a seed then end in the missing-key error below.
    if (include_private) {
        if (!octets_of(d.p[kSlotSeed], &seed, &seed_len))
            return 0;
        if (seed_len != 0 && seed_len != ML_DSA_SEED_BYTES) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_SEED_LENGTH);
            return 0;
        }
        if (!octets_of(d.p[kSlotPriv], &priv, &priv_len))
            return 0;
        if (priv_len != 0 && priv_len != tsrn_ml_dsa_key_get_priv_len(key)) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH,
                           "Invalid %s private key length", name);
            return 0;
        }
    }
    if (pub == nullptr && priv == nullptr && seed == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_KEY);
        return 0;
    }
    // Comes before the key is derived or decoded, because ML-DSA hashes in those steps and has to
    // use digests fetched with the new query.
    if (d.p[kSlotProps] != nullptr) {
        const char *propq = nullptr;
        if (!TSRN_PARAM_get_utf8_string_ptr(d.p[kSlotProps], &propq) ||
            !tsrn_ml_dsa_key_fetch_digests(key, propq))
            return 0;
    }
    bool ok;
    if (from_seed_wins(key, seed != nullptr, priv != nullptr)) {
        // The two zeros set and clear no flags, so the seed settings made at creation remain. A
        // private encoding that came along is stored beside the seed before generation runs.
        ok = tsrn_ml_dsa_set_prekey(key, 0, 0, seed, seed_len, priv, priv_len) &&
             tsrn_ml_dsa_generate_key(key);
        if (!ok) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GENERATE_KEY);
            // By now the seed may already be stored in the key, so it is reset and not left behind
            // as a pre-key.
            tsrn_ml_dsa_key_reset(key);
            return 0;
        }
    } else if (priv != nullptr) {
        ok = tsrn_ml_dsa_sk_decode(key, priv, priv_len) != 0;
    } else {
        // The public key is non-null at this point: one of the three inputs is present, a lone
        // seed would have won above, and there is no private encoding.
        ok = tsrn_ml_dsa_pk_decode(key, pub, pub_len) != 0;
    }
    if (!ok)
        return 0;
    // The public key derived from the seed or private encoding has to equal the one supplied. Its
    // length was checked above, so both buffers hold pub_len bytes. A public key that came alone
    // was itself the source and needs no comparison.
    if (pub != nullptr && (seed != nullptr || priv != nullptr) &&
        std::memcmp(tsrn_ml_dsa_key_get_pub(key), pub, pub_len) != 0) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_KEY,
                       "explicit %s public key does not match private", name);
        tsrn_ml_dsa_key_reset(key);
        return 0;
    }
    return 1;
}

int ml_dsa_import(void *keydata, int selection, const TSRN_PARAM params[])
{
    auto *key = static_cast<ML_DSA_KEY *>(keydata);
    if (!tsrn_prov_is_running() || key == nullptr)
        return 0;
    // A complete key has a public part whichever input it came from, so this one test covers
    // imported, loaded and generated keys.
    if (tsrn_ml_dsa_key_get_pub(key) != nullptr) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_KEY_IMMUTABLE_ONCE_SET,
                       "Keys are immutable once key material has been loaded or generated");
        return 0;
    }
    if (!has_keypair(selection))
        return 0;
    return key_fromdata(key, params, (selection & kPriv) != 0);
}

void *ml_dsa_load(const void *reference, size_t reference_sz)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    // The key object itself is taken over from the reference, so from here on this function has to
    // return it or free it.
    auto *key = static_cast<ML_DSA_KEY *>(take_reference(reference, reference_sz));
    // Null, complete and empty keys go back as they are; a pre-key is the one case that needs
    // work.
    if (key == nullptr || tsrn_ml_dsa_key_get_pub(key) != nullptr || !is_prekey(key))
        return key;
    // Worked out before expand, because a failed expansion may change what the key holds and with
    // it the answer. It limits the parsing error below to keys read from their private encoding.
    const bool seeded = from_seed_wins(key, tsrn_ml_dsa_key_get_seed(key) != nullptr,
                                       tsrn_ml_dsa_key_get_priv(key) != nullptr);
    if (!expand(key)) {
        if (!seeded)
            ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_KEY, "error parsing %s private key",
                           tsrn_ml_dsa_key_get_name(key));
        tsrn_ml_dsa_key_free(key);
        return nullptr;
    }
    return key;
}

// ---- export and parameters ----

int ml_dsa_export(void *keydata, int selection, TSRN_CALLBACK *cb, void *cbarg)
{
    auto *key = static_cast<ML_DSA_KEY *>(keydata);
    if (!tsrn_prov_is_running() || key == nullptr || cb == nullptr || !has_keypair(selection))
        return 0;
    const unsigned char *seed = tsrn_ml_dsa_key_get_seed(key);
    const unsigned char *priv = tsrn_ml_dsa_key_get_priv(key);
    const unsigned char *pub = tsrn_ml_dsa_key_get_pub(key);
    // Room for seed, private and public entries plus the end entry, 3 + 1 = 4. The entries point
    // into the key's own buffers, so the callback must copy what it wants to keep.
    TSRN_PARAM params[4];
    size_t n = 0;
    if ((selection & kPriv) != 0) {
        if (seed != nullptr)
            params[n++] = TSRN_PARAM_construct_octet_string(
                TSRN_PKEY_PARAM_SEED, const_cast<unsigned char *>(seed), ML_DSA_SEED_BYTES);
        if (priv != nullptr)
            params[n++] = TSRN_PARAM_construct_octet_string(TSRN_PKEY_PARAM_PRIV,
                                                            const_cast<unsigned char *>(priv),
                                                            tsrn_ml_dsa_key_get_priv_len(key));
    }
    if ((selection & kPub) != 0 && pub != nullptr)
        params[n++] =
            TSRN_PARAM_construct_octet_string(TSRN_PKEY_PARAM_PUB, const_cast<unsigned char *>(pub),
                                              tsrn_ml_dsa_key_get_pub_len(key));
    // Fails instead of calling back with an empty list, for instance when the private part of a
    // public-only key is requested.
    if (n == 0)
        return 0;
    params[n] = TSRN_PARAM_construct_end();
    return cb(params, cbarg);
}

const TSRN_PARAM kImportTypes[] = {p_octets(TSRN_PKEY_PARAM_SEED), p_octets(TSRN_PKEY_PARAM_PUB),
                                   p_octets(TSRN_PKEY_PARAM_PRIV),
                                   p_utf8(TSRN_PKEY_PARAM_PROPERTIES), p_end()};
// Leaves out the properties that import accepts, since ml_dsa_export does not produce them.
const TSRN_PARAM kExportTypes[] = {p_octets(TSRN_PKEY_PARAM_SEED), p_octets(TSRN_PKEY_PARAM_PUB),
                                   p_octets(TSRN_PKEY_PARAM_PRIV), p_end()};

const TSRN_PARAM *ml_dsa_import_types(int selection)
{
    return has_keypair(selection) ? kImportTypes : nullptr;
}

const TSRN_PARAM *ml_dsa_export_types(int selection)
{
    return has_keypair(selection) ? kExportTypes : nullptr;
}

// The slot numbers recur as literals in ml_dsa_get_params: 0 to 3 index the integers, 4 to 6 the
// byte strings and 7 the digest name. Renumbering has to change both places.
const Key kGetKeys[] = {{TSRN_PKEY_PARAM_BITS, 0},     {TSRN_PKEY_PARAM_SECURITY_BITS, 1},
                        {TSRN_PKEY_PARAM_MAX_SIZE, 2}, {TSRN_PKEY_PARAM_SECURITY_CATEGORY, 3},
                        {TSRN_PKEY_PARAM_SEED, 4},     {TSRN_PKEY_PARAM_PRIV, 5},
                        {TSRN_PKEY_PARAM_PUB, 6},      {TSRN_PKEY_PARAM_MANDATORY_DIGEST, 7}};

int ml_dsa_get_params(void *keydata, TSRN_PARAM params[])
{
    auto *key = static_cast<ML_DSA_KEY *>(keydata);
    Decoded d;
    if (key == nullptr || !decode(params, kGetKeys, &d))
        return 0;
    // Decoded keeps const pointers, but they lead into the caller's writable params array, so
    // casting the const away to store results is allowed.
    auto at = [&d](int slot) { return const_cast<TSRN_PARAM *>(d.p[slot]); };
    // The order has to follow slots 0 to 3. The first value is the public key size in bits:
    // ML-DSA-44 has 1312 bytes, so 8 * 1312 = 10496.
    const int ints[] = {(int)(8 * tsrn_ml_dsa_key_get_pub_len(key)),
                        tsrn_ml_dsa_key_get_collision_strength_bits(key),
                        (int)tsrn_ml_dsa_key_get_sig_len(key),
                        tsrn_ml_dsa_key_get_security_category(key)};
    for (int i = 0; i < 4; i++)
        if (at(i) != nullptr && !TSRN_PARAM_set_int(at(i), ints[i]))
            return 0;
    const struct {
        int slot;
        const unsigned char *v;
        size_t len;
    } bytes[] = {{4, tsrn_ml_dsa_key_get_seed(key), ML_DSA_SEED_BYTES},
                 {5, tsrn_ml_dsa_key_get_priv(key), tsrn_ml_dsa_key_get_priv_len(key)},
                 {6, tsrn_ml_dsa_key_get_pub(key), tsrn_ml_dsa_key_get_pub_len(key)}};
    // A part that was requested but is not held is passed over without an error, which leaves that
    // parameter unset.
    for (const auto &b : bytes)
        if (at(b.slot) != nullptr && b.v != nullptr &&
            !TSRN_PARAM_set_octet_string(at(b.slot), b.v, b.len))
            return 0;
    if (at(7) != nullptr && !TSRN_PARAM_set_utf8_string(at(7), ""))
        return 0;
    return 1;
}

const TSRN_PARAM kGettable[] = {p_int(TSRN_PKEY_PARAM_BITS),
                                p_int(TSRN_PKEY_PARAM_SECURITY_BITS),
                                p_int(TSRN_PKEY_PARAM_MAX_SIZE),
                                p_int(TSRN_PKEY_PARAM_SECURITY_CATEGORY),
                                p_utf8(TSRN_PKEY_PARAM_MANDATORY_DIGEST),
                                p_octets(TSRN_PKEY_PARAM_SEED),
                                p_octets(TSRN_PKEY_PARAM_PUB),
                                p_octets(TSRN_PKEY_PARAM_PRIV),
                                p_end()};

const TSRN_PARAM *ml_dsa_gettable_params(void *)
{
    return kGettable;
}

// ---- generation ----

struct MlDsaGenCtx {
    // Kept so that ml_dsa_gen can create the key with the same library context and seed settings
    // as ml_dsa_new.
    void *provctx;
    char *propq;
    unsigned char seed[ML_DSA_SEED_BYTES];
    // 0 means that no seed was set; ml_dsa_gen tests this and not the seed bytes.
    size_t seed_len;
    int evp_type;
};

const Key kGenKeys[] = {{TSRN_PKEY_PARAM_PROPERTIES, 0}, {TSRN_PKEY_PARAM_SEED, 1}};

int ml_dsa_gen_set_params(void *genctx, const TSRN_PARAM params[])
{
    auto *g = static_cast<MlDsaGenCtx *>(genctx);
    Decoded d;
    if (g == nullptr || !decode(params, kGenKeys, &d))
        return 0;
    if (d.p[1] != nullptr) {
        // Pointing buf at the array makes the getter copy into the context and not allocate, and
        // the size passed with it bounds the copy.
        void *buf = g->seed;
        if (!TSRN_PARAM_get_octet_string(d.p[1], &buf, sizeof(g->seed), &g->seed_len)) {
            // After a failed read the contents of the array are not to be relied on, so an earlier
            // seed is forgotten too.
            g->seed_len = 0;
            return 0;
        }
    }
    return d.p[0] == nullptr || replace_string(&g->propq, d.p[0]);
}

void ml_dsa_gen_cleanup(void *genctx)
{
    auto *g = static_cast<MlDsaGenCtx *>(genctx);
    if (g == nullptr)
        return;
    // The private key follows from the seed, so the seed is wiped before its memory is released.
    TESSARN_wipe(g->seed, sizeof(g->seed));
    TSRN_free(g->propq);
    TSRN_free(g);
}

template <int Type> void *ml_dsa_gen_init(void *provctx, int, const TSRN_PARAM params[])
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *g = static_cast<MlDsaGenCtx *>(TSRN_zalloc(sizeof(MlDsaGenCtx)));
    if (g == nullptr)
        return nullptr;
    g->provctx = provctx;
    // Fixes the variant for the later steps; ml_dsa_gen is no template and reads it from here.
    g->evp_type = Type;
    if (!ml_dsa_gen_set_params(g, params)) {
        ml_dsa_gen_cleanup(g);
        return nullptr;
    }
    return g;
}

void *ml_dsa_gen(void *genctx, TSRN_CALLBACK *, void *)
{
    auto *g = static_cast<MlDsaGenCtx *>(genctx);
    if (!tsrn_prov_is_running() || g == nullptr)
        return nullptr;
    ML_DSA_KEY *key = tsrn_ml_dsa_kmgmt_key_new(g->provctx, g->propq, g->evp_type);
    if (key == nullptr)
        return nullptr;
    // With a seed the key first becomes a pre-key, and generation then derives the pair from it.
    // The context keeps its seed, so calling gen again gives the same key pair. Without one the
    // key goes into generation empty.
    if (g->seed_len != 0 &&
        !tsrn_ml_dsa_set_prekey(key, 0, 0, g->seed, g->seed_len, nullptr, 0)) {
        tsrn_ml_dsa_key_free(key);
        return nullptr;
    }
    if (!tsrn_ml_dsa_generate_key(key)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GENERATE_KEY);
        tsrn_ml_dsa_key_free(key);
        return nullptr;
    }
    return key;
}

const TSRN_PARAM kGenSettable[] = {p_octets(TSRN_PKEY_PARAM_SEED),
                                   p_utf8(TSRN_PKEY_PARAM_PROPERTIES), p_end()};

const TSRN_PARAM *ml_dsa_gen_settable_params(void *, void *)
{
    return kGenSettable;
}

}  // namespace

// Creates an unkeyed object for new, new-ex and generation, so that keys from these routes share
// the same seed settings. A null provider context leads to a null library context, and the caller
// owns the result.
ML_DSA_KEY *tsrn_ml_dsa_kmgmt_key_new(void *provctx, const char *propq, int evp_type)
{
    TSRN_LIB_CTX *libctx = provctx != nullptr ? libctx_of(provctx) : nullptr;
    ML_DSA_KEY *key = tsrn_ml_dsa_key_new(libctx, propq, evp_type);
    if (key == nullptr)
        return nullptr;
    const auto *ctx = static_cast<const TsrnProvCtx *>(provctx);
    // Each option puts its flag into exactly one of the two masks, so the outcome does not depend
    // on the flags a fresh key starts with. Retain on and prefer off, for instance, gives set the
    // retain flag and clr the prefer flag.
    int set = 0, clr = 0;
    (tsrn_prov_ctx_get_bool_param(ctx, "ml-dsa.retain_seed", 1) ? set : clr) |=
        ML_DSA_KEY_RETAIN_SEED;
    (tsrn_prov_ctx_get_bool_param(ctx, "ml-dsa.prefer_seed", 1) ? set : clr) |=
        ML_DSA_KEY_PREFER_SEED;
    // Passes null for both seed and private encoding, so this call changes flags and stores no key
    // material.
    tsrn_ml_dsa_set_prekey(key, set, clr, nullptr, 0, nullptr, 0);
    return key;
}

// Defines one variant's table. The bits argument is pasted into the name, so 44 gives
// tsrn_ml_dsa_44_keymgmt_functions, and type goes to the three templates new, new-ex and gen-init.
// The closing semicolon comes from the place of use.
#define ML_DSA_KEYMGMT(bits, type)                                                                 \
    extern const TSRN_DISPATCH_ENTRY tsrn_ml_dsa_##bits##_keymgmt_functions[] = {                  \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_NEW, ml_dsa_new<type>),                                       \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_NEW_EX, ml_dsa_new_ex<type>),                                 \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_FREE, ml_dsa_free),                                           \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_HAS, ml_dsa_has),                                             \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_MATCH, ml_dsa_match),                                         \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_VALIDATE, ml_dsa_validate),                                   \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_IMPORT, ml_dsa_import),                                       \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_IMPORT_TYPES, ml_dsa_import_types),                           \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_EXPORT, ml_dsa_export),                                       \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_EXPORT_TYPES, ml_dsa_export_types),                           \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_LOAD, ml_dsa_load),                                           \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GET_PARAMS, ml_dsa_get_params),                               \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GETTABLE_PARAMS, ml_dsa_gettable_params),                     \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_INIT, ml_dsa_gen_init<type>),                             \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_SET_PARAMS, ml_dsa_gen_set_params),                       \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_SETTABLE_PARAMS, ml_dsa_gen_settable_params),             \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN, ml_dsa_gen),                                             \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_CLEANUP, ml_dsa_gen_cleanup),                             \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_DUP, ml_dsa_dup),                                             \
        {0, nullptr},                                                                              \
    }

// The second number reaches tsrn_ml_dsa_key_new as the key type. Nothing here checks that it fits
// the first, so the two have to be changed together.
ML_DSA_KEYMGMT(44, 1457);
ML_DSA_KEYMGMT(65, 1458);
ML_DSA_KEYMGMT(87, 1459);
