// BLAKE2b and BLAKE2s: RFC 7693 examples, the reference known answers
// (keyed and unkeyed, whole and split) and salt, personalisation and short
// outputs against independent libraries, on the vector and the portable
// compression functions; and the length limits.
#include <gtest/gtest.h>
#include <gcrypt.h>
#include <sodium.h>

#include <cstring>
#include <random>
#include <type_traits>

#include "../sha/hash_test_util.h"
#include "cap_override.h"
#include "crypto/blake2.h"

using namespace hashtest;

static_assert(std::is_trivially_copyable_v<BLAKE2B_CTX> &&
              std::is_trivially_copyable_v<BLAKE2S_CTX>);
static_assert(offsetof(BLAKE2B_PARAM, salt) == 32 && offsetof(BLAKE2B_PARAM, personal) == 48 &&
              offsetof(BLAKE2S_PARAM, node_depth) == 14 && offsetof(BLAKE2S_PARAM, salt) == 16 &&
              offsetof(BLAKE2S_PARAM, personal) == 24);

namespace {

// One interface over both functions, so each test runs on both.
struct B2 {
    const char *name;
    size_t block, out_max, key_max, salt_max;
    Bytes (*hash)(const Bytes &msg, const Bytes &key, size_t outlen, const Bytes &salt,
                  const Bytes &personal, size_t split);
};

template <class Ctx, class Param, auto param_init, auto set_len, auto set_key_len, auto set_salt,
          auto set_personal, auto init, auto init_key, auto update, auto final_fn>
Bytes run(const Bytes &msg, const Bytes &key, size_t outlen, const Bytes &salt,
          const Bytes &personal, size_t split)
{
    Param P;
    param_init(&P);
    EXPECT_EQ(set_len(&P, outlen), 1);
    EXPECT_EQ(set_salt(&P, salt.data(), salt.size()), 1);
    EXPECT_EQ(set_personal(&P, personal.data(), personal.size()), 1);
    Ctx c;
    if (key.empty()) {
        EXPECT_EQ(init(&c, &P), 1);
    } else {
        EXPECT_EQ(set_key_len(&P, key.size()), 1);
        EXPECT_EQ(init_key(&c, &P, key.data()), 1);
    }
    for (size_t off = 0; off < msg.size(); off += split)
        update(&c, msg.data() + off, std::min(split, msg.size() - off));
    Bytes out(outlen);
    EXPECT_EQ(final_fn(out.data(), &c), 1);
    const Ctx zero{};
    EXPECT_EQ(memcmp(&c, &zero, sizeof(c)), 0) << "context not wiped";
    return out;
}

const B2 kB2b = {"BLAKE2b", 128, 64, 64, 16,
                 run<BLAKE2B_CTX, BLAKE2B_PARAM, tsrn_blake2b_param_init,
                     tsrn_blake2b_param_set_digest_length, tsrn_blake2b_param_set_key_length,
                     tsrn_blake2b_param_set_salt, tsrn_blake2b_param_set_personal,
                     tsrn_blake2b_init, tsrn_blake2b_init_key, tsrn_blake2b_update,
                     tsrn_blake2b_final>};
const B2 kB2s = {"BLAKE2s", 64, 32, 32, 8,
                 run<BLAKE2S_CTX, BLAKE2S_PARAM, tsrn_blake2s_param_init,
                     tsrn_blake2s_param_set_digest_length, tsrn_blake2s_param_set_key_length,
                     tsrn_blake2s_param_set_salt, tsrn_blake2s_param_set_personal,
                     tsrn_blake2s_init, tsrn_blake2s_init_key, tsrn_blake2s_update,
                     tsrn_blake2s_final>};

Bytes hash(const B2 &b, const Bytes &msg, const Bytes &key = {}, size_t outlen = 0,
           size_t split = SIZE_MAX)
{
    return b.hash(msg, key, outlen ? outlen : b.out_max, {}, {}, split);
}

struct Kat {
    std::string hash;
    Bytes in, key, out;
};

std::vector<Kat> read_kat()
{
    std::ifstream f(TESSARN_TEST_VECTORS_DIR "/blake2/blake2-kat.json");
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string s = ss.str();
    std::vector<Kat> out;
    size_t pos = 0;
    for (;;) {
        std::string h = next_string(s, pos, "hash");
        if (h.empty())
            break;
        Kat k;
        k.hash = h;
        k.in = unhex(next_string(s, pos, "in"));
        k.key = unhex(next_string(s, pos, "key"));
        k.out = unhex(next_string(s, pos, "out"));
        out.push_back(std::move(k));
    }
    return out;
}

Bytes gcrypt_hash(int algo, const Bytes &msg, const Bytes &key)
{
    static const bool ready = gcry_check_version(nullptr) != nullptr;
    (void)ready;
    gcry_md_hd_t h;
    if (gcry_md_open(&h, algo, 0) != 0)
        return {};
    if (!key.empty())
        gcry_md_setkey(h, key.data(), key.size());
    gcry_md_write(h, msg.data(), msg.size());
    const unsigned char *d = gcry_md_read(h, algo);
    Bytes out(d, d + gcry_md_get_algo_dlen(algo));
    gcry_md_close(h);
    return out;
}

// The compression paths a test runs on: the processor's own choice, then
// the best vector routines it offers, then with AVX-512, AVX2 and finally
// every vector unit taken away. Which processors take the vector routines
// depends on the vendor and on AVX-512; from "native" on, the vendor bit is
// set so that they are reached on any processor that has the instructions.
enum class Path { as_is, native, avx2, avx, portable };

void force(TsrnCapScope &scope, Path p)
{
    if (p != Path::portable && p != Path::as_is) {
        auto words = scope.saved();
        words[0] |= 1u << 30; // Intel
        scope.set(words);
    }
    switch (p) {
    case Path::as_is: break;
    case Path::native: break;
    case Path::avx2: scope.clear(2, 16); break; // AVX-512F
    case Path::avx: scope.clear(2, 5); break;   // AVX2
    case Path::portable: scope.clear_all(); break;
    }
}

std::string path_name(Path p)
{
    static const char *const names[] = {"as_is", "native", "avx2", "avx", "portable"};
    return names[static_cast<int>(p)];
}

// Runs each test on every compression path the processor has.
class Blake2 : public ::testing::TestWithParam<Path> {
protected:
    void SetUp() override { force(scope_, GetParam()); }
    TsrnCapScope scope_;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Paths, Blake2,
                         ::testing::Values(Path::as_is, Path::native, Path::avx2, Path::avx, Path::portable),
                         [](const auto &info) { return path_name(info.param); });

// Every length from 0 to 1024 bytes, keyed and not, in one call and in
// pieces of odd sizes (which hand the compression blocks at odd addresses),
// against the portable path.
TEST_P(Blake2, MatchesPortableOverLengths)
{
    if (GetParam() == Path::portable)
        GTEST_SKIP() << "reference path";
    std::mt19937_64 rng(11);
    const Bytes buf = random_bytes(rng, 1024);
    const Bytes key = random_bytes(rng, 64);
    for (const B2 *b : {&kB2b, &kB2s}) {
        const Bytes k(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(b->key_max));
        for (size_t len = 0; len <= 1024; len++) {
            const Bytes msg(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(len));
            const Bytes &kk = len % 3 == 0 ? k : Bytes{};
            const size_t split = len % 5 == 0 ? SIZE_MAX : 1 + rng() % (2 * b->block);
            Bytes want;
            {
                TsrnCapScope portable;
                portable.clear_all();
                want = hash(*b, msg, kk, 0, split);
            }
            ASSERT_EQ(hash(*b, msg, kk, 0, split), want) << b->name << " len " << len << " split " << split;
        }
    }
}

TEST_P(Blake2, Rfc7693Examples)
{
    const Bytes abc = {'a', 'b', 'c'};
    EXPECT_EQ(hex(hash(kB2b, abc)),
              "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
              "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923");
    EXPECT_EQ(hex(hash(kB2s, abc)),
              "508c5e8c327c14e2e1a72ba34eeb452f37458b209ed63a294d999b4c86675982");
}

// All BLAKE2b and BLAKE2s entries, keyed and unkeyed (inputs 0 to 255 bytes),
// fed whole, one byte at a time and one block at a time.
TEST_P(Blake2, ReferenceKnownAnswers)
{
    const auto kats = read_kat();
    size_t seen = 0;
    for (const auto &k : kats) {
        const B2 *b = k.hash == "blake2b" ? &kB2b : k.hash == "blake2s" ? &kB2s : nullptr;
        if (b == nullptr)
            continue;
        seen++;
        for (size_t split : {SIZE_MAX, size_t{1}, b->block})
            ASSERT_EQ(hash(*b, k.in, k.key, 0, split), k.out)
                << k.hash << " len " << k.in.size() << " keyed " << !k.key.empty() << " split "
                << split;
    }
    EXPECT_EQ(seen, 1024u);
}

// Salt, personalisation and any output length against libsodium (BLAKE2b);
// short BLAKE2s outputs, keyed and not, against libgcrypt.
TEST_P(Blake2, SaltPersonalAndShortOutputs)
{
    ASSERT_GE(sodium_init(), 0);
    std::mt19937_64 rng(7);
    for (size_t len : {0u, 1u, 127u, 128u, 129u, 256u, 1000u}) {
        const Bytes msg = random_bytes(rng, len);
        const Bytes key = random_bytes(rng, 1 + rng() % 64);
        const Bytes salt = random_bytes(rng, 16), personal = random_bytes(rng, 16);
        for (size_t outlen : {16u, 20u, 33u, 64u}) {
            Bytes want(outlen);
            crypto_generichash_blake2b_salt_personal(want.data(), outlen, msg.data(), len,
                                                     key.data(), key.size(), salt.data(),
                                                     personal.data());
            EXPECT_EQ(kB2b.hash(msg, key, outlen, salt, personal, 37), want)
                << len << " " << outlen;
        }
        // A short salt or personalisation is zero-padded.
        Bytes short_salt = random_bytes(rng, 5), padded(short_salt);
        padded.resize(16, 0);
        Bytes want(32);
        crypto_generichash_blake2b_salt_personal(want.data(), 32, msg.data(), len, nullptr, 0,
                                                 padded.data(), padded.data());
        EXPECT_EQ(kB2b.hash(msg, {}, 32, short_salt, short_salt, SIZE_MAX), want);

        for (auto [algo, outlen] : {std::pair{GCRY_MD_BLAKE2S_128, 16}, {GCRY_MD_BLAKE2S_160, 20},
                                    {GCRY_MD_BLAKE2S_224, 28}}) {
            EXPECT_EQ(hash(kB2s, msg, {}, outlen), gcrypt_hash(algo, msg, {})) << outlen;
            const Bytes k32(key.begin(), key.begin() + std::min<size_t>(key.size(), 32));
            EXPECT_EQ(hash(kB2s, msg, k32, outlen), gcrypt_hash(algo, msg, k32)) << outlen;
        }
    }
}

// BLAKE2s salt and personalisation: no independent library offers them, so
// check that each field changes the digest and that short values equal
// their zero-padded forms.
TEST(Blake2Fields, Blake2sSaltAndPersonal)
{
    const Bytes msg = {'x', 'y'};
    const Bytes plain = kB2s.hash(msg, {}, 32, {}, {}, SIZE_MAX);
    const Bytes salted = kB2s.hash(msg, {}, 32, {1, 2, 3}, {}, SIZE_MAX);
    const Bytes personal = kB2s.hash(msg, {}, 32, {}, {1, 2, 3}, SIZE_MAX);
    EXPECT_NE(plain, salted);
    EXPECT_NE(plain, personal);
    EXPECT_NE(salted, personal);
    EXPECT_EQ(kB2s.hash(msg, {}, 32, {1, 2, 3, 0, 0, 0, 0, 0}, {}, SIZE_MAX), salted);
}

// Lengths beyond the limits are refused by the setters and, when written
// into the parameter block directly, by the initialisers.
TEST(Blake2Limits, AreEnforced)
{
    uint8_t big[80] = {};
    BLAKE2B_PARAM pb;
    tsrn_blake2b_param_init(&pb);
    EXPECT_EQ(tsrn_blake2b_param_set_digest_length(&pb, 0), 0);
    EXPECT_EQ(tsrn_blake2b_param_set_digest_length(&pb, 65), 0);
    EXPECT_EQ(tsrn_blake2b_param_set_digest_length(&pb, 256 + 32), 0);
    EXPECT_EQ(tsrn_blake2b_param_set_key_length(&pb, 65), 0);
    EXPECT_EQ(tsrn_blake2b_param_set_salt(&pb, big, 17), 0);
    EXPECT_EQ(tsrn_blake2b_param_set_personal(&pb, big, 17), 0);
    EXPECT_EQ(pb.digest_length, 64);
    EXPECT_EQ(pb.key_length, 0);

    BLAKE2B_CTX cb;
    for (auto [dl, kl] : {std::pair{0, 0}, {65, 0}, {64, 65}, {64, 255}}) {
        pb.digest_length = static_cast<uint8_t>(dl);
        pb.key_length = static_cast<uint8_t>(kl);
        EXPECT_EQ(tsrn_blake2b_init(&cb, &pb), 0);
        EXPECT_EQ(tsrn_blake2b_init_key(&cb, &pb, big), 0);
    }

    BLAKE2S_PARAM ps;
    tsrn_blake2s_param_init(&ps);
    EXPECT_EQ(tsrn_blake2s_param_set_digest_length(&ps, 33), 0);
    EXPECT_EQ(tsrn_blake2s_param_set_key_length(&ps, 33), 0);
    EXPECT_EQ(tsrn_blake2s_param_set_salt(&ps, big, 9), 0);
    EXPECT_EQ(tsrn_blake2s_param_set_personal(&ps, big, 9), 0);
    BLAKE2S_CTX cs;
    for (auto [dl, kl] : {std::pair{0, 0}, {33, 0}, {32, 33}}) {
        ps.digest_length = static_cast<uint8_t>(dl);
        ps.key_length = static_cast<uint8_t>(kl);
        EXPECT_EQ(tsrn_blake2s_init(&cs, &ps), 0);
        EXPECT_EQ(tsrn_blake2s_init_key(&cs, &ps, big), 0);
    }
}
