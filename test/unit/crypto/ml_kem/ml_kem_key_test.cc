// The ML-KEM key object's states (empty, seed-only, full, public-only),
// duplication and comparison, the encodings' checks, and the entry points'
// refusals: each records one error and leaves the caller's key and buffers
// as they were (decapsulation's documented random fill aside).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "err_queue.h"
#include "ml_kem_test_util.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"

using namespace mlkem_test;

namespace {

// Drives ML-KEM keys through their states and checks results, buffers and the error queue after
// each step. Most keys start from a fixed seed, are encoded to bytes, and those bytes are parsed
// back, altered or compared. Refusals are checked by counting queued errors, so a test has to
// empty the queue between groups of calls or the next count is off. The text of the last error is
// only peeked at, so it must be read before the queue is drained.
std::string last_error_text()
{
    const char *data = nullptr;
    int flags = 0;
    ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, &flags);
    return data != nullptr ? data : "";
}

// Number of errors on the queue; empties it.
int drain_errors()
{
    int n = 0;
    // ERR_get_error removes one entry per call and returns 0 once the queue is empty. The count
    // therefore covers what was recorded since the last drain or clear.
    while (ERR_get_error() != 0)
        n++;
    return n;
}

TEST(MlKemKey, ParameterSets)
{
    // Expected values are written out as literals so that a wrong entry in the library's table
    // cannot confirm itself.
    struct {
        int type, rank, du, dv, secbits;
        size_t pk, sk, ct;
    } const cases[] = {{ML_KEM_512_TYPE, 2, 10, 4, 128, 800, 1632, 768},
                       {ML_KEM_768_TYPE, 3, 10, 4, 192, 1184, 2400, 1088},
                       {ML_KEM_1024_TYPE, 4, 11, 5, 256, 1568, 3168, 1568}};
    for (const auto &c : cases) {
        const ML_KEM_VINFO *v = tsrn_ml_kem_get_vinfo(c.type);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->rank, c.rank);
        EXPECT_EQ(v->du, c.du);
        EXPECT_EQ(v->dv, c.dv);
        EXPECT_EQ(v->secbits, c.secbits);
        EXPECT_EQ(v->pubkey_len, c.pk);
        EXPECT_EQ(v->prvkey_len, c.sk);
        EXPECT_EQ(v->ctext_len, c.ct);
        // A polynomial has 256 coefficients, so d bits each take 32 * d bytes. For ML-KEM-768, u
        // takes 32 * 3 * 10 = 960 bytes and v takes 32 * 4 = 128, which gives the 1088 bytes of
        // the ciphertext.
        EXPECT_EQ(v->u_vector_len, 32u * c.rank * c.du);
        EXPECT_EQ(v->ctext_len, v->u_vector_len + 32u * c.dv);
    }
    ERR_clear_error();
    // 1457 is a type number the ML-DSA helpers use, so a signature key type must not be taken for
    // a KEM one.
    EXPECT_EQ(tsrn_ml_kem_key_new(nullptr, nullptr, 1457), nullptr);
    EXPECT_EQ(tsrn_test::last_error(),
              std::make_pair(ERR_LIB_CRYPTO, ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT)));
    EXPECT_EQ(last_error_text(), "unsupported ML-KEM key type: 1457");
    ERR_clear_error();
}

// The digests are fetched by the names "SHAKE128" and "SHAKE256"; the
// spellings with a hyphen name the same algorithms.
TEST(MlKemKey, DigestNamesAndRefetch)
{
    const char *const pairs[][2] = {{"SHAKE128", "SHAKE-128"}, {"SHAKE256", "SHAKE-256"}};
    for (const auto &pair : pairs) {
        EVP_MD *a = EVP_MD_fetch(nullptr, pair[0], nullptr);
        EVP_MD *b = EVP_MD_fetch(nullptr, pair[1], nullptr);
        ASSERT_NE(a, nullptr) << pair[0];
        ASSERT_NE(b, nullptr) << pair[1];
        EXPECT_TRUE(EVP_MD_is_a(a, pair[1]));
        EXPECT_TRUE(EVP_MD_is_a(b, pair[0]));
        // Both spellings must resolve to one canonical name, not merely to digests that accept
        // each other's alias.
        EXPECT_STREQ(EVP_MD_get0_name(a), EVP_MD_get0_name(b));
        EVP_MD_free(a);
        EVP_MD_free(b);
    }
    Key k = key_from_seed(ML_KEM_768_TYPE);
    const Bytes dk = encoded_private(k.get());
    ASSERT_EQ(tsrn_ml_kem_key_fetch_digests(k.get(), nullptr), 1);
    // No provider matches this property query, so the fetch fails. The successful fetch after it
    // shows that the key recovers from a failed one.
    EXPECT_EQ(tsrn_ml_kem_key_fetch_digests(k.get(), "provider=nonexistent"), 0);
    EXPECT_EQ(tsrn_ml_kem_key_fetch_digests(k.get(), nullptr), 1);
    Key k2 = new_key(ML_KEM_768_TYPE);
    EXPECT_EQ(tsrn_ml_kem_parse_private_key(dk.data(), dk.size(), k2.get()), 1);
    // The failed fetch may leave entries behind, and these would upset the error counts of a later
    // test on this thread.
    ERR_clear_error();
}

TEST(MlKemKey, SeedForm)
{
    // The bytes run from 0 to 63, all different, so a seed that came back shifted or with its
    // halves swapped would not compare equal.
    const Bytes seed = [] {
        Bytes s(64);
        for (size_t i = 0; i < s.size(); i++)
            s[i] = (uint8_t)i;
        return s;
    }();
    for (int type : kTypes) {
        Key k = new_key(type);
        // One byte short of and one byte past the required 64. Both refusals leave the key empty,
        // which is why the correct seed is still accepted below.
        for (size_t len : {size_t{63}, size_t{65}}) {
            Bytes s(len, 1);
            EXPECT_EQ(tsrn_ml_kem_set_seed(s.data(), s.size(), k.get()), nullptr);
            EXPECT_EQ(drain_errors(), 1);
        }
        // Success returns the key itself and refusal returns null. A second seed is refused even
        // when it is identical to the one held.
        ASSERT_EQ(tsrn_ml_kem_set_seed(seed.data(), seed.size(), k.get()), k.get());
        EXPECT_EQ(tsrn_ml_kem_set_seed(seed.data(), seed.size(), k.get()), nullptr);
        EXPECT_EQ(drain_errors(), 1);
        Bytes out(64);
        ASSERT_EQ(tsrn_ml_kem_encode_seed(out.data(), out.size(), k.get()), 1);
        EXPECT_EQ(out, seed);
        // A seed-only key can be neither copied nor encoded.
        EXPECT_EQ(tsrn_ml_kem_key_dup(k.get(), 3), nullptr);
        EXPECT_EQ(drain_errors(), 1);
        // The 0xee fill makes any write by the refused encoder visible.
        Bytes ek(k->vinfo->pubkey_len, 0xee);
        EXPECT_EQ(tsrn_ml_kem_encode_public_key(ek.data(), ek.size(), k.get()), 0);
        EXPECT_EQ(ek, Bytes(ek.size(), 0xee));
        EXPECT_EQ(drain_errors(), 1);
        // Generation consumes the held seed and keeps it behind the key.
        ASSERT_EQ(tsrn_ml_kem_genkey(nullptr, 0, k.get()), 1);
        // The separate seed buffer is gone after generation, yet the seed can still be encoded, so
        // it now lives with the key material.
        EXPECT_EQ(k->seed_store, nullptr);
        // The buffer still holds the seed from the earlier call; without clearing it, the
        // comparison below would pass even if nothing were written.
        std::fill(out.begin(), out.end(), 0);
        ASSERT_EQ(tsrn_ml_kem_encode_seed(out.data(), out.size(), k.get()), 1);
        EXPECT_EQ(out, seed);
        // Same seed, same keys; ek from generation equals the encoding.
        Key k2 = new_key(type);
        ASSERT_NE(tsrn_ml_kem_set_seed(seed.data(), seed.size(), k2.get()), nullptr);
        Bytes ek2(k->vinfo->pubkey_len);
        ASSERT_EQ(tsrn_ml_kem_genkey(ek2.data(), ek2.size(), k2.get()), 1);
        EXPECT_EQ(ek2, encoded_public(k.get()));
        EXPECT_EQ(encoded_private(k2.get()), encoded_private(k.get()));
        // A full key refuses a seed as well, so existing key material cannot end up paired with a
        // different seed.
        EXPECT_EQ(tsrn_ml_kem_set_seed(seed.data(), seed.size(), k.get()), nullptr);
        EXPECT_EQ(drain_errors(), 1);
        // A key from an encoded private key holds no seed.
        Key k3 = new_key(type);
        const Bytes dk = encoded_private(k.get());
        ASSERT_EQ(tsrn_ml_kem_parse_private_key(dk.data(), dk.size(), k3.get()), 1);
        EXPECT_FALSE(tsrn_ml_kem_have_seed(k3.get()));
        // The encoded private key carries no seed, so there is nothing to give back. This call
        // accounts for the one error counted below; have_seed only reports.
        EXPECT_EQ(tsrn_ml_kem_encode_seed(out.data(), out.size(), k3.get()), 0);
        EXPECT_EQ(encoded_private(k3.get()), dk);
        EXPECT_EQ(drain_errors(), 1);
    }
}

// A pending encoded private key (attached by a decoder) blocks generation,
// both imports and duplication until the key is reset.
TEST(MlKemKey, PendingPrivateKeyBlocksChanges)
{
    Key src = key_from_seed(ML_KEM_512_TYPE);
    const Bytes ek = encoded_public(src.get()), dk = encoded_private(src.get());
    Key k = new_key(ML_KEM_512_TYPE);
    const Bytes seed(64, 5);
    // With a seed in place generation would otherwise succeed, so its refusal below can only come
    // from the pending key.
    ASSERT_NE(tsrn_ml_kem_set_seed(seed.data(), seed.size(), k.get()), nullptr);
    // Builds by hand the state a decoder leaves. The test does not free this buffer: once attached
    // it belongs to the key, and the reset below drops it.
    k->pending_dk = static_cast<uint8_t *>(TSRN_secure_zalloc(k->vinfo->prvkey_len));
    ASSERT_NE(k->pending_dk, nullptr);
    std::memcpy(k->pending_dk, dk.data(), dk.size());
    EXPECT_EQ(tsrn_ml_kem_genkey(nullptr, 0, k.get()), 0);
    EXPECT_EQ(tsrn_ml_kem_parse_public_key(ek.data(), ek.size(), k.get()), 0);
    EXPECT_EQ(tsrn_ml_kem_parse_private_key(dk.data(), dk.size(), k.get()), 0);
    EXPECT_EQ(tsrn_ml_kem_key_dup(k.get(), 3), nullptr);
    // One error for each of the four refused calls; the seed check that follows shows they did not
    // disturb what the key held.
    EXPECT_EQ(drain_errors(), 4);
    EXPECT_TRUE(tsrn_ml_kem_have_seed(k.get()));
    tsrn_ml_kem_key_reset(k.get());
    EXPECT_FALSE(tsrn_ml_kem_have_dkenc(k.get()));
    EXPECT_FALSE(tsrn_ml_kem_have_seed(k.get()));
    // The same import that was refused above now succeeds, so the reset removed both the pending
    // key and the seed.
    EXPECT_EQ(tsrn_ml_kem_parse_private_key(dk.data(), dk.size(), k.get()), 1);
}

TEST(MlKemKey, RandomGenerationGivesDistinctWorkingKeys)
{
    // Neither key is given a seed, so generation draws its own. It keeps that seed, as have_seed
    // confirms below.
    Key a = new_key(ML_KEM_768_TYPE), b = new_key(ML_KEM_768_TYPE);
    ASSERT_EQ(tsrn_ml_kem_genkey(nullptr, 0, a.get()), 1);
    ASSERT_EQ(tsrn_ml_kem_genkey(nullptr, 0, b.get()), 1);
    EXPECT_TRUE(tsrn_ml_kem_have_seed(a.get()));
    EXPECT_NE(encoded_public(a.get()), encoded_public(b.get()));
    Bytes ct(a->vinfo->ctext_len), s1(32), s2(32);
    ASSERT_EQ(tsrn_ml_kem_encap_rand(ct.data(), ct.size(), s1.data(), 32, a.get()), 1);
    ASSERT_EQ(tsrn_ml_kem_decap(s2.data(), 32, ct.data(), ct.size(), a.get()), 1);
    EXPECT_EQ(s1, s2);
    // Generation on a key that already has material leaves it alone.
    const Bytes before = encoded_private(a.get());
    // The filled buffer shows whether a refused generation wrote a public key that does not belong
    // to this key.
    Bytes ek(a->vinfo->pubkey_len, 0x11);
    EXPECT_EQ(tsrn_ml_kem_genkey(ek.data(), ek.size(), a.get()), 0);
    EXPECT_EQ(drain_errors(), 1);
    EXPECT_EQ(ek, Bytes(ek.size(), 0x11));
    EXPECT_EQ(encoded_private(a.get()), before);
}

TEST(MlKemKey, DuplicateAndCompare)
{
    for (int type : kTypes) {
        Key full = key_from_seed(type, 7);
        // The last argument selects what is copied: 2 gives the public part alone, 1 gives the
        // private and public parts with the seed, and 0 gives an empty key of the same type.
        Key pub(tsrn_ml_kem_key_dup(full.get(), 2));
        ASSERT_NE(pub, nullptr);
        EXPECT_TRUE(tsrn_ml_kem_have_pubkey(pub.get()));
        EXPECT_FALSE(tsrn_ml_kem_have_prvkey(pub.get()));
        EXPECT_FALSE(tsrn_ml_kem_have_seed(pub.get()));
        EXPECT_EQ(encoded_public(pub.get()), encoded_public(full.get()));
        Key prv(tsrn_ml_kem_key_dup(full.get(), 1));
        ASSERT_NE(prv, nullptr);
        EXPECT_TRUE(tsrn_ml_kem_have_seed(prv.get()));
        EXPECT_EQ(encoded_private(prv.get()), encoded_private(full.get()));
        Bytes seed(64);
        EXPECT_EQ(tsrn_ml_kem_encode_seed(seed.data(), 64, prv.get()), 1);
        EXPECT_EQ(seed, Bytes(64, 7));
        // The copy works on its own once the source is gone.
        const Bytes ek = encoded_public(full.get());
        // Dropping the source here means that a copy still sharing its memory would be caught by
        // the round trip below. The public encoding had to be taken first, for the re-import at
        // the end.
        full.reset();
        Bytes ct(prv->vinfo->ctext_len), s1(32), s2(32);
        ASSERT_EQ(tsrn_ml_kem_encap_rand(ct.data(), ct.size(), s1.data(), 32, pub.get()), 1);
        ASSERT_EQ(tsrn_ml_kem_decap(s2.data(), 32, ct.data(), ct.size(), prv.get()), 1);
        EXPECT_EQ(s1, s2);

        Key empty1 = new_key(type), empty2 = new_key(type), other = key_from_seed(type, 8);
        Key none(tsrn_ml_kem_key_dup(prv.get(), 0));
        ASSERT_NE(none, nullptr);
        EXPECT_FALSE(tsrn_ml_kem_have_pubkey(none.get()));
        // Only the public parts are compared, so a public-only key equals one that also has the
        // private part. Two empty keys count as equal, while an empty and a filled one do not.
        EXPECT_EQ(tsrn_ml_kem_pubkey_equal(pub.get(), prv.get()), 1);
        EXPECT_EQ(tsrn_ml_kem_pubkey_equal(empty1.get(), empty2.get()), 1);
        EXPECT_EQ(tsrn_ml_kem_pubkey_equal(empty1.get(), pub.get()), 0);
        EXPECT_EQ(tsrn_ml_kem_pubkey_equal(other.get(), pub.get()), 0);
        // Reset empties a key, which can then be filled again.
        tsrn_ml_kem_key_reset(prv.get());
        EXPECT_FALSE(tsrn_ml_kem_have_pubkey(prv.get()));
        // The key that held a private part is refilled with the public part alone, which a
        // leftover from before the reset would block.
        EXPECT_EQ(tsrn_ml_kem_parse_public_key(ek.data(), ek.size(), prv.get()), 1);
        EXPECT_EQ(tsrn_ml_kem_pubkey_equal(pub.get(), prv.get()), 1);
    }
}

// Sets coefficient `index` of the 12-bit packed vector at `p` to `value`.
void put12(uint8_t *p, size_t index, unsigned value)
{
    // Two coefficients share three bytes, and the middle byte holds four bits of each, so the
    // neighbour's half is kept. Writing 3329 (0xd01) at index 1 puts 1 in the high half of b[1]
    // and 0xd0 in b[2]. At index 0 it puts 0x01 in b[0] and 0xd in the low half of b[1].
    uint8_t *b = p + 3 * (index / 2);
    if (index % 2 == 0) {
        b[0] = (uint8_t)value;
        b[1] = (uint8_t)((b[1] & 0xf0) | (value >> 8));
    } else {
        b[1] = (uint8_t)((b[1] & 0x0f) | ((value & 15) << 4));
        b[2] = (uint8_t)(value >> 4);
    }
}

TEST(MlKemKey, EncodingChecks)
{
    for (int type : kTypes) {
        Key k = key_from_seed(type);
        const ML_KEM_VINFO *v = k->vinfo;
        const Bytes ek = encoded_public(k.get()), dk = encoded_private(k.get());
        // Index of the final coefficient across the whole vector: 3 * 256 - 1 = 767 for rank 3.
        const size_t last = (size_t)v->rank * 256 - 1;
        struct {
            size_t index;
            unsigned value;
            // Coefficients must be below q = 3329, so 3328 is the largest accepted and 4095 the
            // largest that 12 bits can hold. Index 1 covers the odd packing position, and the last
            // index shows that the check reaches the end of the vector.
            bool ok;
        } const cases[] = {{0, 3328, true},     {0, 3329, false},    {1, 3329, false},
                           {last, 3329, false}, {last, 4095, false}, {last, 3328, true}};
        for (const auto &c : cases) {
            SCOPED_TRACE(std::to_string(c.index) + "=" + std::to_string(c.value));
            Bytes bad = ek;
            put12(bad.data(), c.index, c.value);
            Key p = new_key(type);
            EXPECT_EQ(tsrn_ml_kem_parse_public_key(bad.data(), bad.size(), p.get()), c.ok ? 1 : 0);
            EXPECT_EQ(tsrn_ml_kem_have_pubkey(p.get()), c.ok);
            if (!c.ok) {
                EXPECT_EQ(last_error_text(), std::string(v->name) + " invalid public 't' vector");
                EXPECT_EQ(drain_errors(), 1);
            }
            Bytes bad_dk = dk;
            // The private encoding begins with the s vector, so the same indexes apply. A changed
            // but in-range coefficient is accepted, because the stored hash covers the public key
            // and not s.
            put12(bad_dk.data(), c.index, c.value);
            Key q = new_key(type);
            const int ok = tsrn_ml_kem_parse_private_key(bad_dk.data(), bad_dk.size(), q.get());
            EXPECT_EQ(ok, c.ok ? 1 : 0);
            if (!c.ok) {
                EXPECT_EQ(last_error_text(), std::string(v->name) + " invalid private 's' vector");
                EXPECT_EQ(drain_errors(), 1);
            }
        }
        // One bit of the stored H(ek) flipped.
        Bytes bad_h = dk;
        // The private encoding holds s, then the public key, then its hash, so this offset is the
        // sixth byte of the hash. The coefficients stay valid, which leaves the hash comparison as
        // the check that refuses.
        bad_h[v->vector_len + v->pubkey_len + 5] ^= 0x10;
        Key q = new_key(type);
        EXPECT_EQ(tsrn_ml_kem_parse_private_key(bad_h.data(), bad_h.size(), q.get()), 0);
        EXPECT_EQ(last_error_text(), std::string(v->name) + " public key hash mismatch");
        EXPECT_EQ(drain_errors(), 1);
        EXPECT_FALSE(tsrn_ml_kem_have_pubkey(q.get()));
        // Wrong lengths and a key that already holds material.
        EXPECT_EQ(tsrn_ml_kem_parse_public_key(ek.data(), ek.size() - 1, q.get()), 0);
        // q is still empty after its failed import, so the length alone is the reason for this
        // refusal.
        EXPECT_EQ(tsrn_ml_kem_parse_private_key(dk.data(), dk.size() + 1, q.get()), 0);
        // Here the lengths are right and k is full, so it is the material already held that blocks
        // both imports.
        EXPECT_EQ(tsrn_ml_kem_parse_public_key(ek.data(), ek.size(), k.get()), 0);
        EXPECT_EQ(tsrn_ml_kem_parse_private_key(dk.data(), dk.size(), k.get()), 0);
        EXPECT_EQ(drain_errors(), 4);
        EXPECT_EQ(encoded_private(k.get()), dk);
    }
}

TEST(MlKemKey, EncapsulationAndDecapsulationRefusals)
{
    Key k = key_from_seed(ML_KEM_512_TYPE);
    const ML_KEM_VINFO *v = k->vinfo;
    const Bytes ek = encoded_public(k.get());
    Key pub = new_key(ML_KEM_512_TYPE);
    ASSERT_EQ(tsrn_ml_kem_parse_public_key(ek.data(), ek.size(), pub.get()), 1);
    const Bytes m(32, 3);
    Bytes ct(v->ctext_len), secret(32);
    // A public-only key encapsulates but does not decapsulate.
    ASSERT_EQ(
        tsrn_ml_kem_encap_seed(ct.data(), ct.size(), secret.data(), 32, m.data(), 32, pub.get()),
        1);
    // The private key is missing, so this refusal comes without the random fill that other failed
    // decapsulations give.
    Bytes out(32, 0xaa);
    EXPECT_EQ(tsrn_ml_kem_decap(out.data(), 32, ct.data(), ct.size(), pub.get()), 0);
    EXPECT_EQ(out, Bytes(32, 0xaa));
    EXPECT_EQ(drain_errors(), 1);
    // Wrong buffer sizes: refused, the buffers untouched.
    Bytes big(v->ctext_len + 1, 0xcc);
    EXPECT_EQ(
        tsrn_ml_kem_encap_seed(big.data(), big.size(), secret.data(), 32, m.data(), 32, k.get()),
        0);
    EXPECT_EQ(big, Bytes(big.size(), 0xcc));
    EXPECT_EQ(
        tsrn_ml_kem_encap_seed(ct.data(), ct.size(), secret.data(), 32, m.data(), 31, k.get()), 0);
    EXPECT_EQ(tsrn_ml_kem_encap_rand(ct.data(), ct.size() - 1, secret.data(), 32, k.get()), 0);
    // One error each for the ciphertext buffer one byte too long, the 31-byte entropy and the
    // ciphertext buffer one byte too short.
    EXPECT_EQ(drain_errors(), 3);
    // Decapsulation: 31 bytes untouched; 64 bytes get 32 random bytes at
    // the start; a short ciphertext gets 32 random bytes.
    Bytes s31(31, 0x77);
    // A 31-byte buffer cannot take the 32-byte fill, so it must not be written at all.
    EXPECT_EQ(tsrn_ml_kem_decap(s31.data(), 31, ct.data(), ct.size(), k.get()), 0);
    EXPECT_EQ(s31, Bytes(31, 0x77));
    Bytes s64(64, 0x77);
    EXPECT_EQ(tsrn_ml_kem_decap(s64.data(), 64, ct.data(), ct.size(), k.get()), 0);
    // The fill stops at 32 bytes even though the buffer is larger, so the second half keeps its
    // pattern.
    EXPECT_EQ(Bytes(s64.begin() + 32, s64.end()), Bytes(32, 0x77));
    EXPECT_NE(Bytes(s64.begin(), s64.begin() + 32), Bytes(32, 0x77));
    Bytes s32(32, 0x77);
    EXPECT_EQ(tsrn_ml_kem_decap(s32.data(), 32, ct.data(), ct.size() - 1, k.get()), 0);
    EXPECT_NE(s32, Bytes(32, 0x77));
    // The fill must not be the real shared secret, since the call reported failure.
    EXPECT_NE(s32, secret);
    EXPECT_EQ(drain_errors(), 3);
}

TEST(MlKemKey, ImplicitRejection)
{
    for (int type : kTypes) {
        Key k = key_from_seed(type, 9);
        const ML_KEM_VINFO *v = k->vinfo;
        const Bytes m(32, 1);
        Bytes ct(v->ctext_len), secret(32), again(32);
        ASSERT_EQ(
            tsrn_ml_kem_encap_seed(ct.data(), ct.size(), secret.data(), 32, m.data(), 32, k.get()),
            1);
        // A ciphertext length of zero is refused. The secret passed here is compared again below,
        // so the refused call must not have changed it.
        ASSERT_EQ(tsrn_ml_kem_encap_seed(again.data(), 0, secret.data(), 32, m.data(), 32, k.get()),
                  0);
        // Removes the error of the refused call, so that the empty-queue check at the end of the
        // loop speaks for the decapsulations alone.
        drain_errors();
        Bytes ct2(v->ctext_len);
        ASSERT_EQ(
            tsrn_ml_kem_encap_seed(ct2.data(), ct2.size(), again.data(), 32, m.data(), 32, k.get()),
            1);
        // The entropy m fixes the result: the same m and key give the same ciphertext and secret.
        EXPECT_EQ(ct2, ct);
        EXPECT_EQ(again, secret);
        // Flipped bits in the u part, the v part and the last byte: the
        // result is 1, the secret differs from the real one and is the same
        // on every call.
        for (size_t pos : {size_t{0}, v->u_vector_len - 1, v->u_vector_len, v->ctext_len - 1}) {
            Bytes bad = ct;
            bad[pos] ^= 0x80;
            Bytes r1(32), r2(32);
            ASSERT_EQ(tsrn_ml_kem_decap(r1.data(), 32, bad.data(), bad.size(), k.get()), 1);
            ASSERT_EQ(tsrn_ml_kem_decap(r2.data(), 32, bad.data(), bad.size(), k.get()), 1);
            EXPECT_NE(r1, secret);
            // Rejection derives its secret from the key's z and the ciphertext, so repeating the
            // call must repeat the value. A random fill would differ between the two calls.
            EXPECT_EQ(r1, r2);
        }
        // A modified ciphertext is not reported as an error, neither by the return value nor on
        // the queue.
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

// One key serves concurrent encapsulations, decapsulations, comparisons and
// encodings: they keep their working state off the key.
TEST(MlKemKey, ConcurrentUseOfOneKey)
{
    Key k = key_from_seed(ML_KEM_768_TYPE, 3);
    const Bytes ek = encoded_public(k.get());
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; t++) {
        // The thread number is captured by value because the loop changes it while threads run.
        // The rest is captured by reference and stays alive until the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; i++) {
                // The fill bytes are 0 to 19, 31 to 50, 62 to 81 and 93 to 112 for the four
                // threads, so no two rounds share entropy. Output mixed up between threads would
                // then show as unequal secrets.
                Bytes m(32, (uint8_t)(t * 31 + i)), ct(k->vinfo->ctext_len), s1(32), s2(32);
                Bytes enc(k->vinfo->pubkey_len);
                // The conditions run in order and stop at the first failure, so decapsulation only
                // sees a finished ciphertext and a round adds at most one to the count.
                if (tsrn_ml_kem_encap_seed(ct.data(), ct.size(), s1.data(), 32, m.data(), 32,
                                           k.get()) != 1 ||
                    tsrn_ml_kem_decap(s2.data(), 32, ct.data(), ct.size(), k.get()) != 1 ||
                    s1 != s2 || tsrn_ml_kem_pubkey_equal(k.get(), k.get()) != 1 ||
                    tsrn_ml_kem_encode_public_key(enc.data(), enc.size(), k.get()) != 1 ||
                    enc != ek)
                    failures++;
            }
        });
    }
    // The joins must come before the count is read and before the key and the captured locals are
    // destroyed.
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
