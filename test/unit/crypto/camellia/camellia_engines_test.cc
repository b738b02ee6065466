// Camellia key wrap and CCM over the mode engines (no provider cipher
// offers them): Wycheproof.
#include <gtest/gtest.h>

#include "../block_cipher_engine_util.h"
#include "crypto/camellia.h"

using namespace bc_test;

namespace {

struct CamelliaKeys {
    CAMELLIA_KEY k{};
    // Both directions share the one schedule k, and enc and dec cast either pointer back to
    // CAMELLIA_KEY.
    const void *ek = &k, *dk = &k;
    explicit CamelliaKeys(const Bytes &key)
    {
        // The size goes in as bits, so a 16-byte key passes 128. A refused size marks the test
        // failed, but construction still completes.
        EXPECT_EQ(0, tsrn_camellia_set_key(key.data(), (int)key.size() * 8, &k));
    }
    // A copy would keep ek and dk pointing into the source object's k, which dangles once the
    // source is destroyed.
    CamelliaKeys(const CamelliaKeys &) = delete;
    static void enc(const unsigned char *in, unsigned char *out, const void *key)
    {
        tsrn_camellia_encrypt(in, out, static_cast<const CAMELLIA_KEY *>(key));
    }
    static void dec(const unsigned char *in, unsigned char *out, const void *key)
    {
        tsrn_camellia_decrypt(in, out, static_cast<const CAMELLIA_KEY *>(key));
    }
};

TEST(CamelliaEngines, WycheproofKeyWrap)
{
    wycheproof_wrap<CamelliaKeys>(TESSARN_TEST_VECTORS_DIR "/wycheproof/camellia_wrap_test.json", false);
}

TEST(CamelliaEngines, WycheproofCcm)
{
    wycheproof_ccm<CamelliaKeys>(TESSARN_TEST_VECTORS_DIR "/wycheproof/camellia_ccm_test.json");
}

} // namespace
