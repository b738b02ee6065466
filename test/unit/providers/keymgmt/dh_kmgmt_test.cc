// The "DH" and "DHX" key managers: named-group, safe-prime and FIPS 186
// generation checked with GMP, selection-driven import and export, the
// generation settings of each type, the checks and the byte form of the
// public key.
#include <gmp.h>

#include "../../crypto/rsa/rsa_test_util.h"
#include "keymgmt_test_util.h"
#include "tessarn/dh.h"

namespace {

using namespace kmtest;
using rsatest::Mpz;

// Checks domain parameters and key pair with GMP: p (and q) prime, q | p − 1
// and g^q ≡ 1 (mod p) when there is a q, (p − 1)/2 prime for a safe prime
// without q, and pub = g^priv (mod p).
void check_with_gmp(const Exported &e, bool safe_prime)
{
    Mpz p(e.at("p")), g(e.at("g")), t, pm1;
    // GMP returns 0 for a composite number and 1 or 2 for a probable or proven prime, so anything
    // above 0 passes.
    EXPECT_GT(mpz_probab_prime_p(p.v, 30), 0);
    mpz_sub_ui(pm1.v, p.v, 1);
    if (e.count("q") != 0) {
        Mpz q(e.at("q"));
        EXPECT_GT(mpz_probab_prime_p(q.v, 30), 0);
        // For example p = 23, q = 11, g = 2: 22 is divisible by 11, and 2^11 = 2048 = 89 · 23 + 1,
        // so the power is 1.
        EXPECT_TRUE(mpz_divisible_p(pm1.v, q.v));
        mpz_powm(t.v, g.v, q.v, p.v);
        EXPECT_EQ(mpz_cmp_ui(t.v, 1), 0);
    }
    if (safe_prime) {
        // Shifting p - 1 right by one bit halves it exactly, since p is odd; 23 gives 11.
        mpz_fdiv_q_2exp(t.v, pm1.v, 1);
        EXPECT_GT(mpz_probab_prime_p(t.v, 30), 0);
    }
    if (e.count("priv") != 0) {
        Mpz x(e.at("priv")), y(e.at("pub"));
        // The public value is recomputed from the private one, and the private one must lie in 2
        // to p - 2.
        mpz_powm(t.v, g.v, x.v, p.v);
        EXPECT_EQ(mpz_cmp(t.v, y.v), 0);
        EXPECT_GT(mpz_cmp_ui(x.v, 1), 0);
        EXPECT_LT(mpz_cmp(x.v, pm1.v), 0);
    }
}

class DhKeymgmt : public KeymgmtTest {};

TEST_F(DhKeymgmt, GeneratedKeysPassGmpChecks)
{
    // The rows cover a group given by name, in mixed case in the first row, a group picked by its
    // size and freshly generated parameters. The rows that generate parameters select 0x07, those
    // with a named group 0x03. Only the fips186_2 row expects the legacy validation flag.
    struct Case {
        const char *type;
        int selection;
        std::vector<std::pair<const char *, std::string>> strs;
        std::vector<std::pair<const char *, unsigned>> sizes;
        bool safe_prime;
        int bits;
        const char *group;  // expected named group, or null
        int legacy;
    } cases[] = {
        {"DH", 0x03, {{"group", "FfDhE2048"}}, {}, true, 2048, "ffdhe2048", 0},
        {"DH", 0x03, {{"type", "group"}}, {{"pbits", 3072}}, true, 3072, "ffdhe3072", 0},
        {"DHX", 0x03, {{"group", "dh_2048_224"}}, {}, false, 2048, "dh_2048_224", 0},
        {"DH", 0x07, {{"type", "generator"}}, {{"pbits", 512}}, true, 512, nullptr, 0},
        {"DHX",
         0x07,
         {{"type", "fips186_4"}},
         {{"pbits", 1024}, {"qbits", 160}},
         false,
         1024,
         nullptr,
         0},
        {"DHX",
         0x07,
         {{"type", "fips186_2"}},
         {{"pbits", 1024}, {"qbits", 160}},
         false,
         1024,
         nullptr,
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + (c.strs.empty() ? "" : c.strs[0].second) + " " +
                     std::to_string(c.bits));
        EVP_KEYMGMT *km = fetch(c.type);
        Params p;
        for (const auto &s : c.strs)
            p.str(s.first, s.second);
        for (const auto &s : c.sizes)
            p.u(s.first, s.second);
        ParamsPtr arr = p.build();
        // DHX-only settings go through gen_set_params (gen_init applies the
        // DH rules).
        void *key = std::string(c.type) == "DHX" ? gen(km, c.selection, nullptr, arr.get())
                                                 : gen(km, c.selection, arr.get());
        ASSERT_NE(key, nullptr);
        const Exported e = export_kd(km, key, TSRN_KEYMGMT_SELECT_ALL);
        check_with_gmp(e, c.safe_prime);
        // The modulus must have exactly the requested length, so its top bit has to be set.
        EXPECT_EQ((int)mpz_sizeinbase(Mpz(e.at("p")).v, 2), c.bits);
        if (c.group != nullptr) {
            EXPECT_EQ(e.at("group"), c.group);
        }
        EXPECT_EQ(e.at("validate-legacy"), std::to_string(c.legacy));
        // The final argument 0 asks for the full check, not the quick one, over private key,
        // public key and domain parameters together.
        EXPECT_EQ(evp_keymgmt_validate(km, key, 0x07, 0), 1);
        // The key data is a DH object for both managers; only the type bits in its flags tell them
        // apart.
        EXPECT_EQ(DH_query_flags(static_cast<DH *>(key), DH_FLAG_TYPE_MASK),
                  std::string(c.type) == "DHX" ? DH_FLAG_TYPE_DHX : DH_FLAG_TYPE_DH);
        evp_keymgmt_free_data(km, key);
    }
}

// Parameters first, then keys on them, through the high-level API: the key
// generation takes the parameters as its template.
TEST_F(DhKeymgmt, ParamgenThenKeygenFromTemplate)
{
    Params p;
    p.str("type", "fips186_4").u("pbits", 1024).u("qbits", 160);
    // There is no key yet, so the context is made from the type name; the second one below is made
    // from the parameters.
    EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_name(libctx, "DHX", nullptr);
    ASSERT_EQ(EVP_PKEY_paramgen_init(pctx), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_params(pctx, p.build().get()), 1);
    EVP_PKEY *params = nullptr;
    ASSERT_EQ(EVP_PKEY_generate(pctx, &params), 1);
    EVP_PKEY_CTX_free(pctx);
    const Exported dom = export_pkey(params, TSRN_KEYMGMT_SELECT_DOMAIN_PARAMETERS);
    // Parameter generation must not produce a key pair along the way.
    EXPECT_EQ(dom.count("pub"), 0u);

    EVP_PKEY_CTX *kctx = EVP_PKEY_CTX_new_from_pkey(libctx, params, nullptr);
    ASSERT_EQ(EVP_PKEY_keygen_init(kctx), 1);
    EVP_PKEY *key = nullptr;
    ASSERT_EQ(EVP_PKEY_generate(kctx, &key), 1);
    EVP_PKEY_CTX_free(kctx);
    const Exported all = export_pkey(key, TSRN_KEYMGMT_SELECT_ALL);
    // Equal p and q show that key generation reused the template instead of generating new
    // parameters.
    EXPECT_EQ(all.at("p"), dom.at("p"));
    EXPECT_EQ(all.at("q"), dom.at("q"));
    // This is not a safe prime: the 160-bit q divides (p - 1) / 2, which is far longer and so
    // cannot be prime.
    check_with_gmp(all, false);
    EVP_KEYMGMT *km = fetch("DHX");
    // The template has no key pair, so only the domain parameters are compared.
    EXPECT_EQ(evp_keymgmt_match(km, keydata(params), keydata(key), 0x04), 1);
    EVP_PKEY_CTX *check = EVP_PKEY_CTX_new_from_pkey(libctx, key, nullptr);
    EXPECT_EQ(EVP_PKEY_param_check(check), 1);
    EXPECT_EQ(EVP_PKEY_param_check_quick(check), 1);
    EXPECT_EQ(EVP_PKEY_public_check(check), 1);
    EVP_PKEY_CTX_free(check);
    EVP_PKEY *copy = EVP_PKEY_dup(key);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(EVP_PKEY_compare(copy, key), 1);
    EVP_PKEY_free(copy);
    EVP_PKEY_free(key);
    EVP_PKEY_free(params);
}

TEST_F(DhKeymgmt, SelectionTable)
{
    EVP_KEYMGMT *km = fetch("DH");
    Params gp;
    gp.str("group", "ffdhe2048");
    void *key = gen(km, 0x07, gp.build().get());
    ASSERT_NE(key, nullptr);
    const Exported all = export_kd(km, key, TSRN_KEYMGMT_SELECT_ALL);
    Params ip;
    // The exported values are turned back into import parameters: the group name as text, the five
    // large numbers as big numbers and the remaining entries as integers. The import below thus
    // gets everything that the export produced.
    for (const auto &kv : all) {
        if (kv.first == "group")
            ip.str("group", kv.second);
        else if (kv.first == "p" || kv.first == "q" || kv.first == "g" || kv.first == "pub" ||
                 kv.first == "priv")
            ip.bn(kv.first.c_str(), kv.second);
        else
            ip.i(kv.first.c_str(), std::stoi(kv.second));
    }
    ParamsPtr arr = ip.build();
    // Selecting the private key also brings the public one, whereas 0x02 gives the public key
    // alone. A selection of 0 is refused in both directions.
    struct Case {
        int selection;
        int export_ok;
        std::vector<std::string> present, absent;
    } cases[] = {
        {0x01, 1, {"priv", "pub"}, {"p", "group"}},
        {0x02, 1, {"pub"}, {"priv", "p"}},
        {0x04, 1, {"p", "g", "q", "group", "gindex", "validate-pq"}, {"pub", "priv"}},
        {0x80, 1, {"p", "g", "group"}, {"pub", "priv"}},  // read as domain parameters
        {0x06, 1, {"p", "pub"}, {"priv"}},
        {0x87, 1, {"p", "pub", "priv"}, {}},
        {0x00, 0, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("selection " + std::to_string(c.selection));
        ExportCapture got;
        EXPECT_EQ(evp_keymgmt_export_data(km, key, c.selection, capture_cb, &got), c.export_ok);
        for (const std::string &k : c.present)
            EXPECT_EQ(got.values.count(k), 1u) << k;
        for (const std::string &k : c.absent)
            EXPECT_EQ(got.values.count(k), 0u) << k;
        // The list of importable types must be absent for exactly the selections that cannot be
        // exported.
        EXPECT_EQ(km->import_types(c.selection) == nullptr, c.export_ok == 0);

        void *fresh = evp_keymgmt_new_data(km, nullptr);
        // Each import receives the full set of parameters, so whatever the new key lacks was left
        // out by the selection.
        EXPECT_EQ(evp_keymgmt_import_data(km, fresh, c.selection, arr.get()), c.export_ok);
        if (c.export_ok) {
            // Domain parameters are always read; the keys only when selected.
            EXPECT_EQ(evp_keymgmt_has(km, fresh, 0x04), 1);
            EXPECT_EQ(evp_keymgmt_has(km, fresh, 0x01), (c.selection & 0x01) != 0 ? 1 : 0);
            // Either key bit brings in the public value: 0x01 and 0x02 both give 1, while 0x04 and
            // 0x80 give 0.
            EXPECT_EQ(evp_keymgmt_has(km, fresh, 0x02), (c.selection & 0x03) != 0 ? 1 : 0);
            // The domain bit is added because the parameters are read even when only key bits were
            // selected.
            EXPECT_EQ(evp_keymgmt_match(km, key, fresh, c.selection | 0x04), 1);
            EXPECT_EQ(evp_keymgmt_validate(km, fresh, c.selection, 1), 1);
        }
        evp_keymgmt_free_data(km, fresh);
    }

    // A domain import by name alone, and a name that is not a group.
    Params byname, bad;
    byname.str("group", "ffdhe3072");
    bad.str("group", "ffdhe1000");
    void *named = evp_keymgmt_new_data(km, nullptr);
    EXPECT_EQ(evp_keymgmt_import_data(km, named, 0x04, byname.build().get()), 1);
    int bits = 0;
    // The array points at bits, so the same query can be repeated after the refused import; bits
    // then shows the state of the key at that moment.
    TSRN_PARAM q[] = {TSRN_PARAM_construct_int("bits", &bits), TSRN_PARAM_construct_end()};
    EXPECT_EQ(evp_keymgmt_get_params(km, named, q), 1);
    EXPECT_EQ(bits, 3072);
    EXPECT_EQ(evp_keymgmt_import_data(km, named, 0x04, bad.build().get()), 0);
    EXPECT_EQ(evp_keymgmt_get_params(km, named, q), 1);
    EXPECT_EQ(bits, 3072);  // the refused import left the key as it was
    evp_keymgmt_free_data(km, named);

    // A refused public value leaves a key untouched, domain included.
    Params broken;
    // The group is valid but differs from the ffdhe2048 of the key. Had it been applied before the
    // public value was refused, the full match below would fail.
    broken.str("group", "ffdhe4096").str("pub", "not a number");
    // The import goes into a copy, which leaves the original for the comparison.
    void *kept = evp_keymgmt_dup_data(km, key, 0x07);
    EXPECT_EQ(evp_keymgmt_import_data(km, kept, 0x07, broken.build().get()), 0);
    EXPECT_EQ(evp_keymgmt_match(km, key, kept, 0x07), 1);
    evp_keymgmt_free_data(km, kept);
    evp_keymgmt_free_data(km, key);
    ERR_clear_error();
}

TEST_F(DhKeymgmt, GenerationSettingsPerType)
{
    EVP_KEYMGMT *dh = fetch("DH"), *dhx = fetch("DHX");
    // Most settings appear for both types with opposite results. The qbits setting is refused for
    // DHX at initialisation but accepted afterwards, because initialisation follows the DH rules
    // for either type.
    struct Case {
        bool dhx;
        bool at_init;  // given to gen_init rather than gen_set_params
        const char *key;
        const char *text;  // UTF-8 value, or null for the integer 160
        int ok;
        int reason;
        const char *data;
    } cases[] = {
        {false, false, "type", "fips186_4", 0, ERR_R_PASSED_INVALID_ARGUMENT, ""},
        {true, false, "type", "fips186_4", 1, 0, ""},
        {true, false, "type", "generator", 0, ERR_R_PASSED_INVALID_ARGUMENT, ""},
        {false, false, "type", "default", 1, 0, ""},
        {false, false, "group", "ffdhe1000", 0, ERR_R_PASSED_INVALID_ARGUMENT, ""},
        {false, false, "qbits", nullptr, 0, ERR_R_UNSUPPORTED, "param qbits is unsupported"},
        {true, true, "qbits", nullptr, 0, ERR_R_UNSUPPORTED, "param qbits is unsupported"},
        {true, false, "qbits", nullptr, 1, 0, ""},
        {true, false, "safeprime-generator", nullptr, 0, ERR_R_UNSUPPORTED,
         "param safeprime-generator is unsupported"},
        {false, false, "safeprime-generator", nullptr, 1, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.dhx ? "DHX " : "DH ") + c.key + (c.at_init ? " at init" : ""));
        EVP_KEYMGMT *km = c.dhx ? dhx : dh;
        Params p;
        if (c.text != nullptr)
            p.str(c.key, c.text);
        else
            p.i(c.key, 160);
        ParamsPtr arr = p.build();
        ERR_clear_error();
        if (c.at_init) {
            // The row given at initialisation expects a refusal, so null comes back and there is
            // no context to clean up.
            EXPECT_EQ(evp_keymgmt_gen_init(km, 0x07, arr.get()) != nullptr, c.ok == 1);
        } else {
            // The context starts without parameters, so a refusal can only come from the setting
            // under test.
            void *g = evp_keymgmt_gen_init(km, 0x07, nullptr);
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(evp_keymgmt_gen_set_params(km, g, arr.get()), c.ok);
            evp_keymgmt_gen_cleanup(km, g);
        }
        const LastError e = take_error();
        if (c.reason != 0) {
            EXPECT_EQ(e.lib, ERR_LIB_PROV);
            // The expected reason is packed and unpacked again so that it has the same form as a
            // reason taken from a queued error.
            EXPECT_EQ(e.reason, ERR_GET_REASON(ERR_PACK(ERR_LIB_PROV, 0, c.reason)));
            EXPECT_EQ(e.data, c.data);
        }
    }
    // The bit 0x80 is enough to import or export domain parameters but not to start a generation.
    EXPECT_EQ(evp_keymgmt_gen_init(dh, 0x80, nullptr), nullptr);

    // No named group for 3000 bits.
    Params odd;
    odd.str("type", "group").u("pbits", 3000);
    // The odd size passes initialisation; the missing group shows only when the key is generated,
    // so the context exists and must be cleaned up.
    void *g = evp_keymgmt_gen_init(dh, 0x03, odd.build().get());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(evp_keymgmt_gen(dh, g, nullptr, nullptr), nullptr);
    evp_keymgmt_gen_cleanup(dh, g);

    // The domain bit alone gives parameters without a key pair.
    Params dom;
    dom.str("group", "modp_2048");
    void *params_only = gen(dh, 0x04, dom.build().get());
    ASSERT_NE(params_only, nullptr);
    EXPECT_EQ(evp_keymgmt_has(dh, params_only, 0x04), 1);
    EXPECT_EQ(evp_keymgmt_has(dh, params_only, 0x02), 0);
    evp_keymgmt_free_data(dh, params_only);

    // The DHX manager has to name the exchange because it differs from its own name; the DH
    // manager provides no such function.
    EXPECT_STREQ(dhx->query_operation_name(TSRN_OP_KEYEXCH), "DH");
    EXPECT_EQ(dh->query_operation_name, nullptr);
}

TEST_F(DhKeymgmt, ParamsChecksAndAdoption)
{
    EVP_KEYMGMT *dh = fetch("DH"), *dhx = fetch("DHX");
    void *empty = evp_keymgmt_new_data(dh, nullptr);
    int bits = 0, sec = 0;
    TSRN_PARAM q[] = {TSRN_PARAM_construct_int("bits", &bits),
                      TSRN_PARAM_construct_int("security-bits", &sec), TSRN_PARAM_construct_end()};
    // The query succeeds on a key without parameters and reports -1 for both sizes, so callers
    // have to look at the values as well as the result.
    EXPECT_EQ(evp_keymgmt_get_params(dh, empty, q), 1);
    EXPECT_EQ(bits, -1);
    EXPECT_EQ(sec, -1);
    // Nothing is asked for, so even an empty key has it.
    EXPECT_EQ(evp_keymgmt_has(dh, empty, 0x00), 1);
    EXPECT_EQ(evp_keymgmt_has(dh, empty, 0x04), 0);
    EXPECT_EQ(evp_keymgmt_validate(dh, empty, 0x02, 0), 0);

    Params gp;
    gp.str("group", "ffdhe2048");
    void *a = gen(dh, 0x03, gp.build().get()), *b = gen(dh, 0x03, gp.build().get());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    unsigned char enc[256];
    TSRN_PARAM e[] = {TSRN_PARAM_construct_octet_string("encoded-pub-key", enc, sizeof(enc)),
                      TSRN_PARAM_construct_end()};
    ASSERT_EQ(evp_keymgmt_get_params(dh, a, e), 1);
    // The encoded value is as long as the modulus, 2048 / 8 = 256 bytes.
    EXPECT_EQ(e[0].return_size, 256u);
    // The encoded form moves a public key onto another key of the group.
    TSRN_PARAM s[] = {TSRN_PARAM_construct_octet_string("encoded-pub-key", enc, 256),
                      TSRN_PARAM_construct_end()};
    EXPECT_EQ(evp_keymgmt_match(dh, a, b, 0x02), 0);
    // Only the public half of b is replaced; its private key stays, which is why the pair check
    // fails two lines below.
    EXPECT_EQ(evp_keymgmt_set_params(dh, b, s), 1);
    EXPECT_EQ(evp_keymgmt_match(dh, a, b, 0x02), 1);
    EXPECT_EQ(evp_keymgmt_validate(dh, b, 0x03, 0), 0);  // b's private key no longer pairs

    // Checks: quick and full domain checks, a public value out of range.
    EXPECT_EQ(evp_keymgmt_validate(dh, a, 0x04, 1), 1);
    EXPECT_EQ(evp_keymgmt_validate(dh, a, 0x04, 0), 1);
    Params one;
    one.str("group", "ffdhe2048").bn("pub", "1");
    void *weak = evp_keymgmt_new_data(dh, nullptr);
    // The import does not check the range, so a public value of 1 gets in and is refused only by
    // the validation.
    ASSERT_EQ(evp_keymgmt_import_data(dh, weak, 0x06, one.build().get()), 1);
    EXPECT_EQ(evp_keymgmt_validate(dh, weak, 0x02, 0), 0);
    ERR_clear_error();

    // Adoption checks the key type; load does not.
    auto adopt = [&](EVP_KEYMGMT *km, void *obj) {
        // The parameter carries the address of the object pointer, so the new-data call receives
        // the object itself and not a copy.
        TSRN_PARAM p[] = {TSRN_PARAM_construct_octet_ptr("legacy-object", &obj, sizeof(obj)),
                          TSRN_PARAM_construct_end()};
        return evp_keymgmt_new_data(km, p);
    };
    void *same = adopt(dh, a);
    EXPECT_EQ(same, a);
    // Adoption took a reference of its own, which is released here; the object stays valid for the
    // uses of a that follow.
    evp_keymgmt_free_data(dh, same);
    // The DHX manager does not take over a DH object: it returns a different, new one of its own
    // type.
    void *other = adopt(dhx, a);
    EXPECT_NE(other, a);
    EXPECT_EQ(DH_query_flags(static_cast<DH *>(other), DH_FLAG_TYPE_MASK), DH_FLAG_TYPE_DHX);
    evp_keymgmt_free_data(dhx, other);
    void *ref = weak;
    // A reference of the wrong size is refused and the caller's pointer is left alone.
    EXPECT_EQ(evp_keymgmt_load(dhx, &ref, sizeof(ref) + 1), nullptr);
    EXPECT_EQ(ref, weak);
    EXPECT_EQ(evp_keymgmt_load(dhx, &ref, sizeof(ref)), weak);
    // A successful load takes the object out of ref, so ownership moves to the returned pointer.
    // That is the same object as weak, which is therefore freed once, in the loop below.
    EXPECT_EQ(ref, nullptr);

    for (void *k : {empty, a, b, weak})
        evp_keymgmt_free_data(dh, k);
}

}  // namespace
