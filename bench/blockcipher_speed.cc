// Camellia-128, ARIA-128 and SM4 in CBC (encryption) and CTR, and
// DES-EDE3-CBC, at 16 KiB through the EVP calls, next to the independent
// peers that offer each cipher (Nettle: Camellia, triple DES; libgcrypt:
// Camellia, SM4, triple DES; Botan: all four).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_peers.h"
#include "tessarn/evp.h"

#ifdef HAVE_BENCH_NETTLE
#include <nettle/camellia.h>
#include <nettle/cbc.h>
#include <nettle/ctr.h>
#include <nettle/des.h>
#endif
#ifdef HAVE_BENCH_BOTAN
#include <botan/cipher_mode.h>
#endif

namespace {

// Times encryption of one 16 KiB buffer with several block ciphers, using one generic function
// each for this library, libgcrypt and Botan, and one function per cipher and mode for Nettle. Key
// and IV are set once before the loop, so each pass continues the chain or counter of the one
// before and key set-up is not timed. A cipher that a library cannot provide is reported as
// skipped, except under Nettle, where the calls are fixed at compile time.
constexpr size_t kLen = 16 * 1024;

// key has the 24 bytes of triple DES, and the 128-bit ciphers read the first 16. iv fits a 16-byte
// block; triple DES uses its first 8 bytes.
struct Data {
    std::vector<uint8_t> in, out;
    uint8_t key[24], iv[16];
    Data() : in(kLen), out(kLen + 16)
    {
        for (size_t i = 0; i < kLen; i++)
            in[i] = (uint8_t)(i * 31 + 7);
        // The three 8-byte parts start with 3, 235 and 211, so triple DES gets three different
        // keys and does not collapse to single DES.
        for (int i = 0; i < 24; i++)
            key[i] = (uint8_t)(i * 29 + 3);
        for (int i = 0; i < 16; i++)
            iv[i] = (uint8_t)(i * 5);
    }
};

void finish(benchmark::State &st)
{
    bench::finish(st, kLen);
}

// ---- this library, through EVP ----

void Tsrn(benchmark::State &st, const char *name)
{
    Data d;
    EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, name, nullptr);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (c == nullptr || EVP_EncryptInit_ex(ctx, c, nullptr, d.key, d.iv) != 1) {
        st.SkipWithError("fetch or init failed");
        return;
    }
    // 16384 is a multiple of both block sizes, 1024 blocks of 16 bytes or 2048 of 8, so no padding
    // is needed.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    for (auto _ : st) {
        int outl = 0;
        EVP_EncryptUpdate(ctx, d.out.data(), &outl, d.in.data(), (int)kLen);
        benchmark::DoNotOptimize(d.out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(c);
    finish(st);
}

// ---- Nettle ----

#ifdef HAVE_BENCH_NETTLE
void Nettle_Camellia128_CBC(benchmark::State &st)
{
    Data d;
    camellia128_ctx k;
    camellia128_set_encrypt_key(&k, d.key);
    for (auto _ : st) {
        // Camellia has one crypt function for both directions, and the key schedule decides which
        // it is. Nettle writes the last ciphertext block back to d.iv, which links the passes.
        cbc_encrypt(&k, (nettle_cipher_func *)camellia128_crypt, 16, d.iv, kLen, d.out.data(), d.in.data());
        benchmark::DoNotOptimize(d.out.data());
    }
    finish(st);
}

void Nettle_Camellia128_CTR(benchmark::State &st)
{
    Data d;
    camellia128_ctx k;
    camellia128_set_encrypt_key(&k, d.key);
    for (auto _ : st) {
        // Here d.iv is the counter block, advanced in place, so the next pass goes on with fresh
        // counter values.
        ctr_crypt(&k, (nettle_cipher_func *)camellia128_crypt, 16, d.iv, kLen, d.out.data(), d.in.data());
        benchmark::DoNotOptimize(d.out.data());
    }
    finish(st);
}

void Nettle_3DES_CBC(benchmark::State &st)
{
    Data d;
    des3_ctx k;
    des3_set_key(&k, d.key);
    for (auto _ : st) {
        // The block size is 8, so only the first half of d.iv takes part.
        cbc_encrypt(&k, (nettle_cipher_func *)des3_encrypt, 8, d.iv, kLen, d.out.data(), d.in.data());
        benchmark::DoNotOptimize(d.out.data());
    }
    finish(st);
}

BENCHMARK(Nettle_Camellia128_CBC);
BENCHMARK(Nettle_Camellia128_CTR);
BENCHMARK(Nettle_3DES_CBC);
#endif

// ---- libgcrypt ----

#ifdef HAVE_BENCH_GCRYPT
void Gcrypt(benchmark::State &st, int algo, int mode, size_t keylen)
{
    Data d;
    bench::gcrypt_ready();
    gcry_cipher_hd_t h;
    // Opening fails when the installed libgcrypt was built without the algorithm.
    if (gcry_cipher_open(&h, algo, mode, 0) != 0) {
        st.SkipWithError("libgcrypt lacks the cipher");
        return;
    }
    gcry_cipher_setkey(h, d.key, keylen);
    // The counter is a full 16-byte block for both CTR ciphers. The CBC vector follows the
    // algorithm's block length: 16 for Camellia and SM4, 8 for triple DES.
    if (mode == GCRY_CIPHER_MODE_CTR)
        gcry_cipher_setctr(h, d.iv, 16);
    else
        gcry_cipher_setiv(h, d.iv, gcry_cipher_get_algo_blklen(algo));
    for (auto _ : st) {
        gcry_cipher_encrypt(h, d.out.data(), kLen, d.in.data(), kLen);
        benchmark::DoNotOptimize(d.out.data());
    }
    gcry_cipher_close(h);
    finish(st);
}

BENCHMARK_CAPTURE(Gcrypt, Camellia128_CBC, GCRY_CIPHER_CAMELLIA128, GCRY_CIPHER_MODE_CBC, 16);
BENCHMARK_CAPTURE(Gcrypt, Camellia128_CTR, GCRY_CIPHER_CAMELLIA128, GCRY_CIPHER_MODE_CTR, 16);
BENCHMARK_CAPTURE(Gcrypt, SM4_CBC, GCRY_CIPHER_SM4, GCRY_CIPHER_MODE_CBC, 16);
BENCHMARK_CAPTURE(Gcrypt, SM4_CTR, GCRY_CIPHER_SM4, GCRY_CIPHER_MODE_CTR, 16);
BENCHMARK_CAPTURE(Gcrypt, 3DES_CBC, GCRY_CIPHER_3DES, GCRY_CIPHER_MODE_CBC, 24);
#endif

// ---- Botan ----

#ifdef HAVE_BENCH_BOTAN
void Botan(benchmark::State &st, const char *algo, size_t keylen, size_t ivlen)
{
    Data d;
    // The enclosing function is also called Botan, but a name before :: is looked up only among
    // namespaces and types, so this still finds the library.
    std::unique_ptr<Botan::Cipher_Mode> m = Botan::Cipher_Mode::create(algo, Botan::ENCRYPTION);
    if (!m) {
        st.SkipWithError("Botan lacks the mode");
        return;
    }
    m->set_key(d.key, keylen);
    m->start(d.iv, ivlen);
    for (auto _ : st) {
        // process overwrites its buffer, so the plaintext is copied in again on each pass, and the
        // copy is part of the measured time.
        std::memcpy(d.out.data(), d.in.data(), kLen);
        m->process(d.out.data(), kLen);
        benchmark::DoNotOptimize(d.out.data());
    }
    finish(st);
}

BENCHMARK_CAPTURE(Botan, Camellia128_CBC, "Camellia-128/CBC/NoPadding", 16, 16);
BENCHMARK_CAPTURE(Botan, Camellia128_CTR, "Camellia-128/CTR", 16, 16);
BENCHMARK_CAPTURE(Botan, ARIA128_CBC, "ARIA-128/CBC/NoPadding", 16, 16);
BENCHMARK_CAPTURE(Botan, ARIA128_CTR, "ARIA-128/CTR", 16, 16);
BENCHMARK_CAPTURE(Botan, SM4_CBC, "SM4/CBC/NoPadding", 16, 16);
BENCHMARK_CAPTURE(Botan, SM4_CTR, "SM4/CTR", 16, 16);
// Triple DES needs all 24 key bytes and an 8-byte vector, where the rows above use 16 and 16.
BENCHMARK_CAPTURE(Botan, 3DES_CBC, "TripleDES/CBC/NoPadding", 24, 8);
#endif

BENCHMARK_CAPTURE(Tsrn, Camellia128_CBC, "CAMELLIA-128-CBC");
BENCHMARK_CAPTURE(Tsrn, Camellia128_CTR, "CAMELLIA-128-CTR");
BENCHMARK_CAPTURE(Tsrn, ARIA128_CBC, "ARIA-128-CBC");
BENCHMARK_CAPTURE(Tsrn, ARIA128_CTR, "ARIA-128-CTR");
BENCHMARK_CAPTURE(Tsrn, SM4_CBC, "SM4-CBC");
BENCHMARK_CAPTURE(Tsrn, SM4_CTR, "SM4-CTR");
// The case name is only turned into a string, so it may begin with a digit.
BENCHMARK_CAPTURE(Tsrn, 3DES_CBC, "DES-EDE3-CBC");

} // namespace

BENCHMARK_MAIN();
