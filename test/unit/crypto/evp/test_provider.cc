// The test provider: SHA-256 and AES-128-CBC behind dispatch tables.
#include "test_provider.h"

#include <string.h>

#include <vector>

#include "crypto/evp.h"
#include "tessarn/aes.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/params.h"
#include "tessarn/provider.h"
#include "tessarn/sha.h"

namespace {

std::atomic<int> g_alive{0};

template <typename T>
TSRN_FUNC_PTR fn(T *f)
{
    return reinterpret_cast<TSRN_FUNC_PTR>(f);
}

bool set_size(TSRN_PARAM params[], const char *key, size_t v)
{
    TSRN_PARAM *p = TSRN_PARAM_locate(params, key);
    return p == nullptr || TSRN_PARAM_set_size_t(p, v);
}

bool set_int(TSRN_PARAM params[], const char *key, int v)
{
    TSRN_PARAM *p = TSRN_PARAM_locate(params, key);
    return p == nullptr || TSRN_PARAM_set_int(p, v);
}

/* ---- SHA2-256 ---- */

void *sha_newctx(void *)
{
    g_alive++;
    return new SHA256_CTX();
}

void sha_freectx(void *c)
{
    if (c != nullptr)
        g_alive--;
    delete static_cast<SHA256_CTX *>(c);
}

void *sha_dupctx(void *c)
{
    g_alive++;
    return new SHA256_CTX(*static_cast<SHA256_CTX *>(c));
}

void sha_copyctx(void *out, void *in)
{
    *static_cast<SHA256_CTX *>(out) = *static_cast<SHA256_CTX *>(in);
}

int sha_init(void *c, const TSRN_PARAM *)
{
    return SHA256_Init(static_cast<SHA256_CTX *>(c));
}

int sha_update(void *c, const unsigned char *in, size_t inl)
{
    return SHA256_Update(static_cast<SHA256_CTX *>(c), in, inl);
}

int sha_final(void *c, unsigned char *out, size_t *outl, size_t outsz)
{
    if (outsz < SHA256_DIGEST_LENGTH)
        return 0;
    if (!SHA256_Final(out, static_cast<SHA256_CTX *>(c)))
        return 0;
    *outl = SHA256_DIGEST_LENGTH;
    return 1;
}

int sha_get_params(TSRN_PARAM params[])
{
    return set_size(params, "blocksize", SHA256_CBLOCK) && set_size(params, "size", 32)
           && set_int(params, "xof", 0) && set_int(params, "algid-absent", 1);
}

const TSRN_DISPATCH_ENTRY sha256_functions[] = {
    {TSRN_FUNC_DIGEST_NEWCTX, fn(sha_newctx)},
    {TSRN_FUNC_DIGEST_INIT, fn(sha_init)},
    {TSRN_FUNC_DIGEST_UPDATE, fn(sha_update)},
    {TSRN_FUNC_DIGEST_FINAL, fn(sha_final)},
    {TSRN_FUNC_DIGEST_FREECTX, fn(sha_freectx)},
    {TSRN_FUNC_DIGEST_DUPCTX, fn(sha_dupctx)},
    {TSRN_FUNC_DIGEST_COPYCTX, fn(sha_copyctx)},
    {TSRN_FUNC_DIGEST_GET_PARAMS, fn(sha_get_params)},
    {0, nullptr},
};

const TSRN_DISPATCH_ENTRY broken_digest_functions[] = {
    {TSRN_FUNC_DIGEST_NEWCTX, fn(sha_newctx)},
    {TSRN_FUNC_DIGEST_INIT, fn(sha_init)},
    {TSRN_FUNC_DIGEST_UPDATE, fn(sha_update)},
    {TSRN_FUNC_DIGEST_GET_PARAMS, fn(sha_get_params)},
    {0, nullptr},
};

/* ---- AES-128-CBC with block padding ---- */

struct CbcCtx {
    AES_KEY ekey, dkey;
    unsigned char iv[16], oiv[16];
    unsigned char buf[16];
    size_t bufsz = 0;
    int enc = 1;
    unsigned int pad = 1;
    bool key_set = false;
};

void *cbc_newctx(void *)
{
    g_alive++;
    return new CbcCtx();
}

void cbc_freectx(void *c)
{
    if (c != nullptr)
        g_alive--;
    CbcCtx *ctx = static_cast<CbcCtx *>(c);
    if (ctx != nullptr)
        *ctx = CbcCtx();
    delete ctx;
}

void *cbc_dupctx(void *c)
{
    g_alive++;
    return new CbcCtx(*static_cast<CbcCtx *>(c));
}

int cbc_set_ctx_params(void *c, const TSRN_PARAM params[])
{
    CbcCtx *ctx = static_cast<CbcCtx *>(c);
    const TSRN_PARAM *p = TSRN_PARAM_locate_const(params, "padding");
    if (p != nullptr && !TSRN_PARAM_get_uint(p, &ctx->pad))
        return 0;
    size_t v;
    p = TSRN_PARAM_locate_const(params, "keylen");
    if (p != nullptr && (!TSRN_PARAM_get_size_t(p, &v) || v != 16))
        return 0;
    p = TSRN_PARAM_locate_const(params, "ivlen");
    if (p != nullptr && (!TSRN_PARAM_get_size_t(p, &v) || v != 16))
        return 0;
    return 1;
}

int cbc_init(void *c, const unsigned char *key, size_t keylen, const unsigned char *iv,
             size_t ivlen, const TSRN_PARAM params[], int enc)
{
    CbcCtx *ctx = static_cast<CbcCtx *>(c);
    ctx->enc = enc;
    if (key != nullptr) {
        if (keylen != 16)
            return 0;
        AES_set_encrypt_key(key, 128, &ctx->ekey);
        AES_set_decrypt_key(key, 128, &ctx->dkey);
        ctx->key_set = true;
    }
    if (iv != nullptr) {
        if (ivlen != 16)
            return 0;
        memcpy(ctx->oiv, iv, 16);
    }
    // A re-initialisation without IV starts over from the last IV given.
    memcpy(ctx->iv, ctx->oiv, 16);
    ctx->bufsz = 0;
    return params == nullptr || cbc_set_ctx_params(c, params);
}

int cbc_einit(void *c, const unsigned char *key, size_t keylen, const unsigned char *iv,
              size_t ivlen, const TSRN_PARAM params[])
{
    return cbc_init(c, key, keylen, iv, ivlen, params, 1);
}

int cbc_dinit(void *c, const unsigned char *key, size_t keylen, const unsigned char *iv,
              size_t ivlen, const TSRN_PARAM params[])
{
    return cbc_init(c, key, keylen, iv, ivlen, params, 0);
}

int cbc_update(void *c, unsigned char *out, size_t *outl, size_t outsize, const unsigned char *in,
               size_t inl)
{
    CbcCtx *ctx = static_cast<CbcCtx *>(c);
    if (!ctx->key_set)
        return 0;
    std::vector<unsigned char> all(ctx->buf, ctx->buf + ctx->bufsz);
    all.insert(all.end(), in, in + inl);
    size_t n = all.size() / 16 * 16;
    // With padding a decryptor keeps the last full block back: it may be
    // the one that carries the padding.
    if (!ctx->enc && ctx->pad && n == all.size() && n > 0)
        n -= 16;
    if (n > outsize)
        return 0;
    if (n > 0)
        AES_cbc_crypt(all.data(), out, n, ctx->enc ? &ctx->ekey : &ctx->dkey, ctx->iv, ctx->enc);
    ctx->bufsz = all.size() - n;
    memcpy(ctx->buf, all.data() + n, ctx->bufsz);
    *outl = n;
    return 1;
}

int cbc_final(void *c, unsigned char *out, size_t *outl, size_t outsize)
{
    CbcCtx *ctx = static_cast<CbcCtx *>(c);
    if (!ctx->key_set)
        return 0;
    *outl = 0;
    if (!ctx->pad)
        return ctx->bufsz == 0;
    if (outsize < 16)
        return 0;
    if (ctx->enc) {
        unsigned char v = (unsigned char)(16 - ctx->bufsz);
        memset(ctx->buf + ctx->bufsz, v, v);
        AES_cbc_crypt(ctx->buf, out, 16, &ctx->ekey, ctx->iv, 1);
        ctx->bufsz = 0;
        *outl = 16;
        return 1;
    }
    if (ctx->bufsz != 16)
        return 0;
    unsigned char block[16];
    AES_cbc_crypt(ctx->buf, block, 16, &ctx->dkey, ctx->iv, 0);
    ctx->bufsz = 0;
    unsigned int v = block[15];
    if (v == 0 || v > 16)
        return 0;
    for (unsigned int i = 16 - v; i < 16; i++)
        if (block[i] != v)
            return 0;
    memcpy(out, block, 16 - v);
    *outl = 16 - v;
    return 1;
}

int cbc_get_params(TSRN_PARAM params[])
{
    TSRN_PARAM *p = TSRN_PARAM_locate(params, "mode");
    if (p != nullptr && !TSRN_PARAM_set_uint(p, 2))
        return 0;
    return set_size(params, "blocksize", 16) && set_size(params, "ivlen", 16)
           && set_size(params, "keylen", 16) && set_int(params, "aead", 0)
           && set_int(params, "custom-iv", 0) && set_int(params, "cts", 0)
           && set_int(params, "tls-multi", 0) && set_int(params, "has-randkey", 0)
           && set_int(params, "encrypt-then-mac", 0);
}

int cbc_get_ctx_params(void *c, TSRN_PARAM params[])
{
    CbcCtx *ctx = static_cast<CbcCtx *>(c);
    TSRN_PARAM *p = TSRN_PARAM_locate(params, "padding");
    if (p != nullptr && !TSRN_PARAM_set_uint(p, ctx->pad))
        return 0;
    p = TSRN_PARAM_locate(params, "iv");
    if (p != nullptr && !TSRN_PARAM_set_octet_ptr(p, ctx->oiv, sizeof(ctx->oiv)))
        return 0;
    return set_size(params, "keylen", 16) && set_size(params, "ivlen", 16);
}

const TSRN_PARAM cbc_ctx_params_list[] = {
    {"keylen", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {"ivlen", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {"padding", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *cbc_ctx_params(void *, void *)
{
    return cbc_ctx_params_list;
}

const TSRN_DISPATCH_ENTRY aes128cbc_functions[] = {
    {TSRN_FUNC_CIPHER_NEWCTX, fn(cbc_newctx)},
    {TSRN_FUNC_CIPHER_ENCRYPT_INIT, fn(cbc_einit)},
    {TSRN_FUNC_CIPHER_DECRYPT_INIT, fn(cbc_dinit)},
    {TSRN_FUNC_CIPHER_UPDATE, fn(cbc_update)},
    {TSRN_FUNC_CIPHER_FINAL, fn(cbc_final)},
    {TSRN_FUNC_CIPHER_FREECTX, fn(cbc_freectx)},
    {TSRN_FUNC_CIPHER_DUPCTX, fn(cbc_dupctx)},
    {TSRN_FUNC_CIPHER_GET_PARAMS, fn(cbc_get_params)},
    {TSRN_FUNC_CIPHER_GET_CTX_PARAMS, fn(cbc_get_ctx_params)},
    {TSRN_FUNC_CIPHER_SET_CTX_PARAMS, fn(cbc_set_ctx_params)},
    {TSRN_FUNC_CIPHER_GETTABLE_CTX_PARAMS, fn(cbc_ctx_params)},
    {TSRN_FUNC_CIPHER_SETTABLE_CTX_PARAMS, fn(cbc_ctx_params)},
    {0, nullptr},
};

const TSRN_DISPATCH_ENTRY aes128cbc_dec_functions[] = {
    {TSRN_FUNC_CIPHER_NEWCTX, fn(cbc_newctx)},
    {TSRN_FUNC_CIPHER_DECRYPT_INIT, fn(cbc_dinit)},
    {TSRN_FUNC_CIPHER_UPDATE, fn(cbc_update)},
    {TSRN_FUNC_CIPHER_FINAL, fn(cbc_final)},
    {TSRN_FUNC_CIPHER_FREECTX, fn(cbc_freectx)},
    {TSRN_FUNC_CIPHER_GET_PARAMS, fn(cbc_get_params)},
    {TSRN_FUNC_CIPHER_GET_CTX_PARAMS, fn(cbc_get_ctx_params)},
    {0, nullptr},
};

const TSRN_DISPATCH_ENTRY broken_cipher_functions[] = {
    {TSRN_FUNC_CIPHER_NEWCTX, fn(cbc_newctx)},
    {TSRN_FUNC_CIPHER_ENCRYPT_INIT, fn(cbc_einit)},
    {TSRN_FUNC_CIPHER_DECRYPT_INIT, fn(cbc_dinit)},
    {TSRN_FUNC_CIPHER_UPDATE, fn(cbc_update)},
    {TSRN_FUNC_CIPHER_FINAL, fn(cbc_final)},
    {TSRN_FUNC_CIPHER_FREECTX, fn(cbc_freectx)},
    {0, nullptr},
};

/* ---- A MAC and a KDF that only need to be fetched ---- */

void *opaque_newctx(void *)
{
    g_alive++;
    return new int(0);
}

void opaque_freectx(void *c)
{
    if (c != nullptr)
        g_alive--;
    delete static_cast<int *>(c);
}

int opaque_ok()
{
    return 1;
}

const TSRN_DISPATCH_ENTRY mac_functions[] = {
    {TSRN_FUNC_MAC_NEWCTX, fn(opaque_newctx)},
    {TSRN_FUNC_MAC_FREECTX, fn(opaque_freectx)},
    {TSRN_FUNC_MAC_INIT, fn(opaque_ok)},
    {TSRN_FUNC_MAC_UPDATE, fn(opaque_ok)},
    {TSRN_FUNC_MAC_FINAL, fn(opaque_ok)},
    {0, nullptr},
};

const TSRN_DISPATCH_ENTRY kdf_functions[] = {
    {TSRN_FUNC_KDF_NEWCTX, fn(opaque_newctx)},
    {TSRN_FUNC_KDF_FREECTX, fn(opaque_freectx)},
    {TSRN_FUNC_KDF_DERIVE, fn(opaque_ok)},
    {0, nullptr},
};

/* ---- Provider ---- */

#define DIGEST_ROWS(prop)                                                    \
    {                                                                        \
        {"SHA2-256:SHA-256:SHA256", prop, sha256_functions, "test SHA-256"}, \
        {"BROKEN-DIGEST", prop, broken_digest_functions, nullptr},           \
        {nullptr, nullptr, nullptr, nullptr},                                \
    }
#define CIPHER_ROWS(prop)                                                    \
    {                                                                        \
        {"AES-128-CBC", prop, aes128cbc_functions, "test AES-128-CBC"},      \
        {"AES-128-CBC-DEC", prop, aes128cbc_dec_functions, nullptr},         \
        {"BROKEN-CIPHER", prop, broken_cipher_functions, nullptr},           \
        {nullptr, nullptr, nullptr, nullptr},                                \
    }

const TSRN_ALGORITHM_ROW digests[] = DIGEST_ROWS("provider=evp-test");
const TSRN_ALGORITHM_ROW ciphers[] = CIPHER_ROWS("provider=evp-test");
#define MAC_ROWS(prop)                                                       \
    {                                                                        \
        {"TEST-MAC:TMAC", prop, mac_functions, "test MAC"},                  \
        {nullptr, nullptr, nullptr, nullptr},                                \
    }
#define KDF_ROWS(prop)                                                       \
    {                                                                        \
        {"TEST-KDF", prop, kdf_functions, "test KDF"},                       \
        {nullptr, nullptr, nullptr, nullptr},                                \
    }
const TSRN_ALGORITHM_ROW macs[] = MAC_ROWS("provider=evp-test");
const TSRN_ALGORITHM_ROW kdfs[] = KDF_ROWS("provider=evp-test");
const TSRN_ALGORITHM_ROW macs_nostore[] = MAC_ROWS("provider=evp-test-nostore");
const TSRN_ALGORITHM_ROW kdfs_nostore[] = KDF_ROWS("provider=evp-test-nostore");
const TSRN_ALGORITHM_ROW digests_nostore[] = DIGEST_ROWS("provider=evp-test-nostore");
const TSRN_ALGORITHM_ROW ciphers_nostore[] = CIPHER_ROWS("provider=evp-test-nostore");

template <int NoStore>
const TSRN_ALGORITHM_ROW *query(void *, int operation_id, int *no_store)
{
    *no_store = NoStore;
    switch (operation_id) {
    case TSRN_OP_DIGEST:
        return NoStore ? digests_nostore : digests;
    case TSRN_OP_CIPHER:
        return NoStore ? ciphers_nostore : ciphers;
    case TSRN_OP_MAC:
        return NoStore ? macs_nostore : macs;
    case TSRN_OP_KDF:
        return NoStore ? kdfs_nostore : kdfs;
    default:
        return nullptr;
    }
}

const TSRN_DISPATCH_ENTRY provider_functions[] = {
    {TSRN_FUNC_PROVIDER_QUERY_OPERATION, fn(query<0>)},
    {0, nullptr},
};

const TSRN_DISPATCH_ENTRY nostore_provider_functions[] = {
    {TSRN_FUNC_PROVIDER_QUERY_OPERATION, fn(query<1>)},
    {0, nullptr},
};

}  // namespace

int evp_test_provider_init(const TSRN_CORE_HANDLE *, const TSRN_DISPATCH_ENTRY *,
                           const TSRN_DISPATCH_ENTRY **out, void **provctx)
{
    *out = provider_functions;
    *provctx = nullptr;
    return 1;
}

int evp_test_nostore_provider_init(const TSRN_CORE_HANDLE *, const TSRN_DISPATCH_ENTRY *,
                                   const TSRN_DISPATCH_ENTRY **out, void **provctx)
{
    *out = nostore_provider_functions;
    *provctx = nullptr;
    return 1;
}

bool evp_test_provider_register(TSRN_LIB_CTX *ctx)
{
    return TSRN_PROVIDER_add_builtin(ctx, "evp-test", evp_test_provider_init) == 1
           && TSRN_PROVIDER_add_builtin(ctx, "evp-test-nostore", evp_test_nostore_provider_init)
                  == 1;
}

std::atomic<int> &evp_test_algctx_alive()
{
    return g_alive;
}
