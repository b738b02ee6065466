// ML-DSA signatures (FIPS 204) for the three parameter sets: one-shot and
// streamed messages with a context string, the message encoding switch,
// hedged, deterministic or fixed test randomness, and an external mu.
#include <cstring>

#include "../keymgmt/keymgmt_common.h"
#include "crypto/der_algid.h"
#include "crypto/ml_dsa.h"
#include "internal/packet.h"
#include "pq_sig_common.h"
#include "tessarn/rand.h"
#include "tessarn/core_names.h"

namespace {

using namespace tsrn_km;
using namespace tsrn_pqsig;

// State for one ML-DSA operation, used in two ways. One-shot calls hand the whole message to
// ml_dsa_sign or ml_dsa_verify. Streamed calls collect it in md_ctx, reduce it to the value mu at
// the end, and sign or verify that. Both read the same key and the settings in s.
struct MlDsaCtx {
    // No reference is counted, so the key must outlive this context and its duplicates.
    ML_DSA_KEY *key;  // borrowed
    TSRN_LIB_CTX *libctx;
    SigSettings s;
    // The parameter set this row was created for; msg_init rejects a key of another type.
    int evp_type;
    AlgId aid;
    // Nonzero when the caller supplies mu in place of the message. Each init sets it back to 0
    // before the parameters are read.
    int mu;
    // Decides whether a SIGNATURE parameter is taken: only kVerifyMsg accepts one.
    int op;
    // Null until the first update, which creates it from the key, the context string and the
    // encoding setting.
    EVP_MD_CTX *md_ctx;
    // The signature to check in a streamed verification, owned here. It arrives as a parameter
    // because the final verify call has no argument for it.
    unsigned char *sig;
    size_t sig_len;
};

template <int Type> void *ml_dsa_newctx(void *provctx, const char *)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *c = static_cast<MlDsaCtx *>(TSRN_zalloc(sizeof(MlDsaCtx)));
    if (c == nullptr)
        return nullptr;
    c->libctx = provctx != nullptr ? libctx_of(provctx) : nullptr;
    // Message encoding is on unless a parameter turns it off; zeroed memory alone would mean off.
    c->s.msg_encode = 1;
    c->evp_type = Type;
    return c;
}

// The key is left alone because it is borrowed. The test entropy is wiped before the memory goes
// back.
void ml_dsa_freectx(void *vctx)
{
    auto *c = static_cast<MlDsaCtx *>(vctx);
    if (c == nullptr)
        return;
    EVP_MD_CTX_free(c->md_ctx);
    TESSARN_wipe(c->s.entropy, sizeof(c->s.entropy));
    TSRN_free(c->sig);
    TSRN_free(c);
}

void *ml_dsa_dupctx(void *vctx)
{
    const auto *src = static_cast<const MlDsaCtx *>(vctx);
    if (!tsrn_prov_is_running() || src == nullptr)
        return nullptr;
    auto *c = static_cast<MlDsaCtx *>(TSRN_malloc(sizeof(MlDsaCtx)));
    if (c == nullptr)
        return nullptr;
    *c = *src;
    // After the structure copy both pointers still belong to the source. They are cleared before
    // duplication, so that ml_dsa_freectx on the failure path frees only what the copy owns.
    c->sig = nullptr;
    c->md_ctx = nullptr;
    if ((src->sig != nullptr && (c->sig = static_cast<unsigned char *>(
                                     TSRN_memdup(src->sig, src->sig_len))) == nullptr) ||
        (src->md_ctx != nullptr && (c->md_ctx = EVP_MD_CTX_dup(src->md_ctx)) == nullptr)) {
        ml_dsa_freectx(c);
        return nullptr;
    }
    return c;
}

// The numbers are the positions in Decoded::p that ml_dsa_set_ctx_params reads, so a change here
// must be repeated there.
const Key kSetKeys[] = {{TSRN_SIGNATURE_PARAM_CONTEXT_STRING, 0},
                        {TSRN_SIGNATURE_PARAM_TEST_ENTROPY, 1},
                        {TSRN_SIGNATURE_PARAM_DETERMINISTIC, 2},
                        {TSRN_SIGNATURE_PARAM_MESSAGE_ENCODING, 3},
                        {TSRN_SIGNATURE_PARAM_MU, 4},
                        {TSRN_SIGNATURE_PARAM_SIGNATURE, 5}};

// Applies parameters in a fixed order and stops at the first failure, leaving the earlier ones in
// effect. A null list is a success, which lets the init functions pass their params on unchecked.
int ml_dsa_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    auto *c = static_cast<MlDsaCtx *>(vctx);
    Decoded d;
    if (c == nullptr)
        return 0;
    if (params == nullptr)
        return 1;
    if (!decode(params, kSetKeys, &d) || !set_context_string(&c->s, d.p[0]))
        return 0;
    if (d.p[1] != nullptr && !set_test_entropy(&c->s, d.p[1], ML_DSA_RND_BYTES, true))
        return 0;
    if ((d.p[2] != nullptr && !TSRN_PARAM_get_int(d.p[2], &c->s.deterministic)) ||
        (d.p[3] != nullptr && !TSRN_PARAM_get_int(d.p[3], &c->s.msg_encode)) ||
        (d.p[4] != nullptr && !TSRN_PARAM_get_int(d.p[4], &c->mu)))
        return 0;
    // In other operations a SIGNATURE parameter is passed over without an error, since one-shot
    // verification gets the signature as an argument.
    if (d.p[5] != nullptr && c->op == kVerifyMsg) {
        // The old signature is dropped before the new one is read. If reading fails, the context
        // holds none, not a stale one.
        TSRN_free(c->sig);
        c->sig = nullptr;
        c->sig_len = 0;
        void *v = nullptr;
        // With a null pointer and a limit of 0 the getter allocates the buffer itself; the context
        // takes it over and frees it with TSRN_free.
        if (!TSRN_PARAM_get_octet_string(d.p[5], &v, 0, &c->sig_len))
            return 0;
        c->sig = static_cast<unsigned char *>(v);
    }
    return 1;
}

const TSRN_PARAM kSettable[] = {p_octets(TSRN_SIGNATURE_PARAM_CONTEXT_STRING),
                                p_octets(TSRN_SIGNATURE_PARAM_TEST_ENTROPY),
                                p_int(TSRN_SIGNATURE_PARAM_DETERMINISTIC),
                                p_int(TSRN_SIGNATURE_PARAM_MESSAGE_ENCODING),
                                p_int(TSRN_SIGNATURE_PARAM_MU),
                                p_end()};
const TSRN_PARAM kSettableVerify[] = {p_octets(TSRN_SIGNATURE_PARAM_CONTEXT_STRING),
                                      p_octets(TSRN_SIGNATURE_PARAM_TEST_ENTROPY),
                                      p_int(TSRN_SIGNATURE_PARAM_DETERMINISTIC),
                                      p_int(TSRN_SIGNATURE_PARAM_MESSAGE_ENCODING),
                                      p_int(TSRN_SIGNATURE_PARAM_MU),
                                      p_octets(TSRN_SIGNATURE_PARAM_SIGNATURE),
                                      p_end()};

// The list depends on the current operation: SIGNATURE is offered only once a verify-message init
// has run, and a null context gets the shorter list.
const TSRN_PARAM *ml_dsa_settable_ctx_params(void *vctx, void *)
{
    const auto *c = static_cast<const MlDsaCtx *>(vctx);
    return c != nullptr && c->op == kVerifyMsg ? kSettableVerify : kSettable;
}

int ml_dsa_get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    auto *c = static_cast<MlDsaCtx *>(vctx);
    return c != nullptr && get_algid(c->aid, params);
}

const TSRN_PARAM *ml_dsa_gettable_ctx_params(void *, void *)
{
    return kGettableAlgId;
}

// Shared start of the message and digest operations. It takes the key, checks it against the row,
// rebuilds the algorithm identifier and applies the parameters last.
int msg_init(MlDsaCtx *c, void *keydata, const TSRN_PARAM params[], int op)
{
    if (!tsrn_prov_is_running() || c == nullptr)
        return 0;
    // A null key keeps the one from an earlier init; having neither is an error.
    if (keydata != nullptr)
        c->key = static_cast<ML_DSA_KEY *>(keydata);
    if (c->key == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_NO_KEY_SET);
        return 0;
    }
    if (!tsrn_ml_dsa_key_type_matches(c->key, c->evp_type))
        return 0;
    write_algid(&c->aid, tsrn_DER_w_algorithmIdentifier_ML_DSA, c->key);
    // Both assignments must come before the parameters. A later reset would erase a MU the caller
    // just set, and a SIGNATURE parameter is only accepted once op says kVerifyMsg.
    c->mu = 0;
    c->op = op;
    return ml_dsa_set_ctx_params(c, params);
}

int ml_dsa_sign_msg_init(void *vctx, void *keydata, const TSRN_PARAM params[])
{
    return msg_init(static_cast<MlDsaCtx *>(vctx), keydata, params, kSignMsg);
}

int ml_dsa_verify_msg_init(void *vctx, void *keydata, const TSRN_PARAM params[])
{
    return msg_init(static_cast<MlDsaCtx *>(vctx), keydata, params, kVerifyMsg);
}

// Serves digest-sign and digest-verify alike, with one-shot calls to follow. ML-DSA does its own
// hashing, so a named digest is refused.
int ml_dsa_digest_init(void *vctx, const char *mdname, void *keydata, const TSRN_PARAM params[])
{
    auto *c = static_cast<MlDsaCtx *>(vctx);
    if (mdname != nullptr && mdname[0] != '\0') {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_DIGEST,
                       "Explicit digest not supported for ML-DSA operations");
        return 0;
    }
    if (c == nullptr)
        return 0;
    c->mu = 0;
    // A first init, or one with a new key, goes through msg_init. With the earlier key still in
    // place only the parameters are applied, and neither the key type nor the identifier needs to
    // be worked out again.
    if (keydata != nullptr || c->key == nullptr)
        return msg_init(c, keydata, params, kSign);
    return ml_dsa_set_ctx_params(c, params);
}

// The signing randomness: the test entropy, 32 zero bytes when
// deterministic, else fresh bytes.
bool take_randomness(const MlDsaCtx *c, unsigned char rnd[ML_DSA_RND_BYTES])
{
    // Test entropy wins over the deterministic setting. It is not used up, so each signature from
    // this context gets the same bytes until the setting changes.
    if (c->s.entropy_len != 0) {
        std::memcpy(rnd, c->s.entropy, ML_DSA_RND_BYTES);
        return true;
    }
    // Only the exact value 1 counts as deterministic; another nonzero value falls through to fresh
    // random bytes.
    if (c->s.deterministic == 1) {
        std::memset(rnd, 0, ML_DSA_RND_BYTES);
        return true;
    }
    // The result is compared with 0 because the generator may report failure as zero or as a
    // negative number; both become false.
    return RAND_priv_bytes_ex(c->libctx, rnd, ML_DSA_RND_BYTES, 0) > 0;
}

// One-shot signing. With mu set, msg is taken as the mu value and not as a message.
int ml_dsa_sign(void *vctx, unsigned char *sig, size_t *siglen, size_t sigsize,
                const unsigned char *msg, size_t msg_len)
{
    auto *c = static_cast<MlDsaCtx *>(vctx);
    if (!tsrn_prov_is_running() || c == nullptr || c->key == nullptr)
        return 0;
    unsigned char rnd[ML_DSA_RND_BYTES];
    // A null sig is a size query, so no random bytes are drawn for it and null is passed on in
    // place of rnd.
    if (sig != nullptr && !take_randomness(c, rnd))
        return 0;
    const int ret = tsrn_ml_dsa_sign(c->key, c->mu, msg, msg_len, c->s.context, c->s.context_len,
                                     sig != nullptr ? rnd : nullptr, sizeof(rnd), c->s.msg_encode,
                                     sig, siglen, sigsize);
    // The signing randomness is secret, so it is erased whether or not signing worked.
    TESSARN_wipe(rnd, sizeof(rnd));
    return ret;
}

int ml_dsa_verify(void *vctx, const unsigned char *sig, size_t siglen, const unsigned char *msg,
                  size_t msg_len)
{
    auto *c = static_cast<MlDsaCtx *>(vctx);
    if (!tsrn_prov_is_running() || c == nullptr || c->key == nullptr)
        return 0;
    // Context string, encoding and mu flag must equal those used for signing, or a genuine
    // signature fails to verify.
    return tsrn_ml_dsa_verify(c->key, c->mu, msg, msg_len, c->s.context, c->s.context_len,
                              c->s.msg_encode, sig, siglen);
}

int ml_dsa_msg_update(void *vctx, const unsigned char *data, size_t len)
{
    auto *c = static_cast<MlDsaCtx *>(vctx);
    // A stream collects a message in order to compute mu, so it makes no sense when the caller
    // already supplies mu, and the call fails.
    if (c == nullptr || c->mu != 0 || c->key == nullptr)
        return 0;
    // The first update fixes the context string and encoding, which are absorbed ahead of the
    // message. Changing either parameter afterwards has no effect on this stream.
    if (c->md_ctx == nullptr &&
        (c->md_ctx = tsrn_ml_dsa_mu_init(c->key, c->s.msg_encode, c->s.context,
                                         c->s.context_len)) == nullptr)
        return 0;
    return tsrn_ml_dsa_mu_update(c->md_ctx, data, len);
}

// Ends a streamed signature. At least one update must have come before, even for an empty message,
// because the update creates md_ctx.
int ml_dsa_sign_msg_final(void *vctx, unsigned char *sig, size_t *siglen, size_t sigsize)
{
    auto *c = static_cast<MlDsaCtx *>(vctx);
    if (!tsrn_prov_is_running() || c == nullptr || c->md_ctx == nullptr)
        return 0;
    unsigned char rnd[ML_DSA_RND_BYTES], mu[ML_DSA_MU_BYTES];
    int ret = 0;
    if (sig == nullptr) {
        // The size query leaves md_ctx unfinished, so the caller can allocate a buffer and call
        // again to get the signature over the same stream.
        ret = tsrn_ml_dsa_sign(c->key, 1, nullptr, 0, nullptr, 0, nullptr, 0, 0, nullptr, siglen,
                               0);
    } else if (take_randomness(c, rnd) && tsrn_ml_dsa_mu_finalize(c->md_ctx, mu, sizeof(mu))) {
        // The mu flag is 1 and the encoding 0 because mu already covers the context string, the
        // encoding and the message. Passing them again would apply them twice. Randomness is drawn
        // before mu is finalised, so a failing generator does not consume the stream.
        ret = tsrn_ml_dsa_sign(c->key, 1, mu, sizeof(mu), nullptr, 0, rnd, sizeof(rnd), 0, sig,
                               siglen, sigsize);
    }
    TESSARN_wipe(mu, sizeof(mu));
    TESSARN_wipe(rnd, sizeof(rnd));
    return ret;
}

// Ends a streamed verification against the signature stored by the SIGNATURE parameter. As with
// signing, an earlier update is required.
int ml_dsa_verify_msg_final(void *vctx)
{
    auto *c = static_cast<MlDsaCtx *>(vctx);
    if (!tsrn_prov_is_running() || c == nullptr || c->md_ctx == nullptr)
        return 0;
    unsigned char mu[ML_DSA_MU_BYTES];
    // Verification runs only if mu could be computed; a failure of either step gives 0.
    const int ret = tsrn_ml_dsa_mu_finalize(c->md_ctx, mu, sizeof(mu)) &&
                    tsrn_ml_dsa_verify(c->key, 1, mu, sizeof(mu), nullptr, 0, 0, c->sig,
                                       c->sig_len);
    TESSARN_wipe(mu, sizeof(mu));
    return ret;
}

}  // namespace

// Builds one dispatch table per parameter set. The type goes only into ml_dsa_newctx, which stores
// it in the context, so the other functions serve each set unchanged. Signing and verification
// share the update function, since both compute the same mu.
#define ML_DSA_SIGNATURE(bits, type)                                                               \
    extern const TSRN_DISPATCH_ENTRY tsrn_ml_dsa_##bits##_signature_functions[] = {                \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_NEWCTX, ml_dsa_newctx<type>),                               \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_SIGN_MESSAGE_INIT, ml_dsa_sign_msg_init),                   \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_SIGN_MESSAGE_UPDATE, ml_dsa_msg_update),                    \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_SIGN_MESSAGE_FINAL, ml_dsa_sign_msg_final),                 \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_SIGN, ml_dsa_sign),                                         \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_VERIFY_MESSAGE_INIT, ml_dsa_verify_msg_init),               \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_VERIFY_MESSAGE_UPDATE, ml_dsa_msg_update),                  \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_VERIFY_MESSAGE_FINAL, ml_dsa_verify_msg_final),             \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_VERIFY, ml_dsa_verify),                                     \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_DIGEST_SIGN_INIT, ml_dsa_digest_init),                      \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_DIGEST_SIGN, ml_dsa_sign),                                  \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_DIGEST_VERIFY_INIT, ml_dsa_digest_init),                    \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_DIGEST_VERIFY, ml_dsa_verify),                              \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_FREECTX, ml_dsa_freectx),                                   \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_SET_CTX_PARAMS, ml_dsa_set_ctx_params),                     \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_SETTABLE_CTX_PARAMS, ml_dsa_settable_ctx_params),           \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_GET_CTX_PARAMS, ml_dsa_get_ctx_params),                     \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_GETTABLE_CTX_PARAMS, ml_dsa_gettable_ctx_params),           \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_DUPCTX, ml_dsa_dupctx),                                     \
        {0, nullptr},                                                                              \
    }

// The first argument names the table and the second is the type that msg_init demands of the key,
// so the two must belong to the same parameter set.
ML_DSA_SIGNATURE(44, 1457);
ML_DSA_SIGNATURE(65, 1458);
ML_DSA_SIGNATURE(87, 1459);
