// ECDH key exchange over EC keys: the x-coordinate of the shared point,
// with or without cofactor multiplication, optionally through the X9.63 KDF,
// or turned straight into a symmetric key object.
#include <cstring>

#include "../common/param_reader.h"
#include "../digests/digest_common.h"
#include "crypto/prov_util.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"
#include "tessarn/proverr.h"
#include "../prov_ctx.h"
#include "exch_kdf.h"
#include "crypto/ec.h"
#include "tessarn/core_dispatch_pkey.h"
#include "tessarn/ec.h"
#include "tessarn/core_names.h"

namespace {

using tsrn_prov::decode;
using tsrn_prov::Decoded;
using tsrn_prov::Key;

// An EcdhCtx carries one exchange from creation to the shared secret: init stores the own key,
// set_peer stores a peer key on the same curve, and derive reads both. Init has to come first,
// because set_peer compares the peer's curve with the stored key's. Parameters, given at init or
// later, choose the cofactor mode and whether the caller gets the raw x-coordinate or KDF output
// made from it. Both key pointers are counted references, so the context frees its own and a
// duplicate takes new ones. The symmetric-key path runs the ordinary derive into a secure buffer
// and hands the bytes to an import callback.
enum KdfType { kKdfNone = 0, kKdfX963 = 1 };

struct EcdhCtx {
    TSRN_LIB_CTX *libctx;
    EC_KEY *k;
    EC_KEY *peerk;
    // -1 follows the cofactor flag of k; 0 turns cofactor multiplication off and 1 turns it on,
    // whatever that flag says.
    int cofactor_mode;
    // Holds a KdfType value as a plain int because read_kdf_type writes 0 or 1 through an int
    // pointer; the enum's numbers must stay equal to those.
    int kdf_type;
    tsrn_exch::KdfSettings kdf;
};

void *ecdh_newctx(void *provctx)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *c = static_cast<EcdhCtx *>(TSRN_zalloc(sizeof(EcdhCtx)));
    if (c == nullptr)
        return nullptr;
    c->libctx = tsrn_prov::libctx_of(provctx);
    // Zeroed memory already gives null keys and empty KDF settings, but 0 would mean "cofactor
    // off", so the follow-the-key default has to be written.
    c->cofactor_mode = -1;
    c->kdf_type = kKdfNone;
    return c;
}

// Accepts null and half-filled contexts, which lets ecdh_dupctx use it to undo a failed copy. Keys
// are dropped by reference count, so other holders keep theirs.
void ecdh_freectx(void *vctx)
{
    auto *c = static_cast<EcdhCtx *>(vctx);
    if (c == nullptr)
        return;
    EC_KEY_free(c->k);
    EC_KEY_free(c->peerk);
    tsrn_exch::release(&c->kdf);
    TSRN_free(c);
}

// Each value is the slot paired with a name in kSetKeys and also the index used on d.p, so the
// enum and the table must change together.
enum SetSlot { kCofactor, kKdfTypeSlot, kDigest, kDigestProps, kOutlen, kUkm };

const Key kSetKeys[] = {{TSRN_EXCHANGE_PARAM_ECDH_COFACTOR_MODE, kCofactor},
                        {TSRN_EXCHANGE_PARAM_KDF_TYPE, kKdfTypeSlot},
                        {TSRN_EXCHANGE_PARAM_KDF_DIGEST, kDigest},
                        {TSRN_EXCHANGE_PARAM_KDF_DIGEST_PROPS, kDigestProps},
                        {TSRN_EXCHANGE_PARAM_KDF_OUTLEN, kOutlen},
                        {TSRN_EXCHANGE_PARAM_KDF_UKM, kUkm}};

// Null params succeeds and changes nothing. Entries are stored one by one as they pass, so a
// failure leaves the earlier ones in force: mode 1 followed by an unknown KDF type returns 0 with
// cofactor_mode already 1.
int ecdh_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    auto *c = static_cast<EcdhCtx *>(vctx);
    if (c == nullptr)
        return 0;
    if (params == nullptr)
        return 1;
    Decoded d;
    if (!decode(params, kSetKeys, &d))
        return 0;
    if (d.p[kCofactor] != nullptr) {
        int mode = 0;
        // Reading into a local first keeps the old mode when the value is out of range, such as 2.
        if (!TSRN_PARAM_get_int(d.p[kCofactor], &mode) || mode < -1 || mode > 1)
            return 0;
        c->cofactor_mode = mode;
    }
    if (d.p[kKdfTypeSlot] != nullptr && !tsrn_exch::read_kdf_type(d.p[kKdfTypeSlot], "X963KDF", &c->kdf_type))
        return 0;
    // The property query is read only along with a digest name; without one it has no effect.
    if (d.p[kDigest] != nullptr &&
        !tsrn_exch::set_digest(&c->kdf, c->libctx, d.p[kDigest], d.p[kDigestProps]))
        return 0;
    if (d.p[kOutlen] != nullptr && !TSRN_PARAM_get_size_t(d.p[kOutlen], &c->kdf.outlen))
        return 0;
    if (d.p[kUkm] != nullptr && !tsrn_exch::set_ukm(&c->kdf, d.p[kUkm], false))
        return 0;
    return 1;
}

int ecdh_init(void *vctx, void *vecdh, const TSRN_PARAM params[])
{
    auto *c = static_cast<EcdhCtx *>(vctx);
    auto *key = static_cast<EC_KEY *>(vecdh);
    // The reference is taken as the last test, so a refusal by an earlier one leaves no count to
    // undo.
    if (!tsrn_prov_is_running() || c == nullptr || key == nullptr ||
        EC_KEY_get0_group(key) == nullptr || !EC_KEY_up_ref(key))
        return 0;
    // The new reference is already held here, so initialising again with the same key cannot free
    // it in between.
    EC_KEY_free(c->k);
    c->k = key;
    // A context can be initialised repeatedly, so mode and KDF type return to their defaults
    // before params is applied. The digest, keying material and output length in kdf stay unless
    // params replaces them.
    c->cofactor_mode = -1;
    c->kdf_type = kKdfNone;
    return ecdh_set_ctx_params(c, params);
}

int ecdh_match_params(const EC_KEY *own, const EC_KEY *peer)
{
    BN_CTX *ctx = BN_CTX_create_in_libctx(tsrn_ec_key_get_libctx(own));
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_PROV, ERR_R_BN_LIB);
        return 0;
    }
    const EC_GROUP *a = EC_KEY_get0_group(own), *b = EC_KEY_get0_group(peer);
    // EC_GROUP_cmp gives 0 only for equal groups; a difference and an internal error both count as
    // a mismatch.
    const int ok = a != nullptr && b != nullptr && EC_GROUP_cmp(a, b, ctx) == 0;
    BN_CTX_release(ctx);
    if (!ok)
        ERR_raise(ERR_LIB_PROV, PROV_R_MISMATCHING_DOMAIN_PARAMETERS);
    return ok;
}

// Fails until ecdh_init has stored a key. The old peer is released only after the new one has
// passed the curve check and been referenced, so a refused peer leaves the context as it was.
int ecdh_set_peer(void *vctx, void *vpeer)
{
    auto *c = static_cast<EcdhCtx *>(vctx);
    auto *peer = static_cast<EC_KEY *>(vpeer);
    if (!tsrn_prov_is_running() || c == nullptr || peer == nullptr || c->k == nullptr ||
        !ecdh_match_params(c->k, peer) || !EC_KEY_up_ref(peer))
        return 0;
    EC_KEY_free(c->peerk);
    c->peerk = peer;
    return 1;
}

// The shared x-coordinate's length: the field size in bytes.
size_t plain_size(const EcdhCtx *c)
{
    // Rounds the field's bit count up to whole bytes: 256 bits give 32, and 521 bits give (521 +
    // 7) / 8 = 66. Needs c->k to be set.
    return ((size_t)EC_GROUP_get_degree(EC_KEY_get0_group(c->k)) + 7) / 8;
}

// Returns the raw x-coordinate. Both keys are required even for a size query with a null secret,
// since the size comes from the own key's group.
int plain_derive(EcdhCtx *c, unsigned char *secret, size_t *psecretlen, size_t outlen)
{
    if (c->k == nullptr || c->peerk == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_KEY);
        return 0;
    }
    const size_t size = plain_size(c);
    if (secret == nullptr) {
        *psecretlen = size;
        return 1;
    }
    const BIGNUM *cofactor = EC_GROUP_get0_cofactor(EC_KEY_get0_group(c->k));
    if (cofactor == nullptr)
        return 0;
    // Puts the key's flag on the same 0/1 scale as cofactor_mode so that the two can be compared.
    const int key_mode = (EC_KEY_get_flags(c->k) & EC_KEY_FLAG_COFACTOR_ECDH) != 0 ? 1 : 0;
    // The stored key itself serves when the mode is -1, when mode and flag agree, or when the
    // cofactor is 1, because multiplying by 1 changes nothing. P-256 with mode 1 and a clear flag
    // therefore needs no copy.
    const EC_KEY *use = c->k;
    EC_KEY *copy = nullptr;
    // The stored key is never changed: another mode works on a copy.
    if (c->cofactor_mode != -1 && c->cofactor_mode != key_mode && !BN_test_one(cofactor)) {
        if ((copy = EC_KEY_dup(c->k)) == nullptr)
            return 0;
        if (c->cofactor_mode == 1)
            EC_KEY_set_flags(copy, EC_KEY_FLAG_COFACTOR_ECDH);
        else
            EC_KEY_clear_flags(copy, EC_KEY_FLAG_COFACTOR_ECDH);
        use = copy;
    }
    // A short buffer shortens the secret and is not an error: with a 32-byte field, outlen 16 asks
    // for 16 bytes and outlen 64 for 32.
    const size_t want = outlen < size ? outlen : size;
    const int n = ECDH_compute_key(secret, want, EC_KEY_get0_public_key(c->peerk), use, nullptr);
    // Runs before the result is tested so that both outcomes free the copy; it is null, and the
    // call harmless, when the stored key was used.
    EC_KEY_free(copy);
    if (n <= 0)
        return 0;
    *psecretlen = (size_t)n;
    return 1;
}

// Feeds the x-coordinate from plain_derive to the X9.63 KDF. Unlike the plain path, the size query
// needs no keys, as the length is the configured kdf.outlen, and a buffer shorter than that is an
// error.
int x963_derive(EcdhCtx *c, unsigned char *secret, size_t *psecretlen, size_t outlen)
{
    if (secret == nullptr) {
        *psecretlen = c->kdf.outlen;
        return 1;
    }
    if (outlen < c->kdf.outlen) {
        ERR_raise(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    if (c->k == nullptr || c->peerk == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_KEY);
        return 0;
    }
    if (c->kdf.md == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST);
        return 0;
    }
    // The intermediate secret gets a buffer of the full field size, so plain_derive cannot shorten
    // it and the KDF sees the whole coordinate.
    const size_t zlen = plain_size(c);
    auto *z = static_cast<unsigned char *>(TSRN_secure_malloc(zlen));
    if (z == nullptr)
        return 0;
    size_t got = 0;
    int ok = plain_derive(c, z, &got, zlen) &&
             tsrn_ecdh_x963_kdf(secret, c->kdf.outlen, z, got, c->kdf.ukm, c->kdf.ukmlen,
                                c->kdf.md, c->libctx, nullptr);
    if (ok)
        *psecretlen = c->kdf.outlen;
    // The raw coordinate is wiped whether or not the KDF succeeded.
    TSRN_secure_clear_free(z, zlen);
    return ok;
}

// Sends the call to the path chosen by kdf_type. For both paths a null secret asks only for the
// length.
int ecdh_derive(void *vctx, unsigned char *secret, size_t *psecretlen, size_t outlen)
{
    auto *c = static_cast<EcdhCtx *>(vctx);
    if (!tsrn_prov_is_running() || c == nullptr || psecretlen == nullptr)
        return 0;
    switch (c->kdf_type) {
    case kKdfNone:
        return plain_derive(c, secret, psecretlen, outlen);
    case kKdfX963:
        return x963_derive(c, secret, psecretlen, outlen);
    default:
        return 0;
    }
}

// Derives exactly keylen bytes and turns them into a key object through import_fn; returns null if
// the exchange yields another length.
void *ecdh_derive_skey(void *vctx, const char *, void *provctx, TSRN_FUNC_PTR import_fn,
                       size_t keylen, const TSRN_PARAM *)
{
    auto *c = static_cast<EcdhCtx *>(vctx);
    auto *import = reinterpret_cast<void *(*)(void *, int, const TSRN_PARAM *)>(import_fn);
    if (c == nullptr || import == nullptr || keylen == 0)
        return nullptr;
    // The buffer is sized by what the exchange can produce and not by keylen, which is only the
    // requested length.
    size_t size = 0;
    if (c->kdf_type == kKdfNone) {
        if (!plain_derive(c, nullptr, &size, 0))
            return nullptr;
    } else if (c->kdf_type == kKdfX963) {
        size = c->kdf.outlen;
    } else {
        return nullptr;
    }
    // Asks for at least one byte, so that a null result means an allocation failure and not a
    // configured length of 0.
    auto *buf = static_cast<unsigned char *>(TSRN_secure_malloc(size == 0 ? 1 : size));
    if (buf == nullptr)
        return nullptr;
    size_t got = 0;
    void *key = nullptr;
    // keylen goes in as the buffer size although buf holds size bytes; neither path writes more
    // than size. With a 32-byte field and no KDF, keylen 16 gives 16 bytes, while keylen 48 gives
    // 32 and is refused. With the KDF, keylen must equal kdf.outlen.
    if (ecdh_derive(c, buf, &got, keylen) && got == keylen) {
        TSRN_PARAM params[] = {
            TSRN_PARAM_construct_octet_string(TSRN_EXCHANGE_PARAM_RAW_BYTES, buf, got),
            TSRN_PARAM_construct_end()};
        // The parameter points into buf, which is wiped right afterwards, so the callback must
        // take its own copy before it returns.
        key = import(provctx, TSRN_SKEYMGMT_SELECT_SECRET_KEY, params);
    }
    TSRN_secure_clear_free(buf, size == 0 ? 1 : size);
    return key;
}

void *ecdh_dupctx(void *vctx)
{
    const auto *src = static_cast<const EcdhCtx *>(vctx);
    if (!tsrn_prov_is_running() || src == nullptr)
        return nullptr;
    auto *c = static_cast<EcdhCtx *>(TSRN_zalloc(sizeof(EcdhCtx)));
    if (c == nullptr)
        return nullptr;
    *c = *src;
    // The struct copy brought over src's pointers without references. They are cleared here so
    // that a failure below cannot make ecdh_freectx release keys that src still owns.
    c->k = nullptr;
    c->peerk = nullptr;
    // Must come before any exit through ecdh_freectx: it first overwrites the borrowed digest and
    // keying-material pointers, then fills in owned ones.
    bool ok = tsrn_exch::dup(&c->kdf, src->kdf);
    if (ok && src->k != nullptr)
        ok = EC_KEY_up_ref(src->k) && (c->k = src->k) != nullptr;
    if (ok && src->peerk != nullptr)
        ok = EC_KEY_up_ref(src->peerk) && (c->peerk = src->peerk) != nullptr;
    if (!ok) {
        ecdh_freectx(c);
        return nullptr;
    }
    return c;
}

enum GetSlot { kGetCofactor, kGetKdfType, kGetDigest, kGetOutlen, kGetUkm };

const Key kGetKeys[] = {{TSRN_EXCHANGE_PARAM_ECDH_COFACTOR_MODE, kGetCofactor},
                        {TSRN_EXCHANGE_PARAM_KDF_TYPE, kGetKdfType},
                        {TSRN_EXCHANGE_PARAM_KDF_DIGEST, kGetDigest},
                        {TSRN_EXCHANGE_PARAM_KDF_OUTLEN, kGetOutlen},
                        {TSRN_EXCHANGE_PARAM_KDF_UKM, kGetUkm}};

int ecdh_get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    auto *c = static_cast<EcdhCtx *>(vctx);
    Decoded d;
    if (c == nullptr || !decode(params, kGetKeys, &d))
        return 0;
    auto at = [&](int slot) { return const_cast<TSRN_PARAM *>(d.p[slot]); };
    if (at(kGetCofactor) != nullptr) {
        int mode = c->cofactor_mode;
        // Reports the effective mode: -1 is resolved to 0 or 1 from the key's flag, and is
        // returned as -1 only while no key is set.
        if (mode == -1 && c->k != nullptr)
            mode = (EC_KEY_get_flags(c->k) & EC_KEY_FLAG_COFACTOR_ECDH) != 0 ? 1 : 0;
        if (!TSRN_PARAM_set_int(at(kGetCofactor), mode))
            return 0;
    }
    if (at(kGetKdfType) != nullptr) {
        // These are the strings that ecdh_set_ctx_params accepts, the empty one standing for no
        // KDF, so a value read here can be set again.
        const char *name = c->kdf_type == kKdfNone   ? ""
                           : c->kdf_type == kKdfX963 ? "X963KDF"
                                                     : nullptr;
        if (name == nullptr || !TSRN_PARAM_set_utf8_string(at(kGetKdfType), name))
            return 0;
    }
    if (!tsrn_exch::get(c->kdf, at(kGetDigest), at(kGetOutlen), at(kGetUkm)))
        return 0;
    return 1;
}

// Advertises the names in kSetKeys with their types; a new parameter needs an entry in both.
const TSRN_PARAM ecdh_settable[] = {
    {TSRN_EXCHANGE_PARAM_ECDH_COFACTOR_MODE, TSRN_PARAM_INTEGER, nullptr, 0, 0},
    {TSRN_EXCHANGE_PARAM_KDF_TYPE, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {TSRN_EXCHANGE_PARAM_KDF_DIGEST, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {TSRN_EXCHANGE_PARAM_KDF_DIGEST_PROPS, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {TSRN_EXCHANGE_PARAM_KDF_OUTLEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {TSRN_EXCHANGE_PARAM_KDF_UKM, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0}};
// Mirrors kGetKeys. The keying material is an octet pointer here, not a string: the caller
// receives the address of the context's own bytes, valid until they are replaced or the context is
// freed.
const TSRN_PARAM ecdh_gettable[] = {
    {TSRN_EXCHANGE_PARAM_ECDH_COFACTOR_MODE, TSRN_PARAM_INTEGER, nullptr, 0, 0},
    {TSRN_EXCHANGE_PARAM_KDF_TYPE, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {TSRN_EXCHANGE_PARAM_KDF_DIGEST, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {TSRN_EXCHANGE_PARAM_KDF_OUTLEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {TSRN_EXCHANGE_PARAM_KDF_UKM, TSRN_PARAM_OCTET_PTR, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0}};

const TSRN_PARAM *ecdh_settable_ctx_params(void *, void *)
{
    return ecdh_settable;
}

const TSRN_PARAM *ecdh_gettable_ctx_params(void *, void *)
{
    return ecdh_gettable;
}

// The cast drops the signature, so the compiler cannot check that a function fits the ID it is
// listed under.
#define FN(f) reinterpret_cast<TSRN_FUNC_PTR>(f)

}  // namespace

// A const object at namespace scope is local to its file by default; extern makes the table
// visible to the provider's algorithm rows. The zero entry ends it.
extern const TSRN_DISPATCH_ENTRY tsrn_ecdh_keyexch_functions[] = {
    {TSRN_FUNC_KEYEXCH_NEWCTX, FN(ecdh_newctx)},
    {TSRN_FUNC_KEYEXCH_INIT, FN(ecdh_init)},
    {TSRN_FUNC_KEYEXCH_DERIVE, FN(ecdh_derive)},
    {TSRN_FUNC_KEYEXCH_DERIVE_SKEY, FN(ecdh_derive_skey)},
    {TSRN_FUNC_KEYEXCH_SET_PEER, FN(ecdh_set_peer)},
    {TSRN_FUNC_KEYEXCH_FREECTX, FN(ecdh_freectx)},
    {TSRN_FUNC_KEYEXCH_DUPCTX, FN(ecdh_dupctx)},
    {TSRN_FUNC_KEYEXCH_SET_CTX_PARAMS, FN(ecdh_set_ctx_params)},
    {TSRN_FUNC_KEYEXCH_SETTABLE_CTX_PARAMS, FN(ecdh_settable_ctx_params)},
    {TSRN_FUNC_KEYEXCH_GET_CTX_PARAMS, FN(ecdh_get_ctx_params)},
    {TSRN_FUNC_KEYEXCH_GETTABLE_CTX_PARAMS, FN(ecdh_gettable_ctx_params)},
    {0, nullptr},
};
