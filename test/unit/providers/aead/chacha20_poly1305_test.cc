// ChaCha20 and ChaCha20-Poly1305 through the EVP calls: RFC 8439 vectors,
// Wycheproof and libsodium on the processor paths, the counter carry, the
// message state and the two TLS record paths of RFC 7905.
#include <sodium.h>

#include "aead_test_util.h"

using namespace aead_test;

namespace {

// ChaCha20 picks its vector width per call, Poly1305 at key setup.
const Kernel kPaths[] = {
    {"native", always, [](TsrnCapScope &) {}},
    {"no_avx512", always, [](TsrnCapScope &s) { s.clear(2, 16); }},
    {"no_avx2", always, [](TsrnCapScope &s) { s.clear(2, 5); }},
    {"portable", always, [](TsrnCapScope &s) { s.clear_all(); }},
};

// libsodium's ChaCha20 with a 32-bit counter and a 96-bit nonce.
Bytes sodium_chacha(const Bytes &key, const Bytes &nonce, uint32_t counter, const Bytes &in)
{
    Bytes out(in.size());
    // The counter is 32 bits wide, so one call has to stay within the blocks left before it wraps.
    // A reference that crosses the wrap is built from two calls, as CounterCarry does.
    crypto_stream_chacha20_ietf_xor_ic(out.data(), in.data(), in.size(), nonce.data(), counter, key.data());
    return out;
}

// Detached sealing returns the ciphertext and puts the tag in its own buffer, so tests can compare
// the two separately, just as the EVP calls hand them out.
Bytes sodium_seal(const Bytes &key, const Bytes &nonce, const Bytes &aad, const Bytes &msg, Bytes *tag)
{
    // One spare byte each: the library wants real buffers even when empty.
    Bytes ct(msg.size() + 1), in = cat(msg, Bytes(1));
    // The library writes the tag through a raw pointer, and callers pass an empty vector, so the
    // 16 bytes must exist before the call.
    tag->assign(16, 0);
    unsigned long long tl = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt_detached(ct.data(), tag->data(), &tl, in.data(), msg.size(),
                                                      aad.data(), aad.size(), nullptr, nonce.data(), key.data());
    // Drops the spare byte, so that the result has the message's length and compares equal to the
    // cipher's output.
    ct.resize(msg.size());
    return ct;
}

// Setup hook for run() and check_wycheproof_case(). The short circuit keeps an encrypting context
// away from the tag, which it would refuse (see TagRules). No IV length is set here, unlike for
// GCM, because the nonce length is fixed at 12.
bool cp_setup(EVP_CIPHER_CTX *c, const Message &m, bool enc)
{
    return enc || set_octets(c, TSRN_CIPHER_PARAM_AEAD_TAG, m.tag.data(), m.tag.size()) == 1;
}

/* ---- ChaCha20 ---- */

// ChaCha20 of data in the given pieces under a 16-byte IV (counter, nonce).
Bytes chacha_evp(const Bytes &key, const Bytes &iv, const Bytes &data, const std::vector<size_t> &pieces,
                 Bytes *updated_iv = nullptr)
{
    CipherPtr cipher = fetch("ChaCha20");
    CtxPtr ctx = new_ctx();
    EXPECT_EQ(1, EVP_EncryptInit_ex(ctx.get(), cipher.get(), nullptr, key.data(), iv.data()));
    Bytes out(data.size());
    size_t off = 0, i = 0;
    while (off < data.size()) {
        // The piece sizes are used in rotation and the last one is cut to what is left: 200 bytes
        // with {30} make six updates of 30 and one of 20. An empty list means a single call with
        // the whole input.
        const size_t n = std::min(pieces.empty() ? data.size() : pieces[i++ % pieces.size()], data.size() - off);
        int ol = 0;
        EXPECT_EQ(1, EVP_EncryptUpdate(ctx.get(), out.data() + off, &ol, data.data() + off, (int)n));
        // A stream cipher holds nothing back, so each update must return as many bytes as it took.
        // The shared offset into input and output depends on that.
        EXPECT_EQ((int)n, ol);
        off += n;
    }
    // Read after the last update, so the value shows how far the block counter has moved over the
    // whole input.
    if (updated_iv != nullptr) {
        updated_iv->assign(16, 0);
        EXPECT_EQ(1, get_octets(ctx.get(), TSRN_CIPHER_PARAM_UPDATED_IV, updated_iv->data(), 16));
    }
    return out;
}

TEST(ChaCha20, Rfc8439Section242)
{
    const std::string pt = "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
                           "future, sunscreen would be it.";
    const Bytes key = unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    // The first four bytes are the block counter in little-endian order, here 1, and the other
    // twelve are the nonce.
    const Bytes iv = unhex("01000000000000000000004a00000000");
    EXPECT_EQ("6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0bf91b65c5524733ab8f593dabcd62b3571639d6"
              "24e65152ab8f530c359f0861d807ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab77937365af90bbf74a3"
              "5be6b40b8eedf2785e42874d",
              hex(chacha_evp(key, iv, Bytes(pt.begin(), pt.end()), {})));
}

// Pieces use the pending key stream first; runs of whole blocks, partial
// blocks and single bytes all give the one-call output.
TEST(ChaCha20, PiecesMatchLibsodium)
{
    std::mt19937 rng(3);
    const Bytes key = random_bytes(rng, 32), nonce = random_bytes(rng, 12);
    // The little-endian bytes 07000000 are the same starting counter as the 7 given to libsodium
    // below; the two must change together.
    const Bytes iv = cat(unhex("07000000"), nonce);
    // 1500 bytes are 23 whole blocks and 28 bytes more, so the one-call run also ends inside a
    // block.
    const Bytes data = random_bytes(rng, 1500);
    const Bytes ref = sodium_chacha(key, nonce, 7, data);
    // With {10, 100} the first update leaves 54 bytes of key stream, which the second must use
    // before it starts a new block. With {63, 65, 700} the second update takes one pending byte
    // and one whole block, so the third starts on a block boundary at 128.
    for (const auto &pieces : std::vector<std::vector<size_t>>{{}, {10, 100}, {1}, {64}, {63, 65, 700}}) {
        for (const Kernel &p : kPaths) {
            TsrnCapScope scope;
            // The path is forced before chacha_evp() fetches and keys its own context, so both the
            // setup and the updates run under it.
            p.force(scope);
            EXPECT_EQ(hex(ref), hex(chacha_evp(key, iv, data, pieces))) << p.name << " " << pieces.size();
        }
    }
}

// The block counter runs through word 0 and carries into word 1.
TEST(ChaCha20, CounterCarry)
{
    std::mt19937 rng(4);
    const Bytes key = random_bytes(rng, 32), nonce = unhex("fe000000a1a2a3a4b1b2b3b4");
    const Bytes data = random_bytes(rng, 200);
    Bytes updated;
    // The 200 bytes take four blocks. The first uses counter 0xffffffff, then word 0 wraps to 0
    // and word 1 goes from fe to ff, giving counters 0, 1 and 2 for the rest.
    const Bytes out = chacha_evp(key, cat(unhex("ffffffff"), nonce), data, {30}, &updated);
    const Bytes nonce2 = unhex("ff000000a1a2a3a4b1b2b3b4");
    // The reference is cut at the wrap: one block under the old nonce at the highest counter, then
    // the remaining 136 bytes under the raised nonce from counter 0.
    const Bytes first = sodium_chacha(key, nonce, 0xffffffffu, Bytes(data.begin(), data.begin() + 64));
    const Bytes rest = sodium_chacha(key, nonce2, 0, Bytes(data.begin() + 64, data.end()));
    EXPECT_EQ(hex(cat(first, rest)), hex(out));
    // The reported IV names the next unused block. The fourth block gave only 8 bytes but counts
    // as used, so word 0 is 3 and word 1 keeps the carry.
    EXPECT_EQ("03000000ff000000a1a2a3a4b1b2b3b4", hex(updated));

    // The plain case beside the wrap: exactly one block from counter 1 leaves the counter at 2,
    // with no extra step for a block that was used up completely.
    chacha_evp(key, cat(unhex("01000000"), nonce), Bytes(64), {}, &updated);
    EXPECT_EQ("02000000", hex(Bytes(updated.begin(), updated.begin() + 4)));
}

TEST(ChaCha20, Lengths)
{
    CipherPtr cipher = fetch("ChaCha20");
    CtxPtr ctx = new_ctx();
    // Neither key nor IV is needed to ask for the lengths; choosing the cipher is enough.
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx.get(), cipher.get(), nullptr, nullptr, nullptr));
    EXPECT_EQ(32u, get_size(ctx.get(), TSRN_CIPHER_PARAM_KEYLEN));
    EXPECT_EQ(16u, get_size(ctx.get(), TSRN_CIPHER_PARAM_IVLEN));
    ERR_clear_error();
    EXPECT_EQ(0, set_size(ctx.get(), TSRN_CIPHER_PARAM_KEYLEN, 16));
    EXPECT_EQ(PROV_R_INVALID_KEY_LENGTH, last_reason());
    // Twelve bytes would be the nonce alone. This cipher's IV also holds the 4-byte counter, so a
    // length of 16 is the one it reports and 12 is refused.
    EXPECT_EQ(0, set_size(ctx.get(), TSRN_CIPHER_PARAM_IVLEN, 12));
    EXPECT_EQ(PROV_R_INVALID_IV_LENGTH, last_reason());
}

/* ---- ChaCha20-Poly1305 ---- */

class ChaChaPolyPath : public KernelTest {
protected:
    CipherPtr cipher = fetch("ChaCha20-Poly1305");
};

TEST_P(ChaChaPolyPath, Wycheproof)
{
    const auto cases = wycheproof("chacha20_poly1305_test.json");
    // Guards against an empty or cut-off vector file, with which the loop below would pass without
    // checking much.
    ASSERT_GT(cases.size(), 300u);
    for (const auto &tc : cases) {
        SCOPED_TRACE(testing::Message() << "tcId " << tc.id << " " << tc.comment);
        // Only 12-byte nonces exist; a context refuses others at init.
        if (tc.iv.size() != 12) {
            CtxPtr c = new_ctx();
            // Only the cipher is set, so that the nonce length can be tried before any key or
            // nonce is given.
            ASSERT_EQ(1, EVP_DecryptInit_ex(c.get(), cipher.get(), nullptr, nullptr, nullptr));
            EXPECT_EQ(0, set_size(c.get(), TSRN_CIPHER_PARAM_IVLEN, tc.iv.size()));
            // A case may be skipped here only if the vectors do not call it valid; otherwise a
            // nonce length that ought to work would go unnoticed.
            EXPECT_NE("valid", tc.result);
            ERR_clear_error();
            continue;
        }
        check_wycheproof_case(cipher.get(), tc, cp_setup, false, {7});
    }
}

TEST_P(ChaChaPolyPath, MatchesLibsodiumInPieces)
{
    std::mt19937 rng(9);
    for (size_t len : {0, 1, 63, 64, 65, 255, 256, 1000, 5000})
        for (const auto &pieces : std::vector<std::vector<size_t>>{{}, {1}, {17, 64}, {300}, {64, 1000}}) {
            // Braces evaluate their elements from left to right, so the random draws come in a
            // fixed order and a failing case can be repeated from the seed. The associated data
            // length follows the text length: 256 % 37 gives 34 bytes, 1000 % 37 gives 1.
            Message m{random_bytes(rng, 32), random_bytes(rng, 12), random_bytes(rng, len % 37),
                      random_bytes(rng, len), {}};
            SCOPED_TRACE(testing::Message() << "len " << len << " pieces " << pieces.size());
            Bytes tag;
            const Bytes ct = sodium_seal(m.key, m.iv, m.aad, m.text, &tag);
            Result enc = run(cipher.get(), m, true, cp_setup, pieces);
            ASSERT_TRUE(enc.final_ok);
            EXPECT_EQ(hex(ct), hex(enc.out));
            EXPECT_EQ(hex(tag), hex(enc.tag));
            const Bytes pt = m.text;
            // The same message is turned into the decryption input using libsodium's ciphertext
            // and tag, not the ones just produced, so a fault shared by both directions cannot
            // cancel out.
            m.text = ct;
            m.tag = tag;
            Result dec = run(cipher.get(), m, false, cp_setup, pieces);
            ASSERT_TRUE(dec.final_ok);
            EXPECT_EQ(hex(pt), hex(dec.out));
        }
}

// The Poly1305 key block comes with the key stream of the first text, the
// associated data before it held up to 64 bytes: with no, short, held-full
// and too long associated data (given in two calls), in place, apart and
// off alignment, whole or with the first update ending inside a block or
// past the first pass, the results are the construction's.
TEST_P(ChaChaPolyPath, FirstTextInPlaceApartAndSplit)
{
    std::mt19937 rng(21);
    const Bytes key = random_bytes(rng, 32), nonce = random_bytes(rng, 12);
    for (size_t alen : {0, 13, 64, 65})
    for (size_t len : {0, 1, 63, 64, 65, 191, 192, 193, 255, 960, 1023, 1024, 1025, 1100, 2048, 5000}) {
        const Bytes pt = random_bytes(rng, len), aad = random_bytes(rng, alen);
        Bytes tag;
        const Bytes ct = sodium_seal(key, nonce, aad, pt, &tag);
        for (int layout = 0; layout < 3; layout++)      // 0 apart, 1 in place, 2 apart and misaligned
            for (size_t first : {len, size_t{100}, size_t{1025}})
                for (bool enc : {true, false}) {
                    SCOPED_TRACE(testing::Message() << "aad " << alen << " len " << len << " layout " << layout << " first "
                                                    << first << (enc ? " enc" : " dec"));
                    const Bytes &in = enc ? pt : ct;
                    const size_t skew = layout == 2 ? 3 : 0;
                    // The 8 spare bytes cover the largest offset used below, which is 4 for the
                    // misaligned output (1 plus the skew of 3).
                    Bytes src(len + 8), dst(len + 8);
                    std::copy(in.begin(), in.end(), src.begin() + (long)skew);
                    // In place, output and input are the same address. In the other layouts the
                    // output starts one byte further on than the input does in its own buffer, so
                    // the two differ in alignment even without a skew.
                    unsigned char *o = (layout == 1 ? src.data() : dst.data() + 1) + skew;
                    const unsigned char *i = src.data() + skew;
                    CtxPtr c = new_ctx();
                    ASSERT_EQ(1, enc ? EVP_EncryptInit_ex(c.get(), cipher.get(), nullptr, key.data(), nonce.data())
                                     : EVP_DecryptInit_ex(c.get(), cipher.get(), nullptr, key.data(), nonce.data()));
                    if (!enc) {
                        ASSERT_EQ(1, set_octets(c.get(), TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), 16));
                    }
                    int ol = 0;
                    // The associated data goes in as two halves: 13 bytes become 6 and 7, and 65
                    // become 32 and 33, so the second call has to add to what the first left. With
                    // none, both calls have length zero and must still succeed.
                    for (auto [off, n] : {std::pair{size_t{0}, alen / 2}, std::pair{alen / 2, alen - alen / 2}}) {
                        ASSERT_EQ(1, enc ? EVP_EncryptUpdate(c.get(), nullptr, &ol, aad.data() + off, (int)n)
                                         : EVP_DecryptUpdate(c.get(), nullptr, &ol, aad.data() + off, (int)n));
                    }
                    // The first piece is cut to the text length, so short texts repeat the
                    // one-call case. A text of 1100 with a first piece of 1025 is given as 1025
                    // and 75, which breaks one byte into a block.
                    const size_t a = std::min(first, len);
                    for (auto [off, n] : {std::pair{size_t{0}, a}, std::pair{a, len - a}}) {
                        // An empty text gets no text update at all, so the final has to produce or
                        // check the tag from the associated data alone.
                        if (n == 0)
                            continue;
                        ASSERT_EQ(1, enc ? EVP_EncryptUpdate(c.get(), o + off, &ol, i + off, (int)n)
                                         : EVP_DecryptUpdate(c.get(), o + off, &ol, i + off, (int)n));
                        ASSERT_EQ((int)n, ol);
                    }
                    // The final adds no bytes to the text, but it completes the tag, so it must
                    // come before the tag is read below.
                    ASSERT_EQ(1, enc ? EVP_EncryptFinal_ex(c.get(), o + len, &ol)
                                     : EVP_DecryptFinal_ex(c.get(), o + len, &ol));
                    EXPECT_EQ(hex(enc ? ct : pt), hex(Bytes(o, o + len)));
                    if (enc) {
                        Bytes got(16);
                        ASSERT_EQ(1, get_octets(c.get(), TSRN_CIPHER_PARAM_AEAD_TAG, got.data(), 16));
                        EXPECT_EQ(hex(tag), hex(got));
                    }
                }
    }
}

// Runs each test of the fixture once per entry of kPaths.
INSTANTIATE_TEST_SUITE_P(Paths, ChaChaPolyPath, ::testing::ValuesIn(kPaths), kernel_name);

class ChaChaPoly : public ::testing::Test {
protected:
    // The tests compare last_reason(), so errors left by an earlier test must not be in the queue.
    void SetUp() override { ERR_clear_error(); }
    CipherPtr cipher = fetch("ChaCha20-Poly1305");
};

// RFC 8439 2.8.2 and Appendix A.5; a changed tag bit fails the final.
TEST_F(ChaChaPoly, Rfc8439)
{
    const std::string pt = "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
                           "future, sunscreen would be it.";
    // The tag field stays empty: cp_setup() does not look at it when encrypting, and the computed
    // tag comes back in the result.
    Message m{unhex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f"),
              unhex("070000004041424344454647"), unhex("50515253c0c1c2c3c4c5c6c7"), Bytes(pt.begin(), pt.end()),
              {}};
    Result enc = run(cipher.get(), m, true, cp_setup);
    ASSERT_TRUE(enc.final_ok);
    EXPECT_EQ("d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b1a"
              "71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc3ff4"
              "def08e4b7a9de576d26586cec64b6116",
              hex(enc.out));
    EXPECT_EQ("1ae10b594f09e26a7e902ecbd0600691", hex(enc.tag));

    const Bytes a5_ct = unhex(
        "64a0861575861af460f062c79be643bd5e805cfd345cf389f108670ac76c8cb24c6cfc18755d43eea09ee94e"
        "382d26b0bdb7b73c321b0100d4f03b7f355894cf332f830e710b97ce98c8a84abd0b948114ad176e008d33bd"
        "60f982b1ff37c8559797a06ef4f0ef61c186324e2b3506383606907b6a7c02b0f9f6157b53c867e4b9166c76"
        "7b804d46a59b5216cde7a4e99040c5a40433225ee282a1b0a06c523eaf4534d7f83fa1155b0047718cbc546a"
        "0d072b04b3564eea1b422273f548271a0bb2316053fa76991955ebd63159434ecebb4e466dae5a1073a67276"
        "27097a1049e617d91d361094fa68f0ff77987130305beaba2eda04df997b714d6c6f2c29a6ad5cb4022b0270"
        "9b");
    Message a5{unhex("1c9240a5eb55d38af333888604f6b5f0473917c1402b80099dca5cbc207075c0"),
               unhex("000000000102030405060708"), unhex("f33388860000000000004e91"), a5_ct,
               unhex("eead9d67890cbb22392336fea1851f38")};
    Result dec = run(cipher.get(), a5, false, cp_setup);
    ASSERT_TRUE(dec.final_ok);
    // Only the start of the plaintext is compared as text; the rest is covered by the tag check in
    // the final.
    const std::string head = "Internet-Drafts are draft documents valid for a maximum of six months and may be "
                             "updated, replaced, or obsoleted by other documents at any time.";
    EXPECT_EQ(head, std::string(dec.out.begin(), dec.out.begin() + (long)head.size()));

    // One changed bit in the last tag byte is enough. The updates still succeed, since plaintext
    // is handed out before the tag is checked, and the failure appears at the final.
    a5.tag[15] ^= 0x80;
    ERR_clear_error();
    Result bad = run(cipher.get(), a5, false, cp_setup);
    EXPECT_TRUE(bad.ok);
    EXPECT_FALSE(bad.final_ok);
    EXPECT_EQ(PROV_R_BAD_DECRYPT, last_reason());
}

// Tags: read only when encrypting, given only when decrypting, and a
// decrypting context takes the whole 16 bytes only.
TEST_F(ChaChaPoly, TagRules)
{
    const Bytes key(32, 1), nonce(12, 2), tag(16, 3);
    CtxPtr e = new_ctx(), d = new_ctx();
    ASSERT_EQ(1, EVP_EncryptInit_ex(e.get(), cipher.get(), nullptr, key.data(), nonce.data()));
    EXPECT_EQ(0, set_octets(e.get(), TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), 16));
    EXPECT_EQ(PROV_R_TAG_NOT_NEEDED, last_reason());
    // A null buffer with a length passes where the same length with bytes was refused just above:
    // it carries no tag, and the tag length reads back as 16.
    EXPECT_EQ(1, set_octets(e.get(), TSRN_CIPHER_PARAM_AEAD_TAG, nullptr, 16));
    EXPECT_EQ(16u, get_size(e.get(), TSRN_CIPHER_PARAM_AEAD_TAGLEN));

    ASSERT_EQ(1, EVP_DecryptInit_ex(d.get(), cipher.get(), nullptr, key.data(), nonce.data()));
    Bytes buf(16);
    EXPECT_EQ(0, get_octets(d.get(), TSRN_CIPHER_PARAM_AEAD_TAG, buf.data(), 16));
    EXPECT_EQ(PROV_R_TAG_NOT_SET, last_reason());
    int n = 0;
    // Without an expected tag there is nothing to check against, so the final must fail and not
    // let the text pass unauthenticated.
    EXPECT_EQ(0, EVP_DecryptFinal_ex(d.get(), buf.data(), &n));
    EXPECT_EQ(PROV_R_TAG_NOT_SET, last_reason());
    // GCM accepts truncated tags of 8, 12 and 15 bytes; here they are refused like any other short
    // length.
    for (size_t len : {1, 8, 12, 15}) {
        EXPECT_EQ(0, set_octets(d.get(), TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), len)) << len;
        EXPECT_EQ(PROV_R_INVALID_TAG_LENGTH, last_reason());
    }
    // The refused attempts above must leave the context able to take a full tag.
    EXPECT_EQ(1, set_octets(d.get(), TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), 16));
}

// A message ends at the final; AAD comes before text.
TEST_F(ChaChaPoly, MessageState)
{
    const Bytes key(32, 1), nonce(12, 2), data(40, 5);
    CtxPtr e = new_ctx();
    Bytes out(64);
    int n = 0;
    ASSERT_EQ(1, EVP_EncryptInit_ex(e.get(), cipher.get(), nullptr, key.data(), nonce.data()));
    ASSERT_EQ(1, EVP_EncryptUpdate(e.get(), out.data(), &n, data.data(), 10));
    // A null output marks the input as associated data. Text has already been processed, so it is
    // out of order here.
    EXPECT_EQ(0, EVP_EncryptUpdate(e.get(), nullptr, &n, data.data(), 10));
    EXPECT_EQ(PROV_R_UPDATE_CALL_OUT_OF_ORDER, last_reason());
    // The refused call must not spoil the message: its final still succeeds.
    ASSERT_EQ(1, EVP_EncryptFinal_ex(e.get(), out.data(), &n));
    EXPECT_EQ(0, EVP_EncryptUpdate(e.get(), out.data(), &n, data.data(), 10));
    // A nonce alone opens the next message under the key already set. The test looks at the state
    // only, so it gives the same nonce again, and the context accepts it.
    ASSERT_EQ(1, EVP_EncryptInit_ex(e.get(), nullptr, nullptr, nullptr, nonce.data()));
    EXPECT_EQ(1, EVP_EncryptUpdate(e.get(), out.data(), &n, data.data(), 10));
}

// A copy taken mid-message finishes it on its own.
TEST_F(ChaChaPoly, DuplicateFinishesMessage)
{
    std::mt19937 rng(21);
    const Bytes key = random_bytes(rng, 32), nonce = random_bytes(rng, 12), aad = random_bytes(rng, 9),
                msg = random_bytes(rng, 150);
    CtxPtr e = new_ctx();
    Bytes out(150), tag(16);
    int n = 0;
    ASSERT_EQ(1, EVP_EncryptInit_ex(e.get(), cipher.get(), nullptr, key.data(), nonce.data()));
    ASSERT_EQ(1, EVP_EncryptUpdate(e.get(), nullptr, &n, aad.data(), (int)aad.size()));
    // Stopping at 70 bytes leaves work half done: 58 bytes of key stream from the second block and
    // 6 bytes of an unfinished 16-byte Poly1305 block. The copy must carry both.
    ASSERT_EQ(1, EVP_EncryptUpdate(e.get(), out.data(), &n, msg.data(), 70));
    CtxPtr dup = new_ctx();
    ASSERT_EQ(1, EVP_CIPHER_CTX_copy(dup.get(), e.get()));
    // Freeing the source first shows that the copy does not lean on its state.
    e.reset();
    ASSERT_EQ(1, EVP_EncryptUpdate(dup.get(), out.data() + 70, &n, msg.data() + 70, 80));
    ASSERT_EQ(1, EVP_EncryptFinal_ex(dup.get(), nullptr, &n));
    ASSERT_EQ(1, get_octets(dup.get(), TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), 16));
    Bytes ref_tag;
    EXPECT_EQ(hex(sodium_seal(key, nonce, aad, msg, &ref_tag)), hex(out));
    EXPECT_EQ(hex(ref_tag), hex(tag));
}

// One keyed context per direction over many messages, each given its nonce
// at init: keyed before or after the first nonce, the expected tag set
// before or after the nonce, a wrong tag refused without spoiling the
// next message, and a direction changed with the nonce alone.
TEST_F(ChaChaPoly, ReusedContextPerMessage)
{
    std::mt19937 rng(48);
    const Bytes key = random_bytes(rng, 32), first_nonce = random_bytes(rng, 12);
    for (bool nonce_first : {false, true}) {
        SCOPED_TRACE(nonce_first ? "nonce before key" : "key before nonce");
        CtxPtr e = new_ctx(), d = new_ctx();
        // The nonce is given while there is no key yet, and the later init with a key alone must
        // keep it, since the first message below is sent without another nonce.
        if (nonce_first) {
            ASSERT_EQ(1, EVP_EncryptInit_ex(e.get(), cipher.get(), nullptr, nullptr, first_nonce.data()));
            ASSERT_EQ(1, EVP_EncryptInit_ex(e.get(), nullptr, nullptr, key.data(), nullptr));
            ASSERT_EQ(1, EVP_DecryptInit_ex(d.get(), cipher.get(), nullptr, nullptr, first_nonce.data()));
            ASSERT_EQ(1, EVP_DecryptInit_ex(d.get(), nullptr, nullptr, key.data(), nullptr));
        } else {
            ASSERT_EQ(1, EVP_EncryptInit_ex(e.get(), cipher.get(), nullptr, key.data(), nullptr));
            ASSERT_EQ(1, EVP_DecryptInit_ex(d.get(), cipher.get(), nullptr, key.data(), nullptr));
        }
        for (int i = 0; i < 8; i++) {
            SCOPED_TRACE(i);
            // The first message of a nonce-first context takes the nonce it
            // was given before the key.
            const Bytes nonce = nonce_first && i == 0 ? first_nonce : random_bytes(rng, 12);
            // The lengths run 0, 23, 46, 69, 92, 18, 41, 64: an empty message, partial blocks and
            // one exact block, growing and shrinking on the same context.
            const Bytes aad = random_bytes(rng, 13), msg = random_bytes(rng, (size_t)(i * 23 % 97));
            Bytes ref_tag;
            const Bytes ref_ct = sodium_seal(key, nonce, aad, msg, &ref_tag);
            // The extra byte keeps the pointers real for the empty first message, where a null
            // output would turn the text update into associated data.
            Bytes ct(msg.size() + 1), tag(16), pt(msg.size() + 1);
            int n = 0, n2 = 0;
            if (!(nonce_first && i == 0)) {
                ASSERT_EQ(1, EVP_EncryptInit_ex(e.get(), nullptr, nullptr, nullptr, nonce.data()));
            }
            ASSERT_EQ(1, EVP_EncryptUpdate(e.get(), nullptr, &n, aad.data(), (int)aad.size()));
            ASSERT_EQ(1, EVP_EncryptUpdate(e.get(), ct.data(), &n, msg.data(), (int)msg.size()));
            ASSERT_EQ(1, EVP_EncryptFinal_ex(e.get(), ct.data() + n, &n2));
            ASSERT_EQ(1, get_octets(e.get(), TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), 16));
            ct.resize(msg.size());
            EXPECT_EQ(hex(ref_ct), hex(ct));
            EXPECT_EQ(hex(ref_tag), hex(tag));

            // Odd messages carry a wrong tag first; the tag goes in before
            // the nonce on every third.
            bool nonce_given = nonce_first && i == 0;
            // An odd message is tried twice on the same context, first with the wrong tag and then
            // with the right one, so the second try shows that a failure leaves nothing behind.
            for (bool wrong : i % 2 == 1 ? std::vector<bool>{true, false} : std::vector<bool>{false}) {
                Bytes expect = tag;
                if (wrong)
                    expect[(size_t)i % 16] ^= 0x01;
                // True for messages 0, 3 and 6. Message 3 is also odd, so there a tag set before
                // the nonce has to survive the init and replace the one that just failed.
                const bool tag_first = i % 3 == 0;
                if (tag_first) {
                    ASSERT_EQ(1, set_octets(d.get(), TSRN_CIPHER_PARAM_AEAD_TAG, expect.data(), 16));
                }
                if (!nonce_given) {
                    ASSERT_EQ(1, EVP_DecryptInit_ex(d.get(), nullptr, nullptr, nullptr, nonce.data()));
                }
                // Only the first try can use the nonce given before the key; any later one needs
                // its own init to open a message.
                nonce_given = false;
                if (!tag_first) {
                    ASSERT_EQ(1, set_octets(d.get(), TSRN_CIPHER_PARAM_AEAD_TAG, expect.data(), 16));
                }
                ASSERT_EQ(1, EVP_DecryptUpdate(d.get(), nullptr, &n, aad.data(), (int)aad.size()));
                ASSERT_EQ(1, EVP_DecryptUpdate(d.get(), pt.data(), &n, ct.data(), (int)ct.size()));
                ERR_clear_error();
                EXPECT_EQ(wrong ? 0 : 1, EVP_DecryptFinal_ex(d.get(), pt.data() + n, &n2)) << wrong;
                if (wrong) {
                    EXPECT_EQ(PROV_R_BAD_DECRYPT, last_reason());
                } else {
                    EXPECT_EQ(hex(msg), hex(Bytes(pt.begin(), pt.begin() + (long)msg.size())));
                }
            }
        }

        // The encrypting context, given a nonce alone with the other
        // direction, decrypts the last message it can check.
        const Bytes nonce = random_bytes(rng, 12), msg = random_bytes(rng, 64);
        Bytes ref_tag;
        const Bytes ref_ct = sodium_seal(key, nonce, {}, msg, &ref_tag);
        Bytes pt(64);
        int n = 0, n2 = 0;
        // The last argument, 0, selects decryption, and the null key keeps the key from
        // encrypting. The switch has to come before the tag, which an encrypting context refuses.
        ASSERT_EQ(1, EVP_CipherInit_ex(e.get(), nullptr, nullptr, nullptr, nonce.data(), 0));
        ASSERT_EQ(1, set_octets(e.get(), TSRN_CIPHER_PARAM_AEAD_TAG, ref_tag.data(), 16));
        ASSERT_EQ(1, EVP_DecryptUpdate(e.get(), pt.data(), &n, ref_ct.data(), 64));
        ASSERT_EQ(1, EVP_DecryptFinal_ex(e.get(), pt.data() + n, &n2));
        EXPECT_EQ(hex(msg), hex(pt));
    }
}

/* ---- TLS records (RFC 7905) ---- */

class ChaChaPolyTls : public ChaChaPoly {
protected:
    // Returns a context with the key and the 12-byte fixed IV but no nonce: that is derived per
    // record from the header given in record(). The checks are EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    CtxPtr tls_ctx(bool enc)
    {
        CtxPtr t = new_ctx();
        EXPECT_EQ(1, enc ? EVP_EncryptInit_ex(t.get(), cipher.get(), nullptr, key.data(), nullptr)
                         : EVP_DecryptInit_ex(t.get(), cipher.get(), nullptr, key.data(), nullptr));
        EXPECT_EQ(1, set_octets(t.get(), TSRN_CIPHER_PARAM_AEAD_TLS1_IV_FIXED, fixed.data(), 12));
        return t;
    }
    // Seals or opens one record in place: payload, then 16 tag bytes, with no explicit IV in
    // front. header_len is the payload length when encrypting and the whole record length when
    // decrypting. The header must be set before each record; -2 means it was refused, as distinct
    // from the -1 of a failed EVP_Cipher().
    int record(EVP_CIPHER_CTX *t, uint64_t seq, Bytes &rec, size_t header_len)
    {
        Bytes h = tls_header(seq, header_len);
        if (set_octets(t, TSRN_CIPHER_PARAM_AEAD_TLS1_AAD, h.data(), h.size()) != 1)
            return -2;
        EXPECT_EQ(16u, get_size(t, TSRN_CIPHER_PARAM_AEAD_TLS1_AAD_PAD));
        return EVP_Cipher(t, rec.data(), rec.data(), (unsigned int)rec.size());
    }
    // The record nonce: the fixed IV with the sequence number XORed into
    // its last 8 bytes.
    Bytes nonce(uint64_t seq)
    {
        // Works on a copy, so the fixed part stays the same for the next record. The highest byte
        // of the sequence number goes to byte 4: for 0x0102030405060708, byte 4 turns from a4 into
        // a5 and byte 11 from ab into a3.
        Bytes n = fixed;
        for (int i = 0; i < 8; i++)
            n[4 + i] ^= (uint8_t)(seq >> (56 - 8 * i));
        return n;
    }
    Bytes key = unhex("0f0e0d0c0b0a09080706050403020100f0e0d0c0b0a0908070605040302010ff");
    Bytes fixed = unhex("a0a1a2a3a4a5a6a7a8a9aaab");
};

// Payloads on both sides of the one-pass limit give the construction's
// ciphertext and tag and decrypt back; a forged record fails and leaves
// no plaintext.
TEST_F(ChaChaPolyTls, Records)
{
    // One context per direction serves the whole test, so every record also shows that the one
    // before it, forged ones included, left no state behind.
    CtxPtr e = tls_ctx(true), d = tls_ctx(false);
    std::mt19937 rng(12);
    for (int path = 0; path < 2; path++)
    for (size_t plen : {0, 1, 15, 16, 17, 128, 191, 192, 193, 300, 1400, 4000}) {
        // Path 0: as probed; path 1: without AVX-512 (the one-pass routine).
        TsrnCapScope scope;
        if (path == 1)
            scope.clear(2, 16);
        // The bytes of the base number all differ, so a mistake in byte order would change the
        // nonce. The numbers are not consecutive and come again on the second path: the nonce
        // follows the header, not a count kept by the context.
        const uint64_t seq = 0x0102030405060708ull + plen;
        SCOPED_TRACE(testing::Message() << "path " << path << " payload " << plen);
        const Bytes payload = random_bytes(rng, plen);
        Bytes rec = cat(payload, Bytes(16));
        ASSERT_EQ((int)rec.size(), record(e.get(), seq, rec, plen));
        Bytes tag;
        // The reference authenticates a header with the payload length. Decryption is given the
        // longer record length, so the cipher must take the 16 tag bytes off before it
        // authenticates the header.
        const Bytes ct = sodium_seal(key, nonce(seq), tls_header(seq, plen), payload, &tag);
        EXPECT_EQ(hex(cat(ct, tag)), hex(rec));

        Bytes bad = rec;
        bad.back() ^= 1;
        EXPECT_EQ(-1, record(d.get(), seq, bad, bad.size()));
        // Decryption is in place, so the unverified text was written over the record; the payload
        // part must be zeroed when the tag does not match.
        EXPECT_EQ(hex(Bytes(plen, 0)), hex(Bytes(bad.begin(), bad.begin() + (long)plen)));
        // The untouched record opens under the same sequence number right after the forgery. The
        // result is the payload length without the tag, while encrypting returned the whole record
        // length.
        ASSERT_EQ((int)plen, record(d.get(), seq, rec, rec.size()));
        EXPECT_EQ(hex(payload), hex(Bytes(rec.begin(), rec.begin() + (long)plen)));
    }
    // When decrypting, the header length includes the tag, so 15 cannot hold even an empty record.
    Bytes h = tls_header(0, 15);
    EXPECT_EQ(0, set_octets(d.get(), TSRN_CIPHER_PARAM_AEAD_TLS1_AAD, h.data(), h.size()));
    EXPECT_EQ(PROV_R_INVALID_DATA, last_reason());
    // A record whose length does not match the header fails.
    Bytes rec(40);
    // A header for 30 payload bytes calls for a record of 46, not 40.
    EXPECT_EQ(-1, record(e.get(), 0, rec, 30));
    // The whole 12-byte nonce is fixed here, unlike the 4-byte part in GCM, so 8 bytes are
    // refused.
    EXPECT_EQ(0, set_octets(e.get(), TSRN_CIPHER_PARAM_AEAD_TLS1_IV_FIXED, fixed.data(), 8));
    EXPECT_EQ(PROV_R_INVALID_IV_LENGTH, last_reason());
}

} // namespace
