// ML-KEM (FIPS 203): parameter sets, the key object, key generation and
// encodings, the inner encryption scheme, encapsulation and decapsulation
// with implicit rejection. The ring arithmetic, the encodings of
// polynomials and the sampling are in ml_kem_poly.cc.

#include "crypto/ml_kem.h"

#include <cstring>

#include "crypto/sha3.h"
#include "internal/constant_time.h"
#include "internal/cpucap.h"
#include "ml_kem_local.h"
#include "ml_kem_ring.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"
#include "tessarn/rand.h"

using namespace tsrn_ml_kem;

namespace {

// Stack buffers are sized by these two maxima, so a parameter set with a larger rank or ciphertext
// has to raise them.
constexpr int kMaxRank = 4;
constexpr size_t kMaxCtextLen = 1568;

// The sizes in a row depend on each other. For rank 3 the public key is 3 * 384 + 32 = 1184 bytes,
// the private key 1152 + 1184 + 64 = 2400, the ciphertext 960 + 128 = 1088, the private allocation
// 3 * 512 + 64 = 1600 and the public one (3 + 9) * 512 = 6144. Packing and copying rely on these
// relations without checking them again.
const ML_KEM_VINFO vinfo_table[] = {
    {"ML-KEM-512", 1632, 1088, 800, 3072, 768, 768, 640, ML_KEM_512_TYPE, 512, 2, 10, 4, 128, 1},
    {"ML-KEM-768", 2400, 1600, 1184, 6144, 1088, 1152, 960, ML_KEM_768_TYPE, 768, 3, 10, 4, 192, 3},
    {"ML-KEM-1024", 3168, 2112, 1568, 10240, 1568, 1536, 1408, ML_KEM_1024_TYPE, 1024, 4, 11, 5,
     256, 5},
};

int eta1_of(const ML_KEM_VINFO *v)
{
    // Only the smallest set uses the wider noise for the secret, the key error and the encryption
    // randomness; the other noise in encryption has a fixed width of 2.
    return v->evp_type == ML_KEM_512_TYPE ? 3 : 2;
}

// ---- Key object internals ----

void attach_allocations(ML_KEM_KEY *key, uint8_t *pub, uint8_t *prv)
{
    // Splits the two allocations into the key's views: pub holds t (k polynomials) followed by the
    // k * k matrix, and prv holds s, then z, then room for d. The key owns the memory through t
    // and s alone; the other pointers must not be freed.
    const int k = key->vinfo->rank;
    std::memset(key->rho_buf, 0, sizeof(key->rho_buf));
    std::memset(key->ek_hash_buf, 0, sizeof(key->ek_hash_buf));
    key->rho = key->rho_buf;
    key->ek_hash = key->ek_hash_buf;
    key->t = reinterpret_cast<uint16_t *>(pub);
    key->m = key->t + k * kN;
    key->s = reinterpret_cast<uint16_t *>(prv);
    // The null test avoids arithmetic on a null pointer for a public-only key.
    key->z = prv != nullptr ? prv + k * kPolyBytes : nullptr;
    // d stays null until a seed is really stored, since a non-null d is how the rest of the code
    // knows that the key has one.
    key->d = nullptr;
}

// Makes the public (and, with private set, the private) allocation and
// attaches them; 0 when an allocation fails (nothing attached).
int allocate_material(ML_KEM_KEY *key, bool with_private)
{
    const ML_KEM_VINFO *v = key->vinfo;
    uint8_t *prv = nullptr;
    // The private part comes zeroed from the secure heap, while the public part below is ordinary
    // memory and is left uninitialised for the caller to fill.
    if (with_private && (prv = static_cast<uint8_t *>(TSRN_secure_zalloc(v->prv_alloc))) == nullptr)
        return 0;
    uint8_t *pub = static_cast<uint8_t *>(TSRN_malloc(v->pub_alloc));
    if (pub == nullptr) {
        TSRN_secure_clear_free(prv, v->prv_alloc);
        return 0;
    }
    attach_allocations(key, pub, prv);
    return 1;
}

void write_ek(uint8_t *out, const ML_KEM_KEY *key)
{
    // Encodes ek as t at 12 bits per coefficient, 384 bytes per polynomial, followed by rho. out
    // must hold pubkey_len bytes.
    vector_pack_bits(out, key->t, 12, key->vinfo->rank);
    std::memcpy(out + key->vinfo->vector_len, key->rho, 32);
}

int hash_ek(uint8_t out[32], const uint8_t *ek, size_t ek_len, EVP_MD_CTX *ctx,
            const ML_KEM_KEY *key)
{
    return digest_fixed_output(out, 32, ek, ek_len, ctx, key->sha3_256_md, false);
}

// H(ek) without building ek: each packed polynomial of t, then rho.
int hash_ek_from_key(uint8_t out[32], EVP_MD_CTX *ctx, const ML_KEM_KEY *key)
{
    // One polynomial at a time is enough: 256 coefficients of 12 bits make 384 bytes. The digest
    // must equal that of write_ek's output, so both have to keep the same order and packing.
    uint8_t packed[384];
    unsigned int n = 0;
    if (EVP_DigestInit_ex(ctx, key->sha3_256_md, nullptr) != 1)
        return 0;
    for (int i = 0; i < key->vinfo->rank; i++) {
        poly_pack_bits(packed, key->t + i * kN, 12);
        if (EVP_DigestUpdate(ctx, packed, sizeof(packed)) != 1)
            return 0;
    }
    return EVP_DigestUpdate(ctx, key->rho, 32) == 1 && EVP_DigestFinal_ex(ctx, out, &n) == 1 &&
           n == 32;
}

// K-PKE.KeyGen and the rest of ML-KEM.KeyGen_internal from seed = d || z.
int genkey(const uint8_t seed[64], EVP_MD_CTX *ctx, uint8_t *pubenc, ML_KEM_KEY *key)
{
    const ML_KEM_VINFO *v = key->vinfo;
    const TSRN_ML_KEM_KERNELS *kr = tsrn_ml_kem_select_kernels();
    const int k = v->rank;
    uint8_t g_in[33], g_out[64];
    uint8_t counter = 0;
    int ok = 0;

    // The rank is hashed after d, so the same seed gives unrelated keys in different parameter
    // sets.
    std::memcpy(g_in, seed, 32);
    g_in[32] = (uint8_t)k;
    if (!digest_fixed_output(g_out, 64, g_in, 33, ctx, key->sha3_512_md, false))
        goto end;
    // rho has to be in the key before the matrix is sampled from it. The second half of g_out is
    // the secret noise seed.
    std::memcpy(key->rho, g_out, 32);
    if (!sample_matrix_transposed(ctx, key))
        goto end;
    // The counter runs on across both calls, so s takes the values 0 to k - 1 and the error k to
    // 2k - 1. Restarting it would make the error equal to s.
    if (!noise_vector(key->s, eta1_of(v), &counter, g_out + 32, k, true, ctx, key, kr) ||
        !noise_vector(key->t, eta1_of(v), &counter, g_out + 32, k, true, ctx, key, kr))
        goto end;
    // t already holds the error, and the product of matrix and s is added onto it. The matrix is
    // stored transposed, which this routine has to allow for.
    mul_matrix_vector_acc(key->t, key->m, key->s, k, kr);
    // If the caller wants the encoding, it is built once and hashed directly; otherwise the hash
    // is computed piecewise without a buffer for ek.
    if (pubenc != nullptr) {
        write_ek(pubenc, key);
        if (!hash_ek(key->ek_hash, pubenc, v->pubkey_len, ctx, key))
            goto end;
    } else if (!hash_ek_from_key(key->ek_hash, ctx, key)) {
        goto end;
    }
    // z and d are set last, so a run that failed earlier leaves d null. d takes the 32 bytes after
    // z in the private allocation.
    std::memcpy(key->z, seed + 32, 32);
    key->d = key->z + 32;
    std::memcpy(key->d, seed, 32);
    ok = 1;
end:
    TESSARN_wipe(g_in, sizeof(g_in));
    TESSARN_wipe(g_out, sizeof(g_out));
    if (!ok)
        ERR_raise_data(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR,
                       "internal error while generating %s private key", v->name);
    return ok;
}

// The common step of both imports: t, rho, H(ek) and the matrix from an
// encoded public key; the allocations are already attached.
int parse_pubkey(const uint8_t *in, EVP_MD_CTX *ctx, ML_KEM_KEY *key)
{
    const ML_KEM_VINFO *v = key->vinfo;
    // The checked unpacking refuses coefficients outside the reduced range, so two different
    // encodings cannot stand for the same key.
    if (!vector_unpack_12_checked(key->t, in, v->rank)) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_KEY, "%s invalid public 't' vector", v->name);
        return 0;
    }
    std::memcpy(key->rho, in + v->vector_len, 32);
    // The hash is taken over the input bytes themselves, and the matrix can only be sampled once
    // rho is in place.
    if (!hash_ek(key->ek_hash, in, v->pubkey_len, ctx, key) ||
        !sample_matrix_transposed(ctx, key)) {
        ERR_raise_data(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR,
                       "internal error while parsing %s public key", v->name);
        return 0;
    }
    return 1;
}

// ---- Encryption and decryption ----

// K-PKE.Encrypt; tmp holds 2k polynomials.
int pke_encrypt(uint8_t *ctext, const uint8_t msg[32], const uint8_t coins[32], uint16_t *tmp,
                EVP_MD_CTX *ctx, const ML_KEM_KEY *key, const TSRN_ML_KEM_KERNELS *kr)
{
    const ML_KEM_VINFO *v = key->vinfo;
    const int k = v->rank;
    // tmp is split into r and u. The secret in r is overwritten by error noise later on, so both
    // products that need it come first. The caller wipes tmp.
    uint16_t *r = tmp, *u = tmp + k * kN;
    uint16_t vpoly[kN];
    uint8_t counter = 0;
    int ok = 0;

    if (!noise_vector(r, eta1_of(v), &counter, coins, k, true, ctx, key, kr))
        goto end;
    // v starts as the product of t and r, computed in the NTT domain and then transformed back,
    // because the error and the message are added to plain coefficients.
    kr->dot(vpoly, key->t, kN, r, k, 0);
    kr->intt(vpoly);
    mul_transposed_matrix_vector(u, key->m, r, k, kr);
    // r is reused for the first error vector, this time left in coefficient form. The counter goes
    // on from k, so no noise repeats that of r.
    if (!noise_vector(r, 2, &counter, coins, k, false, ctx, key, kr))
        goto end;
    for (int i = 0; i < k; i++) {
        poly_add_mod(u + i * kN, r + i * kN);
        // Compression loses information, so it has to follow the addition of the noise. It leaves
        // du-bit values, as the packing below expects.
        poly_compress(u + i * kN, v->du);
    }
    vector_pack_bits(ctext, u, v->du, k);
    // The last noise polynomial uses counter 2k, giving 2k + 1 distinct values in all: 7 for rank
    // 3.
    if (!noise_vector(r, 2, &counter, coins, 1, false, ctx, key, kr))
        goto end;
    poly_add_mod(vpoly, r);
    // The message goes in before compression, one bit per coefficient, which is why 32 bytes fit
    // the 256 coefficients exactly.
    poly_add_message(vpoly, msg);
    poly_compress(vpoly, v->dv);
    poly_pack_bits(ctext + v->u_vector_len, vpoly, v->dv);
    ok = 1;
end:
    TESSARN_wipe(vpoly, sizeof(vpoly));
    return ok;
}

// K-PKE.Decrypt; tmp holds k polynomials.
void pke_decrypt(uint8_t msg[32], const uint8_t *ctext, uint16_t *tmp, const ML_KEM_KEY *key,
                 const TSRN_ML_KEM_KERNELS *kr)
{
    const ML_KEM_VINFO *v = key->vinfo;
    const int k = v->rank;
    uint16_t vpoly[kN], w[kN];
    // u is moved to the NTT domain while unpacking, since s is stored in that form; v stays in
    // coefficient form for the subtraction.
    vector_unpack_decompress_ntt(tmp, ctext, v->du, k, kr);
    poly_unpack_bits(vpoly, ctext + v->u_vector_len, v->dv);
    for (int i = 0; i < kN; i++)
        vpoly[i] = decompress(vpoly[i], v->dv);
    kr->dot(w, key->s, kN, tmp, k, 0);
    kr->intt(w);
    // The bits are only ORed in below, so stale contents of msg would show through.
    std::memset(msg, 0, 32);
    // v - w is the message bit scaled to half the modulus plus small noise, and compressing to one
    // bit rounds it away: modulo 3329, a value of 1700 gives 1 and 100 gives 0. Coefficient 10
    // lands in byte 1, bit 2.
    for (int i = 0; i < kN; i++)
        msg[i / 8] |= (uint8_t)(compress(sub_mod(vpoly[i], w[i]), 1) << (i % 8));
    TESSARN_wipe(vpoly, sizeof(vpoly));
    TESSARN_wipe(w, sizeof(w));
}

// Hashes the message together with H(ek) into the shared secret (first half) and the encryption
// coins (second half). The result is therefore fixed by msg and the key, which is what lets decap
// repeat the encryption.
int encap(uint8_t *ctext, uint8_t secret[32], const uint8_t msg[32], uint16_t *tmp, EVP_MD_CTX *ctx,
          const ML_KEM_KEY *key)
{
    const TSRN_ML_KEM_KERNELS *kr = tsrn_ml_kem_select_kernels();
    uint8_t g_in[64], g_out[64];
    std::memcpy(g_in, msg, 32);
    std::memcpy(g_in + 32, key->ek_hash, 32);
    int ok = digest_fixed_output(g_out, 64, g_in, 64, ctx, key->sha3_512_md, false) &&
             pke_encrypt(ctext, msg, g_out + 32, tmp, ctx, key, kr);
    TESSARN_wipe(g_in, sizeof(g_in));
    // The secret is written only after the encryption succeeded, so a failure leaves the caller's
    // buffer as it was.
    if (ok)
        std::memcpy(secret, g_out, 32);
    TESSARN_wipe(g_out, sizeof(g_out));
    if (!ok)
        ERR_raise_data(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR,
                       "internal error while performing %s encapsulation", key->vinfo->name);
    return ok;
}

// ML-KEM.Decaps_internal with implicit rejection, branch-free on secrets.
int decap(uint8_t secret[32], const uint8_t *ctext, uint8_t *tmp_ctext, uint16_t *tmp,
          EVP_MD_CTX *ctx, const ML_KEM_KEY *key)
{
    const ML_KEM_VINFO *v = key->vinfo;
    const TSRN_ML_KEM_KERNELS *kr = tsrn_ml_kem_select_kernels();
    // kbar || m' || K' || r' : the 128 bytes wiped on every path.
    uint8_t buf[128];
    uint8_t *kbar = buf, *mp = buf + 32, *kr_out = buf + 64;
    uint8_t g_in[64];
    int ok = 0;

    // The rejection secret is derived from z and the ciphertext every time, before it is known
    // whether it will be needed, so the work done does not depend on validity.
    if (EVP_DigestInit_ex(ctx, key->shake256_md, nullptr) != 1 ||
        EVP_DigestUpdate(ctx, key->z, 32) != 1 || EVP_DigestUpdate(ctx, ctext, v->ctext_len) != 1 ||
        EVP_DigestFinalXOF(ctx, kbar, 32) != 1)
        goto end;
    // The decrypted message is only a candidate at this point; nothing is reported about it until
    // the re-encryption has been compared.
    pke_decrypt(mp, ctext, tmp, key, kr);
    std::memcpy(g_in, mp, 32);
    std::memcpy(g_in + 32, key->ek_hash, 32);
    if (!digest_fixed_output(kr_out, 64, g_in, 64, ctx, key->sha3_512_md, false))
        goto end;
    // Encrypts the candidate again with its own derived coins. This overwrites tmp, whose
    // decryption contents are no longer needed, and requires the full 2k polynomials.
    if (!pke_encrypt(tmp_ctext, mp, kr_out + 32, tmp, ctx, key, kr))
        goto end;
    {
        // The whole length is compared without an early exit. The surrounding block also keeps the
        // gotos above from jumping over the initialisation of these constants.
        const uint32_t diff = (uint32_t)CRYPTO_memcmp(ctext, tmp_ctext, v->ctext_len);
        // Equal ciphertexts give diff 0 and a mask of 0xFF, which selects K'; any difference gives
        // mask 0 and selects kbar.
        const unsigned char mask = (unsigned char)constant_time_is_zero_32(diff);
        for (int i = 0; i < 32; i++)
            secret[i] = constant_time_select_8(mask, kr_out[i], kbar[i]);
    }
    // A ciphertext that did not match still counts as success. The caller cannot tell it apart by
    // the return value and simply ends up with a different secret.
    ok = 1;
end:
    TESSARN_wipe(buf, sizeof(buf));
    TESSARN_wipe(g_in, sizeof(g_in));
    if (!ok)
        ERR_raise_data(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR,
                       "internal error while performing %s decapsulation", v->name);
    return ok;
}

void free_digests(ML_KEM_KEY *key)
{
    EVP_MD_free(key->shake128_md);
    EVP_MD_free(key->shake256_md);
    EVP_MD_free(key->sha3_256_md);
    EVP_MD_free(key->sha3_512_md);
    // Clearing the pointers allows a second call or a new fetch without releasing a digest twice.
    key->shake128_md = key->shake256_md = key->sha3_256_md = key->sha3_512_md = nullptr;
}

const char *set_name(const ML_KEM_KEY *key)
{
    return key != nullptr ? key->vinfo->name : "ML-KEM";
}

}  // namespace

// Refusals of the entry points record one error each: the reason, the set
// and what was wrong.
#define REFUSE_NULL() ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER)
// Reads the key through set_name, so the macro also works with a null key and then names the
// family instead of the set.
#define REFUSE(reason, what, key)                                                                  \
    ERR_raise_data(ERR_LIB_PROV, (reason), "%s: %s", set_name(key), (what))

extern "C" {

// The result points into the static table, so it needs no free, and pointers to the same set
// compare equal. Unknown types give null without recording an error.
const ML_KEM_VINFO *tsrn_ml_kem_get_vinfo(int evp_type)
{
    for (const auto &v : vinfo_table)
        if (v.evp_type == evp_type)
            return &v;
    return nullptr;
}

int tsrn_ml_kem_key_fetch_digests(ML_KEM_KEY *key, const char *propq)
{
    // A repeated fetch replaces the whole set, so the old references are released first.
    if (key->shake128_md != nullptr || key->shake256_md != nullptr || key->sha3_256_md != nullptr ||
        key->sha3_512_md != nullptr)
        free_digests(key);
    key->shake128_md = EVP_MD_fetch(key->libctx, "SHAKE128", propq);
    key->shake256_md = EVP_MD_fetch(key->libctx, "SHAKE256", propq);
    key->sha3_256_md = EVP_MD_fetch(key->libctx, "SHA3-256", propq);
    key->sha3_512_md = EVP_MD_fetch(key->libctx, "SHA3-512", propq);
    // On failure the digests that were found stay attached to the key, and releasing them is left
    // to the caller or to the later free of the key.
    return key->shake128_md != nullptr && key->shake256_md != nullptr &&
           key->sha3_256_md != nullptr && key->sha3_512_md != nullptr;
}

// Creates an empty key with its digests. Key material comes later: a seed (d and z set, t null), a
// public key (t set, s null) or a full key (t and s set). Other functions tell these states apart
// by just these pointers.
ML_KEM_KEY *tsrn_ml_kem_key_new(TSRN_LIB_CTX *libctx, const char *propq, int evp_type)
{
    const ML_KEM_VINFO *v = tsrn_ml_kem_get_vinfo(evp_type);
    if (v == nullptr) {
        ERR_raise_data(ERR_LIB_CRYPTO, ERR_R_PASSED_INVALID_ARGUMENT,
                       "unsupported ML-KEM key type: %d", evp_type);
        return nullptr;
    }
    // The zeroed memory matters: the null pointers are what marks the key as empty and what lets
    // the digest fetch skip its release step.
    auto *key = static_cast<ML_KEM_KEY *>(TSRN_zalloc(sizeof(ML_KEM_KEY)));
    if (key == nullptr)
        return nullptr;
    key->vinfo = v;
    key->libctx = libctx;
    key->key_flags = ML_KEM_KEY_DEFAULT_FLAGS;
    if (!tsrn_ml_kem_key_fetch_digests(key, propq)) {
        free_digests(key);
        TSRN_free(key);
        ERR_raise_data(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR,
                       "missing SHA3 digest algorithms while creating %s key", v->name);
        return nullptr;
    }
    return key;
}

void tsrn_ml_kem_key_reset(ML_KEM_KEY *key)
{
    if (key == nullptr)
        return;
    const ML_KEM_VINFO *v = key->vinfo;
    // Must run while v is at hand, as the clearing needs the exact size of each secret buffer.
    TSRN_secure_clear_free(key->seed_store, ML_KEM_SEED_BYTES);
    TSRN_secure_clear_free(key->pending_dk, v->prvkey_len);
    // s is never attached without t, so testing t covers both allocations. The matrix lies in the
    // same block as t and goes with it.
    if (key->t != nullptr) {
        TSRN_secure_clear_free(key->s, v->prv_alloc);
        TSRN_free(key->t);
    }
    // z and d point into either the private allocation or seed_store, so they dangle once those
    // are freed and have to be cleared too. The digests and the parameter set stay, and the key
    // can be filled again.
    key->t = key->m = key->s = nullptr;
    key->z = key->d = key->seed_store = key->pending_dk = nullptr;
}

void tsrn_ml_kem_key_free(ML_KEM_KEY *key)
{
    if (key == nullptr)
        return;
    free_digests(key);
    tsrn_ml_kem_key_reset(key);
    TSRN_free(key);
}

ML_KEM_KEY *tsrn_ml_kem_key_dup(const ML_KEM_KEY *key, int selection)
{
    if (key == nullptr) {
        REFUSE_NULL();
        return nullptr;
    }
    // Both states keep secrets in separate buffers that the copy below does not duplicate, so they
    // are refused instead of yielding a copy with silently less in it.
    if (key->pending_dk != nullptr || (key->d != nullptr && key->s == nullptr)) {
        REFUSE(PROV_R_KEY_SETUP_FAILED, "a seed-only key or pending private key cannot be copied",
               key);
        return nullptr;
    }
    const ML_KEM_VINFO *v = key->vinfo;
    auto *ret = static_cast<ML_KEM_KEY *>(TSRN_malloc(sizeof(ML_KEM_KEY)));
    if (ret == nullptr)
        return nullptr;
    // Copies the plain fields such as the set, library context and flags. All owned or internal
    // pointers are cleared right after, since they still refer to the source key.
    std::memcpy(ret, key, sizeof(*ret));
    ret->rho = ret->ek_hash = nullptr;
    ret->t = ret->m = ret->s = nullptr;
    ret->z = ret->d = ret->seed_store = ret->pending_dk = nullptr;
    ret->shake128_md = ret->shake256_md = ret->sha3_256_md = ret->sha3_512_md = nullptr;

    if (key->t != nullptr) {
        // Bit 1 asks for the private key and bit 2 for the public one. On a public-only key a
        // request of 3 becomes 2, and a request of 1 becomes 0, which gives a copy without key
        // material.
        if (key->s == nullptr)
            selection &= ~1;
        // A private copy brings the public allocation along, so the separate public case is
        // dropped: 3 becomes 1.
        if (selection & 1)
            selection &= ~2;
        if (selection & 1) {
            uint8_t *prv = static_cast<uint8_t *>(TSRN_secure_malloc(v->prv_alloc));
            uint8_t *pub = static_cast<uint8_t *>(TSRN_memdup(key->t, v->pub_alloc));
            if (prv == nullptr || pub == nullptr) {
                // Nothing has been copied into prv yet, so a plain free without clearing is
                // enough.
                TSRN_secure_free(prv);
                TSRN_free(pub);
                TSRN_free(ret);
                return nullptr;
            }
            std::memcpy(prv, key->s, v->prv_alloc);
            attach_allocations(ret, pub, prv);
            // The bytes of d came over with the private block; only the pointer has to be set, and
            // only if the source had a seed.
            if (key->d != nullptr)
                ret->d = ret->z + 32;
        } else if (selection & 2) {
            uint8_t *pub = static_cast<uint8_t *>(TSRN_memdup(key->t, v->pub_alloc));
            if (pub == nullptr) {
                TSRN_free(ret);
                return nullptr;
            }
            attach_allocations(ret, pub, nullptr);
        }
        // attach_allocations zeroed both buffers, so rho and H(ek) are restored after it rather
        // than before.
        if (ret->t != nullptr) {
            std::memcpy(ret->rho_buf, key->rho_buf, 32);
            std::memcpy(ret->ek_hash_buf, key->ek_hash_buf, 32);
        }
    }
    // Each digest is shared by taking a reference. If that fails, the pointer stays null in the
    // copy and the call still returns it.
    if (key->shake128_md != nullptr && EVP_MD_up_ref(key->shake128_md))
        ret->shake128_md = key->shake128_md;
    if (key->shake256_md != nullptr && EVP_MD_up_ref(key->shake256_md))
        ret->shake256_md = key->shake256_md;
    if (key->sha3_256_md != nullptr && EVP_MD_up_ref(key->sha3_256_md))
        ret->sha3_256_md = key->sha3_256_md;
    if (key->sha3_512_md != nullptr && EVP_MD_up_ref(key->sha3_512_md))
        ret->sha3_512_md = key->sha3_512_md;
    return ret;
}

int tsrn_ml_kem_pubkey_equal(const ML_KEM_KEY *key1, const ML_KEM_KEY *key2)
{
    if (key1 == nullptr || key2 == nullptr)
        return REFUSE_NULL(), 0;
    // Comparing the 32-byte hashes stands in for comparing the full keys. Every path that sets up
    // a public key also computes ek_hash.
    if (key1->t != nullptr && key2->t != nullptr)
        return std::memcmp(key1->ek_hash, key2->ek_hash, ML_KEM_PKHASH_BYTES) == 0;
    // Two keys without a public part count as equal, and one with and one without as different.
    return key1->t == nullptr && key2->t == nullptr;
}

ML_KEM_KEY *tsrn_ml_kem_set_seed(const uint8_t *seed, size_t seed_len, ML_KEM_KEY *key)
{
    if (key == nullptr || seed == nullptr) {
        REFUSE_NULL();
        return nullptr;
    }
    if (key->t != nullptr || key->d != nullptr) {
        REFUSE(PROV_R_KEY_SETUP_FAILED, "key already holds a seed or key material", key);
        return nullptr;
    }
    if (seed_len != ML_KEM_SEED_BYTES) {
        REFUSE(PROV_R_INVALID_SEED_LENGTH, "seed is not 64 bytes", key);
        return nullptr;
    }
    // A buffer left over without a seed in it is used again instead of being replaced.
    if (key->seed_store == nullptr && (key->seed_store = static_cast<uint8_t *>(
                                           TSRN_secure_malloc(ML_KEM_SEED_BYTES))) == nullptr)
        return nullptr;
    // The input is d || z but the store is z || d, the order also used at the end of the private
    // allocation.
    std::memcpy(key->seed_store, seed + 32, 32);
    std::memcpy(key->seed_store + 32, seed, 32);
    key->z = key->seed_store;
    key->d = key->seed_store + 32;
    return key;
}

int tsrn_ml_kem_encode_seed(uint8_t *out, size_t out_len, const ML_KEM_KEY *key)
{
    if (key == nullptr || out == nullptr)
        return REFUSE_NULL(), 0;
    if (key->d == nullptr)
        return REFUSE(PROV_R_MISSING_SEED, "key holds no seed", key), 0;
    if (out_len != ML_KEM_SEED_BYTES)
        return REFUSE(PROV_R_WRONG_OUTPUT_BUFFER_SIZE, "seed buffer is not 64 bytes", key), 0;
    // Puts the halves back into the input order of d || z. This works for a held seed as well as
    // for a generated key, since both set d and z.
    std::memcpy(out, key->d, 32);
    std::memcpy(out + 32, key->z, 32);
    return 1;
}

int tsrn_ml_kem_genkey(uint8_t *pubenc, size_t pubenc_len, ML_KEM_KEY *key)
{
    if (key == nullptr)
        return REFUSE_NULL(), 0;
    if (key->t != nullptr || key->pending_dk != nullptr)
        return REFUSE(PROV_R_KEY_SETUP_FAILED, "key already holds key material", key), 0;
    const ML_KEM_VINFO *v = key->vinfo;
    if (pubenc != nullptr && pubenc_len != v->pubkey_len)
        return REFUSE(PROV_R_WRONG_OUTPUT_BUFFER_SIZE, "wrong public key buffer size", key), 0;
    uint8_t seed[ML_KEM_SEED_BYTES];
    if (key->seed_store != nullptr) {
        if (key->d == nullptr)
            return REFUSE(PROV_R_MISSING_SEED, "key holds no seed", key), 0;
        // The seed is copied out first because d and z point into seed_store, which the reset
        // frees. After a successful run the seed lives on in the private allocation.
        std::memcpy(seed, key->d, 32);
        std::memcpy(seed + 32, key->z, 32);
        tsrn_ml_kem_key_reset(key);
    } else if (RAND_priv_bytes_ex(key->libctx, seed, sizeof(seed), (unsigned)v->secbits) <= 0) {
        return 0;
    }
    int ok = 0;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (ctx != nullptr && allocate_material(key, true))
        ok = genkey(seed, ctx, pubenc, key);
    TESSARN_wipe(seed, sizeof(seed));
    EVP_MD_CTX_free(ctx);
    if (!ok) {
        if (ctx != nullptr && pubenc != nullptr)
            TESSARN_wipe(pubenc, pubenc_len);
        // Frees a partly filled key, so after a failure it is empty and can be used for another
        // attempt; a seed it held before is gone.
        tsrn_ml_kem_key_reset(key);
    }
    return ok;
}

int tsrn_ml_kem_encode_public_key(uint8_t *out, size_t out_len, const ML_KEM_KEY *key)
{
    if (key == nullptr || out == nullptr)
        return REFUSE_NULL(), 0;
    if (key->t == nullptr)
        return REFUSE(PROV_R_NOT_A_PUBLIC_KEY, "key has no public part", key), 0;
    if (out_len != key->vinfo->pubkey_len)
        return REFUSE(PROV_R_WRONG_OUTPUT_BUFFER_SIZE, "wrong public key buffer size", key), 0;
    write_ek(out, key);
    return 1;
}

int tsrn_ml_kem_encode_private_key(uint8_t *out, size_t out_len, const ML_KEM_KEY *key)
{
    if (key == nullptr || out == nullptr)
        return REFUSE_NULL(), 0;
    if (key->s == nullptr)
        return REFUSE(PROV_R_NOT_A_PRIVATE_KEY, "key has no private part", key), 0;
    if (out_len != key->vinfo->prvkey_len)
        return REFUSE(PROV_R_WRONG_OUTPUT_BUFFER_SIZE, "wrong private key buffer size", key), 0;
    const ML_KEM_VINFO *v = key->vinfo;
    // The layout is s, ek, H(ek), z. For rank 3 the parts start at 0, 1152, 2336 and 2368 and end
    // at 2400. d is not part of it, so a key read back from this form has no seed.
    vector_pack_bits(out, key->s, 12, v->rank);
    write_ek(out + v->vector_len, key);
    std::memcpy(out + v->vector_len + v->pubkey_len, key->ek_hash, 32);
    std::memcpy(out + v->vector_len + v->pubkey_len + 32, key->z, 32);
    return 1;
}

int tsrn_ml_kem_parse_public_key(const uint8_t *in, size_t in_len, ML_KEM_KEY *key)
{
    if (key == nullptr || in == nullptr)
        return REFUSE_NULL(), 0;
    if (key->t != nullptr || key->pending_dk != nullptr)
        return REFUSE(PROV_R_KEY_SETUP_FAILED, "key already holds key material", key), 0;
    if (in_len != key->vinfo->pubkey_len)
        return REFUSE(PROV_R_INVALID_KEY_LENGTH, "wrong public key length", key), 0;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (ctx == nullptr)
        return 0;
    // A held seed is dropped: the key becomes public-only.
    TSRN_secure_clear_free(key->seed_store, ML_KEM_SEED_BYTES);
    // Cleared by hand because t is still null here and the rest of the key is empty. z and d
    // pointed into the freed buffer.
    key->seed_store = nullptr;
    key->z = key->d = nullptr;
    // If parsing fails, the allocation is already attached, and the reset below releases it.
    int ok = allocate_material(key, false) && parse_pubkey(in, ctx, key);
    if (!ok)
        tsrn_ml_kem_key_reset(key);
    EVP_MD_CTX_free(ctx);
    return ok;
}

int tsrn_ml_kem_parse_private_key(const uint8_t *in, size_t in_len, ML_KEM_KEY *key)
{
    if (key == nullptr || in == nullptr)
        return REFUSE_NULL(), 0;
    if (key->t != nullptr || key->pending_dk != nullptr)
        return REFUSE(PROV_R_KEY_SETUP_FAILED, "key already holds key material", key), 0;
    if (in_len != key->vinfo->prvkey_len)
        return REFUSE(PROV_R_INVALID_KEY_LENGTH, "wrong private key length", key), 0;
    const ML_KEM_VINFO *v = key->vinfo;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (ctx == nullptr)
        return 0;
    // Drops a held seed, which would otherwise stay attached beside key material it does not
    // belong to.
    tsrn_ml_kem_key_reset(key);
    int ok = 0;
    if (!allocate_material(key, true))
        goto end;
    if (!vector_unpack_12_checked(key->s, in, v->rank)) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_KEY, "%s invalid private 's' vector", v->name);
        goto end;
    }
    // The embedded public key is parsed like a separate one, which also recomputes H(ek) for the
    // comparison that follows.
    if (!parse_pubkey(in + v->vector_len, ctx, key))
        goto end;
    // The stored hash goes into the derivation of the shared secret, so a private key with a wrong
    // one is refused instead of failing quietly at every decapsulation.
    if (std::memcmp(key->ek_hash, in + v->vector_len + v->pubkey_len, 32) != 0) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_KEY, "%s public key hash mismatch", v->name);
        goto end;
    }
    // z takes the last 32 bytes. d remains null, which makes later requests for the seed fail
    // cleanly.
    std::memcpy(key->z, in + v->prvkey_len - 32, 32);
    ok = 1;
end:
    if (!ok)
        tsrn_ml_kem_key_reset(key);
    EVP_MD_CTX_free(ctx);
    return ok;
}

int tsrn_ml_kem_encap_seed(uint8_t *ctext, size_t ctext_len, uint8_t *secret, size_t secret_len,
                           const uint8_t *entropy, size_t entropy_len, const ML_KEM_KEY *key)
{
    if (key == nullptr || ctext == nullptr || secret == nullptr || entropy == nullptr)
        return REFUSE_NULL(), 0;
    if (key->t == nullptr)
        return REFUSE(PROV_R_NOT_A_PUBLIC_KEY, "key has no public part", key), 0;
    if (ctext_len != key->vinfo->ctext_len)
        return REFUSE(PROV_R_WRONG_OUTPUT_BUFFER_SIZE, "wrong ciphertext buffer size", key), 0;
    if (secret_len != ML_KEM_SHARED_SECRET_BYTES)
        return REFUSE(PROV_R_WRONG_OUTPUT_BUFFER_SIZE, "shared secret buffer is not 32 bytes", key),
               0;
    // The entropy is used directly as the message to encrypt, so the result is repeatable, and it
    // must be fresh and secret for each call outside of tests.
    if (entropy_len != ML_KEM_RANDOM_BYTES)
        return REFUSE(PROV_R_INVALID_INPUT_LENGTH, "entropy is not 32 bytes", key), 0;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (ctx == nullptr)
        return 0;
    // Sized for the largest rank: 2 * 4 * 256 coefficients, or 4096 bytes. It holds the encryption
    // randomness, hence the wipe.
    uint16_t tmp[2 * kMaxRank * kN];
    const int ok = encap(ctext, secret, entropy, tmp, ctx, key);
    if (!ok)
        TESSARN_wipe(ctext, ctext_len);
    TESSARN_wipe(tmp, sizeof(tmp));
    EVP_MD_CTX_free(ctx);
    return ok;
}

int tsrn_ml_kem_encap_rand(uint8_t *ctext, size_t ctext_len, uint8_t *secret, size_t secret_len,
                           const ML_KEM_KEY *key)
{
    if (key == nullptr)
        return REFUSE_NULL(), 0;
    uint8_t r[ML_KEM_RANDOM_BYTES];
    int ok = 0;
    // Only the key is checked here because its fields are read; the remaining arguments are
    // checked by the call below.
    if (RAND_bytes_ex(key->libctx, r, sizeof(r), (unsigned)key->vinfo->secbits) > 0)
        ok = tsrn_ml_kem_encap_seed(ctext, ctext_len, secret, secret_len, r, sizeof(r), key);
    TESSARN_wipe(r, sizeof(r));
    return ok;
}

int tsrn_ml_kem_decap(uint8_t *secret, size_t secret_len, const uint8_t *ctext, size_t ctext_len,
                      const ML_KEM_KEY *key)
{
    if (key == nullptr || secret == nullptr)
        return REFUSE_NULL(), 0;
    if (key->s == nullptr)
        return REFUSE(PROV_R_NOT_A_PRIVATE_KEY, "key has no private part", key), 0;
    // With less than 32 bytes there is no room even for a substitute secret, so this case returns
    // without writing.
    if (secret_len < ML_KEM_SHARED_SECRET_BYTES)
        return REFUSE(PROV_R_OUTPUT_BUFFER_TOO_SMALL, "shared secret buffer below 32 bytes", key),
               0;
    const ML_KEM_VINFO *v = key->vinfo;
    EVP_MD_CTX *ctx = nullptr;
    // These refusals leave ctx null and so fall through to the random fill, as does a failed
    // context creation.
    if (secret_len != ML_KEM_SHARED_SECRET_BYTES)
        REFUSE(PROV_R_WRONG_OUTPUT_BUFFER_SIZE, "shared secret buffer is not 32 bytes", key);
    else if (ctext == nullptr || ctext_len != v->ctext_len)
        REFUSE(PROV_R_INVALID_INPUT_LENGTH, "wrong ciphertext length", key);
    else
        ctx = EVP_MD_CTX_new();
    if (ctx != nullptr) {
        uint16_t tmp[2 * kMaxRank * kN];
        uint8_t tmp_ctext[kMaxCtextLen];
        const int ok = decap(secret, ctext, tmp_ctext, tmp, ctx, key);
        TESSARN_wipe(tmp, sizeof(tmp));
        TESSARN_wipe(tmp_ctext, sizeof(tmp_ctext));
        EVP_MD_CTX_free(ctx);
        return ok;
    }
    // Puts random bytes into the buffer, so that a caller who overlooks the 0 does not go on with
    // old or predictable contents as its key.
    RAND_bytes_ex(key->libctx, secret, ML_KEM_SHARED_SECRET_BYTES, (unsigned)v->secbits);
    return 0;
}

}  // extern "C"
