// The constant data of the Curve448 code, written by the table generator
// (scripts/ecx_tables); curve448_local.h gives it external linkage.

#include "curve448_local.h"

namespace tsrn_c448 {

#include "curve448_tables.inc"

}  // namespace tsrn_c448
