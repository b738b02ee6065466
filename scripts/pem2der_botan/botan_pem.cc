// Writes private and public keys made by an independent library, in every
// form the key readers take: PKCS#8 plain and encrypted under PBES2, DER and
// PEM, and the SubjectPublicKeyInfo in DER and PEM.
//   botan_pem <output folder> <passphrase>
#include <botan/auto_rng.h>
#include <botan/pk_algs.h>
#include <botan/pkcs8.h>
#include <botan/x509_key.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Kind {
    const char *name;  // file name stem
    const char *algo;  // key algorithm
    const char *params;
    const char *cipher;  // PBES2 cipher and PBKDF2 hash of the encrypted forms
    const char *hash;
};

const Kind kKinds[] = {
    {"rsa2048", "RSA", "2048", "AES-256/CBC", "SHA-256"},
    {"dsa2048", "DSA", "dsa/botan/2048", "AES-128/CBC", "SHA-256"},
    {"p256", "ECDSA", "secp256r1", "AES-128/CBC", "SHA-512"},
    {"p384", "ECDSA", "secp384r1", "AES-192/CBC", "SHA-384"},
    {"ed25519", "Ed25519", "", "AES-256/CBC", "SHA-512"},
    {"x25519", "Curve25519", "", "AES-256/CBC", "SHA-256"},
};

template <typename Bytes> void write(const std::string &path, const Bytes &data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: botan_pem <folder> <passphrase>\n";
        return 2;
    }
    const std::string dir = argv[1], pass = argv[2];
    const size_t iterations = 2048;
    Botan::AutoSeeded_RNG rng;
    try {
        for (const Kind &k : kKinds) {
            const std::unique_ptr<Botan::Private_Key> key =
                Botan::create_private_key(k.algo, rng, k.params);
            if (!key)
                throw std::runtime_error(std::string("no key for ") + k.name);
            const std::string stem = dir + "/" + k.name;
            write(stem + ".der", Botan::PKCS8::BER_encode(*key));
            write(stem + ".pem", Botan::PKCS8::PEM_encode(*key));
            write(stem + "_enc.der", Botan::PKCS8::BER_encode_encrypted_pbkdf_iter(
                                         *key, rng, pass, iterations, k.cipher, k.hash));
            write(stem + "_enc.pem", Botan::PKCS8::PEM_encode_encrypted_pbkdf_iter(
                                         *key, rng, pass, iterations, k.cipher, k.hash));
            write(stem + "_pub.der", Botan::X509::BER_encode(*key));
            write(stem + "_pub.pem", Botan::X509::PEM_encode(*key));
        }
    } catch (const std::exception &e) {
        std::cerr << "botan_pem: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
