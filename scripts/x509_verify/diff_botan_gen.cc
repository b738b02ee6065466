// Writes the chains of the differential corpus that certtool cannot make:
// name constraints on URIs and on directory names. For each key type: a
// root, one intermediate per constraint type (permitted and excluded
// subtrees), and leaves inside, outside and in the excluded part. PEM files:
//   <kt>_root.pem                  the root
//   <kt>_<case>.chain.pem          leaf first, then its intermediate
//   diff_botan_gen <output folder>
#include <botan/auto_rng.h>
#include <botan/der_enc.h>
#include <botan/pk_algs.h>
#include <botan/pkcs10.h>
#include <botan/pubkey.h>
#include <botan/x509_ca.h>
#include <botan/x509_ext.h>
#include <botan/x509self.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// One row gives a root and, below it, a chain for each leaf in kConstrained; every key in those
// chains has the row's algorithm and parameters.
struct Kind {
    const char *name;
    const char *algo;
    const char *params;
    const char *hash;
};

const Kind kKinds[] = {
    {"botan_rsa", "RSA", "2048", "SHA-256"},
    {"botan_p256", "ECDSA", "secp256r1", "SHA-256"},
    {"botan_ed25519", "Ed25519", "", "SHA-512"},
};

using Clock = std::chrono::system_clock;

// 2020-01-01 and 2095-01-01, the wide validity period of the whole corpus.
Clock::time_point at_year(int year)
{
    // The fields are set by position: midnight, day 1, month 0 (January), and years counted from
    // 1900, so 2020 is stored as 120 and 2095 as 195. The last two members are the platform's
    // offset and zone name, so the list depends on that layout of std::tm.
    const std::tm tm{0, 0, 0, 1, 0, year - 1900, 0, 0, 0, 0, nullptr};
    std::tm copy = tm;
    // timegm reads the fields as UTC, which keeps the dates independent of the local time zone. It
    // may normalise its argument, hence the copy that is not const.
    return Clock::from_time_t(timegm(&copy));
}

// Certificates are written in the order given, so callers decide what comes first in a chain file.
void write_pem(const std::string &path, const std::vector<Botan::X509_Certificate> &certs)
{
    std::ofstream out(path);
    for (const auto &c : certs)
        out << c.PEM_encode();
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

struct Leaf {
    const char *name;  // case name
    const char *dn;    // subject
    const char *uri;   // subject alternative URI, or empty
};

// One intermediate with the subtrees it permits and excludes, and the leaves to issue under it.
// Subtree strings need a "URI:" or "DN:" prefix, which encode_subtree cuts off.
struct Constrained {
    const char *name;  // intermediate name
    std::vector<const char *> permitted;
    std::vector<const char *> excluded;
    std::vector<Leaf> leaves;
};

// A name-constraints extension written from its DER value: the library's
// own extension class only decodes.
class RawExtension final : public Botan::Certificate_Extension {
public:
    RawExtension(const Botan::OID &oid, std::vector<uint8_t> der) : oid_(oid), der_(std::move(der)) {}
    Botan::OID oid_of() const override { return oid_; }
    std::string oid_name() const override { return "X509v3.NameConstraints"; }
    // The copy is a separate object with its own bytes, so each extension set can own and delete
    // the one it holds.
    Botan::Certificate_Extension *copy() const override { return new RawExtension(oid_, der_); }

private:
    // The bytes go out unchanged, so der_ must already be the complete DER value of the extension.
    std::vector<uint8_t> encode_inner() const override { return der_; }
    void decode_inner(const std::vector<uint8_t> &der) override { der_ = der; }
    void contents_to(Botan::Data_Store &, Botan::Data_Store &) const override {}
    Botan::OID oid_;
    std::vector<uint8_t> der_;
};

// "URI:host" is a uniformResourceIdentifier [6], "DN:C=..,O=.." a
// directoryName [4] (attributes in the given order).
Botan::X509_DN dn_of(const std::string &text);

// Writes one GeneralSubtree. Its minimum field is left out because it has the default 0, which DER
// does not encode.
void encode_subtree(Botan::DER_Encoder &enc, const std::string &base)
{
    enc.start_cons(Botan::SEQUENCE);
    if (base.rfind("URI:", 0) == 0) {
        // The tag replaces the string's own (implicit tagging), so the content is the bare text:
        // "URI:.diff.example" is written as ".diff.example".
        enc.add_object(Botan::ASN1_Tag(6), Botan::CONTEXT_SPECIFIC, base.substr(4));
    } else {
        // A directory name is a CHOICE, which cannot be tagged implicitly, so the whole name is
        // wrapped in an explicit [4]. Any base without "URI:" ends up here and loses its first
        // three characters.
        enc.start_explicit(4);
        enc.encode(dn_of(base.substr(3)));
        enc.end_explicit();
    }
    enc.end_cons();
}

// Builds the NameConstraints sequence: the permitted subtrees under [0], then the excluded ones
// under [1]. Both wrappers are written even for an empty list, which the standard does not allow,
// so each row needs at least one entry of both kinds.
std::vector<uint8_t> constraints_der(const Constrained &c)
{
    std::vector<uint8_t> out;
    Botan::DER_Encoder enc(out);
    enc.start_cons(Botan::SEQUENCE);
    enc.start_cons(Botan::ASN1_Tag(0), Botan::CONTEXT_SPECIFIC);
    for (const char *s : c.permitted)
        encode_subtree(enc, s);
    enc.end_cons();
    enc.start_cons(Botan::ASN1_Tag(1), Botan::CONTEXT_SPECIFIC);
    for (const char *s : c.excluded)
        encode_subtree(enc, s);
    enc.end_cons();
    enc.end_cons();
    return out;
}

const std::vector<Constrained> kConstrained = {
    {"ica_nc_uri",
     {"URI:.diff.example"},
     {"URI:bad.diff.example"},
     {{"nc_uri_ok", "C=GB,O=Tessarn Diff,CN=NC URI Leaf", "https://www.diff.example/a"},
      {"nc_uri_outside", "C=GB,O=Tessarn Diff,CN=NC URI Leaf", "https://www.other.example/a"},
      {"nc_uri_excluded", "C=GB,O=Tessarn Diff,CN=NC URI Leaf", "https://bad.diff.example/a"}}},
    {"ica_nc_dn",
     {"DN:C=GB,O=Tessarn Diff"},
     {"DN:C=GB,O=Tessarn Diff,OU=Excluded"},
     {{"nc_dn_ok", "C=GB,O=Tessarn Diff,OU=Inside,CN=NC DN Leaf", ""},
      {"nc_dn_outside", "C=GB,O=Tessarn Other,CN=NC DN Leaf", ""},
      {"nc_dn_excluded", "C=GB,O=Tessarn Diff,OU=Excluded,CN=NC DN Leaf", ""}}},
};

// Splits at commas, then at the first equals sign of each part. For "C=GB,O=Tessarn Diff" the
// first part ends at 4 and the next starts at 5; the last finds no comma, ends at 19 and sets
// start to 20, which stops the loop. There is no escaping, so a value cannot contain a comma.
Botan::X509_DN dn_of(const std::string &text)
{
    Botan::X509_DN dn;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string part = text.substr(start, end - start);
        const size_t eq = part.find('=');
        // deref_info_field turns the short key, such as "C" or "O", into the library's long
        // attribute name.
        dn.add_attribute(Botan::X509_DN::deref_info_field(part.substr(0, eq)), part.substr(eq + 1));
        start = end + 1;
    }
    return dn;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: diff_botan_gen <folder>\n";
        return 2;
    }
    const std::string dir = argv[1];
    Botan::AutoSeeded_RNG rng;
    const Botan::X509_Time start(at_year(2020));
    const Botan::X509_Time end(at_year(2095));
    try {
        for (const Kind &k : kKinds) {
            auto root_key = Botan::create_private_key(k.algo, rng, k.params);
            Botan::X509_Cert_Options root_opts("Diff Botan Root/GB/Tessarn Diff/Roots");
            root_opts.start = start;
            root_opts.end = end;
            root_opts.CA_key();
            const Botan::X509_Certificate root =
                Botan::X509::create_self_signed_cert(root_opts, *root_key, k.hash, rng);
            write_pem(dir + "/" + k.name + "_root.pem", {root});
            Botan::X509_CA root_ca(root, *root_key, k.hash, rng);

            for (const Constrained &c : kConstrained) {
                auto ica_key = Botan::create_private_key(k.algo, rng, k.params);
                Botan::X509_Cert_Options ica_opts(std::string("Diff Botan ") + c.name +
                                                  "/GB/Tessarn Diff/Intermediates");
                ica_opts.CA_key();
                // The extension set takes ownership of the new object. The constraint is marked
                // critical, as RFC 5280 requires of a CA.
                ica_opts.extensions.add(
                    new RawExtension(Botan::OID("2.5.29.30"), constraints_der(c)), true);
                const auto ica_req = Botan::X509::create_cert_req(ica_opts, *ica_key, k.hash, rng);
                const Botan::X509_Certificate ica = root_ca.sign_request(ica_req, rng, start, end);

                for (const Leaf &l : c.leaves) {
                    // The leaf's subject is written attribute by attribute,
                    // so it is signed directly rather than from a request.
                    auto leaf_key = Botan::create_private_key(k.algo, rng, k.params);
                    Botan::Extensions exts;
                    // These two are critical: the leaf is no CA and its key may only sign. The
                    // extended usage that follows is TLS server authentication and is not
                    // critical.
                    exts.add(new Botan::Cert_Extension::Basic_Constraints(false), true);
                    exts.add(new Botan::Cert_Extension::Key_Usage(
                                 Botan::Key_Constraints(Botan::DIGITAL_SIGNATURE)),
                             true);
                    exts.add(new Botan::Cert_Extension::Extended_Key_Usage(
                        std::vector<Botan::OID>{Botan::OID("1.3.6.1.5.5.7.3.1")}));
                    // The directory name rows have no URI, so their leaves carry no alternative
                    // name and are judged by the subject alone.
                    if (*l.uri)
                        exts.add(new Botan::Cert_Extension::Subject_Alternative_Name(
                            Botan::AlternativeName("", l.uri)));
                    // Names the intermediate's key by its identifier, which helps a verifier link
                    // the leaf to its issuer.
                    exts.add(new Botan::Cert_Extension::Authority_Key_ID(
                        ica.subject_key_id()));
                    // choose_sig_format fills sig_alg as well as returning the signer, so it has
                    // to run before make_cert, which writes that algorithm into the leaf. The key
                    // is the intermediate's, not the leaf's.
                    Botan::AlgorithmIdentifier sig_alg;
                    std::unique_ptr<Botan::PK_Signer> signer(
                        Botan::choose_sig_format(*ica_key, rng, k.hash, sig_alg));
                    const Botan::X509_Certificate leaf = Botan::X509_CA::make_cert(
                        signer.get(), rng, sig_alg, leaf_key->subject_public_key(), start, end,
                        ica.subject_dn(), dn_of(l.dn), exts);
                    // The root is not in the chain file; it stands in its own PEM file as the
                    // trust anchor.
                    write_pem(dir + "/" + k.name + "_" + l.name + ".chain.pem", {leaf, ica});
                }
            }
        }
    } catch (const std::exception &e) {
        std::cerr << "diff_botan_gen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
