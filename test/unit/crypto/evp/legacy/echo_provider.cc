// The parameter-echoing provider of the control translation tests.
#include "echo_provider.h"

#include <string.h>

#include "tessarn/core_dispatch.h"
#include "tessarn/core_dispatch_pkey.h"
#include "tessarn/params.h"

// Implements a provider that does no cryptography: parameters set on a context go into one
// process-wide map under their names, and the getters answer from that map. echo_provider_init
// hands out kProvider, whose query function picks a row table by operation, and the rows of one
// table share a single dispatch table. Contexts and key data are all the address of one dummy
// integer, so a value set through one operation can be read through another. The echo_put
// functions let a test plant a value before a getter runs. Nothing here empties the map, so
// entries last until overwritten.
long long EchoValue::number() const
{
    long long v = 0;
    // An int-sized signed value is copied whole to keep its sign: -1 is stored as four FF bytes,
    // which the loop below would turn into 4294967295.
    if (type == TSRN_PARAM_INTEGER && bytes.size() == sizeof(int)) {
        int i;
        memcpy(&i, bytes.data(), sizeof(i));
        return i;
    }
    // Reads the bytes as little-endian, starting from the last: {00, 08} gives 8, then 8 * 256 + 0
    // = 2048. Empty bytes give 0, since the index is tested before it is decremented.
    for (size_t i = bytes.size(); i-- > 0;)
        v = (v << 8) | bytes[i];
    return v;
}

std::map<std::string, EchoValue> &echo_store()
{
    // Built on the first call, so the map exists whenever a caller needs it, whatever the order of
    // static initialisation.
    static std::map<std::string, EchoValue> store;
    return store;
}

// Replaces both type and bytes of an earlier entry. The text is stored without a terminating null.
void echo_put_text(const std::string &key, const std::string &value)
{
    echo_store()[key] = EchoValue{TSRN_PARAM_UTF8_STRING, {value.begin(), value.end()}};
}

void echo_put_bytes(const std::string &key, const std::string &value)
{
    echo_store()[key] = EchoValue{TSRN_PARAM_OCTET_STRING, {value.begin(), value.end()}};
}

void echo_put_int(const std::string &key, int value)
{
    // Signed type and int size together select the sign-keeping branch of EchoValue::number when
    // the value is read back.
    EchoValue v{TSRN_PARAM_INTEGER, std::vector<unsigned char>(sizeof(int))};
    memcpy(v.bytes.data(), &value, sizeof(int));
    echo_store()[key] = v;
}

namespace {

// Dispatch tables hold functions of many signatures under one pointer type. The cast switches off
// the compiler's check, so each function must match the signature its id calls for.
#define FN(f) reinterpret_cast<TSRN_FUNC_PTR>(f)

// Only its address is used, as a non-null token; the value is never read or written here.
int dummy_ctx;

// Every parameter key of the control table, with the type providers use.
const TSRN_PARAM kParams[] = {
    {"distid", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"kdf-type", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"kdf-digest", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"kdf-outlen", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"kdf-ukm", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"cekalg", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"type", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"pbits", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"qbits", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"group", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"safeprime-generator", TSRN_PARAM_INTEGER, nullptr, 0, 0},
    {"pad", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"digest", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"encoding", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"ecdh-cofactor-mode", TSRN_PARAM_INTEGER, nullptr, 0, 0},
    {"pad-mode", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"mgf1-digest", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"saltlen", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"oaep-label", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"implicit-rejection", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"bits", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"e", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"primes", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"size", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"secret", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"seed", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"salt", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"key", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"info", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"mode", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"pass", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"n", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"r", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"p", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"maxmem_bytes", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"cipher", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"priv", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"algorithm-id", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

// Accepts any key, whether or not kParams lists it. A null array is allowed, as the init functions
// may be called without parameters, and with a repeated key the last one wins.
int echo_set(void *, const TSRN_PARAM params[])
{
    for (const TSRN_PARAM *p = params; p != nullptr && p->key != nullptr; p++) {
        EchoValue v{p->data_type, {}};
        const unsigned char *d = static_cast<const unsigned char *>(p->data);
        // A parameter without data still gets an entry, with its type and no bytes, and replaces
        // any older value.
        if (d != nullptr)
            v.bytes.assign(d, d + p->data_bytes);
        echo_store()[p->key] = v;
    }
    return 1;
}

// A key that is not in the map is left untouched and does not count as an error. The first setter
// that fails ends the loop, with earlier parameters already filled in.
int echo_get(void *, TSRN_PARAM params[])
{
    for (TSRN_PARAM *p = params; p->key != nullptr; p++) {
        auto it = echo_store().find(p->key);
        if (it == echo_store().end())
            continue;
        const EchoValue &v = it->second;
        int ok = 1;
        // The type the caller asks for decides the conversion, not the type that was stored.
        // Numbers are built from raw bytes and not parsed, so the stored text "A" read as an
        // integer gives 65.
        switch (p->data_type) {
        case TSRN_PARAM_INTEGER:
            ok = TSRN_PARAM_set_int(p, static_cast<int>(v.number()));
            break;
        case TSRN_PARAM_UNSIGNED_INTEGER:
            ok = TSRN_PARAM_set_uint(p, static_cast<unsigned int>(v.number()));
            break;
        case TSRN_PARAM_UTF8_STRING:
            ok = TSRN_PARAM_set_utf8_string(p, v.text().c_str());
            break;
        case TSRN_PARAM_OCTET_STRING:
            // A null buffer is a size query: the length is reported and nothing is copied.
            if (p->data == nullptr)
                p->return_size = v.bytes.size();
            else
                ok = TSRN_PARAM_set_octet_string(p, v.bytes.data(), v.bytes.size());
            break;
        case TSRN_PARAM_OCTET_PTR:
            // Passes the address of the stored bytes, not of a copy, so the pointer is good only
            // until that key is set again.
            ok = TSRN_PARAM_set_octet_ptr(p, v.bytes.data(), v.bytes.size());
            break;
        default:
            ok = 0;
        }
        if (!ok)
            return 0;
    }
    return 1;
}

const TSRN_PARAM *echo_list(void *, void *)
{
    return kParams;
}

void *newctx(void *)
{
    return &dummy_ctx;
}

// Signature contexts are created with an extra property query string, so they need a separate
// function from the other operations.
void *newctx_propq(void *, const char *)
{
    return &dummy_ctx;
}

void freectx(void *) {}

// Returns the same token, so a duplicated context shares its values with the original.
void *dupctx(void *c)
{
    return c;
}

// Parameters given at init land in the map just as if they had been set afterwards. The context
// and key are ignored.
int init(void *, void *, const TSRN_PARAM params[])
{
    return echo_set(nullptr, params);
}

// The length is 1 with or without a buffer, so a size query and the real call agree. The signature
// is a single zero byte.
int sign(void *, unsigned char *sig, size_t *siglen, size_t, const unsigned char *, size_t)
{
    if (sig != nullptr)
        sig[0] = 0;
    *siglen = 1;
    return 1;
}

int verify(void *, const unsigned char *, size_t, const unsigned char *, size_t)
{
    return 1;
}

// Reports one byte but leaves the buffer as it was, so only the length means anything to a caller.
int derive(void *, unsigned char *, size_t *len, size_t)
{
    *len = 1;
    return 1;
}

int set_peer(void *, void *)
{
    return 1;
}

// Serves both encryption and decryption. The output length is set to the input length and no bytes
// are written.
int crypt(void *, unsigned char *, size_t *outlen, size_t, const unsigned char *, size_t inlen)
{
    *outlen = inlen;
    return 1;
}

// Key manager: key data is a token; generation contexts echo too.
void *km_new(void *)
{
    return &dummy_ctx;
}

void km_free(void *) {}

// Claims every part of a key is present, so a caller that asks before an operation is not turned
// away.
int km_has(const void *, int)
{
    return 1;
}

// Succeeds but drops the key's parameters, so unlike generation parameters they do not reach the
// map.
int km_import(void *, int, const TSRN_PARAM[])
{
    return 1;
}

void *km_gen_init(void *, int, const TSRN_PARAM params[])
{
    echo_set(nullptr, params);
    return &dummy_ctx;
}

const TSRN_PARAM *km_gen_list(void *, void *)
{
    return kParams;
}

void km_gen_cleanup(void *) {}

const TSRN_PARAM *km_types(int)
{
    return nullptr;
}

// Generation contexts can be set up, given parameters and read back, but the table lists no
// function that yields a key. The zero entry ends the table.
const TSRN_DISPATCH_ENTRY kKeymgmt[] = {
    {TSRN_FUNC_KEYMGMT_NEW, FN(km_new)},
    {TSRN_FUNC_KEYMGMT_FREE, FN(km_free)},
    {TSRN_FUNC_KEYMGMT_HAS, FN(km_has)},
    {TSRN_FUNC_KEYMGMT_IMPORT, FN(km_import)},
    {TSRN_FUNC_KEYMGMT_IMPORT_TYPES, FN(km_types)},
    {TSRN_FUNC_KEYMGMT_GEN_INIT, FN(km_gen_init)},
    {TSRN_FUNC_KEYMGMT_GEN_SET_PARAMS, FN(echo_set)},
    {TSRN_FUNC_KEYMGMT_GEN_SETTABLE_PARAMS, FN(km_gen_list)},
    {TSRN_FUNC_KEYMGMT_GEN_GET_PARAMS, FN(echo_get)},
    {TSRN_FUNC_KEYMGMT_GEN_GETTABLE_PARAMS, FN(km_gen_list)},
    {TSRN_FUNC_KEYMGMT_GEN_CLEANUP, FN(km_gen_cleanup)},
    {0, nullptr},
};

const TSRN_DISPATCH_ENTRY kSignature[] = {
    {TSRN_FUNC_SIGNATURE_NEWCTX, FN(newctx_propq)},
    {TSRN_FUNC_SIGNATURE_SIGN_INIT, FN(init)},
    {TSRN_FUNC_SIGNATURE_SIGN, FN(sign)},
    {TSRN_FUNC_SIGNATURE_VERIFY_INIT, FN(init)},
    {TSRN_FUNC_SIGNATURE_VERIFY, FN(verify)},
    {TSRN_FUNC_SIGNATURE_FREECTX, FN(freectx)},
    {TSRN_FUNC_SIGNATURE_DUPCTX, FN(dupctx)},
    {TSRN_FUNC_SIGNATURE_GET_CTX_PARAMS, FN(echo_get)},
    {TSRN_FUNC_SIGNATURE_GETTABLE_CTX_PARAMS, FN(echo_list)},
    {TSRN_FUNC_SIGNATURE_SET_CTX_PARAMS, FN(echo_set)},
    {TSRN_FUNC_SIGNATURE_SETTABLE_CTX_PARAMS, FN(echo_list)},
    {0, nullptr},
};

const TSRN_DISPATCH_ENTRY kKeyexch[] = {
    {TSRN_FUNC_KEYEXCH_NEWCTX, FN(newctx)},
    {TSRN_FUNC_KEYEXCH_INIT, FN(init)},
    {TSRN_FUNC_KEYEXCH_DERIVE, FN(derive)},
    {TSRN_FUNC_KEYEXCH_SET_PEER, FN(set_peer)},
    {TSRN_FUNC_KEYEXCH_FREECTX, FN(freectx)},
    {TSRN_FUNC_KEYEXCH_DUPCTX, FN(dupctx)},
    {TSRN_FUNC_KEYEXCH_SET_CTX_PARAMS, FN(echo_set)},
    {TSRN_FUNC_KEYEXCH_SETTABLE_CTX_PARAMS, FN(echo_list)},
    {TSRN_FUNC_KEYEXCH_GET_CTX_PARAMS, FN(echo_get)},
    {TSRN_FUNC_KEYEXCH_GETTABLE_CTX_PARAMS, FN(echo_list)},
    {0, nullptr},
};

const TSRN_DISPATCH_ENTRY kAsym[] = {
    {TSRN_FUNC_ASYM_CIPHER_NEWCTX, FN(newctx)},
    {TSRN_FUNC_ASYM_CIPHER_ENCRYPT_INIT, FN(init)},
    {TSRN_FUNC_ASYM_CIPHER_ENCRYPT, FN(crypt)},
    {TSRN_FUNC_ASYM_CIPHER_DECRYPT_INIT, FN(init)},
    {TSRN_FUNC_ASYM_CIPHER_DECRYPT, FN(crypt)},
    {TSRN_FUNC_ASYM_CIPHER_FREECTX, FN(freectx)},
    {TSRN_FUNC_ASYM_CIPHER_DUPCTX, FN(dupctx)},
    {TSRN_FUNC_ASYM_CIPHER_GET_CTX_PARAMS, FN(echo_get)},
    {TSRN_FUNC_ASYM_CIPHER_GETTABLE_CTX_PARAMS, FN(echo_list)},
    {TSRN_FUNC_ASYM_CIPHER_SET_CTX_PARAMS, FN(echo_set)},
    {TSRN_FUNC_ASYM_CIPHER_SETTABLE_CTX_PARAMS, FN(echo_list)},
    {0, nullptr},
};

// Registers the same dispatch table under each algorithm name, closed by a null row. The property
// "provider=echo" lets a fetch ask for these implementations by query.
#define ROWS(dispatch)                                                                        \
    {                                                                                          \
        {"RSA", "provider=echo", dispatch, nullptr},                                          \
            {"RSA-PSS", "provider=echo", dispatch, nullptr},                                  \
            {"DH", "provider=echo", dispatch, nullptr},                                       \
            {"DHX", "provider=echo", dispatch, nullptr},                                      \
            {"DSA", "provider=echo", dispatch, nullptr},                                      \
            {"EC", "provider=echo", dispatch, nullptr},                                       \
            {"SM2", "provider=echo", dispatch, nullptr},                                      \
            {"X25519", "provider=echo", dispatch, nullptr},                                   \
            {"X448", "provider=echo", dispatch, nullptr}, {nullptr, nullptr, nullptr, nullptr} \
    }

const TSRN_ALGORITHM_ROW kKeymgmtRows[] = ROWS(kKeymgmt);
const TSRN_ALGORITHM_ROW kSignatureRows[] = ROWS(kSignature);
const TSRN_ALGORITHM_ROW kKeyexchRows[] = ROWS(kKeyexch);
const TSRN_ALGORITHM_ROW kAsymRows[] = ROWS(kAsym);

// Operations other than these four get null, meaning no algorithms. The tables are static, so
// their rows stay valid after the call.
const TSRN_ALGORITHM_ROW *echo_query(void *, int operation_id, int *no_store)
{
    *no_store = 0;
    switch (operation_id) {
    case TSRN_OP_KEYMGMT:
        return kKeymgmtRows;
    case TSRN_OP_SIGNATURE:
        return kSignatureRows;
    case TSRN_OP_KEYEXCH:
        return kKeyexchRows;
    case TSRN_OP_ASYM_CIPHER:
        return kAsymRows;
    default:
        return nullptr;
    }
}

void echo_teardown(void *) {}

const TSRN_DISPATCH_ENTRY kProvider[] = {
    {TSRN_FUNC_PROVIDER_TEARDOWN, FN(echo_teardown)},
    {TSRN_FUNC_PROVIDER_QUERY_OPERATION, FN(echo_query)},
    {0, nullptr},
};

}  // namespace

// The core handle and the core's own functions are ignored, because nothing in this provider calls
// back. The provider context is the same token that the other functions use.
extern "C" int echo_provider_init(const TSRN_CORE_HANDLE *, const TSRN_DISPATCH_ENTRY *,
                                  const TSRN_DISPATCH_ENTRY **out, void **provctx)
{
    *out = kProvider;
    *provctx = &dummy_ctx;
    return 1;
}

#undef FN
#undef ROWS
