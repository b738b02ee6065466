// Pipelines and secrets: a cipher that says it takes several records per
// call is still given one record per call (the protection routines refuse
// more), and a freed layer leaves no key, IV, nonce or record byte behind in
// the blocks it releases.
#include <gtest/gtest.h>

#include <algorithm>

#include "alloc_hooks.h"
#include "crypto/evp.h"
#include "record_test_util.h"

namespace {

using rltest::Bytes;
using rltest::Layer;
using rltest::LayerSpec;

LayerSpec gcm12(int direction)
{
    LayerSpec s;
    s.version = 0x303;
    s.level = RL_LEVEL_APPLICATION;
    s.direction = direction;
    s.cipher = "AES-128-GCM";
    s.key = Bytes(16, 0x33);
    s.iv = Bytes(4, 0x44);
    s.taglen = 16;
    return s;
}

// The fixture: the fetched cipher with the pipeline flag raised for the
// duration of a test.
struct PipelineFlag {
    EVP_CIPHER *c;
    uint32_t saved;
    explicit PipelineFlag(EVP_CIPHER *cipher) : c(cipher), saved(cipher->flags)
    {
        c->flags |= (uint32_t)RL_CIPH_FLAG_PIPELINE;
    }
    PipelineFlag(const PipelineFlag &) = delete;
    PipelineFlag &operator=(const PipelineFlag &) = delete;
    ~PipelineFlag() { c->flags = saved; }
};

TEST(RecordPipelines, OneRecordPerCipherCall)
{
    rltest::MemBio wire;
    Layer w, r;
    ASSERT_EQ(rltest::make_layer(w, gcm12(RL_DIR_WRITE), wire.b), 1);
    ASSERT_EQ(rltest::make_layer(r, gcm12(RL_DIR_READ), wire.b), 1);
    PipelineFlag flag(w.ciph);
    PipelineFlag flag_r(r.ciph);
    w->set_pipeline_limit(w.rl, 4);
    r->set_pipeline_limit(r.rl, 4);
    const Bytes data = [] {
        Bytes b(3000);
        for (size_t i = 0; i < b.size(); i++)
            b[i] = (unsigned char)(i / 7);
        return b;
    }();
    size_t frag = 1000;
    const size_t n = w->max_records_for_write(w.rl, 23, data.size(), 16384, &frag);
    ASSERT_EQ(n, 3u);
    RECORD_TEMPLATE t[3];
    for (size_t i = 0; i < n; i++)
        t[i] = {23, 0x303, 0, 0, data.data() + i * frag, frag};
    ASSERT_EQ(w->write_records(w.rl, t, n), 1);
    // All three records arrive in one read and are decoded together.
    rltest::ReadResult first = rltest::read_one(r);
    ASSERT_EQ(first.ret, 1) << rltest::last_ssl_reason();
    EXPECT_EQ(r.rl->rd_count, 3u);
    Bytes got = first.data;
    for (int i = 0; i < 2; i++) {
        const rltest::ReadResult more = rltest::read_one(r);
        ASSERT_EQ(more.ret, 1);
        got.insert(got.end(), more.data.begin(), more.data.end());
    }
    EXPECT_EQ(got, data);
    EXPECT_EQ(r.rl->seq_ctr, 3u);
}

// Released blocks of the sizes the layer uses for secrets and records.
size_t nonzero_blocks(const std::vector<tsrn_test::ReleasedBlock> &released,
                      const std::vector<size_t> &sizes)
{
    return (size_t)std::count_if(released.begin(), released.end(), [&](const auto &b) {
        return !b.zero && std::find(sizes.begin(), sizes.end(), b.size) != sizes.end();
    });
}

TEST(RecordSecrets, FreedLayersLeaveNothingBehind)
{
    ASSERT_TRUE(tsrn_test::alloc_hooks_installed());
    struct Case {
        const char *name;
        LayerSpec spec;
    };
    LayerSpec tls13;
    tls13.version = 0x304;
    tls13.level = RL_LEVEL_APPLICATION;
    tls13.cipher = "AES-128-GCM";
    tls13.key = Bytes(16, 0x55);
    tls13.iv = Bytes(12, 0x66);
    tls13.taglen = 16;
    for (int dir : {RL_DIR_READ, RL_DIR_WRITE}) {
        for (const LayerSpec &base : {gcm12(dir), tls13}) {
            LayerSpec s = base;
            s.direction = dir;
            SCOPED_TRACE(std::to_string(s.version) + (dir == RL_DIR_READ ? " read" : " write"));
            rltest::MemBio wire;
            Layer peer;
            LayerSpec ps = s;
            ps.direction = RL_DIR_WRITE;
            ASSERT_EQ(rltest::make_layer(peer, ps, wire.b), 1);
            ASSERT_EQ(rltest::write_one(peer, 23, 0x303, Bytes(200, 'P')), 1);
            tsrn_test::alloc_track(true);
            Layer l;
            ASSERT_EQ(rltest::make_layer(l, s, wire.b), 1);
            if (dir == RL_DIR_READ) {
                // A record read and released; its plaintext stays in the buffer.
                ASSERT_EQ(rltest::read_one(l).data, Bytes(200, 'P'));
            } else {
                ASSERT_EQ(rltest::write_one(l, 23, 0x303, Bytes(200, 'P')), 1);
            }
            const std::vector<size_t> sizes = {l.rl->rbuf.len, l.rl->out_bufs[0].len,
                                               l.rl->iv_len, sizeof(TSRN_RECORD_LAYER)};
            l.reset();
            tsrn_test::alloc_track(false);
            EXPECT_EQ(nonzero_blocks(tsrn_test::alloc_released_take(), sizes), 0u);
        }
    }
}

}  // namespace
