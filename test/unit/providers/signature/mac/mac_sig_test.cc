// MAC keys through digest-sign: RFC 4231 HMAC, the SipHash-2-4 Wycheproof
// file, RFC 8439 Poly1305 and RFC 4493 CMAC, with the size queries, key
// reuse, duplication mid-stream and the refusals.
#include "../classic_sig_test_util.h"

namespace {

using namespace sigtest;

// The fill byte comes first and the count second, the reverse of the vector constructor it wraps.
Bytes repeat(unsigned char c, size_t n)
{
    // Parentheses select the count-and-value constructor; braces would make a two-element list of
    // n and c.
    return Bytes(n, c);
}

// mac_key builds the key object for a MAC and mac runs one complete digest-sign over it. The
// direct calls into the signature's entries are in ContextBehaviour.
class MacSig : public SigTest {
  protected:
    // Without a cipher the raw key import is enough. A cipher name has no place in that call, so
    // such a key is built from parameters that carry both the bytes and the name. The result can
    // be null, which callers have to check before relying on it.
    Pkey mac_key(const char *type, const Bytes &key, const char *cipher = nullptr)
    {
        if (cipher == nullptr)
            return Pkey(EVP_PKEY_new_raw_private(libctx, type, nullptr, key.data(), key.size()));
        Params p;
        p.oct("priv", key).str("cipher", cipher);
        return fromdata(type, p, 0x01);
    }
    // The MAC of data through digest-sign, fed in two updates.
    Bytes mac(EVP_PKEY *key, const char *md, const Bytes &data, const TSRN_PARAM *params = nullptr)
    {
        // Each call uses a fresh context, so one key can serve several MACs in a row without state
        // carrying over.
        MdCtx ctx(EVP_MD_CTX_new());
        // Failures come back as an empty vector, which turns into a mismatch against the expected
        // hex in the caller.
        if (EVP_DigestSignInit_ex(ctx.get(), nullptr, md, libctx, nullptr, key, params) != 1)
            return {};
        // The split exercises buffering between updates: the 34-byte Poly1305 message goes in as
        // 17 and 17, so the first update ends one byte into a 16-byte block. Empty data gives two
        // updates of length zero.
        const size_t half = data.size() / 2;
        size_t len = 0;
        if (EVP_DigestSignUpdate(ctx.get(), data.data(), half) != 1
            || EVP_DigestSignUpdate(ctx.get(), data.data() + half, data.size() - half) != 1
            || EVP_DigestSignFinal(ctx.get(), nullptr, &len) != 1)
            return {};
        // The final call with a null buffer only reported the length, leaving the stream intact so
        // that this second final can produce the MAC.
        Bytes out(len);
        if (EVP_DigestSignFinal(ctx.get(), out.data(), &len) != 1)
            return {};
        out.resize(len);
        return out;
    }
};

// RFC 4231 test cases 1 to 7 for the four SHA-2 sizes; case 5 compares
// the 128-bit truncation.
TEST_F(MacSig, HmacRfc4231)
{
    // 131 bytes exceed the block size of all four hashes (64 bytes for SHA-224 and SHA-256, 128
    // for SHA-384 and SHA-512), so HMAC has to hash the key first in each column.
    const Bytes big = repeat(0xaa, 131);
    struct Case {
        Bytes key, data;
        const char *sha224, *sha256, *sha384, *sha512;
    } cases[] = {
        {repeat(0x0b, 20), bytes("Hi There"),
         "896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
         "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8"
         "b2fa9cb6",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274e"
         "aea3f4e4be9d914eeb61f1702e696c203a126854"},
        {bytes("Jefe"), bytes("what do ya want for nothing?"),
         "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
         "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ec"
         "fab21649",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65"
         "f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
        {repeat(0xaa, 20), repeat(0xdd, 50),
         "7fb3cb3588c6c1f6ffa9694d7d6ad2649365b0c1f65d69d1ec8333ea",
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe",
         "88062608d3e6ad8a0aa2ace014c8a86f0aa635d947ac9febe83ef4e55966144b2a5ab39dc13814b94e3ab6e1"
         "01a34f27",
         "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a4"
         "7e67c807b946a337bee8942674278859e13292fb"},
        {Bytes{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
               14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25},
         repeat(0xcd, 50), "6c11506874013cac6a2abc1bb382627cec6a90d86efc012de7afec5a",
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b",
         "3e8a69b7783c25851933ab6290af6ca77a9981480850009cc5577c6e1f573b4e6801dd23c4a7d679ccf8a386"
         "c674cffb",
         "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275c"
         "c5788063a5f19741120c4f2de2adebeb10a298dd"},
        {repeat(0x0c, 20), bytes("Test With Truncation"), "0e2aea68a90c8d37c988bcdb9fca6fa8",
         "a3b6167473100ee06e0c796c2955552b", "3abf34c3503b2a23a46efc619baef897",
         "415fad6271580a531d4179bc891d87a6"},
        {big, bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
         "95e9a0db962095adaebe9b2d6f0dbce2d499f112f2d2b7273fa6870e",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
         "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df1"
         "63f44952",
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd221"
         "5d6a1e5295e64f73f63f0aec8b915a985d786598"},
        {big,
         bytes("This is a test using a larger than block-size key and a larger than block-size "
               "data. The key needs to be hashed before being used by the HMAC algorithm."),
         "3a854166ac5d9f023f54d517d0b39dbd946770db9c2b95c9f6f565d1",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2",
         "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5a678cc31e799176d3860e611"
         "0c46523e",
         "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55"
         "c3e4de15134676fb6de0446065c97440fa8c6a58"},
    };
    // Counts from zero; the trace adds one so that a failure shows the RFC's case number.
    int n = 0;
    for (const Case &c : cases) {
        Pkey key = mac_key("HMAC", c.key);
        ASSERT_NE(key, nullptr);
        const std::pair<const char *, const char *> rows[] = {{"SHA2-224", c.sha224},
                                                              {"SHA2-256", c.sha256},
                                                              {"SHA2-384", c.sha384},
                                                              {"SHA2-512", c.sha512}};
        for (const auto &[md, want] : rows) {
            SCOPED_TRACE(std::string(md) + " case " + std::to_string(n + 1));
            const std::string got = hex(mac(key.get(), md, c.data));
            // Decoding and encoding again brings the lowercase vectors to the same letter case
            // that hex gives the computed MAC.
            const std::string w = hex(unhex(want));
            // Only as many digits as the vector holds are compared. In case 5 that is 32 digits,
            // the first 16 bytes of a longer MAC; in the other cases it is the full length. An
            // empty result from mac still fails, because the vector is not empty.
            EXPECT_EQ(got.substr(0, w.size()), w);
        }
        n++;
    }
}

TEST_F(MacSig, SiphashPoly1305Cmac)
{
    // SipHash-2-4: every Wycheproof case, the output size from the file.
    const nlohmann::json doc = load_json("wycheproof/siphash_2_4_test.json");
    size_t run = 0;
    for (const auto &g : doc.at("testGroups")) {
        // The file gives the tag size in bits and the MAC parameter takes bytes, so 128 becomes
        // 16.
        const unsigned size = g.at("tagSize").get<unsigned>() / 8;
        for (const auto &t : g.at("tests")) {
            // This loop only computes MACs and compares them with the tag, so cases whose tag is
            // meant to be rejected have nothing to match.
            if (t.at("result") != "valid")
                continue;
            SCOPED_TRACE("tcId " + std::to_string(t.at("tcId").get<int>()));
            Pkey key = mac_key("SIPHASH", unhex(t.at("key")));
            ASSERT_NE(key, nullptr);
            // The output size alters SipHash's internal state from the start, so it is passed at
            // init and not at the final.
            Params p;
            p.u("size", size);
            // The built parameter array is a temporary that lives until the end of this full
            // expression, long enough for the init inside mac to read it.
            EXPECT_EQ(hex(mac(key.get(), nullptr, unhex(t.at("msg")), p.build().get())),
                      hex(unhex(t.at("tag"))));
            run++;
        }
    }
    // Guards against a pass with nothing tested, for example if the filter above skipped every
    // case.
    EXPECT_GT(run, 10u);

    // RFC 8439 section 2.5.2.
    Pkey poly = mac_key(
        "POLY1305", unhex("85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b"));
    EXPECT_EQ(hex(mac(poly.get(), nullptr, bytes("Cryptographic Forum Research Group"))),
              "A8061DC1305136C6C22B8BAF0C0127A9");

    // RFC 4493 examples 1 and 2: the key's cipher configures the CMAC.
    Pkey cmac = mac_key("CMAC", unhex("2b7e151628aed2a6abf7158809cf4f3c"), "AES-128-CBC");
    ASSERT_NE(cmac, nullptr);
    // An empty message still makes one padded block in CMAC, while the 16-byte message below is
    // exactly one complete block. The two take different subkeys, so both paths are covered.
    EXPECT_EQ(hex(mac(cmac.get(), nullptr, {})), "BB1D6929E95937287FA37D129B756746");
    EXPECT_EQ(hex(mac(cmac.get(), nullptr, unhex("6bc1bee22e409f96e93d7e117393172a"))),
              "070A16B46B4D4144F79BDD9DD04A287C");
}

// Size queries, a short buffer, re-initialisation with the held key,
// duplication after some updates, and the entries the rows lack.
TEST_F(MacSig, ContextBehaviour)
{
    // This is the key of RFC 4231 case 1, which lets the streamed result further down be checked
    // against a published value.
    Pkey key = mac_key("HMAC", repeat(0x0b, 20));
    struct Size {
        const char *type, *md;
        Bytes key;
        size_t size;
    } sizes[] = {{"HMAC", "SHA2-256", repeat(1, 20), 32},
                 {"POLY1305", nullptr, repeat(2, 32), 16},
                 {"SIPHASH", nullptr, repeat(3, 16), 16}};
    // The size must be known straight after init, before any data. SipHash is given no size
    // parameter here, so its row checks the default of 16 bytes.
    for (const Size &s : sizes) {
        SCOPED_TRACE(s.type);
        Pkey k = mac_key(s.type, s.key);
        MdCtx ctx(EVP_MD_CTX_new());
        ASSERT_EQ(EVP_DigestSignInit_ex(ctx.get(), nullptr, s.md, libctx, nullptr, k.get(), nullptr),
                  1);
        size_t len = 0;
        ASSERT_EQ(EVP_DigestSignFinal(ctx.get(), nullptr, &len), 1);
        EXPECT_EQ(len, s.size);
    }

    // From here on the calls go directly to the signature's own entries, so the results and errors
    // are the provider's and not those of the digest-sign layer above.
    ProvSig ps(libctx, "HMAC");
    EVP_SIGNATURE *s = ps.sig();
    // The order of these three inits matters. A null key is refused while the context holds none,
    // then a key is supplied, and after that a null key means reuse of the held one.
    EXPECT_EQ(s->digest_sign_init(ps.ctx(), "SHA2-256", nullptr, nullptr), 0);
    EXPECT_EQ(take_error().reason, PROV_R_NO_KEY_SET);
    ASSERT_EQ(s->digest_sign_init(ps.ctx(), "SHA2-256", ProvSig::keydata(key.get()), nullptr), 1);
    ASSERT_EQ(s->digest_sign_init(ps.ctx(), "SHA2-256", nullptr, nullptr), 1);
    const Bytes hi = bytes("Hi There");
    ASSERT_EQ(s->digest_sign_update(ps.ctx(), hi.data(), 3), 1);
    // The copy is taken after "Hi " has been absorbed. Each context then receives the remaining
    // five bytes itself, so a copy that lost the earlier input or shared state with the source
    // would give a different MAC.
    void *dup = s->dupctx(ps.ctx());
    ASSERT_NE(dup, nullptr);
    Bytes a(32), b(32);
    size_t la = 0, lb = 0;
    ASSERT_EQ(s->digest_sign_update(ps.ctx(), hi.data() + 3, hi.size() - 3), 1);
    ASSERT_EQ(s->digest_sign_update(dup, hi.data() + 3, hi.size() - 3), 1);
    ASSERT_EQ(s->digest_sign_final(ps.ctx(), a.data(), &la, a.size()), 1);
    ASSERT_EQ(s->digest_sign_final(dup, b.data(), &lb, b.size()), 1);
    EXPECT_EQ(hex(a), "B0344C61D8DB38535CA8AFCEAF0BF12B881DC200C9833DA726E9376C2E32CFF7");
    EXPECT_EQ(a, b);
    // The duplicate is a raw pointer with no wrapper, so it is released by hand.
    s->freectx(dup);

    // A buffer shorter than the MAC fails in the MAC final.
    ASSERT_EQ(s->digest_sign_init(ps.ctx(), "SHA2-256", nullptr, nullptr), 1);
    Bytes small(31);
    size_t ls = 0;
    EXPECT_EQ(s->digest_sign_final(ps.ctx(), small.data(), &ls, small.size()), 0);
    // The error is peeked at and not removed, so the queue is cleared afterwards to keep it out of
    // later checks.
    EXPECT_EQ(ERR_GET_LIB(ERR_peek_last_error()), ERR_LIB_EVP);
    ERR_clear_error();

    // Get parameters fills nothing; the gettable list is empty; the
    // settable list is the MAC's own.
    char buf[16] = "untouched";
    TSRN_PARAM gp[] = {TSRN_PARAM_construct_utf8_string("digest", buf, sizeof(buf)),
                       TSRN_PARAM_construct_end()};
    EXPECT_EQ(s->get_ctx_params(ps.ctx(), gp), 1);
    EXPECT_STREQ(buf, "untouched");
    // An empty parameter list consists of just its terminator, whose key is null.
    EXPECT_EQ(s->gettable_ctx_params(ps.ctx(), nullptr)->key, nullptr);
    EXPECT_NE(TSRN_PARAM_locate_const(s->settable_ctx_params(
                                          nullptr, tsrn_provider_get0_provctx(s->prov)),
                                      "digest"),
              nullptr);
    // These entries stay null because a MAC key is offered here for digest-sign alone.
    EXPECT_EQ(s->sign_init, nullptr);
    EXPECT_EQ(s->verify_init, nullptr);
    EXPECT_EQ(s->digest_verify_init, nullptr);
}

}  // namespace
