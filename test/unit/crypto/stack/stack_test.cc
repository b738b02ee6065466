// The generic pointer stack and its typed wrappers.
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include <string>
#include <vector>

#include "internal/stack.h"
#include "tessarn/crypto.h"
#include "tessarn/cryptoerr.h"
#include "tessarn/err.h"
#include "tessarn/stack.h"

struct Item {
    int key;
    int tag;
};
TSRN_DEFINE_STACK_OF(Item)

namespace {

// NULL items order first.
int item_cmp(const Item *const *a, const Item *const *b)
{
    const int ka = *a == nullptr ? INT_MIN : (*a)->key;
    const int kb = *b == nullptr ? INT_MIN : (*b)->key;
    return (ka > kb) - (ka < kb);
}

int item_cmp_reverse(const Item *const *a, const Item *const *b)
{
    return item_cmp(b, a);
}

// Keys of the stack in order; -1 stands for a NULL item.
std::vector<int> keys(const STACK_OF(Item) *sk)
{
    std::vector<int> v;
    for (int i = 0; i < sk_Item_num(sk); i++) {
        const Item *it = sk_Item_value(sk, i);
        v.push_back(it == nullptr ? -1 : it->key);
    }
    return v;
}

int capacity(const STACK_OF(Item) *sk)
{
    return tsrn_sk_capacity(reinterpret_cast<const TESSARN_STACK *>(sk));
}

// The last error: library, reason and function name.
struct LastError {
    unsigned long code;
    std::string func, data;
};
LastError last_error()
{
    const char *func = nullptr, *data = nullptr;
    int flags = 0;
    unsigned long e = ERR_peek_last_error_all(nullptr, nullptr, &func, &data, &flags);
    return {e, func ? func : "", (data && (flags & ERR_TXT_STRING)) ? data : ""};
}

class StackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ERR_clear_error();
        for (int i = 0; i < 16; i++)
            items[i] = Item{i, 0};
    }
    void TearDown() override { ERR_clear_error(); }
    Item items[16];
};

}  // namespace

TEST_F(StackTest, NullStack)
{
    EXPECT_EQ(TESSARN_sk_num(nullptr), -1);
    EXPECT_EQ(TESSARN_sk_is_sorted(nullptr), 1);
    EXPECT_EQ(TESSARN_sk_value(nullptr, 0), nullptr);
    EXPECT_EQ(TESSARN_sk_find(nullptr, &items[0]), -1);
    int n = 77;
    EXPECT_EQ(TESSARN_sk_find_all(nullptr, &items[0], &n), -1);
    EXPECT_EQ(n, 77);
    EXPECT_EQ(TESSARN_sk_delete(nullptr, 0), nullptr);
    EXPECT_EQ(TESSARN_sk_delete_ptr(nullptr, &items[0]), nullptr);
    EXPECT_EQ(TESSARN_sk_pop(nullptr), nullptr);
    EXPECT_EQ(TESSARN_sk_shift(nullptr), nullptr);
    TESSARN_sk_sort(nullptr);
    TESSARN_sk_free(nullptr);
    TESSARN_sk_pop_free(nullptr, free);
    EXPECT_EQ(TESSARN_sk_set_thunks(nullptr, nullptr), nullptr);

    // A push onto NULL fails quietly ...
    EXPECT_EQ(TESSARN_sk_push(nullptr, &items[0]), 0);
    EXPECT_EQ(ERR_peek_error(), 0u);

    // ... while insert, reserve and set record "passed a null parameter".
    struct {
        const char *func;
        bool (*call)(Item *);
    } cases[] = {
        {"TESSARN_sk_insert", [](Item *it) { return TESSARN_sk_insert(nullptr, it, 0) == 0; }},
        {"TESSARN_sk_reserve", [](Item *) { return TESSARN_sk_reserve(nullptr, 1) == 0; }},
        {"TESSARN_sk_set", [](Item *it) { return TESSARN_sk_set(nullptr, 0, it) == nullptr; }},
    };
    for (const auto &c : cases) {
        ERR_clear_error();
        EXPECT_TRUE(c.call(&items[0])) << c.func;
        LastError e = last_error();
        EXPECT_EQ(ERR_GET_LIB(e.code), ERR_LIB_CRYPTO) << c.func;
        EXPECT_EQ(ERR_GET_REASON(e.code), ERR_R_PASSED_NULL_PARAMETER) << c.func;
        EXPECT_EQ(e.func, c.func);
    }

    // A copy of NULL is a new empty stack.
    TESSARN_STACK *dup = TESSARN_sk_dup(nullptr);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(TESSARN_sk_num(dup), 0);
    EXPECT_EQ(TESSARN_sk_is_sorted(dup), 1);
    TESSARN_sk_free(dup);
}

TEST_F(StackTest, CapacityGrowsByEightFifths)
{
    STACK_OF(Item) *sk = sk_Item_new_null();
    ASSERT_NE(sk, nullptr);
    EXPECT_EQ(capacity(sk), 0);

    std::vector<int> seen;
    for (int i = 0; i < 89; i++) {
        ASSERT_EQ(sk_Item_push(sk, &items[i % 16]), i + 1);
        if (seen.empty() || seen.back() != capacity(sk))
            seen.push_back(capacity(sk));
        if (i == 0) {
            EXPECT_EQ(capacity(sk), 4) << "the first push";
        } else if (i == 4) {
            EXPECT_EQ(capacity(sk), 6) << "after five pushes";
        }
    }
    EXPECT_EQ(seen, (std::vector<int>{4, 6, 9, 14, 22, 35, 56, 89}));
    sk_Item_free(sk);

    // The rule itself, up to the int limit.
    EXPECT_EQ(tsrn_sk_compute_growth(5, 4), 6);
    EXPECT_EQ(tsrn_sk_compute_growth(100, 4), 142);
    EXPECT_EQ(tsrn_sk_compute_growth(10, 14), 14);
    EXPECT_EQ(tsrn_sk_compute_growth(1342177279, 1342177270), 2147483632);
    EXPECT_EQ(tsrn_sk_compute_growth(2147483646, 1342177279), 2147483646);
    EXPECT_EQ(tsrn_sk_compute_growth(INT_MAX, 1342177279), 0);
    EXPECT_EQ(tsrn_sk_compute_growth(INT_MAX, 1500000000), 0);
    EXPECT_EQ(tsrn_sk_compute_growth(INT_MAX, INT_MAX), INT_MAX);
}

TEST_F(StackTest, Reserve)
{
    STACK_OF(Item) *sk = sk_Item_new_null();
    for (int i = 0; i < 10; i++)
        sk_Item_push(sk, &items[i]);
    ASSERT_EQ(capacity(sk), 14);

    // n = -1 changes nothing; an exact reservation of 0 shrinks to the count.
    EXPECT_EQ(sk_Item_reserve(sk, -1), 1);
    EXPECT_EQ(capacity(sk), 14);
    EXPECT_EQ(sk_Item_reserve(sk, 0), 1);
    EXPECT_EQ(capacity(sk), 10);
    EXPECT_EQ(sk_Item_reserve(sk, 20), 1);
    EXPECT_EQ(capacity(sk), 30);
    EXPECT_EQ(keys(sk), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    // Room beyond the int range is refused with "too many records".
    ERR_clear_error();
    EXPECT_EQ(sk_Item_reserve(sk, INT_MAX), 0);
    LastError e = last_error();
    EXPECT_EQ(ERR_GET_REASON(e.code), CRYPTO_R_TOO_MANY_RECORDS);
    EXPECT_EQ(e.func, "sk_reserve");
    EXPECT_EQ(capacity(sk), 30);
    sk_Item_free(sk);

    // Reserved constructors: none, a minimum of 4 slots, or exactly n.
    STACK_OF(Item) *r0 = sk_Item_new_reserve(item_cmp, 0);
    STACK_OF(Item) *r2 = sk_Item_new_reserve(item_cmp, 2);
    STACK_OF(Item) *r10 = sk_Item_new_reserve(nullptr, 10);
    EXPECT_EQ(capacity(r0), 0);
    EXPECT_EQ(capacity(r2), 4);
    EXPECT_EQ(capacity(r10), 10);
    EXPECT_EQ(sk_Item_num(r10), 0);
    EXPECT_EQ(TESSARN_sk_reserve(reinterpret_cast<TESSARN_STACK *>(r0), 0), 1);
    EXPECT_EQ(capacity(r0), 4);
    sk_Item_free(r0);
    sk_Item_free(r2);
    sk_Item_free(r10);
}

TEST_F(StackTest, InsertAnywhereAndRemove)
{
    STACK_OF(Item) *sk = sk_Item_new_null();
    sk_Item_push(sk, &items[1]);
    sk_Item_insert(sk, &items[3], -1);     // append
    sk_Item_insert(sk, &items[4], 1000);   // beyond the count: append
    sk_Item_insert(sk, &items[2], 1);      // middle
    sk_Item_unshift(sk, &items[0]);        // front
    EXPECT_EQ(sk_Item_insert(sk, nullptr, 5), 6);  // at the count: append a NULL item
    EXPECT_EQ(keys(sk), (std::vector<int>{0, 1, 2, 3, 4, -1}));

    EXPECT_EQ(sk_Item_pop(sk), nullptr);
    EXPECT_EQ(sk_Item_shift(sk), &items[0]);
    EXPECT_EQ(sk_Item_delete(sk, 1), &items[2]);
    EXPECT_EQ(sk_Item_delete(sk, 3), nullptr);
    EXPECT_EQ(sk_Item_delete(sk, -1), nullptr);
    EXPECT_EQ(keys(sk), (std::vector<int>{1, 3, 4}));

    // delete_ptr goes by identity, not by the comparator.
    Item twin = items[3];
    sk_Item_set_cmp_func(sk, item_cmp);
    EXPECT_EQ(sk_Item_delete_ptr(sk, &twin), nullptr);
    EXPECT_EQ(sk_Item_delete_ptr(sk, &items[3]), &items[3]);
    EXPECT_EQ(keys(sk), (std::vector<int>{1, 4}));

    EXPECT_EQ(sk_Item_set(sk, 1, &items[9]), &items[9]);
    EXPECT_EQ(keys(sk), (std::vector<int>{1, 9}));
    EXPECT_EQ(sk_Item_value(sk, -1), nullptr);
    EXPECT_EQ(sk_Item_value(sk, 2), nullptr);

    // Out of range: "passed invalid argument" with the index as data.
    ERR_clear_error();
    EXPECT_EQ(sk_Item_set(sk, 2, &items[0]), nullptr);
    LastError e = last_error();
    EXPECT_EQ(ERR_GET_REASON(e.code), ERR_R_PASSED_INVALID_ARGUMENT);
    EXPECT_EQ(e.func, "TESSARN_sk_set");
    EXPECT_EQ(e.data, "i=2");

    while (sk_Item_num(sk) > 0)
        sk_Item_pop(sk);
    EXPECT_EQ(sk_Item_pop(sk), nullptr);
    EXPECT_EQ(sk_Item_shift(sk), nullptr);
    EXPECT_EQ(capacity(sk), 6) << "removal never shrinks";
    sk_Item_free(sk);
}

TEST_F(StackTest, SortedFlagIsAPromise)
{
    STACK_OF(Item) *sk = sk_Item_new(item_cmp);
    EXPECT_EQ(sk_Item_is_sorted(sk), 1);
    for (int k : {1, 3, 3, 7}) {
        sk_Item_push(sk, &items[k]);
        EXPECT_EQ(sk_Item_is_sorted(sk), 1) << "in-order push of " << k;
    }
    sk_Item_insert(sk, &items[2], 1);  // 1 2 3 3 7: still in order
    EXPECT_EQ(sk_Item_is_sorted(sk), 1);
    sk_Item_insert(sk, &items[5], 1);  // 1 5 2 ...: out of order with the next
    EXPECT_EQ(sk_Item_is_sorted(sk), 0);
    sk_Item_sort(sk);
    EXPECT_EQ(sk_Item_is_sorted(sk), 1);
    EXPECT_EQ(keys(sk), (std::vector<int>{1, 2, 3, 3, 5, 7}));
    sk_Item_push(sk, &items[0]);       // out of order with the previous
    EXPECT_EQ(sk_Item_is_sorted(sk), 0);

    // Deleting down to one item makes it sorted again.
    while (sk_Item_num(sk) > 1)
        sk_Item_delete(sk, 0);
    EXPECT_EQ(sk_Item_is_sorted(sk), 1);

    // set: sorted with fewer than 2 items, unsorted otherwise.
    sk_Item_set(sk, 0, &items[4]);
    EXPECT_EQ(sk_Item_is_sorted(sk), 1);
    sk_Item_push(sk, &items[8]);
    sk_Item_set(sk, 1, &items[9]);
    EXPECT_EQ(sk_Item_is_sorted(sk), 0);

    // Another comparator on 2+ items clears the flag; the same one keeps it.
    sk_Item_sort(sk);
    EXPECT_EQ(sk_Item_set_cmp_func(sk, item_cmp), item_cmp);
    EXPECT_EQ(sk_Item_is_sorted(sk), 1);
    EXPECT_EQ(sk_Item_set_cmp_func(sk, item_cmp_reverse), item_cmp);
    EXPECT_EQ(sk_Item_is_sorted(sk), 0);
    sk_Item_sort(sk);
    EXPECT_EQ(keys(sk), (std::vector<int>{9, 4}));
    sk_Item_free(sk);

    // Without a comparator: a second item clears the flag and sort leaves it.
    STACK_OF(Item) *plain = sk_Item_new_null();
    sk_Item_push(plain, &items[1]);
    EXPECT_EQ(sk_Item_is_sorted(plain), 1);
    sk_Item_push(plain, &items[2]);
    EXPECT_EQ(sk_Item_is_sorted(plain), 0);
    sk_Item_sort(plain);
    EXPECT_EQ(sk_Item_is_sorted(plain), 0);
    sk_Item_free(plain);
}

TEST_F(StackTest, Find)
{
    // Unsorted with a comparator: linear, the lowest matching index.
    Item dup3 = {3, 1}, dup3b = {3, 2};
    STACK_OF(Item) *sk = sk_Item_new(item_cmp);
    for (Item *it : {&items[5], &items[3], &items[1], &dup3, &items[8], &dup3b})
        sk_Item_push(sk, it);
    ASSERT_EQ(sk_Item_is_sorted(sk), 0);
    Item key3 = {3, 99}, key4 = {4, 0};
    int n = -5;
    EXPECT_EQ(sk_Item_find(sk, &key3), 1);
    EXPECT_EQ(sk_Item_find_all(sk, &key3, &n), 1);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(sk_Item_find_all(sk, &key4, &n), -1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(sk_Item_is_sorted(sk), 0) << "a search never sorts";

    // A NULL item with a comparator is never found and leaves the count.
    n = -5;
    EXPECT_EQ(sk_Item_find_all(sk, nullptr, &n), -1);
    EXPECT_EQ(n, -5);

    // Sorted: binary search returns the first of the duplicates.
    sk_Item_sort(sk);
    EXPECT_EQ(keys(sk), (std::vector<int>{1, 3, 3, 3, 5, 8}));
    EXPECT_EQ(sk_Item_find(sk, &key3), 1);
    EXPECT_EQ(sk_Item_find_all(sk, &key3, &n), 1);
    EXPECT_EQ(n, 3);
    Item key8 = {8, 0}, key1 = {1, 0}, key0 = {0, 0}, key9 = {9, 0};
    EXPECT_EQ(sk_Item_find(sk, &key8), 5);
    EXPECT_EQ(sk_Item_find(sk, &key1), 0);
    EXPECT_EQ(sk_Item_find(sk, &key0), -1);
    EXPECT_EQ(sk_Item_find_all(sk, &key9, &n), -1);
    EXPECT_EQ(n, 0);
    sk_Item_free(sk);

    // No comparator: identity of the pointers.
    STACK_OF(Item) *plain = sk_Item_new_null();
    sk_Item_push(plain, &items[2]);
    sk_Item_push(plain, nullptr);
    sk_Item_push(plain, &items[2]);
    Item twin = items[2];
    EXPECT_EQ(sk_Item_find(plain, &twin), -1);
    EXPECT_EQ(sk_Item_find(plain, nullptr), 1);
    EXPECT_EQ(sk_Item_find_all(plain, &items[2], &n), 0);
    EXPECT_EQ(n, 1);
    sk_Item_free(plain);

    STACK_OF(Item) *empty = sk_Item_new(item_cmp);
    n = -5;
    EXPECT_EQ(sk_Item_find_all(empty, &key3, &n), -1);
    EXPECT_EQ(n, -5);
    sk_Item_free(empty);
}

namespace {

std::vector<int> freed;
int copies_left;

void item_free(Item *it)
{
    freed.push_back(it->key);
    delete it;
}

Item *item_copy(const Item *it)
{
    if (copies_left-- == 0)
        return nullptr;
    return new Item{it->key, it->tag + 1};
}

}  // namespace

TEST_F(StackTest, CopiesAndPopFree)
{
    STACK_OF(Item) *sk = sk_Item_new(item_cmp);
    for (int k : {2, 4, 6})
        sk_Item_push(sk, new Item{k, 0});
    sk_Item_insert(sk, nullptr, 1);  // NULL items are stored and searched too

    // A shallow copy shares the items and keeps the comparator and the flag.
    STACK_OF(Item) *dup = sk_Item_dup(sk);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(sk_Item_num(dup), 4);
    EXPECT_EQ(capacity(dup), 4);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(sk_Item_value(dup, i), sk_Item_value(sk, i));
    EXPECT_EQ(sk_Item_is_sorted(dup), sk_Item_is_sorted(sk));
    EXPECT_EQ(sk_Item_set_cmp_func(dup, nullptr), item_cmp);
    sk_Item_free(dup);

    // A deep copy copies every non-NULL item through the typed thunks.
    copies_left = 100;
    STACK_OF(Item) *deep = sk_Item_deep_copy(sk, item_copy, item_free);
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(keys(deep), keys(sk));
    EXPECT_EQ(sk_Item_value(deep, 1), nullptr);
    EXPECT_NE(sk_Item_value(deep, 0), sk_Item_value(sk, 0));
    EXPECT_EQ(sk_Item_value(deep, 2)->tag, 1);
    Item key4 = {4, 0};
    EXPECT_EQ(sk_Item_find(deep, &key4), 2);

    // pop_free frees the non-NULL items in index order.
    freed.clear();
    sk_Item_pop_free(deep, item_free);
    EXPECT_EQ(freed, (std::vector<int>{2, 4, 6}));

    // A copy that fails at item 3 (key 6) frees the copies made before it,
    // highest index first, and nothing leaks.
    copies_left = 2;
    freed.clear();
    EXPECT_EQ(sk_Item_deep_copy(sk, item_copy, item_free), nullptr);
    EXPECT_EQ(freed, (std::vector<int>{4, 2}));

    // An empty source gives an empty copy.
    STACK_OF(Item) *empty = sk_Item_new(item_cmp);
    STACK_OF(Item) *empty_copy = sk_Item_deep_copy(empty, item_copy, item_free);
    ASSERT_NE(empty_copy, nullptr);
    EXPECT_EQ(sk_Item_num(empty_copy), 0);
    EXPECT_EQ(capacity(empty_copy), 0);
    sk_Item_free(empty_copy);
    sk_Item_free(empty);

    freed.clear();
    sk_Item_pop_free(sk, item_free);
    EXPECT_EQ(freed, (std::vector<int>{2, 4, 6}));
}

TEST_F(StackTest, GenericCallsWithoutThunks)
{
    // Untyped comparators see slot addresses, with or without a thunk.
    TESSARN_STACK *st = TESSARN_sk_new(+[](const void *a, const void *b) {
        return strcmp(*static_cast<const char *const *>(a), *static_cast<const char *const *>(b));
    });
    const char *words[] = {"pear", "apple", "fig", "apple"};
    for (const char *w : words)
        TESSARN_sk_push(st, w);
    TESSARN_sk_sort(st);
    EXPECT_STREQ(static_cast<const char *>(TESSARN_sk_value(st, 0)), "apple");
    EXPECT_STREQ(static_cast<const char *>(TESSARN_sk_value(st, 3)), "pear");
    char key[] = "fig";
    EXPECT_EQ(TESSARN_sk_find(st, key), 2);
    int n = 0;
    EXPECT_EQ(TESSARN_sk_find_all(st, "apple", &n), 0);
    EXPECT_EQ(n, 2);
    TESSARN_sk_free(st);

    // The ready-made text stacks.
    STACK_OF(TSRN_STRING) *strs = sk_TSRN_STRING_new_null();
    sk_TSRN_STRING_push(strs, TSRN_strdup("x"));
    sk_TSRN_STRING_push(strs, TSRN_strdup("y"));
    EXPECT_STREQ(sk_TSRN_STRING_value(strs, 1), "y");
    sk_TSRN_STRING_pop_free(strs, [](char *s) { TSRN_free(s); });
}
