// CCM and OCB (AES-128, 13 bytes of associated data) from 64 bytes to
// 16 KiB, and key wrap latency for 16-, 32- and 64-byte keys: this
// library's engines over the selected AES block routine, next to the
// independent peers (Nettle CCM and key wrap, libgcrypt OCB).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_peers.h"
#include "crypto/aes_platform.h"
#include "crypto/modes.h"

#ifdef HAVE_BENCH_NETTLE
#include <nettle/aes.h>
#include <nettle/ccm.h>
#include <nettle/nist-keywrap.h>
#endif

namespace {

// Selects the AES implementation on the first call and keeps it for the whole process. Key setup
// and block calls both go through here, so a key schedule is used by the implementation that built
// it.
const TSRN_AES_IMPL *impl()
{
    static const TSRN_AES_IMPL *const selected = tsrn_aes_select();
    return selected;
}

// Gives the selected routine the untyped-key signature that the mode engines take as a callback.
// key must point to a schedule from set_encrypt_key. The indirect call made for a block is part of
// the measured time.
void block_enc(const unsigned char in[16], unsigned char out[16], const void *key)
{
    impl()->encrypt(in, out, static_cast<const AES_KEY *>(key));
}

// Counterpart for the inverse cipher: key must come from set_decrypt_key.
void block_dec(const unsigned char in[16], unsigned char out[16], const void *key)
{
    impl()->decrypt(in, out, static_cast<const AES_KEY *>(key));
}

struct Data {
    std::vector<uint8_t> in, out;
    uint8_t key[16], nonce[13], aad[13], tag[16];
    // out has 16 spare bytes, more than the 8 that key wrap adds. The fill patterns are fixed and
    // wrap at a byte: in[8] is 8 * 31 + 7 = 255 and in[9] is 286 - 256 = 30.
    explicit Data(size_t n) : in(n), out(n + 16)
    {
        for (size_t i = 0; i < n; i++)
            in[i] = (uint8_t)(i * 31 + 7);
        for (int i = 0; i < 16; i++)
            key[i] = (uint8_t)(i * 3 + 1);
        for (int i = 0; i < 13; i++)
            nonce[i] = aad[i] = (uint8_t)(i * 5);
    }
};

using bench::finish;

void Tsrn_CCM(benchmark::State &st)
{
    const size_t n = (size_t)st.range(0);
    Data d(n);
    AES_KEY k;
    impl()->set_encrypt_key(d.key, 128, &k);
    CCM128_CONTEXT ctx;
    // A 16-byte tag and a 2-byte length field. That leaves 15 - 2 = 13 bytes for the nonce and
    // limits messages to less than 65536 bytes, which the largest size, 16384, respects.
    CRYPTO_ccm128_init(&ctx, 16, 2, &k, block_enc);
    for (auto _ : st) {
        // CCM encodes the message length in its first authenticated block, so n is needed before
        // any data, and the associated data has to precede the message.
        CRYPTO_ccm128_set_iv(&ctx, d.nonce, 13, n);
        CRYPTO_ccm128_aad(&ctx, d.aad, 13);
        CRYPTO_ccm128_encrypt(&ctx, d.in.data(), d.out.data(), n);
        CRYPTO_ccm128_get_tag(&ctx, d.tag, 16);
        benchmark::DoNotOptimize(d.tag);
    }
    st.SetLabel(impl()->name);
    finish(st, n);
}

void Tsrn_OCB(benchmark::State &st)
{
    const size_t n = (size_t)st.range(0);
    Data d(n);
    AES_KEY ek, dk;
    impl()->set_encrypt_key(d.key, 128, &ek);
    impl()->set_decrypt_key(d.key, 128, &dk);
    OCB128_CONTEXT ctx;
    CRYPTO_ocb128_init(&ctx, &ek, &dk, block_enc, block_dec, nullptr);
    for (auto _ : st) {
        // Only the first 12 nonce bytes are used, as in Gcrypt_OCB. The tag length goes in here
        // because OCB mixes it into the starting block.
        CRYPTO_ocb128_set_iv(&ctx, d.nonce, 12, 16);
        CRYPTO_ocb128_aad(&ctx, d.aad, 13);
        CRYPTO_ocb128_encrypt(&ctx, d.in.data(), d.out.data(), n);
        CRYPTO_ocb128_get_tag(&ctx, d.tag, 16);
        benchmark::DoNotOptimize(d.tag);
    }
    CRYPTO_ocb128_cleanup(&ctx);
    st.SetLabel(impl()->name);
    finish(st, n);
}

void Tsrn_KeyWrap(benchmark::State &st)
{
    const size_t n = (size_t)st.range(0);
    Data d(n);
    AES_KEY k;
    impl()->set_encrypt_key(d.key, 128, &k);
    for (auto _ : st) {
        // Key wrap makes 6 block encryptions per 8 bytes of key: 12 for a 16-byte key, 48 for a
        // 64-byte one. The output takes n + 8 bytes.
        CRYPTO_kw128_wrap(&k, nullptr, d.out.data(), d.in.data(), n, block_enc);
        benchmark::DoNotOptimize(d.out.data());
    }
    st.SetLabel(impl()->name);
    finish(st, n);
}

void Tsrn_KeyUnwrap(benchmark::State &st)
{
    const size_t n = (size_t)st.range(0);
    Data d(n);
    AES_KEY ek, dk;
    impl()->set_encrypt_key(d.key, 128, &ek);
    impl()->set_decrypt_key(d.key, 128, &dk);
    std::vector<uint8_t> wrapped(n + 8);
    // Wrapped once, outside the timed loop, with the encryption schedule. Unwrapping writes to
    // d.out, so this input stays the same for every iteration.
    CRYPTO_kw128_wrap(&ek, nullptr, wrapped.data(), d.in.data(), n, block_enc);
    for (auto _ : st) {
        benchmark::DoNotOptimize(CRYPTO_kw128_unwrap(&dk, nullptr, d.out.data(), wrapped.data(), n + 8, block_dec));
    }
    st.SetLabel(impl()->name);
    finish(st, n);
}

#ifdef HAVE_BENCH_NETTLE
void Nettle_CCM(benchmark::State &st)
{
    const size_t n = (size_t)st.range(0);
    Data d(n);
    ccm_aes128_ctx ctx;
    ccm_aes128_set_key(&ctx, d.key);
    for (auto _ : st) {
        // Nettle takes the lengths of associated data, message and tag along with the nonce, since
        // CCM's first block depends on them.
        ccm_aes128_set_nonce(&ctx, 13, d.nonce, 13, n, 16);
        ccm_aes128_update(&ctx, 13, d.aad);
        ccm_aes128_encrypt(&ctx, n, d.out.data(), d.in.data());
        ccm_aes128_digest(&ctx, 16, d.tag);
        benchmark::DoNotOptimize(d.tag);
    }
    finish(st, n);
}

void Nettle_KeyWrap(benchmark::State &st)
{
    const size_t n = (size_t)st.range(0);
    Data d(n);
    aes128_ctx k;
    aes128_set_encrypt_key(&k, d.key);
    static const uint8_t iv[8] = {0xa6, 0xa6, 0xa6, 0xa6, 0xa6, 0xa6, 0xa6, 0xa6};
    for (auto _ : st) {
        // The length is that of the wrapped output, n + 8, while aes128_keyunwrap takes that of
        // the recovered key, n.
        aes128_keywrap(&k, iv, n + 8, d.out.data(), d.in.data());
        benchmark::DoNotOptimize(d.out.data());
    }
    finish(st, n);
}

void Nettle_KeyUnwrap(benchmark::State &st)
{
    const size_t n = (size_t)st.range(0);
    Data d(n);
    aes128_ctx ek, dk;
    aes128_set_encrypt_key(&ek, d.key);
    aes128_set_decrypt_key(&dk, d.key);
    static const uint8_t iv[8] = {0xa6, 0xa6, 0xa6, 0xa6, 0xa6, 0xa6, 0xa6, 0xa6};
    std::vector<uint8_t> wrapped(n + 8);
    aes128_keywrap(&ek, iv, n + 8, wrapped.data(), d.in.data());
    for (auto _ : st) {
        benchmark::DoNotOptimize(aes128_keyunwrap(&dk, iv, n, d.out.data(), wrapped.data()));
    }
    finish(st, n);
}
#endif

#ifdef HAVE_BENCH_GCRYPT
void Gcrypt_OCB(benchmark::State &st)
{
    const size_t n = (size_t)st.range(0);
    Data d(n);
    bench::gcrypt_ready();
    gcry_cipher_hd_t h;
    gcry_cipher_open(&h, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_OCB, 0);
    gcry_cipher_setkey(h, d.key, 16);
    for (auto _ : st) {
        gcry_cipher_setiv(h, d.nonce, 12);
        gcry_cipher_authenticate(h, d.aad, 13);
        // Marks the next encrypt call as the last one, which libgcrypt needs in order to complete
        // the OCB checksum before the tag is read.
        gcry_cipher_final(h);
        gcry_cipher_encrypt(h, d.out.data(), n, d.in.data(), n);
        gcry_cipher_gettag(h, d.tag, 16);
        benchmark::DoNotOptimize(d.tag);
    }
    gcry_cipher_close(h);
    finish(st, n);
}
#endif

void Sizes(benchmark::internal::Benchmark *b)
{
    for (int n : {64, 256, 1024, 4096, 16384})
        b->Arg(n);
}

void KeySizes(benchmark::internal::Benchmark *b)
{
    // Key wrap works on 8-byte units and needs at least two of them, so 16 is the smallest length
    // it accepts.
    for (int n : {16, 32, 64})
        b->Arg(n);
}

} // namespace

BENCHMARK(Tsrn_CCM)->Apply(Sizes);
BENCHMARK(Tsrn_OCB)->Apply(Sizes);
BENCHMARK(Tsrn_KeyWrap)->Apply(KeySizes);
BENCHMARK(Tsrn_KeyUnwrap)->Apply(KeySizes);
#ifdef HAVE_BENCH_NETTLE
BENCHMARK(Nettle_CCM)->Apply(Sizes);
BENCHMARK(Nettle_KeyWrap)->Apply(KeySizes);
BENCHMARK(Nettle_KeyUnwrap)->Apply(KeySizes);
#endif
#ifdef HAVE_BENCH_GCRYPT
BENCHMARK(Gcrypt_OCB)->Apply(Sizes);
#endif

BENCHMARK_MAIN();
