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
#include "internal/obj_nids.h"
#include "v3_methods.h"

namespace {

constexpr uint32_t kExpOpt = ASN1_TFLG_EXPLICIT | ASN1_TFLG_OPTIONAL;

const ASN1_TEMPLATE kAsRangeTt[] = {
    {0, 0, offsetof(ASRange, min), "min", ASN1_INTEGER_it},
    {0, 0, offsetof(ASRange, max), "max", ASN1_INTEGER_it},
};
const ASN1_TEMPLATE kAsIdOrRangeTt[] = {
    {0, 0, offsetof(ASIdOrRange, u.id), "u.id", ASN1_INTEGER_it},
    {0, 0, offsetof(ASIdOrRange, u.range), "u.range", ASRange_it},
};
const ASN1_TEMPLATE kAsChoiceTt[] = {
    {0, 0, offsetof(ASIdentifierChoice, u.inherit), "u.inherit", ASN1_NULL_it},
    {ASN1_TFLG_SEQUENCE_OF, 0, offsetof(ASIdentifierChoice, u.asIdsOrRanges),
     "u.asIdsOrRanges", ASIdOrRange_it},
};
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

const char *or_empty(const char *s)
{
    return s != nullptr ? s : "";
}

void add_name_value(const CONF_VALUE *val)
{
    ERR_add_error_data(4, "name=", or_empty(val->name), ", value=", or_empty(val->value));
}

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
    if (*choice != nullptr && (*choice)->type != ASIdentifierChoice_asIdsOrRanges)
        return 0;
    if (*choice == nullptr) {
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
    if (strcmp(value, "inherit") == 0) {
        if (!add_inherit(asid, rdi)) {
            ERR_raise(ERR_LIB_X509V3, X509V3_R_INVALID_INHERITANCE);
            add_name_value(val);
            return 0;
        }
        return 1;
    }

    static constexpr char kDigits[] = "0123456789";
    const size_t i1 = strspn(value, kDigits);
    size_t i2 = 0;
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
        char *first = TSRN_strndup(value, i1);
        if (first == nullptr)
            return 0;
        min = s2i_ASN1_INTEGER(nullptr, first);
        TSRN_free(first);
        max = min != nullptr ? s2i_ASN1_INTEGER(nullptr, value + i2) : nullptr;
        if (min == nullptr || max == nullptr) {
            ASN1_INTEGER_free(min);
            ERR_raise(ERR_LIB_X509V3, ERR_R_X509V3_LIB);
            return 0;
        }
        if (ASN1_INTEGER_cmp(min, max) > 0) {
            ASN1_INTEGER_free(min);
            ASN1_INTEGER_free(max);
            ERR_raise(ERR_LIB_X509V3, X509V3_R_EXTENSION_VALUE_ERROR);
            return 0;
        }
    }
    if (!add_id_or_range(asid, rdi, min, max)) {
        ASN1_INTEGER_free(min);
        ASN1_INTEGER_free(max);
        ERR_raise(ERR_LIB_X509V3, ERR_R_X509V3_LIB);
        return 0;
    }
    return 1;
}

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
    if (!ASIdentifierChoice_canonize(asid->asnum) || !ASIdentifierChoice_canonize(asid->rdi)) {
        ASIdentifiers_free(asid);
        return nullptr;
    }
    return asid;
}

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

int print(void *ext, BIO *out, int indent)
{
    const auto *asid = static_cast<const ASIdentifiers *>(ext);
    return print_choice(out, asid->asnum, indent, "Autonomous System Numbers")
           && print_choice(out, asid->rdi, indent, "Routing Domain Identifiers");
}

}  // namespace

extern "C" {

const ASN1_ITEM *ASRange_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kAsRangeTt, 2, nullptr,
                                 sizeof(ASRange), "ASRange"};
    return &it;
}

const ASN1_ITEM *ASIdOrRange_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_CHOICE, offsetof(ASIdOrRange, type), kAsIdOrRangeTt,
                                 2, nullptr, sizeof(ASIdOrRange), "ASIdOrRange"};
    return &it;
}

const ASN1_ITEM *ASIdentifierChoice_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_CHOICE,        offsetof(ASIdentifierChoice, type),
                                 kAsChoiceTt,              2,
                                 nullptr,                  sizeof(ASIdentifierChoice),
                                 "ASIdentifierChoice"};
    return &it;
}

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
    const ASIdOrRange *last = entry_at(list, n - 1);
    if (last->type == ASIdOrRange_range) {
        ASN1_INTEGER *min, *max;
        if (!bounds(last, &min, &max) || ASN1_INTEGER_cmp(min, max) > 0)
            return 0;
    }
    return 1;
}

int X509v3_asid_is_canonical(ASIdentifiers *asid)
{
    return asid == nullptr
           || (ASIdentifierChoice_is_canonical(asid->asnum)
               && ASIdentifierChoice_is_canonical(asid->rdi));
}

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

    for (int i = 0; i < TESSARN_sk_num(list) - 1; i++) {
        auto *a = static_cast<ASIdOrRange *>(TESSARN_sk_value(list, i));
        auto *b = static_cast<ASIdOrRange *>(TESSARN_sk_value(list, i + 1));
        ASN1_INTEGER *a_min, *a_max, *b_min, *b_max;
        if (!bounds(a, &a_min, &a_max) || !bounds(b, &b_min, &b_max))
            return 0;
        if (ASN1_INTEGER_cmp(a_min, a_max) > 0 || ASN1_INTEGER_cmp(b_min, b_max) > 0
            || ASN1_INTEGER_cmp(a_min, b_min) > 0)
            return 0;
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
        ASN1_INTEGER_free(a->u.range->max);
        if (b->type == ASIdOrRange_id) {
            a->u.range->max = b->u.id;
            b->u.id = nullptr;
        } else {
            a->u.range->max = b->u.range->max;
            b->u.range->max = nullptr;
        }
        TESSARN_sk_delete(list, i + 1);
        ASIdOrRange_free(b);
        i--;
    }
    const int n = TESSARN_sk_num(list);
    const ASIdOrRange *last = entry_at(list, n - 1);
    ASN1_INTEGER *min, *max;
    if (!bounds(last, &min, &max) || ASN1_INTEGER_cmp(min, max) > 0)
        return 0;
    return ASIdentifierChoice_is_canonical(choice);
}

int ASIdentifiers_print(const X509V3_EXT_METHOD *, void *ext, BIO *out, int indent)
{
    return print(ext, out, indent);
}

void *v2i_ASIdentifiers(const X509V3_EXT_METHOD *, void *, TESSARN_STACK *values)
{
    return build(values);
}

}  // extern "C"

const X509V3_EXT_METHOD tsrn_v3_asid = {
    NID_sbgp_autonomousSysNum, 0, ASIdentifiers_it, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, v2i_ASIdentifiers, ASIdentifiers_print, nullptr, nullptr};
