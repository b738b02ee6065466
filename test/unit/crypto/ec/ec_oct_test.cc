// SEC 1 octet forms on prime and binary fields: round trips in the three
// forms, the point at infinity, one table of refused encodings with their
// reasons, and the recovery of compressed points.
#include "ec_test_util.h"
#include "err_queue.h"

namespace {

using namespace ec_test;
using tsrn_test::last_error;

Point seven_g(const EC_GROUP *g)
{
    Bn seven = word(7);
    return naive_mul(g, seven.get(), EC_GROUP_get0_generator(g));
}

TEST(EcOct, RoundTripInEveryForm)
{
    for (const CurveParams *c : all_curves()) {
        SCOPED_TRACE(c->name);
        Group g = make_group(*c);
        Point p = seven_g(g.get());
        const size_t L = (size_t)(EC_GROUP_get_degree(g.get()) + 7) / 8;
        for (int form : {EC_FORM_COMPRESSED, EC_FORM_UNCOMPRESSED, EC_FORM_HYBRID}) {
            SCOPED_TRACE(form);
            const Bytes enc = encode(g.get(), p.get(), form);
            EXPECT_EQ(enc.size(), form == EC_FORM_COMPRESSED ? 1 + L : 1 + 2 * L);
            EXPECT_EQ(enc[0] & ~1, form);
            Point q = new_point(g.get());
            ASSERT_EQ(EC_POINT_oct2point(g.get(), q.get(), enc.data(), enc.size(), nullptr), 1);
            EXPECT_EQ(EC_POINT_cmp(g.get(), p.get(), q.get(), nullptr), 0);
            unsigned char *buf = nullptr;
            ASSERT_EQ(EC_POINT_point2buf(g.get(), p.get(), form, &buf, nullptr), enc.size());
            EXPECT_EQ(Bytes(buf, buf + enc.size()), enc);
            CRYPTO_free(buf, __FILE__, __LINE__);
        }
        // The y-bit of the compressed form: the low bit of y (prime), of
        // y/x (binary); the negative point carries the other bit.
        Point n(EC_POINT_dup(p.get(), g.get()));
        ASSERT_EQ(EC_POINT_invert(g.get(), n.get(), nullptr), 1);
        EXPECT_NE(encode(g.get(), p.get(), 2)[0], encode(g.get(), n.get(), 2)[0]);
        // The point at infinity is the single octet 0 in every form.
        Point inf = new_point(g.get());
        EC_POINT_set_to_infinity(g.get(), inf.get());
        for (int form : {2, 4, 6})
            EXPECT_EQ(encode(g.get(), inf.get(), form), Bytes{0});
        const unsigned char zero = 0;
        ASSERT_EQ(EC_POINT_oct2point(g.get(), p.get(), &zero, 1, nullptr), 1);
        EXPECT_EQ(EC_POINT_is_at_infinity(g.get(), p.get()), 1);
    }
}

// Every refused encoding: its reason, one error only, and the target point
// left as it was.
TEST(EcOct, RefusedEncodings)
{
    for (const CurveParams *c : {&kP256, &kP521, &kSect283k1, &kSect571r1}) {
        SCOPED_TRACE(c->name);
        Group g = make_group(*c);
        Point p = seven_g(g.get());
        const Bytes unc = encode(g.get(), p.get(), 4), comp = encode(g.get(), p.get(), 2),
                    hyb = encode(g.get(), p.get(), 6);
        const size_t L = comp.size() - 1;
        struct Case {
            const char *what;
            Bytes enc;
            int reason;
        };
        auto with = [](Bytes b, size_t i, unsigned char v) {
            b[i] = v;
            return b;
        };
        Bytes longer = unc, shorter = unc, off_curve = unc, big_x = unc, big_y = unc;
        longer.push_back(0);
        shorter.pop_back();
        off_curve[unc.size() - 1] ^= 1;
        Bn field(BN_create());
        EC_GROUP_get_curve(g.get(), field.get(), nullptr, nullptr, nullptr);
        if (c->binary) {
            // more than m bits
            big_x[1] |= 0x80;
            big_y[1 + L] |= 0x80;
        } else {
            // x = p, y = p
            BN_to_bytes_be_padded(field.get(), big_x.data() + 1, (int)L);
            BN_to_bytes_be_padded(field.get(), big_y.data() + 1 + L, (int)L);
        }
        // A compressed x with no point: search upwards from x = 1.
        Bytes no_point;
        for (BN_ULONG x = 1; no_point.empty(); x++) {
            Bytes e(1 + L, 0);
            e[0] = 2;
            e[L] = (unsigned char)x;
            e[L - 1] = (unsigned char)(x >> 8);
            Point t = new_point(g.get());
            if (!EC_POINT_oct2point(g.get(), t.get(), e.data(), e.size(), nullptr))
                no_point = e;
        }
        ERR_clear_error();
        const Case cases[] = {
            {"empty", {}, EC_R_BUFFER_TOO_SMALL},
            {"0x01", with(comp, 0, 0x01), EC_R_INVALID_ENCODING},
            {"0x05", with(unc, 0, 0x05), EC_R_INVALID_ENCODING},
            {"0x08", with(comp, 0, 0x08), EC_R_INVALID_ENCODING},
            {"0xff", with(unc, 0, 0xff), EC_R_INVALID_ENCODING},
            {"infinity and more", {0, 0}, EC_R_INVALID_ENCODING},
            {"infinity with bit", {1}, EC_R_INVALID_ENCODING},
            {"one octet too long", longer, EC_R_INVALID_ENCODING},
            {"one octet too short", shorter, EC_R_INVALID_ENCODING},
            {"compressed too long", with(unc, 0, 0x02), EC_R_INVALID_ENCODING},
            {"hybrid bit wrong", with(hyb, 0, hyb[0] ^ 1), EC_R_INVALID_ENCODING},
            {"x out of range", big_x, EC_R_INVALID_ENCODING},
            {"y out of range", big_y, EC_R_INVALID_ENCODING},
            {"off the curve", off_curve, EC_R_POINT_IS_NOT_ON_CURVE},
            {"compressed x without point", no_point, EC_R_INVALID_COMPRESSED_POINT},
        };
        for (const Case &k : cases) {
            SCOPED_TRACE(k.what);
            Point target(EC_POINT_dup(p.get(), g.get()));
            EXPECT_EQ(
                EC_POINT_oct2point(g.get(), target.get(), k.enc.data(), k.enc.size(), nullptr), 0);
            EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EC, k.reason));
            // One clear error: nothing from the number library below it.
            unsigned long e;
            int errors = 0;
            while ((e = ERR_get_error()) != 0)
                errors += ERR_GET_LIB(e) == ERR_LIB_BN ? 100 : 1;
            EXPECT_EQ(errors, 1);
            EXPECT_EQ(EC_POINT_cmp(g.get(), p.get(), target.get(), nullptr), 0);
            EXPECT_EQ(target->Z_is_one, p->Z_is_one);
        }
        // Encoding: unknown form, short buffer.
        Bytes buf(unc.size());
        EXPECT_EQ(EC_POINT_point2oct(g.get(), p.get(), 3, buf.data(), buf.size(), nullptr), 0u);
        EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EC, EC_R_INVALID_FORM));
        EXPECT_EQ(EC_POINT_point2oct(g.get(), p.get(), 4, buf.data(), buf.size() - 1, nullptr), 0u);
        EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EC, EC_R_BUFFER_TOO_SMALL));
        Point inf = new_point(g.get());
        EC_POINT_set_to_infinity(g.get(), inf.get());
        EXPECT_EQ(EC_POINT_point2oct(g.get(), inf.get(), 4, buf.data(), 0, nullptr), 0u);
        EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EC, EC_R_BUFFER_TOO_SMALL));
        EXPECT_EQ(EC_POINT_point2oct(g.get(), nullptr, 4, buf.data(), buf.size(), nullptr), 0u);
        ERR_clear_error();
    }
}

// Compressed points whose y is zero on small prime curves: with x a square
// modulo p the bit is wrong (109), otherwise the point is not valid (110).
// On a binary curve x = 0 gives (0, sqrt(b)) with bit 0.
TEST(EcOct, CompressedEdgePoints)
{
    struct Toy {
        int a, b, x, reason;
    };
    // y^2 = x^3 + 3x + 3 has the root x = 1 (a square); y^2 = x^3 + x the root 0.
    for (const Toy &t : {Toy{3, 3, 1, EC_R_INVALID_COMPRESSION_BIT},
                         Toy{1, 0, 0, EC_R_INVALID_COMPRESSED_POINT}}) {
        Group g(tsrn_ec_group_new_ex(nullptr, nullptr, tsrn_ec_GFp_mont_method_table()));
        Bn p = word(7), a = word(t.a), b = word(t.b), x = word(t.x);
        ASSERT_EQ(EC_GROUP_set_curve(g.get(), p.get(), a.get(), b.get(), nullptr), 1);
        Point pt = new_point(g.get());
        ASSERT_EQ(EC_POINT_set_compressed_coordinates(g.get(), pt.get(), x.get(), 0, nullptr), 1);
        Bn y(BN_create());
        EC_POINT_get_affine_coordinates(g.get(), pt.get(), nullptr, y.get(), nullptr);
        EXPECT_TRUE(BN_test_zero(y.get()));
        const unsigned char enc[2] = {0x03, (unsigned char)t.x};
        EXPECT_EQ(EC_POINT_oct2point(g.get(), pt.get(), enc, 2, nullptr), 0);
        EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EC, t.reason));
        ERR_clear_error();
    }
    Group g = make_group(kSect283k1);
    Point pt = new_point(g.get());
    Bn zero = word(0), y(BN_create());
    for (int bit : {0, 1}) {
        ASSERT_EQ(EC_POINT_set_compressed_coordinates(g.get(), pt.get(), zero.get(), bit, nullptr),
                  1);
        EC_POINT_get_affine_coordinates(g.get(), pt.get(), nullptr, y.get(), nullptr);
        EXPECT_TRUE(BN_test_one(y.get()));  // sqrt(1)
        EXPECT_EQ(encode(g.get(), pt.get(), 2)[0], 2);
    }
    // Decoding: 02 || 0 reads as that point, 03 || 0 is refused (SEC 1
    // 2.3.3 sets the bit to 0 when x = 0), as the hybrid form 07 is.
    const size_t L = (EC_GROUP_get_degree(g.get()) + 7) / 8;
    std::vector<unsigned char> enc(1 + L, 0);
    enc[0] = 0x02;
    EXPECT_EQ(EC_POINT_oct2point(g.get(), pt.get(), enc.data(), enc.size(), nullptr), 1);
    EC_POINT_get_affine_coordinates(g.get(), pt.get(), nullptr, y.get(), nullptr);
    EXPECT_TRUE(BN_test_one(y.get()));
    enc[0] = 0x03;
    EXPECT_EQ(EC_POINT_oct2point(g.get(), pt.get(), enc.data(), enc.size(), nullptr), 0);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EC, EC_R_INVALID_ENCODING));
    ERR_clear_error();
}

}  // namespace
