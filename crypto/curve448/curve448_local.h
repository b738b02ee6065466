// The generated constants and tables of the Curve448 code, one copy shared
// by the scalar and point files.
#pragma once

#include "crypto/curve448.h"

namespace tsrn_c448 {

extern const c448_scalar c448_order;
extern const c448_scalar c448_r2;
extern const c448_scalar c448_comb_offset;
extern const uint32_t c448_montgomery_factor;
extern const c448_niels c448_comb_table[80];
extern const c448_niels c448_wnaf_base_table[32];

}  // namespace tsrn_c448
