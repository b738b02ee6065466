/* Parameter records holding big numbers: native-order (little-endian) bytes,
 * two's complement for signed records. */
#include <limits.h>
#include <string.h>

#include <tessarn/bn.h>
#include <tessarn/cryptoerr.h>
#include <tessarn/err.h>
#include <tessarn/params.h>

extern "C" {

// Moves big numbers between BIGNUM objects and the byte buffers of parameter records, with
// data_type choosing signed or unsigned conversion. Reading takes all data_bytes as the value, and
// writing extends the value to that same width. Writing with no buffer only reports the size
// needed, so a caller can ask first, allocate and call again.
int TSRN_PARAM_get_BN(const TSRN_PARAM *p, BIGNUM **val)
{
    if (p == nullptr || val == nullptr || p->data == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    BIGNUM *b = nullptr;
    /* Lengths the conversion cannot take are refused, never shortened. */
    if (p->data_bytes <= (size_t)INT_MAX) {
        const unsigned char *data = static_cast<const unsigned char *>(p->data);
        int len = (int)p->data_bytes;
        switch (p->data_type) {
        case TSRN_PARAM_INTEGER:
            b = BN_from_signed_bytes_le(data, len, *val);
            break;
        case TSRN_PARAM_UNSIGNED_INTEGER:
            b = BN_from_bytes_le(data, len, *val);
            break;
        default:
            ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE);
            break;
        }
    }
    // An over-long record or an unsupported type also ends here, the latter with two errors
    // raised. *val still holds the caller's pointer.
    if (b == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_BN_LIB);
        return 0;
    }
    *val = b;
    return 1;
}

int TSRN_PARAM_set_BN(TSRN_PARAM *p, const BIGNUM *val)
{
    if (p == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // Cleared early so that a failed call leaves 0, except for a too small buffer, where the
    // needed size is reported.
    p->return_size = 0;
    if (val == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    bool negative = BN_test_negative(val) != 0;
    if (p->data_type == TSRN_PARAM_UNSIGNED_INTEGER && negative) {
        ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE);
        return 0;
    }
    size_t bytes = ((size_t)BN_bit_length(val) + 7) / 8;
    // 255 has 8 bits and fits 1 unsigned byte, but signed it takes FF 00, because FF alone would
    // read as -1.
    if (p->data_type == TSRN_PARAM_INTEGER)
        bytes++; /* room for the sign */
    // Zero has no bits, yet an unsigned record still takes one byte.
    if (bytes == 0)
        bytes = 1;
    if (p->data == nullptr) {
        p->return_size = bytes;
        return 1;
    }
    if (p->data_bytes < bytes) {
        p->return_size = bytes;
        ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_TOO_SMALL_BUFFER);
        return 0;
    }
    unsigned char *data = static_cast<unsigned char *>(p->data);
    unsigned char fill;
    int r;
    /* Convert the needed bytes, then extend to the record's width. */
    switch (p->data_type) {
    case TSRN_PARAM_INTEGER:
        r = BN_to_signed_bytes_le_padded(val, data, (int)bytes);
        fill = negative ? 0xFF : 0x00;
        break;
    case TSRN_PARAM_UNSIGNED_INTEGER:
        r = BN_to_bytes_le_padded(val, data, (int)bytes);
        fill = 0x00;
        break;
    default:
        ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE);
        return 0;
    }
    if (r < 0) {
        ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_INTEGER_OVERFLOW);
        return 0;
    }
    // Signed -2 in a 4-byte record has bytes = 2: the conversion writes FE FF and the fill adds FF
    // FF, which keeps the value.
    memset(data + bytes, fill, p->data_bytes - bytes);
    p->return_size = p->data_bytes;
    return 1;
}

} // extern "C"
