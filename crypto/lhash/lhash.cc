// Linear-hashing table: buckets are split one at a time as the load rises
// above the up-load and merged back one at a time as it falls below the
// down-load, so no operation ever rehashes the whole table.
#include <string.h>

#include <atomic>

#include "tessarn/crypto.h"
#include "tessarn/lhash.h"

// Hash table of caller-owned pointers in singly linked chains that grows and shrinks one bucket
// per step. Insert, delete and retrieve find their place through getrn, which picks the bucket
// from the hash and returns the link to change. Insert may call expand before that search and
// delete may call contract after it, since both rearrange the links. The buckets in use are 0 to
// pmax + p - 1, and num_nodes keeps that count. The table frees its nodes but not the data, and
// changing what the hash reads in a stored item would make it unfindable.
struct tessarn_lh_node_st {
    void *data;
    struct tessarn_lh_node_st *next;
    uint32_t hash;
};

struct tessarn_lhash_st {
    TESSARN_LH_NODE **b;
    TESSARN_LH_COMPFUNC comp;
    TESSARN_LH_HASHFUNC hash;
    TESSARN_LH_HASHFUNCTHUNK hashw;
    TESSARN_LH_COMPFUNCTHUNK compw;
    TESSARN_LH_DOALL_FUNC_THUNK daw;
    TESSARN_LH_DOALL_FUNCARG_THUNK daaw;
    uint32_t num_nodes;
    uint32_t num_alloc_nodes;
    // Next bucket to split; the buckets below it have been split in this round.
    uint32_t p;
    uint32_t pmax;
    uint32_t up_load;
    uint32_t down_load;
    uint32_t num_items;
    uint32_t error;
};

namespace {

constexpr uint32_t kMinNodes = TESSARN_LH_MIN_NODES;

int default_comp(const void *a, const void *b)
{
    return strcmp(static_cast<const char *>(a), static_cast<const char *>(b));
}

uint32_t default_hash(const void *a)
{
    return TESSARN_LH_string_hash(static_cast<const char *>(a));
}

inline uint32_t load_of(const TESSARN_LHASH *lh)
{
    // Items per bucket times 256, so fractions survive the integer division: 12 items in 8 buckets
    // give 384, a load of 1.5.
    return lh->num_items * 256u / lh->num_nodes;
}

inline uint32_t hash_of(const TESSARN_LHASH *lh, const void *data)
{
    return lh->hashw != nullptr ? lh->hashw(data, lh->hash) : lh->hash(data);
}

inline int compare(const TESSARN_LHASH *lh, const void *stored, const void *key)
{
    return lh->compw != nullptr ? lh->compw(stored, key, lh->comp) : lh->comp(stored, key);
}

// Returns the address of the link that points at the matching node (or of
// the final NULL link of the bucket's chain); *rhash receives the hash.
TESSARN_LH_NODE **getrn(TESSARN_LHASH *lh, const void *data, uint32_t *rhash)
{
    uint32_t hash = hash_of(lh, data);
    *rhash = hash;
    // Buckets below p are split, so their items need the larger modulus. With pmax 8, p 3 and 16
    // allocated, hash 26 gives 2 and then 10, while hash 21 gives 5 and stays there.
    uint32_t nn = hash % lh->pmax;
    if (nn < lh->p)
        nn = hash % lh->num_alloc_nodes;
    TESSARN_LH_NODE **ret = &lh->b[nn];
    for (TESSARN_LH_NODE *n1 = *ret; n1 != nullptr; n1 = n1->next) {
        if (n1->hash == hash && compare(lh, n1->data, data) == 0)
            break;
        // Keeping the link's address lets callers insert or unlink without a special case for the
        // first node.
        ret = &n1->next;
    }
    return ret;
}

// Splits bucket p into p and p + pmax.  Returns 0 when the bucket array
// could not be doubled (nothing is changed then).
int expand(TESSARN_LHASH *lh)
{
    uint32_t p = lh->p;
    uint32_t pmax = lh->pmax;
    uint32_t nni = lh->num_alloc_nodes;
    // The last split of a round doubles the array for the next one. The realloc comes before the
    // shape changes, so after a failure the buckets and their chains are as they were.
    if (p + 1 >= pmax) {
        size_t j = (size_t)nni * 2;
        auto **n = static_cast<TESSARN_LH_NODE **>(
            TSRN_realloc_array(lh->b, j, sizeof(TESSARN_LH_NODE *)));
        if (n == nullptr) {
            lh->error++;
            return 0;
        }
        lh->b = n;
        memset(n + nni, 0, sizeof(*n) * (j - nni));
        lh->pmax = nni;
        lh->num_alloc_nodes = (uint32_t)j;
        lh->p = 0;
    } else {
        lh->p++;
    }
    lh->num_nodes++;
    TESSARN_LH_NODE **n1 = &lh->b[p];
    TESSARN_LH_NODE **n2 = &lh->b[p + pmax];
    *n2 = nullptr;
    for (TESSARN_LH_NODE *np = *n1; np != nullptr; np = *n1) {
        // nni is the modulus that getrn now uses for these items. With p 3 and nni 16, hash 19
        // stays in bucket 3 and hash 27 moves to 11, which is p + pmax.
        if ((np->hash % nni) != p) {
            *n1 = np->next;
            np->next = *n2;
            *n2 = np;
        } else {
            n1 = &np->next;
        }
    }
    return 1;
}

// Merges the last bucket in use back into its partner.
void contract(TESSARN_LHASH *lh)
{
    // With pmax 8 and p 3 the last bucket is 10 and p falls to 2, so its chain joins bucket 2.
    // With p 0 and pmax 16 it is 15; pmax becomes 8 and p 7, and the chain joins bucket 7.
    TESSARN_LH_NODE *np = lh->b[lh->p + lh->pmax - 1];
    lh->b[lh->p + lh->pmax - 1] = nullptr;
    if (lh->p == 0) {
        auto **n = static_cast<TESSARN_LH_NODE **>(
            TSRN_realloc_array(lh->b, lh->pmax, sizeof(TESSARN_LH_NODE *)));
        if (n == nullptr) {
            // The larger array stays in use; the sizes still halve.
            lh->error++;
        } else {
            lh->b = n;
        }
        lh->num_alloc_nodes /= 2;
        lh->pmax /= 2;
        lh->p = lh->pmax - 1;
    } else {
        lh->p--;
    }
    lh->num_nodes--;
    TESSARN_LH_NODE *n1 = lh->b[lh->p];
    if (n1 == nullptr) {
        lh->b[lh->p] = np;
    } else {
        while (n1->next != nullptr)
            n1 = n1->next;
        n1->next = np;
    }
}

template <typename Fn>
void doall_walk(TESSARN_LHASH *lh, Fn &&fn)
{
    if (lh == nullptr)
        return;
    // Walk downwards so that callers may delete the item they receive.
    for (int64_t i = (int64_t)lh->num_nodes - 1; i >= 0; i--) {
        // lh->b is read again for each bucket, as a delete in fn may have moved the array.
        TESSARN_LH_NODE *a = lh->b[i];
        while (a != nullptr) {
            // Read before the call, since fn may free this node by deleting its item.
            TESSARN_LH_NODE *n = a->next;
            fn(a->data);
            a = n;
        }
    }
}

}  // namespace

extern "C" {

TESSARN_LHASH *TESSARN_LH_new(TESSARN_LH_HASHFUNC h, TESSARN_LH_COMPFUNC c)
{
    auto *ret = static_cast<TESSARN_LHASH *>(TSRN_zalloc(sizeof(TESSARN_LHASH)));
    if (ret == nullptr)
        return nullptr;
    ret->b = static_cast<TESSARN_LH_NODE **>(
        TSRN_zalloc_array(kMinNodes, sizeof(TESSARN_LH_NODE *)));
    if (ret->b == nullptr) {
        TSRN_free(ret);
        return nullptr;
    }
    ret->comp = c == nullptr ? default_comp : c;
    ret->hash = h == nullptr ? default_hash : h;
    // Half of the allocated buckets start in use, so the first splits need no realloc.
    ret->num_nodes = kMinNodes / 2;
    ret->num_alloc_nodes = kMinNodes;
    ret->pmax = kMinNodes / 2;
    ret->up_load = TESSARN_LH_UP_LOAD;
    ret->down_load = TESSARN_LH_DOWN_LOAD;
    return ret;
}

// Set the thunks before the first insert: nodes keep the hash they were stored with, and a thunk
// that computes another value would miss earlier items.
TESSARN_LHASH *TESSARN_LH_set_thunks(TESSARN_LHASH *lh, TESSARN_LH_HASHFUNCTHUNK hw,
                                     TESSARN_LH_COMPFUNCTHUNK cw,
                                     TESSARN_LH_DOALL_FUNC_THUNK daw,
                                     TESSARN_LH_DOALL_FUNCARG_THUNK daaw)
{
    if (lh == nullptr)
        return nullptr;
    lh->compw = cw;
    lh->hashw = hw;
    lh->daw = daw;
    lh->daaw = daaw;
    return lh;
}

void TESSARN_LH_flush(TESSARN_LHASH *lh)
{
    if (lh == nullptr)
        return;
    for (uint32_t i = 0; i < lh->num_nodes; i++) {
        TESSARN_LH_NODE *n = lh->b[i];
        while (n != nullptr) {
            TESSARN_LH_NODE *nn = n->next;
            TSRN_free(n);
            n = nn;
        }
        lh->b[i] = nullptr;
    }
    lh->num_items = 0;
}

void TESSARN_LH_free(TESSARN_LHASH *lh)
{
    if (lh == nullptr)
        return;
    TESSARN_LH_flush(lh);
    TSRN_free(lh->b);
    TSRN_free(lh);
}

// Returns the item that data replaced, or null both for a new item and for a failure;
// TESSARN_LH_error tells those two apart.
void *TESSARN_LH_insert(TESSARN_LHASH *lh, void *data)
{
    lh->error = 0;
    // The split comes first, as it could move nodes under the link that getrn returns. It can
    // happen even when the insert then only replaces an item.
    if (load_of(lh) >= lh->up_load && !expand(lh))
        return nullptr;
    uint32_t hash;
    TESSARN_LH_NODE **rn = getrn(lh, data, &hash);
    if (*rn == nullptr) {
        auto *nn = static_cast<TESSARN_LH_NODE *>(TSRN_malloc(sizeof(TESSARN_LH_NODE)));
        if (nn == nullptr) {
            lh->error++;
            return nullptr;
        }
        nn->data = data;
        nn->next = nullptr;
        nn->hash = hash;
        *rn = nn;
        lh->num_items++;
        return nullptr;
    }
    void *ret = (*rn)->data;
    (*rn)->data = data;
    return ret;
}

void *TESSARN_LH_delete(TESSARN_LHASH *lh, const void *data)
{
    lh->error = 0;
    uint32_t hash;
    TESSARN_LH_NODE **rn = getrn(lh, data, &hash);
    if (*rn == nullptr)
        return nullptr;
    TESSARN_LH_NODE *nn = *rn;
    *rn = nn->next;
    void *ret = nn->data;
    TSRN_free(nn);
    lh->num_items--;
    // A delete does not shrink the table below kMinNodes buckets. A failed realloc in contract
    // counts as an error, though the item is gone and is still returned.
    if (lh->num_nodes > kMinNodes && lh->down_load >= load_of(lh))
        contract(lh);
    return ret;
}

void *TESSARN_LH_retrieve(TESSARN_LHASH *lh, const void *data)
{
    // A healthy table is not written to, so retrieves may share a read lock;
    // readers that clear a recorded error together do so atomically.
    std::atomic_ref<uint32_t> error(lh->error);
    if (error.load(std::memory_order_relaxed) != 0)
        error.store(0, std::memory_order_relaxed);
    uint32_t hash;
    TESSARN_LH_NODE **rn = getrn(lh, data, &hash);
    return *rn == nullptr ? nullptr : (*rn)->data;
}

void TESSARN_LH_doall(TESSARN_LHASH *lh, TESSARN_LH_DOALL_FUNC func)
{
    if (lh == nullptr)
        return;
    TESSARN_LH_DOALL_FUNC_THUNK daw = lh->daw;
    doall_walk(lh, [&](void *d) {
        if (daw != nullptr)
            daw(d, func);
        else
            func(d);
    });
}

void TESSARN_LH_doall_arg_stored(TESSARN_LHASH *lh, TESSARN_LH_DOALL_FUNCARG func, void *arg)
{
    if (lh == nullptr)
        return;
    TESSARN_LH_DOALL_FUNCARG_THUNK daaw = lh->daaw;
    doall_walk(lh, [&](void *d) {
        if (daaw != nullptr)
            daaw(d, arg, func);
        else
            func(d, arg);
    });
}

void TESSARN_LH_doall_arg(TESSARN_LHASH *lh, TESSARN_LH_DOALL_FUNCARG_THUNK daaw,
                          TESSARN_LH_DOALL_FUNCARG func, void *arg)
{
    doall_walk(lh, [&](void *d) {
        if (daaw != nullptr)
            daaw(d, arg, func);
        else
            func(d, arg);
    });
}

unsigned long TESSARN_LH_num_items(const TESSARN_LHASH *lh)
{
    return lh != nullptr ? lh->num_items : 0;
}

// Insert, delete and retrieve start by clearing the count, so it speaks of the last of these
// calls.
int TESSARN_LH_error(TESSARN_LHASH *lh)
{
    return lh != nullptr ? (int)std::atomic_ref<uint32_t>(lh->error).load(std::memory_order_relaxed) : 0;
}

unsigned long TESSARN_LH_get_down_load(const TESSARN_LHASH *lh)
{
    return lh != nullptr ? lh->down_load : 0;
}

// With 0, a merge happens only once fewer than one item per 256 buckets is left.
void TESSARN_LH_set_down_load(TESSARN_LHASH *lh, unsigned long down_load)
{
    if (lh != nullptr)
        lh->down_load = (uint32_t)down_load;
}

int TESSARN_LH_get_shape(const TESSARN_LHASH *lh, TESSARN_LH_SHAPE *shape)
{
    if (lh == nullptr || shape == nullptr)
        return 0;
    shape->num_nodes = lh->num_nodes;
    shape->num_alloc_nodes = lh->num_alloc_nodes;
    shape->p = lh->p;
    shape->pmax = lh->pmax;
    shape->up_load = lh->up_load;
    shape->down_load = lh->down_load;
    shape->num_items = lh->num_items;
    return 1;
}

static uint32_t string_hash(const char *c, uint32_t fold_mask)
{
    if (c == nullptr || *c == '\0')
        return 0;
    uint32_t ret = 0;
    // n grows by 0x100 per character and so brings the position of an ASCII character into v. For
    // "a", v is 0x161 and r is 9, ret becomes 0x161 squared, 0x1E6C1, and the result is 0x1E6C0.
    uint32_t n = 0x100;
    for (; *c != '\0'; c++) {
        // The byte is widened as a signed value on purpose.
        uint32_t v = (uint32_t)(int32_t)(int8_t)*c;
        v &= fold_mask;
        v |= n;
        n += 0x100;
        uint32_t r = ((v >> 2) ^ v) & 0x0f;
        // Rotate by r (a rotate by 0 leaves the value unchanged).
        ret = (ret << r) | (ret >> ((32 - r) & 31));
        ret ^= v * v;
    }
    return (ret >> 16) ^ ret;
}

uint32_t TESSARN_LH_string_hash(const char *c)
{
    return string_hash(c, 0xFFFFFFFFu);
}

uint32_t tsrn_lh_string_hash_nocase(const char *c)
{
    // Clearing bit 0x20 makes 'a' and 'A' hash alike, and also '[' and '{'; the compare function
    // must tell such pairs apart.
    return string_hash(c, ~(uint32_t)0x20);
}

}  // extern "C"
