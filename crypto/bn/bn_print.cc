// Hexadecimal printing of a big number to a BIO, one character per write.
#include "crypto/bn.h"
#include "tessarn/bio.h"
#include "tessarn/bn.h"

namespace {

bool put(BIO *bio, char c)
{
    return BIO_write(bio, &c, 1) == 1;
}

}  // namespace

extern "C" int BN_print_hex(BIO *bio, const BIGNUM *bn)
{
    static const char digits[] = "0123456789ABCDEF";
    if (BN_test_negative(bn) && !put(bio, '-'))
        return 0;
    bool started = false;
    for (int i = bn->top - 1; i >= 0; i--) {
        for (int shift = BN_BITS2 - 4; shift >= 0; shift -= 4) {
            unsigned int v = (unsigned int)((bn->words[i] >> shift) & 0xf);
            if (!started && v == 0)
                continue;
            started = true;
            if (!put(bio, digits[v]))
                return 0;
        }
    }
    if (!started && !put(bio, '0'))
        return 0;
    return 1;
}
