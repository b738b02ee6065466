// DER forms of DH parameters as codec templates: PKCS#3 DHParameter ::=
// SEQUENCE { p, g, privateValueLength INTEGER OPTIONAL }, read straight into
// a DH key, and X9.42 DomainParameters ::= SEQUENCE { p, g, q, j OPTIONAL,
// validationParms SEQUENCE { seed BIT STRING, pgenCounter INTEGER }
// OPTIONAL }, read through an intermediate record.
#include <cstddef>
#include <cstdint>

#include <tessarn/asn1.h>
#include <tessarn/err.h>

#include "crypto/bn.h"
#include "crypto/dh.h"
#include "crypto/x509_algor.h"

namespace {

const ASN1_ITEM *dh_bn_it()
{
    return BIGNUM_it();
}

const ASN1_ITEM *dh_zint32_it()
{
    return ZINT32_it();
}

const ASN1_ITEM *dh_bit_string_it()
{
    return ASN1_BIT_STRING_it();
}

const ASN1_AUX kDhParamsAux = {nullptr, 0, 0, 0, tsrn_dh_asn1_hook, 0, nullptr};

const ASN1_TEMPLATE kDhParamsTt[] = {
    {0, 0, offsetof(DH, params.p), "params.p", dh_bn_it},
    {0, 0, offsetof(DH, params.g), "params.g", dh_bn_it},
    {ASN1_TFLG_EMBED | ASN1_TFLG_OPTIONAL, 0, offsetof(DH, length), "length", dh_zint32_it},
};

// The X9.42 intermediate records: fields in declaration order p, q, g, j,
// vparams; the template gives the wire order.
struct DhValidation {
    ASN1_BIT_STRING *seed;
    BIGNUM *counter;
};

struct DhX942 {
    BIGNUM *p, *q, *g, *j;
    DhValidation *vparams;
};

const ASN1_TEMPLATE kValidationTt[] = {
    {0, 0, offsetof(DhValidation, seed), "seed", dh_bit_string_it},
    {0, 0, offsetof(DhValidation, counter), "counter", dh_bn_it},
};

const ASN1_ITEM *validation_it()
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kValidationTt, 2, nullptr,
                                 sizeof(DhValidation), "int_dhvparams"};
    return &it;
}

const ASN1_TEMPLATE kX942Tt[] = {
    {0, 0, offsetof(DhX942, p), "p", dh_bn_it},
    {0, 0, offsetof(DhX942, g), "g", dh_bn_it},
    {0, 0, offsetof(DhX942, q), "q", dh_bn_it},
    {ASN1_TFLG_OPTIONAL, 0, offsetof(DhX942, j), "j", dh_bn_it},
    {ASN1_TFLG_OPTIONAL, 0, offsetof(DhX942, vparams), "vparams", validation_it},
};

const ASN1_ITEM *x942_it()
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kX942Tt, 5, nullptr,
                                 sizeof(DhX942), "int_dhx942_dh"};
    return &it;
}

// Sets the parameter form of a decoded key.
void set_form(DH *dh, int type)
{
    dh->flags = (dh->flags & ~DH_FLAG_TYPE_MASK) | type;
    dh->dirty_cnt++;
}

}  // namespace

extern "C" {

int tsrn_dh_asn1_hook(int operation, ASN1_VALUE **pval, const ASN1_ITEM *, void *)
{
    switch (operation) {
    case ASN1_OP_NEW_PRE:
        *pval = reinterpret_cast<ASN1_VALUE *>(DH_create());
        return *pval != nullptr ? 2 : 0;
    case ASN1_OP_FREE_PRE:
        DH_release(reinterpret_cast<DH *>(*pval));
        *pval = nullptr;
        return 2;
    case ASN1_OP_D2I_POST: {
        DH *dh = reinterpret_cast<DH *>(*pval);
        tsrn_dh_detect_named_group(dh);
        set_form(dh, DH_FLAG_TYPE_DH);
        return 1;
    }
    default:
        return 1;
    }
}

const ASN1_ITEM *DHparams_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kDhParamsTt, 3,
                                 &kDhParamsAux, sizeof(DH), "DHparams"};
    return &it;
}

DH *DH_params_from_der(DH **a, const unsigned char **pp, long length)
{
    DH *dh = reinterpret_cast<DH *>(tsrn_asn1_item_d2i_replace(
        reinterpret_cast<ASN1_VALUE **>(a), pp, length, DHparams_it()));
    if (dh == nullptr)
        ERR_raise(ERR_LIB_DH, DH_R_DECODE_ERROR);
    return dh;
}

int DH_params_to_der(const DH *dh, unsigned char **pp)
{
    // Both numbers are required: the codec would leave an absent one out.
    if (dh == nullptr || dh->params.p == nullptr || dh->params.g == nullptr)
        return -1;
    return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(dh), pp, DHparams_it());
}

DH *DH_x942_params_from_der(DH **a, const unsigned char **pp, long length)
{
    DH *dh = DH_create();
    if (dh == nullptr)
        return nullptr;
    const unsigned char *cursor = *pp;
    DhX942 *rec = reinterpret_cast<DhX942 *>(ASN1_item_d2i(nullptr, &cursor, length, x942_it()));
    if (rec == nullptr) {
        DH_release(dh);
        ERR_raise(ERR_LIB_DH, DH_R_DECODE_ERROR);
        return nullptr;
    }
    if (rec->vparams != nullptr) {
        // A counter wider than a machine word reads as all ones (-1).
        const BIGNUM *c = rec->vparams->counter;
        const int counter = BN_bit_length(c) > 64 ? -1 : (int)BN_word_value(c);
        const ASN1_BIT_STRING *seed = rec->vparams->seed;
        if (!tsrn_ffc_params_put_seed_and_counter(&dh->params, seed->data, (size_t)seed->length,
                                                  counter)) {
            ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(rec), x942_it());
            DH_release(dh);
            return nullptr;
        }
    }
    // The numbers pass from the record to the key, which recognises a
    // named group.
    DH_adopt_domain(dh, rec->p, rec->q, rec->g);
    tsrn_ffc_params_adopt_j(&dh->params, rec->j);
    rec->p = rec->q = rec->g = rec->j = nullptr;
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(rec), x942_it());
    set_form(dh, DH_FLAG_TYPE_DHX);
    *pp = cursor;
    if (a != nullptr) {
        DH_release(*a);
        *a = dh;
    }
    return dh;
}

int DH_x942_params_to_der(const DH *dh, unsigned char **pp)
{
    const FFC_PARAMETERS *f = &dh->params;
    if (f->p == nullptr || f->g == nullptr || f->q == nullptr)
        return -1;
    // The record borrows the key's numbers; only the counter is made here.
    DhX942 rec = {f->p, f->q, f->g, f->j, nullptr};
    ASN1_BIT_STRING seed = {};
    DhValidation vparams = {&seed, nullptr};
    if (f->pcounter != -1 && f->seed != nullptr && f->seed_length > 0) {
        if (f->seed_length > (size_t)INT32_MAX ||
            (vparams.counter = BN_create()) == nullptr ||
            !BN_assign_word(vparams.counter, (BN_ULONG)(unsigned int)f->pcounter)) {
            BN_release(vparams.counter);
            return 0;
        }
        seed.type = V_ASN1_BIT_STRING;
        seed.data = f->seed;
        seed.length = (int32_t)f->seed_length;
        seed.flags = ASN1_STRING_FLAG_BITS_LEFT;  // no unused bits
        rec.vparams = &vparams;
    }
    const int ret = ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(&rec), pp, x942_it());
    BN_release(vparams.counter);
    return ret;
}

}  // extern "C"
