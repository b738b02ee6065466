// SM2 public-key encryption: C1 = k G, (x2, y2) = k PB, C2 = M xor
// KDF(x2 || y2), C3 = H(x2 || M || y2), carried as the DER SEQUENCE
// { INTEGER C1x, INTEGER C1y, OCTET STRING C3, OCTET STRING C2 }.
#include <string.h>

#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/sm2.h>

#include "crypto/bn.h"
#include "crypto/der_ints.h"
#include "crypto/ec.h"

namespace {

// Keeps the whole DER encoding well below the INT_MAX limit of tsrn_der_write_sequence.
constexpr size_t kMaxMessage = (size_t)1 << 30;

// Bytes needed for one coordinate, rounded up from the bit length of the field prime: 256 bits
// give 32. Returns 0 on failure, which the callers test for.
size_t field_size(const EC_GROUP *group)
{
    BIGNUM *p = BN_create();
    size_t len = 0;
    if (p != nullptr && EC_GROUP_get_curve(group, p, nullptr, nullptr, nullptr))
        len = (size_t)(BN_bit_length(p) + 7) / 8;
    BN_release(p);
    return len;
}

// The decoded structure: C1 as numbers, C3 and C2 pointing into the input.
struct Ciphertext {
    // The numbers are owned and released by the destructor, also after a decode that stopped
    // halfway. The packets own nothing, so the ciphertext buffer must outlive this object.
    BIGNUM *x = nullptr, *y = nullptr;
    PACKET c3, c2;
    ~Ciphertext()
    {
        BN_release(x);
        BN_release(y);
    }
};

bool decode(const unsigned char *ct, size_t len, Ciphertext *out)
{
    // Strict in both directions: bytes after the sequence and extra elements inside it are errors.
    PACKET in, seq;
    return PACKET_buf_init(&in, ct, len) && tsrn_der_take(&in, 0x30, &seq) &&
           PACKET_remaining(&in) == 0 && tsrn_der_take_integer(&seq, &out->x) &&
           tsrn_der_take_integer(&seq, &out->y) && tsrn_der_take(&seq, 0x04, &out->c3) &&
           tsrn_der_take(&seq, 0x04, &out->c2) && PACKET_remaining(&seq) == 0;
}

// H(x2 || M || y2).
bool check_value(const EVP_MD *md, const unsigned char *x2y2, size_t flen, const uint8_t *msg,
                 size_t msg_len, unsigned char *out)
{
    // x2y2 holds both coordinates back to back, flen bytes each, and the message goes between the
    // halves. Encryption and decryption both call this, so the order cannot drift apart.
    EVP_MD_CTX *h = EVP_MD_CTX_new();
    const bool ok = h != nullptr && EVP_DigestInit_ex(h, md, nullptr) &&
                    EVP_DigestUpdate(h, x2y2, flen) && EVP_DigestUpdate(h, msg, msg_len) &&
                    EVP_DigestUpdate(h, x2y2 + flen, flen) &&
                    EVP_DigestFinal_ex(h, out, nullptr);
    EVP_MD_CTX_free(h);
    return ok;
}

bool put_point(const BIGNUM *x, const BIGNUM *y, unsigned char *x2y2, size_t flen)
{
    // Each coordinate is padded with leading zeros to flen bytes. Without the fixed width, a
    // coordinate with a zero top byte would shift the KDF and hash input.
    return BN_to_bytes_be_padded(x, x2y2, (int)flen) == (int)flen &&
           BN_to_bytes_be_padded(y, x2y2 + flen, (int)flen) == (int)flen;
}

}  // namespace

extern "C" {

// ORs all bytes together instead of stopping at the first nonzero one, so the time does not depend
// on the mask. An empty buffer counts as all zero.
int sm2_mask_is_all_zero(const unsigned char *buf, size_t len)
{
    unsigned char acc = 0;
    for (size_t i = 0; i < len; i++)
        acc |= buf[i];
    return acc == 0;
}

// Gives an upper bound, as the coordinates are not known yet. Each INTEGER is counted as flen + 1
// bytes for a possible leading zero. With flen and hash of 32 and a 16-byte message: 2 * 35 + 34 +
// 18 = 122, plus 2 for the outer header, 124.
int tsrn_sm2_ciphertext_length(const EC_KEY *key, const EVP_MD *digest, size_t msg_len,
                               size_t *ct_size)
{
    const size_t flen = field_size(EC_KEY_get0_group(key));
    const int hsize = EVP_MD_get_size(digest);
    if (flen == 0 || hsize <= 0 || msg_len > kMaxMessage - 1)
        return 0;
    const size_t content = 2 * tsrn_der_element_size(flen + 1) +
                           tsrn_der_element_size((size_t)hsize) + tsrn_der_element_size(msg_len);
    *ct_size = tsrn_der_element_size(content);
    return 1;
}

// C2 is as long as the message, so its length is the exact plaintext size. Only the DER structure
// is examined; C3 is not checked here.
int tsrn_sm2_plaintext_size(const unsigned char *ct, size_t ct_size, size_t *pt_size)
{
    Ciphertext c;
    if (!decode(ct, ct_size, &c)) {
        ERR_raise(ERR_LIB_SM2, SM2_R_INVALID_ENCODING);
        return 0;
    }
    *pt_size = PACKET_remaining(&c.c2);
    return 1;
}

// ciphertext_len carries the buffer's capacity in and the encoded length out, and is changed only
// on success. Everything is computed in private buffers, and the ciphertext is written in the last
// step.
int tsrn_sm2_encrypt(const EC_KEY *key, const EVP_MD *digest, const uint8_t *msg, size_t msg_len,
                     uint8_t *ciphertext_buf, size_t *ciphertext_len)
{
    if (msg_len >= kMaxMessage) {
        ERR_raise(ERR_LIB_SM2, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    const EC_GROUP *group = EC_KEY_get0_group(key);
    const BIGNUM *order = EC_GROUP_get0_order(group);
    const int hsize = EVP_MD_get_size(digest);
    const size_t flen = field_size(group);
    if (hsize <= 0 || flen == 0 || order == nullptr) {
        ERR_raise(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    int ok = 0;
    BN_CTX *ctx = nullptr;
    BIGNUM *k, *x1, *y1, *x2, *y2;
    unsigned char *x2y2 = nullptr, *c3 = nullptr, *mask = nullptr;
    EVP_MD *fetched = nullptr;
    EC_POINT *kG = EC_POINT_new(group), *kP = EC_POINT_new(group);
    if (kG == nullptr || kP == nullptr) {
        ERR_raise(ERR_LIB_SM2, ERR_R_EC_LIB);
        goto done;
    }
    // The secure context is used because k and the shared point (x2, y2) are secret.
    if ((ctx = BN_CTX_create_secure_in_libctx(tsrn_ec_key_get_libctx(key))) == nullptr) {
        ERR_raise(ERR_LIB_SM2, ERR_R_BN_LIB);
        goto done;
    }
    BN_CTX_start(ctx);
    k = BN_CTX_get(ctx);
    x1 = BN_CTX_get(ctx);
    y1 = BN_CTX_get(ctx);
    x2 = BN_CTX_get(ctx);
    y2 = BN_CTX_get(ctx);
    // Testing the last one covers all five, since a BN_CTX that has failed one request fails the
    // following ones too.
    if (y2 == nullptr) {
        ERR_raise(ERR_LIB_SM2, ERR_R_BN_LIB);
        goto done;
    }
    if ((x2y2 = static_cast<unsigned char *>(TSRN_zalloc(2 * flen))) == nullptr ||
        (c3 = static_cast<unsigned char *>(TSRN_zalloc((size_t)hsize))) == nullptr)
        goto done;
    memset(ciphertext_buf, 0, *ciphertext_len);
    // An empty message has no mask to draw: the call fails.
    if (msg_len == 0 || (mask = static_cast<unsigned char *>(TSRN_zalloc(msg_len))) == nullptr)
        goto done;
    if (!tsrn_bn_priv_rand_range_fixed_top(k, order, 0, ctx)) {
        ERR_raise(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR);
        goto done;
    }
    // Repeats with a new k until the mask has a nonzero byte, because an all-zero mask would make
    // C2 equal to the message. For a one-byte message that happens about once in 256 tries; for
    // longer ones it is negligible.
    for (;;) {
        if (!EC_POINT_mul(group, kG, k, nullptr, nullptr, ctx) ||
            !EC_POINT_get_affine_coordinates(group, kG, x1, y1, ctx) ||
            !EC_POINT_mul(group, kP, nullptr, EC_KEY_get0_public_key(key), k, ctx) ||
            !EC_POINT_get_affine_coordinates(group, kP, x2, y2, ctx)) {
            ERR_raise(ERR_LIB_SM2, ERR_R_EC_LIB);
            goto done;
        }
        if (!put_point(x2, y2, x2y2, flen)) {
            ERR_raise(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR);
            goto done;
        }
        if (!tsrn_ecdh_x963_kdf(mask, msg_len, x2y2, 2 * flen, nullptr, 0, digest,
                                tsrn_ec_key_get_libctx(key), nullptr)) {
            ERR_raise(ERR_LIB_SM2, ERR_R_EVP_LIB);
            goto done;
        }
        if (!sm2_mask_is_all_zero(mask, msg_len))
            break;
        memset(x2y2, 0, 2 * flen);
        if (!tsrn_bn_priv_rand_range_fixed_top(k, order, 0, ctx)) {
            ERR_raise(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR);
            goto done;
        }
    }
    // From here on mask holds C2 and no longer the key stream.
    for (size_t i = 0; i < msg_len; i++)
        mask[i] ^= msg[i];
    // The KDF above works with the caller's digest, but C3 is computed with one fetched by name
    // from the key's library context.
    if ((fetched = EVP_MD_fetch(tsrn_ec_key_get_libctx(key), EVP_MD_get0_name(digest), nullptr)) ==
        nullptr) {
        ERR_raise(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR);
        goto done;
    }
    if (!check_value(fetched, x2y2, flen, msg, msg_len, c3)) {
        ERR_raise(ERR_LIB_SM2, ERR_R_EVP_LIB);
        goto done;
    }
    {
        // Kept in its own block because C++ does not allow goto done to jump over an initialised
        // variable in the same scope.
        TSRN_DER_ITEM items[4] = {};
        items[0].tag = items[1].tag = 0x02;
        items[0].bn = x1;
        items[1].bn = y1;
        items[2].tag = items[3].tag = 0x04;
        items[2].bits = c3;
        items[2].bits_len = (size_t)hsize;
        items[3].bits = mask;
        items[3].bits_len = msg_len;
        // Measured first because the writer does not know the buffer's capacity. The exact size is
        // used, so a buffer smaller than the bound from tsrn_sm2_ciphertext_length can still be
        // enough.
        const int need = tsrn_der_write_sequence(items, 4, nullptr);
        if (need < 0) {
            ERR_raise(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR);
            goto done;
        }
        if ((size_t)need > *ciphertext_len) {
            ERR_raise(ERR_LIB_SM2, SM2_R_BUFFER_TOO_SMALL);
            goto done;
        }
        // The writer advances the pointer it is given, so it gets a copy.
        unsigned char *out = ciphertext_buf;
        if (tsrn_der_write_sequence(items, 4, &out) != need) {
            ERR_raise(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR);
            goto done;
        }
        *ciphertext_len = (size_t)need;
    }
    ok = 1;
done:
    // Shared by success and failure; the pointers start as null so that each exit releases just
    // what exists. A non-null ctx has passed BN_CTX_start, so closing the frame is always matched.
    EVP_MD_free(fetched);
    if (mask != nullptr)
        TSRN_clear_free(mask, msg_len);
    if (x2y2 != nullptr)
        TSRN_clear_free(x2y2, 2 * flen);
    TSRN_free(c3);
    if (ctx != nullptr)
        BN_CTX_close_frame(ctx);
    BN_CTX_release(ctx);
    EC_POINT_free(kG);
    EC_POINT_free(kP);
    return ok;
}

int tsrn_sm2_decrypt(const EC_KEY *key, const EVP_MD *digest, const uint8_t *ciphertext,
                     size_t ciphertext_len, uint8_t *ptext_buf, size_t *ptext_len)
{
    const EC_GROUP *group = EC_KEY_get0_group(key);
    const int hsize = EVP_MD_get_size(digest);
    // The capacity is kept apart because *ptext_len is replaced on success, while clean-up must
    // clear the full buffer.
    const size_t flen = field_size(group), cap = *ptext_len;
    if (flen == 0 || hsize <= 0 || ciphertext_len > 0x7fffffff) {
        memset(ptext_buf, 0, cap);
        return 0;
    }
    // On success the bytes beyond the message keep this fill: with capacity 64 and a 16-byte
    // message, bytes 16 to 63 are 0xff. On failure the whole buffer becomes zero at done.
    memset(ptext_buf, 0xff, cap);
    int ok = 0;
    // Set before the first goto because the clean-up uses it as the size of mask.
    size_t c2len = 0;
    Ciphertext c;
    BN_CTX *ctx = nullptr;
    BIGNUM *x2, *y2;
    unsigned char *mask = nullptr, *x2y2 = nullptr, *computed = nullptr;
    EC_POINT *pt = nullptr;
    if (!decode(ciphertext, ciphertext_len, &c)) {
        ERR_raise(ERR_LIB_SM2, SM2_R_ASN1_ERROR);
        goto done;
    }
    c2len = PACKET_remaining(&c.c2);
    // C3 must be exactly one digest long, which also bounds the comparison further down.
    if (PACKET_remaining(&c.c3) != (size_t)hsize) {
        ERR_raise(ERR_LIB_SM2, SM2_R_INVALID_ENCODING);
        goto done;
    }
    if (cap < c2len) {
        ERR_raise(ERR_LIB_SM2, SM2_R_BUFFER_TOO_SMALL);
        goto done;
    }
    if ((ctx = BN_CTX_create_secure_in_libctx(tsrn_ec_key_get_libctx(key))) == nullptr) {
        ERR_raise(ERR_LIB_SM2, ERR_R_BN_LIB);
        goto done;
    }
    BN_CTX_start(ctx);
    x2 = BN_CTX_get(ctx);
    y2 = BN_CTX_get(ctx);
    if (y2 == nullptr) {
        ERR_raise(ERR_LIB_SM2, ERR_R_BN_LIB);
        goto done;
    }
    // An empty C2 has no mask to derive: the call fails.
    if (c2len == 0 || (mask = static_cast<unsigned char *>(TSRN_zalloc(c2len))) == nullptr ||
        (x2y2 = static_cast<unsigned char *>(TSRN_zalloc(2 * flen))) == nullptr ||
        (computed = static_cast<unsigned char *>(TSRN_zalloc((size_t)hsize))) == nullptr)
        goto done;
    // Multiplying C1 = k G by the private key gives the same point as k times the public key, so
    // (x2, y2) matches the encrypting side. pt serves as both input and result.
    if ((pt = EC_POINT_new(group)) == nullptr ||
        !EC_POINT_set_affine_coordinates(group, pt, c.x, c.y, ctx) ||
        !EC_POINT_mul(group, pt, nullptr, pt, EC_KEY_get0_private_key(key), ctx) ||
        !EC_POINT_get_affine_coordinates(group, pt, x2, y2, ctx)) {
        ERR_raise(ERR_LIB_SM2, ERR_R_EC_LIB);
        goto done;
    }
    if (!put_point(x2, y2, x2y2, flen) ||
        !tsrn_ecdh_x963_kdf(mask, c2len, x2y2, 2 * flen, nullptr, 0, digest,
                            tsrn_ec_key_get_libctx(key), nullptr)) {
        ERR_raise(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR);
        goto done;
    }
    // Encryption never emits a ciphertext with such a mask, so it is rejected here.
    if (sm2_mask_is_all_zero(mask, c2len)) {
        ERR_raise(ERR_LIB_SM2, SM2_R_INVALID_ENCODING);
        goto done;
    }
    // The message is written before it has been authenticated, as C3 covers the plaintext. Callers
    // must not use the buffer unless the function returns 1.
    for (size_t i = 0; i < c2len; i++)
        ptext_buf[i] = PACKET_data(&c.c2)[i] ^ mask[i];
    if (!check_value(digest, x2y2, flen, ptext_buf, c2len, computed)) {
        ERR_raise(ERR_LIB_SM2, ERR_R_EVP_LIB);
        goto done;
    }
    // Compared in constant time, so that the position of the first differing byte does not show in
    // the timing.
    if (CRYPTO_memcmp(computed, PACKET_data(&c.c3), (size_t)hsize) != 0) {
        ERR_raise(ERR_LIB_SM2, SM2_R_INVALID_DIGEST);
        goto done;
    }
    *ptext_len = c2len;
    ok = 1;
done:
    // Clears the whole capacity, so a message that failed the C3 check does not remain in the
    // caller's buffer. *ptext_len keeps its input value in that case.
    if (!ok)
        memset(ptext_buf, 0, cap);
    if (mask != nullptr)
        TSRN_clear_free(mask, c2len);
    if (x2y2 != nullptr)
        TSRN_clear_free(x2y2, 2 * flen);
    TSRN_free(computed);
    EC_POINT_free(pt);
    if (ctx != nullptr)
        BN_CTX_close_frame(ctx);
    BN_CTX_release(ctx);
    return ok;
}

}  // extern "C"
