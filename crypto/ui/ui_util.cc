// A prompt method that asks an application's PEM password callback instead
// of the user.
#include <string.h>

#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/pem.h"
#include "ui_local.h"

namespace {

// Lets a PEM password callback answer UI prompts. UI_UTIL_wrap_read_pem_callback creates a method
// and attaches the callback and its rwflag as extra data under a process-wide index; ui_read
// fetches them during UI_process, calls the callback and passes the password to UI_set_result_ex.
// The open, write and close callbacks just succeed. Once attached, the record belongs to the
// method and is freed with it.
struct PemCallbackData {
    pem_password_cb *cb;
    int rwflag;
};

constexpr int kWrapBufSize = 1024;

CRYPTO_ONCE g_once = 0;
int g_index = -1;

// Gives each method record its own copy, since free_data frees the pointer for every record.
int dup_data(CRYPTO_EX_DATA *, const CRYPTO_EX_DATA *, void **pptr, int, long, void *)
{
    if (*pptr == nullptr)
        return 1;
    auto *copy = static_cast<PemCallbackData *>(TSRN_malloc(sizeof(PemCallbackData)));
    if (copy == nullptr)
        return 0;
    memcpy(copy, *pptr, sizeof(*copy));
    *pptr = copy;
    return 1;
}

void free_data(void *, void *ptr, CRYPTO_EX_DATA *, int, long, void *)
{
    TSRN_free(ptr);
}

void make_index(void)
{
    g_index = CRYPTO_get_ex_new_index(CRYPTO_EX_INDEX_UI_METHOD, 0, nullptr, nullptr, dup_data,
                                      free_data);
}

int ui_open(UI *)
{
    return 1;
}

int ui_write(UI *, UI_STRING *)
{
    return 1;
}

int ui_read(UI *ui, UI_STRING *uis)
{
    // Only plain prompts reach the callback; other entries succeed unanswered.
    if (UI_get_string_type(uis) != UIT_PROMPT)
        return 1;
    auto *data = static_cast<const PemCallbackData *>(
        UI_method_get_ex_data(UI_get_method(ui), g_index));
    if (data == nullptr || data->cb == nullptr)
        return 0;
    // The spare byte is for the terminator: a callback that returns the full 1024 has it written
    // at buf[1024].
    char buf[kWrapBufSize + 1];
    int maxsize = UI_get_result_maxsize(uis);
    if (maxsize < 0 || maxsize > kWrapBufSize)
        maxsize = kWrapBufSize;
    int len = data->cb(buf, maxsize, data->rwflag, UI_get0_user_data(ui));
    int ret;
    if (len > maxsize)
        ret = -1;
    else if (len < 0)
        ret = len;
    else {
        buf[len] = '\0';
        ret = UI_set_result_ex(ui, uis, buf, len) >= 0 ? 1 : 0;
    }
    TESSARN_wipe(buf, sizeof(buf));
    return ret;
}

int ui_close(UI *)
{
    return 1;
}

}  // namespace

extern "C" {

UI_METHOD *UI_UTIL_wrap_read_pem_callback(pem_password_cb *cb, int rwflag)
{
    auto *data = static_cast<PemCallbackData *>(TSRN_malloc(sizeof(PemCallbackData)));
    UI_METHOD *m = UI_create_method("PEM password callback wrapper");
    if (data == nullptr || m == nullptr || UI_method_set_opener(m, ui_open) < 0
        || UI_method_set_reader(m, ui_read) < 0 || UI_method_set_writer(m, ui_write) < 0
        || UI_method_set_closer(m, ui_close) < 0 || !CRYPTO_THREAD_run_once(&g_once, make_index)
        || g_index < 0 || !UI_method_set_ex_data(m, g_index, data)) {
        // Attaching data is the last step that can fail, so here the method does not own it yet
        // and both must be freed.
        UI_destroy_method(m);
        TSRN_free(data);
        return nullptr;
    }
    data->rwflag = rwflag;
    // Without a callback the PEM layer's default one asks.
    data->cb = cb != nullptr ? cb : PEM_def_callback;
    return m;
}

}  // extern "C"
