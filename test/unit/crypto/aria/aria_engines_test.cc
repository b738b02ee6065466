// ARIA key wrap and key wrap with padding over the wrap engine (no
// provider cipher offers them): Wycheproof.
#include <gtest/gtest.h>

#include "../block_cipher_engine_util.h"
#include "crypto/aria.h"

using namespace bc_test;

namespace {

// Bundles the two schedules of an ARIA key with static block functions so that the shared
// Wycheproof runner can use them for key wrap, plain or padded.
struct AriaKeys {
    ARIA_KEY e{}, d{};
    const void *ek = &e, *dk = &d;
    explicit AriaKeys(const Bytes &key)
    {
        EXPECT_EQ(0, tsrn_aria_set_encrypt_key(key.data(), (int)key.size() * 8, &e));
        EXPECT_EQ(0, tsrn_aria_set_decrypt_key(key.data(), (int)key.size() * 8, &d));
    }
    // The pointers lead into the object itself, so a copy would still refer to the original's
    // schedules.
    AriaKeys(const AriaKeys &) = delete;
    static void enc(const unsigned char *in, unsigned char *out, const void *k)
    {
        tsrn_aria_encrypt(in, out, static_cast<const ARIA_KEY *>(k));
    }
    // Decryption is the same block function; only the schedule differs.
    static void dec(const unsigned char *in, unsigned char *out, const void *k) { enc(in, out, k); }
};

TEST(AriaEngines, WycheproofKeyWrap)
{
    wycheproof_wrap<AriaKeys>(TESSARN_TEST_VECTORS_DIR "/wycheproof/aria_wrap_test.json", false);
}

TEST(AriaEngines, WycheproofKeyWrapWithPadding)
{
    wycheproof_wrap<AriaKeys>(TESSARN_TEST_VECTORS_DIR "/wycheproof/aria_kwp_test.json", true);
}

} // namespace
