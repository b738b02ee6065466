// The raw operations against GMP's mpz_powm on keys made with GMP: every
// exponentiation path (two-prime CRT fast path, general CRT, multi-prime,
// plain d), the public limits, the input checks, the verification fallback,
// implicit rejection against an independent derivation and the X9.31
// representative rule.
#include <nettle/hmac.h>
#include <nettle/sha2.h>

#include "cap_override.h"
#include "crypto/bn.h"
#include "rsa_test_util.h"

namespace {

using namespace rsatest;

void from_bytes(Mpz &x, const Bytes &b)
{
    // Most significant byte first, one byte per word and no unused bits: the big-endian form in
    // which RSA blocks are written.
    mpz_import(x.v, b.size(), 1, 1, 1, 0, b.data());
}

struct Shape {
    int bits, primes;
    bool crt; // CRT values without d (no fallback can hide a CRT fault), else d only
};

TEST(RsaOps, RawOperationsEqualGmpPowm)
{
    // 1023 bits gives primes of unequal length (the general CRT path).
    const Shape shapes[] = {{512, 2, true},  {1023, 2, true}, {1024, 2, true},  {2048, 2, true},
                            {3072, 2, true}, {1024, 3, true}, {2048, 4, true},  {1024, 2, false}};
    for (const Shape &s : shapes) {
        SCOPED_TRACE(::testing::Message() << s.bits << " bits, " << s.primes << " primes");
        KeyParts k = gmp_key(s.bits, s.primes, 100 + s.bits + s.primes);
        // d is copied before the key parts are trimmed below, because the expected private result
        // needs it even where the key itself goes without.
        const Mpz n(k.n), e(k.e), d(k.d);
        if (s.crt) {
            k.d.clear();
        } else {
            // Without p and the additional primes, the key can compute with plain d alone.
            k.p.clear();
            k.extra.clear();
        }
        Rsa rsa = make_key(k);
        // Rounds up to whole bytes: 1023 bits give (1023 + 7) / 8 = 128.
        const size_t num = (s.bits + 7) / 8;
        gmp_randstate_t rs;
        gmp_randinit_mt(rs);
        gmp_randseed_ui(rs, s.bits);
        // As probed; portable kernels only; without MULX/ADX, where the
        // pair exponentiation takes its IFMA kernels when the processor has
        // them.
        for (int paths : {0, 1, 2}) {
            // Declared inside the loop, so each of the three settings has a scope of its own.
            TsrnCapScope caps;
            if (paths == 1)
                caps.clear_all();
            if (paths == 2) {
                caps.clear(2, 8);
                caps.clear(2, 19);
            }
            for (int round = 0; round < 4; round++) {
                for (bool blind : {true, false}) {
                    // Both branches set the flag explicitly because the same key serves all
                    // rounds. Blinding changes the intermediate values, so the result has to be
                    // the same with and without it.
                    if (blind)
                        RSA_remove_flags(rsa.get(), RSA_NO_BLINDING);
                    else
                        RSA_add_flags(rsa.get(), RSA_NO_BLINDING);
                    Mpz m, want;
                    mpz_urandomm(m.v, rs, n.v);
                    // Round 0 replaces the random number by 1, whose powers are all 1. The output
                    // is then nearly all leading zeros, which must be written out to the full
                    // length.
                    if (round == 0)
                        mpz_set_ui(m.v, round == 0 ? 1 : 0);
                    // Without padding the input has to fill the modulus length, so the number is
                    // written with its leading zeros.
                    const Bytes in = to_bytes(m, num);
                    Bytes out(num);
                    mpz_powm(want.v, m.v, e.v, n.v);
                    ASSERT_EQ(RSA_encrypt_public((int)num, in.data(), out.data(), rsa.get(),
                                                 RSA_PAD_NONE), (int)num);
                    EXPECT_EQ(out, to_bytes(want, num));
                    mpz_powm(want.v, m.v, d.v, n.v);
                    ASSERT_EQ(RSA_encrypt_private((int)num, in.data(), out.data(), rsa.get(),
                                                  RSA_PAD_NONE), (int)num);
                    EXPECT_EQ(out, to_bytes(want, num));
                    Bytes back(num);
                    // The public operation undoes the private one: (m^d)^e = m mod n, so the input
                    // must come back byte for byte.
                    ASSERT_EQ(RSA_decrypt_public((int)num, out.data(), back.data(), rsa.get(),
                                                 RSA_PAD_NONE), (int)num);
                    EXPECT_EQ(back, in);
                }
            }
        }
        gmp_randclear(rs);
        // An error left in the queue would mean that some path failed on the way, even though the
        // results matched.
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

TEST(RsaOps, PaddedRoundTrips)
{
    Rsa rsa = make_key(gmp_key(1024, 2, 7));
    const Bytes msg = {'r', 'o', 'u', 'n', 'd', ' ', 't', 'r', 'i', 'p'};
    Bytes ct(128), pt(128);
    for (int pad : {RSA_PAD_PKCS1, RSA_PAD_OAEP}) {
        // PKCS #1 ciphertexts are decrypted with implicit and with explicit rejection, which must
        // agree on valid padding. For OAEP both turns use the same mode.
        for (int dec : {pad, pad == RSA_PAD_PKCS1 ? RSA_PAD_PKCS1_NO_IMPLICIT_REJECT : pad}) {
            ASSERT_EQ(RSA_encrypt_public((int)msg.size(), msg.data(), ct.data(), rsa.get(), pad), 128);
            ASSERT_EQ(RSA_decrypt_private(128, ct.data(), pt.data(), rsa.get(), dec), (int)msg.size());
            EXPECT_EQ(Bytes(pt.begin(), pt.begin() + msg.size()), msg);
        }
    }
    // The opposite direction, as for signatures: the private operation pads and the public one
    // removes the padding.
    ASSERT_EQ(RSA_encrypt_private((int)msg.size(), msg.data(), ct.data(), rsa.get(), RSA_PAD_PKCS1), 128);
    ASSERT_EQ(RSA_decrypt_public(128, ct.data(), pt.data(), rsa.get(), RSA_PAD_PKCS1), (int)msg.size());
    EXPECT_EQ(Bytes(pt.begin(), pt.begin() + msg.size()), msg);
    EXPECT_EQ(ERR_peek_error(), 0u);

    // Unknown paddings per operation.
    EXPECT_EQ(RSA_encrypt_public(10, msg.data(), ct.data(), rsa.get(), RSA_PAD_X931), -1);
    // X9.31 padding goes with the private-encrypt and public-decrypt pair and OAEP with the other
    // pair, so each of the four operations refuses the padding that belongs to the opposite pair.
    EXPECT_TRUE(had_rsa_error(RSA_R_UNKNOWN_PADDING_TYPE));
    EXPECT_EQ(RSA_encrypt_private(10, msg.data(), ct.data(), rsa.get(), RSA_PAD_OAEP), -1);
    EXPECT_TRUE(had_rsa_error(RSA_R_UNKNOWN_PADDING_TYPE));
    EXPECT_EQ(RSA_decrypt_public(128, ct.data(), pt.data(), rsa.get(), RSA_PAD_OAEP), -1);
    EXPECT_TRUE(had_rsa_error(RSA_R_UNKNOWN_PADDING_TYPE));
    EXPECT_EQ(RSA_decrypt_private(128, ct.data(), pt.data(), rsa.get(), RSA_PAD_X931), -1);
    EXPECT_TRUE(had_rsa_error(RSA_R_UNKNOWN_PADDING_TYPE));
}

TEST(RsaOps, PublicLimits)
{
    struct Case {
        int nbits;
        std::string e;
        int reason; // 0: accepted
    };
    const std::string e65 = "10000000000000001"; // 65 bits
    // The 65-bit exponent appears twice: refused at 4096 bits and accepted at 3072, so the limit
    // on e depends on the size of n. In the last row e has 65 digits of f, 260 bits, against a
    // 256-bit n.
    const Case cases[] = {
        {16385, "03", RSA_R_MODULUS_TOO_LARGE},
        {4096, e65, RSA_R_BAD_E_VALUE},
        {3072, e65, 0},
        {256, std::string(64, 'f') + "f", RSA_R_BAD_E_VALUE}, // e > n
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nbits);
        // n = 2^(bits-1) + 1: only the sizes matter here.
        std::string n = "1" + std::string((c.nbits - 1) / 4, '0');
        // The leading digit supplies the bits that do not fill a hex digit. For 4096 bits, 4095 /
        // 4 = 1023 zeros and 4095 % 4 = 3 picks 8, giving 2^4095; for 16385 bits, 4096 zeros after
        // a 1 give 2^16384. The last digit then turns into 1 and makes n odd.
        n = std::string(1, "1248"[(c.nbits - 1) % 4]) + n.substr(1);
        n.back() = '1';
        Rsa rsa(RSA_create());
        ASSERT_EQ(RSA_put_key(rsa.get(), bn_hex(n), bn_hex(c.e), nullptr), 1);
        const int num = RSA_modulus_bytes(rsa.get());
        Bytes in(num, 0), out(num);
        // The input is the number 2, far below n, so a refusal can come from the key's sizes
        // alone.
        in[num - 1] = 2;
        for (bool encrypt : {true, false}) {
            ERR_clear_error();
            const int r = encrypt ? RSA_encrypt_public(num, in.data(), out.data(), rsa.get(), RSA_PAD_NONE)
                                  : RSA_decrypt_public(num, in.data(), out.data(), rsa.get(), RSA_PAD_NONE);
            if (c.reason != 0) {
                EXPECT_EQ(r, -1);
                EXPECT_TRUE(had_rsa_error(c.reason));
            } else {
                EXPECT_EQ(r, num);
            }
        }
    }
}

TEST(RsaOps, InputChecks)
{
    KeyParts k = gmp_key(512, 2, 9);
    Rsa rsa = make_key(k);
    // A hex text of odd length gets a leading zero, because two digits make a byte.
    const Bytes n = unhex(std::string(k.n.size() % 2 ? "0" : "") + k.n);
    ASSERT_EQ(n.size(), 64u);
    // out is filled with a pattern so that a write by a refused call would show. longer holds the
    // value 1 in 65 bytes: it is refused for its length, not its size, and its first 64 bytes are
    // a valid input of 0.
    Bytes out(64, 0x99), longer(65, 0);
    longer[64] = 1;
    // Input equal to n.
    EXPECT_EQ(RSA_encrypt_public(64, n.data(), out.data(), rsa.get(), RSA_PAD_NONE), -1);
    EXPECT_TRUE(had_rsa_error(RSA_R_DATA_TOO_LARGE_FOR_MODULUS));
    EXPECT_EQ(RSA_decrypt_private(64, n.data(), out.data(), rsa.get(), RSA_PAD_PKCS1), -1);
    EXPECT_TRUE(had_rsa_error(RSA_R_DATA_TOO_LARGE_FOR_MODULUS));
    // Longer than the modulus, and empty.
    EXPECT_EQ(RSA_decrypt_public(65, longer.data(), out.data(), rsa.get(), RSA_PAD_PKCS1), -1);
    EXPECT_TRUE(had_rsa_error(RSA_R_DATA_GREATER_THAN_MOD_LEN));
    EXPECT_EQ(RSA_decrypt_private(65, longer.data(), out.data(), rsa.get(), RSA_PAD_PKCS1), -1);
    EXPECT_TRUE(had_rsa_error(RSA_R_DATA_GREATER_THAN_MOD_LEN));
    EXPECT_EQ(RSA_decrypt_private(0, longer.data(), out.data(), rsa.get(), RSA_PAD_PKCS1), -1);
    EXPECT_TRUE(had_rsa_error(RSA_R_DATA_TOO_SMALL));
    // None of the refused calls above may have touched the output.
    EXPECT_EQ(out, Bytes(64, 0x99));

    // No key, no output; a key marked multi-prime without its records.
    EXPECT_EQ(RSA_encrypt_public(64, longer.data(), out.data(), nullptr, RSA_PAD_NONE), -1);
    EXPECT_TRUE(had_rsa_error(ERR_R_PASSED_NULL_PARAMETER & 0x7fffff));
    EXPECT_EQ(RSA_decrypt_private(64, longer.data(), nullptr, rsa.get(), RSA_PAD_NONE), -1);
    EXPECT_TRUE(had_rsa_error(ERR_R_PASSED_NULL_PARAMETER & 0x7fffff));
    rsa->version = 1;
    EXPECT_EQ(RSA_encrypt_private(64, longer.data(), out.data(), rsa.get(), RSA_PAD_NONE), -1);
    EXPECT_NE(ERR_peek_error(), 0u);
    ERR_clear_error();
    // Back to a two-prime key, which matches the records it really has.
    rsa->version = 0;

    // Neither CRT values nor d.
    Rsa pub = make_key({k.n, k.e, "", "", "", "", "", "", {}});
    // The input of 64 zero bytes is acceptable, so what remains to refuse is the absence of a
    // private exponent in either form.
    EXPECT_EQ(RSA_encrypt_private(64, longer.data(), out.data(), pub.get(), RSA_PAD_NONE), -1);
    EXPECT_TRUE(had_rsa_error(RSA_R_MISSING_PRIVATE_KEY));
    EXPECT_EQ(out, Bytes(64, 0x99));
}

TEST(RsaOps, WrongCrtValueFallsBackToD)
{
    for (int primes : {2, 3}) {
        KeyParts k = gmp_key(1024, primes, 11 + primes);
        const Mpz n(k.n), d(k.d);
        Mpz dp(k.dp);
        // With dmp1 off by one, the CRT result is wrong modulo p and still right modulo q. This
        // key keeps its d, so the operation can notice the mismatch and compute again; the caller
        // gets the correct value and no failure.
        mpz_add_ui(dp.v, dp.v, 1);
        k.dp = dp.hex();
        Rsa rsa = make_key(k);
        Mpz m, want;
        mpz_set_str(m.v, "123456789abcdef", 16);
        mpz_powm(want.v, m.v, d.v, n.v);
        const Bytes in = to_bytes(m, 128);
        Bytes out(128);
        ASSERT_EQ(RSA_encrypt_private(128, in.data(), out.data(), rsa.get(), RSA_PAD_NONE), 128);
        EXPECT_EQ(out, to_bytes(want, 128)) << primes;
    }
}

// The implicit-rejection key written out over Nettle's SHA-256 and HMAC.
Bytes nettle_kdk(const Bytes &d, const Bytes &c)
{
    uint8_t dh[32];
    sha256_ctx s;
    sha256_init(&s);
    // The digest covers d at the length the caller passes, leading zeros included, so the caller
    // must pad d to the modulus length.
    sha256_update(&s, d.size(), d.data());
    sha256_digest(&s, 32, dh);
    // The digest of d keys an HMAC over the ciphertext. The same key and ciphertext always give
    // the same 32 bytes, which is what makes the substitute message repeatable.
    hmac_sha256_ctx h;
    hmac_sha256_set_key(&h, 32, dh);
    hmac_sha256_update(&h, c.size(), c.data());
    Bytes out(32);
    hmac_sha256_digest(&h, 32, out.data());
    return out;
}

TEST(RsaOps, BadPkcs1PaddingImplicitAndExplicit)
{
    KeyParts k = gmp_key(1024, 2, 21);
    Rsa rsa = make_key(k);
    const Mpz n(k.n), e(k.e), d(k.d);
    // A block of type 3, encrypted with GMP.
    Bytes block(128, 0x5a);
    // The type byte is the one thing wrong. With type 2 the zero at index 100 would end the
    // padding and leave a message of 128 - 101 = 27 bytes. The leading zero keeps the block below
    // n.
    block[0] = 0;
    block[1] = 3;
    block[100] = 0;
    Mpz m, c;
    from_bytes(m, block);
    mpz_powm(c.v, m.v, e.v, n.v);
    const Bytes ct = to_bytes(c, 128);

    const Bytes kdk = nettle_kdk(to_bytes(d, 128), ct);
    Bytes synthetic(128);
    // The substitute text is as long as the modulus, and the last argument gives that length in
    // bits: 128 * 8 = 1024.
    ASSERT_EQ(tsrn_rsa_prf(nullptr, synthetic.data(), 128, "message", 7, kdk.data(), 1024), 0);
    Bytes want(128);
    const int want_len = tsrn_rsa_padding_check_PKCS1_type_2(nullptr, want.data(), 128,
                                                             block.data(), 128, 128, kdk.data());
    ASSERT_GE(want_len, 0);
    // The substitute message is the tail of the generated text, so its last want_len bytes must
    // equal what the padding check wrote.
    EXPECT_EQ(Bytes(want.begin(), want.begin() + want_len),
              Bytes(synthetic.end() - want_len, synthetic.end()));
    // Two rounds show that a repeated ciphertext yields the same length and bytes. The return
    // value and the empty error queue give no sign that the padding was bad.
    for (int round = 0; round < 2; round++) {
        Bytes out(128);
        ERR_clear_error();
        ASSERT_EQ(RSA_decrypt_private(128, ct.data(), out.data(), rsa.get(), RSA_PAD_PKCS1), want_len);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + want_len), Bytes(want.begin(), want.begin() + want_len));
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
    // Explicit: reason 159 from the check and 114 from the operation.
    Bytes out(128, 0x01);
    for (int pad : {RSA_PAD_PKCS1_NO_IMPLICIT_REJECT, RSA_PAD_PKCS1}) {
        // The order of the two modes matters, because the flag stays on the key once added. With
        // it, plain PKCS #1 decryption reports the failure as well, instead of returning a
        // substitute.
        if (pad == RSA_PAD_PKCS1)
            RSA_add_flags(rsa.get(), RSA_EXTERNAL_PRIVATE);
        ERR_clear_error();
        EXPECT_EQ(RSA_decrypt_private(128, ct.data(), out.data(), rsa.get(), pad), -1);
        EXPECT_EQ(first_error(), std::make_pair(ERR_LIB_RSA, RSA_R_PKCS_DECODING_ERROR));
        EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), RSA_R_PADDING_CHECK_FAILED);
        // On explicit failure the output keeps its fill pattern, so no part of the decrypted block
        // reaches the caller.
        EXPECT_EQ(out, Bytes(128, 0x01));
    }
}

TEST(RsaOps, X931RepresentativeRule)
{
    KeyParts k = gmp_key(1024, 2, 41);
    Rsa rsa = make_key(k);
    const Mpz n(k.n), d(k.d);
    const Bytes payload(33, 0x3c);
    int smaller = 0;
    for (int i = 0; i < 8; i++) {
        Bytes hash = payload;
        // Changing the first byte gives eight different blocks, so both outcomes of the comparison
        // below have a chance to occur.
        hash[0] = (unsigned char)i;
        Bytes sig(128), back(128), block(128);
        ASSERT_EQ(RSA_encrypt_private(33, hash.data(), sig.data(), rsa.get(), RSA_PAD_X931), 128);
        ASSERT_EQ(RSA_padding_add_X931(block.data(), 128, hash.data(), 33), 1);
        Mpz m, s, alt;
        from_bytes(m, block);
        mpz_powm(s.v, m.v, d.v, n.v);
        // The signature is the smaller of s and n - s. As e is odd, (n - s)^e is n - m, and
        // verification has to map that back to m. With n = 33, e = 3 and d = 7, m = 2 gives s =
        // 29; the signature is 4, and 4^3 mod 33 = 31 = 33 - 2.
        mpz_sub(alt.v, n.v, s.v);
        if (mpz_cmp(alt.v, s.v) < 0) {
            mpz_set(s.v, alt.v);
            smaller++;
        }
        EXPECT_EQ(sig, to_bytes(s, 128));
        ASSERT_EQ(RSA_decrypt_public(128, sig.data(), back.data(), rsa.get(), RSA_PAD_X931), 33);
        EXPECT_EQ(Bytes(back.begin(), back.begin() + 33), hash);
    }
    // At least one of the eight signatures must have been replaced by n - s, or the rule would
    // have gone untested.
    EXPECT_GT(smaller, 0);
}

}  // namespace
