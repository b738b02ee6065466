// SNMPv3 password-to-key with key localisation (RFC 3414 appendix A.2):
// Ku = H(password repeated to 1 MiB), key = H(Ku || engine ID || Ku).
#include <cstring>

#include "kdf_common.h"
#include "kdf_more.h"

using namespace tsrn_kdf;

namespace {

// Turns a password and an engine ID into a localised SNMPv3 key with a chosen digest.
// snmpkdf_set_ctx_params gathers the inputs in the context, over several calls if need be;
// snmpkdf_derive applies any last ones, checks that digest, engine ID and password are all
// present, and hands them to snmpkdf for the hashing. The output must be exactly as long as the
// digest.
constexpr size_t kStretch = 1048576;
// Besides refusing short passwords, a minimum above zero keeps the stretching loop in snmpkdf
// moving, since that loop advances by the password length.
constexpr size_t kMinPass = 8;

struct SnmpkdfCtx {
    // Kept so that a duplicate can be created and the library context found for digest loading;
    // clear leaves it alone, which lets a reset context be used again.
    void *provctx;
    PROV_DIGEST_HOLDER digest;
    Bytes eid;
    Bytes pass;
};

void clear(SnmpkdfCtx *c)
{
    tsrn_prov_digest_reset(&c->digest);
    bytes_free(&c->eid, true);
    bytes_free(&c->pass, true);
}

void *snmpkdf_new(void *provctx)
{
    return new_ctx<SnmpkdfCtx>(provctx);
}

void snmpkdf_free(void *vctx)
{
    free_ctx<SnmpkdfCtx, clear>(vctx);
}

void snmpkdf_reset(void *vctx)
{
    clear(static_cast<SnmpkdfCtx *>(vctx));
}

void *snmpkdf_dup(void *vsrc)
{
    auto *src = static_cast<SnmpkdfCtx *>(vsrc);
    auto *c = static_cast<SnmpkdfCtx *>(snmpkdf_new(src->provctx));
    if (c == nullptr)
        return nullptr;
    // If a copy step fails, the partly filled duplicate is released as a whole, and the source is
    // untouched.
    if (!bytes_dup(&c->eid, src->eid) || !bytes_dup(&c->pass, src->pass)
        || !tsrn_prov_digest_copy(&c->digest, &src->digest)) {
        snmpkdf_free(c);
        return nullptr;
    }
    return c;
}

int snmpkdf_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    enum { PROPS, DIGEST, EID, PASS };
    static const Key keys[] = {
        {"properties", PROPS}, {"digest", DIGEST}, {"eid", EID}, {"pass", PASS}};
    auto *c = static_cast<SnmpkdfCtx *>(vctx);
    if (params == nullptr)
        return 1;
    if (c == nullptr)
        return 0;
    Decoded d;
    if (!decode(params, keys, &d))
        return 0;
    // The length is tested before anything is stored, so a password of the wrong size leaves the
    // whole context as it was.
    if (d.p[PASS] != nullptr
        && (d.p[PASS]->data_bytes < kMinPass || d.p[PASS]->data_bytes > kStretch)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_INPUT_LENGTH);
        return 0;
    }
    if (!load_digest(&c->digest, d, DIGEST, PROPS, libctx_of(c->provctx), false)
        || (d.p[PASS] != nullptr && !set_bytes(&c->pass, d.p[PASS], true))
        || (d.p[EID] != nullptr && !set_bytes(&c->eid, d.p[EID], true)))
        return 0;
    return 1;
}

int snmpkdf(const EVP_MD *md, const Bytes &eid, const Bytes &pass, unsigned char *out,
            size_t len)
{
    if (out == nullptr || len == 0)
        return 0;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST);
        return 0;
    }
    // Holds Ku first and the finished key afterwards.
    unsigned char ku[EVP_MAX_MD_SIZE];
    const size_t h = scratch_md_size(md);
    // Declared before the first goto because C++ does not allow a jump past an initialisation into
    // its scope.
    int ok = 0;
    size_t fed = 0;
    if (h == 0)
        goto end;
    // The key is neither truncated nor extended: with SHA-1 len must be 20, and a larger buffer is
    // refused too.
    if (len != h) {
        ERR_raise(ERR_LIB_PROV, PROV_R_WRONG_OUTPUT_BUFFER_SIZE);
        goto end;
    }
    if (!EVP_DigestInit_ex(ctx, md, nullptr))
        goto end;
    // Feeds whole copies while they fit. A 10-byte password goes in 104857 times for 1048570
    // bytes, and the update after the loop adds its first 6 bytes; an 8-byte one fits exactly and
    // leaves nothing to add.
    for (; fed + pass.len <= kStretch; fed += pass.len)
        if (!EVP_DigestUpdate(ctx, pass.data, pass.len))
            goto end;
    // The same digest context is finished and started again for the second hash. The chain stops
    // at the first failing call.
    if (!EVP_DigestUpdate(ctx, pass.data, kStretch - fed) || !EVP_DigestFinal_ex(ctx, ku, nullptr)
        || !EVP_DigestInit_ex(ctx, md, nullptr) || !EVP_DigestUpdate(ctx, ku, h)
        || !EVP_DigestUpdate(ctx, eid.data, eid.len) || !EVP_DigestUpdate(ctx, ku, h)
        || !EVP_DigestFinal_ex(ctx, ku, nullptr))
        goto end;
    // The caller's buffer is written just once, after every hash step has succeeded.
    std::memcpy(out, ku, h);
    ok = 1;
// Success and failure both pass through here, so the stack copy of the key is wiped either way.
end:
    EVP_MD_CTX_free(ctx);
    TESSARN_wipe(ku, sizeof(ku));
    return ok;
}

int snmpkdf_derive(void *vctx, unsigned char *out, size_t len, const TSRN_PARAM params[])
{
    auto *c = static_cast<SnmpkdfCtx *>(vctx);
    if (!tsrn_prov_is_running() || !snmpkdf_set_ctx_params(c, params))
        return 0;
    // One reason is reported even if several inputs are missing, in the order digest, engine ID,
    // password.
    int reason = 0;
    if (c->digest.md == nullptr)
        reason = PROV_R_MISSING_MESSAGE_DIGEST;
    else if (c->eid.data == nullptr)
        reason = PROV_R_MISSING_EID;
    else if (c->pass.data == nullptr)
        reason = PROV_R_MISSING_PASS;
    if (reason != 0) {
        ERR_raise(ERR_LIB_PROV, reason);
        return 0;
    }
    return snmpkdf(c->digest.md, c->eid, c->pass, out, len);
}

const TSRN_PARAM snmpkdf_settable[] = {
    {"properties", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"digest", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"eid", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"pass", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *snmpkdf_settable_params(void *, void *)
{
    return snmpkdf_settable;
}

int snmpkdf_get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    auto *c = static_cast<SnmpkdfCtx *>(vctx);
    // Without a context or a loaded digest a null method is passed on, and get_digest_size decides
    // the result.
    return get_digest_size(vctx, params, c == nullptr ? nullptr : c->digest.md);
}

}  // namespace

extern "C" const TSRN_DISPATCH_ENTRY tsrn_kdf_snmpkdf_functions[] = {
    TSRN_KDF_DISPATCH(snmpkdf_new, snmpkdf_dup, snmpkdf_free, snmpkdf_reset, snmpkdf_derive,
                      snmpkdf_settable_params, snmpkdf_set_ctx_params, size_gettable_params,
                      snmpkdf_get_ctx_params),
};
