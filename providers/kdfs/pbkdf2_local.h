// PBKDF2 over the built-in SHA-1 and SHA-2 compression functions.
#ifndef TESSARN_PROVIDERS_KDFS_PBKDF2_LOCAL_H
#define TESSARN_PROVIDERS_KDFS_PBKDF2_LOCAL_H

#include <cstddef>
#include <cstdint>

#include "tessarn/evp.h"

// Derives keylen bytes of PBKDF2-HMAC-md when md is one of the default
// provider's SHA-1 / SHA-2 digests: 1 or 0. Answers -1 (nothing done) for
// any other digest, which then takes the generic HMAC road.
int tsrn_pbkdf2_fast(const EVP_MD *md, const unsigned char *pass, size_t passlen,
                     const unsigned char *salt, size_t saltlen, uint64_t iter, unsigned char *out,
                     size_t keylen);

#endif
