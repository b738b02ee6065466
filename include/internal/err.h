/* Internal parts of the error queue. */
#ifndef TESSARN_INTERNAL_ERR_H
#define TESSARN_INTERNAL_ERR_H

#include <stddef.h>
#include <tessarn/err.h>

#ifdef __cplusplus
extern "C" {
#endif

struct err_state_st {
    int err_flags[ERR_NUM_ERRORS];
    int err_marks[ERR_NUM_ERRORS];
    unsigned long err_buffer[ERR_NUM_ERRORS];
    char *err_data[ERR_NUM_ERRORS];
    size_t err_data_size[ERR_NUM_ERRORS];
    int err_data_flags[ERR_NUM_ERRORS];
    char *err_file[ERR_NUM_ERRORS];
    int err_line[ERR_NUM_ERRORS];
    char *err_func[ERR_NUM_ERRORS];
    int top, bottom;
};

ERR_STATE *tsrn_err_get_state(int keep_system_error);
/* The calling thread's queue if it has one, else null (also while the queue
 * is set aside during initialisation). Never creates the queue and leaves
 * errno alone: a cheap look at the newest entry, e.g. to tell afterwards
 * whether a call recorded an error. */
ERR_STATE *tsrn_err_peek_state(void);
void tsrn_err_thread_state_free(void *ignored);
int tsrn_err_state_shelve(ERR_STATE **saved);
void tsrn_err_state_unshelve(ERR_STATE *saved);
/* Marks the newest error cleared when clear is non-zero, without a branch on
 * clear (callers pass secret-dependent values). */
void tsrn_err_clear_last_ct(int clear);
void tsrn_err_set_data(void *data, size_t size, int flags);

/* Argument check at the top of a public entry point: unless ok holds (the
 * objects are present, and each buffer is present or its length is 0), the
 * call records "passed a null parameter" under lib and returns failure. */
#define TSRN_REQUIRE_ARGS(lib, ok, failure)                                                       \
    do {                                                                                           \
        if (!(ok)) {                                                                               \
            ERR_raise((lib), ERR_R_PASSED_NULL_PARAMETER);                                         \
            return failure;                                                                        \
        }                                                                                          \
    } while (0)

/* Loads every crypto library's reason texts (run once from initialisation). */
int tsrn_err_load_crypto_strings(void);

#ifdef __cplusplus
}
#endif
#endif
