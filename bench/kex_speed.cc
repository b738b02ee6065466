// Key exchange through the high-level derive calls: ECDH P-256, X25519,
// X448 and ffdhe2048 with one context reused for every derive and with a
// fresh context per derive (init and peer check included), beside the
// primitive that does the work and beside Nettle, libsodium (X25519) and
// Botan 2 (ECDH, DH) in the same run; P-256 and X25519 key generation.
//
//   kex_speed --benchmark_filter='X25519'
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_peers.h"
#include "crypto/curve25519.h"
#include "crypto/curve448.h"
#include "crypto/ec.h"
#include "tessarn/dh.h"
#include "tessarn/ec.h"
#include "tessarn/evp.h"
#include "tessarn/evp_pkey.h"

#ifdef HAVE_BENCH_NETTLE
#include <gmp.h>
#include <nettle/curve25519.h>
#include <nettle/curve448.h>
#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>
#endif
#ifdef HAVE_BENCH_BOTAN
#include <botan/dh.h>
#include <botan/dl_group.h>
#include <botan/ecdh.h>
#include <botan/pubkey.h>
#include <botan/system_rng.h>
#endif

namespace {

// Times key agreement and key generation, with one index choosing the algorithm across the table,
// the labels and the branches of each benchmark. The derive benchmarks build a Pair, whose two
// keys come from keygen, then initialise a context on one key, give it the other as peer and
// derive. The primitive and other-library benchmarks prepare their own keys before the loop, so
// only the shared-secret computation is timed. Failures are reported through SkipWithError.
EVP_PKEY *keygen(const char *type, const char *group)
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
    EVP_PKEY *key = nullptr;
    // Both entries start as end markers, so without a group the list is empty, and with one the
    // second entry still terminates it.
    TSRN_PARAM params[2] = {TSRN_PARAM_construct_end(), TSRN_PARAM_construct_end()};
    if (group != nullptr)
        params[0] = TSRN_PARAM_construct_utf8_string("group", const_cast<char *>(group), 0);
    // The steps run in this order and stop at the first failure, in which case generate is not
    // reached and key stays null.
    if (ctx != nullptr && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_CTX_set_params(ctx, params) == 1)
        EVP_PKEY_generate(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    return key;
}

struct Kex {
    // A null group means the type alone fixes the curve, as with X25519 and X448.
    const char *type, *group;
};
// Arguments: 0 P-256, 1 X25519, 2 X448, 3 ffdhe2048.
constexpr Kex kKex[] = {{"EC", "P-256"}, {"X25519", nullptr}, {"X448", nullptr}, {"DH", "ffdhe2048"}};

// Owns two independently generated keys of one kind and frees both at the end of the scope. The
// derive benchmarks free their contexts before that happens.
struct Pair {
    EVP_PKEY *own, *peer;
    explicit Pair(int which)
        : own(keygen(kKex[which].type, kKex[which].group)),
          peer(keygen(kKex[which].type, kKex[which].group))
    {
    }
    ~Pair()
    {
        EVP_PKEY_free(own);
        EVP_PKEY_free(peer);
    }
};

void label(benchmark::State &st)
{
    // Must keep the order of kKex, since the same argument indexes both.
    static const char *const names[] = {"P-256", "X25519", "X448", "ffdhe2048"};
    st.SetLabel(names[st.range(0)]);
}

// Expands to the calls chained after BENCHMARK(...), registering indexes 0 to 3; the semicolon
// comes from the place of use.
#define KEX ->DenseRange(0, 3)->Unit(benchmark::kMicrosecond)

void BM_tessarn_derive_reused(benchmark::State &st)
{
    label(st);
    Pair p((int)st.range(0));
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, p.own, nullptr);
    // The peer is set once, after init, so its check stays outside the timed loop.
    if (EVP_PKEY_derive_init(ctx) != 1 || EVP_PKEY_derive_set_peer(ctx, p.peer) != 1)
        st.SkipWithError("set-up failed");
    // Large enough for every secret here; the longest is 256 bytes, from ffdhe2048.
    unsigned char out[512];
    for (auto _ : st) {
        // Set again each time because derive reads it as the buffer's capacity and overwrites it
        // with the secret's length.
        size_t len = sizeof(out);
        if (EVP_PKEY_derive(ctx, out, &len) != 1)
            st.SkipWithError("derive failed");
        benchmark::DoNotOptimize(out);
    }
    EVP_PKEY_CTX_free(ctx);
}
BENCHMARK(BM_tessarn_derive_reused) KEX;

void BM_tessarn_derive_fresh(benchmark::State &st)
{
    label(st);
    Pair p((int)st.range(0));
    unsigned char out[512];
    for (auto _ : st) {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, p.own, nullptr);
        size_t len = sizeof(out);
        if (EVP_PKEY_derive_init(ctx) != 1 || EVP_PKEY_derive_set_peer(ctx, p.peer) != 1 ||
            EVP_PKEY_derive(ctx, out, &len) != 1)
            st.SkipWithError("derive failed");
        // Reached on failure too, so each iteration releases the context it made; creation and
        // release are both part of the time.
        EVP_PKEY_CTX_free(ctx);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_tessarn_derive_fresh) KEX;

// The primitive under the provider, on the same kind of keys.
void BM_tessarn_primitive(benchmark::State &st)
{
    label(st);
    unsigned char out[512];
    const int which = (int)st.range(0);
    if (which == 0) {
        EC_KEY *a = EC_KEY_new_by_curve_name(415), *b = EC_KEY_new_by_curve_name(415);
        EC_KEY_generate_key(a);
        EC_KEY_generate_key(b);
        for (auto _ : st) {
            // A P-256 secret is one 32-byte field element, so any other return value counts as
            // failure.
            if (ECDH_compute_key(out, 32, EC_KEY_get0_public_key(b), a, nullptr) != 32)
                st.SkipWithError("ECDH failed");
            benchmark::DoNotOptimize(out);
        }
        EC_KEY_free(a);
        EC_KEY_free(b);
    } else if (which == 1 || which == 2) {
        // Key and secret sizes of X25519 and X448; the arrays are sized for the larger, and X25519
        // uses their first 32 bytes.
        const size_t n = which == 1 ? 32 : 56;
        uint8_t k[56], peer[56];
        for (size_t i = 0; i < n; i++)
            k[i] = (uint8_t)(i * 7 + 1);
        if (which == 1)
            tsrn_x25519_public_from_private(peer, k);
        else
            tsrn_x448_public_from_private(peer, k);
        // Changed after the public key was computed, so the loop does not pair a private key with
        // its own public key. Byte 3 goes from 22 (0x16) to 0x43, and clamping leaves that byte
        // alone.
        k[3] ^= 0x55;
        for (auto _ : st) {
            const int ok = which == 1 ? tsrn_x25519(out, k, peer) : tsrn_x448(out, k, peer);
            if (!ok)
                st.SkipWithError("X failed");
            benchmark::DoNotOptimize(out);
        }
    } else {
        DH *a = tsrn_dh_new_by_nid_ex(nullptr, 1126), *b = tsrn_dh_new_by_nid_ex(nullptr, 1126);
        DH_make_key(a);
        DH_make_key(b);
        const BIGNUM *pub = nullptr;
        // The public value is not freed here and is read throughout the loop, so b is released
        // only after the loop.
        DH_peek_keys(b, &pub, nullptr);
        for (auto _ : st) {
            // The padded form keeps leading zeros, so a 2048-bit group gives 256 bytes each time.
            if (DH_derive_secret_padded(out, pub, a) != 256)
                st.SkipWithError("DH failed");
            benchmark::DoNotOptimize(out);
        }
        DH_release(a);
        DH_release(b);
    }
}
BENCHMARK(BM_tessarn_primitive) KEX;

void BM_tessarn_keygen(benchmark::State &st)
{
    label(st);
    const Kex &k = kKex[st.range(0)];
    for (auto _ : st) {
        // Each iteration covers the whole of keygen, including creating and freeing its context,
        // plus the release of the key.
        EVP_PKEY *key = keygen(k.type, k.group);
        if (key == nullptr)
            st.SkipWithError("keygen failed");
        EVP_PKEY_free(key);
    }
}
BENCHMARK(BM_tessarn_keygen)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

#ifdef HAVE_BENCH_NETTLE
void BM_nettle(benchmark::State &st)
{
    label(st);
    const int which = (int)st.range(0);
    uint8_t out[66], k[56], peer[56];
    for (size_t i = 0; i < sizeof(k); i++)
        k[i] = (uint8_t)(i * 5 + 3);
    if (which == 0) {
        const ecc_curve *c = nettle_get_secp_256r1();
        ecc_scalar s;
        ecc_point g, r;
        ecc_scalar_init(&s, c);
        ecc_point_init(&g, c);
        ecc_point_init(&r, c);
        mpz_t z;
        // 48 hex digits make a scalar under 192 bits, well below the P-256 group order, so it is
        // in range for ecc_scalar_set.
        mpz_init_set_str(z, "1234567890abcdef1234567890abcdef1234567890abcdef", 16);
        ecc_scalar_set(&s, z);
        // Despite its name, g now holds s times the generator, so the loop times multiplication of
        // an ordinary point.
        ecc_point_mul_g(&g, &s);
        for (auto _ : st) {
            ecc_point_mul(&r, &s, &g);
            benchmark::DoNotOptimize(r);
        }
        mpz_clear(z);
        ecc_point_clear(&r);
        ecc_point_clear(&g);
        ecc_scalar_clear(&s);
    } else if (which == 1) {
        nettle_curve25519_mul_g(peer, k);
        k[3] ^= 0x55;
        for (auto _ : st) {
            nettle_curve25519_mul(out, k, peer);
            benchmark::DoNotOptimize(out);
        }
    } else if (which == 2) {
        nettle_curve448_mul_g(peer, k);
        k[3] ^= 0x55;
        for (auto _ : st) {
            nettle_curve448_mul(out, k, peer);
            benchmark::DoNotOptimize(out);
        }
    } else {
        // Registration stops at index 2, so this runs only if that range is widened.
        st.SkipWithError("no finite-field DH in Nettle");
    }
}
BENCHMARK(BM_nettle)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
#endif

#ifdef HAVE_BENCH_SODIUM
void BM_sodium_x25519(benchmark::State &st)
{
    st.SetLabel("X25519");
    if (!bench::sodium_ready()) {
        st.SkipWithError("libsodium unavailable");
        return;
    }
    uint8_t k[32], peer[32], out[32];
    for (size_t i = 0; i < 32; i++)
        k[i] = (uint8_t)(i * 5 + 3);
    crypto_scalarmult_base(peer, k);
    k[3] ^= 0x55;
    for (auto _ : st) {
        // Both the status and the output are consumed, so the call cannot be optimised away.
        benchmark::DoNotOptimize(crypto_scalarmult(out, k, peer));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_sodium_x25519)->Unit(benchmark::kMicrosecond);
#endif

#ifdef HAVE_BENCH_BOTAN
void BM_botan(benchmark::State &st)
{
    label(st);
    Botan::System_RNG rng;
    // Only 0 and 3 are registered, so the else branch below always means ffdhe2048.
    const int which = (int)st.range(0);
    std::unique_ptr<Botan::Private_Key> a;
    std::vector<uint8_t> peer;
    if (which == 0) {
        Botan::EC_Group g("secp256r1");
        auto ka = std::make_unique<Botan::ECDH_PrivateKey>(rng, g);
        Botan::ECDH_PrivateKey kb(rng, g);
        // Only the encoded public value is kept; kb itself is destroyed at the end of this block.
        peer = kb.public_value();
        a = std::move(ka);
    } else {
        Botan::DL_Group g("ffdhe/ietf/2048");
        auto ka = std::make_unique<Botan::DH_PrivateKey>(rng, g);
        Botan::DH_PrivateKey kb(rng, g);
        peer = kb.public_value();
        a = std::move(ka);
    }
    // Works with the key held by a, which is declared earlier and so outlives it. Raw means no key
    // derivation function is applied, leaving the plain shared secret as the result.
    Botan::PK_Key_Agreement agree(*a, rng, "Raw");
    for (auto _ : st)
        benchmark::DoNotOptimize(agree.derive_key(0, peer.data(), peer.size()));
}
BENCHMARK(BM_botan)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
