// The "X25519", "X448", "ED25519" and "ED448" key managers: generation with
// clamping and DHKEM keying material, import and export, the reported sizes,
// the public-key setter and the checks.
#include "ec_kmgmt_util.h"
#include "crypto/ecx.h"

namespace {

using namespace kmtest;

constexpr int kPair = TSRN_KEYMGMT_SELECT_KEYPAIR;

// Keys made in these tests belong to the test that made them and are released by hand with
// evp_keymgmt_free_data. TearDown in the base class releases only the fetched managers, so a
// manager stays usable until the last key is gone.
class EcxKeymgmt : public KeymgmtTest {
  protected:
    // Returns null when the generation step refuses the settings. gen() itself expects gen_init to
    // succeed, so a setting that is refused at init has to be tested by calling
    // evp_keymgmt_gen_init directly.
    void *gen_with(EVP_KEYMGMT *km, int selection, const Params &p)
    {
        ParamsPtr pp = p.build();
        return gen(km, selection, pp.get());
    }
    // Returns a key the caller must free, or null when the import is refused. It records no test
    // failure of its own, which lets the same helper serve rows that must be rejected.
    void *import(EVP_KEYMGMT *km, int selection, const Params &p)
    {
        ParamsPtr pp = p.build();
        void *kd = evp_keymgmt_new_data(km, nullptr);
        if (kd != nullptr && evp_keymgmt_import_data(km, kd, selection, pp.get()) == 1)
            return kd;
        // A refused import still leaves the object from evp_keymgmt_new_data to release. This line
        // is also reached with a null kd when that allocation failed.
        evp_keymgmt_free_data(km, kd);
        return nullptr;
    }
    // The cast is unchecked, so kd must come from one of the four ECX managers. It lets a test
    // read, or deliberately damage, the raw key bytes.
    static ECX_KEY *ecx(void *kd) { return static_cast<ECX_KEY *>(kd); }
};

TEST_F(EcxKeymgmt, GeneratedKeysAreClampedAndConsistent)
{
    // keylen is the size of either key half. max_size equals it for the X curves, whose output is
    // one shared secret, but is twice as large for the Edwards curves, whose signatures have two
    // parts: 2 * 32 = 64 and 2 * 57 = 114.
    struct Case {
        const char *name;
        std::vector<const char *> aliases;
        size_t keylen;
        int bits, security_bits, max_size;
    } cases[] = {
        {"X25519", {"1.3.101.110"}, 32, 253, 128, 32},
        {"X448", {"1.3.101.111"}, 56, 448, 224, 56},
        {"ED25519", {"1.3.101.112"}, 32, 256, 128, 64},
        {"ED448", {"1.3.101.113"}, 57, 456, 224, 114},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EVP_KEYMGMT *km = fetch(c.name);
        for (const char *alias : c.aliases)
            EXPECT_STREQ(EVP_KEYMGMT_get0_name(fetch(alias)), c.name);
        // One random key could show the clamped bits by luck. For X25519 five bits are checked, a
        // chance of 1 in 32 for each key, so sixteen keys in a row bring it down to 1 in 2^80.
        for (int i = 0; i < 16; i++) {
            void *kd = gen(km, kPair, nullptr);
            ASSERT_NE(kd, nullptr);
            const uint8_t *k = ecx(kd)->private_key;
            // ED25519 keys are 32 bytes long too, so max_size is what singles out X25519. Ed25519
            // private keys are seeds that are hashed before clamping, so their stored bytes follow
            // no such pattern.
            if (c.keylen == 32 && c.max_size == 32) {
                // The three low bits must be clear, which makes the little-endian scalar a
                // multiple of the cofactor 8.
                EXPECT_EQ(k[0] & 7, 0);
                // Of the top two bits, bit 7 must be clear and bit 6 set: 0x7F & 0xC0 gives 0x40
                // and passes, while 0xFF gives 0xC0 and fails.
                EXPECT_EQ(k[31] & 0xC0, 0x40);
            } else if (c.keylen == 56) {
                // For X448 the cofactor is 4, so only two low bits are cleared, and the top bit of
                // the last byte is set.
                EXPECT_EQ(k[0] & 3, 0);
                EXPECT_EQ(k[55] & 0x80, 0x80);
            }
            EXPECT_EQ(evp_keymgmt_validate(km, kd, kPair, 0), 1);
            // Sizes and the export round trip depend on the algorithm rather than on the random
            // key, so the first key is enough.
            if (i == 0) {
                // cat starts at -1 because the expected answer is 0; a call that left it untouched
                // would otherwise pass.
                int bits = 0, sec = 0, max = 0, cat = -1;
                // 57 bytes is the longest key in the table (ED448). Shorter keys fill only the
                // front, and return_size tells how much.
                unsigned char pub[57], priv[57];
                TSRN_PARAM gp[] = {TSRN_PARAM_construct_int("bits", &bits),
                                   TSRN_PARAM_construct_int("security-bits", &sec),
                                   TSRN_PARAM_construct_int("max-size", &max),
                                   TSRN_PARAM_construct_int("security-category", &cat),
                                   TSRN_PARAM_construct_octet_string("pub", pub, sizeof(pub)),
                                   TSRN_PARAM_construct_octet_string("priv", priv, sizeof(priv)),
                                   TSRN_PARAM_construct_end()};
                ASSERT_EQ(evp_keymgmt_get_params(km, kd, gp), 1);
                EXPECT_EQ(bits, c.bits);
                EXPECT_EQ(sec, c.security_bits);
                EXPECT_EQ(max, c.max_size);
                EXPECT_EQ(cat, 0);
                // Index 4 is the "pub" entry, so this line depends on the order of gp.
                EXPECT_EQ(gp[4].return_size, c.keylen);
                EXPECT_EQ(Bytes(priv, priv + c.keylen), Bytes(k, k + c.keylen));
                // Export and import give an equal key.
                Exported e = export_kd(km, kd, kPair);
                void *copy =
                    import(km, kPair, std::move(Params().oct("pub", unhex(e["pub"]))
                                                    .oct("priv", unhex(e["priv"]))));
                ASSERT_NE(copy, nullptr);
                EXPECT_EQ(evp_keymgmt_match(km, copy, kd, kPair), 1);
                evp_keymgmt_free_data(km, copy);
                // Public part only.
                EXPECT_EQ(export_kd(km, kd, kPub).count("priv"), 0u);
            }
            evp_keymgmt_free_data(km, kd);
        }
    }
}

TEST_F(EcxKeymgmt, GenerationSettings)
{
    EVP_KEYMGMT *x25519 = fetch("X25519");
    EVP_KEYMGMT *ed25519 = fetch("ED25519");
    EVP_KEYMGMT *x448 = fetch("X448");
    // "group" must name the key's own curve, in any case.
    EXPECT_EQ(evp_keymgmt_gen_init(ed25519, kPair, Params().str("group", "x25519").build().get()),
              nullptr);
    // take_error() stores the reason after ERR_GET_REASON, so the constant goes through the same
    // macro before the two are compared.
    EXPECT_EQ(take_error().reason, ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT));
    EXPECT_EQ(evp_keymgmt_gen_init(x25519, kPair, Params().str("group", "x448").build().get()),
              nullptr);
    ERR_clear_error();
    void *k = gen_with(x25519, kPair, std::move(Params().str("group", "X25519")));
    ASSERT_NE(k, nullptr);
    evp_keymgmt_free_data(x25519, k);
    // Both entries are acceptable on their own, so only the repetition can cause the refusal.
    // Params keeps duplicates, which makes this input possible.
    EXPECT_EQ(evp_keymgmt_gen_init(x25519, kPair,
                                   Params().str("group", "x25519").str("group", "x25519").build().get()),
              nullptr);
    EXPECT_EQ(take_error().data, "param group is repeated");

    // Deterministic keys from DHKEM keying material.
    const Bytes ikm(32, 0x11);
    // Two separate generations from the same bytes must agree on the private key; random keys
    // would practically never match.
    void *a = gen_with(x25519, kPair, std::move(Params().oct("dhkem-ikm", ikm)));
    void *b = gen_with(x25519, kPair, std::move(Params().oct("dhkem-ikm", ikm)));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(evp_keymgmt_match(x25519, a, b, kPriv), 1);
    EXPECT_EQ(evp_keymgmt_validate(x25519, a, kPair, 0), 1);
    evp_keymgmt_free_data(x25519, a);
    evp_keymgmt_free_data(x25519, b);
    void *c = gen_with(x448, kPair, std::move(Params().oct("dhkem-ikm", Bytes(56, 1))));
    ASSERT_NE(c, nullptr);
    evp_keymgmt_free_data(x448, c);
    // This is one byte below the minimum of 32. gen() expects gen_init to succeed, so the length
    // has to be rejected by the generation step.
    EXPECT_EQ(gen_with(x25519, kPair, std::move(Params().oct("dhkem-ikm", Bytes(31, 0x11)))),
              nullptr);
    // The error is kept in a local because take_error() empties the queue, and a second call would
    // find nothing to compare.
    LastError e = take_error();
    EXPECT_EQ(e.reason, PROV_R_INVALID_INPUT_LENGTH);
    EXPECT_EQ(e.data, "ikm length is :31, should be at least 32");
    EXPECT_EQ(gen_with(ed25519, kPair, std::move(Params().oct("dhkem-ikm", ikm))), nullptr);
    ERR_clear_error();
    // An empty "dhkem-ikm" is ignored: keys are random again.
    void *r1 = gen_with(x25519, kPair, std::move(Params().oct("dhkem-ikm", Bytes())));
    void *r2 = gen_with(x25519, kPair, std::move(Params().oct("dhkem-ikm", Bytes())));
    ASSERT_NE(r1, nullptr);
    ASSERT_NE(r2, nullptr);
    EXPECT_EQ(evp_keymgmt_match(x25519, r1, r2, kPriv), 0);
    evp_keymgmt_free_data(x25519, r1);
    evp_keymgmt_free_data(x25519, r2);

    // Without a key-pair bit the key holds nothing.
    void *empty = gen(x25519, TSRN_KEYMGMT_SELECT_DOMAIN_PARAMETERS, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(evp_keymgmt_has(x25519, empty, kPub), 0);
    EXPECT_EQ(evp_keymgmt_has(x25519, empty, kPriv), 0);
    EXPECT_EQ(evp_keymgmt_validate(x25519, empty, kPub, 0), 0);
    evp_keymgmt_free_data(x25519, empty);
}

// RFC 7748 section 6.1: Alice's private key gives her public key.
TEST_F(EcxKeymgmt, ImportRules)
{
    EVP_KEYMGMT *km = fetch("X25519");
    const Bytes alice_priv =
        unhex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const Bytes alice_pub =
        unhex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    // Only the private half is given, so the import has to compute the public half that is
    // compared below.
    void *k = import(km, kPair, std::move(Params().oct("priv", alice_priv)));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(Bytes(ecx(k)->public_key, ecx(k)->public_key + 32), alice_pub);

    // Rows hold pointers because Params cannot be copied; the objects must stay alive until the
    // loop ends.
    struct Case {
        int selection;
        Params *params;
        bool ok;
    };
    Params short_pub, both, repeated, nothing;
    short_pub.oct("pub", Bytes(alice_pub.begin(), alice_pub.end() - 1));
    both.oct("pub", alice_pub).oct("priv", alice_priv);
    repeated.oct("pub", alice_pub).oct("pub", alice_pub);
    Params long_priv;
    long_priv.oct("priv", Bytes(33, 1));
    // The domain-parameters row passes values that succeed in the last two rows, so its selection
    // alone causes the refusal. The other failing rows are a 31-byte public key, a repeated entry,
    // no key at all and a 33-byte private key.
    const Case cases[] = {
        {kPair, &short_pub, false},
        {TSRN_KEYMGMT_SELECT_DOMAIN_PARAMETERS, &both, false},
        {kPair, &repeated, false},
        {kPair, &nothing, false},
        {kPair, &long_priv, false},
        {kPub, &both, true},
        {kPair, &both, true},
    };
    for (const Case &c : cases) {
        void *out = import(km, c.selection, *c.params);
        EXPECT_EQ(out != nullptr, c.ok) << c.selection;
        // The input held both halves, but a public-only selection must leave the private one out.
        if (out != nullptr && c.selection == kPub) {
            EXPECT_EQ(evp_keymgmt_has(km, out, kPriv), 0);
        }
        // For refused rows out is null, as import() has already released the object.
        evp_keymgmt_free_data(km, out);
    }
    ERR_clear_error();

    // A new public key drops the private key.
    unsigned char enc[32];
    TSRN_PARAM gp[] = {TSRN_PARAM_construct_octet_string("encoded-pub-key", enc, sizeof(enc)),
                       TSRN_PARAM_construct_end()};
    ASSERT_EQ(evp_keymgmt_get_params(km, k, gp), 1);
    EXPECT_EQ(Bytes(enc, enc + 32), alice_pub);
    EXPECT_EQ(evp_keymgmt_set_params(km, k,
                                     Params().oct("encoded-pub-key", Bytes(31, 2)).build().get()),
              0);
    // The 31-byte value was refused, and a failed set must leave the existing pair intact.
    EXPECT_EQ(evp_keymgmt_has(km, k, kPriv), 1);
    ASSERT_EQ(evp_keymgmt_set_params(km, k,
                                     Params().oct("encoded-pub-key", Bytes(32, 2)).build().get()),
              1);
    // The old private key does not belong to the new public key, so keeping it would leave a
    // mismatched pair.
    EXPECT_EQ(evp_keymgmt_has(km, k, kPriv), 0);
    EXPECT_EQ(evp_keymgmt_has(km, k, kPub), 1);
    evp_keymgmt_free_data(km, k);
}

TEST_F(EcxKeymgmt, ChecksAndReports)
{
    EVP_KEYMGMT *ed448 = fetch("ED448");
    EVP_KEYMGMT *x448 = fetch("X448");
    void *ed = gen(ed448, kPair, nullptr);
    ASSERT_NE(ed, nullptr);
    char digest[8] = "x";
    int max = 0;
    TSRN_PARAM gp[] = {TSRN_PARAM_construct_utf8_string("mandatory-digest", digest, sizeof(digest)),
                       TSRN_PARAM_construct_int("max-size", &max), TSRN_PARAM_construct_end()};
    ASSERT_EQ(evp_keymgmt_get_params(ed448, ed, gp), 1);
    EXPECT_STREQ(digest, "");
    EXPECT_EQ(max, 114);
    // Edwards keys take no settings and succeed.
    EXPECT_EQ(evp_keymgmt_set_params(ed448, ed, Params().str("properties", "x").build().get()), 1);

    // A key pair whose public half does not belong to its private half
    // fails the pair check; a key of the wrong length is a mismatch.
    void *x = gen(x448, kPair, nullptr);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(evp_keymgmt_validate(x448, x, kPair, 0), 1);
    ecx(x)->public_key[0] ^= 1;
    // The public-only check does not compare the halves, so one flipped bit goes unnoticed here.
    // The pair check that follows does compare them and fails.
    EXPECT_EQ(evp_keymgmt_validate(x448, x, kPub, 0), 1);
    EXPECT_EQ(evp_keymgmt_validate(x448, x, kPair, 0), 0);
    EXPECT_EQ(evp_keymgmt_validate(x448, ed, kPub, 0), 0);
    EXPECT_EQ(take_error().reason, PROV_R_ALGORITHM_MISMATCH);
    // No key half is selected, yet keys of different types must still not match.
    EXPECT_EQ(evp_keymgmt_match(x448, x, ed, TSRN_KEYMGMT_SELECT_DOMAIN_PARAMETERS), 0);
    void *d = evp_keymgmt_dup_data(x448, x, kPub);
    ASSERT_NE(d, nullptr);
    // The copy has no private half, so a pair comparison is satisfied by equal public halves.
    EXPECT_EQ(evp_keymgmt_match(x448, d, x, kPair), 1);
    EXPECT_EQ(evp_keymgmt_has(x448, d, kPriv), 0);
    evp_keymgmt_free_data(x448, d);

    void *ref = x;
    // The reference is the address of a key pointer, and its size must be exactly that of a
    // pointer. The refused call must leave ref alone, since the next load still uses it.
    EXPECT_EQ(evp_keymgmt_load(x448, &ref, sizeof(ref) - 1), nullptr);
    void *loaded = evp_keymgmt_load(x448, &ref, sizeof(ref));
    // Loading hands over the same object instead of a copy and clears ref. x and loaded are
    // therefore one key, which is freed once.
    EXPECT_EQ(loaded, x);
    EXPECT_EQ(ref, nullptr);
    evp_keymgmt_free_data(x448, loaded);
    evp_keymgmt_free_data(ed448, ed);
}

}  // namespace
