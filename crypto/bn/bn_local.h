// Private declarations shared by the files of the big-number library.
#pragma once

#include "crypto/bn.h"

extern "C" {

// Processor variants of the schoolbook product (MULX and ADX); usable when
// the capability vector reports both extensions.
int tsrn_bn_mulx_usable(void);
void tsrn_bn_mul_schoolbook_mulx(BN_ULONG *r, const BN_ULONG *a, int na, const BN_ULONG *b,
                                 int nb);

}
