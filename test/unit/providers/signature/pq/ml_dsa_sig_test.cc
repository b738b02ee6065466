// ML-DSA through the provider: ACVP key generation, internal signing and
// verification (pure, pre-hash, internal and external-mu groups),
// Wycheproof verification with context strings, and the context settings.
#include "crypto/ml_dsa.h"
#include "pq_sig_test_util.h"
#include "tessarn/evp.h"

namespace {

using namespace pqtest;
using kmtest::take_error;

// Gives the vector tests their own suite name and serves as the base for the fixture with a
// generated key further down.
class MlDsaSigTest : public PqSigTest {};

TEST_F(MlDsaSigTest, AcvpKeyGenFromSeed)
{
    auto j = load_json("acvp/ML-DSA-keyGen-FIPS204.json");
    for (const auto &g : j["testGroups"]) {
        for (const auto &t : g["tests"]) {
            // Only the seed is imported; both key halves have to be derived from it and then match
            // the vector. In this file hex decodes a string into bytes.
            Pkey k = import(g["parameterSet"], EVP_PKEY_KEYPAIR, "seed", hex(t["seed"]));
            ASSERT_NE(k, nullptr) << t["tcId"];
            EXPECT_EQ(octets(k.get(), "pub"), hex(t["pk"])) << t["tcId"];
            EXPECT_EQ(octets(k.get(), "priv"), hex(t["sk"])) << t["tcId"];
        }
    }
}

TEST_F(MlDsaSigTest, AcvpInternalSigningWithoutEncoding)
{
    auto j = load_json("acvp/ML-DSA-sigGen-FIPS204.json");
    for (const auto &g : j["testGroups"]) {
        const bool det = g["deterministic"].get<bool>();
        for (const auto &t : g["tests"]) {
            Pkey k = import(g["parameterSet"], EVP_PKEY_KEYPAIR, "priv", hex(t["sk"]));
            ASSERT_NE(k, nullptr) << t["tcId"];
            Params p;
            // The vector's message is already what the internal signing function takes, so the
            // provider must not put the context prefix in front of it.
            p.i("message-encoding", 0);
            if (det) {
                p.i("deterministic", 1);
            } else {
                // Hedged signing normally draws fresh randomness. Feeding in the vector's value
                // makes the signature reproducible, so it can be compared byte for byte.
                p.oct("test-entropy", hex(t["rnd"]));
            }
            EXPECT_EQ(sign(k.get(), hex(t["message"]), p), hex(t["signature"])) << t["tcId"];
        }
    }
}

// HashML-DSA's M' for the ACVP hash names: 1, |ctx|, ctx, OID, PH(M).
Bytes prehash_message(const std::string &alg, const Bytes &ctx, const Bytes &msg)
{
    static const struct {
        const char *acvp, *fetch;
        unsigned char arc;
        // Digest length in bytes. The SHAKE functions have no fixed length, so their rows state
        // the amount to squeeze: 32 for SHAKE-128 and 64 for SHAKE-256.
        size_t len;
    } hashes[] = {{"SHA2-224", "SHA2-224", 4, 28},     {"SHA2-256", "SHA2-256", 1, 32},
                  {"SHA2-384", "SHA2-384", 2, 48},     {"SHA2-512", "SHA2-512", 3, 64},
                  {"SHA2-512/224", "SHA2-512/224", 5, 28},
                  {"SHA2-512/256", "SHA2-512/256", 6, 32},
                  {"SHA3-224", "SHA3-224", 7, 28},     {"SHA3-256", "SHA3-256", 8, 32},
                  {"SHA3-384", "SHA3-384", 9, 48},     {"SHA3-512", "SHA3-512", 10, 64},
                  {"SHAKE-128", "SHAKE128", 11, 32},   {"SHAKE-256", "SHAKE256", 12, 64}};
    for (const auto &h : hashes) {
        if (alg != h.acvp)
            continue;
        // The context length has to fit one byte, so this holds for contexts of up to 255 bytes.
        Bytes out = {1, (unsigned char)ctx.size()};
        out.insert(out.end(), ctx.begin(), ctx.end());
        // The listed hashes share the first ten OID bytes and differ in the last one, so the table
        // stores just that: 1 for SHA2-256, 11 for SHAKE-128.
        const unsigned char oid[] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                     h.arc};
        out.insert(out.end(), oid, oid + sizeof(oid));
        EVP_MD *md = EVP_MD_fetch(nullptr, h.fetch, nullptr);
        EVP_MD_CTX *c = EVP_MD_CTX_new();
        Bytes d(h.len);
        unsigned int dl = 0;
        // Arcs 11 and 12 are the two SHAKE rows, which need the XOF final with an explicit output
        // length.
        const bool xof = h.arc >= 11;
        // A fatal assertion cannot be used in a function that returns a value, so a failure is
        // recorded and execution goes on to the frees below. The chain stops at the first step
        // that fails.
        EXPECT_TRUE(md != nullptr && EVP_DigestInit_ex(c, md, nullptr) &&
                    EVP_DigestUpdate(c, msg.data(), msg.size()) &&
                    (xof ? EVP_DigestFinalXOF(c, d.data(), d.size())
                         : EVP_DigestFinal_ex(c, d.data(), &dl)))
            << alg;
        EVP_MD_CTX_free(c);
        EVP_MD_free(md);
        out.insert(out.end(), d.begin(), d.end());
        return out;
    }
    // An unlisted hash name fails the test here, before the empty message can be mistaken for a
    // real one.
    ADD_FAILURE() << "hash " << alg;
    return {};
}

TEST_F(MlDsaSigTest, AcvpVerificationGroups)
{
    auto answers = expected("acvp/ML-DSA-sigVer-FIPS204.expectedResults.json");
    auto j = load_json("acvp/ML-DSA-sigVer-FIPS204.prompt.json");
    int n = 0;
    for (const auto &g : j["testGroups"]) {
        const std::string iface = g["signatureInterface"];
        for (const auto &t : g["tests"]) {
            const int tg = g["tgId"], tc = t["tcId"];
            Pkey k = import(g["parameterSet"], EVP_PKEY_PUBLIC_KEY, "pub", hex(t["pk"]));
            ASSERT_NE(k, nullptr) << tc;
            Params p;
            Bytes msg;
            // The group decides who builds the signed input. Internal groups supply the message or
            // mu ready made, pre-hash groups get it from prehash_message, and pure groups pass the
            // context so that the provider does the encoding.
            if (iface == "internal") {
                p.i("message-encoding", 0);
                if (g["externalMu"].get<bool>()) {
                    p.i("mu", 1);
                    msg = hex(t["mu"]);
                } else {
                    msg = hex(t["message"]);
                }
            } else if (g["preHash"] == "preHash") {
                p.i("message-encoding", 0);
                msg = prehash_message(t["hashAlg"], hex(t["context"]), hex(t["message"]));
            } else {
                p.oct("context-string", hex(t["context"]));
                msg = hex(t["message"]);
            }
            // Any result other than 1 counts as a rejection. The lookup by group and case throws
            // if the answers lack an entry for this prompt.
            EXPECT_EQ(verify(k.get(), hex(t["signature"]), msg, p) == 1, answers.at({tg, tc}))
                << "tg " << tg << " tc " << tc;
            ERR_clear_error();
            n++;
        }
    }
    // Catches the opposite gap, answers for which no prompt was run.
    EXPECT_EQ(n, (int)answers.size());
}

TEST_F(MlDsaSigTest, WycheproofVerificationWithContext)
{
    for (const char *f : {"wycheproof/mldsa_44_verify_test.json",
                          "wycheproof/mldsa_65_verify_test.json",
                          "wycheproof/mldsa_87_verify_test.json"}) {
        auto j = load_json(f);
        // The prefix "wycheproof/mldsa_" is 17 characters long, so the next two are the parameter
        // set, for example 44.
        const std::string set = std::string("ML-DSA-") + std::string(f).substr(17, 2);
        for (const auto &g : j["testGroups"]) {
            Pkey k = import(set, EVP_PKEY_PUBLIC_KEY, "pub", hex(g["publicKey"]));
            ERR_clear_error();
            for (const auto &t : g["tests"]) {
                const bool valid = t["result"] == "valid";
                // A malformed public key may already be refused on import. That is a correct
                // outcome only if each test in the group expects rejection.
                if (k == nullptr) {
                    EXPECT_FALSE(valid) << f << " " << t["tcId"];
                    continue;
                }
                Params p;
                if (t.contains("ctx")) {
                    p.oct("context-string", hex(t["ctx"]));
                }
                Ctx ctx = msg_ctx(k.get(), false, p);
                int r = 0;
                // Init itself may refuse the case, for instance over its context string. r then
                // stays 0 and counts as a rejection.
                if (ctx != nullptr) {
                    Bytes sig = hex(t["sig"]), msg = hex(t["msg"]);
                    r = EVP_PKEY_verify(ctx.get(), sig.data(), sig.size(), msg.data(), msg.size());
                }
                EXPECT_EQ(r == 1, valid) << f << " " << t["tcId"] << " " << t["comment"];
                ERR_clear_error();
            }
        }
    }
}

// Generates a new ML-DSA-44 key for each test. A failed assertion in SetUp keeps the test body
// from running with a null key.
class MlDsaCtxTest : public MlDsaSigTest {
  protected:
    void SetUp() override
    {
        MlDsaSigTest::SetUp();
        key = keygen(libctx, "ML-DSA-44");
        ASSERT_NE(key, nullptr);
    }
    void TearDown() override
    {
        // The key was made in libctx, so it is released before the base class tears down.
        key.reset();
        MlDsaSigTest::TearDown();
    }
    Pkey key;
    const Bytes msg = Bytes(100, 0x61);
};

TEST_F(MlDsaCtxTest, DeterministicSignatureIsThePrimitivesOverTheEncodedMessage)
{
    const Bytes context = {'c', 't', 'x'};
    Bytes sig = sign(key.get(), msg, Params().i("deterministic", 1).oct("context-string", context));
    ASSERT_EQ(sig.size(), 2420u);
    // Builds the pure encoding by hand: 0, the length 3, "ctx", then the 100 message bytes, 105 in
    // all. The primitive signs these bytes as they are.
    Bytes encoded = {0, (unsigned char)context.size()};
    encoded.insert(encoded.end(), context.begin(), context.end());
    encoded.insert(encoded.end(), msg.begin(), msg.end());
    // Deterministic ML-DSA uses 32 zero bytes in place of randomness, so passing them directly
    // must reproduce the provider's signature.
    const unsigned char zeros[32] = {0};
    Bytes ref(2420);
    size_t len = 0;
    ASSERT_EQ(tsrn_ml_dsa_sign(static_cast<const ML_DSA_KEY *>(key->keydata), 0, encoded.data(),
                               encoded.size(), nullptr, 0, zeros, 32, 0, ref.data(), &len,
                               ref.size()),
              1);
    EXPECT_EQ(sig, ref);
    EXPECT_EQ(verify(key.get(), sig, msg, Params().oct("context-string", context)), 1);
    // The context is part of what was signed, so leaving it out has to make verification fail.
    EXPECT_EQ(verify(key.get(), sig, msg), 0);
    // "deterministic" 2 is hedged.
    EXPECT_NE(sign(key.get(), msg, Params().i("deterministic", 2)),
              sign(key.get(), msg, Params().i("deterministic", 2)));
}

TEST_F(MlDsaCtxTest, ContextStringAndEntropyLimits)
{
    // 255 is the largest length the single length byte can hold. With 256 the sign helper returns
    // an empty signature.
    EXPECT_EQ(sign(key.get(), msg, Params().oct("context-string", Bytes(255, 1))).size(), 2420u);
    EXPECT_TRUE(sign(key.get(), msg, Params().oct("context-string", Bytes(256, 1))).empty());
    ERR_clear_error();
    // Without the message encoding the context string has no effect.
    Bytes a = sign(key.get(), msg,
                   Params().i("message-encoding", 0).i("deterministic", 1).oct("context-string",
                                                                               Bytes(9, 9)));
    Bytes b = sign(key.get(), msg, Params().i("message-encoding", 0).i("deterministic", 1));
    EXPECT_EQ(a, b);
    // One byte short of the required 32. The correct length below gives equal signatures because
    // the supplied entropy replaces the random draw.
    EXPECT_TRUE(sign(key.get(), msg, Params().oct("test-entropy", Bytes(31, 1))).empty());
    EXPECT_TRUE(queue_has(PROV_R_INVALID_SEED_LENGTH));
    EXPECT_EQ(sign(key.get(), msg, Params().oct("test-entropy", Bytes(32, 1))),
              sign(key.get(), msg, Params().oct("test-entropy", Bytes(32, 1))));
}

TEST_F(MlDsaCtxTest, StreamedSigningAndExternalMu)
{
    const Bytes context = {'s'};
    Ctx ctx = msg_ctx(key.get(), true, Params().oct("context-string", context));
    ASSERT_NE(ctx, nullptr);
    // Takes the signature method out of the initialised context so that its streaming entries can
    // be called directly. Its verify entries are used below too, as both contexts work with the
    // same key.
    EVP_SIGNATURE *s = ctx->op.sig.signature;
    auto update = reinterpret_cast<tsrn_signature_update_fn *>(s->sign_message_update);
    auto final_ = reinterpret_cast<tsrn_signature_sign_final_fn *>(s->sign_message_final);
    // The 100 bytes go in as 33, 33, 33 and 1; the minimum keeps the last piece inside the
    // message.
    for (size_t off = 0; off < msg.size(); off += 33)
        ASSERT_EQ(update(ctx->op.sig.algctx, msg.data() + off, std::min<size_t>(33, msg.size() - off)),
                  1);
    Bytes sig(2420);
    size_t len = 0;
    ASSERT_EQ(final_(ctx->op.sig.algctx, sig.data(), &len, sig.size()), 1);
    EXPECT_EQ(verify(key.get(), sig, msg, Params().oct("context-string", context)), 1);

    // The same through verify-message final with "signature" given at init.
    Ctx v = msg_ctx(key.get(), false, Params().oct("context-string", context).oct("signature", sig));
    ASSERT_NE(v, nullptr);
    auto vupdate = reinterpret_cast<tsrn_signature_update_fn *>(s->verify_message_update);
    auto vfinal = reinterpret_cast<int (*)(void *)>(s->verify_message_final);
    ASSERT_EQ(vupdate(v->op.sig.algctx, msg.data(), msg.size()), 1);
    EXPECT_EQ(vfinal(v->op.sig.algctx), 1);

    // External mu: mu = SHAKE256(tr || 0 || 1 || "s" || msg).
    EVP_MD_CTX *mctx = tsrn_ml_dsa_mu_init(static_cast<const ML_DSA_KEY *>(key->keydata), 1,
                                           context.data(), context.size());
    Bytes mu(64);
    ASSERT_TRUE(mctx != nullptr && tsrn_ml_dsa_mu_update(mctx, msg.data(), msg.size()) &&
                tsrn_ml_dsa_mu_finalize(mctx, mu.data(), mu.size()));
    EVP_MD_CTX_free(mctx);
    // The context string is already hashed into mu and is not passed again. Verifying the message
    // signature against mu, then signing mu and verifying against the message, shows that both
    // routes sign the same value.
    EXPECT_EQ(verify(key.get(), sig, mu, Params().i("mu", 1)), 1);
    Bytes musig = sign(key.get(), mu, Params().i("mu", 1));
    EXPECT_EQ(verify(key.get(), musig, msg, Params().oct("context-string", context)), 1);
}

TEST_F(MlDsaCtxTest, InitRefusalsAndAlgorithmId)
{
    Ctx ctx = msg_ctx(key.get(), true, Params());
    ASSERT_NE(ctx, nullptr);
    Bytes aid(64);
    size_t len = 0;
    TSRN_PARAM p[] = {TSRN_PARAM_construct_octet_string("algorithm-id", aid.data(), aid.size()),
                      TSRN_PARAM_construct_end()};
    ASSERT_EQ(EVP_PKEY_CTX_get_params(ctx.get(), p), 1);
    // The 64-byte buffer is larger than needed, so it is cut to the reported size, 13 bytes here,
    // before the comparison.
    len = p[0].return_size;
    aid.resize(len);
    EXPECT_EQ(aid, hex("300b0609608648016503040311"));

    EVP_MD_CTX *md = EVP_MD_CTX_new();
    // ML-DSA takes the message itself, so naming a digest is refused at init. The null digest
    // below is accepted.
    EXPECT_NE(EVP_DigestSignInit_ex(md, nullptr, "SHA256", libctx, nullptr, key.get(), nullptr), 1);
    EXPECT_TRUE(queue_has(PROV_R_INVALID_DIGEST));
    EVP_MD_CTX_free(md);

    // A one-shot digest-sign without a digest signs the message itself.
    md = EVP_MD_CTX_new();
    ASSERT_EQ(EVP_DigestSignInit_ex(md, nullptr, nullptr, libctx, nullptr, key.get(), nullptr), 1);
    Bytes sig(2420);
    // The length goes in as the buffer's capacity and comes back as the signature's size.
    len = sig.size();
    ASSERT_EQ(EVP_DigestSign(md, sig.data(), &len, msg.data(), msg.size()), 1);
    EVP_MD_CTX_free(md);
    EXPECT_EQ(verify(key.get(), sig, msg), 1);

    Pkey other = keygen(libctx, "ML-DSA-65");
    EVP_SIGNATURE *s44 = EVP_SIGNATURE_fetch(libctx, "ML-DSA-44", nullptr);
    Ctx c2(EVP_PKEY_CTX_new_from_pkey(libctx, other.get(), nullptr));
    // The method is bound to one parameter set, so an ML-DSA-65 key must be turned away at init.
    EXPECT_NE(evp_pkey_signature_init(c2.get(), s44, EVP_PKEY_OP_SIGNMSG, nullptr), 1);
    EVP_SIGNATURE_free(s44);
}

}  // namespace
