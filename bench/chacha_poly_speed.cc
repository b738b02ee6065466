// ChaCha20 (32-bit counter, 96-bit nonce) and Poly1305 throughput at 64 B,
// 1 KiB and 16 KiB, side by side with the independent libraries.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_peers.h"
#include "crypto/chacha.h"
#include "crypto/poly1305.h"

#ifdef HAVE_BENCH_NETTLE
#include <nettle/chacha.h>
#include <nettle/poly1305.h>
#endif
#ifdef HAVE_BENCH_BOTAN
#include <botan/mac.h>
#include <botan/stream_cipher.h>
#endif

namespace {

const unsigned char kKey[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const unsigned char kNonce[12] = {0, 0, 0, 9, 0, 0, 0, 0x4a, 0, 0, 0, 0};

std::vector<uint8_t> &buffer()
{
    static std::vector<uint8_t> d(16384 + 64, 0x5a);
    return d;
}

template <class F>
void run(benchmark::State &st, F f)
{
    const size_t len = static_cast<size_t>(st.range(0));
    uint8_t *p = buffer().data();
    uint8_t out[16];
    for (auto _ : st) {
        f(p, len, out);
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(len));
}

// ---- ChaCha20 ----

void chacha_tsrn(benchmark::State &st)
{
    uint32_t key[8], ctr[4] = {1, 0, 0, 0};
    std::memcpy(key, kKey, 32);
    std::memcpy(ctr + 1, kNonce, 12);
    run(st, [&](uint8_t *p, size_t n, uint8_t *) { chacha20_xor_keystream(p, p, n, key, ctr); });
}
BENCHMARK(chacha_tsrn) BENCH_MESSAGE_SIZES;

#ifdef HAVE_BENCH_SODIUM
void chacha_sodium(benchmark::State &st)
{
    if (!bench::sodium_ready())
        st.SkipWithError("sodium_init");
    run(st, [](uint8_t *p, size_t n, uint8_t *) {
        crypto_stream_chacha20_ietf_xor_ic(p, p, n, kNonce, 1, kKey);
    });
}
BENCHMARK(chacha_sodium) BENCH_MESSAGE_SIZES;
#endif

#ifdef HAVE_BENCH_NETTLE
void chacha_nettle(benchmark::State &st)
{
    chacha_ctx c;
    chacha_set_key(&c, kKey);
    run(st, [&](uint8_t *p, size_t n, uint8_t *) {
        chacha_set_nonce96(&c, kNonce);
        chacha_crypt32(&c, n, p, p);
    });
}
BENCHMARK(chacha_nettle) BENCH_MESSAGE_SIZES;
#endif

#ifdef HAVE_BENCH_GCRYPT
void chacha_gcrypt(benchmark::State &st)
{
    bench::gcrypt_ready();
    gcry_cipher_hd_t h;
    gcry_cipher_open(&h, GCRY_CIPHER_CHACHA20, GCRY_CIPHER_MODE_STREAM, 0);
    gcry_cipher_setkey(h, kKey, 32);
    run(st, [&](uint8_t *p, size_t n, uint8_t *) {
        gcry_cipher_setiv(h, kNonce, 12);
        gcry_cipher_encrypt(h, p, n, nullptr, 0);
    });
    gcry_cipher_close(h);
}
BENCHMARK(chacha_gcrypt) BENCH_MESSAGE_SIZES;
#endif

#ifdef HAVE_BENCH_BOTAN
void chacha_botan(benchmark::State &st)
{
    auto c = Botan::StreamCipher::create_or_throw("ChaCha(20)");
    c->set_key(kKey, 32);
    run(st, [&](uint8_t *p, size_t n, uint8_t *) {
        c->set_iv(kNonce, 12);
        c->cipher1(p, n);
    });
}
BENCHMARK(chacha_botan) BENCH_MESSAGE_SIZES;
#endif

// ---- Poly1305 (one-time key set per message, as in the AEAD) ----

void poly1305_tsrn(benchmark::State &st)
{
    run(st, [](uint8_t *p, size_t n, uint8_t *out) {
        POLY1305_CTX c;
        Poly1305_Init(&c, kKey);
        Poly1305_Absorb(&c, p, n);
        Poly1305_Finish(&c, out);
    });
}
BENCHMARK(poly1305_tsrn) BENCH_MESSAGE_SIZES;

#ifdef HAVE_BENCH_SODIUM
void poly1305_sodium(benchmark::State &st)
{
    if (!bench::sodium_ready())
        st.SkipWithError("sodium_init");
    run(st, [](uint8_t *p, size_t n, uint8_t *out) { crypto_onetimeauth_poly1305(out, p, n, kKey); });
}
BENCHMARK(poly1305_sodium) BENCH_MESSAGE_SIZES;
#endif

#ifdef HAVE_BENCH_NETTLE
// Nettle offers Poly1305 only with s from AES-128: one extra block
// encryption per message.
void poly1305_nettle(benchmark::State &st)
{
    poly1305_aes_ctx c;
    poly1305_aes_set_key(&c, kKey);
    run(st, [&](uint8_t *p, size_t n, uint8_t *out) {
        poly1305_aes_set_nonce(&c, kNonce);
        poly1305_aes_update(&c, n, p);
        poly1305_aes_digest(&c, 16, out);
    });
}
BENCHMARK(poly1305_nettle) BENCH_MESSAGE_SIZES;
#endif

#ifdef HAVE_BENCH_GCRYPT
void poly1305_gcrypt(benchmark::State &st)
{
    bench::gcrypt_ready();
    gcry_mac_hd_t h;
    gcry_mac_open(&h, GCRY_MAC_POLY1305, 0, nullptr);
    run(st, [&](uint8_t *p, size_t n, uint8_t *out) {
        size_t len = 16;
        gcry_mac_setkey(h, kKey, 32);
        gcry_mac_write(h, p, n);
        gcry_mac_read(h, out, &len);
    });
    gcry_mac_close(h);
}
BENCHMARK(poly1305_gcrypt) BENCH_MESSAGE_SIZES;
#endif

#ifdef HAVE_BENCH_BOTAN
void poly1305_botan(benchmark::State &st)
{
    auto m = Botan::MessageAuthenticationCode::create_or_throw("Poly1305");
    run(st, [&](uint8_t *p, size_t n, uint8_t *out) {
        m->set_key(kKey, 32);
        m->update(p, n);
        m->final(out);
    });
}
BENCHMARK(poly1305_botan) BENCH_MESSAGE_SIZES;
#endif

}  // namespace

BENCHMARK_MAIN();
