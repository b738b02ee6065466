// Parameter builder: layout of the converted array, round trips through the
// record getters (integers, big numbers, strings, secure values) and the
// set-or-push helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <tessarn/bn.h>
#include <tessarn/crypto.h>
#include <tessarn/cryptoerr.h>
#include <tessarn/err.h>
#include <tessarn/param_build.h>
#include <tessarn/params.h>
#include <tessarn/params_util.h>

#include "internal/param_build_set.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Runs when a BldPtr leaves scope, so the builder is released even when a failed ASSERT returns
// from the test body early.
struct BldFree {
    void operator()(TSRN_PARAM_BLD *b) const { TSRN_PARAM_BLD_free(b); }
};
// Releases a converted array with one call. The records and their ordinary data sit in one
// allocation, so a test must not free single records or keep data pointers past this point.
struct ParamFree {
    void operator()(TSRN_PARAM *p) const { TSRN_PARAM_free(p); }
};
struct BnFree {
    void operator()(BIGNUM *b) const { BN_release(b); }
};
using BldPtr = std::unique_ptr<TSRN_PARAM_BLD, BldFree>;
using ParamPtr = std::unique_ptr<TSRN_PARAM, ParamFree>;
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;

// Starts from a null pointer, so BN_hex2bn creates the number and the returned BnPtr owns it. A
// leading '-' makes it negative. EXPECT is used because ASSERT can't return from a function with a
// result; after a parse failure the test goes on with whatever b holds.
BnPtr bn_hex(const char *hex)
{
    BIGNUM *b = nullptr;
    EXPECT_NE(BN_hex2bn(&b, hex), 0) << hex;
    return BnPtr(b);
}

// Copies exactly data_bytes bytes in stored order, which for numbers is least significant byte
// first. A record of zero length gives an empty vector, so it can be compared with {}.
Bytes data_of(const TSRN_PARAM *p)
{
    const auto *d = static_cast<const unsigned char *>(p->data);
    return Bytes(d, d + p->data_bytes);
}

// Counts up to the first null key and leaves the end record out. The array must be non-null and
// terminated, or the loop runs off its end.
size_t count_records(const TSRN_PARAM *p)
{
    size_t n = 0;
    while (p[n].key != nullptr)
        n++;
    return n;
}

// The last error's reason (with its flags), clearing the queue.
int last_reason()
{
    // Peeking takes a copy of the newest error code, so clearing the queue before the reason is
    // extracted loses nothing. The clearing makes each check in a run of failing calls see its own
    // error.
    const unsigned long e = ERR_peek_last_error();
    ERR_clear_error();
    return ERR_GET_REASON(e);
}

// The count is also the index of the end record, where the builder puts the size of the main
// allocation (return_size) and the secure block, if there is one (data and data_bytes).
const TSRN_PARAM *end_of(const TSRN_PARAM *p)
{
    return p + count_records(p);
}

// With no items the first record is already the end record, so p-> reads the terminator directly.
// Its type marks an allocated array; the end record made by TSRN_PARAM_construct_end has type 0
// instead.
TEST(ParamBuild, EmptyBuilderGivesOnlyTheEndRecord)
{
    BldPtr bld(TSRN_PARAM_BLD_new());
    ASSERT_NE(bld, nullptr);
    ParamPtr p(TSRN_PARAM_BLD_to_param(bld.get()));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->key, nullptr);
    EXPECT_EQ(p->data_type, (uint32_t)TSRN_PARAM_ALLOCATED_END);
    EXPECT_EQ(p->data, nullptr);
    EXPECT_EQ(p->data_bytes, 0u);
    EXPECT_EQ(p->return_size, 40u);  // one 40-byte record, nothing else
}

// Every kind of push, converted and read back with the record getters; the
// layout keeps records in push order and block-aligned data inside the one
// allocation.
TEST(ParamBuild, RoundTripThroughGetters)
{
    BldPtr bld(TSRN_PARAM_BLD_new());
    ASSERT_NE(bld, nullptr);
    // 46 hex digits make 23 bytes, which take three 8-byte blocks with one byte left over.
    BnPtr big = bn_hex("123456789ABCDEF0112233445566778899AABBCCDDEEFF");
    // The magnitude has 9 bytes. A negative number gets one byte more, so this one is stored in 10
    // bytes and takes two blocks.
    BnPtr neg = bn_hex("-FEDCBA9876543210FF");
    BnPtr small = bn_hex("5");
    const unsigned char oct[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

    ASSERT_TRUE(TSRN_PARAM_BLD_push_int(bld.get(), "i", -7));
    ASSERT_TRUE(TSRN_PARAM_BLD_push_uint(bld.get(), "u", 0xFFFFFFFFu));
    // The magnitude is above 2^32, so a conversion that cut the value to 32 bits would be caught
    // when it is read back.
    ASSERT_TRUE(TSRN_PARAM_BLD_push_long(bld.get(), "l", -0x123456789AL));
    ASSERT_TRUE(TSRN_PARAM_BLD_push_BN(bld.get(), "big", big.get()));
    ASSERT_TRUE(TSRN_PARAM_BLD_push_BN(bld.get(), "neg", neg.get()));
    // The value needs one byte but the pad asks for 32, so this record takes four blocks.
    ASSERT_TRUE(TSRN_PARAM_BLD_push_BN_pad(bld.get(), "pad", small.get(), 32));
    ASSERT_TRUE(TSRN_PARAM_BLD_push_utf8_string(bld.get(), "s", "hello", 0));
    ASSERT_TRUE(TSRN_PARAM_BLD_push_octet_string(bld.get(), "o", oct, sizeof(oct)));
    ParamPtr p(TSRN_PARAM_BLD_to_param(bld.get()));
    ASSERT_NE(p, nullptr);

    const char *keys[] = {"i", "u", "l", "big", "neg", "pad", "s", "o"};
    ASSERT_EQ(count_records(p.get()), 8u);
    const auto *base = reinterpret_cast<const unsigned char *>(p.get());
    const TSRN_PARAM *end = end_of(p.get());
    EXPECT_EQ(end->data_type, (uint32_t)TSRN_PARAM_ALLOCATED_END);
    EXPECT_EQ(end->data, nullptr);  // nothing secret
    const size_t whole = end->return_size;
    // Records: 9 x 40 = 360 bytes (45 blocks); data: 1+1+1+3+2+4+1+2 blocks.
    EXPECT_EQ(whole, (45u + 15u) * 8u);
    // The first data may start only after nine records: the eight pushed ones and the end record.
    // Each turn of the loop then moves this lower bound to the end of the data just checked.
    const unsigned char *prev_end = base + 9 * sizeof(TSRN_PARAM);
    for (size_t i = 0; i < 8; i++) {
        SCOPED_TRACE(keys[i]);
        EXPECT_STREQ(p.get()[i].key, keys[i]);
        EXPECT_EQ(p.get()[i].return_size, TSRN_PARAM_NOT_SET);
        const auto *d = static_cast<const unsigned char *>(p.get()[i].data);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(d) % 8, 0u);
        // data_bytes is the exact length, not the rounded one, so gaps are allowed: the 23 bytes
        // of "big" are followed by one spare byte before "neg" starts on the next multiple of 8.
        EXPECT_GE(d, prev_end);  // in push order, no overlap
        prev_end = d + p.get()[i].data_bytes;
        EXPECT_LE(prev_end, base + whole);
    }

    int iv = 0;
    unsigned int uv = 0;
    int64_t lv = 0;
    ASSERT_TRUE(TSRN_PARAM_get_int(TSRN_PARAM_locate(p.get(), "i"), &iv));
    EXPECT_EQ(iv, -7);
    ASSERT_TRUE(TSRN_PARAM_get_uint(TSRN_PARAM_locate(p.get(), "u"), &uv));
    EXPECT_EQ(uv, 0xFFFFFFFFu);
    // A long is pushed as a signed record of sizeof(long) bytes, so it is read back with the
    // 64-bit getter.
    const TSRN_PARAM *lp = TSRN_PARAM_locate(p.get(), "l");
    EXPECT_EQ(lp->data_type, (uint32_t)TSRN_PARAM_INTEGER);
    EXPECT_EQ(lp->data_bytes, sizeof(long));
    ASSERT_TRUE(TSRN_PARAM_get_int64(lp, &lv));
    EXPECT_EQ(lv, -0x123456789AL);

    // The first entry spells out std::pair and fixes the element type, which lets the other two be
    // plain braces. "pad" must read back as 5, since its extra zero bytes are high-order ones.
    for (auto [key, want] : {std::pair{"big", big.get()}, {"neg", neg.get()}, {"pad", small.get()}}) {
        SCOPED_TRACE(key);
        // A null pointer makes the getter create a number, which each turn has to release.
        BIGNUM *got = nullptr;
        ASSERT_TRUE(TSRN_PARAM_get_BN(TSRN_PARAM_locate(p.get(), key), &got));
        EXPECT_EQ(BN_compare(got, want), 0);
        BN_release(got);
    }
    // A non-negative number is stored as an unsigned record of just its magnitude bytes, with no
    // room added for a sign.
    const TSRN_PARAM *bigp = TSRN_PARAM_locate(p.get(), "big");
    EXPECT_EQ(bigp->data_type, (uint32_t)TSRN_PARAM_UNSIGNED_INTEGER);
    EXPECT_EQ(bigp->data_bytes, 23u);
    const TSRN_PARAM *negp = TSRN_PARAM_locate(p.get(), "neg");
    EXPECT_EQ(negp->data_type, (uint32_t)TSRN_PARAM_INTEGER);
    EXPECT_EQ(negp->data_bytes, 10u);
    const TSRN_PARAM *padp = TSRN_PARAM_locate(p.get(), "pad");
    // The padding goes at the high end, so the value byte comes first and 31 zero bytes follow.
    Bytes want_pad(32, 0);
    want_pad[0] = 5;
    EXPECT_EQ(data_of(padp), want_pad);

    // "hello" reserves 8 bytes (6 rounded up) and keeps its terminator.
    const TSRN_PARAM *sp = TSRN_PARAM_locate(p.get(), "s");
    // The length leaves the terminator out. Reading index 5 is still inside the 8 reserved bytes,
    // and "o", the next record, starts 8 bytes after "s".
    EXPECT_EQ(sp->data_bytes, 5u);
    EXPECT_EQ(static_cast<const char *>(sp->data)[5], '\0');
    EXPECT_EQ(static_cast<const unsigned char *>(p.get()[7].data) -
                  static_cast<const unsigned char *>(sp->data),
              8);
    // A null destination with size 0 asks the getter for a fresh copy, which the caller must
    // release with TSRN_free. The octet string below works the same way and reports its length
    // through olen.
    char *text = nullptr;
    ASSERT_TRUE(TSRN_PARAM_get_utf8_string(sp, &text, 0));
    EXPECT_STREQ(text, "hello");
    TSRN_free(text);

    void *ob = nullptr;
    size_t olen = 0;
    ASSERT_TRUE(TSRN_PARAM_get_octet_string(TSRN_PARAM_locate(p.get(), "o"), &ob, 0, &olen));
    EXPECT_EQ(Bytes((unsigned char *)ob, (unsigned char *)ob + olen), Bytes(oct, oct + sizeof(oct)));
    TSRN_free(ob);
}

// One number, the push to use for it and the record expected after conversion. A pad of 0 selects
// the push without padding, so the table never calls the padding push with 0.
struct BnCase {
    const char *hex;  // NULL: push a NULL number
    size_t pad;       // 0: TSRN_PARAM_BLD_push_BN
    uint32_t type;
    // Expected data, least significant byte first; its length is also the expected data_bytes.
    Bytes bytes;
};

TEST(ParamBuild, BigNumberSizesAndBytes)
{
    // Zero still takes one byte. Negative numbers take their magnitude size plus one, as two's
    // complement: -80 hex is -128, stored as 80 FF although 80 alone could hold it. 2^64 needs
    // nine bytes. A null number gives an empty record, or zeros when padded.
    const BnCase cases[] = {
        {"0", 0, TSRN_PARAM_UNSIGNED_INTEGER, {0x00}},
        {"-1", 0, TSRN_PARAM_INTEGER, {0xFF, 0xFF}},
        {"-80", 0, TSRN_PARAM_INTEGER, {0x80, 0xFF}},
        {"10000000000000000", 0, TSRN_PARAM_UNSIGNED_INTEGER, {0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"FF01", 0, TSRN_PARAM_UNSIGNED_INTEGER, {0x01, 0xFF}},
        {nullptr, 0, TSRN_PARAM_UNSIGNED_INTEGER, {}},
        {"0", 4, TSRN_PARAM_UNSIGNED_INTEGER, {0, 0, 0, 0}},
        {"ABCD", 3, TSRN_PARAM_UNSIGNED_INTEGER, {0xCD, 0xAB, 0x00}},
        {nullptr, 3, TSRN_PARAM_UNSIGNED_INTEGER, {0, 0, 0}},
        // A negative number ignores the pad and takes one byte more.
        {"-2", 16, TSRN_PARAM_INTEGER, {0xFE, 0xFF}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.hex ? c.hex : "NULL") + " pad " + std::to_string(c.pad));
        BldPtr bld(TSRN_PARAM_BLD_new());
        // The number has to outlive the conversion below, because a push keeps a reference to it
        // and the bytes are written only by TSRN_PARAM_BLD_to_param.
        BnPtr bn = c.hex ? bn_hex(c.hex) : nullptr;
        ASSERT_TRUE(c.pad == 0 ? TSRN_PARAM_BLD_push_BN(bld.get(), "n", bn.get())
                               : TSRN_PARAM_BLD_push_BN_pad(bld.get(), "n", bn.get(), c.pad));
        ParamPtr p(TSRN_PARAM_BLD_to_param(bld.get()));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->data_type, c.type);
        EXPECT_EQ(data_of(p.get()), c.bytes);
    }
}

// Each rejected push must leave the builder as it was, so after all the failures the array holds
// just the two items whose pushes succeeded.
TEST(ParamBuild, PushFailuresKeepEarlierItems)
{
    BldPtr bld(TSRN_PARAM_BLD_new());
    BnPtr wide = bn_hex("112233445566778899");  // 9 bytes
    ASSERT_TRUE(TSRN_PARAM_BLD_push_int(bld.get(), "kept", 42));

    // The pad is a limit as well as a target: nine bytes can't go into eight, and the error comes
    // at the push, not at the conversion.
    EXPECT_FALSE(TSRN_PARAM_BLD_push_BN_pad(bld.get(), "w", wide.get(), 8));
    EXPECT_EQ(last_reason(), CRYPTO_R_TOO_SMALL_BUFFER);
    EXPECT_FALSE(TSRN_PARAM_BLD_push_int(bld.get(), nullptr, 1));
    EXPECT_EQ(last_reason(), ERR_R_PASSED_NULL_PARAMETER);
    EXPECT_FALSE(TSRN_PARAM_BLD_push_int(nullptr, "k", 1));
    EXPECT_EQ(last_reason(), ERR_R_PASSED_NULL_PARAMETER);
    EXPECT_FALSE(TSRN_PARAM_BLD_push_BN(nullptr, "k", wide.get()));
    EXPECT_EQ(last_reason(), ERR_R_PASSED_NULL_PARAMETER);
    EXPECT_FALSE(TSRN_PARAM_BLD_push_utf8_string(bld.get(), "s", nullptr, 0));
    EXPECT_EQ(last_reason(), ERR_R_PASSED_NULL_PARAMETER);
    EXPECT_FALSE(TSRN_PARAM_BLD_push_octet_string(bld.get(), "o", nullptr, 3));
    EXPECT_EQ(last_reason(), ERR_R_PASSED_NULL_PARAMETER);
    EXPECT_EQ(TSRN_PARAM_BLD_to_param(nullptr), nullptr);
    EXPECT_EQ(last_reason(), ERR_R_PASSED_NULL_PARAMETER);

    // An empty octet string may come without bytes.
    ASSERT_TRUE(TSRN_PARAM_BLD_push_octet_string(bld.get(), "empty", nullptr, 0));
    ParamPtr p(TSRN_PARAM_BLD_to_param(bld.get()));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(count_records(p.get()), 2u);
    EXPECT_STREQ(p.get()[0].key, "kept");
    EXPECT_STREQ(p.get()[1].key, "empty");
    EXPECT_EQ(p.get()[1].data_bytes, 0u);
}

TEST(ParamBuild, BuilderIsEmptiedAndReusable)
{
    BldPtr bld(TSRN_PARAM_BLD_new());
    // Sixteen characters and a terminator take three blocks. If the conversion left that total
    // behind, the second array would come out larger than the 88 bytes checked below.
    ASSERT_TRUE(TSRN_PARAM_BLD_push_utf8_string(bld.get(), "first", "abcdefghijklmnop", 0));
    ParamPtr p1(TSRN_PARAM_BLD_to_param(bld.get()));
    ASSERT_NE(p1, nullptr);
    ASSERT_TRUE(TSRN_PARAM_BLD_push_int(bld.get(), "second", 2));
    ParamPtr p2(TSRN_PARAM_BLD_to_param(bld.get()));
    ASSERT_NE(p2, nullptr);
    ASSERT_EQ(count_records(p2.get()), 1u);
    EXPECT_STREQ(p2->key, "second");
    // Block totals were reset: 2 records (10 blocks) + one 4-byte int.
    EXPECT_EQ(end_of(p2.get())->return_size, 11u * 8u);
}

// A number that grows after it was pushed no longer fits its record: the
// conversion fails rather than hand out a silently wrong value.
TEST(ParamBuild, NumberChangedAfterPushFailsConversion)
{
    BldPtr bld(TSRN_PARAM_BLD_new());
    BnPtr n = bn_hex("5");
    ASSERT_TRUE(TSRN_PARAM_BLD_push_BN(bld.get(), "n", n.get()));
    // 5 fills one byte when pushed. Shifted left by 100 it has 103 bits and needs 13 bytes, more
    // than the push recorded.
    ASSERT_TRUE(BN_lshift(n.get(), n.get(), 100));
    EXPECT_EQ(TSRN_PARAM_BLD_to_param(bld.get()), nullptr);
    EXPECT_EQ(last_reason(), CRYPTO_R_INTEGER_OVERFLOW);
}

class ParamBuildSecure : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The secure heap is shared by the whole process, so it is set up only if no earlier test
        // has done so.
        if (!CRYPTO_secure_malloc_initialized()) {
            ASSERT_TRUE(CRYPTO_secure_malloc_init(1 << 16, 32));
        }
    }
};

// Secret values (a number with the secure flag, text held in the secure
// heap) share one secure block referenced from the end record, which the
// release frees too.
TEST_F(ParamBuildSecure, SecretValuesGoToOneSecureBlock)
{
    BnPtr secret(BN_create_secure());
    ASSERT_NE(secret, nullptr);
    // The 8-byte word moved up by 64 bits gives a 16-byte number, which fills two blocks of the
    // secure area.
    ASSERT_TRUE(BN_assign_word(secret.get(), 0x0102030405060708ULL));
    ASSERT_TRUE(BN_lshift(secret.get(), secret.get(), 64));
    BnPtr plain = bn_hex("77");
    // Taken while secret already exists but before pass does. Secret lives until the test ends, so
    // usage must return to exactly this figure once pass and the array are gone.
    const size_t used_before = CRYPTO_secure_used();
    char *pass = static_cast<char *>(TSRN_secure_malloc(8));
    ASSERT_NE(pass, nullptr);
    ASSERT_TRUE(CRYPTO_secure_allocated(pass));
    // Seven bytes cover the six characters and the terminator, which the push needs because it is
    // given length 0 and measures the text.
    memcpy(pass, "s3cret", 7);

    BldPtr bld(TSRN_PARAM_BLD_new());
    ASSERT_TRUE(TSRN_PARAM_BLD_push_BN(bld.get(), "priv", secret.get()));
    ASSERT_TRUE(TSRN_PARAM_BLD_push_BN(bld.get(), "pub", plain.get()));
    ASSERT_TRUE(TSRN_PARAM_BLD_push_utf8_string(bld.get(), "pass", pass, 0));
    // A raw pointer, because the array has to be freed before the last usage check and not at the
    // end of the scope.
    TSRN_PARAM *p = TSRN_PARAM_BLD_to_param(bld.get());
    ASSERT_NE(p, nullptr);
    // The text may be freed only after the conversion has copied it. Usage still above the
    // baseline then comes from the array's own secure block.
    TSRN_secure_clear_free(pass, 8);
    EXPECT_GT(CRYPTO_secure_used(), used_before);

    const TSRN_PARAM *end = end_of(p);
    ASSERT_EQ(end->data_type, (uint32_t)TSRN_PARAM_ALLOCATED_END);
    ASSERT_NE(end->data, nullptr);
    EXPECT_TRUE(CRYPTO_secure_allocated(end->data));
    EXPECT_EQ(end->data_bytes, (2u + 1u) * 8u);  // 16-byte number, "s3cret" + NUL
    const auto *sblock = static_cast<const unsigned char *>(end->data);
    const TSRN_PARAM *priv = TSRN_PARAM_locate(p, "priv");
    const TSRN_PARAM *pub = TSRN_PARAM_locate(p, "pub");
    const TSRN_PARAM *pp = TSRN_PARAM_locate(p, "pass");
    // Secret values are packed in push order: the number at offset 0 and the text at 16. "pub",
    // pushed between them, takes no room there and stays in ordinary memory.
    EXPECT_EQ(priv->data, sblock);
    EXPECT_EQ(pp->data, sblock + 16);
    EXPECT_FALSE(CRYPTO_secure_allocated(pub->data));

    BIGNUM *got = nullptr;
    ASSERT_TRUE(TSRN_PARAM_get_BN(priv, &got));
    EXPECT_EQ(BN_compare(got, secret.get()), 0);
    BN_release(got);
    // This getter returns a pointer into the record, so s is not freed and must be used before
    // TSRN_PARAM_free.
    const char *s = nullptr;
    ASSERT_TRUE(TSRN_PARAM_get_utf8_string_ptr(pp, &s));
    EXPECT_STREQ(s, "s3cret");

    TSRN_PARAM_free(p);
    EXPECT_EQ(CRYPTO_secure_used(), used_before);
}

// A null builder makes the helpers look the key up in the array and write through the record
// found, so the results show up in the local variables.
TEST(ParamBuildSet, WithoutBuilderSetsLocatedRecords)
{
    int iv = 0;
    int64_t lv = 0;
    char sbuf[8] = {};
    unsigned char obuf[4] = {};
    TSRN_PARAM params[] = {
        TSRN_PARAM_construct_int("i", &iv),
        {"l", TSRN_PARAM_INTEGER, &lv, sizeof(lv), TSRN_PARAM_NOT_SET},
        TSRN_PARAM_construct_utf8_string("s", sbuf, sizeof(sbuf)),
        TSRN_PARAM_construct_octet_string("o", obuf, sizeof(obuf)),
        TSRN_PARAM_construct_end(),
    };
    const unsigned char ob[] = {9, 8, 7};
    EXPECT_TRUE(tsrn_param_build_set_int(nullptr, params, "i", -3));
    EXPECT_TRUE(tsrn_param_build_set_long(nullptr, params, "l", 0x1122334455667788L));
    EXPECT_TRUE(tsrn_param_build_set_utf8_string(nullptr, params, "s", "abc"));
    EXPECT_TRUE(tsrn_param_build_set_octet_string(nullptr, params, "o", ob, sizeof(ob)));
    EXPECT_EQ(iv, -3);
    EXPECT_EQ(lv, 0x1122334455667788L);
    EXPECT_STREQ(sbuf, "abc");
    EXPECT_EQ(Bytes(obuf, obuf + 3), Bytes(ob, ob + 3));
    for (size_t i = 0; i < 4; i++)
        EXPECT_TRUE(TSRN_PARAM_was_set(&params[i]));

    // A key the array lacks (or no array at all) succeeds and touches nothing.
    TSRN_PARAM before[5];
    // Copies all five records, so the later memcmp would reveal a changed size, pointer or
    // return_size. It doesn't cover the buffers the records point to, hence the separate look at
    // iv.
    memcpy(before, params, sizeof(params));
    BnPtr five = bn_hex("5");
    EXPECT_TRUE(tsrn_param_build_set_int(nullptr, params, "absent", 1));
    EXPECT_TRUE(tsrn_param_build_set_long(nullptr, params, "absent", 1));
    EXPECT_TRUE(tsrn_param_build_set_utf8_string(nullptr, params, "absent", "x"));
    EXPECT_TRUE(tsrn_param_build_set_octet_string(nullptr, params, "absent", ob, 1));
    EXPECT_TRUE(tsrn_param_build_set_bn_pad(nullptr, params, "absent", five.get(), 4));
    EXPECT_TRUE(tsrn_param_build_set_int(nullptr, nullptr, "i", 1));
    EXPECT_EQ(memcmp(before, params, sizeof(params)), 0);
    EXPECT_EQ(iv, -3);
}

TEST(ParamBuildSet, BnPadIntoRecords)
{
    BnPtr v = bn_hex("ABCD");
    unsigned char buf[16];
    // The fill value shows where writing stops: after a 6-byte result, byte 6 must still be 0xEE.
    memset(buf, 0xEE, sizeof(buf));
    TSRN_PARAM params[] = {
        TSRN_PARAM_construct_BN("n", buf, sizeof(buf)),
        TSRN_PARAM_construct_BN("query", nullptr, 0),
        TSRN_PARAM_construct_BN("small", buf, 3),
        TSRN_PARAM_construct_end(),
    };
    // The record is narrowed to the padded size and the value padded to it.
    ASSERT_TRUE(tsrn_param_build_set_bn_pad(nullptr, params, "n", v.get(), 6));
    EXPECT_EQ(params[0].data_bytes, 6u);
    EXPECT_EQ(params[0].return_size, 6u);
    EXPECT_EQ(Bytes(buf, buf + 7), (Bytes{0xCD, 0xAB, 0, 0, 0, 0, 0xEE}));
    // No data: the size the caller needs.
    ASSERT_TRUE(tsrn_param_build_set_bn_pad(nullptr, params, "query", v.get(), 6));
    // The reported size is the padded 6, not the two bytes ABCD needs by itself. For the same
    // reason the 3-byte record "small" is refused below.
    EXPECT_EQ(params[1].return_size, 6u);
    EXPECT_FALSE(tsrn_param_build_set_bn_pad(nullptr, params, "small", v.get(), 6));
    EXPECT_EQ(last_reason(), CRYPTO_R_TOO_SMALL_BUFFER);
}

TEST(ParamBuildSet, WithBuilderPushes)
{
    BldPtr bld(TSRN_PARAM_BLD_new());
    // Holds only an end record. A key missing from an array counts as success, so the return
    // values alone wouldn't prove a push; the count of six records does.
    TSRN_PARAM unused[] = {TSRN_PARAM_construct_end()};
    BnPtr v = bn_hex("-5");
    BnPtr w = bn_hex("7");
    const unsigned char ob[] = {1, 2};
    ASSERT_TRUE(tsrn_param_build_set_int(bld.get(), unused, "i", 5));
    ASSERT_TRUE(tsrn_param_build_set_long(bld.get(), unused, "l", -1L << 40));
    ASSERT_TRUE(tsrn_param_build_set_utf8_string(bld.get(), unused, "s", "xyz"));
    ASSERT_TRUE(tsrn_param_build_set_octet_string(bld.get(), unused, "o", ob, 2));
    ASSERT_TRUE(tsrn_param_build_set_bn_pad(bld.get(), unused, "w", w.get(), 4));
    ASSERT_TRUE(tsrn_param_build_set_bn_pad(bld.get(), unused, "v", v.get(), 4));
    ParamPtr p(TSRN_PARAM_BLD_to_param(bld.get()));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(count_records(p.get()), 6u);
    int64_t lv = 0;
    ASSERT_TRUE(TSRN_PARAM_get_int64(TSRN_PARAM_locate(p.get(), "l"), &lv));
    EXPECT_EQ(lv, -1L << 40);
    EXPECT_EQ(TSRN_PARAM_locate(p.get(), "s")->data_bytes, 3u);
    EXPECT_EQ(data_of(TSRN_PARAM_locate(p.get(), "w")), (Bytes{7, 0, 0, 0}));
    EXPECT_EQ(data_of(TSRN_PARAM_locate(p.get(), "v")), (Bytes{0xFB, 0xFF}));  // pad ignored: one byte + sign
}

}  // namespace
