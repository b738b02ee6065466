// The control interface of cipher and digest contexts and the cipher
// parameters of an AlgorithmIdentifier, driven against a probe cipher that
// records the parameters it is sent and answers reads with set values; the
// random key of a cipher context.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "crypto/evp.h"
#include "evp_test_util.h"
#include "internal/namemap.h"
#include "test_provider.h"
#include "tessarn/core_dispatch.h"
#include "crypto/asn1.h"
#include "tessarn/crypto.h"
#include "tessarn/asn1.h"
#include "tessarn/evp.h"
#include "tessarn/objects.h"
#include "tessarn/params.h"

namespace {

// What the probe saw and how it answers.
struct Probe {
    struct Seen {
        uint32_t type;
        size_t value;  // integers
        const void *data;
        size_t bytes;  // octet and string sizes
    };
    std::map<std::string, Seen> sets;
    std::vector<std::string> gets;
    std::map<std::string, size_t> answers;  // integer gets
    int result = 1;
    int set_calls = 0;
    bool has_randkey = false;
    unsigned int mode = 0;
    size_t ivlen = 12;
};
Probe g_probe;

void *p_newctx(void *)
{
    return new int(0);
}
void p_freectx(void *c)
{
    delete static_cast<int *>(c);
}
int p_init(void *, const unsigned char *, size_t, const unsigned char *, size_t, const TSRN_PARAM *)
{
    return 1;
}
int p_update(void *, unsigned char *, size_t *outl, size_t, const unsigned char *, size_t)
{
    *outl = 0;
    return 1;
}
int p_final(void *, unsigned char *, size_t *outl, size_t)
{
    *outl = 0;
    return 1;
}
int p_get_params(TSRN_PARAM params[])
{
    for (TSRN_PARAM *p = params; p->key != nullptr; p++) {
        std::string k = p->key;
        if (k == "blocksize" || k == "keylen")
            TSRN_PARAM_set_size_t(p, k == "blocksize" ? 1 : 12);
        else if (k == "ivlen")
            TSRN_PARAM_set_size_t(p, g_probe.ivlen);
        else if (k == "mode")
            TSRN_PARAM_set_uint(p, g_probe.mode);
        else if (k == "has-randkey")
            TSRN_PARAM_set_int(p, g_probe.has_randkey);
    }
    return 1;
}
int p_set_ctx_params(void *, const TSRN_PARAM params[])
{
    g_probe.set_calls++;
    for (const TSRN_PARAM *p = params; p->key != nullptr; p++) {
        Probe::Seen s{p->data_type, 0, p->data, p->data_bytes};
        if (p->data_type == TSRN_PARAM_UNSIGNED_INTEGER)
            TSRN_PARAM_get_size_t(p, &s.value);
        g_probe.sets[p->key] = s;
    }
    return g_probe.result;
}
int p_get_ctx_params(void *, TSRN_PARAM params[])
{
    for (TSRN_PARAM *p = params; p->key != nullptr; p++) {
        g_probe.gets.push_back(p->key);
        if (p->data_type == TSRN_PARAM_OCTET_STRING) {
            std::vector<unsigned char> v(p->data_bytes, 0xAB);
            if (p->data_bytes > 0 && !TSRN_PARAM_set_octet_string(p, v.data(), v.size()))
                return 0;
        } else if (p->data_type == TSRN_PARAM_UTF8_STRING) {
            if (!TSRN_PARAM_set_utf8_string(p, "sha-256"))
                return 0;
        } else if (auto it = g_probe.answers.find(p->key); it != g_probe.answers.end()) {
            TSRN_PARAM_set_size_t(p, it->second);
        }
    }
    return g_probe.result;
}

const TSRN_DISPATCH_ENTRY probe_cipher[] = {
    {TSRN_FUNC_CIPHER_NEWCTX, fn(p_newctx)},
    {TSRN_FUNC_CIPHER_FREECTX, fn(p_freectx)},
    {TSRN_FUNC_CIPHER_ENCRYPT_INIT, fn(p_init)},
    {TSRN_FUNC_CIPHER_DECRYPT_INIT, fn(p_init)},
    {TSRN_FUNC_CIPHER_UPDATE, fn(p_update)},
    {TSRN_FUNC_CIPHER_FINAL, fn(p_final)},
    {TSRN_FUNC_CIPHER_GET_PARAMS, fn(p_get_params)},
    {TSRN_FUNC_CIPHER_GET_CTX_PARAMS, fn(p_get_ctx_params)},
    {TSRN_FUNC_CIPHER_SET_CTX_PARAMS, fn(p_set_ctx_params)},
    {0, nullptr},
};

// A one-shot cipher that copies its input, or fails when the probe says so.
int p_cipher(void *, unsigned char *out, size_t *outl, size_t room, const unsigned char *in,
             size_t inl)
{
    if (g_probe.result <= 0 || inl > room)
        return 0;
    if (inl > 0)
        memcpy(out, in, inl);
    *outl = inl;
    return 1;
}

const TSRN_DISPATCH_ENTRY probe_oneshot_cipher[] = {
    {TSRN_FUNC_CIPHER_NEWCTX, fn(p_newctx)},
    {TSRN_FUNC_CIPHER_FREECTX, fn(p_freectx)},
    {TSRN_FUNC_CIPHER_ENCRYPT_INIT, fn(p_init)},
    {TSRN_FUNC_CIPHER_DECRYPT_INIT, fn(p_init)},
    {TSRN_FUNC_CIPHER_UPDATE, fn(p_update)},
    {TSRN_FUNC_CIPHER_FINAL, fn(p_final)},
    {TSRN_FUNC_CIPHER_CIPHER, fn(p_cipher)},
    {TSRN_FUNC_CIPHER_GET_PARAMS, fn(p_get_params)},
    {0, nullptr},
};

int d_init(void *, const TSRN_PARAM *)
{
    return 1;
}
int d_update(void *, const unsigned char *, size_t)
{
    return 1;
}
int d_final(void *, unsigned char *, size_t *outl, size_t)
{
    *outl = 0;
    return 1;
}
int d_get_params(TSRN_PARAM params[])
{
    TSRN_PARAM *p = TSRN_PARAM_locate(params, "size");
    return p == nullptr || TSRN_PARAM_set_size_t(p, 32);
}

const TSRN_DISPATCH_ENTRY probe_digest[] = {
    {TSRN_FUNC_DIGEST_NEWCTX, fn(p_newctx)},
    {TSRN_FUNC_DIGEST_FREECTX, fn(p_freectx)},
    {TSRN_FUNC_DIGEST_INIT, fn(d_init)},
    {TSRN_FUNC_DIGEST_UPDATE, fn(d_update)},
    {TSRN_FUNC_DIGEST_FINAL, fn(d_final)},
    {TSRN_FUNC_DIGEST_GET_PARAMS, fn(d_get_params)},
    {TSRN_FUNC_DIGEST_GET_CTX_PARAMS, fn(p_get_ctx_params)},
    {TSRN_FUNC_DIGEST_SET_CTX_PARAMS, fn(p_set_ctx_params)},
    {0, nullptr},
};

class Ctrl : public EvpProviderTest {
protected:
    void SetUp() override
    {
        EvpProviderTest::SetUp();
        g_probe = Probe();
        cctx = EVP_CIPHER_CTX_new();
        ASSERT_NE(cctx, nullptr);
        ASSERT_TRUE(make_cipher());
        ASSERT_EQ(EVP_EncryptInit_ex(cctx, probe, nullptr, nullptr, nullptr), 1);
        g_probe.sets.clear();
        g_probe.set_calls = 0;
    }
    void TearDown() override
    {
        EVP_CIPHER_CTX_free(cctx);
        EVP_CIPHER_free(probe);
        EvpProviderTest::TearDown();
    }
    bool make_cipher(const char *name = "PROBE-CIPHER", int name_id = 11)
    {
        EVP_CIPHER_free(probe);
        TSRN_ALGORITHM_ROW row = {name, "x=1", probe_cipher, nullptr};
        probe = static_cast<EVP_CIPHER *>(evp_cipher_from_algorithm(name_id, &row, prov, 1));
        return probe != nullptr;
    }
    // The probe under a name of the name map, started for encryption.
    void restart_as(const char *name)
    {
        ASSERT_TRUE(make_cipher(name, tsrn_namemap_name_to_number(tsrn_namemap_for_ctx(ctx), name)));
        ASSERT_EQ(EVP_CIPHER_CTX_reset(cctx), 1);
        ASSERT_EQ(EVP_EncryptInit_ex(cctx, probe, nullptr, nullptr, nullptr), 1);
    }
    size_t sent(const char *key)
    {
        auto it = g_probe.sets.find(key);
        return it == g_probe.sets.end() ? SIZE_MAX : it->second.value;
    }

    EVP_CIPHER *probe = nullptr;
    EVP_CIPHER_CTX *cctx = nullptr;
};

// Integer set controls: the parameter each sends, and the arguments refused.
TEST_F(Ctrl, IntegerControlsBecomeParameters)
{
    struct Case {
        int code, arg;
        const char *key;  // nullptr: refused before the provider
        size_t value;
        int expect;
    };
    const Case cases[] = {
        {EVP_CTRL_INIT, 0, nullptr, 0, 1},
        {EVP_CTRL_SET_KEY_LENGTH, 24, "keylen", 24, 1},
        {EVP_CTRL_SET_KEY_LENGTH, -1, nullptr, 0, 0},
        {EVP_CTRL_SET_RC2_KEY_BITS, 40, "keybits", 40, 1},
        {EVP_CTRL_SET_RC5_ROUNDS, 12, "rounds", 12, 1},
        {EVP_CTRL_SET_RC5_ROUNDS, -1, nullptr, 0, 0},
        {EVP_CTRL_AEAD_SET_IVLEN, 8, "ivlen", 8, 1},
        {EVP_CTRL_AEAD_SET_IVLEN, -2, nullptr, 0, 0},
        {EVP_CTRL_CCM_SET_L, 3, "ivlen", 12, 1},
        {EVP_CTRL_CCM_SET_L, 9, nullptr, 0, 0},
        {EVP_CTRL_CCM_SET_L, 1, nullptr, 0, 0},
        {EVP_CTRL_SET_SPEED, 1, "speed", 1, 1},
        {EVP_CTRL_SET_SPEED, -1, nullptr, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "code " << c.code << " arg " << c.arg);
        g_probe.sets.clear();
        g_probe.set_calls = 0;
        EXPECT_EQ(EVP_CIPHER_CTX_ctrl(cctx, c.code, c.arg, nullptr), c.expect);
        if (c.key == nullptr) {
            EXPECT_EQ(g_probe.set_calls, 0);
        } else {
            EXPECT_EQ(sent(c.key), c.value);
        }
    }
}

TEST_F(Ctrl, LengthControlsUseAndDropTheCache)
{
    // The cached IV length is the cipher's 12: asking for it again is a no-op.
    ASSERT_EQ(EVP_CIPHER_CTX_get_iv_length(cctx), 12);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(cctx, EVP_CTRL_AEAD_SET_IVLEN, 12, nullptr), 1);
    EXPECT_EQ(g_probe.set_calls, 0);
    // A new length drops the cache, so the next read asks the provider.
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(cctx, EVP_CTRL_AEAD_SET_IVLEN, 7, nullptr), 1);
    EXPECT_EQ(cctx->iv_len, -1);
    g_probe.answers["ivlen"] = 7;
    g_probe.gets.clear();
    EXPECT_EQ(EVP_CIPHER_CTX_get_iv_length(cctx), 7);
    EXPECT_EQ(g_probe.gets, std::vector<std::string>{"ivlen"});

    g_probe.answers["keylen"] = 16;
    ASSERT_EQ(EVP_CIPHER_CTX_get_key_length(cctx), 16);
    g_probe.set_calls = 0;
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(cctx, EVP_CTRL_SET_KEY_LENGTH, 16, nullptr), 1);
    EXPECT_EQ(g_probe.set_calls, 0);
}

TEST_F(Ctrl, ReadControlsHandTheValueBack)
{
    g_probe.answers["keybits"] = 64;
    g_probe.answers["rounds"] = 16;
    int v = -5;
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(cctx, EVP_CTRL_GET_RC2_KEY_BITS, 0, &v), 1);
    EXPECT_EQ(v, 64);
    v = -5;
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(cctx, EVP_CTRL_GET_RC5_ROUNDS, 0, &v), 1);
    EXPECT_EQ(v, 16);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(cctx, EVP_CTRL_GET_RC5_ROUNDS, -1, &v), 0);
    // A value that does not fit the caller's int is refused.
    g_probe.answers["keybits"] = (size_t)INT_MAX + 1;
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(cctx, EVP_CTRL_GET_RC2_KEY_BITS, 0, &v), 0);
}

TEST_F(Ctrl, OctetControlsPassBufferAndLength)
{
    unsigned char buf[16] = {};
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(cctx, EVP_CTRL_AEAD_SET_TAG, 16, buf), 1);
    EXPECT_EQ(g_probe.sets["tag"].data, buf);
    EXPECT_EQ(g_probe.sets["tag"].bytes, 16u);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(cctx, EVP_CTRL_AEAD_GET_TAG, 12, buf), 1);
    EXPECT_EQ(buf[11], 0xAB);
    EXPECT_EQ(buf[12], 0x00);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(cctx, EVP_CTRL_AEAD_SET_IV_FIXED, -1, buf), 1);
    EXPECT_EQ(g_probe.sets["tlsivfixed"].bytes, SIZE_MAX);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(cctx, EVP_CTRL_AEAD_SET_IV_FIXED, -2, buf), 0);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(cctx, EVP_CTRL_GCM_SET_IV_INV, -1, buf), 0);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(cctx, EVP_CTRL_AEAD_SET_MAC_KEY, -1, buf), -1);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(cctx, EVP_CTRL_AEAD_SET_MAC_KEY, 4, buf), 1);
    EXPECT_EQ(g_probe.sets["mackey"].bytes, 4u);
    // A negative buffer size would claim unbounded room.
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(cctx, EVP_CTRL_AEAD_GET_TAG, -1, buf), 0);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(cctx, EVP_CTRL_RAND_KEY, -1, buf), 0);
}

TEST_F(Ctrl, TlsAadReturnsThePadLength)
{
    unsigned char aad[13] = {};
    g_probe.answers["tlsaadpad"] = 16;
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(cctx, EVP_CTRL_AEAD_TLS1_AAD, 13, aad), 16);
    EXPECT_EQ(g_probe.sets["tlsaad"].bytes, 13u);
    g_probe.answers["tlsaadpad"] = (size_t)INT_MAX + 1;
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(cctx, EVP_CTRL_AEAD_TLS1_AAD, 13, aad), 0);
}

TEST_F(Ctrl, MultiblockRecords)
{
    unsigned char in[32] = {}, out[64] = {};
    EVP_CTRL_TLS1_1_MULTIBLOCK_PARAM rec = {out, in, sizeof(in), 4};
    g_probe.answers["tls1multi_aadpacklen"] = 80;
    g_probe.answers["tls1multi_enclen"] = 48;
    g_probe.answers["tls1multi_maxbufsz"] = 4096;
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(cctx, EVP_CTRL_TLS1_1_MULTIBLOCK_AAD, sizeof(rec), &rec), 80);
    EXPECT_EQ(g_probe.sets["tls1multi_aad"].data, in);
    EXPECT_EQ(g_probe.sets["tls1multi_interleave"].value, 4u);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(cctx, EVP_CTRL_TLS1_1_MULTIBLOCK_AAD, sizeof(rec) - 1, &rec), 0);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(cctx, EVP_CTRL_TLS1_1_MULTIBLOCK_ENCRYPT, 0, &rec), 48);
    EXPECT_EQ(g_probe.sets["tls1multi_enc"].data, out);
    EXPECT_EQ(g_probe.sets["tls1multi_encin"].bytes, sizeof(in));
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(cctx, EVP_CTRL_TLS1_1_MULTIBLOCK_MAX_BUFSIZE, 1024, nullptr),
              4096);
    EXPECT_EQ(sent("tls1multi_maxsndfrag"), 1024u);
    g_probe.result = 0;
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(cctx, EVP_CTRL_TLS1_1_MULTIBLOCK_MAX_BUFSIZE, 1024, nullptr), 0);
}

TEST_F(Ctrl, Errors)
{
    ERR_clear_error();
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(cctx, 37, 0, nullptr), 0);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_CTRL_OPERATION_NOT_IMPLEMENTED));
    // A provider answer of -1 becomes the same error.
    g_probe.result = -1;
    ERR_clear_error();
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(cctx, EVP_CTRL_SET_RC5_ROUNDS, 3, nullptr), 0);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_CTRL_OPERATION_NOT_IMPLEMENTED));
    g_probe.result = 0;
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(cctx, EVP_CTRL_SET_RC5_ROUNDS, 3, nullptr), 0);

    EVP_CIPHER_CTX *empty = EVP_CIPHER_CTX_new();
    ERR_clear_error();
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(empty, EVP_CTRL_INIT, 0, nullptr), 0);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_NO_CIPHER_SET));
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(nullptr, EVP_CTRL_INIT, 0, nullptr), 0);
    unsigned char key[32];
    EXPECT_EQ(EVP_CIPHER_CTX_rand_key(empty, key), 0);
    EVP_CIPHER_CTX_free(empty);
}

TEST_F(Ctrl, RandKey)
{
    // Without the provider's own generator: key-length bytes from the
    // private generator (which runs on the default provider), nothing beyond.
    TSRN_PROVIDER *deflt = TSRN_PROVIDER_load(ctx, "default");
    ASSERT_NE(deflt, nullptr);
    g_probe.answers["keylen"] = 16;
    unsigned char key[32];
    memset(key, 0, sizeof(key));
    unsigned char key2[32];
    memset(key2, 0, sizeof(key2));
    ASSERT_EQ(EVP_CIPHER_CTX_rand_key(cctx, key), 1);
    ASSERT_EQ(EVP_CIPHER_CTX_rand_key(cctx, key2), 1);
    EXPECT_NE(Bytes(key, key + 16), Bytes(key2, key2 + 16));
    EXPECT_EQ(Bytes(key + 16, key + 32), Bytes(16, 0));
    EXPECT_TRUE(g_probe.gets.size() == 1 && g_probe.gets[0] == "keylen");

    // With it: the provider fills a buffer of the key's length.
    g_probe.has_randkey = true;
    ASSERT_TRUE(make_cipher());
    ASSERT_NE(EVP_CIPHER_get_flags(probe) & EVP_CIPH_RAND_KEY, 0UL);
    ASSERT_EQ(EVP_EncryptInit_ex(cctx, probe, nullptr, nullptr, nullptr), 1);
    memset(key, 0, sizeof(key));
    ASSERT_EQ(EVP_CIPHER_CTX_rand_key(cctx, key), 1);
    EXPECT_EQ(Bytes(key, key + 16), Bytes(16, 0xAB));
    EXPECT_EQ(key[16], 0);

    g_probe.answers["keylen"] = 0;
    EVP_CIPHER_CTX_reset(cctx);
    ASSERT_EQ(EVP_EncryptInit_ex(cctx, probe, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(EVP_CIPHER_CTX_rand_key(cctx, key), 0);
    TSRN_PROVIDER_unload(deflt);
}

TEST_F(Ctrl, DigestControls)
{
    TSRN_ALGORITHM_ROW row = {"PROBE-MD", "x=1", probe_digest, nullptr};
    auto *md = static_cast<EVP_MD *>(evp_md_from_algorithm(12, &row, prov, 1));
    ASSERT_NE(md, nullptr);
    EVP_MD_CTX *mctx = EVP_MD_CTX_new();
    ASSERT_EQ(EVP_DigestInit_ex(mctx, md, nullptr), 1);

    char micalg[16] = {};
    EXPECT_EQ(EVP_MD_CTX_ctrl(mctx, EVP_MD_CTRL_MICALG, sizeof(micalg), micalg), 1);
    EXPECT_STREQ(micalg, "sha-256");
    // The caller's buffer size is required: it is never assumed.
    EXPECT_EQ(EVP_MD_CTX_ctrl(mctx, EVP_MD_CTRL_MICALG, 0, micalg), 0);
    // Too small for the answer: the provider refuses it.
    EXPECT_EQ(EVP_MD_CTX_ctrl(mctx, EVP_MD_CTRL_MICALG, 4, micalg), 0);

    EXPECT_EQ(EVP_MD_CTX_ctrl(mctx, EVP_MD_CTRL_XOF_LEN, 100, nullptr), 1);
    EXPECT_EQ(sent("xoflen"), 100u);
    EXPECT_EQ(EVP_MD_CTX_ctrl(mctx, EVP_MD_CTRL_XOF_LEN, -1, nullptr), 0);
    unsigned char ms[48] = {};
    EXPECT_EQ(EVP_MD_CTX_ctrl(mctx, EVP_MD_CTRL_SSL3_MASTER_SECRET, 48, ms), 1);
    EXPECT_EQ(g_probe.sets["ssl3-ms"].data, ms);
    EXPECT_EQ(g_probe.sets["ssl3-ms"].bytes, 48u);
    EXPECT_EQ(EVP_MD_CTX_ctrl(mctx, 99, 0, nullptr), 0);
    g_probe.result = 0;
    EXPECT_EQ(EVP_MD_CTX_ctrl(mctx, EVP_MD_CTRL_XOF_LEN, 100, nullptr), 0);

    ERR_clear_error();
    EXPECT_EQ(EVP_MD_CTX_ctrl(nullptr, EVP_MD_CTRL_XOF_LEN, 1, nullptr), 0);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER));
    EVP_MD_CTX_free(mctx);
    EVP_MD_free(md);
}

// With a one-shot slot EVP_Cipher returns the length written, -1 on failure.
TEST_F(Ctrl, EvpCipherOneShotReturnsLength)
{
    TSRN_ALGORITHM_ROW row = {"PROBE-ONESHOT", "x=1", probe_oneshot_cipher, nullptr};
    auto *c = static_cast<EVP_CIPHER *>(evp_cipher_from_algorithm(13, &row, prov, 1));
    ASSERT_NE(c, nullptr);
    EXPECT_NE(EVP_CIPHER_get_flags(c) & EVP_CIPH_FLAG_CUSTOM_CIPHER, 0UL);
    EVP_CIPHER_CTX *x = EVP_CIPHER_CTX_new();
    ASSERT_EQ(EVP_EncryptInit_ex(x, c, nullptr, nullptr, nullptr), 1);
    const unsigned char in[5] = {1, 2, 3, 4, 5};
    unsigned char out[8] = {};
    EXPECT_EQ(EVP_Cipher(x, out, in, 5), 5);
    EXPECT_EQ(Bytes(out, out + 5), Bytes(in, in + 5));
    EXPECT_EQ(EVP_Cipher(x, out, nullptr, 0), 0);
    g_probe.result = 0;
    EXPECT_EQ(EVP_Cipher(x, out, in, 5), -1);
    EVP_CIPHER_CTX_free(x);
    EVP_CIPHER_free(c);
}

using AsnType = std::unique_ptr<ASN1_TYPE, decltype(&ASN1_TYPE_free)>;

AsnType new_type()
{
    return AsnType(ASN1_TYPE_new(), ASN1_TYPE_free);
}

std::string der_hex(const ASN1_TYPE *t)
{
    unsigned char *der = nullptr;
    int n = i2d_ASN1_TYPE(t, &der);
    std::string h = n > 0 ? to_hex(der, (size_t)n) : "<fail>";
    TSRN_free(der);
    return h;
}

// The IV of SP 800-38A's CBC example goes out as an OCTET STRING and comes
// back in to decrypt the example.
TEST_F(Ctrl, CbcIvRoundTrip)
{
    using namespace sp800_38a_cbc_aes128;
    EVP_CIPHER *cbc = EVP_CIPHER_fetch(ctx, "AES-128-CBC", nullptr);
    ASSERT_NE(cbc, nullptr);
    EVP_CIPHER_CTX *enc = EVP_CIPHER_CTX_new();
    ASSERT_EQ(EVP_EncryptInit_ex(enc, cbc, nullptr, kKey.data(), kIv.data()), 1);
    AsnType t = new_type();
    EXPECT_EQ(EVP_CIPHER_param_to_asn1(enc, t.get()), 1);
    EXPECT_EQ(der_hex(t.get()), "0410" + to_hex(kIv));

    EVP_CIPHER_CTX *dec = EVP_CIPHER_CTX_new();
    ASSERT_EQ(EVP_DecryptInit_ex(dec, cbc, nullptr, kKey.data(), nullptr), 1);
    EXPECT_EQ(EVP_CIPHER_asn1_to_param(dec, t.get()), 16);
    EXPECT_EQ(EVP_CIPHER_CTX_is_encrypting(dec), 0);
    ASSERT_EQ(EVP_CIPHER_CTX_set_padding(dec, 0), 1);
    unsigned char out[64];
    int outl = 0;
    ASSERT_EQ(EVP_DecryptUpdate(dec, out, &outl, kCipher.data(), (int)kCipher.size()), 1);
    int fin = 0;
    ASSERT_EQ(EVP_DecryptFinal_ex(dec, out + outl, &fin), 1);
    EXPECT_EQ(Bytes(out, out + outl + fin), kPlain);

    // A value of the wrong length, or none at all, is refused.
    unsigned char eight[8] = {};
    ASSERT_EQ(ASN1_TYPE_set_octetstring(t.get(), eight, 8), 1);
    ERR_clear_error();
    EXPECT_EQ(EVP_CIPHER_asn1_to_param(dec, t.get()), -1);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_CIPHER_PARAMETER_ERROR));
    ERR_clear_error();
    EXPECT_EQ(EVP_CIPHER_asn1_to_param(dec, nullptr), 0);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_CIPHER_PARAMETER_ERROR));
    EVP_CIPHER_CTX_free(enc);
    EVP_CIPHER_CTX_free(dec);
    EVP_CIPHER_free(cbc);
}

TEST_F(Ctrl, Asn1ParametersByMode)
{
    AsnType t = new_type();
    // Modes whose parameters are not an IV.
    for (unsigned int mode : {EVP_CIPH_CCM_MODE, EVP_CIPH_XTS_MODE, EVP_CIPH_OCB_MODE}) {
        SCOPED_TRACE(mode);
        g_probe.mode = mode;
        ASSERT_TRUE(make_cipher());
        ASSERT_EQ(EVP_EncryptInit_ex(cctx, probe, nullptr, nullptr, nullptr), 1);
        ERR_clear_error();
        EXPECT_EQ(EVP_CIPHER_param_to_asn1(cctx, t.get()), -1);
        EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_UNSUPPORTED_CIPHER));
        EXPECT_EQ(EVP_CIPHER_asn1_to_param(cctx, t.get()), -1);
        EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_UNSUPPORTED_CIPHER));
    }

    // Key wrap: NULL for triple DES, nothing for the others.
    g_probe.mode = EVP_CIPH_WRAP_MODE;
    restart_as("id-smime-alg-CMS3DESwrap");
    EXPECT_EQ(EVP_CIPHER_get_nid(probe), OBJ_sn2nid("id-smime-alg-CMS3DESwrap"));
    EXPECT_EQ(EVP_CIPHER_param_to_asn1(cctx, t.get()), 1);
    EXPECT_EQ(ASN1_TYPE_get(t.get()), V_ASN1_NULL);
    restart_as("id-aes128-wrap");
    unsigned char one = 1;
    ASSERT_EQ(ASN1_TYPE_set_octetstring(t.get(), &one, 1), 1);
    EXPECT_EQ(EVP_CIPHER_param_to_asn1(cctx, t.get()), 1);
    EXPECT_EQ(ASN1_TYPE_get(t.get()), V_ASN1_OCTET_STRING);
    EXPECT_EQ(EVP_CIPHER_asn1_to_param(cctx, t.get()), 1);

    // Without IV: an empty OCTET STRING, and no value is fine.
    g_probe.mode = EVP_CIPH_ECB_MODE;
    g_probe.ivlen = 0;
    ASSERT_TRUE(make_cipher());
    ASSERT_EQ(EVP_CIPHER_CTX_reset(cctx), 1);
    ASSERT_EQ(EVP_EncryptInit_ex(cctx, probe, nullptr, nullptr, nullptr), 1);
    g_probe.answers["ivlen"] = 0;
    EXPECT_EQ(EVP_CIPHER_param_to_asn1(cctx, t.get()), 1);
    EXPECT_EQ(der_hex(t.get()), "0400");
    ERR_clear_error();
    EXPECT_EQ(EVP_CIPHER_asn1_to_param(cctx, nullptr), 1);

    // An IV longer than the 16 bytes an IV field holds is refused, not read.
    g_probe.mode = EVP_CIPH_CBC_MODE;
    g_probe.ivlen = 32;
    g_probe.answers["ivlen"] = 32;
    ASSERT_TRUE(make_cipher());
    ASSERT_EQ(EVP_CIPHER_CTX_reset(cctx), 1);
    ASSERT_EQ(EVP_EncryptInit_ex(cctx, probe, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(EVP_CIPHER_param_to_asn1(cctx, t.get()), -1);
    EXPECT_EQ(EVP_CIPHER_asn1_to_param(cctx, t.get()), -1);

    EXPECT_EQ(EVP_CIPHER_param_to_asn1(nullptr, t.get()), -1);
}

TEST_F(Ctrl, GcmParametersCarryIvAndTagLength)
{
    g_probe.mode = EVP_CIPH_GCM_MODE;
    ASSERT_TRUE(make_cipher());
    ASSERT_EQ(EVP_CIPHER_CTX_reset(cctx), 1);
    ASSERT_EQ(EVP_EncryptInit_ex(cctx, probe, nullptr, nullptr, nullptr), 1);
    evp_cipher_aead_asn1_params out{};
    for (int i = 0; i < 12; i++)
        out.iv[i] = (unsigned char)(0xA0 + i);
    out.iv_len = 12;
    out.tag_len = 16;
    AsnType t = new_type();
    EXPECT_EQ(evp_cipher_param_to_asn1_ex(cctx, t.get(), &out), 1);
    // SEQUENCE { OCTET STRING (12 bytes), INTEGER 16 }
    EXPECT_EQ(der_hex(t.get()), "3011040ca0a1a2a3a4a5a6a7a8a9aaab020110");
    evp_cipher_aead_asn1_params in{};
    EXPECT_EQ(evp_cipher_asn1_to_param_ex(cctx, t.get(), &in), 12);
    EXPECT_EQ(in.iv_len, 12);
    EXPECT_EQ(Bytes(in.iv, in.iv + 12), Bytes(out.iv, out.iv + 12));

    // The record's IV field bounds the length.
    out.iv_len = 17;
    EXPECT_EQ(evp_cipher_param_to_asn1_ex(cctx, t.get(), &out), -1);
    // Without a record there is nothing to write.
    EXPECT_EQ(EVP_CIPHER_param_to_asn1(cctx, t.get()), 0);
}

TEST(AnyOctets, HelpersReadWhatTheyWrite)
{
    AsnType t = new_type();
    const unsigned char ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    unsigned char buf[4] = {};
    EXPECT_EQ(ASN1_TYPE_get_octetstring(t.get(), buf, 4), -1);
    ASSERT_EQ(ASN1_TYPE_set_octetstring(t.get(), ten, 10), 1);
    EXPECT_EQ(ASN1_TYPE_get_octetstring(t.get(), buf, 4), 10);
    EXPECT_EQ(Bytes(buf, buf + 4), Bytes(ten, ten + 4));
    EXPECT_EQ(tsrn_asn1_type_get_octetstring_int(t.get(), nullptr, buf, 4), -1);

    ASSERT_EQ(tsrn_asn1_type_set_octetstring_int(t.get(), -5, ten, 10), 1);
    long num = 0;
    memset(buf, 0, sizeof(buf));
    EXPECT_EQ(tsrn_asn1_type_get_octetstring_int(t.get(), &num, buf, 4), 10);
    EXPECT_EQ(num, -5);
    EXPECT_EQ(Bytes(buf, buf + 4), Bytes(ten, ten + 4));
    EXPECT_EQ(ASN1_TYPE_get_octetstring(t.get(), buf, 4), -1);

    // A SEQUENCE with anything after the INTEGER is not the pair.
    const unsigned char trailing[] = {0x30, 0x08, 0x04, 0x01, 0xAA, 0x02, 0x01, 0x05, 0x05, 0x00};
    const unsigned char *p = trailing;
    AsnType bad(d2i_ASN1_TYPE(nullptr, &p, sizeof(trailing)), ASN1_TYPE_free);
    ASSERT_NE(bad, nullptr);
    ERR_clear_error();
    EXPECT_EQ(tsrn_asn1_type_get_octetstring_int(bad.get(), &num, buf, 4), -1);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_ASN1, ASN1_R_DATA_IS_WRONG));
    ERR_clear_error();
}

}  // namespace
