/*
 * Parameter arrays: typed, named values exchanged between the library's
 * objects and providers. An array ends with a record whose key is NULL.
 */
#ifndef TESSARN_PARAMS_H
#define TESSARN_PARAMS_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>
#include <tessarn/macros.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Data types. */
#define TSRN_PARAM_INTEGER 1          /* signed two's complement, native order, any width */
#define TSRN_PARAM_UNSIGNED_INTEGER 2 /* unsigned, native order, any width; also big numbers */
#define TSRN_PARAM_REAL 3             /* IEEE-754 double (8 bytes) */
#define TSRN_PARAM_UTF8_STRING 4      /* characters; size without terminator */
#define TSRN_PARAM_OCTET_STRING 5     /* raw bytes */
#define TSRN_PARAM_UTF8_PTR 6         /* data is the address of a const char * */
#define TSRN_PARAM_OCTET_PTR 7        /* data is the address of a const void * */
/* Type of the end record of an array allocated in the secure heap; never a
 * record's own type. */
#define TSRN_PARAM_ALLOCATED_END 127

/* return_size of a record no responder has touched. */
#define TSRN_PARAM_NOT_SET ((size_t)-1)

struct tsrn_param_st {
    const char *key;     /* name; not owned */
    uint32_t data_type;  /* TSRN_PARAM_* type */
    void *data;          /* value storage; not owned; may be NULL */
    size_t data_bytes;   /* bytes at data (pointer types: length of the value) */
    size_t return_size;  /* bytes written or needed; TSRN_PARAM_NOT_SET if untouched */
};

/* ---- Constructors (return_size = TSRN_PARAM_NOT_SET except for the end record) ---- */
TSRN_EXPORT TSRN_PARAM TSRN_PARAM_construct_int(const char *key, int *buf);
TSRN_EXPORT TSRN_PARAM TSRN_PARAM_construct_uint(const char *key, unsigned int *buf);
TSRN_EXPORT TSRN_PARAM TSRN_PARAM_construct_time_t(const char *key, time_t *buf);
TSRN_EXPORT TSRN_PARAM TSRN_PARAM_construct_size_t(const char *key, size_t *buf);
TSRN_EXPORT TSRN_PARAM TSRN_PARAM_construct_BN(const char *key, unsigned char *buf, size_t bsize);
/* A bsize of 0 with a non-NULL buffer takes the string's length. */
TSRN_EXPORT TSRN_PARAM TSRN_PARAM_construct_utf8_string(const char *key, char *buf, size_t bsize);
TSRN_EXPORT TSRN_PARAM TSRN_PARAM_construct_octet_string(const char *key, void *buf, size_t bsize);
TSRN_EXPORT TSRN_PARAM TSRN_PARAM_construct_utf8_ptr(const char *key, char **buf, size_t bsize);
TSRN_EXPORT TSRN_PARAM TSRN_PARAM_construct_octet_ptr(const char *key, void **buf, size_t bsize);
TSRN_EXPORT TSRN_PARAM TSRN_PARAM_construct_end(void);

/* ---- Lookup and status ---- */
/* First record whose key equals key exactly; NULL when absent. */
TSRN_EXPORT TSRN_PARAM *TSRN_PARAM_locate(TSRN_PARAM *p, const char *key);
TSRN_EXPORT const TSRN_PARAM *TSRN_PARAM_locate_const(const TSRN_PARAM *p, const char *key);
TSRN_EXPORT int TSRN_PARAM_was_set(const TSRN_PARAM *p);

/* ---- Integers (1 success, 0 failure with an error recorded) ---- */
TSRN_EXPORT int TSRN_PARAM_get_int(const TSRN_PARAM *p, int *val);
TSRN_EXPORT int TSRN_PARAM_get_uint(const TSRN_PARAM *p, unsigned int *val);
TSRN_EXPORT int TSRN_PARAM_get_int32(const TSRN_PARAM *p, int32_t *val);
TSRN_EXPORT int TSRN_PARAM_get_uint32(const TSRN_PARAM *p, uint32_t *val);
TSRN_EXPORT int TSRN_PARAM_get_int64(const TSRN_PARAM *p, int64_t *val);
TSRN_EXPORT int TSRN_PARAM_get_uint64(const TSRN_PARAM *p, uint64_t *val);
TSRN_EXPORT int TSRN_PARAM_get_time_t(const TSRN_PARAM *p, time_t *val);
TSRN_EXPORT int TSRN_PARAM_get_size_t(const TSRN_PARAM *p, size_t *val);

TSRN_EXPORT int TSRN_PARAM_set_int(TSRN_PARAM *p, int val);
TSRN_EXPORT int TSRN_PARAM_set_uint(TSRN_PARAM *p, unsigned int val);
TSRN_EXPORT int TSRN_PARAM_set_int32(TSRN_PARAM *p, int32_t val);
TSRN_EXPORT int TSRN_PARAM_set_uint32(TSRN_PARAM *p, uint32_t val);
TSRN_EXPORT int TSRN_PARAM_set_int64(TSRN_PARAM *p, int64_t val);
TSRN_EXPORT int TSRN_PARAM_set_uint64(TSRN_PARAM *p, uint64_t val);
TSRN_EXPORT int TSRN_PARAM_set_time_t(TSRN_PARAM *p, time_t val);
TSRN_EXPORT int TSRN_PARAM_set_size_t(TSRN_PARAM *p, size_t val);

/* ---- Big numbers ---- */
TSRN_EXPORT int TSRN_PARAM_get_BN(const TSRN_PARAM *p, BIGNUM **val);
TSRN_EXPORT int TSRN_PARAM_set_BN(TSRN_PARAM *p, const BIGNUM *val);

/* ---- Strings and pointers ---- */
/* Copies into *val (capacity max_len) or, when *val is NULL, into a new
 * allocation the caller frees; always NUL-terminates. */
TSRN_EXPORT int TSRN_PARAM_get_utf8_string(const TSRN_PARAM *p, char **val, size_t max_len);
/* Copies into *val (capacity max_len) or a new allocation; val may be NULL
 * for a size query through used_len. */
TSRN_EXPORT int TSRN_PARAM_get_octet_string(const TSRN_PARAM *p, void **val, size_t max_len,
                                            size_t *used_len);
TSRN_EXPORT int TSRN_PARAM_get_utf8_ptr(const TSRN_PARAM *p, const char **val);
TSRN_EXPORT int TSRN_PARAM_get_octet_ptr(const TSRN_PARAM *p, const void **val, size_t *used_len);
TSRN_EXPORT int TSRN_PARAM_get_utf8_string_ptr(const TSRN_PARAM *p, const char **val);
TSRN_EXPORT int TSRN_PARAM_get_octet_string_ptr(const TSRN_PARAM *p, const void **val,
                                                size_t *used_len);
TSRN_EXPORT int TSRN_PARAM_set_utf8_string(TSRN_PARAM *p, const char *val);
TSRN_EXPORT int TSRN_PARAM_set_octet_string(TSRN_PARAM *p, const void *val, size_t len);
TSRN_EXPORT int TSRN_PARAM_set_utf8_ptr(TSRN_PARAM *p, const char *val);
TSRN_EXPORT int TSRN_PARAM_set_octet_ptr(TSRN_PARAM *p, const void *val, size_t used_len);
TSRN_EXPORT int TSRN_PARAM_set_octet_string_or_ptr(TSRN_PARAM *p, const void *val, size_t len);

#ifdef __cplusplus
}
#endif
#endif
