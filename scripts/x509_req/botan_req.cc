// Writes PKCS#10 requests made by an independent library, Botan 2: for
// each key type one request with a challenge password and alternative
// names, and one with the subject alone.
//   botan_req <output folder>
#include <botan/auto_rng.h>
#include <botan/pk_algs.h>
#include <botan/pkcs10.h>
#include <botan/x509self.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Kind {
    const char *name;
    const char *algo;
    const char *params;
    const char *hash;
};

const Kind kKinds[] = {
    {"botan_rsa", "RSA", "2048", "SHA-256"},
    {"botan_p384", "ECDSA", "secp384r1", "SHA-384"},
    {"botan_ed25519", "Ed25519", "", "SHA-512"},
};

void write(const std::string &path, const std::vector<uint8_t> &der)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(der.data()), static_cast<std::streamsize>(der.size()));
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: botan_req <output folder>\n";
        return 2;
    }
    // The folder must exist already, since opening a file does not create it. The botan_p384 row
    // puts botan_p384_full.der and botan_p384_plain.der there.
    const std::string dir = argv[1];
    Botan::AutoSeeded_RNG rng;
    for (const Kind &k : kKinds) {
        // One key signs both requests of a row, so the two files carry the same public key and
        // differ in subject and attributes.
        auto key = Botan::create_private_key(k.algo, rng, k.params);
        Botan::X509_Cert_Options full("request.botan.example/GB/Tessarn Test/Requests");
        // The password becomes the PKCS#10 challengePassword attribute; the DNS name and email
        // address go into a requested subject alternative name extension.
        full.challenge = "botan secret";
        full.dns = "request.botan.example";
        full.email = "req@botan.example";
        const Botan::PKCS10_Request a = Botan::X509::create_cert_req(full, *key, k.hash, rng);
        write(dir + "/" + k.name + "_full.der", a.BER_encode());
        // Without slashes the string is the common name alone, and the unset fields leave out the
        // challenge and the alternative names.
        Botan::X509_Cert_Options plain("plain.botan.example");
        const Botan::PKCS10_Request b = Botan::X509::create_cert_req(plain, *key, k.hash, rng);
        write(dir + "/" + k.name + "_plain.der", b.BER_encode());
    }
    return 0;
}
