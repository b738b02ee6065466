// Key derivation of the SSH transport layer (RFC 4253 section 7.2):
// K1 = HASH(K || H || letter || session_id), Kn = HASH(K || H || K1 .. Kn-1).
#include <cstring>

#include "kdf_common.h"
#include "kdf_more.h"

using namespace tsrn_kdf;

namespace {

// Inputs gathered by sshkdf_set_ctx_params over one or more calls and read by sshkdf_derive, which
// takes parameters too and stores them before it checks anything. A null data pointer in key,
// xcghash or session_id means that input is still missing, and type 0 means no letter has been
// chosen. clear releases the digest and the three buffers but leaves provctx, so a reset context
// can be filled again.
struct SshkdfCtx {
    void *provctx;
    PROV_DIGEST_HOLDER digest;
    Bytes key;
    Bytes xcghash;
    char type;
    Bytes session_id;
};

void clear(SshkdfCtx *c)
{
    tsrn_prov_digest_reset(&c->digest);
    bytes_free(&c->key, true);
    bytes_free(&c->xcghash, true);
    bytes_free(&c->session_id, true);
    c->type = 0;
}

void *sshkdf_new(void *provctx)
{
    return new_ctx<SshkdfCtx>(provctx);
}

void sshkdf_free(void *vctx)
{
    free_ctx<SshkdfCtx, clear>(vctx);
}

void sshkdf_reset(void *vctx)
{
    clear(static_cast<SshkdfCtx *>(vctx));
}

// The byte strings and the digest are duplicated, so either context can be freed or reset without
// touching the other. If a step fails, sshkdf_free drops whatever had been copied so far.
void *sshkdf_dup(void *vsrc)
{
    auto *src = static_cast<SshkdfCtx *>(vsrc);
    auto *c = static_cast<SshkdfCtx *>(sshkdf_new(src->provctx));
    if (c == nullptr)
        return nullptr;
    if (!bytes_dup(&c->key, src->key) || !bytes_dup(&c->xcghash, src->xcghash)
        || !bytes_dup(&c->session_id, src->session_id)
        || !tsrn_prov_digest_copy(&c->digest, &src->digest)) {
        sshkdf_free(c);
        return nullptr;
    }
    c->type = src->type;
    return c;
}

int sshkdf_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    enum { PROPS, DIGEST, KEY, XCGHASH, SESSION, TYPE };
    static const Key keys[] = {{"properties", PROPS}, {"digest", DIGEST},
                               {"key", KEY},          {"xcghash", XCGHASH},
                               {"session_id", SESSION}, {"type", TYPE}};
    auto *c = static_cast<SshkdfCtx *>(vctx);
    if (params == nullptr)
        return 1;
    if (c == nullptr)
        return 0;
    Decoded d;
    if (!decode(params, keys, &d)
        || !load_digest(&c->digest, d, DIGEST, PROPS, libctx_of(c->provctx), true))
        return 0;
    if ((d.p[KEY] != nullptr && !set_bytes(&c->key, d.p[KEY], true))
        || (d.p[XCGHASH] != nullptr && !set_bytes(&c->xcghash, d.p[XCGHASH], true))
        || (d.p[SESSION] != nullptr && !set_bytes(&c->session_id, d.p[SESSION], true)))
        return 0;
    // The type must be a one-byte string from 'A' to 'F'. It is stored only after both checks, so
    // a rejected value leaves the earlier letter in place.
    if (const TSRN_PARAM *p = d.p[TYPE]) {
        if (p->data_type != TSRN_PARAM_UTF8_STRING || p->data == nullptr || p->data_bytes != 1)
            return 0;
        const char t = *static_cast<const char *>(p->data);
        if (t < 'A' || t > 'F') {
            ERR_raise(ERR_LIB_PROV, PROV_R_VALUE_ERROR);
            return 0;
        }
        c->type = t;
    }
    return 1;
}

// Fills out with len bytes and returns 1, or returns 0 on a digest failure. The output buffer
// doubles as the record of earlier blocks, so no separate copy of K1 .. Kn-1 is kept. A len of 0
// succeeds and writes nothing.
int sshkdf(const EVP_MD *md, const Bytes &k, const Bytes &h, char type, const Bytes &sid,
           unsigned char *out, size_t len)
{
    const size_t d = scratch_md_size(md);
    if (d == 0)
        return 0;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    unsigned char block[EVP_MAX_MD_SIZE];
    const unsigned char letter = (unsigned char)type;
    int ok = 0;
    // Declared without an initialiser because the gotos below jump past its first assignment, and
    // C++ forbids jumping over an initialisation.
    size_t produced;
    if (ctx == nullptr || !EVP_DigestInit_ex(ctx, md, nullptr)
        || !EVP_DigestUpdate(ctx, k.data, k.len) || !EVP_DigestUpdate(ctx, h.data, h.len)
        || !EVP_DigestUpdate(ctx, &letter, 1) || !EVP_DigestUpdate(ctx, sid.data, sid.len)
        || !EVP_DigestFinal_ex(ctx, block, nullptr))
        goto end;
    produced = len < d ? len : d;
    std::memcpy(out, block, produced);
    // Later blocks leave out the letter and session id and hash the produced bytes instead. With a
    // 32-byte digest and len 80, the rounds add 32, 32 and 16 bytes, hashing 32 and then 64 bytes
    // of earlier output. Only the final block can be cut short, and the loop ends there, so a
    // truncated block is never fed back in.
    while (produced < len) {
        if (!EVP_DigestInit_ex(ctx, md, nullptr) || !EVP_DigestUpdate(ctx, k.data, k.len)
            || !EVP_DigestUpdate(ctx, h.data, h.len) || !EVP_DigestUpdate(ctx, out, produced)
            || !EVP_DigestFinal_ex(ctx, block, nullptr))
            goto end;
        const size_t n = len - produced < d ? len - produced : d;
        std::memcpy(out + produced, block, n);
        produced += n;
    }
    ok = 1;
end:
    EVP_MD_CTX_free(ctx);
    // The block holds derived key bytes, and after a cut final block also bytes the caller never
    // receives, so it is wiped on success and failure alike.
    TESSARN_wipe(block, sizeof(block));
    return ok;
}

int sshkdf_derive(void *vctx, unsigned char *out, size_t len, const TSRN_PARAM params[])
{
    auto *c = static_cast<SshkdfCtx *>(vctx);
    if (!tsrn_prov_is_running() || !sshkdf_set_ctx_params(c, params))
        return 0;
    // The first missing input in this order decides the reported error. The checks follow the
    // parameter update, so values passed with this very call count as present.
    int reason = 0;
    if (c->digest.md == nullptr)
        reason = PROV_R_MISSING_MESSAGE_DIGEST;
    else if (scratch_md_size(c->digest.md) == 0)
        reason = PROV_R_INVALID_DIGEST_SIZE;
    else if (c->key.data == nullptr)
        reason = PROV_R_MISSING_KEY;
    else if (c->xcghash.data == nullptr)
        reason = PROV_R_MISSING_XCGHASH;
    else if (c->session_id.data == nullptr)
        reason = PROV_R_MISSING_SESSION_ID;
    else if (c->type == 0)
        reason = PROV_R_MISSING_TYPE;
    if (reason != 0) {
        ERR_raise(ERR_LIB_PROV, reason);
        return 0;
    }
    return sshkdf(c->digest.md, c->key, c->xcghash, c->type, c->session_id, out, len);
}

const TSRN_PARAM sshkdf_settable[] = {
    {"properties", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"digest", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"key", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"xcghash", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"session_id", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"type", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *sshkdf_settable_params(void *, void *)
{
    return sshkdf_settable;
}

}  // namespace

extern "C" const TSRN_DISPATCH_ENTRY tsrn_kdf_sshkdf_functions[] = {
    TSRN_KDF_DISPATCH(sshkdf_new, sshkdf_dup, sshkdf_free, sshkdf_reset, sshkdf_derive,
                      sshkdf_settable_params, sshkdf_set_ctx_params, size_gettable_params,
                      get_unbounded_size),
};
