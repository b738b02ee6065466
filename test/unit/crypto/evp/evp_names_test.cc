// Classic descriptors and names: the registered aliases, lookups by name
// through the legacy table and the name map, the same name-map numbers for
// legacy and provider names, legacy NIDs of fetched methods and the
// implicit fetch behind a descriptor.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "cap_override.h"
#include "crypto/evp.h"
#include "evp_test_util.h"
#include "internal/cpucap.h"
#include "internal/namemap.h"
#include "internal/obj_nids.h"
#include "test_provider.h"
#include "tessarn/evp.h"
#include "tessarn/objects.h"
#include "tessarn/provider.h"

namespace {

using namespace sp800_38a_cbc_aes128;

// The test provider loaded into the default context, which descriptors
// fetch from.
class DefaultCtx : public ::testing::Test {
protected:
    // Registration is done once for the suite, against the default library context (NULL). Loading
    // and unloading happen around each test.
    static void SetUpTestSuite() { ASSERT_TRUE(evp_test_provider_register(nullptr)); }
    void SetUp() override
    {
        prov = TSRN_PROVIDER_load(nullptr, "evp-test");
        ASSERT_NE(prov, nullptr);
        // Loading may leave records behind, and some tests require an empty queue, so they start
        // from a cleared one.
        ERR_clear_error();
    }
    void TearDown() override
    {
        // The unload must succeed, so a test has to release what it fetched or initialised before
        // it ends.
        EXPECT_EQ(TSRN_PROVIDER_unload(prov), 1);
        ERR_clear_error();
    }
    TSRN_PROVIDER *prov = nullptr;
};

using Names = EvpProviderTest;

// Looks up ciphers and digests by alias and compares pointers: an alias must lead to the very
// descriptor its getter returns, not to an equal copy.
TEST(LegacyNames, AliasesLeadToTheirDescriptors)
{
    struct Case {
        const char *name;
        const EVP_CIPHER *want;
    };
    const Case ciphers[] = {
        {"des3", EVP_des_ede3_cbc()},         {"DES-EDE3-CBC", EVP_des_ede3_cbc()},
        {"aes128", EVP_aes_128_cbc()},        {"blowfish", EVP_bf_cbc()},
        {"rc2-40", EVP_rc2_40_cbc()},         {"des3-wrap", EVP_id_smime_alg_cms3deswrap()},
        {"aes-128-gcm", EVP_aes_128_gcm()},   {"id-aes256-wrap-pad", EVP_id_aes256_wrap_pad()},
        {"ChaCha20-Poly1305", EVP_chacha20_poly1305()},
    };
    for (const Case &c : ciphers) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EVP_get_cipher_by_name(c.name), c.want);
    }
    EXPECT_EQ(EVP_get_digest_by_name("RSA-SHA1-2"), EVP_sha1());  // two aliases deep
    EXPECT_EQ(EVP_get_digest_by_name("sha256WithRSAEncryption"), EVP_sha256());
    EXPECT_EQ(EVP_get_digest_by_name("ssl3-md5"), EVP_md5());
    EXPECT_EQ(EVP_get_digest_by_name("rmd160"), EVP_ripemd160());
    // Its signature NID is its own: no alias for it.
    EXPECT_EQ(EVP_get_digest_by_name("MD5-SHA1"), EVP_md5_sha1());
    ERR_clear_error();
    // A failed lookup is an ordinary answer. An unknown name and a NULL name both give NULL and
    // put nothing on the error queue.
    EXPECT_EQ(EVP_get_cipher_by_name("no-such-cipher"), nullptr);
    EXPECT_EQ(EVP_get_digest_by_name(nullptr), nullptr);
    EXPECT_EQ(ERR_peek_error(), 0UL);
}

// Spot checks of the constant data in descriptors, chosen where a size is not the obvious one.
TEST(LegacyNames, DescriptorContents)
{
    const EVP_CIPHER *c = EVP_des_ede3_cbc();
    EXPECT_EQ(EVP_CIPHER_get_nid(c), OBJ_sn2nid("DES-EDE3-CBC"));
    // Three 8-byte DES keys make 24 bytes.
    EXPECT_EQ(EVP_CIPHER_get_key_length(c), 24);
    EXPECT_EQ(EVP_CIPHER_get_iv_length(c), 8);
    EXPECT_EQ(EVP_CIPHER_get_block_size(c), 8);
    EXPECT_EQ(EVP_CIPHER_get_flags(c), 0x202UL);
    // A descriptor is not tied to a provider. One appears only once a method has been fetched for
    // it.
    EXPECT_EQ(EVP_CIPHER_get0_provider(c), nullptr);
    // XTS takes two AES-256 keys, so the length is 2 * 32 = 64 bytes.
    EXPECT_EQ(EVP_CIPHER_get_key_length(EVP_aes_256_xts()), 64);
    EXPECT_EQ(EVP_CIPHER_get_mode(EVP_aes_128_gcm()), EVP_CIPH_GCM_MODE);
    const EVP_MD *md = EVP_sha512_256();
    EXPECT_EQ(EVP_MD_get_type(md), OBJ_sn2nid("SHA512-256"));
    // SHA-512/256 shortens its output to 32 bytes but still works on the 128-byte blocks of
    // SHA-512.
    EXPECT_EQ(EVP_MD_get_size(md), 32);
    EXPECT_EQ(EVP_MD_get_block_size(md), 128);
    EXPECT_EQ(EVP_MD_is_xof(EVP_shake128()), 1);

    // Descriptors are never counted or freed.
    EVP_CIPHER_free(const_cast<EVP_CIPHER *>(c));
    EVP_MD_free(const_cast<EVP_MD *>(md));
    // Reading the descriptor again after the free calls shows that it is still intact.
    EXPECT_EQ(EVP_CIPHER_get_nid(c), OBJ_sn2nid("DES-EDE3-CBC"));

    // Feedback-width and key-size variants fold onto their family.
    EXPECT_EQ(EVP_CIPHER_get_type(EVP_aes_128_cfb8()), OBJ_sn2nid("AES-128-CFB"));
    EXPECT_EQ(EVP_CIPHER_get_type(EVP_rc2_40_cbc()), OBJ_sn2nid("RC2-CBC"));
    EXPECT_EQ(EVP_CIPHER_get_type(EVP_aes_128_gcm()), OBJ_sn2nid("id-aes128-GCM"));
    EXPECT_EQ(EVP_CIPHER_get_type(nullptr), 0);

    EXPECT_EQ(tsrn_hmac_nid_to_md_nid(OBJ_sn2nid("hmacWithSHA256")), OBJ_sn2nid("SHA256"));
    EXPECT_EQ(tsrn_hmac_nid_to_md_nid(OBJ_sn2nid("hmacWithSHA512-224")),
              OBJ_sn2nid("SHA512-224"));
    // A NID that is not an HMAC gives 0, even when it is itself a digest.
    EXPECT_EQ(tsrn_hmac_nid_to_md_nid(OBJ_sn2nid("SHA256")), 0);
}

// Every row of the list: the getter is named after its object (EVP_ and the
// long name in lower case with '-' as '_'), returns that object's descriptor,
// and the object's short and long names lead back to the same descriptor.
TEST(LegacyNames, EveryGetterMatchesItsObject)
{
    // One entry of the list. The descriptor is kept as an untyped pointer because ciphers and
    // digests share the table, and the cipher flag decides which type it is cast back to.
    struct Row {
        const char *getter;
        const void *desc;  // none for the stitched ciphers without AES-NI
        int nid;
        bool cipher;
    };
    // The macros turn each entry of the included list into a row, so an entry added there is
    // tested without a change here. The getters are called while the table is built. Stitched
    // ciphers are marked as ciphers too, but their getter may return NULL.
    const Row rows[] = {
#define CIPHER(getter, nid, ...) {#getter, getter(), nid, true},
#define STITCHED(getter, nid, ...) {#getter, getter(), nid, true},
#define DIGEST(getter, nid, ...) {#getter, getter(), nid, false},
#include "crypto/evp_legacy_names.inc"
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.getter);
        // Must stop the test on NULL, because the loop below reads the long name character by
        // character.
        ASSERT_NE(OBJ_nid2ln(r.nid), nullptr);
        std::string want = "EVP_";
        // A long name of aes-128-cbc, for example, gives EVP_aes_128_cbc. The cast to unsigned
        // char is needed because tolower is undefined for negative values other than EOF.
        for (const char *p = OBJ_nid2ln(r.nid); *p != '\0'; p++)
            want += *p == '-' ? '_' : static_cast<char>(tolower(static_cast<unsigned char>(*p)));
        EXPECT_EQ(want, r.getter);
        // The name check above still applies to a stitched cipher this processor lacks, but there
        // is no descriptor to compare with.
        if (r.desc == nullptr)
            continue;
        if (r.cipher) {
            const auto *c = static_cast<const EVP_CIPHER *>(r.desc);
            EXPECT_EQ(EVP_CIPHER_get_nid(c), r.nid);
            EXPECT_EQ(EVP_get_cipher_by_name(OBJ_nid2sn(r.nid)), c);
            EXPECT_EQ(EVP_get_cipher_by_name(OBJ_nid2ln(r.nid)), c);
        } else {
            const auto *md = static_cast<const EVP_MD *>(r.desc);
            EXPECT_EQ(EVP_MD_get_type(md), r.nid);
            EXPECT_EQ(EVP_get_digest_by_name(OBJ_nid2sn(r.nid)), md);
            EXPECT_EQ(EVP_get_digest_by_name(OBJ_nid2ln(r.nid)), md);
        }
    }
}

// The getters and the lookups by name must agree with the processor's AES capability bit: a
// descriptor when it is set, NULL when it is not.
TEST(LegacyNames, StitchedCiphersFollowTheProcessor)
{
    const bool aes = tsrn_cap_bit(1, 25) != 0;
    EXPECT_EQ(EVP_aes_128_cbc_hmac_sha1() != nullptr, aes);
    EXPECT_EQ(EVP_get_cipher_by_name("AES-256-CBC-HMAC-SHA1") != nullptr, aes);
    // The combined AES-CBC/SHA-256 routine answers its probe.
    EXPECT_EQ(EVP_aes_128_cbc_hmac_sha256() != nullptr, aes);
    EXPECT_EQ(EVP_get_cipher_by_name("AES-256-CBC-HMAC-SHA256") != nullptr, aes);
    TsrnCapScope scope;
    // With the bit cleared the getters must return NULL, including one that may have returned a
    // descriptor just above. They therefore have to look at the capability on each call and not
    // remember an earlier answer.
    scope.clear(1, 25);
    EXPECT_EQ(EVP_aes_256_cbc_hmac_sha256(), nullptr);
    EXPECT_EQ(EVP_aes_128_cbc_hmac_sha1(), nullptr);
}

// The name map gives one number to all names of an algorithm, whether they come from the legacy
// tables, a provider or an object identifier in dotted form.
TEST_F(Names, LegacyAndProviderNamesShareNumbers)
{
    EVP_MD *md = EVP_MD_fetch(ctx, "SHA2-256", nullptr);
    EVP_CIPHER *c = EVP_CIPHER_fetch(ctx, "AES-128-CBC", nullptr);
    ASSERT_NE(md, nullptr);
    ASSERT_NE(c, nullptr);
    TSRN_NAMEMAP *map = tsrn_namemap_for_ctx(ctx);
    int sha = tsrn_namemap_name_to_number(map, "SHA2-256");
    // The number 0 means the name is unknown. Without this check, the comparisons below would also
    // pass if no name were found.
    EXPECT_NE(sha, 0);
    for (const char *n : {"SHA256", "sha256", "SHA-256", "2.16.840.1.101.3.4.2.1"})
        EXPECT_EQ(tsrn_namemap_name_to_number(map, n), sha) << n;
    int aes = tsrn_namemap_name_to_number(map, "AES-128-CBC");
    EXPECT_EQ(tsrn_namemap_name_to_number(map, "2.16.840.1.101.3.4.1.2"), aes);
    // Guards against a map that gives unrelated algorithms the same number.
    EXPECT_NE(aes, sha);
    // Names no provider offers are linked too.
    EXPECT_EQ(tsrn_namemap_name_to_number(map, "id-aes128-GCM"),
              tsrn_namemap_name_to_number(map, "aes-128-gcm"));
    EXPECT_EQ(tsrn_namemap_name_to_number(map, "SHA512-224"),
              tsrn_namemap_name_to_number(map, "2.16.840.1.101.3.4.2.5"));

    // Fetched methods carry the legacy NID of their names.
    EXPECT_EQ(EVP_MD_get_type(md), OBJ_sn2nid("SHA256"));
    EXPECT_EQ(EVP_CIPHER_get_nid(c), OBJ_sn2nid("AES-128-CBC"));
    EXPECT_EQ(EVP_MD_is_a(md, "sha256"), 1);
    EVP_MD_free(md);
    EVP_CIPHER_free(c);
}

// A fetched method takes its legacy NID from its names. If these lead to two different NIDs there
// is no right choice, so the constructor must refuse. Names that agree on one NID are accepted.
TEST_F(Names, NamesWithTwoLegacyNidsAreRefused)
{
    ASSERT_EQ(OBJ_NAME_add("test-alias-sha1", OBJ_NAME_TYPE_MD_METH | OBJ_NAME_ALIAS, "SHA1"), 1);
    ASSERT_EQ(OBJ_NAME_add("test-alias-md5", OBJ_NAME_TYPE_MD_METH | OBJ_NAME_ALIAS, "MD5"), 1);
    // A second alias for SHA1 keeps the two groups below from having a name in common, as they
    // must get different numbers.
    ASSERT_EQ(OBJ_NAME_add("test-alias-sha1b", OBJ_NAME_TYPE_MD_METH | OBJ_NAME_ALIAS, "SHA1"), 1);
    TSRN_NAMEMAP *map = tsrn_namemap_for_ctx(ctx);
    // This group leads to both SHA1 and MD5. The next one reaches SHA1 alone, though it lists the
    // same alias twice.
    int both = tsrn_namemap_add_names(map, 0, "TEST-BOTH:test-alias-sha1:test-alias-md5", ':');
    int one = tsrn_namemap_add_names(map, 0, "TEST-ONE:test-alias-sha1b:test-alias-sha1b", ':');
    ASSERT_NE(both, 0);
    ASSERT_NE(one, 0);
    ASSERT_NE(one, both);
    // Any well-formed digest table will do: borrow the provider's SHA-256.
    EVP_MD *sha = EVP_MD_fetch(ctx, "SHA2-256", nullptr);
    ASSERT_NE(sha, nullptr);
    // The method built from this table is only asked for its type and freed, so it does not matter
    // that newctx fills the digest slot. No digest is computed through it.
    const TSRN_DISPATCH_ENTRY table[] = {
        {TSRN_FUNC_DIGEST_DIGEST, reinterpret_cast<TSRN_FUNC_PTR>(sha->newctx)},
        {TSRN_FUNC_DIGEST_GET_PARAMS, reinterpret_cast<TSRN_FUNC_PTR>(sha->get_params)},
        {0, nullptr},
    };
    TSRN_ALGORITHM_ROW r = {"TEST-BOTH", "x=1", table, nullptr};
    const TSRN_ALGORITHM_ROW *row = &r;
    ERR_clear_error();
    // The name number passed in decides the outcome, not the name in the row: the same row is
    // refused with the first number and accepted with the second.
    EXPECT_EQ(evp_md_from_algorithm(both, row, prov, 1), nullptr);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR));
    auto *m = static_cast<EVP_MD *>(evp_md_from_algorithm(one, row, prov, 1));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(EVP_MD_get_type(m), OBJ_sn2nid("SHA1"));
    EVP_MD_free(m);
    EVP_MD_free(sha);
    // The aliases were added without a library context, so they would outlive this test's context
    // and be visible to later tests.
    OBJ_NAME_remove("test-alias-sha1", OBJ_NAME_TYPE_MD_METH);
    OBJ_NAME_remove("test-alias-md5", OBJ_NAME_TYPE_MD_METH);
    OBJ_NAME_remove("test-alias-sha1b", OBJ_NAME_TYPE_MD_METH);
}

// The legacy table does not list this name. The lookup succeeds through the name map, which links
// it to SHA256, and it must leave no error behind from the failed first attempt.
TEST_F(DefaultCtx, ProviderOnlyNameFindsTheDescriptor)
{
    EXPECT_EQ(EVP_get_digest_by_name("SHA2-256"), EVP_sha256());
    EXPECT_EQ(ERR_peek_error(), 0UL);
    EXPECT_EQ(EVP_MD_is_a(EVP_sha256(), "SHA2-256"), 1);
    EXPECT_EQ(EVP_MD_is_a(EVP_sha256(), "SHA384"), 0);
    EXPECT_EQ(EVP_CIPHER_is_a(EVP_aes_128_cbc(), "aes-128-cbc"), 1);
}

// Initialising with a descriptor makes the library fetch a provider's implementation. The caller
// sees this for ciphers, where the context then reports the fetched method, but not for digests.
TEST_F(DefaultCtx, DescriptorsFetchImplicitly)
{
    EVP_CIPHER_CTX *cctx = EVP_CIPHER_CTX_new();
    ASSERT_EQ(EVP_EncryptInit_ex(cctx, EVP_aes_128_cbc(), nullptr, kKey.data(), kIv.data()), 1);
    const EVP_CIPHER *used = EVP_CIPHER_CTX_get0_cipher(cctx);
    EXPECT_NE(used, EVP_aes_128_cbc());
    EXPECT_NE(EVP_CIPHER_get0_provider(used), nullptr);
    // Padding is off and final is never called, so the output of the single update is what gets
    // compared with the expected ciphertext.
    ASSERT_EQ(EVP_CIPHER_CTX_set_padding(cctx, 0), 1);
    unsigned char out[64];
    int outl = 0;
    ASSERT_EQ(EVP_EncryptUpdate(cctx, out, &outl, kPlain.data(), (int)kPlain.size()), 1);
    EXPECT_EQ(Bytes(out, out + outl), kCipher);
    EVP_CIPHER_CTX_free(cctx);

    // The default provider offers no single DES: the fetch's error is the caller's.
    cctx = EVP_CIPHER_CTX_new();
    EXPECT_EQ(EVP_EncryptInit_ex(cctx, EVP_des_cbc(), nullptr, nullptr, nullptr), 0);
    EXPECT_NE(ERR_peek_error(), 0UL);
    EVP_CIPHER_CTX_free(cctx);

    EVP_MD_CTX *mctx = EVP_MD_CTX_new();
    ASSERT_EQ(EVP_DigestInit_ex(mctx, EVP_sha256(), nullptr), 1);
    // Unlike the cipher context above, a digest context keeps reporting the descriptor the caller
    // passed in.
    EXPECT_EQ(EVP_MD_CTX_get0_md(mctx), EVP_sha256());
    ASSERT_EQ(EVP_DigestUpdate(mctx, "abc", 3), 1);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    ASSERT_EQ(EVP_DigestFinal_ex(mctx, md, &n), 1);
    // The published SHA-256 test value for "abc".
    EXPECT_EQ(to_hex(md, n), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A context that has already finished a digest must also report a failed fetch, and can still
    // be freed afterwards.
    EXPECT_EQ(EVP_DigestInit_ex(mctx, EVP_md4(), nullptr), 0);
    EVP_MD_CTX_free(mctx);
}

}  // namespace
