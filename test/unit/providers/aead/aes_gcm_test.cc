// AES-GCM through the EVP calls: Wycheproof and Nettle on every kernel the
// processor runs, the IV state machine, tags, and the TLS 1.2 record path
// with explicit IVs (RFC 5288).
#include <nettle/gcm.h>

#include "aead_test_util.h"

using namespace aead_test;

namespace {

bool has_aesni() { return tsrn_cap_aesni() != 0; }
bool has_stitched() { return tsrn_cap_aesni() && tsrn_cap_avx() && tsrn_cap_movbe() && tsrn_cap_pclmul(); }
bool has_wide() { return has_stitched() && tsrn_cap_vaes() && tsrn_cap_vpclmulqdq() && tsrn_cap_avx2(); }
bool has_ssse3() { return tsrn_cap_ssse3() != 0; }

const Kernel kGcmKernels[] = {
    {"stitched_vaes", has_wide, [](TsrnCapScope &) {}},
    {"stitched", has_stitched, [](TsrnCapScope &s) { s.clear(3, 9); }},
    {"aesni_clmul", has_aesni, [](TsrnCapScope &s) { s.clear(1, 28); }},
    {"bitsliced", has_ssse3, [](TsrnCapScope &s) { s.clear(1, 25); }},
    {"table_4bit", always, [](TsrnCapScope &s) { s.clear_all(); }},
};

std::string gcm_cipher_name(size_t keylen)
{
    return "AES-" + std::to_string(keylen * 8) + "-GCM";
}

// Lengths and the expected tag are set before the key.
bool gcm_setup(EVP_CIPHER_CTX *c, const Message &m, bool enc)
{
    if (m.iv.size() != 12 && set_size(c, TSRN_CIPHER_PARAM_IVLEN, m.iv.size()) != 1)
        return false;
    return enc || set_octets(c, TSRN_CIPHER_PARAM_AEAD_TAG, m.tag.data(), m.tag.size()) == 1;
}

Bytes nettle_gcm(const Bytes &key, const Bytes &iv, const Bytes &aad, const Bytes &msg, Bytes *tag)
{
    struct gcm_key gk;
    struct gcm_ctx gc;
    Bytes out(msg.size());
    tag->assign(16, 0);
    auto go = [&](const void *cipher, nettle_cipher_func *f) {
        gcm_set_key(&gk, cipher, f);
        gcm_set_iv(&gc, &gk, iv.size(), iv.data());
        gcm_update(&gc, &gk, aad.size(), aad.data());
        gcm_encrypt(&gc, &gk, cipher, f, msg.size(), out.data(), msg.data());
        gcm_digest(&gc, &gk, cipher, f, 16, tag->data());
    };
    with_nettle_aes(key, go);
    return out;
}

using AesGcmKernel = KernelTest;

TEST_P(AesGcmKernel, Wycheproof)
{
    const auto cases = wycheproof("aes_gcm_test.json");
    ASSERT_GT(cases.size(), 300u);
    for (const auto &tc : cases) {
        SCOPED_TRACE(testing::Message() << "tcId " << tc.id << " " << tc.comment);
        CipherPtr cipher = fetch(gcm_cipher_name(tc.key.size()));
        if (tc.iv.size() > 128) {
            // IVs are held in a 128-byte field: longer ones are refused.
            CtxPtr c = new_ctx();
            ASSERT_EQ(1, EVP_DecryptInit_ex(c.get(), cipher.get(), nullptr, nullptr, nullptr));
            EXPECT_EQ(0, set_size(c.get(), TSRN_CIPHER_PARAM_IVLEN, tc.iv.size()));
            EXPECT_EQ(PROV_R_INVALID_IV_LENGTH, last_reason());
            continue;
        }
        check_wycheproof_case(cipher.get(), tc, gcm_setup);
    }
}

// Random messages in random pieces (odd sizes, single bytes, runs long
// enough for the stitched routine) against Nettle, in both directions.
TEST_P(AesGcmKernel, MatchesNettleInPieces)
{
    std::mt19937 rng(7);
    const size_t lengths[] = {0, 1, 15, 16, 17, 97, 255, 288, 1000, 1500, 4099};
    const std::vector<std::vector<size_t>> splits = {{}, {1}, {15, 17}, {97}, {5, 300, 1}, {1300, 17}};
    const size_t ivlens[] = {12, 1, 64};
    for (size_t keylen : {16, 24, 32})
        for (size_t len : lengths)
            for (size_t s = 0; s < splits.size(); s++) {
                Message m;
                m.key = random_bytes(rng, keylen);
                m.iv = random_bytes(rng, ivlens[(len + s) % 3]);
                m.aad = random_bytes(rng, rng() % 40);
                m.text = random_bytes(rng, len);
                SCOPED_TRACE(testing::Message() << "key " << keylen << " len " << len << " split " << s
                                                << " iv " << m.iv.size());
                Bytes tag;
                const Bytes ct = nettle_gcm(m.key, m.iv, m.aad, m.text, &tag);
                CipherPtr cipher = fetch(gcm_cipher_name(keylen));
                Result enc = run(cipher.get(), m, true, gcm_setup, splits[s]);
                ASSERT_TRUE(enc.final_ok);
                EXPECT_EQ(hex(ct), hex(enc.out));
                EXPECT_EQ(hex(tag), hex(enc.tag));
                m.text = ct;
                m.tag = tag;
                Result dec = run(cipher.get(), m, false, gcm_setup, splits[s]);
                ASSERT_TRUE(dec.final_ok);
                EXPECT_EQ(m.text.size(), dec.out.size());
            }
}

INSTANTIATE_TEST_SUITE_P(Kernels, AesGcmKernel, ::testing::ValuesIn(kGcmKernels), kernel_name);

class AesGcm : public ::testing::Test {
protected:
    void SetUp() override { ERR_clear_error(); }
    CipherPtr cipher = fetch("AES-128-GCM");
    CtxPtr ctx = new_ctx();
    Bytes key = Bytes(16, 0x42);
};

// An encrypting context given no IV makes a random 12-byte one, reports it
// and that it made it; the message decrypts under that IV. Decrypting
// without an IV fails.
TEST_F(AesGcm, GeneratedIv)
{
    EVP_CIPHER_CTX *c = ctx.get();
    ASSERT_EQ(1, EVP_EncryptInit_ex(c, cipher.get(), nullptr, key.data(), nullptr));
    const Bytes msg = unhex("00112233445566778899");
    Bytes ct(msg.size());
    int n = 0;
    ASSERT_EQ(1, EVP_EncryptUpdate(c, ct.data(), &n, msg.data(), (int)msg.size()));
    ASSERT_EQ(1, EVP_EncryptFinal_ex(c, nullptr, &n));
    unsigned int generated = 0;
    Bytes iv(12), iv2(12), tag(16);
    TSRN_PARAM p[3] = {TSRN_PARAM_construct_uint("iv-generated", &generated),
                       TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_IV, iv.data(), iv.size()),
                       TSRN_PARAM_construct_end()};
    ASSERT_EQ(1, EVP_CIPHER_CTX_get_params(c, p));
    EXPECT_EQ(1u, generated);
    ASSERT_EQ(1, get_octets(c, TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), tag.size()));

    // A second context makes a different IV.
    CtxPtr other = new_ctx();
    ASSERT_EQ(1, EVP_EncryptInit_ex(other.get(), cipher.get(), nullptr, key.data(), nullptr));
    ASSERT_EQ(1, get_octets(other.get(), TSRN_CIPHER_PARAM_IV, iv2.data(), iv2.size()));
    EXPECT_NE(iv, iv2);

    Message m{key, iv, {}, ct, tag};
    Result dec = run(cipher.get(), m, false, gcm_setup);
    ASSERT_TRUE(dec.final_ok);
    EXPECT_EQ(msg, dec.out);

    CtxPtr d = new_ctx();
    ASSERT_EQ(1, EVP_DecryptInit_ex(d.get(), cipher.get(), nullptr, key.data(), nullptr));
    Bytes out(ct.size());
    EXPECT_EQ(0, EVP_DecryptUpdate(d.get(), out.data(), &n, ct.data(), (int)ct.size()));
}

// The IV is used up by the final: a second message needs a new IV; a new
// IV length under an existing IV asks for a new IV too.
TEST_F(AesGcm, IvStateMachine)
{
    EVP_CIPHER_CTX *c = ctx.get();
    const Bytes iv(12, 1), msg(20, 2);
    Bytes out(64);
    int n = 0;
    ASSERT_EQ(1, EVP_EncryptInit_ex(c, cipher.get(), nullptr, key.data(), iv.data()));
    ASSERT_EQ(1, EVP_EncryptUpdate(c, out.data(), &n, msg.data(), (int)msg.size()));
    ASSERT_EQ(1, EVP_EncryptFinal_ex(c, out.data(), &n));
    EXPECT_EQ(0, EVP_EncryptUpdate(c, out.data(), &n, msg.data(), (int)msg.size()));
    EXPECT_EQ(0, EVP_EncryptFinal_ex(c, out.data(), &n));
    // Init without an IV keeps the used-up state; with one the context works.
    ASSERT_EQ(1, EVP_EncryptInit_ex(c, nullptr, nullptr, key.data(), nullptr));
    EXPECT_EQ(0, EVP_EncryptUpdate(c, out.data(), &n, msg.data(), (int)msg.size()));
    ASSERT_EQ(1, EVP_EncryptInit_ex(c, nullptr, nullptr, nullptr, iv.data()));
    EXPECT_EQ(1, EVP_EncryptUpdate(c, out.data(), &n, msg.data(), (int)msg.size()));
    // Associated data after message data would no longer be covered.
    EXPECT_EQ(0, EVP_EncryptUpdate(c, nullptr, &n, msg.data(), 4));

    ERR_clear_error();
    EXPECT_EQ(0, set_size(c, TSRN_CIPHER_PARAM_IVLEN, 0));
    EXPECT_EQ(PROV_R_INVALID_IV_LENGTH, last_reason());
    EXPECT_EQ(0, set_size(c, TSRN_CIPHER_PARAM_IVLEN, 129));
    EXPECT_EQ(PROV_R_INVALID_IV_LENGTH, last_reason());
    ASSERT_EQ(1, EVP_EncryptInit_ex(c, nullptr, nullptr, nullptr, iv.data()));
    ASSERT_EQ(1, set_size(c, TSRN_CIPHER_PARAM_IVLEN, 16));
    EXPECT_EQ(16u, get_size(c, TSRN_CIPHER_PARAM_IVLEN));
    EXPECT_EQ(0, EVP_EncryptUpdate(c, out.data(), &n, msg.data(), (int)msg.size()));
}

// A new IV on a keyed context followed by a new key, with no data between,
// gives the message under the new key and that IV, as when the IV comes
// with the key or after it.
TEST_F(AesGcm, IvThenNewKey)
{
    const Bytes iv(12, 7), msg(40, 3), aad(13, 5), key2(16, 0x24);
    Bytes tag_ref;
    const Bytes want = nettle_gcm(key2, iv, aad, msg, &tag_ref);
    for (int enc = 1; enc >= 0; enc--) {
        SCOPED_TRACE(enc ? "encrypt" : "decrypt");
        EVP_CIPHER_CTX *c = ctx.get();
        int n = 0;
        Bytes out(msg.size());
        const Bytes &in = enc ? msg : want;
        ASSERT_EQ(1, EVP_CipherInit_ex(c, cipher.get(), nullptr, key.data(), nullptr, enc));
        ASSERT_EQ(1, EVP_CipherInit_ex(c, nullptr, nullptr, nullptr, iv.data(), enc));
        ASSERT_EQ(1, EVP_CipherInit_ex(c, nullptr, nullptr, key2.data(), nullptr, enc));
        if (!enc) {
            TSRN_PARAM p[2] = {TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_AEAD_TAG,
                                                                 const_cast<uint8_t *>(tag_ref.data()), 16),
                               TSRN_PARAM_construct_end()};
            ASSERT_EQ(1, EVP_CIPHER_CTX_set_params(c, p));
        }
        ASSERT_EQ(1, EVP_CipherUpdate(c, nullptr, &n, aad.data(), (int)aad.size()));
        ASSERT_EQ(1, EVP_CipherUpdate(c, out.data(), &n, in.data(), (int)in.size()));
        ASSERT_EQ(1, EVP_CipherFinal_ex(c, out.data(), &n));
        EXPECT_EQ(hex(enc ? want : msg), hex(out));
        if (enc) {
            Bytes tag(16);
            ASSERT_EQ(1, get_octets(c, TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), tag.size()));
            EXPECT_EQ(hex(tag_ref), hex(tag));
        }
    }
}

// Tag rules: set only when decrypting, read only when encrypting after the
// final; a decrypting final needs one; short tags outside what the standard
// allows are refused.
TEST_F(AesGcm, TagRules)
{
    EVP_CIPHER_CTX *c = ctx.get();
    const Bytes iv(12, 3), tag(16, 4);
    Bytes buf(16);
    int n = 0;
    ASSERT_EQ(1, EVP_EncryptInit_ex(c, cipher.get(), nullptr, key.data(), iv.data()));
    EXPECT_EQ(0, set_octets(c, TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), tag.size()));
    EXPECT_EQ(PROV_R_TAG_NOT_NEEDED, last_reason());
    EXPECT_EQ(0, get_octets(c, TSRN_CIPHER_PARAM_AEAD_TAG, buf.data(), buf.size()));
    EXPECT_EQ(PROV_R_TAG_NOT_SET, last_reason());

    ASSERT_EQ(1, EVP_DecryptInit_ex(c, cipher.get(), nullptr, key.data(), iv.data()));
    EXPECT_EQ(0, get_octets(c, TSRN_CIPHER_PARAM_AEAD_TAG, buf.data(), buf.size()));
    EXPECT_EQ(PROV_R_TAG_NOT_SET, last_reason());
    EXPECT_EQ(0, EVP_DecryptFinal_ex(c, buf.data(), &n));
    EXPECT_EQ(PROV_R_TAG_NOT_SET, last_reason());

    const Bytes long_tag(17, 4);
    for (size_t len = 0; len <= 17; len++) {
        const bool allowed = len == 4 || len == 8 || (len >= 12 && len <= 16);
        EXPECT_EQ(allowed ? 1 : 0, set_octets(c, TSRN_CIPHER_PARAM_AEAD_TAG, long_tag.data(), len)) << len;
        if (!allowed) {
            EXPECT_EQ(len == 0 ? PROV_R_INVALID_TAG : PROV_R_INVALID_TAG_LENGTH, last_reason()) << len;
        }
        ERR_clear_error();
    }
}

// Decryption hands out plaintext from the updates; the verdict comes at
// the final, which fails for any changed tag, ciphertext or AAD bit. A
// truncated tag of an allowed length checks those bytes.
TEST_F(AesGcm, StreamingVerdictAtFinal)
{
    std::mt19937 rng(11);
    Message m{key, random_bytes(rng, 12), random_bytes(rng, 20), random_bytes(rng, 100), {}};
    Result enc = run(cipher.get(), m, true, gcm_setup);
    ASSERT_TRUE(enc.final_ok);
    const Bytes pt = m.text;
    m.text = enc.out;
    m.tag = enc.tag;
    Result good = run(cipher.get(), m, false, gcm_setup, {7});
    ASSERT_TRUE(good.final_ok);
    EXPECT_EQ(pt, good.out);

    for (int what = 0; what < 3; what++) {
        Message bad = m;
        Bytes &b = what == 0 ? bad.tag : what == 1 ? bad.text : bad.aad;
        b[b.size() / 2] ^= 0x10;
        ERR_clear_error();
        Result r = run(cipher.get(), bad, false, gcm_setup, {7});
        EXPECT_TRUE(r.ok) << what;
        EXPECT_FALSE(r.final_ok) << what;
        EXPECT_EQ(PROV_R_BAD_DECRYPT, last_reason());
        if (what != 1) {
            EXPECT_EQ(hex(pt), hex(Bytes(r.out.begin(), r.out.begin() + (long)pt.size())));
        }
    }
    Message trunc = m;
    trunc.tag.resize(12);
    EXPECT_TRUE(run(cipher.get(), trunc, false, gcm_setup).final_ok);
    trunc.tag[11] ^= 1;
    EXPECT_FALSE(run(cipher.get(), trunc, false, gcm_setup).final_ok);
}

// A duplicate of a keyed context carries on with its own key schedule.
TEST_F(AesGcm, DuplicateEncryptsLikeSource)
{
    EVP_CIPHER_CTX *c = ctx.get();
    const Bytes iv(12, 5), msg(200, 6);
    ASSERT_EQ(1, EVP_EncryptInit_ex(c, cipher.get(), nullptr, key.data(), iv.data()));
    int n = 0;
    Bytes a(200), b(200), ta(16), tb(16);
    ASSERT_EQ(1, EVP_EncryptUpdate(c, a.data(), &n, msg.data(), 50));
    CtxPtr dup = new_ctx();
    ASSERT_EQ(1, EVP_CIPHER_CTX_copy(dup.get(), c));
    std::copy(a.begin(), a.begin() + 50, b.begin());
    ASSERT_EQ(1, EVP_EncryptUpdate(c, a.data() + 50, &n, msg.data() + 50, 150));
    ctx.reset(); // the copy must not depend on the source
    ASSERT_EQ(1, EVP_EncryptUpdate(dup.get(), b.data() + 50, &n, msg.data() + 50, 150));
    ASSERT_EQ(1, EVP_EncryptFinal_ex(dup.get(), nullptr, &n));
    ASSERT_EQ(1, get_octets(dup.get(), TSRN_CIPHER_PARAM_AEAD_TAG, tb.data(), 16));
    Bytes ref_tag;
    EXPECT_EQ(hex(nettle_gcm(key, iv, {}, msg, &ref_tag)), hex(b));
    EXPECT_EQ(hex(ref_tag), hex(tb));
    EXPECT_EQ(a, b);
}

/* ---- TLS 1.2 records ---- */

// An 8-byte big-endian counter plus one.
Bytes inc64(Bytes b)
{
    for (int i = 7; i >= 0; i--)
        if (++b[i] != 0)
            break;
    return b;
}

class AesGcmTls : public AesGcm {
protected:
    // A context for one direction with the 4-byte fixed IV set.
    CtxPtr tls_ctx(bool enc)
    {
        CtxPtr t = new_ctx();
        EXPECT_EQ(1, enc ? EVP_EncryptInit_ex(t.get(), cipher.get(), nullptr, key.data(), nullptr)
                         : EVP_DecryptInit_ex(t.get(), cipher.get(), nullptr, key.data(), nullptr));
        EXPECT_EQ(1, set_octets(t.get(), TSRN_CIPHER_PARAM_AEAD_TLS1_IV_FIXED, fixed.data(), 4));
        return t;
    }
    // One record in place: explicit IV, payload, tag. Returns EVP_Cipher's result.
    int record(EVP_CIPHER_CTX *t, uint64_t seq, Bytes &rec, size_t header_len)
    {
        Bytes h = tls_header(seq, header_len);
        if (set_octets(t, TSRN_CIPHER_PARAM_AEAD_TLS1_AAD, h.data(), h.size()) != 1)
            return -2;
        size_t pad = get_size(t, TSRN_CIPHER_PARAM_AEAD_TLS1_AAD_PAD);
        EXPECT_EQ(16u, pad);
        return EVP_Cipher(t, rec.data(), rec.data(), (unsigned int)rec.size());
    }
    Bytes fixed = unhex("a1b2c3d4");
};

// Records carry consecutive explicit IVs; each is the GCM of the payload
// under fixed || explicit with the header (payload length) as AAD, and
// decrypts on a context that knows only the fixed part.
TEST_F(AesGcmTls, RecordsRoundTrip)
{
    CtxPtr e = tls_ctx(true), d = tls_ctx(false);
    Bytes prev_explicit;
    for (uint64_t seq = 0; seq < 4; seq++) {
        const Bytes payload(seq * 37, (uint8_t)seq);
        Bytes rec = cat(cat(Bytes(8), payload), Bytes(16));
        ASSERT_EQ((int)rec.size(), record(e.get(), seq, rec, 8 + payload.size()));
        const Bytes explicit_iv(rec.begin(), rec.begin() + 8);
        if (!prev_explicit.empty()) {
            EXPECT_EQ(hex(inc64(prev_explicit)), hex(explicit_iv));
        }
        prev_explicit = explicit_iv;
        Bytes tag;
        const Bytes ct = nettle_gcm(key, cat(fixed, explicit_iv), tls_header(seq, payload.size()), payload, &tag);
        EXPECT_EQ(hex(cat(cat(explicit_iv, ct), tag)), hex(rec));

        ASSERT_EQ((int)rec.size(), record(d.get(), seq, rec, rec.size()));
        EXPECT_EQ(hex(payload), hex(Bytes(rec.begin() + 8, rec.begin() + 8 + (long)payload.size())));
    }
}

// A record that fails its check leaves no plaintext behind; too short
// records and header lengths are refused.
TEST_F(AesGcmTls, BadRecords)
{
    CtxPtr e = tls_ctx(true), d = tls_ctx(false);
    const Bytes payload(40, 0x5a);
    Bytes rec = cat(cat(Bytes(8), payload), Bytes(16));
    ASSERT_EQ((int)rec.size(), record(e.get(), 9, rec, 48));
    Bytes bad = rec;
    bad.back() ^= 1;
    const Bytes before = bad;
    EXPECT_EQ(-1, record(d.get(), 9, bad, bad.size()));
    EXPECT_EQ(hex(Bytes(40, 0)), hex(Bytes(bad.begin() + 8, bad.begin() + 48)));
    // The wrong sequence number (AAD) fails too.
    bad = rec;
    EXPECT_EQ(-1, record(d.get(), 10, bad, bad.size()));

    ERR_clear_error();
    Bytes h = tls_header(0, 23);
    EXPECT_EQ(0, set_octets(d.get(), TSRN_CIPHER_PARAM_AEAD_TLS1_AAD, h.data(), h.size()));
    EXPECT_EQ(PROV_R_INVALID_AAD, last_reason());
    Bytes empty_rec = cat(Bytes(8), Bytes(16));
    CtxPtr e2 = tls_ctx(true);
    ASSERT_EQ(24, record(e2.get(), 0, empty_rec, 8));
    EXPECT_EQ(24, record(d.get(), 0, empty_rec, 24));
    Bytes short_rec(23);
    EXPECT_EQ(-1, record(e.get(), 1, short_rec, 8));
}

TEST_F(AesGcmTls, FixedFieldLengths)
{
    CtxPtr t = new_ctx();
    ASSERT_EQ(1, EVP_EncryptInit_ex(t.get(), cipher.get(), nullptr, key.data(), nullptr));
    const Bytes f(12, 1);
    EXPECT_EQ(0, set_octets(t.get(), TSRN_CIPHER_PARAM_AEAD_TLS1_IV_FIXED, f.data(), 3));
    EXPECT_EQ(0, set_octets(t.get(), TSRN_CIPHER_PARAM_AEAD_TLS1_IV_FIXED, f.data(), 5));
    EXPECT_EQ(1, set_octets(t.get(), TSRN_CIPHER_PARAM_AEAD_TLS1_IV_FIXED, f.data(), 4));
    // "tlsivgen" hands out the invocation field and counts it up.
    Bytes a(8), b(8);
    ASSERT_EQ(1, get_octets(t.get(), TSRN_CIPHER_PARAM_AEAD_TLS1_GET_IV_GEN, a.data(), 8));
    ASSERT_EQ(1, get_octets(t.get(), TSRN_CIPHER_PARAM_AEAD_TLS1_GET_IV_GEN, b.data(), 8));
    EXPECT_EQ(hex(inc64(a)), hex(b));

    // A whole IV fixed under a 4-byte IV length has no invocation field to
    // count: nothing is generated.
    CtxPtr s = new_ctx();
    ASSERT_EQ(1, EVP_EncryptInit_ex(s.get(), cipher.get(), nullptr, key.data(), nullptr));
    ASSERT_EQ(1, set_size(s.get(), TSRN_CIPHER_PARAM_IVLEN, 4));
    ASSERT_EQ(1, EVP_CIPHER_CTX_ctrl(s.get(), EVP_CTRL_AEAD_SET_IV_FIXED, -1, const_cast<uint8_t *>(f.data())));
    EXPECT_EQ(0, get_octets(s.get(), TSRN_CIPHER_PARAM_AEAD_TLS1_GET_IV_GEN, a.data(), 4));
    Bytes rec = cat(Bytes(8), Bytes(16));
    EXPECT_EQ(-1, record(s.get(), 0, rec, 8));
}

} // namespace
