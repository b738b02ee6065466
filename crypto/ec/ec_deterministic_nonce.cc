// Deterministic nonces for DSA and ECDSA (RFC 6979 section 3.2): the
// HMAC-DRBG of the RFC is the "HMAC-DRBG-KDF", seeded with int2octets(x)
// and bits2octets(h1); its successive outputs T go through bits2int until
// one lands in [2, q).
#include <string.h>

#include <tessarn/crypto.h>
#include <tessarn/evp.h>
#include <tessarn/params.h>

#include "crypto/bn.h"
#include "crypto/deterministic_nonce.h"

namespace {

constexpr size_t kPrefix = 8;  // all-ones bytes that keep the number at full width

// bits2octets(h1): h1 cut to qlen bits, reduced once by q, padded to rlen.
int bits2octets(unsigned char *out, const BIGNUM *q, int qlen, int rlen,
                const unsigned char *msg, size_t msglen)
{
    int ok = 0;
    BIGNUM *z = BN_from_bytes_be(msg, (int)msglen, nullptr);
    if (z == nullptr)
        return 0;
    // Keeps the leftmost qlen bits: a 32-byte hash with a 160-bit q is shifted right by 96. A
    // shorter hash is used whole.
    const int shift = (int)(8 * msglen) - qlen;
    if (shift > 0 && !BN_rshift(z, z, shift))
        goto end;
    // One subtraction is enough: a digest cut to qlen bits is below 2^qlen and q is at least
    // 2^(qlen-1), so z is less than 2q.
    if (BN_compare(z, q) >= 0 && !BN_signed_sub(z, z, q))
        goto end;
    ok = BN_to_bytes_be_padded(z, out, rlen) == rlen;
end:
    BN_release_wiped(z);
    return ok;
}

}  // namespace

extern "C" {

// Returns 1 with the nonce in out, or 0 on failure, when out may hold a rejected candidate and
// must not be used. message is taken as h1, the finished hash; nothing here hashes it first.
int tsrn_rfc6979_generate_nonce(BIGNUM *out, const BIGNUM *q, const BIGNUM *priv,
                                const unsigned char *message, size_t message_len,
                                const char *digest_name, TSRN_LIB_CTX *libctx,
                                const char *propq)
{
    if (out == nullptr || q == nullptr || priv == nullptr || message_len > 0x7fffffff)
        return 0;
    const int qlen = BN_bit_length(q);
    if (qlen == 0)
        return 0;
    const int rlen = (qlen + 7) / 8;
    // One buffer holds prefix, T, nonce and entropy in that order, so prefix and T can be read as
    // a single number.
    const size_t total = kPrefix + 3 * (size_t)rlen;
    int ret = 0;
    EVP_KDF *kdf = nullptr;
    EVP_KDF_CTX *kctx = nullptr;
    unsigned char *buf = static_cast<unsigned char *>(TSRN_zalloc(total));
    if (buf == nullptr)
        return 0;
    unsigned char *T = buf + kPrefix, *nonce = T + rlen, *entropy = nonce + rlen;
    memset(buf, 0xff, kPrefix);
    if (BN_to_bytes_be_padded(priv, entropy, rlen) != rlen ||
        !bits2octets(nonce, q, qlen, rlen, message, message_len))
        goto end;
    if ((kdf = EVP_KDF_fetch(libctx, "HMAC-DRBG-KDF", propq)) == nullptr ||
        (kctx = EVP_KDF_CTX_new(kdf)) == nullptr)
        goto end;
    {
        TSRN_PARAM params[5], *p = params;
        *p++ = TSRN_PARAM_construct_utf8_string("digest", const_cast<char *>(digest_name), 0);
        if (propq != nullptr)
            *p++ = TSRN_PARAM_construct_utf8_string("properties", const_cast<char *>(propq), 0);
        *p++ = TSRN_PARAM_construct_octet_string("entropy", entropy, (size_t)rlen);
        *p++ = TSRN_PARAM_construct_octet_string("nonce", nonce, (size_t)rlen);
        *p = TSRN_PARAM_construct_end();
        if (digest_name == nullptr || EVP_KDF_CTX_set_params(kctx, params) <= 0)
            goto end;
    }
    for (;;) {
        // Each pass asks the same context for its next output; a new context with the same seed
        // would repeat the rejected T.
        if (EVP_KDF_derive(kctx, T, (size_t)rlen, nullptr) <= 0)
            goto end;
        if (BN_from_bytes_be(buf, rlen + (int)kPrefix, out) == nullptr)
            goto end;
        BN_add_flags(out, BN_FLAG_CONSTTIME);
        // Strips the prefix again, leaving the 8 * rlen bits of T.
        if (!bn_keep_low_bits_fixed_top(out, 8 * rlen))
            goto end;
        // Drops the spare low bits: a 521-bit q has rlen 66, so 528 bits are shifted right by 7.
        if (8 * rlen > qlen && !bn_shift_right_fixed_top(out, out, 8 * rlen - qlen))
            goto end;
        if (!tsrn_bn_equals_word_fixed_top(out, 0) && !tsrn_bn_equals_word_fixed_top(out, 1) &&
            BN_compare_magnitude(out, q) < 0)
            break;
    }
    ret = 1;
end:
    EVP_KDF_CTX_free(kctx);
    EVP_KDF_free(kdf);
    // The buffer held the private key and the candidates, so it is wiped on success and failure
    // alike.
    TSRN_clear_free(buf, total);
    return ret;
}

}  // extern "C"
