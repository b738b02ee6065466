// Independent RSA implementations for the cross-checks: keys given to
// Nettle, libgcrypt and Botan 2 from hexadecimal parts, and each peer's
// PSS and PKCS#1 v1.5 signing and verification over messages (SHA-256 from
// Nettle, so no digest of ours is involved on the peers' side).
#pragma once

#include <botan/auto_rng.h>
#include <botan/bigint.h>
#include <botan/pubkey.h>
#include <botan/rsa.h>
#include <functional>
#include <gcrypt.h>
#include <nettle/rsa.h>
#include <nettle/sha2.h>

#include "rsa_test_util.h"

namespace rsatest {

// Random source in the form of Nettle's callback. ctx must point to a std::mt19937_64; each byte
// takes the low eight bits of one 64-bit draw, so a fixed seed gives the same bytes on each run.
// Fit for tests only.
inline void test_random(void *ctx, size_t n, uint8_t *dst)
{
    auto *rng = static_cast<std::mt19937_64 *>(ctx);
    for (size_t i = 0; i < n; i++)
        dst[i] = (uint8_t)(*rng)();
}

// Advances the caller's generator by len draws, so successive messages differ.
inline Bytes random_message(std::mt19937_64 &rng, size_t len)
{
    Bytes m(len);
    test_random(&rng, len, m.data());
    return m;
}

// A two-prime key in Nettle's form.
struct NettleKey {
    rsa_public_key pub;
    rsa_private_key priv;
    explicit NettleKey(const KeyParts &k)
    {
        // Both structures must be initialised before any mpz_set_str, which writes into existing
        // numbers.
        rsa_public_key_init(&pub);
        rsa_private_key_init(&priv);
        mpz_set_str(pub.n, k.n.c_str(), 16);
        mpz_set_str(pub.e, k.e.c_str(), 16);
        mpz_set_str(priv.d, k.d.c_str(), 16);
        mpz_set_str(priv.p, k.p.c_str(), 16);
        mpz_set_str(priv.q, k.q.c_str(), 16);
        // Nettle's a and b are d reduced mod p - 1 and mod q - 1, and c is the inverse of q mod p.
        // They depend on which prime is p, so p and q cannot be swapped alone.
        mpz_set_str(priv.a, k.dp.c_str(), 16);
        mpz_set_str(priv.b, k.dq.c_str(), 16);
        mpz_set_str(priv.c, k.qinv.c_str(), 16);
        // The prepare calls work out the modulus size from the numbers, so they have to follow the
        // assignments. They return 0 for a key they do not accept.
        EXPECT_TRUE(rsa_public_key_prepare(&pub));
        EXPECT_TRUE(rsa_private_key_prepare(&priv));
    }
    ~NettleKey()
    {
        rsa_public_key_clear(&pub);
        rsa_private_key_clear(&priv);
    }
    // The numbers own heap memory that the destructor frees, so a member-wise copy would free it
    // twice.
    NettleKey(const NettleKey &) = delete;
    NettleKey &operator=(const NettleKey &) = delete;
};

// libgcrypt, initialised once, without secure memory.
inline void gcrypt_start()
{
    // A function-local static runs its initialiser once, even with several callers. The version
    // check must be libgcrypt's first call, and secure memory has to be disabled before
    // initialisation is declared finished.
    static const bool ready = [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    (void)ready;
}

// Owns one S-expression and releases it at scope end. s starts as null so that its address can be
// handed to the libgcrypt calls that fill it.
struct Sexp {
    gcry_sexp_t s = nullptr;
    ~Sexp() { gcry_sexp_release(s); }
};

// Finds the list that starts with token and returns its element 1, as element 0 is the token
// itself. In (s #1234#) that is the two bytes 12 34. A missing token fails the test and gives an
// empty result.
inline Bytes sexp_bytes(gcry_sexp_t s, const char *token)
{
    gcry_sexp_t t = gcry_sexp_find_token(s, token, 0);
    EXPECT_NE(t, nullptr) << token;
    size_t len = 0;
    const char *data = t == nullptr ? nullptr : gcry_sexp_nth_data(t, 1, &len);
    // The data points into t, so it must be copied before t is released.
    Bytes out(data, data + len);
    gcry_sexp_release(t);
    return out;
}

// Restores the leading zeros of a number: 255 bytes padded to 256 get one zero in front. The min
// keeps the subtraction from wrapping, so an input longer than len comes back unchanged.
inline Bytes pad_left(const Bytes &b, size_t len)
{
    Bytes out(len - std::min(len, b.size()), 0);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// A two-prime key in libgcrypt's form.
struct GcryptKey {
    Sexp pub, priv;
    explicit GcryptKey(const KeyParts &k)
    {
        // The library must be ready before any S-expression is built.
        gcrypt_start();
        // libgcrypt wants p < q and u = p^-1 mod q: with our q as its p, u is
        // our q^-1 mod p.
        const Mpz p(k.p), q(k.q);
        const bool q_smaller = mpz_cmp(q.v, p.v) < 0;
        // Only the names are exchanged; n, e and d are the same for either order of the primes.
        const std::string gp = q_smaller ? k.q : k.p, gq = q_smaller ? k.p : k.q;
        Mpz u;
        // Computed afresh from the ordered pair, so it is right whether or not the primes were
        // exchanged.
        mpz_invert(u.v, Mpz(gp).v, Mpz(gq).v);
        // Hexadecimal between # signs must have an even number of digits: 10001 becomes 010001.
        auto even = [](const std::string &h) { return (h.size() % 2 ? "0" : "") + h; };
        const std::string pubtext =
            "(public-key(rsa(n #" + even(k.n) + "#)(e #" + even(k.e) + "#)))";
        const std::string privtext = "(private-key(rsa(n #" + even(k.n) + "#)(e #" + even(k.e) +
                                     "#)(d #" + even(k.d) + "#)(p #" + even(gp) + "#)(q #" +
                                     even(gq) + "#)(u #" + even(u.hex()) + "#)))";
        // Length 0 makes libgcrypt read up to the terminating zero, and the last argument lets it
        // detect the format.
        EXPECT_EQ(gcry_sexp_new(&pub.s, pubtext.c_str(), 0, 1), 0);
        EXPECT_EQ(gcry_sexp_new(&priv.s, privtext.c_str(), 0, 1), 0);
    }
};

// SHA-256 from Nettle, so no digest of ours is involved on the peers' side.
inline Bytes sha256(const Bytes &msg)
{
    sha256_ctx c;
    sha256_init(&c);
    sha256_update(&c, msg.size(), msg.data());
    Bytes h(SHA256_DIGEST_SIZE);
    sha256_digest(&c, h.size(), h.data());
    return h;
}

// Big-endian bytes of v, right-aligned in len bytes. v must fit: a 2040-bit number in 256 bytes
// starts at offset 1. Zero gives all zero bytes.
inline Bytes mpz_bytes(const mpz_t v, size_t len)
{
    Bytes out(len, 0);
    size_t count = 0;
    mpz_export(out.data() + len - (mpz_sizeinbase(v, 2) + 7) / 8, &count, 1, 1, 1, 0, v);
    return out;
}

// One peer's four operations over messages; salt is an exact length.
struct SigPeer {
    // The callables take whole messages and hash them on the peer's side. Signatures are passed as
    // byte strings, which the signing lambdas return at full modulus length.
    const char *name;
    std::function<Bytes(const Bytes &, int)> sign_pss;
    std::function<bool(const Bytes &, const Bytes &, int)> verify_pss;
    std::function<Bytes(const Bytes &)> sign_pkcs1;
    std::function<bool(const Bytes &, const Bytes &)> verify_pkcs1;
};

// Builds the key once per library and wraps the operations in lambdas. Shared pointers keep the
// keys alive after the return, but rng is captured by reference and must outlive the returned
// list. num is the modulus length in bytes.
inline std::vector<SigPeer> peers_for(const KeyParts &k, size_t num, std::mt19937_64 &rng)
{
    auto nk = std::make_shared<NettleKey>(k);
    auto gk = std::make_shared<GcryptKey>(k);
    auto big = [](const std::string &hex) { return Botan::BigInt("0x" + hex); };
    auto brng = std::make_shared<Botan::AutoSeeded_RNG>();
    auto bpriv = std::make_shared<Botan::RSA_PrivateKey>(big(k.p), big(k.q), big(k.e));
    auto bpub = std::make_shared<Botan::RSA_PublicKey>(big(k.n), big(k.e));
    // EMSA4 is Botan's name for PSS, with the salt length as part of the scheme: a salt of 20
    // gives EMSA4(SHA-256,MGF1,20).
    auto pss_name = [](int salt) { return "EMSA4(SHA-256,MGF1," + std::to_string(salt) + ")"; };
    auto gsign = [gk, num](const std::string &data) {
        Sexp d, sig;
        EXPECT_EQ(gcry_sexp_new(&d.s, data.data(), data.size(), 1), 0);
        EXPECT_EQ(gcry_pk_sign(&sig.s, d.s, gk->priv.s), 0);
        // The signature comes back as a number, so leading zeros are put back to reach num bytes.
        return pad_left(sexp_bytes(sig.s, "s"), num);
    };
    auto gverify = [gk](const std::string &data, const Bytes &sig) {
        Sexp d, s;
        EXPECT_EQ(gcry_sexp_new(&d.s, data.data(), data.size(), 1), 0);
        EXPECT_EQ(gcry_sexp_build(&s.s, nullptr, "(sig-val(rsa(s %b)))", (int)sig.size(),
                                  sig.data()),
                  0);
        // Any non-zero code counts as a rejection, not just a bad signature.
        return gcry_pk_verify(s.s, d.s, gk->pub.s) == 0;
    };
    // A decimal token in the length-prefixed form ("2:32").
    auto gnum = [](int v) {
        // A token that begins with digits is read as a length prefix, so a bare 32 would not parse
        // as a value. A salt of 0 becomes 1:0.
        const std::string d = std::to_string(v);
        return std::to_string(d.size()) + ":" + d;
    };
    auto ghash = [](const Bytes &msg) {
        std::string hex;
        // Room for two hexadecimal digits and the terminating zero.
        char buf[3];
        for (unsigned char c : sha256(msg)) {
            std::snprintf(buf, sizeof(buf), "%02x", c);
            hex += buf;
        }
        return "(hash sha256 #" + hex + "#)";
    };
    std::vector<SigPeer> out;
    out.push_back(SigPeer{
        "Nettle",
        [nk, &rng, num](const Bytes &msg, int salt) {
            Bytes sb(salt);
            // Nettle expects the salt from the caller, so it is drawn here; the generator passed
            // to the signing call serves for blinding.
            test_random(&rng, sb.size(), sb.data());
            Mpz s;
            EXPECT_EQ(rsa_pss_sha256_sign_digest_tr(&nk->pub, &nk->priv, &rng, test_random, salt,
                                                    sb.data(), sha256(msg).data(), s.v),
                      1);
            return mpz_bytes(s.v, num);
        },
        [nk](const Bytes &msg, const Bytes &sig, int salt) {
            Mpz s;
            mpz_import(s.v, sig.size(), 1, 1, 1, 0, sig.data());
            return rsa_pss_sha256_verify_digest(&nk->pub, salt, sha256(msg).data(), s.v) == 1;
        },
        [nk, &rng, num](const Bytes &msg) {
            Mpz s;
            // Blinding uses random numbers but cancels out, so the signature is still the same for
            // the same message and can be compared byte for byte.
            EXPECT_EQ(rsa_sha256_sign_digest_tr(&nk->pub, &nk->priv, &rng, test_random,
                                                sha256(msg).data(), s.v),
                      1);
            return mpz_bytes(s.v, num);
        },
        [nk](const Bytes &msg, const Bytes &sig) {
            Mpz s;
            mpz_import(s.v, sig.size(), 1, 1, 1, 0, sig.data());
            return rsa_sha256_verify_digest(&nk->pub, sha256(msg).data(), s.v) == 1;
        }});
    out.push_back(SigPeer{
        "libgcrypt",
        [gsign, ghash, gnum](const Bytes &msg, int salt) {
            // For a salt of 32 the text is (data(flags pss)(hash sha256 #...#)(salt-length 2:32)).
            // Verification must build the same one, or a good signature is refused.
            return gsign("(data(flags pss)" + ghash(msg) + "(salt-length " + gnum(salt) + "))");
        },
        [gverify, ghash, gnum](const Bytes &msg, const Bytes &sig, int salt) {
            return gverify("(data(flags pss)" + ghash(msg) + "(salt-length " + gnum(salt) + "))",
                           sig);
        },
        [gsign, ghash](const Bytes &msg) { return gsign("(data(flags pkcs1)" + ghash(msg) + ")"); },
        [gverify, ghash](const Bytes &msg, const Bytes &sig) {
            return gverify("(data(flags pkcs1)" + ghash(msg) + ")", sig);
        }});
    out.push_back(SigPeer{
        "Botan 2",
        [bpriv, brng, pss_name](const Bytes &msg, int salt) {
            // A new signer for each call, because the salt length is fixed by the scheme name.
            Botan::PK_Signer signer(*bpriv, *brng, pss_name(salt));
            const std::vector<uint8_t> sig = signer.sign_message(msg.data(), msg.size(), *brng);
            return Bytes(sig.begin(), sig.end());
        },
        [bpub, pss_name](const Bytes &msg, const Bytes &sig, int salt) {
            Botan::PK_Verifier verifier(*bpub, pss_name(salt));
            return verifier.verify_message(msg.data(), msg.size(), sig.data(), sig.size());
        },
        [bpriv, brng](const Bytes &msg) {
            // EMSA3 is Botan's name for the PKCS#1 v1.5 signature encoding; the digest named in it
            // is also the one applied to the message.
            Botan::PK_Signer signer(*bpriv, *brng, "EMSA3(SHA-256)");
            const std::vector<uint8_t> sig = signer.sign_message(msg.data(), msg.size(), *brng);
            return Bytes(sig.begin(), sig.end());
        },
        [bpub](const Bytes &msg, const Bytes &sig) {
            Botan::PK_Verifier verifier(*bpub, "EMSA3(SHA-256)");
            return verifier.verify_message(msg.data(), msg.size(), sig.data(), sig.size());
        }});
    return out;
}

}  // namespace rsatest
