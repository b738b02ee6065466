// Attribute records and lists: values, lookups, and appending with or
// without the duplicate check.
#include <stdint.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/stack.h>
#include <tessarn/x509.h>

#include "crypto/x509_algor.h"
#include "crypto/x509_cert.h"
#include "internal/obj_nids.h"

namespace {

// Gives the release function the void pointer signature that TESSARN_sk_pop_free is passed in
// tsrn_x509_attributes_free.
void free_attribute(void *p)
{
    X509_ATTRIBUTE_free(static_cast<X509_ATTRIBUTE *>(p));
}

// Content bytes as colon-separated upper-case hex pairs.
bool print_hex(BIO *bio, const ASN1_STRING *s)
{
    // The separator goes before every byte but the first, so 0A FF prints as "0A:FF". An empty
    // string prints nothing and still succeeds.
    for (int i = 0; i < s->length; i++)
        if (BIO_printf(bio, i == 0 ? "%02X" : ":%02X", s->data[i]) <= 0)
            return false;
    return true;
}

// Attributes whose SEQUENCE value is a distinguished name.
bool holds_name(int nid)
{
    // Decides in x509_print_attribute_value whether a SEQUENCE is decoded as a name or dumped as
    // generic ASN.1.
    switch (nid) {
    case NID_manager:
    case NID_documentAuthor:
    case NID_secretary:
    case NID_dITRedirect:
    case NID_associatedName:
    case NID_member:
    case NID_owner:
    case NID_roleOccupant:
    case NID_seeAlso:
        return true;
    default:
        return false;
    }
}

}  // namespace

extern "C" {

// Prints one value according to its ASN.1 type and returns 1 on success, 0 on failure. obj_nid is
// the type of the attribute, which matters only for SEQUENCE values.
int x509_print_attribute_value(BIO *bio, int obj_nid, const ASN1_TYPE *av, int indent)
{
    // The value is a union, so this pointer is meaningful only in the string-like cases below. The
    // boolean, null and object cases do not touch it.
    const ASN1_STRING *str = av->value.asn1_string;
    switch (av->type) {
    case V_ASN1_BOOLEAN:
        return BIO_printf(bio, "%*s%s", indent, "", av->value.boolean ? "TRUE" : "FALSE") > 0;
    case V_ASN1_INTEGER:
    case V_ASN1_ENUMERATED: {
        // The test is for a negative result, because an indent of 0 writes no characters and must
        // not count as a failure.
        if (BIO_printf(bio, "%*s", indent, "") < 0)
            return 0;
        int64_t v = 0;
        const int fits = av->type == V_ASN1_INTEGER ? ASN1_INTEGER_get_int64(&v, str)
                                                    : ASN1_ENUMERATED_get_int64(&v, str);
        if (fits)
            return BIO_printf(bio, "%lld", static_cast<long long>(v)) > 0;
        // A number too wide for 64 bits is no printing failure: the error state is cleared and the
        // content bytes are shown in hex instead.
        ERR_clear_error();
        return print_hex(bio, str);
    }
    case V_ASN1_BIT_STRING:
    case V_ASN1_OCTET_STRING:
    case V_ASN1_VIDEOTEXSTRING:
        return BIO_printf(bio, "%*s", indent, "") >= 0 && print_hex(bio, str);
    case V_ASN1_NULL:
        return BIO_printf(bio, "%*sNULL", indent, "") > 0;
    case V_ASN1_OBJECT: {
        char oid[80];
        // The final 1 asks for the dotted number, so the long name can follow in brackets when the
        // object is known.
        if (OBJ_obj2txt(oid, sizeof(oid), av->value.object, 1) <= 0)
            return 0;
        const int nid = OBJ_obj2nid(av->value.object);
        const char *ln = nid == NID_UNDEF ? nullptr : OBJ_nid2ln(nid);
        if (ln != nullptr)
            return BIO_printf(bio, "%*s%s (%s)", indent, "", oid, ln) > 0;
        return BIO_printf(bio, "%*s%s", indent, "", oid) > 0;
    }
    case V_ASN1_OBJECT_DESCRIPTOR:
    case V_ASN1_UTF8STRING:
    case V_ASN1_NUMERICSTRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_T61STRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_UTCTIME:
    case V_ASN1_GENERALIZEDTIME:
    case V_ASN1_GRAPHICSTRING:
    case V_ASN1_VISIBLESTRING:
    case V_ASN1_GENERALSTRING:
        // The precision bounds the output to the stored length. An empty string with no indent
        // writes nothing, hence the >= 0.
        return BIO_printf(bio, "%*s%.*s", indent, "", str->length,
                          reinterpret_cast<const char *>(str->data))
               >= 0;
    case V_ASN1_REAL:
        return BIO_printf(bio, "%*sREAL", indent, "") > 0;
    case V_ASN1_SEQUENCE:
        if (holds_name(obj_nid)) {
            // Decoding advances the pointer it is given, so it works on a copy and str->data stays
            // in place.
            const unsigned char *p = str->data;
            X509_NAME *name = d2i_X509_NAME(nullptr, &p, str->length);
            if (name == nullptr) {
                // A value that should be a name but does not decode leaves this message in the
                // output and also returns 0.
                BIO_printf(bio, "(COULD NOT DECODE DISTINGUISHED NAME)\n");
                return 0;
            }
            const int ok = X509_NAME_print_ex(bio, name, indent, XN_FLAG_SEP_CPLUS_SPC) >= 0;
            X509_NAME_free(name);
            return ok;
        }
        [[fallthrough]];
    case V_ASN1_SET:
        // Sets, and sequences that are not names, are parsed and dumped as nested ASN.1.
        return ASN1_parse_dump(bio, str->data, str->length, indent, 1) > 0;
    default:
        return BIO_printf(bio, "%*s<Unsupported tag %d>", indent, "", av->type) > 0;
    }
}

X509_ATTRIBUTE *X509_ATTRIBUTE_dup(const X509_ATTRIBUTE *a)
{
    return static_cast<X509_ATTRIBUTE *>(ASN1_item_dup(X509_ATTRIBUTE_it(), a));
}

// Builds an attribute holding a single value. On success the attribute takes over value; when
// nullptr is returned, value still belongs to the caller.
X509_ATTRIBUTE *X509_ATTRIBUTE_create(int nid, int atrtype, void *value)
{
    ASN1_OBJECT *obj = OBJ_nid2obj(nid);
    if (obj == nullptr)
        return nullptr;
    X509_ATTRIBUTE *ret = X509_ATTRIBUTE_new();
    ASN1_TYPE *val = ASN1_TYPE_new();
    // The conditions run in order: the set is created if X509_ATTRIBUTE_new left it null, then the
    // still empty val is pushed. The push comes last, so in the error branch val is not yet in the
    // set and freeing both causes no double release.
    if (ret == nullptr || val == nullptr
        || (ret->set == nullptr && (ret->set = TESSARN_sk_new_null()) == nullptr)
        || !TESSARN_sk_push(ret->set, val)) {
        X509_ATTRIBUTE_free(ret);
        ASN1_TYPE_free(val);
        return nullptr;
    }
    ret->object = obj;
    // The value is taken over only once nothing can fail any more.
    ASN1_TYPE_set(val, atrtype, value);
    return ret;
}

// A null attribute counts as having no values, whereas the two accessors below raise an error for
// it.
int X509_ATTRIBUTE_count(const X509_ATTRIBUTE *attr)
{
    return attr == nullptr ? 0 : TESSARN_sk_num(attr->set);
}

ASN1_OBJECT *X509_ATTRIBUTE_get0_object(X509_ATTRIBUTE *attr)
{
    if (attr == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    return attr->object;
}

// An index outside the set returns nullptr without an error, so a caller can step through the
// values until it gets null. The result still belongs to the attribute.
ASN1_TYPE *X509_ATTRIBUTE_get0_type(X509_ATTRIBUTE *attr, int idx)
{
    if (attr == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    if (idx < 0 || idx >= TESSARN_sk_num(attr->set))
        return nullptr;
    return static_cast<ASN1_TYPE *>(TESSARN_sk_value(attr->set, idx));
}

int X509at_get_attr_count(const X509_ATTRIBUTES *x)
{
    return x == nullptr ? 0 : TESSARN_sk_num(x);
}

// Unlike X509_ATTRIBUTE_get0_type, an index out of range raises an error here. The returned
// attribute stays owned by the list.
X509_ATTRIBUTE *X509at_get_attr(const X509_ATTRIBUTES *x, int loc)
{
    if (x == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    if (loc < 0 || loc >= TESSARN_sk_num(x)) {
        ERR_raise(ERR_LIB_X509, ERR_R_PASSED_INVALID_ARGUMENT);
        return nullptr;
    }
    return static_cast<X509_ATTRIBUTE *>(TESSARN_sk_value(x, loc));
}

int X509at_get_attr_by_NID(const X509_ATTRIBUTES *x, int nid, int lastpos)
{
    return tsrn_x509_find_by_nid(x, nid, lastpos);
}

// Appends a copy without looking for duplicates, and the caller keeps attr. A null *x receives a
// new list, but only once the push has worked, so a failure leaves *x as it was.
X509_ATTRIBUTES *tsrn_x509at_add1_attr(X509_ATTRIBUTES **x, X509_ATTRIBUTE *attr)
{
    if (x == nullptr || attr == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    X509_ATTRIBUTES *sk = *x;
    if (sk == nullptr && (sk = TESSARN_sk_new_null()) == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_CRYPTO_LIB);
        return nullptr;
    }
    X509_ATTRIBUTE *copy = X509_ATTRIBUTE_dup(attr);
    if (copy != nullptr) {
        if (TESSARN_sk_push(sk, copy)) {
            if (*x == nullptr)
                *x = sk;
            return sk;
        }
        ERR_raise(ERR_LIB_X509, ERR_R_CRYPTO_LIB);
        X509_ATTRIBUTE_free(copy);
    }
    // The two differ only when the list was made by this call. It is still empty then, so freeing
    // the stack alone is enough.
    if (sk != *x)
        TESSARN_sk_free(sk);
    return nullptr;
}

// Refuses an attribute whose object identifier is already in the list, whatever its values are,
// and otherwise leaves the append to tsrn_x509at_add1_attr. A null x passes through to that
// function, which raises the error.
X509_ATTRIBUTES *X509at_add1_attr(X509_ATTRIBUTES **x, X509_ATTRIBUTE *attr)
{
    if (attr == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    if (x != nullptr && *x != nullptr) {
        const int n = TESSARN_sk_num(*x);
        for (int i = 0; i < n; i++) {
            auto *a = static_cast<const X509_ATTRIBUTE *>(TESSARN_sk_value(*x, i));
            if (OBJ_cmp(a->object, attr->object) == 0) {
                ERR_raise_data(ERR_LIB_X509, X509_R_DUPLICATE_ATTRIBUTE, "name=%s",
                               OBJ_nid2sn(OBJ_obj2nid(attr->object)));
                return nullptr;
            }
        }
    }
    return tsrn_x509at_add1_attr(x, attr);
}

// Deep copy, one attribute at a time. Because it goes through the duplicate check, a source that
// holds the same type twice gives nullptr. So does an empty or null source, which makes the result
// alone no proof of failure.
X509_ATTRIBUTES *tsrn_x509at_copy(const X509_ATTRIBUTES *x)
{
    X509_ATTRIBUTES *ret = nullptr;
    const int n = x == nullptr ? 0 : TESSARN_sk_num(x);
    for (int i = 0; i < n; i++) {
        if (X509at_add1_attr(&ret, static_cast<X509_ATTRIBUTE *>(TESSARN_sk_value(x, i)))
            == nullptr) {
            // Entries copied before the failure belong to ret, so the list is released together
            // with its contents.
            tsrn_x509_attributes_free(ret);
            return nullptr;
        }
    }
    return ret;
}

// Frees the attributes as well as the list; TESSARN_sk_free alone would leave the attributes
// allocated.
void tsrn_x509_attributes_free(X509_ATTRIBUTES *attrs)
{
    TESSARN_sk_pop_free(attrs, free_attribute);
}

}  // extern "C"
