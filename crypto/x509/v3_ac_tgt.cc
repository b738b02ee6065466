// Attribute-certificate extensions that name certificates and authorities:
// targeting information, issued on behalf of, authority attribute
// identifiers, role specification certificate identifiers and attribute
// descriptors, with their records and printers.
#include <stddef.h>
#include <stdint.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/x509.h>
#include <tessarn/x509v3.h>

#include "crypto/evp_pkey.h"
#include "crypto/x509_algor.h"
#include "crypto/x509_cert.h"
#include "internal/obj_nids.h"
#include "v3_ac_local.h"
#include "v3_methods.h"

namespace {

// Describes the ASN.1 layout of attribute-certificate extensions about targets, delegation, roles
// and attribute descriptors, and prints their decoded values as indented text. Template tables map
// struct fields to tags and offsets, item functions wrap those tables, and each X509V3_EXT_METHOD
// at the end pairs an item with an i2r printer. A printer gets its value as a void pointer, so its
// cast must agree with the item named in the same method. Printers return 1 on success and 0 on
// failure; they write straight to the BIO, so text written before a failure stays there.
constexpr uint32_t kImp = ASN1_TFLG_IMPLICIT;
constexpr uint32_t kExp = ASN1_TFLG_EXPLICIT;
constexpr uint32_t kOpt = ASN1_TFLG_OPTIONAL;
// A field with this flag holds a pointer to a stack of elements, which is why the printers below
// walk such values with TESSARN_sk_num and TESSARN_sk_value.
constexpr uint32_t kSeqOf = ASN1_TFLG_SEQUENCE_OF;

// The two optional fields carry no tag of their own. The decoder can still tell them apart,
// because a GENERAL_NAME starts with a context tag and the digest info is a SEQUENCE.
const ASN1_TEMPLATE kTargetCertTt[] = {
    {0, 0, offsetof(TSRN_TARGET_CERT, targetCertificate), "targetCertificate",
     TSRN_ISSUER_SERIAL_it},
    {kOpt, 0, offsetof(TSRN_TARGET_CERT, targetName), "targetName", GENERAL_NAME_it},
    {kOpt, 0, offsetof(TSRN_TARGET_CERT, certDigestInfo), "certDigestInfo",
     TSRN_OBJECT_DIGEST_INFO_it},
};
// GENERAL_NAME is itself a CHOICE, and ASN.1 does not allow an implicit tag on a CHOICE, so the
// first two rows must be explicit. The target certificate is a SEQUENCE and can take an implicit
// tag. Row order matters as well: the selector in TSRN_TARGET holds the row index, so the
// TSRN_TGT_ constants have to follow it.
const ASN1_TEMPLATE kTargetTt[] = {
    {kExp, 0, offsetof(TSRN_TARGET, choice.targetName), "choice.targetName", GENERAL_NAME_it},
    {kExp, 1, offsetof(TSRN_TARGET, choice.targetGroup), "choice.targetGroup", GENERAL_NAME_it},
    {kImp, 2, offsetof(TSRN_TARGET, choice.targetCert), "choice.targetCert",
     TSRN_TARGET_CERT_it},
};
// A lone template rather than an array: the type is a bare list with no struct around it, so the
// offset is 0 and the decoded value is the stack itself.
const ASN1_TEMPLATE kTargetsTt = {kSeqOf, 0, 0, "TSRN_TARGETS", TSRN_TARGET_it};
// The elements are themselves lists, so the decoded extension is a stack of stacks, and
// i2r_targeting needs two nested loops.
const ASN1_TEMPLATE kTargetingTt = {kSeqOf, 0, 0, "TSRN_TARGETING_INFORMATION", TSRN_TARGETS_it};
const ASN1_TEMPLATE kAaidTt = {kSeqOf, 0, 0, "TSRN_AUTHORITY_ATTRIBUTE_ID_SYNTAX",
                               TSRN_ISSUER_SERIAL_it};
// Tags 0 and 1 are explicit because they wrap a CHOICE. Tags 2 and 3 replace the INTEGER and
// SEQUENCE tags, and either field may be missing, which leaves its pointer null for i2r_role_spec
// to test.
const ASN1_TEMPLATE kRoleSpecTt[] = {
    {kExp, 0, offsetof(TSRN_ROLE_SPEC_CERT_ID, roleName), "roleName", GENERAL_NAME_it},
    {kExp, 1, offsetof(TSRN_ROLE_SPEC_CERT_ID, roleCertIssuer), "roleCertIssuer",
     GENERAL_NAME_it},
    {kImp | kOpt, 2, offsetof(TSRN_ROLE_SPEC_CERT_ID, roleCertSerialNumber),
     "roleCertSerialNumber", ASN1_INTEGER_it},
    {kImp | kOpt | kSeqOf, 3, offsetof(TSRN_ROLE_SPEC_CERT_ID, roleCertLocator),
     "roleCertLocator", GENERAL_NAME_it},
};
const ASN1_TEMPLATE kRoleSpecSyntaxTt = {kSeqOf, 0, 0, "TSRN_ROLE_SPEC_CERT_ID_SYNTAX",
                                         TSRN_ROLE_SPEC_CERT_ID_it};
const ASN1_TEMPLATE kHashTt[] = {
    {0, 0, offsetof(TSRN_HASH, algorithmIdentifier), "algorithmIdentifier", X509_ALGOR_it},
    {kOpt, 0, offsetof(TSRN_HASH, hashValue), "hashValue", ASN1_BIT_STRING_it},
};
const ASN1_TEMPLATE kPointerTt[] = {
    {kSeqOf, 0, offsetof(TSRN_INFO_SYNTAX_POINTER, name), "name", GENERAL_NAME_it},
    {kOpt, 0, offsetof(TSRN_INFO_SYNTAX_POINTER, hash), "hash", TSRN_HASH_it},
};
// The alternatives need no tags: a directory string has a string tag and a pointer record has a
// SEQUENCE tag. The row order gives the selector values tested in i2r_info_syntax.
const ASN1_TEMPLATE kInfoSyntaxTt[] = {
    {0, 0, offsetof(TSRN_INFO_SYNTAX, choice.content), "choice.content", DIRECTORYSTRING_it},
    {0, 0, offsetof(TSRN_INFO_SYNTAX, choice.pointer), "choice.pointer",
     TSRN_INFO_SYNTAX_POINTER_it},
};
const ASN1_TEMPLATE kPrivPolicyTt[] = {
    {0, 0, offsetof(TSRN_PRIVILEGE_POLICY_ID, privilegePolicy), "privilegePolicy",
     ASN1_OBJECT_it},
    {0, 0, offsetof(TSRN_PRIVILEGE_POLICY_ID, privPolSyntax), "privPolSyntax",
     TSRN_INFO_SYNTAX_it},
};
// Both optional strings are UTF8String, so only the tags 0 and 1 show which one is present when
// the other is left out.
const ASN1_TEMPLATE kDescriptorTt[] = {
    {0, 0, offsetof(TSRN_ATTRIBUTE_DESCRIPTOR, identifier), "identifier", ASN1_OBJECT_it},
    {0, 0, offsetof(TSRN_ATTRIBUTE_DESCRIPTOR, attributeSyntax), "attributeSyntax",
     ASN1_OCTET_STRING_it},
    {kImp | kOpt, 0, offsetof(TSRN_ATTRIBUTE_DESCRIPTOR, name), "name", ASN1_UTF8STRING_it},
    {kImp | kOpt, 1, offsetof(TSRN_ATTRIBUTE_DESCRIPTOR, description), "description",
     ASN1_UTF8STRING_it},
    {0, 0, offsetof(TSRN_ATTRIBUTE_DESCRIPTOR, dominationRule), "dominationRule",
     TSRN_PRIVILEGE_POLICY_ID_it},
};

// Prints one target certificate block and closes it with an empty line. The caller has already
// ended its own heading line, so this starts at column 0.
int i2r_target_cert(BIO *out, const TSRN_TARGET_CERT *tc, int indent)
{
    // The indent for the first heading is written on its own, and that heading then goes out
    // without one. The test for a positive indent is needed because tsrn_ac_put counts an empty
    // write as a failure.
    if (indent > 0 && !tsrn_ac_put(out, "%*s", indent, ""))
        return 0;
    // The nested record is indented two further columns. Called from i2r_targeting with an
    // extension indent of 0, this block sits at column 6 and the issuer-serial lines at column 8.
    if (tc->targetCertificate != nullptr
        && (!tsrn_ac_put(out, "Target Certificate:\n")
            || !tsrn_ac_print_issuer_serial(out, tc->targetCertificate, indent + 2)))
        return 0;
    if (tc->targetName != nullptr
        && (!tsrn_ac_put(out, "%*sTarget Name: ", indent, "")
            || !GENERAL_NAME_print(out, tc->targetName) || !tsrn_ac_put(out, "\n")))
        return 0;
    if (tc->certDigestInfo != nullptr
        && (!tsrn_ac_put(out, "%*sCertificate Digest Info:\n", indent, "")
            || !tsrn_ac_print_digest_info(out, tc->certDigestInfo, indent + 2)))
        return 0;
    return tsrn_ac_put(out, "\n") ? 1 : 0;
}

// A failed write is reported, also one inside a target certificate block.
int i2r_targeting(const X509V3_EXT_METHOD *, void *ext, BIO *out, int indent)
{
    // The outer stack holds target lists and each inner stack holds single targets, matching the
    // two list templates above.
    const auto *tinfo = static_cast<const TESSARN_STACK *>(ext);
    for (int i = 0; i < TESSARN_sk_num(tinfo); i++) {
        const auto *targets = static_cast<const TESSARN_STACK *>(TESSARN_sk_value(tinfo, i));
        if (!tsrn_ac_put(out, "%*sTargets:\n", indent, ""))
            return 0;
        for (int j = 0; j < TESSARN_sk_num(targets); j++) {
            const auto *t = static_cast<const TSRN_TARGET *>(TESSARN_sk_value(targets, j));
            if (!tsrn_ac_put(out, "%*sTarget:\n", indent + 2, ""))
                return 0;
            // The selector decides which union member is valid, so no member may be read before
            // this switch. A value outside the three cases leaves only the "Target:" heading and
            // does not fail the print.
            switch (t->type) {
            case TSRN_TGT_TARGET_NAME:
                if (!tsrn_ac_put(out, "%*sTarget Name: ", indent + 4, "")
                    || !GENERAL_NAME_print(out, t->choice.targetName) || !tsrn_ac_put(out, "\n"))
                    return 0;
                break;
            case TSRN_TGT_TARGET_GROUP:
                if (!tsrn_ac_put(out, "%*sTarget Group: ", indent + 4, "")
                    || !GENERAL_NAME_print(out, t->choice.targetGroup) || !tsrn_ac_put(out, "\n"))
                    return 0;
                break;
            case TSRN_TGT_TARGET_CERT:
                if (!tsrn_ac_put(out, "%*sTarget Cert:\n", indent + 4, "")
                    || !i2r_target_cert(out, t->choice.targetCert, indent + 6))
                    return 0;
                break;
            default:
                break;
            }
        }
    }
    return 1;
}

// Unlike its neighbours this extension is not a list: the method uses GENERAL_NAME_it directly, so
// ext is one name and is printed on one line.
int i2r_issued_on_behalf_of(const X509V3_EXT_METHOD *, void *ext, BIO *out, int indent)
{
    BIO_printf(out, "%*s", indent, "");
    if (!GENERAL_NAME_print(out, static_cast<const GENERAL_NAME *>(ext)))
        return 0;
    return BIO_puts(out, "\n") > 0;
}

// Prints each issuer-serial record under its own heading, four columns deeper, followed by an
// empty line. An empty list writes nothing and still succeeds.
int i2r_aaid(const X509V3_EXT_METHOD *, void *ext, BIO *out, int indent)
{
    const auto *list = static_cast<const TESSARN_STACK *>(ext);
    for (int i = 0; i < TESSARN_sk_num(list); i++) {
        if (!tsrn_ac_put(out, "%*sIssuer-Serials:\n", indent, ""))
            return 0;
        if (!tsrn_ac_print_issuer_serial(
                out, static_cast<const TSRN_ISSUER_SERIAL *>(TESSARN_sk_value(list, i)), indent + 4)
            || !tsrn_ac_put(out, "\n"))
            return 0;
    }
    return 1;
}

// Prints numbered role entries. A part leaves its last line open and the next part starts with a
// newline, so optional parts can be skipped without leaving gaps; the write at the end of the loop
// body closes whichever part came last.
int i2r_role_spec(const X509V3_EXT_METHOD *, void *ext, BIO *out, int indent)
{
    const auto *list = static_cast<const TESSARN_STACK *>(ext);
    for (int i = 0; i < TESSARN_sk_num(list); i++) {
        const auto *r = static_cast<const TSRN_ROLE_SPEC_CERT_ID *>(TESSARN_sk_value(list, i));
        // The previous entry has already ended its line, so this newline makes an empty line
        // between entries. Nothing is written before the first.
        if (i > 0 && !tsrn_ac_put(out, "\n"))
            return 0;
        // The number shown is the stack index plus one: the entry at index 0 prints as #1.
        if (!tsrn_ac_put(out, "%*sRole Specification Certificate Identifier #%d:\n", indent, "", i + 1)
            || !tsrn_ac_put(out, "%*sRole Name: ", indent + 4, "") || !GENERAL_NAME_print(out, r->roleName)
            || !tsrn_ac_put(out, "\n") || !tsrn_ac_put(out, "%*sRole Certificate Issuer: ", indent + 4, "")
            || !GENERAL_NAME_print(out, r->roleCertIssuer))
            return 0;
        if (r->roleCertSerialNumber != nullptr) {
            // tsrn_x509_print_serial reports success with 0, the reverse of the other printers
            // here, hence the comparison with != 0.
            if (!tsrn_ac_put(out, "\n") || !tsrn_ac_put(out, "%*sRole Certificate Serial Number:", indent + 4, "")
                || tsrn_x509_print_serial(out, r->roleCertSerialNumber, indent + 4) != 0)
                return 0;
        }
        if (r->roleCertLocator != nullptr) {
            if (!tsrn_ac_put(out, "\n") || !tsrn_ac_put(out, "%*sRole Certificate Locator:\n", indent + 4, "")
                || !X509V3_general_names_print(out, r->roleCertLocator, indent + 4))
                return 0;
        }
        if (!tsrn_ac_put(out, "\n"))
            return 0;
    }
    return 1;
}

// Prints either inline text or a pointer to text held elsewhere. The content case returns at once,
// the pointer case leaves the switch and goes on below, and another selector value is a failure,
// so choice.pointer is read only when it is the active member.
int i2r_info_syntax(BIO *out, const TSRN_INFO_SYNTAX *info, int indent)
{
    switch (info->type) {
    case TSRN_INFO_SYNTAX_TYPE_CONTENT:
        // The text itself goes through BIO_printf with a >= 0 test, because empty content writes 0
        // characters and tsrn_ac_put would take that for a failure. The precision limits the read
        // to the stored length.
        return tsrn_ac_put(out, "%*sContent: ", indent, "")
               && BIO_printf(out, "%.*s", info->choice.content->length,
                             reinterpret_cast<const char *>(info->choice.content->data))
                      >= 0
               && tsrn_ac_put(out, "\n");
    case TSRN_INFO_SYNTAX_TYPE_POINTER:
        break;
    default:
        return 0;
    }
    const TSRN_INFO_SYNTAX_POINTER *ptr = info->choice.pointer;
    if (!tsrn_ac_put(out, "%*sPointer:\n", indent, "") || !tsrn_ac_put(out, "%*sNames:\n", indent + 4, "")
        || !X509V3_general_names_print(out, ptr->name, indent + 4) || !tsrn_ac_put(out, "\n"))
        return 0;
    // The hash is optional, so a pointer without one is complete once its names are printed.
    if (ptr->hash == nullptr)
        return 1;
    const X509_ALGOR *alg = ptr->hash->algorithmIdentifier;
    if (!tsrn_ac_put(out, "%*sHash:\n", indent + 4, "") || !tsrn_ac_put(out, "%*sAlgorithm: ", indent + 8, "")
        || i2a_ASN1_OBJECT(out, alg->algorithm) <= 0 || !tsrn_ac_put(out, "\n"))
        return 0;
    // Parameters are optional in an algorithm identifier. The algorithm's NID is passed along with
    // the value, so the value printer knows which algorithm it belongs to.
    if (alg->parameter != nullptr) {
        if (!tsrn_ac_put(out, "%*sParameter: ", indent + 8, "")
            || !x509_print_attribute_value(out, OBJ_obj2nid(alg->algorithm), alg->parameter,
                                           indent + 12)
            || !tsrn_ac_put(out, "\n"))
            return 0;
    }
    if (!tsrn_ac_put(out, "%*sHash Value: ", indent + 8, ""))
        return 0;
    const ASN1_BIT_STRING *hv = ptr->hash->hashValue;
    return hv != nullptr && x509v3_print_hex_bytes(out, hv->data, hv->length);
}

// Prints the identifier, syntax, optional texts and domination rule in that order, and hands the
// policy syntax to i2r_info_syntax, whose result becomes the result of the whole print. The
// domination rule is mandatory in the template and is read without a null test.
int i2r_descriptor(const X509V3_EXT_METHOD *, void *ext, BIO *out, int indent)
{
    const auto *d = static_cast<const TSRN_ATTRIBUTE_DESCRIPTOR *>(ext);
    char oid[80];
    // The last argument, 1, asks for the dotted number even when the object has a known name. The
    // buffer is used again for the policy identifier further down, after this text has been
    // written.
    if (OBJ_obj2txt(oid, sizeof(oid), d->identifier, 1) <= 0)
        return 0;
    // The syntax is an OCTET STRING shown as text. Its length is passed as the precision, since a
    // counted string is not required to end in a zero byte.
    if (!tsrn_ac_put(out, "%*sIdentifier: %s\n", indent, "", oid) || !tsrn_ac_put(out, "%*sSyntax:\n", indent, "")
        || BIO_printf(out, "%*s%.*s", indent + 4, "", d->attributeSyntax->length,
                      reinterpret_cast<const char *>(d->attributeSyntax->data))
               < 0
        || !tsrn_ac_put(out, "\n\n"))
        return 0;
    // The label makes this write non-empty even for a zero-length name, so tsrn_ac_put can be used
    // here.
    if (d->name != nullptr
        && !tsrn_ac_put(out, "%*sName: %.*s\n", indent, "", d->name->length,
                reinterpret_cast<const char *>(d->name->data)))
        return 0;
    if (d->description != nullptr
        && !tsrn_ac_put(out, "%*sDescription: %.*s\n", indent, "", d->description->length,
                reinterpret_cast<const char *>(d->description->data)))
        return 0;
    if (!tsrn_ac_put(out, "%*sDomination Rule:\n", indent, ""))
        return 0;
    if (OBJ_obj2txt(oid, sizeof(oid), d->dominationRule->privilegePolicy, 1) <= 0)
        return 0;
    if (!tsrn_ac_put(out, "%*sPrivilege Policy Identifier: %s\n", indent + 4, "", oid)
        || !tsrn_ac_put(out, "%*sPrivilege Policy Syntax:\n", indent + 4, ""))
        return 0;
    return i2r_info_syntax(out, d->dominationRule->privPolSyntax, indent + 8);
}

}  // namespace

extern "C" {

// The record must not be null, as it is read at once; i2r_target_cert tests for that before
// calling. The serial is embedded in the record, so its address is passed, while the UID is a
// pointer that may be null.
int tsrn_ac_print_issuer_serial(BIO *out, const TSRN_ISSUER_SERIAL *is, int indent)
{
    if (TESSARN_sk_num(reinterpret_cast<const TESSARN_STACK *>(is->issuer)) > 0) {
        if (!tsrn_ac_put(out, "%*sIssuer Names:\n", indent, "")
            || !X509V3_general_names_print(out, is->issuer, indent) || !tsrn_ac_put(out, "\n"))
            return 0;
    } else if (!tsrn_ac_put(out, "%*sIssuer Names: <none>\n", indent, "")) {
        return 0;
    }
    // The i2a functions return the number of characters written, so zero or less counts as
    // failure.
    if (!tsrn_ac_put(out, "%*sIssuer Serial: ", indent, "")
        || i2a_ASN1_INTEGER(out, &is->serial) <= 0 || !tsrn_ac_put(out, "\n"))
        return 0;
    if (is->issuerUID == nullptr)
        return tsrn_ac_put(out, "%*sIssuer UID: <none>\n", indent, "") ? 1 : 0;
    return tsrn_ac_put(out, "%*sIssuer UID: ", indent, "")
                   && i2a_ASN1_STRING(out, is->issuerUID, V_ASN1_BIT_STRING) > 0
                   && tsrn_ac_put(out, "\n")
               ? 1
               : 0;
}

// Prints the object type, then the algorithm, then the digest bytes. The bytes go through a
// key-specific signature printer when the algorithm is a known signature algorithm, and through
// the general signature dump otherwise.
int tsrn_ac_print_digest_info(BIO *out, const TSRN_OBJECT_DIGEST_INFO *odi, int indent)
{
    if (odi == nullptr) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    int64_t type = 0;
    if (!ASN1_ENUMERATED_get_int64(&type, &odi->digestedObjectType))
        return 0;
    // A type outside the three known values leaves name null; the type line is then skipped and
    // printing goes on.
    const char *name = type == TSRN_DIGESTED_PUBLIC_KEY        ? "Public Key"
                       : type == TSRN_DIGESTED_PUBLIC_KEY_CERT ? "Public Key Certificate"
                       : type == TSRN_DIGESTED_OTHER           ? "Other"
                                                               : nullptr;
    if (name != nullptr && !tsrn_ac_put(out, "%*sDigest Type: %s\n", indent, "", name))
        return 0;
    if (odi->otherObjectTypeID != nullptr
        && (!tsrn_ac_put(out, "%*sDigest Type Identifier: ", indent, "")
            || i2a_ASN1_OBJECT(out, odi->otherObjectTypeID) <= 0 || !tsrn_ac_put(out, "\n")))
        return 0;
    // The value label starts with its own newline, which leaves an empty line after the algorithm
    // line. The label's line stays open for whichever printer is chosen below.
    if (!tsrn_ac_put(out, "%*sSignature Algorithm: ", indent, "")
        || i2a_ASN1_OBJECT(out, odi->digestAlgorithm.algorithm) <= 0 || !tsrn_ac_put(out, "\n")
        || !tsrn_ac_put(out, "\n%*sSignature Value: ", indent, ""))
        return 0;
    int md_nid = NID_undef, pk_nid = NID_undef;
    // The lookup succeeds only for an OID that stands for a signature algorithm, and splits it
    // into digest and key type. A plain digest OID such as SHA-256 is not one, so it takes the
    // fallback at the end.
    if (OBJ_find_sigid_algs(OBJ_obj2nid(odi->digestAlgorithm.algorithm), &md_nid, &pk_nid)) {
        const EVP_PKEY_AMETH *ameth = evp_pkey_ameth_by_nid(pk_nid);
        // A key type need not supply a signature printer, so both the method and its sig_print
        // slot are tested before the call.
        if (ameth != nullptr && ameth->sig_print != nullptr)
            return ameth->sig_print(out, &odi->digestAlgorithm, &odi->objectDigest, indent + 4,
                                    nullptr);
    }
    return tsrn_ac_put(out, "\n") && X509_print_signature_value(out, &odi->objectDigest, indent + 4)
               ? 1
               : 0;
}

// The item is a function-local static, so each call returns the same address. Templates store the
// function rather than the item, which lets a table refer to an item defined further down. The
// literal 3 is the number of rows in kTargetCertTt and has to change along with the table.
const ASN1_ITEM *TSRN_TARGET_CERT_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kTargetCertTt, 3, nullptr,
                                 sizeof(TSRN_TARGET_CERT), "TSRN_TARGET_CERT"};
    return &it;
}

// For a CHOICE the second member is the offset of the selector field instead of a tag, and the row
// count limits the selector values that can be used.
const ASN1_ITEM *TSRN_TARGET_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_CHOICE, offsetof(TSRN_TARGET, type), kTargetTt, 3,
                                 nullptr, sizeof(TSRN_TARGET), "TSRN_TARGET"};
    return &it;
}

// A list type is written as a primitive item with a template: the template supplies the whole
// encoding, so tag, row count and struct size carry the neutral values -1, 0 and 0.
const ASN1_ITEM *TSRN_TARGETS_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_PRIMITIVE, -1, &kTargetsTt, 0, nullptr, 0,
                                 "TSRN_TARGETS"};
    return &it;
}

const ASN1_ITEM *TSRN_TARGETING_INFORMATION_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_PRIMITIVE, -1, &kTargetingTt, 0, nullptr, 0,
                                 "TSRN_TARGETING_INFORMATION"};
    return &it;
}

const ASN1_ITEM *TSRN_AUTHORITY_ATTRIBUTE_ID_SYNTAX_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_PRIMITIVE, -1, &kAaidTt, 0, nullptr, 0,
                                 "TSRN_AUTHORITY_ATTRIBUTE_ID_SYNTAX"};
    return &it;
}

// The row count 4 covers the two optional rows as well; optional fields are still rows of the
// table.
const ASN1_ITEM *TSRN_ROLE_SPEC_CERT_ID_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kRoleSpecTt, 4, nullptr,
                                 sizeof(TSRN_ROLE_SPEC_CERT_ID), "TSRN_ROLE_SPEC_CERT_ID"};
    return &it;
}

const ASN1_ITEM *TSRN_ROLE_SPEC_CERT_ID_SYNTAX_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_PRIMITIVE, -1, &kRoleSpecSyntaxTt, 0, nullptr, 0,
                                 "TSRN_ROLE_SPEC_CERT_ID_SYNTAX"};
    return &it;
}

const ASN1_ITEM *TSRN_HASH_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kHashTt, 2, nullptr,
                                 sizeof(TSRN_HASH), "TSRN_HASH"};
    return &it;
}

const ASN1_ITEM *TSRN_INFO_SYNTAX_POINTER_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kPointerTt, 2, nullptr,
                                 sizeof(TSRN_INFO_SYNTAX_POINTER), "TSRN_INFO_SYNTAX_POINTER"};
    return &it;
}

// A CHOICE again, so the offset of type is given here, and the count of 2 must match
// kInfoSyntaxTt.
const ASN1_ITEM *TSRN_INFO_SYNTAX_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_CHOICE, offsetof(TSRN_INFO_SYNTAX, type),
                                 kInfoSyntaxTt,     2,
                                 nullptr,           sizeof(TSRN_INFO_SYNTAX),
                                 "TSRN_INFO_SYNTAX"};
    return &it;
}

const ASN1_ITEM *TSRN_PRIVILEGE_POLICY_ID_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kPrivPolicyTt, 2, nullptr,
                                 sizeof(TSRN_PRIVILEGE_POLICY_ID), "TSRN_PRIVILEGE_POLICY_ID"};
    return &it;
}

const ASN1_ITEM *TSRN_ATTRIBUTE_DESCRIPTOR_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kDescriptorTt, 5, nullptr,
                                 sizeof(TSRN_ATTRIBUTE_DESCRIPTOR), "TSRN_ATTRIBUTE_DESCRIPTOR"};
    return &it;
}

}  // extern "C"

// With an item function set, the old-style new, free, d2i and i2d slots stay null. The string and
// value conversion slots are null too, so i2r is the sole text conversion and these methods offer
// no way to build the extension from configuration text. In C++ a namespace-scope const is local
// to its unit unless it was declared extern earlier, so other units can use the table only with
// such a declaration.
const X509V3_EXT_METHOD tsrn_v3_targeting_information = {
    NID_targetInformation, 0, TSRN_TARGETING_INFORMATION_it, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, i2r_targeting, nullptr, nullptr};
// The item is the shared GENERAL_NAME_it, which fixes the cast in i2r_issued_on_behalf_of;
// changing one means changing the other.
const X509V3_EXT_METHOD tsrn_v3_issued_on_behalf_of = {
    NID_issuedOnBehalfOf, 0, GENERAL_NAME_it, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, i2r_issued_on_behalf_of, nullptr, nullptr};
const X509V3_EXT_METHOD tsrn_v3_authority_attribute_identifier = {
    NID_authorityAttributeIdentifier, X509V3_EXT_MULTILINE,
    TSRN_AUTHORITY_ATTRIBUTE_ID_SYNTAX_it, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, i2r_aaid, nullptr, nullptr};
const X509V3_EXT_METHOD tsrn_v3_role_spec_cert_identifier = {
    NID_roleSpecCertIdentifier, X509V3_EXT_MULTILINE, TSRN_ROLE_SPEC_CERT_ID_SYNTAX_it, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, i2r_role_spec, nullptr,
    nullptr};
// The item here is a SEQUENCE, so i2r_descriptor receives a struct pointer, where the list methods
// above receive a stack.
const X509V3_EXT_METHOD tsrn_v3_attribute_descriptor = {
    NID_attributeDescriptor, X509V3_EXT_MULTILINE, TSRN_ATTRIBUTE_DESCRIPTOR_it, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, i2r_descriptor, nullptr, nullptr};
