/* Parameter records: construction, lookup, and typed getters and setters with
 * their width, signedness and real-value conversions. */
#include <string.h>

#include <limits>
#include <type_traits>
#include <utility>

#include <tessarn/crypto.h>
#include <tessarn/cryptoerr.h>
#include <tessarn/err.h>
#include <tessarn/params.h>

#include "internal/packet.h"
#include "internal/params.h"

// Defines how typed key/value records are built, found, read and written. A record holds a type, a
// data pointer and a size in bytes, and return_size reports what a setter stored or would need.
// The integer getters and setters share get_native and set_native, which handle 4- and 8-byte
// integers with range checks, 8-byte reals with exactness checks, and other widths byte by byte
// through copy_integer. String and pointer functions share the _internal helpers. Setters treat
// null data in a record of the right type as a request for the size. The last functions duplicate
// and join octet strings.
static_assert(sizeof(int) == 4 && sizeof(unsigned int) == 4, "int must be 32 bits");
// The time_t functions go through the int64_t ones, so width and sign must match.
static_assert(sizeof(time_t) == 8 && (time_t)-1 < 0, "time_t must be signed 64 bits");
static_assert(sizeof(size_t) == 8, "size_t must be 64 bits");
static_assert(sizeof(double) == 8, "double must be 8 bytes");

namespace {

#define RAISE(reason) ERR_raise(ERR_LIB_CRYPTO, (reason))

// Powers of two are exact as doubles, unlike a limit such as 2^64 - 1, so they can serve as
// exclusive upper bounds.
constexpr double kTwo31 = 2147483648.0;
constexpr double kTwo32 = 4294967296.0;
constexpr double kTwo53 = 9007199254740992.0;
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

TSRN_PARAM make(const char *key, uint32_t type, void *data, size_t size)
{
    TSRN_PARAM res;
    res.key = key;
    res.data_type = type;
    res.data = data;
    res.data_bytes = size;
    // Lets TSRN_PARAM_was_set recognise a record that no setter has touched.
    res.return_size = TSRN_PARAM_NOT_SET;
    return res;
}

// Copies through memcpy because record data may have any alignment, which a cast and dereference
// would not allow.
template <typename T> T load(const void *p)
{
    T v;
    memcpy(&v, p, sizeof(v));
    return v;
}

template <typename T> void store(void *p, T v)
{
    memcpy(p, &v, sizeof(v));
}

/* Sign of a little-endian integer of len bytes; an empty one is 0. */
bool is_negative(const void *number, size_t len)
{
    // In little-endian order the last byte holds the sign bit: 00 80 is negative, 80 00 is not.
    return len > 0 && (static_cast<const unsigned char *>(number)[len - 1] & 0x80) != 0;
}

/*
 * Copies an integer of src_len bytes into one of dest_len bytes, both in
 * native (little-endian) order. Missing high-order bytes become pad; dropped
 * ones must equal pad, and a signed destination must keep the sign that pad
 * stands for.
 */
int copy_integer(unsigned char *dest, size_t dest_len, const unsigned char *src, size_t src_len,
                 unsigned char pad, bool signed_int)
{
    // Widening cannot lose anything, so no check is needed. FE widened to 4 bytes with pad FF is
    // FE FF FF FF, still -2.
    if (src_len < dest_len) {
        memcpy(dest, src, src_len);
        memset(dest + src_len, pad, dest_len - src_len);
        return 1;
    }
    // Narrowing 2C 01 00 to 2 bytes with pad 0 drops only the 00 and keeps 300; a dropped 01 would
    // fail.
    for (size_t i = dest_len; i < src_len; i++) {
        if (src[i] != pad) {
            RAISE(CRYPTO_R_PARAM_VALUE_TOO_LARGE_FOR_DESTINATION);
            return 0;
        }
    }
    // The top bit that is kept must agree with pad. 200 as C8 00 passes the loop when cut to one
    // byte, but a signed C8 reads as -56, so it is refused here.
    if (signed_int && dest_len > 0 && ((pad ^ src[dest_len - 1]) & 0x80) != 0) {
        RAISE(CRYPTO_R_PARAM_VALUE_TOO_LARGE_FOR_DESTINATION);
        return 0;
    }
    if (dest_len > 0)
        memcpy(dest, src, dest_len);
    return 1;
}

int unsigned_from_signed(void *dest, size_t dest_len, const void *src, size_t src_len)
{
    // Once negatives are refused, missing high bytes can be filled with 0 as for an unsigned
    // source.
    if (is_negative(src, src_len)) {
        RAISE(CRYPTO_R_PARAM_UNSIGNED_INTEGER_NEGATIVE_VALUE_UNSUPPORTED);
        return 0;
    }
    return copy_integer(static_cast<unsigned char *>(dest), dest_len,
                        static_cast<const unsigned char *>(src), src_len, 0, false);
}

/* Odd-width record into a signed native destination. */
int general_get_int(const TSRN_PARAM *p, void *val, size_t val_size)
{
    auto *dest = static_cast<unsigned char *>(val);
    auto *src = static_cast<const unsigned char *>(p->data);
    // pad repeats the sign of the source. An unsigned source pads with 0 but still needs the
    // signed check, since its top bit could make the result negative.
    if (p->data_type == TSRN_PARAM_INTEGER)
        return copy_integer(dest, val_size, src, p->data_bytes,
                            is_negative(src, p->data_bytes) ? 0xFF : 0x00, true);
    if (p->data_type == TSRN_PARAM_UNSIGNED_INTEGER)
        return copy_integer(dest, val_size, src, p->data_bytes, 0, true);
    RAISE(CRYPTO_R_PARAM_NOT_INTEGER_TYPE);
    return 0;
}

/* Odd-width record into an unsigned native destination. */
int general_get_uint(const TSRN_PARAM *p, void *val, size_t val_size)
{
    if (p->data_type == TSRN_PARAM_INTEGER)
        return unsigned_from_signed(val, val_size, p->data, p->data_bytes);
    if (p->data_type == TSRN_PARAM_UNSIGNED_INTEGER)
        return copy_integer(static_cast<unsigned char *>(val), val_size,
                            static_cast<const unsigned char *>(p->data), p->data_bytes, 0, false);
    RAISE(CRYPTO_R_PARAM_NOT_INTEGER_TYPE);
    return 0;
}

/* Native signed value into an odd-width record. */
int general_set_int(TSRN_PARAM *p, const void *val, size_t val_size)
{
    int r = 0;
    if (p->data == nullptr) {
        p->return_size = val_size;
        return 1;
    }
    auto *dest = static_cast<unsigned char *>(p->data);
    auto *src = static_cast<const unsigned char *>(val);
    if (p->data_type == TSRN_PARAM_INTEGER) {
        r = copy_integer(dest, p->data_bytes, src, val_size,
                         is_negative(val, val_size) ? 0xFF : 0x00, true);
    } else if (p->data_type == TSRN_PARAM_UNSIGNED_INTEGER) {
        if (is_negative(val, val_size))
            RAISE(CRYPTO_R_PARAM_UNSIGNED_INTEGER_NEGATIVE_VALUE_UNSUPPORTED);
        else
            r = copy_integer(dest, p->data_bytes, src, val_size, 0, false);
    } else {
        RAISE(CRYPTO_R_PARAM_NOT_INTEGER_TYPE);
    }
    // A failed store reports the native width of the value, not the width of the record.
    p->return_size = r ? p->data_bytes : val_size;
    return r;
}

/* Native unsigned value into an odd-width record. */
int general_set_uint(TSRN_PARAM *p, const void *val, size_t val_size)
{
    int r = 0;
    if (p->data == nullptr) {
        p->return_size = val_size;
        return 1;
    }
    auto *dest = static_cast<unsigned char *>(p->data);
    auto *src = static_cast<const unsigned char *>(val);
    // A signed record needs the sign check although the value is unsigned: 200 does not fit one
    // signed byte.
    if (p->data_type == TSRN_PARAM_INTEGER)
        r = copy_integer(dest, p->data_bytes, src, val_size, 0, true);
    else if (p->data_type == TSRN_PARAM_UNSIGNED_INTEGER)
        r = copy_integer(dest, p->data_bytes, src, val_size, 0, false);
    else
        RAISE(CRYPTO_R_PARAM_NOT_INTEGER_TYPE);
    p->return_size = r ? p->data_bytes : val_size;
    return r;
}

// Copies the data into *val, or into a new buffer when *val is null; with a null val it only
// reports the length. A new buffer belongs to the caller, and max_len is updated to its size,
// which TSRN_PARAM_get_utf8_string uses to place the terminator.
int get_string_internal(const TSRN_PARAM *p, void **val, size_t *max_len, size_t *used_len,
                        uint32_t type)
{
    if (p == nullptr || (val == nullptr && used_len == nullptr)) {
        RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (p->data_type != type) {
        RAISE(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE);
        return 0;
    }
    size_t sz = p->data_bytes;
    // Stored before the checks on data and space, so the length is reported even when one of them
    // then fails.
    if (used_len != nullptr)
        *used_len = sz;
    if (p->data == nullptr) {
        RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (val == nullptr)
        return 1;
    if (*val == nullptr) {
        // Text gets a byte for its terminator, and an empty value gets one byte so that the
        // request is not for zero: 5 characters take 6 bytes, 5 octets take 5.
        size_t alloc_sz = (type == TSRN_PARAM_UTF8_STRING || sz == 0) ? sz + 1 : sz;
        if (alloc_sz < sz) /* cannot happen for a real record; keeps the sum honest */
            return 0;
        void *q = TSRN_malloc(alloc_sz);
        if (q == nullptr)
            return 0;
        *val = q;
        *max_len = alloc_sz;
    }
    if (*max_len < sz) {
        RAISE(CRYPTO_R_TOO_SMALL_BUFFER);
        return 0;
    }
    if (sz > 0)
        memcpy(*val, p->data, sz);
    return 1;
}

int set_string_internal(TSRN_PARAM *p, const void *val, size_t len, uint32_t type)
{
    if (p->data_type != type) {
        RAISE(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE);
        return 0;
    }
    // Set before the space check, so a call that fails for lack of room still tells how many bytes
    // are needed, the terminator not counted.
    p->return_size = len;
    if (p->data == nullptr)
        return 1;
    if (p->data_bytes < len) {
        RAISE(CRYPTO_R_TOO_SMALL_BUFFER);
        return 0;
    }
    if (len > 0)
        memcpy(p->data, val, len);
    /* A string that fills the buffer exactly is stored without terminator. */
    if (type == TSRN_PARAM_UTF8_STRING && len < p->data_bytes)
        static_cast<char *>(p->data)[len] = '\0';
    return 1;
}

int get_ptr_internal(const TSRN_PARAM *p, const void **val, size_t *used_len, uint32_t type)
{
    if (p == nullptr || val == nullptr) {
        RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if ((p->data_type == TSRN_PARAM_UTF8_PTR || p->data_type == TSRN_PARAM_OCTET_PTR)
        && p->data == nullptr) {
        RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (p->data_type != type) {
        RAISE(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE);
        return 0;
    }
    // data holds the address of a pointer, not the bytes themselves, so the result takes one more
    // load.
    if (used_len != nullptr)
        *used_len = p->data_bytes;
    *val = load<const void *>(p->data);
    return 1;
}

int set_ptr_internal(TSRN_PARAM *p, const void *val, uint32_t type, size_t len)
{
    if (p->data_type != type) {
        RAISE(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE);
        return 0;
    }
    p->return_size = len;
    // Only the address is stored, so val must stay alive for as long as the record is read.
    if (p->data != nullptr)
        store<const void *>(p->data, val);
    return 1;
}

/* ptr_type: the pointer type; str_type: the in-place string type. */
int get_string_ptr_internal(const TSRN_PARAM *p, const void **val, size_t *used_len,
                            uint32_t ptr_type, uint32_t str_type)
{
    if (p == nullptr || val == nullptr) {
        RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // A pointer record holds an address to load, while a string record holds the bytes, and the
    // result then points into the record's own buffer. Nothing is copied in either case.
    if (p->data_type == ptr_type) {
        if (p->data == nullptr) {
            RAISE(ERR_R_PASSED_NULL_PARAMETER);
            return 0;
        }
        *val = load<const void *>(p->data);
    } else if (p->data_type == str_type) {
        *val = p->data;
    } else {
        RAISE(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE);
        return 0;
    }
    if (used_len != nullptr)
        *used_len = p->data_bytes;
    return 1;
}

/*
 * What a shared conversion hands back to the public function that called it:
 * the return value, and a reason for that function to raise (0 when there is
 * none, or when a helper below has raised already). Raising in the public
 * function keeps it as the place the error record names.
 */
struct Outcome {
    int ret;
    int reason;
};

// Also wraps the results of the general_ helpers, which raise for themselves; the reason 0 keeps
// an error from being raised twice.
constexpr Outcome done(int ret)
{
    return {ret, 0};
}

constexpr Outcome fail(int reason)
{
    return {0, reason};
}

// Being a macro, this puts both the raise and the return into the body of the function that uses
// it.
#define RETURN_OUTCOME(expr)                                                                       \
    do {                                                                                           \
        const Outcome outcome_ = (expr);                                                           \
        if (outcome_.reason != 0)                                                                  \
            RAISE(outcome_.reason);                                                                \
        return outcome_.ret;                                                                       \
    } while (0)

/*
 * Native integer v, read from a record, into *val when T can hold it; a
 * negative value for an unsigned destination and a value out of range are
 * told apart.
 */
template <typename T, typename S> Outcome narrow_into(S v, T *val)
{
    // std::in_range compares by value whatever the signs. A plain comparison of -1 with an
    // unsigned limit would first turn -1 into a huge number.
    if (!std::in_range<T>(v)) {
        // Compiled in only where v can be negative and T cannot, so the two failures get separate
        // reasons.
        if constexpr (std::is_signed_v<S> && std::is_unsigned_v<T>) {
            if (v < 0)
                return fail(CRYPTO_R_PARAM_UNSIGNED_INTEGER_NEGATIVE_VALUE_UNSUPPORTED);
        }
        return fail(CRYPTO_R_PARAM_VALUE_TOO_LARGE_FOR_DESTINATION);
    }
    *val = static_cast<T>(v);
    return done(1);
}

/* Native record of width S (INTEGER when S is signed) from a value of type T. */
template <typename S, typename T> Outcome store_narrowed(TSRN_PARAM *p, T val)
{
    // On failure neither data nor return_size is changed, so return_size keeps the 0 that
    // set_native gave it.
    if (!std::in_range<S>(val))
        return fail(CRYPTO_R_PARAM_VALUE_TOO_LARGE_FOR_DESTINATION);
    store<S>(p->data, static_cast<S>(val));
    p->return_size = sizeof(S);
    return done(1);
}

/* 2^bits for unsigned T and 2^(bits-1) for signed T: the first value too large. */
template <typename T> constexpr double real_upper_bound()
{
    // For int32_t this is 2147483648, so the real 2147483647.0 passes and 2147483648.0 does not.
    if constexpr (sizeof(T) == 4)
        return std::is_signed_v<T> ? kTwo31 : kTwo32;
    else
        return std::is_signed_v<T> ? kTwo63 : kTwo64;
}

/*
 * The integer getters: a record of either integer type and native or odd
 * width, or an 8-byte real that holds an integer in range for T.
 * real_range_reason is the failure for a real that T cannot hold.
 */
template <typename T> Outcome get_native(const TSRN_PARAM *p, T *val, int real_range_reason)
{
    static_assert(sizeof(T) == 4 || sizeof(T) == 8, "native widths only");
    if (p == nullptr || val == nullptr || p->data == nullptr)
        return fail(ERR_R_PASSED_NULL_PARAMETER);
    if (p->data_type == TSRN_PARAM_INTEGER || p->data_type == TSRN_PARAM_UNSIGNED_INTEGER) {
        // The record's type and width decide how the bytes are read, and narrow_into then checks
        // the value against T. A 4-byte signed -1 read as uint32_t fails as negative; an unsigned
        // 3000000000 read as int32_t fails as too large.
        const bool is_signed = p->data_type == TSRN_PARAM_INTEGER;
        if (p->data_bytes == 4)
            return is_signed ? narrow_into(load<int32_t>(p->data), val)
                             : narrow_into(load<uint32_t>(p->data), val);
        if (p->data_bytes == 8)
            return is_signed ? narrow_into(load<int64_t>(p->data), val)
                             : narrow_into(load<uint64_t>(p->data), val);
        // Other widths, such as 1, 2 or 16 bytes, are converted byte by byte, with the sign of T
        // choosing the helper.
        if constexpr (std::is_signed_v<T>)
            return done(general_get_int(p, val, sizeof(*val)));
        else
            return done(general_get_uint(p, val, sizeof(*val)));
    }
    if (p->data_type == TSRN_PARAM_REAL) {
        if (p->data_bytes != sizeof(double))
            return fail(CRYPTO_R_PARAM_UNSUPPORTED_FLOATING_POINT_FORMAT);
        double d = load<double>(p->data);
        // The minimum is zero or a negative power of two, so the conversion to double is exact.
        constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
        // The bounds come before the cast, because converting an out-of-range double to an integer
        // is undefined. The round trip then rejects fractions: 2.5 becomes 2 and differs. A NaN
        // fails the first comparison.
        if (d >= lo && d < real_upper_bound<T>() && d == static_cast<double>(static_cast<T>(d))) {
            *val = static_cast<T>(d);
            return done(1);
        }
        return fail(real_range_reason);
    }
    return fail(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE);
}

/* A getter for a type of a fixed-width one: reads through get, then converts. */
template <typename T, typename W>
int get_through(const TSRN_PARAM *p, T *val, int (*get)(const TSRN_PARAM *, W *))
{
    W v;
    // A null val is passed on so that get raises the error. When get fails, *val stays untouched.
    if (val == nullptr)
        return get(p, nullptr);
    int r = get(p, &v);
    if (r)
        *val = (T)v;
    return r;
}

/*
 * The integer setters. A negative value never goes into an unsigned record;
 * a real record takes only values whose magnitude is below 2^53, which every
 * 32-bit value is.
 */
template <typename T> Outcome set_native(TSRN_PARAM *p, T val)
{
    static_assert(sizeof(T) == 4 || sizeof(T) == 8, "native widths only");
    if (p == nullptr)
        return fail(ERR_R_PASSED_NULL_PARAMETER);
    // Clears an earlier result, so a failing call does not leave an old size behind.
    p->return_size = 0;
    if (p->data_type == TSRN_PARAM_INTEGER || p->data_type == TSRN_PARAM_UNSIGNED_INTEGER) {
        const bool is_signed = p->data_type == TSRN_PARAM_INTEGER;
        if constexpr (std::is_signed_v<T>) {
            // Comes before the null-data branch, so even a size query fails for a negative value
            // and an unsigned record.
            if (!is_signed && val < 0)
                return fail(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE);
        }
        if (p->data == nullptr) {
            p->return_size = sizeof(T);
            return done(1);
        }
        // The record decides the width stored: a 64-bit setter can fill a 4-byte record as long as
        // the value fits, and 5000000000 does not.
        if (p->data_bytes == 4)
            return is_signed ? store_narrowed<int32_t>(p, val) : store_narrowed<uint32_t>(p, val);
        if (p->data_bytes == 8)
            return is_signed ? store_narrowed<int64_t>(p, val) : store_narrowed<uint64_t>(p, val);
        if constexpr (std::is_signed_v<T>)
            return done(general_set_int(p, &val, sizeof(val)));
        else
            return done(general_set_uint(p, &val, sizeof(val)));
    }
    if (p->data_type == TSRN_PARAM_REAL) {
        if (p->data == nullptr) {
            p->return_size = sizeof(double);
            return done(1);
        }
        if (p->data_bytes != sizeof(double))
            return fail(CRYPTO_R_PARAM_UNSUPPORTED_FLOATING_POINT_FORMAT);
        // The magnitude is formed in unsigned arithmetic, which also works for the smallest
        // int64_t: its conversion gives 2^63, and 0 - 2^63 is 2^63 again. Negating it as a signed
        // value would overflow.
        uint64_t mag = static_cast<uint64_t>(val);
        if constexpr (std::is_signed_v<T>) {
            if (val < 0)
                mag = 0 - mag;
        }
        // Integers below 2^53 in magnitude are exact as doubles, while 2^53 + 1 is not.
        if (mag >= static_cast<uint64_t>(kTwo53))
            return fail(CRYPTO_R_PARAM_CANNOT_BE_REPRESENTED_EXACTLY);
        store<double>(p->data, static_cast<double>(val));
        p->return_size = sizeof(double);
        return done(1);
    }
    return fail(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE);
}

} // namespace

extern "C" {

/* ---- Constructors ---- */

TSRN_PARAM TSRN_PARAM_construct_int(const char *key, int *buf)
{
    // The record points at the caller's buffer and copies nothing, as with the constructors that
    // follow, so the buffer must outlive the record.
    return make(key, TSRN_PARAM_INTEGER, buf, sizeof(int));
}

TSRN_PARAM TSRN_PARAM_construct_uint(const char *key, unsigned int *buf)
{
    return make(key, TSRN_PARAM_UNSIGNED_INTEGER, buf, sizeof(unsigned int));
}

TSRN_PARAM TSRN_PARAM_construct_time_t(const char *key, time_t *buf)
{
    return make(key, TSRN_PARAM_INTEGER, buf, sizeof(time_t));
}

TSRN_PARAM TSRN_PARAM_construct_size_t(const char *key, size_t *buf)
{
    return make(key, TSRN_PARAM_UNSIGNED_INTEGER, buf, sizeof(size_t));
}

TSRN_PARAM TSRN_PARAM_construct_BN(const char *key, unsigned char *buf, size_t bsize)
{
    return make(key, TSRN_PARAM_UNSIGNED_INTEGER, buf, bsize);
}

TSRN_PARAM TSRN_PARAM_construct_utf8_string(const char *key, char *buf, size_t bsize)
{
    // A bsize of 0 means measure the text, without its terminator. With a null buf it stays 0,
    // which suits a size query.
    if (buf != nullptr && bsize == 0)
        bsize = strlen(buf);
    return make(key, TSRN_PARAM_UTF8_STRING, buf, bsize);
}

TSRN_PARAM TSRN_PARAM_construct_octet_string(const char *key, void *buf, size_t bsize)
{
    return make(key, TSRN_PARAM_OCTET_STRING, buf, bsize);
}

TSRN_PARAM TSRN_PARAM_construct_utf8_ptr(const char *key, char **buf, size_t bsize)
{
    // buf is the address of a pointer, matching the extra load in get_ptr_internal; bsize is
    // stored as given.
    return make(key, TSRN_PARAM_UTF8_PTR, buf, bsize);
}

TSRN_PARAM TSRN_PARAM_construct_octet_ptr(const char *key, void **buf, size_t bsize)
{
    return make(key, TSRN_PARAM_OCTET_PTR, buf, bsize);
}

TSRN_PARAM TSRN_PARAM_construct_end(void)
{
    // The null key is what stops TSRN_PARAM_locate, so an array needs this record last.
    TSRN_PARAM end = {nullptr, 0, nullptr, 0, 0};
    return end;
}

/* ---- Lookup ---- */

TSRN_PARAM *TSRN_PARAM_locate(TSRN_PARAM *p, const char *key)
{
    if (p == nullptr || key == nullptr)
        return nullptr;
    // The first match wins, so a later record with the same key is not found. The loop has no
    // other bound than the null key.
    for (; p->key != nullptr; p++)
        if (strcmp(key, p->key) == 0)
            return p;
    return nullptr;
}

const TSRN_PARAM *TSRN_PARAM_locate_const(const TSRN_PARAM *p, const char *key)
{
    // Casting away const does no harm here: the lookup only reads, and the result is const again.
    return TSRN_PARAM_locate(const_cast<TSRN_PARAM *>(p), key);
}

int TSRN_PARAM_was_set(const TSRN_PARAM *p)
{
    // Also true after a size query, since that writes return_size too. A null record counts as not
    // set.
    return p != nullptr && p->return_size != TSRN_PARAM_NOT_SET;
}

/* ---- Integer getters ---- */

int TSRN_PARAM_get_int32(const TSRN_PARAM *p, int32_t *val)
{
    /* An out-of-range real is reported as too large for this width. */
    RETURN_OUTCOME(get_native(p, val, CRYPTO_R_PARAM_VALUE_TOO_LARGE_FOR_DESTINATION));
}

int TSRN_PARAM_get_int(const TSRN_PARAM *p, int *val)
{
    // Passing the pointer on works because int is asserted to be 32 bits wide.
    return TSRN_PARAM_get_int32(p, val);
}

int TSRN_PARAM_get_uint32(const TSRN_PARAM *p, uint32_t *val)
{
    // A real that is out of range or has a fraction gets a different reason here than in the
    // int32_t getter.
    RETURN_OUTCOME(get_native(p, val, CRYPTO_R_PARAM_CANNOT_BE_REPRESENTED_EXACTLY));
}

int TSRN_PARAM_get_uint(const TSRN_PARAM *p, unsigned int *val)
{
    return TSRN_PARAM_get_uint32(p, val);
}

int TSRN_PARAM_get_int64(const TSRN_PARAM *p, int64_t *val)
{
    RETURN_OUTCOME(get_native(p, val, CRYPTO_R_PARAM_CANNOT_BE_REPRESENTED_EXACTLY));
}

int TSRN_PARAM_get_time_t(const TSRN_PARAM *p, time_t *val)
{
    // Equal width does not make time_t and int64_t the same type, so the value is converted
    // through a local rather than the pointer being cast.
    return get_through(p, val, TSRN_PARAM_get_int64);
}

int TSRN_PARAM_get_uint64(const TSRN_PARAM *p, uint64_t *val)
{
    RETURN_OUTCOME(get_native(p, val, CRYPTO_R_PARAM_CANNOT_BE_REPRESENTED_EXACTLY));
}

int TSRN_PARAM_get_size_t(const TSRN_PARAM *p, size_t *val)
{
    return get_through(p, val, TSRN_PARAM_get_uint64);
}

/* ---- Integer setters ---- */

int TSRN_PARAM_set_int32(TSRN_PARAM *p, int32_t val)
{
    RETURN_OUTCOME(set_native(p, val));
}

int TSRN_PARAM_set_int(TSRN_PARAM *p, int val)
{
    return TSRN_PARAM_set_int32(p, val);
}

int TSRN_PARAM_set_uint32(TSRN_PARAM *p, uint32_t val)
{
    RETURN_OUTCOME(set_native(p, val));
}

int TSRN_PARAM_set_uint(TSRN_PARAM *p, unsigned int val)
{
    return TSRN_PARAM_set_uint32(p, val);
}

int TSRN_PARAM_set_int64(TSRN_PARAM *p, int64_t val)
{
    RETURN_OUTCOME(set_native(p, val));
}

int TSRN_PARAM_set_time_t(TSRN_PARAM *p, time_t val)
{
    return TSRN_PARAM_set_int64(p, (int64_t)val);
}

int TSRN_PARAM_set_uint64(TSRN_PARAM *p, uint64_t val)
{
    RETURN_OUTCOME(set_native(p, val));
}

int TSRN_PARAM_set_size_t(TSRN_PARAM *p, size_t val)
{
    return TSRN_PARAM_set_uint64(p, (uint64_t)val);
}

/* ---- Strings and pointers ---- */

int TSRN_PARAM_get_utf8_string(const TSRN_PARAM *p, char **val, size_t max_len)
{
    // max_len is this function's own copy. When a buffer is allocated it becomes data_bytes + 1,
    // so the terminator then has room.
    if (!get_string_internal(p, reinterpret_cast<void **>(val), &max_len, nullptr,
                             TSRN_PARAM_UTF8_STRING))
        return 0;
    size_t data_length = p->data_bytes;
    // Data as long as the buffer may still contain its own terminator. With data_bytes 8, max_len
    // 8 and abc followed by a zero byte, strnlen gives 3 and the call succeeds; eight characters
    // without a zero byte fail.
    if (data_length >= max_len)
        data_length = strnlen(static_cast<const char *>(p->data), data_length);
    if (data_length >= max_len) {
        RAISE(CRYPTO_R_NO_SPACE_FOR_TERMINATING_NULL);
        return 0;
    }
    (*val)[data_length] = '\0';
    return 1;
}

int TSRN_PARAM_get_octet_string(const TSRN_PARAM *p, void **val, size_t max_len, size_t *used_len)
{
    return get_string_internal(p, val, &max_len, used_len, TSRN_PARAM_OCTET_STRING);
}

int TSRN_PARAM_get_utf8_ptr(const TSRN_PARAM *p, const char **val)
{
    return get_ptr_internal(p, reinterpret_cast<const void **>(val), nullptr, TSRN_PARAM_UTF8_PTR);
}

int TSRN_PARAM_get_octet_ptr(const TSRN_PARAM *p, const void **val, size_t *used_len)
{
    return get_ptr_internal(p, val, used_len, TSRN_PARAM_OCTET_PTR);
}

int TSRN_PARAM_get_utf8_string_ptr(const TSRN_PARAM *p, const char **val)
{
    // Either a pointer record or an in-place string is accepted, so the caller need not know which
    // one it was given.
    return get_string_ptr_internal(p, reinterpret_cast<const void **>(val), nullptr,
                                   TSRN_PARAM_UTF8_PTR, TSRN_PARAM_UTF8_STRING);
}

int TSRN_PARAM_get_octet_string_ptr(const TSRN_PARAM *p, const void **val, size_t *used_len)
{
    return get_string_ptr_internal(p, val, used_len, TSRN_PARAM_OCTET_PTR,
                                   TSRN_PARAM_OCTET_STRING);
}

int TSRN_PARAM_set_utf8_string(TSRN_PARAM *p, const char *val)
{
    if (p == nullptr) {
        RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // Cleared before the null check, so a refused null val reports size 0 instead of an older one.
    p->return_size = 0;
    if (val == nullptr) {
        RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    return set_string_internal(p, val, strlen(val), TSRN_PARAM_UTF8_STRING);
}

int TSRN_PARAM_set_octet_string(TSRN_PARAM *p, const void *val, size_t len)
{
    if (p == nullptr) {
        RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    p->return_size = 0;
    if (val == nullptr) {
        RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    return set_string_internal(p, val, len, TSRN_PARAM_OCTET_STRING);
}

int TSRN_PARAM_set_utf8_ptr(TSRN_PARAM *p, const char *val)
{
    if (p == nullptr) {
        RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    p->return_size = 0;
    // A null val is valid here and is stored as a null pointer with length 0; strlen must not be
    // called on it.
    return set_ptr_internal(p, val, TSRN_PARAM_UTF8_PTR, val == nullptr ? 0 : strlen(val));
}

int TSRN_PARAM_set_octet_ptr(TSRN_PARAM *p, const void *val, size_t used_len)
{
    if (p == nullptr) {
        RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    p->return_size = 0;
    return set_ptr_internal(p, val, TSRN_PARAM_OCTET_PTR, used_len);
}

int TSRN_PARAM_set_octet_string_or_ptr(TSRN_PARAM *p, const void *val, size_t len)
{
    if (p == nullptr) {
        RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // The record's type chooses between copying the bytes and storing the address. In the second
    // case val must stay alive after the call.
    if (p->data_type == TSRN_PARAM_OCTET_STRING)
        return TSRN_PARAM_set_octet_string(p, val, len);
    if (p->data_type == TSRN_PARAM_OCTET_PTR)
        return TSRN_PARAM_set_octet_ptr(p, val, len);
    RAISE(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE);
    return 0;
}

/* ---- Library-internal ---- */

int tsrn_param_get1_octet_string(const TSRN_PARAM *p, unsigned char **out, size_t *out_len)
{
    // Separates an absent record from a failure, which returns 0.
    if (p == nullptr)
        return -1;
    unsigned char *res = nullptr;
    size_t sz = 0;
    // A record without data succeeds whatever its type and leaves *out null with length 0.
    if (p->data != nullptr && p->data_bytes > 0) {
        if (p->data_type != TSRN_PARAM_OCTET_STRING) {
            RAISE(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE);
            return 0;
        }
        res = static_cast<unsigned char *>(TSRN_memdup(p->data, p->data_bytes));
        if (res == nullptr)
            return 0;
        sz = p->data_bytes;
    }
    // The old value is released only once the copy exists, so a failure leaves the caller's buffer
    // as it was. On entry *out and *out_len must describe the same buffer, because both are used
    // for the release.
    TSRN_clear_free(*out, *out_len);
    *out = res;
    *out_len = sz;
    return 1;
}

namespace {

// Runs twice over the same records, first to count and then to write, and skips empty ones both
// times so that the two totals agree.
int concat_into(WPACKET *pkt, size_t n, const TSRN_PARAM **params)
{
    for (size_t i = 0; i < n; i++) {
        const TSRN_PARAM *p = params[i];
        if (p->data == nullptr || p->data_bytes == 0)
            continue;
        if (!WPACKET_copy_bytes(pkt, p->data, p->data_bytes))
            return 0;
    }
    return 1;
}

} // namespace

int tsrn_param_get1_concat_octet_string(size_t n, const TSRN_PARAM **params, unsigned char **out,
                                        size_t *out_len)
{
    // With no records the call succeeds and leaves *out and *out_len untouched.
    if (n == 0)
        return 1;
    if (params == nullptr) {
        RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // All entries are checked before anything is allocated; concat_into dereferences them without
    // a test.
    for (size_t i = 0; i < n; i++) {
        if (params[i] == nullptr) {
            RAISE(ERR_R_PASSED_NULL_PARAMETER);
            return 0;
        }
        if (params[i]->data_type != TSRN_PARAM_OCTET_STRING) {
            RAISE(CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE);
            return 0;
        }
    }

    /* Measure, then fill a buffer of exactly that size. */
    WPACKET pkt;
    size_t total = 0;
    // The limit is SIZE_MAX here, so a sum that would overflow makes the copy fail instead of
    // wrapping to a small total.
    if (!WPACKET_init_measure(&pkt, 0))
        return 0;
    // The total is read before WPACKET_finish, which frees the stack on success. If a step fails,
    // WPACKET_drop_subs has to free it.
    if (!concat_into(&pkt, n, params) || !WPACKET_get_total_written(&pkt, &total)
        || !WPACKET_finish(&pkt)) {
        WPACKET_drop_subs(&pkt);
        return 0;
    }

    unsigned char *res;
    if (total == 0) {
        // An empty result is a one-byte buffer with length 0, so it still gives the caller a
        // non-null *out.
        res = static_cast<unsigned char *>(TSRN_zalloc(1));
        if (res == nullptr)
            return 0;
    } else {
        res = static_cast<unsigned char *>(TSRN_malloc(total));
        if (res == nullptr)
            return 0;
        size_t written = 0;
        if (!WPACKET_init_static_len(&pkt, res, total, 0)) {
            // A failed init leaves no stack behind, so only the buffer has to be released.
            TSRN_clear_free(res, total);
            return 0;
        }
        // Comparing written with total catches a second pass that does not fill the buffer
        // exactly; the partial copy is then wiped and freed.
        if (!concat_into(&pkt, n, params) || !WPACKET_get_total_written(&pkt, &written)
            || written != total || !WPACKET_finish(&pkt)) {
            WPACKET_drop_subs(&pkt);
            TSRN_clear_free(res, total);
            return 0;
        }
    }
    // The caller's old buffer is replaced only at this point, so the failures above leave it
    // intact.
    TSRN_clear_free(*out, *out_len);
    *out = res;
    *out_len = total;
    return 1;
}

} // extern "C"
