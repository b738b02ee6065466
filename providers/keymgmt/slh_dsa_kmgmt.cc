// The twelve SLH-DSA key managers: one per parameter set, sharing every
// operation but new and gen. The private key as exchanged is the whole
// 4n-byte area (SK.seed, SK.prf, PK.seed, PK.root), the public key its
// 2n-byte tail.
#include <cstring>

#include "crypto/slh_dsa.h"
#include "keymgmt_common.h"
#include "tessarn/core_names.h"

namespace {

using namespace tsrn_km;

// These bits are tested one at a time wherever the private and public halves get different
// treatment.
constexpr int kPriv = TSRN_KEYMGMT_SELECT_PRIVATE_KEY;
constexpr int kPub = TSRN_KEYMGMT_SELECT_PUBLIC_KEY;

// Position is meaning here: the template argument of slh_dsa_new and slh_dsa_gen indexes this
// array, so its order must agree with the numbers given to SLH_DSA_KEYMGMT at the bottom. Index 6,
// for example, is SLH-DSA-SHAKE-128s.
constexpr const char *kSetNames[] = {
    "SLH-DSA-SHA2-128s",  "SLH-DSA-SHA2-128f",  "SLH-DSA-SHA2-192s",  "SLH-DSA-SHA2-192f",
    "SLH-DSA-SHA2-256s",  "SLH-DSA-SHA2-256f",  "SLH-DSA-SHAKE-128s", "SLH-DSA-SHAKE-128f",
    "SLH-DSA-SHAKE-192s", "SLH-DSA-SHAKE-192f", "SLH-DSA-SHAKE-256s", "SLH-DSA-SHAKE-256f"};

// The callback receives no parameter set, so the set is baked in as a template argument and each
// dispatch table gets its own instantiation. A null provctx is accepted and yields a null library
// context.
template <int Set> void *slh_dsa_new(void *provctx)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    return tsrn_slh_dsa_key_new(provctx != nullptr ? libctx_of(provctx) : nullptr, nullptr,
                                kSetNames[Set]);
}

void slh_dsa_free(void *keydata)
{
    tsrn_slh_dsa_key_free(static_cast<SLH_DSA_KEY *>(keydata));
}

// The public half is required for any key selection, even one asking for the private half alone. A
// key holding only its public half answers 1 for kPub and 0 for kPriv. A selection without key
// parts is answered 1 even for an empty key, but a null key always gives 0.
int slh_dsa_has(const void *keydata, int selection)
{
    const auto *key = static_cast<const SLH_DSA_KEY *>(keydata);
    if (key == nullptr)
        return 0;
    if (!has_keypair(selection))
        return 1;
    return key->pub != nullptr && ((selection & kPriv) == 0 || key->has_priv);
}

int slh_dsa_match(const void *keydata1, const void *keydata2, int selection)
{
    const auto *k1 = static_cast<const SLH_DSA_KEY *>(keydata1);
    const auto *k2 = static_cast<const SLH_DSA_KEY *>(keydata2);
    if (!tsrn_prov_is_running() || k1 == nullptr || k2 == nullptr)
        return 0;
    return tsrn_slh_dsa_key_equal(k1, k2, selection);
}

// The unnamed last argument is ignored, so every check type gets the same checks.
int slh_dsa_validate(const void *keydata, int selection, int)
{
    const auto *key = static_cast<const SLH_DSA_KEY *>(keydata);
    if (key == nullptr)
        return 0;
    if (!has_keypair(selection))
        return 1;
    // Presence comes first, so the pairwise check below never sees a key lacking a half.
    if (!slh_dsa_has(key, selection))
        return 0;
    // The masked comparison needs all KEYPAIR bits; a selection of one half alone is satisfied by
    // presence.
    if ((selection & TSRN_KEYMGMT_SELECT_KEYPAIR) == TSRN_KEYMGMT_SELECT_KEYPAIR)
        return tsrn_slh_dsa_key_pairwise_check(key);
    return 1;
}

void *slh_dsa_dup(const void *keydata, int selection)
{
    if (!tsrn_prov_is_running() || keydata == nullptr)
        return nullptr;
    return tsrn_slh_dsa_key_dup(static_cast<const SLH_DSA_KEY *>(keydata), selection);
}

void *slh_dsa_load(const void *reference, size_t reference_sz)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    return take_reference(reference, reference_sz);
}

// The number beside each name is the slot in Decoded::p, so slh_dsa_import reads the public key
// from p[0] and the private key from p[1].
const Key kKeys[] = {{TSRN_PKEY_PARAM_PUB, 0}, {TSRN_PKEY_PARAM_PRIV, 1}};

// A failure in the first test leaves the key as it was, whereas a failure in
// tsrn_slh_dsa_key_fromdata empties it.
int slh_dsa_import(void *keydata, int selection, const TSRN_PARAM params[])
{
    auto *key = static_cast<SLH_DSA_KEY *>(keydata);
    Decoded d;
    if (!tsrn_prov_is_running() || key == nullptr || !decode(params, kKeys, &d) ||
        !has_keypair(selection))
        return 0;
    if (tsrn_slh_dsa_key_fromdata(key, d.p[0], d.p[1], (selection & kPriv) != 0))
        return 1;
    // A refused key leaves nothing behind.
    TESSARN_wipe(key->priv, sizeof(key->priv));
    // slh_dsa_has, export and get_params judge presence by pub and has_priv, so both must be reset
    // along with the wiped bytes, or the key would still pass as populated.
    key->pub = nullptr;
    key->has_priv = 0;
    return 0;
}

// The public key must be present even when only the private half is selected. The callback's
// return value becomes the result.
int slh_dsa_export(void *keydata, int selection, TSRN_CALLBACK *cb, void *cbarg)
{
    auto *key = static_cast<SLH_DSA_KEY *>(keydata);
    if (!tsrn_prov_is_running() || key == nullptr || cb == nullptr || !has_keypair(selection) ||
        key->pub == nullptr)
        return 0;
    const size_t n = tsrn_slh_dsa_key_get_n(key);
    // Room for the private key, the public key and the terminator. With n = 16 the two strings are
    // 64 and 32 bytes.
    TSRN_PARAM params[3];
    size_t i = 0;
    if ((selection & kPriv) != 0 && key->has_priv)
        params[i++] = TSRN_PARAM_construct_octet_string(TSRN_PKEY_PARAM_PRIV, key->priv, 4 * n);
    if ((selection & kPub) != 0)
        params[i++] = TSRN_PARAM_construct_octet_string(TSRN_PKEY_PARAM_PUB, key->pub, 2 * n);
    params[i] = TSRN_PARAM_construct_end();
    return cb(params, cbarg);
}

const TSRN_PARAM kKeyTypes[] = {p_octets(TSRN_PKEY_PARAM_PUB), p_octets(TSRN_PKEY_PARAM_PRIV),
                                p_end()};

const TSRN_PARAM *slh_dsa_types(int selection)
{
    return has_keypair(selection) ? kKeyTypes : nullptr;
}

// Slots 0 to 3 must follow the order of ints[] in slh_dsa_get_params; slots 4 to 6 are handled
// there one by one.
const Key kGetKeys[] = {{TSRN_PKEY_PARAM_BITS, 0},
                        {TSRN_PKEY_PARAM_SECURITY_BITS, 1},
                        {TSRN_PKEY_PARAM_MAX_SIZE, 2},
                        {TSRN_PKEY_PARAM_SECURITY_CATEGORY, 3},
                        {TSRN_PKEY_PARAM_PRIV, 4},
                        {TSRN_PKEY_PARAM_PUB, 5},
                        {TSRN_PKEY_PARAM_MANDATORY_DIGEST, 6}};

int slh_dsa_get_params(void *keydata, TSRN_PARAM params[])
{
    auto *key = static_cast<SLH_DSA_KEY *>(keydata);
    Decoded d;
    if (key == nullptr || !decode(params, kGetKeys, &d))
        return 0;
    auto at = [&d](int slot) { return const_cast<TSRN_PARAM *>(d.p[slot]); };
    const int n = (int)tsrn_slh_dsa_key_get_n(key);
    // Key size is that of the 2n-byte public key in bits, and security strength is n bytes in
    // bits: n = 16 gives 256 and 128, n = 32 gives 512 and 256.
    const int ints[] = {16 * n, 8 * n, (int)tsrn_slh_dsa_key_get_sig_len(key),
                        tsrn_slh_dsa_key_get_security_category(key)};
    // Parameters the caller did not ask for have null slots and are skipped. A failed write stops
    // the call, with earlier values already stored.
    for (int i = 0; i < 4; i++)
        if (at(i) != nullptr && !TSRN_PARAM_set_int(at(i), ints[i]))
            return 0;
    // An absent private half is no error: the parameter is left unset and the call goes on. The
    // public key below is treated the same way.
    if (at(4) != nullptr && key->has_priv && !TSRN_PARAM_set_octet_string(at(4), key->priv, 4 * n))
        return 0;
    if (at(5) != nullptr && key->pub != nullptr &&
        !TSRN_PARAM_set_octet_string(at(5), key->pub, 2 * n))
        return 0;
    return at(6) == nullptr || TSRN_PARAM_set_utf8_string(at(6), "");
}

const TSRN_PARAM kGettable[] = {p_int(TSRN_PKEY_PARAM_BITS),
                                p_int(TSRN_PKEY_PARAM_SECURITY_BITS),
                                p_int(TSRN_PKEY_PARAM_MAX_SIZE),
                                p_int(TSRN_PKEY_PARAM_SECURITY_CATEGORY),
                                p_utf8(TSRN_PKEY_PARAM_MANDATORY_DIGEST),
                                p_octets(TSRN_PKEY_PARAM_PUB),
                                p_octets(TSRN_PKEY_PARAM_PRIV),
                                p_end()};

const TSRN_PARAM *slh_dsa_gettable_params(void *)
{
    return kGettable;
}

// ---- generation ----

struct SlhDsaGenCtx {
    // Borrowed from the provider context; cleanup does not free it.
    TSRN_LIB_CTX *libctx;
    // Owned by this context: replaced through replace_string and freed in cleanup.
    char *propq;
    // Sized for the largest set, because the context learns its set only when slh_dsa_gen runs. A
    // seed is three n-byte values (SK.seed, SK.prf, PK.seed), so 48 bytes for n = 16; PK.root is
    // computed from them.
    unsigned char entropy[3 * SLH_DSA_MAX_N];
    // Zero means no seed was supplied, and slh_dsa_gen then passes a null pointer to the
    // generator.
    size_t entropy_len;
};

const Key kGenKeys[] = {{TSRN_PKEY_PARAM_PROPERTIES, 0}, {TSRN_PKEY_PARAM_SEED, 1}};

// Runs both from slh_dsa_gen_init and as its own dispatch entry, so later calls can override
// earlier values. The seed is stored before the property query, and stays stored if the latter
// fails.
int slh_dsa_gen_set_params(void *genctx, const TSRN_PARAM params[])
{
    auto *g = static_cast<SlhDsaGenCtx *>(genctx);
    Decoded d;
    if (g == nullptr || !decode(params, kGenKeys, &d))
        return 0;
    if (d.p[1] != nullptr) {
        void *buf = g->entropy;
        if (!TSRN_PARAM_get_octet_string(d.p[1], &buf, sizeof(g->entropy), &g->entropy_len)) {
            // Without this reset a failed read could leave a length that makes slh_dsa_gen use a
            // stale or partial seed.
            g->entropy_len = 0;
            return 0;
        }
    }
    return d.p[0] == nullptr || replace_string(&g->propq, d.p[0]);
}

void slh_dsa_gen_cleanup(void *genctx)
{
    auto *g = static_cast<SlhDsaGenCtx *>(genctx);
    if (g == nullptr)
        return;
    // The seed determines the private key, so it is erased before its memory is released.
    TESSARN_wipe(g->entropy, sizeof(g->entropy));
    TSRN_free(g->propq);
    TSRN_free(g);
}

void *slh_dsa_gen_init(void *provctx, int, const TSRN_PARAM params[])
{
    if (!tsrn_prov_is_running())
        return nullptr;
    // Zeroed memory matters: propq must start null and entropy_len at 0 before the parameters are
    // applied, and cleanup may run on a context that has received none.
    auto *g = static_cast<SlhDsaGenCtx *>(TSRN_zalloc(sizeof(SlhDsaGenCtx)));
    if (g == nullptr)
        return nullptr;
    g->libctx = provctx != nullptr ? libctx_of(provctx) : nullptr;
    if (!slh_dsa_gen_set_params(g, params)) {
        slh_dsa_gen_cleanup(g);
        return nullptr;
    }
    return g;
}

// The context is only read, so the caller still has to clean it up, and a supplied seed remains in
// force for further calls. The progress callback is ignored.
template <int Set> void *slh_dsa_gen(void *genctx, TSRN_CALLBACK *, void *)
{
    auto *g = static_cast<SlhDsaGenCtx *>(genctx);
    if (!tsrn_prov_is_running() || g == nullptr)
        return nullptr;
    SLH_DSA_KEY *key = tsrn_slh_dsa_key_new(g->libctx, g->propq, kSetNames[Set]);
    if (key == nullptr)
        return nullptr;
    SLH_DSA_HASH_CTX *hctx = tsrn_slh_dsa_hash_ctx_new(key);
    // A null hash context short-circuits to failure, so the generator is never called with one.
    const int ok = hctx != nullptr &&
                   tsrn_slh_dsa_generate_key(hctx, key, g->libctx, g->entropy_len != 0 ? g->entropy : nullptr,
                                             g->entropy_len);
    // Released before the result is examined, so both outcomes share this one call.
    tsrn_slh_dsa_hash_ctx_free(hctx);
    if (!ok) {
        tsrn_slh_dsa_key_free(key);
        return nullptr;
    }
    return key;
}

// Advertises the names that kGenKeys decodes; a new generation parameter needs an entry in both.
const TSRN_PARAM kGenSettable[] = {p_utf8(TSRN_PKEY_PARAM_PROPERTIES),
                                   p_octets(TSRN_PKEY_PARAM_SEED), p_end()};

const TSRN_PARAM *slh_dsa_gen_settable_params(void *, void *)
{
    return kGenSettable;
}

}  // namespace

// A namespace-scope const has internal linkage in C++, so extern is what lets other files link to
// the tables. The zero entry ends each one.
#define SLH_DSA_KEYMGMT(tag, set)                                                                  \
    extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_##tag##_keymgmt_functions[] = {                  \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_NEW, slh_dsa_new<set>),                                       \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_FREE, slh_dsa_free),                                          \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_HAS, slh_dsa_has),                                            \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_MATCH, slh_dsa_match),                                        \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_VALIDATE, slh_dsa_validate),                                  \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_IMPORT, slh_dsa_import),                                      \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_IMPORT_TYPES, slh_dsa_types),                                 \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_EXPORT, slh_dsa_export),                                      \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_EXPORT_TYPES, slh_dsa_types),                                 \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_LOAD, slh_dsa_load),                                          \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GET_PARAMS, slh_dsa_get_params),                              \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GETTABLE_PARAMS, slh_dsa_gettable_params),                    \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_INIT, slh_dsa_gen_init),                                  \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_SET_PARAMS, slh_dsa_gen_set_params),                      \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_SETTABLE_PARAMS, slh_dsa_gen_settable_params),            \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN, slh_dsa_gen<set>),                                       \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_CLEANUP, slh_dsa_gen_cleanup),                            \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_DUP, slh_dsa_dup),                                            \
        {0, nullptr},                                                                              \
    }

// The compiler cannot notice a tag paired with the wrong index from 0 to 11; such a table would
// simply create keys of another set. SHAKE indexes are the SHA2 ones plus 6, as in 192s: 2 and 8.
SLH_DSA_KEYMGMT(sha2_128s, 0);
SLH_DSA_KEYMGMT(sha2_128f, 1);
SLH_DSA_KEYMGMT(sha2_192s, 2);
SLH_DSA_KEYMGMT(sha2_192f, 3);
SLH_DSA_KEYMGMT(sha2_256s, 4);
SLH_DSA_KEYMGMT(sha2_256f, 5);
SLH_DSA_KEYMGMT(shake_128s, 6);
SLH_DSA_KEYMGMT(shake_128f, 7);
SLH_DSA_KEYMGMT(shake_192s, 8);
SLH_DSA_KEYMGMT(shake_192f, 9);
SLH_DSA_KEYMGMT(shake_256s, 10);
SLH_DSA_KEYMGMT(shake_256f, 11);
