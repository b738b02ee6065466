// The NIST PKITS certification paths outside the policy sections, verified
// without CRLs: one row per path (sections 4.1 to 4.3, 4.5 to 4.7, 4.13 and
// 4.16 of the suite; the policy paths of 4.8 to 4.12 are in
// policy_paths.h). The verdict of a path is the one its end-entity file
// name states; the error code of an invalid path is the one the failing
// check of RFC 5280 maps to in the verification code table, with the depth
// of the certificate it concerns.
//
// Paths whose verdict comes from a CRL are not listed here: all of 4.4
// (basic CRL processing), 4.14 (distribution points), 4.15 (delta CRLs),
// 4.5.2, 4.5.5 and 4.5.7 (revoked end entities under self-issued CA
// certificates), 4.7.4 and 4.7.5 (CRL issuers without cRLSign). 4.5.6 and
// 4.5.8 stay: their verdicts do not depend on a CRL (4.5.8's path runs
// through a certificate that may only sign CRLs). The path table runs these
// rows as they stand, the CRL table with every CRL offered, beside the
// paths that only it has.
#ifndef TESSARN_TEST_X509_PKITS_PATHS_H
#define TESSARN_TEST_X509_PKITS_PATHS_H

#include "policy_paths.h"
#include "tessarn/x509_vfy.h"
#include "verify_steps.h"

namespace pkits_paths {

using pkits_policy::OK;
using pkits_policy::Row;
using namespace verify_steps;

// The codes of the table below, by their verification code names.
constexpr int kSignature = X509_V_ERR_CERT_SIGNATURE_FAILURE;
constexpr int kNotYetValid = X509_V_ERR_CERT_NOT_YET_VALID;
constexpr int kExpired = X509_V_ERR_CERT_HAS_EXPIRED;
constexpr int kNoLocalIssuer = X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY;
constexpr int kPathLength = X509_V_ERR_PATH_LENGTH_EXCEEDED;
constexpr int kCritical = X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION;
constexpr int kPermitted = X509_V_ERR_PERMITTED_VIOLATION;
constexpr int kExcluded = X509_V_ERR_EXCLUDED_VIOLATION;
constexpr int kInvalidCa = X509_V_ERR_INVALID_CA;

constexpr unsigned B = kBuild, S = kBuild | kSigTime, E = kBuild | kExtensions, N = kBuild | kNames;

inline constexpr Row kRows[] = {
    // 4.1 Signature verification
    {"4.1.1", "ValidCertificatePathTest1", OK, -1, S},
    {"4.1.2", "InvalidCASignatureTest2", kSignature, 1, S},
    {"4.1.3", "InvalidEESignatureTest3", kSignature, 0, S},
    {"4.1.4", "ValidDSASignaturesTest4", OK, -1, S},
    // The end entity's DSA key takes its domain parameters from its issuer.
    {"4.1.5", "ValidDSAParameterInheritanceTest5", OK, -1, S},
    {"4.1.6", "InvalidDSASignatureTest6", kSignature, 0, S},
    // 4.2 Validity periods
    {"4.2.1", "InvalidCAnotBeforeDateTest1", kNotYetValid, 1, S},
    {"4.2.2", "InvalidEEnotBeforeDateTest2", kNotYetValid, 0, S},
    {"4.2.3", "Validpre2000UTCnotBeforeDateTest3", OK, -1, S},
    {"4.2.4", "ValidGeneralizedTimenotBeforeDateTest4", OK, -1, S},
    {"4.2.5", "InvalidCAnotAfterDateTest5", kExpired, 1, S},
    {"4.2.6", "InvalidEEnotAfterDateTest6", kExpired, 0, S},
    {"4.2.7", "Invalidpre2000UTCEEnotAfterDateTest7", kExpired, 0, S},
    {"4.2.8", "ValidGeneralizedTimenotAfterDateTest8", OK, -1, S},
    // 4.3 Name chaining: names match on their canonical forms.
    {"4.3.1", "InvalidNameChainingTest1", kNoLocalIssuer, 0, B},
    {"4.3.2", "InvalidNameChainingOrderTest2", kNoLocalIssuer, 0, B},
    {"4.3.3", "ValidNameChainingWhitespaceTest3", OK, -1, B},
    {"4.3.4", "ValidNameChainingWhitespaceTest4", OK, -1, B},
    {"4.3.5", "ValidNameChainingCapitalizationTest5", OK, -1, B},
    {"4.3.6", "ValidNameUIDsTest6", OK, -1, B},
    {"4.3.7", "ValidRFC3280MandatoryAttributeTypesTest7", OK, -1, B},
    {"4.3.8", "ValidRFC3280OptionalAttributeTypesTest8", OK, -1, B},
    {"4.3.9", "ValidUTF8StringEncodedNamesTest9", OK, -1, B},
    {"4.3.10", "ValidRolloverfromPrintableStringtoUTF8StringTest10", OK, -1, B},
    {"4.3.11", "ValidUTF8StringCaseInsensitiveMatchTest11", OK, -1, B},
    // 4.5 Self-issued certificates (key rollover)
    {"4.5.1", "ValidBasicSelfIssuedOldWithNewTest1", OK, -1, S},
    {"4.5.3", "ValidBasicSelfIssuedNewWithOldTest3", OK, -1, S},
    {"4.5.4", "ValidBasicSelfIssuedNewWithOldTest4", OK, -1, S},
    {"4.5.6", "ValidBasicSelfIssuedCRLSigningKeyTest6", OK, -1, S},
    // The issuer's key usage lacks keyCertSign: CA status 0.
    {"4.5.8", "InvalidBasicSelfIssuedCRLSigningKeyTest8", kInvalidCa, 1, E},
    // 4.6 Basic constraints
    {"4.6.1", "InvalidMissingbasicConstraintsTest1", kInvalidCa, 1, E},
    {"4.6.2", "InvalidcAFalseTest2", kInvalidCa, 1, E},
    {"4.6.3", "InvalidcAFalseTest3", kInvalidCa, 1, E},
    {"4.6.4", "ValidbasicConstraintsNotCriticalTest4", OK, -1, E},
    {"4.6.5", "InvalidpathLenConstraintTest5", kPathLength, 2, E},
    {"4.6.6", "InvalidpathLenConstraintTest6", kPathLength, 2, E},
    {"4.6.7", "ValidpathLenConstraintTest7", OK, -1, E},
    {"4.6.8", "ValidpathLenConstraintTest8", OK, -1, E},
    {"4.6.9", "InvalidpathLenConstraintTest9", kPathLength, 2, E},
    {"4.6.10", "InvalidpathLenConstraintTest10", kPathLength, 2, E},
    {"4.6.11", "InvalidpathLenConstraintTest11", kPathLength, 3, E},
    {"4.6.12", "InvalidpathLenConstraintTest12", kPathLength, 3, E},
    {"4.6.13", "ValidpathLenConstraintTest13", OK, -1, E},
    {"4.6.14", "ValidpathLenConstraintTest14", OK, -1, E},
    // Self-issued intermediates do not count towards the path length.
    {"4.6.15", "ValidSelfIssuedpathLenConstraintTest15", OK, -1, E},
    {"4.6.16", "InvalidSelfIssuedpathLenConstraintTest16", kPathLength, 3, E},
    {"4.6.17", "ValidSelfIssuedpathLenConstraintTest17", OK, -1, E},
    // 4.7 Key usage: an issuer whose key usage lacks keyCertSign has CA
    // status 0, which the extension checks report before the signature walk.
    {"4.7.1", "InvalidkeyUsageCriticalkeyCertSignFalseTest1", kInvalidCa, 1, E},
    {"4.7.2", "InvalidkeyUsageNotCriticalkeyCertSignFalseTest2", kInvalidCa, 1, E},
    {"4.7.3", "ValidkeyUsageNotCriticalTest3", OK, -1, E},
    // 4.8 to 4.12: the policy paths (policy_paths.h).
    // 4.13 Name constraints. Every violation here is the end entity's.
    {"4.13.1", "ValidDNnameConstraintsTest1", OK, -1, N},
    {"4.13.2", "InvalidDNnameConstraintsTest2", kPermitted, 0, N},
    {"4.13.3", "InvalidDNnameConstraintsTest3", kPermitted, 0, N},
    {"4.13.4", "ValidDNnameConstraintsTest4", OK, -1, N},
    {"4.13.5", "ValidDNnameConstraintsTest5", OK, -1, N},
    {"4.13.6", "ValidDNnameConstraintsTest6", OK, -1, N},
    {"4.13.7", "InvalidDNnameConstraintsTest7", kExcluded, 0, N},
    {"4.13.8", "InvalidDNnameConstraintsTest8", kExcluded, 0, N},
    {"4.13.9", "InvalidDNnameConstraintsTest9", kExcluded, 0, N},
    {"4.13.10", "InvalidDNnameConstraintsTest10", kExcluded, 0, N},
    {"4.13.11", "ValidDNnameConstraintsTest11", OK, -1, N},
    {"4.13.12", "InvalidDNnameConstraintsTest12", kPermitted, 0, N},
    {"4.13.13", "InvalidDNnameConstraintsTest13", kPermitted, 0, N},
    {"4.13.14", "ValidDNnameConstraintsTest14", OK, -1, N},
    {"4.13.15", "InvalidDNnameConstraintsTest15", kExcluded, 0, N},
    {"4.13.16", "InvalidDNnameConstraintsTest16", kExcluded, 0, N},
    // The outer CA's excluded subtree is checked before the inner CA's
    // permitted one.
    {"4.13.17", "InvalidDNnameConstraintsTest17", kExcluded, 0, N},
    {"4.13.18", "ValidDNnameConstraintsTest18", OK, -1, N},
    // A self-issued intermediate is exempt; a self-issued end entity is not.
    {"4.13.19", "ValidDNnameConstraintsTest19", OK, -1, N},
    {"4.13.20", "InvalidDNnameConstraintsTest20", kPermitted, 0, N},
    {"4.13.21", "ValidRFC822nameConstraintsTest21", OK, -1, N},
    {"4.13.22", "InvalidRFC822nameConstraintsTest22", kPermitted, 0, N},
    {"4.13.23", "ValidRFC822nameConstraintsTest23", OK, -1, N},
    {"4.13.24", "InvalidRFC822nameConstraintsTest24", kPermitted, 0, N},
    {"4.13.25", "ValidRFC822nameConstraintsTest25", OK, -1, N},
    {"4.13.26", "InvalidRFC822nameConstraintsTest26", kExcluded, 0, N},
    {"4.13.27", "ValidDNandRFC822nameConstraintsTest27", OK, -1, N},
    {"4.13.28", "InvalidDNandRFC822nameConstraintsTest28", kPermitted, 0, N},
    // The e-mail address is an emailAddress attribute of the subject.
    {"4.13.29", "InvalidDNandRFC822nameConstraintsTest29", kPermitted, 0, N},
    {"4.13.30", "ValidDNSnameConstraintsTest30", OK, -1, N},
    {"4.13.31", "InvalidDNSnameConstraintsTest31", kPermitted, 0, N},
    {"4.13.32", "ValidDNSnameConstraintsTest32", OK, -1, N},
    {"4.13.33", "InvalidDNSnameConstraintsTest33", kExcluded, 0, N},
    {"4.13.34", "ValidURInameConstraintsTest34", OK, -1, N},
    {"4.13.35", "InvalidURInameConstraintsTest35", kPermitted, 0, N},
    {"4.13.36", "ValidURInameConstraintsTest36", OK, -1, N},
    {"4.13.37", "InvalidURInameConstraintsTest37", kExcluded, 0, N},
    {"4.13.38", "InvalidDNSnameConstraintsTest38", kPermitted, 0, N},
    // 4.16 Private certificate extensions
    {"4.16.1", "ValidUnknownNotCriticalCertificateExtensionTest1", OK, -1, E},
    {"4.16.2", "InvalidUnknownCriticalCertificateExtensionTest2", kCritical, 0, E},
};

}  // namespace pkits_paths

#endif
