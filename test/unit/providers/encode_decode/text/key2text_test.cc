// Text dumps of fixed keys of every family through the encoder framework,
// compared with the layouts written out from the keys' own numbers: GnuTLS
// key dumps (RSA, DSA, P-256, the ffdhe2048 prime), RFC 5114 (X9.42 DH),
// RFC 7748 and RFC 8032 (X25519, X448, Ed25519, Ed448), the ACVP key
// generation files (ML-DSA, ML-KEM, SLH-DSA), SP 800-186 (the explicit
// P-256 curve), GMP for a DH public value and libgcrypt for an SM2 point.
#include <gmp.h>

#include <functional>

#include "../../../../support/ec_curves.h"
#include "../../../../support/err_queue.h"
#include "crypto/ecx.h"
#include "../../../../../providers/encode_decode/codec_tables.h"
#include "../../../../../providers/encode_decode/encoder_rows_text.h"
#include "text_test_util.h"
#include "tessarn/proverr.h"
#include "tessarn/provider.h"

namespace {

using namespace texttest;

// b^e mod m with GMP, big-endian bytes.
Bytes gmp_powm(const Bytes &b, const Bytes &e, const Bytes &m)
{
    // The independent source for the DH public value: base, exponent and modulus go in as
    // big-endian bytes, and the result comes back the same way.
    mpz_t vb, ve, vm, r;
    mpz_inits(vb, ve, vm, r, nullptr);
    mpz_import(vb, b.size(), 1, 1, 1, 0, b.data());
    mpz_import(ve, e.size(), 1, 1, 1, 0, e.data());
    mpz_import(vm, m.size(), 1, 1, 1, 0, m.data());
    mpz_powm(r, vb, ve, vm);
    // Rounds the bit length up to whole bytes: 2041 bits give (2041 + 7) / 8 = 256. For a zero
    // result GMP reports one bit, so the buffer has one byte and the resize below empties it.
    Bytes out((mpz_sizeinbase(r, 2) + 7) / 8);
    size_t n = 0;
    mpz_export(out.data(), &n, 1, 1, 1, 0, r);
    // Cuts the buffer to what was written. The value has no leading zeros and can be shorter than
    // the modulus.
    out.resize(n);
    mpz_clears(vb, ve, vm, r, nullptr);
    return out;
}

// The key types of the text rows, in table order.
// clang-format off
const char *const kTextTypes[] = {
    "RSA", "RSA-PSS", "DH", "DHX", "DSA", "EC", "ED25519", "ED448", "X25519", "X448", "SM2",
    "ML-KEM-512", "ML-KEM-768", "ML-KEM-1024", "ML-DSA-44", "ML-DSA-65", "ML-DSA-87",
    "SLH-DSA-SHA2-128s", "SLH-DSA-SHA2-128f", "SLH-DSA-SHA2-192s", "SLH-DSA-SHA2-192f",
    "SLH-DSA-SHA2-256s", "SLH-DSA-SHA2-256f", "SLH-DSA-SHAKE-128s", "SLH-DSA-SHAKE-128f",
    "SLH-DSA-SHAKE-192s", "SLH-DSA-SHAKE-192f", "SLH-DSA-SHAKE-256s", "SLH-DSA-SHAKE-256f"};
// clang-format on

const nlohmann::json &acvp_first(const nlohmann::json &file, const std::string &set)
{
    // Returns the first test of the first group with this parameter set. The result is a reference
    // into file, so the loaded JSON has to outlive its use.
    for (const auto &g : file["testGroups"])
        if (g["parameterSet"] == set)
            return g["tests"][0];
    // A set that is not in the file fails the test. The file itself is returned because a
    // reference must refer to something.
    ADD_FAILURE() << set;
    return file;
}

// Builds the expected RSA text from the key's numbers, so no dump is stored as a literal. The
// RSA-PSS and three-prime cases extend these same two strings.
class TextEncoders : public EncoderTest {
  protected:
    static std::string rsa_private_text(const RsaNums &r, int bits)
    {
        // The order of the blocks is part of the layout. The words "2 primes" are fixed here, and
        // the three-prime case replaces them afterwards.
        return "Private-Key: (" + std::to_string(bits) + " bit, 2 primes)\n" +
               num("modulus:", r.n) + num("publicExponent:", r.e) + num("privateExponent:", r.d) +
               num("prime1:", r.p) + num("prime2:", r.q) + num("exponent1:", r.e1) +
               num("exponent2:", r.e2) + num("coefficient:", r.c);
    }
    static std::string rsa_public_text(const RsaNums &r, int bits)
    {
        // The labels differ from the private layout: "Modulus:" and "Exponent:" here, "modulus:"
        // and "publicExponent:" there. The comparison is exact, so the two cannot share a line.
        return "Public-Key: (" + std::to_string(bits) + " bit)\n" + num("Modulus:", r.n) +
               num("Exponent:", r.e);
    }
};

// key is a plain pointer that a Pkey in the test keeps alive, so the table must not outlive those
// variables. want is the whole output, not an excerpt.
struct TextCase {
    const char *name;
    EVP_PKEY *key;
    int selection;
    std::string want;
};

// One table: every key type with the selections that change its layout.
TEST_F(TextEncoders, FixedKeysPrintTheirLayouts)
{
    const RsaNums r1024 = rsa_nums("gnutls_keyinfo/rsa1024.txt");
    const RsaNums r512 = rsa_nums("gnutls_keyinfo/rsa512.txt");
    Pkey rsa1024 = rsa_key("RSA", r1024);
    Pkey rsa512 = rsa_key("RSA", r512);
    // The digest, the MGF1 digest and the salt length given here come back as lines of pss_lines
    // below. The key after it sets none of them and has to print that there are no restrictions.
    Pkey pss_restricted = rsa_key(
        "RSA-PSS", r1024,
        std::move(
            Params().str("digest", "SHA2-256").str("mgf1-digest", "SHA2-256").i("saltlen", 32)));
    Pkey pss_free = rsa_key("RSA-PSS", r512);

    // Wycheproof's three-prime key: the third prime, its exponent and its
    // coefficient follow the two-prime blocks.
    const auto three =
        load_json("wycheproof/rsa_three_primes_oaep_2048_sha1_mgf1sha1_test.json")["testGroups"][0]
                                                                                  ["privateKey"];
    // Filled by position, and all fields are byte strings. Swapping two of them would still
    // compile and give a broken key.
    const RsaNums r3 = {unhex(three["modulus"]),         unhex(three["publicExponent"]),
                        unhex(three["privateExponent"]), unhex(three["prime1"]),
                        unhex(three["prime2"]),          unhex(three["exponent1"]),
                        unhex(three["exponent2"]),       unhex(three["coefficient"])};
    // Each entry of otherPrimeInfos is an array without names: the prime, its exponent and its
    // coefficient, in that order.
    const Bytes r3_prime = unhex(three["otherPrimeInfos"][0][0]);
    const Bytes r3_exp = unhex(three["otherPrimeInfos"][0][1]);
    const Bytes r3_coeff = unhex(three["otherPrimeInfos"][0][2]);
    // The third prime's coefficient goes in as "rsa-coefficient2", one below its factor and
    // exponent, while the text prints it as "coefficient3:".
    Pkey rsa3 = rsa_key("RSA", r3,
                        std::move(Params()
                                      .bn("rsa-factor3", H(r3_prime))
                                      .bn("rsa-exponent3", H(r3_exp))
                                      .bn("rsa-coefficient2", H(r3_coeff))));
    std::string rsa3_text = rsa_private_text(r3, 2048);
    // The first match is in the header line, and the replacement has the same 8 characters. If the
    // header's wording changed, find would miss and replace would throw.
    rsa3_text.replace(rsa3_text.find("2 primes"), 8, "3 primes");
    rsa3_text +=
        num("prime3:", r3_prime) + num("exponent3:", r3_exp) + num("coefficient3:", r3_coeff);

    auto dsa = gnutls_dump("gnutls_keyinfo/dsa1024.txt");
    Pkey dsa_pair = dsa_key(dsa, true);
    // Shared by the private and the parameters case. The spaces inside the labels are part of the
    // expected output.
    const std::string dsa_params =
        num("P:   ", dsa["p"]) + num("Q:   ", dsa["q"]) + num("G:   ", dsa["g"]);

    // ffdhe2048 (RFC 7919) with a fixed private value; the public value
    // from GMP.
    auto ffdhe = gnutls_dump("gnutls_keyinfo/ffdhe2048.txt");
    // 33 bytes, far shorter than the 2048-bit prime, so the private and the public block have
    // clearly different lengths in the text.
    const Bytes dh_x = unhex("0123456789abcdeffedcba98765432100f1e2d3c4b5a69788796a5b4c3d2e1f0"
                             "55");
    // The dump's prime and generator serve this computation alone. The key below gets its group by
    // name.
    const Bytes dh_y = gmp_powm(ffdhe["generator"], dh_x, ffdhe["prime"]);
    Pkey dh_key = fromdata(
        "DH", std::move(Params().str("group", "ffdhe2048").bn("priv", H(dh_x)).bn("pub", H(dh_y))));
    // Built from the group name alone, so this object has neither a private nor a public value.
    Pkey dh_params = fromdata("DH", std::move(Params().str("group", "ffdhe2048")), kDomain);

    // RFC 5114 A.2 with the CAVS party's static key.
    std::map<std::string, std::string> a2;
    {
        std::ifstream in(TESSARN_TEST_VECTORS_DIR "/rfc5114/RFC5114.txt");
        std::string line;
        bool in_a2 = false;
        while (std::getline(in, line)) {
            // A line that starts with "[A." opens a section, and the flag stays on until the next
            // such line. Just the section whose heading contains "224-bit" is collected.
            if (line.rfind("[A.", 0) == 0)
                in_a2 = line.find("224-bit") != std::string::npos;
            auto eq = line.find(" = ");
            // Splits at " = ", three characters long: "P = AD10" is stored as key "P" with the
            // value "AD10". Lines without that separator are passed over.
            if (in_a2 && eq != std::string::npos)
                a2[line.substr(0, eq)] = line.substr(eq + 3);
        }
    }
    // The group goes in as plain numbers, with no name. The parameters case still expects "GROUP:
    // dh_2048_224", so the name has to be recognised from p, q and g.
    Pkey dhx_key = fromdata("DHX", std::move(Params()
                                                 .bn("p", a2["P"])
                                                 .bn("q", a2["Q"])
                                                 .bn("g", a2["G"])
                                                 .bn("priv", a2["XstatCAVS"])
                                                 .bn("pub", a2["YstatCAVS"])));

    auto p256 = gnutls_dump("gnutls_keyinfo/p256.txt");
    const Bytes ec_d = fixed(p256["private key"], 32);
    const Bytes ec_pub = cat({{4}, fixed(p256["x"], 32), fixed(p256["y"], 32)});
    Pkey ec_named = fromdata(
        "EC",
        std::move(Params().str("group", "prime256v1").bn("priv", H(ec_d)).oct("pub", ec_pub)));
    // The same curve and key numbers as ec_named. The "encoding" parameter alone makes the dump
    // list the curve's numbers in place of its OID and NIST names.
    Pkey ec_explicit = fromdata("EC", std::move(Params()
                                                    .str("group", "prime256v1")
                                                    .str("encoding", "explicit")
                                                    .bn("priv", H(ec_d))
                                                    .oct("pub", ec_pub)));
    const ec_curves::CurveParams &c = ec_curves::kP256;
    // SP 800-186 lists the seed of P-256's b.
    const Bytes p256_seed = unhex("c49d360886e704936a6678e1139d26b7819f7e90");
    // Used for P-256 and SM2 alike, since both have a 256-bit field and print the same strength.
    const std::string ec_hdr = "(256 bit field, 128 bit security level)\n";
    // The field order follows the layout: prime, both coefficients, generator, order, cofactor
    // and, last, the seed. The generator is written uncompressed, 1 + 32 + 32 = 65 bytes.
    const std::string explicit_params =
        "Field Type: prime-field\n" + num("Prime:", unhex(c.p)) + num("A:   ", unhex(c.a)) +
        num("B:   ", unhex(c.b)) +
        block("Generator (uncompressed):", cat({{4}, unhex(c.x), unhex(c.y)})) +
        num("Order: ", unhex(c.order)) + num("Cofactor: ", {1}) + block("Seed:", p256_seed);

    const Bytes sm2_d = unhex(kSm2Priv);
    const Bytes sm2_pub = gcrypt_sm2_public(sm2_d);
    Pkey sm2 = fromdata(
        "SM2", std::move(Params().str("group", "SM2").bn("priv", H(sm2_d)).oct("pub", sm2_pub)));

    // RFC 7748 6.1 and 6.2 (Alice), RFC 8032 7.1 test 1 and 7.4 "blank".
    struct Ecx {
        const char *type;
        Bytes priv, pub;
    };
    // The order matters: the case table addresses these entries and their keys by index, 0 for
    // X25519, 1 for X448, 2 for ED25519 and 3 for ED448. A new entry belongs at the end.
    const Ecx ecx[] = {
        {"X25519", unhex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"),
         unhex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a")},
        {"X448",
         unhex("9a8f4925d1519f5775cf46b04b5800d4ee9ee8bae8bc5565d498c28dd9c9baf5"
               "74a9419744897391006382a6f127ab1d9ac2d8c0a598726b"),
         unhex("9b08f7cc31b7e3e67d22d5aea121074a273bd2b83de09c63faa73d2c22c5d9bb"
               "c836647241d953d40c5b12da88120d53177f80e532c41fa0")},
        {"ED25519", unhex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"),
         unhex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a")},
        {"ED448",
         unhex("6c82a562cb808d10d632be89c8513ebf6c929f34ddfa8c9f63c9960ef6e348a3"
               "528c8a3fcc2f044e39a3fc5b94492f8f032e7549a20098f95b"),
         unhex("5fd7449b59b461fd2ce787ec616ad46a1da1342485a70e1f8a0ea75d80e96778"
               "edf124769b46c7061bd6783df1e50f6cd1fa1abeafe8256180")},
    };
    // Filled in the order of ecx, so index i is the same key in both.
    std::vector<Pkey> ecx_keys;
    for (const Ecx &k : ecx)
        ecx_keys.push_back(
            fromdata(k.type, std::move(Params().oct("priv", k.priv).oct("pub", k.pub))));

    const auto dsa_file = load_json("acvp/ML-DSA-keyGen-FIPS204.json");
    const auto kem_file = load_json("acvp/ML-KEM-keyGen-FIPS203.json");
    const auto slh_file = load_json("acvp/SLH-DSA-keyGen-FIPS205.json");
    const Bytes mldsa_pk = unhex(acvp_first(dsa_file, "ML-DSA-44")["pk"]);
    const Bytes mlkem_ek = unhex(acvp_first(kem_file, "ML-KEM-512")["ek"]);
    const Bytes slh_sk = unhex(acvp_first(slh_file, "SLH-DSA-SHA2-128s")["sk"]);
    const Bytes slh_pk = unhex(acvp_first(slh_file, "SLH-DSA-SHA2-128s")["pk"]);
    // This key and the ML-KEM one are built from the public part alone, so their cases ask for
    // kPub. The SLH-DSA key has both parts and is printed as a private key.
    Pkey mldsa = fromdata("ML-DSA-44", std::move(Params().oct("pub", mldsa_pk)), kPub);
    Pkey mlkem = fromdata("ML-KEM-512", std::move(Params().oct("pub", mlkem_ek)), kPub);
    Pkey slh =
        fromdata("SLH-DSA-SHA2-128s", std::move(Params().oct("priv", slh_sk).oct("pub", slh_pk)));

    // The first three values repeat what pss_restricted was given. The trailer field was not set
    // there, so it has to print as the default.
    const std::string pss_lines = "PSS parameter restrictions:\n"
                                  "  Hash Algorithm: SHA2-256\n"
                                  "  Mask Algorithm: MGF1 with SHA2-256\n"
                                  "  Minimum Salt Length: 32\n"
                                  "  Trailer Field: 0x1 (default)\n";
    // The highest part selected picks the heading, and the other parts add or drop blocks. DSA
    // with kPub prints no P, Q and G, with kDomain nothing else, and with kAll everything. P-256
    // with kPub leaves out the curve names, which return once kDomain is added.
    const TextCase cases[] = {
        {"RSA-1024 private", rsa1024.get(), kAll, rsa_private_text(r1024, 1024)},
        {"RSA-1024 public", rsa1024.get(), kPub, rsa_public_text(r1024, 1024)},
        {"RSA three primes", rsa3.get(), kPriv, rsa3_text},
        {"RSA-512 private", rsa512.get(), kPriv | kPub, rsa_private_text(r512, 512)},
        {"RSA-PSS restricted", pss_restricted.get(), kAll,
         rsa_private_text(r1024, 1024) + pss_lines},
        {"RSA-PSS restricted public", pss_restricted.get(), kPub | kOther,
         rsa_public_text(r1024, 1024) + pss_lines},
        {"RSA-PSS free", pss_free.get(), kPub | kOther,
         rsa_public_text(r512, 512) + "No PSS parameter restrictions\n"},
        {"DSA private", dsa_pair.get(), kAll,
         "Private-Key: (1024 bit)\n" + num("priv:", dsa["private key"]) +
             num("pub: ", dsa["public key"]) + dsa_params},
        {"DSA public", dsa_pair.get(), kPub,
         "Public-Key: (1024 bit)\n" + num("pub: ", dsa["public key"])},
        {"DSA parameters", dsa_pair.get(), kDomain, "DSA-Parameters: (1024 bit)\n" + dsa_params},
        {"DH ffdhe2048 private", dh_key.get(), kAll,
         "DH Private-Key: (2048 bit)\n" + num("private-key:", dh_x) + num("public-key:", dh_y) +
             "GROUP: ffdhe2048\n"},
        {"DH ffdhe2048 public", dh_key.get(), kPub,
         "DH Public-Key: (2048 bit)\n" + num("public-key:", dh_y)},
        {"DH ffdhe2048 parameters", dh_params.get(), kDomain,
         "DH Parameters: (2048 bit)\nGROUP: ffdhe2048\n"},
        {"DHX private", dhx_key.get(), kPriv | kPub,
         "DH Private-Key: (2048 bit)\n" + num("private-key:", unhex(a2["XstatCAVS"])) +
             num("public-key:", unhex(a2["YstatCAVS"]))},
        {"DHX parameters", dhx_key.get(), kDomain,
         "DH Parameters: (2048 bit)\nGROUP: dh_2048_224\n"},
        {"P-256 private", ec_named.get(), kAll,
         "Private-Key: " + ec_hdr + block("priv:", ec_d) + block("pub:", ec_pub) +
             "ASN1 OID: prime256v1\nNIST CURVE: P-256\n"},
        {"P-256 public", ec_named.get(), kPub, "Public-Key: " + ec_hdr + block("pub:", ec_pub)},
        {"P-256 public and parameters", ec_named.get(), kPub | kDomain | kOther,
         "Public-Key: " + ec_hdr + block("pub:", ec_pub) +
             "ASN1 OID: prime256v1\nNIST CURVE: P-256\n"},
        {"P-256 explicit parameters", ec_explicit.get(), kDomain,
         "EC-Parameters: " + ec_hdr + explicit_params},
        {"SM2 private", sm2.get(), kAll,
         "Private-Key: " + ec_hdr + block("priv:", sm2_d) + block("pub:", sm2_pub) +
             "ASN1 OID: SM2\n"},
        {"SM2 parameters", sm2.get(), kDomain, "ASN1 OID: SM2\n"},
        {"X25519 private", ecx_keys[0].get(), kPriv | kPub,
         "X25519 Private-Key:\n" + block("priv:", ecx[0].priv) + block("pub:", ecx[0].pub)},
        {"X25519 public", ecx_keys[0].get(), kPub,
         "X25519 Public-Key:\n" + block("pub:", ecx[0].pub)},
        {"X448 private", ecx_keys[1].get(), kAll,
         "X448 Private-Key:\n" + block("priv:", ecx[1].priv) + block("pub:", ecx[1].pub)},
        {"ED25519 private", ecx_keys[2].get(), kAll,
         "ED25519 Private-Key:\n" + block("priv:", ecx[2].priv) + block("pub:", ecx[2].pub)},
        {"ED448 public", ecx_keys[3].get(), kPub,
         "ED448 Public-Key:\n" + block("pub:", ecx[3].pub)},
        {"ML-DSA-44 public", mldsa.get(), kPub,
         "ML-DSA-44 Public-Key:\n" + block("pub:", mldsa_pk)},
        {"ML-KEM-512 public", mlkem.get(), kPub,
         "ML-KEM-512 Public-Key:\n" + block("ek:", mlkem_ek)},
        {"SLH-DSA private", slh.get(), kAll,
         "SLH-DSA-SHA2-128s Private-Key:\n" + block("priv:", slh_sk) + block("pub:", slh_pk)},
    };
    for (const TextCase &tc : cases) {
        // A key that could not be built ends the whole test here, while a wrong text lets the
        // remaining cases run.
        ASSERT_NE(tc.key, nullptr) << tc.name;
        const Output out = encode(tc.key, tc.selection, "TEXT");
        EXPECT_TRUE(out.ok) << tc.name;
        EXPECT_EQ(out.data, tc.want) << tc.name;
    }
}

// A selection with nothing to print, a missing private part, and a key
// handed over as parameters are refused with one error and write nothing.
TEST_F(TextEncoders, RefusalsWriteNothing)
{
    Pkey dh_params = fromdata("DH", std::move(Params().str("group", "ffdhe2048")), kDomain);
    const Bytes x_pub = unhex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    Pkey x25519_pub = fromdata("X25519", std::move(Params().oct("pub", x_pub)), kPub);
    auto dsa = gnutls_dump("gnutls_keyinfo/dsa1024.txt");
    // Made without the private value but with the domain parameters, so a request for the private
    // part is the one that cannot be met.
    Pkey dsa_pub = dsa_key(dsa, false, kPub | kDomain);
    struct Refusal {
        const char *name;
        EVP_PKEY *key;
        int selection;
        int reason;
    };
    // Two kinds of refusal: kOther alone selects nothing these types can print, and the remaining
    // cases ask for a part the key lacks. For DSA with kPriv | kPub the public value is there, yet
    // the encoder must not fall back to printing just that.
    const Refusal cases[] = {
        {"DH other parameters only", dh_params.get(), kOther, PROV_R_UNSUPPORTED_SELECTION},
        {"DSA other parameters only", dsa_pub.get(), kOther, PROV_R_UNSUPPORTED_SELECTION},
        {"DH private of parameters", dh_params.get(), kPriv, PROV_R_NOT_A_PRIVATE_KEY},
        {"DH public of parameters", dh_params.get(), kPub, PROV_R_NOT_A_PUBLIC_KEY},
        {"DSA private of a public key", dsa_pub.get(), kPriv | kPub, PROV_R_NOT_A_PRIVATE_KEY},
        {"X25519 private of a public key", x25519_pub.get(), kPriv, PROV_R_NOT_A_PRIVATE_KEY},
    };
    for (const Refusal &r : cases) {
        // Without this, a reason left over from an earlier case could satisfy the check of this
        // one.
        ERR_clear_error();
        const Output out = encode(r.key, r.selection, "TEXT");
        EXPECT_FALSE(out.ok) << r.name;
        EXPECT_EQ(out.data, "") << r.name;
        EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_PROV, r.reason)) << r.name;
    }

    // A key given as a parameter array instead of an object.
    const TSRN_DISPATCH_ENTRY *tables[] = {
        tsrn_rsa_to_text_encoder_functions, tsrn_ec_to_blob_encoder_functions,
        tsrn_rsa_to_msblob_encoder_functions, tsrn_dsa_to_pvk_encoder_functions};
    // The entry carries no data because its content plays no part: being given an array at all is
    // what has to be refused.
    const TSRN_PARAM abstract[] = {{"n", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
                                   {nullptr, 0, nullptr, 0, 0}};
    for (const TSRN_DISPATCH_ENTRY *t : tables) {
        TSRN_encoder_encode_fn *enc = nullptr;
        // t is the loop's own copy of the pointer, so moving it along leaves the tables array as
        // it was.
        for (; t->function_id != 0; t++)
            if (t->function_id == TSRN_FUNC_ENCODER_ENCODE)
                enc = reinterpret_cast<TSRN_encoder_encode_fn *>(t->function);
        ASSERT_NE(enc, nullptr);
        ERR_clear_error();
        // Context and output are null as well, so the array has to be refused before either of
        // them is used.
        EXPECT_EQ(enc(nullptr, nullptr, nullptr, abstract, kAll, nullptr, nullptr), 0);
        // Just the low 20 bits of the constant are handed to the check as the reason.
        EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT & 0xFFFFF));
    }
}

// The text rows lead both tables in key-type order; the point-blob rows
// (EC, then SM2) come before the key-blob and PVK rows (RSA msblob, RSA pvk,
// DSA msblob, DSA pvk). The two tables differ only in "provider=".
TEST(EncoderTableRows, TextBlobAndMsRowsInOrder)
{
    // impl identifies the row while the table is searched; names and props are then compared with
    // the row found.
    struct Later {
        const char *names, *props;
        const TSRN_DISPATCH_ENTRY *impl;
    };
    const Later later[] = {
        {"EC", ",fips=yes,output=blob", tsrn_ec_to_blob_encoder_functions},
        {"SM2", ",fips=no,output=blob", tsrn_sm2_to_blob_encoder_functions},
        {"RSA", ",fips=yes,output=msblob", tsrn_rsa_to_msblob_encoder_functions},
        {"RSA", ",fips=yes,output=pvk", tsrn_rsa_to_pvk_encoder_functions},
        {"DSA", ",fips=yes,output=msblob", tsrn_dsa_to_msblob_encoder_functions},
        {"DSA", ",fips=yes,output=pvk", tsrn_dsa_to_pvk_encoder_functions},
    };
    const std::pair<const TSRN_ALGORITHM_ROW *, std::string> tables[] = {
        {tsrn_deflt_encoder, "provider=default"}, {tsrn_base_encoder, "provider=base"}};
    for (const auto &[table, prov] : tables) {
        // 29 is the length of kTextTypes: 11 classic types, 6 ML-KEM and ML-DSA sets and 12
        // SLH-DSA sets. A new text row means changing the list, this bound and the start of pos
        // below.
        for (size_t i = 0; i < 29; i++) {
            EXPECT_STREQ(table[i].algorithm_names, kTextTypes[i]) << i;
            // SM2 is the one text type marked fips=no, so its base row reads
            // "provider=base,fips=no,output=text".
            const std::string fips = std::string(kTextTypes[i]) == "SM2" ? "no" : "yes";
            EXPECT_EQ(table[i].property_definition, prov + ",fips=" + fips + ",output=text");
            EXPECT_EQ(table[i].algorithm_description, nullptr);
            // Row i of the base table has to point to the same functions as row i of the default
            // table, not to a copy of them.
            EXPECT_EQ(table[i].implementation, table == tsrn_base_encoder
                                                   ? tsrn_deflt_encoder[i].implementation
                                                   : table[i].implementation);
        }
        // Looks for the later rows as an ordered subsequence, starting right after the text rows.
        // Other rows may stand in between and are skipped.
        size_t next = 0, pos = 29;
        for (; table[pos].algorithm_names != nullptr && next < std::size(later); pos++) {
            if (table[pos].implementation != later[next].impl)
                continue;
            EXPECT_STREQ(table[pos].algorithm_names, later[next].names);
            EXPECT_EQ(table[pos].property_definition, prov + later[next].props);
            next++;
        }
        // Catches a missing or misplaced row. If SM2's blob row came before EC's, it would be
        // skipped while EC is awaited, and next would stop at 1 instead of 6.
        EXPECT_EQ(next, std::size(later)) << prov;
    }
}

// The text rows of both built-in providers are found for every key type,
// and a key of the default provider prints through the base provider's
// encoder (exported into it) exactly as through its own.
TEST_F(TextEncoders, RowsOfBothProviders)
{
    // Loaded into the same library context as the default provider, so the "provider=" part of
    // each query decides whose row is found.
    TSRN_PROVIDER *base = TSRN_PROVIDER_load(libctx, "base");
    ASSERT_NE(base, nullptr);
    for (const char *t : kTextTypes)
        for (const char *prov : {"provider=default,output=text", "provider=base,output=text"}) {
            TSRN_ENCODER *e = TSRN_ENCODER_fetch(libctx, t, prov);
            EXPECT_NE(e, nullptr) << t << " " << prov;
            TSRN_ENCODER_free(e);
        }
    // Both SM2 text rows say fips=no, so this query must find nothing even with two providers
    // loaded.
    TSRN_ENCODER *sm2_fips = TSRN_ENCODER_fetch(libctx, "SM2", "output=text,fips=yes");
    EXPECT_EQ(sm2_fips, nullptr);
    TSRN_ENCODER_free(sm2_fips);
    // The fetch that found nothing may have queued an error, which is dropped before the import
    // steps.
    ERR_clear_error();

    // The shared importer builds a key of the type from an exported array.
    const Bytes priv = unhex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    Pkey ed = fromdata("ED25519", std::move(Params().oct("priv", priv)));
    void *(*import_object)(void *, int, const TSRN_PARAM *) = nullptr;
    void (*free_object)(void *) = nullptr;
    // One pass picks up both functions. An object from the first has to be released with the
    // second.
    for (const TSRN_DISPATCH_ENTRY *t = tsrn_ed25519_to_text_encoder_functions; t->function_id;
         t++) {
        if (t->function_id == TSRN_FUNC_ENCODER_IMPORT_OBJECT)
            import_object = reinterpret_cast<decltype(import_object)>(t->function);
        if (t->function_id == TSRN_FUNC_ENCODER_FREE_OBJECT)
            free_object = reinterpret_cast<decltype(free_object)>(t->function);
    }
    ASSERT_NE(import_object, nullptr);
    ASSERT_NE(free_object, nullptr);
    // Carries the import function, its provider context and the result through the single void
    // pointer that the export callback gets.
    struct Import {
        void *(*fn)(void *, int, const TSRN_PARAM *);
        // This is the base provider's context, although the key itself lives in the default
        // provider; the import therefore crosses from one to the other.
        void *provctx;
        void *obj;
    } imp{import_object, TSRN_PROVIDER_get0_provider_ctx(base), nullptr};
    // The lambda captures nothing, so it converts to a plain function pointer. It imports while
    // the exported array is at hand, and returning 0 for a null object reports a failed import to
    // the export call.
    auto cb = [](const TSRN_PARAM params[], void *arg) {
        auto *i = static_cast<Import *>(arg);
        i->obj = i->fn(i->provctx, kAll, params);
        return i->obj != nullptr ? 1 : 0;
    };
    ASSERT_EQ(EVP_PKEY_export(ed.get(), kAll, cb, &imp), 1);
    void *obj = imp.obj;
    ASSERT_NE(obj, nullptr);
    // Looks inside the imported object to show that the 32 private bytes arrived unchanged, not
    // merely that some object was made.
    EXPECT_EQ(Bytes(static_cast<ECX_KEY *>(obj)->private_key,
                    static_cast<ECX_KEY *>(obj)->private_key + 32),
              priv);
    // The object was made with the base provider's context, so it is freed before that provider is
    // unloaded.
    free_object(obj);
    TSRN_PROVIDER_unload(base);
}

}  // namespace
