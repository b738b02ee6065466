// SM2 signatures and encryption: the user digest, the private-key range,
// round trips, the refusals of the Parts' tables, and interoperation with
// Botan 2 both ways (signatures and ciphertexts).
#include <botan/auto_rng.h>
#include <botan/pubkey.h>
#include <botan/sm2.h>

#include <tessarn/sm2.h>

#include "../ec/ecdsa/ecdsa_test_util.h"

namespace {

using namespace ecdsatest;

struct MdFree {
    void operator()(EVP_MD *m) const { EVP_MD_free(m); }
};
using Md = std::unique_ptr<EVP_MD, MdFree>;

// The handle owns the fetched digest. In calls written as sm3().get() the temporary lives until
// the full expression ends, so the pointer is good for that call but must not be kept.
Md sm3()
{
    Md md(EVP_MD_fetch(nullptr, "SM3", nullptr));
    EXPECT_NE(md, nullptr);
    return md;
}

// A null id of length 0 selects the default identity, whereas a non-null id of length 0 is an
// empty identity with a different digest.
Bytes z_digest(EC_KEY *key, const uint8_t *id, size_t id_len)
{
    Bytes z(32);
    EXPECT_EQ(tsrn_sm2_compute_z_digest(z.data(), sm3().get(), id, id_len, key), 1);
    return z;
}

// e = SM3(Z || M) with the default identity.
Bytes message_digest(EC_KEY *key, const Bytes &msg)
{
    Bytes in = z_digest(key, nullptr, 0);
    in.insert(in.end(), msg.begin(), msg.end());
    return digest("SM3", in);
}

Bytes sm2_sign(EC_KEY *key, const Bytes &e)
{
    // ECDSA_size is an upper bound: DER integers vary in length with their values, so the
    // signature is cut to the length reported.
    Bytes sig((size_t)ECDSA_size(key));
    unsigned int len = 0;
    EXPECT_EQ(tsrn_sm2_internal_sign(e.data(), (int)e.size(), sig.data(), &len, key), 1);
    sig.resize(len);
    return sig;
}

// Passes the result on unchanged: 1 for a match, 0 for a wrong or out-of-range signature, -1 for a
// malformed encoding.
int sm2_verify(EC_KEY *key, const Bytes &e, const Bytes &sig)
{
    return tsrn_sm2_internal_verify(e.data(), (int)e.size(), sig.data(), (int)sig.size(), key);
}

Bytes encrypt(EC_KEY *key, const Bytes &msg)
{
    size_t len = 0;
    // The first call gives an upper bound for the DER ciphertext. In the second, len goes in as
    // the buffer's capacity and comes out as the bytes written, which may be fewer.
    EXPECT_EQ(tsrn_sm2_ciphertext_length(key, sm3().get(), msg.size(), &len), 1);
    Bytes ct(len);
    EXPECT_EQ(tsrn_sm2_encrypt(key, sm3().get(), msg.data(), msg.size(), ct.data(), &len), 1);
    EXPECT_LE(len, ct.size());
    ct.resize(len);
    return ct;
}

Bytes bn_bytes(const BIGNUM *b)
{
    // Rounds the bit length up to whole bytes: 249 bits need (249 + 7) / 8 = 32 bytes, 248 need
    // 31. Zero gives an empty vector.
    Bytes v((size_t)(BN_bit_length(b) + 7) / 8);
    BN_to_bytes_be_padded(b, v.data(), (int)v.size());
    return v;
}

// Only the private scalar crosses over; Botan derives the public point from it, so both libraries
// work with the same key pair.
Botan::SM2_PrivateKey botan_key(Botan::RandomNumberGenerator &rng, EC_KEY *key)
{
    const Bytes d = bn_bytes(EC_KEY_get0_private_key(key));
    return Botan::SM2_PrivateKey(rng, Botan::EC_Group("sm2p256v1"), Botan::BigInt(d.data(), d.size()));
}

TEST(Sm2, UserDigestAndPrivateRange)
{
    Key key = generated_key(NID_SM2);
    const uint8_t def[] = "1234567812345678";
    EXPECT_EQ(z_digest(key.get(), nullptr, 0), z_digest(key.get(), def, 16));
    EXPECT_NE(z_digest(key.get(), def, 0), z_digest(key.get(), def, 16));
    Bytes id(SM2_MAX_ID_LENGTH + 1, 'i');
    Bytes z(32);
    EXPECT_EQ(tsrn_sm2_compute_z_digest(z.data(), sm3().get(), id.data(), id.size() - 1, key.get()), 1);
    EXPECT_EQ(tsrn_sm2_compute_z_digest(z.data(), sm3().get(), id.data(), id.size(), key.get()), 0);
    EXPECT_EQ(last_reason(), SM2_R_ID_TOO_LARGE);

    const BIGNUM *n = EC_GROUP_get0_order(EC_KEY_get0_group(key.get()));
    // The accepted range is 1 to n-2. Signing needs the inverse of 1 + d modulo n, and d = n-1
    // makes that sum zero, so n-1 is refused although it is below n.
    const struct {
        long delta;  // from n, or a small value when from_n is false
        bool from_n, ok;
    } cases[] = {{0, false, false}, {1, false, true}, {-2, true, true}, {-1, true, false},
                 {0, true, false}};
    for (const auto &c : cases) {
        Bn d(c.from_n ? BN_clone(n) : BN_create());
        // The negated delta is what gets subtracted: -2 turns n into n-2, and 0 leaves n itself.
        if (c.from_n)
            ASSERT_TRUE(BN_decrease_by_word(d.get(), (BN_ULONG)-c.delta));
        else
            ASSERT_TRUE(BN_assign_word(d.get(), (BN_ULONG)c.delta));
        Key k = new_key(NID_SM2);
        // The setter has to accept even 0 and n here, so that the range is judged by the check
        // that follows.
        ASSERT_TRUE(EC_KEY_set_private_key(k.get(), d.get()));
        EXPECT_EQ(tsrn_sm2_key_private_check(k.get()), c.ok ? 1 : 0) << c.delta << c.from_n;
        if (!c.ok) {
            EXPECT_EQ(last_reason(), SM2_R_INVALID_PRIVATE_KEY);
        }
    }
}

TEST(Sm2, SignaturesAndRefusals)
{
    Key key = generated_key(NID_SM2);
    const Bytes e = message_digest(key.get(), {'m', 'e', 's', 's', 'a', 'g', 'e'});
    const Bytes a = sm2_sign(key.get(), e), b = sm2_sign(key.get(), e);
    // Each signature draws a fresh random nonce, so two over the same digest differ and both
    // verify.
    EXPECT_NE(a, b);
    EXPECT_EQ(sm2_verify(key.get(), e, a), 1);
    EXPECT_EQ(sm2_verify(key.get(), e, b), 1);
    Bytes other = e;
    other[0] ^= 1;
    EXPECT_EQ(sm2_verify(key.get(), other, a), 0);
    EXPECT_EQ(ERR_peek_error(), 0u);
    // A 64-byte digest is one integer reduced modulo n.
    const Bytes e64 = digest("SHA2-512", {'x'});
    const Bytes s64 = sm2_sign(key.get(), e64);
    EXPECT_EQ(sm2_verify(key.get(), e64, s64), 1);
    Bytes e64b = e64;
    // Changes the last byte on purpose: if only the leftmost 32 bytes counted, as in ECDSA, this
    // change would go unnoticed.
    e64b[63] ^= 1;
    EXPECT_EQ(sm2_verify(key.get(), e64b, s64), 0);

    Bytes trailing = a;
    trailing.push_back(0);
    // Rewrites the header 30 len as 30 81 len. The content is under 128 bytes, so DER demands the
    // short form and the longer one is refused.
    Bytes longform = {0x30, 0x81, a[1]};
    longform.insert(longform.end(), a.begin() + 2, a.end());
    for (const Bytes &bad : {trailing, longform}) {
        EXPECT_EQ(sm2_verify(key.get(), e, bad), -1);
        EXPECT_EQ(last_reason(), SM2_R_INVALID_ENCODING);
    }
    const BIGNUM *n = EC_GROUP_get0_order(EC_KEY_get0_group(key.get()));
    // d2i advances the pointer it is given, hence the separate variable.
    const unsigned char *p = a.data();
    Sig s(d2i_ECDSA_SIG(nullptr, &p, (long)a.size()));
    const BIGNUM *r0, *s0;
    ECDSA_SIG_get0(s.get(), &r0, &s0);
    Bn zero(BN_create()), n_minus_r(BN_clone(n));
    // With s = n - r both values are in range on their own, but r + s is zero modulo n, which
    // verification must refuse.
    ASSERT_TRUE(BN_signed_sub(n_minus_r.get(), n, r0));
    Bn em(BN_from_bytes_be(e.data(), 32, nullptr));
    const struct {
        const BIGNUM *r, *s;
    } ranges[] = {{zero.get(), s0}, {n, s0}, {r0, zero.get()}, {r0, n}, {r0, n_minus_r.get()}};
    for (const auto &c : ranges) {
        Sig bad(ECDSA_SIG_new());
        // ECDSA_SIG_set0 takes ownership of both numbers, so it gets clones; the originals are
        // shared between cases and freed by their own handles.
        ASSERT_TRUE(ECDSA_SIG_set0(bad.get(), BN_clone(c.r), BN_clone(c.s)));
        EXPECT_EQ(sm2_sig_verify(key.get(), bad.get(), em.get()), 0);
        EXPECT_EQ(last_reason(), SM2_R_BAD_SIGNATURE);
    }
    unsigned int len = 0;
    EXPECT_EQ(tsrn_sm2_internal_sign(e.data(), 32, nullptr, &len, key.get()), -1);
    ERR_clear_error();
}

TEST(Sm2, EncryptionAndRefusals)
{
    Key key = generated_key(NID_SM2);
    // The lengths straddle SM3's 32-byte output, the unit in which the key stream is made: 32
    // bytes need one block, 33 need two, 1000 need 32.
    for (size_t n : {1, 31, 32, 33, 1000}) {
        SCOPED_TRACE(n);
        Bytes msg(n);
        for (size_t i = 0; i < n; i++)
            msg[i] = (unsigned char)(i * 7 + 1);
        const Bytes ct = encrypt(key.get(), msg);
        size_t psize = 0;
        ASSERT_EQ(tsrn_sm2_plaintext_size(ct.data(), ct.size(), &psize), 1);
        EXPECT_EQ(psize, n);
        Bytes pt(n + 3);
        size_t plen = pt.size();
        ASSERT_EQ(tsrn_sm2_decrypt(key.get(), sm3().get(), ct.data(), ct.size(), pt.data(), &plen), 1);
        EXPECT_EQ(Bytes(pt.begin(), pt.begin() + (long)plen), msg);
        // The buffer started as zeros, so the 0xFF in the three spare bytes was written by the
        // decryption, which fills what lies beyond the plaintext.
        EXPECT_EQ(Bytes(pt.begin() + (long)n, pt.end()), Bytes(3, 0xFF));
    }
    size_t len = 0;
    // The limit is exclusive: 2^30 is refused and 2^30 - 1 accepted. Only a length is computed, so
    // no such buffer is needed.
    EXPECT_EQ(tsrn_sm2_ciphertext_length(key.get(), sm3().get(), (size_t)1 << 30, &len), 0);
    EXPECT_EQ(tsrn_sm2_ciphertext_length(key.get(), sm3().get(), ((size_t)1 << 30) - 1, &len), 1);
    Bytes buf(200);
    len = buf.size();
    EXPECT_EQ(tsrn_sm2_encrypt(key.get(), sm3().get(), nullptr, 0, buf.data(), &len), 0);
    ERR_clear_error();
    const Bytes msg(40, 0x61);
    const Bytes ct = encrypt(key.get(), msg);
    // The DER length varies with the sizes of C1's coordinates; 100 octets
    // are short of any ciphertext of 40.
    len = 100;
    EXPECT_EQ(tsrn_sm2_encrypt(key.get(), sm3().get(), msg.data(), msg.size(), buf.data(), &len), 0);
    EXPECT_EQ(last_reason(), SM2_R_BUFFER_TOO_SMALL);

    // C3 is the first OCTET STRING of 32 bytes: find it by its header.
    size_t c3 = 0;
    // Looks for tag 04 with length 0x20 and stores the index of the first content byte. The
    // 40-byte C2 has length 0x28, so its header cannot match. Zero means not found, since a hit is
    // at least 4.
    for (size_t i = 2; i + 2 < ct.size(); i++)
        if (ct[i] == 0x04 && ct[i + 1] == 0x20) {
            c3 = i + 2;
            break;
        }
    ASSERT_NE(c3, 0u);
    // Lambdas build altered copies of the valid ciphertext in place. Its content exceeds 127
    // bytes, so the outer header is 30 81 len and the first INTEGER header fills bytes 3 and 4;
    // byte 6 thus lies in C1's x coordinate.
    const struct {
        const char *what;
        Bytes ct;
        size_t cap;
        int reason;
    } bad[] = {
        {"C3 flipped", [&] { Bytes b = ct; b[c3 + 5] ^= 1; return b; }(), 64, SM2_R_INVALID_DIGEST},
        {"not a SEQUENCE", Bytes{0x31, 0x00}, 64, SM2_R_ASN1_ERROR},
        {"buffer one short", ct, msg.size() - 1, SM2_R_BUFFER_TOO_SMALL},
        {"C1 off the curve", [&] { Bytes b = ct; b[6] ^= 1; return b; }(), 64, ERR_GET_REASON(ERR_R_EC_LIB)},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(c.what);
        // The 0x55 filling shows that a refused decryption overwrites the whole buffer with zeros,
        // even when the input is not a SEQUENCE at all.
        Bytes pt(c.cap, 0x55);
        size_t plen = pt.size();
        EXPECT_EQ(tsrn_sm2_decrypt(key.get(), sm3().get(), c.ct.data(), c.ct.size(), pt.data(), &plen), 0);
        EXPECT_EQ(last_reason(), c.reason);
        EXPECT_EQ(pt, Bytes(c.cap, 0));
    }
    // A C3 of the wrong length.
    Md sha(EVP_MD_fetch(nullptr, "SHA2-512", nullptr));
    Bytes pt(64);
    size_t plen = pt.size();
    // SHA2-512 calls for a 64-byte C3, but this ciphertext carries the 32 bytes of SM3.
    EXPECT_EQ(tsrn_sm2_decrypt(key.get(), sha.get(), ct.data(), ct.size(), pt.data(), &plen), 0);
    EXPECT_EQ(last_reason(), SM2_R_INVALID_ENCODING);
}

TEST(Sm2, InteroperatesWithBotan)
{
    Botan::AutoSeeded_RNG rng;
    for (int round = 0; round < 3; round++) {
        Key key = generated_key(NID_SM2);
        Botan::SM2_PrivateKey bk = botan_key(rng, key.get());
        // The rounds use messages of 1, 21 and 41 bytes, the last one longer than a single SM3
        // output.
        const Bytes msg(1 + 20 * round, (unsigned char)('a' + round));
        // Signatures: Botan hashes Z || M itself with the default identity.
        const Bytes ours = sm2_sign(key.get(), message_digest(key.get(), msg));
        // The identity before the comma must equal the default one that message_digest uses, or
        // the two sides would hash different Z values. DER_SEQUENCE selects the encoding sm2_sign
        // produces instead of plain r and s.
        Botan::PK_Verifier bv(bk, "1234567812345678,SM3", Botan::DER_SEQUENCE);
        EXPECT_TRUE(bv.verify_message(msg.data(), msg.size(), ours.data(), ours.size()));
        Botan::PK_Signer bs(bk, rng, "1234567812345678,SM3", Botan::DER_SEQUENCE);
        const std::vector<uint8_t> theirs = bs.sign_message(msg.data(), msg.size(), rng);
        EXPECT_EQ(sm2_verify(key.get(), message_digest(key.get(), msg),
                             Bytes(theirs.begin(), theirs.end())),
                  1);
        // Ciphertexts.
        const Bytes ct = encrypt(key.get(), msg);
        Botan::PK_Decryptor_EME bd(bk, rng, "SM3");
        const Botan::secure_vector<uint8_t> back = bd.decrypt(ct.data(), ct.size());
        EXPECT_EQ(Bytes(back.begin(), back.end()), msg);
        Botan::PK_Encryptor_EME be(bk, rng, "SM3");
        const std::vector<uint8_t> their_ct = be.encrypt(msg.data(), msg.size(), rng);
        // Sized exactly to the plaintext, so no filler remains and the whole vector can be
        // compared.
        Bytes pt(msg.size());
        size_t plen = pt.size();
        ASSERT_EQ(tsrn_sm2_decrypt(key.get(), sm3().get(), their_ct.data(), their_ct.size(),
                                   pt.data(), &plen),
                  1);
        EXPECT_EQ(pt, msg);
    }
}

}  // namespace
