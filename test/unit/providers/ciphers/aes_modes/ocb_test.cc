// AES-OCB through the EVP calls: the RFC 7253 samples on every processor
// path, libgcrypt on random nonces, tag lengths and update splits, the
// partial-block buffering, the nonce and tag rules, and a decrypting final
// that has no expected tag.
#include "mode_vectors.h"
#include "modes_test_util.h"

using namespace modes_test;

namespace {

std::string ocb_name(size_t keylen)
{
    return "AES-" + std::to_string(keylen * 8) + "-OCB";
}

Bytes counting(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = (uint8_t)i;
    return b;
}

// The nonce length and the tag length (and, decrypting, the tag) are set
// before the key.
bool ocb_setup(EVP_CIPHER_CTX *c, const Message &m, bool enc)
{
    if (m.iv.size() != 12 && set_size(c, TSRN_CIPHER_PARAM_IVLEN, m.iv.size()) != 1)
        return false;
    if (set_octets(c, TSRN_CIPHER_PARAM_AEAD_TAG, nullptr, m.taglen) != 1)
        return false;
    return enc || set_octets(c, TSRN_CIPHER_PARAM_AEAD_TAG, m.tag.data(), m.tag.size()) == 1;
}

Bytes gcrypt_ocb(const Bytes &key, const Bytes &nonce, const Bytes &aad, const Bytes &pt, size_t taglen,
                 Bytes *tag)
{
    gcry_cipher_hd_t h;
    EXPECT_EQ(0u, gcry_cipher_open(&h, gcry_algo(key.size()), GCRY_CIPHER_MODE_OCB, 0));
    int tl = (int)taglen;
    EXPECT_EQ(0u, gcry_cipher_setkey(h, key.data(), key.size()));
    EXPECT_EQ(0u, gcry_cipher_ctl(h, GCRYCTL_SET_TAGLEN, &tl, sizeof(tl)));
    EXPECT_EQ(0u, gcry_cipher_setiv(h, nonce.data(), nonce.size()));
    EXPECT_EQ(0u, gcry_cipher_authenticate(h, aad.data(), aad.size()));
    gcry_cipher_final(h);
    Bytes out(pt.size());
    EXPECT_EQ(0u, gcry_cipher_encrypt(h, out.data(), out.size(), pt.data(), pt.size()));
    tag->assign(taglen, 0);
    EXPECT_EQ(0u, gcry_cipher_gettag(h, tag->data(), taglen));
    gcry_cipher_close(h);
    return out;
}

using OcbPaths = KernelTest;

TEST_P(OcbPaths, Rfc7253Samples)
{
    CipherPtr c = fetch("AES-128-OCB");
    for (const rfc7253::Sample &sample : rfc7253::kSamples) {
        SCOPED_TRACE(testing::Message() << "nonce " << (int)sample.nonce_last);
        Bytes nonce = unhex(rfc7253::kNonce);
        nonce[11] = sample.nonce_last;
        Message m{unhex(rfc7253::kKey), nonce, counting(sample.aad), counting(sample.msg), {}, 16};
        const Result e = run(c.get(), m, true, ocb_setup, {5, 11});
        ASSERT_TRUE(e.ok && e.final_ok);
        EXPECT_EQ(sample.out, hex(cat(e.out, e.tag)));
        m.text = e.out;
        m.tag = e.tag;
        const Result d = run(c.get(), m, false, ocb_setup, {16, 3});
        ASSERT_TRUE(d.ok && d.final_ok);
        EXPECT_EQ(hex(counting(sample.msg)), hex(d.out));
    }
    // The sample with a 96-bit tag.
    const Message m{unhex(rfc7253::kKey96), unhex(rfc7253::kNonce96), counting(40), counting(40), {}, 12};
    const Result e = run(c.get(), m, true, ocb_setup);
    ASSERT_TRUE(e.ok && e.final_ok);
    EXPECT_EQ(rfc7253::kOut96, hex(cat(e.out, e.tag)));
}

// Random keys, nonces of 8 to 15 bytes, tags of 8, 12 or 16 bytes (the
// lengths libgcrypt takes), messages in
// random pieces, in both directions.
TEST_P(OcbPaths, MatchesLibgcrypt)
{
    std::mt19937 rng(7253);
    for (int i = 0; i < 60; i++) {
        const size_t keylen = 16 + 8 * (i % 3);
        const Bytes key = random_bytes(rng, keylen), nonce = random_bytes(rng, 8 + rng() % 8);
        const Bytes aad = random_bytes(rng, rng() % 70), pt = random_bytes(rng, rng() % 700);
        const size_t taglen = 8 + 4 * (rng() % 3); // libgcrypt's tag lengths
        SCOPED_TRACE(testing::Message() << "case " << i << " nonce " << nonce.size() << " tag " << taglen);
        Bytes tag;
        const Bytes ct = gcrypt_ocb(key, nonce, aad, pt, taglen, &tag);
        CipherPtr c = fetch(ocb_name(keylen));
        const std::vector<size_t> pieces = {1 + rng() % 40, 1 + rng() % 40, 16, 48};
        Message m{key, nonce, aad, pt, {}, taglen};
        const Result e = run(c.get(), m, true, ocb_setup, pieces);
        ASSERT_TRUE(e.ok && e.final_ok);
        EXPECT_EQ(hex(ct), hex(e.out));
        EXPECT_EQ(hex(tag), hex(e.tag));
        m.text = ct;
        m.tag = tag;
        const Result d = run(c.get(), m, false, ocb_setup, pieces);
        ASSERT_TRUE(d.ok && d.final_ok);
        EXPECT_EQ(hex(pt), hex(d.out));
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, OcbPaths, ::testing::ValuesIn(kPaths), kernel_name);

// What each update hands to the engine, and that the held partial blocks
// are absorbed at final.
TEST(Ocb, PartialBlocks)
{
    CipherPtr c = fetch("AES-128-OCB");
    const Bytes key(16, 3), nonce(12, 4), aad = counting(33), pt = counting(32);
    CtxPtr ctx = new_ctx();
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx.get(), c.get(), nullptr, key.data(), nonce.data()));
    int n = -1;
    const int aad_out[] = {0, 16, 16};
    size_t off = 0, i = 0;
    for (size_t piece : {1, 15, 17}) {
        ASSERT_EQ(1, EVP_EncryptUpdate(ctx.get(), nullptr, &n, aad.data() + off, (int)piece));
        EXPECT_EQ(aad_out[i++], n);
        off += piece;
    }
    Bytes ct(48);
    int n1 = -1, n2 = -1, nf = -1;
    ASSERT_EQ(1, EVP_EncryptUpdate(ctx.get(), ct.data(), &n1, pt.data(), 5));
    ASSERT_EQ(1, EVP_EncryptUpdate(ctx.get(), ct.data() + n1, &n2, pt.data() + 5, 27));
    EXPECT_EQ(0, n1);
    EXPECT_EQ(32, n2);
    ASSERT_EQ(1, EVP_EncryptFinal_ex(ctx.get(), ct.data() + 32, &nf));
    EXPECT_EQ(0, nf);
    Bytes tag(16);
    ASSERT_EQ(1, get_octets(ctx.get(), TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), 16));
    Bytes want_tag;
    EXPECT_EQ(hex(gcrypt_ocb(key, nonce, aad, pt, 16, &want_tag)), hex(Bytes(ct.begin(), ct.begin() + 32)));
    EXPECT_EQ(hex(want_tag), hex(tag));

    // The nonce is spent: the next update fails until a new nonce comes.
    EXPECT_EQ(0, EVP_EncryptUpdate(ctx.get(), ct.data(), &n, pt.data(), 16));
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(0, EVP_EncryptUpdate(ctx.get(), ct.data(), &n, pt.data(), 16));
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, nullptr, nonce.data()));
    EXPECT_EQ(1, EVP_EncryptUpdate(ctx.get(), ct.data(), &n, pt.data(), 16));
    ERR_clear_error();
}

TEST(Ocb, NoncesAndTags)
{
    CipherPtr c = fetch("AES-256-OCB");
    const Bytes key(32, 5), nonce(15, 6), pt(20, 7);
    // Nonce lengths 1 and 15 work; 0 and 16 do not.
    for (size_t len : {1, 15}) {
        const Message m{key, Bytes(len, 6), {}, pt, {}, 16};
        const Result e = run(c.get(), m, true, ocb_setup);
        EXPECT_TRUE(e.ok && e.final_ok) << len;
    }
    CtxPtr ctx = new_ctx();
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx.get(), c.get(), nullptr, nullptr, nullptr));
    EXPECT_EQ(0, set_size(ctx.get(), TSRN_CIPHER_PARAM_IVLEN, 16));
    EXPECT_EQ(0, set_size(ctx.get(), TSRN_CIPHER_PARAM_IVLEN, 0));
    ERR_clear_error();

    // An 8-byte tag; reading it into 16 bytes is refused.
    ASSERT_EQ(1, set_size(ctx.get(), TSRN_CIPHER_PARAM_IVLEN, 15));
    ASSERT_EQ(1, set_octets(ctx.get(), TSRN_CIPHER_PARAM_AEAD_TAG, nullptr, 8));
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()));
    Bytes ct(32), tag(16);
    int n = 0, f = 0;
    ASSERT_EQ(1, EVP_EncryptUpdate(ctx.get(), ct.data(), &n, pt.data(), (int)pt.size()));
    ASSERT_EQ(1, EVP_EncryptFinal_ex(ctx.get(), ct.data() + n, &f));
    EXPECT_EQ(0, get_octets(ctx.get(), TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), 16));
    EXPECT_EQ(PROV_R_INVALID_TAG_LENGTH, last_reason());
    ASSERT_EQ(1, get_octets(ctx.get(), TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), 8));
    tag.resize(8);
    EXPECT_EQ(8u, get_size(ctx.get(), TSRN_CIPHER_PARAM_AEAD_TAGLEN));
    // An expected tag is not for an encrypting context.
    EXPECT_EQ(0, set_octets(ctx.get(), TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), 8));
    EXPECT_EQ(PROV_R_TAG_NOT_NEEDED, last_reason());
    ct.resize((size_t)(n + f));

    // Decrypting: the right tag, a wrong one, and none.
    const Message good{key, nonce, {}, ct, tag, 8};
    const Result ok = run(c.get(), good, false, ocb_setup);
    EXPECT_TRUE(ok.ok && ok.final_ok);
    EXPECT_EQ(hex(pt), hex(ok.out));
    Message bad = good;
    bad.tag[3] ^= 1;
    const Result wrong = run(c.get(), bad, false, ocb_setup);
    EXPECT_TRUE(wrong.ok);
    EXPECT_FALSE(wrong.final_ok);
    EXPECT_EQ(PROV_R_BAD_DECRYPT, last_reason());

    // With no expected tag the final refuses: there is nothing to compare
    // with (the held tag bytes are zero, and a tag of zeros must not pass).
    CtxPtr d = new_ctx();
    ASSERT_EQ(1, EVP_DecryptInit_ex(d.get(), c.get(), nullptr, nullptr, nullptr));
    ASSERT_EQ(1, set_size(d.get(), TSRN_CIPHER_PARAM_IVLEN, 15));
    ASSERT_EQ(1, set_octets(d.get(), TSRN_CIPHER_PARAM_AEAD_TAG, nullptr, 1));
    ASSERT_EQ(1, EVP_DecryptInit_ex(d.get(), nullptr, nullptr, key.data(), nonce.data()));
    Bytes out(40);
    ASSERT_EQ(1, EVP_DecryptUpdate(d.get(), out.data(), &n, ct.data(), (int)ct.size()));
    EXPECT_EQ(0, EVP_DecryptFinal_ex(d.get(), out.data() + n, &f));
    EXPECT_EQ(PROV_R_TAG_NOT_SET, last_reason());
    EXPECT_EQ(0, get_octets(d.get(), TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), 1));
    EXPECT_EQ(PROV_R_TAG_NOT_SET, last_reason());
}

// A copy continues the message on its own table and keys.
TEST(Ocb, Copy)
{
    CipherPtr c = fetch("AES-192-OCB");
    const Bytes key(24, 8), nonce(12, 9), pt = counting(100);
    CtxPtr ctx = new_ctx();
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx.get(), c.get(), nullptr, key.data(), nonce.data()));
    Bytes out(140);
    int n1 = 0, n2 = 0, f = 0;
    ASSERT_EQ(1, EVP_EncryptUpdate(ctx.get(), out.data(), &n1, pt.data(), 37));
    CtxPtr copy = new_ctx();
    ASSERT_EQ(1, EVP_CIPHER_CTX_copy(copy.get(), ctx.get()));
    ctx.reset();
    ASSERT_EQ(1, EVP_EncryptUpdate(copy.get(), out.data() + n1, &n2, pt.data() + 37, 63));
    ASSERT_EQ(1, EVP_EncryptFinal_ex(copy.get(), out.data() + n1 + n2, &f));
    out.resize((size_t)(n1 + n2 + f));
    Bytes tag(16), want_tag;
    ASSERT_EQ(1, get_octets(copy.get(), TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), 16));
    EXPECT_EQ(hex(gcrypt_ocb(key, nonce, {}, pt, 16, &want_tag)), hex(out));
    EXPECT_EQ(hex(want_tag), hex(tag));
}

} // namespace

namespace {

// A context keyed for encryption decrypts after an init that only gives
// the direction and a nonce: the bulk routine follows the direction.
TEST(Ocb, DirectionChangeKeepsKey)
{
    CipherPtr c = fetch("AES-128-OCB");
    const Bytes key(16, 1), nonce(12, 2), pt = counting(200);
    Bytes want_tag;
    const Bytes ct = gcrypt_ocb(key, nonce, {}, pt, 16, &want_tag);
    CtxPtr ctx = new_ctx();
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx.get(), c.get(), nullptr, key.data(), nonce.data()));
    ASSERT_EQ(1, EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, nullptr, nonce.data()));
    ASSERT_EQ(1, set_octets(ctx.get(), TSRN_CIPHER_PARAM_AEAD_TAG, want_tag.data(), 16));
    Bytes out(216);
    int n = 0, f = 0;
    ASSERT_EQ(1, EVP_DecryptUpdate(ctx.get(), out.data(), &n, ct.data(), (int)ct.size()));
    ASSERT_EQ(1, EVP_DecryptFinal_ex(ctx.get(), out.data() + n, &f));
    out.resize((size_t)(n + f));
    EXPECT_EQ(hex(pt), hex(out));
}

} // namespace
