// Extensions holding one primitive value (integer, string, octet string,
// NULL) or a small fixed record or plain list: basic constraints, policy
// constraints and mappings, extended key usage, TLS features, the private
// key usage period and the signing-tool records.
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/str.h>
#include <tessarn/x509v3.h>

#include "crypto/x509_algor.h"
#include "internal/ctype.h"
#include "internal/obj_nids.h"
#include "v3_methods.h"

namespace {

// Converts simple X.509 extensions between their decoded ASN.1 values and text, and describes
// their encoding. Each method table near the end ties an extension NID to an ASN.1 item plus a set
// of converters: i2s/s2i for a single string, i2v/v2i for a list of name/value pairs, i2r for
// printing straight to a BIO. The items point at the template arrays below, which map encoded
// fields to struct offsets. The v2i parsers build a fresh object for the caller and, when an entry
// is rejected, free what they have built so far and return null. No mutable state is shared
// between calls.
constexpr uint32_t kImp = ASN1_TFLG_IMPLICIT;
constexpr uint32_t kOpt = ASN1_TFLG_OPTIONAL;

// Template order is the order of the fields in the encoded sequence, so entries must not be
// rearranged. The entry count is repeated by hand in BASIC_CONSTRAINTS_it and has to change with
// this array.
const ASN1_TEMPLATE kBconsTt[] = {
    {kOpt, 0, offsetof(BASIC_CONSTRAINTS, ca), "ca", ASN1_FBOOLEAN_it},
    {kOpt, 0, offsetof(BASIC_CONSTRAINTS, pathlen), "pathlen", ASN1_INTEGER_it},
};
const ASN1_TEMPLATE kBattTt[] = {
    {kOpt, 0, offsetof(TSRN_BASIC_ATTR_CONSTRAINTS, authority), "authority", ASN1_FBOOLEAN_it},
    {kOpt, 0, offsetof(TSRN_BASIC_ATTR_CONSTRAINTS, pathlen), "pathlen", ASN1_INTEGER_it},
};
// Both fields are integers and both may be absent, so only the implicit context tags 0 and 1 tell
// a decoder which one it is reading. Swapping the tags would silently swap the meaning of the two
// fields.
const ASN1_TEMPLATE kPconsTt[] = {
    {kImp | kOpt, 0, offsetof(POLICY_CONSTRAINTS, requireExplicitPolicy),
     "requireExplicitPolicy", ASN1_INTEGER_it},
    {kImp | kOpt, 1, offsetof(POLICY_CONSTRAINTS, inhibitPolicyMapping), "inhibitPolicyMapping",
     ASN1_INTEGER_it},
};
// Neither field is optional, so a new POLICY_MAPPING already carries an object in both places;
// v2i_POLICY_MAPPINGS has to release these before storing its own.
const ASN1_TEMPLATE kPmapTt[] = {
    {0, 0, offsetof(POLICY_MAPPING, issuerDomainPolicy), "issuerDomainPolicy", ASN1_OBJECT_it},
    {0, 0, offsetof(POLICY_MAPPING, subjectDomainPolicy), "subjectDomainPolicy",
     ASN1_OBJECT_it},
};
// A single template, not an array: the whole type is a SEQUENCE OF, so there is no struct and the
// offset is 0. The element type is named by function, which lets this refer to POLICY_MAPPING_it
// before its definition.
const ASN1_TEMPLATE kPmapsTt = {ASN1_TFLG_SEQUENCE_OF, 0, 0, "POLICY_MAPPINGS",
                                POLICY_MAPPING_it};
const ASN1_TEMPLATE kEkuTt = {ASN1_TFLG_SEQUENCE_OF, 0, 0, "EXTENDED_KEY_USAGE",
                              ASN1_OBJECT_it};
const ASN1_TEMPLATE kTlsfTt = {ASN1_TFLG_SEQUENCE_OF, 0, 0, "TLS_FEATURE", ASN1_INTEGER_it};
// As with the policy constraints, two optional fields of one type are separated only by their
// implicit tags, 0 for notBefore and 1 for notAfter.
const ASN1_TEMPLATE kPkupTt[] = {
    {kImp | kOpt, 0, offsetof(PKEY_USAGE_PERIOD, notBefore), "notBefore",
     ASN1_GENERALIZEDTIME_it},
    {kImp | kOpt, 1, offsetof(PKEY_USAGE_PERIOD, notAfter), "notAfter",
     ASN1_GENERALIZEDTIME_it},
};
// All four strings are mandatory and share one type, so position alone identifies them in the
// encoding. Being mandatory, they are also allocated along with the record, which
// v2i_issuer_sign_tool depends on.
const ASN1_TEMPLATE kIstTt[] = {
    {0, 0, offsetof(ISSUER_SIGN_TOOL, signTool), "signTool", ASN1_UTF8STRING_it},
    {0, 0, offsetof(ISSUER_SIGN_TOOL, cATool), "cATool", ASN1_UTF8STRING_it},
    {0, 0, offsetof(ISSUER_SIGN_TOOL, signToolCert), "signToolCert", ASN1_UTF8STRING_it},
    {0, 0, offsetof(ISSUER_SIGN_TOOL, cAToolCert), "cAToolCert", ASN1_UTF8STRING_it},
};

// The entry stays owned by the stack; callers only read it and must not free it.
const CONF_VALUE *value_at(const TESSARN_STACK *nval, int i)
{
    return static_cast<const CONF_VALUE *>(TESSARN_sk_value(nval, i));
}

// ---- Integers, strings, octet strings, NULL ----

char *i2s_integer(const X509V3_EXT_METHOD *method, void *ext)
{
    return i2s_ASN1_INTEGER(method, static_cast<const ASN1_INTEGER *>(ext));
}

void *s2i_asn1_int(const X509V3_EXT_METHOD *method, void *, const char *str)
{
    return s2i_ASN1_INTEGER(method, str);
}

// Null and empty strings both give a null result with no error raised, unlike i2s_ASN1_UTF8STRING,
// which raises one.
char *i2s_ASN1_IA5STRING(const X509V3_EXT_METHOD *, void *ext)
{
    const auto *ia5 = static_cast<const ASN1_STRING *>(ext);
    if (ia5 == nullptr || ia5->length <= 0)
        return nullptr;
    // The copy is bounded by length because ASN.1 string data is counted and need not end in a
    // NUL. The check above has ruled out a negative length, which the cast would turn into a huge
    // size.
    return TSRN_strndup(reinterpret_cast<const char *>(ia5->data), (size_t)ia5->length);
}

// A new string of the given type holding the text unchanged.
void *s2i_text_string(int type, const char *str)
{
    // Checked before allocating, since strlen below needs a real string. An empty string passes
    // this check and gives a zero-length value.
    if (str == nullptr) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_INVALID_NULL_ARGUMENT);
        return nullptr;
    }
    ASN1_STRING *s = ASN1_STRING_type_new(type);
    if (s == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
        return nullptr;
    }
    // The bytes are stored under the requested type without checking that they fit its character
    // set; the type only labels them. Until this succeeds the new string belongs to this function
    // and is freed here.
    if (!ASN1_STRING_set1_data(s, str, strlen(str))) {
        ASN1_STRING_free(s);
        ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
        return nullptr;
    }
    return s;
}

void *s2i_ASN1_IA5STRING(const X509V3_EXT_METHOD *, void *, const char *str)
{
    return s2i_text_string(V_ASN1_IA5STRING, str);
}

// An empty value counts as an error here, so a caller sees null plus a queued error for both a
// missing and a zero-length string.
char *i2s_ASN1_UTF8STRING(const X509V3_EXT_METHOD *, void *ext)
{
    const auto *utf8 = static_cast<const ASN1_STRING *>(ext);
    if (utf8 == nullptr || utf8->length == 0) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    return TSRN_strndup(reinterpret_cast<const char *>(utf8->data), (size_t)utf8->length);
}

void *s2i_ASN1_UTF8STRING(const X509V3_EXT_METHOD *, void *, const char *str)
{
    return s2i_text_string(V_ASN1_UTF8STRING, str);
}

char *i2s_octets(const X509V3_EXT_METHOD *method, void *ext)
{
    return i2s_ASN1_OCTET_STRING(method, static_cast<const ASN1_OCTET_STRING *>(ext));
}

void *s2i_octets(const X509V3_EXT_METHOD *method, void *ctx, const char *str)
{
    return s2i_ASN1_OCTET_STRING(method, static_cast<X509V3_CTX *>(ctx), str);
}

// A NULL value has no content, so the text is constant. It is still duplicated on the heap, so
// that the caller can release it like the result of the other i2s functions.
char *i2s_NULL_text(const X509V3_EXT_METHOD *, void *)
{
    return TSRN_strdup("NULL");
}

// The text is ignored, so whatever is configured yields the same NULL value. The signature suits
// both the s2i and the r2i slot, and null_method puts it in both.
void *s2i_ASN1_NULL(const X509V3_EXT_METHOD *, void *, const char *)
{
    return ASN1_NULL_new();
}

// Returning 1 reports success although nothing is written: for these extensions presence is the
// whole message.
int i2r_nothing(const X509V3_EXT_METHOD *, void *, BIO *, int)
{
    return 1;
}

// ---- Basic constraints and basic attribute constraints ----

// Both records are {boolean, path length}; only the names differ.
struct BoolPathlen {
    // Both members point into the caller's record, so parsing writes straight into it and the
    // caller keeps ownership, including after a failure.
    ASN1_BOOLEAN *flag;
    ASN1_INTEGER **pathlen;
};

// Fills the record from name/value pairs, in whatever order they come. With flag_name "CA", the
// pairs CA:TRUE and pathlen:0 set the flag and store an integer 0, which differs from leaving
// pathlen null. Names are compared case-sensitively, so "ca" is refused. An empty list succeeds
// and leaves the new record's defaults. On a 0 return the record may be half filled, and the
// caller must free it.
int bool_pathlen_from_values(const char *flag_name, BoolPathlen out, TESSARN_STACK *values)
{
    // A boolean has no value meaning "not set yet", so a repeated flag needs this separate marker.
    // For pathlen the null pointer does that job.
    bool have_flag = false;
    for (int i = 0; i < TESSARN_sk_num(values); i++) {
        const CONF_VALUE *val = value_at(values, i);
        if (strcmp(val->name, flag_name) == 0) {
            if (have_flag) {
                ERR_raise_data(ERR_LIB_X509V3, X509V3_R_DUPLICATE_FIELD, "field=%s", val->name);
                return 0;
            }
            int b = 0;
            if (!X509V3_get_value_bool(val, &b))
                return 0;
            *out.flag = b;
            have_flag = true;
        } else if (strcmp(val->name, "pathlen") == 0) {
            // Refusing a second pathlen also keeps the first integer from being overwritten and
            // lost.
            if (*out.pathlen != nullptr) {
                ERR_raise_data(ERR_LIB_X509V3, X509V3_R_DUPLICATE_FIELD, "field=%s", val->name);
                return 0;
            }
            if (!X509V3_get_value_int(val, out.pathlen))
                return 0;
        } else {
            ERR_raise_data(ERR_LIB_X509V3, X509V3_R_INVALID_NAME, "name=%s, value=%s", val->name,
                           val->value != nullptr ? val->value : "");
            return 0;
        }
    }
    return 1;
}

// Only "CA" and "pathlen" are accepted. Whether a path length makes sense without the CA flag is
// not examined, so pathlen:3 on its own is parsed.
void *v2i_BASIC_CONSTRAINTS(const X509V3_EXT_METHOD *, void *, TESSARN_STACK *values)
{
    BASIC_CONSTRAINTS *bc = BASIC_CONSTRAINTS_new();
    if (bc == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
        return nullptr;
    }
    if (!bool_pathlen_from_values("CA", {&bc->ca, &bc->pathlen}, values)) {
        BASIC_CONSTRAINTS_free(bc);
        return nullptr;
    }
    return bc;
}

// The helpers take the address of the local list pointer, so the stack to use afterwards is the
// returned one, not necessarily the one passed in. Null means that adding an entry failed.
TESSARN_STACK *i2v_BASIC_CONSTRAINTS(const X509V3_EXT_METHOD *, void *ext, TESSARN_STACK *list)
{
    const auto *bc = static_cast<const BASIC_CONSTRAINTS *>(ext);
    if (!x509v3_add_bool_value("CA", bc->ca, &list)
        || !x509v3_add_integer_value("pathlen", bc->pathlen, &list))
        return nullptr;
    return list;
}

// Same parsing as basic constraints, with the flag spelled "authority"; an entry named "CA" is
// therefore an unknown name here.
void *v2i_TSRN_BASIC_ATTR_CONSTRAINTS(const X509V3_EXT_METHOD *, void *, TESSARN_STACK *values)
{
    TSRN_BASIC_ATTR_CONSTRAINTS *bc = TSRN_BASIC_ATTR_CONSTRAINTS_new();
    if (bc == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
        return nullptr;
    }
    if (!bool_pathlen_from_values("authority", {&bc->authority, &bc->pathlen}, values)) {
        TSRN_BASIC_ATTR_CONSTRAINTS_free(bc);
        return nullptr;
    }
    return bc;
}

TESSARN_STACK *i2v_TSRN_BASIC_ATTR_CONSTRAINTS(const X509V3_EXT_METHOD *, void *ext,
                                               TESSARN_STACK *list)
{
    const auto *bc = static_cast<const TSRN_BASIC_ATTR_CONSTRAINTS *>(ext);
    if (!x509v3_add_bool_value("authority", bc->authority, &list)
        || !x509v3_add_integer_value("pathlen", bc->pathlen, &list))
        return nullptr;
    return list;
}

// ---- Policy constraints ----

void *v2i_POLICY_CONSTRAINTS(const X509V3_EXT_METHOD *, void *, TESSARN_STACK *values)
{
    POLICY_CONSTRAINTS *pc = POLICY_CONSTRAINTS_new();
    if (pc == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
        return nullptr;
    }
    // Each name selects the address of the field to fill, so the duplicate check and the integer
    // parsing are written once. For requireExplicitPolicy:0, field points at
    // pc->requireExplicitPolicy, which is still null, and then receives the integer 0.
    for (int i = 0; i < TESSARN_sk_num(values); i++) {
        const CONF_VALUE *val = value_at(values, i);
        ASN1_INTEGER **field = nullptr;
        if (strcmp(val->name, "requireExplicitPolicy") == 0)
            field = &pc->requireExplicitPolicy;
        else if (strcmp(val->name, "inhibitPolicyMapping") == 0)
            field = &pc->inhibitPolicyMapping;
        if (field == nullptr) {
            ERR_raise_data(ERR_LIB_X509V3, X509V3_R_INVALID_NAME, "%s", val->name);
            POLICY_CONSTRAINTS_free(pc);
            return nullptr;
        }
        // A non-null field was filled by an earlier entry, since both start out null as optional
        // fields.
        if (*field != nullptr) {
            ERR_raise_data(ERR_LIB_X509V3, X509V3_R_DUPLICATE_FIELD, "field=%s", val->name);
            POLICY_CONSTRAINTS_free(pc);
            return nullptr;
        }
        if (!X509V3_get_value_int(val, field)) {
            POLICY_CONSTRAINTS_free(pc);
            return nullptr;
        }
    }
    // Both fields are optional in the encoding, so an empty list would otherwise produce an empty
    // sequence. At least one constraint is required, and a value of 0 counts because the test is
    // on the pointer.
    if (pc->requireExplicitPolicy == nullptr && pc->inhibitPolicyMapping == nullptr) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_ILLEGAL_EMPTY_EXTENSION);
        POLICY_CONSTRAINTS_free(pc);
        return nullptr;
    }
    return pc;
}

// The labels are for display and differ from the names the parser accepts: "Require Explicit
// Policy" cannot be fed back to v2i_POLICY_CONSTRAINTS.
TESSARN_STACK *i2v_POLICY_CONSTRAINTS(const X509V3_EXT_METHOD *, void *ext, TESSARN_STACK *list)
{
    const auto *pc = static_cast<const POLICY_CONSTRAINTS *>(ext);
    if (!x509v3_add_integer_value("Require Explicit Policy", pc->requireExplicitPolicy, &list)
        || !x509v3_add_integer_value("Inhibit Policy Mapping", pc->inhibitPolicyMapping, &list))
        return nullptr;
    return list;
}

// ---- Extended key usage and its relatives ----

void obj_free(void *p)
{
    ASN1_OBJECT_free(static_cast<ASN1_OBJECT *>(p));
}

// Builds a list of object identifiers in the order given. Duplicates are kept, and an empty list
// gives an empty stack, not an error. The four tables in tsrn_v3_ext_ku share this parser, so it
// must not assume that the identifiers are key purposes.
void *v2i_EXTENDED_KEY_USAGE(const X509V3_EXT_METHOD *, void *, TESSARN_STACK *values)
{
    const int n = TESSARN_sk_num(values);
    // Room for all n entries is reserved up front, so the pushes in the loop do not have to grow
    // the stack.
    TESSARN_STACK *eku = TESSARN_sk_new_reserve(nullptr, n);
    if (eku == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB);
        return nullptr;
    }
    for (int i = 0; i < n; i++) {
        const CONF_VALUE *val = value_at(values, i);
        // A bare word such as serverAuth arrives as a name without a value; when a pair has a
        // value, the value is the identifier and the name is ignored.
        const char *text = val->value != nullptr ? val->value : val->name;
        // The 0 allows registered names as well as dotted numbers, so serverAuth and
        // 1.3.6.1.5.5.7.3.1 give the same object.
        ASN1_OBJECT *obj = OBJ_txt2obj(text, 0);
        if (obj == nullptr) {
            // Releases the identifiers gathered so far together with the stack. The text used in
            // the error below belongs to the input values, so it is still valid.
            TESSARN_sk_pop_free(eku, obj_free);
            ERR_raise_data(ERR_LIB_X509V3, X509V3_R_INVALID_OBJECT_IDENTIFIER, "%s", text);
            return nullptr;
        }
        TESSARN_sk_push(eku, obj);
    }
    return eku;
}

// Entries are added with a null name, the mirror image of the parser reading a bare word.
TESSARN_STACK *i2v_EXTENDED_KEY_USAGE(const X509V3_EXT_METHOD *, void *ext, TESSARN_STACK *list)
{
    const auto *eku = static_cast<const TESSARN_STACK *>(ext);
    for (int i = 0; i < TESSARN_sk_num(eku); i++) {
        // The text form is limited to this buffer of 80 bytes, terminator included.
        char buf[80];
        i2t_ASN1_OBJECT(buf, sizeof(buf), static_cast<const ASN1_OBJECT *>(TESSARN_sk_value(eku, i)));
        if (!X509V3_add_text_value(nullptr, buf, &list))
            return nullptr;
    }
    return list;
}

// ---- Policy mappings ----

void pmap_free(void *p)
{
    POLICY_MAPPING_free(static_cast<POLICY_MAPPING *>(p));
}

void *v2i_POLICY_MAPPINGS(const X509V3_EXT_METHOD *, void *, TESSARN_STACK *values)
{
    const int n = TESSARN_sk_num(values);
    TESSARN_STACK *maps = TESSARN_sk_new_reserve(nullptr, n);
    if (maps == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB);
        return nullptr;
    }
    for (int i = 0; i < n; i++) {
        const CONF_VALUE *val = value_at(values, i);
        // Unlike extended key usage, a bare word is not enough here: both sides must be present
        // before either is converted.
        if (val->name == nullptr || val->value == nullptr) {
            ERR_raise_data(ERR_LIB_X509V3, X509V3_R_INVALID_OBJECT_IDENTIFIER, "%s",
                           val->name != nullptr ? val->name : "");
            TESSARN_sk_pop_free(maps, pmap_free);
            return nullptr;
        }
        ASN1_OBJECT *obj1 = OBJ_txt2obj(val->name, 0);
        ASN1_OBJECT *obj2 = OBJ_txt2obj(val->value, 0);
        // Both conversions run before the test, so one object may exist when the other failed;
        // both are released here because no mapping owns them yet.
        if (obj1 == nullptr || obj2 == nullptr) {
            ASN1_OBJECT_free(obj1);
            ASN1_OBJECT_free(obj2);
            ERR_raise_data(ERR_LIB_X509V3, X509V3_R_INVALID_OBJECT_IDENTIFIER, "%s", val->name);
            TESSARN_sk_pop_free(maps, pmap_free);
            return nullptr;
        }
        POLICY_MAPPING *pmap = POLICY_MAPPING_new();
        if (pmap == nullptr) {
            ASN1_OBJECT_free(obj1);
            ASN1_OBJECT_free(obj2);
            ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
            TESSARN_sk_pop_free(maps, pmap_free);
            return nullptr;
        }
        // The new mapping comes with placeholder objects in its two mandatory fields. They are
        // released before the pointers are replaced, and from then on the mapping owns obj1 and
        // obj2, so freeing it frees them too.
        ASN1_OBJECT_free(pmap->issuerDomainPolicy);
        ASN1_OBJECT_free(pmap->subjectDomainPolicy);
        pmap->issuerDomainPolicy = obj1;
        pmap->subjectDomainPolicy = obj2;
        TESSARN_sk_push(maps, pmap);
    }
    return maps;
}

TESSARN_STACK *i2v_POLICY_MAPPINGS(const X509V3_EXT_METHOD *, void *ext, TESSARN_STACK *list)
{
    const auto *maps = static_cast<const TESSARN_STACK *>(ext);
    for (int i = 0; i < TESSARN_sk_num(maps); i++) {
        const auto *pmap = static_cast<const POLICY_MAPPING *>(TESSARN_sk_value(maps, i));
        // Two separate buffers are needed because both texts have to exist at once for the single
        // add call below.
        char obj1[80], obj2[80];
        i2t_ASN1_OBJECT(obj1, sizeof(obj1), pmap->issuerDomainPolicy);
        i2t_ASN1_OBJECT(obj2, sizeof(obj2), pmap->subjectDomainPolicy);
        if (!X509V3_add_text_value(obj1, obj2, &list))
            return nullptr;
    }
    return list;
}

// ---- TLS feature ----

struct TlsFeatureName {
    long num;
    const char *name;
};
// Shared by the parser and the printer, so a feature added here is both accepted by name and
// printed by name. The numbers must not be negative, because the parser uses -1 for "no match".
constexpr TlsFeatureName kTlsFeatures[] = {{5, "status_request"}, {17, "status_request_v2"}};

void int_free(void *p)
{
    ASN1_INTEGER_free(static_cast<ASN1_INTEGER *>(p));
}

// Accepts a feature by name or by decimal number: "status_request" and "5" both store 5,
// "Status_Request_V2" stores 17, and "70000" is refused as out of range. Order and duplicates are
// kept, and an empty list gives an empty stack.
void *v2i_TLS_FEATURE(const X509V3_EXT_METHOD *, void *, TESSARN_STACK *values)
{
    TESSARN_STACK *tlsf = TESSARN_sk_new_null();
    if (tlsf == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB);
        return nullptr;
    }
    for (int i = 0; i < TESSARN_sk_num(values); i++) {
        const CONF_VALUE *val = value_at(values, i);
        const char *text = val->value != nullptr ? val->value : val->name;
        // Stays negative unless a name matches, which is what sends the text on to the numeric
        // parse.
        long num = -1;
        for (const TlsFeatureName &f : kTlsFeatures)
            if (TESSARN_ascii_casecmp(text, f.name) == 0)
                num = f.num;
        if (num < 0) {
            // TLS extension numbers are 16 bits wide, hence the upper limit of 65535. The sign
            // test is needed again because num now holds whatever the text contained, for instance
            // -3.
            if (!TESSARN_strtol(text, nullptr, 10, &num) || num < 0 || num > 65535) {
                ERR_raise_data(ERR_LIB_X509V3, X509V3_R_INVALID_SYNTAX, "name=%s, value=%s",
                               val->name != nullptr ? val->name : "",
                               val->value != nullptr ? val->value : "");
                TESSARN_sk_pop_free(tlsf, int_free);
                return nullptr;
            }
        }
        ASN1_INTEGER *ai = ASN1_INTEGER_new();
        // The tests run left to right, so each step happens only if the one before it worked. A
        // failed push leaves ai outside the stack, which is why it is freed separately from the
        // list.
        if (ai == nullptr || !ASN1_INTEGER_set(ai, num) || !TESSARN_sk_push(tlsf, ai)) {
            ASN1_INTEGER_free(ai);
            ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
            TESSARN_sk_pop_free(tlsf, int_free);
            return nullptr;
        }
    }
    return tlsf;
}

// Known numbers come out as names and others as decimals, so 5 prints as status_request and 42 as
// "42"; v2i_TLS_FEATURE accepts both forms.
TESSARN_STACK *i2v_TLS_FEATURE(const X509V3_EXT_METHOD *, void *ext, TESSARN_STACK *list)
{
    const auto *tlsf = static_cast<const TESSARN_STACK *>(ext);
    for (int i = 0; i < TESSARN_sk_num(tlsf); i++) {
        const long v = ASN1_INTEGER_get(static_cast<const ASN1_INTEGER *>(TESSARN_sk_value(tlsf, i)));
        const char *name = nullptr;
        for (const TlsFeatureName &f : kTlsFeatures)
            if (f.num == v)
                name = f.name;
        // A 64-bit long needs at most 20 characters with its sign, plus the terminator, so 24
        // bytes are enough. The buffer is declared outside the if block because name may still
        // point into it at the add call.
        char buf[24];
        if (name == nullptr) {
            snprintf(buf, sizeof(buf), "%ld", v);
            name = buf;
        }
        if (!X509V3_add_text_value(nullptr, name, &list))
            return nullptr;
    }
    return list;
}

// ---- Private key usage period and the issuer's signing tool ----

int i2r_PKEY_USAGE_PERIOD(const X509V3_EXT_METHOD *, void *ext, BIO *out, int indent)
{
    const auto *usage = static_cast<const PKEY_USAGE_PERIOD *>(ext);
    // Printing an empty string with width indent produces exactly that many spaces.
    BIO_printf(out, "%*s", indent, "");
    if (usage->notBefore != nullptr) {
        BIO_puts(out, "Not Before: ");
        ASN1_GENERALIZEDTIME_print(out, usage->notBefore);
        if (usage->notAfter != nullptr)
            BIO_puts(out, ", ");
    }
    if (usage->notAfter != nullptr) {
        BIO_puts(out, "Not After: ");
        ASN1_GENERALIZEDTIME_print(out, usage->notAfter);
    }
    return 1;
}

// Copies each value into the matching string of a new record. Names not mentioned keep the empty
// strings they were created with, and a repeated name replaces the earlier text instead of being
// refused as in the constraint parsers.
void *v2i_issuer_sign_tool(const X509V3_EXT_METHOD *, void *, TESSARN_STACK *values)
{
    // The record goes through the generic item functions because it is not among the types given
    // their own new/free pair by TSRN_ITEM_NEW_FREE below. It must be released the same way, with
    // the same item.
    auto *ist = reinterpret_cast<ISSUER_SIGN_TOOL *>(ASN1_item_new(ISSUER_SIGN_TOOL_it()));
    if (ist == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
        return nullptr;
    }
    for (int i = 0; i < TESSARN_sk_num(values); i++) {
        const CONF_VALUE *val = value_at(values, i);
        if (val == nullptr)
            continue;
        // The mandatory strings exist from creation, so field remains null only when the name
        // matched none of the four.
        ASN1_UTF8STRING *field = nullptr;
        if (strcmp(val->name, "signTool") == 0)
            field = ist->signTool;
        else if (strcmp(val->name, "cATool") == 0)
            field = ist->cATool;
        else if (strcmp(val->name, "signToolCert") == 0)
            field = ist->signToolCert;
        else if (strcmp(val->name, "cAToolCert") == 0)
            field = ist->cAToolCert;
        int ok;
        if (field == nullptr) {
            ERR_raise(ERR_LIB_X509V3, ERR_R_PASSED_INVALID_ARGUMENT);
            ok = 0;
        } else {
            ok = val->value != nullptr && ASN1_STRING_set1_data(field, val->value,
                                                                strlen(val->value));
            if (!ok)
                ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
        }
        if (!ok) {
            ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(ist), ISSUER_SIGN_TOOL_it());
            return nullptr;
        }
    }
    return ist;
}

int i2r_issuer_sign_tool(const X509V3_EXT_METHOD *, void *ext, BIO *out, int indent)
{
    const auto *ist = static_cast<const ISSUER_SIGN_TOOL *>(ext);
    if (ist == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    // Pairs each label with its string so that one loop handles all four. The labels are padded to
    // 14 characters to line the values up, and the strings are borrowed from the record.
    const struct {
        const char *label;
        const ASN1_UTF8STRING *s;
    } fields[] = {{"signTool    : ", ist->signTool},
                  {"cATool      : ", ist->cATool},
                  {"signToolCert: ", ist->signToolCert},
                  {"cAToolCert  : ", ist->cAToolCert}};
    bool first = true;
    for (const auto &f : fields) {
        if (f.s == nullptr)
            continue;
        // The newline goes before each printed field except the first, so the output has no
        // trailing newline and a skipped field leaves no blank line.
        if (!first)
            BIO_puts(out, "\n");
        BIO_printf(out, "%*s%s", indent, "", f.label);
        // Written by length, not as a C string, because the data is counted and may contain NUL
        // bytes.
        BIO_write(out, f.s->data, f.s->length);
        first = false;
    }
    return 1;
}

// The three builders fill the table struct by position, so the null entries are placeholders that
// keep the converters in their slots. Being constexpr, they let the tables be set up at compile
// time, with no dependence on start-up order.
constexpr X509V3_EXT_METHOD i2s_method(int nid, ASN1_ITEM_EXP *it, X509V3_EXT_I2S i2s,
                                       X509V3_EXT_S2I s2i)
{
    return {nid, 0, it, nullptr, nullptr, nullptr, nullptr, i2s, s2i,
            nullptr, nullptr, nullptr, nullptr, nullptr};
}

// Differs from i2s_method in using the next two slots, the name/value list converters, and in
// passing flags through.
constexpr X509V3_EXT_METHOD i2v_method(int nid, int flags, ASN1_ITEM_EXP *it,
                                       X509V3_EXT_I2V i2v, X509V3_EXT_V2I v2i)
{
    return {nid, flags, it, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            i2v, v2i, nullptr, nullptr, nullptr};
}

// For extensions whose value is an ASN.1 NULL. Parsing works from a plain or a raw string, while
// the i2r slot writes nothing.
constexpr X509V3_EXT_METHOD null_method(int nid)
{
    return {nid, 0, ASN1_NULL_it, nullptr, nullptr, nullptr, nullptr, i2s_NULL_text,
            s2i_ASN1_NULL, nullptr, nullptr, i2r_nothing, s2i_ASN1_NULL, nullptr};
}

}  // namespace

extern "C" {

// Returns the address of one constant item, so callers share it and must not free it. The 2 is the
// number of templates in kBconsTt, and the size is that of the struct whose offsets those
// templates use.
const ASN1_ITEM *BASIC_CONSTRAINTS_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kBconsTt, 2, nullptr,
                                 sizeof(BASIC_CONSTRAINTS), "BASIC_CONSTRAINTS"};
    return &it;
}

const ASN1_ITEM *TSRN_BASIC_ATTR_CONSTRAINTS_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kBattTt, 2, nullptr,
                                 sizeof(TSRN_BASIC_ATTR_CONSTRAINTS),
                                 "TSRN_BASIC_ATTR_CONSTRAINTS"};
    return &it;
}

const ASN1_ITEM *POLICY_CONSTRAINTS_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kPconsTt, 2, nullptr,
                                 sizeof(POLICY_CONSTRAINTS), "POLICY_CONSTRAINTS"};
    return &it;
}

const ASN1_ITEM *POLICY_MAPPING_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kPmapTt, 2, nullptr,
                                 sizeof(POLICY_MAPPING), "POLICY_MAPPING"};
    return &it;
}

// The SEQUENCE OF types have no struct of their own: the value is the stack itself, so the size is
// 0, the tag is -1, and the single template does the describing. The same pattern serves extended
// key usage and TLS features.
const ASN1_ITEM *POLICY_MAPPINGS_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_PRIMITIVE, -1, &kPmapsTt, 0, nullptr, 0,
                                 "POLICY_MAPPINGS"};
    return &it;
}

const ASN1_ITEM *EXTENDED_KEY_USAGE_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_PRIMITIVE, -1, &kEkuTt, 0, nullptr, 0,
                                 "EXTENDED_KEY_USAGE"};
    return &it;
}

const ASN1_ITEM *TLS_FEATURE_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_PRIMITIVE, -1, &kTlsfTt, 0, nullptr, 0,
                                 "TLS_FEATURE"};
    return &it;
}

const ASN1_ITEM *PKEY_USAGE_PERIOD_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kPkupTt, 2, nullptr,
                                 sizeof(PKEY_USAGE_PERIOD), "PKEY_USAGE_PERIOD"};
    return &it;
}

// The count is 4 here, matching kIstTt; a smaller number would leave the later strings out of the
// encoding.
const ASN1_ITEM *ISSUER_SIGN_TOOL_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kIstTt, 4, nullptr,
                                 sizeof(ISSUER_SIGN_TOOL), "ISSUER_SIGN_TOOL"};
    return &it;
}

// Supplies the _new and _free functions that the parsers above call for these four types. They
// work from the item of the same name, so templates and allocation stay in step.
TSRN_ITEM_NEW_FREE(BASIC_CONSTRAINTS)
TSRN_ITEM_NEW_FREE(TSRN_BASIC_ATTR_CONSTRAINTS)
TSRN_ITEM_NEW_FREE(POLICY_CONSTRAINTS)
TSRN_ITEM_NEW_FREE(POLICY_MAPPING)

char *i2s_ASN1_OCTET_STRING(const X509V3_EXT_METHOD *, const ASN1_OCTET_STRING *oct)
{
    if (oct == nullptr)
        return nullptr;
    return TESSARN_buf2hexstr(oct->data, oct->length);
}

// Turns hexadecimal text, with optional colons between bytes, into an octet string: "01:02:ff"
// becomes three bytes. It works in two passes, first asking for the size with a null buffer, then
// decoding into a buffer of that size. Text shorter than two characters cannot hold one byte and
// gives null.
ASN1_OCTET_STRING *s2i_ASN1_OCTET_STRING(const X509V3_EXT_METHOD *, X509V3_CTX *,
                                         const char *str)
{
    size_t n = 0;
    if (str == nullptr || strlen(str) < 2 || !TESSARN_hexstr2buf_into(nullptr, 0, &n, str, ':'))
        return nullptr;
    // At least one byte is requested, because a zero-size allocation may return null and would
    // then look like a failure.
    auto *buf = static_cast<unsigned char *>(TSRN_malloc(n == 0 ? 1 : n));
    // The second pass writes n again, and this later value becomes the length of the octet string.
    if (buf == nullptr || !TESSARN_hexstr2buf_into(buf, n, &n, str, ':')) {
        TSRN_free(buf);
        return nullptr;
    }
    ASN1_OCTET_STRING *oct = ASN1_OCTET_STRING_new();
    if (oct == nullptr) {
        TSRN_free(buf);
        ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
        return nullptr;
    }
    // Hands buf over to the octet string without copying. From here on it must not be freed
    // separately, whereas the failure paths above still had to release it.
    ASN1_STRING_set0(oct, buf, (int)n);
    return oct;
}

}  // extern "C"

// Without an s2i converter this table can show a CRL number as text but gives no way to build one
// from a configured string; the delta CRL table is the same.
const X509V3_EXT_METHOD tsrn_v3_crl_num = i2s_method(NID_crlNumber, ASN1_INTEGER_it, i2s_integer,
                                                     nullptr);
const X509V3_EXT_METHOD tsrn_v3_delta_crl = i2s_method(NID_deltaCRL, ASN1_INTEGER_it,
                                                       i2s_integer, nullptr);
const X509V3_EXT_METHOD tsrn_v3_inhibit_anyp = i2s_method(NID_inhibitAnyPolicy, ASN1_INTEGER_it,
                                                          i2s_integer, s2i_asn1_int);
// Seven extensions with identical handling, differing only in NID. The array bound is explicit, so
// it must grow with the list; a bound larger than the list would leave zeroed entries at the end.
const X509V3_EXT_METHOD tsrn_v3_ns_ia5_list[7] = {
    i2s_method(NID_nsBaseUrl, ASN1_IA5STRING_it, i2s_ASN1_IA5STRING, s2i_ASN1_IA5STRING),
    i2s_method(NID_nsRevocationUrl, ASN1_IA5STRING_it, i2s_ASN1_IA5STRING, s2i_ASN1_IA5STRING),
    i2s_method(NID_nsCaRevocationUrl, ASN1_IA5STRING_it, i2s_ASN1_IA5STRING, s2i_ASN1_IA5STRING),
    i2s_method(NID_nsRenewalUrl, ASN1_IA5STRING_it, i2s_ASN1_IA5STRING, s2i_ASN1_IA5STRING),
    i2s_method(NID_nsCaPolicyUrl, ASN1_IA5STRING_it, i2s_ASN1_IA5STRING, s2i_ASN1_IA5STRING),
    i2s_method(NID_nsSslServerName, ASN1_IA5STRING_it, i2s_ASN1_IA5STRING, s2i_ASN1_IA5STRING),
    i2s_method(NID_nsComment, ASN1_IA5STRING_it, i2s_ASN1_IA5STRING, s2i_ASN1_IA5STRING),
};
const X509V3_EXT_METHOD tsrn_v3_subject_sign_tool = i2s_method(
    NID_subjectSignTool, ASN1_UTF8STRING_it, i2s_ASN1_UTF8STRING, s2i_ASN1_UTF8STRING);
const X509V3_EXT_METHOD tsrn_v3_audit_identity = i2s_method(
    NID_ac_auditIdentity, ASN1_OCTET_STRING_it, i2s_octets, s2i_octets);
const X509V3_EXT_METHOD tsrn_v3_ct_poison = i2s_method(NID_ct_precert_poison, ASN1_NULL_it,
                                                       i2s_NULL_text, s2i_ASN1_NULL);
// Written out by hand because it fits none of the builders: it parses from a string and has the
// silent i2r function, but offers neither i2s nor r2i.
const X509V3_EXT_METHOD tsrn_v3_ocsp_nocheck = {
    NID_noCheck, 0,       ASN1_NULL_it, nullptr,     nullptr, nullptr, nullptr,
    nullptr,     s2i_ASN1_NULL, nullptr, nullptr, i2r_nothing, nullptr, nullptr};
const X509V3_EXT_METHOD tsrn_v3_null_exts[6] = {
    null_method(NID_noRevAvail),    null_method(NID_sOAIdentifier), null_method(NID_indirectIssuer),
    null_method(NID_noAssertion),   null_method(NID_singleUse),     null_method(NID_groupAC),
};
const X509V3_EXT_METHOD tsrn_v3_bcons = i2v_method(
    NID_basicConstraints, 0, BASIC_CONSTRAINTS_it, i2v_BASIC_CONSTRAINTS, v2i_BASIC_CONSTRAINTS);
const X509V3_EXT_METHOD tsrn_v3_battcons =
    i2v_method(NID_basicAttConstraints, 0, TSRN_BASIC_ATTR_CONSTRAINTS_it,
               i2v_TSRN_BASIC_ATTR_CONSTRAINTS, v2i_TSRN_BASIC_ATTR_CONSTRAINTS);
const X509V3_EXT_METHOD tsrn_v3_policy_constraints =
    i2v_method(NID_policyConstraints, 0, POLICY_CONSTRAINTS_it, i2v_POLICY_CONSTRAINTS,
               v2i_POLICY_CONSTRAINTS);
// Four extensions that are all plain lists of object identifiers, so they share the extended key
// usage item and converters.
const X509V3_EXT_METHOD tsrn_v3_ext_ku[4] = {
    i2v_method(NID_extendedKeyUsage, 0, EXTENDED_KEY_USAGE_it, i2v_EXTENDED_KEY_USAGE,
               v2i_EXTENDED_KEY_USAGE),
    i2v_method(NID_acceptableResponses, 0, EXTENDED_KEY_USAGE_it, i2v_EXTENDED_KEY_USAGE,
               v2i_EXTENDED_KEY_USAGE),
    i2v_method(NID_acceptableCertPolicies, 0, EXTENDED_KEY_USAGE_it, i2v_EXTENDED_KEY_USAGE,
               v2i_EXTENDED_KEY_USAGE),
    i2v_method(NID_acceptablePrivPolicies, 0, EXTENDED_KEY_USAGE_it, i2v_EXTENDED_KEY_USAGE,
               v2i_EXTENDED_KEY_USAGE),
};
const X509V3_EXT_METHOD tsrn_v3_policy_mappings = i2v_method(
    NID_policyMappings, 0, POLICY_MAPPINGS_it, i2v_POLICY_MAPPINGS, v2i_POLICY_MAPPINGS);
const X509V3_EXT_METHOD tsrn_v3_tls_feature =
    i2v_method(NID_tlsfeature, 0, TLS_FEATURE_it, i2v_TLS_FEATURE, v2i_TLS_FEATURE);
// Print-only as far as text goes: there is no string or name/value parser, so the value comes from
// decoding or from code that builds the struct.
const X509V3_EXT_METHOD tsrn_v3_pkey_usage_period = {
    NID_privateKeyUsagePeriod, 0, PKEY_USAGE_PERIOD_it, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, i2r_PKEY_USAGE_PERIOD, nullptr, nullptr};
// Mixes two styles: input is a name/value list through v2i, while output goes straight to the BIO
// through i2r. The multiline flag matches that printer, which puts each field on its own line.
const X509V3_EXT_METHOD tsrn_v3_issuer_sign_tool = {
    NID_issuerSignTool, X509V3_EXT_MULTILINE, ISSUER_SIGN_TOOL_it, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, v2i_issuer_sign_tool, i2r_issuer_sign_tool, nullptr,
    nullptr};
