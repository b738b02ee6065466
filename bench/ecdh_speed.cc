// ECDH and key generation on the built-in curves: every ECDH operation
// decodes and checks the peer's encoded point, then computes the shared
// secret, with 256 peer keys in rotation; Tessarn next to Nettle and
// Botan 2 in the same run.
//
//   ecdh_speed --benchmark_filter='/256'      every library on P-256
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_peers.h"
#include "crypto/ec.h"
#include "tessarn/crypto.h"

#ifdef HAVE_BENCH_NETTLE
#include <gmp.h>
#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>
#include <nettle/ecdsa.h>
#endif
#ifdef HAVE_BENCH_BOTAN
#include <botan/ecdh.h>
#include <botan/pubkey.h>
#include <botan/system_rng.h>
#endif

namespace {

// Number of peer keys in rotation. The loops index with i++ % kPeers, so iteration 256 starts
// again at the first key.
constexpr size_t kPeers = 256;

// Maps a curve size to the curve number that EC_KEY_new_by_curve_name takes. Any size other than
// 256 or 384 falls through to 716, which serves the 521 case.
int nid_of(int bits)
{
    return bits == 256 ? 415 : bits == 384 ? 715 : 716;
}

// Starts with an arrow because it continues the expression that BENCHMARK(...) leaves open. Each
// Arg becomes st.range(0) and a name suffix such as /256, which is what the filter matches.
#define CURVES ->Arg(256)->Arg(384)->Arg(521)->Unit(benchmark::kMicrosecond)

// The peers' public points in uncompressed form, the same for every library.
struct Peers {
    std::vector<std::vector<uint8_t>> enc;
    // Generates fresh keys and keeps just the encoded public halves. It runs before the timed
    // loop, so key generation does not count in the ECDH figures.
    explicit Peers(int bits)
    {
        for (size_t i = 0; i < kPeers; i++) {
            EC_KEY *k = EC_KEY_new_by_curve_name(nid_of(bits));
            EC_KEY_generate_key(k);
            unsigned char *buf = nullptr;
            const size_t n = EC_KEY_key2buf(k, EC_FORM_UNCOMPRESSED, &buf, nullptr);
            // Copies the encoding into the vector before the library's buffer is freed. With the
            // form byte and two coordinates, n is 65 for P-256, 97 for P-384 and 133 for P-521.
            enc.emplace_back(buf, buf + n);
            CRYPTO_free(buf, __FILE__, __LINE__);
            EC_KEY_free(k);
        }
    }
};

void BM_tessarn_ecdh(benchmark::State &st)
{
    const Peers peers((int)st.range(0));
    EC_KEY *key = EC_KEY_new_by_curve_name(nid_of((int)st.range(0)));
    EC_KEY_generate_key(key);
    const EC_GROUP *g = EC_KEY_get0_group(key);
    EC_POINT *peer = EC_POINT_new(g);
    BN_CTX *ctx = BN_CTX_create();
    // Large enough for the widest shared x coordinate: (521 + 7) / 8 = 66 bytes. P-256 fills 32 of
    // them and P-384 fills 48.
    unsigned char out[66];
    size_t i = 0;
    for (auto _ : st) {
        const auto &e = peers.enc[i++ % kPeers];
        // The short circuit keeps a failed decode from reaching the key computation, which would
        // otherwise run on a stale peer point.
        if (!EC_POINT_oct2point(g, peer, e.data(), e.size(), ctx) ||
            ECDH_compute_key(out, sizeof out, peer, key, nullptr) <= 0)
            st.SkipWithError("ECDH failed");
        benchmark::DoNotOptimize(out);
    }
    BN_CTX_release(ctx);
    EC_POINT_free(peer);
    EC_KEY_free(key);
}

void BM_tessarn_keygen(benchmark::State &st)
{
    // One key object is regenerated in place, so creating and freeing the object stays outside the
    // timing.
    EC_KEY *key = EC_KEY_new_by_curve_name(nid_of((int)st.range(0)));
    for (auto _ : st)
        if (!EC_KEY_generate_key(key))
            st.SkipWithError("generation failed");
    EC_KEY_free(key);
}

BENCHMARK(BM_tessarn_ecdh) CURVES;
BENCHMARK(BM_tessarn_keygen) CURVES;

#ifdef HAVE_BENCH_NETTLE
const ecc_curve *nettle_curve(int bits)
{
    return bits == 256 ? nettle_get_secp_256r1()
                       : bits == 384 ? nettle_get_secp_384r1() : nettle_get_secp_521r1();
}

// Nettle needs randomness only for key generation; a counter-based filler
// keeps the run reproducible.
void fill_random(void *, size_t n, uint8_t *dst)
{
    // The state is static, so successive calls continue one sequence instead of repeating the same
    // bytes.
    static uint64_t s = 0x9e3779b97f4a7c15ull;
    for (size_t i = 0; i < n; i++) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        // Takes the top byte because the low bits of a multiplicative generator modulo 2^64 have
        // short periods.
        dst[i] = uint8_t(s >> 56);
    }
}

void BM_nettle_ecdh(benchmark::State &st)
{
    const int bits = (int)st.range(0);
    const Peers peers(bits);
    const ecc_curve *ec = nettle_curve(bits);
    // Coordinate width in bytes, rounded up: 32, 48 or 66.
    const size_t flen = (size_t(bits) + 7) / 8;
    ecc_point pub, peer, r;
    ecc_scalar key;
    ecc_point_init(&pub, ec);
    ecc_point_init(&peer, ec);
    ecc_point_init(&r, ec);
    ecc_scalar_init(&key, ec);
    ecdsa_generate_keypair(&pub, &key, nullptr, fill_random);
    mpz_t x, y;
    mpz_inits(x, y, nullptr);
    size_t i = 0;
    for (auto _ : st) {
        const auto &e = peers.enc[i++ % kPeers];
        // Skips the form byte at offset 0, then reads x as big-endian bytes; y follows directly,
        // flen bytes later.
        mpz_import(x, flen, 1, 1, 0, 0, e.data() + 1);
        mpz_import(y, flen, 1, 1, 0, 0, e.data() + 1 + flen);
        if (!ecc_point_set(&peer, x, y))  // checks that the point is on the curve
            st.SkipWithError("bad point");
        ecc_point_mul(&r, &key, &peer);
        // The shared secret is the x coordinate alone, so y is not requested. This overwrites the
        // imported peer x, which the next iteration sets again.
        ecc_point_get(&r, x, nullptr);
        benchmark::DoNotOptimize(x);
    }
    mpz_clears(x, y, nullptr);
    ecc_scalar_clear(&key);
    ecc_point_clear(&r);
    ecc_point_clear(&peer);
    ecc_point_clear(&pub);
}

void BM_nettle_keygen(benchmark::State &st)
{
    const ecc_curve *ec = nettle_curve((int)st.range(0));
    ecc_point pub;
    ecc_scalar key;
    ecc_point_init(&pub, ec);
    ecc_scalar_init(&key, ec);
    for (auto _ : st)
        ecdsa_generate_keypair(&pub, &key, nullptr, fill_random);
    ecc_scalar_clear(&key);
    ecc_point_clear(&pub);
}

BENCHMARK(BM_nettle_ecdh) CURVES;
BENCHMARK(BM_nettle_keygen) CURVES;
#endif

#ifdef HAVE_BENCH_BOTAN
const char *botan_curve(int bits)
{
    return bits == 256 ? "secp256r1" : bits == 384 ? "secp384r1" : "secp521r1";
}

void BM_botan_ecdh(benchmark::State &st)
{
    const int bits = (int)st.range(0);
    const Peers peers(bits);
    Botan::System_RNG rng;
    const Botan::EC_Group group(botan_curve(bits));
    const Botan::ECDH_PrivateKey key(rng, group);
    // Raw selects no key derivation function, so the timing covers the curve work and not a hash.
    Botan::PK_Key_Agreement ka(key, rng, "Raw");
    size_t i = 0;
    for (auto _ : st) {
        const auto &e = peers.enc[i++ % kPeers];
        // Decodes and checks the peer point, then multiplies.
        benchmark::DoNotOptimize(ka.derive_key(0, e.data(), e.size()));
    }
}

void BM_botan_keygen(benchmark::State &st)
{
    Botan::System_RNG rng;
    const Botan::EC_Group group(botan_curve((int)st.range(0)));
    // A new key object is built and destroyed in every iteration, whereas the Tessarn and Nettle
    // loops write into an existing one.
    for (auto _ : st)
        benchmark::DoNotOptimize(Botan::ECDH_PrivateKey(rng, group));
}

BENCHMARK(BM_botan_ecdh) CURVES;
BENCHMARK(BM_botan_keygen) CURVES;
#endif

}  // namespace

BENCHMARK_MAIN();
