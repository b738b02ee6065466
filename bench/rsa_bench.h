// Shared pieces of the RSA benchmark programs: GMP-made keys shared by
// every library in a run, the signature rows of ours (the primitive) and of
// Nettle, libgcrypt and Botan 2, and the CRT exponentiation rows. Each
// program registers the rows it shows.
#pragma once

#include <gmp.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_peers.h"
#include "crypto/bn.h"
#include "crypto/rsa.h"
#include "internal/cpucap.h"
#include "tessarn/evp.h"

#ifdef HAVE_BENCH_NETTLE
#include <nettle/rsa.h>
#include <nettle/sha2.h>
#endif
#ifdef HAVE_BENCH_BOTAN
#include <botan/auto_rng.h>
#include <botan/bigint.h>
#include <botan/pubkey.h>
#include <botan/rsa.h>
#endif

namespace rsabench {

using Bytes = std::vector<unsigned char>;

// Every row passes sizeof, which counts the terminating zero, so all libraries hash the same 39
// bytes.
const unsigned char kMessage[] = "the quick brown fox signs the lazy dog";

inline std::string mpz_hex(const mpz_t v)
{
    char *s = mpz_get_str(nullptr, 16, v);
    std::string r(s);
    // With a null buffer GMP allocates the string through its current memory functions, which a
    // program may have replaced. It must go back through the matching free function with its full
    // size, the digits plus the terminator.
    void (*freefn)(void *, size_t);
    mp_get_memory_functions(nullptr, nullptr, &freefn);
    freefn(s, r.size() + 1);
    return r;
}

// A two-prime key with e = 65537 made with GMP, in hexadecimal.
struct Key {
    std::string n, e, d, p, q, dp, dq, qinv;
};

// Makes the key on the first request for a size and returns the cached one afterwards. References
// into a std::map survive later insertions, so callers may hold the result. bits must be even:
// with 2049, two 1024-bit primes give at most 2048 bits and the loop would not end.
inline const Key &key_for(int bits)
{
    static std::map<int, Key> keys;
    auto it = keys.find(bits);
    if (it != keys.end())
        return it->second;
    gmp_randstate_t rs;
    gmp_randinit_mt(rs);
    // Seeding from the size alone makes the key depend on nothing else, so repeated runs measure
    // the same key.
    gmp_randseed_ui(rs, (unsigned long)bits);
    mpz_t p, q, n, e, d, t, pm1, qm1, dp, dq, qinv;
    mpz_inits(p, q, n, e, d, t, pm1, qm1, dp, dq, qinv, nullptr);
    mpz_set_ui(e, 65537);
    for (;;) {
        for (mpz_ptr x : {p, q}) {
            do {
                mpz_urandomb(x, rs, bits / 2);
                // Setting the top two bits makes each prime at least 0.75 of its range, so the
                // product is at least 0.5625 of the full range and keeps its top bit. For 2048
                // bits this gives two 1024-bit primes and a modulus of exactly 2048 bits.
                mpz_setbit(x, bits / 2 - 1);
                mpz_setbit(x, bits / 2 - 2);
                mpz_nextprime(x, x);
                // e has an inverse only if it shares no factor with x - 1, hence the gcd test. The
                // size test in the same condition catches a search for the next prime that ran
                // past the top of the range.
                mpz_sub_ui(t, x, 1);
                mpz_gcd(t, t, e);
            } while (mpz_cmp_ui(t, 1) != 0 || mpz_sizeinbase(x, 2) != (size_t)bits / 2);
        }
        mpz_mul(n, p, q);
        if (mpz_cmp(p, q) != 0 && mpz_sizeinbase(n, 2) == (size_t)bits)
            break;
    }
    mpz_sub_ui(pm1, p, 1);
    mpz_sub_ui(qm1, q, 1);
    // d is the inverse of e modulo the least common multiple of p - 1 and q - 1. Reducing it by
    // each of them gives the two half-size exponents, and qinv is the inverse of q modulo p.
    // Swapping p and q would call for a different qinv.
    mpz_lcm(t, pm1, qm1);
    mpz_invert(d, e, t);
    mpz_mod(dp, d, pm1);
    mpz_mod(dq, d, qm1);
    mpz_invert(qinv, q, p);
    Key k{mpz_hex(n), mpz_hex(e), mpz_hex(d), mpz_hex(p), mpz_hex(q), mpz_hex(dp), mpz_hex(dq),
          mpz_hex(qinv)};
    mpz_clears(p, q, n, e, d, t, pm1, qm1, dp, dq, qinv, nullptr);
    gmp_randclear(rs);
    return keys.emplace(bits, k).first->second;
}

// BN_hex2bn allocates the number because b starts as null. The result belongs to the caller.
inline BIGNUM *bn(const std::string &hex)
{
    BIGNUM *b = nullptr;
    BN_hex2bn(&b, hex.c_str());
    return b;
}

// The numbers made here are handed to the RSA object and not released afterwards; callers release
// just the returned key.
inline RSA *tessarn_key(const Key &k)
{
    RSA *rsa = RSA_create();
    RSA_put_key(rsa, bn(k.n), bn(k.e), bn(k.d));
    RSA_put_factors(rsa, bn(k.p), bn(k.q));
    RSA_put_crt_params(rsa, bn(k.dp), bn(k.dq), bn(k.qinv));
    return rsa;
}

inline Bytes message_sha256()
{
    Bytes h(32);
    EVP_Digest_oneshot(kMessage, sizeof(kMessage), h.data(), nullptr, EVP_sha256(), nullptr);
    return h;
}

inline void BM_Sign_Tessarn(benchmark::State &st)
{
    RSA *rsa = tessarn_key(key_for((int)st.range(0)));
    const int num = RSA_modulus_bytes(rsa);
    Bytes sig(num);
    for (auto _ : st) {
        // Hashing is inside the timed loop because the peers' signing rows hash the message on
        // each pass too.
        const Bytes h = message_sha256();
        unsigned int siglen = 0;
        if (!RSA_sign(TSRN_NID_SHA256, h.data(), 32, sig.data(), &siglen, rsa))
            st.SkipWithError("sign failed");
        benchmark::DoNotOptimize(sig.data());
    }
    RSA_release(rsa);
}

inline void BM_Verify_Tessarn(benchmark::State &st)
{
    RSA *rsa = tessarn_key(key_for((int)st.range(0)));
    const int num = RSA_modulus_bytes(rsa);
    Bytes sig(num);
    unsigned int siglen = 0;
    const Bytes h0 = message_sha256();
    // Signs once outside the loop, so each pass times one hash and one verification of the same
    // signature.
    RSA_sign(TSRN_NID_SHA256, h0.data(), 32, sig.data(), &siglen, rsa);
    for (auto _ : st) {
        const Bytes h = message_sha256();
        if (RSA_verify_digest(TSRN_NID_SHA256, h.data(), 32, sig.data(), siglen, rsa) != 1)
            st.SkipWithError("verify failed");
    }
    RSA_release(rsa);
}

// RSASSA-PSS as a signature scheme runs it: encode, then the raw private
// operation; the raw public operation, then the check.
inline void BM_SignPss_Tessarn(benchmark::State &st)
{
    RSA *rsa = tessarn_key(key_for((int)st.range(0)));
    const int num = RSA_modulus_bytes(rsa);
    // Both buffers are as long as the modulus. The raw operation without padding takes a
    // full-length block, which is what the PSS encoding fills em with.
    Bytes em(num), sig(num);
    for (auto _ : st) {
        const Bytes h = message_sha256();
        int salt = 32;
        if (!tsrn_rsa_padding_add_PKCS1_PSS_mgf1(rsa, em.data(), h.data(), EVP_sha256(), nullptr,
                                                 &salt) ||
            RSA_encrypt_private(num, em.data(), sig.data(), rsa, RSA_PAD_NONE) != num)
            st.SkipWithError("sign failed");
        benchmark::DoNotOptimize(sig.data());
    }
    RSA_release(rsa);
}

inline void BM_VerifyPss_Tessarn(benchmark::State &st)
{
    RSA *rsa = tessarn_key(key_for((int)st.range(0)));
    const int num = RSA_modulus_bytes(rsa);
    Bytes em(num), sig(num);
    const Bytes h0 = message_sha256();
    int salt = 32;
    tsrn_rsa_padding_add_PKCS1_PSS_mgf1(rsa, em.data(), h0.data(), EVP_sha256(), nullptr, &salt);
    RSA_encrypt_private(num, em.data(), sig.data(), rsa, RSA_PAD_NONE);
    for (auto _ : st) {
        const Bytes h = message_sha256();
        // The salt length is passed by address, so it is set again on each pass rather than
        // trusting what the last call left there.
        salt = 32;
        if (RSA_decrypt_public(num, sig.data(), em.data(), rsa, RSA_PAD_NONE) != num ||
            tsrn_rsa_verify_PKCS1_PSS_mgf1(rsa, h.data(), EVP_sha256(), nullptr, em.data(),
                                           &salt) != 1)
            st.SkipWithError("verify failed");
    }
    RSA_release(rsa);
}

// The pair exponentiation of the two-prime CRT alone, on inputs below p and q.
// With a second argument of 1, MULX and ADX are hidden from the capability
// vector while it runs, so the pair takes its IFMA kernels where the
// processor has them (as it does on processors without MULX).
inline void BM_CrtPairExp_Tessarn(benchmark::State &st)
{
    // The capability word is shared by the whole process. It is changed before the key and its
    // contexts are set up, so they see the reduced set too, and the last line puts it back for the
    // rows that follow.
    const unsigned int saved = tsrn_cpucap()[2];
    // The mask clears bits 8 and 19, together 0x80100, and leaves the other features visible.
    if (st.range(1) == 1)
        TESSARN_ia32cap[2] &= ~((1u << 8) | (1u << 19));
    const Key &k = key_for((int)st.range(0));
    RSA *rsa = tessarn_key(k);
    BN_CTX *ctx = BN_CTX_create();
    // Dropping the last two hex digits divides n by 256. For a 2048-bit key this leaves a 2040-bit
    // input, below n yet far above p and q, so the reductions below give full-size bases.
    BIGNUM *in = bn(k.n.substr(0, k.n.size() - 2)), *r0 = BN_create();
    rsa_tsrn_crt_exp(r0, in, rsa, ctx); // sets up the Montgomery contexts
    BIGNUM *a1 = BN_create(), *a2 = BN_create(), *r1 = BN_create(), *r2 = BN_create();
    // The base for each half must be reduced by its own modulus: a1 goes with q and dq, a2 with p
    // and dp. The pair call below takes them in that order.
    BN_nnmod(a1, in, rsa->q, ctx);
    BN_nnmod(a2, in, rsa->p, ctx);
    BIGNUM p, q, dp, dq;
    BN_alias_with_flags(&p, rsa->p, BN_FLAG_CONSTTIME);
    BN_alias_with_flags(&q, rsa->q, BN_FLAG_CONSTTIME);
    BN_alias_with_flags(&dp, rsa->dmp1, BN_FLAG_CONSTTIME);
    BN_alias_with_flags(&dq, rsa->dmq1, BN_FLAG_CONSTTIME);
    for (auto _ : st) {
        if (!BN_mod_exp_mont_pair(r1, a1, &dq, &q, rsa->mont_q, r2, a2, &dp, &p, rsa->mont_p, ctx))
            st.SkipWithError("exponentiation failed");
    }
    // The aliases p, q, dp and dq are not in this list, as they stand for numbers held by rsa.
    for (BIGNUM *b : {in, r0, a1, a2, r1, r2})
        BN_release(b);
    BN_CTX_release(ctx);
    RSA_release(rsa);
    TESSARN_ia32cap[2] = saved;
}

// GMP's constant-time exponentiation over the same two half-size operations.
inline void BM_CrtPairExp_GmpPowmSec(benchmark::State &st)
{
    const Key &k = key_for((int)st.range(0));
    mpz_t p, q, dp, dq, in, a1, a2, r1, r2;
    mpz_inits(p, q, dp, dq, in, a1, a2, r1, r2, nullptr);
    mpz_set_str(p, k.p.c_str(), 16);
    mpz_set_str(q, k.q.c_str(), 16);
    mpz_set_str(dp, k.dp.c_str(), 16);
    mpz_set_str(dq, k.dq.c_str(), 16);
    // The same input as in our own row, n without its last two hex digits, so both rows raise the
    // same bases to the same exponents.
    mpz_set_str(in, k.n.substr(0, k.n.size() - 2).c_str(), 16);
    mpz_mod(a1, in, q);
    mpz_mod(a2, in, p);
    for (auto _ : st) {
        // mpz_powm_sec needs an odd modulus and a positive exponent, which the primes and CRT
        // exponents from key_for() satisfy.
        mpz_powm_sec(r1, a1, dq, q);
        mpz_powm_sec(r2, a2, dp, p);
    }
    mpz_clears(p, q, dp, dq, in, a1, a2, r1, r2, nullptr);
}

#ifdef HAVE_BENCH_NETTLE
// A fixed pattern that starts 13, 180, 91 and is the same on every call, so random generation adds
// almost nothing to the signing time. It uses no state, which is why callers pass null as the
// context.
inline void nettle_random(void *, size_t n, uint8_t *dst)
{
    for (size_t i = 0; i < n; i++)
        dst[i] = (uint8_t)(i * 167 + 13);
}

struct NettleKey {
    rsa_public_key pub;
    rsa_private_key priv;
    explicit NettleKey(const Key &k)
    {
        rsa_public_key_init(&pub);
        rsa_private_key_init(&priv);
        mpz_set_str(pub.n, k.n.c_str(), 16);
        mpz_set_str(pub.e, k.e.c_str(), 16);
        mpz_set_str(priv.d, k.d.c_str(), 16);
        mpz_set_str(priv.p, k.p.c_str(), 16);
        mpz_set_str(priv.q, k.q.c_str(), 16);
        // Nettle's a, b and c are d mod p - 1, d mod q - 1 and the inverse of q modulo p, so the
        // CRT values fit without swapping the primes.
        mpz_set_str(priv.a, k.dp.c_str(), 16);
        mpz_set_str(priv.b, k.dq.c_str(), 16);
        mpz_set_str(priv.c, k.qinv.c_str(), 16);
        // The prepare calls derive the key size from the numbers, so they have to come after all
        // the assignments.
        rsa_public_key_prepare(&pub);
        rsa_private_key_prepare(&priv);
    }
    ~NettleKey()
    {
        rsa_public_key_clear(&pub);
        rsa_private_key_clear(&priv);
    }
};

inline void BM_Sign_Nettle(benchmark::State &st)
{
    NettleKey key(key_for((int)st.range(0)));
    mpz_t s;
    mpz_init(s);
    for (auto _ : st) {
        sha256_ctx h;
        sha256_init(&h);
        sha256_update(&h, sizeof(kMessage), kMessage);
        if (!rsa_sha256_sign_tr(&key.pub, &key.priv, nullptr, nettle_random, &h, s))
            st.SkipWithError("sign failed");
    }
    mpz_clear(s);
}

inline void BM_Verify_Nettle(benchmark::State &st)
{
    NettleKey key(key_for((int)st.range(0)));
    mpz_t s;
    mpz_init(s);
    sha256_ctx h;
    sha256_init(&h);
    sha256_update(&h, sizeof(kMessage), kMessage);
    rsa_sha256_sign_tr(&key.pub, &key.priv, nullptr, nettle_random, &h, s);
    for (auto _ : st) {
        // Verification consumes the hash state, so each pass hashes the message again, as the
        // other libraries' rows do.
        sha256_init(&h);
        sha256_update(&h, sizeof(kMessage), kMessage);
        if (!rsa_sha256_verify(&key.pub, &h, s))
            st.SkipWithError("verify failed");
    }
    mpz_clear(s);
}

inline void BM_SignPss_Nettle(benchmark::State &st)
{
    NettleKey key(key_for((int)st.range(0)));
    mpz_t s;
    mpz_init(s);
    uint8_t salt[32], digest[32];
    for (auto _ : st) {
        sha256_ctx h;
        sha256_init(&h);
        sha256_update(&h, sizeof(kMessage), kMessage);
        sha256_digest(&h, 32, digest);
        nettle_random(nullptr, sizeof(salt), salt);
        // Unlike the PKCS#1 call, this one takes a finished digest and the salt itself. The
        // verifier gets just the salt length, which must be the same 32.
        if (!rsa_pss_sha256_sign_digest_tr(&key.pub, &key.priv, nullptr, nettle_random, 32, salt,
                                           digest, s))
            st.SkipWithError("sign failed");
    }
    mpz_clear(s);
}

inline void BM_VerifyPss_Nettle(benchmark::State &st)
{
    NettleKey key(key_for((int)st.range(0)));
    mpz_t s;
    mpz_init(s);
    uint8_t salt[32], digest[32];
    sha256_ctx h;
    sha256_init(&h);
    sha256_update(&h, sizeof(kMessage), kMessage);
    sha256_digest(&h, 32, digest);
    nettle_random(nullptr, sizeof(salt), salt);
    rsa_pss_sha256_sign_digest_tr(&key.pub, &key.priv, nullptr, nettle_random, 32, salt, digest, s);
    for (auto _ : st) {
        sha256_init(&h);
        sha256_update(&h, sizeof(kMessage), kMessage);
        sha256_digest(&h, 32, digest);
        if (!rsa_pss_sha256_verify_digest(&key.pub, 32, digest, s))
            st.SkipWithError("verify failed");
    }
    mpz_clear(s);
}
#endif

#ifdef HAVE_BENCH_GCRYPT
struct GcryptKey {
    gcry_sexp_t pub = nullptr, priv = nullptr;
    explicit GcryptKey(const Key &k)
    {
        bench::gcrypt_ready();
        // libgcrypt's u is p^-1 mod q: our q plays its p.
        auto even = [](const std::string &h) { return (h.size() % 2 ? "0" : "") + h; };
        const std::string pubtext = "(public-key(rsa(n #" + even(k.n) + "#)(e #" + even(k.e) + "#)))";
        const std::string privtext = "(private-key(rsa(n #" + even(k.n) + "#)(e #" + even(k.e) +
                                     "#)(d #" + even(k.d) + "#)(p #" + even(k.q) + "#)(q #" +
                                     even(k.p) + "#)(u #" + even(k.qinv) + "#)))";
        gcry_sexp_new(&pub, pubtext.c_str(), 0, 1);
        gcry_sexp_new(&priv, privtext.c_str(), 0, 1);
    }
    ~GcryptKey()
    {
        gcry_sexp_release(pub);
        gcry_sexp_release(priv);
    }
};

// The caller releases the result. Because the hash is computed here, calling this inside a timed
// loop counts hashing and building the expression. In the format, %b takes a length and a pointer
// (32, h) and %d takes the salt length.
inline gcry_sexp_t gcrypt_data(bool pss = false)
{
    unsigned char h[32];
    gcry_md_hash_buffer(GCRY_MD_SHA256, h, kMessage, sizeof(kMessage));
    gcry_sexp_t data = nullptr;
    if (pss)
        gcry_sexp_build(&data, nullptr, "(data(flags pss)(hash sha256 %b)(salt-length %d))", 32, h,
                        32);
    else
        gcry_sexp_build(&data, nullptr, "(data(flags pkcs1)(hash sha256 %b))", 32, h);
    return data;
}

// Argument 1: PSS with a 32-byte salt instead of PKCS#1 v1.5.
inline void BM_Sign_Libgcrypt(benchmark::State &st)
{
    GcryptKey key(key_for((int)st.range(0)));
    const bool pss = st.range(1) == 1;
    for (auto _ : st) {
        // sig starts as null so that the release below is harmless when signing fails.
        gcry_sexp_t data = gcrypt_data(pss), sig = nullptr;
        if (gcry_pk_sign(&sig, data, key.priv) != 0)
            st.SkipWithError("sign failed");
        gcry_sexp_release(sig);
        gcry_sexp_release(data);
    }
}

inline void BM_Verify_Libgcrypt(benchmark::State &st)
{
    GcryptKey key(key_for((int)st.range(0)));
    const bool pss = st.range(1) == 1;
    gcry_sexp_t data = gcrypt_data(pss), sig = nullptr;
    gcry_pk_sign(&sig, data, key.priv);
    gcry_sexp_release(data);
    for (auto _ : st) {
        // Rebuilt on each pass so that the time includes hashing the message; the expression used
        // for signing was released before the loop.
        data = gcrypt_data(pss);
        if (gcry_pk_verify(sig, data, key.pub) != 0)
            st.SkipWithError("verify failed");
        gcry_sexp_release(data);
    }
    gcry_sexp_release(sig);
}
#endif

#ifdef HAVE_BENCH_BOTAN
inline Botan::BigInt big(const std::string &hex)
{
    // The prefix makes Botan read the digits as hexadecimal. Without it the exponent string 10001
    // would be read as the decimal number 10001 instead of 65537.
    return Botan::BigInt("0x" + hex);
}

// Argument 1: PSS with a 32-byte salt instead of PKCS#1 v1.5.
inline const char *botan_padding(const benchmark::State &st)
{
    return st.range(1) == 1 ? "EMSA4(SHA-256,MGF1,32)" : "EMSA3(SHA-256)";
}

inline void BM_Sign_Botan(benchmark::State &st)
{
    const Key &k = key_for((int)st.range(0));
    Botan::AutoSeeded_RNG rng;
    // The constructor takes the primes first and the modulus last. The CRT values in k are not
    // passed, so Botan works out its own.
    Botan::RSA_PrivateKey priv(big(k.p), big(k.q), big(k.e), big(k.d), big(k.n));
    Botan::PK_Signer signer(priv, rng, botan_padding(st));
    for (auto _ : st) {
        // The signer hashes the message itself, so the message goes in whole, not as a digest. The
        // signer is built once, which keeps key setup out of the loop.
        auto sig = signer.sign_message(kMessage, sizeof(kMessage), rng);
        benchmark::DoNotOptimize(sig.data());
    }
}

inline void BM_Verify_Botan(benchmark::State &st)
{
    const Key &k = key_for((int)st.range(0));
    Botan::AutoSeeded_RNG rng;
    Botan::RSA_PrivateKey priv(big(k.p), big(k.q), big(k.e), big(k.d), big(k.n));
    Botan::RSA_PublicKey pub(big(k.n), big(k.e));
    Botan::PK_Signer signer(priv, rng, botan_padding(st));
    const auto sig = signer.sign_message(kMessage, sizeof(kMessage), rng);
    Botan::PK_Verifier verifier(pub, botan_padding(st));
    for (auto _ : st) {
        if (!verifier.verify_message(kMessage, sizeof(kMessage), sig.data(), sig.size()))
            st.SkipWithError("verify failed");
    }
}
#endif

}  // namespace rsabench
