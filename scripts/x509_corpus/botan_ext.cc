// Writes the DER values Botan 2's Cert_Extension encoders give for
// extensions certtool cannot write, one per line: a label, the critical
// flag and the value in upper-case hex (test/vectors/x509/ext/botan_ext.txt).
// Built and run by scripts/x509_corpus/ext_regenerate.sh over Botan 2's
// static archive.
#include <botan/hex.h>
#include <botan/pkix_types.h>
#include <botan/x509_ext.h>

#include <iostream>
#include <string>

using namespace Botan;

static void emit(const std::string &label, Certificate_Extension *ext, bool critical = false)
{
    Extensions exts;
    exts.add(ext, critical);
    for (const auto &e : exts.extensions_raw())
        std::cout << label << ' ' << (e.second.second ? 1 : 0) << ' '
                  << hex_encode(e.second.first) << '\n';
}

int main()
{
    // email, URI, DNS, IP (in Botan's encoding order)
    AlternativeName alt("ca@issuer.example", "http://issuer.example/", "issuer.example",
                        "192.0.2.1");
    emit("issuerAltName", new Cert_Extension::Issuer_Alternative_Name(alt));
    emit("crlNumber", new Cert_Extension::CRL_Number(4660));
    emit("CRLReason", new Cert_Extension::CRL_ReasonCode(KEY_COMPROMISE));
    emit("CRLReason6", new Cert_Extension::CRL_ReasonCode(CERTIFICATE_HOLD));
    emit("certificatePolicies",
         new Cert_Extension::Certificate_Policies({OID("1.2.3.4"), OID("2.5.29.32.0")}));
    emit("subjectKeyIdentifier",
         new Cert_Extension::Subject_Key_ID(std::vector<uint8_t>{0x01, 0x0a, 0xff, 0x42}));
    return 0;
}
