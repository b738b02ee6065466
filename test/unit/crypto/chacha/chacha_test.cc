// ChaCha20 key stream: RFC 8439 vectors on every variant, every variant
// against the portable one over all lengths of interest, splits, in-place
// use, counter wrap, the per-call choice under forced capabilities, and
// random cases against libsodium.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cap_override.h"
#include "crypto/chacha.h"
#include "guard_page.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Blanks and newlines may stand between byte pairs but not inside one. A character that is not hex
// makes std::stoul throw when it starts a pair.
Bytes unhex(const std::string &s)
{
    Bytes out;
    // Testing i + 1 against the size keeps an empty string from underflowing the unsigned length,
    // and drops a lone trailing digit.
    for (size_t i = 0; i + 1 < s.size();) {
        if (s[i] == ' ' || s[i] == '\n') {
            i++;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// Position of a processor feature in the capability words: kAvx2{2, 5} is bit 5 of word 2.
struct Bit {
    int word, bit;
};
const Bit kSsse3{1, 9}, kXop{1, 11}, kMovbe{1, 22}, kXsave{1, 26}, kAvx2{2, 5}, kAvx512f{2, 16},
    kAvx512vl{2, 31};

// Reads the capability words afresh at each call, so inside a TsrnCapScope it reflects the forced
// state. Block0EntryUnderForcedCapabilities relies on that.
bool has(const Bit &b) { return (tsrn_cpucap()[b.word] >> b.bit) & 1; }

// A processor variant of a routine and the capabilities it needs.
template <class Fn>
struct VariantOf {
    const char *name;
    Fn fn;
    // All of these must be present; an empty list means the variant runs on any machine the test
    // is built for.
    std::vector<Bit> needs;
};
using Variant = VariantOf<chacha20_keystream_fn>;

// The names also become parameterised test names, so each must be unique and made of letters,
// digits and underscores.
const Variant kVariants[] = {
    {"scalar", chacha20_xor_keystream_scalar, {}},
    {"ssse3", chacha20_xor_keystream_ssse3, {kSsse3}},
    {"ssse3_x2", chacha20_xor_keystream_ssse3_x2, {kSsse3}},
    {"ssse3_x4", chacha20_xor_keystream_ssse3_x4, {kSsse3}},
    {"xop_x4", chacha20_xor_keystream_xop_x4, {kXop}},
    {"avx2_x2", chacha20_xor_keystream_avx2_x2, {kAvx2}},
    {"avx2_x4", chacha20_xor_keystream_avx2_x4, {kAvx2}},
    {"avx2_x8", chacha20_xor_keystream_avx2_x8, {kAvx2}},
    {"avx512_x4", chacha20_xor_keystream_avx512_x4, {kAvx512f}},
    {"avx512_x16", chacha20_xor_keystream_avx512_x16, {kAvx512f}},
    {"avx512vl_x2", chacha20_xor_keystream_avx512vl_x2, {kAvx512f, kAvx512vl}},
    {"avx512vl_x8", chacha20_xor_keystream_avx512vl_x8, {kAvx512f, kAvx512vl}},
};

// Must be checked before calling a variant, because executing an instruction set the processor
// lacks ends the whole test program.
template <class Fn>
bool runnable(const VariantOf<Fn> &v)
{
    for (const auto &b : v.needs)
        if (!has(b))
            return false;
    return true;
}

// memcpy loads words in host order, which on x86 is the little-endian order ChaCha20 defines: key
// bytes 00 01 02 03 give k[0] = 0x03020100.
void key_words(const Bytes &key, uint32_t k[8])
{
    for (int i = 0; i < 8; i++)
        std::memcpy(&k[i], key.data() + 4 * i, 4);
}

// Counter block: the block counter, then the 12-byte nonce as three words.
void counter_words(uint32_t ctr, const Bytes &nonce, uint32_t c[4])
{
    // The counter is already a number and goes in directly, while the nonce is loaded as bytes: 00
    // 00 00 09 becomes c[1] = 0x09000000.
    c[0] = ctr;
    for (int i = 0; i < 3; i++)
        std::memcpy(&c[1 + i], nonce.data() + 4 * i, 4);
}

// One call over a fresh output buffer of the input's size, starting at block ctr.
Bytes run(chacha20_keystream_fn fn, const Bytes &key, const Bytes &nonce, uint32_t ctr,
          const Bytes &in)
{
    uint32_t k[8], c[4];
    key_words(key, k);
    counter_words(ctr, nonce, c);
    Bytes out(in.size());
    fn(out.data(), in.data(), in.size(), k, c);
    return out;
}

// Values wrap modulo 256; seq(0, 32) is the key 00 01 ... 1f used by the section 2 vectors.
Bytes seq(uint8_t first, size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>(first + i);
    return b;
}

// Copies up to the terminating NUL but not the NUL itself, so the length equals that of the
// printed text.
Bytes text(const char *s) { return Bytes(s, s + std::strlen(s)); }

// One published case. counter is the number of the first block, and where in is all zeros, out is
// the bare key stream.
struct Rfc {
    const char *name;
    Bytes key, nonce;
    uint32_t counter;
    Bytes in, out;
};

std::vector<Rfc> rfc_cases()
{
    const Bytes z32(32, 0), z12(12, 0);
    Bytes k1(32, 0);
    k1[31] = 1;
    Bytes kff(32, 0);
    kff[1] = 0xff;
    Bytes n2(12, 0);
    n2[11] = 2;
    const char *jabberwock = "'Twas brillig, and the slithy toves\nDid gyre and gimble in the "
                             "wabe:\nAll mimsy were the borogoves,\nAnd the mome raths outgrabe.";
    // RfcBlocksZeroAndOne picks A.1 #1 and #2 by position, as entries 2 and 3, so new cases belong
    // at the end.
    return {
        {"2.3.2 block", seq(0, 32), unhex("000000090000004a00000000"), 1, Bytes(64, 0),
         unhex("10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4e"
               "d2826446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e")},
        {"2.4.2 encryption", seq(0, 32), unhex("000000000000004a00000000"), 1,
         text("Ladies and Gentlemen of the class of '99: If I could offer you only one tip "
              "for the future, sunscreen would be it."),
         unhex("6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0b"
               "f91b65c5524733ab8f593dabcd62b3571639d624e65152ab8f530c359f0861d8"
               "07ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab7793736"
               "5af90bbf74a35be6b40b8eedf2785e42874d")},
        {"A.1 #1", z32, z12, 0, Bytes(64, 0),
         unhex("76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"
               "da41597c5157488d7724e03fb8d84a376a43b8f41518a11cc387b669b2ee6586")},
        {"A.1 #2", z32, z12, 1, Bytes(64, 0),
         unhex("9f07e7be5551387a98ba977c732d080dcb0f29a048e3656912c6533e32ee7aed"
               "29b721769ce64e43d57133b074d839d531ed1f28510afb45ace10a1f4b794d6f")},
        {"A.1 #3", k1, z12, 1, Bytes(64, 0),
         unhex("3aeb5224ecf849929b9d828db1ced4dd832025e8018b8160b82284f3c949aa5a"
               "8eca00bbb4a73bdad192b5c42f73f2fd4e273644c8b36125a64addeb006c13a0")},
        {"A.1 #4", kff, z12, 2, Bytes(64, 0),
         unhex("72d54dfbf12ec44b362692df94137f328fea8da73990265ec1bbbea1ae9af0ca"
               "13b25aa26cb4a648cb9b9d1be65b2c0924a66c54d545ec1b7374f4872e99f096")},
        {"A.1 #5", z32, n2, 0, Bytes(64, 0),
         unhex("c2c64d378cd536374ae204b9ef933fcd1a8b2288b3dfa49672ab765b54ee27c7"
               "8a970e0e955c14f3a88e741b97c286f75f8fc299e8148362fa198a39531bed6d")},
        {"A.2 #3", unhex("1c9240a5eb55d38af333888604f6b5f0473917c1402b80099dca5cbc207075c0"), n2,
         42, text(jabberwock),
         unhex("62e6347f95ed87a45ffae7426f27a1df5fb69110044c0d73118effa95b01e5cf"
               "166d3df2d721caf9b21e5fb14c616871fd84c54f9d65b283196c7fe4f60553eb"
               "f39c6402c42234e32a356b3e764312a61a5532055716ead6962568f87d3f3f77"
               "04c6a8d1bcd1bf4d50d6154b6da731b187b58dfd728afa36757a797ac188d1")},
    };
}

TEST(ChaCha20, RfcVectorsOnEveryVariant)
{
    // Unrunnable variants are passed over one by one, so a machine without AVX-512 still checks
    // the others; the scalar entry needs nothing and is checked everywhere.
    for (const auto &v : kVariants) {
        if (!runnable(v))
            continue;
        for (const auto &c : rfc_cases())
            EXPECT_EQ(run(v.fn, c.key, c.nonce, c.counter, c.in), c.out) << v.name << " " << c.name;
    }
}

// Lengths around every pass size and choice threshold.
std::vector<size_t> lengths_of_interest()
{
    std::vector<size_t> l;
    // Going past 1024, the size of sixteen blocks, covers every tail length after a full 16-block
    // pass up to 76 bytes.
    for (size_t i = 0; i <= 1100; i++)
        l.push_back(i);
    for (size_t b : {1500, 2047, 2048, 2049, 3000, 4096 + 17})
        l.push_back(b);
    return l;
}

// Runs fn with input and output at the end of guarded pages, so any access
// past len faults; the scratch around out must be left as it was.
Bytes run_guarded(chacha20_keystream_fn fn, const uint32_t k[8], const uint32_t c[4],
                  const Bytes &in)
{
    // Separate buffers for input and output, so an overlong read and an overlong write are each
    // caught.
    GuardedBuffer gin(in.size()), gout(in.size());
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!in.empty())
        std::memcpy(gin.data(), in.data(), in.size());
    // The filler makes output bytes that fn failed to write differ from the expected text, except
    // where that byte happens to be 0xa5.
    std::memset(gout.data(), 0xa5, in.size());
    fn(gout.data(), gin.data(), in.size(), k, c);
    return Bytes(gout.data(), gout.data() + in.size());
}

// Draws one rng value per byte, so with a fixed seed the data depends on the order of calls;
// adding a call earlier in a test changes all later inputs.
Bytes random_bytes(std::mt19937_64 &rng, size_t n)
{
    Bytes b(n);
    for (auto &v : b)
        v = static_cast<uint8_t>(rng());
    return b;
}

// Fills all four counter words, so the starting block number is arbitrary as well as the nonce.
void random_words(std::mt19937_64 &rng, uint32_t k[8], uint32_t c[4])
{
    for (int i = 0; i < 8; i++)
        k[i] = static_cast<uint32_t>(rng());
    for (int i = 0; i < 4; i++)
        c[i] = static_cast<uint32_t>(rng());
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave only the helper and the test body would go on. Use it as a statement of its own, since a
// following else would bind to its if.
#define SKIP_UNLESS_RUNNABLE(v)                                                                    \
    if (!runnable(v))                                                                              \
    GTEST_SKIP() << (v).name << " needs processor features this machine lacks"

// Gives each variant its own test, so one that cannot run is reported as skipped instead of
// vanishing.
class Variants : public ::testing::TestWithParam<Variant> {};

TEST_P(Variants, MatchesPortableForAllLengths)
{
    const Variant &v = GetParam();
    SKIP_UNLESS_RUNNABLE(v);
    std::mt19937_64 rng(7);
    uint32_t k[8], c[4];
    random_words(rng, k, c);
    // Copies taken before the first call; comparing them at the end shows whether a variant
    // advanced the counter or changed the key in the caller's arrays.
    uint32_t kc[8], cc[4];
    std::memcpy(kc, k, sizeof(k));
    std::memcpy(cc, c, sizeof(c));
    // Longer than the largest length tested, 4096 + 17 = 4113, so each input is a prefix of it.
    const Bytes big = random_bytes(rng, 5000);
    for (size_t len : lengths_of_interest()) {
        Bytes in(big.begin(), big.begin() + static_cast<long>(len));
        Bytes want(len);
        // The scalar routine is the reference, so for the scalar variant this checks only memory
        // bounds and repeatability; its values rest on the RFC vectors.
        chacha20_xor_keystream_scalar(want.data(), in.data(), len, k, c);
        ASSERT_EQ(run_guarded(v.fn, k, c, in), want) << v.name << " len " << len;
    }
    // Key and counter arrays are read only.
    EXPECT_EQ(0, std::memcmp(k, kc, sizeof(k)));
    EXPECT_EQ(0, std::memcmp(c, cc, sizeof(c)));
}

TEST_P(Variants, InPlaceSplitsAndCounterWrap)
{
    const Variant &v = GetParam();
    SKIP_UNLESS_RUNNABLE(v);
    std::mt19937_64 rng(11);
    uint32_t k[8], c[4];
    random_words(rng, k, c);
    const Bytes msg = random_bytes(rng, 2100);
    Bytes whole(msg.size());
    // The one-call scalar result that both the in-place run and every split below must reproduce.
    chacha20_xor_keystream_scalar(whole.data(), msg.data(), msg.size(), k, c);

    // In place.
    Bytes buf = msg;
    v.fn(buf.data(), buf.data(), buf.size(), k, c);
    EXPECT_EQ(buf, whole) << v.name;

    // Split at multiples of 64, the second call with the counter advanced.
    for (size_t blocks : {1, 2, 3, 4, 7, 8, 9, 16, 17, 31}) {
        // The largest cut is 64 * 31 = 1984, which still leaves 116 bytes of the 2100 for the
        // second call.
        size_t cut = 64 * blocks;
        Bytes out(msg.size());
        v.fn(out.data(), msg.data(), cut, k, c);
        // A call does not write the counter back, so the caller adds the blocks consumed. This
        // holds only for cuts at whole blocks: the unused key stream of a partial block is not
        // kept. The sum wraps modulo 2^32, as the routine's own counter does.
        uint32_t c2[4] = {c[0] + static_cast<uint32_t>(blocks), c[1], c[2], c[3]};
        v.fn(out.data() + cut, msg.data() + cut, msg.size() - cut, k, c2);
        EXPECT_EQ(out, whole) << v.name << " cut " << cut;
    }

    // Word 0 wraps to 0 inside a call without touching words 1 to 3.
    for (uint32_t start : {0xffffffffu, 0xfffffff0u}) {
        // From 0xffffffff the second block already has counter 0. From 0xfffffff0 the wrap comes
        // after 16 blocks, so 128 bytes stop short of it while 1100 bytes, 18 blocks, end with
        // counters 0 and 1.
        for (size_t len : {128u, 1100u}) {
            uint32_t cw[4] = {start, c[1], c[2], c[3]};
            Bytes in(len, 0), got(len), want(len);
            v.fn(got.data(), in.data(), len, k, cw);
            // The reference makes one call per block with its counter worked out here, so it does
            // not depend on how the scalar routine handles a wrap inside a call.
            for (size_t b = 0; 64 * b < len; b++) {
                uint32_t cb[4] = {start + static_cast<uint32_t>(b), c[1], c[2], c[3]};
                // in.data() needs no offset because the input is all zeros. The final call is
                // shorter: for 1100 bytes it covers 1100 - 1088 = 12.
                chacha20_xor_keystream_scalar(want.data() + 64 * b, in.data(), std::min<size_t>(64, len - 64 * b), k, cb);
            }
            EXPECT_EQ(got, want) << v.name << " start " << start << " len " << len;
            EXPECT_EQ(cw[0], start);
            EXPECT_EQ(cw[1], c[1]);
        }
    }

    // len 0 writes nothing.
    uint8_t sentinel = 0x5a;
    // One byte of output is enough: any store at the start of the buffer would change it.
    v.fn(&sentinel, msg.data(), 0, k, c);
    EXPECT_EQ(sentinel, 0x5a);
}

INSTANTIATE_TEST_SUITE_P(ChaCha20, Variants, ::testing::ValuesIn(kVariants),
                         [](const auto &info) { return std::string(info.param.name); });

// The entry point under every capability combination it distinguishes:
// each choice must give the portable key stream for lengths on both sides
// of its thresholds.
TEST(ChaCha20, EntryUnderForcedCapabilities)
{
    struct Forced {
        const char *name;
        // Applied before set, so a bit listed in both would end up on.
        std::vector<Bit> clear;
        std::vector<Bit> set; // only bits whose code paths the machine runs
    };
    // The row with AVX2 but no SSSE3 is there because the entry point must not take one bit as
    // implying the other. The last row leaves the machine's own bits untouched.
    const std::vector<Forced> cases = {
        {"portable", {kSsse3, kXop, kAvx2, kAvx512f, kAvx512vl}, {}},
        {"ssse3 only", {kXop, kAvx2, kAvx512f, kAvx512vl}, {}},
        {"ssse3 movbe no xsave", {kXop, kAvx2, kAvx512f, kAvx512vl, kXsave}, {kMovbe}},
        {"ssse3 xsave", {kXop, kAvx2, kAvx512f, kAvx512vl, kMovbe}, {kXsave}},
        {"avx2", {kXop, kAvx512f, kAvx512vl}, {}},
        {"avx2 without ssse3", {kSsse3, kXop, kAvx512f, kAvx512vl}, {}},
        {"as probed", {}, {}},
    };
    std::mt19937_64 rng(3);
    uint32_t k[8], c[4];
    random_words(rng, k, c);
    const Bytes in = random_bytes(rng, 1100);
    for (const auto &f : cases) {
        TsrnCapScope scope;
        for (const auto &b : f.clear)
            scope.clear(b.word, b.bit);
        for (const auto &b : f.set)
            TESSARN_ia32cap[b.word] |= 1u << b.bit;
        // Values come in groups just below, at and above 64, 128, 192, 256 and 512, where a wrong
        // comparison in the choice would send a length to the wrong routine.
        for (size_t len : {0, 1, 63, 64, 65, 127, 128, 129, 191, 192, 193, 256, 257, 511, 512, 513, 1100}) {
            Bytes want(len), got(len);
            // The scalar routine is called directly, so the expected bytes do not depend on the
            // forced bits.
            chacha20_xor_keystream_scalar(want.data(), in.data(), len, k, c);
            chacha20_xor_keystream(got.data(), in.data(), len, k, c);
            EXPECT_EQ(got, want) << f.name << " len " << len;
        }
    }
}

// Random keys, nonces, counters and lengths against libsodium's IETF
// ChaCha20 (counters chosen so no call wraps).
TEST(ChaCha20, MatchesLibsodium)
{
    // sodium_init returns 0 the first time and 1 if the library is already set up; only -1 is a
    // failure.
    ASSERT_GE(sodium_init(), 0);
    std::mt19937_64 rng(99);
    for (int i = 0; i < 300; i++) {
        const Bytes key = random_bytes(rng, 32), nonce = random_bytes(rng, 12);
        size_t len = rng() % 3000;
        // The shift keeps the counter below 2^31. The longest input, 2999 bytes, takes 47 blocks,
        // so the 32-bit counter cannot reach its end.
        uint32_t ctr = static_cast<uint32_t>(rng()) >> 1;
        const Bytes in = random_bytes(rng, len);
        Bytes want(len);
        crypto_stream_chacha20_ietf_xor_ic(want.data(), in.data(), len, nonce.data(), ctr, key.data());
        // Calls the entry point with nothing forced, so this covers the routines it picks on the
        // machine running the test.
        EXPECT_EQ(run(chacha20_xor_keystream, key, nonce, ctr, in), want) << "len " << len;
    }
}

// ---- The key stream with the block before it (the Poly1305 key block) ----

using Block0Variant = VariantOf<chacha20_keystream_block0_fn>;

// The entry point needs no features because it chooses for itself. The 16-block variant asks for
// AVX-512VL as well as AVX-512F here, unlike its counterpart in kVariants.
const Block0Variant kBlock0Variants[] = {
    {"scalar", chacha20_xor_keystream_block0_scalar, {}},
    {"avx2", chacha20_xor_keystream_block0_avx2, {kAvx2}},
    {"avx512_x16", chacha20_xor_keystream_block0_avx512_x16, {kAvx512f, kAvx512vl}},
    {"entry", chacha20_xor_keystream_block0, {}},
};

// The portable key stream of the block before c and of the data from c.
void block0_want(const uint32_t k[8], const uint32_t c[4], const Bytes &in, Bytes &out, Bytes &block0)
{
    // Only word 0 goes back by one, modulo 2^32: a counter of 0 gives 0xffffffff and the nonce
    // words stay as they are, with no borrow.
    const uint32_t before[4] = {c[0] - 1, c[1], c[2], c[3]};
    const Bytes zero(64, 0);
    block0.assign(64, 0);
    // Zero input turns the XOR into the bare key stream, which is the form block0 is returned in.
    chacha20_xor_keystream_scalar(block0.data(), zero.data(), 64, k, before);
    out.assign(in.size(), 0);
    chacha20_xor_keystream_scalar(out.data(), in.data(), in.size(), k, c);
}

class Block0 : public ::testing::TestWithParam<Block0Variant> {};

TEST_P(Block0, RfcBlocksZeroAndOne)
{
    const Block0Variant &v = GetParam();
    SKIP_UNLESS_RUNNABLE(v);
    // Kept in a named vector because b0 and b1 refer into it; rfc_cases() returns by value.
    const auto cases = rfc_cases();
    const Rfc &b0 = cases[2], &b1 = cases[3]; // A.1 #1 and #2: counters 0 and 1, zero key and nonce
    uint32_t k[8], c[4];
    key_words(b1.key, k);
    // Starting the data at counter 1 makes the block before it counter 0, as when
    // ChaCha20-Poly1305 takes its one-time key from block 0.
    counter_words(1, b1.nonce, c);
    // Long enough for the wide pass: the block after b1 comes from the scalar rounds.
    Bytes in(1024, 0), out(1024), block0(64), want, want0;
    block0_want(k, c, in, want, want0);
    v.fn(out.data(), in.data(), in.size(), k, c, block0.data());
    EXPECT_EQ(block0, b0.out);
    // The input is zero, so the first 64 bytes of output can be compared with the published block
    // directly; the rest has only the scalar result to match.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 64), b1.out);
    EXPECT_EQ(out, want);
}

TEST_P(Block0, MatchesPortableGuardedInPlaceAndWrapping)
{
    const Block0Variant &v = GetParam();
    SKIP_UNLESS_RUNNABLE(v);
    std::mt19937_64 rng(17);
    uint32_t k[8], c[4];
    random_words(rng, k, c);
    const Bytes big = random_bytes(rng, 5000);
    // Every length around the thresholds, with the data at the end of a
    // guarded page and one byte off the alignment of the allocation.
    for (size_t len : lengths_of_interest()) {
        Bytes in(big.begin(), big.begin() + static_cast<long>(len)), want, want0;
        // Worked out before any call to v.fn, because the in-place run below overwrites in.
        block0_want(k, c, in, want, want0);
        // The extra byte lets the data start at offset 1 and still end where the buffer ends. With
        // len 0 both pointers sit at the end of a one-byte buffer, so any access through them is
        // out of bounds.
        GuardedBuffer gin(len + 1), gout(len + 1);
        if (len > 0)
            std::memcpy(gin.data() + 1, in.data(), len);
        Bytes block0(64);
        v.fn(gout.data() + 1, gin.data() + 1, len, k, c, block0.data());
        ASSERT_EQ(Bytes(gout.data() + 1, gout.data() + 1 + len), want) << v.name << " len " << len;
        // block0 must be right at every length, including 0, where there is no data but the key
        // block is still wanted.
        ASSERT_EQ(block0, want0) << v.name << " len " << len;
        // In place.
        v.fn(in.data(), in.data(), len, k, c, block0.data());
        ASSERT_EQ(in, want) << v.name << " in place, len " << len;
    }
    // Counter word 0 at 0: the block before is 0xffffffff with the same
    // nonce words; word 0 wrapping inside the data does not carry either.
    for (uint32_t start : {0u, 0xfffffff8u}) {
        const uint32_t cw[4] = {start, c[1], c[2], c[3]};
        Bytes in(big.begin(), big.begin() + 1100), out(1100), block0(64), want, want0;
        block0_want(k, cw, in, want, want0);
        v.fn(out.data(), in.data(), in.size(), k, cw, block0.data());
        EXPECT_EQ(out, want) << v.name << " start " << start;
        EXPECT_EQ(block0, want0) << v.name << " start " << start;
    }
}

INSTANTIATE_TEST_SUITE_P(ChaCha20, Block0, ::testing::ValuesIn(kBlock0Variants),
                         [](const auto &info) { return std::string(info.param.name); });

// The entry point with the processor paths it chooses between taken away.
TEST(ChaCha20, Block0EntryUnderForcedCapabilities)
{
    // Each row only clears bits, so the paths left to choose from are ones the machine supports.
    const std::vector<std::pair<const char *, std::vector<Bit>>> cases = {
        {"portable", {kSsse3, kXop, kAvx2, kAvx512f, kAvx512vl}},
        {"avx2", {kXop, kAvx512f, kAvx512vl}},
        {"avx512f without vl", {kAvx512vl}},
    };
    std::mt19937_64 rng(5);
    uint32_t k[8], c[4];
    random_words(rng, k, c);
    const Bytes big = random_bytes(rng, 1100);
    for (const auto &[name, clear] : cases) {
        TsrnCapScope scope;
        for (const auto &b : clear)
            scope.clear(b.word, b.bit);
        // 191, 192 and 193 straddle the limit that chacha20_block0_beside is checked against
        // below.
        for (size_t len : {0, 1, 64, 191, 192, 193, 1024, 1100}) {
            Bytes in(big.begin(), big.begin() + static_cast<long>(len)), got(len), block0(64), want,
                want0;
            block0_want(k, c, in, want, want0);
            // Up to 192 bytes the answer is yes on any processor; beyond that it needs both
            // AVX-512 bits. In the avx2 row 192 gives true and 193 false. has() sees the cleared
            // bits, so the expectation follows each row.
            EXPECT_EQ(chacha20_block0_beside(len) != 0, len <= 192 || (has(kAvx512f) && has(kAvx512vl))) << name;
            chacha20_xor_keystream_block0(got.data(), in.data(), len, k, c, block0.data());
            EXPECT_EQ(got, want) << name << " len " << len;
            EXPECT_EQ(block0, want0) << name << " len " << len;
        }
    }
}

TEST(ChaCha20, AeadPayloadLimit)
{
    const uint64_t max = CHACHA20_POLY1305_MAX_PAYLOAD;
    // The block counter has 32 bits and block 0 goes to the Poly1305 key, leaving 2^32 - 1 blocks
    // of 64 bytes for the payload: 274877906880 bytes.
    EXPECT_EQ(max, 64 * ((uint64_t(1) << 32) - 1));
    EXPECT_TRUE(chacha20_poly1305_len_ok(0, max));
    // The limit applies to the sum of the two arguments: exactly max is accepted, and one byte
    // more is refused whichever argument carries it.
    EXPECT_TRUE(chacha20_poly1305_len_ok(max - 1, 1));
    EXPECT_FALSE(chacha20_poly1305_len_ok(max, 1));
    EXPECT_FALSE(chacha20_poly1305_len_ok(1, max));
    // In 64 bits, 64 + (2^64 - 11) wraps to 53, which a plain addition followed by a comparison
    // would accept.
    EXPECT_FALSE(chacha20_poly1305_len_ok(64, UINT64_MAX - 10)); // no wrap
}

}  // namespace
