// PKCS#12 containers: the PKITS files and those written by GnuTLS certtool
// and NSS pk12util open here with their key and certificates; the
// password, rollback and bag rules; PBMAC1 with MAC values from Nettle;
// MAC digests too long for the key; GOST MAC keys from PBKDF2 (Nettle) or,
// when asked, the PKCS#12 derivation; the iteration limit; secret values
// wiped; allocation failures leak nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <nettle/hmac.h>
#include <nettle/nettle-meta.h>
#include <nettle/pbkdf2.h>

#include "alloc_hooks.h"
#include "err_queue.h"
#include "internal/obj_nids.h"
#include "tessarn/asn1.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/objects.h"
#include "tessarn/pem.h"
#include "tessarn/pkcs12.h"
#include "tessarn/provider.h"
#include "tessarn/x509.h"
#include "tessarn/x509_cert.h"
#include "test_provider.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A path that cannot be opened gives an empty vector, with no error here, so a missing vector
// surfaces later as a failed decode or a mismatch in the calling test.
Bytes read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// The slash sits inside the literal joined to the directory macro, so rel is given without a
// leading one: "pkcs12/ca.pem", not "/pkcs12/ca.pem".
std::string vec(const std::string &rel)
{
    return std::string(TESSARN_TEST_VECTORS_DIR "/") + rel;
}

// Gives the caller an object to release with PKCS12_free, or null when the file is missing or does
// not decode. The tests that use it assert on that before touching the fields.
PKCS12 *load_p12(const std::string &rel)
{
    Bytes der = read_file(vec(rel));
    // d2i moves the pointer it is given past what it read, so it gets a separate variable;
    // der.data() itself cannot be passed by address.
    const unsigned char *p = der.data();
    return d2i_PKCS12(nullptr, &p, (long)der.size());
}

Bytes der_of(const X509 *x)
{
    unsigned char *out = nullptr;
    const int n = i2d_X509(x, &out);
    // A failed encoding returns a negative length. Clamping it to 0 makes the range empty, so the
    // caller gets an empty vector instead of an invalid range.
    Bytes b(out, out + std::max(n, 0));
    TSRN_free(out);
    return b;
}

// Decodes the PEM and encodes it again as DER, so that certificates can be compared by their
// bytes. Both a missing file and a bad PEM give an empty result, which never equals the DER of a
// real certificate.
Bytes pem_cert_der(const std::string &rel)
{
    BIO *b = BIO_new_file(vec(rel).c_str(), "r");
    X509 *x = b != nullptr ? PEM_read_bio_X509(b, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(b);
    Bytes der = x != nullptr ? der_of(x) : Bytes();
    X509_free(x);
    return der;
}

// The same allocate, copy and free pattern as der_of, with a failed encoding again giving an empty
// vector.
Bytes reencode(const PKCS12 *p12)
{
    unsigned char *out = nullptr;
    const int n = i2d_PKCS12(p12, &out);
    Bytes b(out, out + std::max(n, 0));
    TSRN_free(out);
    return b;
}

// Owns what one parse hands out, so that a fatal assertion, which returns from the test at once,
// still releases it. Use a fresh object for each parse: a second one into the same object would
// write over pointers that are still owned. The list starts null, which leaves its creation to
// PKCS12_parse.
struct Parsed {
    EVP_PKEY *pkey = nullptr;
    X509 *cert = nullptr;
    STACK_OF(X509) *ca = nullptr;
    int ok = 0;
    ~Parsed()
    {
        EVP_PKEY_free(pkey);
        X509_free(cert);
        sk_X509_pop_free(ca, X509_free);
    }
};

// The outcome goes into out->ok rather than being asserted, because some tests expect the parse to
// fail and then look at the three outputs.
void parse(PKCS12 *p12, const char *pass, Parsed *out)
{
    out->ok = PKCS12_parse(p12, pass, &out->pkey, &out->cert, &out->ca);
}

TEST(Pkcs12Pkits, EveryFileParsesWithItsCertificateAndKey)
{
    const std::string dir = vec("pkits/pkcs12");
    DIR *d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    std::vector<std::string> names;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        // The stem is kept without its extension because it names both the container and the
        // matching .crt file: "X.p12" is stored as "X". The length test keeps substr from starting
        // below zero on short names such as "..".
        if (n.size() > 4 && n.substr(n.size() - 4) == ".p12")
            names.push_back(n.substr(0, n.size() - 4));
    }
    closedir(d);
    // Pins the number of files, so that an empty or incomplete directory cannot let the loop below
    // pass by having little or nothing to check.
    ASSERT_EQ(names.size(), 405u);
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        PKCS12 *p12 = load_p12("pkits/pkcs12/" + name + ".p12");
        ASSERT_NE(p12, nullptr);
        EXPECT_EQ(PKCS12_has_mac(p12), 1);
        EXPECT_EQ(PKCS12_verify_mac(p12, "password", -1), 1);
        Parsed r;
        parse(p12, "password", &r);
        // Fatal, since the checks below use the results; the destructor of r still runs on the way
        // out.
        ASSERT_EQ(r.ok, 1);
        ASSERT_NE(r.pkey, nullptr);
        const Bytes crt = read_file(vec("pkits/certs/" + name + ".crt"));
        if (name == "DSAParametersInheritedCACert" ||
            name == "ValidDSAParameterInheritanceTest5EE") {
            // Its DSA key takes the domain parameters from the issuer: the
            // certificate alone cannot be matched to the private key, so it
            // goes to the list of other certificates.
            EXPECT_EQ(r.cert, nullptr);
            ASSERT_EQ(sk_X509_num(r.ca), 1);
            EXPECT_EQ(der_of(sk_X509_value(r.ca, 0)), crt);
        } else {
            ASSERT_NE(r.cert, nullptr);
            EXPECT_EQ(X509_check_private_key(r.cert, r.pkey), 1);
            EXPECT_EQ(der_of(r.cert), crt);
            EXPECT_EQ(r.ca, nullptr);  // no other certificate: no list made
        }
        PKCS12_free(p12);
        // Errors left by one file would otherwise still be queued while the next one is examined.
        ERR_clear_error();
    }
}

TEST(Pkcs12Pkits, ReencodesByteForByte)
{
    const Bytes der = read_file(vec("pkits/pkcs12/AnyPolicyTest14EE.p12"));
    PKCS12 *p12 = load_p12("pkits/pkcs12/AnyPolicyTest14EE.p12");
    ASSERT_NE(p12, nullptr);
    // Nothing is verified or decrypted before this, so the comparison covers the decoder and the
    // encoder alone. Any normalising of lengths or optional fields on the way through would show
    // up as a difference.
    EXPECT_EQ(reencode(p12), der);
    PKCS12_free(p12);
}

// Files of other programs: bag ciphers, MAC digests, key types.
struct ToolCase {
    // The stem of a container under pkcs12/; the loop adds the directory and ".p12".
    const char *file;
    // Null and "" are different passwords here, and the table has one container made with each.
    const char *pass;
    // The PEM file holding the certificate that must come out as the key's own. The elliptic curve
    // container has a different one from the rest.
    const char *ee;
};

TEST(Pkcs12Tools, CerttoolAndNssContainersParse)
{
    const ToolCase cases[] = {
        {"certtool_aes128_sha1", "password", "ee.pem"},
        {"certtool_aes128_sha256", "password", "ee.pem"},
        {"certtool_aes256_sha256", "password", "ee.pem"},
        {"certtool_3des_sha1", "password", "ee.pem"},
        {"certtool_3des_sha256", "password", "ee.pem"},
        {"certtool_aes256_sha256_ec", "password", "ee_ec.pem"},
        {"certtool_empty_password", "", "ee.pem"},
        {"certtool_null_password", nullptr, "ee.pem"},
        {"nss_default", "password", "ee.pem"},
        {"nss_aes128_sha1", "password", "ee.pem"},
        {"nss_3des", "password", "ee.pem"},
    };
    const Bytes ca_der = pem_cert_der("pkcs12/ca.pem");
    // Checked once up front, so that an unreadable CA file is reported as such and not as a
    // mismatch in every case below.
    ASSERT_FALSE(ca_der.empty());
    for (const ToolCase &c : cases) {
        SCOPED_TRACE(c.file);
        PKCS12 *p12 = load_p12(std::string("pkcs12/") + c.file + ".p12");
        ASSERT_NE(p12, nullptr);
        Parsed r;
        parse(p12, c.pass, &r);
        // Peeking leaves the queue as it is and adds the newest error's reason to the failure
        // message.
        ASSERT_EQ(r.ok, 1) << ERR_reason_error_string(ERR_peek_last_error());
        ASSERT_NE(r.pkey, nullptr);
        ASSERT_NE(r.cert, nullptr);
        EXPECT_EQ(X509_check_private_key(r.cert, r.pkey), 1);
        EXPECT_EQ(der_of(r.cert), pem_cert_der(std::string("pkcs12/") + c.ee));
        // Each container carries two certificates: the one matching the key goes to r.cert, and
        // the CA is the single entry left for the list.
        ASSERT_EQ(sk_X509_num(r.ca), 1);
        EXPECT_EQ(der_of(sk_X509_value(r.ca, 0)), ca_der);
        PKCS12_free(p12);
        ERR_clear_error();
    }
}

TEST(Pkcs12Tools, Rc2BagsFailCleanly)
{
    PKCS12 *p12 = load_p12("pkcs12/certtool_rc2_40_sha1.p12");
    ASSERT_NE(p12, nullptr);
    // A good MAC shows that the password is right and the content intact, so the failed parse
    // below has to come from the bags and not from the MAC check.
    EXPECT_EQ(PKCS12_verify_mac(p12, "password", -1), 1);
    Parsed r;
    parse(p12, "password", &r);
    EXPECT_EQ(r.ok, 0);
    // A failed parse must hand out nothing at all, not even parts it managed to read before the
    // failing bag.
    EXPECT_EQ(r.pkey, nullptr);
    EXPECT_EQ(r.cert, nullptr);
    EXPECT_EQ(r.ca, nullptr);
    EXPECT_NE(ERR_peek_last_error(), 0u);
    ERR_clear_error();
    PKCS12_free(p12);
}

// A certificate list the caller already holds: left as it was on failure.
STACK_OF(X509) * two_cert_list()
{
    STACK_OF(X509) *sk = sk_X509_new_null();
    // The order matters to the callers: the CA certificate is entry 0 and the elliptic curve one
    // is entry 1.
    for (const char *f : {"pkcs12/ca.pem", "pkcs12/ee_ec.pem"}) {
        BIO *b = BIO_new_file(vec(f).c_str(), "r");
        // The list takes over the certificate, so only the BIO is released here; the caller frees
        // list and certificates together with sk_X509_pop_free.
        sk_X509_push(sk, PEM_read_bio_X509(b, nullptr, nullptr, nullptr));
        BIO_free(b);
    }
    return sk;
}

// Which password the MAC accepts, and what parsing makes of it.
TEST(Pkcs12Password, NoPasswordEmptyPasswordAndRollback)
{
    // The two result columns differ where the password is null or empty: PKCS12_verify_mac tries
    // just the form it is given, while PKCS12_parse also tries the other one. The last two rows
    // show that this retry does not open a container made with a real password.
    struct Case {
        const char *file;
        const char *pass;
        int verify;  // PKCS12_verify_mac with pass (length -1, or 0 for NULL)
        int parse;
    } const cases[] = {
        {"certtool_null_password", nullptr, 1, 1},
        {"certtool_null_password", "", 0, 1},  // parse retries with no password
        {"certtool_empty_password", "", 1, 1},
        {"certtool_empty_password", nullptr, 0, 1},  // parse retries with ""
        {"certtool_aes256_sha256", "password", 1, 1},
        {"certtool_aes256_sha256", "wrong", 0, 0},
        {"certtool_aes256_sha256", nullptr, 0, 0},
        {"certtool_aes256_sha256", "", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " / " +
                     (c.pass ? '"' + std::string(c.pass) + '"' : "NULL"));
        PKCS12 *p12 = load_p12(std::string("pkcs12/") + c.file + ".p12");
        ASSERT_NE(p12, nullptr);
        EXPECT_EQ(PKCS12_verify_mac(p12, c.pass, c.pass ? -1 : 0), c.verify);
        ERR_clear_error();
        STACK_OF(X509) *ca = two_cert_list();
        // The pointers are remembered so that the failure branch can check for the very same
        // objects in the same order, not merely for equal certificates.
        X509 *first = sk_X509_value(ca, 0), *second = sk_X509_value(ca, 1);
        // The value 1 is no real object. It makes the outputs start non-null, so finding null
        // after a failed parse proves that the parse itself reset them, which also keeps the free
        // calls below from being handed the value 1.
        EVP_PKEY *pkey = reinterpret_cast<EVP_PKEY *>(1);
        X509 *cert = reinterpret_cast<X509 *>(1);
        EXPECT_EQ(PKCS12_parse(p12, c.pass, &pkey, &cert, &ca), c.parse);
        if (c.parse) {
            EXPECT_NE(pkey, nullptr);
            EXPECT_NE(cert, nullptr);
            // Two certificates were there before and the container adds one, so 2 + 1 = 3: a list
            // passed in is extended, not replaced.
            EXPECT_EQ(sk_X509_num(ca), 3);  // the CA certificate appended
        } else {
            EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_PKCS12, PKCS12_R_MAC_VERIFY_FAILURE));
            EXPECT_EQ(pkey, nullptr);
            EXPECT_EQ(cert, nullptr);
            ASSERT_EQ(sk_X509_num(ca), 2);
            EXPECT_EQ(sk_X509_value(ca, 0), first);
            EXPECT_EQ(sk_X509_value(ca, 1), second);
        }
        EVP_PKEY_free(pkey);
        X509_free(cert);
        sk_X509_pop_free(ca, X509_free);
        PKCS12_free(p12);
        ERR_clear_error();
    }
}

TEST(Pkcs12Mac, AbsentMac)
{
    // The null-password container without its MAC: no password and the
    // empty password open it alike; the MAC check reports the absence.
    PKCS12 *p12 = load_p12("pkcs12/certtool_null_password.p12");
    ASSERT_NE(p12, nullptr);
    PKCS12_MAC_DATA *mac = p12->mac;
    // Detached before the release below, so that PKCS12_free does not free the same MAC a second
    // time and the container reads as having none.
    p12->mac = nullptr;
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(mac), PKCS12_MAC_DATA_it());
    EXPECT_EQ(PKCS12_has_mac(p12), 0);
    EXPECT_EQ(PKCS12_verify_mac(p12, nullptr, 0), 0);
    EXPECT_EQ(tsrn_test::last_error(), std::make_pair(ERR_LIB_PKCS12, PKCS12_R_MAC_ABSENT));
    ERR_clear_error();
    // The cast gives both list elements the same type; a bare nullptr next to a string literal
    // would leave the element type impossible to deduce.
    for (const char *pass : {static_cast<const char *>(nullptr), ""}) {
        Parsed r;
        parse(p12, pass, &r);
        EXPECT_EQ(r.ok, 1);
        EXPECT_NE(r.cert, nullptr);
    }
    // A wrong password reaches the bag cipher: its error, then "parse error".
    Parsed r;
    parse(p12, "wrong", &r);
    EXPECT_EQ(r.ok, 0);
    // last_error looks at the newest entry, which is the general parse error. The cipher's own
    // error was queued earlier, hence the search with has_error for that one.
    EXPECT_EQ(tsrn_test::last_error(), std::make_pair(ERR_LIB_PKCS12, PKCS12_R_PARSE_ERROR));
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_PKCS12, PKCS12_R_PKCS12_CIPHERFINAL_ERROR));
    PKCS12_free(p12);
}

// A library context with the default provider and the EVP tests' provider,
// whose digests stand in for those no built-in provider offers.
struct TestProviderContext {
    // Created by the member initialiser, so it already exists when the constructor body registers
    // the test provider in it. A failure at any step leaves a provider pointer null, which ok()
    // reports.
    TSRN_LIB_CTX *ctx = TSRN_LIB_CTX_new();
    TSRN_PROVIDER *deflt = nullptr, *test = nullptr;
    TestProviderContext()
    {
        // Registration has to come before the load, because the load finds "evp-test" by name in
        // this context.
        if (ctx != nullptr && evp_test_provider_register(ctx)) {
            deflt = TSRN_PROVIDER_load(ctx, "default");
            test = TSRN_PROVIDER_load(ctx, "evp-test");
        }
    }
    ~TestProviderContext()
    {
        // The providers were loaded into ctx, so they are unloaded before the context is freed.
        // Containers that point to ctx must be gone by then too, and the tests free theirs before
        // the guard leaves scope.
        if (test != nullptr)
            TSRN_PROVIDER_unload(test);
        if (deflt != nullptr)
            TSRN_PROVIDER_unload(deflt);
        TSRN_LIB_CTX_free(ctx);
    }
    // To be asserted before use, since the constructor cannot report a failure itself.
    bool ok() const { return deflt != nullptr && test != nullptr; }
};

// A container from the vectors whose MAC is computed in ctx.
PKCS12 *load_p12_in(TSRN_LIB_CTX *ctx, const std::string &rel)
{
    PKCS12 *p12 = load_p12(rel);
    if (p12 != nullptr)
        p12->authsafes->ctx.libctx = ctx;
    return p12;
}

void set_mac_digest(PKCS12 *p12, ASN1_OBJECT *md)
{
    // Changes the name of the digest and nothing else: the stored MAC value, salt and iteration
    // count stay as they were. The algorithm takes over md, so callers do not free it.
    X509_ALGOR_set0(p12->mac->dinfo->algor, md, V_ASN1_NULL, nullptr);
}

// A MAC digest longer than the 64-byte MAC key is refused before any key is
// derived, with the same container's SHA-1 MAC verifying in that context.
TEST(Pkcs12Mac, DigestLongerThanTheKeyRefused)
{
    TestProviderContext tp;
    ASSERT_TRUE(tp.ok());
    EVP_MD *wide = EVP_MD_fetch(tp.ctx, EVP_TEST_WIDE_DIGEST_OID, nullptr);
    ASSERT_NE(wide, nullptr);
    // 65 is one more than the 64 bytes of the key, the smallest size that has to be refused.
    EXPECT_EQ(EVP_MD_get_size(wide), 65);
    EVP_MD_free(wide);
    PKCS12 *p12 = load_p12_in(tp.ctx, "pkits/pkcs12/AnyPolicyTest14EE.p12");
    ASSERT_NE(p12, nullptr);
    // The control: the container and password verify in this context, so the later refusal can
    // only come from the changed digest name.
    EXPECT_EQ(PKCS12_verify_mac(p12, "password", -1), 1);
    set_mac_digest(p12, OBJ_txt2obj(EVP_TEST_WIDE_DIGEST_OID, 1));
    EXPECT_EQ(PKCS12_verify_mac(p12, "password", -1), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_PKCS12, PKCS12_R_UNKNOWN_DIGEST_ALGORITHM));
    PKCS12_free(p12);
}

// ---- GOST R 34.11-2012 MAC digests (SHA-256 and SHA-512 standing in) ----

using NettlePbkdf2 = void(size_t, const uint8_t *, unsigned, size_t, const uint8_t *, size_t,
                          uint8_t *);

// Ties a GOST number to the hash that takes its place. The PBKDF2 function must be the HMAC
// variant of that same hash, because set_gost_pbkdf2_mac uses both for one MAC.
struct GostDigest {
    int nid;
    const nettle_hash *stand_in;
    NettlePbkdf2 *pbkdf2;
};

const GostDigest gost_digests[] = {
    {NID_md_gost12_256, &nettle_sha256, nettle_pbkdf2_hmac_sha256},
    {NID_md_gost12_512, &nettle_sha512, nettle_pbkdf2_hmac_sha512},
};

// Names the GOST digest as the container's MAC digest and stores the MAC
// Nettle computes for it: the HMAC key is bytes 64 to 95 of 96 bytes of
// PBKDF2-HMAC (password, the MAC's salt and iterations).
void set_gost_pbkdf2_mac(PKCS12 *p12, const GostDigest &g, const std::string &pass)
{
    // The salt and the iteration count read below are those the container already has, as this
    // call leaves them alone.
    set_mac_digest(p12, OBJ_nid2obj(g.nid));
    const ASN1_OCTET_STRING *salt = p12->mac->salt;
    uint8_t derived[96];
    // The length counts the characters without a terminator, so "password" goes in as 8 bytes.
    g.pbkdf2(pass.size(), reinterpret_cast<const uint8_t *>(pass.data()),
             (unsigned)ASN1_INTEGER_get(p12->mac->iter), (size_t)salt->length, salt->data,
             sizeof(derived), derived);
    // Nettle's generic HMAC works on three contexts of the hash's own size, so they are allocated
    // from context_size at run time. The MAC buffer follows digest_size: 32 bytes for the first
    // table entry, 64 for the second.
    std::vector<uint8_t> outer(g.stand_in->context_size), inner(outer.size()), state(outer.size()),
        mac(g.stand_in->digest_size);
    // The key is 32 bytes at offset 64, which ends exactly at byte 96. The length stays 32 for the
    // SHA-512 entry too, although its digest has 64 bytes.
    hmac_set_key(outer.data(), inner.data(), state.data(), g.stand_in, 32, derived + 64);
    const ASN1_OCTET_STRING *data = p12->authsafes->d.data;
    // The MAC covers the contents of the octet string only, without its DER tag and length.
    hmac_update(state.data(), g.stand_in, (size_t)data->length, data->data);
    hmac_digest(outer.data(), inner.data(), state.data(), g.stand_in, mac.size(), mac.data());
    ASN1_OCTET_STRING_set(p12->mac->dinfo->digest, mac.data(), (int)mac.size());
}

// The GOST names known to the legacy digest table while the guard lives, so
// that the test provider's stand-ins fetched meanwhile carry the GOST numbers.
struct GostLegacyNames {
    // Declare this guard before TestProviderContext: the names are then in place for every fetch,
    // and go away only after the providers are unloaded, as locals are destroyed in reverse order.
    // Tests assert on added before going on.
    const bool added = evp_test_add_gost_legacy_names();
    ~GostLegacyNames() { evp_test_remove_gost_legacy_names(); }
};

// LEGACY_GOST_PKCS12 set while the guard lives.
struct LegacyGostSet {
    // The environment belongs to the whole process, so the guard clears the variable even when a
    // fatal assertion ends the test early; later tests would otherwise use the other derivation.
    LegacyGostSet() { setenv("LEGACY_GOST_PKCS12", "1", 1); }
    ~LegacyGostSet() { unsetenv("LEGACY_GOST_PKCS12"); }
};

// The key of a GOST MAC is the end of a 96-byte PBKDF2 output, 32 bytes
// even for the 64-byte digest.
TEST(Pkcs12Mac, GostDigestKeyIsTheEndOfPbkdf2Output)
{
    // The variable may be set in the environment the tests are started from, and would then select
    // the derivation this test is not about.
    unsetenv("LEGACY_GOST_PKCS12");
    GostLegacyNames names;
    ASSERT_TRUE(names.added);
    TestProviderContext tp;
    ASSERT_TRUE(tp.ok());
    for (const GostDigest &g : gost_digests) {
        SCOPED_TRACE(OBJ_nid2sn(g.nid));
        PKCS12 *p12 = load_p12_in(tp.ctx, "pkits/pkcs12/AnyPolicyTest14EE.p12");
        ASSERT_NE(p12, nullptr);
        set_gost_pbkdf2_mac(p12, g, "password");
        EXPECT_EQ(PKCS12_verify_mac(p12, "password", -1), 1);
        // One changed letter at the end must be enough to fail, which shows that the password
        // really enters the derived key.
        EXPECT_EQ(PKCS12_verify_mac(p12, "passwore", -1), 0);
        PKCS12_free(p12);
    }
}

// With LEGACY_GOST_PKCS12 set, a GOST MAC key comes from the PKCS#12 key
// derivation: a certtool SHA-256 MAC verifies under the 256-bit GOST name,
// and the PBKDF2 MACs no longer do.
TEST(Pkcs12Mac, LegacyGostVariableSelectsThePkcs12Derivation)
{
    GostLegacyNames names;
    ASSERT_TRUE(names.added);
    TestProviderContext tp;
    ASSERT_TRUE(tp.ok());
    LegacyGostSet legacy;
    PKCS12 *p12 = load_p12_in(tp.ctx, "pkcs12/certtool_3des_sha256.p12");
    ASSERT_NE(p12, nullptr);
    // Only the name changes. The stored SHA-256 MAC stays valid because the digest fetched under
    // this name is SHA-256 standing in, and the key derivation is the one certtool used.
    set_mac_digest(p12, OBJ_nid2obj(NID_md_gost12_256));
    EXPECT_EQ(PKCS12_verify_mac(p12, "password", -1), 1);
    PKCS12_free(p12);
    for (const GostDigest &g : gost_digests) {
        SCOPED_TRACE(OBJ_nid2sn(g.nid));
        p12 = load_p12_in(tp.ctx, "pkits/pkcs12/AnyPolicyTest14EE.p12");
        ASSERT_NE(p12, nullptr);
        set_gost_pbkdf2_mac(p12, g, "password");
        // The same MAC verifies in the test above, so the variable alone makes the difference.
        EXPECT_EQ(PKCS12_verify_mac(p12, "password", -1), 0);
        PKCS12_free(p12);
    }
}

// ---- Containers assembled here (no MAC) for the bag rules ----

PKCS12_SAFEBAG *new_bag(int type)
{
    // A fresh bag already has a type object, which is released before the new one takes its place.
    // The value is left for the caller to fill in, and has to fit the type, since the encoder
    // picks the member by it.
    auto *bag = reinterpret_cast<PKCS12_SAFEBAG *>(ASN1_item_new(PKCS12_SAFEBAG_it()));
    ASN1_OBJECT_free(bag->type);
    bag->type = OBJ_nid2obj(type);
    return bag;
}

void add_attr(PKCS12_SAFEBAG *bag, int nid, int type, const std::string &text)
{
    ASN1_STRING *s = ASN1_STRING_type_new(type);
    // The size is passed explicitly because BMPString values contain zero bytes, at which a C
    // string would end.
    ASN1_STRING_set1_data(s, text.data(), text.size());
    if (bag->attrib == nullptr)
        bag->attrib = TESSARN_sk_new_null();
    // The attribute takes over s and the bag takes over the attribute, so freeing the bag releases
    // all of it.
    TESSARN_sk_push(bag->attrib, X509_ATTRIBUTE_create(nid, type, s));
}

// Wraps the bytes in an ASN1_TYPE of type OCTET STRING, for the places where a bag holds a value
// of open type.
ASN1_TYPE *octets(const std::string &value)
{
    ASN1_TYPE *t = ASN1_TYPE_new();
    ASN1_TYPE_set_octetstring(t, reinterpret_cast<const unsigned char *>(value.data()),
                              (int)value.size());
    return t;
}

// A secret bag: ignored by the parse.
PKCS12_SAFEBAG *secret_bag(const std::string &secret = "secret")
{
    PKCS12_SAFEBAG *bag = new_bag(NID_secretBag);
    bag->value.bag = reinterpret_cast<PKCS12_BAGS *>(ASN1_item_new(PKCS12_BAGS_it()));
    bag->value.bag->type = OBJ_nid2obj(NID_pkcs7_data);
    bag->value.bag->value.other = octets(secret);
    return bag;
}

// The certificate goes in as DER inside an OCTET STRING, so x stays with the caller and can be put
// into several bags.
PKCS12_SAFEBAG *cert_bag(const X509 *x)
{
    PKCS12_SAFEBAG *bag = new_bag(NID_certBag);
    bag->value.bag = reinterpret_cast<PKCS12_BAGS *>(ASN1_item_new(PKCS12_BAGS_it()));
    bag->value.bag->type = OBJ_nid2obj(NID_x509Certificate);
    const Bytes der = der_of(x);
    bag->value.bag->value.x509cert = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(bag->value.bag->value.x509cert, der.data(), (int)der.size());
    return bag;
}

PKCS12_SAFEBAG *key_bag(const PKCS8_PRIV_KEY_INFO *p8)
{
    PKCS12_SAFEBAG *bag = new_bag(NID_keyBag);
    // The bag frees its key along with itself, so it gets a copy; the fixture's p8_ is used again
    // for the next container.
    bag->value.keybag =
        static_cast<PKCS8_PRIV_KEY_INFO *>(ASN1_item_dup(PKCS8_PRIV_KEY_INFO_it(), p8));
    return bag;
}

// The private-key information of the first shrouded key bag, decrypted.
PKCS8_PRIV_KEY_INFO *first_key_info(PKCS12 *p12, const char *pass)
{
    // Both loops stop as soon as this is set, so later safes and bags are not decrypted.
    PKCS8_PRIV_KEY_INFO *p8 = nullptr;
    STACK_OF(PKCS7) *safes = PKCS12_unpack_authsafes(p12);
    for (int i = 0; p8 == nullptr && i < sk_PKCS7_num(safes); i++) {
        PKCS7 *p7 = sk_PKCS7_value(safes, i);
        // A plain data safe is only decoded, while any other type is taken as encrypted and needs
        // the password.
        STACK_OF(PKCS12_SAFEBAG) *bags = OBJ_obj2nid(p7->type) == NID_pkcs7_data
                                             ? PKCS12_unpack_p7data(p7)
                                             : PKCS12_unpack_p7encdata(p7, pass, -1);
        // Every bag is tried in turn; one that yields no key information leaves p8 null and the
        // search goes on.
        for (int j = 0; p8 == nullptr && j < sk_PKCS12_SAFEBAG_num(bags); j++)
            p8 = PKCS12_SAFEBAG_decrypt_key_ex(sk_PKCS12_SAFEBAG_value(bags, j), pass, -1, nullptr,
                                               nullptr);
        // Freeing through the item type releases the bags together with their list. The decrypted
        // p8 is separate from them and belongs to the caller.
        ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(bags), PKCS12_SAFEBAGS_it());
    }
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(safes), PKCS12_AUTHSAFES_it());
    return p8;
}

// Takes over the bags: they are encoded into the safe's content and then freed, so a test must not
// use a bag after passing it here.
PKCS7 *data_safe(const std::vector<PKCS12_SAFEBAG *> &bags)
{
    STACK_OF(PKCS12_SAFEBAG) *sk = sk_PKCS12_SAFEBAG_new_null();
    for (PKCS12_SAFEBAG *b : bags)
        sk_PKCS12_SAFEBAG_push(sk, b);
    PKCS7 *p7 = PKCS7_new();
    p7->type = OBJ_nid2obj(NID_pkcs7_data);
    p7->d.data = ASN1_item_pack(sk, PKCS12_SAFEBAGS_it(), nullptr);
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(sk), PKCS12_SAFEBAGS_it());
    return p7;
}

// Takes over the safes in the same way as data_safe does the bags. No MAC is set, so a parse goes
// straight to the bag rules.
PKCS12 *assemble(const std::vector<PKCS7 *> &safes)
{
    STACK_OF(PKCS7) *sk = sk_PKCS7_new_null();
    for (PKCS7 *p7 : safes)
        sk_PKCS7_push(sk, p7);
    PKCS12 *p12 = PKCS12_new();
    ASN1_INTEGER_set(p12->version, 3);
    p12->authsafes->type = OBJ_nid2obj(NID_pkcs7_data);
    p12->authsafes->d.data = ASN1_item_pack(sk, PKCS12_AUTHSAFES_it(), nullptr);
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(sk), PKCS12_AUTHSAFES_it());
    // Through DER, as a container read from a file.
    const Bytes der = reencode(p12);
    // The encoded bytes are all that is needed from here on. The caller gets the newly decoded
    // container, or null if it did not decode, which the tests assert on.
    PKCS12_free(p12);
    const unsigned char *p = der.data();
    return d2i_PKCS12(nullptr, &p, (long)der.size());
}

class Pkcs12Bags : public ::testing::Test {
  protected:
    // Parsed results outlive the containers they came from, so both containers are freed here. The
    // parse does not return the raw key information, which is why first_key_info fetches it
    // separately for building key bags.
    void SetUp() override
    {
        // A key and its certificate, and an unrelated certificate.
        PKCS12 *p12 = load_p12("pkits/pkcs12/AnyPolicyTest14EE.p12");
        ASSERT_NE(p12, nullptr);
        // A null list argument means that the other certificates are not wanted.
        ASSERT_EQ(PKCS12_parse(p12, "password", &key_, &ee_, nullptr), 1);
        p8_ = first_key_info(p12, "password");
        ASSERT_NE(p8_, nullptr);
        PKCS12_free(p12);
        p12 = load_p12("pkits/pkcs12/TrustAnchorRootCertificate.p12");
        // Only the certificate of this container is used; its key must not match ee_, so it is
        // dropped at once.
        EVP_PKEY *k = nullptr;
        ASSERT_EQ(PKCS12_parse(p12, "password", &k, &other_, nullptr), 1);
        EVP_PKEY_free(k);
        PKCS12_free(p12);
    }
    void TearDown() override
    {
        // GoogleTest runs this even after a fatal failure in SetUp, so the members below start out
        // null and are never undefined here.
        EVP_PKEY_free(key_);
        PKCS8_PRIV_KEY_INFO_free(p8_);
        X509_free(ee_);
        X509_free(other_);
        ERR_clear_error();
    }
    EVP_PKEY *key_ = nullptr;
    PKCS8_PRIV_KEY_INFO *p8_ = nullptr;
    X509 *ee_ = nullptr;
    X509 *other_ = nullptr;
};

TEST_F(Pkcs12Bags, SecondCertificateMatchesTheKey)
{
    PKCS12_SAFEBAG *ee = cert_bag(ee_);
    // The BMPString form of "key" has two bytes per character, high byte first. The length 6 is
    // needed because the text starts with a zero byte and would otherwise come out empty.
    add_attr(ee, NID_friendlyName, V_ASN1_BMPSTRING, std::string("\0k\0e\0y", 6));
    // The unrelated certificate comes first, so a parse that simply took the first certificate
    // would fail the checks below.
    PKCS12 *p12 = assemble({data_safe({key_bag(p8_), cert_bag(other_), ee})});
    ASSERT_NE(p12, nullptr);
    Parsed r;
    // There is no MAC and nothing is encrypted, so no password is needed.
    parse(p12, nullptr, &r);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(X509_cmp(r.cert, ee_), 0);
    int len = 0;
    const unsigned char *alias = X509_alias_get0(r.cert, &len);
    // The six bytes of the attribute arrive as the three characters of the certificate's alias.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(alias), len), "key");
    ASSERT_EQ(sk_X509_num(r.ca), 1);
    EXPECT_EQ(X509_cmp(sk_X509_value(r.ca, 0), other_), 0);
    PKCS12_free(p12);
}

TEST_F(Pkcs12Bags, AttributeTypesAndSkippedSafes)
{
    // Separates a wrong string type from bad text: the type must be BMPString for friendlyName and
    // OCTET STRING for localKeyID, and a wrong one fails the whole parse, whereas text that cannot
    // be converted is tolerated.
    struct Case {
        const char *what;
        int nid;
        int type;
        std::string value;
        int ok;
    } const cases[] = {
        {"friendlyName as UTF8String", NID_friendlyName, V_ASN1_UTF8STRING, "ab", 0},
        {"localKeyID as BMPString", NID_localKeyID, V_ASN1_BMPSTRING, std::string("\0a", 2), 0},
        {"localKeyID as OCTET STRING", NID_localKeyID, V_ASN1_OCTET_STRING, "ab", 1},
        // Lone surrogates are no text: no alias, no error.
        {"friendlyName that does not convert", NID_friendlyName, V_ASN1_BMPSTRING,
         std::string("\xd8\x00\xd8\x00", 4), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PKCS12_SAFEBAG *bag = cert_bag(ee_);
        add_attr(bag, c.nid, c.type, c.value);
        // An enveloped-data safe in front is skipped.
        PKCS7 *env = PKCS7_new();
        // Only the type is set, with no content. The key and certificate come from the data safe
        // behind it, so ok = 1 also shows that the skipped safe did not end the search.
        env->type = OBJ_nid2obj(NID_pkcs7_envelopedData);
        PKCS12 *p12 = assemble({env, data_safe({key_bag(p8_), bag})});
        ASSERT_NE(p12, nullptr);
        Parsed r;
        parse(p12, nullptr, &r);
        EXPECT_EQ(r.ok, c.ok);
        if (!c.ok) {
            EXPECT_EQ(tsrn_test::last_error(),
                      std::make_pair(ERR_LIB_PKCS12, PKCS12_R_PARSE_ERROR));
        }
        PKCS12_free(p12);
        ERR_clear_error();
    }
}

TEST_F(Pkcs12Bags, NestedSafeContents)
{
    PKCS12_SAFEBAG *nest = new_bag(NID_safeContentsBag);
    nest->value.safes = sk_PKCS12_SAFEBAG_new_null();
    // The certificate sits one level deeper than its key, so the parse has to descend into the
    // nested bag and still match the two. The secret bag in front must be passed over without an
    // error.
    sk_PKCS12_SAFEBAG_push(nest->value.safes, cert_bag(ee_));
    PKCS12 *p12 = assemble({data_safe({secret_bag(), key_bag(p8_), nest})});
    ASSERT_NE(p12, nullptr);
    Parsed r;
    parse(p12, "", &r);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(X509_cmp(r.cert, ee_), 0);
    PKCS12_free(p12);
}

// The values of secret bags and of bags of unknown type are zero when their
// blocks are released (37 and 41 octets here, each block possibly one
// longer for the string's terminator).
TEST(Pkcs12Wipe, SecretAndUnknownBagValues)
{
    ASSERT_TRUE(tsrn_test::alloc_hooks_installed());
    auto *unknown = reinterpret_cast<PKCS12_SAFEBAG *>(ASN1_item_new(PKCS12_SAFEBAG_it()));
    ASN1_OBJECT_free(unknown->type);
    // An identifier without a bag type of its own, so the decoder falls back to the open value in
    // value.other.
    unknown->type = OBJ_txt2obj("1.2.3.4", 1);
    unknown->value.other = octets(std::string(41, '\x5a'));
    STACK_OF(PKCS12_SAFEBAG) *sk = sk_PKCS12_SAFEBAG_new_null();
    // The lengths 37 and 41 serve as labels: they are how the loop at the end recognises the
    // blocks among all those released.
    sk_PKCS12_SAFEBAG_push(sk, secret_bag(std::string(37, '\xa5')));
    sk_PKCS12_SAFEBAG_push(sk, unknown);
    unsigned char *enc = nullptr;
    const int n = ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(sk), &enc,
                                PKCS12_SAFEBAGS_it());
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(sk), PKCS12_SAFEBAGS_it());
    ASSERT_GT(n, 0);
    const Bytes der(enc, enc + n);
    TSRN_free(enc);

    // Tracking starts only after the source bags and the encoder's buffer are gone, so what is
    // recorded comes from the decoded copy. The bytes in der still hold the values, but are
    // released after tracking ends.
    tsrn_test::alloc_track(true);
    const unsigned char *p = der.data();
    sk = reinterpret_cast<STACK_OF(PKCS12_SAFEBAG) *>(
        ASN1_item_d2i(nullptr, &p, (long)der.size(), PKCS12_SAFEBAGS_it()));
    // Makes sure that the decoder really built both values; without them there would be no block
    // to look for.
    ASSERT_EQ(sk_PKCS12_SAFEBAG_num(sk), 2);
    EXPECT_EQ(PKCS12_SAFEBAG_get_type_nid(sk_PKCS12_SAFEBAG_value(sk, 0)), NID_secretBag);
    EXPECT_EQ(sk_PKCS12_SAFEBAG_value(sk, 1)->value.other->value.asn1_string->length, 41);
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(sk), PKCS12_SAFEBAGS_it());
    tsrn_test::alloc_track(false);
    int secret_blocks = 0, unknown_blocks = 0;
    for (const auto &b : tsrn_test::alloc_released_take()) {
        if (b.size == 37 || b.size == 38 || b.size == 41 || b.size == 42) {
            (b.size < 41 ? secret_blocks : unknown_blocks)++;
            EXPECT_TRUE(b.zero) << "a block of " << b.size << " octets was not wiped";
        }
    }
    // Without these two checks the loop would also pass if no block of the expected sizes had been
    // released.
    EXPECT_GE(secret_blocks, 1);
    EXPECT_GE(unknown_blocks, 1);
}

// ---- PBMAC1 (RFC 9579): MAC values from Nettle ----

ASN1_TYPE *seq_type(void *val, const ASN1_ITEM *it)
{
    // Encodes val into a new value and leaves val itself with the caller, which is why set_pbmac1
    // frees both parameter structures after packing them.
    return ASN1_TYPE_pack_sequence(it, val, nullptr);
}

X509_ALGOR *algor(int nid, ASN1_TYPE *param)
{
    X509_ALGOR *a = X509_ALGOR_new();
    // V_ASN1_UNDEF leaves the parameters out altogether, which is different from an explicit NULL.
    X509_ALGOR_set0(a, OBJ_nid2obj(nid), param ? param->type : V_ASN1_UNDEF,
                    param ? param->value.ptr : nullptr);
    if (param) {
        // The algorithm now owns the inner value. Clearing the pointer first lets ASN1_TYPE_free
        // release just the empty shell and not the value in use.
        param->value.ptr = nullptr;
        ASN1_TYPE_free(param);
    }
    return a;
}

// Replaces the container's MAC by PBMAC1 with HMAC-SHA256 and a PBKDF2
// derivation (keylen < 0: absent; kdf: the derivation's algorithm).
void set_pbmac1(PKCS12 *p12, const char *pass, long keylen, int kdf = NID_PBKDF2)
{
    const unsigned char salt[] = "0123456789abcdef";
    const int iter = 4;
    PBKDF2PARAM *kp = PBKDF2PARAM_new();
    if (kp->salt == nullptr)
        kp->salt = ASN1_TYPE_new();
    // The array has 17 bytes with its terminator; only the 16 visible characters are the salt,
    // here and in the Nettle call.
    ASN1_TYPE_set_octetstring(kp->salt, salt, 16);
    ASN1_INTEGER_set(kp->iter, iter);
    // A negative length leaves the field out, which is not the same encoding as a field holding 0,
    // although the error text reports both as 0.
    if (keylen >= 0) {
        kp->keylength = ASN1_INTEGER_new();
        ASN1_INTEGER_set(kp->keylength, keylen);
    }
    kp->prf = algor(NID_hmacWithSHA256, nullptr);
    PBMAC1PARAM *mp = PBMAC1PARAM_new();
    // The new structure comes with empty algorithms in place, which are freed before being
    // replaced.
    X509_ALGOR_free(mp->keyDerivationFunc);
    X509_ALGOR_free(mp->messageAuthScheme);
    mp->keyDerivationFunc = algor(kdf, seq_type(kp, PBKDF2PARAM_it()));
    mp->messageAuthScheme = algor(NID_hmacWithSHA256, nullptr);
    PBKDF2PARAM_free(kp);
    X509_ALGOR_free(p12->mac->dinfo->algor);
    p12->mac->dinfo->algor = algor(NID_PBMAC1, seq_type(mp, PBMAC1PARAM_it()));
    PBMAC1PARAM_free(mp);

    // The MAC: HMAC-SHA256 under the PBKDF2-HMAC-SHA256 key, by Nettle.
    uint8_t key[64] = {0};
    // Lengths outside 20 to 64 are used only to be refused, so the MAC is then made with a 32-byte
    // key: 16, 65 and -1 all give 32. This also keeps the derivation within the 64 bytes of key.
    const size_t klen = keylen >= 20 && keylen <= 64 ? (size_t)keylen : 32;
    nettle_pbkdf2_hmac_sha256(strlen(pass), reinterpret_cast<const uint8_t *>(pass), iter, 16, salt,
                              klen, key);
    hmac_sha256_ctx h;
    hmac_sha256_set_key(&h, klen, key);
    const ASN1_OCTET_STRING *data = p12->authsafes->d.data;
    hmac_sha256_update(&h, (size_t)data->length, data->data);
    uint8_t mac[32];
    hmac_sha256_digest(&h, sizeof(mac), mac);
    ASN1_OCTET_STRING_set(p12->mac->dinfo->digest, mac, sizeof(mac));
}

TEST(Pkcs12Pbmac1, VerifiesAndRejectsBadParameters)
{
    PKCS12 *p12 = load_p12("pkits/pkcs12/AnyPolicyTest14EE.p12");
    ASSERT_NE(p12, nullptr);
    set_pbmac1(p12, "password", 32);
    EXPECT_EQ(PKCS12_verify_mac(p12, "password", -1), 1);
    EXPECT_EQ(PKCS12_verify_mac(p12, "passwore", -1), 0);
    Parsed r;
    parse(p12, "password", &r);
    EXPECT_EQ(r.ok, 1);
    ERR_clear_error();

    // One row per refusal. The data field is the exact text attached to the error, or null where
    // the row does not check it.
    struct Bad {
        long keylen;
        int kdf;
        int reason;
        const char *data;
    } const bad[] = {
        {16, NID_PBKDF2, PKCS12_R_PARSE_ERROR,
         "Invalid Key length (16 is not in the range 20..64)"},
        {-1, NID_PBKDF2, PKCS12_R_PARSE_ERROR, "Invalid Key length (0 is not in the range 20..64)"},
        {65, NID_PBKDF2, PKCS12_R_PARSE_ERROR,
         "Invalid Key length (65 is not in the range 20..64)"},
        {32, NID_id_scrypt, ERR_R_PASSED_INVALID_ARGUMENT, nullptr},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.keylen);
        // The same container serves all rows, because each call replaces both the algorithm and
        // the MAC value.
        set_pbmac1(p12, "password", b.keylen, b.kdf);
        EXPECT_EQ(PKCS12_verify_mac(p12, "password", -1), 0);
        bool found = false, unsupported = false;
        const char *data = nullptr;
        int flags = 0;
        unsigned long e;
        // Reads the queue from the oldest entry until it is empty: the expected error need not be
        // the newest, and the next row starts without leftovers.
        while ((e = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags)) != 0) {
            if (ERR_GET_LIB(e) == ERR_LIB_PKCS12 && ERR_GET_REASON(e) == b.reason) {
                found = true;
                if (b.data != nullptr) {
                    EXPECT_STREQ(data, b.data);
                }
            }
            if (ERR_GET_REASON(e) == ERR_R_UNSUPPORTED)
                unsupported = true;
        }
        EXPECT_TRUE(found);
        // An unusable derivation must leave two errors: the PKCS#12 one from the table and,
        // somewhere in the queue, one saying that the algorithm is unsupported.
        if (b.kdf != NID_PBKDF2) {
            EXPECT_TRUE(unsupported);
        }
    }
    PKCS12_free(p12);
}

TEST(Pkcs12Limits, IterationLimit)
{
    PKCS12 *p12 = load_p12("pkits/pkcs12/AnyPolicyTest14EE.p12");  // 2048 iterations
    ASSERT_NE(p12, nullptr);
    EXPECT_EQ(PKCS12_get_max_iterations(), 0u);
    // One less than the container's 2048. The setting takes no container and so holds for the
    // whole process, which is why it is put back to 0 at the end.
    PKCS12_set_max_iterations(2047);
    EXPECT_EQ(PKCS12_verify_mac(p12, "password", -1), 0);
    ERR_clear_error();
    // Without the MAC the bag decryption meets the same limit.
    PKCS12_MAC_DATA *mac = p12->mac;
    // Detached but kept in mac, so that the parse skips the MAC check and the limit is met in the
    // bag decryption instead.
    p12->mac = nullptr;
    Parsed r;
    parse(p12, "password", &r);
    EXPECT_EQ(r.ok, 0);
    ERR_clear_error();
    // Exactly the container's count: the limit is inclusive, so 2048 iterations pass while 2047
    // did not allow them.
    PKCS12_set_max_iterations(2048);
    Parsed r2;
    parse(p12, "password", &r2);
    EXPECT_EQ(r2.ok, 1);
    // Reattached for the last check; from here PKCS12_free releases it with the container again.
    p12->mac = mac;
    EXPECT_EQ(PKCS12_verify_mac(p12, "password", -1), 1);
    PKCS12_set_max_iterations(0);
    PKCS12_free(p12);
}

// Every allocation failure leaks nothing and leaves the caller's list as it
// was: with the PKITS file's one certificate going to *cert, and with the
// store chain's three certificates all going to a list of two (no *cert),
// where growing the list to five fails after two of them were added.
TEST(Pkcs12Alloc, FailuresLeakNothingAndKeepTheList)
{
    ASSERT_TRUE(tsrn_test::alloc_hooks_installed());
    struct Case {
        const char *file;
        const char *pass;
        bool want_cert;
        int given;  // certificates in the caller's list
        int added;  // certificates the parse adds to it
    } const cases[] = {
        {"pkits/pkcs12/AnyPolicyTest14EE.p12", "password", true, 1, 0},
        {"store_pkcs12/nomac.p12", nullptr, false, 2, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // Read once outside the run, so that file access is not part of what gets repeated with
        // failing allocations.
        const Bytes der = read_file(vec(c.file));
        // The result of a run (-1 when it stopped before the parse); after a
        // success, whether *cert was set and the list's length.
        bool got_cert = false;
        int listed = 0;
        // One complete round from the bytes to the last free. It is repeated with allocations
        // failing at different points, so every step must cope with a null from the one before and
        // still release what exists.
        auto run = [&] {
            BIO *b = BIO_new_mem_buf(der.data(), (int)der.size());
            PKCS12 *p12 = b != nullptr ? d2i_PKCS12_bio(b, nullptr) : nullptr;
            BIO_free(b);
            STACK_OF(X509) *ca = p12 != nullptr ? sk_X509_new_null() : nullptr;
            std::vector<X509 *> given;
            for (int i = 0; ca != nullptr && i < c.given; i++) {
                // Empty certificates are enough, since the list is compared by pointer and never
                // by content.
                X509 *x = X509_new();
                if (x == nullptr || !sk_X509_push(ca, x)) {
                    X509_free(x);
                    break;
                }
                given.push_back(x);
            }
            int r = -1;
            // If the container or the list could not be made, given stays empty and the parse is
            // skipped, since every case asks for at least one certificate.
            if ((int)given.size() == c.given) {
                EVP_PKEY *pkey = nullptr;
                X509 *cert = nullptr;
                // Without a place for the matching certificate, the parse puts it into the list
                // with the others.
                r = PKCS12_parse(p12, c.pass, &pkey, c.want_cert ? &cert : nullptr, &ca);
                if (r == 0) {
                    EXPECT_EQ(pkey, nullptr);
                    EXPECT_EQ(cert, nullptr);
                    std::vector<X509 *> kept;
                    for (int i = 0; i < sk_X509_num(ca); i++)
                        kept.push_back(sk_X509_value(ca, i));
                    // Same pointers, same order and same length: certificates already appended
                    // when the failure struck must have been taken out again.
                    EXPECT_EQ(kept, given);
                } else {
                    EXPECT_NE(pkey, nullptr);
                    got_cert = cert != nullptr;
                    listed = sk_X509_num(ca);
                }
                EVP_PKEY_free(pkey);
                X509_free(cert);
            }
            sk_X509_pop_free(ca, X509_free);
            PKCS12_free(p12);
            return r;
        };
        int clean = 0;
        // A first run without forced failures, in a thread of its own, shows that the case
        // succeeds at all; otherwise the sweep would only exercise an early error.
        std::thread([&] { clean = run(); }).join();
        ASSERT_EQ(clean, 1);
        EXPECT_EQ(got_cert, c.want_cert);
        // 1 + 0 = 1 for the first case, where the certificate goes to *cert, and 2 + 3 = 5 for the
        // second.
        EXPECT_EQ(listed, c.given + c.added);
        const tsrn_test::AllocSweep r = tsrn_test::alloc_fail_sweep_threads(run, 5000);
        for (const std::string &leak : r.leaks)
            ADD_FAILURE() << leak;
        // Guards against a sweep in which no allocation failure reached the code, as an empty leak
        // list would then prove nothing.
        EXPECT_GT(r.failed_runs, 0);
    }
}

}  // namespace
