// Fuzz target for the point decoder: the first input byte picks a prime
// (P-256) or a binary (sect283k1) curve, the rest is a SEC 1 encoding. What
// decodes must lie on the curve, encode back to the same octets in its own
// form, and survive a round trip through the other two forms; what is
// refused must leave the target point as it was.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "../test/support/ec_curves.h"
#include "crypto/ec.h"
#include "fuzz_check.h"
#include "tessarn/err.h"

namespace {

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
    EC_GROUP *g = ec_curves::new_group(data[0] & 1 ? ec_curves::kSect283k1 : ec_curves::kP256);
    if (g != nullptr)
        run(g, data + 1, size - 1);
    EC_GROUP_free(g);
    ERR_clear_error();
    return 0;
}
