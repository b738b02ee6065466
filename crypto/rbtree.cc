/* Intrusive red-black tree. */
#include "internal/rbtree.h"

namespace {

// Keeps caller-owned elements sorted in a balanced tree whose links live inside the elements, at
// the offset given by the type record. Lookup and insertion descend by the type's comparison
// function; insertion and removal then repair the colours with rotations. The repair keeps two
// rules: a red node has no red child, and each path from a node down to a null link passes the
// same number of black nodes. Nothing is allocated, freed or locked here, so the caller manages
// element lifetime and concurrent access.
inline TSRN_RBT_ENTRY *entry_of(const TSRN_RBT_TYPE *type, const void *elm)
{
    return reinterpret_cast<TSRN_RBT_ENTRY *>(const_cast<char *>(static_cast<const char *>(elm))
                                              + type->offset);
}

// Null must stay null: subtracting the offset from it would give a bogus element pointer, and
// callers rely on null for "none".
inline void *elm_of(const TSRN_RBT_TYPE *type, TSRN_RBT_ENTRY *e)
{
    return e == nullptr ? nullptr : reinterpret_cast<char *>(e) - type->offset;
}

// A missing child counts as black, which spares the repair code separate null checks.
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

// Lifts x's right child y into x's place and makes x its left child. The subtree between them in
// order moves from y's left to x's right, so the sort order is unchanged. x->right must not be
// null.
void rotate_left(TSRN_RBT_TREE *tree, TSRN_RBT_ENTRY *x)
{
    TSRN_RBT_ENTRY *y = x->right;
    x->right = y->left;
    if (y->left != nullptr)
        y->left->parent = x;
    y->parent = x->parent;
    // Has to run while x->parent still names the old parent; the last line overwrites it.
    replace_child(tree, x->parent, x, y);
    y->left = x;
    x->parent = y;
}

void rotate_right(TSRN_RBT_TREE *tree, TSRN_RBT_ENTRY *x)
{
    TSRN_RBT_ENTRY *y = x->left;
    x->left = y->right;
    if (y->right != nullptr)
        y->right->parent = x;
    y->parent = x->parent;
    replace_child(tree, x->parent, x, y);
    y->right = x;
    x->parent = y;
}

TSRN_RBT_ENTRY *leftmost(TSRN_RBT_ENTRY *e)
{
    if (e != nullptr)
        while (e->left != nullptr)
            e = e->left;
    return e;
}

TSRN_RBT_ENTRY *rightmost(TSRN_RBT_ENTRY *e)
{
    if (e != nullptr)
        while (e->right != nullptr)
            e = e->right;
    return e;
}

} // namespace

extern "C" {

// Repairs the tree after x was linked in as a red leaf. The only rule that can be broken is a red
// x under a red parent, and each pass either moves that conflict two levels up or ends it with
// rotations.
void tsrn_rbt_insert_color(TSRN_RBT_TREE *tree, TSRN_RBT_ENTRY *x)
{
    TSRN_RBT_ENTRY *p;
    while ((p = x->parent) != nullptr && p->colour == TSRN_RBT_RED) {
        TSRN_RBT_ENTRY *g = p->parent; /* exists: a red node is never the root */
        if (p == g->left) {
            TSRN_RBT_ENTRY *u = g->right;
            if (is_red(u)) {
                // With a red uncle, blackening both parent and uncle and reddening the grandparent
                // keeps the black counts equal. The grandparent may now clash with its own parent,
                // so the loop goes on from there.
                p->colour = TSRN_RBT_BLACK;
                u->colour = TSRN_RBT_BLACK;
                g->colour = TSRN_RBT_RED;
                x = g;
                continue;
            }
            // x is an inner grandchild. Rotating first puts it in line with p and g, since the
            // final rotation works only on the outer shape; p and x then swap names to match.
            if (x == p->right) {
                rotate_left(tree, p);
                TSRN_RBT_ENTRY *t = p;
                p = x;
                x = t;
            }
            // p becomes the black top of this subtree with two red children, so the loop test
            // fails next time round.
            p->colour = TSRN_RBT_BLACK;
            g->colour = TSRN_RBT_RED;
            rotate_right(tree, g);
        } else {
            TSRN_RBT_ENTRY *u = g->left;
            if (is_red(u)) {
                p->colour = TSRN_RBT_BLACK;
                u->colour = TSRN_RBT_BLACK;
                g->colour = TSRN_RBT_RED;
                x = g;
                continue;
            }
            if (x == p->left) {
                rotate_right(tree, p);
                TSRN_RBT_ENTRY *t = p;
                p = x;
                x = t;
            }
            p->colour = TSRN_RBT_BLACK;
            g->colour = TSRN_RBT_RED;
            rotate_left(tree, g);
        }
    }
    // Recolouring may have reddened the root, and blackening it adds one to every path alike.
    tree->root->colour = TSRN_RBT_BLACK;
}

// Repairs the tree after a black node was unlinked, which left paths through child one black node
// short. The parent is passed separately because child may be null and then has no parent link to
// follow.
void tsrn_rbt_remove_color(TSRN_RBT_TREE *tree, TSRN_RBT_ENTRY *parent, TSRN_RBT_ENTRY *child)
{
    while (!is_red(child) && child != tree->root) {
        if (parent->left == child) {
            TSRN_RBT_ENTRY *s = parent->right;
            // A red sibling is rotated above the parent, so that the new sibling is black and the
            // cases below apply.
            if (is_red(s)) {
                s->colour = TSRN_RBT_BLACK;
                parent->colour = TSRN_RBT_RED;
                rotate_left(tree, parent);
                s = parent->right;
            }
            // Reddening the sibling makes its side one short too, so the whole subtree under
            // parent is short and the problem moves up a level.
            if (!is_red(s->left) && !is_red(s->right)) {
                s->colour = TSRN_RBT_RED;
                child = parent;
                parent = child->parent;
            } else {
                // Only the sibling's near child is red. This rotation turns it into a red far
                // child, which the last step needs.
                if (!is_red(s->right)) {
                    s->left->colour = TSRN_RBT_BLACK;
                    s->colour = TSRN_RBT_RED;
                    rotate_right(tree, s);
                    s = parent->right;
                }
                // The sibling takes the parent's colour and place, and the blackened parent
                // supplies the missing black node on child's side. The far child turns black to
                // make up for the sibling on the other side.
                s->colour = parent->colour;
                parent->colour = TSRN_RBT_BLACK;
                if (s->right != nullptr)
                    s->right->colour = TSRN_RBT_BLACK;
                rotate_left(tree, parent);
                // Pointing child at the root makes the final blackening below apply to the root.
                child = tree->root;
                break;
            }
        } else {
            TSRN_RBT_ENTRY *s = parent->left;
            if (is_red(s)) {
                s->colour = TSRN_RBT_BLACK;
                parent->colour = TSRN_RBT_RED;
                rotate_right(tree, parent);
                s = parent->left;
            }
            if (!is_red(s->left) && !is_red(s->right)) {
                s->colour = TSRN_RBT_RED;
                child = parent;
                parent = child->parent;
            } else {
                // Mirror image of the case above: here the far child is the left one.
                if (!is_red(s->left)) {
                    s->right->colour = TSRN_RBT_BLACK;
                    s->colour = TSRN_RBT_RED;
                    rotate_left(tree, s);
                    s = parent->left;
                }
                s->colour = parent->colour;
                parent->colour = TSRN_RBT_BLACK;
                if (s->left != nullptr)
                    s->left->colour = TSRN_RBT_BLACK;
                rotate_right(tree, parent);
                child = tree->root;
                break;
            }
        }
    }
    // A red child that ended the loop absorbs the missing black simply by turning black. Child is
    // null when the tree has become empty.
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

// Returns null if elm was linked in. If an equal element exists, that one is returned and the tree
// and elm stay untouched.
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
    // A new red node leaves the black counts alone, so only the red-under-red rule may need
    // repair.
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

// elm must be in this tree; that is not checked. Its memory stays with the caller.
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
        // The successor will take over the removed node's colour, so the colour that vanishes from
        // the tree is the successor's own.
        colour = s->colour;
        if (child != nullptr)
            child->parent = parent;
        replace_child(tree, parent, s, child);
        // If the successor was the removed node's direct right child, its former parent is going
        // away, and the repair must start from the successor itself.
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
    // Losing a red node changes no black count, so only a black one calls for repair.
    if (colour == TSRN_RBT_BLACK)
        tsrn_rbt_remove_color(tree, parent, child);
    // Clears the links, so stepping on from a removed element yields null. Fetch the neighbour
    // before removing during a walk.
    old->parent = old->left = old->right = nullptr;
    return elm;
}

// Null for an empty tree.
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
    TSRN_RBT_ENTRY *e = entry_of(type, elm);
    if (e->right != nullptr)
        return elm_of(type, leftmost(e->right));
    // With no right subtree, climb until the step up comes from a left child; that parent is next.
    // In a tree of 1, 2, 3 rooted at 2, going on from 1 gives 2, while 3 climbs past the root and
    // gives null.
    while (e->parent != nullptr && e == e->parent->right)
        e = e->parent;
    return elm_of(type, e->parent);
}

void *tsrn_rbt_prev(const TSRN_RBT_TYPE *type, const void *elm)
{
    TSRN_RBT_ENTRY *e = entry_of(type, elm);
    if (e->left != nullptr)
        return elm_of(type, rightmost(e->left));
    // Climbs while e is a left child, because such parents are larger; the first parent reached
    // from its right side is the predecessor.
    while (e->parent != nullptr && e == e->parent->left)
        e = e->parent;
    return elm_of(type, e->parent);
}

} // extern "C"
