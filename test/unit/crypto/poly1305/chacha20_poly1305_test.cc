// ChaCha20-Poly1305 (RFC 8439 section 2.8) assembled here from the key
// stream and the authenticator, in the general form and in the short-record
// form with the XOR-pad helpers: RFC 8439 vectors and the Wycheproof file,
// under every runnable Poly1305 routine pair.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <tessarn/crypto.h>

#include "cap_override.h"
#include "crypto/chacha.h"
#include "crypto/poly1305.h"
#include "internal/cpucap.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Two digits make one byte, so an odd last digit is dropped and an empty string gives an empty
// vector. A pair that does not start with a number makes std::stoul throw.
Bytes hex_bytes(const std::string &s)
{
    Bytes out(s.size() / 2);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = static_cast<uint8_t>(std::stoul(s.substr(2 * i, 2), nullptr, 16));
    return out;
}

// The cipher's inputs as 32-bit words: ctr[0] is the block counter and ctr[1] to ctr[3] hold the
// 12-byte nonce.
struct Keys {
    uint32_t key[8], ctr[4];
};

// Copies 32 key bytes and 12 nonce bytes without looking at the sizes, so callers must have
// checked them. seal and open do so themselves; record_tag relies on its caller.
Keys words(const Bytes &key, const Bytes &nonce)
{
    Keys k;
    std::memcpy(k.key, key.data(), 32);
    // Counter 0 selects the block that yields the one-time Poly1305 key. Callers that go on to the
    // payload in a separate call set ctr[0] to 1 first.
    k.ctr[0] = 0;
    std::memcpy(k.ctr + 1, nonce.data(), 12);
    return k;
}

// Least significant byte first whatever the host's order: 114 is stored as 72 00 00 00 00 00 00 00
// in hex.
void put_le64(unsigned char *p, uint64_t v)
{
    for (int i = 0; i < 8; i++)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Tag over aad, pad16, ct, pad16 and the two lengths.
Bytes mac(const unsigned char polykey[32], const Bytes &aad, const unsigned char *ct, size_t n)
{
    static const unsigned char zeros[16] = {0};
    POLY1305_CTX ctx;
    Poly1305_Init(&ctx, polykey);
    Poly1305_Absorb(&ctx, aad.data(), aad.size());
    // The outer modulo turns a pad of 16 into none. 12 bytes of aad take 4 zeros, 16 bytes take
    // none, and empty aad adds no block at all.
    Poly1305_Absorb(&ctx, zeros, (16 - aad.size() % 16) % 16);
    Poly1305_Absorb(&ctx, ct, n);
    Poly1305_Absorb(&ctx, zeros, (16 - n % 16) % 16);
    unsigned char lens[16];
    // The lengths count the real bytes, not the padding, so inputs that differ only in trailing
    // zeros still get different final blocks.
    put_le64(lens, aad.size());
    put_le64(lens + 8, n);
    Poly1305_Absorb(&ctx, lens, 16);
    Bytes tag(16);
    Poly1305_Finish(&ctx, tag.data());
    return tag;
}

// General form: block 0 keys Poly1305, the payload runs from block 1.
// Refuses nonces other than 12 bytes and payloads over the counter's range.
bool seal(const Bytes &key, const Bytes &nonce, const Bytes &aad, const Bytes &pt, Bytes &ct,
          Bytes &tag, uint64_t claimed_len = 0)
{
    if (key.size() != 32 || nonce.size() != 12)
        return false;
    // claimed_len stands in for the payload size in this check alone, which lets a test probe the
    // limit without allocating gigabytes. Zero means the real size is used.
    if (!chacha20_poly1305_len_ok(0, claimed_len ? claimed_len : pt.size()))
        return false;
    Keys k = words(key, nonce);
    // XORing zeros in place leaves the bare key stream. A whole block is produced, but mac reads
    // only its first 32 bytes.
    unsigned char polykey[64] = {0};
    chacha20_xor_keystream(polykey, polykey, 64, k.key, k.ctr);
    k.ctr[0] = 1;
    ct.resize(pt.size());
    chacha20_xor_keystream(ct.data(), pt.data(), pt.size(), k.key, k.ctr);
    // The tag covers the ciphertext, so this has to follow the encryption.
    tag = mac(polykey, aad, ct.data(), ct.size());
    TESSARN_wipe(polykey, sizeof(polykey));
    return true;
}

// Checks the tag before decrypting: on any refusal pt is left as it was. The tag must be exactly
// 16 bytes because the comparison below reads that many.
bool open(const Bytes &key, const Bytes &nonce, const Bytes &aad, const Bytes &ct,
          const Bytes &tag, Bytes &pt)
{
    if (key.size() != 32 || nonce.size() != 12 || tag.size() != 16 ||
        !chacha20_poly1305_len_ok(0, ct.size()))
        return false;
    Keys k = words(key, nonce);
    unsigned char polykey[64] = {0};
    chacha20_xor_keystream(polykey, polykey, 64, k.key, k.ctr);
    const Bytes want = mac(polykey, aad, ct.data(), ct.size());
    TESSARN_wipe(polykey, sizeof(polykey));
    // CRYPTO_memcmp takes the same time wherever the first difference lies, unlike memcmp.
    if (CRYPTO_memcmp(want.data(), tag.data(), 16) != 0)
        return false;
    k.ctr[0] = 1;
    pt.resize(ct.size());
    chacha20_xor_keystream(pt.data(), ct.data(), ct.size(), k.key, k.ctr);
    return true;
}

// Short-record form (1 to 192 bytes): one key-stream call gives the
// Poly1305 key and the payload's key stream; the XOR-pad helper leaves the
// padded ciphertext in place for a single absorb of aad block, ciphertext
// and lengths.
Bytes record_tag(const Bytes &key, const Bytes &nonce, const Bytes &aad, const Bytes &in, Bytes &out,
                 bool decrypt)
{
    // Neither n nor the aad size is checked here. More than 192 payload bytes would overrun buf
    // and more than 16 of aad would spill into the key stream, so the caller filters both.
    const size_t n = in.size();
    // Room for the aad staging block, four key-stream blocks and the lengths: 16 + 256 + 16 = 288
    // bytes. At n = 192 the ciphertext ends at offset 272 and the lengths fill the last 16.
    alignas(16) unsigned char buf[16 + 64 * 4 + 16];
    unsigned char *ks = buf + 16;
    // One block for the key plus the payload rounded up: n = 1 and n = 64 need 2 blocks, 65 needs
    // 3 and 192 needs 4.
    const size_t blocks = 1 + (n + 63) / 64;
    std::memset(ks, 0, 64 * blocks);
    Keys k = words(key, nonce);
    chacha20_xor_keystream(ks, ks, 64 * blocks, k.key, k.ctr);
    unsigned char polykey[32];
    std::memcpy(polykey, ks, 32);

    // aad (at most 16 bytes in these cases) padded into the block before
    // the ciphertext.
    std::memset(buf, 0, 16);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!aad.empty())
        std::memcpy(buf, aad.data(), aad.size());
    // The last 16 bytes of block 0 are not part of the Poly1305 key, so the aad block can go
    // there, directly in front of the payload's key stream at ks + 64.
    unsigned char *pad = ks + 64 - 16;
    std::memcpy(pad, buf, 16);
    out.resize(n);
    // Both helpers leave ciphertext where the key stream was: encryption its output, decryption
    // its input. They zero-fill to a multiple of 16 and return that end, so n = 114 gives pad + 16
    // + 128.
    unsigned char *end = decrypt ? keystream_xor_pad_decrypt(out.data(), in.data(), pad + 16, n)
                                 : keystream_xor_pad_encrypt(out.data(), in.data(), pad + 16, n);
    put_le64(end, aad.size());
    put_le64(end + 8, n);
    POLY1305_CTX ctx;
    Poly1305_Init(&ctx, polykey);
    const unsigned char *start = aad.empty() ? pad + 16 : pad; // pad16 of nothing is nothing
    // With 12 bytes of aad and n = 114 this is 16 + 128 + 16 = 160 bytes in one call.
    Poly1305_Absorb(&ctx, start, static_cast<size_t>(end + 16 - start));
    Bytes tag(16);
    Poly1305_Finish(&ctx, tag.data());
    // buf can still hold key stream, including the Poly1305 key at the start of block 0.
    TESSARN_wipe(buf, sizeof(buf));
    TESSARN_wipe(polykey, sizeof(polykey));
    return tag;
}

// ct and tag are the expected results. With valid false, the same ct and tag must be refused.
struct Case {
    std::string name;
    Bytes key, nonce, aad, msg, ct, tag;
    bool valid;
};

// Runs a case through the general form both ways and, where the sizes allow, through the record
// form as well.
void check(const Case &c)
{
    Bytes ct, tag, pt;
    const bool sealed = seal(c.key, c.nonce, c.aad, c.msg, ct, tag);
    // For an invalid case the outcome of seal is ignored: its tag may be a deliberately wrong one,
    // or its nonce a size that seal refuses.
    if (c.valid) {
        ASSERT_TRUE(sealed) << c.name;
        EXPECT_EQ(ct, c.ct) << c.name;
        EXPECT_EQ(tag, c.tag) << c.name;
    }
    const bool opened = open(c.key, c.nonce, c.aad, c.ct, c.tag, pt);
    EXPECT_EQ(opened, c.valid) << c.name;
    if (c.valid) {
        EXPECT_EQ(pt, c.msg) << c.name;
    }
    // These are the limits record_tag depends on. The decrypting call passes c.ct, so ct and msg
    // must be equally long for the bound on msg to cover it.
    if (c.nonce.size() == 12 && c.msg.size() >= 1 && c.msg.size() <= 192 && c.aad.size() <= 16) {
        Bytes out;
        if (c.valid) {
            EXPECT_EQ(record_tag(c.key, c.nonce, c.aad, c.msg, out, false), c.tag) << c.name;
            EXPECT_EQ(out, c.ct) << c.name;
        }
        // The record form has no verdict of its own, so the recomputed tag is compared here; for
        // an invalid case it must differ.
        const bool tag_ok = record_tag(c.key, c.nonce, c.aad, c.ct, out, true) == c.tag;
        EXPECT_EQ(tag_ok, c.valid) << c.name << " record form";
    }
}

std::vector<Case> wycheproof()
{
    std::ifstream f(TESSARN_TEST_VECTORS_DIR "/wycheproof/chacha20_poly1305_test.json");
    // A fatal ASSERT cannot be used in a function that returns a value. If the file is missing,
    // the parse below throws instead.
    EXPECT_TRUE(f.good());
    nlohmann::json j;
    f >> j;
    std::vector<Case> out;
    for (const auto &g : j["testGroups"])
        for (const auto &t : g["tests"])
            out.push_back({"tcId " + std::to_string(t["tcId"].get<int>()), hex_bytes(t["key"]),
                           hex_bytes(t["iv"]), hex_bytes(t["aad"]), hex_bytes(t["msg"]), hex_bytes(t["ct"]),
                           hex_bytes(t["tag"]), t["result"] == "valid"});
    return out;
}

// An index into the capability words and a bit number within that word.
struct CapBit {
    int word, bit;
};

// Runs body under each runnable Poly1305 routine pair.
template <class F>
void for_each_pair(F body)
{
    // Each entry lists bits to hide. Bits are only cleared, never set, so no entry can select a
    // routine the processor lacks; on a lesser machine several entries simply run the same code.
    const std::vector<std::pair<const char *, std::vector<CapBit>>> pairs = {
        {"scalar", {{1, 28}, {2, 5}, {2, 16}}}, {"avx", {{2, 5}, {2, 16}}}, {"as probed", {}}};
    for (const auto &p : pairs) {
        SCOPED_TRACE(p.first);
        // Must outlive body, since some routines consult the capability bits on every call.
        // Declared inside the loop so that each entry has its own scope.
        TsrnCapScope scope;
        for (const auto &b : p.second)
            scope.clear(b.word, b.bit);
        body();
    }
}

TEST(ChaCha20Poly1305, Wycheproof)
{
    const auto cases = wycheproof();
    // Without a minimum count, a file that parses but holds no cases would let the loops pass
    // without testing anything.
    ASSERT_GT(cases.size(), 300u);
    for_each_pair([&] {
        for (const auto &c : cases)
            check(c);
    });
}

TEST(ChaCha20Poly1305, Rfc8439)
{
    const std::string pt_282 =
        "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
        "future, sunscreen would be it.";
    const Case rfc_282{
        "2.8.2",
        hex_bytes("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f"),
        hex_bytes("070000004041424344454647"),
        hex_bytes("50515253c0c1c2c3c4c5c6c7"),
        Bytes(pt_282.begin(), pt_282.end()),
        hex_bytes("d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca967"
              "1282fafb69da92728b1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b"
              "58fab324e4fad675945585808b4831d7bc3ff4def08e4b7a9de576d26586cec64b6116"),
        hex_bytes("1ae10b594f09e26a7e902ecbd0600691"),
        true};
    // At 265 bytes this is beyond the record form, and only the start of its plaintext is given
    // here, so it goes straight to open and not through check.
    const Bytes a5_ct = hex_bytes(
        "64a0861575861af460f062c79be643bd5e805cfd345cf389f108670ac76c8cb24c6cfc18755d43eea09ee94e"
        "382d26b0bdb7b73c321b0100d4f03b7f355894cf332f830e710b97ce98c8a84abd0b948114ad176e008d33bd"
        "60f982b1ff37c8559797a06ef4f0ef61c186324e2b3506383606907b6a7c02b0f9f6157b53c867e4b9166c76"
        "7b804d46a59b5216cde7a4e99040c5a40433225ee282a1b0a06c523eaf4534d7f83fa1155b0047718cbc546a"
        "0d072b04b3564eea1b422273f548271a0bb2316053fa76991955ebd63159434ecebb4e466dae5a1073a67276"
        "27097a1049e617d91d361094fa68f0ff77987130305beaba2eda04df997b714d6c6f2c29a6ad5cb4022b0270"
        "9b");
    for_each_pair([&] {
        check(rfc_282);
        Bytes pt;
        ASSERT_TRUE(open(hex_bytes("1c9240a5eb55d38af333888604f6b5f0473917c1402b80099dca5cbc207075c0"),
                         hex_bytes("000000000102030405060708"), hex_bytes("f33388860000000000004e91"), a5_ct,
                         hex_bytes("eead9d67890cbb22392336fea1851f38"), pt));
        const std::string head = "Internet-Drafts are draft documents valid for a maximum of six "
                                 "months and may be updated, replaced, or obsoleted by other "
                                 "documents at any time.";
        EXPECT_EQ(std::string(pt.begin(), pt.begin() + static_cast<long>(head.size())), head);
    });

    // 2.6.2: the one-time key is the first half of block 0.
    Keys k = words(hex_bytes("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f"),
                   hex_bytes("000000000001020304050607"));
    unsigned char block0[64] = {0};
    // Only the cipher runs here, so this stays outside for_each_pair.
    chacha20_xor_keystream(block0, block0, 64, k.key, k.ctr);
    EXPECT_EQ(Bytes(block0, block0 + 32),
              hex_bytes("8ad5a08b905f81cc815040274ab29471a833b637e3fd0da508dbb8e2fdd1a646"));
}

// A message may use blocks 1 to 2^32 - 1: the construction refuses a
// payload that would run the 32-bit counter into the nonce.
TEST(ChaCha20Poly1305, RefusesPayloadBeyondCounterRange)
{
    const Bytes key(32, 1), nonce(12, 2), aad, pt(10, 3);
    Bytes ct, tag;
    // pt is just ten bytes; the limit is reached through claimed_len. The exact maximum must pass
    // and one byte more must fail.
    EXPECT_TRUE(seal(key, nonce, aad, pt, ct, tag, CHACHA20_POLY1305_MAX_PAYLOAD));
    EXPECT_FALSE(seal(key, nonce, aad, pt, ct, tag, CHACHA20_POLY1305_MAX_PAYLOAD + 1));
}

// The one-pass routines against the key stream and the authenticator run
// one after the other: every length to 1024 and some longer, both
// directions, an accumulator carried in from earlier blocks (none, in base
// 2^64, in vector form), a counter that wraps, in place and at odd
// addresses; the bytes past the whole blocks stay untouched.
TEST(ChaCha20Poly1305, OnePassMatchesTwoPasses)
{
    struct Pass {
        const char *name;
        chacha20_poly1305_pass_fn fn;
        bool runnable;
    };
    // The two AVX-512 entries share this condition. The chosen entry is always run because it may
    // decline by returning 0.
    const bool avx512 = tsrn_cap_avx2() && tsrn_cap_avx512f() && tsrn_cap_avx512vl();
    const Pass passes[] = {
        {"avx2", chacha20_poly1305_pass_avx2, tsrn_cap_avx2() != 0},
        {"avx512", chacha20_poly1305_pass_avx512, avx512},
        {"avx512vl", chacha20_poly1305_pass_avx512vl, avx512},
        {"chosen", chacha20_poly1305_pass, true},
    };
    std::vector<size_t> lens;
    for (size_t n = 0; n <= 1024; n++)
        lens.push_back(n);
    for (size_t n : {1536, 2048 + 64 * 3, 4096 + 17, 9000})
        lens.push_back(n);
    std::mt19937_64 rng(77);
    auto random_fill = [&](unsigned char *p, size_t n) {
        for (size_t i = 0; i < n; i++)
            p[i] = static_cast<unsigned char>(rng());
    };
    const unsigned char tail[5] = {1, 2, 3, 4, 5};
    for (const auto &p : passes) {
        if (!p.runnable)
            continue;
        for (size_t len : lens)
            for (int decrypt = 0; decrypt < 2; decrypt++) {
                SCOPED_TRACE(testing::Message() << p.name << " len " << len << " decrypt " << decrypt);
                // Earlier lengths are multiples of 16, so Poly1305_Absorb holds back no partial
                // block that the pass, given only block_state, would miss. Everything derives from
                // len: 100 gives prior 112, offset 2 and in place.
                const size_t priors[] = {0, 112, 256}, prior = priors[len % 3], off = len % 7;
                const bool in_place = (len / 3) % 2 == 1;
                unsigned char polykey[32];
                uint32_t key[8], ctr[4];
                random_fill(polykey, sizeof(polykey));
                random_fill(reinterpret_cast<unsigned char *>(key), sizeof(key));
                random_fill(reinterpret_cast<unsigned char *>(ctr), sizeof(ctr));
                // Starts just below the wrap. For len 640 the counter begins at 0xfffffffe and ten
                // blocks take it to 8.
                if (len % 5 == 0)
                    ctr[0] = 0xfffffffeu - static_cast<uint32_t>(len % 8);
                Bytes aad(prior), in(len + off), out(len + off, 0xa5);
                random_fill(aad.data(), prior);
                random_fill(in.data(), in.size());

                Bytes want(len);
                // The reference has to be computed before the pass, which may overwrite the input
                // in place.
                chacha20_xor_keystream_scalar(want.data(), in.data() + off, len, key, ctr);
                // The pass handles whole 64-byte blocks only: 100 gives 64, and 63 gives 0.
                const size_t whole = len & ~static_cast<size_t>(63);
                POLY1305_CTX ref, got;
                Poly1305_Init(&ref, polykey);
                Poly1305_Absorb(&ref, aad.data(), prior);
                Poly1305_Absorb(&ref, decrypt ? in.data() + off : want.data(), whole);
                Poly1305_Absorb(&ref, tail, sizeof(tail));
                Poly1305_Init(&got, polykey);
                Poly1305_Absorb(&got, aad.data(), prior);

                unsigned char *dst = in_place ? in.data() + off : out.data() + off;
                // What the tail must still hold afterwards: input bytes when in place, the 0xa5
                // fill otherwise.
                const Bytes before(dst, dst + len);
                uint32_t c[4];
                std::memcpy(c, ctr, sizeof(c));
                const uint64_t done = p.fn(dst, in.data() + off, len, key, c, got.block_state, decrypt);
                // Zero with blocks to do means the routine declined, which only the chosen entry
                // may do. With no whole block, zero is the right answer and the checks below still
                // apply.
                if (done == 0 && whole != 0) {
                    EXPECT_EQ(std::string(p.name), "chosen"); // no one-pass routine here
                    continue;
                }
                ASSERT_EQ(done, whole);
                EXPECT_EQ(c[0], ctr[0] + static_cast<uint32_t>(whole / 64));
                // A wrapping counter must not carry into the nonce words.
                EXPECT_EQ(0, std::memcmp(c + 1, ctr + 1, 12));
                EXPECT_EQ(Bytes(dst, dst + whole), Bytes(want.begin(), want.begin() + static_cast<long>(whole)));
                EXPECT_EQ(Bytes(dst + whole, dst + len), Bytes(before.begin() + static_cast<long>(whole), before.end()));
                // Five more bytes show that the state left by the pass can be continued, not
                // merely finished.
                Poly1305_Absorb(&got, tail, sizeof(tail));
                unsigned char t1[16], t2[16];
                Poly1305_Finish(&ref, t1);
                Poly1305_Finish(&got, t2);
                EXPECT_EQ(Bytes(t1, t1 + 16), Bytes(t2, t2 + 16));
            }
    }
}

// One message through the one-pass routine in two calls, cut at block
// multiples around the pass size (the second call picks up the counter and
// the accumulator the first left), in place and apart, both directions.
TEST(ChaCha20Poly1305, OnePassInPieces)
{
    if (!chacha20_poly1305_one_pass())
        GTEST_SKIP() << "no one-pass routine on this processor";
    std::mt19937_64 rng(91);
    // 2240 bytes, or 35 blocks, so that every cut below leaves whole blocks on both sides and
    // neither call has a tail.
    const size_t len = 2048 + 64 * 3;
    Bytes msg(len + 3);
    for (auto &b : msg)
        b = static_cast<uint8_t>(rng());
    unsigned char polykey[32];
    uint32_t key[8], ctr[4];
    for (auto &b : polykey)
        b = static_cast<unsigned char>(rng());
    for (auto &w : key)
        w = static_cast<uint32_t>(rng());
    for (auto &w : ctr)
        w = static_cast<uint32_t>(rng());
    const unsigned char *in = msg.data() + 3; // odd address
    Bytes want(len);
    chacha20_xor_keystream_scalar(want.data(), in, len, key, ctr);
    for (int decrypt = 0; decrypt < 2; decrypt++)
        for (size_t cut : {64, 448, 512, 576, 960, 1024, 1088, 1536, 2048})
            for (bool in_place : {false, true}) {
                SCOPED_TRACE(testing::Message() << "decrypt " << decrypt << " cut " << cut << " in place " << in_place);
                POLY1305_CTX ref, got;
                Poly1305_Init(&ref, polykey);
                Poly1305_Absorb(&ref, decrypt ? in : want.data(), len);
                Poly1305_Init(&got, polykey);
                // A fresh copy each round, because the in-place variant destroys its source.
                Bytes src(in, in + len), out(len);
                unsigned char *dst = in_place ? src.data() : out.data();
                uint32_t c[4];
                std::memcpy(c, ctr, sizeof(c));
                ASSERT_EQ(chacha20_poly1305_pass(dst, src.data(), cut, key, c, got.block_state, decrypt), cut);
                // c and got.block_state are passed on untouched; resetting either would break the
                // key stream or the tag.
                ASSERT_EQ(chacha20_poly1305_pass(dst + cut, src.data() + cut, len - cut, key, c, got.block_state, decrypt),
                          len - cut);
                EXPECT_EQ(c[0], ctr[0] + static_cast<uint32_t>(len / 64));
                EXPECT_EQ(Bytes(dst, dst + len), want);
                unsigned char t1[16], t2[16];
                Poly1305_Finish(&ref, t1);
                Poly1305_Finish(&got, t2);
                EXPECT_EQ(Bytes(t1, t1 + 16), Bytes(t2, t2 + 16));
            }
}

}  // namespace
