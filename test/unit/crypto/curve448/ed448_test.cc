// Ed448 and Ed448ph: RFC 8032 section 7.4, Wycheproof, the acceptance
// rules, the point encoding's edges, and identical signatures from Nettle
// (and libgcrypt, which also covers contexts and the pre-hashed variant).
#include <gtest/gtest.h>
#include <gcrypt.h>
#include <nettle/eddsa.h>

#include "crypto/curve448.h"
#include "ecx_vectors.h"

using namespace ecx_test;

namespace {

// Returns the 57-byte public key for a 57-byte private key. EXPECT_EQ is non-fatal, so a failed
// derivation is recorded and the buffer is still returned.
Bytes pub_of(const Bytes &priv)
{
    Bytes pub(57);
    EXPECT_EQ(tsrn_ed448_public_from_private(nullptr, pub.data(), priv.data(), nullptr), 1);
    return pub;
}

// Signs with a freshly derived public key, since the signing call takes both halves of the key
// pair. With ph set, msg is passed through unchanged, so the caller must supply the digest itself.
Bytes sign(const Bytes &priv, const Bytes &msg, const Bytes &ctx = {}, int ph = 0)
{
    Bytes sig(114);
    const Bytes pub = pub_of(priv);
    EXPECT_EQ(tsrn_ed448_sign(nullptr, sig.data(), msg.data(), msg.size(), pub.data(), priv.data(),
                              ctx.data(), ctx.size(), (uint8_t)ph, nullptr),
              1);
    return sig;
}

// Returns the library's raw result so that tests can expect 0 as well as 1. The context length is
// narrowed to uint8_t, so ctx must hold at most 255 bytes.
int verify(const Bytes &pub, const Bytes &msg, const Bytes &sig, const Bytes &ctx = {}, int ph = 0)
{
    return tsrn_ed448_verify(nullptr, msg.data(), msg.size(), sig.data(), pub.data(), ctx.data(),
                             (uint8_t)ctx.size(), (uint8_t)ph, nullptr);
}

TEST(Ed448, Rfc8032Blank)
{
    const Bytes priv = hex("6c82a562cb808d10d632be89c8513ebf6c929f34ddfa8c9f63c9960ef6e348a3"
                           "528c8a3fcc2f044e39a3fc5b94492f8f032e7549a20098f95b");
    const Bytes pub = hex("5fd7449b59b461fd2ce787ec616ad46a1da1342485a70e1f8a0ea75d80e96778"
                          "edf124769b46c7061bd6783df1e50f6cd1fa1abeafe8256180");
    const std::string want = "533a37f6bbe457251f023c0d88f976ae2dfb504a843e34d2074fd823d41a591f"
                             "2b233f034f628281f2fd7a22ddd47d7828c59bd0a21bfd3980ff0d2028d4b18a"
                             "9df63e006c5d1c2d345b925d8dc00b4104852db99ac5c7cdda8530a113a0f4db"
                             "b61149f05a7363268c71d95808ff2e652600";
    EXPECT_EQ(pub_of(priv), pub);
    // The empty message is passed as size 0, and its data pointer may be null, so signing and
    // verifying must both cope with that pair.
    const Bytes sig = sign(priv, {});
    EXPECT_EQ(tohex(sig), want);
    EXPECT_EQ(verify(pub, {}, sig), 1);
}

TEST(Ed448, Wycheproof)
{
    const int n = eddsa_wycheproof("ed448_test.json", [](const Bytes &pub, const Bytes &msg, const Bytes &sig) {
        // verify passes bare pointers without lengths for the signature and key, so vectors of any
        // other size must count as rejected before the call, or it would read past their ends.
        return sig.size() == 114 && pub.size() == 57 ? verify(pub, msg, sig) : 0;
    });
    EXPECT_GT(n, 50);
}

TEST(Ed448, AcceptanceRules)
{
    Rng rng(1);
    const Bytes priv = rng.bytes(57), msg = {'m'}, pub = pub_of(priv);
    const Bytes c255(255, 1), c1 = {1}, c2 = {2};
    Bytes sig = sign(priv, msg);
    ASSERT_EQ(verify(pub, msg, sig), 1);
    // S is below L, which is below 2^446, so it fits in 56 bytes and the 57th byte of S, the
    // signature's last, is zero.
    EXPECT_EQ(sig[113], 0);
    EXPECT_EQ(sign(priv, msg), sig);  // deterministic

    // S = L, L + 1 and 2^456 - 1 are refused; bit flips are refused.
    const Bytes L = hex("f34458ab92c27823558fc58d72c26c219036d6ae49db4ec4e923ca7cffffffff"
                        "ffffffffffffffffffffffffffffffffffffffffffffff3f00");
    Bytes bad = sig;
    // A signature is R in bytes 0 to 56 followed by S in bytes 57 to 113, little-endian.
    // Overwriting the second half leaves R valid, so the range of S is what is being tried.
    std::copy(L.begin(), L.end(), bad.begin() + 57);
    EXPECT_EQ(verify(pub, msg, bad), 0);
    // The lowest byte of L is 0xf3, so this gives 0xf4 with no carry, which is L + 1.
    bad[57]++;
    EXPECT_EQ(verify(pub, msg, bad), 0);
    std::fill(bad.begin() + 57, bad.end(), 0xff);
    EXPECT_EQ(verify(pub, msg, bad), 0);
    // Stepping by 11, which is coprime to 8, varies the bit position within the byte: i = 11 flips
    // bit 3 of byte 1. The last step, 902, is bit 6 of byte 112, so both R and S are covered.
    for (size_t i = 0; i < 114 * 8; i += 11) {
        bad = sig;
        bad[i / 8] ^= (uint8_t)(1 << (i % 8));
        EXPECT_EQ(verify(pub, msg, bad), 0) << "bit " << i;
    }

    // Contexts and the pre-hash flag separate signatures.
    Bytes sc = sign(priv, msg, c1);
    EXPECT_EQ(verify(pub, msg, sc, c1), 1);
    EXPECT_EQ(verify(pub, msg, sc, c2), 0);
    EXPECT_EQ(verify(pub, msg, sc), 0);
    // The one-byte message stands in the digest's place here. Only the flag differs from the first
    // signature, so the inequality below shows that the flag alone changes the result.
    Bytes sp = sign(priv, msg, {}, 1);
    EXPECT_NE(sp, sig);
    EXPECT_EQ(verify(pub, msg, sp, {}, 1), 1);
    EXPECT_EQ(verify(pub, msg, sp), 0);
    // 255 is the longest context whose length fits in one byte, so it must work while 256 must be
    // refused.
    EXPECT_EQ(verify(pub, msg, sign(priv, msg, c255), c255), 1);
    Bytes out(114);
    const Bytes c256(256, 1);
    // Called directly because the sign helper expects success, whereas this call must return 0.
    EXPECT_EQ(tsrn_ed448_sign(nullptr, out.data(), msg.data(), msg.size(), pub.data(), priv.data(),
                              c256.data(), c256.size(), 0, nullptr),
              0);
}

// Encoding edges: the neutral element and y >= p do not decode; decoding
// then encoding gives four times the point.
TEST(Ed448, PointEncodingEdges)
{
    c448_point p;
    Bytes neutral(57, 0);
    // Little-endian y = 1 with the sign bit clear, which is the point (0, 1).
    neutral[0] = 1;
    EXPECT_EQ(c448_point_decode_ed448(&p, neutral.data()), 0u);
    Bytes pm1(57, 0xff);
    // p is 2^448 - 2^224 - 1, so its bytes are 0xff except byte 28, which is 0xfe. Lowering byte 0
    // as well gives y = p - 1, or -1, the point (0, -1) of order two, and it must not decode
    // either.
    pm1[28] = 0xfe;
    pm1[0] = 0xfe;
    pm1[56] = 0;
    EXPECT_EQ(c448_point_decode_ed448(&p, pm1.data()), 0u);
    Bytes big(57, 0xff);
    // Byte 56 holds the sign bit, so clearing it leaves y = 2^448 - 1, which is above p.
    big[56] = 0;
    EXPECT_EQ(c448_point_decode_ed448(&p, big.data()), 0u);

    // The base point: 4 B is the public key of scalar 4 (s/4 = 1).
    const Bytes B = hex("14fa30f25b790898adc8d74e2c13bdfdc4397ce61cffd33ad7c2a0051e9c78874098a36c"
                        "7373ea4b62c7c9563720768824bcb66e71463f6900");
    // Success is an all-ones mask rather than 1. The assertion is fatal because p is used in the
    // rest of the test.
    ASSERT_EQ(c448_point_decode_ed448(&p, B.data()), 0xffffffffu);
    Bytes enc(57);
    c448_point_encode_ed448(enc.data(), &p);
    c448_scalar one = {{1}}, s;
    c448_point q;
    c448_base_comb_mul(&q, &one);
    Bytes enc1(57);
    c448_point_encode_ed448(enc1.data(), &q);
    EXPECT_EQ(enc, enc1);  // encode(B_t) = 4 B = encode(decode(B))

    // Comb and double multiplication agree; zero scalars give the neutral element.
    Rng rng(9);
    for (int i = 0; i < 8; i++) {
        const Bytes sb = rng.bytes(64);
        // 64 bytes are 512 bits, more than the 446 of L, so the decoding has to reduce.
        c448_scalar_decode_long(&s, sb.data(), 64);
        c448_point a, b, n;
        c448_base_comb_mul(&a, &s);
        c448_scalar zero = {{0}};
        // Each of these calls sets one scalar to zero, so each term of the double multiplication
        // is compared with the comb on its own. q is the comb's result for scalar 1, so it can
        // serve as the base point in the second call.
        c448_double_scalar_mul_vartime(&b, &s, &p, &zero);
        EXPECT_EQ(c448_point_eq(&a, &b), 0xffffffffu);
        c448_double_scalar_mul_vartime(&b, &zero, &q, &s);
        EXPECT_EQ(c448_point_eq(&a, &b), 0xffffffffu);
        c448_point_identity(&n);
        c448_double_scalar_mul_vartime(&b, &zero, &q, &zero);
        EXPECT_EQ(c448_point_eq(&n, &b), 0xffffffffu);
    }
    c448_scalar L;
    c448_scalar zero = {{0}};
    c448_scalar_sub(&L, &zero, &one);  // L - 1, then add 1 unreduced
    // c448_scalar_add would wrap the sum to zero. Adding to the limb directly keeps the value at
    // exactly L, which the comb must still map to the neutral element.
    L.limb[0] += 1;
    c448_point r, n;
    c448_base_comb_mul(&r, &L);
    c448_point_identity(&n);
    EXPECT_EQ(c448_point_eq(&r, &n), 0xffffffffu);
    c448_base_comb_mul(&r, &zero);
    EXPECT_EQ(c448_point_eq(&r, &n), 0xffffffffu);
}

bool gcrypt_ready()
{
    // The static initialiser runs the set-up once. libgcrypt wants the version check before other
    // calls, and secure memory turned off before initialisation is declared finished.
    static const bool ready = [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    return ready;
}

// libgcrypt's Ed448 signature over msg, with a context and the pre-hash flag.
Bytes gcrypt_sign(const Bytes &priv, const Bytes &msg, const Bytes &ctx, bool ph)
{
    gcry_sexp_t key = nullptr, data = nullptr, sig = nullptr;
    // Each %b consumes an int length and then a pointer, so the size_t must be cast to int to
    // match the variable arguments.
    EXPECT_EQ(gcry_sexp_build(&key, nullptr, "(private-key (ecc (curve Ed448) (flags eddsa) (d %b)))",
                              (int)priv.size(), priv.data()),
              0u);
    // An empty context leaves the label out of the expression altogether.
    if (ctx.empty())
        gcry_sexp_build(&data, nullptr, ph ? "(data (flags prehash) (value %b))" : "(data (value %b))",
                        (int)msg.size(), msg.data());
    else
        gcry_sexp_build(&data, nullptr,
                        ph ? "(data (flags prehash) (label %b) (value %b))" : "(data (label %b) (value %b))",
                        (int)ctx.size(), ctx.data(), (int)msg.size(), msg.data());
    Bytes out;
    // If signing fails, out stays empty and the caller's comparison with a 114-byte signature
    // fails.
    if (gcry_pk_sign(&sig, data, key) == 0) {
        for (const char *part : {"r", "s"}) {
            gcry_sexp_t t = gcry_sexp_find_token(sig, part, 0);
            size_t n = 0;
            // Element 0 of the list is the name and element 1 the data. d points into t, so the
            // bytes are copied before t is released. Taking r and then s yields R followed by S.
            const char *d = gcry_sexp_nth_data(t, 1, &n);
            out.insert(out.end(), d, d + n);
            gcry_sexp_release(t);
        }
    }
    gcry_sexp_release(sig);
    gcry_sexp_release(data);
    gcry_sexp_release(key);
    return out;
}

TEST(Ed448, MatchesNettleAndLibgcrypt)
{
    ASSERT_TRUE(gcrypt_ready());
    Rng rng(448);
    for (int i = 0; i < 32; i++) {
        const Bytes priv = rng.bytes(57), msg = rng.bytes(rng.below(200));
        const Bytes pub = pub_of(priv), sig = sign(priv, msg);
        Bytes npub(57), nsig(114);
        nettle_ed448_shake256_public_key(npub.data(), priv.data());
        nettle_ed448_shake256_sign(npub.data(), priv.data(), msg.size(), msg.data(), nsig.data());
        EXPECT_EQ(pub, npub);
        EXPECT_EQ(sig, nsig);
        // Nettle also verifies the signature, in addition to the byte comparison.
        EXPECT_EQ(nettle_ed448_shake256_verify(pub.data(), msg.size(), msg.data(), sig.data()), 1);

        EXPECT_EQ(gcrypt_sign(priv, msg, {}, false), sig);
        // Adding 1 keeps the context from being empty, so the label branch of gcrypt_sign is
        // taken.
        const Bytes ctx = rng.bytes(1 + rng.below(40));
        EXPECT_EQ(gcrypt_sign(priv, msg, ctx, false), sign(priv, msg, ctx));
        // libgcrypt hashes the message itself for Ed448ph: SHAKE256(msg, 64).
        Bytes digest(64);
        gcry_md_hd_t h;
        ASSERT_EQ(gcry_md_open(&h, GCRY_MD_SHAKE256, 0), 0u);
        gcry_md_write(h, msg.data(), msg.size());
        // SHAKE256 has no fixed output length, so the 64 bytes are requested with extract.
        gcry_md_extract(h, GCRY_MD_SHAKE256, digest.data(), digest.size());
        gcry_md_close(h);
        // The two sides take different inputs: libgcrypt gets the message, while sign gets the
        // digest computed above.
        EXPECT_EQ(gcrypt_sign(priv, msg, ctx, true), sign(priv, digest, ctx, 1));
    }
}

}  // namespace
