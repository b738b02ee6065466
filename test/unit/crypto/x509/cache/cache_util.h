// Shared by the extension cache tests: certificates of the corpus by file
// name, what GnuTLS read from their usage extensions, and a small editor
// that rebuilds a certificate with changed extensions (the signature is
// left as it was: nothing here verifies it).
#ifndef TESSARN_TEST_X509_CACHE_UTIL_H
#define TESSARN_TEST_X509_CACHE_UTIL_H

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../cert/x509_corpus.h"
#include "crypto/x509_cert.h"
#include "tessarn/asn1.h"
#include "tessarn/crypto.h"
#include "tessarn/objects.h"
#include "tessarn/x509.h"
#include "tessarn/x509_purpose.h"

namespace cache_test {

using x509_corpus::Bytes;
using x509_corpus::unhex;

struct X509Free {
    void operator()(X509 *x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

inline X509Ptr decode(const Bytes &der)
{
    const unsigned char *p = der.data();
    return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

// Gives the certificate its public key through the legacy key methods when
// the key decoders of this build left it without one, so that the tests
// that need keys (self-signed, issuer tests) do not depend on which
// decoders are built in. Call before the cache is filled.
inline X509Ptr with_key(X509Ptr x)
{
    X509_PUBKEY *pub = x ? X509_get_X509_PUBKEY(x.get()) : nullptr;
    if (pub == nullptr || pub->pkey != nullptr)
        return x;
    const Bytes spki = x509_corpus::der_of(i2d_X509_PUBKEY, static_cast<const X509_PUBKEY *>(pub));
    const unsigned char *p = spki.data();
    pub->pkey = tsrn_d2i_PUBKEY_legacy(nullptr, &p, static_cast<long>(spki.size()));
    return x;
}

inline Bytes read_vector(const std::string &rel)
{
    return x509_corpus::read_file(std::string(TESSARN_TEST_VECTORS_DIR "/") + rel);
}

// A certificate of test/vectors/x509/cache/.
inline X509Ptr load(const std::string &name)
{
    return with_key(decode(read_vector("x509/cache/" + name + ".der")));
}

// What GnuTLS read from one certificate (usage.txt).
struct Usage {
    std::string file;       // "x509/<name>" or "pkits/<name>"
    long ku = -1;           // -1: no key usage
    int ca = -1;            // -1: no basic constraints
    std::vector<std::string> eku;
};

inline std::vector<Usage> usage()
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/x509/cache/usage.txt"));
    std::vector<Usage> out;
    std::string line;
    Usage cur;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string key, v;
        in >> key >> v;
        if (key == "cert") {
            cur = Usage{};
            cur.file = v;
        }
        else if (key == "ku")
            cur.ku = v == "none" ? -1 : std::stol(v);
        else if (key == "ca")
            cur.ca = v == "none" ? -1 : std::stoi(v);
        else if (key == "eku")
            cur.eku.push_back(v);
        else if (key == "end")
            out.push_back(cur);
    }
    return out;
}

// Rebuilds a certificate: the extensions of the given types removed, the
// new ones (OID text, critical, DER value in hex) appended, re-encoded and
// decoded afresh so that the cache starts empty.
struct NewExt {
    std::string oid;
    bool critical;
    std::string value_hex;
};

inline X509Ptr edit(const X509 *base, const std::vector<int> &drop, const std::vector<NewExt> &add)
{
    X509Ptr x(X509_dup(base));
    if (!x)
        return nullptr;
    for (int nid : drop)
        for (int i; (i = X509_get_ext_by_NID(x.get(), nid, -1)) >= 0;)
            X509_EXTENSION_free(X509_delete_ext(x.get(), i));
    for (const NewExt &e : add) {
        const Bytes v = unhex(e.value_hex);
        ASN1_OBJECT *obj = OBJ_txt2obj(e.oid.c_str(), 1);
        ASN1_OCTET_STRING *os = ASN1_OCTET_STRING_new();
        ASN1_OCTET_STRING_set(os, v.data(), static_cast<int>(v.size()));
        X509_EXTENSION *ex = X509_EXTENSION_create_by_OBJ(nullptr, obj, e.critical, os);
        const bool ok = ex != nullptr && X509_add_ext(x.get(), ex, -1);
        X509_EXTENSION_free(ex);
        ASN1_OCTET_STRING_free(os);
        ASN1_OBJECT_free(obj);
        if (!ok)
            return nullptr;
    }
    return with_key(decode(x509_corpus::der_of(i2d_X509, static_cast<const X509 *>(x.get()))));
}

}  // namespace cache_test

#endif
