// Scalar multiplication for every method without its own: a Montgomery
// ladder with a fixed number of steps for one product, and interleaved
// signed-window (wNAF) multiplication for sums of products, optionally with
// a shared table of generator multiples.
#include <immintrin.h>

#include <cstring>
#include <initializer_list>

#include "crypto/ec.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "internal/refcount.h"

namespace {

// Masked exchange of two points' coordinates over w words.
void cswap_points(BN_ULONG bit, EC_POINT *a, EC_POINT *b, int w)
{
    // Both points need at least w allocated words in each coordinate, because the exchange covers
    // w words whatever the values are. The ladder widens its points before calling this.
    BN_cond_swap_consttime(bit, a->X, b->X, w);
    BN_cond_swap_consttime(bit, a->Y, b->Y, w);
    BN_cond_swap_consttime(bit, a->Z, b->Z, w);
    // t is 1 only when bit is 1 and the flags differ, and XORing it into both flags then exchanges
    // them. With bit 1 and flags 1 and 0, t is 1 and they become 0 and 1; with bit 0 the mask is
    // zero and nothing changes.
    const int t = (a->Z_is_one ^ b->Z_is_one) & (int)(0 - (int)bit);
    a->Z_is_one ^= t;
    b->Z_is_one ^= t;
}

// A window of w bits costs a table of 2^(w-1) odd multiples, so longer scalars justify wider
// windows. A 256-bit scalar gets 3, hence the four points P, 3P, 5P and 7P.
int window_bits(int b)
{
    return b >= 2000 ? 6 : b >= 800 ? 5 : b >= 300 ? 4 : b >= 70 ? 3 : b >= 20 ? 2 : 1;
}

}  // namespace

// Reduces k modulo n in place by shift and subtract, leaving k < n. nbits must be the exact bit
// length of n and w its word count without leading zero words, which keeps s below 64. The number
// of passes, 64w - nbits + 1, depends on n alone: for w = 1 and nbits = 62 the shifts are 2, 1 and
// 0.
void tsrn_ec_scalar_reduce_consttime(BN_ULONG *k, const BN_ULONG *n, int w, int nbits)
{
    // k < 2^(64w) <= 2*(n << s) at the first shift s; each step keeps
    // k < n << s by a masked subtraction of n << s.
    for (int s = 64 * w - nbits; s >= 0; s--) {
        // Builds word i of n << s on demand, so no shifted copy is stored. The s > 0 test avoids a
        // shift by 64, which is undefined; no bits are lost at the top because s never exceeds 64w
        // - nbits.
        auto shifted = [&](int i) {
            const BN_ULONG lo = (i > 0 && s > 0) ? n[i - 1] >> (64 - s) : 0;
            return (n[i] << s) | lo;
        };
        BN_ULONG borrow = 0, unused;
        // The first pass is only a comparison: its differences are discarded and the final borrow
        // tells whether k < n << s.
        for (int i = 0; i < w; i++)
            borrow = _subborrow_u64((unsigned char)borrow, k[i], shifted(i),
                                    (unsigned long long *)&unused);
        const BN_ULONG keep = 0 - borrow;  // all ones when k < n << s
        // The second pass needs a fresh borrow, otherwise the result of the comparison would be
        // subtracted as an extra 1.
        borrow = 0;
        // Runs over the same words in both cases and subtracts either n << s or zero, so no branch
        // depends on k.
        for (int i = 0; i < w; i++)
            borrow = _subborrow_u64((unsigned char)borrow, k[i], shifted(i) & ~keep,
                                    (unsigned long long *)&k[i]);
    }
}

// Sets r to scalar times point, or times the generator when point is null. The scalar is first
// brought to a fixed bit length, then one add-and-double step is done per remaining bit, using the
// method's ladder hooks where it has them. Returns 1 on success and 0 on failure, when r may
// already have been overwritten.
int tsrn_ec_scalar_mul_ladder(const EC_GROUP *group, EC_POINT *r, const BIGNUM *scalar,
                              const EC_POINT *point, BN_CTX *ctx)
{
    // Infinity has no affine form, which the steps below need for p, and its multiples are all
    // infinity, so the scalar is not looked at.
    if (point != nullptr && EC_POINT_is_at_infinity(group, point))
        return EC_POINT_set_to_infinity(group, r);
    // Both order and cofactor must be known, as their product fixes the length of the ladder.
    if (BN_test_zero(group->order)) {
        ERR_raise(ERR_LIB_EC, EC_R_UNKNOWN_ORDER);
        return 0;
    }
    if (BN_test_zero(group->cofactor)) {
        ERR_raise(ERR_LIB_EC, EC_R_UNKNOWN_COFACTOR);
        return 0;
    }
    int ret = 0;
    EC_POINT *s = nullptr, *p = nullptr;
    BIGNUM *k = nullptr, *lambda = nullptr, *cardinality = nullptr;
    const auto *m = group->meth;
    BN_CTX_start(ctx);
    if ((s = EC_POINT_new(group)) == nullptr || (p = EC_POINT_new(group)) == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        goto err;
    }
    // Working on a copy lets r be the same object as point, and lets p be made affine without
    // touching the caller's const input.
    if (!EC_POINT_copy(p, point != nullptr ? point : group->generator)) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        goto err;
    }
    for (EC_POINT *q : {p, r, s}) {
        BN_add_flags(q->X, BN_FLAG_CONSTTIME);
        BN_add_flags(q->Y, BN_FLAG_CONSTTIME);
        BN_add_flags(q->Z, BN_FLAG_CONSTTIME);
    }
    cardinality = BN_CTX_get(ctx);
    lambda = BN_CTX_get(ctx);
    k = BN_CTX_get(ctx);
    // Order times cofactor counts all points of the curve, so adding multiples of it to the scalar
    // leaves the product unchanged even for a point outside the generator's subgroup. Testing only
    // k relies on a failed BN_CTX_get making the later ones fail too.
    if (k == nullptr || !BN_multiply(cardinality, group->order, group->cofactor, ctx)) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        goto err;
    }
    {
        const int nbits = BN_bit_length(cardinality);
        const int top = cardinality->top;
        // The sums below stay under three times the cardinality and may carry into word top; the
        // two extra words leave room for that carry and a zero word above it.
        if (bn_ensure_words(k, top + 2) == nullptr || bn_ensure_words(lambda, top + 2) == nullptr ||
            BN_assign(k, scalar) == nullptr) {
            ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
            goto err;
        }
        BN_add_flags(k, BN_FLAG_CONSTTIME);
        // Negative scalars and those of more words than the cardinality (the
        // sign and the word count are public) are reduced by division; the
        // others in constant time, whatever their top word holds.
        if (BN_test_negative(k) || k->top > top) {
            if (!BN_nnmod(k, k, cardinality, ctx)) {
                ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
                goto err;
            }
        }
        // Gives k the cardinality's word count, so that leading zero words of a short scalar do
        // not shorten the work that follows.
        if (bn_ensure_words(k, top + 2) == nullptr || !bn_set_top_fixed(k, top)) {
            ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
            goto err;
        }
        // Leaves k below the cardinality, which the choice between k + n and k + 2n depends on.
        tsrn_ec_scalar_reduce_consttime(k->words, cardinality->words, top, nbits);
        // lambda = k + n and k' = k + 2n: the one of the two with bit nbits
        // set is congruent to k and has exactly nbits + 1 bits, so every
        // scalar takes the same number of steps.
        BN_ULONG *kw = k->words, *lw = lambda->words;
        const BN_ULONG *nw = cardinality->words;
        lw[top] = bn_words_add(lw, kw, nw, top);
        lw[top + 1] = 0;
        // Adding n to lambda gives k + 2n; the carry c joins the one already held in lambda's word
        // top.
        BN_ULONG c = bn_words_add(kw, lw, nw, top);
        kw[top] = lw[top] + c;
        kw[top + 1] = 0;
        // With n = 13, nbits is 4 and bit 4 is worth 16. For k = 5, k + n = 18 has the bit and is
        // taken; for k = 2, k + n = 15 lacks it, so k + 2n = 28 is taken. Both results have five
        // bits.
        const BN_ULONG pick = (lw[nbits / 64] >> (nbits % 64)) & 1;
        const BN_ULONG mask = (BN_ULONG)0 - pick;
        // Reads both candidates in full and merges them by mask, so the choice shows in neither a
        // branch nor an address.
        for (int i = 0; i < top + 2; i++)
            kw[i] = (lw[i] & mask) | (kw[i] & ~mask);
        k->top = top + 2;
        lambda->top = top + 2;
        BN_add_flags(lambda, BN_FLAG_CONSTTIME);

        const int fw = group->field->top;
        // The masked swaps work on fw words, so coordinates holding small values still need that
        // much storage.
        for (EC_POINT *q : {s, r, p}) {
            if (bn_ensure_words(q->X, fw) == nullptr || bn_ensure_words(q->Y, fw) == nullptr ||
                bn_ensure_words(q->Z, fw) == nullptr) {
                ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
                goto err;
            }
        }
        // The steps receive p with Z equal to 1. A method without make_affine can only be used
        // with points that already are in that form.
        if (!p->Z_is_one && (m->make_affine == nullptr || !m->make_affine(group, p, ctx))) {
            ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
            goto err;
        }
        // Consumes the scalar's leading 1 bit: the generic path leaves s = P and r = 2P, the state
        // for the prefix m = 1.
        if (m->ladder_pre != nullptr) {
            if (!m->ladder_pre(group, r, s, p, ctx)) {
                ERR_raise(ERR_LIB_EC, EC_R_LADDER_PRE_FAILURE);
                goto err;
            }
        } else if (!EC_POINT_copy(s, p) || !EC_POINT_dbl(group, r, s, ctx)) {
            ERR_raise(ERR_LIB_EC, EC_R_LADDER_PRE_FAILURE);
            goto err;
        }
        // The ladder widens every coordinate again: the pre-step may have
        // replaced the word arrays.
        for (EC_POINT *q : {s, r}) {
            if (bn_ensure_words(q->X, fw) == nullptr || bn_ensure_words(q->Y, fw) == nullptr ||
                bn_ensure_words(q->Z, fw) == nullptr) {
                ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
                goto err;
            }
        }
        // pbit tells which point holds the prefix product. While it is 1, s = mP and r = (m+1)P;
        // while it is 0 the two roles are exchanged.
        BN_ULONG pbit = 1;
        for (int i = nbits - 1; i >= 0; i--) {
            // The swap that undoes the last step and the one the next bit asks for are merged:
            // points are exchanged only when the bit differs from the previous one.
            const BN_ULONG kbit = ((kw[i / 64] >> (i % 64)) & 1) ^ pbit;
            cswap_points(kbit, r, s, fw);
            // A step sets s to r + s and r to 2r. The generic path must add first, since doubling
            // overwrites r. For 18 = 10010 in binary, r and s go from 2P, P to 2P, 3P, then 4P,
            // 5P, then 10P, 9P, then 18P, 19P.
            if (m->ladder_step != nullptr) {
                if (!m->ladder_step(group, r, s, p, ctx)) {
                    ERR_raise(ERR_LIB_EC, EC_R_LADDER_STEP_FAILURE);
                    goto err;
                }
            } else if (!EC_POINT_add(group, s, r, s, ctx) || !EC_POINT_dbl(group, r, r, ctx)) {
                ERR_raise(ERR_LIB_EC, EC_R_LADDER_STEP_FAILURE);
                goto err;
            }
            pbit ^= kbit;
        }
        // After a final 1 bit the product is in s, so this last exchange brings it to r.
        cswap_points(pbit, r, s, fw);
        // The optional post-step still receives s and p besides r, so it can use the neighbouring
        // multiple to finish the result.
        if (m->ladder_post != nullptr && !m->ladder_post(group, r, s, p, ctx)) {
            ERR_raise(ERR_LIB_EC, EC_R_LADDER_POST_FAILURE);
            goto err;
        }
    }
    ret = 1;
err:
    EC_POINT_free(p);
    // s held multiples that depend on the scalar and is cleared as it is freed; p is only a copy
    // of the input point.
    EC_POINT_clear_free(s);
    // Success and failure both end here. k and lambda are wiped before the frame closes and hands
    // them back to ctx, and are null if an error came before they were obtained.
    if (k != nullptr)
        BN_wipe(k);
    if (lambda != nullptr)
        BN_wipe(lambda);
    BN_CTX_close_frame(ctx);
    return ret;
}

EC_WNAF_PRECOMP *tsrn_ec_wnaf_precomp_up_ref(EC_WNAF_PRECOMP *pre)
{
    // Relaxed order is enough for taking a reference, because the caller must already hold one
    // that keeps the table alive.
    if (pre != nullptr)
        __atomic_fetch_add(&pre->refcount, 1, __ATOMIC_RELAXED);
    return pre;
}

void tsrn_ec_wnaf_precomp_free(EC_WNAF_PRECOMP *pre)
{
    if (pre == nullptr)
        return;
    if (tsrn_ref_down(&pre->refcount) > 0)
        return;
    // The array is zero-filled with one entry more than the points, so the walk to the first null
    // also handles a table whose construction stopped halfway.
    if (pre->points != nullptr) {
        for (EC_POINT **p = pre->points; *p != nullptr; p++)
            EC_POINT_free(*p);
        TSRN_free(pre->points);
    }
    TSRN_free(pre);
}

int tsrn_ec_wNAF_have_precompute_mult(const EC_GROUP *group)
{
    return group->pre_comp_type == EC_PRECOMP_GENERIC && group->pre_comp != nullptr;
}

// The generator's odd multiples (2t+1)*2^(j*block_size)*G for every block j,
// in affine form.
int tsrn_ec_wNAF_precompute_mult(EC_GROUP *group, BN_CTX *ctx)
{
    if (group->generator == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_UNDEFINED_GENERATOR);
        return 0;
    }
    if (group->order == nullptr || BN_test_zero(group->order)) {
        ERR_raise(ERR_LIB_EC, EC_R_UNKNOWN_ORDER);
        return 0;
    }
    BN_CTX *own = nullptr;
    if (ctx == nullptr && (ctx = own = BN_CTX_create_in_libctx(group->libctx)) == nullptr)
        return 0;
    // For a 256-bit order w is 4, each block has 8 points, and there are (257 + 7) / 8 = 33
    // blocks, 264 points in all. The extra bit is there because a signed recoding can be one digit
    // longer than the scalar.
    const size_t bits = static_cast<size_t>(BN_bit_length(group->order));
    const size_t block_size = 8;
    const size_t w = bits >= 800 ? 5 : 4;
    const size_t per_block = size_t{1} << (w - 1);
    const size_t blocks = (bits + 1 + block_size - 1) / block_size;
    const size_t count = blocks * per_block;
    int ret = 0;
    EC_POINT *base = nullptr, *d = nullptr;
    auto *pre = static_cast<EC_WNAF_PRECOMP *>(TSRN_zalloc(sizeof(EC_WNAF_PRECOMP)));
    if (pre == nullptr)
        goto err;
    pre->owner_group = group;
    pre->refcount = 1;
    pre->block_size = block_size;
    pre->block_count = blocks;
    pre->window = w;
    pre->point_count = count;
    pre->points = static_cast<EC_POINT **>(TSRN_zalloc_array(count + 1, sizeof(EC_POINT *)));
    if (pre->points == nullptr)
        goto err;
    for (size_t i = 0; i < count; i++)
        if ((pre->points[i] = EC_POINT_new(group)) == nullptr)
            goto err;
    // base is doubled in place from block to block, so it has to be a copy of the generator.
    if ((base = EC_POINT_dup(group->generator, group)) == nullptr ||
        (d = EC_POINT_new(group)) == nullptr)
        goto err;
    for (size_t j = 0; j < blocks; j++) {
        // With d = 2*base, repeated addition fills the row with 1, 3, 5 and so on up to 2^w - 1
        // times base.
        EC_POINT **t = pre->points + j * per_block;
        if (!EC_POINT_copy(t[0], base) || !EC_POINT_dbl(group, d, base, ctx))
            goto err;
        for (size_t i = 1; i < per_block; i++)
            if (!EC_POINT_add(group, t[i], t[i - 1], d, ctx))
                goto err;
        // Next base: 2^block_size times this one.
        for (size_t i = 0; i < block_size; i++)
            if (!EC_POINT_dbl(group, base, base, ctx))
                goto err;
    }
    if (!group->meth->points_make_affine(group, count, pre->points, ctx))
        goto err;
    // The old table is dropped only once the new one is complete, so a failure above leaves the
    // group with what it had.
    tsrn_ec_group_clear_precomp(group);
    group->pre_comp_type = EC_PRECOMP_GENERIC;
    group->pre_comp = pre;
    // The group now owns the single reference; clearing pre keeps the shared cleanup from freeing
    // the table.
    pre = nullptr;
    ret = 1;
err:
    tsrn_ec_wnaf_precomp_free(pre);
    EC_POINT_free(base);
    EC_POINT_free(d);
    BN_CTX_release(own);
    return ret;
}

// Sets r to scalar*G plus the sum of scalars[i]*points[i]; a null scalar drops the generator term.
// Each scalar is recoded into signed digits, odd or zero, and a single run of doublings serves all
// terms, adding a table point for each nonzero digit.
int tsrn_ec_wNAF_mul(const EC_GROUP *group, EC_POINT *r, const BIGNUM *scalar, size_t num,
                     const EC_POINT *points[], const BIGNUM *scalars[], BN_CTX *ctx)
{
    // Single products take the ladder, since the code below branches on scalar digits. The group
    // order itself, recognised by pointer, is public and stays on this path.
    if (!BN_test_zero(group->order) && !BN_test_zero(group->cofactor)) {
        if (scalar != nullptr && scalar != group->order && num == 0)
            return tsrn_ec_scalar_mul_ladder(group, r, scalar, nullptr, ctx);
        if (scalar == nullptr && num == 1 && scalars[0] != group->order)
            return tsrn_ec_scalar_mul_ladder(group, r, scalars[0], points[0], ctx);
    }

    const EC_POINT *generator = nullptr;
    const EC_WNAF_PRECOMP *pre = nullptr;
    size_t blocks = 0, per_block = 0, num_scalar = 0, total = 0, table_count = 0;
    size_t max_len = 0;
    size_t *wsize = nullptr, *wnaf_len = nullptr;
    signed char **wnaf = nullptr;
    EC_POINT ***val_sub = nullptr;
    EC_POINT **val = nullptr;
    EC_POINT *tmp = nullptr;
    int ret = 0;

    if (scalar != nullptr) {
        generator = group->generator;
        if (generator == nullptr) {
            ERR_raise(ERR_LIB_EC, EC_R_UNDEFINED_GENERATOR);
            return 0;
        }
        if (group->pre_comp_type == EC_PRECOMP_GENERIC && group->pre_comp != nullptr) {
            const auto *cand = static_cast<const EC_WNAF_PRECOMP *>(group->pre_comp);
            // The generator may have changed since the table was built, so the table is used only
            // if its first point still equals it.
            if (cand->block_count > 0 && EC_POINT_cmp(group, generator, cand->points[0], ctx) == 0)
                pre = cand;
        }
        if (pre != nullptr) {
            // A 256-bit scalar gives 256 / 8 + 1 = 33 blocks, an upper estimate that is trimmed
            // once the recoding's length is known.
            blocks = static_cast<size_t>(BN_bit_length(scalar)) / pre->block_size + 1;
            if (blocks > pre->block_count)
                blocks = pre->block_count;
            per_block = size_t{1} << (pre->window - 1);
            if (pre->point_count != pre->block_count * per_block) {
                ERR_raise(ERR_LIB_EC, ERR_R_INTERNAL_ERROR);
                return 0;
            }
        } else {
            // Without a usable table the generator becomes one more ordinary term, at index num.
            blocks = 1;
            num_scalar = 1;
        }
    }
    total = num + blocks;
    wsize = static_cast<size_t *>(TSRN_malloc_array(total, sizeof(size_t)));
    wnaf_len = static_cast<size_t *>(TSRN_malloc_array(total, sizeof(size_t)));
    wnaf = static_cast<signed char **>(TSRN_malloc_array(total + 1, sizeof(signed char *)));
    val_sub = static_cast<EC_POINT ***>(TSRN_malloc_array(total, sizeof(EC_POINT **)));
    if (wnaf != nullptr)
        wnaf[0] = nullptr;
    if (wsize == nullptr || wnaf_len == nullptr || wnaf == nullptr || val_sub == nullptr)
        goto err;

    // Ordinary terms: the given pairs, then the generator without a table.
    for (size_t i = 0; i < num + num_scalar; i++) {
        const BIGNUM *k = i < num ? scalars[i] : scalar;
        wsize[i] = static_cast<size_t>(window_bits(BN_bit_length(k)));
        table_count += size_t{1} << (wsize[i] - 1);
        // Keeps the list null-terminated at each step, because the cleanup frees entries until it
        // meets a null.
        wnaf[i + 1] = nullptr;
        wnaf[i] = bn_compute_wNAF(k, static_cast<int>(wsize[i]), &wnaf_len[i]);
        if (wnaf[i] == nullptr)
            goto err;
        if (wnaf_len[i] > max_len)
            max_len = wnaf_len[i];
    }

    if (pre != nullptr) {
        if (num_scalar != 0) {
            ERR_raise(ERR_LIB_EC, ERR_R_INTERNAL_ERROR);
            goto err;
        }
        size_t tmp_len = 0;
        signed char *tmp_wnaf = bn_compute_wNAF(scalar, static_cast<int>(pre->window), &tmp_len);
        if (tmp_wnaf == nullptr)
            goto err;
        // The other terms already need at least this many doublings, so the whole recoding can use
        // the unshifted first block of the table.
        if (tmp_len <= max_len) {
            // Splitting gains nothing: one block with the whole recoding.
            total = num + 1;
            wsize[num] = pre->window;
            wnaf[num] = tmp_wnaf;
            wnaf[num + 1] = nullptr;
            wnaf_len[num] = tmp_len;
            val_sub[num] = pre->points;
        } else {
            if (tmp_len < blocks * pre->block_size) {
                // Trims blocks that would get no digits: 256 digits need 32 blocks, while 257 need
                // 33 with a single digit in the last.
                blocks = (tmp_len + pre->block_size - 1) / pre->block_size;
                if (blocks > pre->block_count) {
                    TSRN_free(tmp_wnaf);
                    ERR_raise(ERR_LIB_EC, ERR_R_INTERNAL_ERROR);
                    goto err;
                }
                total = num + blocks;
            }
            const signed char *pp = tmp_wnaf;
            size_t left = tmp_len;
            for (size_t i = num; i < total; i++) {
                // The last block takes whatever digits remain, which can be more than block_size
                // if the block count was capped.
                const size_t len = i < total - 1 ? pre->block_size : left;
                wsize[i] = pre->window;
                wnaf[i + 1] = nullptr;
                wnaf[i] = static_cast<signed char *>(TSRN_malloc(len > 0 ? len : 1));
                if (wnaf[i] == nullptr) {
                    TSRN_free(tmp_wnaf);
                    goto err;
                }
                memcpy(wnaf[i], pp, len);
                wnaf_len[i] = len;
                pp += len;
                left -= len;
                // Row j already contains the factor 2^(8j) for 8-digit blocks, so its digits
                // restart at position 0. A digit 3 at position 17 falls in block 2 at position 1:
                // the entry 3*2^16*G, doubled once, gives 3*2^17*G.
                val_sub[i] = pre->points + (i - num) * per_block;
                if (val_sub[i][0] == nullptr) {
                    TSRN_free(tmp_wnaf);
                    ERR_raise(ERR_LIB_EC, ERR_R_INTERNAL_ERROR);
                    goto err;
                }
                if (len > max_len)
                    max_len = len;
            }
            TSRN_free(tmp_wnaf);
        }
    } else if (scalar != nullptr && num_scalar != 1) {
        ERR_raise(ERR_LIB_EC, ERR_R_INTERNAL_ERROR);
        goto err;
    }

    // Tables of odd multiples for the ordinary terms.
    val = static_cast<EC_POINT **>(TSRN_zalloc_array(table_count + 1, sizeof(EC_POINT *)));
    if (val == nullptr)
        goto err;
    {
        size_t at = 0;
        for (size_t i = 0; i < num + num_scalar; i++) {
            val_sub[i] = val + at;
            for (size_t j = 0; j < (size_t{1} << (wsize[i] - 1)); j++)
                if ((val[at++] = EC_POINT_new(group)) == nullptr)
                    goto err;
        }
        if (at != table_count) {
            ERR_raise(ERR_LIB_EC, ERR_R_INTERNAL_ERROR);
            goto err;
        }
    }
    if ((tmp = EC_POINT_new(group)) == nullptr)
        goto err;
    // Row i gets (2j+1) times its point at index j. The inputs are copied here, before r is first
    // written, so r may be one of them.
    for (size_t i = 0; i < num + num_scalar; i++) {
        EC_POINT **t = val_sub[i];
        if (!EC_POINT_copy(t[0], i < num ? points[i] : generator))
            goto err;
        if (wsize[i] > 1) {
            if (!EC_POINT_dbl(group, tmp, t[0], ctx))
                goto err;
            for (size_t j = 1; j < (size_t{1} << (wsize[i] - 1)); j++)
                if (!EC_POINT_add(group, t[j], t[j - 1], tmp, ctx))
                    goto err;
        }
    }
    // One batch call converts the rows of all ordinary terms together; a table taken from the
    // group was made affine when it was built.
    if (group->meth->points_make_affine == nullptr ||
        !group->meth->points_make_affine(group, table_count, val, ctx))
        goto err;
    if (max_len > 0x7fffffff)
        goto err;

    {
        // r has no meaningful value while r_is_at_infinity is set, and holds the negated sum while
        // r_is_inverted is set.
        bool r_is_inverted = false, r_is_at_infinity = true;
        for (size_t kk = max_len; kk-- > 0;) {
            if (!r_is_at_infinity && !EC_POINT_dbl(group, r, r, ctx))
                goto err;
            for (size_t i = 0; i < total; i++) {
                if (wnaf_len[i] <= kk)
                    continue;
                int digit = wnaf[i][kk];
                if (digit == 0)
                    continue;
                const bool is_neg = digit < 0;
                if (is_neg)
                    digit = -digit;
                // Negating r instead of the table point leaves the tables untouched, including the
                // shared one. For 3P - 5Q, r goes from 3P to -3P, then to 5Q - 3P, and the final
                // inversion restores the sign.
                if (is_neg != r_is_inverted) {
                    if (!r_is_at_infinity && !EC_POINT_invert(group, r, ctx))
                        goto err;
                    r_is_inverted = !r_is_inverted;
                }
                // Digits are odd here, so halving gives the index: 7 selects entry 3, which is 7P.
                const EC_POINT *t = val_sub[i][digit >> 1];
                if (r_is_at_infinity) {
                    if (!EC_POINT_copy(r, t))
                        goto err;
                    // Blinding is done once, on the first point copied in, so the later doublings
                    // and additions start from blinded coordinates.
                    if (!tsrn_ec_point_blind(group, r, ctx)) {
                        ERR_raise(ERR_LIB_EC, EC_R_POINT_COORDINATES_BLIND_FAILURE);
                        goto err;
                    }
                    r_is_at_infinity = false;
                } else if (!EC_POINT_add(group, r, r, t, ctx)) {
                    goto err;
                }
            }
        }
        // Reached with no nonzero digit in any term, when r still holds its old contents and must
        // be set explicitly.
        if (r_is_at_infinity) {
            if (!EC_POINT_set_to_infinity(group, r))
                goto err;
        } else if (r_is_inverted && !EC_POINT_invert(group, r, ctx)) {
            goto err;
        }
    }
    ret = 1;
err:
    EC_POINT_free(tmp);
    TSRN_free(wsize);
    TSRN_free(wnaf_len);
    if (wnaf != nullptr) {
        for (signed char **w = wnaf; *w != nullptr; w++)
            TSRN_free(*w);
        TSRN_free(wnaf);
    }
    if (val != nullptr) {
        for (EC_POINT **v = val; *v != nullptr; v++)
            EC_POINT_clear_free(*v);
        TSRN_free(val);
    }
    // Only the array of row pointers is freed; the rows belong to val, released above, or to the
    // group's table.
    TSRN_free(val_sub);
    return ret;
}
