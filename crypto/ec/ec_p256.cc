// The constant-time P-256 method: the Montgomery prime-field method with its
// scalar multiplication, generator precomputation, affine conversion,
// inversion modulo the order and group set-up replaced by fixed-size code on
// the P-256 kernels. Scalars are recoded into signed windows and points taken
// from tables by full scans, so no branch and no memory index depends on a
// scalar.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "crypto/ec_p256.h"
#include "ec_local.h"
#include "internal/constant_time.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "internal/refcount.h"

// Computes P-256 scalar multiplication, fixed-base tables, affine conversion and inversion modulo
// the order, and offers them through one method table that starts as a copy of the generic
// Montgomery one. A multiplication turns each scalar into little-endian bytes, cuts these into
// overlapping signed windows, and uses each digit to select a table point that is negated by mask
// and added. The generator goes through a comb over a table when one matches it; otherwise it
// joins the other points in the windowed path. Coordinates stay in Montgomery form between big
// numbers and four-word arrays, and a generator table hangs off the group by reference count.
struct ec_p256_gen_table_st {
    // Set to the group the table was built for; no reference is taken on it here.
    const EC_GROUP *group;
    uint64_t width;
    // Row j, slot i holds (i+1)*2^(7j)*G in affine Montgomery form, so digit d of window j is
    // served by slot d-1 and digit 0 needs no slot.
    EC_P256_POINT_AFFINE (*table)[EC_P256_TABLE_SLOTS];
    // The pointer that must be freed; table is the 64-byte aligned address obtained with it and
    // must not be freed itself.
    void *storage;
    int32_t references;  // changed through std::atomic_ref only
};

namespace {

using u64 = BN_ULONG;
using tsrn_ec::CtxGuard;
using tsrn_ec::Frame;

using Row = EC_P256_POINT_AFFINE[EC_P256_TABLE_SLOTS];

// 2^256 modulo the field prime, which is the number one in Montgomery form, least significant word
// first.
constexpr u64 kOneMont[4] = {0x0000000000000001, 0xffffffff00000000, 0xffffffffffffffff,
                             0x00000000fffffffe};
// 2^512 modulo the group order; a Montgomery multiplication by it brings a number into the order's
// Montgomery domain.
constexpr u64 kOrderRR[4] = {0x83244c95be79eea2, 0x4699799c49bd6fa6, 0x2845b2392b6bec59,
                             0x66e12d94f3d95620};
// A plain one: a Montgomery multiplication by it divides out the factor 2^256 and so leaves the
// domain.
constexpr u64 kOne[4] = {1, 0, 0, 0};
// The negated inverse of the order modulo 2^64, needed by Montgomery reduction; group set-up
// passes it on as two 32-bit halves.
constexpr uint64_t kOrderN0 = 0xccd1c8aaee00bc4f;
// 32 bytes of scalar and one zero byte, because window_at reads two bytes at once and the last
// windows start in byte 31.
constexpr size_t kScalarBytes = 33;
// The width-5 table of every point and five temporaries, in 96-byte slots,
// must stay below 2^31 bytes.
constexpr size_t kMaxWindowedSlots = 22369621;
// Leaves room for the appended generator: 0x0FFFFFFF pointers of 8 bytes take 0x7FFFFFF8 bytes,
// still below 2^31.
constexpr size_t kMaxPoints = 0x0FFFFFFE;

// ---- Conversions between big numbers and words ----

// The words of a non-negative number of at most four words, zero filled.
bool export4(u64 out[4], const BIGNUM *a)
{
    // The test is on the word count, not the value, so a number held in five words is refused even
    // when its top word is zero.
    if (a->negative || a->top > 4)
        return false;
    for (int i = 0; i < 4; i++)
        out[i] = i < a->top ? a->words[i] : 0;
    return true;
}

// Sets r from four words without a branch on their values.
bool import4(BIGNUM *r, const u64 v[4])
{
    // Room is made before anything is written, so a failure here leaves the value of r as it was.
    if (bn_ensure_words(r, 4) == nullptr)
        return false;
    std::memcpy(r->words, v, 4 * sizeof(u64));
    r->top = 4;
    r->negative = 0;
    // Restores the big number rule that the top word is non-zero, which the fixed count of four
    // may break for small values.
    bn_trim_top_consttime(r);
    return true;
}

// All ones when a equals b (four words), computed without a branch.
u64 equal_mask(const u64 a[4], const u64 b[4])
{
    // Each XOR is zero only for equal words, so the OR is zero only when all four agree, and every
    // word is read whatever the first ones hold.
    const u64 d = (a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2]) | (a[3] ^ b[3]);
    return constant_time_is_zero_64(d);
}

bool is_mont_one(const BIGNUM *z)
{
    // The top word of the constant is non-zero, so a trimmed one always has exactly four words;
    // the count is checked first so that equal_mask does not read past a shorter number.
    return z->top == 4 && !z->negative && equal_mask(z->words, kOneMont) != 0;
}

// The 32 big-endian octets as four words, least significant first.
void words_from_octets(u64 out[4], const unsigned char *in)
{
    for (int i = 0; i < 4; i++) {
        u64 w = 0;
        // Octets 0..7 go to out[3] and octets 24..31 to out[0]; an input of 31 zero octets and a
        // final 1 gives out[0] = 1 and zeros elsewhere.
        for (int j = 0; j < 8; j++)
            w = (w << 8) | in[(3 - i) * 8 + j];
        out[i] = w;
    }
}

// a < b for four-word numbers (public values: the comparison may branch).
bool words_below(const u64 a[4], const u64 b[4])
{
    // The most significant differing word decides; equal numbers fall through to false, so a value
    // equal to the bound is not below it.
    for (int i = 3; i >= 0; i--)
        if (a[i] != b[i])
            return a[i] < b[i];
    return false;
}

// Compares the stored Montgomery coordinates with the first entry of the built-in table, which is
// G itself. The same point with another Z is not recognised and takes the slower paths, which give
// the same result.
bool is_std_generator(const EC_POINT *g)
{
    const EC_P256_POINT_AFFINE &std_g = ec_p256_precomputed[0][0];
    if (g->X->top != 4 || g->Y->top != 4 || g->X->negative || g->Y->negative)
        return false;
    return (equal_mask(g->X->words, std_g.X) & equal_mask(g->Y->words, std_g.Y)) != 0 &&
           is_mont_one(g->Z);
}

// ---- Scalars and windows ----

// The scalar as 32 little-endian bytes and a zero byte; reduced modulo the
// order only when it is negative or wider than 256 bits.
bool scalar_intake(unsigned char out[kScalarBytes], const BIGNUM *k, const EC_GROUP *group,
                   BN_CTX *ctx)
{
    const BIGNUM *v = k;
    Frame frame(ctx);
    // Only the sign and the width steer this branch. A value between the order and 2^256 is left
    // unreduced, since the windows cover all 256 bits and adding a multiple of the order does not
    // change the product.
    if (k->negative || (k->top > 4 && BN_bit_length(k) > 256)) {
        BIGNUM *t = frame.get();
        if (t == nullptr || !BN_nnmod(t, k, group->order, ctx)) {
            ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
            return false;
        }
        v = t;
    }
    // Words beyond v->top stay zero. When top exceeds four but the value fits 256 bits, the higher
    // words are zero and can be left out.
    u64 w[4] = {};
    for (int i = 0; i < 4 && i < v->top; i++)
        w[i] = v->words[i];
    for (int i = 0; i < 32; i++)
        out[i] = (unsigned char)(w[i / 8] >> (8 * (i % 8)));
    out[32] = 0;
    TESSARN_wipe(w, sizeof(w));
    return true;
}

// The window of bits bits that starts at bit start (start + bits <= 264).
unsigned window_at(const unsigned char s[kScalarBytes], unsigned start, unsigned bits)
{
    const unsigned at = start / 8;
    // Two bytes always suffice, as the offset in the first is at most 7 and windows have at most 8
    // bits. The largest start on the windowed path is 254, which reads bytes 31 and 32.
    const unsigned v = s[at] | ((unsigned)s[at + 1] << 8);
    return (v >> (start % 8)) & ((1u << bits) - 1);
}

// Signed recoding of a window value of w+1 bits: the digit (0..2^(w-1)) and
// the sign, by masks.
template <unsigned W> void recode(unsigned v, unsigned &digit, unsigned &sign)
{
    // The lowest bit of v is the top bit of the window below, which lends a carry when that window
    // came out negative. With W = 5, v = 53 has its top bit set, so d = 63 - 53 = 10, the digit is
    // 5 and the sign 1, meaning -5; v = 13 gives +7 and v = 31 the maximum, 16.
    const unsigned s = ~((v >> W) - 1);  // all ones when the top bit is set
    unsigned d = (1u << (W + 1)) - 1 - v;
    d = (d & s) | (v & ~s);
    digit = (d >> 1) + (d & 1);
    sign = s & 1;
}

// y = -y when sign is 1, by a mask.
void negate_if(u64 y[4], unsigned sign)
{
    u64 ny[4];
    // The negation is computed whether or not it is needed, so the work done does not reveal the
    // sign.
    ec_p256_field_neg(ny, y);
    const u64 mask = 0 - (u64)sign;
    for (int i = 0; i < 4; i++)
        y[i] = (y[i] & ~mask) | (ny[i] & mask);
}

// All ones when any of the words is non-zero.
u64 nonzero_mask(u64 any)
{
    return ~constant_time_is_zero_64(any);
}

// ---- The fixed-base comb over a generator table ----

// acc = s*G for the generator of the table: one selection per row, a mixed
// addition per row after the first, no doubling.
void comb(EC_P256_POINT *acc, const Row *table, const unsigned char s[kScalarBytes])
{
    EC_P256_POINT_AFFINE t;
    unsigned digit, sign;
    // Row 0 has no window below it, so a zero bit is shifted in. For s = 127 the value is 0xfe,
    // which gives -1; row 1 then sees bit 6 as its carry and adds 1*2^7, and 128 - 1 = 127.
    recode<7>((s[0] << 1) & 0xff, digit, sign);
    ec_p256_table_select_w7(&t, table[0], (int)digit);
    negate_if(t.Y, sign);
    std::memcpy(acc->X, t.X, 32);
    std::memcpy(acc->Y, t.Y, 32);
    // A digit of 0 selects no point and leaves X and Y zero. Z must then be 0, the point at
    // infinity, instead of one; the mask makes that choice without a branch.
    u64 any = 0;
    for (int i = 0; i < 4; i++)
        any |= t.X[i] | t.Y[i];
    const u64 present = nonzero_mask(any);
    for (int i = 0; i < 4; i++)
        acc->Z[i] = kOneMont[i] & present;
    for (unsigned row = 1; row < EC_P256_TABLE_ROWS; row++) {
        // Windows overlap by one bit: row 1 reads bits 6..13 and row 2 bits 13..20. The weight
        // 2^(7*row) is already in the table row, which is why no doubling is needed.
        recode<7>(window_at(s, 7 * row - 1, 8), digit, sign);
        ec_p256_table_select_w7(&t, table[row], (int)digit);
        negate_if(t.Y, sign);
        ec_p256_jacobian_add_affine(acc, acc, &t);
    }
    TESSARN_wipe(&t, sizeof(t));
}

// P..16P into a width-5 table: eight doublings and seven additions, each
// result stored as it is made. t[0] holds P; t[1..4] are scratch.
void fill_w5(EC_P256_POINT table[16], EC_P256_POINT *t)
{
    // twice: t[dst] = 2*t[src], else t[dst] = t[src] + P; then store as the
    // multiple
    struct Step {
        bool twice;
        unsigned char dst, src, multiple;
    };
    // The order matters because the scratch points are reused: t[1] runs through 2P, 4P, 8P and
    // 16P, so 5P must be made while it holds 4P, and 9P while it holds 8P, before the last
    // doubling overwrites it. 7P likewise needs t[2] at 6P, before that becomes 12P.
    static constexpr Step kSteps[] = {{true, 1, 0, 2},   {false, 2, 1, 3},  {true, 1, 1, 4},
                                      {true, 2, 2, 6},   {false, 3, 1, 5},  {false, 4, 2, 7},
                                      {true, 1, 1, 8},   {true, 2, 2, 12},  {true, 3, 3, 10},
                                      {true, 4, 4, 14},  {false, 2, 2, 13}, {false, 3, 3, 11},
                                      {false, 4, 4, 15}, {false, 2, 1, 9},  {true, 1, 1, 16}};
    ec_p256_table_put_w5(table, &t[0], 1);
    for (const Step &s : kSteps) {
        if (s.twice)
            ec_p256_jacobian_double(&t[s.dst], &t[s.src]);
        else
            ec_p256_jacobian_add(&t[s.dst], &t[s.src], &t[0]);
        ec_p256_table_put_w5(table, &t[s.dst], s.multiple);
    }
}

// r += digit*P from the point's width-5 table, with the window's sign.
void add_window(EC_P256_POINT *r, EC_P256_POINT *t, const EC_P256_POINT table[16], unsigned v)
{
    unsigned digit, sign;
    // The selected point is written to t, so t must not lie inside the table or be r; the addition
    // runs for a zero digit too.
    recode<5>(v, digit, sign);
    ec_p256_table_select_w5(t, table, (int)digit);
    negate_if(t->Y, sign);
    ec_p256_jacobian_add(r, r, t);
}

// Frees the scratch of the variable-base part on every path.
struct WindowedScratch {
    void *storage = nullptr;
    EC_P256_POINT *block = nullptr;
    unsigned char *scalars = nullptr;
    size_t block_bytes = 0, scalar_bytes = 0;
    // Runs on early returns as well, so the tables, which depend on the input points, and the
    // scalar bytes are wiped before their memory is released. The block is wiped by its aligned
    // address but freed by storage.
    ~WindowedScratch()
    {
        if (block != nullptr)
            TESSARN_wipe(block, block_bytes);
        TSRN_free(storage);
        TSRN_clear_free(scalars, scalar_bytes);
    }
};

// The generator and the scalar lists with the generator term appended.
struct AppendedTerms {
    const EC_POINT **points = nullptr;
    const BIGNUM **scalars = nullptr;
    // Only the two arrays are owned; the points and scalars they refer to belong to the caller and
    // the group.
    ~AppendedTerms()
    {
        TSRN_free(points);
        TSRN_free(scalars);
    }
};

}  // namespace

// Computes the sum of scalars[i]*points[i] by interleaving: all points share one run of 255
// doublings, and each adds one table entry per window. Zero terms or too many return 0 with no
// error raised here, and out is written only on success.
int ec_p256_windowed_mul(const EC_GROUP *group, EC_P256_POINT *out, const BIGNUM **scalars,
                         const EC_POINT **points, size_t num, BN_CTX *ctx)
{
    // The bound keeps the size calculation below from overflowing: at most 1398100 points, whose
    // tables and temporaries stay under 2^31 bytes.
    if (num == 0 || num > (kMaxWindowedSlots - 6) / 16)
        return 0;
    WindowedScratch w;
    w.block_bytes = (16 * num + 5) * sizeof(EC_P256_POINT);
    w.scalar_bytes = kScalarBytes * num;
    w.block = static_cast<EC_P256_POINT *>(TSRN_malloc_aligned(w.block_bytes, 64, &w.storage));
    w.scalars = static_cast<unsigned char *>(TSRN_malloc(w.scalar_bytes));
    if (w.block == nullptr || w.scalars == nullptr)
        return 0;
    // The block holds 16 table slots for each point and then the five scratch points, which
    // fill_w5 uses first and add_window reuses later through temp[0].
    EC_P256_POINT *tables = w.block, *temp = w.block + 16 * num;

    for (size_t i = 0; i < num; i++) {
        if (!scalar_intake(w.scalars + kScalarBytes * i, scalars[i], group, ctx))
            return 0;
        // The Z coordinate is taken along, so the input points need not be affine.
        if (!export4(temp[0].X, points[i]->X) || !export4(temp[0].Y, points[i]->Y) ||
            !export4(temp[0].Z, points[i]->Z)) {
            ERR_raise(ERR_LIB_EC, EC_R_COORDINATES_OUT_OF_RANGE);
            return 0;
        }
        fill_w5(tables + 16 * i, temp);
    }

    // The first point's top window (bits 254 and 255, never negative)
    // starts the result.
    EC_P256_POINT r;
    const unsigned top = w.scalars[31] >> 6;
    // Same rounding as recode, with the bits above 255 known to be zero: top = 1 gives digit 1 and
    // top = 3 gives 2, the excess being cancelled by the negative window below. Loading this point
    // directly saves an addition to infinity.
    ec_p256_table_select_w5(&r, tables, (int)((top >> 1) + (top & 1)));
    // Each pass adds the window of weight 2^at and then doubles five times. At 255 the first point
    // is skipped because it is already in r; the 51 passes down to at = 5 make the 255 doublings.
    for (unsigned at = 255; at >= 5; at -= 5) {
        for (size_t i = at == 255 ? 1 : 0; i < num; i++)
            add_window(&r, temp, tables + 16 * i,
                       window_at(w.scalars + kScalarBytes * i, at - 1, 6));
        for (int d = 0; d < 5; d++)
            ec_p256_jacobian_double(&r, &r);
    }
    // The lowest window has no bit below it, so the five low bits are shifted up by one to put a
    // zero there; no doubling follows.
    for (size_t i = 0; i < num; i++)
        add_window(&r, temp, tables + 16 * i, (w.scalars[kScalarBytes * i] & 0x1f) << 1);
    *out = r;
    TESSARN_wipe(&r, sizeof(r));
    return 1;
}

// Computes scalar*G plus the sum of scalars[i]*points[i]; a null scalar leaves the generator out.
// The result is written to r only after all input points have been read, so r may be one of them.
int ec_p256_points_mul(const EC_GROUP *group, EC_POINT *r, const BIGNUM *scalar, size_t num,
                       const EC_POINT *points[], const BIGNUM *scalars[], BN_CTX *ctx_in)
{
    if (num > kMaxPoints) {
        ERR_raise(ERR_LIB_EC, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    CtxGuard guard(ctx_in, group->libctx, true);
    BN_CTX *ctx = guard.get();
    if (ctx == nullptr)
        return 0;
    Frame frame(ctx);
    // An all-zero point has Z = 0 and is infinity, so a call with no scalar and no points stores
    // infinity.
    EC_P256_POINT acc{}, part;
    AppendedTerms appended;
    bool comb_ran = false;
    int ok = 0;

    if (scalar != nullptr) {
        if (group->generator == nullptr) {
            ERR_raise(ERR_LIB_EC, EC_R_UNDEFINED_GENERATOR);
            return 0;
        }
        const Row *table = nullptr;
        if (group->pre_comp_type == EC_PRECOMP_P256 && group->pre_comp != nullptr) {
            // A table built for an earlier generator is ignored.
            const auto *rec = static_cast<const EC_P256_GEN_TABLE *>(group->pre_comp);
            EC_P256_POINT_AFFINE g;
            // Digit 1 of row 0 is the generator the table was built from. It is turned into a full
            // point so that EC_POINT_cmp can compare it with the current generator even if that
            // has another Z.
            ec_p256_table_select_w7(&g, rec->table[0], 1);
            EC_POINT *pg = EC_POINT_new(group);
            if (pg == nullptr)
                return 0;
            if (!import4(pg->X, g.X) || !import4(pg->Y, g.Y) || !import4(pg->Z, kOneMont)) {
                EC_POINT_free(pg);
                return 0;
            }
            pg->Z_is_one = 1;
            if (EC_POINT_cmp(group, pg, group->generator, ctx) == 0)
                table = rec->table;
            EC_POINT_free(pg);
        }
        // The built-in table is a fallback: a matching table attached to the group takes
        // precedence.
        if (table == nullptr && is_std_generator(group->generator))
            table = ec_p256_precomputed;
        if (table != nullptr) {
            unsigned char s[kScalarBytes];
            if (!scalar_intake(s, scalar, group, ctx))
                return 0;
            comb(&acc, table, s);
            TESSARN_wipe(s, sizeof(s));
            comb_ran = true;
        } else {
            // No table: the generator becomes one more variable-base term.
            appended.points =
                static_cast<const EC_POINT **>(TSRN_malloc_array(num + 1, sizeof(EC_POINT *)));
            appended.scalars =
                static_cast<const BIGNUM **>(TSRN_malloc_array(num + 1, sizeof(BIGNUM *)));
            if (appended.points == nullptr || appended.scalars == nullptr)
                return 0;
            // The caller's arrays are copied, not extended, so they stay unchanged; from here
            // points, scalars and num describe the longer list.
            for (size_t i = 0; i < num; i++) {
                appended.points[i] = points[i];
                appended.scalars[i] = scalars[i];
            }
            appended.points[num] = group->generator;
            appended.scalars[num] = scalar;
            points = appended.points;
            scalars = appended.scalars;
            num++;
        }
    }

    if (num != 0) {
        // After a comb the sum goes to part, so that acc keeps the generator term until both are
        // added; otherwise it goes straight to acc.
        if (!ec_p256_windowed_mul(group, comb_ran ? &part : &acc, scalars, points, num, ctx))
            goto done;
        if (comb_ran)
            ec_p256_jacobian_add(&acc, &acc, &part);
    }
    if (!import4(r->X, acc.X) || !import4(r->Y, acc.Y) || !import4(r->Z, acc.Z))
        goto done;
    // The flag must agree with the stored Z, and infinity, with Z = 0, gets 0.
    r->Z_is_one = (int)(equal_mask(acc.Z, kOneMont) & 1);
    ok = 1;
done:
    TESSARN_wipe(&acc, sizeof(acc));
    TESSARN_wipe(&part, sizeof(part));
    return ok;
}

// Shares the record instead of copying it; each successful call must be matched by one
// ec_p256_gen_table_free.
EC_P256_GEN_TABLE *ec_p256_gen_table_up_ref(EC_P256_GEN_TABLE *record)
{
    if (record == nullptr)
        return nullptr;
    tsrn_ref_up(&record->references);
    return record;
}

void ec_p256_gen_table_free(EC_P256_GEN_TABLE *record)
{
    if (record == nullptr)
        return;
    // Only the holder that brings the count to zero goes on to free the table memory and the
    // record.
    if (tsrn_ref_down(&record->references) != 0)
        return;
    TSRN_free(record->storage);
    TSRN_free(record);
}

// Builds the comb table for the group's current generator and attaches it. Any earlier table is
// dropped first, so after a failure the group has none; for the standard generator nothing is
// built, as the built-in table serves it.
int ec_p256_mult_precompute(EC_GROUP *group, BN_CTX *ctx_in)
{
    tsrn_ec_group_clear_precomp(group);
    if (group->generator == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_UNDEFINED_GENERATOR);
        return 0;
    }
    if (is_std_generator(group->generator))
        return 1;

    auto *rec = static_cast<EC_P256_GEN_TABLE *>(TSRN_zalloc(sizeof(EC_P256_GEN_TABLE)));
    if (rec == nullptr)
        return 0;
    rec->group = group;
    // The count belongs to the group once the record is attached; a plain store will do while no
    // one else can see the record.
    rec->references = 1;
    CtxGuard guard(ctx_in, group->libctx);
    BN_CTX *ctx = guard.get();
    EC_POINT *P = nullptr, *T = nullptr;
    void *storage = nullptr;
    Row *table = nullptr;
    bool ok = false;
    if (ctx == nullptr || group->order == nullptr)
        goto done;
    {
        // The inner block ends the frame before the label and lets the earlier goto pass over its
        // declaration, which C++ forbids within one scope.
        Frame frame(ctx);
        if (BN_test_zero(group->order)) {
            ERR_raise(ERR_LIB_EC, EC_R_UNKNOWN_ORDER);
            goto done;
        }
        table =
            static_cast<Row *>(TSRN_malloc_aligned(EC_P256_TABLE_ROWS * sizeof(Row), 64, &storage));
        P = EC_POINT_new(group);
        T = EC_POINT_new(group);
        if (table == nullptr || P == nullptr || T == nullptr || !EC_POINT_copy(T, group->generator))
            goto done;
        // T holds (i+1)*G. Its copy P walks down the rows, multiplied by 2^7 = 128 from one to the
        // next: for i = 2 the rows get 3G, 384G and so on.
        for (int i = 0; i < EC_P256_TABLE_SLOTS; i++) {
            if (!EC_POINT_copy(P, T))
                goto done;
            for (int j = 0; j < EC_P256_TABLE_ROWS; j++) {
                EC_P256_POINT_AFFINE a;
                // Table entries carry no Z, so P must be affine before X and Y are exported; the
                // doublings then go on from the affine point.
                if (!group->meth->make_affine(group, P, ctx))
                    goto done;
                if (!export4(a.X, P->X) || !export4(a.Y, P->Y)) {
                    ERR_raise(ERR_LIB_EC, EC_R_COORDINATES_OUT_OF_RANGE);
                    goto done;
                }
                ec_p256_table_put_w7(table[j], &a, i);
                // Nothing is stored after the last row, so its seven doublings are left out.
                for (int k = 0; k < 7 && j + 1 < EC_P256_TABLE_ROWS; k++)
                    if (!EC_POINT_dbl(group, P, P, ctx))
                        goto done;
            }
            if (!EC_POINT_add(group, T, T, group->generator, ctx))
                goto done;
        }
        ok = true;
    }
done:
    EC_POINT_free(P);
    EC_POINT_free(T);
    if (!ok) {
        // The record has no storage yet at this point, so the aligned memory is freed separately
        // and not twice.
        ec_p256_gen_table_free(rec);
        TSRN_free(storage);
        return 0;
    }
    rec->width = 7;
    rec->table = table;
    rec->storage = storage;
    group->pre_comp_type = EC_PRECOMP_P256;
    group->pre_comp = rec;
    return 1;
}

int ec_p256_have_precompute(const EC_GROUP *group)
{
    if (group->generator != nullptr && is_std_generator(group->generator))
        return 1;
    return group->pre_comp_type == EC_PRECOMP_P256 && group->pre_comp != nullptr;
}

// Recovers x = X/Z^2 and y = Y/Z^3 with one field inversion and takes them out of Montgomery form.
// Either output may be null; infinity has no affine form and is refused.
int ec_p256_get_affine(const EC_GROUP *group, const EC_POINT *point, BIGNUM *x, BIGNUM *y, BN_CTX *)
{
    if (EC_POINT_is_at_infinity(group, point)) {
        ERR_raise(ERR_LIB_EC, EC_R_POINT_AT_INFINITY);
        return 0;
    }
    u64 X[4], Y[4], Z[4];
    if (!export4(X, point->X) || !export4(Y, point->Y) || !export4(Z, point->Z)) {
        ERR_raise(ERR_LIB_EC, EC_R_COORDINATES_OUT_OF_RANGE);
        return 0;
    }
    u64 zi[4], zi2[4], t[4];
    ec_p256_field_inverse(zi, Z);
    ec_p256_field_sqr(zi2, zi);
    if (x != nullptr) {
        ec_p256_field_mul(t, X, zi2);
        ec_p256_field_from_mont(t, t);
        if (!import4(x, t))
            return 0;
    }
    if (y != nullptr) {
        // Turns the inverse square into the inverse cube in place, so the x part, which needs the
        // square, has to come first.
        ec_p256_field_mul(zi2, zi2, zi);
        ec_p256_field_mul(t, Y, zi2);
        ec_p256_field_from_mont(t, t);
        if (!import4(y, t))
            return 0;
    }
    return 1;
}

// Decodes 32-octet big-endian coordinates and checks the curve equation. Returns 1 for a point on
// the curve, 0 for a refusal or failure and -1, with no error raised, when the group does not fit
// these kernels. With keep_on_refusal set, a refused input leaves the point unchanged.
int ec_p256_set_affine_octets(const EC_GROUP *group, EC_POINT *point, const unsigned char *x_be,
                              const unsigned char *y_be, int keep_on_refusal)
{
    // The kernels work modulo the P-256 prime: any other field is left to
    // the generic decoder.
    static constexpr u64 kPrime[4] = {0xffffffffffffffff, 0x00000000ffffffff, 0x0000000000000000,
                                      0xffffffff00000001};
    u64 p[4], a[4], b[4];
    if (!export4(p, group->field) || equal_mask(p, kPrime) == 0 || !export4(a, group->a) ||
        !export4(b, group->b))
        return -1;
    u64 x[4], y[4];
    words_from_octets(x, x_be);
    // Must be strictly below the prime, or one point would have several encodings: x = p would
    // otherwise be read as 0.
    if (!words_below(x, p)) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_ENCODING);
        return 0;
    }
    words_from_octets(y, y_be);
    if (!words_below(y, p)) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_ENCODING);
        return 0;
    }
    ec_p256_field_to_mont(x, x);
    ec_p256_field_to_mont(y, y);
    // y^2 = (x^2 + a) x + b, in Montgomery form (fully reduced).
    u64 lhs[4], rhs[4];
    ec_p256_field_sqr(lhs, y);
    ec_p256_field_sqr(rhs, x);
    ec_p256_field_add(rhs, rhs, a);
    ec_p256_field_mul(rhs, rhs, x);
    ec_p256_field_add(rhs, rhs, b);
    const bool on_curve = equal_mask(lhs, rhs) != 0;
    if (on_curve || !keep_on_refusal) {
        // Room for all three first: a point that is kept is not half written.
        if (bn_ensure_words(point->X, 4) == nullptr || bn_ensure_words(point->Y, 4) == nullptr ||
            bn_ensure_words(point->Z, 4) == nullptr || !import4(point->X, x) ||
            !import4(point->Y, y) || !import4(point->Z, kOneMont))
            return 0;
        point->Z_is_one = 1;
    }
    if (!on_curve) {
        ERR_raise(ERR_LIB_EC, EC_R_POINT_IS_NOT_ON_CURVE);
        return 0;
    }
    return 1;
}

// Inverts by Fermat's theorem: for a prime order n, x^(n-2) is the inverse of x. The sequence of
// squarings and multiplications is fixed, so it does not depend on x. Zero has no inverse; it
// stays zero through the chain.
int ec_p256_inv_mod_ord(const EC_GROUP *group, BIGNUM *r, const BIGNUM *x, BN_CTX *ctx_in)
{
    // The chain after x^(2^32 - 1)*2^64 * x^(2^32 - 1): square k times,
    // multiply by power number m of the table below.
    static constexpr unsigned char kSchedule[27][2] = {
        {32, 13}, {6, 9}, {5, 4},  {4, 2}, {5, 6}, {5, 7}, {4, 3}, {3, 3}, {3, 3},
        {5, 4},   {9, 9}, {6, 6},  {2, 0}, {5, 0}, {6, 6}, {5, 4}, {4, 4}, {5, 4},
        {5, 3},   {3, 2}, {10, 9}, {2, 2}, {5, 2}, {5, 2}, {3, 0}, {7, 7}, {6, 6}};
    // Makes room before the work starts, so the final import into r does not have to allocate.
    if (bn_ensure_words(r, 4) == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        return 0;
    }
    CtxGuard guard(ctx_in, group->libctx, true);
    BN_CTX *ctx = guard.get();
    if (ctx == nullptr)
        return 0;
    Frame frame(ctx);
    const BIGNUM *v = x;
    if (x->negative || (x->top > 4 && BN_bit_length(x) > 256)) {
        BIGNUM *t = frame.get();
        if (t == nullptr || !BN_nnmod(t, x, group->order, ctx)) {
            ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
            return 0;
        }
        v = t;
    }
    u64 in[4];
    if (!export4(in, v)) {
        ERR_raise(ERR_LIB_EC, EC_R_COORDINATES_OUT_OF_RANGE);
        return 0;
    }
    // x^1, x^2, x^3, x^5, x^7, x^10, x^15, x^21, x^42, x^47, x^63,
    // x^(2^8-1), x^(2^16-1), x^(2^32-1), in the order's Montgomery domain
    u64 pw[14][4], t[4];
    enum { X1, X2, X3, X5, X7, X10, X15, X21, X42, X47, X63, XFF, XFFFF, XFFFFFFFF };
    // Every power below is built from earlier ones by adding exponents, so the order of these
    // lines is fixed: 21 = 2*10 + 1, 47 = 42 + 5, 63 = 42 + 21, and 255 = 4*63 + 3.
    ec_p256_order_mul(pw[X1], in, kOrderRR);
    ec_p256_order_sqr(pw[X2], pw[X1], 1);
    ec_p256_order_mul(pw[X3], pw[X2], pw[X1]);
    ec_p256_order_mul(pw[X5], pw[X3], pw[X2]);
    ec_p256_order_mul(pw[X7], pw[X5], pw[X2]);
    ec_p256_order_sqr(pw[X10], pw[X5], 1);
    ec_p256_order_mul(pw[X15], pw[X10], pw[X5]);
    ec_p256_order_sqr(t, pw[X10], 1);
    ec_p256_order_mul(pw[X21], t, pw[X1]);
    ec_p256_order_sqr(pw[X42], pw[X21], 1);
    ec_p256_order_mul(pw[X47], pw[X42], pw[X5]);
    ec_p256_order_mul(pw[X63], pw[X42], pw[X21]);
    ec_p256_order_sqr(t, pw[X63], 2);
    ec_p256_order_mul(pw[XFF], t, pw[X3]);
    ec_p256_order_sqr(t, pw[XFF], 8);
    ec_p256_order_mul(pw[XFFFF], t, pw[XFF]);
    ec_p256_order_sqr(t, pw[XFFFF], 16);
    ec_p256_order_mul(pw[XFFFFFFFF], t, pw[XFFFF]);
    // Squaring 64 times shifts the exponent by 64 bits, so t now gets the top 96 bits of n-2,
    // ffffffff 00000000 ffffffff in hex.
    ec_p256_order_sqr(t, pw[XFFFFFFFF], 64);
    ec_p256_order_mul(t, t, pw[XFFFFFFFF]);
    // Each step appends step[0] bits to the exponent, ending in the bits of the chosen power. The
    // first adds 32 ones and completes the upper 128 bits; the other 26 steps add the lower 128.
    // The last, {6, 6}, appends 001111.
    for (const auto &step : kSchedule) {
        ec_p256_order_sqr(t, t, step[0]);
        ec_p256_order_mul(t, t, pw[step[1]]);
    }
    ec_p256_order_mul(t, t, kOne);
    const int ok = import4(r, t);
    TESSARN_wipe(pw, sizeof(pw));
    TESSARN_wipe(t, sizeof(t));
    TESSARN_wipe(in, sizeof(in));
    return ok;
}

// Sets up the whole group from one packed parameter block: a 20-byte seed followed by eight
// 32-byte big-endian numbers, 276 bytes in all, which the caller must supply in full. The
// precomputed Montgomery constants spare their calculation.
int ec_p256_group_full_init(EC_GROUP *group, const unsigned char *params)
{
    enum {
        kSeed = 0,
        kP = 20,
        kA = 52,
        kB = 84,
        kGx = 116,
        kGy = 148,
        kN = 180,
        kRRp = 212,
        kRRn = 244
    };
    BN_CTX *ctx = BN_CTX_create_in_libctx(group->libctx);
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    int ok = 0;
    BIGNUM *p = nullptr, *a = nullptr, *b = nullptr, *x = nullptr, *y = nullptr, *order = nullptr,
           *one = nullptr;
    BN_MONTGOMERY_CTX *mont = nullptr, *ord_mont = nullptr;
    EC_POINT *P = nullptr;
    if (EC_GROUP_set_seed(group, params + kSeed, 20) == 0) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        goto done;
    }
    if ((p = BN_from_bytes_be(params + kP, 32, nullptr)) == nullptr ||
        (a = BN_from_bytes_be(params + kA, 32, nullptr)) == nullptr ||
        (b = BN_from_bytes_be(params + kB, 32, nullptr)) == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        goto done;
    }
    if ((mont = BN_MONTGOMERY_CTX_create()) == nullptr ||
        !BN_MONTGOMERY_CTX_setup_precomputed(mont, p, 256, params + kRRp, 32, 1, 0))
        goto done;
    if ((one = BN_create()) == nullptr || !BN_to_montgomery_form(one, BN_const_one(), mont, ctx)) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        goto done;
    }
    // The group takes over both objects. The local pointers are cleared so that the clean-up at
    // the end does not release them again, and the old ones are released first.
    BN_MONTGOMERY_CTX_release(static_cast<BN_MONTGOMERY_CTX *>(group->field_data1));
    BN_release(static_cast<BIGNUM *>(group->field_data2));
    group->field_data1 = mont;
    group->field_data2 = one;
    mont = nullptr;
    one = nullptr;
    if (!tsrn_ec_GFp_simple_group_set_curve(group, p, a, b, ctx)) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        goto done;
    }
    if ((P = EC_POINT_new(group)) == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        goto done;
    }
    if ((x = BN_from_bytes_be(params + kGx, 32, nullptr)) == nullptr ||
        (y = BN_from_bytes_be(params + kGy, 32, nullptr)) == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        goto done;
    }
    if (!EC_POINT_set_affine_coordinates(group, P, x, y, ctx)) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        goto done;
    }
    if ((order = BN_from_bytes_be(params + kN, 32, nullptr)) == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        goto done;
    }
    // An existing generator object is reused and overwritten by the copy below; one is created
    // only when the group has none.
    if (group->generator == nullptr && (group->generator = EC_POINT_new(group)) == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        goto done;
    }
    if (!EC_POINT_copy(group->generator, P) || BN_assign(group->order, order) == nullptr ||
        !BN_assign_word(group->cofactor, 1))
        goto done;
    if ((ord_mont = BN_MONTGOMERY_CTX_create()) == nullptr ||
        !BN_MONTGOMERY_CTX_setup_precomputed(ord_mont, order, 256, params + kRRn, 32,
                                             (uint32_t)kOrderN0, (uint32_t)(kOrderN0 >> 32)))
        goto done;
    // Same hand-over as for the field data: release the old context, store the new one, clear the
    // local pointer.
    BN_MONTGOMERY_CTX_release(group->mont_data);
    group->mont_data = ord_mont;
    ord_mont = nullptr;
    ok = 1;
done:
    // Reached on success and failure alike; whatever the group has taken over is null by now, and
    // the remaining objects are temporary.
    BN_MONTGOMERY_CTX_release(ord_mont);
    BN_MONTGOMERY_CTX_release(mont);
    EC_POINT_free(P);
    for (BIGNUM *bn : {p, a, b, x, y, order, one})
        BN_release(bn);
    BN_CTX_release(ctx);
    return ok;
}

namespace {

// Starts from the generic Montgomery table, so operations not replaced here, such as point
// addition and doubling, keep their generic versions. The ladder and blinding hooks are cleared
// because mul no longer goes through them.
EC_METHOD make_method()
{
    EC_METHOD m = *tsrn_ec_GFp_mont_method_table();
    m.kind = TSRN_EC_KIND_P256;
    m.point_get_affine_coordinates = ec_p256_get_affine;
    m.mul = ec_p256_points_mul;
    m.precompute_mult = ec_p256_mult_precompute;
    m.have_precompute_mult = ec_p256_have_precompute;
    m.field_inverse_mod_ord = ec_p256_inv_mod_ord;
    m.blind_coordinates = nullptr;
    m.ladder_pre = nullptr;
    m.ladder_step = nullptr;
    m.ladder_post = nullptr;
    m.group_full_init = ec_p256_group_full_init;
    return m;
}

}  // namespace

const EC_METHOD *ec_p256_method(void)
{
    // Built on the first call; C++ makes the initialisation of a local static run once even with
    // concurrent callers, and the pointer stays valid afterwards.
    static const EC_METHOD method = make_method();
    return &method;
}
