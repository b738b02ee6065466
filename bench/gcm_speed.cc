// GHASH and AES-128-GCM: GMAC (associated data only, so GHASH alone) and GCM
// encryption at 1 KiB and 16 KiB through the mode engine with each GHASH
// family (AES-NI block and counter-mode routines), next to libgcrypt,
// Nettle and Botan.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_peers.h"
#include "crypto/aes_platform.h"
#include "crypto/modes.h"
#include "internal/cpucap.h"

#ifdef HAVE_BENCH_NETTLE
#include <nettle/gcm.h>
#endif
#ifdef HAVE_BENCH_BOTAN
#include <botan/aead.h>
#endif

namespace {

// Unlike an AEAD buffer that carries its tag, out is exactly as long as the message, because the
// tag has its own array.
struct Data {
    std::vector<uint8_t> in, out;
    uint8_t key[16], iv[12], tag[16];
    explicit Data(size_t n) : in(n), out(n)
    {
        for (size_t i = 0; i < n; i++)
            in[i] = (uint8_t)(i * 31 + 7);
        for (int i = 0; i < 16; i++)
            key[i] = (uint8_t)(i * 3 + 1);
        for (int i = 0; i < 12; i++)
            iv[i] = (uint8_t)(i * 5);
    }
};

using bench::finish;

// ---- this library ----

void aes_block(const unsigned char in[16], unsigned char out[16], const void *key)
{
    aesni_encrypt_block(in, out, static_cast<const AES_KEY *>(key));
}

void aes_ctr32(const unsigned char *in, unsigned char *out, size_t blocks, const void *key, const unsigned char ivec[16])
{
    aesni_ctr32_crypt(in, out, blocks, static_cast<const AES_KEY *>(key), ivec);
}

// Family 3 is the AVX family without its 256-bit carry-less multiply
// pass, as on processors that lack it.
const GCM128_FUNCS kFamilies[] = {
    {gcm_init_4bit, ghash_blocks_4bit, ghash_mul_4bit},
    {ghash_init_clmul, ghash_blocks_clmul, ghash_mul_clmul},
    {ghash_init_avx, ghash_blocks_avx, ghash_mul_avx},
    {ghash_init_avx, ghash_blocks_avx, ghash_mul_avx},
};
// Runs parallel to kFamilies. Entries 2 and 3 there hold the same functions, so CapGuard and this
// label are what set the two apart.
const char *const kFamilyNames[] = {"4bit", "clmul", "avx", "avx_128"};

// Clears the 256-bit carry-less multiply bit for family 3 while it runs.
struct CapGuard {
    unsigned saved;
    // The old value is saved before the body changes it. The mask clears bit 10 and nothing else:
    // 0x600 becomes 0x200.
    explicit CapGuard(int family) : saved(tsrn_cpucap()[3])
    {
        if (family == 3)
            TESSARN_ia32cap[3] &= ~(1u << 10);
    }
    // Restores the whole word for every family, so the next benchmark starts from the real
    // capabilities.
    ~CapGuard() { TESSARN_ia32cap[3] = saved; }
};

// Keeps the key schedule and the GCM context together, since the context is set up with the
// address of aes and an Engine should stay where it was built.
struct Engine {
    AES_KEY aes;
    GCM128_CONTEXT ctx;
    Engine(const uint8_t *key, int family)
    {
        // The schedule comes first because GCM derives its hash key by encrypting a zero block.
        aesni_set_encrypt_key(key, 128, &aes);
        CRYPTO_gcm128_init(&ctx, &aes, aes_block);
        ctx.funcs = kFamilies[family];
        // The table is rebuilt from the hash key after the functions are swapped, because its
        // layout belongs to the family that reads it.
        ctx.funcs.init(ctx.key_table, ctx.hash_key);
    }
};

// One message per iteration: associated data only (mac_only), or
// encryption through the counter-mode routine.
void Tsrn_GCM(benchmark::State &st, int family, bool mac_only)
{
    const size_t n = (size_t)st.range(0);
    Data d(n);
    // Must come before the Engine, so that the table setup already sees the changed capability
    // word. Being destroyed in reverse order, the guard outlives the engine.
    CapGuard g(family);
    Engine e(d.key, family);
    for (auto _ : st) {
        // Starts a new message; key and table carry over, so their setup is not timed.
        CRYPTO_gcm128_set_iv(&e.ctx, d.iv, 12);
        if (mac_only)
            CRYPTO_gcm128_aad(&e.ctx, d.in.data(), n);
        else
            CRYPTO_gcm128_encrypt_bulk(&e.ctx, d.in.data(), d.out.data(), n, aes_ctr32);
        // The tag is part of both variants, as it completes the GHASH over the lengths.
        CRYPTO_gcm128_get_tag(&e.ctx, d.tag, 16);
        benchmark::DoNotOptimize(d.tag);
        benchmark::DoNotOptimize(d.out.data());
    }
    st.SetLabel(kFamilyNames[family]);
    finish(st, n);
}

#ifdef HAVE_BENCH_NETTLE
void Nettle_GCM(benchmark::State &st, bool mac_only)
{
    const size_t n = (size_t)st.range(0);
    Data d(n);
    gcm_aes128_ctx c;
    gcm_aes128_set_key(&c, d.key);
    for (auto _ : st) {
        gcm_aes128_set_iv(&c, 12, d.iv);
        if (mac_only) {
            // The message goes in as associated data, so no counter-mode encryption of it takes
            // place.
            gcm_aes128_update(&c, n, d.in.data());
        } else {
            gcm_aes128_encrypt(&c, n, d.out.data(), d.in.data());
        }
        gcm_aes128_digest(&c, 16, d.tag);
        benchmark::DoNotOptimize(d.tag);
    }
    finish(st, n);
}
#endif

#ifdef HAVE_BENCH_GCRYPT
void Gcrypt_GCM(benchmark::State &st, bool mac_only)
{
    const size_t n = (size_t)st.range(0);
    Data d(n);
    bench::gcrypt_ready();
    gcry_cipher_hd_t h;
    gcry_cipher_open(&h, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_GCM, 0);
    gcry_cipher_setkey(h, d.key, 16);
    for (auto _ : st) {
        gcry_cipher_setiv(h, d.iv, 12);
        if (mac_only)
            gcry_cipher_authenticate(h, d.in.data(), n);
        else
            gcry_cipher_encrypt(h, d.out.data(), n, d.in.data(), n);
        gcry_cipher_gettag(h, d.tag, 16);
        benchmark::DoNotOptimize(d.tag);
    }
    gcry_cipher_close(h);
    finish(st, n);
}
#endif

#ifdef HAVE_BENCH_BOTAN
void Botan_GMAC(benchmark::State &st)
{
    const size_t n = (size_t)st.range(0);
    Data d(n);
    // Associated data only through the AEAD interface.
    auto enc = Botan::AEAD_Mode::create_or_throw("AES-128/GCM", Botan::ENCRYPTION);
    enc->set_key(d.key, 16);
    Botan::secure_vector<uint8_t> buf;
    buf.reserve(16);
    for (auto _ : st) {
        // finish() appended the 16-byte tag last time, so the buffer is emptied to stand for a
        // message without plaintext again. Clearing keeps the capacity reserved above.
        buf.clear();
        enc->set_associated_data(d.in.data(), n);
        enc->start(d.iv, 12);
        enc->finish(buf);
        benchmark::DoNotOptimize(buf.data());
    }
    finish(st, n);
}

void Botan_GCM(benchmark::State &st)
{
    const size_t n = (size_t)st.range(0);
    Data d(n);
    auto enc = Botan::AEAD_Mode::create_or_throw("AES-128/GCM", Botan::ENCRYPTION);
    enc->set_key(d.key, 16);
    Botan::secure_vector<uint8_t> buf(d.in.begin(), d.in.end());
    buf.reserve(n + 16);
    for (auto _ : st) {
        // Drops the tag from the previous round, n + 16 back to n bytes. The old ciphertext then
        // serves as the next plaintext, which avoids a copy in the timed loop; GCM does the same
        // work whatever the data.
        buf.resize(n);
        enc->start(d.iv, 12);
        enc->finish(buf);
        benchmark::DoNotOptimize(buf.data());
    }
    finish(st, n);
}
#endif

void sizes(benchmark::internal::Benchmark *b) { b->Arg(1024)->Arg(16 * 1024); }

} // namespace

// The number picks the entry in kFamilies and kFamilyNames, and true selects the run with
// associated data only. The number and the name in the tag have to be kept in step by hand.
BENCHMARK_CAPTURE(Tsrn_GCM, gmac_4bit, 0, true)->Apply(sizes);
BENCHMARK_CAPTURE(Tsrn_GCM, gmac_clmul, 1, true)->Apply(sizes);
BENCHMARK_CAPTURE(Tsrn_GCM, gmac_avx, 2, true)->Apply(sizes);
BENCHMARK_CAPTURE(Tsrn_GCM, gmac_avx_128, 3, true)->Apply(sizes);
#ifdef HAVE_BENCH_GCRYPT
BENCHMARK_CAPTURE(Gcrypt_GCM, gmac, true)->Apply(sizes);
#endif
#ifdef HAVE_BENCH_NETTLE
BENCHMARK_CAPTURE(Nettle_GCM, gmac, true)->Apply(sizes);
#endif
#ifdef HAVE_BENCH_BOTAN
BENCHMARK(Botan_GMAC)->Apply(sizes);
#endif

// The same four families with mac_only false. AES goes through aes_ctr32 in each, so differences
// between these runs come from GHASH.
BENCHMARK_CAPTURE(Tsrn_GCM, encrypt_4bit, 0, false)->Apply(sizes);
BENCHMARK_CAPTURE(Tsrn_GCM, encrypt_clmul, 1, false)->Apply(sizes);
BENCHMARK_CAPTURE(Tsrn_GCM, encrypt_avx, 2, false)->Apply(sizes);
BENCHMARK_CAPTURE(Tsrn_GCM, encrypt_avx_128, 3, false)->Apply(sizes);
#ifdef HAVE_BENCH_GCRYPT
BENCHMARK_CAPTURE(Gcrypt_GCM, encrypt, false)->Apply(sizes);
#endif
#ifdef HAVE_BENCH_NETTLE
BENCHMARK_CAPTURE(Nettle_GCM, encrypt, false)->Apply(sizes);
#endif
#ifdef HAVE_BENCH_BOTAN
BENCHMARK(Botan_GCM)->Apply(sizes);
#endif

BENCHMARK_MAIN();
