// Helpers of the extension tests: a configuration from text, building one
// line or a section, the error queue as text and printed extensions.
#ifndef TESSARN_TEST_X509_EXT_UTIL_H
#define TESSARN_TEST_X509_EXT_UTIL_H

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nettle/sha1.h>

#include "tessarn/asn1.h"
#include "tessarn/bio.h"
#include "tessarn/conf.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/x509.h"
#include "tessarn/x509v3.h"
#include "internal/obj_nids.h"

namespace ext_test {

using Bytes = std::vector<unsigned char>;

class Conf {
public:
    explicit Conf(const std::string &text)
    {
        conf_ = NCONF_new(nullptr);
        BIO *b = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
        long eline = 0;
        loaded_ = NCONF_load_bio(conf_, b, &eline) > 0;
        BIO_free(b);
    }
    ~Conf() { NCONF_free(conf_); }
    Conf(const Conf &) = delete;
    Conf &operator=(const Conf &) = delete;
    CONF *get() const { return conf_; }
    bool loaded() const { return loaded_; }

private:
    CONF *conf_ = nullptr;
    bool loaded_ = false;
};

// The error queue, oldest first, as "reason" numbers of library 34 (or
// "lib/reason" for others), each followed by " [data]" when it has data;
// the queue is emptied.
inline std::vector<std::string> drain_errors()
{
    std::vector<std::string> out;
    const char *data = nullptr;
    int flags = 0;
    unsigned long e;
    while ((e = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags)) != 0) {
        std::string s = ERR_GET_LIB(e) == ERR_LIB_X509V3
                            ? std::to_string(ERR_GET_REASON(e))
                            : std::to_string(ERR_GET_LIB(e)) + "/" + std::to_string(ERR_GET_REASON(e));
        if (data != nullptr && *data != '\0' && (flags & ERR_TXT_STRING))
            s += std::string(" [") + data + "]";
        out.push_back(s);
    }
    return out;
}

inline std::string hex(const unsigned char *p, size_t n)
{
    static const char *d = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

inline std::string value_hex(X509_EXTENSION *ext)
{
    const ASN1_OCTET_STRING *v = X509_EXTENSION_get_data(ext);
    return hex(ASN1_STRING_get0_data(v), static_cast<size_t>(ASN1_STRING_get_length(v)));
}

inline std::string bio_text(BIO *b)
{
    char *p = nullptr;
    const long n = BIO_get_mem_data(b, &p);
    return n > 0 ? std::string(p, static_cast<size_t>(n)) : std::string();
}

// X509V3_EXT_print at the given indent; "<fail:N>" when it returns N <= 0.
inline std::string printed(X509_EXTENSION *ext, int indent = 0)
{
    BIO *b = BIO_new(BIO_s_mem());
    const int r = X509V3_EXT_print(b, ext, 0, indent);
    std::string s = r > 0 ? bio_text(b) : "<fail:" + std::to_string(r) + ">";
    BIO_free(b);
    return s;
}

// An extension of type nid whose value is the given DER.
inline X509_EXTENSION *ext_from_der(int nid, const Bytes &der)
{
    ASN1_OCTET_STRING *os = ASN1_OCTET_STRING_new();
    ASN1_STRING_set1_data(os, der.data(), der.size());
    X509_EXTENSION *ext = X509_EXTENSION_create_by_NID(nullptr, nid, 0, os);
    ASN1_OCTET_STRING_free(os);
    return ext;
}


// The subject key identifier extension value RFC 5280 method 1 gives:
// an OCTET STRING of the SHA-1 of the key bits, computed by Nettle.
inline std::string nettle_keyid(const X509 *x)
{
    const ASN1_BIT_STRING *bits = X509_get0_public_key_bits(x);
    sha1_ctx c;
    sha1_init(&c);
    sha1_update(&c, static_cast<size_t>(ASN1_STRING_get_length(bits)), ASN1_STRING_get0_data(bits));
    unsigned char d[SHA1_DIGEST_SIZE];
    sha1_digest(&c, sizeof(d), d);
    return "0414" + hex(d, sizeof(d));
}

// Configuration sections served from memory, keeping repeated names (a
// configuration file keeps only the last of them).
class FakeDb {
public:
    void add(const std::string &section, std::vector<std::pair<std::string, std::string>> lines)
    {
        auto &store = store_[section];
        store.clear();
        for (auto &l : lines)
            store.push_back({section, l.first, l.second});
        TESSARN_STACK *sk = TESSARN_sk_new_null();
        for (auto &v : store)
            TESSARN_sk_push(sk, &v.conf);
        TESSARN_sk_free(stacks_[section]);
        stacks_[section] = sk;
    }
    ~FakeDb()
    {
        for (auto &s : stacks_)
            TESSARN_sk_free(s.second);
    }
    void attach(X509V3_CTX *ctx)
    {
        static const X509V3_CONF_METHOD meth = {nullptr, get_section, nullptr, nullptr};
        ctx->db_meth = &meth;
        ctx->db = this;
    }

private:
    struct Line {
        Line(const std::string &s, const std::string &n, const std::string &v)
            : section(s), name(n), value(v)
        {
            fix();
        }
        Line(const Line &o) : section(o.section), name(o.name), value(o.value) { fix(); }
        void fix()
        {
            conf.section = section.data();
            conf.name = name.data();
            conf.value = value.data();
        }
        std::string section, name, value;
        CONF_VALUE conf{};
    };
    static TESSARN_STACK *get_section(void *db, const char *section)
    {
        auto *self = static_cast<FakeDb *>(db);
        auto it = self->stacks_.find(section);
        return it == self->stacks_.end() ? nullptr : it->second;
    }
    std::map<std::string, std::vector<Line>> store_;
    std::map<std::string, TESSARN_STACK *> stacks_;
};

}  // namespace ext_test

#endif
