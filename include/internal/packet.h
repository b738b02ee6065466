/*
 * Read cursor (PACKET) and write packet (WPACKET).
 *
 * PACKET is a bounds-checked cursor over bytes owned by someone else. Every
 * reader returns 1 on success and 0 on failure; a failing reader leaves the
 * cursor exactly as it was. "get" readers advance, "peek" readers do not.
 * Multi-byte integers are big-endian. A sub-cursor shares its parent's bytes
 * and never extends beyond them.
 *
 * WPACKET appends to a growable BUF_MEM, to a caller's fixed buffer (forwards,
 * or backwards from the end for DER), or only counts bytes. Sub-packets with
 * length fields are filled in when they are closed. All writers return 1 on
 * success and 0 on failure and record nothing on the error queue.
 */
#ifndef TESSARN_INTERNAL_PACKET_H
#define TESSARN_INTERNAL_PACKET_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <tessarn/macros.h>

#include <tessarn/buffer.h>
#include <tessarn/crypto.h>
#include "internal/quic_vlint.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Read cursor                                                               */
/* ------------------------------------------------------------------------ */

typedef struct {
    const unsigned char *curr; /* next unread byte */
    size_t remaining;          /* bytes left to read */
} PACKET;

/* Largest length a cursor may cover (the largest signed size value). */
#define PACKET_MAX_LEN ((size_t)PTRDIFF_MAX)

static inline size_t PACKET_remaining(const PACKET *pkt)
{
    return pkt->remaining;
}

static inline const unsigned char *PACKET_data(const PACKET *pkt)
{
    return pkt->curr;
}

/* One past the last byte of the cursor. */
static inline const unsigned char *PACKET_end(const PACKET *pkt)
{
    return pkt->curr + pkt->remaining;
}

/* Covers len bytes at buf. A length above PACKET_MAX_LEN fails and leaves an
 * empty cursor. */
static inline int PACKET_buf_init(PACKET *pkt, const unsigned char *buf, size_t len)
{
    if (len > PACKET_MAX_LEN) {
        pkt->curr = buf;
        pkt->remaining = 0;
        return 0;
    }
    pkt->curr = buf;
    pkt->remaining = len;
    return 1;
}

static inline void PACKET_null_init(PACKET *pkt)
{
    pkt->curr = NULL;
    pkt->remaining = 0;
}

/* 1 when the cursor holds exactly the num bytes at ptr (constant-time compare). */
static inline int PACKET_equal(const PACKET *pkt, const void *ptr, size_t num)
{
    if (pkt->remaining != num)
        return 0;
    return CRYPTO_memcmp(pkt->curr, ptr, num) == 0;
}

static inline int PACKET_forward(PACKET *pkt, size_t len)
{
    if (pkt->remaining < len)
        return 0;
    pkt->curr += len;
    pkt->remaining -= len;
    return 1;
}

static inline int PACKET_peek_sub_packet(const PACKET *pkt, PACKET *subpkt, size_t len)
{
    if (pkt->remaining < len)
        return 0;
    return PACKET_buf_init(subpkt, pkt->curr, len);
}

static inline int PACKET_get_sub_packet(PACKET *pkt, PACKET *subpkt, size_t len)
{
    if (!PACKET_peek_sub_packet(pkt, subpkt, len))
        return 0;
    return PACKET_forward(pkt, len);
}

/* ---- integers ---- */

static inline int PACKET_peek_1(const PACKET *pkt, unsigned int *data)
{
    if (pkt->remaining < 1)
        return 0;
    *data = pkt->curr[0];
    return 1;
}

static inline int PACKET_get_1(PACKET *pkt, unsigned int *data)
{
    if (!PACKET_peek_1(pkt, data))
        return 0;
    return PACKET_forward(pkt, 1);
}

static inline int PACKET_get_1_len(PACKET *pkt, size_t *data)
{
    unsigned int i;
    int ret = PACKET_get_1(pkt, &i);
    if (ret)
        *data = i;
    return ret;
}

static inline int PACKET_peek_net_2(const PACKET *pkt, unsigned int *data)
{
    if (pkt->remaining < 2)
        return 0;
    *data = ((unsigned int)pkt->curr[0] << 8) | pkt->curr[1];
    return 1;
}

static inline int PACKET_get_net_2(PACKET *pkt, unsigned int *data)
{
    if (!PACKET_peek_net_2(pkt, data))
        return 0;
    return PACKET_forward(pkt, 2);
}

static inline int PACKET_get_net_2_len(PACKET *pkt, size_t *data)
{
    unsigned int i;
    int ret = PACKET_get_net_2(pkt, &i);
    if (ret)
        *data = i;
    return ret;
}

static inline int PACKET_peek_net_3(const PACKET *pkt, unsigned long *data)
{
    if (pkt->remaining < 3)
        return 0;
    *data = ((unsigned long)pkt->curr[0] << 16) | ((unsigned long)pkt->curr[1] << 8)
            | pkt->curr[2];
    return 1;
}

static inline int PACKET_get_net_3(PACKET *pkt, unsigned long *data)
{
    if (!PACKET_peek_net_3(pkt, data))
        return 0;
    return PACKET_forward(pkt, 3);
}

static inline int PACKET_get_net_3_len(PACKET *pkt, size_t *data)
{
    unsigned long i;
    int ret = PACKET_get_net_3(pkt, &i);
    if (ret)
        *data = i;
    return ret;
}

static inline int PACKET_peek_net_4(const PACKET *pkt, unsigned long *data)
{
    if (pkt->remaining < 4)
        return 0;
    *data = ((unsigned long)pkt->curr[0] << 24) | ((unsigned long)pkt->curr[1] << 16)
            | ((unsigned long)pkt->curr[2] << 8) | pkt->curr[3];
    return 1;
}

static inline int PACKET_get_net_4(PACKET *pkt, unsigned long *data)
{
    if (!PACKET_peek_net_4(pkt, data))
        return 0;
    return PACKET_forward(pkt, 4);
}

static inline int PACKET_get_net_4_len(PACKET *pkt, size_t *data)
{
    unsigned long i;
    int ret = PACKET_get_net_4(pkt, &i);
    if (ret)
        *data = i;
    return ret;
}

static inline int PACKET_peek_net_8(const PACKET *pkt, uint64_t *data)
{
    if (pkt->remaining < 8)
        return 0;
    uint64_t v = 0;
    for (int i = 0; i < 8; i++)
        v = (v << 8) | pkt->curr[i];
    *data = v;
    return 1;
}

static inline int PACKET_get_net_8(PACKET *pkt, uint64_t *data)
{
    if (!PACKET_peek_net_8(pkt, data))
        return 0;
    return PACKET_forward(pkt, 8);
}

/* ---- QUIC variable-length integers ---- */

static inline int PACKET_peek_quic_vlint(const PACKET *pkt, uint64_t *data)
{
    if (pkt->remaining < 1)
        return 0;
    size_t enclen = tsrn_quic_vlint_decode_len(pkt->curr[0]);
    if (pkt->remaining < enclen)
        return 0;
    *data = tsrn_quic_vlint_decode_raw(pkt->curr);
    return 1;
}

static inline int PACKET_get_quic_vlint(PACKET *pkt, uint64_t *data)
{
    if (!PACKET_peek_quic_vlint(pkt, data))
        return 0;
    return PACKET_forward(pkt, tsrn_quic_vlint_decode_len(pkt->curr[0]));
}

static inline int PACKET_skip_quic_vlint(PACKET *pkt)
{
    uint64_t ignored;
    return PACKET_get_quic_vlint(pkt, &ignored);
}

/* A QUIC variable-length length L, then a sub-cursor over the next L bytes. */
static inline int PACKET_get_quic_length_prefixed(PACKET *pkt, PACKET *subpkt)
{
    uint64_t length;
    PACKET tmp = *pkt;
    if (!PACKET_get_quic_vlint(&tmp, &length) || length > tmp.remaining)
        return 0;
    if (!PACKET_get_sub_packet(&tmp, subpkt, (size_t)length))
        return 0;
    *pkt = tmp;
    return 1;
}

/* ---- byte runs ---- */

/* Points *data at the next len bytes (no copy). */
static inline int PACKET_peek_bytes(const PACKET *pkt, const unsigned char **data, size_t len)
{
    if (pkt->remaining < len)
        return 0;
    *data = pkt->curr;
    return 1;
}

static inline int PACKET_get_bytes(PACKET *pkt, const unsigned char **data, size_t len)
{
    if (!PACKET_peek_bytes(pkt, data, len))
        return 0;
    return PACKET_forward(pkt, len);
}

static inline int PACKET_peek_copy_bytes(const PACKET *pkt, unsigned char *data, size_t len)
{
    if (pkt->remaining < len)
        return 0;
    if (len > 0)
        memcpy(data, pkt->curr, len);
    return 1;
}

/* Copies the next len bytes into data and consumes them. */
static inline int PACKET_copy_bytes(PACKET *pkt, unsigned char *data, size_t len)
{
    if (!PACKET_peek_copy_bytes(pkt, data, len))
        return 0;
    return PACKET_forward(pkt, len);
}

/* Copies everything left into dest (capacity dest_len) without consuming it;
 * fails when it does not fit. *len receives the number of bytes. */
static inline int PACKET_copy_all(const PACKET *pkt, unsigned char *dest, size_t dest_len,
                                  size_t *len)
{
    if (pkt->remaining > dest_len) {
        *len = 0;
        return 0;
    }
    *len = pkt->remaining;
    if (pkt->remaining > 0)
        memcpy(dest, pkt->curr, pkt->remaining);
    return 1;
}

/* Replaces *data (freed first) with a new copy of everything left, NULL when
 * nothing is left. Does not consume. Fails only on allocation failure. */
static inline int PACKET_memdup(const PACKET *pkt, unsigned char **data, size_t *len)
{
    size_t length = pkt->remaining;
    TSRN_free(*data);
    *data = NULL;
    *len = 0;
    if (length == 0)
        return 1;
    *data = (unsigned char *)TSRN_memdup(pkt->curr, length);
    if (*data == NULL)
        return 0;
    *len = length;
    return 1;
}

/* Replaces *data (freed first) with a NUL-terminated copy of the bytes left up
 * to the first NUL. Does not consume. Fails only on allocation failure. */
static inline int PACKET_strndup(const PACKET *pkt, char **data)
{
    TSRN_free(*data);
    /* A null cursor holds no bytes: its copy is the empty string. */
    *data = TSRN_strndup(pkt->curr != NULL ? (const char *)pkt->curr : "", pkt->remaining);
    return *data != NULL;
}

/* 1 when any of the bytes left is zero. */
static inline int PACKET_contains_zero_byte(const PACKET *pkt)
{
    return pkt->remaining > 0 && memchr(pkt->curr, 0, pkt->remaining) != NULL;
}

/* ---- length-prefixed sub-cursors ---- */

static inline int PACKET_get_length_prefixed_1(PACKET *pkt, PACKET *subpkt)
{
    unsigned int length;
    PACKET tmp = *pkt;
    if (!PACKET_get_1(&tmp, &length) || !PACKET_get_sub_packet(&tmp, subpkt, length))
        return 0;
    *pkt = tmp;
    return 1;
}

static inline int PACKET_get_length_prefixed_2(PACKET *pkt, PACKET *subpkt)
{
    unsigned int length;
    PACKET tmp = *pkt;
    if (!PACKET_get_net_2(&tmp, &length) || !PACKET_get_sub_packet(&tmp, subpkt, length))
        return 0;
    *pkt = tmp;
    return 1;
}

static inline int PACKET_get_length_prefixed_3(PACKET *pkt, PACKET *subpkt)
{
    unsigned long length;
    PACKET tmp = *pkt;
    if (!PACKET_get_net_3(&tmp, &length) || !PACKET_get_sub_packet(&tmp, subpkt, length))
        return 0;
    *pkt = tmp;
    return 1;
}

/* As the get forms, but the prefixed data must be all that is left: on success
 * the whole cursor is consumed. */
static inline int PACKET_as_length_prefixed_1(PACKET *pkt, PACKET *subpkt)
{
    PACKET tmp = *pkt;
    if (!PACKET_get_length_prefixed_1(&tmp, subpkt) || tmp.remaining != 0)
        return 0;
    *pkt = tmp;
    return 1;
}

static inline int PACKET_as_length_prefixed_2(PACKET *pkt, PACKET *subpkt)
{
    PACKET tmp = *pkt;
    if (!PACKET_get_length_prefixed_2(&tmp, subpkt) || tmp.remaining != 0)
        return 0;
    *pkt = tmp;
    return 1;
}

/* ------------------------------------------------------------------------ */
/* Write packet                                                              */
/* ------------------------------------------------------------------------ */

/* Sub-packet flags. */
#define WPACKET_FLAGS_NONE 0
/* Closing with empty content fails. */
#define WPACKET_FLAGS_NON_ZERO_LENGTH 1
/* Closing with empty content removes the sub-packet and its length field. */
#define WPACKET_FLAGS_ABANDON_ON_ZERO_LENGTH 2
/* The length field holds a QUIC variable-length integer of exactly its width
 * (1, 2, 4 or 8 bytes). */
#define WPACKET_FLAGS_QUIC_VLINT 4

/* Packet flags. */
#define WPACKET_FLAG_END_FIRST 1

typedef struct wpacket_sub WPACKET_SUB;
struct wpacket_sub {
    WPACKET_SUB *parent;  /* NULL for the top level */
    size_t packet_len;    /* offset of the length field */
    size_t lenbytes;      /* width of the length field (0: none) */
    size_t pwritten;      /* total written at which the content starts */
    unsigned int flags;   /* WPACKET_FLAGS_* */
};

typedef struct wpacket_st {
    BUF_MEM *buf;             /* growable buffer, or NULL */
    unsigned char *staticbuf; /* caller's fixed buffer, or NULL; neither: measuring */
    size_t curr;              /* offset of the next byte (end-first: from the end) */
    size_t written;           /* total written, length fields included */
    size_t maxsize;           /* maximum size */
    WPACKET_SUB *subs;        /* innermost open sub-packet; NULL once finished */
    unsigned int flags;       /* WPACKET_FLAG_* */
    size_t staticlen;         /* size of the fixed buffer (0 without one) */
} WPACKET;

TSRN_EXPORT int WPACKET_init(WPACKET *pkt, BUF_MEM *buf);
TSRN_EXPORT int WPACKET_init_len(WPACKET *pkt, BUF_MEM *buf, size_t lenbytes);
TSRN_EXPORT int WPACKET_init_static_len(WPACKET *pkt, unsigned char *buf, size_t len, size_t lenbytes);
TSRN_EXPORT int WPACKET_init_der(WPACKET *pkt, unsigned char *buf, size_t len);
TSRN_EXPORT int WPACKET_init_measure(WPACKET *pkt, size_t lenbytes);
TSRN_EXPORT int WPACKET_init_measure_der(WPACKET *pkt);

TSRN_EXPORT int WPACKET_set_max_size(WPACKET *pkt, size_t maxsize);

TSRN_EXPORT int WPACKET_reserve_bytes(WPACKET *pkt, size_t len, unsigned char **allocbytes);
TSRN_EXPORT int WPACKET_sub_reserve_bytes(WPACKET *pkt, size_t len, unsigned char **allocbytes,
                              size_t lenbytes);
TSRN_EXPORT int WPACKET_allocate_bytes(WPACKET *pkt, size_t len, unsigned char **allocbytes);
TSRN_EXPORT int WPACKET_copy_bytes(WPACKET *pkt, const void *src, size_t len);
TSRN_EXPORT int WPACKET_fill_bytes(WPACKET *pkt, unsigned char ch, size_t len);
TSRN_EXPORT int WPACKET_put_bytes_n(WPACKET *pkt, uint64_t val, size_t bytes);
TSRN_EXPORT int WPACKET_put_quic_vlint(WPACKET *pkt, uint64_t v);

TSRN_EXPORT int WPACKET_open_sub(WPACKET *pkt);
TSRN_EXPORT int WPACKET_open_sub_len(WPACKET *pkt, size_t lenbytes);
TSRN_EXPORT int WPACKET_open_sub_len_skip(WPACKET *pkt, size_t lenbytes, size_t skip);
TSRN_EXPORT int WPACKET_set_sub_flags(WPACKET *pkt, unsigned int flags);
TSRN_EXPORT int WPACKET_close(WPACKET *pkt);
TSRN_EXPORT int WPACKET_finish(WPACKET *pkt);
TSRN_EXPORT int WPACKET_fill_lengths(WPACKET *pkt);
TSRN_EXPORT void WPACKET_drop_subs(WPACKET *pkt);

TSRN_EXPORT int WPACKET_allocate_prefixed_bytes(WPACKET *pkt, size_t len, unsigned char **allocbytes,
                                    size_t lenbytes);
TSRN_EXPORT int WPACKET_put_prefixed_bytes(WPACKET *pkt, const void *src, size_t len, size_t lenbytes);

TSRN_EXPORT int WPACKET_get_sub_length(WPACKET *pkt, size_t *len);
TSRN_EXPORT int WPACKET_get_total_written(WPACKET *pkt, size_t *written);
TSRN_EXPORT unsigned char *WPACKET_current_ptr(WPACKET *pkt);
TSRN_EXPORT int WPACKET_is_measuring(const WPACKET *pkt);

/* QUIC helpers. A sub-packet whose length is a 4-byte QUIC variable-length
 * integer (content up to 2^30 - 1 bytes), closed by the end call. */
TSRN_EXPORT int WPACKET_start_quic_length_prefixed(WPACKET *pkt);
TSRN_EXPORT int WPACKET_end_quic_length_prefixed(WPACKET *pkt);
/* The shortest QUIC variable-length length of len, then len bytes for the
 * caller to fill (*allocbytes; the current position when len is 0). */
TSRN_EXPORT int WPACKET_quic_sub_allocate_bytes(WPACKET *pkt, size_t len, unsigned char **allocbytes);

/* Fixed-width big-endian forms. */
static inline int WPACKET_put_bytes_u8(WPACKET *pkt, uint64_t val)
{
    return WPACKET_put_bytes_n(pkt, val, 1);
}
static inline int WPACKET_put_bytes_u16(WPACKET *pkt, uint64_t val)
{
    return WPACKET_put_bytes_n(pkt, val, 2);
}
static inline int WPACKET_put_bytes_u24(WPACKET *pkt, uint64_t val)
{
    return WPACKET_put_bytes_n(pkt, val, 3);
}
static inline int WPACKET_put_bytes_u32(WPACKET *pkt, uint64_t val)
{
    return WPACKET_put_bytes_n(pkt, val, 4);
}
static inline int WPACKET_put_bytes_u64(WPACKET *pkt, uint64_t val)
{
    return WPACKET_put_bytes_n(pkt, val, 8);
}

#ifdef __cplusplus
}
#endif
#endif
