// Distribution points: the DistributionPointName choice, DistributionPoint,
// CRLDistributionPoints and IssuingDistributionPoint items, and the full
// name of a point named relative to its CRL issuer.
#include <stddef.h>

#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/conf.h>
#include <tessarn/objects.h>
#include <tessarn/x509.h>
#include <tessarn/x509v3.h>

#include "crypto/x509_algor.h"
#include "crypto/x509_crl.h"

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
