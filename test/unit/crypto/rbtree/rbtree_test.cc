// Red-black tree: search order and red-black invariants after every change,
// checked against a standard ordered set.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <set>
#include <vector>

#include "internal/rbtree.h"

namespace {

// The entry deliberately does not sit at the start of the element.
struct Item {
    // Keeps link away from offset 0, so an entry pointer used as an element pointer without
    // applying the offset would read the wrong key.
    long pad;
    TSRN_RBT_ENTRY link;
    int key;
};

// Compares instead of subtracting, since x - y could overflow for keys of opposite sign. Keys 3
// and 5 give -1, equal keys 0, and 5 and 3 give 1.
int item_cmp(const void *a, const void *b)
{
    int x = static_cast<const Item *>(a)->key, y = static_cast<const Item *>(b)->key;
    return x < y ? -1 : x > y;
}

// Gives the tree the ordering and the distance from an Item to its embedded link, which item_of
// subtracts again.
const TSRN_RBT_TYPE item_type = {item_cmp, offsetof(Item, link)};

// The entry must be non-null and embedded in an Item; check_subtree tests for null before it calls
// this.
Item *item_of(TSRN_RBT_ENTRY *e)
{
    return reinterpret_cast<Item *>(reinterpret_cast<char *>(e) - offsetof(Item, link));
}

// Returns the black height of the subtree, or -1 (with a failure recorded)
// when an invariant is broken.
int check_subtree(TSRN_RBT_ENTRY *e, TSRN_RBT_ENTRY *parent, const int *lo, const int *hi)
{
    // An empty subtree counts as one black leaf, so even an empty tree meets the minimum of 1 that
    // check_tree asks for.
    if (e == nullptr)
        return 1;
    EXPECT_EQ(e->parent, parent);
    int k = item_of(e)->key;
    // The bounds are exclusive and a null one means unlimited, so a duplicate key anywhere in the
    // tree fails as well as a misplaced one.
    if (lo != nullptr) {
        EXPECT_GT(k, *lo);
    }
    if (hi != nullptr) {
        EXPECT_LT(k, *hi);
    }
    if (e->colour == TSRN_RBT_RED) {
        EXPECT_FALSE(e->left != nullptr && e->left->colour == TSRN_RBT_RED) << "red-red at " << k;
        EXPECT_FALSE(e->right != nullptr && e->right->colour == TSRN_RBT_RED) << "red-red at " << k;
    } else {
        EXPECT_EQ(e->colour, TSRN_RBT_BLACK);
    }
    // Each child inherits one bound from the ancestors and takes this key as the other, which
    // checks order against the whole path and not just the parent.
    int lh = check_subtree(e->left, e, lo, &k);
    int rh = check_subtree(e->right, e, &k, hi);
    EXPECT_EQ(lh, rh) << "black height differs under " << k;
    if (lh < 0 || rh < 0 || lh != rh)
        return -1;
    // Red nodes add nothing. A lone black root has two empty children of height 1 and so returns
    // 2.
    return lh + (e->colour == TSRN_RBT_BLACK ? 1 : 0);
}

// Invariants plus an in-order walk matching the reference set.
void check_tree(const TSRN_RBT_TREE &tree, const std::set<int> &ref)
{
    if (tree.root != nullptr) {
        EXPECT_EQ(tree.root->colour, TSRN_RBT_BLACK);
    }
    EXPECT_GE(check_subtree(tree.root, nullptr, nullptr, nullptr), 1);
    std::vector<int> walk;
    for (void *p = tsrn_rbt_min(&item_type, &tree); p != nullptr; p = tsrn_rbt_next(&item_type, p))
        walk.push_back(static_cast<Item *>(p)->key);
    EXPECT_EQ(walk, std::vector<int>(ref.begin(), ref.end()));
    // The backward walk exercises max and prev, which the forward walk never calls.
    std::vector<int> back;
    for (void *p = tsrn_rbt_max(&item_type, &tree); p != nullptr; p = tsrn_rbt_prev(&item_type, p))
        back.push_back(static_cast<Item *>(p)->key);
    EXPECT_EQ(back, std::vector<int>(ref.rbegin(), ref.rend()));
}

}  // namespace

TEST(RbTree, InsertInOrderRemoveEveryOther)
{
    // Sized once and never grown: the tree links point into these elements, so a reallocation
    // would leave them dangling.
    std::vector<Item> items(1000);
    TSRN_RBT_TREE tree = TSRN_RBT_TREE_INIT;
    std::set<int> ref;
    for (int i = 0; i < 1000; i++) {
        items[i].key = i + 1;
        ASSERT_EQ(tsrn_rbt_insert(&item_type, &tree, &items[i]), nullptr);
        ref.insert(i + 1);
        if (i % 50 == 0 || i == 999)
            check_tree(tree, ref);
    }
    // Even indexes hold the odd keys, so 1, 3, ... 999 go and the 500 even keys from 2 to 1000
    // stay.
    for (int i = 0; i < 1000; i += 2) {
        EXPECT_EQ(tsrn_rbt_remove(&item_type, &tree, &items[i]), &items[i]);
        ref.erase(i + 1);
        // Invariants after every removal (cheap enough at this size).
        ASSERT_GE(check_subtree(tree.root, nullptr, nullptr, nullptr), 1) << "after removing " << i + 1;
        // Wrong order, parent links or colours are recorded as failures without changing the
        // returned height, so this stops at the first removal that caused one.
        ASSERT_FALSE(::testing::Test::HasFailure());
    }
    check_tree(tree, ref);
    Item key{};
    key.key = 1;
    EXPECT_EQ(tsrn_rbt_find(&item_type, &tree, &key), nullptr);
    key.key = 2;
    EXPECT_EQ(tsrn_rbt_find(&item_type, &tree, &key), &items[1]);
    key.key = 1001;
    EXPECT_EQ(tsrn_rbt_find(&item_type, &tree, &key), nullptr);
}

TEST(RbTree, DuplicateInsertChangesNothing)
{
    Item a{}, b{}, c{};
    a.key = 5;
    b.key = 5;
    c.key = 3;
    TSRN_RBT_TREE tree = TSRN_RBT_TREE_INIT;
    ASSERT_EQ(tsrn_rbt_insert(&item_type, &tree, &a), nullptr);
    ASSERT_EQ(tsrn_rbt_insert(&item_type, &tree, &c), nullptr);
    // A copy by value, so that a change to the root's children during the rejected insert would
    // show up below.
    TSRN_RBT_ENTRY before_root = *tree.root;
    EXPECT_EQ(tsrn_rbt_insert(&item_type, &tree, &b), &a);
    EXPECT_EQ(tree.root, &a.link);
    EXPECT_EQ(tree.root->left, before_root.left);
    EXPECT_EQ(tree.root->right, before_root.right);
    check_tree(tree, {3, 5});
}

TEST(RbTree, SingleElementAndEmpty)
{
    TSRN_RBT_TREE tree = TSRN_RBT_TREE_INIT;
    EXPECT_EQ(tsrn_rbt_min(&item_type, &tree), nullptr);
    EXPECT_EQ(tsrn_rbt_max(&item_type, &tree), nullptr);
    Item key{};
    EXPECT_EQ(tsrn_rbt_find(&item_type, &tree, &key), nullptr);
    Item a{};
    a.key = 42;
    ASSERT_EQ(tsrn_rbt_insert(&item_type, &tree, &a), nullptr);
    EXPECT_EQ(tree.root->colour, TSRN_RBT_BLACK);
    EXPECT_EQ(tsrn_rbt_next(&item_type, &a), nullptr);
    EXPECT_EQ(tsrn_rbt_prev(&item_type, &a), nullptr);
    EXPECT_EQ(tsrn_rbt_remove(&item_type, &tree, &a), &a);
    EXPECT_EQ(tree.root, nullptr);
    EXPECT_EQ(tsrn_rbt_min(&item_type, &tree), nullptr);
}

// Random inserts and removals (every removal case, including the successor
// swap) against std::set.
TEST(RbTree, RandomAgainstReference)
{
    std::mt19937 rng(12345);
    // Keys are the multiples of 3 from 0 to 1197, while probes range over 0 to 1199, so about two
    // thirds of the lookups ask for a key that is never present.
    const int kKeys = 400;
    std::vector<Item> items(kKeys);
    std::vector<bool> in(kKeys, false);
    for (int i = 0; i < kKeys; i++)
        items[i].key = i * 3;
    TSRN_RBT_TREE tree = TSRN_RBT_TREE_INIT;
    std::set<int> ref;
    for (int step = 0; step < 6000; step++) {
        // Each step toggles one random item: it is inserted if absent and removed if present, with
        // the in vector tracking which applies.
        int i = (int)(rng() % kKeys);
        if (!in[i]) {
            ASSERT_EQ(tsrn_rbt_insert(&item_type, &tree, &items[i]), nullptr);
            ref.insert(items[i].key);
        } else {
            ASSERT_EQ(tsrn_rbt_remove(&item_type, &tree, &items[i]), &items[i]);
            ref.erase(items[i].key);
        }
        in[i] = !in[i];
        if (step % 97 == 0) {
            check_tree(tree, ref);
            ASSERT_FALSE(::testing::Test::HasFailure()) << "step " << step;
        }
        Item probe{};
        probe.key = (int)(rng() % (kKeys * 3));
        void *found = tsrn_rbt_find(&item_type, &tree, &probe);
        EXPECT_EQ(found != nullptr, ref.count(probe.key) == 1);
    }
    check_tree(tree, ref);
}
