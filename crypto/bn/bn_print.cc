// Hexadecimal printing of a big number to a BIO, one character per write.
#include "crypto/bn.h"
#include "tessarn/bio.h"
#include "tessarn/bn.h"
#include "internal/str.h"

namespace {

// Writes an optional minus sign, then the hex digits from the highest word down, and returns 0 at
// the first failed write, by which time earlier characters may already be out.
bool put(BIO *bio, char c)
{
    return BIO_write(bio, &c, 1) == 1;
}

}  // namespace

extern "C" int BN_print_hex(BIO *bio, const BIGNUM *bn)
{
    if (BN_test_negative(bn) && !put(bio, '-'))
        return 0;
    // Leading zeros are skipped but inner ones kept: 0x0105 prints as 105.
    bool started = false;
    for (int i = bn->top - 1; i >= 0; i--) {
        for (int shift = BN_BITS2 - 4; shift >= 0; shift -= 4) {
            unsigned int v = (unsigned int)((bn->words[i] >> shift) & 0xf);
            if (!started && v == 0)
                continue;
            started = true;
            if (!put(bio, tsrn_hex_char(v)))
                return 0;
        }
    }
    if (!started && !put(bio, '0'))
        return 0;
    return 1;
}
