// The "X25519", "X448", "ED25519" and "ED448" key managers: fixed-length
// key bytes and the public key computed from them, without domain
// parameters. One body of code serves the four key types.
#include <cstring>

#include "crypto/ecx.h"
#include "keymgmt_common.h"
#include "tessarn/crypto.h"
#include "tessarn/ecerr.h"
#include "tessarn/rand.h"
#include "tessarn/str.h"
#include "tessarn/core_names.h"

namespace {

using namespace tsrn_km;

// These are selection bits, tested with & throughout, so one call can ask for the private half,
// the public half or both.
constexpr int kPriv = TSRN_KEYMGMT_SELECT_PRIVATE_KEY;
constexpr int kPub = TSRN_KEYMGMT_SELECT_PUBLIC_KEY;

// The fixed facts of one key type. The bits value is not always keylen times 8: X25519 has 32
// bytes, or 256 bits, yet reports 253. max_size is the longest result an operation with the key
// gives, such as the 32-byte shared secret of X25519 or the 64-byte signature of ED25519.
struct TypeInfo {
    size_t keylen;
    int bits, security_bits, max_size;
    const char *group;  // the "group" a generation may name, or null
};

// The rows are found by using the ECX_KEY_KIND value as the index, so their order must stay that
// of the enumerators. A kind added to the enum needs a row at the same position.
constexpr TypeInfo kTypes[] = {
    {X25519_KEYLEN, 253, 128, 32, "x25519"},
    {X448_KEYLEN, 448, 224, 56, "x448"},
    {ED25519_KEYLEN, 256, 128, 64, nullptr},
    {ED448_KEYLEN, 456, 224, 114, nullptr},
};

// The kind must be one of the four with a row in kTypes, because it is used as an index directly.
const TypeInfo &info(ECX_KEY_KIND kind)
{
    return kTypes[kind];
}

// Splits the key-exchange kinds from the signature kinds. It decides which extra parameter
// get_params_common answers and whether fill_private accepts keying material.
bool is_x(ECX_KEY_KIND kind)
{
    return kind == ECX_KIND_X25519 || kind == ECX_KIND_X448;
}

// The kind comes from the template argument because the dispatch call passes only provctx. Each
// function table therefore holds its own instance. The new key starts with no property query.
template <ECX_KEY_KIND K> void *ecx_new(void *provctx)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    return tsrn_ecx_key_new(libctx_of(provctx), K, 0, nullptr);
}

void ecx_freedata(void *keydata)
{
    tsrn_ecx_key_free(static_cast<ECX_KEY *>(keydata));
}

// The running check comes first, so a stopped provider leaves the reference untouched.
void *ecx_load(const void *reference, size_t reference_sz)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    return take_reference(reference, reference_sz);
}

// Each selected half must be present, and bits other than the two key halves are not looked at. A
// selection with neither half therefore gives 1 for any non-null key.
int ecx_has(const void *keydata, int selection)
{
    const auto *key = static_cast<const ECX_KEY *>(keydata);
    if (!tsrn_prov_is_running() || key == nullptr)
        return 0;
    if ((selection & kPub) != 0 && !key->has_public)
        return 0;
    if ((selection & kPriv) != 0 && key->private_key == nullptr)
        return 0;
    return 1;
}

// The kind and length tests must come before the byte comparison, since a->key_length is used as
// the length of both buffers. Private bytes pass through here too, hence CRYPTO_memcmp rather than
// memcmp, whose running time may depend on where the bytes differ.
bool same_bytes(const ECX_KEY *a, const ECX_KEY *b, const uint8_t *x, const uint8_t *y)
{
    return a->kind == b->kind && a->key_length == b->key_length &&
           CRYPTO_memcmp(x, y, a->key_length) == 0;
}

// Compares public keys when both sides have one and falls back to the private keys otherwise. With
// both halves selected and two public keys present, the private bytes are not compared.
int ecx_match(const void *keydata1, const void *keydata2, int selection)
{
    const auto *a = static_cast<const ECX_KEY *>(keydata1);
    const auto *b = static_cast<const ECX_KEY *>(keydata2);
    if (!tsrn_prov_is_running() || a == nullptr || b == nullptr)
        return 0;
    bool ok = true;
    // There are no domain parameters to compare, so equal kinds stand in for equal parameters.
    if ((selection & TSRN_KEYMGMT_SELECT_DOMAIN_PARAMETERS) != 0)
        ok = a->kind == b->kind;
    if (!has_keypair(selection))
        return ok ? 1 : 0;
    // Records that some key bytes were really compared. If both halves are selected but one key
    // has only a public half and the other only a private half, neither branch runs and the result
    // is 0, not a match by default.
    bool compared = false;
    if ((selection & kPub) != 0 && a->has_public && b->has_public) {
        ok = ok && same_bytes(a, b, a->public_key, b->public_key);
        compared = true;
    } else if ((selection & kPriv) != 0 && a->private_key != nullptr &&
               b->private_key != nullptr) {
        ok = ok && same_bytes(a, b, a->private_key, b->private_key);
        compared = true;
    }
    return ok && compared ? 1 : 0;
}

// Checks grow with the selection: without a key half there is nothing to test, with one half its
// presence and the key length are enough, and with both halves the pair must also agree. The last
// argument is ignored.
template <ECX_KEY_KIND K> int ecx_validate(const void *keydata, int selection, int)
{
    const auto *key = static_cast<const ECX_KEY *>(keydata);
    if (!tsrn_prov_is_running() || key == nullptr)
        return 0;
    if (!has_keypair(selection))
        return 1;
    if (key->key_length != info(K).keylen) {
        ERR_raise(ERR_LIB_PROV, PROV_R_ALGORITHM_MISMATCH);
        return 0;
    }
    if ((selection & kPub) != 0 && !key->has_public)
        return 0;
    if ((selection & kPriv) != 0 && key->private_key == nullptr)
        return 0;
    // The mask covers both halves, so only a request for the full pair goes on to the
    // recomputation below.
    if ((selection & TSRN_KEYMGMT_SELECT_KEYPAIR) != TSRN_KEYMGMT_SELECT_KEYPAIR)
        return 1;
    // The stored public key must be the one the private key gives.
    ECX_KEY *scratch = tsrn_ecx_key_dup(key, kPriv);
    // The public key is recomputed in a copy made from the private half, so the const key under
    // test is not overwritten. A failed copy or computation also makes the pair count as not
    // valid.
    bool ok = scratch != nullptr && tsrn_ecx_public_from_private(scratch) &&
              CRYPTO_memcmp(scratch->public_key, key->public_key, key->key_length) == 0;
    // Reached on success and failure alike, also with a null scratch when the copy failed. The
    // copy holds private key bytes, so no return may be put before this line.
    tsrn_ecx_key_free(scratch);
    return ok ? 1 : 0;
}

// The selection is handed on to tsrn_ecx_key_dup, the same helper ecx_validate uses with kPriv
// alone.
void *ecx_dup(const void *keydata, int selection)
{
    if (!tsrn_prov_is_running() || keydata == nullptr)
        return nullptr;
    return tsrn_ecx_key_dup(static_cast<const ECX_KEY *>(keydata), selection);
}

// ---- import and export ----

int ecx_import(void *keydata, int selection, const TSRN_PARAM params[])
{
    auto *key = static_cast<ECX_KEY *>(keydata);
    if (!tsrn_prov_is_running() || key == nullptr)
        return 0;
    static const char *const keys[] = {TSRN_PKEY_PARAM_PUB, TSRN_PKEY_PARAM_PRIV};
    // no_repeats runs before the null test on params, here and in the set_params functions, so it
    // has to accept a null array.
    if (!no_repeats(params, keys) || !has_keypair(selection) || params == nullptr)
        return 0;
    // A parameter that is not in the array arrives as a null pointer. The private entry is passed
    // even if the caller did not select it, and the last argument tells the helper whether the
    // private half was asked for.
    return tsrn_ecx_key_fromdata(key, TSRN_PARAM_locate_const(params, TSRN_PKEY_PARAM_PUB),
                                 TSRN_PARAM_locate_const(params, TSRN_PKEY_PARAM_PRIV),
                                 (selection & kPriv) != 0);
}

// Collects the key bytes in a parameter builder and hands them to the caller's callback through
// export_built, whose result becomes the result of the export.
int ecx_export(void *keydata, int selection, TSRN_CALLBACK *cb, void *cbarg)
{
    auto *key = static_cast<ECX_KEY *>(keydata);
    if (!tsrn_prov_is_running() || key == nullptr || cb == nullptr || !has_keypair(selection))
        return 0;
    TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
    if (bld == nullptr)
        return 0;
    int ok = TSRN_PARAM_BLD_push_octet_string(bld, TSRN_PKEY_PARAM_PUB, key->public_key,
                                              key->key_length);
    // A missing private key is not an error: exporting the pair from a public-only key delivers
    // just the public bytes and can still succeed.
    if (ok && (selection & kPriv) != 0 && key->private_key != nullptr)
        ok = TSRN_PARAM_BLD_push_octet_string(bld, TSRN_PKEY_PARAM_PRIV, key->private_key,
                                              key->key_length);
    if (ok)
        ok = export_built(bld, cb, cbarg);
    // From the moment the builder exists, every path runs through here, so a failed push must set
    // ok instead of returning.
    TSRN_PARAM_BLD_free(bld);
    return ok;
}

const TSRN_PARAM ecx_key_types[] = {p_octets(TSRN_PKEY_PARAM_PUB), p_octets(TSRN_PKEY_PARAM_PRIV),
                                    p_end()};

// Serves as both the import and the export type query. Any selection with a key half gets the full
// list, even if it names only one half, and other selections get null.
const TSRN_PARAM *ecx_types(int selection)
{
    return has_keypair(selection) ? ecx_key_types : nullptr;
}

// ---- get_params and set_params ----

bool set_octets_if(TSRN_PARAM *p, const uint8_t *data, size_t len)
{
    return p == nullptr || TSRN_PARAM_set_octet_string(p, data, len);
}

bool set_int_if(TSRN_PARAM *p, int v)
{
    return p == nullptr || TSRN_PARAM_set_int(p, v);
}

// Fills in whichever parameters the caller asked for. The names array lists the n parameters
// checked by no_repeats. Entries are written one after the other, so a failure part way leaves the
// earlier ones filled.
int get_params_common(ECX_KEY *key, TSRN_PARAM params[], const char *const *names, size_t n)
{
    if (key == nullptr || !no_repeats(params, names, n))
        return 0;
    const TypeInfo &t = info(key->kind);
    auto at = [&](const char *k) { return TSRN_PARAM_locate(params, k); };
    // Only the key-exchange kinds answer the encoded public key, which is the same bytes as the
    // plain public key. The signature kinds answer the mandatory digest instead, and an absent
    // entry simply falls through.
    if (is_x(key->kind)) {
        if (!set_octets_if(at(TSRN_PKEY_PARAM_ENCODED_PUB_KEY), key->public_key, key->key_length))
            return 0;
    } else if (TSRN_PARAM *p = at(TSRN_PKEY_PARAM_MANDATORY_DIGEST);
               p != nullptr && !TSRN_PARAM_set_utf8_string(p, "")) {
        return 0;
    }
    if (!set_int_if(at(TSRN_PKEY_PARAM_BITS), t.bits) ||
        !set_int_if(at(TSRN_PKEY_PARAM_SECURITY_BITS), t.security_bits) ||
        !set_int_if(at(TSRN_PKEY_PARAM_MAX_SIZE), t.max_size) ||
        !set_int_if(at(TSRN_PKEY_PARAM_SECURITY_CATEGORY), 0) ||
        !set_octets_if(at(TSRN_PKEY_PARAM_PUB), key->public_key, key->key_length))
        return 0;
    // Without a private key, a request for it is left unanswered and the call still succeeds, so
    // the caller must check whether the entry was filled.
    if (key->private_key != nullptr &&
        !set_octets_if(at(TSRN_PKEY_PARAM_PRIV), key->private_key, key->key_length))
        return 0;
    return 1;
}

int x_get_params(void *keydata, TSRN_PARAM params[])
{
    static const char *const keys[] = {TSRN_PKEY_PARAM_BITS,
                                       TSRN_PKEY_PARAM_SECURITY_BITS,
                                       TSRN_PKEY_PARAM_MAX_SIZE,
                                       TSRN_PKEY_PARAM_SECURITY_CATEGORY,
                                       TSRN_PKEY_PARAM_PUB,
                                       TSRN_PKEY_PARAM_PRIV,
                                       TSRN_PKEY_PARAM_ENCODED_PUB_KEY};
    // The count must equal the number of entries in keys, as the array is passed as a plain
    // pointer. Adding a parameter means changing the list, the count, x_gettable and
    // get_params_common together.
    return get_params_common(static_cast<ECX_KEY *>(keydata), params, keys, 7);
}

int ed_get_params(void *keydata, TSRN_PARAM params[])
{
    static const char *const keys[] = {TSRN_PKEY_PARAM_BITS,
                                       TSRN_PKEY_PARAM_SECURITY_BITS,
                                       TSRN_PKEY_PARAM_MAX_SIZE,
                                       TSRN_PKEY_PARAM_SECURITY_CATEGORY,
                                       TSRN_PKEY_PARAM_PUB,
                                       TSRN_PKEY_PARAM_PRIV,
                                       TSRN_PKEY_PARAM_MANDATORY_DIGEST};
    // As in x_get_params, the 7 has to follow the length of the list above, and ed_gettable has to
    // name the same parameters.
    return get_params_common(static_cast<ECX_KEY *>(keydata), params, keys, 7);
}

const TSRN_PARAM x_gettable[] = {p_int(TSRN_PKEY_PARAM_BITS),
                                 p_int(TSRN_PKEY_PARAM_SECURITY_BITS),
                                 p_int(TSRN_PKEY_PARAM_MAX_SIZE),
                                 p_int(TSRN_PKEY_PARAM_SECURITY_CATEGORY),
                                 p_octets(TSRN_PKEY_PARAM_PUB),
                                 p_octets(TSRN_PKEY_PARAM_PRIV),
                                 p_octets(TSRN_PKEY_PARAM_ENCODED_PUB_KEY),
                                 p_end()};
const TSRN_PARAM ed_gettable[] = {p_int(TSRN_PKEY_PARAM_BITS),
                                  p_int(TSRN_PKEY_PARAM_SECURITY_BITS),
                                  p_int(TSRN_PKEY_PARAM_MAX_SIZE),
                                  p_int(TSRN_PKEY_PARAM_SECURITY_CATEGORY),
                                  p_octets(TSRN_PKEY_PARAM_PUB),
                                  p_octets(TSRN_PKEY_PARAM_PRIV),
                                  p_utf8(TSRN_PKEY_PARAM_MANDATORY_DIGEST),
                                  p_end()};

const TSRN_PARAM *x_gettable_params(void *)
{
    return x_gettable;
}

const TSRN_PARAM *ed_gettable_params(void *)
{
    return ed_gettable;
}

// Takes a new encoded public key, a new property query or both. A null array is a successful
// no-op, but a null key fails first.
int x_set_params(void *keydata, const TSRN_PARAM params[])
{
    auto *key = static_cast<ECX_KEY *>(keydata);
    if (key == nullptr)
        return 0;
    static const char *const keys[] = {TSRN_PKEY_PARAM_ENCODED_PUB_KEY, TSRN_PKEY_PARAM_PROPERTIES};
    if (!no_repeats(params, keys))
        return 0;
    if (params == nullptr)
        return 1;
    if (const TSRN_PARAM *p = TSRN_PARAM_locate_const(params, TSRN_PKEY_PARAM_ENCODED_PUB_KEY);
        p != nullptr) {
        // The bytes go through a local buffer, big enough for the longest key, so that a failed
        // read leaves the key as it was.
        uint8_t buf[ECX_MAX_KEYLEN];
        void *dst = buf;
        size_t used = 0;
        // The length must be exact: an X25519 key takes 32 bytes, and 31 or 33 are refused before
        // anything is copied. The count really read is checked again afterwards.
        if (p->data_bytes != key->key_length ||
            !TSRN_PARAM_get_octet_string(p, &dst, sizeof(buf), &used) || used != key->key_length)
            return 0;
        std::memcpy(key->public_key, buf, used);
        // A new public key: whatever private key there was no longer fits.
        TSRN_secure_clear_free(key->private_key, key->key_length);
        // Other methods take a non-null private_key to mean that a private half exists, so the
        // freed pointer must be cleared. Afterwards ecx_has reports the public half only.
        key->private_key = nullptr;
        key->has_public = 1;
    }
    if (const TSRN_PARAM *p = TSRN_PARAM_locate_const(params, TSRN_PKEY_PARAM_PROPERTIES);
        p != nullptr) {
        if (p->data_type != TSRN_PARAM_UTF8_STRING)
            return 0;
        // The new string is copied before the old one is freed, so a failed allocation keeps the
        // old query. A parameter with null data leaves copy null and thus clears the query.
        char *copy = nullptr;
        if (p->data != nullptr &&
            (copy = TSRN_strdup(static_cast<const char *>(p->data))) == nullptr)
            return 0;
        TSRN_free(key->propq);
        key->propq = copy;
    }
    return 1;
}

// The signature kinds have nothing to set, so this succeeds without looking at the key or the
// parameters. It agrees with the empty ed_settable list.
int ed_set_params(void *, const TSRN_PARAM *)
{
    return 1;
}

const TSRN_PARAM x_settable[] = {p_octets(TSRN_PKEY_PARAM_ENCODED_PUB_KEY),
                                 p_utf8(TSRN_PKEY_PARAM_PROPERTIES), p_end()};
const TSRN_PARAM ed_settable[] = {p_end()};

const TSRN_PARAM *x_settable_params(void *)
{
    return x_settable;
}

const TSRN_PARAM *ed_settable_params(void *)
{
    return ed_settable;
}

// ---- generation ----

struct EcxGenCtx {
    // Borrowed from the provider context: ecx_gen_cleanup does not free it.
    TSRN_LIB_CTX *libctx;
    // Owned by the context and freed in ecx_gen_cleanup. ecx_gen passes it on to the new key.
    char *propq;
    // Holds an ECX_KEY_KIND as an int and is cast back wherever it is used.
    int type;
    int selection;
    // An owned copy of the caller's secret keying material, released with secret_free together
    // with its length. While it is null, generation uses random bytes.
    unsigned char *dhkem_ikm;
    size_t dhkem_ikmlen;
};

// Called by ecx_gen_init and again through the dispatch table, so each value given may replace an
// earlier one.
int ecx_gen_set_params(void *genctx, const TSRN_PARAM params[])
{
    auto *g = static_cast<EcxGenCtx *>(genctx);
    if (g == nullptr)
        return 0;
    static const char *const keys[] = {TSRN_PKEY_PARAM_GROUP, TSRN_PKEY_PARAM_PROPERTIES,
                                       TSRN_PKEY_PARAM_DHKEM_IKM};
    if (!no_repeats(params, keys))
        return 0;
    if (params == nullptr)
        return 1;
    if (const TSRN_PARAM *p = TSRN_PARAM_locate_const(params, TSRN_PKEY_PARAM_GROUP);
        p != nullptr) {
        // The group can only confirm the type already chosen, not change it. For X25519, "X25519"
        // passes because case is ignored, while "x448" fails. The signature kinds have a null
        // group, so any group name is refused.
        const char *want = info(static_cast<ECX_KEY_KIND>(g->type)).group;
        if (p->data_type != TSRN_PARAM_UTF8_STRING || p->data == nullptr || want == nullptr ||
            TESSARN_ascii_casecmp(static_cast<const char *>(p->data), want) != 0) {
            ERR_raise(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);
            return 0;
        }
    }
    if (const TSRN_PARAM *p = TSRN_PARAM_locate_const(params, TSRN_PKEY_PARAM_PROPERTIES);
        p != nullptr && !replace_string(&g->propq, p))
        return 0;
    // Empty keying material is skipped, which keeps whatever an earlier call stored.
    if (const TSRN_PARAM *p = TSRN_PARAM_locate_const(params, TSRN_PKEY_PARAM_DHKEM_IKM);
        p != nullptr && p->data != nullptr && p->data_bytes != 0) {
        // Copy first, then release the old secret, so a failed allocation leaves the earlier
        // pointer and length as a matching pair.
        auto *copy = static_cast<unsigned char *>(TSRN_memdup(p->data, p->data_bytes));
        if (copy == nullptr)
            return 0;
        secret_free(&g->dhkem_ikm, &g->dhkem_ikmlen);
        g->dhkem_ikm = copy;
        g->dhkem_ikmlen = p->data_bytes;
    }
    return 1;
}

// Accepts null and also a context that is only partly filled, as ecx_gen_init calls it when the
// parameters are refused.
void ecx_gen_cleanup(void *genctx)
{
    auto *g = static_cast<EcxGenCtx *>(genctx);
    if (g == nullptr)
        return;
    secret_free(&g->dhkem_ikm, &g->dhkem_ikmlen);
    TSRN_free(g->propq);
    TSRN_free(g);
}

template <ECX_KEY_KIND K> void *ecx_gen_init(void *provctx, int selection, const TSRN_PARAM params[])
{
    if (!tsrn_prov_is_running())
        return nullptr;
    // The zeroed memory matters: ecx_gen_set_params and ecx_gen_cleanup may release propq and
    // dhkem_ikm before anything was stored in them.
    auto *g = static_cast<EcxGenCtx *>(TSRN_zalloc(sizeof(EcxGenCtx)));
    if (g == nullptr)
        return nullptr;
    g->libctx = libctx_of(provctx);
    // Must be set before ecx_gen_set_params runs, because the group check looks up the type by
    // this field.
    g->type = K;
    g->selection = selection;
    if (!ecx_gen_set_params(g, params)) {
        ecx_gen_cleanup(g);
        return nullptr;
    }
    return g;
}

// The private key bytes: random, or derived from the DHKEM keying material
// (X25519 and X448 only).
bool fill_private(const EcxGenCtx *g, ECX_KEY *key)
{
    if (g->dhkem_ikm == nullptr || g->dhkem_ikmlen == 0)
        return RAND_priv_bytes_ex(g->libctx, key->private_key, key->key_length, 0) > 0;
    // Keying material given for a signature kind makes the generation fail here. It is not quietly
    // dropped in favour of random bytes.
    if (!is_x(key->kind))
        return false;
    return tsrn_ecx_dhkem_derive_private(key, key->private_key, g->dhkem_ikm, g->dhkem_ikmlen) == 1;
}

// Creates the key, fills and adjusts the private bytes, then computes the public key from them.
// The context is only read, so it stays with the caller and still needs ecx_gen_cleanup. The
// progress callback and its argument are unused.
void *ecx_gen(void *genctx, TSRN_CALLBACK *, void *)
{
    auto *g = static_cast<EcxGenCtx *>(genctx);
    if (!tsrn_prov_is_running() || g == nullptr)
        return nullptr;
    const auto kind = static_cast<ECX_KEY_KIND>(g->type);
    ECX_KEY *key = tsrn_ecx_key_new(g->libctx, kind, 1, g->propq);
    if (key == nullptr) {
        ERR_raise(ERR_LIB_PROV, ERR_R_EC_LIB);
        return nullptr;
    }
    // With no key half selected, the result is a key object that carries its kind and property
    // query but no key bytes, so it must not claim a public key.
    if (!has_keypair(g->selection)) {
        key->has_public = 0;
        return key;
    }
    if (tsrn_ecx_key_allocate_privkey(key) == nullptr) {
        ERR_raise(ERR_LIB_PROV, ERR_R_EC_LIB);
        tsrn_ecx_key_free(key);
        return nullptr;
    }
    // A failure from here on must reach the common exit below, which frees the half-made key.
    bool ok = fill_private(g, key);
    if (ok) {
        uint8_t *k = key->private_key;
        if (kind == ECX_KIND_X25519) {
            // Clamping for X25519, with the scalar stored low byte first. The low three bits are
            // cleared to make it a multiple of 8, the top bit is cleared and the one below it is
            // set. For example, a first byte 0xFF becomes 0xF8, and a last byte 0xFF becomes 0x7F
            // while 0x00 becomes 0x40.
            k[0] &= 0xF8;
            k[31] = (uint8_t)((k[31] & 0x7F) | 0x40);
        } else if (kind == ECX_KIND_X448) {
            // X448 clears only two low bits, for a multiple of 4, and sets the highest bit: 0xFF
            // becomes 0xFC in the first byte and 0x00 becomes 0x80 in the last. The signature
            // kinds are not clamped here, since their private bytes are a seed that is hashed
            // before use.
            k[0] &= 0xFC;
            k[55] |= 0x80;
        }
        // Has to follow the clamping, so that the public key belongs to the private bytes as they
        // are stored.
        ok = tsrn_ecx_public_from_private(key) == 1;
    }
    if (!ok) {
        tsrn_ecx_key_free(key);
        return nullptr;
    }
    key->has_public = 1;
    return key;
}

// These names must stay in step with the list in ecx_gen_set_params. The group is offered for all
// four kinds, although the signature kinds refuse any value.
const TSRN_PARAM ecx_gen_settable[] = {p_utf8(TSRN_PKEY_PARAM_GROUP),
                                       p_utf8(TSRN_PKEY_PARAM_PROPERTIES),
                                       p_octets(TSRN_PKEY_PARAM_DHKEM_IKM), p_end()};

const TSRN_PARAM *ecx_gen_settable_params(void *, void *)
{
    return ecx_gen_settable;
}

}  // namespace

// Builds the body of one dispatch table, including the zero entry that ends it. The kind must be a
// compile-time constant, as it becomes the template argument of the new, validate and
// generation-start functions. The other four arguments choose between the key-exchange and
// signature versions of the parameter functions, and the rest is shared.
#define ECX_FUNCTIONS(kind, getf, gettablef, setf, settablef)                                     \
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_NEW, ecx_new<kind>),                                              \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_FREE, ecx_freedata),                                          \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GET_PARAMS, getf),                                            \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GETTABLE_PARAMS, gettablef),                                  \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_SET_PARAMS, setf),                                            \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_SETTABLE_PARAMS, settablef),                                  \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_HAS, ecx_has), TSRN_KM_FN(TSRN_FUNC_KEYMGMT_MATCH, ecx_match), \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_VALIDATE, ecx_validate<kind>),                                \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_IMPORT, ecx_import),                                          \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_IMPORT_TYPES, ecx_types),                                     \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_EXPORT, ecx_export),                                          \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_EXPORT_TYPES, ecx_types),                                     \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_INIT, ecx_gen_init<kind>),                                \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_SET_PARAMS, ecx_gen_set_params),                          \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_SETTABLE_PARAMS, ecx_gen_settable_params),                \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN, ecx_gen),                                                \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_CLEANUP, ecx_gen_cleanup),                                \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_LOAD, ecx_load), TSRN_KM_FN(TSRN_FUNC_KEYMGMT_DUP, ecx_dup),   \
    {                                                                                              \
        0, nullptr                                                                                 \
    }

// The extern is needed because a const object at namespace scope otherwise has internal linkage in
// C++, and other source files could not refer to the table.
extern const TSRN_DISPATCH_ENTRY tsrn_x25519_keymgmt_functions[] = {
    ECX_FUNCTIONS(ECX_KIND_X25519, x_get_params, x_gettable_params, x_set_params,
                  x_settable_params)};
extern const TSRN_DISPATCH_ENTRY tsrn_x448_keymgmt_functions[] = {
    ECX_FUNCTIONS(ECX_KIND_X448, x_get_params, x_gettable_params, x_set_params,
                  x_settable_params)};
// The signature kinds take the ed_ functions, so they offer a mandatory digest in place of the
// encoded public key and have no settable parameters.
extern const TSRN_DISPATCH_ENTRY tsrn_ed25519_keymgmt_functions[] = {
    ECX_FUNCTIONS(ECX_KIND_ED25519, ed_get_params, ed_gettable_params, ed_set_params,
                  ed_settable_params)};
extern const TSRN_DISPATCH_ENTRY tsrn_ed448_keymgmt_functions[] = {
    ECX_FUNCTIONS(ECX_KIND_ED448, ed_get_params, ed_gettable_params, ed_set_params,
                  ed_settable_params)};
