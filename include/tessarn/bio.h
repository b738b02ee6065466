/* BIO: the library's stream and datagram endpoints, their chains and filters. */
#ifndef TESSARN_BIO_H
#define TESSARN_BIO_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>
#include <tessarn/macros.h>
#include <tessarn/types.h>
#include <tessarn/bioerr.h>
#include <tessarn/libctx.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Types ---- */
typedef struct bio_method_st BIO_METHOD;
/* Opaque to callers, who handle addresses through pointers and the BIO_ADDR functions below. */
typedef union bio_addr_st BIO_ADDR;
/* Naming the two structures is enough for the pointers used below and avoids including the system
   network headers; code that reads their fields must include those itself. */
struct addrinfo;
struct sockaddr;
/* A resolved address list: the system resolver's own records. */
typedef struct addrinfo BIO_ADDRINFO;
typedef struct tsrn_core_bio_st TSRN_CORE_BIO;

/* One datagram of a multi-message call. */
typedef struct bio_msg_st {
    /* The pointer and data_len belong together: a void pointer carries no size, so both must be
       kept in step when the buffer changes. */
    void *data;
    size_t data_len;
    BIO_ADDR *peer;
    BIO_ADDR *local;
    uint64_t flags;
} BIO_MSG;

/* What the callbacks receive as argp for BIO_CB_RECVMMSG and BIO_CB_SENDMMSG. */
typedef struct bio_mmsg_cb_args_st {
    BIO_MSG *msg;
    /* The step between neighbouring records is given explicitly rather than assumed to be
       sizeof(BIO_MSG), so messages may be embedded in larger records. */
    size_t stride;
    size_t num_msg;
    uint64_t flags;
    /* A pointer to the count and not the count itself, so a callback can look at the value once
       the call has filled it in. */
    size_t *msgs_processed;
} BIO_MMSG_CB_ARGS;

#define BIO_POLL_DESCRIPTOR_TYPE_NONE 0
#define BIO_POLL_DESCRIPTOR_TYPE_SOCK_FD 1

/* type is the tag of the union and must be checked before value is read: with
   BIO_POLL_DESCRIPTOR_TYPE_SOCK_FD the valid member is fd, and with BIO_POLL_DESCRIPTOR_TYPE_NONE
   there is no descriptor to use. */
typedef struct bio_poll_descriptor_st {
    uint32_t type;
    union {
        int fd;
        void *custom;
    } value;
} BIO_POLL_DESCRIPTOR;

/* This form has no size_t parameter: lengths must fit argi and the result travels as a long. */
typedef long (*BIO_callback_fn)(BIO *b, int oper, const char *argp, int argi, long argl,
                                long ret);
/* Here the length is a size_t and the number of bytes moved goes through processed, apart from
   ret, so transfers larger than an int can be described. */
typedef long (*BIO_callback_fn_ex)(BIO *b, int oper, const char *argp, size_t len, int argi,
                                   long argl, int ret, size_t *processed);
typedef int BIO_info_cb(BIO *b, int state, int res);

/* ---- Type numbers ---- */
#define BIO_TYPE_NONE 0
/* The class bits start at 0x0100, which leaves the low byte for a type's own number. The two parts
   are joined with OR, so a class can be tested with a mask while the low byte tells types of that
   class apart. */
#define BIO_TYPE_DESCRIPTOR 0x0100
#define BIO_TYPE_FILTER 0x0200
#define BIO_TYPE_SOURCE_SINK 0x0400

/* The low bytes in this list are all different, though with gaps and not in ascending order. A new
   type needs an unused one; the class bits alone do not make it distinct. */
#define BIO_TYPE_MEM (1 | BIO_TYPE_SOURCE_SINK)
#define BIO_TYPE_FILE (2 | BIO_TYPE_SOURCE_SINK)
#define BIO_TYPE_FD (4 | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR)
/* Worked out, this is 5 | 0x0400 | 0x0100 = 0x0505: number 5, a source/sink, and backed by a
   descriptor. */
#define BIO_TYPE_SOCKET (5 | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR)
#define BIO_TYPE_NULL (6 | BIO_TYPE_SOURCE_SINK)
#define BIO_TYPE_MD (8 | BIO_TYPE_FILTER)
#define BIO_TYPE_BUFFER (9 | BIO_TYPE_FILTER)
#define BIO_TYPE_CIPHER (10 | BIO_TYPE_FILTER)
#define BIO_TYPE_BASE64 (11 | BIO_TYPE_FILTER)
#define BIO_TYPE_ASN1 (22 | BIO_TYPE_FILTER)
#define BIO_TYPE_CONNECT (12 | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR)
#define BIO_TYPE_DGRAM (21 | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR)
#define BIO_TYPE_CORE_TO_PROV (25 | BIO_TYPE_SOURCE_SINK)
/* Unlike BIO_TYPE_DGRAM (0x0515), this value (0x041A) lacks the descriptor bit, so code that masks
   with BIO_TYPE_DESCRIPTOR will not treat a pair as having a socket. */
#define BIO_TYPE_DGRAM_PAIR (26 | BIO_TYPE_SOURCE_SINK)
#define BIO_TYPE_DGRAM_MEM (27 | BIO_TYPE_SOURCE_SINK)
/* The numbers above stay below 128. Those from 128 to 255 therefore clash with none of them and
   still leave the class bits, which begin at 256, untouched. */
#define BIO_TYPE_START 128

/* ---- Flag bits ---- */
#define BIO_FLAGS_READ 0x01
#define BIO_FLAGS_WRITE 0x02
#define BIO_FLAGS_IO_SPECIAL 0x04
/* The mask of the three retry causes, 0x01 | 0x02 | 0x04 = 0x07. BIO_FLAGS_SHOULD_RETRY is left
   out on purpose: it says that a retry makes sense, while these bits say what to wait for. */
#define BIO_FLAGS_RWS (BIO_FLAGS_READ | BIO_FLAGS_WRITE | BIO_FLAGS_IO_SPECIAL)
#define BIO_FLAGS_SHOULD_RETRY 0x08
#define BIO_FLAGS_LEGACY_EOF 0x80
/* From here on the bits lie outside the retry mask 0x0F, so BIO_clear_retry_flags does not touch
   them. Some equal a BIO_TYPE_ class bit in value, but flags and types are separate numbers and
   must not be compared. */
#define BIO_FLAGS_BASE64_NO_NL 0x100
#define BIO_FLAGS_MEM_READONLY 0x200
#define BIO_FLAGS_MEM_KEEP_ON_RESET 0x400
#define BIO_FLAGS_EOF_SEEN 0x800
#define BIO_FLAGS_MEM_DEFAULT_EOF 0x1000
#define BIO_FLAGS_APPLINK 0x8000

/* Retry reasons. */
#define BIO_RR_CONNECT 0x02

/* Callback operation codes. */
#define BIO_CB_FREE 0x01
/* These are consecutive codes, not bits, and must be compared with ==. For example, BIO_CB_FREE |
   BIO_CB_READ is 0x03, which is BIO_CB_WRITE. */
#define BIO_CB_READ 0x02
#define BIO_CB_WRITE 0x03
#define BIO_CB_PUTS 0x04
#define BIO_CB_GETS 0x05
#define BIO_CB_CTRL 0x06
#define BIO_CB_RECVMMSG 0x07
#define BIO_CB_SENDMMSG 0x08
/* This one is a bit, placed above the codes so it can be added to any of them: the same operation
   can then be reported once before it runs and once after. BIO_CB_return(BIO_CB_READ) is 0x02 |
   0x80 = 0x82. */
#define BIO_CB_RETURN 0x80
#define BIO_CB_return(a) ((a) | BIO_CB_RETURN)
/* Yields 1 or 0, whereas BIO_cb_post yields 0x80 or 0. Use both as truth values and do not compare
   the second with 1. A callback that wants the bare operation must mask BIO_CB_RETURN off. */
#define BIO_cb_pre(a) (!((a) & BIO_CB_RETURN))
#define BIO_cb_post(a) ((a) & BIO_CB_RETURN)

/* Open and close modes. */
#define BIO_NOCLOSE 0x00
/* Closing and the file modes are separate bits of one argument and may be combined. BIO_NOCLOSE is
   zero, so it cannot be detected with a mask; check that BIO_CLOSE is absent instead. */
#define BIO_CLOSE 0x01
#define BIO_FP_READ 0x02
#define BIO_FP_WRITE 0x04
#define BIO_FP_APPEND 0x08
#define BIO_FP_TEXT 0x10

/* ---- Control commands shared by every type ---- */
#define BIO_CTRL_RESET 1
/* Command numbers in this header, BIO_CTRL_ and BIO_C_ alike, share one space because they all
   travel in the cmd argument of BIO_ctrl. They are all different at present, and a new one must
   avoid both groups. */
#define BIO_CTRL_EOF 2
#define BIO_CTRL_INFO 3
#define BIO_CTRL_SET 4
#define BIO_CTRL_GET 5
#define BIO_CTRL_PUSH 6
#define BIO_CTRL_POP 7
#define BIO_CTRL_GET_CLOSE 8
#define BIO_CTRL_SET_CLOSE 9
#define BIO_CTRL_PENDING 10
#define BIO_CTRL_FLUSH 11
#define BIO_CTRL_DUP 12
#define BIO_CTRL_WPENDING 13
#define BIO_CTRL_SET_CALLBACK 14
#define BIO_CTRL_GET_CALLBACK 15
#define BIO_CTRL_PEEK 29
/* Not the same as BIO_C_SET_PREFIX (149), which belongs to the ASN.1 filter and its callbacks.
   BIO_set_prefix sends this one, with the prefix itself as the pointer argument. */
#define BIO_CTRL_SET_PREFIX 79
#define BIO_CTRL_SET_INDENT 80
#define BIO_CTRL_GET_INDENT 81
#define BIO_CTRL_GET_RPOLL_DESCRIPTOR 91
#define BIO_CTRL_GET_WPOLL_DESCRIPTOR 92
/* This and BIO_CTRL_TELL lie in the middle of the BIO_C_ range, so a free number cannot be found
   by looking at one group alone. */
#define BIO_CTRL_SEEK 128
#define BIO_CTRL_TELL 133

/* Commands of particular types. */
#define BIO_C_DO_STATE_MACHINE 101
#define BIO_C_SET_NBIO 102
#define BIO_C_SET_FD 104
#define BIO_C_GET_FD 105
#define BIO_C_SET_FILE_PTR 106
#define BIO_C_GET_FILE_PTR 107
#define BIO_C_SET_FILENAME 108
#define BIO_C_SET_MD 111
#define BIO_C_GET_MD 112
#define BIO_C_GET_CIPHER_STATUS 113
#define BIO_C_SET_BUF_MEM 114
#define BIO_C_GET_BUF_MEM_PTR 115
#define BIO_C_GET_BUFF_NUM_LINES 116
/* One command serves both directions of a buffer: the shorthands below tell them apart by the int
   they pass, 0 for reading and 1 for writing. */
#define BIO_C_SET_BUFF_SIZE 117
#define BIO_C_GET_MD_CTX 120
#define BIO_C_SET_BUFF_READ_DATA 122
#define BIO_C_GET_CIPHER_CTX 129
#define BIO_C_SET_BUF_MEM_EOF_RETURN 130
#define BIO_C_SET_MD_CTX 148
/* The ASN.1 streaming filter: prefix and suffix callbacks, caller data. */
#define BIO_C_SET_PREFIX 149
#define BIO_C_GET_PREFIX 150
#define BIO_C_SET_SUFFIX 151
#define BIO_C_GET_SUFFIX 152
#define BIO_C_SET_EX_ARG 153
#define BIO_C_GET_EX_ARG 154

/* Sockets, connect and datagram pair commands. */
#define BIO_C_SET_CONNECT 100
/* One number covers several settings of a connect BIO; the long argument selects which, as the
   shorthands near the end of the header show. */
#define BIO_C_GET_CONNECT 123
#define BIO_C_SET_WRITE_BUF_SIZE 136
#define BIO_C_GET_WRITE_BUF_SIZE 137
#define BIO_C_MAKE_BIO_PAIR 138
#define BIO_C_DESTROY_BIO_PAIR 139
#define BIO_C_GET_WRITE_GUARANTEE 140
#define BIO_C_SET_CONNECT_MODE 155
#define BIO_C_SET_SOCK_TYPE 157
#define BIO_C_GET_SOCK_TYPE 158
#define BIO_C_GET_DGRAM_BIO 159
#define BIO_C_SET_SEND_FLAGS 160

/* Datagram commands. */
#define BIO_CTRL_DGRAM_CONNECT 31
#define BIO_CTRL_DGRAM_SET_CONNECTED 32
#define BIO_CTRL_DGRAM_SET_RECV_TIMEOUT 33
#define BIO_CTRL_DGRAM_GET_RECV_TIMEOUT 34
#define BIO_CTRL_DGRAM_SET_SEND_TIMEOUT 35
#define BIO_CTRL_DGRAM_GET_SEND_TIMEOUT 36
#define BIO_CTRL_DGRAM_GET_RECV_TIMER_EXP 37
#define BIO_CTRL_DGRAM_GET_SEND_TIMER_EXP 38
#define BIO_CTRL_DGRAM_MTU_DISCOVER 39
#define BIO_CTRL_DGRAM_QUERY_MTU 40
#define BIO_CTRL_DGRAM_GET_MTU 41
#define BIO_CTRL_DGRAM_SET_MTU 42
#define BIO_CTRL_DGRAM_MTU_EXCEEDED 43
#define BIO_CTRL_DGRAM_SET_PEER 44
#define BIO_CTRL_DGRAM_SET_NEXT_TIMEOUT 45
#define BIO_CTRL_DGRAM_GET_PEER 46
#define BIO_CTRL_DGRAM_GET_FALLBACK_MTU 47
#define BIO_CTRL_DGRAM_SET_DONT_FRAG 48
#define BIO_CTRL_DGRAM_GET_MTU_OVERHEAD 49
#define BIO_CTRL_DGRAM_SET_PEEK_MODE 50
#define BIO_CTRL_DGRAM_SET_PEEK_MODE_COMPAT 71
#define BIO_CTRL_DGRAM_GET_LOCAL_ADDR_CAP 82
#define BIO_CTRL_DGRAM_GET_LOCAL_ADDR_ENABLE 83
#define BIO_CTRL_DGRAM_SET_LOCAL_ADDR_ENABLE 84
#define BIO_CTRL_DGRAM_GET_EFFECTIVE_CAPS 85
#define BIO_CTRL_DGRAM_GET_CAPS 86
#define BIO_CTRL_DGRAM_SET_CAPS 87
#define BIO_CTRL_DGRAM_GET_NO_TRUNC 88
#define BIO_CTRL_DGRAM_SET_NO_TRUNC 89
#define BIO_CTRL_DGRAM_DETECT_PEER_ADDR 93
#define BIO_CTRL_DGRAM_SET0_LOCAL_ADDR 94

/* Datagram capability bits exchanged by the ends of a datagram pair. */
#define BIO_DGRAM_CAP_NONE 0U
/* The low pair of bits concerns addresses an end can handle and the high pair those it provides,
   each split into source and destination. Both source bits together give 0x1 | 0x4 = 0x5, and all
   four give 0xF. */
#define BIO_DGRAM_CAP_HANDLES_SRC_ADDR (1U << 0)
#define BIO_DGRAM_CAP_HANDLES_DST_ADDR (1U << 1)
#define BIO_DGRAM_CAP_PROVIDES_SRC_ADDR (1U << 2)
#define BIO_DGRAM_CAP_PROVIDES_DST_ADDR (1U << 3)

/* ---- Construction and lifetime ---- */
TSRN_EXPORT BIO *BIO_new_ex(TSRN_LIB_CTX *libctx, const BIO_METHOD *method);
TSRN_EXPORT BIO *BIO_new(const BIO_METHOD *method);
TSRN_EXPORT int BIO_up_ref(BIO *b);
TSRN_EXPORT int BIO_free(BIO *b);
/* Returns nothing, so it fits where a void cleanup function is expected, which BIO_free with its
   int result does not. */
TSRN_EXPORT void BIO_vfree(BIO *b);
TSRN_EXPORT void BIO_free_all(BIO *b);

/* Application extra data of BIOs (class CRYPTO_EX_INDEX_BIO). */
TSRN_EXPORT int BIO_get_ex_new_index(long argl, void *argp, CRYPTO_EX_new *new_func,
                                     CRYPTO_EX_dup *dup_func, CRYPTO_EX_free *free_func);
/* idx is a slot number obtained from BIO_get_ex_new_index; a made-up index could collide with the
   slot of another user of the same class. */
TSRN_EXPORT int BIO_set_ex_data(BIO *bio, int idx, void *data);
TSRN_EXPORT void *BIO_get_ex_data(const BIO *bio, int idx);

/* ---- Data transfer ---- */
TSRN_EXPORT int BIO_read(BIO *b, void *data, int dlen);
/* The return value reports the outcome and readbytes the amount, so lengths beyond INT_MAX can be
   expressed, which BIO_read cannot do with its int length and result. */
TSRN_EXPORT int BIO_read_ex(BIO *b, void *data, size_t dlen, size_t *readbytes);
TSRN_EXPORT int BIO_write(BIO *b, const void *data, int dlen);
TSRN_EXPORT int BIO_write_ex(BIO *b, const void *data, size_t dlen, size_t *written);
TSRN_EXPORT int BIO_gets(BIO *b, char *buf, int size);
TSRN_EXPORT int BIO_puts(BIO *b, const char *buf);
TSRN_EXPORT int BIO_write_indent(BIO *b, int indent, int max);
/* For a plain array of messages, stride is sizeof(BIO_MSG). The result and the number of messages
   handled are reported separately, so look at msgs_processed to see how far a batch got. */
TSRN_EXPORT int BIO_sendmmsg(BIO *b, BIO_MSG *msg, size_t stride, size_t num_msg, uint64_t flags,
                             size_t *msgs_processed);
TSRN_EXPORT int BIO_recvmmsg(BIO *b, BIO_MSG *msg, size_t stride, size_t num_msg, uint64_t flags,
                             size_t *msgs_processed);

/* ---- Control and inspection ---- */
TSRN_EXPORT long BIO_ctrl(BIO *b, int cmd, long larg, void *parg);
/* Carries an int besides the long, for commands that need two numbers: BIO_set_fd sends the close
   flag as larg and the descriptor as iarg. */
TSRN_EXPORT long BIO_int_ctrl(BIO *b, int cmd, long larg, int iarg);
/* For commands whose answer is a pointer. The type is lost on the way, so the shorthands below
   cast the result back. */
TSRN_EXPORT void *BIO_ptr_ctrl(BIO *b, int cmd, long larg);
/* Function pointers have their own entry point because C does not guarantee that one survives
   conversion to void *, the type of BIO_ctrl's last argument. */
TSRN_EXPORT long BIO_callback_ctrl(BIO *b, int cmd, BIO_info_cb *fp);
TSRN_EXPORT size_t BIO_ctrl_pending(BIO *b);
TSRN_EXPORT size_t BIO_ctrl_wpending(BIO *b);
TSRN_EXPORT int BIO_eof(BIO *b);
TSRN_EXPORT int BIO_get_read_poll_descriptor(BIO *b, BIO_POLL_DESCRIPTOR *desc);
TSRN_EXPORT int BIO_get_write_poll_descriptor(BIO *b, BIO_POLL_DESCRIPTOR *desc);
TSRN_EXPORT int BIO_error_is_non_fatal(unsigned long errcode);

TSRN_EXPORT void BIO_set_flags(BIO *b, int flags);
TSRN_EXPORT void BIO_clear_flags(BIO *b, int flags);
TSRN_EXPORT int BIO_test_flags(const BIO *b, int flags);
TSRN_EXPORT void BIO_copy_next_retry(BIO *b);
TSRN_EXPORT int BIO_get_init(BIO *b);
TSRN_EXPORT void BIO_set_init(BIO *b, int init);
TSRN_EXPORT int BIO_get_shutdown(BIO *b);
TSRN_EXPORT void BIO_set_shutdown(BIO *b, int shut);
TSRN_EXPORT int BIO_get_retry_reason(BIO *b);
TSRN_EXPORT void BIO_set_retry_reason(BIO *b, int reason);
TSRN_EXPORT void BIO_set_data(BIO *b, void *ptr);
TSRN_EXPORT void *BIO_get_data(BIO *b);
TSRN_EXPORT void BIO_set_callback(BIO *b, BIO_callback_fn callback);
TSRN_EXPORT BIO_callback_fn BIO_get_callback(const BIO *b);
TSRN_EXPORT void BIO_set_callback_ex(BIO *b, BIO_callback_fn_ex callback);
TSRN_EXPORT BIO_callback_fn_ex BIO_get_callback_ex(const BIO *b);
TSRN_EXPORT void BIO_set_callback_arg(BIO *b, char *arg);
TSRN_EXPORT char *BIO_get_callback_arg(const BIO *b);
TSRN_EXPORT int BIO_method_type(const BIO *b);
TSRN_EXPORT const char *BIO_method_name(const BIO *b);
/* Totals are 64 bits wide although single transfers may be counted in int, so a long-lived stream
   does not wrap after 2 GiB. */
TSRN_EXPORT uint64_t BIO_number_read(BIO *b);
TSRN_EXPORT uint64_t BIO_number_written(BIO *b);
TSRN_EXPORT TSRN_LIB_CTX *BIO_get_libctx(const BIO *b);

/* The mask is the complement of zero, with every bit set, so no flag is filtered out. */
#define BIO_get_flags(b) BIO_test_flags(b, ~(0x0))
/* The setters add a cause and the retry bit in one step, since a caller checks BIO_should_retry
   first and then asks for the cause. A read retry is 0x01 | 0x08 = 0x09 and this one 0x04 | 0x08 =
   0x0C. */
#define BIO_set_retry_special(b) BIO_set_flags(b, (BIO_FLAGS_IO_SPECIAL | BIO_FLAGS_SHOULD_RETRY))
#define BIO_set_retry_read(b) BIO_set_flags(b, (BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY))
#define BIO_set_retry_write(b) BIO_set_flags(b, (BIO_FLAGS_WRITE | BIO_FLAGS_SHOULD_RETRY))
/* Drops the mask 0x07 | 0x08 = 0x0F. Do this before an operation that may set new flags: otherwise
   a leftover read cause would stay beside a new write cause and the caller would wait for the
   wrong event. */
#define BIO_clear_retry_flags(b) BIO_clear_flags(b, (BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY))
#define BIO_get_retry_flags(b) BIO_test_flags(b, (BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY))
#define BIO_should_read(a) BIO_test_flags(a, BIO_FLAGS_READ)
#define BIO_should_write(a) BIO_test_flags(a, BIO_FLAGS_WRITE)
#define BIO_should_io_special(a) BIO_test_flags(a, BIO_FLAGS_IO_SPECIAL)
/* Returns the cause bits without BIO_FLAGS_SHOULD_RETRY, so after BIO_set_retry_read the answer is
   0x01, not 0x09. BIO_get_retry_flags keeps the retry bit. */
#define BIO_retry_type(a) BIO_test_flags(a, BIO_FLAGS_RWS)
#define BIO_should_retry(a) BIO_test_flags(a, BIO_FLAGS_SHOULD_RETRY)

/* Generic command shorthands. */
#define BIO_reset(b) BIO_ctrl(b, BIO_CTRL_RESET, 0, NULL)
/* The offset travels as a long, so the reachable range depends on the platform's long. */
#define BIO_seek(b, ofs) BIO_ctrl(b, BIO_CTRL_SEEK, ofs, NULL)
#define BIO_tell(b) BIO_ctrl(b, BIO_CTRL_TELL, 0, NULL)
#define BIO_flush(b) BIO_ctrl(b, BIO_CTRL_FLUSH, 0, NULL)
/* Gives the raw long from the command; BIO_ctrl_pending is a real function returning size_t. */
#define BIO_pending(b) BIO_ctrl(b, BIO_CTRL_PENDING, 0, NULL)
#define BIO_wpending(b) BIO_ctrl(b, BIO_CTRL_WPENDING, 0, NULL)
#define BIO_get_close(b) BIO_ctrl(b, BIO_CTRL_GET_CLOSE, 0, NULL)
#define BIO_set_close(b, c) BIO_ctrl(b, BIO_CTRL_SET_CLOSE, (c), NULL)
#define BIO_get_info_callback(b, cbp) BIO_ctrl(b, BIO_CTRL_GET_CALLBACK, 0, cbp)
/* Goes through BIO_callback_ctrl because it hands over a function, while the getter above passes
   the address of a variable and can use plain BIO_ctrl. */
#define BIO_set_info_callback(b, cb) BIO_callback_ctrl(b, BIO_CTRL_SET_CALLBACK, cb)
/* The arguments change places: len becomes the long and buf the pointer. */
#define BIO_peek(b, buf, len) BIO_ctrl(b, BIO_CTRL_PEEK, (len), (buf))
#define BIO_do_state_machine(b) BIO_ctrl(b, BIO_C_DO_STATE_MACHINE, 0, NULL)

/* ---- Chains ---- */
TSRN_EXPORT BIO *BIO_push(BIO *b, BIO *append);
TSRN_EXPORT BIO *BIO_pop(BIO *b);
TSRN_EXPORT BIO *BIO_get_next(BIO *b);
TSRN_EXPORT void BIO_set_next(BIO *b, BIO *next);
TSRN_EXPORT BIO *BIO_find_type(BIO *b, int bio_type);

/* ---- Method tables ---- */
TSRN_EXPORT int BIO_get_new_index(void);
/* The type should come from the numbering above: a class bit joined by OR with an index, such as
   one from BIO_get_new_index, so that it does not collide with a built-in type. */
TSRN_EXPORT BIO_METHOD *BIO_meth_new(int type, const char *name);
TSRN_EXPORT void BIO_meth_free(BIO_METHOD *biom);
TSRN_EXPORT int BIO_meth_set_write(BIO_METHOD *biom, int (*write)(BIO *, const char *, int));
/* The _ex variants use size_t lengths and report the amount through a pointer, matching
   BIO_write_ex; the plain variants follow the int convention of BIO_write. */
TSRN_EXPORT int BIO_meth_set_write_ex(BIO_METHOD *biom,
                                      int (*bwrite)(BIO *, const char *, size_t, size_t *));
TSRN_EXPORT int BIO_meth_set_read(BIO_METHOD *biom, int (*read)(BIO *, char *, int));
TSRN_EXPORT int BIO_meth_set_read_ex(BIO_METHOD *biom,
                                     int (*bread)(BIO *, char *, size_t, size_t *));
TSRN_EXPORT int BIO_meth_set_puts(BIO_METHOD *biom, int (*puts)(BIO *, const char *));
TSRN_EXPORT int BIO_meth_set_gets(BIO_METHOD *biom, int (*gets)(BIO *, char *, int));
TSRN_EXPORT int BIO_meth_set_ctrl(BIO_METHOD *biom, long (*ctrl)(BIO *, int, long, void *));
TSRN_EXPORT int BIO_meth_set_create(BIO_METHOD *biom, int (*create)(BIO *));
TSRN_EXPORT int BIO_meth_set_destroy(BIO_METHOD *biom, int (*destroy)(BIO *));
TSRN_EXPORT int BIO_meth_set_callback_ctrl(BIO_METHOD *biom,
                                           long (*callback_ctrl)(BIO *, int, BIO_info_cb *));
TSRN_EXPORT int BIO_meth_set_sendmmsg(BIO_METHOD *biom,
                                      int (*f)(BIO *, BIO_MSG *, size_t, size_t, uint64_t,
                                               size_t *));
TSRN_EXPORT int BIO_meth_set_recvmmsg(BIO_METHOD *biom,
                                      int (*f)(BIO *, BIO_MSG *, size_t, size_t, uint64_t,
                                               size_t *));

/* ---- Source/sink types ---- */
TSRN_EXPORT const BIO_METHOD *BIO_s_mem(void);
TSRN_EXPORT const BIO_METHOD *BIO_s_secmem(void);
TSRN_EXPORT BIO *BIO_new_mem_buf(const void *buf, int len);
TSRN_EXPORT const BIO_METHOD *BIO_s_null(void);
TSRN_EXPORT const BIO_METHOD *BIO_s_file(void);
TSRN_EXPORT BIO *BIO_new_file(const char *filename, const char *mode);
TSRN_EXPORT BIO *BIO_new_fp(FILE *stream, int close_flags);
TSRN_EXPORT const BIO_METHOD *BIO_s_fd(void);
TSRN_EXPORT BIO *BIO_new_fd(int fd, int close_flag);
TSRN_EXPORT const BIO_METHOD *BIO_s_core(void);
TSRN_EXPORT BIO *BIO_new_from_core_bio(TSRN_LIB_CTX *libctx, TSRN_CORE_BIO *corebio);

/* Memory BIO shorthands. */
#define BIO_get_mem_data(b, pp) BIO_ctrl(b, BIO_CTRL_INFO, 0, (char **)(pp))
/* The close flag c is sent as the long, and the cast hides the type of bm from the compiler, so a
   wrong pointer is not diagnosed. */
#define BIO_set_mem_buf(b, bm, c) BIO_ctrl(b, BIO_C_SET_BUF_MEM, c, (char *)(bm))
/* pp is the address of a pointer variable, not the pointer itself. The cast to char * accepts
   either, so the compiler will not catch a missing &. */
#define BIO_get_mem_ptr(b, pp) BIO_ctrl(b, BIO_C_GET_BUF_MEM_PTR, 0, (char *)(pp))
#define BIO_set_mem_eof_return(b, v) BIO_ctrl(b, BIO_C_SET_BUF_MEM_EOF_RETURN, v, 0)

/* FILE BIO shorthands. */
#define BIO_set_fp(b, fp, c) BIO_ctrl(b, BIO_C_SET_FILE_PTR, c, (char *)(fp))
#define BIO_get_fp(b, fpp) BIO_ctrl(b, BIO_C_GET_FILE_PTR, 0, (char *)(fpp))
/* Sends 0x01 | 0x02 = 0x03. The four filename shorthands include BIO_CLOSE because the stream is
   opened from the name and the caller has no handle with which to close it; writing sends 0x05,
   appending 0x09 and both directions 0x07. */
#define BIO_read_filename(b, name) \
    BIO_ctrl(b, BIO_C_SET_FILENAME, BIO_CLOSE | BIO_FP_READ, (char *)(name))
#define BIO_write_filename(b, name) \
    BIO_ctrl(b, BIO_C_SET_FILENAME, BIO_CLOSE | BIO_FP_WRITE, (char *)(name))
#define BIO_append_filename(b, name) \
    BIO_ctrl(b, BIO_C_SET_FILENAME, BIO_CLOSE | BIO_FP_APPEND, (char *)(name))
#define BIO_rw_filename(b, name) \
    BIO_ctrl(b, BIO_C_SET_FILENAME, BIO_CLOSE | BIO_FP_READ | BIO_FP_WRITE, (char *)(name))

/* Descriptor BIO shorthands. */
#define BIO_set_fd(b, fd, c) BIO_int_ctrl(b, BIO_C_SET_FD, c, fd)
#define BIO_get_fd(b, c) BIO_ctrl(b, BIO_C_GET_FD, 0, (char *)(c))

/* ---- Filters ---- */
TSRN_EXPORT const BIO_METHOD *BIO_f_buffer(void);
TSRN_EXPORT const BIO_METHOD *BIO_f_readbuffer(void);
TSRN_EXPORT const BIO_METHOD *BIO_f_prefix(void);
TSRN_EXPORT const BIO_METHOD *BIO_f_base64(void);

#define BIO_get_buffer_num_lines(b) BIO_ctrl(b, BIO_C_GET_BUFF_NUM_LINES, 0, NULL)
#define BIO_set_buffer_size(b, size) BIO_ctrl(b, BIO_C_SET_BUFF_SIZE, size, NULL)
/* The last argument picks the direction, 0 for the read buffer here and 1 for the write buffer
   below. BIO_set_buffer_size uses the same command but passes NULL, naming neither. */
#define BIO_set_read_buffer_size(b, size) BIO_int_ctrl(b, BIO_C_SET_BUFF_SIZE, size, 0)
#define BIO_set_write_buffer_size(b, size) BIO_int_ctrl(b, BIO_C_SET_BUFF_SIZE, size, 1)
/* num and buf swap places on the way: the length is the long argument and the data the pointer. */
#define BIO_set_buffer_read_data(b, buf, num) BIO_ctrl(b, BIO_C_SET_BUFF_READ_DATA, num, buf)
#define BIO_set_prefix(b, p) BIO_ctrl((b), BIO_CTRL_SET_PREFIX, 0, (void *)(p))
#define BIO_set_indent(b, i) BIO_ctrl((b), BIO_CTRL_SET_INDENT, (i), NULL)
#define BIO_get_indent(b) BIO_ctrl((b), BIO_CTRL_GET_INDENT, 0, NULL)
#define BIO_get_cipher_status(b) BIO_ctrl(b, BIO_C_GET_CIPHER_STATUS, 0, NULL)

/* ---- Formatted output and hex dumps ---- */
TSRN_EXPORT int BIO_printf(BIO *bio, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
/* The 0 in the attribute tells the compiler to check the format string alone, since arguments
   inside a va_list cannot be matched against it. */
TSRN_EXPORT int BIO_vprintf(BIO *bio, const char *format, va_list args)
    __attribute__((format(printf, 2, 0)));
/* Output goes to cb instead of a BIO, and u is the caller's own context for it, so a dump can be
   sent anywhere without globals. */
TSRN_EXPORT int BIO_dump_indent_cb(int (*cb)(const char *data, size_t len, void *u), void *u,
                                   const void *s, int len, int indent);
TSRN_EXPORT int BIO_dump(BIO *b, const void *bytes, int len);
TSRN_EXPORT int BIO_dump_indent(BIO *b, const void *bytes, int len, int indent);
TSRN_EXPORT int BIO_hex_string(BIO *out, int indent, int width, const void *data, int datalen);

/* ---- Addresses and name lookup ---- */
#define BIO_LOOKUP_CLIENT 0
#define BIO_LOOKUP_SERVER 1
#define BIO_PARSE_PRIO_HOST 0
#define BIO_PARSE_PRIO_SERV 1

TSRN_EXPORT BIO_ADDR *BIO_ADDR_new(void);
TSRN_EXPORT void BIO_ADDR_free(BIO_ADDR *ap);
TSRN_EXPORT void BIO_ADDR_clear(BIO_ADDR *ap);
TSRN_EXPORT int BIO_ADDR_copy(BIO_ADDR *dst, const BIO_ADDR *src);
TSRN_EXPORT BIO_ADDR *BIO_ADDR_dup(const BIO_ADDR *ap);
TSRN_EXPORT int BIO_ADDR_make(BIO_ADDR *ap, const struct sockaddr *sa);
TSRN_EXPORT int BIO_ADDR_rawmake(BIO_ADDR *ap, int family, const void *where, size_t wherelen,
                                 unsigned short port);
TSRN_EXPORT int BIO_ADDR_family(const BIO_ADDR *ap);
TSRN_EXPORT int BIO_ADDR_rawaddress(const BIO_ADDR *ap, void *p, size_t *l);
TSRN_EXPORT unsigned short BIO_ADDR_rawport(const BIO_ADDR *ap);
TSRN_EXPORT char *BIO_ADDR_hostname_string(const BIO_ADDR *ap, int numeric);
TSRN_EXPORT char *BIO_ADDR_service_string(const BIO_ADDR *ap, int numeric);
TSRN_EXPORT char *BIO_ADDR_path_string(const BIO_ADDR *ap);
/* The const result is a view into ap, so it must not be freed or used after ap is gone. Pair it
   with BIO_ADDR_sockaddr_size when a system call wants both pointer and length. */
TSRN_EXPORT const struct sockaddr *BIO_ADDR_sockaddr(const BIO_ADDR *ap);
TSRN_EXPORT size_t BIO_ADDR_sockaddr_size(const BIO_ADDR *ap);

TSRN_EXPORT const BIO_ADDRINFO *BIO_ADDRINFO_next(const BIO_ADDRINFO *bai);
TSRN_EXPORT int BIO_ADDRINFO_family(const BIO_ADDRINFO *bai);
TSRN_EXPORT int BIO_ADDRINFO_socktype(const BIO_ADDRINFO *bai);
TSRN_EXPORT int BIO_ADDRINFO_protocol(const BIO_ADDRINFO *bai);
TSRN_EXPORT const BIO_ADDR *BIO_ADDRINFO_address(const BIO_ADDRINFO *bai);
TSRN_EXPORT void BIO_ADDRINFO_free(BIO_ADDRINFO *bai);

TSRN_EXPORT int BIO_parse_hostserv(const char *hostserv, char **host, char **service,
                                   int hostserv_prio);
TSRN_EXPORT int BIO_lookup(const char *host, const char *service, int lookup_type, int family,
                           int socktype, BIO_ADDRINFO **res);
/* Same as BIO_lookup with the protocol as an extra criterion. */
TSRN_EXPORT int BIO_lookup_ex(const char *host, const char *service, int lookup_type,
                              int family, int socktype, int protocol, BIO_ADDRINFO **res);

/* ---- Sockets ---- */
#define BIO_SOCK_KEEPALIVE 0x04
/* Socket options are bits and may be combined: BIO_SOCK_NONBLOCK | BIO_SOCK_NODELAY is 0x08 | 0x10
   = 0x18. */
#define BIO_SOCK_NONBLOCK 0x08
#define BIO_SOCK_NODELAY 0x10

#define BIO_SOCK_INFO_ADDRESS 0

TSRN_EXPORT int BIO_sock_init(void);
TSRN_EXPORT int BIO_sock_error(int sock);
TSRN_EXPORT int BIO_socket_nbio(int sock, int mode);
TSRN_EXPORT int BIO_socket_wait(int fd, int for_read, time_t max_time);
TSRN_EXPORT int BIO_socket_ready(int fd, int for_read);
TSRN_EXPORT int BIO_socket_close(int sock);
TSRN_EXPORT int BIO_socket(int domain, int socktype, int protocol, int options);
TSRN_EXPORT int BIO_connect(int sock, const BIO_ADDR *addr, int options);
TSRN_EXPORT int BIO_bind(int sock, const BIO_ADDR *addr, int options);
TSRN_EXPORT int BIO_sock_info(int sock, int type, BIO_ADDR *info);
TSRN_EXPORT int BIO_sock_should_retry(int i);
TSRN_EXPORT int BIO_sock_non_fatal_error(int error);
TSRN_EXPORT const BIO_METHOD *BIO_s_socket(void);
TSRN_EXPORT BIO *BIO_new_socket(int sock, int close_flag);

#define BIO_set_send_flags(b, f) BIO_ctrl(b, BIO_C_SET_SEND_FLAGS, (f), NULL)

/* ---- Datagram socket BIO ---- */
TSRN_EXPORT const BIO_METHOD *BIO_s_datagram(void);
TSRN_EXPORT BIO *BIO_new_dgram(int fd, int close_flag);
TSRN_EXPORT int BIO_dgram_should_retry(int i);
TSRN_EXPORT int BIO_dgram_non_fatal_error(int error);

#define BIO_dgram_recv_timedout(b) BIO_ctrl(b, BIO_CTRL_DGRAM_GET_RECV_TIMER_EXP, 0, NULL)
#define BIO_dgram_send_timedout(b) BIO_ctrl(b, BIO_CTRL_DGRAM_GET_SEND_TIMER_EXP, 0, NULL)
/* The cast narrows BIO_ctrl's long to the int callers expect; the peer argument is filled in
   through its pointer. */
#define BIO_dgram_get_peer(b, peer) \
    (int)BIO_ctrl(b, BIO_CTRL_DGRAM_GET_PEER, 0, (char *)(peer))
#define BIO_dgram_set_peer(b, peer) \
    BIO_ctrl(b, BIO_CTRL_DGRAM_SET_PEER, 0, (char *)(peer))
#define BIO_dgram_detect_peer_addr(b, peer) \
    (int)BIO_ctrl(b, BIO_CTRL_DGRAM_DETECT_PEER_ADDR, 0, (char *)(peer))
#define BIO_ctrl_dgram_connect(b, peer) \
    BIO_ctrl(b, BIO_CTRL_DGRAM_CONNECT, 0, (char *)(peer))
#define BIO_ctrl_set_connected(b, peer) \
    BIO_ctrl(b, BIO_CTRL_DGRAM_SET_CONNECTED, 0, (char *)(peer))
#define BIO_dgram_get_mtu_overhead(b) \
    (unsigned int)BIO_ctrl((b), BIO_CTRL_DGRAM_GET_MTU_OVERHEAD, 0, NULL)
#define BIO_dgram_get_local_addr_cap(b) \
    (int)BIO_ctrl((b), BIO_CTRL_DGRAM_GET_LOCAL_ADDR_CAP, 0, NULL)
/* The state is delivered through penable, leaving the return value to report the command's result. */
#define BIO_dgram_get_local_addr_enable(b, penable) \
    (int)BIO_ctrl((b), BIO_CTRL_DGRAM_GET_LOCAL_ADDR_ENABLE, 0, (char *)(penable))
#define BIO_dgram_set_local_addr_enable(b, enable) \
    BIO_ctrl((b), BIO_CTRL_DGRAM_SET_LOCAL_ADDR_ENABLE, (enable), NULL)
#define BIO_dgram_get_effective_caps(b) \
    (uint32_t)BIO_ctrl((b), BIO_CTRL_DGRAM_GET_EFFECTIVE_CAPS, 0, NULL)
#define BIO_dgram_get_caps(b) (uint32_t)BIO_ctrl((b), BIO_CTRL_DGRAM_GET_CAPS, 0, NULL)
/* The capability bits fit easily in a long, so the conversion loses nothing: the four defined
   above add up to 15. */
#define BIO_dgram_set_caps(b, caps) \
    BIO_ctrl((b), BIO_CTRL_DGRAM_SET_CAPS, (long)(caps), NULL)
#define BIO_dgram_get_no_trunc(b) (unsigned int)BIO_ctrl((b), BIO_CTRL_DGRAM_GET_NO_TRUNC, 0, NULL)
#define BIO_dgram_set_no_trunc(b, enable) \
    BIO_ctrl((b), BIO_CTRL_DGRAM_SET_NO_TRUNC, (enable), NULL)
#define BIO_dgram_get_mtu(b) (unsigned int)BIO_ctrl((b), BIO_CTRL_DGRAM_GET_MTU, 0, NULL)
#define BIO_dgram_set_mtu(b, mtu) BIO_ctrl((b), BIO_CTRL_DGRAM_SET_MTU, (mtu), NULL)
#define BIO_dgram_set0_local_addr(b, addr) \
    BIO_ctrl((b), BIO_CTRL_DGRAM_SET0_LOCAL_ADDR, 0, (addr))

/* ---- Datagram pair and datagram memory BIOs ---- */
TSRN_EXPORT const BIO_METHOD *BIO_s_dgram_pair(void);
TSRN_EXPORT const BIO_METHOD *BIO_s_dgram_mem(void);
TSRN_EXPORT int BIO_new_bio_dgram_pair(BIO **bio1, size_t writebuf1, BIO **bio2,
                                       size_t writebuf2);

/* The command is sent to b1 alone, with the other end as its pointer argument, so b1's type
   decides whether b2 is a suitable partner. */
#define BIO_make_bio_pair(b1, b2) BIO_ctrl(b1, BIO_C_MAKE_BIO_PAIR, 0, b2)
#define BIO_destroy_bio_pair(b) BIO_ctrl(b, BIO_C_DESTROY_BIO_PAIR, 0, NULL)
#define BIO_set_write_buf_size(b, size) BIO_ctrl(b, BIO_C_SET_WRITE_BUF_SIZE, size, NULL)
#define BIO_get_write_buf_size(b, size) (size_t)BIO_ctrl(b, BIO_C_GET_WRITE_BUF_SIZE, size, NULL)
#define BIO_get_write_guarantee(b) (int)BIO_ctrl(b, BIO_C_GET_WRITE_GUARANTEE, 0, NULL)

/* ---- Connect BIO ---- */
TSRN_EXPORT const BIO_METHOD *BIO_s_connect(void);
TSRN_EXPORT BIO *BIO_new_connect(const char *host_port);

/* The numbers do not follow the course of a connection: BIO_CONN_S_OK is 5, while the blocked and
   error states are 6 and 7. Test for equality; a check such as state >= BIO_CONN_S_OK would accept
   a failed connection. */
#define BIO_CONN_S_BEFORE 1
#define BIO_CONN_S_GET_ADDR 2
#define BIO_CONN_S_CREATE_SOCKET 3
#define BIO_CONN_S_CONNECT 4
#define BIO_CONN_S_OK 5
#define BIO_CONN_S_BLOCKED_CONNECT 6
#define BIO_CONN_S_CONNECT_ERROR 7

/* The library's own numbers, not the system's AF_ constants, which have different values;
   BIO_set_conn_ip_family expects these. */
#define BIO_FAMILY_IPV4 4
#define BIO_FAMILY_IPV6 6
#define BIO_FAMILY_IPANY 256

/* The long argument selects the item: 0 host name, 1 port, 2 address, 3 address family. The
   getters use the same selectors, so a setter and its getter must be changed together. */
#define BIO_set_conn_hostname(b, name) BIO_ctrl(b, BIO_C_SET_CONNECT, 0, (char *)(name))
#define BIO_set_conn_port(b, port) BIO_ctrl(b, BIO_C_SET_CONNECT, 1, (char *)(port))
#define BIO_set_conn_address(b, addr) BIO_ctrl(b, BIO_C_SET_CONNECT, 2, (char *)(addr))
/* The family is a number, so it goes through BIO_int_ctrl; the three setters above pass pointers. */
#define BIO_set_conn_ip_family(b, f) BIO_int_ctrl(b, BIO_C_SET_CONNECT, 3, f)
#define BIO_get_conn_hostname(b) ((const char *)BIO_ptr_ctrl(b, BIO_C_GET_CONNECT, 0))
#define BIO_get_conn_port(b) ((const char *)BIO_ptr_ctrl(b, BIO_C_GET_CONNECT, 1))
#define BIO_get_conn_address(b) ((const BIO_ADDR *)BIO_ptr_ctrl(b, BIO_C_GET_CONNECT, 2))
#define BIO_get_conn_ip_family(b) BIO_ctrl(b, BIO_C_GET_CONNECT, 3, NULL)
/* Selector 4 exists for reading alone: the mode is set with its own command,
   BIO_C_SET_CONNECT_MODE, and not with BIO_C_SET_CONNECT. */
#define BIO_get_conn_mode(b) BIO_ctrl(b, BIO_C_GET_CONNECT, 4, NULL)
#define BIO_set_conn_mode(b, n) BIO_ctrl(b, BIO_C_SET_CONNECT_MODE, (n), NULL)
#define BIO_set_sock_type(b, t) BIO_ctrl(b, BIO_C_SET_SOCK_TYPE, (t), NULL)
#define BIO_get_sock_type(b) BIO_ctrl(b, BIO_C_GET_SOCK_TYPE, 0, NULL)
/* p is the address of a BIO pointer that receives the answer, hence the cast by way of BIO **. */
#define BIO_get0_dgram_bio(b, p) BIO_ctrl(b, BIO_C_GET_DGRAM_BIO, 0, (void *)(BIO **)(p))
#define BIO_set_nbio(b, n) BIO_ctrl(b, BIO_C_SET_NBIO, (n), NULL)
/* Connecting has no command of its own; this is another name for BIO_do_state_machine, so a
   non-blocking caller can repeat it until the state machine has finished. */
#define BIO_do_connect(b) BIO_do_state_machine(b)

/* ---- URL parser ---- */
TSRN_EXPORT int TSRN_parse_url(const char *url, char **pscheme, char **puser, char **phost,
                               char **pport, int *pport_num, char **ppath, char **pquery,
                               char **pfrag);

#ifdef __cplusplus
}
#endif
#endif
