// scrypt (RFC 7914): ROMix over BlockMix with Salsa20/8 between two
// single-iteration PBKDF2-HMAC-SHA256 steps, within a memory limit.
#include <cstring>

#include "crypto/evp.h"
#include "kdf_common.h"
#include "scrypt_local.h"
#include "tessarn/evperr.h"

using namespace tsrn_kdf;

namespace {

// Derives keys with scrypt. Parameters build up in a ScryptCtx over one or more
// scrypt_set_ctx_params calls, the last of which may be the one inside scrypt_derive; scrypt_alg
// then checks the cost numbers, makes one allocation and runs PBKDF2, the mixing and PBKDF2 again.
// The SHA-256 method is fetched when a derivation first needs it or when the property query is
// set, and it stays cached in the context, even across a reset.
constexpr uint64_t kDefaultN = 1u << 20, kDefaultR = 8, kDefaultP = 1;
// The default costs need 1024 + 1024 * (2^20 + 2) = 1073744896 bytes, slightly more than 1 GiB, so
// a limit of 1024 MiB would refuse them.
constexpr uint64_t kDefaultMaxMem = 1025ull * 1024 * 1024;

// The context owns propq, both byte strings and a reference to the digest; libctx is borrowed from
// the provider and is not freed here.
struct ScryptCtx {
    TSRN_LIB_CTX *libctx;
    char *propq;
    Bytes pass;
    Bytes salt;
    uint64_t N, r, p;
    uint64_t maxmem_bytes;
    // Null until set_digest succeeds; scrypt_derive takes null as the cue to fetch.
    EVP_MD *sha256;
};

void set_defaults(ScryptCtx *c)
{
    c->N = kDefaultN;
    c->r = kDefaultR;
    c->p = kDefaultP;
    c->maxmem_bytes = kDefaultMaxMem;
}

void *scrypt_new(void *provctx)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *c = static_cast<ScryptCtx *>(TSRN_zalloc(sizeof(ScryptCtx)));
    if (c == nullptr)
        return nullptr;
    c->libctx = libctx_of(provctx);
    set_defaults(c);
    return c;
}

void scrypt_free(void *vctx)
{
    auto *c = static_cast<ScryptCtx *>(vctx);
    if (c == nullptr)
        return;
    TSRN_free(c->propq);
    EVP_MD_free(c->sha256);
    bytes_free(&c->salt, false);
    bytes_free(&c->pass, true);
    TSRN_free(c);
}

// Returns the costs and the memory limit to their defaults but keeps libctx, propq and the fetched
// digest, so the next derivation needs no new fetch.
void scrypt_reset(void *vctx)
{
    auto *c = static_cast<ScryptCtx *>(vctx);
    bytes_free(&c->pass, true);
    bytes_free(&c->salt, false);
    set_defaults(c);
}

void *scrypt_dup(void *vsrc)
{
    auto *src = static_cast<ScryptCtx *>(vsrc);
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *c = static_cast<ScryptCtx *>(TSRN_zalloc(sizeof(ScryptCtx)));
    if (c == nullptr)
        return nullptr;
    c->libctx = src->libctx;
    set_defaults(c);
    if ((src->sha256 != nullptr && !EVP_MD_up_ref(src->sha256))
        || (src->propq != nullptr && (c->propq = TSRN_strdup(src->propq)) == nullptr)) {
        scrypt_free(c);
        return nullptr;
    }
    c->sha256 = src->sha256;
    if (!bytes_dup(&c->salt, src->salt) || !bytes_dup(&c->pass, src->pass)) {
        scrypt_free(c);
        return nullptr;
    }
    c->N = src->N;
    c->r = src->r;
    c->p = src->p;
    c->maxmem_bytes = src->maxmem_bytes;
    return c;
}

// Replaces the cached digest using the current propq, so propq must be updated first. After a
// failed fetch the field is null, and a later derive tries again.
bool set_digest(ScryptCtx *c)
{
    EVP_MD_free(c->sha256);
    c->sha256 = EVP_MD_fetch(c->libctx, "sha256", c->propq);
    if (c->sha256 == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_UNABLE_TO_LOAD_SHA256);
        return false;
    }
    return true;
}

// Values are applied one by one: if a later parameter is refused, those stored before it stay in
// the context.
int scrypt_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    enum { PASS, SALT, N, R, P, MAXMEM, PROPS };
    static const Key keys[] = {{"pass", PASS}, {"salt", SALT},           {"n", N},
                               {"r", R},       {"p", P},                 {"maxmem_bytes", MAXMEM},
                               {"properties", PROPS}};
    auto *c = static_cast<ScryptCtx *>(vctx);
    Decoded d;
    if (c == nullptr || !decode(params, keys, &d))
        return 0;
    if (d.p[PASS] != nullptr && !set_bytes_pw(&c->pass, d.p[PASS], true))
        return 0;
    if (d.p[SALT] != nullptr && !set_bytes_pw(&c->salt, d.p[SALT], false))
        return 0;
    uint64_t v;
    if (d.p[N] != nullptr) {
        // v & (v - 1) clears the lowest set bit, so it is zero just for powers of two: 16 & 15 is
        // 0, but 12 & 11 is 8 and is refused. ROMix relies on this when it masks with N - 1.
        if (!TSRN_PARAM_get_uint64(d.p[N], &v) || v < 2 || (v & (v - 1)) != 0)
            return 0;
        c->N = v;
    }
    struct {
        int slot;
        uint64_t *field;
    } const nums[] = {{R, &c->r}, {P, &c->p}, {MAXMEM, &c->maxmem_bytes}};
    for (const auto &n : nums) {
        if (d.p[n.slot] == nullptr)
            continue;
        if (!TSRN_PARAM_get_uint64(d.p[n.slot], &v) || v == 0)
            return 0;
        *n.field = v;
    }
    // A new property query may select another implementation, so the digest is fetched again at
    // once. Null data drops the query.
    if (d.p[PROPS] != nullptr) {
        if (d.p[PROPS]->data_type != TSRN_PARAM_UTF8_STRING)
            return 0;
        TSRN_free(c->propq);
        c->propq = nullptr;
        if (d.p[PROPS]->data != nullptr
            && (c->propq = TSRN_strdup(static_cast<const char *>(d.p[PROPS]->data))) == nullptr)
            return 0;
        if (!set_digest(c))
            return 0;
    }
    return 1;
}

int scrypt_alg(const ScryptCtx *c, unsigned char *out, size_t keylen)
{
    const uint64_t N = c->N, r = c->r, p = c->p;
    if (r == 0 || p == 0 || N < 2 || (N & (N - 1)) != 0)
        return 0;
    // The order of the tests keeps the arithmetic within 64 bits. The first bounds r * p by
    // division, so the later products cannot wrap; the second applies N < 2^(16r), skipping shifts
    // of 64 or more (r = 1 needs N < 65536). The third lets blen pass as an int, and the last
    // keeps 128 * r * (N + 2) representable.
    const bool too_big = p > ((1ull << 30) - 1) / r || (16 * r < 64 && N >= (1ull << (16 * r)))
                         || 128 * r * p > 0x7fffffffull || N + 2 > ((1ull << 57) - 1) / r;
    if (too_big) {
        ERR_raise(ERR_LIB_EVP, EVP_R_MEMORY_LIMIT_EXCEEDED);
        return 0;
    }
    const uint64_t blen = 128 * r * p;
    const uint64_t vlen = 128 * r * (N + 2);
    // The sum is tested for wrapping before it meets the limit. With N = 16384, r = 8 and p = 1 it
    // is 1024 + 16779264 = 16780288 bytes.
    if (blen + vlen < vlen || blen + vlen > c->maxmem_bytes) {
        ERR_raise(ERR_LIB_EVP, EVP_R_MEMORY_LIMIT_EXCEEDED);
        return 0;
    }
    // A null output buffer asks just whether the costs are acceptable, so success is returned
    // before any memory is allocated.
    if (out == nullptr)
        return 1;
    const size_t total = (size_t)(blen + vlen);
    // One block holds both parts: B in the first blen bytes, then the X, T and V work area.
    auto *mem = static_cast<unsigned char *>(TSRN_malloc(total));
    if (mem == nullptr)
        return 0;
    const char *pass = reinterpret_cast<const char *>(c->pass.data);
    int ok = tsrn_pbkdf2_hmac(pass, (int)c->pass.len, c->salt.data, (int)c->salt.len, 1, c->sha256,
                              (size_t)blen, mem, c->libctx, c->propq);
    if (ok) {
        auto *x = reinterpret_cast<uint32_t *>(mem + blen);
        // The p lanes are mixed one after another in the same work area, so a larger p costs time
        // and 128 * r bytes each, not another V.
        for (uint64_t i = 0; i < p; i++)
            tsrn_scrypt_romix(mem + 128 * r * i, (size_t)r, N, x);
        // The mixed B becomes the salt of the second PBKDF2, under the same password.
        ok = tsrn_pbkdf2_hmac(pass, (int)c->pass.len, mem, (int)blen, 1, c->sha256, keylen, out,
                              c->libctx, c->propq);
    }
    if (!ok)
        ERR_raise(ERR_LIB_EVP, EVP_R_PBKDF2_ERROR);
    TSRN_clear_free(mem, total);
    return ok;
}

// Parameters are applied before the checks, so a single call can supply everything.
int scrypt_derive(void *vctx, unsigned char *out, size_t keylen, const TSRN_PARAM params[])
{
    auto *c = static_cast<ScryptCtx *>(vctx);
    if (!tsrn_prov_is_running() || !scrypt_set_ctx_params(c, params))
        return 0;
    if (!require_pass_salt(c->pass, c->salt))
        return 0;
    if (c->sha256 == nullptr && !set_digest(c))
        return 0;
    return scrypt_alg(c, out, keylen);
}

// The names here must match the keys that scrypt_set_ctx_params decodes.
const TSRN_PARAM scrypt_settable[] = {
    {"pass", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"salt", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"n", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(uint64_t), 0},
    {"r", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(uint32_t), 0},
    {"p", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(uint32_t), 0},
    {"maxmem_bytes", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(uint64_t), 0},
    {"properties", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *scrypt_settable_params(void *, void *)
{
    return scrypt_settable;
}

}  // namespace

extern "C" const TSRN_DISPATCH_ENTRY tsrn_kdf_scrypt_functions[] = {
    TSRN_KDF_DISPATCH(scrypt_new, scrypt_dup, scrypt_free, scrypt_reset, scrypt_derive,
                      scrypt_settable_params, scrypt_set_ctx_params, size_gettable_params,
                      get_unbounded_size),
};
