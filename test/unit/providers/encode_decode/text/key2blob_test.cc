// Key blobs, PVK files and raw EC points through the encoder framework:
// byte-exact against the layouts of the Microsoft formats filled with the
// GnuTLS keys' numbers, read back by the typed blob and PVK readers, and the
// EC points against Nettle (P-256) and libgcrypt (SM2).
#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>

#include "../../../../../providers/encode_decode/encoder_rows_text.h"
#include "../../../../support/err_queue.h"
#include "text_test_util.h"
#include "tessarn/pem.h"
#include "tessarn/pemerr.h"
#include "tessarn/proverr.h"
#include "tessarn/provider.h"
#include "tessarn/rsa.h"
#include "tessarn/dsa.h"
#include "tessarn/evp.h"

namespace {

using namespace texttest;

// Turns a big-endian number into n little-endian bytes, padding before it reverses. For example,
// 01 00 01 with n = 4 is first 00 01 00 01 and then 01 00 01 00.
Bytes le(const Bytes &be, size_t n)
{
    Bytes f = fixed(be, n);
    return Bytes(f.rbegin(), f.rend());
}

// Least significant byte first, whatever the byte order of the host: 1024 (0x400) becomes 00 04 00
// 00.
Bytes le32(uint32_t v)
{
    return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
            static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
}

// d times the P-256 base point with Nettle, as 04 || x || y.
Bytes nettle_p256_public(const Bytes &d)
{
    mpz_t z, x, y;
    mpz_inits(z, x, y, nullptr);
    // The arguments after the length say most significant word first, with words of one byte, so
    // the vector is read as a plain big-endian number.
    mpz_import(z, d.size(), 1, 1, 1, 0, d.data());
    ecc_scalar k;
    ecc_point p;
    ecc_scalar_init(&k, nettle_get_secp_256r1());
    ecc_point_init(&p, nettle_get_secp_256r1());
    // Nettle returns 1 here when the scalar is above zero and below the group order, so a bad
    // private value shows up before the multiplication.
    EXPECT_EQ(ecc_scalar_set(&k, z), 1);
    ecc_point_mul_g(&p, &k);
    ecc_point_get(&p, x, y);
    // mpz_export leaves out leading zero bytes. A coordinate that starts with 00 comes out as 31
    // bytes, so the result is cut to the written length and then padded back to 32.
    auto get = [](mpz_t v) {
        Bytes out(32);
        size_t n = 0;
        mpz_export(out.data(), &n, 1, 1, 1, 0, v);
        out.resize(n);
        return fixed(out, 32);
    };
    Bytes out = cat({{4}, get(x), get(y)});
    ecc_point_clear(&p);
    ecc_scalar_clear(&k);
    mpz_clears(z, x, y, nullptr);
    return out;
}

// Walks the table to its end mark, id 0, and returns null for an absent id. ContextEntries uses
// that null to show that a row lacks an entry.
template <typename Fn> Fn *entry(const TSRN_DISPATCH_ENTRY *t, int id)
{
    for (; t->function_id != 0; t++)
        if (t->function_id == id)
            return reinterpret_cast<Fn *>(t->function);
    return nullptr;
}

// Copies the passphrase that u points to and returns its length without a terminator, so
// "Tessarn-pw" gives 10. A buffer that is too small gives -1 instead of a cut passphrase.
int pass_cb(char *buf, int size, int, void *u)
{
    const char *pw = static_cast<const char *>(u);
    const int n = static_cast<int>(strlen(pw));
    if (n > size)
        return -1;
    memcpy(buf, pw, static_cast<size_t>(n));
    return n;
}

class BlobEncoders : public EncoderTest {
  protected:
    void SetUp() override
    {
        EncoderTest::SetUp();
        // The same dump numbers build the key objects and the expected blobs, so a mismatch points
        // to the encoder and not to differing input.
        const RsaNums r = rsa_nums("gnutls_keyinfo/rsa1024.txt");
        n = r.n, e = r.e, d = r.d, p = r.p, q = r.q, e1 = r.e1, e2 = r.e2, c = r.c;
        rsa = rsa_key("RSA", r);
        auto s = gnutls_dump("gnutls_keyinfo/dsa1024.txt");
        dp = s["p"], dq = s["q"], dg = s["g"], dy = s["public key"], dx = s["private key"];
        dsa = dsa_key(s, true);
    }
    void TearDown() override
    {
        // The keys are released before the base class tears down. Left to the destructor, they
        // would go after TearDown has finished.
        rsa.reset();
        dsa.reset();
        EncoderTest::TearDown();
    }

    // The key-blob layouts of the two key types, filled with the numbers.
    Bytes rsa_blob(bool pub) const
    {
        // The public form is 20 bytes of fixed fields (4 + 4 + 4 + 4 + 4) and a 128-byte modulus,
        // 148 in total. The private form starts with the same fields, with another type byte and
        // magic.
        const Bytes hdr = cat({{static_cast<unsigned char>(pub ? 6 : 7), 2, 0, 0},
                               le32(0xA400),
                               bytes_of(pub ? "RSA1" : "RSA2"),
                               le32(1024),
                               le(e, 4),
                               le(n, 128)});
        if (pub)
            return hdr;
        // Adds five 64-byte numbers and the 128-byte private exponent: 148 + 320 + 128 = 596.
        // These widths hold for a 1024-bit key and would have to change with the key size.
        return cat({hdr, le(p, 64), le(q, 64), le(e1, 64), le(e2, 64), le(c, 64), le(d, 128)});
    }
    Bytes dsa_blob(bool pub) const
    {
        // The private form carries dx in place of dy, not next to it: 16 + 128 + 20 + 128 + 20 +
        // 24 = 336 bytes. The public form has 128 bytes in that slot and comes to 444.
        return cat({{static_cast<unsigned char>(pub ? 6 : 7), 2, 0, 0},
                    le32(0x2200),
                    bytes_of(pub ? "DSS1" : "DSS2"),
                    le32(1024),
                    le(dp, 128),
                    le(dq, 20),
                    le(dg, 128),
                    pub ? le(dy, 128) : le(dx, 20),
                    Bytes(24, 0xFF)});
    }
    // Six 32-bit words, 24 bytes. The salt length is 16 or 0 depending on the encrypted flag, and
    // keylen counts the blob alone, without the salt.
    static Bytes pvk_header(uint32_t keytype, bool encrypted, size_t keylen)
    {
        return cat({le32(0xB0B5F11E), le32(0), le32(keytype), le32(encrypted ? 1 : 0),
                    le32(encrypted ? 16 : 0), le32(static_cast<uint32_t>(keylen))});
    }

    // Kept big-endian as the dumps give them; the blob builders do the reversing through le().
    Bytes n, e, d, p, q, e1, e2, c;
    Bytes dp, dq, dg, dy, dx;
    Pkey rsa, dsa;
};

TEST_F(BlobEncoders, MsblobIsByteExactAndReadsBack)
{
    struct Case {
        const char *name;
        EVP_PKEY *key;
        int selection;
        Bytes want;
    };
    // The selection decides the form, not what the key holds: the RSA pair asked for its public
    // part gives the 148-byte public blob.
    const Case cases[] = {
        {"RSA private", rsa.get(), kPriv | kPub, rsa_blob(false)},
        {"RSA public of a key pair", rsa.get(), kPub, rsa_blob(true)},
        {"DSA private", dsa.get(), kAll, dsa_blob(false)},
        {"DSA public", dsa.get(), kPub, dsa_blob(true)},
    };
    for (const Case &tc : cases) {
        const Output out = encode(tc.key, tc.selection, "MSBLOB");
        EXPECT_TRUE(out.ok) << tc.name;
        EXPECT_EQ(H(bytes_of(out.data)), H(tc.want)) << tc.name;
    }
    // The sizes of a 1024-bit RSA private blob: 580 bytes of body.
    EXPECT_EQ(rsa_blob(false).size(), 596u);

    const Bytes priv = bytes_of(encode(rsa.get(), kPriv, "MSBLOB").data);
    // The reader advances cur, so priv keeps its own start. priv also has to stay alive while cur
    // points into it.
    const unsigned char *cur = priv.data();
    RSA *back = b2i_RSA_PrivateKey(&cur, static_cast<long>(priv.size()));
    ASSERT_NE(back, nullptr);
    const BIGNUM *bn_d = nullptr;
    // The number still belongs to the key object, so it is compared before the key is released.
    RSA_peek_key(back, nullptr, nullptr, &bn_d);
    EXPECT_EQ(kmtest::bn_hex(bn_d), H(strip(d)));
    RSA_release(back);

    const Bytes dpub = bytes_of(encode(dsa.get(), kPub, "MSBLOB").data);
    cur = dpub.data();
    DSA *dback = b2i_DSA_PublicKey(&cur, static_cast<long>(dpub.size()));
    ASSERT_NE(dback, nullptr);
    EXPECT_EQ(kmtest::bn_hex(DSA_peek_pub_key(dback)), H(strip(dy)));
    DSA_release(dback);
}

TEST_F(BlobEncoders, PvkLevelsAndPassphrase)
{
    // Level 0: the private blob in the clear after the 24-byte header.
    int level = 0;
    // The array holds the address of level, not its value. Setting level to 1 further down turns
    // these same parameters into a request for level 1, despite the array's name.
    TSRN_PARAM clear[] = {{"encrypt-level", TSRN_PARAM_INTEGER, &level, sizeof(level), 0},
                          {nullptr, 0, nullptr, 0, 0}};
    Output out = encode(rsa.get(), kPriv, "PVK", clear);
    EXPECT_TRUE(out.ok);
    // 24 bytes of header and 596 of blob.
    EXPECT_EQ(out.data.size(), 620u);
    EXPECT_EQ(H(bytes_of(out.data)), H(cat({pvk_header(1, false, 596), rsa_blob(false)})));
    // A separate variable, so that clear0 keeps asking for level 0 after level has changed.
    int level0 = 0;
    const TSRN_PARAM clear0[] = {{"encrypt-level", TSRN_PARAM_INTEGER, &level0, sizeof(level0), 0},
                                 {nullptr, 0, nullptr, 0, 0}};
    out = encode(dsa.get(), kPriv, "PVK", clear0);
    EXPECT_EQ(H(bytes_of(out.data)), H(cat({pvk_header(2, false, 336), dsa_blob(false)})));

    // The default level 2 and the weak level 1 encrypt after a 16-byte
    // salt with RC4 keyed by the PVK KDF; the first 8 bytes of the blob stay
    // in the clear, and the reader gets the key back with the passphrase.
    // Without those two algorithms in the loaded providers the encoder
    // refuses and writes nothing.
    EVP_CIPHER *rc4 = EVP_CIPHER_fetch(libctx, "RC4", nullptr);
    EVP_KDF *pvkkdf = EVP_KDF_fetch(libctx, "PVKKDF", nullptr);
    // The fetched objects serve just to learn what is available. Both algorithms are needed, so
    // one missing is enough to expect a refusal.
    const bool can_encrypt = rc4 != nullptr && pvkkdf != nullptr;
    EVP_CIPHER_free(rc4);
    EVP_KDF_free(pvkkdf);
    char pw[] = "Tessarn-pw";
    level = 1;
    // Null parameters stand for the default level and clear now means level 1. The casts give both
    // entries one type, which the braced list needs.
    for (const TSRN_PARAM *params :
         {static_cast<const TSRN_PARAM *>(nullptr), static_cast<const TSRN_PARAM *>(clear)}) {
        ERR_clear_error();
        out = encode(rsa.get(), kPriv | kPub, "PVK", params, pw);
        if (!can_encrypt) {
            EXPECT_FALSE(out.ok);
            EXPECT_EQ(out.data, "");
            EXPECT_NE(ERR_peek_last_error(), 0u);
            continue;
        }
        ASSERT_TRUE(out.ok);
        const Bytes file = bytes_of(out.data);
        // 24 bytes of header, 16 of salt and 596 of blob. The salt fills offsets 24 to 39, so the
        // blob starts at 40.
        ASSERT_EQ(file.size(), 636u);
        const Bytes blob = rsa_blob(false);
        EXPECT_EQ(H(Bytes(file.begin(), file.begin() + 24)), H(pvk_header(1, true, 596)));
        // The 8 clear bytes are the blob's type, version and algorithm words, from offset 40 to
        // 47.
        EXPECT_EQ(H(Bytes(file.begin() + 40, file.begin() + 48)),
                  H(Bytes(blob.begin(), blob.begin() + 8)));
        // The remaining 588 bytes have to differ from the plain blob; otherwise the file would
        // claim encryption without having it.
        EXPECT_NE(H(Bytes(file.begin() + 48, file.end())), H(Bytes(blob.begin() + 8, blob.end())));
        BIO *in = BIO_new_mem_buf(file.data(), static_cast<int>(file.size()));
        // pw travels as the user pointer and comes back to pass_cb as u.
        RSA *back = b2i_RSA_PVK_bio_ex(in, pass_cb, pw, libctx, nullptr);
        BIO_free(in);
        ASSERT_NE(back, nullptr);
        const BIGNUM *bn_n = nullptr;
        RSA_peek_key(back, &bn_n, nullptr, nullptr);
        EXPECT_EQ(kmtest::bn_hex(bn_n), H(strip(n)));
        RSA_release(back);
    }

    // A clear PVK file reads back with the typed reader.
    out = encode(dsa.get(), kPriv, "PVK", clear0);
    BIO *in = BIO_new_mem_buf(out.data.data(), static_cast<int>(out.data.size()));
    DSA *dback = b2i_DSA_PVK_bio_ex(in, pass_cb, pw, libctx, nullptr);
    BIO_free(in);
    ASSERT_NE(dback, nullptr);
    // The check is on the private value because the private DSA blob stores no public one.
    EXPECT_EQ(kmtest::bn_hex(DSA_peek_priv_key(dback)), H(strip(dx)));
    DSA_release(dback);

    // No passphrase source: the library asks nobody, and nothing is written.
    ERR_clear_error();
    // Without parameters the default level applies, which needs a passphrase. The password error
    // is expected here whether or not RC4 and PVKKDF were found.
    out = encode(rsa.get(), kPriv, "PVK");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.data, "");
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_PEM, PEM_R_BAD_PASSWORD_READ));

    // A PVK file holds private keys only.
    ERR_clear_error();
    // A passphrase is supplied this time, so the selection is what gets refused.
    out = encode(rsa.get(), kPub, "PVK", clear, pw);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.data, "");
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_PROV, PROV_R_UNSUPPORTED_SELECTION));
}

TEST_F(BlobEncoders, ContextEntries)
{
    void *provctx = TSRN_PROVIDER_get0_provider_ctx(prov);
    struct Sel {
        const TSRN_DISPATCH_ENTRY *table;
        int selection, want;
    };
    // The answer depends on the row. Selection 0 is refused by the RSA key blob but accepted by
    // the EC point blob, and 0x84 is refused by the DSA PVK row but accepted by the SM2 point
    // blob.
    const Sel sels[] = {
        {tsrn_rsa_to_msblob_encoder_functions, 0, 0},
        {tsrn_rsa_to_msblob_encoder_functions, kDomain, 0},
        {tsrn_rsa_to_msblob_encoder_functions, kPub, 1},
        {tsrn_dsa_to_pvk_encoder_functions, kPriv, 1},
        {tsrn_dsa_to_pvk_encoder_functions, 0x84, 0},
        {tsrn_ec_to_blob_encoder_functions, 0, 1},
        {tsrn_ec_to_blob_encoder_functions, 0x03, 0},
        {tsrn_ec_to_blob_encoder_functions, kPub, 1},
        {tsrn_sm2_to_blob_encoder_functions, 0x84, 1},
    };
    for (const Sel &s : sels) {
        auto *does =
            entry<TSRN_encoder_does_selection_fn>(s.table, TSRN_FUNC_ENCODER_DOES_SELECTION);
        ASSERT_NE(does, nullptr);
        EXPECT_EQ(does(provctx, s.selection), s.want) << s.selection;
    }

    // "encrypt-level": settable on PVK rows only; a repeat is refused.
    EXPECT_EQ(entry<TSRN_encoder_set_ctx_params_fn>(tsrn_rsa_to_msblob_encoder_functions,
                                                    TSRN_FUNC_ENCODER_SET_CTX_PARAMS),
              nullptr);
    auto *newctx =
        entry<TSRN_encoder_newctx_fn>(tsrn_rsa_to_pvk_encoder_functions, TSRN_FUNC_ENCODER_NEWCTX);
    auto *freectx = entry<TSRN_encoder_freectx_fn>(tsrn_rsa_to_pvk_encoder_functions,
                                                   TSRN_FUNC_ENCODER_FREECTX);
    auto *set = entry<TSRN_encoder_set_ctx_params_fn>(tsrn_rsa_to_pvk_encoder_functions,
                                                      TSRN_FUNC_ENCODER_SET_CTX_PARAMS);
    auto *settable = entry<TSRN_encoder_settable_ctx_params_fn>(
        tsrn_rsa_to_pvk_encoder_functions, TSRN_FUNC_ENCODER_SETTABLE_CTX_PARAMS);
    ASSERT_TRUE(newctx && freectx && set && settable);
    EXPECT_STREQ(settable(provctx)[0].key, "encrypt-level");
    void *ctx = newctx(provctx);
    int one = 1, two = 2;
    // The two values differ on purpose of the check: a repeat is an error, and neither the first
    // nor the last one wins.
    TSRN_PARAM twice[] = {{"encrypt-level", TSRN_PARAM_INTEGER, &one, sizeof(one), 0},
                          {"encrypt-level", TSRN_PARAM_INTEGER, &two, sizeof(two), 0},
                          {nullptr, 0, nullptr, 0, 0}};
    ERR_clear_error();
    EXPECT_EQ(set(ctx, twice), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_PROV, PROV_R_REPEATED_PARAMETER));
    // No parameters at all counts as success. In the next call twice + 1 is a valid list with one
    // entry, so the missing context alone causes the refusal.
    EXPECT_EQ(set(ctx, nullptr), 1);
    EXPECT_EQ(set(nullptr, twice + 1), 0);
    freectx(ctx);
}

TEST_F(BlobEncoders, EcPointBlobs)
{
    auto m = gnutls_dump("gnutls_keyinfo/p256.txt");
    const Bytes dp256 = fixed(m["private key"], 32);
    const Bytes pub = nettle_p256_public(dp256);
    // Two sources have to agree on the expected point before the encoder is judged by it: Nettle's
    // product and the coordinates in the GnuTLS dump.
    EXPECT_EQ(H(pub), H(cat({{4}, fixed(m["x"], 32), fixed(m["y"], 32)})));
    Pkey ec = fromdata(
        "EC", std::move(Params().str("group", "prime256v1").bn("priv", H(dp256)).oct("pub", pub)));
    Output out = encode(ec.get(), kPub, "blob");
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(H(bytes_of(out.data)), H(pub));

    // The same key numbers as above; the point format is the one difference, so the change in
    // output comes from it alone.
    Pkey ec_c = fromdata("EC", std::move(Params()
                                             .str("group", "prime256v1")
                                             .str("point-format", "compressed")
                                             .bn("priv", H(dp256))
                                             .oct("pub", pub)));
    out = encode(ec_c.get(), 0x84, "blob");
    EXPECT_TRUE(out.ok);
    // The prefix is 2 for an even y and 3 for an odd one, read from the last byte of the point.
    // Bytes 1 to 32 are x, which makes 33 bytes in all.
    const Bytes compressed = cat({{static_cast<unsigned char>(2 + (pub.back() & 1))},
                                  Bytes(pub.begin() + 1, pub.begin() + 33)});
    EXPECT_EQ(H(bytes_of(out.data)), H(compressed));

    const Bytes sm2_d = unhex(kSm2Priv);
    const Bytes sm2_pub = gcrypt_sm2_public(sm2_d);
    Pkey sm2 = fromdata(
        "SM2", std::move(Params().str("group", "SM2").bn("priv", H(sm2_d)).oct("pub", sm2_pub)));
    out = encode(sm2.get(), kPub, "blob");
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(H(bytes_of(out.data)), H(sm2_pub));

    // Parameters alone: no point, nothing written.
    Pkey params = fromdata("EC", std::move(Params().str("group", "prime256v1")), kDomain);
    ERR_clear_error();
    out = encode(params.get(), kDomain, "blob");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.data, "");
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_PROV, PROV_R_NOT_A_PUBLIC_KEY));
}

}  // namespace
