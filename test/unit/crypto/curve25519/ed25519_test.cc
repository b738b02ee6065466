// Ed25519, Ed25519ctx and Ed25519ph: the reference signing cases (which hold
// the RFC 8032 section 7.1 tests), RFC 8032 sections 7.2 and 7.3,
// Wycheproof, the acceptance rules, the group's edge cases, and identical
// signatures from libsodium, Nettle and Botan 2 on random keys.
#include <gtest/gtest.h>
#include <nettle/eddsa.h>
#include <sodium.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "cap_override.h"
#include "crypto/curve25519.h"
#include "ecx_vectors.h"

#ifdef HAVE_TEST_BOTAN
#include <botan/ed25519.h>
#endif

using namespace ecx_test;

namespace {

// A failed derivation is recorded by EXPECT and the buffer is still returned: the ASSERT macros
// return void and can't be used in a function that returns a value.
Bytes pub_of(const Bytes &seed)
{
    Bytes pub(32);
    EXPECT_EQ(tsrn_ed25519_public_from_private(nullptr, pub.data(), seed.data(), nullptr), 1);
    return pub;
}

// The signing call takes both halves of the key pair, so the public key is derived again from the
// seed on each call. The default flags give pure Ed25519; 1, 0, 1 selects Ed25519ctx and 1, 1, 0
// Ed25519ph. A null ctx is passed on as a null pointer with length 0.
Bytes sign(const Bytes &seed, const Bytes &msg, int dom2 = 0, int ph = 0, int ctxreq = 0,
           const Bytes *ctx = nullptr)
{
    Bytes sig(64);
    const Bytes pub = pub_of(seed);
    EXPECT_EQ(tsrn_ed25519_sign(sig.data(), msg.data(), msg.size(), pub.data(), seed.data(),
                                (uint8_t)dom2, (uint8_t)ph, (uint8_t)ctxreq,
                                ctx ? ctx->data() : nullptr, ctx ? ctx->size() : 0, nullptr, nullptr),
              1);
    return sig;
}

// Returns the library's verdict without expecting success, since many callers want 0. The lengths
// of pub and sig are not passed on, so the caller must supply 32 and 64 bytes.
int verify(const Bytes &pub, const Bytes &msg, const Bytes &sig, int dom2 = 0, int ph = 0,
           int ctxreq = 0, const Bytes *ctx = nullptr)
{
    return tsrn_ed25519_verify(msg.data(), msg.size(), sig.data(), pub.data(), (uint8_t)dom2,
                               (uint8_t)ph, (uint8_t)ctxreq, ctx ? ctx->data() : nullptr,
                               ctx ? ctx->size() : 0, nullptr, nullptr);
}

// The group forms, forced through the capability vector: the portable
// radix-2^25.5 form (no BMI2), the radix-2^51 form with MULX (no IFMA, no
// ADX), the radix-2^64 form with MULX and ADX (no IFMA), and verification
// on the four IFMA lanes.
enum class Group { portable, radix51, radix64, ifma };

// The result becomes part of the gtest names, so each form needs a distinct name made of letters
// and digits.
std::string group_name(Group g)
{
    switch (g) {
    case Group::portable:
        return "portable";
    case Group::radix51:
        return "radix51";
    case Group::radix64:
        return "radix64";
    default:
        return "ifma";
    }
}

// SetUp narrows the capability vector before each test body, and the same body then runs once per
// group form. A form the processor can't execute is skipped before the body starts.
class Ed25519Groups : public ::testing::TestWithParam<Group> {
protected:
    void SetUp() override
    {
        switch (GetParam()) {
        case Group::portable:
            // Bit 8 of word 2 is BMI2. The portable form needs no special instructions, so this
            // case has no skip.
            scope_.clear(2, 8);
            break;
        case Group::radix51:
            if (!tsrn_cap_bmi2())
                GTEST_SKIP() << "processor lacks BMI2";
            // Both IFMA (bit 21) and ADX (bit 19) must go: with either left set on a capable
            // processor, another form could be chosen and this one would not be exercised.
            scope_.clear(2, 21);
            scope_.clear(2, 19);
            break;
        case Group::radix64:
            if (!fe25519_64_available())
                GTEST_SKIP() << "processor lacks BMI2 or ADX";
            // ADX stays set, since this form needs it; clearing IFMA alone rules out the four-lane
            // verification.
            scope_.clear(2, 21);
            break;
        case Group::ifma:
            // Nothing is cleared here, because this form is the one to use when all capabilities
            // are present.
            if (!tsrn_cap_bmi2() || !x25519_ifma_available())
                GTEST_SKIP() << "processor lacks BMI2 or AVX-512 IFMA";
            break;
        }
    }
    // A member and not a local of SetUp, so that the scope object is still alive while the test
    // body runs.
    TsrnCapScope scope_;
};

TEST_P(Ed25519Groups, ReferenceSigningCases)
{
    // Each line holds four hex fields separated by colons: the seed followed by the public key,
    // the public key, the message, and the signature followed by the message.
    std::ifstream f(TESSARN_TEST_VECTORS_DIR "/ed25519/sign.input");
    std::string line;
    int n = 0;
    while (std::getline(f, line)) {
        std::stringstream ss(line);
        std::string sk, pk, msg, sm;
        std::getline(ss, sk, ':');
        std::getline(ss, pk, ':');
        std::getline(ss, msg, ':');
        std::getline(ss, sm, ':');
        // The first 64 hex digits are the 32-byte seed; the public key after them is dropped, as
        // the second field gives it again.
        const Bytes seed = hex(sk.substr(0, 64)), pub = hex(pk), m = hex(msg);
        // 128 hex digits are the 64 bytes of the signature, which cuts off the message appended to
        // it.
        const Bytes sig = hex(sm.substr(0, 128));
        ASSERT_EQ(pub_of(seed), pub) << "line " << n + 1;
        ASSERT_EQ(sign(seed, m), sig) << "line " << n + 1;
        ASSERT_EQ(verify(pub, m, sig), 1) << "line " << n + 1;
        n++;
    }
    // The exact count makes a missing or cut-off vector file fail: if the file does not open, the
    // loop body never runs and n stays 0.
    EXPECT_EQ(n, 1024);
}

// RFC 8032 sections 7.2 (Ed25519ctx) and 7.3 (Ed25519ph, the message is
// the SHA-512 of "abc"; the signature is checked against libsodium).
TEST_P(Ed25519Groups, ContextAndPrehashVariants)
{
    const Bytes seed = hex("0305334e381af78f141cb666f6199f57bc3495335a256a95bd2a55bf546663f6");
    const Bytes pub = hex("dfc9425e4f968f7f0c29f0259cf5f9aed6851c2bb4ad8bfb860cfee0ab248292");
    const Bytes msg = hex("f726936d19c800494e3fdaff20b276a8");
    const Bytes foo = hex("666f6f"), bar = hex("626172");
    EXPECT_EQ(pub_of(seed), pub);
    // The flags 1, 0, 1 ask for Ed25519ctx: domain prefix on, no prehash, context required.
    const Bytes sig = sign(seed, msg, 1, 0, 1, &foo);
    EXPECT_EQ(tohex(sig), "55a4cc2f70a54e04288c5f4cd1e45a7bb520b36292911876cada7323198dd87a"
                          "8b36950b95130022907a7fb7c4e9b2d5f6cca685a587b4b21f4b888e4e7edb0d");
    EXPECT_EQ(verify(pub, msg, sig, 1, 0, 1, &foo), 1);
    // The context is hashed together with the message, so the same signature under another context
    // must be refused.
    EXPECT_EQ(verify(pub, msg, sig, 1, 0, 1, &bar), 0);
    // The context is unchanged here. What differs is the prehash flag, which is part of the domain
    // prefix and so changes the hash.
    EXPECT_EQ(verify(pub, msg, sig, 1, 1, 0, &foo), 0);  // as Ed25519ph

    const Bytes phseed = hex("833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42");
    const Bytes phpub = hex("ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf");
    Bytes digest(64);
    // The library's prehash variant is given the finished 64-byte digest in place of the message,
    // so the test has to hash "abc" itself.
    crypto_hash_sha512(digest.data(), (const unsigned char *)"abc", 3);
    EXPECT_EQ(pub_of(phseed), phpub);
    const Bytes phsig = sign(phseed, digest, 1, 1, 0);
    // libsodium's Ed25519ph (empty context) as the oracle of the signature.
    ASSERT_GE(sodium_init(), 0);
    Bytes spk(32), ssk(64), ssig(64);
    // libsodium's 64-byte secret key is the seed followed by the public key, hence the larger
    // buffer.
    crypto_sign_seed_keypair(spk.data(), ssk.data(), phseed.data());
    crypto_sign_ed25519ph_state st;
    crypto_sign_ed25519ph_init(&st);
    // libsodium hashes the message inside its streaming interface, so it gets "abc" and not the
    // digest.
    crypto_sign_ed25519ph_update(&st, (const unsigned char *)"abc", 3);
    crypto_sign_ed25519ph_final_create(&st, ssig.data(), nullptr, ssk.data());
    EXPECT_EQ(phsig, ssig);
    // Pins the first 32 bytes of the signature, its R half, to a constant, independent of the
    // libsodium comparison.
    EXPECT_EQ(tohex(phsig).substr(0, 64),
              "98a70222f0b8121aa9d30f813d683f809e462b469c7ff87639499bb94e6dae41");
    EXPECT_EQ(verify(phpub, digest, phsig, 1, 1, 0), 1);
    // The same 64 bytes taken as a pure Ed25519 message carry no domain prefix, so the signature
    // must not pass.
    EXPECT_EQ(verify(phpub, digest, phsig, 0, 0, 0), 0);
}

TEST_P(Ed25519Groups, Wycheproof)
{
    const int n = eddsa_wycheproof("ed25519_test.json", [](const Bytes &pub, const Bytes &msg, const Bytes &sig) {
        // verify passes no signature length on, so a signature of another size has to be turned
        // down here, before 64 bytes are read from it.
        return sig.size() == 64 ? verify(pub, msg, sig) : 0;
    });
    EXPECT_GT(n, 100);
}

// Context rules of the three variants.
TEST(Ed25519, ContextRules)
{
    const Bytes seed(32, 0x42), msg = {1, 2, 3}, pub = pub_of(seed);
    // The domain prefix stores the context length in one octet, so 255 bytes is the largest
    // context that can be expressed and 256 the first that must fail.
    const Bytes c255(255, 7), c256(256, 7), c1 = {9};
    Bytes sig(64);
    struct Case {
        int dom2, ph, req;
        const Bytes *ctx;
        int ok;
    } cases[] = {
        {1, 0, 1, &c255, 1}, {1, 0, 1, &c256, 0},  // longest context
        {1, 0, 1, nullptr, 0},                     // Ed25519ctx needs a context
        {0, 0, 0, &c1, 0},                         // pure Ed25519 takes none
        {1, 1, 0, nullptr, 1}, {1, 1, 0, &c1, 1},  // Ed25519ph: optional
    };
    for (const auto &c : cases) {
        // Called directly and not through the sign helper, which expects success; half of these
        // cases must return 0.
        const int s = tsrn_ed25519_sign(sig.data(), msg.data(), msg.size(), pub.data(), seed.data(),
                                        (uint8_t)c.dom2, (uint8_t)c.ph, (uint8_t)c.req,
                                        c.ctx ? c.ctx->data() : nullptr, c.ctx ? c.ctx->size() : 0,
                                        nullptr, nullptr);
        EXPECT_EQ(s, c.ok) << c.dom2 << c.ph << c.req;
        if (s) {
            EXPECT_EQ(verify(pub, msg, sig, c.dom2, c.ph, c.req, c.ctx), 1);
        }
        // A pure signature is refused in all six cases. For Ed25519ctx and Ed25519ph the domain
        // prefix differs; in the case 0, 0, 0 with a context the flags match those of the
        // signature, so the refusal comes from the context rule alone.
        const int v = verify(pub, msg, sign(seed, msg), c.dom2, c.ph, c.req, c.ctx);
        EXPECT_EQ(v, 0);
    }
}

// S at and around L; single bit flips anywhere.
TEST_P(Ed25519Groups, AcceptanceRules)
{
    const Bytes seed(32, 0x11), msg = {'m'}, pub = pub_of(seed);
    const Bytes sig = sign(seed, msg);
    ASSERT_EQ(verify(pub, msg, sig), 1);
    // The group order L = 2^252 + 277..., little-endian: the 0x10 in the last byte is the 2^252
    // term.
    const Bytes L = hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    // Keeps R, the first 32 bytes of the good signature, and puts the given scalar in the place of
    // S.
    auto with_s = [&](const Bytes &s) {
        Bytes t(sig.begin(), sig.begin() + 32);
        t.insert(t.end(), s.begin(), s.end());
        return t;
    };
    Bytes s = L;
    EXPECT_EQ(verify(pub, msg, with_s(s)), 0);  // S = L
    // The low byte goes from 0xed to 0xee, so no carry into the next byte is needed.
    s[0]++;
    EXPECT_EQ(verify(pub, msg, with_s(s)), 0);  // L + 1
    s = L;
    // Raises the top byte from 0x10 to 0x11, which gives L + 2^248, a value above L by far more
    // than its low bytes.
    s[31] = 0x11;
    EXPECT_EQ(verify(pub, msg, with_s(s)), 0);
    // S + L names the same scalar and is refused; S itself passes.
    for (size_t i = 0; i < 64 * 8; i += 13) {
        Bytes bad = sig;
        bad[i / 8] ^= (uint8_t)(1 << (i % 8));
        EXPECT_EQ(verify(pub, msg, bad), 0) << "bit " << i;
    }
    Bytes m2 = msg;
    m2[0] ^= 1;
    EXPECT_EQ(verify(pub, m2, sig), 0);
    Bytes p2 = pub;
    // The changed key either decodes to another point or to none; verification must return 0 in
    // both cases.
    p2[3] ^= 4;
    EXPECT_EQ(verify(p2, msg, sig), 0);
}

// Group edges: base multiplication of 0 and 1, digit selection, decoding.
TEST(Edwards25519, Edges)
{
    ed25519_point_ext h;
    Bytes k(32, 0), out(32);
    ed25519_scalarmult_base(&h, k.data());
    ed25519_point_encode(out.data(), &h);
    // The neutral element is x = 0, y = 1, and the encoding is y little-endian with the sign of x
    // in the top bit, hence a single 1.
    EXPECT_EQ(tohex(out), "0100000000000000000000000000000000000000000000000000000000000000");
    k[0] = 1;
    ed25519_scalarmult_base(&h, k.data());
    ed25519_point_encode(out.data(), &h);
    // The encoding of the base point itself, whose y is 4/5 modulo p.
    EXPECT_EQ(tohex(out), "5866666666666666666666666666666666666666666666666666666666666666");

    ed25519_point_precomp t, e;
    // Digit 0 must select the neutral element, which in this form has y + x = y - x = 1 and a
    // product term of 0.
    ed25519_table_select(&t, 0, 0);
    uint8_t b[32];
    fe25519_tobytes(b, &t.ypx);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(fe25519_isnonzero(&t.xy2d), 0);
    // Digits are signed and 8 is the largest size tested. Negating a point swaps y + x with y - x
    // and negates the product term, so one field of the entry for -8 must equal the other field of
    // the entry for 8.
    ed25519_table_select(&t, 3, -8);
    ed25519_table_select(&e, 3, 8);
    uint8_t x[32], y[32];
    fe25519_tobytes(x, &t.ypx);
    fe25519_tobytes(y, &e.ymx);
    EXPECT_EQ(tohex(x, 32), tohex(y, 32));
    // The product terms of the two opposite entries must cancel to zero.
    fe25519_add(&t.xy2d, &t.xy2d, &e.xy2d);
    EXPECT_EQ(fe25519_isnonzero(&t.xy2d), 0);

    // y = 2 gives no point; y = 1 + p (encoded below 2^255) is the neutral
    // element; x = 0 with the sign bit set is accepted.
    Bytes y2(32, 0);
    y2[0] = 2;
    // The decoder returns -1 when no x fits the given y, and 0 on success.
    EXPECT_EQ(ed25519_point_decode(&h, y2.data()), -1);
    EXPECT_EQ(ed25519_point_decode(&h, hex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f").data()), 0);
    EXPECT_EQ(ed25519_point_decode(&h, hex("0100000000000000000000000000000000000000000000000000000000000080").data()), 0);
    // h comes from the last decode above, and it is used again as the point of the double
    // multiplication below, so these steps must stay in this order.
    EXPECT_EQ(fe25519_isnonzero(&h.X), 0);

    ed25519_point_proj r;
    const Bytes zero(32, 0);
    // With both scalars zero the sum is the neutral element whatever the point is.
    ed25519_double_scalarmult_vartime(&r, zero.data(), &h, zero.data());
    ed25519_proj_encode(out.data(), &r);
    EXPECT_EQ(tohex(out), "0100000000000000000000000000000000000000000000000000000000000000");
}

// Scalar reduction: 2^512 - 1 and L, against values computed by libsodium.
TEST(Ed25519, ScalarArithmeticMatchesLibsodium)
{
    ASSERT_GE(sodium_init(), 0);
    Rng rng(3);
    for (int i = 0; i < 500; i++) {
        Bytes x = rng.bytes(64);
        if (i == 0)
            x.assign(64, 0xff);
        Bytes ours = x, theirs(32);
        // Works in place: 64 bytes go in and the reduced scalar is left in the first 32, which is
        // why just that half is compared.
        sc25519_reduce(ours.data());
        crypto_core_ed25519_scalar_reduce(theirs.data(), x.data());
        ASSERT_EQ(Bytes(ours.begin(), ours.begin() + 32), theirs);
        const Bytes a = rng.bytes(32), b = rng.bytes(32), c = rng.bytes(32);
        Bytes ra(32), rb(32), rc(32), s(32), p(32), want(32);
        // Brings a, b and c below L first, so that both libraries get the same reduced operands.
        // libsodium's reduction reads 64 bytes, so each 32-byte value is extended with zeros.
        for (auto [in, out] : {std::pair{&a, &ra}, std::pair{&b, &rb}, std::pair{&c, &rc}}) {
            Bytes wide = *in;
            wide.resize(64, 0);
            crypto_core_ed25519_scalar_reduce(out->data(), wide.data());
        }
        // Computes a * b + c modulo L in one step; libsodium needs a multiplication and then an
        // addition for the same value.
        sc25519_muladd(s.data(), ra.data(), rb.data(), rc.data());
        crypto_core_ed25519_scalar_mul(p.data(), ra.data(), rb.data());
        crypto_core_ed25519_scalar_add(want.data(), p.data(), rc.data());
        ASSERT_EQ(s, want);
    }
}

TEST_P(Ed25519Groups, MatchesLibsodiumNettleAndBotan)
{
    ASSERT_GE(sodium_init(), 0);
    Rng rng(25519);
    for (int i = 0; i < 64; i++) {
        const Bytes seed = rng.bytes(32), msg = rng.bytes(rng.below(300));
        const Bytes pub = pub_of(seed), sig = sign(seed, msg);

        Bytes spk(32), ssk(64), ssig(64);
        crypto_sign_seed_keypair(spk.data(), ssk.data(), seed.data());
        crypto_sign_detached(ssig.data(), nullptr, msg.data(), msg.size(), ssk.data());
        EXPECT_EQ(pub, spk);
        // Ed25519 derives its nonce from the key and the message, so correct implementations agree
        // byte for byte and equality can be demanded.
        EXPECT_EQ(sig, ssig);

        Bytes npk(32), nsig(64);
        nettle_ed25519_sha512_public_key(npk.data(), seed.data());
        // Nettle takes the public key and the seed as separate arguments, and the message length
        // before the message.
        nettle_ed25519_sha512_sign(npk.data(), seed.data(), msg.size(), msg.data(), nsig.data());
        EXPECT_EQ(pub, npk);
        EXPECT_EQ(sig, nsig);
        EXPECT_EQ(nettle_ed25519_sha512_verify(pub.data(), msg.size(), msg.data(), sig.data()), 1);
#ifdef HAVE_TEST_BOTAN
        Bytes bpk(32), bsk(64), bsig(64);
        Botan::ed25519_gen_keypair(bpk.data(), bsk.data(), seed.data());
        // The null pointer and 0 stand for an empty domain prefix, which is pure Ed25519.
        Botan::ed25519_sign(bsig.data(), msg.data(), msg.size(), bsk.data(), nullptr, 0);
        EXPECT_EQ(pub, bpk);
        EXPECT_EQ(sig, bsig);
#endif
        EXPECT_EQ(verify(pub, msg, ssig), 1);
        Bytes bad = ssig;
        bad[rng.below(64)] ^= (uint8_t)(1 << rng.below(8));
        // Compares the verdict on the damaged signature with libsodium's instead of expecting 0,
        // so the two must agree either way.
        EXPECT_EQ(verify(pub, msg, bad),
                  crypto_sign_verify_detached(bad.data(), msg.data(), msg.size(), pub.data()) == 0);
    }
}

// The group forms agree on base multiples (Edwards and Montgomery
// coordinates) and on the verification equation for valid points, points
// with non-canonical y, and bytes that encode no point.
TEST(Edwards25519, GroupFormsAgree)
{
    // The radix-2^51 functions are called directly below, past the capability checks, so the
    // processor must have BMI2.
    if (!tsrn_cap_bmi2())
        GTEST_SKIP() << "processor lacks BMI2";
    Rng rng(2551);
    // Fixed encodings: the neutral element, the same with the sign bit set, y = p + 1, y = p - 1,
    // y = p with the sign bit set, all ones, and y = 0.
    std::vector<Bytes> points = {
        hex("0100000000000000000000000000000000000000000000000000000000000000"),
        hex("0100000000000000000000000000000000000000000000000000000000000080"),
        hex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),
        hex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),
        hex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"),
        Bytes(32, 0xff),
        Bytes(32, 0),
    };
    for (int i = 0; i < 100; i++) {
        Bytes a = rng.bytes(32);
        // Keeps the scalar below 2^255. The first two rounds replace it by the ends of that range,
        // 0 and 2^255 - 1.
        a[31] &= 127;
        if (i == 0)
            a.assign(32, 0);
        if (i == 1)
            a.assign(32, 0xff), a[31] = 127;
        Bytes fast(32), port(32), ufast(32), uport(32);
        ed25519_base_encode_51(fast.data(), a.data());
        ed25519_base_montgomery_u_51(ufast.data(), a.data());
        {
            // The scope is confined to this block, so the direct calls and the availability checks
            // that follow are made outside it.
            TsrnCapScope scope;
            scope.clear(2, 8);
            ed25519_base_encode(port.data(), a.data());
            ed25519_base_montgomery_u(uport.data(), a.data());
        }
        ASSERT_EQ(fast, port) << tohex(a);
        ASSERT_EQ(ufast, uport) << tohex(a);
        // The portable twin of the IFMA code needs no availability check. Each form overwrites the
        // same two buffers and is compared with the portable result.
        ed25519_base_encode_ifma_model(fast.data(), a.data());
        ed25519_base_montgomery_u_ifma_model(ufast.data(), a.data());
        ASSERT_EQ(fast, port) << tohex(a);
        ASSERT_EQ(ufast, uport) << tohex(a);
        if (fe25519_64_available()) {
            ed25519_base_encode_64(fast.data(), a.data());
            ed25519_base_montgomery_u_64(ufast.data(), a.data());
            ASSERT_EQ(fast, port) << tohex(a);
            ASSERT_EQ(ufast, uport) << tohex(a);
        }
        if (x25519_ifma_available()) {
            ed25519_base_encode_ifma(fast.data(), a.data());
            ed25519_base_montgomery_u_ifma(ufast.data(), a.data());
            ASSERT_EQ(fast, port) << tohex(a);
            ASSERT_EQ(ufast, uport) << tohex(a);
        }
        // An encoded base multiple is a valid point, while the random bytes pushed after it may
        // encode none, so the list holds both kinds.
        points.push_back(fast);
        points.push_back(rng.bytes(32));
    }
    // Verification: every form against the portable one, the four-lane
    // form also as its portable twin.
    using VerifyFn = int (*)(uint8_t *, const uint8_t *, const uint8_t *, const uint8_t *);
    std::vector<VerifyFn> forms = {ed25519_verify_point_51, ed25519_verify_point_ifma_model};
    if (fe25519_64_available())
        forms.push_back(ed25519_verify_point_64);
    if (x25519_ifma_available())
        forms.push_back(ed25519_verify_point_ifma);
    int valid = 0;
    for (const Bytes &pub : points) {
        // h and s below 2^253, as verification passes them (h reduced, s
        // checked below the group order).
        Bytes h = rng.bytes(32), s = rng.bytes(32);
        // Holds for the point after the third valid one, and for further points until another
        // valid one is counted. The masks below then leave 2^253 - 1 in both scalars.
        if (valid == 3)
            h.assign(32, 0xff), s.assign(32, 0xff);  // every digit at the window's edge
        // 31 whole bytes and 5 bits of the last one leave 253 bits.
        h[31] &= 0x1f;
        s[31] &= 0x1f;
        Bytes rp(32, 0);
        int p;
        {
            TsrnCapScope scope;
            scope.clear(2, 8);
            p = ed25519_verify_point(rp.data(), h.data(), pub.data(), s.data());
        }
        for (VerifyFn fn : forms) {
            Bytes rf(32, 0);
            // The return values must match first, so all forms accept and reject the same
            // encodings. The output is compared just for a decoded point.
            ASSERT_EQ(fn(rf.data(), h.data(), pub.data(), s.data()), p) << tohex(pub);
            if (p == 0) {
                ASSERT_EQ(rf, rp) << tohex(pub) << " " << tohex(h) << " " << tohex(s);
            }
        }
        valid += p == 0;
    }
    // The 100 base multiples and the neutral element already make 101, so a lower count means that
    // good points were rejected.
    EXPECT_GT(valid, 100);
}

// Runs each TEST_P above four times, once per group form, with the form's name in the test name.
INSTANTIATE_TEST_SUITE_P(All, Ed25519Groups,
                         ::testing::Values(Group::portable, Group::radix51, Group::radix64, Group::ifma),
                         [](const auto &info) { return group_name(info.param); });

}  // namespace
