// Helpers of the constant-time checks: owning wrappers and the valgrind
// marks that make a secret undefined (and defined again for the checks).
#pragma once

#include <valgrind/memcheck.h>

#include <cstddef>
#include <memory>

#include "crypto/bn.h"

namespace bnct_test {

struct BnFree {
    void operator()(BIGNUM *b) const { BN_release(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

inline void secret(const void *p, size_t n)
{
    VALGRIND_MAKE_MEM_UNDEFINED(p, n);
}
inline void declassify(const void *p, size_t n)
{
    VALGRIND_MAKE_MEM_DEFINED(p, n);
}
inline void secret_words(const BIGNUM *b)
{
    secret(b->words, (size_t)b->allocated * sizeof(BN_ULONG));
}
inline void declassify_bn(const BIGNUM *b)
{
    declassify(b, sizeof(*b));
    declassify(b->words, (size_t)b->allocated * sizeof(BN_ULONG));
}

} // namespace bnct_test
