// The hybrid ML-KEM groups through the provider: the wire layouts of the
// five groups, the classic halves recomputed by libsodium (X25519), Nettle
// (P-256, X448) and Botan 2 (P-384) from known private keys, the ML-KEM
// half by the ML-KEM key alone, and the hybrid key manager's rules.
#include <botan/auto_rng.h>
#include <botan/bigint.h>
#include <botan/ecdh.h>
#include <botan/pubkey.h>
#include <gmp.h>
#include <nettle/curve448.h>
#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>
#include <sodium.h>

#include <optional>

#include "../../keymgmt/pq/pq_test_util.h"

namespace {

using namespace pqtest;
using kmtest::take_error;

// RFC 7748 section 6 private keys; RFC 5903 section 8 ECDH private keys
// and the P-256 public key that goes with its scalar.
const char *kX25519Priv = "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a";
// The 56 bytes are stored unclamped. Nettle clears the low two bits and sets the top bit during
// the multiplication, so the first byte 9a counts as 98.
const char *kX448Priv =
    "9a8f4925d1519f5775cf46b04b5800d4ee9ee8bae8bc5565d498c28dd9c9baf574a9419744897391006382a6f127"
    "ab1d9ac2d8c0a598726b";
// The P-256 and P-384 scalars are big-endian and fill their 32 and 48 bytes, so they join the
// ML-KEM private key without padding.
const char *kP256Priv = "c88f01f510d9ac3f70a292daa2316de544e9aab8afe84049c62a9c57862d1433";
// An uncompressed point: the byte 04, then X and Y of 32 bytes each, 65 bytes in all, which is the
// form the provider puts at the front of its encoded public key.
const char *kP256Pub = "04dad0b65394221cf9b051e1feca5787d098dfe637fc90b9ef945d0c3772581180"
                       "5271a0461cdb8252d61f1c456fa3e59ab1f45b33accf5f58389e0577b8990bb3";
const char *kP384Priv = "099f3c7034d4a2c699884d73a375a67f7624ef7c6b3c0f160647b67414dce655e35b5380"
                        "41e649ee3faef896783ab194";

struct Encap {
    Bytes ct, secret;
};

// The helpers report failure through a null key, an empty optional or empty bytes instead of
// asserting, so each test decides whether a failure is fatal.
class MlxKemTest : public DefaultProviderTest {
  protected:
    // Some tests provoke errors on purpose, so the queue is emptied before the base class tears
    // down.
    void TearDown() override
    {
        ERR_clear_error();
        DefaultProviderTest::TearDown();
    }
    // Whether the default provider offers the key exchange of a classic
    // half; the hybrid KEM needs it.
    bool has_exchange(const char *name)
    {
        EVP_KEYEXCH *x = EVP_KEYEXCH_fetch(libctx, name, nullptr);
        // A failed fetch may leave an error behind; it is dropped here so that a later look at the
        // queue finds only the errors of the call under test.
        ERR_clear_error();
        EVP_KEYEXCH_free(x);
        return x != nullptr;
    }
    // The first ACVP key of an ML-KEM set: its private and public encodings.
    static std::pair<Bytes, Bytes> ml_kem_key(const std::string &set)
    {
        auto j = load_json("acvp/ML-KEM-keyGen-FIPS203.json");
        // The first group with a matching parameter set wins, and its first test supplies both
        // encodings, so dk and ek belong to the same key.
        for (const auto &g : j["testGroups"])
            if (g["parameterSet"] == set)
                return {hex(g["tests"][0]["dk"]), hex(g["tests"][0]["ek"])};
        // An unknown set is recorded as a failure without stopping the test; the empty pair
        // returned then makes the later comparisons fail as well.
        ADD_FAILURE() << set;
        return {};
    }
    // The whole key travels in one octet string, so the caller must already have joined the two
    // halves in the order of the group. A refused key comes back as null, with the error still
    // queued for the caller.
    Pkey import(const char *group, int selection, const char *name, const Bytes &v)
    {
        ParamsPtr p = Params().oct(name, v).build();
        return fromdata(libctx, group, selection, p.get());
    }
    std::optional<Encap> encap(EVP_PKEY *k)
    {
        Ctx ctx(EVP_PKEY_CTX_new_from_pkey(libctx, k, nullptr));
        size_t ctlen = 0, slen = 0;
        // The first encapsulation passes null buffers and only asks for the two lengths; the
        // second fills buffers of exactly those sizes. The sizes the tests check are therefore the
        // ones this query reported.
        if (ctx == nullptr || EVP_PKEY_encapsulate_init(ctx.get(), nullptr) != 1 ||
            EVP_PKEY_encapsulate(ctx.get(), nullptr, &ctlen, nullptr, &slen) != 1)
            return std::nullopt;
        Encap e{Bytes(ctlen), Bytes(slen)};
        if (EVP_PKEY_encapsulate(ctx.get(), e.ct.data(), &ctlen, e.secret.data(), &slen) != 1)
            return std::nullopt;
        return e;
    }
    // The result keeps secret_len bytes whatever length the call writes back, so the caller passes
    // the exact secret length of the group, or 32 for plain ML-KEM.
    std::optional<Bytes> decap(EVP_PKEY *k, const Bytes &ct, size_t secret_len)
    {
        Ctx ctx(EVP_PKEY_CTX_new_from_pkey(libctx, k, nullptr));
        Bytes s(secret_len);
        size_t len = s.size();
        if (ctx == nullptr || EVP_PKEY_decapsulate_init(ctx.get(), nullptr) != 1 ||
            EVP_PKEY_decapsulate(ctx.get(), s.data(), &len, ct.data(), ct.size()) != 1)
            return std::nullopt;
        return s;
    }
    // The ML-KEM secret of an ML-KEM ciphertext, by the ML-KEM key alone.
    Bytes ml_kem_secret(const char *set, const Bytes &dk, const Bytes &ct)
    {
        Pkey k = import(set, EVP_PKEY_KEYPAIR, "priv", dk);
        auto s = k != nullptr ? decap(k.get(), ct, 32) : std::nullopt;
        // A failed import or decapsulation gives empty bytes, which cannot equal a 32-byte slice,
        // so the caller's comparison reports it.
        return s.value_or(Bytes{});
    }
};

Bytes cat(const Bytes &a, const Bytes &b)
{
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// The range is not checked here: off + len must not exceed b.size().
Bytes slice(const Bytes &b, size_t off, size_t len)
{
    return Bytes(b.begin() + (long)off, b.begin() + (long)(off + len));
}

// In this group the ML-KEM half comes first everywhere: the public key is 1184 + 32 = 1216 bytes,
// the ciphertext 1088 + 32 = 1120 and the secret 32 + 32 = 64.
TEST_F(MlxKemTest, X25519MLKEM768AgainstLibsodium)
{
    // sodium_init returns 0 on the first call, 1 when the library is already initialised and -1 on
    // failure, hence the comparison with at least 0.
    ASSERT_GE(sodium_init(), 0);
    auto [dk, ek] = ml_kem_key("ML-KEM-768");
    const Bytes xsk = hex(kX25519Priv);
    Pkey k = import("X25519MLKEM768", EVP_PKEY_KEYPAIR, "priv", cat(dk, xsk));
    ASSERT_NE(k, nullptr);
    // Only private material was imported, so a matching public key shows that the provider
    // recovered ek from dk and computed the X25519 part from the scalar.
    const Bytes pub = octets(k.get(), "encoded-pub-key");
    ASSERT_EQ(pub.size(), 1216u);
    EXPECT_EQ(slice(pub, 0, 1184), ek);
    Bytes xpub(32);
    crypto_scalarmult_base(xpub.data(), xsk.data());
    EXPECT_EQ(slice(pub, 1184, 32), xpub);
    ASSERT_TRUE(has_exchange("X25519")) << "no X25519 key exchange in the default provider";
    auto e = encap(k.get());
    ASSERT_TRUE(e.has_value());
    ASSERT_EQ(e->ct.size(), 1120u);
    ASSERT_EQ(e->secret.size(), 64u);
    Bytes x(32);
    // The ciphertext from byte 1088 on is the sender's ephemeral X25519 public key. Multiplying it
    // by the static private scalar gives the value the sender got from the ephemeral scalar and
    // the static public key.
    ASSERT_EQ(crypto_scalarmult(x.data(), xsk.data(), e->ct.data() + 1088), 0);
    EXPECT_EQ(slice(e->secret, 32, 32), x);
    EXPECT_EQ(slice(e->secret, 0, 32), ml_kem_secret("ML-KEM-768", dk, slice(e->ct, 0, 1088)));
    // An empty optional never equals a value, so a failed decapsulation fails here too.
    EXPECT_EQ(decap(k.get(), e->ct, 64), e->secret);
}

// x of scalar * point on a Nettle curve, big-endian over flen bytes.
Bytes nettle_ecdh(const ecc_curve *ec, const Bytes &scalar, const unsigned char *point, size_t flen)
{
    mpz_t x, y, z;
    mpz_inits(x, y, z, nullptr);
    // The arguments 1, 1, 0, 0 mean most significant byte first, one-byte words, native order
    // within a word and no skipped bits, which is plain big-endian.
    mpz_import(z, scalar.size(), 1, 1, 0, 0, scalar.data());
    // Byte 0 of the point is the format byte, so x starts at 1 and y at 1 + flen.
    mpz_import(x, flen, 1, 1, 0, 0, point + 1);
    mpz_import(y, flen, 1, 1, 0, 0, point + 1 + flen);
    ecc_point p, r;
    ecc_scalar s;
    // Nettle needs both points and the scalar tied to the same curve before they are set or
    // multiplied.
    ecc_point_init(&p, ec);
    ecc_point_init(&r, ec);
    ecc_scalar_init(&s, ec);
    Bytes out(flen);
    // ecc_point_set refuses a point off the curve and ecc_scalar_set a scalar outside 1 to the
    // group order less one. After a refusal the output stays all zero and the caller's comparison
    // fails.
    if (point[0] == 4 && ecc_point_set(&p, x, y) && ecc_scalar_set(&s, z)) {
        ecc_point_mul(&r, &s, &p);
        ecc_point_get(&r, x, nullptr);
        size_t n = 0;
        Bytes raw(flen);
        mpz_export(raw.data(), &n, 1, 1, 0, 0, x);
        // mpz_export drops leading zero bytes, while the shared secret has a fixed width. If x
        // needs only 31 of 32 bytes, n is 31 and the copy starts at out[1], leaving out[0] zero.
        std::copy(raw.begin(), raw.begin() + (long)n, out.begin() + (long)(flen - n));
    }
    ecc_scalar_clear(&s);
    ecc_point_clear(&r);
    ecc_point_clear(&p);
    mpz_clears(x, y, z, nullptr);
    return out;
}

// Here the classic half leads: the public key is 65 + 1184 = 1249 bytes, the ciphertext 65 + 1088
// = 1153, and the ECDH secret comes before the ML-KEM secret.
TEST_F(MlxKemTest, SecP256r1MLKEM768AgainstNettle)
{
    auto [dk, ek] = ml_kem_key("ML-KEM-768");
    const Bytes d = hex(kP256Priv);
    Pkey k = import("SecP256r1MLKEM768", EVP_PKEY_KEYPAIR, "priv", cat(d, dk));
    ASSERT_NE(k, nullptr);
    const Bytes pub = octets(k.get(), "encoded-pub-key");
    ASSERT_EQ(pub.size(), 1249u);
    EXPECT_EQ(slice(pub, 0, 65), hex(kP256Pub));
    EXPECT_EQ(slice(pub, 65, 1184), ek);
    ASSERT_TRUE(has_exchange("ECDH")) << "no ECDH key exchange in the default provider";
    auto e = encap(k.get());
    ASSERT_TRUE(e.has_value());
    ASSERT_EQ(e->ct.size(), 1153u);
    ASSERT_EQ(e->secret.size(), 64u);
    // nettle_ecdh reads both coordinates straight from the ciphertext, so the ephemeral point has
    // to be uncompressed.
    EXPECT_EQ(e->ct[0], 4);
    EXPECT_EQ(slice(e->secret, 0, 32), nettle_ecdh(nettle_get_secp_256r1(), d, e->ct.data(), 32));
    EXPECT_EQ(slice(e->secret, 32, 32), ml_kem_secret("ML-KEM-768", dk, slice(e->ct, 65, 1088)));
    EXPECT_EQ(decap(k.get(), e->ct, 64), e->secret);
}

// The P-384 point takes 97 bytes, and an ML-KEM-1024 public key and ciphertext take 1568 each, so
// both encodings come to 1665. The secret is 48 + 32 = 80 bytes, the ECDH part first.
TEST_F(MlxKemTest, SecP384r1MLKEM1024AgainstBotan)
{
    auto [dk, ek] = ml_kem_key("ML-KEM-1024");
    const Bytes d = hex(kP384Priv);
    Pkey k = import("SecP384r1MLKEM1024", EVP_PKEY_KEYPAIR, "priv", cat(d, dk));
    ASSERT_NE(k, nullptr);
    Botan::AutoSeeded_RNG rng;
    // Botan computes the public point from the same scalar, which gives an independent value for
    // the first 97 bytes of the provider's public key.
    const Botan::ECDH_PrivateKey key(rng, Botan::EC_Group("secp384r1"),
                                     Botan::BigInt(d.data(), d.size()));
    const std::vector<uint8_t> point = key.public_value();
    EXPECT_EQ(slice(octets(k.get(), "encoded-pub-key"), 0, 97), Bytes(point.begin(), point.end()));
    ASSERT_TRUE(has_exchange("ECDH")) << "no ECDH key exchange in the default provider";
    auto e = encap(k.get());
    ASSERT_TRUE(e.has_value());
    ASSERT_EQ(e->ct.size(), 1665u);
    ASSERT_EQ(e->secret.size(), 80u);
    // "Raw" applies no key derivation, so with a requested length of 0 derive_key returns the bare
    // 48-byte x coordinate, the form in which it enters the hybrid secret.
    Botan::PK_Key_Agreement ka(key, rng, "Raw");
    const std::vector<uint8_t> peer(e->ct.begin(), e->ct.begin() + 97);
    const Botan::secure_vector<uint8_t> z = ka.derive_key(0, peer).bits_of();
    EXPECT_EQ(slice(e->secret, 0, 48), Bytes(z.begin(), z.end()));
    EXPECT_EQ(slice(e->secret, 48, 32),
              ml_kem_secret("ML-KEM-1024", dk, slice(e->ct, 97, 1568)));
    EXPECT_EQ(decap(k.get(), e->ct, 80), e->secret);
}

// The ML-KEM half leads again: 1568 + 56 = 1624 bytes for both the public key and the ciphertext,
// and 32 + 56 = 88 for the secret.
TEST_F(MlxKemTest, X448MLKEM1024AgainstNettle)
{
    auto [dk, ek] = ml_kem_key("ML-KEM-1024");
    const Bytes xsk = hex(kX448Priv);
    Pkey k = import("X448MLKEM1024", EVP_PKEY_KEYPAIR, "priv", cat(dk, xsk));
    ASSERT_NE(k, nullptr);
    Bytes xpub(56);
    curve448_mul_g(xpub.data(), xsk.data());
    EXPECT_EQ(octets(k.get(), "encoded-pub-key"), cat(ek, xpub));
    ASSERT_TRUE(has_exchange("X448")) << "no X448 key exchange in the default provider";
    auto e = encap(k.get());
    ASSERT_TRUE(e.has_value());
    ASSERT_EQ(e->ct.size(), 1624u);
    ASSERT_EQ(e->secret.size(), 88u);
    Bytes x(56);
    // curve448_mul returns nothing, so only the comparison below can show a wrong result.
    curve448_mul(x.data(), xsk.data(), e->ct.data() + 1568);
    EXPECT_EQ(slice(e->secret, 32, 56), x);
    EXPECT_EQ(slice(e->secret, 0, 32), ml_kem_secret("ML-KEM-1024", dk, slice(e->ct, 0, 1568)));
    EXPECT_EQ(decap(k.get(), e->ct, 88), e->secret);
}

TEST_F(MlxKemTest, GeneratedKeysOfEveryGroup)
{
    // The private sizes add the ML-KEM private key to the classic scalar: 2400 + 32 = 2432, 3168 +
    // 48 = 3216 and 3168 + 56 = 3224. The curveSM2 row equals the P-256 row because both curves
    // use 32-byte fields.
    const struct {
        const char *group;
        size_t pub, priv, ct, secret;
    } groups[] = {{"X25519MLKEM768", 1216, 2432, 1120, 64},
                  {"SecP256r1MLKEM768", 1249, 2432, 1153, 64},
                  {"SecP384r1MLKEM1024", 1665, 3216, 1665, 80},
                  {"X448MLKEM1024", 1624, 3224, 1624, 88},
                  {"curveSM2MLKEM768", 1249, 2432, 1153, 64}};
    for (const auto &g : groups) {
        Pkey k = keygen(libctx, g.group);
        ASSERT_NE(k, nullptr) << g.group;
        EXPECT_EQ(octets(k.get(), "encoded-pub-key").size(), g.pub) << g.group;
        EXPECT_EQ(octets(k.get(), "priv").size(), g.priv) << g.group;
        int max = 0;
        EXPECT_EQ(EVP_PKEY_get_int_param(k.get(), "max-size", &max), 1);
        // The size reported for the key is that of the ciphertext, not of the shorter secret.
        EXPECT_EQ((size_t)max, g.ct) << g.group;
        // The public key alone encapsulates; the pair decapsulates.
        Pkey pub = import(g.group, EVP_PKEY_PUBLIC_KEY, "pub", octets(k.get(), "encoded-pub-key"));
        ASSERT_NE(pub, nullptr) << g.group;
        EXPECT_EQ(EVP_PKEY_compare(pub.get(), k.get()), 1) << g.group;
        // A public-only key cannot decapsulate.
        Ctx ctx(EVP_PKEY_CTX_new_from_pkey(libctx, pub.get(), nullptr));
        // The missing private half is noticed at initialisation, before any ciphertext is given.
        EXPECT_NE(EVP_PKEY_decapsulate_init(ctx.get(), nullptr), 1);
        EXPECT_TRUE(queue_has(PROV_R_MISSING_KEY));
        // The rest needs a classic key exchange. It is skipped unless both are offered, whichever
        // one the group uses; the checks above have run by then.
        if (!has_exchange("X25519") || !has_exchange("ECDH"))
            continue;
        auto e = encap(pub.get());
        ASSERT_TRUE(e.has_value()) << g.group;
        EXPECT_EQ(e->ct.size(), g.ct);
        EXPECT_EQ(e->secret.size(), g.secret);
        EXPECT_EQ(decap(k.get(), e->ct, g.secret), e->secret) << g.group;
        // One byte short: refused with its length, the length pointer set.
        Ctx dctx(EVP_PKEY_CTX_new_from_pkey(libctx, k.get(), nullptr));
        ASSERT_EQ(EVP_PKEY_decapsulate_init(dctx.get(), nullptr), 1);
        // The buffer is five bytes too long on purpose: slen can equal g.secret afterwards only if
        // the refused call wrote it.
        Bytes s(g.secret + 5);
        size_t slen = s.size();
        EXPECT_EQ(EVP_PKEY_decapsulate(dctx.get(), s.data(), &slen, e->ct.data(), g.ct - 1), 0);
        EXPECT_EQ(slen, g.secret);
        auto err = take_error();
        EXPECT_EQ(err.reason, PROV_R_WRONG_CIPHERTEXT_SIZE);
        // The message carries the length that was given, 1119 for the first group.
        EXPECT_EQ(err.data, "wrong decapsulation input ciphertext size: " + std::to_string(g.ct - 1));
    }
}

TEST_F(MlxKemTest, KeyManagerRules)
{
    auto [dk, ek] = ml_kem_key("ML-KEM-768");
    // One byte short of the 1216 that the group needs, so the length alone causes the refusal.
    EXPECT_EQ(import("X25519MLKEM768", EVP_PKEY_PUBLIC_KEY, "pub", Bytes(1215, 1)), nullptr);
    EXPECT_EQ(take_error().reason, PROV_R_INVALID_KEY_LENGTH);
    ParamsPtr none = Params().build();
    EXPECT_EQ(fromdata(libctx, "X25519MLKEM768", EVP_PKEY_KEYPAIR, none.get()), nullptr);
    EXPECT_EQ(take_error().reason, PROV_R_MISSING_KEY);

    Pkey k = keygen(libctx, "curveSM2MLKEM768");
    ASSERT_NE(k, nullptr);
    size_t len = 0;
    EXPECT_EQ(EVP_PKEY_get_octet_string_param(k.get(), "encoded-pub-key", nullptr, 0, &len), 1);
    EXPECT_EQ(len, 1249u);
    // A generated key refuses a new public key.
    const Bytes pub = octets(k.get(), "encoded-pub-key");
    // The value offered is the key's own public key, so the refusal cannot come from a bad
    // encoding.
    TSRN_PARAM set[] = {TSRN_PARAM_construct_octet_string("encoded-pub-key",
                                                          const_cast<unsigned char *>(pub.data()),
                                                          pub.size()),
                        TSRN_PARAM_construct_end()};
    EXPECT_NE(EVP_PKEY_set_params(k.get(), set), 1);
    auto e = take_error();
    EXPECT_EQ(e.reason, PROV_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
    EXPECT_EQ(e.data, "keys cannot be mutated");

    // The EC component exports only with its domain parameters.
    Pkey p256 = keygen(libctx, "SecP256r1MLKEM768");
    ASSERT_NE(p256, nullptr);
    auto cb = [](const TSRN_PARAM[], void *) { return 1; };
    // 0x03 selects the private and public key; 0x07 adds the domain parameter bit 0x04. The
    // callback accepts whatever it is given, so the selection alone decides the outcome.
    EXPECT_NE(EVP_PKEY_export(p256.get(), 0x03, cb, nullptr), 1);
    ERR_clear_error();
    EXPECT_EQ(EVP_PKEY_export(p256.get(), 0x07, cb, nullptr), 1);

    // Keys of different groups never match; duplication is all or nothing.
    Pkey x = keygen(libctx, "X25519MLKEM768");
    ASSERT_NE(x, nullptr);
    EXPECT_NE(EVP_PKEY_compare(x.get(), k.get()), 1);
    ERR_clear_error();
    // The functions are called straight from the dispatch table so that the test can choose the
    // selection that dup receives.
    const TSRN_DISPATCH_ENTRY *t = dispatch_of(prov, TSRN_OP_KEYMGMT, "X25519MLKEM768");
    auto dup = entry<void *(const void *, int)>(t, TSRN_FUNC_KEYMGMT_DUP);
    auto has = entry<int(const void *, int)>(t, TSRN_FUNC_KEYMGMT_HAS);
    auto free_key = entry<void(void *)>(t, TSRN_FUNC_KEYMGMT_FREE);
    EXPECT_EQ(dup(x->keydata, EVP_PKEY_PUBLIC_KEY), nullptr);
    e = take_error();
    EXPECT_EQ(e.reason, PROV_R_UNSUPPORTED_SELECTION);
    EXPECT_EQ(e.data, "duplication of partial key material not supported");
    // Selecting nothing is allowed and gives a valid key object without key material, which still
    // has to be freed.
    void *empty = dup(x->keydata, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(has(empty, EVP_PKEY_PUBLIC_KEY), 0);
    free_key(empty);
    void *full = dup(x->keydata, EVP_PKEY_KEYPAIR);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(has(full, EVP_PKEY_KEYPAIR), 1);
    free_key(full);
}

}  // namespace
