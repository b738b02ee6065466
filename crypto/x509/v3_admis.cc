// The professional-admission extension: an optional admission authority
// and a list of admissions, each naming authorities and profession
// information (items, OIDs, registration number).
#include <stddef.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/objects.h>
#include <tessarn/x509.h>
#include <tessarn/x509v3.h>

#include "crypto/x509_algor.h"
#include "internal/obj_nids.h"
#include "v3_methods.h"

namespace {

// Describes the admission extension to the ASN.1 code as nested templates and prints a decoded
// value as indented text. Each template array is wrapped by an item function, and the items refer
// to one another from ADMISSION_SYNTAX down to NAMING_AUTHORITY. Printing follows the same
// nesting, from the list of admissions through their professions to naming authorities and OIDs. A
// failed write ends the printing with 0 and leaves the text written so far in the BIO. The method
// table at the end ties item and printer to the extension's NID.
constexpr uint32_t kOpt = ASN1_TFLG_OPTIONAL;
constexpr uint32_t kExpOpt = ASN1_TFLG_EXPLICIT | ASN1_TFLG_OPTIONAL;
constexpr uint32_t kSeqOf = ASN1_TFLG_SEQUENCE_OF;

// The fields are optional and carry no tags of their own, so the decoder tells them apart by their
// types. Their order here is the order in the encoding.
const ASN1_TEMPLATE kNamingAuthorityTt[] = {
    {kOpt, 0, offsetof(NAMING_AUTHORITY, namingAuthorityId), "namingAuthorityId",
     ASN1_OBJECT_it},
    {kOpt, 0, offsetof(NAMING_AUTHORITY, namingAuthorityUrl), "namingAuthorityUrl",
     ASN1_IA5STRING_it},
    {kOpt, 0, offsetof(NAMING_AUTHORITY, namingAuthorityText), "namingAuthorityText",
     DIRECTORYSTRING_it},
};

// Both lists begin with the same SEQUENCE tag. This stays unambiguous because professionItems is
// required and comes first, so a second list can only be professionOIDs.
const ASN1_TEMPLATE kProfessionInfoTt[] = {
    {kExpOpt, 0, offsetof(PROFESSION_INFO, namingAuthority), "namingAuthority",
     NAMING_AUTHORITY_it},
    {kSeqOf, 0, offsetof(PROFESSION_INFO, professionItems), "professionItems",
     DIRECTORYSTRING_it},
    {kSeqOf | kOpt, 0, offsetof(PROFESSION_INFO, professionOIDs), "professionOIDs",
     ASN1_OBJECT_it},
    {kOpt, 0, offsetof(PROFESSION_INFO, registrationNumber), "registrationNumber",
     ASN1_PRINTABLESTRING_it},
    {kOpt, 0, offsetof(PROFESSION_INFO, addProfessionInfo), "addProfessionInfo",
     ASN1_OCTET_STRING_it},
};

// The explicit tags 0 and 1 are needed: a namingAuthority and the professionInfos list both begin
// with a SEQUENCE tag, so without them a missing authority could not be recognised.
const ASN1_TEMPLATE kAdmissionsTt[] = {
    {kExpOpt, 0, offsetof(ADMISSIONS, admissionAuthority), "admissionAuthority",
     GENERAL_NAME_it},
    {kExpOpt, 1, offsetof(ADMISSIONS, namingAuthority), "namingAuthority", NAMING_AUTHORITY_it},
    {kSeqOf, 0, offsetof(ADMISSIONS, professionInfos), "professionInfos", PROFESSION_INFO_it},
};

// No explicit tag is needed here, since the alternatives of a GENERAL_NAME have context tags while
// contentsOfAdmissions begins with a universal SEQUENCE tag.
const ASN1_TEMPLATE kAdmissionSyntaxTt[] = {
    {kOpt, 0, offsetof(ADMISSION_SYNTAX, admissionAuthority), "admissionAuthority",
     GENERAL_NAME_it},
    {kSeqOf, 0, offsetof(ADMISSION_SYNTAX, contentsOfAdmissions), "contentsOfAdmissions",
     ADMISSIONS_it},
};

// "long name (dotted)" or just the dotted form when the OID has no name.
int oid_print(BIO *out, const ASN1_OBJECT *obj)
{
    char dotted[128];
    // The final 1 asks for the dotted numbers even when the OID has a name, because the name is
    // printed separately.
    OBJ_obj2txt(dotted, sizeof(dotted), obj, 1);
    const int nid = OBJ_obj2nid(obj);
    const char *ln = nid != NID_undef ? OBJ_nid2ln(nid) : nullptr;
    const bool named = ln != nullptr;
    return BIO_printf(out, "%s%s%s%s", named ? ln : "", named ? " (" : "", dotted,
                      named ? ")" : "")
           > 0;
}

// Prints a header at indent and each field that is present two columns deeper. Text comes before
// URL, unlike in the encoding. The "%*s" with an empty string writes indent spaces.
int i2r_NAMING_AUTHORITY(const NAMING_AUTHORITY *na, BIO *out, int indent)
{
    if (na == nullptr
        || (na->namingAuthorityId == nullptr && na->namingAuthorityText == nullptr
            && na->namingAuthorityUrl == nullptr))
        return 0;
    if (BIO_printf(out, "%*snamingAuthority:\n", indent, "") <= 0)
        return 0;
    if (na->namingAuthorityId != nullptr) {
        if (BIO_printf(out, "%*s  namingAuthorityId: ", indent, "") <= 0
            || !oid_print(out, na->namingAuthorityId) || BIO_puts(out, "\n") <= 0)
            return 0;
    }
    if (na->namingAuthorityText != nullptr) {
        if (BIO_printf(out, "%*s  namingAuthorityText: ", indent, "") <= 0
            || ASN1_STRING_print(out, na->namingAuthorityText) <= 0 || BIO_puts(out, "\n") <= 0)
            return 0;
    }
    if (na->namingAuthorityUrl != nullptr) {
        if (BIO_printf(out, "%*s  namingAuthorityUrl: ", indent, "") <= 0
            || ASN1_STRING_print(out, na->namingAuthorityUrl) <= 0 || BIO_puts(out, "\n") <= 0)
            return 0;
    }
    return 1;
}

// Prints one profession under the number the caller gives it. The header stands at indent + 2,
// labels at indent + 4 and list values at indent + 6, so an indent of 8 gives columns 10, 12 and
// 14. addProfessionInfo is decoded but has no line here.
int profession_info_print(const PROFESSION_INFO *pinfo, int number, BIO *out, int indent)
{
    if (BIO_printf(out, "%*s  Profession Info Entry %0d:\n", indent, "", number) <= 0)
        return 0;
    if (pinfo->registrationNumber != nullptr) {
        if (BIO_printf(out, "%*s    registrationNumber: ", indent, "") <= 0
            || ASN1_STRING_print(out, pinfo->registrationNumber) <= 0
            || BIO_puts(out, "\n") <= 0)
            return 0;
    }
    // i2r_NAMING_AUTHORITY puts its header exactly at the indent it gets, so the 4 lines it up
    // with registrationNumber.
    if (pinfo->namingAuthority != nullptr
        && !i2r_NAMING_AUTHORITY(pinfo->namingAuthority, out, indent + 4))
        return 0;
    if (pinfo->professionItems != nullptr) {
        if (BIO_printf(out, "%*s    Info Entries:\n", indent, "") <= 0)
            return 0;
        for (int k = 0; k < TESSARN_sk_num(pinfo->professionItems); k++) {
            const auto *val =
                static_cast<const ASN1_STRING *>(TESSARN_sk_value(pinfo->professionItems, k));
            if (BIO_printf(out, "%*s      ", indent, "") <= 0 || ASN1_STRING_print(out, val) <= 0
                || BIO_puts(out, "\n") <= 0)
                return 0;
        }
    }
    if (pinfo->professionOIDs != nullptr) {
        if (BIO_printf(out, "%*s    Profession OIDs:\n", indent, "") <= 0)
            return 0;
        for (int k = 0; k < TESSARN_sk_num(pinfo->professionOIDs); k++) {
            const auto *obj =
                static_cast<const ASN1_OBJECT *>(TESSARN_sk_value(pinfo->professionOIDs, k));
            if (BIO_printf(out, "%*s      ", indent, "") <= 0 || !oid_print(out, obj)
                || BIO_puts(out, "\n") <= 0)
                return 0;
        }
    }
    return 1;
}

// Expects a non-null ADMISSION_SYNTAX in the untyped pointer. The authority of the whole extension
// is printed first at the outer level, then each admission as a numbered entry, counted from 1,
// with its own optional authorities before its professions.
int i2r_ADMISSION_SYNTAX(const X509V3_EXT_METHOD *, void *in, BIO *out, int indent)
{
    const auto *admission = static_cast<const ADMISSION_SYNTAX *>(in);
    if (admission->admissionAuthority != nullptr) {
        if (BIO_printf(out, "%*sadmissionAuthority:\n", indent, "") <= 0
            || BIO_printf(out, "%*s  ", indent, "") <= 0
            || GENERAL_NAME_print(out, admission->admissionAuthority) <= 0
            || BIO_printf(out, "\n") <= 0)
            return 0;
    }
    for (int i = 0; i < TESSARN_sk_num(admission->contentsOfAdmissions); i++) {
        const auto *entry =
            static_cast<const ADMISSIONS *>(TESSARN_sk_value(admission->contentsOfAdmissions, i));
        if (BIO_printf(out, "%*sEntry %0d:\n", indent, "", 1 + i) <= 0)
            return 0;
        if (entry->admissionAuthority != nullptr) {
            if (BIO_printf(out, "%*s  admissionAuthority:\n", indent, "") <= 0
                || BIO_printf(out, "%*s    ", indent, "") <= 0
                || GENERAL_NAME_print(out, entry->admissionAuthority) <= 0
                || BIO_printf(out, "\n") <= 0)
                return 0;
        }
        // Two columns more place the authority below its "Entry" header.
        if (entry->namingAuthority != nullptr
            && !i2r_NAMING_AUTHORITY(entry->namingAuthority, out, indent + 2))
            return 0;
        for (int j = 0; j < TESSARN_sk_num(entry->professionInfos); j++) {
            const auto *pinfo =
                static_cast<const PROFESSION_INFO *>(TESSARN_sk_value(entry->professionInfos, j));
            // The indent goes on unchanged because profession_info_print adds the extra columns
            // itself.
            if (!profession_info_print(pinfo, 1 + j, out, indent))
                return 0;
        }
    }
    return 1;
}

}  // namespace

extern "C" {

// The 3 is the number of templates in kNamingAuthorityTt and has to change with the array. The
// item is static, so the returned pointer stays valid.
const ASN1_ITEM *NAMING_AUTHORITY_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kNamingAuthorityTt, 3,
                                 nullptr, sizeof(NAMING_AUTHORITY), "NAMING_AUTHORITY"};
    return &it;
}

// The 5 must match the length of kProfessionInfoTt; a template beyond the count would not take
// part in encoding or decoding.
const ASN1_ITEM *PROFESSION_INFO_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kProfessionInfoTt, 5,
                                 nullptr, sizeof(PROFESSION_INFO), "PROFESSION_INFO"};
    return &it;
}

// Joins the three templates of one admission; their professionInfos list leads on to
// PROFESSION_INFO_it.
const ASN1_ITEM *ADMISSIONS_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kAdmissionsTt, 3, nullptr,
                                 sizeof(ADMISSIONS), "ADMISSIONS"};
    return &it;
}

// The outermost item, which the method table names as the type of the whole extension.
const ASN1_ITEM *ADMISSION_SYNTAX_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kAdmissionSyntaxTt, 2,
                                 nullptr, sizeof(ADMISSION_SYNTAX), "ADMISSION_SYNTAX"};
    return &it;
}

TSRN_ITEM_NEW_FREE(NAMING_AUTHORITY)
TSRN_ITEM_NEW_FREE(PROFESSION_INFO)
TSRN_ITEM_NEW_FREE(ADMISSIONS)
TSRN_ITEM_NEW_FREE(ADMISSION_SYNTAX)

}  // extern "C"

// The slots are filled by position, so the nullptr entries must keep their places. The item
// describes the type, and the i2r slot holds the printer. The slot for building from configuration
// values is empty, so this table offers no such builder.
const X509V3_EXT_METHOD tsrn_v3_admission = {
    NID_x509ExtAdmission, 0, ADMISSION_SYNTAX_it, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, i2r_ADMISSION_SYNTAX, nullptr, nullptr};
