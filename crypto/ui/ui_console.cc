// The console prompt method: prompts on the controlling terminal, secret
// input without echo. One dialogue at a time holds the terminal.
#include <stdio.h>
#include <string.h>

#include "internal/console.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "ui_local.h"

namespace {

// Runs a dialogue on one terminal descriptor shared by the whole process. UI_process calls the
// table from UI_console: open_console takes the lock and stores g_fd, the writer shows error and
// info texts, the reader asks the questions, and close_console drops the lock. Answers go back
// through UI_set_result, which checks them and fills the caller's buffer. Code that uses g_fd
// belongs between open and close.
constexpr size_t kLineSize = 512;

CRYPTO_ONCE g_once = 0;
CRYPTO_RWLOCK *g_console_lock = nullptr;
// Guarded by g_console_lock from open to close.
int g_fd = -1;

void make_lock(void)
{
    g_console_lock = CRYPTO_THREAD_lock_new();
}

int write_text(const char *s)
{
    return tsrn_console_write(g_fd, s, strlen(s));
}

// 1 success, 0 failure, -1 interrupted.
int read_string_inner(UI *ui, UI_STRING *uis, const char *prompt, int echo, int strip_nl)
{
    char line[kLineSize];
    int n = tsrn_console_read_line(g_fd, prompt, line, sizeof(line), echo, !strip_nl);
    int ok = 0;
    if (n == TSRN_CONSOLE_INTERRUPTED)
        ok = -1;
    else if (n >= 0)
        ok = UI_set_result(ui, uis, line) >= 0 ? 1 : 0;
    // The line may hold a password, so it is wiped whatever the outcome; UI_set_result has already
    // stored what it accepts.
    TESSARN_wipe(line, sizeof(line));
    return ok;
}

int open_console(UI *)
{
    // make_lock returns nothing, so the run-once result alone does not show a failed allocation;
    // the null check does. A second dialogue waits here for the first to finish.
    if (!CRYPTO_THREAD_run_once(&g_once, make_lock) || g_console_lock == nullptr
        || !CRYPTO_THREAD_write_lock(g_console_lock))
        return 0;
    g_fd = tsrn_console_open();
    if (g_fd < 0) {
        // No terminal: fail now rather than wait on an input that may
        // never come.
        CRYPTO_THREAD_unlock(g_console_lock);
        return 0;
    }
    return 1;
}

int write_string(UI *, UI_STRING *uis)
{
    enum UI_string_types t = UI_get_string_type(uis);
    // Prompts are skipped here because read_string shows them when it asks for the answer.
    if (t == UIT_ERROR || t == UIT_INFO)
        (void)write_text(UI_get0_output_string(uis));
    return 1;
}

int read_string(UI *ui, UI_STRING *uis)
{
    int echo = UI_get_input_flags(uis) & UI_INPUT_FLAG_ECHO;
    switch (UI_get_string_type(uis)) {
    case UIT_BOOLEAN:
        if (!write_text(UI_get0_output_string(uis)))
            return 0;
        return read_string_inner(ui, uis, UI_get0_action_desc(uis), echo, 0);
    case UIT_PROMPT:
        return read_string_inner(ui, uis, UI_get0_output_string(uis), echo, 1);
    case UIT_VERIFY: {
        if (!write_text("Verifying - "))
            return 0;
        int ok = read_string_inner(ui, uis, UI_get0_output_string(uis), echo, 1);
        // The entry's length limits were applied first; 0 and -1 pass through unchanged so that
        // UI_process can tell failure from interruption.
        if (ok <= 0)
            return ok;
        if (strcmp(UI_get0_result_string(uis), UI_get0_verify_target(uis)) != 0) {
            (void)write_text("Verify failure\n");
            return 0;
        }
        return 1;
    }
    default:
        return 1;
    }
}

int close_console(UI *)
{
    tsrn_console_close(g_fd);
    g_fd = -1;
    CRYPTO_THREAD_unlock(g_console_lock);
    return 1;
}

}  // namespace

extern "C" {

const UI_METHOD *UI_console(void)
{
    static const UI_METHOD console_method = {
        const_cast<char *>("Tessarn default user interface"),
        open_console, write_string, nullptr, read_string, close_console,
        nullptr, nullptr, nullptr, {nullptr, nullptr}};
    return &console_method;
}

}  // extern "C"
