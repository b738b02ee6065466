// The routine sets of the elliptic-curve groups, chosen once per group from
// the kind its method declares, as the AES sets are chosen per key in
// crypto/aes/aes_select.cc. The scalar ladder and the point reader ask the
// group's set instead of looking at which functions the method holds.
#include "crypto/ec.h"

namespace {

constexpr TSRN_EC_KERNELS kEcSetSimple = {"generic ladder, field slots", TSRN_EC_KIND_GFP_SIMPLE, 0,
                                          0};
constexpr TSRN_EC_KERNELS kEcSetMont = {"generic ladder, fixed-width Montgomery field",
                                        TSRN_EC_KIND_GFP_MONT, 1, 0};
constexpr TSRN_EC_KERNELS kEcSetP256 = {"P-256", TSRN_EC_KIND_P256, 1, 1};
constexpr TSRN_EC_KERNELS kEcSetNistFixed = {"fixed NIST", TSRN_EC_KIND_NIST_FIXED, 1, 0};
constexpr TSRN_EC_KERNELS kEcSetBinary = {"binary ladder", TSRN_EC_KIND_GF2M, 0, 0};

}  // namespace

const TSRN_EC_KERNELS *tsrn_ec_kernels_select(const EC_METHOD *meth)
{
    switch (meth->kind) {
    case TSRN_EC_KIND_GFP_MONT:
        return &kEcSetMont;
    case TSRN_EC_KIND_P256:
        return &kEcSetP256;
    case TSRN_EC_KIND_NIST_FIXED:
        return &kEcSetNistFixed;
    case TSRN_EC_KIND_GF2M:
        return &kEcSetBinary;
    case TSRN_EC_KIND_GFP_SIMPLE:
        break;
    }
    return &kEcSetSimple;
}
