// Helpers of the CBC/CTR/OFB/CFB and XTS tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <tessarn/aes.h>

#include "../../aes/aes_test_util.h"
#include "crypto/modes.h"

namespace modes_test {

using aes_test::Bytes;
using aes_test::hex;
using aes_test::random_bytes;
using aes_test::to_hex;

// The untyped key must point to an AES_KEY from AES_set_encrypt_key; XTS also uses this for the
// tweak when decrypting.
inline void aes_enc(const unsigned char in[16], unsigned char out[16], const void *key)
{
    AES_encrypt_block(in, out, static_cast<const AES_KEY *>(key));
}

// Needs the schedule from AES_set_decrypt_key, which the cast cannot check, so XtsKey::ctx
// switches key and function together.
inline void aes_dec(const unsigned char in[16], unsigned char out[16], const void *key)
{
    AES_decrypt_block(in, out, static_cast<const AES_KEY *>(key));
}

} // namespace modes_test
