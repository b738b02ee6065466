// Distribution points: the DistributionPointName choice, DistributionPoint,
// CRLDistributionPoints and IssuingDistributionPoint items, and the full
// name of a point named relative to its CRL issuer.
#include <stddef.h>

#include <tessarn/asn1.h>
#include <tessarn/x509.h>

#include "crypto/x509_algor.h"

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

}  // extern "C"
