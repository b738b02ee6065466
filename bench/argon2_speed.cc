// Argon2id with m = 64 MiB and t = 3 through EVP_KDF on 1 and 4 lanes (the
// 4-lane hash on 1 and on 4 pool threads), side by side with libsodium (one
// lane), libgcrypt and Botan. One iteration is one whole 32-byte hash.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "bench_peers.h"
#include "tessarn/evp.h"
#include "tessarn/libctx.h"
#include "tessarn/params.h"
#include "tessarn/provider.h"

#ifdef HAVE_BENCH_BOTAN
#include <botan/argon2.h>
#endif

namespace {

// Times complete Argon2id hashes of one fixed password and salt, so runs with the same lane count
// do the same work in each library. BM_tessarn builds its own library context, fetches the KDF and
// sets its parameters once, then only derives in the loop. The peers pass the same constants on
// each hash instead. Times are wall-clock milliseconds.
constexpr uint32_t kMemKib = 65536;
constexpr uint32_t kPasses = 3;
constexpr size_t kOut = 32;
// 28 characters; the calls pass sizeof(kPass) - 1 so that the terminating zero is not hashed.
const char kPass[] = "correct horse battery staple";
const unsigned char kSalt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

void BM_tessarn(benchmark::State &state)
{
    const uint32_t lanes = (uint32_t)state.range(0), threads = (uint32_t)state.range(1);
    TSRN_LIB_CTX *libctx = TSRN_LIB_CTX_new();
    TSRN_PROVIDER *prov = TSRN_PROVIDER_load(libctx, "default");
    // Set on this run's own context, so the limit does not carry over to the next run.
    TSRN_set_max_threads(libctx, threads);
    EVP_KDF *kdf = EVP_KDF_fetch(libctx, "ARGON2ID", nullptr);
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    // The parameters are built from the addresses of these variables, so they must stay alive
    // until EVP_KDF_CTX_set_params has read them.
    unsigned int iter = kPasses, mem = kMemKib, nl = lanes, nt = threads;
    TSRN_PARAM p[] = {
        TSRN_PARAM_construct_octet_string("pass", (void *)kPass, sizeof(kPass) - 1),
        TSRN_PARAM_construct_octet_string("salt", (void *)kSalt, sizeof(kSalt)),
        TSRN_PARAM_construct_uint("iter", &iter),
        TSRN_PARAM_construct_uint("memcost", &mem),
        TSRN_PARAM_construct_uint("lanes", &nl),
        TSRN_PARAM_construct_uint("threads", &nt),
        TSRN_PARAM_construct_end()};
    unsigned char out[kOut];
    if (ctx == nullptr || !EVP_KDF_CTX_set_params(ctx, p)) {
        state.SkipWithError("setup failed");
        return;
    }
    for (auto _ : state) {
        if (!EVP_KDF_derive(ctx, out, sizeof(out), nullptr)) {
            state.SkipWithError("derive failed");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    // Released in the reverse order of creation, with the library context last because the others
    // were obtained through it.
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
    TSRN_PROVIDER_unload(prov);
    TSRN_LIB_CTX_free(libctx);
}
// Real time is needed because the main thread's CPU time would miss the work done on pool threads
// in the {4, 4} run.
BENCHMARK(BM_tessarn)->ArgNames({"lanes", "threads"})->Args({1, 1})->Args({4, 1})->Args({4, 4})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef HAVE_BENCH_SODIUM
void BM_libsodium(benchmark::State &state)
{
    if (!bench::sodium_ready()) {
        state.SkipWithError("sodium_init");
        return;
    }
    unsigned char out[kOut];
    for (auto _ : state) {
        // Memory goes in as bytes, 65536 * 1024 = 67108864, where the other libraries take KiB.
        // There is no lane argument, and the salt must be exactly 16 bytes.
        if (crypto_pwhash(out, sizeof(out), kPass, sizeof(kPass) - 1, kSalt, kPasses,
                          (size_t)kMemKib * 1024, crypto_pwhash_ALG_ARGON2ID13) != 0) {
            state.SkipWithError("crypto_pwhash");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_libsodium)->ArgNames({"lanes"})->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#ifdef HAVE_BENCH_GCRYPT
void BM_libgcrypt(benchmark::State &state)
{
    // The order is fixed by libgcrypt: hash length, passes, memory in KiB, lanes.
    const unsigned long params[4] = {kOut, kPasses, kMemKib, (unsigned long)state.range(0)};
    unsigned char out[kOut];
    for (auto _ : state) {
        gcry_kdf_hd_t hd;
        // Each call returns zero on success, so the chain stops at the first failure. The null
        // given to gcry_kdf_compute means no thread callbacks, so four lanes are filled one after
        // another.
        if (gcry_kdf_open(&hd, GCRY_KDF_ARGON2, GCRY_KDF_ARGON2ID, params, 4, kPass,
                          sizeof(kPass) - 1, kSalt, sizeof(kSalt), nullptr, 0, nullptr, 0)
            || gcry_kdf_compute(hd, nullptr) || gcry_kdf_final(hd, sizeof(out), out)) {
            state.SkipWithError("gcry_kdf");
            break;
        }
        gcry_kdf_close(hd);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_libgcrypt)->ArgNames({"lanes"})->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

#ifdef HAVE_BENCH_BOTAN
void BM_botan(benchmark::State &state)
{
    unsigned char out[kOut];
    for (auto _ : state) {
        // The 2 selects Argon2id; lanes, memory in KiB and passes follow.
        Botan::argon2(out, sizeof(out), kPass, sizeof(kPass) - 1, kSalt, sizeof(kSalt), nullptr, 0,
                      nullptr, 0, 2, (size_t)state.range(0), kMemKib, kPasses);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_botan)->ArgNames({"lanes"})->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
