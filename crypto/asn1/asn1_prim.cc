/* Content octets of the primitive universal types, shared by the generic
 * item codec: reading and writing. */
#include <limits.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>

#include "crypto/asn1.h"

namespace {

// Converts between the content octets of one primitive element and the C value behind an
// ASN1_VALUE slot; tag and length octets are not handled. An item-specific hook found by
// prim_funcs takes over the whole job, otherwise the universal type picks the conversion. There a
// BOOLEAN is an int32_t stored in the slot itself, while the other types keep a pointer, so the
// type must be known before the slot is tested or read.
const ASN1_PRIMITIVE_FUNCS *prim_funcs(const ASN1_ITEM *it)
{
    // Sequence and choice items use the same field for an ASN1_AUX, so the kind decides the cast.
    if (it->itype != ASN1_ITYPE_PRIMITIVE && it->itype != ASN1_ITYPE_MSTRING)
        return nullptr;
    return static_cast<const ASN1_PRIMITIVE_FUNCS *>(it->funcs);
}

bool is_string_type(int utype)
{
    switch (utype) {
    case V_ASN1_OBJECT:
    case V_ASN1_NULL:
    case V_ASN1_BOOLEAN:
    case V_ASN1_ANY:
        return false;
    default:
        return true;
    }
}

// Decoded string data is defined by its length. The library keeps a NUL
// after it for convenience, except in builds with AddressSanitizer: there a
// non-empty decoded string is allocated to its exact length, so that code
// reading it as a terminated text is reported.
int terminate_decoded(int len)
{
#ifdef TESSARN_ASAN
    return len == 0 ? 1 : 0;
#else
    (void)len;
    return 1;
#endif
}

}  // namespace

extern "C" {

int tsrn_asn1_prim_c2i(ASN1_VALUE **pval, const unsigned char *cont, int len, int utype,
                       const ASN1_ITEM *it)
{
    const ASN1_PRIMITIVE_FUNCS *pf = prim_funcs(it);
    if (pf != nullptr && pf->prim_c2i != nullptr) {
        char free_cont = 0;
        return pf->prim_c2i(pval, cont, len, utype, &free_cont, it);
    }
    const unsigned char *p = cont;
    switch (utype) {
    case V_ASN1_OBJECT:
        return tsrn_c2i_ASN1_OBJECT(reinterpret_cast<ASN1_OBJECT **>(pval), &p, len) != nullptr;
    case V_ASN1_NULL:
        if (len != 0) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_NULL_IS_WRONG_LENGTH);
            return 0;
        }
        *pval = reinterpret_cast<ASN1_VALUE *>(ASN1_NULL_MARKER);
        return 1;
    // The octet is kept as it came, so 0x01 gives 1 and 0xFF gives 255; neither can be mistaken
    // for the -1 that tsrn_asn1_prim_i2c reads as absent.
    case V_ASN1_BOOLEAN:
        if (len != 1) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_BOOLEAN_IS_WRONG_LENGTH);
            return 0;
        }
        *reinterpret_cast<int32_t *>(pval) = cont[0];
        return 1;
    case V_ASN1_BIT_STRING:
        return tsrn_c2i_ASN1_BIT_STRING(reinterpret_cast<ASN1_BIT_STRING **>(pval), &p, len)
               != nullptr;
    case V_ASN1_INTEGER:
    case V_ASN1_ENUMERATED: {
        ASN1_INTEGER **tint = reinterpret_cast<ASN1_INTEGER **>(pval);
        // The reader leaves the sign flag in type. Merging the universal type around it keeps
        // negative values negative and lets ENUMERATED share the reader.
        if (tsrn_c2i_ASN1_INTEGER(tint, &p, len) == nullptr)
            return 0;
        (*tint)->type = utype | ((*tint)->type & V_ASN1_NEG);
        return 1;
    }
    default:
        break;
    }
    // So 6 octets pass as a BMPString but fail as a UniversalString.
    if (utype == V_ASN1_BMPSTRING && (len & 1) != 0) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_BMPSTRING_IS_WRONG_LENGTH);
        return 0;
    }
    if (utype == V_ASN1_UNIVERSALSTRING && (len & 3) != 0) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_UNIVERSALSTRING_IS_WRONG_LENGTH);
        return 0;
    }
    // A string made here is freed when the copy fails; one passed in stays in *pval as the
    // caller's, already with its new type.
    bool created = false;
    ASN1_STRING *stmp = reinterpret_cast<ASN1_STRING *>(*pval);
    if (stmp == nullptr) {
        stmp = ASN1_STRING_type_new(utype);
        if (stmp == nullptr)
            return 0;
        created = true;
    }
    stmp->type = utype;
    if (!tsrn_asn1_string_set_internal(stmp, cont, len, terminate_decoded(len))) {
        if (created)
            ASN1_STRING_free(stmp);
        return 0;
    }
    *pval = reinterpret_cast<ASN1_VALUE *>(stmp);
    return 1;
}

// Without a hook, returns the content length, or -1 when there is nothing to encode. A null cont
// only measures, so a buffer can be sized first.
int tsrn_asn1_prim_i2c(const ASN1_VALUE **pval, unsigned char *cont, int *putype,
                       const ASN1_ITEM *it)
{
    const ASN1_PRIMITIVE_FUNCS *pf = prim_funcs(it);
    if (pf != nullptr && pf->prim_i2c != nullptr)
        return pf->prim_i2c(pval, cont, putype, it);
    int utype = *putype;
    // A BOOLEAN slot of 0 means FALSE rather than a missing value, so it skips the null test.
    if (utype != V_ASN1_BOOLEAN && *pval == nullptr)
        return -1;
    if (it->itype == ASN1_ITYPE_MSTRING || utype == V_ASN1_APP_CHOOSE) {
        // The stored string decides its own type here. Without its sign flag a negative INTEGER
        // still reaches the INTEGER case below.
        const ASN1_STRING *s = reinterpret_cast<const ASN1_STRING *>(*pval);
        utype = s->type & ~V_ASN1_NEG;
        *putype = utype;
    }
    switch (utype) {
    case V_ASN1_OBJECT: {
        const ASN1_OBJECT *otmp = reinterpret_cast<const ASN1_OBJECT *>(*pval);
        if (otmp->data == nullptr || otmp->length == 0)
            return -1;
        if (cont != nullptr)
            memcpy(cont, otmp->data, (size_t)otmp->length);
        return otmp->length;
    }
    case V_ASN1_NULL:
        return 0;
    case V_ASN1_BOOLEAN: {
        int32_t tbool = *reinterpret_cast<const int32_t *>(pval);
        if (tbool == -1)
            return -1;
        // Here size is the default, not a byte count: 0 leaves out FALSE, 1 leaves out TRUE, and
        // -1 has every present value written.
        if (it->utype != V_ASN1_ANY && it->size != -1) {
            /* A value equal to the item's default is not encoded. */
            if ((tbool != 0) == (it->size != 0))
                return -1;
        }
        if (cont != nullptr)
            cont[0] = tbool != 0 ? 0xff : 0;
        return 1;
    }
    case V_ASN1_BIT_STRING: {
        unsigned char *p = cont;
        return tsrn_i2c_ASN1_BIT_STRING(reinterpret_cast<const ASN1_BIT_STRING *>(*pval),
                                        cont != nullptr ? &p : nullptr);
    }
    case V_ASN1_INTEGER:
    case V_ASN1_ENUMERATED: {
        unsigned char *p = cont;
        return tsrn_i2c_ASN1_INTEGER(reinterpret_cast<const ASN1_INTEGER *>(*pval),
                                     cont != nullptr ? &p : nullptr);
    }
    default: {
        if (!is_string_type(utype))
            return -1;
        const ASN1_STRING *strtmp = reinterpret_cast<const ASN1_STRING *>(*pval);
        if (cont != nullptr && strtmp->length > 0)
            memcpy(cont, strtmp->data, (size_t)strtmp->length);
        return strtmp->length;
    }
    }
}

}  // extern "C"
