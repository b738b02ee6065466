// RSA signatures through the default provider: parameters and their fixed
// order, the reported AlgorithmIdentifier, call-order guards, size queries,
// the padding paths (PKCS#1 v1.5, none, X9.31, PSS), RSA-PSS key
// restrictions, the sigalg message entries and the key-use check.
#include "crypto/der_algid.h"
#include "crypto/evp.h"
#include "internal/provider.h"
#include "rsa_prov_test_util.h"

namespace {

using namespace rsaprov;

// One 2048-bit and one 1024-bit key for the whole suite (GMP makes them).
const rsatest::KeyParts &key2048()
{
    // Built on first use and kept until the program ends, so tests share the key parts without
    // repeating the generation, and the returned reference stays valid. The last argument is
    // constant.
    static const rsatest::KeyParts k = rsatest::gmp_key(2048, 2, 61);
    return k;
}
const rsatest::KeyParts &key1024()
{
    // Used where a modulus of 128 bytes matters: rebinding a context to a larger key and the bound
    // on a restricted salt length.
    static const rsatest::KeyParts k = rsatest::gmp_key(1024, 2, 62);
    return k;
}

class RsaSig : public DefaultProviderTest {
  protected:
    // Each call imports the same parts into a new key object, so tests share numbers but not key
    // state.
    Pkey rsa2048() { return import_key(libctx, "RSA", to_parts(key2048())); }

    // A signing or verification context of the plain table.
    Pctx op_ctx(EVP_PKEY *pkey, int op, const Params *p = nullptr)
    {
        Pctx ctx(EVP_PKEY_CTX_new_from_pkey(libctx, pkey, nullptr));
        // Without parameters the array stays null and the set call below is skipped, leaving the
        // context exactly as init made it.
        ParamsPtr arr = p != nullptr ? p->build() : nullptr;
        int r = 0;
        switch (op) {
        case EVP_PKEY_OP_SIGN:
            r = EVP_PKEY_sign_init(ctx.get());
            break;
        case EVP_PKEY_OP_VERIFY:
            r = EVP_PKEY_verify_init(ctx.get());
            break;
        // Any operation other than sign or verify ends up here, so a new kind of operation needs
        // its own case.
        default:
            r = EVP_PKEY_verify_recover_init(ctx.get());
            break;
        }
        EXPECT_EQ(r, 1);
        // Settings are applied after init and are expected to succeed. Tests that expect a refusal
        // therefore pass no parameters here and make the set call themselves.
        if (arr != nullptr) {
            EXPECT_EQ(EVP_PKEY_CTX_set_params(ctx.get(), arr.get()), 1);
        }
        return ctx;
    }

    std::string get_str(EVP_PKEY_CTX *ctx, const char *key)
    {
        // Starting with an empty string means a failed query returns "" instead of stack contents.
        char buf[64] = "";
        TSRN_PARAM q[] = {TSRN_PARAM_construct_utf8_string(key, buf, sizeof(buf)),
                          TSRN_PARAM_construct_end()};
        EXPECT_EQ(EVP_PKEY_CTX_get_params(ctx, q), 1) << key;
        return buf;
    }

    std::string algorithm_id(EVP_PKEY_CTX *ctx)
    {
        unsigned char buf[128];
        TSRN_PARAM q[] = {TSRN_PARAM_construct_octet_string("algorithm-id", buf, sizeof(buf)),
                          TSRN_PARAM_construct_end()};
        // A failed query becomes a value rather than a test failure, so tables can list settings
        // that have no identifier with "FAIL" as the expected result.
        if (EVP_PKEY_CTX_get_params(ctx, q) != 1)
            return "FAIL";
        return hex(buf, q[0].return_size);
    }

    EVP_SIGNATURE *fetch(const char *name)
    {
        // The caller owns the result and releases it with EVP_SIGNATURE_free. A failed fetch is
        // recorded but does not stop the test, so null can still be returned.
        EVP_SIGNATURE *s = EVP_SIGNATURE_fetch(libctx, name, nullptr);
        EXPECT_NE(s, nullptr) << name;
        return s;
    }
};

TEST_F(RsaSig, AllFourteenRowsFetch)
{
    // Seventeen names cover fourteen algorithms, because some are aliases: "RSA-SHA1" and
    // "RSA-SHA-1" name one row, as do "RSA-SHA256" and "sha256WithRSAEncryption". One entry is a
    // dotted object identifier, that of SHA-384 with RSA.
    for (const char *name :
         {"RSA", "rsaEncryption", "RSA-RIPEMD160", "RSA-SHA1", "RSA-SHA-1", "RSA-SHA2-224",
          "RSA-SHA256", "sha256WithRSAEncryption", "1.2.840.113549.1.1.12", "RSA-SHA2-512",
          "RSA-SHA512-224", "RSA-SHA2-512/256", "RSA-SHA3-224", "RSA-SHA3-256",
          "id-rsassa-pkcs1-v1_5-with-sha3-384", "RSA-SHA3-512", "RSA-SM3"}) {
        EVP_SIGNATURE *s = fetch(name);
        EVP_SIGNATURE_free(s);
    }
}

// The AlgorithmIdentifier of the current settings, byte for byte (RFC 4055
// for PSS; fields at their default are left out).
TEST_F(RsaSig, AlgorithmIdentifier)
{
    Pkey pkey = rsa2048();
    // The salt field shows how the DER lengths move. Salt 32 ends in a203020120, an INTEGER of one
    // byte. Salt 222 is 0xde, whose top bit is set, so it needs a leading zero byte and becomes
    // a204020200de; the enclosing lengths grow from 41 and 34 to 42 and 35. With SHA-1 and salt 20
    // every PSS field is at its default and the parameters shrink to the empty sequence 3000.
    struct Case {
        const char *what;
        Params p;
        std::string der;
    } cases[] = {
        {"pkcs1 sha256", Params().str("digest", "SHA2-256"), "300d06092a864886f70d01010b0500"},
        {"pkcs1 sha1", Params().str("digest", "SHA1"), "300d06092a864886f70d0101050500"},
        {"pkcs1 sha3-512", Params().str("digest", "SHA3-512"), "300d06096086480165030403100500"},
        {"pss sha256 mgf1 sha256 salt 32",
         Params().str("digest", "SHA2-256").str("pad-mode", "pss").i("saltlen", 32),
         "304106092a864886f70d01010a3034a00f300d06096086480165030402010500a11c301a06092a864886f70d"
         "010108300d06096086480165030402010500a203020120"},
        {"pss sha1 salt 20 (all defaults)",
         Params().str("digest", "SHA1").str("pad-mode", "pss").i("saltlen", 20),
         "300d06092a864886f70d01010a3000"},
        // "max" on a 2048-bit key with SHA-256: 256 - 32 - 2 = 222 bytes.
        {"pss sha256 max",
         Params().str("digest", "SHA2-256").str("pad-mode", "pss").str("saltlen", "max"),
         "304206092a864886f70d01010a3035a00f300d06096086480165030402010500a11c301a06092a864886f70d"
         "010108300d06096086480165030402010500a204020200de"},
        {"none", Params().i("pad-mode", 3), "FAIL"},
        {"pkcs1 sm3", Params().str("digest", "SM3"), "FAIL"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Nothing is signed: the identifier is read from a context that has merely been
        // configured.
        Pctx ctx = op_ctx(pkey.get(), EVP_PKEY_OP_SIGN, &c.p);
        EXPECT_EQ(algorithm_id(ctx.get()), c.der);
        ERR_clear_error();
    }
}

// Parameters are collected first and applied in the fixed order digest,
// padding, salt length, MGF1 digest; each refusal has its reason.
TEST_F(RsaSig, ParameterRules)
{
    Pkey pkey = rsa2048();
    // The first row gives saltlen ahead of pad-mode and is accepted, which the fixed order makes
    // possible; the second gives the same saltlen with no PSS and is refused. An empty detail
    // means that the error must carry no text, since it is compared as well.
    struct Case {
        const char *what;
        Params p;
        int reason;  // 0: accepted
        const char *detail;
    } cases[] = {
        {"saltlen before pad-mode", Params().i("saltlen", 20).str("pad-mode", "pss"), 0, ""},
        {"saltlen without pss", Params().i("saltlen", 20), PROV_R_NOT_SUPPORTED,
         "PSS saltlen can only be specified if PSS padding has been specified first"},
        {"unknown pad name", Params().str("pad-mode", "oaep"), 0, ""},
        {"oaep number", Params().i("pad-mode", 4), PROV_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE,
         "OAEP padding not allowed for signing / verifying"},
        {"unnamed number", Params().i("pad-mode", 2), PROV_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE,
         ""},
        {"saltlen text", Params().str("pad-mode", "pss").str("saltlen", "12x"),
         PROV_R_INVALID_SALT_LENGTH, "invalid RSA-PSS saltlen value"},
        {"saltlen below -4", Params().str("pad-mode", "pss").i("saltlen", -5),
         PROV_R_INVALID_SALT_LENGTH, ""},
        {"mgf1 without pss", Params().str("mgf1-digest", "SHA2-256"), PROV_R_INVALID_MGF1_MD, ""},
        {"none with digest", Params().str("digest", "SHA2-256").i("pad-mode", 3),
         PROV_R_INVALID_PADDING_MODE, ""},
        {"x931 with sha224", Params().str("digest", "SHA2-224").str("pad-mode", "x931"),
         PROV_R_INVALID_X931_DIGEST, ""},
        {"xof digest", Params().str("digest", "SHAKE-256"), PROV_R_DIGEST_NOT_ALLOWED,
         "digest=SHAKE-256"},
        {"unknown digest", Params().str("digest", "NO-SUCH"), PROV_R_INVALID_DIGEST,
         "NO-SUCH could not be fetched"},
        {"repeated", Params().str("digest", "SHA1").str("digest", "SHA1"),
         PROV_R_REPEATED_PARAMETER, "param digest is repeated"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The context is opened without parameters because the set call itself is under test and
        // may have to fail.
        Pctx ctx = op_ctx(pkey.get(), EVP_PKEY_OP_SIGN);
        ParamsPtr arr = c.p.build();
        // Emptied right before the call, so whatever is found afterwards was raised by it.
        ERR_clear_error();
        const int r = EVP_PKEY_CTX_set_params(ctx.get(), arr.get());
        if (c.reason == 0) {
            EXPECT_EQ(r, 1);
            // Acceptance has to be silent too: a success that leaves an error behind would mislead
            // the next reader of the queue.
            EXPECT_EQ(ERR_peek_error(), 0u);
        } else {
            EXPECT_EQ(r, 0);
            std::string data;
            EXPECT_TRUE(had_prov_error(c.reason, &data));
            EXPECT_EQ(data, c.detail);
        }
        ERR_clear_error();
    }

    // Reading back: names, numbers, salt specials; PSS without a digest
    // selects SHA-1, and the MGF1 digest follows the digest.
    Pctx ctx = op_ctx(pkey.get(), EVP_PKEY_OP_SIGN);
    // Read before anything is set, so this is the default padding of an unrestricted RSA key.
    EXPECT_EQ(get_str(ctx.get(), "pad-mode"), "pkcs1");
    Params pss;
    pss.str("pad-mode", "pss");
    ParamsPtr arr = pss.build();
    ASSERT_EQ(EVP_PKEY_CTX_set_params(ctx.get(), arr.get()), 1);
    EXPECT_EQ(get_str(ctx.get(), "digest"), "SHA1");
    EXPECT_EQ(get_str(ctx.get(), "mgf1-digest"), "SHA1");
    EXPECT_EQ(get_str(ctx.get(), "saltlen"), "auto-digestmax");
    int mode = 0, salt = 0;
    TSRN_PARAM q[] = {TSRN_PARAM_construct_int("pad-mode", &mode),
                      TSRN_PARAM_construct_int("saltlen", &salt), TSRN_PARAM_construct_end()};
    ASSERT_EQ(EVP_PKEY_CTX_get_params(ctx.get(), q), 1);
    // The type of the request decides the form of the answer: the settings just read as "pss" and
    // "auto-digestmax" come back as 6 and -4 when asked for as integers.
    EXPECT_EQ(mode, 6);
    EXPECT_EQ(salt, -4);
    Params more;
    // The salt length may be decimal text. No pad-mode is needed here, since this context is
    // already on PSS from the earlier call. The MGF1 digest was not set explicitly, so it moves to
    // SHA2-384 together with the digest.
    more.str("saltlen", "37").str("digest", "SHA2-384");
    arr = more.build();
    ASSERT_EQ(EVP_PKEY_CTX_set_params(ctx.get(), arr.get()), 1);
    EXPECT_EQ(get_str(ctx.get(), "saltlen"), "37");
    EXPECT_EQ(get_str(ctx.get(), "mgf1-digest"), "SHA2-384");
}

// Signatures made here verify here, for each padding with a digest, and a
// flipped bit is refused; sizes are reported without a buffer.
TEST_F(RsaSig, SignVerifyPerPadding)
{
    Pkey pkey = rsa2048();
    // The value signed is a ready digest, not a message, so dlen has to equal the output size of
    // the digest named in the row.
    struct Case {
        const char *what;
        Params p;
        size_t dlen;
    } cases[] = {
        {"pkcs1 sha256", Params().str("digest", "SHA2-256"), 32},
        {"pkcs1 sha3-384", Params().str("digest", "SHA3-384"), 48},
        {"pss sha256", Params().str("digest", "SHA2-256").str("pad-mode", "pss"), 32},
        {"pss sha512 mgf1 sha1 salt 0",
         Params()
             .str("digest", "SHA2-512")
             .str("pad-mode", "pss")
             .str("mgf1-digest", "SHA1")
             .i("saltlen", 0),
         64},
        {"x931 sha1", Params().str("digest", "SHA1").str("pad-mode", "x931"), 20},
        {"x931 sha256", Params().str("digest", "SHA2-256").str("pad-mode", "x931"), 32},
        {"x931 sha384", Params().str("digest", "SHA2-384").str("pad-mode", "x931"), 48},
        {"x931 sha512", Params().str("digest", "SHA2-512").str("pad-mode", "x931"), 64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes dgst(c.dlen, 0x5a);
        Pctx s = op_ctx(pkey.get(), EVP_PKEY_OP_SIGN, &c.p);
        size_t len = 0;
        // A call without a buffer reports the size, which is the modulus length of 256 bytes
        // whatever the padding or digest.
        ASSERT_EQ(EVP_PKEY_sign(s.get(), nullptr, &len, dgst.data(), dgst.size()), 1);
        EXPECT_EQ(len, 256u);
        Bytes sig(len);
        ASSERT_EQ(EVP_PKEY_sign(s.get(), sig.data(), &len, dgst.data(), dgst.size()), 1);
        Pctx v = op_ctx(pkey.get(), EVP_PKEY_OP_VERIFY, &c.p);
        EXPECT_EQ(EVP_PKEY_verify(v.get(), sig.data(), len, dgst.data(), dgst.size()), 1);
        sig[100] ^= 1;
        // The altered signature gets its own context, so its verdict does not depend on the
        // verification before it.
        Pctx v2 = op_ctx(pkey.get(), EVP_PKEY_OP_VERIFY, &c.p);
        EXPECT_NE(EVP_PKEY_verify(v2.get(), sig.data(), len, dgst.data(), dgst.size()), 1);
        // A refusal must also say why; a bare failure with an empty queue would not pass.
        EXPECT_NE(ERR_peek_error(), 0u);
        ERR_clear_error();
        // A value of the wrong length never reaches the key.
        Pctx s2 = op_ctx(pkey.get(), EVP_PKEY_OP_SIGN, &c.p);
        // One byte short, for example 31 for SHA2-256. The signature buffer and len are still
        // large enough, so the digest length is what gets refused.
        Bytes shortd(c.dlen - 1, 1);
        EXPECT_EQ(EVP_PKEY_sign(s2.get(), sig.data(), &len, shortd.data(), shortd.size()), 0);
        EXPECT_TRUE(had_prov_error(PROV_R_INVALID_DIGEST_LENGTH));
    }
}

// Verify-recover gives back the digest (PKCS#1 v1.5 and X9.31) or the raw
// block (no digest); short output buffers are refused.
TEST_F(RsaSig, VerifyRecover)
{
    Pkey pkey = rsa2048();
    for (const char *pad : {"pkcs1", "x931"}) {
        SCOPED_TRACE(pad);
        Params p;
        p.str("digest", "SHA2-256").str("pad-mode", pad);
        Bytes dgst(32);
        // The bytes run 0, 7, 14 up to 217 without wrapping, so all 32 differ and a shifted or cut
        // result would show in the comparison.
        for (size_t i = 0; i < dgst.size(); i++)
            dgst[i] = (unsigned char)(i * 7);
        Pctx s = op_ctx(pkey.get(), EVP_PKEY_OP_SIGN, &p);
        Bytes sig(256);
        size_t len = sig.size();
        ASSERT_EQ(EVP_PKEY_sign(s.get(), sig.data(), &len, dgst.data(), dgst.size()), 1);
        Pctx r = op_ctx(pkey.get(), EVP_PKEY_OP_VERIFYRECOVER, &p);
        // The provider's entry is taken from the context and called directly, so that the buffer
        // size can be given as an argument of its own. The table holds it under another function
        // type, hence the cast. Both sigm and algctx belong to r, which has to outlive these
        // calls.
        auto *sigm = r.get()->op.sig.signature;
        auto recover =
            reinterpret_cast<int (*)(void *, unsigned char *, size_t *, size_t,
                                     const unsigned char *, size_t)>(sigm->verify_recover);
        void *algctx = r.get()->op.sig.algctx;
        Bytes out(256);
        size_t outlen = 0;
        ASSERT_EQ(recover(algctx, nullptr, &outlen, 0, sig.data(), len), 1);
        // The size query answers with the modulus length as an upper bound. The real call then
        // lowers outlen to the 32 bytes of the digest, which is why the result is cut to outlen
        // before comparing.
        EXPECT_EQ(outlen, 256u);
        ASSERT_EQ(recover(algctx, out.data(), &outlen, out.size(), sig.data(), len), 1);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + outlen), dgst);
        std::string data;
        // The argument claims 31 bytes, one less than the digest needs, while out really has 256,
        // so even a wrong write would stay inside the vector.
        EXPECT_EQ(recover(algctx, out.data(), &outlen, 31, sig.data(), len), 0);
        EXPECT_TRUE(had_prov_error(PROV_R_OUTPUT_BUFFER_TOO_SMALL, &data));
        EXPECT_EQ(data, "buffer size is 31, should be 32");
    }
}

// Padding "none" without a digest signs the raw block; a shorter value is
// refused by the key operation (4/122) and reported as an RSA failure.
TEST_F(RsaSig, NoPaddingNoDigest)
{
    Pkey pkey = rsa2048();
    Params p;
    p.i("pad-mode", 3);
    // Without padding the block is used as a number and must be smaller than the modulus. A full
    // 2048-bit modulus has its top bit set, so a block starting with 0x11 stays below it.
    Bytes block(256, 0x11);
    Pctx s = op_ctx(pkey.get(), EVP_PKEY_OP_SIGN, &p);
    Bytes sig(256);
    size_t len = sig.size();
    ASSERT_EQ(EVP_PKEY_sign(s.get(), sig.data(), &len, block.data(), block.size()), 1);
    Pctx v = op_ctx(pkey.get(), EVP_PKEY_OP_VERIFY, &p);
    EXPECT_EQ(EVP_PKEY_verify(v.get(), sig.data(), len, block.data(), block.size()), 1);

    Pctx s2 = op_ctx(pkey.get(), EVP_PKEY_OP_SIGN, &p);
    ERR_clear_error();
    EXPECT_EQ(EVP_PKEY_sign(s2.get(), sig.data(), &len, block.data(), 255), 0);
    // Errors come off the queue oldest first. The RSA layer's reason has to be there before the
    // provider's general one, which is then peeked at as the next entry.
    const unsigned long first = ERR_get_error();
    EXPECT_EQ(ERR_GET_LIB(first), ERR_LIB_RSA);
    EXPECT_EQ(ERR_GET_REASON(first), RSA_R_DATA_TOO_SMALL_FOR_KEY_SIZE);
    EXPECT_EQ(ERR_GET_LIB(ERR_peek_error()), ERR_LIB_PROV);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), ERR_R_RSA_LIB);
    ERR_clear_error();

    // A buffer smaller than the modulus is refused before signing.
    Pctx s3 = op_ctx(pkey.get(), EVP_PKEY_OP_SIGN, &p);
    // On entry len carries the size of the buffer. It claims 255 although sig has 256 bytes, so
    // the refusal comes from the stated size.
    len = 255;
    std::string data;
    EXPECT_EQ(EVP_PKEY_sign(s3.get(), sig.data(), &len, block.data(), block.size()), 0);
    EXPECT_TRUE(had_prov_error(PROV_R_INVALID_SIGNATURE_SIZE, &data));
    EXPECT_EQ(data, "is 255, should be at least 256");
}

// Streaming digest signing and verification: the call-order guards, the
// digest becoming settable again after a final, and a wrong signature.
TEST_F(RsaSig, DigestStreamingOrder)
{
    Pkey pkey = rsa2048();
    const Bytes msg(1000, 0x61);
    Mdctx m(EVP_MD_CTX_new());
    ASSERT_EQ(
        EVP_DigestSignInit_ex(m.get(), nullptr, "SHA2-256", libctx, nullptr, pkey.get(), nullptr),
        1);
    // The message goes in as 400 and 600 bytes here and as one piece of 1000 below. PKCS#1 v1.5 is
    // deterministic, so equal signatures show that the split has no effect.
    ASSERT_EQ(EVP_DigestSignUpdate(m.get(), msg.data(), 400), 1);
    ASSERT_EQ(EVP_DigestSignUpdate(m.get(), msg.data() + 400, 600), 1);
    size_t len = 0;
    // Asking for the size does not end the stream: the next call with a buffer still produces the
    // signature.
    ASSERT_EQ(EVP_DigestSignFinal(m.get(), nullptr, &len), 1);
    Bytes sig(len);
    ASSERT_EQ(EVP_DigestSignFinal(m.get(), sig.data(), &len), 1);

    // The provider's own guards, on a context of the plain table.
    EVP_SIGNATURE *s = fetch("RSA");
    // Calling the table directly means supplying what the EVP layer otherwise passes: the
    // provider's own context here, and the provider's key data instead of the EVP_PKEY at init.
    void *provctx = tsrn_provider_get0_provctx(EVP_SIGNATURE_get0_provider(s));
    void *algctx = s->newctx(provctx, nullptr);
    ASSERT_EQ(s->digest_sign_init(algctx, "SHA2-256", pkey->keydata, nullptr), 1);
    ASSERT_EQ(s->digest_sign_update(algctx, msg.data(), msg.size()), 1);
    Bytes sig2(len);
    size_t len2 = 0;
    ASSERT_EQ(s->digest_sign_final(algctx, sig2.data(), &len2, sig2.size()), 1);
    EXPECT_EQ(sig2, sig);
    ERR_clear_error();
    // The final above has closed the stream, so a further update and a second final are both
    // refused, each with its own reason. Each check empties the queue, which keeps the two apart.
    EXPECT_EQ(s->digest_sign_update(algctx, msg.data(), 1), 0);
    EXPECT_TRUE(had_prov_error(PROV_R_UPDATE_CALL_OUT_OF_ORDER));
    EXPECT_EQ(s->digest_sign_final(algctx, sig2.data(), &len2, sig2.size()), 0);
    EXPECT_TRUE(had_prov_error(PROV_R_FINAL_CALL_OUT_OF_ORDER));
    // After the final the digest may change again.
    Params d;
    d.str("digest", "SHA2-384");
    ParamsPtr arr = d.build();
    // The same kind of change is ignored while a stream is running, as the end of this test shows;
    // here it has to take effect and is read back.
    EXPECT_EQ(s->set_ctx_params(algctx, arr.get()), 1);
    char name[32] = "";
    TSRN_PARAM q[] = {TSRN_PARAM_construct_utf8_string("digest", name, sizeof(name)),
                      TSRN_PARAM_construct_end()};
    ASSERT_EQ(s->get_ctx_params(algctx, q), 1);
    EXPECT_STREQ(name, "SHA2-384");
    // The context goes first, because its free function is read from s.
    s->freectx(algctx);
    EVP_SIGNATURE_free(s);

    Mdctx v(EVP_MD_CTX_new());
    ASSERT_EQ(
        EVP_DigestVerifyInit_ex(v.get(), nullptr, "SHA2-256", libctx, nullptr, pkey.get(), nullptr),
        1);
    EXPECT_EQ(EVP_DigestVerify(v.get(), sig.data(), len, msg.data(), msg.size()), 1);
    Mdctx v2(EVP_MD_CTX_new());
    ASSERT_EQ(EVP_DigestVerifyInit_ex(v2.get(), nullptr, "SHA2-256", libctx, nullptr, pkey.get(),
                                      nullptr),
              1);
    // Leaves out the last of the 1000 bytes, so the digest differs and the intact signature must
    // not verify.
    ASSERT_EQ(EVP_DigestVerifyUpdate(v2.get(), msg.data(), msg.size() - 1), 1);
    EXPECT_NE(EVP_DigestVerifyFinal(v2.get(), sig.data(), len), 1);
    ERR_clear_error();

    // During the stream the digest is fixed: "digest" is not recognised.
    Mdctx m2(EVP_MD_CTX_new());
    // Receives the key context that works behind m2, which gives access to the settings of a
    // running operation. It is not freed here.
    EVP_PKEY_CTX *p2 = nullptr;
    ASSERT_EQ(
        EVP_DigestSignInit_ex(m2.get(), &p2, "SHA2-256", libctx, nullptr, pkey.get(), nullptr), 1);
    Params change;
    change.str("digest", "SHA2-512").str("pad-mode", "pss");
    arr = change.build();
    // The call succeeds although the digest in it is not applied, so the return value alone proves
    // nothing; the two reads below show which setting took effect.
    ASSERT_EQ(EVP_PKEY_CTX_set_params(p2, arr.get()), 1);
    EXPECT_EQ(get_str(p2, "digest"), "SHA2-256");
    EXPECT_EQ(get_str(p2, "pad-mode"), "pss");
}

// The sigalg rows: fixed digest and PKCS#1 v1.5, the message entries with
// their call-order errors, and the stored signature of verify-message.
TEST_F(RsaSig, SigalgMessageEntries)
{
    Pkey pkey = rsa2048();
    EVP_SIGNATURE *s = fetch("RSA-SHA2-256");
    ASSERT_NE(s, nullptr);
    using UpdateFn = int (*)(void *, const unsigned char *, size_t);
    using SignFinalFn = int (*)(void *, unsigned char *, size_t *, size_t);
    using VerifyFinalFn = int (*)(void *);
    // The message entries are stored in the table under other function types and must be cast back
    // to their real signatures before they are called.
    auto update = reinterpret_cast<UpdateFn>(s->sign_message_update);
    auto sign_final = reinterpret_cast<SignFinalFn>(s->sign_message_final);
    auto verify_final = reinterpret_cast<VerifyFinalFn>(s->verify_message_final);
    void *provctx = tsrn_provider_get0_provctx(EVP_SIGNATURE_get0_provider(s));
    void *key = pkey->keydata;
    const Bytes msg = {'a', 'b', 'c'};

    void *ctx = s->newctx(provctx, nullptr);
    ASSERT_EQ(s->sign_message_init(ctx, key, nullptr), 1);
    size_t len = 0;
    // The size query does not count as a start of the stream, so updates may still follow it.
    ASSERT_EQ(s->sign(ctx, nullptr, &len, 0, msg.data(), msg.size()), 1);
    EXPECT_EQ(len, 256u);
    ASSERT_EQ(update(ctx, msg.data(), 1), 1);
    ERR_clear_error();
    Bytes sig(256);
    // One byte has been absorbed, so a one-shot signature is out of order now. The refusal must
    // leave the stream intact: 'b' and 'c' follow, and the result is later compared with a
    // signature over the whole of "abc".
    EXPECT_EQ(s->sign(ctx, sig.data(), &len, sig.size(), msg.data(), msg.size()), 0);
    EXPECT_TRUE(had_prov_error(PROV_R_ONESHOT_CALL_OUT_OF_ORDER));
    ASSERT_EQ(update(ctx, msg.data() + 1, 2), 1);
    ASSERT_EQ(sign_final(ctx, sig.data(), &len, sig.size()), 1);
    // Once the signature is out, the context takes neither data nor another final until it is
    // initialised again.
    EXPECT_EQ(update(ctx, msg.data(), 1), 0);
    EXPECT_TRUE(had_prov_error(PROV_R_UPDATE_CALL_OUT_OF_ORDER));
    EXPECT_EQ(sign_final(ctx, sig.data(), &len, sig.size()), 0);
    EXPECT_TRUE(had_prov_error(PROV_R_FINAL_CALL_OUT_OF_ORDER));
    // The algorithm identifier is that of the fixed digest.
    unsigned char aid[64];
    TSRN_PARAM q[] = {TSRN_PARAM_construct_octet_string("algorithm-id", aid, sizeof(aid)),
                      TSRN_PARAM_construct_end()};
    ASSERT_EQ(s->get_ctx_params(ctx, q), 1);
    EXPECT_EQ(hex(aid, q[0].return_size), "300d06092a864886f70d01010b0500");

    // The same signature as the plain table's digest-sign.
    Mdctx m(EVP_MD_CTX_new());
    ASSERT_EQ(
        EVP_DigestSignInit_ex(m.get(), nullptr, "SHA2-256", libctx, nullptr, pkey.get(), nullptr),
        1);
    Bytes plain(256);
    size_t plen = plain.size();
    ASSERT_EQ(EVP_DigestSign(m.get(), plain.data(), &plen, msg.data(), msg.size()), 1);
    // Both vectors are cut to the reported lengths, and the comparison relies on PKCS#1 v1.5 being
    // deterministic.
    EXPECT_EQ(Bytes(sig.begin(), sig.begin() + len), Bytes(plain.begin(), plain.begin() + plen));

    // verify-message takes the signature as a parameter.
    ASSERT_EQ(s->verify_message_init(ctx, key, nullptr), 1);
    EXPECT_NE(s->settable_ctx_params(ctx, provctx), nullptr);
    // The parameter points at the bytes of sig instead of holding them. It is used again for the
    // duplicate below, so sig must neither change nor be resized until then.
    TSRN_PARAM sp[] = {TSRN_PARAM_construct_octet_string("signature", sig.data(), len),
                       TSRN_PARAM_construct_end()};
    ASSERT_EQ(s->set_ctx_params(ctx, sp), 1);
    ASSERT_EQ(update(ctx, msg.data(), msg.size()), 1);
    EXPECT_EQ(verify_final(ctx), 1);
    // One-shot verify-message with a wrong message.
    ASSERT_EQ(s->verify_message_init(ctx, key, nullptr), 1);
    // A length of 2 passes "ab" where "abc" was signed.
    EXPECT_EQ(s->verify(ctx, sig.data(), len, msg.data(), 2), 0);
    ERR_clear_error();
    // A duplicate carries on where the original stands.
    ASSERT_EQ(s->verify_message_init(ctx, key, nullptr), 1);
    ASSERT_EQ(s->set_ctx_params(ctx, sp), 1);
    ASSERT_EQ(update(ctx, msg.data(), 1), 1);
    // The copy is taken after the signature was stored and 'a' was absorbed. It is given just "bc"
    // and still verifies, so both the digest state and the stored signature were carried over. The
    // copy is released separately from the original.
    void *dup = s->dupctx(ctx);
    ASSERT_NE(dup, nullptr);
    ASSERT_EQ(update(dup, msg.data() + 1, 2), 1);
    EXPECT_EQ(verify_final(dup), 1);
    s->freectx(dup);
    s->freectx(ctx);
    EVP_SIGNATURE_free(s);
}

// A context bound to another key drops the scratch buffer sized for the
// previous one (here a 1024-bit key whose last reference the context held)
// and signs with the new key's size.
TEST_F(RsaSig, RebindToLargerKey)
{
    EVP_SIGNATURE *s = fetch("RSA");
    void *ctx = s->newctx(tsrn_provider_get0_provctx(EVP_SIGNATURE_get0_provider(s)), nullptr);
    Params pss;
    pss.str("digest", "SHA2-256").str("pad-mode", "pss");
    ParamsPtr arr = pss.build();
    // The buffer is sized for the larger key from the start, so the 1024-bit signature fills half
    // of it and the length reported in len is what tells the two keys apart.
    Bytes dgst(32, 9), sig(256);
    size_t len = 0;
    {
        // Declared in an inner scope so that the test's own reference is gone before the context
        // is bound to the next key.
        Pkey small = import_key(libctx, "RSA", to_parts(key1024()));
        ASSERT_EQ(s->sign_init(ctx, small->keydata, arr.get()), 1);
        ASSERT_EQ(s->sign(ctx, sig.data(), &len, sig.size(), dgst.data(), dgst.size()), 1);
        EXPECT_EQ(len, 128u);
    }
    Pkey big = rsa2048();
    // The same context is initialised again without being freed or reset in between. The length
    // must go from 128 to 256.
    ASSERT_EQ(s->sign_init(ctx, big->keydata, arr.get()), 1);
    ASSERT_EQ(s->sign(ctx, sig.data(), &len, sig.size(), dgst.data(), dgst.size()), 1);
    EXPECT_EQ(len, 256u);
    s->freectx(ctx);
    // A separate context checks the signature, so the result does not rest on state left in the
    // rebound one.
    Pctx v = op_ctx(big.get(), EVP_PKEY_OP_VERIFY, &pss);
    EXPECT_EQ(EVP_PKEY_verify(v.get(), sig.data(), len, dgst.data(), dgst.size()), 1);
    EVP_SIGNATURE_free(s);
}

// RSA-PSS keys: the restriction sets padding, digests and the minimum
// salt length; sigalg rows, verify-recover and other paddings are refused.
TEST_F(RsaSig, PssKeyRestriction)
{
    Params r;
    // The three values form the restriction stored with the key at import. The salt length is a
    // lower bound, whereas the two digests are the ones the key insists on.
    r.str("digest", "SHA2-256").str("mgf1-digest", "SHA2-256").i("saltlen", 32);
    Pkey pss = import_key(libctx, "RSA-PSS", to_parts(key2048()), &r);
    ASSERT_NE(pss, nullptr);
    // No parameters are passed, so the values read back below can only come from the key.
    Pctx s = op_ctx(pss.get(), EVP_PKEY_OP_SIGN);
    EXPECT_EQ(get_str(s.get(), "pad-mode"), "pss");
    EXPECT_EQ(get_str(s.get(), "digest"), "SHA2-256");
    EXPECT_EQ(get_str(s.get(), "mgf1-digest"), "SHA2-256");

    // Each row changes one setting on a fresh context. Unlike in the parameter table above, an
    // empty detail means that the text is not checked. The last row passes because the largest
    // salt, 256 - 32 - 2 = 222, is above the minimum of 32.
    struct Case {
        const char *what;
        Params p;
        int reason;
        const char *detail;
    } cases[] = {
        {"pkcs1", Params().str("pad-mode", "pkcs1"), PROV_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE,
         "PKCS#1 padding not allowed with RSA-PSS"},
        {"none", Params().i("pad-mode", 3), PROV_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE,
         "No padding not allowed with RSA-PSS"},
        {"auto when signing", Params().str("saltlen", "auto"), PROV_R_INVALID_SALT_LENGTH,
         "Cannot use autodetected salt length"},
        {"below minimum", Params().i("saltlen", 20), PROV_R_PSS_SALTLEN_TOO_SMALL,
         "Should be more than 32, but would be set to 20"},
        {"other digest", Params().str("digest", "SHA2-384"), PROV_R_DIGEST_NOT_ALLOWED, ""},
        {"other mgf1", Params().str("mgf1-digest", "SHA1"), PROV_R_DIGEST_NOT_ALLOWED, ""},
        {"max passes", Params().str("saltlen", "max"), 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new context per row keeps an accepted or refused change from reaching the next one.
        Pctx ctx = op_ctx(pss.get(), EVP_PKEY_OP_SIGN);
        ParamsPtr arr = c.p.build();
        ERR_clear_error();
        const int ret = EVP_PKEY_CTX_set_params(ctx.get(), arr.get());
        if (c.reason == 0) {
            EXPECT_EQ(ret, 1);
        } else {
            EXPECT_EQ(ret, 0);
            std::string data;
            EXPECT_TRUE(had_prov_error(c.reason, &data));
            if (c.detail[0] != '\0') {
                EXPECT_EQ(data, c.detail);
            }
        }
    }
    // "auto" is fine for verification; the signature verifies with any
    // salt length at least the minimum.
    Bytes dgst(32, 3), sig(256);
    size_t len = sig.size();
    // Signs with the context left as init made it, so the restriction alone supplies padding,
    // digests and salt length.
    ASSERT_EQ(EVP_PKEY_sign(s.get(), sig.data(), &len, dgst.data(), dgst.size()), 1);
    Params autos;
    autos.str("saltlen", "auto");
    Pctx v = op_ctx(pss.get(), EVP_PKEY_OP_VERIFY, &autos);
    EXPECT_EQ(EVP_PKEY_verify(v.get(), sig.data(), len, dgst.data(), dgst.size()), 1);

    // Sigalg rows are PKCS#1 v1.5 only; verify-recover is not for RSA-PSS.
    EVP_SIGNATURE *sa = fetch("RSA-SHA2-256");
    void *sctx = sa->newctx(tsrn_provider_get0_provctx(EVP_SIGNATURE_get0_provider(sa)), nullptr);
    ERR_clear_error();
    // The row accepts the context but not the key: the refusal comes at init, before any data is
    // given.
    EXPECT_EQ(sa->sign_init(sctx, pss->keydata, nullptr), 0);
    EXPECT_TRUE(had_prov_error(PROV_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE));
    sa->freectx(sctx);
    EVP_SIGNATURE_free(sa);
    Pctx c2(EVP_PKEY_CTX_new_from_pkey(libctx, pss.get(), nullptr));
    EXPECT_LE(EVP_PKEY_verify_recover_init(c2.get()), 0);
    std::string data;
    EXPECT_TRUE(had_prov_error(PROV_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, &data));
    // The number is the operation code of verify-recover, put into the text in the same form that
    // the key-use test below builds from its table.
    EXPECT_EQ(data, "operation: 64");

    // An unrestricted RSA-PSS key has PSS padding and no digest: signing
    // reaches the key operation with padding 6, which refuses it.
    Pkey free_pss = import_key(libctx, "RSA-PSS", to_parts(key2048()));
    Pctx f = op_ctx(free_pss.get(), EVP_PKEY_OP_SIGN);
    EXPECT_EQ(EVP_PKEY_sign(f.get(), sig.data(), &len, dgst.data(), dgst.size()), 0);
    // Taking the oldest entry gives the reason of the RSA layer, ahead of whatever was added on
    // the way out.
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), RSA_R_UNKNOWN_PADDING_TYPE);
    ERR_clear_error();
}

// A restriction whose salt length cannot fit the key is refused at
// initialisation; one the key can take sets the minimum.
TEST_F(RsaSig, PssRestrictionSaltBound)
{
    // 1024-bit key and SHA2-256: at most 128 - 32 = 96 bytes.
    for (int salt : {96, 97}) {
        SCOPED_TRACE(salt);
        Params r;
        r.str("digest", "SHA2-256").str("mgf1-digest", "SHA2-256").i("saltlen", salt);
        // The import takes both salt lengths. The one that does not fit is found when an operation
        // is initialised, so the key object itself says nothing about whether the restriction can
        // be met.
        Pkey pss = import_key(libctx, "RSA-PSS", to_parts(key1024()), &r);
        Pctx c(EVP_PKEY_CTX_new_from_pkey(libctx, pss.get(), nullptr));
        ERR_clear_error();
        const int ret = EVP_PKEY_sign_init(c.get());
        if (salt == 96) {
            EXPECT_EQ(ret, 1);
        } else {
            // A failed init may return 0 or a negative value, and both count as a refusal here.
            EXPECT_LE(ret, 0);
            EXPECT_TRUE(had_prov_error(PROV_R_INVALID_SALT_LENGTH));
        }
    }
}

// The key-use check shared by signatures, the cipher and the KEM.
TEST_F(RsaSig, KeyOperationCheck)
{
    Pkey rsa = rsa2048();
    Pkey pss = import_key(libctx, "RSA-PSS", to_parts(key2048()));
    // The check works on the RSA object itself, so it is taken out of each EVP_PKEY. The pointers
    // are borrowed and stay valid as long as the two keys do.
    RSA *plain = static_cast<RSA *>(rsa->keydata), *pk = static_cast<RSA *>(pss->keydata);
    // In this table protect is 1 for operations that produce something (sign, encrypt,
    // encapsulate) and 0 for those that consume it (verify, recover, decrypt, decapsulate). An
    // RSA-PSS key may sign and verify, with or without message handling, and nothing else.
    struct Case {
        int op, protect;
        bool pss_ok;
    } cases[] = {
        {EVP_PKEY_OP_SIGN, 1, true},           {EVP_PKEY_OP_SIGNMSG, 1, true},
        {EVP_PKEY_OP_VERIFY, 0, true},         {EVP_PKEY_OP_VERIFYMSG, 0, true},
        {EVP_PKEY_OP_VERIFYRECOVER, 0, false}, {EVP_PKEY_OP_DECRYPT, 0, false},
        {EVP_PKEY_OP_DECAPSULATE, 0, false},   {EVP_PKEY_OP_ENCRYPT, 1, false},
        {EVP_PKEY_OP_ENCAPSULATE, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.op);
        // Neither 0 nor 1, so the comparison fails if the call returns success without writing the
        // flag.
        int protect = -1;
        EXPECT_EQ(tsrn_rsa_key_op_get_protect(plain, c.op, &protect), 1);
        EXPECT_EQ(protect, c.protect);
        // Only the verdict is compared for the RSA-PSS key; the flag it may write is not looked
        // at.
        EXPECT_EQ(tsrn_rsa_key_op_get_protect(pk, c.op, &protect), c.pss_ok ? 1 : 0);
        if (!c.pss_ok) {
            std::string data;
            EXPECT_TRUE(had_prov_error(PROV_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, &data));
            EXPECT_EQ(data, "operation: " + std::to_string(c.op));
        }
    }
    int protect = 0;
    // Key derivation is no RSA operation, so even the unrestricted key is refused. The reason is
    // an internal error rather than an unsupported key type, because the code itself is invalid
    // here, whatever the key.
    EXPECT_EQ(tsrn_rsa_key_op_get_protect(plain, EVP_PKEY_OP_DERIVE, &protect), 0);
    std::string data;
    EXPECT_TRUE(had_prov_error(ERR_R_INTERNAL_ERROR, &data));
    EXPECT_EQ(data, "invalid operation: " + std::to_string(EVP_PKEY_OP_DERIVE));
}

}  // namespace
