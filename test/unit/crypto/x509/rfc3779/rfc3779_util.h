// Helpers of the RFC 3779 tests: value lists, a small DER writer for
// expected encodings, and printing through a memory BIO.
#ifndef TESSARN_TEST_X509_RFC3779_UTIL_H
#define TESSARN_TEST_X509_RFC3779_UTIL_H

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tessarn/asn1.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/stack.h"
#include "tessarn/x509.h"
#include "tessarn/x509v3.h"
#include "internal/obj_nids.h"

namespace rfc3779_test {

using Bytes = std::vector<unsigned char>;
using Values = std::vector<std::pair<const char *, const char *>>;

inline void conf_free(void *p)
{
    X509V3_conf_free(static_cast<CONF_VALUE *>(p));
}

// Runs the method's builder over the name/value records as given.
inline void *build(int nid, const Values &values)
{
    TESSARN_STACK *list = nullptr;
    for (const auto &[n, v] : values)
        if (!X509V3_add_text_value(n, v, &list))
            return nullptr;
    const X509V3_EXT_METHOD *m = X509V3_EXT_get_nid(nid);
    void *r = m != nullptr ? m->v2i(m, nullptr, list) : nullptr;
    TESSARN_sk_pop_free(list, conf_free);
    return r;
}

inline std::string print(int nid, void *value, int indent = 0)
{
    const X509V3_EXT_METHOD *m = X509V3_EXT_get_nid(nid);
    BIO *b = BIO_new(BIO_s_mem());
    const int ok = m->i2r(m, value, b, indent);
    char *p = nullptr;
    const long n = BIO_get_mem_data(b, &p);
    std::string s = ok == 1 ? std::string(p, static_cast<size_t>(n)) : "<failed>";
    BIO_free(b);
    return s;
}

inline Bytes encode(int nid, void *value)
{
    const X509V3_EXT_METHOD *m = X509V3_EXT_get_nid(nid);
    unsigned char *der = nullptr;
    const int n = ASN1_item_i2d(static_cast<const ASN1_VALUE *>(value), &der, m->it());
    Bytes out(der, der + (n > 0 ? n : 0));
    TSRN_free(der);
    return out;
}

inline void release(int nid, void *value)
{
    if (nid == NID_sbgp_ipAddrBlock)
        IPAddrBlocks_free(static_cast<IPAddrBlocks *>(value));
    else
        ASIdentifiers_free(static_cast<ASIdentifiers *>(value));
}

// The reason of the last error of library 34, 0 for none; the queue is
// emptied.
inline int last_reason()
{
    unsigned long e = 0, last = 0;
    while ((e = ERR_get_error()) != 0)
        if (ERR_GET_LIB(e) == ERR_LIB_X509V3 && last == 0)
            last = e;
    return last == 0 ? 0 : ERR_GET_REASON(last);
}

// A DER element from its tag byte and contents (short and long lengths).
inline Bytes tlv(unsigned char tag, const Bytes &content)
{
    Bytes out{tag};
    const size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<unsigned char>(n));
    } else if (n < 0x100) {
        out.push_back(0x81);
        out.push_back(static_cast<unsigned char>(n));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<unsigned char>(n >> 8));
        out.push_back(static_cast<unsigned char>(n));
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes seq(std::initializer_list<Bytes> parts)
{
    return tlv(0x30, cat(parts));
}

// A certificate of test/vectors/rfc3779/ (made by certtool), or NULL.
inline X509 *load_cert(const std::string &name)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/rfc3779/") + name + ".der",
                    std::ios::binary);
    const Bytes der((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const unsigned char *p = der.data();
    return der.empty() ? nullptr : d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

}  // namespace rfc3779_test

#endif
