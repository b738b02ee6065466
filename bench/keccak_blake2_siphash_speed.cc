// SHA3-256, SHAKE128, four-lane SHAKE, BLAKE2b-512, BLAKE2s-256 and
// SipHash-2-4, side by side with the independent libraries.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_peers.h"
#include "crypto/blake2.h"
#include "crypto/sha3.h"
#include "crypto/siphash.h"

#ifdef HAVE_BENCH_NETTLE
#include <nettle/sha3.h>
#endif
#ifdef HAVE_BENCH_BOTAN
#include <botan/hash.h>
#include <botan/mac.h>
#endif

namespace {

// Times hashing, extendable output and SipHash over one shared input buffer, with the libraries'
// calls wrapped in lambdas of the same shape. Single-message benchmarks pass their lambda to run,
// which hands it the input, the length from the benchmark argument and an output array, so one
// call must process one whole message. The four-stream benchmarks go through run_x4, where the
// argument is the output length of one stream and also selects the SHAKE variant and seed size.
// Blocks for other libraries are built only when their HAVE_BENCH macro is defined.
const uint8_t *data()
{
    return bench::data().data();
}

// Only 16 bytes are listed and the other 48 are zero; SipHash takes a 16-byte key, so the listed
// bytes are the whole key.
const uint8_t kKey[64] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

template <class F>
void run(benchmark::State &st, F f)
{
    // The shared buffer must hold at least the largest registered length, 16384 bytes.
    const size_t len = static_cast<size_t>(st.range(0));
    const uint8_t *p = data();
    // Sized for the longest digest written here, the 64 bytes of BLAKE2b-512; the other lambdas
    // write 32 or 8.
    uint8_t out[64];
    for (auto _ : st) {
        f(p, len, out);
        // Makes the output count as used and memory as changed, so the compiler cannot drop or
        // hoist the hash call.
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    // The rate counts input, not digest bytes: 1000 iterations at length 64 report 64000 bytes.
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(len));
}

// ---- SHA3-256 and SHAKE128 (32 bytes out) ----

void tsrn_sha3_256(benchmark::State &st)
{
    run(st, [](const uint8_t *p, size_t n, uint8_t *o) {
        KECCAK1600_CTX c;
        tsrn_sha3_init(&c, KECCAK_PAD_SHA3, 256);
        // Assigned after init and before the first update, so absorbing and finishing both use the
        // generic method whatever init selected.
        c.method = keccak1600_generic_method;
        tsrn_sha3_update(&c, p, n);
        tsrn_sha3_final(&c, o, 32);
    });
}
void tsrn_shake128(benchmark::State &st)
{
    run(st, [](const uint8_t *p, size_t n, uint8_t *o) {
        KECCAK1600_CTX c;
        tsrn_keccak_init(&c, KECCAK_PAD_SHAKE, 128, 0);
        // SHAKE output has no set size; the 32 bytes are requested only at the squeeze.
        c.digest_len = KECCAK1600_NO_FIXED_LENGTH;
        c.method = keccak1600_generic_method;
        tsrn_sha3_update(&c, p, n);
        tsrn_sha3_squeeze(&c, o, 32);
    });
}
BENCHMARK(tsrn_sha3_256)->Arg(64)->Arg(16384);
BENCHMARK(tsrn_shake128)->Arg(64)->Arg(16384);

#ifdef HAVE_BENCH_NETTLE
void nettle_sha3_256(benchmark::State &st)
{
    run(st, [](const uint8_t *p, size_t n, uint8_t *o) {
        sha3_256_ctx c;
        sha3_256_init(&c);
        // Nettle takes the length before the data pointer, the reverse of the calls above.
        sha3_256_update(&c, n, p);
        sha3_256_digest(&c, 32, o);
    });
}
BENCHMARK(nettle_sha3_256)->Arg(64)->Arg(16384);
#endif

#ifdef HAVE_BENCH_GCRYPT
void gcrypt_md(benchmark::State &st, int algo, bool xof)
{
    bench::gcrypt_ready();
    gcry_md_hd_t h;
    gcry_md_open(&h, algo, 0);
    run(st, [&](const uint8_t *p, size_t n, uint8_t *o) {
        // One handle serves the whole run, which keeps opening it out of the timing; the reset
        // drops the previous message's state before new data is written.
        gcry_md_reset(h);
        gcry_md_write(h, p, n);
        // An extendable-output function has no fixed digest for gcry_md_read to return, so SHAKE
        // goes through extract. For BLAKE2b-512 the copy takes the first 32 of 64 bytes, though
        // the full hash is still computed.
        if (xof)
            gcry_md_extract(h, algo, o, 32);
        else
            memcpy(o, gcry_md_read(h, algo), 32);
    });
    gcry_md_close(h);
}
void gcrypt_sha3_256(benchmark::State &st) { gcrypt_md(st, GCRY_MD_SHA3_256, false); }
void gcrypt_shake128(benchmark::State &st) { gcrypt_md(st, GCRY_MD_SHAKE128, true); }
void gcrypt_blake2b_512(benchmark::State &st) { gcrypt_md(st, GCRY_MD_BLAKE2B_512, false); }
void gcrypt_blake2s_256(benchmark::State &st) { gcrypt_md(st, GCRY_MD_BLAKE2S_256, false); }
BENCHMARK(gcrypt_sha3_256)->Arg(64)->Arg(16384);
BENCHMARK(gcrypt_shake128)->Arg(64)->Arg(16384);
BENCHMARK(gcrypt_blake2b_512)->Arg(64)->Arg(16384);
BENCHMARK(gcrypt_blake2s_256)->Arg(64)->Arg(16384);
#endif

#ifdef HAVE_BENCH_BOTAN
void botan_hash(benchmark::State &st, const char *name)
{
    // Created once outside the timing; final also resets the object, so the next update starts a
    // new message.
    auto h = Botan::HashFunction::create_or_throw(name);
    run(st, [&](const uint8_t *p, size_t n, uint8_t *o) {
        h->update(p, n);
        h->final(o);
    });
}
void botan_sha3_256(benchmark::State &st) { botan_hash(st, "SHA-3(256)"); }
// The 256 is the output length in bits, giving the same 32 bytes as the other SHAKE128 runs.
void botan_shake128(benchmark::State &st) { botan_hash(st, "SHAKE-128(256)"); }
void botan_blake2b_512(benchmark::State &st) { botan_hash(st, "BLAKE2b(512)"); }
BENCHMARK(botan_sha3_256)->Arg(64)->Arg(16384);
BENCHMARK(botan_shake128)->Arg(64)->Arg(16384);
BENCHMARK(botan_blake2b_512)->Arg(64)->Arg(16384);
#endif

// ---- BLAKE2 ----

void tsrn_blake2b_512(benchmark::State &st)
{
    run(st, [](const uint8_t *p, size_t n, uint8_t *o) {
        BLAKE2B_PARAM P;
        BLAKE2B_CTX c;
        tsrn_blake2b_param_init(&P);
        tsrn_blake2b_init(&c, &P);
        tsrn_blake2b_update(&c, p, n);
        tsrn_blake2b_final(o, &c);
    });
}
void tsrn_blake2s_256(benchmark::State &st)
{
    run(st, [](const uint8_t *p, size_t n, uint8_t *o) {
        BLAKE2S_PARAM P;
        BLAKE2S_CTX c;
        tsrn_blake2s_param_init(&P);
        tsrn_blake2s_init(&c, &P);
        tsrn_blake2s_update(&c, p, n);
        tsrn_blake2s_final(o, &c);
    });
}
BENCHMARK(tsrn_blake2b_512)->Arg(64)->Arg(16384);
BENCHMARK(tsrn_blake2s_256)->Arg(64)->Arg(16384);

#ifdef HAVE_BENCH_SODIUM
void sodium_blake2b_512(benchmark::State &st)
{
    // No return is needed, because the timing loop inside run makes no iterations once an error is
    // set.
    if (!bench::sodium_ready())
        st.SkipWithError("sodium_init");
    run(st, [](const uint8_t *p, size_t n, uint8_t *o) {
        // A null key of length 0 selects plain, unkeyed BLAKE2b.
        crypto_generichash_blake2b(o, 64, p, n, nullptr, 0);
    });
}
BENCHMARK(sodium_blake2b_512)->Arg(64)->Arg(16384);
#endif

// ---- SipHash-2-4, 8-byte output ----

void tsrn_siphash24(benchmark::State &st)
{
    run(st, [](const uint8_t *p, size_t n, uint8_t *o) {
        SIPHASH_CTX c{};
        // Comes before SipHash_Init because SipHash's starting state differs between 8-byte and
        // 16-byte output.
        SipHash_set_hash_size(&c, 8);
        SipHash_Init(&c, kKey, 0, 0);
        SipHash_Update(&c, p, n);
        SipHash_Final(&c, o, 8);
    });
}
BENCHMARK(tsrn_siphash24)->Arg(16)->Arg(1024);

#ifdef HAVE_BENCH_SODIUM
void sodium_siphash24(benchmark::State &st)
{
    if (!bench::sodium_ready())
        st.SkipWithError("sodium_init");
    run(st, [](const uint8_t *p, size_t n, uint8_t *o) {
        crypto_shorthash_siphash24(o, p, n, kKey);
    });
}
BENCHMARK(sodium_siphash24)->Arg(16)->Arg(1024);
#endif

#ifdef HAVE_BENCH_BOTAN
void botan_siphash24(benchmark::State &st)
{
    auto m = Botan::MessageAuthenticationCode::create_or_throw("SipHash(2,4)");
    run(st, [&](const uint8_t *p, size_t n, uint8_t *o) {
        m->set_key(kKey, 16); // a final leaves the object without a key
        m->update(p, n);
        m->final(o);
    });
}
BENCHMARK(botan_siphash24)->Arg(16)->Arg(1024);
#endif

// ---- Four SHAKE streams, shaped like lattice sampling: four 34-byte seeds
// to 840 bytes of SHAKE128, four 66-byte seeds to 640 bytes of SHAKE256.
// Bytes counted: the output of all four streams. ----

template <class F>
void run_x4(benchmark::State &st, F f)
{
    const size_t outlen = static_cast<size_t>(st.range(0));
    // The four outputs lie back to back, stream k starting at k * outlen.
    std::vector<uint8_t> out(4 * outlen);
    for (auto _ : st) {
        f(out.data(), outlen);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // At 840 bytes a stream, one iteration counts as 3360 bytes.
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * 4 *
                         static_cast<int64_t>(outlen));
}

// Any length other than 840 gets the 66-byte seed. Both seeds fit in one SHAKE block, and 840 is
// exactly five 168-byte SHAKE128 blocks.
size_t x4_inlen(size_t outlen) { return outlen == 840 ? 34 : 66; }

void tsrn_shake_x4(benchmark::State &st)
{
    run_x4(st, [](uint8_t *o, size_t n) {
        const uint8_t *p = data();
        const size_t in = x4_inlen(n);
        // Seeds start 100 bytes apart, more than the longest seed of 66, so they never overlap;
        // the last one ends at byte 366 of the input.
        if (n == 840)
            tsrn_shake128_x4(o, o + n, o + 2 * n, o + 3 * n, n, p, p + 100, p + 200, p + 300, in);
        else
            tsrn_shake256_x4(o, o + n, o + 2 * n, o + 3 * n, n, p, p + 100, p + 200, p + 300, in);
    });
}
void tsrn_shake_x1_times4(benchmark::State &st)
{
    run_x4(st, [](uint8_t *o, size_t n) {
        const uint8_t *p = data();
        // Same seeds and output layout as the four-lane version, one stream after another, so the
        // two rates compare directly.
        for (int k = 0; k < 4; k++) {
            KECCAK1600_CTX c;
            tsrn_keccak_init(&c, KECCAK_PAD_SHAKE, n == 840 ? 128 : 256, 0);
            c.method = keccak1600_generic_method;
            tsrn_sha3_update(&c, p + 100 * k, x4_inlen(n));
            tsrn_sha3_squeeze(&c, o + k * n, n);
        }
    });
}
BENCHMARK(tsrn_shake_x4)->Arg(840)->Arg(640);
BENCHMARK(tsrn_shake_x1_times4)->Arg(840)->Arg(640);

#ifdef HAVE_BENCH_GCRYPT
void gcrypt_shake_x1_times4(benchmark::State &st)
{
    bench::gcrypt_ready();
    // Chosen once from the benchmark argument, which is the same value run_x4 passes to the lambda
    // as n.
    const int algo = st.range(0) == 840 ? GCRY_MD_SHAKE128 : GCRY_MD_SHAKE256;
    gcry_md_hd_t h;
    gcry_md_open(&h, algo, 0);
    run_x4(st, [&](uint8_t *o, size_t n) {
        const uint8_t *p = data();
        for (int k = 0; k < 4; k++) {
            gcry_md_reset(h);
            gcry_md_write(h, p + 100 * k, x4_inlen(n));
            gcry_md_extract(h, algo, o + k * n, n);
        }
    });
    gcry_md_close(h);
}
BENCHMARK(gcrypt_shake_x1_times4)->Arg(840)->Arg(640);
#endif

} // namespace

BENCHMARK_MAIN();
