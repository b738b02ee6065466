// The block formats on their own: PKCS#1 v1.5 types 1 and 2 (explicit,
// implicit-rejection and TLS checks), OAEP with MGF1, X9.31 and no padding.
// SHA-256 and HMAC-SHA256 of Nettle serve as the independent oracle of
// MGF1 and of the implicit-rejection function.
#include <nettle/hmac.h>
#include <nettle/sha2.h>

#include <cstring>

#include "rsa_test_util.h"

namespace {

using namespace rsatest;

// Modulus size in bytes for the v1.5 and no-padding tests. The v1.5 formats spend 11 bytes on 00,
// the type byte, at least eight padding bytes and the 00 separator, so the longest message here is
// 64 - 11 = 53 bytes.
constexpr int kNum = 64;

// Builds 00 01, pad bytes of 0xff, 00, then mlen bytes counting up from 0x40. The result is pad +
// mlen + 3 bytes long, so callers must pick the two to add up to kNum - 3, as 8 + 53 does.
Bytes type1_block(int pad, int mlen)
{
    Bytes b = {0x00, 0x01};
    b.insert(b.end(), pad, 0xff);
    b.push_back(0x00);
    for (int i = 0; i < mlen; i++)
        b.push_back((unsigned char)(0x40 + i));
    return b;
}

TEST(RsaPkcs1Type1, CheckTable)
{
    // One row of the table. The reason is looked at only when want is negative; the rows that
    // succeed must leave the error queue empty instead.
    struct Case {
        const char *what;
        Bytes block;
        int flen_cut; // leading bytes left out of the block handed over
        int tlen;
        int want;     // message length, or -1
        int reason;
    };
    // Each broken block below starts from a well-formed one and changes a single region, so that a
    // row can fail for one reason only.
    Bytes bad_type = type1_block(8, kNum - 11);
    bad_type[1] = 0x00;
    Bytes bad_lead = type1_block(8, kNum - 11);
    bad_lead[0] = 0x01;
    // With 20 padding bytes the 0xff run covers indexes 2 to 21, so index 5 lies well inside it
    // and the fault is the byte value, not the count.
    Bytes bad_pad = type1_block(20, kNum - 23);
    bad_pad[5] = 0xfe;
    // 00 01 followed by 0xff up to the end: the scan for the separator runs off the block without
    // meeting a zero.
    Bytes no_zero(kNum, 0xff);
    no_zero[0] = 0;
    no_zero[1] = 1;
    // The last row offers 52 bytes of room for a 53-byte message, which shows that the limit is
    // tlen and not the block size.
    const Case cases[] = {
        {"eight 0xff", type1_block(8, kNum - 11), 0, kNum, kNum - 11, 0},
        {"without the leading zero", type1_block(8, kNum - 11), 1, kNum, kNum - 11, 0},
        {"seven 0xff", type1_block(7, kNum - 10), 0, kNum, -1, RSA_R_BAD_PAD_BYTE_COUNT},
        {"block type 0", bad_type, 0, kNum, -1, RSA_R_BLOCK_TYPE_IS_NOT_01},
        {"leading byte 1", bad_lead, 0, kNum, -1, RSA_R_INVALID_PADDING},
        {"0xfe in the padding", bad_pad, 0, kNum, -1, RSA_R_BAD_FIXED_HEADER_DECRYPT},
        {"no zero", no_zero, 0, kNum, -1, RSA_R_NULL_BEFORE_BLOCK_MISSING},
        {"message above tlen", type1_block(8, kNum - 11), 0, kNum - 12, -1, RSA_R_DATA_TOO_LARGE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The queue outlives a call, so an error left by one row would spoil the empty-queue check
        // of the next.
        ERR_clear_error();
        // The fill makes writes visible: a refused block must leave all 64 bytes at 0xaa,
        // including those beyond tlen.
        Bytes to(kNum, 0xaa);
        // Pointer and length move together while the modulus size stays at 64. With a cut of 1 the
        // check gets 63 bytes starting at the type byte, as when a leading zero has been dropped.
        const int r = RSA_padding_check_PKCS1_type_1(to.data(), c.tlen, c.block.data() + c.flen_cut,
                                                     kNum - c.flen_cut, kNum);
        EXPECT_EQ(r, c.want);
        if (c.want < 0) {
            EXPECT_TRUE(had_rsa_error(c.reason));
            EXPECT_EQ(to, Bytes(kNum, 0xaa));
        } else {
            // The message is always the tail of the block, so the last r bytes are the expected
            // output whatever the padding length was.
            EXPECT_EQ(Bytes(to.begin(), to.begin() + r), Bytes(c.block.end() - r, c.block.end()));
            EXPECT_EQ(ERR_peek_error(), 0u);
        }
    }
}

TEST(RsaPkcs1, AddLengthLimits)
{
    Bytes to(kNum), msg(kNum, 0x33);
    EXPECT_EQ(RSA_padding_add_PKCS1_type_1(to.data(), kNum, msg.data(), kNum - 11), 1);
    // With no message the helper yields just the 11-byte prefix 00 01, eight 0xff and 00; the 53
    // message bytes then fill the block to 64.
    Bytes want = type1_block(8, 0);
    want.insert(want.end(), kNum - 11, 0x33);
    EXPECT_EQ(to, want);
    // One byte more, 54, would leave room for only seven padding bytes.
    EXPECT_EQ(RSA_padding_add_PKCS1_type_1(to.data(), kNum, msg.data(), kNum - 10), 0);
    EXPECT_TRUE(had_rsa_error(RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE));

    // Type 2 padding is random, so its shape is tested instead of fixed bytes. The three lengths
    // give 61, 60 and 8 padding bytes, the last being the minimum.
    for (int flen : {0, 1, kNum - 11}) {
        ASSERT_EQ(tsrn_rsa_padding_add_PKCS1_type_2_ex(nullptr, to.data(), kNum, msg.data(), flen), 1);
        EXPECT_EQ(to[0], 0);
        EXPECT_EQ(to[1], 2);
        // Padding runs from index 2 to just before the separator at kNum - flen - 1. A zero among
        // these bytes would be taken for the separator and make the message start too early.
        for (int i = 2; i < kNum - flen - 1; i++)
            EXPECT_NE(to[i], 0) << i;
        EXPECT_EQ(to[kNum - flen - 1], 0);
        Bytes back(kNum, 0);
        // The round trip through the check proves that the separator found is the one written,
        // also for the empty message.
        EXPECT_EQ(RSA_padding_check_PKCS1_type_2(back.data(), kNum, to.data(), kNum, kNum), flen);
        EXPECT_EQ(Bytes(back.begin(), back.begin() + flen), Bytes(flen, 0x33));
    }
    EXPECT_EQ(tsrn_rsa_padding_add_PKCS1_type_2_ex(nullptr, to.data(), kNum, msg.data(), kNum - 10), 0);
    EXPECT_TRUE(had_rsa_error(RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE));
}

// Same layout as type1_block but with type 2 and non-zero counting bytes as padding. The paddings
// used here stay at 61 bytes or fewer, so the values end at 0x11 + 60 = 0x4d and never wrap to
// zero.
Bytes type2_block(int pad, int mlen)
{
    Bytes b = {0x00, 0x02};
    for (int i = 0; i < pad; i++)
        b.push_back((unsigned char)(0x11 + i));
    b.push_back(0x00);
    for (int i = 0; i < mlen; i++)
        b.push_back((unsigned char)(0x80 + i));
    return b;
}

TEST(RsaPkcs1Type2, ExplicitCheckTable)
{
    Bytes wrong_type = type2_block(8, kNum - 11);
    wrong_type[1] = 1;
    // A zero at index 9 leaves only indexes 2 to 8, seven bytes, in front of the first separator.
    Bytes short_pad = type2_block(8, kNum - 11);
    short_pad[9] = 0;
    // The separator of an eight-byte padding sits at index 2 + 8 = 10. Replacing it and filling
    // the message with 0x77 leaves no zero after the first byte.
    Bytes no_zero = type2_block(8, kNum - 11);
    no_zero[10] = 0x99;
    std::memset(no_zero.data() + 11, 0x77, kNum - 11);
    // There is no reason column: the table expects the same decoding error for each refused block,
    // whichever part of it is wrong.
    struct Case {
        const char *what;
        Bytes block;
        int flen_cut, tlen, want;
    };
    const Case cases[] = {
        {"valid", type2_block(8, kNum - 11), 0, kNum, kNum - 11},
        {"valid, long padding", type2_block(40, kNum - 43), 0, kNum, kNum - 43},
        {"valid, empty message", type2_block(kNum - 3, 0), 0, kNum, 0},
        {"without the leading zero", type2_block(30, kNum - 33), 1, kNum, kNum - 33},
        {"wrong type", wrong_type, 0, kNum, -1},
        {"seven padding bytes", short_pad, 0, kNum, -1},
        {"no separator", no_zero, 0, kNum, -1},
        {"message above tlen", type2_block(8, kNum - 11), 0, kNum - 12, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ERR_clear_error();
        Bytes to(kNum, 0xaa);
        const int r = RSA_padding_check_PKCS1_type_2(to.data(), c.tlen, c.block.data() + c.flen_cut,
                                                     kNum - c.flen_cut, kNum);
        EXPECT_EQ(r, c.want);
        // Unlike type 1, the caller learns only that decoding failed. A distinct reason per fault
        // would tell which step of the format check was not met.
        if (c.want < 0) {
            EXPECT_TRUE(had_rsa_error(RSA_R_PKCS_DECODING_ERROR));
            EXPECT_EQ(to, Bytes(kNum, 0xaa));
        } else {
            EXPECT_EQ(ERR_peek_error(), 0u);
            EXPECT_EQ(Bytes(to.begin(), to.begin() + r), Bytes(c.block.end() - r, c.block.end()));
        }
    }
    Bytes to(kNum);
    const Bytes block = type2_block(8, kNum - 11);
    // A block longer than the modulus is a decoding error too.
    EXPECT_EQ(RSA_padding_check_PKCS1_type_2(to.data(), kNum, block.data(), kNum + 1, kNum), -1);
    EXPECT_TRUE(had_rsa_error(RSA_R_PKCS_DECODING_ERROR));
    // No output room at all gives -1 without queuing anything. The empty queue can only be
    // asserted because the error of the previous call has already been taken off it.
    EXPECT_EQ(RSA_padding_check_PKCS1_type_2(to.data(), 0, block.data(), kNum, kNum), -1);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

// HMAC-SHA256 through Nettle.
Bytes nettle_hmac(const Bytes &key, const Bytes &msg)
{
    // Nettle takes the length before the data, and the key must be set before the first update.
    hmac_sha256_ctx c;
    hmac_sha256_set_key(&c, key.size(), key.data());
    hmac_sha256_update(&c, msg.size(), msg.data());
    Bytes out(32);
    hmac_sha256_digest(&c, 32, out.data());
    return out;
}

// The implicit-rejection function written out over Nettle's HMAC.
Bytes nettle_prf(const Bytes &kdk, const std::string &label, size_t len)
{
    // Each 32-byte block is an HMAC under kdk over a two-byte counter, the label and the total
    // output length in bits, also two bytes, both big-endian. For len 33 the counter takes the
    // values 0 and 1 and the length bytes are 01 08, since 33 * 8 = 264.
    Bytes out;
    for (unsigned i = 0; out.size() < len; i++) {
        Bytes msg = {(unsigned char)(i >> 8), (unsigned char)i};
        msg.insert(msg.end(), label.begin(), label.end());
        // The length of the whole output goes into each block, so a shorter output is not a prefix
        // of a longer one made with the same label.
        msg.push_back((unsigned char)((len * 8) >> 8));
        msg.push_back((unsigned char)(len * 8));
        const Bytes block = nettle_hmac(kdk, msg);
        out.insert(out.end(), block.begin(), block.end());
    }
    // Whole blocks were appended, so the last is cut here: 64 bytes become 33 in the example
    // above.
    out.resize(len);
    return out;
}

TEST(RsaPkcs1Type2, PrfMatchesIndependentHmac)
{
    const Bytes kdk(32, 0x5c);
    // One byte and 32 bytes need one HMAC block, 33 is the first length to need a second, and 256
    // takes eight. It is also the length used below for the length candidates.
    for (size_t len : {size_t{1}, size_t{32}, size_t{33}, size_t{256}}) {
        Bytes out(len);
        // The label goes in with its length, 6, so the terminating zero is not hashed. The last
        // argument repeats the output size in bits.
        ASSERT_EQ(tsrn_rsa_prf(nullptr, out.data(), len, "length", 6, kdk.data(),
                               (uint16_t)(len * 8)), 0);
        EXPECT_EQ(out, nettle_prf(kdk, "length", len)) << len;
    }
    Bytes out(4);
    // 31 bits do not agree with 4 bytes, which are 32 bits, so the call must refuse.
    EXPECT_EQ(tsrn_rsa_prf(nullptr, out.data(), 4, "x", 1, kdk.data(), 31), -1);
}

TEST(RsaPkcs1Type2, ImplicitRejectionGivesTheSyntheticMessage)
{
    const Bytes kdk(32, 0x21);
    const Bytes good = type2_block(8, kNum - 11);
    Bytes to(kNum);
    ERR_clear_error();
    // A well-formed block gives its real message even though a kdk is supplied; the synthetic one
    // replaces it only on failure.
    EXPECT_EQ(tsrn_rsa_padding_check_PKCS1_type_2(nullptr, to.data(), kNum, good.data(), kNum, kNum,
                                                  kdk.data()),
              kNum - 11);
    EXPECT_EQ(Bytes(to.begin(), to.begin() + kNum - 11), Bytes(good.begin() + 11, good.end()));

    // The synthetic message: its length is the last candidate (masked) below
    // kNum - 10, its bytes the tail of the "message" output.
    const Bytes synthetic = nettle_prf(kdk, "message", kNum);
    // 256 bytes are read as 128 two-byte candidates for the length.
    const Bytes lengths = nettle_prf(kdk, "length", 256);
    // Zero stands if no candidate is small enough, which would mean an empty synthetic message.
    unsigned want_len = 0;
    for (size_t i = 0; i < 256; i += 2) {
        // 63 is the smallest all-ones mask that covers the limit of 54. A pair 12 34 gives 0x34 =
        // 52 and is accepted, while 00 ff gives 63 and is passed over.
        const unsigned c = ((lengths[i] << 8) | lengths[i + 1]) & 63;
        // Accepted values are 0 to 53, the same range as real messages in a 64-byte block. A later
        // candidate overwrites an earlier one, so the loop must run to the end and not stop at the
        // first hit.
        if (c < kNum - 10)
            want_len = c;
    }
    // Only the type byte is wrong, so nothing but the format check separates this block from the
    // good one.
    Bytes bad = good;
    bad[1] = 3;
    // The second round shows that the answer is repeatable: the same block and kdk give the same
    // length and bytes. An answer that changed between calls would reveal that it was made up.
    for (int round = 0; round < 2; round++) {
        Bytes out(kNum, 0);
        const int r = tsrn_rsa_padding_check_PKCS1_type_2(nullptr, out.data(), kNum, bad.data(),
                                                          kNum, kNum, kdk.data());
        ASSERT_EQ(r, (int)want_len);
        // The bytes come from the end of the 64-byte output, as a real message sits at the end of
        // its block.
        EXPECT_EQ(Bytes(out.begin(), out.begin() + r), Bytes(synthetic.end() - r, synthetic.end()));
        // The rejection must stay invisible, so the call looks like a success in the error queue
        // as well as in its return value.
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
    // A real message longer than tlen also gives the synthetic one.
    Bytes out(kNum, 0);
    const int r = tsrn_rsa_padding_check_PKCS1_type_2(nullptr, out.data(), kNum - 12, good.data(),
                                                      kNum, kNum, kdk.data());
    // The synthetic length is bounded by the room too: a value of 53 would be cut to 52.
    EXPECT_EQ(r, (int)std::min<unsigned>(want_len, kNum - 12));
    EXPECT_EQ(ERR_peek_error(), 0u);
    // Invalid calls: a block not of the modulus size, or too short to hold
    // any message.
    for (int flen : {kNum - 1, 10}) {
        // 63 bytes against a modulus of 64 fail on the mismatch; 10 against 10 agree but are fewer
        // than the 11 bytes of overhead. Such misuse is reported openly, unlike a badly padded
        // block.
        EXPECT_EQ(tsrn_rsa_padding_check_PKCS1_type_2(nullptr, out.data(), kNum, good.data(), flen,
                                                      flen == 10 ? 10 : kNum, kdk.data()),
                  -1);
        // The mask keeps the low 23 bits of the constant, to compare it as a plain reason code.
        EXPECT_TRUE(had_rsa_error(ERR_R_INTERNAL_ERROR & 0x7fffff));
    }
}

TEST(RsaPkcs1Type2, TlsPremasterCheck)
{
    // 2 + 13 + 1 + 48 = 64: the secret starts at index 16, which is kNum - 48, and the next two
    // lines put the version 03 03 in its first two bytes.
    Bytes block = type2_block(kNum - 51, 48);
    block[kNum - 48] = 0x03;
    block[kNum - 47] = 0x03;
    Bytes to(48);
    // The last two arguments are the version the client offered and an alternative to accept; 0
    // means there is none.
    ASSERT_EQ(tsrn_rsa_padding_check_PKCS1_type_2_TLS(nullptr, to.data(), 48, block.data(), kNum,
                                                      0x0303, 0), 48);
    EXPECT_EQ(to, Bytes(block.end() - 48, block.end()));
    // Wrong version: 48 random bytes, unless the alternative matches.
    ASSERT_EQ(tsrn_rsa_padding_check_PKCS1_type_2_TLS(nullptr, to.data(), 48, block.data(), kNum,
                                                      0x0302, 0), 48);
    // The return value is 48 in both cases, so only the content tells them apart. A random secret
    // equal to the real one has a chance of 2^-384.
    EXPECT_NE(to, Bytes(block.end() - 48, block.end()));
    ASSERT_EQ(tsrn_rsa_padding_check_PKCS1_type_2_TLS(nullptr, to.data(), 48, block.data(), kNum,
                                                      0x0302, 0x0303), 48);
    EXPECT_EQ(to, Bytes(block.end() - 48, block.end()));
    EXPECT_EQ(ERR_peek_error(), 0u);
    // 58 bytes are one short of the 11 bytes of overhead plus the 48-byte secret. The lengths are
    // public, so this fails with an error instead of random bytes.
    EXPECT_EQ(tsrn_rsa_padding_check_PKCS1_type_2_TLS(nullptr, to.data(), 48, block.data() + 6, 58,
                                                      0x0303, 0), -1);
    EXPECT_TRUE(had_rsa_error(RSA_R_PKCS_DECODING_ERROR));
}

// MGF1 hashes the seed followed by a four-byte big-endian counter starting at 0, joins the digests
// and cuts them to len. 33 bytes take two digests; 0 takes none and returns an empty mask.
Bytes nettle_mgf1_sha256(const Bytes &seed, size_t len)
{
    Bytes out;
    for (uint32_t i = 0; out.size() < len; i++) {
        // The context starts afresh for each counter value, since the blocks are separate hashes
        // of the seed and not one running hash.
        sha256_ctx c;
        sha256_init(&c);
        sha256_update(&c, seed.size(), seed.data());
        const uint8_t cnt[4] = {(uint8_t)(i >> 24), (uint8_t)(i >> 16), (uint8_t)(i >> 8), (uint8_t)i};
        sha256_update(&c, 4, cnt);
        uint8_t d[32];
        sha256_digest(&c, 32, d);
        out.insert(out.end(), d, d + 32);
    }
    out.resize(len);
    return out;
}

TEST(RsaOaep, Mgf1MatchesIndependentDigest)
{
    Md sha256(EVP_MD_fetch(nullptr, "SHA2-256", nullptr));
    const Bytes seed = {1, 2, 3, 4, 5};
    // The lengths cover no output, part of a digest, exactly one, one byte into the second, and
    // four digests with the last one cut.
    for (size_t len : {size_t{0}, size_t{1}, size_t{32}, size_t{33}, size_t{100}}) {
        // One spare byte behind the mask catches a generator that writes whole digests past the
        // requested length. It also keeps the buffer non-empty for len 0.
        Bytes out(len + 1, 0xee);
        ASSERT_EQ(RSA_mask_generate_mgf1(out.data(), (long)len, seed.data(), (long)seed.size(),
                                         sha256.get()), 0);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + len), nettle_mgf1_sha256(seed, len)) << len;
        EXPECT_EQ(out[len], 0xee);
    }
}

TEST(RsaOaep, EncodeDecodeEdges)
{
    Md sha256(EVP_MD_fetch(nullptr, "SHA2-256", nullptr));
    // OAEP carries at most k - 2 * hLen - 2 bytes: 128 - 40 - 2 = 86 with SHA-1 and 128 - 64 - 2 =
    // 62 with SHA-256.
    constexpr int k = 128; // a 1024-bit key
    Bytes em(k), msg(k, 0x42), out(k);
    // SHA-1: up to 86 bytes; 87 refused.
    EXPECT_EQ(tsrn_rsa_padding_add_PKCS1_OAEP_mgf1_ex(nullptr, em.data(), k, msg.data(), 86,
                                                      nullptr, 0, nullptr, nullptr), 1);
    // The block is handed over without its leading zero byte, 127 bytes for a modulus of 128, and
    // must still decode.
    EXPECT_EQ(RSA_padding_check_OAEP_default(out.data(), k, em.data() + 1, k - 1, k), 86);
    EXPECT_EQ(tsrn_rsa_padding_add_PKCS1_OAEP_mgf1_ex(nullptr, em.data(), k, msg.data(), 87,
                                                      nullptr, 0, nullptr, nullptr), 0);
    EXPECT_TRUE(had_rsa_error(RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE));
    // A 41-byte block cannot hold even an empty message: the length test
    // comes first.
    EXPECT_EQ(tsrn_rsa_padding_add_PKCS1_OAEP_mgf1_ex(nullptr, em.data(), 41, msg.data(), 0,
                                                      nullptr, 0, nullptr, nullptr), 0);
    EXPECT_TRUE(had_rsa_error(RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE));

    // Label digest SHA-256 with MGF1 over SHA-1; the wrong label fails with
    // the decoding error left queued and the output untouched.
    const unsigned char label[] = "label";
    // 62 is the largest message for SHA-256 here, leaving no zero bytes between the label digest
    // and the 01 marker.
    for (int flen : {0, 20, k - 2 * 32 - 2}) {
        SCOPED_TRACE(flen);
        ASSERT_EQ(tsrn_rsa_padding_add_PKCS1_OAEP_mgf1_ex(nullptr, em.data(), k, msg.data(), flen,
                                                          label, 5, sha256.get(), EVP_sha1()), 1);
        // Clears what earlier calls queued, so that the empty-queue check below speaks for the
        // decoding alone.
        ERR_clear_error();
        EXPECT_EQ(RSA_padding_check_PKCS1_OAEP_mgf1(out.data(), k, em.data(), k, k, label, 5,
                                                    sha256.get(), EVP_sha1()), flen);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + flen), Bytes(flen, 0x42));
        EXPECT_EQ(ERR_peek_error(), 0u);
        Bytes untouched(k, 0x5a);
        // Label length 4 hashes "labe" instead of "label", so the label digest inside the block no
        // longer matches.
        EXPECT_EQ(RSA_padding_check_PKCS1_OAEP_mgf1(untouched.data(), k, em.data(), k, k, label, 4,
                                                    sha256.get(), EVP_sha1()), -1);
        EXPECT_EQ(untouched, Bytes(k, 0x5a));
        EXPECT_TRUE(had_rsa_error(RSA_R_OAEP_DECODING_ERROR));
        // One byte too little room.
        if (flen > 0) {
            // Skipped for an empty message, where one byte less would be a room of -1.
            EXPECT_EQ(RSA_padding_check_PKCS1_OAEP_mgf1(out.data(), flen - 1, em.data(), k, k,
                                                        label, 5, sha256.get(), EVP_sha1()), -1);
            ERR_clear_error();
        }
        // A first byte of 1.
        Bytes bad = em;
        // The first byte of an OAEP block has to be zero; the rest of the block is still intact.
        bad[0] = 1;
        EXPECT_EQ(RSA_padding_check_PKCS1_OAEP_mgf1(out.data(), k, bad.data(), k, k, label, 5,
                                                    sha256.get(), EVP_sha1()), -1);
        ERR_clear_error();
    }
    // A modulus of 41 bytes is below the 2 * 20 + 2 = 42 that SHA-1 needs, and the 128-byte block
    // is longer than it as well.
    EXPECT_EQ(RSA_padding_check_OAEP_default(out.data(), k, em.data(), k, 41), -1);
    EXPECT_TRUE(had_rsa_error(RSA_R_OAEP_DECODING_ERROR));
}

TEST(RsaX931, BlocksAndChecks)
{
    const Bytes payload = {0xde, 0xad, 0xbe, 0xef, 0x34};
    // The head is the part in front of the payload; the trailer byte 0xCC is added below. With
    // five payload bytes a tlen of 7 leaves j = 0 and the single header 6A, 8 gives 6B BA, and 9
    // gives 6B BB BA.
    struct Case {
        int tlen;
        Bytes head;
    };
    // j = tlen - payload - 2 pad bytes, written as the check reads them.
    const Case cases[] = {
        {7, {0x6A}},
        {8, {0x6B, 0xBA}},
        {9, {0x6B, 0xBB, 0xBA}},
        {20, {0x6B, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0xBB, 0xBA}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tlen);
        Bytes block(c.tlen);
        // A tlen of 20 gives j = 13: 6B, twelve BB and one BA, then five payload bytes and CC.
        ASSERT_EQ(RSA_padding_add_X931(block.data(), c.tlen, payload.data(), (int)payload.size()), 1);
        Bytes want = c.head;
        want.insert(want.end(), payload.begin(), payload.end());
        want.push_back(0xCC);
        EXPECT_EQ(block, want);
        Bytes out(c.tlen);
        // The return value counts the payload without the trailer.
        EXPECT_EQ(RSA_padding_check_X931(out.data(), c.tlen, block.data(), c.tlen, c.tlen),
                  (int)payload.size());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + payload.size()), payload);
        // A smaller output than the payload is refused.
        EXPECT_EQ(RSA_padding_check_X931(out.data(), (int)payload.size() - 1, block.data(), c.tlen,
                                         c.tlen), -1);
        EXPECT_TRUE(had_rsa_error(RSA_R_DATA_TOO_LARGE));
    }
    // Blocks the check would refuse are not written: no room, an empty
    // payload, a block under four bytes.
    Bytes block(6);
    // 6 - 5 - 2 = -1: header and trailer do not both fit.
    EXPECT_EQ(RSA_padding_add_X931(block.data(), 6, payload.data(), 5), -1);
    EXPECT_TRUE(had_rsa_error(RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE));
    EXPECT_EQ(RSA_padding_add_X931(block.data(), 6, payload.data(), 0), -1);
    EXPECT_TRUE(had_rsa_error(RSA_R_DATA_TOO_SMALL));
    EXPECT_EQ(RSA_padding_add_X931(block.data(), 3, payload.data(), 1), -1);
    EXPECT_TRUE(had_rsa_error(RSA_R_DATA_TOO_SMALL));

    struct Bad {
        Bytes block;
        int reason;
    };
    // In order: a wrong trailer, an unknown header, padding that never reaches BA, a byte that is
    // neither BB nor BA, and a BA directly before the trailer, which leaves no payload.
    const Bad bad[] = {
        {{0x6A, 1, 2, 3, 0xCD}, RSA_R_INVALID_TRAILER},
        {{0x6C, 1, 2, 3, 0xCC}, RSA_R_INVALID_HEADER},
        {{0x6B, 0xBB, 0xBB, 0xBB, 0xBB, 0xCC}, RSA_R_INVALID_PADDING}, // no 0xBA at all
        {{0x6B, 0xBB, 0xB0, 1, 0xCC}, RSA_R_INVALID_PADDING},
        {{0x6B, 0xBA, 0xCC}, RSA_R_INVALID_PADDING},
    };
    for (const Bad &b : bad) {
        Bytes out(16, 0x11);
        // The block's own size serves as the modulus size too, so the length test passes and the
        // content decides the reason.
        const int n = (int)b.block.size();
        EXPECT_EQ(RSA_padding_check_X931(out.data(), 16, b.block.data(), n, n), -1);
        EXPECT_TRUE(had_rsa_error(b.reason)) << b.reason;
        EXPECT_EQ(out, Bytes(16, 0x11));
    }
    Bytes out(8);
    const Bytes ok = {0x6A, 1, 2, 0xCC};
    // The block itself is well formed; only its length of 4 disagrees with the modulus size of 5,
    // which is reported as a header error.
    EXPECT_EQ(RSA_padding_check_X931(out.data(), 8, ok.data(), 4, 5), -1);
    EXPECT_TRUE(had_rsa_error(RSA_R_INVALID_HEADER));

    // X9.31 names the digest by a code byte in front of the trailer. The codes do not follow
    // digest size, as SHA-512 comes before SHA-384, and SHA-224 has none here, hence -1.
    EXPECT_EQ(RSA_X931_digest_code(TSRN_NID_SHA1), 0x33);
    EXPECT_EQ(RSA_X931_digest_code(TSRN_NID_SHA256), 0x34);
    EXPECT_EQ(RSA_X931_digest_code(TSRN_NID_SHA512), 0x35);
    EXPECT_EQ(RSA_X931_digest_code(TSRN_NID_SHA384), 0x36);
    EXPECT_EQ(RSA_X931_digest_code(TSRN_NID_SHA224), -1);
}

TEST(RsaNoPadding, ExactLengthOnly)
{
    // With no padding there is nothing to fill a gap with, so a message one byte short is refused
    // just as one that is a byte too long.
    const Bytes msg(kNum, 0x17);
    Bytes to(kNum);
    EXPECT_EQ(RSA_padding_add_none(to.data(), kNum, msg.data(), kNum), 1);
    EXPECT_EQ(to, msg);
    EXPECT_EQ(RSA_padding_add_none(to.data(), kNum, msg.data(), kNum - 1), 0);
    EXPECT_TRUE(had_rsa_error(RSA_R_DATA_TOO_SMALL_FOR_KEY_SIZE));
    EXPECT_EQ(RSA_padding_add_none(to.data(), kNum - 1, msg.data(), kNum), 0);
    EXPECT_TRUE(had_rsa_error(RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE));
}

}  // namespace
