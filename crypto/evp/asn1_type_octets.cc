// ANY values holding an OCTET STRING, or a SEQUENCE of an OCTET STRING and
// an INTEGER (the IV and tag length of AEAD cipher parameters).
#include <limits.h>
#include <string.h>

#include "crypto/asn1.h"
#include "tessarn/asn1.h"
#include "tessarn/asn1err.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

// Stores bytes, or bytes together with an integer, in an ASN1_TYPE and reads them back. Setters
// build the complete value before attaching it, so a failure returns 0 and leaves the target as it
// was. Getters return -1 and raise an error when the type or layout does not match. Both getters
// end in this helper, which copies at most max_len bytes but returns the full length: 16 stored
// bytes read with max_len 12 copy 12 and return 16, so callers must compare the result with their
// buffer size.
int copy_out(const ASN1_STRING *s, unsigned char *data, int max_len)
{
    int n = s->length < max_len ? s->length : max_len;
    if (data != nullptr && n > 0)
        memcpy(data, s->data, (size_t)n);
    return s->length;
}

}  // namespace

extern "C" {

int ASN1_TYPE_set_octetstring(ASN1_TYPE *a, const unsigned char *data, int len)
{
    ASN1_OCTET_STRING *os = ASN1_OCTET_STRING_new();
    if (os == nullptr)
        return 0;
    if (!ASN1_OCTET_STRING_set(os, data, len)) {
        ASN1_OCTET_STRING_free(os);
        return 0;
    }
    // From here the ASN1_TYPE owns the string, so it is not freed on success.
    ASN1_TYPE_set(a, V_ASN1_OCTET_STRING, os);
    return 1;
}

int ASN1_TYPE_get_octetstring(const ASN1_TYPE *a, unsigned char *data, int max_len)
{
    if (a == nullptr || a->type != V_ASN1_OCTET_STRING || a->value.octet_string == nullptr) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_DATA_IS_WRONG);
        return -1;
    }
    return copy_out(a->value.octet_string, data, max_len);
}

int tsrn_asn1_type_set_octetstring_int(ASN1_TYPE *a, long num, const unsigned char *data,
                                       int len)
{
    if (len < 0 || (len > 0 && data == nullptr))
        return 0;
    ASN1_INTEGER *in = ASN1_INTEGER_new();
    if (in == nullptr || !ASN1_INTEGER_set(in, num)) {
        ASN1_INTEGER_free(in);
        return 0;
    }
    // With a null output this only reports the encoded size, needed before anything is allocated.
    int ilen = i2d_ASN1_INTEGER(in, nullptr);
    int olen = ASN1_object_size(0, len, V_ASN1_OCTET_STRING);
    // For num 16 and len 12 the INTEGER takes 3 bytes and the OCTET STRING 14, so content is 17
    // and total 19. A failed size or an int overflow becomes -1, which carries through to a null
    // der.
    int content = ilen > 0 && olen > 0 && olen <= INT_MAX - ilen ? olen + ilen : -1;
    int total = content > 0 ? ASN1_object_size(1, content, V_ASN1_SEQUENCE) : -1;
    unsigned char *der = total > 0 ? static_cast<unsigned char *>(TSRN_malloc((size_t)total))
                                   : nullptr;
    ASN1_STRING *seq = der != nullptr ? ASN1_STRING_type_new(V_ASN1_SEQUENCE) : nullptr;
    // Catches every earlier failure at once; der may be null or allocated here.
    if (seq == nullptr) {
        TSRN_free(der);
        ASN1_INTEGER_free(in);
        return 0;
    }
    // The writers advance p, while der keeps the start for the hand-over below.
    unsigned char *p = der;
    ASN1_put_object(&p, 1, content, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL);
    ASN1_put_object(&p, 0, len, V_ASN1_OCTET_STRING, V_ASN1_UNIVERSAL);
    if (len > 0)
        memcpy(p, data, (size_t)len);
    p += len;
    i2d_ASN1_INTEGER(in, &p);
    ASN1_INTEGER_free(in);
    // The sequence takes over der, so only the INTEGER had to be freed.
    ASN1_STRING_set0(seq, der, total);
    ASN1_TYPE_set(a, V_ASN1_SEQUENCE, seq);
    return 1;
}

int tsrn_asn1_type_get_octetstring_int(const ASN1_TYPE *a, long *num, unsigned char *data,
                                       int max_len)
{
    ASN1_OCTET_STRING *os = nullptr;
    ASN1_INTEGER *in = nullptr;
    int ret = -1;
    if (a != nullptr && a->type == V_ASN1_SEQUENCE && a->value.sequence != nullptr
        && a->value.sequence->data != nullptr) {
        const unsigned char *p = a->value.sequence->data;
        const unsigned char *end = p + a->value.sequence->length;
        long clen = 0;
        int tag = 0, xclass = 0;
        // Only a definite-length SEQUENCE that fills the stored bytes exactly is accepted, and its
        // two members must use it up: the last p == end rejects trailing data.
        int inf = ASN1_get_object(&p, &clen, &tag, &xclass, end - p);
        if (inf == V_ASN1_CONSTRUCTED && tag == V_ASN1_SEQUENCE && xclass == V_ASN1_UNIVERSAL
            && p + clen == end && (os = d2i_ASN1_OCTET_STRING(nullptr, &p, end - p)) != nullptr
            && (in = d2i_ASN1_INTEGER(nullptr, &p, end - p)) != nullptr && p == end) {
            if (num != nullptr)
                *num = ASN1_INTEGER_get(in);
            ret = copy_out(os, data, max_len);
        }
    }
    // Reached on all paths, since the first member may have parsed when the second did not.
    ASN1_OCTET_STRING_free(os);
    ASN1_INTEGER_free(in);
    if (ret < 0)
        ERR_raise(ERR_LIB_ASN1, ASN1_R_DATA_IS_WRONG);
    return ret;
}

}  // extern "C"
