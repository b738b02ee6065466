// Helpers shared by the name tests: hex, DER building and encodings.
#ifndef TESSARN_TEST_X509_NAME_TEST_UTIL_H
#define TESSARN_TEST_X509_NAME_TEST_UTIL_H

#include <string>
#include <vector>

#include "tessarn/asn1.h"
#include "tessarn/crypto.h"
#include "tessarn/x509.h"

namespace name_test {

using Bytes = std::vector<unsigned char>;

// Spaces are dropped first, so digit pairs may be grouped freely: "0a 1B" gives the bytes 0x0A and
// 0x1B. A last digit without a partner is left out.
inline Bytes hex(const std::string &s)
{
    Bytes out;
    std::string digits;
    for (char c : s)
        if (c != ' ')
            digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back((unsigned char)std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

inline std::string tohex(const Bytes &b)
{
    static const char *d = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

// DER tag-length-value (short and long lengths).
inline Bytes tlv(unsigned char tag, const Bytes &content)
{
    Bytes out{tag};
    const size_t n = content.size();
    if (n < 0x80) {
        out.push_back((unsigned char)n);
    } else {
        // The length goes out most significant byte first, after a byte holding 0x80 plus their
        // count. For 300 bytes of content, 0x012C, this gives 82 01 2C.
        Bytes len;
        for (size_t v = n; v != 0; v >>= 8)
            len.insert(len.begin(), (unsigned char)(v & 0xFF));
        out.push_back((unsigned char)(0x80 | len.size()));
        out.insert(out.end(), len.begin(), len.end());
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes bytes_of(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// AttributeTypeAndValue of an id-at attribute (2.5.4.arc).
inline Bytes atv(int arc, int string_tag, const Bytes &value)
{
    // 0x55 is 2 * 40 + 5 and stands for the arcs 2.5; the third arc is written as a single byte,
    // so it has to stay below 128.
    return tlv(0x30, cat({tlv(0x06, {0x55, 0x04, (unsigned char)arc}), tlv(string_tag, value)}));
}

// The DER of v through its i2d function; empty when encoding fails.
template <typename T>
Bytes encoded(const T *v, int (*i2d)(const T *, unsigned char **))
{
    // Starting from null makes the i2d function allocate the buffer; it is copied into the result
    // and then released here.
    unsigned char *p = nullptr;
    const int len = i2d(v, &p);
    Bytes out;
    if (len > 0)
        out.assign(p, p + len);
    TSRN_free(p);
    return out;
}

inline Bytes der_of(const X509_NAME *n)
{
    return encoded(n, i2d_X509_NAME);
}

// Returns null on bad input; the caller frees the name. Bytes left over after the Name are not
// checked.
inline X509_NAME *decode(const Bytes &der)
{
    const unsigned char *p = der.data();
    return d2i_X509_NAME(nullptr, &p, (long)der.size());
}

}  // namespace name_test

#endif
