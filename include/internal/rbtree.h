/*
 * Intrusive red-black tree. Elements embed a TSRN_RBT_ENTRY; a constant
 * TSRN_RBT_TYPE per element type gives the comparison and where the entry sits
 * inside the element. The tree allocates nothing. Functions take and return
 * element pointers; links point at entries.
 */
#ifndef TESSARN_INTERNAL_RBTREE_H
#define TESSARN_INTERNAL_RBTREE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TSRN_RBT_BLACK 0
#define TSRN_RBT_RED 1

typedef struct tsrn_rbt_entry_st TSRN_RBT_ENTRY;
struct tsrn_rbt_entry_st {
    TSRN_RBT_ENTRY *parent;
    TSRN_RBT_ENTRY *left;
    TSRN_RBT_ENTRY *right;
    int colour; /* TSRN_RBT_RED or TSRN_RBT_BLACK */
};

typedef struct tsrn_rbt_type_st {
    /* Negative, 0 or positive as a is smaller than, equal to or greater than b. */
    int (*cmp)(const void *a, const void *b);
    /* Offset of the TSRN_RBT_ENTRY inside the element. */
    size_t offset;
} TSRN_RBT_TYPE;

typedef struct tsrn_rbt_tree_st {
    TSRN_RBT_ENTRY *root; /* NULL when empty */
} TSRN_RBT_TREE;

#define TSRN_RBT_TREE_INIT { NULL }

/* The element equal to key (an element-shaped record holding the fields the
 * comparison reads), or NULL. */
void *tsrn_rbt_find(const TSRN_RBT_TYPE *type, const TSRN_RBT_TREE *tree, const void *key);
/* Links elm in and returns NULL; when an equal element is present, returns it
 * and changes nothing. */
void *tsrn_rbt_insert(const TSRN_RBT_TYPE *type, TSRN_RBT_TREE *tree, void *elm);
/* Unlinks elm (which must be in the tree) and returns it. */
void *tsrn_rbt_remove(const TSRN_RBT_TYPE *type, TSRN_RBT_TREE *tree, void *elm);
void *tsrn_rbt_min(const TSRN_RBT_TYPE *type, const TSRN_RBT_TREE *tree);
void *tsrn_rbt_max(const TSRN_RBT_TYPE *type, const TSRN_RBT_TREE *tree);
/* In-order successor / predecessor of elm, NULL after the greatest / before the least. */
void *tsrn_rbt_next(const TSRN_RBT_TYPE *type, const void *elm);
void *tsrn_rbt_prev(const TSRN_RBT_TYPE *type, const void *elm);

/* Rebalancing steps (exposed for tests). */
void tsrn_rbt_insert_color(TSRN_RBT_TREE *tree, TSRN_RBT_ENTRY *x);
void tsrn_rbt_remove_color(TSRN_RBT_TREE *tree, TSRN_RBT_ENTRY *parent, TSRN_RBT_ENTRY *child);

#ifdef __cplusplus
}
#endif
#endif
