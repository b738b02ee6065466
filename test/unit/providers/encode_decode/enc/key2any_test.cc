// The DER and PEM key encoders through the encoder chain: PrivateKeyInfo
// and SubjectPublicKeyInfo byte for byte against what GnuTLS writes for the
// same keys and against RFC 8410's examples, AlgorithmIdentifier parameters
// per key type, encrypted PKCS#8, the type-specific structures and their
// PEM labels, and the refusals.
#include <cstring>
#include <memory>

#include "enc_test_util.h"
#include "tessarn/bio.h"
#include "tessarn/ec.h"
#include "tessarn/pem.h"
#include "tessarn/pkcs5.h"
#include "tessarn/proverr.h"

namespace {

using namespace enctest;

// ---- A little DER for building expectations ----

Bytes tlv(unsigned char tag, const Bytes &body)
{
    // The length takes the shortest DER form: one byte up to 127, 0x81 and a byte up to 255,
    // otherwise 0x82 and two bytes. A body of 300 bytes gets 82 01 2C. Bodies must stay below
    // 65536 bytes, since there is no longer form here.
    Bytes out = {tag};
    size_t n = body.size();
    if (n < 0x80) {
        out.push_back(static_cast<unsigned char>(n));
    } else if (n < 0x100) {
        out.insert(out.end(), {0x81, static_cast<unsigned char>(n)});
    } else {
        out.insert(out.end(), {0x82, static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)});
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The elements of a constructed DER value (tag, header and body each).
std::vector<Bytes> elements(const Bytes &der)
{
    // Expects complete DER with one-byte tags and definite lengths, and does not check bounds, so
    // der must not be empty. It also opens an OCTET STRING whose content is itself DER, which
    // sec1_form relies on.
    std::vector<Bytes> out;
    // Skips the outer header. A second byte of 0x82 means that two length bytes follow, so the
    // content starts at 2 + 2 = 4.
    size_t hdr = der[1] < 0x80 ? 2 : 2 + (der[1] & 0x7F);
    size_t i = hdr;
    while (i < der.size()) {
        size_t len = der[i + 1], h = 2;
        if (len >= 0x80) {
            // The low seven bits give the number of length bytes. For 82 04 BE, k is 2, len
            // becomes 0x04BE = 1214, and the header h is 4 bytes long.
            size_t k = len & 0x7F;
            len = 0;
            for (size_t j = 0; j < k; j++)
                len = (len << 8) | der[i + 2 + j];
            h = 2 + k;
        }
        // The header is kept with each element, so a result can be compared with a tlv() value or
        // passed to elements() again.
        out.emplace_back(der.begin() + static_cast<long>(i),
                         der.begin() + static_cast<long>(i + h + len));
        i += h + len;
    }
    return out;
}

// Joins encoded parts without a header of its own. Callers wrap the result in tlv, which computes
// the outer length.
Bytes cat(const std::vector<Bytes> &parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// GnuTLS repeats the curve inside the ECPrivateKey of an EC PrivateKeyInfo
// ([0] parameters), where ours leaves it to the AlgorithmIdentifier, and it
// writes a private key with its top bit set with a leading zero byte, where
// SEC 1 fixes the length to the order's size. The GnuTLS form brought to
// ours.
Bytes sec1_form(const Bytes &p8, size_t order_len)
{
    std::vector<Bytes> top = elements(p8);  // version, algorithm, privateKey
    // top[2] is the OCTET STRING around the ECPrivateKey. The inner call opens it and takes the
    // SEQUENCE inside, and the outer call splits that into its fields.
    std::vector<Bytes> inner = elements(elements(top[2])[0]);
    std::vector<Bytes> kept;
    for (Bytes e : inner) {
        // For P-256, order_len is 32, so a key stored as 04 21 00 and 32 more bytes loses three
        // bytes here and is wrapped again as 04 20. A key whose octets already have 32 bytes does
        // not match and stays as it is.
        if (e[0] == 0x04 && e[1] == order_len + 1 && e[2] == 0x00)
            e = tlv(0x04, Bytes(e.begin() + 3, e.end()));
        // Only the [0] element is dropped. A public key under [1] has the tag 0xA1 and is kept.
        if (e[0] != 0xA0)
            kept.push_back(e);
    }
    // Everything around the changed fields is rebuilt from the inside out, because the shorter
    // content alters the length of each enclosing header.
    return tlv(0x30, cat({top[0], top[1], tlv(0x04, tlv(0x30, cat(kept)))}));
}

// The DER body of a PEM block with the label wanted.
Bytes pem_body(const Bytes &pem, const char *label, std::string *header = nullptr)
{
    // Reads only the first PEM block. The BIO works directly on the caller's bytes, which have to
    // stay alive until it is freed.
    BIO *b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    char *name = nullptr, *hdr = nullptr;
    unsigned char *data = nullptr;
    long len = 0;
    Bytes out;
    // A read failure and a different label both leave out empty, so callers that compare the body
    // or test it for emptiness check the label at the same time. An encrypted body is returned as
    // it stands, not decrypted.
    if (PEM_read_bio(b, &name, &hdr, &data, &len) && strcmp(name, label) == 0)
        out.assign(data, data + len);
    // Filled whenever a block could be read, even if its label is not the one wanted.
    if (header != nullptr && hdr != nullptr)
        *header = hdr;
    TSRN_free(name);
    TSRN_free(hdr);
    TSRN_free(data);
    BIO_free(b);
    return out;
}

// Asks for the key pair, with the private key in it, and leaves the remaining fields of Ask at
// their defaults: neither cipher nor passphrase is set here.
Ask pki(const char *type = "DER")
{
    return Ask{TSRN_KEYMGMT_SELECT_KEYPAIR, type, "PrivateKeyInfo"};
}

Ask spki(const char *type = "DER")
{
    return Ask{TSRN_KEYMGMT_SELECT_PUBLIC_KEY, type, "SubjectPublicKeyInfo"};
}

// The AlgorithmIdentifier of a SubjectPublicKeyInfo.
Bytes spki_algorithm(const Bytes &spki)
{
    // The algorithm comes first in a SubjectPublicKeyInfo, while a PrivateKeyInfo has its version
    // in front, so there it is element 1. The result still has its SEQUENCE header and needs
    // another elements() call to reach the OID.
    return elements(spki)[0];
}

// ---- Against GnuTLS ----

struct PeerKey {
    const char *name;
    // 0 marks the keys whose PrivateKeyInfo is compared as it stands. Otherwise it is the byte
    // length of the curve's order, 32 for P-256 and 48 for P-384, as sec1_form needs it.
    size_t ec_order_len;  // EC keys: PrivateKeyInfo compared in SEC 1 form
};

const PeerKey kPeerKeys[] = {
    {"rsa2048", 0}, {"dsa2048", 0}, {"p256", 32},  {"p384", 48},
    {"ed25519", 0}, {"x25519", 0},  {"ed448", 0}, {"x448", 0},
};

TEST(KeyEncodeAgainstGnuTLS, PrivateKeyInfoAndSubjectPublicKeyInfoInDerAndPem)
{
    for (const PeerKey &k : kPeerKeys) {
        SCOPED_TRACE(k.name);
        const std::string base = std::string("key_encode/") + k.name;
        const Bytes p8 = read_vector(base + ".p8.der");
        const Bytes pub = read_vector(base + ".spki.der");
        ASSERT_FALSE(p8.empty());
        Pkey key = private_from_der(p8);
        ASSERT_NE(key, nullptr);

        Bytes der, pem;
        ASSERT_TRUE(encode(key.get(), pki(), &der));
        // Only the EC vectors are converted before the comparison. The other types have to match
        // the file byte for byte.
        EXPECT_EQ(der, k.ec_order_len != 0 ? sec1_form(p8, k.ec_order_len) : p8);
        ASSERT_TRUE(encode(key.get(), pki("PEM"), &pem));
        // Compared with the DER just produced and not with p8, which for EC keys is in the other
        // form.
        EXPECT_EQ(pem_body(pem, "PRIVATE KEY"), der);

        ASSERT_TRUE(encode(key.get(), spki(), &der));
        EXPECT_EQ(der, pub);
        ASSERT_TRUE(encode(key.get(), spki("PEM"), &pem));
        EXPECT_EQ(pem_body(pem, "PUBLIC KEY"), pub);

        // The public key alone, read from GnuTLS's SubjectPublicKeyInfo.
        const unsigned char *p = pub.data();
        // d2i_PUBKEY moves the pointer it is given past what it has read, hence the separate p.
        // The key made here has no private part, and its SubjectPublicKeyInfo must still be the
        // same.
        Pkey pubkey(d2i_PUBKEY(nullptr, &p, static_cast<long>(pub.size())));
        ASSERT_NE(pubkey, nullptr);
        ASSERT_TRUE(encode(pubkey.get(), spki(), &der));
        EXPECT_EQ(der, pub);
    }
}

// RFC 8410 section 10.3 (private key) and 10.1 (its public key).
TEST(KeyEncodeRfc8410, Ed25519ExamplesComeOutByteExact)
{
    const Bytes priv = {0xd4, 0xee, 0x72, 0xdb, 0xf9, 0x13, 0x58, 0x4a, 0xd5, 0xb6, 0xd8,
                        0xf1, 0xf7, 0x69, 0xf8, 0xad, 0x3a, 0xfe, 0x7c, 0x28, 0xcb, 0xf1,
                        0xd4, 0xfb, 0xe0, 0x97, 0xa8, 0x8f, 0x44, 0x75, 0x58, 0x42};
    const Bytes pub = {0x19, 0xbf, 0x44, 0x09, 0x69, 0x84, 0xcd, 0xfe, 0x85, 0x41, 0xba,
                       0xc1, 0x67, 0xdc, 0x3b, 0x96, 0xc8, 0x50, 0x86, 0xaa, 0x30, 0xb6,
                       0xb6, 0xcb, 0x0c, 0x5c, 0x38, 0xad, 0x70, 0x31, 0x66, 0xe1};
    const Bytes alg = {0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70};
    // The 32 key bytes sit in two nested OCTET STRINGs, the inner one being the CurvePrivateKey of
    // RFC 8410. The sizes add up as 32, 34, 36, then 3 for the version and 7 for the algorithm
    // make 46, and the outer header makes 48, the size checked below.
    const Bytes p8 = tlv(0x30, cat({{0x02, 0x01, 0x00}, alg, tlv(0x04, tlv(0x04, priv))}));
    // A BIT STRING begins with the count of unused bits in its last byte. Whole bytes are stored
    // here, so that count is 0.
    Bytes bits = {0x00};
    bits.insert(bits.end(), pub.begin(), pub.end());
    const Bytes spki_der = tlv(0x30, cat({alg, tlv(0x03, bits)}));

    Pkey key = private_from_der(p8);
    ASSERT_NE(key, nullptr);
    Bytes der;
    ASSERT_TRUE(encode(key.get(), pki(), &der));
    EXPECT_EQ(der, p8);
    EXPECT_EQ(der.size(), 48u);
    ASSERT_TRUE(encode(key.get(), spki(), &der));
    EXPECT_EQ(der, spki_der);
}

// ---- AlgorithmIdentifier parameters ----

class KeyEncodeParams : public ::testing::Test {
protected:
    static Pkey peer(const char *name)
    {
        return private_from_der(read_vector(std::string("key_encode/") + name + ".p8.der"));
    }
};

TEST_F(KeyEncodeParams, DsaParametersFollowSaveParameters)
{
    Pkey key = peer("dsa2048");
    ASSERT_NE(key, nullptr);
    const Bytes dsa_oid = {0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x38, 0x04, 0x01};
    Bytes der;
    Ask a = spki();
    a.save_parameters = 0;
    ASSERT_TRUE(encode(key.get(), a, &der));
    // The SEQUENCE has to hold the OID and nothing else, so parameters written as an explicit NULL
    // would fail as well.
    EXPECT_EQ(spki_algorithm(der), tlv(0x30, dsa_oid));
    a.save_parameters = 1;
    ASSERT_TRUE(encode(key.get(), a, &der));
    std::vector<Bytes> alg = elements(spki_algorithm(der));
    // An ASSERT, because alg[1] is read right after it.
    ASSERT_EQ(alg.size(), 2u);
    EXPECT_EQ(alg[0], dsa_oid);
    EXPECT_EQ(elements(alg[1]).size(), 3u);  // Dss-Parms p, q, g
}

TEST_F(KeyEncodeParams, EcNamedOrExplicitByTheGroupsEncoding)
{
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    ASSERT_NE(key, nullptr);
    const Bytes named = {0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
    Bytes der;
    Ask a = spki();
    a.save_parameters = 0;  // not consulted for EC
    ASSERT_TRUE(encode(key.get(), a, &der));
    EXPECT_EQ(elements(spki_algorithm(der))[1], named);
    // Changes the key object itself, so the encodes that follow use the explicit form without
    // anything being asked for in their Ask.
    ASSERT_TRUE(EVP_PKEY_set_utf8_string_param(key.get(), "encoding", "explicit"));
    ASSERT_TRUE(encode(key.get(), spki(), &der));
    Bytes params = elements(spki_algorithm(der))[1];
    EXPECT_EQ(params[0], 0x30);  // ECParameters SEQUENCE
    // The named form is a 10-byte OID. The explicit one spells out the field, the curve
    // coefficients, the base point and the order, several numbers of 32 bytes each, and so passes
    // 100 bytes easily.
    EXPECT_GT(params.size(), 100u);
    // The type-specific parameters follow the same switch.
    Ask ts;
    ts.selection = TSRN_KEYMGMT_SELECT_DOMAIN_PARAMETERS;
    ts.structure = "type-specific";
    ASSERT_TRUE(encode(key.get(), ts, &der));
    // params is the second element of the AlgorithmIdentifier, header included, which is exactly
    // what the type-specific encoder writes as a whole document.
    EXPECT_EQ(der, params);
}

TEST_F(KeyEncodeParams, RsaPssRestrictedAndUnrestricted)
{
    // A restricted key (SHA-256, MGF1 with SHA-256, 32-byte salt) written by
    // GnuTLS: the same key octets, and RSASSA-PSS-params whose hash
    // identifiers carry the NULL parameters of RFC 8017's module (GnuTLS
    // leaves them out; both forms are valid).
    const Bytes p8 = read_vector("gnutls/rsa_pss_sha256_salt32_pkcs8.der");
    Pkey key = private_from_der(p8);
    ASSERT_NE(key, nullptr);
    Bytes der;
    ASSERT_TRUE(encode(key.get(), pki(), &der));
    // Element 2 is the private key. The algorithm, element 1, is checked separately because its
    // bytes differ between the two writers.
    EXPECT_EQ(elements(der)[2], elements(p8)[2]);
    const Bytes pss_oid = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0a};
    // The last two bytes, 05 00, are the NULL. This one identifier is used twice below, for the
    // message hash and for the hash inside MGF1.
    const Bytes sha256 = tlv(0x30, {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                    0x01, 0x05, 0x00});
    const Bytes mgf1 = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x08};
    // Tags a0, a1 and a2 carry the hash, the mask generation function and the salt length, 0x20 =
    // 32. The trailer field has its default value, and DER leaves defaults out.
    const Bytes params = tlv(0x30, cat({tlv(0xa0, sha256), tlv(0xa1, tlv(0x30, cat({mgf1, sha256}))),
                                        tlv(0xa2, {0x02, 0x01, 0x20})}));
    EXPECT_EQ(elements(der)[1], tlv(0x30, cat({pss_oid, params})));

    // The bit count is read from a variable argument list as a size_t, so the cast is needed to
    // pass a value of that width.
    Pkey plain(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA-PSS", static_cast<size_t>(1024)));
    ASSERT_NE(plain, nullptr);
    ASSERT_TRUE(encode(plain.get(), spki(), &der));
    // An unrestricted key has no parameters at all, only the OID. An empty parameter SEQUENCE
    // would not match.
    EXPECT_EQ(spki_algorithm(der), tlv(0x30, pss_oid));
}

// ---- Encrypted PKCS#8 ----

TEST_F(KeyEncodeParams, EncryptedPrivateKeyInfoIsPbes2AndDecrypts)
{
    const Bytes p8 = read_vector("key_encode/rsa2048.p8.der");
    Pkey key = private_from_der(p8);
    ASSERT_NE(key, nullptr);
    Ask a = pki();
    a.structure = "EncryptedPrivateKeyInfo";
    a.cipher = "AES-256-CBC";
    a.pass = "Tessarn-pw";
    Bytes first, second;
    ASSERT_TRUE(encode(key.get(), a, &first));
    ASSERT_TRUE(encode(key.get(), a, &second));
    EXPECT_NE(first, second);  // fresh salt and IV

    // PBES2 { PBKDF2 { 16-byte salt, 2048 }, aes256-CBC { 16-byte IV } }
    std::vector<Bytes> alg = elements(elements(first)[0]);
    const Bytes pbes2 = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x0d};
    // alg[0] is the scheme's OID and alg[1] the SEQUENCE of its two parts, key derivation first
    // and cipher second.
    EXPECT_EQ(alg[0], pbes2);
    // The first part is again an identifier with parameters, so kdf[1] opens into the PBKDF2
    // parameters: salt, then iteration count.
    std::vector<Bytes> kdf = elements(elements(alg[1])[0]);
    std::vector<Bytes> kdf_params = elements(kdf[1]);
    // 18 is the two-byte header plus 16 bytes of salt.
    EXPECT_EQ(kdf_params[0].size(), 18u);
    // An INTEGER of two bytes, 0x0800 = 2048.
    EXPECT_EQ(kdf_params[1], (Bytes{0x02, 0x02, 0x08, 0x00}));

    // Decrypting has to give back the exact PrivateKeyInfo. The two ciphertexts differ, so both
    // are opened.
    EXPECT_EQ(decrypt_p8(first, "Tessarn-pw"), p8);
    EXPECT_EQ(decrypt_p8(second, "Tessarn-pw"), p8);

    // A PrivateKeyInfo PEM encoder with a cipher writes an encrypted block.
    a.structure = "PrivateKeyInfo";
    a.type = "PEM";
    Bytes pem;
    ASSERT_TRUE(encode(key.get(), a, &pem));
    // The body is non-empty only when the label matched, so this also shows that no plain PRIVATE
    // KEY block was written.
    EXPECT_FALSE(pem_body(pem, "ENCRYPTED PRIVATE KEY").empty());
}

TEST_F(KeyEncodeParams, EncryptionWithoutPassphraseFailsAndWritesNothing)
{
    Pkey key = peer("p256");
    ASSERT_NE(key, nullptr);
    // The last row asks for domain parameters alone. They are not secret, yet once a cipher has
    // been set they too are refused without a passphrase.
    struct Case {
        const char *type, *structure;
        int selection;
    } cases[] = {
        {"DER", "EncryptedPrivateKeyInfo", TSRN_KEYMGMT_SELECT_KEYPAIR},
        {"PEM", "PrivateKeyInfo", TSRN_KEYMGMT_SELECT_KEYPAIR},
        {"PEM", "type-specific", TSRN_KEYMGMT_SELECT_KEYPAIR},
        {"PEM", "type-specific", TSRN_KEYMGMT_SELECT_DOMAIN_PARAMETERS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.structure);
        // Drives the encoder context directly, so that a cipher is set with no passphrase and the
        // BIO can still be examined after the failure.
        TSRN_ENCODER_CTX *ctx =
            TSRN_ENCODER_CTX_new_for_pkey(key.get(), c.selection, c.type, c.structure, nullptr);
        ASSERT_NE(ctx, nullptr);
        char cipher[] = "AES-128-CBC";
        TSRN_PARAM params[] = {TSRN_PARAM_construct_utf8_string("cipher", cipher, 0),
                               TSRN_PARAM_construct_end()};
        ASSERT_TRUE(TSRN_ENCODER_CTX_set_params(ctx, params));
        BIO *mem = BIO_new(BIO_s_mem());
        // Clears the queue just before the encode, so that the error found afterwards must come
        // from it and not from the setup.
        ERR_clear_error();
        EXPECT_FALSE(TSRN_ENCODER_to_bio(ctx, mem));
        // Checked in addition to the return value: a failed encode must not leave the start of a
        // document in the caller's BIO.
        EXPECT_EQ(BIO_pending(mem), 0);
        EXPECT_NE(ERR_peek_last_error(), 0u);
        ERR_clear_error();
        BIO_free(mem);
        TSRN_ENCODER_CTX_free(ctx);
    }
}

// ---- Type-specific structures ----

TEST_F(KeyEncodeParams, TypeSpecificLabelsAndBodies)
{
    Pkey rsa = peer("rsa2048");
    Pkey dsa = peer("dsa2048");
    Pkey ec = peer("p256");
    Pkey pss = private_from_der(read_vector("gnutls/rsa_pss_sha256_salt32_pkcs8.der"));
    ASSERT_TRUE(rsa && dsa && ec && pss);
    // The key pointers are borrowed from the Pkey objects above, which own the keys and outlive
    // the table.
    struct Case {
        EVP_PKEY *key;
        const char *structure;
        int selection;
        const char *label;
    } cases[] = {
        {rsa.get(), "type-specific", TSRN_KEYMGMT_SELECT_ALL, "RSA PRIVATE KEY"},
        {rsa.get(), "pkcs1", TSRN_KEYMGMT_SELECT_PUBLIC_KEY, "RSA PUBLIC KEY"},
        {rsa.get(), "rsa", TSRN_KEYMGMT_SELECT_KEYPAIR, "RSA PRIVATE KEY"},
        {pss.get(), "pkcs1", TSRN_KEYMGMT_SELECT_KEYPAIR, "RSA-PSS PRIVATE KEY"},
        {pss.get(), "pkcs1", TSRN_KEYMGMT_SELECT_PUBLIC_KEY, "RSA-PSS PUBLIC KEY"},
        {dsa.get(), "type-specific", TSRN_KEYMGMT_SELECT_KEYPAIR, "DSA PRIVATE KEY"},
        {dsa.get(), "dsa", TSRN_KEYMGMT_SELECT_PUBLIC_KEY, "DSA PUBLIC KEY"},
        {dsa.get(), "type-specific", TSRN_KEYMGMT_SELECT_DOMAIN_PARAMETERS, "DSA PARAMETERS"},
        {ec.get(), "type-specific", TSRN_KEYMGMT_SELECT_KEYPAIR, "EC PRIVATE KEY"},
        {ec.get(), "X9.62", TSRN_KEYMGMT_SELECT_DOMAIN_PARAMETERS, "EC PARAMETERS"},
        {ec.get(), "ec", TSRN_KEYMGMT_SELECT_ALL_PARAMETERS, "EC PARAMETERS"},
    };
    // Each row is encoded twice with the same request. The DER output serves as the expected PEM
    // body, and pem_body returns it only under the label in the row, so label and content are
    // checked together.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.structure) + " " + c.label);
        Ask a;
        a.selection = c.selection;
        a.structure = c.structure;
        Bytes der, pem;
        ASSERT_TRUE(encode(c.key, a, &der));
        a.type = "PEM";
        ASSERT_TRUE(encode(c.key, a, &pem));
        EXPECT_EQ(pem_body(pem, c.label), der);
    }

    // The PKCS#1 body of an RSA key is the privateKey of its PrivateKeyInfo.
    Bytes p1, p8;
    Ask a;
    a.selection = TSRN_KEYMGMT_SELECT_KEYPAIR;
    a.structure = "pkcs1";
    ASSERT_TRUE(encode(rsa.get(), a, &p1));
    ASSERT_TRUE(encode(rsa.get(), pki(), &p8));
    // tlv puts the OCTET STRING header back around the PKCS#1 bytes, because elements() returns
    // the privateKey with its header.
    EXPECT_EQ(tlv(0x04, p1), elements(p8)[2]);

    // An EC key asked only for its public key has no type-specific writer.
    a.selection = TSRN_KEYMGMT_SELECT_PUBLIC_KEY;
    a.structure = "type-specific";
    // X9.62 defines forms for the private key and for the parameters only, so a public-only
    // request finds no encoder. The errors this leaves are cleared below.
    EXPECT_FALSE(encode(ec.get(), a, &p1));
    ERR_clear_error();
}

TEST_F(KeyEncodeParams, TypeSpecificPemEncryptsWithTheCallersPassphrase)
{
    Pkey ec = peer("p256");
    ASSERT_NE(ec, nullptr);
    Ask a;
    a.selection = TSRN_KEYMGMT_SELECT_KEYPAIR;
    a.type = "PEM";
    a.structure = "type-specific";
    a.cipher = "AES-128-CBC";
    a.pass = "Tessarn-pw";
    Bytes pem;
    ASSERT_TRUE(encode(ec.get(), a, &pem));
    std::string header;
    // The body is ciphertext here, so only the label and a non-empty result can be checked
    // directly. The encryption itself shows in the header lines.
    EXPECT_FALSE(pem_body(pem, "EC PRIVATE KEY", &header).empty());
    EXPECT_NE(header.find("Proc-Type: 4,ENCRYPTED"), std::string::npos);
    // The text stops at the comma because the IV follows it in hex and differs from one encode to
    // the next.
    EXPECT_NE(header.find("DEK-Info: AES-128-CBC,"), std::string::npos);
}

}  // namespace

namespace {

// The high-level writers reach these encoders for provider-held keys.
TEST(KeyEncodeEntryPoints, PubkeyAndPemPrivateKeyWriters)
{
    const Bytes p8 = read_vector("key_encode/ed25519.p8.der");
    const Bytes spki_der = read_vector("key_encode/ed25519.spki.der");
    Pkey key = private_from_der(p8);
    ASSERT_NE(key, nullptr);

    // A null pointer makes i2d_PUBKEY allocate the buffer, which the caller then has to free.
    unsigned char *der = nullptr;
    int len = i2d_PUBKEY(key.get(), &der);
    ASSERT_GT(len, 0);
    EXPECT_EQ(Bytes(der, der + len), spki_der);
    TSRN_free(der);

    BIO *mem = BIO_new(BIO_s_mem());
    // With a null cipher the key is written in the clear, so the block must contain the very bytes
    // of p8.
    ASSERT_TRUE(PEM_write_bio_PrivateKey(mem, key.get(), nullptr, nullptr, 0, nullptr, nullptr));
    char *data = nullptr;
    long n = BIO_get_mem_data(mem, &data);
    EXPECT_EQ(pem_body(Bytes(data, data + n), "PRIVATE KEY"), p8);
    // The second half takes a new BIO, so that its data holds just the encrypted block and
    // pem_body, which reads the first block, cannot find the plain one.
    BIO_free(mem);

    // With a cipher: PKCS#8 under PBES2, not the legacy PEM encryption, and
    // the caller's passphrase opens it.
    mem = BIO_new(BIO_s_mem());
    const char pass[] = "Tessarn-pw";
    // The passphrase is passed by pointer and length, so the callback and its argument can stay
    // null.
    ASSERT_TRUE(PEM_write_bio_PrivateKey(mem, key.get(), EVP_aes_256_cbc(),
                                         reinterpret_cast<const unsigned char *>(pass),
                                         (int)strlen(pass), nullptr, nullptr));
    n = BIO_get_mem_data(mem, &data);
    const Bytes text(data, data + n);
    // DEK-Info is a header line of the legacy PEM encryption. PKCS#8 keeps the cipher and its IV
    // inside the DER instead.
    EXPECT_EQ(std::string(text.begin(), text.end()).find("DEK-Info"), std::string::npos);
    const Bytes epki = pem_body(text, "ENCRYPTED PRIVATE KEY");
    ASSERT_FALSE(epki.empty());
    const Bytes pbes2 = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x0d};
    EXPECT_EQ(elements(elements(epki)[0])[0], pbes2);
    EXPECT_EQ(decrypt_p8(epki, pass), p8);
    BIO_free(mem);
}

}  // namespace

namespace {

Pkey generate(const char *type, const char *group = nullptr)
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
    EVP_PKEY *key = nullptr;
    // Gives the parameter a writable buffer that lasts until the group has been set. With a null
    // group the parameter is still built, but it is never applied.
    std::string g = group == nullptr ? "" : group;
    TSRN_PARAM params[] = {TSRN_PARAM_construct_utf8_string("group", g.data(), 0),
                           TSRN_PARAM_construct_end()};
    // The order matters: keygen has to be initialised before the group can be set, and the group
    // set before the key is generated. The first step that fails skips the rest.
    if (ctx == nullptr || EVP_PKEY_keygen_init(ctx) <= 0
        || (group != nullptr && EVP_PKEY_CTX_set_params(ctx, params) <= 0)
        || EVP_PKEY_generate(ctx, &key) <= 0)
        key = nullptr;
    EVP_PKEY_CTX_free(ctx);
    // The returned Pkey takes over the key. After a failure it is null, which the callers check
    // before use.
    return Pkey(key);
}

// DH and DHX always carry their parameters; SM2 is written under
// id-ecPublicKey with its curve; the post-quantum keys carry no parameters.
TEST(KeyEncodeByType, AlgorithmIdentifiersOfTheOtherTypes)
{
    const Bytes ec_oid = {0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01};
    const Bytes sm2_curve = {0x06, 0x08, 0x2a, 0x81, 0x1c, 0xcf, 0x55, 0x01, 0x82, 0x2d};
    // alg_elements counts the parts of the AlgorithmIdentifier: 2 is an OID with parameters, 1 an
    // OID alone.
    struct Case {
        const char *type, *group;
        Bytes oid;
        size_t alg_elements;
    } cases[] = {
        {"DH", "ffdhe2048", {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x03, 0x01}, 2},
        {"DHX", "dh_2048_224", {0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3e, 0x02, 0x01}, 2},
        {"SM2", nullptr, ec_oid, 2},
        {"X448", nullptr, {0x06, 0x03, 0x2b, 0x65, 0x6f}, 1},
        {"ML-KEM-768", nullptr,
         {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x04, 0x02}, 1},
        {"ML-DSA-44", nullptr,
         {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x03, 0x11}, 1},
        {"SLH-DSA-SHAKE-128f", nullptr,
         {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x03, 0x1b}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        Pkey key = generate(c.type, c.group);
        ASSERT_NE(key, nullptr);
        Bytes p8, pub;
        Ask a = pki();
        // Asks for the parameters to be left out of the PrivateKeyInfo. DH, DHX and SM2 must still
        // show two elements, so the setting has no effect on them.
        a.save_parameters = 0;
        ASSERT_TRUE(encode(key.get(), a, &p8));
        ASSERT_TRUE(encode(key.get(), spki(), &pub));
        // Runs the same checks on both documents. The algorithm is element 1 of the
        // PrivateKeyInfo, after the version, and element 0 of the SubjectPublicKeyInfo.
        for (const Bytes &alg : {elements(p8)[1], spki_algorithm(pub)}) {
            std::vector<Bytes> parts = elements(alg);
            EXPECT_EQ(parts[0], c.oid);
            // Stops the test on a wrong count, which keeps the read of parts[1] below within the
            // vector.
            ASSERT_EQ(parts.size(), c.alg_elements);
            if (std::string(c.type) == "SM2") {
                EXPECT_EQ(parts[1], sm2_curve);
            }
        }
    }
}

// An SLH-DSA private key is written raw inside the privateKey octets (4n
// bytes), its public key raw in the bit string (2n bytes).
TEST(KeyEncodeByType, SlhDsaKeysAreWrittenRaw)
{
    Pkey key = generate("SLH-DSA-SHA2-192s");
    ASSERT_NE(key, nullptr);
    Bytes p8, pub;
    ASSERT_TRUE(encode(key.get(), pki(), &p8));
    ASSERT_TRUE(encode(key.get(), spki(), &pub));
    // For the 192-bit sets n is 24, so the key has 4 * 24 = 96 bytes and the OCTET STRING 98 with
    // its two-byte header. An inner OCTET STRING, as Ed25519 keys have, would make it longer.
    EXPECT_EQ(elements(p8)[2].size(), 2u + 4 * 24);
    // Three bytes come before the key: the tag, the length and the count of unused bits. That
    // gives 3 + 48 = 51.
    EXPECT_EQ(elements(pub)[1].size(), 3u + 2 * 24);
    // The public key is the tail of the private one (SK.seed, SK.prf,
    // PK.seed, PK.root).
    const Bytes priv = elements(p8)[2];
    const Bytes bits = elements(pub)[1];
    // Skips those three bytes and compares the remaining 48 with the last 48 of the private key,
    // which are PK.seed and PK.root at 24 bytes each.
    EXPECT_TRUE(std::equal(bits.begin() + 3, bits.end(), priv.end() - 48));
}

}  // namespace
