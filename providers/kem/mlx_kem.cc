// The hybrid ML-KEM KEM of the TLS groups: one ML-KEM encapsulation and one
// ephemeral classic key agreement, both through the high-level API, laid
// out in the group's fixed order. A failure never leaves a partial secret.
#include <cstring>

#include "../keymgmt/keymgmt_common.h"
#include "../keymgmt/mlx_kmgmt.h"
#include "kem_common.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/core_names.h"

namespace {

using namespace tsrn_km;

// Combines an ML-KEM key and a classic key into one KEM, working on the two component keys held in
// a borrowed MLX_KEY. Encapsulation writes the ML-KEM ciphertext and an ephemeral classic public
// key side by side, and the two shared secrets side by side in the same order; decapsulation cuts
// the input at the same offsets and rebuilds both secrets. The variant's slot number decides which
// half comes first, and both directions must compute the offsets alike. An init call has to store
// the key before either operation, and the context holds no other state between calls.
struct MlxKemCtx {
    MLX_KEY *key;  // borrowed
    int op;
};

void *mlx_kem_newctx(void *)
{
    return TSRN_zalloc(sizeof(MlxKemCtx));
}

void mlx_kem_freectx(void *vctx)
{
    TSRN_free(vctx);
}

// Encapsulation accepts a key in any state but empty, while decapsulation insists on the private
// state. The context changes only after these checks, so a refused init leaves the previous key
// and operation as they were.
int mlx_kem_init(void *vctx, void *keydata, int op)
{
    auto *c = static_cast<MlxKemCtx *>(vctx);
    auto *key = static_cast<MLX_KEY *>(keydata);
    if (!tsrn_prov_is_running() || c == nullptr)
        return 0;
    if (key == nullptr || key->state == kMlxHaveNothing ||
        (op == tsrn_kem::kDecapsulate && key->state != kMlxHavePrvkey)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_KEY);
        return 0;
    }
    c->key = key;
    c->op = op;
    return 1;
}

int mlx_kem_encapsulate_init(void *vctx, void *keydata, const TSRN_PARAM[])
{
    return mlx_kem_init(vctx, keydata, tsrn_kem::kEncapsulate);
}

int mlx_kem_decapsulate_init(void *vctx, void *keydata, const TSRN_PARAM[])
{
    return mlx_kem_init(vctx, keydata, tsrn_kem::kDecapsulate);
}

// There is nothing to set, so any array is accepted and ignored, just as the two init calls ignore
// theirs.
int mlx_kem_set_ctx_params(void *, const TSRN_PARAM[])
{
    return 1;
}

const TSRN_PARAM kNone[] = {p_end()};

const TSRN_PARAM *mlx_kem_settable_ctx_params(void *, void *)
{
    return kNone;
}

// Turns an unexpected length from a component algorithm into an error. The text in what must take
// a string and then an unsigned long, in that order, because alg and got fill it.
bool size_is(size_t got, size_t want, const char *what, const char *alg)
{
    if (got == want)
        return true;
    ERR_raise_data(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, what, alg, (unsigned long)got);
    return false;
}

// The classic shared secret of own and peer into out (SS bytes).
bool classic_secret(const MLX_KEY *key, EVP_PKEY *own, EVP_PKEY *peer, unsigned char *out)
{
    const MLX_VARIANT_INFO *x = key->xinfo;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(key->libctx, own, key->propq);
    // Goes in as the room available at out and comes back as the length written, which is then
    // compared with the expected size.
    size_t len = x->shared_secret_bytes;
    const bool ok = ctx != nullptr && EVP_PKEY_derive_init(ctx) > 0 &&
                    EVP_PKEY_derive_set_peer(ctx, peer) > 0 &&
                    EVP_PKEY_derive(ctx, out, &len) > 0 &&
                    size_is(len, x->shared_secret_bytes,
                            "unexpected %s shared secret output size: %lu", x->algorithm_name);
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

int mlx_kem_encapsulate(void *vctx, unsigned char *ct, size_t *ctlen, unsigned char *secret,
                        size_t *secretlen)
{
    auto *c = static_cast<MlxKemCtx *>(vctx);
    if (c == nullptr)
        return 0;
    const MLX_KEY *key = c->key;
    // Checked again because a context fresh from mlx_kem_newctx has a null key until an init
    // succeeds.
    if (key == nullptr || key->state == kMlxHaveNothing) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_KEY);
        return 0;
    }
    const MLX_VARIANT_INFO *x = key->xinfo;
    const size_t mct = key->minfo->ctext_len, pk = x->pubkey_bytes, ss = x->shared_secret_bytes;
    // The slot is 0 when ML-KEM comes first and 1 when it comes second. With mct 1088, pk 32 and
    // ss 32, slot 0 puts the ML-KEM ciphertext at 0 and the classic key at 1088, and slot 1 puts
    // them at 32 and 0. In the secret the ML-KEM part starts at slot * ss and the classic part at
    // 32 - 32 * slot, so 0 and 32, or 32 and 0.
    const size_t slot = (size_t)x->ml_kem_slot;
    if (ct == nullptr)
        return tsrn_kem::size_query(ctlen, mct + pk, secretlen, 32 + ss);
    if (!tsrn_kem::check_encap_buffers(ctlen, mct + pk, secret, secretlen, 32 + ss))
        return 0;

    // ML-KEM half.
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(key->libctx, key->mkey, key->propq);
    // Both lengths start as the room in their halves and are compared afterwards, since a shorter
    // result would leave a gap in the fixed layout.
    size_t clen = mct, klen = 32;
    bool ok = ctx != nullptr && EVP_PKEY_encapsulate_init(ctx, nullptr) > 0 &&
              EVP_PKEY_encapsulate(ctx, ct + slot * pk, &clen, secret + slot * ss, &klen) > 0 &&
              size_is(clen, mct, "unexpected %s ciphertext output size: %lu", key->minfo->name) &&
              size_is(klen, 32, "unexpected %s shared secret output size: %lu", key->minfo->name);
    EVP_PKEY_CTX_free(ctx);
    ctx = nullptr;

    // Ephemeral classic key, its public key into the ciphertext.
    EVP_PKEY *eph = nullptr;
    if (ok) {
        // Building the context from xkey makes the ephemeral key use the same classic algorithm
        // and parameters as the recipient's key, which the derivation below depends on.
        ctx = EVP_PKEY_CTX_new_from_pkey(key->libctx, key->xkey, key->propq);
        size_t plen = 0;
        ok = ctx != nullptr && EVP_PKEY_keygen_init(ctx) > 0 && EVP_PKEY_keygen(ctx, &eph) > 0 &&
             EVP_PKEY_get_octet_string_param(eph, TSRN_KEM_PARAM_ENCODED_PUB_KEY,
                                             ct + (1 - slot) * mct, pk, &plen) > 0 &&
             size_is(plen, pk, "unexpected %s public key output size: %lu", x->algorithm_name);
        EVP_PKEY_CTX_free(ctx);
    }
    // Classic secret with the key's classic component.
    ok = ok && classic_secret(key, eph, key->xkey, secret + 32 - 32 * slot);
    EVP_PKEY_free(eph);
    // The ML-KEM secret may already be in the buffer when the classic half fails, so the whole
    // secret is wiped and not just the part that went wrong.
    if (!ok) {
        TESSARN_wipe(secret, 32 + ss);
        return 0;
    }
    return 1;
}

int mlx_kem_decapsulate(void *vctx, unsigned char *secret, size_t *secretlen,
                        const unsigned char *ct, size_t ctlen)
{
    auto *c = static_cast<MlxKemCtx *>(vctx);
    if (c == nullptr)
        return 0;
    const MLX_KEY *key = c->key;
    if (key == nullptr || key->state != kMlxHavePrvkey) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_KEY);
        return 0;
    }
    const MLX_VARIANT_INFO *x = key->xinfo;
    const size_t mct = key->minfo->ctext_len, pk = x->pubkey_bytes, ss = x->shared_secret_bytes;
    const size_t slot = (size_t)x->ml_kem_slot;
    if (!tsrn_kem::check_decap_buffer(secret, secretlen, 32 + ss))
        return 0;
    // A null secret returns before the ciphertext length is checked, so a size query needs no
    // ciphertext.
    if (secret == nullptr)
        return 1;
    // The exact length is required before any slicing, because both halves are read at computed
    // offsets. With mct 1088 and pk 32 only 1120 bytes pass.
    if (ctlen != mct + pk) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_WRONG_CIPHERTEXT_SIZE,
                       "wrong decapsulation input ciphertext size: %lu", (unsigned long)ctlen);
        return 0;
    }
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(key->libctx, key->mkey, key->propq);
    size_t klen = 32;
    bool ok = ctx != nullptr && EVP_PKEY_decapsulate_init(ctx, nullptr) > 0 &&
              EVP_PKEY_decapsulate(ctx, secret + slot * ss, &klen, ct + slot * pk, mct) > 0 &&
              size_is(klen, 32, "unexpected %s shared secret output size: %lu", key->minfo->name);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY *peer = nullptr;
    if (ok) {
        // The sender's public key arrives as bare bytes, so an empty key first takes its
        // parameters from xkey and only then the encoded point. The private xkey is the own side
        // of this derivation, the mirror of encapsulation, where the ephemeral key is.
        peer = EVP_PKEY_new();
        ok = peer != nullptr && EVP_PKEY_copy_parameters(peer, key->xkey) > 0 &&
             EVP_PKEY_set_encoded_public_key(peer, ct + (1 - slot) * mct, pk) > 0 &&
             classic_secret(key, key->xkey, peer, secret + 32 - 32 * slot);
    }
    EVP_PKEY_free(peer);
    if (!ok) {
        TESSARN_wipe(secret, 32 + ss);
        return 0;
    }
    return 1;
}

}  // namespace

extern const TSRN_DISPATCH_ENTRY tsrn_mlx_kem_functions[] = {
    TSRN_KM_FN(TSRN_FUNC_KEM_NEWCTX, mlx_kem_newctx),
    TSRN_KM_FN(TSRN_FUNC_KEM_ENCAPSULATE_INIT, mlx_kem_encapsulate_init),
    TSRN_KM_FN(TSRN_FUNC_KEM_ENCAPSULATE, mlx_kem_encapsulate),
    TSRN_KM_FN(TSRN_FUNC_KEM_DECAPSULATE_INIT, mlx_kem_decapsulate_init),
    TSRN_KM_FN(TSRN_FUNC_KEM_DECAPSULATE, mlx_kem_decapsulate),
    TSRN_KM_FN(TSRN_FUNC_KEM_FREECTX, mlx_kem_freectx),
    TSRN_KM_FN(TSRN_FUNC_KEM_SET_CTX_PARAMS, mlx_kem_set_ctx_params),
    TSRN_KM_FN(TSRN_FUNC_KEM_SETTABLE_CTX_PARAMS, mlx_kem_settable_ctx_params),
    {0, nullptr},
};
