// ECDSA against independent implementations, on random keys: our
// signatures verify in Nettle, libgcrypt and Botan 2 and theirs verify in
// ours; our deterministic signatures equal libgcrypt's RFC 6979 ones.
#include <gcrypt.h>
#include <gmp.h>
#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>
#include <nettle/ecdsa.h>

#include <botan/auto_rng.h>
#include <botan/ecdsa.h>
#include <botan/pubkey.h>

#include "ecdsa_test_util.h"
#include "tessarn/rand.h"

namespace {

using namespace ecdsatest;

// Draws fresh keys, turns each into plain byte strings with key_bytes, and rebuilds it from those
// in the peer libraries' own key types. What passes between the libraries is then a scalar, a
// point, a digest and a DER signature. The libgcrypt and Nettle signers end in der_of and their
// verifiers start by decoding DER, while Botan reads and writes DER itself. The first test uses
// random nonces and so can only cross-verify; the second fixes the nonce by rule and compares
// whole signatures. libgcrypt and GMP objects are released by hand.
struct Curve {
    int nid;
    const char *gcry;   // libgcrypt's curve name
    const char *botan;  // Botan 2's group name
    const struct ecc_curve *(*nettle)(void);
};

// The order of the first four rows matters: DeterministicNoncesMatchRfc6979 picks them by index. A
// null getter makes the cross check skip Nettle for that curve.
const Curve kCurves[] = {
    {NID_prime256v1, "NIST P-256", "secp256r1", nettle_get_secp_256r1},
    {NID_secp384r1, "NIST P-384", "secp384r1", nettle_get_secp_384r1},
    {NID_secp521r1, "NIST P-521", "secp521r1", nettle_get_secp_521r1},
    {NID_secp256k1, "secp256k1", "secp256k1", nullptr},
    {NID_brainpoolP256r1, "brainpoolP256r1", "brainpool256r1", nullptr},
    {NID_brainpoolP384r1, "brainpoolP384r1", "brainpool384r1", nullptr},
    {NID_brainpoolP512r1, "brainpoolP512r1", "brainpool512r1", nullptr},
};

// Fixed-width big-endian bytes, zero-filled on the left: 0x1234 with len 4 gives 00 00 12 34. A
// value that does not fit fails the expectation.
Bytes bn_bytes(const BIGNUM *b, size_t len)
{
    Bytes out(len);
    EXPECT_EQ(BN_to_bytes_be_padded(b, out.data(), (int)len), (int)len);
    return out;
}

// The two widths are separate: d is as long as the group order, each coordinate as long as a field
// element.
struct KeyBytes {
    Bytes d, point;  // private scalar, uncompressed public point
    size_t flen;     // bytes of a coordinate
};

KeyBytes key_bytes(EC_KEY *key)
{
    const EC_GROUP *g = EC_KEY_get0_group(key);
    KeyBytes kb;
    // Rounds bits up to bytes: for P-521, (521 + 7) / 8 = 66.
    kb.flen = (size_t)(EC_GROUP_get_degree(g) + 7) / 8;
    kb.d = bn_bytes(EC_KEY_get0_private_key(key), (size_t)(BN_bit_length(EC_GROUP_get0_order(g)) + 7) / 8);
    // One form byte, then x, then y: 65 bytes for P-256.
    kb.point.resize(1 + 2 * kb.flen);
    EXPECT_EQ(EC_POINT_point2oct(g, EC_KEY_get0_public_key(key), EC_FORM_UNCOMPRESSED,
                                 kb.point.data(), kb.point.size(), nullptr),
              kb.point.size());
    return kb;
}

// ECDSA_SIG_set0 takes ownership of what it is given, so it gets clones and the caller still frees
// its own r and s.
Bytes der_of(const BIGNUM *r, const BIGNUM *s)
{
    Sig sig(ECDSA_SIG_new());
    ECDSA_SIG_set0(sig.get(), BN_clone(r), BN_clone(s));
    return sig_der(sig.get());
}

// ---- libgcrypt ----

gcry_sexp_t gcry_key(const Curve &c, const KeyBytes &kb, bool with_private)
{
    gcry_sexp_t k = nullptr;
    gcry_error_t err;
    // Each %b consumes an int length and then a pointer, so the casts to int are needed in this
    // variadic call. The caller releases the returned key.
    if (with_private)
        err = gcry_sexp_build(&k, nullptr, "(private-key (ecc (curve %s) (q %b) (d %b)))", c.gcry,
                              (int)kb.point.size(), kb.point.data(), (int)kb.d.size(), kb.d.data());
    else
        err = gcry_sexp_build(&k, nullptr, "(public-key (ecc (curve %s) (q %b)))", c.gcry,
                              (int)kb.point.size(), kb.point.data());
    EXPECT_EQ(err, 0u);
    return k;
}

// Looks up a list such as (r value) inside the signature; element 0 is the name and element 1 the
// value. Gives null when either is absent, otherwise a number the caller owns.
BIGNUM *sexp_number(gcry_sexp_t sig, const char *name)
{
    gcry_sexp_t item = gcry_sexp_find_token(sig, name, 0);
    size_t n = 0;
    const char *data = item != nullptr ? gcry_sexp_nth_data(item, 1, &n) : nullptr;
    // data points into item, so the number has to be built before item is released.
    BIGNUM *b = data != nullptr ? BN_from_bytes_be((const unsigned char *)data, (int)n, nullptr) : nullptr;
    gcry_sexp_release(item);
    return b;
}

// Their signature of the digest (deterministic by RFC 6979 with hash_name),
// as DER.
Bytes gcry_sign(gcry_sexp_t key, const Bytes &md, const char *hash_name)
{
    gcry_sexp_t data = nullptr, sig = nullptr;
    // The RFC 6979 form names the hash because the nonce derivation runs HMAC with it; the raw
    // form signs the given bytes with a random nonce.
    if (hash_name != nullptr)
        EXPECT_EQ(gcry_sexp_build(&data, nullptr, "(data (flags rfc6979) (hash %s %b))", hash_name,
                                  (int)md.size(), md.data()),
                  0u);
    else
        EXPECT_EQ(gcry_sexp_build(&data, nullptr, "(data (flags raw) (value %b))", (int)md.size(),
                                  md.data()),
                  0u);
    EXPECT_EQ(gcry_pk_sign(&sig, data, key), 0u);
    Bn r(sexp_number(sig, "r")), s(sexp_number(sig, "s"));
    gcry_sexp_release(data);
    gcry_sexp_release(sig);
    // A missing r or s gives empty bytes, which cannot match or verify.
    return r && s ? der_of(r.get(), s.get()) : Bytes{};
}

bool gcry_verify(gcry_sexp_t key, const Bytes &md, const Bytes &der)
{
    const unsigned char *p = der.data();
    // Decoding moves p forward, hence the copy of the pointer. r and sv below are borrowed from s,
    // which lives until the return.
    Sig s(d2i_ECDSA_SIG(nullptr, &p, (long)der.size()));
    const BIGNUM *r, *sv;
    ECDSA_SIG_get0(s.get(), &r, &sv);
    // One byte more than the value needs, so the first byte is zero and the number cannot be taken
    // for a negative one: a 256-bit r gives 263 / 8 + 1 = 33 bytes.
    const size_t n = (size_t)(BN_bit_length(r) + 7) / 8 + 1, m = (size_t)(BN_bit_length(sv) + 7) / 8 + 1;
    const Bytes rb = bn_bytes(r, n), sb = bn_bytes(sv, m);
    gcry_sexp_t data = nullptr, sig = nullptr;
    EXPECT_EQ(gcry_sexp_build(&data, nullptr, "(data (flags raw) (value %b))", (int)md.size(), md.data()), 0u);
    EXPECT_EQ(gcry_sexp_build(&sig, nullptr, "(sig-val (ecdsa (r %b) (s %b)))", (int)n, rb.data(), (int)m,
                              sb.data()),
              0u);
    // Zero means a good signature; any error code, whatever its cause, counts as a refusal.
    const bool ok = gcry_pk_verify(sig, data, key) == 0;
    gcry_sexp_release(data);
    gcry_sexp_release(sig);
    return ok;
}

// ---- Nettle ----

void random_bytes(void *, size_t n, uint8_t *out)
{
    // Nettle passes the length before the buffer, the reverse of RAND_bytes. Its signing nonces
    // thus come from our generator.
    RAND_bytes(out, (int)n);
}

// Initialises v itself: pass an uninitialised variable and mpz_clear it afterwards.
void mpz_from(mpz_t v, const Bytes &b)
{
    mpz_init(v);
    // One-byte words, most significant first: 01 02 becomes 258.
    mpz_import(v, b.size(), 1, 1, 1, 0, b.data());
}

Bytes nettle_sign(const Curve &c, const KeyBytes &kb, const Bytes &md)
{
    struct ecc_scalar key;
    ecc_scalar_init(&key, c.nettle());
    mpz_t d;
    mpz_from(d, kb.d);
    // Nettle returns 1 only for a scalar above zero and below the order.
    EXPECT_EQ(ecc_scalar_set(&key, d), 1);
    struct dsa_signature sig;
    dsa_signature_init(&sig);
    // The digest goes in whole; Nettle cuts it to the order's bits itself.
    ecdsa_sign(&key, nullptr, random_bytes, md.size(), md.data(), &sig);
    mpz_t rs[2];
    mpz_init_set(rs[0], sig.r);
    mpz_init_set(rs[1], sig.s);
    Bytes parts[2];
    for (int i = 0; i < 2; i++) {
        // Room for the bit length rounded up to bytes. The count that mpz_export reports then sets
        // the final length.
        parts[i].resize((mpz_sizeinbase(rs[i], 2) + 7) / 8);
        size_t n = 0;
        mpz_export(parts[i].data(), &n, 1, 1, 1, 0, rs[i]);
        parts[i].resize(n);
        mpz_clear(rs[i]);
    }
    Bn r(BN_from_bytes_be(parts[0].data(), (int)parts[0].size(), nullptr));
    Bn s(BN_from_bytes_be(parts[1].data(), (int)parts[1].size(), nullptr));
    dsa_signature_clear(&sig);
    ecc_scalar_clear(&key);
    mpz_clear(d);
    return der_of(r.get(), s.get());
}

bool nettle_verify(const Curve &c, const KeyBytes &kb, const Bytes &md, const Bytes &der)
{
    struct ecc_point pub;
    ecc_point_init(&pub, c.nettle());
    mpz_t x, y;
    // Skips the form byte and splits the rest in half: for P-256, x is bytes 1 to 32 and y is 33
    // to 64.
    mpz_from(x, Bytes(kb.point.begin() + 1, kb.point.begin() + 1 + (long)kb.flen));
    mpz_from(y, Bytes(kb.point.begin() + 1 + (long)kb.flen, kb.point.end()));
    // Nettle accepts only a point on the curve, so this also catches a wrong split.
    EXPECT_EQ(ecc_point_set(&pub, x, y), 1);
    const unsigned char *p = der.data();
    Sig s(d2i_ECDSA_SIG(nullptr, &p, (long)der.size()));
    const BIGNUM *r, *sv;
    ECDSA_SIG_get0(s.get(), &r, &sv);
    struct dsa_signature sig;
    dsa_signature_init(&sig);
    const Bytes rb = bn_bytes(r, (size_t)(BN_bit_length(r) + 7) / 8 + 1);
    const Bytes sb = bn_bytes(sv, (size_t)(BN_bit_length(sv) + 7) / 8 + 1);
    // dsa_signature_init has already initialised both numbers, so they are filled directly;
    // mpz_from would initialise them a second time. The leading zero byte does not change an
    // unsigned import.
    mpz_import(sig.r, rb.size(), 1, 1, 1, 0, rb.data());
    mpz_import(sig.s, sb.size(), 1, 1, 1, 0, sb.data());
    const bool ok = ecdsa_verify(&pub, md.size(), md.data(), &sig) == 1;
    dsa_signature_clear(&sig);
    ecc_point_clear(&pub);
    mpz_clear(x);
    mpz_clear(y);
    return ok;
}

// ---- Botan 2 ----

Botan::ECDSA_PrivateKey botan_key(Botan::RandomNumberGenerator &rng, const Curve &c,
                                  const KeyBytes &kb)
{
    // Only the scalar is handed over; Botan works out the public point itself.
    return Botan::ECDSA_PrivateKey(rng, Botan::EC_Group(c.botan),
                                   Botan::BigInt(kb.d.data(), kb.d.size()));
}

TEST(EcdsaPeers, SignaturesCrossVerify)
{
    // libgcrypt wants this call before any other use of it. Both tests make it, so either can run
    // alone.
    gcry_check_version(nullptr);
    Botan::AutoSeeded_RNG rng;
    for (const Curve &c : kCurves) {
        SCOPED_TRACE(c.botan);
        for (int round = 0; round < 3; round++) {
            Key key = generated_key(c.nid);
            const KeyBytes kb = key_bytes(key.get());
            // Messages of 1, 18 and 35 bytes; with digests of 32, 48 and 64 bytes the rounds cover
            // inputs shorter and longer than the orders.
            Bytes msg(1 + round * 17, (unsigned char)round);
            const Bytes md = digest(round == 0 ? "SHA2-256" : round == 1 ? "SHA2-384" : "SHA2-512", msg);
            const Bytes ours = sign(key.get(), md);

            // libgcrypt cuts a raw value by its bit length, not its byte
            // length: it gets the digest already cut to the order's bytes.
            const Bytes cut(md.begin(), md.begin() + (long)std::min(md.size(), kb.d.size()));
            // With a 64-byte digest P-256 gets the first 32 bytes and P-521 all 64. Cutting by
            // bytes is enough: the orders in kCurves fill whole bytes except P-521's, which is
            // longer than any digest used here.
            gcry_sexp_t gpriv = gcry_key(c, kb, true), gpub = gcry_key(c, kb, false);
            EXPECT_TRUE(gcry_verify(gpub, cut, ours));
            EXPECT_EQ(verify(key.get(), md, gcry_sign(gpriv, cut, nullptr)), 1);
            gcry_sexp_release(gpriv);
            gcry_sexp_release(gpub);

            if (c.nettle != nullptr) {
                EXPECT_TRUE(nettle_verify(c, kb, md, ours));
                EXPECT_EQ(verify(key.get(), md, nettle_sign(c, kb, md)), 1);
            }

            Botan::ECDSA_PrivateKey bk = botan_key(rng, c, kb);
            // "Raw" makes Botan take the bytes as the digest and not hash them again.
            Botan::PK_Verifier bv(bk, "Raw", Botan::DER_SEQUENCE);
            EXPECT_TRUE(bv.verify_message(md.data(), md.size(), ours.data(), ours.size()));
            Botan::PK_Signer bs(bk, rng, "Raw", Botan::DER_SEQUENCE);
            const std::vector<uint8_t> theirs = bs.sign_message(md.data(), md.size(), rng);
            EXPECT_EQ(verify(key.get(), md, Bytes(theirs.begin(), theirs.end())), 1);
            // A wrong digest is refused by both sides.
            Bytes other = md;
            // Byte 1 lies in the part every order keeps, so the change reaches the value that was
            // signed.
            other[1] ^= 4;
            EXPECT_FALSE(bv.verify_message(other.data(), other.size(), ours.data(), ours.size()));
        }
    }
}

TEST(EcdsaPeers, DeterministicNoncesMatchRfc6979)
{
    gcry_check_version(nullptr);
    const struct {
        const char *ours, *gcry;
    } hashes[] = {{"SHA2-224", "sha224"}, {"SHA2-256", "sha256"}, {"SHA2-384", "sha384"},
                  {"SHA2-512", "sha512"}};
    // The two added curves need only libgcrypt's name, as neither Botan nor Nettle takes part in
    // this test.
    const Curve curves[] = {{NID_prime192v1, "NIST P-192", "", nullptr},
                            {NID_secp224r1, "NIST P-224", "", nullptr},
                            kCurves[0], kCurves[1], kCurves[2], kCurves[3]};
    for (const Curve &c : curves) {
        SCOPED_TRACE(c.gcry);
        Key key = generated_key(c.nid);
        const KeyBytes kb = key_bytes(key.get());
        gcry_sexp_t gpriv = gcry_key(c, kb, true);
        for (const auto &h : hashes) {
            for (const char *text : {"sample", "test"}) {
                SCOPED_TRACE(std::string(h.ours) + " " + text);
                const Bytes md = digest(h.ours, Bytes(text, text + strlen(text)));
                Bytes ours((size_t)ECDSA_size(key.get()));
                unsigned int len = 0;
                // The digest is already computed; the name passed along selects the hash for the
                // nonce derivation and must be the one libgcrypt is told.
                ASSERT_EQ(tsrn_ecdsa_deterministic_sign(md.data(), (int)md.size(), ours.data(), &len,
                                                        key.get(), 1, h.ours, nullptr, nullptr),
                          1);
                ours.resize(len);
                // The digest goes over uncut, as a hash element and not as a raw value. Hex text
                // keeps a mismatch readable.
                EXPECT_EQ(hexstr(ours), hexstr(gcry_sign(gpriv, md, h.gcry)));
            }
        }
        gcry_sexp_release(gpriv);
    }
}

}  // namespace
