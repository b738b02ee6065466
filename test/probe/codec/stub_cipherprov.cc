// The stub-cipher provider (see stub_cipherprov.h). Every algorithm row
// carries "provider=stub-cipher", so only a query that names the provider
// reaches it; the module is built for the tests and never installed: its
// key generation writes one fixed key and its cipher is no cipher at all.
#include <cstring>

#include "stub_cipherprov.h"
#include "tessarn/core.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/core_names.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/libctx.h"
#include "tessarn/params.h"
#include "tessarn/proverr.h"
#include "tessarn/provider.h"

namespace {

// Dispatch entries hold one generic function pointer type, so the real signature is lost here. The
// function ID next to it tells the caller which signature to cast back to, and the compiler cannot
// catch a mismatch.
#define FN(f) reinterpret_cast<TSRN_FUNC_PTR>(f)
// Source name recorded with each allocation, release and raised error.
const char kSource[] = "test/stub_cipherprov";
// Must stay a power of two: stub_update wraps the key index with a mask of kKeyLen - 1.
constexpr size_t kKeyLen = 16;
constexpr size_t kNameLen = 32;

// One layout serves as key object and as cipher context.
struct StubKey {
    char name[kNameLen];  // NUL-terminated, at most 31 characters
    // All zero until an import, a generation or a key init fills it. A zero key makes the XOR
    // leave data unchanged.
    unsigned char key[kKeyLen];
};

// What generation writes, whatever the parameters held.
constexpr unsigned char kDefaultKey[kKeyLen] = {0x5a, 0x5a, 0x5a, 0x5a, 0xa5, 0xa5, 0xa5, 0xa5,
                                                0x3c, 0x3c, 0x3c, 0x3c, 0xc3, 0xc3, 0xc3, 0xc3};

// Takes the line and function from the caller, so the error names the place that failed and not
// this helper. It is added after any error the parameter library raised, which makes it the
// newest.
void raise_set_param(int line, const char *func)
{
    ERR_new();
    ERR_set_debug(kSource, line, func);
    ERR_set_error(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER, nullptr);
}

// The zero fill is relied on elsewhere: it means no name, and it supplies the missing bytes of a
// short key. Returns null when the allocation fails.
StubKey *new_record()
{
    return static_cast<StubKey *>(CRYPTO_zalloc(sizeof(StubKey), kSource, __LINE__));
}

// Key bytes are wiped before the record goes.
void free_record(void *rec)
{
    // The size covers the whole record, name included. One function can serve the key manager and
    // both cipher tables because key objects and contexts share a layout.
    CRYPTO_clear_free(rec, sizeof(StubKey), kSource, __LINE__);
}

#define PARAM(key, type, size) {key, type, nullptr, size, 0}
#define PARAM_END {nullptr, 0, nullptr, 0, 0}
const TSRN_PARAM kKeySettable[] = {
    PARAM("key_name", TSRN_PARAM_UTF8_STRING, 0),
    PARAM("raw-bytes", TSRN_PARAM_OCTET_STRING, 0),
    PARAM_END,
};
const TSRN_PARAM kCtxGettable[] = {
    PARAM(TSRN_CIPHER_PARAM_KEYLEN, TSRN_PARAM_UNSIGNED_INTEGER, sizeof(size_t)),
    PARAM(TSRN_CIPHER_PARAM_BLOCK_SIZE, TSRN_PARAM_UNSIGNED_INTEGER, sizeof(size_t)),
    PARAM_END,
};
const TSRN_PARAM kCtxSettable[] = {
    PARAM("key_name", TSRN_PARAM_UTF8_STRING, 0),
    PARAM_END,
};

// ---- Cipher ----

void *stub_newctx(void *)
{
    return new_record();
}

// Copies the whole record, so the context no longer depends on the key object, which may be freed
// first. A null key object keeps the key already in the context and still succeeds. The IV and the
// parameters are ignored.
int stub_init_skey(void *ctx, void *keydata, const unsigned char *, size_t, const TSRN_PARAM *)
{
    if (keydata != nullptr)
        memcpy(ctx, keydata, sizeof(StubKey));
    return 1;
}

// Update and one-shot cipher in both directions: XOR with the key, the key
// index starting at 0 on every call. In place is allowed.
int stub_update(void *ctx, unsigned char *out, size_t *outl, size_t outsize,
                const unsigned char *in, size_t inl)
{
    const auto *k = static_cast<const StubKey *>(ctx);
    // Checked before anything is written, so a refused call leaves both the output and *outl as
    // they were.
    if (out == nullptr || outsize < inl)
        return 0;
    // Copies first and then works on the output alone, so one loop serves separate and in-place
    // buffers. memmove also allows buffers that partly overlap, and an empty input is never
    // touched.
    if (out != in && inl > 0)
        memmove(out, in, inl);
    // The mask wraps the index: for 20 bytes, i = 16 uses key byte 0 and i = 19 uses key byte 3.
    for (size_t i = 0; i < inl; i++)
        out[i] ^= k->key[i & (kKeyLen - 1)];
    *outl = inl;
    return 1;
}

// Update writes all its input at once and holds nothing back, so there is never a remainder to
// give out.
int stub_final(void *, unsigned char *, size_t *outl, size_t)
{
    *outl = 0;
    return 1;
}

// Stores each answer the list asks for; keys it does not hold are skipped.
int answer(TSRN_PARAM params[], const char *k1, size_t v1, const char *k2, size_t v2, int line,
           const char *func)
{
    // The two keys are handled in turn. If the second cannot be stored, the call fails but the
    // first answer has already been written.
    TSRN_PARAM *p = TSRN_PARAM_locate(params, k1);
    if (p != nullptr && !TSRN_PARAM_set_size_t(p, v1)) {
        raise_set_param(line, func);
        return 0;
    }
    p = TSRN_PARAM_locate(params, k2);
    if (p != nullptr && !TSRN_PARAM_set_size_t(p, v2)) {
        raise_set_param(line, func);
        return 0;
    }
    return 1;
}

// The algorithm's key length is 1, while a context reports 16.
int stub_get_params(TSRN_PARAM params[])
{
    return answer(params, TSRN_CIPHER_PARAM_KEYLEN, 1, TSRN_CIPHER_PARAM_BLOCK_SIZE, 1, __LINE__,
                  "stub_get_params");
}

// Reads nothing from the context, so the answers are the same for every context, keyed or not.
int stub_get_ctx_params(void *, TSRN_PARAM params[])
{
    return answer(params, TSRN_CIPHER_PARAM_IVLEN, 0, TSRN_CIPHER_PARAM_KEYLEN, kKeyLen, __LINE__,
                  "stub_get_ctx_params");
}

const TSRN_PARAM *stub_gettable_ctx_params(void *, void *)
{
    return kCtxGettable;
}

const TSRN_PARAM *stub_settable_ctx_params(void *, void *)
{
    return kCtxSettable;
}

// Update and the one-shot cipher share a function, as do the encrypt and decrypt init, because XOR
// is its own inverse. The entry with ID 0 ends the table and must stay last.
const TSRN_DISPATCH_ENTRY kCipherFull[] = {
    {TSRN_FUNC_CIPHER_NEWCTX, FN(stub_newctx)},
    {TSRN_FUNC_CIPHER_FREECTX, FN(free_record)},
    {TSRN_FUNC_CIPHER_DUPCTX, FN(stub_newctx)},  // the key is not carried over
    {TSRN_FUNC_CIPHER_UPDATE, FN(stub_update)},
    {TSRN_FUNC_CIPHER_FINAL, FN(stub_final)},
    {TSRN_FUNC_CIPHER_CIPHER, FN(stub_update)},
    {TSRN_FUNC_CIPHER_GET_PARAMS, FN(stub_get_params)},
    {TSRN_FUNC_CIPHER_GET_CTX_PARAMS, FN(stub_get_ctx_params)},
    {TSRN_FUNC_CIPHER_GETTABLE_CTX_PARAMS, FN(stub_gettable_ctx_params)},
    {TSRN_FUNC_CIPHER_SETTABLE_CTX_PARAMS, FN(stub_settable_ctx_params)},
    {TSRN_FUNC_CIPHER_ENCRYPT_SKEY_INIT, FN(stub_init_skey)},
    {TSRN_FUNC_CIPHER_DECRYPT_SKEY_INIT, FN(stub_init_skey)},
    {0, nullptr},
};

// The variant without a get-parameters function.
const TSRN_DISPATCH_ENTRY kCipherReduced[] = {
    {TSRN_FUNC_CIPHER_NEWCTX, FN(stub_newctx)},
    {TSRN_FUNC_CIPHER_FREECTX, FN(free_record)},
    {TSRN_FUNC_CIPHER_CIPHER, FN(stub_update)},
    {0, nullptr},
};

// ---- Key manager ----

int ctx_from_key_params(StubKey *k, const TSRN_PARAM *params)
{
    const TSRN_PARAM *p = TSRN_PARAM_locate_const(params, "key_name");
    if (p != nullptr) {
        // The name is read into a zeroed buffer first, so a failed read does not touch the record,
        // and a short name also clears what followed an older one. The size passed includes the
        // terminator, which limits names to 31 characters.
        char name[kNameLen] = {};
        char *pname = name;
        if (!TSRN_PARAM_get_utf8_string(p, &pname, sizeof(name))) {
            raise_set_param(__LINE__, "ctx_from_key_params");
            return 0;
        }
        memcpy(k->name, name, sizeof(name));
    }
    p = TSRN_PARAM_locate_const(params, "raw-bytes");
    // Copies at most 16 bytes: 20 given bytes are cut to 16, while 5 given bytes leave the other
    // 11 as they were, which is zero in a new record.
    if (p != nullptr && p->data != nullptr)
        memcpy(k->key, p->data, p->data_bytes < kKeyLen ? p->data_bytes : kKeyLen);
    return 1;
}

// The caller owns the returned record and releases it through the table's free entry. A refused
// parameter frees the half-filled record here and gives null.
void *stub_import(void *, int, const TSRN_PARAM params[])
{
    StubKey *k = new_record();
    if (k != nullptr && !ctx_from_key_params(k, params)) {
        free_record(k);
        return nullptr;
    }
    return k;
}

void *stub_generate(void *provctx, const TSRN_PARAM params[])
{
    // Import handles the name and its errors. The fixed key has to be written afterwards, since
    // import may have stored raw-bytes in the same field.
    auto *k = static_cast<StubKey *>(stub_import(provctx, 0, params));
    if (k != nullptr)
        memcpy(k->key, kDefaultKey, kKeyLen);
    return k;
}

int stub_export(void *keydata, int selection, TSRN_CALLBACK_CAPS *cb, void *cbarg)
{
    auto *k = static_cast<StubKey *>(keydata);
    // Two optional entries and the end marker. They point into the key record itself, without a
    // copy, so a callback that needs the values later must copy them.
    TSRN_PARAM params[3];
    TSRN_PARAM *p = params;
    if (selection & TSRN_SKEYMGMT_SELECT_PARAMETERS)
        *p++ = TSRN_PARAM_construct_utf8_string("key_name", k->name, strlen(k->name));
    if (selection & TSRN_SKEYMGMT_SELECT_SECRET_KEY)
        *p++ = TSRN_PARAM_construct_octet_string("raw-bytes", k->key, kKeyLen);
    *p = TSRN_PARAM_construct_end();
    // Called even when neither selection bit is set, with a list holding only the end marker. The
    // callback's result becomes the result of the export.
    return cb(params, cbarg);
}

// An unnamed key gives null and not an empty string. The returned pointer is into the record and
// is valid only as long as the key.
const char *stub_get_key_id(void *keydata)
{
    const auto *k = static_cast<const StubKey *>(keydata);
    return k != nullptr && k->name[0] != '\0' ? k->name : nullptr;
}

const TSRN_PARAM *stub_key_settable(void *)
{
    return kKeySettable;
}

const TSRN_DISPATCH_ENTRY kKeyManager[] = {
    {TSRN_FUNC_SKEYMGMT_FREE, FN(free_record)},
    {TSRN_FUNC_SKEYMGMT_GENERATE, FN(stub_generate)},
    {TSRN_FUNC_SKEYMGMT_IMPORT, FN(stub_import)},
    {TSRN_FUNC_SKEYMGMT_EXPORT, FN(stub_export)},
    {TSRN_FUNC_SKEYMGMT_GET_KEY_ID, FN(stub_get_key_id)},
    {TSRN_FUNC_SKEYMGMT_IMP_SETTABLE_PARAMS, FN(stub_key_settable)},
    {TSRN_FUNC_SKEYMGMT_GEN_SETTABLE_PARAMS, FN(stub_key_settable)},
    {0, nullptr},
};

// ---- Provider ----

const char kProps[] = "provider=stub-cipher";
// The row with a null name ends the list. Both ciphers share the property string and differ only
// in their tables.
const TSRN_ALGORITHM_ROW kCiphers[] = {
    {"stub_cipher", kProps, kCipherFull, nullptr},
    {"stub_cipher_no_getparams", kProps, kCipherReduced, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
// Two names for one table, so a key made under either name has the layout that stub_init_skey
// copies.
const TSRN_ALGORITHM_ROW kKeyManagers[] = {
    {"stub_cipher", kProps, kKeyManager, "Stub Cipher Key Management"},
    {"GENERIC-SECRET", kProps, kKeyManager, "Stub Generic Key Management"},
    {nullptr, nullptr, nullptr, nullptr},
};

// Sets *no_cache to 0 before looking at the operation, so it is also written when null is returned
// for an operation that is not offered. The rows are static and need no release.
const TSRN_ALGORITHM_ROW *stub_query(void *, int operation_id, int *no_cache)
{
    *no_cache = 0;
    switch (operation_id) {
    case TSRN_OP_CIPHER:
        return kCiphers;
    case TSRN_OP_SKEYMGMT:
        return kKeyManagers;
    default:
        return nullptr;
    }
}

// The provider context is the library context made in stub_init; the provider owns it and releases
// it here.
void stub_teardown(void *provctx)
{
    TSRN_LIB_CTX_free(static_cast<TSRN_LIB_CTX *>(provctx));
}

const TSRN_DISPATCH_ENTRY kProviderTable[] = {
    {TSRN_FUNC_PROVIDER_TEARDOWN, FN(stub_teardown)},
    {TSRN_FUNC_PROVIDER_QUERY_OPERATION, FN(stub_query)},
    {0, nullptr},
};

// The body of the module's entry and of the built-in init: the core handle
// and table are not used.
int stub_init(const TSRN_CORE_HANDLE *, const TSRN_DISPATCH_ENTRY *,
              const TSRN_DISPATCH_ENTRY **out, void **provctx)
{
    // The provider context is stored even on failure, when it is null, while the table is handed
    // out only on success.
    TSRN_LIB_CTX *libctx = TSRN_LIB_CTX_new();
    *provctx = libctx;
    if (libctx == nullptr)
        return 0;
    *out = kProviderTable;
    return 1;
}

}  // namespace

#ifdef STUB_CIPHER_MODULE
// The module's entry point: the only symbol it exports.
extern "C" __attribute__((visibility("default"))) int
TSRN_provider_init(const TSRN_CORE_HANDLE *handle, const TSRN_DISPATCH_ENTRY *in,
                   const TSRN_DISPATCH_ENTRY **out, void **provctx)
{
    return stub_init(handle, in, out, provctx);
}
#endif

// Registers the init function under the name and then loads it by that name, so the registration
// has to come first. Returns null if either step fails; otherwise the caller ends the use with
// stub_provider_finish.
TSRN_PROVIDER *stub_provider_start(TSRN_LIB_CTX *libctx)
{
    if (!TSRN_PROVIDER_add_builtin(libctx, "stub-cipher", stub_init))
        return nullptr;
    return TSRN_PROVIDER_try_load(libctx, "stub-cipher", 1);
}

// Gives back the provider that stub_provider_start returned; call it before freeing the library
// context.
void stub_provider_finish(TSRN_PROVIDER *prov)
{
    TSRN_PROVIDER_unload(prov);
}
