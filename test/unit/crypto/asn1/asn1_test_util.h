// Shared helpers of the ASN.1 tests.
#ifndef TESSARN_TEST_ASN1_TEST_UTIL_H
#define TESSARN_TEST_ASN1_TEST_UTIL_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tessarn/asn1.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

using Bytes = std::vector<unsigned char>;

inline Bytes hex(const std::string &s)
{
    Bytes out;
    std::string digits;
    for (char c : s)
        if (c != ' ' && c != ':')
            digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back((unsigned char)std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

inline std::string tohex(const unsigned char *p, size_t n)
{
    static const char *d = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        if (i)
            s += ' ';
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

inline std::string tohex(const Bytes &b)
{
    return tohex(b.data(), b.size());
}

// The DER encoding of v written by an i2d function, as tohex() spells it;
// "" when nothing is written.
template <typename T>
std::string i2d_hex(int (*i2d)(const T *, unsigned char **), const T *v)
{
    unsigned char *out = nullptr;
    int n = i2d(v, &out);
    std::string s = n > 0 ? tohex(out, (size_t)n) : "";
    TSRN_free(out);
    return s;
}

inline std::string str_hex(const ASN1_STRING *s)
{
    return tohex(s->data, (size_t)s->length);
}

// Reason of the most recent error (0 when the queue is empty); clears it.
inline int last_reason()
{
    unsigned long e, last = 0;
    while ((e = ERR_get_error()) != 0)
        last = e;
    return last == 0 ? 0 : ERR_GET_REASON(last);
}

// What a memory BIO holds.
inline std::string bio_text(BIO *b)
{
    char *data = nullptr;
    long n = BIO_get_mem_data(b, &data);
    return n > 0 ? std::string(data, (size_t)n) : std::string();
}

// Runs fn on a memory BIO and returns what it wrote.
template <typename F>
std::string bio_capture(F fn)
{
    BIO *b = BIO_new(BIO_s_mem());
    fn(b);
    char *p = nullptr;
    long n = BIO_get_mem_data(b, &p);
    std::string s(p, (size_t)n);
    BIO_free(b);
    return s;
}

#endif
