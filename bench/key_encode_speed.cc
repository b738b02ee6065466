// Key encoding: PKCS#8 PEM, encrypted PKCS#8 DER (PBES2, PBKDF2 with
// HMAC-SHA-256 at 2048 iterations, AES-256-CBC) and SubjectPublicKeyInfo
// DER of one RSA-2048 and one P-256 key, beside Botan 2's PKCS8::PEM_encode,
// PKCS8::BER_encode_encrypted_pbkdf_iter (same iteration count, cipher and
// PRF) and X509::BER_encode on the same keys. Ours is the whole high-level
// call: an encoder context for the key, the encode into memory, the free.
#include <cstring>
#include <string>
#include <vector>

#include "bench_peers.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/encoder.h"
#include "tessarn/err.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/params.h"

#ifdef HAVE_BENCH_BOTAN
#include <botan/auto_rng.h>
#include <botan/data_src.h>
#include <botan/pkcs8.h>
#include <botan/x509_key.h>
#endif

namespace {

constexpr char kPass[] = "Tessarn-bench";

EVP_PKEY *key_of(int which)
{
    static EVP_PKEY *rsa = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
    static EVP_PKEY *ec = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    return which == 0 ? rsa : ec;
}

const char *label(int which)
{
    return which == 0 ? "RSA-2048" : "P-256";
}

TSRN_ENCODER_CTX *new_ctx(const EVP_PKEY *key, int selection, const char *type,
                          const char *structure, bool encrypt)
{
    TSRN_ENCODER_CTX *ctx = TSRN_ENCODER_CTX_new_for_pkey(key, selection, type, structure, nullptr);
    if (ctx != nullptr && encrypt) {
        char cipher[] = "AES-256-CBC";
        TSRN_PARAM params[] = {TSRN_PARAM_construct_utf8_string("cipher", cipher, 0),
                               TSRN_PARAM_construct_end()};
        if (!TSRN_ENCODER_CTX_set_params(ctx, params)
            || !TSRN_ENCODER_CTX_set_passphrase(
                ctx, reinterpret_cast<const unsigned char *>(kPass), sizeof(kPass) - 1)) {
            TSRN_ENCODER_CTX_free(ctx);
            return nullptr;
        }
    }
    return ctx;
}

size_t run_ctx(TSRN_ENCODER_CTX *ctx)
{
    unsigned char *out = nullptr;
    size_t len = 0;
    if (ctx == nullptr || !TSRN_ENCODER_to_data(ctx, &out, &len))
        len = 0;
    TSRN_free(out);
    return len;
}

// One high-level encode; the output length, 0 on failure.
size_t encode(const EVP_PKEY *key, int selection, const char *type, const char *structure,
              bool encrypt)
{
    TSRN_ENCODER_CTX *ctx = new_ctx(key, selection, type, structure, encrypt);
    size_t len = run_ctx(ctx);
    TSRN_ENCODER_CTX_free(ctx);
    return len;
}

// range(1) 1: the encoder context is made once and used for every encode,
// which shows the set-up's share of the whole call.
void run_ours(benchmark::State &st, int selection, const char *type, const char *structure,
              bool encrypt)
{
    const EVP_PKEY *key = key_of(static_cast<int>(st.range(0)));
    st.SetLabel(std::string(label(static_cast<int>(st.range(0))))
                + (st.range(1) != 0 ? " reused context" : ""));
    if (key == nullptr || encode(key, selection, type, structure, encrypt) == 0) {
        st.SkipWithError("encode failed");
        return;
    }
    if (st.range(1) != 0) {
        TSRN_ENCODER_CTX *ctx = new_ctx(key, selection, type, structure, encrypt);
        for (auto _ : st)
            benchmark::DoNotOptimize(run_ctx(ctx));
        TSRN_ENCODER_CTX_free(ctx);
        return;
    }
    for (auto _ : st)
        benchmark::DoNotOptimize(encode(key, selection, type, structure, encrypt));
}

void BM_Ours_Pkcs8Pem(benchmark::State &st)
{
    run_ours(st, EVP_PKEY_KEYPAIR, "PEM", "PrivateKeyInfo", false);
}

void BM_Ours_EncryptedPkcs8Der(benchmark::State &st)
{
    run_ours(st, EVP_PKEY_KEYPAIR, "DER", "EncryptedPrivateKeyInfo", true);
}

void BM_Ours_SpkiDer(benchmark::State &st)
{
    run_ours(st, EVP_PKEY_PUBLIC_KEY, "DER", "SubjectPublicKeyInfo", false);
}

#ifdef HAVE_BENCH_BOTAN
// The same key in Botan, read from the PrivateKeyInfo we write.
const Botan::Private_Key *botan_key(int which)
{
    // Kept to the end of the process: destroyed at exit they would go after
    // Botan's locked memory pool and crash the run after its results.
    static std::unique_ptr<Botan::Private_Key> *keys = new std::unique_ptr<Botan::Private_Key>[2];
    if (keys[which] == nullptr) {
        TSRN_ENCODER_CTX *ctx = TSRN_ENCODER_CTX_new_for_pkey(key_of(which), EVP_PKEY_KEYPAIR,
                                                              "DER", "PrivateKeyInfo", nullptr);
        unsigned char *der = nullptr;
        size_t len = 0;
        if (ctx != nullptr && TSRN_ENCODER_to_data(ctx, &der, &len)) {
            Botan::DataSource_Memory src(der, len);
            keys[which] = Botan::PKCS8::load_key(src);
        }
        TSRN_free(der);
        TSRN_ENCODER_CTX_free(ctx);
    }
    return keys[which].get();
}

void BM_Botan_Pkcs8Pem(benchmark::State &st)
{
    const Botan::Private_Key *key = botan_key(static_cast<int>(st.range(0)));
    st.SetLabel(label(static_cast<int>(st.range(0))));
    for (auto _ : st)
        benchmark::DoNotOptimize(Botan::PKCS8::PEM_encode(*key));
}

void BM_Botan_EncryptedPkcs8Der(benchmark::State &st)
{
    const Botan::Private_Key *key = botan_key(static_cast<int>(st.range(0)));
    st.SetLabel(label(static_cast<int>(st.range(0))));
    Botan::AutoSeeded_RNG rng;
    for (auto _ : st)
        benchmark::DoNotOptimize(Botan::PKCS8::BER_encode_encrypted_pbkdf_iter(
            *key, rng, kPass, 2048, "AES-256/CBC", "SHA-256"));
}

void BM_Botan_SpkiDer(benchmark::State &st)
{
    const Botan::Private_Key *key = botan_key(static_cast<int>(st.range(0)));
    st.SetLabel(label(static_cast<int>(st.range(0))));
    for (auto _ : st)
        benchmark::DoNotOptimize(Botan::X509::BER_encode(*key));
}
#endif

}  // namespace

#define KEYS ->Arg(0)->Arg(1)
#define KEYS_AND_CTX ->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})

BENCHMARK(BM_Ours_Pkcs8Pem) KEYS_AND_CTX;
BENCHMARK(BM_Ours_EncryptedPkcs8Der) KEYS_AND_CTX;
BENCHMARK(BM_Ours_SpkiDer) KEYS_AND_CTX;
#ifdef HAVE_BENCH_BOTAN
BENCHMARK(BM_Botan_Pkcs8Pem) KEYS;
BENCHMARK(BM_Botan_EncryptedPkcs8Der) KEYS;
BENCHMARK(BM_Botan_SpkiDer) KEYS;
#endif

BENCHMARK_MAIN();
