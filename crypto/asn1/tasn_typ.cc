/* Companion functions of the built-in primitive items. */
#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>

#include "crypto/asn1.h"

// Supplies the typed new, free, d2i and i2d functions of the built-in ASN.1 types, mostly as thin
// wrappers over the generic item and string calls. One macro generates constructors and
// destructors for string types, another the decode and encode pair. Written out by hand are the
// types allocated through their item, the codec for a single BOOLEAN, and the two functions that
// keep a structure's encoding inside an ASN1_TYPE.
#define TSRN_STRING_FUNCS(name, type)                                                   \
    name *name##_new(void)                                                              \
    {                                                                                   \
        return ASN1_STRING_type_new(type);                                              \
    }                                                                                   \
    void name##_free(name *a)                                                           \
    {                                                                                   \
        ASN1_STRING_free(a);                                                            \
    }

// The name is pasted into the identifiers, so ASN1_INTEGER yields d2i_ASN1_INTEGER and
// i2d_ASN1_INTEGER, both driven by ASN1_INTEGER_it(), which must exist.
#define TSRN_D2I_I2D(name)                                                              \
    name *d2i_##name(name **a, const unsigned char **in, long len)                      \
    {                                                                                   \
        return reinterpret_cast<name *>(ASN1_item_d2i(reinterpret_cast<ASN1_VALUE **>(a), \
                                                      in, len, name##_it()));           \
    }                                                                                   \
    int i2d_##name(const name *a, unsigned char **out)                                  \
    {                                                                                   \
        return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(a), out, name##_it()); \
    }

extern "C" {

// This macro suits only names that alias ASN1_STRING, since the constructor returns the result of
// ASN1_STRING_type_new without a cast.
TSRN_STRING_FUNCS(ASN1_OCTET_STRING, V_ASN1_OCTET_STRING)
TSRN_STRING_FUNCS(ASN1_INTEGER, V_ASN1_INTEGER)
TSRN_STRING_FUNCS(ASN1_ENUMERATED, V_ASN1_ENUMERATED)
TSRN_STRING_FUNCS(ASN1_BIT_STRING, V_ASN1_BIT_STRING)
TSRN_STRING_FUNCS(ASN1_UTF8STRING, V_ASN1_UTF8STRING)
TSRN_STRING_FUNCS(ASN1_PRINTABLESTRING, V_ASN1_PRINTABLESTRING)
TSRN_STRING_FUNCS(ASN1_IA5STRING, V_ASN1_IA5STRING)
TSRN_STRING_FUNCS(ASN1_BMPSTRING, V_ASN1_BMPSTRING)
TSRN_STRING_FUNCS(ASN1_UNIVERSALSTRING, V_ASN1_UNIVERSALSTRING)
TSRN_STRING_FUNCS(ASN1_UTCTIME, V_ASN1_UTCTIME)
TSRN_STRING_FUNCS(ASN1_GENERALIZEDTIME, V_ASN1_GENERALIZEDTIME)

TSRN_D2I_I2D(ASN1_OCTET_STRING)
TSRN_D2I_I2D(ASN1_INTEGER)
TSRN_D2I_I2D(ASN1_ENUMERATED)
TSRN_D2I_I2D(ASN1_BIT_STRING)
TSRN_D2I_I2D(ASN1_UTF8STRING)
TSRN_D2I_I2D(ASN1_IA5STRING)
TSRN_D2I_I2D(ASN1_UTCTIME)
TSRN_D2I_I2D(ASN1_GENERALIZEDTIME)
TSRN_D2I_I2D(ASN1_TIME)
TSRN_D2I_I2D(ASN1_NULL)

ASN1_TIME *ASN1_TIME_new(void)
{
    // Built through the item because a time can be a UTCTIME or a GENERALIZEDTIME, so no single
    // tag can be fixed here.
    return reinterpret_cast<ASN1_TIME *>(ASN1_item_new(ASN1_TIME_it()));
}

void ASN1_TIME_free(ASN1_TIME *a)
{
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(a), ASN1_TIME_it());
}

ASN1_NULL *ASN1_NULL_new(void)
{
    return reinterpret_cast<ASN1_NULL *>(ASN1_item_new(ASN1_NULL_it()));
}

// A NULL value is a fixed marker, not heap memory, so there is nothing to release.
void ASN1_NULL_free(ASN1_NULL *)
{
}

ASN1_TYPE *ASN1_TYPE_new(void)
{
    return reinterpret_cast<ASN1_TYPE *>(ASN1_item_new(ASN1_ANY_it()));
}

void ASN1_TYPE_free(ASN1_TYPE *a)
{
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(a), ASN1_ANY_it());
}

ASN1_TYPE *d2i_ASN1_TYPE(ASN1_TYPE **a, const unsigned char **in, long len)
{
    return reinterpret_cast<ASN1_TYPE *>(
        ASN1_item_d2i(reinterpret_cast<ASN1_VALUE **>(a), in, len, ASN1_ANY_it()));
}

int i2d_ASN1_TYPE(const ASN1_TYPE *a, unsigned char **out)
{
    return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(a), out, ASN1_ANY_it());
}

/* A BOOLEAN lives directly in its slot; these read and write one element. */
int d2i_ASN1_BOOLEAN_value(int *a, const unsigned char **in, long len)
{
    // Parsing moves a copy, so on an error *in and *a keep their old values.
    const unsigned char *p = *in;
    long plen;
    int tag, xclass;
    int inf = ASN1_get_object(&p, &plen, &tag, &xclass, len);
    // This bit reports a header that could not be parsed; no further error is added here.
    if (inf & 0x80)
        return -1;
    // The remaining bits of inf mark a constructed or indefinite-length element, so a nonzero
    // value is refused: a BOOLEAN must be primitive.
    if (inf != 0 || tag != V_ASN1_BOOLEAN || xclass != V_ASN1_UNIVERSAL) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_WRONG_TAG);
        return -1;
    }
    if (plen != 1) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_BOOLEAN_IS_WRONG_LENGTH);
        return -1;
    }
    // The raw content byte is returned, so a DER TRUE gives 255, not 1, and callers should test
    // for nonzero. Bytes run from 0 to 255, which keeps -1 free for errors.
    int v = p[0];
    if (a != nullptr)
        *a = v;
    *in = p + 1;
    return v;
}

// The encoding has three bytes: 01 01 FF for true, 01 01 00 for false. A null out asks only for
// the size. A null *out gets a new buffer that the caller must free; otherwise *out needs room for
// three bytes.
int i2d_ASN1_BOOLEAN_value(int a, unsigned char **out)
{
    if (out == nullptr)
        return 3;
    unsigned char *buf = *out, *allocated = nullptr;
    if (buf == nullptr) {
        buf = allocated = static_cast<unsigned char *>(TSRN_malloc(3));
        if (buf == nullptr)
            return -1;
    }
    // p runs ahead while allocated keeps the start: a new buffer is returned by its first byte,
    // but a caller's own pointer is moved past the bytes written.
    unsigned char *p = buf;
    ASN1_put_object(&p, 0, 1, V_ASN1_BOOLEAN, V_ASN1_UNIVERSAL);
    *p++ = a != 0 ? 0xff : 0;
    *out = allocated != nullptr ? allocated : p;
    return 3;
}

}  // extern "C"

extern "C" {

ASN1_SEQUENCE_ANY *d2i_ASN1_SEQUENCE_ANY(ASN1_SEQUENCE_ANY **a, const unsigned char **in,
                                         long len)
{
    return reinterpret_cast<ASN1_SEQUENCE_ANY *>(
        ASN1_item_d2i(reinterpret_cast<ASN1_VALUE **>(a), in, len, ASN1_SEQUENCE_ANY_it()));
}

int i2d_ASN1_SEQUENCE_ANY(const ASN1_SEQUENCE_ANY *a, unsigned char **out)
{
    return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(a), out, ASN1_SEQUENCE_ANY_it());
}

// Uses the same C type as the SEQUENCE version; only the item passed on differs.
ASN1_SEQUENCE_ANY *d2i_ASN1_SET_ANY(ASN1_SEQUENCE_ANY **a, const unsigned char **in, long len)
{
    return reinterpret_cast<ASN1_SEQUENCE_ANY *>(
        ASN1_item_d2i(reinterpret_cast<ASN1_VALUE **>(a), in, len, ASN1_SET_ANY_it()));
}

int i2d_ASN1_SET_ANY(const ASN1_SEQUENCE_ANY *a, unsigned char **out)
{
    return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(a), out, ASN1_SET_ANY_it());
}

ASN1_TYPE *ASN1_TYPE_pack_sequence(const ASN1_ITEM *it, void *s, ASN1_TYPE **t)
{
    // Encoding comes first, so if it fails the caller's *t has not been touched.
    ASN1_STRING *oct = ASN1_item_pack(s, it, nullptr);
    if (oct == nullptr)
        return nullptr;
    ASN1_TYPE *rt = t != nullptr && *t != nullptr ? *t : ASN1_TYPE_new();
    if (rt == nullptr) {
        // oct belongs to this function until ASN1_TYPE_set hands it to rt, so it must be freed on
        // this path.
        ASN1_STRING_free(oct);
        return nullptr;
    }
    // The encoded bytes already include their own header, so the string is relabelled, not wrapped
    // again. The item must therefore encode as a SEQUENCE.
    oct->type = V_ASN1_SEQUENCE;
    ASN1_TYPE_set(rt, V_ASN1_SEQUENCE, oct);
    if (t != nullptr && *t == nullptr)
        *t = rt;
    return rt;
}

void *ASN1_TYPE_unpack_sequence(const ASN1_ITEM *it, const ASN1_TYPE *t)
{
    // The type is checked before the union is read, since value.sequence has a meaning only for
    // that type. A mismatch returns null without queuing an error.
    if (t == nullptr || t->type != V_ASN1_SEQUENCE || t->value.sequence == nullptr)
        return nullptr;
    return ASN1_item_unpack(t->value.sequence, it);
}

}  // extern "C"
