/* Construction of item values by walking their descriptors. */
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/stack.h>

#include "crypto/asn1.h"
#include "tasn_local.h"

using namespace tsrn_asn1;

namespace {

// Builds empty values from item descriptors. tsrn_asn1_item_embed_new picks the construction by
// item kind and, for a sequence, visits the field templates through asn1_template_new, which calls
// back into it for mandatory single fields. Optional fields go to the clear functions instead,
// which set the empty state. The embed flag runs through the whole walk: when set, the storage
// already exists inside the parent, so it is initialised in place and not released here as a
// separate block. The entry points at the end pass zero for it.
int asn1_template_new(ASN1_VALUE **pval, const ASN1_TEMPLATE *tt, TSRN_LIB_CTX *libctx,
                      const char *propq);
void asn1_template_clear(ASN1_VALUE **pval, const ASN1_TEMPLATE *tt);

// Companion functions from the descriptor take precedence; if the one needed for this mode is
// missing, construction falls through to the type switch below.
int asn1_primitive_new(ASN1_VALUE **pval, const ASN1_ITEM *it, int embed)
{
    const ASN1_PRIMITIVE_FUNCS *pf = prim_funcs(it);
    if (pf != nullptr) {
        if (embed && pf->prim_clear != nullptr) {
            pf->prim_clear(pval, it);
            return 1;
        }
        if (!embed && pf->prim_new != nullptr)
            return pf->prim_new(pval, it);
    }
    // An MSTRING may hold one of several string types, so none is chosen yet: -1 goes to the
    // default branch and becomes the string's initial type.
    int utype = it->itype == ASN1_ITYPE_MSTRING ? -1 : it->utype;
    switch (utype) {
    case V_ASN1_OBJECT:
        *pval = reinterpret_cast<ASN1_VALUE *>(OBJ_nid2obj(NID_undef));
        return 1;
    // The slot itself holds the 32-bit value, and it->size is its default here, not a byte count.
    case V_ASN1_BOOLEAN:
        *reinterpret_cast<int32_t *>(pval) = it->size;
        return 1;
    // A NULL has no content, so a fixed marker stands for its presence; a null pointer would read
    // as absent.
    case V_ASN1_NULL:
        *pval = reinterpret_cast<ASN1_VALUE *>(ASN1_NULL_MARKER);
        return 1;
    case V_ASN1_ANY: {
        ASN1_TYPE *typ = static_cast<ASN1_TYPE *>(TSRN_zalloc(sizeof(ASN1_TYPE)));
        if (typ == nullptr)
            return 0;
        // Zeroed memory would leave type 0, so the unset state -1 has to be written explicitly.
        typ->type = -1;
        *pval = reinterpret_cast<ASN1_VALUE *>(typ);
        return 1;
    }
    default:
        break;
    }
    ASN1_STRING *str;
    if (embed) {
        // *pval already points at the string inside its parent. The memset drops an old data
        // pointer without freeing it, so the storage must not own anything yet. The EMBED flag
        // records that the struct is not a heap block of its own.
        str = reinterpret_cast<ASN1_STRING *>(*pval);
        memset(str, 0, sizeof(*str));
        str->type = utype;
        str->flags = ASN1_STRING_FLAG_EMBED;
    } else {
        str = ASN1_STRING_type_new(utype);
        *pval = reinterpret_cast<ASN1_VALUE *>(str);
        if (str == nullptr)
            return 0;
    }
    // Added with |= so that the EMBED flag set above survives.
    if (it->itype == ASN1_ITYPE_MSTRING)
        str->flags |= ASN1_STRING_FLAG_MSTRING;
    return 1;
}

// The zeroing matters when construction fails halfway: fields the walk has not reached are still
// null when the partial value is freed.
int new_structure(ASN1_VALUE **pval, const ASN1_ITEM *it, int embed)
{
    if (embed) {
        memset(*pval, 0, (size_t)it->size);
        return 1;
    }
    *pval = static_cast<ASN1_VALUE *>(TSRN_zalloc((size_t)it->size));
    return *pval != nullptr;
}

int asn1_template_new(ASN1_VALUE **pval, const ASN1_TEMPLATE *tt, TSRN_LIB_CTX *libctx,
                      const char *propq)
{
    const int embed = (tt->flags & ASN1_TFLG_EMBED) != 0;
    ASN1_VALUE *tval;
    // An embedded field has no pointer of its own; the address of the field is the value. Wrapping
    // it in tval gives the callees the usual pointer to a pointer.
    if (embed) {
        tval = reinterpret_cast<ASN1_VALUE *>(pval);
        pval = &tval;
    }
    // Tested before the stack flag, so an optional SEQUENCE OF starts as a null pointer, while a
    // mandatory one gets an empty stack below.
    if (tt->flags & ASN1_TFLG_OPTIONAL) {
        asn1_template_clear(pval, tt);
        return 1;
    }
    // The concrete template of such a field is selected from the contents of the parent value,
    // which are not filled in yet, so the field starts null.
    if (tt->flags & ASN1_TFLG_ADB_MASK) {
        *pval = nullptr;
        return 1;
    }
    if (tt->flags & ASN1_TFLG_SK_MASK) {
        TESSARN_STACK *sk = TESSARN_sk_new_null();
        if (sk == nullptr) {
            ERR_raise(ERR_LIB_ASN1, ERR_R_CRYPTO_LIB);
            return 0;
        }
        *pval = reinterpret_cast<ASN1_VALUE *>(sk);
        return 1;
    }
    return tsrn_asn1_item_embed_new(pval, tsrn_asn1_template_item(tt), embed, libctx, propq);
}

// The built-in branches overwrite the slot without freeing what it held, so call this only on
// slots that own nothing.
void asn1_item_clear(ASN1_VALUE **pval, const ASN1_ITEM *it)
{
    switch (it->itype) {
    case ASN1_ITYPE_EXTERN: {
        const ASN1_EXTERN_FUNCS *ef = static_cast<const ASN1_EXTERN_FUNCS *>(it->funcs);
        if (ef != nullptr && ef->asn1_ex_clear != nullptr)
            ef->asn1_ex_clear(pval, it);
        else
            *pval = nullptr;
        break;
    }
    case ASN1_ITYPE_PRIMITIVE:
        // A primitive item with a template is a wrapper, for instance around a SEQUENCE OF, and
        // the template decides the empty state.
        if (it->templates != nullptr) {
            asn1_template_clear(pval, it->templates);
            break;
        }
        [[fallthrough]];
    case ASN1_ITYPE_MSTRING: {
        const ASN1_PRIMITIVE_FUNCS *pf = prim_funcs(it);
        if (pf != nullptr) {
            if (pf->prim_clear != nullptr)
                pf->prim_clear(pval, it);
            else
                *pval = nullptr;
        } else if (it->itype == ASN1_ITYPE_PRIMITIVE && it->utype == V_ASN1_BOOLEAN) {
            *reinterpret_cast<int32_t *>(pval) = it->size;
        } else {
            *pval = nullptr;
        }
        break;
    }
    case ASN1_ITYPE_SEQUENCE:
    case ASN1_ITYPE_CHOICE:
    case ASN1_ITYPE_NDEF_SEQUENCE:
        *pval = nullptr;
        break;
    default:
        break;
    }
}

void asn1_template_clear(ASN1_VALUE **pval, const ASN1_TEMPLATE *tt)
{
    // These go null whatever the item is: an optional SEQUENCE OF BOOLEAN gets a null pointer, not
    // the boolean default.
    if (tt->flags & (ASN1_TFLG_ADB_MASK | ASN1_TFLG_SK_MASK))
        *pval = nullptr;
    else
        asn1_item_clear(pval, tsrn_asn1_template_item(tt));
}

}  // namespace

extern "C" {

// With embed set, *pval must already point at the storage; otherwise the new value is stored
// there. Returns 0 on failure.
int tsrn_asn1_item_embed_new(ASN1_VALUE **pval, const ASN1_ITEM *it, int embed,
                             TSRN_LIB_CTX *libctx, const char *propq)
{
    const ASN1_AUX *aux = nullptr;
    switch (it->itype) {
    case ASN1_ITYPE_EXTERN: {
        const ASN1_EXTERN_FUNCS *ef = static_cast<const ASN1_EXTERN_FUNCS *>(it->funcs);
        if (ef == nullptr)
            return 1;
        if (ef->asn1_ex_new_ex != nullptr) {
            if (!ef->asn1_ex_new_ex(pval, it, libctx, propq))
                goto asn1err;
        } else if (ef->asn1_ex_new != nullptr) {
            if (!ef->asn1_ex_new(pval, it))
                goto asn1err;
        }
        return 1;
    }
    case ASN1_ITYPE_PRIMITIVE:
        if (it->templates != nullptr) {
            if (!asn1_template_new(pval, it->templates, libctx, propq))
                goto asn1err;
            return 1;
        }
        [[fallthrough]];
    case ASN1_ITYPE_MSTRING:
        if (!asn1_primitive_new(pval, it, embed))
            goto asn1err;
        return 1;
    case ASN1_ITYPE_CHOICE:
    case ASN1_ITYPE_SEQUENCE:
    case ASN1_ITYPE_NDEF_SEQUENCE: {
        aux = aux_of(it);
        int i = tsrn_asn1_aux_cb_call(aux, ASN1_OP_NEW_PRE, pval, it, nullptr);
        if (i == 0)
            goto auxerr;
        // A result of 2 means the callback has dealt with the value itself, so no allocation,
        // field walk or NEW_POST call follows.
        if (i == 2)
            return 1;
        if (!new_structure(pval, it, embed))
            return 0;
        if (it->itype == ASN1_ITYPE_CHOICE) {
            // Zeroed memory would select template 0, so "nothing chosen" has to be stored as -1.
            tsrn_asn1_set_choice_selector(pval, -1, it);
        } else {
            if (tsrn_asn1_do_lock(pval, 0, it) < 0) {
                // No field has been built at this point, so freeing the bare block is enough.
                // Embedded storage belongs to the parent and is left alone.
                if (!embed) {
                    TSRN_free(*pval);
                    *pval = nullptr;
                }
                goto asn1err;
            }
            tsrn_asn1_enc_init(pval, it);
            for (int k = 0; k < it->tcount; k++) {
                const ASN1_TEMPLATE *tt = &it->templates[k];
                if (!asn1_template_new(tsrn_asn1_get_field_ptr(pval, tt), tt, libctx, propq)) {
                    // Some fields may already own memory, so the item-aware free is needed here;
                    // embed tells it whether the block itself is the parent's.
                    tsrn_asn1_item_embed_free(pval, it, embed);
                    goto asn1err;
                }
            }
        }
        if (!tsrn_asn1_aux_cb_call(aux, ASN1_OP_NEW_POST, pval, it, nullptr)) {
            tsrn_asn1_item_embed_free(pval, it, embed);
            goto auxerr;
        }
        return 1;
    }
    default:
        return 1;
    }
auxerr:
    ERR_raise(ERR_LIB_ASN1, ASN1_R_AUX_ERROR);
    return 0;
asn1err:
    ERR_raise(ERR_LIB_ASN1, ERR_R_ASN1_LIB);
    return 0;
}

int tsrn_asn1_item_ex_new_intern(ASN1_VALUE **pval, const ASN1_ITEM *it, TSRN_LIB_CTX *libctx,
                                 const char *propq)
{
    return tsrn_asn1_item_embed_new(pval, it, 0, libctx, propq);
}

ASN1_VALUE *ASN1_item_new_ex(const ASN1_ITEM *it, TSRN_LIB_CTX *libctx, const char *propq)
{
    // Starts null because some paths, such as an extern item without functions, report success
    // without writing to it.
    ASN1_VALUE *ret = nullptr;
    if (tsrn_asn1_item_embed_new(&ret, it, 0, libctx, propq) > 0)
        return ret;
    return nullptr;
}

ASN1_VALUE *ASN1_item_new(const ASN1_ITEM *it)
{
    return ASN1_item_new_ex(it, nullptr, nullptr);
}

int ASN1_item_ex_new(ASN1_VALUE **pval, const ASN1_ITEM *it)
{
    return tsrn_asn1_item_embed_new(pval, it, 0, nullptr, nullptr);
}

}  // extern "C"
