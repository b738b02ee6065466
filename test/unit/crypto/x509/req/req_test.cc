// Certificate requests: certtool's and Botan 2's requests decode, verify and encode back
// byte for byte (also when their attribute set is out of DER order), an
// empty attribute set is written as A0 00, and a copy keeps the library
// context. Signed public keys and challenges assembled here and signed by
// Nettle decode, verify and encode back.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nettle/eddsa.h>

#include "crypto/x509_req.h"
#include "tessarn/asn1.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/libctx.h"
#include "tessarn/x509.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A file that cannot be opened gives an empty vector rather than an error, so a missing vector
// shows up only where a test checks for it or the decoder returns null.
Bytes read_vector(const std::string &name)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/x509_req/") + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Works for the record types here by taking their i2d function. With der null the function
// allocates the buffer itself, so it is copied and then released with TSRN_free. A failed
// encoding, n <= 0, comes back as an empty vector.
template <typename T>
Bytes encode(int (*i2d)(const T *, unsigned char **), const T *v)
{
    unsigned char *der = nullptr;
    const int n = i2d(v, &der);
    Bytes out(der, der + (n > 0 ? n : 0));
    TSRN_free(der);
    return out;
}

// The null first argument makes the decoder allocate a new request, which the caller must free.
// Only the local p is advanced, so der can be decoded again.
X509_REQ *decode(const Bytes &der)
{
    const unsigned char *p = der.data();
    return d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size()));
}

// Checks the request against its own public key: 1 when the signature fits the encoded request
// info, 0 when it does not.
int verify(const X509_REQ *req)
{
    return ASN1_item_verify(X509_REQ_INFO_it(), &req->sig_alg, req->signature, &req->req_info,
                            X509_REQ_get0_pubkey(req));
}

// Bodies must stay below 256 bytes, since at most one length byte follows 0x81. The signed record
// below has a body of 60 + 7 + 67 = 134 bytes and so starts 30 81 86, while its 60-byte SPKAC
// still uses the short form.
Bytes tlv(unsigned char tag, const Bytes &body)
{
    Bytes out{tag};
    if (body.size() >= 0x80) {
        out.push_back(0x81);
    }
    out.push_back(static_cast<unsigned char>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(X509Req, PeerRequestsRoundTripAndVerify)
{
    for (const char *name : {"certtool_rsa_plain.der", "certtool_rsa_full.der",
                             "certtool_ec_plain.der", "certtool_ec_full.der",
                             "certtool_ed_plain.der", "certtool_ed_full.der",
                             "botan_rsa_plain.der", "botan_rsa_full.der", "botan_p384_plain.der",
                             "botan_p384_full.der", "botan_ed25519_plain.der",
                             "botan_ed25519_full.der"}) {
        const Bytes der = read_vector(name);
        // An empty vector would otherwise only show up as a failed decode, hiding that the file
        // was not read.
        ASSERT_FALSE(der.empty()) << name;
        X509_REQ *req = decode(der);
        ASSERT_NE(req, nullptr) << name;
        EXPECT_EQ(encode(i2d_X509_REQ, req), der) << name;
        EXPECT_EQ(verify(req), 1) << name;
        X509_REQ_free(req);
    }
}

// The attribute set of certtool's full request holds two attributes in DER
// order; swapped, the request no longer is DER but still re-encodes as
// received (the signature is over those bytes).
TEST(X509Req, ReceivedEncodingIsKept)
{
    const Bytes der = read_vector("certtool_ed_full.der");
    X509_REQ *req = decode(der);
    ASSERT_NE(req, nullptr);
    ASSERT_EQ(TESSARN_sk_num(req->req_info.attributes), 2);
    // Encodes attribute i by itself, so that its exact bytes can be found again inside the whole
    // request.
    auto attr = [&](int i) {
        unsigned char *d = nullptr;
        const int n = ASN1_item_i2d(
            static_cast<const ASN1_VALUE *>(TESSARN_sk_value(req->req_info.attributes, i)), &d,
            X509_ATTRIBUTE_it());
        Bytes b(d, d + (n > 0 ? n : 0));
        TSRN_free(d);
        return b;
    };
    const Bytes a0 = attr(0), a1 = attr(1);
    // a0 and a1 are copies, so they outlive the request they were read from.
    X509_REQ_free(req);

    Bytes swapped = der;
    const Bytes in_order = cat({a0, a1});
    // Elements of a set lie next to each other, so both attributes are found as one run. The
    // swapped run has the same total length, so the enclosing length fields stay right.
    auto at = std::search(swapped.begin(), swapped.end(), in_order.begin(), in_order.end());
    ASSERT_NE(at, swapped.end());
    const Bytes reversed = cat({a1, a0});
    std::copy(reversed.begin(), reversed.end(), at);

    req = decode(swapped);
    ASSERT_NE(req, nullptr);
    EXPECT_EQ(encode(i2d_X509_REQ, req), swapped);
    // The signature was made over the original order, so the kept, swapped bytes no longer match
    // it.
    EXPECT_EQ(verify(req), 0);
    ERR_clear_error();
    // Once changed, the request info is written in DER again.
    req->req_info.enc.modified = 1;
    // DER sorts the elements of a set, which brings back the original attribute order and with it
    // the original file.
    EXPECT_EQ(encode(i2d_X509_REQ, req), der);
    X509_REQ_free(req);
}

TEST(X509Req, EmptyAttributeSetIsWritten)
{
    X509_REQ *fresh = X509_REQ_new();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh->req_info.attributes, nullptr);
    EXPECT_EQ(TESSARN_sk_num(fresh->req_info.attributes), 0);
    X509_REQ_free(fresh);

    // A request whose attributes were all removed writes A0 00 last.
    X509_REQ *req = decode(read_vector("certtool_ed_plain.der"));
    ASSERT_NE(req, nullptr);
    // Index 0 is removed each time because the stack shrinks under the loop. A removed attribute
    // belongs to the caller, hence the free.
    while (TESSARN_sk_num(req->req_info.attributes) > 0)
        X509_ATTRIBUTE_free(
            static_cast<X509_ATTRIBUTE *>(TESSARN_sk_delete(req->req_info.attributes, 0)));
    // Without this mark the encoding kept from decoding would be written and the removal would not
    // show.
    req->req_info.enc.modified = 1;
    const Bytes info = encode(i2d_X509_REQ_INFO, &req->req_info);
    ASSERT_GE(info.size(), 2u);
    // A0 is the constructed context tag [0] of the attributes and 00 its length. They are the last
    // field of the request info, so they are its last two bytes.
    EXPECT_EQ(info[info.size() - 2], 0xA0);
    EXPECT_EQ(info[info.size() - 1], 0x00);
    X509_REQ_free(req);
}

TEST(X509Req, DupKeepsContextAndOwnsItsKey)
{
    TSRN_LIB_CTX *libctx = TSRN_LIB_CTX_new();
    ASSERT_NE(libctx, nullptr);
    const Bytes der = read_vector("certtool_ec_plain.der");
    X509_REQ *req = X509_REQ_new_ex(libctx, "provider=default");
    ASSERT_NE(req, nullptr);
    const unsigned char *p = der.data();
    // Decoding into the existing request, rather than passing null, keeps the library context and
    // property query it was created with. On success the same pointer comes back.
    ASSERT_EQ(d2i_X509_REQ(&req, &p, static_cast<long>(der.size())), req);
    // The request takes over the new string. It is set only so that the copy can be shown not to
    // carry it.
    X509_REQ_set0_distinguishing_id(req, ASN1_OCTET_STRING_new());

    X509_REQ *copy = X509_REQ_dup(req);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(tsrn_x509_req_get0_libctx(copy), libctx);
    ASSERT_NE(tsrn_x509_req_get0_propq(copy), nullptr);
    EXPECT_STREQ(tsrn_x509_req_get0_propq(copy), "provider=default");
    // Equal text at a different address: the copy has its own property string, not a pointer into
    // the original.
    EXPECT_NE(tsrn_x509_req_get0_propq(copy), tsrn_x509_req_get0_propq(req));
    EXPECT_EQ(X509_REQ_get0_distinguishing_id(copy), nullptr);
    EVP_PKEY *k1 = X509_REQ_get0_pubkey(req);
    EVP_PKEY *k2 = X509_REQ_get0_pubkey(copy);
    ASSERT_NE(k1, nullptr);
    ASSERT_NE(k2, nullptr);
    EXPECT_NE(k1, k2);
    EXPECT_EQ(encode(i2d_X509_REQ, copy), der);
    // The original goes first, so the verification after it proves that the copy needs nothing
    // from it. The library context is freed last because both requests refer to it.
    X509_REQ_free(req);
    EXPECT_EQ(verify(copy), 1);
    X509_REQ_free(copy);
    TSRN_LIB_CTX_free(libctx);
}

TEST(X509Req, BadInputLeavesCallerObject)
{
    Bytes der = read_vector("certtool_rsa_plain.der");
    // The outer length now promises three bytes more than there are, so decoding must fail.
    der.resize(der.size() - 3);
    X509_REQ *req = X509_REQ_new();
    X509_REQ *keep = req;
    const unsigned char *p = der.data();
    EXPECT_EQ(d2i_X509_REQ(&req, &p, static_cast<long>(der.size())), nullptr);
    // On failure neither the caller's request pointer nor the input position may move. The request
    // is still the caller's and is freed once below.
    EXPECT_EQ(req, keep);
    EXPECT_EQ(p, der.data());
    X509_REQ_free(req);
    ERR_clear_error();
}

// SignedPublicKeyAndChallenge: the SPKAC (an Ed25519 key and a challenge)
// is signed by Nettle; the record decodes, its signature verifies here, and
// it encodes back unchanged. A flipped signature bit fails.
TEST(Spkac, NettleSignedRecordRoundTrips)
{
    uint8_t priv[ED25519_KEY_SIZE], pub[ED25519_KEY_SIZE];
    for (int i = 0; i < ED25519_KEY_SIZE; i++)
        priv[i] = static_cast<uint8_t>(0x40 + i);
    ed25519_sha512_public_key(pub, priv);

    const Bytes ed25519_alg = tlv(0x30, tlv(0x06, {0x2B, 0x65, 0x70}));
    // The first content byte of a BIT STRING counts its unused bits, which is 0 for whole bytes.
    Bytes key_bits{0x00};
    key_bits.insert(key_bits.end(), pub, pub + ED25519_KEY_SIZE);
    const Bytes spki = tlv(0x30, cat({ed25519_alg, tlv(0x03, key_bits)}));
    const std::string challenge = "challenge me";
    const Bytes spkac =
        tlv(0x30, cat({spki, tlv(0x16, Bytes(challenge.begin(), challenge.end()))}));
    uint8_t sig[ED25519_SIGNATURE_SIZE];
    // The signature covers the complete SPKAC encoding, tag and length included.
    ed25519_sha512_sign(pub, priv, spkac.size(), spkac.data(), sig);
    Bytes sig_bits{0x00};
    sig_bits.insert(sig_bits.end(), sig, sig + ED25519_SIGNATURE_SIZE);
    const Bytes record = tlv(0x30, cat({spkac, ed25519_alg, tlv(0x03, sig_bits)}));

    for (bool flip : {false, true}) {
        Bytes input = record;
        // The fifth byte from the end lies inside the 64 signature bytes that close the record.
        // The structure stays valid, so only the verification result changes.
        if (flip)
            input[input.size() - 5] ^= 0x01;
        const unsigned char *p = input.data();
        NETSCAPE_SPKI *s = d2i_NETSCAPE_SPKI(nullptr, &p, static_cast<long>(input.size()));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(encode(i2d_NETSCAPE_SPKI, s), input);
        EXPECT_EQ(encode(i2d_NETSCAPE_SPKAC, s->spkac), spkac);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(s->spkac->challenge->data),
                              static_cast<size_t>(s->spkac->challenge->length)),
                  challenge);
        EVP_PKEY *key = X509_PUBKEY_get0(s->spkac->pubkey);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(ASN1_item_verify(NETSCAPE_SPKAC_it(), &s->sig_algor, s->signature, s->spkac, key),
                  flip ? 0 : 1);
        NETSCAPE_SPKI_free(s);
        ERR_clear_error();
    }
}

}  // namespace
