// The ML-KEM key encapsulation for the three parameter sets; "ikme" makes
// the next encapsulation deterministic and is consumed by it.
#include <cstring>

#include "../keymgmt/keymgmt_common.h"
#include "crypto/ml_kem.h"
#include "kem_common.h"
#include "tessarn/core_names.h"

namespace {

using namespace tsrn_km;

// Implements ML-KEM encapsulation and decapsulation as provider callbacks, reached through the
// dispatch table at the end. An init call checks that the key holds the half it needs, stores the
// borrowed key and the operation in the context and then applies the parameters, so it has to come
// before the real work. The context can also hold one caller-supplied seed, which takes the place
// of fresh randomness in a single encapsulation. The shared secret has one fixed length, while the
// ciphertext length comes from the key's parameter set.
constexpr size_t kSecret = ML_KEM_SHARED_SECRET_BYTES;

// Starts zero-filled, which means no key and no pending seed. The context takes no reference on
// the key, so the key must outlive it.
struct MlKemCtx {
    ML_KEM_KEY *key;  // borrowed
    unsigned char entropy_buf[ML_KEM_RANDOM_BYTES];
    unsigned char *entropy;  // entropy_buf while an "ikme" is pending
    int op;
};

// The pointer doubles as the "seed pending" flag, so a second call does nothing.
void drop_entropy(MlKemCtx *c)
{
    if (c->entropy != nullptr) {
        TESSARN_wipe(c->entropy_buf, sizeof(c->entropy_buf));
        c->entropy = nullptr;
    }
}

void *ml_kem_newctx(void *)
{
    return TSRN_zalloc(sizeof(MlKemCtx));
}

void ml_kem_freectx(void *vctx)
{
    auto *c = static_cast<MlKemCtx *>(vctx);
    if (c == nullptr)
        return;
    // A seed that was set but never used is still wiped here.
    drop_entropy(c);
    TSRN_free(c);
}

const Key kCtxKeys[] = {{TSRN_KEM_PARAM_IKME, 0}};

int ml_kem_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    auto *c = static_cast<MlKemCtx *>(vctx);
    Decoded d;
    if (c == nullptr)
        return 0;
    if (params == nullptr)
        return 1;
    if (!decode(params, kCtxKeys, &d))
        return 0;
    // Outside encapsulation a seed is ignored and the call still succeeds. This test reads op, so
    // ml_kem_init has to store op before it passes parameters on.
    if (c->op != tsrn_kem::kEncapsulate || d.p[0] == nullptr)
        return 1;
    c->entropy = c->entropy_buf;
    void *buf = c->entropy_buf;
    size_t len = 0;
    // The seed must fill the buffer exactly. On a wrong length the buffer is wiped and the pointer
    // cleared, so a partly copied seed cannot be used; a seed that was pending before this call is
    // lost as well.
    if (!TSRN_PARAM_get_octet_string(d.p[0], &buf, sizeof(c->entropy_buf), &len) ||
        len != sizeof(c->entropy_buf)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_SEED_LENGTH);
        TESSARN_wipe(c->entropy_buf, sizeof(c->entropy_buf));
        c->entropy = nullptr;
        return 0;
    }
    return 1;
}

const TSRN_PARAM kSettable[] = {p_octets(TSRN_KEM_PARAM_IKME), p_end()};

const TSRN_PARAM *ml_kem_settable_ctx_params(void *, void *)
{
    return kSettable;
}

int ml_kem_init(void *vctx, void *keydata, const TSRN_PARAM params[], int op)
{
    auto *c = static_cast<MlKemCtx *>(vctx);
    auto *key = static_cast<ML_KEM_KEY *>(keydata);
    if (!tsrn_prov_is_running() || c == nullptr)
        return 0;
    // Encapsulation needs the public half, decapsulation the private one. A refusal here leaves
    // the context's earlier key and operation in place.
    if (key == nullptr || (op == tsrn_kem::kEncapsulate ? !tsrn_ml_kem_have_pubkey(key)
                                                         : !tsrn_ml_kem_have_prvkey(key))) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_KEY);
        return 0;
    }
    c->key = key;
    c->op = op;
    // An old seed has to go before the new parameters are read, or it would make an encapsulation
    // under the new key deterministic.
    drop_entropy(c);
    return ml_kem_set_ctx_params(c, params);
}

int ml_kem_encapsulate_init(void *vctx, void *keydata, const TSRN_PARAM params[])
{
    return ml_kem_init(vctx, keydata, params, tsrn_kem::kEncapsulate);
}

int ml_kem_decapsulate_init(void *vctx, void *keydata, const TSRN_PARAM params[])
{
    return ml_kem_init(vctx, keydata, params, tsrn_kem::kDecapsulate);
}

int ml_kem_encapsulate(void *vctx, unsigned char *ct, size_t *ctlen, unsigned char *secret,
                       size_t *secretlen)
{
    auto *c = static_cast<MlKemCtx *>(vctx);
    if (c == nullptr)
        return 0;
    const ML_KEM_KEY *key = c->key;
    if (key == nullptr || !tsrn_ml_kem_have_pubkey(key)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_KEY);
        drop_entropy(c);
        return 0;
    }
    const size_t need = key->vinfo->ctext_len;
    // A size query returns before the seed is dropped, so a pending seed is still there for the
    // real call that follows.
    if (ct == nullptr)
        return tsrn_kem::size_query(ctlen, need, secretlen, kSecret);
    int ret = 0;
    if (tsrn_kem::check_encap_buffers(ctlen, need, secret, secretlen, kSecret)) {
        if (c->entropy != nullptr)
            ret = tsrn_ml_kem_encap_seed(ct, need, secret, kSecret, c->entropy,
                                         sizeof(c->entropy_buf), key);
        else
            ret = tsrn_ml_kem_encap_rand(ct, need, secret, kSecret, key);
    }
    // Reached after success, a refused buffer and a failed encapsulation alike, so one seed never
    // serves two attempts.
    drop_entropy(c);
    return ret;
}

int ml_kem_decapsulate(void *vctx, unsigned char *secret, size_t *secretlen,
                       const unsigned char *ct, size_t ctlen)
{
    auto *c = static_cast<MlKemCtx *>(vctx);
    if (c == nullptr)
        return 0;
    const ML_KEM_KEY *key = c->key;
    if (key == nullptr || !tsrn_ml_kem_have_prvkey(key)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_KEY);
        return 0;
    }
    if (!tsrn_kem::check_decap_buffer(secret, secretlen, kSecret))
        return 0;
    // A null secret that passed the buffer check ends here with success; the ciphertext is not
    // looked at.
    if (secret == nullptr)
        return 1;
    return tsrn_ml_kem_decap(secret, kSecret, ct, ctlen, key);
}

}  // namespace

extern const TSRN_DISPATCH_ENTRY tsrn_ml_kem_kem_functions[] = {
    TSRN_KM_FN(TSRN_FUNC_KEM_NEWCTX, ml_kem_newctx),
    TSRN_KM_FN(TSRN_FUNC_KEM_ENCAPSULATE_INIT, ml_kem_encapsulate_init),
    TSRN_KM_FN(TSRN_FUNC_KEM_ENCAPSULATE, ml_kem_encapsulate),
    TSRN_KM_FN(TSRN_FUNC_KEM_DECAPSULATE_INIT, ml_kem_decapsulate_init),
    TSRN_KM_FN(TSRN_FUNC_KEM_DECAPSULATE, ml_kem_decapsulate),
    TSRN_KM_FN(TSRN_FUNC_KEM_FREECTX, ml_kem_freectx),
    TSRN_KM_FN(TSRN_FUNC_KEM_SET_CTX_PARAMS, ml_kem_set_ctx_params),
    TSRN_KM_FN(TSRN_FUNC_KEM_SETTABLE_CTX_PARAMS, ml_kem_settable_ctx_params),
    {0, nullptr},
};
