// Distribution points: the DistributionPointName choice, DistributionPoint,
// CRLDistributionPoints and IssuingDistributionPoint items, and the full
// name of a point named relative to its CRL issuer.
#include <stddef.h>

#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/conf.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/x509.h>
#include <tessarn/x509v3.h>

#include "crypto/x509_algor.h"
#include "crypto/x509_crl.h"
#include "internal/obj_nids.h"
#include "v3_methods.h"

namespace {

constexpr uint32_t kImp = ASN1_TFLG_IMPLICIT;
constexpr uint32_t kExp = ASN1_TFLG_EXPLICIT;
constexpr uint32_t kOpt = ASN1_TFLG_OPTIONAL;

// The cached full name is not part of the encoding: it starts empty and
// goes with the record.
int dpn_cb(int operation, ASN1_VALUE **pval, const ASN1_ITEM *, void *)
{
    DIST_POINT_NAME *dpn = reinterpret_cast<DIST_POINT_NAME *>(*pval);
    if (operation == ASN1_OP_NEW_POST) {
        dpn->dpname = nullptr;
    } else if (operation == ASN1_OP_FREE_POST) {
        X509_NAME_free(dpn->dpname);
        dpn->dpname = nullptr;
    }
    return 1;
}

const ASN1_AUX kDpnAux = {nullptr, 0, 0, 0, dpn_cb, 0, nullptr};

const ASN1_TEMPLATE kDpnTt[] = {
    {kImp | ASN1_TFLG_SEQUENCE_OF, 0, offsetof(DIST_POINT_NAME, name), "name.fullname",
     GENERAL_NAME_it},
    {kImp | ASN1_TFLG_SET_OF, 1, offsetof(DIST_POINT_NAME, name), "name.relativename",
     X509_NAME_ENTRY_it},
};

const ASN1_TEMPLATE kDpTt[] = {
    {kExp | kOpt, 0, offsetof(DIST_POINT, distpoint), "distpoint", DIST_POINT_NAME_it},
    {kImp | kOpt, 1, offsetof(DIST_POINT, reasons), "reasons", ASN1_BIT_STRING_it},
    {kImp | ASN1_TFLG_SEQUENCE_OF | kOpt, 2, offsetof(DIST_POINT, CRLissuer), "CRLissuer",
     GENERAL_NAME_it},
};

const ASN1_TEMPLATE kCrlDpsTt = {ASN1_TFLG_SEQUENCE_OF, 0, 0, "CRLDistributionPoints",
                                 DIST_POINT_it};

const ASN1_TEMPLATE kIdpTt[] = {
    {kExp | kOpt, 0, offsetof(ISSUING_DIST_POINT, distpoint), "distpoint", DIST_POINT_NAME_it},
    {kImp | kOpt, 1, offsetof(ISSUING_DIST_POINT, onlyuser), "onlyuser", ASN1_FBOOLEAN_it},
    {kImp | kOpt, 2, offsetof(ISSUING_DIST_POINT, onlyCA), "onlyCA", ASN1_FBOOLEAN_it},
    {kImp | kOpt, 3, offsetof(ISSUING_DIST_POINT, onlysomereasons), "onlysomereasons",
     ASN1_BIT_STRING_it},
    {kImp | kOpt, 4, offsetof(ISSUING_DIST_POINT, indirectCRL), "indirectCRL",
     ASN1_FBOOLEAN_it},
    {kImp | kOpt, 5, offsetof(ISSUING_DIST_POINT, onlyattr), "onlyattr", ASN1_FBOOLEAN_it},
};

const ASN1_TEMPLATE kAaDpTt[] = {
    {kExp | kOpt, 0, offsetof(TSRN_AA_DIST_POINT, distpoint), "distpoint", DIST_POINT_NAME_it},
    {kImp | kOpt, 1, offsetof(TSRN_AA_DIST_POINT, reasons), "reasons", ASN1_BIT_STRING_it},
    {kImp | kOpt, 2, offsetof(TSRN_AA_DIST_POINT, indirectCRL), "indirectCRL",
     ASN1_FBOOLEAN_it},
    {kImp | kOpt, 3, offsetof(TSRN_AA_DIST_POINT, containsUserAttributeCerts),
     "containsUserAttributeCerts", ASN1_TBOOLEAN_it},
    {kImp | kOpt, 4, offsetof(TSRN_AA_DIST_POINT, containsAACerts), "containsAACerts",
     ASN1_TBOOLEAN_it},
    {kImp | kOpt, 5, offsetof(TSRN_AA_DIST_POINT, containsSOAPublicKeyCerts),
     "containsSOAPublicKeyCerts", ASN1_TBOOLEAN_it},
};

// Reason flags: bit number, name printed, name accepted in text.
struct Reason {
    int bit;
    const char *lname, *sname;
};
constexpr Reason kReasons[] = {
    {0, "Unused", "unused"},
    {1, "Key Compromise", "keyCompromise"},
    {2, "CA Compromise", "CACompromise"},
    {3, "Affiliation Changed", "affiliationChanged"},
    {4, "Superseded", "superseded"},
    {5, "Cessation Of Operation", "cessationOfOperation"},
    {6, "Certificate Hold", "certificateHold"},
    {7, "Privilege Withdrawn", "privilegeWithdrawn"},
    {8, "AA Compromise", "AACompromise"},
};

void conf_free(void *v)
{
    X509V3_conf_free(static_cast<CONF_VALUE *>(v));
}

// The issuer name with the relative name's entries appended as one more
// RDN, its encoding refreshed; NULL on failure.
X509_NAME *relative_to_full(const DIST_POINT_NAME *dpn, const X509_NAME *iname)
{
    X509_NAME *name = X509_NAME_dup(iname);
    if (name == nullptr)
        return nullptr;
    const int n = sk_X509_NAME_ENTRY_num(dpn->name.relativename);
    for (int i = 0; i < n; i++) {
        const X509_NAME_ENTRY *ne = sk_X509_NAME_ENTRY_value(dpn->name.relativename, i);
        if (!X509_NAME_add_entry(name, ne, -1, i == 0 ? 1 : 0)) {
            X509_NAME_free(name);
            return nullptr;
        }
    }
    if (i2d_X509_NAME(name, nullptr) < 0) {
        X509_NAME_free(name);
        return nullptr;
    }
    return name;
}

}  // namespace

extern "C" {

const ASN1_ITEM *DIST_POINT_NAME_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_CHOICE, offsetof(DIST_POINT_NAME, type), kDpnTt,
                                 2, &kDpnAux, sizeof(DIST_POINT_NAME), "DIST_POINT_NAME"};
    return &it;
}

const ASN1_ITEM *DIST_POINT_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kDpTt, 3, nullptr,
                                 sizeof(DIST_POINT), "DIST_POINT"};
    return &it;
}

const ASN1_ITEM *CRL_DIST_POINTS_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_PRIMITIVE, -1, &kCrlDpsTt, 0, nullptr, 0,
                                 "CRL_DIST_POINTS"};
    return &it;
}

const ASN1_ITEM *ISSUING_DIST_POINT_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kIdpTt, 6, nullptr,
                                 sizeof(ISSUING_DIST_POINT), "ISSUING_DIST_POINT"};
    return &it;
}

const ASN1_ITEM *TSRN_AA_DIST_POINT_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kAaDpTt, 6, nullptr,
                                 sizeof(TSRN_AA_DIST_POINT), "TSRN_AA_DIST_POINT"};
    return &it;
}

TSRN_ITEM_NEW_FREE(TSRN_AA_DIST_POINT)
TSRN_ITEM_NEW_FREE(DIST_POINT_NAME)
TSRN_ITEM_NEW_FREE(DIST_POINT)
TSRN_ITEM_NEW_FREE(CRL_DIST_POINTS)
TSRN_ITEM_NEW_FREE(ISSUING_DIST_POINT)

int DIST_POINT_set_dpname(DIST_POINT_NAME *dpn, const X509_NAME *iname)
{
    if (dpn == nullptr || dpn->type != 1)
        return 1;
    X509_NAME_free(dpn->dpname);
    dpn->dpname = relative_to_full(dpn, iname);
    return dpn->dpname != nullptr;
}

X509_NAME *DIST_POINT_NAME_get1_name(const DIST_POINT_NAME *dpn, const X509_NAME *iname)
{
    if (dpn == nullptr || dpn->type != 1)
        return nullptr;
    return relative_to_full(dpn, iname);
}

int DIST_POINT_reasons_from_text(ASN1_BIT_STRING **pbs, const char *text)
{
    if (*pbs != nullptr)
        return 0;
    TESSARN_STACK *list = X509V3_parse_list(text);
    if (list == nullptr)
        return 0;
    int ok = 1;
    for (int i = 0; ok && i < TESSARN_sk_num(list); i++) {
        const CONF_VALUE *v = static_cast<const CONF_VALUE *>(TESSARN_sk_value(list, i));
        const Reason *hit = nullptr;
        for (const Reason &r : kReasons)
            if (strcmp(v->name, r.sname) == 0)
                hit = &r;
        if (hit == nullptr) {
            ok = 0;
            break;
        }
        if (*pbs == nullptr && (*pbs = ASN1_BIT_STRING_new()) == nullptr)
            ok = 0;
        else if (!ASN1_BIT_STRING_set_bit(*pbs, hit->bit, 1))
            ok = 0;
    }
    TESSARN_sk_pop_free(list, conf_free);
    return ok;
}

int DIST_POINT_reasons_print(BIO *out, const char *label, const ASN1_BIT_STRING *bits,
                             int indent)
{
    if (BIO_printf(out, "%*s%s:\n%*s", indent, "", label, indent + 2, "") <= 0)
        return 0;
    int first = 1;
    for (const Reason &r : kReasons) {
        if (!ASN1_BIT_STRING_get_bit(bits, r.bit))
            continue;
        if (!first && BIO_puts(out, ", ") <= 0)
            return 0;
        if (BIO_puts(out, r.lname) <= 0)
            return 0;
        first = 0;
    }
    return BIO_puts(out, first ? "<EMPTY>\n" : "\n") > 0;
}

int X509V3_time_ext_print(const X509V3_EXT_METHOD *, void *ext, BIO *out, int indent)
{
    return BIO_printf(out, "%*s", indent, "") >= 0
           && ASN1_GENERALIZEDTIME_print(out, static_cast<const ASN1_GENERALIZEDTIME *>(ext)) > 0;
}

int X509V3_object_ext_print(const X509V3_EXT_METHOD *, void *ext, BIO *out, int indent)
{
    return BIO_printf(out, "%*s", indent, "") >= 0
           && i2a_ASN1_OBJECT(out, static_cast<const ASN1_OBJECT *>(ext)) > 0;
}

}  // extern "C"

namespace {

void gen_names_free(GENERAL_NAMES *gens)
{
    sk_GENERAL_NAME_pop_free(gens, GENERAL_NAME_free);
}

const CONF_VALUE *value_at(const TESSARN_STACK *sk, int i)
{
    return static_cast<const CONF_VALUE *>(TESSARN_sk_value(sk, i));
}

// A list of general names from "@section" or an inline name list.
GENERAL_NAMES *gnames_from_sectname(X509V3_CTX *ctx, const char *sect)
{
    const bool from_section = *sect == '@';
    TESSARN_STACK *gnsect =
        from_section ? X509V3_get_section(ctx, sect + 1) : X509V3_parse_list(sect);
    if (gnsect == nullptr) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_SECTION_NOT_FOUND);
        return nullptr;
    }
    GENERAL_NAMES *gens = v2i_GENERAL_NAMES(nullptr, ctx, gnsect);
    if (from_section)
        X509V3_section_release(ctx, gnsect);
    else
        TESSARN_sk_pop_free(gnsect, conf_free);
    return gens;
}

// 1 the line named the point, 0 it is no name line, -1 failure.
int set_dist_point_name(DIST_POINT_NAME **pdp, X509V3_CTX *ctx, const CONF_VALUE *cnf)
{
    if (cnf->value == nullptr) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_MISSING_VALUE);
        return -1;
    }
    GENERAL_NAMES *fnm = nullptr;
    STACK_OF(X509_NAME_ENTRY) *rnm = nullptr;
    if (strncmp(cnf->name, "fullname", 8) == 0) {
        fnm = gnames_from_sectname(ctx, cnf->value);
        if (fnm == nullptr)
            return -1;
    } else if (strcmp(cnf->name, "relativename") == 0) {
        X509_NAME *nm = X509_NAME_new();
        if (nm == nullptr)
            return -1;
        TESSARN_STACK *dnsect = X509V3_get_section(ctx, cnf->value);
        if (dnsect == nullptr) {
            X509_NAME_free(nm);
            ERR_raise(ERR_LIB_X509V3, X509V3_R_SECTION_NOT_FOUND);
            return -1;
        }
        const int ret = X509V3_name_from_values(nm, dnsect, MBSTRING_ASC);
        X509V3_section_release(ctx, dnsect);
        // Take the entries over; the name shell goes.
        const int n = X509_NAME_count_entries(nm);
        rnm = sk_X509_NAME_ENTRY_new_null();
        bool ok = ret && n > 0 && rnm != nullptr;
        for (int i = 0; ok && i < n; i++) {
            X509_NAME_ENTRY *ne = X509_NAME_ENTRY_dup(X509_NAME_entry_at(nm, i));
            if (ne == nullptr || !sk_X509_NAME_ENTRY_push(rnm, ne)) {
                X509_NAME_ENTRY_free(ne);
                ok = false;
            }
        }
        const bool multi = ok && X509_NAME_ENTRY_set(X509_NAME_entry_at(nm, n - 1)) != 0;
        X509_NAME_free(nm);
        if (!ok || multi) {
            if (multi)
                ERR_raise(ERR_LIB_X509V3, X509V3_R_INVALID_MULTIPLE_RDNS);
            sk_X509_NAME_ENTRY_pop_free(rnm, X509_NAME_ENTRY_free);
            return -1;
        }
    } else {
        return 0;
    }
    if (*pdp != nullptr) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_DISTPOINT_ALREADY_SET);
        gen_names_free(fnm);
        sk_X509_NAME_ENTRY_pop_free(rnm, X509_NAME_ENTRY_free);
        return -1;
    }
    *pdp = DIST_POINT_NAME_new();
    if (*pdp == nullptr) {
        gen_names_free(fnm);
        sk_X509_NAME_ENTRY_pop_free(rnm, X509_NAME_ENTRY_free);
        return -1;
    }
    if (fnm != nullptr) {
        (*pdp)->type = 0;
        (*pdp)->name.fullname = fnm;
    } else {
        (*pdp)->type = 1;
        (*pdp)->name.relativename = rnm;
    }
    return 1;
}

DIST_POINT *crldp_from_section(X509V3_CTX *ctx, const TESSARN_STACK *nval)
{
    DIST_POINT *point = DIST_POINT_new();
    if (point == nullptr)
        return nullptr;
    for (int i = 0; i < TESSARN_sk_num(nval); i++) {
        const CONF_VALUE *cnf = value_at(nval, i);
        const int ret = set_dist_point_name(&point->distpoint, ctx, cnf);
        if (ret > 0)
            continue;
        bool ok = ret == 0;
        if (ok && strcmp(cnf->name, "reasons") == 0) {
            ok = DIST_POINT_reasons_from_text(&point->reasons, cnf->value);
        } else if (ok && strcmp(cnf->name, "CRLissuer") == 0) {
            if (point->CRLissuer != nullptr) {
                ERR_raise_data(ERR_LIB_X509V3, X509V3_R_DUPLICATE_FIELD, "field=%s", cnf->name);
                ok = false;
            } else {
                point->CRLissuer = gnames_from_sectname(ctx, cnf->value);
                ok = point->CRLissuer != nullptr;
            }
        }
        if (!ok) {
            DIST_POINT_free(point);
            return nullptr;
        }
    }
    return point;
}

// A distribution-point name holding one general name as its full name.
DIST_POINT_NAME *full_name_of(GENERAL_NAME *gen)
{
    GENERAL_NAMES *gens = sk_GENERAL_NAME_new_null();
    if (gens == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
        GENERAL_NAME_free(gen);
        return nullptr;
    }
    if (!sk_GENERAL_NAME_push(gens, gen)) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB);
        GENERAL_NAME_free(gen);
        sk_GENERAL_NAME_free(gens);
        return nullptr;
    }
    DIST_POINT_NAME *dpn = DIST_POINT_NAME_new();
    if (dpn == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
        gen_names_free(gens);
        return nullptr;
    }
    dpn->type = 0;
    dpn->name.fullname = gens;
    return dpn;
}

void dp_free(DIST_POINT *p)
{
    DIST_POINT_free(p);
}

void *v2i_crld(const X509V3_EXT_METHOD *method, void *vctx, TESSARN_STACK *nval)
{
    auto *ctx = static_cast<X509V3_CTX *>(vctx);
    const int n = TESSARN_sk_num(nval);
    CRL_DIST_POINTS *crld = sk_DIST_POINT_new_reserve(nullptr, n);
    if (crld == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB);
        return nullptr;
    }
    for (int i = 0; i < n; i++) {
        auto *cnf = const_cast<CONF_VALUE *>(value_at(nval, i));
        DIST_POINT *point = nullptr;
        if (cnf->value == nullptr) {
            TESSARN_STACK *dpsect = X509V3_get_section(ctx, cnf->name);
            if (dpsect != nullptr) {
                point = crldp_from_section(ctx, dpsect);
                X509V3_section_release(ctx, dpsect);
            }
        } else {
            GENERAL_NAME *gen = v2i_GENERAL_NAME(method, ctx, cnf);
            if (gen != nullptr) {
                point = DIST_POINT_new();
                if (point == nullptr) {
                    ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
                    GENERAL_NAME_free(gen);
                } else if ((point->distpoint = full_name_of(gen)) == nullptr) {
                    DIST_POINT_free(point);
                    point = nullptr;
                }
            }
        }
        if (point == nullptr) {
            sk_DIST_POINT_pop_free(crld, dp_free);
            return nullptr;
        }
        sk_DIST_POINT_push(crld, point);
    }
    return crld;
}

void *v2i_idp(const X509V3_EXT_METHOD *, void *vctx, TESSARN_STACK *nval)
{
    auto *ctx = static_cast<X509V3_CTX *>(vctx);
    ISSUING_DIST_POINT *idp = ISSUING_DIST_POINT_new();
    if (idp == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
        return nullptr;
    }
    for (int i = 0; i < TESSARN_sk_num(nval); i++) {
        const CONF_VALUE *cnf = value_at(nval, i);
        const int ret = set_dist_point_name(&idp->distpoint, ctx, cnf);
        if (ret > 0)
            continue;
        bool ok = ret == 0;
        ASN1_BOOLEAN *flag = nullptr;
        if (ok) {
            if (strcmp(cnf->name, "onlyuser") == 0)
                flag = &idp->onlyuser;
            else if (strcmp(cnf->name, "onlyCA") == 0)
                flag = &idp->onlyCA;
            else if (strcmp(cnf->name, "onlyAA") == 0)
                flag = &idp->onlyattr;
            else if (strcmp(cnf->name, "indirectCRL") == 0)
                flag = &idp->indirectCRL;
        }
        if (flag != nullptr) {
            int b = 0;
            ok = X509V3_get_value_bool(cnf, &b);
            *flag = b;
        } else if (ok && strcmp(cnf->name, "onlysomereasons") == 0) {
            ok = DIST_POINT_reasons_from_text(&idp->onlysomereasons, cnf->value);
        } else if (ok) {
            ERR_raise_data(ERR_LIB_X509V3, X509V3_R_INVALID_NAME, "name=%s, value=%s", cnf->name,
                           cnf->value);
            ok = false;
        }
        if (!ok) {
            ISSUING_DIST_POINT_free(idp);
            return nullptr;
        }
    }
    return idp;
}

void *v2i_aaidp(const X509V3_EXT_METHOD *method, void *vctx, TESSARN_STACK *nval)
{
    auto *ctx = static_cast<X509V3_CTX *>(vctx);
    if (TESSARN_sk_num(nval) <= 0)
        return nullptr;
    auto *cnf = const_cast<CONF_VALUE *>(value_at(nval, 0));
    if (cnf->value != nullptr) {
        GENERAL_NAME *gen = v2i_GENERAL_NAME(method, ctx, cnf);
        if (gen == nullptr)
            return nullptr;
        TSRN_AA_DIST_POINT *point = TSRN_AA_DIST_POINT_new();
        if (point == nullptr) {
            ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
            GENERAL_NAME_free(gen);
            return nullptr;
        }
        if ((point->distpoint = full_name_of(gen)) == nullptr) {
            TSRN_AA_DIST_POINT_free(point);
            return nullptr;
        }
        return point;
    }
    TESSARN_STACK *dpsect = X509V3_get_section(ctx, cnf->name);
    if (dpsect == nullptr)
        return nullptr;
    TSRN_AA_DIST_POINT *point = TSRN_AA_DIST_POINT_new();
    bool ok = point != nullptr;
    if (!ok)
        ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
    for (int i = 0; ok && i < TESSARN_sk_num(dpsect); i++) {
        const CONF_VALUE *line = value_at(dpsect, i);
        const int ret = set_dist_point_name(&point->distpoint, ctx, line);
        if (ret > 0)
            continue;
        ok = ret == 0;
        ASN1_BOOLEAN *flag = nullptr;
        if (ok) {
            if (strcmp(line->name, "indirectCRL") == 0)
                flag = &point->indirectCRL;
            else if (strcmp(line->name, "containsUserAttributeCerts") == 0)
                flag = &point->containsUserAttributeCerts;
            else if (strcmp(line->name, "containsAACerts") == 0)
                flag = &point->containsAACerts;
            else if (strcmp(line->name, "containsSOAPublicKeyCerts") == 0)
                flag = &point->containsSOAPublicKeyCerts;
        }
        if (flag != nullptr) {
            int b = 0;
            ok = X509V3_get_value_bool(line, &b);
            *flag = b;
        } else if (ok && strcmp(line->name, "reasons") == 0) {
            ok = DIST_POINT_reasons_from_text(&point->reasons, line->value);
        }
    }
    X509V3_section_release(ctx, dpsect);
    if (!ok) {
        TSRN_AA_DIST_POINT_free(point);
        return nullptr;
    }
    return point;
}

int DIST_POINT_NAME_print(BIO *out, const DIST_POINT_NAME *dpn, int indent)
{
    if (dpn->type == 0) {
        BIO_printf(out, "%*sFull Name:\n", indent, "");
        X509V3_general_names_print(out, dpn->name.fullname, indent);
        BIO_puts(out, "\n");
        return 1;
    }
    X509_NAME *ntmp = X509_NAME_new();
    if (ntmp == nullptr)
        return 0;
    const int n = sk_X509_NAME_ENTRY_num(dpn->name.relativename);
    for (int i = 0; i < n; i++)
        X509_NAME_add_entry(ntmp, sk_X509_NAME_ENTRY_value(dpn->name.relativename, i), -1,
                            i == 0 ? 0 : -1);
    BIO_printf(out, "%*sRelative Name:\n%*s", indent, "", indent + 2, "");
    X509_NAME_print_ex(out, ntmp, 0, 0x82031FUL);
    BIO_puts(out, "\n");
    X509_NAME_free(ntmp);
    return 1;
}

int CRL_DIST_POINTS_print(const X509V3_EXT_METHOD *, void *ext, BIO *out, int indent)
{
    const auto *crld = static_cast<const CRL_DIST_POINTS *>(ext);
    for (int i = 0; i < sk_DIST_POINT_num(crld); i++) {
        const DIST_POINT *point = sk_DIST_POINT_value(crld, i);
        if (i > 0)
            BIO_puts(out, "\n");
        if (point->distpoint != nullptr)
            DIST_POINT_NAME_print(out, point->distpoint, indent);
        if (point->reasons != nullptr)
            DIST_POINT_reasons_print(out, "Reasons", point->reasons, indent);
        if (point->CRLissuer != nullptr) {
            BIO_printf(out, "%*sCRL Issuer:\n", indent, "");
            X509V3_general_names_print(out, point->CRLissuer, indent);
        }
    }
    return 1;
}

int ISSUING_DIST_POINT_print(const X509V3_EXT_METHOD *, void *ext, BIO *out, int indent)
{
    const auto *idp = static_cast<const ISSUING_DIST_POINT *>(ext);
    if (idp->distpoint != nullptr)
        DIST_POINT_NAME_print(out, idp->distpoint, indent);
    if (idp->onlyuser > 0)
        BIO_printf(out, "%*sOnly User Certificates\n", indent, "");
    if (idp->onlyCA > 0)
        BIO_printf(out, "%*sOnly CA Certificates\n", indent, "");
    if (idp->indirectCRL > 0)
        BIO_printf(out, "%*sIndirect CRL\n", indent, "");
    if (idp->onlysomereasons != nullptr)
        DIST_POINT_reasons_print(out, "Only Some Reasons", idp->onlysomereasons, indent);
    if (idp->onlyattr > 0)
        BIO_printf(out, "%*sOnly Attribute Certificates\n", indent, "");
    if (idp->distpoint == nullptr && idp->onlyuser <= 0 && idp->onlyCA <= 0
        && idp->indirectCRL <= 0 && idp->onlysomereasons == nullptr && idp->onlyattr <= 0)
        BIO_printf(out, "%*s<EMPTY>\n", indent, "");
    return 1;
}

int AA_DIST_POINT_print(const X509V3_EXT_METHOD *, void *ext, BIO *out, int indent)
{
    const auto *dp = static_cast<const TSRN_AA_DIST_POINT *>(ext);
    if (dp->distpoint != nullptr && DIST_POINT_NAME_print(out, dp->distpoint, indent) <= 0)
        return 0;
    if (dp->reasons != nullptr && DIST_POINT_reasons_print(out, "Reasons", dp->reasons, indent) <= 0)
        return 0;
    const struct {
        ASN1_BOOLEAN flag;
        const char *label;
    } flags[] = {
        {dp->indirectCRL, "Indirect CRL: "},
        {dp->containsUserAttributeCerts, "Contains User Attribute Certificates: "},
        {dp->containsAACerts, "Contains Attribute Authority (AA) Certificates: "},
        {dp->containsSOAPublicKeyCerts,
         "Contains Source Of Authority (SOA) Public Key Certificates: "},
    };
    for (const auto &f : flags)
        if (f.flag != 0 && BIO_printf(out, "%*s%sTRUE\n", indent, "", f.label) <= 0)
            return 0;
    return 1;
}

}  // namespace

const X509V3_EXT_METHOD tsrn_v3_crld = {
    NID_crlDistributionPoints, 0, CRL_DIST_POINTS_it, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, v2i_crld, CRL_DIST_POINTS_print, nullptr, nullptr};
const X509V3_EXT_METHOD tsrn_v3_freshest_crl = {
    NID_freshestCRL, 0, CRL_DIST_POINTS_it, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, v2i_crld, CRL_DIST_POINTS_print, nullptr, nullptr};
const X509V3_EXT_METHOD tsrn_v3_idp = {
    NID_issuingDistributionPoint, X509V3_EXT_MULTILINE, ISSUING_DIST_POINT_it, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, v2i_idp, ISSUING_DIST_POINT_print, nullptr,
    nullptr};
const X509V3_EXT_METHOD tsrn_v3_aaidp = {
    NID_aAissuingDistributionPoint, 0, TSRN_AA_DIST_POINT_it, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, v2i_aaidp, AA_DIST_POINT_print, nullptr, nullptr};
