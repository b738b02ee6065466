// The default provider's SM2 public-key encryption: binds the EC key and
// the digest (SM3 unless "digest" names another) and hands the work to the
// SM2 encryption primitives, which make and parse the DER ciphertext.
#include "../signature/sig_common.h"
#include "crypto/prov_util.h"
#include "tessarn/crypto.h"
#include "tessarn/ec.h"
#include "tessarn/sm2.h"
#include "tessarn/core_names.h"

namespace {

using namespace tsrn_sig;

// Carries out SM2 encryption and decryption on a context that owns one counted reference to an EC
// key and a digest holder. sm2_init serves both directions: it stores the key, then applies the
// parameters, so it must run before either operation, as a new context has no key. Both operations
// resolve the digest at the time of use and treat a null output buffer as a question about length.
// Duplicated contexts share the key object through its reference count.
struct Sm2EncCtx {
    TSRN_LIB_CTX *libctx;
    EC_KEY *key;
    PROV_DIGEST_HOLDER digest;
};

Sm2EncCtx *cast(void *v)
{
    return static_cast<Sm2EncCtx *>(v);
}

void *sm2_newctx(void *provctx)
{
    // Zeroed memory matters: a null key and a null digest.md are how the other functions recognise
    // what has not been set.
    auto *c = static_cast<Sm2EncCtx *>(TSRN_zalloc(sizeof(Sm2EncCtx)));
    if (c != nullptr)
        c->libctx = libctx_of(provctx);
    return c;
}

void sm2_freectx(void *vctx)
{
    Sm2EncCtx *c = cast(vctx);
    EC_KEY_free(c->key);
    tsrn_prov_digest_reset(&c->digest);
    TSRN_free(c);
}

void *sm2_dupctx(void *vctx)
{
    const Sm2EncCtx *src = cast(vctx);
    auto *d = static_cast<Sm2EncCtx *>(TSRN_zalloc(sizeof(Sm2EncCtx)));
    if (d == nullptr)
        return nullptr;
    d->libctx = src->libctx;
    // The copy takes its own reference to the same key, so the two contexts can be freed in either
    // order.
    if (src->key != nullptr) {
        if (!EC_KEY_up_ref(src->key)) {
            TSRN_free(d);
            return nullptr;
        }
        d->key = src->key;
    }
    // From here the copy may own a key reference, so a failure has to undo the key and the digest
    // as well as the memory.
    if (!tsrn_prov_digest_copy(&d->digest, &src->digest)) {
        EC_KEY_free(d->key);
        tsrn_prov_digest_reset(&d->digest);
        TSRN_free(d);
        return nullptr;
    }
    return d;
}

// Indexes into Decoded::p, shared by the setter and the getter.
enum { kDigest, kProps };
constexpr Key kSetKeys[] = {{TSRN_ASYM_CIPHER_PARAM_DIGEST, kDigest, kSingle},
                            {TSRN_ASYM_CIPHER_PARAM_PROPERTIES, kProps, kSingle}};
constexpr Key kGetKeys[] = {{TSRN_ASYM_CIPHER_PARAM_DIGEST, kDigest, kSingle}};

int sm2_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    Sm2EncCtx *c = cast(vctx);
    Decoded d;
    if (c == nullptr || !decode(params, kSetKeys, &d))
        return 0;
    return tsrn_prov_digest_load(&c->digest, d.p[kDigest], d.p[kProps], c->libctx);
}

int sm2_init(void *vctx, void *vkey, const TSRN_PARAM params[])
{
    Sm2EncCtx *c = cast(vctx);
    auto *key = static_cast<EC_KEY *>(vkey);
    // The new reference is taken before the old one is dropped. With the reverse order,
    // initialising again with the key already held could destroy it if the context had the last
    // reference.
    if (c == nullptr || key == nullptr || !EC_KEY_up_ref(key))
        return 0;
    EC_KEY_free(c->key);
    c->key = key;
    // The key is already replaced at this point, so it stays in the context even when a parameter
    // is refused.
    return sm2_set_ctx_params(c, params);
}

// A digest loaded through parameters wins; otherwise SM3 is fetched into the context's holder, in
// the context's library context and without a property query.
const EVP_MD *digest_in_use(Sm2EncCtx *c)
{
    if (c->digest.md == nullptr)
        return tsrn_prov_digest_fetch(&c->digest, c->libctx, "SM3", nullptr);
    return c->digest.md;
}

// The output capacity is the output-size argument; the length is written
// only on success.
int sm2_asym_encrypt(void *vctx, unsigned char *out, size_t *outlen, size_t outsize,
                     const unsigned char *in, size_t inlen)
{
    Sm2EncCtx *c = cast(vctx);
    const EVP_MD *md = digest_in_use(c);
    if (md == nullptr)
        return 0;
    // Length query: the digest is resolved before it because the ciphertext length depends on the
    // digest as well as on the key and input length.
    if (out == nullptr) {
        if (!tsrn_sm2_ciphertext_length(c->key, md, inlen, outlen)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY);
            return 0;
        }
        return 1;
    }
    // Goes in as the capacity of the buffer and comes back as the number of bytes produced.
    size_t len = outsize;
    if (!tsrn_sm2_encrypt(c->key, md, in, inlen, out, &len))
        return 0;
    *outlen = len;
    return 1;
}

int sm2_asym_decrypt(void *vctx, unsigned char *out, size_t *outlen, size_t outsize,
                     const unsigned char *in, size_t inlen)
{
    Sm2EncCtx *c = cast(vctx);
    const EVP_MD *md = digest_in_use(c);
    if (md == nullptr)
        return 0;
    // The size is worked out from the ciphertext alone, without the key, but the query still fails
    // if no digest can be resolved.
    if (out == nullptr)
        return tsrn_sm2_plaintext_size(in, inlen, outlen);
    size_t len = outsize;
    if (!tsrn_sm2_decrypt(c->key, md, in, inlen, out, &len))
        return 0;
    *outlen = len;
    return 1;
}

int sm2_get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    Sm2EncCtx *c = cast(vctx);
    Decoded d;
    if (c == nullptr || !decode(params, kGetKeys, &d))
        return 0;
    auto *p = const_cast<TSRN_PARAM *>(d.p[kDigest]);
    // A request without the digest entry succeeds with nothing written. Reading the name does not
    // trigger the SM3 default.
    return p == nullptr
           || TSRN_PARAM_set_utf8_string(p, c->digest.md != nullptr ? EVP_MD_get0_name(c->digest.md)
                                                                    : "");
}

const TSRN_PARAM *sm2_gettable(void *, void *)
{
    static const TSRN_PARAM list[] = {p_utf8(TSRN_ASYM_CIPHER_PARAM_DIGEST), p_end()};
    return list;
}

const TSRN_PARAM *sm2_settable(void *, void *)
{
    static const TSRN_PARAM list[] = {p_utf8(TSRN_ASYM_CIPHER_PARAM_DIGEST),
                                      p_utf8(TSRN_ASYM_CIPHER_PARAM_PROPERTIES), p_end()};
    return list;
}

}  // namespace

extern const TSRN_DISPATCH_ENTRY tsrn_sm2_asym_cipher_functions[] = {
    TSRN_SIG_FN(TSRN_FUNC_ASYM_CIPHER_NEWCTX, sm2_newctx),
    TSRN_SIG_FN(TSRN_FUNC_ASYM_CIPHER_ENCRYPT_INIT, sm2_init),
    TSRN_SIG_FN(TSRN_FUNC_ASYM_CIPHER_ENCRYPT, sm2_asym_encrypt),
    TSRN_SIG_FN(TSRN_FUNC_ASYM_CIPHER_DECRYPT_INIT, sm2_init),
    TSRN_SIG_FN(TSRN_FUNC_ASYM_CIPHER_DECRYPT, sm2_asym_decrypt),
    TSRN_SIG_FN(TSRN_FUNC_ASYM_CIPHER_FREECTX, sm2_freectx),
    TSRN_SIG_FN(TSRN_FUNC_ASYM_CIPHER_DUPCTX, sm2_dupctx),
    TSRN_SIG_FN(TSRN_FUNC_ASYM_CIPHER_GET_CTX_PARAMS, sm2_get_ctx_params),
    TSRN_SIG_FN(TSRN_FUNC_ASYM_CIPHER_GETTABLE_CTX_PARAMS, sm2_gettable),
    TSRN_SIG_FN(TSRN_FUNC_ASYM_CIPHER_SET_CTX_PARAMS, sm2_set_ctx_params),
    TSRN_SIG_FN(TSRN_FUNC_ASYM_CIPHER_SETTABLE_CTX_PARAMS, sm2_settable),
    {0, nullptr},
};
