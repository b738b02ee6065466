// The "ML-KEM-512", "ML-KEM-768" and "ML-KEM-1024" key managers: keys from a
// 64-byte seed, an encoded decapsulation key, an encoded encapsulation key
// or a seed with its decapsulation key, with the pairwise test on import.
#include <cstring>
#include <initializer_list>

#include "crypto/ml_kem.h"
#include "keymgmt_common.h"
#include "pq_kmgmt.h"
#include "tessarn/rand.h"
#include "tessarn/str.h"
#include "tessarn/core_names.h"

namespace {

using namespace tsrn_km;

// Connects an ML_KEM_KEY to the provider's key management interface and ends in one dispatch table
// per parameter set. A key starts empty with its flags taken from the provider configuration, and
// then gets its material once, through import, load, set_params or generation. Import and load can
// both receive a seed and an encoded private key; the prefer-seed flag decides which one builds
// the key, and the other is at most compared with it. Most functions read sizes and names from the
// key's vinfo, so one body serves the three sets. Functions returning a key hand it to the caller,
// and free it themselves when they fail.
constexpr int kPriv = TSRN_KEYMGMT_SELECT_PRIVATE_KEY;
constexpr int kPub = TSRN_KEYMGMT_SELECT_PUBLIC_KEY;
constexpr size_t kSeed = ML_KEM_SEED_BYTES;
constexpr size_t kSecret = ML_KEM_SHARED_SECRET_BYTES;

// The entropy of the fixed-type pairwise test; any constant serves.
constexpr unsigned char kFixedPctEntropy[ML_KEM_RANDOM_BYTES] = {
    0x6d, 0x6c, 0x2d, 0x6b, 0x65, 0x6d, 0x20, 0x70, 0x61, 0x69, 0x72, 0x77, 0x69, 0x73, 0x65, 0x20,
    0x74, 0x65, 0x73, 0x74, 0x20, 0x65, 0x6e, 0x74, 0x72, 0x6f, 0x70, 0x79, 0x00, 0x01, 0x02, 0x03};

// Needs a key whose vinfo is set; the name is used in the error messages.
const char *set_name(const ML_KEM_KEY *key)
{
    return key->vinfo->name;
}

// ---- key creation and the pairwise test ----

void apply_config(ML_KEM_KEY *key, void *provctx)
{
    const auto *ctx = static_cast<const TsrnProvCtx *>(provctx);
    // Both test bits are cleared first, so a setting that is neither "random" nor "fixed" leaves
    // neither bit set, and pairwise_test then returns 1 without testing on import and load.
    int flags = key->key_flags & ~(ML_KEM_KEY_RANDOM_PCT | ML_KEM_KEY_FIXED_PCT);
    const char *pct = tsrn_prov_ctx_get_param_string(ctx, "ml-kem.import_pct_type", "random");
    if (pct != nullptr && TESSARN_ascii_casecmp(pct, "random") == 0)
        flags |= ML_KEM_KEY_RANDOM_PCT;
    else if (pct != nullptr && TESSARN_ascii_casecmp(pct, "fixed") == 0)
        flags |= ML_KEM_KEY_FIXED_PCT;
    const struct {
        const char *name;
        int bit;
    } bools[] = {{"ml-kem.retain_seed", ML_KEM_KEY_RETAIN_SEED},
                 {"ml-kem.prefer_seed", ML_KEM_KEY_PREFER_SEED}};
    // Both options default to 1, so an unconfigured provider retains seeds and prefers them. The
    // else branch matters because the bit may already be set in the flags of the new key.
    for (const auto &b : bools) {
        if (tsrn_prov_ctx_get_bool_param(ctx, b.name, 1))
            flags |= b.bit;
        else
            flags &= ~b.bit;
    }
    key->key_flags = flags;
}

// Encapsulates to the public half, decapsulates with the private half and compares the two shared
// secrets. The type argument uses the key flag bits: import and load pass the configured flags,
// while validate asks for the random form whatever the configuration says. Returns 1 when there is
// nothing to test.
int pairwise_test(const ML_KEM_KEY *key, int type)
{
    // A key with only one half, or a type with neither test bit, counts as a pass, so callers need
    // not check for a private key first.
    if (!tsrn_ml_kem_have_prvkey(key) || !tsrn_ml_kem_have_pubkey(key) ||
        (type & (ML_KEM_KEY_RANDOM_PCT | ML_KEM_KEY_FIXED_PCT)) == 0)
        return 1;
    const size_t ctlen = key->vinfo->ctext_len;
    auto *ct = static_cast<unsigned char *>(TSRN_malloc(ctlen));
    unsigned char entropy[ML_KEM_RANDOM_BYTES];
    unsigned char s1[kSecret], s2[kSecret];
    int ok = 0;
    if (ct != nullptr) {
        std::memcpy(entropy, kFixedPctEntropy, sizeof(entropy));
        // Random wins if both bits are set. The fixed form encapsulates with constant entropy,
        // which makes the test repeatable.
        if ((type & ML_KEM_KEY_RANDOM_PCT) != 0)
            ok = tsrn_ml_kem_encap_rand(ct, ctlen, s1, kSecret, key);
        else
            ok = tsrn_ml_kem_encap_seed(ct, ctlen, s1, kSecret, entropy, sizeof(entropy), key);
        // ML-KEM decapsulation answers a ciphertext that does not fit the key with a pseudorandom
        // secret instead of an error, so a mismatched pair shows up only in the comparison, not in
        // the result of the decap call.
        ok = ok && tsrn_ml_kem_decap(s2, kSecret, ct, ctlen, key) &&
             CRYPTO_memcmp(s1, s2, kSecret) == 0;
    }
    if (!ok)
        ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_KEY,
                       "public part of %s private key fails to match private", set_name(key));
    // The secrets and the ciphertext are cleared on success and failure alike, so keep a single
    // way out below the allocation.
    TESSARN_wipe(entropy, sizeof(entropy));
    TESSARN_wipe(s1, sizeof(s1));
    TESSARN_wipe(s2, sizeof(s2));
    TSRN_clear_free(ct, ctlen);
    return ok;
}

// z, the last 32 bytes of a seed, against the end of an encoded private key.
bool check_seed(const ML_KEM_KEY *key, const unsigned char *seed, const unsigned char *prv)
{
    // An encoded private key ends with z. For ML-KEM-768 it is 2400 bytes long, so the comparison
    // starts at offset 2368 and covers the last 32 bytes. Both seed and prv must have their full
    // length, which the callers make sure of.
    const size_t off = key->vinfo->prvkey_len - 32;
    if (CRYPTO_memcmp(seed + 32, prv + off, 32) == 0)
        return true;
    ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_KEY,
                   "private %s key implicit rejection secret does not match seed", set_name(key));
    return false;
}

// The key's private encoding against the given one; a difference (or no
// memory) resets the key.
bool check_prvenc(ML_KEM_KEY *key, const unsigned char *prv)
{
    // Call this only after the key pair has been generated, since it encodes what the key now
    // holds. It catches differences outside z, which check_seed does not look at.
    const size_t len = key->vinfo->prvkey_len;
    auto *enc = static_cast<unsigned char *>(TSRN_secure_malloc(len));
    bool ok = false;
    if (enc != nullptr && tsrn_ml_kem_encode_private_key(enc, len, key)) {
        ok = CRYPTO_memcmp(enc, prv, len) == 0;
        if (!ok)
            ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_KEY,
                           "explicit %s private key does not match seed", set_name(key));
    }
    TSRN_secure_clear_free(enc, len);
    // The reset keeps a caller's key object from holding a pair that contradicts the private key
    // given with it.
    if (!ok)
        tsrn_ml_kem_key_reset(key);
    return ok;
}

// Hands the seed to the key and generates the key pair from it.
bool gen_from_seed(ML_KEM_KEY *key, const unsigned char *seed)
{
    // A failure here can leave the seed in the key, so the caller resets the key when this returns
    // false.
    return tsrn_ml_kem_set_seed(seed, kSeed, key) != nullptr && tsrn_ml_kem_genkey(nullptr, 0, key);
}

// ---- new, free, has, match, validate, dup ----

template <int Type> void *ml_kem_new(void *provctx)
{
    // The template argument fixes the parameter set, because the dispatch call carries only the
    // provider context. The key comes back empty, with the configured flags applied.
    if (!tsrn_prov_is_running())
        return nullptr;
    return tsrn_ml_kem_kmgmt_key_new(provctx, nullptr, Type);
}

void ml_kem_free(void *keydata)
{
    tsrn_ml_kem_key_free(static_cast<ML_KEM_KEY *>(keydata));
}

// A selection that names no key part is satisfied by any non-null key. When both halves are
// selected, only the private key is looked for.
int ml_kem_has(const void *keydata, int selection)
{
    const auto *key = static_cast<const ML_KEM_KEY *>(keydata);
    if (key == nullptr)
        return 0;
    if (!has_keypair(selection))
        return 1;
    if ((selection & kPriv) != 0)
        return tsrn_ml_kem_have_prvkey(key);
    return tsrn_ml_kem_have_pubkey(key);
}

// Compares public keys only, even when the selection names the private half. A selection without a
// key part matches before the pointers are looked at, so null keys match there too.
int ml_kem_match(const void *keydata1, const void *keydata2, int selection)
{
    const auto *k1 = static_cast<const ML_KEM_KEY *>(keydata1);
    const auto *k2 = static_cast<const ML_KEM_KEY *>(keydata2);
    if (!tsrn_prov_is_running())
        return 0;
    if (!has_keypair(selection))
        return 1;
    if (k1 == nullptr || k2 == nullptr)
        return 0;
    return tsrn_ml_kem_pubkey_equal(k1, k2);
}

// The work grows with the selection: public only or private only checks that the half is present,
// while the full pair also runs the pairwise test. The last argument, the check type, is ignored.
int ml_kem_validate(const void *keydata, int selection, int)
{
    const auto *key = static_cast<const ML_KEM_KEY *>(keydata);
    if (key == nullptr)
        return 0;
    if (!has_keypair(selection))
        return 1;
    if ((selection & TSRN_KEYMGMT_SELECT_KEYPAIR) == kPub)
        return tsrn_ml_kem_have_pubkey(key);
    if (!tsrn_ml_kem_have_prvkey(key))
        return 0;
    // The random test is requested explicitly, so it runs even if the configuration turned the
    // import test off.
    if ((selection & TSRN_KEYMGMT_SELECT_KEYPAIR) == TSRN_KEYMGMT_SELECT_KEYPAIR)
        return pairwise_test(key, ML_KEM_KEY_RANDOM_PCT);
    return 1;
}

void *ml_kem_dup(const void *keydata, int selection)
{
    if (!tsrn_prov_is_running() || keydata == nullptr)
        return nullptr;
    return tsrn_ml_kem_key_dup(static_cast<const ML_KEM_KEY *>(keydata), selection);
}

// ---- import ----

enum ImportSlot { kSlotPriv, kSlotProps, kSlotPub, kSlotSeed };
// Ties each parameter name to the index in Decoded::p where key_fromdata looks for it. Adding a
// parameter needs an entry here and a slot in the enum.
const Key kImportKeys[] = {{TSRN_PKEY_PARAM_PRIV, kSlotPriv},
                           {TSRN_PKEY_PARAM_PROPERTIES, kSlotProps},
                           {TSRN_PKEY_PARAM_PUB, kSlotPub},
                           {TSRN_PKEY_PARAM_SEED, kSlotSeed}};

// A missing parameter succeeds with a null pointer and zero length, so callers can treat "absent"
// and "empty" alike. The value is not copied: the pointer refers to the caller's parameter data.
bool octets_of(const TSRN_PARAM *p, const void **val, size_t *len)
{
    *val = nullptr;
    *len = 0;
    return p == nullptr || TSRN_PARAM_get_octet_string_ptr(p, val, len);
}

// Checks all lengths first, then the consistency of the parts, and only then changes the key. The
// private half and the seed are read only if include_private is set, so a public-only import of
// parameters holding just a seed ends in the missing key error.
int key_fromdata(ML_KEM_KEY *key, const TSRN_PARAM params[], bool include_private)
{
    Decoded d;
    if (!decode(params, kImportKeys, &d))
        return 0;
    const ML_KEM_VINFO *v = key->vinfo;
    const void *seedv = nullptr, *prvv = nullptr, *pubv = nullptr;
    size_t seed_len = 0, prv_len = 0, pub_len = 0;
    if (include_private) {
        // A zero length is let through and later treated as if the seed were absent; any other
        // length than kSeed is an error. The private and public keys below follow the same rule
        // with the lengths from vinfo.
        if (d.p[kSlotSeed] != nullptr &&
            (!octets_of(d.p[kSlotSeed], &seedv, &seed_len) ||
             (seed_len != 0 && seed_len != kSeed))) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_SEED_LENGTH);
            return 0;
        }
        if (d.p[kSlotPriv] != nullptr &&
            (!octets_of(d.p[kSlotPriv], &prvv, &prv_len) ||
             (prv_len != 0 && prv_len != v->prvkey_len))) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
    }
    if (d.p[kSlotPub] != nullptr &&
        (!octets_of(d.p[kSlotPub], &pubv, &pub_len) || (pub_len != 0 && pub_len != v->pubkey_len))) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
        return 0;
    }
    // From here on a null pointer means "not given", whether the parameter was missing or empty.
    const auto *seed = seed_len != 0 ? static_cast<const unsigned char *>(seedv) : nullptr;
    const auto *prv = prv_len != 0 ? static_cast<const unsigned char *>(prvv) : nullptr;
    const auto *pub = pub_len != 0 ? static_cast<const unsigned char *>(pubv) : nullptr;
    if (seed == nullptr || pub != nullptr) {
        // The encoded private key is the inner decryption key, the public key, a 32-byte hash of
        // it and the 32-byte z, hence the 64. For ML-KEM-768 the embedded public key starts at
        // 2400 - 1184 - 64 = 1152.
        if (pub != nullptr && prv != nullptr &&
            std::memcmp(pub, prv + (v->prvkey_len - v->pubkey_len - 64), v->pubkey_len) != 0) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_KEY,
                           "explicit %s public key does not match private", set_name(key));
            return 0;
        }
        if (seed == nullptr && pub == nullptr && prv == nullptr) {
            ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_KEY);
            return 0;
        }
    }
    // Done before any parsing or generation, so that the digests for the given property query are
    // in place when the key material is processed.
    if (d.p[kSlotProps] != nullptr) {
        const char *propq = nullptr;
        if (!TSRN_PARAM_get_utf8_string_ptr(d.p[kSlotProps], &propq) ||
            !tsrn_ml_kem_key_fetch_digests(key, propq))
            return 0;
    }
    // With both forms given and no preference for the seed, the private key alone builds the key.
    // The seed then counts as absent in the steps below.
    if (seed != nullptr && prv != nullptr && (key->key_flags & ML_KEM_KEY_PREFER_SEED) == 0)
        seed = nullptr;
    if (seed == nullptr) {
        if (prv != nullptr)
            return tsrn_ml_kem_parse_private_key(prv, v->prvkey_len, key);
        // Here pub cannot be null: seed and prv are both absent, and the missing key check above
        // has ruled out the case where all three are.
        return tsrn_ml_kem_parse_public_key(pub, v->pubkey_len, key);
    }
    // Comparing z costs little and needs no generated key, so a plainly wrong seed is rejected
    // before the key is touched.
    if (prv != nullptr && !check_seed(key, seed, prv))
        return 0;
    if (!gen_from_seed(key, seed)) {
        tsrn_ml_kem_key_reset(key);
        return 0;
    }
    // With a private key at hand the generated pair must encode to exactly the same bytes;
    // check_prvenc resets the key otherwise.
    return prv == nullptr || check_prvenc(key, prv);
}

// Fills an existing empty key. Unlike has and validate, it treats a selection without a key part
// as a failure.
int ml_kem_import(void *keydata, int selection, const TSRN_PARAM params[])
{
    auto *key = static_cast<ML_KEM_KEY *>(keydata);
    if (!tsrn_prov_is_running() || key == nullptr || !has_keypair(selection))
        return 0;
    // A loaded key is never overwritten; the presence of the public key is what marks it as
    // loaded.
    if (tsrn_ml_kem_have_pubkey(key)) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_KEY_IMMUTABLE_ONCE_SET,
                       "Keys are immutable once key material has been loaded or generated");
        return 0;
    }
    const bool priv = (selection & kPriv) != 0;
    if (!key_fromdata(key, params, priv))
        return 0;
    // Only an import that includes the private half is tested, in the form set by the key's own
    // flags. On failure the reset empties the key, which still belongs to the caller.
    if (priv && !pairwise_test(key, key->key_flags)) {
        tsrn_ml_kem_key_reset(key);
        return 0;
    }
    return 1;
}

// ---- load ----

void *ml_kem_load(const void *reference, size_t reference_sz)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    // From here the function owns the key and must either return it or free it. The key may hold
    // only a seed, only a pending encoded private key, or both, and is completed below.
    auto *key = static_cast<ML_KEM_KEY *>(take_reference(reference, reference_sz));
    if (key == nullptr)
        return nullptr;
    const ML_KEM_VINFO *v = key->vinfo;
    // Taking the encoding out of the key makes this function its sole owner, so it is released
    // once, near the end, whatever happens to the key in between.
    unsigned char *dk = key->pending_dk;
    key->pending_dk = nullptr;
    unsigned char seed[kSeed];
    bool ok = true;
    // Only a seed that has not yet been expanded into a private key counts.
    const bool has_seed = tsrn_ml_kem_have_seed(key) && !tsrn_ml_kem_have_prvkey(key);
    // The seed builds the key if it came alone or is preferred. Otherwise a pending private key
    // builds it, and a key with neither is returned as it is.
    if (has_seed && (dk == nullptr || (key->key_flags & ML_KEM_KEY_PREFER_SEED) != 0)) {
        // The seed is written out because check_seed works on bytes. The z comparison comes before
        // generation and the full comparison after it, as in key_fromdata.
        ok = tsrn_ml_kem_encode_seed(seed, sizeof(seed), key) &&
             (dk == nullptr || check_seed(key, seed, dk));
        if (ok) {
            // Generation starts from an empty key holding only the seed.
            ok = tsrn_ml_kem_genkey(nullptr, 0, key) && (dk == nullptr || check_prvenc(key, dk));
        }
    } else if (dk != nullptr) {
        // The assignment inside the condition leaves ok false on a mismatch, so the empty branch
        // goes straight to the cleanup. Without a seed the condition is false at once and ok stays
        // true.
        if (has_seed && !(ok = tsrn_ml_kem_encode_seed(seed, sizeof(seed), key) &&
                                check_seed(key, seed, dk))) {
            // The seed and the private key disagree.
        } else {
            // The seed, if any, is dropped: the private key wins.
            tsrn_ml_kem_key_reset(key);
            if (!tsrn_ml_kem_parse_private_key(dk, v->prvkey_len, key)) {
                ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_KEY, "error parsing %s private key",
                               set_name(key));
                ok = false;
            } else {
                // This pair was parsed rather than derived from a seed, so the configured pairwise
                // test checks that its halves belong together.
                ok = pairwise_test(key, key->key_flags) != 0;
            }
        }
    }
    TESSARN_wipe(seed, sizeof(seed));
    // Must come before the key is freed below only in the sense that dk is no longer reachable
    // through the key; this is its one release on every path.
    TSRN_secure_clear_free(dk, v->prvkey_len);
    if (!ok) {
        tsrn_ml_kem_key_free(key);
        return nullptr;
    }
    return key;
}

// ---- export ----

int ml_kem_export(void *keydata, int selection, TSRN_CALLBACK *cb, void *cbarg)
{
    auto *key = static_cast<ML_KEM_KEY *>(keydata);
    if (!tsrn_prov_is_running() || key == nullptr || cb == nullptr || !has_keypair(selection))
        return 0;
    const ML_KEM_VINFO *v = key->vinfo;
    const bool want_priv = (selection & kPriv) != 0;
    // A pending encoding or an unexpanded seed counts as a private part, so a key can be exported
    // before load has completed it.
    const bool has_priv_part = tsrn_ml_kem_have_prvkey(key) || tsrn_ml_kem_have_dkenc(key) ||
                               tsrn_ml_kem_have_seed(key);
    // Nothing to export: no key at all, or only a public key while only the
    // private part is asked for.
    if ((!tsrn_ml_kem_have_pubkey(key) && !(want_priv && has_priv_part)) ||
        ((selection & kPub) == 0 && !has_priv_part)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_KEY);
        return 0;
    }
    unsigned char *pub = nullptr, *prv = nullptr, *seed = nullptr;
    bool ok = true;
    // Each part is encoded only if it is both selected and present. Selecting both halves of a
    // public-only key therefore succeeds and exports just the public key.
    if (tsrn_ml_kem_have_pubkey(key) && (selection & kPub) != 0) {
        pub = static_cast<unsigned char *>(TSRN_malloc(v->pubkey_len));
        ok = pub != nullptr && tsrn_ml_kem_encode_public_key(pub, v->pubkey_len, key);
    }
    if (ok && want_priv && tsrn_ml_kem_have_seed(key)) {
        seed = static_cast<unsigned char *>(TSRN_secure_malloc(kSeed));
        ok = seed != nullptr && tsrn_ml_kem_encode_seed(seed, kSeed, key);
    }
    if (ok && want_priv && (tsrn_ml_kem_have_prvkey(key) || tsrn_ml_kem_have_dkenc(key))) {
        prv = static_cast<unsigned char *>(TSRN_secure_malloc(v->prvkey_len));
        ok = prv != nullptr;
        // A parsed private key is encoded afresh; one still pending is already in encoded form and
        // is copied as it is.
        if (ok && tsrn_ml_kem_have_prvkey(key))
            ok = tsrn_ml_kem_encode_private_key(prv, v->prvkey_len, key);
        else if (ok)
            std::memcpy(prv, key->pending_dk, v->prvkey_len);
    }
    int ret = 0;
    if (ok) {
        TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
        // A null buffer here means the part was not wanted or not present, since a failed
        // allocation has already cleared ok. Such parts are left out instead of being pushed
        // empty.
        ok = bld != nullptr &&
             (seed == nullptr ||
              TSRN_PARAM_BLD_push_octet_string(bld, TSRN_PKEY_PARAM_SEED, seed, kSeed)) &&
             (prv == nullptr ||
              TSRN_PARAM_BLD_push_octet_string(bld, TSRN_PKEY_PARAM_PRIV, prv, v->prvkey_len)) &&
             (pub == nullptr ||
              TSRN_PARAM_BLD_push_octet_string(bld, TSRN_PKEY_PARAM_PUB, pub, v->pubkey_len));
        if (ok)
            ret = export_built(bld, cb, cbarg);
        TSRN_PARAM_BLD_free(bld);
    }
    // The buffers are released only after export_built has returned, because the builder was given
    // pointers to them.
    TSRN_secure_clear_free(seed, kSeed);
    TSRN_secure_clear_free(prv, v->prvkey_len);
    TSRN_clear_free(pub, v->pubkey_len);
    return ret;
}

const TSRN_PARAM kKeyTypes[] = {p_octets(TSRN_PKEY_PARAM_SEED), p_octets(TSRN_PKEY_PARAM_PRIV),
                                p_octets(TSRN_PKEY_PARAM_PUB), p_utf8(TSRN_PKEY_PARAM_PROPERTIES),
                                p_end()};
// Differs from the import list by the property query, which steers the digest fetch and is not
// part of the key.
const TSRN_PARAM kExportTypes[] = {p_octets(TSRN_PKEY_PARAM_SEED), p_octets(TSRN_PKEY_PARAM_PRIV),
                                   p_octets(TSRN_PKEY_PARAM_PUB), p_end()};

const TSRN_PARAM *ml_kem_import_types(int selection)
{
    return has_keypair(selection) ? kKeyTypes : nullptr;
}

const TSRN_PARAM *ml_kem_export_types(int selection)
{
    return has_keypair(selection) ? kExportTypes : nullptr;
}

// ---- get_params and set_params ----

// Answers an octet-string entry with len bytes written by fill: a null
// buffer reports the size only; a short one fails.
template <typename Fill> bool put_encoding(TSRN_PARAM *p, size_t len, Fill fill)
{
    if (p->data_type != TSRN_PARAM_OCTET_STRING)
        return false;
    // The size is stored before the buffer is examined, so both a size query and a too short
    // buffer tell the caller what is needed. With an 800-byte ML-KEM-512 public key and a 700-byte
    // buffer, return_size becomes 800 and the call fails.
    p->return_size = len;
    if (p->data == nullptr)
        return true;
    if (p->data_bytes < len)
        return false;
    return fill(static_cast<unsigned char *>(p->data), len) != 0;
}

// AlgorithmIdentifier { id-alg-hkdf-with-sha256 } (RFC 8619).
constexpr unsigned char kKemriKdfAlg[] = {0x30, 0x0d, 0x06, 0x0b, 0x2a, 0x86, 0x48, 0x86,
                                          0xf7, 0x0d, 0x01, 0x09, 0x10, 0x03, 0x1c};

enum GetSlot { kBits, kSecBits, kMaxSize, kCategory, kGSeed, kGPriv, kGPub, kEncPub, kRiType,
               kKdfAlg };
const Key kGetKeys[] = {
    {TSRN_PKEY_PARAM_BITS, kBits},        {TSRN_PKEY_PARAM_SECURITY_BITS, kSecBits},
    {TSRN_PKEY_PARAM_MAX_SIZE, kMaxSize}, {TSRN_PKEY_PARAM_SECURITY_CATEGORY, kCategory},
    {TSRN_PKEY_PARAM_SEED, kGSeed},       {TSRN_PKEY_PARAM_PRIV, kGPriv},
    {TSRN_PKEY_PARAM_PUB, kGPub},         {TSRN_PKEY_PARAM_ENCODED_PUB_KEY, kEncPub},
    {TSRN_PKEY_PARAM_RI_TYPE, kRiType},   {TSRN_PKEY_PARAM_KEMRI_KDF_ALG, kKdfAlg}};

// Fills in the requested entries that the key can answer. Asking for a public key, private key or
// seed that the key does not hold leaves that entry unset and still returns 1, so callers must
// check whether the entry was modified.
int ml_kem_get_params(void *keydata, TSRN_PARAM params[])
{
    auto *key = static_cast<ML_KEM_KEY *>(keydata);
    Decoded d;
    if (key == nullptr || !decode(params, kGetKeys, &d))
        return 0;
    const ML_KEM_VINFO *v = key->vinfo;
    // Decoded keeps const pointers, but the entries come from the writable params argument, so
    // casting the const away is valid here.
    auto get = [](const Decoded &dd, int slot) { return const_cast<TSRN_PARAM *>(dd.p[slot]); };
    const struct {
        int slot;
        int value;
    } ints[] = {{kBits, v->bits},
                {kSecBits, v->secbits},
                {kMaxSize, (int)v->ctext_len},
                {kCategory, v->category},
                {kRiType, 5}};
    for (const auto &i : ints)
        if (get(d, i.slot) != nullptr && !TSRN_PARAM_set_int(get(d, i.slot), i.value))
            return 0;
    if (tsrn_ml_kem_have_pubkey(key)) {
        // Both names yield the same encoding of the public key.
        for (int slot : {kGPub, kEncPub})
            if (get(d, slot) != nullptr &&
                !put_encoding(get(d, slot), v->pubkey_len, [key](unsigned char *o, size_t n) {
                    return tsrn_ml_kem_encode_public_key(o, n, key);
                }))
                return 0;
    }
    if (tsrn_ml_kem_have_prvkey(key) && get(d, kGPriv) != nullptr &&
        !put_encoding(get(d, kGPriv), v->prvkey_len, [key](unsigned char *o, size_t n) {
            return tsrn_ml_kem_encode_private_key(o, n, key);
        }))
        return 0;
    if (tsrn_ml_kem_have_seed(key) && get(d, kGSeed) != nullptr &&
        !put_encoding(get(d, kGSeed), kSeed, [key](unsigned char *o, size_t n) {
            return tsrn_ml_kem_encode_seed(o, n, key);
        }))
        return 0;
    if (get(d, kKdfAlg) != nullptr &&
        !TSRN_PARAM_set_octet_string(get(d, kKdfAlg), kKemriKdfAlg, sizeof(kKemriKdfAlg)))
        return 0;
    return 1;
}

const TSRN_PARAM kGettable[] = {p_int(TSRN_PKEY_PARAM_BITS),
                                p_int(TSRN_PKEY_PARAM_SECURITY_BITS),
                                p_int(TSRN_PKEY_PARAM_MAX_SIZE),
                                p_int(TSRN_PKEY_PARAM_SECURITY_CATEGORY),
                                p_octets(TSRN_PKEY_PARAM_SEED),
                                p_octets(TSRN_PKEY_PARAM_PRIV),
                                p_octets(TSRN_PKEY_PARAM_PUB),
                                p_octets(TSRN_PKEY_PARAM_ENCODED_PUB_KEY),
                                p_int(TSRN_PKEY_PARAM_RI_TYPE),
                                p_octets(TSRN_PKEY_PARAM_KEMRI_KDF_ALG),
                                p_end()};

const TSRN_PARAM *ml_kem_gettable_params(void *)
{
    return kGettable;
}

const Key kSetKeys[] = {{TSRN_PKEY_PARAM_ENCODED_PUB_KEY, 0}};

// The only settable parameter is the encoded public key, which turns an empty key into a
// public-only one. Without it the call succeeds and changes nothing.
int ml_kem_set_params(void *keydata, const TSRN_PARAM params[])
{
    auto *key = static_cast<ML_KEM_KEY *>(keydata);
    Decoded d;
    if (key == nullptr || !decode(params, kSetKeys, &d))
        return 0;
    if (d.p[0] == nullptr)
        return 1;
    const void *pub = nullptr;
    size_t len = 0;
    if (!TSRN_PARAM_get_octet_string_ptr(d.p[0], &pub, &len) || len != key->vinfo->pubkey_len) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY);
        return 0;
    }
    // The same rule as in import: once a public key is present, it cannot be replaced.
    if (tsrn_ml_kem_have_pubkey(key)) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_KEY_IMMUTABLE_ONCE_SET,
                       "Keys are immutable once key material has been loaded or generated");
        return 0;
    }
    return tsrn_ml_kem_parse_public_key(static_cast<const unsigned char *>(pub), len, key);
}

const TSRN_PARAM kSettable[] = {p_octets(TSRN_PKEY_PARAM_ENCODED_PUB_KEY), p_end()};

const TSRN_PARAM *ml_kem_settable_params(void *)
{
    return kSettable;
}

// ---- generation ----

struct MlKemGenCtx {
    void *provctx;
    // Owned by the context: replaced through replace_string and freed in cleanup.
    char *propq;
    int selection;
    int evp_type;
    unsigned char seedbuf[kSeed];
    // Either null or pointing at seedbuf, so it doubles as the mark that a seed is waiting. As it
    // points into its own object, a bytewise copy of the context would refer to the old one.
    unsigned char *seed;
};

const Key kGenKeys[] = {{TSRN_PKEY_PARAM_PROPERTIES, 0}, {TSRN_PKEY_PARAM_SEED, 1}};

int ml_kem_gen_set_params(void *genctx, const TSRN_PARAM params[])
{
    auto *g = static_cast<MlKemGenCtx *>(genctx);
    Decoded d;
    if (g == nullptr || !decode(params, kGenKeys, &d))
        return 0;
    if (d.p[0] != nullptr && !replace_string(&g->propq, d.p[0]))
        return 0;
    if (d.p[1] != nullptr) {
        // The bytes are copied into the context, so the caller's parameters need not outlive this
        // call.
        void *buf = g->seedbuf;
        size_t len = 0;
        if (!TSRN_PARAM_get_octet_string(d.p[1], &buf, sizeof(g->seedbuf), &len) ||
            len != kSeed) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_SEED_LENGTH);
            // A rejected seed also discards one accepted earlier, since both use the same buffer.
            // The wipe has to happen here because cleanup skips the buffer when seed is null.
            TESSARN_wipe(g->seedbuf, sizeof(g->seedbuf));
            g->seed = nullptr;
            return 0;
        }
        g->seed = g->seedbuf;
    }
    return 1;
}

void ml_kem_gen_cleanup(void *genctx)
{
    auto *g = static_cast<MlKemGenCtx *>(genctx);
    if (g == nullptr)
        return;
    // A null seed means the buffer was never filled or was wiped when the pointer was cleared.
    // Code that clears seed must therefore wipe seedbuf too.
    if (g->seed != nullptr)
        TESSARN_wipe(g->seedbuf, sizeof(g->seedbuf));
    TSRN_free(g->propq);
    TSRN_free(g);
}

template <int Type> void *ml_kem_gen_init(void *provctx, int selection, const TSRN_PARAM params[])
{
    // A request for the public half alone is refused. Domain parameters alone are accepted and
    // later make ml_kem_gen return a key without material.
    if (!tsrn_prov_is_running() ||
        (selection & (kPriv | TSRN_KEYMGMT_SELECT_DOMAIN_PARAMETERS)) == 0)
        return nullptr;
    // Zeroed memory leaves propq and seed null, so cleanup works even if the first parameter
    // fails.
    auto *g = static_cast<MlKemGenCtx *>(TSRN_zalloc(sizeof(MlKemGenCtx)));
    if (g == nullptr)
        return nullptr;
    g->provctx = provctx;
    g->selection = selection;
    g->evp_type = Type;
    if (!ml_kem_gen_set_params(g, params)) {
        TESSARN_wipe(g->seedbuf, sizeof(g->seedbuf));
        g->seed = nullptr;
        ml_kem_gen_cleanup(g);
        return nullptr;
    }
    return g;
}

void *ml_kem_gen(void *genctx, TSRN_CALLBACK *, void *)
{
    auto *g = static_cast<MlKemGenCtx *>(genctx);
    // Checked again because init accepts the public half combined with domain parameters, which
    // still asks for a public key without a private one.
    if (!tsrn_prov_is_running() || g == nullptr ||
        (g->selection & TSRN_KEYMGMT_SELECT_KEYPAIR) == kPub)
        return nullptr;
    ML_KEM_KEY *key = tsrn_ml_kem_kmgmt_key_new(g->provctx, g->propq, g->evp_type);
    // Covers two cases: a failed allocation returns null, and a selection without a key part
    // returns the empty key.
    if (key == nullptr || !has_keypair(g->selection))
        return key;
    bool ok;
    if (g->seed != nullptr) {
        ok = tsrn_ml_kem_set_seed(g->seed, kSeed, key) != nullptr;
        if (ok) {
            ok = tsrn_ml_kem_genkey(nullptr, 0, key) != 0;
            // A seed serves one generation. It is wiped even if genkey failed, and a second call
            // on the same context generates a key without it. If set_seed fails, the seed stays
            // until cleanup.
            TESSARN_wipe(g->seedbuf, sizeof(g->seedbuf));
            g->seed = nullptr;
        }
    } else {
        ok = tsrn_ml_kem_genkey(nullptr, 0, key) != 0;
    }
    if (!ok) {
        tsrn_ml_kem_key_free(key);
        return nullptr;
    }
    return key;
}

const TSRN_PARAM kGenSettable[] = {p_octets(TSRN_PKEY_PARAM_SEED),
                                   p_utf8(TSRN_PKEY_PARAM_PROPERTIES), p_end()};

const TSRN_PARAM *ml_kem_gen_settable_params(void *, void *)
{
    return kGenSettable;
}

}  // namespace

// Used by both new and gen, so each key gets the configured flags before any material. It has
// external linkage, unlike the functions above. A null provider context selects a null library
// context.
ML_KEM_KEY *tsrn_ml_kem_kmgmt_key_new(void *provctx, const char *propq, int evp_type)
{
    TSRN_LIB_CTX *libctx = provctx != nullptr ? libctx_of(provctx) : nullptr;
    ML_KEM_KEY *key = tsrn_ml_kem_key_new(libctx, propq, evp_type);
    if (key != nullptr)
        apply_config(key, provctx);
    return key;
}

// Only new and gen_init depend on the parameter set; the other entries are shared. For 768 the
// pasting gives tsrn_ml_kem_768_keymgmt_functions and ML_KEM_768_TYPE. The extern is needed
// because a const object at namespace scope would otherwise be local to this source file, and the
// zero entry ends the table.
#define ML_KEM_KEYMGMT(bits)                                                                       \
    extern const TSRN_DISPATCH_ENTRY tsrn_ml_kem_##bits##_keymgmt_functions[] = {                  \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_NEW, ml_kem_new<ML_KEM_##bits##_TYPE>),                       \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_FREE, ml_kem_free),                                           \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GET_PARAMS, ml_kem_get_params),                               \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GETTABLE_PARAMS, ml_kem_gettable_params),                     \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_SET_PARAMS, ml_kem_set_params),                               \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_SETTABLE_PARAMS, ml_kem_settable_params),                     \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_HAS, ml_kem_has),                                             \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_MATCH, ml_kem_match),                                         \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_VALIDATE, ml_kem_validate),                                   \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_INIT, ml_kem_gen_init<ML_KEM_##bits##_TYPE>),             \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_SET_PARAMS, ml_kem_gen_set_params),                       \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_SETTABLE_PARAMS, ml_kem_gen_settable_params),             \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN, ml_kem_gen),                                             \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_CLEANUP, ml_kem_gen_cleanup),                             \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_LOAD, ml_kem_load),                                           \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_DUP, ml_kem_dup),                                             \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_IMPORT, ml_kem_import),                                       \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_IMPORT_TYPES, ml_kem_import_types),                           \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_EXPORT, ml_kem_export),                                       \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_EXPORT_TYPES, ml_kem_export_types),                           \
        {0, nullptr},                                                                              \
    }

ML_KEM_KEYMGMT(512);
ML_KEM_KEYMGMT(768);
ML_KEM_KEYMGMT(1024);
