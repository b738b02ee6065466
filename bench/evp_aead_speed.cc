// AEAD throughput through the EVP calls, each message as a TLS record layer
// makes it (a keyed context, a new IV, a 13-byte AAD, the data, the tag
// read or checked), next to libgcrypt, Nettle, libsodium and Botan: AES-128/256-GCM at 64 B, 1 KiB and 16 KiB, AES-128-CCM at
// 16 KiB (16-byte tag, 12-byte nonce) and ChaCha20-Poly1305 at 64 B and
// 16 KiB, each encrypting and decrypting.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench_peers.h"
#include "tessarn/core_names.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"

#ifdef HAVE_BENCH_NETTLE
#include <nettle/ccm.h>
#include <nettle/chacha-poly1305.h>
#include <nettle/gcm.h>
#endif
#ifdef HAVE_BENCH_BOTAN
#include <botan/aead.h>
#endif

namespace {

// The values index kNames and kKeyLen, so the order here and in both arrays must stay the same.
// The peer functions also treat ChaCha20-Poly1305 as the final else branch in places, so a new
// value needs a look at each of those conditionals.
enum Alg { GCM128, GCM256, CCM128, CHACHAPOLY };

const char *const kNames[] = {"AES-128-GCM", "AES-256-GCM", "AES-128-CCM", "ChaCha20-Poly1305"};
// Key lengths in bytes, by Alg. Data holds 32 key bytes whatever the algorithm, so a 16-byte
// algorithm uses the first half of them.
const size_t kKeyLen[] = {16, 32, 16, 32};

// Fixed inputs for one message size, so that each library works on identical bytes. The out buffer
// has 16 bytes more than the message because Nettle's CCM call writes the tag straight after the
// ciphertext; the other users keep the tag in its own vector.
struct Data {
    std::vector<uint8_t> in, out, tag;
    uint8_t key[32], iv[12], aad[13];
    explicit Data(size_t n) : in(n), out(n + 16), tag(16)
    {
        // The cast wraps the pattern modulo 256: in[8] is 8 * 31 + 7 = 255 and in[9] is 286 - 256
        // = 30.
        for (size_t i = 0; i < n; i++)
            in[i] = (uint8_t)(i * 31 + 7);
        for (int i = 0; i < 32; i++)
            key[i] = (uint8_t)(i * 3 + 1);
        for (int i = 0; i < 12; i++)
            iv[i] = (uint8_t)(i * 5);
        for (int i = 0; i < 13; i++)
            aad[i] = (uint8_t)(i * 7 + 2);
    }
};

using bench::finish;

// ---- this library, through EVP ----

struct EvpAead {
    // Both pointers are owned here and released by the destructor, so an object has to stay a
    // single local and not be copied.
    EVP_CIPHER *cipher;
    EVP_CIPHER_CTX *ctx;
    Alg alg;
    // Initialises in two steps, the cipher first and the key second, because CCM's lengths have to
    // be set in between. No IV is given yet: seal() and open() supply one per message, which keeps
    // the key setup out of the timed loops. The direction chosen by enc is fixed here, so seal()
    // needs an object built with true and open() one built with false.
    EvpAead(Alg a, bool enc, const uint8_t *key) : cipher(EVP_CIPHER_fetch(nullptr, kNames[a], nullptr)),
                                                   ctx(EVP_CIPHER_CTX_new()), alg(a)
    {
        if (enc) {
            EVP_EncryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr);
        } else {
            EVP_DecryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr);
        }
        // CCM encodes the nonce length and the tag length in its first block, so both are settled
        // before any message starts. A 12-byte nonce leaves 15 - 12 = 3 bytes for the message
        // length, enough for anything below 16 MiB.
        if (a == CCM128) {
            size_t ivlen = 12;
            // The tag parameter carries a size of 16 and a null pointer: it gives the tag length,
            // not a tag value.
            TSRN_PARAM p[3] = {TSRN_PARAM_construct_size_t(TSRN_CIPHER_PARAM_IVLEN, &ivlen),
                               TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_AEAD_TAG, nullptr, 16),
                               TSRN_PARAM_construct_end()};
            EVP_CIPHER_CTX_set_params(ctx, p);
        }
        // A null cipher keeps the one chosen above, together with the lengths just set.
        if (enc)
            EVP_EncryptInit_ex(ctx, nullptr, nullptr, key, nullptr);
        else
            EVP_DecryptInit_ex(ctx, nullptr, nullptr, key, nullptr);
    }
    ~EvpAead()
    {
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(cipher);
    }
    // CCM takes the message length before the AAD.
    bool lengths(size_t n, bool enc)
    {
        int l = 0;
        // The other modes need no length in advance, so the step succeeds without a call and the
        // caller's chain goes on.
        if (alg != CCM128)
            return true;
        // With both buffers null the count is a declaration and not data: at 16 KiB it announces
        // 16384 bytes. It has to equal the size of the data update that follows.
        return (enc ? EVP_EncryptUpdate(ctx, nullptr, &l, nullptr, (int)n)
                    : EVP_DecryptUpdate(ctx, nullptr, &l, nullptr, (int)n)) == 1;
    }
    // Encrypts one message into d.out and its tag into d.tag. The calls are chained with &&, so
    // the first one that fails ends the message and gives false.
    bool seal(Data &d, size_t n)
    {
        int l = 0, l2 = 0;
        TSRN_PARAM p[2] = {TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_AEAD_TAG, d.tag.data(), 16),
                           TSRN_PARAM_construct_end()};
        // Passing the IV alone starts a new message under the key already loaded. The order is
        // fixed from there: length for CCM, AAD, data, final, and the tag last, since it covers
        // everything before it.
        return EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, d.iv) == 1 && lengths(n, true)
               && EVP_EncryptUpdate(ctx, nullptr, &l, d.aad, 13) == 1
               && EVP_EncryptUpdate(ctx, d.out.data(), &l, d.in.data(), (int)n) == 1
               && EVP_EncryptFinal_ex(ctx, d.out.data() + l, &l2) == 1 && EVP_CIPHER_CTX_get_params(ctx, p) == 1;
    }
    // Mirror of seal() for decryption. The expected tag comes from the caller and is set after the
    // IV and ahead of the lengths and data; the result is true when every step, the final one
    // included, returns 1.
    bool open(Data &d, const std::vector<uint8_t> &ct, const std::vector<uint8_t> &tag, size_t n)
    {
        int l = 0, l2 = 0;
        TSRN_PARAM p[2] = {
            TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_AEAD_TAG, const_cast<uint8_t *>(tag.data()), 16),
            TSRN_PARAM_construct_end()};
        return EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, d.iv) == 1 && EVP_CIPHER_CTX_set_params(ctx, p) == 1
               && lengths(n, false) && EVP_DecryptUpdate(ctx, nullptr, &l, d.aad, 13) == 1
               && EVP_DecryptUpdate(ctx, d.out.data(), &l, ct.data(), (int)n) == 1
               && EVP_DecryptFinal_ex(ctx, d.out.data() + l, &l2) == 1;
    }
};

void Tsrn(benchmark::State &st, Alg alg, bool enc)
{
    const size_t n = (size_t)st.range(0);
    Data d(n);
    // This first encryption is untimed. It shows that the algorithm works before anything is
    // measured and yields the ciphertext and tag that the decrypting run needs.
    EvpAead e(alg, true, d.key);
    if (!e.seal(d, n)) {
        st.SkipWithError("encryption failed");
        return;
    }
    if (enc) {
        for (auto _ : st) {
            e.seal(d, n);
            benchmark::DoNotOptimize(d.tag.data());
        }
    } else {
        // Decryption writes its plaintext to d.out, so the ciphertext has to be copied away first.
        // The copy takes n bytes and leaves out the 16 spare ones.
        const std::vector<uint8_t> ct(d.out.begin(), d.out.begin() + (long)n), tag = d.tag;
        // A second context, since the first was set up for encryption. Building it before the loop
        // leaves its key setup untimed.
        EvpAead dec(alg, false, d.key);
        for (auto _ : st) {
            if (!dec.open(d, ct, tag, n)) {
                st.SkipWithError("decryption failed");
                // SkipWithError does not leave the loop by itself, so the break is needed.
                break;
            }
            benchmark::DoNotOptimize(d.out.data());
        }
    }
    finish(st, n);
}

// ---- libgcrypt ----

#ifdef HAVE_BENCH_GCRYPT
void Gcrypt(benchmark::State &st, Alg alg, bool enc)
{
    const size_t n = (size_t)st.range(0);
    Data d(n);
    bench::gcrypt_ready();
    // AES-128 is the fallback for GCM128 and CCM128 alike; the mode below tells the two apart.
    const int algo = alg == GCM256 ? GCRY_CIPHER_AES256 : alg == CHACHAPOLY ? GCRY_CIPHER_CHACHA20 : GCRY_CIPHER_AES128;
    const int mode = alg == CCM128 ? GCRY_CIPHER_MODE_CCM : alg == CHACHAPOLY ? GCRY_CIPHER_MODE_POLY1305
                                                                             : GCRY_CIPHER_MODE_GCM;
    gcry_cipher_hd_t h;
    gcry_cipher_open(&h, algo, mode, 0);
    gcry_cipher_setkey(h, d.key, kKeyLen[alg]);
    // Begins a message on the keyed handle. The order matters for CCM: nonce, then lengths, then
    // AAD, because libgcrypt needs the lengths before it can take in any AAD.
    auto start = [&] {
        gcry_cipher_setiv(h, d.iv, 12);
        if (alg == CCM128) {
            // The order is message, AAD, tag, as 64-bit values: {16384, 13, 16} for the 16 KiB
            // run.
            uint64_t lens[3] = {n, 13, 16};
            gcry_cipher_ctl(h, GCRYCTL_SET_CCM_LENGTHS, lens, sizeof(lens));
        }
        gcry_cipher_authenticate(h, d.aad, 13);
    };
    // One untimed message produces the ciphertext and the reference tag. Key, IV and data never
    // change, so later encryptions write the same tag again.
    start();
    gcry_cipher_encrypt(h, d.out.data(), n, d.in.data(), n);
    gcry_cipher_gettag(h, d.tag.data(), 16);
    const std::vector<uint8_t> ct(d.out.begin(), d.out.begin() + (long)n);
    for (auto _ : st) {
        start();
        if (enc) {
            gcry_cipher_encrypt(h, d.out.data(), n, d.in.data(), n);
            gcry_cipher_gettag(h, d.tag.data(), 16);
        } else {
            gcry_cipher_decrypt(h, d.out.data(), n, ct.data(), n);
            // The tag can be checked once the whole ciphertext has gone through, as libgcrypt
            // computes it while decrypting. Any non-zero code ends the run.
            if (gcry_cipher_checktag(h, d.tag.data(), 16) != 0) {
                st.SkipWithError("tag check failed");
                break;
            }
        }
        benchmark::DoNotOptimize(d.out.data());
    }
    // The break above also arrives here, so the handle is closed after a tag mismatch too.
    gcry_cipher_close(h);
    finish(st, n);
}
#endif

// ---- Nettle ----

#ifdef HAVE_BENCH_NETTLE
void Nettle(benchmark::State &st, Alg alg, bool enc)
{
    const size_t n = (size_t)st.range(0);
    Data d(n);
    // Receives the tag computed while decrypting, so that d.tag stays intact as the reference.
    uint8_t tag2[16];
    if (alg == GCM128 || alg == GCM256) {
        gcm_aes128_ctx c128;
        gcm_aes256_ctx c256;
        // Both contexts are keyed, though a run uses one of them. The AES-256 call reads 32 bytes,
        // which Data.key provides even when alg is GCM128.
        gcm_aes128_set_key(&c128, d.key);
        gcm_aes256_set_key(&c256, d.key);
        // Runs one whole message in either direction and always writes to d.out. Setting the IV
        // restarts the message while the key tables stay. Nettle yields a computed tag for
        // decryption as well, so the caller has to compare it.
        auto once = [&](bool e, const uint8_t *src, uint8_t *tag) {
            if (alg == GCM128) {
                gcm_aes128_set_iv(&c128, 12, d.iv);
                gcm_aes128_update(&c128, 13, d.aad);
                e ? gcm_aes128_encrypt(&c128, n, d.out.data(), src) : gcm_aes128_decrypt(&c128, n, d.out.data(), src);
                gcm_aes128_digest(&c128, 16, tag);
            } else {
                gcm_aes256_set_iv(&c256, 12, d.iv);
                gcm_aes256_update(&c256, 13, d.aad);
                e ? gcm_aes256_encrypt(&c256, n, d.out.data(), src) : gcm_aes256_decrypt(&c256, n, d.out.data(), src);
                gcm_aes256_digest(&c256, 16, tag);
            }
        };
        once(true, d.in.data(), d.tag.data());
        const std::vector<uint8_t> ct(d.out.begin(), d.out.begin() + (long)n);
        for (auto _ : st) {
            if (enc) {
                once(true, d.in.data(), d.tag.data());
            } else {
                once(false, ct.data(), tag2);
                if (std::memcmp(tag2, d.tag.data(), 16) != 0) {
                    st.SkipWithError("tag check failed");
                    break;
                }
            }
            benchmark::DoNotOptimize(d.out.data());
        }
    } else if (alg == CCM128) {
        ccm_aes128_ctx c;
        ccm_aes128_set_key(&c, d.key);
        // The length Nettle wants here is that of the output, tag included: n + 16, or 16400 for
        // 16 KiB. Decryption below takes the plaintext length n instead, while its input still
        // holds n + 16 bytes.
        ccm_aes128_encrypt_message(&c, 12, d.iv, 13, d.aad, 16, n + 16, d.out.data(), d.in.data());
        const std::vector<uint8_t> ct(d.out.begin(), d.out.begin() + (long)n + 16);
        std::vector<uint8_t> pt(n);
        for (auto _ : st) {
            if (enc)
                ccm_aes128_encrypt_message(&c, 12, d.iv, 13, d.aad, 16, n + 16, d.out.data(), d.in.data());
            else if (!ccm_aes128_decrypt_message(&c, 12, d.iv, 13, d.aad, 16, n, pt.data(), ct.data())) {
                st.SkipWithError("tag check failed");
                break;
            }
            benchmark::DoNotOptimize(d.out.data());
            benchmark::DoNotOptimize(pt.data());
        }
    } else {
        chacha_poly1305_ctx c;
        chacha_poly1305_set_key(&c, d.key);
        auto once = [&](bool e, const uint8_t *src, uint8_t *tag) {
            // No nonce length is passed: the function reads a fixed 12 bytes, the size of d.iv.
            chacha_poly1305_set_nonce(&c, d.iv);
            chacha_poly1305_update(&c, 13, d.aad);
            e ? chacha_poly1305_encrypt(&c, n, d.out.data(), src) : chacha_poly1305_decrypt(&c, n, d.out.data(), src);
            chacha_poly1305_digest(&c, 16, tag);
        };
        once(true, d.in.data(), d.tag.data());
        const std::vector<uint8_t> ct(d.out.begin(), d.out.begin() + (long)n);
        for (auto _ : st) {
            if (enc) {
                once(true, d.in.data(), d.tag.data());
            } else {
                once(false, ct.data(), tag2);
                if (std::memcmp(tag2, d.tag.data(), 16) != 0) {
                    st.SkipWithError("tag check failed");
                    break;
                }
            }
            benchmark::DoNotOptimize(d.out.data());
        }
    }
    finish(st, n);
}
#endif

// ---- libsodium (AES-256-GCM and ChaCha20-Poly1305) ----

#ifdef HAVE_BENCH_SODIUM
void Sodium(benchmark::State &st, Alg alg, bool enc)
{
    const size_t n = (size_t)st.range(0);
    Data d(n);
    // The order of the tests matters: libsodium must be initialised before it can report on the
    // processor. Its AES-256-GCM needs hardware support, while ChaCha20-Poly1305 does not and
    // skips that question.
    if (!bench::sodium_ready() || (alg == GCM256 && !crypto_aead_aes256gcm_is_available())) {
        st.SkipWithError("not available");
        return;
    }
    unsigned long long tl = 0;
    // Anything but GCM256 is taken as ChaCha20-Poly1305, so no other value may be registered for
    // this function. Both calls take the raw key, so for AES the key expansion is part of each
    // timed message, unlike in the peers that set the key once before the loop.
    auto seal = [&] {
        return alg == GCM256 ? crypto_aead_aes256gcm_encrypt_detached(d.out.data(), d.tag.data(), &tl, d.in.data(), n,
                                                                      d.aad, 13, nullptr, d.iv, d.key)
                             : crypto_aead_chacha20poly1305_ietf_encrypt_detached(
                                   d.out.data(), d.tag.data(), &tl, d.in.data(), n, d.aad, 13, nullptr, d.iv, d.key);
    };
    seal();
    const std::vector<uint8_t> ct(d.out.begin(), d.out.begin() + (long)n);
    for (auto _ : st) {
        if (enc) {
            seal();
        } else {
            // Tag check and decryption are one call, which returns 0 when the tag matches. The
            // null argument is the secret nonce output, which these constructions do not use.
            const int r = alg == GCM256 ? crypto_aead_aes256gcm_decrypt_detached(d.out.data(), nullptr, ct.data(), n,
                                                                                 d.tag.data(), d.aad, 13, d.iv, d.key)
                                        : crypto_aead_chacha20poly1305_ietf_decrypt_detached(
                                              d.out.data(), nullptr, ct.data(), n, d.tag.data(), d.aad, 13, d.iv, d.key);
            if (r != 0) {
                st.SkipWithError("tag check failed");
                break;
            }
        }
        benchmark::DoNotOptimize(d.out.data());
    }
    finish(st, n);
}
#endif

// ---- Botan ----

#ifdef HAVE_BENCH_BOTAN
void BotanPeer(benchmark::State &st, Alg alg, bool enc)
{
    const size_t n = (size_t)st.range(0);
    Data d(n);
    // In the CCM name, 16 is the tag length and 3 the size of the length field in bytes, which
    // gives the 15 - 3 = 12 byte nonce used below.
    const char *name = alg == GCM128 ? "AES-128/GCM" : alg == GCM256 ? "AES-256/GCM"
                                                   : alg == CCM128 ? "AES-128/CCM(16,3)"
                                                                   : "ChaCha20Poly1305";
    auto e = Botan::AEAD_Mode::create_or_throw(name, Botan::ENCRYPTION);
    auto dm = Botan::AEAD_Mode::create_or_throw(name, Botan::DECRYPTION);
    e->set_key(d.key, kKeyLen[alg]);
    dm->set_key(d.key, kKeyLen[alg]);
    // Botan works in place: the vector goes in as n bytes of plaintext, and finish() leaves the
    // ciphertext with the tag appended, n + 16 bytes in all.
    Botan::secure_vector<uint8_t> ct(d.in.begin(), d.in.end());
    e->set_associated_data(d.aad, 13);
    e->start(d.iv, 12);
    e->finish(ct);
    Botan::secure_vector<uint8_t> buf;
    // Room for the tag up front, so that finish() does not have to grow the buffer inside the
    // timed loop.
    buf.reserve(n + 16);
    for (auto _ : st) {
        if (enc) {
            // The buffer was overwritten by the previous message and has to be refilled, so a copy
            // of the input is part of the measured time.
            buf.assign(d.in.begin(), d.in.end());
            e->set_associated_data(d.aad, 13);
            e->start(d.iv, 12);
            e->finish(buf);
        } else {
            buf.assign(ct.begin(), ct.end());
            dm->set_associated_data(d.aad, 13);
            dm->start(d.iv, 12);
            // A wrong tag is reported by an exception, so there is no result to test.
            dm->finish(buf);
        }
        benchmark::DoNotOptimize(buf.data());
    }
    finish(st, n);
}
#endif

void gcm_sizes(benchmark::internal::Benchmark *b)
{
    // Each Arg registers a separate run and comes back as st.range(0), the message length in
    // bytes.
    b->Arg(64)->Arg(1024)->Arg(16 * 1024);
}
void big(benchmark::internal::Benchmark *b)
{
    b->Arg(16 * 1024);
}
void chacha_sizes(benchmark::internal::Benchmark *b)
{
    b->Arg(64)->Arg(16 * 1024);
}

} // namespace

// The semicolon is part of the macro, so uses can stand side by side in ALL, and a peer that
// expands to nothing leaves no stray semicolon.
#define PEERS(fn, tag, alg, enc, sizes) BENCHMARK_CAPTURE(fn, tag, alg, enc)->Apply(sizes);

// GCRYPT, NETTLE and BOTAN are defined further down, which works because macros are expanded where
// ALL is used. SODIUM is left out, since that peer covers two of the four algorithms and is
// registered line by line.
#define ALL(tag, alg, enc, sizes) PEERS(Tsrn, tag, alg, enc, sizes) GCRYPT(tag, alg, enc, sizes) \
    NETTLE(tag, alg, enc, sizes) BOTAN(tag, alg, enc, sizes)

#ifdef HAVE_BENCH_GCRYPT
#define GCRYPT(tag, alg, enc, sizes) PEERS(Gcrypt, tag, alg, enc, sizes)
#else
// An empty definition lets the registrations below stay the same whether or not the library was
// found.
#define GCRYPT(tag, alg, enc, sizes)
#endif
#ifdef HAVE_BENCH_NETTLE
#define NETTLE(tag, alg, enc, sizes) PEERS(Nettle, tag, alg, enc, sizes)
#else
#define NETTLE(tag, alg, enc, sizes)
#endif
#ifdef HAVE_BENCH_BOTAN
#define BOTAN(tag, alg, enc, sizes) PEERS(BotanPeer, tag, alg, enc, sizes)
#else
#define BOTAN(tag, alg, enc, sizes)
#endif
#ifdef HAVE_BENCH_SODIUM
#define SODIUM(tag, alg, enc, sizes) PEERS(Sodium, tag, alg, enc, sizes)
#else
#define SODIUM(tag, alg, enc, sizes)
#endif

// With all three peers present this line registers four functions at three sizes, 12 runs, with
// names such as Tsrn/aes128gcm_enc/64. The flag has to agree with the _enc or _dec in the tag, as
// nothing else ties them together.
ALL(aes128gcm_enc, GCM128, true, gcm_sizes)
ALL(aes128gcm_dec, GCM128, false, gcm_sizes)
ALL(aes256gcm_enc, GCM256, true, gcm_sizes)
SODIUM(aes256gcm_enc, GCM256, true, gcm_sizes)
ALL(aes256gcm_dec, GCM256, false, gcm_sizes)
SODIUM(aes256gcm_dec, GCM256, false, gcm_sizes)
ALL(aes128ccm_enc, CCM128, true, big)
ALL(aes128ccm_dec, CCM128, false, big)
ALL(chachapoly_enc, CHACHAPOLY, true, chacha_sizes)
SODIUM(chachapoly_enc, CHACHAPOLY, true, chacha_sizes)
ALL(chachapoly_dec, CHACHAPOLY, false, chacha_sizes)
SODIUM(chachapoly_dec, CHACHAPOLY, false, chacha_sizes)

BENCHMARK_MAIN();
