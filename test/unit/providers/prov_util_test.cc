// Cipher and digest holders, MAC-context loading, the byte-string copier and
// the core I/O bridge of the built-in providers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "crypto/prov_util.h"
#include "internal/bio.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "default_provider_fixture.h"
#include "tessarn/libctx.h"
#include "tessarn/provider.h"

namespace {

// Exercises the small helpers that providers use to hold fetched algorithms, copy byte strings and
// reach the application's BIOs. The holder tests follow one holder through loads, refusals, copy
// and reset, and check after each step which pointer it still has, since a refused type must keep
// the old digest while a failed fetch must drop it. The MAC loader is tested on its refusals and
// on the call with nothing to do. The bridge test writes and reads through two wrappers over one
// memory BIO to show that they share it and that the references balance.
TSRN_PARAM utf8(const char *key, const char *v)
{
    return TSRN_PARAM_construct_utf8_string(key, const_cast<char *>(v), 0);
}

// The entry refers to the caller's pointer variable, not to the text, so that variable must stay
// alive while the entry is in use. The digest and cipher loaders refuse this form; the MAC loader
// takes it.
TSRN_PARAM utf8_ptr(const char *key, const char **v)
{
    return TSRN_PARAM_construct_utf8_ptr(key, const_cast<char **>(v), 0);
}

using ProvUtil = DefaultProviderTest;

TEST_F(ProvUtil, DigestHolderLoad)
{
    // Zeroed first, because a load deals with whatever the holder already has.
    PROV_DIGEST_HOLDER h = {};
    const TSRN_PARAM sha256 = utf8("digest", "SHA2-256");
    const TSRN_PARAM props = utf8("properties", "provider=default");
    ASSERT_EQ(tsrn_prov_digest_load(&h, &sha256, &props, libctx), 1);
    ASSERT_NE(h.md, nullptr);
    EXPECT_EQ(h.md, h.alloc_md);
    EXPECT_TRUE(EVP_MD_is_a(h.md, "SHA2-256"));

    // No name: success, the digest already held stays.
    const EVP_MD *held = h.md;
    EXPECT_EQ(tsrn_prov_digest_load(&h, nullptr, &props, libctx), 1);
    EXPECT_EQ(h.md, held);

    // Wrong types fail and leave the holder alone.
    const char *name = "SHA2-512";
    // The name itself is a real digest, so the refusal can come from the parameter's type alone.
    const TSRN_PARAM as_ptr = utf8_ptr("digest", &name);
    EXPECT_EQ(tsrn_prov_digest_load(&h, &as_ptr, nullptr, libctx), 0);
    EXPECT_EQ(h.md, held);
    const char *pq = "provider=default";
    const TSRN_PARAM props_ptr = utf8_ptr("properties", &pq);
    // The digest name is good and the properties are not. The old digest survives, so both types
    // must be checked before anything is released.
    EXPECT_EQ(tsrn_prov_digest_load(&h, &sha256, &props_ptr, libctx), 0);
    EXPECT_EQ(h.md, held);

    // A copy holds its own reference: the original can go first.
    PROV_DIGEST_HOLDER copy = {};
    ASSERT_EQ(tsrn_prov_digest_copy(&copy, &h), 1);
    // The same address, so copying shares the digest and does not fetch it a second time.
    EXPECT_EQ(copy.md, held);

    // An unknown name empties the holder that held a digest.
    const TSRN_PARAM unknown = utf8("digest", "NO-SUCH-DIGEST");
    EXPECT_EQ(tsrn_prov_digest_load(&h, &unknown, nullptr, libctx), 0);
    EXPECT_EQ(h.md, nullptr);
    EXPECT_EQ(h.alloc_md, nullptr);

    // h has already let go of the digest, so this works on the reference held by the copy.
    EXPECT_TRUE(EVP_MD_is_a(copy.md, "SHA2-256"));
    tsrn_prov_digest_reset(&copy);
    EXPECT_EQ(copy.md, nullptr);
    EXPECT_EQ(copy.alloc_md, nullptr);
    // The failed load left h empty, so this also covers a reset with nothing to release.
    tsrn_prov_digest_reset(&h);
}

TEST_F(ProvUtil, DigestHolderFetchAndSet)
{
    PROV_DIGEST_HOLDER h = {};
    const EVP_MD *md = tsrn_prov_digest_fetch(&h, libctx, "SHA3-256", nullptr);
    ASSERT_NE(md, nullptr);
    // The returned pointer belongs to the holder, which is why the test does not free it.
    EXPECT_EQ(h.alloc_md, md);
    // set_md takes over the caller's reference and drops the fetched one.
    EVP_MD *other = EVP_MD_fetch(libctx, "SM3", nullptr);
    ASSERT_NE(other, nullptr);
    tsrn_prov_digest_set_md(&h, other);
    EXPECT_EQ(h.md, other);
    EXPECT_EQ(h.alloc_md, other);
    // A failed fetch also drops what was held before, here the SM3 digest, and leaves no stale
    // pointer behind.
    EXPECT_EQ(tsrn_prov_digest_fetch(&h, libctx, "NO-SUCH-DIGEST", nullptr), nullptr);
    EXPECT_EQ(h.alloc_md, nullptr);
    tsrn_prov_digest_reset(&h);
}

TEST_F(ProvUtil, CipherHolderLoad)
{
    PROV_CIPHER_HOLDER h = {};
    EXPECT_EQ(tsrn_prov_cipher_load(&h, nullptr, nullptr, libctx), 1);
    EXPECT_EQ(h.cipher, nullptr);
    const char *name = "AES-128-CBC";
    const TSRN_PARAM as_ptr = utf8_ptr("cipher", &name);
    EXPECT_EQ(tsrn_prov_cipher_load(&h, &as_ptr, nullptr, libctx), 0);
    const TSRN_PARAM unknown = utf8("cipher", "NO-SUCH-CIPHER");
    EXPECT_EQ(tsrn_prov_cipher_load(&h, &unknown, nullptr, libctx), 0);
    EXPECT_EQ(h.cipher, nullptr);
    EXPECT_EQ(h.alloc_cipher, nullptr);
    PROV_CIPHER_HOLDER copy = {};
    // Copying an empty holder counts as success and gives another empty one.
    EXPECT_EQ(tsrn_prov_cipher_copy(&copy, &h), 1);
    EXPECT_EQ(copy.cipher, nullptr);
    tsrn_prov_cipher_reset(&h);
}

TEST_F(ProvUtil, MacContextLoadRefusals)
{
    EVP_MAC_CTX *ctx = nullptr;
    // Nothing to fetch and no context: nothing to do.
    EXPECT_EQ(tsrn_prov_macctx_load(&ctx, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, libctx),
              1);
    EXPECT_EQ(ctx, nullptr);
    // The MAC name must be a string of either form.
    unsigned char raw[4] = {'H', 'M', 'A', 'C'};
    // The bytes spell a valid MAC name, but the type is octet string, and the type decides.
    const TSRN_PARAM octets = TSRN_PARAM_construct_octet_string("mac", raw, sizeof raw);
    EXPECT_EQ(tsrn_prov_macctx_load(&ctx, &octets, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, libctx),
              0);
    const TSRN_PARAM bad_props = TSRN_PARAM_construct_octet_string("properties", raw, sizeof raw);
    // MAC and digest are given as plain names that exist, which leaves the badly typed properties
    // as the cause of the failure.
    EXPECT_EQ(tsrn_prov_macctx_load(&ctx, nullptr, nullptr, nullptr, &bad_props, "HMAC", nullptr,
                                    "SHA2-256", libctx),
              0);
    // A MAC no provider offers leaves no context.
    const char *name = "NO-SUCH-MAC";
    // This form of string is accepted, so the call gets as far as the fetch and fails there.
    const TSRN_PARAM mac_ptr = utf8_ptr("mac", &name);
    EXPECT_EQ(tsrn_prov_macctx_load(&ctx, &mac_ptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, libctx),
              0);
    EXPECT_EQ(ctx, nullptr);
}

TEST(ProvMemdup, CopiesOrClears)
{
    // Both outputs start with filler values, so the null and the zero below show that they were
    // written. A null source clears them even though a length of 5 is passed.
    unsigned char *out = reinterpret_cast<unsigned char *>(1);
    size_t len = 99;
    EXPECT_EQ(tsrn_prov_memdup(nullptr, 5, &out, &len), 1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(len, 0u);
    const unsigned char src[3] = {1, 2, 3};
    ASSERT_EQ(tsrn_prov_memdup(src, sizeof src, &out, &len), 1);
    ASSERT_NE(out, nullptr);
    EXPECT_NE(out, src);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(std::memcmp(out, src, 3), 0);
    // The copy belongs to the caller, who must release it with the library's own free.
    TSRN_free(out);
}

TEST_F(ProvUtil, CoreBioBridge)
{
    void *provctx = TSRN_PROVIDER_get0_provider_ctx(prov);
    ASSERT_NE(provctx, nullptr);
    BIO *mem = BIO_new(BIO_s_mem());
    ASSERT_NE(mem, nullptr);
    TSRN_CORE_BIO *cb = tsrn_core_bio_new_from_bio(mem);
    ASSERT_NE(cb, nullptr);
    // The core handle must hold its own reference by now, or the writes below would reach a freed
    // BIO.
    BIO_free(mem);

    // Two wrappers, each holding its own reference on the core handle.
    BIO *a = tsrn_bio_new_from_core_bio(provctx, cb);
    BIO *b = tsrn_bio_new_from_core_bio(provctx, cb);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(BIO_method_type(a), 1049);
    EXPECT_STREQ(BIO_method_name(a), "BIO to Core filter");
    EXPECT_EQ(tsrn_bio_new_from_core_bio(nullptr, cb), nullptr);

    size_t n = 0;
    ASSERT_EQ(BIO_write_ex(a, "abc", 3, &n), 1);
    EXPECT_EQ(n, 3u);
    // Both wrappers append to the same memory BIO, which now holds "abcdef\nrest".
    EXPECT_EQ(BIO_puts(b, "def\nrest"), 8);
    char line[16] = {};
    // Reading stops after the newline: six letters and the newline make 7. The remaining four
    // bytes are then read through the other wrapper.
    EXPECT_EQ(BIO_gets(a, line, sizeof line), 7);
    EXPECT_STREQ(line, "abcdef\n");
    char buf[8] = {};
    ASSERT_EQ(BIO_read_ex(b, buf, sizeof buf, &n), 1);
    EXPECT_EQ(std::string(buf, n), "rest");
    EXPECT_EQ(BIO_ctrl(a, BIO_CTRL_PENDING, 0, nullptr), 0);

    // Each free releases one reference; the last one is ours.
    BIO_free(a);
    BIO_free(b);
    EXPECT_EQ(tsrn_core_bio_free(cb), 1);
}

}  // namespace
