// The core table: the functions every provider may call on the library,
// each entry checked against the function type a provider casts it to.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "provider_local.h"
#include "internal/files.h"
#include "internal/bio.h"
#include "internal/core.h"
#include "internal/evp_fetch.h"
#include "internal/init.h"
#include "internal/libctx.h"
#include "internal/libctx_slots.h"
#include "internal/str.h"
#include "internal/platform.h"
#include "internal/threads.h"
#include "tessarn/libctx.h"
#include "tessarn/params.h"
#include "tessarn/self_test.h"
#include "tessarn/stack.h"
#include "provider_core_local.h"

using namespace tsrn_prov;

namespace {

// Implements the functions that a provider can call back into the library and publishes them as
// one table of id and function pairs. Most upcalls receive the provider's handle, turn it back
// into the record and pass its library context or error library on to an internal service; others
// need no provider and ignore the handle. Child contexts use the later entries: they register
// callbacks in the parent's store, learn of its activated providers, and take or drop references
// and activations on them. Registration and deregistration work under the store's write lock,
// which guards both the provider list and the callback list.
const TSRN_PARAM core_param_types[] = {
    {TSRN_PROV_PARAM_CORE_VERSION, TSRN_PARAM_UTF8_PTR, nullptr, 0, 0},
    {TSRN_PROV_PARAM_CORE_PROV_NAME, TSRN_PARAM_UTF8_PTR, nullptr, 0, 0},
    {TSRN_PROV_PARAM_CORE_MODULE_FILENAME, TSRN_PARAM_UTF8_PTR, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

// The answer is the same for every provider. Configured parameters, which core_get_params() also
// answers, are specific to one provider and do not appear in this list.
const TSRN_PARAM *core_gettable_params(const TSRN_CORE_HANDLE *)
{
    return core_param_types;
}

int core_get_params(const TSRN_CORE_HANDLE *handle, TSRN_PARAM params[])
{
    TSRN_PROVIDER *prov = tsrn_prov_of_handle(handle);
    TSRN_PARAM *p;
    if ((p = TSRN_PARAM_locate(params, TSRN_PROV_PARAM_CORE_VERSION)) != nullptr)
        TSRN_PARAM_set_utf8_ptr(p, TESSARN_VERSION_STR);
    if ((p = TSRN_PARAM_locate(params, TSRN_PROV_PARAM_CORE_PROV_NAME)) != nullptr)
        TSRN_PARAM_set_utf8_ptr(p, prov->name);
    if ((p = TSRN_PARAM_locate(params, TSRN_PROV_PARAM_CORE_MODULE_FILENAME)) != nullptr) {
        // A built-in provider has no module file: NULL, and no error.
        TSRN_PARAM_set_utf8_ptr(p, prov->module != nullptr ? prov->module->filename : nullptr);
    }
    // Configured pairs are matched after the core parameters, so a pair that uses a core
    // parameter's name overwrites the value set above. Pairs nobody asked for are skipped. If a
    // value can't be stored the call returns 0, with earlier results already written.
    int n = TESSARN_sk_num(prov->parameters);
    for (int i = 0; i < n; i++) {
        auto *pair = static_cast<TSRN_INFOPAIR *>(TESSARN_sk_value(prov->parameters, i));
        if ((p = TSRN_PARAM_locate(params, pair->name)) != nullptr
            && !TSRN_PARAM_set_utf8_ptr(p, pair->value))
            return 0;
    }
    return 1;
}

TSRN_CORE_LIBCTX *core_get_libctx(const TSRN_CORE_HANDLE *handle)
{
    // The context is given out under an opaque type. The self-test and indicator upcalls below
    // cast it back, so a provider has to return the pointer unchanged.
    return reinterpret_cast<TSRN_CORE_LIBCTX *>(tsrn_prov_of_handle(handle)->libctx);
}

int core_thread_start(const TSRN_CORE_HANDLE *handle, TSRN_thread_stop_handler_fn *handfn,
                      void *arg)
{
    // The argument and the handler change places here: the provider passes the handler first, the
    // internal function takes it last.
    return tsrn_thread_stop_handler_add(tsrn_prov_of_handle(handle), arg, handfn);
}

void core_new_error(const TSRN_CORE_HANDLE *)
{
    // Reporting an error takes three upcalls in order: this one opens a new record,
    // core_set_error_debug() adds the source position and core_vset_error() fills in the code and
    // text.
    ERR_new();
}

void core_set_error_debug(const TSRN_CORE_HANDLE *, const char *file, int line, const char *func)
{
    ERR_set_debug(file, line, func);
}

void core_vset_error(const TSRN_CORE_HANDLE *handle, uint32_t reason, const char *fmt,
                     va_list args)
{
    TSRN_PROVIDER *prov = tsrn_prov_of_handle(handle);
    // The top bit is tested first because a system error may use any of the lower 31 bits,
    // including those that otherwise hold a library number. For example, 0x80000002 becomes system
    // error 2. Next, a value with any of bits 23 to 30 set is split into its own library and
    // reason. What remains is a bare reason, so 5 is filed as reason 5 of the calling provider's
    // error_lib.
    if ((reason & 0x80000000U) != 0)
        ERR_vset_error(ERR_LIB_SYS, static_cast<int>(reason & 0x7FFFFFFFU), fmt, args);
    else if ((reason & 0x7F800000U) != 0)
        ERR_vset_error(static_cast<int>((reason >> ERR_LIB_OFFSET) & ERR_LIB_MASK),
                       static_cast<int>(reason & ERR_REASON_MASK), fmt, args);
    else
        ERR_vset_error(prov->error_lib, static_cast<int>(reason), fmt, args);
}

int core_set_error_mark(const TSRN_CORE_HANDLE *)
{
    // Marks bracket an attempt that may fail: afterwards the provider either pops the errors back
    // to the mark or drops the mark and keeps them. Each mark set needs one of the two, or it
    // stays behind in the queue.
    return ERR_set_mark();
}

int core_clear_last_error_mark(const TSRN_CORE_HANDLE *)
{
    return ERR_drop_last_mark();
}

int core_pop_error_to_mark(const TSRN_CORE_HANDLE *)
{
    return ERR_pop_to_mark();
}

int core_count_to_mark(const TSRN_CORE_HANDLE *)
{
    return ERR_count_since_mark();
}

int core_vsnprintf(char *buf, size_t n, const char *fmt, va_list args)
{
    // The format is checked before vsnprintf() sees it, and a rejected or null format leaves buf
    // untouched.
    if (fmt == nullptr || tsrn_format_has_count_conversion(fmt))
        return -1;
    int r = vsnprintf(buf, n, fmt, args);
    // vsnprintf() returns the length it wanted, without the terminator, so a result equal to n
    // already means truncation. With n = 8, seven characters return 7 and eight return -1. A size
    // of 0 therefore fails for every format.
    if (r < 0 || static_cast<size_t>(r) >= n)
        return -1;
    return r;
}

void core_self_test_get_callback(TSRN_CORE_LIBCTX *libctx, TSRN_CALLBACK **cb, void **cbarg)
{
    TSRN_SELF_TEST_get_callback(reinterpret_cast<TSRN_LIB_CTX *>(libctx), cb, cbarg);
}

void core_indicator_get_callback(TSRN_CORE_LIBCTX *libctx, TSRN_INDICATOR_CALLBACK **cb)
{
    TSRN_INDICATOR_get_callback(reinterpret_cast<TSRN_LIB_CTX *>(libctx), cb);
}

size_t core_get_entropy(const TSRN_CORE_HANDLE *handle, unsigned char **pout, int entropy,
                        size_t min_len, size_t max_len)
{
    // The context comes from the handle, so the request is served by the generator of the context
    // the provider was loaded into. The same holds for the three sibling upcalls for user entropy
    // and nonces.
    return tsrn_rand_get_entropy(tsrn_prov_of_handle(handle)->libctx, pout, entropy, min_len,
                                 max_len);
}

size_t core_get_user_entropy(const TSRN_CORE_HANDLE *handle, unsigned char **pout, int entropy,
                             size_t min_len, size_t max_len)
{
    return tsrn_rand_get_user_entropy(tsrn_prov_of_handle(handle)->libctx, pout, entropy,
                                      min_len, max_len);
}

void core_cleanup_entropy(const TSRN_CORE_HANDLE *, unsigned char *buf, size_t len)
{
    // Serves both cleanup ids for entropy, so the plain and the user variant must allocate in the
    // same way. The length has to be that of the buffer, as it decides how much is wiped.
    TSRN_secure_clear_free(buf, len);
}

size_t core_get_nonce(const TSRN_CORE_HANDLE *handle, unsigned char **pout, size_t min_len,
                      size_t max_len, const void *salt, size_t salt_len)
{
    return tsrn_rand_get_nonce(tsrn_prov_of_handle(handle)->libctx, pout, min_len, max_len,
                               salt, salt_len);
}

size_t core_get_user_nonce(const TSRN_CORE_HANDLE *handle, unsigned char **pout,
                           size_t min_len, size_t max_len, const void *salt, size_t salt_len)
{
    return tsrn_rand_get_user_nonce(tsrn_prov_of_handle(handle)->libctx, pout, min_len,
                                    max_len, salt, salt_len);
}

void core_cleanup_nonce(const TSRN_CORE_HANDLE *, unsigned char *buf, size_t len)
{
    // Uses the ordinary heap's release function, not the secure one used for entropy; the two
    // cleanup upcalls can't stand in for each other.
    TSRN_clear_free(buf, len);
}

// Child callbacks: a child context registers here with its parent's store.
int core_register_child_cb(const TSRN_CORE_HANDLE *handle,
                           TSRN_provider_create_child_cb *create_cb,
                           TSRN_provider_remove_child_cb *remove_cb,
                           TSRN_provider_global_props_cb *global_props_cb, void *cbdata)
{
    TSRN_PROVIDER *thisprov = tsrn_prov_of_handle(handle);
    TSRN_LIB_CTX *ctx = thisprov->libctx;
    TSRN_PROVIDER_STORE *store = get_provider_store(ctx);
    if (store == nullptr)
        return 0;
    // Allocated before the lock is taken. The record becomes the store's property only when the
    // push below succeeds; on every other path this function frees it.
    auto *child_cb = static_cast<ChildCallback *>(TSRN_malloc(sizeof(ChildCallback)));
    if (child_cb == nullptr)
        return 0;
    // The handle doubles as the key by which core_deregister_child_cb() finds the record again.
    child_cb->prov = handle;
    child_cb->create_cb = create_cb;
    child_cb->remove_cb = remove_cb;
    child_cb->global_props_cb = global_props_cb;
    child_cb->cbdata = cbdata;

    // Held from the first callback until the record is in the list, so no provider can be added to
    // the list between the walk and the registration. The callbacks run under this lock and must
    // not try to take it again.
    if (!CRYPTO_THREAD_write_lock(store->lock)) {
        TSRN_free(child_cb);
        return 0;
    }
    // The child gets the global properties before it hears of any provider. The string is freed
    // right after the callback, which has to copy whatever it wants to keep.
    char *propsstr = evp_get_global_properties_str(ctx, 0);
    if (propsstr != nullptr) {
        global_props_cb(propsstr, cbdata);
        TSRN_free(propsstr);
    }
    int max = TESSARN_sk_num(store->providers);
    int i = 0;
    bool ok = true;
    for (; i < max; i++) {
        auto *prov = static_cast<TSRN_PROVIDER *>(TESSARN_sk_value(store->providers, i));
        // The order is store lock first, flag lock second; taking them the other way round
        // elsewhere could deadlock. The flag is copied out and the lock released before create_cb
        // runs, so the callback may use the provider's flag lock itself.
        if (!CRYPTO_THREAD_read_lock(prov->flag_lock)) {
            ok = false;
            break;
        }
        bool activated = prov->flag_activated;
        CRYPTO_THREAD_unlock(prov->flag_lock);
        // Providers that are not activated are passed over and do not count as failures.
        if (activated && !create_cb(tsrn_handle_of_prov(prov), cbdata)) {
            ok = false;
            break;
        }
    }
    if (!ok) {
        for (; i >= 0; i--)
            remove_cb(tsrn_handle_of_prov(
                          static_cast<TSRN_PROVIDER *>(TESSARN_sk_value(store->providers, i))),
                      cbdata);
    } else if (TESSARN_sk_push(store->child_cbs, child_cb) <= 0) {
        // The walk has finished, so i equals max and is one past the last provider; the undo
        // restarts at max - 1. With three providers it visits 2, 1 and 0.
        for (i = max - 1; i >= 0; i--)
            remove_cb(tsrn_handle_of_prov(
                          static_cast<TSRN_PROVIDER *>(TESSARN_sk_value(store->providers, i))),
                      cbdata);
        ok = false;
    }
    CRYPTO_THREAD_unlock(store->lock);
    if (!ok) {
        TSRN_free(child_cb);
        return 0;
    }
    return 1;
}

void core_deregister_child_cb(const TSRN_CORE_HANDLE *handle)
{
    TSRN_PROVIDER *thisprov = tsrn_prov_of_handle(handle);
    TSRN_PROVIDER_STORE *store = get_provider_store(thisprov->libctx);
    // There is no return value, so a missing store or a failed lock ends the call silently.
    if (store == nullptr || !CRYPTO_THREAD_write_lock(store->lock))
        return;
    int n = TESSARN_sk_num(store->child_cbs);
    for (int i = 0; i < n; i++) {
        auto *cb = static_cast<ChildCallback *>(TESSARN_sk_value(store->child_cbs, i));
        // Handles are compared by address. Only the first matching record goes, and the loop must
        // stop there because the deletion shortens the list while n keeps the old count. remove_cb
        // is not called, so the child has to drop its own providers.
        if (cb->prov == handle) {
            TESSARN_sk_delete(store->child_cbs, i);
            TSRN_free(cb);
            break;
        }
    }
    CRYPTO_THREAD_unlock(store->lock);
}

const char *core_provider_name(const TSRN_CORE_HANDLE *prov)
{
    return TSRN_PROVIDER_get0_name(tsrn_prov_of_handle(prov));
}

void *core_provider_get0_provider_ctx(const TSRN_CORE_HANDLE *prov)
{
    // The result is the provider's own pointer, not a copy or a new reference, so the caller must
    // not free it and must keep the provider alive while using it.
    return TSRN_PROVIDER_get0_provider_ctx(tsrn_prov_of_handle(prov));
}

const TSRN_DISPATCH_ENTRY *core_provider_get0_dispatch(const TSRN_CORE_HANDLE *prov)
{
    return TSRN_PROVIDER_get0_dispatch(tsrn_prov_of_handle(prov));
}

int core_provider_up_ref(const TSRN_CORE_HANDLE *handle, int activate)
{
    TSRN_PROVIDER *prov = tsrn_prov_of_handle(handle);
    if (!activate)
        return tsrn_provider_up_ref(prov);
    // The returned activation count decides what is left to do. Above 1, the provider was already
    // active and nothing more is needed. Exactly 1 means this call activated it, so method caches
    // filled without it have to be flushed, and the result of the flush becomes the result here.
    // Anything lower is a failure.
    int count = provider_activate(prov, 1, 1);
    if (count > 1)
        return 1;
    if (count == 1)
        return tsrn_provider_flush_method_caches(prov);
    return 0;
}

int core_provider_free(const TSRN_CORE_HANDLE *handle, int deactivate)
{
    TSRN_PROVIDER *prov = tsrn_prov_of_handle(handle);
    if (deactivate) {
        // The mirror image of activation: a negative count is a failure, and a positive one means
        // other users still keep the provider active. Only at 0 are its methods removed from the
        // stores. This branch does not call tsrn_provider_free(); a plain reference is given back
        // by a call with deactivate set to 0.
        int count = provider_deactivate(prov, 1, 1);
        if (count < 0)
            return 0;
        if (count > 0)
            return 1;
        return tsrn_provider_remove_store_methods(prov);
    }
    tsrn_provider_free(prov);
    return 1;
}

int core_obj_add_sigid(const TSRN_CORE_HANDLE *, const char *sign_name,
                       const char *digest_name, const char *pkey_name)
{
    return tsrn_provider_obj_add_sigid(sign_name, digest_name, pkey_name);
}

int core_obj_create(const TSRN_CORE_HANDLE *, const char *oid, const char *sn, const char *ln)
{
    return tsrn_provider_obj_create(oid, sn, ln);
}

// Entries name the function type a provider casts them to: a function of
// any other type does not compile. The BIO and callback upcalls have no
// public type yet; their shapes are written here.
template <typename Fn>
constexpr TSRN_DISPATCH_ENTRY entry(int id, Fn *fn)
{
    // The cast erases the type, so the receiver has to cast the pointer back to the type named in
    // the table before calling it.
    return TSRN_DISPATCH_ENTRY{id, reinterpret_cast<TSRN_FUNC_PTR>(fn)};
}

using CoreBioNewFile = TSRN_CORE_BIO *(const char *filename, const char *mode);
using CoreBioNewMembuf = TSRN_CORE_BIO *(const void *buf, int len);
using CoreBioReadEx = int(TSRN_CORE_BIO *bio, void *data, size_t len, size_t *bytes_read);
using CoreBioWriteEx = int(TSRN_CORE_BIO *bio, const void *data, size_t len, size_t *written);
using CoreBioGets = int(TSRN_CORE_BIO *bio, char *buf, int size);
using CoreBioPuts = int(TSRN_CORE_BIO *bio, const char *str);
using CoreBioCtrl = long(TSRN_CORE_BIO *bio, int cmd, long num, void *ptr);
using CoreBioUpRef = int(TSRN_CORE_BIO *bio);
using CoreBioFree = int(TSRN_CORE_BIO *bio);
using CoreBioVprintf = int(TSRN_CORE_BIO *bio, const char *format, va_list args);
using CoreBioVsnprintf = int(char *buf, size_t n, const char *format, va_list args);
using CoreSelfTestCb = void(TSRN_CORE_LIBCTX *libctx, TSRN_CALLBACK **cb, void **cbarg);
using CoreIndicatorCb = void(TSRN_CORE_LIBCTX *libctx, TSRN_INDICATOR_CALLBACK **cb);

// Ends with id 0, which a reader uses as the stop mark, so new entries belong before it. Some
// functions appear under two ids, such as the cleanup upcalls shared by the plain and user
// variants.
const TSRN_DISPATCH_ENTRY core_dispatch[] = {
    entry<TSRN_core_gettable_params_fn>(TSRN_FUNC_CORE_GETTABLE_PARAMS, core_gettable_params),
    entry<TSRN_core_get_params_fn>(TSRN_FUNC_CORE_GET_PARAMS, core_get_params),
    entry<TSRN_core_get_libctx_fn>(TSRN_FUNC_CORE_GET_LIBCTX, core_get_libctx),
    entry<TSRN_core_thread_start_fn>(TSRN_FUNC_CORE_THREAD_START, core_thread_start),
    entry<TSRN_core_new_error_fn>(TSRN_FUNC_CORE_NEW_ERROR, core_new_error),
    entry<TSRN_core_set_error_debug_fn>(TSRN_FUNC_CORE_SET_ERROR_DEBUG, core_set_error_debug),
    entry<TSRN_core_vset_error_fn>(TSRN_FUNC_CORE_VSET_ERROR, core_vset_error),
    entry<TSRN_core_set_error_mark_fn>(TSRN_FUNC_CORE_SET_ERROR_MARK, core_set_error_mark),
    entry<TSRN_core_clear_last_error_mark_fn>(TSRN_FUNC_CORE_CLEAR_LAST_ERROR_MARK, core_clear_last_error_mark),
    entry<TSRN_core_pop_error_to_mark_fn>(TSRN_FUNC_CORE_POP_ERROR_TO_MARK, core_pop_error_to_mark),
    entry<TSRN_core_count_to_mark_fn>(TSRN_FUNC_CORE_COUNT_TO_MARK, core_count_to_mark),
    entry<CoreBioNewFile>(TSRN_FUNC_BIO_NEW_FILE, tsrn_core_bio_new_file),
    entry<CoreBioNewMembuf>(TSRN_FUNC_BIO_NEW_MEMBUF, tsrn_core_bio_new_mem_buf),
    entry<CoreBioReadEx>(TSRN_FUNC_BIO_READ_EX, tsrn_core_bio_read_ex),
    entry<CoreBioWriteEx>(TSRN_FUNC_BIO_WRITE_EX, tsrn_core_bio_write_ex),
    entry<CoreBioGets>(TSRN_FUNC_BIO_GETS, tsrn_core_bio_gets),
    entry<CoreBioPuts>(TSRN_FUNC_BIO_PUTS, tsrn_core_bio_puts),
    entry<CoreBioCtrl>(TSRN_FUNC_BIO_CTRL, tsrn_core_bio_ctrl),
    entry<CoreBioUpRef>(TSRN_FUNC_BIO_UP_REF, tsrn_core_bio_up_ref),
    entry<CoreBioFree>(TSRN_FUNC_BIO_FREE, tsrn_core_bio_free),
    entry<CoreBioVprintf>(TSRN_FUNC_BIO_VPRINTF, tsrn_core_bio_vprintf),
    entry<CoreBioVsnprintf>(TSRN_FUNC_BIO_VSNPRINTF, core_vsnprintf),
    entry<CoreSelfTestCb>(TSRN_FUNC_SELF_TEST_CB, core_self_test_get_callback),
    entry<CoreIndicatorCb>(TSRN_FUNC_INDICATOR_CB, core_indicator_get_callback),
    entry<TSRN_get_entropy_fn>(TSRN_FUNC_GET_ENTROPY, core_get_entropy),
    entry<TSRN_get_entropy_fn>(TSRN_FUNC_GET_USER_ENTROPY, core_get_user_entropy),
    entry<TSRN_cleanup_entropy_fn>(TSRN_FUNC_CLEANUP_ENTROPY, core_cleanup_entropy),
    entry<TSRN_cleanup_entropy_fn>(TSRN_FUNC_CLEANUP_USER_ENTROPY, core_cleanup_entropy),
    entry<TSRN_get_nonce_fn>(TSRN_FUNC_GET_NONCE, core_get_nonce),
    entry<TSRN_get_nonce_fn>(TSRN_FUNC_GET_USER_NONCE, core_get_user_nonce),
    entry<TSRN_cleanup_nonce_fn>(TSRN_FUNC_CLEANUP_NONCE, core_cleanup_nonce),
    entry<TSRN_cleanup_nonce_fn>(TSRN_FUNC_CLEANUP_USER_NONCE, core_cleanup_nonce),
    entry<TSRN_CRYPTO_malloc_fn>(TSRN_FUNC_CRYPTO_MALLOC, CRYPTO_malloc),
    entry<TSRN_CRYPTO_zalloc_fn>(TSRN_FUNC_CRYPTO_ZALLOC, CRYPTO_zalloc),
    entry<TSRN_CRYPTO_free_fn>(TSRN_FUNC_CRYPTO_FREE, CRYPTO_free),
    entry<TSRN_CRYPTO_clear_free_fn>(TSRN_FUNC_CRYPTO_CLEAR_FREE, CRYPTO_clear_free),
    entry<TSRN_CRYPTO_realloc_fn>(TSRN_FUNC_CRYPTO_REALLOC, CRYPTO_realloc),
    entry<TSRN_CRYPTO_clear_realloc_fn>(TSRN_FUNC_CRYPTO_CLEAR_REALLOC, CRYPTO_clear_realloc),
    entry<TSRN_CRYPTO_malloc_fn>(TSRN_FUNC_CRYPTO_SECURE_MALLOC, CRYPTO_secure_malloc),
    entry<TSRN_CRYPTO_zalloc_fn>(TSRN_FUNC_CRYPTO_SECURE_ZALLOC, CRYPTO_secure_zalloc),
    entry<TSRN_CRYPTO_free_fn>(TSRN_FUNC_CRYPTO_SECURE_FREE, CRYPTO_secure_free),
    entry<TSRN_CRYPTO_clear_free_fn>(TSRN_FUNC_CRYPTO_SECURE_CLEAR_FREE, CRYPTO_secure_clear_free),
    entry<TSRN_CRYPTO_secure_allocated_fn>(TSRN_FUNC_CRYPTO_SECURE_ALLOCATED, CRYPTO_secure_allocated),
    entry<TSRN_TESSARN_wipe_fn>(TSRN_FUNC_TESSARN_WIPE, TESSARN_wipe),
    entry<TSRN_core_provider_register_child_cb_fn>(TSRN_FUNC_PROVIDER_REGISTER_CHILD_CB, core_register_child_cb),
    entry<TSRN_core_provider_deregister_child_cb_fn>(TSRN_FUNC_PROVIDER_DEREGISTER_CHILD_CB, core_deregister_child_cb),
    entry<TSRN_core_provider_name_fn>(TSRN_FUNC_PROVIDER_NAME, core_provider_name),
    entry<TSRN_core_provider_get0_provider_ctx_fn>(TSRN_FUNC_PROVIDER_GET0_PROVIDER_CTX, core_provider_get0_provider_ctx),
    entry<TSRN_core_provider_get0_dispatch_fn>(TSRN_FUNC_PROVIDER_GET0_DISPATCH, core_provider_get0_dispatch),
    entry<TSRN_core_provider_up_ref_fn>(TSRN_FUNC_PROVIDER_UP_REF, core_provider_up_ref),
    entry<TSRN_core_provider_free_fn>(TSRN_FUNC_PROVIDER_FREE, core_provider_free),
    entry<TSRN_core_obj_add_sigid_fn>(TSRN_FUNC_CORE_OBJ_ADD_SIGID, core_obj_add_sigid),
    entry<TSRN_core_obj_create_fn>(TSRN_FUNC_CORE_OBJ_CREATE, core_obj_create),
    {0, nullptr},
};
// Catches an entry lost or added by accident. A deliberate change to the table needs both the
// number and the message updated.
static_assert(sizeof(core_dispatch) / sizeof(core_dispatch[0]) == 54,
              "the core table has 53 entries and its end");

}  // namespace

// Every caller gets the same constant table, which lives as long as the library does and is not to
// be freed. Upcalls tell providers apart by the handle alone.
extern "C" const TSRN_DISPATCH_ENTRY *tsrn_provider_core_dispatch(void)
{
    return core_dispatch;
}
