// Prints the verdict of Botan 2's path validation on one chain, for the
// differential corpus: "ok", or "fail:" and the status text in dashed
// lower-case words.
//   botan_verify <root.pem> <chain.pem> <check> <value>
// The chain file holds the leaf first, then the untrusted intermediates;
// check is "-", "host" or "ip" (value: the name or address to match), or
// "purpose" (value: "server" or "client"). The check time is fixed at
// 2027-01-01 00:00:00 UTC, inside every wide validity period of the corpus.
#include <botan/certstor.h>
#include <botan/data_src.h>
#include <botan/x509cert.h>
#include <botan/x509path.h>

#include <cctype>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

namespace {

std::vector<Botan::X509_Certificate> load(const std::string &path)
{
    Botan::DataSource_Stream in(path);
    std::vector<Botan::X509_Certificate> certs;
    while (!in.end_of_data()) {
        try {
            certs.emplace_back(in);
        } catch (const Botan::Decoding_Error &) {
            break;  // trailing text after the last certificate
        }
    }
    return certs;
}

std::string dashed(std::string s)
{
    while (!s.empty() && (s.back() == '.' || s.back() == ' '))
        s.pop_back();
    for (char &c : s)
        c = c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::cerr << "usage: botan_verify <root.pem> <chain.pem> <check> <value>\n";
        return 2;
    }
    const std::string check = argv[3], value = argv[4];
    try {
        Botan::Certificate_Store_In_Memory store;
        for (const auto &c : load(argv[1]))
            store.add_certificate(c);
        const std::vector<Botan::X509_Certificate> chain = load(argv[2]);
        std::string host;
        Botan::Usage_Type usage = Botan::Usage_Type::UNSPECIFIED;
        if (check == "host" || check == "ip")
            host = value;
        else if (check == "purpose")
            usage = value == "server" ? Botan::Usage_Type::TLS_SERVER_AUTH
                                      : Botan::Usage_Type::TLS_CLIENT_AUTH;
        const auto when = std::chrono::system_clock::from_time_t(1798761600);
        const Botan::Path_Validation_Restrictions restrictions;
        const Botan::Path_Validation_Result r =
            Botan::x509_path_validate(chain, restrictions, store, host, usage, when);
        if (r.successful_validation())
            std::cout << "ok\n";
        else
            std::cout << "fail:" << dashed(r.result_string()) << "\n";
    } catch (const std::exception &e) {
        std::cout << "fail:exception-" << dashed(e.what()) << "\n";
    }
    return 0;
}
