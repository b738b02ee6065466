// XTS, OCB, SIV and GCM-SIV throughput through the EVP calls, next to
// libgcrypt, Nettle and Botan where they offer the mode: AES-128/256-XTS
// at 512 B and 16 KiB (one data unit per call), AES-128-OCB at 1 KiB and
// 16 KiB, AES-128-GCM-SIV and AES-128-SIV at 16 KiB, all encrypting. Each
// message starts from a new IV (SIV: a new key setup, which its one
// message per key needs).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench_peers.h"
#include "tessarn/core_names.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"

#ifdef HAVE_BENCH_NETTLE
#include <nettle/siv-cmac.h>
#include <nettle/xts.h>
#endif
#ifdef HAVE_BENCH_BOTAN
#include <botan/cipher_mode.h>
#endif

namespace {

// Measures encryption through each library's general cipher interface, with the message size taken
// from the benchmark argument. Data holds the message, key material and IV, and each loop changes
// the first IV byte before starting the next message. Kind tells the shared functions which steps
// a mode needs: XTS has no tag, and SIV takes its key again in place of an IV. A mode that a
// library cannot provide is reported as skipped, so the remaining benchmarks still run.
struct Data {
    std::vector<uint8_t> in, out;
    uint8_t key[64], iv[16], tag[16];
    explicit Data(size_t n) : in(n), out(n + 32)
    {
        for (size_t i = 0; i < n; i++)
            in[i] = (uint8_t)(i * 31 + 7);
        for (int i = 0; i < 64; i++)
            key[i] = (uint8_t)(i * 3 + 1);
        for (int i = 0; i < 16; i++)
            iv[i] = (uint8_t)(i * 5);
    }
};

using bench::finish;

// ---- this library, through EVP ----

enum Kind { XTS, OCB, GCM_SIV, SIV };

// Handles the four modes in one loop; kind decides between a new IV and a new key, and whether a
// tag is fetched.
void Ours(benchmark::State &st, const char *name, Kind kind)
{
    const size_t n = (size_t)st.range(0);
    Data d(n);
    EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, name, nullptr);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // The first init binds cipher and key, and lets an unsupported mode show up before timing
    // starts. SIV passes no IV because it runs here without a nonce.
    if (c == nullptr || ctx == nullptr
        || EVP_EncryptInit_ex(ctx, c, nullptr, d.key, kind == SIV ? nullptr : d.iv) != 1) {
        st.SkipWithError("cipher not available");
        return;
    }
    int outl = 0, fl = 0;
    for (auto _ : st) {
        // One byte is enough to vary the IV; it wraps from 255 to 0. SIV does not read it in this
        // function.
        d.iv[0]++;
        // With a null cipher the context keeps the one it has. Leaving the key null as well, as
        // for the other modes, avoids timing a key expansion per message.
        if (kind == SIV)
            EVP_EncryptInit_ex(ctx, nullptr, nullptr, d.key, nullptr);
        else
            EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, d.iv);
        EVP_EncryptUpdate(ctx, d.out.data(), &outl, d.in.data(), (int)n);
        // An XTS call is a complete data unit with no tag, so it needs neither the final step nor
        // the tag query. In the other modes the tag can be read only after the final call.
        if (kind != XTS) {
            EVP_EncryptFinal_ex(ctx, d.out.data() + outl, &fl);
            TSRN_PARAM p[2] = {TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_AEAD_TAG, d.tag, 16),
                               TSRN_PARAM_construct_end()};
            EVP_CIPHER_CTX_get_params(ctx, p);
        }
        benchmark::DoNotOptimize(d.out.data());
    }
    finish(st, n);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(c);
}

BENCHMARK_CAPTURE(Ours, AES_128_XTS, "AES-128-XTS", XTS)->Arg(512)->Arg(16384);
BENCHMARK_CAPTURE(Ours, AES_256_XTS, "AES-256-XTS", XTS)->Arg(512)->Arg(16384);
BENCHMARK_CAPTURE(Ours, AES_128_OCB, "AES-128-OCB", OCB)->Arg(1024)->Arg(16384);
BENCHMARK_CAPTURE(Ours, AES_128_GCM_SIV, "AES-128-GCM-SIV", GCM_SIV)->Arg(16384);
BENCHMARK_CAPTURE(Ours, AES_128_SIV, "AES-128-SIV", SIV)->Arg(16384);

// ---- libgcrypt ----

#ifdef HAVE_BENCH_GCRYPT
void Gcrypt(benchmark::State &st, int algo, int mode, size_t keylen, Kind kind)
{
    const size_t n = (size_t)st.range(0);
    Data d(n);
    gcry_cipher_hd_t h;
    // The || skips setkey when open fails, so an unset handle is never used.
    if (gcry_cipher_open(&h, algo, mode, 0) != 0 || gcry_cipher_setkey(h, d.key, keylen) != 0) {
        st.SkipWithError("mode not available");
        return;
    }
    // 12 is also the value for SIV, but the loop never sets an IV for that mode.
    const size_t ivlen = kind == XTS ? 16 : 12;
    // Stays false after the first failure. Each call stands to the left of && ok, so it still runs
    // on later iterations and the loop does the same work throughout.
    bool ok = true;
    for (auto _ : st) {
        d.iv[0]++;
        // Clears the state of the finished message and keeps the key. For XTS, setting the IV is
        // enough.
        if (kind != XTS)
            gcry_cipher_reset(h);
        if (kind != SIV)
            ok = gcry_cipher_setiv(h, d.iv, ivlen) == 0 && ok;
        // Must precede encryption: it declares that the next call brings the whole message, which
        // the SIV modes need because the tag is computed over all plaintext before encryption
        // begins.
        if (kind != XTS)
            gcry_cipher_final(h);
        ok = gcry_cipher_encrypt(h, d.out.data(), n, d.in.data(), n) == 0 && ok;
        if (kind != XTS)
            ok = gcry_cipher_gettag(h, d.tag, 16) == 0 && ok;
        benchmark::DoNotOptimize(d.out.data());
    }
    // Reported after the loop, so that checking adds little to the timed part.
    if (!ok)
        st.SkipWithError("a libgcrypt call failed");
    finish(st, n);
    gcry_cipher_close(h);
}

// The number after the mode is the key length in bytes. XTS and SIV split theirs into two keys,
// hence 32 for AES-128, while OCB and GCM-SIV use a single 16-byte key.
BENCHMARK_CAPTURE(Gcrypt, AES_128_XTS, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_XTS, 32, XTS)->Arg(512)->Arg(16384);
BENCHMARK_CAPTURE(Gcrypt, AES_256_XTS, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_XTS, 64, XTS)->Arg(512)->Arg(16384);
BENCHMARK_CAPTURE(Gcrypt, AES_128_OCB, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_OCB, 16, OCB)->Arg(1024)->Arg(16384);
BENCHMARK_CAPTURE(Gcrypt, AES_128_GCM_SIV, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_GCM_SIV, 16, GCM_SIV)->Arg(16384);
BENCHMARK_CAPTURE(Gcrypt, AES_128_SIV, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_SIV, 32, SIV)->Arg(16384);
#endif

// ---- Nettle (XTS and SIV-CMAC; no OCB or GCM-SIV) ----

#ifdef HAVE_BENCH_NETTLE
void Nettle_xts128(benchmark::State &st)
{
    const size_t n = (size_t)st.range(0);
    Data d(n);
    xts_aes128_key k;
    // Expands both XTS keys from the first 32 bytes of the key; the 256-bit variant below reads
    // the full 64.
    xts_aes128_set_encrypt_key(&k, d.key);
    for (auto _ : st) {
        d.iv[0]++;
        // The IV is the tweak of one data unit. Nettle takes the length first, then destination
        // and source.
        xts_aes128_encrypt_message(&k, d.iv, n, d.out.data(), d.in.data());
        benchmark::DoNotOptimize(d.out.data());
    }
    finish(st, n);
}

void Nettle_xts256(benchmark::State &st)
{
    const size_t n = (size_t)st.range(0);
    Data d(n);
    xts_aes256_key k;
    xts_aes256_set_encrypt_key(&k, d.key);
    for (auto _ : st) {
        d.iv[0]++;
        xts_aes256_encrypt_message(&k, d.iv, n, d.out.data(), d.in.data());
        benchmark::DoNotOptimize(d.out.data());
    }
    finish(st, n);
}

void Nettle_siv128(benchmark::State &st)
{
    const size_t n = (size_t)st.range(0);
    Data d(n);
    siv_cmac_aes128_ctx ctx;
    for (auto _ : st) {
        // The key is set for every message, as in the SIV case of Ours. The length passed below is
        // that of the output, tag included: 16400 for a 16384-byte message, which fits the n + 32
        // bytes of out.
        siv_cmac_aes128_set_key(&ctx, d.key);
        // Nettle takes a nonce of at least one byte: a 16-byte one, one
        // more short string of S2V.
        siv_cmac_aes128_encrypt_message(&ctx, 16, d.iv, 0, nullptr, n + 16, d.out.data(), d.in.data());
        benchmark::DoNotOptimize(d.out.data());
    }
    finish(st, n);
}

// The explicit names line up with the Library/mode form that the captured benchmarks produce.
BENCHMARK(Nettle_xts128)->Name("Nettle/AES_128_XTS")->Arg(512)->Arg(16384);
BENCHMARK(Nettle_xts256)->Name("Nettle/AES_256_XTS")->Arg(512)->Arg(16384);
BENCHMARK(Nettle_siv128)->Name("Nettle/AES_128_SIV")->Arg(16384);
#endif

// ---- Botan ----

#ifdef HAVE_BENCH_BOTAN
void Botan_run(benchmark::State &st, const char *name, size_t keylen, size_t ivlen, Kind kind)
{
    const size_t n = (size_t)st.range(0);
    Data d(n);
    auto m = Botan::Cipher_Mode::create(name, Botan::ENCRYPTION);
    if (!m) {
        st.SkipWithError("mode not available");
        return;
    }
    m->set_key(d.key, keylen);
    Botan::secure_vector<uint8_t> buf(d.in.begin(), d.in.end());
    for (auto _ : st) {
        d.iv[0]++;
        // Removes the 16 bytes a tag added on the previous pass, so each message has n bytes
        // again. For XTS the size does not change.
        buf.resize(n);
        // Repeats the key setup inside the timing, to match how the other libraries are measured
        // for SIV.
        if (kind == SIV)
            m->set_key(d.key, keylen);
        // For SIV ivlen is 0, so the changing IV byte is not read and the message has no nonce.
        m->start(d.iv, ivlen);
        m->finish(buf);
        benchmark::DoNotOptimize(buf.data());
    }
    finish(st, n);
}

BENCHMARK_CAPTURE(Botan_run, AES_128_XTS, "AES-128/XTS", 32, 16, XTS)->Arg(512)->Arg(16384);
BENCHMARK_CAPTURE(Botan_run, AES_256_XTS, "AES-256/XTS", 64, 16, XTS)->Arg(512)->Arg(16384);
BENCHMARK_CAPTURE(Botan_run, AES_128_OCB, "AES-128/OCB", 16, 12, OCB)->Arg(1024)->Arg(16384);
// The 32 bytes are SIV's two 128-bit keys, and the 0 selects an empty nonce.
BENCHMARK_CAPTURE(Botan_run, AES_128_SIV, "AES-128/SIV", 32, 0, SIV)->Arg(16384);
#endif

}  // namespace

BENCHMARK_MAIN();
