// SLH-DSA signatures (FIPS 205) for the twelve parameter sets: whole
// messages with a context string, the message encoding switch, and hedged,
// deterministic or fixed test randomness.
#include <cstring>

#include "../keymgmt/keymgmt_common.h"
#include "crypto/der_algid.h"
#include "crypto/slh_dsa.h"
#include "pq_sig_common.h"
#include "tessarn/rand.h"
#include "tessarn/core_names.h"

namespace {

using namespace tsrn_km;
using namespace tsrn_pqsig;

// Indexed by the Set argument of slh_dsa_newctx, so the order must match the numbers given to
// SLH_DSA_SIGNATURE at the end: 7 is "SLH-DSA-SHAKE-128f". The strings are also lookup keys for
// the parameter set and the key type check.
constexpr const char *kSetNames[] = {
    "SLH-DSA-SHA2-128s",  "SLH-DSA-SHA2-128f",  "SLH-DSA-SHA2-192s",  "SLH-DSA-SHA2-192f",
    "SLH-DSA-SHA2-256s",  "SLH-DSA-SHA2-256f",  "SLH-DSA-SHAKE-128s", "SLH-DSA-SHAKE-128f",
    "SLH-DSA-SHAKE-192s", "SLH-DSA-SHAKE-192f", "SLH-DSA-SHAKE-256s", "SLH-DSA-SHAKE-256f"};

// Must stay plain data: it is created by zeroed allocation and duplicated by struct assignment,
// with no constructor or destructor run.
struct SlhDsaCtx {
    // The caller has to keep the key alive while the context uses it; freeing the context leaves
    // it alone.
    SLH_DSA_KEY *key;  // borrowed
    // Owned. Null until an init succeeds, which is how sign and verify recognise an uninitialised
    // context.
    SLH_DSA_HASH_CTX *hash_ctx;
    SigSettings s;
    TSRN_LIB_CTX *libctx;
    const char *alg;
    AlgId aid;
};

template <int Set> void *slh_dsa_newctx(void *provctx, const char *)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *c = static_cast<SlhDsaCtx *>(TSRN_zalloc(sizeof(SlhDsaCtx)));
    if (c == nullptr)
        return nullptr;
    c->libctx = provctx != nullptr ? libctx_of(provctx) : nullptr;
    // Zeroed memory would mean raw messages, so encoding is switched on explicitly. The zero left
    // in deterministic already selects hedged signing.
    c->s.msg_encode = 1;
    c->alg = kSetNames[Set];
    return c;
}

void slh_dsa_freectx(void *vctx)
{
    auto *c = static_cast<SlhDsaCtx *>(vctx);
    if (c == nullptr)
        return;
    tsrn_slh_dsa_hash_ctx_free(c->hash_ctx);
    TESSARN_wipe(c->s.entropy, sizeof(c->s.entropy));
    TSRN_free(c);
}

// The copy shares the borrowed key but needs its own hash state, or both contexts would free the
// same one. If that duplication fails, the entropy brought over by the struct copy is wiped before
// the memory is released.
void *slh_dsa_dupctx(void *vctx)
{
    const auto *src = static_cast<const SlhDsaCtx *>(vctx);
    if (!tsrn_prov_is_running() || src == nullptr)
        return nullptr;
    auto *c = static_cast<SlhDsaCtx *>(TSRN_malloc(sizeof(SlhDsaCtx)));
    if (c == nullptr)
        return nullptr;
    *c = *src;
    if ((c->hash_ctx = tsrn_slh_dsa_hash_ctx_dup(src->hash_ctx)) == nullptr) {
        TESSARN_wipe(c->s.entropy, sizeof(c->s.entropy));
        TSRN_free(c);
        return nullptr;
    }
    return c;
}

// The numbers are the slots of d.p that slh_dsa_set_ctx_params reads, so both must change
// together.
const Key kSetKeys[] = {{TSRN_SIGNATURE_PARAM_CONTEXT_STRING, 0},
                        {TSRN_SIGNATURE_PARAM_TEST_ENTROPY, 1},
                        {TSRN_SIGNATURE_PARAM_DETERMINISTIC, 2},
                        {TSRN_SIGNATURE_PARAM_MESSAGE_ENCODING, 3}};

// Null params succeed and change nothing, and an absent parameter keeps its earlier value.
// Settings are applied one after another, so a failure leaves those before it in place.
int slh_dsa_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    auto *c = static_cast<SlhDsaCtx *>(vctx);
    Decoded d;
    if (c == nullptr)
        return 0;
    if (params == nullptr)
        return 1;
    if (!decode(params, kSetKeys, &d) || !set_context_string(&c->s, d.p[0]))
        return 0;
    // Test entropy is measured against n, for example 16 bytes in the 128-bit sets. Without a key,
    // n comes from the set name, so the parameter can be set before init.
    const size_t n = c->key != nullptr ? tsrn_slh_dsa_key_get_n(c->key)
                                       : (size_t)tsrn_slh_dsa_params_get(c->alg)->n;
    if (d.p[1] != nullptr && !set_test_entropy(&c->s, d.p[1], n, false))
        return 0;
    return (d.p[2] == nullptr || TSRN_PARAM_get_int(d.p[2], &c->s.deterministic)) &&
           (d.p[3] == nullptr || TSRN_PARAM_get_int(d.p[3], &c->s.msg_encode));
}

const TSRN_PARAM kSettable[] = {p_octets(TSRN_SIGNATURE_PARAM_CONTEXT_STRING),
                                p_octets(TSRN_SIGNATURE_PARAM_TEST_ENTROPY),
                                p_int(TSRN_SIGNATURE_PARAM_DETERMINISTIC),
                                p_int(TSRN_SIGNATURE_PARAM_MESSAGE_ENCODING), p_end()};

const TSRN_PARAM *slh_dsa_settable_ctx_params(void *, void *)
{
    return kSettable;
}

int slh_dsa_get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    auto *c = static_cast<SlhDsaCtx *>(vctx);
    return c != nullptr && get_algid(c->aid, params);
}

const TSRN_PARAM *slh_dsa_gettable_ctx_params(void *, void *)
{
    return kGettableAlgId;
}

// Shared by signing and verifying. Null keydata keeps the key of an earlier init, and having
// neither is an error.
int msg_init(SlhDsaCtx *c, void *keydata, const TSRN_PARAM params[])
{
    if (!tsrn_prov_is_running() || c == nullptr)
        return 0;
    if (keydata != nullptr)
        c->key = static_cast<SLH_DSA_KEY *>(keydata);
    if (c->key == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_NO_KEY_SET);
        return 0;
    }
    // A context is bound to one parameter set, so a key of another set is refused.
    if (!tsrn_slh_dsa_key_type_matches(c->key, c->alg))
        return 0;
    SLH_DSA_HASH_CTX *h = tsrn_slh_dsa_hash_ctx_new(c->key);
    if (h == nullptr)
        return 0;
    // The old state is freed only once its replacement exists, so hash_ctx never points at freed
    // memory.
    tsrn_slh_dsa_hash_ctx_free(c->hash_ctx);
    c->hash_ctx = h;
    write_algid(&c->aid, tsrn_DER_w_algorithmIdentifier_SLH_DSA, c->key);
    // Parameters come last because the entropy length check then uses the new key.
    return slh_dsa_set_ctx_params(c, params);
}

int slh_dsa_msg_init(void *vctx, void *keydata, const TSRN_PARAM params[])
{
    return msg_init(static_cast<SlhDsaCtx *>(vctx), keydata, params);
}

// SLH-DSA hashes the message itself, so only a null or empty digest name is accepted. With a key
// already set and none passed, the hash state is kept and just the parameters are applied.
int slh_dsa_digest_init(void *vctx, const char *mdname, void *keydata, const TSRN_PARAM params[])
{
    auto *c = static_cast<SlhDsaCtx *>(vctx);
    if (mdname != nullptr && mdname[0] != '\0') {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_DIGEST,
                       "Explicit digest not supported for SLH-DSA operations");
        return 0;
    }
    if (c == nullptr)
        return 0;
    if (keydata != nullptr || c->key == nullptr)
        return msg_init(c, keydata, params);
    return slh_dsa_set_ctx_params(c, params);
}

int slh_dsa_sign(void *vctx, unsigned char *sig, size_t *siglen, size_t sigsize,
                 const unsigned char *msg, size_t msg_len)
{
    auto *c = static_cast<SlhDsaCtx *>(vctx);
    if (!tsrn_prov_is_running() || c == nullptr || c->hash_ctx == nullptr)
        return 0;
    unsigned char rnd[SLH_DSA_MAX_N];
    const size_t n = tsrn_slh_dsa_key_get_n(c->key);
    const unsigned char *add_rand = nullptr;
    // Null sig asks for the size only, so no randomness is drawn. Otherwise test entropy wins over
    // the deterministic flag: with both set, the entropy is used. With the flag alone add_rand
    // stays null, and with neither, n fresh bytes hedge the signature.
    if (sig != nullptr) {
        if (c->s.entropy_len != 0) {
            add_rand = c->s.entropy;
        } else if (c->s.deterministic == 0) {
            if (RAND_priv_bytes_ex(c->libctx, rnd, n, 0) <= 0)
                return 0;
            add_rand = rnd;
        }
    }
    const int ret = tsrn_slh_dsa_sign(c->hash_ctx, msg, msg_len, c->s.context, c->s.context_len,
                                      add_rand, c->s.msg_encode, sig, siglen, sigsize);
    TESSARN_wipe(rnd, sizeof(rnd));
    return ret;
}

// The context string and encoding setting must equal those used for signing, or a genuine
// signature fails.
int slh_dsa_verify(void *vctx, const unsigned char *sig, size_t siglen, const unsigned char *msg,
                   size_t msg_len)
{
    auto *c = static_cast<SlhDsaCtx *>(vctx);
    if (!tsrn_prov_is_running() || c == nullptr || c->hash_ctx == nullptr)
        return 0;
    return tsrn_slh_dsa_verify(c->hash_ctx, msg, msg_len, c->s.context, c->s.context_len,
                               c->s.msg_encode, sig, siglen);
}

}  // namespace

// Only newctx varies by set; the other functions read the set from the context. The digest entries
// reuse the one-shot functions, and no update or final entry is offered.
#define SLH_DSA_SIGNATURE(tag, set)                                                                \
    extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_##tag##_signature_functions[] = {                \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_NEWCTX, slh_dsa_newctx<set>),                               \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_SIGN_MESSAGE_INIT, slh_dsa_msg_init),                       \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_SIGN, slh_dsa_sign),                                        \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_VERIFY_MESSAGE_INIT, slh_dsa_msg_init),                     \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_VERIFY, slh_dsa_verify),                                    \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_DIGEST_SIGN_INIT, slh_dsa_digest_init),                     \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_DIGEST_SIGN, slh_dsa_sign),                                 \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_DIGEST_VERIFY_INIT, slh_dsa_digest_init),                   \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_DIGEST_VERIFY, slh_dsa_verify),                             \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_FREECTX, slh_dsa_freectx),                                  \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_DUPCTX, slh_dsa_dupctx),                                    \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_SET_CTX_PARAMS, slh_dsa_set_ctx_params),                    \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_SETTABLE_CTX_PARAMS, slh_dsa_settable_ctx_params),          \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_GET_CTX_PARAMS, slh_dsa_get_ctx_params),                    \
        TSRN_KM_FN(TSRN_FUNC_SIGNATURE_GETTABLE_CTX_PARAMS, slh_dsa_gettable_ctx_params),          \
        {0, nullptr},                                                                              \
    }

// Tag and index must name the same set, as the compiler can't check the pair: a wrong index would
// make the table refuse its own keys.
SLH_DSA_SIGNATURE(sha2_128s, 0);
SLH_DSA_SIGNATURE(sha2_128f, 1);
SLH_DSA_SIGNATURE(sha2_192s, 2);
SLH_DSA_SIGNATURE(sha2_192f, 3);
SLH_DSA_SIGNATURE(sha2_256s, 4);
SLH_DSA_SIGNATURE(sha2_256f, 5);
SLH_DSA_SIGNATURE(shake_128s, 6);
SLH_DSA_SIGNATURE(shake_128f, 7);
SLH_DSA_SIGNATURE(shake_192s, 8);
SLH_DSA_SIGNATURE(shake_192f, 9);
SLH_DSA_SIGNATURE(shake_256s, 10);
SLH_DSA_SIGNATURE(shake_256f, 11);
