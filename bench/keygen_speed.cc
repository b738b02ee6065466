// Key generation through the key managers (EVP_PKEY_generate on a keygen
// context) against the primitive it runs and against the peers in the same
// run: RSA-2048 and RSA-3072 with e = 65537 (Nettle, libgcrypt, Botan 2) and
// a key pair on the RFC 7919 group ffdhe2048 (Botan 2's DH key, libgcrypt's
// g^x mod p with an exponent of the same 225 bits). Each repetition times
// one RSA generation or 20 ffdhe2048 generations; rows report the median,
// the 10th and the 90th percentile over the repetitions.
#include <algorithm>
#include <string>
#include <vector>

#include "bench_peers.h"
#include "crypto/dh.h"
#include "crypto/rsa.h"
#include "tessarn/evp.h"
#include "tessarn/libctx.h"
#include "tessarn/param_build.h"
#include "tessarn/params_util.h"
#include "tessarn/provider.h"

#ifdef HAVE_BENCH_NETTLE
#include <nettle/rsa.h>
#include <nettle/yarrow.h>
#endif
#ifdef HAVE_BENCH_BOTAN
#include <botan/auto_rng.h>
#include <botan/dh.h>
#include <botan/dl_group.h>
#include <botan/rsa.h>
#endif

namespace {

// Times complete key generations and hands the sixty timings of each row to the percentile
// callbacks. Provider rows build one ProviderKeygen and call once() per key, so context creation
// and configuration stay outside the timed loop; primitive rows call the library's own generators
// inside an OwnContext. Peer rows exist under their HAVE_BENCH macros and likewise prepare
// generators and parameters before the loop. RSA_ROWS and DH_ROWS fix the repetition scheme. The
// benchmark library enters a function anew for each repetition, so its local set-up is rebuilt
// every time, while Nettle's static generator carries on.
constexpr int kRepetitions = 60;
// A DH row's reported time covers all 20 generations, since nothing divides it: a row showing 40
// ms means 2 ms per key pair. Changing this number changes the rows' scale.
constexpr int kDhPerRepetition = 20;

double percentile(const std::vector<double> &v, int pct)
{
    // Sorts a copy because the benchmark library passes its values by const reference. v must hold
    // at least one value.
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    // Integer arithmetic rounds the index down: with 60 values, pct 10 gives 600 / 100 = 6, the
    // seventh smallest, and pct 90 gives index 54. For pct 100 the index would be 60, one past the
    // end, which the min below brings back to 59.
    size_t i = (s.size() * (size_t)pct) / 100;
    return s[std::min(i, s.size() - 1)];
}

double p10(const std::vector<double> &v)
{
    return percentile(v, 10);
}

double p90(const std::vector<double> &v)
{
    return percentile(v, 90);
}

// The primitives run in a library context of their own with the default
// provider loaded, as the provider rows do, so that the random generator
// behind both is the same kind.
struct OwnContext {
    // Members are initialised in declaration order, so libctx must stay above prov, whose
    // initialiser uses it. The destructor goes the other way and unloads the provider while its
    // context still exists.
    TSRN_LIB_CTX *libctx = TSRN_LIB_CTX_new();
    TSRN_PROVIDER *prov = TSRN_PROVIDER_load(libctx, "default");
    ~OwnContext()
    {
        TSRN_PROVIDER_unload(prov);
        TSRN_LIB_CTX_free(libctx);
    }
};

// A keygen context of the default provider with the given settings,
// made once per row.
struct ProviderKeygen {
    OwnContext own;
    EVP_PKEY_CTX *ctx = nullptr;
    // Takes ownership of params and frees them whether or not the set-up succeeds. Failure shows
    // only as a null ctx, so callers test that before they call once().
    ProviderKeygen(const char *type, TSRN_PARAM *params)
    {
        ctx = EVP_PKEY_CTX_new_from_name(own.libctx, type, nullptr);
        if (ctx == nullptr || EVP_PKEY_keygen_init(ctx) != 1 ||
            EVP_PKEY_CTX_set_params(ctx, params) != 1) {
            EVP_PKEY_CTX_free(ctx);
            ctx = nullptr;
        }
        TSRN_PARAM_free(params);
    }
    // The body runs before the member own is destroyed, so the keygen context goes before the
    // library context it was made in.
    ~ProviderKeygen() { EVP_PKEY_CTX_free(ctx); }
    bool once()
    {
        // Starts null so that EVP_PKEY_generate supplies a new key object. The key is freed here,
        // which puts its release inside the timed region, as in the primitive rows.
        EVP_PKEY *key = nullptr;
        const bool ok = EVP_PKEY_generate(ctx, &key) == 1;
        EVP_PKEY_free(key);
        return ok;
    }
};

TSRN_PARAM *rsa_settings(size_t bits)
{
    TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
    // Only the size is set; the public exponent is left to the key manager.
    TSRN_PARAM_BLD_push_uint(bld, "bits", (unsigned)bits);
    TSRN_PARAM *p = TSRN_PARAM_BLD_to_param(bld);
    TSRN_PARAM_BLD_free(bld);
    return p;
}

TSRN_PARAM *group_settings(const char *group)
{
    TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
    TSRN_PARAM_BLD_push_utf8_string(bld, "group", group, 0);
    TSRN_PARAM *p = TSRN_PARAM_BLD_to_param(bld);
    TSRN_PARAM_BLD_free(bld);
    return p;
}

// ---- RSA ----

void BM_Rsa_Provider(benchmark::State &st)
{
    ProviderKeygen kg("RSA", rsa_settings((size_t)st.range(0)));
    if (kg.ctx == nullptr) {
        st.SkipWithError("no keygen context");
        return;
    }
    for (auto _ : st)
        if (!kg.once())
            st.SkipWithError("generation failed");
}

void BM_Rsa_Primitive(benchmark::State &st)
{
    OwnContext own;
    // One exponent serves every generation in the loop and is released only after the last.
    BIGNUM *e = BN_create();
    BN_assign_word(e, 65537);
    for (auto _ : st) {
        RSA *rsa = tsrn_rsa_create_in_libctx(own.libctx);
        // The 2 asks for an ordinary two-prime key, so the work is comparable with that of the
        // peers.
        if (!RSA_generate_multiprime_key(rsa, (int)st.range(0), 2, e, nullptr, 0, 0))
            st.SkipWithError("generation failed");
        RSA_release(rsa);
    }
    BN_release(e);
}

#ifdef HAVE_BENCH_NETTLE
void nettle_random(void *ctx, size_t n, uint8_t *dst)
{
    // Adapts Yarrow to Nettle's random callback, which passes the generator as an untyped pointer;
    // the caller must therefore hand over a yarrow256_ctx.
    yarrow256_random(static_cast<yarrow256_ctx *>(ctx), n, dst);
}

void BM_Rsa_Nettle(benchmark::State &st)
{
    static yarrow256_ctx yarrow;
    // The static initialiser runs once per process, so seeding is not repeated for later
    // repetitions or for the second key size. The generator's state moves on between calls, and
    // each repetition therefore searches for different primes.
    static const bool seeded = [] {
        yarrow256_init(&yarrow, 0, nullptr);
        uint8_t seed[YARROW256_SEED_FILE_SIZE];
        for (size_t i = 0; i < sizeof(seed); i++)
            seed[i] = (uint8_t)(i * 131 + 7);
        yarrow256_seed(&yarrow, sizeof(seed), seed);
        return true;
    }();
    (void)seeded;
    for (auto _ : st) {
        rsa_public_key pub;
        rsa_private_key priv;
        rsa_public_key_init(&pub);
        rsa_private_key_init(&priv);
        // Must precede the generation: the final 0 passed to rsa_generate_keypair tells Nettle to
        // use the exponent already in pub.e instead of choosing a random one.
        mpz_set_ui(pub.e, 65537);
        if (!rsa_generate_keypair(&pub, &priv, &yarrow, nettle_random, nullptr, nullptr,
                                  (unsigned)st.range(0), 0))
            st.SkipWithError("generation failed");
        rsa_public_key_clear(&pub);
        rsa_private_key_clear(&priv);
    }
}
#endif

#ifdef HAVE_BENCH_GCRYPT
void BM_Rsa_Libgcrypt(benchmark::State &st)
{
    bench::gcrypt_ready();
    const std::string bits = std::to_string(st.range(0));
    // Atoms in the S-expression carry their length in front, so the digit count is computed: 2048
    // becomes "4:2048", giving (genkey(rsa(nbits 4:2048)(rsa-use-e 5:65537))). The text is parsed
    // once, before timing starts.
    const std::string request =
        "(genkey(rsa(nbits " + std::to_string(bits.size()) + ":" + bits + ")(rsa-use-e 5:65537)))";
    gcry_sexp_t params = nullptr;
    gcry_sexp_new(&params, request.c_str(), 0, 1);
    for (auto _ : st) {
        gcry_sexp_t key = nullptr;
        if (gcry_pk_genkey(&key, params) != 0)
            st.SkipWithError("generation failed");
        gcry_sexp_release(key);
    }
    gcry_sexp_release(params);
}
#endif

#ifdef HAVE_BENCH_BOTAN
void BM_Rsa_Botan(benchmark::State &st)
{
    Botan::AutoSeeded_RNG rng;
    for (auto _ : st) {
        // The constructor performs the generation. The key is destroyed at the end of the pass, so
        // that cost is timed too.
        Botan::RSA_PrivateKey key(rng, (size_t)st.range(0), 65537);
        benchmark::DoNotOptimize(&key);
    }
}
#endif

// ---- ffdhe2048 ----

void BM_Ffdhe2048_Provider(benchmark::State &st)
{
    ProviderKeygen kg("DH", group_settings("ffdhe2048"));
    if (kg.ctx == nullptr) {
        st.SkipWithError("no keygen context");
        return;
    }
    for (auto _ : st)
        for (int i = 0; i < kDhPerRepetition; i++)
            if (!kg.once())
                st.SkipWithError("generation failed");
}

// What the key manager runs for a named group: a key on the group, then
// its key pair.
void BM_Ffdhe2048_Primitive(benchmark::State &st)
{
    OwnContext own;
    // The group look-up happens before the loop; each timed pass starts from the uid.
    const FFC_NAMED_GROUP *group = tsrn_ffc_named_group_by_name("ffdhe2048");
    const int uid = tsrn_ffc_named_group_uid(group);
    for (auto _ : st)
        for (int i = 0; i < kDhPerRepetition; i++) {
            DH *dh = tsrn_dh_new_by_nid_ex(own.libctx, uid);
            if (dh == nullptr || !DH_make_key(dh))
                st.SkipWithError("generation failed");
            DH_release(dh);
        }
}

#ifdef HAVE_BENCH_BOTAN
void BM_Ffdhe2048_Botan(benchmark::State &st)
{
    Botan::AutoSeeded_RNG rng;
    // Built once, so loading the group's parameters is not counted against key generation.
    const Botan::DL_Group group("ffdhe/ietf/2048");
    for (auto _ : st)
        for (int i = 0; i < kDhPerRepetition; i++) {
            Botan::DH_PrivateKey key(rng, group);
            benchmark::DoNotOptimize(&key);
        }
}
#endif

#ifdef HAVE_BENCH_GCRYPT
void BM_Ffdhe2048_Libgcrypt(benchmark::State &st)
{
    bench::gcrypt_ready();
    const FFC_NAMED_GROUP *group = tsrn_ffc_named_group_by_name("ffdhe2048");
    const BIGNUM *p = nullptr;
    DH *dh = tsrn_dh_new_by_nid_ex(nullptr, tsrn_ffc_named_group_uid(group));
    DH_peek_domain(dh, &p, nullptr, nullptr);
    unsigned char pbytes[256];
    // Copies the prime out as 256 big-endian bytes, the full 2048 bits, before dh is released;
    // from then on only pbytes is needed.
    BN_to_bytes_be_padded(p, pbytes, sizeof(pbytes));
    DH_release(dh);
    gcry_mpi_t gp = nullptr, g = gcry_mpi_set_ui(nullptr, 2), x = gcry_mpi_new(225),
               y = gcry_mpi_new(2048);
    gcry_mpi_scan(&gp, GCRYMPI_FMT_USG, pbytes, sizeof(pbytes), nullptr);
    for (auto _ : st)
        for (int i = 0; i < kDhPerRepetition; i++) {
            // Only drawing the exponent and one modular exponentiation are timed. x and y are
            // overwritten on every pass, so this row has no key object to create or release,
            // unlike the other ffdhe2048 rows.
            gcry_mpi_randomize(x, 225, GCRY_STRONG_RANDOM);
            gcry_mpi_powm(y, g, x, gp);
        }
    for (gcry_mpi_t m : {gp, g, x, y})
        gcry_mpi_release(m);
}
#endif

// Starts with an arrow because it continues the pointer expression that BENCHMARK yields. One
// iteration per repetition makes each of the 60 values a single generation; with more iterations
// the library would average them first and the percentiles would hide the spread of the prime
// search.
#define RSA_ROWS                                                                                   \
    ->Arg(2048)                                                                                    \
        ->Arg(3072)                                                                                \
        ->Iterations(1)                                                                            \
        ->Repetitions(kRepetitions)                                                                \
        ->ComputeStatistics("p10", p10)                                                            \
        ->ComputeStatistics("p90", p90)                                                            \
        ->ReportAggregatesOnly(true)                                                               \
        ->UseRealTime()                                                                            \
        ->Unit(benchmark::kMillisecond)

// Has no Arg, since the ffdhe2048 functions never read st.range(0).
#define DH_ROWS                                                                                    \
    ->Iterations(1)                                                                                \
        ->Repetitions(kRepetitions)                                                                \
        ->ComputeStatistics("p10", p10)                                                            \
        ->ComputeStatistics("p90", p90)                                                            \
        ->ReportAggregatesOnly(true)                                                               \
        ->UseRealTime()                                                                            \
        ->Unit(benchmark::kMillisecond)

BENCHMARK(BM_Rsa_Provider) RSA_ROWS;
BENCHMARK(BM_Rsa_Primitive) RSA_ROWS;
#ifdef HAVE_BENCH_NETTLE
// Each peer's registration repeats the guard around its function, so a build without that library
// names no undefined function.
BENCHMARK(BM_Rsa_Nettle) RSA_ROWS;
#endif
#ifdef HAVE_BENCH_GCRYPT
BENCHMARK(BM_Rsa_Libgcrypt) RSA_ROWS;
#endif
#ifdef HAVE_BENCH_BOTAN
BENCHMARK(BM_Rsa_Botan) RSA_ROWS;
#endif
BENCHMARK(BM_Ffdhe2048_Provider) DH_ROWS;
BENCHMARK(BM_Ffdhe2048_Primitive) DH_ROWS;
#ifdef HAVE_BENCH_BOTAN
BENCHMARK(BM_Ffdhe2048_Botan) DH_ROWS;
#endif
#ifdef HAVE_BENCH_GCRYPT
BENCHMARK(BM_Ffdhe2048_Libgcrypt) DH_ROWS;
#endif

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
