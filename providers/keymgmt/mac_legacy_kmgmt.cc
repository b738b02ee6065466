// The key managers of the MAC-based signatures: "HMAC", "SIPHASH" and
// "POLY1305" share one table, "CMAC" adds a block cipher to the key.
#include "mac_legacy_kmgmt.h"

#include <cstring>

#include "keymgmt_common.h"
#include "tessarn/core_names.h"
#include "internal/refcount.h"

// Manages reference-counted MAC secrets and the contexts that generate them, published through two
// dispatch tables. A key starts empty and is filled by import or set-params, which both end in
// mac_key_fromdata, or it comes from generation: init builds a context, setters store the secret
// and cipher, and gen moves them into a new key. A secret buffer has one owner at a time, key or
// context, and its pointer and length change together because freeing needs both. The is_cmac
// flag, fixed at creation, decides whether an import loads a cipher.
PROV_MAC_KEY *tsrn_mac_key_new(TSRN_LIB_CTX *libctx, int is_cmac)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *key = static_cast<PROV_MAC_KEY *>(TSRN_zalloc(sizeof(PROV_MAC_KEY)));
    if (key == nullptr)
        return nullptr;
    // The creator holds this first reference, so one tsrn_mac_key_free balances the call. The
    // zeroed allocation leaves the secret, properties and cipher empty, which import and free
    // depend on.
    key->refcount = 1;
    key->libctx = libctx;
    key->is_cmac = is_cmac;
    return key;
}

// Adds a reference that the holder gives back with tsrn_mac_key_free. A result of 0 means none was
// taken, so the caller must not free.
int tsrn_mac_key_up_ref(PROV_MAC_KEY *key)
{
    if (!tsrn_prov_is_running())
        return 0;
    tsrn_ref_up(&key->refcount);
    return 1;
}

void tsrn_mac_key_free(PROV_MAC_KEY *key)
{
    if (key == nullptr)
        return;
    // Only the holder who brings the count to zero goes on: with two references the first call
    // leaves 1 and returns, the second leaves 0 and releases the key.
    if (tsrn_ref_down(&key->refcount) > 0)
        return;
    // The length is needed to clear the secret before its memory is given back.
    TSRN_secure_clear_free(key->priv_key, key->priv_key_len);
    TSRN_free(key->properties);
    tsrn_prov_cipher_reset(&key->cipher);
    TSRN_free(key);
}

namespace {

using namespace tsrn_km;

// Collects the inputs of a generation between gen init and gen cleanup. It owns its secret and
// cipher until gen_typed hands them to a key.
struct MacGenCtx {
    TSRN_LIB_CTX *libctx;
    int selection;
    unsigned char *priv_key;  // secure memory
    size_t priv_key_len;
    PROV_CIPHER_HOLDER cipher;
};

// Indexes into Decoded::p, shared by the import, set-params and generation lists so that their
// results can be passed on in the same way.
enum Slot { kPriv, kCipher, kProps };

void *mac_new(void *provctx)
{
    return tsrn_mac_key_new(libctx_of(provctx), 0);
}

void *cmac_new(void *provctx)
{
    return tsrn_mac_key_new(libctx_of(provctx), 1);
}

void mac_free(void *keydata)
{
    tsrn_mac_key_free(static_cast<PROV_MAC_KEY *>(keydata));
}

int mac_has(const void *keydata, int selection)
{
    const auto *key = static_cast<const PROV_MAC_KEY *>(keydata);
    if (!tsrn_prov_is_running() || key == nullptr)
        return 0;
    // Selections without the private-key bit are answered with 1 even for an empty key. A
    // zero-length secret counts as present, because copy_secret gives it a non-null buffer.
    if ((selection & TSRN_KEYMGMT_SELECT_PRIVATE_KEY) != 0 && key->priv_key == nullptr)
        return 0;
    return 1;
}

int mac_match(const void *keydata1, const void *keydata2, int selection)
{
    const auto *k1 = static_cast<const PROV_MAC_KEY *>(keydata1);
    const auto *k2 = static_cast<const PROV_MAC_KEY *>(keydata2);
    if (!tsrn_prov_is_running() || k1 == nullptr || k2 == nullptr)
        return 0;
    // Nothing but the secret and its cipher is compared, so without the private-key bit two keys
    // match whatever they hold.
    if ((selection & TSRN_KEYMGMT_SELECT_PRIVATE_KEY) == 0)
        return 1;
    // Presence and length have to agree before the contents are read: comparing a 32-byte secret
    // with a 16-byte one would run past the shorter buffer.
    if ((k1->priv_key == nullptr) != (k2->priv_key == nullptr) ||
        k1->priv_key_len != k2->priv_key_len ||
        (k1->cipher.cipher == nullptr) != (k2->cipher.cipher == nullptr))
        return 0;
    // Compares in constant time, so the duration does not show how many leading bytes agree.
    if (k1->priv_key != nullptr && CRYPTO_memcmp(k1->priv_key, k2->priv_key, k1->priv_key_len) != 0)
        return 0;
    // Goes by name and not by pointer, since two keys may hold separate objects for the same
    // cipher. The check above ensures that k2 has a cipher whenever k1 has one.
    if (k1->cipher.cipher != nullptr &&
        !EVP_CIPHER_is_a(k1->cipher.cipher, EVP_CIPHER_get0_name(k2->cipher.cipher)))
        return 0;
    return 1;
}

// Copies an octet-string secret into fresh secure memory of at least one
// byte; false (with "passed invalid argument" for another type) otherwise.
bool copy_secret(const TSRN_PARAM *p, bool allow_empty, unsigned char **out, size_t *out_len)
{
    if (p->data_type != TSRN_PARAM_OCTET_STRING) {
        ERR_raise(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);
        return false;
    }
    // Import allows an empty secret and generation does not; this refusal raises no error of its
    // own.
    if (p->data_bytes == 0 && !allow_empty)
        return false;
    // Asking for one byte when the length is 0 keeps the pointer non-null, so that null can go on
    // meaning "no secret" while *out_len reports 0.
    auto *buf =
        static_cast<unsigned char *>(TSRN_secure_malloc(p->data_bytes > 0 ? p->data_bytes : 1));
    if (buf == nullptr)
        return false;
    // An empty parameter may carry a null data pointer, which memcpy must not be given even for
    // zero bytes.
    if (p->data_bytes > 0)
        std::memcpy(buf, p->data, p->data_bytes);
    *out = buf;
    *out_len = p->data_bytes;
    return true;
}

// Applies the parameters in turn: secret, properties, then cipher. A null secret or property
// string leaves that field as it was, and a failure at a later step leaves the earlier fields
// changed.
int mac_key_fromdata(PROV_MAC_KEY *key, const TSRN_PARAM *priv, const TSRN_PARAM *cipher,
                     const TSRN_PARAM *props)
{
    if (priv != nullptr) {
        unsigned char *buf = nullptr;
        size_t len = 0;
        // The copy is made before the old secret is freed, so a failed copy leaves the key with
        // the secret it had.
        if (!copy_secret(priv, true, &buf, &len))
            return 0;
        TSRN_secure_clear_free(key->priv_key, key->priv_key_len);
        key->priv_key = buf;
        key->priv_key_len = len;
    }
    if (props != nullptr) {
        if (!replace_string(&key->properties, props)) {
            ERR_raise(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);
            return 0;
        }
    }
    // The key's flag decides this, not the parameters received, so a key with is_cmac 0 goes past
    // without loading a cipher.
    if (key->is_cmac && !tsrn_prov_cipher_load(&key->cipher, cipher, props, key->libctx)) {
        ERR_raise(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    // Success means that the key holds a secret, from this call or an earlier one. An import of
    // properties alone into an empty key stores them and still returns 0.
    return key->priv_key != nullptr ? 1 : 0;
}

const Key mac_import_keys[] = {{TSRN_PKEY_PARAM_PRIV, kPriv}, {TSRN_PKEY_PARAM_PROPERTIES, kProps}};
// Also read by cmac_gen_set_params, so a name added here is accepted by CMAC generation as well as
// import.
const Key cmac_import_keys[] = {{TSRN_PKEY_PARAM_CIPHER, kCipher},
                                {TSRN_PKEY_PARAM_PRIV, kPriv},
                                {TSRN_PKEY_PARAM_PROPERTIES, kProps}};

int import_with(void *keydata, int selection, const TSRN_PARAM params[], bool cmac)
{
    auto *key = static_cast<PROV_MAC_KEY *>(keydata);
    if (!tsrn_prov_is_running() || key == nullptr ||
        (selection & TSRN_KEYMGMT_SELECT_PRIVATE_KEY) == 0)
        return 0;
    Decoded d;
    // The lists have no end mark and differ in length, so each is passed to decode as an array;
    // picking one with ?: inside the argument would reduce it to a pointer and lose the count.
    if (!(cmac ? decode(params, cmac_import_keys, &d) : decode(params, mac_import_keys, &d)))
        return 0;
    return mac_key_fromdata(key, d.p[kPriv], d.p[kCipher], d.p[kProps]);
}

int mac_import(void *keydata, int selection, const TSRN_PARAM params[])
{
    return import_with(keydata, selection, params, false);
}

int cmac_import(void *keydata, int selection, const TSRN_PARAM params[])
{
    return import_with(keydata, selection, params, true);
}

const TSRN_PARAM mac_key_types[] = {p_octets(TSRN_PKEY_PARAM_PRIV),
                                    p_utf8(TSRN_PKEY_PARAM_PROPERTIES), p_end()};
const TSRN_PARAM cmac_key_types[] = {p_octets(TSRN_PKEY_PARAM_PRIV), p_utf8(TSRN_PKEY_PARAM_CIPHER),
                                     p_utf8(TSRN_PKEY_PARAM_PROPERTIES), p_end()};

// Answers for import and export alike; null tells the caller that the selection has nothing to
// transfer.
const TSRN_PARAM *mac_types(int selection)
{
    return (selection & TSRN_KEYMGMT_SELECT_PRIVATE_KEY) != 0 ? mac_key_types : nullptr;
}

const TSRN_PARAM *cmac_types(int selection)
{
    return (selection & TSRN_KEYMGMT_SELECT_PRIVATE_KEY) != 0 ? cmac_key_types : nullptr;
}

// Pushes the secret and the cipher name if the key holds them, then passes the list to the
// callback through export_built. The builder is freed on success and failure alike.
int mac_export(void *keydata, int selection, TSRN_CALLBACK *cb, void *cbarg)
{
    auto *key = static_cast<PROV_MAC_KEY *>(keydata);
    if (!tsrn_prov_is_running() || key == nullptr || cb == nullptr ||
        (selection & TSRN_KEYMGMT_SELECT_PRIVATE_KEY) == 0)
        return 0;
    TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
    if (bld == nullptr)
        return 0;
    int ok = 1;
    if (key->priv_key != nullptr)
        ok = TSRN_PARAM_BLD_push_octet_string(bld, TSRN_PKEY_PARAM_PRIV, key->priv_key,
                                              key->priv_key_len);
    if (ok && key->cipher.cipher != nullptr) {
        const char *name = EVP_CIPHER_get0_name(key->cipher.cipher);
        ok = TSRN_PARAM_BLD_push_utf8_string(bld, TSRN_PKEY_PARAM_CIPHER, name, std::strlen(name));
    }
    if (ok)
        ok = export_built(bld, cb, cbarg);
    TSRN_PARAM_BLD_free(bld);
    return ok;
}

// Fills in what was asked for and is held. A secret requested from an empty key is left unset
// while the call still returns 1, so the return value does not prove that a value was written.
int mac_get_params(void *keydata, TSRN_PARAM params[])
{
    auto *key = static_cast<PROV_MAC_KEY *>(keydata);
    static const char *const keys[] = {TSRN_PKEY_PARAM_PRIV, TSRN_PKEY_PARAM_CIPHER};
    if (key == nullptr || !no_repeats(params, keys))
        return 0;
    TSRN_PARAM *p;
    if (key->priv_key != nullptr &&
        (p = TSRN_PARAM_locate(params, TSRN_PKEY_PARAM_PRIV)) != nullptr &&
        !TSRN_PARAM_set_octet_string(p, key->priv_key, key->priv_key_len))
        return 0;
    if (key->is_cmac && key->cipher.cipher != nullptr &&
        (p = TSRN_PARAM_locate(params, TSRN_PKEY_PARAM_CIPHER)) != nullptr &&
        !TSRN_PARAM_set_utf8_string(p, EVP_CIPHER_get0_name(key->cipher.cipher)))
        return 0;
    return 1;
}

const TSRN_PARAM mac_gettable[] = {p_octets(TSRN_PKEY_PARAM_PRIV), p_end()};
const TSRN_PARAM cmac_gettable[] = {p_octets(TSRN_PKEY_PARAM_PRIV), p_utf8(TSRN_PKEY_PARAM_CIPHER),
                                    p_end()};

const TSRN_PARAM *mac_gettable_params(void *)
{
    return mac_gettable;
}

const TSRN_PARAM *cmac_gettable_params(void *)
{
    return cmac_gettable;
}

int mac_set_params(void *keydata, const TSRN_PARAM params[])
{
    auto *key = static_cast<PROV_MAC_KEY *>(keydata);
    static const Key keys[] = {{TSRN_PKEY_PARAM_PRIV, kPriv}};
    Decoded d;
    if (key == nullptr || !decode(params, keys, &d))
        return 0;
    // Returning here makes an empty request succeed; mac_key_fromdata would report 0 for a key
    // that has no secret yet.
    if (d.p[kPriv] == nullptr)
        return 1;
    return mac_key_fromdata(key, d.p[kPriv], nullptr, nullptr);
}

const TSRN_PARAM mac_settable[] = {p_octets(TSRN_PKEY_PARAM_PRIV), p_end()};

const TSRN_PARAM *mac_settable_params(void *)
{
    return mac_settable;
}

// ---- generation ----

void mac_gen_cleanup(void *genctx)
{
    // Also called by gen_init_with when a setter fails, so it has to cope with a partly filled
    // context. After a successful move the secret is null with length 0, and the new key's buffer
    // is not touched.
    auto *g = static_cast<MacGenCtx *>(genctx);
    if (g == nullptr)
        return;
    TSRN_secure_clear_free(g->priv_key, g->priv_key_len);
    tsrn_prov_cipher_reset(&g->cipher);
    TSRN_free(g);
}

bool gen_set_priv(MacGenCtx *g, const TSRN_PARAM *priv)
{
    if (priv == nullptr)
        return true;
    unsigned char *buf = nullptr;
    size_t len = 0;
    // An empty secret is refused here, and the one set earlier then stays in place.
    if (!copy_secret(priv, false, &buf, &len))
        return false;
    TSRN_secure_clear_free(g->priv_key, g->priv_key_len);
    g->priv_key = buf;
    g->priv_key_len = len;
    return true;
}

int mac_gen_set_params(void *genctx, const TSRN_PARAM params[])
{
    auto *g = static_cast<MacGenCtx *>(genctx);
    static const Key keys[] = {{TSRN_PKEY_PARAM_PRIV, kPriv}};
    Decoded d;
    if (g == nullptr || !decode(params, keys, &d))
        return 0;
    return gen_set_priv(g, d.p[kPriv]) ? 1 : 0;
}

int cmac_gen_set_params(void *genctx, const TSRN_PARAM params[])
{
    auto *g = static_cast<MacGenCtx *>(genctx);
    Decoded d;
    if (g == nullptr || !decode(params, cmac_import_keys, &d) || !gen_set_priv(g, d.p[kPriv]))
        return 0;
    // Runs after the secret has been stored, so a cipher that cannot be loaded leaves the new
    // secret in the context.
    if (!tsrn_prov_cipher_load(&g->cipher, d.p[kCipher], d.p[kProps], g->libctx)) {
        ERR_raise(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    return 1;
}

void *gen_init_with(void *provctx, int selection, const TSRN_PARAM params[],
                    int (*set)(void *, const TSRN_PARAM[]))
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *g = static_cast<MacGenCtx *>(TSRN_zalloc(sizeof(MacGenCtx)));
    if (g == nullptr)
        return nullptr;
    // Has to be set before the setter runs, because the CMAC setter loads its cipher in this
    // library context.
    g->libctx = libctx_of(provctx);
    g->selection = selection;
    if (!set(g, params)) {
        mac_gen_cleanup(g);
        return nullptr;
    }
    return g;
}

void *mac_gen_init(void *provctx, int selection, const TSRN_PARAM params[])
{
    return gen_init_with(provctx, selection, params, mac_gen_set_params);
}

void *cmac_gen_init(void *provctx, int selection, const TSRN_PARAM params[])
{
    return gen_init_with(provctx, selection, params, cmac_gen_set_params);
}

// The secret moves from the context into the key, so a second gen on the
// same context has none.
void *gen_typed(void *genctx, int is_cmac)
{
    auto *g = static_cast<MacGenCtx *>(genctx);
    if (!tsrn_prov_is_running() || g == nullptr)
        return nullptr;
    PROV_MAC_KEY *key = tsrn_mac_key_new(g->libctx, is_cmac);
    if (key == nullptr) {
        ERR_raise(ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // Without a key pair in the selection the key is returned empty and the context keeps what it
    // holds.
    if (!has_keypair(g->selection))
        return key;
    // Generation adopts the secret set on the context and does not make a random one, so a missing
    // secret is an error.
    if (g->priv_key == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY);
        tsrn_mac_key_free(key);
        return nullptr;
    }
    // The step that can fail comes before the secret moves: on failure the key freed here has no
    // secret and the context still owns its own.
    if (!tsrn_prov_cipher_copy(&key->cipher, &g->cipher)) {
        ERR_raise(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
        tsrn_mac_key_free(key);
        return nullptr;
    }
    tsrn_prov_cipher_reset(&g->cipher);
    key->priv_key = g->priv_key;
    key->priv_key_len = g->priv_key_len;
    // Ends the context's ownership; otherwise mac_gen_cleanup would free the buffer that the key
    // now uses.
    g->priv_key = nullptr;
    g->priv_key_len = 0;
    return key;
}

void *mac_gen(void *genctx, TSRN_CALLBACK *, void *)
{
    return gen_typed(genctx, 0);
}

// CMAC keys made by generation are CMAC keys too, so their cipher counts
// in later settings.
void *cmac_gen(void *genctx, TSRN_CALLBACK *, void *)
{
    return gen_typed(genctx, 1);
}

const TSRN_PARAM mac_gen_settable[] = {p_octets(TSRN_PKEY_PARAM_PRIV), p_end()};
const TSRN_PARAM cmac_gen_settable[] = {p_octets(TSRN_PKEY_PARAM_PRIV),
                                        p_utf8(TSRN_PKEY_PARAM_CIPHER),
                                        p_utf8(TSRN_PKEY_PARAM_PROPERTIES), p_end()};

const TSRN_PARAM *mac_gen_settable_params(void *, void *)
{
    return mac_gen_settable;
}

const TSRN_PARAM *cmac_gen_settable_params(void *, void *)
{
    return cmac_gen_settable;
}

}  // namespace

// Entries that are the same for both tables. The list ends without a comma, which the place of use
// supplies.
#define MAC_COMMON_FUNCTIONS                                                                       \
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_FREE, mac_free), TSRN_KM_FN(TSRN_FUNC_KEYMGMT_HAS, mac_has),      \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_MATCH, mac_match),                                            \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_EXPORT, mac_export),                                          \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GET_PARAMS, mac_get_params),                                  \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_SET_PARAMS, mac_set_params),                                  \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_SETTABLE_PARAMS, mac_settable_params),                        \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_CLEANUP, mac_gen_cleanup)

// The extern is needed for other files to see the table, since a const object at namespace scope
// is otherwise local to its file.
extern const TSRN_DISPATCH_ENTRY tsrn_mac_legacy_keymgmt_functions[] = {
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_NEW, mac_new),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_IMPORT, mac_import),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_IMPORT_TYPES, mac_types),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_EXPORT_TYPES, mac_types),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GETTABLE_PARAMS, mac_gettable_params),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_INIT, mac_gen_init),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_SET_PARAMS, mac_gen_set_params),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_SETTABLE_PARAMS, mac_gen_settable_params),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN, mac_gen),
    MAC_COMMON_FUNCTIONS,
    {0, nullptr},
};

// Replaces the functions that create keys or list and decode the cipher. Export and get-params
// stay shared, as they look at the cipher the key holds.
extern const TSRN_DISPATCH_ENTRY tsrn_cmac_legacy_keymgmt_functions[] = {
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_NEW, cmac_new),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_IMPORT, cmac_import),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_IMPORT_TYPES, cmac_types),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_EXPORT_TYPES, cmac_types),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GETTABLE_PARAMS, cmac_gettable_params),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_INIT, cmac_gen_init),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_SET_PARAMS, cmac_gen_set_params),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_SETTABLE_PARAMS, cmac_gen_settable_params),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN, cmac_gen),
    MAC_COMMON_FUNCTIONS,
    {0, nullptr},
};
