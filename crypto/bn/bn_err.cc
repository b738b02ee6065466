// Texts of the big-number reason codes.
#include "crypto/bn.h"
#include <tessarn/err.h>

namespace {

// Maps the big-number reason codes to readable texts and registers them with the error library.
// Each entry's key packs the library number with the reason, so equal reason values of other
// libraries stay distinct.
#define BN_REASON(r, text) {ERR_PACK(ERR_LIB_BN, 0, r), text}

// A new reason code needs its line before the closing zero entry, which marks the end of the
// table.
const ERR_STRING_DATA kBnReasons[] = {
    BN_REASON(BN_R_ARG2_LT_ARG3, "arg2 lt arg3"),
    BN_REASON(BN_R_BAD_RECIPROCAL, "bad reciprocal"),
    BN_REASON(BN_R_CALLED_WITH_EVEN_MODULUS, "called with even modulus"),
    BN_REASON(BN_R_DIV_BY_ZERO, "div by zero"),
    BN_REASON(BN_R_EXPAND_ON_STATIC_BIGNUM_DATA, "expand on static bignum data"),
    BN_REASON(BN_R_INVALID_LENGTH, "invalid length"),
    BN_REASON(BN_R_NOT_INITIALIZED, "not initialized"),
    BN_REASON(BN_R_NO_INVERSE, "no inverse"),
    BN_REASON(BN_R_TOO_MANY_TEMPORARY_VARIABLES, "too many temporary variables"),
    BN_REASON(BN_R_INPUT_NOT_REDUCED, "input not reduced"),
    BN_REASON(BN_R_NOT_A_SQUARE, "not a square"),
    BN_REASON(BN_R_P_IS_NOT_PRIME, "p is not prime"),
    BN_REASON(BN_R_TOO_MANY_ITERATIONS, "too many iterations"),
    BN_REASON(BN_R_BIGNUM_TOO_LONG, "bignum too long"),
    BN_REASON(BN_R_INVALID_RANGE, "invalid range"),
    BN_REASON(BN_R_NO_SOLUTION, "no solution"),
    BN_REASON(BN_R_PRIVATE_KEY_TOO_LARGE, "private key too large"),
    BN_REASON(BN_R_BITS_TOO_SMALL, "bits too small"),
    BN_REASON(BN_R_INVALID_SHIFT, "invalid shift"),
    BN_REASON(BN_R_NO_SUITABLE_DIGEST, "no suitable digest"),
    BN_REASON(BN_R_NO_PRIME_CANDIDATE, "no prime candidate"),
    {0, nullptr},
};

} // namespace

// Returns the loader's result unchanged. The table is passed without a length, so the loader
// depends on the zero entry to stop.
extern "C" int tsrn_err_load_BN_strings(void)
{
    return ERR_load_strings_const(kBnReasons);
}
