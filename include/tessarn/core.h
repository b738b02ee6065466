/*
 * The records through which the library core and providers talk.
 *
 * A dispatch table is an array of TSRN_DISPATCH_ENTRY ended by an entry
 * with function id 0; the receiver ignores ids it does not know. A
 * provider answers an operation query with an array of TSRN_ALGORITHM_ROW
 * ended by a row whose names are NULL; each row carries the dispatch table
 * of one implementation. The function ids are listed in core_dispatch.h.
 */
#ifndef TESSARN_CORE_H
#define TESSARN_CORE_H

#include <stddef.h>
#include <stdint.h>
#include <tessarn/macros.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The core handle a provider receives (TSRN_CORE_HANDLE, declared in
 * types.h) is opaque to the provider. */
/* The library context as providers see it (the value of core id 4). */
typedef struct tsrn_core_libctx_st TSRN_CORE_LIBCTX;

typedef void (*TSRN_FUNC_PTR)(void);

struct tsrn_dispatch_entry_st {
    int function_id;
    TSRN_FUNC_PTR function;
};

struct tsrn_algorithm_row_st {
    const char *algorithm_names;      /* "NAME:ALIAS:..."; the first is canonical */
    const char *property_definition;  /* e.g. "provider=default,fips=no" */
    const TSRN_DISPATCH_ENTRY *implementation;
    const char *algorithm_description; /* may be NULL */
};

/* An entry of a provider's reason-string table; the table ends with code 0.
 * Codes carry no library bits: the core files them under the provider's
 * own error library. */
typedef struct tsrn_reason_string_st {
    int32_t code;
    const char *text;
} TSRN_REASON_STRING;

/* The entry point of a provider: exported as "TSRN_provider_init" by a
 * provider module. Returns 1 with the provider's dispatch table in *out
 * and its context in *provctx, or 0. */
typedef int(TSRN_provider_init_fn)(const TSRN_CORE_HANDLE *handle, const TSRN_DISPATCH_ENTRY *in,
                                   const TSRN_DISPATCH_ENTRY **out, void **provctx);

/* Callback of TSRN_PROVIDER_get_capabilities. */
typedef int(TSRN_CALLBACK_CAPS)(const TSRN_PARAM *params, void *arg);

/* Stop function of core id 3 (thread_start). */
typedef void(TSRN_thread_stop_handler_fn)(void *arg);

#ifdef __cplusplus
}
#endif
#endif
