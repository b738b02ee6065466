// Helpers of the tests of RSA through the provider (signatures, asymmetric
// cipher, KEM): keys imported into the default provider from hexadecimal
// parts, parameter arrays built from readable values, digest names of the
// vector files, and the provider reasons on the error queue.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "../../../crypto/rsa/rsa_test_util.h"
#include "../../default_provider_fixture.h"
#include "crypto/evp_pkey.h"
#include "tessarn/bn.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/param_build.h"
#include "tessarn/params.h"
#include "tessarn/params_util.h"
#include "tessarn/proverr.h"

namespace rsaprov {

using rsatest::Bytes;
using rsatest::unhex;

// Wycheproof digest names to fetch names.
inline std::string md_name(const std::string &w)
{
    if (w == "SHA-1")
        return "SHA1";
    if (w.rfind("SHA-", 0) == 0)
        return "SHA2-" + w.substr(4);
    return w;
}

inline std::string hex(const unsigned char *p, size_t n)
{
    static const char *d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

struct PkeyFree {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
struct PctxFree {
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
};
using Pctx = std::unique_ptr<EVP_PKEY_CTX, PctxFree>;
struct MdctxFree {
    void operator()(EVP_MD_CTX *p) const { EVP_MD_CTX_free(p); }
};
using Mdctx = std::unique_ptr<EVP_MD_CTX, MdctxFree>;
struct ParamsFree {
    void operator()(TSRN_PARAM *p) const { TSRN_PARAM_free(p); }
};
using ParamsPtr = std::unique_ptr<TSRN_PARAM, ParamsFree>;

// A parameter array made of readable values; keys may repeat.
class Params {
  public:
    Params &str(const char *k, const std::string &v) { return add(k, v); }
    Params &i(const char *k, int v) { return add(k, v); }
    Params &u(const char *k, unsigned v) { return add(k, v); }
    Params &oct(const char *k, const Bytes &v) { return add(k, v); }
    Params &bn(const char *k, const std::string &hexval) { return add(k, Hex{hexval}); }
    ParamsPtr build() const
    {
        TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
        std::vector<BIGNUM *> bns;
        for (const auto &[k, v] : entries_) {
            if (auto *s = std::get_if<std::string>(&v))
                EXPECT_TRUE(TSRN_PARAM_BLD_push_utf8_string(bld, k, s->c_str(), s->size()));
            else if (auto *x = std::get_if<int>(&v))
                EXPECT_TRUE(TSRN_PARAM_BLD_push_int(bld, k, *x));
            else if (auto *x = std::get_if<unsigned>(&v))
                EXPECT_TRUE(TSRN_PARAM_BLD_push_uint(bld, k, *x));
            else if (auto *b = std::get_if<Bytes>(&v))
                EXPECT_TRUE(TSRN_PARAM_BLD_push_octet_string(bld, k, b->data(), b->size()));
            else if (auto *h = std::get_if<Hex>(&v)) {
                BIGNUM *bn = nullptr;
                EXPECT_GT(BN_hex2bn(&bn, h->v.empty() ? "0" : h->v.c_str()), 0) << k;
                bns.push_back(bn);
                EXPECT_TRUE(TSRN_PARAM_BLD_push_BN(bld, k, bn));
            }
        }
        ParamsPtr p(TSRN_PARAM_BLD_to_param(bld));
        TSRN_PARAM_BLD_free(bld);
        for (BIGNUM *b : bns)
            BN_release(b);
        return p;
    }

  private:
    struct Hex {
        std::string v;
    };
    using Value = std::variant<std::string, int, unsigned, Bytes, Hex>;
    Params &add(const char *k, Value v)
    {
        entries_.emplace_back(k, std::move(v));
        return *this;
    }
    std::vector<std::pair<const char *, Value>> entries_;
};

// Hexadecimal parts of a key; d empty for a public key, p empty for a key
// without CRT values; extra holds (prime, exponent, coefficient) of each
// prime after the second.
struct Parts {
    std::string n, e, d, p, q, dp, dq, qinv;
    std::vector<std::vector<std::string>> extra;
};

inline Parts to_parts(const rsatest::KeyParts &k)
{
    return Parts{k.n, k.e, k.d, k.p, k.q, k.dp, k.dq, k.qinv, k.extra};
}

// A key of type "RSA" or "RSA-PSS" imported into the default provider;
// restriction holds further parameters (the PSS restriction) for the
// import.
inline Pkey import_key(TSRN_LIB_CTX *libctx, const char *type, const Parts &k,
                       const Params *restriction = nullptr)
{
    Params p;
    p.bn("n", k.n).bn("e", k.e);
    if (!k.d.empty())
        p.bn("d", k.d);
    if (!k.p.empty()) {
        p.bn("rsa-factor1", k.p).bn("rsa-factor2", k.q);
        for (size_t i = 0; i < k.extra.size(); i++)
            p.bn(i == 0 ? "rsa-factor3" : i == 1 ? "rsa-factor4" : "rsa-factor5", k.extra[i][0]);
        p.bn("rsa-exponent1", k.dp).bn("rsa-exponent2", k.dq);
        for (size_t i = 0; i < k.extra.size(); i++)
            p.bn(i == 0   ? "rsa-exponent3"
                 : i == 1 ? "rsa-exponent4"
                          : "rsa-exponent5",
                 k.extra[i][1]);
        p.bn("rsa-coefficient1", k.qinv);
        for (size_t i = 0; i < k.extra.size(); i++)
            p.bn(i == 0   ? "rsa-coefficient2"
                 : i == 1 ? "rsa-coefficient3"
                          : "rsa-coefficient4",
                 k.extra[i][2]);
    }
    ParamsPtr arr = p.build();
    ParamsPtr extra = restriction != nullptr ? restriction->build() : nullptr;
    ParamsPtr all(extra != nullptr ? TSRN_PARAM_merge(arr.get(), extra.get()) : nullptr);
    Pctx ctx(EVP_PKEY_CTX_new_from_name(libctx, type, nullptr));
    EVP_PKEY *pkey = nullptr;
    EXPECT_EQ(EVP_PKEY_fromdata_init(ctx.get()), 1);
    const int sel = k.d.empty() ? EVP_PKEY_PUBLIC_KEY : EVP_PKEY_KEYPAIR;
    EXPECT_EQ(
        EVP_PKEY_fromdata(ctx.get(), &pkey,
                          restriction != nullptr ? sel | TSRN_KEYMGMT_SELECT_OTHER_PARAMETERS : sel,
                          all != nullptr ? all.get() : arr.get()),
        1);
    return Pkey(pkey);
}

// Whether the queue holds the provider reason (any data); emptied.
inline bool had_prov_error(int reason, std::string *data = nullptr)
{
    const char *d = nullptr;
    int flags = 0;
    unsigned long e;
    bool found = false;
    while ((e = ERR_get_error_all(nullptr, nullptr, nullptr, &d, &flags)) != 0)
        if (ERR_GET_LIB(e) == ERR_LIB_PROV && ERR_GET_REASON(e) == reason) {
            found = true;
            if (data != nullptr)
                *data = d != nullptr ? d : "";
        }
    return found;
}

}  // namespace rsaprov
