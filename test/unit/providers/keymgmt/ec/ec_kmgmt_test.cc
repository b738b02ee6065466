// The "EC", "SM2" and "curveSM2" key managers: generation on named curves
// with round trips through export and import, the selection rules of import
// and export, the generation settings (DHKEM keying material, point format,
// cofactor mode, group check), the reported parameters and the refusals.
#include "ec_kmgmt_util.h"
#include "crypto/ec.h"
#include "tessarn/ec.h"

namespace {

using namespace kmtest;

constexpr int kDomain = TSRN_KEYMGMT_SELECT_DOMAIN_PARAMETERS;
constexpr int kAll = TSRN_KEYMGMT_SELECT_ALL;

class EcKeymgmt : public KeymgmtTest {
  protected:
    // Generates on a named group with further settings. The chained setters return a reference to
    // the Params object, so callers wrap them in std::move to bind to the rvalue parameter.
    void *gen_on(EVP_KEYMGMT *km, const char *group, int selection, Params &&extra = Params())
    {
        extra.str("group", group);
        // p owns the array and has to stay in scope until gen has returned.
        ParamsPtr p = extra.build();
        return gen(km, selection, p.get());
    }
    EVP_PKEY *fromdata(const char *type, int selection, const TSRN_PARAM *params)
    {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(libctx, type, nullptr);
        EVP_PKEY *pkey = nullptr;
        if (ctx == nullptr || EVP_PKEY_fromdata_init(ctx) != 1 ||
            EVP_PKEY_fromdata(ctx, &pkey, selection, const_cast<TSRN_PARAM *>(params)) != 1)
            pkey = nullptr;
        EVP_PKEY_CTX_free(ctx);
        return pkey;
    }
    // Imports into a fresh key of km; the key (or null when refused).
    void *import(EVP_KEYMGMT *km, int selection, const TSRN_PARAM *params)
    {
        // The new key is the target of the import; on success it passes to the caller, on refusal
        // it is freed here.
        void *kd = evp_keymgmt_new_data(km, nullptr);
        if (kd != nullptr && evp_keymgmt_import_data(km, kd, selection, params) == 1)
            return kd;
        evp_keymgmt_free_data(km, kd);
        return nullptr;
    }
    // A fresh key imported from what kd exports under selection.
    void *reimport(EVP_KEYMGMT *km, void *kd, int selection)
    {
        // The callback is a lambda without captures so that it converts to a plain function
        // pointer; everything it needs travels through this struct.
        struct Arg {
            EcKeymgmt *self;
            EVP_KEYMGMT *km;
            int selection;
            void *out;
        } arg{this, km, selection, nullptr};
        auto cb = [](const TSRN_PARAM params[], void *a) {
            auto *x = static_cast<Arg *>(a);
            // The import runs inside the callback, while the exported array is at hand.
            x->out = x->self->import(x->km, x->selection, params);
            // A refused import returns 0, which makes the export fail as well, so the caller of
            // reimport sees one null for either cause.
            return x->out != nullptr ? 1 : 0;
        };
        // If the export fails after the callback has produced a key, that key is still owned here
        // and must be freed.
        if (evp_keymgmt_export_data(km, kd, selection, cb, &arg) != 1) {
            evp_keymgmt_free_data(km, arg.out);
            return nullptr;
        }
        return arg.out;
    }
    // The key data of these managers is an EC_KEY, which lets the tests look at fields that the
    // key manager interface does not report.
    static const EC_KEY *ec(void *kd) { return static_cast<const EC_KEY *>(kd); }
};

TEST_F(EcKeymgmt, NamesFetchAndReportOperations)
{
    // The first name in a row is the one the key manager must report whichever alias or object
    // identifier fetched it. A null operation name means that the manager gives no answer of its
    // own.
    struct Row {
        std::vector<const char *> names;
        const char *exch, *sig;
    } rows[] = {
        {{"EC", "id-ecPublicKey", "1.2.840.10045.2.1"}, "ECDH", "ECDSA"},
        {{"SM2", "1.2.156.10197.1.301"}, nullptr, "SM2"},
        {{"curveSM2"}, "ECDH", nullptr},
    };
    for (const Row &r : rows)
        for (const char *name : r.names) {
            SCOPED_TRACE(name);
            EVP_KEYMGMT *km = fetch(name);
            ASSERT_NE(km, nullptr);
            // Fetching "1.2.840.10045.2.1", for example, must still yield a manager called "EC".
            EXPECT_STREQ(EVP_KEYMGMT_get0_name(km), r.names[0]);
            const char *exch = evp_keymgmt_util_query_operation_name(km, TSRN_OP_KEYEXCH);
            const char *sig = evp_keymgmt_util_query_operation_name(km, TSRN_OP_SIGNATURE);
            // Without an answer of the key manager its own name stands.
            EXPECT_STREQ(exch, r.exch == nullptr ? r.names[0] : r.exch);
            EXPECT_STREQ(sig, r.sig == nullptr ? r.names[0] : r.sig);
        }
}

// Keys generated on several curves export in full, import again into an
// equal key, pass every check and report their sizes.
TEST_F(EcKeymgmt, GeneratedKeysRoundTrip)
{
    // priv_len is the byte length of the group order, rounded up: 521 bits need 66 bytes and 192
    // bits need 24.
    struct Case {
        const char *type, *group;
        int bits, security_bits;
        size_t priv_len;
        const char *digest;
    } cases[] = {
        {"EC", "P-256", 256, 128, 32, "SHA256"},
        {"EC", "secp384r1", 384, 192, 48, "SHA256"},
        {"EC", "P-521", 521, 256, 66, "SHA256"},
        {"EC", "secp256k1", 256, 128, 32, "SHA256"},
        {"EC", "brainpoolP256r1", 256, 128, 32, "SHA256"},
        {"EC", "prime192v1", 192, 80, 24, "SHA256"},
        {"SM2", "SM2", 256, 128, 32, "SM3"},
        {"curveSM2", "SM2", 256, 128, 32, "SM3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.group);
        EVP_KEYMGMT *km = fetch(c.type);
        // 0x03 asks for a key pair without the domain bit; the group comes from the "group"
        // parameter that gen_on adds.
        void *kd = gen_on(km, c.group, 0x03);
        ASSERT_NE(kd, nullptr);
        Exported e = export_kd(km, kd, kAll);
        EXPECT_EQ(e.count("pub"), 1u);
        EXPECT_EQ(e.count("group"), 1u);
        // None of these settings was passed to the generation, so the four values are the
        // defaults.
        EXPECT_EQ(e["point-format"], "uncompressed");
        EXPECT_EQ(e["encoding"], "named_curve");
        EXPECT_EQ(e["use-cofactor-flag"], "0");
        EXPECT_EQ(e["group-check"], "default");
        EXPECT_EQ(evp_keymgmt_validate(km, kd, kAll, TSRN_KEYMGMT_VALIDATE_FULL_CHECK), 1);

        // The private value is reported at the order's full byte length.
        unsigned char priv[80];
        // The buffer is larger than the longest scalar here (66 bytes), so return_size shows the
        // length chosen by the key manager and not the buffer's. The "bits" entry is a placeholder
        // until its variable is declared below.
        TSRN_PARAM gp[] = {TSRN_PARAM_construct_BN("priv", priv, sizeof(priv)),
                           TSRN_PARAM_construct_int("bits", nullptr),
                           TSRN_PARAM_construct_end()};
        int bits = 0, secbits = 0;
        char digest[16] = "";
        gp[1] = TSRN_PARAM_construct_int("bits", &bits);
        TSRN_PARAM more[] = {TSRN_PARAM_construct_int("security-bits", &secbits),
                             TSRN_PARAM_construct_utf8_string("default-digest", digest,
                                                              sizeof(digest)),
                             TSRN_PARAM_construct_end()};
        ASSERT_EQ(evp_keymgmt_get_params(km, kd, gp), 1);
        ASSERT_EQ(evp_keymgmt_get_params(km, kd, more), 1);
        EXPECT_EQ(gp[0].return_size, c.priv_len);
        EXPECT_EQ(bits, c.bits);
        EXPECT_EQ(secbits, c.security_bits);
        EXPECT_STREQ(digest, c.digest);

        // Everything the export gives imports into an equal key.
        void *copy = reimport(km, kd, kAll);
        ASSERT_NE(copy, nullptr);
        // Matching under kAll compares the key parts as well as the group, so a copy that lost or
        // changed either would show here.
        EXPECT_EQ(evp_keymgmt_match(km, kd, copy, kAll), 1);
        EXPECT_EQ(evp_keymgmt_validate(km, copy, kAll, TSRN_KEYMGMT_VALIDATE_FULL_CHECK), 1);
        evp_keymgmt_free_data(km, copy);
        evp_keymgmt_free_data(km, kd);
    }
}


// Import always takes the domain parameters; EC refuses the SM2 curve and
// SM2 takes nothing else; export needs the public bit beside the private.
TEST_F(EcKeymgmt, SelectionAndCurveRules)
{
    EVP_KEYMGMT *ec_km = fetch("EC");
    EVP_KEYMGMT *sm2_km = fetch("SM2");
    void *p256 = gen_on(ec_km, "P-256", 0x03);
    void *sm2 = gen_on(sm2_km, "SM2", 0x03);
    ASSERT_NE(p256, nullptr);
    ASSERT_NE(sm2, nullptr);
    Exported pe = export_kd(ec_km, p256, kAll);
    // The public point as octets with its group name and no private value; it is used after the
    // table for an import that must succeed.
    Params pub_only;
    pub_only.str("group", "P-256").oct("pub", unhex(pe["pub"]));
    ParamsPtr pp = pub_only.build();
    // km is the importing manager and src the key to export; ok says whether the import must be
    // accepted.
    struct Case {
        EVP_KEYMGMT *km;
        void *src;
        int selection;
        bool ok;
    } imports[] = {
        {ec_km, p256, kPub, false},         // no domain bit
        {ec_km, p256, kPub | kDomain, true},
        {ec_km, sm2, kAll, false},           // SM2 curve into EC
        {sm2_km, p256, kAll, false},         // P-256 into SM2
        {sm2_km, sm2, kAll, true},
    };
    for (const Case &c : imports) {
        SCOPED_TRACE(c.selection);
        void *out = evp_keymgmt_new_data(c.km, nullptr);
        ASSERT_NE(out, nullptr);
        ExportCapture cap;
        struct Arg {
            EVP_KEYMGMT *km;
            void *out;
            int selection;
            int result;
        } arg{c.km, out, c.selection, -1};
        // The source is exported by its own manager and always in full, so a refusal can only come
        // from the importing side and the row's selection.
        EVP_KEYMGMT *src_km = c.src == p256 ? ec_km : sm2_km;
        ASSERT_EQ(evp_keymgmt_export_data(
                      src_km, c.src, kAll,
                      [](const TSRN_PARAM params[], void *a) {
                          auto *x = static_cast<Arg *>(a);
                          // The import result is kept in the struct while the callback returns 1,
                          // so the export succeeds even when the import is refused. In reimport
                          // the two results are tied together instead.
                          x->result = evp_keymgmt_import_data(x->km, x->out, x->selection, params);
                          return 1;
                      },
                      &arg),
                  1);
        EXPECT_EQ(arg.result == 1, c.ok);
        // The target belongs to the test whether or not the import filled it.
        evp_keymgmt_free_data(c.km, out);
    }
    // A public key alone with its group, under the public and domain bits.
    void *k = import(ec_km, kPub | kDomain, pp.get());
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(evp_keymgmt_has(ec_km, k, kPub | kDomain), 1);
    // The private half was neither selected nor present, so the key must not claim to have one.
    EXPECT_EQ(evp_keymgmt_has(ec_km, k, kPriv), 0);
    evp_keymgmt_free_data(ec_km, k);

    ExportCapture cap;
    // The private bit without the public one is refused, and so is the public bit without the
    // domain one on the next line. The DSA manager accepts a key part without its parameters; this
    // one does not.
    EXPECT_EQ(evp_keymgmt_export_data(ec_km, p256, kPriv | kDomain, capture_cb, &cap), 0);
    EXPECT_EQ(evp_keymgmt_export_data(ec_km, p256, kPub, capture_cb, &cap), 0);
    // Both refusals come before the callback has run, so no partial key reaches the receiver.
    EXPECT_EQ(cap.calls, 0);

    // A key pair without its public point exports "priv" alone.
    EC_KEY *bare = EC_KEY_dup(ec(p256));
    // The point is removed directly in the struct. The field must be null afterwards, or
    // EC_KEY_free would release the same point again.
    EC_POINT_free(bare->pub_key);
    bare->pub_key = nullptr;
    Exported be = export_kd(ec_km, bare, kAll);
    EXPECT_EQ(be.count("pub"), 0u);
    // The missing point must not stop the export or change the private value; only "pub" is left
    // out.
    EXPECT_EQ(be["priv"], pe["priv"]);
    EC_KEY_free(bare);

    // dup needs the domain bit for any key part.
    void *full = evp_keymgmt_dup_data(ec_km, p256, 0x07);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(evp_keymgmt_match(ec_km, full, p256, kAll), 1);
    EXPECT_EQ(evp_keymgmt_has(ec_km, full, 0x07), 1);
    evp_keymgmt_free_data(ec_km, full);
    // 0x03 selects both key halves but no group, and the duplicate is refused as a whole instead
    // of coming back without one.
    EXPECT_EQ(evp_keymgmt_dup_data(ec_km, p256, 0x03), nullptr);
    ERR_clear_error();
    evp_keymgmt_free_data(ec_km, p256);
    evp_keymgmt_free_data(sm2_km, sm2);
}

// A scalar with leading zero bytes is still reported at 32 bytes.
TEST_F(EcKeymgmt, ShortScalarIsPadded)
{
    EVP_KEYMGMT *km = fetch("EC");
    Params p;
    // 32 bytes of input whose value is only 0x12345, so 29 of them are leading zeros.
    p.str("group", "P-256").bn("priv", "0000000000000000000000000000000000000000000000000000000000012345");
    ParamsPtr pp = p.build();
    void *k = import(km, kPriv | kDomain, pp.get());
    ASSERT_NE(k, nullptr);
    Exported e = export_kd(km, k, kAll);
    // The export gives the bare number, three bytes, in contrast to the fixed width that
    // get_params reports below.
    EXPECT_EQ(e["priv"], "012345");
    unsigned char buf[40];
    TSRN_PARAM gp[] = {TSRN_PARAM_construct_BN("priv", buf, sizeof(buf)),
                       TSRN_PARAM_construct_end()};
    ASSERT_EQ(evp_keymgmt_get_params(km, k, gp), 1);
    // The order of P-256 has 256 bits, hence 32 bytes; the buffer has 40, so this is not simply
    // its size.
    EXPECT_EQ(gp[0].return_size, 32u);
    // Only the group and the private value were given, yet the check over the whole key must pass.
    EXPECT_EQ(evp_keymgmt_validate(km, k, kAll, 0), 1);
    evp_keymgmt_free_data(km, k);
}

TEST_F(EcKeymgmt, RepeatedParameters)
{
    EVP_KEYMGMT *km = fetch("EC");
    Params twice;
    // Both names are valid curves, so it is the repetition that is refused and not a bad value.
    twice.str("group", "P-256").str("group", "P-384");
    ParamsPtr tp = twice.build();
    EXPECT_EQ(evp_keymgmt_gen_init(km, 0x03, tp.get()), nullptr);
    LastError e = take_error();
    EXPECT_EQ(e.reason, PROV_R_REPEATED_PARAMETER);
    EXPECT_EQ(e.data, "param group is repeated");
    // Import reads the same array and must refuse it with the same message as the generation
    // settings.
    EXPECT_EQ(import(km, kAll, tp.get()), nullptr);
    EXPECT_EQ(take_error().data, "param group is repeated");

    // The first "point-format" counts, the later ones are ignored.
    Params forms;
    // "bogus" is no valid format and would be refused if it were read, so a successful import
    // shows that reading stopped at the first entry.
    forms.str("group", "P-256").str("point-format", "compressed").str("point-format", "bogus");
    ParamsPtr fp = forms.build();
    void *k = import(km, kDomain, fp.get());
    ASSERT_NE(k, nullptr);
    // The format is read from the group, as this import brought domain parameters and no key.
    EXPECT_EQ(EC_GROUP_get_point_conversion_form(EC_KEY_get0_group(ec(k))), EC_FORM_COMPRESSED);
    evp_keymgmt_free_data(km, k);
}

TEST_F(EcKeymgmt, GenerationSettings)
{
    EVP_KEYMGMT *km = fetch("EC");
    // An empty selection leaves nothing to generate and is refused at init.
    EXPECT_EQ(evp_keymgmt_gen_init(km, 0, nullptr), nullptr);

    // Domain parameters only: a group, no key pair.
    void *dom = gen_on(km, "P-256", kDomain);
    ASSERT_NE(dom, nullptr);
    EXPECT_EQ(evp_keymgmt_has(km, dom, kDomain), 1);
    EXPECT_EQ(evp_keymgmt_has(km, dom, kPub), 0);
    EXPECT_EQ(evp_keymgmt_has(km, dom, kPriv), 0);
    // ... which has no public key to report.
    unsigned char buf[100];
    TSRN_PARAM ep[] = {TSRN_PARAM_construct_octet_string("encoded-pub-key", buf, sizeof(buf)),
                       TSRN_PARAM_construct_end()};
    // The request fails with an error instead of returning success with an empty value.
    EXPECT_EQ(evp_keymgmt_get_params(km, dom, ep), 0);
    EXPECT_EQ(take_error().reason, PROV_R_NOT_A_PUBLIC_KEY);

    // A generated key pair is always uncompressed.
    void *kp = gen_on(km, "P-256", 0x03, std::move(Params().str("point-format", "compressed")));
    ASSERT_NE(kp, nullptr);
    // The requested "compressed" is accepted without an error but does not reach the finished key.
    EXPECT_EQ(EC_KEY_get_conv_form(ec(kp)), EC_FORM_UNCOMPRESSED);

    // The template's group, with the context's encoding.
    void *g = evp_keymgmt_gen_init(km, 0x03, Params().str("encoding", "explicit").build().get());
    ASSERT_NE(g, nullptr);
    // A key with nothing but a group is enough as a template; dom has neither half of a key pair.
    ASSERT_EQ(evp_keymgmt_gen_set_template(km, g, dom), 1);
    void *from_template = evp_keymgmt_gen(km, g, nullptr, nullptr);
    // The context goes before the key is examined, so the generated key must not depend on it.
    evp_keymgmt_gen_cleanup(km, g);
    ASSERT_NE(from_template, nullptr);
    // The group comes from the template, while the encoding was set on the context and must win
    // over the template's.
    EXPECT_EQ(export_kd(km, from_template, kAll)["encoding"], "explicit");
    EXPECT_EQ(evp_keymgmt_match(km, from_template, dom, kDomain), 1);
    evp_keymgmt_free_data(km, from_template);

    // No group at all.
    g = evp_keymgmt_gen_init(km, 0x03, nullptr);
    // Init cannot refuse a missing group, since a template may still supply one; the error appears
    // at generation.
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(evp_keymgmt_gen(km, g, nullptr, nullptr), nullptr);
    EXPECT_EQ(take_error().reason, PROV_R_NO_PARAMETERS_SET);
    evp_keymgmt_gen_cleanup(km, g);

    // Cofactor mode: only 0 and 1; no effect on a curve of cofactor 1.
    EXPECT_EQ(gen_on(km, "P-256", 0x03, std::move(Params().i("use-cofactor-flag", 2))), nullptr);
    void *cf = gen_on(km, "P-256", 0x03, std::move(Params().i("use-cofactor-flag", 1)));
    ASSERT_NE(cf, nullptr);
    // P-256 has cofactor 1, where multiplying by it changes nothing, so the setting is accepted
    // but the flag stays off and the export says "0".
    EXPECT_EQ(EC_KEY_get_flags(ec(cf)) & EC_KEY_FLAG_COFACTOR_ECDH, 0);
    EXPECT_EQ(export_kd(km, cf, kAll)["use-cofactor-flag"], "0");
    evp_keymgmt_free_data(km, cf);

    // Group checks by name.
    void *nist = gen_on(km, "P-256", 0x03, std::move(Params().str("group-check", "named-nist")));
    ASSERT_NE(nist, nullptr);
    EXPECT_EQ(export_kd(km, nist, kAll)["group-check"], "named-nist");
    // P-256 is a NIST curve and so passes the check it was generated with.
    EXPECT_EQ(evp_keymgmt_validate(km, nist, kDomain, 0), 1);
    evp_keymgmt_free_data(km, nist);
    EXPECT_EQ(gen_on(km, "P-256", 0x03, std::move(Params().str("group-check", "bogus"))),
              nullptr);
    void *k1 = gen_on(km, "secp256k1", 0x03, std::move(Params().str("group-check", "named-nist")));
    // secp256k1 is a named curve but not a NIST one. Generation does not apply the group check, so
    // the key is made and only the validation below refuses it.
    ASSERT_NE(k1, nullptr);
    EXPECT_EQ(evp_keymgmt_validate(km, k1, kDomain, 0), 0);
    evp_keymgmt_free_data(km, k1);
    ERR_clear_error();

    evp_keymgmt_free_data(km, kp);
    evp_keymgmt_free_data(km, dom);
}

// "dhkem-ikm": deterministic on curves with a DHKEM suite, refused when too
// short or on other curves, ignored when empty.
TEST_F(EcKeymgmt, DhkemKeyingMaterial)
{
    EVP_KEYMGMT *km = fetch("EC");
    // 32 bytes is the least that P-256 accepts, and 31 falls just short of it.
    const Bytes ikm32(32, 0x5a), ikm31(31, 0x5a);
    Exported first;
    // Two generations from the same material: the first round keeps its export and the second must
    // arrive at the same private value.
    for (int round = 0; round < 2; round++) {
        void *k = gen_on(km, "P-256", 0x03, std::move(Params().oct("dhkem-ikm", ikm32)));
        ASSERT_NE(k, nullptr);
        Exported e = export_kd(km, k, kAll);
        if (round == 0)
            first = e;
        else
            EXPECT_EQ(e["priv"], first["priv"]);
        EXPECT_EQ(evp_keymgmt_validate(km, k, kAll, 0), 1);
        evp_keymgmt_free_data(km, k);
    }
    EXPECT_EQ(gen_on(km, "P-256", 0x03, std::move(Params().oct("dhkem-ikm", ikm31))), nullptr);
    LastError e = take_error();
    EXPECT_EQ(e.reason, PROV_R_INVALID_INPUT_LENGTH);
    // The message carries both the given length and the minimum, so its text is part of what is
    // checked.
    EXPECT_EQ(e.data, "ikm length is :31, should be at least 32");
    // This material is long enough for P-256, so here it is the curve that causes the refusal.
    EXPECT_EQ(gen_on(km, "secp256k1", 0x03, std::move(Params().oct("dhkem-ikm", ikm32))),
              nullptr);
    ERR_clear_error();
    void *r1 = gen_on(km, "P-256", 0x03, std::move(Params().oct("dhkem-ikm", Bytes())));
    void *r2 = gen_on(km, "P-256", 0x03, std::move(Params().oct("dhkem-ikm", Bytes())));
    ASSERT_NE(r1, nullptr);
    ASSERT_NE(r2, nullptr);
    // If the empty string were used as keying material, both keys would be equal; differing
    // private values show that the normal random generation ran.
    EXPECT_EQ(evp_keymgmt_match(km, r1, r2, kPriv), 0);
    evp_keymgmt_free_data(km, r1);
    evp_keymgmt_free_data(km, r2);
}

// get_params: the point in three forms and the size answers.
TEST_F(EcKeymgmt, ReportedParameters)
{
    EVP_KEYMGMT *km = fetch("EC");
    void *k = gen_on(km, "P-384", 0x03);
    ASSERT_NE(k, nullptr);
    // A null buffer of size 0 asks for the length alone; the call succeeds and only return_size is
    // set.
    TSRN_PARAM size_q[] = {TSRN_PARAM_construct_octet_string("encoded-pub-key", nullptr, 0),
                           TSRN_PARAM_construct_end()};
    ASSERT_EQ(evp_keymgmt_get_params(km, k, size_q), 1);
    // One format byte and two 48-byte coordinates: 1 + 2 * 48 = 97.
    EXPECT_EQ(size_q[0].return_size, 97u);
    // small is one byte short of a point, for the refusal further down.
    unsigned char enc[97], pub[97], small[96];
    unsigned char qx[48], qy[48];
    // cat starts at -1 because the expected answer is 0, which an untouched variable must not
    // imitate.
    int max_size = 0, degree = 0, cat = -1;
    TSRN_PARAM gp[] = {TSRN_PARAM_construct_octet_string("encoded-pub-key", enc, sizeof(enc)),
                       TSRN_PARAM_construct_octet_string("pub", pub, sizeof(pub)),
                       TSRN_PARAM_construct_BN("qx", qx, sizeof(qx)),
                       TSRN_PARAM_construct_BN("qy", qy, sizeof(qy)),
                       TSRN_PARAM_construct_int("max-size", &max_size),
                       TSRN_PARAM_construct_int("field-degree", &degree),
                       TSRN_PARAM_construct_int("security-category", &cat),
                       TSRN_PARAM_construct_end()};
    ASSERT_EQ(evp_keymgmt_get_params(km, k, gp), 1);
    // "pub" and "encoded-pub-key" agree here because the key is still in its uncompressed form.
    EXPECT_EQ(Bytes(enc, enc + 97), Bytes(pub, pub + 97));
    // 4 is the leading byte of an uncompressed point.
    EXPECT_EQ(enc[0], 4);
    // The largest signature over a 384-bit order: each INTEGER has 49 bytes with the sign byte, 51
    // with its header, two make 102, and the SEQUENCE header brings 104.
    EXPECT_EQ(max_size, 104);
    EXPECT_EQ(degree, 384);
    EXPECT_EQ(cat, 0);
    TSRN_PARAM too_small[] = {
        TSRN_PARAM_construct_octet_string("encoded-pub-key", small, sizeof(small)),
        TSRN_PARAM_construct_end()};
    // A buffer that is too short makes the call fail; the point is not cut to fit.
    EXPECT_EQ(evp_keymgmt_get_params(km, k, too_small), 0);
    ERR_clear_error();

    // set_params: a compressed encoded point, the public key left out of
    // encodings, and a group check.
    EC_KEY_set_conv_form(const_cast<EC_KEY *>(ec(k)), EC_FORM_COMPRESSED);
    // A compressed point is one format byte and the x coordinate: 1 + 48 = 49.
    unsigned char comp[49];
    TSRN_PARAM cp[] = {TSRN_PARAM_construct_octet_string("pub", comp, sizeof(comp)),
                       TSRN_PARAM_construct_end()};
    ASSERT_EQ(evp_keymgmt_get_params(km, k, cp), 1);
    EXPECT_EQ(cp[0].return_size, 49u);
    // A group without any key, so the public key it holds later can only have come from
    // set_params.
    void *other = gen_on(km, "P-384", kDomain);
    Params sp;
    sp.oct("encoded-pub-key", Bytes(comp, comp + 49)).i("include-public", 0).str("group-check",
                                                                                "named");
    ParamsPtr spp = sp.build();
    ASSERT_EQ(evp_keymgmt_set_params(km, other, spp.get()), 1);
    // The 49 compressed bytes must decode to the same point as k's, with y recovered from x and
    // the format byte.
    EXPECT_EQ(evp_keymgmt_match(km, other, k, kPub | kDomain), 1);
    Exported e = export_kd(km, other, kAll);
    EXPECT_EQ(e["include-public"], "0");
    EXPECT_EQ(e["group-check"], "named");
    // An unknown format name is refused here too, and not ignored.
    EXPECT_EQ(evp_keymgmt_set_params(km, other, Params().str("point-format", "bogus").build().get()),
              0);
    ERR_clear_error();
    evp_keymgmt_free_data(km, other);
    evp_keymgmt_free_data(km, k);
}

TEST_F(EcKeymgmt, LoadAndAdoption)
{
    EVP_KEYMGMT *km = fetch("EC");
    EVP_KEYMGMT *sm2_km = fetch("SM2");
    EC_KEY *key = EC_KEY_new_by_curve_name_ex(libctx, nullptr, 415);
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(EC_KEY_generate_key(key), 1);
    // evp_keymgmt_load takes the address and size of a variable that holds the key pointer, not
    // the key itself.
    void *ref = key;
    // A size other than that of a pointer is refused before a key is handed over.
    EXPECT_EQ(evp_keymgmt_load(km, &ref, sizeof(ref) + 1), nullptr);
    EXPECT_EQ(evp_keymgmt_load(sm2_km, &ref, sizeof(ref)), nullptr);
    // The two refusals leave the pointer in place, so the key still belongs to the test.
    EXPECT_EQ(ref, key);

    // Offers an existing EC_KEY to new_data through "legacy-object"; the result is either that
    // same object or a new empty key.
    auto adopt = [&](EC_KEY *obj) {
        TSRN_PARAM p[] = {TSRN_PARAM_construct_octet_ptr("legacy-object", (void **)&obj,
                                                         sizeof(obj)),
                          TSRN_PARAM_construct_end()};
        return evp_keymgmt_new_data(km, p);
    };
    void *same = adopt(key);
    EXPECT_EQ(same, key);
    // This gives back only what the adoption took: key is still used by the load at the end of the
    // test.
    evp_keymgmt_free_data(km, same);

    // A key of another library context is not adopted.
    EC_KEY *elsewhere = EC_KEY_new_by_curve_name(415);
    ASSERT_NE(elsewhere, nullptr);
    void *fresh = adopt(elsewhere);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, elsewhere);
    // Instead of failing, new_data returns an empty key with no group, and elsewhere remains with
    // the test, which frees it.
    EXPECT_EQ(EC_KEY_get0_group(ec(fresh)), nullptr);
    evp_keymgmt_free_data(km, fresh);
    EC_KEY_free(elsewhere);

    void *loaded = evp_keymgmt_load(km, &ref, sizeof(ref));
    EXPECT_EQ(loaded, key);
    // A successful load moves the key out of ref and clears it. Ownership is now with loaded, so
    // key is freed once, through it, and not again by EC_KEY_free.
    EXPECT_EQ(ref, nullptr);
    evp_keymgmt_free_data(km, loaded);
}

// Validation of SM2 keys uses the narrower private range.
TEST_F(EcKeymgmt, Sm2PrivateRange)
{
    EVP_KEYMGMT *sm2_km = fetch("SM2");
    EVP_KEYMGMT *ec_km = fetch("EC");
    void *k = gen_on(sm2_km, "SM2", 0x03);
    ASSERT_NE(k, nullptr);
    const BIGNUM *order = EC_GROUP_get0_order(EC_KEY_get0_group(ec(k)));
    // The order belongs to k's group, so it is cloned before being changed.
    BIGNUM *edge = BN_clone(order);
    // edge is now n - 1 for the order n. SM2 private keys run from 1 to n - 2, ECDSA ones from 1
    // to n - 1, so this value separates the two rules.
    ASSERT_TRUE(BN_decrease_by_word(edge, 1));
    // The scalar is replaced in a duplicate, which leaves k intact.
    EC_KEY *edge_key = EC_KEY_dup(ec(k));
    ASSERT_EQ(EC_KEY_set_private_key(edge_key, edge), 1);
    // Only the private part is selected: edge_key still has the public point of the old scalar, so
    // a check of the pair would fail for another reason.
    EXPECT_EQ(evp_keymgmt_validate(sm2_km, edge_key, kPriv, 0), 0);
    // The same scalar is in range for the EC rules.
    EXPECT_EQ(evp_keymgmt_validate(ec_km, edge_key, kPriv, 0), 1);
    ERR_clear_error();
    EC_KEY_free(edge_key);
    BN_release(edge);
    evp_keymgmt_free_data(sm2_km, k);
}

}  // namespace
