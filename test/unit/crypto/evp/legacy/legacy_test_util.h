// Shared helpers of the legacy key method tests: vector files, memory
// BIOs, and the SubjectPublicKeyInfo and PKCS#8 round trips through the
// legacy slots of a key's method.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "crypto/evp_pkey.h"
#include "crypto/legacy_ameth.h"
#include "crypto/x509_algor.h"
#include "err_queue.h"
#include "crypto/rsa.h"
#include "tessarn/bio.h"
#include "tessarn/bn.h"
#include "tessarn/rsa.h"
#include "tessarn/stack.h"
#include "tessarn/crypto.h"
#include "tessarn/ec.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evp_pkey_legacy.h"
#include "tessarn/objects.h"
#include "tessarn/x509.h"
#include "tessarn/x509_cert.h"

namespace legacy_test {

using Bytes = std::vector<unsigned char>;

inline Bytes hex(const std::string &s)
{
    Bytes out;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(s.substr(i, 2), nullptr, 16)));
    return out;
}

inline nlohmann::json wycheproof(const std::string &name)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/wycheproof/") + name);
    return nlohmann::json::parse(f);
}

// Collects what a printer writes.
class MemOut {
public:
    MemOut() : bio_(BIO_new(BIO_s_mem())) {}
    ~MemOut() { BIO_free(bio_); }
    MemOut(const MemOut &) = delete;
    MemOut &operator=(const MemOut &) = delete;
    BIO *get() { return bio_; }
    std::string str()
    {
        char *p = nullptr;
        long n = BIO_get_mem_data(bio_, &p);
        return n > 0 ? std::string(p, static_cast<size_t>(n)) : std::string();
    }

private:
    BIO *bio_;
};

// SubjectPublicKeyInfo DER through the legacy decoder of the key's type.
inline EVP_PKEY *spki_decode(const Bytes &der)
{
    const unsigned char *p = der.data();
    return tsrn_d2i_PUBKEY_legacy(nullptr, &p, static_cast<long>(der.size()));
}

inline Bytes spki_encode(const EVP_PKEY *pkey)
{
    unsigned char *out = nullptr;
    int n = i2d_PUBKEY(pkey, &out);
    Bytes b;
    if (n > 0)
        b.assign(out, out + n);
    TSRN_free(out);
    return b;
}

inline EVP_PKEY *pkcs8_decode(const Bytes &der)
{
    const unsigned char *p = der.data();
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size()));
    if (p8 == nullptr)
        return nullptr;
    EVP_PKEY *pkey = evp_pkcs82pkey_legacy(p8, nullptr, nullptr);
    PKCS8_PRIV_KEY_INFO_free(p8);
    return pkey;
}

// PrivateKeyInfo DER written by the key's legacy method.
inline Bytes pkcs8_encode(const EVP_PKEY *pkey)
{
    Bytes b;
    if (pkey == nullptr || pkey->ameth == nullptr || pkey->ameth->priv_encode == nullptr)
        return b;
    PKCS8_PRIV_KEY_INFO *p8 = PKCS8_PRIV_KEY_INFO_new();
    if (p8 != nullptr && pkey->ameth->priv_encode(p8, pkey)) {
        unsigned char *out = nullptr;
        int n = i2d_PKCS8_PRIV_KEY_INFO(p8, &out);
        if (n > 0)
            b.assign(out, out + n);
        TSRN_free(out);
    }
    PKCS8_PRIV_KEY_INFO_free(p8);
    return b;
}

// The printers of the key's method, into a string.
enum class Part { pub, priv, params };
inline std::string print(const EVP_PKEY *pkey, Part part, int indent = 0)
{
    MemOut out;
    int ok = part == Part::pub    ? EVP_PKEY_print_public(out.get(), pkey, indent, nullptr)
             : part == Part::priv ? EVP_PKEY_print_private(out.get(), pkey, indent, nullptr)
                                  : EVP_PKEY_print_params(out.get(), pkey, indent, nullptr);
    return ok == 1 ? out.str() : std::string("<failed>");
}

// Newest error's library and reason, emptying the queue.
inline std::pair<int, int> take_error()
{
    unsigned long e = ERR_peek_last_error();
    ERR_clear_error();
    return {ERR_GET_LIB(e), ERR_GET_REASON(e)};
}

inline BIGNUM *bn(unsigned long v)
{
    BIGNUM *b = BN_create();
    BN_assign_word(b, v);
    return b;
}

// The toy key n = 61 * 53 (and with a third prime 59) prints in a few short
// lines.
inline RSA *toy_rsa(bool three_primes)
{
    RSA *rsa = RSA_create();
    if (!three_primes) {
        RSA_put_key(rsa, bn(3233), bn(17), bn(2753));
        RSA_put_factors(rsa, bn(61), bn(53));
        RSA_put_crt_params(rsa, bn(53), bn(49), bn(38));
        return rsa;
    }
    RSA_put_key(rsa, bn(190747), bn(17), bn(6653));
    TESSARN_STACK *primes = TESSARN_sk_new_null(), *exps = TESSARN_sk_new_null(),
                  *coeffs = TESSARN_sk_new_null();
    for (unsigned long v : {61ul, 53ul, 59ul})
        TESSARN_sk_push(primes, bn(v));
    for (unsigned long v : {53ul, 49ul, 41ul})
        TESSARN_sk_push(exps, bn(v));
    for (unsigned long v : {38ul, 54ul})
        TESSARN_sk_push(coeffs, bn(v));
    EXPECT_TRUE(tsrn_rsa_put_all_params(rsa, primes, exps, coeffs));
    TESSARN_sk_free(primes);
    TESSARN_sk_free(exps);
    TESSARN_sk_free(coeffs);
    return rsa;
}

// The parameter type of the algorithm identifier of an SPKI.
inline int spki_param_type(const Bytes &der)
{
    const unsigned char *p = der.data();
    X509_PUBKEY *pub = d2i_X509_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
    if (pub == nullptr)
        return -100;
    X509_ALGOR *alg = nullptr;
    X509_PUBKEY_get0_param(nullptr, nullptr, nullptr, &alg, pub);
    int ptype = -100;
    X509_ALGOR_get0_fields(nullptr, &ptype, nullptr, alg);
    X509_PUBKEY_free(pub);
    return ptype;
}

// A legacy EC key freshly generated on curve, in an EVP_PKEY.
inline EVP_PKEY *ec_key(int curve)
{
    EC_KEY *ec = EC_KEY_new_by_curve_name(curve);
    EXPECT_EQ(EC_KEY_generate_key(ec), 1);
    EVP_PKEY *pkey = EVP_PKEY_new();
    EXPECT_EQ(evp_pkey_attach_legacy(pkey, 408, ec), 1);
    return pkey;
}

}  // namespace legacy_test

