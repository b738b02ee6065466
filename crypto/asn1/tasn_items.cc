/* Built-in primitive items: strings, NULL, OBJECT, ANY, BOOLEAN, native
 * integers and big numbers. */
#include <inttypes.h>
#include <type_traits>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/bn.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>

#include "crypto/asn1.h"

namespace {

// Defines the built-in leaf descriptors that the encoder and the release code walk. Plain strings,
// times and booleans need only a type and a size, while native integers and big numbers add a
// table of hooks reached through the item's funcs. The integer hooks are templates over the 32-bit
// and 64-bit unsigned types, with signedness and zero handling chosen by flags in the item's size.
// Each item is published through a small accessor function. The table below is indexed by
// universal tag number, 0 to 30.
constexpr unsigned long kTagToMask[31] = {
    0,      0,      0,      0x400,  0x200,  0,      0,      0x1000, 0x1000, 0x1000, 0,
    0x1000, 0x2000, 0x1000, 0x1000, 0x1000, 0x10000, 0,     0x1,    0x2,    0x4,    0x8,
    0x10,   0x4000, 0x8000, 0x20,   0x40,   0x80,   0x100,  0x1000, 0x800,
};

/* ---- Native integers (32 and 64 bits) ---- */

template <typename T>
int native_new(ASN1_VALUE **pval, const ASN1_ITEM *)
{
    *pval = static_cast<ASN1_VALUE *>(TSRN_zalloc(sizeof(T)));
    // The storage is zeroed, so a new integer starts as 0.
    return *pval != nullptr;
}

void native_free(ASN1_VALUE **pval, const ASN1_ITEM *)
{
    TSRN_free(*pval);
    *pval = nullptr;
}

// Zeroes the number but keeps its storage, as an embedded field requires; *pval must not be null.
template <typename T>
void native_clear(ASN1_VALUE **pval, const ASN1_ITEM *)
{
    memset(*pval, 0, sizeof(T));
}

template <typename T>
int native_i2c(const ASN1_VALUE **pval, unsigned char *cont, int32_t *, const ASN1_ITEM *it)
{
    T v;
    // Copying the bytes avoids any assumption that the storage is aligned for T.
    memcpy(&v, *pval, sizeof(v));
    // -1 makes the encoder omit the field, so a template using a zero-default item must be
    // OPTIONAL, or the encoder reports illegal zero content.
    if ((it->size & INTxx_FLAG_ZERO_DEFAULT) && v == 0)
        return -1;
    using S = std::make_signed_t<T>;
    int neg = (it->size & INTxx_FLAG_SIGNED) && (S)v < 0;
    // Widening with the sign and then negating as unsigned gives the magnitude even for the
    // smallest value. For 32 bits, FFFFFFFB is -5 and gives 5, and INT32_MIN gives 2147483648,
    // which has no positive int32_t form.
    uint64_t mag = neg ? (uint64_t)(0 - (uint64_t)(int64_t)(S)v) : (uint64_t)v;
    return tsrn_i2c_uint64_int(cont, mag, neg);
}

template <typename T>
int native_c2i(ASN1_VALUE **pval, const unsigned char *cont, int32_t len, int32_t, char *,
               const ASN1_ITEM *it)
{
    // An empty slot gets new storage, which stays in the slot if decoding fails later and is then
    // the caller's to release.
    if (*pval == nullptr && !native_new<T>(pval, it))
        return 0;
    T result = 0;
    // Empty content is accepted and decodes as 0.
    if (len != 0) {
        uint64_t mag;
        int neg = 0;
        if (!tsrn_c2i_uint64_int(&mag, &neg, &cont, len))
            return 0;
        constexpr bool wide = sizeof(T) == 8;
        const uint64_t smax = wide ? (uint64_t)INT64_MAX : (uint64_t)INT32_MAX;
        const uint64_t umax = wide ? UINT64_MAX : (uint64_t)UINT32_MAX;
        if (it->size & INTxx_FLAG_SIGNED) {
            if (neg) {
                // The negative range reaches one further than the positive: for 32 bits a
                // magnitude of 2147483648 is accepted as INT32_MIN, and 2147483649 is too small.
                if (mag > smax + 1) {
                    ERR_raise(ERR_LIB_ASN1, ASN1_R_TOO_SMALL);
                    return 0;
                }
                // Unsigned wraparound forms the two's complement pattern, so magnitude 5 becomes
                // FFFFFFFB in 32 bits.
                result = (T)(0 - mag);
            } else {
                if (mag > smax) {
                    ERR_raise(ERR_LIB_ASN1, ASN1_R_TOO_LARGE);
                    return 0;
                }
                result = (T)mag;
            }
        } else {
            if (neg && mag != 0) {
                ERR_raise(ERR_LIB_ASN1, ASN1_R_ILLEGAL_NEGATIVE_VALUE);
                return 0;
            }
            // This can only trigger for 32-bit items, where 4294967296 is the first value refused;
            // a 64-bit magnitude cannot exceed UINT64_MAX.
            if (mag > umax) {
                ERR_raise(ERR_LIB_ASN1, ASN1_R_TOO_LARGE);
                return 0;
            }
            result = (T)mag;
        }
    }
    // The value is stored only after every range test, so a refused input leaves an existing
    // number unchanged.
    memcpy(*pval, &result, sizeof(result));
    return 1;
}

int uint32_print(BIO *out, const ASN1_VALUE **pval, const ASN1_ITEM *it, int, const ASN1_PCTX *)
{
    uint32_t v;
    memcpy(&v, *pval, sizeof(v));
    // Signed and unsigned items share this function and the same storage; the flag decides how the
    // bits are read.
    if (it->size & INTxx_FLAG_SIGNED)
        return BIO_printf(out, "%d\n", (int32_t)v);
    return BIO_printf(out, "%u\n", v);
}

int uint64_print(BIO *out, const ASN1_VALUE **pval, const ASN1_ITEM *it, int, const ASN1_PCTX *)
{
    uint64_t v;
    memcpy(&v, *pval, sizeof(v));
    if (it->size & INTxx_FLAG_SIGNED)
        return BIO_printf(out, "%lld\n", (long long)(int64_t)v);
    return BIO_printf(out, "%llu\n", (unsigned long long)v);
}

const ASN1_PRIMITIVE_FUNCS uint32_pf = {
    nullptr, 0, native_new<uint32_t>, native_free, native_clear<uint32_t>,
    native_c2i<uint32_t>, native_i2c<uint32_t>, uint32_print,
};

const ASN1_PRIMITIVE_FUNCS uint64_pf = {
    nullptr, 0, native_new<uint64_t>, native_free, native_clear<uint64_t>,
    native_c2i<uint64_t>, native_i2c<uint64_t>, uint64_print,
};

/* ---- Big numbers ---- */

int bn_new(ASN1_VALUE **pval, const ASN1_ITEM *it)
{
    // Sensitive numbers are created in secure memory, and bn_free picks the wiping release by the
    // same flag, so both must see the same item.
    BIGNUM *bn = (it->size & BN_SENSITIVE) ? BN_create_secure() : BN_create();
    *pval = reinterpret_cast<ASN1_VALUE *>(bn);
    return bn != nullptr;
}

void bn_free(ASN1_VALUE **pval, const ASN1_ITEM *it)
{
    if (*pval == nullptr)
        return;
    BIGNUM *bn = reinterpret_cast<BIGNUM *>(*pval);
    if (it->size & BN_SENSITIVE)
        BN_release_wiped(bn);
    else
        BN_release(bn);
    *pval = nullptr;
}

int bn_i2c(const ASN1_VALUE **pval, unsigned char *cont, int32_t *, const ASN1_ITEM *)
{
    if (*pval == nullptr)
        return -1;
    const BIGNUM *bn = reinterpret_cast<const BIGNUM *>(*pval);
    // A bit length divisible by 8 means the top bit of the first byte is set, which would read as
    // negative, so a zero byte goes in front. 127 has 7 bits and takes one byte, 7F; 128 has 8 and
    // becomes 00 80. Zero has 0 bits, so the pad byte alone forms its single content byte.
    int pad = (BN_bit_length(bn) & 0x7) == 0;
    int len = (BN_bit_length(bn) + 7) / 8 + pad;
    // A null cont asks for the length only, and the count includes the pad byte.
    if (cont != nullptr) {
        if (pad)
            *cont++ = 0;
        BN_to_bytes_be(bn, cont);
    }
    return len;
}

int bn_c2i(ASN1_VALUE **pval, const unsigned char *cont, int32_t len, int32_t, char *,
           const ASN1_ITEM *it)
{
    // Empty content and negative numbers, whose first byte has its top bit set, are refused before
    // anything is allocated.
    if (len == 0 || (cont[0] & 0x80) != 0) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_INVALID_VALUE);
        return 0;
    }
    // Remembers who supplied the number: on failure only one created here is freed, and the
    // caller's own stays in its slot.
    bool created = false;
    if (*pval == nullptr) {
        if (!bn_new(pval, it))
            return 0;
        created = true;
    }
    BIGNUM *bn = reinterpret_cast<BIGNUM *>(*pval);
    if (BN_from_bytes_be(cont, len, bn) == nullptr) {
        if (created)
            bn_free(pval, it);
        return 0;
    }
    // The flag is set on reused numbers too, so later arithmetic on a sensitive value takes the
    // constant-time paths.
    if (it->size & BN_SENSITIVE)
        BN_add_flags(bn, BN_FLAG_CONSTTIME);
    return 1;
}

int bn_print(BIO *out, const ASN1_VALUE **pval, const ASN1_ITEM *, int, const ASN1_PCTX *)
{
    if (!BN_print_hex(out, reinterpret_cast<const BIGNUM *>(*pval)))
        return 0;
    return BIO_printf(out, "\n") > 0;
}

const ASN1_PRIMITIVE_FUNCS bignum_pf = {
    nullptr, 0, bn_new, bn_free, nullptr, bn_c2i, bn_i2c, bn_print,
};

// The meaning of size depends on the item: the default of a BOOLEAN, the 2048 streaming mark, or
// the flags read by the integer and big number hooks.
constexpr ASN1_ITEM prim(int utype, const char *sname, int size = 0,
                         const void *funcs = nullptr)
{
    return ASN1_ITEM{ASN1_ITYPE_PRIMITIVE, utype, nullptr, 0, funcs, size, sname};
}

// For a multi-string the utype field holds a mask of permitted types and not a tag, so code must
// look at the value for its actual type.
constexpr ASN1_ITEM mstring(int mask, const char *sname)
{
    return ASN1_ITEM{ASN1_ITYPE_MSTRING, mask, nullptr, 0, nullptr, (int)sizeof(ASN1_STRING),
                     sname};
}

const ASN1_ITEM any_it = prim(V_ASN1_ANY, "ASN1_ANY");
// Templates refer to their item through a function, so this accessor has to exist before the two
// templates below.
const ASN1_ITEM *any_item()
{
    return &any_it;
}

const ASN1_TEMPLATE seq_any_tt = {ASN1_TFLG_SEQUENCE_OF, 0, 0, "ASN1_SEQUENCE_ANY", any_item};
const ASN1_TEMPLATE set_any_tt = {ASN1_TFLG_SET_OF, 0, 0, "ASN1_SET_ANY", any_item};

}  // namespace

extern "C" {

unsigned long ASN1_tag_mask_bit(int tag)
{
    // The bounds match the 31 table entries; any other tag yields an empty mask.
    if (tag < 0 || tag > 30)
        return 0;
    return kTagToMask[tag];
}

// Each use defines an accessor returning one static item, so its address stays the same for the
// whole run. The variadic parameter lets braced initialisers through, whose commas would otherwise
// split them into several arguments.
#define TSRN_ITEM(name, ...)                  \
    const ASN1_ITEM *name##_it(void)          \
    {                                         \
        static const ASN1_ITEM it = __VA_ARGS__; \
        return &it;                           \
    }

// Items with equal types can differ in size alone: the three BOOLEAN items default to -1, 1 and 0,
// and the Z integers differ from the plain ones only by the zero-default flag.
TSRN_ITEM(ASN1_OCTET_STRING, prim(V_ASN1_OCTET_STRING, "ASN1_OCTET_STRING"))
TSRN_ITEM(ASN1_INTEGER, prim(V_ASN1_INTEGER, "ASN1_INTEGER"))
TSRN_ITEM(ASN1_ENUMERATED, prim(V_ASN1_ENUMERATED, "ASN1_ENUMERATED"))
TSRN_ITEM(ASN1_BIT_STRING, prim(V_ASN1_BIT_STRING, "ASN1_BIT_STRING"))
TSRN_ITEM(ASN1_UTF8STRING, prim(V_ASN1_UTF8STRING, "ASN1_UTF8STRING"))
TSRN_ITEM(ASN1_PRINTABLESTRING, prim(V_ASN1_PRINTABLESTRING, "ASN1_PRINTABLESTRING"))
TSRN_ITEM(ASN1_T61STRING, prim(V_ASN1_T61STRING, "ASN1_T61STRING"))
TSRN_ITEM(ASN1_IA5STRING, prim(V_ASN1_IA5STRING, "ASN1_IA5STRING"))
TSRN_ITEM(ASN1_GENERALSTRING, prim(V_ASN1_GENERALSTRING, "ASN1_GENERALSTRING"))
TSRN_ITEM(ASN1_UTCTIME, prim(V_ASN1_UTCTIME, "ASN1_UTCTIME"))
TSRN_ITEM(ASN1_GENERALIZEDTIME, prim(V_ASN1_GENERALIZEDTIME, "ASN1_GENERALIZEDTIME"))
TSRN_ITEM(ASN1_VISIBLESTRING, prim(V_ASN1_VISIBLESTRING, "ASN1_VISIBLESTRING"))
TSRN_ITEM(ASN1_UNIVERSALSTRING, prim(V_ASN1_UNIVERSALSTRING, "ASN1_UNIVERSALSTRING"))
TSRN_ITEM(ASN1_BMPSTRING, prim(V_ASN1_BMPSTRING, "ASN1_BMPSTRING"))
TSRN_ITEM(ASN1_NULL, prim(V_ASN1_NULL, "ASN1_NULL"))
TSRN_ITEM(ASN1_OBJECT, prim(V_ASN1_OBJECT, "ASN1_OBJECT"))
TSRN_ITEM(ASN1_SEQUENCE, prim(V_ASN1_SEQUENCE, "ASN1_SEQUENCE"))
TSRN_ITEM(ASN1_PRINTABLE, mstring(B_ASN1_PRINTABLE, "ASN1_PRINTABLE"))
TSRN_ITEM(DISPLAYTEXT, mstring(B_ASN1_DISPLAYTEXT, "DISPLAYTEXT"))
TSRN_ITEM(DIRECTORYSTRING, mstring(B_ASN1_DIRECTORYSTRING, "DIRECTORYSTRING"))
TSRN_ITEM(ASN1_TIME, mstring(B_ASN1_TIME, "ASN1_TIME"))
TSRN_ITEM(ASN1_BOOLEAN, prim(V_ASN1_BOOLEAN, "ASN1_BOOLEAN", -1))
TSRN_ITEM(ASN1_TBOOLEAN, prim(V_ASN1_BOOLEAN, "ASN1_TBOOLEAN", 1))
TSRN_ITEM(ASN1_FBOOLEAN, prim(V_ASN1_BOOLEAN, "ASN1_FBOOLEAN", 0))
TSRN_ITEM(ASN1_OCTET_STRING_NDEF, prim(V_ASN1_OCTET_STRING, "ASN1_OCTET_STRING_NDEF", 2048))
TSRN_ITEM(ASN1_SEQUENCE_ANY, ASN1_ITEM{ASN1_ITYPE_PRIMITIVE, V_ASN1_APP_CHOOSE, &seq_any_tt, 0,
                                       nullptr, 0, "ASN1_SEQUENCE_ANY"})
TSRN_ITEM(ASN1_SET_ANY, ASN1_ITEM{ASN1_ITYPE_PRIMITIVE, V_ASN1_APP_CHOOSE, &set_any_tt, 0,
                                  nullptr, 0, "ASN1_SET_ANY"})
TSRN_ITEM(INT32, prim(V_ASN1_INTEGER, "INT32", INTxx_FLAG_SIGNED, &uint32_pf))
TSRN_ITEM(UINT32, prim(V_ASN1_INTEGER, "UINT32", 0, &uint32_pf))
TSRN_ITEM(INT64, prim(V_ASN1_INTEGER, "INT64", INTxx_FLAG_SIGNED, &uint64_pf))
TSRN_ITEM(UINT64, prim(V_ASN1_INTEGER, "UINT64", 0, &uint64_pf))
TSRN_ITEM(ZINT32, prim(V_ASN1_INTEGER, "ZINT32", INTxx_FLAG_SIGNED | INTxx_FLAG_ZERO_DEFAULT,
                       &uint32_pf))
TSRN_ITEM(ZUINT32, prim(V_ASN1_INTEGER, "ZUINT32", INTxx_FLAG_ZERO_DEFAULT, &uint32_pf))
TSRN_ITEM(ZINT64, prim(V_ASN1_INTEGER, "ZINT64", INTxx_FLAG_SIGNED | INTxx_FLAG_ZERO_DEFAULT,
                       &uint64_pf))
TSRN_ITEM(ZUINT64, prim(V_ASN1_INTEGER, "ZUINT64", INTxx_FLAG_ZERO_DEFAULT, &uint64_pf))
TSRN_ITEM(BIGNUM, prim(V_ASN1_INTEGER, "BIGNUM", 0, &bignum_pf))
TSRN_ITEM(CBIGNUM, prim(V_ASN1_INTEGER, "CBIGNUM", BN_SENSITIVE, &bignum_pf))

const ASN1_ITEM *ASN1_ANY_it(void)
{
    // This is the same object the SEQUENCE and SET templates use, so ANY has a single descriptor
    // address.
    return &any_it;
}

}  // extern "C"
