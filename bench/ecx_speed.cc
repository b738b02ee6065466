// X25519, Ed25519, X448 and Ed448 side by side with the independent
// libraries: X25519 shared secret (key parse and product), X25519 key
// generation with one derive, Ed25519 sign and verify on 64-byte messages,
// X448 and Ed448 sign and verify. Also the X25519 ladders and the Ed25519
// group forms alone, and the SHA-512 fetch that every Ed25519 call makes,
// to show its share of a signature.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_peers.h"
#include "crypto/curve25519.h"
#include "crypto/curve448.h"
#include "crypto/ecx.h"
#include "tessarn/evp.h"

#ifdef HAVE_BENCH_NETTLE
#include <nettle/curve25519.h>
#include <nettle/curve448.h>
#include <nettle/eddsa.h>
#endif
#ifdef HAVE_BENCH_BOTAN
#include <botan/curve25519.h>
#include <botan/ed25519.h>
#endif

namespace {

// Returns a fixed 64-byte pattern used as key material, the same on every run. Byte i is (i * 29 +
// 3) mod 256, so it starts 3, 32, 61, and byte 9 wraps from 264 to 8. The argument only documents
// how much the caller reads; it must not go past 64 bytes.
const uint8_t *seed(size_t n)
{
    static std::vector<uint8_t> s = [] {
        std::vector<uint8_t> v(64);
        for (size_t i = 0; i < v.size(); i++)
            v[i] = static_cast<uint8_t>(i * 29 + 3);
        return v;
    }();
    (void)n;
    return s.data();
}

// Returns a public key whose private half is the seed pattern moved by one byte, so the peer
// differs from the local key.
const uint8_t *peer25519()
{
    static uint8_t p[32];
    // The static initialiser acts as a run-once guard: the first call fills p, later ones skip the
    // lambda.
    static bool done = [] {
        tsrn_x25519_public_from_private(p, seed(32) + 1);
        return true;
    }();
    (void)done;
    return p;
}

// Same scheme for X448. Starting at byte 1 and reading 56 bytes ends at byte 56, still inside the
// 64-byte pattern.
const uint8_t *peer448()
{
    static uint8_t p[56];
    static bool done = [] {
        tsrn_x448_public_from_private(p, seed(56) + 1);
        return true;
    }();
    (void)done;
    return p;
}

const uint8_t *msg64()
{
    return bench::data().data();
}

// ---- X25519: the peer's key is parsed into a key record and multiplied ----

void x25519_tsrn(benchmark::State &st)
{
    // The local key is loaded once, outside the loop. Only the work that depends on the peer is
    // timed.
    ECX_KEY *own = tsrn_ecx_key_op(nullptr, seed(32), 32, 1034, ECX_LOAD_PRIVATE, nullptr, nullptr);
    uint8_t out[32];
    size_t n;
    for (auto _ : st) {
        // The peer record is created and freed in every iteration because parsing the received key
        // is part of the operation measured.
        ECX_KEY *peer = tsrn_ecx_key_op(nullptr, peer25519(), 32, 1034, ECX_LOAD_PUBLIC, nullptr, nullptr);
        tsrn_ecx_compute_key(peer, own, 32, out, &n, sizeof(out));
        tsrn_ecx_key_free(peer);
        benchmark::DoNotOptimize(out);
    }
    tsrn_ecx_key_free(own);
}
BENCHMARK(x25519_tsrn);

// Key generation and one derive: a fresh private key is loaded (its
// public key computed), the peer's key parsed and the secret derived.
void x25519_keygen_derive_tsrn(benchmark::State &st)
{
    uint8_t priv[32], out[32];
    std::memcpy(priv, seed(32), 32);
    size_t n;
    for (auto _ : st) {
        // Changes the private key between iterations; the byte wraps from 255 to 0.
        priv[0]++;
        ECX_KEY *own = tsrn_ecx_key_op(nullptr, priv, 32, 1034, ECX_LOAD_PRIVATE, nullptr, nullptr);
        ECX_KEY *peer = tsrn_ecx_key_op(nullptr, peer25519(), 32, 1034, ECX_LOAD_PUBLIC, nullptr, nullptr);
        tsrn_ecx_compute_key(peer, own, 32, out, &n, sizeof(out));
        // Marks the computed public key as used while the record still exists; it has to come
        // before own is freed.
        benchmark::DoNotOptimize(own->public_key);
        tsrn_ecx_key_free(peer);
        tsrn_ecx_key_free(own);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(x25519_keygen_derive_tsrn);

// Calls the ladder directly on the raw bytes. Comparing it with x25519_tsrn shows what key records
// and dispatch add.
void x25519_ladder51_tsrn(benchmark::State &st)
{
    uint8_t out[32];
    for (auto _ : st) {
        x25519_ladder_51(out, seed(32), peer25519());
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(x25519_ladder51_tsrn);

void x25519_ladder64_tsrn(benchmark::State &st)
{
    // This ladder uses instructions that not every processor has. The check must come first,
    // because running it without them would stop the whole program; skipping lets the remaining
    // benchmarks go on.
    if (!fe25519_64_available()) {
        st.SkipWithError("no BMI2/ADX");
        return;
    }
    uint8_t out[32];
    for (auto _ : st) {
        x25519_ladder_64(out, seed(32), peer25519());
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(x25519_ladder64_tsrn);

void x25519_ladder_ifma_tsrn(benchmark::State &st)
{
    // The same guard for the AVX-512 ladder, which needs its own processor check.
    if (!x25519_ifma_available()) {
        st.SkipWithError("no AVX512IFMA/VL");
        return;
    }
    uint8_t out[32];
    for (auto _ : st) {
        x25519_ladder_ifma(out, seed(32), peer25519());
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(x25519_ladder_ifma_tsrn);

#ifdef HAVE_BENCH_SODIUM
void x25519_sodium(benchmark::State &st)
{
    bench::sodium_ready();
    uint8_t out[32];
    for (auto _ : st) {
        benchmark::DoNotOptimize(crypto_scalarmult_curve25519(out, seed(32), peer25519()));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(x25519_sodium);
#endif

#ifdef HAVE_BENCH_SODIUM
void x25519_keygen_derive_sodium(benchmark::State &st)
{
    bench::sodium_ready();
    uint8_t priv[32], pub[32], out[32];
    std::memcpy(priv, seed(32), 32);
    for (auto _ : st) {
        priv[0]++;
        // The first product gives the public key and the second the shared secret, the same two
        // multiplications as in the Tessarn version.
        benchmark::DoNotOptimize(crypto_scalarmult_curve25519_base(pub, priv));
        benchmark::DoNotOptimize(crypto_scalarmult_curve25519(out, priv, peer25519()));
        benchmark::DoNotOptimize(pub);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(x25519_keygen_derive_sodium);
#endif

#ifdef HAVE_BENCH_NETTLE
void x25519_nettle(benchmark::State &st)
{
    uint8_t out[32];
    for (auto _ : st) {
        // Nettle takes raw bytes for both the scalar and the peer, so no key object is built or
        // freed in this loop.
        nettle_curve25519_mul(out, seed(32), peer25519());
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(x25519_nettle);

void x448_nettle(benchmark::State &st)
{
    uint8_t out[56];
    for (auto _ : st) {
        nettle_curve448_mul(out, seed(56), peer448());
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(x448_nettle);
#endif

#ifdef HAVE_BENCH_BOTAN
void x25519_botan(benchmark::State &st)
{
    uint8_t out[32];
    for (auto _ : st) {
        // Uses Botan's low-level function rather than its key classes, so the figure excludes
        // object set-up.
        Botan::curve25519_donna(out, seed(32), peer25519());
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(x25519_botan);
#endif

void x448_tsrn(benchmark::State &st)
{
    // Follows the X25519 pattern with 56-byte keys: own key loaded once, peer parsed in each
    // iteration.
    ECX_KEY *own = tsrn_ecx_key_op(nullptr, seed(56), 56, 1035, ECX_LOAD_PRIVATE, nullptr, nullptr);
    uint8_t out[56];
    size_t n;
    for (auto _ : st) {
        ECX_KEY *peer = tsrn_ecx_key_op(nullptr, peer448(), 56, 1035, ECX_LOAD_PUBLIC, nullptr, nullptr);
        tsrn_ecx_compute_key(peer, own, 56, out, &n, sizeof(out));
        tsrn_ecx_key_free(peer);
        benchmark::DoNotOptimize(out);
    }
    tsrn_ecx_key_free(own);
}
BENCHMARK(x448_tsrn);

// ---- Ed25519 on 64-byte messages ----

struct Ed25519Key {
    uint8_t pub[32];
    uint8_t sig[64];
    Ed25519Key()
    {
        // The public key has to be computed first, because signing takes it as an input and hashes
        // it into the signature.
        tsrn_ed25519_public_from_private(nullptr, pub, seed(32), nullptr);
        tsrn_ed25519_sign(sig, msg64(), 64, pub, seed(32), 0, 0, 0, nullptr, 0, nullptr, nullptr);
    }
};
const Ed25519Key &ed25519_key()
{
    // Built on the first call; later calls return the same object.
    static const Ed25519Key k;
    return k;
}

void ed25519_sign_tsrn(benchmark::State &st)
{
    uint8_t sig[64];
    for (auto _ : st) {
        tsrn_ed25519_sign(sig, msg64(), 64, ed25519_key().pub, seed(32), 0, 0, 0, nullptr, 0, nullptr,
                          nullptr);
        benchmark::DoNotOptimize(sig);
    }
}
BENCHMARK(ed25519_sign_tsrn);

void ed25519_verify_tsrn(benchmark::State &st)
{
    for (auto _ : st)
        benchmark::DoNotOptimize(tsrn_ed25519_verify(msg64(), 64, ed25519_key().sig, ed25519_key().pub,
                                                     0, 0, 0, nullptr, 0, nullptr, nullptr));
}
BENCHMARK(ed25519_verify_tsrn);

// The group part of signing (a B and its encoding) and of verification
// (s B - h A) on each MULX field form alone.
void ed25519_group_bench(benchmark::State &st, bool verify, bool radix64)
{
    // Only the radix-64 form depends on the processor, so the radix-51 cases run everywhere.
    if (radix64 && !fe25519_64_available()) {
        st.SkipWithError("no BMI2/ADX");
        return;
    }
    uint8_t a[32], out[32];
    std::memcpy(a, seed(32), 32);
    // Clears the top three bits to keep the scalar below 2^253. The seed's last byte is 31 * 29 +
    // 3 = 902, or 0x86 modulo 256, which becomes 0x06; the value is then below 2^252 and so below
    // the group order.
    a[31] &= 0x1f;
    for (auto _ : st) {
        // The same scalar stands in for both s and h. The result is no real signature check, but
        // the work has the same shape: two scalars, the base point and the public key.
        if (verify)
            benchmark::DoNotOptimize((radix64 ? ed25519_verify_point_64 : ed25519_verify_point_51)(
                out, a, ed25519_key().pub, a));
        else
            (radix64 ? ed25519_base_encode_64 : ed25519_base_encode_51)(out, a);
        benchmark::DoNotOptimize(out);
    }
}
// The two flags are verify and radix64, in that order, and the label names the combination.
BENCHMARK_CAPTURE(ed25519_group_bench, base51_tsrn, false, false);
BENCHMARK_CAPTURE(ed25519_group_bench, base64_tsrn, false, true);
BENCHMARK_CAPTURE(ed25519_group_bench, verify51_tsrn, true, false);
BENCHMARK_CAPTURE(ed25519_group_bench, verify64_tsrn, true, true);

// The per-call digest set-up of Ed25519: fetch SHA-512, make and free a context.
void ed25519_sha512_fetch_tsrn(benchmark::State &st)
{
    // Compare this time with a full signature to see how much of a call goes to digest set-up. No
    // data is hashed here.
    for (auto _ : st) {
        EVP_MD *md = EVP_MD_fetch(nullptr, "SHA512", nullptr);
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        benchmark::DoNotOptimize(md);
        EVP_MD_CTX_free(ctx);
        EVP_MD_free(md);
    }
}
BENCHMARK(ed25519_sha512_fetch_tsrn);

#ifdef HAVE_BENCH_SODIUM
void ed25519_sign_sodium(benchmark::State &st)
{
    bench::sodium_ready();
    uint8_t pk[32], sk[64], sig[64];
    // libsodium signs with a 64-byte secret key made of the seed and the public key, so the seed
    // is expanded once before timing.
    crypto_sign_seed_keypair(pk, sk, seed(32));
    for (auto _ : st) {
        crypto_sign_detached(sig, nullptr, msg64(), 64, sk);
        benchmark::DoNotOptimize(sig);
    }
}
BENCHMARK(ed25519_sign_sodium);

void ed25519_verify_sodium(benchmark::State &st)
{
    bench::sodium_ready();
    for (auto _ : st)
        benchmark::DoNotOptimize(
            crypto_sign_verify_detached(ed25519_key().sig, msg64(), 64, ed25519_key().pub));
}
BENCHMARK(ed25519_verify_sodium);
#endif

#ifdef HAVE_BENCH_NETTLE
void ed25519_sign_nettle(benchmark::State &st)
{
    uint8_t sig[64];
    for (auto _ : st) {
        // Nettle takes the public key and the 32-byte seed separately, and the message length
        // before the message.
        nettle_ed25519_sha512_sign(ed25519_key().pub, seed(32), 64, msg64(), sig);
        benchmark::DoNotOptimize(sig);
    }
}
BENCHMARK(ed25519_sign_nettle);

void ed25519_verify_nettle(benchmark::State &st)
{
    for (auto _ : st)
        benchmark::DoNotOptimize(
            nettle_ed25519_sha512_verify(ed25519_key().pub, 64, msg64(), ed25519_key().sig));
}
BENCHMARK(ed25519_verify_nettle);
#endif

#ifdef HAVE_BENCH_BOTAN
void ed25519_sign_botan(benchmark::State &st)
{
    uint8_t pk[32], sk[64], sig[64];
    // Botan also wants a 64-byte secret key, prepared here from the same seed outside the loop.
    Botan::ed25519_gen_keypair(pk, sk, seed(32));
    for (auto _ : st) {
        // The final null pointer and zero length mean that no domain separation prefix is used,
        // which gives plain Ed25519.
        Botan::ed25519_sign(sig, msg64(), 64, sk, nullptr, 0);
        benchmark::DoNotOptimize(sig);
    }
}
BENCHMARK(ed25519_sign_botan);

void ed25519_verify_botan(benchmark::State &st)
{
    for (auto _ : st)
        benchmark::DoNotOptimize(
            Botan::ed25519_verify(msg64(), 64, ed25519_key().sig, ed25519_key().pub, nullptr, 0));
}
BENCHMARK(ed25519_verify_botan);
#endif

// ---- Ed448 on 64-byte messages ----

struct Ed448Key {
    uint8_t pub[57];
    uint8_t sig[114];
    Ed448Key()
    {
        tsrn_ed448_public_from_private(nullptr, pub, seed(57), nullptr);
        tsrn_ed448_sign(nullptr, sig, msg64(), 64, pub, seed(57), nullptr, 0, 0, nullptr);
    }
};
const Ed448Key &ed448_key()
{
    static const Ed448Key k;
    return k;
}

void ed448_sign_tsrn(benchmark::State &st)
{
    uint8_t sig[114];
    for (auto _ : st) {
        // Reads 57 bytes of the seed pattern, the longest private key used in these benchmarks.
        tsrn_ed448_sign(nullptr, sig, msg64(), 64, ed448_key().pub, seed(57), nullptr, 0, 0, nullptr);
        benchmark::DoNotOptimize(sig);
    }
}
BENCHMARK(ed448_sign_tsrn);

void ed448_verify_tsrn(benchmark::State &st)
{
    for (auto _ : st)
        benchmark::DoNotOptimize(tsrn_ed448_verify(nullptr, msg64(), 64, ed448_key().sig,
                                                   ed448_key().pub, nullptr, 0, 0, nullptr));
}
BENCHMARK(ed448_verify_tsrn);

#ifdef HAVE_BENCH_NETTLE
void ed448_sign_nettle(benchmark::State &st)
{
    uint8_t sig[114];
    for (auto _ : st) {
        // Signs with the same seed and public key as the Tessarn run, so both do the same Ed448
        // operation on the same message.
        nettle_ed448_shake256_sign(ed448_key().pub, seed(57), 64, msg64(), sig);
        benchmark::DoNotOptimize(sig);
    }
}
BENCHMARK(ed448_sign_nettle);

void ed448_verify_nettle(benchmark::State &st)
{
    for (auto _ : st)
        benchmark::DoNotOptimize(
            nettle_ed448_shake256_verify(ed448_key().pub, 64, msg64(), ed448_key().sig));
}
BENCHMARK(ed448_verify_nettle);
#endif

}  // namespace
// Supplies main, which reads the command-line flags and runs the benchmarks registered above
// during static initialisation.
BENCHMARK_MAIN();
