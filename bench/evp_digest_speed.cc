// SHA-256, SHA-512, SHA3-256 and BLAKE2b-512 through the high-level digest
// API (fetched once, one context reused per message) and through the direct
// functions, at 64 B and 16 KiB, side by side with the independent libraries.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_peers.h"
#include "crypto/blake2.h"
#include "crypto/sha.h"
#include "crypto/sha3.h"
#include "tessarn/evp.h"

#ifdef HAVE_BENCH_NETTLE
#include <nettle/sha2.h>
#include <nettle/sha3.h>
#endif
#ifdef HAVE_BENCH_BOTAN
#include <botan/hash.h>
#endif

namespace {

using bench::data;

// Shared timing loop: f hashes len bytes from p into out, and whatever f does, context setup
// included, is timed. The buffer from data() must hold at least the largest size registered, 16384
// bytes. The 64 bytes of out fit the longest digests here; a 32-byte digest fills the first half.
template <class F>
void run(benchmark::State &st, F f)
{
    const size_t len = static_cast<size_t>(st.range(0));
    const uint8_t *p = data().data();
    uint8_t out[64];
    for (auto _ : st) {
        f(p, len, out);
        benchmark::DoNotOptimize(out);
        // Together with the line above this makes the compiler treat the digest as read, so the
        // hashing cannot be dropped as dead work.
        benchmark::ClobberMemory();
    }
    // Counts message bytes alone: 1000 iterations at 64 B report 64000 bytes.
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(len));
}

void sizes(benchmark::internal::Benchmark *b)
{
    // Raising the upper size also means checking the length of the shared input that run() reads.
    b->Arg(64)->Arg(16384);
}

// ---- through the provider ----

void evp(benchmark::State &st, const char *name)
{
    // The fetch and the context allocation happen once, outside run(), so the figures show the
    // cost per message and not that of the lookup.
    EVP_MD *md = EVP_MD_fetch(nullptr, name, nullptr);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (md == nullptr || ctx == nullptr) {
        st.SkipWithError("fetch failed");
        return;
    }
    run(st, [&](const uint8_t *p, size_t n, uint8_t *o) {
        unsigned int ol;
        // Initialising again with the same digest resets the context left finished by the previous
        // message. The length returned in ol is not needed, as each digest's size is fixed.
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, p, n);
        EVP_DigestFinal_ex(ctx, o, &ol);
    });
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
}
BENCHMARK_CAPTURE(evp, sha256, "SHA2-256")->Apply(sizes);
BENCHMARK_CAPTURE(evp, sha512, "SHA2-512")->Apply(sizes);
BENCHMARK_CAPTURE(evp, sha3_256, "SHA3-256")->Apply(sizes);
BENCHMARK_CAPTURE(evp, blake2b512, "BLAKE2B-512")->Apply(sizes);

// ---- direct functions ----

void direct_sha256(benchmark::State &st)
{
    // The context lives on the stack and is set up anew for each message, so initialisation counts
    // towards the time, which shows most at 64 B.
    run(st, [](const uint8_t *p, size_t n, uint8_t *o) {
        SHA256_CTX c;
        SHA256_Init(&c);
        tsrn_sha256_update(&c, p, n);
        SHA256_Final(o, &c);
    });
}
void direct_sha512(benchmark::State &st)
{
    run(st, [](const uint8_t *p, size_t n, uint8_t *o) {
        SHA512_CTX c;
        SHA512_Init(&c);
        tsrn_sha512_update(&c, p, n);
        SHA512_Final(o, &c);
    });
}
void direct_sha3_256(benchmark::State &st)
{
    run(st, [](const uint8_t *p, size_t n, uint8_t *o) {
        KECCAK1600_CTX c;
        // The size is given in bits here and in bytes to the final call: 256 and 32.
        tsrn_sha3_init(&c, KECCAK_PAD_SHA3, 256);
        // Set after the init and before the first update, so the whole message is absorbed with
        // this method.
        c.method = keccak1600_generic_method;
        tsrn_sha3_update(&c, p, n);
        tsrn_sha3_final(&c, o, 32);
    });
}
void direct_blake2b512(benchmark::State &st)
{
    run(st, [](const uint8_t *p, size_t n, uint8_t *o) {
        BLAKE2B_CTX c;
        BLAKE2B_PARAM prm;
        // The parameter block must be filled before the init call that reads it.
        tsrn_blake2b_param_init(&prm);
        tsrn_blake2b_init(&c, &prm);
        tsrn_blake2b_update(&c, p, n);
        tsrn_blake2b_final(o, &c);
    });
}
BENCHMARK(direct_sha256)->Apply(sizes);
BENCHMARK(direct_sha512)->Apply(sizes);
BENCHMARK(direct_sha3_256)->Apply(sizes);
BENCHMARK(direct_blake2b512)->Apply(sizes);

#ifdef HAVE_BENCH_NETTLE
void nettle_sha256_b(benchmark::State &st)
{
    run(st, [](const uint8_t *p, size_t n, uint8_t *o) {
        sha256_ctx c;
        sha256_init(&c);
        // Nettle takes the length before the pointer, the reverse of the calls above.
        sha256_update(&c, n, p);
        sha256_digest(&c, 32, o);
    });
}
void nettle_sha512_b(benchmark::State &st)
{
    run(st, [](const uint8_t *p, size_t n, uint8_t *o) {
        sha512_ctx c;
        sha512_init(&c);
        sha512_update(&c, n, p);
        sha512_digest(&c, 64, o);
    });
}
void nettle_sha3_256_b(benchmark::State &st)
{
    run(st, [](const uint8_t *p, size_t n, uint8_t *o) {
        sha3_256_ctx c;
        sha3_256_init(&c);
        sha3_256_update(&c, n, p);
        sha3_256_digest(&c, 32, o);
    });
}
BENCHMARK(nettle_sha256_b)->Apply(sizes);
BENCHMARK(nettle_sha512_b)->Apply(sizes);
BENCHMARK(nettle_sha3_256_b)->Apply(sizes);
#endif

#ifdef HAVE_BENCH_GCRYPT
// Initialised before main() runs, so libgcrypt is ready by the time any benchmark starts. The call
// is what matters: gcrypt_md() does not make it itself.
const bool gcrypt_ready = bench::gcrypt_ready();
// The algorithm is a template argument, so the lambda can use it as a constant without capturing
// anything.
template <int Algo>
void gcrypt_md(benchmark::State &st)
{
    run(st, [](const uint8_t *p, size_t n, uint8_t *o) { gcry_md_hash_buffer(Algo, o, p, n); });
}
BENCHMARK_TEMPLATE(gcrypt_md, GCRY_MD_SHA256)->Apply(sizes);
BENCHMARK_TEMPLATE(gcrypt_md, GCRY_MD_SHA512)->Apply(sizes);
BENCHMARK_TEMPLATE(gcrypt_md, GCRY_MD_SHA3_256)->Apply(sizes);
BENCHMARK_TEMPLATE(gcrypt_md, GCRY_MD_BLAKE2B_512)->Apply(sizes);
#endif

#ifdef HAVE_BENCH_SODIUM
void sodium_sha256(benchmark::State &st)
{
    run(st, [](const uint8_t *p, size_t n, uint8_t *o) { crypto_hash_sha256(o, p, n); });
}
void sodium_sha512(benchmark::State &st)
{
    run(st, [](const uint8_t *p, size_t n, uint8_t *o) { crypto_hash_sha512(o, p, n); });
}
void sodium_blake2b512(benchmark::State &st)
{
    run(st, [](const uint8_t *p, size_t n, uint8_t *o) {
        // A null key of length 0 selects plain, unkeyed BLAKE2b; 64 is the digest length in bytes.
        crypto_generichash(o, 64, p, n, nullptr, 0);
    });
}
BENCHMARK(sodium_sha256)->Apply(sizes);
BENCHMARK(sodium_sha512)->Apply(sizes);
BENCHMARK(sodium_blake2b512)->Apply(sizes);
#endif

#ifdef HAVE_BENCH_BOTAN
void botan_hash(benchmark::State &st, const char *name)
{
    auto h = Botan::HashFunction::create(name);
    // Botan returns a null pointer for a name it does not know or was built without, so the test
    // must come before the first use.
    if (!h) {
        st.SkipWithError("no such hash");
        return;
    }
    run(st, [&](const uint8_t *p, size_t n, uint8_t *o) {
        h->update(p, n);
        // final() also resets the object, which is why the next message can start with update()
        // straight away.
        h->final(o);
    });
}
BENCHMARK_CAPTURE(botan_hash, sha256, "SHA-256")->Apply(sizes);
BENCHMARK_CAPTURE(botan_hash, sha512, "SHA-512")->Apply(sizes);
BENCHMARK_CAPTURE(botan_hash, sha3_256, "SHA-3(256)")->Apply(sizes);
BENCHMARK_CAPTURE(botan_hash, blake2b512, "BLAKE2b(512)")->Apply(sizes);
#endif

} // namespace

BENCHMARK_MAIN();
