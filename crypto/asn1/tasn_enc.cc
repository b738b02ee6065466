/* The template encoder: DER (or streaming indefinite-length) output of any
 * item, measured first and then written. */
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/stack.h>

#include "crypto/asn1.h"

namespace {

// Encodes a value by walking its item descriptor, using the same functions to measure and to
// write. ASN1_item_ex_i2d dispatches on the item type: constructed items pass their fields to
// template_ex_i2d, which handles tagging and stacks and calls back into ASN1_item_ex_i2d, while
// leaves end in i2d_ex_primitive. A null out only measures; otherwise bytes go to *out, which is
// moved past them. The template code takes a length of 0 as an omitted value and a negative one as
// failure. Headers are written from measured lengths before their content, so a value must not
// change between the two passes.
const ASN1_AUX *aux_for(const ASN1_ITEM *it)
{
    if (it->itype == ASN1_ITYPE_SEQUENCE || it->itype == ASN1_ITYPE_CHOICE
        || it->itype == ASN1_ITYPE_NDEF_SEQUENCE)
        return static_cast<const ASN1_AUX *>(it->funcs);
    return nullptr;
}

// The const cast is needed because the callback interface takes a mutable slot; a zero result
// makes the encoder give up on the item.
int aux_call(const ASN1_AUX *aux, int op, const ASN1_VALUE **pval, const ASN1_ITEM *it)
{
    return tsrn_asn1_aux_cb_call(aux, op, const_cast<ASN1_VALUE **>(pval), it, nullptr);
}

/* Content octets of a primitive value; -1 when the value is omitted, -2 for
 * content a streaming writer supplies later. */
int ex_i2c(const ASN1_VALUE **pval, unsigned char *cout, int *putype, const ASN1_ITEM *it)
{
    // For primitive items funcs holds a hook table, and an item with its own prim_i2c skips all
    // the generic handling below, including the null test.
    const ASN1_PRIMITIVE_FUNCS *pf = static_cast<const ASN1_PRIMITIVE_FUNCS *>(it->funcs);
    if (pf != nullptr && pf->prim_i2c != nullptr)
        return pf->prim_i2c(pval, cout, putype, it);
    // A BOOLEAN is stored in the slot itself rather than behind a pointer, so an all-zero slot is
    // a value there and not an absent field.
    if ((it->itype != ASN1_ITYPE_PRIMITIVE || it->utype != V_ASN1_BOOLEAN) && *pval == nullptr)
        return -1;
    int utype;
    if (it->itype == ASN1_ITYPE_MSTRING) {
        // The string's own type decides the tag. V_ASN1_NEG only marks a negative number in memory
        // and must not reach the encoding.
        utype = reinterpret_cast<const ASN1_STRING *>(*pval)->type & ~V_ASN1_NEG;
        *putype = utype;
    } else if (it->utype == V_ASN1_ANY) {
        const ASN1_TYPE *typ = reinterpret_cast<const ASN1_TYPE *>(*pval);
        utype = typ->type;
        *putype = utype;
        // From here pval refers to the value inside the ASN1_TYPE, so the code below treats it
        // like a plain field of that type.
        pval = const_cast<const ASN1_VALUE **>(&typ->value.asn1_value);
        if (utype == V_ASN1_NULL)
            return 0;
    } else {
        utype = *putype;
    }
    // Types listed here skip the streaming test; only the remaining types, which are handled as
    // ASN1_STRING, may have their content supplied later.
    switch (utype) {
    case V_ASN1_OBJECT:
    case V_ASN1_NULL:
    case V_ASN1_BOOLEAN:
    case V_ASN1_INTEGER:
    case V_ASN1_ENUMERATED:
    case V_ASN1_BIT_STRING:
        break;
    default:
        // 2048 is the size given to ASN1_OCTET_STRING_NDEF, so a flagged string streams only when
        // it is encoded through such an item.
        if (it->size == 2048 && *pval != nullptr) {
            ASN1_STRING *strtmp = const_cast<ASN1_STRING *>(
                reinterpret_cast<const ASN1_STRING *>(*pval));
            if (strtmp->flags & ASN1_STRING_FLAG_NDEF) {
                // On the write pass the string is pointed at the current output position, which
                // lets a streaming writer find where its content belongs. This changes the value
                // although it arrived as const, and the pointer is good only as long as the output
                // buffer.
                if (cout != nullptr) {
                    strtmp->data = cout;
                    strtmp->length = 0;
                }
                return -2;
            }
        }
        break;
    }
    return tsrn_asn1_prim_i2c(pval, cout, &utype, it);
}

int i2d_ex_primitive(const ASN1_VALUE **pval, unsigned char **out, const ASN1_ITEM *it, int tag,
                     int aclass)
{
    // ex_i2c replaces this starting type with the actual one for multi-string and ANY items, so
    // the header decision has to come after the first call.
    int utype = it->utype;
    int len = ex_i2c(pval, nullptr, &utype, it);
    /* SEQUENCE, SET and OTHER values carry their own header. */
    const bool usetag = !(utype == V_ASN1_SEQUENCE || utype == V_ASN1_SET
                          || utype == V_ASN1_OTHER);
    if (len == -1)
        return 0;
    int ndef = 0;
    // Streaming content counts as empty: ndef 2 selects the indefinite-length header, and an
    // end-of-contents marker follows it directly.
    if (len == -2) {
        ndef = 2;
        len = 0;
    }
    if (len < 0)
        return -1;
    // Without an implicit tag from the caller, the type found by ex_i2c becomes the tag.
    if (tag == -1)
        tag = utype;
    if (out != nullptr) {
        if (usetag)
            ASN1_put_object(out, ndef, len, tag, aclass);
        // *out already stands behind the header here, so for streamed content the recorded
        // position lies between the header and the end-of-contents marker. ex_i2c takes the
        // pointer by value, hence the separate advance below.
        ex_i2c(pval, *out, &utype, it);
        if (ndef)
            ASN1_put_end_of_contents(out);
        else
            *out += len;
    }
    // This must match what was written: INTEGER 5 has len 1 and gives 3 (02 01 05), while a value
    // carrying its own header counts only its len.
    if (usetag)
        return ASN1_object_size(ndef, len, tag);
    return len;
}

// One encoded SET OF element: data points into the shared scratch buffer and owns nothing, and
// field remembers the element so that the stack can be reordered to match.
struct DerEnc {
    unsigned char *data;
    int length;
    ASN1_VALUE *field;
};

// Orders encodings as DER wants for SET OF: bytewise over the common length, then the shorter
// first. 02 01 05 sorts before 02 02 01 00 because the second bytes differ, 01 against 02. Lengths
// are positive by the time this runs, so the subtraction cannot overflow.
int der_cmp(const void *a, const void *b)
{
    const DerEnc *d1 = static_cast<const DerEnc *>(a), *d2 = static_cast<const DerEnc *>(b);
    int cmplen = d1->length < d2->length ? d1->length : d2->length;
    int i = memcmp(d1->data, d2->data, (size_t)cmplen);
    if (i != 0)
        return i;
    return d1->length - d2->length;
}

// Writes the elements of a stack whose header is already out. do_sort is 0 to keep stack order, 1
// to sort the output, and 2 to sort the stack as well. skcontlen must be the total measured for
// these same elements, since it sizes the scratch buffer. Returns 1 on success and 0 on failure.
int set_seq_out(TESSARN_STACK *sk, unsigned char **out, int skcontlen, const ASN1_ITEM *item,
                int do_sort, int iclass)
{
    const int n = TESSARN_sk_num(sk);
    // Fewer than two elements are already in order, so they go straight to the output without
    // scratch memory.
    if (!do_sort || n < 2) {
        for (int i = 0; i < n; i++) {
            const ASN1_VALUE *skitem = static_cast<const ASN1_VALUE *>(TESSARN_sk_value(sk, i));
            if (ASN1_item_ex_i2d(&skitem, out, item, -1, iclass) <= 0)
                return 0;
        }
        return 1;
    }
    DerEnc *derlst = static_cast<DerEnc *>(TSRN_malloc_array((size_t)n, sizeof(DerEnc)));
    unsigned char *tmpdat = static_cast<unsigned char *>(TSRN_malloc((size_t)skcontlen));
    int ret = 0;
    if (derlst != nullptr && tmpdat != nullptr) {
        unsigned char *p = tmpdat;
        int i;
        for (i = 0; i < n; i++) {
            // Each element is encoded once into scratch; sorting then moves only the small
            // records, not the encodings.
            const ASN1_VALUE *skitem = static_cast<const ASN1_VALUE *>(TESSARN_sk_value(sk, i));
            derlst[i].data = p;
            derlst[i].length = ASN1_item_ex_i2d(&skitem, &p, item, -1, iclass);
            derlst[i].field = const_cast<ASN1_VALUE *>(skitem);
            if (derlst[i].length < 1 || p - tmpdat > skcontlen)
                break;
        }
        // i falls short of n if an element failed, and then nothing is copied and ret stays 0.
        if (i == n) {
            qsort(derlst, (size_t)n, sizeof(*derlst), der_cmp);
            p = *out;
            for (i = 0; i < n; i++) {
                memcpy(p, derlst[i].data, (size_t)derlst[i].length);
                p += derlst[i].length;
            }
            *out = p;
            // Storing the sorted order back makes the stack agree with its encoding. The same
            // pointers are only rearranged, so ownership does not change.
            if (do_sort == 2)
                for (i = 0; i < n; i++)
                    TESSARN_sk_set(sk, i, derlst[i].field);
            ret = 1;
        }
    }
    TSRN_free(derlst);
    TSRN_free(tmpdat);
    return ret;
}

// Encodes one field. tag and the class bits of iclass are an implicit tag handed down by the
// caller, or -1 for none; the other bits of iclass are flags such as ASN1_TFLG_NDEF that travel on
// to nested items.
int template_ex_i2d(const ASN1_VALUE **pval, unsigned char **out, const ASN1_TEMPLATE *tt,
                    int tag, int iclass)
{
    const uint32_t flags = tt->flags;
    const ASN1_ITEM *item = tsrn_asn1_template_item(tt);
    const ASN1_VALUE *tval;
    // An embedded field is the structure itself, not a pointer to one, so its address is put in a
    // local that can serve as the usual slot.
    if (flags & ASN1_TFLG_EMBED) {
        tval = reinterpret_cast<const ASN1_VALUE *>(pval);
        pval = &tval;
    }
    int ttag, tclass;
    if (flags & ASN1_TFLG_TAG_MASK) {
        // A field has room for one tag from this level: a template with its own tag cannot also
        // take one from the caller.
        if (tag != -1)
            return -1;
        ttag = tt->tag;
        tclass = (int)(flags & ASN1_TFLG_TAG_CLASS);
    } else if (tag != -1) {
        ttag = tag;
        tclass = iclass & ASN1_TFLG_TAG_CLASS;
    } else {
        ttag = -1;
        tclass = 0;
    }
    // The class bits have moved to tclass and must not leak into nested items; only the flags go
    // further.
    iclass &= ~ASN1_TFLG_TAG_CLASS;
    // Indefinite length needs consent from both the template and the caller; otherwise 1 asks for
    // a constructed header of definite length.
    const int ndef = ((flags & ASN1_TFLG_NDEF) && (iclass & ASN1_TFLG_NDEF)) ? 2 : 1;

    if (flags & ASN1_TFLG_SK_MASK) {
        TESSARN_STACK *sk = reinterpret_cast<TESSARN_STACK *>(const_cast<ASN1_VALUE *>(*pval));
        // A missing stack is left out altogether, whereas an empty one is still encoded as a
        // header with no content.
        if (sk == nullptr)
            return 0;
        const uint32_t skflag = flags & ASN1_TFLG_SK_MASK;
        const int isset = skflag == ASN1_TFLG_SET_OF ? 1 : skflag == ASN1_TFLG_SET_ORDER ? 2 : 0;
        int sktag, skaclass;
        // An implicit tag replaces the SET or SEQUENCE tag. An explicit one goes on an outer
        // header, so the inner header keeps its universal tag.
        if (ttag != -1 && !(flags & ASN1_TFLG_EXPTAG)) {
            sktag = ttag;
            skaclass = tclass;
        } else {
            skaclass = V_ASN1_UNIVERSAL;
            sktag = isset ? V_ASN1_SET : V_ASN1_SEQUENCE;
        }
        int skcontlen = 0;
        for (int i = 0; i < TESSARN_sk_num(sk); i++) {
            const ASN1_VALUE *skitem = static_cast<const ASN1_VALUE *>(TESSARN_sk_value(sk, i));
            int len = ASN1_item_ex_i2d(&skitem, nullptr, item, -1, iclass);
            // Testing against the room left before adding keeps the int total from overflowing.
            if (len < 0 || len > INT_MAX - skcontlen)
                return -1;
            if (len == 0 && !(flags & ASN1_TFLG_OPTIONAL)) {
                ERR_raise(ERR_LIB_ASN1, ASN1_R_ILLEGAL_ZERO_CONTENT);
                return -1;
            }
            skcontlen += len;
        }
        // Two 3-byte integers give skcontlen 6 and sklen 8 (30 06 ...); an explicit tag [0] around
        // them gives ret 10 (A0 08 30 06 ...).
        int sklen = ASN1_object_size(ndef, skcontlen, sktag);
        if (sklen == -1)
            return -1;
        int ret = (flags & ASN1_TFLG_EXPTAG) ? ASN1_object_size(ndef, sklen, ttag) : sklen;
        if (out == nullptr || ret == -1)
            return ret;
        if (flags & ASN1_TFLG_EXPTAG)
            ASN1_put_object(out, ndef, sklen, ttag, tclass);
        ASN1_put_object(out, ndef, skcontlen, sktag, skaclass);
        if (!set_seq_out(sk, out, skcontlen, item, isset, iclass))
            return -1;
        // Each indefinite header needs its own end marker, the inner one first and then the one
        // for the explicit tag.
        if (ndef == 2) {
            ASN1_put_end_of_contents(out);
            if (flags & ASN1_TFLG_EXPTAG)
                ASN1_put_end_of_contents(out);
        }
        return ret;
    }

    if (flags & ASN1_TFLG_EXPTAG) {
        int i = ASN1_item_ex_i2d(pval, nullptr, item, -1, iclass);
        // An absent optional value drops its explicit tag too, so no empty wrapper is written.
        if (i == 0) {
            if (!(flags & ASN1_TFLG_OPTIONAL)) {
                ERR_raise(ERR_LIB_ASN1, ASN1_R_ILLEGAL_ZERO_CONTENT);
                return -1;
            }
            return 0;
        }
        if (i < 0)
            return -1;
        int ret = ASN1_object_size(ndef, i, ttag);
        if (out != nullptr && ret != -1) {
            ASN1_put_object(out, ndef, i, ttag, tclass);
            unsigned char *p = *out;
            // The wrapper's length is already in the output, so the second pass has to produce
            // exactly the measured number of bytes.
            if (ASN1_item_ex_i2d(pval, out, item, -1, iclass) != i || *out - p != i)
                return -1;
            if (ndef == 2)
                ASN1_put_end_of_contents(out);
        }
        return ret;
    }

    // With no explicit tag the item writes its own header, using ttag in place of its usual tag
    // unless ttag is -1.
    int i = ASN1_item_ex_i2d(pval, out, item, ttag, tclass | iclass);
    if (i == 0 && !(flags & ASN1_TFLG_OPTIONAL)) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_ILLEGAL_ZERO_CONTENT);
        return -1;
    }
    return i;
}

// Serves the three calling styles. A null out measures, a non-null *out is written to and
// advanced, and a null *out gets a new buffer that the caller must free; in that case *out is left
// at the start of the buffer.
int item_flags_i2d(const ASN1_VALUE *val, unsigned char **out, const ASN1_ITEM *it, int flags)
{
    if (out != nullptr && *out == nullptr) {
        int len = ASN1_item_ex_i2d(&val, nullptr, it, -1, flags);
        if (len <= 0)
            return len;
        unsigned char *buf = static_cast<unsigned char *>(TSRN_malloc((size_t)len));
        if (buf == nullptr)
            return -1;
        unsigned char *p = buf;
        int len2 = ASN1_item_ex_i2d(&val, &p, it, -1, flags);
        // The buffer is handed over only if both passes agree, both in the returned length and in
        // the distance actually written.
        if (len2 != len || p - buf != len) {
            TSRN_free(buf);
            return -1;
        }
        *out = buf;
        return len;
    }
    return ASN1_item_ex_i2d(&val, out, it, -1, flags);
}

}  // namespace

extern "C" {

int ASN1_item_ex_i2d(const ASN1_VALUE **pval, unsigned char **out, const ASN1_ITEM *it, int tag,
                     int aclass)
{
    if (pval == nullptr || it == nullptr || it->itype > ASN1_ITYPE_NDEF_SEQUENCE)
        return 0;
    // Primitive items are let through because a BOOLEAN may be an all-zero slot; ex_i2c tests the
    // other generic types itself.
    if (it->itype != ASN1_ITYPE_PRIMITIVE && *pval == nullptr)
        return 0;
    const ASN1_AUX *aux = aux_for(it);
    switch (it->itype) {
    case ASN1_ITYPE_PRIMITIVE:
        // A primitive item with a template is only a named wrapper around that one field, as with
        // ASN1_SEQUENCE_ANY.
        if (it->templates != nullptr)
            return template_ex_i2d(pval, out, it->templates, tag, aclass);
        return i2d_ex_primitive(pval, out, it, tag, aclass);

    case ASN1_ITYPE_MSTRING:
        // The universal tag is all that tells a reader which string type was chosen, so an
        // implicit tag may not replace it.
        if (tag != -1) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_BAD_TEMPLATE);
            return -1;
        }
        return i2d_ex_primitive(pval, out, it, -1, aclass);

    case ASN1_ITYPE_CHOICE: {
        // The tag of the chosen alternative identifies it, so a CHOICE cannot be tagged implicitly
        // either.
        if (tag != -1) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_BAD_TEMPLATE);
            return -1;
        }
        if (!aux_call(aux, ASN1_OP_I2D_PRE, pval, it))
            return 0;
        int i = tsrn_asn1_get_choice_selector_const(pval, it);
        // The selector is an index into the templates, and one outside the table encodes nothing.
        if (i >= 0 && i < it->tcount) {
            const ASN1_TEMPLATE *chtt = &it->templates[i];
            return template_ex_i2d(tsrn_asn1_get_const_field_ptr(pval, chtt), out, chtt, -1,
                                   aclass);
        }
        aux_call(aux, ASN1_OP_I2D_POST, pval, it);
        return 0;
    }

    case ASN1_ITYPE_EXTERN: {
        const ASN1_EXTERN_FUNCS *ef = static_cast<const ASN1_EXTERN_FUNCS *>(it->funcs);
        if (ef == nullptr || ef->asn1_ex_i2d == nullptr)
            return -1;
        return ef->asn1_ex_i2d(pval, out, it, tag, aclass);
    }

    case ASN1_ITYPE_NDEF_SEQUENCE:
    case ASN1_ITYPE_SEQUENCE: {
        const int ndef =
            (it->itype == ASN1_ITYPE_NDEF_SEQUENCE && (aclass & ASN1_TFLG_NDEF)) ? 2 : 1;
        int seqcontlen;
        // A saved encoding is used as it stands; neither the fields nor the callbacks are
        // consulted.
        if (tsrn_asn1_enc_restore(&seqcontlen, out, pval, it) > 0)
            return seqcontlen;
        seqcontlen = 0;
        // The default replaces only the class bits, so an ASN1_TFLG_NDEF flag in aclass still
        // reaches the fields.
        if (tag == -1) {
            tag = V_ASN1_SEQUENCE;
            aclass = (aclass & ~ASN1_TFLG_TAG_CLASS) | V_ASN1_UNIVERSAL;
        }
        // This callback runs on measuring and writing passes alike, while the one at the end runs
        // only after writing. Encoding into a new buffer thus calls the first twice and the second
        // once.
        if (!aux_call(aux, ASN1_OP_I2D_PRE, pval, it))
            return 0;
        for (int i = 0; i < it->tcount; i++) {
            // The template is looked up through the value because an ANY DEFINED BY field depends
            // on a selector stored in the structure.
            const ASN1_TEMPLATE *seqtt = tsrn_asn1_do_adb(*pval, &it->templates[i], 1);
            if (seqtt == nullptr)
                return 0;
            int tmplen = template_ex_i2d(tsrn_asn1_get_const_field_ptr(pval, seqtt), nullptr,
                                         seqtt, -1, aclass);
            if (tmplen < 0 || tmplen > INT_MAX - seqcontlen)
                return -1;
            seqcontlen += tmplen;
        }
        int seqlen = ASN1_object_size(ndef, seqcontlen, tag);
        if (out == nullptr || seqlen == -1)
            return seqlen;
        ASN1_put_object(out, ndef, seqcontlen, tag, aclass);
        // The fields are written in the same order and with the same arguments as they were
        // measured, which keeps the header's length true.
        for (int i = 0; i < it->tcount; i++) {
            const ASN1_TEMPLATE *seqtt = tsrn_asn1_do_adb(*pval, &it->templates[i], 1);
            if (seqtt == nullptr)
                return 0;
            if (template_ex_i2d(tsrn_asn1_get_const_field_ptr(pval, seqtt), out, seqtt, -1,
                                aclass)
                < 0)
                return -1;
        }
        if (ndef == 2)
            ASN1_put_end_of_contents(out);
        if (!aux_call(aux, ASN1_OP_I2D_POST, pval, it))
            return 0;
        return seqlen;
    }

    default:
        return 0;
    }
}

int ASN1_item_i2d(const ASN1_VALUE *val, unsigned char **out, const ASN1_ITEM *it)
{
    return item_flags_i2d(val, out, it, 0);
}

// The flag only permits indefinite length; it takes effect where an item is an NDEF sequence or a
// template carries the flag too.
int ASN1_item_ndef_i2d(const ASN1_VALUE *val, unsigned char **out, const ASN1_ITEM *it)
{
    return item_flags_i2d(val, out, it, ASN1_TFLG_NDEF);
}

}  // extern "C"
