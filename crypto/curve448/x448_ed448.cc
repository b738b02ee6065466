// X448 (RFC 7748) and Ed448 / Ed448ph (RFC 8032 section 5.2) over the
// Curve448 field, scalars and points.

#include <cstring>

#include <tessarn/crypto.h>
#include <tessarn/evp.h>

#include "crypto/curve448.h"
#include "crypto/ecx_vartime.h"

// Montgomery ladder over all 448 bits, with the scalar clamped as it is read, so callers pass it
// raw. out is written in every case; the mask is zero when the result is zero.
c448_mask c448_x448_ladder(uint8_t out[56], const uint8_t scalar[56], const uint8_t u[56])
{
    c448_field x1, x2, z2, x3, z3, t1, t2;
    (void)c448_field_deserialize(&x1, u);  // values from p upwards are used reduced
    std::memset(&x2, 0, sizeof(x2));
    x2.limb[0] = 1;
    std::memset(&z2, 0, sizeof(z2));
    x3 = x1;
    std::memset(&z3, 0, sizeof(z3));
    z3.limb[0] = 1;
    c448_mask swap = 0;
    for (int t = 447; t >= 0; t--) {
        // Clamping on the fly: the low two bits read as 0 and bit 447 reads as 1, leaving the
        // caller's buffer unchanged.
        uint8_t sb = scalar[t / 8];
        if (t / 8 == 0)
            sb &= 0xfc;
        else if (t == 447)
            sb = 0xff;
        const c448_mask k = 0u - (uint32_t)((sb >> (t % 8)) & 1);
        // Swaps only when this bit differs from the one before, since the pairs are still
        // exchanged from the last step. Bits 1, 1 swap once; the swap after the loop settles the
        // final bit.
        swap ^= k;
        c448_field_cswap(&x2, &x3, swap);
        c448_field_cswap(&z2, &z3, swap);
        swap = k;

        // Variables are reused once their old values are spent: A and B must be taken before x2
        // becomes DA, and C before x3 becomes CB.
        c448_field_add_nr(&t1, &x2, &z2);  // A
        c448_field_sub(&t2, &x2, &z2);     // B
        c448_field_sub(&z2, &x3, &z3);     // D
        c448_field_mul(&x2, &t1, &z2);     // DA
        c448_field_add_nr(&z2, &z3, &x3);  // C
        c448_field_mul(&x3, &t2, &z2);     // CB
        c448_field_sub(&z3, &x2, &x3);     // DA - CB
        c448_field_sqr(&z2, &z3);
        c448_field_mul(&z3, &x1, &z2);
        c448_field_add(&z2, &x2, &x3);     // DA + CB
        c448_field_sqr(&x3, &z2);
        c448_field_sqr(&z2, &t1);          // AA
        c448_field_sqr(&t1, &t2);          // BB
        c448_field_mul(&x2, &z2, &t1);     // AA BB
        c448_field_sub(&t2, &z2, &t1);     // E
        // 39081 is (156326 - 2) / 4, from the Montgomery coefficient of Curve448.
        c448_field_mulw(&t1, &t2, 39081);
        c448_field_add_nr(&t1, &t1, &z2);  // AA + 39081 E
        c448_field_mul(&z2, &t2, &t1);
    }
    c448_field_cswap(&x2, &x3, swap);
    c448_field_cswap(&z2, &z3, swap);
    // Inverting zero gives zero, so a point at infinity yields u = 0, which the mask reports.
    c448_field_invert(&z2, &z2);
    c448_field_mul(&x1, &x2, &z2);
    c448_field_serialize(out, &x1);

    static const c448_field zero = {{0}};
    const c448_mask nz = ~c448_field_eq(&x1, &zero);
    c448_field *temps[] = {&x1, &x2, &z2, &x3, &z3, &t1, &t2};
    for (c448_field *f : temps)
        TESSARN_wipe(f, sizeof(*f));
    return nz;
}

// Fails on an all-zero shared secret, which a peer value of small order produces; out must not be
// used then.
int tsrn_x448(uint8_t out[56], const uint8_t private_key[56], const uint8_t peer_public[56])
{
    return c448_x448_ladder(out, private_key, peer_public) == 0xffffffffu;
}

// Gives the same result as the ladder on the base point, but through the fixed-base comb. The
// clamping must match the ladder's.
void tsrn_x448_public_from_private(uint8_t out[56], const uint8_t private_key[56])
{
    uint8_t k[56];
    std::memcpy(k, private_key, 56);
    k[0] &= 0xfc;
    k[55] |= 0x80;
    c448_scalar s;
    c448_scalar_decode_long(&s, k, 56);
    // Cancels the factor of two that c448_point_encode_x448 brings in.
    c448_scalar_halve(&s, &s);
    c448_point p;
    c448_base_comb_mul(&p, &s);
    c448_point_encode_x448(out, &p);
    c448_point_destroy(&p);
    c448_scalar_destroy(&s);
    TESSARN_wipe(k, sizeof(k));
}

namespace {

// SHAKE256(in) read to outlen bytes.
int shake256(TSRN_LIB_CTX *libctx, const char *propq, uint8_t *out, size_t outlen,
             const uint8_t *in, size_t inlen)
{
    EVP_MD *md = EVP_MD_fetch(libctx, "SHAKE256", propq);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    const int ok = md != nullptr && ctx != nullptr && EVP_DigestInit_ex(ctx, md, nullptr) &&
                   EVP_DigestUpdate(ctx, in, inlen) && EVP_DigestFinalXOF(ctx, out, outlen);
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    return ok;
}

// Starts ctx with SHAKE256 and absorbs dom4(phflag, context).
int dom4_hash_init(TSRN_LIB_CTX *libctx, EVP_MD_CTX *ctx, uint8_t phflag, const uint8_t *context,
                   size_t context_len, const char *propq)
{
    // The length is hashed as a single byte, so a longer context cannot be represented.
    if (context_len > 255)
        return 0;
    const uint8_t two[2] = {(uint8_t)(phflag ? 1 : 0), (uint8_t)context_len};
    EVP_MD *md = EVP_MD_fetch(libctx, "SHAKE256", propq);
    // ctx is left open for the caller to absorb the rest. Initialising it again here is what lets
    // signing use one ctx for both hashes.
    const int ok = md != nullptr && EVP_DigestInit_ex(ctx, md, nullptr) &&
                   EVP_DigestUpdate(ctx, "SigEd448", 8) && EVP_DigestUpdate(ctx, two, 2) &&
                   EVP_DigestUpdate(ctx, context, context_len);
    EVP_MD_free(md);
    return ok;
}

// Makes the scalar a multiple of 4, sets bit 447 and clears the top byte, so the value stays below
// 2^448.
void clamp57(uint8_t h[57])
{
    h[0] &= 0xfc;
    h[55] |= 0x80;
    h[56] = 0;
}

// S < L, byte by byte from the top (S is public).
int scalar_below_order(const uint8_t s[57])
{
    static const uint8_t L[57] = {
        0xf3, 0x44, 0x58, 0xab, 0x92, 0xc2, 0x78, 0x23, 0x55, 0x8f, 0xc5, 0x8d, 0x72, 0xc2, 0x6c,
        0x21, 0x90, 0x36, 0xd6, 0xae, 0x49, 0xdb, 0x4e, 0xc4, 0xe9, 0x23, 0xca, 0x7c, 0xff, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x3f, 0x00};
    return tsrn_ecx::le_below(s, L, 57);
}

}  // namespace

int tsrn_ed448_public_from_private(TSRN_LIB_CTX *libctx, uint8_t out[57],
                                   const uint8_t private_key[57], const char *propq)
{
    uint8_t h[57];
    // SHAKE256 output is a stream, so these 57 bytes equal the first half of the 114 that signing
    // reads from the same key.
    if (!shake256(libctx, propq, h, 57, private_key, 57)) {
        TESSARN_wipe(h, sizeof(h));
        return 0;
    }
    clamp57(h);
    c448_scalar s;
    c448_scalar_decode_long(&s, h, 57);
    // Two halvings divide by four modulo L, cancelling the factor of c448_point_encode_ed448.
    c448_scalar_halve(&s, &s);
    c448_scalar_halve(&s, &s);
    c448_point p;
    c448_base_comb_mul(&p, &s);
    c448_point_encode_ed448(out, &p);
    c448_scalar_destroy(&s);
    c448_point_destroy(&p);
    TESSARN_wipe(h, sizeof(h));
    return 1;
}

// Computes R = r B and S = r + c s mod L. The message is absorbed twice, so it must be whole and
// unchanged in memory. public_key is hashed as given and must belong to private_key, or the
// signature will not verify. sig is written only on success.
int tsrn_ed448_sign(TSRN_LIB_CTX *libctx, uint8_t sig[114], const uint8_t *msg, size_t msg_len,
                    const uint8_t public_key[57], const uint8_t private_key[57],
                    const uint8_t *context, size_t context_len, uint8_t phflag, const char *propq)
{
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    uint8_t h[114], renc[57];
    c448_scalar s, r, c;
    c448_point P;
    int ok = 0;
    if (ctx == nullptr || context_len > 255)
        goto end;
    if (!shake256(libctx, propq, h, 114, private_key, 57))
        goto end;
    // Touches only the first half of h; bytes 57 to 113 remain the secret prefix that is hashed
    // into the nonce.
    clamp57(h);
    c448_scalar_decode_long(&s, h, 57);

    // The nonce comes from the prefix and the message, so signing needs no random source and
    // repeats exactly for equal input.
    if (!dom4_hash_init(libctx, ctx, phflag, context, context_len, propq) ||
        !EVP_DigestUpdate(ctx, h + 57, 57) || !EVP_DigestUpdate(ctx, msg, msg_len) ||
        !EVP_DigestFinalXOF(ctx, h, 114))
        goto end;
    c448_scalar_decode_long(&r, h, 114);
    TESSARN_wipe(h, sizeof(h));

    // Only the copy in c is divided by four for the comb and encoder; r itself is still needed for
    // S.
    c448_scalar_halve(&c, &r);
    c448_scalar_halve(&c, &c);
    c448_base_comb_mul(&P, &c);
    c448_point_encode_ed448(renc, &P);

    if (!dom4_hash_init(libctx, ctx, phflag, context, context_len, propq) ||
        !EVP_DigestUpdate(ctx, renc, 57) || !EVP_DigestUpdate(ctx, public_key, 57) ||
        !EVP_DigestUpdate(ctx, msg, msg_len) || !EVP_DigestFinalXOF(ctx, h, 114))
        goto end;
    c448_scalar_decode_long(&c, h, 114);
    c448_scalar_mul(&c, &c, &s);
    c448_scalar_add(&c, &c, &r);

    // The encoder writes 56 of the 57 bytes of S, so this clearing is what sets byte 113 to zero.
    std::memset(sig, 0, 114);
    std::memcpy(sig, renc, 57);
    c448_scalar_encode(sig + 57, &c);
    ok = 1;
end:
    TESSARN_wipe(h, sizeof(h));
    c448_scalar_destroy(&s);
    c448_scalar_destroy(&r);
    c448_scalar_destroy(&c);
    c448_point_destroy(&P);
    EVP_MD_CTX_free(ctx);
    return ok;
}

// Checks S B - c A = R on the twisted curve. A and R both cross the isogeny when decoded, so no
// scalar is divided by four here. The hash takes the encoded bytes as received, and any failure
// returns 0.
int tsrn_ed448_verify(TSRN_LIB_CTX *libctx, const uint8_t *msg, size_t msg_len,
                      const uint8_t sig[114], const uint8_t public_key[57], const uint8_t *context,
                      uint8_t context_len, uint8_t phflag, const char *propq)
{
    if (!scalar_below_order(sig + 57))
        return 0;
    c448_point A, Rt, Q;
    if (c448_point_decode_ed448(&A, public_key) != 0xffffffffu ||
        c448_point_decode_ed448(&Rt, sig) != 0xffffffffu)
        return 0;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    uint8_t h[114];
    const int hashed = ctx != nullptr &&
                       dom4_hash_init(libctx, ctx, phflag, context, context_len, propq) &&
                       EVP_DigestUpdate(ctx, sig, 57) && EVP_DigestUpdate(ctx, public_key, 57) &&
                       EVP_DigestUpdate(ctx, msg, msg_len) && EVP_DigestFinalXOF(ctx, h, 114);
    EVP_MD_CTX_free(ctx);
    if (!hashed)
        return 0;
    c448_scalar c, S;
    static const c448_scalar zero = {{0}};
    c448_scalar_decode_long(&c, h, 114);
    // Negating c turns the subtraction into the sum that the double multiplication computes; zero
    // stays zero.
    c448_scalar_sub(&c, &zero, &c);
    c448_scalar_decode_long(&S, sig + 57, 57);
    c448_double_scalar_mul_vartime(&Q, &S, &A, &c);
    return c448_point_eq(&Q, &Rt) == 0xffffffffu;
}
