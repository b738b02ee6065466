// "ML-DSA-MU": the ML-DSA message representative mu as a digest, so that a
// long message can be hashed in pieces and signed from mu alone.
#include <cstring>

#include "../prov_ctx.h"
#include "crypto/ml_dsa_mu.h"
#include "digest_common.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/core_names.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"

using tsrn_prov::fn;

namespace {

constexpr const char *PARAM_CONTEXT_STRING = "context-string";
constexpr const char *PARAM_PUB = "pub";
constexpr const char *PARAM_DIGEST = "digest";
constexpr size_t MU_BYTES = ML_DSA_MU_BYTES;

// Holds the settings and the running hash of one mu computation. The struct owns propq, mu_ctx and
// md, while libctx and oid are borrowed and not freed with it. The settings outlive mu_ctx, which
// mu_init drops for each new message.
struct ML_DSA_MU_CTX {
    TSRN_LIB_CTX *libctx;
    char *propq;
    EVP_MD_CTX *mu_ctx;
    EVP_MD *md;
    unsigned char context_string[255];
    size_t context_string_len;
    unsigned char tr[64];
    size_t pub_len;
    const unsigned char *oid;
    size_t oid_len;
    size_t msg_len;
    // Digest bytes still expected in prehash mode. It stays 0 when no digest is set, which lets
    // mu_final pass.
    size_t remaining;
};

void *mu_new(void *provctx)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *c = static_cast<ML_DSA_MU_CTX *>(TSRN_zalloc(sizeof(ML_DSA_MU_CTX)));
    if (c != nullptr && provctx != nullptr)
        c->libctx =
            reinterpret_cast<TSRN_LIB_CTX *>(static_cast<TsrnProvCtx *>(provctx)->libctx);
    return c;
}

void mu_free(void *vc)
{
    auto *c = static_cast<ML_DSA_MU_CTX *>(vc);
    if (c == nullptr)
        return;
    TSRN_free(c->propq);
    EVP_MD_free(c->md);
    EVP_MD_CTX_free(c->mu_ctx);
    TSRN_clear_free(c, sizeof(*c));
}

void *mu_dup(void *vc)
{
    auto *src = static_cast<ML_DSA_MU_CTX *>(vc);
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *c = static_cast<ML_DSA_MU_CTX *>(TSRN_memdup(src, sizeof(*src)));
    if (c == nullptr)
        return nullptr;
    // The byte copy also took the source's pointers. They are cleared before anything can fail, or
    // mu_free on the error path would release objects that src still owns.
    c->md = nullptr;
    c->mu_ctx = nullptr;
    c->propq = nullptr;
    if (src->md != nullptr) {
        // md is shared by taking a reference, while mu_ctx is copied, so both contexts can go on
        // hashing separately.
        if (!EVP_MD_up_ref(src->md))
            goto err;
        c->md = src->md;
    }
    if (src->mu_ctx != nullptr) {
        c->mu_ctx = EVP_MD_CTX_new();
        if (c->mu_ctx == nullptr || !EVP_MD_CTX_copy_ex(c->mu_ctx, src->mu_ctx))
            goto err;
    }
    if (src->propq != nullptr && (c->propq = TSRN_strdup(src->propq)) == nullptr)
        goto err;
    return c;
err:
    mu_free(c);
    return nullptr;
}

// Fetches SHAKE256 once and keeps it in md for later calls, so propq has to be in place before the
// first one.
bool fetch_shake(ML_DSA_MU_CTX *c)
{
    if (c->md == nullptr)
        c->md = EVP_MD_fetch(c->libctx, "SHAKE256", c->propq);
    return c->md != nullptr;
}

// Applies the settings that are present in a fixed order, whatever order the caller used.
// Properties come before the public key, because hashing the key may fetch SHAKE256 with propq. A
// failure part way returns 0 but keeps what was already applied.
int mu_set_ctx_params(void *vc, const TSRN_PARAM params[])
{
    enum { CTXSTR, DIGEST, PROPS, PUB, NSLOTS };
    static const TsrnParamKey keys[] = {
        {PARAM_CONTEXT_STRING, CTXSTR},
        {PARAM_DIGEST, DIGEST},
        {TSRN_DIGEST_PARAM_PROPERTIES, PROPS},
        {PARAM_PUB, PUB},
    };
    auto *c = static_cast<ML_DSA_MU_CTX *>(vc);
    TSRN_PARAM *p[NSLOTS];
    if (c == nullptr)
        return 0;
    if (!tsrn_digest_decode_params(const_cast<TSRN_PARAM *>(params), keys, NSLOTS, p, NSLOTS))
        return 0;
    if (p[CTXSTR] != nullptr) {
        void *dst = c->context_string;
        if (!TSRN_PARAM_get_octet_string(p[CTXSTR], &dst, sizeof(c->context_string),
                                         &c->context_string_len)) {
            // The length is reset so that a context string that failed to load, such as one over
            // 255 bytes, is not used later.
            c->context_string_len = 0;
            return 0;
        }
    }
    if (p[PROPS] != nullptr) {
        if (p[PROPS]->data_type != TSRN_PARAM_UTF8_STRING)
            return 0;
        const char *s = static_cast<const char *>(p[PROPS]->data);
        TSRN_free(c->propq);
        c->propq = nullptr;
        if (s != nullptr
            && (c->propq = TSRN_strndup(s, strnlen(s, p[PROPS]->data_bytes))) == nullptr)
            return 0;
    }
    if (p[PUB] != nullptr) {
        const size_t n = p[PUB]->data_bytes;
        if (p[PUB]->data_type != TSRN_PARAM_OCTET_STRING)
            return 0;
        if (n != 1312 && n != 1952 && n != 2592) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
        if (!fetch_shake(c))
            return 0;
        // tr is derived here as 64 bytes of SHAKE256 over the key, so the key itself need not be
        // kept. pub_len is set last, and check_init takes a non-zero value to mean that tr is
        // ready.
        EVP_MD_CTX *t = EVP_MD_CTX_new();
        int ok = t != nullptr && EVP_DigestInit_ex(t, c->md, nullptr) == 1
                 && EVP_DigestUpdate(t, p[PUB]->data, n) == 1
                 && EVP_DigestFinalXOF(t, c->tr, sizeof(c->tr)) == 1;
        EVP_MD_CTX_free(t);
        if (!ok)
            return 0;
        c->pub_len = n;
    }
    if (p[DIGEST] != nullptr) {
        if (p[DIGEST]->data_type != TSRN_PARAM_UTF8_STRING || p[DIGEST]->data == nullptr)
            return 0;
        char name[32];
        const size_t len = strnlen(static_cast<const char *>(p[DIGEST]->data),
                                   p[DIGEST]->data_bytes);
        // name has room for 31 characters and a NUL. A longer one is refused and not cut, since a
        // cut name could match another digest.
        if (len >= sizeof(name)) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "%.*s is not supported",
                           (int)len, static_cast<const char *>(p[DIGEST]->data));
            return 0;
        }
        std::memcpy(name, p[DIGEST]->data, len);
        name[len] = '\0';
        // A digest name switches to prehash mode: oid_len then becomes non-zero and msg_len is the
        // exact input length to come.
        if (!tsrn_ml_dsa_prehash_oid(name, &c->oid, &c->oid_len, &c->msg_len)) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "%s is not supported", name);
            return 0;
        }
        c->remaining = c->msg_len;
    }
    return 1;
}

// Starts a new message with the earlier settings kept. remaining is reset before the params are
// read, because a digest among them sets it again.
int mu_init(void *vc, const TSRN_PARAM params[])
{
    auto *c = static_cast<ML_DSA_MU_CTX *>(vc);
    if (!tsrn_prov_is_running() || c == nullptr)
        return 0;
    EVP_MD_CTX_free(c->mu_ctx);
    c->mu_ctx = nullptr;
    c->remaining = c->msg_len;
    return mu_set_ctx_params(c, params);
}

// Builds the running hash on first use, from update or final, so settings may arrive up to that
// point. Later changes do not reach a hash already running.
bool check_init(ML_DSA_MU_CTX *c)
{
    if (c->mu_ctx != nullptr)
        return true;
    if (!fetch_shake(c))
        return false;
    if (c->pub_len == 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_KEY);
        return false;
    }
    c->mu_ctx = tsrn_ml_dsa_mu_init_tr(c->md, c->tr, sizeof(c->tr), 1, c->oid_len != 0,
                                       c->context_string, c->context_string_len);
    if (c->mu_ctx == nullptr)
        return false;
    return c->oid_len == 0 || tsrn_ml_dsa_mu_update(c->mu_ctx, c->oid, c->oid_len);
}

int mu_update(void *vc, const unsigned char *in, size_t n)
{
    auto *c = static_cast<ML_DSA_MU_CTX *>(vc);
    if (c->oid_len != 0) {
        // The comparison comes before the subtraction, which could otherwise wrap. With msg_len
        // 32, pieces of 20 and 12 pass, but 20 and 13 fail because only 12 remain.
        if (n > c->remaining) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_DATA);
            return 0;
        }
        c->remaining -= n;
    }
    return check_init(c) && tsrn_ml_dsa_mu_update(c->mu_ctx, in, n);
}

int mu_final(void *vc, unsigned char *out, size_t *outl, size_t outsz)
{
    auto *c = static_cast<ML_DSA_MU_CTX *>(vc);
    if (!tsrn_prov_is_running())
        return 0;
    // A null out or a zero outsz is a size query: the length is reported and the hash is not
    // finished.
    if (out == nullptr) {
        if (outl == nullptr)
            return 0;
        *outl = MU_BYTES;
        return 1;
    }
    if (outsz == 0) {
        *outl = MU_BYTES;
        return 1;
    }
    // A non-zero remaining means the prehash came in short. check_init is called here too, so that
    // a message with no update at all still gives a result.
    if (outsz < MU_BYTES || c->remaining != 0 || !check_init(c)
        || !tsrn_ml_dsa_mu_finalize(c->mu_ctx, out, MU_BYTES))
        return 0;
    *outl = MU_BYTES;
    return 1;
}

int mu_get_ctx_params(void *vc, TSRN_PARAM params[])
{
    static const TsrnParamKey keys[] = {{TSRN_DIGEST_PARAM_SIZE, 0}, {TSRN_DIGEST_PARAM_XOFLEN, 1}};
    TSRN_PARAM *p[2];
    if (vc == nullptr)
        return 0;
    if (!tsrn_digest_decode_params(params, keys, 2, p, 2))
        return 0;
    if ((p[0] != nullptr && !TSRN_PARAM_set_uint(p[0], MU_BYTES))
        || (p[1] != nullptr && !TSRN_PARAM_set_size_t(p[1], MU_BYTES))) {
        ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
        return 0;
    }
    return 1;
}

const TSRN_PARAM mu_settable[] = {
    {PARAM_CONTEXT_STRING, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {TSRN_DIGEST_PARAM_PROPERTIES, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {PARAM_PUB, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {PARAM_DIGEST, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM mu_gettable[] = {
    {TSRN_DIGEST_PARAM_SIZE, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {TSRN_DIGEST_PARAM_XOFLEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *mu_settable_params(void *, void *)
{
    return mu_settable;
}

const TSRN_PARAM *mu_gettable_params(void *, void *)
{
    return mu_gettable;
}

// The block size reported is 136 bytes, the rate of SHAKE256.
int mu_get_params(TSRN_PARAM params[])
{
    return tsrn_digest_default_get_params(params, 136, MU_BYTES, PROV_DIGEST_FLAG_ALGID_ABSENT);
}

}  // namespace

// A const object at namespace scope has internal linkage in C++. This declaration makes the table
// external, so that the algorithm table can refer to it.
extern const TSRN_DISPATCH_ENTRY tsrn_ml_dsa_mu_functions[];
// There is no copy entry: a byte copy of the struct would leave two owners of mu_ctx, md and
// propq.
const TSRN_DISPATCH_ENTRY tsrn_ml_dsa_mu_functions[] = {
    {TSRN_FUNC_DIGEST_NEWCTX, fn(mu_new)},
    {TSRN_FUNC_DIGEST_INIT, fn(mu_init)},
    {TSRN_FUNC_DIGEST_UPDATE, fn(mu_update)},
    {TSRN_FUNC_DIGEST_FINAL, fn(mu_final)},
    {TSRN_FUNC_DIGEST_FREECTX, fn(mu_free)},
    {TSRN_FUNC_DIGEST_DUPCTX, fn(mu_dup)},
    {TSRN_FUNC_DIGEST_GET_PARAMS, fn(mu_get_params)},
    {TSRN_FUNC_DIGEST_GETTABLE_PARAMS, fn(tsrn_digest_default_gettable_params)},
    {TSRN_FUNC_DIGEST_SET_CTX_PARAMS, fn(mu_set_ctx_params)},
    {TSRN_FUNC_DIGEST_GET_CTX_PARAMS, fn(mu_get_ctx_params)},
    {TSRN_FUNC_DIGEST_SETTABLE_CTX_PARAMS, fn(mu_settable_params)},
    {TSRN_FUNC_DIGEST_GETTABLE_CTX_PARAMS, fn(mu_gettable_params)},
    {0, nullptr},
};
