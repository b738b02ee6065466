// The symmetric-key managers "GENERIC-SECRET" and "AES": opaque secrets
// imported from raw bytes with optional metadata. AES keys are 16, 24 or 32
// bytes and only keys imported as AES export through the AES manager.
#include <cstring>

#include "../prov_secret_key.h"
#include "keymgmt_common.h"
#include "tessarn/core_names.h"

namespace {

using namespace tsrn_km;

// Builds symmetric key objects from a parameter array and gives their contents back through an
// export callback and getters. Both import functions run through generic_import, which decodes the
// array and copies the secret and its metadata into a zeroed PROV_SECRET_KEY; the AES one then
// checks the length and changes the key type. That type later decides whether aes_export passes
// the key on to generic_export. The key owns its buffers, the getters lend pointers into them, and
// generic_free ends their life. The two dispatch tables differ in import and export and share the
// rest.
constexpr int kGeneric = 1;
constexpr int kAes = 2;

// Indexes into Decoded::p; import_keys ties each parameter name to one, so a new entry needs both
// a slot here and a row there.
enum Slot { kRaw, kAlias, kKeyId, kOid, kAlgParams };

const Key import_keys[] = {{TSRN_PKEY_PARAM_RAW_BYTES, kRaw},
                           {TSRN_PKEY_PARAM_SKEY_ALIAS, kAlias},
                           {TSRN_PKEY_PARAM_SKEY_LOCAL_KEYID, kKeyId},
                           {TSRN_PKEY_PARAM_SKEY_ALGORITHM_OID, kOid},
                           {TSRN_PKEY_PARAM_SKEY_ALGORITHM_PARAMS, kAlgParams}};

// Also used on half-built keys when an import fails, which works because generic_import zeroes the
// object before filling it.
void generic_free(void *keydata)
{
    auto *key = static_cast<PROV_SECRET_KEY *>(keydata);
    if (key == nullptr)
        return;
    // The secret is wiped over its full length before release, so key->length must still match the
    // allocation here.
    TSRN_clear_free(key->data, key->length);
    TSRN_free(key->alias);
    TSRN_free(key->local_keyid);
    TSRN_free(key->algorithm_oid);
    TSRN_free(key->algorithm_params);
    TSRN_free(key);
}

// A copy of a non-empty octet string.
bool copy_octets(const TSRN_PARAM *p, unsigned char **out, size_t *len)
{
    // An empty string counts as a failure, so a zero-length secret or a zero-length metadata blob
    // makes the whole import fail.
    if (p->data_type != TSRN_PARAM_OCTET_STRING || p->data == nullptr || p->data_bytes == 0)
        return false;
    if ((*out = static_cast<unsigned char *>(TSRN_malloc(p->data_bytes))) == nullptr)
        return false;
    std::memcpy(*out, p->data, p->data_bytes);
    *len = p->data_bytes;
    return true;
}

// Metadata entries of the right type are copied; others are skipped. An
// alias with an embedded zero byte is refused.
bool import_metadata(PROV_SECRET_KEY *key, const Decoded &d)
{
    // On failure the fields copied so far stay in the key; the caller releases them with
    // generic_free.
    const TSRN_PARAM *p = d.p[kAlias];
    if (p != nullptr && p->data_type == TSRN_PARAM_UTF8_STRING) {
        const char *s = static_cast<const char *>(p->data);
        // strnlen stops at data_bytes, so the string need not be terminated. A size that counts
        // the terminator is refused: "abc" with data_bytes 4 gives n = 3, which differs from 4.
        const size_t n = s == nullptr ? 0 : strnlen(s, p->data_bytes);
        if (n != p->data_bytes) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_DATA);
            return false;
        }
        if ((key->alias = TSRN_strndup(s, n)) == nullptr)
            return false;
    }
    // Pairs each slot with the key fields it fills, so the three octet-string entries share one
    // loop.
    struct Blob {
        int slot;
        unsigned char **data;
        size_t *len;
    } blobs[] = {{kKeyId, &key->local_keyid, &key->local_keyid_len},
                 {kOid, &key->algorithm_oid, &key->algorithm_oid_len},
                 {kAlgParams, &key->algorithm_params, &key->algorithm_params_len}};
    for (const Blob &b : blobs) {
        p = d.p[b.slot];
        if (p != nullptr && p->data_type == TSRN_PARAM_OCTET_STRING &&
            !copy_octets(p, b.data, b.len))
            return false;
    }
    return true;
}

// The selection is ignored: raw bytes are required whatever it says, and metadata is taken
// whenever present.
void *generic_import(void *provctx, int, const TSRN_PARAM params[])
{
    if (!tsrn_prov_is_running())
        return nullptr;
    Decoded d;
    if (!decode(params, import_keys, &d) || d.p[kRaw] == nullptr ||
        d.p[kRaw]->data_type != TSRN_PARAM_OCTET_STRING)
        return nullptr;
    // Zeroed memory leaves absent metadata as null pointers with zero lengths, which the export
    // and the getters take to mean "not set".
    auto *key = static_cast<PROV_SECRET_KEY *>(TSRN_zalloc(sizeof(PROV_SECRET_KEY)));
    if (key == nullptr)
        return nullptr;
    key->libctx = libctx_of(provctx);
    key->key_type = kGeneric;
    if (!copy_octets(d.p[kRaw], &key->data, &key->length) || !import_metadata(key, d)) {
        generic_free(key);
        return nullptr;
    }
    return key;
}

void *aes_import(void *provctx, int selection, const TSRN_PARAM params[])
{
    // The key arrives here typed kGeneric and fully built, so a refused length has to free it.
    auto *key = static_cast<PROV_SECRET_KEY *>(generic_import(provctx, selection, params));
    if (key == nullptr)
        return nullptr;
    if (key->length != 16 && key->length != 24 && key->length != 32) {
        generic_free(key);
        return nullptr;
    }
    // Set after the length check, so a kAes key made here holds 16, 24 or 32 bytes.
    key->key_type = kAes;
    return key;
}

// Does not look at the key type. The callback is called once, even when neither selection bit
// matches and the array holds just its end marker.
int generic_export(void *keydata, int selection, TSRN_CALLBACK_CAPS *cb, void *cbarg)
{
    auto *key = static_cast<PROV_SECRET_KEY *>(keydata);
    if (!tsrn_prov_is_running() || key == nullptr || selection == 0 || cb == nullptr)
        return 0;
    // Room for the raw bytes, four metadata entries and the end marker: 1 + 4 + 1 = 6. Another
    // exported field needs a larger array.
    TSRN_PARAM params[6];
    size_t n = 0;
    if ((selection & TSRN_SKEYMGMT_SELECT_SECRET_KEY) != 0)
        params[n++] =
            TSRN_PARAM_construct_octet_string(TSRN_PKEY_PARAM_RAW_BYTES, key->data, key->length);
    if ((selection & TSRN_SKEYMGMT_SELECT_PARAMETERS) != 0) {
        if (key->alias != nullptr)
            params[n++] =
                TSRN_PARAM_construct_utf8_string(TSRN_PKEY_PARAM_SKEY_ALIAS, key->alias, 0);
        if (key->local_keyid != nullptr)
            params[n++] = TSRN_PARAM_construct_octet_string(TSRN_PKEY_PARAM_SKEY_LOCAL_KEYID,
                                                            key->local_keyid, key->local_keyid_len);
        if (key->algorithm_oid != nullptr)
            params[n++] = TSRN_PARAM_construct_octet_string(
                TSRN_PKEY_PARAM_SKEY_ALGORITHM_OID, key->algorithm_oid, key->algorithm_oid_len);
        if (key->algorithm_params != nullptr)
            params[n++] =
                TSRN_PARAM_construct_octet_string(TSRN_PKEY_PARAM_SKEY_ALGORITHM_PARAMS,
                                                  key->algorithm_params, key->algorithm_params_len);
    }
    params[n] = TSRN_PARAM_construct_end();
    // The array lives on this stack frame, so the callback must not keep a pointer to it.
    return cb(params, cbarg);
}

int aes_export(void *keydata, int selection, TSRN_CALLBACK_CAPS *cb, void *cbarg)
{
    auto *key = static_cast<PROV_SECRET_KEY *>(keydata);
    // A 16-byte secret imported through the generic manager is refused too: the type decides, not
    // the length.
    if (key == nullptr || key->key_type != kAes)
        return 0;
    return generic_export(keydata, selection, cb, cbarg);
}

// The alias serves as the key's identifier. The pointer belongs to the key and is valid until
// generic_free.
const char *generic_get_key_id(void *keydata)
{
    auto *key = static_cast<PROV_SECRET_KEY *>(keydata);
    return key == nullptr ? nullptr : key->alias;
}

// Returns 1 with a null pointer and zero length when the key has no local id, so callers must look
// at the pointer as well as the result.
int generic_get_local_key_id(void *keydata, const unsigned char **id, size_t *len)
{
    auto *key = static_cast<PROV_SECRET_KEY *>(keydata);
    if (key == nullptr || id == nullptr || len == nullptr)
        return 0;
    *id = key->local_keyid;
    *len = key->local_keyid_len;
    return 1;
}

int generic_get_algorithm_id(void *keydata, const unsigned char **oid, size_t *oid_len,
                             const unsigned char **params, size_t *params_len)
{
    auto *key = static_cast<PROV_SECRET_KEY *>(keydata);
    if (key == nullptr)
        return 0;
    // Each pointer and length pair is optional and is filled only when both halves are given. The
    // result says that a pair was written, not that the key holds a value for it.
    int any = 0;
    if (oid != nullptr && oid_len != nullptr) {
        *oid = key->algorithm_oid;
        *oid_len = key->algorithm_oid_len;
        any = 1;
    }
    if (params != nullptr && params_len != nullptr) {
        *params = key->algorithm_params;
        *params_len = key->algorithm_params_len;
        any = 1;
    }
    return any;
}

// The advertised counterpart of import_keys; a name added to one belongs in the other.
const TSRN_PARAM import_settable[] = {p_octets(TSRN_PKEY_PARAM_RAW_BYTES),
                                      p_utf8(TSRN_PKEY_PARAM_SKEY_ALIAS),
                                      p_octets(TSRN_PKEY_PARAM_SKEY_LOCAL_KEYID),
                                      p_octets(TSRN_PKEY_PARAM_SKEY_ALGORITHM_OID),
                                      p_octets(TSRN_PKEY_PARAM_SKEY_ALGORITHM_PARAMS),
                                      p_end()};

const TSRN_PARAM *generic_imp_settable_params(void *)
{
    return import_settable;
}

}  // namespace

// Has no trailing comma, so each table adds its own after the macro. An entry added here reaches
// both managers.
#define SKEY_COMMON_FUNCTIONS                                                                      \
    TSRN_KM_FN(TSRN_FUNC_SKEYMGMT_FREE, generic_free),                                             \
        TSRN_KM_FN(TSRN_FUNC_SKEYMGMT_GET_KEY_ID, generic_get_key_id),                             \
        TSRN_KM_FN(TSRN_FUNC_SKEYMGMT_IMP_SETTABLE_PARAMS, generic_imp_settable_params),           \
        TSRN_KM_FN(TSRN_FUNC_SKEYMGMT_GET_LOCAL_KEY_ID, generic_get_local_key_id),                 \
        TSRN_KM_FN(TSRN_FUNC_SKEYMGMT_GET_ALGORITHM_ID, generic_get_algorithm_id)

extern const TSRN_DISPATCH_ENTRY tsrn_generic_skeymgmt_functions[] = {
    TSRN_KM_FN(TSRN_FUNC_SKEYMGMT_IMPORT, generic_import),
    TSRN_KM_FN(TSRN_FUNC_SKEYMGMT_EXPORT, generic_export),
    SKEY_COMMON_FUNCTIONS,
    {0, nullptr},
};

extern const TSRN_DISPATCH_ENTRY tsrn_aes_skeymgmt_functions[] = {
    TSRN_KM_FN(TSRN_FUNC_SKEYMGMT_IMPORT, aes_import),
    TSRN_KM_FN(TSRN_FUNC_SKEYMGMT_EXPORT, aes_export),
    SKEY_COMMON_FUNCTIONS,
    {0, nullptr},
};
