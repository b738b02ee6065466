// The ML-DSA and SLH-DSA key managers: seed, private and public import
// under the provider settings, immutability, export selections, reported
// sizes, generation and the completion of decoder pre-keys.
#include <cstring>

#include "crypto/ml_dsa.h"
#include "crypto/slh_dsa.h"
#include "pq_test_util.h"

namespace {

using namespace pqtest;
using kmtest::take_error;

using NewFn = void *(void *);
using FreeFn = void(void *);
using ImportFn = int(void *, int, const TSRN_PARAM *);
using ExportFn = int(void *, int, TSRN_CALLBACK *, void *);
using LoadFn = void *(const void *, size_t);
using DupFn = void *(const void *, int);

class PqKmgmtTest : public DefaultProviderTest {
  protected:
    // Also stores the dispatch table of the named set in the fixture. import, export_keys and
    // free_key use the table from the latest call, so a test has to call new_key before any of
    // them.
    void *new_key(const char *set, ConfigProvCtx &cfg)
    {
        table = dispatch_of(prov, TSRN_OP_KEYMGMT, set);
        return entry<NewFn>(table, TSRN_FUNC_KEYMGMT_NEW)(cfg.provctx());
    }
    int import(void *k, int selection, const Params &p)
    {
        // The built array lives until this function returns, so the key has to copy what it needs
        // and may not keep pointers into the parameters.
        ParamsPtr a = p.build();
        return entry<ImportFn>(table, TSRN_FUNC_KEYMGMT_IMPORT)(k, selection, a.get());
    }
    std::vector<std::string> export_keys(void *k, int selection, int *ret = nullptr)
    {
        std::vector<std::string> keys;
        // The lambda captures nothing, so it converts to a plain callback pointer, and the vector
        // travels through arg. Names are appended as they arrive, which lets the tests check their
        // order as well as their presence.
        auto cb = [](const TSRN_PARAM params[], void *arg) {
            for (const TSRN_PARAM *p = params; p->key != nullptr; p++)
                static_cast<std::vector<std::string> *>(arg)->push_back(p->key);
            return 1;
        };
        int r = entry<ExportFn>(table, TSRN_FUNC_KEYMGMT_EXPORT)(k, selection, cb, &keys);
        if (ret != nullptr)
            *ret = r;
        return keys;
    }
    void free_key(void *k) { entry<FreeFn>(table, TSRN_FUNC_KEYMGMT_FREE)(k); }
    const TSRN_DISPATCH_ENTRY *table = nullptr;
};

using Keys = std::vector<std::string>;

TEST_F(PqKmgmtTest, MlDsaSeedImportAndExport)
{
    ConfigProvCtx cfg(libctx);
    void *k = new_key("ML-DSA-65", cfg);
    ASSERT_EQ(import(k, EVP_PKEY_KEYPAIR, Params().oct("seed", Bytes(32, 3))), 1);
    // The private selection passes the seed ahead of the expanded key; adding the public bit,
    // 0x03, appends "pub" at the end.
    EXPECT_EQ(export_keys(k, 0x01), (Keys{"seed", "priv"}));
    EXPECT_EQ(export_keys(k, 0x03), (Keys{"seed", "priv", "pub"}));
    // The seed is the same one as before, so the refusal comes from the key already being filled
    // and not from a conflict between values.
    EXPECT_EQ(import(k, EVP_PKEY_KEYPAIR, Params().oct("seed", Bytes(32, 3))), 0);
    auto e = take_error();
    EXPECT_EQ(e.reason, PROV_R_KEY_IMMUTABLE_ONCE_SET);
    EXPECT_EQ(e.data, "Keys are immutable once key material has been loaded or generated");
    // A pre-key cannot be copied; a full key can.
    auto dup = entry<DupFn>(table, TSRN_FUNC_KEYMGMT_DUP);
    void *copy = dup(k, 0x03);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(tsrn_ml_dsa_key_equal(static_cast<ML_DSA_KEY *>(copy),
                                      static_cast<ML_DSA_KEY *>(k), 0x03));
    free_key(copy);
    ML_DSA_KEY *pre = tsrn_ml_dsa_key_new(libctx, nullptr, 1458);
    // Stores the 32-byte seed without expanding it, which is what makes this a pre-key. It is the
    // seed k was imported from, so the expanded result can be compared with k.
    ASSERT_EQ(tsrn_ml_dsa_set_prekey(pre, 0, 0, Bytes(32, 3).data(), 32, nullptr, 0), 1);
    EXPECT_EQ(dup(pre, 0x03), nullptr);
    // Load expands it to the same key.
    ML_DSA_KEY *ref = pre;
    // Load receives the address of a key pointer and the size of that pointer. On success it
    // clears the pointer and hands the key back, so ownership moves to loaded and pre must not be
    // freed on its own.
    auto *loaded = static_cast<ML_DSA_KEY *>(entry<LoadFn>(table, TSRN_FUNC_KEYMGMT_LOAD)(
        &ref, sizeof(ref)));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(ref, nullptr);
    EXPECT_TRUE(tsrn_ml_dsa_key_equal(loaded, static_cast<ML_DSA_KEY *>(k), 0x03));
    free_key(loaded);
    free_key(k);
}

TEST_F(PqKmgmtTest, MlDsaImportRefusals)
{
    ConfigProvCtx cfg(libctx);
    void *full = new_key("ML-DSA-65", cfg);
    ASSERT_EQ(import(full, EVP_PKEY_KEYPAIR, Params().oct("seed", Bytes(32, 1))), 1);
    // Copies the expanded encodings out of the keys, 4032 bytes for the private key and 1952 for
    // the public key below, so they can be offered again as separate parameters.
    const Bytes priv(tsrn_ml_dsa_key_get_priv(static_cast<ML_DSA_KEY *>(full)),
                     tsrn_ml_dsa_key_get_priv(static_cast<ML_DSA_KEY *>(full)) + 4032);
    void *other = new_key("ML-DSA-65", cfg);
    ASSERT_EQ(import(other, EVP_PKEY_KEYPAIR, Params().oct("seed", Bytes(32, 2))), 1);
    const Bytes pub2(tsrn_ml_dsa_key_get_pub(static_cast<ML_DSA_KEY *>(other)),
                     tsrn_ml_dsa_key_get_pub(static_cast<ML_DSA_KEY *>(other)) + 1952);
    struct Case {
        Params *p;
        int reason;
        const char *data;
    };
    // One broken rule per input: a seed of 31 bytes instead of 32, a private key of 4031 instead
    // of 4032, a valid private and public key from different seeds, and a seed of nines beside a
    // private key made from a seed of ones.
    Params short_seed, bad_priv, mismatch, wrong_seed;
    short_seed.oct("seed", Bytes(31, 1));
    bad_priv.oct("priv", Bytes(4031, 1));
    mismatch.oct("priv", priv).oct("pub", pub2);
    wrong_seed.oct("seed", Bytes(32, 9)).oct("priv", priv);
    const Case cases[] = {
        {&short_seed, PROV_R_INVALID_SEED_LENGTH, ""},
        {&bad_priv, PROV_R_INVALID_KEY_LENGTH, "Invalid ML-DSA-65 private key length"},
        {&mismatch, PROV_R_INVALID_KEY, "explicit ML-DSA-65 public key does not match private"},
        {&wrong_seed, PROV_R_FAILED_TO_GENERATE_KEY, ""},
    };
    for (const Case &c : cases) {
        // A fresh key for each row, so that a refusal cannot be caused by what an earlier row left
        // in the key.
        void *k = new_key("ML-DSA-65", cfg);
        EXPECT_EQ(import(k, EVP_PKEY_KEYPAIR, *c.p), 0) << c.data;
        auto e = take_error();
        EXPECT_EQ(e.reason, c.reason) << c.data;
        // Rows with empty text check the reason code and leave the message open.
        if (*c.data != '\0') {
            EXPECT_EQ(e.data, c.data);
        }
        // A refused import must leave no public key behind, even when, as in the mismatch row, the
        // private key was well formed.
        EXPECT_EQ(tsrn_ml_dsa_key_get_pub(static_cast<ML_DSA_KEY *>(k)), nullptr);
        free_key(k);
    }
    // Without prefer-seed the private key is decoded and the seed unchecked.
    cfg.values["ml-dsa.prefer_seed"] = "false";
    // Made after the setting changed, so that this key is created under the new value.
    void *k = new_key("ML-DSA-65", cfg);
    // The same parameters failed above with PROV_R_FAILED_TO_GENERATE_KEY. Now they import, and
    // the unchecked seed is dropped instead of being stored beside a key it does not belong to.
    EXPECT_EQ(import(k, EVP_PKEY_KEYPAIR, wrong_seed), 1);
    EXPECT_EQ(tsrn_ml_dsa_key_get_seed(static_cast<ML_DSA_KEY *>(k)), nullptr);
    free_key(k);
    free_key(full);
    free_key(other);
}

TEST_F(PqKmgmtTest, MlDsaGenerationAndSizes)
{
    // Two generations from one seed must give equal keys; half the seed length, 16 bytes, is
    // refused below.
    ParamsPtr seed = Params().oct("seed", Bytes(32, 5)).build();
    Pkey a = keygen(libctx, "ML-DSA-87", seed.get()), b = keygen(libctx, "ML-DSA-87", seed.get());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(EVP_PKEY_compare(a.get(), b.get()), 1);
    ParamsPtr short_seed = Params().oct("seed", Bytes(16, 5)).build();
    EXPECT_EQ(keygen(libctx, "ML-DSA-87", short_seed.get()), nullptr);
    ERR_clear_error();
    int v = 0;
    EXPECT_EQ(EVP_PKEY_get_int_param(a.get(), "security-bits", &v), 1);
    EXPECT_EQ(v, 256);
    EXPECT_EQ(EVP_PKEY_get_int_param(a.get(), "max-size", &v), 1);
    EXPECT_EQ(v, 4627);
    // Starts as "x" so that the empty string expected afterwards shows the call really wrote to
    // the buffer.
    char md[16] = "x";
    TSRN_PARAM p[] = {TSRN_PARAM_construct_utf8_string("mandatory-digest", md, sizeof(md)),
                      TSRN_PARAM_construct_end()};
    EXPECT_EQ(EVP_PKEY_get_params(a.get(), p), 1);
    EXPECT_STREQ(md, "");
}

TEST_F(PqKmgmtTest, SlhDsaImportForms)
{
    Pkey full = keygen(libctx, "SLH-DSA-SHA2-128s");
    ASSERT_NE(full, nullptr);
    const Bytes priv = octets(full.get(), "priv"), pub = octets(full.get(), "pub");
    ASSERT_EQ(priv.size(), 64u);
    ConfigProvCtx cfg(libctx);
    void *k = new_key("SLH-DSA-SHA2-128s", cfg);
    ASSERT_EQ(import(k, EVP_PKEY_KEYPAIR, Params().oct("priv", priv)), 1);
    EXPECT_EQ(entry<int(const void *, int)>(table, TSRN_FUNC_KEYMGMT_HAS)(k, 0x03), 1);
    EXPECT_EQ(entry<int(const void *, int, int)>(table, TSRN_FUNC_KEYMGMT_VALIDATE)(k, 0x03, 0), 1);
    EXPECT_EQ(export_keys(k, 0x01), (Keys{"priv"}));
    free_key(k);

    // The 64-byte private encoding ends with the 32-byte public key. Its first 32 bytes are
    // therefore incomplete alone, but together with pub they rebuild the full 64 bytes, which the
    // memcmp confirms.
    const Bytes half(priv.begin(), priv.begin() + 32);
    k = new_key("SLH-DSA-SHA2-128s", cfg);
    EXPECT_EQ(import(k, EVP_PKEY_KEYPAIR, Params().oct("priv", half)), 0);
    ERR_clear_error();
    // Works on the same k that has just refused an import, so a failed attempt must not count as
    // having set the key.
    ASSERT_EQ(import(k, EVP_PKEY_KEYPAIR, Params().oct("priv", half).oct("pub", pub)), 1);
    EXPECT_EQ(std::memcmp(static_cast<SLH_DSA_KEY *>(k)->priv, priv.data(), 64), 0);
    free_key(k);

    k = new_key("SLH-DSA-SHA2-128s", cfg);
    // The private encoding is 64 bytes where a public key has 32, so its length rules it out.
    EXPECT_EQ(import(k, EVP_PKEY_PUBLIC_KEY, Params().oct("pub", priv)), 0);
    ERR_clear_error();
    int ret = 0;
    EXPECT_TRUE(export_keys(k, 0x03, &ret).empty());
    EXPECT_EQ(ret, 0);
    ASSERT_EQ(import(k, EVP_PKEY_PUBLIC_KEY, Params().oct("pub", pub)), 1);
    // With just a public key present, a private export succeeds and passes no names. The export
    // from the empty key above returned 0 instead, so callers have to look at the names as well as
    // the result.
    EXPECT_TRUE(export_keys(k, 0x01, &ret).empty());
    EXPECT_EQ(ret, 1);
    free_key(k);
}

TEST_F(PqKmgmtTest, SlhDsaGenerationAndSizes)
{
    ParamsPtr seed = Params().oct("seed", Bytes(48, 7)).build();
    Pkey a = keygen(libctx, "SLH-DSA-SHAKE-128f", seed.get());
    Pkey b = keygen(libctx, "SLH-DSA-SHAKE-128f", seed.get());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(octets(a.get(), "priv"), octets(b.get(), "priv"));
    // One byte short of the 48 that this parameter set takes as a generation seed.
    ParamsPtr bad = Params().oct("seed", Bytes(47, 7)).build();
    EXPECT_EQ(keygen(libctx, "SLH-DSA-SHAKE-128f", bad.get()), nullptr);
    ERR_clear_error();
    Pkey big = keygen(libctx, "SLH-DSA-SHAKE-256f");
    ASSERT_NE(big, nullptr);
    int v = 0;
    EXPECT_EQ(EVP_PKEY_get_int_param(big.get(), "bits", &v), 1);
    EXPECT_EQ(v, 512);
    EXPECT_EQ(EVP_PKEY_get_int_param(big.get(), "max-size", &v), 1);
    EXPECT_EQ(v, 49856);
}

}  // namespace
