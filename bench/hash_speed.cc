// SHA-1, SHA-256, SHA-384, SHA-512 and MD5 throughput at 64 B, 1 KiB and 16 KiB, and
// eight-lane SHA-256, side by side with the independent libraries.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_peers.h"
#include "crypto/md5.h"
#include "crypto/sha.h"

#ifdef HAVE_BENCH_NETTLE
#include <nettle/md5.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>
#endif

namespace {

using bench::data;

// Times f over the first len bytes of the shared data, which must be at least that long. f
// receives input, length and a digest buffer of 64 bytes, enough for SHA-512, the longest digest
// here.
template <class F>
void run(benchmark::State &st, F f)
{
    const size_t len = static_cast<size_t>(st.range(0));
    const uint8_t *p = data().data();
    uint8_t out[64];
    for (auto _ : st) {
        f(p, len, out);
        benchmark::DoNotOptimize(out);
        // Makes the compiler treat memory as read and changed, so the digest writes cannot be
        // dropped or merged across iterations.
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(len));
}

// A new context for each message means that setup and padding are timed as well. A 64-byte message
// needs a second 64-byte block for its padding, so the smallest size costs two compressions while
// 64 bytes are counted.
void tsrn_sha1(benchmark::State &st)
{
    run(st, [](const uint8_t *p, size_t n, uint8_t *o) {
        SHA_CTX c;
        SHA1_Init(&c);
        SHA1_Update(&c, p, n);
        SHA1_Final(o, &c);
    });
}
void tsrn_sha256(benchmark::State &st)
{
    run(st, [](const uint8_t *p, size_t n, uint8_t *o) {
        SHA256_CTX c;
        SHA256_Init(&c);
        SHA256_Update(&c, p, n);
        SHA256_Final(o, &c);
    });
}
// SHA-512 has 128-byte blocks, so 64 message bytes, the 0x80 byte and the 16-byte length (81
// bytes) fit in a single block.
void tsrn_sha512(benchmark::State &st)
{
    run(st, [](const uint8_t *p, size_t n, uint8_t *o) {
        SHA512_CTX c;
        SHA512_Init(&c);
        SHA512_Update(&c, p, n);
        SHA512_Final(o, &c);
    });
}
// SHA-384 is SHA-512 with other initial values and a 48-byte digest, so it shares the context type
// and the update function; only the first and last calls differ.
void tsrn_sha384(benchmark::State &st)
{
    run(st, [](const uint8_t *p, size_t n, uint8_t *o) {
        SHA512_CTX c;
        SHA384_Init(&c);
        SHA512_Update(&c, p, n);
        SHA384_Final(o, &c);
    });
}
void tsrn_md5(benchmark::State &st)
{
    run(st, [](const uint8_t *p, size_t n, uint8_t *o) {
        MD5_CTX c;
        MD5_Init(&c);
        MD5_Update(&c, p, n);
        MD5_Final(o, &c);
    });
}

// Eight lanes of SHA-256 over range(0) bytes each (whole blocks only; the
// padding of the final block is left out on every side of the comparison
// except the single-stream peers, whose cost for it is one block).
void tsrn_sha256_x8(benchmark::State &st)
{
    const size_t len = static_cast<size_t>(st.range(0));
    SHA256_LANES_CTX ctx;
    // The lanes start from zero and not from SHA-256's initial values. That is enough for timing,
    // as the resulting state is never compared with a digest.
    memset(&ctx, 0, sizeof(ctx));
    HASH_LANE_DESC desc[8];
    // The lanes lie end to end in the shared data, which must therefore hold 8 * len bytes. With
    // len = 1024, lane 7 starts at 7168 and each lane has 1024 / 64 = 16 blocks.
    for (int l = 0; l < 8; l++)
        desc[l] = {data().data() + l * len, static_cast<int32_t>(len / 64)};
    for (auto _ : st) {
        sha256_lanes_compress(&ctx, desc, 2);
        benchmark::DoNotOptimize(ctx);
    }
    // One call covers the eight lanes, so the bytes are those of eight messages.
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * 8 * static_cast<int64_t>(len));
}

#ifdef HAVE_BENCH_NETTLE
// Nettle takes the length before the pointer, and the digest call is told how many bytes to write.
void nettle_sha1(benchmark::State &st)
{
    run(st, [](const uint8_t *p, size_t n, uint8_t *o) {
        sha1_ctx c;
        sha1_init(&c);
        sha1_update(&c, n, p);
        sha1_digest(&c, 20, o);
    });
}
void nettle_sha256(benchmark::State &st)
{
    run(st, [](const uint8_t *p, size_t n, uint8_t *o) {
        sha256_ctx c;
        sha256_init(&c);
        sha256_update(&c, n, p);
        sha256_digest(&c, 32, o);
    });
}
void nettle_sha512(benchmark::State &st)
{
    run(st, [](const uint8_t *p, size_t n, uint8_t *o) {
        sha512_ctx c;
        sha512_init(&c);
        sha512_update(&c, n, p);
        sha512_digest(&c, 64, o);
    });
}
void nettle_sha384(benchmark::State &st)
{
    run(st, [](const uint8_t *p, size_t n, uint8_t *o) {
        sha512_ctx c;
        sha384_init(&c);
        sha384_update(&c, n, p);
        sha384_digest(&c, 48, o);
    });
}
void nettle_md5(benchmark::State &st)
{
    run(st, [](const uint8_t *p, size_t n, uint8_t *o) {
        md5_ctx c;
        md5_init(&c);
        md5_update(&c, n, p);
        md5_digest(&c, 16, o);
    });
}
// The single-stream counterpart of tsrn_sha256_x8: it hashes the same eight stretches one after
// another. Each message includes its padding, so 1024 bytes take 17 blocks here against 16 per
// lane there.
void nettle_sha256_x8(benchmark::State &st)
{
    const size_t len = static_cast<size_t>(st.range(0));
    uint8_t out[32];
    for (auto _ : st) {
        for (int l = 0; l < 8; l++) {
            sha256_ctx c;
            sha256_init(&c);
            sha256_update(&c, len, data().data() + l * len);
            sha256_digest(&c, 32, out);
            benchmark::DoNotOptimize(out);
        }
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * 8 * static_cast<int64_t>(len));
}
#endif

#ifdef HAVE_BENCH_GCRYPT
// The algorithm is a template parameter, so the lambda can use it without a capture and each
// instantiation becomes a row of its own.
template <int Algo>
void gcrypt_md(benchmark::State &st)
{
    run(st, [](const uint8_t *p, size_t n, uint8_t *o) { gcry_md_hash_buffer(Algo, o, p, n); });
}
void gcrypt_sha256_x8(benchmark::State &st)
{
    const size_t len = static_cast<size_t>(st.range(0));
    uint8_t out[32];
    for (auto _ : st) {
        for (int l = 0; l < 8; l++) {
            gcry_md_hash_buffer(GCRY_MD_SHA256, out, data().data() + l * len, len);
            benchmark::DoNotOptimize(out);
        }
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * 8 * static_cast<int64_t>(len));
}
// Initialised before main() starts, so libgcrypt is ready before a benchmark runs and the
// functions above need no setup call.
const bool gcrypt_ready = bench::gcrypt_ready();
#endif

void sizes(benchmark::internal::Benchmark *b)
{
    // The macro supplies the member calls that follow b, which is why no operator stands between
    // them.
    b BENCH_MESSAGE_SIZES;
}

} // namespace

BENCHMARK(tsrn_sha1)->Apply(sizes);
BENCHMARK(tsrn_sha256)->Apply(sizes);
BENCHMARK(tsrn_sha512)->Apply(sizes);
BENCHMARK(tsrn_sha384)->Apply(sizes);
BENCHMARK(tsrn_md5)->Apply(sizes);
// Both sizes are multiples of 64; a remainder would be lost in the block count yet still be
// reported as processed bytes.
BENCHMARK(tsrn_sha256_x8)->Arg(1024)->Arg(16384);
#ifdef HAVE_BENCH_NETTLE
BENCHMARK(nettle_sha1)->Apply(sizes);
BENCHMARK(nettle_sha256)->Apply(sizes);
BENCHMARK(nettle_sha512)->Apply(sizes);
BENCHMARK(nettle_sha384)->Apply(sizes);
BENCHMARK(nettle_md5)->Apply(sizes);
BENCHMARK(nettle_sha256_x8)->Arg(1024)->Arg(16384);
#endif
#ifdef HAVE_BENCH_GCRYPT
BENCHMARK_TEMPLATE(gcrypt_md, GCRY_MD_SHA1)->Apply(sizes);
BENCHMARK_TEMPLATE(gcrypt_md, GCRY_MD_SHA256)->Apply(sizes);
BENCHMARK_TEMPLATE(gcrypt_md, GCRY_MD_SHA512)->Apply(sizes);
BENCHMARK_TEMPLATE(gcrypt_md, GCRY_MD_SHA384)->Apply(sizes);
BENCHMARK_TEMPLATE(gcrypt_md, GCRY_MD_MD5)->Apply(sizes);
BENCHMARK(gcrypt_sha256_x8)->Arg(1024)->Arg(16384);
#endif

BENCHMARK_MAIN();
