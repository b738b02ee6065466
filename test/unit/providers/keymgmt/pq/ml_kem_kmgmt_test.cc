// The ML-KEM key managers: seed and private-key reconciliation under the
// provider settings, immutability, export order, parameters, generation and
// the load of decoder pre-keys.
#include <cstring>

#include "crypto/ml_kem.h"
#include "pq_test_util.h"

namespace {

using namespace pqtest;
using kmtest::take_error;

using NewFn = void *(void *);
using FreeFn = void(void *);
using ImportFn = int(void *, int, const TSRN_PARAM *);
using LoadFn = void *(const void *, size_t);

class MlKemKmgmtTest : public DefaultProviderTest {
  protected:
    void SetUp() override
    {
        DefaultProviderTest::SetUp();
        // The table is looked up once because these tests drive a single parameter set directly.
        // If the assertion fails, GoogleTest skips the test body, so the helpers do not run with a
        // null table.
        table = dispatch_of(prov, TSRN_OP_KEYMGMT, "ML-KEM-768");
        ASSERT_NE(table, nullptr);
    }
    // A key made by the key manager under the given settings.
    ML_KEM_KEY *new_key(ConfigProvCtx &cfg)
    {
        // Passes the context from cfg, so settings placed in cfg.values before this call apply to
        // the new key. Keys from from_seed go through the library context and do not see cfg.
        return static_cast<ML_KEM_KEY *>(entry<NewFn>(table, TSRN_FUNC_KEYMGMT_NEW)(cfg.provctx()));
    }
    int import(ML_KEM_KEY *k, int selection, const Params &p)
    {
        // The array is gone once the call returns, so the key must hold copies of anything it
        // keeps.
        ParamsPtr a = p.build();
        return entry<ImportFn>(table, TSRN_FUNC_KEYMGMT_IMPORT)(k, selection, a.get());
    }
    void free_key(void *k) { entry<FreeFn>(table, TSRN_FUNC_KEYMGMT_FREE)(k); }
    Pkey from_seed(uint8_t fill)
    {
        // Fills all 64 seed bytes with one value, so equal fills give the same key and different
        // fills give unrelated ones.
        ParamsPtr p = Params().oct("seed", Bytes(64, fill)).build();
        return fromdata(libctx, "ML-KEM-768", EVP_PKEY_KEYPAIR, p.get());
    }
    const TSRN_DISPATCH_ENTRY *table = nullptr;
};

TEST_F(MlKemKmgmtTest, GenerationFromSeedIsDeterministic)
{
    ParamsPtr seed = Params().oct("seed", Bytes(64, 7)).build();
    Pkey a = keygen(libctx, "ML-KEM-768", seed.get());
    Pkey b = keygen(libctx, "ML-KEM-768", seed.get());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(octets(a.get(), "priv"), octets(b.get(), "priv"));
    EXPECT_EQ(octets(a.get(), "seed"), Bytes(64, 7));
    EXPECT_EQ(EVP_PKEY_compare(a.get(), b.get()), 1);
    // One byte on either side of the required 64, so both a short and a long seed are covered.
    for (size_t len : {63u, 65u}) {
        ParamsPtr bad = Params().oct("seed", Bytes(len, 7)).build();
        EXPECT_EQ(keygen(libctx, "ML-KEM-768", bad.get()), nullptr) << len;
        EXPECT_TRUE(queue_has(PROV_R_INVALID_SEED_LENGTH)) << len;
    }
    int v = 0;
    EXPECT_EQ(EVP_PKEY_get_int_param(a.get(), "max-size", &v), 1);
    EXPECT_EQ(v, 1088);
    EXPECT_EQ(EVP_PKEY_get_int_param(a.get(), "security-category", &v), 1);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(octets(a.get(), "kemri-kdf-alg"), hex("300d060b2a864886f70d010910031c"));
}

TEST_F(MlKemKmgmtTest, SeedAgainstPrivateKeyFollowsPreferSeed)
{
    Pkey ref = from_seed(1), other = from_seed(2);
    ASSERT_NE(ref, nullptr);
    const Bytes seed = octets(ref.get(), "seed");
    Bytes priv = octets(other.get(), "priv");
    // The other key's private encoding with the reference seed's z: the
    // implicit-rejection check passes, the re-encoding check does not.
    std::memcpy(priv.data() + priv.size() - 32, seed.data() + 32, 32);

    ConfigProvCtx cfg(libctx);
    ML_KEM_KEY *k = new_key(cfg);
    // Under the default settings the seed leads: the key is derived from it and the supplied
    // private encoding has to agree.
    EXPECT_EQ(import(k, EVP_PKEY_KEYPAIR, Params().oct("seed", seed).oct("priv", priv)), 0);
    auto e = take_error();
    EXPECT_EQ(e.reason, PROV_R_INVALID_KEY);
    EXPECT_EQ(e.data, "explicit ML-KEM-768 private key does not match seed");
    // The key was reset and takes a later import.
    EXPECT_EQ(import(k, EVP_PKEY_KEYPAIR, Params().oct("seed", seed)), 1);
    free_key(k);

    Bytes wrong_z = octets(ref.get(), "priv");
    // The last 32 bytes of the encoding are z, so flipping a bit in the last byte damages z and
    // nothing else. The encoding as a whole no longer matches the seed either, yet the message
    // names the rejection secret, so that check is the one reported first.
    wrong_z.back() ^= 1;
    k = new_key(cfg);
    EXPECT_EQ(import(k, EVP_PKEY_KEYPAIR, Params().oct("seed", seed).oct("priv", wrong_z)), 0);
    EXPECT_EQ(take_error().data,
              "private ML-KEM-768 key implicit rejection secret does not match seed");
    free_key(k);

    // Without prefer-seed the private key wins and the seed is not checked.
    cfg.values["ml-kem.prefer_seed"] = "no";
    k = new_key(cfg);
    const Bytes other_priv = octets(other.get(), "priv");
    // The seed has fill 1 and the private key comes from fill 2. The pair is accepted here, and
    // the seed is not retained, so the key cannot later export a seed that would produce a
    // different key.
    ASSERT_EQ(import(k, EVP_PKEY_KEYPAIR, Params().oct("seed", seed).oct("priv", other_priv)), 1);
    EXPECT_EQ(k->key_flags & ML_KEM_KEY_PREFER_SEED, 0);
    EXPECT_FALSE(tsrn_ml_kem_have_seed(k));
    free_key(k);
}

TEST_F(MlKemKmgmtTest, ConfigurationSetsTheFlags)
{
    // The flags add up bit by bit: "RANDOM" with "yes" is 1 + 8 + 4 = 13, "fixed" with "on" is 2 +
    // 8 + 4 = 14, and "none" with "off" leaves 4, which neither of these two settings controls.
    // The first row also shows that capitals are accepted.
    struct Case {
        const char *pct, *retain;
        int flags;
    } cases[] = {{"RANDOM", "yes", 13}, {"fixed", "on", 14}, {"none", "off", 4}};
    for (const Case &c : cases) {
        ConfigProvCtx cfg(libctx);
        cfg.values = {{"ml-kem.import_pct_type", c.pct}, {"ml-kem.retain_seed", c.retain}};
        ML_KEM_KEY *k = new_key(cfg);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->key_flags, c.flags) << c.pct;
        free_key(k);
    }
}

TEST_F(MlKemKmgmtTest, ImportRefusals)
{
    Pkey ref = from_seed(3), other = from_seed(4);
    const Bytes priv = octets(ref.get(), "priv"), pub2 = octets(other.get(), "pub");
    ConfigProvCtx cfg(libctx);
    struct Case {
        int selection;
        Params *params;
        int reason;
        const char *data;
    };
    // nothing stays empty on purpose, to stand for an import without any key material.
    Params mismatch, shortpub, nothing, pubonly_ignores;
    mismatch.oct("priv", priv).oct("pub", pub2);
    // One byte short of the 1184-byte ML-KEM-768 public key.
    shortpub.oct("pub", Bytes(1183, 0));
    // Holds a private key and a seed that do not belong together, but is imported with the public
    // selection. Both are ignored there, so the expected error is a missing key and not a
    // mismatch.
    pubonly_ignores.oct("priv", priv).oct("seed", Bytes(64, 1));
    const Case cases[] = {
        {EVP_PKEY_KEYPAIR, &mismatch, PROV_R_INVALID_KEY,
         "explicit ML-KEM-768 public key does not match private"},
        {EVP_PKEY_KEYPAIR, &shortpub, PROV_R_INVALID_KEY_LENGTH, ""},
        {EVP_PKEY_KEYPAIR, &nothing, PROV_R_MISSING_KEY, ""},
        {EVP_PKEY_PUBLIC_KEY, &pubonly_ignores, PROV_R_MISSING_KEY, ""},
    };
    for (const Case &c : cases) {
        ML_KEM_KEY *k = new_key(cfg);
        EXPECT_EQ(import(k, c.selection, *c.params), 0) << c.data;
        auto e = take_error();
        EXPECT_EQ(e.reason, c.reason) << c.data;
        if (*c.data != '\0') {
            EXPECT_EQ(e.data, c.data);
        }
        // Even the mismatch row, whose private key is valid by itself, must leave the key without
        // a public part.
        EXPECT_FALSE(tsrn_ml_kem_have_pubkey(k));
        free_key(k);
    }
    ML_KEM_KEY *k = new_key(cfg);
    ASSERT_EQ(import(k, EVP_PKEY_KEYPAIR, Params().oct("priv", priv)), 1);
    // A key filled from its private encoding already has its public half, so a later public import
    // is refused as a change and pub2 is not compared first.
    EXPECT_EQ(import(k, EVP_PKEY_PUBLIC_KEY, Params().oct("pub", pub2)), 0);
    auto e = take_error();
    EXPECT_EQ(e.reason, PROV_R_KEY_IMMUTABLE_ONCE_SET);
    EXPECT_EQ(e.data, "Keys are immutable once key material has been loaded or generated");
    free_key(k);
}

TEST_F(MlKemKmgmtTest, ExportOrderAndParameters)
{
    Pkey full = from_seed(5);
    ASSERT_NE(full, nullptr);
    std::vector<std::string> order;
    auto cb = [](const TSRN_PARAM params[], void *arg) {
        for (const TSRN_PARAM *p = params; p->key != nullptr; p++)
            static_cast<std::vector<std::string> *>(arg)->push_back(p->key);
        return 1;
    };
    ASSERT_EQ(EVP_PKEY_export(full.get(), EVP_PKEY_KEYPAIR, cb, &order), 1);
    // Comparing vectors fixes the order too: seed, then private key, then public key.
    EXPECT_EQ(order, (std::vector<std::string>{"seed", "priv", "pub"}));

    ParamsPtr pubp = Params().oct("pub", octets(full.get(), "pub")).build();
    Pkey pub = fromdata(libctx, "ML-KEM-768", EVP_PKEY_PUBLIC_KEY, pubp.get());
    ASSERT_NE(pub, nullptr);
    EXPECT_EQ(EVP_PKEY_compare(pub.get(), full.get()), 1);
    order.clear();
    // A private export from a public-only key is an error here, whereas the SLH-DSA manager
    // reports success and passes nothing.
    EXPECT_NE(EVP_PKEY_export(pub.get(), EVP_PKEY_PRIVATE_KEY, cb, &order), 1);
    EXPECT_TRUE(queue_has(PROV_R_MISSING_KEY));

    // A buffer one byte too small has to be refused rather than filled with a truncated key.
    Bytes shortbuf(1183);
    size_t len = 0;
    EXPECT_NE(EVP_PKEY_get_octet_string_param(full.get(), "pub", shortbuf.data(), shortbuf.size(),
                                              &len),
              1);
    ERR_clear_error();
    // A null buffer asks for the size alone, but a private key that is absent must fail here as
    // well, not report a length of 0.
    EXPECT_EQ(EVP_PKEY_get_octet_string_param(pub.get(), "priv", nullptr, 0, &len), 0);
    ERR_clear_error();
}

TEST_F(MlKemKmgmtTest, LoadCompletesDecoderPreKeys)
{
    Pkey ref = from_seed(6);
    const Bytes seed = octets(ref.get(), "seed"), priv = octets(ref.get(), "priv");
    ConfigProvCtx cfg(libctx);
    auto load = entry<LoadFn>(table, TSRN_FUNC_KEYMGMT_LOAD);
    auto stash = [&](ML_KEM_KEY *k, const Bytes &dk) {
        // The buffer passes to the key: the test does not free it, and a successful load has to
        // leave pending_dk null.
        k->pending_dk = static_cast<uint8_t *>(TSRN_secure_malloc(dk.size()));
        std::memcpy(k->pending_dk, dk.data(), dk.size());
    };
    // The rows cover a seed alone, a private encoding alone and both together, then a damaged
    // encoding with and without a seed to compare it against.
    struct Case {
        bool seed, priv;
        bool tamper;
        bool ok;
    } cases[] = {{true, false, false, true},
                 {false, true, false, true},
                 {true, true, false, true},
                 {true, true, true, false},
                 {false, true, true, false}};
    for (const Case &c : cases) {
        ML_KEM_KEY *k = new_key(cfg);
        if (c.seed) {
            ASSERT_NE(tsrn_ml_kem_set_seed(seed.data(), seed.size(), k), nullptr);
        }
        if (c.priv) {
            Bytes dk = priv;
            // The flip at byte 100 leaves the length and the trailing 32 bytes of z unchanged, so
            // neither a length check nor the z comparison can catch it.
            if (c.tamper)
                dk[100] ^= 1;
            stash(k, dk);
        }
        // Load gets the address of this pointer and clears it in every row, the failing ones
        // included. Ownership has then left the test, so k must not be touched again and just the
        // returned key is freed.
        ML_KEM_KEY *ref_k = k;
        auto *got = static_cast<ML_KEM_KEY *>(load(&ref_k, sizeof(ref_k)));
        EXPECT_EQ(ref_k, nullptr);
        EXPECT_EQ(got != nullptr, c.ok) << c.seed << c.priv << c.tamper;
        if (got != nullptr) {
            Bytes enc(2400);
            ASSERT_EQ(tsrn_ml_kem_encode_private_key(enc.data(), enc.size(), got), 1);
            // Whichever parts the pre-key started from, a completed key must encode to the same
            // 2400 bytes as the reference.
            EXPECT_EQ(enc, priv);
            EXPECT_EQ(got->pending_dk, nullptr);
        }
        ERR_clear_error();
        // got is null in the rows where load fails, so the manager's free function has to accept
        // null.
        free_key(got);
    }
    ML_KEM_KEY *none = nullptr;
    // The size 3 is not that of a key pointer, and the pointer itself is null; load must return
    // null for such a reference.
    EXPECT_EQ(load(&none, 3), nullptr);
}

TEST_F(MlKemKmgmtTest, GenInitSelections)
{
    using GenInit = void *(void *, int, const TSRN_PARAM *);
    using Gen = void *(void *, TSRN_CALLBACK *, void *);
    auto gi = entry<GenInit>(table, TSRN_FUNC_KEYMGMT_GEN_INIT);
    auto gen = entry<Gen>(table, TSRN_FUNC_KEYMGMT_GEN);
    auto cleanup = entry<FreeFn>(table, TSRN_FUNC_KEYMGMT_GEN_CLEANUP);
    ConfigProvCtx cfg(libctx);
    // Selection 0x02 alone is refused at init. With 0x04 added, 0x06 gets a context, but
    // generation from it fails, so a caller must check both steps.
    EXPECT_EQ(gi(cfg.provctx(), 0x02, nullptr), nullptr);
    void *g = gi(cfg.provctx(), 0x06, nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(gen(g, nullptr, nullptr), nullptr);
    cleanup(g);
    // With 0x04 alone generation succeeds and returns a key with no key material, which is why the
    // public key is expected to be absent.
    g = gi(cfg.provctx(), 0x04, nullptr);
    auto *k = static_cast<ML_KEM_KEY *>(gen(g, nullptr, nullptr));
    ASSERT_NE(k, nullptr);
    EXPECT_FALSE(tsrn_ml_kem_have_pubkey(k));
    free_key(k);
    cleanup(g);
}

}  // namespace
