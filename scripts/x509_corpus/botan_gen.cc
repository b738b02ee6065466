// Writes a small set of DER certificates made by an independent library:
// for each key type a self-signed CA and an end-entity certificate it signs.
//   botan_gen <output folder>
#include <botan/auto_rng.h>
#include <botan/pk_algs.h>
#include <botan/pkcs10.h>
#include <botan/x509_ca.h>
#include <botan/x509self.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each row yields one CA and one end-entity certificate. The same algo and params make both keys,
// and hash serves all three signatures: the CA's own, the request's and the issued certificate's.
struct Kind {
    const char *name;  // file name stem
    const char *algo;  // key algorithm
    const char *params;
    const char *hash;
    const char *padding;  // empty: the algorithm's default
};

const Kind kKinds[] = {
    {"botan_rsa2048", "RSA", "2048", "SHA-256", ""},
    {"botan_rsa3072", "RSA", "3072", "SHA-384", ""},
    {"botan_rsapss", "RSA", "2048", "SHA-256", "EMSA4(SHA-256)"},
    {"botan_p256", "ECDSA", "secp256r1", "SHA-256", ""},
    {"botan_p384", "ECDSA", "secp384r1", "SHA-384", ""},
    {"botan_p521", "ECDSA", "secp521r1", "SHA-512", ""},
    {"botan_ed25519", "Ed25519", "", "SHA-512", ""},
    {"botan_dsa", "DSA", "dsa/botan/2048", "SHA-256", ""},
};

// A folder that does not exist makes the open fail; the write then does nothing and the check
// throws, which main reports and turns into exit status 1.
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
        std::cerr << "usage: botan_gen <folder>\n";
        return 2;
    }
    const std::string dir = argv[1];
    Botan::AutoSeeded_RNG rng;
    const auto now = std::chrono::system_clock::now();
    const Botan::X509_Time start(now);
    // Only the end-entity certificate takes this window of 365 days; the CA's lifetime is the
    // second argument of its options.
    const Botan::X509_Time end(now + std::chrono::hours(24 * 365));
    try {
        for (const Kind &k : kKinds) {
            auto ca_key = Botan::create_private_key(k.algo, rng, k.params);
            auto ee_key = Botan::create_private_key(k.algo, rng, k.params);
            // The string is split at slashes into common name, country, organization and
            // organizational unit. The lifetime is in seconds: 3650 * 86400 = 315360000, ten years
            // of 365 days.
            Botan::X509_Cert_Options ca_opts("Botan Corpus CA/GB/Tessarn Test/Peers", 3650 * 86400);
            ca_opts.CA_key(1);
            ca_opts.email = "ca@peer.example";
            // An empty string starts with its terminating zero, so only the botan_rsapss row sets
            // a scheme.
            if (*k.padding)
                ca_opts.set_padding_scheme(k.padding);
            const Botan::X509_Certificate ca =
                Botan::X509::create_self_signed_cert(ca_opts, *ca_key, k.hash, rng);
            write(dir + "/" + k.name + "_ca.der", ca.BER_encode());

            Botan::X509_Cert_Options ee_opts("peer.corpus.example/GB/Tessarn Test/Servers");
            ee_opts.dns = "peer.corpus.example";
            ee_opts.more_dns.push_back("alt.peer.corpus.example");
            ee_opts.ip = "198.51.100.7";
            ee_opts.uri = "https://peer.corpus.example/";
            ee_opts.email = "ops@peer.corpus.example";
            ee_opts.add_constraints(Botan::Key_Constraints(Botan::DIGITAL_SIGNATURE));
            ee_opts.add_ex_constraint("PKIX.ServerAuth");
            ee_opts.add_ex_constraint("PKIX.ClientAuth");
            if (*k.padding)
                ee_opts.set_padding_scheme(k.padding);
            // The end entity's own key signs the request, which carries the names and usage
            // constraints as requested extensions.
            const Botan::PKCS10_Request req = Botan::X509::create_cert_req(ee_opts, *ee_key, k.hash, rng);
            // The signer does not see ca_opts, so the padding is handed over again; without it the
            // issued certificate would get the algorithm's default.
            std::map<std::string, std::string> ca_params;
            if (*k.padding)
                ca_params["padding"] = k.padding;
            Botan::X509_CA signer(ca, *ca_key, ca_params, k.hash, rng);
            // A PKCS#10 request has no validity period, so the dates are given at signing.
            const Botan::X509_Certificate ee = signer.sign_request(req, rng, start, end);
            write(dir + "/" + k.name + "_ee.der", ee.BER_encode());
        }
    } catch (const std::exception &e) {
        std::cerr << "botan_gen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
