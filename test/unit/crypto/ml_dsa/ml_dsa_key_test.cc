// The ML-DSA key object and its state rules, private-key import with its
// checks, the encodings' strict rules, and the signing interface: sizes,
// lengths, contexts, mu, and refusal of altered signatures.
#include <gtest/gtest.h>

#include <cstring>

#include "../../../../crypto/ml_dsa/ml_dsa_local.h"
#include "err_queue.h"
#include "tessarn/proverr.h"
#include "ml_dsa_test_util.h"

using namespace mldsa_test;

namespace {

// Equal bytes give reproducible keys, and a different b in each test keeps their keys apart.
Bytes seed_of(unsigned char b) { return Bytes(32, b); }

// The message text of the newest error, which stays on the queue.
std::string last_error_data()
{
    const char *data = nullptr;
    int flags = 0;
    ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, &flags);
    return data != nullptr ? data : "";
}

TEST(MlDsaKey, ParameterTable)
{
    // 1456 and 1460 lie just outside the three types in use, 1457 to 1459, so both ends of the
    // lookup are tested.
    EXPECT_EQ(tsrn_ml_dsa_params_by_type(1456), nullptr);
    ASSERT_NE(tsrn_ml_dsa_params_by_type(1459), nullptr);
    EXPECT_EQ(tsrn_ml_dsa_params_by_type(1459)->sig_len, 4627u);
    EXPECT_EQ(tsrn_ml_dsa_key_new(nullptr, nullptr, 1460), nullptr);
    // Sizes follow from the other fields (FIPS 204 section 4).
    for (int type : kTypes) {
        const ML_DSA_PARAMS *p = tsrn_ml_dsa_params_by_type(type);
        // Bytes per packed polynomial of 256 coefficients: eta 4 needs 4 bits each (128 bytes),
        // eta 2 needs 3 (96); gamma1 of 2^19 needs 20 bits (640), 2^17 needs 18 (576).
        const size_t eta_bytes = p->eta == 4 ? 128 : 96, z_bytes = p->gamma1 == (1 << 19) ? 640 : 576;
        EXPECT_EQ(p->pk_len, 32 + 320 * p->k);
        // 128 is rho (32), K (32) and tr (64); 416 is 256 coefficients of t0 at 13 bits.
        EXPECT_EQ(p->sk_len, 128 + eta_bytes * (p->k + p->l) + 416 * p->k);
        // For type 1459: 256 / 4 = 64 bytes of challenge hash, 640 * 7 = 4480 of z and 75 + 8 = 83
        // of hints, together 4627.
        EXPECT_EQ(p->sig_len, (size_t)p->lambda / 4 + z_bytes * p->l + p->omega + p->k);
        EXPECT_EQ(p->beta, p->tau * p->eta);
    }
}

// The key fetches "SHAKE-128" and "SHAKE-256"; the other spelling works too.
TEST(MlDsaKey, ShakeNamesResolve)
{
    for (const char *name : {"SHAKE-128", "SHAKE128", "SHAKE-256", "SHAKE256"}) {
        EVP_MD *md = EVP_MD_fetch(nullptr, name, nullptr);
        EXPECT_NE(md, nullptr) << name;
        // EVP_MD_free accepts null, so a name that fails to resolve does not stop the loop.
        EVP_MD_free(md);
    }
}

TEST(MlDsaKey, PreKeyRules)
{
    const int t = 1458;
    const size_t sk_len = tsrn_ml_dsa_params_by_type(t)->sk_len;
    Key k = new_key(t);
    const Bytes seed = seed_of(1), sk(sk_len, 0);
    EXPECT_EQ(tsrn_ml_dsa_key_get_flags(k.get()), 3);
    // A seed or private key of the wrong length is refused without occupying the key: the
    // well-formed call that follows still succeeds.
    EXPECT_EQ(tsrn_ml_dsa_set_prekey(k.get(), 0, 0, seed.data(), 31, nullptr, 0), 0);
    EXPECT_EQ(tsrn_ml_dsa_set_prekey(k.get(), 0, 0, nullptr, 0, sk.data(), sk_len - 1), 0);
    // An all-zero private key is accepted next to an unrelated seed, because setting a pre-key
    // checks lengths only. Whether the two agree is settled in tsrn_ml_dsa_generate_key.
    EXPECT_EQ(tsrn_ml_dsa_set_prekey(k.get(), 1, 0, seed.data(), 32, sk.data(), sk_len), 1);
    EXPECT_EQ(tsrn_ml_dsa_key_get_flags(k.get()), 3);
    EXPECT_NE(tsrn_ml_dsa_key_get_seed(k.get()), nullptr);
    // Material is already waiting, so a second pre-key is refused rather than replacing the first.
    EXPECT_EQ(tsrn_ml_dsa_set_prekey(k.get(), 0, 0, seed.data(), 32, nullptr, 0), 0);
    // A key waiting as pre-key can be neither duplicated nor used.
    EXPECT_EQ(tsrn_ml_dsa_key_dup(k.get(), 3), nullptr);
    EXPECT_EQ(tsrn_ml_dsa_key_has(k.get(), 1), 0);
    // Flags alone.
    Key f = new_key(t);
    // The second argument holds flags to set, the third flags to clear. A new key starts with 3,
    // both seed flags, so clearing the retain flag leaves the prefer flag.
    EXPECT_EQ(tsrn_ml_dsa_set_prekey(f.get(), 0, ML_DSA_KEY_RETAIN_SEED, nullptr, 0, nullptr, 0), 1);
    EXPECT_EQ(tsrn_ml_dsa_key_get_flags(f.get()), ML_DSA_KEY_PREFER_SEED);
}

TEST(MlDsaKey, DuplicateCompareAndHave)
{
    Key full = key_from_seed(1457, seed_of(2));
    ASSERT_TRUE(full);
    // In these calls selection 1 is the private half, 2 the public half and 3 both. A copy of the
    // public half leaves the seed behind too, as it would give away the private key.
    Key pub_only(tsrn_ml_dsa_key_dup(full.get(), 2));
    ASSERT_TRUE(pub_only);
    EXPECT_EQ(tsrn_ml_dsa_key_has(pub_only.get(), 2), 1);
    EXPECT_EQ(tsrn_ml_dsa_key_has(pub_only.get(), 1), 0);
    EXPECT_EQ(tsrn_ml_dsa_key_get_seed(pub_only.get()), nullptr);
    // With both halves selected, the matching public half is enough even though one side has no
    // private half. With only the private half selected there is no such match and the result is
    // 0; selecting nothing gives 1.
    EXPECT_EQ(tsrn_ml_dsa_key_equal(full.get(), pub_only.get(), 3), 1);
    EXPECT_EQ(tsrn_ml_dsa_key_equal(full.get(), pub_only.get(), 1), 0);
    EXPECT_EQ(tsrn_ml_dsa_key_equal(full.get(), pub_only.get(), 0), 1);
    EXPECT_EQ(tsrn_ml_dsa_key_pairwise_check(pub_only.get()), 0);
    Key copy(tsrn_ml_dsa_key_dup(full.get(), 3));
    ASSERT_TRUE(copy);
    EXPECT_EQ(priv(copy.get()), priv(full.get()));
    EXPECT_NE(tsrn_ml_dsa_key_get_seed(copy.get()), nullptr);
    EXPECT_EQ(tsrn_ml_dsa_key_pairwise_check(copy.get()), 1);
    // The copy signs what the original verifies.
    const Bytes msg = {1, 2, 3};
    EXPECT_EQ(verify(full.get(), msg, sign(copy.get(), msg, Bytes(32, 0))), 1);
    // The same seed bytes under another parameter set: keys of different types must not compare
    // equal.
    Key other = key_from_seed(1458, seed_of(2));
    EXPECT_EQ(tsrn_ml_dsa_key_equal(full.get(), other.get(), 2), 0);
    EXPECT_TRUE(tsrn_ml_dsa_key_type_matches(full.get(), 1457));
    EXPECT_FALSE(tsrn_ml_dsa_key_type_matches(full.get(), 1458));
}

TEST(MlDsaKey, SeedAndExplicitPrivateKey)
{
    for (int type : kTypes) {
        SCOPED_TRACE(type);
        Key ref = key_from_seed(type, seed_of(3));
        ASSERT_TRUE(ref);
        const Bytes sk = priv(ref.get()), seed = seed_of(3);
        Key match = new_key(type);
        // With both forms supplied, generation works from the seed and holds the result against
        // the explicit private key.
        ASSERT_EQ(tsrn_ml_dsa_set_prekey(match.get(), 0, 0, seed.data(), 32, sk.data(), sk.size()), 1);
        EXPECT_EQ(tsrn_ml_dsa_generate_key(match.get()), 1);
        EXPECT_EQ(priv(match.get()), sk);

        Bytes bad = sk;
        // Byte 200 lies behind the 128 bytes of rho, K and tr, inside the packed s1 of each
        // parameter set. The altered key still passes as a pre-key, since its length is right.
        bad[200] ^= 1;
        Key mismatch = new_key(type);
        ASSERT_EQ(tsrn_ml_dsa_set_prekey(mismatch.get(), 0, 0, seed.data(), 32, bad.data(), bad.size()), 1);
        // Empties the queue so that the text read below can only come from this generation.
        ERR_clear_error();
        EXPECT_EQ(tsrn_ml_dsa_generate_key(mismatch.get()), 0);
        EXPECT_EQ(last_error_data(), std::string("explicit ") + tsrn_ml_dsa_key_get_name(ref.get())
                                         + " private key does not match seed");
        EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_PROV, PROV_R_INVALID_KEY));
        // A failed match must leave nothing behind, neither key halves nor seed, or a caller that
        // ignores the result could go on with a half-trusted key.
        EXPECT_EQ(tsrn_ml_dsa_key_has(mismatch.get(), 2), 0);
        EXPECT_EQ(tsrn_ml_dsa_key_get_seed(mismatch.get()), nullptr);
    }
}

TEST(MlDsaKey, PrivateKeyImport)
{
    for (int type : kTypes) {
        SCOPED_TRACE(type);
        const ML_DSA_PARAMS *p = tsrn_ml_dsa_params_by_type(type);
        Key ref = key_from_seed(type, seed_of(4));
        const Bytes sk = priv(ref.get());
        Key k = key_from_sk(type, sk);
        ASSERT_TRUE(k);
        EXPECT_EQ(pub(k.get()), pub(ref.get()));
        // The expanded private key does not contain the seed, and the seed cannot be computed back
        // from it.
        EXPECT_EQ(tsrn_ml_dsa_key_get_seed(k.get()), nullptr);
        EXPECT_EQ(tsrn_ml_dsa_key_pairwise_check(k.get()), 1);
        EXPECT_EQ(tsrn_ml_dsa_sk_decode(k.get(), sk.data(), sk.size()), 0); // already full

        // One flipped bit of tr: the public part rebuilt does not match.
        Bytes bad_tr = sk;
        // tr fills bytes 64 to 127, after rho and K, so this flip leaves the secret vectors
        // intact.
        bad_tr[64] ^= 0x10;
        ERR_clear_error();
        EXPECT_FALSE(key_from_sk(type, bad_tr));
        EXPECT_EQ(last_error_data(),
                  std::string(p->name) + " private key does not match its pubkey part");
        ERR_clear_error();
        // A changed t0 coefficient fails the same check.
        Bytes bad_t0 = sk;
        // The encoding ends with t0. Its last byte holds the upper 8 of the 13 bits of the final
        // coefficient, so flipping the lowest of them moves that coefficient by 32, still in
        // range. Only the comparison with the rebuilt public part can notice.
        bad_t0[sk.size() - 1] ^= 0x01;
        EXPECT_FALSE(key_from_sk(type, bad_t0));
        EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_PROV, PROV_R_INVALID_KEY));
        // An s1 value out of range (5 for eta 2, 9 for eta 4) fails silently.
        Bytes bad_s1 = sk;
        // Byte 128 starts s1. Its low 3 bits may be 0 to 4 for eta 2 and its low 4 bits 0 to 8 for
        // eta 4, so 5 and 9 are the first values past the end.
        bad_s1[128] = p->eta == 2 ? 0x05 : 0x09;
        Key reused = new_key(type);
        EXPECT_EQ(tsrn_ml_dsa_sk_decode(reused.get(), bad_s1.data(), bad_s1.size()), 0);
        // No clear precedes this decode, so the line also relies on has_error having emptied the
        // queue after the t0 case.
        EXPECT_EQ(ERR_peek_error(), 0u);
        // The refusal left the key empty: the good encoding still imports.
        EXPECT_EQ(tsrn_ml_dsa_key_has(reused.get(), 1), 0);
        EXPECT_EQ(tsrn_ml_dsa_sk_decode(reused.get(), sk.data(), sk.size()), 1);
        // One byte too many or too few.
        Bytes longer = sk;
        longer.push_back(0);
        EXPECT_FALSE(key_from_sk(type, longer));
        EXPECT_FALSE(key_from_sk(type, Bytes(sk.begin(), sk.end() - 1)));
        // Wrong lengths are refused without an error entry, just like the range failure.
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

// Each t1 coefficient takes exactly 10 bits and all 1024 values are legal, so any bytes of the
// right length are a well-formed public key. That is why arbitrary fills can be expected to
// import.
TEST(MlDsaEncoding, PublicKeyRoundTripsEveryPattern)
{
    for (int type : kTypes) {
        const size_t len = tsrn_ml_dsa_params_by_type(type)->pk_len;
        for (unsigned char fill : {0x00, 0xFF, 0x5A}) {
            Bytes pk(len, fill);
            // Breaks the uniform fill (0x00 becomes 0x81, 0xFF becomes 0x7E), so a byte or
            // polynomial written to the wrong place changes the result.
            pk[len / 2] ^= 0x81;
            Key k = key_from_pk(type, pk);
            ASSERT_TRUE(k);
            ASSERT_EQ(tsrn_ml_dsa_pk_encode(k.get()), 1);
            EXPECT_EQ(pub(k.get()), pk);
        }
        EXPECT_FALSE(key_from_pk(type, Bytes(len + 1)));
        EXPECT_FALSE(key_from_pk(type, Bytes(len - 1)));
    }
}

// The hint section of a signature: positions, then running end counts.
struct HintView {
    // A reference, so writes through pos and end alter the caller's signature; the view must not
    // outlive it.
    Bytes &sig;
    const ML_DSA_PARAMS *p;
    // Hints take the last omega + k bytes: for type 1459 they start at 4627 - 75 - 8 = 4544, right
    // after z.
    size_t base() const { return p->sig_len - p->omega - p->k; }
    unsigned char &pos(size_t i) { return sig[base() + i]; }
    // Holds the number of ones in polynomials 0 to i together. The positions of polynomial i
    // therefore sit in slots end(i - 1) up to end(i) - 1, starting from 0 for the first.
    unsigned char &end(size_t i) { return sig[base() + p->omega + i]; }
};

TEST(MlDsaEncoding, MalformedHintsAreRefused)
{
    const Bytes msg = {'h', 'i', 'n', 't'};
    for (int type : kTypes) {
        SCOPED_TRACE(type);
        const ML_DSA_PARAMS *p = tsrn_ml_dsa_params_by_type(type);
        Key k = key_from_seed(type, seed_of(5));
        // A signature with at least two hint ones in some polynomial.
        Bytes sig;
        size_t poly = 0, first = 0;
        // Hint counts cannot be chosen, so the signing randomness is varied until a polynomial has
        // two ones. Two are needed because the first two changes below work on a pair of
        // neighbouring positions.
        for (unsigned char r = 0; sig.empty(); r++) {
            Bytes s = sign(k.get(), msg, Bytes(32, r));
            HintView h{s, p};
            for (size_t i = 0; i < p->k; i++) {
                const size_t from = i == 0 ? 0 : h.end(i - 1);
                if (h.end(i) >= from + 2) {
                    sig = s, poly = i, first = from;
                    break;
                }
            }
        }
        // The untouched signature must verify, or the refusals below would prove nothing.
        ASSERT_EQ(verify(k.get(), msg, sig), 1);
        // Each change is made to a fresh copy, so exactly one rule is broken at a time.
        const auto refused = [&](const std::function<void(HintView &)> &change, const char *what) {
            Bytes s = sig;
            HintView h{s, p};
            change(h);
            EXPECT_EQ(verify(k.get(), msg, s), 0) << what;
        };
        refused([&](HintView &h) { h.pos(first + 1) = h.pos(first); }, "repeated position");
        // The swap describes the same set of ones in other bytes. Accepting it would give one
        // signature several valid encodings, which is why positions must strictly increase.
        refused([&](HintView &h) { std::swap(h.pos(first), h.pos(first + 1)); }, "descending positions");
        // A count of omega + 1 would send the decoder past the position slots and into the end
        // counts.
        refused([&](HintView &h) { h.end(p->k - 1) = (unsigned char)(p->omega + 1); }, "end above omega");
        // Puts the end one below the start of the polynomial: 7 becomes 6. When the start is 0 the
        // value wraps to 255 instead, which is refused for exceeding omega.
        refused([&](HintView &h) { h.end(poly) = (unsigned char)(first - 1 + (first == 0 ? 256 : 0)); },
                "decreasing end");
        const size_t used = HintView{sig, p}.end(p->k - 1);
        // If all omega slots are in use, the last one is a real position and there is no padding
        // to spoil.
        if (used < (size_t)p->omega)
            refused([&](HintView &h) { h.pos(p->omega - 1) = 1; }, "unused position not zero");
        // One byte too many.
        Bytes longer = sig;
        longer.push_back(0);
        ERR_clear_error();
        EXPECT_EQ(verify(k.get(), msg, longer), 0);
        EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_PROV, PROV_R_BAD_LENGTH));
    }
}

TEST(MlDsaEncoding, ZExtremesRoundTrip)
{
    using namespace tsrn_ml_dsa;
    for (int type : kTypes) {
        const ML_DSA_PARAMS *p = tsrn_ml_dsa_params_by_type(type);
        const uint32_t g1 = (uint32_t)p->gamma1;
        // Value initialisation sets all coefficients to zero, so h needs only its ones written.
        std::vector<Poly> z(p->l), h(p->k), back(p->l), hb(p->k);
        // Coefficients are kept modulo Q, so -gamma1 + 1 is stored as Q - g1 + 1. Packing writes
        // gamma1 - z, which makes these two the extremes: 0 and 2 * gamma1 - 1, for gamma1 = 2^17
        // the full 18-bit value 262143.
        for (auto &q : z)
            for (size_t j = 0; j < N; j++)
                q.c[j] = j % 2 ? g1 : Q - g1 + 1; // gamma1 and -gamma1 + 1
        // Two ones in the first polynomial and one in the last give running end counts of 2, 2,
        // ..., 3, with empty polynomials between them.
        h[0].c[3] = h[0].c[200] = 1;
        h[p->k - 1].c[255] = 1;
        uint8_t ct[64] = {9};
        // Sig and Vec only point into the vectors and ct, so those must stay in place until the
        // encoding is done.
        const Sig sig{Vec{z.data(), p->l}, Vec{h.data(), p->k}, ct, (size_t)p->lambda / 4};
        Bytes out(p->sig_len);
        ASSERT_EQ(sig_encode(&sig, p, out.data()), 1);
        Sig dec{Vec{back.data(), p->l}, Vec{hb.data(), p->k}, nullptr, 0};
        uint8_t ct2[64];
        ASSERT_EQ(sig_decode(&dec, ct2, out.data(), out.size(), p), 1);
        // Comparing raw memory also demands the same representative modulo Q, not merely a
        // congruent value.
        EXPECT_EQ(memcmp(z.data(), back.data(), z.size() * sizeof(Poly)), 0);
        EXPECT_EQ(memcmp(h.data(), hb.data(), h.size() * sizeof(Poly)), 0);
        EXPECT_EQ(memcmp(ct, ct2, (size_t)p->lambda / 4), 0);
        // Polynomials 1 .. k-2 have no ones: their end counts repeat.
        HintView v{out, p};
        for (size_t i = 1; i + 1 < p->k; i++)
            EXPECT_EQ(v.end(i), 2);
        EXPECT_EQ(v.end(p->k - 1), 3);
    }
}

TEST(MlDsaSign, Interface)
{
    const Bytes msg = {'m', 's', 'g'}, zero(32, 0);
    for (int type : kTypes) {
        SCOPED_TRACE(type);
        const ML_DSA_PARAMS *p = tsrn_ml_dsa_params_by_type(type);
        Key k = key_from_seed(type, seed_of(6));
        // Deterministic: the same twice; hedged: different, all valid.
        const Bytes d1 = sign(k.get(), msg, zero), d2 = sign(k.get(), msg, zero);
        EXPECT_EQ(d1, d2);
        const Bytes h1 = sign(k.get(), msg, Bytes(32, 1)), h2 = sign(k.get(), msg, Bytes(32, 2));
        EXPECT_NE(h1, h2);
        EXPECT_EQ(verify(k.get(), msg, h1), 1);
        EXPECT_EQ(verify(k.get(), msg, h2), 1);
        // Size query and a buffer one byte short.
        size_t len = 0;
        // A null output with a length pointer is a size query and succeeds; with neither, the next
        // call has nothing to deliver and fails.
        EXPECT_EQ(tsrn_ml_dsa_sign(k.get(), 0, msg.data(), msg.size(), nullptr, 0, zero.data(), 32, 1,
                                   nullptr, &len, 0),
                  1);
        EXPECT_EQ(len, p->sig_len);
        EXPECT_EQ(tsrn_ml_dsa_sign(k.get(), 0, msg.data(), msg.size(), nullptr, 0, zero.data(), 32, 1,
                                   nullptr, nullptr, 0),
                  0);
        Bytes sig(p->sig_len);
        // The last argument is the room available. The buffer itself has full size, so the refusal
        // rests on the stated size alone.
        EXPECT_EQ(tsrn_ml_dsa_sign(k.get(), 0, msg.data(), msg.size(), nullptr, 0, zero.data(), 32, 1,
                                   sig.data(), &len, p->sig_len - 1),
                  0);
        // mu of 63 bytes; a signature one byte long.
        ERR_clear_error();
        // With the final argument 1 the message is taken as mu, which must be exactly 64 bytes.
        // The helper reports failure as an empty signature.
        EXPECT_TRUE(sign(k.get(), Bytes(63, 1), zero, 0, {}, 1).empty());
        EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_PROV, PROV_R_BAD_LENGTH));
        Bytes longer = d1;
        longer.push_back(0);
        EXPECT_EQ(verify(k.get(), msg, longer), 0);
        EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_PROV, PROV_R_BAD_LENGTH));
        // Contexts: 255 bytes work, 256 do not; with encoding off one is ignored.
        const Bytes ctx255(255, 'c'), ctx256(256, 'c');
        // The context length is encoded in a single byte, which makes 255 the limit.
        EXPECT_EQ(verify(k.get(), msg, sign(k.get(), msg, zero, 1, ctx255), 1, ctx255), 1);
        EXPECT_TRUE(sign(k.get(), msg, zero, 1, ctx256).empty());
        EXPECT_EQ(verify(k.get(), msg, d1, 1, ctx256), 0);
        EXPECT_EQ(sign(k.get(), msg, zero, 0, ctx255), sign(k.get(), msg, zero, 0));
        // The context is part of what is signed, so it must change the signature even though
        // message and randomness stay the same.
        EXPECT_NE(sign(k.get(), msg, zero, 1, ctx255), d1);
        // A public-only key verifies but does not sign.
        Key pk = key_from_pk(type, pub(k.get()));
        EXPECT_EQ(verify(pk.get(), msg, d1), 1);
        EXPECT_TRUE(sign(pk.get(), msg, zero).empty());
        // The refusals above may leave errors, which must not carry over to the next type.
        ERR_clear_error();
    }
}

TEST(MlDsaSign, AlteredSignaturesFail)
{
    const Bytes msg = {'x'};
    for (int type : kTypes) {
        const ML_DSA_PARAMS *p = tsrn_ml_dsa_params_by_type(type);
        Key k = key_from_seed(type, seed_of(7));
        const Bytes sig = sign(k.get(), msg, Bytes(32, 0));
        const size_t hint_pos = p->sig_len - p->omega - p->k;
        // One byte from each region and its borders: first and last byte of the challenge hash, a
        // byte within z, the last byte of z and the first hint position. For lambda 128 these are
        // 0, 31, 37, 2335 and 2336.
        for (size_t at : {size_t{0}, (size_t)p->lambda / 4 - 1, (size_t)p->lambda / 4 + 5,
                          hint_pos - 1, hint_pos}) {
            Bytes s = sig;
            s[at] ^= 0x01;
            EXPECT_EQ(verify(k.get(), msg, s), 0) << type << " byte " << at;
        }
        EXPECT_EQ(verify(k.get(), Bytes{'y'}, sig), 0);
    }
}

TEST(MlDsaSign, MuHelpersGiveTheSameSignature)
{
    const Bytes msg(1000, 'q'), ctx = {'c', 't', 'x'}, zero(32, 0);
    for (int type : kTypes) {
        Key k = key_from_seed(type, seed_of(8));
        EVP_MD_CTX *m = tsrn_ml_dsa_mu_init(k.get(), 1, ctx.data(), ctx.size());
        ASSERT_NE(m, nullptr);
        // Fed in pieces of 400 and 600 bytes; how the message is split must not influence mu.
        ASSERT_EQ(tsrn_ml_dsa_mu_update(m, msg.data(), 400), 1);
        ASSERT_EQ(tsrn_ml_dsa_mu_update(m, msg.data() + 400, 600), 1);
        Bytes mu(64);
        ASSERT_EQ(tsrn_ml_dsa_mu_finalize(m, mu.data(), mu.size()), 1);
        EVP_MD_CTX_free(m);
        // Encoding is off because the context already went into mu; applying it again would sign
        // something else.
        const Bytes via_mu = sign(k.get(), mu, zero, 0, {}, 1);
        EXPECT_EQ(via_mu, sign(k.get(), msg, zero, 1, ctx));
        EXPECT_EQ(verify(k.get(), mu, via_mu, 0, {}, 1), 1);
        EXPECT_EQ(tsrn_ml_dsa_mu_init(k.get(), 1, Bytes(256).data(), 256), nullptr);
    }
}

// A mask expansion that fails ends signing: result 0 and the output wiped.
TEST(MlDsaSign, FailingMaskExpansionStopsSigning)
{
    using namespace tsrn_ml_dsa;
    // Static, because a lambda converts to a plain function pointer only if it captures nothing,
    // and a static variable can be used without capture.
    static int calls;
    // A copy with one entry replaced: the other samplers keep working, so mask expansion is the
    // only step that can fail here.
    SamplerImpl failing = sampler_portable;
    failing.expand_mask = [](Vec, const uint8_t *, uint32_t, uint32_t, EVP_MD_CTX *, const EVP_MD *) {
        calls++;
        return 0;
    };
    for (int type : kTypes) {
        Key k = key_from_seed(type, seed_of(9));
        const ML_DSA_PARAMS *p = tsrn_ml_dsa_params_by_type(type);
        // The 0xAA fill makes a wiped buffer distinguishable from one that was never touched.
        Bytes mu(64, 3), rnd(32, 0), sig(p->sig_len, 0xAA);
        calls = 0;
        EXPECT_EQ(sign_internal(k.get(), failing, mu.data(), mu.size(), rnd.data(), rnd.size(), sig.data()), 0);
        // Exactly one call: a sampler error must not be treated like a rejected candidate, for
        // which signing would try again with new masks.
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(sig, Bytes(p->sig_len, 0));
        // The same call with the real samplers signs.
        EXPECT_EQ(sign_internal(k.get(), sampler_select(), mu.data(), mu.size(), rnd.data(), rnd.size(),
                                sig.data()),
                  1);
        EXPECT_EQ(verify(k.get(), mu, sig, 0, {}, 1), 1);
    }
}

} // namespace
