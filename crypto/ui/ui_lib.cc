// UI objects: the prompt list, the dialogue (open, write, flush, read,
// close), answers with their length limits, and method records.
#include <string.h>

#include <atomic>

#include "internal/err.h"
#include "tessarn/err.h"
#include "tessarn/stack.h"
#include "ui_local.h"

namespace {

// Builds a list of prompts and messages on a UI object and runs it through the callbacks of the
// object's method. The UI_add functions append entries; UI_process then opens a session, writes,
// flushes, reads and closes, and the reader hands answers to UI_set_result, which checks them and
// fills the caller's buffers. Texts and buffers are borrowed, so they must stay valid as long as
// the entries are used. The process-wide default method is a pointer plus a flag, so that a
// default set to null differs from none set.
std::atomic<const UI_METHOD *> g_default_method{nullptr};
std::atomic<bool> g_default_set{false};

// Frees one list entry, and its text only when the entry's flag says it owns it. Result buffers
// belong to the caller and are left alone.
void free_string(void *p)
{
    auto *uis = static_cast<UI_STRING *>(p);
    if (uis == nullptr)
        return;
    if (uis->flags & UI_STRING_OUT_STRING_OWNED)
        TSRN_free(const_cast<char *>(uis->out_string));
    TSRN_free(uis);
}

// Stores the pointers without copying the strings. Zeroed memory leaves the owned flag clear, so
// free_string will not free the caller's prompt, and makes result_len 0 until an answer arrives.
UI_STRING *general_allocate_prompt(const char *prompt, int input_flags,
                                   enum UI_string_types type, char *result_buf)
{
    if (prompt == nullptr) {
        ERR_raise(ERR_LIB_UI, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    if ((type == UIT_PROMPT || type == UIT_VERIFY || type == UIT_BOOLEAN)
        && result_buf == nullptr) {
        ERR_raise(ERR_LIB_UI, UI_R_NO_RESULT_BUFFER);
        return nullptr;
    }
    auto *ret = static_cast<UI_STRING *>(TSRN_zalloc(sizeof(UI_STRING)));
    if (ret == nullptr)
        return nullptr;
    ret->out_string = prompt;
    ret->input_flags = input_flags;
    ret->type = type;
    ret->result_buf = result_buf;
    return ret;
}

// Takes ownership of s: on failure it is freed here, so callers must not touch it again. A null s
// gives -1, which lets callers pass an allocation result straight in.
int add_string(UI *ui, UI_STRING *s)
{
    if (s == nullptr)
        return -1;
    if (ui->strings == nullptr && (ui->strings = TESSARN_sk_new_null()) == nullptr) {
        free_string(s);
        return -1;
    }
    int n = TESSARN_sk_push(ui->strings, s);
    if (n <= 0) {
        free_string(s);
        return -1;
    }
    return n;
}

int add_input(UI *ui, const char *prompt, int flags, char *result_buf, int minsize, int maxsize,
              const char *test_buf, enum UI_string_types type)
{
    UI_STRING *s = general_allocate_prompt(prompt, flags, type, result_buf);
    if (s != nullptr) {
        s->_.string_data.result_minsize = minsize;
        s->_.string_data.result_maxsize = maxsize;
        s->_.string_data.test_buf = test_buf;
    }
    return add_string(ui, s);
}

int count(const UI *ui)
{
    return ui->strings == nullptr ? 0 : TESSARN_sk_num(ui->strings);
}

struct PrintCtx {
    UI *ui;
    bool failed;
};

// Wraps one error text in a temporary entry on the stack, so a writer must not keep the pointer.
// After the first failed write the remaining texts are skipped, but the dialogue goes on.
int print_error(const char *str, size_t len, void *u)
{
    auto *pc = static_cast<PrintCtx *>(u);
    if (pc->failed || pc->ui->meth->ui_write_string == nullptr)
        return 1;
    UI_STRING uis;
    memset(&uis, 0, sizeof(uis));
    uis.type = UIT_ERROR;
    uis.out_string = str;
    (void)len;
    if (pc->ui->meth->ui_write_string(pc->ui, &uis) <= 0)
        pc->failed = true;
    return 1;
}

}  // namespace

extern "C" {

UI *UI_new(void)
{
    return UI_new_method(nullptr);
}

// Picks the given method, else the process default, else UI_null, so a new UI always has one. The
// method is borrowed and must outlive the UI, since UI_free reads its destructor.
UI *UI_new_method(const UI_METHOD *method)
{
    auto *ui = static_cast<UI *>(TSRN_zalloc(sizeof(UI)));
    if (ui == nullptr)
        return nullptr;
    if ((ui->lock = CRYPTO_THREAD_lock_new()) == nullptr) {
        ERR_raise(ERR_LIB_UI, ERR_R_CRYPTO_LIB);
        TSRN_free(ui);
        return nullptr;
    }
    if (method == nullptr)
        method = UI_get_default_method();
    if (method == nullptr)
        method = UI_null();
    ui->meth = method;
    if (!CRYPTO_init_ex_data(CRYPTO_EX_INDEX_UI, ui, &ui->ex_data)) {
        UI_free(ui);
        return nullptr;
    }
    return ui;
}

// User data goes first, while the rest of the UI is still intact for the destructor. Data without
// UI_FLAG_DUPL_DATA belongs to the caller and is not freed.
void UI_free(UI *ui)
{
    if (ui == nullptr)
        return;
    if ((ui->flags & UI_FLAG_DUPL_DATA) != 0 && ui->meth->ui_destroy_data != nullptr)
        ui->meth->ui_destroy_data(ui, ui->user_data);
    TESSARN_sk_pop_free(ui->strings, free_string);
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_UI, ui, &ui->ex_data);
    CRYPTO_THREAD_lock_free(ui->lock);
    TSRN_free(ui);
}

const UI_METHOD *UI_set_method(UI *ui, const UI_METHOD *meth)
{
    ui->meth = meth;
    return ui->meth;
}

const UI_METHOD *UI_get_method(UI *ui)
{
    return ui->meth;
}

// Returns the previous pointer only when the caller owned it. A duplicate goes to the method's
// destructor and null comes back, because the old pointer would dangle. The new data counts as the
// caller's.
void *UI_add_user_data(UI *ui, void *user_data)
{
    void *old = ui->user_data;
    if ((ui->flags & UI_FLAG_DUPL_DATA) != 0) {
        if (ui->meth->ui_destroy_data != nullptr)
            ui->meth->ui_destroy_data(ui, old);
        old = nullptr;
    }
    ui->flags &= ~UI_FLAG_DUPL_DATA;
    ui->user_data = user_data;
    return old;
}

void *UI_get0_user_data(UI *ui)
{
    return ui->user_data;
}

int UI_ctrl_flags(const UI *ui)
{
    return ui == nullptr ? 0 : ui->flags;
}

int UI_add_input_string(UI *ui, const char *prompt, int flags, char *result_buf, int minsize,
                        int maxsize)
{
    return add_input(ui, prompt, flags, result_buf, minsize, maxsize, nullptr, UIT_PROMPT);
}

int UI_add_verify_string(UI *ui, const char *prompt, int flags, char *result_buf, int minsize,
                         int maxsize, const char *test_buf)
{
    return add_input(ui, prompt, flags, result_buf, minsize, maxsize, test_buf, UIT_VERIFY);
}

int UI_add_input_boolean(UI *ui, const char *prompt, const char *action_desc,
                         const char *ok_chars, const char *cancel_chars, int flags,
                         char *result_buf)
{
    // UI_set_result_ex searches both sets with strchr, so neither may be null. Checking before the
    // allocation leaves nothing to free.
    if (ok_chars == nullptr || cancel_chars == nullptr) {
        ERR_raise(ERR_LIB_UI, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    UI_STRING *s = general_allocate_prompt(prompt, flags, UIT_BOOLEAN, result_buf);
    if (s != nullptr) {
        s->_.boolean_data.action_desc = action_desc;
        s->_.boolean_data.ok_chars = ok_chars;
        s->_.boolean_data.cancel_chars = cancel_chars;
    }
    return add_string(ui, s);
}

int UI_add_info_string(UI *ui, const char *text)
{
    return add_string(ui, general_allocate_prompt(text, 0, UIT_INFO, nullptr));
}

int UI_add_error_string(UI *ui, const char *text)
{
    return add_string(ui, general_allocate_prompt(text, 0, UIT_ERROR, nullptr));
}

char *UI_construct_prompt(UI *ui, const char *object_desc, const char *object_name)
{
    if (ui != nullptr && ui->meth != nullptr && ui->meth->ui_construct_prompt != nullptr)
        return ui->meth->ui_construct_prompt(ui, object_desc, object_name);
    if (object_desc == nullptr)
        return nullptr;
    static const char prompt1[] = "Enter ";
    static const char prompt2[] = " for ";
    static const char prompt3[] = ":";
    // The caller frees the result. For "pass phrase" and "key.pem" the length is 6 + 11 + 5 + 7 +
    // 1 = 30, so 31 bytes are allocated for "Enter pass phrase for key.pem:" and its terminator.
    size_t len = sizeof(prompt1) - 1 + strlen(object_desc);
    if (object_name != nullptr)
        len += sizeof(prompt2) - 1 + strlen(object_name);
    len += sizeof(prompt3) - 1;
    auto *prompt = static_cast<char *>(TSRN_malloc(len + 1));
    if (prompt == nullptr)
        return nullptr;
    strcpy(prompt, prompt1);
    strcat(prompt, object_desc);
    if (object_name != nullptr) {
        strcat(prompt, prompt2);
        strcat(prompt, object_name);
    }
    strcat(prompt, prompt3);
    return prompt;
}

int UI_get_result_length(UI *ui, int i)
{
    if (i < 0) {
        ERR_raise(ERR_LIB_UI, UI_R_INDEX_TOO_SMALL);
        return -1;
    }
    if (i >= count(ui)) {
        ERR_raise(ERR_LIB_UI, UI_R_INDEX_TOO_LARGE);
        return -1;
    }
    auto *uis = static_cast<UI_STRING *>(TESSARN_sk_value(ui->strings, i));
    // Boolean, info and error entries have no length and give -1 without raising an error. An
    // unanswered prompt gives 0.
    if (uis->type != UIT_PROMPT && uis->type != UIT_VERIFY)
        return -1;
    return uis->result_len;
}

// Returns 0 on success, -1 on failure and -2 when interrupted. Only -1 raises an error here,
// naming the phase held in state. The write pass covers all entries before reading begins, so
// messages appear before the first question.
int UI_process(UI *ui)
{
    const char *state = "processing";
    int ok = -1;
    // Counted once, so entries that a callback adds are not processed in this run.
    int n = count(ui);
    const UI_METHOD *m = ui->meth;

    if (m->ui_open_session != nullptr && m->ui_open_session(ui) <= 0) {
        state = "opening session";
        goto err;
    }
    if (ui->flags & UI_FLAG_PRINT_ERRORS) {
        PrintCtx pc{ui, false};
        ERR_print_errors_cb(print_error, &pc);
    }
    for (int i = 0; i < n; i++) {
        if (m->ui_write_string != nullptr
            && m->ui_write_string(ui, static_cast<UI_STRING *>(TESSARN_sk_value(ui->strings, i)))
                   <= 0) {
            state = "writing strings";
            goto err;
        }
    }
    state = "processing";
    if (m->ui_flush != nullptr) {
        switch (m->ui_flush(ui)) {
        // -1 is an interruption: clearing UI_FLAG_REDOABLE tells a caller that loops on the flag
        // not to ask again.
        case -1:
            ui->flags &= ~UI_FLAG_REDOABLE;
            ok = -2;
            goto err;
        case 0:
            state = "flushing";
            goto err;
        default:
            break;
        }
    }
    for (int i = 0; i < n; i++) {
        // With no reader an entry counts as interrupted, so UI_null gives -2 when the UI has
        // entries and 0 when it has none.
        int r = -1;
        if (m->ui_read_string != nullptr)
            r = m->ui_read_string(ui, static_cast<UI_STRING *>(TESSARN_sk_value(ui->strings, i)));
        if (r == -1) {
            ui->flags &= ~UI_FLAG_REDOABLE;
            ok = -2;
            goto err;
        }
        if (r == 0) {
            state = "reading strings";
            goto err;
        }
    }
    state = nullptr;
    ok = 0;
err:
    // A failed close turns any result into -1. An earlier phase name is kept, so an interrupted
    // read followed by a failed close reports "while processing".
    if (m->ui_close_session != nullptr && m->ui_close_session(ui) <= 0) {
        if (state == nullptr)
            state = "closing session";
        ok = -1;
    }
    if (ok == -1)
        ERR_raise_data(ERR_LIB_UI, UI_R_PROCESSING_ERROR, "while %s",
                       state != nullptr ? state : "processing");
    return ok;
}

UI_STRING *UI_get0_string(UI *ui, int i)
{
    if (ui == nullptr || i < 0 || i >= count(ui))
        return nullptr;
    return static_cast<UI_STRING *>(TESSARN_sk_value(ui->strings, i));
}

enum UI_string_types UI_get_string_type(UI_STRING *uis)
{
    return uis->type;
}

const char *UI_get0_output_string(UI_STRING *uis)
{
    return uis->out_string;
}

int UI_get_input_flags(UI_STRING *uis)
{
    return uis->input_flags;
}

const char *UI_get0_result_string(UI_STRING *uis)
{
    if (uis->type == UIT_PROMPT || uis->type == UIT_VERIFY)
        return uis->result_buf;
    return nullptr;
}

const char *UI_get0_verify_target(UI_STRING *uis)
{
    // The type test must come before the union access: in a boolean entry the same storage holds
    // other pointers.
    return uis->type == UIT_VERIFY ? uis->_.string_data.test_buf : nullptr;
}

const char *UI_get0_action_desc(UI_STRING *uis)
{
    return uis->type == UIT_BOOLEAN ? uis->_.boolean_data.action_desc : nullptr;
}

int UI_get_result_maxsize(UI_STRING *uis)
{
    if (uis->type == UIT_PROMPT || uis->type == UIT_VERIFY)
        return uis->_.string_data.result_maxsize;
    return -1;
}

int UI_get_result_minsize(UI_STRING *uis)
{
    if (uis->type == UIT_PROMPT || uis->type == UIT_VERIFY)
        return uis->_.string_data.result_minsize;
    return -1;
}

int UI_set_result(UI *ui, UI_STRING *uis, const char *result)
{
    return UI_set_result_ex(ui, uis, result, static_cast<int>(strlen(result)));
}

// Returns 0 when the answer is taken and -1 when it is refused. UI_FLAG_REDOABLE is cleared first
// and set again only for a wrong length, so after a failed UI_process the caller can see through
// UI_ctrl_flags that asking again may help.
int UI_set_result_ex(UI *ui, UI_STRING *uis, const char *result, int len)
{
    ui->flags &= ~UI_FLAG_REDOABLE;
    switch (uis->type) {
    case UIT_PROMPT:
    case UIT_VERIFY: {
        int minsz = uis->_.string_data.result_minsize;
        int maxsz = uis->_.string_data.result_maxsize;
        // Both limits are inclusive. With limits 4 and 8, length 3 is too small and 9 too large,
        // while 8 puts its terminator at result_buf[8], so the buffer needs maxsize + 1 bytes.
        if (len < minsz || len > maxsz) {
            ui->flags |= UI_FLAG_REDOABLE;
            ERR_raise_data(ERR_LIB_UI, len < minsz ? UI_R_RESULT_TOO_SMALL : UI_R_RESULT_TOO_LARGE,
                           "You must type in %d to %d characters", minsz, maxsz);
            return -1;
        }
        if (uis->result_buf == nullptr) {
            ERR_raise(ERR_LIB_UI, UI_R_NO_RESULT_BUFFER);
            return -1;
        }
        memcpy(uis->result_buf, result, static_cast<size_t>(len));
        uis->result_buf[len] = '\0';
        uis->result_len = len;
        return 0;
    }
    case UIT_BOOLEAN: {
        if (uis->result_buf == nullptr) {
            ERR_raise(ERR_LIB_UI, UI_R_NO_RESULT_BUFFER);
            return -1;
        }
        uis->result_buf[0] = '\0';
        // The first character found in either set decides, and ok_chars wins if both hold it. With
        // "yY" and "nN", the answer " No" skips the space, matches N and stores n. No match leaves
        // an empty string and still returns 0. len is not used here, so result must be
        // null-terminated.
        for (const char *p = result; *p != '\0'; p++) {
            if (strchr(uis->_.boolean_data.ok_chars, *p) != nullptr) {
                uis->result_buf[0] = uis->_.boolean_data.ok_chars[0];
                break;
            }
            if (strchr(uis->_.boolean_data.cancel_chars, *p) != nullptr) {
                uis->result_buf[0] = uis->_.boolean_data.cancel_chars[0];
                break;
            }
        }
        return 0;
    }
    default:
        return 0;
    }
}

UI_METHOD *UI_create_method(const char *name)
{
    auto *m = static_cast<UI_METHOD *>(TSRN_zalloc(sizeof(UI_METHOD)));
    if (m == nullptr || (m->name = TSRN_strdup(name != nullptr ? name : "")) == nullptr
        || !CRYPTO_init_ex_data(CRYPTO_EX_INDEX_UI_METHOD, m, &m->ex_data)) {
        if (m != nullptr)
            TSRN_free(m->name);
        TSRN_free(m);
        ERR_raise(ERR_LIB_UI, ERR_R_CRYPTO_LIB);
        return nullptr;
    }
    return m;
}

// Only for records from UI_create_method: the built-in tables are static and their names are
// literals. Extra data is released while the record still exists, because it is stored inside it.
void UI_destroy_method(UI_METHOD *m)
{
    if (m == nullptr)
        return;
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_UI_METHOD, m, &m->ex_data);
    TSRN_free(m->name);
    TSRN_free(m);
}

// The type argument is a whole parameter declaration and must name the parameter f, which the body
// assigns. The setters return 0 on success and -1 for a null method.
#define UI_SETTER(fn, field, type)              \
    int fn(UI_METHOD *method, type)             \
    {                                           \
        if (method == nullptr)                  \
            return -1;                          \
        method->field = f;                      \
        return 0;                               \
    }

UI_SETTER(UI_method_set_opener, ui_open_session, int (*f)(UI *))
UI_SETTER(UI_method_set_writer, ui_write_string, int (*f)(UI *, UI_STRING *))
UI_SETTER(UI_method_set_flusher, ui_flush, int (*f)(UI *))
UI_SETTER(UI_method_set_reader, ui_read_string, int (*f)(UI *, UI_STRING *))
UI_SETTER(UI_method_set_closer, ui_close_session, int (*f)(UI *))
UI_SETTER(UI_method_set_prompt_constructor, ui_construct_prompt,
          char *(*f)(UI *, const char *, const char *))

int UI_method_set_data_duplicator(UI_METHOD *method, void *(*duplicator)(UI *, void *),
                                  void (*destructor)(UI *, void *))
{
    if (method == nullptr)
        return -1;
    method->ui_duplicate_data = duplicator;
    method->ui_destroy_data = destructor;
    return 0;
}

int UI_method_set_ex_data(UI_METHOD *method, int idx, void *data)
{
    // Unlike in the setters, nonzero means success here, and the wrapper in ui_util.cc tests for
    // that.
    return CRYPTO_set_ex_data(&method->ex_data, idx, data);
}

const void *UI_method_get_ex_data(const UI_METHOD *method, int idx)
{
    return CRYPTO_get_ex_data(&method->ex_data, idx);
}

const char *UI_method_get_name(const UI_METHOD *method)
{
    return method == nullptr ? nullptr : method->name;
}

const UI_METHOD *UI_get_default_method(void)
{
    // Acquire pairs with the release in UI_set_default_method: a thread that sees the flag also
    // sees the pointer stored before it. If null was set, null is returned and UI_new_method falls
    // back to UI_null.
    return g_default_set.load(std::memory_order_acquire) ? g_default_method.load()
                                                         : UI_console();
}

void UI_set_default_method(const UI_METHOD *meth)
{
    g_default_method.store(meth);
    g_default_set.store(true, std::memory_order_release);
}

const UI_METHOD *UI_null(void)
{
    static const UI_METHOD null_method = {const_cast<char *>("Tessarn NULL UI"),
                                          nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, {nullptr, nullptr}};
    return &null_method;
}

}  // extern "C"
