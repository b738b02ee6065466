// Autonomous-system identifiers (sbgp-autonomousSysNum): the ASN.1
// records, the canonical form (sorted, merged, neither overlapping nor
// adjacent), the builder from configuration values and the printer.
#include <stddef.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/bn.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/stack.h>
#include <tessarn/x509v3.h>

#include "crypto/x509_algor.h"
#include "crypto/x509_cert.h"
#include "internal/obj_nids.h"
#include "v3_methods.h"
#include "x509_vfy_local.h"

namespace {

// Handles two independent resources of a certificate, AS numbers and routing domain identifiers,
// each either inherited or given as a list of numbers and ranges. Configuration values pass
// through add_value into one ASIdentifiers, and build then sorts and merges its lists. The path
// check climbs the chain with one Child per resource and compares lists in a single forward pass.
// That pass depends on canonical lists, so the form of an extension is tested before its nesting.
// The templates and item functions describe the same records to the ASN.1 code.
constexpr uint32_t kExpOpt = ASN1_TFLG_EXPLICIT | ASN1_TFLG_OPTIONAL;

// Both ends are required. The encoding cannot express that min must not exceed max; the
// canonical-form functions check that.
const ASN1_TEMPLATE kAsRangeTt[] = {
    {0, 0, offsetof(ASRange, min), "min", ASN1_INTEGER_it},
    {0, 0, offsetof(ASRange, max), "max", ASN1_INTEGER_it},
};
// The alternatives share the union u, and type tells which one is live. INTEGER and SEQUENCE have
// different tags, so the decoder needs no extra tag to choose.
const ASN1_TEMPLATE kAsIdOrRangeTt[] = {
    {0, 0, offsetof(ASIdOrRange, u.id), "u.id", ASN1_INTEGER_it},
    {0, 0, offsetof(ASIdOrRange, u.range), "u.range", ASRange_it},
};
// NULL and SEQUENCE OF also differ by tag, so this choice is untagged as well.
const ASN1_TEMPLATE kAsChoiceTt[] = {
    {0, 0, offsetof(ASIdentifierChoice, u.inherit), "u.inherit", ASN1_NULL_it},
    {ASN1_TFLG_SEQUENCE_OF, 0, offsetof(ASIdentifierChoice, u.asIdsOrRanges),
     "u.asIdsOrRanges", ASIdOrRange_it},
};
// Both fields have the same type, so only the explicit tags 0 and 1 tell asnum from rdi when one
// of them is absent.
const ASN1_TEMPLATE kAsIdsTt[] = {
    {kExpOpt, 0, offsetof(ASIdentifiers, asnum), "asnum", ASIdentifierChoice_it},
    {kExpOpt, 1, offsetof(ASIdentifiers, rdi), "rdi", ASIdentifierChoice_it},
};

const ASIdOrRange *entry_at(const TESSARN_STACK *list, int i)
{
    return static_cast<const ASIdOrRange *>(TESSARN_sk_value(list, i));
}

// An identifier is its own minimum and maximum.
bool bounds(const ASIdOrRange *a, ASN1_INTEGER **min, ASN1_INTEGER **max)
{
    // The pointers handed out lead into the entry, which keeps ownership. They must not be used
    // once the entry has been changed or freed.
    switch (a->type) {
    case ASIdOrRange_id:
        *min = *max = a->u.id;
        return *min != nullptr;
    case ASIdOrRange_range:
        if (a->u.range == nullptr)
            return false;
        *min = a->u.range->min;
        *max = a->u.range->max;
        return *min != nullptr && *max != nullptr;
    default:
        return false;
    }
}

// Orders by lower bound, and by upper bound only between two ranges. A number and a range that
// starts with it compare equal, so 5 and 5-9 may end up either way round;
// ASIdentifierChoice_canonize refuses the pair as an overlap in both orders.
int entry_cmp(const void *pa, const void *pb)
{
    const auto *a = *static_cast<const ASIdOrRange *const *>(pa);
    const auto *b = *static_cast<const ASIdOrRange *const *>(pb);
    if (a->type == ASIdOrRange_id && b->type == ASIdOrRange_id)
        return ASN1_INTEGER_cmp(a->u.id, b->u.id);
    if (a->type == ASIdOrRange_range && b->type == ASIdOrRange_range) {
        const int r = ASN1_INTEGER_cmp(a->u.range->min, b->u.range->min);
        return r != 0 ? r : ASN1_INTEGER_cmp(a->u.range->max, b->u.range->max);
    }
    if (a->type == ASIdOrRange_id)
        return ASN1_INTEGER_cmp(a->u.id, b->u.range->min);
    return ASN1_INTEGER_cmp(a->u.range->min, b->u.id);
}

// a + 1 as a new integer; NULL (error recorded) on failure.
ASN1_INTEGER *plus_one(const ASN1_INTEGER *a)
{
    // The sum is formed as a BIGNUM, so it does not wrap at a machine word: 4294967295 gives
    // 4294967296.
    BIGNUM *bn = ASN1_INTEGER_to_BN(a, nullptr);
    if (bn == nullptr || !BN_increase_by_word(bn, 1)) {
        BN_release(bn);
        ERR_raise(ERR_LIB_X509V3, ERR_R_BN_LIB);
        return nullptr;
    }
    ASN1_INTEGER *r = BN_to_ASN1_INTEGER(bn, nullptr);
    BN_release(bn);
    if (r == nullptr)
        ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
    return r;
}

// Lets a missing name or value appear as empty text in the error data.
const char *or_empty(const char *s)
{
    return s != nullptr ? s : "";
}

// The 4 counts the strings that follow and has to change with them.
void add_name_value(const CONF_VALUE *val)
{
    ERR_add_error_data(4, "name=", or_empty(val->name), ", value=", or_empty(val->value));
}

// Creates the choice on first use. Asking for inherit again succeeds, but a choice that already
// holds a list gives 0, since one resource cannot be both inherited and listed.
int add_inherit(ASIdentifiers *asid, bool rdi)
{
    ASIdentifierChoice **choice = rdi ? &asid->rdi : &asid->asnum;
    if (*choice == nullptr) {
        if ((*choice = ASIdentifierChoice_new()) == nullptr)
            return 0;
        (*choice)->u.inherit = ASN1_NULL_new();
        if ((*choice)->u.inherit == nullptr)
            return 0;
        (*choice)->type = ASIdentifierChoice_inherit;
    }
    return (*choice)->type == ASIdentifierChoice_inherit;
}

// Takes min and max over (max NULL: an identifier); on failure the caller
// still owns them.
int add_id_or_range(ASIdentifiers *asid, bool rdi, ASN1_INTEGER *min, ASN1_INTEGER *max)
{
    ASIdentifierChoice **choice = rdi ? &asid->rdi : &asid->asnum;
    // The counterpart of the test in add_inherit: once a choice is set to inherit, no number can
    // be added to it.
    if (*choice != nullptr && (*choice)->type != ASIdentifierChoice_asIdsOrRanges)
        return 0;
    if (*choice == nullptr) {
        // Entries are pushed in the order they arrive. entry_cmp is only attached here, and the
        // sorting waits until build canonizes the finished list.
        if ((*choice = ASIdentifierChoice_new()) == nullptr)
            return 0;
        (*choice)->u.asIdsOrRanges = TESSARN_sk_new(entry_cmp);
        if ((*choice)->u.asIdsOrRanges == nullptr)
            return 0;
        (*choice)->type = ASIdentifierChoice_asIdsOrRanges;
    }
    ASIdOrRange *aor = ASIdOrRange_new();
    if (aor == nullptr)
        return 0;
    if (max == nullptr) {
        aor->type = ASIdOrRange_id;
        aor->u.id = min;
    } else {
        aor->type = ASIdOrRange_range;
        if ((aor->u.range = ASRange_new()) == nullptr) {
            ASIdOrRange_free(aor);
            return 0;
        }
        // The integers that came with the new range are released before their pointers are
        // replaced; otherwise they would leak.
        ASN1_INTEGER_free(aor->u.range->min);
        ASN1_INTEGER_free(aor->u.range->max);
        aor->u.range->min = min;
        aor->u.range->max = max;
    }
    if (!TESSARN_sk_push((*choice)->u.asIdsOrRanges, aor)) {
        // Hand min and max back before the entry goes.
        if (max == nullptr) {
            aor->u.id = nullptr;
        } else {
            aor->u.range->min = nullptr;
            aor->u.range->max = nullptr;
        }
        ASIdOrRange_free(aor);
        return 0;
    }
    return 1;
}

// One "AS" or "RDI" value; 1, or 0 with the error recorded.
int add_value(ASIdentifiers *asid, const CONF_VALUE *val)
{
    bool rdi;
    if (X509V3_name_prefix_cmp(val->name, "AS") == 0) {
        rdi = false;
    } else if (X509V3_name_prefix_cmp(val->name, "RDI") == 0) {
        rdi = true;
    } else {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_EXTENSION_NAME_ERROR);
        add_name_value(val);
        return 0;
    }
    const char *value = val->value;
    if (value == nullptr) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_EXTENSION_VALUE_ERROR);
        return 0;
    }
    // The keyword has to be handled before the digit scan, which would take it for a malformed
    // range.
    if (strcmp(value, "inherit") == 0) {
        if (!add_inherit(asid, rdi)) {
            ERR_raise(ERR_LIB_X509V3, X509V3_R_INVALID_INHERITANCE);
            add_name_value(val);
            return 0;
        }
        return 1;
    }

    static constexpr char kDigits[] = "0123456789";
    // For "64496 - 64511", i1 is 5, the end of the first number. i2 finds the dash at 6 and moves
    // past it and the space to 8, where the second number starts. i3 is that number's length, 5,
    // so value[13] must be the terminator.
    const size_t i1 = strspn(value, kDigits);
    size_t i2 = 0;
    // Anything after the leading digits makes the value a range, so "64496x" fails below for want
    // of a dash.
    const bool is_range = value[i1] != '\0';
    if (is_range) {
        i2 = i1 + strspn(value + i1, " \t");
        if (value[i2] != '-') {
            ERR_raise(ERR_LIB_X509V3, X509V3_R_INVALID_ASNUMBER);
            add_name_value(val);
            return 0;
        }
        i2++;
        i2 += strspn(value + i2, " \t");
        const size_t i3 = strspn(value + i2, kDigits);
        // Nothing may follow the second number, not even a blank.
        if (value[i2 + i3] != '\0') {
            ERR_raise(ERR_LIB_X509V3, X509V3_R_INVALID_ASRANGE);
            add_name_value(val);
            return 0;
        }
    }

    ASN1_INTEGER *min = nullptr, *max = nullptr;
    if (!is_range) {
        if (!X509V3_get_value_int(val, &min)) {
            ERR_raise(ERR_LIB_X509V3, ERR_R_X509V3_LIB);
            return 0;
        }
    } else {
        // The first number needs a copy because text follows it in value. The second runs to the
        // terminator and can be parsed in place.
        char *first = TSRN_strndup(value, i1);
        if (first == nullptr)
            return 0;
        min = s2i_ASN1_INTEGER(nullptr, first);
        TSRN_free(first);
        // max is attempted only after min succeeded, so min is the one integer that may need
        // freeing if either is missing.
        max = min != nullptr ? s2i_ASN1_INTEGER(nullptr, value + i2) : nullptr;
        if (min == nullptr || max == nullptr) {
            ASN1_INTEGER_free(min);
            ERR_raise(ERR_LIB_X509V3, ERR_R_X509V3_LIB);
            return 0;
        }
        // Refuses an inverted range such as 20-10. Equal ends are accepted and stay a range.
        if (ASN1_INTEGER_cmp(min, max) > 0) {
            ASN1_INTEGER_free(min);
            ASN1_INTEGER_free(max);
            ERR_raise(ERR_LIB_X509V3, X509V3_R_EXTENSION_VALUE_ERROR);
            return 0;
        }
    }
    // The integers change owner only on success, so a failure leaves both to be freed here; max is
    // null for a single number.
    if (!add_id_or_range(asid, rdi, min, max)) {
        ASN1_INTEGER_free(min);
        ASN1_INTEGER_free(max);
        ERR_raise(ERR_LIB_X509V3, ERR_R_X509V3_LIB);
        return 0;
    }
    return 1;
}

// Adds the values one by one and canonizes only at the end, because neighbouring numbers may be
// given in any order. On a failure the record is freed together with the entries it has already
// taken over, and the result is null. A returned record belongs to the caller.
void *build(TESSARN_STACK *values)
{
    ASIdentifiers *asid = ASIdentifiers_new();
    if (asid == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_X509V3_LIB);
        return nullptr;
    }
    for (int i = 0; i < TESSARN_sk_num(values); i++) {
        if (!add_value(asid, static_cast<const CONF_VALUE *>(TESSARN_sk_value(values, i)))) {
            ASIdentifiers_free(asid);
            return nullptr;
        }
    }
    // A resource that no value mentioned is still null and passes unchanged.
    if (!ASIdentifierChoice_canonize(asid->asnum) || !ASIdentifierChoice_canonize(asid->rdi)) {
        ASIdentifiers_free(asid);
        return nullptr;
    }
    return asid;
}

// An absent choice prints nothing, not even its label, and counts as success. Otherwise the label
// stands at indent and the word inherit or the entries, one per line, two columns deeper.
int print_choice(BIO *out, const ASIdentifierChoice *choice, int indent, const char *label)
{
    if (choice == nullptr)
        return 1;
    if (BIO_printf(out, "%*s%s:\n", indent, "", label) <= 0)
        return 0;
    switch (choice->type) {
    case ASIdentifierChoice_inherit:
        return BIO_printf(out, "%*sinherit\n", indent + 2, "") > 0;
    case ASIdentifierChoice_asIdsOrRanges:
        break;
    default:
        return 0;
    }
    const TESSARN_STACK *list = choice->u.asIdsOrRanges;
    for (int i = 0; i < TESSARN_sk_num(list); i++) {
        const ASIdOrRange *aor = entry_at(list, i);
        char *s;
        switch (aor->type) {
        case ASIdOrRange_id:
            if ((s = i2s_ASN1_INTEGER(nullptr, aor->u.id)) == nullptr)
                return 0;
            BIO_printf(out, "%*s%s\n", indent + 2, "", s);
            TSRN_free(s);
            break;
        case ASIdOrRange_range:
            // The two ends are written separately, so that s can hold one converted number at a
            // time and be freed before the next. A failure on the second end leaves a line that
            // stops after the dash.
            if ((s = i2s_ASN1_INTEGER(nullptr, aor->u.range->min)) == nullptr)
                return 0;
            BIO_printf(out, "%*s%s-", indent + 2, "", s);
            TSRN_free(s);
            if ((s = i2s_ASN1_INTEGER(nullptr, aor->u.range->max)) == nullptr)
                return 0;
            BIO_printf(out, "%s\n", s);
            TSRN_free(s);
            break;
        default:
            return 0;
        }
    }
    return 1;
}

// The identifiers for routing domains are not attempted if the AS numbers failed.
int print(void *ext, BIO *out, int indent)
{
    const auto *asid = static_cast<const ASIdentifiers *>(ext);
    return print_choice(out, asid->asnum, indent, "Autonomous System Numbers")
           && print_choice(out, asid->rdi, indent, "Routing Domain Identifiers");
}

// The resources of a chain element, decoded by the extension cache.
ASIdentifiers *asid_of(X509 *x)
{
    // The cache call has to come first, since it is what fills rfc3779_asid.
    tsrn_x509v3_cache_extensions(x);
    return static_cast<ASIdentifiers *>(x->rfc3779_asid);
}

// Reports a problem of the path check: without a run the check fails at
// once; with one, the callback decides whether it goes on.
int report(X509_STORE_CTX *ctx, int code, int depth, X509 *x)
{
    if (ctx == nullptr)
        return 0;
    ctx->error = code;
    ctx->error_depth = depth;
    ctx->current_cert = x;
    return ctx->callback(0, ctx);
}

// The child state of one choice along the chain.
struct Child {
    // Borrowed from the starting extension or from a certificate in the chain, so it is not freed
    // here.
    ASIdOrRanges *list = nullptr;
    // Set while the starting extension's inherit has not yet met an issuer with an explicit list.
    bool inherit = false;

    void start(const ASIdentifierChoice *c)
    {
        // An absent choice leaves both defaults, meaning that nothing is claimed.
        if (c == nullptr)
            return;
        if (c->type == ASIdentifierChoice_asIdsOrRanges)
            list = c->u.asIdsOrRanges;
        else if (c->type == ASIdentifierChoice_inherit)
            inherit = true;
    }

    // One issuer's choice; 0 when the callback stopped the check.
    int step(X509_STORE_CTX *ctx, const ASIdentifierChoice *c, int depth, X509 *x, int *ret)
    {
        // The issuer lacks a resource that the child lists. If the callback lets the check go on,
        // the claim is dropped, so the next issuer is not reported for the same list.
        if (c == nullptr && list != nullptr) {
            if ((*ret = report(ctx, X509_V_ERR_UNNESTED_RESOURCE, depth, x)) == 0)
                return 0;
            list = nullptr;
            inherit = false;
        }
        // An issuer that inherits is passed over: list and inherit stay as they are for the next
        // level.
        if (c != nullptr && c->type == ASIdentifierChoice_asIdsOrRanges) {
            // The issuer's list becomes the claim to test next. With a child of 100-110 under an
            // issuer of 100-200, the certificate above has to cover all of 100-200. If the lists
            // do not nest and the callback goes on, the old claim stays. A null list counts as
            // contained, so a child without a claim also takes over the issuer's list.
            if (inherit || ASIdOrRanges_contains(c->u.asIdsOrRanges, list)) {
                list = c->u.asIdsOrRanges;
                inherit = false;
            } else if ((*ret = report(ctx, X509_V_ERR_UNNESTED_RESOURCE, depth, x)) == 0) {
                return 0;
            }
        }
        return 1;
    }
};

}  // namespace

extern "C" {

// Tells whether each child entry lies within a single parent entry; both lists must be sorted and
// free of overlaps. For child 5, 20-30 and parent 1-10, 15-40, the 5 fits 1-10. For 20-30 the
// index moves past 1-10, because 10 is below 30, and 15-40 then holds it.
int ASIdOrRanges_contains(ASIdOrRanges *parent, ASIdOrRanges *child)
{
    if (child == nullptr || child == parent)
        return 1;
    if (parent == nullptr)
        return 0;
    // Kept across child entries: a parent entry that ends too early for one child also does for
    // those after it.
    int p = 0;
    for (int i = 0; i < TESSARN_sk_num(child); i++) {
        ASN1_INTEGER *c_min, *c_max;
        if (!bounds(entry_at(child, i), &c_min, &c_max))
            return 0;
        for (;; p++) {
            if (p >= TESSARN_sk_num(parent))
                return 0;
            ASN1_INTEGER *p_min, *p_max;
            if (!bounds(entry_at(parent, p), &p_min, &p_max))
                return 0;
            if (ASN1_INTEGER_cmp(p_max, c_max) < 0)
                continue;
            // A child spread over two parent entries is refused: 5-15 skips 1-10 and then fails on
            // 11-20, as 11 is above 5. Canonical lists have such neighbours merged into 1-20
            // already.
            if (ASN1_INTEGER_cmp(p_min, c_min) > 0)
                return 0;
            break;
        }
    }
    return 1;
}

// Checks ext, or the leaf's own extension when ext is null, against the issuers in the chain. The
// result is 1 if nothing was reported, the callback's last answer if it let each problem pass, and
// 0 otherwise. A chain element that carries no extension at the start has nothing to check.
int asid_validate_path_internal(X509_STORE_CTX *ctx, TESSARN_STACK *chain, ASIdentifiers *ext)
{
    const int n = TESSARN_sk_num(chain);
    if (n <= 0 || (ctx != nullptr && ctx->callback == nullptr)) {
        if (ctx != nullptr)
            ctx->error = X509_V_ERR_UNSPECIFIED;
        return 0;
    }
    // The leaf's extension is used only in a run with a context, so without one the caller has to
    // supply ext.
    if (ctx == nullptr && ext == nullptr)
        return 0;
    int ret = 1;
    int i = 0;
    X509 *x = nullptr;
    if (ext == nullptr) {
        x = static_cast<X509 *>(TESSARN_sk_value(chain, 0));
        if (x == nullptr || (ext = asid_of(x)) == nullptr)
            return 1;
    } else {
        // ext belongs to no certificate in the chain. Its problems are reported at depth -1, and
        // the loop's first increment makes 0 the first index checked.
        i = -1;
    }
    if (!X509v3_asid_is_canonical(ext)
        && (ret = report(ctx, X509_V_ERR_INVALID_EXTENSION, i, x)) == 0)
        return 0;
    // The two resources are followed separately, since one may be inherited while the other is
    // listed.
    Child as, rdi;
    as.start(ext->asnum);
    rdi.start(ext->rdi);

    for (i++; i < n; i++) {
        x = static_cast<X509 *>(TESSARN_sk_value(chain, i));
        if (x == nullptr) {
            if (ctx != nullptr)
                ctx->error = X509_V_ERR_UNSPECIFIED;
            return 0;
        }
        ASIdentifiers *asid = asid_of(x);
        // An issuer without the extension gets one report, even if both resources are claimed. The
        // claims are kept, so the next issuer is still measured against them.
        if (asid == nullptr) {
            if ((as.list != nullptr || rdi.list != nullptr)
                && (ret = report(ctx, X509_V_ERR_UNNESTED_RESOURCE, i, x)) == 0)
                return 0;
            continue;
        }
        if (!X509v3_asid_is_canonical(asid)
            && (ret = report(ctx, X509_V_ERR_INVALID_EXTENSION, i, x)) == 0)
            return 0;
        // The AS numbers go first; if the callback stops there, the routing domains are not looked
        // at.
        if (!as.step(ctx, asid->asnum, i, x, &ret) || !rdi.step(ctx, asid->rdi, i, x, &ret))
            return 0;
    }

    // The trust anchor may not inherit.
    const int top = n - 1;
    // Fetched again because the loop does not run for a chain of one certificate checked by its
    // own extension. That certificate is then its own anchor and may not inherit either.
    x = static_cast<X509 *>(TESSARN_sk_value(chain, top));
    ASIdentifiers *anchor = x != nullptr ? asid_of(x) : nullptr;
    if (anchor != nullptr) {
        if (anchor->asnum != nullptr && anchor->asnum->type == ASIdentifierChoice_inherit
            && (ret = report(ctx, X509_V_ERR_UNNESTED_RESOURCE, top, x)) == 0)
            return 0;
        if (anchor->rdi != nullptr && anchor->rdi->type == ASIdentifierChoice_inherit
            && (ret = report(ctx, X509_V_ERR_UNNESTED_RESOURCE, top, x)) == 0)
            return 0;
    }
    return ret;
}

// Checks from the leaf's own extension. A context without a chain or callback gets an unspecified
// error and the result 0.
int ASIdentifiers_validate_path(X509_STORE_CTX *ctx)
{
    if (ctx == nullptr || TESSARN_sk_num(reinterpret_cast<TESSARN_STACK *>(ctx->chain)) <= 0
        || ctx->callback == nullptr) {
        if (ctx != nullptr)
            ctx->error = X509_V_ERR_UNSPECIFIED;
        return 0;
    }
    return asid_validate_path_internal(ctx, reinterpret_cast<TESSARN_STACK *>(ctx->chain),
                                       nullptr);
}

// Narrows the callback's answer, which may be another nonzero value, to 0 or 1.
int tsrn_x509_rfc3779_check_asid(X509_STORE_CTX *ctx)
{
    return ASIdentifiers_validate_path(ctx) != 0 ? 1 : 0;
}

// The 2 is the number of templates in kAsRangeTt and has to follow the array.
const ASN1_ITEM *ASRange_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kAsRangeTt, 2, nullptr,
                                 sizeof(ASRange), "ASRange"};
    return &it;
}

// For a CHOICE the second member holds the offset of the selector type, where the SEQUENCE items
// have their tag. Moving type within the record is therefore harmless, but renaming it needs a
// change here.
const ASN1_ITEM *ASIdOrRange_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_CHOICE, offsetof(ASIdOrRange, type), kAsIdOrRangeTt,
                                 2, nullptr, sizeof(ASIdOrRange), "ASIdOrRange"};
    return &it;
}

// Also a CHOICE, with its own selector offset; its list alternative leads on to ASIdOrRange_it.
const ASN1_ITEM *ASIdentifierChoice_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_CHOICE,        offsetof(ASIdentifierChoice, type),
                                 kAsChoiceTt,              2,
                                 nullptr,                  sizeof(ASIdentifierChoice),
                                 "ASIdentifierChoice"};
    return &it;
}

// The outermost item, shared by the d2i and i2d functions and the method table.
const ASN1_ITEM *ASIdentifiers_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kAsIdsTt, 2, nullptr,
                                 sizeof(ASIdentifiers), "ASIdentifiers"};
    return &it;
}

TSRN_ITEM_NEW_FREE(ASRange)
TSRN_ITEM_NEW_FREE(ASIdOrRange)
TSRN_ITEM_NEW_FREE(ASIdentifierChoice)
TSRN_ITEM_NEW_FREE(ASIdentifiers)

ASIdentifiers *d2i_ASIdentifiers(ASIdentifiers **a, const unsigned char **in, long len)
{
    return reinterpret_cast<ASIdentifiers *>(tsrn_asn1_item_d2i_replace(
        reinterpret_cast<ASN1_VALUE **>(a), in, len, ASIdentifiers_it()));
}

int i2d_ASIdentifiers(const ASIdentifiers *a, unsigned char **out)
{
    return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(a), out, ASIdentifiers_it());
}

// Tests the form without changing the list: ascending, with at least one unused number between
// neighbours. 10-20 and 22 pass because 20 + 1 is below 22, while 10-20 and 21 fail because they
// could be one range. An absent or inherited choice passes; an empty list does not.
int ASIdentifierChoice_is_canonical(ASIdentifierChoice *choice)
{
    if (choice == nullptr || choice->type == ASIdentifierChoice_inherit)
        return 1;
    const TESSARN_STACK *list = choice->u.asIdsOrRanges;
    if (choice->type != ASIdentifierChoice_asIdsOrRanges || TESSARN_sk_num(list) <= 0)
        return 0;
    const int n = TESSARN_sk_num(list);
    for (int i = 0; i < n - 1; i++) {
        ASN1_INTEGER *a_min, *a_max, *b_min, *b_max;
        if (!bounds(entry_at(list, i), &a_min, &a_max)
            || !bounds(entry_at(list, i + 1), &b_min, &b_max))
            return 0;
        // Equal lower bounds count as misordered, so a repeated number fails here.
        if (ASN1_INTEGER_cmp(a_min, b_min) >= 0 || ASN1_INTEGER_cmp(a_min, a_max) > 0
            || ASN1_INTEGER_cmp(b_min, b_max) > 0)
            return 0;
        ASN1_INTEGER *next = plus_one(a_max);
        if (next == nullptr)
            return 0;
        const int r = ASN1_INTEGER_cmp(next, b_min);
        ASN1_INTEGER_free(next);
        if (r >= 0)
            return 0;
    }
    // A list with one entry never enters the loop, so its range would otherwise go untested for
    // inverted ends.
    const ASIdOrRange *last = entry_at(list, n - 1);
    if (last->type == ASIdOrRange_range) {
        ASN1_INTEGER *min, *max;
        if (!bounds(last, &min, &max) || ASN1_INTEGER_cmp(min, max) > 0)
            return 0;
    }
    return 1;
}

// An absent extension counts as canonical, so callers test for null separately where absence
// matters.
int X509v3_asid_is_canonical(ASIdentifiers *asid)
{
    return asid == nullptr
           || (ASIdentifierChoice_is_canonical(asid->asnum)
               && ASIdentifierChoice_is_canonical(asid->rdi));
}

// Sorts the list in place and merges neighbours that touch, while overlaps are refused rather than
// merged. The list 12, 10-11, 20 is sorted to 10-11, 12, 20 and ends as 10-12, 20. After a failure
// the list may already be sorted and partly merged.
int ASIdentifierChoice_canonize(ASIdentifierChoice *choice)
{
    if (choice == nullptr || choice->type == ASIdentifierChoice_inherit)
        return 1;
    TESSARN_STACK *list = choice->u.asIdsOrRanges;
    if (choice->type != ASIdentifierChoice_asIdsOrRanges || TESSARN_sk_num(list) <= 0) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_EXTENSION_VALUE_ERROR);
        return 0;
    }
    TESSARN_sk_set_cmp_func(list, entry_cmp);
    TESSARN_sk_sort(list);

    // The length is read on each pass because a merge shortens the list.
    for (int i = 0; i < TESSARN_sk_num(list) - 1; i++) {
        auto *a = static_cast<ASIdOrRange *>(TESSARN_sk_value(list, i));
        auto *b = static_cast<ASIdOrRange *>(TESSARN_sk_value(list, i + 1));
        ASN1_INTEGER *a_min, *a_max, *b_min, *b_max;
        if (!bounds(a, &a_min, &a_max) || !bounds(b, &b_min, &b_max))
            return 0;
        if (ASN1_INTEGER_cmp(a_min, a_max) > 0 || ASN1_INTEGER_cmp(b_min, b_max) > 0
            || ASN1_INTEGER_cmp(a_min, b_min) > 0)
            return 0;
        // Sharing a single number is already an overlap, so 5 given twice is an error and not a
        // merge.
        if (ASN1_INTEGER_cmp(a_max, b_min) >= 0) {
            ERR_raise(ERR_LIB_X509V3, X509V3_R_EXTENSION_VALUE_ERROR);
            return 0;
        }
        ASN1_INTEGER *next = plus_one(a_max);
        if (next == nullptr)
            return 0;
        const bool adjacent = ASN1_INTEGER_cmp(next, b_min) == 0;
        ASN1_INTEGER_free(next);
        if (!adjacent)
            continue;

        // Merge b into a: a becomes the range (a.min, b.max).
        if (a->type == ASIdOrRange_id) {
            // A single number has no place for an upper end, so it is turned into a range. Its
            // integer moves to r->min without a copy, and r->max stays null until b's upper end is
            // moved in below.
            ASRange *r = ASRange_new();
            if (r == nullptr) {
                ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
                return 0;
            }
            ASN1_INTEGER_free(r->min);
            r->min = a->u.id;
            ASN1_INTEGER_free(r->max);
            r->max = nullptr;
            a->type = ASIdOrRange_range;
            a->u.range = r;
        }
        // b's upper end replaces this one. When a was a range, a_max points at the integer freed
        // here and must not be used afterwards.
        ASN1_INTEGER_free(a->u.range->max);
        if (b->type == ASIdOrRange_id) {
            a->u.range->max = b->u.id;
            // Clearing the pointer keeps ASIdOrRange_free from releasing the integer that a now
            // owns; the range case does the same.
            b->u.id = nullptr;
        } else {
            a->u.range->max = b->u.range->max;
            b->u.range->max = nullptr;
        }
        // b leaves the list before it is freed, so the list does not keep a dangling pointer.
        TESSARN_sk_delete(list, i + 1);
        ASIdOrRange_free(b);
        // Stays on a, which now reaches further and may touch the next entry as well: 1, 2, 3
        // becomes 1-2, 3 and then 1-3.
        i--;
    }
    // Covers a list of one entry, which the loop does not look at.
    const int n = TESSARN_sk_num(list);
    const ASIdOrRange *last = entry_at(list, n - 1);
    ASN1_INTEGER *min, *max;
    if (!bounds(last, &min, &max) || ASN1_INTEGER_cmp(min, max) > 0)
        return 0;
    // The result has to pass the same test that the path check applies.
    return ASIdentifierChoice_is_canonical(choice);
}

// Gives print the signature of the method table's i2r slot; the method itself is not needed.
int ASIdentifiers_print(const X509V3_EXT_METHOD *, void *ext, BIO *out, int indent)
{
    return print(ext, out, indent);
}

// Gives build the signature of the v2i slot. Method and context are ignored, so the result depends
// on the values alone.
void *v2i_ASIdentifiers(const X509V3_EXT_METHOD *, void *, TESSARN_STACK *values)
{
    return build(values);
}

}  // extern "C"

// Filled by position, like the other method tables. Unlike the admission extension, this one has
// both a builder from configuration values and a printer.
const X509V3_EXT_METHOD tsrn_v3_asid = {
    NID_sbgp_autonomousSysNum, 0, ASIdentifiers_it, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, v2i_ASIdentifiers, ASIdentifiers_print, nullptr, nullptr};
