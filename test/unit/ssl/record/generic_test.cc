// The generic record layer and the pre-negotiation layer: reading records
// over memory transports, partial reads, read-ahead, handing out and
// releasing, unread bytes passed to the next layer, the result codes, and
// the header checks before the version is fixed.
#include <gtest/gtest.h>

#include "record_test_util.h"
#include "tessarn/sslerr.h"

namespace {

using rltest::Bytes;
using rltest::Layer;
using rltest::LayerSpec;
using rltest::MemBio;
using rltest::record;

// One row of HeaderChecks: the layer's state before the read, the bytes offered, and the three
// results of reading them. The rows are initialised by position, so a new field must go in at the
// same place in each of them. A reason of 0 means no error was queued.
struct HeaderCase {
    const char *name;
    int fixed_version;  // 0: not fixed
    int first;          // the first record of the connection
    Bytes wire;
    int ret;
    int reason;
    int alert;
};

// Goes by strlen, so the terminating NUL is not part of the bytes.
Bytes text(const char *s) { return Bytes(s, s + strlen(s)); }

// Takes its argument by value and grows that copy. "GET /" is exactly as long as a 5-byte record
// header; with the tail the read finds 15 bytes, so it can judge the header instead of asking for
// more input.
Bytes with_tail(Bytes head)
{
    head.resize(head.size() + 10, 'x');
    return head;
}

// Each row gets its own transport and layer, because a fatal result or a fixed version would
// otherwise carry over into the next row.
TEST(PreNegotiationLayer, HeaderChecks)
{
    // Several rows work as pairs that differ in one point. Version 0x301 passes while nothing is
    // fixed and fails once 0x303 is; the same mismatch in an alert record (type 21) fails too, but
    // leaves no alert to send back. 16384 bytes is the longest plaintext accepted and 16385 the
    // first length refused. "PUTx/" shows that a method name counts as HTTP only with the space
    // after it.
    const HeaderCase cases[] = {
        {"GET request", 0, 1, with_tail(text("GET /")), TSRN_RECORD_RETURN_FATAL,
         SSL_R_HTTP_REQUEST, RL_AD_NO_ALERT},
        {"POST request", 0, 1, with_tail(text("POST /")), TSRN_RECORD_RETURN_FATAL,
         SSL_R_HTTP_REQUEST, RL_AD_NO_ALERT},
        {"proxy CONNECT", 0, 1, with_tail(text("CONNECT x")), TSRN_RECORD_RETURN_FATAL,
         SSL_R_HTTPS_PROXY_REQUEST, RL_AD_NO_ALERT},
        {"PUT without a space", 0, 1, with_tail(text("PUTx/")), TSRN_RECORD_RETURN_FATAL,
         SSL_R_WRONG_VERSION_NUMBER, RL_AD_NO_ALERT},
        {"TLS 1.0 before fixing", 0, 1, record(22, 0x301, {1, 2, 3}), TSRN_RECORD_RETURN_SUCCESS,
         0, RL_AD_NO_ALERT},
        {"non-TLS later record", 0, 0, record(22, 0x201, {1}), TSRN_RECORD_RETURN_FATAL,
         SSL_R_WRONG_VERSION_NUMBER, RL_AD_PROTOCOL_VERSION},
        {"TLS 1.0 after fixing 1.2", 0x303, 1, record(22, 0x301, {1}), TSRN_RECORD_RETURN_FATAL,
         SSL_R_WRONG_VERSION_NUMBER, RL_AD_PROTOCOL_VERSION},
        {"alert 1.0 after fixing 1.2", 0x303, 1, record(21, 0x301, {2, 40}),
         TSRN_RECORD_RETURN_FATAL, SSL_R_WRONG_VERSION_NUMBER, RL_AD_NO_ALERT},
        {"other major after fixing 1.2", 0x303, 1, record(22, 0x203, {1}),
         TSRN_RECORD_RETURN_FATAL, SSL_R_WRONG_VERSION_NUMBER, RL_AD_PROTOCOL_VERSION},
        {"any version once 1.3", 0x304, 1, record(22, 0x301, {1}), TSRN_RECORD_RETURN_SUCCESS, 0,
         RL_AD_NO_ALERT},
        {"16384 bytes", 0, 1, record(22, 0x303, Bytes(16384, 1)), TSRN_RECORD_RETURN_SUCCESS, 0,
         RL_AD_NO_ALERT},
        {"16385 bytes", 0, 1, record(22, 0x303, Bytes(16385, 1)), TSRN_RECORD_RETURN_FATAL,
         SSL_R_DATA_LENGTH_TOO_LONG, RL_AD_RECORD_OVERFLOW},
    };
    for (const HeaderCase &c : cases) {
        SCOPED_TRACE(c.name);
        MemBio in;
        Layer l;
        LayerSpec s;
        ASSERT_EQ(rltest::make_layer(l, s, in.b), TSRN_RECORD_RETURN_SUCCESS);
        // 0 is the table's own mark for "not fixed", so it must not reach the setter.
        if (c.fixed_version != 0) {
            ASSERT_EQ(l->set_protocol_version(l.rl, c.fixed_version), 1);
        }
        if (!c.first)
            l.rl->awaiting_first_record = 0;
        in.put(c.wire);
        // Rows that succeed expect reason 0, which holds only if no earlier error is still queued.
        ERR_clear_error();
        const rltest::ReadResult r = rltest::read_one(l);
        EXPECT_EQ(r.ret, c.ret);
        EXPECT_EQ(rltest::last_ssl_reason(), c.reason);
        EXPECT_EQ(l->pending_alert(l.rl), c.alert);
    }
}

// Fixing the same version again is accepted, while changing it is refused, even to a lower one.
TEST(PreNegotiationLayer, VersionFixedOnce)
{
    MemBio in;
    Layer l;
    ASSERT_EQ(rltest::make_layer(l, LayerSpec(), in.b), TSRN_RECORD_RETURN_SUCCESS);
    EXPECT_EQ(l->set_protocol_version(l.rl, 0x303), 1);
    EXPECT_EQ(l->set_protocol_version(l.rl, 0x303), 1);
    EXPECT_EQ(l->set_protocol_version(l.rl, 0x302), 0);
    // Keys are refused before the version is negotiated.
    Layer keyed;
    LayerSpec s;
    // The level is the only setting changed from the defaults that worked above, so the refusal
    // comes from asking for a protected level.
    s.level = RL_LEVEL_HANDSHAKE;
    EXPECT_EQ(rltest::make_layer(keyed, s, in.b), TSRN_RECORD_RETURN_FATAL);
}

// An empty record is handed out like any other, one per read, but only 32 in a row are tolerated.
// With n = 32 all the reads succeed and the next one returns the byte 7; with n = 33 the last read
// of the loop is fatal.
TEST(GenericRecordLayer, EmptyRecordRun)
{
    for (int n : {32, 33}) {
        SCOPED_TRACE(n);
        MemBio in;
        Layer l;
        ASSERT_EQ(rltest::make_layer(l, LayerSpec(), in.b), TSRN_RECORD_RETURN_SUCCESS);
        for (int i = 0; i < n; i++)
            in.put(record(23, 0x303, {}));
        in.put(record(23, 0x303, {7}));
        int ret = 1;
        // Stops at the first failure, so ret keeps that result and the error and alert checked
        // below belong to it.
        for (int i = 0; i < n && ret == 1; i++)
            ret = rltest::read_one(l).ret;
        if (n == 32) {
            EXPECT_EQ(ret, TSRN_RECORD_RETURN_SUCCESS);
            EXPECT_EQ(rltest::read_one(l).data, Bytes{7});
        } else {
            EXPECT_EQ(ret, TSRN_RECORD_RETURN_FATAL);
            EXPECT_EQ(rltest::last_ssl_reason(), SSL_R_RECORD_TOO_SMALL);
            EXPECT_EQ(l->pending_alert(l.rl), RL_AD_UNEXPECTED_MESSAGE);
        }
    }
}

// Read-ahead may change how much is taken from the transport, but not what a read returns: one
// record at a time in both modes.
TEST(GenericRecordLayer, ReadAheadStopsAtTheRecord)
{
    for (int ahead : {0, 1}) {
        SCOPED_TRACE(ahead);
        MemBio in;
        Layer l;
        LayerSpec s;
        s.level = RL_LEVEL_APPLICATION;
        s.version = 0x304;
        s.cipher = "AES-128-GCM";
        s.key = Bytes(16, 1);
        s.iv = Bytes(12, 2);
        s.taglen = 16;
        s.read_ahead = ahead;
        // A plaintext layer does not read application options, a keyed one
        // does: make records with a writer of the same keys.
        MemBio wire;
        Layer w;
        // Copying the spec keeps key, IV and version equal on both sides; only the direction may
        // differ, or the reader could not decrypt.
        LayerSpec ws = s;
        ws.direction = RL_DIR_WRITE;
        ASSERT_EQ(rltest::make_layer(w, ws, wire.b), TSRN_RECORD_RETURN_SUCCESS);
        ASSERT_EQ(rltest::write_one(w, 23, 0x303, Bytes(100, 'a')), 1);
        ASSERT_EQ(rltest::write_one(w, 23, 0x303, Bytes(50, 'b')), 1);
        const Bytes both = wire.take();
        // Both records are put in together, so a layer that reads ahead can take the second one
        // while fetching the first.
        in.put(both);
        ASSERT_EQ(rltest::make_layer(l, s, in.b), TSRN_RECORD_RETURN_SUCCESS);
        EXPECT_EQ(rltest::read_one(l).data, Bytes(100, 'a'));
        // What is left without read-ahead is the whole second record: 5 header bytes, 50 of data,
        // 1 for the inner content type of TLS 1.3 and 16 of tag, 72 in all.
        EXPECT_EQ(in.pending(), ahead ? 0u : 5u + 50 + 1 + 16);
        EXPECT_EQ(l->has_unparsed_bytes(l.rl), ahead);
        EXPECT_EQ(rltest::read_one(l).data, Bytes(50, 'b'));
    }
}

TEST(GenericRecordLayer, PartialArrivalAndResultCodes)
{
    MemBio in;
    Layer l;
    ASSERT_EQ(rltest::make_layer(l, LayerSpec(), in.b), TSRN_RECORD_RETURN_SUCCESS);
    // 45 bytes on the wire: 5 of header and 40 of body. The loop feeds the first 44, and the last
    // one completes the record.
    const Bytes wire = record(22, 0x303, Bytes(40, 9));
    // Byte by byte: retry until the record is whole, read state reported.
    for (size_t i = 0; i + 1 < wire.size(); i++) {
        in.put(Bytes{wire[i]});
        ASSERT_EQ(rltest::read_one(l).ret, TSRN_RECORD_RETURN_RETRY) << i;
        const char *shortstr = nullptr;
        l->read_state_text(l.rl, &shortstr, nullptr);
        // After i = 3 only four header bytes are in, so the state is still "RH"; the fifth byte,
        // at i = 4, completes the header and moves it to "RB".
        EXPECT_STREQ(shortstr, i < 4 ? "RH" : "RB");
    }
    in.put(Bytes{wire.back()});
    const rltest::ReadResult r = rltest::read_one(l);
    EXPECT_EQ(r.ret, TSRN_RECORD_RETURN_SUCCESS);
    EXPECT_EQ(r.data, Bytes(40, 9));
    // End of file, and a missing transport.
    BIO_set_mem_eof_return(in.b, 0);
    // An empty memory BIO now returns 0 instead of asking for a retry, and the layer reports that
    // as end of file.
    EXPECT_EQ(rltest::read_one(l).ret, TSRN_RECORD_RETURN_EOF);
    ASSERT_EQ(l->set1_bio(l.rl, nullptr), 1);
    EXPECT_EQ(rltest::read_one(l).ret, TSRN_RECORD_RETURN_FATAL);
    EXPECT_EQ(rltest::last_ssl_reason(), SSL_R_READ_BIO_NOT_SET);
}

// Calls read_record directly, since the test needs the handle and a record that stays unreleased
// between calls.
TEST(GenericRecordLayer, HandOutAndRelease)
{
    MemBio in;
    Layer l;
    ASSERT_EQ(rltest::make_layer(l, LayerSpec(), in.b), TSRN_RECORD_RETURN_SUCCESS);
    in.put(record(22, 0x303, {1, 2, 3, 4}));
    // With a second record waiting, the refused read below cannot be mistaken for a lack of input.
    in.put(record(22, 0x303, {5}));
    void *h = nullptr;
    int v = 0;
    uint8_t type = 0;
    const unsigned char *data = nullptr;
    size_t len = 0;
    ASSERT_EQ(l->read_record(l.rl, &h, &v, &type, &data, &len, nullptr, nullptr), 1);
    ASSERT_EQ(len, 4u);
    // Partial release, then a release larger than what is left.
    EXPECT_EQ(l->release_record(l.rl, h, 1), 1);
    // Three of the four bytes are left, so 4 is too many. The refused call releases nothing: the
    // record still blocks the next read.
    EXPECT_EQ(l->release_record(l.rl, h, 4), TSRN_RECORD_RETURN_FATAL);
    ERR_clear_error();
    // A record not released blocks the next read.
    EXPECT_EQ(l->read_record(l.rl, &h, &v, &type, &data, &len, nullptr, nullptr),
              TSRN_RECORD_RETURN_FATAL);
    EXPECT_EQ(rltest::last_ssl_reason(), SSL_R_RECORDS_NOT_RELEASED);
    EXPECT_EQ(l->pending_alert(l.rl), RL_AD_INTERNAL_ERROR);
    // A handle that is not the oldest record.
    int dummy = 0;
    // The handle is checked even when the length to release is 0.
    EXPECT_EQ(l->release_record(l.rl, &dummy, 0), TSRN_RECORD_RETURN_FATAL);
    EXPECT_EQ(rltest::last_ssl_reason(), SSL_R_INVALID_RECORD);
}

TEST(GenericRecordLayer, UnreadBytesMoveToTheNextLayer)
{
    MemBio in, carry;
    Layer first;
    LayerSpec s;
    s.next = carry.b;
    s.read_ahead = 1;
    s.level = RL_LEVEL_NONE;
    ASSERT_EQ(rltest::make_layer(first, s, in.b), TSRN_RECORD_RETURN_SUCCESS);
    // Read-ahead is an application-level option: switch it on directly.
    first.rl->read_ahead = 1;
    in.put(record(22, 0x303, {1}));
    in.put(record(22, 0x303, {2, 2}));
    EXPECT_EQ(rltest::read_one(first).data, Bytes{1});
    // One read took both records, 6 and 7 bytes, from the transport.
    EXPECT_EQ(in.pending(), 0u);
    // Freeing the layer is what writes its unread bytes to the next BIO, so carry must outlive it.
    first.reset();
    // The second record, untouched: 5 header bytes and 2 of data.
    EXPECT_EQ(carry.pending(), 7u);
    // This record exists only in the transport. Getting {2, 2} before {3} shows that the new layer
    // drains prev first; the other order would break the record sequence.
    in.put(record(22, 0x303, {3}));
    Layer second;
    LayerSpec s2;
    s2.prev = carry.b;
    ASSERT_EQ(rltest::make_layer(second, s2, in.b), TSRN_RECORD_RETURN_SUCCESS);
    EXPECT_EQ(rltest::read_one(second).data, (Bytes{2, 2}));
    EXPECT_EQ(rltest::read_one(second).data, Bytes{3});
}

// The two parameter lists differ in position: bad is passed as the settings, where an unknown name
// is fatal, and wrong as the options that follow them. On failure no layer is handed back.
TEST(GenericRecordLayer, SettingsAndOptions)
{
    MemBio in;
    int v = 1;
    const char *k = "no_such_setting";
    TSRN_PARAM bad[2] = {TSRN_PARAM_construct_int(k, &v), TSRN_PARAM_construct_end()};
    TSRN_RECORD_LAYER *rl = nullptr;
    ERR_clear_error();
    EXPECT_EQ(tsrn_tls_record_method.new_record_layer(
                  nullptr, nullptr, TLS_ANY_VERSION, 0, RL_DIR_READ, RL_LEVEL_NONE, 0, nullptr, 0,
                  nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0, nullptr,
                  nullptr, nullptr, nullptr, in.b, nullptr, 0, bad, nullptr, nullptr, nullptr,
                  nullptr, &rl),
              TSRN_RECORD_RETURN_FATAL);
    EXPECT_EQ(rl, nullptr);
    EXPECT_EQ(rltest::last_ssl_reason(), SSL_R_UNKNOWN_MANDATORY_PARAMETER);
    // A known option of the wrong type.
    char str[] = "x";
    TSRN_PARAM wrong[2] = {TSRN_PARAM_construct_utf8_string("options", str, 0),
                           TSRN_PARAM_construct_end()};
    EXPECT_EQ(tsrn_tls_record_method.new_record_layer(
                  nullptr, nullptr, TLS_ANY_VERSION, 0, RL_DIR_READ, RL_LEVEL_NONE, 0, nullptr, 0,
                  nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0, nullptr,
                  nullptr, nullptr, nullptr, in.b, nullptr, 0, nullptr, wrong, nullptr, nullptr,
                  nullptr, &rl),
              TSRN_RECORD_RETURN_FATAL);
    EXPECT_EQ(rltest::last_ssl_reason(), SSL_R_FAILED_TO_GET_PARAMETER);
}

TEST(GenericRecordLayer, BuffersReleasedWhenIdle)
{
    // Mode 0x10 on the read side: the read buffer goes once everything
    // read is released; option 0x2 wipes released plaintext.
    MemBio in;
    Layer l;
    LayerSpec s;
    s.mode = RL_MODE_RELEASE_BUFFERS;
    s.options = RL_OP_CLEANSE_PLAINTEXT;
    ASSERT_EQ(rltest::make_layer(l, s, in.b), TSRN_RECORD_RETURN_SUCCESS);
    in.put(record(22, 0x303, {1, 2, 3}));
    void *h = nullptr;
    int v = 0;
    uint8_t type = 0;
    const unsigned char *data = nullptr;
    size_t len = 0;
    ASSERT_EQ(l->read_record(l.rl, &h, &v, &type, &data, &len, nullptr, nullptr), 1);
    // Keeps a view of the plaintext to look at after the release. It points into the layer's
    // buffer, so it may be read only until the last byte is released.
    unsigned char *body = const_cast<unsigned char *>(data);
    EXPECT_EQ(l->release_record(l.rl, h, 2), 1);
    EXPECT_EQ(body[0], 0);
    EXPECT_EQ(body[1], 0);
    EXPECT_EQ(body[2], 3);
    // One byte is still handed out, so the buffer has to stay.
    EXPECT_NE(l.rl->rbuf.buf, nullptr);
    EXPECT_EQ(l->release_record(l.rl, h, 1), 1);
    EXPECT_EQ(l.rl->rbuf.buf, nullptr);
    // Nothing to read: the buffer is not kept either.
    EXPECT_EQ(rltest::read_one(l).ret, TSRN_RECORD_RETURN_RETRY);
    EXPECT_EQ(l.rl->rbuf.buf, nullptr);
    // Allocates the buffer without a read, which gives release_idle_buffers something to free.
    EXPECT_EQ(l->ensure_buffers(l.rl), 1);
    EXPECT_NE(l.rl->rbuf.buf, nullptr);
    EXPECT_EQ(l->release_idle_buffers(l.rl), 1);
    EXPECT_EQ(l.rl->rbuf.buf, nullptr);
}

}  // namespace
