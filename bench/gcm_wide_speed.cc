// AES-128-GCM and AES-256-GCM, encryption and decryption of one message
// per iteration (12-byte IV, 13 bytes of associated data, the tag) at
// 64 B to 1 MiB: through the GCM engine keyed with the AES-NI block
// function (which takes the 512-bit routines where the processor has
// AVX-512, VAES and VPCLMULQDQ, and its portable path elsewhere; the label
// says which), through the emulated build of the same routines (four
// 128-bit registers per vector: the logic, not the speed, of the wide
// path), and next to libgcrypt, Nettle, Botan and libsodium (AES-256-GCM).
// The "cpb" counter is time-stamp-counter cycles per message byte.
#include <benchmark/benchmark.h>
#include <x86intrin.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_peers.h"
#include "crypto/aes_platform.h"
#include "crypto/gcm_wide.h"
#include "crypto/modes.h"

#ifdef HAVE_BENCH_NETTLE
#include <nettle/gcm.h>
#endif
#ifdef HAVE_BENCH_BOTAN
#include <botan/aead.h>
#endif

namespace {

// Inputs and output space for one run, filled from fixed formulas so that the libraries work on
// identical bytes. Each buffer is 16 bytes longer than the message; Sodium_GCM needs that room in
// out, because its encryption writes the tag straight after the ciphertext.
struct Data {
    std::vector<uint8_t> in, out;
    uint8_t key[32], iv[12], aad[13], tag[16];
    explicit Data(size_t n) : in(n + 16), out(n + 16)
    {
        // The cast keeps the low byte: i = 9 gives 286, stored as 30.
        for (size_t i = 0; i < in.size(); i++)
            in[i] = (uint8_t)(i * 31 + 7);
        // The full 32 bytes are filled whatever the key size; a 128-bit run reads just the first
        // 16.
        for (int i = 0; i < 32; i++)
            key[i] = (uint8_t)(i * 3 + 1);
        for (int i = 0; i < 12; i++)
            iv[i] = (uint8_t)(i * 5);
        for (int i = 0; i < 13; i++)
            aad[i] = (uint8_t)(i * 7);
    }
};

// Runs body once per iteration and records bytes and cycles per byte.
template <class F>
void loop(benchmark::State &st, size_t n, F body)
{
    // The counter is read outside the loop, so the two reads cost nothing per iteration, but the
    // loop's own bookkeeping is counted and weighs most at 64 B.
    const uint64_t t0 = __rdtsc();
    for (auto _ : st)
        body();
    const uint64_t t1 = __rdtsc();
    st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)n);
    // The factors are converted to double before multiplying, so the total cannot overflow an
    // integer. For example, 2,048,000 ticks over 1,000 iterations of 1,024 bytes gives 2.0.
    st.counters["cpb"] = (double)(t1 - t0) / ((double)st.iterations() * (double)n);
}

// ---- this library ----

void Tsrn_GCM(benchmark::State &st, int bits, bool dec, bool emulated)
{
    const size_t n = (size_t)st.range(0);
    Data d(n);
    AES_KEY aes;
    GCM128_CONTEXT ctx;
    // GCM runs the block cipher in counter mode, which needs only the forward cipher, so the
    // encryption key schedule serves decryption too.
    aesni_set_encrypt_key(d.key, bits, &aes);
    // This is a local copy of the kernel table; the emulated rows replace its wide entry without
    // touching the shared table that the engine rows use.
    GCM128_KERNELS set = tsrn_aes_gcm_impl_wide.kernels;
    if (emulated)
        set.wide = &gcm_wide_kernels_emulated;
    gcm128_init_kernels(&ctx, &aes, &set);
    loop(st, n, [&] {
        // Setting the IV starts a new message under the existing key, so key setup stays outside
        // the timing. The associated data has to go in before the message, since GCM hashes it
        // first.
        CRYPTO_gcm128_set_iv(&ctx, d.iv, 12);
        CRYPTO_gcm128_aad(&ctx, d.aad, 13);
        // Decryption is fed the plain pattern bytes, not real ciphertext. That works because the
        // tag is only computed here and never compared.
        if (dec)
            CRYPTO_gcm128_decrypt(&ctx, d.in.data(), d.out.data(), n);
        else
            CRYPTO_gcm128_encrypt(&ctx, d.in.data(), d.out.data(), n);
        CRYPTO_gcm128_get_tag(&ctx, d.tag, 16);
        benchmark::DoNotOptimize(d.tag);
    });
    // The label is taken from the context after setup, so it reports the routines that were really
    // selected; a null wide pointer means the portable path.
    st.SetLabel(ctx.wide ? ctx.wide->name : "portable engine");
}

#ifdef HAVE_BENCH_GCRYPT
void Gcrypt_GCM(benchmark::State &st, int bits, bool dec)
{
    const size_t n = (size_t)st.range(0);
    Data d(n);
    // libgcrypt has to be initialised before its ciphers are used.
    bench::gcrypt_ready();
    gcry_cipher_hd_t h;
    gcry_cipher_open(&h, bits == 128 ? GCRY_CIPHER_AES128 : GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_GCM, 0);
    // The key length is given in bytes: 128 / 8 = 16, or 256 / 8 = 32.
    gcry_cipher_setkey(h, d.key, (size_t)bits / 8);
    loop(st, n, [&] {
        // The handle is reused across iterations, and a new IV begins the next message without
        // repeating the key setup. The tag is read and not checked, so pattern bytes can stand as
        // input for decryption too.
        gcry_cipher_setiv(h, d.iv, 12);
        gcry_cipher_authenticate(h, d.aad, 13);
        if (dec)
            gcry_cipher_decrypt(h, d.out.data(), n, d.in.data(), n);
        else
            gcry_cipher_encrypt(h, d.out.data(), n, d.in.data(), n);
        gcry_cipher_gettag(h, d.tag, 16);
        benchmark::DoNotOptimize(d.tag);
    });
    gcry_cipher_close(h);
}
#endif

#ifdef HAVE_BENCH_NETTLE
void Nettle_GCM(benchmark::State &st, int bits, bool dec)
{
    const size_t n = (size_t)st.range(0);
    Data d(n);
    gcm_aes128_ctx c128;
    gcm_aes256_ctx c256;
    // Both contexts are keyed before timing, though a run uses only the one that matches bits.
    // Nettle has separate types and functions per key size, hence the two branches in the loop.
    gcm_aes128_set_key(&c128, d.key);
    gcm_aes256_set_key(&c256, d.key);
    loop(st, n, [&] {
        if (bits == 128) {
            gcm_aes128_set_iv(&c128, 12, d.iv);
            gcm_aes128_update(&c128, 13, d.aad);
            if (dec)
                gcm_aes128_decrypt(&c128, n, d.out.data(), d.in.data());
            else
                gcm_aes128_encrypt(&c128, n, d.out.data(), d.in.data());
            gcm_aes128_digest(&c128, 16, d.tag);
        } else {
            gcm_aes256_set_iv(&c256, 12, d.iv);
            gcm_aes256_update(&c256, 13, d.aad);
            if (dec)
                gcm_aes256_decrypt(&c256, n, d.out.data(), d.in.data());
            else
                gcm_aes256_encrypt(&c256, n, d.out.data(), d.in.data());
            gcm_aes256_digest(&c256, 16, d.tag);
        }
        benchmark::DoNotOptimize(d.tag);
    });
}
#endif

#ifdef HAVE_BENCH_BOTAN
// Botan's decryption checks the tag, so it is fed its own ciphertext.
void Botan_GCM(benchmark::State &st, int bits, bool dec)
{
    const size_t n = (size_t)st.range(0);
    Data d(n);
    const char *name = bits == 128 ? "AES-128/GCM" : "AES-256/GCM";
    auto enc = Botan::AEAD_Mode::create_or_throw(name, Botan::ENCRYPTION);
    auto dmode = Botan::AEAD_Mode::create_or_throw(name, Botan::DECRYPTION);
    enc->set_key(d.key, (size_t)bits / 8);
    dmode->set_key(d.key, (size_t)bits / 8);
    // Starts as the n message bytes; finish() encrypts them in place and appends the 16-byte tag,
    // leaving n + 16 bytes that the decryption rows can authenticate.
    Botan::secure_vector<uint8_t> ct(d.in.begin(), d.in.begin() + (long)n);
    enc->set_associated_data(d.aad, 13);
    enc->start(d.iv, 12);
    enc->finish(ct);
    Botan::AEAD_Mode &m = dec ? *dmode : *enc;
    Botan::secure_vector<uint8_t> buf;
    // Room for message and tag up front, so neither the copy nor the appended tag makes the buffer
    // reallocate inside the loop.
    buf.reserve(n + 16);
    loop(st, n, [&] {
        // finish() overwrites its buffer, so the input is copied in again for each iteration. That
        // copy is part of the measured time, a cost the other libraries' rows do not have.
        if (dec)
            buf.assign(ct.begin(), ct.end());
        else
            buf.assign(d.in.begin(), d.in.begin() + (long)n);
        m.set_associated_data(d.aad, 13);
        m.start(d.iv, 12);
        m.finish(buf);
        benchmark::DoNotOptimize(buf.data());
    });
}
#endif

#ifdef HAVE_BENCH_SODIUM
void Sodium_GCM(benchmark::State &st, int bits, bool dec)
{
    const size_t n = (size_t)st.range(0);
    Data d(n);
    // libsodium's AES-GCM takes 256-bit keys only and needs hardware support, so the run is
    // skipped before any key is expanded.
    if (bits != 256 || !bench::sodium_ready() || !crypto_aead_aes256gcm_is_available()) {
        st.SkipWithError("AES-256-GCM only, on processors with AES-NI");
        return;
    }
    crypto_aead_aes256gcm_state s;
    crypto_aead_aes256gcm_beforenm(&s, d.key);
    std::vector<uint8_t> ct(n + 16);
    unsigned long long clen = 0, mlen = 0;
    // Decryption checks the tag, so a valid ciphertext is made first. It sets clen to n + 16, the
    // length the decryption call must be given; the encryption rows write the same value again.
    crypto_aead_aes256gcm_encrypt_afternm(ct.data(), &clen, d.in.data(), n, d.aad, 13, nullptr, d.iv, &s);
    loop(st, n, [&] {
        if (dec) {
            if (crypto_aead_aes256gcm_decrypt_afternm(d.out.data(), &mlen, nullptr, ct.data(), clen, d.aad, 13, d.iv,
                                                      &s) != 0)
                st.SkipWithError("tag mismatch");
        } else
            crypto_aead_aes256gcm_encrypt_afternm(d.out.data(), &clen, d.in.data(), n, d.aad, 13, nullptr, d.iv,
                                                  &s);
        benchmark::DoNotOptimize(d.out.data());
    });
}
#endif

void sizes(benchmark::internal::Benchmark *b)
{
    for (int64_t n : {64, 256, 1024, 16 * 1024, 1024 * 1024})
        b->Arg(n);
}

} // namespace

// Registers four rows for one key size; the flags after bits are dec and emulated. Pasting bits
// into the name gives engine_enc_128 and the like. The last line leaves its semicolon to the place
// of use.
#define TSRN_GCM_BENCH(bits)                                                              \
    BENCHMARK_CAPTURE(Tsrn_GCM, engine_enc_##bits, bits, false, false)->Apply(sizes);         \
    BENCHMARK_CAPTURE(Tsrn_GCM, engine_dec_##bits, bits, true, false)->Apply(sizes);          \
    BENCHMARK_CAPTURE(Tsrn_GCM, emulated_wide_enc_##bits, bits, false, true)->Apply(sizes);   \
    BENCHMARK_CAPTURE(Tsrn_GCM, emulated_wide_dec_##bits, bits, true, true)->Apply(sizes)
TSRN_GCM_BENCH(128);
TSRN_GCM_BENCH(256);

#ifdef HAVE_BENCH_GCRYPT
BENCHMARK_CAPTURE(Gcrypt_GCM, enc_128, 128, false)->Apply(sizes);
BENCHMARK_CAPTURE(Gcrypt_GCM, dec_128, 128, true)->Apply(sizes);
BENCHMARK_CAPTURE(Gcrypt_GCM, enc_256, 256, false)->Apply(sizes);
BENCHMARK_CAPTURE(Gcrypt_GCM, dec_256, 256, true)->Apply(sizes);
#endif
#ifdef HAVE_BENCH_NETTLE
BENCHMARK_CAPTURE(Nettle_GCM, enc_128, 128, false)->Apply(sizes);
BENCHMARK_CAPTURE(Nettle_GCM, dec_128, 128, true)->Apply(sizes);
BENCHMARK_CAPTURE(Nettle_GCM, enc_256, 256, false)->Apply(sizes);
BENCHMARK_CAPTURE(Nettle_GCM, dec_256, 256, true)->Apply(sizes);
#endif
#ifdef HAVE_BENCH_BOTAN
BENCHMARK_CAPTURE(Botan_GCM, enc_128, 128, false)->Apply(sizes);
BENCHMARK_CAPTURE(Botan_GCM, dec_128, 128, true)->Apply(sizes);
BENCHMARK_CAPTURE(Botan_GCM, enc_256, 256, false)->Apply(sizes);
BENCHMARK_CAPTURE(Botan_GCM, dec_256, 256, true)->Apply(sizes);
#endif
#ifdef HAVE_BENCH_SODIUM
BENCHMARK_CAPTURE(Sodium_GCM, enc_256, 256, false)->Apply(sizes);
BENCHMARK_CAPTURE(Sodium_GCM, dec_256, 256, true)->Apply(sizes);
#endif

BENCHMARK_MAIN();
