// Finite-field Diffie-Hellman key exchange: the shared value unpadded or
// padded to the prime's size, optionally through the X9.42 (ASN.1) KDF.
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
#include "tessarn/core_dispatch_pkey.h"
#include "tessarn/dh.h"
#include "tessarn/ffc.h"
#include "tessarn/core_names.h"

namespace {

using tsrn_prov::decode;
using tsrn_prov::Decoded;
using tsrn_prov::Key;

// Selects the branch in dh_derive: the raw shared value, or that value run through the X9.42 KDF.
// dh_init goes back to kKdfNone.
enum KdfType { kKdfNone = 0, kKdfX942 = 1 };

// State of one exchange. dh_init must come before dh_set_peer, which checks the peer against dh,
// and both keys must be present before a derive. The context holds its own reference to each key
// and owns kdf_cekalg and the KDF settings; libctx is borrowed from the provider.
struct DhCtx {
    TSRN_LIB_CTX *libctx;
    DH *dh;
    DH *dhpeer;
    // Matters only without a KDF; the X9.42 path pads whatever this says.
    unsigned int pad : 1;
    int kdf_type;
    tsrn_exch::KdfSettings kdf;
    // Null when unset or set to an empty name; dh_get_ctx_params reports both as "".
    char *kdf_cekalg;
};

// Zeroed memory gives the starting state: no keys, no padding, no digest and a KDF output length
// of 0.
void *dh_newctx(void *provctx)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *c = static_cast<DhCtx *>(TSRN_zalloc(sizeof(DhCtx)));
    if (c == nullptr)
        return nullptr;
    c->libctx = tsrn_prov::libctx_of(provctx);
    c->kdf_type = kKdfNone;
    return c;
}

// Accepts null, and also the partly filled context that dh_dupctx gives up on.
void dh_freectx(void *vctx)
{
    auto *c = static_cast<DhCtx *>(vctx);
    if (c == nullptr)
        return;
    TSRN_free(c->kdf_cekalg);
    DH_release(c->dh);
    DH_release(c->dhpeer);
    tsrn_exch::release(&c->kdf);
    TSRN_free(c);
}

// Indexes into Decoded::p; kSetKeys ties each parameter name to its slot.
enum SetSlot { kKdfTypeSlot, kDigest, kDigestProps, kOutlen, kUkm, kPad, kCekalg };

const Key kSetKeys[] = {{TSRN_EXCHANGE_PARAM_KDF_TYPE, kKdfTypeSlot},
                        {TSRN_EXCHANGE_PARAM_KDF_DIGEST, kDigest},
                        {TSRN_EXCHANGE_PARAM_KDF_DIGEST_PROPS, kDigestProps},
                        {TSRN_EXCHANGE_PARAM_KDF_OUTLEN, kOutlen},
                        {TSRN_EXCHANGE_PARAM_KDF_UKM, kUkm},
                        {TSRN_EXCHANGE_PARAM_PAD, kPad},
                        {TSRN_EXCHANGE_PARAM_CEKALG, kCekalg}};

// Applies the parameters one by one in the order below and stops at the first failure, without
// undoing those already applied. A parameter that is absent keeps its current value, and a null
// array succeeds with no change.
int dh_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    auto *c = static_cast<DhCtx *>(vctx);
    if (c == nullptr)
        return 0;
    if (params == nullptr)
        return 1;
    Decoded d;
    if (!decode(params, kSetKeys, &d))
        return 0;
    if (d.p[kKdfTypeSlot] != nullptr &&
        !tsrn_exch::read_kdf_type(d.p[kKdfTypeSlot], "X942KDF-ASN1", &c->kdf_type))
        return 0;
    // The property string is looked at only together with a digest name.
    if (d.p[kDigest] != nullptr &&
        !tsrn_exch::set_digest(&c->kdf, c->libctx, d.p[kDigest], d.p[kDigestProps]))
        return 0;
    if (d.p[kOutlen] != nullptr && !TSRN_PARAM_get_size_t(d.p[kOutlen], &c->kdf.outlen))
        return 0;
    if (d.p[kUkm] != nullptr && !tsrn_exch::set_ukm(&c->kdf, d.p[kUkm], true))
        return 0;
    if (d.p[kPad] != nullptr) {
        unsigned int pad = 0;
        if (!TSRN_PARAM_get_uint(d.p[kPad], &pad))
            return 0;
        // The field is one bit wide, so a plain assignment would keep only the lowest bit: 2 would
        // turn into 0. The comparison maps every nonzero value to 1.
        c->pad = pad != 0;
    }
    if (d.p[kCekalg] != nullptr) {
        // The name goes into a local buffer first, so one that cannot be read leaves the earlier
        // setting in place.
        char name[80];
        if (!tsrn_exch::read_name(d.p[kCekalg], name))
            return 0;
        TSRN_free(c->kdf_cekalg);
        // Cleared before the copy is made, so that a failed TSRN_strdup leaves null and not a
        // freed pointer for dh_freectx to free again. An empty name stops here and just unsets the
        // algorithm.
        c->kdf_cekalg = nullptr;
        if (name[0] != '\0' && (c->kdf_cekalg = TSRN_strdup(name)) == nullptr)
            return 0;
    }
    return 1;
}

// Retains the new key before releasing the old one, so initialising again with the same key cannot
// drop its last reference in between.
int dh_init(void *vctx, void *vdh, const TSRN_PARAM params[])
{
    auto *c = static_cast<DhCtx *>(vctx);
    auto *dh = static_cast<DH *>(vdh);
    if (!tsrn_prov_is_running() || c == nullptr || dh == nullptr || !DH_retain(dh))
        return 0;
    DH_release(c->dh);
    c->dh = dh;
    // Reset before the parameters are applied, so a KDF has to be asked for again with each init;
    // padding and the other KDF settings carry over.
    c->kdf_type = kKdfNone;
    return dh_set_ctx_params(c, params);
}

// Both sides must use the same domain, or the two ends would not reach a common secret. A DH
// domain may come without q, so the comparison is told when the peer has none.
int dh_match_params(DH *own, DH *peer)
{
    const FFC_PARAMETERS *mine = tsrn_dh_params_of(own);
    const FFC_PARAMETERS *theirs = tsrn_dh_params_of(peer);
    const BIGNUM *q = nullptr;
    DH_peek_domain(peer, nullptr, &q, nullptr);
    if (mine == nullptr || theirs == nullptr || !tsrn_ffc_params_equal(mine, theirs, q == nullptr)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISMATCHING_DOMAIN_PARAMETERS);
        return 0;
    }
    return 1;
}

// DH_retain is the last condition, so no earlier failure leaves a reference behind, and a refused
// peer leaves the previous one in place.
int dh_set_peer(void *vctx, void *vdh)
{
    auto *c = static_cast<DhCtx *>(vctx);
    auto *peer = static_cast<DH *>(vdh);
    if (!tsrn_prov_is_running() || c == nullptr || peer == nullptr || c->dh == nullptr ||
        !dh_match_params(c->dh, peer) || !DH_retain(peer))
        return 0;
    DH_release(c->dhpeer);
    c->dhpeer = peer;
    return 1;
}

// A null secret asks for the size and ignores outlen. The answer is the prime's length, an upper
// bound when unpadded: with a 2048-bit prime it is 256, yet a shared value whose top byte is zero
// comes out as 255 bytes without padding and as 256 with it.
int dh_plain_derive(DhCtx *c, unsigned char *secret, size_t *secretlen, size_t outlen, bool pad)
{
    if (c->dh == nullptr || c->dhpeer == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_KEY);
        return 0;
    }
    const size_t size = (size_t)DH_prime_bytes(c->dh);
    if (secret == nullptr) {
        *secretlen = size;
        return 1;
    }
    // The full prime size is demanded even without padding, because the real length is known only
    // after the computation.
    if (outlen < size) {
        ERR_raise(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    const BIGNUM *pub = nullptr;
    DH_peek_keys(c->dhpeer, &pub, nullptr);
    const int n = pad ? DH_derive_secret_padded(secret, pub, c->dh)
                      : DH_derive_secret(secret, pub, c->dh);
    // Must come before the cast below, which would turn a negative result into a huge length.
    if (n <= 0)
        return 0;
    *secretlen = (size_t)n;
    return 1;
}

// Derives the padded shared value into a temporary buffer and feeds it to the KDF. The output is
// exactly kdf.outlen bytes, so a size query returns that setting and needs no keys.
int dh_x942_derive(DhCtx *c, unsigned char *secret, size_t *secretlen, size_t outlen)
{
    if (secret == nullptr) {
        *secretlen = c->kdf.outlen;
        return 1;
    }
    if (outlen < c->kdf.outlen) {
        ERR_raise(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    size_t zlen = 0;
    // A size query on the plain derive: it sets zlen to the prime's length and also fails early if
    // either key is missing.
    if (!dh_plain_derive(c, nullptr, &zlen, 0, true))
        return 0;
    if (c->kdf.md == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST);
        return 0;
    }
    // z holds the raw shared secret, hence the secure heap here and the wiping free at the end.
    auto *z = static_cast<unsigned char *>(TSRN_secure_malloc(zlen));
    if (z == nullptr)
        return 0;
    size_t got = 0;
    // Padding is forced because the KDF hashes leading zeros too: both ends must feed in the same
    // prime-length string, or their outputs would differ whenever the top byte is zero.
    const int ok = dh_plain_derive(c, z, &got, zlen, true) &&
                   tsrn_dh_derive_x942(secret, c->kdf.outlen, z, got, c->kdf_cekalg, c->kdf.ukm,
                                       c->kdf.ukmlen, EVP_MD_get0_name(c->kdf.md), c->libctx,
                                       nullptr);
    if (ok)
        *secretlen = c->kdf.outlen;
    // Reached on failure as well, and wipes the whole allocation and not just the bytes written.
    TSRN_secure_clear_free(z, zlen);
    return ok;
}

int dh_derive(void *vctx, unsigned char *secret, size_t *secretlen, size_t outlen)
{
    auto *c = static_cast<DhCtx *>(vctx);
    if (!tsrn_prov_is_running() || c == nullptr || secretlen == nullptr)
        return 0;
    // A null secret passes through to either branch as a size query; the pad setting goes only to
    // the plain one.
    switch (c->kdf_type) {
    case kKdfNone:
        return dh_plain_derive(c, secret, secretlen, outlen, c->pad);
    case kKdfX942:
        return dh_x942_derive(c, secret, secretlen, outlen);
    default:
        return 0;
    }
}

// The copy shares the key objects by taking further references, but gets its own cipher name and
// KDF settings.
void *dh_dupctx(void *vctx)
{
    const auto *src = static_cast<const DhCtx *>(vctx);
    if (!tsrn_prov_is_running() || src == nullptr)
        return nullptr;
    auto *c = static_cast<DhCtx *>(TSRN_zalloc(sizeof(DhCtx)));
    if (c == nullptr)
        return nullptr;
    *c = *src;
    // The struct copy also brought over pointers that src owns. They are cleared before anything
    // can fail, so that dh_freectx on the error path does not release references or memory
    // belonging to src.
    c->dh = c->dhpeer = nullptr;
    c->kdf_cekalg = nullptr;
    bool ok = tsrn_exch::dup(&c->kdf, src->kdf);
    // The pointer is stored only once DH_retain has succeeded, so cleanup releases just the
    // references this context took.
    if (ok && src->dh != nullptr)
        ok = DH_retain(src->dh) && (c->dh = src->dh) != nullptr;
    if (ok && src->dhpeer != nullptr)
        ok = DH_retain(src->dhpeer) && (c->dhpeer = src->dhpeer) != nullptr;
    if (ok && src->kdf_cekalg != nullptr)
        ok = (c->kdf_cekalg = TSRN_strdup(src->kdf_cekalg)) != nullptr;
    if (!ok) {
        dh_freectx(c);
        return nullptr;
    }
    return c;
}

// Numbered separately from SetSlot, so the two must not be mixed when indexing; padding and digest
// properties cannot be read back.
enum GetSlot { kGetKdfType, kGetDigest, kGetOutlen, kGetUkm, kGetCekalg };

const Key kGetKeys[] = {{TSRN_EXCHANGE_PARAM_KDF_TYPE, kGetKdfType},
                        {TSRN_EXCHANGE_PARAM_KDF_DIGEST, kGetDigest},
                        {TSRN_EXCHANGE_PARAM_KDF_OUTLEN, kGetOutlen},
                        {TSRN_EXCHANGE_PARAM_KDF_UKM, kGetUkm},
                        {TSRN_EXCHANGE_PARAM_CEKALG, kGetCekalg}};

int dh_get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    auto *c = static_cast<DhCtx *>(vctx);
    Decoded d;
    if (c == nullptr || !decode(params, kGetKeys, &d))
        return 0;
    // Decoded keeps const pointers, but they point into the caller's writable params array, so
    // casting the const away is allowed.
    auto at = [&](int slot) { return const_cast<TSRN_PARAM *>(d.p[slot]); };
    if (at(kGetKdfType) != nullptr) {
        // No KDF is reported as an empty string, while a type outside the enum gives null and
        // fails the call.
        const char *name = c->kdf_type == kKdfNone   ? ""
                           : c->kdf_type == kKdfX942 ? "X942KDF-ASN1"
                                                     : nullptr;
        if (name == nullptr || !TSRN_PARAM_set_utf8_string(at(kGetKdfType), name))
            return 0;
    }
    if (!tsrn_exch::get(c->kdf, at(kGetDigest), at(kGetOutlen), at(kGetUkm)))
        return 0;
    if (at(kGetCekalg) != nullptr &&
        !TSRN_PARAM_set_utf8_string(at(kGetCekalg),
                                    c->kdf_cekalg == nullptr ? "" : c->kdf_cekalg))
        return 0;
    return 1;
}

// Must list the same names as kSetKeys, since callers learn from it what dh_set_ctx_params
// accepts.
const TSRN_PARAM dh_settable[] = {
    {TSRN_EXCHANGE_PARAM_PAD, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {TSRN_EXCHANGE_PARAM_KDF_TYPE, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {TSRN_EXCHANGE_PARAM_KDF_DIGEST, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {TSRN_EXCHANGE_PARAM_KDF_DIGEST_PROPS, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {TSRN_EXCHANGE_PARAM_KDF_OUTLEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {TSRN_EXCHANGE_PARAM_KDF_UKM, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {TSRN_EXCHANGE_PARAM_CEKALG, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0}};
// The counterpart of kGetKeys. The UKM is an octet pointer here but an octet string in
// dh_settable: reading it yields a pointer and not a copy into the caller's buffer.
const TSRN_PARAM dh_gettable[] = {
    {TSRN_EXCHANGE_PARAM_KDF_TYPE, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {TSRN_EXCHANGE_PARAM_KDF_DIGEST, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {TSRN_EXCHANGE_PARAM_KDF_OUTLEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {TSRN_EXCHANGE_PARAM_KDF_UKM, TSRN_PARAM_OCTET_PTR, nullptr, 0, 0},
    {TSRN_EXCHANGE_PARAM_CEKALG, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0}};

const TSRN_PARAM *dh_settable_ctx_params(void *, void *)
{
    return dh_settable;
}

const TSRN_PARAM *dh_gettable_ctx_params(void *, void *)
{
    return dh_gettable;
}

#define FN(f) reinterpret_cast<TSRN_FUNC_PTR>(f)

}  // namespace

// A const object at namespace scope is local to its file by default; the explicit extern makes the
// table visible to the code that registers it. The zero entry marks the end.
extern const TSRN_DISPATCH_ENTRY tsrn_dh_keyexch_functions[] = {
    {TSRN_FUNC_KEYEXCH_NEWCTX, FN(dh_newctx)},
    {TSRN_FUNC_KEYEXCH_INIT, FN(dh_init)},
    {TSRN_FUNC_KEYEXCH_DERIVE, FN(dh_derive)},
    {TSRN_FUNC_KEYEXCH_SET_PEER, FN(dh_set_peer)},
    {TSRN_FUNC_KEYEXCH_FREECTX, FN(dh_freectx)},
    {TSRN_FUNC_KEYEXCH_DUPCTX, FN(dh_dupctx)},
    {TSRN_FUNC_KEYEXCH_SET_CTX_PARAMS, FN(dh_set_ctx_params)},
    {TSRN_FUNC_KEYEXCH_SETTABLE_CTX_PARAMS, FN(dh_settable_ctx_params)},
    {TSRN_FUNC_KEYEXCH_GET_CTX_PARAMS, FN(dh_get_ctx_params)},
    {TSRN_FUNC_KEYEXCH_GETTABLE_CTX_PARAMS, FN(dh_gettable_ctx_params)},
    {0, nullptr},
};
