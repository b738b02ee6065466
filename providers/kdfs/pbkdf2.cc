// PBKDF2 (RFC 8018 section 5.2) with HMAC over a chosen digest, with the
// optional SP 800-132 lower bounds.
#include <cstring>

#include "kdf_common.h"
#include "pbkdf2_local.h"
#include "tessarn/hmac.h"

using namespace tsrn_kdf;

namespace {

// Holds a password, salt, digest and iteration count in a context and stretches them into output
// of a requested length. The derive entry applies its parameters, insists on a password and a
// salt, checks the limits, and then offers the work to the fast routine for built-in digests. If
// that declines, a generic HMAC loop produces the output. A flag in the context decides whether
// the stricter lower bounds apply, and it is consulted both when values are set and when the key
// is derived.
constexpr uint64_t kDefaultIter = 2048;
// The key floor is in bits while lengths are in bytes, so 112 means at least 14 bytes of output.
constexpr size_t kMinKeyBits = 112;
constexpr size_t kMinSalt = 16;
constexpr uint64_t kMinIter = 1000;

struct Pbkdf2Ctx {
    void *provctx;
    Bytes pass;
    Bytes salt;
    uint64_t iter;
    PROV_DIGEST_HOLDER digest;
    int lower_bound_checks;
};

// Needs provctx to be set already, because the digest is fetched through its library context.
void set_defaults(Pbkdf2Ctx *c)
{
    tsrn_prov_digest_fetch(&c->digest, libctx_of(c->provctx), "SHA1", nullptr);
    c->iter = kDefaultIter;
    c->lower_bound_checks = 0;
}

void clear(Pbkdf2Ctx *c)
{
    bytes_free(&c->pass, true);
    bytes_free(&c->salt, false);
    tsrn_prov_digest_reset(&c->digest);
}

void *pbkdf2_new(void *provctx)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *c = static_cast<Pbkdf2Ctx *>(TSRN_zalloc(sizeof(Pbkdf2Ctx)));
    if (c == nullptr)
        return nullptr;
    c->provctx = provctx;
    set_defaults(c);
    return c;
}

void pbkdf2_free(void *vctx)
{
    auto *c = static_cast<Pbkdf2Ctx *>(vctx);
    if (c == nullptr)
        return;
    clear(c);
    TSRN_free(c);
}

// The held values are released before the memset, which would otherwise lose their pointers.
// provctx is saved across it because set_defaults needs it.
void pbkdf2_reset(void *vctx)
{
    auto *c = static_cast<Pbkdf2Ctx *>(vctx);
    void *provctx = c->provctx;
    clear(c);
    std::memset(c, 0, sizeof(*c));
    c->provctx = provctx;
    set_defaults(c);
}

// Allocates directly rather than through pbkdf2_new, so no default digest is fetched just to be
// replaced by the copy. The zeroed memory lets pbkdf2_free clean up after a partial failure.
void *pbkdf2_dup(void *vsrc)
{
    auto *src = static_cast<Pbkdf2Ctx *>(vsrc);
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *c = static_cast<Pbkdf2Ctx *>(TSRN_zalloc(sizeof(Pbkdf2Ctx)));
    if (c == nullptr)
        return nullptr;
    c->provctx = src->provctx;
    if (!bytes_dup(&c->pass, src->pass) || !bytes_dup(&c->salt, src->salt)
        || !tsrn_prov_digest_copy(&c->digest, &src->digest)) {
        pbkdf2_free(c);
        return nullptr;
    }
    c->iter = src->iter;
    c->lower_bound_checks = src->lower_bound_checks;
    return c;
}

// The pkcs5 switch is read before the password, salt and count, so its new value governs them
// whatever their order in the array. Turning the checks on does not look again at values stored
// earlier; derivation does that. A failure part way leaves the earlier updates in place.
int pbkdf2_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    enum { PROPS, DIGEST, PASS, SALT, ITER, PKCS5 };
    static const Key keys[] = {{"properties", PROPS}, {"digest", DIGEST}, {"pass", PASS},
                               {"salt", SALT},        {"iter", ITER},     {"pkcs5", PKCS5}};
    auto *c = static_cast<Pbkdf2Ctx *>(vctx);
    if (c == nullptr)
        return 0;
    Decoded d;
    if (!decode(params, keys, &d))
        return 0;
    if (!load_digest(&c->digest, d, DIGEST, PROPS, libctx_of(c->provctx), true))
        return 0;
    if (d.p[PKCS5] != nullptr) {
        int v;
        if (!TSRN_PARAM_get_int(d.p[PKCS5], &v))
            return 0;
        // The sense is inverted: pkcs5 = 0 turns the lower bounds on, and any other value turns
        // them off.
        c->lower_bound_checks = v == 0;
    }
    if (d.p[PASS] != nullptr) {
        if (c->lower_bound_checks && d.p[PASS]->data_bytes == 0) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_PASSWORD_STRENGTH_TOO_WEAK,
                           "password length %zu should be at least %d", d.p[PASS]->data_bytes, 1);
            return 0;
        }
        if (!set_bytes_pw(&c->pass, d.p[PASS], true))
            return 0;
    }
    if (d.p[SALT] != nullptr) {
        if (c->lower_bound_checks && d.p[SALT]->data_bytes < kMinSalt) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_SALT_LENGTH);
            return 0;
        }
        if (!set_bytes_pw(&c->salt, d.p[SALT], false))
            return 0;
    }
    if (d.p[ITER] != nullptr) {
        uint64_t it;
        if (!TSRN_PARAM_get_uint64(d.p[ITER], &it))
            return 0;
        // A count of 999 is accepted with the checks off and refused with them on; 0 is refused
        // either way. The stored count changes only after this test.
        if (it < (c->lower_bound_checks ? kMinIter : 1)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_ITERATION_COUNT);
            return 0;
        }
        c->iter = it;
    }
    return 1;
}

// Repeats the limits at derivation, since values may have been stored while the checks were off
// and the output length is known only now. With the checks on, 13 bytes of output give 104 bits
// and fail, while 14 give 112 and pass. The first limit broken is the one reported.
bool lower_bound_check_passed(size_t saltlen, uint64_t iter, size_t keylen, size_t passlen,
                              int checks)
{
    int reason = 0;
    if (!checks) {
        if (iter < 1)
            reason = PROV_R_INVALID_ITERATION_COUNT;
    } else if (passlen == 0) {
        reason = PROV_R_PASSWORD_STRENGTH_TOO_WEAK;
    } else if (keylen * 8 < kMinKeyBits) {
        reason = PROV_R_KEY_SIZE_TOO_SMALL;
    } else if (saltlen < kMinSalt) {
        reason = PROV_R_INVALID_SALT_LENGTH;
    } else if (iter < kMinIter) {
        reason = PROV_R_INVALID_ITERATION_COUNT;
    }
    if (reason != 0) {
        ERR_raise(ERR_LIB_PROV, reason);
        return false;
    }
    return true;
}

// The generic loop over HMAC contexts: a keyed template copied for every
// U value.
int pbkdf2_hmac_loop(const EVP_MD *md, const Bytes &pass, const Bytes &salt, uint64_t iter,
                     unsigned char *out, size_t keylen, size_t h)
{
    // Keying HMAC once and copying that state saves processing the password again for each U
    // value.
    HMAC_CTX *keyed = HMAC_CTX_new(), *work = HMAC_CTX_new();
    unsigned char u[EVP_MAX_MD_SIZE];
    int ok = 0;
    if (keyed == nullptr || work == nullptr
        || !HMAC_Init_ex(keyed, pass.data, (int)pass.len, md, nullptr))
        goto end;
    // Block numbers start at 1 and are hashed after the salt as four big-endian bytes.
    for (uint32_t i = 1; keylen > 0; i++) {
        const unsigned char be[4] = {(unsigned char)(i >> 24), (unsigned char)(i >> 16),
                                     (unsigned char)(i >> 8), (unsigned char)i};
        // For 50 bytes of output and a 20-byte digest, n is 20, 20 and then 10.
        const size_t n = keylen < h ? keylen : h;
        if (!HMAC_CTX_copy(work, keyed) || !HMAC_Update(work, salt.data, salt.len)
            || !HMAC_Update(work, be, 4) || !HMAC_Final(work, u, nullptr))
            goto end;
        std::memcpy(out, u, n);
        // Starts at 2 because U1 is already in out, so a count of 1 skips the loop.
        for (uint64_t j = 2; j <= iter; j++) {
            // The whole previous U of h bytes is hashed even in a short last block, where only n
            // bytes are XORed into the output. Feeding n bytes would change the result.
            if (!HMAC_CTX_copy(work, keyed) || !HMAC_Update(work, u, h)
                || !HMAC_Final(work, u, nullptr))
                goto end;
            for (size_t k = 0; k < n; k++)
                out[k] ^= u[k];
        }
        out += n;
        keylen -= n;
    }
    ok = 1;
end:
    TESSARN_wipe(u, sizeof(u));
    HMAC_CTX_free(keyed);
    HMAC_CTX_free(work);
    return ok;
}

int pbkdf2_derive(const Pbkdf2Ctx *c, unsigned char *out, size_t keylen)
{
    const int hs = EVP_MD_get_size(c->digest.md);
    if (hs <= 0)
        return 0;
    const size_t h = (size_t)hs;
    // The block number has 32 bits. A quotient of at most 2^32 - 2 plus one partial block makes at
    // most 2^32 - 1 blocks, so the number cannot wrap to 0 while output is still due.
    if (keylen / h > 4294967294u) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
        return 0;
    }
    if (!lower_bound_check_passed(c->salt.len, c->iter, keylen, c->pass.len,
                                  c->lower_bound_checks))
        return 0;
    int r = tsrn_pbkdf2_fast(c->digest.md, c->pass.data, c->pass.len, c->salt.data, c->salt.len,
                             c->iter, out, keylen);
    // A negative answer means the digest was not handled and nothing was written, so the generic
    // loop may start from scratch. 0 and 1 are final.
    if (r >= 0)
        return r;
    return pbkdf2_hmac_loop(c->digest.md, c->pass, c->salt, c->iter, out, keylen, h);
}

// The password and salt are checked after the parameters are applied, so they may be supplied in
// this same call.
int pbkdf2_derive_entry(void *vctx, unsigned char *out, size_t keylen, const TSRN_PARAM params[])
{
    auto *c = static_cast<Pbkdf2Ctx *>(vctx);
    if (!tsrn_prov_is_running() || !pbkdf2_set_ctx_params(c, params))
        return 0;
    if (!require_pass_salt(c->pass, c->salt))
        return 0;
    return pbkdf2_derive(c, out, keylen);
}

// These names must stay in step with the keys that pbkdf2_set_ctx_params decodes.
const TSRN_PARAM pbkdf2_settable[] = {
    {"properties", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"digest", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"pass", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"salt", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"iter", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(uint64_t), 0},
    {"pkcs5", TSRN_PARAM_INTEGER, nullptr, sizeof(int), 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *pbkdf2_settable_params(void *, void *)
{
    return pbkdf2_settable;
}

}  // namespace

// Unlike the Kerberos table, this one has no size getter of its own, as the output length does not
// follow from the digest or key.
extern "C" const TSRN_DISPATCH_ENTRY tsrn_kdf_pbkdf2_functions[] = {
    TSRN_KDF_DISPATCH(pbkdf2_new, pbkdf2_dup, pbkdf2_free, pbkdf2_reset, pbkdf2_derive_entry,
                      pbkdf2_settable_params, pbkdf2_set_ctx_params, size_gettable_params,
                      get_unbounded_size),
};
