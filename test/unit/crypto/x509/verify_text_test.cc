// The texts of the verification result codes: every code, and the codes
// without a text of their own.
#include <gtest/gtest.h>

#include <limits.h>

#include <string>

#include "tessarn/x509.h"

namespace {

// The text expected for a code that has none of its own. Five rows share it: 105, -1, 1000,
// LONG_MAX and LONG_MIN. Row 101 spells the same words out because 101 lies inside the numbered
// range and yet reads the same as an unassigned code.
constexpr const char *kUnknown = "unknown certificate verification error";

// Each row's code is passed to X509_verify_error_text and the result is compared by content with
// the row's text. The expectations are non-fatal, so one run reports every row that differs
// instead of stopping at the first.
TEST(VerifyErrorText, EveryCode)
{
    // Rows 0 to 104 run without a gap, one per code, and the last five lie outside that range: 105
    // is the first number past the end, -1 the first below zero, and the two limits are the
    // extremes of the argument type. Giving 105 a text of its own makes its kUnknown row fail, so
    // the table has to grow together with the codes. Numbers are written out rather than named, so
    // a renumbered constant does not silently move its row.
    const struct {
        // Wide enough for LONG_MAX and LONG_MIN. With int, on a platform where long is wider, the
        // braces would refuse those two rows as narrowing.
        long code;
        // Matched exactly, including letter case and punctuation: code 76 starts with a capital
        // and code 77 does not, so a change of wording on either side shows up here.
        const char *text;
    } cases[] = {
        {0, "ok"},
        {1, "unspecified certificate verification error"},
        {2, "unable to get issuer certificate"},
        {3, "unable to get certificate CRL"},
        {4, "unable to decrypt certificate's signature"},
        {5, "unable to decrypt CRL's signature"},
        {6, "unable to decode issuer public key"},
        {7, "certificate signature failure"},
        {8, "CRL signature failure"},
        {9, "certificate is not yet valid or the system clock is incorrect"},
        {10, "certificate has expired"},
        {11, "CRL is not yet valid"},
        {12, "CRL has expired"},
        {13, "format error in certificate's notBefore field"},
        {14, "format error in certificate's notAfter field"},
        {15, "format error in CRL's lastUpdate field"},
        {16, "format error in CRL's nextUpdate field"},
        {17, "out of memory"},
        {18, "self-signed certificate"},
        {19, "self-signed certificate in certificate chain"},
        {20, "unable to get local issuer certificate"},
        {21, "unable to verify the first certificate"},
        {22, "certificate chain too long"},
        {23, "certificate revoked"},
        {24, "issuer certificate doesn't have a public key"},
        {25, "path length constraint exceeded"},
        {26, "unsuitable certificate purpose"},
        {27, "certificate not trusted"},
        {28, "certificate rejected"},
        {29, "subject issuer mismatch"},
        {30, "authority and subject key identifier mismatch"},
        {31, "authority and issuer serial number mismatch"},
        {32, "key usage does not include certificate signing"},
        {33, "unable to get CRL issuer certificate"},
        {34, "unhandled critical extension"},
        {35, "key usage does not include CRL signing"},
        {36, "unhandled critical CRL extension"},
        {37, "invalid non-CA certificate (has CA markings)"},
        {38, "proxy path length constraint exceeded"},
        {39, "key usage does not include digital signature"},
        {40, "proxy certificates not allowed, please set the appropriate flag"},
        {41, "invalid or inconsistent certificate extension"},
        {42, "invalid or inconsistent certificate policy extension"},
        {43, "no explicit policy"},
        {44, "different CRL scope"},
        {45, "unsupported extension feature"},
        {46, "RFC 3779 resource not subset of parent's resources"},
        {47, "permitted subtree violation"},
        {48, "excluded subtree violation"},
        {49, "name constraints minimum and maximum not supported"},
        {50, "application verification failure"},
        {51, "unsupported name constraint type"},
        {52, "unsupported or invalid name constraint syntax"},
        {53, "unsupported or invalid name syntax"},
        {54, "CRL path validation error"},
        {55, "path loop"},
        {56, "Suite B: certificate version invalid"},
        {57, "Suite B: invalid public key algorithm"},
        {58, "Suite B: invalid ECC curve"},
        {59, "Suite B: invalid signature algorithm"},
        {60, "Suite B: curve not allowed for this LOS"},
        {61, "Suite B: cannot sign P-384 with P-256"},
        {62, "hostname mismatch"},
        {63, "email address mismatch"},
        {64, "IP address mismatch"},
        {65, "no matching DANE TLSA records"},
        {66, "EE certificate key too weak"},
        {67, "CA certificate key too weak"},
        {68, "CA signature digest algorithm too weak"},
        {69, "invalid certificate verification context"},
        {70, "issuer certificate lookup error"},
        {71, "Certificate Transparency required, but no valid SCTs found"},
        {72, "proxy subject name violation"},
        {73, "OCSP verification needed"},
        {74, "OCSP verification failed"},
        {75, "OCSP unknown cert"},
        {76, "Cannot find certificate signature algorithm"},
        {77, "subject signature algorithm and issuer public key algorithm mismatch"},
        {78, "cert info signature and signature algorithm mismatch"},
        {79, "invalid CA certificate"},
        {80, "Path length invalid for non-CA cert"},
        {81, "Path length given without key usage keyCertSign"},
        {82, "Key usage keyCertSign invalid for non-CA cert"},
        {83, "Issuer name empty"},
        {84, "Subject name empty"},
        {85, "Missing Authority Key Identifier"},
        {86, "Missing Subject Key Identifier"},
        {87, "Empty Subject Alternative Name extension"},
        {88, "Subject empty and Subject Alt Name extension not critical"},
        {89, "Basic Constraints of CA cert not marked critical"},
        {90, "Authority Key Identifier marked critical"},
        {91, "Subject Key Identifier marked critical"},
        {92, "CA cert does not include key usage extension"},
        {93, "Using cert extension requires at least X509v3"},
        {94, "Certificate public key has explicit ECC parameters"},
        {95, "Raw public key untrusted, no trusted keys configured"},
        {96, "OCSP response(s) invalid"},
        {97, "OCSP response signature verification failure"},
        {98, "OCSP response not yet valid (contains a date in the future)"},
        {99, "OCSP response has expired"},
        {100, "no OCSP response available for certificate"},
        {101, "unknown certificate verification error"},
        {102, "Empty Authority Key Identifier"},
        {103, "Authority Key Identifier issuer and serial number must be paired"},
        {104, "Certificate includes more than one instance of a particular extension"},
        {105, kUnknown},
        {-1, kUnknown},
        {1000, kUnknown},
        {LONG_MAX, kUnknown},
        {LONG_MIN, kUnknown},
    };
    // Wrapping the result in std::string makes this a comparison of characters, not of addresses.
    // It also needs a non-null pointer, so the function has to return some text even for LONG_MIN.
    // The code is appended to the failure message because the text alone would not identify the
    // row: 101 and 105 expect the same one.
    for (const auto &c : cases)
        EXPECT_EQ(std::string(X509_verify_error_text(c.code)), c.text) << c.code;
    // The table holds bare numbers, so this ties one named constant to its row, "OCSP verification
    // failed".
    EXPECT_EQ(X509_V_ERR_OCSP_VERIFY_FAILED, 74);
    // Both arguments are 74 here, and the results are compared as pointers, not as text. Two calls
    // with one code therefore have to return the same string object; a buffer filled anew at a
    // different address for each call would fail even with equal words.
    EXPECT_EQ(X509_verify_error_text(74), X509_verify_error_text(X509_V_ERR_OCSP_VERIFY_FAILED));
}

}  // namespace
