// The TLS 1.0-1.2 pseudo-random function: P_hash over HMAC with a chosen
// digest (RFC 5246 section 5), or for "MD5-SHA1" the TLS 1.0/1.1 split of
// the secret into P_MD5 XOR P_SHA-1 (RFC 2246 section 5).
#include <cstring>

#include "kdf_common.h"
#include "tessarn/str.h"

using namespace tsrn_kdf;

namespace {

// Sizes the local arrays in add_seeds and is also passed to decode. add_seeds indexes those arrays
// up to d.nmulti without a check of its own, so both uses must keep the same value.
constexpr size_t kMaxSeeds = 6;

// State kept between parameter calls and prf_derive. Whether sha1 is null decides the mode: null
// runs P_hash once over the whole secret, non-null runs it on two halves and XORs the results. The
// seed grows with every call that supplies one, until a reset.
struct Tls1PrfCtx {
    void *provctx;
    EVP_MAC_CTX *p_hash;  // HMAC with the digest, or with MD5 in MD5-SHA1 mode
    EVP_MAC_CTX *sha1;    // HMAC-SHA1, present only in MD5-SHA1 mode
    Bytes secret;
    Bytes seed;
};

// The MAC pointers are set to null because prf_reset returns the context to use, and prf_derive
// reads a null p_hash as no digest chosen and a null sha1 as single-digest mode.
void clear(Tls1PrfCtx *c)
{
    EVP_MAC_CTX_free(c->p_hash);
    EVP_MAC_CTX_free(c->sha1);
    c->p_hash = c->sha1 = nullptr;
    bytes_free(&c->secret, true);
    bytes_free(&c->seed, true);
}

void *prf_new(void *provctx)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *c = static_cast<Tls1PrfCtx *>(TSRN_zalloc(sizeof(Tls1PrfCtx)));
    if (c != nullptr)
        c->provctx = provctx;
    return c;
}

void prf_free(void *vctx)
{
    auto *c = static_cast<Tls1PrfCtx *>(vctx);
    if (c == nullptr)
        return;
    clear(c);
    TSRN_free(c);
}

void prf_reset(void *vctx)
{
    clear(static_cast<Tls1PrfCtx *>(vctx));
}

// Copies the MAC contexts only where they exist, which preserves the mode of the source. The seed
// gathered so far is copied too, so both contexts can go on from a common prefix with different
// seeds.
void *prf_dup(void *vsrc)
{
    auto *src = static_cast<Tls1PrfCtx *>(vsrc);
    auto *c = static_cast<Tls1PrfCtx *>(prf_new(src->provctx));
    if (c == nullptr)
        return nullptr;
    if ((src->p_hash != nullptr && (c->p_hash = EVP_MAC_CTX_dup(src->p_hash)) == nullptr)
        || (src->sha1 != nullptr && (c->sha1 = EVP_MAC_CTX_dup(src->sha1)) == nullptr)
        || !bytes_dup(&c->secret, src->secret) || !bytes_dup(&c->seed, src->seed)) {
        prf_free(c);
        return nullptr;
    }
    return c;
}

enum { PROPS, DIGEST, SECRET, SEED };

// Turns the digest name into one or two HMAC contexts. The comparison ignores case, so "md5-sha1"
// selects the split mode too.
bool set_digest(Tls1PrfCtx *c, const Decoded &d)
{
    TSRN_LIB_CTX *libctx = libctx_of(c->provctx);
    const char *name = nullptr;
    if (!TSRN_PARAM_get_utf8_string_ptr(d.p[DIGEST], &name))
        return false;
    if (TESSARN_ascii_casecmp(name, "MD5-SHA1") == 0) {
        if (!tsrn_prov_macctx_load(&c->p_hash, nullptr, nullptr, nullptr, d.p[PROPS], "HMAC",
                                   nullptr, "MD5", libctx)
            || !tsrn_prov_macctx_load(&c->sha1, nullptr, nullptr, nullptr, d.p[PROPS], "HMAC",
                                      nullptr, "SHA1", libctx))
            return false;
    } else {
        // Dropping the SHA-1 context leaves split mode. If it stayed after a change from MD5-SHA1
        // to, say, SHA256, prf_derive would still split the secret and XOR in a second stream.
        EVP_MAC_CTX_free(c->sha1);
        c->sha1 = nullptr;
        if (!tsrn_prov_macctx_load(&c->p_hash, nullptr, nullptr, d.p[DIGEST], d.p[PROPS], "HMAC",
                                   nullptr, nullptr, libctx))
            return false;
    }
    // The digest is loaded into a temporary holder just to learn whether load_digest accepts it.
    // The derivation itself works through the MAC contexts, so the holder is released at once.
    PROV_DIGEST_HOLDER tmp = {nullptr, nullptr};
    bool ok = load_digest(&tmp, d, DIGEST, PROPS, libctx, true);
    tsrn_prov_digest_reset(&tmp);
    return ok;
}

// Appends the given seed pieces to the held seed, in the order decode lists them. The first pass
// checks the pieces and adds up their sizes, the second copies. With 13 bytes held and two pieces
// of 32, the total is 77 and the copies land at offsets 13 and 45.
bool add_seeds(Tls1PrfCtx *c, const Decoded &d)
{
    size_t total = c->seed.len;
    const void *piece[kMaxSeeds];
    size_t len[kMaxSeeds];
    for (size_t i = 0; i < d.nmulti; i++) {
        // Set before the skip below, because the second pass uses a zero length to recognise a
        // piece that was passed over.
        piece[i] = nullptr;
        len[i] = 0;
        if (d.multi[i]->data_bytes == 0 || d.multi[i]->data == nullptr)
            continue;
        if (!TSRN_PARAM_get_octet_string_ptr(d.multi[i], &piece[i], &len[i]))
            return false;
        // Unsigned addition wraps on overflow, so a sum below the old total means the sizes do not
        // fit in size_t.
        if (total + len[i] < total)
            return false;
        total += len[i];
    }
    // No new bytes arrived, so the buffer is left alone. This is the usual path when only a digest
    // or a secret is set.
    if (total == c->seed.len)
        return true;
    auto *buf = static_cast<unsigned char *>(TSRN_clear_realloc(c->seed.data, c->seed.len, total));
    if (buf == nullptr)
        return false;
    size_t off = c->seed.len;
    for (size_t i = 0; i < d.nmulti; i++) {
        if (len[i] == 0)
            continue;
        std::memcpy(buf + off, piece[i], len[i]);
        off += len[i];
    }
    c->seed.data = buf;
    c->seed.len = total;
    return true;
}

int prf_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    static const Key keys[] = {
        {"properties", PROPS}, {"digest", DIGEST}, {"secret", SECRET}, {"seed", SEED, kMulti}};
    auto *c = static_cast<Tls1PrfCtx *>(vctx);
    Decoded d;
    if (c == nullptr || !decode(params, keys, &d, kMaxSeeds))
        return 0;
    if (d.p[DIGEST] != nullptr && !set_digest(c, d))
        return 0;
    if (d.p[SECRET] != nullptr && !set_bytes(&c->secret, d.p[SECRET], true))
        return 0;
    return add_seeds(c, d);
}

// P_hash(secret, seed) truncated to olen: HMAC(secret, A(i) + seed) with
// A(0) = seed and A(i) = HMAC(secret, A(i-1)).
int p_hash(EVP_MAC_CTX *tmpl, const unsigned char *sec, size_t seclen, const unsigned char *seed,
           size_t seedlen, unsigned char *out, size_t olen)
{
    unsigned char abuf[EVP_MAX_MD_SIZE];
    EVP_MAC_CTX *actx = nullptr, *octx = nullptr;
    int ok = 0;
    size_t chunk, alen;
    if (!EVP_MAC_init(tmpl, sec, seclen, nullptr))
        return 0;
    chunk = EVP_MAC_CTX_get_mac_size(tmpl);
    if (chunk == 0 || chunk > sizeof(abuf))
        return 0;
    if ((actx = EVP_MAC_CTX_dup(tmpl)) == nullptr || !EVP_MAC_update(actx, seed, seedlen))
        goto end;
    for (;;) {
        if (!EVP_MAC_final(actx, abuf, &alen, sizeof(abuf)))
            goto end;
        EVP_MAC_CTX_free(actx);
        actx = nullptr;
        if ((octx = EVP_MAC_CTX_dup(tmpl)) == nullptr || !EVP_MAC_update(octx, abuf, alen))
            goto end;
        // The duplicate is taken after A(i) went in but before the seed does. Finishing it gives
        // HMAC(secret, A(i)), which is A(i+1), so the next round needs no fresh pass over A(i). It
        // must stay ahead of the seed update below.
        if (olen > chunk && (actx = EVP_MAC_CTX_dup(octx)) == nullptr)
            goto end;
        if (!EVP_MAC_update(octx, seed, seedlen))
            goto end;
        // With a 32-byte MAC and olen 80, two blocks are written directly and the last 16 bytes
        // come through abuf. An olen equal to the block size takes the final path as well, so no
        // further A value is computed.
        if (olen > chunk) {
            size_t got;
            if (!EVP_MAC_final(octx, out, &got, olen))
                goto end;
            out += chunk;
            olen -= chunk;
            EVP_MAC_CTX_free(octx);
            octx = nullptr;
            continue;
        }
        if (!EVP_MAC_final(octx, abuf, &alen, sizeof(abuf)))
            goto end;
        std::memcpy(out, abuf, olen);
        break;
    }
    ok = 1;
end:
    EVP_MAC_CTX_free(octx);
    EVP_MAC_CTX_free(actx);
    TESSARN_wipe(abuf, sizeof(abuf));
    return ok;
}

// Parameters passed here are stored before the checks, and a seed among them is appended to the
// one already held. A second derivation that should start from a fresh seed therefore needs a
// reset first.
int prf_derive(void *vctx, unsigned char *out, size_t keylen, const TSRN_PARAM params[])
{
    auto *c = static_cast<Tls1PrfCtx *>(vctx);
    if (!tsrn_prov_is_running() || !prf_set_ctx_params(c, params))
        return 0;
    if (c->p_hash == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST);
        return 0;
    }
    if (c->secret.data == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_SECRET);
        return 0;
    }
    if (c->seed.len == 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_SEED);
        return 0;
    }
    if (keylen == 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
        return 0;
    }
    if (c->sha1 == nullptr)
        return p_hash(c->p_hash, c->secret.data, c->secret.len, c->seed.data, c->seed.len, out,
                      keylen);
    // The halves share the middle byte of an odd-length secret.
    const size_t half = (c->secret.len + 1) / 2;
    if (!p_hash(c->p_hash, c->secret.data, half, c->seed.data, c->seed.len, out, keylen))
        return 0;
    auto *tmp = static_cast<unsigned char *>(TSRN_malloc(keylen));
    if (tmp == nullptr)
        return 0;
    // The second half is counted back from the end of the secret. For 48 bytes, half is 24 and
    // this starts at offset 24; for 5 bytes, half is 3, so the parts are bytes 0-2 and 2-4.
    int ok = p_hash(c->sha1, c->secret.data + c->secret.len - half, half, c->seed.data,
                    c->seed.len, tmp, keylen);
    // out already holds the P_MD5 stream, so XORing in the SHA-1 stream completes the result in
    // place. The temporary is wiped when freed because it is half of the key material.
    if (ok)
        for (size_t i = 0; i < keylen; i++)
            out[i] ^= tmp[i];
    TSRN_clear_free(tmp, keylen);
    return ok;
}

const TSRN_PARAM prf_settable[] = {
    {"properties", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"digest", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"secret", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"seed", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *prf_settable_params(void *, void *)
{
    return prf_settable;
}

}  // namespace

extern "C" const TSRN_DISPATCH_ENTRY tsrn_kdf_tls1_prf_functions[] = {
    TSRN_KDF_DISPATCH(prf_new, prf_dup, prf_free, prf_reset, prf_derive, prf_settable_params,
                      prf_set_ctx_params, size_gettable_params, get_unbounded_size),
};
