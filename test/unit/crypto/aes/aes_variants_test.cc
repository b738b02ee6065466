// Every processor variant, forced by clearing capability bits, against the
// portable block routines: all lengths, in place, split calls, and buffers
// that end at an inaccessible page.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "aes_test_util.h"
#include "guard_page.h"

using namespace aes_test;

namespace {

// One row of the test table. SetUp() asks runnable before it applies force, so the question is
// answered from the processor's own capability bits and not from the reduced set.
struct Variant {
    const char *name;
    const char *expect; // name of the routine set tsrn_aes_select() must give
    std::function<bool()> runnable;
    std::function<void(TsrnCapScope &)> force;
    const TSRN_AES_IMPL *fixed = nullptr; // run this set instead of the selected one
};

// Each row clears just the bits that steer selection or a routine's inner choice. Clearing word 1
// bit 25 moves selection from "aesni" to "ssse3", and clearing bit 9 as well moves it on to
// "ct64". The other AES-NI rows keep bit 25, so the same set is selected but takes different paths
// inside.
std::vector<Variant> aes_variants()
{
    return {
        {"aesni", "aesni", has_aesni, [](TsrnCapScope &) {}},
        {"aesni_keygenassist", "aesni", has_aesni, [](TsrnCapScope &s) { s.clear(1, 28); }},
        {"aesni_no_vaes", "aesni", has_aesni, [](TsrnCapScope &s) { s.clear(3, 9); }},
        {"aesni_vaes256", "aesni", has_aesni, [](TsrnCapScope &s) { s.clear(2, 16); }},
        {"aesni_six_wide", "aesni", [] { return has_aesni() && tsrn_cap_movbe(); },
         [](TsrnCapScope &s) { s.clear(1, 26); s.clear(3, 9); }},
        {"ssse3", "ssse3", has_ssse3, [](TsrnCapScope &s) { s.clear(1, 25); }},
        {"ct64", "ct64", always, [](TsrnCapScope &s) { s.clear(1, 25); s.clear(1, 9); }},
        // The table-driven set is no longer selected; its CBC routine has a
        // compact and a full-table path chosen by the hyper-threading bit.
        {"table_compact", "ct64", always,
         [](TsrnCapScope &s) { s.clear(1, 25); s.clear(1, 9); set_bit(s, 0, 28); }, &tsrn_aes_impl_table},
        {"table_full", "ct64", always, [](TsrnCapScope &s) { s.clear(1, 25); s.clear(1, 9); s.clear(0, 28); },
         &tsrn_aes_impl_table},
    };
}

// Reference chains built on the portable single-block routines.
struct Reference {
    // Filled by the portable key setup and not by the set under test, so a wrong schedule there
    // cannot also distort the expected values. Counter mode needs only ek, since it encrypts
    // counters in both directions.
    AES_KEY ek, dk;
    Reference(const uint8_t *key, int bits)
    {
        AES_set_encrypt_key(key, bits, &ek);
        AES_set_decrypt_key(key, bits, &dk);
    }
    // The input length must be a multiple of 16, because the inner loop reads a full block at each
    // step. The same holds for the two methods below.
    Bytes cbc_enc(const Bytes &in, const uint8_t *iv) const
    {
        Bytes out(in.size());
        uint8_t c[16];
        std::memcpy(c, iv, 16);
        for (size_t o = 0; o < in.size(); o += 16) {
            for (int i = 0; i < 16; i++)
                c[i] ^= in[o + i];
            // Encrypting c onto itself leaves the ciphertext block in c, which is then the
            // chaining value for the next pass.
            AES_encrypt_block(c, c, &ek);
            std::memcpy(&out[o], c, 16);
        }
        return out;
    }
    Bytes cbc_dec(const Bytes &in, const uint8_t *iv) const
    {
        Bytes out(in.size());
        for (size_t o = 0; o < in.size(); o += 16) {
            AES_decrypt_block(&in[o], &out[o], &dk);
            // Each block is XORed with the ciphertext block before it, or with the IV for the
            // first. The lookup reads the input, which stays intact because the output is a
            // separate buffer.
            const uint8_t *prev = o ? &in[o - 16] : iv;
            for (int i = 0; i < 16; i++)
                out[o + i] ^= prev[i];
        }
        return out;
    }
    Bytes ctr(const Bytes &in, const uint8_t *iv) const
    {
        Bytes out(in.size());
        uint8_t c[16], ks[16];
        std::memcpy(c, iv, 16);
        // Only the last four bytes count, as a big-endian 32-bit number. Unsigned arithmetic wraps
        // 0xffffffff to 0 and no carry reaches byte 11, which is the behaviour expected of the
        // ctr32 routines.
        uint32_t n = (uint32_t)c[12] << 24 | (uint32_t)c[13] << 16 | (uint32_t)c[14] << 8 | c[15];
        for (size_t o = 0; o < in.size(); o += 16, n++) {
            c[12] = (uint8_t)(n >> 24);
            c[13] = (uint8_t)(n >> 16);
            c[14] = (uint8_t)(n >> 8);
            c[15] = (uint8_t)n;
            AES_encrypt_block(c, ks, &ek);
            for (int i = 0; i < 16; i++)
                out[o + i] = in[o + i] ^ ks[i];
        }
        return out;
    }
};

// Moves a counter block on by k blocks with the same 32-bit wrap as Reference::ctr: 0xfffffff0
// plus 20 gives 0x00000004, and bytes 0 to 11 stay as they were.
void add_counter(uint8_t *iv, uint32_t k)
{
    uint32_t n = (uint32_t)iv[12] << 24 | (uint32_t)iv[13] << 16 | (uint32_t)iv[14] << 8 | iv[15];
    n += k;
    iv[12] = (uint8_t)(n >> 24);
    iv[13] = (uint8_t)(n >> 16);
    iv[14] = (uint8_t)(n >> 8);
    iv[15] = (uint8_t)n;
}

class AesVariant : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override
    {
        // A skip or a failed assertion here also keeps the test body from running, so the bodies
        // can use impl_ without a null check.
        if (!GetParam().runnable())
            GTEST_SKIP() << "processor lacks the instructions";
        // The bits must be changed before tsrn_aes_select() runs, since the expected name depends
        // on the reduced capability vector.
        GetParam().force(scope_);
        impl_ = tsrn_aes_select();
        ASSERT_STREQ(GetParam().expect, impl_->name);
        // The selected name is checked first even for rows with a fixed set. Those rows then swap
        // in their own set, which selection would not return.
        if (GetParam().fixed != nullptr)
            impl_ = GetParam().fixed;
    }
    // A member and not a local of SetUp(), so the scope lives through the test body, where
    // routines may still choose a path by capability bits.
    TsrnCapScope scope_;
    const TSRN_AES_IMPL *impl_ = nullptr;
};

TEST_P(AesVariant, AllLengthsInPlaceAndSplit)
{
    const TSRN_AES_IMPL &I = *impl_;
    std::mt19937_64 rng(1234);
    for (int bits : {128, 192, 256}) {
        // The key is always 32 bytes long, and the shorter sizes use its first 16 or 24 bytes.
        Bytes key = random_bytes(rng, 32), iv = random_bytes(rng, 16);
        // The counter starts at 0xfffffff0, so block 15 uses 0xffffffff and block 16 uses 0. Runs
        // of 17 blocks or more therefore cross the wrap.
        iv[12] = 0xff; // counter wraps inside the longer runs
        iv[13] = 0xff;
        iv[14] = 0xff;
        iv[15] = 0xf0;
        Reference ref(key.data(), bits);
        // Four records, because the bulk setup may choose another schedule form than the plain
        // one. Here ek serves encrypt and cbc_enc, dk serves decrypt, bek serves ctr32 and bdk
        // serves cbc_dec. Swapping them could give a routine a layout it does not understand.
        AES_KEY ek, dk, bek, bdk;
        ASSERT_EQ(0, I.set_encrypt_key(key.data(), bits, &ek));
        ASSERT_EQ(0, I.set_decrypt_key(key.data(), bits, &dk));
        ASSERT_EQ(0, I.bulk_set_encrypt_key(key.data(), bits, &bek));
        ASSERT_EQ(0, I.bulk_set_decrypt_key(key.data(), bits, &bdk));
        // Running each count from 1 to 70 takes wide loops through their full passes as well as
        // the different remainders left after them.
        for (size_t blocks = 1; blocks <= 70; blocks++) {
            SCOPED_TRACE(testing::Message() << bits << " bits, " << blocks << " blocks");
            const size_t len = 16 * blocks;
            Bytes pt = random_bytes(rng, len);
            const Bytes want_cbc = ref.cbc_enc(pt, iv.data());
            // Random plaintext serves as ciphertext here. Any 16 bytes are a valid block to
            // decrypt and no padding is involved, so the result is well defined.
            const Bytes want_dec = ref.cbc_dec(pt, iv.data());
            const Bytes want_ctr = ref.ctr(pt, iv.data());

            // Out of place.
            Bytes out(len), ivc = iv;
            // The CBC routines write the next chaining value back into the IV, so each call gets a
            // fresh copy. After encryption that value is the last ciphertext block, and after
            // decryption it is the last input block.
            I.cbc_enc(pt.data(), out.data(), len, &ek, ivc.data(), 1);
            ASSERT_EQ(want_cbc, out);
            ASSERT_EQ(Bytes(want_cbc.end() - 16, want_cbc.end()), ivc);
            ivc = iv;
            I.cbc_dec(pt.data(), out.data(), len, &bdk, ivc.data(), 0);
            ASSERT_EQ(want_dec, out);
            ASSERT_EQ(Bytes(pt.end() - 16, pt.end()), ivc);
            Bytes ivsave = iv;
            I.ctr32(pt.data(), out.data(), blocks, &bek, iv.data());
            ASSERT_EQ(want_ctr, out);
            ASSERT_EQ(ivsave, iv); // the counter block is read only

            // In place.
            Bytes buf = pt;
            ivc = iv;
            I.cbc_enc(buf.data(), buf.data(), len, &ek, ivc.data(), 1);
            ASSERT_EQ(want_cbc, buf);
            buf = pt;
            ivc = iv;
            // In-place decryption is the hard case: each ciphertext block is still needed for the
            // block after it, yet its own plaintext overwrites it.
            I.cbc_dec(buf.data(), buf.data(), len, &bdk, ivc.data(), 0);
            ASSERT_EQ(want_dec, buf);
            buf = pt;
            I.ctr32(buf.data(), buf.data(), blocks, &bek, iv.data());
            ASSERT_EQ(want_ctr, buf);
            // At this point buf holds want_ctr. Encrypting and then decrypting each block with the
            // single-block routines must bring it back unchanged.
            for (size_t b = 0; b < blocks; b++)
                I.encrypt(buf.data() + 16 * b, buf.data() + 16 * b, &ek);
            for (size_t b = 0; b < blocks; b++)
                I.decrypt(buf.data() + 16 * b, buf.data() + 16 * b, &dk);
            ASSERT_EQ(want_ctr, buf);

            // Split into two calls at a block boundary; chaining values and
            // counters carried by the caller.
            if (blocks >= 2) {
                // Gives a cut from 1 to blocks - 1, so neither part is empty. With two blocks the
                // remainder is 0 and the cut is 1; the guard above keeps the divisor from being
                // zero.
                const size_t cut = 1 + rng() % (blocks - 1);
                ivc = iv;
                I.cbc_enc(pt.data(), out.data(), 16 * cut, &ek, ivc.data(), 1);
                I.cbc_enc(pt.data() + 16 * cut, out.data() + 16 * cut, len - 16 * cut, &ek, ivc.data(), 1);
                ASSERT_EQ(want_cbc, out);
                ivc = iv;
                I.cbc_dec(pt.data(), out.data(), 16 * cut, &bdk, ivc.data(), 0);
                I.cbc_dec(pt.data() + 16 * cut, out.data() + 16 * cut, len - 16 * cut, &bdk, ivc.data(), 0);
                ASSERT_EQ(want_dec, out);
                Bytes ctr = iv;
                I.ctr32(pt.data(), out.data(), cut, &bek, ctr.data());
                // ctr32 does not write the counter back, so the caller has to advance it by the
                // number of blocks done before the second call.
                add_counter(ctr.data(), (uint32_t)cut);
                I.ctr32(pt.data() + 16 * cut, out.data() + 16 * cut, blocks - cut, &bek, ctr.data());
                ASSERT_EQ(want_ctr, out);
            }
        }
    }
}

// Long counter runs from starting values whose low byte or low word carries
// inside a pass of the wide loops, including the 32-bit wrap.
TEST_P(AesVariant, CtrCarriesInsidePasses)
{
    const TSRN_AES_IMPL &I = *impl_;
    std::mt19937_64 rng(99);
    for (int bits : {128, 256}) {
        Bytes key = random_bytes(rng, 32);
        Reference ref(key.data(), bits);
        AES_KEY bek;
        ASSERT_EQ(0, I.bulk_set_encrypt_key(key.data(), bits, &bek));
        // From 0xf1 the low byte carries at block 15, from 0xe9 at block 23, and from 0xfff7 two
        // bytes carry at block 9. From 0xffffffe5 the word wraps at block 27, so only the runs of
        // 41 and 100 reach it. 0x12345600 gets no further than 0x12345663 and shows the case
        // without a carry.
        for (uint32_t start : {0x000000f1u, 0x000000e9u, 0x0000fff7u, 0xffffffe5u, 0xfffffff9u, 0x12345600u}) {
            for (size_t blocks : {24, 41, 100}) {
                SCOPED_TRACE(testing::Message() << bits << " bits, start " << start << ", " << blocks << " blocks");
                Bytes iv = random_bytes(rng, 16), pt = random_bytes(rng, 16 * blocks), out(16 * blocks);
                iv[12] = (uint8_t)(start >> 24);
                iv[13] = (uint8_t)(start >> 16);
                iv[14] = (uint8_t)(start >> 8);
                iv[15] = (uint8_t)start;
                I.ctr32(pt.data(), out.data(), blocks, &bek, iv.data());
                ASSERT_EQ(ref.ctr(pt, iv.data()), out);
            }
        }
    }
}

// Input and output end exactly at an inaccessible page: no routine reads or
// writes a byte beyond its whole blocks.
TEST_P(AesVariant, GuardPages)
{
    const TSRN_AES_IMPL &I = *impl_;
    std::mt19937_64 rng(77);
    Bytes key = random_bytes(rng, 32);
    AES_KEY ek, dk, bek, bdk;
    I.set_encrypt_key(key.data(), 256, &ek);
    I.set_decrypt_key(key.data(), 256, &dk);
    I.bulk_set_encrypt_key(key.data(), 256, &bek);
    I.bulk_set_decrypt_key(key.data(), 256, &bdk);
    for (size_t blocks = 1; blocks <= 40; blocks++) {
        const size_t len = 16 * blocks;
        // New buffers are made for each length, so that the last byte of the data always lies
        // right before the inaccessible page.
        GuardedBuffer in(len), out(len);
        Bytes pt = random_bytes(rng, len), iv = random_bytes(rng, 16);
        std::memcpy(in.data(), pt.data(), len);
        Bytes ivc = iv;
        // The CBC results are not compared in this test. These calls only have to finish without
        // touching the page, and the counter-mode output then replaces what they wrote.
        I.cbc_enc(in.data(), out.data(), len, &ek, ivc.data(), 1);
        ivc = iv;
        I.cbc_dec(in.data(), out.data(), len, &bdk, ivc.data(), 0);
        I.cbc_dec(out.data(), out.data(), len, &bdk, ivc.data(), 0);
        I.ctr32(in.data(), out.data(), blocks, &bek, iv.data());
        // Applying the same key stream twice cancels it, so the buffer must hold the plaintext
        // again.
        I.ctr32(out.data(), out.data(), blocks, &bek, iv.data());
        ASSERT_EQ(0, std::memcmp(out.data(), pt.data(), len));
        // Only the last block is used, since it is the one that touches the page.
        I.encrypt(in.data() + len - 16, out.data() + len - 16, &ek);
        I.decrypt(out.data() + len - 16, out.data() + len - 16, &dk);
        ASSERT_EQ(0, std::memcmp(out.data() + len - 16, pt.data() + len - 16, 16));
    }
}

// The row name becomes part of the test name, so GoogleTest needs it to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(All, AesVariant, ::testing::ValuesIn(aes_variants()),
                         [](const testing::TestParamInfo<Variant> &i) { return std::string(i.param.name); });

// The AES-NI bulk routines on their own, at the guard page: ECB whole blocks,
// CBC decryption with a partial final block reads only the rounded-up block.
TEST(AesGuardPages, AesniEcbAndBitslicedXts)
{
    std::mt19937_64 rng(5);
    // The 64 bytes hold both XTS keys: the first 32 for the data and the last 32 for the tweak.
    // The AES-NI part uses only the first 16.
    Bytes key = random_bytes(rng, 64), iv = random_bytes(rng, 16);
    if (tsrn_cap_aesni()) {
        AES_KEY ek, dk;
        aesni_set_encrypt_key(key.data(), 128, &ek);
        aesni_expand_decrypt_key(key.data(), 128, &dk);
        for (size_t blocks = 1; blocks <= 20; blocks++) {
            const size_t len = 16 * blocks;
            GuardedBuffer in(len), out(len);
            Bytes pt = random_bytes(rng, len);
            std::memcpy(in.data(), pt.data(), len);
            aesni_ecb_crypt(in.data(), out.data(), len, &ek, 1);
            aesni_ecb_crypt(out.data(), out.data(), len, &dk, 0);
            ASSERT_EQ(0, std::memcmp(out.data(), pt.data(), len));
        }
    }
    if (tsrn_cap_ssse3()) {
        AES_KEY ek, dk, tk;
        AES_set_encrypt_key(key.data(), 256, &ek);
        AES_set_decrypt_key(key.data(), 256, &dk);
        AES_set_encrypt_key(key.data() + 32, 256, &tk);
        // XTS needs at least one whole block, so 16 is the smallest length. 127, 128 and 129 lie
        // around eight blocks, and the lengths that are no multiple of 16 use ciphertext stealing
        // for the tail.
        for (size_t len : {16, 17, 33, 127, 128, 129, 200}) {
            GuardedBuffer in(len), out(len);
            Bytes pt = random_bytes(rng, len);
            std::memcpy(in.data(), pt.data(), len);
            bitsliced_aes_xts_encrypt(in.data(), out.data(), len, &ek, &tk, iv.data());
            // Decryption takes the decryption schedule for the data but the same encryption
            // schedule for the tweak, because XTS encrypts the tweak in both directions.
            bitsliced_aes_xts_decrypt(out.data(), out.data(), len, &dk, &tk, iv.data());
            ASSERT_EQ(0, std::memcmp(out.data(), pt.data(), len)) << len;
        }
    }
}

} // namespace
