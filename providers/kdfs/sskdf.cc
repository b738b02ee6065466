// The one-step KDFs: single-step KDF (SP 800-56C) in its hash form and its
// HMAC/KMAC form, and the ANSI X9.63 KDF, sharing one context type.
#include <cstring>
#include <initializer_list>

#include "internal/params.h"
#include "kdf_common.h"
#include "kdf_more.h"

using namespace tsrn_kdf;

namespace {

// Upper bound, in bytes, on the secret, the info and the output, checked separately. Because a
// block yields at least one byte, it also keeps the 32-bit block counter in mac_kdm from wrapping.
constexpr size_t kMaxIn = size_t(1) << 30;
// Handed to decode along with the key table, where info is the one key marked kMulti.
constexpr size_t kMaxInfo = 5;

// One context serves both KDFs here. A null macctx selects the hash form in sskdf_derive, while
// x963kdf_derive refuses to run if one is set. An out_len of 0 means no maclen was given, and
// is_kmac caches the name test made when the MAC is loaded.
struct SskdfCtx {
    void *provctx;
    EVP_MAC_CTX *macctx;
    PROV_DIGEST_HOLDER digest;
    Bytes secret;
    Bytes info;
    Bytes salt;
    size_t out_len;
    int is_kmac;
};

// Leaves macctx, out_len and is_kmac with their old values, so a context that stays in use needs
// the zeroing that sskdf_reset does afterwards.
void clear(SskdfCtx *c)
{
    EVP_MAC_CTX_free(c->macctx);
    tsrn_prov_digest_reset(&c->digest);
    bytes_free(&c->secret, true);
    bytes_free(&c->info, true);
    bytes_free(&c->salt, true);
}

void *sskdf_new(void *provctx)
{
    return new_ctx<SskdfCtx>(provctx);
}

void sskdf_free(void *vctx)
{
    free_ctx<SskdfCtx, clear>(vctx);
}

// provctx is saved first because the memset erases the whole struct. The memset also drops the
// freed macctx pointer, which would otherwise be freed again later and would still select the MAC
// form.
void sskdf_reset(void *vctx)
{
    auto *c = static_cast<SskdfCtx *>(vctx);
    void *provctx = c->provctx;
    clear(c);
    std::memset(c, 0, sizeof(*c));
    c->provctx = provctx;
}

// The MAC context is duplicated only when one is set, so a copy of a hash-form context stays in
// hash form. sskdf_free releases a half-made copy.
void *sskdf_dup(void *vsrc)
{
    auto *src = static_cast<SskdfCtx *>(vsrc);
    auto *c = static_cast<SskdfCtx *>(sskdf_new(src->provctx));
    if (c == nullptr)
        return nullptr;
    if ((src->macctx != nullptr && (c->macctx = EVP_MAC_CTX_dup(src->macctx)) == nullptr)
        || !bytes_dup(&c->info, src->info) || !bytes_dup(&c->salt, src->salt)
        || !bytes_dup(&c->secret, src->secret)
        || !tsrn_prov_digest_copy(&c->digest, &src->digest)) {
        sskdf_free(c);
        return nullptr;
    }
    c->out_len = src->out_len;
    c->is_kmac = src->is_kmac;
    return c;
}

// Slot numbers shared by both setters, because common_set reads the slots whichever key table
// filled them. "secret" and "key" both map to SECRET.
enum { PROPS, DIGEST, SECRET, INFO, MAC, SALT, MACLEN };

// Stores what the two KDFs have in common: digest, secret, info and MAC length. The X9.63 table
// has no maclen key, so that branch serves only the single-step KDF. Several info parameters are
// joined into one buffer.
int common_set(SskdfCtx *c, const Decoded &d)
{
    if (!load_digest(&c->digest, d, DIGEST, PROPS, libctx_of(c->provctx), true))
        return 0;
    if (d.p[SECRET] != nullptr
        && tsrn_param_get1_octet_string(d.p[SECRET], &c->secret.data, &c->secret.len) == 0)
        return 0;
    if (d.nmulti > 0
        && !tsrn_param_get1_concat_octet_string(d.nmulti, const_cast<const TSRN_PARAM **>(d.multi), &c->info.data, &c->info.len))
        return 0;
    if (d.p[MACLEN] != nullptr) {
        size_t v;
        // Zero is refused because out_len uses 0 to mean that no length was set.
        if (!TSRN_PARAM_get_size_t(d.p[MACLEN], &v) || v == 0)
            return 0;
        c->out_len = v;
    }
    return 1;
}

int sskdf_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    static const Key keys[] = {{"properties", PROPS}, {"digest", DIGEST}, {"secret", SECRET},
                               {"key", SECRET},       {"info", INFO, kMulti}, {"mac", MAC},
                               {"salt", SALT},        {"maclen", MACLEN}};
    auto *c = static_cast<SskdfCtx *>(vctx);
    if (params == nullptr)
        return 1;
    if (c == nullptr)
        return 0;
    Decoded d;
    if (!decode(params, keys, &d, kMaxInfo))
        return 0;
    // The digest and property slots are passed along so that a MAC built on a digest can be
    // configured in the same step. This runs ahead of the KMAC test below, which needs the loaded
    // MAC.
    if (!tsrn_prov_macctx_load(&c->macctx, d.p[MAC], nullptr, d.p[DIGEST], d.p[PROPS], nullptr,
                               nullptr, nullptr, libctx_of(c->provctx)))
        return 0;
    if (c->macctx != nullptr) {
        EVP_MAC *m = EVP_MAC_CTX_get0_mac(c->macctx);
        if (EVP_MAC_is_a(m, "KMAC128") || EVP_MAC_is_a(m, "KMAC256"))
            c->is_kmac = 1;
    }
    if (d.p[SALT] != nullptr
        && tsrn_param_get1_octet_string(d.p[SALT], &c->salt.data, &c->salt.len) == 0)
        return 0;
    return common_set(c, d);
}

int x963kdf_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    static const Key keys[] = {{"properties", PROPS}, {"digest", DIGEST}, {"secret", SECRET},
                               {"key", SECRET},       {"info", INFO, kMulti}};
    auto *c = static_cast<SskdfCtx *>(vctx);
    if (params == nullptr)
        return 1;
    if (c == nullptr)
        return 0;
    Decoded d;
    if (!decode(params, keys, &d, kMaxInfo))
        return 0;
    return common_set(c, d);
}

// H(counter || Z || info) or, for X9.63, H(Z || counter || info).
int hash_kdm(const EVP_MD *md, const Bytes &z, const Bytes &info, bool counter_first,
             unsigned char *out, size_t len)
{
    if (z.len > kMaxIn || info.len > kMaxIn || len == 0 || len > kMaxIn)
        return 0;
    // digest_blocks supplies the digest context and the counter, and the lambda only feeds one
    // block's input. The counter goes in as four big-endian bytes, so 1 becomes 00 00 00 01. A
    // false result reports a failed update.
    return digest_blocks(md, out, len, [&](EVP_MD_CTX *ctx, uint32_t counter) {
        unsigned char be[4];
        store_be32(be, counter);
        if (counter_first)
            return EVP_DigestUpdate(ctx, be, 4) && EVP_DigestUpdate(ctx, z.data, z.len)
                   && EVP_DigestUpdate(ctx, info.data, info.len);
        return EVP_DigestUpdate(ctx, z.data, z.len) && EVP_DigestUpdate(ctx, be, 4)
               && EVP_DigestUpdate(ctx, info.data, info.len);
    });
}

// MAC(salt, counter || Z || info) blocks; KMAC gets "KDF" as customisation.
int mac_kdm(EVP_MAC_CTX *macctx, bool kmac, size_t out_len, const Bytes &salt, const Bytes &z,
            const Bytes &info, unsigned char *out, size_t len)
{
    if (z.len > kMaxIn || info.len > kMaxIn || len == 0 || len > kMaxIn)
        return 0;
    unsigned char scratch[EVP_MAX_MD_SIZE];
    unsigned char *block = scratch;
    size_t block_size = sizeof(scratch);
    EVP_MAC_CTX *work = nullptr;
    int ok = 0;
    size_t h;
    if (kmac) {
        static const char custom[] = "KDF";
        // Without a maclen, KMAC is asked for the full output length, so one block is enough. A
        // given maclen must equal len or be one of the five listed sizes. The returns in this
        // branch can skip the cleanup at end, since nothing secret has reached scratch and no
        // allocation has succeeded yet.
        size_t sz = out_len == 0 ? len : out_len;
        if (sz != len && sz != 20 && sz != 28 && sz != 32 && sz != 48 && sz != 64)
            return 0;
        TSRN_PARAM p[3] = {TSRN_PARAM_construct_octet_string("custom", (void *)custom, 3),
                           TSRN_PARAM_construct_size_t("size", &sz), TSRN_PARAM_construct_end()};
        if (!EVP_MAC_CTX_set_params(macctx, p))
            return 0;
        // A KMAC size above the scratch array needs a heap block. The end label tells the two
        // apart by comparing block with scratch, so block must not be moved elsewhere.
        if (sz > sizeof(scratch)) {
            block = static_cast<unsigned char *>(TSRN_malloc(sz));
            if (block == nullptr)
                return 0;
            block_size = sz;
        }
    }
    if (!EVP_MAC_init(macctx, salt.data, salt.len, nullptr))
        goto end;
    // Read after the KMAC size parameter and the init, so it is the size that EVP_MAC_final will
    // really produce. Zero would keep the loop from ever finishing, and more than block_size would
    // not fit the last block.
    h = EVP_MAC_CTX_get_mac_size(macctx);
    if (h == 0 || h > block_size)
        goto end;
    for (uint32_t counter = 1; len > 0; counter++) {
        unsigned char be[4];
        store_be32(be, counter);
        EVP_MAC_CTX_free(work);
        size_t got = 0;
        if ((work = EVP_MAC_CTX_dup(macctx)) == nullptr || !EVP_MAC_update(work, be, 4)
            || !EVP_MAC_update(work, z.data, z.len) || !EVP_MAC_update(work, info.data, info.len))
            goto end;
        // Whole blocks go straight to the caller, and only a shorter tail passes through block.
        // With h 32 and len 80, two blocks are written directly and 16 bytes of the third are
        // copied, so nothing lands beyond the end of out.
        if (len >= h) {
            if (!EVP_MAC_final(work, out, &got, h))
                goto end;
            out += h;
            len -= h;
        } else {
            if (!EVP_MAC_final(work, block, &got, block_size))
                goto end;
            std::memcpy(out, block, len);
            len = 0;
        }
    }
    ok = 1;
end:
    EVP_MAC_CTX_free(work);
    TESSARN_wipe(scratch, sizeof(scratch));
    if (block != scratch)
        TSRN_clear_free(block, block_size);
    return ok;
}

// Parameters are stored first, then the form is chosen: no MAC means the hash form, which needs a
// digest. HMAC needs a digest as well, KMAC does not, and other MACs are refused.
int sskdf_derive(void *vctx, unsigned char *out, size_t len, const TSRN_PARAM params[])
{
    auto *c = static_cast<SskdfCtx *>(vctx);
    if (!tsrn_prov_is_running() || !sskdf_set_ctx_params(c, params))
        return 0;
    if (c->secret.data == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_SECRET);
        return 0;
    }
    if (c->macctx == nullptr) {
        if (c->digest.md == nullptr) {
            ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST);
            return 0;
        }
        return hash_kdm(c->digest.md, c->secret, c->info, true, out, len);
    }
    size_t default_salt;
    if (EVP_MAC_is_a(EVP_MAC_CTX_get0_mac(c->macctx), "HMAC")) {
        if (c->digest.md == nullptr) {
            ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST);
            return 0;
        }
        const int hs = EVP_MD_get_size(c->digest.md);
        if (hs <= 0)
            return 0;
        // For HMAC the default salt is as long as the digest output, for instance 32 bytes with
        // SHA-256.
        default_salt = (size_t)hs;
    } else if (c->is_kmac) {
        // The KMAC rate less 4.
        default_salt = EVP_MAC_is_a(EVP_MAC_CTX_get0_mac(c->macctx), "KMAC128") ? 164 : 132;
    } else {
        ERR_raise(ERR_LIB_PROV, PROV_R_UNSUPPORTED_MAC_TYPE);
        return 0;
    }
    // A missing or empty salt is replaced by zero bytes of the default length. The old buffer is
    // released first because an empty salt may still own an allocation. The new salt is stored in
    // the context and remains there after the call.
    if (c->salt.data == nullptr || c->salt.len == 0) {
        bytes_free(&c->salt, true);
        c->salt.data = static_cast<unsigned char *>(TSRN_zalloc(default_salt));
        if (c->salt.data == nullptr)
            return 0;
        c->salt.len = default_salt;
    }
    return mac_kdm(c->macctx, c->is_kmac != 0, c->out_len, c->salt, c->secret, c->info, out,
                   len);
}

// Same context and hash routine as the single-step KDF, but the false argument places the counter
// after the secret. The digest is required, and there is no MAC form.
int x963kdf_derive(void *vctx, unsigned char *out, size_t len, const TSRN_PARAM params[])
{
    auto *c = static_cast<SskdfCtx *>(vctx);
    if (!tsrn_prov_is_running() || !x963kdf_set_ctx_params(c, params))
        return 0;
    if (c->secret.data == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_SECRET);
        return 0;
    }
    if (c->macctx != nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_NOT_SUPPORTED);
        return 0;
    }
    if (c->digest.md == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST);
        return 0;
    }
    return hash_kdm(c->digest.md, c->secret, c->info, false, out, len);
}

// The order matters: x963kdf_settable_params copies rows 0 to 4 by index, so a row inserted or
// moved among the first five changes what X9.63 advertises.
const TSRN_PARAM sskdf_settable[] = {
    {"secret", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"key", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"info", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"properties", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"digest", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"mac", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"salt", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"maclen", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *sskdf_settable_params(void *, void *)
{
    return sskdf_settable;
}

const TSRN_PARAM *x963kdf_settable_params(void *, void *)
{
    // The first five rows: no MAC, salt or MAC length.
    static const TSRN_PARAM rows[] = {
        sskdf_settable[0], sskdf_settable[1], sskdf_settable[2],
        sskdf_settable[3], sskdf_settable[4], {nullptr, 0, nullptr, 0, 0},
    };
    return rows;
}

// KMAC can produce output of a chosen length, so it reports the unbounded size; otherwise the
// digest decides. A null context is passed on as a null digest.
int sskdf_get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    auto *c = static_cast<SskdfCtx *>(vctx);
    if (c != nullptr && c->is_kmac)
        return get_unbounded_size(vctx, params);
    return get_digest_size(vctx, params, c == nullptr ? nullptr : c->digest.md);
}

}  // namespace

extern "C" const TSRN_DISPATCH_ENTRY tsrn_kdf_sskdf_functions[] = {
    TSRN_KDF_DISPATCH(sskdf_new, sskdf_dup, sskdf_free, sskdf_reset, sskdf_derive,
                      sskdf_settable_params, sskdf_set_ctx_params, size_gettable_params,
                      sskdf_get_ctx_params),
};

// Shares creation, duplication, release, reset and the size query with the single-step table. Only
// the derive function, the setter and the settable list differ.
extern "C" const TSRN_DISPATCH_ENTRY tsrn_kdf_x963_functions[] = {
    TSRN_KDF_DISPATCH(sskdf_new, sskdf_dup, sskdf_free, sskdf_reset, x963kdf_derive,
                      x963kdf_settable_params, x963kdf_set_ctx_params, size_gettable_params,
                      sskdf_get_ctx_params),
};
