// RSASSA-PKCS1-v1_5 signatures over a digest the caller computed (RFC 8017
// section 8.2): the digest goes into a DER DigestInfo signed with block
// type 1; verification opens the block and compares encodings, or extracts
// the digest. Also the MD5+SHA-1 form of TLS 1.0/1.1 (no DigestInfo), the
// bare OCTET STRING of MDC-2 signatures, and signing an OCTET STRING.
#include <cstring>

#include "crypto/rsa.h"
#include "internal/err.h"
#include "tessarn/err.h"

namespace {

// Turns a digest into the block that the private key operation pads and signs, and checks a
// signature by recovering that block. Signing and verifying share encode_pkcs1, so verification
// rebuilds the expected encoding and compares whole blocks instead of parsing what the signature
// holds. MD5+SHA-1 and bare MDC-2 blocks branch off before that. A sign or verify hook in the
// key's method replaces this code for RSA_sign and RSA_verify_digest.
constexpr unsigned int kMd5Sha1Len = 36;
constexpr int kMaxPrefix = 19;

// A digest's DigestInfo prefix (the DER bytes before the digest value)
// and its digest length; extractable says whether verification may take
// the digest length from this table when extracting.
struct DigestInfoRow {
    int nid;
    unsigned char prefix_len;
    unsigned char prefix[kMaxPrefix];
    unsigned char md_len;
    bool extractable;
};

#define OID_SHA2(x) 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, x, 0x05, 0x00

// prefix_len and md_len must match the bytes of their row. OID_SHA2 supplies 15 bytes, so with two
// before and two after a row has 19, which is also kMaxPrefix. Shorter prefixes leave zeros at the
// end of the array, so copying must go by prefix_len.
constexpr DigestInfoRow kRows[] = {
    {TSRN_NID_MD5, 18,
     {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05,
      0x00, 0x04, 0x10},
     16, true},
    {TSRN_NID_SHA1, 15,
     {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14},
     20, true},
    {TSRN_NID_MDC2, 14,
     {0x30, 0x1c, 0x30, 0x08, 0x06, 0x04, 0x55, 0x08, 0x03, 0x65, 0x05, 0x00, 0x04, 0x10},
     16, true},
    {TSRN_NID_RIPEMD160, 15,
     {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x24, 0x03, 0x02, 0x01, 0x05, 0x00, 0x04, 0x14},
     20, true},
    {TSRN_NID_MD4, 18,
     {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x03, 0x05,
      0x00, 0x04, 0x10},
     16, true},
    {TSRN_NID_SHA256, 19, {0x30, 0x31, OID_SHA2(0x01), 0x04, 0x20}, 32, true},
    {TSRN_NID_SHA384, 19, {0x30, 0x41, OID_SHA2(0x02), 0x04, 0x30}, 48, true},
    {TSRN_NID_SHA512, 19, {0x30, 0x51, OID_SHA2(0x03), 0x04, 0x40}, 64, true},
    {TSRN_NID_SHA224, 19, {0x30, 0x2d, OID_SHA2(0x04), 0x04, 0x1c}, 28, true},
    {TSRN_NID_SHA512_224, 19, {0x30, 0x2d, OID_SHA2(0x05), 0x04, 0x1c}, 28, true},
    {TSRN_NID_SHA512_256, 19, {0x30, 0x31, OID_SHA2(0x06), 0x04, 0x20}, 32, true},
    {TSRN_NID_SHA3_224, 19, {0x30, 0x2d, OID_SHA2(0x07), 0x04, 0x1c}, 28, true},
    {TSRN_NID_SHA3_256, 19, {0x30, 0x31, OID_SHA2(0x08), 0x04, 0x20}, 32, true},
    {TSRN_NID_SHA3_384, 19, {0x30, 0x41, OID_SHA2(0x09), 0x04, 0x30}, 48, true},
    {TSRN_NID_SHA3_512, 19, {0x30, 0x51, OID_SHA2(0x0a), 0x04, 0x40}, 64, true},
    {TSRN_NID_SM3, 18,
     {0x30, 0x30, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x81, 0x1c, 0xcf, 0x55, 0x01, 0x83, 0x78, 0x05,
      0x00, 0x04, 0x20},
     32, false},
};

#undef OID_SHA2

const DigestInfoRow *row_of(int nid)
{
    for (const DigestInfoRow &r : kRows)
        if (r.nid == nid)
            return &r;
    return nullptr;
}

// Buffers wiped and freed on every path.
struct Scratch {
    // len has to be the allocated size, since that many bytes are wiped. With p null the
    // destructor does nothing, so returning before the allocation needs no special case.
    unsigned char *p = nullptr;
    size_t len = 0;
    ~Scratch()
    {
        if (p != nullptr)
            TSRN_clear_free(p, len);
    }
};

}  // namespace

extern "C" {

// Builds prefix and digest in a new buffer that the caller owns. The outputs are stored only at
// the end, so after a failure a Scratch passed in still holds null. For SHA-256 the result is 19 +
// 32 = 51 bytes.
int encode_pkcs1(unsigned char **out, size_t *out_len, int type, const unsigned char *m,
                 size_t m_len)
{
    if (type == 0) {
        ERR_raise(ERR_LIB_RSA, RSA_R_UNKNOWN_ALGORITHM_TYPE);
        return 0;
    }
    const DigestInfoRow *row = row_of(type);
    if (row == nullptr) {
        ERR_raise(ERR_LIB_RSA, RSA_R_UNKNOWN_ASN1_OBJECT_ID);
        return 0;
    }
    // The DigestInfo says how long its digest is: a different length
    // would make a malformed structure.
    if (m_len != row->md_len) {
        ERR_raise(ERR_LIB_RSA, RSA_R_INVALID_MESSAGE_LENGTH);
        return 0;
    }
    const size_t len = row->prefix_len + m_len;
    unsigned char *buf = static_cast<unsigned char *>(TSRN_malloc(len));
    if (buf == nullptr)
        return 0;
    std::memcpy(buf, row->prefix, row->prefix_len);
    std::memcpy(buf + row->prefix_len, m, m_len);
    *out = buf;
    *out_len = len;
    return 1;
}

int RSA_sign(int type, const unsigned char *m, unsigned int m_len, unsigned char *sigret,
             unsigned int *siglen, RSA *rsa)
{
    if (rsa == nullptr || sigret == nullptr || siglen == nullptr || (m == nullptr && m_len > 0)) {
        ERR_raise(ERR_LIB_RSA, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // The hook runs after the null checks but before any check of type or length, and its result
    // is reduced to 1 or 0.
    if (rsa->meth != nullptr && rsa->meth->sign != nullptr)
        return rsa->meth->sign(type, m, m_len, sigret, siglen, rsa) > 0;

    Scratch enc;
    const unsigned char *block;
    size_t block_len;
    if (type == TSRN_NID_MD5_SHA1) {
        if (m_len != kMd5Sha1Len) {
            ERR_raise(ERR_LIB_RSA, RSA_R_INVALID_MESSAGE_LENGTH);
            return 0;
        }
        block = m;
        block_len = m_len;
    } else {
        if (!encode_pkcs1(&enc.p, &enc.len, type, m, m_len))
            return 0;
        block = enc.p;
        block_len = enc.len;
    }
    // Type 1 padding takes at least 11 bytes: 00 01, eight FF and a 00. SHA-512 encodes to 19 + 64
    // = 83 bytes, so the modulus needs 94 or more.
    if ((size_t)RSA_modulus_bytes(rsa) < block_len + 11) {
        ERR_raise(ERR_LIB_RSA, RSA_R_DIGEST_TOO_BIG_FOR_RSA_KEY);
        return 0;
    }
    const int r = RSA_encrypt_private((int)block_len, block, sigret, rsa, RSA_PAD_PKCS1);
    if (r < 1)
        return 0;
    *siglen = (unsigned int)r;
    return 1;
}

// With rm null this checks the signature against m. With rm set it ignores m and stores the
// recovered digest and its length; no buffer size is passed, so rm must have room for the digest
// of the given type.
int tsrn_rsa_verify(int type, const unsigned char *m, unsigned int m_len, unsigned char *rm,
                    size_t *prm_len, const unsigned char *sigbuf, size_t siglen, RSA *rsa)
{
    if (rsa == nullptr || sigbuf == nullptr || (rm != nullptr && prm_len == nullptr) ||
        (rm == nullptr && m == nullptr && m_len > 0)) {
        ERR_raise(ERR_LIB_RSA, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (siglen != (size_t)RSA_modulus_bytes(rsa)) {
        ERR_raise(ERR_LIB_RSA, RSA_R_WRONG_SIGNATURE_LENGTH);
        return 0;
    }
    Scratch dec;
    dec.p = static_cast<unsigned char *>(TSRN_malloc(siglen));
    if (dec.p == nullptr)
        return 0;
    dec.len = siglen;
    const int n = RSA_decrypt_public((int)siglen, sigbuf, dec.p, rsa, RSA_PAD_PKCS1);
    if (n <= 0) {
        // An empty block opens without an error of its own.
        if (n == 0)
            ERR_raise(ERR_LIB_RSA, RSA_R_BAD_SIGNATURE);
        return 0;
    }
    const size_t decrypt_len = (size_t)n;

    // The forms without DigestInfo: MD5+SHA-1, and MDC-2 as a bare OCTET
    // STRING of 16 bytes.
    const unsigned char *bare = nullptr;
    size_t bare_len = 0;
    if (type == TSRN_NID_MD5_SHA1) {
        if (decrypt_len != kMd5Sha1Len) {
            ERR_raise(ERR_LIB_RSA, RSA_R_BAD_SIGNATURE);
            return 0;
        }
        bare = dec.p;
        bare_len = kMd5Sha1Len;
    } else if (type == TSRN_NID_MDC2 && decrypt_len == 18 && dec.p[0] == 0x04 &&
               dec.p[1] == 0x10) {
        // The DigestInfo form of MDC-2 has 14 + 16 = 30 bytes, so an 18-byte block cannot be
        // confused with it. Other 18-byte blocks go on to the comparison below and fail on length.
        bare = dec.p + 2;
        bare_len = 16;
    }
    if (bare != nullptr) {
        if (rm != nullptr) {
            std::memcpy(rm, bare, bare_len);
            *prm_len = bare_len;
            return 1;
        }
        if (m_len != bare_len) {
            ERR_raise(ERR_LIB_RSA, RSA_R_INVALID_MESSAGE_LENGTH);
            return 0;
        }
        if (std::memcmp(m, bare, bare_len) != 0) {
            ERR_raise(ERR_LIB_RSA, RSA_R_BAD_SIGNATURE);
            return 0;
        }
        return 1;
    }

    if (rm != nullptr) {
        const DigestInfoRow *row = row_of(type);
        if (row == nullptr || !row->extractable)
            return 0;
        if (decrypt_len < row->md_len) {
            ERR_raise(ERR_LIB_RSA, RSA_R_INVALID_DIGEST_LENGTH);
            return 0;
        }
        // Takes the last md_len bytes as the candidate digest, for SHA-256 the 32 after the first
        // 19 of 51. It is still unproven here: the comparison below shows whether the bytes before
        // it are exactly the expected prefix, with nothing added.
        m_len = row->md_len;
        m = dec.p + decrypt_len - m_len;
    }
    Scratch enc;
    if (!encode_pkcs1(&enc.p, &enc.len, type, m, m_len))
        return 0;
    if (enc.len != decrypt_len || std::memcmp(enc.p, dec.p, enc.len) != 0) {
        ERR_raise(ERR_LIB_RSA, RSA_R_BAD_SIGNATURE);
        return 0;
    }
    // Stored only after the comparison has passed. m points into dec.p here, which lives until the
    // return.
    if (rm != nullptr) {
        std::memcpy(rm, m, m_len);
        *prm_len = m_len;
    }
    return 1;
}

int RSA_verify_digest(int type, const unsigned char *m, unsigned int m_len,
                      const unsigned char *sigbuf, unsigned int siglen, RSA *rsa)
{
    // A null rsa skips the hook and gets its error from tsrn_rsa_verify. The hook's result is
    // passed on unchanged, unlike in RSA_sign.
    if (rsa != nullptr && rsa->meth != nullptr && rsa->meth->verify != nullptr)
        return rsa->meth->verify(type, m, m_len, sigbuf, siglen, rsa);
    return tsrn_rsa_verify(type, m, m_len, nullptr, nullptr, sigbuf, siglen, rsa);
}

// The first argument is ignored: the contents are signed with no digest type, and the method's
// sign hook is not consulted.
int RSA_sign_ASN1_OCTET_STRING(int, const unsigned char *m, unsigned int m_len,
                               unsigned char *sigret, unsigned int *siglen, RSA *rsa)
{
    if (rsa == nullptr || sigret == nullptr || siglen == nullptr || (m == nullptr && m_len > 0)) {
        ERR_raise(ERR_LIB_RSA, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // Tag, DER length (short form or 0x81..0x84 and the length bytes),
    // contents.
    size_t hdr = 2;
    // From 0x80 up, adds one header byte for each byte m_len needs. 127 keeps a 2-byte header, 128
    // gets 3 bytes (04 81 80) and 300 gets 4 (04 82 01 2c).
    for (unsigned int v = m_len; m_len >= 0x80 && v != 0; v >>= 8)
        hdr++;
    const size_t i = hdr + m_len;
    const int num = RSA_modulus_bytes(rsa);
    // num < 11 is tested first because the unsigned subtraction would wrap. With a 256-byte
    // modulus the limit is 245, so 242 content bytes and their 3-byte header just fit. The limit
    // also keeps the writes below inside buf.
    if (num < 11 || i > (size_t)num - 11) {
        ERR_raise(ERR_LIB_RSA, RSA_R_DIGEST_TOO_BIG_FOR_RSA_KEY);
        return 0;
    }
    Scratch buf;
    buf.len = (size_t)num + 1;
    buf.p = static_cast<unsigned char *>(TSRN_malloc(buf.len));
    if (buf.p == nullptr)
        return 0;
    unsigned char *p = buf.p;
    *p++ = 0x04;
    if (m_len < 0x80) {
        *p++ = (unsigned char)m_len;
    } else {
        *p++ = (unsigned char)(0x80 | (hdr - 2));
        for (size_t k = hdr - 2; k > 0; k--)
            *p++ = (unsigned char)(m_len >> (8 * (k - 1)));
    }
    if (m_len > 0)
        std::memcpy(p, m, m_len);
    const int r = RSA_encrypt_private((int)i, buf.p, sigret, rsa, RSA_PAD_PKCS1);
    if (r <= 0)
        return 0;
    *siglen = (unsigned int)r;
    return 1;
}

}  // extern "C"
