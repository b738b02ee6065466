// AES bulk throughput at 16 KiB, this library's selected routines next to
// the independent peers: CTR, CBC decryption and XTS (both directions) with
// AES-128 and AES-256; CFB-128 decryption and AES-128 OCB, CCM and GCM
// (encryption with the tag). Then CTR and CBC at record sizes through the
// EVP calls, the routines under them and the peers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <x86intrin.h>

#include "bench_peers.h"
#include "crypto/aes_platform.h"
#include "crypto/modes.h"
#include "tessarn/evp.h"

#ifdef HAVE_BENCH_NETTLE
#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/ccm.h>
#include <nettle/cfb.h>
#include <nettle/ctr.h>
#include <nettle/gcm.h>
#include <nettle/xts.h>
#endif
#ifdef HAVE_BENCH_BOTAN
#include <botan/cipher_mode.h>
#include <botan/stream_cipher.h>
#endif

namespace {

// Times AES modes over fixed, patterned buffers and reports throughput. A run builds its own Data,
// prepares keys or contexts, then runs the cipher inside the benchmark loop and hands the output
// pointer to DoNotOptimize so that the work is kept. The first half processes whole kLen buffers
// and reports through finish; the Rec_ half takes its length from st.range(0) and goes through
// rec_timed, which also counts cycles. The peers are compiled in only under their HAVE_BENCH_
// macros, and outputs are timed, not compared.
constexpr size_t kLen = 16 * 1024;

// Gives each run its own buffers and key material, so benchmarks share no state. Shorter keys and
// the 12-byte nonces are read as prefixes of key and iv.
struct Data {
    std::vector<uint8_t> in, out;
    uint8_t key[64], iv[16]; // XTS: data key then tweak key
    Data() : in(kLen), out(kLen + 16) // room for a tag
    {
        // The odd factor 31 goes through all 256 byte values before the pattern repeats: in[0] is
        // 7, in[9] is 286 mod 256 = 30.
        for (size_t i = 0; i < kLen; i++)
            in[i] = (uint8_t)(i * 31 + 7);
        // Runs from 1 to 190 without repeating a byte, so the two keys of an XTS run differ; at
        // 128 bits they start with 1 and 49.
        for (int i = 0; i < 64; i++)
            key[i] = (uint8_t)(i * 3 + 1);
        for (int i = 0; i < 16; i++)
            iv[i] = (uint8_t)(i * 5);
        // The last four bytes become 0, 65, 70, 75, a big-endian counter of 0x0041464B; the 1024
        // blocks of a 16 KiB buffer take it to 0x00414A4B.
        iv[12] = 0; // no 32-bit counter wrap inside the run
    }
};

// Counts kLen bytes per iteration, so only runs that process the full buffer may call it.
void finish(benchmark::State &st)
{
    bench::finish(st, kLen);
}

// ---- this library ----

void Tsrn_CTR(benchmark::State &st, int bits)
{
    Data d;
    // One table supplies both the key set-up and the mode routine, so the schedule in k is read by
    // the implementation that wrote it.
    const TSRN_AES_IMPL *impl = tsrn_aes_select();
    AES_KEY k;
    impl->bulk_set_encrypt_key(d.key, bits, &k);
    for (auto _ : st) {
        // The length here is in blocks, 16384 / 16 = 1024, while cbc_dec and the XTS calls take
        // bytes.
        impl->ctr32(d.in.data(), d.out.data(), kLen / 16, &k, d.iv);
        benchmark::DoNotOptimize(d.out.data());
    }
    // The selection can differ between machines, so the label records which implementation was
    // timed.
    st.SetLabel(impl->name);
    finish(st);
}

void Tsrn_CBC_dec(benchmark::State &st, int bits)
{
    Data d;
    const TSRN_AES_IMPL *impl = tsrn_aes_select();
    AES_KEY k;
    // CBC decryption runs the inverse cipher and so needs the decryption schedule.
    impl->bulk_set_decrypt_key(d.key, bits, &k);
    for (auto _ : st) {
        // A fresh copy starts every pass from the same vector and leaves d.iv alone, even if the
        // routine writes its chaining value back.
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
    // XTS encrypts the tweak in both directions, so this key is expanded for encryption even when
    // dec is set. It follows the data key directly, at offset 16 for 128 bits and 32 for 256.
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

// Gives the AES-NI block routine the untyped-key signature that the CFB, OCB, CCM and GCM engines
// take as a callback. key must point to an AES_KEY expanded for encryption.
void block_enc(const unsigned char in[16], unsigned char out[16], const void *key)
{
    aesni_encrypt_block(in, out, static_cast<const AES_KEY *>(key));
}

// The inverse counterpart, needed for the OCB context; its key must hold a decryption schedule.
void block_dec(const unsigned char in[16], unsigned char out[16], const void *key)
{
    aesni_decrypt_block(in, out, static_cast<const AES_KEY *>(key));
}

// Counter-mode callback for the engine in Tsrn_GCM. blocks counts 16-byte blocks, not bytes, and
// iv is const, so no advanced counter is handed back through it.
void ctr32(const unsigned char *in, unsigned char *out, size_t blocks, const void *key, const unsigned char iv[16])
{
    aesni_ctr32_crypt(in, out, blocks, static_cast<const AES_KEY *>(key), iv);
}

void Tsrn_CFB_dec(benchmark::State &st)
{
    Data d;
    AES_KEY k;
    // CFB decryption XORs the ciphertext with encrypted blocks, so both branches need the
    // encryption schedule.
    aesni_set_encrypt_key(d.key, 128, &k);
    // Asked once before the loop, so the choice holds for the whole run and the label names the
    // code that was timed.
    const bool wide = aes_cfb128_vaes_capable() != 0;
    for (auto _ : st) {
        uint8_t iv[16];
        std::memcpy(iv, d.iv, 16);
        if (wide) {
            // num is the offset inside the current keystream block, and zero starts on a block
            // boundary. The two routines take pointers to different integer types, hence one
            // variable per branch.
            uint64_t num = 0;
            aes_cfb128_vaes_decrypt(d.in.data(), d.out.data(), kLen, &k, iv, &num);
        } else {
            int num = 0;
            // The 0 before the callback selects decryption, which still uses block_enc.
            CRYPTO_cfb128_encrypt(d.in.data(), d.out.data(), kLen, &k, iv, &num, 0, block_enc);
        }
        benchmark::DoNotOptimize(d.out.data());
    }
    st.SetLabel(wide ? "avx512" : "engine+aesni block");
    finish(st);
}

void Tsrn_OCB(benchmark::State &st)
{
    Data d;
    AES_KEY ek, dk;
    aesni_set_encrypt_key(d.key, 128, &ek);
    // OCB decryption needs the inverse cipher, so the context takes both schedules and both block
    // callbacks although only encryption is timed.
    aesni_expand_decrypt_key(d.key, 128, &dk);
    OCB128_CONTEXT ctx;
    CRYPTO_ocb128_init(&ctx, &ek, &dk, block_enc, block_dec, aesni_ocb_enc);
    for (auto _ : st) {
        // Each pass is a new message in the order nonce, data, tag. 12 is the nonce length and 16
        // the tag length.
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
    // 16 is the tag size and 3 the width of the length field. That leaves 15 - 3 = 12 bytes for
    // the nonce, and three bytes count up to 16777215, so 16384 fits.
    CRYPTO_ccm128_init(&ctx, 16, 3, &ek, block_enc);
    for (auto _ : st) {
        // CCM authenticates the message length in its first block, so the length goes in before
        // any data and must equal what the encrypt call processes.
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
        // Starts a new message; without it the counter, hash and length of the previous pass would
        // run on.
        CRYPTO_gcm128_set_iv(&ctx, d.iv, 12);
        size_t done = 0;
        // Where the context picked another GHASH routine, done stays 0 and the stitched case runs
        // on the engine alone.
        if (stitched && ctx.funcs.ghash == ghash_blocks_avx) {
            done = aesni_gcm_encrypt(d.in.data(), d.out.data(), kLen, &ek, ctx.counter_block, ctx.accumulator);
            // The stitched routine gets only the counter block and the accumulator, so its bytes
            // are added here by hand. The GCM tag covers the total length and would be wrong
            // without them.
            ctx.msg_len += done;
        }
        // Carries on from the counter and hash the stitched part left behind. Had that taken 16128
        // bytes, the engine would get the last 256.
        CRYPTO_gcm128_encrypt_bulk(&ctx, d.in.data() + done, d.out.data() + done, kLen - done, ctr32);
        CRYPTO_gcm128_get_tag(&ctx, d.out.data() + kLen, 16);
        benchmark::DoNotOptimize(d.out.data());
    }
    finish(st);
}

BENCHMARK(Tsrn_CFB_dec);
BENCHMARK(Tsrn_OCB);
BENCHMARK(Tsrn_CCM);
BENCHMARK_CAPTURE(Tsrn_GCM, stitched, true);
BENCHMARK_CAPTURE(Tsrn_GCM, engine_only, false);

#ifdef HAVE_BENCH_NETTLE
// Pairs Nettle contexts and block functions for its generic mode calls. Only the two contexts of
// the chosen size are filled; the accessors test the same BITS, so the other two are never read.
// Any BITS other than 128 means AES-256.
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
    // Goes with ef(), as dctx() goes with df(); a mixed pair would run a cipher on the wrong
    // schedule.
    const void *e() const { return BITS == 128 ? (const void *)&e128 : (const void *)&e256; }
    const void *dctx() const { return BITS == 128 ? (const void *)&d128 : (const void *)&d256; }
    nettle_cipher_func *ef() const
    {
        // The typed functions take their own context type, so the cast gives them the void-pointer
        // form that the mode functions call through.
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
        // ctr_crypt advances the counter in place, so each pass works on a copy.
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
        // Nettle takes length, destination, source, whereas this library's routines take the input
        // first.
        cbc_decrypt(k.dctx(), k.df(), 16, iv, kLen, d.out.data(), d.in.data());
        benchmark::DoNotOptimize(d.out.data());
    }
    finish(st);
}

void Nettle_XTS(benchmark::State &st, int bits, bool dec)
{
    Data d;
    // Only the structure that fits bits is set up, and the loop tests bits again to use the same
    // one. A single call expands both XTS keys from consecutive bytes, 32 for AES-128 and 64 for
    // AES-256.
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

void Nettle_CFB_dec(benchmark::State &st)
{
    Data d;
    aes128_ctx c;
    aes128_set_encrypt_key(&c, d.key);
    for (auto _ : st) {
        uint8_t iv[16];
        std::memcpy(iv, d.iv, 16);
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
        // CCM needs the lengths before the data: no associated data, kLen bytes of message and a
        // 16-byte tag.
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
    gcm_aes128_set_key(&c, d.key);
    for (auto _ : st) {
        // Resets counter, hash and lengths for a new message but keeps the key tables built before
        // the loop.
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

#ifdef HAVE_BENCH_GCRYPT
// Serves all the libgcrypt modes listed below with one handle: the key is set once, then each pass
// sets the IV, runs the buffer and, for the AEAD modes, fetches the tag.
void Gcrypt_run(benchmark::State &st, int algo, int mode, bool decrypt)
{
    Data d;
    bench::gcrypt_ready();
    gcry_cipher_hd_t h;
    gcry_cipher_open(&h, algo, mode, 0);
    const size_t klen = algo == GCRY_CIPHER_AES128 ? 16 : 32;
    // libgcrypt takes the two XTS keys as one string, so 16 becomes 32 and 32 becomes 64.
    gcry_cipher_setkey(h, d.key, mode == GCRY_CIPHER_MODE_XTS ? 2 * klen : klen);
    const bool aead = mode == GCRY_CIPHER_MODE_OCB || mode == GCRY_CIPHER_MODE_CCM || mode == GCRY_CIPHER_MODE_GCM;
    for (auto _ : st) {
        // CTR takes its start value through setctr, the other modes through setiv: a 12-byte nonce
        // for the AEAD modes, a full block otherwise.
        if (mode == GCRY_CIPHER_MODE_CTR)
            gcry_cipher_setctr(h, d.iv, 16);
        else
            gcry_cipher_setiv(h, d.iv, aead ? 12 : 16);
        if (mode == GCRY_CIPHER_MODE_CCM) {
            // Message, associated data and tag lengths, in that order. They belong to one message,
            // so they are set again after each nonce and before the data.
            uint64_t params[3] = {kLen, 0, 16};
            gcry_cipher_ctl(h, GCRYCTL_SET_CCM_LENGTHS, params, sizeof(params));
        }
        // Marks the next call as the last of the message. OCB treats its closing block apart, so
        // this must come before the data.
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

BENCHMARK_CAPTURE(Gcrypt_run, CTR_aes128, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_CTR, false);
BENCHMARK_CAPTURE(Gcrypt_run, CTR_aes256, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_CTR, false);
BENCHMARK_CAPTURE(Gcrypt_run, CBC_dec_aes128, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_CBC, true);
BENCHMARK_CAPTURE(Gcrypt_run, CBC_dec_aes256, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_CBC, true);
BENCHMARK_CAPTURE(Gcrypt_run, XTS_enc_aes128, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_XTS, false);
BENCHMARK_CAPTURE(Gcrypt_run, XTS_enc_aes256, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_XTS, false);
BENCHMARK_CAPTURE(Gcrypt_run, XTS_dec_aes128, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_XTS, true);
BENCHMARK_CAPTURE(Gcrypt_run, XTS_dec_aes256, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_XTS, true);
BENCHMARK_CAPTURE(Gcrypt_run, CFB_dec, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_CFB, true);
BENCHMARK_CAPTURE(Gcrypt_run, OCB, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_OCB, false);
BENCHMARK_CAPTURE(Gcrypt_run, CCM, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_CCM, false);
BENCHMARK_CAPTURE(Gcrypt_run, GCM, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_GCM, false);
#endif

// ---- Botan ----

#ifdef HAVE_BENCH_BOTAN
void Botan_run(benchmark::State &st, const char *name, bool dec, size_t key_len, size_t nonce_len)
{
    Data d;
    auto m = Botan::Cipher_Mode::create(name, dec ? Botan::DECRYPTION : Botan::ENCRYPTION);
    // create returns null for a mode this Botan build lacks; the case is then reported as skipped
    // and the others still run.
    if (!m) {
        st.SkipWithError("mode not available");
        return;
    }
    m->set_key(d.key, key_len);
    Botan::secure_vector<uint8_t> buf(d.in.begin(), d.in.end());
    for (auto _ : st) {
        // finish works in place and appends the tag for OCB, CCM and GCM, leaving 16400 bytes; the
        // resize drops it before the next message. The text is not restored, so each pass works on
        // the previous output.
        buf.resize(kLen);
        m->start(d.iv, nonce_len);
        m->finish(buf);
        benchmark::DoNotOptimize(buf.data());
    }
    finish(st);
}

BENCHMARK_CAPTURE(Botan_run, XTS_enc_aes128, "AES-128/XTS", false, 32, 16);
BENCHMARK_CAPTURE(Botan_run, XTS_enc_aes256, "AES-256/XTS", false, 64, 16);
BENCHMARK_CAPTURE(Botan_run, XTS_dec_aes128, "AES-128/XTS", true, 32, 16);
BENCHMARK_CAPTURE(Botan_run, XTS_dec_aes256, "AES-256/XTS", true, 64, 16);
BENCHMARK_CAPTURE(Botan_run, CBC_dec, "AES-128/CBC/NoPadding", true, 16, 16);
BENCHMARK_CAPTURE(Botan_run, CFB_dec, "AES-128/CFB", true, 16, 16);
BENCHMARK_CAPTURE(Botan_run, OCB, "AES-128/OCB", false, 16, 12);
// The name asks for a 16-byte tag and a 3-byte length field, which fits the 12-byte nonce, as in
// Tsrn_CCM.
BENCHMARK_CAPTURE(Botan_run, CCM, "AES-128/CCM(16,3)", false, 16, 12);
BENCHMARK_CAPTURE(Botan_run, GCM, "AES-128/GCM", false, 16, 12);
#endif


// ---- Record sizes: 64 B, 1 KiB and 16 KiB ----
// CTR, CBC decryption and CBC encryption with AES-128 and AES-256 through
// the EVP update calls of the default provider, through the routines under
// it, and through the peers. Each context is set up once and runs on, as a
// stream of records would. "cpb" counts time-stamp-counter cycles per byte.

enum RecOp { kRecCtr, kRecCbcDec, kRecCbcEnc };

// Runs body once per iteration and reports bytes and cycles for messages of len bytes. The counter
// is read only around the whole loop, so the loop's own cost is included and weighs most at 64 B.
// For example, 1000 iterations of 64 bytes in 32000 ticks give 32000 / 64000 = 0.5 cpb. Callers
// must finish their set-up first.
template <typename F>
void rec_timed(benchmark::State &st, size_t len, F &&body)
{
    const uint64_t t0 = __rdtsc();
    for (auto _ : st)
        body();
    const uint64_t t1 = __rdtsc();
    st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)len);
    st.counters["cpb"] = (double)(t1 - t0) / ((double)st.iterations() * (double)len);
}

void Rec_Tsrn_EVP(benchmark::State &st, RecOp op, int bits)
{
    const size_t len = (size_t)st.range(0);
    Data d;
    // One CBC name serves both directions, and enc chooses between them. CTR counts as encryption,
    // since both directions are the same operation there.
    const char *name = op == kRecCtr ? (bits == 128 ? "AES-128-CTR" : "AES-256-CTR")
                                     : (bits == 128 ? "AES-128-CBC" : "AES-256-CBC");
    EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, name, nullptr);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    const int enc = op != kRecCbcDec;
    if (c == nullptr || EVP_CipherInit_ex(ctx, c, nullptr, d.key, d.iv, enc) != 1) {
        st.SkipWithError("cipher not available");
        return;
    }
    // All three record sizes are whole numbers of 16-byte blocks, so no padding is needed.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int outl = 0;
    rec_timed(st, len, [&] {
        if (enc)
            EVP_EncryptUpdate(ctx, d.out.data(), &outl, d.in.data(), (int)len);
        else
            EVP_DecryptUpdate(ctx, d.out.data(), &outl, d.in.data(), (int)len);
        benchmark::DoNotOptimize(d.out.data());
    });
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(c);
}

void Rec_Tsrn_direct(benchmark::State &st, RecOp op, int bits)
{
    const size_t len = (size_t)st.range(0);
    Data d;
    const TSRN_AES_IMPL *impl = tsrn_aes_select();
    AES_KEY k;
    // Lives outside the timed body, so a chaining value that a routine writes back carries over to
    // the next record.
    uint8_t iv[16];
    std::memcpy(iv, d.iv, 16);
    // CTR and CBC decryption take the bulk key set-up, CBC encryption the plain one. The timed
    // body repeats the same test on op, so each schedule meets its own routine.
    if (op == kRecCtr)
        impl->bulk_set_encrypt_key(d.key, bits, &k);
    else if (op == kRecCbcDec)
        impl->bulk_set_decrypt_key(d.key, bits, &k);
    else
        impl->set_encrypt_key(d.key, bits, &k);
    rec_timed(st, len, [&] {
        if (op == kRecCtr)
            impl->ctr32(d.in.data(), d.out.data(), len / 16, &k, iv);
        else if (op == kRecCbcDec)
            impl->cbc_dec(d.in.data(), d.out.data(), len, &k, iv, 0);
        else
            impl->cbc_enc(d.in.data(), d.out.data(), len, &k, iv, 1);
        benchmark::DoNotOptimize(d.out.data());
    });
    st.SetLabel(impl->name);
}

// Expands to ->Arg calls, so it must directly follow a registration. No size may exceed kLen,
// because the record runs read and write that many bytes of Data.
#define REC_SIZES  BENCH_MESSAGE_SIZES
// Registers six cases at three sizes, 18 runs per function. The last line has no semicolon because
// the use supplies it.
#define REC_ALL(fn)                                                                 \
    BENCHMARK_CAPTURE(fn, CTR_aes128, kRecCtr, 128) REC_SIZES;                      \
    BENCHMARK_CAPTURE(fn, CTR_aes256, kRecCtr, 256) REC_SIZES;                      \
    BENCHMARK_CAPTURE(fn, CBC_dec_aes128, kRecCbcDec, 128) REC_SIZES;               \
    BENCHMARK_CAPTURE(fn, CBC_dec_aes256, kRecCbcDec, 256) REC_SIZES;               \
    BENCHMARK_CAPTURE(fn, CBC_enc_aes128, kRecCbcEnc, 128) REC_SIZES;               \
    BENCHMARK_CAPTURE(fn, CBC_enc_aes256, kRecCbcEnc, 256) REC_SIZES

REC_ALL(Rec_Tsrn_EVP);
REC_ALL(Rec_Tsrn_direct);

#ifdef HAVE_BENCH_NETTLE
void Rec_Nettle(benchmark::State &st, RecOp op, int bits)
{
    const size_t len = (size_t)st.range(0);
    Data d;
    uint8_t iv[16];
    std::memcpy(iv, d.iv, 16);
    // Generic because NettleKeys<128> and NettleKeys<256> are unrelated types. The temporary
    // passed in lives until run returns, so the timed body can hold it by reference.
    auto run = [&](const auto &k) {
        rec_timed(st, len, [&] {
            if (op == kRecCtr)
                ctr_crypt(k.e(), k.ef(), 16, iv, len, d.out.data(), d.in.data());
            else if (op == kRecCbcDec)
                cbc_decrypt(k.dctx(), k.df(), 16, iv, len, d.out.data(), d.in.data());
            else
                cbc_encrypt(k.e(), k.ef(), 16, iv, len, d.out.data(), d.in.data());
            benchmark::DoNotOptimize(d.out.data());
        });
    };
    if (bits == 128)
        run(NettleKeys<128>(d.key));
    else
        run(NettleKeys<256>(d.key));
}

REC_ALL(Rec_Nettle);
#endif

#ifdef HAVE_BENCH_GCRYPT
void Rec_Gcrypt(benchmark::State &st, RecOp op, int bits)
{
    const size_t len = (size_t)st.range(0);
    Data d;
    bench::gcrypt_ready();
    gcry_cipher_hd_t h;
    gcry_cipher_open(&h, bits == 128 ? GCRY_CIPHER_AES128 : GCRY_CIPHER_AES256,
                     op == kRecCtr ? GCRY_CIPHER_MODE_CTR : GCRY_CIPHER_MODE_CBC, 0);
    gcry_cipher_setkey(h, d.key, (size_t)bits / 8);
    // Set once, because the handle keeps the counter or chaining value between calls and each
    // record continues from the last.
    if (op == kRecCtr)
        gcry_cipher_setctr(h, d.iv, 16);
    else
        gcry_cipher_setiv(h, d.iv, 16);
    rec_timed(st, len, [&] {
        if (op == kRecCbcDec)
            gcry_cipher_decrypt(h, d.out.data(), len, d.in.data(), len);
        else
            gcry_cipher_encrypt(h, d.out.data(), len, d.in.data(), len);
        benchmark::DoNotOptimize(d.out.data());
    });
    gcry_cipher_close(h);
}

REC_ALL(Rec_Gcrypt);
#endif

#ifdef HAVE_BENCH_BOTAN
void Rec_Botan(benchmark::State &st, RecOp op, int bits)
{
    const size_t len = (size_t)st.range(0);
    Data d;
    const std::string aes = bits == 128 ? "AES-128" : "AES-256";
    // Botan's stream cipher reads from one buffer and writes to another, unlike the in-place CBC
    // mode below, so CTR has its own path and returns early.
    if (op == kRecCtr) {
        auto ctr = Botan::StreamCipher::create("CTR-BE(" + aes + ")");
        if (!ctr) {
            st.SkipWithError("CTR not available");
            return;
        }
        ctr->set_key(d.key, (size_t)bits / 8);
        ctr->set_iv(d.iv, 16);
        rec_timed(st, len, [&] {
            ctr->cipher(d.in.data(), d.out.data(), len);
            benchmark::DoNotOptimize(d.out.data());
        });
        return;
    }
    auto m = Botan::Cipher_Mode::create(aes + "/CBC/NoPadding",
                                        op == kRecCbcDec ? Botan::DECRYPTION : Botan::ENCRYPTION);
    if (!m) {
        st.SkipWithError("CBC not available");
        return;
    }
    m->set_key(d.key, (size_t)bits / 8);
    m->start(d.iv, 16);
    // process works in place, so the input is copied once, outside the timing; after that each
    // pass takes the previous output as its input.
    std::memcpy(d.out.data(), d.in.data(), len);
    rec_timed(st, len, [&] {
        m->process(d.out.data(), len);
        benchmark::DoNotOptimize(d.out.data());
    });
}

REC_ALL(Rec_Botan);
#endif


} // namespace

// Defines main, so it must stand outside the unnamed namespace. The registrations above are static
// initialisers and have run by then.
BENCHMARK_MAIN();
