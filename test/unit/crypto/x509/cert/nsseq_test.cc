// The Netscape certificate sequence: a new one names nsCertSequence
// (2.16.840.1.113730.2.5); with certificates it encodes as the OID, then
// [0] { SEQUENCE { the certificates' DER as they are } }, and reads back;
// without certificates the optional field is left out.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tessarn/crypto.h"
#include "tessarn/objects.h"
#include "tessarn/x509.h"
#include "tessarn/x509_cert.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes read_vector(const std::string &rel)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/") + rel, std::ios::binary);
    // A file that cannot be opened yields an empty vector, which shows up later as a failed decode
    // of that file.
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

Bytes encode(const NETSCAPE_CERT_SEQUENCE *seq)
{
    unsigned char *der = nullptr;
    const int n = i2d_NETSCAPE_CERT_SEQUENCE(seq, &der);
    // A zero or negative length from the encoder gives an empty result, so a failed encoding shows
    // up as a mismatch in the caller's comparison.
    Bytes out(der, der + (n > 0 ? n : 0));
    TSRN_free(der);
    return out;
}

// DER header of a constructed element of the given tag around n bytes.
Bytes header(unsigned char tag, size_t n)
{
    if (n < 128)
        return {tag, static_cast<unsigned char>(n)};
    // Long form with two length bytes, high byte first: 1500 (0x05DC) becomes 82 05 DC. DER wants
    // the shortest length, so this branch fits only sizes from 256 to 65535.
    return {tag, 0x82, static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
}

TEST(NetscapeCertSequence, EncodesTheCertificatesAndReadsBack)
{
    const Bytes oid = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x86, 0xF8, 0x42, 0x02, 0x05};
    NETSCAPE_CERT_SEQUENCE *seq = NETSCAPE_CERT_SEQUENCE_new();
    ASSERT_NE(seq, nullptr);
    char txt[64];
    OBJ_obj2txt(txt, sizeof(txt), seq->type, 1);
    EXPECT_STREQ(txt, "2.16.840.1.113730.2.5");
    // The OID element is 11 bytes, so the whole encoding is 30 0B followed by the OID.
    Bytes empty = {0x30, static_cast<unsigned char>(oid.size())};
    empty.insert(empty.end(), oid.begin(), oid.end());
    EXPECT_EQ(encode(seq), empty);

    Bytes certs;
    seq->certs = sk_X509_new_null();
    for (const char *file : {"pkits/certs/TrustAnchorRootCertificate.crt",
                             "pkits/certs/GoodCACert.crt"}) {
        const Bytes der = read_vector(file);
        const unsigned char *p = der.data();
        X509 *x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
        ASSERT_NE(x, nullptr) << file;
        // The stack takes over the certificate, which is released together with the sequence, so
        // there is no separate free here.
        ASSERT_GT(sk_X509_push(seq->certs, x), 0);
        certs.insert(certs.end(), der.begin(), der.end());
    }
    // The expected encoding is built from the inside out, because each header needs the finished
    // size of what it wraps.
    Bytes list = header(0x30, certs.size());
    list.insert(list.end(), certs.begin(), certs.end());
    Bytes body = oid;
    // The [0] tag is explicit: it wraps the complete SEQUENCE, so its length counts that header
    // too.
    const Bytes tagged = header(0xA0, list.size());
    body.insert(body.end(), tagged.begin(), tagged.end());
    body.insert(body.end(), list.begin(), list.end());
    Bytes want = header(0x30, body.size());
    want.insert(want.end(), body.begin(), body.end());
    const Bytes der = encode(seq);
    EXPECT_EQ(der, want);
    NETSCAPE_CERT_SEQUENCE_free(seq);

    const unsigned char *p = der.data();
    NETSCAPE_CERT_SEQUENCE *back = d2i_NETSCAPE_CERT_SEQUENCE(nullptr, &p, (long)der.size());
    ASSERT_NE(back, nullptr);
    // The decoder moves p past what it read, so this shows that no bytes were left over.
    EXPECT_EQ(p, der.data() + der.size());
    EXPECT_EQ(sk_X509_num(back->certs), 2);
    EXPECT_EQ(encode(back), der);
    NETSCAPE_CERT_SEQUENCE_free(back);
}

}  // namespace
