// AES-GCM-SIV through the EVP calls and POLYVAL over the GHASH routines:
// RFC 8452 Appendix A on every GHASH family, Wycheproof (which holds the
// RFC 8452 Appendix C vectors) and libgcrypt on every processor path,
// the one-message rule and "speed", tags, and contexts without a key or a
// nonce.
#include "crypto/polyval.h"
#include "mode_vectors.h"
#include "modes_test_util.h"

using namespace modes_test;

namespace {

std::string gcm_siv_name(size_t keylen)
{
    return "AES-" + std::to_string(keylen * 8) + "-GCM-SIV";
}

bool has_clmul() { return tsrn_cap_pclmul() != 0; }

TEST(Polyval, Rfc8452AppendixA)
{
    const struct {
        const char *name;
        bool (*runnable)();
        GCM128_FUNCS f;
    } families[] = {
        {"4bit", always, {gcm_init_4bit, ghash_blocks_4bit, ghash_mul_4bit}},
        {"clmul", has_clmul, {ghash_init_clmul, ghash_blocks_clmul, ghash_mul_clmul}},
        {"avx", [] { return has_clmul() && has_avx(); }, {ghash_init_avx, ghash_blocks_avx, ghash_mul_avx}},
    };
    const Bytes h = unhex("25629347589242761d31f826ba4b757b");
    const Bytes x = unhex("4f4f95668c83dfb6401762bb2d01a262" "d1a24ddd2721d006bbe45f20d3c9f362");
    for (const auto &fam : families) {
        if (!fam.runnable())
            continue;
        SCOPED_TRACE(fam.name);
        gcm_u128 table[16];
        tsrn_polyval_ghash_init(&fam.f, table, h.data());
        Bytes acc(16, 0);
        tsrn_polyval_ghash_hash(&fam.f, table, acc.data(), x.data(), x.size());
        EXPECT_EQ("f7a3b47b846119fae5b7866cf5e5b77e", hex(acc));
        // Block by block gives the same value.
        Bytes acc2(16, 0);
        tsrn_polyval_ghash_hash(&fam.f, table, acc2.data(), x.data(), 16);
        tsrn_polyval_ghash_hash(&fam.f, table, acc2.data(), x.data() + 16, 16);
        EXPECT_EQ(hex(acc), hex(acc2));
    }
}

// The expected tag is set before the key, as a decrypting caller may.
bool gcm_siv_setup(EVP_CIPHER_CTX *c, const Message &m, bool enc)
{
    return enc || set_octets(c, TSRN_CIPHER_PARAM_AEAD_TAG, m.tag.data(), m.tag.size()) == 1;
}

Bytes gcrypt_gcm_siv(const Bytes &key, const Bytes &nonce, const Bytes &aad, const Bytes &pt, Bytes *tag)
{
    gcry_cipher_hd_t h;
    EXPECT_EQ(0u, gcry_cipher_open(&h, gcry_algo(key.size()), GCRY_CIPHER_MODE_GCM_SIV, 0));
    EXPECT_EQ(0u, gcry_cipher_setkey(h, key.data(), key.size()));
    EXPECT_EQ(0u, gcry_cipher_setiv(h, nonce.data(), nonce.size()));
    if (!aad.empty()) {
        EXPECT_EQ(0u, gcry_cipher_authenticate(h, aad.data(), aad.size()));
    }
    gcry_cipher_final(h);
    Bytes out(pt.size());
    EXPECT_EQ(0u, gcry_cipher_encrypt(h, out.data(), out.size(), pt.data(), pt.size()));
    tag->assign(16, 0);
    EXPECT_EQ(0u, gcry_cipher_gettag(h, tag->data(), 16));
    gcry_cipher_close(h);
    return out;
}

// A bit-serial model of RFC 8452 over Nettle's AES, for AES-192 (which
// libgcrypt does not take): GHASH multiplication as in SP 800-38D, POLYVAL
// by the identity of RFC 8452 Appendix A.
Bytes polyval_ref(const Bytes &h, const Bytes &data)
{
    uint8_t hr[16], acc[16] = {0}, blk[16];
    for (int i = 0; i < 16; i++)
        hr[i] = h[15 - i];
    // mulX_GHASH: multiply by x in GHASH's bit order.
    const uint8_t x1[16] = {0x40};
    gf128_mul_ref(hr, x1);
    for (size_t off = 0; off < data.size(); off += 16) {
        for (int i = 0; i < 16; i++)
            blk[i] = data[off + 15 - i];
        for (int i = 0; i < 16; i++)
            acc[i] ^= blk[i];
        gf128_mul_ref(acc, hr);
    }
    Bytes out(16);
    for (int i = 0; i < 16; i++)
        out[i] = acc[15 - i];
    return out;
}

Bytes model_gcm_siv(const Bytes &key, const Bytes &nonce, const Bytes &aad, const Bytes &pt, Bytes *tag)
{
    auto aes = [](const Bytes &k, const uint8_t in[16], uint8_t out[16]) {
        with_nettle_aes(k, [&](const void *c, nettle_cipher_func *f) { f(c, 16, out, in); });
    };
    Bytes auth_key, enc_key;
    for (uint32_t i = 0; i < 2 + key.size() / 8; i++) {
        uint8_t b[16] = {(uint8_t)i}, o[16];
        std::memcpy(b + 4, nonce.data(), 12);
        aes(key, b, o);
        (i < 2 ? auth_key : enc_key).insert((i < 2 ? auth_key : enc_key).end(), o, o + 8);
    }
    auto padded = [](Bytes b) {
        b.resize((b.size() + 15) / 16 * 16, 0);
        return b;
    };
    Bytes in = cat(padded(aad), padded(pt));
    for (uint64_t bits : {(uint64_t)aad.size() * 8, (uint64_t)pt.size() * 8})
        for (int j = 0; j < 8; j++)
            in.push_back((uint8_t)(bits >> (8 * j)));
    Bytes s = polyval_ref(auth_key, in);
    for (int i = 0; i < 12; i++)
        s[i] ^= nonce[i];
    s[15] &= 0x7f;
    tag->assign(16, 0);
    aes(enc_key, s.data(), tag->data());
    uint8_t ctr[16];
    std::memcpy(ctr, tag->data(), 16);
    ctr[15] |= 0x80;
    Bytes out(pt.size());
    for (size_t off = 0; off < pt.size(); off += 16) {
        uint8_t ks[16];
        aes(enc_key, ctr, ks);
        for (size_t j = 0; j < 16 && off + j < pt.size(); j++)
            out[off + j] = pt[off + j] ^ ks[j];
        for (int j = 0; j < 4 && ++ctr[j] == 0; j++) {
        }
    }
    return out;
}

// libgcrypt where it has the key size, else the model.
Bytes reference_gcm_siv(const Bytes &key, const Bytes &nonce, const Bytes &aad, const Bytes &pt, Bytes *tag)
{
    if (key.size() == 24)
        return model_gcm_siv(key, nonce, aad, pt, tag);
    return gcrypt_gcm_siv(key, nonce, aad, pt, tag);
}

// The model agrees with libgcrypt where both exist.
TEST(GcmSiv, ModelMatchesLibgcrypt)
{
    std::mt19937 rng(5);
    for (size_t keylen : {16, 32})
        for (size_t len : {0, 1, 16, 47, 100}) {
            const Bytes key = random_bytes(rng, keylen), nonce = random_bytes(rng, 12);
            const Bytes aad = random_bytes(rng, len / 2), pt = random_bytes(rng, len);
            Bytes t1, t2;
            EXPECT_EQ(hex(gcrypt_gcm_siv(key, nonce, aad, pt, &t1)), hex(model_gcm_siv(key, nonce, aad, pt, &t2)));
            EXPECT_EQ(hex(t1), hex(t2));
        }
}

using GcmSivPaths = KernelTest;

TEST_P(GcmSivPaths, Wycheproof)
{
    const auto cases = wycheproof("aes_gcm_siv_test.json");
    ASSERT_GT(cases.size(), 200u);
    for (const auto &tc : cases) {
        SCOPED_TRACE(testing::Message() << "tcId " << tc.id << " " << tc.comment);
        CipherPtr c = fetch(gcm_siv_name(tc.key.size()));
        if (tc.iv.size() != 12 || tc.tag.size() != 16) {
            EXPECT_NE("valid", tc.result);
            continue;
        }
        check_wycheproof_case(c.get(), tc, gcm_siv_setup);
    }
}

// Random messages across the counter runs, every key size, in both
// directions, against libgcrypt (AES-128, AES-256) or the model (AES-192).
TEST_P(GcmSivPaths, MatchesReference)
{
    std::mt19937 rng(8452);
    for (int i = 0; i < 45; i++) {
        const size_t keylen = 16 + 8 * (i % 3);
        const Bytes key = random_bytes(rng, keylen), nonce = random_bytes(rng, 12);
        const Bytes aad = random_bytes(rng, rng() % 100);
        const size_t len = i < 3 ? 0 : i < 30 ? rng() % 300 : 1000 + rng() % 3000;
        const Bytes pt = random_bytes(rng, len);
        SCOPED_TRACE(testing::Message() << "case " << i << " len " << len);
        Bytes tag;
        const Bytes ct = reference_gcm_siv(key, nonce, aad, pt, &tag);
        CipherPtr c = fetch(gcm_siv_name(keylen));
        Message m{key, nonce, aad, pt, {}, 16};
        const Result e = run(c.get(), m, true, gcm_siv_setup);
        ASSERT_TRUE(e.ok && e.final_ok);
        EXPECT_EQ(hex(ct), hex(e.out));
        EXPECT_EQ(hex(tag), hex(e.tag));
        m.text = ct;
        m.tag = tag;
        const Result d = run(c.get(), m, false, gcm_siv_setup);
        ASSERT_TRUE(d.ok && d.final_ok);
        EXPECT_EQ(hex(pt), hex(d.out));
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, GcmSivPaths, ::testing::ValuesIn(kPaths), kernel_name);

// A context that was never given a key, or a nonce, encrypts nothing (it
// used to run under an all-zero key and nonce).
TEST(GcmSiv, NeedsKeyAndNonce)
{
    CipherPtr c = fetch("AES-128-GCM-SIV");
    const Bytes key(16, 1), nonce(12, 2), pt(32, 3);
    Bytes out(32);
    int n = 0;
    const struct {
        const Bytes *key, *nonce;
    } cases[] = {{nullptr, nullptr}, {&key, nullptr}, {nullptr, &nonce}};
    for (const auto &cs : cases) {
        CtxPtr ctx = new_ctx();
        ASSERT_EQ(1, EVP_EncryptInit_ex(ctx.get(), c.get(), nullptr, cs.key ? cs.key->data() : nullptr,
                                        cs.nonce ? cs.nonce->data() : nullptr));
        EXPECT_EQ(0, EVP_EncryptUpdate(ctx.get(), nullptr, &n, pt.data(), 5));
        EXPECT_EQ(0, EVP_EncryptUpdate(ctx.get(), out.data(), &n, pt.data(), 32));
        EXPECT_EQ(0, EVP_EncryptFinal_ex(ctx.get(), out.data(), &n));
        // The missing half given later makes the context usable.
        ASSERT_EQ(1, EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()));
        EXPECT_EQ(1, EVP_EncryptUpdate(ctx.get(), out.data(), &n, pt.data(), 32));
        ERR_clear_error();
    }
}

TEST(GcmSiv, MessagesAndTags)
{
    CipherPtr c = fetch("AES-256-GCM-SIV");
    const Bytes key(32, 4), nonce(12, 5), aad(7, 6), pt(40, 7);
    Bytes out(48), tag(16), want_tag;
    int n = 0;

    // An empty message: final alone gives the tag over the associated data.
    CtxPtr ctx = new_ctx();
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx.get(), c.get(), nullptr, key.data(), nonce.data()));
    EXPECT_EQ(0, get_octets(ctx.get(), TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), 16));
    EXPECT_EQ(PROV_R_TAG_NOT_SET, last_reason());
    ASSERT_EQ(1, EVP_EncryptUpdate(ctx.get(), nullptr, &n, aad.data(), 3));
    ASSERT_EQ(1, EVP_EncryptUpdate(ctx.get(), nullptr, &n, aad.data() + 3, 4));
    ASSERT_EQ(1, EVP_EncryptFinal_ex(ctx.get(), out.data(), &n));
    ASSERT_EQ(1, get_octets(ctx.get(), TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), 16));
    gcrypt_gcm_siv(key, nonce, aad, {}, &want_tag);
    EXPECT_EQ(hex(want_tag), hex(tag));

    // One data call per init without "speed"; no associated data after it.
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, nullptr, nonce.data()));
    ASSERT_EQ(1, EVP_EncryptUpdate(ctx.get(), out.data(), &n, pt.data(), 40));
    EXPECT_EQ(0, EVP_EncryptUpdate(ctx.get(), out.data(), &n, pt.data(), 40));
    EXPECT_EQ(PROV_R_UPDATE_CALL_OUT_OF_ORDER, last_reason());
    EXPECT_EQ(0, EVP_EncryptUpdate(ctx.get(), nullptr, &n, aad.data(), 7));
    EXPECT_EQ(PROV_R_UPDATE_CALL_OUT_OF_ORDER, last_reason());
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, nullptr, nonce.data()));
    ASSERT_EQ(1, set_uint(ctx.get(), TSRN_CIPHER_PARAM_SPEED, 1));
    EXPECT_EQ(1, EVP_EncryptUpdate(ctx.get(), out.data(), &n, pt.data(), 40));
    EXPECT_EQ(1, EVP_EncryptUpdate(ctx.get(), out.data(), &n, pt.data(), 40));
    const Bytes ct(out.begin(), out.begin() + 40);
    EXPECT_EQ(hex(gcrypt_gcm_siv(key, nonce, {}, pt, &want_tag)), hex(ct));

    // Parameters.
    EXPECT_EQ(0, set_size(ctx.get(), TSRN_CIPHER_PARAM_IVLEN, 16));
    EXPECT_EQ(PROV_R_INVALID_IV_LENGTH, last_reason());
    EXPECT_EQ(0, set_octets(ctx.get(), TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), 12));
    EXPECT_EQ(PROV_R_FAILED_TO_GET_PARAMETER, last_reason());
    EXPECT_EQ(0, set_octets(ctx.get(), TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), 16));
    EXPECT_EQ(PROV_R_TAG_NOT_NEEDED, last_reason());
    EXPECT_EQ(32u, get_size(ctx.get(), TSRN_CIPHER_PARAM_KEYLEN));

    // Decrypting: the right tag, a wrong one (bad decrypt), none yet (the
    // tag is the counter block, so a data call before it fails and writes
    // nothing), and the tag set only after a failed data call.
    for (int which = 0; which < 4; which++) {
        SCOPED_TRACE(which);
        CtxPtr d = new_ctx();
        ASSERT_EQ(1, EVP_DecryptInit_ex(d.get(), c.get(), nullptr, key.data(), nonce.data()));
        Bytes t = want_tag;
        t[0] ^= which == 1 ? 1 : 0;
        if (which < 2) {
            ASSERT_EQ(1, set_octets(d.get(), TSRN_CIPHER_PARAM_AEAD_TAG, t.data(), 16));
        }
        Bytes back(40, 0xa5);
        if (which >= 2) {
            ERR_clear_error();
            EXPECT_EQ(0, EVP_DecryptUpdate(d.get(), back.data(), &n, ct.data(), 40));
            EXPECT_EQ(PROV_R_TAG_NOT_SET, last_reason());
            EXPECT_EQ(hex(Bytes(40, 0xa5)), hex(back));
            if (which == 2) {
                EXPECT_EQ(0, EVP_DecryptFinal_ex(d.get(), out.data(), &n));
                continue;
            }
            ASSERT_EQ(1, set_octets(d.get(), TSRN_CIPHER_PARAM_AEAD_TAG, t.data(), 16));
        }
        ASSERT_EQ(1, EVP_DecryptUpdate(d.get(), back.data(), &n, ct.data(), 40));
        EXPECT_EQ(which != 1, EVP_DecryptFinal_ex(d.get(), out.data(), &n) == 1);
        EXPECT_EQ(which == 1 ? PROV_R_BAD_DECRYPT : 0, last_reason());
        if (which != 1) {
            EXPECT_EQ(hex(pt), hex(back));
        }
    }
}

// A copy holds its own associated data and AES context.
TEST(GcmSiv, Copy)
{
    CipherPtr c = fetch("AES-192-GCM-SIV");
    const Bytes key(24, 8), nonce(12, 9), aad(21, 1), pt(70, 2);
    CtxPtr ctx = new_ctx();
    int n = 0;
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx.get(), c.get(), nullptr, key.data(), nonce.data()));
    ASSERT_EQ(1, EVP_EncryptUpdate(ctx.get(), nullptr, &n, aad.data(), 21));
    CtxPtr copy = new_ctx();
    ASSERT_EQ(1, EVP_CIPHER_CTX_copy(copy.get(), ctx.get()));
    ctx.reset();
    Bytes out(70), tag(16), want_tag;
    ASSERT_EQ(1, EVP_EncryptUpdate(copy.get(), out.data(), &n, pt.data(), 70));
    ASSERT_EQ(1, EVP_EncryptFinal_ex(copy.get(), out.data(), &n));
    ASSERT_EQ(1, get_octets(copy.get(), TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), 16));
    EXPECT_EQ(hex(reference_gcm_siv(key, nonce, aad, pt, &want_tag)), hex(out));
    EXPECT_EQ(hex(want_tag), hex(tag));
}

} // namespace
