// Decoding through decoder chains beside direct calls of the same test
// decoder. No peer has this framework: the figures are ratios within one
// run.
//   ChainDecode / DirectDecode: one decode into a test key through a chain
//     (the chain's cost over the step it runs).
//   NewForPkeyFirst / NewForPkeyCached: the key decoder set-up of one
//     request, built from the providers (cache flushed every time) and
//     copied from the cache.
//   CachedSetupAndDecode / DirectDecodeToKey: a cached set-up plus one
//     decode into a key object, beside the direct decoder call whose
//     reference the same key manager turns into a key object.
#include <benchmark/benchmark.h>

#include "../test/fixtures/codec/codec_provider.cc"
#include "crypto/evp_pkey.h"
#include "internal/core.h"
#include "tessarn/bio.h"

namespace {

const unsigned char kDer[] = {0x30, 0x03, 0x01, 0x02, 0x03};

// One instance, built by env(), serves every benchmark here. The chain in ctx is handed the
// address of key, so an Env has to stay where it was constructed; copying or moving one would
// leave the chain writing to the old key.
struct Env {
    TSRN_LIB_CTX *libctx = TSRN_LIB_CTX_new();
    TSRN_DECODER_CTX *ctx = TSRN_DECODER_CTX_new();
    EVP_KEYMGMT *keymgmt = nullptr;
    TestKey key{};
    Env()
    {
        // The provider goes into libctx first, because both the decoder and the key manager named
        // TESTKEY are fetched from that context below.
        codec_provider_load(libctx, 0);
        TSRN_DECODER_CTX_add_decoder(
            ctx, TSRN_DECODER_fetch(libctx, "TESTKEY", "structure=type-specific"));
        TSRN_DECODER_CTX_add_extra(ctx, libctx, nullptr);
        TSRN_DECODER_CTX_set_input_type(ctx, "DER");
        TSRN_DECODER_CTX_set_construct(ctx, codec_construct_testkey);
        TSRN_DECODER_CTX_set_construct_data(ctx, &key);
        keymgmt = EVP_KEYMGMT_fetch(libctx, "TESTKEY", nullptr);
    }
    ~Env()
    {
        // The key manager and the chain came out of libctx, so they are released before it.
        EVP_KEYMGMT_free(keymgmt);
        TSRN_DECODER_CTX_free(ctx);
        TSRN_LIB_CTX_free(libctx);
    }
};

Env &env()
{
    // Built on the first call and kept until exit. The benchmarks call env() before their loops,
    // so this set-up is not timed.
    static Env e;
    return e;
}

void BM_ChainDecode(benchmark::State &state)
{
    Env &e = env();
    for (auto _ : state) {
        // The decode gets the addresses of p and len and may change both, so each iteration starts
        // again from the whole buffer.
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

// Drops the argument the decoder callback does not have and calls codec_construct_testkey, the
// constructor the chain in Env also uses. The two benchmarks therefore differ in the path to the
// constructor, not in the constructor.
int direct_cb(const TSRN_PARAM params[], void *arg)
{
    return codec_construct_testkey(nullptr, params, static_cast<Direct *>(arg)->key);
}

void BM_DirectDecode(benchmark::State &state)
{
    Env &e = env();
    Direct d{&e.key};
    for (auto _ : state) {
        // A decode reads from the BIO, so a fresh one is needed each time. Creating and freeing it
        // and its wrapper counts towards the direct figure.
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

// The three callers pass identical selection arguments through here, so a warming call and the
// timed calls ask for the same set-up. The result is written through pkey, which must outlive the
// returned context if that context decodes.
TSRN_DECODER_CTX *new_for_pkey(Env &e, EVP_PKEY **pkey)
{
    return TSRN_DECODER_CTX_new_for_pkey(pkey, "DER", "type-specific", "TESTKEY",
                                         EVP_PKEY_KEYPAIR, e.libctx, nullptr);
}

void BM_NewForPkeyFirst(benchmark::State &state)
{
    Env &e = env();
    EVP_PKEY *pkey = nullptr;
    for (auto _ : state) {
        // The flush sits inside the timed loop, so its own cost is part of this figure.
        tsrn_decoder_cache_flush(e.libctx);
        TSRN_DECODER_CTX *ctx = new_for_pkey(e, &pkey);
        if (ctx == nullptr)
            state.SkipWithError("set-up failed");
        TSRN_DECODER_CTX_free(ctx);
    }
}
BENCHMARK(BM_NewForPkeyFirst);

void BM_NewForPkeyCached(benchmark::State &state)
{
    Env &e = env();
    EVP_PKEY *pkey = nullptr;
    // This untimed call fills the cache, so the first timed iteration already finds an entry.
    TSRN_DECODER_CTX_free(new_for_pkey(e, &pkey));
    for (auto _ : state) {
        TSRN_DECODER_CTX *ctx = new_for_pkey(e, &pkey);
        if (ctx == nullptr)
            state.SkipWithError("set-up failed");
        TSRN_DECODER_CTX_free(ctx);
    }
}
BENCHMARK(BM_NewForPkeyCached);

void BM_CachedSetupAndDecode(benchmark::State &state)
{
    Env &e = env();
    EVP_PKEY *warm = nullptr;
    TSRN_DECODER_CTX_free(new_for_pkey(e, &warm));
    for (auto _ : state) {
        // Reset to null each time: the check below can then tell a new key from none, and the free
        // at the end releases just this iteration's key.
        EVP_PKEY *pkey = nullptr;
        TSRN_DECODER_CTX *ctx = new_for_pkey(e, &pkey);
        const unsigned char *p = kDer;
        size_t len = sizeof(kDer);
        if (ctx == nullptr || !TSRN_DECODER_from_data(ctx, &p, &len) || pkey == nullptr)
            state.SkipWithError("decode failed");
        TSRN_DECODER_CTX_free(ctx);
        EVP_PKEY_free(pkey);
    }
}
BENCHMARK(BM_CachedSetupAndDecode);

// keymgmt is borrowed from Env; pkey is the result, which the benchmark loop owns and frees.
struct DirectKey {
    EVP_KEYMGMT *keymgmt;
    EVP_PKEY *pkey;
};

int direct_key_cb(const TSRN_PARAM params[], void *arg)
{
    auto *d = static_cast<DirectKey *>(arg);
    // The decoder hands over its key as a reference parameter; without one there is nothing to
    // load, and 0 reports failure.
    const TSRN_PARAM *p = TSRN_PARAM_locate_const(params, TSRN_OBJECT_PARAM_REFERENCE);
    if (p == nullptr)
        return 0;
    void *keydata = evp_keymgmt_load(d->keymgmt, p->data, p->data_bytes);
    if (keydata == nullptr)
        return 0;
    // A successful call leaves keydata with the new EVP_PKEY, so it is freed here just when that
    // call fails.
    if ((d->pkey = evp_keymgmt_util_new_pkey(d->keymgmt, keydata)) == nullptr)
        evp_keymgmt_free_data(d->keymgmt, keydata);
    return d->pkey != nullptr;
}

void BM_DirectDecodeToKey(benchmark::State &state)
{
    Env &e = env();
    for (auto _ : state) {
        DirectKey d{e.keymgmt, nullptr};
        BIO *b = BIO_new_mem_buf(kDer, sizeof(kDer));
        TSRN_CORE_BIO *cb = tsrn_core_bio_new_from_bio(b);
        if (!codec_provider_testkey_decode(nullptr, cb, 0, direct_key_cb, &d, nullptr, nullptr)
            || d.pkey == nullptr)
            state.SkipWithError("decode failed");
        tsrn_core_bio_free(cb);
        BIO_free(b);
        EVP_PKEY_free(d.pkey);
    }
}
BENCHMARK(BM_DirectDecodeToKey);

}  // namespace

BENCHMARK_MAIN();
