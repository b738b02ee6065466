// The records behind UI and UI_METHOD.
#ifndef TESSARN_CRYPTO_UI_LOCAL_H
#define TESSARN_CRYPTO_UI_LOCAL_H

#include "tessarn/crypto.h"
#include "tessarn/libctx.h"
#include "tessarn/ui.h"

// Holds the three records the UI code shares: a table of callbacks that UI_process calls in order,
// one entry of a dialogue, and the UI object, which points to a borrowed method and owns the list
// of entries.
struct ui_method_st {
    char *name;
    int (*ui_open_session)(UI *ui);
    int (*ui_write_string)(UI *ui, UI_STRING *uis);
    int (*ui_flush)(UI *ui);
    int (*ui_read_string)(UI *ui, UI_STRING *uis);
    int (*ui_close_session)(UI *ui);
    void *(*ui_duplicate_data)(UI *ui, void *ui_data);
    void (*ui_destroy_data)(UI *ui, void *ui_data);
    char *(*ui_construct_prompt)(UI *ui, const char *object_desc, const char *object_name);
    CRYPTO_EX_DATA ex_data;
};

struct ui_string_st {
    enum UI_string_types type;
    const char *out_string;
    int input_flags;
    char *result_buf;
    int result_len;
    // The type field selects the live member: string_data for UIT_PROMPT and UIT_VERIFY,
    // boolean_data for UIT_BOOLEAN, neither for info and error entries.
    union {
        struct {
            int result_minsize;
            int result_maxsize;
            const char *test_buf;
        } string_data;
        struct {
            const char *action_desc;
            const char *ok_chars;
            const char *cancel_chars;
        } boolean_data;
    } _;
    int flags;
};

#define UI_STRING_OUT_STRING_OWNED 0x01

struct ui_st {
    const UI_METHOD *meth;
    TESSARN_STACK *strings;
    void *user_data;
    CRYPTO_EX_DATA ex_data;
    int flags;
    CRYPTO_RWLOCK *lock;
};

#endif
