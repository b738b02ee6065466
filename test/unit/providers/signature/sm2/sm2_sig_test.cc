// The provider's SM2 signature and encryption: Z from the default ID, a
// "distid" and the TLS 1.3 ID, signatures over a given digest and over
// messages, ciphertexts with SM3 and SHA-256, all checked by Botan 2 both
// ways; the digest rules, size queries and refusals.
#include <botan/auto_rng.h>
#include <botan/pubkey.h>
#include <botan/sm2.h>

#include "../classic_sig_test_util.h"
#include "tessarn/ec.h"
#include "tessarn/ecdsa.h"
#include "tessarn/sm2.h"

namespace {

using namespace sigtest;

struct KeyFree {
    void operator()(EC_KEY *k) const { EC_KEY_free(k); }
};
using Key = std::unique_ptr<EC_KEY, KeyFree>;

// Curve identifier for EC_KEY_new_by_curve_name_ex. It has to name the same curve as the group
// "SM2" in to_pkey and "sm2p256v1" in botan_key, because one private scalar is used with all
// three.
constexpr int kSm2Curve = 1172;

class Sm2Test : public SigTest {
  protected:
    // Makes a new random key on each call, so keys differ from run to run while the messages come
    // from seeded generators.
    Key sm2_key()
    {
        Key k(EC_KEY_new_by_curve_name_ex(libctx, nullptr, kSm2Curve));
        EXPECT_EQ(EC_KEY_generate_key(k.get()), 1);
        return k;
    }
    // Hands the private scalar to Botan as big-endian bytes. Botan derives the public point from
    // it, so both libraries hold the same key pair without the point being passed across.
    Botan::SM2_PrivateKey botan_key(EC_KEY *key)
    {
        const BIGNUM *d = EC_KEY_get0_private_key(key);
        // Rounds the bit length up to whole bytes: 256 bits give (256 + 7) / 8 = 32, and a scalar
        // of 248 bits gives 31. The padded export then fills the vector exactly.
        Bytes v((size_t)(BN_bit_length(d) + 7) / 8);
        BN_to_bytes_be_padded(d, v.data(), (int)v.size());
        return Botan::SM2_PrivateKey(rng_, Botan::EC_Group("sm2p256v1"),
                                     Botan::BigInt(v.data(), v.size()));
    }
    // The key as the SM2 key manager holds it, built from its parameters.
    Pkey to_pkey(const EC_KEY *key)
    {
        const EC_GROUP *g = EC_KEY_get0_group(key);
        // An uncompressed point on a 256-bit curve takes one form byte and two 32-byte
        // coordinates, 65 bytes in all.
        Bytes pt(65);
        EXPECT_EQ(EC_POINT_point2oct(g, EC_KEY_get0_public_key(key), EC_FORM_UNCOMPRESSED,
                                     pt.data(), pt.size(), nullptr),
                  65u);
        Params p;
        p.str("group", "SM2").oct("pub", pt).bn("priv", kmtest::bn_hex(EC_KEY_get0_private_key(key)));
        return fromdata("SM2", p, 0x87);
    }
    // Digest-sign with a size query first, and digest-verify, through the
    // high-level calls.
    Bytes sign_msg(EC_KEY *key, const Bytes &msg, const TSRN_PARAM *params = nullptr)
    {
        Pkey pkey = to_pkey(key);
        MdCtx ctx(EVP_MD_CTX_new());
        size_t len = 0;
        // No digest name is given, so the provider has to choose SM3 by itself; verify_msg names
        // it. The size query deliberately comes before the update: if it finished the context or
        // hashed anything, the signature made below would not verify.
        if (pkey == nullptr
            || EVP_DigestSignInit_ex(ctx.get(), nullptr, nullptr, libctx, nullptr, pkey.get(),
                                     params) != 1
            || EVP_DigestSignFinal(ctx.get(), nullptr, &len) != 1
            || EVP_DigestSignUpdate(ctx.get(), msg.data(), msg.size()) != 1)
            return {};
        // The query gives an upper bound. A DER signature gets shorter when an integer has leading
        // zero bytes, so the vector is cut to the length that the second final reports. An empty
        // result stands for a failure at any step.
        Bytes sig(len);
        if (EVP_DigestSignFinal(ctx.get(), sig.data(), &len) != 1)
            return {};
        sig.resize(len);
        return sig;
    }
    // Returns -101 when the key cannot be built, which can be confused neither with the 1 expected
    // for a good signature nor with the 0 expected for a wrong one.
    int verify_msg(EC_KEY *key, const Bytes &msg, const Bytes &sig,
                   const TSRN_PARAM *params = nullptr)
    {
        Pkey pkey = to_pkey(key);
        return pkey == nullptr ? -101 : digest_verify(pkey.get(), "SM3", msg, sig, params);
    }
    // Botan's random source for signing and encryption, kept apart from the seeded std::mt19937
    // that makes the messages.
    Botan::AutoSeeded_RNG rng_;
};

// The result owns the parameter array, so it must outlive every raw pointer taken from it with
// get().
ParamsPtr distid(const Bytes &id)
{
    Params p;
    p.oct("distid", id);
    return p.build();
}

// Carries only the protocol version 0x0304, TLS 1.3. The provider is expected to turn that into
// the identity "TLSv1.3+GM+Cipher+Suite", as the case table below shows.
ParamsPtr tls13()
{
    Params p;
    p.u("tls-version", 0x0304);
    return p.build();
}

// Messages signed here verify in Botan 2 under the matching identity, and
// Botan's signatures here: the default ID, a given one, the TLS 1.3 ID,
// and "distid" winning over "tls-version".
TEST_F(Sm2Test, SignaturesWithBotan)
{
    std::mt19937 rng(1172);
    Key key = sm2_key();
    const Botan::SM2_PrivateKey bk = botan_key(key.get());
    Params both;
    both.oct("distid", bytes("ALICE123@YAHOO.COM")).u("tls-version", 0x0304);
    // These named owners keep the arrays alive for the raw pointers stored in the case table.
    const ParamsPtr alice = distid(bytes("ALICE123@YAHOO.COM")), tls = tls13(),
                    both_p = both.build();
    // Pairs the parameters given to the provider with the identity Botan must use to reach the
    // same Z. Null parameters stand for the default ID.
    struct Case {
        const TSRN_PARAM *params;
        std::string botan_id;
    } cases[] = {{nullptr, "1234567812345678"},
                 {alice.get(), "ALICE123@YAHOO.COM"},
                 {tls.get(), "TLSv1.3+GM+Cipher+Suite"},
                 {both_p.get(), "ALICE123@YAHOO.COM"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.botan_id);
        // The length runs from 1 to 200, since the remainder is 0 to 199; an empty message is
        // never drawn.
        const Bytes msg = random_bytes(rng, 1 + rng() % 200);
        const Bytes ours = sign_msg(key.get(), msg, c.params);
        ASSERT_FALSE(ours.empty());
        Botan::PK_Verifier bv(bk, c.botan_id + ",SM3", Botan::DER_SEQUENCE);
        EXPECT_TRUE(bv.verify_message(msg.data(), msg.size(), ours.data(), ours.size()));
        Botan::PK_Signer bs(bk, rng_, c.botan_id + ",SM3", Botan::DER_SEQUENCE);
        const std::vector<uint8_t> theirs = bs.sign_message(msg.data(), msg.size(), rng_);
        EXPECT_EQ(verify_msg(key.get(), msg, Bytes(theirs.begin(), theirs.end()), c.params), 1);
        // The same signature over another message must give exactly 0, a plain mismatch and not an
        // error code. This also shows that the 1 above depends on the message.
        EXPECT_EQ(verify_msg(key.get(), bytes("other"), Bytes(theirs.begin(), theirs.end()),
                             c.params),
                  0);
    }

    // One-shot signing of a given digest e = SM3(Z || M): Botan checks M.
    const Bytes msg = bytes("given digest");
    Bytes z(32);
    EVP_MD *sm3 = EVP_MD_fetch(libctx, "SM3", nullptr);
    // The null ID of length 0 has to yield the Z of the default ID, because the Botan verifier
    // below is set to 1234567812345678 and would otherwise reject the signature.
    ASSERT_EQ(tsrn_sm2_compute_z_digest(z.data(), sm3, nullptr, 0, key.get()), 1);
    EVP_MD_free(sm3);
    // Z goes in front of the message before hashing. The one-shot sign call takes the finished
    // digest and does not add Z itself, while Botan gets the bare message and does both steps on
    // its own.
    Bytes zm = z;
    zm.insert(zm.end(), msg.begin(), msg.end());
    const Bytes e = md("SM3", zm);
    ProvSig ps(libctx, "SM2");
    EVP_SIGNATURE *s = ps.sig();
    ASSERT_EQ(s->sign_init(ps.ctx(), key.get(), nullptr), 1);
    // Room enough for the longest DER signature on this curve: two integers of at most 2 + 33
    // bytes and a 2-byte sequence header make 72.
    Bytes sig(80);
    // Zero on entry although 80 bytes are available: the capacity is the separate argument of
    // sign, and len only receives the length written.
    size_t len = 0;
    ASSERT_EQ(s->sign(ps.ctx(), sig.data(), &len, sig.size(), e.data(), e.size()), 1);
    sig.resize(len);
    Botan::PK_Verifier bv(bk, "1234567812345678,SM3", Botan::DER_SEQUENCE);
    EXPECT_TRUE(bv.verify_message(msg.data(), msg.size(), sig.data(), sig.size()));
    // The same context moves from signing to verifying; a new init call is all that it needs.
    ASSERT_EQ(s->verify_init(ps.ctx(), key.get(), nullptr), 1);
    EXPECT_EQ(s->verify(ps.ctx(), sig.data(), sig.size(), e.data(), e.size()), 1);
    // A 31-byte digest is refused without an error; so is an ID here.
    ERR_clear_error();
    ASSERT_EQ(s->sign_init(ps.ctx(), key.get(), nullptr), 1);
    EXPECT_EQ(s->sign(ps.ctx(), sig.data(), &len, 80, e.data(), 31), 0);
    // In this mode the caller has already hashed Z into the digest, so a later identity could no
    // longer have an effect and is refused.
    EXPECT_EQ(s->set_ctx_params(ps.ctx(), alice.get()), 0);
    // The queue was cleared before the two refusals, so this one check covers both of them.
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST_F(Sm2Test, SignatureParameters)
{
    Key key = sm2_key();
    ProvSig ps(libctx, "SM2");
    EVP_SIGNATURE *s = ps.sig();
    void *c = ps.ctx();
    // Returns what the provider wrote as hex. The length comes from return_size, which the get
    // call fills in, not from the size of the buffer. The lambda captures c by reference and so
    // follows the context in use.
    auto algid = [&]() {
        unsigned char buf[32];
        TSRN_PARAM gp[] = {TSRN_PARAM_construct_octet_string("algorithm-id", buf, sizeof(buf)),
                           TSRN_PARAM_construct_end()};
        EXPECT_EQ(s->get_ctx_params(c, gp), 1);
        return hex(Bytes(buf, buf + gp[0].return_size));
    };
    EXPECT_EQ(algid(), "");
    ASSERT_EQ(s->digest_sign_init(c, "SM3", key.get(), nullptr), 1);
    EXPECT_EQ(algid(), "300A06082A811CCF55018375");
    char name[16] = "";
    size_t dsize = 0;
    TSRN_PARAM gp[] = {TSRN_PARAM_construct_utf8_string("digest", name, sizeof(name)),
                       TSRN_PARAM_construct_size_t("digest-size", &dsize),
                       TSRN_PARAM_construct_end()};
    ASSERT_EQ(s->get_ctx_params(c, gp), 1);
    EXPECT_STREQ(name, "SM3");
    EXPECT_EQ(dsize, 32u);

    Params sha, s32, s31;
    sha.str("digest", "SHA2-256");
    s32.u("digest-size", 32);
    s31.u("digest-size", 31);
    // After initialisation the digest can be confirmed but not changed: another name is refused
    // with the name in the error data, size 32 is accepted as it matches SM3, and size 31 is
    // refused.
    EXPECT_EQ(s->set_ctx_params(c, sha.build().get()), 0);
    const LastError e = take_error();
    EXPECT_EQ(e.reason, PROV_R_INVALID_DIGEST);
    EXPECT_EQ(e.data, "digest=SHA2-256");
    EXPECT_EQ(s->set_ctx_params(c, s32.build().get()), 1);
    EXPECT_EQ(s->set_ctx_params(c, s31.build().get()), 0);
    // Naming a foreign digest at initialisation fails with the same reason as setting it later.
    EXPECT_EQ(s->digest_sign_init(c, "SHA2-256", key.get(), nullptr), 0);
    EXPECT_EQ(take_error().reason, PROV_R_INVALID_DIGEST);

    // The ID may change until the first update, not after it.
    ASSERT_EQ(s->digest_sign_init(c, nullptr, key.get(), nullptr), 1);
    EXPECT_EQ(s->set_ctx_params(c, distid(bytes("id")).get()), 1);
    // The content does not matter here, so one byte of the digest name serves as data. It is this
    // first update that fixes Z and closes the door on a new ID.
    ASSERT_EQ(s->digest_sign_update(c, reinterpret_cast<const unsigned char *>(name), 1), 1);
    EXPECT_EQ(s->set_ctx_params(c, distid(bytes("id")).get()), 0);
    EXPECT_EQ(ERR_peek_error(), 0u);

    // A size query does not feed Z: the signature made afterwards verifies.
    // (A fresh context: the ID set above stays with its context.)
    const Bytes msg = bytes("size first");
    ProvSig ps2(libctx, "SM2");
    // The method table s from the first fetch is used on with the second context; both were
    // fetched under the same name from the same library context.
    c = ps2.ctx();
    ASSERT_EQ(s->digest_sign_init(c, nullptr, key.get(), nullptr), 1);
    size_t len = 0;
    ASSERT_EQ(s->digest_sign_final(c, nullptr, &len, 0), 1);
    // The reported size is the maximum for the key, so it can be given before any data has been
    // hashed.
    EXPECT_EQ(len, (size_t)ECDSA_size(key.get()));
    ASSERT_EQ(s->digest_sign_update(c, msg.data(), msg.size()), 1);
    // Copied after the update, so the duplicate must carry the running hash of Z and the message.
    // Each context is then finished by itself.
    void *dup = s->dupctx(c);
    Bytes sig(len), sig2(len);
    size_t l2 = 0;
    ASSERT_EQ(s->digest_sign_final(c, sig.data(), &len, sig.size()), 1);
    ASSERT_EQ(s->digest_sign_final(dup, sig2.data(), &l2, sig2.size()), 1);
    s->freectx(dup);
    sig.resize(len);
    sig2.resize(l2);
    // The two signatures are verified and not compared with each other: SM2 draws a random nonce
    // for each one, so equal input does not give equal bytes.
    EXPECT_EQ(verify_msg(key.get(), msg, sig), 1);
    EXPECT_EQ(verify_msg(key.get(), msg, sig2), 1);
    // One final per initialisation.
    EXPECT_EQ(s->digest_sign_final(c, sig.data(), &len, sig.size()), 0);
    EXPECT_EQ(take_error().reason, PROV_R_FINAL_CALL_OUT_OF_ORDER);
    // Repeated keys and a missing key.
    Params rep;
    // Both entries hold the same valid value, so it is the repetition itself that is refused, not
    // a conflict.
    rep.str("digest", "SM3").str("digest", "SM3");
    EXPECT_EQ(s->set_ctx_params(c, rep.build().get()), 0);
    EXPECT_EQ(take_error().reason, PROV_R_REPEATED_PARAMETER);
    // A new context is needed for this check because c has already been given a key; here a null
    // key leaves nothing to sign with.
    ProvSig fresh(libctx, "SM2");
    EXPECT_EQ(fresh.sig()->sign_init(fresh.ctx(), nullptr, nullptr), 0);
    EXPECT_EQ(take_error().reason, PROV_R_NO_KEY_SET);
}

// SM2 encryption through the asymmetric-cipher entries: Botan 2 reads our
// ciphertexts and we read theirs, with SM3 and with SHA-256; the output
// capacity is the output-size argument.
class Sm2Enc : public Sm2Test {
  protected:
    // Owns one fetched cipher and its context. Both are raw pointers released in the destructor,
    // so it is handed on by reference; a copy would release them twice.
    struct Cipher {
        EVP_ASYM_CIPHER *c = nullptr;
        void *ctx = nullptr;
        ~Cipher()
        {
            // The context goes first, because freectx is called through the method that is
            // released after it.
            if (ctx != nullptr)
                c->freectx(ctx);
            EVP_ASYM_CIPHER_free(c);
        }
    };
    // Returns void because the ASSERT macros leave the function with a bare return.
    void open(Cipher &ci)
    {
        ci.c = EVP_ASYM_CIPHER_fetch(libctx, "SM2", nullptr);
        ASSERT_NE(ci.c, nullptr);
        ci.ctx = ci.c->newctx(tsrn_provider_get0_provctx(ci.c->prov));
        ASSERT_NE(ci.ctx, nullptr);
    }
};

TEST_F(Sm2Enc, CiphertextsWithBotan)
{
    std::mt19937 rng(2);
    Key key = sm2_key();
    const Botan::SM2_PrivateKey bk = botan_key(key.get());
    // Each pair gives one hash under the provider's name and under Botan's. The null name sends no
    // digest parameter at all, so that round tests that SM3 is the default.
    for (const auto &[digest, botan_md] : {std::pair<const char *, const char *>{nullptr, "SM3"},
                                           {"SHA2-256", "SHA-256"}}) {
        SCOPED_TRACE(botan_md);
        Params p;
        if (digest != nullptr) {
            p.str("digest", digest);
        }
        const ParamsPtr params = p.build();
        Cipher ci;
        open(ci);
        const Bytes msg = random_bytes(rng, 1 + rng() % 100);
        ASSERT_EQ(ci.c->encrypt_init(ci.ctx, key.get(), params.get()), 1);
        size_t len = 0;
        // With a null output the call only reports a size. It is an upper bound, as the integers
        // of the curve point take fewer bytes when they have leading zeros, hence the "not more
        // than" check below.
        ASSERT_EQ(ci.c->encrypt(ci.ctx, nullptr, &len, 0, msg.data(), msg.size()), 1);
        Bytes ct(len);
        size_t got = 999999;  // the length on entry is not the capacity
        ASSERT_EQ(ci.c->encrypt(ci.ctx, ct.data(), &got, ct.size(), msg.data(), msg.size()), 1);
        EXPECT_LE(got, len);
        ct.resize(got);
        Botan::PK_Decryptor_EME bd(bk, rng_, botan_md);
        const Botan::secure_vector<uint8_t> back = bd.decrypt(ct.data(), ct.size());
        EXPECT_EQ(Bytes(back.begin(), back.end()), msg);

        Botan::PK_Encryptor_EME be(bk, rng_, botan_md);
        const std::vector<uint8_t> theirs = be.encrypt(msg.data(), msg.size(), rng_);
        // The context that has just encrypted is set up again for decryption, with the same digest
        // parameters.
        ASSERT_EQ(ci.c->decrypt_init(ci.ctx, key.get(), params.get()), 1);
        size_t plen = 0;
        ASSERT_EQ(ci.c->decrypt(ci.ctx, nullptr, &plen, 0, theirs.data(), theirs.size()), 1);
        // For decryption the size is exact: the masked data inside the ciphertext is as long as
        // the message.
        EXPECT_EQ(plen, msg.size());
        Bytes pt(plen);
        // Zero here, where encryption started from 999999: neither value on entry may influence
        // the result.
        got = 0;
        ASSERT_EQ(ci.c->decrypt(ci.ctx, pt.data(), &got, pt.size(), theirs.data(), theirs.size()),
                  1);
        EXPECT_EQ(pt, msg);
        // A capacity one byte short fails, whatever the length on entry says.
        got = 1u << 20;
        EXPECT_EQ(ci.c->decrypt(ci.ctx, pt.data(), &got, pt.size() - 1, theirs.data(),
                                theirs.size()),
                  0);
        EXPECT_EQ(got, 1u << 20);
        EXPECT_NE(ERR_peek_error(), 0u);
        ERR_clear_error();
        // As long as the message only, which leaves no room for the curve point and the 32-byte
        // hash that a ciphertext also holds.
        Bytes small(msg.size());
        got = 1u << 20;
        EXPECT_EQ(ci.c->encrypt(ci.ctx, small.data(), &got, small.size(), msg.data(), msg.size()),
                  0);
        ERR_clear_error();
        // The digest in use reads back.
        char name[16] = "?";
        // The buffer starts as "?", so a call that succeeds without writing would be noticed. The
        // name expected back is the provider's "SHA2-256", not Botan's "SHA-256".
        TSRN_PARAM gp[] = {TSRN_PARAM_construct_utf8_string("digest", name, sizeof(name)),
                           TSRN_PARAM_construct_end()};
        ASSERT_EQ(ci.c->get_ctx_params(ci.ctx, gp), 1);
        EXPECT_STREQ(name, digest != nullptr ? "SHA2-256" : "SM3");
    }
    // The same through the high-level cipher calls.
    Pkey pkey = to_pkey(key.get());
    ASSERT_NE(pkey, nullptr);
    for (const char *digest : {"SM3", "SHA2-256"}) {
        SCOPED_TRACE(digest);
        Params p;
        p.str("digest", digest);
        const ParamsPtr params = p.build();
        const Bytes msg = random_bytes(rng, 1 + rng() % 100);
        PkeyCtx ectx(EVP_PKEY_CTX_new_from_pkey(libctx, pkey.get(), nullptr));
        ASSERT_EQ(EVP_PKEY_encrypt_init_ex(ectx.get(), params.get()), 1);
        size_t len = 0;
        ASSERT_EQ(EVP_PKEY_encrypt(ectx.get(), nullptr, &len, msg.data(), msg.size()), 1);
        Bytes ct(len);
        // The high-level call has no capacity argument: len carries the capacity in, here the size
        // from the query, and the written length out.
        ASSERT_EQ(EVP_PKEY_encrypt(ectx.get(), ct.data(), &len, msg.data(), msg.size()), 1);
        ct.resize(len);
        const std::string bmd = std::string(digest) == "SM3" ? "SM3" : "SHA-256";
        Botan::PK_Decryptor_EME bd(bk, rng_, bmd);
        const Botan::secure_vector<uint8_t> back = bd.decrypt(ct.data(), ct.size());
        EXPECT_EQ(Bytes(back.begin(), back.end()), msg);
        Botan::PK_Encryptor_EME be(bk, rng_, bmd);
        const std::vector<uint8_t> theirs = be.encrypt(msg.data(), msg.size(), rng_);
        PkeyCtx dctx(EVP_PKEY_CTX_new_from_pkey(libctx, pkey.get(), nullptr));
        ASSERT_EQ(EVP_PKEY_decrypt_init_ex(dctx.get(), params.get()), 1);
        size_t plen = 0;
        ASSERT_EQ(EVP_PKEY_decrypt(dctx.get(), nullptr, &plen, theirs.data(), theirs.size()), 1);
        Bytes pt(plen);
        ASSERT_EQ(EVP_PKEY_decrypt(dctx.get(), pt.data(), &plen, theirs.data(), theirs.size()), 1);
        // The query may report more than is written, so the buffer is cut to the final length
        // before the comparison.
        pt.resize(plen);
        EXPECT_EQ(pt, msg);
    }
    // A ciphertext made with SM3 does not open with SHA-256 in use.
    Cipher ci;
    open(ci);
    ASSERT_EQ(ci.c->encrypt_init(ci.ctx, key.get(), nullptr), 1);
    const Bytes msg = bytes("digest matters");
    // Ample for this 14-byte message: at most 35 bytes for each coordinate, 34 for the hash, 16
    // for the data and 2 for the header make 122.
    Bytes ct(256);
    size_t len = 0;
    ASSERT_EQ(ci.c->encrypt(ci.ctx, ct.data(), &len, ct.size(), msg.data(), msg.size()), 1);
    Params sha;
    sha.str("digest", "SHA2-256");
    // The built parameters live only until the end of this statement, so the init call has to take
    // over the digest choice before it returns.
    ASSERT_EQ(ci.c->decrypt_init(ci.ctx, key.get(), sha.build().get()), 1);
    Bytes pt(msg.size());
    size_t plen = 0;
    // The digest drives both the key stream and the check hash, so with SHA-256 the recomputed
    // hash cannot match the one stored by SM3.
    EXPECT_EQ(ci.c->decrypt(ci.ctx, pt.data(), &plen, pt.size(), ct.data(), len), 0);
    EXPECT_EQ(pt, Bytes(msg.size(), 0));  // no plaintext left behind
    ERR_clear_error();
    // "properties" alone changes nothing; a repeated key is refused.
    Params props, rep;
    props.str("properties", "provider=default");
    rep.str("digest", "SM3").str("digest", "SM3");
    EXPECT_EQ(ci.c->set_ctx_params(ci.ctx, props.build().get()), 1);
    EXPECT_EQ(ci.c->set_ctx_params(ci.ctx, rep.build().get()), 0);
    EXPECT_EQ(take_error().reason, PROV_R_REPEATED_PARAMETER);
    void *dup = ci.c->dupctx(ci.ctx);
    ASSERT_NE(dup, nullptr);
    // Released by hand, since the destructor of ci knows only the original context.
    ci.c->freectx(dup);
}

}  // namespace
