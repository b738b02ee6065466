/* Internal services of the parameter builder (crypto/params/param_build.cc). */
#ifndef TESSARN_INTERNAL_PARAM_BUILD_H
#define TESSARN_INTERNAL_PARAM_BUILD_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 8-byte blocks needed for bytes. */
size_t tsrn_param_bytes_to_blocks(size_t bytes);

#ifdef __cplusplus
}
#endif
#endif
