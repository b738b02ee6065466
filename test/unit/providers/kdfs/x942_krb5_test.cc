// X9.42 (RFC 2631) and Kerberos DK (RFC 3961, RFC 3962) through the KDF
// API, with OtherInfo built independently and hashed with Nettle.
#include <nettle/sha1.h>
#include <nettle/sha2.h>

#include "kdf_test_util.h"

namespace {

using namespace kdf_test;

// Checks two key derivation functions through derive and the EVP_KDF calls. The X942 tests compare
// output with a published vector and with SHA-256 over an OtherInfo that der and cat assemble,
// then set parameters on live contexts to see which are kept, combined or refused. The Krb5 tests
// go through the dk helper, which turns a cipher, key and constant into one KRB5KDF derivation. A
// refused derivation shows up as an empty result, and has_error then looks for the expected reason
// in the error queue.
class X942 : public KdfTest {};

// Encodes one DER element as tag, length and body. A body under 128 bytes takes one length byte; a
// longer one takes 0x82 and two big-endian bytes, so 300 becomes 82 01 2c and a body must stay
// below 65536. The largest body built here is 65 bytes, the outer sequence with key bits, so the
// short form is the one in use.
Bytes der(unsigned char tag, const Bytes &body)
{
    Bytes r{tag};
    if (body.size() < 128) {
        r.push_back((unsigned char)body.size());
    } else {
        r.push_back(0x82);
        r.push_back((unsigned char)(body.size() >> 8));
        r.push_back((unsigned char)body.size());
    }
    r.insert(r.end(), body.begin(), body.end());
    return r;
}

// Joins the parts in order and adds no framing, so calls can be nested inside der to build a
// constructed element.
Bytes cat(std::initializer_list<Bytes> l)
{
    Bytes r;
    for (const Bytes &b : l)
        r.insert(r.end(), b.begin(), b.end());
    return r;
}

// RFC 2631 section 2.1.6, example 1.
TEST_F(X942, Rfc2631Example1)
{
    Params p;
    // 24 bytes of output need two SHA-1 blocks, 20 bytes plus 4, so the counter is exercised as
    // well.
    p.str("digest", "SHA1").oct("secret", unhex("00a931afd018bc5aacdf8e103d710735bb01e4e0"));
    p.str("cekalg", "DES3-WRAP");
    EXPECT_EQ(derive("X942KDF-ASN1", p, 24), unhex("a09661392376f7044d9052a397883246b67f5f1ef63eb5fb"));
    // Both names must give the same bytes.
    EXPECT_EQ(derive("X942KDF", p, 24), unhex("a09661392376f7044d9052a397883246b67f5f1ef63eb5fb"));
}

// Every optional element, several blocks, a partial last block: compared
// with SHA-256 over a hand-built OtherInfo.
TEST_F(X942, OtherInfoElements)
{
    const Bytes zz = Bytes(48, 0x3c), u = bytes("party U info"), v = bytes("party V"),
                priv = bytes("private");
    const Bytes aes256_oid = unhex("0609608648016503040102D");
    // Hashes zz and a fresh OtherInfo once per counter value, starting at 1, until n bytes are
    // there. For n = 77 that is three digests, 96 bytes, cut back to 77, so the last block
    // supplies 13.
    auto expected = [&](bool keybits, size_t n) {
        Bytes out;
        for (uint32_t i = 1; out.size() < n; i++) {
            // The counter is four big-endian bytes inside the innermost sequence, next to the
            // algorithm identifier, which is why the whole structure is rebuilt for each block.
            Bytes ctr{(unsigned char)(i >> 24), (unsigned char)(i >> 16), (unsigned char)(i >> 8),
                      (unsigned char)i};
            Bytes info = cat({der(0x30, cat({unhex("060960864801650304012D"), der(0x04, ctr)})),
                              der(0xA0, der(0x04, u)), der(0xA1, der(0x04, v))});
            // The value counts the bits of the AES-256 wrapping key, 0x100 = 256, and not the 77
            // bytes asked for.
            if (keybits)
                info = cat({info, der(0xA2, der(0x04, unhex("00000100")))});
            // The outer sequence is wrapped last because its length covers the optional A2
            // element, and A3 has to follow A2.
            info = der(0x30, cat({info, der(0xA3, der(0x04, priv))}));
            sha256_ctx s;
            sha256_init(&s);
            sha256_update(&s, zz.size(), zz.data());
            sha256_update(&s, info.size(), info.data());
            unsigned char d[32];
            sha256_digest(&s, 32, d);
            out.insert(out.end(), d, d + 32);
        }
        out.resize(n);
        return out;
    };
    for (int keybits : {1, 0}) {
        SCOPED_TRACE(keybits);
        Params p;
        p.str("digest", "SHA2-256").oct("key", zz).str("cekalg", "AES-256-WRAP");
        // The party U value goes in as "ukm" here and must land in the A0 element.
        p.oct("ukm", u).oct("partyv-info", v).oct("supp-privinfo", priv).i32("use-keybits", keybits);
        EXPECT_EQ(derive("X942KDF-ASN1", p, 77), expected(keybits, 77));
    }
}

TEST_F(X942, ParameterRules)
{
    const Bytes zz(20, 1);
    // The digest, secret and CEK algorithm together are enough to derive, so each case below adds
    // or drops just what it tests.
    auto base = [&](Params &p) { p.str("digest", "SHA1").oct("secret", zz).str("cekalg", "AES-128-WRAP"); };
    // An empty party info keeps the earlier one.
    KdfCtxPtr c = make("X942KDF-ASN1");
    Params first, empty;
    base(first);
    first.oct("partyu-info", bytes("earlier"));
    ASSERT_EQ(EVP_KDF_CTX_set_params(c.get(), first), 1);
    Bytes a(16), b(16);
    ASSERT_EQ(EVP_KDF_derive(c.get(), a.data(), 16, nullptr), 1);
    empty.oct("partyu-info", Bytes());
    // Parameters given to the derive call are applied to the context first, so this is where the
    // empty value could have replaced "earlier".
    ASSERT_EQ(EVP_KDF_derive(c.get(), b.data(), 16, empty), 1);
    EXPECT_EQ(a, b);
    Params plain;
    base(plain);
    // The control: without party info the output differs, so a == b above means the value was kept
    // and not merely ignored.
    EXPECT_NE(derive("X942KDF-ASN1", plain, 16), a);

    // Given supp-pubinfo and key bits together: refused.
    KdfCtxPtr d = make("X942KDF-ASN1");
    Params pub, keybits;
    base(pub);
    pub.oct("supp-pubinfo", bytes("pub"));
    // The public info is accepted and derives on its own first, which pins the later refusal on
    // the key bits added to the same context.
    ASSERT_EQ(EVP_KDF_CTX_set_params(d.get(), pub), 1);
    ASSERT_EQ(EVP_KDF_derive(d.get(), a.data(), 16, nullptr), 1);
    keybits.i32("use-keybits", 1);
    EXPECT_EQ(EVP_KDF_derive(d.get(), a.data(), 16, keybits), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INVALID_PUBINFO));

    Params acvp;
    base(acvp);
    // Either value may describe the other info, but the two together are refused.
    acvp.oct("acvp-info", unhex("0400")).oct("partyu-info", bytes("u"));
    EXPECT_TRUE(derive("X942KDF-ASN1", acvp, 16).empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INVALID_DATA));

    Params cbc;
    // The algorithm name is refused even though no digest or secret is set.
    cbc.str("cekalg", "AES-128-CBC");
    EXPECT_TRUE(derive("X942KDF-ASN1", cbc, 16).empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_UNSUPPORTED_CEK_ALG));

    Params both;
    // "secret" and "key" name the same input, so giving both counts as a repetition even when the
    // values are equal.
    both.oct("secret", zz).oct("key", zz);
    EXPECT_TRUE(derive("X942KDF-ASN1", both, 16).empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_REPEATED_PARAMETER));

    Params nocek;
    nocek.str("digest", "SHA1").oct("secret", zz);
    EXPECT_TRUE(derive("X942KDF-ASN1", nocek, 16).empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_MISSING_CEK_ALG));

    KdfCtxPtr e = make("X942KDF-ASN1");
    EXPECT_EQ(get_size(e.get()), 0u);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST));
    // The copy is taken from a context that has already derived and still holds "earlier"; it must
    // carry the digest, hence the 20 bytes of SHA-1, and the other inputs.
    KdfCtxPtr dup(EVP_KDF_CTX_dup(c.get()));
    ASSERT_TRUE(dup);
    EXPECT_EQ(get_size(dup.get()), 20u);
    ASSERT_EQ(EVP_KDF_derive(dup.get(), b.data(), 16, nullptr), 1);
    // Refills a, which the derivation on d overwrote, so the comparison is between the copy and
    // its source.
    ASSERT_EQ(EVP_KDF_derive(c.get(), a.data(), 16, nullptr), 1);
    EXPECT_EQ(a, b);
}

class Krb5 : public KdfTest {
protected:
    // Derives n bytes with KRB5KDF; the result is empty when the KDF refuses the inputs or the
    // length.
    Bytes dk(const char *cipher, const Bytes &key, const Bytes &constant, size_t n)
    {
        Params p;
        p.str("cipher", cipher).oct("key", key).oct("constant", constant);
        return derive("KRB5KDF", p, n);
    }
};

// RFC 3961 appendix A.3: DES3 DK.
TEST_F(Krb5, Rfc3961Des3)
{
    // Hex strings. The usage constants are five bytes, shorter than the 8-byte DES block, so they
    // are folded out to a block before encryption.
    struct Case {
        const char *key, *usage, *dk;
    } const cases[] = {
        {"dce06b1f64c857a11c3db57c51899b2cc1791008ce973b92", "0000000155",
         "925179d04591a79b5d3192c4a7e9c289b049c71f6ee604cd"},
        {"5e13d31c70ef765746578531cb51c15bf11ca82c97cee9f2", "00000001aa",
         "9e58e5a146d9942a101c469845d67a20e3c4259ed913f207"},
        {"98e6fd8a04a4b6859b75a176540b9752bad3ecd610a252bc", "0000000155",
         "13fef80d763e94ec6d13fd2ca1d085070249dad39808eabf"},
        {"622aec25a2fe2cad7094680b7c64940280084c1a7cec92b5", "00000001aa",
         "f8dfbf04b097e6d9dc0702686bcb3489d91fd9a4516b703e"},
        {"c1081649ada74362e6a1459d01dfd30d67c2234c940704da", "0000000155",
         "348057ec98fdc48016161c2a4c7a943e92ae492c989175f7"},
        {"5d154af238f46713155719d55e2f1f790dd661f279a7917c", "00000001aa",
         "a8808ac267dada3dcbe9a7c84626fbc761c294b01315e5c1"},
        {"798562e049852f57dc8c343ba17f2ca1d97394efc8adc443", "0000000155",
         "c813f88a3be3b334f75425ce9175fbe3c8493b89c8703b49"},
        {"26dce334b545292f2feab9a8701a89a4b99eb9942cecd016", "00000001aa",
         "f48ffd6e83f83e7354e694fd252cf83bfe58f7d5ba37ec5d"},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.dk);
        EXPECT_EQ(dk("DES-EDE3-CBC", unhex(cs.key), unhex(cs.usage), 24), unhex(cs.dk));
    }
    // 21 bytes come out raw, without the parity fix-up.
    EXPECT_EQ(dk("DES-EDE3-CBC", unhex(cases[0].key), unhex(cases[0].usage), 21),
              unhex("935079d14490a75c3093c4a6e8c3b049c71e6ee705"));
}

// RFC 3962 appendix B, iteration count 1: DK(PBKDF2 output, "kerberos").
TEST_F(Krb5, Rfc3962Aes)
{
    EXPECT_EQ(dk("AES-128-CBC", unhex("cdedb5281bb2f801565a1122b2563515"), bytes("kerberos"), 16),
              unhex("42263c6e89f4fc28b8df68ee09799f15"));
    // 32 bytes take two AES blocks, the second made by encrypting the first, whereas the AES-128
    // case stops after one.
    EXPECT_EQ(dk("AES-256-CBC",
                 unhex("cdedb5281bb2f801565a1122b25635150ad1f7a04bb9f3a333ecc0e2e1f70837"),
                 bytes("kerberos"), 32),
              unhex("fe697b52bc0d3ce14432ba036a92e65bbb52280990a2fa27883998d72af30161"));
}

TEST_F(Krb5, LengthsAndErrors)
{
    const Bytes k16(16, 0x21);
    EXPECT_EQ(dk("AES-128-CBC", k16, unhex("0000000299"), 16).size(), 16u);
    // The output length must match the cipher's key length, 16 here; a longer request is refused,
    // not filled with more blocks.
    EXPECT_TRUE(dk("AES-128-CBC", k16, unhex("0000000299"), 32).empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_WRONG_OUTPUT_BUFFER_SIZE));
    // 17 bytes is one more than the AES block, the longest constant accepted.
    EXPECT_TRUE(dk("AES-128-CBC", k16, Bytes(17, 1), 16).empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INVALID_CONSTANT_LENGTH));
    // A full-block constant is used as it is: DK = E(key, constant).
    const Bytes block = bytes("0123456789abcdef");
    EXPECT_NE(dk("AES-128-CBC", k16, block, 16), dk("AES-128-CBC", k16, bytes("0123456789abcde"), 16));

    // Odd parity in every byte of a triple-DES key.
    const Bytes des = dk("DES-EDE3-CBC", unhex("5e13d31c70ef765746578531cb51c15bf11ca82c97cee9f2"), bytes("usage"), 24);
    // Stops on an empty result, for which the parity loop would pass without checking a byte.
    ASSERT_EQ(des.size(), 24u);
    for (unsigned char b : des)
        EXPECT_EQ(__builtin_popcount(b) % 2, 1);

    KdfCtxPtr c = make("KRB5KDF");
    // Without a cipher the size query answers 64 instead of failing; once a cipher is set it gives
    // that cipher's key length.
    EXPECT_EQ(get_size(c.get()), 64u);
    Params p;
    p.str("cipher", "AES-256-CBC").oct("key", Bytes(32, 1));
    ASSERT_EQ(EVP_KDF_CTX_set_params(c.get(), p), 1);
    EXPECT_EQ(get_size(c.get()), 32u);
    Bytes out(32);
    // Cipher, key and length are all in order, so the absent constant is the only ground for
    // refusal.
    EXPECT_EQ(EVP_KDF_derive(c.get(), out.data(), 32, nullptr), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_MISSING_CONSTANT));
}

}  // namespace
