/* Stand-in for the generic item codec until the template walkers land:
 * new, free, d2i and i2d of primitive and multi-type string items (one
 * primitive element, no templates). ANY values keep constructed and
 * non-universal elements whole. */
#include <limits.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>

#include "crypto/asn1.h"

namespace {

// Creates, frees, decodes and encodes values of untemplated primitive and multi-type string items.
// The prim helpers convert the content octets, and the code here strips or adds the header around
// them. Each public entry turns away other item kinds, and BOOLEAN items too, whose value is an
// integer and not a pointer that could be returned. An ANY goes through any_d2i, which chooses
// between the content octets and the whole element; ASN1_item_i2d makes the same split in reverse.
bool supported(const ASN1_ITEM *it)
{
    return (it->itype == ASN1_ITYPE_PRIMITIVE && it->templates == nullptr)
           || it->itype == ASN1_ITYPE_MSTRING;
}

/* Decodes an ANY: universal primitives through their content codec, other
 * elements kept whole as strings. */
bool any_d2i(ASN1_TYPE *typ, const unsigned char *elem, long elem_len, const unsigned char *cont,
             long len, int tag, int xclass, int constructed)
{
    ASN1_VALUE *v = nullptr;
    int utype;
    const unsigned char *src = cont;
    long srclen = len;
    if (xclass != V_ASN1_UNIVERSAL) {
        utype = V_ASN1_OTHER;
    } else {
        utype = tag;
    }
    // These elements keep their header, so encoding can copy them back unchanged. For 30 03 02 01
    // 05 all five octets are stored, while 02 01 05 passes on just the 05.
    if (utype == V_ASN1_OTHER || utype == V_ASN1_SEQUENCE || utype == V_ASN1_SET || constructed) {
        src = elem;
        srclen = elem_len;
        if (utype != V_ASN1_SEQUENCE && utype != V_ASN1_SET)
            utype = V_ASN1_OTHER;
    }
    static const ASN1_ITEM plain = {ASN1_ITYPE_PRIMITIVE, V_ASN1_ANY, nullptr, 0, nullptr, -1,
                                    "ASN1_ANY"};
    // The codec writes a BOOLEAN through the slot as a 32-bit integer, so it gets an integer of
    // its own and v stays null.
    int32_t bool_slot = -1;
    ASN1_VALUE **slot = utype == V_ASN1_BOOLEAN ? reinterpret_cast<ASN1_VALUE **>(&bool_slot) : &v;
    // Elements kept whole go through the codec as OCTET STRING; the real type is put back on the
    // string afterwards.
    int stype = (utype == V_ASN1_OTHER || utype == V_ASN1_SEQUENCE || utype == V_ASN1_SET)
                    ? V_ASN1_OCTET_STRING
                    : utype;
    if (!tsrn_asn1_prim_c2i(slot, src, (int)srclen, stype, &plain))
        return false;
    if (stype != utype)
        reinterpret_cast<ASN1_STRING *>(v)->type = utype;
    // For a BOOLEAN only null or non-null matters here, so typ merely serves as a pointer that is
    // not null.
    if (utype == V_ASN1_BOOLEAN)
        ASN1_TYPE_set(typ, V_ASN1_BOOLEAN, bool_slot != 0 ? typ : nullptr);
    else if (utype == V_ASN1_NULL)
        ASN1_TYPE_set(typ, V_ASN1_NULL, nullptr);
    else
        ASN1_TYPE_set(typ, utype, v);
    return true;
}

}  // namespace

extern "C" {

ASN1_VALUE *ASN1_item_new(const ASN1_ITEM *it)
{
    ASN1_VALUE *ret = nullptr;
    if (!supported(it) || it->utype == V_ASN1_BOOLEAN)
        return nullptr;
    if (!tsrn_asn1_prim_new(&ret, it))
        return nullptr;
    return ret;
}

void ASN1_item_free(ASN1_VALUE *val, const ASN1_ITEM *it)
{
    if (val == nullptr || !supported(it) || it->utype == V_ASN1_BOOLEAN)
        return;
    tsrn_asn1_prim_free(&val, it);
}

ASN1_VALUE *ASN1_item_d2i(ASN1_VALUE **pval, const unsigned char **in, long len,
                          const ASN1_ITEM *it)
{
    if (!supported(it) || it->utype == V_ASN1_BOOLEAN || in == nullptr || *in == nullptr) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_DECODE_ERROR);
        return nullptr;
    }
    const unsigned char *p = *in;
    long plen;
    int tag, xclass;
    int inf = ASN1_get_object(&p, &plen, &tag, &xclass, len);
    if (inf & 0x80)
        return nullptr;
    // An indefinite length states no end, and the sizes below are computed from plen.
    if (inf & 1) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_DECODE_ERROR);
        return nullptr;
    }
    // Header plus content: for 04 02 AA BB, p has moved 2 octets and plen is 2, which gives 4.
    long elem_len = (long)(p - *in) + plen;
    ASN1_VALUE *local = nullptr;
    ASN1_VALUE **slot = pval != nullptr ? pval : &local;
    bool created = false;
    if (*slot == nullptr) {
        if (!tsrn_asn1_prim_new(slot, it))
            return nullptr;
        created = true;
    }
    bool ok;
    if (it->itype == ASN1_ITYPE_PRIMITIVE && it->utype == V_ASN1_ANY) {
        ok = any_d2i(reinterpret_cast<ASN1_TYPE *>(*slot), *in, elem_len, p, plen, tag, xclass,
                     inf & V_ASN1_CONSTRUCTED);
    } else {
        int utype = it->utype;
        if (it->itype == ASN1_ITYPE_MSTRING) {
            utype = tag;
            // For a multi-type string it->utype is a bit mask of permitted tags, so the tag that
            // was read becomes the content type.
            if (xclass != V_ASN1_UNIVERSAL || !(ASN1_tag_mask_bit(tag) & (unsigned long)it->utype)) {
                ERR_raise(ERR_LIB_ASN1, ASN1_R_MSTRING_WRONG_TAG);
                ok = false;
                goto done;
            }
        } else if (xclass != V_ASN1_UNIVERSAL || tag != utype) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_WRONG_TAG);
            ok = false;
            goto done;
        }
        if ((inf & V_ASN1_CONSTRUCTED) && utype != V_ASN1_SEQUENCE) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_TYPE_NOT_PRIMITIVE);
            ok = false;
            goto done;
        }
        if (utype == V_ASN1_SEQUENCE)
            ok = tsrn_asn1_prim_c2i(slot, *in, (int)elem_len, utype, it);
        else
            ok = tsrn_asn1_prim_c2i(slot, p, (int)plen, utype, it);
    }
done:
    // A failure from here on also frees a value the caller passed in, whereas the header checks
    // above leave *pval untouched.
    if (!ok) {
        if (created || pval != nullptr)
            tsrn_asn1_prim_free(slot, it);
        ERR_raise_data(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR, "Type=%s", it->sname);
        return nullptr;
    }
    *in = p + plen;
    return *slot;
}

int ASN1_item_i2d(const ASN1_VALUE *val, unsigned char **out, const ASN1_ITEM *it)
{
    if (!supported(it) || it->utype == V_ASN1_BOOLEAN || val == nullptr)
        return -1;
    const ASN1_VALUE *v = val;
    const ASN1_VALUE **pv = &v;
    // A multi-type item has no single type, so the codec takes it from the string and hands it
    // back in ctype for the header.
    int utype = it->itype == ASN1_ITYPE_MSTRING ? V_ASN1_APP_CHOOSE : it->utype;
    int32_t bool_slot;
    if (utype == V_ASN1_ANY) {
        const ASN1_TYPE *typ = reinterpret_cast<const ASN1_TYPE *>(val);
        utype = typ->type;
        if (utype == V_ASN1_BOOLEAN) {
            bool_slot = typ->value.boolean;
            pv = reinterpret_cast<const ASN1_VALUE **>(&bool_slot);
        } else if (utype == V_ASN1_NULL) {
            v = reinterpret_cast<const ASN1_VALUE *>(ASN1_NULL_MARKER);
        } else {
            v = typ->value.asn1_value;
        }
    }
    static const ASN1_ITEM any_plain = {ASN1_ITYPE_PRIMITIVE, V_ASN1_ANY, nullptr, 0, nullptr, -1,
                                        "ASN1_ANY"};
    const ASN1_ITEM *cit = it->utype == V_ASN1_ANY ? &any_plain : it;
    // Such strings already contain their header, so none is written and the total is len alone.
    bool whole = utype == V_ASN1_OTHER || utype == V_ASN1_SEQUENCE || utype == V_ASN1_SET;
    int ctype = whole ? V_ASN1_OCTET_STRING : utype;
    // The first pass has no buffer and only measures; the second one, after the header, writes.
    int len = tsrn_asn1_prim_i2c(pv, nullptr, &ctype, cit);
    if (len < 0)
        return 0;
    int total = whole ? len : ASN1_object_size(0, len, ctype);
    if (total < 0 || out == nullptr)
        return total;
    // With a null *out the caller receives a new buffer and must free it. A buffer the caller
    // supplies needs room for total octets, and *out ends up just past the encoding.
    unsigned char *buf = *out, *allocated = nullptr;
    if (buf == nullptr) {
        buf = allocated = static_cast<unsigned char *>(TSRN_malloc((size_t)total));
        if (buf == nullptr)
            return -1;
    }
    unsigned char *p = buf;
    if (!whole)
        ASN1_put_object(&p, 0, len, ctype, V_ASN1_UNIVERSAL);
    tsrn_asn1_prim_i2c(pv, p, &ctype, cit);
    *out = allocated != nullptr ? allocated : buf + total;
    return total;
}

}  // extern "C"
