// The KDF settings of the DH and ECDH exchanges.
#include "exch_kdf.h"

#include <cstring>

#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"

namespace tsrn_exch {

// These helpers move KDF settings between parameters and a KdfSettings, which owns a digest
// reference and a private copy of the keying material. The setters read their input before they
// drop the old value, so an unreadable parameter changes nothing. dup and release complete the
// ownership: dup fills a target with its own references and copies, and release gives them up and
// resets the struct so that it can be used again.
bool read_name(const TSRN_PARAM *p, char (&buf)[80])
{
    char *out = buf;
    return TSRN_PARAM_get_utf8_string(p, &out, sizeof(buf)) != 0;
}

// Writes *type only on a match, so an unknown name leaves the caller's earlier choice in place.
bool read_kdf_type(const TSRN_PARAM *p, const char *name, int *type)
{
    char value[80];
    if (!read_name(p, value))
        return false;
    if (value[0] == '\0')
        *type = 0;
    else if (std::strcmp(value, name) == 0)
        *type = 1;
    else
        return false;
    return true;
}

bool set_digest(KdfSettings *k, TSRN_LIB_CTX *libctx, const TSRN_PARAM *digest,
                const TSRN_PARAM *props)
{
    char name[80], query[80];
    if (!read_name(digest, name) || (props != nullptr && !read_name(props, query)))
        return false;
    // From here the old digest is gone: a failed fetch leaves md null, not the previous digest.
    EVP_MD_free(k->md);
    k->md = EVP_MD_fetch(libctx, name, props != nullptr ? query : nullptr);
    if (k->md == nullptr)
        return false;
    if ((EVP_MD_get_flags(k->md) & EVP_MD_FLAG_XOF) != 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_XOF_DIGESTS_NOT_ALLOWED);
        EVP_MD_free(k->md);
        k->md = nullptr;
        return false;
    }
    return true;
}

bool set_ukm(KdfSettings *k, const TSRN_PARAM *p, bool empty_is_none)
{
    void *copy = nullptr;
    size_t len = 0;
    const bool none = empty_is_none && (p->data == nullptr || p->data_bytes == 0);
    // With a null target pointer the call allocates the copy itself, and the settings then own it.
    if (!none && !TSRN_PARAM_get_octet_string(p, &copy, 0, &len))
        return false;
    // The old length is needed to wipe the old bytes, so this comes before both fields are
    // overwritten.
    TSRN_clear_free(k->ukm, k->ukmlen);
    k->ukm = static_cast<unsigned char *>(copy);
    k->ukmlen = len;
    return true;
}

bool get(const KdfSettings &k, TSRN_PARAM *digest, TSRN_PARAM *outlen, TSRN_PARAM *ukm)
{
    if (digest != nullptr &&
        !TSRN_PARAM_set_utf8_string(digest, k.md == nullptr ? "" : EVP_MD_get0_name(k.md)))
        return false;
    if (outlen != nullptr && !TSRN_PARAM_set_size_t(outlen, k.outlen))
        return false;
    return ukm == nullptr || TSRN_PARAM_set_octet_ptr(ukm, k.ukm, k.ukmlen);
}

// Overwrites dst without freeing it, so dst must own nothing beforehand. On failure it holds only
// what was really acquired, and release can clean it up.
bool dup(KdfSettings *dst, const KdfSettings &src)
{
    *dst = KdfSettings{nullptr, nullptr, 0, src.outlen};
    if (src.md != nullptr) {
        if (!EVP_MD_up_ref(src.md))
            return false;
        dst->md = src.md;
    }
    // Keying material of length 0 becomes a null pointer in the copy.
    if (src.ukm != nullptr && src.ukmlen != 0) {
        if ((dst->ukm = static_cast<unsigned char *>(TSRN_memdup(src.ukm, src.ukmlen))) == nullptr)
            return false;
        dst->ukmlen = src.ukmlen;
    }
    return true;
}

void release(KdfSettings *k)
{
    EVP_MD_free(k->md);
    TSRN_clear_free(k->ukm, k->ukmlen);
    *k = KdfSettings{};
}

}  // namespace tsrn_exch
