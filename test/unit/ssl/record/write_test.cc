// Record writing: retries over a transport that takes a few bytes at a
// time, the refusal of a new write while one is pending, buffers released
// after a complete send, and a retry after the caller reused its buffer.
#include <gtest/gtest.h>

#include "record_test_util.h"
#include "tessarn/sslerr.h"

namespace {

using rltest::Bytes;
using rltest::Layer;
using rltest::LayerSpec;

LayerSpec gcm13_writer()
{
    LayerSpec s;
    s.version = 0x304;
    s.level = RL_LEVEL_APPLICATION;
    s.direction = RL_DIR_WRITE;
    s.cipher = "AES-128-GCM";
    s.key = Bytes(16, 0x11);
    s.iv = Bytes(12, 0x22);
    s.taglen = 16;
    return s;
}

TEST(RecordWriting, TrickleTransportGetsTheWholeRecord)
{
    // The same record written at once to memory is the reference.
    rltest::MemBio mem;
    Layer ref;
    ASSERT_EQ(rltest::make_layer(ref, gcm13_writer(), mem.b), 1);
    Bytes payload(95, 0);
    for (size_t i = 0; i < payload.size(); i++)
        payload[i] = (unsigned char)i;
    ASSERT_EQ(rltest::write_one(ref, 23, 0x303, payload), 1);
    const Bytes expected = mem.take();

    rltest::TrickleBio t;
    Layer l;
    ASSERT_EQ(rltest::make_layer(l, gcm13_writer(), t.b), 1);
    Bytes caller = payload;
    int ret = rltest::write_one(l, 23, 0x303, caller);
    EXPECT_EQ(ret, TSRN_RECORD_RETURN_RETRY);
    // The caller moves on with its buffer; the layer kept its own copy.
    std::fill(caller.begin(), caller.end(), 0xEE);
    // A new write is refused while bytes are pending.
    ERR_clear_error();
    EXPECT_EQ(rltest::write_one(l, 23, 0x303, caller), TSRN_RECORD_RETURN_FATAL);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), ERR_GET_REASON(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED));
    ERR_clear_error();
    int calls = 0;
    while (ret == TSRN_RECORD_RETURN_RETRY && calls < 100) {
        t.state.open = true;
        ret = l->retry_write_records(l.rl);
        calls++;
    }
    EXPECT_EQ(ret, TSRN_RECORD_RETURN_SUCCESS);
    EXPECT_EQ(calls, (int)((expected.size() + 9) / 10) - 1);
    EXPECT_EQ(t.state.got, expected);
}

TEST(RecordWriting, ModeReleaseBuffers)
{
    for (uint32_t mode : {0u, RL_MODE_RELEASE_BUFFERS}) {
        SCOPED_TRACE(mode);
        rltest::MemBio mem;
        Layer l;
        LayerSpec s = gcm13_writer();
        s.mode = mode;
        ASSERT_EQ(rltest::make_layer(l, s, mem.b), 1);
        ASSERT_EQ(rltest::write_one(l, 23, 0x303, Bytes(10, 1)), 1);
        EXPECT_EQ(l.rl->out_bufs[0].buf == nullptr, mode != 0);
        ASSERT_EQ(rltest::write_one(l, 23, 0x303, Bytes(10, 2)), 1);
        EXPECT_EQ(mem.pending(), 2u * (5 + 10 + 1 + 16));
        // Idle buffers can always be dropped once everything is sent.
        EXPECT_EQ(l->release_idle_buffers(l.rl), 1);
        EXPECT_EQ(l.rl->out_bufs[0].buf, nullptr);
    }
}

TEST(RecordWriting, NoTransport)
{
    Layer l;
    ASSERT_EQ(rltest::make_layer(l, gcm13_writer(), nullptr), 1);
    ERR_clear_error();
    EXPECT_EQ(rltest::write_one(l, 23, 0x303, Bytes(3, 1)), TSRN_RECORD_RETURN_FATAL);
    EXPECT_EQ(rltest::last_ssl_reason(), SSL_R_BIO_NOT_SET);
    EXPECT_EQ(l->pending_alert(l.rl), RL_AD_INTERNAL_ERROR);
}

}  // namespace
