// What the key encoders write, read by Botan 2: plain and encrypted PKCS#8,
// SubjectPublicKeyInfo, PKCS#1 and SEC 1, in DER and PEM, for RSA, DSA, EC,
// Ed25519 and X25519 keys; Botan writes the same PKCS#8 and SPKI bytes back.
// And Botan's encrypted PKCS#8 (PBES2) decrypts here.
#include <botan/auto_rng.h>
#include <botan/data_src.h>
#include <botan/ecdsa.h>
#include <botan/pkcs8.h>
#include <botan/rsa.h>
#include <botan/x509_key.h>

#include <memory>

#include "enc_test_util.h"

namespace {

using namespace enctest;

// Used in both directions: for what is encrypted here and read by Botan, and for what Botan
// encrypts and decrypt_p8 opens.
constexpr char kPass[] = "Tessarn-pw";

// Botan's secure_vector has its own allocator and is a different type from Bytes, so it must be
// copied before the two can be compared.
Bytes as_bytes(const Botan::secure_vector<uint8_t> &v)
{
    return Bytes(v.begin(), v.end());
}

// Without a passphrase the overload for plain keys is called, so an encrypted key needs pass. The
// source takes DER and PEM alike, which lets the tests hand over either form unchanged.
std::unique_ptr<Botan::Private_Key> botan_private(const Bytes &enc, const char *pass = nullptr)
{
    Botan::DataSource_Memory src(enc.data(), enc.size());
    return pass == nullptr ? Botan::PKCS8::load_key(src) : Botan::PKCS8::load_key(src, pass);
}

// This Botan loader returns a raw pointer that the caller owns; the unique_ptr takes it over at
// once.
std::unique_ptr<Botan::Public_Key> botan_public(const Bytes &enc)
{
    Botan::DataSource_Memory src(enc.data(), enc.size());
    return std::unique_ptr<Botan::Public_Key>(Botan::X509::load_key(src));
}

// Stems of the vector files: "p256" is read from key_encode/p256.p8.der.
const char *const kKeys[] = {"rsa2048", "dsa2048", "p256", "ed25519", "x25519"};

// For each key and output form, Botan loads the encoder's output and writes it again. The result
// is compared with DER from the encoder, so a field that Botan reads differently shows up as a
// byte difference.
TEST(KeyEncodeBotan, Pkcs8AndSpkiLoadAndComeBackTheSame)
{
    for (const char *name : kKeys) {
        SCOPED_TRACE(name);
        Pkey key = private_from_der(read_vector(std::string("key_encode/") + name + ".p8.der"));
        ASSERT_NE(key, nullptr);
        // The reference for both output forms. It is made while type still has its default "DER",
        // because Botan's BER_encode returns binary even for a key that was loaded from PEM.
        Bytes p8;
        Ask a;
        a.selection = TSRN_KEYMGMT_SELECT_KEYPAIR;
        a.structure = "PrivateKeyInfo";
        ASSERT_TRUE(encode(key.get(), a, &p8));

        for (const char *type : {"DER", "PEM"}) {
            SCOPED_TRACE(type);
            Bytes out;
            // The same request object serves both rounds, and the DER round leaves it set to
            // AES-256-CBC with a passphrase. Structure, cipher and passphrase must be reset here,
            // or the PEM round would start with an encrypted request.
            a.type = type;
            a.structure = "PrivateKeyInfo";
            a.cipher = nullptr;
            a.pass = nullptr;
            ASSERT_TRUE(encode(key.get(), a, &out));
            auto priv = botan_private(out);
            ASSERT_NE(priv, nullptr);
            EXPECT_EQ(as_bytes(Botan::PKCS8::BER_encode(*priv)), p8);

            a.structure = "EncryptedPrivateKeyInfo";
            a.cipher = "AES-256-CBC";
            a.pass = kPass;
            ASSERT_TRUE(encode(key.get(), a, &out));
            auto dec = botan_private(out, kPass);
            ASSERT_NE(dec, nullptr);
            // Encrypted bytes differ from run to run through their random salt and IV, so the
            // comparison is made on the key after decryption.
            EXPECT_EQ(as_bytes(Botan::PKCS8::BER_encode(*dec)), p8);

            Ask s;
            s.selection = TSRN_KEYMGMT_SELECT_PUBLIC_KEY;
            s.type = type;
            s.structure = "SubjectPublicKeyInfo";
            Bytes spki, spki_der;
            ASSERT_TRUE(encode(key.get(), s, &spki));
            // Botan is given the form under test, but its re-encoding is binary, so a second DER
            // encoding serves as the reference. In the DER round the two requests are the same.
            s.type = "DER";
            ASSERT_TRUE(encode(key.get(), s, &spki_der));
            auto pub = botan_public(spki);
            ASSERT_NE(pub, nullptr);
            EXPECT_EQ(Bytes(Botan::X509::BER_encode(*pub)), spki_der);
        }
    }
}

// These structures lack the outer PKCS#8 or SPKI wrapper that names the algorithm, so Botan's key
// classes are constructed directly and told the algorithm.
TEST(KeyEncodeBotan, Pkcs1AndSec1Load)
{
    Pkey rsa = private_from_der(read_vector("key_encode/rsa2048.p8.der"));
    Pkey ec = private_from_der(read_vector("key_encode/p256.p8.der"));
    ASSERT_TRUE(rsa && ec);
    Ask a;
    a.selection = TSRN_KEYMGMT_SELECT_KEYPAIR;
    a.structure = "pkcs1";
    Bytes pkcs1, sec1, p8;
    ASSERT_TRUE(encode(rsa.get(), a, &pkcs1));
    Botan::RSA_PrivateKey brsa(
        Botan::AlgorithmIdentifier("RSA", Botan::AlgorithmIdentifier::USE_NULL_PARAM),
        Botan::secure_vector<uint8_t>(pkcs1.begin(), pkcs1.end()));
    EXPECT_EQ(as_bytes(brsa.private_key_bits()), pkcs1);
    a.selection = TSRN_KEYMGMT_SELECT_PUBLIC_KEY;
    // The buffer is reused: brsa has already taken its own copy of the private encoding, and from
    // here pkcs1 holds the public key.
    ASSERT_TRUE(encode(rsa.get(), a, &pkcs1));
    Botan::RSA_PublicKey brsa_pub(
        Botan::AlgorithmIdentifier("RSA", Botan::AlgorithmIdentifier::USE_NULL_PARAM), pkcs1);
    // Ties the public encoding to the private one by their shared modulus.
    EXPECT_EQ(brsa_pub.get_n(), brsa.get_n());

    // SEC 1 with its curve inside: Botan reads the key given the curve.
    a.selection = TSRN_KEYMGMT_SELECT_KEYPAIR;
    a.structure = "type-specific";
    ASSERT_TRUE(encode(ec.get(), a, &sec1));
    const Bytes p256_oid = {0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
    // The curve is passed as the encoded parameters of the algorithm identifier, beside the OID
    // for EC public keys.
    Botan::ECDSA_PrivateKey bec(Botan::AlgorithmIdentifier(Botan::OID("1.2.840.10045.2.1"), p256_oid),
                                Botan::secure_vector<uint8_t>(sec1.begin(), sec1.end()));
    a.structure = "PrivateKeyInfo";
    ASSERT_TRUE(encode(ec.get(), a, &p8));
    // Wrapping the SEC 1 key again as PKCS#8 must give the encoder's own PrivateKeyInfo, which
    // checks the scalar, the curve and the public point together.
    EXPECT_EQ(as_bytes(Botan::PKCS8::BER_encode(bec)), p8);
}

TEST(KeyEncodeBotan, BotansEncryptedPkcs8DecryptsHere)
{
    Botan::AutoSeeded_RNG rng;
    for (const char *name : kKeys) {
        SCOPED_TRACE(name);
        const Bytes p8 = read_vector(std::string("key_encode/") + name + ".p8.der");
        auto key = botan_private(p8);
        ASSERT_NE(key, nullptr);
        // The expected plaintext is Botan's own encoding of the key, as that is what it encrypts
        // below, and not the bytes of the vector file.
        const Bytes plain = as_bytes(Botan::PKCS8::BER_encode(*key));
        for (const char *cipher : {"AES-128/CBC", "AES-256/CBC"}) {
            // Uses the variant with a fixed iteration count, 2048, instead of one that tunes the
            // count by running time, so the cost does not depend on the machine.
            Bytes enc = Botan::PKCS8::BER_encode_encrypted_pbkdf_iter(*key, rng, kPass, 2048,
                                                                      cipher, "SHA-256");
            // decrypt_p8 returns an empty vector on failure, so a failed decryption and a wrong
            // plaintext are both caught by this one comparison.
            EXPECT_EQ(decrypt_p8(enc, kPass), plain);
        }
    }
}

}  // namespace
