// The generic pointer stack behind every list of the library.
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "internal/bsearch.h"
#include "internal/safe_math.h"
#include "internal/stack.h"
#include "tessarn/crypto.h"
#include "tessarn/cryptoerr.h"
#include "tessarn/err.h"
#include "tessarn/stack.h"

// Keeps an array of untyped pointers that grows on demand, with an optional comparator and a flag
// saying whether the items are in comparator order. Additions go through TESSARN_sk_insert, which
// makes room, shifts the tail and updates the flag; removals go through internal_delete. Lookups
// go through internal_find, which picks a linear or a binary search from the comparator and the
// flag. Items stay the caller's: TESSARN_sk_free releases just the array and the stack, while
// TESSARN_sk_pop_free also hands the items to a function. No lock is taken, so threads sharing a
// stack must serialise their calls.
struct tessarn_stack_st {
    int num;
    // Null until room is first needed, and num_alloc is 0 for as long as it is null.
    const void **data;
    // Stays 1 while there are fewer than two items. Binary search relies on it, so code that
    // writes to data must keep it truthful.
    int sorted;
    int num_alloc;
    TESSARN_sk_compfunc comp;
    // When set, compare calls this with comp as its first argument instead of calling comp
    // directly.
    TESSARN_sk_cmpfunc_thunk cmp_thunk;
    TESSARN_sk_freefunc_thunk free_thunk;
    TESSARN_sk_copyfunc_thunk copy_thunk;
};

namespace {

// The smallest item array ever allocated.
constexpr int kMinNodes = 4;
constexpr int kMaxNodes = INT_MAX;

// Multiplies by 8/5 until target is reached: for target 10 from 4 the steps are 6, 9, 14. The
// start must be at least 2, because 1 * 8 / 5 is 1 again and the loop would not advance; arrays
// here start at kMinNodes. Returns 0 when target cannot be reached.
int compute_growth(int target, int current)
{
    int err = 0;

    while (current < target) {
        if (current >= kMaxNodes)
            return 0;
        current = safe_muldiv_int(current, 8, 5, &err);
        if (err != 0)
            return 0;
        if (current >= kMaxNodes)
            current = kMaxNodes;
    }
    return current;
}

// Makes room for n more items; exact asks for exactly that room (which may
// also shrink an array that is larger), otherwise the array grows by the
// growth rule.
int sk_reserve(TESSARN_STACK *st, int n, int exact)
{
    // Compared by subtraction because num + n could overflow an int.
    if (kMaxNodes - st->num < n) {
        ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_TOO_MANY_RECORDS);
        return 0;
    }
    int needed = st->num + n;
    if (needed < kMinNodes)
        needed = kMinNodes;

    // A first allocation takes the requested room as it is, without the growth rule, so one push
    // onto an empty stack gives 4 slots.
    if (st->data == nullptr) {
        st->data = static_cast<const void **>(TSRN_zalloc_array((size_t)needed, sizeof(void *)));
        if (st->data == nullptr)
            return 0;
        st->num_alloc = needed;
        return 1;
    }

    int num_alloc;
    if (exact) {
        // An exact request may shrink the array, but with n of 0 or more, needed is never below
        // num, so no live item is cut off.
        if (needed == st->num_alloc)
            return 1;
        num_alloc = needed;
    } else {
        if (st->num_alloc >= needed)
            return 1;
        num_alloc = compute_growth(needed, st->num_alloc);
        if (num_alloc == 0) {
            ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_TOO_MANY_RECORDS);
            return 0;
        }
    }
    // Kept in tmp so that a failed reallocation leaves the old array and its num_alloc in place
    // and the stack still usable.
    auto *tmp = static_cast<const void **>(
        TSRN_realloc_array(st->data, (size_t)num_alloc, sizeof(void *)));
    if (tmp == nullptr)
        return 0;
    st->data = tmp;
    st->num_alloc = num_alloc;
    return 1;
}

// a and b are addresses of item pointers, not the items themselves, so a comparator must
// dereference once more, just as under qsort.
int compare(const TESSARN_STACK *st, const void *a, const void *b)
{
    return st->cmp_thunk != nullptr ? st->cmp_thunk(st->comp, a, b) : st->comp(a, b);
}

// Closes the gap and returns the removed pointer without freeing it. The caller must have checked
// that loc is in range. The array keeps its size, so later inserts can reuse the slot.
void *internal_delete(TESSARN_STACK *st, int loc)
{
    const void *ret = st->data[loc];

    if (loc != st->num - 1)
        memmove(&st->data[loc], &st->data[loc + 1], sizeof(st->data[0]) * (size_t)(st->num - loc - 1));
    st->num--;
    // Removing an item cannot disturb the order of the others, so the flag is otherwise kept; with
    // one item or none left, the stack counts as sorted again.
    if (st->num <= 1)
        st->sorted = 1;
    return const_cast<void *>(ret);
}

// Returns the index of the first match or -1, and stores the number of matches in pnum if given.
// For a null or empty stack, or a null data with a comparator set, *pnum is not written, so
// callers should initialise it.
int internal_find(TESSARN_STACK *st, const void *data, int *pnum)
{
    if (st == nullptr || st->num == 0)
        return -1;

    // Without a comparator the pointers themselves are compared, and the count stops at 1 even if
    // the same pointer is stored again further on.
    if (st->comp == nullptr) {
        for (int i = 0; i < st->num; i++) {
            if (st->data[i] == data) {
                if (pnum != nullptr)
                    *pnum = 1;
                return i;
            }
        }
        if (pnum != nullptr)
            *pnum = 0;
        return -1;
    }

    if (data == nullptr)
        return -1;

    // An unsorted stack is scanned, not sorted, so a lookup never reorders items. Matches may lie
    // apart here: with keys 5, 2, 5 a search for 5 returns index 0 and count 2. Without pnum the
    // first hit ends the scan.
    if (!st->sorted) {
        int first = -1, count = 0;
        for (int i = 0; i < st->num; i++) {
            if (compare(st, &data, &st->data[i]) == 0) {
                if (first == -1)
                    first = i;
                count++;
                if (pnum == nullptr)
                    return i;
            }
        }
        if (pnum != nullptr)
            *pnum = count;
        return first;
    }

    // The flag asks for the first of several equal items; the count below depends on it, as it
    // only walks forward from idx while items still match.
    const void *r = tsrn_bsearch_flags(&data, st->data, st->num, (int)sizeof(void *), st->comp,
                                       st->cmp_thunk, TSRN_BSEARCH_FIRST_VALUE_ON_MATCH);
    int idx = r == nullptr ? -1 : (int)(static_cast<const void *const *>(r) - st->data);
    if (pnum != nullptr) {
        int count = 0;
        if (idx >= 0)
            for (int i = idx; i < st->num && compare(st, &data, &st->data[i]) == 0; i++)
                count++;
        *pnum = count;
    }
    return idx;
}

}  // namespace

extern "C" {

int tsrn_sk_capacity(const TESSARN_STACK *st)
{
    return st == nullptr ? 0 : st->num_alloc;
}

int tsrn_sk_compute_growth(int target, int current)
{
    return compute_growth(target, current);
}

TESSARN_STACK *TESSARN_sk_new(TESSARN_sk_compfunc c)
{
    auto *st = static_cast<TESSARN_STACK *>(TSRN_zalloc(sizeof(TESSARN_STACK)));
    if (st == nullptr)
        return nullptr;
    st->comp = c;
    st->sorted = 1;
    return st;
}

TESSARN_STACK *TESSARN_sk_new_null(void)
{
    return TESSARN_sk_new(nullptr);
}

// For n of 0 or less this is a plain TESSARN_sk_new, with no array yet. If the reservation fails,
// the new stack is freed again, so the caller gets all or nothing.
TESSARN_STACK *TESSARN_sk_new_reserve(TESSARN_sk_compfunc c, int n)
{
    TESSARN_STACK *st = TESSARN_sk_new(c);
    if (st == nullptr)
        return nullptr;
    if (n <= 0)
        return st;
    if (!sk_reserve(st, n, 1)) {
        TESSARN_sk_free(st);
        return nullptr;
    }
    return st;
}

// n counts room beyond the present items, and the array is set to exactly that size, with a
// minimum of 4. With 10 items in 14 slots, n = 0 shrinks it to 10. A negative n is accepted and
// changes nothing.
int TESSARN_sk_reserve(TESSARN_STACK *st, int n)
{
    if (st == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (n < 0)
        return 1;
    return sk_reserve(st, n, 1);
}

void TESSARN_sk_free(TESSARN_STACK *st)
{
    if (st == nullptr)
        return;
    TSRN_free(st->data);
    TSRN_free(st);
}

// Null items are skipped, so func never sees a null pointer. With a null func this does the same
// as TESSARN_sk_free.
void TESSARN_sk_pop_free(TESSARN_STACK *st, TESSARN_sk_freefunc func)
{
    if (st == nullptr)
        return;
    if (func != nullptr) {
        for (int i = 0; i < st->num; i++) {
            void *item = const_cast<void *>(st->data[i]);
            if (item == nullptr)
                continue;
            if (st->free_thunk != nullptr)
                st->free_thunk(func, item);
            else
                func(item);
        }
    }
    TESSARN_sk_free(st);
}

// A null stack gives -1, which tells it apart from an empty one.
int TESSARN_sk_num(const TESSARN_STACK *st)
{
    return st == nullptr ? -1 : st->num;
}

void *TESSARN_sk_value(const TESSARN_STACK *st, int i)
{
    if (st == nullptr || i < 0 || i >= st->num)
        return nullptr;
    return const_cast<void *>(st->data[i]);
}

// The old item is overwritten, not freed, so a caller that owns it must fetch it first. Storing a
// null item returns null too, just like a failure.
void *TESSARN_sk_set(TESSARN_STACK *st, int i, const void *data)
{
    if (st == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    if (i < 0 || i >= st->num) {
        ERR_raise_data(ERR_LIB_CRYPTO, ERR_R_PASSED_INVALID_ARGUMENT, "i=%d", i);
        return nullptr;
    }
    st->data[i] = data;
    // The new item is not compared with its neighbours; two or more items simply count as unsorted
    // until the next sort.
    st->sorted = st->num < 2;
    return const_cast<void *>(data);
}

// Returns the new item count, or 0 on failure with the items unchanged. A loc that is negative or
// past the end appends.
int TESSARN_sk_insert(TESSARN_STACK *st, const void *data, int loc)
{
    if (st == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (st->num == kMaxNodes) {
        ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_TOO_MANY_RECORDS);
        return 0;
    }
    // Must come before the shift below, which writes one slot past the current last item.
    if (!sk_reserve(st, 1, 0))
        return 0;

    if (loc < 0 || loc >= st->num) {
        loc = st->num;
    } else {
        memmove(&st->data[loc + 1], &st->data[loc], sizeof(st->data[0]) * (size_t)(st->num - loc));
    }
    st->data[loc] = data;
    st->num++;

    if (st->sorted && st->num > 1) {
        if (st->comp == nullptr) {
            st->sorted = 0;
        } else {
            // Only the two neighbours need checking, since the rest was in order before. Inserting
            // 2 between 1 and 3 keeps the flag; inserting 4 there clears it, because 3 compares
            // below 4.
            if (loc > 0 && compare(st, &st->data[loc - 1], &st->data[loc]) > 0)
                st->sorted = 0;
            if (loc < st->num - 1 && compare(st, &st->data[loc + 1], &st->data[loc]) < 0)
                st->sorted = 0;
        }
    }
    return st->num;
}

int TESSARN_sk_push(TESSARN_STACK *st, const void *data)
{
    if (st == nullptr)
        return 0;
    return TESSARN_sk_insert(st, data, st->num);
}

int TESSARN_sk_unshift(TESSARN_STACK *st, const void *data)
{
    return TESSARN_sk_insert(st, data, 0);
}

void *TESSARN_sk_delete(TESSARN_STACK *st, int i)
{
    if (st == nullptr || i < 0 || i >= st->num)
        return nullptr;
    return internal_delete(st, i);
}

// Matches by pointer identity, ignoring the comparator, and removes only the first occurrence.
void *TESSARN_sk_delete_ptr(TESSARN_STACK *st, const void *p)
{
    if (st == nullptr)
        return nullptr;
    for (int i = 0; i < st->num; i++)
        if (st->data[i] == p)
            return internal_delete(st, i);
    return nullptr;
}

// Null means an empty stack or a stored null item; check TESSARN_sk_num where that matters.
void *TESSARN_sk_pop(TESSARN_STACK *st)
{
    if (st == nullptr || st->num == 0)
        return nullptr;
    return internal_delete(st, st->num - 1);
}

void *TESSARN_sk_shift(TESSARN_STACK *st)
{
    if (st == nullptr || st->num == 0)
        return nullptr;
    return internal_delete(st, 0);
}

int TESSARN_sk_find(TESSARN_STACK *st, const void *data)
{
    return internal_find(st, data, nullptr);
}

int TESSARN_sk_find_all(TESSARN_STACK *st, const void *data, int *pnum)
{
    return internal_find(st, data, pnum);
}

// Without a comparator nothing happens and the flag keeps its value. Equal items may change
// places, since qsort promises no stable order.
void TESSARN_sk_sort(TESSARN_STACK *st)
{
    if (st == nullptr || st->sorted || st->comp == nullptr)
        return;
    if (st->num > 1)
        qsort(st->data, (size_t)st->num, sizeof(void *), st->comp);
    st->sorted = 1;
}

int TESSARN_sk_is_sorted(const TESSARN_STACK *st)
{
    return st == nullptr ? 1 : st->sorted;
}

TESSARN_sk_compfunc TESSARN_sk_set_cmp_func(TESSARN_STACK *st, TESSARN_sk_compfunc c)
{
    if (st == nullptr)
        return nullptr;
    TESSARN_sk_compfunc old = st->comp;
    // Order under the old comparator says nothing about the new one, so the flag is dropped unless
    // the comparator is the same or there are too few items to be out of order.
    if (st->comp != c && st->num > 1)
        st->sorted = 0;
    st->comp = c;
    return old;
}

// Copies the comparator, thunks, count and sorted flag along with the items. A null source yields
// an empty stack without a comparator.
TESSARN_STACK *TESSARN_sk_deep_copy(const TESSARN_STACK *sk, TESSARN_sk_copyfunc copy_func,
                                    TESSARN_sk_freefunc free_func)
{
    auto *ret = static_cast<TESSARN_STACK *>(TSRN_zalloc(sizeof(TESSARN_STACK)));
    if (ret == nullptr)
        return nullptr;
    ret->sorted = 1;
    if (sk == nullptr)
        return ret;

    *ret = *sk;
    // The struct assignment also copied the source's array pointer; it is cleared at once so the
    // two stacks never share or free the same array.
    ret->data = nullptr;
    ret->num_alloc = 0;
    if (ret->num == 0)
        return ret;

    ret->num_alloc = sk->num > kMinNodes ? sk->num : kMinNodes;
    ret->data = static_cast<const void **>(
        TSRN_zalloc_array((size_t)ret->num_alloc, sizeof(void *)));
    if (ret->data == nullptr) {
        TSRN_free(ret);
        return nullptr;
    }

    // Without copy_func the copy is shallow: both stacks point to the same items, so only one of
    // them may free them.
    if (copy_func == nullptr) {
        memcpy(ret->data, sk->data, sizeof(void *) * (size_t)sk->num);
        return ret;
    }

    // Null items are skipped and stay null in the copy, because the new array starts zeroed.
    for (int i = 0; i < ret->num; i++) {
        if (sk->data[i] == nullptr)
            continue;
        ret->data[i] = sk->copy_thunk != nullptr ? sk->copy_thunk(copy_func, sk->data[i])
                                                 : copy_func(sk->data[i]);
        // A null result for a non-null item is a failure. The copies made before it are released
        // through free_func, if given, and the source is left untouched.
        if (ret->data[i] == nullptr) {
            while (--i >= 0) {
                void *item = const_cast<void *>(ret->data[i]);
                if (item == nullptr || free_func == nullptr)
                    continue;
                if (ret->free_thunk != nullptr)
                    ret->free_thunk(free_func, item);
                else
                    free_func(item);
            }
            TESSARN_sk_free(ret);
            return nullptr;
        }
    }
    return ret;
}

TESSARN_STACK *TESSARN_sk_dup(const TESSARN_STACK *sk)
{
    return TESSARN_sk_deep_copy(sk, nullptr, nullptr);
}

// Returns the stack it was given, null included, so the setter can wrap a constructor call; the
// two below work the same way.
TESSARN_STACK *TESSARN_sk_set_cmp_thunks(TESSARN_STACK *st, TESSARN_sk_cmpfunc_thunk thunk)
{
    if (st != nullptr)
        st->cmp_thunk = thunk;
    return st;
}

TESSARN_STACK *TESSARN_sk_set_copy_thunks(TESSARN_STACK *st, TESSARN_sk_copyfunc_thunk thunk)
{
    if (st != nullptr)
        st->copy_thunk = thunk;
    return st;
}

TESSARN_STACK *TESSARN_sk_set_thunks(TESSARN_STACK *st, TESSARN_sk_freefunc_thunk thunk)
{
    if (st != nullptr)
        st->free_thunk = thunk;
    return st;
}

}  // extern "C"
