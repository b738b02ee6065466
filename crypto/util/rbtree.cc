/* Intrusive red-black tree. */
#include "internal/rbtree.h"

namespace {

inline TSRN_RBT_ENTRY *entry_of(const TSRN_RBT_TYPE *type, const void *elm)
{
    return reinterpret_cast<TSRN_RBT_ENTRY *>(const_cast<char *>(static_cast<const char *>(elm))
                                              + type->offset);
}

inline void *elm_of(const TSRN_RBT_TYPE *type, TSRN_RBT_ENTRY *e)
{
    return e == nullptr ? nullptr : reinterpret_cast<char *>(e) - type->offset;
}

inline bool is_red(const TSRN_RBT_ENTRY *e)
{
    return e != nullptr && e->colour == TSRN_RBT_RED;
}

/* Makes n take o's place under o's parent (or as root). */
inline void replace_child(TSRN_RBT_TREE *tree, TSRN_RBT_ENTRY *parent, TSRN_RBT_ENTRY *o,
                          TSRN_RBT_ENTRY *n)
{
    if (parent == nullptr)
        tree->root = n;
    else if (parent->left == o)
        parent->left = n;
    else
        parent->right = n;
}

/*
 * The tree code is written once for one side and mirrored through these
 * member pointers: with Near = left and Far = right it reads as the
 * textbook left-hand case.
 */
using Link = TSRN_RBT_ENTRY *TSRN_RBT_ENTRY::*;
constexpr Link kLeft = &TSRN_RBT_ENTRY::left;
constexpr Link kRight = &TSRN_RBT_ENTRY::right;

/* Moves x down on its Near side; its Far child takes its place.
 * rotate<kLeft, kRight> is the left rotation. */
template <Link Near, Link Far> void rotate(TSRN_RBT_TREE *tree, TSRN_RBT_ENTRY *x)
{
    TSRN_RBT_ENTRY *y = x->*Far;
    x->*Far = y->*Near;
    if (y->*Near != nullptr)
        (y->*Near)->parent = x;
    y->parent = x->parent;
    replace_child(tree, x->parent, x, y);
    y->*Near = x;
    x->parent = y;
}

/* The last entry down the Side links from e (e itself when it has none). */
template <Link Side> TSRN_RBT_ENTRY *outermost(TSRN_RBT_ENTRY *e)
{
    if (e != nullptr)
        while (e->*Side != nullptr)
            e = e->*Side;
    return e;
}

TSRN_RBT_ENTRY *leftmost(TSRN_RBT_ENTRY *e)
{
    return outermost<kLeft>(e);
}

TSRN_RBT_ENTRY *rightmost(TSRN_RBT_ENTRY *e)
{
    return outermost<kRight>(e);
}

/* One step of the insert fix-up for a red x under a red parent p that is the
 * Near child of g. Returns the entry to go on from. */
template <Link Near, Link Far>
TSRN_RBT_ENTRY *insert_fixup(TSRN_RBT_TREE *tree, TSRN_RBT_ENTRY *x, TSRN_RBT_ENTRY *p,
                             TSRN_RBT_ENTRY *g)
{
    TSRN_RBT_ENTRY *u = g->*Far;
    if (is_red(u)) {
        p->colour = TSRN_RBT_BLACK;
        u->colour = TSRN_RBT_BLACK;
        g->colour = TSRN_RBT_RED;
        return g;
    }
    if (x == p->*Far) {
        rotate<Near, Far>(tree, p);
        TSRN_RBT_ENTRY *t = p;
        p = x;
        x = t;
    }
    p->colour = TSRN_RBT_BLACK;
    g->colour = TSRN_RBT_RED;
    rotate<Far, Near>(tree, g);
    return x;
}

/* One step of the remove fix-up for a doubly black child that is the Near
 * child of parent. Returns true when the tree is balanced again. */
template <Link Near, Link Far>
bool remove_fixup(TSRN_RBT_TREE *tree, TSRN_RBT_ENTRY *&parent, TSRN_RBT_ENTRY *&child)
{
    TSRN_RBT_ENTRY *s = parent->*Far;
    if (is_red(s)) {
        s->colour = TSRN_RBT_BLACK;
        parent->colour = TSRN_RBT_RED;
        rotate<Near, Far>(tree, parent);
        s = parent->*Far;
    }
    if (!is_red(s->left) && !is_red(s->right)) {
        s->colour = TSRN_RBT_RED;
        child = parent;
        parent = child->parent;
        return false;
    }
    if (!is_red(s->*Far)) {
        (s->*Near)->colour = TSRN_RBT_BLACK;
        s->colour = TSRN_RBT_RED;
        rotate<Far, Near>(tree, s);
        s = parent->*Far;
    }
    s->colour = parent->colour;
    parent->colour = TSRN_RBT_BLACK;
    if (s->*Far != nullptr)
        (s->*Far)->colour = TSRN_RBT_BLACK;
    rotate<Near, Far>(tree, parent);
    child = tree->root;
    return true;
}

/* The in-order neighbour of e on its Far side (next for Far = right). */
template <Link Near, Link Far> TSRN_RBT_ENTRY *neighbour(TSRN_RBT_ENTRY *e)
{
    if (e->*Far != nullptr)
        return outermost<Near>(e->*Far);
    while (e->parent != nullptr && e == e->parent->*Far)
        e = e->parent;
    return e->parent;
}

} // namespace

extern "C" {

void tsrn_rbt_insert_color(TSRN_RBT_TREE *tree, TSRN_RBT_ENTRY *x)
{
    TSRN_RBT_ENTRY *p;
    while ((p = x->parent) != nullptr && p->colour == TSRN_RBT_RED) {
        TSRN_RBT_ENTRY *g = p->parent; /* exists: a red node is never the root */
        if (p == g->left)
            x = insert_fixup<kLeft, kRight>(tree, x, p, g);
        else
            x = insert_fixup<kRight, kLeft>(tree, x, p, g);
    }
    tree->root->colour = TSRN_RBT_BLACK;
}

void tsrn_rbt_remove_color(TSRN_RBT_TREE *tree, TSRN_RBT_ENTRY *parent, TSRN_RBT_ENTRY *child)
{
    while (!is_red(child) && child != tree->root) {
        bool done = parent->left == child ? remove_fixup<kLeft, kRight>(tree, parent, child)
                                          : remove_fixup<kRight, kLeft>(tree, parent, child);
        if (done)
            break;
    }
    if (child != nullptr)
        child->colour = TSRN_RBT_BLACK;
}

void *tsrn_rbt_find(const TSRN_RBT_TYPE *type, const TSRN_RBT_TREE *tree, const void *key)
{
    TSRN_RBT_ENTRY *e = tree->root;
    while (e != nullptr) {
        int c = type->cmp(key, elm_of(type, e));
        if (c < 0)
            e = e->left;
        else if (c > 0)
            e = e->right;
        else
            return elm_of(type, e);
    }
    return nullptr;
}

void *tsrn_rbt_insert(const TSRN_RBT_TYPE *type, TSRN_RBT_TREE *tree, void *elm)
{
    TSRN_RBT_ENTRY *parent = nullptr, *e = tree->root;
    int c = 0;
    while (e != nullptr) {
        parent = e;
        c = type->cmp(elm, elm_of(type, e));
        if (c < 0)
            e = e->left;
        else if (c > 0)
            e = e->right;
        else
            return elm_of(type, e);
    }
    TSRN_RBT_ENTRY *x = entry_of(type, elm);
    x->parent = parent;
    x->left = x->right = nullptr;
    x->colour = TSRN_RBT_RED;
    if (parent == nullptr)
        tree->root = x;
    else if (c < 0)
        parent->left = x;
    else
        parent->right = x;
    tsrn_rbt_insert_color(tree, x);
    return nullptr;
}

void *tsrn_rbt_remove(const TSRN_RBT_TYPE *type, TSRN_RBT_TREE *tree, void *elm)
{
    TSRN_RBT_ENTRY *old = entry_of(type, elm);
    TSRN_RBT_ENTRY *child, *parent;
    int colour;

    if (old->left != nullptr && old->right != nullptr) {
        /* The in-order successor takes the element's place. */
        TSRN_RBT_ENTRY *s = leftmost(old->right);
        child = s->right;
        parent = s->parent;
        colour = s->colour;
        if (child != nullptr)
            child->parent = parent;
        replace_child(tree, parent, s, child);
        if (s->parent == old)
            parent = s;
        s->parent = old->parent;
        s->left = old->left;
        s->right = old->right;
        s->colour = old->colour;
        replace_child(tree, old->parent, old, s);
        s->left->parent = s;
        if (s->right != nullptr)
            s->right->parent = s;
    } else {
        child = old->left != nullptr ? old->left : old->right;
        parent = old->parent;
        colour = old->colour;
        if (child != nullptr)
            child->parent = parent;
        replace_child(tree, parent, old, child);
    }
    if (colour == TSRN_RBT_BLACK)
        tsrn_rbt_remove_color(tree, parent, child);
    old->parent = old->left = old->right = nullptr;
    return elm;
}

void *tsrn_rbt_min(const TSRN_RBT_TYPE *type, const TSRN_RBT_TREE *tree)
{
    return elm_of(type, leftmost(tree->root));
}

void *tsrn_rbt_max(const TSRN_RBT_TYPE *type, const TSRN_RBT_TREE *tree)
{
    return elm_of(type, rightmost(tree->root));
}

void *tsrn_rbt_next(const TSRN_RBT_TYPE *type, const void *elm)
{
    return elm_of(type, neighbour<kLeft, kRight>(entry_of(type, elm)));
}

void *tsrn_rbt_prev(const TSRN_RBT_TYPE *type, const void *elm)
{
    return elm_of(type, neighbour<kRight, kLeft>(entry_of(type, elm)));
}

} // extern "C"
