// The post-quantum algorithms through the high-level API, beside their
// primitives in the same run, in time-stamp-counter cycles per operation
// (median over the iterations):
//   ML-KEM-768 key generation, encapsulation, decapsulation;
//   ML-DSA-65 signing and verification (1 KiB message);
//   SLH-DSA-SHA2-128f signing and verification (1 KiB message);
//   X25519MLKEM768 and SecP256r1MLKEM768 encapsulation and decapsulation,
//   with their classic halves (hybrid minus ML-KEM through the API) beside
//   libsodium's X25519 and Nettle's and Botan 2's P-256 (key generation plus
//   one agreement for encapsulation, one agreement for decapsulation).
// At the end the ratios are printed: API cycles / primitive cycles (goal
// at most 1.05) and peer cycles / our classic half (above 1: we are faster).
#include <benchmark/benchmark.h>
#include <x86intrin.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_peers.h"
#include "crypto/evp_pkey.h"
#include "crypto/ml_dsa.h"
#include "crypto/ml_kem.h"
#include "crypto/slh_dsa.h"
#include "tessarn/evp.h"

#ifdef HAVE_BENCH_NETTLE
#include <gmp.h>
#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>
#include <nettle/ecdsa.h>
#include <nettle/knuth-lfib.h>
#endif
#ifdef HAVE_BENCH_BOTAN
#include <botan/auto_rng.h>
#include <botan/ecdh.h>
#include <botan/pubkey.h>
#endif

namespace {

// Filled by cycles() while the benchmarks run and read by ratio(), fastest() and main()
// afterwards. The names are the only link between the two sides, so a name spelled differently in
// one place makes its row vanish without a message. When the library calls a benchmark function
// several times to settle the iteration count, the last call's median overwrites the earlier ones.
std::map<std::string, double> g_cycles;

// Median cycles of op over the benchmark's iterations, recorded by name.
template <typename Op> void cycles(benchmark::State &st, const std::string &name, Op op)
{
    // One sample is kept per iteration and the median is read from index size/2, so there must be
    // at least one. A caller that has called SkipWithError must not come here, as the loop would
    // then make no pass and leave the vector empty.
    std::vector<uint64_t> t;
    for (auto _ : st) {
        const uint64_t a = __rdtsc();
        op();
        // The counter is read before push_back runs, so growing the vector is not part of the
        // sample.
        t.push_back(__rdtsc() - a);
    }
    // Partial ordering is enough to place the middle element. With an even count this is the upper
    // of the two middle values: 4 samples give index 2, the third smallest.
    std::nth_element(t.begin(), t.begin() + (long)t.size() / 2, t.end());
    st.counters["cyc_median"] = (double)t[t.size() / 2];
    g_cycles[name] = (double)t[t.size() / 2];
}

// The caller owns the key and frees it with EVP_PKEY_free, except for keys held by shared_key().
// Null means that generation failed.
EVP_PKEY *keygen(const char *type)
{
    return EVP_PKEY_Q_keygen(nullptr, nullptr, type);
}

// ---- ML-KEM-768 ----

void BM_api_mlkem_keygen(benchmark::State &st)
{
    cycles(st, "api mlkem keygen", [] { EVP_PKEY_free(keygen("ML-KEM-768")); });
}

void BM_prim_mlkem_keygen(benchmark::State &st)
{
    // Allocation and release are inside the timed body because the API row also creates and frees
    // its key on each pass.
    cycles(st, "prim mlkem keygen", [] {
        ML_KEM_KEY *k = tsrn_ml_kem_key_new(nullptr, nullptr, ML_KEM_768_TYPE);
        tsrn_ml_kem_genkey(nullptr, 0, k);
        tsrn_ml_kem_key_free(k);
    });
}

// Encapsulation and decapsulation through the API for any KEM key type.
void api_kem(benchmark::State &st, const char *type, const std::string &name, bool decap)
{
    EVP_PKEY *k = keygen(type);
    EVP_PKEY_CTX *enc = EVP_PKEY_CTX_new_from_pkey(nullptr, k, nullptr);
    EVP_PKEY_CTX *dec = EVP_PKEY_CTX_new_from_pkey(nullptr, k, nullptr);
    size_t ctlen = 0, slen = 0;
    // The order matters: a null key stops the chain before either context is used. The last call
    // passes null buffers and so just fetches the two lengths that size ct and s.
    if (k == nullptr || EVP_PKEY_encapsulate_init(enc, nullptr) <= 0 ||
        EVP_PKEY_decapsulate_init(dec, nullptr) <= 0 ||
        EVP_PKEY_encapsulate(enc, nullptr, &ctlen, nullptr, &slen) <= 0) {
        st.SkipWithError("no key");
    } else {
        // This first encapsulation does two jobs: it proves that the operation works before timing
        // starts, and it leaves in ct a valid ciphertext for the decapsulation loop to open.
        std::vector<unsigned char> ct(ctlen), s(slen);
        if (EVP_PKEY_encapsulate(enc, ct.data(), &ctlen, s.data(), &slen) <= 0)
            st.SkipWithError("encapsulation fails");
        else if (decap)
            cycles(st, name, [&] {
                // The length is both input and output, so each pass starts again from the full
                // buffer size.
                size_t l = s.size();
                EVP_PKEY_decapsulate(dec, s.data(), &l, ct.data(), ct.size());
            });
        else
            cycles(st, name, [&] {
                size_t c = ct.size(), l = s.size();
                EVP_PKEY_encapsulate(enc, ct.data(), &c, s.data(), &l);
            });
    }
    // Reached on the failure paths as well as after a timed run, so all three objects are released
    // once whatever happened above.
    EVP_PKEY_CTX_free(enc);
    EVP_PKEY_CTX_free(dec);
    EVP_PKEY_free(k);
}

void BM_api_mlkem_encap(benchmark::State &st)
{
    api_kem(st, "ML-KEM-768", "api mlkem encap", false);
}

void BM_api_mlkem_decap(benchmark::State &st)
{
    api_kem(st, "ML-KEM-768", "api mlkem decap", true);
}

void BM_prim_mlkem(benchmark::State &st)
{
    const bool decap = st.range(0) != 0;
    ML_KEM_KEY *k = tsrn_ml_kem_key_new(nullptr, nullptr, ML_KEM_768_TYPE);
    tsrn_ml_kem_genkey(nullptr, 0, k);
    // FIPS 203 fixes these sizes for ML-KEM-768: a 1088-byte ciphertext and a 32-byte shared
    // secret. Another parameter set needs another ciphertext size here.
    unsigned char ct[1088], s[32];
    // Run once before the branch so that the decapsulation loop has a ciphertext made for this
    // key.
    tsrn_ml_kem_encap_rand(ct, sizeof(ct), s, sizeof(s), k);
    if (decap)
        cycles(st, "prim mlkem decap", [&] { tsrn_ml_kem_decap(s, 32, ct, sizeof(ct), k); });
    else
        cycles(st, "prim mlkem encap",
               [&] { tsrn_ml_kem_encap_rand(ct, sizeof(ct), s, 32, k); });
    tsrn_ml_kem_key_free(k);
}

// ---- signatures ----

const std::vector<unsigned char> kMsg(1024, 0x5c);

// One key per signature type, shared by the API and the primitive runs.
EVP_PKEY *shared_key(const char *type)
{
    static std::map<std::string, EVP_PKEY *> keys;
    // The reference names the map's own slot, so assigning to k stores the key for later calls. A
    // failed generation leaves null in the slot, and the next call tries again. Callers borrow the
    // key and must not free it.
    EVP_PKEY *&k = keys[type];
    if (k == nullptr)
        k = keygen(type);
    return k;
}

// Deterministic signing with the shared key: ML-DSA's rejection loop then
// runs the same number of rounds as the primitive's signature of the same
// message.
void api_sig(benchmark::State &st, const char *type, const std::string &name, bool verify)
{
    int one = 1;
    // The parameter holds the address of one, so that variable has to live as long as det is in
    // use, which includes every signing pass below.
    const TSRN_PARAM det[] = {TSRN_PARAM_construct_int("deterministic", &one),
                              TSRN_PARAM_construct_end()};
    EVP_PKEY *k = shared_key(type);
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    std::vector<unsigned char> sig(EVP_PKEY_get_size(k) > 0 ? (size_t)EVP_PKEY_get_size(k) : 1);
    size_t len = sig.size();
    // The trial signature checks the whole path before timing and is the one that the verify loop
    // checks. It also sets len to the real signature length.
    if (k == nullptr ||
        EVP_DigestSignInit_ex(md, nullptr, nullptr, nullptr, nullptr, k, det) <= 0 ||
        EVP_DigestSign(md, sig.data(), &len, kMsg.data(), kMsg.size()) <= 0) {
        st.SkipWithError("no signature");
    } else if (verify) {
        // Context creation, initialisation and release are timed too, so the row shows what a
        // caller of the high-level API pays for one complete operation. The signing branch does
        // the same.
        cycles(st, name, [&] {
            EVP_MD_CTX *v = EVP_MD_CTX_new();
            EVP_DigestVerifyInit_ex(v, nullptr, nullptr, nullptr, nullptr, k, nullptr);
            EVP_DigestVerify(v, sig.data(), len, kMsg.data(), kMsg.size());
            EVP_MD_CTX_free(v);
        });
    } else {
        cycles(st, name, [&] {
            EVP_MD_CTX *s = EVP_MD_CTX_new();
            size_t l = sig.size();
            EVP_DigestSignInit_ex(s, nullptr, nullptr, nullptr, nullptr, k, det);
            EVP_DigestSign(s, sig.data(), &l, kMsg.data(), kMsg.size());
            EVP_MD_CTX_free(s);
        });
    }
    EVP_MD_CTX_free(md);
}

void BM_api_mldsa(benchmark::State &st)
{
    api_sig(st, "ML-DSA-65", st.range(0) ? "api mldsa verify" : "api mldsa sign", st.range(0));
}

void BM_prim_mldsa(benchmark::State &st)
{
    // The primitive works on the key data inside the shared EVP key, so both rows use identical
    // key material. The pointer is borrowed and is not released here.
    const auto *k = static_cast<const ML_DSA_KEY *>(shared_key("ML-DSA-65")->keydata);
    // An ML-DSA-65 signature is 3309 bytes long (FIPS 204).
    std::vector<unsigned char> sig(3309);
    size_t len = 0;
    // The same rnd goes into every call, so each pass repeats the same signature and the same
    // number of rejection rounds.
    const unsigned char rnd[32] = {0};
    tsrn_ml_dsa_sign(k, 0, kMsg.data(), kMsg.size(), nullptr, 0, rnd, 32, 1, sig.data(), &len,
                     sig.size());
    if (st.range(0))
        cycles(st, "prim mldsa verify", [&] {
            tsrn_ml_dsa_verify(k, 0, kMsg.data(), kMsg.size(), nullptr, 0, 1, sig.data(), len);
        });
    else
        cycles(st, "prim mldsa sign", [&] {
            tsrn_ml_dsa_sign(k, 0, kMsg.data(), kMsg.size(), nullptr, 0, rnd, 32, 1, sig.data(),
                             &len, sig.size());
        });
}

void BM_api_slhdsa(benchmark::State &st)
{
    api_sig(st, "SLH-DSA-SHA2-128f", st.range(0) ? "api slhdsa verify" : "api slhdsa sign",
            st.range(0));
}

void BM_prim_slhdsa(benchmark::State &st)
{
    const auto *k = static_cast<const SLH_DSA_KEY *>(shared_key("SLH-DSA-SHA2-128f")->keydata);
    // One hash context serves the first signature and all timed passes, and is freed after the
    // loop. Its creation is therefore outside the primitive's figure.
    SLH_DSA_HASH_CTX *h = tsrn_slh_dsa_hash_ctx_new(k);
    // A signature of the SHA2-128f parameter set is 17088 bytes long (FIPS 205).
    std::vector<unsigned char> sig(17088);
    size_t len = 0;
    tsrn_slh_dsa_sign(h, kMsg.data(), kMsg.size(), nullptr, 0, nullptr, 1, sig.data(), &len,
                      sig.size());
    if (st.range(0))
        cycles(st, "prim slhdsa verify", [&] {
            tsrn_slh_dsa_verify(h, kMsg.data(), kMsg.size(), nullptr, 0, 1, sig.data(), len);
        });
    else
        cycles(st, "prim slhdsa sign", [&] {
            tsrn_slh_dsa_sign(h, kMsg.data(), kMsg.size(), nullptr, 0, nullptr, 1, sig.data(), &len,
                              sig.size());
        });
    tsrn_slh_dsa_hash_ctx_free(h);
}

// ---- hybrids and the classic peers ----

void BM_api_hybrid(benchmark::State &st)
{
    // The first argument picks the group and the second the operation, so {1, 0} records "api
    // SecP256r1MLKEM768 encap". main() rebuilds exactly this string to find the result.
    const char *type = st.range(0) ? "SecP256r1MLKEM768" : "X25519MLKEM768";
    const bool decap = st.range(1) != 0;
    api_kem(st, type, std::string("api ") + type + (decap ? " decap" : " encap"), decap);
}

#ifdef HAVE_BENCH_SODIUM
void BM_sodium_x25519(benchmark::State &st)
{
    if (!bench::sodium_ready()) {
        st.SkipWithError("libsodium");
        return;
    }
    const bool decap = st.range(0) != 0;
    unsigned char sk[32], pk[32], peer[32], out[32];
    randombytes_buf(sk, 32);
    // The peer's public key comes from the first sk. Decapsulation keeps that sk and does one
    // multiplication per pass; encapsulation draws a new sk each time and does two, one for the
    // public key and one for the agreement.
    crypto_scalarmult_base(peer, sk);
    cycles(st, decap ? "sodium x25519 decap" : "sodium x25519 encap", [&] {
        if (!decap) {
            randombytes_buf(sk, 32);
            crypto_scalarmult_base(pk, sk);
        }
        benchmark::DoNotOptimize(crypto_scalarmult(out, sk, peer));
    });
}
BENCHMARK(BM_sodium_x25519)->Arg(0)->Arg(1);
#endif

#ifdef HAVE_BENCH_NETTLE
void BM_nettle_p256(benchmark::State &st)
{
    const bool decap = st.range(0) != 0;
    const ecc_curve *ec = nettle_get_secp_256r1();
    ecc_point pub, peer, r;
    ecc_scalar key, pkey;
    ecc_point_init(&pub, ec);
    ecc_point_init(&peer, ec);
    ecc_point_init(&r, ec);
    ecc_scalar_init(&key, ec);
    ecc_scalar_init(&pkey, ec);
    knuth_lfib_ctx lfib;
    knuth_lfib_init(&lfib, 64);
    // Nettle passes the generator state as a void pointer, and this lambda casts it back. The
    // lambda captures nothing, which is what lets it convert to a plain function pointer.
    nettle_random_func *random = [](void *c, size_t n, uint8_t *dst) {
        knuth_lfib_random(static_cast<knuth_lfib_ctx *>(c), n, dst);
    };
    ecdsa_generate_keypair(&peer, &pkey, &lfib, random);
    // Decapsulation uses this key on every pass, while encapsulation overwrites it with a fresh
    // pair inside the timed body.
    ecdsa_generate_keypair(&pub, &key, &lfib, random);
    mpz_t x;
    mpz_init(x);
    cycles(st, decap ? "nettle p256 decap" : "nettle p256 encap", [&] {
        if (!decap)
            ecdsa_generate_keypair(&pub, &key, &lfib, random);
        ecc_point_mul(&r, &key, &peer);
        // An ECDH secret is the x-coordinate alone, so y is not requested.
        ecc_point_get(&r, x, nullptr);
    });
    mpz_clear(x);
    ecc_scalar_clear(&pkey);
    ecc_scalar_clear(&key);
    ecc_point_clear(&r);
    ecc_point_clear(&peer);
    ecc_point_clear(&pub);
}
BENCHMARK(BM_nettle_p256)->Arg(0)->Arg(1);
#endif

#ifdef HAVE_BENCH_BOTAN
void BM_botan_p256(benchmark::State &st)
{
    const bool decap = st.range(0) != 0;
    Botan::AutoSeeded_RNG rng;
    const Botan::EC_Group group("secp256r1");
    const Botan::ECDH_PrivateKey peer(rng, group);
    const std::vector<uint8_t> peer_pub = peer.public_value();
    Botan::ECDH_PrivateKey own(rng, group);
    cycles(st, decap ? "botan p256 decap" : "botan p256 encap", [&] {
        if (decap) {
            // "Raw" applies no key derivation, so the agreement itself is measured. The peer's
            // point is passed as encoded bytes, and decoding it is part of the time.
            Botan::PK_Key_Agreement ka(own, rng, "Raw");
            benchmark::DoNotOptimize(ka.derive_key(0, peer_pub));
        } else {
            Botan::ECDH_PrivateKey eph(rng, group);
            Botan::PK_Key_Agreement ka(eph, rng, "Raw");
            benchmark::DoNotOptimize(ka.derive_key(0, peer_pub));
        }
    });
}
BENCHMARK(BM_botan_p256)->Arg(0)->Arg(1);
#endif

BENCHMARK(BM_api_mlkem_keygen);
BENCHMARK(BM_prim_mlkem_keygen);
BENCHMARK(BM_api_mlkem_encap);
BENCHMARK(BM_api_mlkem_decap);
BENCHMARK(BM_prim_mlkem)->Arg(0)->Arg(1);
BENCHMARK(BM_api_mldsa)->Arg(0)->Arg(1);
BENCHMARK(BM_prim_mldsa)->Arg(0)->Arg(1);
BENCHMARK(BM_api_slhdsa)->Arg(0)->Arg(1);
BENCHMARK(BM_prim_slhdsa)->Arg(0)->Arg(1);
BENCHMARK(BM_api_hybrid)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1});

void ratio(const char *what, const std::string &num, const std::string &den)
{
    // The count checks come before operator[], which would otherwise insert empty entries. A row
    // left out by a benchmark filter prints nothing instead of a false ratio.
    if (g_cycles.count(num) != 0 && g_cycles.count(den) != 0 && g_cycles[den] > 0)
        std::printf("%-44s %8.3f\n", what, g_cycles[num] / g_cycles[den]);
}

// The fastest of the peers' cycles for an operation, or 0.
double fastest(std::initializer_list<const char *> names)
{
    // Zero stands for "no result yet", so the first name found is taken as it is. With Nettle at
    // 300000 and Botan at 250000 cycles the result is 250000; with one library built, its own
    // figure.
    double best = 0;
    for (const char *n : names)
        if (g_cycles.count(n) != 0 && (best == 0 || g_cycles[n] < best))
            best = g_cycles[n];
    return best;
}

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // Has to finish before the tables below, since it is what fills g_cycles.
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nAPI / primitive (goal <= 1.05)\n");
    for (const char *op : {"mlkem keygen", "mlkem encap", "mlkem decap", "mldsa sign",
                           "mldsa verify", "slhdsa sign", "slhdsa verify"})
        ratio(op, std::string("api ") + op, std::string("prim ") + op);
    std::printf("\nfastest peer / our classic half (above 1: faster)\n");
    for (const char *op : {"encap", "decap"}) {
        const std::string ml = std::string("api mlkem ") + op;
        const struct {
            const char *group;
            double peer;
        } rows[] = {{"X25519MLKEM768", fastest({op[0] == 'e' ? "sodium x25519 encap"
                                                             : "sodium x25519 decap"})},
                    {"SecP256r1MLKEM768",
                     fastest({op[0] == 'e' ? "nettle p256 encap" : "nettle p256 decap",
                              op[0] == 'e' ? "botan p256 encap" : "botan p256 decap"})}};
        for (const auto &r : rows) {
            const std::string h = std::string("api ") + r.group + " " + op;
            if (g_cycles.count(h) == 0 || g_cycles.count(ml) == 0 || r.peer == 0)
                continue;
            // For example, a hybrid at 250000 cycles and ML-KEM at 60000 leave a half of 190000,
            // and a peer at 228000 then gives a ratio of 1.200. Noise can make the difference zero
            // or negative, in which case the ratio is printed as 0.
            const double half = g_cycles[h] - g_cycles[ml];
            std::printf("%-20s %-6s half %9.0f peer %9.0f ratio %6.3f\n", r.group, op, half,
                        r.peer, half > 0 ? r.peer / half : 0);
        }
    }
    benchmark::Shutdown();
    return 0;
}
