// A small DER writer for test certificates: Ed25519 or RSA keys, names of one
// common name, basic constraints, key usage and key identifiers, and any
// extra extension given as raw bytes, signed over the encoded
// to-be-signed part. It writes whatever it is told, malformed extensions
// included.
#ifndef TESSARN_TEST_X509_BAD_CHAINS_CERT_BUILDER_H
#define TESSARN_TEST_X509_BAD_CHAINS_CERT_BUILDER_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "../name_test_util.h"
#include "tessarn/crypto.h"
#include "tessarn/evp.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/x509.h"

namespace cert_builder {

using name_test::Bytes;
using name_test::cat;
using name_test::tlv;

inline Bytes seq(std::initializer_list<Bytes> parts)
{
    return tlv(0x30, cat(parts));
}

inline Bytes integer(uint64_t v)
{
    Bytes b;
    do {
        b.insert(b.begin(), static_cast<unsigned char>(v));
        v >>= 8;
    } while (v != 0);
    if (b[0] & 0x80)
        b.insert(b.begin(), 0);
    return tlv(0x02, b);
}

// Object identifiers as their DER content bytes.
const Bytes kOidCn = {0x55, 0x04, 0x03};
const Bytes kOidBasicConstraints = {0x55, 0x1d, 0x13};
const Bytes kOidKeyUsage = {0x55, 0x1d, 0x0f};
const Bytes kOidSkid = {0x55, 0x1d, 0x0e};
const Bytes kOidAkid = {0x55, 0x1d, 0x23};
const Bytes kOidNameConstraints = {0x55, 0x1d, 0x1e};
const Bytes kOidPolicies = {0x55, 0x1d, 0x20};
const Bytes kOidPolicyConstraints = {0x55, 0x1d, 0x24};
const Bytes kOidPolicyMappings = {0x55, 0x1d, 0x21};
const Bytes kOidInhibitAny = {0x55, 0x1d, 0x36};
const Bytes kOidSan = {0x55, 0x1d, 0x11};
const Bytes kOidEd25519 = {0x2b, 0x65, 0x70};
const Bytes kOidSha256WithRsa = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0b};

inline Bytes name(const std::string &cn)
{
    return seq({tlv(0x31, seq({tlv(0x06, kOidCn), tlv(0x0c, Bytes(cn.begin(), cn.end()))}))});
}

// One Extension: its value is placed in the OCTET STRING as given.
inline Bytes extension(const Bytes &oid, bool critical, const Bytes &value)
{
    return seq({tlv(0x06, oid), critical ? Bytes{0x01, 0x01, 0xff} : Bytes{}, tlv(0x04, value)});
}

inline Bytes ca_constraints(int pathlen)
{
    return extension(kOidBasicConstraints, true,
                     seq({Bytes{0x01, 0x01, 0xff}, pathlen >= 0 ? integer(pathlen) : Bytes{}}));
}

// keyCertSign and cRLSign.
inline Bytes ca_key_usage()
{
    return extension(kOidKeyUsage, true, {0x03, 0x02, 0x01, 0x06});
}

inline Bytes skid(const Bytes &id)
{
    return extension(kOidSkid, false, tlv(0x04, id));
}

inline Bytes akid(const Bytes &id)
{
    return extension(kOidAkid, false, seq({tlv(0x80, id)}));
}

struct Key {
    EVP_PKEY *pkey = nullptr;
    Bytes id;  // the key identifier the builder writes for it
    bool rsa = false;

    Key() = default;
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;
    ~Key() { EVP_PKEY_free(pkey); }

    // An Ed25519 key, or an RSA key of rsa_bits bits that signs with SHA-256.
    bool generate(uint32_t tag, size_t rsa_bits = 0)
    {
        pkey = rsa_bits == 0 ? EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")
                             : EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", rsa_bits);
        rsa = rsa_bits != 0;
        id = {static_cast<unsigned char>(tag >> 24), static_cast<unsigned char>(tag >> 16),
              static_cast<unsigned char>(tag >> 8), static_cast<unsigned char>(tag)};
        return pkey != nullptr;
    }
};

struct Spec {
    std::string subject, issuer;
    const Key *key;     // the certificate's own key
    const Key *signer;  // the issuer's key
    uint64_t serial;
    bool ca;                   // basic constraints cA and key usage keyCertSign, cRLSign
    std::vector<Bytes> extra;  // further extensions, written last
    int pathlen = -1;
    bool key_ids = true;  // write the subject and authority key identifiers
    // 2020-01-01 to 2040-01-01.
    std::string not_before = "200101000000Z", not_after = "400101000000Z";

    Spec(std::string subject_, std::string issuer_, const Key *key_, const Key *signer_,
         uint64_t serial_, bool ca_ = false, std::vector<Bytes> extra_ = {})
        : subject(std::move(subject_)), issuer(std::move(issuer_)), key(key_), signer(signer_),
          serial(serial_), ca(ca_), extra(std::move(extra_))
    {}
};

// The AlgorithmIdentifier of the signatures the key makes.
inline Bytes signature_algorithm(const Key &signer)
{
    return signer.rsa ? seq({tlv(0x06, kOidSha256WithRsa), Bytes{0x05, 0x00}})
                      : seq({tlv(0x06, kOidEd25519)});
}

inline Bytes sign(const Key &signer, const Bytes &tbs)
{
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    Bytes sig(static_cast<size_t>(EVP_PKEY_get_size(signer.pkey)));
    size_t len = sig.size();
    const bool ok = md != nullptr &&
                    EVP_DigestSignInit_ex(md, nullptr, signer.rsa ? "SHA256" : nullptr, nullptr,
                                          nullptr, signer.pkey, nullptr) == 1 &&
                    EVP_DigestSign(md, sig.data(), &len, tbs.data(), tbs.size()) == 1;
    EVP_MD_CTX_free(md);
    if (!ok)
        return {};
    sig.resize(len);
    return sig;
}

inline Bytes public_key_info(const Key &k)
{
    unsigned char *der = nullptr;
    const int n = i2d_PUBKEY(k.pkey, &der);
    Bytes out;
    if (n > 0)
        out.assign(der, der + n);
    TSRN_free(der);
    return out;
}

// The DER certificate, or an empty vector when signing failed.
inline Bytes certificate(const Spec &s)
{
    const Bytes alg = signature_algorithm(*s.signer);
    Bytes exts;
    if (s.ca)
        exts = cat({ca_constraints(s.pathlen), ca_key_usage()});
    if (s.key_ids)
        exts = cat({exts, skid(s.key->id), akid(s.signer->id)});
    for (const auto &e : s.extra)
        exts = cat({exts, e});
    const Bytes validity = seq({tlv(0x17, Bytes(s.not_before.begin(), s.not_before.end())),
                                tlv(0x17, Bytes(s.not_after.begin(), s.not_after.end()))});
    const Bytes tbs = seq({tlv(0xa0, integer(2)), integer(s.serial), alg, name(s.issuer), validity,
                           name(s.subject), public_key_info(*s.key),
                           exts.empty() ? Bytes{} : tlv(0xa3, tlv(0x30, exts))});
    Bytes sig = sign(*s.signer, tbs);
    if (sig.empty())
        return {};
    sig.insert(sig.begin(), 0);
    return seq({tbs, alg, tlv(0x03, sig)});
}

inline X509 *decode(const Bytes &der)
{
    const unsigned char *p = der.data();
    return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

}  // namespace cert_builder

#endif
