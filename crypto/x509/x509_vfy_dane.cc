// DANE in certificate verification (RFC 7671): TLSA records matched
// against certificates and raw public keys, the DANE top-level path, and
// the hooks chain building calls (issuer match, bare trust-anchor keys,
// match and PKIX depths). Also the small record API the TLS library and
// the tests build DANE records with.
#include <string.h>

#include <tessarn/err.h>
#include <tessarn/evp.h>
#include <tessarn/x509.h>
#include <tessarn/x509_vfy.h>

#include "crypto/dane.h"
#include "x509_vfy_local.h"

namespace {

constexpr uint32_t kDaneUsagesEe = kDaneUsagePkixEe | kDaneUsageDaneEe;

// A DER encoding made by an i2d function, freed on scope exit.
struct DerBuf {
    unsigned char *p = nullptr;
    int len = 0;
    DerBuf() = default;
    DerBuf(const DerBuf &) = delete;
    DerBuf &operator=(const DerBuf &) = delete;
    ~DerBuf() { TSRN_free(p); }
    void reset()
    {
        TSRN_free(p);
        p = nullptr;
        len = 0;
    }
};

void record_free(danetls_record *rec) { tsrn_dane_record_free(rec); }

// Whether the context carries a DANE record with TLSA records.
bool dane_on(const X509_STORE_CTX *ctx)
{
    return ctx->dane != nullptr && sk_danetls_record_num(ctx->dane->trecs) > 0;
}

// The comparison bytes of one matching type over an encoding: its digest,
// or the encoding itself when the table has none. false on digest failure.
bool compare_bytes(const SSL_DANE *dane, uint8_t mtype, const DerBuf &enc,
                   unsigned char (&md)[EVP_MAX_MD_SIZE], const unsigned char **out,
                   size_t *outlen)
{
    const EVP_MD *type = dane->md[mtype];
    if (type == nullptr) {
        *out = enc.p;
        *outlen = static_cast<size_t>(enc.len);
        return true;
    }
    unsigned int n = 0;
    if (!EVP_Digest_oneshot(enc.p, static_cast<size_t>(enc.len), md, &n, type, nullptr))
        return false;
    *out = md;
    *outlen = n;
    return true;
}

bool equal_data(const danetls_record *rec, const unsigned char *p, size_t n)
{
    return rec->dlen == n && (n == 0 || memcmp(rec->data, p, n) == 0);
}

// The certificate encoded for a selector: 1, 0 for an unknown selector,
// -1 when encoding fails.
int encode_for_selector(X509 *cert, uint8_t selector, DerBuf &enc)
{
    enc.reset();
    switch (selector) {
    case kDaneSelectorCert:
        enc.len = i2d_X509(cert, &enc.p);
        break;
    case kDaneSelectorSpki:
        enc.len = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &enc.p);
        break;
    default:
        return 0;
    }
    return enc.len > 0 ? 1 : -1;
}

}  // namespace

extern "C" {

// ---- The record ----

SSL_DANE *tsrn_dane_new(void)
{
    auto *dane = static_cast<SSL_DANE *>(TSRN_zalloc(sizeof(SSL_DANE)));
    if (dane == nullptr)
        return nullptr;
    dane->trecs = sk_danetls_record_new_null();
    dane->certs = sk_X509_new_null();
    if (dane->trecs == nullptr || dane->certs == nullptr) {
        tsrn_dane_free(dane);
        return nullptr;
    }
    dane->md[1] = EVP_sha256();
    dane->ord[1] = 1;
    dane->md[2] = EVP_sha512();
    dane->ord[2] = 2;
    dane->mdpth = -1;
    dane->pdpth = -1;
    return dane;
}

void tsrn_dane_reset_match(SSL_DANE *dane)
{
    X509_free(dane->mcert);
    dane->mcert = nullptr;
    dane->mtlsa = nullptr;
    dane->mdpth = -1;
    dane->pdpth = -1;
}

void tsrn_dane_free(SSL_DANE *dane)
{
    if (dane == nullptr)
        return;
    tsrn_dane_reset_match(dane);
    sk_danetls_record_pop_free(dane->trecs, record_free);
    TSRN_STACK_OF_X509_free(dane->certs);
    TSRN_free(dane);
}

void tsrn_dane_record_free(danetls_record *rec)
{
    if (rec == nullptr)
        return;
    TSRN_free(rec->data);
    EVP_PKEY_free(rec->spki);
    TSRN_free(rec);
}

void tsrn_dane_clear(SSL_DANE *dane)
{
    if (dane == nullptr)
        return;
    tsrn_dane_reset_match(dane);
    while (sk_danetls_record_num(dane->trecs) > 0)
        record_free(sk_danetls_record_pop(dane->trecs));
    while (sk_X509_num(dane->certs) > 0)
        X509_free(sk_X509_pop(dane->certs));
    dane->umask = 0;
}

int tsrn_dane_set_mtype(SSL_DANE *dane, uint8_t mtype, const EVP_MD *md, uint8_t ord)
{
    if (mtype == kDaneMatchingFull)
        return 0;
    dane->md[mtype] = md;
    dane->ord[mtype] = ord;
    return 1;
}

void tsrn_dane_set_flags(SSL_DANE *dane, unsigned long flags)
{
    dane->flags = flags;
}

int tsrn_dane_tlsa_add(SSL_DANE *dane, uint8_t usage, uint8_t selector, uint8_t mtype,
                       const unsigned char *data, size_t dlen)
{
    if (data == nullptr || dlen == 0 || usage > kDaneUsageDaneEeValue || dlen > 0x7fffffff)
        return 0;
    auto *rec = static_cast<danetls_record *>(TSRN_zalloc(sizeof(danetls_record)));
    if (rec == nullptr)
        return 0;
    rec->usage = usage;
    rec->selector = selector;
    rec->mtype = mtype;
    rec->dlen = dlen;
    rec->data = static_cast<unsigned char *>(TSRN_memdup(data, dlen));
    if (rec->data == nullptr) {
        record_free(rec);
        return 0;
    }

    // A trust anchor given whole: the certificate joins the issuers chain
    // building may use, the bare key is kept for the signature check.
    X509 *anchor = nullptr;
    if (usage == kDaneUsageDaneTaValue && mtype == kDaneMatchingFull) {
        const unsigned char *p = data;
        const long len = static_cast<long>(dlen);
        if (selector == kDaneSelectorCert) {
            anchor = d2i_X509(nullptr, &p, len);
            if (anchor == nullptr || p != data + dlen) {
                X509_free(anchor);
                record_free(rec);
                return 0;
            }
        } else if (selector == kDaneSelectorSpki) {
            rec->spki = d2i_PUBKEY(nullptr, &p, len);
            if (rec->spki == nullptr || p != data + dlen) {
                record_free(rec);
                return 0;
            }
        }
    }

    // Keep each usage and, within it, each selector together, most
    // preferred matching type first: the matcher relies on that order.
    const int num = sk_danetls_record_num(dane->trecs);
    int i = 0;
    for (; i < num; ++i) {
        const danetls_record *r = sk_danetls_record_value(dane->trecs, i);
        if (r->usage != usage) {
            if (r->usage > usage)
                continue;
            break;
        }
        if (r->selector != selector) {
            if (r->selector > selector)
                continue;
            break;
        }
        if (dane->ord[r->mtype] > dane->ord[mtype])
            continue;
        break;
    }
    if (anchor != nullptr && !sk_X509_push(dane->certs, anchor)) {
        X509_free(anchor);
        record_free(rec);
        return 0;
    }
    if (!sk_danetls_record_insert(dane->trecs, rec, i)) {
        if (anchor != nullptr)
            X509_free(sk_X509_pop(dane->certs));
        record_free(rec);
        return 0;
    }
    dane->umask |= 1u << usage;
    return 1;
}

// ---- Hooks of chain building ----

int tsrn_x509_dane_enabled(const X509_STORE_CTX *ctx)
{
    return dane_on(ctx) ? 1 : 0;
}

uint32_t tsrn_x509_dane_usage_mask(const X509_STORE_CTX *ctx)
{
    return dane_on(ctx) ? ctx->dane->umask : 0;
}

STACK_OF(X509) *tsrn_x509_dane_extra_certs(const X509_STORE_CTX *ctx)
{
    return dane_on(ctx) ? ctx->dane->certs : nullptr;
}

int tsrn_x509_dane_match_depth(const X509_STORE_CTX *ctx)
{
    return dane_on(ctx) ? ctx->dane->mdpth : -1;
}

int tsrn_x509_dane_pkix_depth(const X509_STORE_CTX *ctx)
{
    return dane_on(ctx) ? ctx->dane->pdpth : -1;
}

void tsrn_x509_dane_set_pkix_depth(X509_STORE_CTX *ctx, int depth)
{
    if (dane_on(ctx))
        ctx->dane->pdpth = depth;
}

void tsrn_x509_dane_forget_from(X509_STORE_CTX *ctx, int depth)
{
    if (!dane_on(ctx))
        return;
    SSL_DANE *dane = ctx->dane;
    if (dane->mdpth >= depth) {
        dane->mdpth = -1;
        X509_free(dane->mcert);
        dane->mcert = nullptr;
    }
    if (dane->pdpth >= depth)
        dane->pdpth = -1;
}

// ---- Matching ----

int dane_match_certificate(X509_STORE_CTX *ctx, X509 *cert, int depth)
{
    SSL_DANE *dane = ctx->dane;
    uint32_t mask = depth == 0 ? kDaneUsagesEe : kDaneUsagesTa;
    if (depth >= ctx->untrusted_count)
        mask &= kDaneUsagesPkix;  // a store certificate: only PKIX pins apply
    if (dane->mdpth >= 0)
        mask &= ~kDaneUsagesPkix;  // a match is recorded: PKIX adds nothing
    if ((dane->umask & mask) == 0)
        return 0;

    DerBuf enc;
    unsigned char md[EVP_MAX_MD_SIZE];
    const unsigned char *cmp = nullptr;
    size_t cmplen = 0;
    int usage = -1;
    int selector = -1;
    int mtype = -1;
    int ordinal = 0;
    const int num = sk_danetls_record_num(dane->trecs);
    for (int i = 0; i < num; ++i) {
        danetls_record *rec = sk_danetls_record_value(dane->trecs, i);
        if (rec->usage > kDaneUsageDaneEeValue || (mask & (1u << rec->usage)) == 0)
            continue;
        if (rec->usage != usage) {
            usage = rec->usage;
            selector = -1;
            ordinal = dane->ord[rec->mtype];
        }
        if (rec->selector != selector) {
            selector = rec->selector;
            const int e = encode_for_selector(cert, rec->selector, enc);
            if (e == 0) {
                ERR_raise(ERR_LIB_X509, X509_R_BAD_SELECTOR);
                return -1;
            }
            if (e < 0) {
                ERR_raise(ERR_LIB_X509, ERR_R_ASN1_LIB);
                return -1;
            }
            mtype = -1;
            cmp = nullptr;
            ordinal = dane->ord[rec->mtype];
        } else if (rec->mtype != kDaneMatchingFull && dane->ord[rec->mtype] < ordinal) {
            // Only the most preferred digest of a usage and selector counts.
            continue;
        }
        if (rec->mtype != mtype) {
            mtype = rec->mtype;
            if (!compare_bytes(dane, rec->mtype, enc, md, &cmp, &cmplen))
                return -1;
        }
        if (!equal_data(rec, cmp, cmplen))
            continue;
        const bool dane_usage = (kDaneUsagesPkix & (1u << usage)) == 0;
        if (!dane_usage && dane->mdpth >= 0)
            return 0;
        if (!X509_up_ref(cert))
            return -1;
        X509_free(dane->mcert);
        dane->mcert = cert;
        dane->mdpth = depth;
        dane->mtlsa = rec;
        return dane_usage ? 1 : 0;
    }
    return 0;
}

int dane_check_bare_keys(X509_STORE_CTX *ctx)
{
    SSL_DANE *dane = ctx->dane;
    const int top = ctx->untrusted_count > 0 ? ctx->untrusted_count - 1 : 0;
    X509 *cert = sk_X509_value(ctx->chain, top);
    const int num = sk_danetls_record_num(dane->trecs);
    for (int i = 0; i < num; ++i) {
        danetls_record *rec = sk_danetls_record_value(dane->trecs, i);
        if (rec->usage != kDaneUsageDaneTaValue || rec->selector != kDaneSelectorSpki
            || rec->mtype != kDaneMatchingFull || rec->spki == nullptr)
            continue;
        // A key that did not sign the certificate leaves no error behind.
        ERR_set_mark();
        const int ok = X509_verify(cert, rec->spki);
        ERR_pop_to_mark();
        if (ok <= 0)
            continue;
        // A PKIX match that did not lead to a full chain no longer counts.
        X509_free(dane->mcert);
        dane->mcert = nullptr;
        ctx->anchor_is_bare_key = 1;
        dane->mdpth = top;
        dane->mtlsa = rec;
        for (int n = sk_X509_num(ctx->chain); n > top + 1; --n)
            X509_free(sk_X509_pop(ctx->chain));
        return X509_TRUST_TRUSTED;
    }
    return X509_TRUST_UNTRUSTED;
}

// ---- The DANE paths of verification ----

int dane_verify_chain(X509_STORE_CTX *ctx)
{
    SSL_DANE *dane = ctx->dane;
    X509 *leaf = sk_X509_value(ctx->chain, 0);
    tsrn_dane_reset_match(dane);

    const int m = dane_match_certificate(ctx, leaf, 0);
    // No end-entity match yet: a trust anchor or a PKIX-EE pin needs the
    // whole chain, whose building consults the records again.
    if (m == 0 && ((dane->umask & kDaneUsagesTa) != 0 || dane->mdpth >= 0))
        return verify_chain_steps(ctx);
    if (!X509_get_pubkey_parameters(nullptr, ctx->chain))
        return -1;

    if (m > 0) {
        // DANE-EE: the record authenticates the leaf by itself, without
        // chain, validity period or signature checks.
        int r = check_leaf_suite_b(ctx);
        if (r <= 0)
            return r;
        if ((dane->flags & kDaneFlagNoIdentityChecks) == 0) {
            r = check_identity(ctx);
            if (r <= 0)
                return r;
        }
        ctx->error_depth = 0;
        ctx->current_cert = leaf;
        return ctx->callback(1, ctx);
    }
    if (m < 0) {
        ctx->error_depth = 0;
        ctx->current_cert = leaf;
        ctx->error = X509_V_ERR_OUT_OF_MEM;
        return -1;
    }
    const int r = check_leaf_suite_b(ctx);
    if (r <= 0)
        return r;
    return verify_cb_cert(ctx, leaf, 0, X509_V_ERR_DANE_NO_MATCH);
}

int dane_match_raw_key(X509_STORE_CTX *ctx)
{
    SSL_DANE *dane = ctx->dane;
    tsrn_dane_reset_match(dane);

    DerBuf enc;
    enc.len = i2d_PUBKEY(ctx->raw_key, &enc.p);
    if (enc.len <= 0) {
        ctx->error_depth = 0;
        ctx->error = X509_V_ERR_UNSPECIFIED;
        return -1;
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    const unsigned char *cmp = nullptr;
    size_t cmplen = 0;
    int mtype = -1;
    bool matched = false;
    const int num = sk_danetls_record_num(dane->trecs);
    for (int i = 0; i < num && !matched; ++i) {
        danetls_record *rec = sk_danetls_record_value(dane->trecs, i);
        if (rec->usage != kDaneUsageDaneEeValue || rec->selector != kDaneSelectorSpki)
            continue;
        if (rec->mtype != mtype) {
            mtype = rec->mtype;
            if (!compare_bytes(dane, rec->mtype, enc, md, &cmp, &cmplen)) {
                ctx->error = X509_V_ERR_UNSPECIFIED;
                return -1;
            }
        }
        if (equal_data(rec, cmp, cmplen)) {
            dane->mdpth = 0;
            dane->mtlsa = rec;
            matched = true;
        }
    }
    ctx->error_depth = 0;
    ctx->error = matched ? X509_V_OK : X509_V_ERR_DANE_NO_MATCH;
    if (ctx->verify_fn != nullptr)
        return ctx->verify_fn(ctx);
    return ctx->callback(matched ? 1 : 0, ctx);
}

}  // extern "C"
