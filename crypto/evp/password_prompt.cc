// Password input through the prompt layer: the default prompt method, or a
// reader the application installs, which then acts as a small prompt
// method of its own.
#include <string.h>

#include <atomic>

#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/ui.h"

namespace {

// Reads a password into a caller's buffer by running one prompt, or two when verifying, through a
// UI object built for that call. An installed reader is wrapped in a temporary UI method whose
// read callback finds the reader and its argument in the UI's user data; with no reader the UI is
// created from a null method. Reader and argument are process-wide atomics, loaded once per call.
std::atomic<EVP_PASSWORD_READER *> g_reader{nullptr};
std::atomic<void *> g_reader_arg{nullptr};
constexpr int kMaxPassword = 511;

struct ReaderCall {
    EVP_PASSWORD_READER *reader;
    void *arg;
};

int reader_read(UI *ui, UI_STRING *uis)
{
    // Strings other than input and verify prompts count as handled without a read.
    enum UI_string_types t = UI_get_string_type(uis);
    if (t != UIT_PROMPT && t != UIT_VERIFY)
        return 1;
    auto *call = static_cast<ReaderCall *>(UI_get0_user_data(ui));
    char buf[kMaxPassword + 1];
    // The size given to the reader includes the terminator: a maximum of 511 gives 512, exactly
    // the buffer. Anything outside 1 to 512 becomes 512.
    int size = UI_get_result_maxsize(uis) + 1;
    if (size < 1 || size > static_cast<int>(sizeof(buf)))
        size = sizeof(buf);
    buf[0] = '\0';
    int ret = 0;
    if (call->reader(buf, size, UI_get0_output_string(uis), t == UIT_VERIFY, call->arg) >= 0) {
        buf[size - 1] = '\0';
        ret = UI_set_result(ui, uis, buf) >= 0 ? 1 : 0;
        if (ret && t == UIT_VERIFY && strcmp(buf, UI_get0_verify_target(uis)) != 0)
            ret = 0;
    }
    TESSARN_wipe(buf, sizeof(buf));
    return ret;
}

}  // namespace

extern "C" {

void EVP_set_password_reader(EVP_PASSWORD_READER *reader, void *arg)
{
    // The argument is stored first, so a thread that acquires the new reader also sees its
    // argument.
    g_reader_arg.store(arg, std::memory_order_relaxed);
    g_reader.store(reader, std::memory_order_release);
}

const char *EVP_GetPasswordPrompt(void)
{
    return nullptr;
}

int EVP_ReadPasswordString(char *buf, int minlen, int maxlen, const char *prompt, int verify)
{
    if (buf == nullptr || maxlen <= 0) {
        ERR_raise(ERR_LIB_EVP, ERR_R_PASSED_INVALID_ARGUMENT);
        return -1;
    }
    if (prompt == nullptr)
        prompt = EVP_GetPasswordPrompt();
    if (prompt == nullptr)
        prompt = "";
    // One byte is kept for the terminator: maxlen 16 allows 15 characters, maxlen 4096 is held to
    // 511.
    int cap = maxlen - 1 < kMaxPassword ? maxlen - 1 : kMaxPassword;
    ReaderCall call{g_reader.load(std::memory_order_acquire),
                    g_reader_arg.load(std::memory_order_relaxed)};
    UI_METHOD *method = nullptr;
    if (call.reader != nullptr
        && ((method = UI_create_method("EVP password reader")) == nullptr
            || UI_method_set_reader(method, reader_read) < 0)) {
        UI_destroy_method(method);
        return -1;
    }
    UI *ui = UI_new_method(method);
    if (ui == nullptr) {
        UI_destroy_method(method);
        return -1;
    }
    if (method != nullptr)
        UI_add_user_data(ui, &call);
    char again[kMaxPassword + 1];
    int ret = -1;
    buf[0] = '\0';
    if (UI_add_input_string(ui, prompt, 0, buf, minlen, cap) > 0
        && (!verify || UI_add_verify_string(ui, prompt, 0, again, minlen, cap, buf) > 0))
        ret = UI_process(ui);
    TESSARN_wipe(again, sizeof(again));
    UI_free(ui);
    UI_destroy_method(method);
    // The wipe covers all maxlen bytes, so buf must really be that large.
    if (ret != 0)
        TESSARN_wipe(buf, static_cast<size_t>(maxlen));
    return ret;
}

}  // extern "C"
