// Finite-field DH on the RFC 7919 groups (ffdhe2048, 3072, 4096): key
// generation with the group's short exponent and the shared secret, beside
// Botan 2's DH, libgcrypt's gcry_mpi_powm and a DH step built here on GMP's
// mpz_powm_sec (the arithmetic of the Nettle-based stacks; Nettle has no DH
// of its own). Every peer uses a private exponent of the same length as
// ours (the group's private_bits).
#include <cstring>
#include <map>
#include <vector>

#include "bench_peers.h"
#include "crypto/dh.h"

#ifdef HAVE_BENCH_GMP
#include <gmp.h>
#endif
#ifdef HAVE_BENCH_BOTAN
#include <botan/auto_rng.h>
#include <botan/dh.h>
#include <botan/pubkey.h>
#endif

namespace {

int uid_for(int bits)
{
    return tsrn_dh_group_uid_for_size(bits);
}

// One key pair per size: the peer value every shared-secret run uses, and
// the numbers the peers compute with.
struct Fixture {
    // Plain pointers without a destructor: fixture() copies this struct into its map, so a
    // destructor that released the keys would leave the stored copy dangling.
    DH *key = nullptr;
    DH *peer = nullptr;
    std::vector<uint8_t> p, x, y_peer;
    int private_bits = 0;
};

// Big-endian bytes without leading zeros, the length rounded up to whole bytes: 2048 bits give
// (2048 + 7) / 8 = 256 bytes, 225 bits give 232 / 8 = 29. Zero gives an empty vector.
std::vector<uint8_t> bytes_of(const BIGNUM *b)
{
    std::vector<uint8_t> v((size_t)(BN_bit_length(b) + 7) / 8);
    BN_to_bytes_be(b, v.data());
    return v;
}

// Generates the two key pairs on the first request for a size and returns the stored ones
// afterwards. References stay valid when other sizes are added, since std::map does not move its
// elements. Callers fetch the fixture before their loops, so key generation here is not timed.
Fixture &fixture(int bits)
{
    static std::map<int, Fixture> all;
    auto it = all.find(bits);
    if (it != all.end())
        return it->second;
    Fixture f;
    f.key = tsrn_dh_new_by_nid_ex(nullptr, uid_for(bits));
    f.peer = tsrn_dh_new_by_nid_ex(nullptr, uid_for(bits));
    DH_make_key(f.key);
    DH_make_key(f.peer);
    const BIGNUM *p, *x, *y;
    DH_peek_domain(f.key, &p, nullptr, nullptr);
    // The private value comes from key and the public value from peer, so every derive benchmark
    // raises y_peer to x modulo p.
    DH_peek_keys(f.key, nullptr, &x);
    DH_peek_keys(f.peer, &y, nullptr);
    f.p = bytes_of(p);
    f.x = bytes_of(x);
    f.y_peer = bytes_of(y);
    f.private_bits = f.key->params.private_bits;
    return all.emplace(bits, f).first->second;
}

void BM_Keygen_Tessarn(benchmark::State &st)
{
    const int uid = uid_for((int)st.range(0));
    for (auto _ : st) {
        // Allocating and releasing the DH object is timed together with the key generation.
        DH *dh = tsrn_dh_new_by_nid_ex(nullptr, uid);
        if (!DH_make_key(dh))
            st.SkipWithError("keygen");
        DH_release(dh);
    }
}

void BM_Derive_Tessarn(benchmark::State &st)
{
    Fixture &f = fixture((int)st.range(0));
    const BIGNUM *y;
    DH_peek_keys(f.peer, &y, nullptr);
    // The padded secret has the length of p, for example 256 bytes for the 2048-bit group,
    // whatever its leading zeros.
    std::vector<uint8_t> out(f.p.size());
    for (auto _ : st) {
        if (DH_derive_secret_padded(out.data(), y, f.key) <= 0)
            st.SkipWithError("derive");
        benchmark::DoNotOptimize(out.data());
    }
}

#ifdef HAVE_BENCH_GMP
// y = g^x and z = y_peer^x with mpz_powm_sec; keygen draws x of the same
// length from GMP's generator.
struct GmpNums {
    mpz_t p, g, x, y, out;
    gmp_randstate_t rs;
    explicit GmpNums(const Fixture &f)
    {
        mpz_inits(p, g, x, y, out, nullptr);
        // The arguments 1, 1, 1, 0 mean most significant word first, one-byte words and no skipped
        // bits, which matches the output of bytes_of().
        mpz_import(p, f.p.size(), 1, 1, 1, 0, f.p.data());
        mpz_import(x, f.x.size(), 1, 1, 1, 0, f.x.data());
        mpz_import(y, f.y_peer.size(), 1, 1, 1, 0, f.y_peer.data());
        // The RFC 7919 groups all use the generator 2.
        mpz_set_ui(g, 2);
        gmp_randinit_default(rs);
    }
    ~GmpNums()
    {
        // The null pointer ends the variable argument list, as in mpz_inits; GMP would read past
        // the arguments without it.
        mpz_clears(p, g, x, y, out, nullptr);
        gmp_randclear(rs);
    }
};

void BM_Keygen_GmpPowmSec(benchmark::State &st)
{
    Fixture &f = fixture((int)st.range(0));
    GmpNums n(f);
    for (auto _ : st) {
        mpz_urandomb(n.x, n.rs, (mp_bitcnt_t)f.private_bits);
        // mpz_powm_sec requires an exponent above zero, and a random draw may be zero. Setting bit
        // 0 turns 0 into 1 and 6 into 7, and leaves odd draws alone.
        mpz_setbit(n.x, 0);
        mpz_powm_sec(n.out, n.g, n.x, n.p);
    }
}

void BM_Derive_GmpPowmSec(benchmark::State &st)
{
    GmpNums n(fixture((int)st.range(0)));
    // An even x becomes x + 1, so the result can differ from the other libraries' secret, while
    // the exponent keeps its length and the work stays comparable.
    mpz_setbit(n.x, 0);
    for (auto _ : st)
        mpz_powm_sec(n.out, n.y, n.x, n.p);
}
#endif

#ifdef HAVE_BENCH_GCRYPT
void BM_Keygen_Libgcrypt(benchmark::State &st)
{
    bench::gcrypt_ready();
    Fixture &f = fixture((int)st.range(0));
    // p starts as null because gcry_mpi_scan allocates the number it reads; the others are
    // allocated here. All four are released after the loop.
    gcry_mpi_t p = nullptr, g = gcry_mpi_set_ui(nullptr, 2), x = gcry_mpi_new(0),
               r = gcry_mpi_new(0);
    gcry_mpi_scan(&p, GCRYMPI_FMT_USG, f.p.data(), f.p.size(), nullptr);
    for (auto _ : st) {
        // Drawing the exponent is inside the loop, as it is in the other key generation rows.
        gcry_mpi_randomize(x, (unsigned)f.private_bits, GCRY_STRONG_RANDOM);
        gcry_mpi_powm(r, g, x, p);
    }
    gcry_mpi_release(p);
    gcry_mpi_release(g);
    gcry_mpi_release(x);
    gcry_mpi_release(r);
}

void BM_Derive_Libgcrypt(benchmark::State &st)
{
    bench::gcrypt_ready();
    Fixture &f = fixture((int)st.range(0));
    gcry_mpi_t p = nullptr, y = nullptr, x = nullptr, r = gcry_mpi_new(0);
    // GCRYMPI_FMT_USG reads unsigned big-endian bytes, the form bytes_of() produces.
    gcry_mpi_scan(&p, GCRYMPI_FMT_USG, f.p.data(), f.p.size(), nullptr);
    gcry_mpi_scan(&y, GCRYMPI_FMT_USG, f.y_peer.data(), f.y_peer.size(), nullptr);
    gcry_mpi_scan(&x, GCRYMPI_FMT_USG, f.x.data(), f.x.size(), nullptr);
    for (auto _ : st)
        gcry_mpi_powm(r, y, x, p);
    gcry_mpi_release(p);
    gcry_mpi_release(y);
    gcry_mpi_release(x);
    gcry_mpi_release(r);
}
#endif

#ifdef HAVE_BENCH_BOTAN
// Any size other than 2048 and 3072 gets the 4096-bit group, so a size added to DH_SIZES needs its
// own case here.
const char *botan_group(int bits)
{
    return bits == 2048 ? "ffdhe/ietf/2048" : bits == 3072 ? "ffdhe/ietf/3072" : "ffdhe/ietf/4096";
}

void BM_Keygen_Botan(benchmark::State &st)
{
    Fixture &f = fixture((int)st.range(0));
    Botan::AutoSeeded_RNG rng;
    Botan::DL_Group group(botan_group((int)st.range(0)));
    for (auto _ : st) {
        // The same exponent length as ours: x drawn here, y = g^x by the key.
        Botan::BigInt x(rng, (size_t)f.private_bits);
        Botan::DH_PrivateKey key(rng, group, x);
        benchmark::DoNotOptimize(key.get_y());
    }
}

void BM_Derive_Botan(benchmark::State &st)
{
    Fixture &f = fixture((int)st.range(0));
    Botan::AutoSeeded_RNG rng;
    Botan::DL_Group group(botan_group((int)st.range(0)));
    Botan::DH_PrivateKey key(rng, group, Botan::BigInt(f.x.data(), f.x.size()));
    // "Raw" applies no key derivation function, so the 0 passed as key length below does not
    // shorten the secret.
    Botan::PK_Key_Agreement ka(key, rng, "Raw");
    for (auto _ : st) {
        Botan::SymmetricKey z = ka.derive_key(0, f.y_peer.data(), f.y_peer.size());
        benchmark::DoNotOptimize(z.length());
    }
}
#endif

}  // namespace

// Expands to calls chained onto the object BENCHMARK returns, so it has to stand between the
// closing parenthesis and the semicolon. Every row gets the same sizes and unit.
#define DH_SIZES ->Arg(2048)->Arg(3072)->Arg(4096)->Unit(benchmark::kMicrosecond)

BENCHMARK(BM_Keygen_Tessarn) DH_SIZES;
#ifdef HAVE_BENCH_GMP
BENCHMARK(BM_Keygen_GmpPowmSec) DH_SIZES;
#endif
#ifdef HAVE_BENCH_GCRYPT
BENCHMARK(BM_Keygen_Libgcrypt) DH_SIZES;
#endif
#ifdef HAVE_BENCH_BOTAN
BENCHMARK(BM_Keygen_Botan) DH_SIZES;
#endif
// Benchmarks run in the order of registration, so the derive rows of all libraries appear together
// after the key generation rows.
BENCHMARK(BM_Derive_Tessarn) DH_SIZES;
#ifdef HAVE_BENCH_GMP
BENCHMARK(BM_Derive_GmpPowmSec) DH_SIZES;
#endif
#ifdef HAVE_BENCH_GCRYPT
BENCHMARK(BM_Derive_Libgcrypt) DH_SIZES;
#endif
#ifdef HAVE_BENCH_BOTAN
BENCHMARK(BM_Derive_Botan) DH_SIZES;
#endif

BENCHMARK_MAIN();
