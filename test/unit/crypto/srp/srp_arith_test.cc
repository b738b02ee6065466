// SRP arithmetic: the RFC 5054 Appendix B values, the seven known groups,
// both sides' keys agreeing with GMP on every group, refusals of values
// outside the group, and wiped intermediates.
#include <gmp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "alloc_hooks.h"
#include "crypto/srp.h"
#include "tessarn/bn.h"
#include "tessarn/crypto.h"
#include "tessarn/rand.h"

namespace {

// Drives the SRP calculations through a whole exchange, from the password hash x and verifier v to
// the public values A and B, the scrambler u and the two sides' shared keys. Results are compared
// with JSON vectors as hex text, or recomputed in GMP from the same inputs. Big numbers are held
// in SrpBn, whose deleter releases them even when an assertion leaves a test early, and SrpMpz
// carries them over to GMP. Further tests cover group lookup, refused values and the wiping of
// freed memory.
struct SrpBnFree {
    void operator()(BIGNUM *b) const { BN_release(b); }
};
using SrpBn = std::unique_ptr<BIGNUM, SrpBnFree>;

// The null start value makes BN_hex2bn allocate the number, which the returned pointer then owns.
SrpBn srp_hex(const std::string &hex)
{
    BIGNUM *b = nullptr;
    EXPECT_GT(BN_hex2bn(&b, hex.c_str()), 0) << hex;
    return SrpBn(b);
}

SrpBn srp_word(BN_ULONG w)
{
    SrpBn b(BN_create());
    EXPECT_TRUE(BN_assign_word(b.get(), w));
    return b;
}

// Drops leading zeros so that text from different sources compares equal: "0A" becomes "A". For
// "00" the search finds nothing, and the min with size - 1 keeps one digit, giving "0".
std::string srp_hex_of(const BIGNUM *b)
{
    if (b == nullptr)
        return "(none)";
    char *t = BN_to_hex_text(b);
    std::string s(t);
    TSRN_free(t);
    return s.substr(std::min(s.find_first_not_of('0'), s.size() - 1));
}

// Parsed once, on first use. An unreadable file gives an empty object, which the contains check in
// Rfc5054AppendixB reports by name.
const nlohmann::json &srp_vectors()
{
    static const nlohmann::json j = [] {
        std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/srp/rfc5054-srp.json"));
        return f.good() ? nlohmann::json::parse(f) : nlohmann::json::object();
    }();
    return j;
}

// Owns one mpz_t. Copying is deleted because two objects would clear the same limbs.
struct SrpMpz {
    mpz_t v;
    SrpMpz() { mpz_init(v); }
    explicit SrpMpz(const BIGNUM *b)
    {
        mpz_init(v);
        // Rounds the bits up to bytes and adds one: 1024 bits give 129 bytes, and zero still gets
        // a non-empty buffer.
        std::vector<unsigned char> buf((size_t)(BN_bit_length(b) + 7) / 8 + 1);
        const int n = BN_to_bytes_be(b, buf.data());
        // Order 1, size 1 and endian 1 describe big-endian single bytes, matching what
        // BN_to_bytes_be wrote.
        mpz_import(v, (size_t)n, 1, 1, 1, 0, buf.data());
    }
    SrpMpz(const SrpMpz &) = delete;
    SrpMpz &operator=(const SrpMpz &) = delete;
    ~SrpMpz() { mpz_clear(v); }
    std::string hex() const
    {
        // Given a null buffer, GMP allocates the string with its own allocator, malloc by default,
        // hence free here and not TSRN_free. Base 16 yields lowercase digits, so they are raised
        // to match srp_hex_of.
        char *t = mpz_get_str(nullptr, 16, v);
        std::string s(t);
        free(t);
        for (char &c : s)
            c = (char)toupper((unsigned char)c);
        return s;
    }
};

// BN_RAND_TOP_ANY leaves the top bits free, so the value may be shorter than the requested bits.
SrpBn srp_random(int bits)
{
    SrpBn r(BN_create());
    EXPECT_TRUE(BN_rand_private_bits(r.get(), bits, BN_RAND_TOP_ANY, 0, 0, nullptr));
    return r;
}

TEST(SrpArith, Rfc5054AppendixB)
{
    const nlohmann::json &j = srp_vectors();
    ASSERT_TRUE(j.contains("test_vectors")) << "srp/rfc5054-srp.json missing";
    const nlohmann::json &tv = j["test_vectors"][0];
    const SrpBn N = srp_hex(j["groups"][0]["N"].get<std::string>());
    const SrpBn g = srp_word(j["groups"][0]["g"].get<BN_ULONG>());
    auto want = [&](const char *name) { return tv[name].get<std::string>(); };

    // k hashes N and g, with N also given as the modulus that sets the padding width.
    SrpBn k(srp_hash_padded_pair(N.get(), g.get(), N.get(), nullptr, nullptr));
    EXPECT_EQ(srp_hex_of(k.get()), want("k"));
    const SrpBn s = srp_hex(want("s"));
    SrpBn x(srp_compute_x(s.get(), tv["I"].get<std::string>().c_str(),
                          tv["P"].get<std::string>().c_str(), nullptr, nullptr));
    EXPECT_EQ(srp_hex_of(x.get()), want("x"));
    SrpBn v(srp_compute_A(x.get(), N.get(), g.get()));  // v = g^x, the same power
    EXPECT_EQ(srp_hex_of(v.get()), want("v"));
    const SrpBn a = srp_hex(want("a")), b = srp_hex(want("b"));
    SrpBn A(srp_compute_A(a.get(), N.get(), g.get()));
    EXPECT_EQ(srp_hex_of(A.get()), want("A"));
    SrpBn B(srp_compute_B(b.get(), N.get(), g.get(), v.get(), nullptr, nullptr));
    EXPECT_EQ(srp_hex_of(B.get()), want("B"));
    // u depends on both public values, so A and B must come first. The client then reaches S from
    // x and a, the server from v and b.
    SrpBn u(srp_compute_u(A.get(), B.get(), N.get(), nullptr, nullptr));
    EXPECT_EQ(srp_hex_of(u.get()), want("u"));
    SrpBn Sc(srp_compute_client_key(N.get(), B.get(), g.get(), x.get(), a.get(), u.get(),
                                    nullptr, nullptr));
    SrpBn Ss(srp_compute_server_key(A.get(), v.get(), u.get(), b.get(), N.get()));
    EXPECT_EQ(srp_hex_of(Sc.get()), want("S"));
    EXPECT_EQ(srp_hex_of(Ss.get()), want("S"));
}

TEST(SrpArith, KnownGroupsAndNearMisses)
{
    const nlohmann::json &j = srp_vectors();
    ASSERT_EQ(j["groups"].size(), 7U);
    for (const nlohmann::json &row : j["groups"]) {
        const std::string id = std::to_string(row["bits"].get<int>());
        SCOPED_TRACE(id);
        const SrpBn N = srp_hex(row["N"].get<std::string>());
        const BN_ULONG gw = row["g"].get<BN_ULONG>();
        const SrpBn g = srp_word(gw);
        const char *found = srp_find_known_group(g.get(), N.get());
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(std::string(found), id);
        BN_ULONG tg = 0;
        SrpBn tN(srp_known_group(id.c_str(), &tg));
        EXPECT_EQ(tg, gw);
        EXPECT_EQ(BN_compare(tN.get(), N.get()), 0);
        // Another generator, or a modulus one bit off, is not a known group.
        const SrpBn g2 = srp_word(gw + 1);
        EXPECT_EQ(srp_find_known_group(g2.get(), N.get()), nullptr);
        SrpBn N2(BN_clone(N.get()));
        // These primes are 3 mod 4, so bit 1 is set and clearing it gives N - 2.
        ASSERT_TRUE(BN_turn_bit_off(N2.get(), 1));
        EXPECT_EQ(srp_find_known_group(g.get(), N2.get()), nullptr);
    }
    EXPECT_EQ(srp_known_group("768", nullptr), nullptr);
}

// On every group, random a, b and x: the client's and the server's key are
// the same and equal GMP's (A * v^u)^b mod N.
TEST(SrpArith, BothSidesAgreeWithGmpOnEveryGroup)
{
    for (const char *id : {"1024", "1536", "2048", "3072", "4096", "6144", "8192"}) {
        SCOPED_TRACE(id);
        BN_ULONG gw = 0;
        SrpBn N(srp_known_group(id, &gw));
        ASSERT_NE(N, nullptr);
        const SrpBn g = srp_word(gw);
        // x is drawn directly at 160 bits, the size of a SHA-1 digest, so no password or salt is
        // needed here.
        const SrpBn a = srp_random(384), b = srp_random(384), x = srp_random(160);
        SrpBn v(srp_compute_A(x.get(), N.get(), g.get()));
        SrpBn A(srp_compute_A(a.get(), N.get(), g.get()));
        SrpBn B(srp_compute_B(b.get(), N.get(), g.get(), v.get(), nullptr, nullptr));
        SrpBn u(srp_compute_u(A.get(), B.get(), N.get(), nullptr, nullptr));
        // Checked before the SrpMpz conversions below, which read the numbers without a null test.
        ASSERT_TRUE(v && A && B && u);
        SrpBn Sc(srp_compute_client_key(N.get(), B.get(), g.get(), x.get(), a.get(), u.get(),
                                        nullptr, nullptr));
        SrpBn Ss(srp_compute_server_key(A.get(), v.get(), u.get(), b.get(), N.get()));
        ASSERT_TRUE(Sc && Ss);
        EXPECT_EQ(BN_compare(Sc.get(), Ss.get()), 0);

        SrpMpz mN(N.get()), mA(A.get()), mv(v.get()), mu(u.get()), mb(b.get()), t, S;
        // Reducing the product before the last power keeps its base below N; GMP lets t be both
        // operand and result.
        mpz_powm(t.v, mv.v, mu.v, mN.v);
        mpz_mul(t.v, t.v, mA.v);
        mpz_mod(t.v, t.v, mN.v);
        mpz_powm(S.v, t.v, mb.v, mN.v);
        EXPECT_EQ(srp_hex_of(Ss.get()), S.hex());
        // The public values agree with GMP as well.
        SrpMpz mg(g.get()), ma(a.get()), eA;
        mpz_powm(eA.v, mg.v, ma.v, mN.v);
        EXPECT_EQ(srp_hex_of(A.get()), eA.hex());
    }
}

TEST(SrpArith, ValuesOutsideTheGroup)
{
    BN_ULONG gw = 0;
    SrpBn N(srp_known_group("1024", &gw));
    const SrpBn zero = srp_word(0), one = srp_word(1);
    SrpBn Nplus(BN_clone(N.get())), N2(BN_create());
    ASSERT_TRUE(BN_increase_by_word(Nplus.get(), 1));
    ASSERT_TRUE(BN_lshift(N2.get(), N.get(), 1));
    struct {
        const char *name;
        const BIGNUM *value;
        int mod_ok;
        bool hash_ok;
    } const cases[] = {
        {"0", zero.get(), 0, true},
        {"1", one.get(), 1, true},
        {"N", N.get(), 0, true},  // N itself is hashed (k) but reduces to 0
        {"N+1", Nplus.get(), 1, false},
        {"2N", N2.get(), 0, false},
    };
    // The two kinds of check differ: 0 can be hashed but is refused as a public value, while N+1
    // reduces to 1 and passes the modulus check but is too large to hash.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(srp_check_A_mod_N(c.value, N.get()), c.mod_ok);
        EXPECT_EQ(srp_check_B_mod_N(c.value, N.get()), c.mod_ok);
        // The value is the first of the pair here and the second in the srp_compute_u call, so
        // both positions are tried.
        SrpBn h(srp_hash_padded_pair(c.value, one.get(), N.get(), nullptr, nullptr));
        EXPECT_EQ(h != nullptr, c.hash_ok);
        SrpBn h2(srp_compute_u(one.get(), c.value, N.get(), nullptr, nullptr));
        EXPECT_EQ(h2 != nullptr, c.hash_ok);
    }
    EXPECT_EQ(srp_compute_x(one.get(), nullptr, "pw", nullptr, nullptr), nullptr);
    EXPECT_EQ(srp_compute_A(nullptr, N.get(), one.get()), nullptr);
    // No SHA-1 under an impossible property query: every hashing step fails.
    EXPECT_EQ(srp_compute_u(one.get(), one.get(), N.get(), nullptr, "provider=none"), nullptr);
    EXPECT_EQ(srp_compute_x(one.get(), "u", "p", nullptr, "provider=none"), nullptr);
}

// The password hash: nothing freed while it is computed keeps a byte of the
// password's digest state.
TEST(SrpArith, PasswordHashLeavesNoStateBehind)
{
    // Without the hooks no blocks would be recorded, and the loop at the end would pass without
    // checking anything.
    ASSERT_TRUE(tsrn_test::alloc_hooks_installed());
    const SrpBn s = srp_word(0x5A17);
    // Tracking covers only the srp_compute_x call; s is made before it and x is released after it,
    // so neither adds blocks of its own.
    tsrn_test::alloc_track(true);
    SrpBn x(srp_compute_x(s.get(), "alice", "password123", nullptr, nullptr));
    tsrn_test::alloc_track(false);
    ASSERT_NE(x, nullptr);
    for (const tsrn_test::ReleasedBlock &blk : tsrn_test::alloc_released_take())
        EXPECT_TRUE(blk.zero) << "a freed block of " << blk.size << " bytes was not wiped";
}

}  // namespace
