// ML-DSA parameter sets and key object: creation, the pre-key state,
// duplication, comparison, accessors; key generation from a seed, private
// key import with its public-part check, and the pairwise check.
#include <string.h>

#include <tessarn/err.h>
#include <tessarn/proverr.h>
#include <tessarn/rand.h>

#include "internal/obj_nids.h"
#include "ml_dsa_local.h"

using namespace tsrn_ml_dsa;

namespace {

// Holds the parameter table and runs a key through its states. A new key has parameters and
// digests only; tsrn_ml_dsa_set_prekey may add a seed or private encoding, and
// tsrn_ml_dsa_generate_key or tsrn_ml_dsa_sk_decode then expands it into vectors and both
// encodings. Generation, import and the pairwise check share public_from_private, which recomputes
// t1 and t0 from rho, s1 and s2. A non-null pub_encoding marks an expanded key, and tests
// throughout rely on that. The key owns its buffers, whose lengths come from its parameters, so
// these must stay set until the buffers are freed.
const ML_DSA_PARAMS kParams[] = {
    {"ML-DSA-44", NID_id_ml_dsa_44, 39, 128, 1 << 17, (ML_DSA_Q - 1) / 88, 4, 4, 2, 78, 80, 2, 2560, 1312, 2420},
    {"ML-DSA-65", NID_id_ml_dsa_65, 49, 192, 1 << 19, (ML_DSA_Q - 1) / 32, 6, 5, 4, 196, 55, 3, 4032, 1952, 3309},
    {"ML-DSA-87", NID_id_ml_dsa_87, 60, 256, 1 << 19, (ML_DSA_Q - 1) / 32, 8, 7, 2, 120, 75, 5, 4896, 2592, 4627},
    {nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// count polynomials of 1024 bytes, from the secure or the plain heap.
Poly *alloc_polys(size_t count, bool secure)
{
    // The division keeps the byte count from wrapping to a small block; a zero count is refused,
    // so null means failure.
    if (count == 0 || count > SIZE_MAX / sizeof(Poly))
        return nullptr;
    return (Poly *)(secure ? TSRN_secure_zalloc(count * sizeof(Poly))
                           : TSRN_zalloc(count * sizeof(Poly)));
}

void free_priv_block(ML_DSA_KEY *key)
{
    // s1, s2 and t0 share one allocation that starts at s1.p, so it is freed once, and the three
    // views are cleared together.
    if (key->s1.p != nullptr)
        TSRN_secure_clear_free(key->s1.p, (key->params->l + 2 * key->params->k) * sizeof(Poly));
    key->s1 = key->s2 = key->t0 = Vec{nullptr, 0};
}

int fetch_digests(ML_DSA_KEY *key, const char *propq)
{
    key->shake128_md = EVP_MD_fetch(key->libctx, "SHAKE-128", propq);
    key->shake256_md = EVP_MD_fetch(key->libctx, "SHAKE-256", propq);
    // One fetch may succeed while the other fails; the successful one stays in the key for
    // release_digests to drop.
    return key->shake128_md != nullptr && key->shake256_md != nullptr;
}

void release_digests(ML_DSA_KEY *key)
{
    EVP_MD_free(key->shake128_md);
    EVP_MD_free(key->shake256_md);
    key->shake128_md = key->shake256_md = nullptr;
}

uint8_t *secure_copy(const uint8_t *src, size_t len)
{
    uint8_t *p = (uint8_t *)TSRN_secure_malloc(len);
    if (p != nullptr)
        memcpy(p, src, len);
    return p;
}

} // namespace

Poly *tsrn_ml_dsa::polys_alloc(size_t count) { return alloc_polys(count, false); }

void tsrn_ml_dsa::polys_free(Poly *p, size_t count)
{
    // count must be the one given to polys_alloc, as it sets how much is wiped.
    if (p != nullptr)
        TSRN_clear_free(p, count * sizeof(Poly));
}

const ML_DSA_PARAMS *tsrn_ml_dsa_params_by_type(int evp_type)
{
    // Stops at the null name that ends the table. The result points into static storage and is not
    // to be freed.
    for (const ML_DSA_PARAMS *p = kParams; p->name != nullptr; p++)
        if (p->evp_type == evp_type)
            return p;
    return nullptr;
}

ML_DSA_KEY *tsrn_ml_dsa_key_new(TSRN_LIB_CTX *libctx, const char *propq, int evp_type)
{
    const ML_DSA_PARAMS *params = tsrn_ml_dsa_params_by_type(evp_type);
    if (params == nullptr)
        return nullptr;
    // Zeroed, so tsrn_ml_dsa_key_free can take a half-built key: pointers not yet set are null.
    ML_DSA_KEY *key = (ML_DSA_KEY *)TSRN_zalloc(sizeof(*key));
    if (key == nullptr)
        return nullptr;
    key->libctx = libctx;
    key->params = params;
    key->key_flags = ML_DSA_KEY_PREFER_SEED | ML_DSA_KEY_RETAIN_SEED;
    if (!fetch_digests(key, propq)) {
        tsrn_ml_dsa_key_free(key);
        return nullptr;
    }
    return key;
}

int tsrn_ml_dsa_key_fetch_digests(ML_DSA_KEY *key, const char *propq)
{
    // The old digests go first, so a failed fetch does not bring them back and the key may lack
    // one or both.
    release_digests(key);
    return fetch_digests(key, propq);
}

int tsrn_ml_dsa_set_prekey(ML_DSA_KEY *key, int flags_set, int flags_clr,
                           const unsigned char *seed, size_t seed_len, const unsigned char *sk,
                           size_t sk_len)
{
    // Accepts only a key with no encoding or seed yet, and exact lengths for whatever is supplied.
    // Either input may be null, and with both null just the flags change.
    if (key == nullptr || key->pub_encoding != nullptr || key->priv_encoding != nullptr
        || key->seed != nullptr || (sk != nullptr && sk_len != key->params->sk_len)
        || (seed != nullptr && seed_len != ML_DSA_SEED_BYTES))
        return 0;
    if (sk != nullptr && (key->priv_encoding = secure_copy(sk, sk_len)) == nullptr)
        goto err;
    if (seed != nullptr && (key->seed = secure_copy(seed, seed_len)) == nullptr)
        goto err;
    // Reached only after both copies succeed, so a failure leaves the flags alone. A bit in both
    // masks ends up cleared.
    key->key_flags = (key->key_flags | flags_set) & ~flags_clr;
    return 1;
err:
    // The seed is copied last, so when a copy fails only priv_encoding can need undoing.
    if (key->priv_encoding != nullptr)
        TSRN_secure_clear_free(key->priv_encoding, key->params->sk_len);
    key->priv_encoding = nullptr;
    return 0;
}

void tsrn_ml_dsa_key_reset(ML_DSA_KEY *key)
{
    // Drops key material but keeps params, libctx, digests and flags, so the key can be filled
    // again.
    free_priv_block(key);
    TSRN_free(key->t1.p);
    key->t1 = Vec{nullptr, 0};
    TESSARN_wipe(key->K, sizeof(key->K));
    TSRN_free(key->pub_encoding);
    key->pub_encoding = nullptr;
    if (key->priv_encoding != nullptr)
        TSRN_secure_clear_free(key->priv_encoding, key->params->sk_len);
    key->priv_encoding = nullptr;
    if (key->seed != nullptr)
        TSRN_secure_clear_free(key->seed, ML_DSA_SEED_BYTES);
    key->seed = nullptr;
}

void tsrn_ml_dsa_key_free(ML_DSA_KEY *key)
{
    if (key == nullptr)
        return;
    release_digests(key);
    // Must come before the record is freed and while params is set, since the wipe lengths are
    // read from it.
    tsrn_ml_dsa_key_reset(key);
    TSRN_free(key);
}

int tsrn_ml_dsa_key_pub_alloc(ML_DSA_KEY *key)
{
    // Refuses rather than replaces, so an existing t1 is neither leaked nor overwritten.
    if (key->t1.p != nullptr)
        return 0;
    key->t1.p = alloc_polys(key->params->k, false);
    key->t1.n = key->t1.p != nullptr ? key->params->k : 0;
    return key->t1.p != nullptr;
}

int tsrn_ml_dsa_key_priv_alloc(ML_DSA_KEY *key)
{
    const size_t k = key->params->k, l = key->params->l;
    if (key->s1.p != nullptr)
        return 0;
    Poly *block = alloc_polys(l + 2 * k, true);
    if (block == nullptr)
        return 0;
    // s1 comes first because its pointer stands for the whole block. For ML-DSA-65 (k = 6, l = 5)
    // the 17 polynomials split into s1 at 0..4, s2 at 5..10 and t0 at 11..16.
    key->s1 = Vec{block, l};
    key->s2 = Vec{block + l, k};
    key->t0 = Vec{block + l + k, k};
    return 1;
}

ML_DSA_KEY *tsrn_ml_dsa_key_dup(const ML_DSA_KEY *src, int selection)
{
    // A key still waiting with only a seed or private encoding cannot be duplicated; a wholly
    // empty one can.
    if (src == nullptr
        || (src->pub_encoding == nullptr && (src->priv_encoding != nullptr || src->seed != nullptr)))
        return nullptr;
    ML_DSA_KEY *key = (ML_DSA_KEY *)TSRN_zalloc(sizeof(*key));
    if (key == nullptr)
        return nullptr;
    key->libctx = src->libctx;
    key->params = src->params;
    key->key_flags = src->key_flags;
    const size_t k = src->params->k, l = src->params->l;
    // Bit 1 selects the private part and bit 2 the public one. Either brings the public part
    // along, so a copy never holds private data alone.
    if ((selection & 3) != 0 && src->pub_encoding != nullptr) {
        memcpy(key->rho, src->rho, sizeof(key->rho));
        memcpy(key->tr, src->tr, sizeof(key->tr));
        if (src->t1.p != nullptr) {
            if (!tsrn_ml_dsa_key_pub_alloc(key))
                goto err;
            memcpy(key->t1.p, src->t1.p, k * sizeof(Poly));
        }
        if ((key->pub_encoding = (uint8_t *)TSRN_memdup(src->pub_encoding, src->params->pk_len))
            == nullptr)
            goto err;
        if ((selection & 1) != 0) {
            if (src->priv_encoding != nullptr) {
                memcpy(key->K, src->K, sizeof(key->K));
                if (src->s1.p != nullptr) {
                    if (!tsrn_ml_dsa_key_priv_alloc(key))
                        goto err;
                    // One copy covers s1, s2 and t0, since both keys lay the block out alike.
                    memcpy(key->s1.p, src->s1.p, (l + 2 * k) * sizeof(Poly));
                }
                if ((key->priv_encoding = secure_copy(src->priv_encoding, src->params->sk_len))
                    == nullptr)
                    goto err;
            }
            if (src->seed != nullptr
                && (key->seed = secure_copy(src->seed, ML_DSA_SEED_BYTES)) == nullptr)
                goto err;
        }
    }
    // The pointer is stored only once its reference is taken, so the error path releases just what
    // this copy holds.
    if (src->shake128_md != nullptr && EVP_MD_up_ref(src->shake128_md))
        key->shake128_md = src->shake128_md;
    if (src->shake256_md != nullptr && EVP_MD_up_ref(src->shake256_md))
        key->shake256_md = src->shake256_md;
    if (key->shake128_md == nullptr || key->shake256_md == nullptr)
        goto err;
    return key;
err:
    tsrn_ml_dsa_key_free(key);
    return nullptr;
}

int tsrn_ml_dsa_key_equal(const ML_DSA_KEY *key1, const ML_DSA_KEY *key2, int selection)
{
    // Comparing pointers is enough, as params is taken from the one static table.
    if (key1->params != key2->params)
        return 0;
    if ((selection & 3) == 0)
        return 1;
    // When both keys have public encodings and that part is selected, it alone decides; private
    // encodings are compared only if this test does not apply.
    if ((selection & 2) != 0 && key1->pub_encoding != nullptr && key2->pub_encoding != nullptr)
        return memcmp(key1->pub_encoding, key2->pub_encoding, key1->params->pk_len) == 0;
    if ((selection & 1) != 0 && key1->priv_encoding != nullptr && key2->priv_encoding != nullptr)
        return CRYPTO_memcmp(key1->priv_encoding, key2->priv_encoding, key1->params->sk_len) == 0;
    // Nothing comparable on both sides counts as unequal.
    return 0;
}

int tsrn_ml_dsa_key_has(const ML_DSA_KEY *key, int selection)
{
    // A waiting key has no pub_encoding, so it reports nothing even when priv_encoding is set.
    if (key == nullptr || (selection & 3) == 0 || key->pub_encoding == nullptr)
        return 0;
    return (selection & 1) == 0 || key->priv_encoding != nullptr;
}

int tsrn_ml_dsa_key_type_matches(const ML_DSA_KEY *key, int evp_type)
{
    return key->params->evp_type == evp_type;
}

const ML_DSA_PARAMS *tsrn_ml_dsa_key_params(const ML_DSA_KEY *key) { return key->params; }
const char *tsrn_ml_dsa_key_get_name(const ML_DSA_KEY *key) { return key->params->name; }
int tsrn_ml_dsa_key_get_collision_strength_bits(const ML_DSA_KEY *key) { return key->params->lambda; }
int tsrn_ml_dsa_key_get_security_category(const ML_DSA_KEY *key) { return key->params->category; }
size_t tsrn_ml_dsa_key_get_priv_len(const ML_DSA_KEY *key) { return key->params->sk_len; }
size_t tsrn_ml_dsa_key_get_pub_len(const ML_DSA_KEY *key) { return key->params->pk_len; }
size_t tsrn_ml_dsa_key_get_sig_len(const ML_DSA_KEY *key) { return key->params->sig_len; }
// This and the next two return the key's own buffers, null when absent and valid only until the
// key is reset, freed or given a new encoding.
const unsigned char *tsrn_ml_dsa_key_get_pub(const ML_DSA_KEY *key) { return key->pub_encoding; }
const unsigned char *tsrn_ml_dsa_key_get_priv(const ML_DSA_KEY *key) { return key->priv_encoding; }
const unsigned char *tsrn_ml_dsa_key_get_seed(const ML_DSA_KEY *key) { return key->seed; }
int tsrn_ml_dsa_key_get_flags(const ML_DSA_KEY *key) { return key->key_flags; }

// ---- Key generation, import and checks ----

namespace {

// (t1, t0) = Power2Round(NTT^-1(A o NTT(s1)) + s2).
int public_from_private(const ML_DSA_KEY *key, EVP_MD_CTX *ctx, const SamplerImpl &sampler,
                        Vec t1, Vec t0)
{
    const ML_DSA_PARAMS *params = key->params;
    const size_t k = params->k, l = params->l;
    const NttImpl &ntt = ntt_select();
    if (k > SIZE_MAX / (l + 2) - l)
        return 0;
    // t takes k polynomials, s1_hat l and the matrix k * l: 24 in all for ML-DSA-44.
    const size_t count = k + l + k * l;
    Poly *scratch = polys_alloc(count);
    if (scratch == nullptr)
        return 0;
    Vec t{scratch, k}, s1_hat{scratch + k, l};
    Poly *a = scratch + k + l;
    int ok = sampler.expand_a(ctx, key->shake128_md, key->rho, a, params);
    if (ok) {
        // The transform works in place, so it runs on a copy; key->s1 must keep its plain form for
        // tsrn_ml_dsa_sk_encode.
        memcpy(s1_hat.p, key->s1.p, l * sizeof(Poly));
        vector_ntt(ntt, s1_hat);
        matrix_mul_ntt(ntt, a, s1_hat, t);
        vector_ntt_inverse(ntt, t);
        // s2 is in plain form, so it can be added only after the inverse transform. A sum of 45960
        // = 5 * 8192 + 5000 then splits into t1 = 6 and t0 = -3192 mod q.
        vector_add_mod(t, key->s2, t);
        for (size_t i = 0; i < k; i++)
            for (size_t j = 0; j < N; j++)
                power2round(t.p[i].c[j], &t1.p[i].c[j], &t0.p[i].c[j]);
    }
    // The matrix is public: only t and s1_hat need the wipe.
    TESSARN_wipe(scratch, (k + l) * sizeof(Poly));
    TSRN_free(scratch);
    return ok;
}

int keygen_from_seed(ML_DSA_KEY *key)
{
    const ML_DSA_PARAMS *params = key->params;
    uint8_t in[ML_DSA_SEED_BYTES + 2], out[128];
    if (key->seed == nullptr)
        return 0;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // Both allocations fail if the vectors already exist, so a key that is already expanded is
    // refused.
    int ok = ctx != nullptr && tsrn_ml_dsa_key_pub_alloc(key) && tsrn_ml_dsa_key_priv_alloc(key);
    if (ok) {
        memcpy(in, key->seed, ML_DSA_SEED_BYTES);
        // Hashing k and l with the seed makes one seed give unrelated keys under different
        // parameter sets.
        in[32] = (uint8_t)params->k;
        in[33] = (uint8_t)params->l;
        ok = shake_once(ctx, key->shake256_md, in, sizeof(in), out, sizeof(out));
    }
    if (ok) {
        // The 128 bytes are rho (0..31), the seed for s1 and s2 (32..95) and K (96..127).
        memcpy(key->rho, out, 32);
        memcpy(key->K, out + 96, 32);
        const SamplerImpl &sampler = sampler_select();
        // The order is fixed: t1 must exist before the public encoding, that encoding before its
        // hash tr, and tr and t0 before the private encoding.
        ok = sampler.expand_s(ctx, key->shake256_md, params->eta, out + 32, key->s1, key->s2)
             && public_from_private(key, ctx, sampler, key->t1, key->t0)
             && tsrn_ml_dsa_pk_encode(key)
             && shake_once(ctx, key->shake256_md, key->pub_encoding, params->pk_len, key->tr,
                           sizeof(key->tr))
             && tsrn_ml_dsa_sk_encode(key);
    }
    TESSARN_wipe(in, sizeof(in));
    TESSARN_wipe(out, sizeof(out));
    EVP_MD_CTX_free(ctx);
    return ok;
}

int rebuild_public_key(ML_DSA_KEY *key)
{
    const ML_DSA_PARAMS *params = key->params;
    // Recomputed into a separate block because key->t0 holds the imported value it is checked
    // against.
    Poly *t0 = polys_alloc(params->k);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // On success key->tr is overwritten with the computed hash, so the caller must keep the
    // imported tr elsewhere to compare them.
    int ok = t0 != nullptr && ctx != nullptr && tsrn_ml_dsa_key_pub_alloc(key)
             && public_from_private(key, ctx, sampler_select(), key->t1, Vec{t0, params->k})
             && vector_equal_ct(Vec{t0, params->k}, key->t0) && tsrn_ml_dsa_pk_encode(key)
             && shake_once(ctx, key->shake256_md, key->pub_encoding, params->pk_len, key->tr,
                           sizeof(key->tr));
    polys_free(t0, params->k);
    EVP_MD_CTX_free(ctx);
    return ok;
}

} // namespace

int tsrn_ml_dsa_generate_key(ML_DSA_KEY *key)
{
    const ML_DSA_PARAMS *params = key->params;
    if (key->seed == nullptr) {
        uint8_t *seed = (uint8_t *)TSRN_secure_malloc(ML_DSA_SEED_BYTES);
        if (seed == nullptr)
            return 0;
        // The seed joins the key only once filled, so a failed draw leaves the key as it was.
        if (RAND_priv_bytes_ex(key->libctx, seed, ML_DSA_SEED_BYTES, 0) <= 0) {
            TSRN_secure_clear_free(seed, ML_DSA_SEED_BYTES);
            return 0;
        }
        key->seed = seed;
    }
    // Set aside because tsrn_ml_dsa_sk_encode would free it on installing the new encoding, before
    // the two could be compared. From here this function owns it and frees it on success and
    // failure alike.
    uint8_t *waiting = key->priv_encoding;
    key->priv_encoding = nullptr;
    int ok = keygen_from_seed(key);
    if (waiting != nullptr) {
        if (ok && CRYPTO_memcmp(waiting, key->priv_encoding, params->sk_len) != 0) {
            // Seed and supplied encoding disagree, so neither is kept: the reset drops the seed as
            // well.
            tsrn_ml_dsa_key_reset(key);
            ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_KEY,
                           "explicit %s private key does not match seed", params->name);
            ok = 0;
        }
        TSRN_secure_clear_free(waiting, params->sk_len);
    }
    return ok;
}

int tsrn_ml_dsa_sk_decode(ML_DSA_KEY *key, const unsigned char *in, size_t in_len)
{
    const ML_DSA_PARAMS *params = key->params;
    if (key->seed != nullptr)
        TSRN_secure_clear_free(key->seed, ML_DSA_SEED_BYTES);
    key->seed = nullptr;
    // in may be the key's own waiting encoding; any other input is refused while one is held.
    if (key->pub_encoding != nullptr
        || (key->priv_encoding != nullptr && key->priv_encoding != in)
        || in_len != params->sk_len || !tsrn_ml_dsa_key_priv_alloc(key))
        return 0;
    // A refused encoding leaves the key as it was (less the seed).
    const size_t eb = eta_poly_bytes(params->eta);
    uint8_t tr[ML_DSA_TR_BYTES];
    const uint8_t *p = in + 128;
    int ok = unpack_eta_vec(key->s1, params->eta, p);
    p += params->l * eb;
    // Not short-circuited: s2 is decoded even when s1 was bad, so the work done does not show
    // which half failed.
    ok &= unpack_eta_vec(key->s2, params->eta, p);
    p += params->k * eb;
    unpack_t0_vec(key->t0, p);
    p += params->k * T0_POLY_BYTES;
    // If in is already the key's buffer it is adopted as it stands; otherwise the key takes its
    // own copy.
    ok = ok && (size_t)(p - in) == in_len
         && (key->priv_encoding != nullptr
             || (key->priv_encoding = secure_copy(in, in_len)) != nullptr);
    if (!ok) {
        free_priv_block(key);
        return 0;
    }
    // rho must be in place before the rebuild, which expands the matrix from it.
    memcpy(key->rho, in, 32);
    memcpy(key->K, in + 32, 32);
    memcpy(tr, in + 64, sizeof(tr));
    // Two separate checks: the rebuild compares the imported t0 with the derived one, and this
    // compares the imported tr with the hash of the derived public key.
    if (!rebuild_public_key(key) || memcmp(tr, key->tr, sizeof(tr)) != 0) {
        // Frees priv_encoding too, so in must not be read afterwards when it was that buffer.
        tsrn_ml_dsa_key_reset(key);
        ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_KEY,
                       "%s private key does not match its pubkey part", params->name);
        return 0;
    }
    return 1;
}

int tsrn_ml_dsa_key_pairwise_check(const ML_DSA_KEY *key)
{
    const ML_DSA_PARAMS *params = key->params;
    if (key->pub_encoding == nullptr || key->priv_encoding == nullptr || key->t1.p == nullptr
        || key->s1.p == nullptr)
        return 0;
    const size_t k = params->k;
    Poly *scratch = polys_alloc(2 * k);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // Both halves are recomputed into scratch, t1 first and then t0, so the const key is only
    // read. A mismatch and a failed allocation both return 0.
    const int ok = scratch != nullptr && ctx != nullptr
                   && public_from_private(key, ctx, sampler_select(), Vec{scratch, k},
                                          Vec{scratch + k, k})
                   && vector_equal_ct(Vec{scratch, k}, key->t1)
                   && vector_equal_ct(Vec{scratch + k, k}, key->t0);
    polys_free(scratch, 2 * k);
    EVP_MD_CTX_free(ctx);
    return ok;
}
