// ECDH through EVP_PKEY_derive: the Wycheproof point files, cofactor ECDH,
// the X9.63 KDF against the KDF run directly, sizes, settings and
// refusals.
#include "crypto/ec.h"
#include "exch_test_util.h"
#include "tessarn/ec.h"
#include "tessarn/str.h"

namespace {

using namespace exchtest;

// Derives ECDH secrets through EVP_PKEY_derive and compares them with published vectors, with a
// KDF called directly and with each other. Keys come from fromdata or generate in the shared
// fixture. derive_with turns a Params list into a TSRN_PARAM array and hands it to derive, which
// builds a fresh context per call. Tests that need several steps on one context take it from
// derive_ctx and call EVP_PKEY_derive themselves. Failure reasons are read right after the failing
// call, before another step can add errors of its own.
constexpr int kKeyPair = TSRN_KEYMGMT_SELECT_KEYPAIR | TSRN_KEYMGMT_SELECT_DOMAIN_PARAMETERS;

class EcdhExchange : public ExchangeTest {
  protected:
    // The Params temporary lives until the end of the full expression, which covers the whole
    // generate call that builds its array from it.
    PkeyPtr ec_key(const char *group) { return generate("EC", std::move(Params().str("group", group))); }
    Bytes derive_with(EVP_PKEY *own, EVP_PKEY *peer, const Params &p, bool *ok = nullptr)
    {
        // pp owns the built array and has to outlive derive, which gets just the raw pointer.
        ParamsPtr pp = p.build();
        return derive(own, peer, pp.get(), ok);
    }
};

TEST_F(EcdhExchange, WycheproofPointFiles)
{
    struct File {
        const char *name, *group;
    } files[] = {{"ecdh_secp224r1_ecpoint_test.json", "P-224"},
                 {"ecdh_secp256r1_ecpoint_test.json", "P-256"},
                 {"ecdh_secp384r1_ecpoint_test.json", "P-384"},
                 {"ecdh_secp521r1_ecpoint_test.json", "P-521"}};
    for (const File &f : files) {
        SCOPED_TRACE(f.name);
        nlohmann::json doc = wycheproof(f.name);
        size_t valid = 0;
        for (const auto &g : doc["testGroups"])
            for (const auto &t : g["tests"]) {
                SCOPED_TRACE(t["tcId"].get<int>());
                const std::string result = t["result"];
                std::string priv = t["private"];
                // The mask takes the public-key bit out of the selection, so the import is asked
                // for the group and the private value alone. The vector's public field belongs to
                // the peer. bn takes the hex text as it stands, while oct below needs decoded
                // bytes.
                PkeyPtr own = fromdata("EC", kKeyPair & ~TSRN_KEYMGMT_SELECT_PUBLIC_KEY,
                                       std::move(Params().str("group", f.group).bn("priv", priv)));
                ASSERT_NE(own, nullptr);
                // A refused point leaves peer null and is not a failure by itself: derive is
                // skipped and ok stays false, which suits an invalid vector and fails a valid one
                // at the check below.
                PkeyPtr peer = fromdata(
                    "EC", kPublic, std::move(Params().str("group", f.group).oct("pub", unhex(t["public"]))));
                bool ok = false;
                Bytes got;
                if (peer != nullptr)
                    got = derive(own.get(), peer.get(), nullptr, &ok);
                if (result == "valid") {
                    EXPECT_TRUE(ok);
                    valid++;
                }
                if (result == "invalid") {
                    EXPECT_FALSE(ok);
                }
                // A result that is neither valid nor invalid may go either way, but a secret that
                // does come out has to match.
                if (ok) {
                    EXPECT_EQ(hex(got), hex(unhex(t["shared"])));
                }
                // Refused vectors leave errors queued; clearing them here keeps them out of the
                // next vector.
                ERR_clear_error();
            }
        // Guards against a file that parses but holds few usable vectors, where the loops above
        // would pass with next to nothing checked.
        EXPECT_GT(valid, 10u);
    }
}

// Cofactor ECDH multiplies by the cofactor: on a curve whose cofactor is 1
// the two modes agree, on one with a larger cofactor they differ; the key
// itself keeps its flag.
TEST_F(EcdhExchange, CofactorMode)
{
    // The cofactors are 1 for P-256, 4 for secp128r2 and 2 for sect163k1.
    struct Case {
        const char *group;
        bool differs;
    } cases[] = {{"P-256", false}, {"secp128r2", true}, {"sect163k1", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.group);
        PkeyPtr a = ec_key(c.group), b = ec_key(c.group);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        const Bytes plain = derive_with(a.get(), b.get(), std::move(Params().i("ecdh-cofactor-mode", 0)));
        const Bytes cof = derive_with(a.get(), b.get(), std::move(Params().i("ecdh-cofactor-mode", 1)));
        // derive returns an empty vector on failure. Without these two checks a pair of failures
        // would compare equal and the P-256 case would pass.
        ASSERT_FALSE(plain.empty());
        ASSERT_FALSE(cof.empty());
        // On sect163k1 the two modes give the x coordinates of dQ and 2dQ, so the secrets differ.
        // On P-256 both are the x coordinate of dQ.
        EXPECT_EQ(plain != cof, c.differs);
        // The other side with the cofactor flag on its key agrees.
        EXPECT_EQ(derive_with(b.get(), a.get(), std::move(Params().i("ecdh-cofactor-mode", 1))), cof);
        // No mode is passed here, so the key's own flag decides. The result equals plain, and the
        // export below shows 0, so the mode 1 used above stayed with its context.
        EXPECT_EQ(derive(a.get(), b.get()), plain);
        EXPECT_EQ(export_pkey(a.get(), TSRN_KEYMGMT_SELECT_ALL)["use-cofactor-flag"], "0");
    }
}

// With "X963KDF" the secret is that KDF run on the plain shared value.
TEST_F(EcdhExchange, X963KdfMatchesTheKdf)
{
    PkeyPtr a = ec_key("P-384"), b = ec_key("P-384");
    const Bytes z = derive(a.get(), b.get());
    // The plain secret has the width of the field, 384 / 8 = 48 bytes. It becomes the key input of
    // the direct KDF run below.
    ASSERT_EQ(z.size(), 48u);
    const Bytes ukm = unhex("a1b2c3d4e5");
    for (const char *md : {"SHA256", "SHA512"}) {
        SCOPED_TRACE(md);
        Params p;
        p.str("kdf-type", "X963KDF").str("kdf-digest", md).oct("kdf-ukm", ukm);
        ParamsPtr pp = p.build();
        // 80 bytes are more than one digest output, so the KDF has to run its counter: three
        // blocks of 32 bytes for SHA256, two of 64 for SHA512, with the last one cut.
        size_t outlen = 80;
        TSRN_PARAM len[] = {TSRN_PARAM_construct_size_t("kdf-outlen", &outlen),
                            TSRN_PARAM_construct_end()};
        CtxPtr ctx = derive_ctx(a.get(), b.get(), pp.get());
        ASSERT_NE(ctx, nullptr);
        // The length arrives in a second call, after type, digest and ukm were given at init, so
        // the later settings have to add to the earlier ones and not reset them.
        ASSERT_EQ(EVP_PKEY_CTX_set_params(ctx.get(), len), 1);
        Bytes got(80);
        size_t n = got.size();
        ASSERT_EQ(EVP_PKEY_derive(ctx.get(), got.data(), &n), 1);
        EXPECT_EQ(n, 80u);

        EVP_KDF *kdf = EVP_KDF_fetch(libctx, "X963KDF", nullptr);
        ASSERT_NE(kdf, nullptr);
        EVP_KDF_CTX *kctx = EVP_KDF_CTX_new(kdf);
        // The KDF context holds its own reference to the method, so the fetched one can be
        // released at once.
        EVP_KDF_free(kdf);
        // The plain secret goes in as key, and what the exchange calls kdf-ukm is the KDF's info.
        // A length of 0 has the digest name measured as a C string.
        TSRN_PARAM kp[] = {
            TSRN_PARAM_construct_utf8_string("digest", const_cast<char *>(md), 0),
            TSRN_PARAM_construct_octet_string("key", const_cast<unsigned char *>(z.data()), z.size()),
            TSRN_PARAM_construct_octet_string("info", const_cast<unsigned char *>(ukm.data()),
                                              ukm.size()),
            TSRN_PARAM_construct_end()};
        Bytes want(80);
        ASSERT_EQ(EVP_KDF_derive(kctx, want.data(), want.size(), kp), 1);
        EVP_KDF_CTX_free(kctx);
        EXPECT_EQ(got, want);

        // Reading the settings back.
        char type[16], digest[16];
        size_t got_outlen = 0;
        // Starts at 5 so that a getter which leaves it untouched is caught by the check for 0
        // below.
        int mode = 5;
        TSRN_PARAM gp[] = {TSRN_PARAM_construct_utf8_string("kdf-type", type, sizeof(type)),
                           TSRN_PARAM_construct_utf8_string("kdf-digest", digest, sizeof(digest)),
                           TSRN_PARAM_construct_size_t("kdf-outlen", &got_outlen),
                           TSRN_PARAM_construct_int("ecdh-cofactor-mode", &mode),
                           TSRN_PARAM_construct_end()};
        ASSERT_EQ(EVP_PKEY_CTX_get_params(ctx.get(), gp), 1);
        EXPECT_STREQ(type, "X963KDF");
        // The digest may be reported under either name, SHA2-256 or SHA256, in any letter case.
        // Wrapping one side in std::string makes the inner test compare text and not addresses.
        EXPECT_EQ(TESSARN_ascii_casecmp(digest, md == std::string("SHA256") ? "SHA2-256" : "SHA2-512") == 0 ||
                      TESSARN_ascii_casecmp(digest, md) == 0,
                  true)
            << digest;
        EXPECT_EQ(got_outlen, 80u);
        EXPECT_EQ(mode, 0);  // the key's own flag, not -1
    }
}

TEST_F(EcdhExchange, SizesAndShortBuffers)
{
    struct Case {
        const char *group;
        // Field bits rounded up to bytes: 521 bits need 66 and 163 bits need 21.
        size_t size;
    } cases[] = {{"P-256", 32}, {"P-521", 66}, {"sect163k1", 21}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.group);
        PkeyPtr a = ec_key(c.group), b = ec_key(c.group);
        CtxPtr ctx = derive_ctx(a.get(), b.get());
        ASSERT_NE(ctx, nullptr);
        size_t len = 0;
        // With a null buffer the call reports the size and writes no secret.
        ASSERT_EQ(EVP_PKEY_derive(ctx.get(), nullptr, &len), 1);
        EXPECT_EQ(len, c.size);
        Bytes full(len);
        ASSERT_EQ(EVP_PKEY_derive(ctx.get(), full.data(), &len), 1);
        // A shorter buffer receives the leading bytes.
        Bytes part(10);
        // The length goes in as the room available and comes back as the bytes written. The
        // context has already derived once, so this also shows that it can be used again.
        size_t plen = part.size();
        ASSERT_EQ(EVP_PKEY_derive(ctx.get(), part.data(), &plen), 1);
        EXPECT_EQ(plen, 10u);
        EXPECT_EQ(part, Bytes(full.begin(), full.begin() + 10));
    }
    // X9.63 reports its output length before a peer is set.
    PkeyPtr a = ec_key("P-256");
    size_t outlen = 48;
    TSRN_PARAM p[] = {TSRN_PARAM_construct_utf8_string("kdf-type", const_cast<char *>("X963KDF"), 0),
                      TSRN_PARAM_construct_size_t("kdf-outlen", &outlen), TSRN_PARAM_construct_end()};
    // derive_ctx skips the peer step for a null peer, so this context has a key and KDF settings
    // but nobody to agree with.
    CtxPtr ctx = derive_ctx(a.get(), nullptr, p);
    ASSERT_NE(ctx, nullptr);
    size_t len = 0;
    ASSERT_EQ(EVP_PKEY_derive(ctx.get(), nullptr, &len), 1);
    EXPECT_EQ(len, 48u);
    // One byte less than kdf-outlen. Both the buffer and the missing peer are wrong here, and the
    // size is reported first; with 48 bytes the missing key shows.
    Bytes buf(47);
    len = buf.size();
    EXPECT_LE(EVP_PKEY_derive(ctx.get(), buf.data(), &len), 0);
    EXPECT_EQ(take_error().reason, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
    buf.resize(48);
    len = buf.size();
    EXPECT_LE(EVP_PKEY_derive(ctx.get(), buf.data(), &len), 0);
    EXPECT_EQ(take_error().reason, PROV_R_MISSING_KEY);
}

TEST_F(EcdhExchange, RefusedSettingsAndPeers)
{
    PkeyPtr a = ec_key("P-256"), b = ec_key("P-256"), other = ec_key("P-384");
    CtxPtr ctx = derive_ctx(a.get(), b.get());
    ASSERT_NE(ctx, nullptr);
    struct Case {
        Params *p;
        int reason;  // 0: refused without an error
    };
    // cases below keeps pointers to these lists, so they have to live as long as the loop.
    Params mode2, x942, shake, twice;
    mode2.i("ecdh-cofactor-mode", 2);
    x942.str("kdf-type", "X942KDF");
    shake.str("kdf-digest", "SHAKE256");
    twice.i("ecdh-cofactor-mode", 0).i("ecdh-cofactor-mode", 1);
    const Case cases[] = {{&mode2, 0},
                          {&x942, 0},
                          {&shake, PROV_R_XOF_DIGESTS_NOT_ALLOWED},
                          {&twice, PROV_R_REPEATED_PARAMETER}};
    for (const Case &c : cases) {
        // Emptied per case so that the error looked at below comes from this refusal.
        ERR_clear_error();
        ParamsPtr pp = c.p->build();
        // The cases share one context, which is derived from again further down, so a refusal must
        // leave it usable.
        EXPECT_LE(EVP_PKEY_CTX_set_params(ctx.get(), pp.get()), 0);
        if (c.reason != 0) {
            EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), c.reason);
        }
    }
    ERR_clear_error();
    // Comes from a fresh context without settings, as the reference for ctx after its refused
    // settings and refused peer.
    const Bytes before = derive(a.get(), b.get());
    // A peer on another curve is refused and the earlier peer stays.
    EXPECT_LE(EVP_PKEY_derive_set_peer_ex(ctx.get(), other.get(), 0), 0);
    // The final 0 in the call above turns off the separate peer validation, so the refusal has to
    // come from comparing the groups.
    EXPECT_EQ(take_error().reason, PROV_R_MISMATCHING_DOMAIN_PARAMETERS);
    Bytes out(32);
    size_t len = out.size();
    ASSERT_EQ(EVP_PKEY_derive(ctx.get(), out.data(), &len), 1);
    EXPECT_EQ(out, before);
    // Without a peer there is nothing to derive.
    CtxPtr lone = derive_ctx(a.get(), nullptr);
    // The derive above wrote its result length into len, so it is set back to the room available.
    len = out.size();
    EXPECT_LE(EVP_PKEY_derive(lone.get(), out.data(), &len), 0);
    EXPECT_EQ(take_error().reason, PROV_R_MISSING_KEY);
}

}  // namespace
