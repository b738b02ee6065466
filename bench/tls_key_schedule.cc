// The TLS 1.3 key schedule of one full handshake: early, handshake and
// master secrets, the four traffic secrets with their keys and IVs, both
// finished keys and Finished values, and the resumption master secret;
// with SHA-256 (TLS_AES_128_GCM_SHA256) and SHA-384
// (TLS_AES_256_GCM_SHA384). Beside it the same derivations composed from
// Nettle's HKDF and HMAC, in the same run. Reported per handshake.
// Run pinned: taskset -c 13 ./bench/tls_key_schedule --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <nettle/hkdf.h>
#include <nettle/hmac.h>
#include <nettle/sha2.h>

#include <cstring>
#include <vector>

#include "handshake/hs_local.h"

namespace {

using Bytes = std::vector<unsigned char>;

// ---- The library's schedule on a connection ----

struct Tls13Conn {
    // Brings a connection, without any peer, to the state the key schedule functions work from:
    // server role, handshake in progress, chosen cipher, session and transcript.
    SSL_CTX *ctx;
    SSL *ssl;
    SSL_CONNECTION *sc;
    explicit Tls13Conn(const char *suite)
    {
        ctx = SSL_CTX_new(TLS_method());
        ssl = SSL_new(ctx);
        sc = reinterpret_cast<SSL_CONNECTION *>(ssl);
        sc->server = 1;
        sc->statem.in_init = 1;
        sc->new_cipher = ssl3_cipher_by_standard_name(suite);
        SSL_SESSION *sess = SSL_SESSION_new();
        sess->cipher = sc->new_cipher;
        SSL_set_session(ssl, sess);
        SSL_SESSION_free(sess);
        // By this point the cipher is set on both the connection and its session.
        tls13_prepare_cipher_state(sc);
        // The Finished values need a transcript digest, so a few fixed bytes are hashed once here,
        // outside the timed loop.
        const unsigned char msgs[] = {1, 0, 0, 1, 0, 2, 0, 0, 1, 0};
        ssl3_init_finished_mac(sc);
        ssl3_finish_mac(sc, msgs, sizeof(msgs));
        ssl3_digest_cached_records(sc, 1);
    }
    ~Tls13Conn()
    {
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
};

// Derives one traffic secret with its key and IV. The secret goes back to the caller, which may
// need it for a finished key; the key and IV end in local buffers and are dropped, since only the
// work of deriving them matters. Returns zero on failure.
int traffic(SSL_CONNECTION *s, const EVP_MD *md, const unsigned char *in, const unsigned char *hash,
            const char *label, unsigned char *secret)
{
    const tsrn_hs_keys &h = s->s3.hs;
    unsigned char key[EVP_MAX_KEY_LENGTH], ivb[EVP_MAX_IV_LENGTH];
    unsigned char *iv = ivb;
    size_t kl = 0, il = 0, tl = 0;
    return derive_secret_key_and_iv(s, md, h.new_sym_enc, h.new_mac_pkey_type, h.new_hash, in,
                                    hash, reinterpret_cast<const unsigned char *>(label),
                                    strlen(label), secret, nullptr, key, &kl, &iv, &il, &tl);
}

void BM_Library(benchmark::State &st, const char *suite)
{
    Tls13Conn c(suite);
    SSL_CONNECTION *s = c.sc;
    tsrn_hs_keys &h = s->s3.hs;
    const EVP_MD *md = ssl_handshake_digest(s);
    const size_t n = (size_t)EVP_MD_get_size(md);
    // Fixed inputs: a 32-byte shared secret, the size X25519 gives, and a transcript hash as long
    // as the digest. BM_Nettle uses the same values.
    const Bytes dhe(32, 0x42), hash(n, 0x11);
    const SSL3_ENC_METHOD *enc = s->ssl.method->enc;
    unsigned char sec[TSRN_HS_SECRET_MAX], fin[TSRN_MAX_HANDSHAKE_HASH];
    size_t ml = 0;
    for (auto _ : st) {
        // The order follows the data: each stage reads secrets that an earlier one wrote, and the
        // first failure stops the chain. sec is reused, so each handshake traffic secret is turned
        // into its finished key before the next call overwrites it. The 10 is the length of "res
        // master".
        int ok = tls13_generate_secret(s, md, nullptr, nullptr, 0, h.early_secret)
                 && tls13_derive_handshake_secret(s, dhe.data(), dhe.size())
                 && traffic(s, md, h.handshake_secret, hash.data(), "c hs traffic", sec)
                 && tls13_derive_finished_key(s, md, sec, h.client_finished_secret, n)
                 && traffic(s, md, h.handshake_secret, hash.data(), "s hs traffic", sec)
                 && tls13_derive_finished_key(s, md, sec, h.server_finished_secret, n)
                 && tls13_generate_master_secret(s, h.master_secret, h.handshake_secret, n, &ml)
                 && tls13_final_finish_mac(s, enc->server_finished_label,
                                           enc->server_finished_label_len, fin) == n
                 && traffic(s, md, h.master_secret, hash.data(), "c ap traffic", sec)
                 && traffic(s, md, h.master_secret, hash.data(), "s ap traffic", sec)
                 && tls13_final_finish_mac(s, enc->client_finished_label,
                                           enc->client_finished_label_len, fin) == n
                 && tls13_hkdf_expand(s, md, h.master_secret,
                                      reinterpret_cast<const unsigned char *>("res master"), 10,
                                      hash.data(), n, h.resumption_master_secret, n, 1);
        if (!ok) {
            st.SkipWithError("schedule failed");
            break;
        }
        benchmark::DoNotOptimize(h.resumption_master_secret);
    }
    st.SetItemsProcessed(st.iterations());
}

// ---- The same derivations from Nettle's HKDF and HMAC ----

template <bool kSha384>
struct NettleHmac {
    using Ctx = std::conditional_t<kSha384, hmac_sha384_ctx, hmac_sha256_ctx>;
    // 48 or 32 bytes. This is also the length of every secret, salt and finished key below.
    static constexpr size_t kSize = kSha384 ? SHA384_DIGEST_SIZE : SHA256_DIGEST_SIZE;
    static void key(Ctx *c, size_t n, const unsigned char *k)
    {
        // if constexpr is needed because Ctx is a different type in each instantiation, and the
        // call for the other hash would not compile.
        if constexpr (kSha384)
            hmac_sha384_set_key(c, n, k);
        else
            hmac_sha256_set_key(c, n, k);
    }
    // Nettle's HKDF functions take generic function pointers, hence the casts. Both branches
    // compile for either hash, so a plain conditional is enough here.
    static nettle_hash_update_func *update()
    {
        return kSha384 ? (nettle_hash_update_func *)hmac_sha384_update
                       : (nettle_hash_update_func *)hmac_sha256_update;
    }
    static nettle_hash_digest_func *digest()
    {
        return kSha384 ? (nettle_hash_digest_func *)hmac_sha384_digest
                       : (nettle_hash_digest_func *)hmac_sha256_digest;
    }
    // HKDF-Expand-Label of TLS 1.3: builds the info block in front of the expansion. ctx may be
    // null when ctxlen is 0.
    static void expand_label(const unsigned char *secret, const char *label,
                             const unsigned char *ctx, size_t ctxlen, unsigned char *out, size_t n)
    {
        // Room for the two length bytes, a length-prefixed label of up to 255 bytes and a
        // length-prefixed context of up to 64. The longest context used here is a 48-byte SHA-384
        // hash.
        unsigned char info[2 + 1 + 255 + 1 + 64];
        const size_t ll = strlen(label);
        // For "c hs traffic" with SHA-256, ll is 12 and n is 32: the block starts with 0, 32, 18,
        // the label fills bytes 9 to 20, byte 21 holds 32 and the hash follows from byte 22,
        // giving 10 + 12 + 32 = 54 bytes.
        info[0] = (unsigned char)(n >> 8);
        info[1] = (unsigned char)n;
        info[2] = (unsigned char)(6 + ll);
        memcpy(info + 3, "tls13 ", 6);
        memcpy(info + 9, label, ll);
        info[9 + ll] = (unsigned char)ctxlen;
        // Without the test, an empty context would hand memcpy a null pointer.
        if (ctxlen != 0)
            memcpy(info + 10 + ll, ctx, ctxlen);
        Ctx c;
        // hkdf_expand expects an HMAC context already keyed with the secret.
        key(&c, kSize, secret);
        hkdf_expand(&c, update(), digest(), kSize, 10 + ll + ctxlen, info, n, out);
    }
    // The salt is the HMAC key and must be kSize bytes long; the input keying material is the
    // message.
    static void extract(const unsigned char *salt, const unsigned char *ikm, size_t ikmlen,
                        unsigned char *out)
    {
        Ctx c;
        key(&c, kSize, salt);
        hkdf_extract(&c, update(), digest(), kSize, ikmlen, ikm, out);
    }
    // Two steps: a finished key is expanded from the base traffic secret with an empty context,
    // then the transcript hash is authenticated with that key.
    static void finished(const unsigned char *base, const unsigned char *hash, unsigned char *out)
    {
        unsigned char fk[kSize];
        expand_label(base, "finished", nullptr, 0, fk, kSize);
        Ctx c;
        key(&c, kSize, fk);
        update()(&c, kSize, hash);
        digest()(&c, kSize, out);
    }
    // Only the secret depends on the transcript hash; the key and IV are expanded from that secret
    // with empty contexts. keylen may be at most 32, the size of the local buffer.
    static void traffic(const unsigned char *in, const unsigned char *hash, const char *label,
                        unsigned char *secret, size_t keylen)
    {
        unsigned char key[32], iv[12];
        expand_label(in, label, hash, kSize, secret, kSize);
        expand_label(secret, "key", nullptr, 0, key, keylen);
        expand_label(secret, "iv", nullptr, 0, iv, 12);
        // Nothing else reads the key and IV, so the compiler could otherwise drop their derivation
        // from the measurement.
        benchmark::DoNotOptimize(key);
        benchmark::DoNotOptimize(iv);
    }
};

template <bool kSha384>
void BM_Nettle(benchmark::State &st)
{
    using H = NettleHmac<kSha384>;
    constexpr size_t n = H::kSize;
    // The AES key lengths of the two suites that BM_Library runs: AES-256 with SHA-384 and AES-128
    // with SHA-256.
    const size_t keylen = kSha384 ? 32 : 16;
    unsigned char zeros[n] = {}, empty_hash[n], early[n], derived[n], hs[n], ms[n], sec[n],
        chs[n], shs[n], fin[n], res[n];
    const Bytes dhe(32, 0x42), hash(n, 0x11);
    // The "derived" steps take the hash of an empty message as their context. It never changes, so
    // it is computed once before the loop.
    if constexpr (kSha384) {
        sha384_ctx e;
        sha384_init(&e);
        sha384_digest(&e, n, empty_hash);
    } else {
        sha256_ctx e;
        sha256_init(&e);
        sha256_digest(&e, n, empty_hash);
    }
    for (auto _ : st) {
        // Without a PSK, both the salt and the input of the early secret are hash-length zeros.
        H::extract(zeros, zeros, n, early);
        // Each "derived" secret becomes the salt of the next extraction, which links the early,
        // handshake and master secrets. The buffer can be reused at the second such step because
        // the first value has been consumed by then.
        H::expand_label(early, "derived", empty_hash, n, derived, n);
        H::extract(derived, dhe.data(), dhe.size(), hs);
        H::traffic(hs, hash.data(), "c hs traffic", chs, keylen);
        H::traffic(hs, hash.data(), "s hs traffic", shs, keylen);
        H::expand_label(hs, "derived", empty_hash, n, derived, n);
        H::extract(derived, zeros, n, ms);
        // The handshake traffic secrets are kept in chs and shs because the Finished values are
        // computed from them later; the application secrets can share sec since nothing reads them
        // again.
        H::finished(shs, hash.data(), fin);
        H::traffic(ms, hash.data(), "c ap traffic", sec, keylen);
        H::traffic(ms, hash.data(), "s ap traffic", sec, keylen);
        H::finished(chs, hash.data(), fin);
        H::expand_label(ms, "res master", hash.data(), n, res, n);
        benchmark::DoNotOptimize(res);
        benchmark::DoNotOptimize(fin);
    }
    st.SetItemsProcessed(st.iterations());
}

}  // namespace

// Registered in this order so that the library and Nettle rows for the same hash stand next to
// each other in the output.
BENCHMARK_CAPTURE(BM_Library, sha256, "TLS_AES_128_GCM_SHA256");
BENCHMARK(BM_Nettle<false>)->Name("BM_Nettle/sha256");
BENCHMARK_CAPTURE(BM_Library, sha384, "TLS_AES_256_GCM_SHA384");
BENCHMARK(BM_Nettle<true>)->Name("BM_Nettle/sha384");
BENCHMARK_MAIN();
