// Attribute-certificate extensions that carry attributes: subject directory
// and associated attributes, user notices, attribute mappings and allowed
// attribute assignments, with their records and printers.
#include <stddef.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/crypto.h>
#include <tessarn/objects.h>
#include <tessarn/x509.h>
#include <tessarn/x509v3.h>

#include "crypto/x509_algor.h"
#include "crypto/x509_cert.h"
#include "internal/obj_nids.h"
#include "v3_methods.h"

#include "v3_ac_local.h"

namespace {

// Describes several attribute-carrying extensions to the ASN.1 code and prints their decoded
// values as indented text. The templates list the fields of each type, the _it functions wrap them
// in items, and the method tables at the end pair an item with the i2r printer that understands
// its decoded form. A printer casts ext to the stack which that item yields, so item and printer
// have to be changed together. Printers return 1 on success and 0 at the first failed write or
// unknown choice, which can leave partial output behind.
constexpr uint32_t kImp = ASN1_TFLG_IMPLICIT;
constexpr uint32_t kExp = ASN1_TFLG_EXPLICIT;

// The template stands for the whole type and not for a field of a struct, so its offset is 0 and
// the decoded value is the stack itself.
const ASN1_TEMPLATE kAttributesTt = {ASN1_TFLG_SEQUENCE_OF, 0, 0, "TSRN_ATTRIBUTES_SYNTAX",
                                     X509_ATTRIBUTE_it};
const ASN1_TEMPLATE kNoticesTt = {ASN1_TFLG_SEQUENCE_OF, 0, 0, "TSRN_USER_NOTICE_SYNTAX",
                                  USERNOTICE_it};
// What the value may be depends on the attribute type, so it is kept as ANY and print_atav passes
// the type's NID along to interpret it.
const ASN1_TEMPLATE kAtavTt[] = {
    {0, 0, offsetof(TSRN_ATAV, type), "type", ASN1_OBJECT_it},
    {0, 0, offsetof(TSRN_ATAV, value), "value", ASN1_ANY_it},
};
const ASN1_TEMPLATE kTypeMappingTt[] = {
    {kImp, 0, offsetof(TSRN_ATTRIBUTE_TYPE_MAPPING, local), "local", ASN1_OBJECT_it},
    {kImp, 1, offsetof(TSRN_ATTRIBUTE_TYPE_MAPPING, remote), "remote", ASN1_OBJECT_it},
};
const ASN1_TEMPLATE kValueMappingTt[] = {
    {kImp, 0, offsetof(TSRN_ATTRIBUTE_VALUE_MAPPING, local), "local", TSRN_ATAV_it},
    {kImp, 1, offsetof(TSRN_ATTRIBUTE_VALUE_MAPPING, remote), "remote", TSRN_ATAV_it},
};
// The context tags 0 and 1 tell the two alternatives apart in the encoding; after decoding, the
// type field does so.
const ASN1_TEMPLATE kMappingTt[] = {
    {kImp, 0, offsetof(TSRN_ATTRIBUTE_MAPPING, choice.typeMappings), "choice.typeMappings",
     TSRN_ATTRIBUTE_TYPE_MAPPING_it},
    {kImp, 1, offsetof(TSRN_ATTRIBUTE_MAPPING, choice.typeValueMappings),
     "choice.typeValueMappings", TSRN_ATTRIBUTE_VALUE_MAPPING_it},
};
const ASN1_TEMPLATE kMappingsTt = {ASN1_TFLG_SET_OF, 0, 0, "TSRN_ATTRIBUTE_MAPPINGS",
                                   TSRN_ATTRIBUTE_MAPPING_it};
const ASN1_TEMPLATE kAllowedChoiceTt[] = {
    {kImp, 0, offsetof(TSRN_ALLOWED_ATTRIBUTES_CHOICE, choice.attributeType),
     "choice.attributeType", ASN1_OBJECT_it},
    {kImp, 1, offsetof(TSRN_ALLOWED_ATTRIBUTES_CHOICE, choice.attributeTypeandValues),
     "choice.attributeTypeandValues", X509_ATTRIBUTE_it},
};
// GENERAL_NAME is itself a CHOICE whose own tag names the alternative, so holderDomain needs an
// explicit tag around it; an implicit one would replace that tag. The set of attributes has no
// such problem and is tagged implicitly.
const ASN1_TEMPLATE kAllowedItemTt[] = {
    {kImp | ASN1_TFLG_SET_OF, 0, offsetof(TSRN_ALLOWED_ATTRIBUTES_ITEM, attributes),
     "attributes", TSRN_ALLOWED_ATTRIBUTES_CHOICE_it},
    {kExp, 1, offsetof(TSRN_ALLOWED_ATTRIBUTES_ITEM, holderDomain), "holderDomain",
     GENERAL_NAME_it},
};
const ASN1_TEMPLATE kAllowedTt = {ASN1_TFLG_SET_OF, 0, 0, "TSRN_ALLOWED_ATTRIBUTES_SYNTAX",
                                  TSRN_ALLOWED_ATTRIBUTES_ITEM_it};

// The values of one attribute, each at indent and ended by a newline.
bool print_values(BIO *out, const X509_ATTRIBUTE *attr, int indent)
{
    // The attribute type decides how its values are shown, so one NID serves for the whole loop.
    // An attribute without values prints nothing and still succeeds.
    const int nid = OBJ_obj2nid(X509_ATTRIBUTE_get0_object(const_cast<X509_ATTRIBUTE *>(attr)));
    const int n = X509_ATTRIBUTE_count(attr);
    for (int j = 0; j < n; j++) {
        const ASN1_TYPE *av = X509_ATTRIBUTE_get0_type(const_cast<X509_ATTRIBUTE *>(attr), j);
        if (!x509_print_attribute_value(out, nid, av, indent) || !tsrn_ac_put(out, "\n"))
            return false;
    }
    return true;
}

// "long name:" for a known type, else the dotted OID and ":".
bool print_type(BIO *out, const ASN1_OBJECT *obj)
{
    const int nid = OBJ_obj2nid(obj);
    // A type unknown to the object table has NID_undef, whose own name must not be printed in
    // place of the OID.
    const char *ln = nid == NID_undef ? nullptr : OBJ_nid2ln(nid);
    if (ln != nullptr)
        return tsrn_ac_put(out, "%s:\n", ln);
    return i2a_ASN1_OBJECT(out, obj) > 0 && tsrn_ac_put(out, ":\n");
}

int i2r_attributes(const X509V3_EXT_METHOD *, void *ext, BIO *out, int indent)
{
    const auto *attrs = static_cast<const TESSARN_STACK *>(ext);
    // A missing stack and an empty one are told apart in the output, and both count as success.
    // These two messages are not indented.
    if (attrs == nullptr)
        return tsrn_ac_put(out, "<No Attributes>\n");
    if (TESSARN_sk_num(attrs) == 0)
        return tsrn_ac_put(out, "<Empty Attributes>\n");
    for (int i = 0; i < TESSARN_sk_num(attrs); i++) {
        const auto *attr = static_cast<const X509_ATTRIBUTE *>(TESSARN_sk_value(attrs, i));
        // No padding is needed at indent 0, so the write of an empty string is skipped.
        if (indent != 0 && !tsrn_ac_put(out, "%*s", indent, ""))
            return 0;
        if (!print_type(out, X509_ATTRIBUTE_get0_object(const_cast<X509_ATTRIBUTE *>(attr))))
            return 0;
        // print_values would print nothing for an empty attribute, so the case gets a line of its
        // own. Values sit four columns deeper than their type: at indent 8 the type starts in
        // column 8 and its values in column 12.
        if (X509_ATTRIBUTE_count(attr) == 0) {
            if (!tsrn_ac_put(out, "%*s<No Values>\n", indent + 4, ""))
                return 0;
        } else if (!print_values(out, attr, indent + 4)) {
            return 0;
        }
    }
    return 1;
}

int i2r_notices(const X509V3_EXT_METHOD *, void *ext, BIO *out, int indent)
{
    const auto *notices = static_cast<const TESSARN_STACK *>(ext);
    if (!tsrn_ac_put(out, "%*sUser Notices:\n", indent, ""))
        return 0;
    for (int i = 0; i < TESSARN_sk_num(notices); i++) {
        const auto *un = static_cast<const USERNOTICE *>(TESSARN_sk_value(notices, i));
        // Both parts of a notice are optional: the reference with its organization and numbers,
        // and the explicit text.
        if (un->noticeref != nullptr) {
            const NOTICEREF *ref = un->noticeref;
            const int n = TESSARN_sk_num(ref->noticenos);
            // The string is printed by its stored length, since ASN.1 string data need not end in
            // a NUL byte. The label is plural for more than one number, so numbers 1 and 2 give
            // "Numbers: 1, 2".
            if (!tsrn_ac_put(out, "%*sOrganization: %.*s\n", indent + 4, "", ref->organization->length,
                     reinterpret_cast<const char *>(ref->organization->data))
                || !tsrn_ac_put(out, "%*sNumber%s: ", indent + 4, "", n > 1 ? "s" : ""))
                return 0;
            for (int j = 0; j < n; j++) {
                const auto *num = static_cast<const ASN1_INTEGER *>(TESSARN_sk_value(ref->noticenos, j));
                if (j > 0 && !tsrn_ac_put(out, ", "))
                    return 0;
                // An empty slot is shown as a placeholder, and the loop goes on with the next
                // number.
                if (num == nullptr) {
                    if (!tsrn_ac_put(out, "(null)"))
                        return 0;
                    continue;
                }
                char *s = i2s_ASN1_INTEGER(nullptr, num);
                if (s == nullptr)
                    return 0;
                // The result is kept until the string has been freed, so a failed write does not
                // leak it.
                const bool ok = tsrn_ac_put(out, "%s", s);
                TSRN_free(s);
                if (!ok)
                    return 0;
            }
            // The number list leaves its line open. It is ended here only when explicit text
            // follows; otherwise the newlines after the notice end it.
            if (un->exptext != nullptr && !tsrn_ac_put(out, "\n"))
                return 0;
        }
        if (un->exptext != nullptr
            && !tsrn_ac_put(out, "%*sExplicit Text: %.*s", indent + 4, "", un->exptext->length,
                    reinterpret_cast<const char *>(un->exptext->data)))
            return 0;
        // The first newline ends the open line and the second leaves a blank line between notices.
        if (!tsrn_ac_put(out, "\n\n"))
            return 0;
    }
    return 1;
}

bool print_atav(BIO *out, const TSRN_ATAV *atav)
{
    // Type and value share one line, so the value is printed with indent 0. No newline is added,
    // because i2r_mappings puts " == " or the line end after it.
    return i2a_ASN1_OBJECT(out, atav->type) > 0 && tsrn_ac_put(out, ":")
           && x509_print_attribute_value(out, OBJ_obj2nid(atav->type), atav->value, 0);
}

int i2r_mappings(const X509V3_EXT_METHOD *, void *ext, BIO *out, int indent)
{
    const auto *maps = static_cast<const TESSARN_STACK *>(ext);
    for (int i = 0; i < TESSARN_sk_num(maps); i++) {
        const auto *m = static_cast<const TSRN_ATTRIBUTE_MAPPING *>(TESSARN_sk_value(maps, i));
        // Only a negative result is a failure: at indent 0 there is nothing to write, and a count
        // of 0 is fine.
        if (BIO_printf(out, "%*s", indent, "") < 0)
            return 0;
        // The type field says which member of choice is set, so it has to be checked before either
        // pointer is followed. Each mapping becomes one line, local side first, as in "local ==
        // remote".
        switch (m->type) {
        case TSRN_ATTR_MAP_TYPE:
            if (i2a_ASN1_OBJECT(out, m->choice.typeMappings->local) <= 0 || !tsrn_ac_put(out, " == ")
                || i2a_ASN1_OBJECT(out, m->choice.typeMappings->remote) <= 0)
                return 0;
            break;
        case TSRN_ATTR_MAP_VALUE:
            if (!print_atav(out, m->choice.typeValueMappings->local) || !tsrn_ac_put(out, " == ")
                || !print_atav(out, m->choice.typeValueMappings->remote))
                return 0;
            break;
        // With any other selector there is no known member to read, so printing stops with a
        // failure.
        default:
            return 0;
        }
        if (!tsrn_ac_put(out, "\n"))
            return 0;
    }
    return 1;
}

int i2r_allowed(const X509V3_EXT_METHOD *, void *ext, BIO *out, int indent)
{
    // Each nesting step adds four columns: at indent 0 the item heading starts in column 0, the
    // choice heading in column 4, its type or values line in column 8 and the single values in
    // column 12.
    const auto *items = static_cast<const TESSARN_STACK *>(ext);
    for (int i = 0; i < TESSARN_sk_num(items); i++) {
        const auto *item =
            static_cast<const TSRN_ALLOWED_ATTRIBUTES_ITEM *>(TESSARN_sk_value(items, i));
        if (!tsrn_ac_put(out, "%*sAllowed Attributes:\n", indent, ""))
            return 0;
        for (int j = 0; j < TESSARN_sk_num(item->attributes); j++) {
            const auto *c = static_cast<const TSRN_ALLOWED_ATTRIBUTES_CHOICE *>(
                TESSARN_sk_value(item->attributes, j));
            if (!tsrn_ac_put(out, "%*sAllowed Attribute Type or Values:\n", indent + 4, ""))
                return 0;
            switch (c->type) {
            case TSRN_AAA_ATTRIBUTE_TYPE:
                if (!tsrn_ac_put(out, "%*sAttribute Type: ", indent + 8, "")
                    || i2a_ASN1_OBJECT(out, c->choice.attributeType) <= 0 || !tsrn_ac_put(out, "\n"))
                    return 0;
                break;
            case TSRN_AAA_ATTRIBUTE_VALUES: {
                X509_ATTRIBUTE *attr = c->choice.attributeTypeandValues;
                // The attribute's type follows the label on the same line, and the values come
                // below it on lines of their own. With no values just this line appears.
                if (!tsrn_ac_put(out, "%*sAttribute Values: ", indent + 8, "")
                    || i2a_ASN1_OBJECT(out, X509_ATTRIBUTE_get0_object(attr)) <= 0
                    || !tsrn_ac_put(out, "\n") || !print_values(out, attr, indent + 12))
                    return 0;
                break;
            }
            default:
                return 0;
            }
        }
        // The holder domain belongs to the item as a whole, so it is printed once, after all of
        // the item's choices.
        if (!tsrn_ac_put(out, "%*sHolder Domain: ", indent + 4, "")
            || !GENERAL_NAME_print(out, item->holderDomain) || !tsrn_ac_put(out, "\n"))
            return 0;
    }
    return 1;
}

}  // namespace

extern "C" {

const ASN1_ITEM *TSRN_ATTRIBUTES_SYNTAX_it(void)
{
    // The item has no struct of its own, hence the size of 0 and the single template; the tag of
    // -1 leaves the type to that template. The other list items here are built the same way.
    static const ASN1_ITEM it = {ASN1_ITYPE_PRIMITIVE, -1, &kAttributesTt, 0, nullptr, 0,
                                 "TSRN_ATTRIBUTES_SYNTAX"};
    return &it;
}

const ASN1_ITEM *TSRN_USER_NOTICE_SYNTAX_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_PRIMITIVE, -1, &kNoticesTt, 0, nullptr, 0,
                                 "TSRN_USER_NOTICE_SYNTAX"};
    return &it;
}

const ASN1_ITEM *TSRN_ATAV_it(void)
{
    // The count of 2 has to agree with the length of kAtavTt, and the size with the struct whose
    // offsets that array uses. The same holds for the other SEQUENCE items.
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kAtavTt, 2, nullptr,
                                 sizeof(TSRN_ATAV), "TSRN_ATAV"};
    return &it;
}

const ASN1_ITEM *TSRN_ATTRIBUTE_TYPE_MAPPING_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kTypeMappingTt, 2,
                                 nullptr, sizeof(TSRN_ATTRIBUTE_TYPE_MAPPING),
                                 "TSRN_ATTRIBUTE_TYPE_MAPPING"};
    return &it;
}

const ASN1_ITEM *TSRN_ATTRIBUTE_VALUE_MAPPING_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kValueMappingTt, 2,
                                 nullptr, sizeof(TSRN_ATTRIBUTE_VALUE_MAPPING),
                                 "TSRN_ATTRIBUTE_VALUE_MAPPING"};
    return &it;
}

const ASN1_ITEM *TSRN_ATTRIBUTE_MAPPING_it(void)
{
    // For a CHOICE the second field is the offset of the selector in the struct and not a tag.
    // i2r_mappings later switches on that same field.
    static const ASN1_ITEM it = {ASN1_ITYPE_CHOICE, offsetof(TSRN_ATTRIBUTE_MAPPING, type),
                                 kMappingTt, 2, nullptr, sizeof(TSRN_ATTRIBUTE_MAPPING),
                                 "TSRN_ATTRIBUTE_MAPPING"};
    return &it;
}

const ASN1_ITEM *TSRN_ATTRIBUTE_MAPPINGS_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_PRIMITIVE, -1, &kMappingsTt, 0, nullptr, 0,
                                 "TSRN_ATTRIBUTE_MAPPINGS"};
    return &it;
}

const ASN1_ITEM *TSRN_ALLOWED_ATTRIBUTES_CHOICE_it(void)
{
    // The selector offset refers to this struct's own type field, which i2r_allowed reads to pick
    // between a bare type and a full attribute.
    static const ASN1_ITEM it = {ASN1_ITYPE_CHOICE,
                                 offsetof(TSRN_ALLOWED_ATTRIBUTES_CHOICE, type),
                                 kAllowedChoiceTt,
                                 2,
                                 nullptr,
                                 sizeof(TSRN_ALLOWED_ATTRIBUTES_CHOICE),
                                 "TSRN_ALLOWED_ATTRIBUTES_CHOICE"};
    return &it;
}

const ASN1_ITEM *TSRN_ALLOWED_ATTRIBUTES_ITEM_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kAllowedItemTt, 2,
                                 nullptr, sizeof(TSRN_ALLOWED_ATTRIBUTES_ITEM),
                                 "TSRN_ALLOWED_ATTRIBUTES_ITEM"};
    return &it;
}

const ASN1_ITEM *TSRN_ALLOWED_ATTRIBUTES_SYNTAX_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_PRIMITIVE, -1, &kAllowedTt, 0, nullptr, 0,
                                 "TSRN_ALLOWED_ATTRIBUTES_SYNTAX"};
    return &it;
}

}  // extern "C"

// Both extensions have the same syntax and so share item and printer. The entries are positional:
// i2r must stay in its slot, and the null slots mean that these methods offer no conversion from
// configuration text.
const X509V3_EXT_METHOD tsrn_v3_ac_attributes[2] = {
    {NID_subjectDirectoryAttributes, X509V3_EXT_MULTILINE, TSRN_ATTRIBUTES_SYNTAX_it, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, i2r_attributes, nullptr,
     nullptr},
    {NID_associatedInformation, X509V3_EXT_MULTILINE, TSRN_ATTRIBUTES_SYNTAX_it, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, i2r_attributes, nullptr, nullptr},
};
// The printer expects a stack of USERNOTICE, which is what this item decodes to.
const X509V3_EXT_METHOD tsrn_v3_user_notice = {
    NID_userNotice, 0, TSRN_USER_NOTICE_SYNTAX_it, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, i2r_notices, nullptr, nullptr};
const X509V3_EXT_METHOD tsrn_v3_attribute_mappings = {
    NID_attributeMappings, X509V3_EXT_MULTILINE, TSRN_ATTRIBUTE_MAPPINGS_it, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, i2r_mappings, nullptr, nullptr};
// The item yields a stack of TSRN_ALLOWED_ATTRIBUTES_ITEM, the type to which i2r_allowed casts
// each element.
const X509V3_EXT_METHOD tsrn_v3_allowed_attribute_assignments = {
    NID_allowedAttributeAssignments, 0, TSRN_ALLOWED_ATTRIBUTES_SYNTAX_it, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, i2r_allowed, nullptr, nullptr};
