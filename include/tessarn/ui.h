/*
 * User prompting: a UI object collects prompts and runs them as one
 * dialogue through a UI_METHOD (open, write, flush, read, close).
 */
#ifndef TESSARN_UI_H
#define TESSARN_UI_H

#include <stddef.h>
#include <tessarn/macros.h>
#include <tessarn/types.h>
#include <tessarn/uierr.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One dialogue: the UI_add functions queue UI_STRING entries on it, and UI_process runs them all
   through its UI_METHOD. */
typedef struct ui_st UI;
typedef struct ui_method_st UI_METHOD;
typedef struct ui_string_st UI_STRING;

/* PEM password callback: fills buf (at most size bytes), returns the length or < 0. */
#ifndef TESSARN_PEM_PASSWORD_CB_DEFINED
#define TESSARN_PEM_PASSWORD_CB_DEFINED
/* A function type, not a pointer type, so parameters are written pem_password_cb *. Use the
   returned length; the contract does not promise a terminating NUL. The guard lets another header
   declare the same type. */
typedef int pem_password_cb(char *buf, int size, int rwflag, void *userdata);
#endif

/* Tells a method's writer and reader what kind of entry they were handed; information and error
   texts have no result buffer, unlike the other three kinds. */
enum UI_string_types { UIT_NONE = 0, UIT_PROMPT, UIT_VERIFY, UIT_BOOLEAN, UIT_INFO, UIT_ERROR };

/* Input flags belong to one string and are read back with UI_get_input_flags. Their values overlap
   the UI_FLAG ones: 0x01 here equals UI_FLAG_REDOABLE, so the two sets must never be mixed in one
   word. */
#define UI_INPUT_FLAG_ECHO 0x01
#define UI_INPUT_FLAG_DEFAULT_PWD 0x02
/* Flags of the whole UI, reported by UI_ctrl_flags. They are separate bits, so redoable with
   printed errors reads as 0x0101; test with a mask, not for equality. */
#define UI_FLAG_REDOABLE 0x0001
#define UI_FLAG_DUPL_DATA 0x0002
#define UI_FLAG_PRINT_ERRORS 0x0100

TSRN_EXPORT UI *UI_new(void);
TSRN_EXPORT UI *UI_new_method(const UI_METHOD *method);
TSRN_EXPORT void UI_free(UI *ui);
TSRN_EXPORT const UI_METHOD *UI_set_method(UI *ui, const UI_METHOD *meth);
TSRN_EXPORT const UI_METHOD *UI_get_method(UI *ui);
TSRN_EXPORT void *UI_add_user_data(UI *ui, void *user_data);
TSRN_EXPORT void *UI_get0_user_data(UI *ui);
TSRN_EXPORT int UI_ctrl_flags(const UI *ui);

TSRN_EXPORT int UI_add_input_string(UI *ui, const char *prompt, int flags, char *result_buf,
                                    int minsize, int maxsize);
/* Asks for the same text again: test_buf is the buffer the answer is compared with, so it must
   still be valid when the dialogue runs, after the first prompt has filled it. */
TSRN_EXPORT int UI_add_verify_string(UI *ui, const char *prompt, int flags, char *result_buf,
                                     int minsize, int maxsize, const char *test_buf);
TSRN_EXPORT int UI_add_input_boolean(UI *ui, const char *prompt, const char *action_desc,
                                     const char *ok_chars, const char *cancel_chars, int flags,
                                     char *result_buf);
TSRN_EXPORT int UI_add_info_string(UI *ui, const char *text);
TSRN_EXPORT int UI_add_error_string(UI *ui, const char *text);
TSRN_EXPORT char *UI_construct_prompt(UI *ui, const char *object_desc, const char *object_name);
TSRN_EXPORT int UI_get_result_length(UI *ui, int i);
TSRN_EXPORT int UI_process(UI *ui);

TSRN_EXPORT UI_STRING *UI_get0_string(UI *ui, int i);
TSRN_EXPORT enum UI_string_types UI_get_string_type(UI_STRING *uis);
TSRN_EXPORT const char *UI_get0_output_string(UI_STRING *uis);
TSRN_EXPORT int UI_get_input_flags(UI_STRING *uis);
TSRN_EXPORT const char *UI_get0_result_string(UI_STRING *uis);
TSRN_EXPORT const char *UI_get0_verify_target(UI_STRING *uis);
TSRN_EXPORT const char *UI_get0_action_desc(UI_STRING *uis);
TSRN_EXPORT int UI_get_result_maxsize(UI_STRING *uis);
TSRN_EXPORT int UI_get_result_minsize(UI_STRING *uis);
TSRN_EXPORT int UI_set_result(UI *ui, UI_STRING *uis, const char *result);
/* Takes an explicit length, so a result need not end at its first NUL. */
TSRN_EXPORT int UI_set_result_ex(UI *ui, UI_STRING *uis, const char *result, int len);

TSRN_EXPORT UI_METHOD *UI_create_method(const char *name);
TSRN_EXPORT void UI_destroy_method(UI_METHOD *ui_method);
TSRN_EXPORT int UI_method_set_opener(UI_METHOD *method, int (*opener)(UI *ui));
/* Writer and reader also receive a UI_STRING because they handle one entry per call; opener,
   flusher and closer get only the UI, as they serve the dialogue as a whole. */
TSRN_EXPORT int UI_method_set_writer(UI_METHOD *method, int (*writer)(UI *ui, UI_STRING *uis));
TSRN_EXPORT int UI_method_set_flusher(UI_METHOD *method, int (*flusher)(UI *ui));
TSRN_EXPORT int UI_method_set_reader(UI_METHOD *method, int (*reader)(UI *ui, UI_STRING *uis));
TSRN_EXPORT int UI_method_set_closer(UI_METHOD *method, int (*closer)(UI *ui));
/* Both functions are set in one call so that a copy of the user data has a matching way to be
   released. */
TSRN_EXPORT int UI_method_set_data_duplicator(UI_METHOD *method,
                                              void *(*duplicator)(UI *ui, void *ui_data),
                                              void (*destructor)(UI *ui, void *ui_data));
TSRN_EXPORT int UI_method_set_prompt_constructor(UI_METHOD *method,
                                                 char *(*prompt_constructor)(
                                                     UI *ui, const char *object_desc,
                                                     const char *object_name));
TSRN_EXPORT int UI_method_set_ex_data(UI_METHOD *method, int idx, void *data);
TSRN_EXPORT const void *UI_method_get_ex_data(const UI_METHOD *method, int idx);
TSRN_EXPORT const char *UI_method_get_name(const UI_METHOD *method);

TSRN_EXPORT const UI_METHOD *UI_get_default_method(void);
TSRN_EXPORT void UI_set_default_method(const UI_METHOD *meth);
TSRN_EXPORT const UI_METHOD *UI_console(void);
TSRN_EXPORT const UI_METHOD *UI_null(void);
/* rwflag is fixed here because a method's reader has no such argument to pass on to cb. The result
   is non-const like that of UI_create_method, so it fits UI_destroy_method, while UI_console and
   UI_null return const methods. */
TSRN_EXPORT UI_METHOD *UI_UTIL_wrap_read_pem_callback(pem_password_cb *cb, int rwflag);

#ifdef __cplusplus
}
#endif
#endif
