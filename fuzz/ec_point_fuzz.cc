// Fuzz target for the point decoder: the first input byte picks a prime
// (P-256) or a binary (sect283k1) curve, the rest is a SEC 1 encoding. What
// decodes must lie on the curve, encode back to the same octets in its own
// form, and survive a round trip through the other two forms; what is
// refused must leave the target point as it was.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "crypto/ec.h"
#include "fuzz_check.h"
#include "tessarn/err.h"

namespace {

struct Curve {
    bool binary;
    const char *p, *a, *b, *x, *y, *order, *cofactor;
};

// SP 800-186 P-256 and SEC 2 sect283k1.
const Curve kCurves[2] = {
    {false, "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff",
     "ffffffff00000001000000000000000000000000fffffffffffffffffffffffc",
     "5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b",
     "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296",
     "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5",
     "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551", "1"},
    {true, "0800000000000000000000000000000000000000000000000000000000000000000010a1", "0", "1",
     "0503213f78ca44883f1a3b8162f188e553cd265f23c1567a16876913b0c2ac2458492836",
     "01ccda380f1c9e318d90f95d07e5426fe87e45c0e8184698e45962364e34116177dd2259",
     "01ffffffffffffffffffffffffffffffffffe9ae2ed07577265dff7f94451e061e163c61", "4"},
};

BIGNUM *num(const char *hex)
{
    BIGNUM *b = nullptr;
    return BN_hex2bn(&b, hex) > 0 ? b : nullptr;
}

EC_GROUP *make_group(const Curve &c)
{
    EC_GROUP *g = tsrn_ec_group_new_ex(nullptr, nullptr,
                                       c.binary ? tsrn_ec_GF2m_simple_method_table()
                                                : tsrn_ec_GFp_mont_method_table());
    BIGNUM *p = num(c.p), *a = num(c.a), *b = num(c.b), *x = num(c.x), *y = num(c.y),
           *n = num(c.order), *h = num(c.cofactor);
    EC_POINT *gen = g != nullptr ? EC_POINT_new(g) : nullptr;
    bool ok = gen != nullptr && p != nullptr && a != nullptr && b != nullptr && x != nullptr &&
              y != nullptr && n != nullptr && h != nullptr &&
              EC_GROUP_set_curve(g, p, a, b, nullptr) &&
              EC_POINT_set_affine_coordinates(g, gen, x, y, nullptr) &&
              EC_GROUP_set_generator(g, gen, n, h);
    EC_POINT_free(gen);
    for (BIGNUM *v : {p, a, b, x, y, n, h})
        BN_release(v);
    if (!ok) {
        EC_GROUP_free(g);
        return nullptr;
    }
    return g;
}

void run(const EC_GROUP *g, const uint8_t *data, size_t size)
{
    EC_POINT *pt = EC_POINT_new(g), *back = EC_POINT_new(g);
    if (pt == nullptr || back == nullptr || !EC_POINT_copy(pt, EC_GROUP_get0_generator(g))) {
        EC_POINT_free(pt);
        EC_POINT_free(back);
        return;
    }
    unsigned char buf[1 + 2 * 72];
    if (!EC_POINT_oct2point(g, pt, data, size, nullptr)) {
        // Refused (or out of memory): the point is still the generator.
        fuzz_check(EC_POINT_cmp(g, pt, EC_GROUP_get0_generator(g), nullptr) == 0);
    } else {
        fuzz_check(EC_POINT_is_on_curve(g, pt, nullptr) == 1);
        const int form = data[0] == 0 ? EC_FORM_UNCOMPRESSED : (data[0] & ~1);
        const size_t n = EC_POINT_point2oct(g, pt, form, buf, sizeof(buf), nullptr);
        if (n != 0)
            fuzz_check(n == size && memcmp(buf, data, size) == 0);
        for (int f : {EC_FORM_COMPRESSED, EC_FORM_UNCOMPRESSED, EC_FORM_HYBRID}) {
            const size_t m = EC_POINT_point2oct(g, pt, f, buf, sizeof(buf), nullptr);
            if (m != 0 && EC_POINT_oct2point(g, back, buf, m, nullptr))
                fuzz_check(EC_POINT_cmp(g, pt, back, nullptr) == 0);
        }
    }
    EC_POINT_free(pt);
    EC_POINT_free(back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    EC_GROUP *g = make_group(kCurves[data[0] & 1]);
    if (g != nullptr)
        run(g, data + 1, size - 1);
    EC_GROUP_free(g);
    ERR_clear_error();
    return 0;
}
