// AES bulk throughput: CTR, CBC decryption and XTS (both directions) at
// 16 KiB, AES-128 and AES-256, this library's selected routines next to the
// independent peers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "crypto/aes_platform.h"

#ifdef HAVE_BENCH_NETTLE
#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/ctr.h>
#include <nettle/xts.h>
#endif
#ifdef HAVE_BENCH_GCRYPT
#include <gcrypt.h>
#endif

namespace {

constexpr size_t kLen = 16 * 1024;

struct Data {
    std::vector<uint8_t> in, out;
    uint8_t key[64], iv[16]; // XTS: data key then tweak key
    Data() : in(kLen), out(kLen)
    {
        for (size_t i = 0; i < kLen; i++)
            in[i] = (uint8_t)(i * 31 + 7);
        for (int i = 0; i < 64; i++)
            key[i] = (uint8_t)(i * 3 + 1);
        for (int i = 0; i < 16; i++)
            iv[i] = (uint8_t)(i * 5);
        iv[12] = 0; // no 32-bit counter wrap inside the run
    }
};

void finish(benchmark::State &st)
{
    st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)kLen);
}

// ---- this library ----

void Tsrn_CTR(benchmark::State &st, int bits)
{
    Data d;
    const TSRN_AES_IMPL *impl = tsrn_aes_select();
    AES_KEY k;
    impl->bulk_set_encrypt_key(d.key, bits, &k);
    for (auto _ : st) {
        impl->ctr32(d.in.data(), d.out.data(), kLen / 16, &k, d.iv);
        benchmark::DoNotOptimize(d.out.data());
    }
    st.SetLabel(impl->name);
    finish(st);
}

void Tsrn_CBC_dec(benchmark::State &st, int bits)
{
    Data d;
    const TSRN_AES_IMPL *impl = tsrn_aes_select();
    AES_KEY k;
    impl->bulk_set_decrypt_key(d.key, bits, &k);
    for (auto _ : st) {
        uint8_t iv[16];
        std::memcpy(iv, d.iv, 16);
        impl->cbc_dec(d.in.data(), d.out.data(), kLen, &k, iv, 0);
        benchmark::DoNotOptimize(d.out.data());
    }
    st.SetLabel(impl->name);
    finish(st);
}

// XTS over one 16 KiB data unit; bits is the size of each of the two keys.
void Tsrn_XTS(benchmark::State &st, int bits, bool dec)
{
    Data d;
    const TSRN_AES_IMPL *impl = tsrn_aes_select();
    AES_KEY k, tk;
    if (dec)
        impl->bulk_set_decrypt_key(d.key, bits, &k);
    else
        impl->bulk_set_encrypt_key(d.key, bits, &k);
    impl->bulk_set_encrypt_key(d.key + bits / 8, bits, &tk);
    for (auto _ : st) {
        (dec ? impl->xts_dec : impl->xts_enc)(d.in.data(), d.out.data(), kLen, &k, &tk, d.iv);
        benchmark::DoNotOptimize(d.out.data());
    }
    st.SetLabel(impl->name);
    finish(st);
}

BENCHMARK_CAPTURE(Tsrn_CTR, aes128, 128);
BENCHMARK_CAPTURE(Tsrn_CTR, aes256, 256);
BENCHMARK_CAPTURE(Tsrn_CBC_dec, aes128, 128);
BENCHMARK_CAPTURE(Tsrn_CBC_dec, aes256, 256);
BENCHMARK_CAPTURE(Tsrn_XTS, enc_aes128, 128, false);
BENCHMARK_CAPTURE(Tsrn_XTS, enc_aes256, 256, false);
BENCHMARK_CAPTURE(Tsrn_XTS, dec_aes128, 128, true);
BENCHMARK_CAPTURE(Tsrn_XTS, dec_aes256, 256, true);

#ifdef HAVE_BENCH_NETTLE
template <int BITS>
struct NettleKeys {
    aes128_ctx e128, d128;
    aes256_ctx e256, d256;
    NettleKeys(const uint8_t *key)
    {
        if (BITS == 128) {
            aes128_set_encrypt_key(&e128, key);
            aes128_set_decrypt_key(&d128, key);
        } else {
            aes256_set_encrypt_key(&e256, key);
            aes256_set_decrypt_key(&d256, key);
        }
    }
    const void *e() const { return BITS == 128 ? (const void *)&e128 : (const void *)&e256; }
    const void *dctx() const { return BITS == 128 ? (const void *)&d128 : (const void *)&d256; }
    nettle_cipher_func *ef() const
    {
        return BITS == 128 ? (nettle_cipher_func *)aes128_encrypt : (nettle_cipher_func *)aes256_encrypt;
    }
    nettle_cipher_func *df() const
    {
        return BITS == 128 ? (nettle_cipher_func *)aes128_decrypt : (nettle_cipher_func *)aes256_decrypt;
    }
};

template <int BITS>
void Nettle_CTR(benchmark::State &st)
{
    Data d;
    NettleKeys<BITS> k(d.key);
    for (auto _ : st) {
        uint8_t ctr[16];
        std::memcpy(ctr, d.iv, 16);
        ctr_crypt(k.e(), k.ef(), 16, ctr, kLen, d.out.data(), d.in.data());
        benchmark::DoNotOptimize(d.out.data());
    }
    finish(st);
}

template <int BITS>
void Nettle_CBC_dec(benchmark::State &st)
{
    Data d;
    NettleKeys<BITS> k(d.key);
    for (auto _ : st) {
        uint8_t iv[16];
        std::memcpy(iv, d.iv, 16);
        cbc_decrypt(k.dctx(), k.df(), 16, iv, kLen, d.out.data(), d.in.data());
        benchmark::DoNotOptimize(d.out.data());
    }
    finish(st);
}

void Nettle_XTS(benchmark::State &st, int bits, bool dec)
{
    Data d;
    xts_aes128_key k128;
    xts_aes256_key k256;
    if (bits == 128) {
        if (dec)
            xts_aes128_set_decrypt_key(&k128, d.key);
        else
            xts_aes128_set_encrypt_key(&k128, d.key);
    } else {
        if (dec)
            xts_aes256_set_decrypt_key(&k256, d.key);
        else
            xts_aes256_set_encrypt_key(&k256, d.key);
    }
    for (auto _ : st) {
        if (bits == 128 && !dec)
            xts_aes128_encrypt_message(&k128, d.iv, kLen, d.out.data(), d.in.data());
        else if (bits == 128)
            xts_aes128_decrypt_message(&k128, d.iv, kLen, d.out.data(), d.in.data());
        else if (!dec)
            xts_aes256_encrypt_message(&k256, d.iv, kLen, d.out.data(), d.in.data());
        else
            xts_aes256_decrypt_message(&k256, d.iv, kLen, d.out.data(), d.in.data());
        benchmark::DoNotOptimize(d.out.data());
    }
    finish(st);
}

BENCHMARK_TEMPLATE(Nettle_CTR, 128);
BENCHMARK_TEMPLATE(Nettle_CTR, 256);
BENCHMARK_TEMPLATE(Nettle_CBC_dec, 128);
BENCHMARK_TEMPLATE(Nettle_CBC_dec, 256);
BENCHMARK_CAPTURE(Nettle_XTS, enc_aes128, 128, false);
BENCHMARK_CAPTURE(Nettle_XTS, enc_aes256, 256, false);
BENCHMARK_CAPTURE(Nettle_XTS, dec_aes128, 128, true);
BENCHMARK_CAPTURE(Nettle_XTS, dec_aes256, 256, true);
#endif

#ifdef HAVE_BENCH_GCRYPT
void Gcrypt_run(benchmark::State &st, int algo, int mode, bool decrypt)
{
    Data d;
    gcry_check_version(nullptr);
    gcry_cipher_hd_t h;
    gcry_cipher_open(&h, algo, mode, 0);
    const size_t klen = algo == GCRY_CIPHER_AES128 ? 16 : 32;
    gcry_cipher_setkey(h, d.key, mode == GCRY_CIPHER_MODE_XTS ? 2 * klen : klen);
    for (auto _ : st) {
        if (mode == GCRY_CIPHER_MODE_CTR)
            gcry_cipher_setctr(h, d.iv, 16);
        else
            gcry_cipher_setiv(h, d.iv, 16);
        if (decrypt)
            gcry_cipher_decrypt(h, d.out.data(), kLen, d.in.data(), kLen);
        else
            gcry_cipher_encrypt(h, d.out.data(), kLen, d.in.data(), kLen);
        benchmark::DoNotOptimize(d.out.data());
    }
    gcry_cipher_close(h);
    finish(st);
}

BENCHMARK_CAPTURE(Gcrypt_run, CTR_aes128, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_CTR, false);
BENCHMARK_CAPTURE(Gcrypt_run, CTR_aes256, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_CTR, false);
BENCHMARK_CAPTURE(Gcrypt_run, CBC_dec_aes128, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_CBC, true);
BENCHMARK_CAPTURE(Gcrypt_run, CBC_dec_aes256, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_CBC, true);
BENCHMARK_CAPTURE(Gcrypt_run, XTS_enc_aes128, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_XTS, false);
BENCHMARK_CAPTURE(Gcrypt_run, XTS_enc_aes256, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_XTS, false);
BENCHMARK_CAPTURE(Gcrypt_run, XTS_dec_aes128, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_XTS, true);
BENCHMARK_CAPTURE(Gcrypt_run, XTS_dec_aes256, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_XTS, true);
#endif

} // namespace

BENCHMARK_MAIN();
