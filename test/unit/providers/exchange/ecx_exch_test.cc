// X25519 and X448 key exchange through EVP_PKEY_derive: the Wycheproof
// files, RFC 7748, sizes and refusals.
#include "exch_test_util.h"

namespace {

using namespace exchtest;

// Checks X25519 and X448 secrets against the Wycheproof vectors and the RFC 7748 values, then
// output sizes, refusals and context duplication. Vector keys are made from raw bytes and handed
// to derive, which returns an empty secret and a false flag on failure. The last test uses
// derive_ctx so that it can query, shorten, rebind and copy contexts step by step. The class adds
// nothing to the shared fixture and serves to group the tests.
class EcxExchange : public ExchangeTest {};

TEST_F(EcxExchange, Wycheproof)
{
    for (const char *type : {"X25519", "X448"}) {
        SCOPED_TRACE(type);
        // type is a char pointer, so one side becomes a std::string to compare the text and not
        // the address.
        const std::string file = std::string(type == std::string("X25519") ? "x25519" : "x448") +
                                 "_test.json";
        nlohmann::json doc = wycheproof(file.c_str());
        // Counts the vectors that reach derive; those whose public key is refused skip the
        // increment through the continue below.
        size_t n = 0;
        for (const auto &g : doc["testGroups"])
            for (const auto &t : g["tests"]) {
                SCOPED_TRACE(t["tcId"].get<int>());
                const Bytes priv = unhex(t["private"]), pub = unhex(t["public"]);
                PkeyPtr own(EVP_PKEY_new_raw_private(libctx, type, nullptr, priv.data(), priv.size()));
                PkeyPtr peer(EVP_PKEY_new_raw_public(libctx, type, nullptr, pub.data(), pub.size()));
                ASSERT_NE(own, nullptr);
                if (peer == nullptr) {
                    // Only a public key of the wrong length is refused.
                    EXPECT_EQ(t["result"], "invalid");
                    // The private key was accepted, so its size is the right one for the type, 32
                    // bytes for X25519 or 56 for X448, and serves as the yardstick for the public
                    // key.
                    EXPECT_NE(pub.size(), priv.size());
                    ERR_clear_error();
                    continue;
                }
                // The flag and not the result field decides what is expected. A peer point of
                // small order gives an all-zero secret, which derive has to refuse; a vector
                // without the flag has to succeed, even where its result is not plain valid.
                bool zero = false;
                for (const auto &f : t["flags"])
                    zero = zero || f == "ZeroSharedSecret";
                bool ok = false;
                // Emptied right before derive so that the error examined after a refusal comes
                // from this call.
                ERR_clear_error();
                Bytes got = derive(own.get(), peer.get(), nullptr, &ok);
                if (zero) {
                    EXPECT_FALSE(ok);
                    EXPECT_EQ(ERR_GET_LIB(ERR_peek_last_error()), ERR_LIB_PROV);
                    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()),
                              PROV_R_FAILED_DURING_DERIVATION);
                } else {
                    EXPECT_TRUE(ok);
                    EXPECT_EQ(hex(got), hex(unhex(t["shared"])));
                }
                n++;
            }
        // Catches a file whose vectors are missing or mostly refused at import, which the checks
        // in the loop would let through.
        EXPECT_GT(n, 100u);
    }
    ERR_clear_error();
}

// RFC 7748 section 5.2 (one multiplication) and section 6 (Alice and Bob
// agree on K in both directions).
TEST_F(EcxExchange, Rfc7748)
{
    struct Single {
        const char *type, *k, *u, *out;
    } singles[] = {
        {"X25519", "a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
         "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
         "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
        {"X448",
         "3d262fddf9ec8e88495266fea19a34d28882acef045104d0d1aae121700a779c984c24f8cdd78fbff44943eba368f54b29259a4f1c600ad3",
         "06fce640fa3487bfda5f6cf2d5263f8aad88334cbd07437f020f08f9814dc031ddbdc38c19c6da2583fa5429db94ada18aa7a7fb4ef8a086",
         "ce3e4ff95a60dc6697da1db1d85e6afbdf79b50a2412d7546d5f239fe14fbaadeb445fc66a01b0779d98223961111e21766282f73dd96b6f"},
        {"X448",
         "203d494428b8399352665ddca42f9de8fef600908e0d461cb021f8c538345dd77c3e4806e25f46d3315c44e0a5b4371282dd2c8d5be3095f",
         "0fbcc2f993cd56d3305b0b7d9e55d4c1a8fb5dbb52f8e9a1e9b6201b165d015894e56c4d3570bee52fe205e28a78b91cdfbde71ce8d157db",
         "884a02576239ff7a2f2f63b2db6a9ff37047ac13568e1e30fe63c4a7ad1b3ee3a5700df34321d62077e63633c575c1c954514e99da7c179d"},
    };
    for (const Single &c : singles) {
        const Bytes k = unhex(c.k), u = unhex(c.u);
        // k is loaded as a private key and u as a peer's public key, so one derive performs
        // exactly the single multiplication of the RFC example.
        PkeyPtr own(EVP_PKEY_new_raw_private(libctx, c.type, nullptr, k.data(), k.size()));
        PkeyPtr peer(EVP_PKEY_new_raw_public(libctx, c.type, nullptr, u.data(), u.size()));
        ASSERT_NE(own, nullptr);
        ASSERT_NE(peer, nullptr);
        EXPECT_EQ(hex(derive(own.get(), peer.get())), hex(unhex(c.out)));
    }

    struct Case {
        const char *type, *a_priv, *b_priv, *a_pub, *b_pub, *k;
    } cases[] = {
        {"X25519", "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
         "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb",
         "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a",
         "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f",
         "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"},
        {"X448",
         "9a8f4925d1519f5775cf46b04b5800d4ee9ee8bae8bc5565d498c28dd9c9baf574a9419744897391006382a6f127ab1d9ac2d8c0a598726b",
         "1c306a7ac2a0e2e0990b294470cba339e6453772b075811d8fad0d1d6927c120bb5ee8972b0d3e21374c9c921b09d1b0366f10b65173992d",
         "9b08f7cc31b7e3e67d22d5aea121074a273bd2b83de09c63faa73d2c22c5d9bbc836647241d953d40c5b12da88120d53177f80e532c41fa0",
         "3eb7a829b0cd20f5bcfc0b599b6feccf6da4627107bdb0d4f345b43027d8b972fc3e34fb4232a13ca706dcb57aec3dae07bdc1c67bf33609",
         "07fff4181ac6cc95ec1c16a94a0f74d12da232ce40a77552281d282bb60c0b56fd2464c335543936521c24403085d59a449a5037514a879d"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        const Bytes ap = unhex(c.a_priv), bp = unhex(c.b_priv);
        PkeyPtr a(EVP_PKEY_new_raw_private(libctx, c.type, nullptr, ap.data(), ap.size()));
        PkeyPtr b(EVP_PKEY_new_raw_private(libctx, c.type, nullptr, bp.data(), bp.size()));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // Just the private bytes were loaded, so the public keys exported here were computed from
        // them. Comparing them first separates a wrong public key from a wrong exchange.
        Exported ea = export_pkey(a.get(), TSRN_KEYMGMT_SELECT_PUBLIC_KEY);
        EXPECT_EQ(ea["pub"], hex(unhex(c.a_pub)));
        EXPECT_EQ(export_pkey(b.get(), TSRN_KEYMGMT_SELECT_PUBLIC_KEY)["pub"], hex(unhex(c.b_pub)));
        // Decoding and encoding again puts the expected text in the same form that hex gives the
        // derived bytes.
        const std::string k = hex(unhex(c.k));
        EXPECT_EQ(hex(derive(a.get(), b.get())), k);
        EXPECT_EQ(hex(derive(b.get(), a.get())), k);
    }
}

TEST_F(EcxExchange, SizesAndRefusals)
{
    PkeyPtr x25519 = generate("X25519", Params());
    PkeyPtr x448 = generate("X448", Params());
    ASSERT_NE(x25519, nullptr);
    ASSERT_NE(x448, nullptr);
    // The u suffix gives both pairs the same type, which the braced list needs to be deduced.
    for (auto [key, size] : {std::pair{x25519.get(), 32u}, std::pair{x448.get(), 56u}}) {
        // The key serves as its own peer, which is enough here because the length is checked and
        // not the secret.
        CtxPtr ctx = derive_ctx(key, key);
        ASSERT_NE(ctx, nullptr);
        size_t len = 0;
        ASSERT_EQ(EVP_PKEY_derive(ctx.get(), nullptr, &len), 1);
        EXPECT_EQ(len, size);
        // The context takes any get request and fills nothing.
        int v = 7;
        TSRN_PARAM gp[] = {TSRN_PARAM_construct_int("anything", &v), TSRN_PARAM_construct_end()};
        // The call reports success even for an unknown name, so the return value alone does not
        // tell a caller that v was filled; 7 is there to show that it was not.
        EXPECT_EQ(EVP_PKEY_CTX_get_params(ctx.get(), gp), 1);
        EXPECT_EQ(v, 7);
    }
    // A short buffer.
    CtxPtr ctx = derive_ctx(x25519.get(), x25519.get());
    ASSERT_NE(ctx, nullptr);
    unsigned char buf[32];
    // One byte less than the X25519 secret. The call fails here, where plain ECDH hands out the
    // leading bytes instead.
    size_t len = 31;
    EXPECT_LE(EVP_PKEY_derive(ctx.get(), buf, &len), 0);
    EXPECT_EQ(take_error().reason, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
    // A peer of the other curve.
    ctx = derive_ctx(x25519.get(), nullptr);
    ASSERT_NE(ctx, nullptr);
    // The 0 leaves out the separate peer validation, so the refusal has to come from binding an
    // X448 key to an X25519 context.
    EXPECT_LE(EVP_PKEY_derive_set_peer_ex(ctx.get(), x448.get(), 0), 0);
    ERR_clear_error();
    // A public key alone can be bound but cannot derive.
    Exported e = export_pkey(x25519.get(), TSRN_KEYMGMT_SELECT_PUBLIC_KEY);
    const Bytes pub = unhex(e["pub"]);
    PkeyPtr pub_only(EVP_PKEY_new_raw_public(libctx, "X25519", nullptr, pub.data(), pub.size()));
    ctx = derive_ctx(pub_only.get(), x25519.get());
    ASSERT_NE(ctx, nullptr);
    // Back to 32, since len was last set to 31 and a size error could otherwise take the place of
    // the missing key.
    len = sizeof(buf);
    EXPECT_LE(EVP_PKEY_derive(ctx.get(), buf, &len), 0);
    EXPECT_EQ(take_error().reason, PROV_R_MISSING_KEY);
    // A duplicated context derives the same secret.
    PkeyPtr other = generate("X25519", Params());
    ctx = derive_ctx(x25519.get(), other.get());
    // Copied after the peer is bound, so the copy has to carry the peer as well as the own key to
    // reach the same secret.
    CtxPtr dup(EVP_PKEY_CTX_dup(ctx.get()));
    ASSERT_NE(dup, nullptr);
    unsigned char a[32], b[32];
    size_t la = 32, lb = 32;
    ASSERT_EQ(EVP_PKEY_derive(ctx.get(), a, &la), 1);
    ASSERT_EQ(EVP_PKEY_derive(dup.get(), b, &lb), 1);
    EXPECT_EQ(Bytes(a, a + 32), Bytes(b, b + 32));
}

}  // namespace
