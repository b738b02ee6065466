// The default provider's key-manager and symmetric-key-manager rows: every
// name and alias fetches (so each dispatch table passes the fetch-time
// checks) and answers with its row's description.
#include "keymgmt_test_util.h"

namespace {

using namespace kmtest;

// Adds nothing to the base fixture except a suite name of its own.
class KeymgmtTable : public KeymgmtTest {};

TEST_F(KeymgmtTable, EveryNameFetches)
{
    // The first name in a row is the one the manager must report, whichever alias was used:
    // fetching "dhpublicnumber" has to give a manager named "DHX".
    struct Row {
        std::vector<const char *> names;
        const char *description;
    } rows[] = {
        {{"DH", "dhKeyAgreement", "1.2.840.113549.1.3.1"}, "Tessarn PKCS#3 DH implementation"},
        {{"DHX", "X9.42 DH", "dhpublicnumber", "1.2.840.10046.2.1"},
         "Tessarn X9.42 DH implementation"},
        {{"DSA", "dsaEncryption", "1.2.840.10040.4.1"}, "Tessarn DSA implementation"},
        {{"RSA", "rsaEncryption", "1.2.840.113549.1.1.1"}, "Tessarn RSA implementation"},
        {{"RSA-PSS", "RSASSA-PSS", "rsassaPss", "1.2.840.113549.1.1.10"},
         "Tessarn RSA-PSS implementation"},
        {{"TLS1-PRF"}, "Tessarn TLS1_PRF via EVP_PKEY implementation"},
        {{"HKDF"}, "Tessarn HKDF via EVP_PKEY implementation"},
        {{"SCRYPT", "id-scrypt", "1.3.6.1.4.1.11591.4.11"},
         "Tessarn SCRYPT via EVP_PKEY implementation"},
        {{"HMAC"}, "Tessarn HMAC via EVP_PKEY implementation"},
        {{"SIPHASH"}, "Tessarn SIPHASH via EVP_PKEY implementation"},
        {{"POLY1305"}, "Tessarn POLY1305 via EVP_PKEY implementation"},
        {{"CMAC"}, "Tessarn CMAC via EVP_PKEY implementation"},
    };
    for (const Row &r : rows)
        for (const char *name : r.names) {
            SCOPED_TRACE(name);
            EVP_KEYMGMT *km = fetch(name);
            // fetch() has already recorded the failure; the assertion stops the test before the
            // getters below are handed a null manager.
            ASSERT_NE(km, nullptr);
            EXPECT_STREQ(EVP_KEYMGMT_get0_name(km), r.names[0]);
            EXPECT_STREQ(EVP_KEYMGMT_get0_description(km), r.description);
        }
    // Symmetric key managers are a separate object type that the fixture's fetch() does not
    // handle, so they are fetched and freed here, with a property query that admits only the
    // default provider. EXPECT keeps the loop going, so one missing name does not hide the others.
    for (const char *name : {"AES", "2.16.840.1.101.3.4.1", "GENERIC-SECRET"}) {
        EVP_SKEYMGMT *skm = EVP_SKEYMGMT_fetch(libctx, name, "provider=default");
        EXPECT_NE(skm, nullptr) << name;
        EVP_SKEYMGMT_free(skm);
    }
}

}  // namespace
