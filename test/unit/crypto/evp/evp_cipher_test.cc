// Cipher methods fetched from the test provider and the cipher context:
// construction rules, SP 800-38A CBC values, padding, chunked streaming
// against Nettle, direction and argument errors, re-keying and copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/evp.h"
#include "evp_test_util.h"
#include "test_provider.h"
#include "tessarn/evp.h"
#include "tessarn/objects.h"
#include "tessarn/params.h"

namespace {

using namespace sp800_38a_cbc_aes128;

class Cipher : public EvpProviderTest {
protected:
    void SetUp() override
    {
        EvpProviderTest::SetUp();
        cipher = EVP_CIPHER_fetch(ctx, "AES-128-CBC", nullptr);
        ASSERT_NE(cipher, nullptr);
        cctx = EVP_CIPHER_CTX_new();
        ASSERT_NE(cctx, nullptr);
    }
    void TearDown() override
    {
        EVP_CIPHER_CTX_free(cctx);
        EVP_CIPHER_free(cipher);
        EvpProviderTest::TearDown();
    }
    // Runs the whole input through update in pieces of `chunk`, then final.
    // Returns false when a call fails.
    bool run(EVP_CIPHER_CTX *c, const Bytes &in, size_t chunk, Bytes *out)
    {
        out->assign(in.size() + 32, 0);
        size_t done = 0, pos = 0;
        while (pos < in.size()) {
            size_t n = std::min(chunk, in.size() - pos);
            int outl = -1;
            if (EVP_CipherUpdate(c, out->data() + done, &outl, in.data() + pos, (int)n) != 1)
                return false;
            done += (size_t)outl;
            pos += n;
        }
        int outl = -1;
        if (EVP_CipherFinal_ex(c, out->data() + done, &outl) != 1)
            return false;
        out->resize(done + (size_t)outl);
        return true;
    }

    EVP_CIPHER *cipher = nullptr;
    EVP_CIPHER_CTX *cctx = nullptr;
};

TEST_F(Cipher, MethodFromProvider)
{
    EXPECT_STREQ(EVP_CIPHER_get0_name(cipher), "AES-128-CBC");
    EXPECT_EQ(EVP_CIPHER_get0_provider(cipher), prov);
    EXPECT_EQ(EVP_CIPHER_get_block_size(cipher), 16);
    EXPECT_EQ(EVP_CIPHER_get_key_length(cipher), 16);
    EXPECT_EQ(EVP_CIPHER_get_iv_length(cipher), 16);
    EXPECT_EQ(EVP_CIPHER_get_mode(cipher), EVP_CIPH_CBC_MODE);
    EXPECT_EQ(EVP_CIPHER_get_flags(cipher), (unsigned long)EVP_CIPH_CBC_MODE);
    EXPECT_EQ(EVP_CIPHER_get_nid(cipher), OBJ_sn2nid("AES-128-CBC"));
    EXPECT_EQ(EVP_CIPHER_is_a(cipher, "aes-128-cbc"), 1);
    EXPECT_EQ(EVP_CIPHER_is_a(cipher, "SHA256"), 0);
    EXPECT_EQ(EVP_CIPHER_get_block_size(nullptr), 0);
    EXPECT_EQ(EVP_CIPHER_get_iv_length(nullptr), 0);
    EXPECT_NE(EVP_CIPHER_settable_ctx_params(cipher), nullptr);

    size_t keylen = 0;
    TSRN_PARAM p[2] = {TSRN_PARAM_construct_size_t("keylen", &keylen), TSRN_PARAM_construct_end()};
    EXPECT_EQ(EVP_CIPHER_get_params(cipher, p), 1);
    EXPECT_EQ(keylen, 16U);

    EXPECT_EQ(EVP_CIPHER_fetch(ctx, "AES-128-CBC", nullptr), cipher);
    int refs = evp_cipher_refcount(cipher);
    EXPECT_EQ(EVP_CIPHER_up_ref(cipher), 1);
    EVP_CIPHER_free(cipher);
    EVP_CIPHER_free(cipher);
    EXPECT_EQ(evp_cipher_refcount(cipher), refs);
}

TEST_F(Cipher, ConstructionRules)
{
    // Decrypt side only: encrypt-init missing counts 3 of 4, accepted.
    EVP_CIPHER *dec = EVP_CIPHER_fetch(ctx, "AES-128-CBC-DEC", nullptr);
    ASSERT_NE(dec, nullptr);
    ASSERT_EQ(EVP_DecryptInit_ex(cctx, dec, nullptr, kKey.data(), kIv.data()), 1);
    Bytes out;
    ASSERT_TRUE(run(cctx, oracle_cbc_encrypt(kKey, kIv, kPlain), 64, &out));
    EXPECT_EQ(out, kPlain);
    EXPECT_EQ(EVP_EncryptInit_ex(cctx, dec, nullptr, kKey.data(), kIv.data()), 0);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR));
    // It has no parameter setter, so padding cannot be switched off.
    EXPECT_EQ(EVP_CIPHER_CTX_set_padding(cctx, 0), 0);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_CANNOT_SET_PARAMETERS));
    EVP_CIPHER_free(dec);

    EXPECT_EQ(EVP_CIPHER_fetch(ctx, "BROKEN-CIPHER", nullptr), nullptr);
    EXPECT_TRUE(drain_has(ERR_LIB_EVP, EVP_R_INVALID_PROVIDER_FUNCTIONS));
}

// Stand-ins for the slots: construction only records them, except
// get_params, which answers the constants.
int cipher_get_params(TSRN_PARAM params[])
{
    TSRN_PARAM *p = TSRN_PARAM_locate(params, "blocksize");
    return p == nullptr || TSRN_PARAM_set_size_t(p, 16);
}

TEST_F(Cipher, DispatchTableRules)
{
    const TableCase cases[] = {
        {{1, 7, 2, 3, 4, 5, 9}, true},
        {{1, 7, 3, 4, 5, 9}, true},          // decrypt side only
        {{1, 7, 19, 20, 4, 5, 9}, true},     // inits with key objects
        {{1, 7, 6, 9}, true},                // one-shot cipher only
        {{1, 7, 15, 17, 18, 9}, true},       // pipeline set
        {{1, 7, 2, 2, 3, 4, 5, 9}, true},    // a repeated id counts once
        {{1, 7, 2, 3, 4, 5}, false},         // no get_params
        {{1, 7, 17, 18, 9}, false},          // pipeline count 2
        {{1, 7, 15, 16, 17, 9}, false},      // pipeline without final
        {{1, 7, 9}, false},                  // nothing to cipher with
        {{1, 2, 3, 4, 5, 9}, false},         // no freectx
        {{1, 7, 2, 4, 9}, false},            // cipher count 2
        {{1, 7, 4, 4, 9, 2, 2}, false},      // repeats do not add up to 3
    };
    for (const TableCase &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.ids));
        std::vector<TSRN_DISPATCH_ENTRY> table;
        for (int id : c.ids) {
            TSRN_FUNC_PTR f = id == TSRN_FUNC_CIPHER_GET_PARAMS
                                  ? reinterpret_cast<TSRN_FUNC_PTR>(cipher_get_params)
                                  : dummy;
            table.push_back({id, f});
        }
        table.push_back({0, nullptr});
        TSRN_ALGORITHM_ROW row = {"TEST-CIPHER:ALIAS", "x=1", table.data(), "d"};
        ERR_clear_error();
        auto *m = static_cast<EVP_CIPHER *>(evp_cipher_from_algorithm(42, &row, prov, 0));
        EXPECT_EQ(m != nullptr, c.accepted);
        if (m != nullptr) {
            EXPECT_STREQ(m->type_name, "TEST-CIPHER");
            EXPECT_EQ(m->name_id, 42);
            EXPECT_EQ(m->block_size, 16);
            EXPECT_EQ(m->prov, prov);
            EXPECT_EQ((m->flags & EVP_CIPH_FLAG_CUSTOM_CIPHER) != 0, m->ccipher != nullptr);
            evp_cipher_store_free(m);
        } else {
            EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_INVALID_PROVIDER_FUNCTIONS));
        }
    }
}

TEST_F(Cipher, Sp80038aWithoutPadding)
{
    for (size_t chunk : {1, 15, 16, 17, 64}) {
        SCOPED_TRACE(chunk);
        Bytes out;
        ASSERT_EQ(EVP_EncryptInit_ex(cctx, cipher, nullptr, kKey.data(), kIv.data()), 1);
        ASSERT_EQ(EVP_CIPHER_CTX_is_encrypting(cctx), 1);
        ASSERT_EQ(EVP_CIPHER_CTX_set_padding(cctx, 0), 1);
        ASSERT_TRUE(run(cctx, kPlain, chunk, &out));
        EXPECT_EQ(to_hex(out), to_hex(kCipher));

        ASSERT_EQ(EVP_DecryptInit_ex(cctx, cipher, nullptr, kKey.data(), kIv.data()), 1);
        ASSERT_EQ(EVP_CIPHER_CTX_is_encrypting(cctx), 0);
        ASSERT_TRUE(run(cctx, kCipher, chunk, &out));
        EXPECT_EQ(to_hex(out), to_hex(kPlain));
    }
    // Without padding a partial last block cannot be finished.
    Bytes out;
    ASSERT_EQ(EVP_EncryptInit_ex(cctx, nullptr, nullptr, nullptr, kIv.data()), 1);
    EXPECT_FALSE(run(cctx, Bytes(kPlain.begin(), kPlain.begin() + 20), 20, &out));
}

TEST_F(Cipher, PaddedStreamsMatchOracle)
{
    for (size_t len : {0, 1, 15, 16, 17, 31, 32, 33, 100}) {
        for (size_t chunk : {1, 7, 16, 40}) {
            SCOPED_TRACE(testing::Message() << "len " << len << " chunk " << chunk);
            Bytes msg = random_bytes(len, (unsigned)(len * 31 + chunk));
            Bytes ct, pt;
            ASSERT_EQ(EVP_CipherInit_ex(cctx, cipher, nullptr, kKey.data(), kIv.data(), 1), 1);
            ASSERT_TRUE(run(cctx, msg, chunk, &ct));
            EXPECT_EQ(ct, oracle_cbc_encrypt(kKey, kIv, msg));
            ASSERT_EQ(EVP_CipherInit_ex(cctx, cipher, nullptr, kKey.data(), kIv.data(), 0), 1);
            ASSERT_TRUE(run(cctx, ct, chunk, &pt));
            EXPECT_EQ(pt, msg);
        }
    }
}

TEST_F(Cipher, DecryptHoldsBackTheLastBlock)
{
    Bytes ct = oracle_cbc_encrypt(kKey, kIv, Bytes(32, 0x5a));  // 48 bytes
    ASSERT_EQ(EVP_DecryptInit_ex(cctx, cipher, nullptr, kKey.data(), kIv.data()), 1);
    unsigned char out[80];
    int outl = -1;
    ASSERT_EQ(EVP_DecryptUpdate(cctx, out, &outl, ct.data(), 48), 1);
    EXPECT_EQ(outl, 32);
    ASSERT_EQ(EVP_DecryptFinal_ex(cctx, out + 32, &outl), 1);
    EXPECT_EQ(outl, 0);
}

TEST_F(Cipher, BadPaddingFailsFinal)
{
    // The last plaintext block as the decryptor will see it.
    const Bytes tails[] = {
        from_hex("000102030405060708090a0b0c0d0e00"),  // pad value 0
        from_hex("000102030405060708090a0b0c0d0e11"),  // pad value above 16
        from_hex("000102030405060708090a0b0c0d0203"),  // inconsistent pad bytes
    };
    for (const Bytes &tail : tails) {
        SCOPED_TRACE(to_hex(tail));
        Bytes ct = oracle_cbc_raw(kKey, kIv, tail);
        Bytes out;
        ASSERT_EQ(EVP_DecryptInit_ex(cctx, cipher, nullptr, kKey.data(), kIv.data()), 1);
        EXPECT_FALSE(run(cctx, ct, 16, &out));
    }
    // A good tail for contrast.
    Bytes ct = oracle_cbc_raw(kKey, kIv, from_hex("000102030405060708090a0b0c030303"));
    Bytes out;
    ASSERT_EQ(EVP_DecryptInit_ex(cctx, cipher, nullptr, kKey.data(), kIv.data()), 1);
    ASSERT_TRUE(run(cctx, ct, 16, &out));
    EXPECT_EQ(to_hex(out), "000102030405060708090a0b0c");
}

TEST_F(Cipher, StreamingErrors)
{
    unsigned char out[64];
    int outl = 99;

    EXPECT_EQ(EVP_EncryptUpdate(cctx, out, &outl, kPlain.data(), 16), 0);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_INVALID_OPERATION));
    EXPECT_EQ(EVP_DecryptUpdate(cctx, out, &outl, kPlain.data(), 16), 0);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_NO_CIPHER_SET));
    EXPECT_EQ(EVP_CipherInit_ex(cctx, nullptr, nullptr, kKey.data(), kIv.data(), 1), 0);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_NO_CIPHER_SET));
    EXPECT_EQ(EVP_CipherInit_ex(cctx, cipher, reinterpret_cast<ENGINE *>(cctx), kKey.data(),
                                kIv.data(), 1),
              0);

    ASSERT_EQ(EVP_DecryptInit_ex(cctx, cipher, nullptr, kKey.data(), kIv.data()), 1);
    outl = 99;
    EXPECT_EQ(EVP_EncryptUpdate(cctx, out, &outl, kPlain.data(), 16), 0);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_INVALID_OPERATION));
    EXPECT_EQ(outl, 0);
    outl = 99;
    EXPECT_EQ(EVP_EncryptFinal_ex(cctx, out, &outl), 0);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_INVALID_OPERATION));
    EXPECT_EQ(outl, 0);

    outl = 99;
    EXPECT_EQ(EVP_DecryptUpdate(cctx, out, &outl, kPlain.data(), -1), 0);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_INVALID_LENGTH));
    EXPECT_EQ(outl, 99);
    EXPECT_EQ(EVP_DecryptUpdate(cctx, out, nullptr, kPlain.data(), 16), 0);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, (int)ERR_R_PASSED_NULL_PARAMETER));
    EXPECT_EQ(EVP_DecryptFinal_ex(cctx, out, nullptr), 0);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, (int)ERR_R_PASSED_NULL_PARAMETER));
}

TEST_F(Cipher, LengthsAndParameters)
{
    EXPECT_EQ(EVP_CIPHER_CTX_get_key_length(cctx), 0);
    EXPECT_EQ(EVP_CIPHER_CTX_get_iv_length(cctx), 0);
    EXPECT_EQ(EVP_CIPHER_CTX_get_block_size(cctx), 0);

    // Lengths given as parameters are fixed before the key and IV arrive.
    size_t ivlen = 16;
    TSRN_PARAM ok[2] = {TSRN_PARAM_construct_size_t("ivlen", &ivlen), TSRN_PARAM_construct_end()};
    ASSERT_EQ(EVP_EncryptInit_with_params(cctx, cipher, kKey.data(), kIv.data(), ok), 1);
    EXPECT_EQ(EVP_CIPHER_CTX_get_iv_length(cctx), 16);
    EXPECT_EQ(EVP_CIPHER_CTX_get_key_length(cctx), 16);
    EXPECT_EQ(EVP_CIPHER_CTX_get_block_size(cctx), 16);
    EXPECT_EQ(EVP_CIPHER_CTX_get0_cipher(cctx), cipher);
    EXPECT_EQ(EVP_CIPHER_CTX_get_nid(cctx), OBJ_sn2nid("AES-128-CBC"));
    EXPECT_EQ(EVP_CIPHER_CTX_set_key_length(cctx, 16), 1);
    EXPECT_EQ(EVP_CIPHER_CTX_set_key_length(cctx, 32), 0);
    EXPECT_EQ(EVP_CIPHER_CTX_get_tag_length(cctx), 0U);

    size_t keylen = 32;
    TSRN_PARAM bad[2] = {TSRN_PARAM_construct_size_t("keylen", &keylen),
                         TSRN_PARAM_construct_end()};
    EXPECT_EQ(EVP_CipherInit_with_params(cctx, cipher, kKey.data(), kIv.data(), 1, bad), 0);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_INVALID_LENGTH));

    unsigned int pad = 7;
    TSRN_PARAM get[2] = {TSRN_PARAM_construct_uint("padding", &pad), TSRN_PARAM_construct_end()};
    ASSERT_EQ(EVP_CIPHER_CTX_get_params(cctx, get), 1);
    EXPECT_EQ(pad, 1U);
}

TEST_F(Cipher, NoPaddingRequestedBeforeInitIsApplied)
{
    EXPECT_EQ(EVP_CIPHER_CTX_set_padding(cctx, 0), 0);
    ASSERT_EQ(EVP_EncryptInit_ex(cctx, cipher, nullptr, kKey.data(), kIv.data()), 1);
    Bytes out;
    ASSERT_TRUE(run(cctx, kPlain, 64, &out));
    EXPECT_EQ(out, kCipher);
    // A new cipher keeps the no-padding request and the direction.
    ASSERT_EQ(EVP_CipherInit_ex(cctx, cipher, nullptr, kKey.data(), kIv.data(), -1), 1);
    EXPECT_EQ(EVP_CIPHER_CTX_is_encrypting(cctx), 1);
    ASSERT_TRUE(run(cctx, kPlain, 64, &out));
    EXPECT_EQ(out, kCipher);
}

TEST_F(Cipher, ReinitWithoutCipherKeepsKeyAndContext)
{
    ASSERT_EQ(EVP_DecryptInit_ex(cctx, cipher, nullptr, kKey.data(), kIv.data()), 1);
    ASSERT_EQ(EVP_CIPHER_CTX_set_padding(cctx, 0), 1);
    void *algctx = cctx->algctx;
    // Start decrypting at the second block: its IV is the first ciphertext block.
    ASSERT_EQ(EVP_CipherInit_ex(cctx, nullptr, nullptr, nullptr, kCipher.data(), -1), 1);
    EXPECT_EQ(cctx->algctx, algctx);
    Bytes out;
    ASSERT_TRUE(run(cctx, Bytes(kCipher.begin() + 16, kCipher.end()), 16, &out));
    EXPECT_EQ(out, Bytes(kPlain.begin() + 16, kPlain.end()));
}

TEST_F(Cipher, CopyMidStream)
{
    Bytes msg = random_bytes(70, 5);
    ASSERT_EQ(EVP_EncryptInit_ex(cctx, cipher, nullptr, kKey.data(), kIv.data()), 1);
    unsigned char head[64];
    int hl = 0;
    ASSERT_EQ(EVP_EncryptUpdate(cctx, head, &hl, msg.data(), 21), 1);
    EXPECT_EQ(hl, 16);

    EVP_CIPHER_CTX *copy = EVP_CIPHER_CTX_new();
    ASSERT_EQ(EVP_CIPHER_CTX_copy(copy, cctx), 1);
    EXPECT_NE(copy->algctx, cctx->algctx);
    Bytes rest(msg.begin() + 21, msg.end());
    Bytes a, b;
    ASSERT_TRUE(run(cctx, rest, 13, &a));
    ASSERT_TRUE(run(copy, rest, 50, &b));
    EXPECT_EQ(a, b);
    Bytes whole(head, head + hl);
    whole.insert(whole.end(), a.begin(), a.end());
    EXPECT_EQ(whole, oracle_cbc_encrypt(kKey, kIv, msg));
    EVP_CIPHER_CTX_free(copy);

    EVP_CIPHER_CTX *empty = EVP_CIPHER_CTX_new();
    EXPECT_EQ(EVP_CIPHER_CTX_copy(cctx, empty), 0);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_INPUT_NOT_INITIALIZED));
    EVP_CIPHER_CTX_free(empty);

    // The decrypt-only cipher has no dupctx: refused before out is touched.
    EVP_CIPHER *dec = EVP_CIPHER_fetch(ctx, "AES-128-CBC-DEC", nullptr);
    EVP_CIPHER_CTX *d = EVP_CIPHER_CTX_new();
    ASSERT_EQ(EVP_DecryptInit_ex(d, dec, nullptr, kKey.data(), kIv.data()), 1);
    const EVP_CIPHER *before = EVP_CIPHER_CTX_get0_cipher(cctx);
    EXPECT_EQ(EVP_CIPHER_CTX_copy(cctx, d), 0);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_NOT_ABLE_TO_COPY_CTX));
    EXPECT_EQ(EVP_CIPHER_CTX_get0_cipher(cctx), before);
    EVP_CIPHER_CTX_free(d);
    EVP_CIPHER_free(dec);
}

TEST_F(Cipher, EvpCipherWithoutOneShotSlotReturnsUpdateResult)
{
    ASSERT_EQ(EVP_EncryptInit_ex(cctx, cipher, nullptr, kKey.data(), kIv.data()), 1);
    ASSERT_EQ(EVP_CIPHER_CTX_set_padding(cctx, 0), 1);
    unsigned char out[80];
    EXPECT_EQ(EVP_Cipher(cctx, out, kPlain.data(), 64), 1);
    EXPECT_EQ(Bytes(out, out + 64), kCipher);
    EXPECT_EQ(EVP_Cipher(cctx, out, nullptr, 0), 1);
    EXPECT_EQ(EVP_Cipher(nullptr, out, kPlain.data(), 16), 0);
}

TEST_F(Cipher, UncachedCipherOutlivesCallerReference)
{
    TSRN_PROVIDER *ns = TSRN_PROVIDER_load(ctx, "evp-test-nostore");
    ASSERT_NE(ns, nullptr);
    EVP_CIPHER *u = EVP_CIPHER_fetch(ctx, "AES-128-CBC", "provider=evp-test-nostore");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(evp_cipher_refcount(u), 1);
    ASSERT_EQ(EVP_EncryptInit_ex(cctx, u, nullptr, kKey.data(), kIv.data()), 1);
    EXPECT_EQ(evp_cipher_refcount(u), 2);
    EVP_CIPHER_free(u);
    Bytes out;
    ASSERT_TRUE(run(cctx, kPlain, 64, &out));
    EXPECT_EQ(out, oracle_cbc_encrypt(kKey, kIv, kPlain));
    EXPECT_EQ(EVP_CIPHER_CTX_reset(cctx), 1);
    EXPECT_EQ(TSRN_PROVIDER_unload(ns), 1);
}

}  // namespace
