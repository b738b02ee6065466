// RSA through the default provider and the high-level API, with a context
// initialised once and reused: PKCS#1 v1.5 and PSS (SHA-256, 32-byte salt)
// signing and verification of a SHA-256 digest, and OAEP (SHA-256)
// decryption, at 2048 and 3072 bits. Beside them in the same run: the
// primitive (the RSA signature code, the raw operation and the OAEP check)
// and Nettle, libgcrypt and Botan 2 on the same GMP-made keys.
//
// With --dudect[=N] the program instead runs a dudect-style comparison of
// PKCS#1 v1.5 decryption (implicit rejection) and of the TLS pre-master
// unwrap, valid against badly padded ciphertexts: N timings (default
// 50000) in random class order, Welch's t over the timings below several
// percentiles. |t| above 4.5 suggests a difference. It is reported, not
// asserted.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "rsa_bench.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/param_build.h"
#include "tessarn/params_util.h"

namespace {

using namespace rsabench;

// Turns the key's number strings into a provider key: each becomes a BIGNUM, the builder gathers
// them under their parameter names, and fromdata imports the finished array as a key pair. Returns
// null if the import fails; otherwise the caller owns the result and frees it with EVP_PKEY_free.
EVP_PKEY *prov_key(const Key &k)
{
    const std::pair<const char *, const std::string *> parts[] = {{"n", &k.n},
                                                                  {"e", &k.e},
                                                                  {"d", &k.d},
                                                                  {"rsa-factor1", &k.p},
                                                                  {"rsa-factor2", &k.q},
                                                                  {"rsa-exponent1", &k.dp},
                                                                  {"rsa-exponent2", &k.dq},
                                                                  {"rsa-coefficient1", &k.qinv}};
    TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
    // Holds the BIGNUMs so that they stay alive while the builder and the parameter array are in
    // use; they are released last, after both of those are gone.
    std::vector<BIGNUM *> bns;
    for (const auto &[name, hex] : parts) {
        bns.push_back(bn(*hex));
        TSRN_PARAM_BLD_push_BN(bld, name, bns.back());
    }
    TSRN_PARAM *params = TSRN_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY *pkey = nullptr;
    if (EVP_PKEY_fromdata_init(ctx) != 1 ||
        EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_KEYPAIR, params) != 1)
        pkey = nullptr;
    EVP_PKEY_CTX_free(ctx);
    TSRN_PARAM_free(params);
    TSRN_PARAM_BLD_free(bld);
    for (BIGNUM *b : bns)
        BN_release(b);
    return pkey;
}

// Parameters of a scheme: 0 PKCS#1 v1.5, 1 PSS with a 32-byte salt, 2 OAEP.
void apply_scheme(EVP_PKEY_CTX *ctx, int scheme)
{
    // The parameters refer to these local buffers and to salt, so all of them must stay in scope
    // until EVP_PKEY_CTX_set_params has returned. They are arrays rather than literals because the
    // constructor takes writable characters.
    char sha256[] = "SHA2-256", pss[] = "pss", oaep[] = "oaep";
    int salt = 32;
    // PSS fills all four slots: digest, pad-mode, saltlen and the end marker. Another parameter
    // needs a larger array. Scheme 0 sends the digest alone and so relies on the padding mode the
    // context already has, which is why it is meant for a freshly initialised operation.
    TSRN_PARAM p[4];
    size_t n = 0;
    p[n++] = TSRN_PARAM_construct_utf8_string("digest", sha256, 0);
    if (scheme == 1) {
        p[n++] = TSRN_PARAM_construct_utf8_string("pad-mode", pss, 0);
        p[n++] = TSRN_PARAM_construct_int("saltlen", &salt);
    } else if (scheme == 2) {
        p[n++] = TSRN_PARAM_construct_utf8_string("pad-mode", oaep, 0);
    }
    p[n] = TSRN_PARAM_construct_end();
    EVP_PKEY_CTX_set_params(ctx, p);
}

// Argument 1: 0 PKCS#1 v1.5, 1 PSS.
void BM_Sign_Provider(benchmark::State &st)
{
    EVP_PKEY *pkey = prov_key(key_for((int)st.range(0)));
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr);
    // The operation is initialised before apply_scheme because the digest and padding are settings
    // of the signing operation, not of the key.
    if (EVP_PKEY_sign_init(ctx) != 1)
        st.SkipWithError("init failed");
    apply_scheme(ctx, (int)st.range(1));
    Bytes sig(EVP_PKEY_get_size(pkey));
    for (auto _ : st) {
        // message_sha256 is called inside the loop, so its cost counts in this row, as it does in
        // the legacy-control and verification rows below.
        const Bytes h = message_sha256();
        size_t len = sig.size();
        if (EVP_PKEY_sign(ctx, sig.data(), &len, h.data(), h.size()) != 1)
            st.SkipWithError("sign failed");
        benchmark::DoNotOptimize(sig.data());
    }
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(pkey);
}

// The same signing context configured by legacy controls instead of
// parameters: the controls are translated once, at set-up.
void BM_Sign_LegacyCtrl(benchmark::State &st)
{
    EVP_PKEY *pkey = prov_key(key_for((int)st.range(0)));
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr);
    // The chain stops at the first refusal. Controls report failure as zero or a negative number,
    // hence the tests for <= 0 where the init call is compared with 1. The padding mode goes
    // before the salt length, since a salt length has a meaning only under PSS. With second
    // argument 0 the two string controls are skipped.
    if (EVP_PKEY_sign_init(ctx) != 1 ||
        EVP_PKEY_CTX_ctrl(ctx, -1, EVP_PKEY_OP_TYPE_SIG, EVP_PKEY_CTRL_MD, 0,
                          const_cast<EVP_MD *>(EVP_sha256())) <= 0 ||
        (st.range(1) == 1 && (EVP_PKEY_CTX_ctrl_str(ctx, "rsa_padding_mode", "pss") <= 0 ||
                              EVP_PKEY_CTX_ctrl_str(ctx, "rsa_pss_saltlen", "32") <= 0)))
        st.SkipWithError("set-up failed");
    Bytes sig(EVP_PKEY_get_size(pkey));
    for (auto _ : st) {
        const Bytes h = message_sha256();
        size_t len = sig.size();
        if (EVP_PKEY_sign(ctx, sig.data(), &len, h.data(), h.size()) != 1)
            st.SkipWithError("sign failed");
        benchmark::DoNotOptimize(sig.data());
    }
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(pkey);
}

// One context serves both roles: it first signs the digest, untimed, to get a signature to check,
// and is then re-initialised for verification. The loop reuses that single signature and passes
// len, the length the signing call reported.
void BM_Verify_Provider(benchmark::State &st)
{
    EVP_PKEY *pkey = prov_key(key_for((int)st.range(0)));
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr);
    EVP_PKEY_sign_init(ctx);
    apply_scheme(ctx, (int)st.range(1));
    Bytes sig(EVP_PKEY_get_size(pkey));
    size_t len = sig.size();
    const Bytes h0 = message_sha256();
    EVP_PKEY_sign(ctx, sig.data(), &len, h0.data(), h0.size());
    if (EVP_PKEY_verify_init(ctx) != 1)
        st.SkipWithError("init failed");
    // The scheme is applied a second time because verify_init starts a new operation; digest,
    // padding and salt length have to match those used for signing, or the check would fail.
    apply_scheme(ctx, (int)st.range(1));
    for (auto _ : st) {
        const Bytes h = message_sha256();
        if (EVP_PKEY_verify(ctx, sig.data(), len, h.data(), h.size()) != 1)
            st.SkipWithError("verify failed");
    }
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(pkey);
}

// An OAEP (SHA-256) ciphertext of a 32-byte key for the key of bits.
Bytes oaep_ciphertext(EVP_PKEY *pkey)
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr);
    EVP_PKEY_encrypt_init(ctx);
    apply_scheme(ctx, 2);
    Bytes ct(EVP_PKEY_get_size(pkey));
    size_t len = ct.size();
    // Encrypts the first 32 bytes of kMessage; the decryption rows compare their result length
    // with this 32. An RSA ciphertext is as long as the modulus, 256 bytes for a 2048-bit key, so
    // ct is returned whole without trimming it to len.
    EVP_PKEY_encrypt(ctx, ct.data(), &len, kMessage, 32);
    EVP_PKEY_CTX_free(ctx);
    return ct;
}

void BM_DecryptOaep_Provider(benchmark::State &st)
{
    EVP_PKEY *pkey = prov_key(key_for((int)st.range(0)));
    const Bytes ct = oaep_ciphertext(pkey);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr);
    if (EVP_PKEY_decrypt_init(ctx) != 1)
        st.SkipWithError("init failed");
    apply_scheme(ctx, 2);
    Bytes out(ct.size());
    for (auto _ : st) {
        // len carries the buffer's capacity in and the plaintext length out. It is set anew in
        // each pass, since otherwise the second call would be offered just the 32 bytes reported
        // by the first.
        size_t len = out.size();
        if (EVP_PKEY_decrypt(ctx, out.data(), &len, ct.data(), ct.size()) != 1 || len != 32)
            st.SkipWithError("decrypt failed");
    }
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(pkey);
}

// The primitive: the raw private operation and the OAEP check.
void BM_DecryptOaep_Tessarn(benchmark::State &st)
{
    // The ciphertext is made through the provider so that it has the same form as in the provider
    // row; that key is then dropped and the same numbers are loaded as a bare RSA object for the
    // timed part.
    const Key &k = key_for((int)st.range(0));
    EVP_PKEY *pkey = prov_key(k);
    const Bytes ct = oaep_ciphertext(pkey);
    EVP_PKEY_free(pkey);
    RSA *rsa = tessarn_key(k);
    const int num = RSA_modulus_bytes(rsa);
    Bytes em(num), out(num);
    for (auto _ : st) {
        // With no padding mode the private operation returns the whole block, so success means
        // exactly num bytes, 256 at 2048 bits. The OAEP check then strips the padding from em into
        // out and returns the message length, 32. The null label with length 0 is the empty label,
        // and the null last argument lets the mask generation use SHA-256 as well.
        if (RSA_decrypt_private(num, ct.data(), em.data(), rsa, RSA_PAD_NONE) != num ||
            RSA_padding_check_PKCS1_OAEP_mgf1(out.data(), num, em.data(), num, num, nullptr, 0,
                                              EVP_sha256(), nullptr) != 32)
            st.SkipWithError("decrypt failed");
    }
    RSA_release(rsa);
}

#ifdef HAVE_BENCH_GCRYPT
void BM_DecryptOaep_Libgcrypt(benchmark::State &st)
{
    const Key &k = key_for((int)st.range(0));
    EVP_PKEY *pkey = prov_key(k);
    const Bytes ct = oaep_ciphertext(pkey);
    EVP_PKEY_free(pkey);
    GcryptKey key(k);
    for (auto _ : st) {
        gcry_sexp_t enc = nullptr, res = nullptr;
        // The padding scheme and hash travel inside the S-expression and must match those of
        // oaep_ciphertext. Each %b consumes an int length followed by a pointer, hence the cast.
        // The expression is built in every pass, so its construction is part of the time.
        gcry_sexp_build(&enc, nullptr, "(enc-val(flags oaep)(hash-algo sha256)(rsa(a %b)))",
                        (int)ct.size(), ct.data());
        if (gcry_pk_decrypt(&res, enc, key.priv) != 0)
            st.SkipWithError("decrypt failed");
        gcry_sexp_release(res);
        gcry_sexp_release(enc);
    }
}
#endif

#ifdef HAVE_BENCH_BOTAN
void BM_DecryptOaep_Botan(benchmark::State &st)
{
    const Key &k = key_for((int)st.range(0));
    EVP_PKEY *pkey = prov_key(k);
    const Bytes ct = oaep_ciphertext(pkey);
    EVP_PKEY_free(pkey);
    Botan::AutoSeeded_RNG rng;
    Botan::RSA_PrivateKey priv(big(k.p), big(k.q), big(k.e), big(k.d), big(k.n));
    Botan::PK_Decryptor_EME dec(priv, rng, "OAEP(SHA-256)");
    for (auto _ : st) {
        // Botan throws on a ciphertext that does not decode, so there is no return code to test
        // here.
        auto pt = dec.decrypt(ct.data(), ct.size());
        benchmark::DoNotOptimize(pt.data());
    }
}
#endif

#define PROV_SIZES ->Arg(2048)->Arg(3072)->Unit(benchmark::kMicrosecond)
// Second argument: 0 PKCS#1 v1.5, 1 PSS.
#define PROV_SIZES_SCHEMES ->ArgsProduct({{2048, 3072}, {0, 1}})->Unit(benchmark::kMicrosecond)

// The two-argument rows run the cross product of sizes and schemes, four runs each: 2048/0,
// 2048/1, 3072/0 and 3072/1. Rows registered with PROV_SIZES receive the size alone, so their
// functions must not read a second argument.
BENCHMARK(BM_Sign_Provider) PROV_SIZES_SCHEMES;
BENCHMARK(BM_Sign_LegacyCtrl) PROV_SIZES_SCHEMES;
BENCHMARK(BM_Sign_Tessarn) PROV_SIZES;
BENCHMARK(BM_SignPss_Tessarn) PROV_SIZES;
#ifdef HAVE_BENCH_NETTLE
BENCHMARK(BM_Sign_Nettle) PROV_SIZES;
BENCHMARK(BM_SignPss_Nettle) PROV_SIZES;
#endif
#ifdef HAVE_BENCH_GCRYPT
BENCHMARK(BM_Sign_Libgcrypt) PROV_SIZES_SCHEMES;
#endif
#ifdef HAVE_BENCH_BOTAN
BENCHMARK(BM_Sign_Botan) PROV_SIZES_SCHEMES;
#endif
BENCHMARK(BM_Verify_Provider) PROV_SIZES_SCHEMES;
BENCHMARK(BM_Verify_Tessarn) PROV_SIZES;
BENCHMARK(BM_VerifyPss_Tessarn) PROV_SIZES;
#ifdef HAVE_BENCH_NETTLE
BENCHMARK(BM_Verify_Nettle) PROV_SIZES;
BENCHMARK(BM_VerifyPss_Nettle) PROV_SIZES;
#endif
#ifdef HAVE_BENCH_GCRYPT
BENCHMARK(BM_Verify_Libgcrypt) PROV_SIZES_SCHEMES;
#endif
#ifdef HAVE_BENCH_BOTAN
BENCHMARK(BM_Verify_Botan) PROV_SIZES_SCHEMES;
#endif
BENCHMARK(BM_DecryptOaep_Provider) PROV_SIZES;
BENCHMARK(BM_DecryptOaep_Tessarn) PROV_SIZES;
#ifdef HAVE_BENCH_GCRYPT
BENCHMARK(BM_DecryptOaep_Libgcrypt) PROV_SIZES;
#endif
#ifdef HAVE_BENCH_BOTAN
BENCHMARK(BM_DecryptOaep_Botan) PROV_SIZES;
#endif

// ---- dudect-style comparison ----

// Welch's t of two samples.
double welch_t(const std::vector<double> &a, const std::vector<double> &b)
{
    // Computes the mean first and then the sample variance, dividing by n - 1. Each sample
    // therefore needs at least two values; a single one would give 0 / 0.
    auto stats = [](const std::vector<double> &v, double *mean, double *var) {
        double m = 0, s = 0;
        for (double x : v)
            m += x;
        m /= (double)v.size();
        for (double x : v)
            s += (x - m) * (x - m);
        *mean = m;
        *var = s / (double)(v.size() - 1);
    };
    double ma, va, mb, vb;
    stats(a, &ma, &va);
    stats(b, &mb, &vb);
    // The sign tells the direction: negative means that a was faster on average. For means 10 and
    // 12, variances of 4 and 8 values in each sample, t = (10 - 12) / sqrt(4/8 + 4/8) = -2.
    return (ma - mb) / std::sqrt(va / (double)a.size() + vb / (double)b.size());
}

// Times decryptions of two classes of ciphertexts in random order and
// prints t over the whole set and below several percentiles.
void dudect(const char *what, EVP_PKEY_CTX *ctx, const Bytes &valid, const Bytes &invalid, size_t n)
{
    // The fixed seed makes the order of the classes the same in every run. Mixing the classes,
    // rather than timing one after the other, spreads slow drift such as clock frequency changes
    // over both.
    std::mt19937_64 rng(4242);
    std::vector<double> t0, t1;
    Bytes out(valid.size());
    for (size_t i = 0; i < n; i++) {
        // The class is drawn and the ciphertext chosen before the clock starts, so neither step
        // enters the timing. The result code is not compared, because the invalid class is
        // expected to be timed whatever the call returns.
        const bool cls = (rng() & 1) != 0;
        const Bytes &ct = cls ? invalid : valid;
        size_t len = out.size();
        const auto start = std::chrono::steady_clock::now();
        const int r = EVP_PKEY_decrypt(ctx, out.data(), &len, ct.data(), ct.size());
        const auto stop = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(r);
        (cls ? t1 : t0).push_back(std::chrono::duration<double, std::nano>(stop - start).count());
    }
    std::vector<double> all(t0);
    all.insert(all.end(), t1.begin(), t1.end());
    std::sort(all.begin(), all.end());
    std::printf("%s: %zu valid, %zu invalid timings\n", what, t0.size(), t1.size());
    for (double pct : {100.0, 99.0, 90.0, 50.0}) {
        // The cut comes from both classes together, so the same threshold trims each of them and a
        // lower percentile sheds more of the slow outliers caused by interrupts. For 50000 timings
        // the indices are 49999 (clamped from 50000), 49500, 45000 and 25000. n must be large
        // enough to leave two or more timings of each class below the lowest cut.
        const double cut = all[std::min(all.size() - 1, (size_t)(all.size() * pct / 100.0))];
        std::vector<double> a, b;
        for (double x : t0)
            if (x <= cut)
                a.push_back(x);
        for (double x : t1)
            if (x <= cut)
                b.push_back(x);
        std::printf("  below the %5.1f%% percentile (%.0f ns): t = %+.2f\n", pct, cut,
                    welch_t(a, b));
    }
}

int run_dudect(size_t n)
{
    const Key &k = key_for(2048);
    EVP_PKEY *pkey = prov_key(k);
    RSA *rsa = tessarn_key(k);
    const int num = RSA_modulus_bytes(rsa);
    // Valid: a PKCS#1 v1.5 block of a TLS pre-master secret (version 3.3).
    // Invalid: a block whose type byte is wrong. Both made by the raw public
    // operation, so they differ only in what they decrypt to.
    Bytes pms(48, 0x5c), block(num), bad(num), valid(num), invalid(num);
    // These two bytes are the protocol version at the head of the secret and have to agree with
    // the 0x0303 given as tls-client-version further down, so that the valid class passes the
    // version comparison.
    pms[0] = 3;
    pms[1] = 3;
    // Fills the block with 00 02, random nonzero padding, 00 and the secret: for 256 bytes that is
    // 256 - 3 - 48 = 205 bytes of padding. bad is copied from it afterwards, so both blocks share
    // the same padding and secret and differ in one byte.
    tsrn_rsa_padding_add_PKCS1_type_2_ex(nullptr, block.data(), num, pms.data(), 48);
    bad = block;
    bad[1] = 1;
    RSA_encrypt_public(num, block.data(), valid.data(), rsa, RSA_PAD_NONE);
    RSA_encrypt_public(num, bad.data(), invalid.data(), rsa, RSA_PAD_NONE);
    RSA_release(rsa);

    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr);
    EVP_PKEY_decrypt_init(ctx);
    // This run must come before the parameters are set: it uses the context as decrypt_init left
    // it, and the settings below then switch the same context over to the TLS unwrap.
    dudect("PKCS#1 v1.5 decryption, implicit rejection (RSA-2048)", ctx, valid, invalid, n);
    int pad = 7;
    unsigned version = 0x0303;
    TSRN_PARAM p[] = {TSRN_PARAM_construct_int("pad-mode", &pad),
                      TSRN_PARAM_construct_uint("tls-client-version", &version),
                      TSRN_PARAM_construct_end()};
    EVP_PKEY_CTX_set_params(ctx, p);
    dudect("TLS pre-master unwrap (RSA-2048)", ctx, valid, invalid, n);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    // The option is looked for before the benchmark library sees the arguments, as that library
    // would reject it as unrecognised. Eight characters are compared, the length of --dudect; the
    // ninth decides whether a count follows, so --dudect=1000 parses from offset 9 and gives 1000,
    // while plain --dudect gives 50000.
    for (int i = 1; i < argc; i++)
        if (std::strncmp(argv[i], "--dudect", 8) == 0)
            return run_dudect(argv[i][8] == '=' ? std::strtoul(argv[i] + 9, nullptr, 10) : 50000);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
