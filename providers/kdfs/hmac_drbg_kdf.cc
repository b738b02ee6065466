// HMAC-DRBG-KDF: a deterministic output stream from caller-supplied entropy
// and nonce through the HMAC_DRBG core, without reseeding.
#include <cstring>

#include "../rands/drbg_hmac_core.h"
#include "kdf_common.h"

using namespace tsrn_kdf;

namespace {

// Derives output by seeding an HMAC_DRBG core with the caller's entropy and nonce and drawing from
// it. The setter stores the inputs and loads the digest and its HMAC into the core; the first
// derive seeds it, and later derives carry on from the core's state. Setting entropy or nonce
// clears init, so the next derive seeds anew. The stream is a function of its inputs and of how
// much was drawn before, so the order and number of derives matter.
struct HmacDrbgKdfCtx {
    DRBG_HMAC_DATA core;
    void *provctx;
    Bytes entropy;
    Bytes nonce;
    // Nonzero once the core has been seeded from the entropy and nonce now held.
    int init;
};

// Releases what the context owns, then wipes the whole structure, K and V included. The frees come
// first because the wipe erases the pointers. Only provctx is put back, so a reset context can be
// set up again.
void clear(HmacDrbgKdfCtx *c)
{
    EVP_MAC_CTX_free(c->core.ctx);
    tsrn_prov_digest_reset(&c->core.digest);
    bytes_free(&c->entropy, true);
    bytes_free(&c->nonce, true);
    void *provctx = c->provctx;
    TESSARN_wipe(c, sizeof(*c));
    c->provctx = provctx;
}

void *hd_new(void *provctx)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *c = static_cast<HmacDrbgKdfCtx *>(TSRN_zalloc(sizeof(HmacDrbgKdfCtx)));
    if (c == nullptr) {
        ERR_raise(ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    c->provctx = provctx;
    return c;
}

void hd_free(void *vctx)
{
    auto *c = static_cast<HmacDrbgKdfCtx *>(vctx);
    if (c == nullptr)
        return;
    clear(c);
    TSRN_free(c);
}

void hd_reset(void *vctx)
{
    clear(static_cast<HmacDrbgKdfCtx *>(vctx));
}

// Copies the running state as well as the inputs, so the copy stands at the same point of the
// stream: the same next request gives the same bytes from both, and from then on they advance
// separately.
void *hd_dup(void *vsrc)
{
    auto *src = static_cast<HmacDrbgKdfCtx *>(vsrc);
    auto *c = static_cast<HmacDrbgKdfCtx *>(hd_new(src->provctx));
    if (c == nullptr)
        return nullptr;
    // The MAC context is null until a digest has been set, which is not an error here.
    if ((src->core.ctx != nullptr && (c->core.ctx = EVP_MAC_CTX_dup(src->core.ctx)) == nullptr)
        || !tsrn_prov_digest_copy(&c->core.digest, &src->core.digest)
        || !bytes_dup(&c->entropy, src->entropy) || !bytes_dup(&c->nonce, src->nonce)) {
        hd_free(c);
        return nullptr;
    }
    std::memcpy(c->core.K, src->core.K, sizeof(c->core.K));
    std::memcpy(c->core.V, src->core.V, sizeof(c->core.V));
    c->core.blocklen = src->core.blocklen;
    c->init = src->init;
    return c;
}

int hd_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    enum { PROPS, DIGEST, ENTROPY, NONCE };
    static const Key keys[] = {
        {"properties", PROPS}, {"digest", DIGEST}, {"entropy", ENTROPY}, {"nonce", NONCE}};
    auto *c = static_cast<HmacDrbgKdfCtx *>(vctx);
    Decoded d;
    if (c == nullptr || !decode(params, keys, &d))
        return 0;
    if (d.p[ENTROPY] != nullptr) {
        if (!set_bytes(&c->entropy, d.p[ENTROPY], true))
            return 0;
        // The seeded state belongs to the old entropy, so the next derive has to start over.
        c->init = 0;
    }
    if (d.p[NONCE] != nullptr) {
        if (!set_bytes(&c->nonce, d.p[NONCE], true))
            return 0;
        c->init = 0;
    }
    if (d.p[DIGEST] == nullptr)
        return 1;
    TSRN_LIB_CTX *libctx = libctx_of(c->provctx);
    if (!load_digest(&c->core.digest, d, DIGEST, PROPS, libctx, true))
        return 0;
    const int bl = EVP_MD_get_size(c->core.digest.md);
    // The block length is the digest size and must fit the fixed K array of the core.
    if (bl < 1 || (size_t)bl > sizeof(c->core.K))
        return 0;
    c->core.blocklen = (size_t)bl;
    // The MAC is always HMAC, loaded with the same digest and properties parameters as the digest
    // above.
    return tsrn_prov_macctx_load(&c->core.ctx, nullptr, nullptr, d.p[DIGEST], d.p[PROPS], "HMAC",
                                 nullptr, nullptr, libctx);
}

// Parameters passed with the call are applied first, so new entropy or nonce given here already
// affects this output. Without them, a second derive continues the stream instead of repeating it.
int hd_derive(void *vctx, unsigned char *out, size_t outlen, const TSRN_PARAM params[])
{
    auto *c = static_cast<HmacDrbgKdfCtx *>(vctx);
    if (!tsrn_prov_is_running() || !hd_set_ctx_params(c, params))
        return 0;
    if (!c->init) {
        // Both inputs have to be non-empty before the first output; a later derive from the seeded
        // core skips this test.
        if (c->entropy.len == 0 || c->nonce.len == 0)
            return 0;
        // The last two arguments are null and 0, so only the entropy and the nonce go into the
        // seed.
        if (!tsrn_drbg_hmac_init(&c->core, c->entropy.data, c->entropy.len, c->nonce.data,
                                 c->nonce.len, nullptr, 0))
            return 0;
        c->init = 1;
    }
    return tsrn_drbg_hmac_output(&c->core, out, outlen, nullptr, 0);
}

// Asking for either name fails while it is unset; both become available once a digest has been
// set. Entropy and nonce have no key here and cannot be read back.
int hd_get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    enum { MAC, DIGEST };
    static const Key keys[] = {{"mac", MAC}, {"digest", DIGEST}};
    auto *c = static_cast<HmacDrbgKdfCtx *>(vctx);
    Decoded d;
    if (c == nullptr || !decode(params, keys, &d))
        return 0;
    if (d.p[MAC] != nullptr
        && (c->core.ctx == nullptr
            || !TSRN_PARAM_set_utf8_string(const_cast<TSRN_PARAM *>(d.p[MAC]),
                                           EVP_MAC_get0_name(EVP_MAC_CTX_get0_mac(c->core.ctx)))))
        return 0;
    if (d.p[DIGEST] != nullptr
        && (c->core.digest.md == nullptr
            || !TSRN_PARAM_set_utf8_string(const_cast<TSRN_PARAM *>(d.p[DIGEST]),
                                           EVP_MD_get0_name(c->core.digest.md))))
        return 0;
    return 1;
}

const TSRN_PARAM hd_settable[] = {
    {"properties", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"digest", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"entropy", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"nonce", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
const TSRN_PARAM hd_gettable[] = {
    {"mac", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"digest", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *hd_settable_params(void *, void *)
{
    return hd_settable;
}
const TSRN_PARAM *hd_gettable_params(void *, void *)
{
    return hd_gettable;
}

}  // namespace

extern "C" const TSRN_DISPATCH_ENTRY tsrn_kdf_hmac_drbg_functions[] = {
    TSRN_KDF_DISPATCH(hd_new, hd_dup, hd_free, hd_reset, hd_derive, hd_settable_params,
                      hd_set_ctx_params, hd_gettable_params, hd_get_ctx_params),
};
