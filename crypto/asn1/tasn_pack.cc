/* Whole values: copies through an encoding, and packing into and out of an
 * OCTET STRING. */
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

// Handles whole values by way of their encoding. ASN1_item_dup encodes a value and decodes the
// bytes into a new one, with the item's callbacks run before and after. Packing stores an encoding
// as the content of an ASN1_STRING, and unpacking decodes such content again. Packing can fill a
// string the caller already has, so who frees the result depends on what was passed in.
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
        // The context and property query come from the source value, so that the copy is decoded
        // under the same ones; they stay null if no callback supplies them.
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
    // The decoder advances p, so b must keep the start of the buffer for the wipe.
    const unsigned char *p = b;
    ASN1_VALUE *ret = ASN1_item_d2i_ex(nullptr, &p, len, it, libctx, propq);
    /* The encoding may carry key material (private-key records are copied
     * this way): wipe it before it goes back to the heap. */
    TSRN_clear_free(b, static_cast<size_t>(len));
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
    // The old content goes before encoding starts, so a caller's string ends up empty, not
    // unchanged, if encoding then fails.
    ASN1_STRING_set0(octmp, nullptr, 0);
    unsigned char *data = nullptr;
    int len = ASN1_item_i2d(static_cast<const ASN1_VALUE *>(obj), &data, it);
    if (len <= 0 || data == nullptr) {
        ERR_raise(ERR_LIB_ASN1, len <= 0 ? ASN1_R_ENCODE_ERROR : ERR_R_ASN1_LIB);
        TSRN_free(data);
        // Frees only a string made here; one passed in stays with the caller.
        if (oct == nullptr || *oct != octmp)
            ASN1_STRING_free(octmp);
        return nullptr;
    }
    // The string takes ownership of data, and a new string is published through oct only now that
    // encoding has succeeded.
    ASN1_STRING_set0(octmp, data, len);
    if (oct != nullptr && *oct == nullptr)
        *oct = octmp;
    return octmp;
}

// oct is dereferenced at once and must not be null.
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
