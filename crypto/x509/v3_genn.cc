// General names: the GeneralName choice, GeneralNames, OtherName and
// EDIPartyName items, comparison and the kind setter.
#include <stddef.h>

#include <tessarn/asn1.h>
#include <tessarn/objects.h>
#include <tessarn/x509.h>

#include "crypto/x509_algor.h"

namespace {

// Implicit tagging replaces the item's own tag, while explicit tagging wraps the whole encoding in
// an outer one. A CHOICE has no single tag to replace, so templates holding a Name or a
// DirectoryString must use kExp.
constexpr uint32_t kImp = ASN1_TFLG_IMPLICIT;
constexpr uint32_t kExp = ASN1_TFLG_EXPLICIT;

// Rows follow encoding order, and their number must match the count 2 in OTHERNAME_it.
const ASN1_TEMPLATE kOtherNameTt[] = {
    {0, 0, offsetof(OTHERNAME, type_id), "type_id", ASN1_OBJECT_it},
    {kExp, 0, offsetof(OTHERNAME, value), "value", ASN1_ANY_it},
};

// Only the assigner is optional, so edi_party_cmp accepts two values that both lack it but not a
// missing partyName.
const ASN1_TEMPLATE kEdiPartyTt[] = {
    {kExp | ASN1_TFLG_OPTIONAL, 0, offsetof(EDIPARTYNAME, nameAssigner), "nameAssigner",
     DIRECTORYSTRING_it},
    {kExp, 1, offsetof(EDIPARTYNAME, partyName), "partyName", DIRECTORYSTRING_it},
};

// One template per kind, in kind order: the decoder sets the selector to the
// index of the template that matched.
const ASN1_TEMPLATE kGeneralNameTt[] = {
    {kImp, GEN_OTHERNAME, offsetof(GENERAL_NAME, d), "d.otherName", OTHERNAME_it},
    {kImp, GEN_EMAIL, offsetof(GENERAL_NAME, d), "d.rfc822Name", ASN1_IA5STRING_it},
    {kImp, GEN_DNS, offsetof(GENERAL_NAME, d), "d.dNSName", ASN1_IA5STRING_it},
    {kImp, GEN_X400, offsetof(GENERAL_NAME, d), "d.x400Address", ASN1_SEQUENCE_it},
    {kExp, GEN_DIRNAME, offsetof(GENERAL_NAME, d), "d.directoryName", X509_NAME_it},
    {kImp, GEN_EDIPARTY, offsetof(GENERAL_NAME, d), "d.ediPartyName", EDIPARTYNAME_it},
    {kImp, GEN_URI, offsetof(GENERAL_NAME, d), "d.uniformResourceIdentifier",
     ASN1_IA5STRING_it},
    {kImp, GEN_IPADD, offsetof(GENERAL_NAME, d), "d.iPAddress", ASN1_OCTET_STRING_it},
    {kImp, GEN_RID, offsetof(GENERAL_NAME, d), "d.registeredID", ASN1_OBJECT_it},
};

// The offset is 0 because the list is itself the value, not a field inside a structure.
const ASN1_TEMPLATE kGeneralNamesTt = {ASN1_TFLG_SEQUENCE_OF, 0, 0, "GeneralNames",
                                       GENERAL_NAME_it};

// Returns 0 only for equal values. A -1 caused by a null pointer means "not equal" and gives no
// ordering, since swapping the arguments also yields -1.
int edi_party_cmp(const EDIPARTYNAME *a, const EDIPARTYNAME *b)
{
    if (a == nullptr || b == nullptr)
        return -1;
    if (a->nameAssigner != nullptr && b->nameAssigner == nullptr)
        return 1;
    if (a->nameAssigner == nullptr && b->nameAssigner != nullptr)
        return -1;
    // The two checks above leave either both assigners set or both null, so testing one is enough.
    // Two absent assigners count as equal and partyName decides.
    if (a->nameAssigner != nullptr) {
        const int r = ASN1_STRING_cmp(a->nameAssigner, b->nameAssigner);
        if (r != 0)
            return r;
    }
    if (a->partyName == nullptr || b->partyName == nullptr)
        return -1;
    return ASN1_STRING_cmp(a->partyName, b->partyName);
}

int string_cmp(const ASN1_STRING *a, const ASN1_STRING *b)
{
    if (a == nullptr || b == nullptr)
        return -1;
    return ASN1_STRING_cmp(a, b);
}

// The type identifier decides first; the values are compared only under the same type, because the
// type determines what a value means.
int other_name_cmp(const OTHERNAME *a, const OTHERNAME *b)
{
    if (a == nullptr || b == nullptr)
        return -1;
    const int r = OBJ_cmp(a->type_id, b->type_id);
    if (r != 0)
        return r;
    return ASN1_TYPE_cmp(a->value, b->value);
}

}  // namespace

extern "C" {

const ASN1_ITEM *OTHERNAME_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kOtherNameTt, 2, nullptr,
                                 sizeof(OTHERNAME), "OTHERNAME"};
    return &it;
}

const ASN1_ITEM *EDIPARTYNAME_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kEdiPartyTt, 2, nullptr,
                                 sizeof(EDIPARTYNAME), "EDIPARTYNAME"};
    return &it;
}

// For a CHOICE the second field is the offset of the selector, where the SEQUENCE items above
// carry a tag. The count 9 must grow with kGeneralNameTt, or added rows are not covered.
const ASN1_ITEM *GENERAL_NAME_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_CHOICE, offsetof(GENERAL_NAME, type), kGeneralNameTt,
                                 9, nullptr, sizeof(GENERAL_NAME), "GENERAL_NAME"};
    return &it;
}

// This item only wraps one template: -1 stands where a tag would be, and the size is 0 because the
// value is a stack and has no structure of its own.
const ASN1_ITEM *GENERAL_NAMES_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_PRIMITIVE, -1, &kGeneralNamesTt, 0, nullptr, 0,
                                 "GENERAL_NAMES"};
    return &it;
}

TSRN_ITEM_NEW_FREE(GENERAL_NAME)
TSRN_ITEM_NEW_FREE(GENERAL_NAMES)
TSRN_ITEM_NEW_FREE(OTHERNAME)
TSRN_ITEM_NEW_FREE(EDIPARTYNAME)

GENERAL_NAME *GENERAL_NAME_dup(const GENERAL_NAME *a)
{
    return static_cast<GENERAL_NAME *>(ASN1_item_dup(GENERAL_NAME_it(), a));
}

GENERAL_NAME *d2i_GENERAL_NAME(GENERAL_NAME **a, const unsigned char **in, long len)
{
    return reinterpret_cast<GENERAL_NAME *>(tsrn_asn1_item_d2i_replace(
        reinterpret_cast<ASN1_VALUE **>(a), in, len, GENERAL_NAME_it()));
}

int i2d_GENERAL_NAME(const GENERAL_NAME *a, unsigned char **out)
{
    return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(a), out, GENERAL_NAME_it());
}

GENERAL_NAMES *d2i_GENERAL_NAMES(GENERAL_NAMES **a, const unsigned char **in, long len)
{
    return reinterpret_cast<GENERAL_NAMES *>(tsrn_asn1_item_d2i_replace(
        reinterpret_cast<ASN1_VALUE **>(a), in, len, GENERAL_NAMES_it()));
}

int i2d_GENERAL_NAMES(const GENERAL_NAMES *a, unsigned char **out)
{
    return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(a), out, GENERAL_NAMES_it());
}

// Gives 0 for equal names and nonzero otherwise. Names of different kinds are never equal, even
// when their text is the same.
int GENERAL_NAME_cmp(const GENERAL_NAME *a, const GENERAL_NAME *b)
{
    // The kinds must agree before the union is read, since a->type alone picks the member used for
    // both sides.
    if (a == nullptr || b == nullptr || a->type != b->type)
        return -1;
    switch (a->type) {
    case GEN_OTHERNAME:
        return other_name_cmp(a->d.otherName, b->d.otherName);
    case GEN_EMAIL:
    case GEN_DNS:
    case GEN_X400:
    case GEN_URI:
        // These four kinds share a branch because the union keeps their pointers in the same place
        // and each is read as an ASN1_STRING. A kind stored as another type must not be added
        // here.
        return string_cmp(a->d.rfc822Name, b->d.rfc822Name);
    case GEN_DIRNAME:
        return X509_NAME_cmp(a->d.directoryName, b->d.directoryName);
    case GEN_EDIPARTY:
        return edi_party_cmp(a->d.ediPartyName, b->d.ediPartyName);
    case GEN_IPADD:
        return string_cmp(a->d.iPAddress, b->d.iPAddress);
    case GEN_RID:
        if (a->d.registeredID == nullptr || b->d.registeredID == nullptr)
            return -1;
        return OBJ_cmp(a->d.registeredID, b->d.registeredID);
    // With a selector outside the nine kinds there is no known member to compare, so even two
    // identical such names are reported as different.
    default:
        return -1;
    }
}

// Stores the pointer without copying it, so the name takes over the value and the caller must not
// free it afterwards. The void pointer hides its type: it must really be what the kind calls for,
// such as an X509_NAME for GEN_DIRNAME. A value already held is not released here.
void GENERAL_NAME_set0_value(GENERAL_NAME *a, int type, void *value)
{
    if (type >= GEN_OTHERNAME && type <= GEN_RID)
        a->d.ptr = static_cast<char *>(value);
    a->type = type;
}

}  // extern "C"
