// Helpers of the DER-to-key decoder tests: DER written by the legacy key
// methods or by hand, and decoding through a key decoder chain.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "crypto/evp_pkey.h"
#include "crypto/legacy_ameth.h"
#include "der_writer.h"
#include "tessarn/crypto.h"
#include "tessarn/decoder.h"
#include "tessarn/err.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/x509.h"
#include "tessarn/x509_cert.h"

namespace der2key_test {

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

inline Bytes read_vector(const std::string &name)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/") + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A key through a decoder chain for keytype (null: any) from DER in the
// given structure (null: any); null when nothing came out or bytes were
// left over.
inline EVP_PKEY *decode(const Bytes &der, const char *structure, const char *keytype,
                        int selection, TSRN_LIB_CTX *libctx = nullptr)
{
    EVP_PKEY *pkey = nullptr;
    TSRN_DECODER_CTX *dctx = TSRN_DECODER_CTX_new_for_pkey(&pkey, "DER", structure, keytype,
                                                          selection, libctx, nullptr);
    if (dctx == nullptr)
        return nullptr;
    const unsigned char *p = der.data();
    size_t left = der.size();
    const bool ok = TSRN_DECODER_from_data(dctx, &p, &left) && left == 0;
    TSRN_DECODER_CTX_free(dctx);
    if (!ok) {
        EVP_PKEY_free(pkey);
        return nullptr;
    }
    return pkey;
}

// The legacy form of a provider key, for the legacy writers.
inline EVP_PKEY *downgraded(const EVP_PKEY *pkey)
{
    EVP_PKEY *legacy = nullptr;
    if (!evp_pkey_copy_downgraded(&legacy, pkey))
        return nullptr;
    return legacy;
}

// PrivateKeyInfo written by the key's legacy method.
inline Bytes pkcs8_of(const EVP_PKEY *pkey)
{
    Bytes b;
    EVP_PKEY *legacy = downgraded(pkey);
    if (legacy == nullptr || legacy->ameth == nullptr || legacy->ameth->priv_encode == nullptr) {
        EVP_PKEY_free(legacy);
        return b;
    }
    PKCS8_PRIV_KEY_INFO *p8 = PKCS8_PRIV_KEY_INFO_new();
    if (p8 != nullptr && legacy->ameth->priv_encode(p8, legacy)) {
        unsigned char *out = nullptr;
        const int n = i2d_PKCS8_PRIV_KEY_INFO(p8, &out);
        if (n > 0)
            b.assign(out, out + n);
        TSRN_free(out);
    }
    PKCS8_PRIV_KEY_INFO_free(p8);
    EVP_PKEY_free(legacy);
    return b;
}

// SubjectPublicKeyInfo written by the key's legacy method.
inline Bytes spki_of(const EVP_PKEY *pkey)
{
    Bytes b;
    EVP_PKEY *legacy = downgraded(pkey);
    unsigned char *out = nullptr;
    const int n = legacy != nullptr ? i2d_PUBKEY(legacy, &out) : 0;
    if (n > 0)
        b.assign(out, out + n);
    TSRN_free(out);
    EVP_PKEY_free(legacy);
    return b;
}

// An octet-string key parameter ("priv", "pub", "encoded-pub-key").
inline Bytes octets(const EVP_PKEY *pkey, const char *name)
{
    size_t n = 0;
    if (!EVP_PKEY_get_octet_string_param(pkey, name, nullptr, 0, &n))
        return {};
    Bytes b(n);
    if (!EVP_PKEY_get_octet_string_param(pkey, name, b.data(), b.size(), &n))
        return {};
    b.resize(n);
    return b;
}

// PrivateKeyInfo and SubjectPublicKeyInfo by hand around raw key bytes,
// with an algorithm identifier of only the object identifier (given as the
// DER of its content).
inline Bytes alg_id(const Bytes &oid)
{
    return der_writer::der(0x30, der_writer::der(0x06, oid));
}

inline Bytes raw_pkcs8(const Bytes &oid, const Bytes &priv)
{
    Bytes body = {0x02, 0x01, 0x00};
    const Bytes alg = alg_id(oid);
    body.insert(body.end(), alg.begin(), alg.end());
    const Bytes key = der_writer::der(0x04, priv);
    body.insert(body.end(), key.begin(), key.end());
    return der_writer::der(0x30, body);
}

inline Bytes raw_spki(const Bytes &oid, const Bytes &pub)
{
    Bytes body = alg_id(oid);
    Bytes bits = {0x00};
    bits.insert(bits.end(), pub.begin(), pub.end());
    const Bytes bs = der_writer::der(0x03, bits);
    body.insert(body.end(), bs.begin(), bs.end());
    return der_writer::der(0x30, body);
}

// The NIST algorithm arcs 2.16.840.1.101.3.4.<family>.<n>.
inline Bytes nist_oid(unsigned char family, unsigned char n)
{
    return {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, family, n};
}

}  // namespace der2key_test
