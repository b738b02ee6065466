// The stub-cipher provider: loaded as a module by name (TESSARN_MODULES
// names the build folder), fetched through the high-level API, its
// operations run as one table of cases through its dispatch tables, and
// registered as a built-in provider with stub_provider_start.
#include <cstring>
#include <iterator>
#include <string>

#include "stub_cipherprov.h"
#include "tessarn/core.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/libctx.h"
#include "tessarn/params.h"
#include "tessarn/proverr.h"
#include "tessarn/provider.h"
#include "testutil.h"

namespace {

// The property query for each fetch through the high-level API. The provider's rows carry the same
// text, and case_query_operations compares against it, so the two strings must change together.
const char kProps[] = "provider=stub-cipher";
// The library context and the provider loaded into it, shared by the fetch test and the table of
// cases. setup_tests fills both before it registers a test, and cleanup_tests releases them.
TSRN_LIB_CTX *modctx = nullptr;
TSRN_PROVIDER *modprov = nullptr;

// The key record the provider keeps (name, then the 16 key bytes).
struct Rec {
    // The cases cast the provider's opaque pointers to this type and read the fields directly.
    // Sizes and order must therefore match StubKey in the provider: 32 bytes of name, then 16 of
    // key. If one side changes alone, the comparisons read the wrong bytes.
    char name[32];
    unsigned char key[16];
};

// Sixteen different byte values, so a comparison shows which key index was used: a key stream that
// starts at the wrong index cannot match.
const unsigned char kKey[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};

using NewCtx = void *(void *);
using FreeFn = void(void *);
using SkeyInit = int(void *, void *, const unsigned char *, size_t, const TSRN_PARAM *);
using Update = int(void *, unsigned char *, size_t *, size_t, const unsigned char *, size_t);
using Final = int(void *, unsigned char *, size_t *, size_t);
using GetParams = int(TSRN_PARAM *);
using GetCtxParams = int(void *, TSRN_PARAM *);
using CtxList = const TSRN_PARAM *(void *, void *);
using Import = void *(void *, int, const TSRN_PARAM *);
using Generate = void *(void *, const TSRN_PARAM *);
using Export = int(void *, int, TSRN_CALLBACK_CAPS *, void *);
using KeyId = const char *(void *);
using KeyList = const TSRN_PARAM *(void *);

// The dispatch table of the row `name` of operation op.
const TSRN_DISPATCH_ENTRY *impl_of(int op, const char *name)
{
    int no_store = -1;
    // The query goes through the provider object, not through a fetch, so it also reaches rows
    // that the high-level API refuses, such as the variant without get-parameters.
    const TSRN_ALGORITHM_ROW *rows = TSRN_PROVIDER_query_operation(modprov, op, &no_store);
    const TSRN_DISPATCH_ENTRY *found = nullptr;
    // An operation the provider does not offer gives a null row list, so the loop tests the list
    // itself as well as the null name that ends it. Names are compared whole and with case.
    for (const TSRN_ALGORITHM_ROW *r = rows; r != nullptr && r->algorithm_names != nullptr; r++)
        if (strcmp(r->algorithm_names, name) == 0)
            found = r->implementation;
    // The table pointer is still used after the rows are handed back. That works because the
    // provider's dispatch tables are static constants, which stay in place while modprov keeps the
    // module loaded.
    TSRN_PROVIDER_unquery_operation(modprov, op, rows);
    return found;
}

// Finds function id in the row's dispatch table and casts it to F. The cast is not checked: F must
// be the exact signature the provider gave that id, or the call is undefined. A missing row or id
// gives null, which case_param_lists uses to show that an entry is absent; most callers call the
// result at once and so need the entry to exist.
template <class F> F *fn(int op, const char *name, int id)
{
    for (const TSRN_DISPATCH_ENTRY *d = impl_of(op, name); d != nullptr && d->function_id != 0;
         d++)
        if (d->function_id == id)
            return reinterpret_cast<F *>(d->function);
    return nullptr;
}

// Looks only in the full cipher table. For the reduced variant, call fn with its row name.
template <class F> F *cipher_fn(int id)
{
    return fn<F>(TSRN_OP_CIPHER, "stub_cipher", id);
}

// The key manager is also listed under the name stub_cipher with the same table, so this row
// stands for both.
template <class F> F *key_fn(int id)
{
    return fn<F>(TSRN_OP_SKEYMGMT, "GENERIC-SECRET", id);
}

// The value the provider's init stored, which is handed back to the functions that take a provider
// context.
void *provctx()
{
    return TSRN_PROVIDER_get0_provider_ctx(modprov);
}

// A key imported with an optional name and optional raw bytes.
Rec *import_key(const char *name, const void *raw, size_t rawlen)
{
    // Room for both optional entries and the end marker. Entries are packed from the front, so
    // leaving one out makes the list shorter and leaves no gap that would end it early.
    TSRN_PARAM params[3];
    TSRN_PARAM *p = params;
    // The parameter points into this string, so it has to live until the import returns. The
    // import copies the bytes into its own record, and nothing refers to the string afterwards.
    std::string n = name != nullptr ? name : "";
    if (name != nullptr)
        *p++ = TSRN_PARAM_construct_utf8_string("key_name", n.data(), n.size());
    if (raw != nullptr)
        *p++ = TSRN_PARAM_construct_octet_string("raw-bytes", const_cast<void *>(raw), rawlen);
    *p = TSRN_PARAM_construct_end();
    // The caller owns the returned record and releases it with free_key. The result is null when
    // the import refuses a parameter, which the 32-character name case relies on. The selection 3
    // has no effect here, since stub_import ignores that argument.
    return static_cast<Rec *>(key_fn<Import>(TSRN_FUNC_SKEYMGMT_IMPORT)(provctx(), 3, params));
}

// The record was allocated inside the provider, so it goes back through the provider's own free
// entry.
void free_key(Rec *k)
{
    key_fn<FreeFn>(TSRN_FUNC_SKEYMGMT_FREE)(k);
}

// What an export handed the callback.
struct Exported {
    // Counts every entry, known or not, so a case can also notice an unexpected extra parameter.
    int count = 0;
    std::string name;
    std::string raw;
    bool has_name = false, has_raw = false;
};

// The export callback; arg is the Exported to fill. The parameters point into the live key record,
// so the values are copied out here and stay usable after the key is freed.
int collect(const TSRN_PARAM *params, void *arg)
{
    auto *e = static_cast<Exported *>(arg);
    for (const TSRN_PARAM *p = params; p->key != nullptr; p++) {
        e->count++;
        // The length comes from data_bytes, not from a terminator: key bytes may contain zero, and
        // the first byte of kKey does.
        const std::string v(static_cast<const char *>(p->data), p->data_bytes);
        // Name and type must both match. An entry with the right key but another type raises the
        // count and leaves its flag false.
        if (strcmp(p->key, "key_name") == 0 && p->data_type == TSRN_PARAM_UTF8_STRING) {
            e->has_name = true;
            e->name = v;
        } else if (strcmp(p->key, "raw-bytes") == 0 && p->data_type == TSRN_PARAM_OCTET_STRING) {
            e->has_raw = true;
            e->raw = v;
        }
    }
    return 1;
}

// The callback runs before the export function returns, so a local result can be passed by address
// and is complete on return.
Exported export_key(Rec *k, int selection)
{
    Exported e;
    key_fn<Export>(TSRN_FUNC_SKEYMGMT_EXPORT)(k, selection, collect, &e);
    return e;
}

// A cipher context holding a copy of key k (init with the key object).
void *keyed_ctx(Rec *k)
{
    // Context and key object stay separate: the init copies the record into the context, so each
    // must be freed by the caller, in either order.
    void *ctx = cipher_fn<NewCtx>(TSRN_FUNC_CIPHER_NEWCTX)(provctx());
    if (ctx != nullptr)
        cipher_fn<SkeyInit>(TSRN_FUNC_CIPHER_ENCRYPT_SKEY_INIT)(ctx, k, nullptr, 0, nullptr);
    return ctx;
}

void free_ctx(void *ctx)
{
    // Used for duplicated contexts too, as both kinds come from the same allocation function in
    // the provider.
    cipher_fn<FreeFn>(TSRN_FUNC_CIPHER_FREECTX)(ctx);
}

int update(void *ctx, unsigned char *out, size_t *outl, size_t outsize, const unsigned char *in,
           size_t inl)
{
    return cipher_fn<Update>(TSRN_FUNC_CIPHER_UPDATE)(ctx, out, outl, outsize, in, inl);
}

// The newest error is the provider's "failed to set parameter".
int last_error_is_set_param()
{
    // Looks at the error without removing it, so a case can still compare it with the oldest one.
    // Call ERR_clear_error before the operation under test, or an earlier failure could satisfy
    // the check.
    const unsigned long e = ERR_peek_last_error();
    return TEST_int_eq(ERR_GET_LIB(e), ERR_LIB_PROV)
           && TEST_int_eq(ERR_GET_REASON(e), PROV_R_FAILED_TO_SET_PARAMETER);
}

// ---- The cases ----

int case_name_31()
{
    // The longest name that fits: 31 characters and the terminator fill the 32-byte field exactly.
    const std::string name(31, 'n');
    Rec *k = import_key(name.c_str(), nullptr, 0);
    const int ok = TEST_ptr(k)
                   && TEST_str_eq(key_fn<KeyId>(TSRN_FUNC_SKEYMGMT_GET_KEY_ID)(k), name.c_str());
    free_key(k);
    return ok;
}

int case_name_32()
{
    // One character too many: 32 characters and a terminator need 33 bytes, so reading the name
    // into the 32-byte buffer fails and the import returns null.
    const std::string name(32, 'n');
    ERR_clear_error();
    Rec *k = import_key(name.c_str(), nullptr, 0);
    // The parameter library's own error comes first.
    const int ok = TEST_ptr_null(k) && last_error_is_set_param()
                   && TEST_true(ERR_peek_error() != ERR_peek_last_error());
    free_key(k);
    ERR_clear_error();
    return ok;
}

int case_name_wrong_type()
{
    char name[] = "typed";
    // Built by hand because import_key can only make key_name a UTF-8 string. Here the name is an
    // octet string, so it is the type and not the length that makes the read fail.
    TSRN_PARAM params[] = {TSRN_PARAM_construct_octet_string("key_name", name, 5),
                           TSRN_PARAM_construct_end()};
    ERR_clear_error();
    Rec *k = static_cast<Rec *>(key_fn<Import>(TSRN_FUNC_SKEYMGMT_IMPORT)(provctx(), 3, params));
    const int ok = TEST_ptr_null(k) && last_error_is_set_param();
    free_key(k);
    ERR_clear_error();
    return ok;
}

int case_raw_short()
{
    Rec *k = import_key(nullptr, kKey, 5);
    // Five bytes are given and the other eleven are expected to be zero, because the provider
    // starts from a zeroed record. No name was given either, so the key ID must be null and not an
    // empty string.
    static const unsigned char want[16] = {0x00, 0x11, 0x22, 0x33, 0x44};
    const int ok = TEST_ptr(k) && TEST_mem_eq(k->key, 16, want, 16)
                   && TEST_ptr_null(key_fn<KeyId>(TSRN_FUNC_SKEYMGMT_GET_KEY_ID)(k));
    free_key(k);
    return ok;
}

int case_raw_long()
{
    unsigned char raw[20];
    memcpy(raw, kKey, 16);
    // The four bytes past the key length hold a value that differs from the start of kKey. If they
    // wrapped round and overwrote the first key bytes, the comparison would fail.
    memset(raw + 16, 0xee, 4);
    Rec *k = import_key(nullptr, raw, sizeof(raw));
    const int ok = TEST_ptr(k) && TEST_mem_eq(k->key, 16, kKey, 16);
    free_key(k);
    return ok;
}

int case_generate_fixed_key()
{
    Generate *gen = key_fn<Generate>(TSRN_FUNC_SKEYMGMT_GENERATE);
    char name1[] = "gen-one", name2[] = "gen-two";
    unsigned char other[16];
    memset(other, 0x77, sizeof(other));
    // The names are passed with length 0, which leaves the length to the constructor. The checks
    // further down expect the whole names, so they cover this as well.
    TSRN_PARAM p1[] = {TSRN_PARAM_construct_utf8_string("key_name", name1, 0),
                       TSRN_PARAM_construct_octet_string("raw-bytes", const_cast<unsigned char *>(kKey), 16),
                       TSRN_PARAM_construct_end()};
    TSRN_PARAM p2[] = {TSRN_PARAM_construct_utf8_string("key_name", name2, 0),
                       TSRN_PARAM_construct_octet_string("raw-bytes", other, 16),
                       TSRN_PARAM_construct_end()};
    auto *k1 = static_cast<Rec *>(gen(provctx(), p1));
    auto *k2 = static_cast<Rec *>(gen(provctx(), p2));
    int ok = TEST_ptr(k1) && TEST_ptr(k2);
    if (ok) {
        // One key for every generation, whatever raw-bytes held; the names
        // come from the parameters.
        const Exported e = export_key(k1, 3);
        ok = TEST_true(e.has_name) && TEST_str_eq(e.name.c_str(), "gen-one")
             && TEST_true(e.has_raw) && TEST_size_t_eq(e.raw.size(), 16)
             && TEST_mem_eq(e.raw.data(), 16, k2->key, 16) && TEST_mem_ne(k1->key, 16, kKey, 16)
             && TEST_mem_ne(k2->key, 16, other, 16) && TEST_str_eq(k2->name, "gen-two");
    }
    free_key(k1);
    free_key(k2);
    return ok;
}

int case_xor_20_bytes()
{
    Rec *k = import_key(nullptr, kKey, 16);
    void *ctx = keyed_ctx(k);
    // XOR with zero leaves the key byte itself, so the output can be compared with kKey directly.
    // Twenty bytes go four past the key length and force the index to wrap.
    unsigned char zero[20] = {}, out[20];
    size_t outl = 0;
    // Zero input shows the key stream: bytes 16 to 19 take key bytes 0 to 3.
    const int ok = TEST_ptr(ctx) && TEST_true(update(ctx, out, &outl, sizeof(out), zero, 20))
                   && TEST_size_t_eq(outl, 20) && TEST_mem_eq(out, 16, kKey, 16)
                   && TEST_mem_eq(out + 16, 4, kKey, 4);
    free_ctx(ctx);
    free_key(k);
    return ok;
}

int case_key_index_per_call()
{
    Rec *k = import_key(nullptr, kKey, 16);
    void *ctx = keyed_ctx(k);
    // Ten is not a multiple of 16, so the two possible behaviours differ: a running index would
    // begin the second call at key byte 10, while a restarted one gives key bytes 0 to 9 again.
    unsigned char zero[10] = {}, out[20];
    size_t l1 = 0, l2 = 0;
    const int ok = TEST_ptr(ctx) && TEST_true(update(ctx, out, &l1, 10, zero, 10))
                   && TEST_true(update(ctx, out + 10, &l2, 10, zero, 10))
                   && TEST_mem_eq(out, 10, kKey, 10) && TEST_mem_eq(out + 10, 10, kKey, 10);
    free_ctx(ctx);
    free_key(k);
    return ok;
}

int case_in_place()
{
    Rec *k = import_key(nullptr, kKey, 16);
    void *ctx = keyed_ctx(k);
    unsigned char buf[16] = {}, zero[16] = {};
    size_t outl = 0;
    // The one-shot entry has the same signature as update, so the Update type fits. The first pass
    // turns zeros into the key, and the second applies the same key to that and brings the zeros
    // back.
    Update *oneshot = cipher_fn<Update>(TSRN_FUNC_CIPHER_CIPHER);
    const int ok = TEST_ptr(ctx) && TEST_true(oneshot(ctx, buf, &outl, 16, buf, 16))
                   && TEST_mem_eq(buf, 16, kKey, 16)
                   && TEST_true(oneshot(ctx, buf, &outl, 16, buf, 16))
                   && TEST_mem_eq(buf, 16, zero, 16);
    free_ctx(ctx);
    free_key(k);
    return ok;
}

int case_update_bounds()
{
    Rec *k = import_key(nullptr, kKey, 16);
    void *ctx = keyed_ctx(k);
    unsigned char in[8] = {}, out[8];
    // The value 99 is one the provider would not write here, so the checks can tell an untouched
    // length from one set to 0. An empty update must succeed and store 0.
    size_t outl = 99;
    int ok = TEST_ptr(ctx) && TEST_true(update(ctx, out, &outl, sizeof(out), in, 0))
             && TEST_size_t_eq(outl, 0);
    outl = 99;
    // Both refusals must leave the length alone. The first offers 7 bytes of room for 8 of input,
    // the second has no output buffer.
    ok = ok && TEST_false(update(ctx, out, &outl, 7, in, 8)) && TEST_size_t_eq(outl, 99)
         && TEST_false(update(ctx, nullptr, &outl, 8, in, 8)) && TEST_size_t_eq(outl, 99);
    outl = 99;
    ok = ok && TEST_true(cipher_fn<Final>(TSRN_FUNC_CIPHER_FINAL)(ctx, out, &outl, 8))
         && TEST_size_t_eq(outl, 0);
    free_ctx(ctx);
    free_key(k);
    return ok;
}

int case_duplicate()
{
    Rec *k = import_key(nullptr, kKey, 16);
    void *ctx = keyed_ctx(k);
    // The duplicate entry takes a context and returns a new one, which has the same shape as
    // NewCtx, so that type is reused.
    void *dup = ctx != nullptr ? cipher_fn<NewCtx>(TSRN_FUNC_CIPHER_DUPCTX)(ctx) : nullptr;
    unsigned char in[16], out[16];
    // A non-zero pattern is needed here: with zero input, unchanged data would only show that the
    // output is zero.
    memset(in, 0x42, sizeof(in));
    size_t outl = 0;
    // The duplicate starts from a zero key: data passes unchanged.
    const int ok = TEST_ptr(dup) && TEST_true(update(dup, out, &outl, 16, in, 16))
                   && TEST_mem_eq(out, 16, in, 16);
    free_ctx(dup);
    free_ctx(ctx);
    free_key(k);
    return ok;
}

int case_export_selections()
{
    Rec *k = import_key("exported", kKey, 16);
    int ok = TEST_ptr(k);
    if (ok) {
        // With selection 0 the callback receives only the end marker, so the count stays 0.
        // Selection 3 sets both bits and yields the name and the key bytes.
        const Exported none = export_key(k, 0);
        const Exported both = export_key(k, 3);
        ok = TEST_int_eq(none.count, 0) && TEST_int_eq(both.count, 2)
             && TEST_str_eq(both.name.c_str(), "exported")
             && TEST_mem_eq(both.raw.data(), both.raw.size(), kKey, 16);
    }
    free_key(k);
    return ok;
}

int case_query_operations()
{
    static const int ops[] = {1, 2, 3, 10, 11, 15, 20, 21};
    for (int op : ops) {
        // Starts at -1 so that the later check for 0 proves the query wrote it, including for
        // operations that return no rows.
        int no_store = -1;
        const TSRN_ALGORITHM_ROW *rows = TSRN_PROVIDER_query_operation(modprov, op, &no_store);
        // Only these two operations may have rows. Any other number in the list must give null, so
        // adding an operation to the provider means extending this condition.
        const bool want = op == TSRN_OP_CIPHER || op == TSRN_OP_SKEYMGMT;
        const int ok = TEST_int_eq(rows != nullptr, want) && TEST_int_eq(no_store, 0);
        if (rows != nullptr) {
            for (const TSRN_ALGORITHM_ROW *r = rows; r->algorithm_names != nullptr; r++)
                if (!TEST_str_eq(r->property_definition, kProps))
                    return 0;
            TSRN_PROVIDER_unquery_operation(modprov, op, rows);
        }
        if (!ok) {
            TEST_info("operation %d", op);
            return 0;
        }
    }
    return 1;
}

int case_get_params()
{
    GetParams *get = cipher_fn<GetParams>(TSRN_FUNC_CIPHER_GET_PARAMS);
    GetCtxParams *get_ctx = cipher_fn<GetCtxParams>(TSRN_FUNC_CIPHER_GET_CTX_PARAMS);
    // The IV length starts at 9 because the expected answer is 0; starting at 0 would hide a
    // function that never stores it.
    size_t keylen = 0, blocksize = 0, ivlen = 9;
    int unrelated = 0;
    TSRN_PARAM algo[] = {TSRN_PARAM_construct_size_t("keylen", &keylen),
                         TSRN_PARAM_construct_size_t("blocksize", &blocksize),
                         TSRN_PARAM_construct_end()};
    TSRN_PARAM neither[] = {TSRN_PARAM_construct_int("unrelated", &unrelated),
                            TSRN_PARAM_construct_end()};
    char text[8] = {};
    // The key is known but its type is text, so storing a size in it fails. The same list is used
    // for the algorithm and the context function, and both must raise the provider's error.
    TSRN_PARAM wrong[] = {TSRN_PARAM_construct_utf8_string("keylen", text, sizeof(text)),
                          TSRN_PARAM_construct_end()};
    if (!TEST_true(get(algo)) || !TEST_size_t_eq(keylen, 1) || !TEST_size_t_eq(blocksize, 1)
        || !TEST_true(get(neither)))
        return 0;
    ERR_clear_error();
    if (!TEST_false(get(wrong)) || !last_error_is_set_param())
        return 0;
    TSRN_PARAM ctxp[] = {TSRN_PARAM_construct_size_t("ivlen", &ivlen),
                         TSRN_PARAM_construct_size_t("keylen", &keylen),
                         TSRN_PARAM_construct_end()};
    ERR_clear_error();
    // The context argument may be null because the provider's function does not read it. The
    // variable keylen still holds 1 from the algorithm query, so reading 16 shows that the context
    // gave its own answer.
    const int ok = TEST_true(get_ctx(nullptr, ctxp)) && TEST_size_t_eq(ivlen, 0)
                   && TEST_size_t_eq(keylen, 16) && TEST_false(get_ctx(nullptr, wrong))
                   && last_error_is_set_param();
    ERR_clear_error();
    return ok;
}

int case_param_lists()
{
    const TSRN_PARAM *gettable = cipher_fn<CtxList>(TSRN_FUNC_CIPHER_GETTABLE_CTX_PARAMS)(nullptr,
                                                                                        provctx());
    const TSRN_PARAM *settable = cipher_fn<CtxList>(TSRN_FUNC_CIPHER_SETTABLE_CTX_PARAMS)(nullptr,
                                                                                        provctx());
    const TSRN_PARAM *imp = key_fn<KeyList>(TSRN_FUNC_SKEYMGMT_IMP_SETTABLE_PARAMS)(provctx());
    const TSRN_PARAM *gen = key_fn<KeyList>(TSRN_FUNC_SKEYMGMT_GEN_SETTABLE_PARAMS)(provctx());
    // The import and generation lists must be the same object, not just equal in content, since
    // one provider function returns both.
    return TEST_ptr(TSRN_PARAM_locate_const(gettable, "keylen"))
           && TEST_ptr(TSRN_PARAM_locate_const(gettable, "blocksize"))
           && TEST_ptr(TSRN_PARAM_locate_const(settable, "key_name"))
           && TEST_ptr(TSRN_PARAM_locate_const(imp, "key_name"))
           && TEST_ptr(TSRN_PARAM_locate_const(imp, "raw-bytes")) && TEST_ptr_eq(imp, gen)
           // The reduced table has only new, free and the one-shot cipher.
           && TEST_true(fn<GetParams>(TSRN_OP_CIPHER, "stub_cipher_no_getparams",
                                      TSRN_FUNC_CIPHER_GET_PARAMS)
                        == nullptr)
           && TEST_true(fn<Update>(TSRN_OP_CIPHER, "stub_cipher_no_getparams",
                                   TSRN_FUNC_CIPHER_CIPHER)
                        != nullptr);
}

int case_unload()
{
    // A context of its own, so that unloading here does not take the provider away from modprov,
    // which the other cases use.
    TSRN_LIB_CTX *ctx = TSRN_LIB_CTX_new();
    TSRN_PROVIDER *prov = ctx != nullptr ? TSRN_PROVIDER_load(ctx, "stub-cipher") : nullptr;
    // The order matters: availability is checked while loaded, then after the unload. The second
    // check would mean little if the first had not held.
    const int ok = TEST_ptr(prov) && TEST_true(TSRN_PROVIDER_available(ctx, "stub-cipher"))
                   && TEST_true(TSRN_PROVIDER_unload(prov))
                   && TEST_false(TSRN_PROVIDER_available(ctx, "stub-cipher"));
    TSRN_LIB_CTX_free(ctx);
    return ok;
}

// One row of the table: the name is printed when the case fails, and run returns non-zero on
// success.
struct StubCase {
    const char *name;
    int (*run)();
};

// The position in this table is the test index. The count is taken from the table in setup_tests,
// so a new row is run without further registration.
const StubCase kCases[] = {
    {"31-character key name", case_name_31},
    {"32-character key name", case_name_32},
    {"key name of the wrong type", case_name_wrong_type},
    {"short raw-bytes", case_raw_short},
    {"long raw-bytes", case_raw_long},
    {"generate writes the fixed key", case_generate_fixed_key},
    {"XOR across 20 bytes", case_xor_20_bytes},
    {"key index restarts per call", case_key_index_per_call},
    {"in-place operation", case_in_place},
    {"update and final bounds", case_update_bounds},
    {"duplicate context", case_duplicate},
    {"export selections 0 and 3", case_export_selections},
    {"query of each operation", case_query_operations},
    {"get parameters", case_get_params},
    {"parameter lists", case_param_lists},
    {"unload", case_unload},
};

int test_stub_cipher_cases(int i)
{
    const int ok = kCases[i].run();
    if (!ok)
        TEST_info("case: %s", kCases[i].name);
    return ok;
}

// Fetches through the high-level API with the property query naming the
// provider; the variant without a get-parameters function is refused.
int test_stub_cipher_fetch(void)
{
    // All objects are fetched before the checks, and every one is released at the end whatever the
    // result, so a failed check does not leave references behind.
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(modctx, "stub_cipher", kProps);
    EVP_CIPHER *reduced = EVP_CIPHER_fetch(modctx, "stub_cipher_no_getparams", kProps);
    EVP_SKEYMGMT *named = EVP_SKEYMGMT_fetch(modctx, "stub_cipher", kProps);
    EVP_SKEYMGMT *generic = EVP_SKEYMGMT_fetch(modctx, "GENERIC-SECRET", kProps);
    EVP_SKEY *skey = EVP_SKEY_import_raw_key(modctx, "GENERIC-SECRET", kKey, 16, kProps);
    EVP_CIPHER_CTX *cctx = EVP_CIPHER_CTX_new();
    // The copy goes through the provider's duplicate function, which returns a fresh zeroed record
    // and not a copy of the first one.
    EVP_CIPHER_CTX *copy = EVP_CIPHER_CTX_new();
    size_t keylen = 0;
    TSRN_PARAM params[] = {TSRN_PARAM_construct_size_t("keylen", &keylen),
                           TSRN_PARAM_construct_end()};
    unsigned char in[20], out[20];
    memset(in, 0x5c, sizeof(in));
    int outl = 0;
    // Without a key object the context keeps its zero key: data passes
    // unchanged, in the copy as well.
    const int ok =
        TEST_ptr(cipher) && TEST_ptr_null(reduced) && TEST_ptr(named) && TEST_ptr(generic)
        && TEST_ptr(skey) && TEST_str_eq(EVP_SKEYMGMT_get0_name(generic), "GENERIC-SECRET")
        && TEST_str_eq(TSRN_PROVIDER_get0_name(EVP_CIPHER_get0_provider(cipher)), "stub-cipher")
        && TEST_true(EVP_CIPHER_get_params(cipher, params)) && TEST_size_t_eq(keylen, 1)
        && TEST_ptr(cctx) && TEST_ptr(copy)
        && TEST_true(EVP_CipherInit_ex(cctx, cipher, nullptr, nullptr, nullptr, 1))
        && TEST_true(EVP_CIPHER_CTX_copy(copy, cctx))
        && TEST_true(EVP_CipherUpdate(copy, out, &outl, in, sizeof(in)))
        && TEST_int_eq(outl, 20) && TEST_mem_eq(out, 20, in, 20);
    // Contexts go first, then the key and the fetched methods they were made from. The error queue
    // is cleared last, as the refused fetch is an expected failure.
    EVP_CIPHER_CTX_free(copy);
    EVP_CIPHER_CTX_free(cctx);
    EVP_SKEY_free(skey);
    EVP_SKEYMGMT_free(generic);
    EVP_SKEYMGMT_free(named);
    EVP_CIPHER_free(reduced);
    EVP_CIPHER_free(cipher);
    ERR_clear_error();
    return ok;
}

// The same provider as a built-in one of another library context.
int test_stub_cipher_builtin(void)
{
    TSRN_LIB_CTX *ctx = TSRN_LIB_CTX_new();
    TSRN_PROVIDER *prov = ctx != nullptr ? stub_provider_start(ctx) : nullptr;
    // The fetch uses the new context, so the cipher can only come from the provider started there.
    // The later pointer comparison confirms it.
    EVP_CIPHER *cipher = prov != nullptr ? EVP_CIPHER_fetch(ctx, "stub_cipher", kProps) : nullptr;
    const int ok = TEST_ptr(prov) && TEST_str_eq(TSRN_PROVIDER_get0_name(prov), "stub-cipher")
                   && TEST_ptr(cipher)
                   && TEST_ptr_eq(EVP_CIPHER_get0_provider(cipher), prov);
    // The cipher is released before its provider is finished, and the provider before the library
    // context it was loaded into.
    EVP_CIPHER_free(cipher);
    if (prov != nullptr)
        stub_provider_finish(prov);
    TSRN_LIB_CTX_free(ctx);
    return ok;
}

}  // namespace

int setup_tests(void)
{
    // The provider is loaded into the new context, so the context must come first. If either step
    // fails, no test is registered, as each would need both.
    if (!TEST_ptr(modctx = TSRN_LIB_CTX_new())
        || !TEST_ptr(modprov = TSRN_PROVIDER_load(modctx, "stub-cipher")))
        return -1;
    ADD_TEST(test_stub_cipher_fetch);
    ADD_ALL_TESTS(test_stub_cipher_cases, static_cast<int>(std::size(kCases)));
    ADD_TEST(test_stub_cipher_builtin);
    return 1;
}

void cleanup_tests(void)
{
    // The reverse of setup: the provider goes before the context that holds it.
    TSRN_PROVIDER_unload(modprov);
    TSRN_LIB_CTX_free(modctx);
}
