// The byte XOR helper: separate buffers, output over either input, and
// partly overlapping buffers, which must behave as a forward byte loop.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "crypto/xor_bytes.h"

namespace {

using Bytes = std::vector<unsigned char>;

TEST(XorBytes, AliasingAndOverlap)
{
    std::mt19937 rng(1);
    for (size_t len = 0; len <= 200; len += (len < 80 ? 1 : 37)) {
        SCOPED_TRACE(len);
        Bytes a(len + 32), b(len + 32);
        for (auto &x : a)
            x = (unsigned char)rng();
        for (auto &x : b)
            x = (unsigned char)rng();
        Bytes want(len);
        for (size_t i = 0; i < len; i++)
            want[i] = a[i] ^ b[i];

        Bytes out(len + 1, 0xcc);
        tsrn_cipher_xor_bytes(a.data(), b.data(), len, out.data());
        EXPECT_EQ(want, Bytes(out.begin(), out.begin() + len));
        EXPECT_EQ(0xcc, out[len]); // nothing past the end

        Bytes x = a;
        tsrn_cipher_xor_bytes(x.data(), b.data(), len, x.data());
        EXPECT_EQ(want, Bytes(x.begin(), x.begin() + len));
        x = b;
        tsrn_cipher_xor_bytes(a.data(), x.data(), len, x.data());
        EXPECT_EQ(want, Bytes(x.begin(), x.begin() + len));

        // Output shifted over the first input (which starts at byte 16),
        // both ways.
        for (int shift : {-9, -1, 1, 9}) {
            Bytes buf = a, ref = a;
            const size_t o = 16 + shift;
            for (size_t i = 0; i < len; i++)
                ref[o + i] = ref[16 + i] ^ b[i];
            tsrn_cipher_xor_bytes(buf.data() + 16, b.data(), len, buf.data() + o);
            EXPECT_EQ(ref, buf) << "shift " << shift;
        }
    }
}

} // namespace
