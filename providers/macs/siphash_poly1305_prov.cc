// SipHash and Poly1305 as MACs with fixed 16- and 32-byte keys.
#include <cstring>

#include "crypto/poly1305.h"
#include "crypto/siphash.h"
#include "mac_common.h"
#include "tessarn/crypto.h"

using tsrn_prov::fn;

namespace {

// ---- SipHash ----

struct SiphashMacCtx {
    void *provctx;
    // The running state: update and final work on this one, and sipcopy stays as it was after
    // keying except for the hash size.
    SIPHASH_CTX siphash;
    SIPHASH_CTX sipcopy;  // taken right after keying; a keyless init restarts from it
    uint32_t crounds;     // 0: the default 2
    uint32_t drounds;     // 0: the default 4
};

// Maps the stored 0 to the default, so that keying and the parameter query agree on the number of
// rounds in effect.
uint32_t crounds_of(const SiphashMacCtx *c)
{
    return c->crounds != 0 ? c->crounds : SIPHASH_C_ROUNDS;
}

uint32_t drounds_of(const SiphashMacCtx *c)
{
    return c->drounds != 0 ? c->drounds : SIPHASH_D_ROUNDS;
}

void *siphash_new(void *provctx)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    // Zeroed memory matters here: a round count of 0 selects the default, so a new context needs
    // no further set-up.
    auto *c = static_cast<SiphashMacCtx *>(TSRN_zalloc(sizeof(SiphashMacCtx)));
    if (c != nullptr)
        c->provctx = provctx;
    return c;
}

// Copies the whole struct byte by byte, so a copy taken in mid-message continues from the same
// point and can still restart from its own sipcopy. Both contexts share the provctx pointer, which
// neither of them frees.
void *siphash_dup(void *src)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    return TSRN_memdup(src, sizeof(SiphashMacCtx));
}

void siphash_free(void *c)
{
    // The state words are derived from the key.
    TSRN_clear_free(c, sizeof(SiphashMacCtx));
}

// Keys the running state with the round counts stored at this moment, so counts that change later
// take effect only at the next keying.
int siphash_setkey(SiphashMacCtx *c, const unsigned char *key, size_t len)
{
    // The counts are unsigned but SipHash_Init takes int: 2147483647 passes, while 2147483648 is
    // refused before the casts below could turn it negative.
    if (len != SIPHASH_KEY_SIZE || crounds_of(c) > INT32_MAX || drounds_of(c) > INT32_MAX)
        return 0;
    if (!SipHash_Init(&c->siphash, key, (int)crounds_of(c), (int)drounds_of(c)))
        return 0;
    // The snapshot has to be taken before any data is absorbed, since a keyless init returns to
    // exactly this state.
    c->sipcopy = c->siphash;
    return 1;
}

// Applies the entries in a fixed order, whatever their order in the array: size, then rounds, then
// key. An entry that fails returns 0 but leaves the earlier ones applied.
int siphash_set_ctx_params(void *vc, const TSRN_PARAM params[])
{
    enum { SIZE, CROUNDS, DROUNDS, KEY, NSLOTS };
    static const TsrnParamKey keys[] = {
        {TSRN_MAC_PARAM_SIZE, SIZE},
        {TSRN_MAC_PARAM_C_ROUNDS, CROUNDS},
        {TSRN_MAC_PARAM_D_ROUNDS, DROUNDS},
        {TSRN_MAC_PARAM_KEY, KEY},
    };
    auto *c = static_cast<SiphashMacCtx *>(vc);
    TSRN_PARAM *p[NSLOTS];
    if (!tsrn_digest_decode_params(const_cast<TSRN_PARAM *>(params), keys, NSLOTS, p, NSLOTS))
        return 0;
    if (p[SIZE] != nullptr) {
        // The size goes into both states, because a keyless init overwrites siphash with sipcopy
        // and would otherwise bring back the old size.
        size_t size = 0;
        if (!TSRN_PARAM_get_size_t(p[SIZE], &size) || !SipHash_set_hash_size(&c->siphash, size)
            || !SipHash_set_hash_size(&c->sipcopy, size))
            return 0;
    }
    if (p[CROUNDS] != nullptr && !TSRN_PARAM_get_uint32(p[CROUNDS], &c->crounds))
        return 0;
    if (p[DROUNDS] != nullptr && !TSRN_PARAM_get_uint32(p[DROUNDS], &c->drounds))
        return 0;
    // The key comes last because siphash_setkey reads the round counts: an array holding a key
    // followed by a C-round count of 4 is still keyed with 4.
    if (p[KEY] != nullptr
        && (p[KEY]->data_type != TSRN_PARAM_OCTET_STRING
            || !siphash_setkey(c, static_cast<const unsigned char *>(p[KEY]->data),
                               p[KEY]->data_bytes)))
        return 0;
    return 1;
}

// Starts a new message. The parameters are applied before the key argument, so rounds passed in
// the same call shape the keying, and the key argument replaces a key found in params.
int siphash_init(void *vc, const unsigned char *key, size_t keylen, const TSRN_PARAM params[])
{
    auto *c = static_cast<SiphashMacCtx *>(vc);
    if (!tsrn_prov_is_running() || !siphash_set_ctx_params(c, params))
        return 0;
    if (key != nullptr)
        return siphash_setkey(c, key, keylen);
    // With no key argument the state goes back to the snapshot, so one key can serve many
    // messages: init with the key, update, final, then init with null, update, final.
    c->siphash = c->sipcopy;
    return 1;
}

int siphash_update(void *vc, const unsigned char *data, size_t len)
{
    if (len > 0)
        SipHash_Update(&static_cast<SiphashMacCtx *>(vc)->siphash, data, len);
    return 1;
}

// Writes a tag of the configured size. A buffer that is too small is refused before SipHash_Final
// runs, so neither the running state nor outl has changed by then.
int siphash_final(void *vc, unsigned char *out, size_t *outl, size_t outsize)
{
    auto *c = static_cast<SiphashMacCtx *>(vc);
    const size_t n = SipHash_hash_size(&c->siphash);
    if (!tsrn_prov_is_running() || outsize < n)
        return 0;
    if (outl != nullptr)
        *outl = n;
    return SipHash_Final(&c->siphash, out, n);
}

int siphash_get_ctx_params(void *vc, TSRN_PARAM params[])
{
    enum { SIZE, CROUNDS, DROUNDS, NSLOTS };
    static const TsrnParamKey keys[] = {
        {TSRN_MAC_PARAM_SIZE, SIZE},
        {TSRN_MAC_PARAM_C_ROUNDS, CROUNDS},
        {TSRN_MAC_PARAM_D_ROUNDS, DROUNDS},
    };
    auto *c = static_cast<SiphashMacCtx *>(vc);
    TSRN_PARAM *p[NSLOTS];
    if (!tsrn_digest_decode_params(params, keys, NSLOTS, p, NSLOTS))
        return 0;
    if (p[SIZE] != nullptr && !TSRN_PARAM_set_size_t(p[SIZE], SipHash_hash_size(&c->siphash)))
        return 0;
    // Reports the effective count, not the stored one: a context whose crounds is 0 answers
    // SIPHASH_C_ROUNDS.
    if (p[CROUNDS] != nullptr && !TSRN_PARAM_set_uint(p[CROUNDS], crounds_of(c)))
        return 0;
    if (p[DROUNDS] != nullptr && !TSRN_PARAM_set_uint(p[DROUNDS], drounds_of(c)))
        return 0;
    return 1;
}

const TSRN_PARAM siphash_gettable[] = {
    {TSRN_MAC_PARAM_SIZE, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {TSRN_MAC_PARAM_C_ROUNDS, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(uint32_t), 0},
    {TSRN_MAC_PARAM_D_ROUNDS, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(uint32_t), 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM siphash_settable[] = {
    {TSRN_MAC_PARAM_SIZE, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {TSRN_MAC_PARAM_KEY, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {TSRN_MAC_PARAM_C_ROUNDS, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(uint32_t), 0},
    {TSRN_MAC_PARAM_D_ROUNDS, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(uint32_t), 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *siphash_gettable_ctx_params(void *, void *)
{
    return siphash_gettable;
}

const TSRN_PARAM *siphash_settable_ctx_params(void *, void *)
{
    return siphash_settable;
}

// ---- Poly1305 ----

struct Poly1305MacCtx {
    void *provctx;
    int updated;   // data absorbed or a tag produced since the key was set
    // Starts at 0 from the zeroed allocation and is set by poly1305_setkey; nothing here clears
    // it, so a spent key is told apart by tag_done.
    int key_set;
    int tag_done;  // the tag was produced: the key is spent
    POLY1305_CTX poly1305;
};

void *poly1305_new(void *provctx)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *c = static_cast<Poly1305MacCtx *>(TSRN_zalloc(sizeof(Poly1305MacCtx)));
    if (c != nullptr)
        c->provctx = provctx;
    return c;
}

// The copy takes the three flags along with the state, so a duplicate of a spent context is spent
// as well, and one taken in mid-message can still be finished.
void *poly1305_dup(void *src)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    return TSRN_memdup(src, sizeof(Poly1305MacCtx));
}

void poly1305_free(void *c)
{
    TSRN_clear_free(c, sizeof(Poly1305MacCtx));
}

// Every path that installs a key ends here, which keeps the three flags in step with the Poly1305
// state. A null key or a wrong length is refused before anything changes, so an earlier key stays
// in place.
int poly1305_setkey(Poly1305MacCtx *c, const unsigned char *key, size_t len)
{
    if (key == nullptr || len != POLY1305_KEY_SIZE) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
        return 0;
    }
    Poly1305_Init(&c->poly1305, key);
    c->updated = 0;
    c->key_set = 1;
    c->tag_done = 0;
    return 1;
}

// The key is the one entry looked for, and setting it restarts the context just as an init with a
// key does. An array without it succeeds and changes nothing.
int poly1305_set_ctx_params(void *vc, const TSRN_PARAM params[])
{
    static const TsrnParamKey keys[] = {{TSRN_MAC_PARAM_KEY, 0}};
    auto *c = static_cast<Poly1305MacCtx *>(vc);
    TSRN_PARAM *p[1];
    if (!tsrn_digest_decode_params(const_cast<TSRN_PARAM *>(params), keys, 1, p, 1))
        return 0;
    if (p[0] != nullptr) {
        if (p[0]->data_type != TSRN_PARAM_OCTET_STRING)
            return 0;
        return poly1305_setkey(c, static_cast<const unsigned char *>(p[0]->data),
                               p[0]->data_bytes);
    }
    return 1;
}

// Parameters are handled first, so a key in params has already reset updated when the keyless test
// at the end runs, and that init succeeds. If the key argument is given too, it is installed last
// and wins. With no key at all a fresh context still returns 1, and the first update or final then
// reports the missing key.
int poly1305_init(void *vc, const unsigned char *key, size_t keylen, const TSRN_PARAM params[])
{
    auto *c = static_cast<Poly1305MacCtx *>(vc);
    if (!tsrn_prov_is_running() || !poly1305_set_ctx_params(c, params))
        return 0;
    if (key != nullptr)
        return poly1305_setkey(c, key, keylen);
    // A one-time key cannot be restarted once it has processed data.
    return c->updated == 0;
}

// Update and final need a key that has not produced its tag yet.
bool poly1305_usable(const Poly1305MacCtx *c)
{
    if (!c->key_set || c->tag_done) {
        ERR_raise(ERR_LIB_PROV, PROV_R_NO_KEY_SET);
        return false;
    }
    return true;
}

int poly1305_update(void *vc, const unsigned char *data, size_t len)
{
    auto *c = static_cast<Poly1305MacCtx *>(vc);
    if (!poly1305_usable(c))
        return 0;
    // Set even when len is 0, so after any accepted update a keyless init fails until a key is set
    // again.
    c->updated = 1;
    if (len > 0)
        Poly1305_Absorb(&c->poly1305, data, len);
    return 1;
}

// All checks come before Poly1305_Finish, so a call refused for a short buffer leaves the key
// unspent and can be repeated with a larger one.
int poly1305_final(void *vc, unsigned char *out, size_t *outl, size_t outsize)
{
    auto *c = static_cast<Poly1305MacCtx *>(vc);
    if (!tsrn_prov_is_running() || !poly1305_usable(c)
        || !tsrn_mac_out_fits(outsize, POLY1305_DIGEST_SIZE))
        return 0;
    // Marking the context as updated here covers a tag over an empty message: without any update
    // call, a keyless init would otherwise accept the spent key.
    c->updated = 1;
    Poly1305_Finish(&c->poly1305, out);
    c->tag_done = 1;
    if (outl != nullptr)
        *outl = POLY1305_DIGEST_SIZE;
    return 1;
}

int poly1305_get_params(TSRN_PARAM params[])
{
    static const TsrnParamKey keys[] = {{TSRN_MAC_PARAM_SIZE, 0}};
    TSRN_PARAM *p[1];
    if (!tsrn_digest_decode_params(params, keys, 1, p, 1))
        return 0;
    // An array that does not ask for the size counts as success. The tag length is a constant, so
    // the query needs no context.
    return p[0] == nullptr || TSRN_PARAM_set_size_t(p[0], POLY1305_DIGEST_SIZE);
}

const TSRN_PARAM poly1305_gettable[] = {
    {TSRN_MAC_PARAM_SIZE, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM poly1305_settable[] = {
    {TSRN_MAC_PARAM_KEY, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *poly1305_gettable_params(void *)
{
    return poly1305_gettable;
}

const TSRN_PARAM *poly1305_settable_ctx_params(void *, void *)
{
    return poly1305_settable;
}

}  // namespace

// The extern declaration gives the const array below external linkage, which the MAC table needs
// in order to refer to it.
extern const TSRN_DISPATCH_ENTRY tsrn_siphash_functions[];
const TSRN_DISPATCH_ENTRY tsrn_siphash_functions[] = {
    {TSRN_FUNC_MAC_NEWCTX, fn(siphash_new)},
    {TSRN_FUNC_MAC_DUPCTX, fn(siphash_dup)},
    {TSRN_FUNC_MAC_FREECTX, fn(siphash_free)},
    {TSRN_FUNC_MAC_INIT, fn(siphash_init)},
    {TSRN_FUNC_MAC_UPDATE, fn(siphash_update)},
    {TSRN_FUNC_MAC_FINAL, fn(siphash_final)},
    {TSRN_FUNC_MAC_GETTABLE_CTX_PARAMS, fn(siphash_gettable_ctx_params)},
    {TSRN_FUNC_MAC_GET_CTX_PARAMS, fn(siphash_get_ctx_params)},
    {TSRN_FUNC_MAC_SETTABLE_CTX_PARAMS, fn(siphash_settable_ctx_params)},
    {TSRN_FUNC_MAC_SET_CTX_PARAMS, fn(siphash_set_ctx_params)},
    {0, nullptr},
};

// Size is offered through the context-free GET_PARAMS entries here, whereas SipHash uses the CTX
// variants because its size can be set per context.
extern const TSRN_DISPATCH_ENTRY tsrn_poly1305_functions[];
const TSRN_DISPATCH_ENTRY tsrn_poly1305_functions[] = {
    {TSRN_FUNC_MAC_NEWCTX, fn(poly1305_new)},
    {TSRN_FUNC_MAC_DUPCTX, fn(poly1305_dup)},
    {TSRN_FUNC_MAC_FREECTX, fn(poly1305_free)},
    {TSRN_FUNC_MAC_INIT, fn(poly1305_init)},
    {TSRN_FUNC_MAC_UPDATE, fn(poly1305_update)},
    {TSRN_FUNC_MAC_FINAL, fn(poly1305_final)},
    {TSRN_FUNC_MAC_GETTABLE_PARAMS, fn(poly1305_gettable_params)},
    {TSRN_FUNC_MAC_GET_PARAMS, fn(poly1305_get_params)},
    {TSRN_FUNC_MAC_SETTABLE_CTX_PARAMS, fn(poly1305_settable_ctx_params)},
    {TSRN_FUNC_MAC_SET_CTX_PARAMS, fn(poly1305_set_ctx_params)},
    {0, nullptr},
};
