/*
 * A region of a source file compiled for extra processor features: every
 * function declared between TSRN_TARGET_REGION_BEGIN("avx2") and
 * TSRN_TARGET_REGION_END gets that target, with g++ and with clang.
 */
#ifndef TSRN_INTERNAL_TARGET_REGION_H
#define TSRN_INTERNAL_TARGET_REGION_H

#define TSRN_PRAGMA(x) _Pragma(#x)
#if defined(__clang__)
#define TSRN_TARGET_REGION_BEGIN(features) \
    TSRN_PRAGMA(clang attribute push(__attribute__((target(features))), apply_to = function))
#define TSRN_TARGET_REGION_END TSRN_PRAGMA(clang attribute pop)
#else
#define TSRN_TARGET_REGION_BEGIN(features) TSRN_PRAGMA(GCC push_options) TSRN_PRAGMA(GCC target(features))
#define TSRN_TARGET_REGION_END TSRN_PRAGMA(GCC pop_options)
#endif

#endif
