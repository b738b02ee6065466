// Certificate policies: the ASN.1 records, the builder that reads policy
// and notice descriptions from configuration sections, and the printer.
#include <stddef.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/x509v3.h>

#include "crypto/x509_algor.h"
#include "internal/obj_nids.h"
#include "v3_methods.h"

namespace {

constexpr uint32_t kOpt = ASN1_TFLG_OPTIONAL;

const ASN1_TEMPLATE kCpolsTt = {ASN1_TFLG_SEQUENCE_OF, 0, 0, "CERTIFICATEPOLICIES",
                                POLICYINFO_it};
const ASN1_TEMPLATE kPinfoTt[] = {
    {0, 0, offsetof(POLICYINFO, policyid), "policyid", ASN1_OBJECT_it},
    {ASN1_TFLG_SEQUENCE_OF | kOpt, 0, offsetof(POLICYINFO, qualifiers), "qualifiers",
     POLICYQUALINFO_it},
};
const ASN1_ADB_TABLE kPqualTbl[] = {
    {NID_id_qt_cps, {0, 0, offsetof(POLICYQUALINFO, d.cpsuri), "d.cpsuri", ASN1_IA5STRING_it}},
    {NID_id_qt_unotice,
     {0, 0, offsetof(POLICYQUALINFO, d.usernotice), "d.usernotice", USERNOTICE_it}},
};
const ASN1_TEMPLATE kPqualDefault = {0, 0, offsetof(POLICYQUALINFO, d.other), "d.other",
                                     ASN1_ANY_it};
const ASN1_ADB kPqualAdb = {0, offsetof(POLICYQUALINFO, pqualid), nullptr, kPqualTbl, 2,
                            &kPqualDefault, nullptr};
const ASN1_ITEM *pqual_adb()
{
    return reinterpret_cast<const ASN1_ITEM *>(&kPqualAdb);
}
const ASN1_TEMPLATE kPqualTt[] = {
    {0, 0, offsetof(POLICYQUALINFO, pqualid), "pqualid", ASN1_OBJECT_it},
    {ASN1_TFLG_ADB_OID, -1, 0, "POLICYQUALINFO", pqual_adb},
};
const ASN1_TEMPLATE kUnotTt[] = {
    {kOpt, 0, offsetof(USERNOTICE, noticeref), "noticeref", NOTICEREF_it},
    {kOpt, 0, offsetof(USERNOTICE, exptext), "exptext", DISPLAYTEXT_it},
};
const ASN1_TEMPLATE kNrefTt[] = {
    {0, 0, offsetof(NOTICEREF, organization), "organization", DISPLAYTEXT_it},
    {ASN1_TFLG_SEQUENCE_OF, 0, offsetof(NOTICEREF, noticenos), "noticenos", ASN1_INTEGER_it},
};

void conf_value_free(void *p)
{
    X509V3_conf_free(static_cast<CONF_VALUE *>(p));
}

void pinfo_free(void *p)
{
    POLICYINFO_free(static_cast<POLICYINFO *>(p));
}

const CONF_VALUE *value_at(const TESSARN_STACK *sk, int i)
{
    return static_cast<const CONF_VALUE *>(TESSARN_sk_value(sk, i));
}

const char *or_empty(const char *s)
{
    return s != nullptr ? s : "";
}

// Appends the line's section, name and value to the error just recorded.
void add_line_data(const CONF_VALUE *cnf)
{
    ERR_add_error_data(6, "section:", or_empty(cnf->section), ",name:", or_empty(cnf->name),
                       ",value:", or_empty(cnf->value));
}

// The string type named by the prefix before the first ':' of an explicit
// text, and the text after it; VisibleString of the whole value otherwise.
int displaytext_type(const char *value, const char **text)
{
    static constexpr struct {
        const char *prefix;
        int type;
    } kPrefixes[] = {
        {"UTF8", V_ASN1_UTF8STRING},       {"UTF8String", V_ASN1_UTF8STRING},
        {"BMP", V_ASN1_BMPSTRING},         {"BMPSTRING", V_ASN1_BMPSTRING},
        {"VISIBLE", V_ASN1_VISIBLESTRING}, {"VISIBLESTRING", V_ASN1_VISIBLESTRING},
    };
    *text = value;
    const char *colon = strchr(value, ':');
    if (colon == nullptr)
        return V_ASN1_VISIBLESTRING;
    const size_t len = (size_t)(colon - value);
    for (const auto &p : kPrefixes)
        if (strlen(p.prefix) == len && strncmp(value, p.prefix, len) == 0) {
            *text = colon + 1;
            return p.type;
        }
    return V_ASN1_VISIBLESTRING;
}

int nref_nos(TESSARN_STACK *nnums, const TESSARN_STACK *nos)
{
    for (int i = 0; i < TESSARN_sk_num(nos); i++) {
        ASN1_INTEGER *aint = s2i_ASN1_INTEGER(nullptr, value_at(nos, i)->name);
        if (aint == nullptr) {
            ERR_raise(ERR_LIB_X509V3, X509V3_R_INVALID_NUMBER);
            return 0;
        }
        if (!TESSARN_sk_push(nnums, aint)) {
            ASN1_INTEGER_free(aint);
            ERR_raise(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB);
            return 0;
        }
    }
    return 1;
}

POLICYQUALINFO *notice_section(X509V3_CTX *, const TESSARN_STACK *unot, int ia5org)
{
    POLICYQUALINFO *qual = POLICYQUALINFO_new();
    if (qual == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
        return nullptr;
    }
    ASN1_OBJECT_free(qual->pqualid);
    qual->pqualid = OBJ_nid2obj(NID_id_qt_unotice);
    if (qual->pqualid == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_INTERNAL_ERROR);
        POLICYQUALINFO_free(qual);
        return nullptr;
    }
    USERNOTICE *notice = USERNOTICE_new();
    if (notice == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
        POLICYQUALINFO_free(qual);
        return nullptr;
    }
    qual->d.usernotice = notice;
    bool ok = true;
    for (int i = 0; ok && i < TESSARN_sk_num(unot); i++) {
        const CONF_VALUE *cnf = value_at(unot, i);
        const char *value = or_empty(cnf->value);
        if (strcmp(cnf->name, "explicitText") == 0) {
            if (notice->exptext != nullptr) {
                ERR_raise_data(ERR_LIB_X509V3, X509V3_R_DUPLICATE_FIELD, "field=%s", cnf->name);
                ok = false;
                break;
            }
            const char *text;
            const int type = displaytext_type(value, &text);
            ASN1_STRING_free(notice->exptext);
            notice->exptext = ASN1_STRING_type_new(type);
            if (notice->exptext == nullptr
                || !ASN1_STRING_set1_data(notice->exptext, text, strlen(text))) {
                ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
                ok = false;
            }
        } else if (strcmp(cnf->name, "organization") == 0) {
            if (notice->noticeref == nullptr && (notice->noticeref = NOTICEREF_new()) == nullptr) {
                ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
                ok = false;
                break;
            }
            NOTICEREF *nref = notice->noticeref;
            ASN1_STRING_free(nref->organization);
            nref->organization =
                ASN1_STRING_type_new(ia5org ? V_ASN1_IA5STRING : V_ASN1_VISIBLESTRING);
            if (nref->organization == nullptr
                || !ASN1_STRING_set1_data(nref->organization, value, strlen(value))) {
                ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
                ok = false;
            }
        } else if (strcmp(cnf->name, "noticeNumbers") == 0) {
            if (notice->noticeref == nullptr && (notice->noticeref = NOTICEREF_new()) == nullptr) {
                ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
                ok = false;
                break;
            }
            NOTICEREF *nref = notice->noticeref;
            TESSARN_STACK *nos = X509V3_parse_list(value);
            if (nos == nullptr || TESSARN_sk_num(nos) <= 0) {
                ERR_raise_data(ERR_LIB_X509V3, X509V3_R_INVALID_NUMBERS, "name=%s, value=%s",
                               cnf->name, value);
                TESSARN_sk_pop_free(nos, conf_value_free);
                ok = false;
                break;
            }
            if (nref->noticenos == nullptr && (nref->noticenos = TESSARN_sk_new_null()) == nullptr)
                ok = false;
            else
                ok = nref_nos(nref->noticenos, nos);
            TESSARN_sk_pop_free(nos, conf_value_free);
        } else {
            ERR_raise_data(ERR_LIB_X509V3, X509V3_R_INVALID_OPTION, "name=%s, value=%s",
                           cnf->name, value);
            ok = false;
        }
    }
    if (ok && notice->noticeref != nullptr
        && (notice->noticeref->organization == nullptr
            || notice->noticeref->noticenos == nullptr)) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_NEED_ORGANIZATION_AND_NUMBERS);
        ok = false;
    }
    if (!ok) {
        POLICYQUALINFO_free(qual);
        return nullptr;
    }
    return qual;
}

int push_qualifier(POLICYINFO *pol, POLICYQUALINFO *qual)
{
    if ((pol->qualifiers == nullptr && (pol->qualifiers = TESSARN_sk_new_null()) == nullptr)
        || !TESSARN_sk_push(pol->qualifiers, qual)) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB);
        return 0;
    }
    return 1;
}

POLICYINFO *policy_section(X509V3_CTX *ctx, const TESSARN_STACK *polstrs, int ia5org)
{
    POLICYINFO *pol = POLICYINFO_new();
    if (pol == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
        return nullptr;
    }
    const int n = TESSARN_sk_num(polstrs);
    if (n <= 0) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_NO_POLICY_IDENTIFIER);
        POLICYINFO_free(pol);
        return nullptr;
    }
    bool ok = true;
    bool have_id = false;
    for (int i = 0; ok && i < n; i++) {
        const CONF_VALUE *cnf = value_at(polstrs, i);
        const char *value = or_empty(cnf->value);
        if (strcmp(cnf->name, "policyIdentifier") == 0) {
            if (have_id) {
                ERR_raise_data(ERR_LIB_X509V3, X509V3_R_DUPLICATE_FIELD, "field=%s", cnf->name);
                ok = false;
                break;
            }
            have_id = true;
            ASN1_OBJECT_free(pol->policyid);
            pol->policyid = OBJ_txt2obj(value, 0);
            if (pol->policyid == nullptr) {
                ERR_raise(ERR_LIB_X509V3, X509V3_R_INVALID_OBJECT_IDENTIFIER);
                add_line_data(cnf);
                ok = false;
            }
        } else if (X509V3_name_prefix_cmp(cnf->name, "CPS") == 0) {
            POLICYQUALINFO *qual = POLICYQUALINFO_new();
            if (qual == nullptr) {
                ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
                ok = false;
                break;
            }
            if (!push_qualifier(pol, qual)) {
                POLICYQUALINFO_free(qual);
                ok = false;
                break;
            }
            ASN1_OBJECT_free(qual->pqualid);
            qual->pqualid = OBJ_nid2obj(NID_id_qt_cps);
            if (qual->pqualid == nullptr) {
                ERR_raise(ERR_LIB_X509V3, ERR_R_INTERNAL_ERROR);
                ok = false;
                break;
            }
            qual->d.cpsuri = ASN1_IA5STRING_new();
            if (qual->d.cpsuri == nullptr
                || !ASN1_STRING_set1_data(qual->d.cpsuri, value, strlen(value))) {
                ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
                ok = false;
            }
        } else if (X509V3_name_prefix_cmp(cnf->name, "userNotice") == 0) {
            if (*value != '@') {
                ERR_raise(ERR_LIB_X509V3, X509V3_R_EXPECTED_A_SECTION_NAME);
                add_line_data(cnf);
                ok = false;
                break;
            }
            TESSARN_STACK *unot = X509V3_get_section(ctx, value + 1);
            if (unot == nullptr) {
                ERR_raise(ERR_LIB_X509V3, X509V3_R_INVALID_SECTION);
                add_line_data(cnf);
                ok = false;
                break;
            }
            POLICYQUALINFO *qual = notice_section(ctx, unot, ia5org);
            X509V3_section_release(ctx, unot);
            if (qual == nullptr || !push_qualifier(pol, qual)) {
                POLICYQUALINFO_free(qual);
                ok = false;
            }
        } else {
            ERR_raise(ERR_LIB_X509V3, X509V3_R_INVALID_OPTION);
            add_line_data(cnf);
            ok = false;
        }
    }
    if (ok && !have_id) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_NO_POLICY_IDENTIFIER);
        ok = false;
    }
    if (!ok) {
        POLICYINFO_free(pol);
        return nullptr;
    }
    return pol;
}

void *r2i_certpol(const X509V3_EXT_METHOD *, void *vctx, const char *value)
{
    auto *ctx = static_cast<X509V3_CTX *>(vctx);
    TESSARN_STACK *vals = X509V3_parse_list(value);
    if (vals == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_X509V3_LIB);
        return nullptr;
    }
    const int n = TESSARN_sk_num(vals);
    TESSARN_STACK *pols = TESSARN_sk_new_reserve(nullptr, n);
    if (pols == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB);
        TESSARN_sk_pop_free(vals, conf_value_free);
        return nullptr;
    }
    int ia5org = 0;
    bool ok = true;
    for (int i = 0; ok && i < n; i++) {
        const CONF_VALUE *cnf = value_at(vals, i);
        if (cnf->value != nullptr || cnf->name == nullptr) {
            ERR_raise_data(ERR_LIB_X509V3, X509V3_R_INVALID_POLICY_IDENTIFIER,
                           "name=%s, value=%s", or_empty(cnf->name), or_empty(cnf->value));
            ok = false;
            break;
        }
        const char *pstr = cnf->name;
        if (strcmp(pstr, "ia5org") == 0) {
            ia5org = 1;
            continue;
        }
        POLICYINFO *pol;
        if (*pstr == '@') {
            TESSARN_STACK *polsect = X509V3_get_section(ctx, pstr + 1);
            if (polsect == nullptr) {
                ERR_raise_data(ERR_LIB_X509V3, X509V3_R_INVALID_SECTION, "%s", pstr);
                ok = false;
                break;
            }
            pol = policy_section(ctx, polsect, ia5org);
            X509V3_section_release(ctx, polsect);
            if (pol == nullptr) {
                ok = false;
                break;
            }
        } else {
            ASN1_OBJECT *pobj = OBJ_txt2obj(pstr, 0);
            if (pobj == nullptr) {
                ERR_raise_data(ERR_LIB_X509V3, X509V3_R_INVALID_OBJECT_IDENTIFIER, "%s", pstr);
                ok = false;
                break;
            }
            pol = POLICYINFO_new();
            if (pol == nullptr) {
                ASN1_OBJECT_free(pobj);
                ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
                ok = false;
                break;
            }
            ASN1_OBJECT_free(pol->policyid);
            pol->policyid = pobj;
        }
        if (!TESSARN_sk_push(pols, pol)) {
            POLICYINFO_free(pol);
            ERR_raise(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB);
            ok = false;
        }
    }
    TESSARN_sk_pop_free(vals, conf_value_free);
    if (!ok) {
        TESSARN_sk_pop_free(pols, pinfo_free);
        return nullptr;
    }
    return pols;
}

int print_notice(BIO *out, const USERNOTICE *notice, int indent)
{
    if (notice->noticeref != nullptr) {
        const NOTICEREF *ref = notice->noticeref;
        BIO_printf(out, "%*sOrganization: %.*s\n", indent, "", ref->organization->length,
                   reinterpret_cast<const char *>(ref->organization->data));
        const int n = TESSARN_sk_num(ref->noticenos);
        BIO_printf(out, "%*sNumber%s: ", indent, "", n > 1 ? "s" : "");
        for (int i = 0; i < n; i++) {
            const auto *num = static_cast<const ASN1_INTEGER *>(TESSARN_sk_value(ref->noticenos, i));
            if (i > 0)
                BIO_puts(out, ", ");
            if (num == nullptr) {
                BIO_puts(out, "(null)");
                continue;
            }
            char *tmp = i2s_ASN1_INTEGER(nullptr, num);
            if (tmp == nullptr)
                return 0;
            BIO_puts(out, tmp);
            TSRN_free(tmp);
        }
        if (notice->exptext != nullptr)
            BIO_puts(out, "\n");
    }
    if (notice->exptext != nullptr)
        BIO_printf(out, "%*sExplicit Text: %.*s", indent, "", notice->exptext->length,
                   reinterpret_cast<const char *>(notice->exptext->data));
    return 1;
}

void print_qualifiers(BIO *out, const TESSARN_STACK *quals, int indent)
{
    for (int i = 0; i < TESSARN_sk_num(quals); i++) {
        if (i > 0)
            BIO_puts(out, "\n");
        const auto *qual = static_cast<const POLICYQUALINFO *>(TESSARN_sk_value(quals, i));
        switch (OBJ_obj2nid(qual->pqualid)) {
        case NID_id_qt_cps:
            BIO_printf(out, "%*sCPS: %.*s", indent, "", qual->d.cpsuri->length,
                       reinterpret_cast<const char *>(qual->d.cpsuri->data));
            break;
        case NID_id_qt_unotice:
            BIO_printf(out, "%*sUser Notice:\n", indent, "");
            print_notice(out, qual->d.usernotice, indent + 2);
            break;
        default:
            BIO_printf(out, "%*sUnknown Qualifier: ", indent + 2, "");
            i2a_ASN1_OBJECT(out, qual->pqualid);
            break;
        }
    }
}

int i2r_certpol(const X509V3_EXT_METHOD *, void *ext, BIO *out, int indent)
{
    const auto *pols = static_cast<const TESSARN_STACK *>(ext);
    for (int i = 0; i < TESSARN_sk_num(pols); i++) {
        const auto *pinfo = static_cast<const POLICYINFO *>(TESSARN_sk_value(pols, i));
        if (i > 0)
            BIO_puts(out, "\n");
        BIO_printf(out, "%*sPolicy: ", indent, "");
        i2a_ASN1_OBJECT(out, pinfo->policyid);
        if (pinfo->qualifiers != nullptr) {
            BIO_puts(out, "\n");
            print_qualifiers(out, pinfo->qualifiers, indent + 2);
        }
    }
    return 1;
}

}  // namespace

extern "C" {

const ASN1_ITEM *CERTIFICATEPOLICIES_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_PRIMITIVE, -1, &kCpolsTt, 0, nullptr, 0,
                                 "CERTIFICATEPOLICIES"};
    return &it;
}

const ASN1_ITEM *POLICYINFO_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kPinfoTt, 2, nullptr,
                                 sizeof(POLICYINFO), "POLICYINFO"};
    return &it;
}

const ASN1_ITEM *POLICYQUALINFO_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kPqualTt, 2, nullptr,
                                 sizeof(POLICYQUALINFO), "POLICYQUALINFO"};
    return &it;
}

const ASN1_ITEM *USERNOTICE_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kUnotTt, 2, nullptr,
                                 sizeof(USERNOTICE), "USERNOTICE"};
    return &it;
}

const ASN1_ITEM *NOTICEREF_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kNrefTt, 2, nullptr,
                                 sizeof(NOTICEREF), "NOTICEREF"};
    return &it;
}

TSRN_ITEM_NEW_FREE(POLICYINFO)
TSRN_ITEM_NEW_FREE(POLICYQUALINFO)
TSRN_ITEM_NEW_FREE(USERNOTICE)
TSRN_ITEM_NEW_FREE(NOTICEREF)

void CERTIFICATEPOLICIES_free(CERTIFICATEPOLICIES *a)
{
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(a), CERTIFICATEPOLICIES_it());
}

}  // extern "C"

const X509V3_EXT_METHOD tsrn_v3_cpols = {
    NID_certificatePolicies, 0, CERTIFICATEPOLICIES_it, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, i2r_certpol, r2i_certpol, nullptr};
