// Key objects over provider key managers: generation, import, export,
// duplication, comparison, parameter copying, parameters, the refusal of
// incomplete key-manager tables, key transfer with its cache, the transfer
// of legacy keys, and printing.
#include <atomic>
#include <thread>

#include "internal/provider.h"
#include "pkey_test_util.h"
#include "tessarn/objects.h"

namespace {

int collect_keys(const TSRN_PARAM params[], void *arg)
{
    auto *out = static_cast<std::string *>(arg);
    for (const TSRN_PARAM *p = params; p->key != nullptr; p++)
        *out += std::string(p->key) + ";";
    return 1;
}

TEST_F(PkeyTest, ImportExportDupCompare)
{
    EVP_PKEY *k = make_key('a', priv_bytes(1), "g1");
    ASSERT_NE(k, nullptr);
    EXPECT_TRUE(fake_pkey_log().has("a:import:priv,group"));
    EXPECT_EQ(EVP_PKEY_get_id(k), -1);  // no legacy counterpart
    EXPECT_TRUE(EVP_PKEY_is_a(k, "FAKEKEY-ALIAS"));
    EXPECT_FALSE(EVP_PKEY_is_a(k, "RSA"));
    EXPECT_EQ(EVP_PKEY_get_bits(k), 256);
    EXPECT_EQ(EVP_PKEY_get_security_bits(k), 128);
    EXPECT_EQ(EVP_PKEY_get_size(k), 16);
    EXPECT_STREQ(EVP_PKEY_get0_type_name(k), "FAKE-KEY");
    EXPECT_EQ(EVP_PKEY_get0_provider(k), prov_a);

    std::string seen;
    EXPECT_EQ(EVP_PKEY_export(k, EVP_PKEY_KEYPAIR, collect_keys, &seen), 1);
    EXPECT_EQ(seen, "priv;pub;group;");
    seen.clear();
    EXPECT_EQ(EVP_PKEY_export(k, EVP_PKEY_PUBLIC_KEY, collect_keys, &seen), 1);
    EXPECT_EQ(seen, "pub;group;");

    EVP_PKEY *d = EVP_PKEY_dup(k);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(EVP_PKEY_compare(k, d), 1);
    EVP_PKEY *other = make_key('a', priv_bytes(2), "g1");
    EVP_PKEY *pub_only = make_key('b', {}, "g1", pub_of(priv_bytes(1)));
    ASSERT_NE(other, nullptr);
    ASSERT_NE(pub_only, nullptr);
    EXPECT_EQ(EVP_PKEY_compare(k, other), 0);
    // Across instances: the key is transferred to the other key manager.
    EXPECT_EQ(EVP_PKEY_compare(k, pub_only), 1);
    EXPECT_EQ(EVP_PKEY_compare(k, k), 1);
    EXPECT_EQ(EVP_PKEY_compare(k, nullptr), 0);

    EXPECT_EQ(EVP_PKEY_dup(nullptr), nullptr);
    EXPECT_EVP_ERROR(ERR_R_PASSED_NULL_PARAMETER);
    EXPECT_EQ(EVP_PKEY_export(nullptr, 1, collect_keys, &seen), 0);
    EVP_PKEY_free(d);
    EVP_PKEY_free(other);
    EVP_PKEY_free(pub_only);
    EVP_PKEY_free(k);
}

TEST_F(PkeyTest, FromdataFillsGivenKeyAndKeepsItOnFailure)
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(lib, "FAKE-KEY", props('a'));
    ASSERT_EQ(EVP_PKEY_fromdata_init(ctx), 1);
    EVP_PKEY *k = EVP_PKEY_new();
    EVP_PKEY *keep = k;
    char g[] = "grp";
    TSRN_PARAM ok[] = {TSRN_PARAM_construct_utf8_string("group", g, 0),
                       TSRN_PARAM_construct_end()};
    EXPECT_EQ(EVP_PKEY_fromdata(ctx, &k, EVP_PKEY_KEY_PARAMETERS, ok), 1);
    EXPECT_EQ(k, keep);
    // A private key longer than the key data holds is refused.
    unsigned char big[64] = {0};
    TSRN_PARAM bad[] = {TSRN_PARAM_construct_octet_string("priv", big, sizeof(big)),
                        TSRN_PARAM_construct_end()};
    EVP_PKEY *fresh = nullptr;
    EXPECT_EQ(EVP_PKEY_fromdata(ctx, &fresh, EVP_PKEY_KEYPAIR, bad), 0);
    EXPECT_EQ(fresh, nullptr);
    EXPECT_EQ(EVP_PKEY_fromdata(ctx, nullptr, EVP_PKEY_KEYPAIR, ok), -1);
    EVP_PKEY_CTX *gen = EVP_PKEY_CTX_new_from_name(lib, "FAKE-KEY", props('a'));
    EXPECT_EQ(EVP_PKEY_fromdata(gen, &fresh, EVP_PKEY_KEYPAIR, ok), -2);
    EXPECT_EVP_ERROR(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
    EVP_PKEY_CTX_free(gen);
    EVP_PKEY_free(k);
    EVP_PKEY_CTX_free(ctx);
}

TEST_F(PkeyTest, KeyManagerTablesRefused)
{
    for (const char *name : {"BAD-KM-GETPARAMS", "BAD-KM-GENCLEANUP"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(refused_in_fresh_context(
            [&](TSRN_LIB_CTX *ctx) { return EVP_KEYMGMT_fetch(ctx, name, nullptr); }));
    }
    // The complete table of the same provider is accepted.
    EVP_KEYMGMT *good = keymgmt_of('a');
    EXPECT_NE(good, nullptr);
    EVP_KEYMGMT_free(good);
}

TEST_F(PkeyTest, ParametersAndEncodedPublicKey)
{
    EVP_PKEY *k = make_key('a', priv_bytes(3), "curve-x");
    ASSERT_NE(k, nullptr);
    char name[8];
    size_t len = 0;
    EXPECT_EQ(EVP_PKEY_get_group_name(k, name, sizeof(name), &len), 1);
    EXPECT_STREQ(name, "curve-x");
    // No room for the terminator.
    char tight[7];
    EXPECT_EQ(EVP_PKEY_get_group_name(k, tight, sizeof(tight), &len), 0);
    int bits = 0;
    EXPECT_EQ(EVP_PKEY_get_int_param(k, "bits", &bits), 1);
    EXPECT_EQ(bits, 256);

    unsigned char *enc = nullptr;
    ASSERT_EQ(EVP_PKEY_get_encoded_public_key(k, &enc), 32u);
    EXPECT_EQ(Bytes(enc, enc + 32), pub_of(priv_bytes(3)));
    TSRN_free(enc);
    Bytes newpub(32, 0x11);
    EXPECT_EQ(EVP_PKEY_set_encoded_public_key(k, newpub.data(), newpub.size()), 1);
    EXPECT_TRUE(fake_pkey_log().has("a:set_params:encoded-pub-key"));
    ASSERT_EQ(EVP_PKEY_get_encoded_public_key(k, &enc), 32u);
    EXPECT_EQ(Bytes(enc, enc + 32), newpub);
    TSRN_free(enc);

    EXPECT_EQ(EVP_PKEY_get_params(nullptr, nullptr), 0);
    EXPECT_EVP_ERROR(EVP_R_INVALID_KEY);
    EVP_PKEY *empty = EVP_PKEY_new();
    EXPECT_EQ(EVP_PKEY_set_params(empty, nullptr), 0);
    EXPECT_EVP_ERROR(EVP_R_INVALID_KEY);
    EXPECT_EQ(EVP_PKEY_get_bits(empty), 0);
    EXPECT_EVP_ERROR(EVP_R_UNKNOWN_BITS);
    EVP_PKEY_free(empty);
    EVP_PKEY_free(k);
}

TEST_F(PkeyTest, CopyParameters)
{
    EVP_PKEY *from = make_key('a', priv_bytes(4), "g-copy");
    EVP_PKEY *nogroup = make_key('a', priv_bytes(5), nullptr);
    ASSERT_NE(from, nullptr);
    ASSERT_NE(nogroup, nullptr);

    // An untyped destination takes the source's key manager and parameters.
    EVP_PKEY *to = EVP_PKEY_new();
    ASSERT_EQ(EVP_PKEY_copy_parameters(to, from), 1);
    char name[16];
    EXPECT_EQ(EVP_PKEY_get_group_name(to, name, sizeof(name), nullptr), 1);
    EXPECT_STREQ(name, "g-copy");
    EXPECT_FALSE(EVP_PKEY_lacks_parameters(to));
    // Equal parameters already present: compared, accepted.
    EXPECT_EQ(EVP_PKEY_copy_parameters(to, from), 1);

    // Different parameters already present.
    EVP_PKEY *other = make_key('a', priv_bytes(6), "g-other");
    EXPECT_EQ(EVP_PKEY_copy_parameters(other, from), 0);
    EXPECT_EVP_ERROR(EVP_R_DIFFERENT_PARAMETERS);

    // A source without parameters.
    EVP_PKEY *to2 = EVP_PKEY_new();
    EXPECT_TRUE(EVP_PKEY_lacks_parameters(nogroup));
    EXPECT_EQ(EVP_PKEY_copy_parameters(to2, nogroup), 0);
    EXPECT_EVP_ERROR(EVP_R_MISSING_PARAMETERS);

    // The open combinations are refused: an untyped source without a key
    // manager, and a legacy source into a provider key holding key data.
    EVP_PKEY *untyped = EVP_PKEY_new();
    EXPECT_EQ(EVP_PKEY_copy_parameters(to2, untyped), 0);
    EXPECT_EVP_ERROR(EVP_R_UNSUPPORTED_KEY_TYPE);
    EVP_PKEY *legacy = EVP_PKEY_new();
    ASSERT_EQ(EVP_PKEY_set_type_by_nid(legacy, EVP_PKEY_EC), 1);
    EXPECT_EQ(EVP_PKEY_copy_parameters(other, legacy), 0);
    EXPECT_EQ(EVP_PKEY_copy_parameters(nullptr, from), 0);

    for (EVP_PKEY *p : {from, nogroup, to, other, to2, untyped, legacy})
        EVP_PKEY_free(p);
}

TEST_F(PkeyTest, LegacyTypedKeys)
{
    EVP_PKEY *k = EVP_PKEY_new();
    ASSERT_EQ(EVP_PKEY_set_type_by_nid(k, EVP_PKEY_RSA2), 1);
    EXPECT_EQ(EVP_PKEY_get_id(k), EVP_PKEY_RSA2);
    EXPECT_EQ(EVP_PKEY_get_base_type(k), EVP_PKEY_RSA);
    EXPECT_STREQ(EVP_PKEY_get0_type_name(k), "RSA");
    EXPECT_EQ(EVP_PKEY_set_type_by_nid(k, 66), 0);
    EXPECT_EVP_ERROR(EVP_R_UNSUPPORTED_ALGORITHM);

    EVP_PKEY *dh = EVP_PKEY_new();
    ASSERT_EQ(EVP_PKEY_set_type_by_str(dh, "dh", -1), 1);
    EXPECT_EQ(EVP_PKEY_get_id(dh), EVP_PKEY_DH);
    EXPECT_TRUE(EVP_PKEY_is_a(dh, "Dh"));
    EXPECT_TRUE(EVP_PKEY_is_a(dh, "dhKeyAgreement"));
    EXPECT_FALSE(EVP_PKEY_is_a(dh, "DHX"));
    EXPECT_STREQ(evp_pkey_type_to_name(EVP_PKEY_DHX), "X9.42 DH");
    EXPECT_EQ(evp_pkey_name_to_type("dhx"), EVP_PKEY_DHX);

    // A typed key without legacy data duplicates into an empty key of the
    // same type.
    EVP_PKEY *d = EVP_PKEY_dup(dh);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(EVP_PKEY_get_id(d), EVP_PKEY_DH);

    EVP_PKEY *ec = EVP_PKEY_new();
    ASSERT_EQ(EVP_PKEY_set_type_by_nid(ec, EVP_PKEY_EC), 1);
    EXPECT_EQ(EVP_PKEY_compare(k, ec), -1);
    EXPECT_EQ(EVP_PKEY_compare(dh, d), -2);  // no key data to compare
    EXPECT_EQ(evp_pkey_get0_RSA_int(ec), nullptr);
    EXPECT_EVP_ERROR(EVP_R_EXPECTING_AN_RSA_KEY);
    EXPECT_EQ(evp_pkey_get0_ECX_KEY(ec, EVP_PKEY_X25519), nullptr);
    EXPECT_EVP_ERROR(EVP_R_EXPECTING_AN_ECX_KEY);
    // A provider key with no legacy counterpart cannot be downgraded.
    EVP_PKEY *prov = make_key('a', priv_bytes(7), nullptr);
    EVP_PKEY *down = nullptr;
    EXPECT_EQ(evp_pkey_copy_downgraded(&down, prov), 0);
    EXPECT_EQ(down, nullptr);
    for (EVP_PKEY *p : {k, dh, d, ec, prov})
        EVP_PKEY_free(p);
}

using Printer = int (*)(BIO *, const EVP_PKEY *, int, const ASN1_PCTX *);

struct PrinterCase {
    Printer fn;
    const char *part;
};

const PrinterCase kPrinters[] = {
    {EVP_PKEY_print_public, "Public Key"},
    {EVP_PKEY_print_private, "Private Key"},
    {EVP_PKEY_print_params, "Parameters"},
};

// What one of the printers wrote and returned.
std::pair<int, std::string> print_to_text(Printer fn, const EVP_PKEY *k, int indent)
{
    BIO *mem = BIO_new(BIO_s_mem());
    int r = fn(mem, k, indent, nullptr);
    char *data = nullptr;
    long n = BIO_get_mem_data(mem, &data);
    std::string text(data != nullptr ? data : "", n > 0 ? static_cast<size_t>(n) : 0);
    BIO_free(mem);
    return {r, text};
}

int slot_print(BIO *out, const char *part, int indent)
{
    return BIO_printf(out, "%s slot at %d\n", part, indent) > 0;
}

int pub_slot(BIO *out, const EVP_PKEY *, int indent, void *)
{
    return slot_print(out, "Public Key", indent);
}

int priv_slot(BIO *out, const EVP_PKEY *, int indent, void *)
{
    return slot_print(out, "Private Key", indent);
}

int param_slot(BIO *out, const EVP_PKEY *, int indent, void *)
{
    return slot_print(out, "Parameters", indent);
}

// Keys without a printer get a notice naming their type and the printer
// fails, also on a stream that discards everything; a legacy key with print
// slots uses the slot of the part asked for.
TEST_F(PkeyTest, PrintersNoticeOrLegacySlot)
{
    EVP_PKEY *prov = make_key('a', priv_bytes(5), "g");
    EVP_PKEY *rsa = EVP_PKEY_new();
    ASSERT_EQ(EVP_PKEY_set_type_by_nid(rsa, EVP_PKEY_RSA), 1);
    EVP_PKEY *slotted = EVP_PKEY_new();
    ASSERT_EQ(EVP_PKEY_set_type_by_nid(slotted, EVP_PKEY_RSA), 1);
    EVP_PKEY_AMETH with_slots = *slotted->ameth;
    with_slots.pub_print = pub_slot;
    with_slots.priv_print = priv_slot;
    with_slots.param_print = param_slot;
    slotted->ameth = &with_slots;

    BIO *sink = BIO_new(BIO_s_null());
    for (const PrinterCase &c : kPrinters) {
        SCOPED_TRACE(c.part);
        std::string part = c.part;
        auto [r, text] = print_to_text(c.fn, prov, 4);
        EXPECT_EQ(r, 0);
        EXPECT_EVP_ERROR(EVP_R_UNSUPPORTED_KEY_TYPE);
        EXPECT_EQ(text, "    " + part + " algorithm \"FAKE-KEY\" unsupported\n");
        EXPECT_EQ(c.fn(sink, prov, 4, nullptr), 0);
        // The RSA method prints a key without numbers as 0 bits; it has
        // no parameter printer.
        auto [rsa_r, rsa_text] = print_to_text(c.fn, rsa, 0);
        EXPECT_EQ(rsa_text, part == "Parameters"
                                ? part + " algorithm \"rsaEncryption\" unsupported\n"
                                : std::string("RSA Public-Key: (0 bit)\n"));
        EXPECT_EQ(rsa_r, part == "Parameters" ? 0 : 1);
        EXPECT_EQ(print_to_text(c.fn, slotted, 7),
                  std::make_pair(1, part + " slot at 7\n"));
        EXPECT_EQ(c.fn(nullptr, prov, 0, nullptr), 0);
        EXPECT_EVP_ERROR(ERR_R_PASSED_NULL_PARAMETER);
        EXPECT_EQ(c.fn(sink, nullptr, 0, nullptr), 0);
        EXPECT_EVP_ERROR(ERR_R_PASSED_NULL_PARAMETER);
    }
    BIO_free(sink);
    for (EVP_PKEY *p : {prov, rsa, slotted})
        EVP_PKEY_free(p);
}

TEST_F(PkeyTest, TransferCacheSelectionAndStaleness)
{
    EVP_PKEY *k = make_key('a', priv_bytes(8), "g");
    EVP_KEYMGMT *kb = keymgmt_of('b');
    ASSERT_NE(k, nullptr);
    ASSERT_NE(kb, nullptr);

    // Its own key manager: the key's data, no cache entry.
    EXPECT_EQ(evp_keymgmt_util_export_to_keymgmt(k, k->keymgmt, EVP_PKEY_KEYPAIR), k->keydata);
    EXPECT_EQ(evp_keymgmt_util_cache_count(k), 0u);

    void *d1 = evp_keymgmt_util_export_to_keymgmt(k, kb, TSRN_KEYMGMT_SELECT_ALL);
    ASSERT_NE(d1, nullptr);
    EXPECT_EQ(fake_pkey_log().exports[0], 1);
    EXPECT_EQ(evp_keymgmt_util_cache_count(k), 1u);
    // A subset of the cached selection is served from the cache.
    EXPECT_EQ(evp_keymgmt_util_export_to_keymgmt(k, kb, TSRN_KEYMGMT_SELECT_PRIVATE_KEY), d1);
    EXPECT_EQ(fake_pkey_log().exports[0], 1);

    // A parameter change makes the entry stale: a new export, a second
    // entry on top of the first.
    char g2[] = "g2";
    TSRN_PARAM set[] = {TSRN_PARAM_construct_utf8_string("group", g2, 0),
                        TSRN_PARAM_construct_end()};
    ASSERT_EQ(EVP_PKEY_set_params(k, set), 1);
    void *d2 = evp_keymgmt_util_export_to_keymgmt(k, kb, TSRN_KEYMGMT_SELECT_ALL);
    ASSERT_NE(d2, nullptr);
    EXPECT_NE(d2, d1);
    EXPECT_EQ(fake_pkey_log().exports[0], 2);
    EXPECT_EQ(evp_keymgmt_util_cache_count(k), 2u);

    // An entry made for the key pair does not serve "everything".
    EVP_PKEY *k2 = make_key('a', priv_bytes(9), "g");
    ASSERT_NE(evp_keymgmt_util_export_to_keymgmt(k2, kb, TSRN_KEYMGMT_SELECT_KEYPAIR), nullptr);
    ASSERT_NE(evp_keymgmt_util_export_to_keymgmt(k2, kb, TSRN_KEYMGMT_SELECT_ALL), nullptr);
    EXPECT_EQ(evp_keymgmt_util_cache_count(k2), 2u);

    // The public entry point finds the key manager itself.
    EVP_KEYMGMT *out = kb;
    EXPECT_EQ(evp_pkey_export_to_keymgmt(k, lib, &out, nullptr), d2);
    EXPECT_EQ(out, kb);

    EVP_KEYMGMT_free(kb);
    EVP_PKEY_free(k2);
    EVP_PKEY_free(k);
}

size_t no_dirt(const EVP_PKEY *)
{
    return 0;
}

// Hands the key's private bytes (its legacy data) to the importer.
int export_legacy_priv(const EVP_PKEY *pk, void *to, tsrn_legacy_import_fn *importer,
                       TSRN_LIB_CTX *, const char *)
{
    TSRN_PARAM params[] = {TSRN_PARAM_construct_octet_string("priv", pk->legacy_data, 32),
                           TSRN_PARAM_construct_end()};
    return importer(to, TSRN_KEYMGMT_SELECT_ALL, params);
}

// Only the built-in default provider may adopt a legacy key's object: a
// provider that merely carries the name "default" gets the key exported
// into fresh key data of its own, made without the "legacy-object" pointer.
TEST_F(PkeyTest, LegacyObjectNeverOfferedByName)
{
    EXPECT_TRUE(tsrn_provider_is_builtin_default(prov_default));
    TSRN_LIB_CTX *ctx = TSRN_LIB_CTX_new();
    TSRN_PROVIDER *impostor = tsrn_provider_new(ctx, "default", fake_provider_init, nullptr);
    ASSERT_NE(impostor, nullptr);
    ASSERT_EQ(tsrn_provider_activate(impostor, 1, 0), 1);
    TSRN_PROVIDER *actual = impostor;
    ASSERT_EQ(tsrn_provider_add_to_store(impostor, &actual, 0), 1);
    ASSERT_STREQ(TSRN_PROVIDER_get0_name(impostor), "default");
    EXPECT_FALSE(tsrn_provider_is_builtin_default(impostor));

    const int nid = OBJ_sn2nid("FAKE-KEY");
    ASSERT_NE(nid, 0);
    EVP_PKEY_AMETH meth{};
    meth.pkey_id = meth.pkey_base_id = nid;
    meth.dirty_cnt = no_dirt;
    meth.export_to = export_legacy_priv;
    Bytes priv = priv_bytes(8);
    // Without a query no creation parameter is sent; with one, only the query.
    for (const char *propq : {static_cast<const char *>(nullptr), "fips=no"}) {
        SCOPED_TRACE(propq != nullptr ? propq : "no query");
        fake_pkey_log().clear();
        EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(ctx, "FAKE-KEY", nullptr);
        ASSERT_NE(km, nullptr);
        ASSERT_EQ(EVP_KEYMGMT_get0_provider(km), impostor);
        EVP_PKEY *legacy = EVP_PKEY_new();
        legacy->type = nid;
        legacy->ameth = &meth;
        legacy->legacy_data = priv.data();
        EVP_KEYMGMT *to = km;
        void *keydata = evp_pkey_export_to_keymgmt(legacy, ctx, &to, propq);
        ASSERT_NE(keydata, nullptr);
        EXPECT_NE(keydata, legacy->legacy_data);
        EXPECT_TRUE(fake_pkey_log().has(propq != nullptr ? "a:new_ex:properties" : "a:new_ex:"));
        EXPECT_TRUE(fake_pkey_log().has("a:import:priv"));
        EXPECT_EQ(count_events("a:new_ex:legacy-object"), 0u);
        EVP_PKEY_free(legacy);
        EVP_KEYMGMT_free(km);
    }
    TSRN_PROVIDER_unload(impostor);
    TSRN_LIB_CTX_free(ctx);
}

TEST_F(PkeyTest, MatchAcrossUnrelatedTypes)
{
    EVP_PKEY *k = make_key('a', priv_bytes(10), "g");
    // A key manager of another type: the default provider's symmetric-free
    // key managers are absent, so a typed legacy key stands in.
    EVP_PKEY *legacy = EVP_PKEY_new();
    ASSERT_EQ(EVP_PKEY_set_type_by_nid(legacy, EVP_PKEY_RSA), 1);
    EXPECT_EQ(evp_pkey_compare_selected(k, legacy, 2), -1);
    EXPECT_EQ(evp_keymgmt_util_match(nullptr, nullptr, 2), 1);
    EXPECT_EQ(evp_keymgmt_util_match(k, nullptr, 2), 0);
    EVP_PKEY_free(legacy);
    EVP_PKEY_free(k);
}

TEST_F(PkeyTest, DefaultDigestName)
{
    EVP_PKEY *k = make_key('a', priv_bytes(11), nullptr);
    char name[5];
    EXPECT_EQ(evp_keymgmt_util_default_digest_name(k->keymgmt, k->keydata, name, sizeof(name)),
              1);
    EXPECT_STREQ(name, "SHA2");  // truncated to the buffer
    int nid = 0;
    EXPECT_EQ(evp_pkey_legacy_asn1_ctrl(k, TSRN_AMETH_CTRL_DEFAULT_MD_NID, 0, &nid), 1);
    EXPECT_EQ(nid, 672);  // SHA-256
    EXPECT_EQ(evp_pkey_legacy_asn1_ctrl(k, 10, 0, nullptr), -2);
    EVP_PKEY_free(k);
}

// Threads transfer the same key while another changes its parameters: every
// transfer hands back key data of the moment, and the cache stays sound.
TEST_F(PkeyTest, TransferRacesParameterChanges)
{
    EVP_PKEY *k = make_key('a', priv_bytes(12), "g");
    EVP_KEYMGMT *kb = keymgmt_of('b');
    ASSERT_NE(k, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; t++)
        readers.emplace_back([&] {
            for (int i = 0; i < 300; i++)
                if (evp_keymgmt_util_export_to_keymgmt(k, kb, TSRN_KEYMGMT_SELECT_ALL)
                    == nullptr)
                    failures++;
        });
    std::thread writer([&] {
        char g[] = "gx";
        TSRN_PARAM set[] = {TSRN_PARAM_construct_utf8_string("group", g, 0),
                            TSRN_PARAM_construct_end()};
        for (int i = 0; i < 50 && !stop; i++)
            if (EVP_PKEY_set_params(k, set) != 1)
                failures++;
    });
    for (auto &t : readers)
        t.join();
    stop = true;
    writer.join();
    EXPECT_EQ(failures.load(), 0);
    // After the last change one transfer settles on a fresh entry.
    void *d = evp_keymgmt_util_export_to_keymgmt(k, kb, TSRN_KEYMGMT_SELECT_ALL);
    int exports = fake_pkey_log().exports[0];
    EXPECT_EQ(evp_keymgmt_util_export_to_keymgmt(k, kb, TSRN_KEYMGMT_SELECT_ALL), d);
    EXPECT_EQ(fake_pkey_log().exports[0], exports);
    EVP_KEYMGMT_free(kb);
    EVP_PKEY_free(k);
}

}  // namespace
