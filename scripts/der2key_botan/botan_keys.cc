// Writes keys made by an independent library, for the DER-to-key decoder
// cross-checks: for each kind a private key in PKCS#8 (plain DER), its public
// key in SubjectPublicKeyInfo (DER), and either a signature over a fixed
// message or, for key agreement, the peer's public key and the secret the
// library derived.
//   botan_keys <output folder>
#include <botan/auto_rng.h>
#include <botan/curve25519.h>
#include <botan/dsa.h>
#include <botan/ecdh.h>
#include <botan/ecdsa.h>
#include <botan/ed25519.h>
#include <botan/hex.h>
#include <botan/pkcs8.h>
#include <botan/pubkey.h>
#include <botan/rsa.h>
#include <botan/x509_key.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string kMessage = "DER-to-key cross-check message";

void write(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void write_key(const std::string &stem, const Botan::Private_Key &key)
{
    const Botan::secure_vector<uint8_t> p8 = Botan::PKCS8::BER_encode(key);
    write(stem + "_p8.der", std::vector<uint8_t>(p8.begin(), p8.end()));
    write(stem + "_spki.der", Botan::X509::BER_encode(key));
}

void signed_kind(const std::string &dir, const std::string &name, const Botan::Private_Key &key,
                 const std::string &padding, Botan::RandomNumberGenerator &rng,
                 Botan::Signature_Format format = Botan::IEEE_1363)
{
    write_key(dir + "/" + name, key);
    Botan::PK_Signer signer(key, rng, padding, format);
    const std::vector<uint8_t> msg(kMessage.begin(), kMessage.end());
    write(dir + "/" + name + ".sig", signer.sign_message(msg, rng));
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: botan_keys <folder>\n";
        return 2;
    }
    const std::string dir = argv[1];
    Botan::AutoSeeded_RNG rng;
    try {
        Botan::RSA_PrivateKey rsa(rng, 2048);
        signed_kind(dir, "rsa2048", rsa, "EMSA3(SHA-256)", rng);
        // PSS signatures (SHA-256, MGF1 with SHA-256, 32 bytes of salt) under
        // a second RSA key; Botan 2 writes it with the rsaEncryption identifier.
        Botan::RSA_PrivateKey rsapss(rng, 2048);
        signed_kind(dir, "rsapss2048", rsapss, "EMSA4(SHA-256)", rng);
        Botan::DSA_PrivateKey dsa(rng, Botan::DL_Group("dsa/botan/2048"));
        signed_kind(dir, "dsa2048", dsa, "EMSA1(SHA-256)", rng, Botan::DER_SEQUENCE);
        Botan::ECDSA_PrivateKey p256(rng, Botan::EC_Group("secp256r1"));
        signed_kind(dir, "p256", p256, "EMSA1(SHA-256)", rng, Botan::DER_SEQUENCE);
        Botan::ECDSA_PrivateKey p384(rng, Botan::EC_Group("secp384r1"));
        signed_kind(dir, "p384", p384, "EMSA1(SHA-384)", rng, Botan::DER_SEQUENCE);
        Botan::Ed25519_PrivateKey ed(rng);
        signed_kind(dir, "ed25519", ed, "Pure", rng);

        // Key agreement: ours decodes a's private key and b's public key.
        Botan::Curve25519_PrivateKey xa(rng), xb(rng);
        write_key(dir + "/x25519_a", xa);
        write_key(dir + "/x25519_b", xb);
        Botan::PK_Key_Agreement ka(xa, rng, "Raw");
        write(dir + "/x25519.secret", Botan::unlock(ka.derive_key(0, xb.public_value()).bits_of()));
        // Botan writes ECDH keys under id-ecDH (RFC 5480's restricted
        // identifier); the keys are written as id-ecPublicKey keys and the
        // same private values agree through ECDH.
        const Botan::EC_Group p256_group("secp256r1");
        Botan::ECDSA_PrivateKey ea(rng, p256_group), eb(rng, p256_group);
        write_key(dir + "/ecdh_p256_a", ea);
        write_key(dir + "/ecdh_p256_b", eb);
        Botan::ECDH_PrivateKey ea_dh(rng, p256_group, ea.private_value());
        Botan::ECDH_PrivateKey eb_dh(rng, p256_group, eb.private_value());
        Botan::PK_Key_Agreement eka(ea_dh, rng, "Raw");
        write(dir + "/ecdh_p256.secret", Botan::unlock(eka.derive_key(0, eb_dh.public_value()).bits_of()));
    } catch (const std::exception &e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
