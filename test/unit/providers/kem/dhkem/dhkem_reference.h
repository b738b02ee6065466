// An independent DHKEM (RFC 9180 section 4.1 and 7.1.3) built on Nettle's
// HKDF, X25519 and NIST-curve arithmetic with GMP: the expected values of
// the DHKEM tests.
#ifndef TESSARN_TEST_PROVIDERS_KEM_DHKEM_REFERENCE_H
#define TESSARN_TEST_PROVIDERS_KEM_DHKEM_REFERENCE_H

#include <gmp.h>
#include <nettle/curve25519.h>
#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>
#include <nettle/hkdf.h>
#include <nettle/hmac.h>

#include <string>
#include <vector>

namespace dhkemref {

using Bytes = std::vector<unsigned char>;

// Computes DHKEM key pairs, encapsulated keys and shared secrets without the library under test.
// derive_key_pair stretches keying material through the labeled HKDF steps into a private key,
// public_of adds the public half, and encap combines such an ephemeral pair with dh results and a
// context of public keys. A Suite value steers it all: it picks the hash and the sizes, and a null
// curve selects the X25519 functions in place of GMP numbers and Nettle points. Keys are passed as
// fixed-length byte strings and must have the lengths of their suite.
struct Suite {
    const char *name;  // "X25519", "P-256" or "P-521"
    uint16_t kem_id;
    // Lengths in bytes. For an EC suite npk is 1 + 2 * the coordinate length, which ec_encode and
    // dh undo: (133 - 1) / 2 = 66 for P-521.
    size_t nsecret, npk, nsk;
    // Applied to the first byte of a candidate private key. P-521 has 521 = 65 * 8 + 1 bits, so
    // only the lowest bit of the first of 66 bytes may stay; P-256 keeps all eight. X25519 returns
    // before the mask is read.
    unsigned char mask;
    bool sha512;
    const ecc_curve *(*curve)();
};

inline const Suite kX25519{"X25519", 0x20, 32, 32, 32, 0, false, nullptr};
inline const Suite kP256{"P-256", 0x10, 32, 65, 32, 0xff, false, nettle_get_secp_256r1};
inline const Suite kP521{"P-521", 0x12, 64, 133, 66, 0x01, true, nettle_get_secp_521r1};

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes text(const char *s)
{
    return Bytes(s, s + std::char_traits<char>::length(s));
}

// "KEM" followed by the id in big-endian order, so P-521 gives 4b 45 4d 00 12. It goes into each
// labeled input and keeps the suites' outputs apart.
inline Bytes suite_id(const Suite &s)
{
    return {'K', 'E', 'M', (unsigned char)(s.kem_id >> 8), (unsigned char)s.kem_id};
}

// The salt is the HMAC key and ikm the message; the result is one digest long. The casts fit the
// typed HMAC functions to Nettle's generic hash signatures.
inline Bytes hkdf_extract_(const Suite &s, const Bytes &salt, const Bytes &ikm)
{
    Bytes prk(s.sha512 ? 64 : 32);
    if (s.sha512) {
        hmac_sha512_ctx c;
        hmac_sha512_set_key(&c, salt.size(), salt.data());
        hkdf_extract(&c, (nettle_hash_update_func *)hmac_sha512_update,
                     (nettle_hash_digest_func *)hmac_sha512_digest, 64, ikm.size(), ikm.data(),
                     prk.data());
    } else {
        hmac_sha256_ctx c;
        hmac_sha256_set_key(&c, salt.size(), salt.data());
        hkdf_extract(&c, (nettle_hash_update_func *)hmac_sha256_update,
                     (nettle_hash_digest_func *)hmac_sha256_digest, 32, ikm.size(), ikm.data(),
                     prk.data());
    }
    return prk;
}

// Here prk is the HMAC key. HKDF limits n to 255 digests, far above the sizes in the suites.
inline Bytes hkdf_expand_(const Suite &s, const Bytes &prk, const Bytes &info, size_t n)
{
    Bytes out(n);
    if (s.sha512) {
        hmac_sha512_ctx c;
        hmac_sha512_set_key(&c, prk.size(), prk.data());
        hkdf_expand(&c, (nettle_hash_update_func *)hmac_sha512_update,
                    (nettle_hash_digest_func *)hmac_sha512_digest, 64, info.size(), info.data(),
                    n, out.data());
    } else {
        hmac_sha256_ctx c;
        hmac_sha256_set_key(&c, prk.size(), prk.data());
        hkdf_expand(&c, (nettle_hash_update_func *)hmac_sha256_update,
                    (nettle_hash_digest_func *)hmac_sha256_digest, 32, info.size(), info.data(),
                    n, out.data());
    }
    return out;
}

inline Bytes labeled_extract(const Suite &s, const char *label, const Bytes &ikm)
{
    return hkdf_extract_(s, {}, cat({text("HPKE-v1"), suite_id(s), text(label), ikm}));
}

// The output length leads the info as two big-endian bytes, 00 20 for 32, so asking for another
// length changes all of the output and not just where it ends.
inline Bytes labeled_expand(const Suite &s, const Bytes &prk, const char *label, const Bytes &info,
                            size_t n)
{
    return hkdf_expand_(s, prk,
                        cat({{(unsigned char)(n >> 8), (unsigned char)n}, text("HPKE-v1"),
                             suite_id(s), text(label), info}),
                        n);
}

// Owns one GMP integer from construction to destruction. Copying is deleted because two objects
// would otherwise clear the same storage.
struct Mpz {
    mpz_t v;
    Mpz() { mpz_init(v); }
    ~Mpz() { mpz_clear(v); }
    Mpz(const Mpz &) = delete;
    Mpz &operator=(const Mpz &) = delete;
    // Reads b as an unsigned big-endian number and replaces the old value.
    void set(const Bytes &b) { mpz_import(v, b.size(), 1, 1, 1, 0, b.data()); }
    Bytes get(size_t n) const
    {
        Bytes out(n);
        size_t count = 0;
        // The number of significant bytes, which must not exceed n. The export is placed at the
        // end of the zeroed buffer, so 0x1234 with n = 4 has 13 bits, len 2, and becomes 00 00 12
        // 34. Zero skips the export and stays all zero bytes.
        const size_t len = (mpz_sizeinbase(v, 2) + 7) / 8;
        if (mpz_sgn(v) != 0)
            mpz_export(out.data() + n - len, &count, 1, 1, 1, 0, v);
        return out;
    }
};

// Writes the uncompressed form, 04 and then x and y, each padded to the full coordinate length.
inline Bytes ec_encode(const Suite &s, const ecc_point *p)
{
    Mpz x, y;
    ecc_point_get(p, x.v, y.v);
    const size_t n = (s.npk - 1) / 2;
    return cat({{4}, x.get(n), y.get(n)});
}

struct KeyPair {
    Bytes sk, pk;
};

inline KeyPair public_of(const Suite &s, const Bytes &sk)
{
    if (s.curve == nullptr) {
        Bytes pk(32);
        curve25519_mul_g(pk.data(), sk.data());
        // The private key is returned as given, without clamping.
        return {sk, pk};
    }
    Mpz z;
    z.set(sk);
    ecc_scalar k;
    ecc_point p;
    ecc_scalar_init(&k, s.curve());
    ecc_point_init(&p, s.curve());
    ecc_scalar_set(&k, z.v);
    ecc_point_mul_g(&p, &k);
    Bytes pk = ec_encode(s, &p);
    ecc_point_clear(&p);
    ecc_scalar_clear(&k);
    return {sk, pk};
}

// DeriveKeyPair (RFC 9180 sections 7.1.3 and 7.1.4).
inline KeyPair derive_key_pair(const Suite &s, const Bytes &ikm)
{
    const Bytes prk = labeled_extract(s, "dkp_prk", ikm);
    if (s.curve == nullptr)
        return public_of(s, labeled_expand(s, prk, "sk", {}, s.nsk));
    for (unsigned int counter = 0; counter < 256; counter++) {
        // Only the counter byte changes between attempts, so the same ikm leads to the same key.
        // After 256 refused candidates the pair comes back empty.
        Bytes cand = labeled_expand(s, prk, "candidate", {(unsigned char)counter}, s.nsk);
        cand[0] &= s.mask;
        Mpz z;
        z.set(cand);
        ecc_scalar k;
        ecc_scalar_init(&k, s.curve());
        // ecc_scalar_set refuses 0 and values not below the order.
        const int ok = ecc_scalar_set(&k, z.v);
        ecc_scalar_clear(&k);
        if (ok)
            return public_of(s, cand);
    }
    return {};
}

// DH(sk, pk): the X25519 output or the x-coordinate of sk * pk.
inline Bytes dh(const Suite &s, const Bytes &sk, const Bytes &pk)
{
    if (s.curve == nullptr) {
        Bytes out(32);
        curve25519_mul(out.data(), sk.data(), pk.data());
        return out;
    }
    const size_t n = (s.npk - 1) / 2;
    Mpz x, y, z;
    // Skips the leading format byte and splits the rest into equal halves for x and y.
    x.set(Bytes(pk.begin() + 1, pk.begin() + 1 + n));
    y.set(Bytes(pk.begin() + 1 + n, pk.end()));
    z.set(sk);
    ecc_point p, r;
    ecc_scalar k;
    ecc_point_init(&p, s.curve());
    ecc_point_init(&r, s.curve());
    ecc_scalar_init(&k, s.curve());
    ecc_point_set(&p, x.v, y.v);
    ecc_scalar_set(&k, z.v);
    ecc_point_mul(&r, &k, &p);
    Mpz rx, ry;
    ecc_point_get(&r, rx.v, ry.v);
    ecc_point_clear(&p);
    ecc_point_clear(&r);
    ecc_scalar_clear(&k);
    // In both EC suites nsk equals the coordinate length, so leading zero bytes of x stay in the
    // result.
    return rx.get(s.nsk);
}

// Encap / AuthEncap with the ephemeral key of ikmE: enc and shared_secret.
inline std::pair<Bytes, Bytes> encap(const Suite &s, const Bytes &ikm_e, const Bytes &pk_r,
                                     const KeyPair *sender = nullptr)
{
    const KeyPair e = derive_key_pair(s, ikm_e);
    Bytes dhs = dh(s, e.sk, pk_r);
    Bytes context = cat({e.pk, pk_r});
    if (sender != nullptr) {
        // The order is fixed: ephemeral result before the sender's, and enc, recipient, sender in
        // the context. Swapping any of them changes the secret.
        dhs = cat({dhs, dh(s, sender->sk, pk_r)});
        context = cat({context, sender->pk});
    }
    const Bytes prk = labeled_extract(s, "eae_prk", dhs);
    return {e.pk, labeled_expand(s, prk, "shared_secret", context, s.nsecret)};
}

}  // namespace dhkemref

#endif
