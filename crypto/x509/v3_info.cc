// Authority and subject information access: a list of access methods
// (OCSP, caIssuers, ...) each with a general-name location, built from
// "method;type:value" lines and listed as "method - type" records.
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/conf.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/x509v3.h>

#include "crypto/x509_algor.h"
#include "internal/obj_nids.h"
#include "v3_methods.h"

namespace {

// Both fields are mandatory and untagged, so a record is simply the method followed by the
// location.
const ASN1_TEMPLATE kAccessDescriptionTt[] = {
    {0, 0, offsetof(ACCESS_DESCRIPTION, method), "method", ASN1_OBJECT_it},
    {0, 0, offsetof(ACCESS_DESCRIPTION, location), "location", GENERAL_NAME_it},
};

// As with GeneralNames, the template describes the whole stack, hence offset 0.
const ASN1_TEMPLATE kInfoAccessTt = {ASN1_TFLG_SEQUENCE_OF, 0, 0, "GeneralNames",
                                     ACCESS_DESCRIPTION_it};

// Gives the typed free function the void pointer signature that TESSARN_sk_pop_free expects.
void access_description_free(void *p)
{
    ACCESS_DESCRIPTION_free(static_cast<ACCESS_DESCRIPTION *>(p));
}

void conf_value_free(void *p)
{
    X509V3_conf_free(static_cast<CONF_VALUE *>(p));
}

// The method table works with void pointers; this and i2v_info restore the types before calling
// the public functions.
void *v2i_info(const X509V3_EXT_METHOD *method, void *ctx, TESSARN_STACK *nval)
{
    return v2i_AUTHORITY_INFO_ACCESS(method, static_cast<X509V3_CTX *>(ctx), nval);
}

TESSARN_STACK *i2v_info(const X509V3_EXT_METHOD *method, void *ext, TESSARN_STACK *ret)
{
    return i2v_AUTHORITY_INFO_ACCESS(method, static_cast<AUTHORITY_INFO_ACCESS *>(ext), ret);
}

}  // namespace

extern "C" {

const ASN1_ITEM *ACCESS_DESCRIPTION_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kAccessDescriptionTt, 2,
                                 nullptr, sizeof(ACCESS_DESCRIPTION), "ACCESS_DESCRIPTION"};
    return &it;
}

const ASN1_ITEM *AUTHORITY_INFO_ACCESS_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_PRIMITIVE, -1, &kInfoAccessTt, 0, nullptr, 0,
                                 "AUTHORITY_INFO_ACCESS"};
    return &it;
}

// Only the record gets its allocator from the macro. The list is a plain stack, made in
// v2i_AUTHORITY_INFO_ACCESS and released through its item below.
TSRN_ITEM_NEW_FREE(ACCESS_DESCRIPTION)

void AUTHORITY_INFO_ACCESS_free(AUTHORITY_INFO_ACCESS *a)
{
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(a), AUTHORITY_INFO_ACCESS_it());
}

// Lets i2v_GENERAL_NAME append the location, then rewrites the name of that record to put the
// method in front. Records are added to ret when given, otherwise to a new stack.
TESSARN_STACK *i2v_AUTHORITY_INFO_ACCESS(const X509V3_EXT_METHOD *method,
                                         AUTHORITY_INFO_ACCESS *ainfo, TESSARN_STACK *ret)
{
    TESSARN_STACK *tret = ret;
    for (int i = 0; i < TESSARN_sk_num(ainfo); i++) {
        auto *desc = static_cast<ACCESS_DESCRIPTION *>(TESSARN_sk_value(ainfo, i));
        TESSARN_STACK *tmp = i2v_GENERAL_NAME(method, desc->location, tret);
        if (tmp == nullptr) {
            ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
            goto err;
        }
        tret = tmp;
        // The record just appended is the last one, whatever the caller's stack held before.
        auto *vtmp = static_cast<CONF_VALUE *>(TESSARN_sk_value(tret, TESSARN_sk_num(tret) - 1));
        char objtmp[80];
        i2t_ASN1_OBJECT(objtmp, sizeof(objtmp), desc->method);
        // 3 is for " - " and 1 for the terminator: "OCSP" and "DNS" need 4 + 3 + 3 + 1 = 11 bytes.
        const size_t nlen = strlen(objtmp) + 3 + strlen(vtmp->name) + 1;
        char *ntmp = static_cast<char *>(TSRN_malloc(nlen));
        if (ntmp == nullptr)
            goto err;
        snprintf(ntmp, nlen, "%s - %s", objtmp, vtmp->name);
        // The old name may be released only now, as the formatting above still reads it.
        TSRN_free(vtmp->name);
        vtmp->name = ntmp;
    }
    // An empty list must still give a stack, because null tells the caller that the call failed.
    if (tret == nullptr && (tret = TESSARN_sk_new_null()) == nullptr)
        return nullptr;
    return tret;
err:
    // Only a stack created during this call is freed. A stack passed in stays with the caller,
    // along with records already appended to it.
    if (ret == nullptr)
        TESSARN_sk_pop_free(tret, conf_value_free);
    return nullptr;
}

AUTHORITY_INFO_ACCESS *v2i_AUTHORITY_INFO_ACCESS(const X509V3_EXT_METHOD *method,
                                                 X509V3_CTX *ctx, TESSARN_STACK *nval)
{
    const int num = TESSARN_sk_num(nval);
    AUTHORITY_INFO_ACCESS *ainfo = TESSARN_sk_new_reserve(nullptr, num);
    if (ainfo == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB);
        return nullptr;
    }
    for (int i = 0; i < num; i++) {
        auto *cnf = static_cast<CONF_VALUE *>(TESSARN_sk_value(nval, i));
        ACCESS_DESCRIPTION *acc = ACCESS_DESCRIPTION_new();
        // The record joins the list before it is filled, so each later failure can free everything
        // through ainfo. Only a record that was not pushed has to be freed by hand.
        if (acc == nullptr || !TESSARN_sk_push(ainfo, acc)) {
            ACCESS_DESCRIPTION_free(acc);
            ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
            goto err;
        }
        // The name carries both method and location type: the line "OCSP;DNS:host" arrives as name
        // "OCSP;DNS" and value "host".
        const char *semi = strchr(cnf->name, ';');
        if (semi == nullptr) {
            ERR_raise(ERR_LIB_X509V3, X509V3_R_INVALID_SYNTAX);
            goto err;
        }
        // A temporary view for the general-name parser: both pointers borrow from cnf, so nothing
        // in it may be freed.
        CONF_VALUE ctmp{};
        ctmp.name = const_cast<char *>(semi + 1);
        ctmp.value = cnf->value;
        if (v2i_GENERAL_NAME_ex(acc->location, method, ctx, &ctmp, 0) == nullptr)
            goto err;
        const size_t n = static_cast<size_t>(semi - cnf->name);
        // For "OCSP;DNS" n is 4, so 5 bytes are copied and the terminator then replaces the
        // semicolon. The caller's string stays unchanged.
        char *objtmp = static_cast<char *>(TSRN_memdup(cnf->name, n + 1));
        if (objtmp == nullptr)
            goto err;
        objtmp[n] = '\0';
        acc->method = OBJ_txt2obj(objtmp, 0);
        if (acc->method == nullptr) {
            // The message quotes objtmp, so it must be raised before the copy is freed.
            ERR_raise_data(ERR_LIB_X509V3, X509V3_R_BAD_OBJECT, "value=%s", objtmp);
            TSRN_free(objtmp);
            goto err;
        }
        TSRN_free(objtmp);
    }
    return ainfo;
err:
    TESSARN_sk_pop_free(ainfo, access_description_free);
    return nullptr;
}

}  // extern "C"

// Both extensions have the same syntax, so the entries differ only in their NID and share the item
// and both conversions.
const X509V3_EXT_METHOD tsrn_v3_info[2] = {
    {NID_authorityInfoAccess, X509V3_EXT_MULTILINE, AUTHORITY_INFO_ACCESS_it, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, i2v_info, v2i_info, nullptr, nullptr, nullptr},
    {NID_subjectInfoAccess, X509V3_EXT_MULTILINE, AUTHORITY_INFO_ACCESS_it, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, i2v_info, v2i_info, nullptr, nullptr, nullptr},
};
