// Names of ASN.1 types and modifiers used in value texts, and string-type
// masks written as "|"-separated type names.
#include <string.h>

#include <limits.h>
#include <stdlib.h>

#include <tessarn/asn1.h>
#include <tessarn/conf.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/stack.h>
#include <tessarn/str.h>
#include <tessarn/x509v3.h>

#include "internal/ctype.h"
#include "internal/str.h"

namespace {

// Set in the table values of modifiers such as EXP or FORMAT and clear in those of real types, so
// one bit test tells the two apart.
constexpr int kGenModifier = ASN1_GEN_MODIFIER;

struct TagName {
    const char *name;
    int tag;
};

// Several spellings may share one value. Entries from 0x10001 up are modifiers and must stay equal
// to the kImp to kFormat constants that gen_cb switches on.
constexpr TagName kTags[] = {
    {"BOOL", 1},           {"BOOLEAN", 1},         {"NULL", 5},
    {"INT", 2},            {"INTEGER", 2},         {"ENUM", 10},
    {"ENUMERATED", 10},    {"OID", 6},             {"OBJECT", 6},
    {"UTCTIME", 23},       {"UTC", 23},            {"GENERALIZEDTIME", 24},
    {"GENTIME", 24},       {"OCT", 4},             {"OCTETSTRING", 4},
    {"BITSTR", 3},         {"BITSTRING", 3},       {"UNIVERSALSTRING", 28},
    {"UNIV", 28},          {"IA5", 22},            {"IA5STRING", 22},
    {"UTF8", 12},          {"UTF8String", 12},     {"BMP", 30},
    {"BMPSTRING", 30},     {"VISIBLESTRING", 26},  {"VISIBLE", 26},
    {"PRINTABLESTRING", 19}, {"PRINTABLE", 19},    {"T61", 20},
    {"T61STRING", 20},     {"TELETEXSTRING", 20},  {"GeneralString", 27},
    {"GENSTR", 27},        {"NUMERIC", 18},        {"NUMERICSTRING", 18},
    {"SEQUENCE", 16},      {"SEQ", 16},            {"SET", 17},
    {"EXP", 0x10002},      {"EXPLICIT", 0x10002},  {"IMP", 0x10001},
    {"IMPLICIT", 0x10001}, {"OCTWRAP", 0x10005},   {"SEQWRAP", 0x10006},
    {"SETWRAP", 0x10007},  {"BITWRAP", 0x10004},   {"FORM", 0x10008},
    {"FORMAT", 0x10008},
};

// Returns the tag or modifier value for a name, or -1. The lengths must match exactly before the
// case-insensitive comparison, so "INT" is not taken for a prefix of "INTEGER". A len of -1 means
// tagstr is NUL-terminated; otherwise it may point into a longer list.
int asn1_str2tag(const char *tagstr, int len)
{
    if (len == -1)
        len = (int)strlen(tagstr);
    for (const TagName &t : kTags)
        if ((int)strlen(t.name) == len && TESSARN_ascii_ncasecmp(t.name, tagstr, (size_t)len) == 0)
            return t.tag;
    return -1;
}

// CONF_parse_list callback for ASN1_str2mask that ORs the bit of one type name into the mask.
// Returning 0 stops the list, which happens for an empty element, an unknown name, a modifier or a
// type without a mask bit.
int mask_cb(const char *elem, int len, void *arg)
{
    auto *pmask = static_cast<unsigned long *>(arg);
    if (elem == nullptr)
        return 0;
    // DIR is not in the tag table: it adds a fixed set of several bits at once, and unlike the
    // table names it is matched case-sensitively.
    if (len == 3 && strncmp(elem, "DIR", 3) == 0) {
        *pmask |= 0x2906;
        return 1;
    }
    int tag = asn1_str2tag(elem, len);
    if (tag == -1 || (tag & kGenModifier))
        return 0;
    unsigned long bit = ASN1_tag_mask_bit(tag);
    if (bit == 0)
        return 0;
    *pmask |= bit;
    return 1;
}

constexpr int kImp = 0x10001;
constexpr int kExp = 0x10002;
constexpr int kBitWrap = 0x10004;
constexpr int kOctWrap = 0x10005;
constexpr int kSeqWrap = 0x10006;
constexpr int kSetWrap = 0x10007;
constexpr int kFormat = 0x10008;

// One wrapper header around the value. The len field is the content length, pad included, and is
// filled in by generate once the size of everything inside is known; pad is 1 when a zero byte
// must follow the header.
struct OuterTag {
    int tag;
    int xclass;
    int constructed;
    int pad;
    int len;
};

// What gen_cb collects from one value text. An imp_tag or utype of -1 means not set. The str
// pointer is borrowed from the text being parsed, and outer runs from the outermost wrapper to the
// innermost.
struct GenState {
    int imp_tag = -1;
    int imp_class = -1;
    int utype = -1;
    int format = ASN1_GEN_FORMAT_ASCII;
    const char *str = nullptr;
    OuterTag outer[ASN1_GEN_MAX_OUTER_TAGS] = {};
    int outer_count = 0;
};

/* A tag number with an optional class letter; vlen bounds the element. */
int parse_tagging(const char *vstart, int vlen, int *ptag, int *pclass)
{
    if (vstart == nullptr)
        return 0;
    char *eptr = nullptr;
    long tag_num = (long)strtoul(vstart, &eptr, 10);
    // Digits are read without regard to vlen, so a number that ran past the element is refused.
    if (eptr != nullptr && *eptr != '\0' && eptr > vstart + vlen)
        return 0;
    // strtoul accepts a minus sign, so "-1" arrives here as a negative value and is rejected.
    if ((int)tag_num < 0) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_INVALID_NUMBER);
        return 0;
    }
    *ptag = (int)tag_num;
    // What remains of the element after the digits: for "5A" vlen goes from 2 to 1 and eptr is at
    // 'A', giving application class. A bare "5" leaves 0 and falls back to context-specific.
    vlen -= (int)(eptr - vstart);
    if (vlen > 0) {
        switch (*eptr) {
        case 'U':
            *pclass = V_ASN1_UNIVERSAL;
            break;
        case 'A':
            *pclass = V_ASN1_APPLICATION;
            break;
        case 'P':
            *pclass = V_ASN1_PRIVATE;
            break;
        case 'C':
            *pclass = V_ASN1_CONTEXT_SPECIFIC;
            break;
        default:
            ERR_raise_data(ERR_LIB_ASN1, ASN1_R_INVALID_MODIFIER, "Char=%c", *eptr);
            return 0;
        }
    } else {
        *pclass = V_ASN1_CONTEXT_SPECIFIC;
    }
    return 1;
}

/* Adds an outer tag; a pending implicit tag replaces its tag and class. */
int append_outer(GenState *st, int tag, int xclass, int constructed, int pad, bool imp_ok)
{
    // An explicit tag cannot absorb a pending implicit one, so "IMP:1,EXP:2,..." fails, while the
    // wrappers pass imp_ok as true and take it over.
    if (st->imp_tag != -1 && !imp_ok) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_ILLEGAL_IMPLICIT_TAG);
        return 0;
    }
    if (st->outer_count == ASN1_GEN_MAX_OUTER_TAGS) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_DEPTH_EXCEEDED);
        return 0;
    }
    OuterTag &o = st->outer[st->outer_count++];
    o = {tag, xclass, constructed, pad, 0};
    // The implicit tag is used up by this wrapper and reset, so it does not also hit the inner
    // value. "IMP:3,OCTWRAP,INT:5" gives 83 03 02 01 05: the octet string header is retagged and
    // the integer keeps its own.
    if (st->imp_tag != -1) {
        o.tag = st->imp_tag;
        o.xclass = st->imp_class;
        st->imp_tag = -1;
        st->imp_class = -1;
    }
    return 1;
}

/* One list element: a modifier (continue), or the type with its value (stop). */
int gen_cb(const char *elem, int len, void *arg)
{
    auto *st = static_cast<GenState *>(arg);
    if (elem == nullptr)
        return -1;
    const char *vstart = nullptr;
    int vlen = 0;
    // Only the first colon splits name from value, so later colons belong to the value. For
    // "IMP:1A" the name length becomes 3 and vlen 2.
    for (int i = 0; i < len; i++) {
        if (elem[i] == ':') {
            vstart = elem + i + 1;
            vlen = len - i - 1;
            len = i;
            break;
        }
    }
    int utype = asn1_str2tag(elem, len);
    if (utype == -1) {
        ERR_raise_data(ERR_LIB_ASN1, ASN1_R_UNKNOWN_TAG, "tag=%s", elem);
        return -1;
    }
    // A real type ends the list. Its value runs to the end of the whole text, not just to the next
    // comma, so "UTF8:a,b" yields the string "a,b".
    if (!(utype & kGenModifier)) {
        st->utype = utype;
        st->str = vstart;
        // Without a colon the type has to be the last thing in the text; "NULL" alone is fine, but
        // "INT,5" is an error.
        if (vstart == nullptr && elem[len] != '\0') {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_MISSING_VALUE);
            return -1;
        }
        return 0;
    }
    int tag = 0, xclass = 0;
    switch (utype) {
    case kImp:
        // Two implicit tags in a row would compete for the same header. A second one is accepted
        // only after a wrapper has consumed the first.
        if (st->imp_tag != -1) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_ILLEGAL_NESTED_TAGGING);
            return -1;
        }
        if (!parse_tagging(vstart, vlen, &st->imp_tag, &st->imp_class))
            return -1;
        break;
    case kExp:
        if (!parse_tagging(vstart, vlen, &tag, &xclass)
            || !append_outer(st, tag, xclass, 1, 0, false))
            return -1;
        break;
    case kSeqWrap:
        if (!append_outer(st, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL, 1, 0, true))
            return -1;
        break;
    case kSetWrap:
        if (!append_outer(st, V_ASN1_SET, V_ASN1_UNIVERSAL, 1, 0, true))
            return -1;
        break;
    case kOctWrap:
        if (!append_outer(st, V_ASN1_OCTET_STRING, V_ASN1_UNIVERSAL, 0, 0, true))
            return -1;
        break;
    case kBitWrap:
        // The pad of 1 reserves the unused-bits byte that begins every BIT STRING's content.
        if (!append_outer(st, V_ASN1_BIT_STRING, V_ASN1_UNIVERSAL, 0, 1, true))
            return -1;
        break;
    case kFormat:
        if (vstart == nullptr) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_UNKNOWN_FORMAT);
            return -1;
        }
        // Only the leading characters are compared, because vstart is not terminated at the comma
        // that ends this element.
        if (strncmp(vstart, "ASCII", 5) == 0)
            st->format = ASN1_GEN_FORMAT_ASCII;
        else if (strncmp(vstart, "UTF8", 4) == 0)
            st->format = ASN1_GEN_FORMAT_UTF8;
        else if (strncmp(vstart, "HEX", 3) == 0)
            st->format = ASN1_GEN_FORMAT_HEX;
        else if (strncmp(vstart, "BITLIST", 7) == 0)
            st->format = ASN1_GEN_FORMAT_BITLIST;
        else {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_UNKNOWN_FORMAT);
            return -1;
        }
        break;
    default:
        break;
    }
    return 1;
}

// CONF_parse_list callback for the BITLIST format, setting one numbered bit per element. From
// "1,5" bits 1 and 5 are set, counted from the most significant bit, which makes the byte 0x44.
int bitstr_cb(const char *elem, int len, void *bitstr)
{
    if (elem == nullptr)
        return 0;
    char *eptr = nullptr;
    long bitnum = strtol(elem, &eptr, 10);
    // Something must have been converted, and the number has to end at the element's end or at the
    // end of the text.
    if (eptr == elem || (eptr != nullptr && *eptr != '\0' && eptr != elem + len))
        return 0;
    if (bitnum < 0 || bitnum > INT_MAX) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_INVALID_NUMBER);
        return 0;
    }
    if (!ASN1_BIT_STRING_set_bit(static_cast<ASN1_BIT_STRING *>(bitstr), (int)bitnum, 1)) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_ASN1_LIB);
        return 0;
    }
    return 1;
}

/* A primitive value from its text. */
ASN1_TYPE *str2type(const char *str, int format, int utype)
{
    ASN1_TYPE *atmp = ASN1_TYPE_new();
    if (atmp == nullptr)
        return nullptr;
    if (str == nullptr)
        str = "";
    // Each case records a failure in reason and breaks, so the clean-up below is shared. Clearing
    // add_string keeps the value text out of the error, as is done when the format does not suit
    // the type.
    int reason = 0;
    bool add_string = true;
    switch (utype) {
    case V_ASN1_NULL:
        if (*str != '\0') {
            reason = ASN1_R_ILLEGAL_NULL_VALUE;
            add_string = false;
        }
        break;
    case V_ASN1_BOOLEAN: {
        if (format != ASN1_GEN_FORMAT_ASCII) {
            reason = ASN1_R_NOT_ASCII_FORMAT;
            add_string = false;
            break;
        }
        // The boolean parser expects a configuration entry, so the text is wrapped in a temporary
        // one; the cast only satisfies the field's type.
        CONF_VALUE vtmp = {nullptr, nullptr, const_cast<char *>(str)};
        int b = 0;
        if (!X509V3_get_value_bool(&vtmp, &b))
            reason = ASN1_R_ILLEGAL_BOOLEAN;
        atmp->value.boolean = b;
        break;
    }
    case V_ASN1_INTEGER:
    case V_ASN1_ENUMERATED:
        if (format != ASN1_GEN_FORMAT_ASCII) {
            reason = ASN1_R_INTEGER_NOT_ASCII_FORMAT;
            add_string = false;
            break;
        }
        atmp->value.integer = s2i_ASN1_INTEGER(nullptr, str);
        if (atmp->value.integer == nullptr)
            reason = ASN1_R_ILLEGAL_INTEGER;
        else if (utype == V_ASN1_ENUMERATED)
            atmp->value.integer->type =
                V_ASN1_ENUMERATED | (atmp->value.integer->type & V_ASN1_NEG);
        break;
    case V_ASN1_OBJECT:
        if (format != ASN1_GEN_FORMAT_ASCII) {
            reason = ASN1_R_OBJECT_NOT_ASCII_FORMAT;
            add_string = false;
            break;
        }
        atmp->value.object = OBJ_txt2obj(str, 0);
        if (atmp->value.object == nullptr)
            reason = ASN1_R_ILLEGAL_OBJECT;
        break;
    case V_ASN1_UTCTIME:
    case V_ASN1_GENERALIZEDTIME:
        if (format != ASN1_GEN_FORMAT_ASCII) {
            reason = ASN1_R_TIME_NOT_ASCII_FORMAT;
            add_string = false;
            break;
        }
        atmp->value.asn1_string = ASN1_STRING_type_new(utype);
        if (atmp->value.asn1_string == nullptr
            || !ASN1_STRING_set1_data(atmp->value.asn1_string, str, strlen(str)))
            reason = ERR_R_ASN1_LIB;
        else if (!ASN1_TIME_check(atmp->value.asn1_string))
            reason = ASN1_R_ILLEGAL_TIME_VALUE;
        break;
    case V_ASN1_BMPSTRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_UTF8STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_T61STRING:
    case V_ASN1_VISIBLESTRING:
    case V_ASN1_GENERALSTRING:
    case V_ASN1_UNIVERSALSTRING:
    case V_ASN1_NUMERICSTRING: {
        int inform;
        if (format == ASN1_GEN_FORMAT_ASCII)
            inform = MBSTRING_ASC;
        else if (format == ASN1_GEN_FORMAT_UTF8)
            inform = MBSTRING_UTF8;
        else {
            reason = ASN1_R_ILLEGAL_FORMAT;
            add_string = false;
            break;
        }
        // The mask holds only the requested type, so the text is converted to exactly that string
        // type or the call fails.
        if (ASN1_mbstring_copy(&atmp->value.asn1_string, (const unsigned char *)str, -1,
                               inform, ASN1_tag_mask_bit(utype))
            <= 0)
            reason = ERR_R_ASN1_LIB;
        break;
    }
    case V_ASN1_BIT_STRING:
    case V_ASN1_OCTET_STRING: {
        ASN1_STRING *s = ASN1_STRING_type_new(utype);
        atmp->value.asn1_string = s;
        if (s == nullptr) {
            reason = ERR_R_ASN1_LIB;
            break;
        }
        if (format == ASN1_GEN_FORMAT_HEX) {
            long rdlen = 0;
            unsigned char *rdata = tsrn_hexstr2buf_sep(str, &rdlen);
            if (rdata == nullptr) {
                reason = ASN1_R_ILLEGAL_HEX;
                break;
            }
            // The decoded buffer now belongs to s and is freed along with it.
            ASN1_STRING_set0(s, rdata, (int)rdlen);
        } else if (format == ASN1_GEN_FORMAT_ASCII) {
            if (!ASN1_STRING_set1_data(s, str, strlen(str))) {
                reason = ERR_R_ASN1_LIB;
                break;
            }
        } else if (format == ASN1_GEN_FORMAT_BITLIST && utype == V_ASN1_BIT_STRING) {
            if (CONF_parse_list(str, ',', 1, bitstr_cb, s) <= 0)
                reason = ASN1_R_LIST_ERROR;
            // Leaves before the unused-bits flags are set, since those apply to whole-byte content
            // and a bit list may end partway through a byte.
            break;
        } else {
            reason = ASN1_R_ILLEGAL_BITSTRING_FORMAT;
            add_string = false;
            break;
        }
        if (utype == V_ASN1_BIT_STRING) {
            // Marks the bit string as having zero unused bits, so that trailing zero bits in the
            // given bytes are kept when it is encoded.
            s->flags &= ~(ASN1_STRING_FLAG_BITS_LEFT | 0x07);
            s->flags |= ASN1_STRING_FLAG_BITS_LEFT;
        }
        break;
    }
    default:
        reason = ASN1_R_UNSUPPORTED_TYPE;
        break;
    }
    // Set before the failure check so that ASN1_TYPE_free knows which kind of value it holds and
    // can release a partly built one.
    atmp->type = utype;
    if (reason != 0) {
        ERR_raise(ERR_LIB_ASN1, reason);
        if (add_string)
            ERR_add_error_data(2, "string=", str);
        ASN1_TYPE_free(atmp);
        return nullptr;
    }
    return atmp;
}

ASN1_TYPE *generate(const char *str, X509V3_CTX *cnf, int depth, int *perr);

void type_free_cb(void *p) { ASN1_TYPE_free(static_cast<ASN1_TYPE *>(p)); }

/* A SEQUENCE or SET whose members are the values of a section. */
ASN1_TYPE *gen_section(int utype, const char *section, X509V3_CTX *cnf, int depth)
{
    ASN1_TYPE *ret = nullptr;
    TESSARN_STACK *sect = nullptr;
    unsigned char *der = nullptr;
    TESSARN_STACK *sk = TESSARN_sk_new_null();
    if (sk == nullptr)
        return nullptr;
    // No section name is allowed and gives an empty SEQUENCE or SET.
    if (section != nullptr) {
        sect = X509V3_get_section(cnf, section);
        if (sect == nullptr)
            goto done;
        for (int i = 0; i < TESSARN_sk_num(sect); i++) {
            auto *v = static_cast<CONF_VALUE *>(TESSARN_sk_value(sect, i));
            int err = 0;
            // Every member goes back through generate one level deeper, and the depth limit there
            // stops sections that refer to each other. Only the entry's value is used; its name is
            // ignored.
            ASN1_TYPE *typ = generate(v->value, cnf, depth + 1, &err);
            if (typ == nullptr) {
                if (err != 0)
                    ERR_raise(ERR_LIB_ASN1, err);
                goto done;
            }
            // The stack owns a member only once the push has succeeded, so on failure it is freed
            // by hand.
            if (!TESSARN_sk_push(sk, typ)) {
                ASN1_TYPE_free(typ);
                goto done;
            }
        }
    }
    {
        int derlen = utype == V_ASN1_SET ? i2d_ASN1_SET_ANY(sk, &der)
                                         : i2d_ASN1_SEQUENCE_ANY(sk, &der);
        if (derlen < 0)
            goto done;
        ret = ASN1_TYPE_new();
        ASN1_STRING *s = ASN1_STRING_type_new(utype);
        if (ret == nullptr || s == nullptr) {
            ASN1_STRING_free(s);
            ASN1_TYPE_free(ret);
            ret = nullptr;
            goto done;
        }
        ASN1_STRING_set0(s, der, derlen);
        // The string has taken over the buffer, so the pointer is cleared to keep the clean-up at
        // done from freeing it a second time.
        der = nullptr;
        ret->type = utype;
        ret->value.asn1_string = s;
    }
done:
    TSRN_free(der);
    TESSARN_sk_pop_free(sk, type_free_cb);
    X509V3_section_free(cnf, sect);
    return ret;
}

// Parses the text into a GenState, builds the bare value, and if tags were asked for re-encodes it
// with the new headers and decodes the result. Errors set in *perr are left for the caller to
// raise; a null return with *perr at 0 means a later step failed.
ASN1_TYPE *generate(const char *str, X509V3_CTX *cnf, int depth, int *perr)
{
    *perr = 0;
    GenState st;
    // gen_cb returns 0 when it reaches a type, so any other result is an error or a list holding
    // nothing but modifiers.
    if (CONF_parse_list(str, ',', 1, gen_cb, &st) != 0 || st.utype == -1) {
        *perr = ASN1_R_UNKNOWN_TAG;
        return nullptr;
    }
    ASN1_TYPE *ret;
    if (st.utype == V_ASN1_SEQUENCE || st.utype == V_ASN1_SET) {
        if (cnf == nullptr) {
            *perr = ASN1_R_SEQUENCE_OR_SET_NEEDS_CONFIG;
            return nullptr;
        }
        if (depth >= ASN1_GEN_MAX_DEPTH) {
            *perr = ASN1_R_ILLEGAL_NESTED_TAGGING;
            return nullptr;
        }
        ret = gen_section(st.utype, st.str, cnf, depth);
    } else {
        ret = str2type(st.str, st.format, st.utype);
    }
    if (ret == nullptr)
        return nullptr;
    // Without tagging the value is returned as built, and the encode and decode round trip is
    // skipped.
    if (st.imp_tag == -1 && st.outer_count == 0)
        return ret;

    unsigned char *orig_der = nullptr;
    int len = i2d_ASN1_TYPE(ret, &orig_der);
    ASN1_TYPE_free(ret);
    ret = nullptr;
    if (len <= 0) {
        TSRN_free(orig_der);
        return nullptr;
    }
    const unsigned char *content = orig_der;
    long content_len = len;
    int hdr_constructed = 0;
    long hdr_len = 0;
    // Drops the value's own header so the implicit one can take its place. "IMP:1,INT:5" turns 02
    // 01 05 into 81 01 05.
    if (st.imp_tag != -1) {
        const unsigned char *p = orig_der;
        int hdr_tag = 0, hdr_class = 0;
        int r = ASN1_get_object(&p, &hdr_len, &hdr_tag, &hdr_class, len);
        if (r & 0x80) {
            TSRN_free(orig_der);
            return nullptr;
        }
        // This is the constructed, indefinite-length form. The value 2 makes ASN1_put_object write
        // that form again, and the length is zeroed because none is stated.
        if (r == 0x21) {
            hdr_constructed = 2;
            hdr_len = 0;
        } else {
            hdr_constructed = (r & V_ASN1_CONSTRUCTED) ? 1 : 0;
        }
        content = p;
        content_len = len - (long)(p - orig_der);
        // Universal SEQUENCE and SET are always constructed, so the bit is forced on even if the
        // replaced header was primitive.
        if (st.imp_class == V_ASN1_UNIVERSAL
            && (st.imp_tag == V_ASN1_SEQUENCE || st.imp_tag == V_ASN1_SET))
            hdr_constructed = hdr_constructed == 2 ? 2 : 1;
        /* the length octets of an indefinite form take as much room as a zero length */
        len = ASN1_object_size(0, (int)hdr_len, st.imp_tag);
        if (len < 0) {
            TSRN_free(orig_der);
            return nullptr;
        }
        // Adds nothing when the stated length covers all the content; for the indefinite form
        // hdr_len is 0, so the whole remainder is added.
        len += (int)(content_len - hdr_len);
    }
    // Sizes go from the innermost wrapper outwards, since each header's length depends on all it
    // encloses. For "EXP:2,OCTWRAP,INT:5" the integer takes 3 bytes, the octet string 5 and the
    // explicit tag 7.
    for (int i = st.outer_count - 1; i >= 0; i--) {
        OuterTag &o = st.outer[i];
        o.len = len + o.pad;
        len = ASN1_object_size(o.constructed, o.len, o.tag);
        if (len < 0) {
            TSRN_free(orig_der);
            return nullptr;
        }
    }
    auto *new_der = static_cast<unsigned char *>(TSRN_malloc((size_t)len));
    if (new_der != nullptr) {
        unsigned char *p = new_der;
        // Headers are written outermost first, the reverse of the sizing pass: the same example
        // gives A2 05, then 04 03, then the 3 integer bytes.
        for (int i = 0; i < st.outer_count; i++) {
            const OuterTag &o = st.outer[i];
            ASN1_put_object(&p, o.constructed, o.len, o.tag, o.xclass);
            if (o.pad)
                *p++ = 0;
        }
        if (st.imp_tag != -1)
            ASN1_put_object(&p, hdr_constructed, (int)hdr_len, st.imp_tag, st.imp_class);
        memcpy(p, content, (size_t)content_len);
        const unsigned char *cp = new_der;
        // Decoding the finished bytes gives the caller an ASN1_TYPE that matches the new outer
        // tag; if they do not decode, the result is null.
        ret = d2i_ASN1_TYPE(nullptr, &cp, len);
    }
    TSRN_free(orig_der);
    TSRN_free(new_der);
    return ret;
}

}  // namespace

// Entry point at depth 0, raising whatever code generate left in err. A null cnf works for simple
// types, but SEQUENCE and SET need one to look up their section. The caller frees the result.
extern "C" ASN1_TYPE *ASN1_generate_v3(const char *str, X509V3_CTX *cnf)
{
    int err = 0;
    ASN1_TYPE *ret = generate(str, cnf, 0, &err);
    if (err != 0)
        ERR_raise(ERR_LIB_ASN1, err);
    return ret;
}

extern "C" ASN1_TYPE *ASN1_generate_nconf(const char *str, CONF *nconf)
{
    if (nconf == nullptr)
        return ASN1_generate_v3(str, nullptr);
    // The context lives only for this call and serves to make the configuration's sections
    // reachable.
    X509V3_CTX ctx = {};
    X509V3_set_nconf(&ctx, nconf);
    return ASN1_generate_v3(str, &ctx);
}

extern "C" int ASN1_str2mask(const char *str, unsigned long *pmask)
{
    *pmask = 0;
    // The mask is cleared first and filled in as names are read, so after a failure it still holds
    // the bits of the names before the bad one; callers should check the result before using it.
    return CONF_parse_list(str, '|', 1, mask_cb, pmask);
}
