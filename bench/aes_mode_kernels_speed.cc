// AES mode kernels at 16 KiB, side by side with libgcrypt, Nettle and
// Botan: XTS (128- and 256-bit key pairs), CBC and CFB-128 decryption, and
// AES-128 OCB, CCM and GCM (encryption with the tag).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include <tessarn/aes.h>

#include "crypto/aes_platform.h"
#include "crypto/modes.h"

#ifdef HAVE_BENCH_NETTLE
#include <nettle/aes.h>
#include <nettle/ccm.h>
#include <nettle/cfb.h>
#include <nettle/gcm.h>
#endif
#ifdef HAVE_BENCH_GCRYPT
#include <gcrypt.h>
#endif
#ifdef HAVE_BENCH_BOTAN
#include <botan/cipher_mode.h>
#endif

namespace {

// Runs each AES mode over the same 16 KiB message, once per iteration, and reports bytes per
// second. Data supplies the input, key and IV, and finish turns the iteration count into
// throughput. The library's own benchmarks call the kernels directly, picking the wide version
// when the CPU check allows it and labelling the result where there is such a choice. The peers go
// through their public calls with the same key bytes and IV. Key setup is mostly done before the
// loop, while the IV or nonce is set again for each message.
constexpr size_t kLen = 16 * 1024;

// The output has 16 bytes beyond the message, where the authenticated modes write their tag at
// offset kLen. The key has 64 bytes because AES-256-XTS needs two 32-byte keys; other modes use a
// prefix of it.
struct Data {
    std::vector<uint8_t> in, out;
    uint8_t key[64], iv[16];
    Data() : in(kLen), out(kLen + 16)
    {
        for (size_t i = 0; i < kLen; i++)
            in[i] = (uint8_t)(i * 31 + 7);
        for (int i = 0; i < 64; i++)
            key[i] = (uint8_t)(i * 3 + 1);
        for (int i = 0; i < 16; i++)
            iv[i] = (uint8_t)(i * 5);
    }
};

void finish(benchmark::State &st) { st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)kLen); }

// ---- this library ----

void block_enc(const unsigned char in[16], unsigned char out[16], const void *key)
{
    // The mode engines pass the key as an untyped pointer, so this adapter restores the type. The
    // pointer must refer to an AES_KEY expanded for encryption.
    aesni_encrypt_block(in, out, static_cast<const AES_KEY *>(key));
}

// Counterpart for the inverse cipher; its key must have been expanded for decryption. OCB is the
// user here.
void block_dec(const unsigned char in[16], unsigned char out[16], const void *key)
{
    aesni_decrypt_block(in, out, static_cast<const AES_KEY *>(key));
}

// Gives the counter-mode routine the signature that the GCM engine's bulk call expects.
void ctr32(const unsigned char *in, unsigned char *out, size_t blocks, const void *key, const unsigned char iv[16])
{
    aesni_ctr32_crypt(in, out, blocks, static_cast<const AES_KEY *>(key), iv);
}

void Tsrn_XTS(benchmark::State &st, int bits, bool dec)
{
    Data d;
    AES_KEY k, tk;
    // The data key needs the schedule of its direction, but the tweak key below is expanded for
    // encryption either way, since XTS encrypts the tweak in both directions.
    if (dec)
        aesni_expand_decrypt_key(d.key, bits, &k);
    else
        aesni_set_encrypt_key(d.key, bits, &k);
    // The second key follows the first: offset 16 for 128-bit keys, 32 for 256-bit keys.
    aesni_set_encrypt_key(d.key + bits / 8, bits, &tk);
    const bool wide = aes_xts_avx512_capable() != 0;
    // The AVX-512 kernels come one per key size, while the AES-NI ones serve both. Choosing the
    // pointer before the loop keeps the decision out of the timing, and testing the CPU first
    // avoids instructions it may lack.
    auto fn = wide ? (bits == 128 ? (dec ? aes_xts128_avx512_decrypt : aes_xts128_avx512_encrypt)
                                  : (dec ? aes_xts256_avx512_decrypt : aes_xts256_avx512_encrypt))
                   : (dec ? aesni_xts_dec : aesni_xts_enc);
    for (auto _ : st) {
        fn(d.in.data(), d.out.data(), kLen, &k, &tk, d.iv);
        benchmark::DoNotOptimize(d.out.data());
    }
    st.SetLabel(wide ? "avx512" : "aesni");
    finish(st);
}

void Tsrn_CBC_dec(benchmark::State &st)
{
    Data d;
    AES_KEY k;
    aesni_expand_decrypt_key(d.key, 128, &k);
    const bool wide = aes_cbc_decrypt_vaes_capable() != 0;
    for (auto _ : st) {
        uint8_t iv[16];
        // The kernels get a writable IV, so a fresh copy makes every iteration decrypt the same
        // message. The last argument of the call, 0, selects decryption.
        std::memcpy(iv, d.iv, 16);
        (wide ? aes_cbc_decrypt_vaes : aesni_cbc_encrypt)(d.in.data(), d.out.data(), kLen, &k, iv, 0);
        benchmark::DoNotOptimize(d.out.data());
    }
    st.SetLabel(wide ? "avx512" : "aesni");
    finish(st);
}

void Tsrn_CFB_dec(benchmark::State &st)
{
    Data d;
    AES_KEY k;
    // CFB runs the forward cipher in both directions, so decryption uses the encryption schedule
    // too.
    aesni_set_encrypt_key(d.key, 128, &k);
    const bool wide = aes_cfb128_vaes_capable() != 0;
    for (auto _ : st) {
        uint8_t iv[16];
        std::memcpy(iv, d.iv, 16);
        if (wide) {
            // The position within the keystream block starts at 0, that is, at a block boundary.
            // The two branches need separate variables because the wide kernel takes a 64-bit
            // position and the engine an int.
            uint64_t num = 0;
            aes_cfb128_vaes_decrypt(d.in.data(), d.out.data(), kLen, &k, iv, &num);
        } else {
            int num = 0;
            CRYPTO_cfb128_encrypt(d.in.data(), d.out.data(), kLen, &k, iv, &num, 0, block_enc);
        }
        benchmark::DoNotOptimize(d.out.data());
    }
    // The fallback makes one block_enc call at a time through the engine, which the label records
    // so that results from different machines are not confused.
    st.SetLabel(wide ? "avx512" : "engine+aesni block");
    finish(st);
}

void Tsrn_OCB(benchmark::State &st)
{
    Data d;
    AES_KEY ek, dk;
    // OCB is given both schedules at init, along with both block functions and the AES-NI bulk
    // encryption routine.
    aesni_set_encrypt_key(d.key, 128, &ek);
    aesni_expand_decrypt_key(d.key, 128, &dk);
    OCB128_CONTEXT ctx;
    CRYPTO_ocb128_init(&ctx, &ek, &dk, block_enc, block_dec, aesni_ocb_enc);
    for (auto _ : st) {
        // Starts a new message with a 12-byte nonce and a 16-byte tag, so the context and its
        // key-dependent setup are reused across iterations.
        CRYPTO_ocb128_set_iv(&ctx, d.iv, 12, 16);
        CRYPTO_ocb128_encrypt(&ctx, d.in.data(), d.out.data(), kLen);
        CRYPTO_ocb128_get_tag(&ctx, d.out.data() + kLen, 16);
        benchmark::DoNotOptimize(d.out.data());
    }
    CRYPTO_ocb128_cleanup(&ctx);
    finish(st);
}

void Tsrn_CCM(benchmark::State &st)
{
    Data d;
    AES_KEY ek;
    aesni_set_encrypt_key(d.key, 128, &ek);
    CCM128_CONTEXT ctx;
    // Tag length 16 and a 3-byte length field. CCM's nonce fills 15 - 3 = 12 bytes, and a 3-byte
    // length allows messages below 16 MiB, so kLen fits.
    CRYPTO_ccm128_init(&ctx, 16, 3, &ek, block_enc);
    for (auto _ : st) {
        // CCM puts the message length into its first authenticated block, so it must be known here
        // and equal the length encrypted next.
        CRYPTO_ccm128_set_iv(&ctx, d.iv, 12, kLen);
        CRYPTO_ccm128_encrypt_bulk(&ctx, d.in.data(), d.out.data(), kLen, aesni_ccm64_enc);
        CRYPTO_ccm128_get_tag(&ctx, d.out.data() + kLen, 16);
        benchmark::DoNotOptimize(d.out.data());
    }
    finish(st);
}

// The update step of the AES-GCM cipher: the stitched routine takes the
// whole batches, the engine the rest.
void Tsrn_GCM(benchmark::State &st, bool stitched)
{
    Data d;
    AES_KEY ek;
    aesni_set_encrypt_key(d.key, 128, &ek);
    GCM128_CONTEXT ctx;
    CRYPTO_gcm128_init(&ctx, &ek, block_enc);
    for (auto _ : st) {
        // Restarts counter and hash state for a new message while keeping the hash key set up by
        // init.
        CRYPTO_gcm128_set_iv(&ctx, d.iv, 12);
        size_t done = 0;
        // The stitched routine works directly on the context's counter and accumulator, so it is
        // used only when the context has chosen the matching AVX GHASH. Otherwise done stays 0 and
        // the engine takes the full message.
        if (stitched && ctx.funcs.ghash == ghash_blocks_avx) {
            done = aesni_gcm_encrypt(d.in.data(), d.out.data(), kLen, &ek, ctx.counter_block, ctx.accumulator);
            // The engine has not seen these bytes, so they are added by hand. GCM hashes the
            // message length into the tag, which would come out wrong without this.
            ctx.msg_len += done;
        }
        // Continues at the offset where the stitched routine stopped, with the counter and
        // accumulator it left behind.
        CRYPTO_gcm128_encrypt_bulk(&ctx, d.in.data() + done, d.out.data() + done, kLen - done, ctr32);
        CRYPTO_gcm128_get_tag(&ctx, d.out.data() + kLen, 16);
        benchmark::DoNotOptimize(d.out.data());
    }
    finish(st);
}

// The captured values are the key size in bits and the decrypt flag. In the last pair of this
// group the flag instead switches the stitched path on or off.
BENCHMARK_CAPTURE(Tsrn_XTS, enc_aes128, 128, false);
BENCHMARK_CAPTURE(Tsrn_XTS, enc_aes256, 256, false);
BENCHMARK_CAPTURE(Tsrn_XTS, dec_aes128, 128, true);
BENCHMARK_CAPTURE(Tsrn_XTS, dec_aes256, 256, true);
BENCHMARK(Tsrn_CBC_dec);
BENCHMARK(Tsrn_CFB_dec);
BENCHMARK(Tsrn_OCB);
BENCHMARK(Tsrn_CCM);
BENCHMARK_CAPTURE(Tsrn_GCM, stitched, true);
BENCHMARK_CAPTURE(Tsrn_GCM, engine_only, false);

// ---- libgcrypt ----

#ifdef HAVE_BENCH_GCRYPT
void Gcrypt_run(benchmark::State &st, int algo, int mode, bool decrypt)
{
    Data d;
    // libgcrypt expects this call before other use, as it initialises the library.
    gcry_check_version(nullptr);
    gcry_cipher_hd_t h;
    gcry_cipher_open(&h, algo, mode, 0);
    const size_t klen = gcry_cipher_get_algo_keylen(algo);
    // XTS takes its two keys as one string: 32 bytes for AES-128 and 64 for AES-256.
    gcry_cipher_setkey(h, d.key, mode == GCRY_CIPHER_MODE_XTS ? 2 * klen : klen);
    const bool aead = mode == GCRY_CIPHER_MODE_OCB || mode == GCRY_CIPHER_MODE_CCM || mode == GCRY_CIPHER_MODE_GCM;
    for (auto _ : st) {
        // Starts each message afresh. The authenticated modes get a 12-byte nonce, the others the
        // full 16-byte block.
        gcry_cipher_setiv(h, d.iv, aead ? 12 : 16);
        if (mode == GCRY_CIPHER_MODE_CCM) {
            // Message, associated data and tag lengths, in that order. CCM needs them after the
            // nonce and before any data.
            uint64_t params[3] = {kLen, 0, 16};
            gcry_cipher_ctl(h, GCRYCTL_SET_CCM_LENGTHS, params, sizeof(params));
        }
        // Marks the next encrypt call as the last one, so it must come before the data and not
        // after.
        if (aead)
            gcry_cipher_final(h);
        if (decrypt)
            gcry_cipher_decrypt(h, d.out.data(), kLen, d.in.data(), kLen);
        else
            gcry_cipher_encrypt(h, d.out.data(), kLen, d.in.data(), kLen);
        if (aead)
            gcry_cipher_gettag(h, d.out.data() + kLen, 16);
        benchmark::DoNotOptimize(d.out.data());
    }
    gcry_cipher_close(h);
    finish(st);
}

BENCHMARK_CAPTURE(Gcrypt_run, XTS_enc_aes128, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_XTS, false);
BENCHMARK_CAPTURE(Gcrypt_run, XTS_enc_aes256, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_XTS, false);
BENCHMARK_CAPTURE(Gcrypt_run, XTS_dec_aes128, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_XTS, true);
BENCHMARK_CAPTURE(Gcrypt_run, XTS_dec_aes256, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_XTS, true);
BENCHMARK_CAPTURE(Gcrypt_run, CBC_dec, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_CBC, true);
BENCHMARK_CAPTURE(Gcrypt_run, CFB_dec, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_CFB, true);
BENCHMARK_CAPTURE(Gcrypt_run, OCB, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_OCB, false);
BENCHMARK_CAPTURE(Gcrypt_run, CCM, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_CCM, false);
BENCHMARK_CAPTURE(Gcrypt_run, GCM, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_GCM, false);
#endif

// ---- Nettle (no OCB in this version) ----

#ifdef HAVE_BENCH_NETTLE
void Nettle_CFB_dec(benchmark::State &st)
{
    Data d;
    aes128_ctx c;
    aes128_set_encrypt_key(&c, d.key);
    for (auto _ : st) {
        uint8_t iv[16];
        // cfb_decrypt advances the IV it is given, so each iteration works on a copy.
        std::memcpy(iv, d.iv, 16);
        // Takes the encryption function because CFB decryption also uses the forward cipher.
        // Nettle puts the destination before the source.
        cfb_decrypt(&c, (nettle_cipher_func *)aes128_encrypt, 16, iv, kLen, d.out.data(), d.in.data());
        benchmark::DoNotOptimize(d.out.data());
    }
    finish(st);
}

void Nettle_CCM(benchmark::State &st)
{
    Data d;
    aes128_ctx c;
    aes128_set_encrypt_key(&c, d.key);
    for (auto _ : st) {
        ccm_aes128_ctx cc;
        ccm_aes128_set_key(&cc, d.key);
        // The nonce call also fixes the lengths, in the order associated data (0), message, tag.
        // The message and tag lengths must match the two calls that follow.
        ccm_aes128_set_nonce(&cc, 12, d.iv, 0, kLen, 16);
        ccm_aes128_encrypt(&cc, kLen, d.out.data(), d.in.data());
        ccm_aes128_digest(&cc, 16, d.out.data() + kLen);
        benchmark::DoNotOptimize(d.out.data());
    }
    finish(st);
}

void Nettle_GCM(benchmark::State &st)
{
    Data d;
    gcm_aes128_ctx c;
    // Expands the key and builds the GHASH tables once; setting the IV in the loop then starts a
    // new message under that key.
    gcm_aes128_set_key(&c, d.key);
    for (auto _ : st) {
        gcm_aes128_set_iv(&c, 12, d.iv);
        gcm_aes128_encrypt(&c, kLen, d.out.data(), d.in.data());
        gcm_aes128_digest(&c, 16, d.out.data() + kLen);
        benchmark::DoNotOptimize(d.out.data());
    }
    finish(st);
}

BENCHMARK(Nettle_CFB_dec);
BENCHMARK(Nettle_CCM);
BENCHMARK(Nettle_GCM);
#endif

// ---- Botan ----

#ifdef HAVE_BENCH_BOTAN
void Botan_run(benchmark::State &st, const char *name, bool dec, size_t key_len, size_t nonce_len)
{
    Data d;
    auto m = Botan::Cipher_Mode::create(name, dec ? Botan::DECRYPTION : Botan::ENCRYPTION);
    // create returns null for a mode missing from the Botan build, so the benchmark is skipped and
    // the others still run.
    if (!m) {
        st.SkipWithError("mode not available");
        return;
    }
    m->set_key(d.key, key_len);
    Botan::secure_vector<uint8_t> buf(d.in.begin(), d.in.end());
    for (auto _ : st) {
        // For the authenticated modes finish appends the tag, growing the buffer from 16384 to
        // 16400 bytes. Cutting it back keeps the message size constant; the contents are the
        // previous output.
        buf.resize(kLen);
        m->start(d.iv, nonce_len);
        m->finish(buf);
        benchmark::DoNotOptimize(buf.data());
    }
    finish(st);
}

// The trailing numbers are key and nonce lengths in bytes. For XTS the key length counts both
// keys.
BENCHMARK_CAPTURE(Botan_run, XTS_enc_aes128, "AES-128/XTS", false, 32, 16);
BENCHMARK_CAPTURE(Botan_run, XTS_enc_aes256, "AES-256/XTS", false, 64, 16);
BENCHMARK_CAPTURE(Botan_run, XTS_dec_aes128, "AES-128/XTS", true, 32, 16);
BENCHMARK_CAPTURE(Botan_run, XTS_dec_aes256, "AES-256/XTS", true, 64, 16);
BENCHMARK_CAPTURE(Botan_run, CBC_dec, "AES-128/CBC/NoPadding", true, 16, 16);
BENCHMARK_CAPTURE(Botan_run, CFB_dec, "AES-128/CFB", true, 16, 16);
BENCHMARK_CAPTURE(Botan_run, OCB, "AES-128/OCB", false, 16, 12);
BENCHMARK_CAPTURE(Botan_run, CCM, "AES-128/CCM(16,3)", false, 16, 12);
BENCHMARK_CAPTURE(Botan_run, GCM, "AES-128/GCM", false, 16, 12);
#endif

} // namespace

BENCHMARK_MAIN();
