// One key decode through a decoder chain beside a direct call of the same
// test decoder (the chain's cost over the step it runs). No peer has this
// framework: the figure is the ratio of the two.
#include <benchmark/benchmark.h>

#include "../test/fixtures/codec/codec_provider.cc"
#include "tessarn/bio.h"

namespace {

const unsigned char kDer[] = {0x30, 0x03, 0x01, 0x02, 0x03};

struct Env {
    TSRN_LIB_CTX *libctx = TSRN_LIB_CTX_new();
    TSRN_DECODER_CTX *ctx = TSRN_DECODER_CTX_new();
    TestKey key{};
    Env()
    {
        codec_provider_load(libctx, 0);
        TSRN_DECODER_CTX_add_decoder(ctx, TSRN_DECODER_fetch(libctx, "TESTKEY", nullptr));
        TSRN_DECODER_CTX_add_extra(ctx, libctx, nullptr);
        TSRN_DECODER_CTX_set_input_type(ctx, "DER");
        TSRN_DECODER_CTX_set_construct(ctx, codec_construct_testkey);
        TSRN_DECODER_CTX_set_construct_data(ctx, &key);
    }
    ~Env()
    {
        TSRN_DECODER_CTX_free(ctx);
        TSRN_LIB_CTX_free(libctx);
    }
};

Env &env()
{
    static Env e;
    return e;
}

void BM_ChainDecode(benchmark::State &state)
{
    Env &e = env();
    for (auto _ : state) {
        const unsigned char *p = kDer;
        size_t len = sizeof(kDer);
        if (!TSRN_DECODER_from_data(e.ctx, &p, &len))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(e.key.len);
    }
}
BENCHMARK(BM_ChainDecode);

struct Direct {
    TestKey *key;
};

int direct_cb(const TSRN_PARAM params[], void *arg)
{
    return codec_construct_testkey(nullptr, params, static_cast<Direct *>(arg)->key);
}

void BM_DirectDecode(benchmark::State &state)
{
    Env &e = env();
    Direct d{&e.key};
    for (auto _ : state) {
        BIO *b = BIO_new_mem_buf(kDer, sizeof(kDer));
        TSRN_CORE_BIO *cb = tsrn_core_bio_new_from_bio(b);
        if (!codec_provider_testkey_decode(nullptr, cb, 0, direct_cb, &d, nullptr, nullptr))
            state.SkipWithError("decode failed");
        tsrn_core_bio_free(cb);
        BIO_free(b);
        benchmark::DoNotOptimize(e.key.len);
    }
}
BENCHMARK(BM_DirectDecode);

}  // namespace

BENCHMARK_MAIN();
