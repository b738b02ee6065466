// The PKCS#12 key derivation of RFC 7292 appendix B.2: key material, IVs
// or MAC keys from a password, a salt, a diversifier ID and a count.
#include <cstring>

#include "kdf_common.h"

using namespace tsrn_kdf;

namespace {

// Keeps the digest, password, salt, count and ID between calls and turns them into output of a
// requested length. The derive entry applies its parameters, requires a password and a salt, and
// passes the context to pkcs12kdf_derive. There, each round hashes the ID block together with the
// padded salt and password, rehashes the result up to the count, and emits it. If more output is
// due, that result is added into the salt and password blocks, so each round depends on the one
// before.
struct Pkcs12Ctx {
    void *provctx;
    PROV_DIGEST_HOLDER digest;
    Bytes pass;
    Bytes salt;
    uint64_t iter;
    int id;
};

// Puts iter and id back to the zeros a new context starts with, and keeps provctx for later digest
// fetches.
void clear(Pkcs12Ctx *c)
{
    tsrn_prov_digest_reset(&c->digest);
    bytes_free(&c->salt, false);
    bytes_free(&c->pass, true);
    c->iter = 0;
    c->id = 0;
}

void *p12_new(void *provctx)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *c = static_cast<Pkcs12Ctx *>(TSRN_zalloc(sizeof(Pkcs12Ctx)));
    if (c != nullptr)
        c->provctx = provctx;
    return c;
}

void p12_free(void *vctx)
{
    auto *c = static_cast<Pkcs12Ctx *>(vctx);
    if (c == nullptr)
        return;
    clear(c);
    TSRN_free(c);
}

void p12_reset(void *vctx)
{
    clear(static_cast<Pkcs12Ctx *>(vctx));
}

// p12_new returns a zeroed context, so p12_free can release it even if just some of the copies
// were made.
void *p12_dup(void *vsrc)
{
    auto *src = static_cast<Pkcs12Ctx *>(vsrc);
    auto *c = static_cast<Pkcs12Ctx *>(p12_new(src->provctx));
    if (c == nullptr)
        return nullptr;
    if (!bytes_dup(&c->salt, src->salt) || !bytes_dup(&c->pass, src->pass)
        || !tsrn_prov_digest_copy(&c->digest, &src->digest)) {
        p12_free(c);
        return nullptr;
    }
    c->iter = src->iter;
    c->id = src->id;
    return c;
}

// There is no default digest, and a missing one is reported only at derivation. Values stored
// before a failure stay in place.
int p12_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    enum { PROPS, DIGEST, PASS, SALT, ITER, ID };
    static const Key keys[] = {{"properties", PROPS}, {"digest", DIGEST}, {"pass", PASS},
                               {"salt", SALT},        {"iter", ITER},     {"id", ID}};
    auto *c = static_cast<Pkcs12Ctx *>(vctx);
    Decoded d;
    if (c == nullptr || !decode(params, keys, &d))
        return 0;
    if (!load_digest(&c->digest, d, DIGEST, PROPS, libctx_of(c->provctx), false))
        return 0;
    if (d.p[PASS] != nullptr && !set_bytes_pw(&c->pass, d.p[PASS], true))
        return 0;
    if (d.p[SALT] != nullptr && !set_bytes_pw(&c->salt, d.p[SALT], false))
        return 0;
    if (d.p[ID] != nullptr && !TSRN_PARAM_get_int(d.p[ID], &c->id))
        return 0;
    if (d.p[ITER] != nullptr && !TSRN_PARAM_get_uint64(d.p[ITER], &c->iter))
        return 0;
    return 1;
}

// Fills dst (a whole number of v-byte blocks) with src repeated.
void fill_cyclic(unsigned char *dst, size_t dstlen, const unsigned char *src, size_t srclen)
{
    // srclen must not be zero when dstlen is not, because of the modulo. The last repeat is cut
    // short where dst ends.
    for (size_t i = 0; i < dstlen; i++)
        dst[i] = src[i % srclen];
}

int pkcs12kdf_derive(const Pkcs12Ctx *c, unsigned char *out, size_t n)
{
    const EVP_MD *md = c->digest.md;
    EVP_MD_CTX *mctx = EVP_MD_CTX_new();
    if (mctx == nullptr) {
        ERR_raise(ERR_LIB_PROV, ERR_R_EVP_LIB);
        return 0;
    }
    // A missing digest gives sizes of 0 and so ends in the same error as an unusable one.
    const int vi = md == nullptr ? 0 : EVP_MD_get_block_size(md);
    const int ui = md == nullptr ? 0 : EVP_MD_get_size(md);
    if (vi < 1 || ui < 1) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_SIZE);
        EVP_MD_CTX_free(mctx);
        return 0;
    }
    const size_t v = (size_t)vi, u = (size_t)ui;
    // Rounds up to whole blocks: with v = 64, a salt of 8 bytes takes 64, one of 65 takes 128, and
    // an empty one takes none.
    const size_t slen = v * ((c->salt.len + v - 1) / v);
    const size_t plen = v * ((c->pass.len + v - 1) / v);
    const size_t ilen = slen + plen;
    auto *D = static_cast<unsigned char *>(TSRN_malloc(v));
    auto *A = static_cast<unsigned char *>(TSRN_malloc(u));
    auto *B = static_cast<unsigned char *>(TSRN_malloc(v));
    // Asks for at least one byte, since a null result for a zero-byte request would look like an
    // allocation failure.
    auto *I = static_cast<unsigned char *>(TSRN_malloc(ilen > 0 ? ilen : 1));
    int ok = 0;
    if (D == nullptr || A == nullptr || B == nullptr || I == nullptr)
        goto end;
    // Only the low byte of the ID counts, so 1 and 257 give the same block.
    std::memset(D, c->id & 0xff, v);
    if (slen > 0)
        fill_cyclic(I, slen, c->salt.data, c->salt.len);
    if (plen > 0)
        fill_cyclic(I + slen, plen, c->pass.data, c->pass.len);
    for (;;) {
        if (!EVP_DigestInit_ex(mctx, md, nullptr) || !EVP_DigestUpdate(mctx, D, v)
            || !EVP_DigestUpdate(mctx, I, ilen) || !EVP_DigestFinal_ex(mctx, A, nullptr))
            goto end;
        // The hash above counts as the first iteration, so counts of 0 and 1 both add nothing here
        // and a count of 3 adds two.
        for (uint64_t j = 1; j < c->iter; j++)
            if (!EVP_DigestInit_ex(mctx, md, nullptr) || !EVP_DigestUpdate(mctx, A, u)
                || !EVP_DigestFinal_ex(mctx, A, nullptr))
                goto end;
        // For n = 50 and u = 20, the rounds emit 20, 20 and 10 bytes.
        const size_t take = n < u ? n : u;
        std::memcpy(out, A, take);
        if (u >= n)
            break;
        // Stretches the digest to one block: with v = 64 and u = 20, that is A three times
        // followed by its first 4 bytes.
        fill_cyclic(B, v, A, u);
        // Each v-byte block of I becomes (block + B + 1) mod 2^(8v).
        for (size_t j = 0; j < ilen; j += v) {
            // Starting the carry at 1 supplies the + 1. The bytes are added from the last to the
            // first, as a big-endian number, and the carry left after byte 0 is dropped, which
            // gives the modulus. For example, 0xff + 0x00 + 1 stores 0x00 and carries 1.
            unsigned int carry = 1;
            for (size_t k = v; k-- > 0;) {
                carry += (unsigned int)I[j + k] + B[k];
                I[j + k] = (unsigned char)carry;
                carry >>= 8;
            }
        }
        out += u;
        n -= u;
    }
    ok = 1;
end:
    // D repeats just the ID byte and is freed plainly. The others hold output, password or salt
    // bytes and are wiped; a null pointer is paired with length 0.
    TSRN_free(D);
    TSRN_clear_free(A, A == nullptr ? 0 : u);
    TSRN_clear_free(B, B == nullptr ? 0 : v);
    TSRN_clear_free(I, I == nullptr ? 0 : (ilen > 0 ? ilen : 1));
    EVP_MD_CTX_free(mctx);
    return ok;
}

// Parameters given here remain in the context afterwards, so a later call may pass only what
// changes, such as a different id.
int p12_derive(void *vctx, unsigned char *out, size_t keylen, const TSRN_PARAM params[])
{
    auto *c = static_cast<Pkcs12Ctx *>(vctx);
    if (!tsrn_prov_is_running() || !p12_set_ctx_params(c, params))
        return 0;
    if (!require_pass_salt(c->pass, c->salt))
        return 0;
    return pkcs12kdf_derive(c, out, keylen);
}

// These names must stay in step with the keys that p12_set_ctx_params decodes.
const TSRN_PARAM p12_settable[] = {
    {"properties", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"digest", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"pass", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"salt", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"iter", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(uint64_t), 0},
    {"id", TSRN_PARAM_INTEGER, nullptr, sizeof(int), 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *p12_settable_params(void *, void *)
{
    return p12_settable;
}

}  // namespace

// The PKCS12KDF row in kdfs_table.cc refers to this array by its C-linkage name.
extern "C" const TSRN_DISPATCH_ENTRY tsrn_kdf_pkcs12_functions[] = {
    TSRN_KDF_DISPATCH(p12_new, p12_dup, p12_free, p12_reset, p12_derive, p12_settable_params,
                      p12_set_ctx_params, size_gettable_params, get_unbounded_size),
};
