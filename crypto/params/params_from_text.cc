/* Parameter records from text, typed by a provider's parameter descriptions. */
#include <limits.h>
#include <string.h>

#include <tessarn/bn.h>
#include <tessarn/crypto.h>
#include <tessarn/cryptoerr.h>
#include <tessarn/err.h>
#include <tessarn/params.h>
#include <tessarn/params_util.h>
#include <tessarn/str.h>

namespace {

constexpr char kHexSeparator = ':';

/* What the sizing step learnt for the filling step. */
struct text_value {
    BIGNUM *bn = nullptr; /* integers: the value (the magnitude less one when negative and signed) */
    bool negative = false;
    size_t buf_n = 0;     /* bytes to allocate and fill */
};

/* Works out the buffer size for value under the description's type. */
int prepare_from_text(const TSRN_PARAM *paramdef, const char *value, size_t value_n, bool ishex,
                      text_value *tv)
{
    switch (paramdef->data_type) {
    case TSRN_PARAM_INTEGER:
    case TSRN_PARAM_UNSIGNED_INTEGER: {
        const int ok = ishex ? BN_hex2bn(&tv->bn, value) : BN_from_prefixed_text(&tv->bn, value);
        if (!ok || tv->bn == nullptr)
            return 0;
        tv->negative = BN_test_negative(tv->bn) != 0;
        if (tv->negative && paramdef->data_type == TSRN_PARAM_UNSIGNED_INTEGER) {
            ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_INVALID_NEGATIVE_VALUE);
            return 0;
        }
        if (tv->negative) {
            /* Two's complement of -m is the inverse of m - 1: take one off
             * the magnitude now, invert the bytes when filling. */
            if (!BN_increase_by_word(tv->bn, 1))
                return 0;
            BN_set_sign(tv->bn, 0);
        }
        size_t bits = (size_t)BN_bit_length(tv->bn);
        if (paramdef->data_type == TSRN_PARAM_INTEGER && bits % 8 == 0)
            bits += 8; /* room for the sign bit */
        size_t n = (bits + 7) / 8;
        if (paramdef->data_bytes != 0) {
            if (n > paramdef->data_bytes) {
                ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_TOO_SMALL_BUFFER);
                return 0;
            }
            n = paramdef->data_bytes;
        }
        if (n > (size_t)INT_MAX) {
            ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_TOO_MANY_BYTES);
            return 0;
        }
        tv->buf_n = n;
        return 1;
    }
    case TSRN_PARAM_UTF8_STRING:
        if (ishex) {
            ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_INVALID_ARGUMENT);
            return 0;
        }
        tv->buf_n = strlen(value) + 1;
        return 1;
    case TSRN_PARAM_OCTET_STRING:
        if (ishex) {
            /* Sized by the decoder's own count, so that ':' separators
             * neither make the text look odd nor leave stray bytes. */
            size_t count = 0;
            if (!TESSARN_hexstr2buf_into(nullptr, 0, &count, value, kHexSeparator))
                return 0;
            tv->buf_n = count;
        } else {
            tv->buf_n = value_n;
        }
        return 1;
    default:
        tv->buf_n = 0;
        return 1;
    }
}

/* Fills buf (buf_n bytes, zeroed) and the record. */
int construct_from_text(TSRN_PARAM *to, const TSRN_PARAM *paramdef, const char *value, bool ishex,
                        const text_value &tv, unsigned char *buf)
{
    size_t size = tv.buf_n;
    if (size != 0) {
        switch (paramdef->data_type) {
        case TSRN_PARAM_INTEGER:
        case TSRN_PARAM_UNSIGNED_INTEGER:
            if (BN_to_bytes_le_padded(tv.bn, buf, (int)size) < 0) {
                ERR_raise(ERR_LIB_CRYPTO, ERR_R_BN_LIB);
                return 0;
            }
            if (tv.negative)
                for (size_t i = 0; i < size; i++)
                    buf[i] ^= 0xFF;
            break;
        case TSRN_PARAM_UTF8_STRING:
            memcpy(buf, value, size);
            size--; /* the terminator is not counted */
            break;
        case TSRN_PARAM_OCTET_STRING:
            if (ishex) {
                size_t count = 0;
                if (!TESSARN_hexstr2buf_into(buf, size, &count, value, kHexSeparator))
                    return 0;
                size = count;
            } else {
                memcpy(buf, value, size);
            }
            break;
        default:
            break;
        }
    }
    to->key = paramdef->key;
    to->data_type = paramdef->data_type;
    to->data = buf;
    to->data_bytes = size;
    to->return_size = TSRN_PARAM_NOT_SET;
    return 1;
}

}  // namespace

extern "C" {

int TSRN_PARAM_allocate_from_text(TSRN_PARAM *to, const TSRN_PARAM *paramdefs, const char *key,
                                  const char *value, size_t value_n, int *found)
{
    if (to == nullptr || paramdefs == nullptr || key == nullptr)
        return 0;

    bool ishex = false;
    if (strncmp(key, "hex", 3) == 0) {
        ishex = true;
        key += 3;
    }
    const TSRN_PARAM *paramdef = TSRN_PARAM_locate_const(paramdefs, key);
    if (found != nullptr)
        *found = paramdef != nullptr;
    if (paramdef == nullptr)
        return 0;
    if (value == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }

    text_value tv;
    int ok = prepare_from_text(paramdef, value, value_n, ishex, &tv);
    unsigned char *buf = nullptr;
    if (ok) {
        buf = static_cast<unsigned char *>(TSRN_zalloc(tv.buf_n == 0 ? 1 : tv.buf_n));
        ok = buf != nullptr;
    }
    if (ok && !construct_from_text(to, paramdef, value, ishex, tv, buf)) {
        /* Values typed as text may be key material. */
        TSRN_clear_free(buf, tv.buf_n);
        ok = 0;
    }
    BN_release_wiped(tv.bn);
    return ok;
}

}  // extern "C"
