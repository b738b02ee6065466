// ARIA-GCM, ARIA-CCM, SM4-GCM and SM4-CCM through the EVP calls:
// Wycheproof, and a copied GCM context continuing on its own.
#include "../../aead/aead_test_util.h"

using namespace aead_test;

namespace {

constexpr size_t GCM_IV_LIMIT = 128;

bool gcm_setup(EVP_CIPHER_CTX *c, const Message &m, bool enc)
{
    if (m.iv.size() != 12 && set_size(c, TSRN_CIPHER_PARAM_IVLEN, m.iv.size()) != 1)
        return false;
    return enc || set_octets(c, TSRN_CIPHER_PARAM_AEAD_TAG, m.tag.data(), m.tag.size()) == 1;
}

// Nonce length and tag (length) go in before the key.
bool ccm_setup(EVP_CIPHER_CTX *c, const Message &m, bool enc)
{
    if (set_size(c, TSRN_CIPHER_PARAM_IVLEN, m.iv.size()) != 1)
        return false;
    if (enc)
        return set_octets(c, TSRN_CIPHER_PARAM_AEAD_TAG, nullptr, m.taglen) == 1;
    return set_octets(c, TSRN_CIPHER_PARAM_AEAD_TAG, m.tag.data(), m.tag.size()) == 1;
}

struct File {
    const char *file, *family, *mode;
};

class BlockAead : public ::testing::TestWithParam<File> {};

// Valid cases open to the message and seal to the listed ciphertext and
// tag; the others (modified tags, lengths the framework refuses) fail.
TEST_P(BlockAead, Wycheproof)
{
    const File &f = GetParam();
    const bool ccm = std::string(f.mode) == "CCM";
    const auto cases = wycheproof(f.file);
    ASSERT_GT(cases.size(), 100u);
    for (const auto &tc : cases) {
        SCOPED_TRACE(testing::Message() << "tcId " << tc.id << " " << tc.comment);
        const std::string name = std::string(f.family) == "SM4"
                                     ? std::string("SM4-") + f.mode
                                     : "ARIA-" + std::to_string(tc.key.size() * 8) + "-" + f.mode;
        CipherPtr cipher = fetch(name);
        const aead_test::Setup setup = ccm ? aead_test::Setup(ccm_setup) : aead_test::Setup(gcm_setup);
        Message m{tc.key, tc.iv, tc.aad, tc.ct, tc.tag, tc.tag.size()};
        Result dec = run(cipher.get(), m, false, setup, {}, ccm);
        if (!ccm && tc.iv.size() > GCM_IV_LIMIT) {
            // The GCM framework holds IVs of at most 128 bytes.
            EXPECT_FALSE(dec.ok);
        } else if (tc.result == "valid") {
            ASSERT_TRUE(dec.ok && dec.final_ok);
            EXPECT_EQ(hex(tc.msg), hex(dec.out));
            m.text = tc.msg;
            Result enc = run(cipher.get(), m, true, setup, ccm ? std::vector<size_t>{} : std::vector<size_t>{7}, ccm);
            ASSERT_TRUE(enc.ok && enc.final_ok);
            EXPECT_EQ(hex(tc.ct), hex(enc.out));
            EXPECT_EQ(hex(tc.tag), hex(enc.tag));
        } else {
            EXPECT_FALSE(dec.ok && dec.final_ok);
        }
        ERR_clear_error();
    }
}

INSTANTIATE_TEST_SUITE_P(Files, BlockAead,
                         ::testing::Values(File{"aria_gcm_test.json", "ARIA", "GCM"},
                                           File{"aria_ccm_test.json", "ARIA", "CCM"},
                                           File{"sm4_gcm_test.json", "SM4", "GCM"},
                                           File{"sm4_ccm_test.json", "SM4", "CCM"}),
                         [](const auto &i) { return std::string(i.param.family) + "_" + i.param.mode; });

// A copy of a keyed ARIA-GCM context mid-message finishes the message on
// its own schedule, independently of the source.
TEST(BlockAeadCopy, AriaGcmCopyContinues)
{
    std::mt19937 rng(145);
    const Bytes key = random_bytes(rng, 32), iv = random_bytes(rng, 12), msg = random_bytes(rng, 48);
    CipherPtr cipher = fetch("ARIA-256-GCM");
    Message whole{key, iv, {}, msg, {}, 16};
    const Result ref = run(cipher.get(), whole, true, gcm_setup);
    ASSERT_TRUE(ref.final_ok);

    CtxPtr a = new_ctx(), b = new_ctx();
    ASSERT_EQ(1, EVP_EncryptInit_ex(a.get(), cipher.get(), nullptr, key.data(), iv.data()));
    Bytes out(48), tag(16);
    int n = 0;
    ASSERT_EQ(1, EVP_EncryptUpdate(a.get(), out.data(), &n, msg.data(), 20));
    ASSERT_EQ(1, EVP_CIPHER_CTX_copy(b.get(), a.get()));
    a.reset(); // the copy must not lean on the source's schedule
    ASSERT_EQ(1, EVP_EncryptUpdate(b.get(), out.data() + 20, &n, msg.data() + 20, 28));
    ASSERT_EQ(1, EVP_EncryptFinal_ex(b.get(), out.data() + 48, &n));
    ASSERT_EQ(1, get_octets(b.get(), TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), tag.size()));
    EXPECT_EQ(hex(ref.out), hex(out));
    EXPECT_EQ(hex(ref.tag), hex(tag));
}

} // namespace
