// Holders of fetched ciphers and digests, MAC-context loaders and the
// byte-string copier. The provider side of the core I/O bridge is in
// prov_bio.cc.
#include "crypto/prov_util.h"

#include "prov_ctx.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/crypto.h"
#include "tessarn/params_util.h"

namespace {

// Reads the property query of a located "properties" entry: 1 with *out set
// (null when the entry is absent), 0 when the entry is not a UTF-8 string.
int holder_properties(const TSRN_PARAM *p, const char **out)
{
    *out = nullptr;
    if (p == nullptr)
        return 1;
    if (p->data_type != TSRN_PARAM_UTF8_STRING)
        return 0;
    *out = static_cast<const char *>(p->data);
    return 1;
}

// Reads a name from an entry of either string form.
int any_utf8(const TSRN_PARAM *p, const char **out)
{
    return TSRN_PARAM_get_utf8_string_ptr(p, out);
}

}  // namespace

/* ---- Cipher holder ---- */

void tsrn_prov_cipher_reset(PROV_CIPHER_HOLDER *pc)
{
    // A loaded holder has cipher pointing at the object that alloc_cipher owns, so both are
    // cleared together. Clearing only alloc_cipher would leave cipher pointing at a reference
    // already given up.
    EVP_CIPHER_free(pc->alloc_cipher);
    pc->alloc_cipher = nullptr;
    pc->cipher = nullptr;
}

// Takes a further reference on the owned cipher, so that each holder can be reset on its own. The
// old contents of dst are overwritten without being released, so dst must not own a cipher on
// entry. When the reference cannot be taken, dst is left untouched.
int tsrn_prov_cipher_copy(PROV_CIPHER_HOLDER *dst, const PROV_CIPHER_HOLDER *src)
{
    if (src->alloc_cipher != nullptr && !EVP_CIPHER_up_ref(src->alloc_cipher))
        return 0;
    dst->alloc_cipher = src->alloc_cipher;
    dst->cipher = src->cipher;
    return 1;
}

// Returns 1 without touching the holder when no cipher is named, so a caller tells "nothing
// loaded" from "loaded" by looking at pc->cipher. Entries of the wrong type are refused before the
// reset, and the old cipher survives them. A failed fetch comes after the reset and leaves the
// holder empty.
int tsrn_prov_cipher_load(PROV_CIPHER_HOLDER *pc, const TSRN_PARAM *cipher_param,
                          const TSRN_PARAM *properties_param, TSRN_LIB_CTX *libctx)
{
    const char *props;
    if (!holder_properties(properties_param, &props))
        return 0;
    if (cipher_param == nullptr)
        return 1;
    if (cipher_param->data_type != TSRN_PARAM_UTF8_STRING)
        return 0;
    tsrn_prov_cipher_reset(pc);
    pc->alloc_cipher = EVP_CIPHER_fetch(libctx, static_cast<const char *>(cipher_param->data), props);
    pc->cipher = pc->alloc_cipher;
    return pc->cipher != nullptr;
}

/* ---- Digest holder ---- */

void tsrn_prov_digest_reset(PROV_DIGEST_HOLDER *pd)
{
    EVP_MD_free(pd->alloc_md);
    pd->alloc_md = nullptr;
    pd->md = nullptr;
}

// Works like the cipher copy: src keeps its reference, dst gains one of its own, and dst must own
// nothing beforehand because its fields are overwritten. A digest that is only borrowed (alloc_md
// null) is copied as a bare pointer, which must then outlive both holders.
int tsrn_prov_digest_copy(PROV_DIGEST_HOLDER *dst, const PROV_DIGEST_HOLDER *src)
{
    if (src->alloc_md != nullptr && !EVP_MD_up_ref(src->alloc_md))
        return 0;
    dst->alloc_md = src->alloc_md;
    dst->md = src->md;
    return 1;
}

// Takes over the caller's reference to md and gives up the one held before. The caller must not
// free md afterwards. A null md empties the holder.
void tsrn_prov_digest_set_md(PROV_DIGEST_HOLDER *pd, EVP_MD *md)
{
    EVP_MD_free(pd->alloc_md);
    pd->alloc_md = md;
    pd->md = md;
}

// The previous digest is released even when the fetch fails, because the null result is stored
// like any other. The returned pointer belongs to the holder and lasts until its next change or
// reset.
const EVP_MD *tsrn_prov_digest_fetch(PROV_DIGEST_HOLDER *pd, TSRN_LIB_CTX *libctx,
                                     const char *name, const char *properties)
{
    tsrn_prov_digest_set_md(pd, EVP_MD_fetch(libctx, name, properties));
    return pd->md;
}

// With no digest entry the holder stays as it was and the call succeeds, but a malformed
// properties entry still fails it, since that is checked first.
int tsrn_prov_digest_load(PROV_DIGEST_HOLDER *pd, const TSRN_PARAM *digest_param,
                          const TSRN_PARAM *properties_param, TSRN_LIB_CTX *libctx)
{
    const char *props;
    if (!holder_properties(properties_param, &props))
        return 0;
    if (digest_param == nullptr)
        return 1;
    if (digest_param->data_type != TSRN_PARAM_UTF8_STRING)
        return 0;
    return tsrn_prov_digest_fetch(pd, libctx, static_cast<const char *>(digest_param->data), props)
           != nullptr;
}

/* ---- MAC contexts ---- */

namespace {

// "digest", "cipher", "properties" (each when known), then the end marker.
size_t mac_name_params(TSRN_PARAM out[4], const char *ciphername, const char *mdname,
                       const char *properties)
{
    // At most three names are written, so the end marker lands at index 3 at the latest and four
    // slots are enough. With only a cipher name, the entry is at 0 and the marker at 1.
    size_t n = 0;
    if (mdname != nullptr)
        out[n++] = TSRN_PARAM_construct_utf8_string("digest", const_cast<char *>(mdname), 0);
    if (ciphername != nullptr)
        out[n++] = TSRN_PARAM_construct_utf8_string("cipher", const_cast<char *>(ciphername), 0);
    if (properties != nullptr)
        out[n++] =
            TSRN_PARAM_construct_utf8_string("properties", const_cast<char *>(properties), 0);
    out[n] = TSRN_PARAM_construct_end();
    return n;
}

}  // namespace

// The names array lives on this stack frame, and the merged array is freed as soon as the context
// has taken the parameters.
int tsrn_prov_set_macctx(EVP_MAC_CTX *macctx, const char *ciphername, const char *mdname,
                         const char *properties, const TSRN_PARAM params[])
{
    TSRN_PARAM names[4];
    mac_name_params(names, ciphername, mdname, properties);
    if (params == nullptr)
        return EVP_MAC_CTX_set_params(macctx, names);
    TSRN_PARAM *merged = TSRN_PARAM_merge(names, params);
    if (merged == nullptr)
        return 0;
    int ret = EVP_MAC_CTX_set_params(macctx, merged);
    TSRN_PARAM_free(merged);
    return ret;
}

// Explicit macname, ciphername and mdname arguments win over the matching entries, which are read
// only when the argument is null. Without any MAC name the context already in *macctx is kept and
// merely reconfigured.
int tsrn_prov_macctx_load(EVP_MAC_CTX **macctx, const TSRN_PARAM *mac_param,
                          const TSRN_PARAM *cipher_param, const TSRN_PARAM *digest_param,
                          const TSRN_PARAM *properties_param, const char *macname,
                          const char *ciphername, const char *mdname, TSRN_LIB_CTX *libctx)
{
    const char *properties = nullptr;
    if (macname == nullptr && mac_param != nullptr && !any_utf8(mac_param, &macname))
        return 0;
    if (properties_param != nullptr && !any_utf8(properties_param, &properties))
        return 0;
    if (macname != nullptr) {
        EVP_MAC *mac = EVP_MAC_fetch(libctx, macname, properties);
        // The old context goes first, then *macctx is overwritten at once, so a failed fetch or
        // allocation leaves null there and not a freed pointer.
        EVP_MAC_CTX_free(*macctx);
        *macctx = mac == nullptr ? nullptr : EVP_MAC_CTX_new(mac);
        EVP_MAC_free(mac);
        if (*macctx == nullptr)
            return 0;
    }
    // Neither a name nor an earlier context: there is nothing to configure, and that counts as
    // success.
    if (*macctx == nullptr)
        return 1;
    if (ciphername == nullptr && cipher_param != nullptr && !any_utf8(cipher_param, &ciphername))
        return 0;
    if (mdname == nullptr && digest_param != nullptr && !any_utf8(digest_param, &mdname))
        return 0;
    TSRN_PARAM names[4];
    mac_name_params(names, ciphername, mdname, properties);
    if (EVP_MAC_CTX_set_params(*macctx, names))
        return 1;
    // A context that refuses its parameters is dropped, including one the caller passed in, so no
    // half-configured context stays in *macctx.
    EVP_MAC_CTX_free(*macctx);
    *macctx = nullptr;
    return 0;
}

/* ---- Byte strings ---- */

int tsrn_prov_memdup(const void *src, size_t len, unsigned char **dst, size_t *dst_len)
{
    // A null source is a valid empty value and gives a null pointer with length 0. The previous
    // *dst is not freed here, so the caller must release it first.
    if (src == nullptr) {
        *dst = nullptr;
        *dst_len = 0;
        return 1;
    }
    *dst = static_cast<unsigned char *>(TSRN_memdup(src, len));
    if (*dst == nullptr)
        return 0;
    *dst_len = len;
    return 1;
}
