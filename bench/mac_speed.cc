// MACs through EVP_MAC (HMAC-SHA-256 at 64 B and 16 KiB; CMAC-AES-128,
// GMAC-AES-128, KMAC128 and Poly1305 at 16 KiB), side by side with the
// independent libraries. Each iteration is one whole message: restart under
// the same key (a fresh one-time key for Poly1305), absorb, finish.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_peers.h"
#include "tessarn/core_names.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"

#ifdef HAVE_BENCH_NETTLE
#include <nettle/cmac.h>
#include <nettle/gcm.h>
#include <nettle/hmac.h>
#endif
#ifdef HAVE_BENCH_BOTAN
#include <botan/hash.h>
#include <botan/mac.h>
#endif

namespace {

// Measures MAC throughput by passing one lambda per library to run(), which times it over a shared
// buffer and reports bytes per second. Set-up such as fetching, opening and first keying happens
// before run(); the lambda holds what a single message needs. The helpers evp_mac_bench,
// gcry_mac_bench and botan_mac_bench take flags that say whether a message needs an IV or a new
// key, while the Nettle and libsodium rows spell out their calls. All keyed rows use this key, and
// 16-byte keys are its first half.
const unsigned char kKey[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const unsigned char kIv[12] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2};

std::vector<uint8_t> &buffer()
{
    // Sized for the largest Arg in use. run() does not check the length against it, so a row with
    // a longer message needs a larger buffer.
    static std::vector<uint8_t> d(16384, 0x5a);
    return d;
}

template <class F>
void run(benchmark::State &st, F f)
{
    const size_t len = static_cast<size_t>(st.range(0));
    const uint8_t *p = buffer().data();
    // Room for the longest output; the EVP and libgcrypt rows pass this 64 as the capacity, so the
    // numbers must change together.
    uint8_t out[64];
    for (auto _ : st) {
        f(p, len, out);
        // Together with the clobber, makes the compiler treat the tag as read, so the computation
        // cannot be dropped or moved out of the loop.
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(len));
}

// ---- Ours, through EVP_MAC ----

// A keyed context of the named MAC; restarts reuse its key.
struct EvpMac {
    EVP_MAC *mac = nullptr;
    EVP_MAC_CTX *ctx = nullptr;
    EvpMac(const char *name, const char *subkey, const char *sub, size_t keylen,
           bool with_iv = false)
    {
        mac = EVP_MAC_fetch(nullptr, name, nullptr);
        ctx = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
        // Three slots cover the fullest case, GMAC: cipher, IV and terminator. KMAC and Poly1305
        // pass no subkey and no IV, so their terminator lands in slot 0.
        TSRN_PARAM params[3];
        size_t n = 0;
        if (subkey != nullptr)
            params[n++] = TSRN_PARAM_construct_utf8_string(subkey, const_cast<char *>(sub), 0);
        if (with_iv)
            params[n++] = TSRN_PARAM_construct_octet_string(TSRN_MAC_PARAM_IV,
                                                            const_cast<unsigned char *>(kIv), 12);
        params[n] = TSRN_PARAM_construct_end();
        if (ctx != nullptr && !EVP_MAC_init(ctx, kKey, keylen, params)) {
            // A refused init is reported as a null ctx, the same sign as a failed fetch, so
            // evp_mac_bench has one test for both. mac stays set and is freed by the destructor.
            EVP_MAC_CTX_free(ctx);
            ctx = nullptr;
        }
    }
    ~EvpMac()
    {
        EVP_MAC_CTX_free(ctx);
        EVP_MAC_free(mac);
    }
    // A GCM IV serves one message, so GMAC sets it again with every restart.
    void once(const uint8_t *p, size_t n, uint8_t *out, const unsigned char *key, size_t keylen,
              bool with_iv)
    {
        size_t outl = 0;
        TSRN_PARAM iv[2] = {
            TSRN_PARAM_construct_octet_string(TSRN_MAC_PARAM_IV, const_cast<unsigned char *>(kIv),
                                              12),
            TSRN_PARAM_construct_end()};
        // A null key with length 0 restarts under the key given to the constructor, which keeps
        // key set-up out of the measurement; a non-null key makes its set-up part of every
        // message.
        EVP_MAC_init(ctx, key, keylen, with_iv ? iv : nullptr);
        EVP_MAC_update(ctx, p, n);
        EVP_MAC_final(ctx, out, &outl, 64);
    }
};

void evp_mac_bench(benchmark::State &st, const char *name, const char *subkey, const char *sub,
                   size_t keylen, bool with_iv = false, bool rekey = false)
{
    // The IV flag goes to the constructor as well as to once(), so the first init and every
    // restart are configured alike.
    EvpMac m(name, subkey, sub, keylen, with_iv);
    if (m.ctx == nullptr) {
        st.SkipWithError("not available");
        return;
    }
    run(st, [&](const uint8_t *p, size_t n, uint8_t *out) {
        m.once(p, n, out, rekey ? kKey : nullptr, rekey ? keylen : 0, with_iv);
    });
}

void hmac_sha256_tsrn(benchmark::State &st)
{
    evp_mac_bench(st, "HMAC", TSRN_MAC_PARAM_DIGEST, "SHA2-256", 32);
}
// The two sizes separate fixed cost from bulk speed. In SHA-256's 64-byte blocks, the short
// message is one data block beside a padding block and the outer hash; the long one has 256 data
// blocks, so those extras nearly vanish.
BENCHMARK(hmac_sha256_tsrn)->Arg(64)->Arg(16384);

void cmac_aes128_tsrn(benchmark::State &st)
{
    evp_mac_bench(st, "CMAC", TSRN_MAC_PARAM_CIPHER, "AES-128-CBC", 16);
}
BENCHMARK(cmac_aes128_tsrn)->Arg(16384);

void gmac_aes128_tsrn(benchmark::State &st)
{
    evp_mac_bench(st, "GMAC", TSRN_MAC_PARAM_CIPHER, "AES-128-GCM", 16, true);
}
BENCHMARK(gmac_aes128_tsrn)->Arg(16384);

void kmac128_tsrn(benchmark::State &st)
{
    evp_mac_bench(st, "KMAC-128", nullptr, nullptr, 32);
}
BENCHMARK(kmac128_tsrn)->Arg(16384);

void poly1305_tsrn(benchmark::State &st)
{
    // The last argument turns on rekeying, so each message pays for loading the 32-byte one-time
    // key.
    evp_mac_bench(st, "POLY1305", nullptr, nullptr, 32, false, true);
}
BENCHMARK(poly1305_tsrn)->Arg(16384);

// ---- Nettle ----
#ifdef HAVE_BENCH_NETTLE
void hmac_sha256_nettle(benchmark::State &st)
{
    hmac_sha256_ctx c;
    hmac_sha256_set_key(&c, 32, kKey);
    run(st, [&](const uint8_t *p, size_t n, uint8_t *out) {
        hmac_sha256_update(&c, n, p);
        // Nettle's digest call also returns the context to its keyed starting state, so the next
        // message needs no explicit restart. The CMAC row relies on the same behaviour.
        hmac_sha256_digest(&c, 32, out);
    });
}
BENCHMARK(hmac_sha256_nettle)->Arg(64)->Arg(16384);

void cmac_aes128_nettle(benchmark::State &st)
{
    cmac_aes128_ctx c;
    cmac_aes128_set_key(&c, kKey);
    run(st, [&](const uint8_t *p, size_t n, uint8_t *out) {
        cmac_aes128_update(&c, n, p);
        cmac_aes128_digest(&c, 16, out);
    });
}
BENCHMARK(cmac_aes128_nettle)->Arg(16384);

void gmac_aes128_nettle(benchmark::State &st)
{
    gcm_aes128_ctx c;
    gcm_aes128_set_key(&c, kKey);
    run(st, [&](const uint8_t *p, size_t n, uint8_t *out) {
        // Has to come first in each message, as it sets the counter and clears the running hash.
        // Data then goes in through gcm_aes128_update, GCM's call for associated data; nothing is
        // encrypted, which is what makes this a GMAC.
        gcm_aes128_set_iv(&c, 12, kIv);
        gcm_aes128_update(&c, n, p);
        gcm_aes128_digest(&c, 16, out);
    });
}
BENCHMARK(gmac_aes128_nettle)->Arg(16384);
#endif

// ---- libgcrypt ----
#ifdef HAVE_BENCH_GCRYPT
void gcry_mac_bench(benchmark::State &st, int algo, size_t keylen, bool iv, bool rekey)
{
    bench::gcrypt_ready();
    gcry_mac_hd_t h;
    if (gcry_mac_open(&h, algo, 0, nullptr) != 0 || gcry_mac_setkey(h, kKey, keylen) != 0) {
        st.SkipWithError("gcry_mac_open");
        return;
    }
    run(st, [&](const uint8_t *p, size_t n, uint8_t *out) {
        // Either branch starts a new message: setkey repeats the key set-up, reset keeps the key.
        // The IV follows because it belongs to the message just begun.
        if (rekey)
            gcry_mac_setkey(h, kKey, keylen);
        else
            gcry_mac_reset(h);
        if (iv)
            gcry_mac_setiv(h, kIv, 12);
        gcry_mac_write(h, p, n);
        // Capacity on entry, tag length on return, so it is set again for each message.
        size_t outl = 64;
        gcry_mac_read(h, out, &outl);
    });
    gcry_mac_close(h);
}

void hmac_sha256_gcrypt(benchmark::State &st)
{
    gcry_mac_bench(st, GCRY_MAC_HMAC_SHA256, 32, false, false);
}
BENCHMARK(hmac_sha256_gcrypt)->Arg(64)->Arg(16384);

void cmac_aes128_gcrypt(benchmark::State &st)
{
    gcry_mac_bench(st, GCRY_MAC_CMAC_AES, 16, false, false);
}
BENCHMARK(cmac_aes128_gcrypt)->Arg(16384);

void gmac_aes128_gcrypt(benchmark::State &st)
{
    gcry_mac_bench(st, GCRY_MAC_GMAC_AES, 16, true, false);
}
BENCHMARK(gmac_aes128_gcrypt)->Arg(16384);

void poly1305_gcrypt(benchmark::State &st)
{
    gcry_mac_bench(st, GCRY_MAC_POLY1305, 32, false, true);
}
BENCHMARK(poly1305_gcrypt)->Arg(16384);

// No KMAC in this libgcrypt: SHAKE128 runs the same permutation at the
// same rate.
void kmac128_as_shake128_gcrypt(benchmark::State &st)
{
    bench::gcrypt_ready();
    gcry_md_hd_t h;
    if (gcry_md_open(&h, GCRY_MD_SHAKE128, 0) != 0) {
        st.SkipWithError("gcry_md_open");
        return;
    }
    run(st, [&](const uint8_t *p, size_t n, uint8_t *out) {
        // Needed after the previous extract, which leaves the hash producing output and unable to
        // absorb more. At SHAKE128's rate of 168 bytes, 16384 bytes take 97 full blocks and a
        // padded one of 88 bytes, 98 permutations in all; the 32 output bytes need no further one.
        // No key is absorbed.
        gcry_md_reset(h);
        gcry_md_write(h, p, n);
        gcry_md_extract(h, GCRY_MD_SHAKE128, out, 32);
    });
    gcry_md_close(h);
}
BENCHMARK(kmac128_as_shake128_gcrypt)->Arg(16384);
#endif

// ---- libsodium ----
#ifdef HAVE_BENCH_SODIUM
void hmac_sha256_sodium(benchmark::State &st)
{
    if (!bench::sodium_ready())
        st.SkipWithError("sodium_init");
    crypto_auth_hmacsha256_state keyed, s;
    crypto_auth_hmacsha256_init(&keyed, kKey, 32);
    run(st, [&](const uint8_t *p, size_t n, uint8_t *out) {
        // Finishing consumes the state, so each message works on a copy of the keyed one. The copy
        // replaces hashing the key pads again.
        s = keyed;
        crypto_auth_hmacsha256_update(&s, p, n);
        crypto_auth_hmacsha256_final(&s, out);
    });
}
BENCHMARK(hmac_sha256_sodium)->Arg(64)->Arg(16384);

void poly1305_sodium(benchmark::State &st)
{
    if (!bench::sodium_ready())
        st.SkipWithError("sodium_init");
    run(st, [&](const uint8_t *p, size_t n, uint8_t *out) {
        // The one-shot call takes the key each time, which matches the rekeying of the other
        // Poly1305 rows.
        crypto_onetimeauth_poly1305(out, p, n, kKey);
    });
}
BENCHMARK(poly1305_sodium)->Arg(16384);
#endif

// ---- Botan ----
#ifdef HAVE_BENCH_BOTAN
void botan_mac_bench(benchmark::State &st, const char *name, size_t keylen, bool iv, bool rekey)
{
    auto m = Botan::MessageAuthenticationCode::create(name);
    if (!m) {
        st.SkipWithError("not available");
        return;
    }
    m->set_key(kKey, keylen);
    run(st, [&](const uint8_t *p, size_t n, uint8_t *out) {
        // The order is fixed: key, then nonce, then data. MACs without an IV skip start(), because
        // final() has already left them ready for the next message under the same key.
        if (rekey)
            m->set_key(kKey, keylen);
        if (iv)
            m->start(kIv, 12);
        m->update(p, n);
        m->final(out);
    });
}

void hmac_sha256_botan(benchmark::State &st)
{
    botan_mac_bench(st, "HMAC(SHA-256)", 32, false, false);
}
BENCHMARK(hmac_sha256_botan)->Arg(64)->Arg(16384);

void cmac_aes128_botan(benchmark::State &st)
{
    botan_mac_bench(st, "CMAC(AES-128)", 16, false, false);
}
BENCHMARK(cmac_aes128_botan)->Arg(16384);

// Botan's GMAC forgets its key at final, so every message rekeys it.
void gmac_aes128_botan(benchmark::State &st)
{
    botan_mac_bench(st, "GMAC(AES-128)", 16, true, true);
}
BENCHMARK(gmac_aes128_botan)->Arg(16384);

void poly1305_botan(benchmark::State &st)
{
    botan_mac_bench(st, "Poly1305", 32, false, true);
}
BENCHMARK(poly1305_botan)->Arg(16384);

// No KMAC in this Botan: SHAKE128 as for libgcrypt.
void kmac128_as_shake128_botan(benchmark::State &st)
{
    // The 256 is the output length in bits, equal to the 32 bytes extracted in the libgcrypt row.
    auto h = Botan::HashFunction::create("SHAKE-128(256)");
    if (!h) {
        st.SkipWithError("not available");
        return;
    }
    run(st, [&](const uint8_t *p, size_t n, uint8_t *out) {
        h->update(p, n);
        // Also resets the hash, so no separate restart call appears in this loop.
        h->final(out);
    });
}
BENCHMARK(kmac128_as_shake128_botan)->Arg(16384);
#endif

}  // namespace

BENCHMARK_MAIN();
