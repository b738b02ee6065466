// Certificate comparison and lists, the private-key check, the Suite B
// rules, the two printers, signature checks over the corpus, and the test
// data loaders.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../cert/x509_corpus.h"
#include "store_test_util.h"
#include "tessarn/asn1.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/objects.h"
#include "tessarn/pem.h"
#include "tessarn/x509.h"
#include "tessarn/x509_vfy.h"
#include "testutil.h"

namespace {

using x509_corpus::Bytes;

// Certificates, keys and CRLs are loaded from the test vectors, and the library's comparison,
// list, key-match, Suite B, printing and verification functions are run on them. Paths start at
// vector_path(); DER goes through decode(), while PEM goes through store_cert() and store_key().
// The loaders hand ownership to the test, which frees the objects itself or gives them to a
// CertStack. Most of the care needed is in the reference counts: a certificate put in a stack
// needs a reference of its own if the test also frees it. Checks on an error reason clear the
// queue first.
std::string vector_path(const std::string &rel)
{
    return std::string(TESSARN_TEST_VECTORS_DIR "/") + rel;
}

// Binary mode keeps the bytes as stored, which the loader test relies on when it compares joined
// lines with the file. A file that cannot be opened gives an empty string.
std::string read_text(const std::string &rel)
{
    std::ifstream f(vector_path(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Returns a certificate owned by the caller, or null if the DER does not decode; the tests assert
// on it.
X509 *decode(const Bytes &der)
{
    const unsigned char *p = der.data();
    return store_test::with_key(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

X509 *corpus_cert(const std::string &file)
{
    return decode(x509_corpus::named(file).der);
}

// "x509_store/NAME.cert.pem" and "x509_store/NAME.key.pem".
X509 *store_cert(const std::string &name)
{
    const std::string pem = read_text("x509_store/" + name + ".cert.pem");
    // The memory BIO reads straight from pem without copying it, so the string has to outlive the
    // BIO.
    BIO *b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509 *x = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    return store_test::with_key(x);
}

EVP_PKEY *store_key(const std::string &name)
{
    const std::string pem = read_text("x509_store/" + name + ".key.pem");
    BIO *b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    // Neither a callback nor a passphrase is given, as the key files are meant to be read without
    // one. The caller owns the key.
    EVP_PKEY *k = PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    return k;
}

// Frees the stack together with one reference to each certificate in it. A plain push therefore
// hands the certificate over, while X509_ADD_FLAG_UP_REF leaves the caller with a reference to
// free.
struct CertStack {
    STACK_OF(X509) *sk = sk_X509_new_null();
    ~CertStack() { TSRN_STACK_OF_X509_free(sk); }
};

// Looks at the newest record without removing it, so callers clear the queue before the call they
// are testing; otherwise an older reason could be read.
int err_reason()
{
    return ERR_GET_REASON(ERR_peek_last_error());
}

TEST(X509Cmp, CopiesCompareEqualAndOrderIsConsistent)
{
    const Bytes &der = x509_corpus::named("x509/certtool_p256_ca.der").der;
    // Two separate decodings of the same bytes, so equality cannot come from comparing pointers.
    X509 *a = decode(der), *b = decode(der);
    X509 *c = corpus_cert("x509/certtool_rsa2048_ca.der");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(X509_cmp(a, a), 0);
    EXPECT_EQ(X509_cmp(a, b), 0);
    const int ac = X509_cmp(a, c);
    EXPECT_NE(ac, 0);
    // Swapping the arguments has to flip the sign exactly, or sorting by this order would not be
    // consistent.
    EXPECT_EQ(X509_cmp(c, a), -ac);
    // Same subject name, different certificates.
    EXPECT_EQ(X509_subject_name_cmp(a, c), 0);
    // A changed field makes the kept encoding stale; the fingerprints of
    // the decoded DER still agree, so the copies stay equal.
    X509_NAME *n = X509_NAME_new();
    ASSERT_EQ(X509_NAME_add_entry_from_text(n, "CN", MBSTRING_ASC,
                                            reinterpret_cast<const unsigned char *>("changed"),
                                            -1, -1, 0),
              1);
    // b takes the name without taking over n, which is still freed below.
    ASSERT_EQ(X509_set_subject_name(b, n), 1);
    EXPECT_EQ(X509_cmp(a, b), 0);
    // The name comparison reads the current subject, so it sees the change that X509_cmp does not.
    EXPECT_NE(X509_subject_name_cmp(a, b), 0);
    X509_NAME_free(n);
    X509_free(a);
    X509_free(b);
    X509_free(c);
}

TEST(X509Cmp, FindBySubjectAndPublicKey)
{
    CertStack s;
    X509 *ee = corpus_cert("x509/certtool_p256_ee.der");
    X509 *ca = corpus_cert("x509/certtool_p256_ca.der");
    ASSERT_TRUE(ee && ca);
    // Pushed without an extra reference: s now owns ee and ca, which is why neither is freed at
    // the end.
    sk_X509_push(s.sk, ee);
    sk_X509_push(s.sk, ca);
    // ca is second in the stack, so a lookup that simply returned the first entry would fail here.
    // The result is a borrowed pointer.
    EXPECT_EQ(X509_find_by_subject(s.sk, X509_get_issuer_name(ee)), ca);
    EXPECT_EQ(X509_find_by_subject(s.sk, X509_get_subject_name(ee)), ee);
    X509_NAME *other = X509_NAME_new();
    // An empty name equals neither subject, and no match gives null.
    EXPECT_EQ(X509_find_by_subject(s.sk, other), nullptr);
    X509_NAME_free(other);
    EXPECT_EQ(X509_get0_pubkey(nullptr), nullptr);
    EXPECT_TRUE(EVP_PKEY_is_a(X509_get0_pubkey(ee), "EC"));
}

TEST(X509AddCert, Flags)
{
    X509 *a = corpus_cert("x509/certtool_p256_ee.der");
    X509 *a2 = corpus_cert("x509/certtool_p256_ee.der");
    X509 *self = corpus_cert("x509/certtool_p256_ca.der");
    X509 *b = corpus_cert("x509/certtool_rsa2048_ee.der");
    ASSERT_TRUE(a && a2 && self && b);
    {
        // The inner scope frees this stack and its references before the next block begins. The
        // test's own references stay valid until the frees at the end.
        CertStack s;
        ASSERT_EQ(X509_add_cert(s.sk, a, X509_ADD_FLAG_UP_REF), 1);
        // A separately decoded copy is a duplicate.
        EXPECT_EQ(X509_add_cert(s.sk, a2, X509_ADD_FLAG_UP_REF | X509_ADD_FLAG_NO_DUP), 1);
        // A return of 1 does not mean the certificate was added: the duplicate is reported as
        // success, so the count has to be checked as well.
        EXPECT_EQ(sk_X509_num(s.sk), 1);
        // A self-signed certificate is skipped with success.
        EXPECT_EQ(X509_add_cert(s.sk, self, X509_ADD_FLAG_UP_REF | X509_ADD_FLAG_NO_SS), 1);
        EXPECT_EQ(sk_X509_num(s.sk), 1);
        EXPECT_EQ(X509_add_cert(s.sk, b, X509_ADD_FLAG_UP_REF | X509_ADD_FLAG_PREPEND), 1);
        ASSERT_EQ(sk_X509_num(s.sk), 2);
        // Without the prepend flag b would be at index 1, after a.
        EXPECT_EQ(sk_X509_value(s.sk, 0), b);
        EXPECT_EQ(X509_add_cert(s.sk, nullptr, 0), 0);
    }
    // Adding the null certificate may have left a record, and ERR_peek_error below reads the
    // oldest one.
    ERR_clear_error();
    EXPECT_EQ(X509_add_cert(nullptr, a, 0), 0);
    // The constant goes through ERR_GET_REASON too, so both sides are reduced in the same way.
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), ERR_GET_REASON(ERR_R_PASSED_NULL_PARAMETER));
    {
        // Prepending a list keeps its order.
        CertStack s, more;
        ASSERT_EQ(X509_add_cert(s.sk, self, X509_ADD_FLAG_UP_REF), 1);
        sk_X509_push(more.sk, a);
        sk_X509_push(more.sk, b);
        // The pushes gave the test's own references to more. These two replace them, so that both
        // the destructor of more and the frees at the end have one to drop.
        X509_up_ref(a);
        X509_up_ref(b);
        // Inserting the certificates one at a time at index 0 would give b, a, self; the expected
        // order is a, b, self.
        ASSERT_EQ(X509_add_certs(s.sk, more.sk, X509_ADD_FLAG_UP_REF | X509_ADD_FLAG_PREPEND), 1);
        ASSERT_EQ(sk_X509_num(s.sk), 3);
        EXPECT_EQ(sk_X509_value(s.sk, 0), a);
        EXPECT_EQ(sk_X509_value(s.sk, 1), b);
        EXPECT_EQ(sk_X509_value(s.sk, 2), self);
        // A copy of the chain holds its own references.
        STACK_OF(X509) *copy = X509_chain_up_ref(s.sk);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(sk_X509_num(copy), 3);
        // Freeing the copy must drop just the references it took: s still uses the same
        // certificates and frees its own later.
        TSRN_STACK_OF_X509_free(copy);
        STACK_OF(X509) *grown = nullptr;
        // Starts from a null stack pointer, which the call replaces with a new stack holding the
        // certificate.
        ASSERT_EQ(tsrn_x509_add_cert_new(&grown, a, X509_ADD_FLAG_UP_REF), 1);
        EXPECT_EQ(sk_X509_num(grown), 1);
        TSRN_STACK_OF_X509_free(grown);
    }
    X509_free(a);
    X509_free(a2);
    X509_free(self);
    X509_free(b);
}

TEST(X509CheckPrivateKey, MatchMismatchAndTypeMismatch)
{
    X509 *rsa = store_cert("rsa");
    X509 *p256 = store_cert("p256");
    EVP_PKEY *rsa_key = store_key("rsa");
    EVP_PKEY *other_key = store_key("rsa_other");
    EVP_PKEY *p256_key = store_key("p256");
    ASSERT_TRUE(rsa && p256 && rsa_key && other_key && p256_key);
    // A mismatch has two reasons: rsa with rsa_other has the right type but other values, while
    // RSA against P-256 already differs in type. The reason 0 marks the rows that succeed.
    struct Case {
        X509 *cert;
        EVP_PKEY *key;
        int result, reason;
    } cases[] = {
        {rsa, rsa_key, 1, 0},
        {p256, p256_key, 1, 0},
        {rsa, other_key, 0, X509_R_KEY_VALUES_MISMATCH},
        {rsa, p256_key, 0, X509_R_KEY_TYPE_MISMATCH},
        {p256, rsa_key, 0, X509_R_KEY_TYPE_MISMATCH},
    };
    for (const Case &c : cases) {
        ERR_clear_error();
        EXPECT_EQ(X509_check_private_key(c.cert, c.key), c.result);
        // After a success the queue is not read, since there is no failure reason to compare.
        EXPECT_EQ(c.reason == 0 ? 0 : err_reason(), c.reason);
    }
    ERR_clear_error();
    // A null certificate is reported as a public key that cannot be obtained, not as a mismatch.
    EXPECT_EQ(X509_check_private_key(nullptr, rsa_key), 0);
    EXPECT_EQ(err_reason(), X509_R_UNABLE_TO_GET_CERTS_PUBLIC_KEY);
    ERR_clear_error();
    X509_free(rsa);
    X509_free(p256);
    EVP_PKEY_free(rsa_key);
    EVP_PKEY_free(other_key);
    EVP_PKEY_free(p256_key);
}

TEST(X509SuiteB, ChainCodes)
{
    X509 *p384_root = store_cert("p384_root");
    X509 *p256_leaf = store_cert("p256_leaf");
    X509 *p256_root = store_cert("p256_root");
    X509 *p384_leaf = store_cert("p384_leaf");
    X509 *rsa = corpus_cert("x509/certtool_rsa2048_ca.der");
    X509 *p521 = corpus_cert("x509/certtool_p521_ca.der");
    X509 *v1 = corpus_cert("x509/certtool_p256_v1.der");
    ASSERT_TRUE(p384_root && p256_leaf && p256_root && p384_leaf && rsa && p521 && v1);
    // Chains run from leaf to root, and depth is the index of the certificate blamed. {p256_leaf,
    // rsa} gives 1 because the RSA key is in the second certificate, while {p384_leaf, p256_root}
    // gives 0, the certificate signed by the weaker key. Depth -1 means that the start value was
    // left alone. The last row shows that flags of 0 switch the rules off: the RSA certificate
    // refused earlier now passes.
    struct Case {
        std::vector<X509 *> chain;
        unsigned long flags;
        int code, depth;
    } cases[] = {
        {{p256_leaf, p384_root}, X509_V_FLAG_SUITEB_128_LOS, X509_V_OK, -1},
        {{p384_leaf, p256_root}, X509_V_FLAG_SUITEB_128_LOS,
         X509_V_ERR_SUITE_B_CANNOT_SIGN_P_384_WITH_P_256, 0},
        {{p384_root}, X509_V_FLAG_SUITEB_128_LOS_ONLY, X509_V_ERR_SUITE_B_LOS_NOT_ALLOWED, 0},
        {{p256_root}, X509_V_FLAG_SUITEB_192_LOS, X509_V_ERR_SUITE_B_LOS_NOT_ALLOWED, 0},
        {{p256_root}, X509_V_FLAG_SUITEB_128_LOS_ONLY, X509_V_OK, -1},
        // The P-256 leaf is signed with SHA-384, which a P-256 issuer may not use.
        {{p256_leaf, p256_root}, X509_V_FLAG_SUITEB_128_LOS,
         X509_V_ERR_SUITE_B_INVALID_SIGNATURE_ALGORITHM, 0},
        {{rsa}, X509_V_FLAG_SUITEB_128_LOS, X509_V_ERR_SUITE_B_INVALID_ALGORITHM, 0},
        {{p521}, X509_V_FLAG_SUITEB_128_LOS, X509_V_ERR_SUITE_B_INVALID_CURVE, 0},
        {{v1}, X509_V_FLAG_SUITEB_128_LOS, X509_V_ERR_SUITE_B_INVALID_VERSION, 0},
        {{p256_leaf, rsa}, X509_V_FLAG_SUITEB_128_LOS, X509_V_ERR_SUITE_B_INVALID_ALGORITHM, 1},
        {{rsa}, 0, X509_V_OK, -1},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        const Case &c = cases[i];
        CertStack s;
        // The same certificates appear in several rows, so each stack takes its own references and
        // drops them at the end of its turn.
        for (X509 *x : c.chain)
            ASSERT_EQ(X509_add_cert(s.sk, x, X509_ADD_FLAG_UP_REF), 1);
        // Any value that is not a valid index would do; -1 shows whether the call wrote a depth.
        int depth = -1;
        // The certificate argument is null, so the leaf is taken from the first place in the
        // stack.
        EXPECT_EQ(X509_chain_check_suiteb(&depth, nullptr, s.sk, c.flags), c.code) << "case " << i;
        EXPECT_EQ(depth, c.depth) << "case " << i;
    }
    // Without a chain only the key is checked.
    EXPECT_EQ(X509_chain_check_suiteb(nullptr, p384_leaf, nullptr, X509_V_FLAG_SUITEB_192_LOS),
              X509_V_OK);
    EXPECT_EQ(X509_chain_check_suiteb(nullptr, rsa, nullptr, X509_V_FLAG_SUITEB_192_LOS),
              X509_V_ERR_SUITE_B_INVALID_ALGORITHM);
    for (X509 *x : {p384_root, p256_leaf, p256_root, p384_leaf, rsa, p521, v1})
        X509_free(x);
}

TEST(X509SuiteB, CrlSignerKey)
{
    const Bytes der = x509_corpus::read_file(vector_path("crl/certtool_p256.der"));
    const unsigned char *p = der.data();
    X509_CRL *crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
    X509 *ca = corpus_cert("x509/certtool_p256_ca.der");
    X509 *p384 = store_cert("p384_root");
    ASSERT_TRUE(crl && ca && p384);
    // The last check below depends on this: it expects a P-384 key to be refused because the CRL
    // uses SHA-256.
    ASSERT_EQ(X509_CRL_get_signature_nid(crl), OBJ_txt2nid("ecdsa-with-SHA256"));
    // Flags of 0 ask for no Suite B rule, so this passes whatever the key.
    EXPECT_EQ(X509_CRL_check_suiteb(crl, X509_get0_pubkey(ca), 0), X509_V_OK);
    EXPECT_EQ(X509_CRL_check_suiteb(crl, X509_get0_pubkey(ca), X509_V_FLAG_SUITEB_128_LOS),
              X509_V_OK);
    // p384 is not the issuer's key, yet the code returned concerns the algorithm: curve and digest
    // are compared without verifying the signature.
    EXPECT_EQ(X509_CRL_check_suiteb(crl, X509_get0_pubkey(p384), X509_V_FLAG_SUITEB_128_LOS),
              X509_V_ERR_SUITE_B_INVALID_SIGNATURE_ALGORITHM);
    X509_CRL_free(crl);
    X509_free(ca);
    X509_free(p384);
}

TEST(X509CrlCompare, IssuerOrderAndFingerprints)
{
    auto load = [](const char *rel) {
        const Bytes der = x509_corpus::read_file(vector_path(rel));
        const unsigned char *p = der.data();
        return d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
    };
    X509_CRL *a = load("crl/certtool_p256.der");
    X509_CRL *a2 = load("crl/certtool_p256.der");
    X509_CRL *b = load("crl/certtool_rsa2048.der");
    ASSERT_TRUE(a && a2 && b);
    // The corpus CAs share one name.
    EXPECT_EQ(X509_CRL_cmp(a, b), 0);
    // a and a2 are decoded separately from one file, so they match by content. X509_CRL_cmp above
    // returned 0 for two different CRLs because it looks at the issuer name alone.
    EXPECT_EQ(X509_CRL_match(a, a2), 0);
    const int ab = X509_CRL_match(a, b);
    EXPECT_TRUE(ab == 1 || ab == -1);
    // The direction depends on the fingerprints, so the test fixes no sign and asks only that
    // swapping the arguments reverses it.
    EXPECT_EQ(X509_CRL_match(b, a), -ab);
    X509_CRL_free(a);
    X509_CRL_free(a2);
    X509_CRL_free(b);
}

// Prints an integer with an indent of 4 and returns the exact output. The bytes are the absolute
// value, most significant first; the sign is given separately.
std::string print_serial(const Bytes &magnitude, bool negative)
{
    ASN1_INTEGER *i = ASN1_INTEGER_new();
    ASN1_STRING_set1_data(i, magnitude.data(), magnitude.size());
    // An ASN1_INTEGER keeps its sign in the type, not in the data, so a negative number has the
    // same bytes as its positive counterpart.
    if (negative)
        i->type = V_ASN1_NEG_INTEGER;
    BIO *b = BIO_new(BIO_s_mem());
    // This printer reports success as 0, unlike X509_print_signature_value below, which returns 1.
    EXPECT_EQ(tsrn_x509_print_serial(b, i, 4), 0);
    char *data = nullptr;
    const long n = BIO_get_mem_data(b, &data);
    // data points into the BIO's buffer, so the text is copied before the BIO is freed.
    std::string s(data, static_cast<size_t>(n));
    BIO_free(b);
    ASN1_INTEGER_free(i);
    return s;
}

TEST(X509Print, SerialAndSignatureValue)
{
    EXPECT_EQ(print_serial({0xff}, false), " 255 (0xff)");
    // The bytes 01 00 are 256; the minus sign is repeated in front of the hex form.
    EXPECT_EQ(print_serial({0x01, 0x00}, true), " -256 (-0x100)");
    EXPECT_EQ(print_serial({}, false), " (Empty)");
    // Twenty bytes are too long for the decimal form, so the printer changes to colon-separated
    // hex on a line of its own.
    Bytes twenty(20);
    for (size_t i = 0; i < twenty.size(); i++)
        twenty[i] = static_cast<unsigned char>(0x80 + i);
    std::string want = "\n    ";
    for (size_t i = 0; i < twenty.size(); i++) {
        char h[4];
        snprintf(h, sizeof(h), "%02x", twenty[i]);
        want += h;
        if (i + 1 < twenty.size())
            want += ":";
    }
    EXPECT_EQ(print_serial(twenty, false), want);
    // want starts with a newline and four spaces; substr(5) removes those five characters so that
    // the marker can be put in front of the hex digits.
    EXPECT_EQ(print_serial(twenty, true), "\n     (Negative)" + want.substr(5));

    // 30 bytes: 24 on the first line, 6 on the second.
    ASN1_STRING *sig = ASN1_STRING_new();
    Bytes bytes(30);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = static_cast<unsigned char>(i);
    ASN1_STRING_set1_data(sig, bytes.data(), bytes.size());
    BIO *b = BIO_new(BIO_s_mem());
    ASSERT_EQ(X509_print_signature_value(b, sig, 2), 1);
    char *data = nullptr;
    const long n = BIO_get_mem_data(b, &data);
    const std::string out(data, static_cast<size_t>(n));
    std::string line1 = "  ", line2 = "  ";
    // All 24 bytes of the first line are followed by a colon, including the last one (17:),
    // because more bytes come after it.
    for (int i = 0; i < 24; i++) {
        // Two digits, a colon and the terminator fill the four bytes exactly.
        char h[4];
        snprintf(h, sizeof(h), "%02x:", i);
        line1 += h;
    }
    for (int i = 24; i < 30; i++) {
        char h[4];
        // Byte 29 (1d) ends the value, so it has no colon after it.
        snprintf(h, sizeof(h), i == 29 ? "%02x" : "%02x:", i);
        line2 += h;
    }
    EXPECT_EQ(out, line1 + "\n" + line2 + "\n");
    BIO_free(b);
    ASN1_STRING_free(sig);
}

// Every corpus certificate (with the PKITS ones) verifies under the key of
// its issuer, found by name among the corpus (the CAs of one maker share a
// name, so each candidate is tried); one changed byte of the signed part
// breaks it.
TEST(X509Verify, CorpusUnderIssuerKeys)
{
    // certs and files grow together, so an index into one names the same certificate in the other.
    std::vector<X509 *> certs;
    std::vector<std::string> files;
    for (const char *folder : {"x509", "pkits"})
        for (const auto &c : x509_corpus::load(folder)) {
            X509 *x = decode(c.der);
            ASSERT_NE(x, nullptr) << c.file;
            certs.push_back(x);
            files.push_back(c.file);
        }
    // True if the key of some certificate whose subject equals the issuer of x verifies it.
    // Candidates without a usable key, or whose key fails, are passed over, and failed attempts
    // may leave errors in the queue.
    auto verifies = [&](X509 *x) {
        for (X509 *issuer : certs) {
            if (X509_NAME_cmp(X509_get_subject_name(issuer), X509_get_issuer_name(x)) != 0)
                continue;
            EVP_PKEY *k = X509_get0_pubkey(issuer);
            if (k != nullptr && X509_verify(x, k) == 1)
                return true;
        }
        return false;
    };
    int checked = 0;
    // PKITS certificates made to fail: bad signatures, and issuer names
    // that do not chain; and one whose issuer's DSA key takes its
    // parameters from further up the chain, which a lone signature check
    // does not do.
    const std::set<std::string> refused = {
        "pkits/BadSignedCACert.crt", "pkits/InvalidDSASignatureTest6EE.crt",
        "pkits/InvalidEESignatureTest3EE.crt", "pkits/InvalidNameChainingOrderTest2EE.crt",
        "pkits/InvalidNameChainingTest1EE.crt", "pkits/ValidDSAParameterInheritanceTest5EE.crt"};
    for (size_t i = 0; i < certs.size(); i++) {
        X509 *x = certs[i];
        // The comparison works both ways: a listed certificate that verifies fails the test just
        // like an unlisted one that does not.
        EXPECT_EQ(verifies(x), refused.count(files[i]) == 0) << files[i];
        // Flip the last byte of the public key bits: the certificate still
        // decodes, its signed part no longer matches the signature.
        unsigned char *der = nullptr;
        // With a null output pointer i2d_X509 allocates the buffer, which is released once the
        // bytes are copied.
        const int n = i2d_X509(x, &der);
        ASSERT_GT(n, 0);
        Bytes changed(der, der + n);
        TSRN_free(der);
        const ASN1_BIT_STRING *bits = X509_get0_public_key_bits(x);
        // The pointer arithmetic below steps back 8 bytes from the end of the key bits.
        ASSERT_GE(bits->length, 8);
        const Bytes tail(bits->data + bits->length - 8, bits->data + bits->length);
        // The key's last 8 bytes serve as a pattern to find its place in the full encoding, so
        // at[7] is the final key byte. Changing it leaves the DER lengths valid.
        auto at = std::search(changed.begin(), changed.end(), tail.begin(), tail.end());
        ASSERT_NE(at, changed.end());
        at[7] ^= 0x01;
        X509 *y = decode(changed);
        ASSERT_NE(y, nullptr);
        // The failed verification is expected; the mark lets its errors be dropped without
        // touching older records.
        ERR_set_mark();
        // The candidates are the unchanged certificates, so even a self-signed one is tested
        // against its original key and not the altered one.
        EXPECT_FALSE(verifies(y)) << files[i];
        ERR_pop_to_mark();
        X509_free(y);
        checked++;
    }
    // Guards against a corpus that is missing or partly loaded, where the loop would pass with
    // little or nothing tested.
    EXPECT_GT(checked, 400);
    for (X509 *x : certs)
        X509_free(x);
}

// Holds just the terminating null, which makes it the empty list of lines.
const char *const kCertLines[] = {nullptr};

TEST(TestDataLoaders, JoinAndRead)
{
    // Starts at a value other than the expected 0, so the check shows that the length was written.
    size_t len = 99;
    char *empty = test_join_lines(kCertLines, &len);
    // An empty list gives an allocated empty string, not null, and it has to be freed like any
    // other result.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_STREQ(empty, "");
    TSRN_free(empty);
    EXPECT_EQ(X509_from_strings(kCertLines), nullptr);
    EXPECT_EQ(PKEY_from_strings(kCertLines), nullptr);
    ERR_clear_error();

    // A certificate and a key kept as arrays of lines.
    auto lines_of = [](const std::string &text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        std::string l;
        // getline removes the newline, so it is put back. The comparison with the whole file
        // further down therefore needs the file to end in a newline.
        while (std::getline(in, l))
            out.push_back(l + "\n");
        return out;
    };
    for (const char *name : {"p256", "rsa"}) {
        const auto cert = lines_of(read_text(std::string("x509_store/") + name + ".cert.pem"));
        const auto key = lines_of(read_text(std::string("x509_store/") + name + ".key.pem"));
        // These hold pointers into the strings of cert and key, which have to stay unchanged while
        // the loaders run.
        std::vector<const char *> cp, kp;
        for (const auto &l : cert)
            cp.push_back(l.c_str());
        // The loaders get no count; the null pointer marks the end of the list.
        cp.push_back(nullptr);
        for (const auto &l : key)
            kp.push_back(l.c_str());
        kp.push_back(nullptr);
        char *joined = test_join_lines(cp.data(), &len);
        ASSERT_NE(joined, nullptr);
        EXPECT_EQ(std::string(joined, len),
                  read_text(std::string("x509_store/") + name + ".cert.pem"));
        TSRN_free(joined);
        X509 *x = store_test::with_key(X509_from_strings(cp.data()));
        EVP_PKEY *k = PKEY_from_strings(kp.data());
        ASSERT_NE(x, nullptr) << name;
        ASSERT_NE(k, nullptr) << name;
        // Shows that both texts were decoded to the right objects, since the certificate and key
        // belong together.
        EXPECT_EQ(X509_check_private_key(x, k), 1);
        // A key text is no certificate.
        EXPECT_EQ(X509_from_strings(kp.data()), nullptr);
        // The refusal has to leave a reason in the queue, which is then cleared for the next name.
        EXPECT_NE(ERR_peek_error(), 0UL);
        ERR_clear_error();
        X509_free(x);
        EVP_PKEY_free(k);
    }
}

}  // namespace
