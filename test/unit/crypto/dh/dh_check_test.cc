// DH parameter generation and the checks with their result words, and the
// shared secrets on RFC 7919 groups cross-checked with Botan 2's DH and
// libgcrypt's gcry_mpi_powm.
#include <gcrypt.h>

#include <botan/auto_rng.h>
#include <botan/dh.h>
#include <botan/pubkey.h>

#include "../ffc/ffc_test_util.h"

namespace {

using namespace ffctest;

// Generates and checks DH domains, then compares derived secrets with two other libraries. This
// helper empties the error queue, oldest record first, so a test can compare the exact sequence of
// reasons a refusal left behind. Reading also clears the queue for the next refusal, but records
// from earlier successful or unexamined calls would still be included, which is why tests call
// ERR_clear_error before the first one. The peer test needs no queue: it runs one key pair per
// round through three implementations and compares padded bytes.
std::vector<int> reasons()
{
    std::vector<int> out;
    unsigned long e;
    while ((e = ERR_get_error()) != 0)
        out.push_back(ERR_GET_REASON(e));
    return out;
}

TEST(DhChecks, SafePrimeGenerationAndCheck)
{
    for (int gen : {2, 3, 5}) {
        Dh dh(DH_create());
        ASSERT_TRUE(DH_make_domain(dh.get(), 512, gen, nullptr));
        const BIGNUM *p, *q, *g;
        DH_peek_domain(dh.get(), &p, &q, &g);
        EXPECT_EQ(BN_bit_length(p), 512);
        EXPECT_EQ(q, nullptr);
        EXPECT_TRUE(BN_equals_word(g, (BN_ULONG)gen));
        // p is congruent to -1 modulo 24, 12 or 60 for generators 2, 3 and 5, giving remainders
        // 23, 11 and 59. Each makes the generator a square modulo p, so it lies in the subgroup of
        // order (p - 1) / 2. Each also leaves p at 2 modulo 3, which keeps 3 from dividing (p - 1)
        // / 2.
        const BN_ULONG mod = gen == 2 ? 24 : gen == 5 ? 60 : 12;
        EXPECT_EQ(BN_remainder_by_word(p, mod), mod - 1);
        Mpz mp(p), half;
        // p is odd, so shifting right by one bit gives (p - 1) / 2, which must be prime as well
        // for a safe prime.
        mpz_tdiv_q_2exp(half.v, mp.v, 1);
        EXPECT_NE(mpz_probab_prime_p(mp.v, 10), 0);
        EXPECT_NE(mpz_probab_prime_p(half.v, 10), 0);
        // Starting from -1 shows that the check really wrote the 0.
        int word = -1;
        EXPECT_TRUE(DH_check(dh.get(), &word));
        EXPECT_EQ(word, 0);
        EXPECT_TRUE(DH_check_ex(dh.get()));
        // A key and a shared secret over these parameters.
        ASSERT_TRUE(DH_make_key(dh.get()));
        // Needs the key pair made just before.
        EXPECT_EQ(tsrn_dh_pairwise_test(dh.get(), 0), 1);
    }
    Dh dh(DH_create());
    ERR_clear_error();
    EXPECT_FALSE(DH_make_domain(dh.get(), 512, 1, nullptr));
    // A generator of 1 leaves two records, the specific reason first and the general bignum one
    // after it.
    EXPECT_EQ(reasons(), (std::vector<int>{DH_R_BAD_GENERATOR, ERR_GET_REASON(ERR_R_BN_LIB)}));
    // 511 bits is just under the 512 accepted above.
    EXPECT_FALSE(DH_make_domain(dh.get(), 511, 2, nullptr));
    EXPECT_EQ(reasons(), std::vector<int>{DH_R_MODULUS_TOO_SMALL});
}

TEST(DhChecks, FipsParameterGeneration)
{
    Dh dh(DH_create());
    ASSERT_EQ(tsrn_dh_make_fips_domain(dh.get(), DH_PARAMGEN_TYPE_FIPS_186_4, 1024, 160, nullptr),
              1);
    int word = -1;
    EXPECT_TRUE(DH_check(dh.get(), &word));
    EXPECT_EQ(word, 0);
    int res = 0;
    EXPECT_EQ(tsrn_ffc_params_full_validate(nullptr, &dh->params, FFC_PARAM_TYPE_DH, &res), 2);
    ASSERT_TRUE(DH_make_key(dh.get()));
    const BIGNUM *x;
    DH_peek_keys(dh.get(), nullptr, &x);
    // The private key must also fall in the range set by the generated parameters.
    EXPECT_TRUE(tsrn_dh_private_in_range(dh.get(), x, &res));

    Dh legacy(DH_create());
    ASSERT_EQ(tsrn_dh_make_fips_domain(legacy.get(), DH_PARAMGEN_TYPE_FIPS_186_2, 1024, 160,
                                       nullptr),
              1);
    EXPECT_EQ(tsrn_ffc_params_full_validate(nullptr, &legacy->params, FFC_PARAM_TYPE_DH, &res), 2);
    // DH accepts only the three (L, N) pairs.
    Dh bad(DH_create());
    ERR_clear_error();
    EXPECT_EQ(tsrn_dh_make_fips_domain(bad.get(), DH_PARAMGEN_TYPE_FIPS_186_4, 3072, 256, nullptr),
              0);
    EXPECT_EQ(reasons(), std::vector<int>{DH_R_BAD_FFC_PARAMETERS});
}

TEST(DhChecks, ResultWords)
{
    const FFC_NAMED_GROUP *r = tsrn_ffc_named_group_by_name("dh_1024_160");
    const FFC_NAMED_GROUP *f = tsrn_ffc_named_group_by_name("ffdhe2048");
    int word = -1;

    // Missing g: 0x009 and two records from the _ex form.
    Dh nog(DH_create());
    ASSERT_TRUE(DH_adopt_domain(nog.get(), BN_clone(f->p), nullptr, BN_clone(f->g)));
    // The domain is first adopted complete and then loses g. The pointer has to be cleared after
    // the release, or destroying nog would free g a second time.
    BN_release(nog->params.g);
    nog->params.g = nullptr;
    EXPECT_TRUE(DH_check(nog.get(), &word));
    // Two bits are set, in line with the two records below. p is a real prime here, so its bit
    // comes from the missing parameter and not from a primality test.
    EXPECT_EQ(word, 0x009);
    ERR_clear_error();
    EXPECT_FALSE(DH_check_ex(nog.get()));
    EXPECT_EQ(reasons(), (std::vector<int>{DH_R_NOT_SUITABLE_GENERATOR, DH_R_CHECK_P_NOT_PRIME}));

    // A named group is accepted without tests.
    Dh named(tsrn_dh_new_by_nid_ex(nullptr, 1126));
    EXPECT_TRUE(DH_check(named.get(), &word));
    EXPECT_EQ(word, 0);

    // Not a named group: q not dividing p - 1, j not (p - 1) / q, (p - 1) / 2
    // composite without q, and a generator outside the subgroup.
    Bn q2(BN_clone(r->q)), gbad(bn_hex("2")), j(bn_hex("7"));
    // q is odd, so q + 2 is odd too, and the search then moves to a prime above that. The result
    // is a prime of similar size that is no longer the subgroup order.
    ASSERT_TRUE(BN_increase_by_word(q2.get(), 2));
    Mpz mq(q2.get());
    mpz_nextprime(mq.v, mq.v);
    Bn qprime(mq.to_bn());
    Dh badq = custom_key(r->p, qprime.get(), r->g);
    EXPECT_TRUE(DH_check(badq.get(), &word));
    // Only this bit is tested, because with the wrong q the generator can fail its own test and
    // set further bits.
    EXPECT_EQ(word & DH_CHECK_INVALID_Q_VALUE, DH_CHECK_INVALID_Q_VALUE);
    Dh badj = custom_key(r->p, r->q, r->g);
    // A set group_uid would have the parameters accepted untested, so it is cleared to make the
    // check look at j.
    badj->params.group_uid = 0;
    // The parameters take over the number they are given, so they get a clone and j stays with its
    // own holder.
    tsrn_ffc_params_adopt_j(&badj->params, BN_clone(j.get()));
    EXPECT_TRUE(DH_check(badj.get(), &word));
    EXPECT_EQ(word, DH_CHECK_INVALID_J_VALUE);
    Dh badg = custom_key(r->p, r->q, gbad.get());
    EXPECT_TRUE(DH_check(badg.get(), &word));
    // p and q are the group's own, so only the generator is at fault: 2 raised to q is not 1
    // modulo this p.
    EXPECT_EQ(word, DH_NOT_SUITABLE_GENERATOR);
    // Without q the check can only ask for a safe prime, and this p was built around a 160-bit q
    // instead.
    Dh notsafe = custom_key(r->p, nullptr, gbad.get());
    EXPECT_TRUE(DH_check(notsafe.get(), &word));
    EXPECT_EQ(word, DH_CHECK_P_NOT_SAFE_PRIME);

    // Size limits: 20000 bits passes the limit with bit 0x100; 33000 fails.
    Bn p20000(bn_hex("B" + std::string(4999, 'F'))), p33000(bn_hex("1" + std::string(8250, 'F')));
    Dh big = custom_key(p20000.get(), nullptr, gbad.get());
    EXPECT_TRUE(DH_check_domain(big.get(), &word));
    EXPECT_EQ(word, DH_MODULUS_TOO_LARGE);
    Dh huge = custom_key(p33000.get(), nullptr, gbad.get());
    ERR_clear_error();
    // Beyond the hard limit the call itself fails and queues an error, whereas the 20000-bit case
    // succeeded and only set a bit in the word.
    EXPECT_FALSE(DH_check(huge.get(), &word));
    EXPECT_EQ(reasons(), std::vector<int>{DH_R_MODULUS_TOO_LARGE});
    EXPECT_FALSE(DH_check_pub_key_ex(huge.get(), gbad.get()));
    EXPECT_EQ(reasons(), std::vector<int>{DH_R_MODULUS_TOO_LARGE});

    // Public keys.
    Dh k = custom_key(r->p, r->q, r->g);
    Bn one(bn_hex("1"));
    EXPECT_FALSE(DH_check_pub_key_ex(k.get(), one.get()));
    EXPECT_EQ(reasons(), std::vector<int>{DH_R_CHECK_PUBKEY_TOO_SMALL});
    // 2 is large enough but lies outside the subgroup of order q, the same fact that made it a bad
    // generator above.
    EXPECT_FALSE(DH_check_pub_key_ex(k.get(), gbad.get()));
    EXPECT_EQ(reasons(), std::vector<int>{DH_R_CHECK_PUBKEY_INVALID});
    // The generator belongs to its own subgroup, so it passes as a public key.
    EXPECT_TRUE(DH_check_pub_key_ex(k.get(), r->g));
    EXPECT_TRUE(DH_check_params_ex(k.get()));
}

// ---- Cross-checks with independent implementations ----

std::vector<uint8_t> bytes_of(const BIGNUM *b, size_t n)
{
    std::vector<uint8_t> out(n);
    BN_to_bytes_be_padded(b, out.data(), (int)n);
    return out;
}

TEST(DhPeers, BotanAndLibgcryptAgreeOnRfc7919Groups)
{
    // libgcrypt expects this call before its other functions, as it initialises the library.
    gcry_check_version(nullptr);
    Botan::AutoSeeded_RNG rng;
    const struct {
        const char *ours, *botan;
    } groups[] = {{"ffdhe2048", "ffdhe/ietf/2048"}, {"ffdhe3072", "ffdhe/ietf/3072"}};
    for (const auto &grp : groups) {
        SCOPED_TRACE(grp.ours);
        Botan::DL_Group peer_group(grp.botan);
        for (int round = 0; round < 3; round++) {
            Dh ours(tsrn_dh_new_by_nid_ex(nullptr,
                                          tsrn_ffc_named_group_uid(tsrn_ffc_named_group_by_name(grp.ours))));
            ASSERT_TRUE(DH_make_key(ours.get()));
            const size_t n = (size_t)DH_prime_bytes(ours.get());
            const BIGNUM *pub, *priv, *p;
            // The peeked numbers still belong to ours and are not released here.
            DH_peek_keys(ours.get(), &pub, &priv);
            DH_peek_domain(ours.get(), &p, nullptr, nullptr);

            Botan::DH_PrivateKey theirs(rng, peer_group);
            const std::vector<uint8_t> their_pub = theirs.public_value();
            // "Raw" applies no key derivation, so the result is the shared secret itself and can
            // be compared directly.
            Botan::PK_Key_Agreement ka(theirs, rng, "Raw");
            const std::vector<uint8_t> ours_pub = bytes_of(pub, n);
            const Botan::SymmetricKey botan_secret = ka.derive_key(0, ours_pub.data(), ours_pub.size());

            Bn y(BN_from_bytes_be(their_pub.data(), (int)their_pub.size(), nullptr));
            Bytes secret(n);
            // The padded form returns the full prime length even if the secret starts with zero
            // bytes, so the comparisons do not fail on the occasional short value.
            ASSERT_EQ(DH_derive_secret_padded(secret.data(), y.get(), ours.get()), (int)n);
            const auto peer_secret = botan_secret.bits_of();
            EXPECT_EQ(secret, Bytes(peer_secret.begin(), peer_secret.end()));

            // libgcrypt: y^x mod p from the same numbers.
            gcry_mpi_t gy = nullptr, gx = nullptr, gp = nullptr;
            // Rounds the bit length up to bytes: 225 bits would take 232 / 8 = 29.
            const std::vector<uint8_t> xb = bytes_of(priv, (size_t)(BN_bit_length(priv) + 7) / 8);
            const std::vector<uint8_t> pb = bytes_of(p, n);
            ASSERT_EQ(gcry_mpi_scan(&gy, GCRYMPI_FMT_USG, their_pub.data(), their_pub.size(), nullptr), 0);
            ASSERT_EQ(gcry_mpi_scan(&gx, GCRYMPI_FMT_USG, xb.data(), xb.size(), nullptr), 0);
            ASSERT_EQ(gcry_mpi_scan(&gp, GCRYMPI_FMT_USG, pb.data(), pb.size(), nullptr), 0);
            gcry_mpi_t gz = gcry_mpi_new(0);
            gcry_mpi_powm(gz, gy, gx, gp);
            std::vector<uint8_t> zb(n);
            size_t written = 0;
            ASSERT_EQ(gcry_mpi_print(GCRYMPI_FMT_USG, zb.data(), zb.size(), &written, gz), 0);
            Bytes gz_padded(n, 0);
            // libgcrypt prints without leading zeros, so the value is aligned to the right. With
            // 255 bytes written and n at 256, the copy starts at index 1 and byte 0 stays zero.
            std::copy(zb.begin(), zb.begin() + (long)written, gz_padded.end() - (long)written);
            EXPECT_EQ(secret, gz_padded);
            gcry_mpi_release(gy);
            gcry_mpi_release(gx);
            gcry_mpi_release(gp);
            gcry_mpi_release(gz);
        }
    }
}

}  // namespace
