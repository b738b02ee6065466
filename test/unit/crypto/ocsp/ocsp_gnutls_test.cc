// Responses built here and judged by GnuTLS ocsptool (test/vectors/ocsp/,
// scripts/ocsp/regenerate.sh): OCSP_basic_verify gives ocsptool's
// accept/refuse verdict for each, and the status, the certificate match and
// the validity window answer as each response was made.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "err_queue.h"
#include "ocsp_test_util.h"
#include "tessarn/asn1.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/ocsp.h"
#include "tessarn/x509.h"
#include "tessarn/x509_vfy.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Replays stored OCSP responses against recorded verdicts and checks how altered ones behave.
// Certificates and responses are read as DER by base name, and the verdict file becomes a map from
// response name to accept or refuse. For each table row the first test decodes the response,
// verifies it against a store holding only the issuer, and then looks up status and validity
// window separately from the signature result. The second test flips single bits in one good
// response. Decoded certificates belong to the caller, which frees them.
X509 *cert(const std::string &n)
{
    Bytes d = read_file(n + ".der");
    const unsigned char *p = d.data();
    return d2i_X509(nullptr, &p, static_cast<long>(d.size()));
}

// Reads a name and a verdict from each line, skipping blank lines and # comments. Only the word
// "accept" gives true; other text counts as refusal. A file that cannot be opened gives an empty
// map, which the size check in the test catches.
std::map<std::string, bool> ocsptool_verdicts()
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/ocsp/expected.txt"));
    std::map<std::string, bool> m;
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream is(line);
        std::string name, verdict;
        is >> name >> verdict;
        m[name] = verdict == "accept";
    }
    return m;
}

// What each response says about the certificate it was made for: the
// status, or -1 when it names another certificate, and the reason the
// validity window fails with (0: none).
struct Expect {
    // Base names of the response and of the two certificates; ".der" is added when they are read.
    const char *name, *subject, *issuer;
    int status, window_reason;
};

// Status and signature are judged apart, so resp_wrong_signer and resp_delegated_noeku still
// expect GOOD here while their verdicts come from the file. In resp_wrong_cert the lookup itself
// finds nothing.
const Expect kResponses[] = {
    {"resp_good", "leaf", "ca", V_OCSP_CERTSTATUS_GOOD, 0},
    {"resp_revoked", "leaf", "ca", V_OCSP_CERTSTATUS_REVOKED, 0},
    {"resp_unknown", "leaf", "ca", V_OCSP_CERTSTATUS_UNKNOWN, 0},
    {"resp_keyid", "leaf", "ca", V_OCSP_CERTSTATUS_GOOD, 0},
    {"resp_delegated", "leaf", "ca", V_OCSP_CERTSTATUS_GOOD, 0},
    {"resp_delegated_keyid", "leaf", "ca", V_OCSP_CERTSTATUS_GOOD, 0},
    {"resp_delegated_noeku", "leaf", "ca", V_OCSP_CERTSTATUS_GOOD, 0},
    {"resp_expired", "leaf", "ca", V_OCSP_CERTSTATUS_GOOD, OCSP_R_STATUS_EXPIRED},
    {"resp_notyet", "leaf", "ca", V_OCSP_CERTSTATUS_GOOD, OCSP_R_STATUS_NOT_YET_VALID},
    {"resp_wrong_signer", "leaf", "ca", V_OCSP_CERTSTATUS_GOOD, 0},
    {"resp_wrong_cert", "leaf", "ca", -1, 0},
    {"resp_ec_good", "ec_leaf", "ec_ca", V_OCSP_CERTSTATUS_GOOD, 0},
};

TEST(OcspGnutlsTest, VerdictsStatusesAndWindows)
{
    const std::map<std::string, bool> verdicts = ocsptool_verdicts();
    // Equal sizes, together with the check for each name below, mean that table and file list the
    // same responses. A response added to one must be added to the other.
    ASSERT_EQ(verdicts.size(), std::size(kResponses));
    for (const Expect &e : kResponses) {
        SCOPED_TRACE(e.name);
        ASSERT_EQ(verdicts.count(e.name), 1u);
        Bytes d = read_file(std::string(e.name) + ".der");
        const unsigned char *p = d.data();
        OCSP_RESPONSE *r = d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(d.size()));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(OCSP_response_status(r), OCSP_RESPONSE_STATUS_SUCCESSFUL);
        OCSP_BASICRESP *bs = OCSP_response_get1_basic(r);
        ASSERT_NE(bs, nullptr);
        X509 *subject = cert(e.subject), *issuer = cert(e.issuer);
        X509_STORE *st = X509_STORE_new();
        X509_STORE_add_cert(st, issuer);

        // Only 1 counts as acceptance; 0 and negative results both count as refusal.
        EXPECT_EQ(OCSP_basic_verify(bs, nullptr, st, 0) == 1, verdicts.at(e.name));
        // A refused response leaves errors behind. They are dropped so that the window check below
        // finds only its own.
        ERR_clear_error();

        OCSP_CERTID *id = OCSP_cert_to_id(nullptr, subject, issuer);
        // Start values the lookup would not produce for a match: the reason must still be -2
        // unless the certificate is revoked, where 1 is expected.
        int status = -1, reason = -2;
        ASN1_GENERALIZEDTIME *thisupd = nullptr, *nextupd = nullptr;
        const int found =
            OCSP_resp_find_status(bs, id, &status, &reason, nullptr, &thisupd, &nextupd);
        EXPECT_EQ(found, e.status >= 0 ? 1 : 0);
        // Status and times are set only for a match. The times are not freed here because they
        // belong to the response, so they must be used before it is released.
        if (found == 1) {
            EXPECT_EQ(status, e.status);
            EXPECT_EQ(reason, e.status == V_OCSP_CERTSTATUS_REVOKED ? 1 : -2);
            // Allows 300 seconds of clock difference and, with -1, sets no limit on age. The
            // window is compared with the current time, so the result depends on when the test
            // runs.
            EXPECT_EQ(OCSP_check_validity(thisupd, nextupd, 300, -1), e.window_reason == 0);
            if (e.window_reason != 0) {
                EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_OCSP, e.window_reason));
            }
        }
        OCSP_CERTID_free(id);
        X509_STORE_free(st);
        X509_free(subject);
        X509_free(issuer);
        OCSP_BASICRESP_free(bs);
        OCSP_RESPONSE_free(r);
    }
}

// Any change to the signed data makes a good response fail (0, never 1).
TEST(OcspGnutlsTest, ChangedByteNeverVerifies)
{
    Bytes d = read_file("resp_good.der");
    X509 *ca = cert("ca");
    X509_STORE *st = X509_STORE_new();
    X509_STORE_add_cert(st, ca);
    // Takes each seventh byte to limit the run time, always altering a fresh copy so that a single
    // bit differs from the original.
    for (size_t i = 0; i < d.size(); i += 7) {
        Bytes m = d;
        m[i] ^= 0x01;
        const unsigned char *p = m.data();
        OCSP_RESPONSE *r = d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(m.size()));
        // Many changes break the encoding, so either step may give null; such a copy counts as
        // refused.
        OCSP_BASICRESP *bs = r != nullptr ? OCSP_response_get1_basic(r) : nullptr;
        if (bs != nullptr) {
            // The signature algorithm's NULL parameters are covered too: an
            // RSA signature whose parameters turned into another type fails.
            if (OCSP_basic_verify(bs, nullptr, st, 0) == 1) {
                // If a changed copy still verifies, the change must have been lost in decoding:
                // encoding the response again has to give the original bytes. Starting from null
                // makes the encoder allocate the buffer, which is freed below.
                unsigned char *re = nullptr;
                const int n = i2d_OCSP_RESPONSE(r, &re);
                EXPECT_EQ(Bytes(re, re + n), d) << "byte " << i;
                TSRN_free(re);
            }
        }
        // Refused copies queue errors, so the queue is emptied in each round instead of filling up
        // over the loop.
        ERR_clear_error();
        OCSP_BASICRESP_free(bs);
        OCSP_RESPONSE_free(r);
    }
    X509_STORE_free(st);
    X509_free(ca);
}

}  // namespace
