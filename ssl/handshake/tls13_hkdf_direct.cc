// HKDF-Extract, HKDF-Expand-Label and the Finished HMAC of the TLS 1.3
// schedule straight on the HMAC core, for a context whose TLS13-KDF and HMAC
// and the suite's digest (SHA-256 or SHA-384) are the built-in default
// provider's. Anything else takes the provider path (tls13_kdf.cc).
//
// The connection keeps one core, allocated on first use: the core stays
// keyed with the last secret it was given, so the several labels expanded
// from one secret (key, IV, finished key) key it once. No parameter arrays,
// no name lookups and no allocation per derivation.
#include <cstdint>
#include <cstring>

#include "crypto/evp.h"
#include "crypto/hmac_core.h"
#include "hs_local.h"
#include "internal/provider.h"
#include "tessarn/crypto.h"

namespace {

// One keyed HMAC state and the key it holds.
struct DirectSlot {
    TSRN_HMAC_CORE mac;
    unsigned char key[EVP_MAX_MD_SIZE];
    size_t keylen;  // 0: the slot holds no key known here
    unsigned used;  // when the slot last served, for reuse of the oldest
};

// A full handshake expands from three secrets at once at most (a secret,
// the traffic secret drawn from it, and the next one's parent).
constexpr int kSlots = 3;

}  // namespace

struct tsrn_tls13_direct {
    DirectSlot slot[kSlots];
    unsigned clock;
    EVP_MD *md;                       // the digest judged last (a reference is held)
    int usable;                       // the direct path runs for md
    size_t hashlen;
    unsigned char empty_hash[EVP_MAX_MD_SIZE];  // md of the empty string
    // The early secret without a PSK is a constant of md, and so is its
    // "derived" salt under one label prefix: both are made once.
    unsigned char zero_early[EVP_MAX_MD_SIZE];
    unsigned char zero_derived[EVP_MAX_MD_SIZE];
    unsigned char derived_prefix[6];  // the prefix of zero_derived
    int derived_ready;
};

namespace {

bool builtin(const TSRN_PROVIDER *p)
{
    return p != nullptr && tsrn_provider_is_builtin_default(p) != 0;
}

// a and b hold the same n bytes (n a multiple of eight, as every hash size
// here is), in time that depends on n only.
bool same_secret(const unsigned char *a, const unsigned char *b, size_t n)
{
    uint64_t diff = 0;
    for (size_t i = 0; i < n; i += 8) {
        uint64_t x, y;
        memcpy(&x, a + i, 8);
        memcpy(&y, b + i, 8);
        diff |= x ^ y;
    }
    return diff == 0;
}

void forget_keys(tsrn_tls13_direct *d)
{
    for (DirectSlot &k : d->slot)
        k.keylen = 0;
    d->derived_ready = 0;
}

// A core started on a message under key: the slot that holds key, or else
// the oldest, keyed anew. Null on failure.
TSRN_HMAC_CORE *start(tsrn_tls13_direct *d, const unsigned char *key, size_t keylen)
{
    DirectSlot *pick = &d->slot[0];
    for (DirectSlot &k : d->slot) {
        if (k.keylen == keylen && same_secret(k.key, key, keylen)) {
            k.used = ++d->clock;
            return tsrn_hmac_core_restart(&k.mac) ? &k.mac : nullptr;
        }
        if (k.used < pick->used)
            pick = &k;
    }
    pick->keylen = 0;
    if (keylen > sizeof(pick->key) || !tsrn_hmac_core_init(&pick->mac, d->md, key, keylen))
        return nullptr;
    memcpy(pick->key, key, keylen);
    pick->keylen = keylen;
    pick->used = ++d->clock;
    return &pick->mac;
}

bool mac(tsrn_tls13_direct *d, const unsigned char *key, size_t keylen, const unsigned char *msg,
         size_t len, unsigned char *out)
{
    TSRN_HMAC_CORE *c = start(d, key, keylen);
    return c != nullptr && tsrn_hmac_core_update(c, msg, len) && tsrn_hmac_core_final(c, out, nullptr);
}

// The connection's direct state when it serves md, else null (the provider
// path runs). The judgement is made once per digest.
tsrn_tls13_direct *direct_for(SSL_CONNECTION *s, const EVP_MD *md)
{
    tsrn_hs_keys &h = s->s3.hs;
    if (md == nullptr)
        return nullptr;
    tsrn_tls13_direct *d = h.direct;
    if (d != nullptr && d->md == md)
        return d->usable ? d : nullptr;
    const SSL_CTX *ctx = s->ssl.ctx;
    if (ctx->tls13kdf == nullptr || !builtin(ctx->tls13kdf->prov) || ctx->hmac == nullptr
        || !builtin(ctx->hmac->prov) || !builtin(EVP_MD_get0_provider(md))
        || !(EVP_MD_is_a(md, "SHA2-256") || EVP_MD_is_a(md, "SHA2-384")))
        return nullptr;
    if (d == nullptr) {
        d = static_cast<tsrn_tls13_direct *>(TSRN_zalloc(sizeof(*d)));
        if (d == nullptr)
            return nullptr;
        h.direct = d;
    }
    EVP_MD_free(d->md);
    d->md = nullptr;
    d->usable = 0;
    forget_keys(d);
    if (!EVP_MD_up_ref(const_cast<EVP_MD *>(md)))
        return nullptr;
    d->md = const_cast<EVP_MD *>(md);
    unsigned int n = 0;
    static const unsigned char kNone[1] = {0};
    const int size = EVP_MD_get_size(md);
    if (size <= 0 || size > EVP_MAX_MD_SIZE || size % 8 != 0 || !EVP_Digest_oneshot(kNone, 0, d->empty_hash, &n, md, nullptr)
        || n != (unsigned int)size)
        return nullptr;
    d->hashlen = (size_t)size;
    static const unsigned char kZeros[EVP_MAX_MD_SIZE] = {};
    if (!mac(d, kZeros, d->hashlen, kZeros, d->hashlen, d->zero_early))
        return nullptr;
    d->usable = 1;
    return d;
}

// HKDF-Expand of the HkdfLabel (out length, prefix and label, context).
bool expand(tsrn_tls13_direct *d, const unsigned char *secret, const unsigned char *prefix,
            const unsigned char *label, size_t labellen, const unsigned char *data, size_t datalen,
            unsigned char *out, size_t outlen)
{
    const size_t hl = d->hashlen;
    unsigned char info[2 + 1 + 6 + 249 + 1 + EVP_MAX_MD_SIZE];
    size_t n = 0;
    info[n++] = (unsigned char)(outlen >> 8);
    info[n++] = (unsigned char)outlen;
    info[n++] = (unsigned char)(6 + labellen);
    memcpy(info + n, prefix, 6);
    n += 6;
    memcpy(info + n, label, labellen);
    n += labellen;
    info[n++] = (unsigned char)datalen;
    if (datalen != 0)
        memcpy(info + n, data, datalen);
    n += datalen;
    // The core is keyed once; later blocks restart it, as out may be the
    // secret itself.
    unsigned char t[EVP_MAX_MD_SIZE];
    TSRN_HMAC_CORE *c = start(d, secret, hl);
    bool ok = c != nullptr;
    size_t done = 0;
    for (unsigned char ctr = 1; ok && done < outlen; ctr++) {
        ok = (done == 0 || (tsrn_hmac_core_restart(c) && tsrn_hmac_core_update(c, t, hl)))
             && tsrn_hmac_core_update(c, info, n) && tsrn_hmac_core_update(c, &ctr, 1)
             && tsrn_hmac_core_final(c, t, nullptr);
        if (ok) {
            const size_t take = outlen - done < hl ? outlen - done : hl;
            memcpy(out + done, t, take);
            done += take;
        }
    }
    TESSARN_wipe(t, sizeof(t));
    if (!ok)
        forget_keys(d);
    return ok;
}

}  // namespace

int tls13_direct_expand(SSL_CONNECTION *s, const EVP_MD *md, const unsigned char *secret,
                        const unsigned char *prefix, const unsigned char *label, size_t labellen,
                        const unsigned char *data, size_t datalen, unsigned char *out, size_t outlen)
{
    tsrn_tls13_direct *d = direct_for(s, md);
    // Lengths outside the schedule's own (an empty or over-long output, a
    // context longer than a hash) keep the provider's checks.
    if (d == nullptr || labellen >= 250 || datalen > EVP_MAX_MD_SIZE || outlen == 0
        || outlen > 255 * d->hashlen)
        return -1;
    return expand(d, secret, prefix, label, labellen, data, datalen, out, outlen) ? 1 : 0;
}

int tls13_direct_extract(SSL_CONNECTION *s, const EVP_MD *md, const unsigned char *prevsecret,
                         const unsigned char *prefix, const unsigned char *insecret,
                         size_t insecretlen, unsigned char *outsecret)
{
    tsrn_tls13_direct *d = direct_for(s, md);
    if (d == nullptr || (insecret != nullptr && insecretlen == 0))
        return -1;
    static const unsigned char kZeros[EVP_MAX_MD_SIZE] = {};
    static const unsigned char kDerived[] = "derived";
    const size_t hl = d->hashlen;
    if (prevsecret == nullptr && insecret == nullptr) {
        memcpy(outsecret, d->zero_early, hl);
        return 1;
    }
    unsigned char salt[EVP_MAX_MD_SIZE];
    bool ok = true;
    if (prevsecret == nullptr) {
        memset(salt, 0, hl);
    } else if (!same_secret(prevsecret, d->zero_early, hl)) {
        ok = expand(d, prevsecret, prefix, kDerived, 7, d->empty_hash, hl, salt, hl);
    } else if (d->derived_ready && memcmp(d->derived_prefix, prefix, 6) == 0) {
        memcpy(salt, d->zero_derived, hl);
    } else if ((ok = expand(d, prevsecret, prefix, kDerived, 7, d->empty_hash, hl, salt, hl))) {
        memcpy(d->zero_derived, salt, hl);
        memcpy(d->derived_prefix, prefix, 6);
        d->derived_ready = 1;
    }
    ok = ok && mac(d, salt, hl, insecret != nullptr ? insecret : kZeros,
                   insecret != nullptr ? insecretlen : hl, outsecret);
    TESSARN_wipe(salt, sizeof(salt));
    if (!ok)
        forget_keys(d);
    return ok ? 1 : 0;
}

int tls13_direct_mac(SSL_CONNECTION *s, const EVP_MD *md, const unsigned char *key,
                     const unsigned char *msg, size_t len, unsigned char *out, size_t *outlen)
{
    tsrn_tls13_direct *d = direct_for(s, md);
    if (d == nullptr)
        return -1;
    if (!mac(d, key, d->hashlen, msg, len, out)) {
        forget_keys(d);
        return 0;
    }
    *outlen = d->hashlen;
    return 1;
}

void tls13_direct_release(tsrn_hs_keys &h)
{
    tsrn_tls13_direct *d = h.direct;
    if (d == nullptr)
        return;
    for (DirectSlot &k : d->slot)
        tsrn_hmac_core_cleanup(&k.mac);
    EVP_MD_free(d->md);
    TSRN_clear_free(d, sizeof(*d));
    h.direct = nullptr;
}
