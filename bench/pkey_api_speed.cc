// The asymmetric API's own cost per call over the fake provider, where the
// operation itself costs next to nothing: a cached key transfer, digest
// signing (re-initialisation plus one-shot signing) and key derivation,
// each beside a direct call of the fixture's functions in the same run.
// The ratio direct/API shows what the API adds (1 would be no cost).
#include <benchmark/benchmark.h>

#include <cstring>

#include "crypto/evp.h"
#include "crypto/evp_pkey.h"
#include "fake_pkey.h"
#include "fake_provider.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/libctx.h"
#include "tessarn/provider.h"

namespace {

struct Setup {
    TSRN_LIB_CTX *lib = nullptr;
    EVP_PKEY *ka = nullptr, *kb = nullptr;
    EVP_KEYMGMT *km_b = nullptr;
    EVP_MD_CTX *md = nullptr;
    EVP_PKEY_CTX *derive = nullptr;

    Setup()
    {
        fake_pkey_log().enabled = false;
        lib = TSRN_LIB_CTX_new();
        TSRN_PROVIDER_add_builtin(lib, "fakepk-a", fake_provider_init);
        TSRN_PROVIDER_add_builtin(lib, "fakepk-b", fake_provider_init);
        TSRN_PROVIDER_load(lib, "fakepk-a");
        TSRN_PROVIDER_load(lib, "fakepk-b");
        TSRN_PROVIDER_load(lib, "default");
        ka = make('a', 1);
        kb = make('b', 2);
        km_b = EVP_KEYMGMT_fetch(lib, "FAKE-KEY", "provider=fakepk-b");
        md = EVP_MD_CTX_new();
        EVP_DigestSignInit_ex(md, nullptr, "SHA2-256", lib, "provider=fakepk-b", kb, nullptr);
        derive = EVP_PKEY_CTX_new_from_pkey(lib, ka, nullptr);
        EVP_PKEY_derive_init(derive);
        EVP_PKEY_derive_set_peer(derive, kb);
    }

    EVP_PKEY *make(char inst, unsigned char seed)
    {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(
            lib, "FAKE-KEY", inst == 'a' ? "provider=fakepk-a" : "provider=fakepk-b");
        EVP_PKEY_fromdata_init(ctx);
        unsigned char priv[32];
        for (int i = 0; i < 32; i++)
            priv[i] = static_cast<unsigned char>(seed + i);
        char group[] = "g";
        TSRN_PARAM params[] = {TSRN_PARAM_construct_octet_string("priv", priv, sizeof(priv)),
                               TSRN_PARAM_construct_utf8_string("group", group, 0),
                               TSRN_PARAM_construct_end()};
        EVP_PKEY *k = nullptr;
        EVP_PKEY_fromdata(ctx, &k, EVP_PKEY_KEYPAIR, params);
        EVP_PKEY_CTX_free(ctx);
        return k;
    }
};

Setup &setup()
{
    static Setup s;
    return s;
}

// ---- Cached transfer of a key to the other instance's key manager ----

void BM_Transfer_API(benchmark::State &state)
{
    Setup &s = setup();
    EVP_KEYMGMT *km = s.km_b;
    evp_pkey_export_to_keymgmt(s.ka, s.lib, &km, nullptr);  // fills the cache
    for (auto _ : state) {
        km = s.km_b;
        benchmark::DoNotOptimize(evp_pkey_export_to_keymgmt(s.ka, s.lib, &km, nullptr));
    }
}

// The direct counterpart: one call of the key manager's has function.
void BM_Transfer_Direct(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.km_b->has(s.ka->keydata, TSRN_KEYMGMT_SELECT_ALL));
}

// ---- Digest signing: re-initialise and sign one 64-byte message ----

const unsigned char kMsg[64] = {1, 2, 3};

void BM_DigestSign_API(benchmark::State &state)
{
    Setup &s = setup();
    unsigned char sig[16];
    for (auto _ : state) {
        size_t len = sizeof(sig);
        EVP_DigestSignInit_ex(s.md, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(EVP_DigestSign(s.md, sig, &len, kMsg, sizeof(kMsg)));
    }
}

void BM_DigestSign_Direct(benchmark::State &state)
{
    Setup &s = setup();
    EVP_PKEY_CTX *pctx = EVP_MD_CTX_get0_pkey_ctx(s.md);
    EVP_SIGNATURE *sigm = pctx->op.sig.signature;
    void *algctx = pctx->op.sig.algctx;
    unsigned char sig[16];
    for (auto _ : state) {
        size_t len = sizeof(sig);
        sigm->digest_sign_init(algctx, "SHA2-256", nullptr, nullptr);
        benchmark::DoNotOptimize(sigm->digest_sign(algctx, sig, &len, sizeof(sig), kMsg,
                                                   sizeof(kMsg)));
    }
}

// ---- Key derivation on a set-up context ----

void BM_Derive_API(benchmark::State &state)
{
    Setup &s = setup();
    unsigned char secret[32];
    for (auto _ : state) {
        size_t len = sizeof(secret);
        benchmark::DoNotOptimize(EVP_PKEY_derive(s.derive, secret, &len));
    }
}

void BM_Derive_Direct(benchmark::State &state)
{
    Setup &s = setup();
    EVP_KEYEXCH *ex = s.derive->op.kex.exchange;
    void *algctx = s.derive->op.kex.algctx;
    unsigned char secret[32];
    for (auto _ : state) {
        size_t len = sizeof(secret);
        benchmark::DoNotOptimize(ex->derive(algctx, secret, &len, sizeof(secret)));
    }
}

BENCHMARK(BM_Transfer_API);
BENCHMARK(BM_Transfer_Direct);
BENCHMARK(BM_DigestSign_API);
BENCHMARK(BM_DigestSign_Direct);
BENCHMARK(BM_Derive_API);
BENCHMARK(BM_Derive_Direct);

}  // namespace

BENCHMARK_MAIN();
