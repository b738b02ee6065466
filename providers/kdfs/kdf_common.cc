// Shared pieces of the default provider's key-derivation functions.
#include "kdf_common.h"

#include <cstring>

#include "internal/mem.h"

namespace tsrn_kdf {

// Stores, copies and releases the byte strings and digests that key-derivation contexts hold, and
// answers size queries. Byte strings follow one convention: a null pointer is an absent value, and
// a non-null pointer with length 0 is a present empty one. The kept variants reuse a buffer and
// track its capacity apart from the length.
void bytes_free(Bytes *b, bool secret)
{
    if (secret)
        TSRN_clear_free(b->data, b->len);
    else
        TSRN_free(b->data);
    b->data = nullptr;
    b->len = 0;
}

bool bytes_dup(Bytes *dst, const Bytes &src)
{
    // dst is overwritten without being freed, so it must own nothing yet.
    dst->data = nullptr;
    dst->len = 0;
    if (src.data == nullptr)
        return true;
    // One byte is allocated for an empty value, which keeps its pointer non-null.
    dst->data = static_cast<unsigned char *>(TSRN_malloc(src.len > 0 ? src.len : 1));
    if (dst->data == nullptr)
        return false;
    if (src.len > 0)
        std::memcpy(dst->data, src.data, src.len);
    dst->len = src.len;
    return true;
}

// Copies an octet-string entry into b (which holds nothing).
static bool copy_octets(Bytes *b, const TSRN_PARAM *p)
{
    void *v = nullptr;
    size_t n = 0;
    // With v null the getter allocates the buffer, and b takes ownership of it.
    if (!TSRN_PARAM_get_octet_string(p, &v, 0, &n))
        return false;
    b->data = static_cast<unsigned char *>(v);
    b->len = n;
    return true;
}

bool set_bytes(Bytes *b, const TSRN_PARAM *p, bool secret)
{
    // Released before the copy, so a failed copy leaves b absent.
    bytes_free(b, secret);
    return copy_octets(b, p);
}

void bytes_free_kept(Bytes *b, size_t *cap)
{
    TSRN_clear_free(b->data, *cap);
    b->data = nullptr;
    b->len = 0;
    *cap = 0;
}

bool bytes_reserve_kept(Bytes *b, size_t *cap, size_t n)
{
    if (b->data != nullptr && n <= *cap) {
        // The first n bytes are overwritten next.
        if (b->len > n)
            TESSARN_wipe(b->data + n, b->len - n);
        b->len = n;
        return true;
    }
    auto *q = static_cast<unsigned char *>(TSRN_malloc(n > 0 ? n : 1));
    if (q == nullptr)
        return false;
    // Also zeroes cap, so the new capacity has to be set after this call.
    bytes_free_kept(b, cap);
    b->data = q;
    b->len = n;
    *cap = n > 0 ? n : 1;
    return true;
}

bool set_bytes_kept_any(Bytes *b, size_t *cap, const TSRN_PARAM *p)
{
    if (p->data_type != TSRN_PARAM_OCTET_STRING || p->data == nullptr) {
        size_t n = 0;
        TSRN_PARAM_get_octet_string(p, nullptr, 0, &n); // records why
        bytes_free_kept(b, cap);
        return false;
    }
    if (!bytes_reserve_kept(b, cap, p->data_bytes)) {
        // bytes_reserve_kept keeps the old value when it fails, so it is dropped here.
        bytes_free_kept(b, cap);
        return false;
    }
    if (p->data_bytes > 0)
        std::memcpy(b->data, p->data, p->data_bytes);
    return true;
}

bool set_bytes_pw(Bytes *b, const TSRN_PARAM *p, bool secret)
{
    bytes_free(b, secret);
    if (p->data_bytes == 0) {
        // One allocated byte with length 0 marks the value as given but empty.
        b->data = static_cast<unsigned char *>(TSRN_zalloc(1));
        return b->data != nullptr;
    }
    return p->data == nullptr || copy_octets(b, p);
}

bool load_digest(PROV_DIGEST_HOLDER *pd, const Decoded &d, int digest_slot, int props_slot,
                 TSRN_LIB_CTX *libctx, bool no_xof)
{
    if (d.p[digest_slot] == nullptr)
        return true;
    tsrn_prov_digest_reset(pd);
    if (!tsrn_prov_digest_load(pd, d.p[digest_slot], d.p[props_slot], libctx))
        return false;
    if (no_xof && EVP_MD_is_xof(pd->md)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_XOF_DIGESTS_NOT_ALLOWED);
        return false;
    }
    return true;
}

const TSRN_PARAM size_gettable[] = {
    {"size", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {nullptr, 0, nullptr, 0, 0},
};

bool require_pass_salt(const Bytes &pass, const Bytes &salt)
{
    // Tests the pointer and not the length, so an empty password or salt passes.
    if (pass.data == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_PASS);
        return false;
    }
    if (salt.data == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_SALT);
        return false;
    }
    return true;
}

const TSRN_PARAM *size_gettable_params(void *, void *)
{
    return size_gettable;
}

int get_unbounded_size(void *vctx, TSRN_PARAM params[])
{
    return get_size_only(vctx, params, SIZE_MAX);
}

int get_size_only(void *vctx, TSRN_PARAM params[], size_t value)
{
    static const Key keys[] = {{"size", 0}};
    if (vctx == nullptr)
        return 0;
    Decoded d;
    if (!decode(params, keys, &d))
        return 0;
    // decode hands the entry back as const, though the caller's array is writable.
    if (d.p[0] != nullptr && !TSRN_PARAM_set_size_t(const_cast<TSRN_PARAM *>(d.p[0]), value))
        return 0;
    return 1;
}

}  // namespace tsrn_kdf
