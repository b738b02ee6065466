// The portable implementation of the overflow-checked integer operations
// (long multiplication, shift-and-subtract division, limit comparisons).
#define TSRN_SAFE_MATH_PORTABLE 1
#define SAFE_MATH_SUITE SafeMathPortable
#include "safe_math_cases.h"

#ifdef TSRN_SAFE_MATH_BUILTINS
#error "the portable implementation was expected"
#endif
