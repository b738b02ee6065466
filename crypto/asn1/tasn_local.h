/* Descriptor accessors shared by the item walkers of this folder. */
#ifndef TESSARN_CRYPTO_ASN1_TASN_LOCAL_H
#define TESSARN_CRYPTO_ASN1_TASN_LOCAL_H

#include <tessarn/asn1.h>

#include "crypto/asn1.h"

namespace tsrn_asn1 {

// Gives typed views of a descriptor's funcs pointer, whose real type depends on the item kind, and
// finds the slot inside a sequence value that holds its saved encoding.
inline const ASN1_AUX *aux_of(const ASN1_ITEM *it)
{
    return static_cast<const ASN1_AUX *>(it->funcs);
}

inline bool is_seq(const ASN1_ITEM *it)
{
    return it->itype == ASN1_ITYPE_SEQUENCE || it->itype == ASN1_ITYPE_NDEF_SEQUENCE;
}

inline ASN1_ENCODING *enc_of(const ASN1_VALUE *val, const ASN1_ITEM *it)
{
    if (val == nullptr || !is_seq(it))
        return nullptr;
    const ASN1_AUX *aux = aux_of(it);
    if (aux == nullptr || !(aux->flags & ASN1_AFLG_ENCODING))
        return nullptr;
    // The slot lies within the value's own memory, enc_offset bytes from its start, so the pointer
    // dies with the value.
    return reinterpret_cast<ASN1_ENCODING *>(
        reinterpret_cast<unsigned char *>(const_cast<ASN1_VALUE *>(val)) + aux->enc_offset);
}

inline const ASN1_PRIMITIVE_FUNCS *prim_funcs(const ASN1_ITEM *it)
{
    return static_cast<const ASN1_PRIMITIVE_FUNCS *>(it->funcs);
}

}  // namespace tsrn_asn1

#endif
