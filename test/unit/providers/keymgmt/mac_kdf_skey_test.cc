// The MAC and KDF key managers and the symmetric-key managers
// "GENERIC-SECRET" and "AES".
#include "../../../../providers/keymgmt/mac_legacy_kmgmt.h"
#include "../../../../providers/prov_secret_key.h"
#include "keymgmt_test_util.h"

// The symmetric-key tests call functions straight out of these tables through skey_fn, which stops
// at an entry whose function_id is 0, so both tables must end with one.
extern const TSRN_DISPATCH_ENTRY tsrn_generic_skeymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes_skeymgmt_functions[];

namespace {

using namespace kmtest;

class MacKeymgmt : public KeymgmtTest {};

// Each row makes a key twice, once by generation and once by direct import of the same secret, and
// expects the two to match. A generated key that stored its secret or cipher differently from an
// imported one would fail here.
TEST_F(MacKeymgmt, GeneratedAndImportedKeys)
{
    const Bytes secret = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    struct Case {
        const char *type;
        const char *cipher;
        // The name expected on export, which differs in case from the one passed in: "aes-128-cbc"
        // goes in and "AES-128-CBC" comes out, so export does not echo the caller's spelling.
        const char *exported_cipher;
    } cases[] = {{"HMAC", nullptr, nullptr},
                 {"SIPHASH", nullptr, nullptr},
                 {"POLY1305", nullptr, nullptr},
                 {"CMAC", "aes-128-cbc", "AES-128-CBC"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        Params p;
        p.oct("priv", secret);
        if (c.cipher != nullptr)
            p.str("cipher", c.cipher);
        EVP_PKEY *key = keygen(c.type, p.build().get());
        ASSERT_NE(key, nullptr);
        // The whole map is compared, so an unexpected extra parameter fails too: the three rows
        // without a cipher must export "priv" and nothing else.
        Exported want{{"priv", hex_of(secret.data(), secret.size())}};
        if (c.exported_cipher != nullptr)
            want["cipher"] = c.exported_cipher;
        EXPECT_EQ(export_pkey(key, TSRN_KEYMGMT_SELECT_PRIVATE_KEY), want);
        ExportCapture none;
        // These keys have no public part, so a public selection has to fail before the callback
        // runs, rather than succeed with an empty parameter list.
        EXPECT_EQ(EVP_PKEY_export(key, TSRN_KEYMGMT_SELECT_PUBLIC_KEY, capture_cb, &none), 0);
        EXPECT_EQ(none.calls, 0);
        // mk is the data inside key and is not freed separately. It is used in the match below, so
        // key must live until the end of the loop body.
        auto *mk = static_cast<PROV_MAC_KEY *>(keydata(key));
        EXPECT_EQ(mk->is_cmac, c.cipher != nullptr ? 1 : 0);

        // The same secret imported through the key manager matches.
        EVP_KEYMGMT *km = fetch(c.type);
        void *imported = evp_keymgmt_new_data(km, nullptr);
        Params ip;
        ip.oct("priv", secret);
        if (c.cipher != nullptr)
            ip.str("cipher", c.cipher);
        EXPECT_EQ(evp_keymgmt_import_data(km, imported, 0x01, ip.build().get()), 1);
        EXPECT_EQ(evp_keymgmt_match(km, mk, imported, 0x01), 1);
        EXPECT_EQ(evp_keymgmt_has(km, imported, 0x01), 1);
        // The parameters are the ones that were just accepted; selection 0x02 lacks the private
        // bit 0x01, and that alone makes the import fail.
        EXPECT_EQ(evp_keymgmt_import_data(km, imported, 0x02, ip.build().get()), 0);
        evp_keymgmt_free_data(km, imported);
        EVP_PKEY_free(key);
    }
}

TEST_F(MacKeymgmt, EdgeCases)
{
    EVP_KEYMGMT *hmac = fetch("HMAC"), *cmac = fetch("CMAC");
    // An empty secret imports (a one-byte buffer of length 0).
    Params empty;
    empty.oct("priv", {});
    void *k = evp_keymgmt_new_data(hmac, nullptr);
    // A new key answers 0 for the private bit because nothing is set yet, but 1 for 0x02, a part
    // this kind of key does not track.
    EXPECT_EQ(evp_keymgmt_has(hmac, k, 0x01), 0);
    EXPECT_EQ(evp_keymgmt_has(hmac, k, 0x02), 1);
    EXPECT_EQ(evp_keymgmt_import_data(hmac, k, 0x01, empty.build().get()), 1);
    EXPECT_EQ(evp_keymgmt_has(hmac, k, 0x01), 1);
    // has now reports the secret although its length is 0, so whether a secret is set cannot be
    // judged from priv_key_len.
    EXPECT_EQ(static_cast<PROV_MAC_KEY *>(k)->priv_key_len, 0u);
    // ... but generation refuses one.
    void *g = evp_keymgmt_gen_init(hmac, 0x01, nullptr);
    ASSERT_NE(g, nullptr);
    // The refusal leaves the generation context usable: the same g takes a three-byte secret
    // further down and then generates a key.
    EXPECT_EQ(evp_keymgmt_gen_set_params(hmac, g, empty.build().get()), 0);
    // Without a secret, generation fails with "invalid key".
    EXPECT_EQ(evp_keymgmt_gen(hmac, g, nullptr, nullptr), nullptr);
    EXPECT_EQ(take_error().reason, PROV_R_INVALID_KEY);
    Params sec;
    sec.oct("priv", {9, 9, 9});
    EXPECT_EQ(evp_keymgmt_gen_set_params(hmac, g, sec.build().get()), 1);
    void *made = evp_keymgmt_gen(hmac, g, nullptr, nullptr);
    EXPECT_NE(made, nullptr);
    EXPECT_EQ(evp_keymgmt_gen(hmac, g, nullptr, nullptr), nullptr);  // the secret moved
    ERR_clear_error();
    // The context goes before the key it made, so made must own its secret and hold nothing that
    // belongs to g.
    evp_keymgmt_gen_cleanup(hmac, g);
    evp_keymgmt_free_data(hmac, made);
    // A domain-only selection yields a key without a secret.
    g = evp_keymgmt_gen_init(hmac, 0x04, sec.build().get());
    void *bare = evp_keymgmt_gen(hmac, g, nullptr, nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(evp_keymgmt_has(hmac, bare, 0x01), 0);
    evp_keymgmt_free_data(hmac, bare);
    evp_keymgmt_gen_cleanup(hmac, g);

    // Wrong data types and repeats.
    Params text, twice;
    text.str("priv", "secret");
    // A repeated parameter is an error; neither the first nor the last value wins.
    twice.oct("priv", {1}).oct("priv", {2});
    EXPECT_EQ(evp_keymgmt_import_data(hmac, k, 0x01, text.build().get()), 0);
    // Packing the constant and extracting it again gives it the form a reason has when read from a
    // packed error code, which need not equal the bare constant.
    EXPECT_EQ(take_error().reason,
              ERR_GET_REASON(ERR_PACK(ERR_LIB_PROV, 0, ERR_R_PASSED_INVALID_ARGUMENT)));
    EXPECT_EQ(evp_keymgmt_import_data(hmac, k, 0x01, twice.build().get()), 0);
    EXPECT_EQ(take_error().data, "param priv is repeated");
    EXPECT_EQ(static_cast<PROV_MAC_KEY *>(k)->priv_key_len, 0u);  // still the empty secret
    evp_keymgmt_free_data(hmac, k);

    // CMAC: the cipher is part of the secret's identity; generated keys are
    // CMAC keys that take a cipher later.
    auto cmac_key = [&](const char *cipher) {
        Params p;
        // Both keys get the same sixteen bytes of value 7, so a and b differ in their cipher and
        // in nothing else.
        p.oct("priv", Bytes(16, 7)).str("cipher", cipher);
        void *g2 = evp_keymgmt_gen_init(cmac, 0x01, p.build().get());
        void *key = evp_keymgmt_gen(cmac, g2, nullptr, nullptr);
        evp_keymgmt_gen_cleanup(cmac, g2);
        return key;
    };
    void *a = cmac_key("AES-128-CBC"), *b = cmac_key("AES-256-CBC");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Selection 0x01 compares secret and cipher, and the ciphers differ. Selection 0x02 has
    // nothing to compare, so the same two keys count as matching.
    EXPECT_EQ(evp_keymgmt_match(cmac, a, b, 0x01), 0);
    EXPECT_EQ(evp_keymgmt_match(cmac, a, b, 0x02), 1);
    Params change;
    // An import with a cipher and no "priv" replaces the cipher and keeps the secret already held,
    // which is why a matches b afterwards. These keys can therefore change after they are first
    // filled.
    change.str("cipher", "AES-256-CBC");
    EXPECT_EQ(evp_keymgmt_import_data(cmac, a, 0x01, change.build().get()), 1);
    EXPECT_EQ(evp_keymgmt_match(cmac, a, b, 0x01), 1);
    Params nocipher;
    nocipher.str("cipher", "NO-SUCH-CIPHER");
    EXPECT_EQ(evp_keymgmt_import_data(cmac, a, 0x01, nocipher.build().get()), 0);
    ERR_clear_error();
    evp_keymgmt_free_data(cmac, a);
    evp_keymgmt_free_data(cmac, b);
}

TEST_F(MacKeymgmt, KdfKeysHaveNoParts)
{
    for (const char *name : {"TLS1-PRF", "HKDF", "SCRYPT", "id-scrypt"}) {
        SCOPED_TRACE(name);
        EVP_KEYMGMT *km = fetch(name);
        void *k = evp_keymgmt_new_data(km, nullptr);
        ASSERT_NE(k, nullptr);
        // The answer must not depend on the selection, from no bits at all up to the combination
        // 0x87. The second call bypasses the evp_keymgmt_has wrapper and passes a null key, so has
        // must not dereference its argument.
        for (int sel : {0x00, 0x01, 0x02, 0x04, 0x87}) {
            EXPECT_EQ(evp_keymgmt_has(km, k, sel), 1);
            EXPECT_EQ(km->has(nullptr, sel), 1);
        }
        auto *kdf = static_cast<PROV_KDF_KEY *>(k);
        // The count goes from 1 to 2 and back to 1, so the first free drops a reference without
        // destroying the object, and kdf may still be read. The evp_keymgmt_free_data call then
        // releases the last reference.
        EXPECT_EQ(tsrn_kdf_key_up_ref(kdf), 1);
        tsrn_kdf_key_free(kdf);
        EXPECT_EQ(kdf->refcount, 1);
        evp_keymgmt_free_data(km, k);
    }
}

// ---- symmetric-key managers, driven through their dispatch tables ----

template <typename Fn> Fn *skey_fn(const TSRN_DISPATCH_ENTRY *table, int id)
{
    // Walks to the terminating entry with id 0 and yields null for an absent id. The cast is
    // unchecked, so the caller must pair each id with the right signature, as the Fn aliases below
    // do.
    for (; table->function_id != 0; table++)
        if (table->function_id == id)
            return reinterpret_cast<Fn *>(table->function);
    return nullptr;
}

using ImportFn = void *(void *, int, const TSRN_PARAM[]);
using ExportFn = int(void *, int, TSRN_CALLBACK_CAPS *, void *);
using FreeFn = void(void *);
using KeyIdFn = const char *(void *);

class SkeyKeymgmt : public KeymgmtTest {
  protected:
    // Functions called straight from the dispatch table need the provider's own context, which the
    // caller has to pass in.
    void *provctx() { return TSRN_PROVIDER_get0_provider_ctx(prov); }
};

TEST_F(SkeyKeymgmt, ImportAndExportRules)
{
    auto *gimport = skey_fn<ImportFn>(tsrn_generic_skeymgmt_functions, TSRN_FUNC_SKEYMGMT_IMPORT);
    auto *aimport = skey_fn<ImportFn>(tsrn_aes_skeymgmt_functions, TSRN_FUNC_SKEYMGMT_IMPORT);
    auto *gexport = skey_fn<ExportFn>(tsrn_generic_skeymgmt_functions, TSRN_FUNC_SKEYMGMT_EXPORT);
    auto *aexport = skey_fn<ExportFn>(tsrn_aes_skeymgmt_functions, TSRN_FUNC_SKEYMGMT_EXPORT);
    // Free and key id come from the generic table but are applied to AES keys as well, so both
    // managers must produce the same PROV_SECRET_KEY layout.
    auto *skfree = skey_fn<FreeFn>(tsrn_generic_skeymgmt_functions, TSRN_FUNC_SKEYMGMT_FREE);
    auto *keyid = skey_fn<KeyIdFn>(tsrn_generic_skeymgmt_functions, TSRN_FUNC_SKEYMGMT_GET_KEY_ID);
    ASSERT_TRUE(gimport && aimport && gexport && aexport && skfree && keyid);
    struct Case {
        bool aes;
        size_t len;
        bool ok;
    } cases[] = {{false, 16, true}, {false, 40, true}, {false, 0, false}, {true, 16, true},
                 {true, 24, true},  {true, 32, true},  {true, 40, false}, {true, 15, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.aes ? "AES " : "GENERIC ") + std::to_string(c.len));
        const Bytes raw(c.len, 0x5a);
        Params p;
        p.oct("raw-bytes", raw);
        // Selection 0x02 stands for the raw bytes and 0x01 for the metadata. AES takes 16, 24 and
        // 32 bytes and refuses 15 and 40, while the generic manager takes 40 and refuses an empty
        // secret.
        void *k = (c.aes ? aimport : gimport)(provctx(), 0x02, p.build().get());
        EXPECT_EQ(k != nullptr, c.ok);
        if (k == nullptr)
            continue;
        // The type is recorded at import, 2 for AES and 1 for generic, and stays with the key
        // whichever table is used on it later.
        EXPECT_EQ(static_cast<PROV_SECRET_KEY *>(k)->key_type, c.aes ? 2 : 1);
        ExportCapture got;
        EXPECT_EQ(gexport(k, 0x02, capture_cb, &got), 1);
        EXPECT_EQ(got.values, (Exported{{"raw-bytes", hex_of(raw.data(), raw.size())}}));
        // Only keys imported as AES export through the AES manager.
        EXPECT_EQ(aexport(k, 0x02, capture_cb, &got), c.aes ? 1 : 0);
        // Without metadata, selection 0x01 passes just the end marker.
        got.calls = 0;
        EXPECT_EQ(gexport(k, 0x01, capture_cb, &got), 1);
        EXPECT_EQ(got.calls, 1);
        EXPECT_TRUE(got.values.empty());
        // An empty selection is an error, unlike 0x01 above, which succeeds even though there is
        // no metadata to pass.
        EXPECT_EQ(gexport(k, 0x00, capture_cb, &got), 0);
        EXPECT_EQ(keyid(k), nullptr);
        skfree(k);
    }

    // Missing or mistyped raw bytes.
    Params none, text;
    none.str("skey-alias", "x");
    // Sixteen characters would be a fine key length; the UTF-8 string type is what gets this one
    // refused.
    text.str("raw-bytes", "0123456789abcdef");
    EXPECT_EQ(gimport(provctx(), 0x02, none.build().get()), nullptr);
    EXPECT_EQ(gimport(provctx(), 0x02, text.build().get()), nullptr);

    // Metadata travels with the key; an alias with a zero byte is refused.
    Params meta;
    meta.oct("raw-bytes", Bytes(16, 1)).str("skey-alias", "my key");
    meta.oct("skey-local-keyid", {1, 2}).oct("skey-algorithm-oid", {0x06, 0x01, 0x2a});
    void *k = gimport(provctx(), 0x03, meta.build().get());
    ASSERT_NE(k, nullptr);
    EXPECT_STREQ(keyid(k), "my key");
    ExportCapture got;
    EXPECT_EQ(gexport(k, 0x01, capture_cb, &got), 1);
    // Selection 0x01 must leave out "raw-bytes", although this key holds them. The octet strings
    // appear in the capture as upper-case hex, so {0x06, 0x01, 0x2a} reads "06012A".
    EXPECT_EQ(got.values, (Exported{{"skey-alias", "my key"},
                                    {"skey-local-keyid", "0102"},
                                    {"skey-algorithm-oid", "06012A"}}));
    skfree(k);
    TSRN_PARAM_BLD *b = TSRN_PARAM_BLD_new();
    const unsigned char raw[16] = {0};
    TSRN_PARAM_BLD_push_octet_string(b, "raw-bytes", raw, sizeof(raw));
    // The explicit length 3 keeps the zero byte inside the value; measured as a C string, the
    // alias would end after "a" and be acceptable. The raw bytes are valid, so the alias is the
    // one reason for the refusal.
    TSRN_PARAM_BLD_push_utf8_string(b, "skey-alias", "a\0b", 3);
    ParamsPtr zero(TSRN_PARAM_BLD_to_param(b));
    TSRN_PARAM_BLD_free(b);
    EXPECT_EQ(gimport(provctx(), 0x03, zero.get()), nullptr);
    EXPECT_EQ(take_error().reason, PROV_R_INVALID_DATA);
}

// The high-level API reaches both managers by name.
TEST_F(SkeyKeymgmt, RawImportThroughTheApi)
{
    const unsigned char key[16] = {1};
    EVP_SKEY *aes = EVP_SKEY_import_raw_key(libctx, "AES", key, sizeof(key), nullptr);
    ASSERT_NE(aes, nullptr);
    EXPECT_STREQ(EVP_SKEYMGMT_get0_name(EVP_SKEY_get0_skeymgmt(aes)), "AES");
    EVP_SKEY_free(aes);
    // Five bytes are enough for a generic secret, while the same five are refused under "AES"
    // below.
    EVP_SKEY *gen = EVP_SKEY_import_raw_key(libctx, "GENERIC-SECRET", key, 5, nullptr);
    ASSERT_NE(gen, nullptr);
    EVP_SKEY_free(gen);
    EXPECT_EQ(EVP_SKEY_import_raw_key(libctx, "AES", key, 5, nullptr), nullptr);
    ERR_clear_error();
}

}  // namespace
