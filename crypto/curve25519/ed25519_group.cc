// Point arithmetic on edwards25519: constant-time multiplication of the base
// point through a precomputed table, variable-time double multiplication for
// verification, and the RFC 8032 point encoding.

#include <cstring>

#include <tessarn/crypto.h>

#include "crypto/curve25519.h"
#include "crypto/ecx_vartime.h"

namespace {

#include "ed25519_tables.inc"

}  // namespace

void ed25519_completed_to_proj(ed25519_point_proj *r, const ed25519_point_completed *p)
{
    fe25519_mul(&r->X, &p->X, &p->T);
    fe25519_mul(&r->Y, &p->Y, &p->Z);
    fe25519_mul(&r->Z, &p->Z, &p->T);
}

void ed25519_completed_to_ext(ed25519_point_ext *r, const ed25519_point_completed *p)
{
    fe25519_mul(&r->X, &p->X, &p->T);
    fe25519_mul(&r->Y, &p->Y, &p->Z);
    fe25519_mul(&r->Z, &p->Z, &p->T);
    fe25519_mul(&r->T, &p->X, &p->Y);
}

void ed25519_point_to_cached(ed25519_point_cached *r, const ed25519_point_ext *p)
{
    fe25519_add(&r->YpX, &p->Y, &p->X);
    fe25519_sub(&r->YmX, &p->Y, &p->X);
    r->Z = p->Z;
    fe25519_mul(&r->T2d, &p->T, &ed25519_d2);
}

namespace {

// (A - B, A + B, D + E, D - E) from the four products, or with the last
// two exchanged for a subtraction.
inline void finish_add(ed25519_point_completed *r, const fe25519 &A, const fe25519 &B,
                       const fe25519 &D, const fe25519 &E, bool sub)
{
    fe25519_sub(&r->X, &A, &B);
    fe25519_add(&r->Y, &A, &B);
    if (sub) {
        fe25519_sub(&r->Z, &D, &E);
        fe25519_add(&r->T, &D, &E);
    } else {
        fe25519_add(&r->Z, &D, &E);
        fe25519_sub(&r->T, &D, &E);
    }
}

inline void add_cached(ed25519_point_completed *r, const ed25519_point_ext *p,
                       const ed25519_point_cached *q, bool sub)
{
    fe25519 ypx, ymx, A, B, D, E;
    fe25519_add(&ypx, &p->Y, &p->X);
    fe25519_sub(&ymx, &p->Y, &p->X);
    fe25519_mul(&A, &ypx, sub ? &q->YmX : &q->YpX);
    fe25519_mul(&B, &ymx, sub ? &q->YpX : &q->YmX);
    fe25519_mul(&E, &q->T2d, &p->T);
    fe25519_mul(&D, &p->Z, &q->Z);
    fe25519_add(&D, &D, &D);
    finish_add(r, A, B, D, E, sub);
}

inline void add_precomp(ed25519_point_completed *r, const ed25519_point_ext *p,
                        const ed25519_point_precomp *q, bool sub)
{
    fe25519 ypx, ymx, A, B, D, E;
    fe25519_add(&ypx, &p->Y, &p->X);
    fe25519_sub(&ymx, &p->Y, &p->X);
    fe25519_mul(&A, &ypx, sub ? &q->ymx : &q->ypx);
    fe25519_mul(&B, &ymx, sub ? &q->ypx : &q->ymx);
    fe25519_mul(&E, &q->xy2d, &p->T);
    fe25519_add(&D, &p->Z, &p->Z);
    finish_add(r, A, B, D, E, sub);
}

}  // namespace

void ed25519_point_add(ed25519_point_completed *r, const ed25519_point_ext *p,
                       const ed25519_point_cached *q)
{
    add_cached(r, p, q, false);
}

void ed25519_point_sub(ed25519_point_completed *r, const ed25519_point_ext *p,
                       const ed25519_point_cached *q)
{
    add_cached(r, p, q, true);
}

void ed25519_point_madd(ed25519_point_completed *r, const ed25519_point_ext *p,
                        const ed25519_point_precomp *q)
{
    add_precomp(r, p, q, false);
}

void ed25519_point_msub(ed25519_point_completed *r, const ed25519_point_ext *p,
                        const ed25519_point_precomp *q)
{
    add_precomp(r, p, q, true);
}

void ed25519_point_dbl(ed25519_point_completed *r, const ed25519_point_proj *p)
{
    fe25519 XX, YY, B, A, s;
    fe25519_sq(&XX, &p->X);
    fe25519_sq(&YY, &p->Y);
    fe25519_sq2(&B, &p->Z);
    fe25519_add(&s, &p->X, &p->Y);
    fe25519_sq(&A, &s);
    fe25519_add(&r->Y, &YY, &XX);
    fe25519_sub(&r->Z, &YY, &XX);
    fe25519_sub(&r->X, &A, &r->Y);
    fe25519_sub(&r->T, &B, &r->Z);
}

int ed25519_point_decode(ed25519_point_ext *h, const uint8_t s[32])
{
    fe25519 u, v, v3, vxx, check, one;
    fe25519_1(&one);
    fe25519_frombytes(&h->Y, s);
    fe25519_1(&h->Z);
    fe25519_sq(&u, &h->Y);
    fe25519_mul(&v, &u, &ed25519_d);
    fe25519_sub(&u, &u, &one);  // y^2 - 1
    fe25519_add(&v, &v, &one);  // d y^2 + 1
    // x = u v^3 (u v^7)^((p - 5) / 8) = u (u v)^((p - 5) / 8) / v... in the
    // form that needs one exponentiation.
    fe25519_sq(&v3, &v);
    fe25519_mul(&v3, &v3, &v);  // v^3
    fe25519_sq(&h->X, &v3);
    fe25519_mul(&h->X, &h->X, &v);
    fe25519_mul(&h->X, &h->X, &u);  // u v^7
    fe25519_pow22523(&h->X, &h->X);
    fe25519_mul(&h->X, &h->X, &v3);
    fe25519_mul(&h->X, &h->X, &u);  // u v^3 (u v^7)^((p - 5) / 8)
    fe25519_sq(&vxx, &h->X);
    fe25519_mul(&vxx, &vxx, &v);
    fe25519_sub(&check, &vxx, &u);
    if (fe25519_isnonzero(&check)) {
        fe25519_add(&check, &vxx, &u);
        if (fe25519_isnonzero(&check))
            return -1;
        fe25519_mul(&h->X, &h->X, &ed25519_sqrtm1);
    }
    if (fe25519_isnegative(&h->X) != (s[31] >> 7))
        fe25519_neg(&h->X, &h->X);
    fe25519_mul(&h->T, &h->X, &h->Y);
    return 0;
}

void ed25519_proj_encode(uint8_t s[32], const ed25519_point_proj *h)
{
    fe25519 recip, x, y;
    fe25519_invert(&recip, &h->Z);
    fe25519_mul(&x, &h->X, &recip);
    fe25519_mul(&y, &h->Y, &recip);
    fe25519_tobytes(s, &y);
    s[31] ^= (uint8_t)(fe25519_isnegative(&x) << 7);
}

void ed25519_point_encode(uint8_t s[32], const ed25519_point_ext *h)
{
    const ed25519_point_proj p = {h->X, h->Y, h->Z};
    ed25519_proj_encode(s, &p);
}

void ed25519_precomp_cmov(ed25519_point_precomp *t, const ed25519_point_precomp *u, unsigned int b)
{
    fe25519_cmov(&t->ypx, &u->ypx, b);
    fe25519_cmov(&t->ymx, &u->ymx, b);
    fe25519_cmov(&t->xy2d, &u->xy2d, b);
}

namespace {

inline unsigned int equal(unsigned int x, unsigned int y)
{
    return ((x ^ y) - 1) >> 31;
}

}  // namespace

void ed25519_table_select(ed25519_point_precomp *t, int pos, signed char b)
{
    const unsigned int bnegative = (unsigned int)((uint8_t)b >> 7);
    const unsigned int babs = (unsigned int)(b - (((-(int)bnegative) & b) * 2));
    fe25519_1(&t->ypx);
    fe25519_1(&t->ymx);
    fe25519_0(&t->xy2d);
    for (unsigned int j = 1; j <= 8; j++)
        ed25519_precomp_cmov(t, &ed25519_base_table[pos][j - 1], equal(babs & 0xff, j));
    ed25519_point_precomp minus;
    minus.ypx = t->ymx;
    minus.ymx = t->ypx;
    fe25519_neg(&minus.xy2d, &t->xy2d);
    ed25519_precomp_cmov(t, &minus, bnegative);
}

void ed25519_scalarmult_base(ed25519_point_ext *h, const uint8_t a[32])
{
    signed char e[64];
    for (int i = 0; i < 32; i++) {
        e[2 * i] = (signed char)(a[i] & 15);
        e[2 * i + 1] = (signed char)((a[i] >> 4) & 15);
    }
    signed char carry = 0;
    for (int i = 0; i < 63; i++) {
        e[i] = (signed char)(e[i] + carry);
        carry = (signed char)((e[i] + 8) >> 4);
        e[i] = (signed char)(e[i] - carry * 16);
    }
    e[63] = (signed char)(e[63] + carry);

    ed25519_point_completed r;
    ed25519_point_proj s;
    ed25519_point_precomp t;
    fe25519_0(&h->X);
    fe25519_1(&h->Y);
    fe25519_1(&h->Z);
    fe25519_0(&h->T);
    for (int i = 1; i < 64; i += 2) {
        ed25519_table_select(&t, i / 2, e[i]);
        ed25519_point_madd(&r, h, &t);
        ed25519_completed_to_ext(h, &r);
    }
    const ed25519_point_proj hp = {h->X, h->Y, h->Z};
    ed25519_point_dbl(&r, &hp);
    ed25519_completed_to_proj(&s, &r);
    ed25519_point_dbl(&r, &s);
    ed25519_completed_to_proj(&s, &r);
    ed25519_point_dbl(&r, &s);
    ed25519_completed_to_proj(&s, &r);
    ed25519_point_dbl(&r, &s);
    ed25519_completed_to_ext(h, &r);
    for (int i = 0; i < 64; i += 2) {
        ed25519_table_select(&t, i / 2, e[i]);
        ed25519_point_madd(&r, h, &t);
        ed25519_completed_to_ext(h, &r);
    }
    TESSARN_wipe(e, sizeof(e));
    TESSARN_wipe(&r, sizeof(r));
    TESSARN_wipe(&s, sizeof(s));
    TESSARN_wipe(&t, sizeof(t));
}

void ed25519_slide_digits(int8_t r[256], const uint8_t a[32])
{
    tsrn::ecx::slide_digits(r, a, 256, 15, 6);
}

void ed25519_double_scalarmult_vartime(ed25519_point_proj *r, const uint8_t a[32],
                                       const ed25519_point_ext *A, const uint8_t b[32])
{
    int8_t aslide[256], bslide[256];
    ed25519_slide_digits(aslide, a);
    ed25519_slide_digits(bslide, b);

    ed25519_point_cached Ai[8];
    ed25519_point_completed t;
    ed25519_point_ext u, A2;
    ed25519_point_to_cached(&Ai[0], A);
    const ed25519_point_proj Ap = {A->X, A->Y, A->Z};
    ed25519_point_dbl(&t, &Ap);
    ed25519_completed_to_ext(&A2, &t);
    for (int k = 0; k < 7; k++) {
        ed25519_point_add(&t, &A2, &Ai[k]);
        ed25519_completed_to_ext(&u, &t);
        ed25519_point_to_cached(&Ai[k + 1], &u);
    }

    fe25519_0(&r->X);
    fe25519_1(&r->Y);
    fe25519_1(&r->Z);
    int i = 255;
    while (i >= 0 && !aslide[i] && !bslide[i])
        i--;
    for (; i >= 0; i--) {
        ed25519_point_dbl(&t, r);
        if (aslide[i] > 0) {
            ed25519_completed_to_ext(&u, &t);
            ed25519_point_add(&t, &u, &Ai[aslide[i] / 2]);
        } else if (aslide[i] < 0) {
            ed25519_completed_to_ext(&u, &t);
            ed25519_point_sub(&t, &u, &Ai[-aslide[i] / 2]);
        }
        if (bslide[i] > 0) {
            ed25519_completed_to_ext(&u, &t);
            ed25519_point_madd(&t, &u, &ed25519_base_odd_multiples[bslide[i] / 2]);
        } else if (bslide[i] < 0) {
            ed25519_completed_to_ext(&u, &t);
            ed25519_point_msub(&t, &u, &ed25519_base_odd_multiples[-bslide[i] / 2]);
        }
        ed25519_completed_to_proj(r, &t);
    }
}
