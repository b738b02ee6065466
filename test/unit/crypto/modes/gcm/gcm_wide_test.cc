// The wide-vector AES-GCM routines through the GCM engine, in both builds:
// the emulated one (each 512-bit register held as four 128-bit ones) runs on
// any processor with AES-NI and PCLMULQDQ, the AVX-512 one only where the
// capability vector has its bits (skipped elsewhere). Both are compared
// with the portable engine over every length up to 3072 bytes and the bulk
// lengths past it, with Nettle on random splits, and checked against the
// published GCM cases, Wycheproof, a bit-serial GHASH, and guard pages.
#include <cstring>

#include "crypto/gcm_wide.h"
#include "gcm_test_util.h"
#include "gcm_vectors.h"
#include "guard_page.h"
#include "mode_vectors.h"

using namespace gcm_test;

namespace {

struct Build {
    const char *name;
    const GCM_WIDE_KERNELS *kernels;
    bool (*runnable)();
};

void PrintTo(const Build &b, std::ostream *os) { *os << b.name; }

bool has_aesni_clmul() { return tsrn_cap_aesni() && tsrn_cap_pclmul() && tsrn_cap_sse41(); }
bool has_avx512_gcm() { return aes_gcm_wide_capable() != 0; }

const Build kBuilds[] = {
    {"emulated", &gcm_wide_kernels_emulated, has_aesni_clmul},
    {"avx512", &gcm_wide_kernels_avx512, has_avx512_gcm},
};

std::string build_name(const ::testing::TestParamInfo<Build> &i) { return i.param.name; }

// Keys the engine with one build of the routines over an AES-NI record.
int init_wide(GCM128_CONTEXT *ctx, const AES_KEY *key, const GCM_WIDE_KERNELS *k)
{
    const GCM128_KERNELS set = {"wide", gcm_wide_aesni_block, nullptr, nullptr, nullptr, 0, 0, k, nullptr, nullptr};
    return gcm128_init_kernels(ctx, key, &set);
}

// A context on the routines under test (AES-NI key record) and one on the
// portable engine (table-driven AES, 4-bit GHASH is not forced: whatever
// family the processor picks) for the same key.
struct Pair {
    AES_KEY aesni, table;
    GCM128_CONTEXT wide, ref;

    Pair(const Bytes &key, const GCM_WIDE_KERNELS *k)
    {
        EXPECT_EQ(0, aesni_set_encrypt_key(key.data(), (int)key.size() * 8, &aesni));
        EXPECT_EQ(0, AES_set_encrypt_key(key.data(), (int)key.size() * 8, &table));
        EXPECT_EQ(0, init_wide(&wide, &aesni, k));
        EXPECT_EQ(k, wide.wide);
        CRYPTO_gcm128_init(&ref, &table, aes_block);
    }
};

// One message through a context: IV, AAD, message in the given pieces
// (cut positions), tag.
Bytes run(GCM128_CONTEXT *ctx, const Bytes &iv, const Bytes &aad, const Bytes &msg, const std::vector<size_t> &cuts,
          bool dec, Bytes *tag)
{
    CRYPTO_gcm128_set_iv(ctx, iv.data(), iv.size());
    EXPECT_EQ(0, CRYPTO_gcm128_aad(ctx, aad.data(), aad.size()));
    Bytes out(msg.size());
    size_t prev = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(msg.size());
    for (size_t end : ends) {
        const int r = dec ? CRYPTO_gcm128_decrypt(ctx, msg.data() + prev, out.data() + prev, end - prev)
                          : CRYPTO_gcm128_encrypt(ctx, msg.data() + prev, out.data() + prev, end - prev);
        EXPECT_EQ(0, r);
        prev = end;
    }
    tag->assign(16, 0);
    CRYPTO_gcm128_get_tag(ctx, tag->data(), 16);
    return out;
}

// SP 800-38D multiplication, bit by bit, on natural-order blocks.
Bytes gf_mul(const Bytes &x, const Bytes &y)
{
    Bytes z = x;
    gf128_mul_ref(z.data(), y.data());
    return z;
}

Bytes reversed(const uint8_t *p) { return Bytes(std::make_reverse_iterator(p + 16), std::make_reverse_iterator(p)); }

class GcmWide : public ::testing::TestWithParam<Build> {
protected:
    void SetUp() override
    {
        if (!GetParam().runnable())
            GTEST_SKIP() << GetParam().name << ": processor lacks the instructions";
    }
    const GCM_WIDE_KERNELS *k() const { return GetParam().kernels; }
};

// Every entry i of the key table is S(H^(16 - i)): multiplying by it (through
// the single-block multiply on a copy whose H^1 entry is replaced) gives the
// standard's X * H^(16 - i). Keys are drawn until both values of H's top bit
// (the two cases of the key conversion) have been seen.
TEST_P(GcmWide, KeyTableHoldsPowersOfH)
{
    std::mt19937_64 rng(11);
    bool seen[2] = {false, false};
    for (int n = 0; n < 64 && !(seen[0] && seen[1] && n >= 4); n++) {
        const Bytes key = random_bytes(rng, 16 + 8 * (n % 3));
        Pair p(key, k());
        Bytes h(16, 0);
        AES_encrypt_block(h.data(), h.data(), &p.table);
        seen[h[0] >> 7] = true;
        std::vector<Bytes> pow{Bytes(), h};
        for (int e = 2; e <= 16; e++)
            pow.push_back(gf_mul(pow.back(), h));
        for (int i = 0; i < 16; i++) {
            GCM128_CONTEXT c = p.wide;
            std::memcpy(&c.key_table[15], &p.wide.key_table[i], 16);
            for (const Bytes &x : {hex("80000000000000000000000000000000"), Bytes(16, 0), random_bytes(rng, 16)}) {
                Bytes v = reversed(x.data());
                k()->mul_h(v.data(), &c);
                ASSERT_EQ(to_hex(gf_mul(x, pow[16 - i])), to_hex(reversed(v.data()))) << "entry " << i;
            }
        }
    }
    EXPECT_TRUE(seen[0] && seen[1]);
}

// McGrew and Viega's AES-256 cases 13 to 16 (empty input, one zero block,
// four blocks, data with AAD), beside the AES-128 cases 1 to 6.
std::vector<Message> aes256_cases()
{
    const std::string k = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
    const std::string p = "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                          "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255";
    const std::string c = "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
                          "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad";
    return {
        {Bytes(32, 0), Bytes(12, 0), {}, {}, {}, hex("530f8afbc74536b9a963b4f1c4cb738b")},
        {Bytes(32, 0), Bytes(12, 0), {}, Bytes(16, 0), hex("cea7403d4d606b6e074ec5d3baf39d18"),
         hex("d0d1c8a799996bf0265b98b5d48ab919")},
        {hex(k), hex("cafebabefacedbaddecaf888"), {}, hex(p), hex(c), hex("b094dac5d93471bdec1a502270e3cc6c")},
        {hex(k), hex("cafebabefacedbaddecaf888"), hex("feedfacedeadbeeffeedfacedeadbeefabaddad2"),
         hex(p.substr(0, 120)), hex(c.substr(0, 120)), hex("76fc6ece0f4e1768cddf8853bb2d551b")},
    };
}

TEST_P(GcmWide, PublishedTestCases)
{
    int n = 0;
    std::vector<Message> cases = published_cases();
    for (Message &m : aes256_cases())
        cases.push_back(std::move(m));
    for (const Message &m : cases) {
        SCOPED_TRACE(testing::Message() << "test case " << ++n);
        Pair p(m.key, k());
        Bytes tag;
        EXPECT_EQ(to_hex(m.ct), to_hex(run(&p.wide, m.iv, m.aad, m.pt, {}, false, &tag)));
        EXPECT_EQ(to_hex(m.tag), to_hex(tag));
        EXPECT_EQ(m.pt, run(&p.wide, m.iv, m.aad, m.ct, {}, true, &tag));
        EXPECT_EQ(to_hex(m.tag), to_hex(tag));
    }
}

// Valid cases give the expected output and tag; invalid ones fail the tag
// check (an empty IV is refused by every caller and skipped here).
TEST_P(GcmWide, Wycheproof)
{
    for (const char *file : {"aes_gcm_test.json", "aes_gmac_test.json"}) {
        const auto cases = wycheproof(file);
        ASSERT_GT(cases.size(), 300u) << file;
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << file << " tcId " << c.id);
            if (c.iv.empty() || c.tag.empty())
                continue;
            Pair p(c.key, k());
            Bytes tag;
            if (c.result == "valid") {
                EXPECT_EQ(to_hex(c.ct), to_hex(run(&p.wide, c.iv, c.aad, c.msg, {}, false, &tag)));
                EXPECT_EQ(to_hex(c.tag), to_hex(Bytes(tag.begin(), tag.begin() + (long)c.tag.size())));
            }
            CRYPTO_gcm128_set_iv(&p.wide, c.iv.data(), c.iv.size());
            Bytes pt(c.ct.size());
            ASSERT_EQ(0, CRYPTO_gcm128_aad(&p.wide, c.aad.data(), c.aad.size()));
            ASSERT_EQ(0, CRYPTO_gcm128_decrypt(&p.wide, c.ct.data(), pt.data(), pt.size()));
            const int r = CRYPTO_gcm128_check_tag(&p.wide, c.tag.data(), c.tag.size());
            if (c.result == "valid") {
                EXPECT_EQ(0, r);
                EXPECT_EQ(c.msg, pt);
            } else if (c.result == "invalid") {
                EXPECT_NE(0, r);
            }
        }
    }
}

// Every length from 0 to 3072 (each tail after zero to three passes of the
// 48-block loop, the short and medium paths) and the bulk lengths past it,
// all key sizes, both directions, with separate, in-place and misaligned
// buffers in turn: the portable engine's output and tag.
TEST_P(GcmWide, EveryLengthMatchesPortableEngine)
{
    std::mt19937_64 rng(0x3072);
    std::vector<size_t> lens;
    for (size_t n = 0; n <= 3072; n++)
        lens.push_back(n);
    for (size_t base : {3840u, 4608u, 16384u})
        for (size_t r : {0u, 1u, 15u, 16u, 17u, 255u, 256u, 257u, 511u, 512u, 513u, 767u})
            lens.push_back(base + r);
    for (size_t key_len : {16, 24, 32}) {
        Pair p(random_bytes(rng, key_len), k());
        for (size_t len : lens) {
            SCOPED_TRACE(testing::Message() << "key " << key_len << " len " << len);
            const Bytes iv = random_bytes(rng, 12), aad = random_bytes(rng, len % 5 ? 13 + len % 20 : 0);
            const Bytes msg = random_bytes(rng, len);
            Bytes want_tag, tag;
            const Bytes want = run(&p.ref, iv, aad, msg, {}, false, &want_tag);
            const int mode = (int)(len % 3); // 0 separate, 1 in place, 2 misaligned
            for (bool dec : {false, true}) {
                const Bytes &src = dec ? want : msg;
                const size_t in_off = mode == 2 ? 1 + len % 15 : 0, out_off = mode == 2 ? 3 : 0;
                Bytes inbuf(len + in_off + 1), outbuf(len + out_off + 1);
                std::copy(src.begin(), src.end(), inbuf.begin() + (long)in_off);
                uint8_t *in = inbuf.data() + in_off;
                uint8_t *out = mode == 1 ? in : outbuf.data() + out_off;
                CRYPTO_gcm128_set_iv(&p.wide, iv.data(), iv.size());
                ASSERT_EQ(0, CRYPTO_gcm128_aad(&p.wide, aad.data(), aad.size()));
                ASSERT_EQ(0, dec ? CRYPTO_gcm128_decrypt(&p.wide, in, out, len)
                                 : CRYPTO_gcm128_encrypt(&p.wide, in, out, len));
                ASSERT_EQ(dec ? msg : want, Bytes(out, out + len));
                // The counter of the last block used (J0 is 1), and the
                // bytes of the pending block: a whole one only after a
                // 256-byte call.
                uint32_t ctr;
                std::memcpy(&ctr, p.wide.counter_block, 4);
                ASSERT_EQ(1 + (len + 15) / 16, ctr);
                ASSERT_EQ(len == 256 ? 16u : len % 16, p.wide.msg_pending);
                if (dec) {
                    ASSERT_EQ(0, CRYPTO_gcm128_check_tag(&p.wide, want_tag.data(), 16));
                } else {
                    tag.assign(16, 0);
                    CRYPTO_gcm128_get_tag(&p.wide, tag.data(), 16);
                    ASSERT_EQ(want_tag, tag);
                }
            }
        }
    }
}

// IVs of every length class of the IV hashing (every short block, the
// 12-byte form, a partial and several whole blocks, the chunked hash past
// 256 bytes) and associated data over the same lengths.
TEST_P(GcmWide, IvAndAssociatedDataLengths)
{
    std::mt19937_64 rng(5);
    Pair p(random_bytes(rng, 32), k());
    std::vector<size_t> lens;
    for (size_t n = 1; n <= 17; n++) // every length of a short block
        lens.push_back(n);
    for (size_t n : {255u, 256u, 257u, 512u, 768u, 769u, 1535u, 2000u})
        lens.push_back(n);
    for (size_t n : lens) {
        SCOPED_TRACE(n);
        const Bytes a = random_bytes(rng, n), b = random_bytes(rng, 12), msg = random_bytes(rng, 40);
        Bytes want_tag, tag;
        EXPECT_EQ(run(&p.ref, a, b, msg, {}, false, &want_tag), run(&p.wide, a, b, msg, {}, false, &tag));
        EXPECT_EQ(want_tag, tag);
        EXPECT_EQ(run(&p.ref, b, a, msg, {}, false, &want_tag), run(&p.wide, b, a, msg, {}, false, &tag));
        EXPECT_EQ(want_tag, tag);
    }
}

// Messages and associated data cut into random pieces, and the splits that
// stop on the path boundaries: Nettle's output and tag.
TEST_P(GcmWide, AnySplitMatchesNettle)
{
    std::mt19937_64 rng(0x5b1);
    struct Split {
        size_t len;
        std::vector<size_t> cuts;
    };
    std::vector<Split> splits = {{16, {15}}, {256, {255}}, {257, {256}}, {769, {1, 768}}, {300, {256}},
                                 {1000, {256, 257}}, {2000, {7, 263, 1031}}, {100, {}}};
    for (size_t i = 1; i < 100; i++)
        splits[7].cuts.push_back(i); // one byte at a time
    for (int n = 0; n < 150; n++) {
        Split s{(size_t)(rng() % 5000), {}};
        const int pieces = (int)(rng() % 6);
        for (int j = 0; j < pieces && s.len; j++)
            s.cuts.push_back((size_t)(rng() % s.len));
        std::sort(s.cuts.begin(), s.cuts.end());
        splits.push_back(s);
    }
    for (const Split &s : splits) {
        const Bytes key = random_bytes(rng, 16 + 8 * (rng() % 3)), iv = random_bytes(rng, 1 + rng() % 20);
        const Bytes aad = random_bytes(rng, rng() % 40), msg = random_bytes(rng, s.len);
        SCOPED_TRACE(testing::Message() << "len " << s.len << " pieces " << s.cuts.size() + 1);
        Pair p(key, k());
        for (bool dec : {false, true}) {
            Bytes want_tag, tag;
            const Bytes want = nettle_gcm(key, iv, aad, msg, dec, &want_tag);
            // AAD also in two pieces, cut inside a block.
            CRYPTO_gcm128_set_iv(&p.wide, iv.data(), iv.size());
            const size_t acut = aad.size() / 3;
            ASSERT_EQ(0, CRYPTO_gcm128_aad(&p.wide, aad.data(), acut));
            ASSERT_EQ(0, CRYPTO_gcm128_aad(&p.wide, aad.data() + acut, aad.size() - acut));
            Bytes out(msg.size());
            size_t prev = 0;
            std::vector<size_t> ends = s.cuts;
            ends.push_back(msg.size());
            for (size_t end : ends) {
                ASSERT_EQ(0, dec ? CRYPTO_gcm128_decrypt(&p.wide, msg.data() + prev, out.data() + prev, end - prev)
                                 : CRYPTO_gcm128_encrypt(&p.wide, msg.data() + prev, out.data() + prev, end - prev));
                prev = end;
            }
            tag.assign(16, 0);
            CRYPTO_gcm128_get_tag(&p.wide, tag.data(), 16);
            ASSERT_EQ(want, out);
            ASSERT_EQ(want_tag, tag);
        }
    }
}

// Calls of up to 15 blocks also compute the tag the message has if it ends
// there, from the associated data's open block and both lengths. Every such
// length after associated data of each size class, in one call, cut on a
// block boundary (the second call starting from a tag already computed), or
// followed by an empty call; a decryption checks the right tag and refuses
// one with a flipped bit.
TEST_P(GcmWide, ShortCallsCarryTheirTag)
{
    std::mt19937_64 rng(0x7a9);
    for (size_t key_len : {16, 32}) {
        Pair p(random_bytes(rng, key_len), k());
        for (size_t aad_len : {0, 1, 8, 13, 15, 16, 17, 31, 32, 100}) {
            for (size_t len = 1; len <= 260; len++) {
                const Bytes iv = random_bytes(rng, 12), aad = random_bytes(rng, aad_len), msg = random_bytes(rng, len);
                const size_t cut = 16 * (rng() % ((len + 15) / 16));
                for (const std::vector<size_t> &cuts : {std::vector<size_t>{}, {cut}, {len}}) {
                    SCOPED_TRACE(testing::Message() << "key " << key_len << " aad " << aad_len << " len " << len
                                                    << " cuts " << cuts.size() << " at " << (cuts.empty() ? 0 : cuts[0]));
                    Bytes want_tag, tag;
                    const Bytes want = run(&p.ref, iv, aad, msg, cuts, false, &want_tag);
                    ASSERT_EQ(want, run(&p.wide, iv, aad, msg, cuts, false, &tag));
                    ASSERT_EQ(want_tag, tag);
                    for (bool flip : {false, true}) {
                        Bytes t = want_tag, pt(len);
                        t[len % 16] ^= (uint8_t)flip;
                        CRYPTO_gcm128_set_iv(&p.wide, iv.data(), iv.size());
                        ASSERT_EQ(0, CRYPTO_gcm128_aad(&p.wide, aad.data(), aad.size()));
                        size_t prev = 0;
                        for (size_t end : cuts) {
                            ASSERT_EQ(0, CRYPTO_gcm128_decrypt(&p.wide, want.data() + prev, pt.data() + prev, end - prev));
                            prev = end;
                        }
                        ASSERT_EQ(0, CRYPTO_gcm128_decrypt(&p.wide, want.data() + prev, pt.data() + prev, len - prev));
                        ASSERT_EQ(flip ? 1 : 0, CRYPTO_gcm128_check_tag(&p.wide, t.data(), 16));
                        ASSERT_EQ(msg, pt);
                    }
                }
            }
        }
    }
}

// The state between calls: one byte leaves the counter at J0 + 1 with one
// pending byte; a first call of exactly 256 bytes leaves a whole pending
// block; an empty call changes nothing, pending block or not.
TEST_P(GcmWide, PendingBlockState)
{
    std::mt19937_64 rng(8);
    Pair p(random_bytes(rng, 16), k());
    const Bytes iv = random_bytes(rng, 12), msg = random_bytes(rng, 600);
    Bytes out(600);
    CRYPTO_gcm128_set_iv(&p.wide, iv.data(), 12);
    Bytes j0 = reversed(p.wide.counter_block);
    EXPECT_EQ(Bytes({0, 0, 0, 1}), Bytes(j0.begin() + 12, j0.end()));
    ASSERT_EQ(0, CRYPTO_gcm128_encrypt(&p.wide, msg.data(), out.data(), 1));
    j0[15] = 2;
    EXPECT_EQ(j0, reversed(p.wide.counter_block));
    EXPECT_EQ(1u, p.wide.msg_pending);
    GCM128_CONTEXT before = p.wide;
    ASSERT_EQ(0, CRYPTO_gcm128_encrypt(&p.wide, msg.data(), out.data(), 0));
    EXPECT_EQ(0, std::memcmp(&before, &p.wide, sizeof(before)));

    CRYPTO_gcm128_set_iv(&p.wide, iv.data(), 12);
    ASSERT_EQ(0, CRYPTO_gcm128_encrypt(&p.wide, msg.data(), out.data(), 256));
    EXPECT_EQ(16u, p.wide.msg_pending);
    before = p.wide;
    ASSERT_EQ(0, CRYPTO_gcm128_encrypt(&p.wide, msg.data(), out.data(), 0));
    EXPECT_EQ(0, std::memcmp(&before, &p.wide, sizeof(before)));
    ASSERT_EQ(0, CRYPTO_gcm128_encrypt(&p.wide, msg.data() + 256, out.data() + 256, 344));
    Bytes want_tag, tag(16);
    EXPECT_EQ(run(&p.ref, iv, {}, msg, {}, false, &want_tag), out);
    CRYPTO_gcm128_get_tag(&p.wide, tag.data(), 16);
    EXPECT_EQ(want_tag, tag);
}

// A hashed IV whose block counter starts near FFFFFFFF (picked with the
// portable engine's IV hashing): the counter wraps to zero inside a call and bytes 0 to 11 never change (Nettle's output).
TEST_P(GcmWide, CounterWrapsWithinLowWord)
{
    std::mt19937_64 rng(1);
    const Bytes key = random_bytes(rng, 16);
    Pair p(key, k());
    Bytes iv;
    for (uint64_t i = 0;; i++) {
        Bytes cand = random_bytes(rng, 16);
        CRYPTO_gcm128_set_iv(&p.ref, cand.data(), 16); // the next counter, J0 + 1
        const uint8_t *c = p.ref.counter_block;
        if (c[12] == 0xff && c[13] == 0xff && (c[14] & 0xf0) == 0xf0) {
            iv = cand;
            break;
        }
        ASSERT_LT(i, 1u << 22);
    }
    CRYPTO_gcm128_set_iv(&p.wide, iv.data(), 16);
    const Bytes head = Bytes(p.wide.counter_block + 4, p.wide.counter_block + 16);
    const Bytes msg = random_bytes(rng, 16 * 300 + 5);
    for (bool dec : {false, true}) {
        Bytes want_tag, tag;
        const Bytes want = nettle_gcm(key, iv, {}, msg, dec, &want_tag);
        EXPECT_EQ(want, run(&p.wide, iv, {}, msg, {100, 3000}, dec, &tag));
        EXPECT_EQ(want_tag, tag);
        EXPECT_EQ(head, Bytes(p.wide.counter_block + 4, p.wide.counter_block + 16));
    }
}

// Every value of the block counter's last byte at the start of a call, with
// the counter's upper bytes zero and all ones: the short path, one pass of
// the loop and two, against the portable engine started on the same
// counter. Catches a counter form that lets that byte wrap into the next.
TEST_P(GcmWide, EveryCounterLowByte)
{
    std::mt19937_64 rng(17);
    Pair p(random_bytes(rng, 16), k());
    const Bytes iv = random_bytes(rng, 12), msg = random_bytes(rng, 1700);
    for (uint32_t high : {0u, 0xffffff00u})
        for (uint32_t low = 0; low < 256; low++)
            for (size_t len : {100u, 800u, 1700u}) {
                const uint32_t c = high | low;
                SCOPED_TRACE(testing::Message() << "counter " << c << " len " << len);
                CRYPTO_gcm128_set_iv(&p.wide, iv.data(), 12);
                CRYPTO_gcm128_set_iv(&p.ref, iv.data(), 12);
                for (int i = 0; i < 4; i++) {
                    p.wide.counter_block[i] = (uint8_t)(c >> 8 * i); // last used, reflected
                    p.ref.counter_block[15 - i] = (uint8_t)((c + 1) >> 8 * i); // next, natural
                }
                Bytes want(len), got(len), want_tag(16), tag(16);
                ASSERT_EQ(0, CRYPTO_gcm128_encrypt(&p.ref, msg.data(), want.data(), len));
                ASSERT_EQ(0, CRYPTO_gcm128_encrypt(&p.wide, msg.data(), got.data(), len));
                ASSERT_EQ(want, got);
                CRYPTO_gcm128_get_tag(&p.ref, want_tag.data(), 16);
                CRYPTO_gcm128_get_tag(&p.wide, tag.data(), 16);
                ASSERT_EQ(want_tag, tag);
            }
}

// Input, output and associated data end at an inaccessible page, for the
// tails of every path, whole and in two calls.
TEST_P(GcmWide, NoAccessPastBuffers)
{
    std::mt19937_64 rng(3);
    const Bytes key = random_bytes(rng, 32), iv = random_bytes(rng, 12);
    Pair p(key, k());
    std::vector<size_t> lens;
    for (size_t n = 0; n <= 80; n++)
        lens.push_back(n);
    for (size_t base : {256u, 512u, 768u, 1536u})
        for (size_t d = 0; d < 20; d++)
            lens.push_back(base - 10 + d);
    for (size_t len : lens) {
        SCOPED_TRACE(len);
        const Bytes msg = random_bytes(rng, len);
        Bytes want_tag, tag(16);
        for (bool dec : {false, true}) {
            const Bytes want = nettle_gcm(key, iv, msg, msg, dec, &want_tag);
            const size_t cut = len / 3;
            GuardedBuffer aad(len), in1(cut), in2(len - cut), out1(cut), out2(len - cut);
            std::copy(msg.begin(), msg.end(), aad.data());
            std::copy(msg.begin(), msg.begin() + (long)cut, in1.data());
            std::copy(msg.begin() + (long)cut, msg.end(), in2.data());
            CRYPTO_gcm128_set_iv(&p.wide, iv.data(), 12);
            ASSERT_EQ(0, CRYPTO_gcm128_aad(&p.wide, aad.data(), len));
            auto call = dec ? CRYPTO_gcm128_decrypt : CRYPTO_gcm128_encrypt;
            ASSERT_EQ(0, call(&p.wide, in1.data(), out1.data(), cut));
            ASSERT_EQ(0, call(&p.wide, in2.data(), out2.data(), len - cut));
            CRYPTO_gcm128_get_tag(&p.wide, tag.data(), 16);
            Bytes out(out1.data(), out1.data() + cut);
            out.insert(out.end(), out2.data(), out2.data() + len - cut);
            ASSERT_EQ(want, out);
            ASSERT_EQ(want_tag, tag);
        }
    }
}

// Key records with a round count other than 9, 11 or 13 are refused when the
// context is keyed, and the routines themselves do nothing with them.
TEST_P(GcmWide, BadRoundCountFailsClosed)
{
    AES_KEY key;
    const Bytes raw(16, 7);
    ASSERT_EQ(0, aesni_set_encrypt_key(raw.data(), 128, &key));
    GCM128_CONTEXT ctx;
    for (int rounds : {0, 10, 12, 14, -1, 255}) {
        SCOPED_TRACE(rounds);
        key.rounds = rounds;
        // The portable engine keyed instead runs the block function on the
        // record, which stays within it only up to 12.
        if (rounds >= 0 && rounds <= 12) {
            EXPECT_EQ(-1, init_wide(&ctx, &key, k()));
            EXPECT_EQ(nullptr, ctx.wide);
        }
        EXPECT_EQ(-1, k()->init_key(&key, &ctx));
        EXPECT_EQ(-1, k()->set_iv(&key, &ctx, raw.data(), 12));
        uint8_t buf[40] = {0};
        uint32_t count = 0;
        EXPECT_EQ(-1, k()->encrypt(&key, &ctx, &count, buf, 40, buf));
        EXPECT_EQ(-1, k()->decrypt(&key, &ctx, &count, buf, 40, buf));
        EXPECT_EQ(Bytes(40, 0), Bytes(buf, buf + 40));
    }
}

// IVs and associated data must stay below 2^61 bytes: an IV of that length
// leaves the context refusing data and tags (checked before anything is
// read), and the associated data stops one byte short of it.
TEST_P(GcmWide, IvAndAssociatedDataLimits)
{
    Pair p(Bytes(16, 3), k());
    uint8_t buf[16] = {0};
    EXPECT_EQ(-1, k()->set_iv(&p.aesni, &p.wide, buf, (uint64_t)1 << 61));
    for (GCM128_CONTEXT *c : {&p.wide, &p.ref}) {
        CRYPTO_gcm128_set_iv(c, buf, (uint64_t)1 << 61);
        EXPECT_EQ(-2, CRYPTO_gcm128_aad(c, buf, 1));
        EXPECT_EQ(-1, CRYPTO_gcm128_encrypt(c, buf, buf, 1));
        EXPECT_EQ(-1, CRYPTO_gcm128_check_tag(c, buf, 16));
        CRYPTO_gcm128_set_iv(c, buf, 12);
        c->aad_len = ((uint64_t)1 << 61) - 4;
        EXPECT_EQ(-1, CRYPTO_gcm128_aad(c, buf, 4));
        EXPECT_EQ(0, CRYPTO_gcm128_aad(c, buf, 3));
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, GcmWide, ::testing::ValuesIn(kBuilds), build_name);

// The eligibility test wants all six bits; the AES-GCM selection takes the
// AVX-512 build exactly when it passes, and the engine keyed with that set
// runs on it.
TEST(GcmWideSelection, CapabilityBitsAndEngineChoice)
{
    {
        TsrnCapScope scope;
        auto words = scope.saved();
        words[2] |= 1u << 16 | 1u << 17 | 1u << 30 | 1u << 31;
        words[3] |= 1u << 9 | 1u << 10;
        scope.set(words);
        EXPECT_EQ(AES_GCM_WIDE_CAPS, aes_gcm_wide_capable());
        for (auto [w, b] : {std::pair{2, 16}, {2, 17}, {2, 30}, {2, 31}, {3, 9}, {3, 10}}) {
            auto less = words;
            less[w] &= ~(1u << b);
            scope.set(less);
            EXPECT_EQ(0u, aes_gcm_wide_capable()) << w << ":" << b;
        }
    }
    if (!tsrn_cap_aesni())
        GTEST_SKIP() << "processor lacks AES-NI";
    const TSRN_AES_GCM_IMPL *want = aes_gcm_wide_capable() ? &tsrn_aes_gcm_impl_wide : &tsrn_aes_gcm_impl_aesni;
    EXPECT_EQ(want, tsrn_aes_gcm_select());
    if (aes_gcm_wide_capable()) {
        // Keying runs the AVX-512 routines: only where the processor has them
        // (the emulated build covers the rest).
        AES_KEY key;
        const Bytes raw(16, 1);
        ASSERT_EQ(0, aesni_set_encrypt_key(raw.data(), 128, &key));
        GCM128_CONTEXT ctx;
        ASSERT_EQ(0, gcm128_init_kernels(&ctx, &key, &tsrn_aes_gcm_impl_wide.kernels));
        EXPECT_EQ(&gcm_wide_kernels_avx512, ctx.wide);
    }
    TsrnCapScope scope;
    scope.clear(3, 10);
    EXPECT_EQ(&tsrn_aes_gcm_impl_aesni, tsrn_aes_gcm_select());
}

} // namespace
