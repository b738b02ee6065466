// Cross-checks with independent implementations on random keys and
// messages: PKCS#1 v1.5 encryption with Nettle in both directions, OAEP with
// libgcrypt and Botan 2 in both directions, and RSASSA-PSS and
// RSASSA-PKCS1-v1_5 signatures with all three, each verifying the other's.
#include "rsa_peers.h"

namespace {

using namespace rsatest;

// Size of the encryption keys. A multiple of 8, so the division below is exact and the modulus
// takes 256 bytes.
constexpr int kBits = 2048;
constexpr int kModBytes = kBits / 8;

TEST(RsaPeers, Pkcs1WithNettle)
{
    // The same key parts go to both sides, so either one can decrypt what the other encrypts.
    const KeyParts k = gmp_key(kBits, 2, 501);
    Rsa ours = make_key(k);
    NettleKey nk(k);
    rsa_public_key &pub = nk.pub;
    rsa_private_key &priv = nk.priv;

    // One generator with a fixed seed feeds the messages as well as Nettle's padding and blinding,
    // so changing the order of calls changes all later values.
    std::mt19937_64 rng(77);
    // From the empty message to the largest that fits, 256 - 11 = 245 bytes.
    for (size_t len : {size_t{0}, size_t{1}, size_t{32}, size_t(kModBytes - 11)}) {
        SCOPED_TRACE(len);
        const Bytes msg = random_message(rng, len);
        // Ours to Nettle.
        Bytes ct(kModBytes);
        ASSERT_EQ(RSA_encrypt_public((int)len, msg.data(), ct.data(), ours.get(), RSA_PAD_PKCS1), kModBytes);
        Mpz c;
        // Reads the ciphertext as one big-endian number: one-byte words, most significant first,
        // no spare bits.
        mpz_import(c.v, ct.size(), 1, 1, 1, 0, ct.data());
        Bytes out(kModBytes);
        // Goes in as the room in the buffer and comes back as the message length.
        size_t outlen = out.size();
        ASSERT_EQ(rsa_decrypt_tr(&pub, &priv, &rng, test_random, &outlen, out.data(), c.v), 1);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + outlen), msg);
        // Nettle to ours, through both checks.
        Mpz theirs;
        ASSERT_EQ(rsa_encrypt(&pub, &rng, test_random, len, msg.data(), theirs.v), 1);
        Bytes tct(kModBytes, 0);
        size_t count = 0;
        // mpz_export drops leading zero bytes, so the number is written right-aligned into a
        // zeroed buffer. A value of 2040 bits takes (2040 + 7) / 8 = 255 bytes and starts at
        // offset 1; one of 2041 bits fills all 256.
        mpz_export(tct.data() + kModBytes - (mpz_sizeinbase(theirs.v, 2) + 7) / 8, &count, 1, 1, 1, 0,
                   theirs.v);
        // A valid ciphertext must decrypt alike with and without implicit rejection, which matters
        // only when the padding is bad.
        for (int pad : {RSA_PAD_PKCS1, RSA_PAD_PKCS1_NO_IMPLICIT_REJECT}) {
            Bytes pt(kModBytes);
            ASSERT_EQ(RSA_decrypt_private(kModBytes, tct.data(), pt.data(), ours.get(), pad), (int)len);
            EXPECT_EQ(Bytes(pt.begin(), pt.begin() + len), msg);
        }
    }
}

TEST(RsaPeers, OaepWithLibgcrypt)
{
    const KeyParts k = gmp_key(kBits, 2, 601);
    Rsa ours = make_key(k);
    GcryptKey gk(k);
    const Sexp &pub = gk.pub, &priv = gk.priv;

    // Each digest has a different name on the two sides; mdlen is needed for the message limit.
    struct Digests {
        const char *ours, *theirs;
        int mdlen;
    };
    const Digests digests[] = {{"SHA1", "sha1", 20}, {"SHA2-256", "sha256", 32},
                               {"SHA2-512", "sha512", 64}};
    std::mt19937_64 rng(91);
    for (const Digests &dg : digests) {
        SCOPED_TRACE(dg.ours);
        Md md(EVP_MD_fetch(nullptr, dg.ours, nullptr));
        // The longest message is 214 bytes with SHA-1, 190 with SHA-256 and 126 with SHA-512.
        for (size_t len : {size_t{0}, size_t{17}, size_t(kModBytes - 2 * dg.mdlen - 2)}) {
            const Bytes msg = random_message(rng, len);
            // Ours to libgcrypt.
            Bytes em(kModBytes), ct(kModBytes);
            // No separate MGF1 digest is passed. libgcrypt uses its hash-algo for both the label
            // and MGF1, so the exchange works only if null means the same digest as md.
            ASSERT_EQ(tsrn_rsa_padding_add_PKCS1_OAEP_mgf1_ex(nullptr, em.data(), kModBytes, msg.data(),
                                                              (int)len, nullptr, 0, md.get(),
                                                              nullptr), 1);
            // The block is already padded, so the RSA operation has to be the raw one over the
            // full 256 bytes.
            ASSERT_EQ(RSA_encrypt_public(kModBytes, em.data(), ct.data(), ours.get(), RSA_PAD_NONE), kModBytes);
            Sexp enc, res;
            // %b takes an int length and then the pointer, hence the cast.
            ASSERT_EQ(gcry_sexp_build(&enc.s, nullptr,
                                      "(enc-val(flags oaep)(hash-algo %s)(rsa(a %b)))", dg.theirs,
                                      (int)ct.size(), ct.data()), 0);
            ASSERT_EQ(gcry_pk_decrypt(&res.s, enc.s, priv.s), 0);
            EXPECT_EQ(sexp_bytes(res.s, "value"), msg);
            // libgcrypt to ours (it refuses to encrypt an empty message).
            if (len == 0)
                continue;
            Sexp data, cres;
            ASSERT_EQ(gcry_sexp_build(&data.s, nullptr,
                                      "(data(flags oaep)(hash-algo %s)(value %b))", dg.theirs,
                                      (int)msg.size(), msg.data()), 0);
            ASSERT_EQ(gcry_pk_encrypt(&cres.s, data.s, pub.s), 0);
            // libgcrypt returns a number, which may be shorter than the modulus, while our
            // decryption is given the full 256 bytes.
            const Bytes tct = pad_left(sexp_bytes(cres.s, "a"), kModBytes);
            Bytes raw(kModBytes), pt(kModBytes);
            ASSERT_EQ(RSA_decrypt_private(kModBytes, tct.data(), raw.data(), ours.get(), RSA_PAD_NONE), kModBytes);
            // The raw result keeps its leading zero byte, so the block has the full modulus length
            // here.
            ASSERT_EQ(RSA_padding_check_PKCS1_OAEP_mgf1(pt.data(), kModBytes, raw.data(), kModBytes, kModBytes,
                                                        nullptr, 0, md.get(), nullptr), (int)len);
            EXPECT_EQ(Bytes(pt.begin(), pt.begin() + len), msg);
        }
    }
}

TEST(RsaPeers, OaepWithBotan)
{
    const KeyParts k = gmp_key(kBits, 2, 701);
    Rsa ours = make_key(k);
    // Botan reads a string as decimal unless it starts with 0x.
    auto big = [](const std::string &hex) { return Botan::BigInt("0x" + hex); };
    Botan::AutoSeeded_RNG brng;
    // Botan derives the private exponent and the CRT values itself from p, q and e, so these do
    // not come from our key parts.
    const Botan::RSA_PrivateKey priv(big(k.p), big(k.q), big(k.e));
    const Botan::RSA_PublicKey pub(big(k.n), big(k.e));
    std::mt19937_64 rng(93);
    // The default OAEP (SHA-1) of our raw operation, and SHA-256 through the
    // padding functions.
    for (const char *scheme : {"OAEP(SHA-1)", "OAEP(SHA-256)"}) {
        SCOPED_TRACE(scheme);
        const bool sha1 = std::string(scheme) == "OAEP(SHA-1)";
        Md md(EVP_MD_fetch(nullptr, sha1 ? "SHA1" : "SHA2-256", nullptr));
        Botan::PK_Encryptor_EME enc(pub, brng, scheme);
        Botan::PK_Decryptor_EME dec(priv, brng, scheme);
        // The limit depends on the scheme: 214 bytes for SHA-1 and 190 for SHA-256.
        for (size_t len : {size_t{0}, size_t{40}, size_t(kModBytes - 2 * (sha1 ? 20 : 32) - 2)}) {
            const Bytes msg = random_message(rng, len);
            Bytes ct(kModBytes);
            // RSA_PAD_OAEP takes no digest argument, so SHA-256 needs two steps: pad into em, then
            // encrypt raw. The receiving direction below splits the same way.
            if (sha1) {
                ASSERT_EQ(RSA_encrypt_public((int)len, msg.data(), ct.data(), ours.get(), RSA_PAD_OAEP), kModBytes);
            } else {
                Bytes em(kModBytes);
                ASSERT_EQ(tsrn_rsa_padding_add_PKCS1_OAEP_mgf1_ex(nullptr, em.data(), kModBytes,
                                                                  msg.data(), (int)len, nullptr, 0,
                                                                  md.get(), nullptr), 1);
                ASSERT_EQ(RSA_encrypt_public(kModBytes, em.data(), ct.data(), ours.get(), RSA_PAD_NONE), kModBytes);
            }
            // Botan throws on a block it cannot decode, which fails the test without a separate
            // check.
            const Botan::secure_vector<uint8_t> pt = dec.decrypt(ct.data(), ct.size());
            EXPECT_EQ(Bytes(pt.begin(), pt.end()), msg);

            const std::vector<uint8_t> tct = enc.encrypt(msg.data(), msg.size(), brng);
            ASSERT_EQ(tct.size(), (size_t)kModBytes);
            Bytes out(kModBytes);
            if (sha1) {
                ASSERT_EQ(RSA_decrypt_private(kModBytes, tct.data(), out.data(), ours.get(), RSA_PAD_OAEP), (int)len);
            } else {
                Bytes raw(kModBytes);
                ASSERT_EQ(RSA_decrypt_private(kModBytes, tct.data(), raw.data(), ours.get(), RSA_PAD_NONE), kModBytes);
                ASSERT_EQ(RSA_padding_check_PKCS1_OAEP_mgf1(out.data(), kModBytes, raw.data(), kModBytes, kModBytes,
                                                            nullptr, 0, md.get(), nullptr), (int)len);
            }
            EXPECT_EQ(Bytes(out.begin(), out.begin() + len), msg);
        }
    }
}


// ---- Signatures ----

// Ours, through the raw operations as a signature scheme uses them. code is
// a salt length or a special value; *used receives the length used.
Bytes our_pss_sign(RSA *rsa, const Bytes &msg, int code, int *used)
{
    Md md(EVP_MD_fetch(nullptr, "SHA2-256", nullptr));
    const int num = RSA_modulus_bytes(rsa);
    Bytes em(num), sig(num);
    // The digest comes from Nettle's helper, so the peers and our code start from the same hash
    // value.
    const Bytes h = sha256(msg);
    *used = code;
    // used goes in holding the requested code and comes back holding the salt length chosen. Peers
    // take only exact lengths, so their verification needs the value that comes back.
    EXPECT_EQ(tsrn_rsa_padding_add_PKCS1_PSS_mgf1(rsa, em.data(), h.data(), md.get(), nullptr, used),
              1);
    EXPECT_EQ(RSA_encrypt_private(num, em.data(), sig.data(), rsa, RSA_PAD_NONE), num);
    return sig;
}

// Undoes the signature with the raw public operation and checks the recovered block against the
// digest. code is a by-value parameter, so whatever the check stores through the pointer does not
// reach the caller.
bool our_pss_verify(RSA *rsa, const Bytes &msg, const Bytes &sig, int code)
{
    Md md(EVP_MD_fetch(nullptr, "SHA2-256", nullptr));
    const int num = RSA_modulus_bytes(rsa);
    Bytes em(num);
    // Anything but a full block, including a failed operation, counts as a rejected signature.
    if (RSA_decrypt_public((int)sig.size(), sig.data(), em.data(), rsa, RSA_PAD_NONE) != num)
        return false;
    const Bytes h = sha256(msg);
    return tsrn_rsa_verify_PKCS1_PSS_mgf1(rsa, h.data(), md.get(), nullptr, em.data(), &code) == 1;
}

// 2049 bits: the encoded block then starts with a zero byte.
constexpr int kSigBits[] = {2048, 2049};

TEST(RsaPeers, PssSignatures)
{
    std::mt19937_64 rng(1201);
    // PSS encodes into one bit less than the modulus. For 2049 bits that is 2048 bits, or 256
    // bytes in a 257-byte block, while for 2048 bits the block is filled except for its top bit.
    for (int bits : kSigBits) {
        SCOPED_TRACE(bits);
        const KeyParts k = gmp_key(bits, 2, 1200 + bits);
        Rsa ours = make_key(k);
        const size_t num = (size_t)RSA_modulus_bytes(ours.get());
        for (const SigPeer &peer : peers_for(k, num, rng)) {
            SCOPED_TRACE(peer.name);
            // Four special codes that leave the salt length to our code, then the literal lengths
            // 0 and 20.
            for (int code : {RSA_PSS_SALT_DIGEST, RSA_PSS_SALT_AUTO_DIGEST_MAX, RSA_PSS_SALT_MAX,
                             RSA_PSS_SALT_AUTO, 0, 20}) {
                SCOPED_TRACE(code);
                const Bytes msg = random_message(rng, 1 + rng() % 100);
                int used = 0;
                const Bytes sig = our_pss_sign(ours.get(), msg, code, &used);
                // Verified with used and not code, since a special code means nothing to the peer.
                EXPECT_TRUE(peer.verify_pss(msg, sig, used));
                Bytes other = msg;
                // One appended zero byte is enough to change the digest, so the same signature
                // must no longer verify.
                other.push_back(0);
                EXPECT_FALSE(peer.verify_pss(other, sig, used));
            }
            // The other direction: the peer signs with an exact salt length and ours verifies,
            // given that length or told to find it.
            for (int salt : {0, 20, 32}) {
                SCOPED_TRACE(salt);
                const Bytes msg = random_message(rng, 1 + rng() % 100);
                const Bytes sig = peer.sign_pss(msg, salt);
                EXPECT_TRUE(our_pss_verify(ours.get(), msg, sig, salt));
                EXPECT_TRUE(our_pss_verify(ours.get(), msg, sig, RSA_PSS_SALT_AUTO));
                EXPECT_TRUE(our_pss_verify(ours.get(), msg, sig, RSA_PSS_SALT_AUTO_DIGEST_MAX));
                // This code demands a salt as long as the digest, so of the three lengths only 32
                // may pass.
                EXPECT_EQ(our_pss_verify(ours.get(), msg, sig, RSA_PSS_SALT_DIGEST), salt == 32);
                Bytes bad = sig;
                // One flipped bit in the middle of the signature. Verifying with the automatic
                // salt length rules out a wrong length as the cause of the refusal.
                bad[num / 2] ^= 0x10;
                EXPECT_FALSE(our_pss_verify(ours.get(), msg, bad, RSA_PSS_SALT_AUTO));
                // The refusals above are expected, and their errors must not linger into the next
                // case.
                ERR_clear_error();
            }
        }
    }
}

TEST(RsaPeers, Pkcs1Signatures)
{
    std::mt19937_64 rng(1301);
    for (int bits : kSigBits) {
        SCOPED_TRACE(bits);
        const KeyParts k = gmp_key(bits, 2, 1300 + bits);
        Rsa ours = make_key(k);
        const size_t num = (size_t)RSA_modulus_bytes(ours.get());
        for (const SigPeer &peer : peers_for(k, num, rng)) {
            SCOPED_TRACE(peer.name);
            for (int i = 0; i < 3; i++) {
                // The length may be 0 here, so empty messages can occur, unlike in the PSS test
                // with its minimum of 1.
                const Bytes msg = random_message(rng, rng() % 200);
                const Bytes h = sha256(msg);
                Bytes sig(num);
                unsigned int siglen = 0;
                // RSA_sign takes the digest and its type, whereas the peers hash the message
                // themselves.
                ASSERT_EQ(RSA_sign(TSRN_NID_SHA256, h.data(), 32, sig.data(), &siglen, ours.get()),
                          1);
                EXPECT_TRUE(peer.verify_pkcs1(msg, sig));
                // Deterministic: the peer's signature is ours byte for byte.
                const Bytes theirs = peer.sign_pkcs1(msg);
                EXPECT_EQ(theirs, sig);
                // Checks the verification path on the peer's bytes as well, not only the equality
                // of the two signatures.
                EXPECT_EQ(RSA_verify_digest(TSRN_NID_SHA256, h.data(), 32, theirs.data(),
                                            (unsigned int)theirs.size(), ours.get()),
                          1);
            }
        }
    }
}

}  // namespace
