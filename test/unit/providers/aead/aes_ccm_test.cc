// AES-CCM through the EVP calls: Wycheproof and Nettle on every kernel the
// processor runs, the call sequence, parameters and TLS records.
#include <nettle/ccm.h>

#include "aead_test_util.h"

using namespace aead_test;

namespace {

// Each row pairs a check that the processor can run the path with a hook that KernelTest::SetUp
// calls before the test body makes a context. The first row clears nothing, the second clears one
// capability bit, and the last clears them all and so can run on every processor.
const Kernel kKernels[] = {
    {"aesni", [] { return tsrn_cap_aesni() != 0; }, [](TsrnCapScope &) {}},
    {"vperm", [] { return tsrn_cap_ssse3() != 0; }, [](TsrnCapScope &s) { s.clear(1, 25); }},
    {"ct64", always, [](TsrnCapScope &s) { s.clear_all(); }},
};

std::string cipher_name(size_t keylen)
{
    // The key length is in bytes, so 16 gives "AES-128-CCM".
    return "AES-" + std::to_string(keylen * 8) + "-CCM";
}

// Nonce length and tag (length) go in before the key.
bool ccm_setup(EVP_CIPHER_CTX *c, const Message &m, bool enc)
{
    if (set_size(c, TSRN_CIPHER_PARAM_IVLEN, m.iv.size()) != 1)
        return false;
    // When encrypting, only the tag length goes in, with null data; passing tag bytes there is
    // refused, as LengthParameters checks. When decrypting, the expected tag itself goes in and
    // its size sets the length.
    if (enc)
        return set_octets(c, TSRN_CIPHER_PARAM_AEAD_TAG, nullptr, m.taglen) == 1;
    return set_octets(c, TSRN_CIPHER_PARAM_AEAD_TAG, m.tag.data(), m.tag.size()) == 1;
}

// Nettle's CCM: ciphertext followed by the tag.
Bytes nettle_ccm(const Bytes &key, const Bytes &nonce, const Bytes &aad, const Bytes &msg, size_t taglen)
{
    Bytes out(msg.size() + taglen);
    auto go = [&](const void *cipher, nettle_cipher_func *f) {
        // Nettle takes the total output length, tag included, so a 20-byte message with a 12-byte
        // tag passes 32 here. The AES context lives on the stack of with_nettle_aes, so it has to
        // be used inside this callback.
        ccm_encrypt_message(cipher, f, nonce.size(), nonce.data(), aad.size(), aad.data(), taglen, out.size(),
                            out.data(), msg.data());
    };
    with_nettle_aes(key, go);
    return out;
}

using AesCcmKernel = KernelTest;

TEST_P(AesCcmKernel, Wycheproof)
{
    const auto cases = wycheproof("aes_ccm_test.json");
    // The reader returns an empty list when the file can't be opened, and the loop below would
    // then check nothing.
    ASSERT_GT(cases.size(), 500u);
    for (const auto &tc : cases) {
        SCOPED_TRACE(testing::Message() << "tcId " << tc.id << " " << tc.comment);
        CipherPtr cipher = fetch(cipher_name(tc.key.size()));
        // The length is announced because CCM has to know it before any associated data. For a
        // case not marked valid, a refusal at any step counts, including a nonce or tag length
        // that ccm_setup can't set.
        check_wycheproof_case(cipher.get(), tc, ccm_setup, true);
    }
}

// Every nonce and tag length over messages around the block size, with
// and without a length announcement, against Nettle in both directions.
TEST_P(AesCcmKernel, MatchesNettle)
{
    // The fixed seed makes each run use the same keys, nonces and texts, so a failure can be
    // repeated.
    std::mt19937 rng(5);
    for (size_t keylen : {16, 24, 32})
        for (size_t nlen = 7; nlen <= 13; nlen++)
            for (size_t len : {0, 1, 15, 16, 17, 63, 64, 100, 1000}) {
                Message m;
                m.key = random_bytes(rng, keylen);
                m.iv = random_bytes(rng, nlen);
                // Among these lengths only 0 gives empty associated data; 1 gives 7 bytes and 17
                // gives 29.
                m.aad = random_bytes(rng, (len * 7) % 30);
                m.text = random_bytes(rng, len);
                // This yields the even tag lengths 4 to 16. The seven nonce lengths are
                // consecutive, so each message length meets all seven tag lengths: length 16 with
                // nonce 12 gives 28 % 7 = 0 and a 4-byte tag.
                m.taglen = 4 + 2 * ((len + nlen) % 7);
                SCOPED_TRACE(testing::Message() << "key " << keylen << " nonce " << nlen << " len " << len);
                const Bytes ref = nettle_ccm(m.key, m.iv, m.aad, m.text, m.taglen);
                CipherPtr cipher = fetch(cipher_name(keylen));
                // Associated data forces the announcement. Since it is empty only for length 0,
                // the empty message is the one that runs unannounced here.
                Result enc = run(cipher.get(), m, true, ccm_setup, {}, !m.aad.empty() || len % 2);
                ASSERT_TRUE(enc.final_ok);
                EXPECT_EQ(hex(ref), hex(cat(enc.out, enc.tag)));
                // The same Message is turned round for decryption: the ciphertext becomes the
                // input, and ccm_setup passes the tag as the expected one.
                m.text = enc.out;
                m.tag = enc.tag;
                Result dec = run(cipher.get(), m, false, ccm_setup, {}, true);
                ASSERT_TRUE(dec.final_ok);
                // One flipped bit in the last tag byte must be enough for a refusal, whether it
                // comes from the data call or from final.
                m.tag.back() ^= 1;
                Result bad = run(cipher.get(), m, false, ccm_setup, {}, true);
                EXPECT_FALSE(bad.ok && bad.final_ok);
            }
}

// The row names become part of the test names, so they must be unique and hold only characters
// that GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Kernels, AesCcmKernel, ::testing::ValuesIn(kKernels), kernel_name);

// These tests force no kernel and use whichever path the library picks. No lengths are set here,
// so a test that sets none gets the default 7-byte nonce and 12-byte tag.
class AesCcm : public ::testing::Test {
protected:
    // Members are initialised before SetUp runs, so this also drops errors queued while fetching
    // the cipher, and last_reason then sees only what the test causes.
    void SetUp() override { ERR_clear_error(); }
    CipherPtr cipher = fetch("AES-128-CCM");
    CtxPtr ctx = new_ctx();
    Bytes key = Bytes(16, 0x24);
};

TEST_F(AesCcm, LengthParameters)
{
    EVP_CIPHER_CTX *c = ctx.get();
    ASSERT_EQ(1, EVP_EncryptInit_ex(c, cipher.get(), nullptr, nullptr, nullptr));
    EXPECT_EQ(7u, get_size(c, TSRN_CIPHER_PARAM_IVLEN));
    EXPECT_EQ(12u, get_size(c, TSRN_CIPHER_PARAM_AEAD_TAGLEN));
    ASSERT_EQ(1, set_size(c, TSRN_CIPHER_PARAM_IVLEN, 12));
    EXPECT_EQ(12u, get_size(c, TSRN_CIPHER_PARAM_IVLEN));
    // These are the values just outside the accepted range of 7 to 13.
    for (size_t bad : {6, 14}) {
        EXPECT_EQ(0, set_size(c, TSRN_CIPHER_PARAM_IVLEN, bad));
        EXPECT_EQ(PROV_R_INVALID_IV_LENGTH, last_reason());
    }
    // One length is too short, one is odd and one is too long; valid tags have an even length from
    // 4 to 16.
    for (size_t bad : {2, 5, 18}) {
        EXPECT_EQ(0, set_octets(c, TSRN_CIPHER_PARAM_AEAD_TAG, nullptr, bad));
        EXPECT_EQ(PROV_R_INVALID_TAG_LENGTH, last_reason());
    }
    const Bytes tag(16, 1);
    // The length 16 is valid, so the refusal comes from supplying tag bytes to an encrypting
    // context.
    EXPECT_EQ(0, set_octets(c, TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), 16));
    EXPECT_EQ(PROV_R_TAG_NOT_NEEDED, last_reason());
}

// An empty message still gets a tag; the tag ends the message.
TEST_F(AesCcm, EmptyMessageTag)
{
    EVP_CIPHER_CTX *c = ctx.get();
    const Bytes nonce(7, 9);
    ASSERT_EQ(1, EVP_EncryptInit_ex(c, cipher.get(), nullptr, key.data(), nonce.data()));
    int n = 0;
    // Final comes straight after init, with neither an announcement nor a data call, and must
    // still compute the tag.
    ASSERT_EQ(1, EVP_EncryptFinal_ex(c, nullptr, &n));
    Bytes tag(12);
    ASSERT_EQ(1, get_octets(c, TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), tag.size()));
    EXPECT_EQ(hex(nettle_ccm(key, nonce, {}, {}, 12)), hex(tag));
    // The first read uses the tag up, so a second read fails until another message has been
    // encrypted.
    EXPECT_EQ(0, get_octets(c, TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), tag.size()));
    EXPECT_EQ(PROV_R_TAG_NOT_SET, last_reason());
}

TEST_F(AesCcm, CallSequence)
{
    EVP_CIPHER_CTX *c = ctx.get();
    const Bytes nonce(7, 9), aad(5, 1), msg(20, 2);
    Bytes out(64);
    int n = 0;
    ASSERT_EQ(1, EVP_EncryptInit_ex(c, cipher.get(), nullptr, key.data(), nonce.data()));
    // Associated data needs the length first, unless it is empty.
    EXPECT_EQ(0, EVP_EncryptUpdate(c, nullptr, &n, aad.data(), (int)aad.size()));
    EXPECT_EQ(1, EVP_EncryptUpdate(c, nullptr, &n, aad.data(), 0));
    // Null input together with null output announces the message length, here 20; null output with
    // real input means associated data.
    ASSERT_EQ(1, EVP_EncryptUpdate(c, nullptr, &n, nullptr, (int)msg.size()));
    ASSERT_EQ(1, EVP_EncryptUpdate(c, nullptr, &n, aad.data(), (int)aad.size()));
    // The engine takes the associated data in one piece.
    EXPECT_EQ(0, EVP_EncryptUpdate(c, nullptr, &n, aad.data(), (int)aad.size()));
    ASSERT_EQ(1, EVP_EncryptUpdate(c, out.data(), &n, msg.data(), (int)msg.size()));
    EXPECT_EQ(20, n);
    // One data call per message.
    EXPECT_EQ(0, EVP_EncryptUpdate(c, out.data(), &n, msg.data(), (int)msg.size()));
    ASSERT_EQ(1, EVP_EncryptFinal_ex(c, nullptr, &n));
    Bytes tag(12);
    ASSERT_EQ(1, get_octets(c, TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), tag.size()));
    EXPECT_EQ(hex(nettle_ccm(key, nonce, aad, msg, 12)), hex(cat(Bytes(out.begin(), out.begin() + 20), tag)));

    // Decrypting needs the tag, and a nonce per message.
    const Bytes ct(out.begin(), out.begin() + 20);
    CtxPtr d = new_ctx();
    ASSERT_EQ(1, EVP_DecryptInit_ex(d.get(), cipher.get(), nullptr, key.data(), nonce.data()));
    EXPECT_EQ(0, EVP_DecryptUpdate(d.get(), out.data(), &n, ct.data(), (int)ct.size()));
    // The refused calls above left errors on the queue as well; last_reason returns the newest one
    // and empties the queue.
    EXPECT_EQ(PROV_R_CIPHER_OPERATION_FAILED, last_reason());
    // The refused data call did not use up the nonce, so the same context carries on once it has
    // the tag.
    ASSERT_EQ(1, set_octets(d.get(), TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), tag.size()));
    ASSERT_EQ(1, EVP_DecryptUpdate(d.get(), nullptr, &n, nullptr, (int)ct.size()));
    ASSERT_EQ(1, EVP_DecryptUpdate(d.get(), nullptr, &n, aad.data(), (int)aad.size()));
    ASSERT_EQ(1, EVP_DecryptUpdate(d.get(), out.data(), &n, ct.data(), (int)ct.size()));
    EXPECT_EQ(hex(msg), hex(Bytes(out.begin(), out.begin() + 20)));
    EXPECT_EQ(1, EVP_DecryptFinal_ex(d.get(), nullptr, &n));
    // The nonce was spent on the finished message, so more data is refused until a new one is set.
    EXPECT_EQ(0, EVP_DecryptUpdate(d.get(), out.data(), &n, ct.data(), (int)ct.size()));

    // The same key decrypts after the context turns around without a new key.
    ASSERT_EQ(1, EVP_DecryptInit_ex(c, nullptr, nullptr, nullptr, nonce.data()));
    // The key and the 7-byte nonce length carry over from encryption, but the expected tag has to
    // be supplied again for this direction.
    ASSERT_EQ(1, set_octets(c, TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), tag.size()));
    ASSERT_EQ(1, EVP_DecryptUpdate(c, nullptr, &n, nullptr, (int)ct.size()));
    ASSERT_EQ(1, EVP_DecryptUpdate(c, nullptr, &n, aad.data(), (int)aad.size()));
    ASSERT_EQ(1, EVP_DecryptUpdate(c, out.data(), &n, ct.data(), (int)ct.size()));
    EXPECT_EQ(hex(msg), hex(Bytes(out.begin(), out.begin() + 20)));
}

// A nonce length changed under a key takes effect for that key.
TEST_F(AesCcm, LengthsChangedAfterKey)
{
    const Bytes nonce(12, 3), msg(33, 4);
    EVP_CIPHER_CTX *c = ctx.get();
    ASSERT_EQ(1, EVP_EncryptInit_ex(c, cipher.get(), nullptr, key.data(), nullptr));
    ASSERT_EQ(1, set_size(c, TSRN_CIPHER_PARAM_IVLEN, 12));
    ASSERT_EQ(1, set_octets(c, TSRN_CIPHER_PARAM_AEAD_TAG, nullptr, 16));
    // Only the nonce is passed, so the key set earlier must work with the new lengths. Falling
    // back to the defaults of 7 and 12 would not match the reference below.
    ASSERT_EQ(1, EVP_EncryptInit_ex(c, nullptr, nullptr, nullptr, nonce.data()));
    Bytes out(33), tag(16);
    int n = 0;
    // There is no associated data, so the data call may come without an announcement and supplies
    // the length itself.
    ASSERT_EQ(1, EVP_EncryptUpdate(c, out.data(), &n, msg.data(), (int)msg.size()));
    ASSERT_EQ(1, EVP_EncryptFinal_ex(c, nullptr, &n));
    ASSERT_EQ(1, get_octets(c, TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), tag.size()));
    EXPECT_EQ(hex(nettle_ccm(key, nonce, {}, msg, 16)), hex(cat(out, tag)));
}

// A duplicate carries on with its own key schedule and nonce state.
TEST_F(AesCcm, DuplicateEncryptsLikeSource)
{
    const Bytes nonce(7, 6), aad(9, 7), msg(50, 8);
    EVP_CIPHER_CTX *c = ctx.get();
    ASSERT_EQ(1, EVP_EncryptInit_ex(c, cipher.get(), nullptr, key.data(), nonce.data()));
    int n = 0;
    ASSERT_EQ(1, EVP_EncryptUpdate(c, nullptr, &n, nullptr, (int)msg.size()));
    ASSERT_EQ(1, EVP_EncryptUpdate(c, nullptr, &n, aad.data(), (int)aad.size()));
    // The copy is taken mid-message, after the length and the associated data but before the text,
    // so that state has to move with it.
    CtxPtr dup = new_ctx();
    ASSERT_EQ(1, EVP_CIPHER_CTX_copy(dup.get(), c));
    // Freeing the source first means the duplicate can't lean on anything the source owned.
    ctx.reset();
    Bytes out(50), tag(12);
    ASSERT_EQ(1, EVP_EncryptUpdate(dup.get(), out.data(), &n, msg.data(), (int)msg.size()));
    ASSERT_EQ(1, EVP_EncryptFinal_ex(dup.get(), nullptr, &n));
    ASSERT_EQ(1, get_octets(dup.get(), TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), tag.size()));
    EXPECT_EQ(hex(nettle_ccm(key, nonce, aad, msg, 12)), hex(cat(out, tag)));
}

// TLS records (RFC 6655): 4-byte fixed nonce, the sequence number as the
// explicit part, the header with the payload length as AAD.
TEST_F(AesCcm, TlsRecords)
{
    const Bytes fixed = unhex("01020304");
    // The order matters: cipher, then lengths, then key, then the fixed nonce part. The tag length
    // is set with null data even for decryption, because each record carries its own tag.
    auto tls_ctx = [&](bool enc) {
        CtxPtr t = new_ctx();
        EXPECT_EQ(1, enc ? EVP_EncryptInit_ex(t.get(), cipher.get(), nullptr, nullptr, nullptr)
                         : EVP_DecryptInit_ex(t.get(), cipher.get(), nullptr, nullptr, nullptr));
        EXPECT_EQ(1, set_size(t.get(), TSRN_CIPHER_PARAM_IVLEN, 12));
        EXPECT_EQ(1, set_octets(t.get(), TSRN_CIPHER_PARAM_AEAD_TAG, nullptr, 16));
        EXPECT_EQ(1, enc ? EVP_EncryptInit_ex(t.get(), nullptr, nullptr, key.data(), nullptr)
                         : EVP_DecryptInit_ex(t.get(), nullptr, nullptr, key.data(), nullptr));
        EXPECT_EQ(1, set_octets(t.get(), TSRN_CIPHER_PARAM_AEAD_TLS1_IV_FIXED, fixed.data(), 4));
        return t;
    };
    CtxPtr e = tls_ctx(true), d = tls_ctx(false);
    for (uint64_t seq : {0ull, 1ull, 0x0102030405060708ull}) {
        // Sequence numbers 0 and 1 give payloads of 30 and 31 bytes, and the large one gives 36.
        const Bytes payload(30 + seq % 50, (uint8_t)seq);
        // A record is 8 bytes of explicit nonce, the payload and 16 bytes of tag, so a 30-byte
        // payload makes 54 bytes, processed in place.
        Bytes rec = cat(cat(Bytes(8), payload), Bytes(16));
        // The header given for encryption counts the explicit nonce but not the tag: 38 for a
        // 30-byte payload. The cipher takes the 8 off itself, since the reference below
        // authenticates a header that says 30.
        Bytes h = tls_header(seq, 8 + payload.size());
        ASSERT_EQ(1, set_octets(e.get(), TSRN_CIPHER_PARAM_AEAD_TLS1_AAD, h.data(), 13));
        EXPECT_EQ(16u, get_size(e.get(), TSRN_CIPHER_PARAM_AEAD_TLS1_AAD_PAD));
        ASSERT_EQ((int)rec.size(), EVP_Cipher(e.get(), rec.data(), rec.data(), (unsigned)rec.size()));
        const Bytes seqb(h.begin(), h.begin() + 8);
        EXPECT_EQ(hex(cat(seqb, nettle_ccm(key, cat(fixed, seqb), tls_header(seq, payload.size()), payload, 16))),
                  hex(rec));

        Bytes bad = rec;
        // Index 10 is the third ciphertext byte, past the explicit nonce.
        bad[10] ^= 1;
        // For decryption the header holds the full record length, 54 in the example, and the
        // cipher subtracts both the explicit nonce and the tag.
        h = tls_header(seq, rec.size());
        ASSERT_EQ(1, set_octets(d.get(), TSRN_CIPHER_PARAM_AEAD_TLS1_AAD, h.data(), 13));
        EXPECT_EQ(-1, EVP_Cipher(d.get(), bad.data(), bad.data(), (unsigned)bad.size()));
        // A failed record must leave zeros where the payload was, so that no unauthenticated
        // plaintext reaches the caller.
        EXPECT_EQ(hex(Bytes(payload.size(), 0)), hex(Bytes(bad.begin() + 8, bad.end() - 16)));
        // The header is set again for each attempt. The intact record must then open on the same
        // context, so a failure does not spoil the key or the fixed nonce.
        ASSERT_EQ(1, set_octets(d.get(), TSRN_CIPHER_PARAM_AEAD_TLS1_AAD, h.data(), 13));
        ASSERT_GT(EVP_Cipher(d.get(), rec.data(), rec.data(), (unsigned)rec.size()), 0);
        EXPECT_EQ(hex(payload), hex(Bytes(rec.begin() + 8, rec.end() - 16)));
    }
    // A record needs at least 8 + 16 = 24 bytes when decrypting, so 23 is refused as soon as the
    // header is set.
    Bytes h = tls_header(0, 8 + 15);
    EXPECT_EQ(0, set_octets(d.get(), TSRN_CIPHER_PARAM_AEAD_TLS1_AAD, h.data(), 13));
    EXPECT_EQ(PROV_R_INVALID_DATA, last_reason());
    // The fixed part must be 4 bytes, which with the 8-byte explicit part fills the 12-byte nonce.
    EXPECT_EQ(0, set_octets(d.get(), TSRN_CIPHER_PARAM_AEAD_TLS1_IV_FIXED, fixed.data(), 3));
    EXPECT_EQ(PROV_R_INVALID_IV_LENGTH, last_reason());
}

} // namespace
