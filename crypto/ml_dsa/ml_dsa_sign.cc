// ML-DSA signing and verification over the message representative mu, and
// mu from a key, an optional context string and the message.
//
// Signing works on the secret vectors without branches or secret memory
// indices; the only data-dependent branches of an attempt are its two
// accept decisions, each taken on one combined mask.
#include <string.h>

#include <tessarn/err.h>
#include <tessarn/proverr.h>

#include "ml_dsa_local.h"

using namespace tsrn_ml_dsa;

namespace {

// Aligned zeroed scratch of count polynomials, wiped (when it held
// secrets) and freed at the end of the call.
struct Scratch {
    Poly *p = nullptr;
    void *base = nullptr;
    size_t count = 0;
    // Wiping is the default, so a user of the scratch has to opt out explicitly, as verification
    // does.
    bool secret = true;

    bool alloc(size_t n)
    {
        // The division keeps n * sizeof(Poly) from wrapping around, which would give a buffer
        // smaller than count claims.
        if (n == 0 || n > SIZE_MAX / sizeof(Poly))
            return false;
        // p is the aligned address to work with and base the one to release, so the destructor
        // wipes through p but frees through base.
        p = (Poly *)TSRN_malloc_aligned(n * sizeof(Poly), 32, &base);
        if (p == nullptr)
            return false;
        count = n;
        memset(p, 0, n * sizeof(Poly));
        return true;
    }
    ~Scratch()
    {
        if (p != nullptr && secret)
            TESSARN_wipe(p, count * sizeof(Poly));
        TSRN_free(base);
    }
};

// The same for bytes.
struct Bytes {
    uint8_t *p = nullptr;
    size_t len = 0;
    bool alloc(size_t n)
    {
        p = (uint8_t *)TSRN_zalloc(n);
        // len follows the outcome of the allocation, so the destructor clears exactly what was
        // obtained.
        len = p != nullptr ? n : 0;
        return p != nullptr;
    }
    ~Bytes()
    {
        if (p != nullptr)
            TSRN_clear_free(p, len);
    }
};

struct MdCtx {
    // Creation can fail, so both users test ctx for null before their first digest call.
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    ~MdCtx() { EVP_MD_CTX_free(ctx); }
};

// c~ = SHAKE256(mu || w1 packed, lambda / 4).
int challenge_hash(EVP_MD_CTX *ctx, const EVP_MD *shake256, const uint8_t *mu, const uint8_t *w1,
                   size_t w1_len, uint8_t *c_tilde, size_t c_tilde_len)
{
    // The init restarts the shared context and drops whatever the previous hash left in it. The
    // fixed 64 bytes rely on both callers having checked mu_len beforehand.
    return EVP_DigestInit_ex(ctx, shake256, nullptr) == 1 && EVP_DigestUpdate(ctx, mu, 64) == 1
           && EVP_DigestUpdate(ctx, w1, w1_len) == 1
           && EVP_DigestSqueeze(ctx, c_tilde, c_tilde_len) == 1;
}

} // namespace

namespace tsrn_ml_dsa {

// The part of an attempt from c^ (in the NTT domain) on: z = y + cs1,
// the hint h, and the combined verdict of the four bounds. Returns an
// all-ones mask when the attempt is accepted, else 0; computed without
// secret-dependent branches or indices.
uint32_t attempt_core(const NttImpl &ntt, const ML_DSA_PARAMS *params, const Poly *c_hat,
                      const AttemptVectors &v)
{
    const size_t k = params->k, l = params->l;
    const uint32_t gamma2 = (uint32_t)params->gamma2;
    // The product with c^ is pointwise in the NTT domain, then brought back, because y and the
    // norm bound are in coefficient form. This overwrites z, which held the NTT of y until now.
    for (size_t i = 0; i < l; i++) {
        ntt.mul(c_hat, &v.s1_hat.p[i], &v.z.p[i]);
        ntt.ntt_inverse(&v.z.p[i]);
    }
    vector_add_mod(v.y, v.z, v.z);
    for (size_t i = 0; i < k; i++) {
        ntt.mul(c_hat, &v.s2_hat.p[i], &v.cs2.p[i]);
        ntt.ntt_inverse(&v.cs2.p[i]);
        ntt.mul(c_hat, &v.t0_hat.p[i], &v.ct0.p[i]);
        ntt.ntt_inverse(&v.ct0.p[i]);
    }
    uint32_t r0_max = 0, ones = 0;
    // The loop covers all k * N coefficients even after one has broken its bound, so its running
    // time does not show where an attempt failed.
    for (size_t i = 0; i < k; i++) {
        for (size_t j = 0; j < N; j++) {
            const uint32_t w = v.w.p[i].c[j], cs2 = v.cs2.p[i].c[j];
            const int32_t r0 = low_bits(mod_sub(w, cs2), gamma2);
            // Absolute value without a branch: for r0 = -5 sign is all ones, r0 ^ sign is 4, and
            // subtracting all ones (that is, -1) gives 5. For r0 >= 0 sign is 0 and nothing
            // changes.
            const uint32_t sign = (uint32_t)(r0 >> 31);
            const uint32_t abs = ((uint32_t)r0 ^ sign) - sign;
            // Running maximum by mask: with r0_max = 3 and abs = 5 the difference is -2, the shift
            // gives all ones and abs is taken. Both values stay far below 2^31, so the sign of the
            // difference is reliable.
            const uint32_t bigger = (uint32_t)((int32_t)(r0_max - abs) >> 31);
            r0_max = (abs & bigger) | (r0_max & ~bigger);
            const uint32_t h = make_hint(v.ct0.p[i].c[j], cs2, gamma2, w);
            v.h.p[i].c[j] = h;
            ones += h;
        }
    }
    const uint32_t z_max = vector_max_norm(v.z);
    const uint32_t ct0_max = vector_max_norm(v.ct0);
    // Each test is an all-ones mask when its bound holds.
    const uint32_t ok_z =
        constant_time_lt_32(z_max, (uint32_t)params->gamma1 - (uint32_t)params->beta);
    // The bound is strict: with gamma2 = 95232 and beta = 78, a maximum of 95153 passes and 95154
    // fails.
    const uint32_t ok_r0 = constant_time_lt_32(r0_max, gamma2 - (uint32_t)params->beta);
    const uint32_t ok_ct0 = constant_time_lt_32(ct0_max, gamma2);
    // This bound is inclusive, hence the swapped operands and the negation: with omega = 80, 80
    // hints pass and 81 fail.
    const uint32_t ok_h = ~constant_time_lt_32((uint32_t)params->omega, ones);
    // Merging the masks leaves the caller one verdict, which does not tell which of the bounds
    // failed.
    return ok_z & ok_r0 & ok_ct0 & ok_h;
}

} // namespace tsrn_ml_dsa

// Derives a per-signature seed from K, rnd and mu, then repeats attempts with fresh masks until
// attempt_core accepts one, and encodes that one into sig. The caller must provide params->sig_len
// bytes at sig.
int tsrn_ml_dsa::sign_internal(const ML_DSA_KEY *key, const SamplerImpl &sampler,
                                const uint8_t *mu, size_t mu_len, const uint8_t *rnd,
                                size_t rnd_len, uint8_t *sig)
{
    const ML_DSA_PARAMS *params = key->params;
    const size_t k = params->k, l = params->l;
    if (mu_len != ML_DSA_MU_BYTES) {
        ERR_raise(ERR_LIB_PROV, PROV_R_BAD_LENGTH);
        return 0;
    }
    const uint32_t gamma2 = (uint32_t)params->gamma2;
    const size_t w1_len = k * w1_poly_bytes(gamma2);
    Scratch s;
    Bytes w1_buf;
    MdCtx md;
    // A key without secret vectors is turned away here, before sig is touched. The count is the
    // matrix, seven vectors of length k, three of length l and the challenge: for k = 6 and l = 5
    // that is 30 + 42 + 15 + 1 = 88 polynomials.
    if (key->s1.p == nullptr || md.ctx == nullptr || !w1_buf.alloc(w1_len)
        || !s.alloc(k * l + 7 * k + 3 * l + 1))
        return 0;
    const NttImpl &ntt = ntt_select();

    Poly *a = s.p, *next = s.p + k * l;
    // Hands out consecutive slices without a bounds check, so each added take needs a matching
    // change in the alloc count above.
    auto take = [&next](size_t n) {
        Vec v{next, n};
        next += n;
        return v;
    };
    AttemptVectors v;
    v.s1_hat = take(l);
    v.s2_hat = take(k);
    v.t0_hat = take(k);
    v.y = take(l);
    v.z = take(l);
    v.w = take(k);
    Vec w1 = take(k);
    v.cs2 = take(k);
    v.ct0 = take(k);
    v.h = take(k);
    Poly *c = next;

    uint8_t rho_pp[64], c_tilde[64];
    const size_t c_tilde_len = (size_t)params->lambda / 4;
    // The matrix is expanded once, since it depends only on rho and serves all attempts. The chain
    // stops at the first failing step, and ok then keeps the loop from starting.
    int ok = sampler.expand_a(md.ctx, key->shake128_md, key->rho, a, params)
             && EVP_DigestInit_ex(md.ctx, key->shake256_md, nullptr) == 1
             && EVP_DigestUpdate(md.ctx, key->K, sizeof(key->K)) == 1
             && EVP_DigestUpdate(md.ctx, rnd, rnd_len) == 1
             && EVP_DigestUpdate(md.ctx, mu, mu_len) == 1
             && EVP_DigestSqueeze(md.ctx, rho_pp, sizeof(rho_pp)) == 1;
    if (ok) {
        // The key is const and keeps its vectors in coefficient form, so the transforms run on
        // copies that the scratch destructor wipes.
        memcpy(v.s1_hat.p, key->s1.p, l * sizeof(Poly));
        memcpy(v.s2_hat.p, key->s2.p, k * sizeof(Poly));
        memcpy(v.t0_hat.p, key->t0.p, k * sizeof(Poly));
        vector_ntt(ntt, v.s1_hat);
        vector_ntt(ntt, v.s2_hat);
        vector_ntt(ntt, v.t0_hat);
    }
    // kappa grows by l per attempt; the mask counter uses it modulo 2^16.
    // A failing mask expansion ends the signing: output and scratch wiped.
    for (uint64_t kappa = 0; ok; kappa += l) {
        // Each attempt uses up l counter values, one per mask polynomial: with l = 5 the attempts
        // start at 0, 5, 10. Reusing a counter under the same rho_pp would repeat a mask, and two
        // signatures sharing one can reveal the secret vector.
        ok = sampler.expand_mask(v.y, rho_pp, (uint32_t)kappa, (uint32_t)params->gamma1, md.ctx,
                                 key->shake256_md);
        if (!ok)
            break;
        // y must survive in coefficient form for z = y + cs1, so the transform for the matrix
        // product runs on a copy in z.
        memcpy(v.z.p, v.y.p, l * sizeof(Poly));
        vector_ntt(ntt, v.z);
        matrix_mul_ntt(ntt, a, v.z, v.w);
        vector_ntt_inverse(ntt, v.w);
        for (size_t i = 0; i < k; i++)
            for (size_t j = 0; j < N; j++)
                w1.p[i].c[j] = high_bits(v.w.p[i].c[j], gamma2);
        // The order is fixed: the challenge hash covers the packed w1, and c is sampled from the
        // resulting c_tilde.
        ok = w1_encode(w1, gamma2, w1_buf.p, w1_len)
             && challenge_hash(md.ctx, key->shake256_md, mu, w1_buf.p, w1_len, c_tilde, c_tilde_len)
             && sample_in_ball(c, c_tilde, c_tilde_len, md.ctx, key->shake256_md, params->tau);
        if (!ok)
            break;
        ntt.ntt(c);
        // The volatile read makes the compiler produce the finished mask before the branch,
        // instead of splitting it into one branch per bound.
        volatile uint32_t accept = attempt_core(ntt, params, c, v);
        // A rejected z must not leave this function, as its distribution depends on the secret.
        // The next attempt overwrites z and h.
        if (accept == 0)
            continue;
        const Sig out{v.z, v.h, c_tilde, c_tilde_len};
        ok = sig_encode(&out, params, sig);
        break;
    }
    // A failed encoding may have written part of sig, so the whole buffer is cleared.
    if (!ok)
        TESSARN_wipe(sig, params->sig_len);
    TESSARN_wipe(rho_pp, sizeof(rho_pp));
    TESSARN_wipe(c_tilde, sizeof(c_tilde));
    return ok;
}

namespace {

// Recomputes w1 from the signature and the public key, and accepts when hashing it with mu gives
// back the challenge carried in the signature.
int ml_dsa_verify_internal(const ML_DSA_KEY *key, const uint8_t *mu, size_t mu_len,
                           const uint8_t *sig, size_t sig_len)
{
    const ML_DSA_PARAMS *params = key->params;
    const size_t k = params->k, l = params->l;
    if (mu_len != ML_DSA_MU_BYTES || sig_len != params->sig_len) {
        ERR_raise(ERR_LIB_PROV, PROV_R_BAD_LENGTH);
        return 0;
    }
    const uint32_t gamma2 = (uint32_t)params->gamma2;
    const size_t w1_len = k * w1_poly_bytes(gamma2);
    Scratch s;
    s.secret = false; // verification handles public data only
    Bytes w1_buf;
    MdCtx md;
    if (key->t1.p == nullptr || md.ctx == nullptr || !w1_buf.alloc(w1_len)
        || !s.alloc(k * l + 3 * k + 2 * l + 1))
        return 0;
    const NttImpl &ntt = ntt_select();
    Poly *a = s.p;
    // The slices follow each other in the scratch: matrix, z, h, ct1, w and last c, which adds up
    // to the count passed to alloc.
    Vec z{a + k * l, l}, h{z.p + l, k}, ct1{h.p + k, k}, w{ct1.p + k, k};
    Poly *c = w.p + k;
    uint8_t c_tilde[64], c_tilde2[64];
    // The decoder writes through these views into the scratch, puts the challenge into c_tilde and
    // reports its length in c_tilde_len.
    Sig decoded{z, h, nullptr, 0};
    if (!sig_decode(&decoded, c_tilde, sig, sig_len, params))
        return 0;
    if (!sampler_select().expand_a(md.ctx, key->shake128_md, key->rho, a, params)
        || !sample_in_ball(c, c_tilde, decoded.c_tilde_len, md.ctx, key->shake256_md, params->tau))
        return 0;
    ntt.ntt(c);
    for (size_t i = 0; i < k; i++) {
        // t1 holds the public vector without its low D bits, so it is scaled back up first. The
        // largest value, 1023 << 13 = 8380416, is still below the modulus 8380417.
        for (size_t j = 0; j < N; j++)
            ct1.p[i].c[j] = key->t1.p[i].c[j] << D;
        ntt.ntt(&ct1.p[i]);
        ntt.mul(c, &ct1.p[i], &ct1.p[i]);
    }
    // The norm has to be taken now, because the next line replaces z by its transform.
    const uint32_t z_max = vector_max_norm(z);
    vector_ntt(ntt, z);
    matrix_mul_ntt(ntt, a, z, w);
    // w is now A*z - c*t1*2^D, which differs from the signer's w by small terms; the hints correct
    // the high bits for them below.
    vector_sub_mod(w, ct1, w);
    vector_ntt_inverse(ntt, w);
    for (size_t i = 0; i < k; i++)
        for (size_t j = 0; j < N; j++)
            w.p[i].c[j] = use_hint(h.p[i].c[j], w.p[i].c[j], gamma2);
    if (!w1_encode(w, gamma2, w1_buf.p, w1_len)
        || !challenge_hash(md.ctx, key->shake256_md, mu, w1_buf.p, w1_len, c_tilde2,
                           decoded.c_tilde_len))
        return 0;
    return z_max < (uint32_t)(params->gamma1 - params->beta)
           && memcmp(c_tilde, c_tilde2, decoded.c_tilde_len) == 0;
}

// mu = SHAKE256(tr || M', 64), or the given mu.
int message_representative(const ML_DSA_KEY *key, int msg_is_mu, const uint8_t *msg,
                           size_t msg_len, const uint8_t *context, size_t context_len, int encode,
                           uint8_t mu[64], const uint8_t **mu_out, size_t *mu_len)
{
    // A caller-supplied mu is passed on unchecked; its length is tested in the signing and
    // verifying functions.
    if (msg_is_mu) {
        *mu_out = msg;
        *mu_len = msg_len;
        return 1;
    }
    // A null context short-circuits the chain, and a failed step still reaches the free below.
    EVP_MD_CTX *ctx = tsrn_ml_dsa_mu_init(key, encode, context, context_len);
    const int ok = ctx != nullptr && tsrn_ml_dsa_mu_update(ctx, msg, msg_len)
                   && tsrn_ml_dsa_mu_finalize(ctx, mu, ML_DSA_MU_BYTES);
    EVP_MD_CTX_free(ctx);
    *mu_out = mu;
    *mu_len = ML_DSA_MU_BYTES;
    return ok;
}

} // namespace

EVP_MD_CTX *tsrn_ml_dsa_mu_init(const ML_DSA_KEY *key, int encode, const unsigned char *context,
                                size_t context_len)
{
    if (key == nullptr)
        return nullptr;
    return tsrn_ml_dsa_mu_init_tr(key->shake256_md, key->tr, sizeof(key->tr), encode, 0, context,
                                  context_len);
}

int tsrn_ml_dsa_sign(const ML_DSA_KEY *key, int msg_is_mu, const unsigned char *msg,
                     size_t msg_len, const unsigned char *context, size_t context_len,
                     const unsigned char *rnd, size_t rnd_len, int encode, unsigned char *sig,
                     size_t *sig_len_out, size_t sig_size)
{
    if (key == nullptr || key->priv_encoding == nullptr)
        return 0;
    const ML_DSA_PARAMS *params = key->params;
    // The length is reported before the buffer is looked at, so a call with sig null works as a
    // size query and succeeds if sig_len_out is given.
    if (sig_len_out != nullptr)
        *sig_len_out = params->sig_len;
    if (sig == nullptr)
        return sig_len_out != nullptr;
    if (sig_size < params->sig_len)
        return 0;
    uint8_t mu_buf[ML_DSA_MU_BYTES];
    const uint8_t *mu;
    size_t mu_len;
    int ok = message_representative(key, msg_is_mu, msg, msg_len, context, context_len, encode,
                                    mu_buf, &mu, &mu_len)
             && sign_internal(key, sampler_select(), mu, mu_len, rnd, rnd_len, sig);
    // When the caller supplied mu, mu_buf was never filled and the wipe has no effect on the
    // caller's data.
    TESSARN_wipe(mu_buf, sizeof(mu_buf));
    return ok;
}

int tsrn_ml_dsa_verify(const ML_DSA_KEY *key, int msg_is_mu, const unsigned char *msg,
                       size_t msg_len, const unsigned char *context, size_t context_len,
                       int encode, const unsigned char *sig, size_t sig_len)
{
    if (key == nullptr || key->pub_encoding == nullptr)
        return 0;
    uint8_t mu_buf[ML_DSA_MU_BYTES];
    const uint8_t *mu;
    size_t mu_len;
    // The && keeps mu and mu_len from being used when the message hash failed.
    return message_representative(key, msg_is_mu, msg, msg_len, context, context_len, encode,
                                  mu_buf, &mu, &mu_len)
           && ml_dsa_verify_internal(key, mu, mu_len, sig, sig_len);
}
