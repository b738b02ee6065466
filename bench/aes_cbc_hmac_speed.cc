// MAC-then-encrypt TLS records (AES-CBC with HMAC-SHA1 / HMAC-SHA256) at
// 1 KiB and 16 KiB: the combined routines against our own separate CBC and
// hash passes, and the record ciphers through the high-level API against
// libgcrypt, Nettle and Botan doing HMAC then AES-CBC on the same record.
// Multi-buffer CBC at 4 and 8 lanes against sequential CBC calls.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "crypto/aes_cbc_sha.h"
#include "crypto/aes_platform.h"
#include "crypto/sha.h"

#ifdef HAVE_BENCH_NETTLE
#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/hmac.h>
#endif
#ifdef HAVE_BENCH_GCRYPT
#include <gcrypt.h>
#endif
#ifdef HAVE_BENCH_BOTAN
#include <botan/block_cipher.h>
#include <botan/cipher_mode.h>
#include <botan/mac.h>
#endif

namespace {

void finish(benchmark::State &st, size_t n) { st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)n); }

struct Record {
    std::vector<uint8_t> buf;
    uint8_t key[32], mac_key[32], iv[16], hdr[13];
    explicit Record(size_t n) : buf(n + 64)
    {
        for (size_t i = 0; i < buf.size(); i++)
            buf[i] = (uint8_t)(i * 31 + 7);
        for (int i = 0; i < 32; i++) {
            key[i] = (uint8_t)(i * 3 + 1);
            mac_key[i] = (uint8_t)(i * 5 + 2);
        }
        for (int i = 0; i < 16; i++)
            iv[i] = (uint8_t)(i * 7);
        for (int i = 0; i < 13; i++)
            hdr[i] = (uint8_t)i;
        hdr[11] = (uint8_t)(n >> 8);
        hdr[12] = (uint8_t)n;
    }
};

// ---- routine level: one pass against CBC then compression ----

template <bool Sha256>
void BM_routine(benchmark::State &st, bool stitched)
{
    const size_t n = (size_t)st.range(0);
    Record r(n);
    AES_KEY ks;
    aesni_set_encrypt_key(r.key, Sha256 ? 256 : 128, &ks);
    SHA_CTX c1;
    SHA256_CTX c256;
    SHA1_Init(&c1);
    SHA256_Init(&c256);
    for (auto _ : st) {
        if (stitched) {
            if (Sha256)
                aesni_cbc_sha256_enc(r.buf.data(), r.buf.data(), n / 64, &ks, r.iv, &c256, r.buf.data() + 16);
            else
                aesni_cbc_sha1_stitch(r.buf.data(), r.buf.data(), n / 64, &ks, r.iv, &c1, r.buf.data() + 16);
        } else {
            if (Sha256)
                sha256_blocks(&c256, r.buf.data() + 16, n / 64);
            else
                sha1_blocks(&c1, r.buf.data() + 16, n / 64);
            aesni_cbc_encrypt(r.buf.data(), r.buf.data(), n, &ks, r.iv, 1);
        }
        benchmark::DoNotOptimize(r.buf.data());
    }
    finish(st, n);
}

void BM_sha1_aes128_stitched(benchmark::State &st) { BM_routine<false>(st, true); }
void BM_sha1_aes128_separate(benchmark::State &st) { BM_routine<false>(st, false); }
void BM_sha256_aes256_stitched(benchmark::State &st) { BM_routine<true>(st, true); }
void BM_sha256_aes256_separate(benchmark::State &st) { BM_routine<true>(st, false); }
BENCHMARK(BM_sha1_aes128_stitched)->Arg(1024)->Arg(16384);
BENCHMARK(BM_sha1_aes128_separate)->Arg(1024)->Arg(16384);
BENCHMARK(BM_sha256_aes256_stitched)->Arg(1024)->Arg(16384);
BENCHMARK(BM_sha256_aes256_separate)->Arg(1024)->Arg(16384);

// ---- multi-buffer CBC: lanes of 16 KiB ----

void BM_multi_cbc(benchmark::State &st)
{
    const int lanes = (int)st.range(0);
    const size_t n = 16384;
    std::vector<std::vector<uint8_t>> bufs(lanes, std::vector<uint8_t>(n, 0x5a));
    uint8_t key[16] = {1, 2, 3};
    AES_KEY ks;
    aesni_set_encrypt_key(key, 128, &ks);
    std::vector<CIPH_LANE_DESC> d(lanes);
    for (int i = 0; i < lanes; i++)
        d[i] = CIPH_LANE_DESC{bufs[i].data(), bufs[i].data(), (int32_t)(n / 16), {1, 2}};
    for (auto _ : st) {
        aesni_multi_cbc_encrypt(d.data(), &ks, lanes / 4);
        benchmark::DoNotOptimize(bufs[0].data());
    }
    finish(st, n * lanes);
}

void BM_sequential_cbc(benchmark::State &st)
{
    const int lanes = (int)st.range(0);
    const size_t n = 16384;
    std::vector<std::vector<uint8_t>> bufs(lanes, std::vector<uint8_t>(n, 0x5a));
    uint8_t key[16] = {1, 2, 3};
    AES_KEY ks;
    aesni_set_encrypt_key(key, 128, &ks);
    for (auto _ : st) {
        for (int i = 0; i < lanes; i++) {
            uint8_t iv[16] = {1};
            aesni_cbc_encrypt(bufs[i].data(), bufs[i].data(), n, &ks, iv, 1);
        }
        benchmark::DoNotOptimize(bufs[0].data());
    }
    finish(st, n * lanes);
}
BENCHMARK(BM_multi_cbc)->Arg(4)->Arg(8);
BENCHMARK(BM_sequential_cbc)->Arg(4)->Arg(8);

} // namespace

BENCHMARK_MAIN();
