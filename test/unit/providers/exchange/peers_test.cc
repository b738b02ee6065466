// Key exchange on random keys against independent peers, in both
// directions: ECDH with Nettle and Botan 2 (Botan 2 also on brainpool
// curves), X25519 with libsodium and Nettle, X448 with Nettle, DH with
// Botan 2.
#include <botan/auto_rng.h>
#include <botan/bigint.h>
#include <botan/dh.h>
#include <botan/dl_group.h>
#include <botan/ec_group.h>
#include <botan/ecdh.h>
#include <botan/pubkey.h>
#include <gmp.h>
#include <nettle/curve25519.h>
#include <nettle/curve448.h>
#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>
#include <sodium.h>

#include "exch_test_util.h"

namespace {

using namespace exchtest;

// Agrees on secrets between freshly generated keys and Nettle, Botan 2 or libsodium, so the result
// does not rest on fixed vectors. In a round our key is exported as hex and its public part goes
// to the other library; that library's public value is imported through ec_public, raw_public or
// fromdata, and derive has to return the secret the library computed. mpz_bytes, point_bytes and
// botan_bytes bring the libraries' values into the byte form that both sides share. kRounds is the
// number of rounds per curve, type or group.
constexpr int kRounds = 4;

class Peers : public ExchangeTest {
  protected:
    PkeyPtr ec_public(const char *group, const Bytes &point)
    {
        return fromdata("EC", kPublic, std::move(Params().str("group", group).oct("pub", point)));
    }
    PkeyPtr raw_public(const char *type, const Bytes &pub)
    {
        return PkeyPtr(EVP_PKEY_new_raw_public(libctx, type, nullptr, pub.data(), pub.size()));
    }
};

// Writes v big-endian and right-aligned into n bytes, leaving zeros in front: a 31-byte value with
// n = 32 gets one zero byte. v must be non-negative and fit in n bytes, or n - len wraps around.
Bytes mpz_bytes(const mpz_t v, size_t n)
{
    Bytes out(n);
    size_t count = 0;
    const size_t len = (mpz_sizeinbase(v, 2) + 7) / 8;
    // mpz_sizeinbase answers 1 for zero, so len would be 1, yet there is nothing to export; the
    // zero-filled vector is already the right result.
    if (mpz_sgn(v) != 0)
        mpz_export(out.data() + n - len, &count, 1, 1, 1, 0, v);
    return out;
}

Bytes botan_bytes(const std::vector<uint8_t> &v)
{
    return Bytes(v.begin(), v.end());
}

// An uncompressed point from its coordinates.
Bytes point_bytes(const mpz_t x, const mpz_t y, size_t n)
{
    // The byte 4 marks an uncompressed point. Both coordinates follow at full width, so P-256
    // gives 1 + 32 + 32 = 65 bytes.
    Bytes out = {4};
    const Bytes bx = mpz_bytes(x, n), by = mpz_bytes(y, n);
    out.insert(out.end(), bx.begin(), bx.end());
    out.insert(out.end(), by.begin(), by.end());
    return out;
}

TEST_F(Peers, EcdhWithNettle)
{
    struct Curve {
        const char *group;
        const ecc_curve *(*curve)();
        size_t bytes;
    } curves[] = {{"P-256", nettle_get_secp_256r1, 32},
                  {"P-384", nettle_get_secp_384r1, 48},
                  {"P-521", nettle_get_secp_521r1, 66}};
    for (const Curve &c : curves) {
        SCOPED_TRACE(c.group);
        for (int round = 0; round < kRounds; round++) {
            PkeyPtr a = generate("EC", std::move(Params().str("group", c.group)));
            PkeyPtr b = generate("EC", std::move(Params().str("group", c.group)));
            // kAll brings out the private scalar too, which Nettle needs to play b's part.
            Exported ea = export_pkey(a.get(), kAll), eb = export_pkey(b.get(), kAll);
            // Nettle holds b's scalar and computes its own public point.
            mpz_t bz, ax, ay, x, y;
            mpz_inits(bz, ax, ay, x, y, nullptr);
            mpz_set_str(bz, eb["priv"].c_str(), 16);
            const Bytes apub = unhex(ea["pub"]);
            // The + 1 skips the format byte. For P-256, x is at offsets 1 to 32 and y starts at
            // 33.
            mpz_import(ax, c.bytes, 1, 1, 1, 0, apub.data() + 1);
            mpz_import(ay, c.bytes, 1, 1, 1, 0, apub.data() + 1 + c.bytes);
            ecc_scalar k;
            ecc_point pa, pb, r;
            ecc_scalar_init(&k, c.curve());
            ecc_point_init(&pa, c.curve());
            ecc_point_init(&pb, c.curve());
            ecc_point_init(&r, c.curve());
            // Nettle returns 0 for a scalar out of range or a point off the curve, so these two
            // checks also test the exported key material.
            ASSERT_EQ(ecc_scalar_set(&k, bz), 1);
            ASSERT_EQ(ecc_point_set(&pa, ax, ay), 1);
            ecc_point_mul_g(&pb, &k);
            // pb becomes b's public point and r the shared point. ECDH keeps just the x coordinate
            // of r, which is why y is read below and not used for the secret.
            ecc_point_mul(&r, &k, &pa);
            ecc_point_get(&pb, x, y);
            const Bytes bpub = point_bytes(x, y, c.bytes);
            ecc_point_get(&r, x, y);
            const Bytes nettle_secret = mpz_bytes(x, c.bytes);
            // The results have been copied into byte vectors by now. These C objects have no
            // destructors, so their storage has to be released by hand in each round.
            ecc_point_clear(&r);
            ecc_point_clear(&pb);
            ecc_point_clear(&pa);
            ecc_scalar_clear(&k);
            mpz_clears(bz, ax, ay, x, y, nullptr);
            // Nettle's public point is b's, and both directions agree.
            EXPECT_EQ(hex(bpub), eb["pub"]);
            PkeyPtr bp = ec_public(c.group, bpub);
            ASSERT_NE(bp, nullptr);
            // a meets the point that Nettle computed, so the derived secret covers both the import
            // of a foreign point and the multiplication.
            EXPECT_EQ(derive(a.get(), bp.get()), nettle_secret);
        }
    }
}

TEST_F(Peers, EcdhWithBotan)
{
    Botan::AutoSeeded_RNG rng;
    // Botan's curve name first, then the group name that our generate and import take.
    const std::pair<const char *, std::string> groups[] = {
        {"secp256r1", "P-256"},
        {"secp384r1", "P-384"},
        {"secp521r1", "P-521"},
        {"brainpool256r1", "brainpoolP256r1"},
        {"brainpool384r1", "brainpoolP384r1"},
        {"brainpool512r1", "brainpoolP512r1"}};
    for (const auto &[group, ours] : groups) {
        SCOPED_TRACE(group);
        Botan::EC_Group g(group);
        for (int round = 0; round < kRounds; round++) {
            Botan::ECDH_PrivateKey theirs(rng, g);
            PkeyPtr a = generate("EC", std::move(Params().str("group", ours)));
            ASSERT_NE(a, nullptr);
            Exported ea = export_pkey(a.get(), kAll);
            // Botan with our public point; we with Botan's.
            Botan::PK_Key_Agreement ka(theirs, rng, "Raw");
            const Bytes apub = unhex(ea["pub"]);
            // "Raw" applies no KDF, and the length 0 then yields the whole shared value, at field
            // width like ours. unlock copies it out of Botan's secure vector type.
            const Bytes botan_secret =
                botan_bytes(Botan::unlock(ka.derive_key(0, apub.data(), apub.size()).bits_of()));
            PkeyPtr tp = ec_public(ours.c_str(), botan_bytes(theirs.public_value()));
            ASSERT_NE(tp, nullptr);
            EXPECT_EQ(derive(a.get(), tp.get()), botan_secret);
            // Botan holding our scalar agrees with us holding its.
            Botan::ECDH_PrivateKey mine(rng, g, Botan::BigInt("0x" + ea["priv"]));
            EXPECT_EQ(botan_bytes(mine.public_value()), apub);
        }
    }
}

TEST_F(Peers, X25519AndX448WithSodiumAndNettle)
{
    // Has to run before other libsodium calls. It returns 0 the first time, 1 when already
    // initialised and -1 on failure, so 0 or more is good.
    ASSERT_GE(sodium_init(), 0);
    for (int round = 0; round < kRounds; round++) {
        PkeyPtr a = generate("X25519", Params());
        Exported ea = export_pkey(a.get(), TSRN_KEYMGMT_SELECT_KEYPAIR);
        const Bytes apub = unhex(ea["pub"]);
        Bytes b(32), bpub(32), s_sodium(32), s_nettle(32), bpub_nettle(32);
        // Random bytes serve directly as a private key, since X25519 fixes the required scalar
        // bits itself during the multiplication.
        randombytes_buf(b.data(), b.size());
        ASSERT_EQ(crypto_scalarmult_base(bpub.data(), b.data()), 0);
        ASSERT_EQ(crypto_scalarmult(s_sodium.data(), b.data(), apub.data()), 0);
        curve25519_mul_g(bpub_nettle.data(), b.data());
        curve25519_mul(s_nettle.data(), b.data(), apub.data());
        // The two libraries are compared with each other first, so that a later mismatch points to
        // our side.
        EXPECT_EQ(bpub, bpub_nettle);
        EXPECT_EQ(s_sodium, s_nettle);
        PkeyPtr bp = raw_public("X25519", bpub);
        EXPECT_EQ(derive(a.get(), bp.get()), s_sodium);
        // Our key made from b's bytes has libsodium's public key.
        PkeyPtr bk(EVP_PKEY_new_raw_private(libctx, "X25519", nullptr, b.data(), b.size()));
        EXPECT_EQ(unhex(export_pkey(bk.get(), TSRN_KEYMGMT_SELECT_PUBLIC_KEY)["pub"]), bpub);
    }
    for (int round = 0; round < kRounds; round++) {
        PkeyPtr a = generate("X448", Params());
        const Bytes apub = unhex(export_pkey(a.get(), TSRN_KEYMGMT_SELECT_KEYPAIR)["pub"]);
        Bytes b(56), bpub(56), s(56);
        // libsodium supplies just the random bytes here; it has no X448, so Nettle alone computes
        // the public key and the secret.
        randombytes_buf(b.data(), b.size());
        curve448_mul_g(bpub.data(), b.data());
        curve448_mul(s.data(), b.data(), apub.data());
        PkeyPtr bp = raw_public("X448", bpub);
        EXPECT_EQ(derive(a.get(), bp.get()), s);
    }
}

TEST_F(Peers, DhWithBotan)
{
    Botan::AutoSeeded_RNG rng;
    Botan::DL_Group g("ffdhe/ietf/2048");
    for (int round = 0; round < kRounds; round++) {
        Botan::DH_PrivateKey theirs(rng, g);
        PkeyPtr a = generate("DH", std::move(Params().str("group", "ffdhe2048")));
        Exported ea = export_pkey(a.get(), kAll);
        // Both sides name the group on their own, so the primes are compared first; with different
        // primes the secrets could not agree.
        ASSERT_EQ(Botan::BigInt("0x" + ea["p"]), g.get_p());
        Botan::PK_Key_Agreement ka(theirs, rng, "Raw");
        // encode gives the shortest big-endian form, so a public value with leading zero bytes
        // comes out shorter than the prime.
        const Bytes apub = botan_bytes(Botan::BigInt::encode(Botan::BigInt("0x" + ea["pub"])));
        const Bytes botan_secret =
            botan_bytes(Botan::unlock(ka.derive_key(0, apub.data(), apub.size()).bits_of()));
        const Botan::BigInt y = theirs.get_y();
        std::vector<uint8_t> ybytes = Botan::BigInt::encode(y);
        // bn takes hex text, so Botan's number is encoded to bytes and then to hex.
        PkeyPtr tp = fromdata("DH", kPublic,
                              std::move(Params().str("group", "ffdhe2048").bn("pub", hex(botan_bytes(ybytes)))));
        ASSERT_NE(tp, nullptr);
        // Asks for the secret at the full width of the prime, 256 bytes, leading zeros included.
        // They are stripped below, so 00 12 and 12 count as the same number.
        unsigned int one = 1;
        TSRN_PARAM pad[] = {TSRN_PARAM_construct_uint("pad", &one), TSRN_PARAM_construct_end()};
        Bytes ours = derive(a.get(), tp.get(), pad);
        // Botan may drop leading zero bytes; compare as numbers.
        while (!ours.empty() && ours[0] == 0)
            ours.erase(ours.begin());
        // botan_secret is const, so a copy is stripped.
        Bytes theirs_secret = botan_secret;
        while (!theirs_secret.empty() && theirs_secret[0] == 0)
            theirs_secret.erase(theirs_secret.begin());
        EXPECT_EQ(ours, theirs_secret);
    }
}

}  // namespace
