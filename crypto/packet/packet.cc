/* Write packet: growable, fixed, end-first (DER) and measuring output. */
#include <string.h>

#include "internal/packet.h"

namespace {

// Builds length-prefixed messages into a caller's fixed buffer, a growable BUF_MEM, or no buffer
// at all, in which case bytes are only counted. An init call allocates the top-level entry of a
// linked stack; opening a sub-packet pushes an entry that remembers where its content starts, and
// closing pops it and fills in any length. Writers go through WPACKET_allocate_bytes, which
// advances written and curr together after WPACKET_reserve_bytes has checked the limit. In
// end-first mode output fills the buffer from its end towards its start, so content is written
// before its length. Finish or WPACKET_drop_subs releases the stack.
constexpr size_t kDefaultBufSize = 256;

/* Largest packet an outermost length field of lenbytes bytes allows: the
 * largest content it can express plus the field itself. */
size_t maxmaxsize(size_t lenbytes)
{
    if (lenbytes >= sizeof(size_t) || lenbytes == 0)
        return SIZE_MAX;
    // One length byte gives 255 + 1 = 256 bytes in total. Zero and widths of size_t or more are
    // handled above, since the shift by the full width of the type would be undefined.
    return ((size_t)1 << (lenbytes * 8)) - 1 + lenbytes;
}

bool is_end_first(const WPACKET *pkt)
{
    return (pkt->flags & WPACKET_FLAG_END_FIRST) != 0;
}

unsigned char *get_buf(WPACKET *pkt)
{
    if (pkt->staticbuf != nullptr)
        return pkt->staticbuf;
    if (pkt->buf != nullptr)
        return reinterpret_cast<unsigned char *>(pkt->buf->data);
    return nullptr;
}

/* Next byte to be written; in end-first mode the last byte written. */
unsigned char *get_curr(WPACKET *pkt)
{
    unsigned char *buf = get_buf(pkt);
    if (buf == nullptr)
        return nullptr;
    // curr counts from the end here: with maxsize 100 and curr 10 the result is offset 90. With
    // curr 0 it is one past the end.
    if (is_end_first(pkt))
        return buf + pkt->maxsize - pkt->curr;
    return buf + pkt->curr;
}

/* Big-endian value in exactly len bytes; false when it does not fit. */
bool put_value(unsigned char *data, uint64_t value, size_t len)
{
    for (size_t i = len; i > 0; i--) {
        data[i - 1] = (unsigned char)(value & 0xff);
        value >>= 8;
    }
    // Whatever is left after len shifts did not fit: 0x1234 in one byte stores 0x34 and leaves
    // 0x12, so the result is false.
    return value == 0;
}

bool quic_width_ok(size_t lenbytes)
{
    return lenbytes == 1 || lenbytes == 2 || lenbytes == 4 || lenbytes == 8;
}

int init_len(WPACKET *pkt, size_t lenbytes)
{
    pkt->curr = 0;
    pkt->written = 0;
    pkt->subs = static_cast<WPACKET_SUB *>(TSRN_zalloc(sizeof(*pkt->subs)));
    if (pkt->subs == nullptr)
        return 0;
    if (lenbytes == 0)
        return 1;
    // The outermost length field counts towards written but lies before pwritten, so the content
    // length computed at close leaves it out.
    pkt->subs->pwritten = lenbytes;
    pkt->subs->lenbytes = lenbytes;
    pkt->subs->packet_len = 0;
    if (!WPACKET_allocate_bytes(pkt, lenbytes, nullptr)) {
        TSRN_free(pkt->subs);
        pkt->subs = nullptr;
        return 0;
    }
    return 1;
}

/* Writes the length of sub; with doclose also unlinks and frees it. */
int intern_close(WPACKET *pkt, WPACKET_SUB *sub, bool doclose)
{
    // Nested sub-packets and their length fields are part of this count.
    size_t packlen = pkt->written - sub->pwritten;

    if (packlen == 0 && (sub->flags & WPACKET_FLAGS_NON_ZERO_LENGTH) != 0)
        return 0;

    bool abandoned = false;
    if (packlen == 0 && (sub->flags & WPACKET_FLAGS_ABANDON_ON_ZERO_LENGTH) != 0) {
        // With doclose false the entry stays open and its field cannot be removed, so the call
        // fails instead.
        if (!doclose)
            return 0;
        /* Remove the length field when it is the last thing written. Fields
         * followed by skipped bytes cannot be removed; they get a zero length
         * below rather than being left unwritten. */
        if (sub->lenbytes > 0 && pkt->curr - sub->lenbytes == sub->packet_len) {
            pkt->written -= sub->lenbytes;
            pkt->curr -= sub->lenbytes;
            sub->packet_len = 0;
            sub->lenbytes = 0;
        }
        // Keeps an abandoned end-first sub-packet from getting a DER length of zero below.
        abandoned = true;
    }

    if (sub->lenbytes > 0) {
        unsigned char *buf = get_buf(pkt);
        // Without a buffer the field was already counted when it was opened, and the length is not
        // checked against its width.
        if (buf != nullptr) {
            if ((sub->flags & WPACKET_FLAGS_QUIC_VLINT) != 0) {
                size_t need = tsrn_quic_vlint_encode_len(packlen);
                // A length needing fewer bytes than reserved is stored in the wider form: 37 in a
                // 4-byte field becomes 80 00 00 25.
                if (!quic_width_ok(sub->lenbytes) || need == 0 || need > sub->lenbytes)
                    return 0;
                tsrn_quic_vlint_encode_n(buf + sub->packet_len, packlen, (int)sub->lenbytes);
            } else if (!put_value(buf + sub->packet_len, packlen, sub->lenbytes)) {
                return 0;
            }
        }
    } else if (is_end_first(pkt) && sub->parent != nullptr && doclose && !abandoned) {
        /* DER length in front of the content: short form up to 127, else
         * 0x80 | n followed by n value bytes. In end-first order the value
         * bytes are written first. */
        size_t numlenbytes = 1;
        // A length of 300 gives numlenbytes 2: 01 2C is written, then 82 in front of it, so the
        // buffer reads 82 01 2C. A length of 100 is the single byte 64.
        for (size_t tmp = packlen >> 8; tmp > 0; tmp >>= 8)
            numlenbytes++;
        if (!WPACKET_put_bytes_n(pkt, packlen, numlenbytes))
            return 0;
        if (packlen > 0x7f && !WPACKET_put_bytes_n(pkt, 0x80 | numlenbytes, 1))
            return 0;
    }

    if (doclose) {
        // Reached only when the checks above passed; otherwise the entry stays linked for
        // WPACKET_drop_subs to free.
        pkt->subs = sub->parent;
        TSRN_free(sub);
    }
    return 1;
}

} // namespace

extern "C" {

int WPACKET_init_static_len(WPACKET *pkt, unsigned char *buf, size_t len, size_t lenbytes)
{
    if (buf == nullptr || len == 0)
        return 0;
    size_t max = maxmaxsize(lenbytes);
    pkt->staticbuf = buf;
    pkt->buf = nullptr;
    // The tighter limit wins: a 1-byte length field with a 1000-byte buffer allows 256 bytes in
    // all.
    pkt->maxsize = max < len ? max : len;
    // Kept apart from maxsize so that WPACKET_set_max_size can raise a lowered limit up to the
    // real buffer size.
    pkt->staticlen = len;
    pkt->flags = 0;
    return init_len(pkt, lenbytes);
}

int WPACKET_init_der(WPACKET *pkt, unsigned char *buf, size_t len)
{
    if (buf == nullptr || len == 0)
        return 0;
    pkt->staticbuf = buf;
    pkt->buf = nullptr;
    pkt->maxsize = len;
    pkt->staticlen = len;
    // No length space is reserved in this mode; each is written on close in as many bytes as it
    // needs.
    pkt->flags = WPACKET_FLAG_END_FIRST;
    return init_len(pkt, 0);
}

int WPACKET_init_len(WPACKET *pkt, BUF_MEM *buf, size_t lenbytes)
{
    if (buf == nullptr)
        return 0;
    pkt->staticbuf = nullptr;
    pkt->buf = buf;
    pkt->maxsize = maxmaxsize(lenbytes);
    pkt->staticlen = 0;
    pkt->flags = 0;
    return init_len(pkt, lenbytes);
}

int WPACKET_init(WPACKET *pkt, BUF_MEM *buf)
{
    return WPACKET_init_len(pkt, buf, 0);
}

int WPACKET_init_measure(WPACKET *pkt, size_t lenbytes)
{
    // With both buffers null the writers get null pointers, which they test before storing
    // anything.
    pkt->staticbuf = nullptr;
    pkt->buf = nullptr;
    pkt->maxsize = maxmaxsize(lenbytes);
    pkt->staticlen = 0;
    pkt->flags = 0;
    return init_len(pkt, 0);
}

int WPACKET_init_measure_der(WPACKET *pkt)
{
    pkt->staticbuf = nullptr;
    pkt->buf = nullptr;
    pkt->maxsize = SIZE_MAX;
    pkt->staticlen = 0;
    pkt->flags = WPACKET_FLAG_END_FIRST;
    return init_len(pkt, 0);
}

int WPACKET_set_max_size(WPACKET *pkt, size_t maxsize)
{
    if (pkt->subs == nullptr)
        return 0;
    WPACKET_SUB *sub = pkt->subs;
    // The limit belongs to the outermost length field, so the walk goes up to the top entry.
    while (sub->parent != nullptr)
        sub = sub->parent;
    if (maxsize > maxmaxsize(sub->lenbytes) || maxsize < pkt->written)
        return 0;
    /* A fixed buffer bounds the packet whatever its length field allows. */
    if (pkt->staticbuf != nullptr && maxsize > pkt->staticlen)
        return 0;
    pkt->maxsize = maxsize;
    return 1;
}

int WPACKET_reserve_bytes(WPACKET *pkt, size_t len, unsigned char **allocbytes)
{
    if (pkt->subs == nullptr || len == 0)
        return 0;
    // Subtracting avoids the overflow that written + len could have; written does not exceed
    // maxsize.
    if (pkt->maxsize - pkt->written < len)
        return 0;
    if (pkt->buf != nullptr && pkt->buf->length - pkt->written < len) {
        // Doubling the larger of request and present size is enough, because neither len nor what
        // is written exceeds it. A full 200-byte buffer asked for 150 more grows to 400.
        size_t reflen = len > pkt->buf->length ? len : pkt->buf->length;
        size_t newlen;
        if (reflen > SIZE_MAX / 2) {
            newlen = SIZE_MAX;
        } else {
            newlen = reflen * 2;
            if (newlen < kDefaultBufSize)
                newlen = kDefaultBufSize;
        }
        if (BUF_MEM_grow(pkt->buf, newlen) == 0)
            return 0;
    }
    // The address is taken after any growth, because growing can move the data. For the same
    // reason a pointer handed out earlier may be stale after a later write.
    if (allocbytes != nullptr) {
        *allocbytes = get_curr(pkt);
        // The new block lies below the bytes already written, so the pointer moves down to its
        // start.
        if (is_end_first(pkt) && *allocbytes != nullptr)
            *allocbytes -= len;
    }
    return 1;
}

// Makes room for a length field and its content, but returns the address where the content will
// go, lenbytes past the current position. Nothing advances; the later open and allocate calls must
// use the same sizes for the pointer to match.
int WPACKET_sub_reserve_bytes(WPACKET *pkt, size_t len, unsigned char **allocbytes,
                              size_t lenbytes)
{
    if (is_end_first(pkt) && lenbytes > 0)
        return 0;
    if (len > SIZE_MAX - lenbytes)
        return 0;
    unsigned char *pos = nullptr;
    if (!WPACKET_reserve_bytes(pkt, lenbytes + len, &pos))
        return 0;
    if (allocbytes != nullptr)
        *allocbytes = pos != nullptr ? pos + lenbytes : nullptr;
    return 1;
}

int WPACKET_allocate_bytes(WPACKET *pkt, size_t len, unsigned char **allocbytes)
{
    if (!WPACKET_reserve_bytes(pkt, len, allocbytes))
        return 0;
    pkt->written += len;
    pkt->curr += len;
    return 1;
}

int WPACKET_copy_bytes(WPACKET *pkt, const void *src, size_t len)
{
    // WPACKET_allocate_bytes refuses zero bytes, so empty input is accepted here first.
    if (len == 0)
        return 1;
    unsigned char *dest;
    if (!WPACKET_allocate_bytes(pkt, len, &dest))
        return 0;
    if (dest != nullptr)
        memcpy(dest, src, len);
    return 1;
}

int WPACKET_fill_bytes(WPACKET *pkt, unsigned char ch, size_t len)
{
    if (len == 0)
        return 1;
    unsigned char *dest;
    if (!WPACKET_allocate_bytes(pkt, len, &dest))
        return 0;
    if (dest != nullptr)
        memset(dest, ch, len);
    return 1;
}

// Takes a size of 1 to 8. The position has already advanced when a value turns out too wide and
// the call fails.
int WPACKET_put_bytes_n(WPACKET *pkt, uint64_t val, size_t size)
{
    unsigned char *data;
    if (size > sizeof(uint64_t) || !WPACKET_allocate_bytes(pkt, size, &data))
        return 0;
    if (data != nullptr && !put_value(data, val, size))
        return 0;
    return 1;
}

int WPACKET_put_quic_vlint(WPACKET *pkt, uint64_t v)
{
    size_t enclen = tsrn_quic_vlint_encode_len(v);
    if (enclen == 0)
        return 0;
    unsigned char *data;
    if (!WPACKET_allocate_bytes(pkt, enclen, &data))
        return 0;
    if (data != nullptr)
        tsrn_quic_vlint_encode_raw(data, v);
    return 1;
}

int WPACKET_open_sub_len_skip(WPACKET *pkt, size_t lenbytes, size_t skip)
{
    if (pkt->subs == nullptr)
        return 0;
    if (is_end_first(pkt) && lenbytes > 0)
        return 0;
    if (lenbytes > SIZE_MAX - skip || pkt->written > SIZE_MAX - lenbytes - skip)
        return 0;
    WPACKET_SUB *sub = static_cast<WPACKET_SUB *>(TSRN_zalloc(sizeof(*sub)));
    if (sub == nullptr)
        return 0;
    // Linked before the allocations below can fail, so the entry is then freed together with the
    // rest of the stack.
    sub->parent = pkt->subs;
    pkt->subs = sub;
    // Skipped bytes stay outside the length: with written 10, a 2-byte field and skip 3, content
    // starts at 15.
    sub->pwritten = pkt->written + lenbytes + skip;
    sub->lenbytes = lenbytes;
    if (lenbytes == 0) {
        sub->packet_len = 0;
        return skip == 0 || WPACKET_allocate_bytes(pkt, skip, nullptr);
    }
    // An offset and not a pointer, so it stays valid when a growable buffer moves.
    sub->packet_len = pkt->curr;
    if (!WPACKET_allocate_bytes(pkt, lenbytes, nullptr))
        return 0;
    return skip == 0 || WPACKET_allocate_bytes(pkt, skip, nullptr);
}

int WPACKET_open_sub_len(WPACKET *pkt, size_t lenbytes)
{
    return WPACKET_open_sub_len_skip(pkt, lenbytes, 0);
}

int WPACKET_open_sub(WPACKET *pkt)
{
    return WPACKET_open_sub_len(pkt, 0);
}

int WPACKET_set_sub_flags(WPACKET *pkt, unsigned int flags)
{
    if (pkt->subs == nullptr)
        return 0;
    /* A QUIC length field must have one of the widths the encoding offers. */
    if ((flags & WPACKET_FLAGS_QUIC_VLINT) != 0 && pkt->subs->lenbytes != 0
        && !quic_width_ok(pkt->subs->lenbytes))
        return 0;
    // Replaces flags set earlier rather than adding to them.
    pkt->subs->flags = flags;
    return 1;
}

int WPACKET_close(WPACKET *pkt)
{
    /* The top level is closed only by WPACKET_finish. */
    if (pkt->subs == nullptr || pkt->subs->parent == nullptr)
        return 0;
    return intern_close(pkt, pkt->subs, true);
}

int WPACKET_finish(WPACKET *pkt)
{
    if (pkt->subs == nullptr || pkt->subs->parent != nullptr)
        return 0;
    return intern_close(pkt, pkt->subs, true);
}

// Fills the reserved length fields from the innermost sub-packet outwards and keeps them open, so
// more can be written and the lengths filled again.
int WPACKET_fill_lengths(WPACKET *pkt)
{
    if (pkt->subs == nullptr)
        return 0;
    for (WPACKET_SUB *sub = pkt->subs; sub != nullptr; sub = sub->parent)
        if (!intern_close(pkt, sub, false))
            return 0;
    return 1;
}

// Frees the entries but not the output buffer, which belongs to the caller.
void WPACKET_drop_subs(WPACKET *pkt)
{
    WPACKET_SUB *sub = pkt->subs;
    while (sub != nullptr) {
        WPACKET_SUB *parent = sub->parent;
        TSRN_free(sub);
        sub = parent;
    }
    pkt->subs = nullptr;
}

// A len of 0 fails here, as WPACKET_allocate_bytes refuses it, whereas WPACKET_put_prefixed_bytes
// accepts it.
int WPACKET_allocate_prefixed_bytes(WPACKET *pkt, size_t len, unsigned char **allocbytes,
                                    size_t lenbytes)
{
    return WPACKET_open_sub_len(pkt, lenbytes) && WPACKET_allocate_bytes(pkt, len, allocbytes)
           && WPACKET_close(pkt);
}

int WPACKET_put_prefixed_bytes(WPACKET *pkt, const void *src, size_t len, size_t lenbytes)
{
    return WPACKET_open_sub_len(pkt, lenbytes) && WPACKET_copy_bytes(pkt, src, len)
           && WPACKET_close(pkt);
}

int WPACKET_get_sub_length(WPACKET *pkt, size_t *len)
{
    if (pkt->subs == nullptr || len == nullptr)
        return 0;
    *len = pkt->written - pkt->subs->pwritten;
    return 1;
}

int WPACKET_get_total_written(WPACKET *pkt, size_t *written)
{
    if (written == nullptr)
        return 0;
    *written = pkt->written;
    return 1;
}

unsigned char *WPACKET_current_ptr(WPACKET *pkt)
{
    return get_curr(pkt);
}

int WPACKET_is_measuring(const WPACKET *pkt)
{
    return pkt->buf == nullptr && pkt->staticbuf == nullptr;
}

int WPACKET_start_quic_length_prefixed(WPACKET *pkt)
{
    // Four bytes hold lengths up to 2^30 - 1; when there is a buffer, closing fails for more.
    return WPACKET_open_sub_len(pkt, 4) && WPACKET_set_sub_flags(pkt, WPACKET_FLAGS_QUIC_VLINT);
}

int WPACKET_end_quic_length_prefixed(WPACKET *pkt)
{
    return WPACKET_close(pkt);
}

int WPACKET_quic_sub_allocate_bytes(WPACKET *pkt, size_t len, unsigned char **allocbytes)
{
    // The length is known in advance, so the field gets its shortest width: 100 takes 2 bytes,
    // since one byte ends at 63.
    size_t enclen = tsrn_quic_vlint_encode_len(len);
    if (enclen == 0)
        return 0;
    if (!WPACKET_open_sub_len(pkt, enclen) || !WPACKET_set_sub_flags(pkt, WPACKET_FLAGS_QUIC_VLINT))
        return 0;
    // Treated apart because allocating zero bytes fails; the pointer is then just the current
    // position.
    if (len == 0) {
        if (allocbytes != nullptr)
            *allocbytes = WPACKET_current_ptr(pkt);
    } else if (!WPACKET_allocate_bytes(pkt, len, allocbytes)) {
        return 0;
    }
    return WPACKET_close(pkt);
}

} // extern "C"
