// Sparse array: 64-bit indexes to pointers through a 16-way radix tree that
// grows in height only as far as the largest index needs.
#include <string.h>

#include "tessarn/crypto.h"
#include "internal/sparse_array.h"

namespace {

// Maps 64-bit indexes to pointers by using four bits of the index as the slot number at each
// level, highest bits first. The tree begins with one node and gets a new root when an index needs
// more digits. Lookup and storing descend directly, while freeing and visiting share one walk that
// keeps its path in arrays instead of recursing. A null value means absent, and the array does not
// own the values.
constexpr int kBits = 4;
constexpr int kFanout = 1 << kBits;
constexpr uint64_t kMask = kFanout - 1;
constexpr int kMaxLevels = 64 / kBits;

struct Node {
    void *slot[kFanout];
};

}  // namespace

struct tsrn_sparse_array_st {
    // Height of the tree; slots in the lowest level hold values, those above hold child nodes.
    int levels;
    // Highest index passed to a set that got as far as the descent; removals do not lower it.
    uint64_t top;
    size_t nelem;
    Node *root;
};

namespace {

Node *node_new()
{
    return static_cast<Node *>(TSRN_zalloc(sizeof(Node)));
}

// Iterative depth-first walk; leaves get (index, value), nodes are handed to
// node_cb after all their children.
template <typename Leaf, typename NodeCb>
void walk(const TSRN_SPARSE_ARRAY *sa, Leaf leaf, NodeCb node_cb)
{
    if (sa == nullptr || sa->root == nullptr)
        return;
    // One entry per level is enough, since 64 bits at 4 bits a level make at most 16 levels.
    Node *nodes[kMaxLevels];
    int idx[kMaxLevels];
    uint64_t index = 0;
    int lvl = 0;
    nodes[0] = sa->root;
    idx[0] = 0;
    while (lvl >= 0) {
        Node *p = nodes[lvl];
        int i = idx[lvl];
        if (i >= kFanout) {
            // The node may be freed here, so it is not touched again; its parent only moves on to
            // the next slot.
            node_cb(p);
            lvl--;
            index >>= kBits;
            if (lvl >= 0)
                idx[lvl]++;
            continue;
        }
        if (lvl == sa->levels - 1) {
            // Leaf level: values.
            for (int j = 0; j < kFanout; j++)
                if (p->slot[j] != nullptr)
                    leaf((index << kBits) | (uint64_t)j, p->slot[j]);
            idx[lvl] = kFanout;
            continue;
        }
        if (p->slot[i] == nullptr) {
            idx[lvl]++;
            continue;
        }
        // The index collects the digits of the path, and leaving a node shifts its digit out
        // again.
        index = (index << kBits) | (uint64_t)i;
        lvl++;
        nodes[lvl] = static_cast<Node *>(p->slot[i]);
        idx[lvl] = 0;
    }
}

}  // namespace

extern "C" {

TSRN_SPARSE_ARRAY *tsrn_sparse_array_new(void)
{
    return static_cast<TSRN_SPARSE_ARRAY *>(TSRN_zalloc(sizeof(TSRN_SPARSE_ARRAY)));
}

void tsrn_sparse_array_free(TSRN_SPARSE_ARRAY *sa)
{
    if (sa == nullptr)
        return;
    // Frees the nodes but leaves the stored values to the caller.
    walk(sa, [](uint64_t, void *) {}, [](Node *n) { TSRN_free(n); });
    TSRN_free(sa);
}

size_t tsrn_sparse_array_num(const TSRN_SPARSE_ARRAY *sa)
{
    return sa == nullptr ? 0 : sa->nelem;
}

// Visits non-null values in ascending index order. The callback must not make the tree taller,
// because walk rereads the height but keeps its path from the old root.
void tsrn_sparse_array_doall_arg(const TSRN_SPARSE_ARRAY *sa,
                                 void (*leaf)(uint64_t n, void *value, void *arg), void *arg)
{
    if (leaf == nullptr)
        return;
    walk(sa, [&](uint64_t n, void *v) { leaf(n, v, arg); }, [](Node *) {});
}

void *tsrn_sparse_array_get(const TSRN_SPARSE_ARRAY *sa, uint64_t n)
{
    // An index above top could have digits the tree has no level for, and the descent would ignore
    // them and find a wrong slot.
    if (sa == nullptr || sa->nelem == 0 || n > sa->top)
        return nullptr;
    Node *p = sa->root;
    for (int level = sa->levels - 1; p != nullptr && level > 0; level--)
        p = static_cast<Node *>(p->slot[(n >> (kBits * level)) & kMask]);
    return p == nullptr ? nullptr : p->slot[n & kMask];
}

// Storing null removes the value but keeps the nodes. A result of 0 means a null array or failed
// allocation, with stored values unchanged.
int tsrn_sparse_array_set(TSRN_SPARSE_ARRAY *sa, uint64_t n, void *val)
{
    if (sa == nullptr)
        return 0;
    // Counts the hex digits of n: 0x123 needs 3 levels and goes through slots 1, 2 and 3.
    int levels = 1;
    for (uint64_t tmp = n >> kBits; tmp != 0 && levels < kMaxLevels; tmp >>= kBits)
        levels++;
    if (sa->root == nullptr) {
        sa->root = node_new();
        if (sa->root == nullptr)
            return 0;
        sa->levels = 1;
    }
    while (sa->levels < levels) {
        Node *r = node_new();
        if (r == nullptr)
            return 0;
        // The old tree becomes child 0, since its indexes have a zero digit at the new level.
        r->slot[0] = sa->root;
        sa->root = r;
        sa->levels++;
    }
    if (n > sa->top)
        sa->top = n;
    Node *p = sa->root;
    for (int level = sa->levels - 1; level > 0; level--) {
        int i = (int)((n >> (kBits * level)) & kMask);
        if (p->slot[i] == nullptr) {
            p->slot[i] = node_new();
            if (p->slot[i] == nullptr)
                return 0;
        }
        p = static_cast<Node *>(p->slot[i]);
    }
    void **s = &p->slot[n & kMask];
    if (*s == nullptr && val != nullptr)
        sa->nelem++;
    else if (*s != nullptr && val == nullptr)
        sa->nelem--;
    *s = val;
    return 1;
}

}  // extern "C"
