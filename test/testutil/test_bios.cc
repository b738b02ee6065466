// Memory-packet and maybe-retry BIOs.
#include "test_bios.h"

#include <cstdint>
#include <cstring>

#include "tessarn/crypto.h"
#include "tessarn/stack.h"
#include "testutil.h"

namespace {

constexpr int kDtlsHeader = 13;  // type, version, epoch, sequence number, length
constexpr int kUnifiedHeader = 5;

// One datagram in the queue. num is its place in the order of delivery; len may be smaller than
// the buffer after a split or a dropped record.
struct MEMPACKET {
    unsigned char *data;
    int len;
    unsigned int num;
    int type;
};

// pkts is kept sorted by packet number. Reading uses currpkt, the number that is due next, and
// epoch with currrec, the place of the next record in its epoch; lastpkt is the number for the
// next ordinary write. injected and noinject record which kinds of writes have been asked for.
struct MEMPACKET_CTX {
    TESSARN_STACK *pkts;
    uint16_t epoch;
    unsigned int currrec;
    unsigned int currpkt;
    unsigned int lastpkt;
    int injected;
    int noinject;
    unsigned int dropepoch;
    int droprec;
    int duprec;
};

BIO_METHOD *meth_mem = nullptr;
BIO_METHOD *meth_retry = nullptr;

unsigned int be16(const unsigned char *p)
{
    return (static_cast<unsigned int>(p[0]) << 8) | p[1];
}

// The top three bits are 001 in a DTLS 1.3 unified header: 0x2f passes, while a classic first byte
// such as 0x16 does not.
bool is_unified(unsigned char b0)
{
    return (b0 & 0xe0) == 0x20;
}

void mempacket_free(MEMPACKET *pkt)
{
    if (pkt == nullptr)
        return;
    TSRN_free(pkt->data);
    TSRN_free(pkt);
}

void mempacket_free_cb(void *p)
{
    mempacket_free(static_cast<MEMPACKET *>(p));
}

// mempacket_test_inject and mempacket_split_packet_at may ask for one place past the end and count
// on a null result.
MEMPACKET *pkt_at(MEMPACKET_CTX *ctx, int i)
{
    return static_cast<MEMPACKET *>(TESSARN_sk_value(ctx->pkts, i));
}

int pkt_count(MEMPACKET_CTX *ctx)
{
    return TESSARN_sk_num(ctx->pkts);
}

MEMPACKET_CTX *ctx_of(BIO *bio)
{
    return static_cast<MEMPACKET_CTX *>(BIO_get_data(bio));
}

MEMPACKET *mempacket_new(const unsigned char *data, int len, unsigned int num, int type)
{
    auto *pkt = static_cast<MEMPACKET *>(TSRN_zalloc(sizeof(MEMPACKET)));
    if (pkt == nullptr)
        return nullptr;
    pkt->data = static_cast<unsigned char *>(TSRN_malloc(len > 0 ? static_cast<size_t>(len) : 1));
    if (pkt->data == nullptr) {
        TSRN_free(pkt);
        return nullptr;
    }
    if (len > 0)
        memcpy(pkt->data, data, static_cast<size_t>(len));
    pkt->len = len;
    pkt->num = num;
    pkt->type = type;
    return pkt;
}

// Length of the first record of in, or -1 when in cannot hold its header.
int first_record_length(const unsigned char *in, int inl)
{
    if (inl < 1)
        return -1;
    const unsigned char b0 = in[0];
    if (is_unified(b0) && (b0 & 0x10) == 0) {
        // Without the length bit 0x04 the record fills the rest of the datagram.
        if ((b0 & 0x04) == 0)
            return inl;
        // A flag byte, a sequence number of two bytes (0x08 set) or one, then a two-byte length:
        // 0x2c means a 5-byte header with the length at 3 and 4, 0x24 a 4-byte header with the
        // length at 2 and 3.
        const int hdr = (b0 & 0x08) != 0 ? 5 : 4;
        if (inl < hdr)
            return -1;
        return hdr + static_cast<int>(be16(in + hdr - 2));
    }
    if (inl < kDtlsHeader)
        return -1;
    return kDtlsHeader + static_cast<int>(be16(in + 11));
}

int mempacket_test_new(BIO *bio)
{
    auto *ctx = static_cast<MEMPACKET_CTX *>(TSRN_zalloc(sizeof(MEMPACKET_CTX)));
    if (ctx == nullptr)
        return 0;
    ctx->pkts = TESSARN_sk_new_null();
    if (ctx->pkts == nullptr) {
        TSRN_free(ctx);
        return 0;
    }
    // The zeroed value would ask for record 0 to be dropped; -1 means none.
    ctx->droprec = -1;
    BIO_set_init(bio, 1);
    BIO_set_data(bio, ctx);
    return 1;
}

int mempacket_test_free(BIO *bio)
{
    MEMPACKET_CTX *ctx = ctx_of(bio);
    if (ctx != nullptr) {
        TESSARN_sk_pop_free(ctx->pkts, mempacket_free_cb);
        TSRN_free(ctx);
    }
    BIO_set_data(bio, nullptr);
    BIO_set_init(bio, 0);
    return 1;
}

// Rewrites the sequence numbers of the packet's records per epoch and drops
// the chosen record; returns the bytes the caller gets, or -1.
int rewrite_records(BIO *bio, MEMPACKET_CTX *ctx, MEMPACKET *pkt, int outl)
{
    unsigned char *rec = pkt->data;
    int rem = pkt->len;
    while (rem > 0) {
        const bool unified = is_unified(rec[0]);
        const int hdr = unified ? kUnifiedHeader : kDtlsHeader;
        if (rem < hdr)
            return -1;
        const unsigned int epoch = unified ? (rec[0] & 0x3u) : be16(rec + 3);
        if (epoch != ctx->epoch) {
            ctx->epoch = static_cast<uint16_t>(epoch);
            ctx->currrec = 0;
        }
        // The sequence number of a unified record is encrypted, so it stays as it is. A classic
        // header has it in bytes 5 to 10, written here from the low end: 300 (0x012c) puts 0x2c in
        // byte 10 and 0x01 in byte 9. The limit of 5 protects the epoch in bytes 3 and 4.
        if (!unified) {
            unsigned int seq = ctx->currrec;
            int i = 10;
            do {
                rec[i--] = static_cast<unsigned char>(seq & 0xff);
                seq >>= 8;
            } while (seq > 0 && i >= 5);
        }
        const int reclen = hdr + static_cast<int>(be16(rec + (unified ? 3 : 11)));
        if (rem < reclen)
            return -1;
        if (static_cast<int>(ctx->currrec) == ctx->droprec && epoch == ctx->dropepoch) {
            // Closing the gap puts the next record at rec, so rec is not advanced. droprec then
            // goes back to -1: one request drops one record.
            memmove(rec, rec + reclen, static_cast<size_t>(rem - reclen));
            pkt->len -= reclen;
            rem -= reclen;
            ctx->droprec = -1;
            if (outl > pkt->len)
                outl = pkt->len;
            // An emptied packet gives the reader 0 bytes, with the retry flag set so that this is
            // not taken for the end of the data.
            if (outl == 0)
                BIO_set_retry_read(bio);
        } else {
            rec += reclen;
            rem -= reclen;
        }
        // A dropped record uses up its number too, so the reader sees a gap in the sequence, as
        // after a real loss.
        ctx->currrec++;
    }
    return outl;
}

// Delivers just the packet whose number is due: with currpkt 2 and packet 3 in front, the reader
// is told to retry until packet 2 arrives. As with a datagram, what does not fit into outl is
// lost.
int mempacket_test_read(BIO *bio, char *out, int outl)
{
    MEMPACKET_CTX *ctx = ctx_of(bio);
    BIO_clear_retry_flags(bio);
    MEMPACKET *pkt = pkt_count(ctx) > 0 ? pkt_at(ctx, 0) : nullptr;
    if (pkt == nullptr || pkt->num != ctx->currpkt) {
        BIO_set_retry_read(bio);
        return -1;
    }
    TESSARN_sk_shift(ctx->pkts);
    ctx->currpkt++;
    if (outl > pkt->len)
        outl = pkt->len;
    if (pkt->type != INJECT_PACKET_IGNORE_REC_SEQ && (ctx->injected || ctx->droprec >= 0)) {
        outl = rewrite_records(bio, ctx, pkt, outl);
        if (outl < 0) {
            mempacket_free(pkt);
            return -1;
        }
    }
    if (outl > 0)
        memcpy(out, pkt->data, static_cast<size_t>(outl));
    mempacket_free(pkt);
    return outl;
}

int mempacket_test_write(BIO *bio, const char *in, int inl)
{
    return mempacket_test_inject(bio, in, inl, -1, 0);
}

int mempacket_test_puts(BIO *bio, const char *str)
{
    return mempacket_test_inject(bio, str, static_cast<int>(strlen(str)), -1, 0);
}

int mempacket_test_gets(BIO *, char *, int)
{
    return -1;
}

long mempacket_test_ctrl(BIO *bio, int cmd, long num, void *)
{
    MEMPACKET_CTX *ctx = ctx_of(bio);
    switch (cmd) {
    case BIO_CTRL_EOF:
        return pkt_count(ctx) == 0;
    case BIO_CTRL_GET_CLOSE:
        return BIO_get_shutdown(bio);
    case BIO_CTRL_SET_CLOSE:
        BIO_set_shutdown(bio, static_cast<int>(num));
        return 1;
    case BIO_CTRL_PENDING:
        return pkt_count(ctx) > 0 ? pkt_at(ctx, 0)->len : 0;
    case BIO_CTRL_FLUSH:
        return 1;
    case 40:  // datagram MTU query
        return 1500;
    case MEMPACKET_CTRL_DROP_EPOCH:
        ctx->dropepoch = static_cast<unsigned int>(num);
        return 1;
    case MEMPACKET_CTRL_DROP_RECORD:
        ctx->droprec = static_cast<int>(num);
        return 1;
    // Turns to -1 once the record has been dropped, which lets a test see that the drop took
    // place.
    case MEMPACKET_CTRL_GET_DROP_RECORD:
        return ctx->droprec;
    case MEMPACKET_CTRL_DUPLICATE_RECORDS:
        ctx->duprec = static_cast<int>(num);
        return 1;
    default:
        return 0;
    }
}

// ---- Maybe-retry filter ----

int maybe_retry_new(BIO *bio)
{
    // The count starts at 0, so writes are refused until MAYBE_RETRY_CTRL_SET_RETRY_AFTER_CNT
    // gives it another value.
    auto *count = static_cast<unsigned int *>(TSRN_zalloc(sizeof(unsigned int)));
    if (count == nullptr)
        return 0;
    BIO_set_data(bio, count);
    BIO_set_init(bio, 1);
    return 1;
}

int maybe_retry_free(BIO *bio)
{
    TSRN_free(BIO_get_data(bio));
    BIO_set_data(bio, nullptr);
    return 1;
}

// The count is the number of writes and flushes still let through. With a count of 2, two writes
// reach the next BIO and the third returns -1 with the retry-write flag; the refusal lasts until
// the count is set again.
int maybe_retry_write(BIO *bio, const char *in, int inl)
{
    auto *count = static_cast<unsigned int *>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    if (*count == 0) {
        BIO_set_retry_write(bio);
        return -1;
    }
    --*count;
    int ret = BIO_write(BIO_get_next(bio), in, inl);
    // A memory-packet BIO shared with the reading side keeps that side's
    // retry-read flag after a write: only a failed write passes flags on.
    if (ret <= 0)
        BIO_copy_next_retry(bio);
    return ret;
}

long maybe_retry_ctrl(BIO *bio, int cmd, long num, void *ptr)
{
    auto *count = static_cast<unsigned int *>(BIO_get_data(bio));
    if (cmd == MAYBE_RETRY_CTRL_SET_RETRY_AFTER_CNT) {
        *count = static_cast<unsigned int>(num);
        return 1;
    }
    if (cmd == BIO_CTRL_FLUSH) {
        if (*count == 0) {
            // Only the refused flush is reported, not what an earlier
            // operation of the next BIO left in the flags.
            BIO_clear_retry_flags(bio);
            BIO_set_retry_write(bio);
            return -1;
        }
        --*count;
    }
    return BIO_ctrl(BIO_get_next(bio), cmd, num, ptr);
}

}  // namespace

// Builds the method on the first call and hands out the same one afterwards. A half-built method
// is released at once, since the pointer is already set and the next call would return it.
const BIO_METHOD *bio_s_mempacket_test(void)
{
    if (meth_mem != nullptr)
        return meth_mem;
    if (!TEST_ptr(meth_mem = BIO_meth_new(BIO_TYPE_MEMPACKET_TEST, "Mem Packet Test"))
        || !TEST_true(BIO_meth_set_write(meth_mem, mempacket_test_write))
        || !TEST_true(BIO_meth_set_read(meth_mem, mempacket_test_read))
        || !TEST_true(BIO_meth_set_puts(meth_mem, mempacket_test_puts))
        || !TEST_true(BIO_meth_set_gets(meth_mem, mempacket_test_gets))
        || !TEST_true(BIO_meth_set_ctrl(meth_mem, mempacket_test_ctrl))
        || !TEST_true(BIO_meth_set_create(meth_mem, mempacket_test_new))
        || !TEST_true(BIO_meth_set_destroy(meth_mem, mempacket_test_free))) {
        bio_s_mempacket_test_release();
        return nullptr;
    }
    return meth_mem;
}

void bio_s_mempacket_test_release(void)
{
    BIO_meth_free(meth_mem);
    meth_mem = nullptr;
}

const BIO_METHOD *bio_s_maybe_retry(void)
{
    if (meth_retry != nullptr)
        return meth_retry;
    if (!TEST_ptr(meth_retry = BIO_meth_new(BIO_TYPE_MAYBE_RETRY, "Maybe Retry"))
        || !TEST_true(BIO_meth_set_write(meth_retry, maybe_retry_write))
        || !TEST_true(BIO_meth_set_ctrl(meth_retry, maybe_retry_ctrl))
        || !TEST_true(BIO_meth_set_create(meth_retry, maybe_retry_new))
        || !TEST_true(BIO_meth_set_destroy(meth_retry, maybe_retry_free))) {
        bio_s_maybe_retry_release();
        return nullptr;
    }
    return meth_retry;
}

void bio_s_maybe_retry_release(void)
{
    BIO_meth_free(meth_retry);
    meth_retry = nullptr;
}

// Ordinary writes come with pktnum -1 and take the number lastpkt; a pktnum of 0 or above places
// the packet at that number. The queue stays sorted either way.
int mempacket_test_inject(BIO *bio, const char *in_chars, int inl, int pktnum, int type)
{
    MEMPACKET_CTX *ctx = ctx_of(bio);
    const auto *in = reinterpret_cast<const unsigned char *>(in_chars);
    if (ctx == nullptr || in == nullptr)
        return -1;
    // The header is checked to be there before its length field is read.
    const int len = first_record_length(in, inl);
    if (len < 0 || inl < len)
        return -1;
    // Applies to a packet with more than one record: 100 bytes whose first record takes 40 give
    // two packets with the last 60 bytes, then the whole 100, made with the numbers lastpkt,
    // lastpkt + 1 and lastpkt + 2.
    const bool duplicate = inl > len && ctx->duprec > 0;
    if (duplicate && pktnum != -1)
        return -1;
    if (pktnum >= 0) {
        // Placing by number ends with the first ordinary write, so a test has to inject before
        // that.
        if (ctx->noinject)
            return -1;
        ctx->injected = 1;
    } else {
        ctx->noinject = 1;
    }

    // Holds the packets this call still owns. A pointer is cleared when the queue takes the
    // packet, so err frees just the rest.
    MEMPACKET *made[3] = {};
    const int n = duplicate ? 3 : 1;
    for (int i = 0; i < n; i++) {
        const bool partial = duplicate && i < 2;
        const unsigned int num =
            pktnum >= 0 ? static_cast<unsigned int>(pktnum) : ctx->lastpkt + static_cast<unsigned>(i);
        made[i] = mempacket_new(partial ? in + len : in, partial ? inl - len : inl, num, type);
        if (made[i] == nullptr)
            goto err;
    }
    {
        MEMPACKET *last = made[n - 1];
        for (int i = 0; i < pkt_count(ctx); i++) {
            MEMPACKET *looppkt = pkt_at(ctx, i);
            if (looppkt->num > last->num) {
                if (!TESSARN_sk_insert(ctx->pkts, last, i))
                    goto err;
                made[n - 1] = nullptr;
                // The partial copies only go with an appended packet.
                for (int k = 0; k < n - 1; k++) {
                    mempacket_free(made[k]);
                    made[k] = nullptr;
                }
                if (pktnum >= 0)
                    return inl;
                ctx->lastpkt++;
                for (MEMPACKET *next; (next = pkt_at(ctx, i + 1)) != nullptr
                                      && next->num == ctx->lastpkt;)
                    ctx->lastpkt++;
                return inl;
            }
            if (looppkt->num == last->num) {
                // A second packet with the same injected number is an error. An ordinary write
                // moves on instead: with lastpkt 2 and packets 2 and 3 queued, it becomes packet 4
                // and is appended.
                if (!ctx->noinject)
                    goto err;
                ctx->lastpkt++;
                last->num++;
            }
        }
        // Reserve first so that a failure leaves the queue as it was.
        if (!TESSARN_sk_reserve(ctx->pkts, pkt_count(ctx) + n))
            goto err;
        for (int i = 0; i < n; i++) {
            TESSARN_sk_push(ctx->pkts, made[i]);
            made[i] = nullptr;
            if (pktnum < 0)
                ctx->lastpkt++;
        }
        return inl;
    }
err:
    for (MEMPACKET *p : made)
        mempacket_free(p);
    return -1;
}

namespace {

// Walks the 13-byte-header records of pkt: calls fn(offset, record length)
// for each; stops with false when a record runs past the packet end.
template <typename F> bool walk_records(const MEMPACKET *pkt, F fn)
{
    int off = 0;
    // A rest shorter than a header is ignored, and a stop asked for by fn also returns true.
    while (pkt->len - off >= kDtlsHeader) {
        const int reclen = kDtlsHeader + static_cast<int>(be16(pkt->data + off + 11));
        if (reclen > pkt->len - off)
            return false;
        if (!fn(off, reclen))
            return true;
        off += reclen;
    }
    return true;
}

}  // namespace

// Returns the first match from the front of the queue; both indexes count from 0, the record index
// within its packet. A record that is cut short ends the search with 0, and the outputs are
// written only on success.
int mempacket_find_record(BIO *bio, int type, int hstype, int *pktidx, int *recidx)
{
    MEMPACKET_CTX *ctx = ctx_of(bio);
    if (ctx == nullptr)
        return 0;
    for (int i = 0; i < pkt_count(ctx); i++) {
        const MEMPACKET *pkt = pkt_at(ctx, i);
        int r = 0;
        bool found = false;
        const bool whole = walk_records(pkt, [&](int off, int reclen) {
            const unsigned char *rec = pkt->data + off;
            // A negative hstype matches on the record type alone. Otherwise the first body byte,
            // at 13, must equal hstype; it is readable just in epoch 0, before encryption starts.
            if (rec[0] == type
                && (hstype < 0
                    || (be16(rec + 3) == 0 && reclen > kDtlsHeader && rec[13] == hstype))) {
                found = true;
                return false;
            }
            r++;
            return true;
        });
        if (found) {
            *pktidx = i;
            *recidx = r;
            return 1;
        }
        if (!whole)
            return 0;
    }
    return 0;
}

// Moves a packet towards the front and renumbers, counting on consecutive numbers: in 5, 6, 7, 8,
// moving index 3 to 1 turns 8 into 6, and the two packets it passed become 7 and 8.
int mempacket_move_packet(BIO *bio, int to, int from)
{
    MEMPACKET_CTX *ctx = ctx_of(bio);
    if (ctx == nullptr || to < 0 || to >= from || from >= pkt_count(ctx))
        return 0;
    auto *pkt = static_cast<MEMPACKET *>(TESSARN_sk_delete(ctx->pkts, from));
    pkt->num -= static_cast<unsigned int>(from - to);
    if (!TESSARN_sk_insert(ctx->pkts, pkt, to)) {
        pkt->num += static_cast<unsigned int>(from - to);
        TESSARN_sk_insert(ctx->pkts, pkt, from);
        return 0;
    }
    for (int i = to + 1; i <= from; i++)
        pkt_at(ctx, i)->num++;
    return 1;
}

// Record rec and those after it move to a new packet right behind. Index 0 and the index just past
// the last record leave nothing to cut off and return 1 without a change; a higher index returns
// 0.
int mempacket_split_packet_at(BIO *bio, int pktidx, int rec)
{
    MEMPACKET_CTX *ctx = ctx_of(bio);
    if (ctx == nullptr || pktidx < 0 || pktidx >= pkt_count(ctx) || rec < 0)
        return 0;
    MEMPACKET *pkt = pkt_at(ctx, pktidx);
    int off = -1, r = 0;
    const bool whole = walk_records(pkt, [&](int o, int) {
        if (r++ == rec) {
            off = o;
            return false;
        }
        return true;
    });
    if (!whole)
        return 0;
    if (off < 0) {
        if (r != rec)
            return 0;
        off = pkt->len;  // the record after the last
    }
    if (off == 0 || off == pkt->len)
        return 1;
    MEMPACKET *next = pkt_at(ctx, pktidx + 1);
    // The tail takes the number of the packet that follows, and the later ones move up by one
    // below: splitting the first of 4, 5 gives 4, 5, 6.
    MEMPACKET *tail = mempacket_new(pkt->data + off, pkt->len - off,
                                    next != nullptr ? next->num : pkt->num + 1, pkt->type);
    if (tail == nullptr)
        return 0;
    if (!TESSARN_sk_insert(ctx->pkts, tail, pktidx + 1)) {
        mempacket_free(tail);
        return 0;
    }
    pkt->len = off;
    for (int i = pktidx + 2; i < pkt_count(ctx); i++)
        pkt_at(ctx, i)->num++;
    return 1;
}

// Grows the buffer before looking for the record. A later refusal leaves the larger buffer in
// place, but len and the packet's bytes are unchanged.
int mempacket_append_to_record(BIO *bio, int pktidx, int rec, const unsigned char *data,
                               size_t len)
{
    MEMPACKET_CTX *ctx = ctx_of(bio);
    if (ctx == nullptr || pktidx < 0 || pktidx >= pkt_count(ctx) || len > 0xffff)
        return 0;
    MEMPACKET *pkt = pkt_at(ctx, pktidx);
    auto *grown = static_cast<unsigned char *>(
        TSRN_realloc(pkt->data, static_cast<size_t>(pkt->len) + len + 1));
    if (grown == nullptr)
        return 0;
    pkt->data = grown;
    int off = -1, reclen = 0, r = 0;
    walk_records(pkt, [&](int o, int l) {
        if (r++ == rec) {
            off = o;
            reclen = l;
            return false;
        }
        return true;
    });
    // Just the packet's last record can grow in place, as bytes after it would be overwritten; off
    // is still -1 when the record was not found.
    if (off < 0 || off + reclen != pkt->len)
        return 0;
    const size_t bodylen = be16(pkt->data + off + 11);
    // The length field has 16 bits, stored high byte first: 255 plus 2 gives 257, as the bytes 1
    // and 1.
    if (bodylen + len > 0xffff)
        return 0;
    const size_t newlen = bodylen + len;
    pkt->data[off + 11] = static_cast<unsigned char>(newlen >> 8);
    pkt->data[off + 12] = static_cast<unsigned char>(newlen);
    memcpy(pkt->data + pkt->len, data, len);
    pkt->len += static_cast<int>(len);
    return 1;
}
