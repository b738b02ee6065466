/* Identifier and length headers; ASN1_STRING and ASN1_TYPE records. */
#include <limits.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>

#include "crypto/asn1.h"

namespace {

/* Reads the length octets at *pp (max octets available); 0 on failure. */
int get_length(const unsigned char **pp, int *inf, long *rl, long max)
{
    const unsigned char *p = *pp;
    // On entry max counts the first length octet too. After the decrement it counts only the
    // octets behind it, which is what the long form is checked against.
    if (max-- < 1)
        return 0;
    // The indefinite form gives no content length, so 0 is reported and *inf is what tells it
    // apart from a genuine zero length.
    if (*p == 0x80) {
        *inf = 1;
        *rl = 0;
        p++;
    } else {
        *inf = 0;
        unsigned long ret = 0;
        unsigned int i = *p & 0x7f;
        if (*p++ & 0x80) {
            if (max < (long)i)
                return 0;
            // Leading zero octets add nothing and are dropped before the four-octet limit is
            // applied, so 83 00 01 2C leaves two octets and gives 300. Since i is at most max
            // here, the loop stays inside the input.
            while (i > 0 && *p == 0) {
                p++;
                i--;
            }
            if (i > 4)
                return 0;
            while (i > 0) {
                ret = (ret << 8) | *p++;
                i--;
            }
            // Four octets can hold up to 0xFFFFFFFF. Refusing values above INT32_MAX keeps the
            // later cast to long positive even where long has 32 bits.
            if (ret > (unsigned long)INT32_MAX)
                return 0;
        } else {
            ret = i;
        }
        *rl = (long)ret;
    }
    *pp = p;
    return 1;
}

}  // namespace

extern "C" {

// Decodes one identifier and length header from at most omax octets. The result combines the
// constructed bit, bit 0 for an indefinite length and 0x80 for an error. A malformed header
// returns exactly 0x80 and leaves *pp alone. A sound header whose content overruns the input also
// has 0x80 set, but its outputs are filled in and *pp is advanced; parse_elements relies on that
// difference.
int ASN1_get_object(const unsigned char **pp, long *plength, int *ptag, int *pclass, long omax)
{
    const unsigned char *p = *pp;
    long max = omax;
    if (omax <= 0) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_TOO_SMALL);
        return 0x80;
    }
    int ret = *p & V_ASN1_CONSTRUCTED;
    int xclass = *p & V_ASN1_PRIVATE;
    long tag = *p & V_ASN1_PRIMITIVE_TAG;
    p++;
    max--;
    // All tag bits set means the number follows in base 128, high group first, with the top bit
    // marking continuation: 1F 81 49 gives (1 << 7) | 0x49 = 201. Stopping once l exceeds 0xffffff
    // keeps the next shift within a 32-bit int.
    if (tag == V_ASN1_PRIMITIVE_TAG) {
        long l = 0;
        while (max > 0 && (*p & 0x80)) {
            l = (l << 7) | (*p++ & 0x7f);
            if (--max == 0 || l > 0xffffff)
                goto err;
        }
        if (max == 0)
            goto err;
        l = (l << 7) | (*p++ & 0x7f);
        tag = l;
        // At least one length octet has to follow the tag, so running out here is an error.
        if (--max == 0)
            goto err;
    } else if (max == 0) {
        goto err;
    }
    *ptag = (int)tag;
    *pclass = xclass;
    {
        int inf;
        long len;
        if (!get_length(&p, &inf, &len, max))
            goto err;
        if (inf && !(ret & V_ASN1_CONSTRUCTED))
            goto err;
        *plength = len;
        // omax minus the header size is what remains for the content.
        if (len > (long)(omax - (p - *pp))) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_TOO_LONG);
            ret |= 0x80;
        }
        *pp = p;
        return ret | inf;
    }
err:
    ERR_raise(ERR_LIB_ASN1, ASN1_R_HEADER_TOO_LONG);
    return 0x80;
}

// Writes a header and advances *pp past it. There is no bounds check, so the caller must provide
// the room; ASN1_object_size computes the total, content included. A constructed value of 2
// selects the indefinite form, ignores length and needs ASN1_put_end_of_contents after the
// content.
void ASN1_put_object(unsigned char **pp, int constructed, int length, int tag, int xclass)
{
    unsigned char *p = *pp;
    int i = (constructed) ? V_ASN1_CONSTRUCTED : 0;
    i |= (xclass & V_ASN1_PRIVATE);
    if (tag < 31) {
        *p++ = (unsigned char)(i | (tag & V_ASN1_PRIMITIVE_TAG));
    } else {
        *p++ = (unsigned char)(i | V_ASN1_PRIMITIVE_TAG);
        int n = 0;
        // Counts the 7-bit groups so they can be written from the highest down. Tag 201 needs two
        // and becomes 81 49, with the top bit clear on the last.
        for (int t = tag; t > 0; t >>= 7)
            n++;
        for (int k = n - 1; k >= 0; k--)
            *p++ = (unsigned char)(((tag >> (7 * k)) & 0x7f) | (k > 0 ? 0x80 : 0));
    }
    if (constructed == 2) {
        *p++ = 0x80;
    } else if (length <= 127) {
        *p++ = (unsigned char)length;
    } else {
        int n = 0;
        // Counts the significant octets: a length of 300 takes two and is written as 82 01 2C.
        for (int l = length; l > 0; l >>= 8)
            n++;
        *p++ = (unsigned char)(0x80 | n);
        for (int k = n - 1; k >= 0; k--)
            *p++ = (unsigned char)(length >> (8 * k));
    }
    *pp = p;
}

int ASN1_put_end_of_contents(unsigned char **pp)
{
    unsigned char *p = *pp;
    *p++ = 0;
    *p++ = 0;
    *pp = p;
    return 2;
}

// Returns the size of header plus content, or -1 for a negative length or a total that would not
// fit an int. For example, length 300 with tag 16 gives 1 + 1 + 2 + 300 = 304.
int ASN1_object_size(int constructed, int length, int tag)
{
    if (length < 0)
        return -1;
    int ret = 1;
    if (tag >= 31) {
        while (tag > 0) {
            tag >>= 7;
            ret++;
        }
    }
    // One octet for the 0x80 length and two for the end-of-contents marker.
    if (constructed == 2) {
        ret += 3;
    } else {
        ret++;
        if (length > 127) {
            for (int l = length; l > 0; l >>= 8)
                ret++;
        }
    }
    if (ret >= INT_MAX - length)
        return -1;
    return ret + length;
}

/* ---- ASN1_STRING ---- */

ASN1_STRING *ASN1_STRING_type_new(int type)
{
    ASN1_STRING *ret = static_cast<ASN1_STRING *>(TSRN_zalloc(sizeof(*ret)));
    if (ret == nullptr)
        return nullptr;
    ret->type = type;
    return ret;
}

ASN1_STRING *ASN1_STRING_new(void)
{
    return ASN1_STRING_type_new(V_ASN1_OCTET_STRING);
}

ASN1_STRING *ASN1_STRING_new_not_owned(int type, const unsigned char *data, int length)
{
    // A bit string is refused because this call has no way to pass its count of unused bits.
    if (type == V_ASN1_BIT_STRING || data == nullptr || length <= 0)
        return nullptr;
    ASN1_STRING *ret = ASN1_STRING_type_new(type);
    if (ret == nullptr)
        return nullptr;
    ret->data = const_cast<unsigned char *>(data);
    ret->length = length;
    ret->flags = ASN1_STRING_FLAG_NOT_OWNED;
    return ret;
}

// Common release path for the string functions. Borrowed content is only detached, and content
// under the NDEF flag is left alone. The record itself survives when the embed argument or its own
// flag says that it lives inside another structure.
void tsrn_asn1_string_embed_free(ASN1_STRING *a, int wipe, int embed)
{
    if (a == nullptr)
        return;
    if (a->flags & ASN1_STRING_FLAG_NOT_OWNED) {
        a->data = nullptr;
        a->length = 0;
    } else if (a->data != nullptr && !(a->flags & ASN1_STRING_FLAG_NDEF)) {
        if (wipe && a->length > 0)
            TSRN_clear_free(a->data, (size_t)a->length);
        else
            TSRN_free(a->data);
    }
    if (embed || (a->flags & ASN1_STRING_FLAG_EMBED))
        return;
    if (wipe)
        TSRN_clear_free(a, sizeof(*a));
    else
        TSRN_free(a);
}

void ASN1_STRING_free(ASN1_STRING *a)
{
    tsrn_asn1_string_embed_free(a, 0, 0);
}

void ASN1_STRING_clear_free(ASN1_STRING *a)
{
    tsrn_asn1_string_embed_free(a, 1, 0);
}

// Orders by length first, then content, then type, so a shorter string sorts before a longer one
// whatever its bytes. Flags take no part, so bit strings differing only in their unused-bit count
// compare equal.
int ASN1_STRING_cmp(const ASN1_STRING *a, const ASN1_STRING *b)
{
    int i = a->length - b->length;
    if (i == 0) {
        if (a->length != 0)
            i = memcmp(a->data, b->data, (size_t)a->length);
        if (i == 0)
            return a->type - b->type;
        return i;
    }
    return i;
}

// Replaces the content with a copy of data; a len_in of -1 means a C string. Null data with a
// positive length just allocates the buffer, for the caller to fill. With terminate set, a NUL is
// stored behind the content but not counted in length.
int tsrn_asn1_string_set_internal(ASN1_STRING *str, const void *data, int len_in, int terminate)
{
    size_t len;
    if (len_in < -1) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_TOO_SMALL);
        return 0;
    }
    if (len_in == -1) {
        if (data == nullptr)
            return 0;
        len = strlen(static_cast<const char *>(data));
    } else {
        len = (size_t)len_in;
    }
    size_t needed = len + (terminate ? 1 : 0);
    if (needed > (size_t)INT32_MAX) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_TOO_LARGE);
        return 0;
    }
    // Borrowed memory must be dropped before the realloc or free below, which may act only on
    // memory this string owns.
    if (str->flags & ASN1_STRING_FLAG_NOT_OWNED) {
        str->data = nullptr;
        str->length = 0;
        str->flags &= ~ASN1_STRING_FLAG_NOT_OWNED;
    }
    if (needed == 0) {
        TSRN_free(str->data);
        str->data = nullptr;
        str->length = 0;
        return 1;
    }
    if ((size_t)str->length != needed || str->data == nullptr) {
        unsigned char *c = static_cast<unsigned char *>(TSRN_realloc(str->data, needed));
        // After a failed realloc the old block is still valid and still held by str.
        if (c == nullptr)
            return 0;
        str->data = c;
    }
    str->length = (int32_t)len;
    if (data != nullptr) {
        if (len != 0)
            memcpy(str->data, data, len);
        if (terminate)
            str->data[len] = '\0';
    } else if (terminate) {
        str->data[len] = '\0';
    }
    // Clears the unused-bit count with the rest of the low four flag bits, so
    // tsrn_asn1_string_set_bits_left has to be called after the content is set.
    str->flags &= ~0x0f;
    return 1;
}

void tsrn_asn1_string_set_bits_left(ASN1_STRING *str, unsigned int num)
{
    str->flags &= ~0x07;
    str->flags |= ASN1_STRING_FLAG_BITS_LEFT | (int)(num & 0x07);
}

int ASN1_STRING_copy(ASN1_STRING *dst, const ASN1_STRING *str)
{
    if (str == nullptr || str->length < 0)
        return 0;
    dst->type = str->type;
    if (!tsrn_asn1_string_set_internal(dst, str->data, str->length, 1))
        return 0;
    // Flags are copied after the content because the setter clears some of them. The embed flag
    // describes where dst itself is stored, so dst keeps its own.
    dst->flags = (str->flags & ~ASN1_STRING_FLAG_EMBED) | (dst->flags & ASN1_STRING_FLAG_EMBED);
    /* The copy owns its content. */
    dst->flags &= ~ASN1_STRING_FLAG_NOT_OWNED;
    dst->flags &= ~ASN1_STRING_FLAG_NDEF;
    return 1;
}

ASN1_STRING *ASN1_STRING_dup(const ASN1_STRING *str)
{
    if (str == nullptr)
        return nullptr;
    ASN1_STRING *ret = ASN1_STRING_new();
    if (ret == nullptr)
        return nullptr;
    if (!ASN1_STRING_copy(ret, str)) {
        ASN1_STRING_free(ret);
        return nullptr;
    }
    return ret;
}

size_t ASN1_STRING_get_length(const ASN1_STRING *a)
{
    return a->length < 0 ? 0 : (size_t)a->length;
}

const unsigned char *ASN1_STRING_get0_data(const ASN1_STRING *a)
{
    return a->data;
}

int ASN1_STRING_type(const ASN1_STRING *a)
{
    return a->type;
}

// Takes ownership of data without copying, wiping and freeing the content held before unless it
// was borrowed. A negative length is stored as 0.
void ASN1_STRING_set0(ASN1_STRING *a, void *data, int length)
{
    if (!(a->flags & ASN1_STRING_FLAG_NOT_OWNED) && a->data != nullptr) {
        if (a->length > 0)
            TSRN_clear_free(a->data, (size_t)a->length);
        else
            TSRN_free(a->data);
    }
    a->flags &= ~ASN1_STRING_FLAG_NOT_OWNED;
    a->data = static_cast<unsigned char *>(data);
    a->length = length < 0 ? 0 : length;
}

int ASN1_STRING_set1_data(ASN1_STRING *a, const void *data, size_t length)
{
    if (a->type == V_ASN1_BIT_STRING) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_ILLEGAL_BITSTRING_FORMAT);
        return 0;
    }
    // This check precedes the cast to int. A length of exactly INT32_MAX passes here but fails in
    // the setter, which adds one for the terminator.
    if (length > (size_t)INT32_MAX) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_TOO_LARGE);
        return 0;
    }
    return tsrn_asn1_string_set_internal(a, data, (int)length, 1);
}

int ASN1_STRING_set1_string(ASN1_STRING *a, const char *str)
{
    return ASN1_STRING_set1_data(a, str, strlen(str));
}

/* ---- ASN1_TYPE ---- */

int ASN1_TYPE_get(const ASN1_TYPE *a)
{
    // A boolean or NULL is complete without a pointer; other types with a null pointer count as
    // unset and report 0.
    if (a->type == V_ASN1_BOOLEAN || a->type == V_ASN1_NULL || a->value.ptr != nullptr)
        return a->type;
    return 0;
}

// Releases the old value according to the old type, then takes over value without copying it. For
// a boolean, value is only tested against null and is not kept.
void ASN1_TYPE_set(ASN1_TYPE *a, int type, void *value)
{
    if (a->type != V_ASN1_BOOLEAN && a->type != V_ASN1_NULL && a->value.ptr != nullptr) {
        ASN1_VALUE *old = a->value.asn1_value;
        switch (a->type) {
        case V_ASN1_OBJECT:
            ASN1_OBJECT_free(a->value.object);
            break;
        case V_ASN1_ANY:
            ASN1_TYPE_free(reinterpret_cast<ASN1_TYPE *>(old));
            break;
        default:
            ASN1_STRING_free(a->value.asn1_string);
            break;
        }
        a->value.ptr = nullptr;
    }
    a->type = type;
    if (type == V_ASN1_BOOLEAN)
        a->value.boolean = value != nullptr ? 0xff : 0;
    else
        a->value.ptr = static_cast<char *>(value);
}

// Zero means equal. A null argument or differing types give -1 in either argument order, so the
// result cannot be used for sorting.
int ASN1_TYPE_cmp(const ASN1_TYPE *a, const ASN1_TYPE *b)
{
    if (a == nullptr || b == nullptr || a->type != b->type)
        return -1;
    switch (a->type) {
    case V_ASN1_OBJECT:
        return OBJ_cmp(a->value.object, b->value.object);
    case V_ASN1_BOOLEAN:
        return a->value.boolean - b->value.boolean;
    case V_ASN1_NULL:
        return 0;
    default:
        return ASN1_STRING_cmp(a->value.asn1_string, b->value.asn1_string);
    }
}

}  // extern "C"
