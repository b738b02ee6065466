// The built-in curve table shared by the records (ec_curve_data.cc) and
// the lookups over them (ec_curve.cc).
#ifndef TESSARN_CRYPTO_EC_CURVE_LOCAL_H
#define TESSARN_CRYPTO_EC_CURVE_LOCAL_H

#include <cstddef>
#include <cstdint>

#include "crypto/ec.h"

namespace tsrn_ec_curve {

// A curve record: the header, then the seed and the numbers (p or the
// reduction polynomial, a, b, generator x and y, order, and for the P-256
// method two Montgomery constants), each big-endian in param_len bytes.
struct CurveHeader {
    uint32_t field_type;
    uint32_t seed_len;
    uint32_t param_len;
    uint32_t cofactor;
};

struct CurveRow {
    int nid;
    const char *name;
    const CurveHeader *header;
    const unsigned char *data;
    // The method of the curve's groups when it is not the generic one of its
    // field type.
    const EC_METHOD *(*method)(void);
};

}  // namespace tsrn_ec_curve

constexpr size_t kTsrnEcCurveRowCount = 82;
// The kTsrnEcCurveRowCount rows, in table order.
extern const tsrn_ec_curve::CurveRow *const tsrn_ec_curve_rows;

#endif
