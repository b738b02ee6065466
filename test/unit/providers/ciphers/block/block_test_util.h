// Helpers of the ARIA, Camellia, SM4 and triple-DES provider tests: the
// provider cipher helpers, and libgcrypt and Botan as references.
#pragma once

#include <botan/ffi.h>

#include <random>

#include "../../../crypto/block_cipher_test_util.h"
#include "../cipher_test_util.h"

namespace block_test {

using namespace cipher_test;

using bc_test::gcry;
using bc_test::random_bytes;

// Owns one fetched cipher for the length of a scope, so it is released even when an ASSERT leaves
// the test early. Copying is deleted because two owners would release the same reference twice.
struct Fetched {
    EVP_CIPHER *c;
    explicit Fetched(const std::string &name) : c(EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr))
    {
        // A failed fetch is recorded but does not stop the test; c is then null.
        EXPECT_NE(nullptr, c) << name;
    }
    ~Fetched() { EVP_CIPHER_free(c); }
    Fetched(const Fetched &) = delete;
};

// Botan's result over a whole message ("ARIA-128/CBC/NoPadding", ...;
// "ARIA-128/ECB" runs the block cipher on each block).
inline Bytes botan(const std::string &mode, const Bytes &key, const Bytes &iv, const Bytes &in, bool enc)
{
    // The length check keeps the unsigned subtraction from wrapping and leaves a non-empty cipher
    // name: "ARIA-128/ECB" becomes "ARIA-128".
    if (mode.size() > 4 && mode.compare(mode.size() - 4, 4, "/ECB") == 0) {
        botan_block_cipher_t bc = nullptr;
        EXPECT_EQ(0, botan_block_cipher_init(&bc, mode.substr(0, mode.size() - 4).c_str())) << mode;
        if (bc == nullptr)
            return {};
        EXPECT_EQ(0, botan_block_cipher_set_key(bc, key.data(), key.size()));
        Bytes out(in.size());
        // Assumes 16-byte blocks and whole-block input, so 80 bytes give 5 blocks.
        const size_t blocks = in.size() / 16;
        EXPECT_EQ(0, enc ? botan_block_cipher_encrypt_blocks(bc, in.data(), out.data(), blocks)
                         : botan_block_cipher_decrypt_blocks(bc, in.data(), out.data(), blocks));
        botan_block_cipher_destroy(bc);
        return out;
    }
    botan_cipher_t c = nullptr;
    EXPECT_EQ(0, botan_cipher_init(&c, mode.c_str(), enc ? BOTAN_CIPHER_INIT_FLAG_ENCRYPT
                                                         : BOTAN_CIPHER_INIT_FLAG_DECRYPT))
        << mode;
    if (c == nullptr)
        return {};
    EXPECT_EQ(0, botan_cipher_set_key(c, key.data(), key.size()));
    EXPECT_EQ(0, botan_cipher_start(c, iv.data(), iv.size()));
    // Leaves a block of spare room; the resize below cuts the result to what was written.
    Bytes out(in.size() + 16);
    size_t written = 0, consumed = 0;
    // The final flag makes this one call process and finish the whole message.
    EXPECT_EQ(0, botan_cipher_update(c, BOTAN_CIPHER_UPDATE_FLAG_FINAL, out.data(), out.size(), &written,
                                     in.data(), in.size(), &consumed));
    botan_cipher_destroy(c);
    out.resize(written);
    return out;
}

} // namespace block_test
