// The portable bit-sliced set against the table-driven one: key records
// byte for byte, and CBC, CTR and XTS over every length up to 1 KiB at odd
// buffer offsets, in place and in split calls.
#include <gtest/gtest.h>

#include <cstring>

#include "aes_test_util.h"

using namespace aes_test;

namespace {

const TSRN_AES_IMPL &C = tsrn_aes_impl_ct64;
const TSRN_AES_IMPL &T = tsrn_aes_impl_table;

std::string record_hex(const AES_KEY &k)
{
    return std::to_string(k.rounds) + ":" +
           to_hex(reinterpret_cast<const uint8_t *>(k.round_keys), 16 * (size_t)(k.rounds + 1));
}

// The constant-time key setups write the table-driven records, so either
// family's routines take either family's records.
TEST(AesCt64, KeyRecordsMatchTableRecords)
{
    std::mt19937_64 rng(31);
    for (int trial = 0; trial < 50; trial++) {
        for (int bits : {128, 192, 256}) {
            const Bytes key = random_bytes(rng, 32);
            AES_KEY t, c;
            std::memset(&c, 0xa5, sizeof(c));
            ASSERT_EQ(0, AES_set_encrypt_key(key.data(), bits, &t));
            ASSERT_EQ(0, ct64_aes_set_encrypt_key(key.data(), bits, &c));
            ASSERT_EQ(record_hex(t), record_hex(c)) << bits;
            ASSERT_EQ(0, AES_set_decrypt_key(key.data(), bits, &t));
            ASSERT_EQ(0, ct64_aes_set_decrypt_key(key.data(), bits, &c));
            ASSERT_EQ(record_hex(t), record_hex(c)) << bits;
        }
    }
}

// A buffer whose data starts off a 16-byte boundary.
struct Unaligned {
    Bytes store;
    size_t off;
    Unaligned(const Bytes &b, size_t o) : store(b.size() + 32, 0xee), off(o)
    {
        std::copy(b.begin(), b.end(), store.begin() + (long)off);
    }
    uint8_t *data() { return store.data() + off; }
    Bytes bytes(size_t n) const { return Bytes(store.begin() + (long)off, store.begin() + (long)(off + n)); }
    // Nothing written past the first n bytes.
    bool tail_untouched(size_t n) const
    {
        for (size_t i = off + n; i < store.size(); i++)
            if (store[i] != 0xee)
                return false;
        return true;
    }
};

void add_counter(Bytes &iv, uint32_t k)
{
    uint32_t n = (uint32_t)iv[12] << 24 | (uint32_t)iv[13] << 16 | (uint32_t)iv[14] << 8 | iv[15];
    n += k;
    for (int i = 0; i < 4; i++)
        iv[15 - i] = (uint8_t)(n >> (8 * i));
}

class AesCt64Lengths : public ::testing::TestWithParam<int> {};

TEST_P(AesCt64Lengths, AgainstTableSet)
{
    const int bits = GetParam();
    std::mt19937_64 rng(1000 + bits);
    const Bytes key = random_bytes(rng, 64);
    AES_KEY ek, dk, tk;
    ASSERT_EQ(0, C.bulk_set_encrypt_key(key.data(), bits, &ek));
    ASSERT_EQ(0, C.bulk_set_decrypt_key(key.data(), bits, &dk));
    ASSERT_EQ(0, C.bulk_set_encrypt_key(key.data() + 32, bits, &tk));

    for (size_t len = 0; len <= 1024; len++) {
        SCOPED_TRACE(testing::Message() << bits << " bits, " << len << " bytes");
        const size_t whole = len / 16 * 16, blocks = len / 16;
        const Bytes pt = random_bytes(rng, len), iv = random_bytes(rng, 16);
        const size_t off_in = 1 + len % 15, off_out = 15 - len % 13;

        // References from the table-driven set, whole blocks only.
        Bytes cbc(whole), dec(whole), ctr(whole), ivc = iv;
        T.cbc_enc(pt.data(), cbc.data(), whole, &ek, ivc.data(), 1);
        const Bytes cbc_iv = ivc;
        ivc = iv;
        T.cbc_dec(pt.data(), dec.data(), whole, &dk, ivc.data(), 0);
        T.ctr32(pt.data(), ctr.data(), blocks, &ek, iv.data());

        // Out of place at odd offsets; the trailing partial block is left
        // alone and nothing past the whole blocks is written.
        Unaligned in(pt, off_in), out(Bytes(len, 0xee), off_out);
        ivc = iv;
        C.cbc_enc(in.data(), out.data(), len, &ek, ivc.data(), 1);
        ASSERT_EQ(cbc, out.bytes(whole));
        ASSERT_EQ(cbc_iv, ivc);
        ASSERT_TRUE(out.tail_untouched(whole));
        ivc = iv;
        C.cbc_dec(in.data(), out.data(), len, &dk, ivc.data(), 0);
        ASSERT_EQ(dec, out.bytes(whole));
        ASSERT_EQ(blocks ? Bytes(pt.begin() + (long)whole - 16, pt.begin() + (long)whole) : iv, ivc);
        C.ctr32(in.data(), out.data(), blocks, &ek, iv.data());
        ASSERT_EQ(ctr, out.bytes(whole));
        ASSERT_TRUE(out.tail_untouched(whole));

        // In place.
        Unaligned buf(pt, off_in);
        ivc = iv;
        C.cbc_enc(buf.data(), buf.data(), whole, &ek, ivc.data(), 1);
        ASSERT_EQ(cbc, buf.bytes(whole));
        ivc = iv;
        C.cbc_dec(buf.data(), buf.data(), whole, &dk, ivc.data(), 0);
        ASSERT_EQ(Bytes(pt.begin(), pt.begin() + (long)whole), buf.bytes(whole));
        C.ctr32(buf.data(), buf.data(), blocks, &ek, iv.data());
        ASSERT_EQ(ctr, buf.bytes(whole));

        // Two calls, the chaining value or counter carried over.
        if (blocks >= 2) {
            const size_t cut = 1 + rng() % (blocks - 1);
            ivc = iv;
            C.cbc_enc(in.data(), out.data(), 16 * cut, &ek, ivc.data(), 1);
            C.cbc_enc(in.data() + 16 * cut, out.data() + 16 * cut, whole - 16 * cut, &ek, ivc.data(), 1);
            ASSERT_EQ(cbc, out.bytes(whole));
            ivc = iv;
            C.cbc_dec(in.data(), out.data(), 16 * cut, &dk, ivc.data(), 0);
            C.cbc_dec(in.data() + 16 * cut, out.data() + 16 * cut, whole - 16 * cut, &dk, ivc.data(), 0);
            ASSERT_EQ(dec, out.bytes(whole));
            Bytes c2 = iv;
            C.ctr32(in.data(), out.data(), cut, &ek, c2.data());
            add_counter(c2, (uint32_t)cut);
            C.ctr32(in.data() + 16 * cut, out.data() + 16 * cut, blocks - cut, &ek, c2.data());
            ASSERT_EQ(ctr, out.bytes(whole));
        }

        // XTS, ciphertext stealing on every partial length; shorter inputs
        // are left alone.
        Bytes xct(len), xback(len);
        T.xts_enc(pt.data(), xct.data(), len, &ek, &tk, iv.data());
        C.xts_enc(in.data(), out.data(), len, &ek, &tk, iv.data());
        if (len < 16) {
            ASSERT_TRUE(out.tail_untouched(0));
            continue;
        }
        ASSERT_EQ(xct, out.bytes(len));
        ASSERT_TRUE(out.tail_untouched(len));
        Unaligned xin(xct, off_in);
        C.xts_dec(xin.data(), xin.data(), len, &dk, &tk, iv.data());
        ASSERT_EQ(pt, xin.bytes(len));
        C.xts_enc(xin.data(), xin.data(), len, &ek, &tk, iv.data());
        ASSERT_EQ(xct, xin.bytes(len));
    }
}

INSTANTIATE_TEST_SUITE_P(KeySizes, AesCt64Lengths, ::testing::Values(128, 192, 256));

} // namespace
