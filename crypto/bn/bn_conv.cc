// Decimal and hexadecimal text to and from numbers.
#include <stdio.h>
#include <string.h>

#include "crypto/bn.h"
#include "internal/str.h"
#include <tessarn/crypto.h>
#include <tessarn/err.h>

namespace {

constexpr BN_ULONG kDecChunk = UINT64_C(10000000000000000000); /* 10^19 */
constexpr int kDecChunkDigits = 19;
constexpr int kMaxTextDigits = 536870911; /* 2^29 - 1 */


inline bool is_dec_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Counts the digits at the start of text; -1 when there are none or too many.
template <typename Pred> int count_digits(const char *text, Pred is_digit)
{
    int i = 0;
    while (i <= kMaxTextDigits && is_digit(text[i]))
        i++;
    if (i == 0 || i > kMaxTextDigits)
        return -1;
    return i;
}

// Grows a number to hold 4 bits per digit of a text of `digits` digits.
bool reserve_for_digits(BIGNUM *bn, int digits)
{
    if ((long long)digits * 4 > 2147483584LL)
        return false;
    return bn_ensure_words(bn, (digits * 4 + BN_BITS2 - 1) / BN_BITS2) != nullptr;
}

// What the text readers learn before they read the digits.
struct text_number {
    BIGNUM *bn = nullptr; // the number to fill
    bool created = false; // bn was made here (and is released on failure)
    bool read_only = false; // *out has borrowed words (the caller raises)
    int neg = 0;
    int digits = 0;
};

// The start shared by the text readers: an optional '-' (text is moved past
// it), the run of digits, and the number to fill: a new one when *out is
// NULL, else *out emptied; it is grown for the digits. Returns the count of
// characters taken (sign included), 0 on failure. With out NULL it only
// counts. A shared constant in *out sets read_only, for the caller to raise.
template <typename Pred>
int begin_text_number(BIGNUM **out, const char *&text, Pred is_digit, text_number &tn)
{
    if (text == nullptr || *text == '\0')
        return 0;
    if (*text == '-') {
        tn.neg = 1;
        text++;
    }
    tn.digits = count_digits(text, is_digit);
    if (tn.digits < 0)
        return 0;
    int num = tn.digits + tn.neg;
    if (out == nullptr)
        return num;

    if (*out == nullptr) {
        tn.bn = BN_create();
        if (tn.bn == nullptr)
            return 0;
        tn.created = true;
    } else {
        tn.bn = *out;
        /* Shared constants have borrowed words that must never be written. */
        if (tn.bn->flags & BN_FLAG_STATIC_DATA) {
            tn.read_only = true;
            return 0;
        }
        BN_set_zero(tn.bn);
    }
    if (!reserve_for_digits(tn.bn, tn.digits)) {
        if (tn.created)
            BN_release(tn.bn);
        return 0;
    }
    return num;
}

} // namespace

extern "C" {

char *BN_to_hex_text(const BIGNUM *bn)
{
    if (BN_test_zero(bn))
        return TSRN_strdup("0");
    char *buf = (char *)TSRN_malloc((size_t)bn->top * BN_BYTES * 2 + 2);
    if (buf == nullptr)
        return nullptr;
    char *p = buf;
    if (bn->negative)
        *p++ = '-';
    bool started = false;
    for (int i = bn->top - 1; i >= 0; i--) {
        for (int j = BN_BITS2 - 8; j >= 0; j -= 8) {
            unsigned int v = (unsigned int)(bn->words[i] >> j) & 0xff;
            if (started || v != 0) {
                p += tsrn_byte_to_hex(p, (unsigned char)v);
                started = true;
            }
        }
    }
    *p = '\0';
    return buf;
}

char *BN_to_decimal_text(const BIGNUM *bn)
{
    int b = BN_bit_length(bn);
    int num = 3 * b / 10 + 3 * b / 1000 + 2;
    int chunks_cap = num / kDecChunkDigits + 1;
    size_t textlen = (size_t)num + 3;
    BN_ULONG *chunks = (BN_ULONG *)TSRN_malloc_array((size_t)chunks_cap, sizeof(BN_ULONG));
    char *text = (char *)TSRN_malloc(textlen);
    BIGNUM *t = nullptr;
    if (chunks == nullptr || text == nullptr)
        goto err;
    t = BN_clone(bn);
    if (t == nullptr)
        goto err;

    if (BN_test_zero(t)) {
        text[0] = '0';
        text[1] = '\0';
    } else {
        char *p = text;
        size_t left = textlen;
        int n = 0;
        if (BN_test_negative(t)) {
            *p++ = '-';
            left--;
        }
        while (!BN_test_zero(t)) {
            if (n >= chunks_cap)
                goto err;
            BN_ULONG rem = BN_divide_by_word(t, kDecChunk);
            if (rem == BN_MASK2)
                goto err;
            chunks[n++] = rem;
        }
        n--;
        int w = snprintf(p, left, "%llu", (unsigned long long)chunks[n]);
        if (w < 0 || (size_t)w >= left)
            goto err;
        p += w;
        left -= (size_t)w;
        while (n > 0) {
            n--;
            w = snprintf(p, left, "%019llu", (unsigned long long)chunks[n]);
            if (w < 0 || (size_t)w >= left)
                goto err;
            p += w;
            left -= (size_t)w;
        }
    }
    TSRN_free(chunks);
    BN_release(t);
    return text;

err:
    TSRN_free(chunks);
    TSRN_free(text);
    BN_release(t);
    return nullptr;
}

int BN_hex2bn(BIGNUM **out, const char *text)
{
    text_number tn;
    int num = begin_text_number(out, text, [](char c) { return TESSARN_hexdigit_value(c) >= 0; }, tn);
    if (tn.read_only)
        ERR_raise(ERR_LIB_BN, ERR_R_PASSED_INVALID_ARGUMENT);
    if (num == 0 || out == nullptr)
        return num;
    BIGNUM *ret = tn.bn;

    int j = tn.digits; /* digits left, consumed from the end */
    int h = 0;
    while (j > 0) {
        int m = j < 16 ? j : 16;
        BN_ULONG l = 0;
        for (int k = j - m; k < j; k++)
            l = (l << 4) | (BN_ULONG)TESSARN_hexdigit_value(text[k]);
        ret->words[h++] = l;
        j -= m;
    }
    ret->top = h;
    bn_trim_top(ret);
    *out = ret;
    BN_set_sign(ret, tn.neg);
    return num;
}

int BN_from_decimal_text(BIGNUM **out, const char *text)
{
    text_number tn;
    int num = begin_text_number(out, text, is_dec_digit, tn);
    if (tn.read_only)
        ERR_raise(ERR_LIB_BN, ERR_R_PASSED_INVALID_ARGUMENT);
    if (num == 0 || out == nullptr)
        return num;
    BIGNUM *ret = tn.bn;

    {
        int group = tn.digits % kDecChunkDigits;
        if (group == 0)
            group = kDecChunkDigits;
        const char *p = text;
        int left = tn.digits;
        while (left > 0) {
            BN_ULONG acc = 0;
            for (int k = 0; k < group; k++)
                acc = acc * 10 + (BN_ULONG)(*p++ - '0');
            left -= group;
            group = kDecChunkDigits;
            if (!BN_scale_by_word(ret, kDecChunk) || !BN_increase_by_word(ret, acc))
                goto err;
        }
    }
    *out = ret;
    BN_set_sign(ret, tn.neg);
    return num;

err:
    if (tn.created)
        BN_release(ret);
    return 0;
}

int BN_from_prefixed_text(BIGNUM **out, const char *text)
{
    const char *p = text;
    int neg = 0;
    if (*p == '-') {
        neg = 1;
        p++;
    }
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        if (!BN_hex2bn(out, p + 2))
            return 0;
    } else {
        if (!BN_from_decimal_text(out, p))
            return 0;
    }
    if (neg && !BN_test_zero(*out))
        BN_set_sign(*out, 1);
    return 1;
}

} // extern "C"
