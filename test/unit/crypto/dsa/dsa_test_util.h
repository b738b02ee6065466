// Helpers of the DSA tests: owning wrappers, the domain parameters of the
// Wycheproof groups, digests and DER pieces.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "crypto/bn.h"
#include "crypto/dsa.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"

namespace dsatest {

using Bytes = std::vector<unsigned char>;

// These deleters hold no state, and unique_ptr does not call them for a null pointer.
struct BnFree {
    void operator()(BIGNUM *b) const { BN_release(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct DsaFree {
    void operator()(DSA *d) const { DSA_release(d); }
};
using Dsa = std::unique_ptr<DSA, DsaFree>;
struct SigFree {
    void operator()(DSA_SIGNATURE *s) const { DSA_SIGNATURE_release(s); }
};
using Sig = std::unique_ptr<DSA_SIGNATURE, SigFree>;

// Returns a plain pointer because most callers pass it straight to an adopt function that takes it
// over. An empty string is read as 0.
inline BIGNUM *bn_hex(const std::string &h)
{
    BIGNUM *b = nullptr;
    EXPECT_GT(BN_hex2bn(&b, h.empty() ? "0" : h.c_str()), 0);
    return b;
}

// Reads two digits per byte; an odd last digit is dropped, and text that is not hex makes
// std::stoi throw.
inline Bytes unhex(const std::string &h)
{
    Bytes out(h.size() / 2);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = (unsigned char)std::stoi(h.substr(2 * i, 2), nullptr, 16);
    return out;
}

// A missing file first fails the expectation with its name, then the parser throws on the
// unreadable stream.
inline nlohmann::json load_json(const std::string &rel)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/") + rel);
    EXPECT_TRUE(f.good()) << rel;
    return nlohmann::json::parse(f);
}

// A key over the numbers of a Wycheproof group's "publicKey" (y too when
// with_pub).
inline Dsa key_from_group(const nlohmann::json &pk, bool with_pub)
{
    Dsa dsa(DSA_create());
    EXPECT_TRUE(DSA_adopt_domain(dsa.get(), bn_hex(pk["p"]), bn_hex(pk["q"]), bn_hex(pk["g"])));
    if (with_pub) {
        // Without a private key the result can verify but not sign.
        EXPECT_TRUE(DSA_adopt_keys(dsa.get(), bn_hex(pk["y"]), nullptr));
    }
    return dsa;
}

// The 2048/256 domain of the Wycheproof DSA file, without keys.
inline Dsa domain_2048_256()
{
    // The file is parsed once per program; each call still builds its own DSA, so a test may add
    // keys without affecting others.
    static const nlohmann::json pk =
        load_json("wycheproof/dsa_2048_256_sha256_test.json")["testGroups"][0]["publicKey"];
    return key_from_group(pk, false);
}

inline Bytes digest(const char *name, const Bytes &msg)
{
    // 64 bytes hold the longest digest used here, SHA2-512; the vector is then cut to the real
    // length.
    Bytes md(64);
    size_t n = 0;
    EXPECT_TRUE(EVP_Q_digest(nullptr, name, nullptr, msg.data(), msg.size(), md.data(), &n));
    md.resize(n);
    return md;
}

// Reason of the newest error, 0 when the queue is empty; the queue is
// cleared.
inline int last_reason()
{
    // The code must be read before the queue is cleared.
    unsigned long e = ERR_peek_last_error();
    ERR_clear_error();
    return e == 0 ? 0 : ERR_GET_REASON(e);
}

// Writes tag, length and content with the shortest length form: 100 bytes give 64, 200 give 81 C8,
// 300 give 82 01 2C. The content must stay below 65536 bytes.
inline Bytes der(unsigned char tag, const Bytes &content)
{
    Bytes out{tag};
    const size_t n = content.size();
    if (n < 0x80) {
        out.push_back((unsigned char)n);
    } else if (n < 0x100) {
        out.insert(out.end(), {0x81, (unsigned char)n});
    } else {
        out.insert(out.end(), {0x82, (unsigned char)(n >> 8), (unsigned char)n});
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

inline Bytes der_int(const BIGNUM *b)
{
    // Adding 8 instead of 7 leaves room for a clear sign bit: 7F has 7 bits and takes one byte, 80
    // has 8 bits and becomes 00 80. Zero gives one 0 byte.
    Bytes v((size_t)(BN_bit_length(b) + 8) / 8);
    BN_to_bytes_be_padded(b, v.data(), (int)v.size());
    if (v.size() > 1 && v[0] == 0 && (v[1] & 0x80) == 0)
        v.erase(v.begin());
    return der(0x02, v);
}

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace dsatest
