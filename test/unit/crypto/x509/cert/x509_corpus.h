// The certificate corpus of the X.509 tests: certificates made by GnuTLS
// certtool and Botan, and the NIST PKITS certificates, each with what
// GnuTLS reads from it (test/vectors/x509/README.md).
#ifndef TESSARN_TEST_X509_CORPUS_H
#define TESSARN_TEST_X509_CORPUS_H

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tessarn/crypto.h"

namespace x509_corpus {

using Bytes = std::vector<unsigned char>;

struct Ext {
    std::string oid;
    int critical;
};

struct Cert {
    std::string file;  // relative to the vector folder
    Bytes der;
    std::string sha1, sha256;  // lower-case hex
    int version = 0;           // 1 or 3
    std::string keybits_sha1;  // SHA-1 over the key bits; "" when GnuTLS gave none
    Bytes issuer, subject;     // raw DN DER
    std::vector<Ext> exts;
};

inline Bytes read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline Bytes unhex(const std::string &s)
{
    Bytes out;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(s.substr(i, 2), nullptr, 16)));
    return out;
}

// Lower-case hex, as expected.txt writes it.
inline std::string lowhex(const unsigned char *p, size_t n)
{
    static const char *d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

// The DER an i2d function writes for v; empty when it writes nothing.
template <typename T>
Bytes der_of(int (*i2d)(const T *, unsigned char **), const T *v)
{
    unsigned char *out = nullptr;
    const int n = i2d(v, &out);
    Bytes b = n > 0 ? Bytes(out, out + n) : Bytes();
    TSRN_free(out);
    return b;
}

// folder is "x509" (certificates beside expected.txt) or "pkits" (in certs/).
inline std::vector<Cert> load(const std::string &folder)
{
    const std::string dir = std::string(TESSARN_TEST_VECTORS_DIR "/") + folder + "/";
    const std::string certs = folder == "pkits" ? dir + "certs/" : dir;
    std::ifstream f(dir + "expected.txt");
    std::vector<Cert> out;
    std::string line;
    Cert cur;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string key;
        in >> key;
        if (key == "cert") {
            cur = Cert{};
            std::string name;
            in >> name;
            cur.file = folder + "/" + name;
            cur.der = read_file(certs + name);
        } else if (key == "sha1") {
            in >> cur.sha1;
        } else if (key == "sha256") {
            in >> cur.sha256;
        } else if (key == "keybits_sha1") {
            in >> cur.keybits_sha1;
        } else if (key == "version") {
            in >> cur.version;
        } else if (key == "issuer" || key == "subject") {
            std::string h;
            in >> h;
            (key == "issuer" ? cur.issuer : cur.subject) = unhex(h);
        } else if (key == "ext") {
            Ext e;
            in >> e.oid >> e.critical;
            cur.exts.push_back(e);
        } else if (key == "end") {
            out.push_back(std::move(cur));
        }
    }
    return out;
}

// Both corpora together.
inline const std::vector<Cert> &all()
{
    static const std::vector<Cert> certs = [] {
        std::vector<Cert> v = load("x509");
        std::vector<Cert> p = load("pkits");
        v.insert(v.end(), p.begin(), p.end());
        return v;
    }();
    return certs;
}

inline const Cert &named(const std::string &file)
{
    for (const Cert &c : all())
        if (c.file == file)
            return c;
    static const Cert none;
    return none;
}

}  // namespace x509_corpus

#endif
