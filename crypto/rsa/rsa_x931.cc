// Two further block formats of the raw operations: no padding (the input
// fills the modulus exactly) and the ANSI X9.31 signature block
// 0x6A | payload | 0xCC, or 0x6B | 0xBB... | 0xBA | payload | 0xCC.
#include <cstring>

#include "crypto/rsa.h"
#include "tessarn/err.h"

extern "C" {

int RSA_padding_add_none(unsigned char *to, int tlen, const unsigned char *from, int flen)
{
    if (flen > tlen) {
        ERR_raise(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE);
        return 0;
    }
    if (flen < tlen) {
        ERR_raise(ERR_LIB_RSA, RSA_R_DATA_TOO_SMALL_FOR_KEY_SIZE);
        return 0;
    }
    if (flen > 0)
        std::memcpy(to, from, flen);
    return 1;
}

int RSA_padding_add_X931(unsigned char *to, int tlen, const unsigned char *from, int flen)
{
    const int j = tlen - flen - 2;
    if (flen < 0 || j < 0) {
        ERR_raise(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE);
        return -1;
    }
    // Only blocks the check takes back: a payload of at least one byte in a
    // block of at least four.
    if (flen < 1 || tlen < 4) {
        ERR_raise(ERR_LIB_RSA, RSA_R_DATA_TOO_SMALL);
        return -1;
    }
    unsigned char *p = to;
    if (j == 0) {
        *p++ = 0x6A;
    } else {
        *p++ = 0x6B;
        if (j > 1) {
            std::memset(p, 0xBB, j - 1);
            p += j - 1;
        }
        *p++ = 0xBA;
    }
    if (flen > 0)
        std::memcpy(p, from, flen);
    p[flen] = 0xCC;
    return 1;
}

int RSA_padding_check_X931(unsigned char *to, int tlen, const unsigned char *from, int flen,
                           int num)
{
    if (flen != num || flen < 1 || (from[0] != 0x6A && from[0] != 0x6B)) {
        ERR_raise(ERR_LIB_RSA, RSA_R_INVALID_HEADER);
        return -1;
    }
    if (flen < 4) {
        ERR_raise(ERR_LIB_RSA, RSA_R_INVALID_PADDING);
        return -1;
    }
    int start = 1;
    if (from[0] == 0x6B) {
        // Zero or more 0xBB, then the 0xBA that every padded block carries:
        // the same pad lengths RSA_padding_add_X931 writes.
        int i = 1;
        for (; i <= flen - 3; i++) {
            if (from[i] == 0xBA)
                break;
            if (from[i] != 0xBB) {
                ERR_raise(ERR_LIB_RSA, RSA_R_INVALID_PADDING);
                return -1;
            }
        }
        if (i > flen - 3) {
            ERR_raise(ERR_LIB_RSA, RSA_R_INVALID_PADDING);
            return -1;
        }
        start = i + 1;
    }
    const int plen = flen - 1 - start;
    if (from[flen - 1] != 0xCC) {
        ERR_raise(ERR_LIB_RSA, RSA_R_INVALID_TRAILER);
        return -1;
    }
    if (plen > tlen) {
        ERR_raise(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE);
        return -1;
    }
    if (plen > 0)
        std::memcpy(to, from + start, plen);
    return plen;
}

int RSA_X931_digest_code(int nid)
{
    switch (nid) {
    case TSRN_NID_SHA1:
        return 0x33;
    case TSRN_NID_SHA256:
        return 0x34;
    case TSRN_NID_SHA512:
        return 0x35;
    case TSRN_NID_SHA384:
        return 0x36;
    default:
        return -1;
    }
}

}  // extern "C"
