// DER key decoding beside Botan 2, over the same bytes: PKCS#8 private keys
// (RSA-2048 and P-256) through d2i_PrivateKey_ex against
// Botan::PKCS8::load_key, and SubjectPublicKeyInfo public keys through
// d2i_PUBKEY against Botan::X509::load_key. Ours runs twice: with the
// decoder set-up taken from the library context's cache ("Cached"), and
// with that cache flushed before every decode, so each decode builds its
// set-up from the providers ("First"). The same PKCS#8 keys are also read
// as PEM: PEM_read_bio_PrivateKey_ex against Botan::PKCS8::load_key on the
// PEM text. The keys are made by Botan at start.
#include "bench_peers.h"

#ifdef HAVE_BENCH_BOTAN
#include <botan/auto_rng.h>
#include <botan/data_src.h>
#include <botan/ecdsa.h>
#include <botan/pkcs8.h>
#include <botan/rsa.h>
#include <botan/x509_key.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/core.h"
#include "tessarn/bio.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/pem.h"
#include "tessarn/x509.h"
#include "tessarn/x509_cert.h"

namespace {

struct Keys {
    std::vector<uint8_t> rsa_p8, rsa_spki, p256_p8, p256_spki;
    std::string rsa_pem, p256_pem;
};

const Keys &keys()
{
    static const Keys k = [] {
        Botan::AutoSeeded_RNG rng;
        Keys out;
        Botan::RSA_PrivateKey rsa(rng, 2048);
        Botan::ECDSA_PrivateKey p256(rng, Botan::EC_Group("secp256r1"));
        const auto rsa_p8 = Botan::PKCS8::BER_encode(rsa);
        const auto p256_p8 = Botan::PKCS8::BER_encode(p256);
        out.rsa_p8.assign(rsa_p8.begin(), rsa_p8.end());
        out.p256_p8.assign(p256_p8.begin(), p256_p8.end());
        out.rsa_pem = Botan::PKCS8::PEM_encode(rsa);
        out.p256_pem = Botan::PKCS8::PEM_encode(p256);
        out.rsa_spki = Botan::X509::BER_encode(rsa);
        out.p256_spki = Botan::X509::BER_encode(p256);
        return out;
    }();
    return k;
}

const std::vector<uint8_t> &pick(int which)
{
    const Keys &k = keys();
    switch (which) {
    case 0:
        return k.rsa_p8;
    case 1:
        return k.p256_p8;
    case 2:
        return k.rsa_spki;
    default:
        return k.p256_spki;
    }
}

const int kType[] = {EVP_PKEY_RSA, EVP_PKEY_EC};

// Argument 0: RSA-2048, 1: P-256. flush: the set-up is built for every key.
void ours_private(benchmark::State &state, bool flush)
{
    const auto &der = pick(static_cast<int>(state.range(0)));
    const int type = kType[state.range(0)];
    for (auto _ : state) {
        if (flush)
            tsrn_decoder_cache_flush(nullptr);
        const unsigned char *p = der.data();
        EVP_PKEY *k = d2i_PrivateKey_ex(type, nullptr, &p, static_cast<long>(der.size()), nullptr,
                                        nullptr);
        if (k == nullptr)
            state.SkipWithError("decode failed");
        EVP_PKEY_free(k);
    }
}

void Ours_PrivateKey_Cached(benchmark::State &state)
{
    ours_private(state, false);
}

void Ours_PrivateKey_First(benchmark::State &state)
{
    ours_private(state, true);
}

void Botan_PKCS8_load_key(benchmark::State &state)
{
    const auto &der = pick(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Botan::DataSource_Memory src(der);
        std::unique_ptr<Botan::Private_Key> k = Botan::PKCS8::load_key(src);
        benchmark::DoNotOptimize(k.get());
    }
}

const std::string &pick_pem(int which)
{
    return which == 0 ? keys().rsa_pem : keys().p256_pem;
}

void ours_pem(benchmark::State &state, bool flush)
{
    const std::string &pem = pick_pem(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        if (flush)
            tsrn_decoder_cache_flush(nullptr);
        BIO *b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        EVP_PKEY *k = PEM_read_bio_PrivateKey_ex(b, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (k == nullptr)
            state.SkipWithError("decode failed");
        EVP_PKEY_free(k);
        BIO_free(b);
    }
}

void Ours_PEM_PrivateKey_Cached(benchmark::State &state)
{
    ours_pem(state, false);
}

void Ours_PEM_PrivateKey_First(benchmark::State &state)
{
    ours_pem(state, true);
}

void Botan_PKCS8_load_key_PEM(benchmark::State &state)
{
    const std::string &pem = pick_pem(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Botan::DataSource_Memory src(pem);
        std::unique_ptr<Botan::Private_Key> k = Botan::PKCS8::load_key(src);
        benchmark::DoNotOptimize(k.get());
    }
}

void ours_pubkey(benchmark::State &state, bool flush)
{
    const auto &der = pick(2 + static_cast<int>(state.range(0)));
    for (auto _ : state) {
        if (flush)
            tsrn_decoder_cache_flush(nullptr);
        const unsigned char *p = der.data();
        EVP_PKEY *k = d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
        if (k == nullptr)
            state.SkipWithError("decode failed");
        EVP_PKEY_free(k);
    }
}

void Ours_PUBKEY_Cached(benchmark::State &state)
{
    ours_pubkey(state, false);
}

void Ours_PUBKEY_First(benchmark::State &state)
{
    ours_pubkey(state, true);
}

void Botan_X509_load_key(benchmark::State &state)
{
    const auto &der = pick(2 + static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::unique_ptr<Botan::Public_Key> k(Botan::X509::load_key(der));
        benchmark::DoNotOptimize(k.get());
    }
}

BENCHMARK(Ours_PrivateKey_Cached)->Arg(0)->Arg(1);
BENCHMARK(Ours_PrivateKey_First)->Arg(0)->Arg(1);
BENCHMARK(Botan_PKCS8_load_key)->Arg(0)->Arg(1);
BENCHMARK(Ours_PEM_PrivateKey_Cached)->Arg(0)->Arg(1);
BENCHMARK(Ours_PEM_PrivateKey_First)->Arg(0)->Arg(1);
BENCHMARK(Botan_PKCS8_load_key_PEM)->Arg(0)->Arg(1);
BENCHMARK(Ours_PUBKEY_Cached)->Arg(0)->Arg(1);
BENCHMARK(Ours_PUBKEY_First)->Arg(0)->Arg(1);
BENCHMARK(Botan_X509_load_key)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
#else
// Botan 2 writes the keys: without it there is nothing to run.
int main()
{
    return 0;
}
#endif
