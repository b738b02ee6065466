// Private declarations shared by the files of the big-number library.
#pragma once

#include "crypto/bn.h"

extern "C" {

// Processor variants (MULX and ADX); usable when the capability vector
// reports both extensions. Same contracts as the portable routines.
int tsrn_bn_mulx_usable(void);
void tsrn_bn_mul_schoolbook_mulx(BN_ULONG *r, const BN_ULONG *a, int na, const BN_ULONG *b,
                                 int nb);
BN_ULONG tsrn_bn_words_mul_mulx(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG w);
BN_ULONG tsrn_bn_words_mul_add_mulx(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG w);
BN_ULONG tsrn_bn_words_mul_sub_mulx(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG w);
void tsrn_bn_comba_mul4_mulx(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b);
void tsrn_bn_comba_mul8_mulx(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b);
void tsrn_bn_comba_sqr4_mulx(BN_ULONG *r, const BN_ULONG *a);
void tsrn_bn_comba_sqr8_mulx(BN_ULONG *r, const BN_ULONG *a);
}

#include "crypto/bn_rsaz.h"
