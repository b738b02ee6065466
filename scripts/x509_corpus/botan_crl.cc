// Writes a CRL made by an independent library, with one revoked certificate
// per reason code, its issuing CA, and what that library reads back from
// the CRL (serial and reason of each entry, in list order).
//   botan_crl <output folder>
#include <botan/auto_rng.h>
#include <botan/hex.h>
#include <botan/pk_algs.h>
#include <botan/pkcs10.h>
#include <botan/x509_ca.h>
#include <botan/x509_crl.h>
#include <botan/x509self.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Creates a fresh CA, signs one certificate per reason code, revokes them all in a single CRL and
// writes the CA, the CRL and a text list of the entries. The list comes from decoding the CRL
// again, not from the input array, so it records what the library reads. Keys and times are new on
// each run, so the three output files belong together and must be replaced as a set. Failures,
// including those write throws, end in main's catch block with exit code 1.
void write(const std::string &path, const std::vector<uint8_t> &der)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(der.data()), static_cast<std::streamsize>(der.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: botan_crl <folder>\n";
        return 2;
    }
    const std::string dir = argv[1];
    Botan::AutoSeeded_RNG rng;
    const auto now = std::chrono::system_clock::now();
    const Botan::X509_Time start(now);
    const Botan::X509_Time end(now + std::chrono::hours(24 * 365));
    // Array position and reason code part ways after CERTIFICATE_HOLD (6), since code 7 is not
    // used: "revoked 7" carries REMOVE_FROM_CRL, which is 8, and "revoked 9" carries
    // AA_COMPROMISE, which is 10.
    const Botan::CRL_Code reasons[] = {
        Botan::UNSPECIFIED,         Botan::KEY_COMPROMISE,   Botan::CA_COMPROMISE,
        Botan::AFFILIATION_CHANGED, Botan::SUPERSEDED,       Botan::CESSATION_OF_OPERATION,
        Botan::CERTIFICATE_HOLD,    Botan::REMOVE_FROM_CRL,  Botan::PRIVILEGE_WITHDRAWN,
        Botan::AA_COMPROMISE,
    };
    try {
        auto ca_key = Botan::create_private_key("ECDSA", rng, "secp256r1");
        auto ee_key = Botan::create_private_key("ECDSA", rng, "secp256r1");
        // The lifetime is in seconds: 3650 * 86400 = 315360000, which still fits a 32-bit int.
        Botan::X509_Cert_Options ca_opts("Botan CRL CA/GB/Tessarn Test/Peers", 3650 * 86400);
        ca_opts.CA_key(1);
        const Botan::X509_Certificate ca =
            Botan::X509::create_self_signed_cert(ca_opts, *ca_key, "SHA-256", rng);
        write(dir + "/botan_p256_ca.der", ca.BER_encode());
        Botan::X509_CA signer(ca, *ca_key, "SHA-256", rng);
        std::vector<Botan::CRL_Entry> entries;
        for (size_t i = 0; i < sizeof reasons / sizeof reasons[0]; i++) {
            Botan::X509_Cert_Options ee_opts("revoked " + std::to_string(i) +
                                             "/GB/Tessarn Test/Revoked");
            // All requests share ee_key; the subject's number tells them apart.
            const Botan::PKCS10_Request req =
                Botan::X509::create_cert_req(ee_opts, *ee_key, "SHA-256", rng);
            entries.emplace_back(signer.sign_request(req, rng, start, end), reasons[i]);
        }
        // new_crl gives an empty signed list, and update_crl signs a second one with the entries
        // added. Both are valid for 24 * 30 = 720 hours from now.
        const Botan::X509_CRL crl =
            signer.update_crl(signer.new_crl(rng, now, std::chrono::hours(24 * 30)), entries,
                              rng, now, std::chrono::hours(24 * 30));
        write(dir + "/botan_p256.der", crl.BER_encode());
        // Read back from the encoding, as a relying party would.
        const Botan::X509_CRL back(crl.BER_encode());
        std::ofstream out(dir + "/botan_expected.txt");
        out << "crl crl/botan_p256.der\n";
        // The cast makes the reason print as a number, and false selects lower-case hex for the
        // serial.
        for (const Botan::CRL_Entry &e : back.get_revoked())
            out << "revoked " << Botan::hex_encode(e.serial_number(), false) << " reason "
                << static_cast<unsigned>(e.reason_code()) << "\n";
        out << "end\n";
        if (!out)
            throw std::runtime_error("cannot write botan_expected.txt");
    } catch (const std::exception &e) {
        std::cerr << "botan_crl: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
