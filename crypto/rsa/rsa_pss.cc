// EMSA-PSS encoding and verification (RFC 8017 section 9.1) over a digest
// the caller has computed, with separate message and MGF1 digests and a
// salt length given exactly or by one of the special values.
#include <cstring>

#include "crypto/rsa.h"
#include "internal/err.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/rand.h"

namespace {

constexpr unsigned char kZeroes[8] = {0, 0, 0, 0, 0, 0, 0, 0};

// H = Hash(8 zero bytes || mHash || salt).
bool pss_hash(const EVP_MD *hash, const unsigned char *mhash, int hlen, const unsigned char *salt,
              int slen, unsigned char *out)
{
    // An empty salt skips its update, as the encoder passes a null pointer in that case.
    EVP_MD_CTX *c = EVP_MD_CTX_new();
    const bool ok = c != nullptr && EVP_DigestInit_ex(c, hash, nullptr) &&
                    EVP_DigestUpdate(c, kZeroes, sizeof(kZeroes)) &&
                    EVP_DigestUpdate(c, mhash, hlen) &&
                    (slen == 0 || EVP_DigestUpdate(c, salt, slen)) &&
                    EVP_DigestFinal_ex(c, out, nullptr);
    EVP_MD_CTX_free(c);
    return ok;
}

bool args_present(const RSA *rsa, const unsigned char *EM, const unsigned char *mHash,
                  const EVP_MD *Hash, const int *sLenp)
{
    if (rsa == nullptr || EM == nullptr || mHash == nullptr || Hash == nullptr ||
        sLenp == nullptr) {
        ERR_raise(ERR_LIB_RSA, ERR_R_PASSED_NULL_PARAMETER);
        return false;
    }
    return true;
}

// The bits of the block's first byte that lie below the modulus' top bit;
// 0 means the block has a leading zero byte.
int msbits_of(const RSA *rsa)
{
    // For 2048 bits this gives 2047 & 7 = 7. For 1025 bits it gives 0: the modulus takes 129 bytes
    // but the encoded block only 128.
    return (RSA_modulus_bits(rsa) - 1) & 0x7;
}

}  // namespace

extern "C" {

// EM must have room for the full modulus size. sLenp is read as the request and, on success,
// overwritten with the salt length actually used, so a caller that passed a special value learns
// the result.
int tsrn_rsa_padding_add_PKCS1_PSS_mgf1(RSA *rsa, unsigned char *EM, const unsigned char *mHash,
                                        const EVP_MD *Hash, const EVP_MD *mgf1Hash, int *sLenp)
{
    if (!args_present(rsa, EM, mHash, Hash, sLenp))
        return 0;
    if (mgf1Hash == nullptr)
        mgf1Hash = Hash;
    int hLen = EVP_MD_get_size(Hash);
    if (hLen <= 0)
        hLen = 0;
    int sLen = *sLenp;
    int cap = -1;
    bool max = false;
    // Non-negative values match none of the branches and are kept as an exact length. The last
    // branch refuses numbers below the lowest special value.
    if (sLen == RSA_PSS_SALT_DIGEST) {
        sLen = hLen;
    } else if (sLen == RSA_PSS_SALT_AUTO || sLen == RSA_PSS_SALT_MAX) {
        max = true;
    } else if (sLen == RSA_PSS_SALT_AUTO_DIGEST_MAX) {
        max = true;
        cap = hLen;
    } else if (sLen < RSA_PSS_SALT_AUTO_DIGEST_MAX) {
        ERR_raise(ERR_LIB_RSA, RSA_R_SALT_LENGTH_CHECK_FAILED);
        return 0;
    }

    const int MSBits = msbits_of(rsa);
    int emLen = RSA_modulus_bytes(rsa);
    // The leading zero byte is written only once the block will be.
    unsigned char *const lead = MSBits == 0 ? EM : nullptr;
    // From here on EM and emLen describe the block without its leading zero byte.
    if (MSBits == 0) {
        EM++;
        emLen--;
    }
    if (emLen < hLen + 2) {
        ERR_raise(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE);
        return 0;
    }
    // A 2048-bit key with a 32-byte digest allows 256 - 32 - 2 = 222 salt bytes, and the digest
    // cap lowers that to 32.
    if (max) {
        sLen = emLen - hLen - 2;
        if (cap >= 0 && sLen > cap)
            sLen = cap;
    } else if (sLen > emLen - hLen - 2) {
        ERR_raise(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE);
        return 0;
    }

    unsigned char *salt = nullptr;
    int ret = 0;
    if (sLen > 0) {
        salt = static_cast<unsigned char *>(TSRN_malloc(sLen));
        if (salt == nullptr || RAND_bytes_ex(tsrn_rsa_libctx(rsa), salt, sLen, 0) <= 0)
            goto err;
    }
    {
        const int maskedDBLen = emLen - hLen - 1;
        unsigned char *H = EM + maskedDBLen;
        if (!pss_hash(Hash, mHash, hLen, salt, sLen, H))
            goto err;
        // The mask is written directly into the output, and the data block is then XORed in. Its
        // zero padding would leave the mask unchanged, so only the 0x01 marker and the salt need
        // handling.
        if (RSA_mask_generate_mgf1(EM, maskedDBLen, H, hLen, mgf1Hash) != 0)
            goto err;
        // With emLen = 256 and both lengths 32, the marker lands at index 190, the salt at 191 to
        // 222, the hash at 223 to 254 and the trailer at 255.
        unsigned char *p = EM + (emLen - sLen - hLen - 2);
        *p++ ^= 0x1;
        for (int i = 0; i < sLen; i++)
            *p++ ^= salt[i];
        // Clears the bits above the encoded length, here the top bit when MSBits is 7, so that the
        // block read as a number stays below the modulus.
        if (MSBits != 0)
            EM[0] &= (unsigned char)(0xFF >> (8 - MSBits));
        EM[emLen - 1] = 0xbc;
        if (lead != nullptr)
            *lead = 0;
        *sLenp = sLen;
        ret = 1;
    }
err:
    if (salt != nullptr)
        TSRN_clear_free(salt, (size_t)sLen);
    return ret;
}

// Returns 1 only if the format, the salt length and the hash all match. EM must hold the full
// modulus size, including any leading zero byte.
int tsrn_rsa_verify_PKCS1_PSS_mgf1(RSA *rsa, const unsigned char *mHash, const EVP_MD *Hash,
                                   const EVP_MD *mgf1Hash, const unsigned char *EM, int *sLenp)
{
    if (!args_present(rsa, EM, mHash, Hash, sLenp))
        return 0;
    if (mgf1Hash == nullptr)
        mgf1Hash = Hash;
    const int hLen = EVP_MD_get_size(Hash);
    if (hLen < 1)
        return 0;
    int sLen = *sLenp;
    if (sLen == RSA_PSS_SALT_DIGEST) {
        sLen = hLen;
    } else if (sLen < RSA_PSS_SALT_AUTO_DIGEST_MAX) {
        ERR_raise(ERR_LIB_RSA, RSA_R_SALT_LENGTH_CHECK_FAILED);
        return 0;
    }

    const int MSBits = msbits_of(rsa);
    int emLen = RSA_modulus_bytes(rsa);
    // Bits at or above MSBits must be clear. For 7 the test hits 0x80 alone; for 0 it covers the
    // whole byte, which the next step then skips.
    if (emLen <= 0 || (EM[0] & (0xFF << MSBits)) != 0) {
        ERR_raise(ERR_LIB_RSA, RSA_R_FIRST_OCTET_INVALID);
        return 0;
    }
    if (MSBits == 0) {
        EM++;
        emLen--;
    }
    if (emLen < hLen + 2) {
        ERR_raise(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE);
        return 0;
    }
    // The maximum is turned into an exact length here, so unlike the two automatic values it is
    // enforced after recovery.
    if (sLen == RSA_PSS_SALT_MAX) {
        sLen = emLen - hLen - 2;
    } else if (sLen > emLen - hLen - 2) {
        ERR_raise(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE);
        return 0;
    }
    if (EM[emLen - 1] != 0xbc) {
        ERR_raise(ERR_LIB_RSA, RSA_R_LAST_OCTET_INVALID);
        return 0;
    }

    const int maskedDBLen = emLen - hLen - 1;
    const unsigned char *H = EM + maskedDBLen;
    unsigned char *DB = static_cast<unsigned char *>(TSRN_malloc(maskedDBLen));
    int ret = 0;
    if (DB == nullptr)
        return 0;
    if (RSA_mask_generate_mgf1(DB, maskedDBLen, H, hLen, mgf1Hash) != 0)
        goto err;
    for (int i = 0; i < maskedDBLen; i++)
        DB[i] ^= EM[i];
    // The encoder cleared these bits after masking, so unmasking brings back mask bits there,
    // which must be dropped before the zero scan.
    if (MSBits != 0)
        DB[0] &= (unsigned char)(0xFF >> (8 - MSBits));
    {
        int i = 0;
        // Stopping at the last byte keeps the index inside DB; if everything is zero, the marker
        // test below fails.
        while (DB[i] == 0 && i < maskedDBLen - 1)
            i++;
        if (DB[i++] != 0x1) {
            ERR_raise(ERR_LIB_RSA, RSA_R_SLEN_RECOVERY_FAILED);
            goto err;
        }
        // What follows the marker is the salt: with 223 bytes and the marker at 190, i is 191 and
        // 32 bytes remain.
        const int found = maskedDBLen - i;
        if (sLen != RSA_PSS_SALT_AUTO && sLen != RSA_PSS_SALT_AUTO_DIGEST_MAX && found != sLen) {
            ERR_raise_data(ERR_LIB_RSA, RSA_R_SALT_LENGTH_CHECK_FAILED, "expected: %d retrieved: %d",
                           sLen, found);
            goto err;
        }
        unsigned char Hp[EVP_MAX_MD_SIZE];
        if (!pss_hash(Hash, mHash, hLen, DB + i, found, Hp))
            goto err;
        *sLenp = found;
        // sLenp already holds the recovered length here, so it can change even when the comparison
        // fails.
        if (std::memcmp(Hp, H, hLen) != 0) {
            ERR_raise(ERR_LIB_RSA, RSA_R_BAD_SIGNATURE);
            goto err;
        }
        ret = 1;
    }
err:
    TSRN_free(DB);
    return ret;
}

}  // extern "C"
