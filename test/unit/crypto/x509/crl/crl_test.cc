// CRLs against what certtool reads from them (CRLs made by certtool and the
// PKITS CRLs): exact round trips, numbers, revoked serials and look-ups,
// the fingerprint; the derived data of the PKITS CRLs and of small CRLs
// built here, and the malformed ones that fail; the signature algorithm
// check; the lazy sort shared between threads.
#include <gtest/gtest.h>

#include <nettle/sha1.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../cert/x509_corpus.h"
#include "crypto/x509_crl.h"
#include "err_queue.h"
#include "internal/obj_nids.h"
#include "tessarn/asn1.h"
#include "tessarn/asn1err.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/x509.h"
#include "tessarn/x509err.h"

namespace {

using Bytes = std::vector<unsigned char>;

const std::string kVectors = TESSARN_TEST_VECTORS_DIR "/";

// The stream is not checked, so a file that cannot be opened comes back as an empty vector.
// Callers have to catch that themselves, by asserting that the bytes are not empty or that the
// decode result is not null.
Bytes read_file(const std::string &rel)
{
    std::ifstream f(kVectors + rel, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

using x509_corpus::unhex;

std::string hex(const unsigned char *p, size_t n)
{
    return x509_corpus::lowhex(p, n);
}

// The content octets of an INTEGER's DER, as certtool prints serials.
std::string integer_hex(const ASN1_INTEGER *a)
{
    // With a null output pointer the encoder allocates the buffer, which is released with
    // TSRN_free below.
    unsigned char *der = nullptr;
    const int n = i2d_ASN1_INTEGER(a, &der);
    // Skipping two bytes drops the tag and a one-byte length, so this holds for contents shorter
    // than 128 bytes. For example, 02 01 05 gives "05". A failed encoding gives the empty string,
    // the same text that stands for "no number" in the expected data.
    std::string s = n > 2 ? hex(der + 2, static_cast<size_t>(n - 2)) : "";
    TSRN_free(der);
    return s;
}

// The inverse of integer_hex: the digits are taken as the content octets, sign byte included, and
// get a tag and a length in front, so "01" becomes 02 01 01. The single length byte limits the
// input to 127 octets. The caller frees the result.
ASN1_INTEGER *integer_from_hex(const std::string &h)
{
    Bytes der = {0x02, static_cast<unsigned char>(h.size() / 2)};
    Bytes body = unhex(h);
    der.insert(der.end(), body.begin(), body.end());
    const unsigned char *p = der.data();
    return d2i_ASN1_INTEGER(nullptr, &p, static_cast<long>(der.size()));
}

// Returns a CRL the caller must free, or null on failure. The cursor is local, so bytes left over
// after the CRL go unnoticed here; tests that care compare the re-encoding with the whole input.
X509_CRL *decode(const Bytes &der)
{
    const unsigned char *p = der.data();
    return d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
}

X509 *decode_cert(const std::string &rel)
{
    const Bytes der = read_file(rel);
    const unsigned char *p = der.data();
    return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

// One record of the expected data. The number and the serials are content octets in hex, the form
// integer_hex produces, so they can be compared as plain strings.
struct Expected {
    std::string file;  // relative to the vector folder
    std::string number;
    std::vector<std::string> revoked;
};

// Reads one key and one value per line. A "crl" line starts a new record, "number" and "revoked"
// lines fill it, and only "end" stores it, so a record that lacks its "end" line is dropped. A CRL
// without a number keeps the empty string, and unknown keys and blank lines are skipped.
std::vector<Expected> expected()
{
    std::ifstream f(kVectors + "crl/expected.txt");
    std::vector<Expected> out;
    std::string line;
    Expected cur;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string key, value;
        in >> key >> value;
        if (key == "crl")
            cur = Expected{value, "", {}};
        else if (key == "number")
            cur.number = value;
        else if (key == "revoked")
            cur.revoked.push_back(value);
        else if (key == "end")
            out.push_back(cur);
    }
    return out;
}

TEST(CrlCorpus, EveryCrlReadsAsCerttoolReadsIt)
{
    const std::vector<Expected> all = expected();
    // Without this check a missing or empty expectation file would let the test pass without
    // looking at one CRL.
    ASSERT_FALSE(all.empty());
    for (const Expected &e : all) {
        SCOPED_TRACE(e.file);
        const Bytes der = read_file(e.file);
        ASSERT_FALSE(der.empty());
        X509_CRL *crl = decode(der);
        ASSERT_NE(crl, nullptr);
        // Only these two bits are compared: the derived data must have been computed and not found
        // invalid. Other flags, such as those for a freshest CRL or an unknown critical extension,
        // may differ from file to file.
        EXPECT_EQ(crl->flags & (EXFLAG_SET | EXFLAG_INVALID), unsigned{EXFLAG_SET});

        unsigned char *out = nullptr;
        const int n = i2d_X509_CRL(crl, &out);
        ASSERT_GT(n, 0);
        EXPECT_EQ(Bytes(out, out + n), der);
        TSRN_free(out);

        EXPECT_EQ(crl->crl_number == nullptr ? "" : integer_hex(crl->crl_number), e.number);
        // The same number through the extension accessors.
        int crit = -2;
        // crit starts at -2, a value neither branch below expects, so the checks on it also prove
        // that the call wrote to it.
        auto *number = static_cast<ASN1_INTEGER *>(
            X509_CRL_get_ext_d2i(crl, NID_crlNumber, &crit, nullptr));
        const int at = X509_CRL_get_ext_by_NID(crl, NID_crlNumber, -1);
        // An absent extension has to look absent through both accessors: a null value with crit at
        // -1, and a negative index. A present one must give the same octets as the cached
        // crl_number and be non-critical.
        if (e.number.empty()) {
            EXPECT_EQ(number, nullptr);
            EXPECT_EQ(crit, -1);
            EXPECT_LT(at, 0);
        } else {
            ASSERT_NE(number, nullptr);
            EXPECT_EQ(integer_hex(number), e.number);
            EXPECT_EQ(crit, 0);
            EXPECT_NE(X509_CRL_get_ext(crl, at), nullptr);
        }
        ASN1_INTEGER_free(number);
        // This comparison has to come before the look-ups below: the expected serials are in file
        // order, and the first look-up sorts the list.
        STACK_OF(X509_REVOKED) *revoked = X509_CRL_get_REVOKED(crl);
        // A CRL without revoked entries may hand out a null stack, which counts as zero entries
        // here.
        ASSERT_EQ(revoked == nullptr ? 0 : sk_X509_REVOKED_num(revoked),
                  static_cast<int>(e.revoked.size()));
        for (size_t i = 0; i < e.revoked.size(); i++)
            EXPECT_EQ(integer_hex(X509_REVOKED_get0_serialNumber(
                          sk_X509_REVOKED_value(revoked, static_cast<int>(i)))),
                      e.revoked[i]);

        // Every listed serial of a direct entry is found (the first look-up
        // sorts the list), with its own entry; a serial one byte longer is not.
        for (const std::string &s : e.revoked) {
            ASN1_INTEGER *serial = integer_from_hex(s);
            X509_REVOKED *entry = nullptr;
            const int r = X509_CRL_get0_by_serial(crl, &entry, serial);
            // In a CRL with an issuers list an entry can belong to another issuer, and this
            // look-up names none, so a listed serial may rightly stay unfound. The result is
            // therefore checked for direct CRLs only. It may be above 1, because an entry with
            // reason removeFromCRL gives 2.
            if (crl->issuers == nullptr) {
                EXPECT_GE(r, 1) << s;
                ASSERT_NE(entry, nullptr) << s;
                EXPECT_EQ(integer_hex(X509_REVOKED_get0_serialNumber(entry)), s);
            }
            ASN1_INTEGER_free(serial);
            // Serial "05" becomes "0501" here. A comparison that stopped at the shorter length
            // would wrongly match the two.
            serial = integer_from_hex(s + "01");
            EXPECT_EQ(X509_CRL_get0_by_serial(crl, nullptr, serial), 0) << s;
            ASN1_INTEGER_free(serial);
        }

        // The fingerprint kept from decoding is SHA-1 of the DER.
        unsigned char want[SHA1_DIGEST_SIZE], got[EVP_MAX_MD_SIZE];
        // The expected digest comes from Nettle, so the library's SHA-1 and its stored fingerprint
        // are checked against an independent implementation.
        sha1_ctx ctx;
        sha1_init(&ctx);
        sha1_update(&ctx, der.size(), der.data());
        sha1_digest(&ctx, sizeof(want), want);
        unsigned int len = 0;
        ASSERT_EQ(X509_CRL_digest(crl, EVP_sha1(), got, &len), 1);
        EXPECT_EQ(hex(got, len), hex(want, sizeof(want)));
        X509_CRL_free(crl);
    }
}

// A CRL made by Botan 2 with one entry per reason code: what Botan reads
// back from it (serial, reason; 0 when the entry has no reason code, which
// is how it writes "unspecified") equals our reading, the entry's cached
// reason agrees with its extension, and the CRL re-encodes to the same bytes.
TEST(CrlCorpus, PeerCrlWithReasonCodes)
{
    struct Entry {
        std::string serial;
        long reason;
    };
    std::vector<Entry> want;
    {
        std::ifstream f(kVectors + "crl/botan_expected.txt");
        std::string line;
        while (std::getline(f, line)) {
            std::istringstream in(line);
            std::string key, serial, word;
            long reason = -1;
            // A line counts only if it reads "revoked", a serial, one more word and a number. The
            // chain stops at the first part that does not fit, so other lines add nothing and no
            // half-read entry is stored.
            if (in >> key && key == "revoked" && in >> serial >> word >> reason)
                want.push_back({serial, reason});
        }
    }
    // The exact count catches a missing file as well as lines the parser above passed over.
    ASSERT_EQ(want.size(), 10u);
    const Bytes der = read_file("crl/botan_p256.der");
    X509_CRL *crl = decode(der);
    ASSERT_NE(crl, nullptr);
    EXPECT_EQ(crl->flags & (EXFLAG_SET | EXFLAG_INVALID), unsigned{EXFLAG_SET});
    unsigned char *out = nullptr;
    const int n = i2d_X509_CRL(crl, &out);
    ASSERT_GT(n, 0);
    EXPECT_EQ(Bytes(out, out + n), der);
    TSRN_free(out);

    STACK_OF(X509_REVOKED) *revoked = X509_CRL_get_REVOKED(crl);
    ASSERT_EQ(sk_X509_REVOKED_num(revoked), static_cast<int>(want.size()));
    // Entries are matched by position, which works because no look-up has sorted this list yet.
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE(want[i].serial);
        X509_REVOKED *entry = sk_X509_REVOKED_value(revoked, static_cast<int>(i));
        // The peer prints the serial's magnitude; DER adds a zero byte
        // before a high first byte.
        std::string serial = integer_hex(X509_REVOKED_get0_serialNumber(entry));
        // "0080" becomes "80", as the peer prints it. The size test keeps a serial that is just
        // "00" from being reduced to nothing.
        if (serial.size() > 2 && serial.compare(0, 2, "00") == 0)
            serial.erase(0, 2);
        EXPECT_EQ(serial, want[i].serial);
        int crit = -2;
        auto *reason = static_cast<ASN1_ENUMERATED *>(
            X509_REVOKED_get_ext_d2i(entry, NID_CRLReason, &crit, nullptr));
        // A zero from the peer stands for "no reason code", so the extension must be absent. The
        // cached field then holds -1, not 0, which keeps a missing reason apart from an explicit
        // value of 0.
        if (want[i].reason == 0) {
            EXPECT_EQ(reason, nullptr);
            EXPECT_EQ(entry->reason, -1);
        } else {
            ASSERT_NE(reason, nullptr);
            EXPECT_EQ(ASN1_ENUMERATED_get(reason), want[i].reason);
            EXPECT_EQ(entry->reason, want[i].reason);
        }
        ASN1_ENUMERATED_free(reason);
    }
    X509_CRL_free(crl);
}

// Both entries of the PKITS good CA's CRL carry reasonCode keyCompromise
// (ENUMERATED 1 in their DER); the entry accessor decodes it.
TEST(CrlCorpus, EntryExtensionsDecode)
{
    X509_CRL *crl = decode(read_file("pkits/crls/GoodCACRL.crl"));
    ASSERT_NE(crl, nullptr);
    STACK_OF(X509_REVOKED) *revoked = X509_CRL_get_REVOKED(crl);
    ASSERT_EQ(sk_X509_REVOKED_num(revoked), 2);
    for (int i = 0; i < 2; i++) {
        int crit = -2;
        auto *reason = static_cast<ASN1_ENUMERATED *>(X509_REVOKED_get_ext_d2i(
            sk_X509_REVOKED_value(revoked, i), NID_CRLReason, &crit, nullptr));
        ASSERT_NE(reason, nullptr);
        EXPECT_EQ(ASN1_ENUMERATED_get(reason), 1);
        EXPECT_EQ(crit, 0);
        ASN1_ENUMERATED_free(reason);
        // The CRL number is an extension of the CRL and not of its entries, so asking an entry for
        // it shows the "absent" answer: null, with crit changed from the 0 of the previous call to
        // -1.
        EXPECT_EQ(X509_REVOKED_get_ext_d2i(sk_X509_REVOKED_value(revoked, i), NID_crlNumber,
                                           &crit, nullptr),
                  nullptr);
        EXPECT_EQ(crit, -1);
    }
    X509_CRL_free(crl);
}

// What the PKITS CRLs' extensions say, read from their DER with certtool
// (issuing distribution point, delta indicator, freshest CRL, critical
// extensions of unknown type).
TEST(CrlDerived, PkitsCrls)
{
    // idp_flags and idp_reasons come from the issuing distribution point, while flags covers the
    // CRL as a whole.
    struct Case {
        const char *file;
        uint32_t idp_flags, idp_reasons, flags;
        const char *base;  // delta-CRL base number, "" when none
    };
    // The reasons value expected whenever the CRL does not restrict its reasons, including when it
    // has no issuing distribution point at all.
    constexpr uint32_t kAll = CRLDP_ALL_REASONS;
    // In a reasons BIT STRING the first byte counts unused bits, the next fills the low half of
    // idp_reasons and the one after it the high half. Bit 0 of the string, 0x80 in the low half,
    // is masked out. So 07 9f 80 gives 0x809f and then 0x801f, while 05 60 gives plain 0x60.
    const Case cases[] = {
        {"GoodCACRL", 0, kAll, EXFLAG_SET, ""},
        {"onlyContainsUserCertsCACRL", IDP_PRESENT | IDP_ONLYUSER, kAll, EXFLAG_SET, ""},
        {"onlyContainsCACertsCACRL", IDP_PRESENT | IDP_ONLYCA, kAll, EXFLAG_SET, ""},
        {"onlyContainsAttributeCertsCACRL", IDP_PRESENT | IDP_ONLYATTR, kAll, EXFLAG_SET, ""},
        // reasons 05 60: keyCompromise, cACompromise
        {"onlySomeReasonsCA1compromiseCRL", IDP_PRESENT | IDP_REASONS, 0x60, EXFLAG_SET, ""},
        // reasons 07 9f 80: bit 0 and bits 3 to 8
        {"onlySomeReasonsCA1otherreasonsCRL", IDP_PRESENT | IDP_REASONS, 0x801f, EXFLAG_SET, ""},
        {"indirectCRLCA5CRL", IDP_PRESENT | IDP_INDIRECT, kAll, EXFLAG_SET, ""},
        {"distributionPoint2CACRL", IDP_PRESENT, kAll, EXFLAG_SET, ""},
        {"deltaCRLCA1deltaCRL", 0, kAll, EXFLAG_SET, "01"},
        {"deltaCRLCA1CRL", 0, kAll, EXFLAG_SET | EXFLAG_FRESHEST, ""},
        {"UnknownCRLExtensionCACRL", 0, kAll, EXFLAG_SET | EXFLAG_CRITICAL, ""},
        {"UnknownCRLEntryExtensionCACRL", 0, kAll, EXFLAG_SET | EXFLAG_CRITICAL, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        X509_CRL *crl = decode(read_file(std::string("pkits/crls/") + c.file + ".crl"));
        ASSERT_NE(crl, nullptr);
        EXPECT_EQ(crl->idp_flags, c.idp_flags);
        EXPECT_EQ(crl->idp_reasons, c.idp_reasons);
        // The whole flags word is compared, so an unexpected extra flag fails the case too.
        EXPECT_EQ(crl->flags, c.flags);
        EXPECT_EQ(crl->base_crl_number == nullptr ? "" : integer_hex(crl->base_crl_number),
                  c.base);
        EXPECT_NE(crl->akid, nullptr);
        X509_CRL_free(crl);
    }
}

// Small CRLs built here: DER pieces put together by hand.
Bytes tlv(unsigned char tag, const Bytes &body)
{
    Bytes out = {tag};
    // Bodies under 128 bytes take one length byte. Longer ones take 82 and two bytes, high byte
    // first, so 300 is written 82 01 2c. This form reaches up to 65535 bytes.
    if (body.size() < 128) {
        out.push_back(static_cast<unsigned char>(body.size()));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<unsigned char>(body.size() >> 8));
        out.push_back(static_cast<unsigned char>(body.size()));
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Joins the pieces in order. An empty piece adds nothing, which lets callers pass an empty Bytes
// for an optional field.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &b : parts)
        out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Extension: OID given as its content hex, value as DER hex.
Bytes ext(const std::string &oid, bool critical, const std::string &value)
{
    // The critical field defaults to FALSE, and DER leaves defaults out, so only TRUE (01 01 ff)
    // is written. The value is wrapped in an OCTET STRING. For example, ext(kDelta, true,
    // "020101") gives 30 0d, 06 03 55 1d 1b, 01 01 ff, 04 03 02 01 01.
    return tlv(0x30, cat({tlv(0x06, unhex(oid)), critical ? unhex("0101ff") : Bytes(),
                          tlv(0x04, unhex(value))}));
}

const std::string kIdp = "551d1c", kCrlNumber = "551d14", kDelta = "551d1b",
                  kFreshest = "551d2e", kCertIssuer = "551d1d", kReason = "551d15",
                  kUnknown = "2a0304";

// A version 2 CRL with the entries (each one DER SEQUENCE) and extensions.
Bytes make_crl(const std::vector<Bytes> &entries, const std::vector<Bytes> &exts)
{
    // The same algorithm goes inside the signed part and after it, as the format requires the two
    // to agree.
    const Bytes alg = tlv(0x30, cat({tlv(0x06, unhex("2a864886f70d01010b")), unhex("0500")}));
    const Bytes name = tlv(0x30, tlv(0x31, tlv(0x30, cat({tlv(0x06, unhex("550403")),
                                                             tlv(0x0c, {'c', 'a'})}))));
    const Bytes time = tlv(0x17, {'2', '5', '0', '1', '0', '1', '0', '0', '0', '0', '0', '0', 'Z'});
    // The INTEGER 1 means version 2, which a CRL needs to carry extensions. The optional
    // nextUpdate is left out.
    Bytes tbs = cat({unhex("020101"), alg, name, time});
    Bytes list, extlist;
    for (const Bytes &e : entries)
        list = cat({list, e});
    for (const Bytes &e : exts)
        extlist = cat({extlist, e});
    // The revoked list is optional and is left out entirely when there are no entries, instead of
    // being written as an empty SEQUENCE.
    if (!entries.empty())
        tbs = cat({tbs, tlv(0x30, list)});
    // Extensions sit in an explicit [0] tag around their own SEQUENCE, hence the two nested
    // wrappers.
    if (!exts.empty())
        tbs = cat({tbs, tlv(0xa0, tlv(0x30, extlist))});
    // The signature is a BIT STRING holding a single zero byte. That is enough for these tests,
    // which decode the CRL but do not verify it.
    return tlv(0x30, cat({tlv(0x30, tbs), alg, unhex("03020000")}));
}

// The serial is written as a single content byte, so it must stay below 0x80 to be a positive
// INTEGER. Entry extensions are added only when there are some.
Bytes entry(unsigned char serial, const std::vector<Bytes> &exts)
{
    const Bytes time = tlv(0x17, {'2', '4', '0', '1', '0', '1', '0', '0', '0', '0', '0', '0', 'Z'});
    Bytes e = cat({tlv(0x02, {serial}), time});
    if (!exts.empty()) {
        Bytes list;
        for (const Bytes &x : exts)
            list = cat({list, x});
        e = cat({e, tlv(0x30, list)});
    }
    return tlv(0x30, e);
}

// Each of these CRLs still decodes; the problems show up only in the derived fields. Contradictory
// or empty distribution points set IDP_INVALID in idp_flags and leave flags alone, whereas a delta
// indicator without a CRL number or a bad key identifier sets EXFLAG_INVALID.
TEST(CrlDerived, BuiltCrls)
{
    struct Case {
        const char *what;
        std::vector<Bytes> exts;
        uint32_t idp_flags, idp_reasons, flags;
    };
    constexpr uint32_t kAll = CRLDP_ALL_REASONS;
    // The two freshest cases hold the same extensions in opposite order. The flag for the freshest
    // CRL is set only if that extension comes first, because a critical unknown extension ends the
    // scan. In the two-byte case, 07 ff 80 gives 0x80ff, and masking out 0x80 leaves 0x807f.
    const Case cases[] = {
        {"user and CA certificates only", {ext(kIdp, true, "30068101ff8201ff")},
         IDP_PRESENT | IDP_INVALID | IDP_ONLYUSER | IDP_ONLYCA, kAll, EXFLAG_SET},
        {"empty distribution point", {ext(kIdp, true, "3000")}, IDP_PRESENT | IDP_INVALID, kAll,
         EXFLAG_SET},
        {"one reasons byte", {ext(kIdp, true, "300483020560")}, IDP_PRESENT | IDP_REASONS, 0x60,
         EXFLAG_SET},
        {"two reasons bytes", {ext(kIdp, true, "3005830307ff80")}, IDP_PRESENT | IDP_REASONS,
         0x807f, EXFLAG_SET},
        {"critical unknown before freshest",
         {ext(kUnknown, true, "0500"), ext(kFreshest, false, "3000")}, 0, kAll,
         EXFLAG_SET | EXFLAG_CRITICAL},
        {"freshest before critical unknown",
         {ext(kFreshest, false, "3000"), ext(kUnknown, true, "0500")}, 0, kAll,
         EXFLAG_SET | EXFLAG_CRITICAL | EXFLAG_FRESHEST},
        {"delta indicator without CRL number", {ext(kDelta, true, "020101")}, 0, kAll,
         EXFLAG_SET | EXFLAG_INVALID},
        {"undecodable authority key identifier", {ext("551d23", false, "0401")}, 0, kAll,
         EXFLAG_SET | EXFLAG_INVALID},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        X509_CRL *crl = decode(make_crl({entry(1, {})}, c.exts));
        ASSERT_NE(crl, nullptr);
        EXPECT_EQ(crl->idp_flags, c.idp_flags);
        EXPECT_EQ(crl->idp_reasons, c.idp_reasons);
        EXPECT_EQ(crl->flags, c.flags);
        X509_CRL_free(crl);
    }
}

TEST(CrlDerived, MalformedCrlsFailAndLeaveTheSlotAlone)
{
    struct Case {
        const char *what;
        Bytes der;
        int reason;
    };
    // A GeneralNames value with one dNSName, "test": 82 is the tag [2] and 04 the length.
    const Bytes issuer_ext = ext(kCertIssuer, true, "3006820474657374");
    // The broken values sit inside well-formed OCTET STRINGs, so the outer structure parses and
    // the failure comes from reading the extensions. 30 03 81 01 promises three bytes but holds
    // two, and 04 00 is an OCTET STRING where an INTEGER belongs. The delta case carries a valid
    // CRL number so that the indicator itself is what fails.
    const Case cases[] = {
        {"undecodable issuing distribution point", make_crl({}, {ext(kIdp, true, "30038101")}),
         ASN1_R_ILLEGAL_OBJECT},
        {"two issuing distribution points",
         make_crl({}, {ext(kIdp, true, "3000"), ext(kIdp, true, "3000")}), ASN1_R_ILLEGAL_OBJECT},
        {"undecodable CRL number", make_crl({}, {ext(kCrlNumber, false, "0400")}),
         ASN1_R_ILLEGAL_OBJECT},
        {"undecodable delta indicator",
         make_crl({}, {ext(kCrlNumber, false, "020101"), ext(kDelta, true, "0400")}),
         ASN1_R_ILLEGAL_OBJECT},
        {"certificate issuer in a direct CRL", make_crl({entry(1, {issuer_ext})}, {}),
         ASN1_R_INVALID_VALUE},
    };
    const Bytes good = read_file("pkits/crls/GoodCACRL.crl");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        X509_CRL *slot = decode(good);
        ASSERT_NE(slot, nullptr);
        X509_CRL *before = slot;
        const unsigned char *p = c.der.data();
        // Clearing the queue ensures that the error found below was raised by this decode.
        ERR_clear_error();
        EXPECT_EQ(d2i_X509_CRL(&slot, &p, static_cast<long>(c.der.size())), nullptr);
        EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_ASN1, c.reason));
        EXPECT_EQ(p, c.der.data());
        EXPECT_EQ(slot, before);
        EXPECT_EQ(X509_NAME_cmp(X509_CRL_get_issuer(slot), X509_CRL_get_issuer(before)), 0);
        // The derived data of the CRL already in the slot must survive the failed decode as well,
        // not just the pointer.
        EXPECT_NE(slot->crl_number, nullptr);
        X509_CRL_free(slot);
    }

    // In an indirect CRL the same entry decodes, and its reason is read.
    X509_CRL *crl = decode(make_crl({entry(1, {issuer_ext, ext(kReason, false, "0a0101")}),
                                     entry(2, {})},
                                    {ext(kIdp, true, "30038401ff")}));
    ASSERT_NE(crl, nullptr);
    // The distribution point 30 03 84 01 ff sets field [4], indirectCRL, to TRUE. That is what
    // makes the certificate issuer extension acceptable here.
    ASSERT_NE(crl->issuers, nullptr);
    STACK_OF(X509_REVOKED) *revoked = X509_CRL_get_REVOKED(crl);
    EXPECT_EQ(sk_X509_REVOKED_value(revoked, 0)->reason, 1);
    EXPECT_EQ(sk_X509_REVOKED_value(revoked, 1)->reason, -1);
    // The second entry names no issuer and takes over the one in force from the entry before it.
    // The pointers themselves are equal: both entries share one object.
    EXPECT_EQ(sk_X509_REVOKED_value(revoked, 1)->issuer,
              sk_X509_REVOKED_value(revoked, 0)->issuer);
    X509_CRL_free(crl);
}

TEST(CrlDerived, RelativeDistributionPointNameExtendsTheIssuer)
{
    X509_CRL *crl = decode(read_file("pkits/crls/distributionPoint2CACRL.crl"));
    ASSERT_NE(crl, nullptr);
    ASSERT_NE(crl->idp, nullptr);
    const DIST_POINT_NAME *dpn = crl->idp->distpoint;
    ASSERT_NE(dpn, nullptr);
    // Type 1 is the relative form, which holds only the last name component. dpname is the full
    // name formed by adding that component to the CRL issuer's name.
    ASSERT_EQ(dpn->type, 1);
    ASSERT_NE(dpn->dpname, nullptr);
    char buf[256];
    X509_NAME_oneline(dpn->dpname, buf, sizeof(buf));
    EXPECT_STREQ(buf, "/C=US/O=Test Certificates 2011/OU=distributionPoint2 CA/CN=CRL1 of distributionPoint2 CA");
    // Building the name afresh must give the same result as the one stored while decoding. This
    // one belongs to the caller and is freed below.
    X509_NAME *again = DIST_POINT_NAME_get1_name(dpn, X509_CRL_get_issuer(crl));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(X509_NAME_cmp(again, dpn->dpname), 0);
    X509_NAME_free(again);
    X509_CRL_free(crl);
}

// indirectCRL CA5's CRL: serial 01 is CA5's own; 02 names CA6 as its
// certificate issuer and 03, 04 follow it; 05 names CA7 and 06, 07 follow;
TEST(CrlLookup, IndirectEntriesInheritTheirIssuer)
{
    X509_CRL *crl = decode(read_file("pkits/crls/indirectCRLCA5CRL.crl"));
    ASSERT_NE(crl, nullptr);
    X509 *ca6 = decode_cert("pkits/certs/indirectCRLCA6Cert.crt");
    ASSERT_NE(ca6, nullptr);
    // The name is borrowed from the certificate, so ca6 has to outlive the look-ups.
    const X509_NAME *ca6_name = X509_get_subject_name(ca6);
    struct Case {
        const char *serial;
        bool by_ca6;  // the look-up names CA6, else the CRL's own issuer
        int want;
    };
    // Serial 03 is found for CA6 but not for the CRL's own issuer, which shows that the inherited
    // issuer takes part in the match. Serial 06 belongs to CA7, so it is missed both ways.
    const Case cases[] = {
        {"01", false, 1}, {"01", true, 0}, {"02", true, 1}, {"03", true, 1},
        {"03", false, 0}, {"04", true, 1}, {"06", true, 0}, {"06", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.serial) + (c.by_ca6 ? " CA6" : " CA5"));
        ASN1_INTEGER *serial = integer_from_hex(c.serial);
        X509_REVOKED *entry = nullptr;
        EXPECT_EQ(def_crl_lookup(crl, &entry, serial, c.by_ca6 ? ca6_name : nullptr), c.want);
        if (c.want != 0) {
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->reason, 1);  // keyCompromise
        }
        ASN1_INTEGER_free(serial);
    }
    X509_free(ca6);
    X509_CRL_free(crl);
}

TEST(CrlLookup, RemoveFromCrlAndCertificates)
{
    X509_CRL *crl = decode(read_file("pkits/crls/deltaCRLCA1deltaCRL.crl"));
    ASSERT_NE(crl, nullptr);
    struct Case {
        const char *serial;
        int want;
    };
    // The result has three values: 0 for not listed, 1 for revoked, and 2 for an entry whose
    // reason is removeFromCRL. A caller that tests only for non-zero would treat the last as
    // revoked.
    for (const Case &c : {Case{"03", 1}, Case{"04", 2}, Case{"02", 0}}) {
        ASN1_INTEGER *serial = integer_from_hex(c.serial);
        EXPECT_EQ(X509_CRL_get0_by_serial(crl, nullptr, serial), c.want) << c.serial;
        ASN1_INTEGER_free(serial);
    }
    X509_CRL_free(crl);

    // By certificate: the serial and the issuer name both count.
    crl = decode(read_file("pkits/crls/GoodCACRL.crl"));
    ASSERT_NE(crl, nullptr);
    struct CertCase {
        const char *cert;
        int want;
    };
    const CertCase certs[] = {
        {"InvalidRevokedEETest3EE.crt", 1},
        {"ValidCertificatePathTest1EE.crt", 0},
        {"GoodCACert.crt", 0},  // issued by the trust anchor, not by Good CA
    };
    for (const CertCase &c : certs) {
        X509 *x = decode_cert(std::string("pkits/certs/") + c.cert);
        ASSERT_NE(x, nullptr) << c.cert;
        EXPECT_EQ(X509_CRL_get0_by_cert(crl, nullptr, x), c.want) << c.cert;
        X509_free(x);
    }
    X509_CRL_free(crl);
}

TEST(CrlVerify, DifferingAlgorithmsAreRefused)
{
    // The outer algorithm of a PKITS CRL (sha256WithRSAEncryption) made
    // sha384WithRSAEncryption.
    const Bytes sha256_rsa = unhex("2a864886f70d01010b");
    Bytes der = read_file("pkits/crls/GoodCACRL.crl");
    size_t at = 0;
    // The loop keeps the last match. The algorithm appears first inside the signed part and again
    // after it, and only the outer one is to change. Adding the OID size on the left avoids the
    // unsigned wrap that a subtraction would cause on short input.
    for (size_t i = 0; i + sha256_rsa.size() <= der.size(); i++)
        if (std::equal(sha256_rsa.begin(), sha256_rsa.end(), der.begin() + static_cast<long>(i)))
            at = i;
    // Zero means no match: the CRL begins with its SEQUENCE tag, so the OID cannot start at offset
    // 0.
    ASSERT_GT(at, 0u);
    // Only the last byte of the OID changes, from 0b to 0c. All lengths stay valid, so the CRL
    // still decodes.
    der[at + sha256_rsa.size() - 1] = 0x0c;
    X509_CRL *crl = decode(der);
    ASSERT_NE(crl, nullptr);
    ERR_clear_error();
    // No key is passed, so the mismatch has to be reported from the two algorithm fields alone,
    // without any signature check.
    EXPECT_EQ(def_crl_verify(crl, nullptr), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_X509, X509_R_CRL_SIGNATURE_ALGORITHM_MISMATCH));
    X509_CRL_free(crl);
}

TEST(CrlLookup, FirstLookupsFromManyThreadsShareOneSort)
{
    const Bytes der = read_file("crl/certtool_rsa2048.der");
    const std::vector<Expected> all = expected();
    std::vector<std::string> serials;
    for (const Expected &e : all)
        if (e.file == "crl/certtool_rsa2048.der")
            serials = e.revoked;
    ASSERT_FALSE(serials.empty());
    // Each round decodes a fresh CRL, since the sort happens on the first look-up and a reused CRL
    // would already be sorted. Repeating it gives the threads more chances to collide.
    for (int round = 0; round < 20; round++) {
        X509_CRL *crl = decode(der);
        ASSERT_NE(crl, nullptr);
        // Each thread adds only to its own element, and the vector is not resized while they run,
        // so the counters need no lock.
        std::vector<int> found(4);
        std::vector<std::thread> threads;
        for (size_t t = 0; t < found.size(); t++)
            threads.emplace_back([&, t] {
                for (const std::string &s : serials) {
                    ASN1_INTEGER *serial = integer_from_hex(s);
                    // Each serial should add exactly 1, so a full run ends at the number of
                    // serials. A look-up that met a half-sorted list could miss one and leave the
                    // sum short.
                    found[t] += X509_CRL_get0_by_serial(crl, nullptr, serial);
                    ASN1_INTEGER_free(serial);
                }
            });
        // All threads are joined before the counters are read and the CRL is freed, because the
        // lambdas hold references to both.
        for (auto &th : threads)
            th.join();
        for (int f : found)
            EXPECT_EQ(f, static_cast<int>(serials.size()));
        X509_CRL_free(crl);
    }
}

}  // namespace
