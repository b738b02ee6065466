/* Release of item values by walking their descriptors. */
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/stack.h>

#include "crypto/asn1.h"
#include "tasn_local.h"

using namespace tsrn_asn1;

extern "C" {

// Releases a value by recursion over its descriptor. tsrn_asn1_item_embed_free handles whole items
// and passes their fields to tsrn_asn1_template_free, which unpacks embedded fields and stacks and
// calls back for each element; leaves end here. The embed argument runs through all of it: when
// set, the storage belongs to the enclosing structure, so the contents are released but the
// structure itself is not. Slots are normally set to null after release, except that a BOOLEAN
// returns to its default.
void tsrn_asn1_primitive_free(ASN1_VALUE **pval, const ASN1_ITEM *it, int embed)
{
    if (it != nullptr) {
        const ASN1_PRIMITIVE_FUNCS *pf = prim_funcs(it);
        if (pf != nullptr) {
            // An embedded value may only be cleared in place, since freeing it would free part of
            // its container. If the fitting hook is missing, the generic code below takes over.
            if (embed) {
                if (pf->prim_clear != nullptr) {
                    pf->prim_clear(pval, it);
                    return;
                }
            } else if (pf->prim_free != nullptr) {
                pf->prim_free(pval, it);
                return;
            }
        }
    }
    int utype;
    if (it == nullptr) {
        /* The slot is an ASN1_TYPE's value, selected by its type. */
        ASN1_TYPE *typ = reinterpret_cast<ASN1_TYPE *>(*pval);
        utype = typ->type;
        pval = &typ->value.asn1_value;
        if (*pval == nullptr)
            return;
    } else if (it->itype == ASN1_ITYPE_MSTRING) {
        // -1 matches no case below, so every multi-string type ends in the string release.
        utype = -1;
        if (*pval == nullptr)
            return;
    } else {
        utype = it->utype;
        if (utype != V_ASN1_BOOLEAN && *pval == nullptr)
            return;
    }
    switch (utype) {
    case V_ASN1_OBJECT:
        ASN1_OBJECT_free(reinterpret_cast<ASN1_OBJECT *>(*pval));
        break;
    // The slot holds the number itself, so it is reset instead of nulled: ASN1_TBOOLEAN goes back
    // to 1, and a BOOLEAN inside an ASN1_TYPE to -1.
    case V_ASN1_BOOLEAN:
        *reinterpret_cast<int32_t *>(pval) = it != nullptr ? it->size : -1;
        return;
    case V_ASN1_NULL:
        break;
    case V_ASN1_ANY:
        // The inner value must go first, because its type is recorded in the wrapper that is freed
        // next.
        tsrn_asn1_primitive_free(pval, nullptr, 0);
        TSRN_free(*pval);
        break;
    default:
        tsrn_asn1_string_embed_free(reinterpret_cast<ASN1_STRING *>(*pval), 0, embed);
        break;
    }
    *pval = nullptr;
}

void tsrn_asn1_template_free(ASN1_VALUE **pval, const ASN1_TEMPLATE *tt)
{
    const int embed = (tt->flags & ASN1_TFLG_EMBED) != 0;
    ASN1_VALUE *tval;
    // The slot is replaced by a local holding the field's address, so the later null assignment
    // hits the local and not the first bytes of the embedded structure.
    if (embed) {
        tval = reinterpret_cast<ASN1_VALUE *>(pval);
        pval = &tval;
    }
    if (tt->flags & ASN1_TFLG_SK_MASK) {
        TESSARN_STACK *sk = reinterpret_cast<TESSARN_STACK *>(*pval);
        // The elements are released one by one before the stack that lists them.
        for (int i = 0; i < TESSARN_sk_num(sk); i++) {
            ASN1_VALUE *vtmp = static_cast<ASN1_VALUE *>(TESSARN_sk_value(sk, i));
            tsrn_asn1_item_embed_free(&vtmp, tsrn_asn1_template_item(tt), embed);
        }
        TESSARN_sk_free(sk);
        *pval = nullptr;
    } else {
        tsrn_asn1_item_embed_free(pval, tsrn_asn1_template_item(tt), embed);
    }
}

void tsrn_asn1_item_embed_free(ASN1_VALUE **pval, const ASN1_ITEM *it, int embed)
{
    if (pval == nullptr)
        return;
    // Primitive items pass even with an all-zero slot, because a BOOLEAN still has to be reset to
    // its default.
    if (it->itype != ASN1_ITYPE_PRIMITIVE && *pval == nullptr)
        return;
    const ASN1_AUX *aux = nullptr;
    switch (it->itype) {
    case ASN1_ITYPE_PRIMITIVE:
        if (it->templates != nullptr)
            tsrn_asn1_template_free(pval, it->templates);
        else
            tsrn_asn1_primitive_free(pval, it, embed);
        break;
    case ASN1_ITYPE_MSTRING:
        tsrn_asn1_primitive_free(pval, it, embed);
        break;
    case ASN1_ITYPE_EXTERN: {
        const ASN1_EXTERN_FUNCS *ef = static_cast<const ASN1_EXTERN_FUNCS *>(it->funcs);
        if (ef != nullptr && ef->asn1_ex_free != nullptr)
            ef->asn1_ex_free(pval, it);
        break;
    }
    case ASN1_ITYPE_CHOICE: {
        aux = aux_of(it);
        // A result of 2 means the callback has dealt with the value itself, so nothing more is
        // released and the slot is left as it is.
        if (tsrn_asn1_aux_cb_call(aux, ASN1_OP_FREE_PRE, pval, it, nullptr) == 2)
            return;
        // The selector is kept in the structure and must be read before that is freed. If it is
        // out of range, no alternative is released.
        int i = tsrn_asn1_get_choice_selector(pval, it);
        if (i >= 0 && i < it->tcount) {
            const ASN1_TEMPLATE *tt = &it->templates[i];
            tsrn_asn1_template_free(tsrn_asn1_get_field_ptr(pval, tt), tt);
        }
        tsrn_asn1_aux_cb_call(aux, ASN1_OP_FREE_POST, pval, it, nullptr);
        if (!embed)
            TSRN_free(*pval);
        *pval = nullptr;
        break;
    }
    case ASN1_ITYPE_SEQUENCE:
    case ASN1_ITYPE_NDEF_SEQUENCE: {
        // This drops one reference, and only the last holder goes on to release the fields. An
        // embedded structure cannot outlive its container, so remaining references there are
        // fatal.
        if (tsrn_asn1_do_lock(pval, -1, it) != 0) {
            /* Other references remain: only this one goes. */
            if (embed)
                TESSARN_die("assertion failed: embed == 0", TSRN_FILE, TSRN_LINE);
            *pval = nullptr;
            return;
        }
        aux = aux_of(it);
        if (tsrn_asn1_aux_cb_call(aux, ASN1_OP_FREE_PRE, pval, it, nullptr) == 2)
            return;
        // The saved encoding belongs to the structure and has to go while the structure still
        // exists.
        tsrn_asn1_enc_free(pval, it);
        /* Reverse order keeps an ANY DEFINED BY selector alive until the
         * field it selects is gone. */
        for (int i = it->tcount - 1; i >= 0; i--) {
            const ASN1_TEMPLATE *seqtt = tsrn_asn1_do_adb(*pval, &it->templates[i], 0);
            // No template fits the selector, so this field is passed over and the rest are still
            // released.
            if (seqtt == nullptr)
                continue;
            tsrn_asn1_template_free(tsrn_asn1_get_field_ptr(pval, seqtt), seqtt);
        }
        tsrn_asn1_aux_cb_call(aux, ASN1_OP_FREE_POST, pval, it, nullptr);
        if (!embed)
            TSRN_free(*pval);
        *pval = nullptr;
        break;
    }
    default:
        break;
    }
}

void ASN1_item_ex_free(ASN1_VALUE **pval, const ASN1_ITEM *it)
{
    tsrn_asn1_item_embed_free(pval, it, 0);
}

// Only the local copy of the pointer is nulled, so the caller's variable still holds the old
// address; ASN1_item_ex_free clears the caller's slot as well.
void ASN1_item_free(ASN1_VALUE *val, const ASN1_ITEM *it)
{
    tsrn_asn1_item_embed_free(&val, it, 0);
}

}  // extern "C"
