// SLH-DSA keyed hash functions PRF, PRF_msg, H_msg, F, H and T_l for the
// SHAKE sets and the SHA-2 sets of category 1 and of categories 3 and 5,
// with the set-up and copy of the pre-absorbed PK.seed states.
//
// Every tweakable-hash call copies the seeded state into the scratch buffer
// and absorbs only the address and its own input: PK.seed is absorbed once
// per hash context (for SHA-2 as one compressed 64-byte block). The calls
// allocate nothing.

#include <cstring>

#include "crypto/sha.h"
#include "slh_dsa_local.h"
#include "tessarn/crypto.h"
#include "tessarn/params.h"
#include "tessarn/rsa.h"

namespace {

// Long enough for both paddings: sha2_setup takes 64 - n of these bytes and sha512_begin takes 128
// - n.
const uint8_t kZeros[128] = {0};

inline size_t n_of(const SLH_DSA_HASH_CTX *ctx)
{
    return static_cast<size_t>(ctx->key->params->n);
}

// Wipes and frees the states, then nulls the pointers and zeroes the sizes, so a second call finds
// nothing to free. Both set-up routines call this first, so a context must reach them either
// zeroed or holding states made here.
void free_states(SLH_DSA_HASH_CTX *ctx)
{
    // There is no size field for shake_fresh, so its length is derived from whether the pointer is
    // set. The SHA-2 set-up leaves it null.
    TSRN_clear_free(ctx->shake_fresh, ctx->shake_fresh != nullptr ? sizeof(KECCAK1600_CTX) : 0);
    TSRN_clear_free(ctx->seeded, ctx->seeded_size);
    TSRN_clear_free(ctx->scratch, ctx->scratch_size);
    ctx->shake_fresh = nullptr;
    ctx->seeded = nullptr;
    ctx->scratch = nullptr;
    ctx->seeded_size = ctx->scratch_size = 0;
}

// ---- SHAKE sets ----

inline KECCAK1600_CTX *shake_begin(SLH_DSA_HASH_CTX *ctx, const uint8_t *adrs)
{
    // The copy overwrites the whole scratch state, so what the last call left there does not
    // matter and ctx->seeded stays reusable. The result points at ctx->scratch itself, so one
    // context can run only one hash at a time.
    auto *s = static_cast<KECCAK1600_CTX *>(ctx->scratch);
    std::memcpy(s, ctx->seeded, sizeof(KECCAK1600_CTX));
    tsrn_sha3_update(s, adrs, SLH_ADRS_SIZE_FULL);
    return s;
}

int shake_setup(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, size_t n)
{
    // Drops the states of an earlier set-up, which would otherwise leak when the pointers are
    // assigned below.
    free_states(ctx);
    ctx->shake_fresh = tsrn_shake256_new();
    if (ctx->shake_fresh != nullptr) {
        // Duplicated while still empty: shake_fresh stays free of PK.seed for H_msg and PRF_msg,
        // whose input does not begin with it, and only the duplicate absorbs pk_seed at the end.
        ctx->seeded = TSRN_memdup(ctx->shake_fresh, sizeof(KECCAK1600_CTX));
        ctx->scratch = TSRN_malloc(sizeof(KECCAK1600_CTX));
    }
    if (ctx->shake_fresh == nullptr || ctx->seeded == nullptr || ctx->scratch == nullptr) {
        // Nothing has been absorbed yet, so plain frees are enough. The size fields are already 0
        // from free_states and so agree with the null pointers.
        TSRN_free(ctx->shake_fresh);
        TSRN_free(ctx->seeded);
        TSRN_free(ctx->scratch);
        ctx->shake_fresh = nullptr;
        ctx->seeded = ctx->scratch = nullptr;
        return 0;
    }
    ctx->seeded_size = ctx->scratch_size = sizeof(KECCAK1600_CTX);
    return tsrn_sha3_update(static_cast<KECCAK1600_CTX *>(ctx->seeded), pk_seed, n);
}

// H_msg for SHAKE squeezes m bytes from R || PK.seed || PK.root || M. R comes first, so the seeded
// state cannot be used and the hash starts again from shake_fresh. Fails only when out is shorter
// than m.
int shake_h_msg(SLH_DSA_HASH_CTX *ctx, const uint8_t *r, const uint8_t *pk_seed,
                const uint8_t *pk_root, const uint8_t *msg, size_t msg_len, uint8_t *out,
                size_t out_len)
{
    const size_t n = n_of(ctx);
    const size_t m = static_cast<size_t>(ctx->key->params->m);
    KECCAK1600_CTX *s = ctx->shake_fresh;

    if (out_len < m)
        return 0;
    // shake_fresh is reused between messages, so the input absorbed and squeezed by the previous
    // call has to be cleared first.
    tsrn_sha3_reset(s);
    tsrn_sha3_update(s, r, n);
    tsrn_sha3_update(s, pk_seed, n);
    tsrn_sha3_update(s, pk_root, n);
    tsrn_sha3_update(s, msg, msg_len);
    tsrn_sha3_squeeze(s, out, m);
    return 1;
}

// The unnamed parameters keep the signature shared by the function tables. PK.seed is already in
// the seeded state, and the output length is not checked, so out must have room for n bytes.
int shake_prf(SLH_DSA_HASH_CTX *ctx, const uint8_t *, const uint8_t *sk_seed, const uint8_t *adrs,
              uint8_t *out, size_t)
{
    const size_t n = n_of(ctx);
    KECCAK1600_CTX *s = shake_begin(ctx, adrs);
    tsrn_sha3_update(s, sk_seed, n);
    tsrn_sha3_squeeze(s, out, n);
    return 1;
}

int shake_prf_msg(SLH_DSA_HASH_CTX *ctx, const uint8_t *sk_prf, const uint8_t *opt_rand,
                  const uint8_t *msg, size_t msg_len, SLH_OUT *out)
{
    const size_t n = n_of(ctx);
    KECCAK1600_CTX *s = ctx->shake_fresh;
    // Squeezed into a local buffer first, since slh_out_copy is what appends to the output and can
    // refuse. The buffer is wiped on either result.
    uint8_t buf[SLH_DSA_MAX_N];

    tsrn_sha3_reset(s);
    tsrn_sha3_update(s, sk_prf, n);
    tsrn_sha3_update(s, opt_rand, n);
    tsrn_sha3_update(s, msg, msg_len);
    tsrn_sha3_squeeze(s, buf, n);
    int ok = slh_out_copy(out, buf, n);
    TESSARN_wipe(buf, sizeof(buf));
    return ok;
}

// F and T_l.
int shake_f(SLH_DSA_HASH_CTX *ctx, const uint8_t *, const uint8_t *adrs, const uint8_t *m,
            size_t m_len, uint8_t *out, size_t)
{
    // One routine serves both because only m_len differs: n bytes for F, a longer string of nodes
    // for T_l. All of m is absorbed before out is written, so the two may be the same buffer, as
    // they are in chain_ends.
    KECCAK1600_CTX *s = shake_begin(ctx, adrs);
    tsrn_sha3_update(s, m, m_len);
    tsrn_sha3_squeeze(s, out, n_of(ctx));
    return 1;
}

int shake_h(SLH_DSA_HASH_CTX *ctx, const uint8_t *, const uint8_t *adrs, const uint8_t *m1,
            const uint8_t *m2, uint8_t *out, size_t)
{
    const size_t n = n_of(ctx);
    KECCAK1600_CTX *s = shake_begin(ctx, adrs);
    tsrn_sha3_update(s, m1, n);
    tsrn_sha3_update(s, m2, n);
    tsrn_sha3_squeeze(s, out, n);
    return 1;
}

// ---- SHA-2 sets ----

inline SHA256_CTX *sha256_begin(SLH_DSA_HASH_CTX *ctx, const uint8_t *adrs)
{
    // Scratch is allocated as a SHA512_CTX but used here as a SHA256_CTX. Copying the seeded state
    // also brings back its digest_len, which sha256_end changed in the previous call.
    auto *s = static_cast<SHA256_CTX *>(ctx->scratch);
    std::memcpy(s, ctx->seeded, sizeof(SHA256_CTX));
    SHA256_Update(s, adrs, SLH_ADRS_SIZE_COMPR);
    return s;
}

inline void sha256_end(SLH_DSA_HASH_CTX *ctx, SHA256_CTX *s, uint8_t *out)
{
    // Cuts the digest to n bytes. With n = 16 a full 32-byte digest would run over the next
    // 16-byte slot of the caller's buffer, for example the next chain in chain_ends.
    s->digest_len = static_cast<uint32_t>(n_of(ctx));
    SHA256_Final(out, s);
}

// SHA-512 over PK.seed || 0^(128 - n) || ADRSc: no state is kept for it.
inline SHA512_CTX *sha512_begin(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, const uint8_t *adrs)
{
    // ctx->seeded holds a SHA-256 state and cannot start a SHA-512 hash, hence the pk_seed
    // parameter that the other routines ignore. For n = 24 the 104 zeros fill the first 128-byte
    // block, so the address starts on a block boundary.
    const size_t n = n_of(ctx);
    auto *s = static_cast<SHA512_CTX *>(ctx->scratch);
    SHA512_Init(s);
    SHA512_Update(s, pk_seed, n);
    SHA512_Update(s, kZeros, 128 - n);
    SHA512_Update(s, adrs, SLH_ADRS_SIZE_COMPR);
    return s;
}

inline void sha512_end(SLH_DSA_HASH_CTX *ctx, SHA512_CTX *s, uint8_t *out)
{
    // Truncates to n bytes as sha256_end does. SHA512_Init in the next sha512_begin restores the
    // full length.
    s->digest_len = static_cast<uint32_t>(n_of(ctx));
    SHA512_Final(out, s);
}

int sha2_setup(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, size_t n)
{
    free_states(ctx);
    ctx->seeded = TSRN_zalloc(sizeof(SHA256_CTX));
    // Sized for SHA-512, the larger of the two contexts, because both SHA-256 and SHA-512 routines
    // work in this one buffer.
    ctx->scratch = TSRN_zalloc(sizeof(SHA512_CTX));
    if (ctx->seeded == nullptr || ctx->scratch == nullptr) {
        TSRN_free(ctx->seeded);
        TSRN_free(ctx->scratch);
        ctx->seeded = ctx->scratch = nullptr;
        return 0;
    }
    ctx->seeded_size = sizeof(SHA256_CTX);
    ctx->scratch_size = sizeof(SHA512_CTX);
    auto *s = static_cast<SHA256_CTX *>(ctx->seeded);
    SHA256_Init(s);
    SHA256_Update(s, pk_seed, n);
    // For n = 16 this adds 48 zeros. The 64-byte block is then complete and compressed now, so
    // later calls only copy the result.
    SHA256_Update(s, kZeros, 64 - n);
    return 1;
}

// H_msg = MGF1-SHA-x(R || PK.seed || SHA-x(R || PK.seed || PK.root || M), m).
template <bool kBig>
int sha2_h_msg(SLH_DSA_HASH_CTX *ctx, const uint8_t *r, const uint8_t *pk_seed,
               const uint8_t *pk_root, const uint8_t *msg, size_t msg_len, uint8_t *out,
               size_t out_len)
{
    const size_t n = n_of(ctx);
    const size_t m = static_cast<size_t>(ctx->key->params->m);
    const size_t dlen = kBig ? 64 : 32;
    // Layout is R at 0, PK.seed at n and the inner digest at 2n. With n = 16 and SHA-256 that is
    // 32 + 32 = 64 bytes; with n = 32 and SHA-512 it is 64 + 64 = 128, the full array.
    uint8_t seed[2 * SLH_DSA_MAX_N + 64];
    int ok;

    if (out_len < m)
        return 0;
    std::memcpy(seed, r, n);
    std::memcpy(seed + n, pk_seed, n);
    // The inner hash starts from a plain Init, as R precedes PK.seed. Init also sets the full
    // digest length, so a truncation left in scratch by sha256_end or sha512_end does not carry
    // over.
    if constexpr (kBig) {
        auto *s = static_cast<SHA512_CTX *>(ctx->scratch);
        ok = SHA512_Init(s) && SHA512_Update(s, r, n) && SHA512_Update(s, pk_seed, n)
             && SHA512_Update(s, pk_root, n) && SHA512_Update(s, msg, msg_len)
             && SHA512_Final(seed + 2 * n, s);
    } else {
        auto *s = static_cast<SHA256_CTX *>(ctx->scratch);
        ok = SHA256_Init(s) && SHA256_Update(s, r, n) && SHA256_Update(s, pk_seed, n)
             && SHA256_Update(s, pk_root, n) && SHA256_Update(s, msg, msg_len)
             && SHA256_Final(seed + 2 * n, s);
    }
    // MGF1 has to use the same hash as the inner digest, so this choice must stay in step with the
    // branch above.
    const EVP_MD *md = kBig ? ctx->key->md_big : ctx->key->md;
    // The mask generator reports success as 0, so its result is compared with 0 to fit the
    // 1-for-success convention used here.
    ok = ok
         && RSA_mask_generate_mgf1(out, static_cast<long>(m), seed,
                                   static_cast<long>(2 * n + dlen), md)
                == 0;
    TESSARN_wipe(seed, sizeof(seed));
    return ok;
}

int sha2_prf(SLH_DSA_HASH_CTX *ctx, const uint8_t *, const uint8_t *sk_seed, const uint8_t *adrs,
             uint8_t *out, size_t)
{
    SHA256_CTX *s = sha256_begin(ctx, adrs);
    // The secret seed follows the address in the same place where F takes its message, so only the
    // address keeps the two outputs apart.
    SHA256_Update(s, sk_seed, n_of(ctx));
    sha256_end(ctx, s, out);
    return 1;
}

// PRF_msg for SHA-2 is HMAC keyed with sk_prf over opt_rand || msg, cut to n bytes. It uses
// ctx->hmac_ctx rather than the scratch state and fails when that context is absent.
int sha2_prf_msg(SLH_DSA_HASH_CTX *ctx, const uint8_t *sk_prf, const uint8_t *opt_rand,
                 const uint8_t *msg, size_t msg_len, SLH_OUT *out)
{
    const SLH_DSA_KEY *key = ctx->key;
    const size_t n = n_of(ctx);
    uint8_t mac[64];
    size_t mac_len = 0;
    TSRN_PARAM params[3];
    TSRN_PARAM *p = nullptr;
    int ok;

    if (ctx->hmac_ctx == nullptr)
        return 0;
    // Digest and properties are given to the MAC context once. Later calls pass a null p, so
    // EVP_MAC_init only sets the new key.
    if (!ctx->hmac_params_set) {
        // The larger hash is preferred when the key has one, so the categories with md_big use it
        // for HMAC as well.
        const EVP_MD *md = key->md_big != nullptr ? key->md_big : key->md;
        int i = 0;
        params[i++] = TSRN_PARAM_construct_utf8_string("digest",
                                                       const_cast<char *>(EVP_MD_get0_name(md)), 0);
        if (key->propq != nullptr)
            params[i++] = TSRN_PARAM_construct_utf8_string("properties", key->propq, 0);
        params[i] = TSRN_PARAM_construct_end();
        p = params;
    }
    ok = EVP_MAC_init(ctx->hmac_ctx, sk_prf, n, p);
    // Marked only after a successful init, so a failed first attempt passes the parameters again
    // next time.
    if (ok && p != nullptr)
        ctx->hmac_params_set = 1;
    // The length test keeps slh_out_copy from taking bytes of mac that the MAC did not write.
    ok = ok && EVP_MAC_update(ctx->hmac_ctx, opt_rand, n)
         && EVP_MAC_update(ctx->hmac_ctx, msg, msg_len)
         && EVP_MAC_final(ctx->hmac_ctx, mac, &mac_len, sizeof(mac)) && mac_len >= n
         && slh_out_copy(out, mac, n);
    TESSARN_wipe(mac, sizeof(mac));
    return ok;
}

// F (every category) and T_l (category 1).
int sha256_f(SLH_DSA_HASH_CTX *ctx, const uint8_t *, const uint8_t *adrs, const uint8_t *m,
             size_t m_len, uint8_t *out, size_t)
{
    SHA256_CTX *s = sha256_begin(ctx, adrs);
    SHA256_Update(s, m, m_len);
    sha256_end(ctx, s, out);
    return 1;
}

int sha256_h(SLH_DSA_HASH_CTX *ctx, const uint8_t *, const uint8_t *adrs, const uint8_t *m1,
             const uint8_t *m2, uint8_t *out, size_t)
{
    const size_t n = n_of(ctx);
    SHA256_CTX *s = sha256_begin(ctx, adrs);
    SHA256_Update(s, m1, n);
    SHA256_Update(s, m2, n);
    sha256_end(ctx, s, out);
    return 1;
}

int sha512_h(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, const uint8_t *adrs,
             const uint8_t *m1, const uint8_t *m2, uint8_t *out, size_t)
{
    const size_t n = n_of(ctx);
    // Unlike sha256_h this absorbs PK.seed and its padding again on every call.
    SHA512_CTX *s = sha512_begin(ctx, pk_seed, adrs);
    SHA512_Update(s, m1, n);
    SHA512_Update(s, m2, n);
    sha512_end(ctx, s, out);
    return 1;
}

int sha512_t(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, const uint8_t *adrs,
             const uint8_t *m, size_t m_len, uint8_t *out, size_t)
{
    SHA512_CTX *s = sha512_begin(ctx, pk_seed, adrs);
    SHA512_Update(s, m, m_len);
    sha512_end(ctx, s, out);
    return 1;
}

// WOTS+ chain ends of one key pair: for each chain, its secret start from
// PRF and fifteen F steps, with the family's routines inlined.
template <auto kPrf, auto kF>
int chain_ends(SLH_DSA_HASH_CTX *ctx, const uint8_t *sk_seed, const uint8_t *pk_seed,
               const uint8_t *adrs_in, uint8_t *out, size_t out_len)
{
    // Works in place: each n-byte slot of out receives the PRF value and is then overwritten by
    // successive F steps, ending as the chain end. Until the fifteenth step the slot holds a value
    // from which the end can be computed, so callers must treat a partly filled buffer as secret.
    const SLH_ADRS_FUNC *af = ctx->key->adrs_func;
    const size_t n = n_of(ctx);
    const size_t len = slh_wots_len(n);
    SLH_ADRS sk_adrs, adrs;
    uint8_t *sk = out;

    if (out_len < len * n)
        return 0;
    // Both addresses are local copies, so adrs_in comes back unchanged. It must already name the
    // layer, tree and key pair.
    af->copy(adrs, adrs_in);
    // The secret starts need their own address type, so that PRF and F never hash under the same
    // address.
    slh_adrs_for_keypair(af, sk_adrs, adrs_in, SLH_ADRS_TYPE_WOTS_PRF);
    for (uint32_t i = 0; i < len; i++, sk += n) {
        af->set_chain_address(sk_adrs, i);
        kPrf(ctx, pk_seed, sk_seed, sk_adrs, sk, n);
        af->set_chain_address(adrs, i);
        // Hash addresses 0 to 14 take a chain from digit 0 to digit 15. These are the same
        // addresses slh_wots_chain uses, so a chain finished from a signature meets the value
        // computed here.
        for (uint32_t j = 0; j < 15; j++) {
            af->set_hash_address(adrs, j);
            kF(ctx, pk_seed, adrs, sk, n, sk, n);
        }
    }
    return 1;
}

} // namespace

// Byte copies of the states (a plain record copies its computation) and a
// new scratch buffer; both families share it.
int slh_hash_copy(SLH_DSA_HASH_CTX *dst, const SLH_DSA_HASH_CTX *src)
{
    // Only SHAKE contexts have this state, so for SHA-2 the step is skipped and the rest of the
    // copy is common.
    if (src->shake_fresh != nullptr) {
        dst->shake_fresh = static_cast<KECCAK1600_CTX *>(
            TSRN_memdup(src->shake_fresh, sizeof(KECCAK1600_CTX)));
        if (dst->shake_fresh == nullptr)
            return 0;
    }
    if (src->seeded != nullptr) {
        dst->seeded = TSRN_memdup(src->seeded, src->seeded_size);
        // Allocated but not filled: each hash call writes its starting state into scratch before
        // reading it.
        dst->scratch = TSRN_malloc(src->scratch_size);
        if (dst->seeded == nullptr || dst->scratch == nullptr) {
            free_states(dst);
            return 0;
        }
        dst->seeded_size = src->seeded_size;
        dst->scratch_size = src->scratch_size;
    }
    return 1;
}

void slh_hash_free_states(SLH_DSA_HASH_CTX *ctx)
{
    free_states(ctx);
}

namespace {

constexpr SLH_HASH_FUNC shake_func = {
    shake_setup, slh_hash_copy, shake_h_msg, shake_prf, shake_prf_msg, shake_f, shake_h, shake_f,
    chain_ends<shake_prf, shake_f>,
};

constexpr SLH_HASH_FUNC sha2_cat1_func = {
    sha2_setup, slh_hash_copy, sha2_h_msg<false>, sha2_prf, sha2_prf_msg, sha256_f, sha256_h, sha256_f,
    chain_ends<sha2_prf, sha256_f>,
};

// F and the chains remain on SHA-256 here; only H, T_l, and H_msg move to SHA-512. PRF_msg is the
// same routine in both SHA-2 tables because it picks its hash from the key.
constexpr SLH_HASH_FUNC sha2_cat35_func = {
    sha2_setup, slh_hash_copy, sha2_h_msg<true>, sha2_prf, sha2_prf_msg, sha256_f, sha512_h, sha512_t,
    chain_ends<sha2_prf, sha256_f>,
};

} // namespace

// Returns a static table that the caller must not free. The category matters only for SHA-2, where
// every value other than 1 selects the SHA-512 variant.
const SLH_HASH_FUNC *tsrn_slh_get_hash_func(int is_shake, int category)
{
    if (is_shake)
        return &shake_func;
    return category == 1 ? &sha2_cat1_func : &sha2_cat35_func;
}
