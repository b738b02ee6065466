// cSHAKE128/256: the function-name and customisation framing absorbed into
// an inner digest context of the provider's own SHAKE or raw cSHAKE sponge.

#include <cstring>

#include "../prov_ctx.h"
#include "crypto/sha3.h"
#include "digest_common.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/core_names.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/proverr.h"
#include "tessarn/str.h"

using tsrn_prov::fn;

namespace {

// Longest customisation string accepted, in bytes before encoding.
constexpr size_t CSHAKE_MAX_CUSTOM = 512;

// Owns propq, mdctx and one reference to md; libctx is borrowed. Parameters are only collected
// here, and the inner digest is started at the first update, final or squeeze. A non-null md says
// that an inner digest was fetched, not that the current message has begun; that is what inited
// records.
struct CSHAKE_CTX {
    TSRN_LIB_CTX *libctx;
    char *propq;
    EVP_MD_CTX *mdctx;
    EVP_MD *md;
    // Points at one of the static encodings below, so it is never freed and a duplicate can share
    // it.
    const unsigned char *func;
    // Holds the encoded form, length prefix included. 512 bytes are 4096 bits, whose prefix takes
    // 3 bytes, so the longest encoding is 515 bytes and fits in the 516 here.
    unsigned char custom[CSHAKE_MAX_CUSTOM + 4];
    size_t funclen;
    size_t customlen;
    // 128 or 256, set once in cshake_new. It selects the rate, the default output length and the
    // inner digest.
    size_t bitlen;
    size_t xoflen;
    int inited;
};

// encode_string of the function names SP 800-185 defines.
const unsigned char enc_kmac[] = {0x01, 0x20, 'K', 'M', 'A', 'C'};
// The second byte is the length in bits: 9 characters give 72, or 0x48. The 12 characters of
// ParallelHash give 96, or 0x60.
const unsigned char enc_tuple[] = {0x01, 0x48, 'T', 'u', 'p', 'l', 'e', 'H', 'a', 's', 'h'};
const unsigned char enc_parallel[] = {0x01, 0x60, 'P', 'a', 'r', 'a', 'l', 'l',
                                      'e', 'l', 'H', 'a', 's', 'h'};
const struct {
    const char *name;
    const unsigned char *enc;
    size_t len;
} function_names[] = {
    {"KMAC", enc_kmac, sizeof(enc_kmac)},
    {"TupleHash", enc_tuple, sizeof(enc_tuple)},
    {"ParallelHash", enc_parallel, sizeof(enc_parallel)},
};

// The framing always contains both strings, so this encoding takes the place of whichever one is
// not set.
const unsigned char empty_string[] = {0x01, 0x00};

// The Keccak state is 1600 bits and the capacity is twice the strength: 1600 - 256 is 1344 bits or
// 168 bytes, and 1600 - 512 is 1088 bits or 136 bytes.
size_t rate_of(const CSHAKE_CTX *c)
{
    return c->bitlen == 128 ? 168 : 136;
}

void *cshake_new(void *provctx, size_t bitlen)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *c = static_cast<CSHAKE_CTX *>(TSRN_zalloc(sizeof(CSHAKE_CTX)));
    if (c == nullptr)
        return nullptr;
    c->mdctx = EVP_MD_CTX_new();
    if (c->mdctx == nullptr) {
        TSRN_free(c);
        return nullptr;
    }
    c->bitlen = bitlen;
    // The default output is twice the strength, in bytes: 128 gives 32 and 256 gives 64.
    // cshake_init restores the same value, and the get_params functions report it.
    c->xoflen = bitlen / 4;
    if (provctx != nullptr)
        c->libctx =
            reinterpret_cast<TSRN_LIB_CTX *>(static_cast<TsrnProvCtx *>(provctx)->libctx);
    return c;
}

void *cshake128_new(void *provctx)
{
    return cshake_new(provctx, 128);
}

void *cshake256_new(void *provctx)
{
    return cshake_new(provctx, 256);
}

void cshake_free(void *vc)
{
    auto *c = static_cast<CSHAKE_CTX *>(vc);
    if (c == nullptr)
        return;
    TSRN_free(c->propq);
    EVP_MD_free(c->md);
    EVP_MD_CTX_free(c->mdctx);
    // The customisation string is stored inside the struct, so the memory is wiped before it is
    // released.
    TSRN_clear_free(c, sizeof(*c));
}

void *cshake_dup(void *vc)
{
    auto *src = static_cast<CSHAKE_CTX *>(vc);
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *c = static_cast<CSHAKE_CTX *>(TSRN_memdup(src, sizeof(*src)));
    if (c == nullptr)
        return nullptr;
    // The byte copy still holds the source's owned pointers. Clearing them at once lets the error
    // path call cshake_free without releasing anything that belongs to the source.
    c->md = nullptr;
    c->mdctx = nullptr;
    c->propq = nullptr;
    // The fetched digest is shared by taking a reference, while the running state in mdctx gets a
    // copy of its own, so both contexts can continue independently.
    if (src->md != nullptr) {
        if (!EVP_MD_up_ref(src->md))
            goto err;
        c->md = src->md;
    }
    c->mdctx = EVP_MD_CTX_new();
    if (c->mdctx == nullptr)
        goto err;
    // A context that has not absorbed anything yet may have no digest set in mdctx. The copy is
    // then skipped and the duplicate keeps its fresh, empty mdctx.
    if (src->mdctx != nullptr && EVP_MD_CTX_get0_md(src->mdctx) != nullptr
        && !EVP_MD_CTX_copy_ex(c->mdctx, src->mdctx))
        goto err;
    if (src->propq != nullptr && (c->propq = TSRN_strdup(src->propq)) == nullptr)
        goto err;
    return c;
err:
    cshake_free(c);
    return nullptr;
}

// The length ends at the first NUL or at data_bytes, so the string may lack a terminator and
// callers have to use len. Null data is accepted and counts as length 0.
bool utf8_value(const TSRN_PARAM *p, const char **s, size_t *len)
{
    if (p->data_type != TSRN_PARAM_UTF8_STRING)
        return false;
    *s = static_cast<const char *>(p->data);
    *len = *s == nullptr ? 0 : strnlen(*s, p->data_bytes);
    return true;
}

// Parameters are applied one after another, so a failure leaves the earlier ones in effect. The
// function name and customisation must be set before the first update, final or squeeze, because
// the framing is absorbed then; a later change does not reach the current message.
int cshake_set_ctx_params(void *vc, const TSRN_PARAM params[])
{
    enum { XOFLEN, FUNC, CUSTOM, PROPS, NSLOTS };
    // The size and xoflen keys share one slot, so either name sets the output length. The count 5
    // passed to the decoder below has to follow the number of rows.
    static const TsrnParamKey keys[] = {
        {TSRN_DIGEST_PARAM_XOFLEN, XOFLEN},       {TSRN_DIGEST_PARAM_SIZE, XOFLEN},
        {TSRN_DIGEST_PARAM_FUNCTION_NAME, FUNC},  {TSRN_DIGEST_PARAM_CUSTOMIZATION, CUSTOM},
        {TSRN_DIGEST_PARAM_PROPERTIES, PROPS},
    };
    auto *c = static_cast<CSHAKE_CTX *>(vc);
    TSRN_PARAM *p[NSLOTS];
    if (c == nullptr)
        return 0;
    if (!tsrn_digest_decode_params(const_cast<TSRN_PARAM *>(params), keys, 5, p, NSLOTS))
        return 0;
    if (p[XOFLEN] != nullptr) {
        size_t len;
        if (!TSRN_PARAM_get_size_t(p[XOFLEN], &len)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        c->xoflen = len;
        // An inner digest that already exists is told the new length directly. Before the first
        // fetch the stored value is enough, as cshake_init_inner passes it on.
        if (c->md != nullptr) {
            TSRN_PARAM x[] = {
                {TSRN_DIGEST_PARAM_XOFLEN, TSRN_PARAM_UNSIGNED_INTEGER, &len, sizeof(len), 0},
                {nullptr, 0, nullptr, 0, 0},
            };
            if (!EVP_MD_CTX_set_params(c->mdctx, x)) {
                ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
                return 0;
            }
        }
    }
    const char *s;
    size_t len;
    if (p[FUNC] != nullptr) {
        if (!utf8_value(p[FUNC], &s, &len))
            return 0;
        // Cleared before the lookup, so an empty name selects no function and an unknown one
        // leaves none set.
        c->func = nullptr;
        c->funclen = 0;
        if (len != 0) {
            bool found = false;
            for (const auto &f : function_names) {
                // The length is compared first, so a mere prefix such as KMA does not match. Case
                // is ignored, but the bytes absorbed are those of the table's own spelling.
                if (std::strlen(f.name) == len && TESSARN_ascii_ncasecmp(f.name, s, len) == 0) {
                    c->func = f.enc;
                    c->funclen = f.len;
                    found = true;
                }
            }
            if (!found) {
                ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_FUNCTION_NAME);
                return 0;
            }
        }
    }
    if (p[CUSTOM] != nullptr) {
        if (!utf8_value(p[CUSTOM], &s, &len))
            return 0;
        if (c->customlen != 0)
            TESSARN_wipe(c->custom, sizeof(c->custom));
        // Reset before the length check, so a string that is too long leaves no customisation
        // instead of the previous one.
        c->customlen = 0;
        if (len > CSHAKE_MAX_CUSTOM)
            return 0;
        // customlen counts the encoded bytes: abc is 24 bits, stored as 0x01 0x18 and the three
        // letters, which makes 5. An empty string keeps it at 0, meaning not set.
        if (len != 0
            && !tsrn_sp800_185_encode_string(c->custom, sizeof(c->custom), &c->customlen,
                                             reinterpret_cast<const unsigned char *>(s), len))
            return 0;
    }
    if (p[PROPS] != nullptr) {
        if (!utf8_value(p[PROPS], &s, &len))
            return 0;
        TSRN_free(c->propq);
        c->propq = nullptr;
        if (s != nullptr && (c->propq = TSRN_strndup(s, len)) == nullptr)
            return 0;
    }
    return 1;
}

// Starts a new message with default length, no function name and no customisation, then applies
// params on top. The property query and the fetched digest are kept from the previous use.
int cshake_init(void *vc, const TSRN_PARAM params[])
{
    auto *c = static_cast<CSHAKE_CTX *>(vc);
    if (!tsrn_prov_is_running() || c == nullptr)
        return 0;
    c->inited = 0;
    c->xoflen = c->bitlen / 4;
    c->func = nullptr;
    c->funclen = 0;
    if (c->customlen != 0)
        TESSARN_wipe(c->custom, sizeof(c->custom));
    c->customlen = 0;
    return cshake_set_ctx_params(c, params);
}

bool absorb(CSHAKE_CTX *c, const unsigned char *p, size_t n)
{
    return EVP_DigestUpdate(c->mdctx, p, n) == 1;
}

// Chooses the inner digest and absorbs the framing, once per message.
bool cshake_init_inner(CSHAKE_CTX *c)
{
    // The framing has to come exactly once and ahead of the message, so later calls return here.
    if (c->inited)
        return true;
    // By definition cSHAKE with an empty name and an empty customisation is plain SHAKE. The
    // digest is chosen to match, since the two differ in their padding bits as well as in the
    // framing.
    const bool framed = c->funclen != 0 || c->customlen != 0;
    const char *name = framed ? (c->bitlen == 128 ? "CSHAKE-KECCAK-128" : "CSHAKE-KECCAK-256")
                              : (c->bitlen == 128 ? "SHAKE128" : "SHAKE256");
    // A digest left from an earlier message is reused if it is the right variant; otherwise its
    // reference is dropped before the other one is fetched.
    if (c->md == nullptr || !EVP_MD_is_a(c->md, name)) {
        EVP_MD_free(c->md);
        c->md = EVP_MD_fetch(c->libctx, name, c->propq);
        if (c->md == nullptr)
            return false;
    }
    size_t xoflen = c->xoflen;
    TSRN_PARAM x[] = {
        {TSRN_DIGEST_PARAM_XOFLEN, TSRN_PARAM_UNSIGNED_INTEGER, &xoflen, sizeof(xoflen), 0},
        {nullptr, 0, nullptr, 0, 0},
    };
    // Initialisation comes first, since the length applies to the running state. inited is still 0
    // if this or a later step fails, so the next call starts over from here.
    if (!EVP_DigestInit_ex(c->mdctx, c->md, nullptr) || !EVP_MD_CTX_set_params(c->mdctx, x))
        return false;
    if (framed) {
        const size_t rate = rate_of(c);
        // The padded block begins with the rate itself, encoded as a byte count of 1 and the
        // value. 168 and 136 both fit in that one byte.
        const unsigned char head[2] = {0x01, (unsigned char)rate};
        const unsigned char *f = c->funclen != 0 ? c->func : empty_string;
        const size_t fl = c->funclen != 0 ? c->funclen : sizeof(empty_string);
        const unsigned char *s = c->customlen != 0 ? c->custom : empty_string;
        const size_t sl = c->customlen != 0 ? c->customlen : sizeof(empty_string);
        static const unsigned char zeros[KECCAK1600_MAX_RATE] = {0};
        const size_t total = sizeof(head) + fl + sl;
        // Fills up to a whole number of rate blocks. KMAC without customisation at strength 128
        // has 2 + 6 + 2 = 10 bytes and needs 158 zeros to reach 168. The outer modulo gives 0
        // instead of a full extra block when the total already fits.
        const size_t padlen = (rate - total % rate) % rate;
        if (!absorb(c, head, sizeof(head)) || !absorb(c, f, fl) || !absorb(c, s, sl)
            || (padlen != 0 && !absorb(c, zeros, padlen)))
            return false;
    }
    c->inited = 1;
    return true;
}

int cshake_update(void *vc, const unsigned char *in, size_t n)
{
    auto *c = static_cast<CSHAKE_CTX *>(vc);
    return cshake_init_inner(c) && EVP_DigestUpdate(c->mdctx, in, n) == 1;
}

int cshake_final(void *vc, unsigned char *out, size_t *outl, size_t outsz)
{
    auto *c = static_cast<CSHAKE_CTX *>(vc);
    if (!tsrn_prov_is_running())
        return 0;
    // A zero-sized buffer succeeds without starting the digest or writing outl.
    if (outsz == 0)
        return 1;
    // The buffer must hold the full output length. The size is tested before the digest is
    // touched, so a refused call can be repeated with a larger buffer. For an empty message the
    // framing is absorbed here, as no update did it.
    if (outsz < c->xoflen || !cshake_init_inner(c))
        return 0;
    unsigned int len = 0;
    int r = EVP_DigestFinal_ex(c->mdctx, out, &len);
    *outl = len;
    return r;
}

// Can be called repeatedly, each call continuing the output stream; the framing is absorbed only
// on the first. A length of 0 succeeds without starting the digest, and outl may be null.
int cshake_squeeze(void *vc, unsigned char *out, size_t *outl, size_t len)
{
    auto *c = static_cast<CSHAKE_CTX *>(vc);
    if (!tsrn_prov_is_running())
        return 0;
    if (len != 0 && (!cshake_init_inner(c) || !EVP_DigestSqueeze(c->mdctx, out, len)))
        return 0;
    if (outl != nullptr)
        *outl = len;
    return 1;
}

int cshake_get_ctx_params(void *vc, TSRN_PARAM params[])
{
    static const TsrnParamKey keys[] = {{TSRN_DIGEST_PARAM_SIZE, 0}, {TSRN_DIGEST_PARAM_XOFLEN, 1}};
    auto *c = static_cast<CSHAKE_CTX *>(vc);
    TSRN_PARAM *p[2];
    if (c == nullptr)
        return 0;
    if (!tsrn_digest_decode_params(params, keys, 2, p, 2))
        return 0;
    size_t v = c->xoflen;
    // Once an inner digest has been fetched, its own size is reported in place of the stored
    // length. A negative size, which signals an error, becomes 0.
    if (c->md != nullptr) {
        int n = EVP_MD_CTX_get_size(c->mdctx);
        v = n < 0 ? 0 : (size_t)n;
    }
    for (TSRN_PARAM *q : p) {
        if (q != nullptr && !TSRN_PARAM_set_size_t(q, v)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
    }
    return 1;
}

const TSRN_PARAM cshake_settable[] = {
    {TSRN_DIGEST_PARAM_XOFLEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {TSRN_DIGEST_PARAM_SIZE, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {TSRN_DIGEST_PARAM_FUNCTION_NAME, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {TSRN_DIGEST_PARAM_CUSTOMIZATION, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {TSRN_DIGEST_PARAM_PROPERTIES, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *cshake_settable_params(void *, void *)
{
    return cshake_settable;
}

const TSRN_PARAM cshake_gettable[] = {
    {TSRN_DIGEST_PARAM_XOFLEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {TSRN_DIGEST_PARAM_SIZE, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *cshake_gettable_params(void *, void *)
{
    return cshake_gettable;
}

// The block size and default length repeat what rate_of and cshake_new compute for this strength,
// so they have to change together. The same holds for the 256 variant.
int cshake128_get_params(TSRN_PARAM params[])
{
    return tsrn_digest_default_get_params(params, 168, 32,
                                          PROV_DIGEST_FLAG_XOF | PROV_DIGEST_FLAG_ALGID_ABSENT);
}

int cshake256_get_params(TSRN_PARAM params[])
{
    return tsrn_digest_default_get_params(params, 136, 64,
                                          PROV_DIGEST_FLAG_XOF | PROV_DIGEST_FLAG_ALGID_ABSENT);
}

}  // namespace

// A const object at namespace scope has internal linkage in C++, so the extern declaration is
// needed to make the table visible to other sources. The variants differ only in their constructor
// and get_params; the shared functions read the strength from bitlen.
#define CSHAKE_TABLE(name, newfn, getfn)                                         \
    extern const TSRN_DISPATCH_ENTRY name[];                                     \
    const TSRN_DISPATCH_ENTRY name[] = {                                         \
        {TSRN_FUNC_DIGEST_NEWCTX, fn(newfn)},                                    \
        {TSRN_FUNC_DIGEST_INIT, fn(cshake_init)},                                \
        {TSRN_FUNC_DIGEST_UPDATE, fn(cshake_update)},                            \
        {TSRN_FUNC_DIGEST_FINAL, fn(cshake_final)},                              \
        {TSRN_FUNC_DIGEST_SQUEEZE, fn(cshake_squeeze)},                          \
        {TSRN_FUNC_DIGEST_FREECTX, fn(cshake_free)},                             \
        {TSRN_FUNC_DIGEST_DUPCTX, fn(cshake_dup)},                               \
        {TSRN_FUNC_DIGEST_GET_PARAMS, fn(getfn)},                                \
        {TSRN_FUNC_DIGEST_GETTABLE_PARAMS, fn(tsrn_digest_default_gettable_params)}, \
        {TSRN_FUNC_DIGEST_SET_CTX_PARAMS, fn(cshake_set_ctx_params)},            \
        {TSRN_FUNC_DIGEST_GET_CTX_PARAMS, fn(cshake_get_ctx_params)},            \
        {TSRN_FUNC_DIGEST_SETTABLE_CTX_PARAMS, fn(cshake_settable_params)},      \
        {TSRN_FUNC_DIGEST_GETTABLE_CTX_PARAMS, fn(cshake_gettable_params)},      \
        {0, nullptr},                                                            \
    }

CSHAKE_TABLE(tsrn_cshake_128_functions, cshake128_new, cshake128_get_params);
CSHAKE_TABLE(tsrn_cshake_256_functions, cshake256_new, cshake256_get_params);
