// Decoding into a caller's object without touching it on bad input: the
// bytes are decoded first into a new object; only good input is decoded
// again into the caller's object, which drops its derived data on the way.
#pragma once

#include <tessarn/asn1.h>

namespace tsrn_x509 {

template <typename T>
T *d2i_keep_on_error(T **a, const unsigned char **in, long len, const ASN1_ITEM *it,
                     T *(*fresh_decode)(const unsigned char **, long), void (*release)(T *))
{
    const unsigned char *p = *in;
    T *fresh = fresh_decode(&p, len);
    if (fresh == nullptr)
        return nullptr;
    if (a == nullptr || *a == nullptr) {
        if (a != nullptr)
            *a = fresh;
        *in = p;
        return fresh;
    }
    const unsigned char *q = *in;
    ASN1_VALUE *v = reinterpret_cast<ASN1_VALUE *>(*a);
    if (ASN1_item_d2i(&v, &q, len, it) == nullptr) {
        // Only an allocation can fail here; the object went with it.
        *a = fresh;
        *in = p;
        return fresh;
    }
    release(fresh);
    *in = q;
    return *a;
}

}  // namespace tsrn_x509
