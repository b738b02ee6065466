// Legacy controls against parameters: the cost of configuring a context
// through numeric controls (translated to parameters at set-up) beside the
// same configuration given as parameters, and the cost of a key's legacy
// RSA object on the first request (export and downgrade) and afterwards
// (one look-up of the cached object).
#include <benchmark/benchmark.h>

#include "crypto/evp_pkey.h"
#include "tessarn/evp_pkey_legacy.h"
#include "tessarn/bn.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"
#include "tessarn/rsa.h"

namespace {

constexpr int kKeygenBits = 4099, kKeygenPubexp = 4100;

// An RSA generation context of the default provider, configured for 2048
// bits and exponent 65537 by controls or by parameters.
void BM_KeygenSetup(benchmark::State &state)
{
    const bool by_ctrl = state.range(0) == 1;
    BIGNUM *e = BN_create();
    BN_assign_word(e, 65537);
    unsigned int bits = 2048;
    unsigned char ebuf[4] = {0x01, 0x00, 0x01, 0x00};
    for (auto _ : state) {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
        EVP_PKEY_keygen_init(ctx);
        int ok;
        if (by_ctrl) {
            ok = EVP_PKEY_CTX_ctrl(ctx, -1, EVP_PKEY_OP_KEYGEN, kKeygenBits, 2048, nullptr) > 0
                 && EVP_PKEY_CTX_ctrl(ctx, -1, EVP_PKEY_OP_KEYGEN, kKeygenPubexp, 0, e) > 0;
        } else {
            TSRN_PARAM params[] = {TSRN_PARAM_construct_uint("bits", &bits),
                                   TSRN_PARAM_construct_BN("e", ebuf, 3),
                                   TSRN_PARAM_construct_end()};
            ok = EVP_PKEY_CTX_set_params(ctx, params) > 0;
        }
        if (!ok)
            state.SkipWithError("set-up refused");
        EVP_PKEY_CTX_free(ctx);
    }
    BN_release(e);
}
BENCHMARK(BM_KeygenSetup)->Arg(1)->Arg(0)->ArgName("by_ctrl");

// A 2048-bit key held by the default provider's key manager, made once.
struct ProviderKey {
    EVP_KEYMGMT *km = nullptr;
    void *keydata = nullptr;
    ProviderKey()
    {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
        EVP_PKEY *k = nullptr;
        if (EVP_PKEY_keygen_init(ctx) > 0 && EVP_PKEY_keygen(ctx, &k) > 0) {
            km = k->keymgmt;
            EVP_KEYMGMT_up_ref(km);
            keydata = evp_keymgmt_dup_data(km, k->keydata, 0x87);
        }
        EVP_PKEY_free(k);
        EVP_PKEY_CTX_free(ctx);
    }
    EVP_PKEY *fresh() const
    {
        EVP_PKEY *p = EVP_PKEY_new();
        evp_keymgmt_util_assign_pkey(p, km, evp_keymgmt_dup_data(km, keydata, 0x87));
        return p;
    }
};

const ProviderKey &provider_key()
{
    static ProviderKey key;
    return key;
}

// First request: the key's numbers are exported and a legacy RSA object is
// built and cached.
void BM_Get1RsaFirst(benchmark::State &state)
{
    const ProviderKey &pk = provider_key();
    for (auto _ : state) {
        state.PauseTiming();
        EVP_PKEY *p = pk.fresh();
        state.ResumeTiming();
        RSA *r = EVP_PKEY_get1_RSA(p);
        benchmark::DoNotOptimize(r);
        state.PauseTiming();
        RSA_release(r);
        EVP_PKEY_free(p);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Get1RsaFirst);

// Later requests: one look-up of the cached object.
void BM_Get1RsaCached(benchmark::State &state)
{
    EVP_PKEY *p = provider_key().fresh();
    RSA_release(EVP_PKEY_get1_RSA(p));
    for (auto _ : state) {
        RSA *r = EVP_PKEY_get1_RSA(p);
        benchmark::DoNotOptimize(r);
        RSA_release(r);
    }
    EVP_PKEY_free(p);
}
BENCHMARK(BM_Get1RsaCached);

}  // namespace

BENCHMARK_MAIN();
