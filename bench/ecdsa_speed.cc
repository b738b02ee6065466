// ECDSA, DSA and SM2 signatures. Each signing operation hashes a 64-byte
// message (SHA-256; SM3 with Z for SM2) and signs; each verification hashes
// and verifies, rotating over 256 keys with a signature each. Tessarn next
// to Nettle, libgcrypt and Botan 2 in the same run.
//
//   ecdsa_speed --benchmark_filter='P256'     every library on P-256
//   ecdsa_speed --benchmark_filter='DSA'      DSA-2048/256
//   ecdsa_speed --benchmark_filter='SM2'      SM2
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_peers.h"
#include "crypto/dsa.h"
#include "crypto/ec.h"
#include "crypto/ecdsa.h"
#include "tessarn/crypto.h"
#include "tessarn/evp.h"
#include "tessarn/rand.h"
#include "tessarn/sm2.h"

#ifdef HAVE_BENCH_NETTLE
#include <gmp.h>
#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>
#include <nettle/ecdsa.h>
#include <nettle/sha2.h>
#endif
#ifdef HAVE_BENCH_BOTAN
#include <botan/dl_group.h>
#include <botan/dsa.h>
#include <botan/ecdsa.h>
#include <botan/pubkey.h>
#include <botan/sm2.h>
#include <botan/system_rng.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;
// Number of keys made per curve. The ECDSA verify loops wrap their index at this value, so keys
// and signatures must be stored in equal numbers and in the same order.
constexpr size_t kKeys = 256;
// Bytes of the shared data that are hashed per operation; bench::data() has to hold at least this
// many.
constexpr size_t kMsg = 64;

// Any size other than 256 gives the P-384 number, in line with EC_CURVES, which registers just
// those two sizes.
int nid_of(int bits)
{
    return bits == 256 ? 415 : 715;  // prime256v1, secp384r1
}

const uint8_t *message()
{
    return bench::data().data();
}

// Writes b big-endian at a fixed width, with zeros on the left. A P-256 scalar that happens to fit
// in 31 bytes still gives 32 bytes with out[0] equal to 0. The width len must be at least the byte
// length of b.
Bytes bn_bytes(const BIGNUM *b, size_t len)
{
    Bytes out(len);
    BN_to_bytes_be_padded(b, out.data(), (int)len);
    return out;
}

// Keys shared by every library: private scalar and uncompressed point.
struct EcKeys {
    // The struct owns these pointers and its destructor frees them, so it is handed around by
    // reference; a copy would free the same keys twice.
    std::vector<EC_KEY *> keys;
    // Entry i in both lists belongs to keys[i]. The other libraries build their own key objects
    // from these bytes.
    std::vector<Bytes> d, point;
    explicit EcKeys(int nid)
    {
        for (size_t i = 0; i < kKeys; i++) {
            EC_KEY *k = EC_KEY_new_by_curve_name(nid);
            EC_KEY_generate_key(k);
            const EC_GROUP *g = EC_KEY_get0_group(k);
            // Field width in bytes, rounded up: 32 for P-256 and 48 for P-384.
            const size_t flen = (size_t)(EC_GROUP_get_degree(g) + 7) / 8;
            d.push_back(bn_bytes(EC_KEY_get0_private_key(k), flen));
            // Room for one form byte followed by x and y, which makes 65 or 97 bytes.
            Bytes pt(1 + 2 * flen);
            EC_POINT_point2oct(g, EC_KEY_get0_public_key(k), EC_FORM_UNCOMPRESSED, pt.data(),
                               pt.size(), nullptr);
            point.push_back(pt);
            keys.push_back(k);
        }
    }
    ~EcKeys()
    {
        for (EC_KEY *k : keys)
            EC_KEY_free(k);
    }
};

const EcKeys &ec_keys(int bits)
{
    // Both sets are generated on the first call, whichever size is asked for, and later calls
    // reuse them. The benchmark library may run a function several times to settle its iteration
    // count, and without the static each run would generate 256 keys again. Callers fetch the set
    // before their timed loop.
    static const EcKeys k256(nid_of(256)), k384(nid_of(384));
    return bits == 256 ? k256 : k384;
}

// Used for set-up digests. The timed loops hash into a stack array instead, so this vector's
// allocation does not enter the figures.
Bytes sha256(const uint8_t *m, size_t n)
{
    Bytes md(32);
    size_t len = 0;
    EVP_Q_digest(nullptr, "SHA2-256", nullptr, m, n, md.data(), &len);
    return md;
}

// Continues the BENCHMARK(...) expression, as the leading arrow shows. The size chosen here
// arrives in the function as st.range(0).
#define EC_CURVES ->Arg(256)->Arg(384)->Unit(benchmark::kMicrosecond)

// ---- Tessarn ----

void BM_tessarn_ecdsa_sign(benchmark::State &st)
{
    // Signing uses the first key throughout; rotation is left to verification.
    EC_KEY *key = ec_keys((int)st.range(0)).keys[0];
    // A DER signature holds two integers of up to 49 bytes each on P-384, with 2 header bytes
    // apiece and 2 for the sequence: 2 + 2 * 51 = 104, so 128 covers both curves.
    unsigned char sig[128];
    unsigned int len = 0;
    for (auto _ : st) {
        unsigned char md[32];
        size_t n = 0;
        EVP_Q_digest(nullptr, "SHA2-256", nullptr, message(), kMsg, md, &n);
        // The digest is 32 bytes on both curves, so P-384 also signs a SHA-256 value.
        ECDSA_sign(0, md, 32, sig, &len, key);
        benchmark::DoNotOptimize(sig);
    }
}

void BM_tessarn_ecdsa_verify(benchmark::State &st)
{
    const EcKeys &k = ec_keys((int)st.range(0));
    // One signature per key, made before timing starts. sigs[i] verifies under k.keys[i] and no
    // other key, so the loop uses one index for both.
    std::vector<Bytes> sigs;
    for (EC_KEY *key : k.keys) {
        Bytes md = sha256(message(), kMsg), sig(128);
        unsigned int len = 0;
        ECDSA_sign(0, md.data(), 32, sig.data(), &len, key);
        // DER length varies from signature to signature with the leading bits of the two integers,
        // so the buffer is cut to the length reported by the signer.
        sig.resize(len);
        sigs.push_back(sig);
    }
    size_t i = 0;
    for (auto _ : st) {
        unsigned char md[32];
        size_t n = 0;
        EVP_Q_digest(nullptr, "SHA2-256", nullptr, message(), kMsg, md, &n);
        // Comparing with 1 treats both a rejected signature and an error return as failure.
        if (ECDSA_verify(0, md, 32, sigs[i].data(), (int)sigs[i].size(), k.keys[i]) != 1)
            st.SkipWithError("verification failed");
        i = (i + 1) % kKeys;
    }
}

BENCHMARK(BM_tessarn_ecdsa_sign) EC_CURVES;
BENCHMARK(BM_tessarn_ecdsa_verify) EC_CURVES;

#ifdef HAVE_BENCH_NETTLE
const ecc_curve *nettle_curve(int bits)
{
    return bits == 256 ? nettle_get_secp_256r1() : nettle_get_secp_384r1();
}

// Supplies Nettle's signing nonces from RAND_bytes, so the Nettle signing time includes the cost
// of that generator. The context argument is unused, and callers pass null.
void nettle_random(void *, size_t n, uint8_t *out)
{
    RAND_bytes(out, (int)n);
}

// Hashes the message with Nettle's own SHA-256, so that its timed loops do not depend on Tessarn's
// digest.
void nettle_hash(uint8_t md[32])
{
    struct sha256_ctx h;
    sha256_init(&h);
    sha256_update(&h, kMsg, message());
    sha256_digest(&h, 32, md);
}

// Initialises v and then loads n big-endian bytes. Pass an mpz_t that has not been initialised
// yet, and clear it afterwards; calling this twice on the same variable would leak the first
// value.
void mpz_of(mpz_t v, const uint8_t *b, size_t n)
{
    mpz_init(v);
    mpz_import(v, n, 1, 1, 1, 0, b);
}

void BM_nettle_ecdsa_sign(benchmark::State &st)
{
    const EcKeys &k = ec_keys((int)st.range(0));
    struct ecc_scalar key;
    ecc_scalar_init(&key, nettle_curve((int)st.range(0)));
    mpz_t d;
    mpz_of(d, k.d[0].data(), k.d[0].size());
    // Copies the value into the scalar's own storage, so d and key are cleared separately at the
    // end.
    ecc_scalar_set(&key, d);
    struct dsa_signature sig;
    // The signature's two integers are set up once and overwritten by every signing call.
    dsa_signature_init(&sig);
    for (auto _ : st) {
        uint8_t md[32];
        nettle_hash(md);
        ecdsa_sign(&key, nullptr, nettle_random, 32, md, &sig);
    }
    dsa_signature_clear(&sig);
    ecc_scalar_clear(&key);
    mpz_clear(d);
}

void BM_nettle_ecdsa_verify(benchmark::State &st)
{
    const int bits = (int)st.range(0);
    const EcKeys &k = ec_keys(bits);
    // Recovers the coordinate width from the encoding: (65 - 1) / 2 = 32 for P-256 and (97 - 1) /
    // 2 = 48 for P-384.
    const size_t flen = (k.point[0].size() - 1) / 2;
    // Sized up front so that every point and signature is initialised in place. The vectors do not
    // release the storage Nettle attaches to the elements, which is why the function ends with a
    // clearing loop.
    std::vector<ecc_point> pubs(kKeys);
    std::vector<dsa_signature> sigs(kKeys);
    const Bytes md0 = sha256(message(), kMsg);
    for (size_t i = 0; i < kKeys; i++) {
        ecc_point_init(&pubs[i], nettle_curve(bits));
        mpz_t x, y, d;
        mpz_of(x, k.point[i].data() + 1, flen);
        mpz_of(y, k.point[i].data() + 1 + flen, flen);
        ecc_point_set(&pubs[i], x, y);
        struct ecc_scalar key;
        ecc_scalar_init(&key, nettle_curve(bits));
        mpz_of(d, k.d[i].data(), k.d[i].size());
        ecc_scalar_set(&key, d);
        dsa_signature_init(&sigs[i]);
        // Nettle signs with the same private scalars as Tessarn, but makes its own signatures for
        // its verify loop.
        ecdsa_sign(&key, nullptr, nettle_random, 32, md0.data(), &sigs[i]);
        ecc_scalar_clear(&key);
        mpz_clear(x);
        mpz_clear(y);
        mpz_clear(d);
    }
    size_t i = 0;
    for (auto _ : st) {
        uint8_t md[32];
        nettle_hash(md);
        if (ecdsa_verify(&pubs[i], 32, md, &sigs[i]) != 1)
            st.SkipWithError("verification failed");
        i = (i + 1) % kKeys;
    }
    for (size_t j = 0; j < kKeys; j++) {
        ecc_point_clear(&pubs[j]);
        dsa_signature_clear(&sigs[j]);
    }
}

BENCHMARK(BM_nettle_ecdsa_sign) EC_CURVES;
BENCHMARK(BM_nettle_ecdsa_verify) EC_CURVES;
#endif

#ifdef HAVE_BENCH_GCRYPT
// Builds a libgcrypt key expression from the shared bytes. The point goes in for both kinds, the
// scalar for a private key only. The caller releases the result.
gcry_sexp_t gcry_ec_key(int bits, const EcKeys &k, size_t i, bool priv)
{
    const char *curve = bits == 256 ? "NIST P-256" : "NIST P-384";
    gcry_sexp_t s = nullptr;
    if (priv)
        gcry_sexp_build(&s, nullptr, "(private-key (ecc (curve %s) (q %b) (d %b)))", curve,
                        (int)k.point[i].size(), k.point[i].data(), (int)k.d[i].size(),
                        k.d[i].data());
    else
        gcry_sexp_build(&s, nullptr, "(public-key (ecc (curve %s) (q %b)))", curve,
                        (int)k.point[i].size(), k.point[i].data());
    return s;
}

// Hashes the message and wraps the digest for signing or verification. The raw flag tells
// libgcrypt to use the value as it stands, without padding or hashing it again. The caller
// releases the result.
gcry_sexp_t gcry_data(void)
{
    uint8_t md[32];
    gcry_md_hash_buffer(GCRY_MD_SHA256, md, message(), kMsg);
    gcry_sexp_t data = nullptr;
    gcry_sexp_build(&data, nullptr, "(data (flags raw) (value %b))", 32, md);
    return data;
}

// Hashes and signs the message with key for every iteration; frees key.
void gcrypt_sign_loop(benchmark::State &st, gcry_sexp_t key)
{
    for (auto _ : st) {
        // The data expression is rebuilt in every iteration because hashing is part of the
        // operation being timed; the cost of building the expression is therefore included.
        gcry_sexp_t data = gcry_data(), sig = nullptr;
        gcry_pk_sign(&sig, data, key);
        // gcry_pk_sign allocates a new expression for each signature, so it has to be released
        // inside the loop.
        gcry_sexp_release(sig);
        gcry_sexp_release(data);
    }
    gcry_sexp_release(key);
}

void BM_gcrypt_ecdsa_sign(benchmark::State &st)
{
    // Comes before the key is built, since libgcrypt must be initialised before its other
    // functions are used.
    bench::gcrypt_ready();
    // The loop function takes over the key expression and releases it, so nothing is left to free
    // here.
    gcrypt_sign_loop(st, gcry_ec_key((int)st.range(0), ec_keys((int)st.range(0)), 0, true));
}

void BM_gcrypt_ecdsa_verify(benchmark::State &st)
{
    bench::gcrypt_ready();
    const int bits = (int)st.range(0);
    const EcKeys &k = ec_keys(bits);
    std::vector<gcry_sexp_t> pubs, sigs;
    for (size_t i = 0; i < kKeys; i++) {
        // The private key serves just to make signature i and is released at once; the public key
        // and the signature stay for the timed loop.
        gcry_sexp_t priv = gcry_ec_key(bits, k, i, true), data = gcry_data(), sig = nullptr;
        gcry_pk_sign(&sig, data, priv);
        sigs.push_back(sig);
        pubs.push_back(gcry_ec_key(bits, k, i, false));
        gcry_sexp_release(priv);
        gcry_sexp_release(data);
    }
    size_t i = 0;
    for (auto _ : st) {
        gcry_sexp_t data = gcry_data();
        // libgcrypt returns 0 for a good signature, the opposite of the Tessarn and Nettle calls,
        // where 1 means success.
        if (gcry_pk_verify(sigs[i], data, pubs[i]) != 0)
            st.SkipWithError("verification failed");
        gcry_sexp_release(data);
        i = (i + 1) % kKeys;
    }
    for (size_t j = 0; j < kKeys; j++) {
        gcry_sexp_release(pubs[j]);
        gcry_sexp_release(sigs[j]);
    }
}

BENCHMARK(BM_gcrypt_ecdsa_sign) EC_CURVES;
BENCHMARK(BM_gcrypt_ecdsa_verify) EC_CURVES;
#endif

#ifdef HAVE_BENCH_BOTAN
// Imports private scalar i from the shared set, so Botan works with the same keys as the other
// libraries. Botan derives the public point from the scalar.
Botan::ECDSA_PrivateKey botan_ec_key(Botan::RandomNumberGenerator &rng, int bits,
                                     const EcKeys &k, size_t i)
{
    return Botan::ECDSA_PrivateKey(rng, Botan::EC_Group(bits == 256 ? "secp256r1" : "secp384r1"),
                                   Botan::BigInt(k.d[i].data(), k.d[i].size()));
}

void BM_botan_ecdsa_sign(benchmark::State &st)
{
    Botan::System_RNG rng;
    const Botan::ECDSA_PrivateKey key = botan_ec_key(rng, (int)st.range(0), ec_keys((int)st.range(0)), 0);
    // EMSA1(SHA-256) makes the signer hash the message itself. The loop therefore passes the
    // message, not a digest, and still times hash plus signature.
    Botan::PK_Signer signer(key, rng, "EMSA1(SHA-256)", Botan::DER_SEQUENCE);
    for (auto _ : st)
        benchmark::DoNotOptimize(signer.sign_message(message(), kMsg, rng));
}

void BM_botan_ecdsa_verify(benchmark::State &st)
{
    Botan::System_RNG rng;
    const int bits = (int)st.range(0);
    const EcKeys &k = ec_keys(bits);
    std::vector<std::unique_ptr<Botan::PK_Verifier>> verifiers;
    // Held through pointers so that each key keeps its address while the vector grows; the signer
    // and verifier below are made from that object.
    std::vector<std::unique_ptr<Botan::ECDSA_PrivateKey>> keys;
    std::vector<std::vector<uint8_t>> sigs;
    for (size_t i = 0; i < kKeys; i++) {
        keys.push_back(std::make_unique<Botan::ECDSA_PrivateKey>(botan_ec_key(rng, bits, k, i)));
        Botan::PK_Signer signer(*keys.back(), rng, "EMSA1(SHA-256)", Botan::DER_SEQUENCE);
        sigs.push_back(signer.sign_message(message(), kMsg, rng));
        verifiers.push_back(
            std::make_unique<Botan::PK_Verifier>(*keys.back(), "EMSA1(SHA-256)", Botan::DER_SEQUENCE));
    }
    size_t i = 0;
    for (auto _ : st) {
        if (!verifiers[i]->verify_message(message(), kMsg, sigs[i].data(), sigs[i].size()))
            st.SkipWithError("verification failed");
        i = (i + 1) % kKeys;
    }
}

BENCHMARK(BM_botan_ecdsa_sign) EC_CURVES;
BENCHMARK(BM_botan_ecdsa_verify) EC_CURVES;
#endif

// ---- DSA-2048/256 ----

DSA *dsa_key()
{
    // Domain generation for a 2048-bit p and a 256-bit q is slow, so it runs once, on first use.
    // The DSA benchmarks of every library share this key, which stays alive for the whole run.
    static DSA *key = [] {
        DSA *d = DSA_create();
        tsrn_dsa_make_fips_domain(d, DSA_PARAMGEN_TYPE_FIPS_186_4, 2048, 256, nullptr);
        DSA_make_key(d);
        return d;
    }();
    return key;
}

void BM_tessarn_DSA_sign(benchmark::State &st)
{
    DSA *d = dsa_key();
    // With a 256-bit q each DER integer takes at most 33 bytes plus 2 header bytes, so a signature
    // needs at most 2 + 2 * 35 = 72 bytes.
    unsigned char sig[80];
    for (auto _ : st) {
        unsigned char md[32];
        size_t n = 0;
        unsigned int len = 0;
        EVP_Q_digest(nullptr, "SHA2-256", nullptr, message(), kMsg, md, &n);
        tsrn_dsa_sign_der(0, md, 32, sig, &len, d, 0, nullptr, nullptr, nullptr);
    }
}

void BM_tessarn_DSA_verify(benchmark::State &st)
{
    DSA *d = dsa_key();
    const Bytes md0 = sha256(message(), kMsg);
    unsigned char sig[80];
    unsigned int len = 0;
    // One key and one signature serve all iterations here; there is no rotation as in the ECDSA
    // verify loops.
    tsrn_dsa_sign_der(0, md0.data(), 32, sig, &len, d, 0, nullptr, nullptr, nullptr);
    for (auto _ : st) {
        unsigned char md[32];
        size_t n = 0;
        EVP_Q_digest(nullptr, "SHA2-256", nullptr, message(), kMsg, md, &n);
        if (DSA_verify_der(0, md, 32, sig, (int)len, d) != 1)
            st.SkipWithError("verification failed");
    }
}

BENCHMARK(BM_tessarn_DSA_sign)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_tessarn_DSA_verify)->Unit(benchmark::kMicrosecond);

// Converts a number at its minimal width, rounding bits up to bytes: a 2048-bit p gives 256 bytes
// and a 255-bit value gives 32. Unlike the fixed-width EC scalars, leading zero bytes are not
// kept.
Bytes dsa_part(const BIGNUM *b)
{
    return bn_bytes(b, (size_t)(BN_bit_length(b) + 7) / 8);
}

#ifdef HAVE_BENCH_GCRYPT
gcry_sexp_t gcry_dsa_key(bool priv)
{
    DSA *d = dsa_key();
    const Bytes p = dsa_part(DSA_peek_p(d)), q = dsa_part(DSA_peek_q(d)),
                g = dsa_part(DSA_peek_g(d)), y = dsa_part(DSA_peek_pub_key(d)),
                x = dsa_part(DSA_peek_priv_key(d));
    gcry_sexp_t s = nullptr;
    // Both formats receive the full argument list. The public one ends at y, so the trailing
    // length and pointer for x are not read.
    gcry_sexp_build(&s, nullptr,
                    priv ? "(private-key (dsa (p %b) (q %b) (g %b) (y %b) (x %b)))"
                         : "(public-key (dsa (p %b) (q %b) (g %b) (y %b)))",
                    (int)p.size(), p.data(), (int)q.size(), q.data(), (int)g.size(), g.data(),
                    (int)y.size(), y.data(), (int)x.size(), x.data());
    return s;
}

void BM_gcrypt_DSA_sign(benchmark::State &st)
{
    bench::gcrypt_ready();
    // Shares the signing loop with ECDSA, which works because the digest expression has the same
    // form for both algorithms. The loop also releases the key.
    gcrypt_sign_loop(st, gcry_dsa_key(true));
}

void BM_gcrypt_DSA_verify(benchmark::State &st)
{
    bench::gcrypt_ready();
    gcry_sexp_t priv = gcry_dsa_key(true), pub = gcry_dsa_key(false), data0 = gcry_data(),
                sig = nullptr;
    gcry_pk_sign(&sig, data0, priv);
    for (auto _ : st) {
        gcry_sexp_t data = gcry_data();
        if (gcry_pk_verify(sig, data, pub) != 0)
            st.SkipWithError("verification failed");
        gcry_sexp_release(data);
    }
    // The key pair, the set-up digest and the signature outlive the loop and are released together
    // here.
    for (gcry_sexp_t s : {priv, pub, data0, sig})
        gcry_sexp_release(s);
}

BENCHMARK(BM_gcrypt_DSA_sign)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_gcrypt_DSA_verify)->Unit(benchmark::kMicrosecond);
#endif

#ifdef HAVE_BENCH_BOTAN
// Signing and verification of the message with one key, made by make.
using BotanKeyMaker = std::unique_ptr<Botan::Private_Key> (*)(Botan::RandomNumberGenerator &);

// The padding string selects hash and encoding, so the signer hashes the message inside the timed
// call. Key and signer are built before the loop.
void botan_sign(benchmark::State &st, BotanKeyMaker make, const char *padding)
{
    Botan::System_RNG rng;
    const std::unique_ptr<Botan::Private_Key> key = make(rng);
    Botan::PK_Signer signer(*key, rng, padding, Botan::DER_SEQUENCE);
    for (auto _ : st)
        benchmark::DoNotOptimize(signer.sign_message(message(), kMsg, rng));
}

void botan_verify(benchmark::State &st, BotanKeyMaker make, const char *padding)
{
    Botan::System_RNG rng;
    const std::unique_ptr<Botan::Private_Key> key = make(rng);
    Botan::PK_Signer signer(*key, rng, padding, Botan::DER_SEQUENCE);
    const std::vector<uint8_t> sig = signer.sign_message(message(), kMsg, rng);
    // The private key also carries the public half, so the verifier can be built from it directly.
    Botan::PK_Verifier verifier(*key, padding, Botan::DER_SEQUENCE);
    for (auto _ : st)
        if (!verifier.verify_message(message(), kMsg, sig.data(), sig.size()))
            st.SkipWithError("verification failed");
}

Botan::BigInt botan_big(const BIGNUM *b)
{
    const Bytes v = dsa_part(b);
    return Botan::BigInt(v.data(), v.size());
}

std::unique_ptr<Botan::Private_Key> botan_dsa_key(Botan::RandomNumberGenerator &rng)
{
    DSA *d = dsa_key();
    // Passing the existing private value makes Botan import this key instead of generating
    // another. The public value is computed from it.
    return std::make_unique<Botan::DSA_PrivateKey>(rng,
                                 Botan::DL_Group(botan_big(DSA_peek_p(d)), botan_big(DSA_peek_q(d)),
                                                 botan_big(DSA_peek_g(d))),
                                 botan_big(DSA_peek_priv_key(d)));
}

// The name after the function would give botan_sign/DSA; Name replaces it so the result lines up
// with the other BM_ entries and still matches the DSA filter.
BENCHMARK_CAPTURE(botan_sign, DSA, botan_dsa_key, "EMSA1(SHA-256)")
    ->Name("BM_botan_DSA_sign")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(botan_verify, DSA, botan_dsa_key, "EMSA1(SHA-256)")
    ->Name("BM_botan_DSA_verify")->Unit(benchmark::kMicrosecond);
#endif

// ---- SM2 (SM3 over Z || M, default identity) ----

EC_KEY *sm2_key()
{
    // Generated once on first use and shared by the Tessarn and Botan SM2 runs.
    static EC_KEY *key = [] {
        EC_KEY *k = EC_KEY_new_by_curve_name(1172);
        EC_KEY_generate_key(k);
        return k;
    }();
    return key;
}

// Computes the value SM2 signs, SM3(Z || M), into the 32 bytes at e. Z depends on the public key
// and is recomputed on every call, so the SM2 timings include that hash as well as the one over
// the message.
void sm2_digest(EC_KEY *key, const EVP_MD *sm3, uint8_t *e)
{
    // Z takes the first 32 bytes and the message the next 64, so 96 bytes are hashed in the second
    // step.
    uint8_t buf[32 + kMsg];
    tsrn_sm2_compute_z_digest(buf, sm3, nullptr, 0, key);
    memcpy(buf + 32, message(), kMsg);
    size_t n = 0;
    EVP_Q_digest(nullptr, "SM3", nullptr, buf, sizeof(buf), e, &n);
}

void BM_tessarn_SM2_sign(benchmark::State &st)
{
    EC_KEY *key = sm2_key();
    // Fetched once, outside the loop, for the Z computation; the second hash in sm2_digest looks
    // SM3 up by name on each call.
    EVP_MD *sm3 = EVP_MD_fetch(nullptr, "SM3", nullptr);
    unsigned char sig[80];
    unsigned int len = 0;
    for (auto _ : st) {
        uint8_t e[32];
        sm2_digest(key, sm3, e);
        tsrn_sm2_internal_sign(e, 32, sig, &len, key);
    }
    EVP_MD_free(sm3);
}

void BM_tessarn_SM2_verify(benchmark::State &st)
{
    EC_KEY *key = sm2_key();
    EVP_MD *sm3 = EVP_MD_fetch(nullptr, "SM3", nullptr);
    uint8_t e0[32];
    // The set-up signature is made over the same digest that the loop recomputes, so each
    // verification has to succeed.
    sm2_digest(key, sm3, e0);
    unsigned char sig[80];
    unsigned int len = 0;
    tsrn_sm2_internal_sign(e0, 32, sig, &len, key);
    for (auto _ : st) {
        uint8_t e[32];
        sm2_digest(key, sm3, e);
        if (tsrn_sm2_internal_verify(e, 32, sig, (int)len, key) != 1)
            st.SkipWithError("verification failed");
    }
    EVP_MD_free(sm3);
}

BENCHMARK(BM_tessarn_SM2_sign)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_tessarn_SM2_verify)->Unit(benchmark::kMicrosecond);

#ifdef HAVE_BENCH_BOTAN
std::unique_ptr<Botan::Private_Key> botan_sm2_key(Botan::RandomNumberGenerator &rng)
{
    // Takes the scalar from the shared key, so Botan signs with the same SM2 key as Tessarn.
    const Bytes d = dsa_part(EC_KEY_get0_private_key(sm2_key()));
    return std::make_unique<Botan::SM2_PrivateKey>(rng, Botan::EC_Group("sm2p256v1"), Botan::BigInt(d.data(), d.size()));
}

// For SM2, Botan reads this string as the user identity followed by the hash name. The identity
// enters Z, so the signer and verifier must be given the same one.
BENCHMARK_CAPTURE(botan_sign, SM2, botan_sm2_key, "1234567812345678,SM3")
    ->Name("BM_botan_SM2_sign")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(botan_verify, SM2, botan_sm2_key, "1234567812345678,SM3")
    ->Name("BM_botan_SM2_verify")->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
