// The default provider's SM2 signature: SM3 digests of Z (from the
// distinguishing ID and the public key) and the message, signed and
// verified with EC keys on the SM2 curve; the one-shot entries take the
// caller's digest.
#include <climits>
#include <cstring>

#include "sig_common.h"
#include "tessarn/crypto.h"
#include "tessarn/ec.h"
#include "tessarn/ecdsa.h"
#include "tessarn/evp.h"
#include "tessarn/sm2.h"
#include "tessarn/str.h"
#include "tessarn/core_names.h"

namespace {

using namespace tsrn_sig;

// The distinguishing ID of SM2 in TLS 1.3 (RFC 8998).
constexpr unsigned char kTls13Id[] = {'T', 'L', 'S', 'v', '1', '.', '3', '+', 'G', 'M', '+', 'C',
                                      'i', 'p', 'h', 'e', 'r', '+', 'S', 'u', 'i', 't', 'e'};
constexpr unsigned int kTls13Version = 0x0304;

// One context serves signing and verifying alike; no field records the direction. It owns propq,
// dist_id and digest_ctx outright and holds one reference each on key and digest, which is why
// duplication and freeing treat the two groups differently.
struct Sm2SigCtx {
    TSRN_LIB_CTX *libctx;
    char *propq;
    EC_KEY *key;
    // True from a digest-style init until compute_z runs. While it is false, set_ctx_params
    // refuses a distinguishing ID or a TLS version, because Z has already been hashed or will not
    // be hashed at all.
    bool z_pending;
    char digest_name[kNameMax];
    unsigned char algorithm_id[kAlgIdMax];
    size_t algorithm_id_len;
    EVP_MD *digest;
    EVP_MD_CTX *digest_ctx;
    // Set to 32, the length of an SM3 digest, at creation and not changed by the functions here;
    // callers may only confirm it.
    size_t digest_size;
    unsigned char *dist_id;
    size_t dist_id_len;
    CallOrder order;
};

Sm2SigCtx *cast(void *v)
{
    return static_cast<Sm2SigCtx *>(v);
}

void *sm2sig_newctx(void *provctx, const char *propq)
{
    // The zeroed allocation matters: the owning pointers start out null, so freectx can run at any
    // stage, and z_pending starts false, so an ID is refused until a digest-style init has begun.
    auto *c = static_cast<Sm2SigCtx *>(TSRN_zalloc(sizeof(Sm2SigCtx)));
    if (c == nullptr)
        return nullptr;
    c->libctx = libctx_of(provctx);
    if (!dup_propq(propq, &c->propq)) {
        TSRN_free(c);
        return nullptr;
    }
    c->digest_size = 32;
    TESSARN_strlcpy(c->digest_name, "SM3", sizeof(c->digest_name));
    c->order.reset();
    return c;
}

void sm2sig_freectx(void *vctx)
{
    Sm2SigCtx *c = cast(vctx);
    EVP_MD_CTX_free(c->digest_ctx);
    EVP_MD_free(c->digest);
    EC_KEY_free(c->key);
    TSRN_free(c->propq);
    TSRN_free(c->dist_id);
    TSRN_free(c);
}

// Copies a context in any state, including midway through a message: z_pending, order and the
// algorithm identifier come over with the memcpy, and the running hash is duplicated, so both
// contexts can continue independently.
void *sm2sig_dupctx(void *vctx)
{
    const Sm2SigCtx *src = cast(vctx);
    auto *d = static_cast<Sm2SigCtx *>(TSRN_malloc(sizeof(Sm2SigCtx)));
    if (d == nullptr)
        return nullptr;
    std::memcpy(d, src, sizeof(Sm2SigCtx));
    // After the memcpy these pointers still belong to src. They are cleared before anything can
    // fail, since the error path calls freectx on d and would otherwise release the source's
    // objects.
    d->propq = nullptr;
    d->key = nullptr;
    d->digest = nullptr;
    d->digest_ctx = nullptr;
    d->dist_id = nullptr;
    bool ok = dup_propq(src->propq, &d->propq);
    // Key and digest are shared by reference count, and the pointer is stored only once the count
    // has been taken, so freectx never drops a reference that d does not hold.
    if (ok && src->key != nullptr) {
        ok = EC_KEY_up_ref(src->key) != 0;
        if (ok)
            d->key = src->key;
    }
    if (ok && src->digest != nullptr) {
        ok = EVP_MD_up_ref(src->digest) != 0;
        if (ok)
            d->digest = src->digest;
    }
    if (ok && src->digest_ctx != nullptr) {
        d->digest_ctx = EVP_MD_CTX_dup(src->digest_ctx);
        ok = d->digest_ctx != nullptr;
    }
    if (ok && src->dist_id != nullptr) {
        d->dist_id = static_cast<unsigned char *>(TSRN_memdup(src->dist_id, src->dist_id_len));
        ok = d->dist_id != nullptr;
    }
    if (!ok) {
        sm2sig_freectx(d);
        return nullptr;
    }
    return d;
}

// Fetches the digest on first use and then only checks names against it. A null name accepts the
// current digest; any other name must be one the fetched digest answers to, so a context cannot be
// switched to a different hash here.
int sm2sig_set_mdname(Sm2SigCtx *c, const char *name)
{
    if (c->digest == nullptr) {
        c->digest = EVP_MD_fetch(c->libctx, c->digest_name, c->propq);
        if (c->digest == nullptr)
            return 0;
    }
    if (EVP_MD_is_xof(c->digest)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_XOF_DIGESTS_NOT_ALLOWED);
        return 0;
    }
    if (name == nullptr)
        return 1;
    // The length test comes first so that the strlcpy below cannot truncate: a name of kNameMax
    // characters would leave no room for the terminator.
    if (std::strlen(name) >= kNameMax || !EVP_MD_is_a(c->digest, name)) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "digest=%s", name);
        return 0;
    }
    TESSARN_strlcpy(c->digest_name, name, sizeof(c->digest_name));
    return 1;
}

// Replaces the distinguishing ID by a copy of id (or none).
int set_dist_id(Sm2SigCtx *c, const void *id, size_t len)
{
    // The copy is made before the old ID is freed, so a failed allocation leaves the previous ID
    // in place. A null or empty id leaves copy null, which clears the stored ID and sets its
    // length to 0.
    unsigned char *copy = nullptr;
    if (id != nullptr && len > 0) {
        copy = static_cast<unsigned char *>(TSRN_memdup(id, len));
        if (copy == nullptr)
            return 0;
    }
    TSRN_free(c->dist_id);
    c->dist_id = copy;
    c->dist_id_len = copy != nullptr ? len : 0;
    return 1;
}

// Slot numbers shared by both key tables: decode files each recognised parameter under its slot,
// and the code reads it back as d.p[slot]. A slot missing from the table passed to decode must not
// be relied on in that function.
enum { kDistId, kTlsVersion, kDigestSize, kDigest, kAlgId };

constexpr Key kSetKeys[] = {{TSRN_SIGNATURE_PARAM_DISTID, kDistId, kSingle},
                            {TSRN_SIGNATURE_PARAM_TLS_VERSION, kTlsVersion, kSingle},
                            {TSRN_SIGNATURE_PARAM_DIGEST_SIZE, kDigestSize, kSingle},
                            {TSRN_SIGNATURE_PARAM_DIGEST, kDigest, kSingle}};
constexpr Key kGetKeys[] = {{TSRN_SIGNATURE_PARAM_ALGORITHM_ID, kAlgId, kSingle},
                            {TSRN_SIGNATURE_PARAM_DIGEST_SIZE, kDigestSize, kSingle},
                            {TSRN_SIGNATURE_PARAM_DIGEST, kDigest, kSingle}};

// Settings are applied one after the other, not as a unit: if an ID is accepted and the digest
// size after it is rejected, the call returns 0 but the new ID stays.
int sm2sig_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    Sm2SigCtx *c = cast(vctx);
    Decoded d;
    if (c == nullptr || !decode(params, kSetKeys, &d))
        return 0;
    if (d.p[kDistId] != nullptr) {
        const void *id = nullptr;
        size_t len = 0;
        if (!c->z_pending)
            return 0;
        // A zero-length parameter skips the pointer lookup and reaches set_dist_id with a null id,
        // which removes the stored ID.
        if (d.p[kDistId]->data_bytes > 0
            && !TSRN_PARAM_get_octet_string_ptr(d.p[kDistId], &id, &len))
            return 0;
        if (!set_dist_id(c, id, len))
            return 0;
    } else if (d.p[kTlsVersion] != nullptr) {
        // Looked at only when no explicit ID was given, so a caller's own ID wins over the TLS
        // one. Version 0x0304 installs the 23-byte TLS 1.3 ID; any other version is accepted and
        // changes nothing, though z_pending is still required.
        unsigned int version = 0;
        if (!c->z_pending || !TSRN_PARAM_get_uint(d.p[kTlsVersion], &version))
            return 0;
        if (version == kTls13Version && !set_dist_id(c, kTls13Id, sizeof(kTls13Id)))
            return 0;
    }
    if (d.p[kDigestSize] != nullptr) {
        size_t size = 0;
        // The size can be confirmed but not chosen: 32 passes, 20 fails.
        if (!TSRN_PARAM_get_size_t(d.p[kDigestSize], &size) || size != c->digest_size)
            return 0;
    }
    if (d.p[kDigest] != nullptr) {
        char *name = nullptr;
        if (!TSRN_PARAM_get_utf8_string(d.p[kDigest], &name, 0))
            return 0;
        int ok = sm2sig_set_mdname(c, name);
        TSRN_free(name);
        return ok;
    }
    return 1;
}

const TSRN_PARAM *sm2sig_settable(void *, void *)
{
    static const TSRN_PARAM list[] = {
        p_size(TSRN_SIGNATURE_PARAM_DIGEST_SIZE), p_utf8(TSRN_SIGNATURE_PARAM_DIGEST),
        p_octets(TSRN_SIGNATURE_PARAM_DISTID), p_uint(TSRN_SIGNATURE_PARAM_TLS_VERSION), p_end()};
    return list;
}

int sm2sig_get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    Sm2SigCtx *c = cast(vctx);
    Decoded d;
    if (c == nullptr || !decode(params, kGetKeys, &d))
        return 0;
    // Decoded hands out const pointers, but here they refer to the caller's writable params array,
    // so the cast only restores the access the caller gave.
    auto p = [&](int slot) { return const_cast<TSRN_PARAM *>(d.p[slot]); };
    if (p(kAlgId) != nullptr
        && !TSRN_PARAM_set_octet_string(p(kAlgId), c->algorithm_id, c->algorithm_id_len))
        return 0;
    if (p(kDigestSize) != nullptr && !TSRN_PARAM_set_size_t(p(kDigestSize), c->digest_size))
        return 0;
    // Before the first fetch there is no digest object to ask, so the stored name is reported
    // instead.
    if (p(kDigest) != nullptr
        && !TSRN_PARAM_set_utf8_string(
            p(kDigest), c->digest != nullptr ? EVP_MD_get0_name(c->digest) : c->digest_name))
        return 0;
    return 1;
}

const TSRN_PARAM *sm2sig_gettable(void *, void *)
{
    static const TSRN_PARAM list[] = {p_octets(TSRN_SIGNATURE_PARAM_ALGORITHM_ID),
                                      p_size(TSRN_SIGNATURE_PARAM_DIGEST_SIZE),
                                      p_utf8(TSRN_SIGNATURE_PARAM_DIGEST), p_end()};
    return list;
}

// Common part of every init. A null key means keep the one from an earlier init, and fails if
// there is none. The distinguishing ID is not reset, so it also carries over unless params replace
// it.
int sm2sig_signature_init(void *vctx, void *vkey, const TSRN_PARAM params[])
{
    Sm2SigCtx *c = cast(vctx);
    if (c == nullptr)
        return 0;
    auto *key = static_cast<EC_KEY *>(vkey);
    if (key != nullptr) {
        // The new reference is taken before the old key is released, so passing the key the
        // context already holds cannot destroy it in between.
        if (!EC_KEY_up_ref(key))
            return 0;
        EC_KEY_free(c->key);
        c->key = key;
    } else if (c->key == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_NO_KEY_SET);
        return 0;
    }
    c->order.reset();
    return sm2sig_set_ctx_params(c, params);
}

// sign_init and verify_init: the caller hands over the digest, so no ID
// may be set.
int sm2sig_plain_init(void *vctx, void *key, const TSRN_PARAM params[])
{
    Sm2SigCtx *c = cast(vctx);
    if (c == nullptr)
        return 0;
    // Must precede the shared init, which applies params: with the flag false, an ID or TLS
    // version among them makes the init fail.
    c->z_pending = false;
    return sm2sig_signature_init(c, key, params);
}

// Prepares hashing for both signing and verifying. Z is not computed here but left to the first
// update or the final call, so the ID can still be set after this returns.
int sm2sig_digest_signverify_init(void *vctx, const char *mdname, void *key,
                                  const TSRN_PARAM params[])
{
    Sm2SigCtx *c = cast(vctx);
    if (c == nullptr)
        return 0;
    // Set before the shared init so that an ID passed in params is accepted.
    c->z_pending = true;
    // sm2sig_set_mdname is needed even when mdname is null, because it fetches the digest that the
    // lines below use.
    if (!sm2sig_signature_init(c, key, params) || !sm2sig_set_mdname(c, mdname))
        return 0;
    // The hash context is kept across inits; only the first one allocates it.
    if (c->digest_ctx == nullptr) {
        c->digest_ctx = EVP_MD_CTX_new();
        if (c->digest_ctx == nullptr)
            return 0;
    }
    const int nid = EVP_MD_is_a(c->digest, "SM3") ? TSRN_NID_SM3 : 0;
    c->algorithm_id_len = write_algid(c->algorithm_id, [&](WPACKET *pkt) {
        return tsrn_DER_w_algorithmIdentifier_SM2_with_MD(pkt, DER_NO_CONTEXT, c->key, nid);
    });
    return EVP_DigestInit_with_params(c->digest_ctx, c->digest, params);
}

// Feeds Z into the digest before the first message byte.
int compute_z(Sm2SigCtx *c)
{
    if (!c->z_pending)
        return 1;
    // From here on the ID is fixed, and later updates go straight to the message bytes.
    c->z_pending = false;
    unsigned char z[kMaxDigest];
    if (c->digest_size > sizeof(z))
        return 0;
    return tsrn_sm2_compute_z_digest(z, c->digest, c->dist_id, c->dist_id_len, c->key)
           && EVP_DigestUpdate(c->digest_ctx, z, c->digest_size);
}

// Signs a finished digest, not a message: tbslen must equal digest_size, so 32 bytes. With sig
// null it only reports the largest signature size for the key; the real length, set after signing,
// may be smaller because the DER encoding varies.
int sm2sig_sign(void *vctx, unsigned char *sig, size_t *siglen, size_t sigsize,
                const unsigned char *tbs, size_t tbslen)
{
    Sm2SigCtx *c = cast(vctx);
    const int max = c->key != nullptr ? ECDSA_size(c->key) : 0;
    if (max <= 0)
        return 0;
    if (sig == nullptr) {
        *siglen = static_cast<size_t>(max);
        return 1;
    }
    // The buffer must hold the maximum size, even if the signature would turn out shorter. The
    // INT_MAX test guards the narrowing cast below.
    if (sigsize < static_cast<size_t>(max)
        || (c->digest_size != 0 && tbslen != c->digest_size) || tbslen > INT_MAX)
        return 0;
    unsigned int written = 0;
    if (tsrn_sm2_internal_sign(tbs, static_cast<int>(tbslen), sig, &written, c->key) < 1)
        return 0;
    *siglen = written;
    return 1;
}

int sm2sig_verify(void *vctx, const unsigned char *sig, size_t siglen, const unsigned char *tbs,
                  size_t tbslen)
{
    Sm2SigCtx *c = cast(vctx);
    if ((c->digest_size != 0 && tbslen != c->digest_size) || tbslen > INT_MAX
        || siglen > INT_MAX || c->key == nullptr)
        return 0;
    return tsrn_sm2_internal_verify(tbs, static_cast<int>(tbslen), sig, static_cast<int>(siglen),
                                    c->key);
}

int sm2sig_update(void *vctx, const unsigned char *data, size_t len)
{
    Sm2SigCtx *c = cast(vctx);
    // The order check comes before compute_z, so a refused update neither hashes Z nor closes the
    // window for setting the ID. An accepted update does both, even when len is 0.
    if (c == nullptr || c->digest_ctx == nullptr || !c->order.may_update() || !compute_z(c))
        return 0;
    return EVP_DigestUpdate(c->digest_ctx, data, len);
}

int finish_digest(Sm2SigCtx *c, unsigned char *dig, unsigned int *dlen)
{
    const int size = EVP_MD_get_size(c->digest);
    // compute_z is called here too for a message without any update: the digest then covers Z
    // alone. The size check comes first because dig, supplied by the final functions, holds
    // kMaxDigest bytes.
    if (size <= 0 || size > static_cast<int>(kMaxDigest) || !compute_z(c))
        return 0;
    return EVP_DigestFinal_ex(c->digest_ctx, dig, dlen);
}

int sm2sig_digest_sign_final(void *vctx, unsigned char *sig, size_t *siglen, size_t sigsize)
{
    Sm2SigCtx *c = cast(vctx);
    if (c == nullptr || c->digest_ctx == nullptr)
        return 0;
    // A size query returns before the order check and the hash, so the caller can ask for the
    // length, allocate, and then call again to sign the same message.
    if (sig == nullptr)
        return sm2sig_sign(c, nullptr, siglen, 0, nullptr, 0);
    if (!c->order.may_final())
        return 0;
    unsigned char dig[kMaxDigest];
    unsigned int dlen = 0;
    if (!finish_digest(c, dig, &dlen))
        return 0;
    // Marked finished before signing, since the hash is already consumed at this point whether or
    // not sm2sig_sign succeeds.
    c->order.finished();
    return sm2sig_sign(c, sig, siglen, sigsize, dig, dlen);
}

int sm2sig_digest_verify_final(void *vctx, const unsigned char *sig, size_t siglen)
{
    Sm2SigCtx *c = cast(vctx);
    if (c == nullptr || c->digest_ctx == nullptr || !c->order.may_final())
        return 0;
    unsigned char dig[kMaxDigest];
    unsigned int dlen = 0;
    if (!finish_digest(c, dig, &dlen))
        return 0;
    c->order.finished();
    return sm2sig_verify(c, sig, siglen, dig, dlen);
}

}  // namespace

// The extern is needed because a const object at namespace scope otherwise has internal linkage in
// C++. Signing and verifying share their init and update entries; the zero entry ends the table.
extern const TSRN_DISPATCH_ENTRY tsrn_sm2_signature_functions[] = {
    TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_NEWCTX, sm2sig_newctx),
    TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_SIGN_INIT, sm2sig_plain_init),
    TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_SIGN, sm2sig_sign),
    TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_VERIFY_INIT, sm2sig_plain_init),
    TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_VERIFY, sm2sig_verify),
    TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_DIGEST_SIGN_INIT, sm2sig_digest_signverify_init),
    TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_DIGEST_SIGN_UPDATE, sm2sig_update),
    TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_DIGEST_SIGN_FINAL, sm2sig_digest_sign_final),
    TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_DIGEST_VERIFY_INIT, sm2sig_digest_signverify_init),
    TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_DIGEST_VERIFY_UPDATE, sm2sig_update),
    TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_DIGEST_VERIFY_FINAL, sm2sig_digest_verify_final),
    TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_FREECTX, sm2sig_freectx),
    TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_DUPCTX, sm2sig_dupctx),
    TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_GET_CTX_PARAMS, sm2sig_get_ctx_params),
    TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_GETTABLE_CTX_PARAMS, sm2sig_gettable),
    TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_SET_CTX_PARAMS, sm2sig_set_ctx_params),
    TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_SETTABLE_CTX_PARAMS, sm2sig_settable),
    TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_GET_CTX_MD_PARAMS, DigestParamsOf<Sm2SigCtx>::get),
    TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_GETTABLE_CTX_MD_PARAMS, DigestParamsOf<Sm2SigCtx>::gettable),
    TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_SET_CTX_MD_PARAMS, DigestParamsOf<Sm2SigCtx>::set),
    TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_SETTABLE_CTX_MD_PARAMS, DigestParamsOf<Sm2SigCtx>::settable),
    {0, nullptr},
};
