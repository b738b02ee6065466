// Constant-time check of the TLS CBC record checks: the decrypted record's
// bytes (and so its padding length and MAC position) and the data length
// handed to the record HMAC are marked undefined for the memory checker,
// which reports any branch or memory address derived from them.
#include <gtest/gtest.h>
#include <valgrind/memcheck.h>

#include <vector>

#include "crypto/tls_cbc.h"
#include "tessarn/crypto.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Data and MAC are both filled with 0x5a, followed by pad + 1 bytes of value pad, the last being
// the length byte.
Bytes record(size_t data, size_t mac_size, size_t pad)
{
    Bytes r(data + mac_size, 0x5a);
    r.insert(r.end(), pad + 1, (unsigned char)pad);
    return r;
}

TEST(TlsCbcConstantTime, PaddingRemovalAndMacExtraction)
{
    for (size_t mac_size : {size_t{20}, size_t{32}, size_t{48}}) {
        for (size_t pad : {size_t{0}, size_t{7}, size_t{200}}) {
            for (bool corrupt : {false, true}) {
                // The total is 334 bytes in every round, for example 306 + 20 + 8 for a MAC of 20
                // and pad 7, so only the hidden contents vary.
                Bytes r = record(333 - mac_size - pad, mac_size, pad);
                if (corrupt)
                    r[r.size() - 1 - pad / 2] ^= 0x40;
                // Done after the record is built and altered. The size stays defined, as it is
                // public.
                VALGRIND_MAKE_MEM_UNDEFINED(r.data(), r.size());
                size_t len = r.size();
                unsigned char *mac = nullptr;
                int alloced = 0;
                const int ok = cbc_unpad_and_extract_mac(&len, r.size(), r.data(), &mac, &alloced,
                                                         16, mac_size, 0, nullptr);
                // The new length comes from hidden bytes, so it must be marked defined before the
                // test may branch on it. The return value is not marked: with a MAC present it
                // must not depend on the padding.
                VALGRIND_MAKE_MEM_DEFINED(&len, sizeof(len));
                ASSERT_EQ(ok, 1);
                VALGRIND_MAKE_MEM_DEFINED(mac, mac_size);
                if (!corrupt) {
                    EXPECT_EQ(len, 333 - mac_size - pad);
                    EXPECT_EQ(Bytes(mac, mac + mac_size), Bytes(mac_size, 0x5a));
                }
                TSRN_free(mac);
            }
        }
    }
}

TEST(TlsCbcConstantTime, RecordHmacOverSecretDataLength)
{
    // The remaining ten bytes are zero.
    const unsigned char header[13] = {1, 2, 3};
    const Bytes key(32, 0x0b);
    for (const char *digest : {"MD5", "SHA1", "SHA2-256", "SHA2-384"}) {
        for (size_t data_size : {size_t{100}, size_t{180}, size_t{230}}) {
            Bytes rec(300, 0x61);
            VALGRIND_MAKE_MEM_UNDEFINED(rec.data(), rec.size());
            // All three lengths fit a 300-byte record: even with a 48-byte MAC, 251 bytes of data
            // are possible.
            size_t secret_len = data_size;
            VALGRIND_MAKE_MEM_UNDEFINED(&secret_len, sizeof(secret_len));
            unsigned char out[64];
            size_t outlen = 0;
            const int ok = cbc_const_time_hmac(digest, out, &outlen, header, rec.data(), secret_len,
                                               rec.size(), key.data(), key.size());
            // The result depends on hidden input and is released here, whereas ok is tested
            // unmarked and so has to come from public values alone.
            VALGRIND_MAKE_MEM_DEFINED(out, sizeof(out));
            EXPECT_EQ(ok, 1) << digest;
        }
    }
}

}  // namespace
