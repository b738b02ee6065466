/* The per-thread error queue and error texts. */
#ifndef TESSARN_ERR_H
#define TESSARN_ERR_H

#include <stdarg.h>
#include <stdio.h>
#include <stddef.h>
#include <stdint.h>
#include <tessarn/macros.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Library numbers. */
#define ERR_LIB_NONE 1
#define ERR_LIB_SYS 2
#define ERR_LIB_BN 3
#define ERR_LIB_RSA 4
#define ERR_LIB_DH 5
#define ERR_LIB_EVP 6
#define ERR_LIB_BUF 7
#define ERR_LIB_OBJ 8
#define ERR_LIB_PEM 9
#define ERR_LIB_DSA 10
#define ERR_LIB_X509 11
#define ERR_LIB_ASN1 13
#define ERR_LIB_CONF 14
#define ERR_LIB_CRYPTO 15
#define ERR_LIB_EC 16
#define ERR_LIB_SSL 20
#define ERR_LIB_BIO 32
#define ERR_LIB_PKCS7 33
#define ERR_LIB_X509V3 34
#define ERR_LIB_PKCS12 35
#define ERR_LIB_RAND 36
#define ERR_LIB_DSO 37
#define ERR_LIB_ENGINE 38
#define ERR_LIB_OCSP 39
#define ERR_LIB_UI 40
#define ERR_LIB_COMP 41
#define ERR_LIB_ECDSA 42
#define ERR_LIB_ECDH 43
#define ERR_LIB_TSRN_STORE 44
#define ERR_LIB_FIPS 45
#define ERR_LIB_CMS 46
#define ERR_LIB_TS 47
#define ERR_LIB_HMAC 48
#define ERR_LIB_CT 50
#define ERR_LIB_ASYNC 51
#define ERR_LIB_KDF 52
#define ERR_LIB_SM2 53
#define ERR_LIB_ESS 54
#define ERR_LIB_PROP 55
#define ERR_LIB_CRMF 56
#define ERR_LIB_PROV 57
#define ERR_LIB_CMP 58
#define ERR_LIB_TSRN_ENCODER 59
#define ERR_LIB_TSRN_DECODER 60
#define ERR_LIB_HTTP 61
/* A library number has eight bits in a packed code, so 255 is the largest that survives ERR_PACK;
   256 would be masked to 0. Numbers from 128 up lie clear of the built-in ones above, which end at
   61. */
#define ERR_LIB_USER 128

/* Packing of a 32-bit error code. */
#define ERR_SYSTEM_FLAG ((unsigned int)INT32_MAX + 1)
/* With the system bit (bit 31) set, the other 31 bits are one plain system error number, with no
   library or flag fields inside it. */
#define ERR_SYSTEM_MASK ((unsigned int)INT32_MAX)
/* Without the system bit, bits 23 to 30 hold the library and bits 0 to 22 the reason. */
#define ERR_LIB_OFFSET 23L
#define ERR_LIB_MASK 0xFF
/* The reason flags are bits 18 to 22, which lie inside ERR_REASON_MASK, so they travel as part of
   the reason. A plain reason number must therefore stay below 1 << 18 (262144), or its upper bits
   would read as flags. */
#define ERR_RFLAGS_OFFSET 18L
#define ERR_RFLAGS_MASK 0x1F
#define ERR_REASON_MASK 0x7FFFFF
#define ERR_RFLAG_FATAL (0x1 << ERR_RFLAGS_OFFSET)
#define ERR_RFLAG_COMMON (0x2 << ERR_RFLAGS_OFFSET)

#define ERR_SYSTEM_ERROR(errcode) (((errcode) & ERR_SYSTEM_FLAG) != 0)

/* The system bit is tested first because the library bits of a system error belong to its number.
   For ERR_PACK(ERR_LIB_EVP, 0, 100), which is 0x03000064, the shift by 23 gives back 6. */
static inline int ERR_GET_LIB(unsigned long errcode)
{
    if (ERR_SYSTEM_ERROR(errcode))
        return ERR_LIB_SYS;
    return (int)((errcode >> ERR_LIB_OFFSET) & ERR_LIB_MASK);
}
/* The flags are returned in place, not shifted down, so the result is compared with
   ERR_RFLAG_FATAL and ERR_RFLAG_COMMON directly. */
static inline int ERR_GET_RFLAGS(unsigned long errcode)
{
    if (ERR_SYSTEM_ERROR(errcode))
        return 0;
    return (int)(errcode & (ERR_RFLAGS_MASK << ERR_RFLAGS_OFFSET));
}
/* The result still contains the reason flags, which is what lets it be compared with the ERR_R_
   constants: a packed ERR_R_MALLOC_FAILURE comes back as 0xC0100, that is 256 plus both flags. */
static inline int ERR_GET_REASON(unsigned long errcode)
{
    if (ERR_SYSTEM_ERROR(errcode))
        return (int)(errcode & ERR_SYSTEM_MASK);
    return (int)(errcode & ERR_REASON_MASK);
}
/* A system error counts as neither fatal nor common, because ERR_GET_RFLAGS reports no flags for
   it. */
static inline int ERR_FATAL_ERROR(unsigned long errcode)
{
    return (ERR_GET_RFLAGS(errcode) & ERR_RFLAG_FATAL) != 0;
}
static inline int ERR_COMMON_ERROR(unsigned long errcode)
{
    return (ERR_GET_RFLAGS(errcode) & ERR_RFLAG_COMMON) != 0;
}
/* The func argument is dropped by the expansion and is not evaluated. Both fields are masked, so
   an oversized reason cannot spill into the library bits, and bit 31 stays clear. */
#define ERR_PACK(lib, func, reason) \
    ((((unsigned long)(lib) & ERR_LIB_MASK) << ERR_LIB_OFFSET) | ((unsigned long)(reason) & ERR_REASON_MASK))

/* Shared reasons: "a call into library N failed". */
#define ERR_R_SYS_LIB (ERR_LIB_SYS | ERR_RFLAG_COMMON)
/* The reason number is the library number itself, marked as common: ERR_R_BN_LIB is 0x80003. A new
   library that needs such a reason has to keep the two numbers equal. */
#define ERR_R_BN_LIB (ERR_LIB_BN | ERR_RFLAG_COMMON)
#define ERR_R_RSA_LIB (ERR_LIB_RSA | ERR_RFLAG_COMMON)
#define ERR_R_DH_LIB (ERR_LIB_DH | ERR_RFLAG_COMMON)
#define ERR_R_EVP_LIB (ERR_LIB_EVP | ERR_RFLAG_COMMON)
#define ERR_R_BUF_LIB (ERR_LIB_BUF | ERR_RFLAG_COMMON)
#define ERR_R_OBJ_LIB (ERR_LIB_OBJ | ERR_RFLAG_COMMON)
#define ERR_R_PEM_LIB (ERR_LIB_PEM | ERR_RFLAG_COMMON)
#define ERR_R_DSA_LIB (ERR_LIB_DSA | ERR_RFLAG_COMMON)
#define ERR_R_X509_LIB (ERR_LIB_X509 | ERR_RFLAG_COMMON)
#define ERR_R_ASN1_LIB (ERR_LIB_ASN1 | ERR_RFLAG_COMMON)
#define ERR_R_CRYPTO_LIB (ERR_LIB_CRYPTO | ERR_RFLAG_COMMON)
#define ERR_R_EC_LIB (ERR_LIB_EC | ERR_RFLAG_COMMON)
#define ERR_R_BIO_LIB (ERR_LIB_BIO | ERR_RFLAG_COMMON)
#define ERR_R_PKCS7_LIB (ERR_LIB_PKCS7 | ERR_RFLAG_COMMON)
#define ERR_R_X509V3_LIB (ERR_LIB_X509V3 | ERR_RFLAG_COMMON)
#define ERR_R_ENGINE_LIB (ERR_LIB_ENGINE | ERR_RFLAG_COMMON)
#define ERR_R_UI_LIB (ERR_LIB_UI | ERR_RFLAG_COMMON)
#define ERR_R_ECDSA_LIB (ERR_LIB_ECDSA | ERR_RFLAG_COMMON)
#define ERR_R_TSRN_STORE_LIB (ERR_LIB_TSRN_STORE | ERR_RFLAG_COMMON)
#define ERR_R_TSRN_DECODER_LIB (ERR_LIB_TSRN_DECODER | ERR_RFLAG_COMMON)
#define ERR_R_DSO_LIB (ERR_LIB_DSO | ERR_RFLAG_COMMON)
#define ERR_R_CONF_LIB (ERR_LIB_CONF | ERR_RFLAG_COMMON)
#define ERR_R_RAND_LIB (ERR_LIB_RAND | ERR_RFLAG_COMMON)
#define ERR_R_PKCS12_LIB (ERR_LIB_PKCS12 | ERR_RFLAG_COMMON)
#define ERR_R_PROV_LIB (ERR_LIB_PROV | ERR_RFLAG_COMMON)
#define ERR_R_TSRN_ENCODER_LIB (ERR_LIB_TSRN_ENCODER | ERR_RFLAG_COMMON)

/* Shared failure reasons of every library. */
#define ERR_R_FATAL (ERR_RFLAG_FATAL | ERR_RFLAG_COMMON)
/* These reasons start at 256, above the eight-bit library numbers, so they cannot collide with the
   ERR_R_..._LIB reasons that share the common flag. */
#define ERR_R_MALLOC_FAILURE (256 | ERR_R_FATAL)
#define ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED (257 | ERR_R_FATAL)
#define ERR_R_PASSED_NULL_PARAMETER (258 | ERR_R_FATAL)
#define ERR_R_INTERNAL_ERROR (259 | ERR_R_FATAL)
#define ERR_R_DISABLED (260 | ERR_R_FATAL)
#define ERR_R_INIT_FAIL (261 | ERR_R_FATAL)
/* This one carries the common flag without the fatal one, so ERR_COMMON_ERROR is true for it and
   ERR_FATAL_ERROR is false. */
#define ERR_R_PASSED_INVALID_ARGUMENT (262 | ERR_RFLAG_COMMON)
#define ERR_R_OPERATION_FAIL (263 | ERR_R_FATAL)
#define ERR_R_INVALID_PROVIDER_FUNCTIONS (264 | ERR_R_FATAL)
#define ERR_R_INTERRUPTED_OR_CANCELLED (265 | ERR_RFLAG_COMMON)
#define ERR_R_NESTED_ASN1_ERROR (266 | ERR_RFLAG_COMMON)
#define ERR_R_MISSING_ASN1_EOS (267 | ERR_RFLAG_COMMON)
#define ERR_R_UNSUPPORTED (268 | ERR_RFLAG_COMMON)
#define ERR_R_FETCH_FAILED (269 | ERR_RFLAG_COMMON)
#define ERR_R_INVALID_PROPERTY_DEFINITION (270 | ERR_RFLAG_COMMON)
#define ERR_R_UNABLE_TO_GET_READ_LOCK (271 | ERR_R_FATAL)
#define ERR_R_UNABLE_TO_GET_WRITE_LOCK (272 | ERR_R_FATAL)

/* Per-slot data flags. */
#define ERR_TXT_MALLOCED 0x01
#define ERR_TXT_STRING 0x02
/* The mark and clear flags reuse the values 0x01 and 0x02 of the ERR_TXT_ flags, so the two sets
   must be kept in separate fields. */
#define ERR_FLAG_MARK 0x01
#define ERR_FLAG_CLEAR 0x02
#define ERR_NUM_ERRORS 16
#define ERR_MAX_DATA_SIZE 1024

/* Recording. */
TSRN_EXPORT void ERR_new(void);
TSRN_EXPORT void ERR_set_debug(const char *file, int line, const char *func);
TSRN_EXPORT void ERR_set_error(int lib, int reason, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
/* The caller starts and ends args, and must not read further arguments from it after the call. */
TSRN_EXPORT void ERR_vset_error(int lib, int reason, const char *fmt, va_list args);
TSRN_EXPORT void ERR_set_error_va(int lib, int reason, const char *fmt, va_list args);
/* The variable arguments are not type-checked, and num is what tells the callee how many there
   are, so it must match the list. */
TSRN_EXPORT int ERR_append_error_data(int num, ...);
TSRN_EXPORT int ERR_add_error_data(int num, ...);
TSRN_EXPORT void ERR_add_error_txt(const char *sepr, const char *txt);

/* The NULL stands for the format, so an error raised this way has no formatted detail text. */
#define ERR_raise(lib, reason) ERR_raise_data((lib), (reason), NULL)
/* The comma operators fix the order: open a new entry, note the place of the call, then set
   library, reason and text. The whole is a single void expression, so it fits an unbraced if. The
   variable part starts with the reason, optionally followed by a format and its arguments. */
#define ERR_raise_data(lib, ...) \
    (ERR_new(), ERR_set_debug(TSRN_FILE, TSRN_LINE, TSRN_FUNC), ERR_set_error((lib), __VA_ARGS__))

/* Reading. */
TSRN_EXPORT unsigned long ERR_get_error(void);
TSRN_EXPORT unsigned long ERR_get_error_all(const char **file, int *line, const char **func,
                                            const char **data, int *flags);
TSRN_EXPORT unsigned long ERR_get_error_full(const char **file, int *line, const char **func,
                                             const char **data, int *flags);
TSRN_EXPORT unsigned long ERR_peek_error(void);
TSRN_EXPORT unsigned long ERR_peek_error_all(const char **file, int *line, const char **func,
                                             const char **data, int *flags);
TSRN_EXPORT unsigned long ERR_peek_last_error(void);
TSRN_EXPORT unsigned long ERR_peek_last_error_all(const char **file, int *line, const char **func,
                                                  const char **data, int *flags);
TSRN_EXPORT void ERR_clear_error(void);

/* Marks. */
TSRN_EXPORT int ERR_set_mark(void);
TSRN_EXPORT int ERR_pop_to_mark(void);
TSRN_EXPORT int ERR_clear_last_mark(void);
TSRN_EXPORT int ERR_drop_last_mark(void);
TSRN_EXPORT int ERR_count_since_mark(void);

/* Detached queues. */
TSRN_EXPORT ERR_STATE *TSRN_ERR_STATE_new(void);
TSRN_EXPORT void TSRN_ERR_STATE_free(ERR_STATE *es);
TSRN_EXPORT void TSRN_ERR_STATE_save(ERR_STATE *es);
TSRN_EXPORT void TSRN_ERR_STATE_save_to_mark(ERR_STATE *es);
TSRN_EXPORT void TSRN_ERR_STATE_restore(const ERR_STATE *es);

/* Error texts. */
typedef struct ERR_string_data_st {
    /* The numeric code that the text belongs to, in the same unsigned long type as the codes the
       readers return. */
    unsigned long error;
    const char *string;
} ERR_STRING_DATA;

TSRN_EXPORT int ERR_load_crypto_strings(void);
TSRN_EXPORT int ERR_add_packed_strings(ERR_STRING_DATA *rows);
TSRN_EXPORT int ERR_add_library_strings(int lib, ERR_STRING_DATA *rows);
TSRN_EXPORT int ERR_load_strings(int lib, ERR_STRING_DATA *rows);
/* Takes a const table, while the other loaders take a writable one; a table in read-only storage
   belongs here. */
TSRN_EXPORT int ERR_load_strings_const(const ERR_STRING_DATA *rows);
TSRN_EXPORT int ERR_remove_packed_strings(ERR_STRING_DATA *rows);
TSRN_EXPORT int ERR_unload_strings(int lib, ERR_STRING_DATA *rows);
TSRN_EXPORT int ERR_next_library_number(void);
TSRN_EXPORT int ERR_get_next_error_library(void);
TSRN_EXPORT const char *ERR_reason_text(unsigned long code);
TSRN_EXPORT const char *ERR_reason_error_string(unsigned long code);
TSRN_EXPORT const char *ERR_lib_error_string(unsigned long code);
TSRN_EXPORT void ERR_format_error_line(unsigned long code, const char *func, char *buf, size_t len);
TSRN_EXPORT void ERR_error_string_n(unsigned long code, char *buf, size_t len);
/* u is an opaque pointer for the callback's own state, matching its last parameter. The text comes
   with an explicit length. */
TSRN_EXPORT void ERR_print_errors_cb(int (*cb)(const char *str, size_t len, void *u), void *u);
TSRN_EXPORT void ERR_print_errors_fp(FILE *fp);
TSRN_EXPORT void ERR_print_errors(BIO *bp);

#ifdef __cplusplus
}
#endif
#endif
