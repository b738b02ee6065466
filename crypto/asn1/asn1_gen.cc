// Names of ASN.1 types and modifiers used in value texts, and string-type
// masks written as "|"-separated type names.
#include <string.h>
#include <strings.h>

#include <tessarn/asn1.h>
#include <tessarn/conf.h>

#include "internal/ctype.h"

namespace {

constexpr int kGenModifier = 0x10000;

struct TagName {
    const char *name;
    int tag;
};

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

int asn1_str2tag(const char *tagstr, int len)
{
    if (len == -1)
        len = (int)strlen(tagstr);
    for (const TagName &t : kTags)
        if ((int)strlen(t.name) == len && strncasecmp(t.name, tagstr, (size_t)len) == 0)
            return t.tag;
    return -1;
}

int mask_cb(const char *elem, int len, void *arg)
{
    auto *pmask = static_cast<unsigned long *>(arg);
    if (elem == nullptr)
        return 0;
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

}  // namespace

extern "C" int ASN1_str2mask(const char *str, unsigned long *pmask)
{
    *pmask = 0;
    return CONF_parse_list(str, '|', 1, mask_cb, pmask);
}
