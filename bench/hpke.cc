// HPKE with DHKEM(X25519), HKDF-SHA256 and AES-128-GCM or
// ChaCha20-Poly1305: sender setup (encapsulation and key schedule),
// receiver setup, sealing and opening 1 KiB. No independent library offers
// HPKE, so beside them run, in the same process, its parts: one X25519
// key generation, one X25519 agreement, the labelled HKDF steps of the
// DHKEM and of the key schedule, and one AEAD call over 1 KiB.
// Run pinned: taskset -c 1 ./bench/hpke --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <vector>

#include "tessarn/evp.h"
#include "tessarn/hpke.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr size_t kMsg = 1024;

// Benchmark arguments are 64-bit integers, so the AEAD id taken from range(0) is narrowed to the
// suite's 16-bit field. KEM and KDF are the same for every row.
TSRN_HPKE_CIPHERSUITE suite_of(int64_t aead)
{
    return {TSRN_HPKE_KEM_ID_X25519, TSRN_HPKE_KDF_ID_HKDF_SHA256, (uint16_t)aead};
}

// The receiver's key pair. The destructor frees priv, so pass this by reference, as the helpers
// do: a copy would hold the same pointer and free it a second time.
struct Recipient {
    Bytes pub = Bytes(32);
    EVP_PKEY *priv = nullptr;
    explicit Recipient(const TSRN_HPKE_CIPHERSUITE &s)
    {
        // Goes in as the room available in pub, the 32 bytes of an X25519 public key.
        size_t n = pub.size();
        TSRN_HPKE_keygen(s, pub.data(), &n, &priv, nullptr, 0, nullptr, nullptr);
    }
    ~Recipient() { EVP_PKEY_free(priv); }
};

// Creates a sender context and encapsulates to r's public key, leaving the encapsulated key in enc
// for receiver(). The caller owns the returned context; on failure it is freed here and null is
// returned.
TSRN_HPKE_CTX *sender(const TSRN_HPKE_CIPHERSUITE &s, const Recipient &r, Bytes *enc)
{
    TSRN_HPKE_CTX *c = TSRN_HPKE_CTX_new(0, s, TSRN_HPKE_ROLE_SENDER, nullptr, nullptr);
    enc->resize(32);
    size_t n = enc->size();
    // sizeof counts the terminating zero, so 11 bytes are bound into the key schedule. receiver()
    // must pass the same 11 bytes, or it derives other keys and opening fails.
    static const unsigned char info[] = "bench info";
    if (TSRN_HPKE_encap(c, enc->data(), &n, r.pub.data(), r.pub.size(), info, sizeof(info)) !=
        1) {
        TSRN_HPKE_CTX_free(c);
        return nullptr;
    }
    return c;
}

// The counterpart of sender(): it recovers the shared secret from enc with the private key and
// runs the same key schedule. Ownership and the null result are as there.
TSRN_HPKE_CTX *receiver(const TSRN_HPKE_CIPHERSUITE &s, const Recipient &r, const Bytes &enc)
{
    TSRN_HPKE_CTX *c = TSRN_HPKE_CTX_new(0, s, TSRN_HPKE_ROLE_RECEIVER, nullptr, nullptr);
    static const unsigned char info[] = "bench info";
    if (TSRN_HPKE_decap(c, enc.data(), enc.size(), r.priv, info, sizeof(info)) != 1) {
        TSRN_HPKE_CTX_free(c);
        return nullptr;
    }
    return c;
}

void BM_HpkeSenderSetup(benchmark::State &state)
{
    const TSRN_HPKE_CIPHERSUITE s = suite_of(state.range(0));
    Recipient r(s);
    Bytes enc;
    for (auto _ : state) {
        TSRN_HPKE_CTX *c = sender(s, r, &enc);
        if (c == nullptr) {
            state.SkipWithError("encapsulation failed");
            // After SkipWithError the loop has to be left explicitly; the range-for would
            // otherwise go on running the body.
            break;
        }
        TSRN_HPKE_CTX_free(c);
    }
}

void BM_HpkeReceiverSetup(benchmark::State &state)
{
    const TSRN_HPKE_CIPHERSUITE s = suite_of(state.range(0));
    Recipient r(s);
    Bytes enc;
    // Only the encapsulated key is wanted, so the sender's context is released at once. The loop
    // then decapsulates the same enc each time.
    TSRN_HPKE_CTX_free(sender(s, r, &enc));
    for (auto _ : state) {
        TSRN_HPKE_CTX *c = receiver(s, r, enc);
        if (c == nullptr) {
            state.SkipWithError("decapsulation failed");
            break;
        }
        TSRN_HPKE_CTX_free(c);
    }
}

void BM_HpkeSeal1K(benchmark::State &state)
{
    const TSRN_HPKE_CIPHERSUITE s = suite_of(state.range(0));
    Recipient r(s);
    // The ciphertext buffer has room for the 16-byte tag: 1024 + 16 = 1040 bytes.
    Bytes enc, pt(kMsg, 0x61), ct(kMsg + 16);
    // One context serves the whole loop, so setup is not part of the sealing time.
    TSRN_HPKE_CTX *c = sender(s, r, &enc);
    for (auto _ : state) {
        // Set again before each call, because it is passed by address and the call may change it.
        size_t n = ct.size();
        if (TSRN_HPKE_seal(c, ct.data(), &n, nullptr, 0, pt.data(), pt.size()) != 1) {
            state.SkipWithError("seal failed");
            break;
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kMsg);
    TSRN_HPKE_CTX_free(c);
}

void BM_HpkeOpen1K(benchmark::State &state)
{
    const TSRN_HPKE_CIPHERSUITE s = suite_of(state.range(0));
    Recipient r(s);
    Bytes enc, pt(kMsg, 0x61), ct(kMsg + 16), out(kMsg);
    TSRN_HPKE_CTX *snd = sender(s, r, &enc);
    size_t n = ct.size();
    // Sealed once, as the sender's first message. It therefore belongs to sequence number 0, the
    // number the loop sets the receiver back to before each open.
    TSRN_HPKE_seal(snd, ct.data(), &n, nullptr, 0, pt.data(), pt.size());
    TSRN_HPKE_CTX *c = receiver(s, r, enc);
    for (auto _ : state) {
        // Every message opens at sequence 0 again, so the same ciphertext
        // is checked each time.
        TSRN_HPKE_CTX_set_seq(c, 0);
        size_t m = out.size();
        if (TSRN_HPKE_open(c, out.data(), &m, nullptr, 0, ct.data(), ct.size()) != 1) {
            state.SkipWithError("open failed");
            break;
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kMsg);
    TSRN_HPKE_CTX_free(c);
    TSRN_HPKE_CTX_free(snd);
}

// ---- The parts ----

void BM_PartX25519Keygen(benchmark::State &state)
{
    // Times creating and freeing the key object together with the curve operation.
    for (auto _ : state) {
        EVP_PKEY *k = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
        benchmark::DoNotOptimize(k);
        EVP_PKEY_free(k);
    }
}

void BM_PartX25519Agree(benchmark::State &state)
{
    // Both key pairs are made before the loop, so only the agreement and its context are timed.
    EVP_PKEY *a = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    EVP_PKEY *b = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    unsigned char out[32];
    for (auto _ : state) {
        EVP_PKEY_CTX *c = EVP_PKEY_CTX_new_from_pkey(nullptr, a, nullptr);
        size_t n = sizeof(out);
        // The order matters: derivation is initialised, then given the peer's key, then run. The
        // || stops at the first failure, and the context is freed on that path as well as on the
        // normal one.
        if (EVP_PKEY_derive_init(c) != 1 || EVP_PKEY_derive_set_peer(c, b) != 1 ||
            EVP_PKEY_derive(c, out, &n) != 1) {
            state.SkipWithError("derive failed");
            EVP_PKEY_CTX_free(c);
            break;
        }
        EVP_PKEY_CTX_free(c);
    }
    EVP_PKEY_free(a);
    EVP_PKEY_free(b);
}

// The labelled steps of one setup: the DHKEM's extract and expand, then
// the key schedule's three extracts and three expands.
void BM_PartHkdfSteps(benchmark::State &state)
{
    // The two DHKEM steps use the two-byte id, which repeats the first two bytes of this one; the
    // six key schedule steps use all six bytes.
    const unsigned char sid[6] = {0, 0x20, 0, 1, 0, 1};
    const unsigned char kem_sid[2] = {0, 0x20};
    // dh and kem_ctx are fixed bytes in place of an agreement's results, so no curve work is timed
    // here.
    unsigned char dh[32] = {1}, kem_ctx[64] = {2}, prk[32], ss[32], ctx[65], secret[32];
    unsigned char key[16], nonce[12], exp[32];
    static const unsigned char info[] = "bench info";
    for (auto _ : state) {
        EVP_KDF_CTX *k = tsrn_kdf_ctx_create("HKDF", "sha256", nullptr, nullptr);
        // Each step feeds a later one: prk yields ss, ss is the salt for secret, and secret yields
        // nonce, key and exp. The two hashes go to ctx at offsets 1 and 33, ending at 1 + 32 + 32
        // = 65, and must be there before the three expands read ctx. The && chain stops at the
        // first failure.
        int ok = tsrn_hpke_labeled_extract(k, prk, 32, nullptr, 0, "KEM", kem_sid, 2,
                                           "eae_prk", dh, sizeof(dh)) &&
                 tsrn_hpke_labeled_expand(k, ss, 32, prk, 32, "KEM", kem_sid, 2,
                                          "shared_secret", kem_ctx, sizeof(kem_ctx)) &&
                 tsrn_hpke_labeled_extract(k, ctx + 1, 32, nullptr, 0, "HPKE", sid, 6,
                                           "psk_id_hash", nullptr, 0) &&
                 tsrn_hpke_labeled_extract(k, ctx + 33, 32, nullptr, 0, "HPKE", sid, 6,
                                           "info_hash", info, sizeof(info)) &&
                 tsrn_hpke_labeled_extract(k, secret, 32, ss, 32, "HPKE", sid, 6, "secret",
                                           nullptr, 0) &&
                 tsrn_hpke_labeled_expand(k, nonce, 12, secret, 32, "HPKE", sid, 6,
                                          "base_nonce", ctx, 65) &&
                 tsrn_hpke_labeled_expand(k, key, 16, secret, 32, "HPKE", sid, 6, "key", ctx,
                                          65) &&
                 tsrn_hpke_labeled_expand(k, exp, 32, secret, 32, "HPKE", sid, 6, "exp", ctx,
                                          65);
        EVP_KDF_CTX_free(k);
        if (!ok) {
            state.SkipWithError("HKDF failed");
            break;
        }
    }
}

void BM_PartAead1K(benchmark::State &state)
{
    const char *name = state.range(0) == TSRN_HPKE_AEAD_ID_AES_GCM_128 ? "aes-128-gcm"
                                                                        : "chacha20-poly1305";
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    // AES-128 takes a 16-byte key and ChaCha20 a 32-byte one; the 12-byte IV and 16-byte tag suit
    // both.
    const size_t keylen = state.range(0) == TSRN_HPKE_AEAD_ID_AES_GCM_128 ? 16 : 32;
    // The ciphertext has no room for a tag, unlike in BM_HpkeSeal1K, since the tag is fetched into
    // its own buffer.
    Bytes key(keylen, 3), iv(12, 4), pt(kMsg, 0x61), ct(kMsg), tag(16);
    for (auto _ : state) {
        EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
        int n = 0, f = 0;
        // The tag exists only after the final call, so it is requested last. The cipher is fetched
        // once outside the loop, while the context is made anew and keyed for each message.
        if (EVP_EncryptInit_ex(c, cipher, nullptr, key.data(), iv.data()) != 1 ||
            EVP_EncryptUpdate(c, ct.data(), &n, pt.data(), (int)pt.size()) != 1 ||
            EVP_EncryptFinal_ex(c, ct.data() + n, &f) != 1 ||
            EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_GET_TAG, 16, tag.data()) != 1) {
            state.SkipWithError("AEAD failed");
            EVP_CIPHER_CTX_free(c);
            break;
        }
        EVP_CIPHER_CTX_free(c);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kMsg);
    EVP_CIPHER_free(cipher);
}

// Each argument is an AEAD id, which the benchmarks read back through range(0).
void aeads(benchmark::internal::Benchmark *b)
{
    b->Arg(TSRN_HPKE_AEAD_ID_AES_GCM_128)->Arg(TSRN_HPKE_AEAD_ID_CHACHA_POLY1305);
}

BENCHMARK(BM_HpkeSenderSetup)->Apply(aeads);
BENCHMARK(BM_HpkeReceiverSetup)->Apply(aeads);
BENCHMARK(BM_HpkeSeal1K)->Apply(aeads);
BENCHMARK(BM_HpkeOpen1K)->Apply(aeads);
// This row and the next two take no argument, because their functions never read range(0).
BENCHMARK(BM_PartX25519Keygen);
BENCHMARK(BM_PartX25519Agree);
BENCHMARK(BM_PartHkdfSteps);
BENCHMARK(BM_PartAead1K)->Apply(aeads);

}  // namespace

BENCHMARK_MAIN();
