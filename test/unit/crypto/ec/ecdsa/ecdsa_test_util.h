// Helpers of the ECDSA tests: owning wrappers, keys by curve name, digests
// of any length and the r||s to DER step.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "crypto/bn.h"
#include "crypto/ec.h"
#include "crypto/ecdsa.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "internal/obj_nids.h"
#include "tessarn/evp.h"
#include "tessarn/objects.h"

namespace ecdsatest {

using Bytes = std::vector<unsigned char>;

// Ties the library's objects to unique_ptr, so that they are freed even when a failed ASSERT
// leaves a test early, and wraps the calls the ECDSA tests repeat. Most helpers report trouble
// through EXPECT, which does not stop them, so a caller may still receive a null or empty result.
// Signatures travel as DER bytes between sign, verify and the conversion helpers.
struct BnFree {
    void operator()(BIGNUM *b) const { BN_release(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct KeyFree {
    void operator()(EC_KEY *k) const { EC_KEY_free(k); }
};
using Key = std::unique_ptr<EC_KEY, KeyFree>;
struct SigFree {
    void operator()(ECDSA_SIG *s) const { ECDSA_SIG_free(s); }
};
using Sig = std::unique_ptr<ECDSA_SIG, SigFree>;

// Two digits make one byte; an odd last digit is dropped, so "abc" gives only ab.
inline Bytes unhex(const std::string &h)
{
    Bytes out(h.size() / 2);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = (unsigned char)std::stoi(h.substr(2 * i, 2), nullptr, 16);
    return out;
}

inline std::string hexstr(const Bytes &b)
{
    static const char *d = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

// The null start makes BN_hex2bn allocate the number, which the caller then owns. Empty text is
// read as 0.
inline BIGNUM *bn_hex(const std::string &h)
{
    BIGNUM *b = nullptr;
    EXPECT_GT(BN_hex2bn(&b, h.empty() ? "0" : h.c_str()), 0);
    return b;
}

// A missing file fails the expectation with its name, and the parse then throws.
inline nlohmann::json load_json(const std::string &rel)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/") + rel);
    EXPECT_TRUE(f.good()) << rel;
    return nlohmann::json::parse(f);
}

inline int curve_nid(const std::string &name)
{
    int nid = tsrn_ec_curve_name2nid(name.c_str());
    // The object table lists these two curves under their prime names, so the secp spellings are
    // translated first.
    if (nid == 0)
        nid = OBJ_sn2nid(name == "secp256r1" ? "prime256v1" : name == "secp192r1" ? "prime192v1" : name.c_str());
    return nid;
}

inline Key new_key(int nid)
{
    Key k(EC_KEY_new_by_curve_name(nid));
    EXPECT_NE(k, nullptr) << nid;
    return k;
}

inline Key generated_key(int nid)
{
    Key k = new_key(nid);
    // new_key has already reported a null key; the check avoids using it.
    if (k != nullptr) {
        EXPECT_EQ(EC_KEY_generate_key(k.get()), 1);
    }
    return k;
}

// Digest by name; XOFs give xof_len bytes.
inline Bytes digest(const std::string &name, const Bytes &msg, size_t xof_len = 0)
{
    EVP_MD *md = EVP_MD_fetch(nullptr, name.c_str(), nullptr);
    EXPECT_NE(md, nullptr) << name;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // 64 bytes hold the longest fixed-length digest used; n then gives the real length.
    Bytes out(xof_len != 0 ? xof_len : 64);
    unsigned int n = 0;
    EXPECT_TRUE(EVP_DigestInit_ex(ctx, md, nullptr));
    EXPECT_TRUE(EVP_DigestUpdate(ctx, msg.data(), msg.size()));
    if (xof_len != 0) {
        EXPECT_TRUE(EVP_DigestFinalXOF(ctx, out.data(), xof_len));
    } else {
        EXPECT_TRUE(EVP_DigestFinal_ex(ctx, out.data(), &n));
        out.resize(n);
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    return out;
}

inline Bytes sig_der(const ECDSA_SIG *s)
{
    // A null pointer makes the encoder allocate the buffer, which is released below once copied.
    unsigned char *out = nullptr;
    const int n = i2d_ECDSA_SIG(s, &out);
    Bytes der(out, out + (n > 0 ? n : 0));
    TSRN_free(out);
    return der;
}

// r||s of equal halves as DER; empty when the length cannot be split.
inline Bytes p1363_to_der(const Bytes &raw, size_t half)
{
    // For P-521 half is 66, so only 132 bytes are accepted.
    if (raw.size() != 2 * half)
        return {};
    Sig s(ECDSA_SIG_new());
    ECDSA_SIG_set0(s.get(), BN_from_bytes_be(raw.data(), (int)half, nullptr),
                   BN_from_bytes_be(raw.data() + half, (int)half, nullptr));
    return sig_der(s.get());
}

inline Bytes sign(EC_KEY *key, const Bytes &md)
{
    // Sized for the longest signature, then cut to the length written.
    Bytes sig((size_t)ECDSA_size(key));
    unsigned int len = 0;
    EXPECT_EQ(ECDSA_sign(0, md.data(), (int)md.size(), sig.data(), &len, key), 1);
    sig.resize(len);
    return sig;
}

inline int verify(EC_KEY *key, const Bytes &md, const Bytes &sig)
{
    return ECDSA_verify(0, md.data(), (int)md.size(), sig.data(), (int)sig.size(), key);
}

inline int last_reason()
{
    // Takes the newest error and empties the queue, so a later check cannot see a stale reason; 0
    // means there was none.
    unsigned long e = ERR_peek_last_error();
    ERR_clear_error();
    return e == 0 ? 0 : ERR_GET_REASON(e);
}

}  // namespace ecdsatest
