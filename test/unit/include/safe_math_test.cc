// The overflow-checked integer operations on the compiler's built-ins.
#define SAFE_MATH_SUITE SafeMathBuiltins
#include "safe_math_cases.h"

#ifndef TSRN_SAFE_MATH_BUILTINS
#error "the built-in implementation was expected"
#endif

#undef SAFE_MATH_SUITE
