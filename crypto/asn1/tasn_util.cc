/* Construction and release of item values by walking their descriptors, and
 * the helpers the decoder, encoder and printer share: aux callbacks, ANY
 * DEFINED BY resolution, reference counts, cached encodings, selectors. */
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/stack.h>

#include "crypto/asn1.h"

namespace {

const ASN1_AUX *aux_of(const ASN1_ITEM *it)
{
    return static_cast<const ASN1_AUX *>(it->funcs);
}

bool is_seq(const ASN1_ITEM *it)
{
    return it->itype == ASN1_ITYPE_SEQUENCE || it->itype == ASN1_ITYPE_NDEF_SEQUENCE;
}

ASN1_ENCODING *enc_of(const ASN1_VALUE *val, const ASN1_ITEM *it)
{
    if (val == nullptr || !is_seq(it))
        return nullptr;
    const ASN1_AUX *aux = aux_of(it);
    if (aux == nullptr || !(aux->flags & ASN1_AFLG_ENCODING))
        return nullptr;
    return reinterpret_cast<ASN1_ENCODING *>(
        reinterpret_cast<unsigned char *>(const_cast<ASN1_VALUE *>(val)) + aux->enc_offset);
}

const ASN1_PRIMITIVE_FUNCS *prim_funcs(const ASN1_ITEM *it)
{
    return static_cast<const ASN1_PRIMITIVE_FUNCS *>(it->funcs);
}

int asn1_template_new(ASN1_VALUE **pval, const ASN1_TEMPLATE *tt, TSRN_LIB_CTX *libctx,
                      const char *propq);
void asn1_template_clear(ASN1_VALUE **pval, const ASN1_TEMPLATE *tt);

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
    int utype = it->itype == ASN1_ITYPE_MSTRING ? -1 : it->utype;
    switch (utype) {
    case V_ASN1_OBJECT:
        *pval = reinterpret_cast<ASN1_VALUE *>(OBJ_nid2obj(NID_undef));
        return 1;
    case V_ASN1_BOOLEAN:
        *reinterpret_cast<int32_t *>(pval) = it->size;
        return 1;
    case V_ASN1_NULL:
        *pval = reinterpret_cast<ASN1_VALUE *>(ASN1_NULL_MARKER);
        return 1;
    case V_ASN1_ANY: {
        ASN1_TYPE *typ = static_cast<ASN1_TYPE *>(TSRN_zalloc(sizeof(ASN1_TYPE)));
        if (typ == nullptr)
            return 0;
        typ->type = -1;
        *pval = reinterpret_cast<ASN1_VALUE *>(typ);
        return 1;
    }
    default:
        break;
    }
    ASN1_STRING *str;
    if (embed) {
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
    if (it->itype == ASN1_ITYPE_MSTRING)
        str->flags |= ASN1_STRING_FLAG_MSTRING;
    return 1;
}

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
    if (embed) {
        tval = reinterpret_cast<ASN1_VALUE *>(pval);
        pval = &tval;
    }
    if (tt->flags & ASN1_TFLG_OPTIONAL) {
        asn1_template_clear(pval, tt);
        return 1;
    }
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
    if (tt->flags & (ASN1_TFLG_ADB_MASK | ASN1_TFLG_SK_MASK))
        *pval = nullptr;
    else
        asn1_item_clear(pval, tsrn_asn1_template_item(tt));
}

}  // namespace

extern "C" {

const ASN1_ITEM *tsrn_asn1_template_item(const ASN1_TEMPLATE *tt)
{
    return tt->item != nullptr ? tt->item() : nullptr;
}

/* ---- Construction ---- */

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
        if (i == 2)
            return 1;
        if (!new_structure(pval, it, embed))
            return 0;
        if (it->itype == ASN1_ITYPE_CHOICE) {
            tsrn_asn1_set_choice_selector(pval, -1, it);
        } else {
            if (tsrn_asn1_do_lock(pval, 0, it) < 0) {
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

/* ---- Release ---- */

void tsrn_asn1_primitive_free(ASN1_VALUE **pval, const ASN1_ITEM *it, int embed)
{
    if (it != nullptr) {
        const ASN1_PRIMITIVE_FUNCS *pf = prim_funcs(it);
        if (pf != nullptr) {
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
    case V_ASN1_BOOLEAN:
        *reinterpret_cast<int32_t *>(pval) = it != nullptr ? it->size : -1;
        return;
    case V_ASN1_NULL:
        break;
    case V_ASN1_ANY:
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
    if (embed) {
        tval = reinterpret_cast<ASN1_VALUE *>(pval);
        pval = &tval;
    }
    if (tt->flags & ASN1_TFLG_SK_MASK) {
        TESSARN_STACK *sk = reinterpret_cast<TESSARN_STACK *>(*pval);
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
        if (tsrn_asn1_aux_cb_call(aux, ASN1_OP_FREE_PRE, pval, it, nullptr) == 2)
            return;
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
        tsrn_asn1_enc_free(pval, it);
        /* Reverse order keeps an ANY DEFINED BY selector alive until the
         * field it selects is gone. */
        for (int i = it->tcount - 1; i >= 0; i--) {
            const ASN1_TEMPLATE *seqtt = tsrn_asn1_do_adb(*pval, &it->templates[i], 0);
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

void ASN1_item_free(ASN1_VALUE *val, const ASN1_ITEM *it)
{
    tsrn_asn1_item_embed_free(&val, it, 0);
}

/* ---- Utilities ---- */

int tsrn_asn1_aux_cb_call(const ASN1_AUX *aux, int op, ASN1_VALUE **pval, const ASN1_ITEM *it,
                          void *exarg)
{
    if (aux == nullptr)
        return 1;
    if (aux->flags & ASN1_AFLG_CONST_CB) {
        if (aux->asn1_const_cb == nullptr)
            return 1;
        return aux->asn1_const_cb(op, const_cast<const ASN1_VALUE **>(pval), it, exarg);
    }
    if (aux->asn1_cb == nullptr)
        return 1;
    return aux->asn1_cb(op, pval, it, exarg);
}

int tsrn_asn1_get_choice_selector(ASN1_VALUE **pval, const ASN1_ITEM *it)
{
    int32_t sel;
    memcpy(&sel, reinterpret_cast<unsigned char *>(*pval) + it->utype, sizeof(sel));
    return sel;
}

int tsrn_asn1_get_choice_selector_const(const ASN1_VALUE **pval, const ASN1_ITEM *it)
{
    return tsrn_asn1_get_choice_selector(const_cast<ASN1_VALUE **>(pval), it);
}

int tsrn_asn1_set_choice_selector(ASN1_VALUE **pval, int value, const ASN1_ITEM *it)
{
    int old = tsrn_asn1_get_choice_selector(pval, it);
    int32_t v = value;
    memcpy(reinterpret_cast<unsigned char *>(*pval) + it->utype, &v, sizeof(v));
    return old;
}

ASN1_VALUE **tsrn_asn1_get_field_ptr(ASN1_VALUE **pval, const ASN1_TEMPLATE *tt)
{
    return reinterpret_cast<ASN1_VALUE **>(reinterpret_cast<unsigned char *>(*pval) + tt->offset);
}

const ASN1_VALUE **tsrn_asn1_get_const_field_ptr(const ASN1_VALUE **pval,
                                                 const ASN1_TEMPLATE *tt)
{
    return reinterpret_cast<const ASN1_VALUE **>(
        const_cast<unsigned char *>(reinterpret_cast<const unsigned char *>(*pval)) + tt->offset);
}

int tsrn_asn1_do_lock(ASN1_VALUE **pval, int op, const ASN1_ITEM *it)
{
    if (!is_seq(it))
        return 0;
    const ASN1_AUX *aux = aux_of(it);
    if (aux == nullptr || !(aux->flags & ASN1_AFLG_REFCOUNT))
        return 0;
    unsigned char *base = reinterpret_cast<unsigned char *>(*pval);
    int32_t *ref = reinterpret_cast<int32_t *>(base + aux->ref_offset);
    CRYPTO_RWLOCK **lock = reinterpret_cast<CRYPTO_RWLOCK **>(base + aux->ref_lock);
    switch (op) {
    case 0:
        *ref = 1;
        *lock = CRYPTO_THREAD_lock_new();
        if (*lock == nullptr) {
            ERR_raise(ERR_LIB_ASN1, ERR_R_CRYPTO_LIB);
            return -1;
        }
        return 1;
    case 1:
        return __atomic_add_fetch(ref, 1, __ATOMIC_SEQ_CST);
    case -1: {
        int ret = __atomic_sub_fetch(ref, 1, __ATOMIC_SEQ_CST);
        if (ret == 0) {
            CRYPTO_THREAD_lock_free(*lock);
            *lock = nullptr;
        }
        return ret;
    }
    default:
        return -1;
    }
}

const ASN1_TEMPLATE *tsrn_asn1_do_adb(const ASN1_VALUE *val, const ASN1_TEMPLATE *tt,
                                      int nullerr)
{
    if (!(tt->flags & ASN1_TFLG_ADB_MASK))
        return tt;
    const ASN1_ADB *adb = reinterpret_cast<const ASN1_ADB *>(tt->item());
    const ASN1_VALUE *sfld = *reinterpret_cast<const ASN1_VALUE *const *>(
        reinterpret_cast<const unsigned char *>(val) + adb->offset);
    const ASN1_TEMPLATE *ret = nullptr;
    if (sfld == nullptr) {
        ret = adb->null_tt;
    } else {
        int32_t selector;
        if (tt->flags & ASN1_TFLG_ADB_OID)
            selector = OBJ_obj2nid(reinterpret_cast<const ASN1_OBJECT *>(sfld));
        else
            selector = (int32_t)ASN1_INTEGER_get(reinterpret_cast<const ASN1_INTEGER *>(sfld));
        if (adb->adb_cb != nullptr && !adb->adb_cb(&selector)) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_UNSUPPORTED_ANY_DEFINED_BY_TYPE);
            return nullptr;
        }
        for (int i = 0; i < adb->tblcount; i++) {
            if (adb->tbl[i].value == selector) {
                ret = &adb->tbl[i].tt;
                break;
            }
        }
        if (ret == nullptr)
            ret = adb->default_tt;
    }
    if (ret == nullptr && nullerr)
        ERR_raise(ERR_LIB_ASN1, ASN1_R_UNSUPPORTED_ANY_DEFINED_BY_TYPE);
    return ret;
}

void tsrn_asn1_enc_init(ASN1_VALUE **pval, const ASN1_ITEM *it)
{
    ASN1_ENCODING *enc = enc_of(*pval, it);
    if (enc != nullptr) {
        enc->enc = nullptr;
        enc->len = 0;
        enc->modified = 1;
    }
}

void tsrn_asn1_enc_free(ASN1_VALUE **pval, const ASN1_ITEM *it)
{
    ASN1_ENCODING *enc = enc_of(*pval, it);
    if (enc != nullptr) {
        TSRN_free(enc->enc);
        enc->enc = nullptr;
        enc->len = 0;
        enc->modified = 1;
    }
}

int tsrn_asn1_enc_save(ASN1_VALUE **pval, const unsigned char *in, int len, const ASN1_ITEM *it)
{
    ASN1_ENCODING *enc = enc_of(*pval, it);
    if (enc == nullptr)
        return 1;
    tsrn_asn1_enc_free(pval, it);
    if (len <= 0)
        return 0;
    enc->enc = static_cast<unsigned char *>(TSRN_malloc((size_t)len));
    if (enc->enc == nullptr)
        return 0;
    memcpy(enc->enc, in, (size_t)len);
    enc->len = len;
    enc->modified = 0;
    return 1;
}

int tsrn_asn1_enc_restore(int *len, unsigned char **out, const ASN1_VALUE **pval,
                          const ASN1_ITEM *it)
{
    const ASN1_ENCODING *enc = enc_of(*pval, it);
    if (enc == nullptr || enc->modified)
        return 0;
    if (out != nullptr) {
        memcpy(*out, enc->enc, (size_t)enc->len);
        *out += enc->len;
    }
    if (len != nullptr)
        *len = enc->len;
    return 1;
}

/* ---- Whole values ---- */

void *ASN1_item_dup(const ASN1_ITEM *it, const void *x)
{
    if (x == nullptr)
        return nullptr;
    ASN1_VALUE *src = const_cast<ASN1_VALUE *>(static_cast<const ASN1_VALUE *>(x));
    TSRN_LIB_CTX *libctx = nullptr;
    const char *propq = nullptr;
    const ASN1_AUX *aux = nullptr;
    if (it->itype == ASN1_ITYPE_SEQUENCE || it->itype == ASN1_ITYPE_CHOICE
        || it->itype == ASN1_ITYPE_NDEF_SEQUENCE) {
        aux = aux_of(it);
        if (!tsrn_asn1_aux_cb_call(aux, ASN1_OP_DUP_PRE, &src, it, nullptr)
            || !tsrn_asn1_aux_cb_call(aux, ASN1_OP_GET0_LIBCTX, &src, it, &libctx)
            || !tsrn_asn1_aux_cb_call(aux, ASN1_OP_GET0_PROPQ, &src, it, &propq)) {
            ERR_raise_data(ERR_LIB_ASN1, ASN1_R_AUX_ERROR, "Type=%s", it->sname);
            return nullptr;
        }
    }
    unsigned char *b = nullptr;
    int len = ASN1_item_i2d(src, &b, it);
    if (len < 0 || b == nullptr) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_ASN1_LIB);
        return nullptr;
    }
    const unsigned char *p = b;
    ASN1_VALUE *ret = ASN1_item_d2i_ex(nullptr, &p, len, it, libctx, propq);
    TSRN_free(b);
    if (ret == nullptr)
        return nullptr;
    if (!tsrn_asn1_aux_cb_call(aux, ASN1_OP_DUP_POST, &ret, it, src)) {
        ASN1_item_free(ret, it);
        ERR_raise_data(ERR_LIB_ASN1, ASN1_R_AUX_ERROR, "Type=%s", it->sname);
        return nullptr;
    }
    return ret;
}

ASN1_STRING *ASN1_item_pack(void *obj, const ASN1_ITEM *it, ASN1_STRING **oct)
{
    ASN1_STRING *octmp;
    if (oct == nullptr || *oct == nullptr) {
        octmp = ASN1_STRING_new();
        if (octmp == nullptr) {
            ERR_raise(ERR_LIB_ASN1, ERR_R_ASN1_LIB);
            return nullptr;
        }
    } else {
        octmp = *oct;
    }
    ASN1_STRING_set0(octmp, nullptr, 0);
    unsigned char *data = nullptr;
    int len = ASN1_item_i2d(static_cast<const ASN1_VALUE *>(obj), &data, it);
    if (len <= 0 || data == nullptr) {
        ERR_raise(ERR_LIB_ASN1, len <= 0 ? ASN1_R_ENCODE_ERROR : ERR_R_ASN1_LIB);
        TSRN_free(data);
        if (oct == nullptr || *oct != octmp)
            ASN1_STRING_free(octmp);
        return nullptr;
    }
    ASN1_STRING_set0(octmp, data, len);
    if (oct != nullptr && *oct == nullptr)
        *oct = octmp;
    return octmp;
}

void *ASN1_item_unpack_ex(const ASN1_STRING *oct, const ASN1_ITEM *it, TSRN_LIB_CTX *libctx,
                          const char *propq)
{
    const unsigned char *p = oct->data;
    ASN1_VALUE *ret = ASN1_item_d2i_ex(nullptr, &p, oct->length, it, libctx, propq);
    if (ret == nullptr)
        ERR_raise(ERR_LIB_ASN1, ASN1_R_DECODE_ERROR);
    return ret;
}

void *ASN1_item_unpack(const ASN1_STRING *oct, const ASN1_ITEM *it)
{
    return ASN1_item_unpack_ex(oct, it, nullptr, nullptr);
}

}  // extern "C"
