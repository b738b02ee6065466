// Key derivation through EVP_KDF, side by side with the independent
// libraries: PBKDF2-HMAC-SHA256 (32-byte output, counted in iterations per
// second), scrypt (N = 2^14, r = 8, p = 1, 64-byte output) and HKDF-SHA256
// (extract and expand to 32 bytes; the fresh rows take new key material and
// salt with every derive). The scrypt argument is log2 N; N = 2^10
// (1 MiB) also shows the mixing speed without main-memory traffic.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "bench_peers.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"

#ifdef HAVE_BENCH_NETTLE
#include <nettle/hkdf.h>
#include <nettle/hmac.h>
#include <nettle/pbkdf2.h>
#endif
#ifdef HAVE_BENCH_BOTAN
#include <botan/kdf.h>
#include <botan/pwdhash.h>
#endif

namespace {

// The PBKDF2 rows share this count, both for the derivation and for the rate they report, so the
// two cannot drift apart.
constexpr unsigned kIter = 10000;
constexpr uint64_t kR = 8, kP = 1;
// The array ends in a zero byte that is not part of the password, so callers pass sizeof(kPass) -
// 1, which is 28.
const char kPass[] = "correct horse battery staple";
const unsigned char kSalt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const unsigned char kIkm[32] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
                                7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
const unsigned char kInfo[10] = {0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9};

// Returns a context for the named KDF, which the caller must free. The fetched method is released
// here, so callers have no second object to look after.
EVP_KDF_CTX *kdf_ctx(const char *name)
{
    EVP_KDF *k = EVP_KDF_fetch(nullptr, name, nullptr);
    EVP_KDF_CTX *c = EVP_KDF_CTX_new(k);
    EVP_KDF_free(k);
    return c;
}

// Reports PBKDF2 iterations, not derivations, per second: kIsRate divides the total by the
// measured time. With iter = 10000, 100 derivations in half a second show as 2,000,000.
void per_iteration(benchmark::State &st, unsigned iter)
{
    st.counters["iter/s"] =
        benchmark::Counter((double)iter * (double)st.iterations(), benchmark::Counter::kIsRate);
}

// ---- PBKDF2-HMAC-SHA256 ----

void pbkdf2_tessarn(benchmark::State &st)
{
    EVP_KDF_CTX *c = kdf_ctx("PBKDF2");
    // The parameter below points at this variable and gives its size, so the variable must stay
    // alive, and its type must match the size passed, until the parameters have been read.
    uint64_t iter = kIter;
    std::string md = "SHA256";
    // The array is closed by an end marker, which is how the reader finds its length; a new
    // parameter goes before it and needs a larger array.
    TSRN_PARAM p[5] = {
        TSRN_PARAM_construct_utf8_string("digest", md.data(), 0),
        TSRN_PARAM_construct_octet_string("pass", const_cast<char *>(kPass), sizeof(kPass) - 1),
        TSRN_PARAM_construct_octet_string("salt", const_cast<unsigned char *>(kSalt),
                                          sizeof(kSalt)),
        {"iter", TSRN_PARAM_UNSIGNED_INTEGER, &iter, sizeof(iter), TSRN_PARAM_NOT_SET},
        TSRN_PARAM_construct_end()};
    unsigned char out[32];
    // The parameters are set once, before timing; the derive calls pass null and work from what
    // the context already holds.
    if (EVP_KDF_CTX_set_params(c, p) != 1)
        st.SkipWithError("set_params");
    for (auto _ : st) {
        // 32 bytes is exactly one HMAC-SHA256 output, so PBKDF2 computes a single block and one
        // derivation costs kIter iterations. A longer output would multiply the work without
        // showing in the reported rate.
        EVP_KDF_derive(c, out, sizeof(out), nullptr);
        benchmark::DoNotOptimize(out);
    }
    per_iteration(st, kIter);
    EVP_KDF_CTX_free(c);
}
BENCHMARK(pbkdf2_tessarn)->Unit(benchmark::kMillisecond);

#ifdef HAVE_BENCH_NETTLE
// Nettle puts each length before its pointer. There is no object to prepare, so whatever the call
// does to key the HMAC falls within the timing.
void pbkdf2_nettle(benchmark::State &st)
{
    unsigned char out[32];
    for (auto _ : st) {
        pbkdf2_hmac_sha256(sizeof(kPass) - 1, reinterpret_cast<const uint8_t *>(kPass), kIter,
                           sizeof(kSalt), kSalt, sizeof(out), out);
        benchmark::DoNotOptimize(out);
    }
    per_iteration(st, kIter);
}
BENCHMARK(pbkdf2_nettle)->Unit(benchmark::kMillisecond);
#endif

#ifdef HAVE_BENCH_GCRYPT
void pbkdf2_gcrypt(benchmark::State &st)
{
    // The library has to be initialised before the first derivation; doing it here keeps it out of
    // the timed loop.
    bench::gcrypt_ready();
    unsigned char out[32];
    for (auto _ : st) {
        gcry_kdf_derive(kPass, sizeof(kPass) - 1, GCRY_KDF_PBKDF2, GCRY_MD_SHA256, kSalt,
                        sizeof(kSalt), kIter, sizeof(out), out);
        benchmark::DoNotOptimize(out);
    }
    per_iteration(st, kIter);
}
BENCHMARK(pbkdf2_gcrypt)->Unit(benchmark::kMillisecond);
#endif

#ifdef HAVE_BENCH_BOTAN
void pbkdf2_botan(benchmark::State &st)
{
    auto fam = Botan::PasswordHashFamily::create_or_throw("PBKDF2(SHA-256)");
    // The iteration count is fixed when the hash object is built, outside the loop, so the loop
    // times derivation alone. A missing algorithm throws in the line above.
    auto ph = fam->from_params(kIter);
    unsigned char out[32];
    for (auto _ : st) {
        ph->derive_key(out, sizeof(out), kPass, sizeof(kPass) - 1, kSalt, sizeof(kSalt));
        benchmark::DoNotOptimize(out);
    }
    per_iteration(st, kIter);
}
BENCHMARK(pbkdf2_botan)->Unit(benchmark::kMillisecond);
#endif

// ---- scrypt ----

void scrypt_tessarn(benchmark::State &st)
{
    EVP_KDF_CTX *c = kdf_ctx("SCRYPT");
    // The argument is an exponent: 14 gives N = 16384. scrypt's table takes 128 * r * N bytes, so
    // with r = 8 that is 16 MiB, and 1 MiB for an argument of 10.
    uint64_t n = 1ull << st.range(0), r = kR, p = kP;
    TSRN_PARAM ps[6] = {
        TSRN_PARAM_construct_octet_string("pass", const_cast<char *>(kPass), sizeof(kPass) - 1),
        TSRN_PARAM_construct_octet_string("salt", const_cast<unsigned char *>(kSalt),
                                          sizeof(kSalt)),
        {"n", TSRN_PARAM_UNSIGNED_INTEGER, &n, sizeof(n), TSRN_PARAM_NOT_SET},
        {"r", TSRN_PARAM_UNSIGNED_INTEGER, &r, sizeof(r), TSRN_PARAM_NOT_SET},
        {"p", TSRN_PARAM_UNSIGNED_INTEGER, &p, sizeof(p), TSRN_PARAM_NOT_SET},
        TSRN_PARAM_construct_end()};
    // 64 bytes of output, as in the other scrypt rows. The length affects only the closing PBKDF2
    // step, not the memory-hard mixing that dominates the time.
    unsigned char out[64];
    if (EVP_KDF_CTX_set_params(c, ps) != 1)
        st.SkipWithError("set_params");
    for (auto _ : st) {
        EVP_KDF_derive(c, out, sizeof(out), nullptr);
        benchmark::DoNotOptimize(out);
    }
    EVP_KDF_CTX_free(c);
}
BENCHMARK(scrypt_tessarn)->Arg(14)->Arg(10)->Unit(benchmark::kMillisecond);

#ifdef HAVE_BENCH_SODIUM
void scrypt_sodium(benchmark::State &st)
{
    if (!bench::sodium_ready())
        st.SkipWithError("sodium_init");
    unsigned char out[64];
    for (auto _ : st) {
        // The low-level call takes N, r and p directly, where libsodium's usual interface takes
        // operation and memory limits. It reports failure, such as memory it cannot get, by a
        // nonzero result.
        if (crypto_pwhash_scryptsalsa208sha256_ll(reinterpret_cast<const uint8_t *>(kPass),
                                                  sizeof(kPass) - 1, kSalt, sizeof(kSalt),
                                                  1ull << st.range(0), kR, kP, out, sizeof(out)) != 0) {
            st.SkipWithError("scrypt failed");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(scrypt_sodium)->Arg(14)->Arg(10)->Unit(benchmark::kMillisecond);
#endif

#ifdef HAVE_BENCH_GCRYPT
// There is no argument for r: libgcrypt fixes scrypt's block size at 8, which equals kR. Changing
// kR would alter the other rows and leave this one as it is.
void scrypt_gcrypt(benchmark::State &st)
{
    bench::gcrypt_ready();
    unsigned char out[64];
    for (auto _ : st) {
        // libgcrypt takes N as the subalgorithm and p as the iteration count.
        gcry_kdf_derive(kPass, sizeof(kPass) - 1, GCRY_KDF_SCRYPT, 1 << st.range(0), kSalt, sizeof(kSalt),
                        kP, sizeof(out), out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(scrypt_gcrypt)->Arg(14)->Arg(10)->Unit(benchmark::kMillisecond);
#endif

#ifdef HAVE_BENCH_BOTAN
void scrypt_botan(benchmark::State &st)
{
    auto fam = Botan::PasswordHashFamily::create_or_throw("Scrypt");
    // Botan takes N, r and p in that order, and N itself, not its logarithm.
    auto ph = fam->from_params(1u << st.range(0), kR, kP);
    unsigned char out[64];
    for (auto _ : st) {
        ph->derive_key(out, sizeof(out), kPass, sizeof(kPass) - 1, kSalt, sizeof(kSalt));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(scrypt_botan)->Arg(14)->Arg(10)->Unit(benchmark::kMillisecond);
#endif

// ---- HKDF-SHA256 ----

void hkdf_tessarn(benchmark::State &st)
{
    EVP_KDF_CTX *c = kdf_ctx("HKDF");
    std::string md = "SHA256";
    TSRN_PARAM p[5] = {
        TSRN_PARAM_construct_utf8_string("digest", md.data(), 0),
        TSRN_PARAM_construct_octet_string("key", const_cast<unsigned char *>(kIkm), sizeof(kIkm)),
        TSRN_PARAM_construct_octet_string("salt", const_cast<unsigned char *>(kSalt),
                                          sizeof(kSalt)),
        TSRN_PARAM_construct_octet_string("info", const_cast<unsigned char *>(kInfo),
                                          sizeof(kInfo)),
        TSRN_PARAM_construct_end()};
    unsigned char out[32];
    if (EVP_KDF_CTX_set_params(c, p) != 1)
        st.SkipWithError("set_params");
    for (auto _ : st) {
        EVP_KDF_derive(c, out, sizeof(out), nullptr);
        benchmark::DoNotOptimize(out);
    }
    EVP_KDF_CTX_free(c);
}
BENCHMARK(hkdf_tessarn);

#ifdef HAVE_BENCH_NETTLE
// Nettle's extract and expand to 32 bytes, keying the HMAC with the salt
// and then with the PRK.
void nettle_hkdf(hmac_sha256_ctx *h, const unsigned char *salt, const unsigned char *ikm,
                 unsigned char *out)
{
    // The pseudorandom key, one SHA-256 output long. It is the result of the extract step and
    // becomes the HMAC key for the expand step.
    unsigned char prk[32];
    // Extract is HMAC with the salt as the key and the key material as the message. The context is
    // only working space: it is keyed here and again below, so nothing carries over from an
    // earlier call.
    hmac_sha256_set_key(h, sizeof(kSalt), salt);
    // Nettle's generic HKDF takes functions with an untyped context pointer, hence the casts. The
    // 32 after them is the digest size, which must fit the hash.
    hkdf_extract(h, (nettle_hash_update_func *)hmac_sha256_update,
                 (nettle_hash_digest_func *)hmac_sha256_digest, 32, sizeof(kIkm), ikm, prk);
    hmac_sha256_set_key(h, sizeof(prk), prk);
    hkdf_expand(h, (nettle_hash_update_func *)hmac_sha256_update,
                (nettle_hash_digest_func *)hmac_sha256_digest, 32, sizeof(kInfo), kInfo, 32, out);
}

void hkdf_nettle(benchmark::State &st)
{
    unsigned char out[32];
    hmac_sha256_ctx h;
    for (auto _ : st) {
        nettle_hkdf(&h, kSalt, kIkm, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(hkdf_nettle);
#endif

// As a TLS stack derives: new input keying material and salt on every
// call (here a counter in their first bytes), passed with the info to the
// derive itself; the digest is set once.
void hkdf_fresh_tessarn(benchmark::State &st)
{
    EVP_KDF_CTX *c = kdf_ctx("HKDF");
    std::string md = "SHA256";
    TSRN_PARAM dp[2] = {TSRN_PARAM_construct_utf8_string("digest", md.data(), 0),
                        TSRN_PARAM_construct_end()};
    if (EVP_KDF_CTX_set_params(c, dp) != 1)
        st.SkipWithError("set_params");
    unsigned char ikm[sizeof(kIkm)], salt[sizeof(kSalt)], out[32];
    std::memcpy(ikm, kIkm, sizeof(ikm));
    std::memcpy(salt, kSalt, sizeof(salt));
    // Raised before use, so the first derivation sees 1. Its four bytes overwrite the start of
    // both ikm and salt in the machine's byte order; the remaining bytes keep their constant
    // values.
    uint32_t n = 0;
    for (auto _ : st) {
        n++;
        std::memcpy(ikm, &n, sizeof(n));
        std::memcpy(salt, &n, sizeof(n));
        // Built inside the loop, so passing the parameters is timed too, as it would be for a
        // caller with new keys on each derivation. The entries refer to the local arrays just
        // updated.
        TSRN_PARAM p[4] = {
            TSRN_PARAM_construct_octet_string("key", ikm, sizeof(ikm)),
            TSRN_PARAM_construct_octet_string("salt", salt, sizeof(salt)),
            TSRN_PARAM_construct_octet_string("info", const_cast<unsigned char *>(kInfo),
                                              sizeof(kInfo)),
            TSRN_PARAM_construct_end()};
        if (EVP_KDF_derive(c, out, sizeof(out), p) != 1) {
            st.SkipWithError("derive");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    EVP_KDF_CTX_free(c);
}
BENCHMARK(hkdf_fresh_tessarn);

#ifdef HAVE_BENCH_NETTLE
// Changes its inputs exactly as hkdf_fresh_tessarn does, so both rows bear the same cost for the
// counter and the two copies.
void hkdf_fresh_nettle(benchmark::State &st)
{
    unsigned char ikm[sizeof(kIkm)], salt[sizeof(kSalt)], out[32];
    std::memcpy(ikm, kIkm, sizeof(ikm));
    std::memcpy(salt, kSalt, sizeof(salt));
    uint32_t n = 0;
    hmac_sha256_ctx h;
    for (auto _ : st) {
        n++;
        std::memcpy(ikm, &n, sizeof(n));
        std::memcpy(salt, &n, sizeof(n));
        nettle_hkdf(&h, salt, ikm, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(hkdf_fresh_nettle);
#endif

#ifdef HAVE_BENCH_GCRYPT
void hkdf_gcrypt(benchmark::State &st)
{
    bench::gcrypt_ready();
    unsigned char prk[32], out[32];
    for (auto _ : st) {
        // Extract and expand with two HMAC-SHA256 MACs.
        gcry_mac_hd_t h;
        // Holds the buffer size going in and the number of bytes written coming out, so it is set
        // to 32 again before the second read.
        size_t l = 32;
        // The handle is opened and closed within each iteration, so its cost is part of the
        // result.
        gcry_mac_open(&h, GCRY_MAC_HMAC_SHA256, 0, nullptr);
        gcry_mac_setkey(h, kSalt, sizeof(kSalt));
        gcry_mac_write(h, kIkm, sizeof(kIkm));
        gcry_mac_read(h, prk, &l);
        // Setting the extracted key starts the second MAC on the same handle, with nothing left of
        // the first message.
        gcry_mac_setkey(h, prk, sizeof(prk));
        // Expand computes HMAC(prk, info || 0x01) for its first block. That block is 32 bytes, the
        // whole output wanted, so no further round with a counter of 2 follows.
        const unsigned char one = 1;
        gcry_mac_write(h, kInfo, sizeof(kInfo));
        gcry_mac_write(h, &one, 1);
        l = 32;
        gcry_mac_read(h, out, &l);
        gcry_mac_close(h);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(hkdf_gcrypt);
#endif

#ifdef HAVE_BENCH_SODIUM
void hkdf_sodium(benchmark::State &st)
{
    if (!bench::sodium_ready())
        st.SkipWithError("sodium_init");
    unsigned char prk[32], out[32];
    for (auto _ : st) {
        crypto_auth_hmacsha256_state s;
        // The multi-part interface accepts a key of any length, which the 16-byte salt needs;
        // libsodium's one-call HMAC-SHA256 takes 32-byte keys only.
        crypto_auth_hmacsha256_init(&s, kSalt, sizeof(kSalt));
        crypto_auth_hmacsha256_update(&s, kIkm, sizeof(kIkm));
        crypto_auth_hmacsha256_final(&s, prk);
        const unsigned char one = 1;
        // The state is initialised afresh with the extracted key. Info and the counter byte 1 then
        // give the single 32-byte block, as in hkdf_gcrypt.
        crypto_auth_hmacsha256_init(&s, prk, sizeof(prk));
        crypto_auth_hmacsha256_update(&s, kInfo, sizeof(kInfo));
        crypto_auth_hmacsha256_update(&s, &one, 1);
        crypto_auth_hmacsha256_final(&s, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(hkdf_sodium);
#endif

#ifdef HAVE_BENCH_BOTAN
void hkdf_botan(benchmark::State &st)
{
    auto kdf = Botan::KDF::create_or_throw("HKDF(SHA-256)");
    unsigned char out[32];
    for (auto _ : st) {
        // One call does both extract and expand; the arguments after the output are the key
        // material, the salt and the info, in that order.
        kdf->kdf(out, sizeof(out), kIkm, sizeof(kIkm), kSalt, sizeof(kSalt), kInfo, sizeof(kInfo));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(hkdf_botan);
#endif

}  // namespace

BENCHMARK_MAIN();
