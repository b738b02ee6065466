// What the files of the elliptic-curve key (ec_key.cc, ec_key_gen.cc,
// ec_key_check.cc) share.
#ifndef TESSARN_CRYPTO_EC_EC_KEY_LOCAL_H
#define TESSARN_CRYPTO_EC_EC_KEY_LOCAL_H

#include "ec_local.h"

namespace tsrn_ec_key {

// A fresh private number with the constant-time flag, grown to two words
// more than the order so that arithmetic on it keeps one width.
BIGNUM *new_private_number(const EC_GROUP *group);

// The public point is kept affine (Z = 1) from the moment it is computed or
// set, so that writing it out is a copy of its coordinates instead of a
// field inversion on every call, and its octets are kept beside it. Only
// the mutating calls do this, never a reader, so a key shared between
// threads is never written behind their back. On failure the point stays
// as it was: the same point, only slower to write.
void keep_public_affine(EC_KEY *key, BN_CTX *ctx);

// Whether the group has an order, and not zero.
bool has_order(const EC_GROUP *group);

}  // namespace tsrn_ec_key

#endif
