/* Internal layout of BIO objects and method tables, and the core BIO bridge. */
#ifndef TESSARN_INTERNAL_BIO_H
#define TESSARN_INTERNAL_BIO_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <tessarn/bio.h>
#include <tessarn/libctx.h>

#ifdef __cplusplus
extern "C" {
#endif

struct bio_method_st {
    int type;
    const char *name; /* a private copy in tables made by BIO_meth_new */
    int (*bwrite)(BIO *, const char *, size_t, size_t *);
    int (*bwrite_old)(BIO *, const char *, int);
    int (*bread)(BIO *, char *, size_t, size_t *);
    int (*bread_old)(BIO *, char *, int);
    int (*bputs)(BIO *, const char *);
    int (*bgets)(BIO *, char *, int);
    long (*ctrl)(BIO *, int, long, void *);
    int (*create)(BIO *);
    int (*destroy)(BIO *);
    long (*callback_ctrl)(BIO *, int, BIO_info_cb *);
    int (*bsendmmsg)(BIO *, BIO_MSG *, size_t, size_t, uint64_t, size_t *);
    int (*brecvmmsg)(BIO *, BIO_MSG *, size_t, size_t, uint64_t, size_t *);
};

/* The BIO record. */
struct bio_st {
    TSRN_LIB_CTX *libctx;
    const BIO_METHOD *method;
    BIO_callback_fn callback;
    BIO_callback_fn_ex callback_ex;
    char *cb_arg;
    int init;
    int shutdown;
    int flags;
    int retry_reason;
    int num;
    void *ptr;
    struct bio_st *next_bio;
    struct bio_st *prev_bio;
    int references; /* changed atomically */
    uint64_t num_read;
    uint64_t num_write;
    CRYPTO_EX_DATA ex_data; /* application slots, extra-data class 12 */
};


/* Adapters that drive an int-form read or write through the size_t entry points. */
int tsrn_bio_bwrite_conv(BIO *bio, const char *data, size_t datal, size_t *written);
int tsrn_bio_bread_conv(BIO *bio, char *data, size_t datal, size_t *readbytes);

/* Filter BIOs: forward a callback control to the next BIO (0 without one). */
long tsrn_bio_filter_callback_ctrl(BIO *b, int cmd, BIO_info_cb *fp);
/* Filter BIOs: pass a control to the next BIO and take over its retry state
 * (the filter's own retry flags are cleared first). */
long tsrn_bio_filter_ctrl_next(BIO *b, int cmd, long num, void *ptr);
/* puts through an int-form write: the whole string, -1 when it is longer
 * than INT_MAX. */
int tsrn_bio_puts_via_write(BIO *b, const char *str, int (*write_fn)(BIO *, const char *, int));

/* Retry test of descriptor and socket I/O: result 0 or -1 with errno one of the
 * "try again later" numbers. */
int tsrn_bio_fd_should_retry(int ret);
int tsrn_bio_fd_non_fatal_error(int err);

/* Socket-backed types (socket, datagram and connect BIOs). */
/* Closes the socket when the BIO owns one (shutdown set), then init and
 * flags := 0. */
void tsrn_bio_sock_release(BIO *b);
/* The destroy operation: release, then free the state in ptr. */
int tsrn_bio_sock_free(BIO *b);
/* One recv or send on b->num with the stream retry and end-of-data rules. */
int tsrn_bio_sock_recv(BIO *b, char *out, int outl);
int tsrn_bio_sock_send(BIO *b, const char *in, int inl, int flags);
/* BIO_C_GET_FD: -1 without a socket, else the socket (also stored through
 * ptr when given). */
long tsrn_bio_sock_get_fd(BIO *b, void *ptr);
/* A new BIO of the method over the socket (BIO_C_SET_FD with close_flag). */
BIO *tsrn_bio_new_over_socket(const BIO_METHOD *method, int sock, int close_flag);
/* Poll descriptor commands: a socket descriptor for fd into ptr; 1, or 0
 * for a NULL ptr. */
long tsrn_bio_sock_poll_descriptor(int fd, void *ptr);

/* ---- Core BIO bridge ---- */

/* Core dispatch ids of the core BIO services (the same numbers as the core
 * dispatch table header). */
#ifndef TSRN_FUNC_BIO_NEW_FILE
#define TSRN_FUNC_BIO_NEW_FILE 40
#define TSRN_FUNC_BIO_NEW_MEMBUF 41
#define TSRN_FUNC_BIO_READ_EX 42
#define TSRN_FUNC_BIO_WRITE_EX 43
#define TSRN_FUNC_BIO_UP_REF 44
#define TSRN_FUNC_BIO_FREE 45
#define TSRN_FUNC_BIO_VPRINTF 46
#define TSRN_FUNC_BIO_VSNPRINTF 47
#define TSRN_FUNC_BIO_PUTS 48
#define TSRN_FUNC_BIO_GETS 49
#define TSRN_FUNC_BIO_CTRL 50
#endif

/* Core side: what providers reach through the dispatch ids above. */
TSRN_CORE_BIO *tsrn_core_bio_new_from_bio(BIO *bio);
TSRN_CORE_BIO *tsrn_core_bio_new_file(const char *filename, const char *mode);
TSRN_CORE_BIO *tsrn_core_bio_new_mem_buf(const void *buf, int len);
int tsrn_core_bio_read_ex(TSRN_CORE_BIO *cb, void *data, size_t dlen, size_t *readbytes);
int tsrn_core_bio_write_ex(TSRN_CORE_BIO *cb, const void *data, size_t dlen, size_t *written);
int tsrn_core_bio_gets(TSRN_CORE_BIO *cb, char *buf, int size);
int tsrn_core_bio_puts(TSRN_CORE_BIO *cb, const char *buf);
long tsrn_core_bio_ctrl(TSRN_CORE_BIO *cb, int cmd, long larg, void *parg);
int tsrn_core_bio_up_ref(TSRN_CORE_BIO *cb);
int tsrn_core_bio_free(TSRN_CORE_BIO *cb);
int tsrn_core_bio_vprintf(TSRN_CORE_BIO *cb, const char *format, va_list args);
/* The wrapped BIO (no reference is taken). */
BIO *tsrn_core_bio_get0_bio(TSRN_CORE_BIO *cb);
/*
 * When cb wraps a memory BIO itself (no filter in between): the bytes it
 * still holds in *data and their count as the result; -1 otherwise.
 */
long tsrn_core_bio_mem_held(TSRN_CORE_BIO *cb, const unsigned char **data);
/*
 * The SubjectPublicKeyInfo record already read from the bytes cb holds (see
 * crypto/x509_cert.h), set by the decoder walk; NULL when there is none.
 */
struct tsrn_parsed_spki_st;
void tsrn_core_bio_set0_parsed_spki(TSRN_CORE_BIO *cb, const struct tsrn_parsed_spki_st *rec);
const struct tsrn_parsed_spki_st *tsrn_core_bio_get0_parsed_spki(const TSRN_CORE_BIO *cb);

/*
 * Provider side: the per-context functions record that bridge BIOs call.
 * tsrn_bio_core_set_function stores one entry received in a core dispatch
 * table (ids 42-45 and 48-50; others are ignored and answer 1). It returns 0
 * when the record cannot be made.
 */
typedef void (*tsrn_bio_core_fn)(void);
int tsrn_bio_core_set_function(TSRN_LIB_CTX *libctx, int id, tsrn_bio_core_fn fn);
/* Forgets the record of a context (called when the context goes away). */
void tsrn_bio_core_ctx_free(TSRN_LIB_CTX *libctx);

#ifdef __cplusplus
}
#endif
#endif
