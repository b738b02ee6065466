// The default provider's EdDSA signature: the five RFC 8032 instances
// (Ed25519, Ed25519ctx, Ed25519ph, Ed448, Ed448ph) over Ed25519 and Ed448
// keys, one-shot only, with context strings and prehashes computed here or
// by the caller.
#include <cstring>

#include "crypto/curve25519.h"
#include "crypto/curve448.h"
#include "crypto/ecx.h"
#include "sig_common.h"
#include "tessarn/crypto.h"
#include "tessarn/evp.h"
#include "tessarn/str.h"
#include "tessarn/core_names.h"

namespace {

using namespace tsrn_sig;

// Tags the EdDSA variant a context works with. Signing and verification do not switch on this tag:
// they go by the dom2, prehash and context_required flags that select_instance copies from
// kInstances, so a new enumerator also needs a row there.
enum class Instance { kEd25519, kEd25519ctx, kEd25519ph, kEd448, kEd448ph };

// RFC 8032 encodes the context length in one octet, so 255 bytes is the longest context string.
constexpr size_t kContextMax = 255;
// Both prehash functions give this size: SHA-512 has a 64-byte output, and SHAKE256 is asked for
// 64 bytes in message_of.
constexpr size_t kPrehashLen = 64;
// Two 32-byte halves, R and S.
constexpr size_t kEd25519SigLen = 64;
// Two 57-byte halves, R and S: 2 * 57 = 114.
constexpr size_t kEd448SigLen = 114;

// State of one signing or verification context. An init call stores the key and sets the flags,
// parameters may then change the instance or the context string, and eddsa_sign or eddsa_verify
// read the result. No message data is kept between calls, since each operation is one-shot.
struct EddsaCtx {
    TSRN_LIB_CTX *libctx;
    // Holds a reference of its own, taken in signverify_init or eddsa_dupctx and dropped in
    // eddsa_freectx or when another key replaces it.
    ECX_KEY *key;
    // DER AlgorithmIdentifier for the current key, rebuilt whenever signverify_init accepts a key;
    // algorithm_id_len is the number of bytes in use.
    unsigned char algorithm_id[kAlgIdMax];
    size_t algorithm_id_len;
    Instance instance;
    // While true, apply_params refuses an INSTANCE parameter, because the chosen row or init call
    // has already fixed the variant.
    bool instance_preset;
    // True when the input to sign or verify is already the 64-byte prehash. Combined with an
    // instance that has no prehash, it makes message_of fail.
    bool prehash_by_caller;
    // Handed to the Ed25519 primitives to ask for the RFC 8032 dom2 prefix; the Ed448 calls do not
    // receive it.
    bool dom2;
    bool prehash;
    // Set for Ed25519ctx and passed to the Ed25519 primitives; this code does not itself compare
    // it with the context length.
    bool context_required;
    // Raw bytes without a terminator, so context_string_len alone says how many count; 0 stands
    // for an empty context.
    unsigned char context_string[kContextMax];
    size_t context_string_len;
};

EddsaCtx *cast(void *v)
{
    return static_cast<EddsaCtx *>(v);
}

// One row of the instance table: the name accepted in the INSTANCE parameter, the curve its key
// must have, and the flags that select_instance copies into the context.
struct InstanceInfo {
    const char *name;
    Instance instance;
    ECX_KEY_KIND kind;
    bool dom2, prehash, context_required;
};

// Searched by name in apply_params and by enumerator in info_of. For example, "Ed25519ph" needs an
// Ed25519 key and sets dom2 and prehash but does not require a context, while "Ed25519ctx" sets
// dom2 and requires one.
constexpr InstanceInfo kInstances[] = {
    {"Ed25519", Instance::kEd25519, ECX_KIND_ED25519, false, false, false},
    {"Ed25519ctx", Instance::kEd25519ctx, ECX_KIND_ED25519, true, false, true},
    {"Ed25519ph", Instance::kEd25519ph, ECX_KIND_ED25519, true, true, false},
    {"Ed448", Instance::kEd448, ECX_KIND_ED448, false, false, false},
    {"Ed448ph", Instance::kEd448ph, ECX_KIND_ED448, false, true, false},
};

// Finds the row by a linear search. Each enumerator has a row, so the fallback to the first one
// serves only a value outside the enumeration.
const InstanceInfo &info_of(Instance i)
{
    for (const InstanceInfo &inf : kInstances)
        if (inf.instance == i)
            return inf;
    return kInstances[0];
}

// Selects an instance: its flags, but Ed448 leaves dom2 alone (dom4 is
// always used there).
void select_instance(EddsaCtx *c, const InstanceInfo &inf)
{
    c->instance = inf.instance;
    if (inf.kind == ECX_KIND_ED25519)
        c->dom2 = inf.dom2;
    c->prehash = inf.prehash;
    c->context_required = inf.context_required;
}

void *eddsa_newctx(void *provctx, const char *)
{
    // Zeroed memory is a valid starting state: no key, no algorithm identifier, an empty context
    // string and all flags false. Signing fails until an init call supplies a key.
    auto *c = static_cast<EddsaCtx *>(TSRN_zalloc(sizeof(EddsaCtx)));
    if (c == nullptr)
        return nullptr;
    c->libctx = libctx_of(provctx);
    return c;
}

// The context string and the algorithm identifier are stored inline, so the key reference is the
// one thing to release before the context.
void eddsa_freectx(void *vctx)
{
    EddsaCtx *c = cast(vctx);
    tsrn_ecx_key_free(c->key);
    TSRN_free(c);
}

void *eddsa_dupctx(void *vctx)
{
    const EddsaCtx *src = cast(vctx);
    auto *d = static_cast<EddsaCtx *>(TSRN_malloc(sizeof(EddsaCtx)));
    if (d == nullptr)
        return nullptr;
    // The byte copy duplicates flags, context string and identifier, but both contexts now point
    // at the same key. The copy therefore needs its own reference, or freeing both would release
    // one reference twice.
    std::memcpy(d, src, sizeof(EddsaCtx));
    if (src->key != nullptr && !tsrn_ecx_key_up_ref(src->key)) {
        ERR_raise(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
        // Frees the bare memory and not through eddsa_freectx, which would drop a key reference
        // this copy never obtained.
        TSRN_free(d);
        return nullptr;
    }
    return d;
}

// ---- Parameters ----

enum { kInstanceSlot, kContextSlot, kAlgIdSlot };

// The second member of each entry is the slot in Decoded::p where apply_params looks for that
// parameter.
constexpr Key kFullKeys[] = {{TSRN_SIGNATURE_PARAM_CONTEXT_STRING, kContextSlot, kSingle},
                             {TSRN_SIGNATURE_PARAM_INSTANCE, kInstanceSlot, kSingle}};
// No INSTANCE entry: the rows for the ph and ctx variants offer only the context string after
// initialisation.
constexpr Key kVariantKeys[] = {{TSRN_SIGNATURE_PARAM_CONTEXT_STRING, kContextSlot, kSingle}};
constexpr Key kGetKeys[] = {{TSRN_SIGNATURE_PARAM_ALGORITHM_ID, kAlgIdSlot, kSingle}};

// Applies the instance first and the context string second. A failure in the second step does not
// undo the first, so after an error the context may already have changed instance.
int apply_params(EddsaCtx *c, const Decoded &d)
{
    if (d.p[kInstanceSlot] != nullptr) {
        // Reached when a preset init call, such as sign_message_init, is given an INSTANCE, even
        // if the name equals the preset one.
        if (c->instance_preset) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_NO_INSTANCE_ALLOWED,
                           "the EdDSA instance is preset, you may not try to specify it");
            return 0;
        }
        // The getter writes through a pointer to the buffer pointer; passing sizeof(name) bounds
        // the copy to this local array.
        char name[kNameMax] = "";
        char *pn = name;
        if (!TSRN_PARAM_get_utf8_string(d.p[kInstanceSlot], &pn, sizeof(name)))
            return 0;
        const InstanceInfo *found = nullptr;
        // Names match without regard to ASCII case, so "ed25519PH" selects Ed25519ph.
        for (const InstanceInfo &inf : kInstances)
            if (TESSARN_ascii_casecmp(name, inf.name) == 0)
                found = &inf;
        if (found == nullptr) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_EDDSA_INSTANCE_FOR_ATTEMPTED_OPERATION,
                           "unknown INSTANCE name: %s", name);
            return 0;
        }
        // The instance changes only if its curve is that of the current key. This keeps flags
        // meant for one curve from being applied to a key of the other.
        if (c->key != nullptr && found->kind == c->key->kind) {
            select_instance(c, *found);
            c->instance_preset = false;
        }
    }
    if (d.p[kContextSlot] != nullptr) {
        void *buf = c->context_string;
        if (!TSRN_PARAM_get_octet_string(d.p[kContextSlot], &buf, sizeof(c->context_string),
                                         &c->context_string_len)) {
            // A context that cannot be read, for example one longer than 255 bytes, leaves the
            // length at 0, so no partly updated string is used later.
            c->context_string_len = 0;
            return 0;
        }
    }
    return 1;
}

// Serves both the set-params entry of the pure rows and the init functions of all rows. Through
// the init functions an INSTANCE reaches apply_params on the variant rows too, where
// instance_preset rejects it.
int eddsa_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    EddsaCtx *c = cast(vctx);
    Decoded d;
    if (c == nullptr || !decode(params, kFullKeys, &d))
        return 0;
    return apply_params(c, d);
}

// Differs from eddsa_set_ctx_params in the key list alone, which has no INSTANCE.
int eddsa_set_variant_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    EddsaCtx *c = cast(vctx);
    Decoded d;
    if (c == nullptr || !decode(params, kVariantKeys, &d))
        return 0;
    return apply_params(c, d);
}

const TSRN_PARAM *eddsa_settable(void *, void *)
{
    static const TSRN_PARAM list[] = {p_utf8(TSRN_SIGNATURE_PARAM_INSTANCE),
                                      p_octets(TSRN_SIGNATURE_PARAM_CONTEXT_STRING), p_end()};
    return list;
}

const TSRN_PARAM *eddsa_variant_settable(void *, void *)
{
    static const TSRN_PARAM list[] = {p_octets(TSRN_SIGNATURE_PARAM_CONTEXT_STRING), p_end()};
    return list;
}

int eddsa_get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    EddsaCtx *c = cast(vctx);
    Decoded d;
    if (c == nullptr || !decode(params, kGetKeys, &d))
        return 0;
    auto *p = const_cast<TSRN_PARAM *>(d.p[kAlgIdSlot]);
    // A request that does not ask for the algorithm identifier succeeds without writing anything.
    return p == nullptr || put_algid(p, c->algorithm_id, c->algorithm_id_len);
}

const TSRN_PARAM *eddsa_gettable(void *, void *)
{
    static const TSRN_PARAM list[] = {p_octets(TSRN_SIGNATURE_PARAM_ALGORITHM_ID), p_end()};
    return list;
}

// ---- Initialisation ----

int signverify_init(EddsaCtx *c, ECX_KEY *key)
{
    // A null key is an error here. The one path that keeps the earlier key, in
    // digest_signverify_init, returns before calling this function.
    if (key == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_NO_KEY_SET);
        return 0;
    }
    // The new reference is taken before the old key is freed. If the caller passes the key already
    // in the context, the reverse order could destroy it while it is still needed.
    if (!tsrn_ecx_key_up_ref(key)) {
        ERR_raise(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // Clears what an earlier operation left behind, so a reused context does not inherit its
    // instance or context string. prehash_by_caller is not reset here; both callers assign it
    // themselves before they apply parameters.
    c->instance_preset = c->dom2 = c->prehash = c->context_required = false;
    c->context_string_len = 0;
    tsrn_ecx_key_free(c->key);
    c->key = key;
    c->algorithm_id_len = 0;
    switch (key->kind) {
    case ECX_KIND_ED25519:
        // The DER writer fills the inline buffer and the length is what it reports. Init goes on
        // to return 1 without testing that length.
        c->algorithm_id_len = write_algid(c->algorithm_id, [&](WPACKET *pkt) {
            return tsrn_DER_w_algorithmIdentifier_ED25519(pkt, DER_NO_CONTEXT, key);
        });
        return 1;
    case ECX_KIND_ED448:
        c->algorithm_id_len = write_algid(c->algorithm_id, [&](WPACKET *pkt) {
            return tsrn_DER_w_algorithmIdentifier_ED448(pkt, DER_NO_CONTEXT, key);
        });
        return 1;
    default:
        ERR_raise(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
        // The context must not keep a key of an unknown kind. Its reference is dropped and the
        // pointer cleared, so eddsa_freectx does not release it a second time.
        tsrn_ecx_key_free(key);
        c->key = nullptr;
        return 0;
    }
}

// sign_init, verify_init, sign_message_init and verify_message_init of a
// row: the key type, the instance and the two entry flags it fixes.
template <Instance I, bool Preset, bool ByCaller>
int instance_init(void *vctx, void *vkey, const TSRN_PARAM params[])
{
    EddsaCtx *c = cast(vctx);
    if (c == nullptr || !signverify_init(c, static_cast<ECX_KEY *>(vkey)))
        return 0;
    const InstanceInfo &inf = info_of(I);
    // Compares the key's curve with the row's: an Ed448 key given to an Ed25519 row fails
    // initialisation.
    if (c->key->kind != inf.kind)
        return 0;
    // This order matters. signverify_init has just cleared the flags, so the instance is selected
    // after it; the parameters come last because apply_params reads instance_preset and may
    // replace the instance. Example: sign_init on the Ed25519 row has Preset false and ByCaller
    // true, so INSTANCE "Ed25519ph" is accepted and turns prehash on, and eddsa_sign then expects
    // a 64-byte digest as its input.
    select_instance(c, inf);
    c->instance_preset = Preset;
    c->prehash_by_caller = ByCaller;
    return eddsa_set_ctx_params(c, params);
}

// Starts a digest-sign or digest-verify operation for the pure rows. EdDSA fixes its own hash, so
// a digest name is refused unless it is null or empty.
template <Instance I>
int digest_signverify_init(void *vctx, const char *mdname, void *vkey, const TSRN_PARAM params[])
{
    EddsaCtx *c = cast(vctx);
    if (c == nullptr)
        return 0;
    if (mdname != nullptr && mdname[0] != '\0') {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_DIGEST,
                       "Explicit digest not allowed with EdDSA operations");
        return 0;
    }
    // Without a new key the call is a re-initialisation: key, instance and context string stay as
    // they were, and only the given parameters are applied.
    if (vkey == nullptr && c->key != nullptr)
        return eddsa_set_ctx_params(c, params);
    if (!signverify_init(c, static_cast<ECX_KEY *>(vkey)))
        return 0;
    const InstanceInfo &inf = info_of(I);
    if (c->key->kind != inf.kind)
        return 0;
    c->instance = inf.instance;
    // The instance stays open, and the input is the whole message. An INSTANCE of "Ed25519ph" in
    // params is therefore allowed, and message_of computes the digest itself.
    c->instance_preset = c->prehash_by_caller = false;
    // The same flags that kInstances lists for Ed25519 and Ed448, the two instances this template
    // is used with.
    c->dom2 = c->prehash = c->context_required = false;
    return eddsa_set_ctx_params(c, params);
}

// ---- Signing and verification ----

// The message or prehash to hand to the primitive: 1 with *m and *mlen
// set, 0 after recording the error.
template <bool Ed448>
int message_of(EddsaCtx *c, const unsigned char *tbs, size_t tbslen,
               unsigned char (&ph)[kPrehashLen], const unsigned char **m, size_t *mlen)
{
    // Four cases follow from the two flags. With prehash, the input is either taken as the digest
    // or hashed into ph; without it, the input goes through unchanged unless the caller claimed to
    // have hashed it. When ph is used, *m points into the caller's array, which must outlive the
    // call to the primitive.
    if (c->prehash) {
        if (c->prehash_by_caller) {
            // A caller's digest can be checked by length alone: 64 bytes pass, and a 32-byte
            // digest is rejected.
            if (tbslen != kPrehashLen) {
                ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_LENGTH);
                return 0;
            }
            *m = tbs;
            *mlen = tbslen;
            return 1;
        }
        if (!Ed448) {
            size_t n = 0;
            if (!EVP_Q_digest(c->libctx, "SHA512", nullptr, tbs, tbslen, ph, &n)
                || n != kPrehashLen) {
                ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_PREHASHED_DIGEST_LENGTH);
                return 0;
            }
        } else {
            // SHAKE256 has no fixed output length, so the digest is driven step by step to ask for
            // exactly 64 bytes. Each step runs only if the one before it succeeded, and both
            // objects are freed on either outcome.
            EVP_MD *shake = EVP_MD_fetch(c->libctx, "SHAKE256", nullptr);
            EVP_MD_CTX *mdctx = shake != nullptr ? EVP_MD_CTX_new() : nullptr;
            int ok = mdctx != nullptr && EVP_DigestInit_ex(mdctx, shake, nullptr)
                     && EVP_DigestUpdate(mdctx, tbs, tbslen)
                     && EVP_DigestFinalXOF(mdctx, ph, kPrehashLen);
            EVP_MD_CTX_free(mdctx);
            EVP_MD_free(shake);
            if (!ok)
                return 0;
        }
        *m = ph;
        *mlen = kPrehashLen;
        return 1;
    }
    // sign_init and verify_init on a pure row promise a prehash, but plain Ed25519 and Ed448 sign
    // the message itself. Unless an INSTANCE parameter switched to a ph variant, the mismatch
    // shows up here, at sign or verify time, and not during init.
    if (c->prehash_by_caller) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_EDDSA_INSTANCE_FOR_ATTEMPTED_OPERATION);
        return 0;
    }
    *m = tbs;
    *mlen = tbslen;
    return 1;
}

// Signs in one call, for the direct and the digest-sign entries alike. The template argument picks
// the curve and with it the signature length, so it must agree with the key kind that init
// checked.
template <bool Ed448>
int eddsa_sign(void *vctx, unsigned char *sig, size_t *siglen, size_t sigsize,
               const unsigned char *tbs, size_t tbslen)
{
    constexpr size_t kLen = Ed448 ? kEd448SigLen : kEd25519SigLen;
    EddsaCtx *c = cast(vctx);
    // A null buffer is a size query. It is answered before the key is examined and so works
    // without a private key.
    if (sig == nullptr) {
        *siglen = kLen;
        return 1;
    }
    if (sigsize < kLen) {
        ERR_raise(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    const ECX_KEY *key = c->key;
    // A key that holds only its public half can verify but not sign.
    if (key == nullptr || key->private_key == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_NOT_A_PRIVATE_KEY);
        return 0;
    }
    // Storage for a digest computed here; it stays unused when m points at the caller's data.
    unsigned char ph[kPrehashLen];
    const unsigned char *m = nullptr;
    size_t mlen = 0;
    if (!message_of<Ed448>(c, tbs, tbslen, ph, &m, &mlen))
        return 0;
    // The signature lands in the caller's buffer only when it is whole.
    unsigned char out[kLen];
    int ok;
    // Ed25519 receives dom2, prehash and the context requirement as separate flags. Ed448 takes
    // only the prehash flag and the context string.
    if (!Ed448)
        ok = tsrn_ed25519_sign(out, m, mlen, key->public_key, key->private_key, c->dom2,
                               c->prehash, c->context_required, c->context_string,
                               c->context_string_len, c->libctx, nullptr);
    else
        ok = tsrn_ed448_sign(c->libctx, out, m, mlen, key->public_key, key->private_key,
                             c->context_string, c->context_string_len, c->prehash, key->propq);
    if (!ok) {
        ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_SIGN);
        // A failed signing may have left partial output, which is erased and never copied to the
        // caller.
        TESSARN_wipe(out, sizeof(out));
        return 0;
    }
    std::memcpy(sig, out, kLen);
    *siglen = kLen;
    return 1;
}

// Verifies in one call, deriving the input through the same message_of as signing, so both sides
// agree on prehashing. The result of the primitive is returned as it is.
template <bool Ed448>
int eddsa_verify(void *vctx, const unsigned char *sig, size_t siglen, const unsigned char *tbs,
                 size_t tbslen)
{
    constexpr size_t kLen = Ed448 ? kEd448SigLen : kEd25519SigLen;
    EddsaCtx *c = cast(vctx);
    // A signature of any length but the exact one is simply not valid; no error is recorded for
    // it.
    if (siglen != kLen || c->key == nullptr)
        return 0;
    unsigned char ph[kPrehashLen];
    const unsigned char *m = nullptr;
    size_t mlen = 0;
    if (!message_of<Ed448>(c, tbs, tbslen, ph, &m, &mlen))
        return 0;
    const ECX_KEY *key = c->key;
    if (!Ed448)
        return tsrn_ed25519_verify(m, mlen, sig, key->public_key, c->dom2, c->prehash,
                                   c->context_required, c->context_string,
                                   c->context_string_len, c->libctx, key->propq);
    // The cast loses nothing, because the context buffer limits the length to 255, the largest
    // uint8_t value.
    return tsrn_ed448_verify(c->libctx, m, mlen, sig, key->public_key, c->context_string,
                             static_cast<uint8_t>(c->context_string_len), c->prehash, key->propq);
}

// The list ends with a null pointer, which is how a reader finds its end; being static, it stays
// valid after the return.
const char **ed25519_key_types(void)
{
    static const char *types[] = {"ED25519", nullptr};
    return types;
}

const char **ed448_key_types(void)
{
    static const char *types[] = {"ED448", nullptr};
    return types;
}

}  // namespace

// The pure rows: the instance stays open on sign_init and digest_sign_init.
#define TSRN_EDDSA_PURE_TABLE(I, Ed448, Types)                                                     \
    {                                                                                              \
        TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_NEWCTX, eddsa_newctx),                                     \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_SIGN_MESSAGE_INIT, (instance_init<I, true, false>)),   \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_SIGN, eddsa_sign<Ed448>),                              \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_VERIFY_MESSAGE_INIT,                                   \
                        (instance_init<I, true, false>)),                                          \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_VERIFY, eddsa_verify<Ed448>),                          \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_FREECTX, eddsa_freectx),                               \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_DUPCTX, eddsa_dupctx),                                 \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_QUERY_KEY_TYPES, Types),                               \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_SIGN_INIT, (instance_init<I, false, true>)),           \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_VERIFY_INIT, (instance_init<I, false, true>)),         \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_DIGEST_SIGN_INIT, digest_signverify_init<I>),          \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_DIGEST_SIGN, eddsa_sign<Ed448>),                       \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_DIGEST_VERIFY_INIT, digest_signverify_init<I>),        \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_DIGEST_VERIFY, eddsa_verify<Ed448>),                   \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_GET_CTX_PARAMS, eddsa_get_ctx_params),                 \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_GETTABLE_CTX_PARAMS, eddsa_gettable),                  \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_SET_CTX_PARAMS, eddsa_set_ctx_params),                 \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_SETTABLE_CTX_PARAMS, eddsa_settable),                  \
            {0, nullptr},                                                                          \
    }

// The ph and ctx rows: the instance is always preset. InitCaller is
// whether sign_init and verify_init take a prehash from the caller.
#define TSRN_EDDSA_VARIANT_TABLE(I, Ed448, Types, InitCaller)                                      \
    {                                                                                              \
        TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_NEWCTX, eddsa_newctx),                                     \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_SIGN_MESSAGE_INIT, (instance_init<I, true, false>)),   \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_SIGN, eddsa_sign<Ed448>),                              \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_VERIFY_MESSAGE_INIT,                                   \
                        (instance_init<I, true, false>)),                                          \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_VERIFY, eddsa_verify<Ed448>),                          \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_FREECTX, eddsa_freectx),                               \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_DUPCTX, eddsa_dupctx),                                 \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_QUERY_KEY_TYPES, Types),                               \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_SIGN_INIT, (instance_init<I, true, InitCaller>)),      \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_VERIFY_INIT, (instance_init<I, true, InitCaller>)),    \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_GET_CTX_PARAMS, eddsa_get_ctx_params),                 \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_GETTABLE_CTX_PARAMS, eddsa_gettable),                  \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_SET_CTX_PARAMS, eddsa_set_variant_ctx_params),         \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_SETTABLE_CTX_PARAMS, eddsa_variant_settable),          \
            {0, nullptr},                                                                          \
    }

extern const TSRN_DISPATCH_ENTRY tsrn_ed25519_signature_functions[] =
    TSRN_EDDSA_PURE_TABLE(Instance::kEd25519, false, ed25519_key_types);
// InitCaller is true: sign_init and verify_init take the 64-byte digest, while the message-init
// entries take the whole message and hash it here.
extern const TSRN_DISPATCH_ENTRY tsrn_ed25519ph_signature_functions[] =
    TSRN_EDDSA_VARIANT_TABLE(Instance::kEd25519ph, false, ed25519_key_types, true);
// InitCaller is false, since Ed25519ctx has no prehash; with true, each sign or verify after
// sign_init or verify_init would end in the error branch of message_of.
extern const TSRN_DISPATCH_ENTRY tsrn_ed25519ctx_signature_functions[] =
    TSRN_EDDSA_VARIANT_TABLE(Instance::kEd25519ctx, false, ed25519_key_types, false);
// The Ed448 flag and the key-type list must change together with the instance: the flag fixes the
// 114-byte length and the primitive, the list names the keys.
extern const TSRN_DISPATCH_ENTRY tsrn_ed448_signature_functions[] =
    TSRN_EDDSA_PURE_TABLE(Instance::kEd448, true, ed448_key_types);
// As with Ed25519ph, the plain init entries expect the digest, here 64 bytes of SHAKE256 output.
extern const TSRN_DISPATCH_ENTRY tsrn_ed448ph_signature_functions[] =
    TSRN_EDDSA_VARIANT_TABLE(Instance::kEd448ph, true, ed448_key_types, true);
