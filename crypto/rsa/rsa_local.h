// Helpers shared by the RSA block checks.
#pragma once

#include <cstring>

#include "internal/constant_time.h"
#include "tessarn/bn.h"
#include "tessarn/err.h"
#include "tessarn/params.h"
#include "tessarn/proverr.h"
#include "tessarn/stack.h"

namespace rsa_detail {

// Copies the flen-byte block right-aligned into num bytes of em, zeros in
// front, with no branch on flen: the source steps back only while bytes
// remain, and the bytes before it are masked to zero.
inline void copy_right_aligned(unsigned char *em, int num, const unsigned char *from, int flen)
{
    const unsigned char *src = from + flen;
    for (int i = 0, left = flen; i < num; i++) {
        const unsigned int mask = ~constant_time_is_zero((unsigned int)left);
        src -= 1 & mask;
        left -= 1 & mask;
        em[num - 1 - i] = (unsigned char)(*src & mask);
    }
}

// Index of the first zero byte of b[start, len), by a full scan with
// masks; *found is all ones when there is one.
inline unsigned int first_zero(const unsigned char *b, int start, int len, unsigned int *found)
{
    unsigned int seen = 0, index = 0;
    for (int i = start; i < len; i++) {
        const unsigned int equals0 = constant_time_is_zero(b[i]);
        index = constant_time_select(~seen & equals0, (unsigned int)i, index);
        seen |= equals0;
    }
    *found = seen;
    return index;
}

// Moves buf[start + shift, end) down to buf[start] in log(limit) masked
// passes (shift < limit): the position of the data never shows in an index.
inline void move_down(unsigned char *buf, unsigned int start, unsigned int end, unsigned int shift,
                      unsigned int limit)
{
    for (unsigned int step = 1; step < limit; step <<= 1) {
        const unsigned char mask = (unsigned char)~constant_time_is_zero(shift & step);
        for (unsigned int i = start; i + step < end; i++)
            buf[i] = constant_time_select_8(mask, buf[i + step], buf[i]);
    }
}

// to[i] = src[i] for i < count where good holds and i < mlen; the other
// bytes of to[0, count) keep their value.
inline void copy_masked(unsigned char *to, const unsigned char *src, unsigned int count,
                        unsigned int mlen, unsigned int good)
{
    for (unsigned int i = 0; i < count; i++) {
        const unsigned int mask = good & constant_time_lt(i, mlen);
        to[i] = constant_time_select_8((unsigned char)mask, src[i], to[i]);
    }
}

// Remembers a located parameter under *slot; a second one of the same name
// fails with "repeated parameter".
inline bool remember_param(TSRN_PARAM *p, TSRN_PARAM **slot)
{
    if (*slot != nullptr) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_REPEATED_PARAMETER, "param %s is repeated", p->key);
        return false;
    }
    *slot = p;
    return true;
}

// A stack of secret numbers, wiped and released with its scope.
struct BnStack {
    TESSARN_STACK *s = TESSARN_sk_new_null();
    BnStack() = default;
    BnStack(const BnStack &) = delete;
    BnStack &operator=(const BnStack &) = delete;
    ~BnStack()
    {
        clear();
        TESSARN_sk_free(s);
    }
    void clear()
    {
        while (s != nullptr && TESSARN_sk_num(s) > 0)
            BN_release_wiped(static_cast<BIGNUM *>(TESSARN_sk_pop(s)));
    }
    BIGNUM *at(int i) const { return static_cast<BIGNUM *>(TESSARN_sk_value(s, i)); }
    int num() const { return TESSARN_sk_num(s); }
    // Pushes a constant-time copy of b on the secure heap.
    bool push_copy(const BIGNUM *b)
    {
        BIGNUM *c = BN_create_secure();
        if (c == nullptr || BN_assign(c, b) == nullptr || !TESSARN_sk_push(s, c)) {
            BN_release_wiped(c);
            return false;
        }
        BN_add_flags(c, BN_FLAG_CONSTTIME);
        return true;
    }
};

}  // namespace rsa_detail
