// ChaCha20 (32-bit counter, 96-bit nonce), Poly1305 and ChaCha20-Poly1305
// throughput at 64 B, 1 KiB and 16 KiB, side by side with the independent
// libraries.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_peers.h"
#include "crypto/chacha.h"
#include "crypto/poly1305.h"
#include "tessarn/core_names.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"

#ifdef HAVE_BENCH_NETTLE
#include <nettle/chacha-poly1305.h>
#include <nettle/chacha.h>
#include <nettle/poly1305.h>
#endif
#ifdef HAVE_BENCH_BOTAN
#include <botan/aead.h>
#include <botan/mac.h>
#include <botan/stream_cipher.h>
#endif

namespace {

// Shared by all benchmarks here: as a ChaCha20 key, as a one-time Poly1305 key (r in the first 16
// bytes, s in the last 16), and in poly1305_nettle as an AES-128 key followed by r.
const unsigned char kKey[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const unsigned char kNonce[12] = {0, 0, 0, 9, 0, 0, 0, 0x4a, 0, 0, 0, 0};

// One buffer for the whole process, 64 bytes longer than the largest message. The stream cipher
// benchmarks encrypt it in place, so its contents change from run to run.
std::vector<uint8_t> &buffer()
{
    static std::vector<uint8_t> d(16384 + 64, 0x5a);
    return d;
}

// Times f(p, len, out) on the shared buffer. len must not exceed its 16448 bytes; out holds one
// 16-byte tag, which the cipher callbacks ignore. One-time setup belongs in the caller, since
// everything f does is timed.
template <class F>
void run(benchmark::State &st, F f)
{
    const size_t len = static_cast<size_t>(st.range(0));
    uint8_t *p = buffer().data();
    uint8_t out[16];
    for (auto _ : st) {
        f(p, len, out);
        // Letting the pointers escape and then clobbering memory makes the compiler assume the
        // written bytes are read, so it cannot drop the stores.
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(len));
}

// ---- ChaCha20 ----

void chacha_tsrn(benchmark::State &st)
{
    // The block counter, then room for the nonce as three words. Counting starts at 1, as in
    // chacha_sodium: in ChaCha20-Poly1305 block 0 makes the Poly1305 key and data starts at block
    // 1.
    uint32_t key[8], ctr[4] = {1, 0, 0, 0};
    std::memcpy(key, kKey, 32);
    std::memcpy(ctr + 1, kNonce, 12);
    run(st, [&](uint8_t *p, size_t n, uint8_t *) { chacha20_xor_keystream(p, p, n, key, ctr); });
}
BENCHMARK(chacha_tsrn) BENCH_MESSAGE_SIZES;

#ifdef HAVE_BENCH_SODIUM
void chacha_sodium(benchmark::State &st)
{
    // No return is needed here: once SkipWithError has been called, the timing loop in run does
    // not execute its body.
    if (!bench::sodium_ready())
        st.SkipWithError("sodium_init");
    run(st, [](uint8_t *p, size_t n, uint8_t *) {
        crypto_stream_chacha20_ietf_xor_ic(p, p, n, kNonce, 1, kKey);
    });
}
BENCHMARK(chacha_sodium) BENCH_MESSAGE_SIZES;
#endif

#ifdef HAVE_BENCH_NETTLE
void chacha_nettle(benchmark::State &st)
{
    chacha_ctx c;
    chacha_set_key(&c, kKey);
    run(st, [&](uint8_t *p, size_t n, uint8_t *) {
        // Setting the nonce also puts the counter back to 0, so messages do not continue one key
        // stream. chacha_crypt32 is the variant whose 32-bit counter does not carry into the
        // 96-bit nonce.
        chacha_set_nonce96(&c, kNonce);
        chacha_crypt32(&c, n, p, p);
    });
}
BENCHMARK(chacha_nettle) BENCH_MESSAGE_SIZES;
#endif

#ifdef HAVE_BENCH_GCRYPT
void chacha_gcrypt(benchmark::State &st)
{
    bench::gcrypt_ready();
    gcry_cipher_hd_t h;
    gcry_cipher_open(&h, GCRY_CIPHER_CHACHA20, GCRY_CIPHER_MODE_STREAM, 0);
    gcry_cipher_setkey(h, kKey, 32);
    run(st, [&](uint8_t *p, size_t n, uint8_t *) {
        gcry_cipher_setiv(h, kNonce, 12);
        // A null input with length 0 makes libgcrypt encrypt p in place.
        gcry_cipher_encrypt(h, p, n, nullptr, 0);
    });
    gcry_cipher_close(h);
}
BENCHMARK(chacha_gcrypt) BENCH_MESSAGE_SIZES;
#endif

#ifdef HAVE_BENCH_BOTAN
void chacha_botan(benchmark::State &st)
{
    auto c = Botan::StreamCipher::create_or_throw("ChaCha(20)");
    c->set_key(kKey, 32);
    run(st, [&](uint8_t *p, size_t n, uint8_t *) {
        // Restarts the key stream for this message; cipher1 then works in place.
        c->set_iv(kNonce, 12);
        c->cipher1(p, n);
    });
}
BENCHMARK(chacha_botan) BENCH_MESSAGE_SIZES;
#endif

// ---- Poly1305 (one-time key set per message, as in the AEAD) ----

void poly1305_tsrn(benchmark::State &st)
{
    run(st, [](uint8_t *p, size_t n, uint8_t *out) {
        // A new context per message, as the key is one-time. Its setup is therefore timed and
        // weighs most at 64 bytes.
        POLY1305_CTX c;
        Poly1305_Init(&c, kKey);
        Poly1305_Absorb(&c, p, n);
        Poly1305_Finish(&c, out);
    });
}
BENCHMARK(poly1305_tsrn) BENCH_MESSAGE_SIZES;

#ifdef HAVE_BENCH_SODIUM
void poly1305_sodium(benchmark::State &st)
{
    if (!bench::sodium_ready())
        st.SkipWithError("sodium_init");
    run(st, [](uint8_t *p, size_t n, uint8_t *out) { crypto_onetimeauth_poly1305(out, p, n, kKey); });
}
BENCHMARK(poly1305_sodium) BENCH_MESSAGE_SIZES;
#endif

#ifdef HAVE_BENCH_NETTLE
// Nettle offers Poly1305 only with s from AES-128: one extra block
// encryption per message.
void poly1305_nettle(benchmark::State &st)
{
    poly1305_aes_ctx c;
    poly1305_aes_set_key(&c, kKey);
    run(st, [&](uint8_t *p, size_t n, uint8_t *out) {
        poly1305_aes_set_nonce(&c, kNonce);
        poly1305_aes_update(&c, n, p);
        poly1305_aes_digest(&c, 16, out);
    });
}
BENCHMARK(poly1305_nettle) BENCH_MESSAGE_SIZES;
#endif

#ifdef HAVE_BENCH_GCRYPT
void poly1305_gcrypt(benchmark::State &st)
{
    bench::gcrypt_ready();
    gcry_mac_hd_t h;
    gcry_mac_open(&h, GCRY_MAC_POLY1305, 0, nullptr);
    run(st, [&](uint8_t *p, size_t n, uint8_t *out) {
        // Holds the room in out on entry and the bytes written on return, so it is set again for
        // every message.
        size_t len = 16;
        gcry_mac_setkey(h, kKey, 32);
        gcry_mac_write(h, p, n);
        gcry_mac_read(h, out, &len);
    });
    gcry_mac_close(h);
}
BENCHMARK(poly1305_gcrypt) BENCH_MESSAGE_SIZES;
#endif

#ifdef HAVE_BENCH_BOTAN
void poly1305_botan(benchmark::State &st)
{
    auto m = Botan::MessageAuthenticationCode::create_or_throw("Poly1305");
    run(st, [&](uint8_t *p, size_t n, uint8_t *out) {
        // A Poly1305 key serves one message, so it is set before each one and its cost is timed.
        m->set_key(kKey, 32);
        m->update(p, n);
        m->final(out);
    });
}
BENCHMARK(poly1305_botan) BENCH_MESSAGE_SIZES;
#endif

// ---- ChaCha20-Poly1305 (a keyed context, a new nonce per message, no
// AAD; decryption checks the tag) ----

// Encrypts once for the ciphertext and tag, then times seal (enc) or open.
template <class Seal, class Open>
void aead(benchmark::State &st, bool enc, Seal seal, Open open)
{
    const size_t n = static_cast<size_t>(st.range(0));
    // pt is a copy, so sealing leaves the shared buffer alone. ct is separate from out so that
    // every open reads the same ciphertext.
    std::vector<uint8_t> pt(buffer().begin(), buffer().begin() + static_cast<long>(n)), ct(n + 1), out(n + 1);
    uint8_t tag[16];
    // Runs for both directions, because open needs a matching ciphertext and tag. When enc is
    // false, seal is not called again and these values last through the loop.
    seal(ct.data(), pt.data(), n, tag);
    for (auto _ : st) {
        if (enc) {
            seal(out.data(), pt.data(), n, tag);
        } else if (!open(out.data(), ct.data(), n, tag)) {
            st.SkipWithError("tag check failed");
            // SkipWithError does not leave a loop that is already running, so the break is
            // required.
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(n));
}

void aead_tsrn(benchmark::State &st, bool enc)
{
    EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
    EVP_CIPHER_CTX *e = EVP_CIPHER_CTX_new(), *d = EVP_CIPHER_CTX_new();
    // Cipher and key are set once per direction. The callbacks then pass null for both and give
    // only the nonce, which keeps the key and starts a new message.
    EVP_EncryptInit_ex(e, c, nullptr, kKey, nullptr);
    EVP_DecryptInit_ex(d, c, nullptr, kKey, nullptr);
    aead(
        st, enc,
        [&](uint8_t *o, const uint8_t *i, size_t n, uint8_t *tag) {
            int l = 0;
            TSRN_PARAM p[2] = {TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_AEAD_TAG, tag, 16),
                               TSRN_PARAM_construct_end()};
            EVP_EncryptInit_ex(e, nullptr, nullptr, nullptr, kNonce);
            EVP_EncryptUpdate(e, o, &l, i, static_cast<int>(n));
            // The argument o + l is computed before the call, so it uses the count left by the
            // update; the call then overwrites l.
            EVP_EncryptFinal_ex(e, o + l, &l);
            // The tag is complete only after the final call. p points at the caller's 16 bytes, so
            // the tag is written straight there.
            EVP_CIPHER_CTX_get_params(e, p);
        },
        [&](uint8_t *o, const uint8_t *i, size_t n, uint8_t *tag) {
            int l = 0;
            TSRN_PARAM p[2] = {TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_AEAD_TAG, tag, 16),
                               TSRN_PARAM_construct_end()};
            // The chain runs left to right and stops at the first failure. The expected tag must
            // be set before the final call, whose result tells whether it matched.
            return EVP_DecryptInit_ex(d, nullptr, nullptr, nullptr, kNonce) == 1 && EVP_CIPHER_CTX_set_params(d, p) == 1
                   && EVP_DecryptUpdate(d, o, &l, i, static_cast<int>(n)) == 1 && EVP_DecryptFinal_ex(d, o + l, &l) == 1;
        });
    EVP_CIPHER_CTX_free(e);
    EVP_CIPHER_CTX_free(d);
    EVP_CIPHER_free(c);
}
// The capture puts enc or dec into the benchmark name and passes the matching flag to the
// function.
BENCHMARK_CAPTURE(aead_tsrn, enc, true)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK_CAPTURE(aead_tsrn, dec, false)->Arg(64)->Arg(1024)->Arg(16384);

#ifdef HAVE_BENCH_GCRYPT
void aead_gcrypt(benchmark::State &st, bool enc)
{
    gcry_check_version(nullptr);
    gcry_cipher_hd_t h;
    gcry_cipher_open(&h, GCRY_CIPHER_CHACHA20, GCRY_CIPHER_MODE_POLY1305, 0);
    // One keyed handle serves both directions, because each setiv starts a new message under the
    // same key.
    gcry_cipher_setkey(h, kKey, 32);
    aead(
        st, enc,
        [&](uint8_t *o, const uint8_t *i, size_t n, uint8_t *tag) {
            gcry_cipher_setiv(h, kNonce, 12);
            gcry_cipher_encrypt(h, o, n, i, n);
            gcry_cipher_gettag(h, tag, 16);
        },
        [&](uint8_t *o, const uint8_t *i, size_t n, uint8_t *tag) {
            gcry_cipher_setiv(h, kNonce, 12);
            gcry_cipher_decrypt(h, o, n, i, n);
            // The check comes after the whole ciphertext has gone through decrypt, and 0 means the
            // tags match.
            return gcry_cipher_checktag(h, tag, 16) == 0;
        });
    gcry_cipher_close(h);
}
BENCHMARK_CAPTURE(aead_gcrypt, enc, true)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK_CAPTURE(aead_gcrypt, dec, false)->Arg(64)->Arg(1024)->Arg(16384);
#endif

#ifdef HAVE_BENCH_SODIUM
void aead_sodium(benchmark::State &st, bool enc)
{
    if (sodium_init() < 0)
        st.SkipWithError("sodium_init");
    aead(
        st, enc,
        [](uint8_t *o, const uint8_t *i, size_t n, uint8_t *tag) {
            crypto_aead_chacha20poly1305_ietf_encrypt_detached(o, tag, nullptr, i, n, nullptr, 0, nullptr, kNonce,
                                                              kKey);
        },
        [](uint8_t *o, const uint8_t *i, size_t n, uint8_t *tag) {
            // The detached form takes the tag apart from the ciphertext and returns 0 only if it
            // verifies.
            return crypto_aead_chacha20poly1305_ietf_decrypt_detached(o, nullptr, i, n, tag, nullptr, 0, kNonce,
                                                                     kKey) == 0;
        });
}
BENCHMARK_CAPTURE(aead_sodium, enc, true)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK_CAPTURE(aead_sodium, dec, false)->Arg(64)->Arg(1024)->Arg(16384);
#endif

#ifdef HAVE_BENCH_NETTLE
void aead_nettle(benchmark::State &st, bool enc)
{
    chacha_poly1305_ctx c;
    chacha_poly1305_set_key(&c, kKey);
    aead(
        st, enc,
        [&](uint8_t *o, const uint8_t *i, size_t n, uint8_t *tag) {
            chacha_poly1305_set_nonce(&c, kNonce);
            chacha_poly1305_encrypt(&c, n, o, i);
            chacha_poly1305_digest(&c, 16, tag);
        },
        [&](uint8_t *o, const uint8_t *i, size_t n, uint8_t *tag) {
            // The tag is recomputed into t rather than into tag, which holds the expected value
            // and must survive for the next iteration.
            uint8_t t[16];
            chacha_poly1305_set_nonce(&c, kNonce);
            chacha_poly1305_decrypt(&c, n, o, i);
            chacha_poly1305_digest(&c, 16, t);
            return std::memcmp(t, tag, 16) == 0;
        });
}
BENCHMARK_CAPTURE(aead_nettle, enc, true)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK_CAPTURE(aead_nettle, dec, false)->Arg(64)->Arg(1024)->Arg(16384);
#endif

#ifdef HAVE_BENCH_BOTAN
void aead_botan(benchmark::State &st, bool enc)
{
    auto e = Botan::AEAD_Mode::create_or_throw("ChaCha20Poly1305", Botan::ENCRYPTION);
    auto d = Botan::AEAD_Mode::create_or_throw("ChaCha20Poly1305", Botan::DECRYPTION);
    e->set_key(kKey, 32);
    d->set_key(kKey, 32);
    Botan::secure_vector<uint8_t> buf;
    // Room for the largest message and its tag, so neither assign nor the appended tag reallocates
    // during timing.
    buf.reserve(16384 + 16);
    aead(
        st, enc,
        [&](uint8_t *o, const uint8_t *i, size_t n, uint8_t *tag) {
            // finish works in place and appends the 16-byte tag, so the message is copied in and
            // the result split into ciphertext and tag. These copies are timed too.
            buf.assign(i, i + n);
            e->start(kNonce, 12);
            e->finish(buf);
            std::memcpy(o, buf.data(), n);
            std::memcpy(tag, buf.data() + n, 16);
        },
        [&](uint8_t *o, const uint8_t *i, size_t n, uint8_t *tag) {
            buf.assign(i, i + n);
            // Botan expects the tag right behind the ciphertext and removes it, leaving n bytes in
            // buf.
            buf.insert(buf.end(), tag, tag + 16);
            d->start(kNonce, 12);
            d->finish(buf);
            std::memcpy(o, buf.data(), n);
            // finish throws on a wrong tag, so this line is reached only after a match.
            return true;
        });
}
BENCHMARK_CAPTURE(aead_botan, enc, true)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK_CAPTURE(aead_botan, dec, false)->Arg(64)->Arg(1024)->Arg(16384);
#endif

}  // namespace

BENCHMARK_MAIN();
