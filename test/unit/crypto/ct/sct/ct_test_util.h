// Helpers of the SCT tests: fixture files, hex, a small DER walker over
// certtool's certificates, and Nettle as the independent log signer.
#ifndef TESSARN_TEST_CT_SCT_UTIL_H
#define TESSARN_TEST_CT_SCT_UTIL_H

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gmp.h>
#include <nettle/bignum.h>
#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>
#include <nettle/ecdsa.h>
#include <nettle/knuth-lfib.h>
#include <nettle/rsa.h>
#include <nettle/sha2.h>

#include "tessarn/bio.h"
#include "tessarn/ct.h"
#include "tessarn/err.h"
#include "tessarn/x509.h"

namespace ct_test {

using Bytes = std::vector<unsigned char>;

inline Bytes read_file(const std::string &name)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/ct/") + name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline std::string read_text(const std::string &name)
{
    const Bytes b = read_file(name);
    return std::string(b.begin(), b.end());
}

inline Bytes unhex(const std::string &h)
{
    Bytes out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

inline Bytes be(uint64_t v, int n)
{
    Bytes out;
    for (int i = n - 1; i >= 0; i--)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One DER element at p: the whole element (header included) and where its
// content starts.
struct Der {
    size_t start, content, end;
};

inline Der der_at(const Bytes &b, size_t p)
{
    size_t len = b[p + 1], hdr = 2;
    if (len & 0x80) {
        const size_t n = len & 0x7f;
        len = 0;
        for (size_t i = 0; i < n; i++)
            len = (len << 8) | b[p + 2 + i];
        hdr += n;
    }
    return {p, p + hdr, p + hdr + len};
}

inline Bytes slice(const Bytes &b, const Der &d)
{
    return Bytes(b.begin() + static_cast<long>(d.start), b.begin() + static_cast<long>(d.end));
}

// The TBSCertificate of a DER certificate, as certtool wrote it.
inline Bytes tbs_of(const Bytes &cert)
{
    return slice(cert, der_at(cert, der_at(cert, 0).content));
}

// The SubjectPublicKeyInfo of a DER certificate (the seventh TBS field).
inline Bytes spki_of(const Bytes &cert)
{
    const Bytes tbs = tbs_of(cert);
    size_t p = der_at(tbs, 0).content;
    for (int i = 0; i < 6; i++)
        p = der_at(tbs, p).end;
    return slice(tbs, der_at(tbs, p));
}

inline Bytes sha256(const Bytes &data)
{
    sha256_ctx c;
    sha256_init(&c);
    sha256_update(&c, data.size(), data.data());
    Bytes d(SHA256_DIGEST_SIZE);
    sha256_digest(&c, d.size(), d.data());
    return d;
}

inline Bytes der_integer(const mpz_t v)
{
    Bytes mag(nettle_mpz_sizeinbase_256_u(v));
    nettle_mpz_get_str_256(mag.size(), mag.data(), v);
    if (mag.empty() || (mag[0] & 0x80))
        mag.insert(mag.begin(), 0);
    return cat({{0x02, static_cast<unsigned char>(mag.size())}, mag});
}

// The test logs' private keys, read from certtool's DER and used through
// Nettle only.
class NettleLogs {
public:
    NettleLogs()
    {
        knuth_lfib_init(&rnd_, 76);
        // RFC 5915 ECPrivateKey: SEQUENCE { version, OCTET STRING key, ... }
        const Bytes ec = read_file("log_p256.key.der");
        const Der seq = der_at(ec, 0);
        const Der ver = der_at(ec, seq.content);
        const Der key = der_at(ec, ver.end);
        mpz_t k;
        mpz_init(k);
        nettle_mpz_set_str_256_u(k, key.end - key.content, ec.data() + key.content);
        ecc_scalar_init(&ec_key_, nettle_get_secp_256r1());
        ecc_ok_ = ecc_scalar_set(&ec_key_, k) == 1;
        mpz_clear(k);
        const Bytes rsa = read_file("log_rsa.key.der");
        rsa_public_key_init(&rsa_pub_);
        rsa_private_key_init(&rsa_priv_);
        rsa_ok_ = rsa_keypair_from_der(&rsa_pub_, &rsa_priv_, 0, rsa.size(), rsa.data()) == 1;
    }
    ~NettleLogs()
    {
        ecc_scalar_clear(&ec_key_);
        rsa_public_key_clear(&rsa_pub_);
        rsa_private_key_clear(&rsa_priv_);
    }
    NettleLogs(const NettleLogs &) = delete;
    NettleLogs &operator=(const NettleLogs &) = delete;
    bool ok() const { return ecc_ok_ && rsa_ok_; }

    // ECDSA over SHA-256 of msg, DER encoded.
    Bytes sign_p256(const Bytes &msg)
    {
        const Bytes d = sha256(msg);
        dsa_signature sig;
        dsa_signature_init(&sig);
        ecdsa_sign(&ec_key_, &rnd_, reinterpret_cast<nettle_random_func *>(knuth_lfib_random),
                   d.size(), d.data(), &sig);
        const Bytes body = cat({der_integer(sig.r), der_integer(sig.s)});
        dsa_signature_clear(&sig);
        return cat({{0x30, static_cast<unsigned char>(body.size())}, body});
    }

    // RSASSA-PKCS1-v1_5 over SHA-256 of msg.
    Bytes sign_rsa(const Bytes &msg)
    {
        const Bytes d = sha256(msg);
        mpz_t s;
        mpz_init(s);
        Bytes out;
        if (rsa_sha256_sign_digest_tr(&rsa_pub_, &rsa_priv_, &rnd_,
                                      reinterpret_cast<nettle_random_func *>(knuth_lfib_random),
                                      d.data(), s)) {
            out.resize(rsa_pub_.size);
            nettle_mpz_get_str_256(out.size(), out.data(), s);
        }
        mpz_clear(s);
        return out;
    }

private:
    knuth_lfib_ctx rnd_;
    ecc_scalar ec_key_;
    rsa_public_key rsa_pub_;
    rsa_private_key rsa_priv_;
    bool ecc_ok_ = false, rsa_ok_ = false;
};

// RFC 6962 section 3.2: the digitally-signed part of a certificate
// timestamp, for an X.509 entry (the certificate's DER) or a precertificate
// entry (the issuer key hash, then the to-be-signed part).
inline Bytes signed_entry(uint64_t timestamp, bool precert, const Bytes &issuer_key_hash,
                          const Bytes &der, const Bytes &ext)
{
    return cat({{0x00 /* v1 */, 0x00 /* certificate_timestamp */},
                be(timestamp, 8),
                be(precert ? 1 : 0, 2),
                precert ? issuer_key_hash : Bytes(),
                be(der.size(), 3),
                der,
                be(ext.size(), 2),
                ext});
}

// A version-1 SCT in its TLS encoding.
inline Bytes sct_v1(const Bytes &log_id, uint64_t timestamp, const Bytes &ext, int hash,
                    int sig_alg, const Bytes &sig)
{
    return cat({{0x00}, log_id, be(timestamp, 8), be(ext.size(), 2), ext,
                {static_cast<unsigned char>(hash), static_cast<unsigned char>(sig_alg)},
                be(sig.size(), 2), sig});
}

// A list of SCTs in its TLS encoding.
inline Bytes sct_list(std::initializer_list<Bytes> scts)
{
    Bytes body;
    for (const Bytes &s : scts)
        body = cat({body, be(s.size(), 2), s});
    return cat({be(body.size(), 2), body});
}

// The error queue as "lib/reason" entries, oldest first; emptied.
inline std::vector<std::string> drain_errors()
{
    std::vector<std::string> out;
    unsigned long e;
    while ((e = ERR_get_error()) != 0)
        out.push_back(std::to_string(ERR_GET_LIB(e)) + "/" + std::to_string(ERR_GET_REASON(e)));
    return out;
}

inline std::string bio_text(BIO *b)
{
    char *p = nullptr;
    const long n = BIO_get_mem_data(b, &p);
    return n > 0 ? std::string(p, static_cast<size_t>(n)) : std::string();
}

inline X509 *load_cert(const std::string &name)
{
    const Bytes der = read_file(name);
    const unsigned char *p = der.data();
    return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

}  // namespace ct_test

#endif
