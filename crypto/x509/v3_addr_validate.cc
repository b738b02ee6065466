// Path validation of IP address blocks (RFC 3779): each certificate's
// blocks within its issuer's, with inheritance, along the chain.
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/stack.h>
#include <tessarn/x509v3.h>

#include "crypto/x509_cert.h"
#include "internal/obj_nids.h"
#include "v3_addr_local.h"
#include "x509_vfy_local.h"

namespace {

using namespace tsrn_addr_blocks;

// Checks that the address blocks of a leaf certificate, or a block list given by the caller, stay
// within those of the issuers above it. addr_validate_path_internal picks the starting list and
// hands a sorted duplicate to walk_chain, which swaps in the issuer's families as it climbs and
// compares lists through IPAddressOrRanges_contains. Form and nesting problems go to report, where
// the callback decides whether the walk goes on. blocks_of runs the extension cache before it
// reads the field, because the cache fills it.
IPAddrBlocks *blocks_of(X509 *x)
{
    tsrn_x509v3_cache_extensions(x);
    return x->rfc3779_addr;
}

// Without a context there is no callback to ask, so the problem is final. With one, error, depth
// and certificate are set first so that the callback finds them in the context.
int report(X509_STORE_CTX *ctx, int code, int depth, X509 *x)
{
    if (ctx == nullptr)
        return 0;
    ctx->error = code;
    ctx->error_depth = depth;
    ctx->current_cert = x;
    return ctx->callback(0, ctx);
}

bool inherits(const IPAddressFamily *f)
{
    return f->ipAddressChoice != nullptr && f->ipAddressChoice->type == IPAddressChoice_inherit;
}

// A copy the check needs could not be made: 0, with the run's error set.
int out_of_memory(X509_STORE_CTX *ctx)
{
    ERR_raise(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB);
    if (ctx != nullptr)
        ctx->error = X509_V_ERR_OUT_OF_MEM;
    return 0;
}

// A copy of a family list sorted for look-ups; the list itself is left as
// it is.
struct SortedFamilies {
    explicit SortedFamilies(const TESSARN_STACK *families) : st(TESSARN_sk_dup(families))
    {
        if (st != nullptr) {
            // The comparison has to be in place before the sort, and TESSARN_sk_find later
            // searches by the same order.
            TESSARN_sk_set_cmp_func(st, family_cmp);
            TESSARN_sk_sort(st);
        }
    }
    // Frees the duplicate stack but not the families, which still belong to the certificate.
    ~SortedFamilies() { TESSARN_sk_free(st); }
    SortedFamilies(const SortedFamilies &) = delete;
    SortedFamilies &operator=(const SortedFamilies &) = delete;
    TESSARN_STACK *st;
};

// The check over the chain with the working copy of the child families;
// ret carries the callback's last answer.
int walk_chain(X509_STORE_CTX *ctx, TESSARN_STACK *chain, TESSARN_STACK *child, int start,
               int *ret)
{
    const int n = TESSARN_sk_num(chain);
    for (int i = start; i < n; i++) {
        X509 *x = static_cast<X509 *>(TESSARN_sk_value(chain, i));
        if (x == nullptr) {
            if (ctx != nullptr)
                ctx->error = X509_V_ERR_UNSPECIFIED;
            return 0;
        }
        IPAddrBlocks *blocks = blocks_of(x);
        if (!IPAddrBlocks_is_canonical(blocks)
            && (*ret = report(ctx, X509_V_ERR_INVALID_EXTENSION, i, x)) == 0)
            return 0;
        if (blocks == nullptr) {
            for (int j = 0; j < TESSARN_sk_num(child); j++) {
                const auto *fc = static_cast<const IPAddressFamily *>(TESSARN_sk_value(child, j));
                if (!key_ok(fc))
                    return 0;
                // Only an explicit list is a violation when the issuer has no blocks; an
                // inheriting family makes no claim of its own yet. One report is enough for this
                // certificate, hence the break below.
                if (lists_of(fc)) {
                    if ((*ret = report(ctx, X509_V_ERR_UNNESTED_RESOURCE, i, x)) == 0)
                        return 0;
                    break;
                }
            }
            continue;
        }
        // The issuer's families are looked up in a sorted copy: the
        // certificate's own list is shared with other verifications and is
        // printed in its received order.
        SortedFamilies issuer(blocks);
        if (issuer.st == nullptr)
            return out_of_memory(ctx);
        for (int j = 0; j < TESSARN_sk_num(child); j++) {
            auto *fc = static_cast<IPAddressFamily *>(TESSARN_sk_value(child, j));
            // The child family itself serves as the search key, since family_cmp looks at nothing
            // but the address family bytes.
            const int k = TESSARN_sk_find(issuer.st, fc);
            auto *fp = k >= 0 ? static_cast<IPAddressFamily *>(TESSARN_sk_value(issuer.st, k))
                              : nullptr;
            if (fp == nullptr) {
                if (lists_of(fc)) {
                    if ((*ret = report(ctx, X509_V_ERR_UNNESTED_RESOURCE, i, x)) == 0)
                        return 0;
                    break;
                }
                continue;
            }
            if (!key_ok(fc) || !key_ok(fp))
                return 0;
            // An issuer that inherits sets no limit here. The child entry stays as it is and is
            // measured against the next certificate up.
            if (!lists_of(fp))
                continue;
            if (inherits(fc)
                || IPAddressOrRanges_contains(
                    fp->ipAddressChoice->u.addressesOrRanges,
                    lists_of(fc) ? fc->ipAddressChoice->u.addressesOrRanges : nullptr,
                    length_from_afi(X509v3_addr_get_afi(fc)))) {
                // The next issuer must now cover this issuer's list. The key is unchanged, so
                // child stays sorted, and fp outlives the issuer copy because the certificate owns
                // it.
                TESSARN_sk_set(child, j, fp);
            } else if ((*ret = report(ctx, X509_V_ERR_UNNESTED_RESOURCE, i, x)) == 0) {
                return 0;
            }
        }
    }

    // The trust anchor may not inherit a resource the chain below claims.
    X509 *x = static_cast<X509 *>(TESSARN_sk_value(chain, n - 1));
    IPAddrBlocks *anchor = x != nullptr ? blocks_of(x) : nullptr;
    for (int j = 0; j < TESSARN_sk_num(anchor); j++) {
        auto *fp = static_cast<IPAddressFamily *>(TESSARN_sk_value(anchor, j));
        if (!key_ok(fp))
            return 0;
        if (inherits(fp) && TESSARN_sk_find(child, fp) >= 0
            && (*ret = report(ctx, X509_V_ERR_UNNESTED_RESOURCE, n - 1, x)) == 0)
            return 0;
    }
    return 1;
}

}  // namespace

extern "C" {

int IPAddressOrRanges_contains(IPAddressOrRanges *parent, IPAddressOrRanges *child, int length)
{
    if (child == nullptr || child == parent)
        return 1;
    if (parent == nullptr || length <= 0 || length > kMaxLength)
        return 0;
    unsigned char c_min[kMaxLength], c_max[kMaxLength];
    unsigned char p_min[kMaxLength], p_max[kMaxLength];
    int p = 0;
    for (int i = 0; i < TESSARN_sk_num(child); i++) {
        if (!entry_bounds(static_cast<const IPAddressOrRange *>(TESSARN_sk_value(child, i)), c_min,
                          c_max, length))
            return 0;
        for (;; p++) {
            if (p >= TESSARN_sk_num(parent))
                return 0;
            if (!entry_bounds(static_cast<const IPAddressOrRange *>(TESSARN_sk_value(parent, p)),
                              p_min, p_max, length))
                return 0;
            // This parent entry ends too early. Later child entries end higher still, so p can
            // leave it behind for good.
            if (memcmp(p_max, c_max, (size_t)length) < 0)
                continue;
            // The first parent entry that reaches c_max starts after c_min, and later ones start
            // higher, so none can hold the child entry whole.
            if (memcmp(p_min, c_min, (size_t)length) > 0)
                return 0;
            break;
        }
    }
    return 1;
}

// Gives 1 when nothing was reported, otherwise the callback's last answer, or 0 on failure. A
// non-null ext takes the place of the leaf's blocks.
int addr_validate_path_internal(X509_STORE_CTX *ctx, TESSARN_STACK *chain, IPAddrBlocks *ext)
{
    if (TESSARN_sk_num(chain) <= 0 || (ctx != nullptr && ctx->callback == nullptr)) {
        if (ctx != nullptr)
            ctx->error = X509_V_ERR_UNSPECIFIED;
        return 0;
    }
    if (ctx == nullptr && ext == nullptr)
        return 0;
    int ret = 1;
    int i = 0;
    X509 *x = nullptr;
    if (ext == nullptr) {
        x = static_cast<X509 *>(TESSARN_sk_value(chain, 0));
        if (x == nullptr || (ext = blocks_of(x)) == nullptr)
            return 1;
    } else {
        // A supplied list belongs to no certificate in the chain, so it is reported at depth -1
        // and the walk begins at index 0 instead of 1.
        i = -1;
    }
    if (!IPAddrBlocks_is_canonical(ext)
        && (ret = report(ctx, X509_V_ERR_INVALID_EXTENSION, i, x)) == 0)
        return 0;
    // walk_chain overwrites entries, so it gets a duplicate and ext keeps its order and contents.
    TESSARN_STACK *child = TESSARN_sk_dup(ext);
    if (child == nullptr)
        return out_of_memory(ctx);
    TESSARN_sk_set_cmp_func(child, family_cmp);
    TESSARN_sk_sort(child);
    const int ok = walk_chain(ctx, chain, child, i + 1, &ret);
    TESSARN_sk_free(child);
    // walk_chain can fail while ret is still 1, for example on a null certificate, so its own
    // result comes first.
    return ok ? ret : 0;
}

int IPAddrBlocks_validate_path(X509_STORE_CTX *ctx)
{
    if (ctx == nullptr || TESSARN_sk_num(reinterpret_cast<TESSARN_STACK *>(ctx->chain)) <= 0
        || ctx->callback == nullptr) {
        if (ctx != nullptr)
            ctx->error = X509_V_ERR_UNSPECIFIED;
        return 0;
    }
    return addr_validate_path_internal(ctx, reinterpret_cast<TESSARN_STACK *>(ctx->chain),
                                       nullptr);
}

// The callback may answer with other nonzero values; this narrows them to 1.
int tsrn_x509_rfc3779_check_addr(X509_STORE_CTX *ctx)
{
    return IPAddrBlocks_validate_path(ctx) != 0 ? 1 : 0;
}

}  // extern "C"
