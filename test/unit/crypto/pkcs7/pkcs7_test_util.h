// Helpers of the PKCS#7 tests: files of the vector folder, messages in
// and out of DER, and signed messages built and finished here.
#pragma once

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "err_queue.h"
#include "internal/obj_nids.h"
#include "tessarn/asn1.h"
#include "tessarn/asn1_stream.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/objects.h"
#include "tessarn/pem.h"
#include "tessarn/pkcs7.h"
#include "tessarn/x509.h"
#include "tessarn/x509_cert.h"
#include "tessarn/x509_vfy.h"

namespace pkcs7_test {

using Bytes = std::vector<unsigned char>;

inline Bytes read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

inline std::string vec(const std::string &rel)
{
    return std::string(TESSARN_TEST_VECTORS_DIR "/") + rel;
}

inline Bytes content()
{
    return read_file(vec("pkcs7/content.txt"));
}

inline PKCS7 *decode(const Bytes &der)
{
    const unsigned char *p = der.data();
    return d2i_PKCS7(nullptr, &p, (long)der.size());
}

inline Bytes encode(const PKCS7 *p7)
{
    unsigned char *out = nullptr;
    const int n = i2d_PKCS7(p7, &out);
    Bytes b(out, out + std::max(n, 0));
    TSRN_free(out);
    return b;
}

inline X509 *pem_cert(const std::string &rel)
{
    BIO *b = BIO_new_file(vec(rel).c_str(), "r");
    X509 *x = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    return x;
}

inline X509 *der_cert(const std::string &rel)
{
    const Bytes der = read_file(vec(rel));
    const unsigned char *p = der.data();
    return d2i_X509(nullptr, &p, (long)der.size());
}

// The data text of the newest error, left on the queue.
inline std::string last_error_data()
{
    const char *data = nullptr;
    int eflags = 0;
    ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, &eflags);
    return data != nullptr ? data : "";
}

inline EVP_PKEY *pem_key(const std::string &rel)
{
    BIO *b = BIO_new_file(vec(rel).c_str(), "r");
    EVP_PKEY *k = PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    return k;
}

inline BIO *mem(const Bytes &b)
{
    return BIO_new_mem_buf(b.data(), (int)b.size());
}

inline std::string bio_text(BIO *b)
{
    char *p = nullptr;
    const long n = BIO_get_mem_data(b, &p);
    return std::string(p, p + std::max(n, 0L));
}

// PKCS7_verify with a detached content when given; out receives the
// content.
inline int verify(PKCS7 *p7, const Bytes *detached, int flags, std::string *out_text = nullptr,
           STACK_OF(X509) *certs = nullptr, X509_STORE *store = nullptr)
{
    BIO *in = detached != nullptr ? mem(*detached) : nullptr;
    BIO *out = BIO_new(BIO_s_mem());
    const int r = PKCS7_verify(p7, certs, store, in, out, flags);
    if (out_text != nullptr)
        *out_text = bio_text(out);
    BIO_free(in);
    BIO_free(out);
    return r;
}

// ---- Messages signed here ----

inline X509_ALGOR *algor(int nid, bool null_param)
{
    X509_ALGOR *a = X509_ALGOR_new();
    X509_ALGOR_set0(a, OBJ_nid2obj(nid), null_param ? V_ASN1_NULL : V_ASN1_UNDEF, nullptr);
    return a;
}

struct Signer {
    X509 *cert;
    EVP_PKEY *key;
};

// A signedData message with one signer, ready for its content (signed
// attributes: the content type, then signing time and digest added when
// finishing).
inline PKCS7 *unsigned_message(const Signer &s, bool detached, bool attrs, int digest_field = NID_SHA256,
                        int md_nid = NID_SHA256)
{
    PKCS7 *p7 = PKCS7_new();
    p7->type = OBJ_nid2obj(NID_pkcs7_signedData);
    p7->d.sign = reinterpret_cast<PKCS7_SIGNED *>(ASN1_item_new(PKCS7_SIGNED_it()));
    PKCS7_SIGNED *sd = p7->d.sign;
    ASN1_INTEGER_set(sd->version, 1);
    TESSARN_sk_push(sd->md_algs, algor(md_nid, true));
    PKCS7_free(sd->contents);
    sd->contents = PKCS7_new();
    sd->contents->type = OBJ_nid2obj(NID_pkcs7_data);
    sd->contents->d.data = ASN1_OCTET_STRING_new();
    if (sd->cert == nullptr)
        sd->cert = sk_X509_new_null();
    X509_up_ref(s.cert);
    sk_X509_push(sd->cert, s.cert);
    PKCS7_SIGNER_INFO *si = PKCS7_SIGNER_INFO_new();
    ASN1_INTEGER_set(si->version, 1);
    X509_NAME_free(si->issuer_and_serial->issuer);
    si->issuer_and_serial->issuer = X509_NAME_dup(X509_get_issuer_name(s.cert));
    ASN1_INTEGER_free(si->issuer_and_serial->serial);
    si->issuer_and_serial->serial = ASN1_INTEGER_dup(X509_get_serialNumber(s.cert));
    X509_ALGOR_free(si->digest_alg);
    si->digest_alg = algor(digest_field, true);
    const bool rsa = EVP_PKEY_get_id(s.key) == EVP_PKEY_RSA;
    X509_ALGOR_free(si->digest_enc_alg);
    // NSS wants the key's own algorithm there for EC keys (SHA-1 case);
    // EdDSA names its key algorithm, without parameters.
    si->digest_enc_alg = EVP_PKEY_is_a(s.key, "ED25519")  ? algor(NID_ED25519, false)
                         : EVP_PKEY_is_a(s.key, "ED448") ? algor(NID_ED448, false)
                                                          : algor(rsa ? NID_rsaEncryption
                                                                  : md_nid == NID_SHA1
                                                                      ? NID_id_ecPublicKey
                                                                      : NID_ecdsa_with_SHA256,
                                                                  rsa);
    EVP_PKEY_up_ref(s.key);
    si->signing_key = s.key;
    if (attrs)
        PKCS7_add_auth_attribute(si, NID_contentType, V_ASN1_OBJECT,
                                 OBJ_nid2obj(NID_pkcs7_data));
    if (sd->signer_info == nullptr)
        sd->signer_info = sk_PKCS7_SIGNER_INFO_new_null();
    sk_PKCS7_SIGNER_INFO_push(sd->signer_info, si);
    tsrn_pkcs7_resolve_libctx(p7);
    if (detached)
        PKCS7_set_detached(p7, 1);
    return p7;
}

// The same message signed over text.
inline PKCS7 *sign(const Signer &s, const Bytes &text, bool detached, bool attrs,
            int digest_field = NID_SHA256, int md_nid = NID_SHA256)
{
    PKCS7 *p7 = unsigned_message(s, detached, attrs, digest_field, md_nid);
    BIO *b = PKCS7_dataInit(p7, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(BIO_write(b, text.data(), (int)text.size()), (int)text.size());
    BIO_flush(b);
    EXPECT_EQ(PKCS7_dataFinal(p7, b), 1);
    BIO_free_all(b);
    return p7;
}

// Signs text here, writes the message for the fixture script when
// TESSARN_PKCS7_WRITE_OURS names a folder, and checks that it decodes and
// verifies with the content coming out; returns its DER.
inline Bytes sign_write_verify(const char *name, const Signer &s, const Bytes &text,
                               bool detached, bool attrs, int md)
{
    PKCS7 *p7 = sign(s, text, detached, attrs, md, md);
    const Bytes der = encode(p7);
    PKCS7_free(p7);
    EXPECT_FALSE(der.empty()) << name;
    if (const char *dir = std::getenv("TESSARN_PKCS7_WRITE_OURS"); dir != nullptr) {
        std::ofstream(std::string(dir) + "/" + name + ".p7", std::ios::binary)
            .write(reinterpret_cast<const char *>(der.data()), (std::streamsize)der.size());
    }
    p7 = decode(der);
    EXPECT_NE(p7, nullptr) << name;
    std::string out;
    EXPECT_EQ(verify(p7, detached ? &text : nullptr, PKCS7_NOVERIFY, &out), 1)
        << name << ": " << ERR_reason_error_string(ERR_peek_last_error());
    EXPECT_EQ(out, std::string(text.begin(), text.end())) << name;
    PKCS7_free(p7);
    return der;
}

// One message signed here: its name, signer, form and digest.
struct SignCase {
    const char *name;
    Signer *s;
    bool detached;
    bool attrs;
    int md;
};

// Signers read from the vector folder, freed after each test.
class SignerFixture : public ::testing::Test {
protected:
    Signer load(const char *cert, const char *key)
    {
        Signer s{pem_cert(cert), pem_key(key)};
        owned_.push_back(s);
        EXPECT_TRUE(s.cert != nullptr && s.key != nullptr) << cert;
        return s;
    }
    void TearDown() override
    {
        for (Signer &s : owned_) {
            X509_free(s.cert);
            EVP_PKEY_free(s.key);
        }
        owned_.clear();
        ERR_clear_error();
    }

private:
    std::vector<Signer> owned_;
};

}  // namespace pkcs7_test
