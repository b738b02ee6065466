// AES-SIV through the EVP calls: RFC 5297 Appendix A and Wycheproof (plain
// and nonce-based), the one-message discipline, "speed", tags, and a
// context that was never given a key.
#include "modes_test_util.h"

using namespace modes_test;

namespace {

// An SIV key is two AES keys of equal size joined together, so the AES size in bits is half the
// key's bits: 32 bytes give 32 * 4 = 128, and 64 bytes give 256.
std::string siv_name(size_t keylen)
{
    return "AES-" + std::to_string(keylen * 4) + "-SIV";
}

// Result of one whole message. ok turns true only after every call has succeeded; after a failure
// out may still hold filler or be empty, so test ok first. tag is filled only when encrypting.
struct SivRun {
    bool ok = false;
    Bytes out, tag;
};

// One message: each associated-data string in its own update (an empty one
// included), the message in one update, then final.
SivRun siv(const Bytes &key, const std::vector<Bytes> &ads, const Bytes &in, int enc, const Bytes &tag = {})
{
    // An empty vector's data() may be null. Pointing at this byte with length 0 keeps the input
    // pointer non-null, so an empty string still reaches the cipher as a string.
    static const unsigned char empty = 0;
    auto ptr = [](const Bytes &b) { return b.empty() ? &empty : b.data(); };
    SivRun r;
    CipherPtr c = fetch(siv_name(key.size()));
    CtxPtr ctx = new_ctx();
    if (EVP_CipherInit_ex(ctx.get(), c.get(), nullptr, key.data(), nullptr, enc) != 1)
        return r;
    // The expected tag must be in place before the message, because the data update itself checks
    // it and fails on a mismatch (see TagsAndParameters).
    if (!enc && set_octets(ctx.get(), TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), tag.size()) != 1)
        return r;
    int n = 0;
    // String boundaries count in SIV: each update is a separate component of the authenticated
    // vector, so joining two strings into one update would give another tag.
    for (const Bytes &ad : ads)
        if (EVP_CipherUpdate(ctx.get(), nullptr, &n, ptr(ad), (int)ad.size()) != 1)
            return r;
    // The message goes to a real output buffer even when it is empty: a
    // null output would make it associated data.
    r.out.assign(in.size() + 1, 0xee);
    if (EVP_CipherUpdate(ctx.get(), r.out.data(), &n, ptr(in), (int)in.size()) != 1)
        return r;
    // Drops the extra byte that kept the buffer non-empty: a 14-byte message used a 15-byte buffer
    // and leaves 14 bytes here.
    r.out.resize(in.size());
    int f = 0;
    // The ciphertext is as long as the message and was all written by the update, so final needs
    // no output buffer.
    if (EVP_CipherFinal_ex(ctx.get(), nullptr, &f) != 1)
        return r;
    if (enc) {
        r.tag.assign(16, 0);
        if (get_octets(ctx.get(), TSRN_CIPHER_PARAM_AEAD_TAG, r.tag.data(), 16) != 1)
            return r;
    }
    r.ok = true;
    return r;
}

TEST(AesSiv, Rfc5297)
{
    // A.1: deterministic, one associated-data string.
    const Bytes k1 = unhex("fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    const Bytes ad1 = unhex("101112131415161718191a1b1c1d1e1f2021222324252627");
    const Bytes p1 = unhex("112233445566778899aabbccddee");
    const SivRun e1 = siv(k1, {ad1}, p1, 1);
    ASSERT_TRUE(e1.ok);
    // The expected value is the tag followed by the ciphertext: 32 hex digits for the 16-byte tag,
    // then 28 for the 14-byte message.
    EXPECT_EQ("85632d07c6e8f37f950acd320a2ecc93" "40c02b9690c4dc04daef7f6afe5c", hex(cat(e1.tag, e1.out)));
    // A.2: nonce-based, two strings and the nonce.
    const Bytes k2 = unhex("7f7e7d7c7b7a79787776757473727170404142434445464748494a4b4c4d4e4f");
    // Order matters here: the nonce is simply the last string, and moving it would change the tag.
    const std::vector<Bytes> ads2 = {
        unhex("00112233445566778899aabbccddeeffdeaddadadeaddadaffeeddccbbaa99887766554433221100"),
        unhex("102030405060708090a0"), unhex("09f911029d74e35bd84156c5635688c0")};
    const Bytes p2 = unhex("7468697320697320736f6d6520706c61696e7465787420746f20656e6372797074207573696e67"
                           "205349562d414553");
    const SivRun e2 = siv(k2, ads2, p2, 1);
    ASSERT_TRUE(e2.ok);
    EXPECT_EQ("7bdb6e3b432667eb06f4d14bff2fbd0fcb900f2fddbe404326601965c889bf17dba77ceb094fa663b7a3"
              "f748ba8af829ea64ad544a272e9c485b62a3fd5c0d",
              hex(cat(e2.tag, e2.out)));
    const SivRun d2 = siv(k2, ads2, e2.out, 0, e2.tag);
    ASSERT_TRUE(d2.ok);
    EXPECT_EQ(hex(p2), hex(d2.out));
}

// Decrypts first, and for an invalid case stops there, since refusal is all that can be checked. A
// valid case is also encrypted: SIV is deterministic, so ciphertext and tag must match the vector
// exactly. A failed ASSERT leaves only this helper, and the caller's loop goes on with the next
// case.
void check_case(const Bytes &key, const std::vector<Bytes> &ads, const Bytes &msg, const Bytes &ct,
                const Bytes &tag, bool valid)
{
    const SivRun d = siv(key, ads, ct, 0, tag);
    if (!valid) {
        EXPECT_FALSE(d.ok);
        return;
    }
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(hex(msg), hex(d.out));
    const SivRun e = siv(key, ads, msg, 1);
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(hex(ct), hex(e.out));
    EXPECT_EQ(hex(tag), hex(e.tag));
}

TEST(AesSiv, Wycheproof)
{
    const auto cases = wycheproof_cases("aes_siv_cmac_test.json");
    // Guards against a vacuous pass: wycheproof_cases returns an empty list when the file can't be
    // opened, and the loop would then check nothing.
    ASSERT_GT(cases.size(), 400u);
    for (const auto &t : cases) {
        SCOPED_TRACE(testing::Message() << "tcId " << t["tcId"]);
        const Bytes key = unhex(t["key"]), msg = unhex(t["msg"]), vc = unhex(t["ct"]);
        // Other key lengths have no SIV cipher to fetch, so such a case is not run; it only must
        // not be marked valid.
        if (key.size() != 32 && key.size() != 48 && key.size() != 64) {
            EXPECT_NE("valid", t["result"]);
            continue;
        }
        // The vector's ct starts with the 16-byte tag. A shorter one can't be split, and begin() +
        // 16 below would run past its end.
        if (vc.size() < 16) {
            EXPECT_NE("valid", t["result"]);
            continue;
        }
        // A 30-byte ct splits into a 16-byte tag and 14 bytes of ciphertext. Any result other than
        // "valid" is expected to be refused.
        check_case(key, {unhex(t["aad"])}, msg, Bytes(vc.begin() + 16, vc.end()), Bytes(vc.begin(), vc.begin() + 16),
                   t["result"] == "valid");
        ERR_clear_error();
    }
}

// The nonce-based form: the associated data, then the nonce, as strings.
TEST(AesSiv, WycheproofAead)
{
    const auto cases = wycheproof_cases("aead_aes_siv_cmac_test.json");
    ASSERT_GT(cases.size(), 800u);
    for (const auto &t : cases) {
        SCOPED_TRACE(testing::Message() << "tcId " << t["tcId"]);
        const Bytes key = unhex(t["key"]);
        if (key.size() != 32 && key.size() != 48 && key.size() != 64) {
            EXPECT_NE("valid", t["result"]);
            continue;
        }
        // This file gives the tag in its own field, so nothing is split. An empty nonce would
        // still be passed on as a string of length 0.
        check_case(key, {unhex(t["aad"]), unhex(t["iv"])}, unhex(t["msg"]), unhex(t["ct"]), unhex(t["tag"]),
                   t["result"] == "valid");
        ERR_clear_error();
    }
}

TEST(AesSiv, OneMessagePerKey)
{
    CipherPtr c = fetch("AES-128-SIV");
    const Bytes key(32, 1), ad(5, 2), pt(20, 3);
    const SivRun want = siv(key, {ad}, pt, 1);
    ASSERT_TRUE(want.ok);
    // The same key, associated data and message give the same ciphertext again, as nothing random
    // goes in.
    EXPECT_EQ(hex(want.out), hex(siv(key, {ad}, pt, 1).out));

    CtxPtr ctx = new_ctx();
    Bytes out(20);
    int n = 0;
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx.get(), c.get(), nullptr, key.data(), nullptr));
    ASSERT_EQ(1, EVP_EncryptUpdate(ctx.get(), nullptr, &n, ad.data(), (int)ad.size()));
    ASSERT_EQ(1, EVP_EncryptUpdate(ctx.get(), out.data(), &n, pt.data(), (int)pt.size()));
    EXPECT_EQ(hex(want.out), hex(out));
    // Associated data after the message, and a second message.
    EXPECT_EQ(0, EVP_EncryptUpdate(ctx.get(), nullptr, &n, ad.data(), (int)ad.size()));
    EXPECT_EQ(PROV_R_UPDATE_CALL_OUT_OF_ORDER, last_reason());
    EXPECT_EQ(0, EVP_EncryptUpdate(ctx.get(), out.data(), &n, pt.data(), (int)pt.size()));
    // "speed" 0 does not give a spent context another message.
    ASSERT_EQ(1, set_uint(ctx.get(), TSRN_CIPHER_PARAM_SPEED, 0));
    EXPECT_EQ(0, EVP_EncryptUpdate(ctx.get(), out.data(), &n, pt.data(), (int)pt.size()));
    // A new key setup does.
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nullptr));
    // No associated data was given after this init, so the output differs from want and only the
    // return value is checked.
    EXPECT_EQ(1, EVP_EncryptUpdate(ctx.get(), out.data(), &n, pt.data(), (int)pt.size()));

    // With "speed" 1 messages follow each other under one key setup.
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nullptr));
    // Set after the init and before the first message, while the context is still unspent.
    ASSERT_EQ(1, set_uint(ctx.get(), TSRN_CIPHER_PARAM_SPEED, 1));
    EXPECT_EQ(1, EVP_EncryptUpdate(ctx.get(), out.data(), &n, pt.data(), (int)pt.size()));
    EXPECT_EQ(1, EVP_EncryptUpdate(ctx.get(), out.data(), &n, pt.data(), (int)pt.size()));
    ERR_clear_error();
}

// "speed" only chooses the mode: a context without a key runs nothing.
TEST(AesSiv, NoKey)
{
    for (unsigned int speed : {0u, 1u}) {
        CipherPtr c = fetch("AES-256-SIV");
        CtxPtr ctx = new_ctx();
        const Bytes pt(40, 3);
        Bytes out(40);
        int n = 0;
        ASSERT_EQ(1, EVP_EncryptInit_ex(ctx.get(), c.get(), nullptr, nullptr, nullptr));
        ASSERT_EQ(1, set_uint(ctx.get(), TSRN_CIPHER_PARAM_SPEED, speed));
        // The null output makes these 8 bytes associated data; the next call sends a message. Both
        // paths, and final, must notice the missing key.
        EXPECT_EQ(0, EVP_EncryptUpdate(ctx.get(), nullptr, &n, pt.data(), 8));
        EXPECT_EQ(0, EVP_EncryptUpdate(ctx.get(), out.data(), &n, pt.data(), 40));
        EXPECT_EQ(0, EVP_EncryptFinal_ex(ctx.get(), out.data(), &n));
        ERR_clear_error();
    }
}

TEST(AesSiv, TagsAndParameters)
{
    // 48 bytes select AES-192-SIV, the cipher fetched by name below, and 33 bytes leave a partial
    // last block.
    const Bytes key(48, 4), ad(3, 5), pt(33, 6);
    const SivRun e = siv(key, {ad}, pt, 1);
    ASSERT_TRUE(e.ok);
    // A tampered ciphertext or tag: the data call fails and the output is
    // wiped.
    for (int which = 0; which < 2; which++) {
        // Fresh copies each round, so exactly one bit is damaged: in the ciphertext when which is
        // 0, in the tag when it is 1.
        Bytes ct = e.out, tag = e.tag;
        (which ? tag : ct)[7] ^= 0x40;
        CipherPtr c = fetch("AES-192-SIV");
        CtxPtr ctx = new_ctx();
        ASSERT_EQ(1, EVP_DecryptInit_ex(ctx.get(), c.get(), nullptr, key.data(), nullptr));
        ASSERT_EQ(1, set_octets(ctx.get(), TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), 16));
        int n = 0;
        ASSERT_EQ(1, EVP_DecryptUpdate(ctx.get(), nullptr, &n, ad.data(), (int)ad.size()));
        // The 0xee fill tells wiping apart from never writing: an untouched buffer would not
        // compare equal to zeros.
        Bytes out(ct.size(), 0xee);
        EXPECT_EQ(0, EVP_DecryptUpdate(ctx.get(), out.data(), &n, ct.data(), (int)ct.size()));
        EXPECT_EQ(Bytes(ct.size(), 0), out);
        // The failure sticks, so a caller that overlooked the update's result still learns of it
        // from final.
        EXPECT_EQ(0, EVP_DecryptFinal_ex(ctx.get(), out.data(), &n));
        // A 15-byte tag is refused; reading the tag of a decryption too.
        EXPECT_EQ(0, set_octets(ctx.get(), TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), 15));
        // A refused set reports the GET reason, and the refused get below reports the SET reason.
        EXPECT_EQ(PROV_R_FAILED_TO_GET_PARAMETER, last_reason());
        EXPECT_EQ(0, get_octets(ctx.get(), TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), 16));
        EXPECT_EQ(PROV_R_FAILED_TO_SET_PARAMETER, last_reason());
    }
    // An encrypting context ignores a tag and the rest of that array.
    CipherPtr c = fetch("AES-256-SIV");
    CtxPtr ctx = new_ctx();
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx.get(), c.get(), nullptr, Bytes(64, 1).data(), nullptr));
    // Setting a key length of 32 fails on its own, as checked below. In this array it follows the
    // tag, so success shows that it was never looked at, and the length stays 64.
    size_t wrong = 32;
    TSRN_PARAM p[3] = {TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_AEAD_TAG, const_cast<uint8_t *>(e.tag.data()), 16),
                       TSRN_PARAM_construct_size_t(TSRN_CIPHER_PARAM_KEYLEN, &wrong), TSRN_PARAM_construct_end()};
    EXPECT_EQ(1, EVP_CIPHER_CTX_set_params(ctx.get(), p));
    EXPECT_EQ(0, set_size(ctx.get(), TSRN_CIPHER_PARAM_KEYLEN, 32));
    EXPECT_EQ(64u, get_size(ctx.get(), TSRN_CIPHER_PARAM_KEYLEN));
    EXPECT_EQ(16u, get_size(ctx.get(), TSRN_CIPHER_PARAM_AEAD_TAGLEN));
    ERR_clear_error();
}

// A copy taken after the associated data finishes the message alone.
TEST(AesSiv, Copy)
{
    const Bytes key(32, 7), ad(20, 8), pt(50, 9);
    // The reference comes from an uninterrupted run, so a match means that the copy carried over
    // the absorbed associated data.
    const SivRun want = siv(key, {ad}, pt, 1);
    CipherPtr c = fetch("AES-128-SIV");
    CtxPtr ctx = new_ctx();
    int n = 0;
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx.get(), c.get(), nullptr, key.data(), nullptr));
    ASSERT_EQ(1, EVP_EncryptUpdate(ctx.get(), nullptr, &n, ad.data(), (int)ad.size()));
    CtxPtr copy = new_ctx();
    ASSERT_EQ(1, EVP_CIPHER_CTX_copy(copy.get(), ctx.get()));
    // Freeing the source before the copy goes on shows that the copy does not depend on the
    // source's memory.
    ctx.reset();
    Bytes out(50), tag(16);
    ASSERT_EQ(1, EVP_EncryptUpdate(copy.get(), out.data(), &n, pt.data(), 50));
    ASSERT_EQ(1, EVP_EncryptFinal_ex(copy.get(), out.data(), &n));
    ASSERT_EQ(1, get_octets(copy.get(), TSRN_CIPHER_PARAM_AEAD_TAG, tag.data(), 16));
    EXPECT_EQ(hex(want.out), hex(out));
    EXPECT_EQ(hex(want.tag), hex(tag));
}

} // namespace
