// The valid-policy tree of RFC 5280 section 6.1: built level by level from
// the trust anchor down to the end entity, with the explicit-policy,
// inhibit-anyPolicy and inhibit-mapping counters, pruned after each level,
// then reduced to the authority- and user-constrained policy sets.
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/x509_purpose.h>
#include <tessarn/x509_vfy.h>

#include "crypto/x509_cert.h"
#include "internal/obj_nids.h"
#include "pcy_local.h"

namespace {

// Results of building and evaluating the tree.
constexpr int kInternal = 0;
constexpr int kInvalid = -1;
constexpr int kValid = 1;
constexpr int kEmpty = 2;
constexpr int kExplicit = 4;

void data_free(void *p)
{
    tsrn_policy_data_free(static_cast<X509_POLICY_DATA *>(p));
}

void node_free(void *p)
{
    tsrn_policy_node_free(static_cast<X509_POLICY_NODE *>(p));
}

void extra_node_free(void *p)
{
    auto *node = static_cast<X509_POLICY_NODE *>(p);
    if ((node->data->flags & POLICY_DATA_EXTRA_NODE) != 0)
        tsrn_policy_node_free(node);
}

bool self_issued(const X509 *x)
{
    return (x->ex_flags & EXT_FLAG_SELF_ISSUED) != 0;
}

int node_critical(const X509_POLICY_NODE *node)
{
    return (node->data->flags & POLICY_DATA_CRITICAL) != 0;
}

// The counter of RFC 5280 for the certificate after x: one less unless x
// is self-issued, and no more than x's own skip count.
int next_count(int count, const X509 *x, int32_t skip)
{
    if (!self_issued(x))
        count--;
    if (skip >= 0 && skip < count)
        count = skip;
    return count;
}

// Checks the chain's policy extensions and, unless the tree is empty at
// once, makes the tree with level 0 and each level's flags. kValid or
// kEmpty, with kExplicit when the explicit-policy counter ran out; kInvalid
// or kInternal.
int tree_init(X509_POLICY_TREE **ptree, STACK_OF(X509) *certs, unsigned int flags)
{
    *ptree = nullptr;
    const int n = sk_X509_num(certs);
    if (n < 1)
        return kInternal;
    if (n == 1)
        return kEmpty;

    for (int i = n - 2; i >= 0; i--) {
        X509 *x = sk_X509_value(certs, i);
        tsrn_x509_cache_derived(x);
        if (tsrn_policy_cache_set(x) == nullptr)
            return kInternal;
    }

    int explicit_count = (flags & X509_V_FLAG_EXPLICIT_POLICY) != 0 ? 0 : n;
    int ret = kValid;
    for (int i = n - 2; i >= 0 && (explicit_count > 0 || ret == kValid); i--) {
        X509 *x = sk_X509_value(certs, i);
        const X509_POLICY_CACHE *cache = tsrn_policy_cache_set(x);
        if ((x->ex_flags & EXT_FLAG_INVALID_POLICY) != 0)
            return kInvalid;
        if (ret == kValid && cache->entries == nullptr)
            ret = kEmpty;
        if (explicit_count > 0)
            explicit_count = next_count(explicit_count, x, cache->require_explicit_skip);
    }
    if (explicit_count <= 0)
        ret |= kExplicit;
    if ((ret & kEmpty) != 0)
        return ret;

    auto *tree = static_cast<X509_POLICY_TREE *>(TSRN_zalloc(sizeof(X509_POLICY_TREE)));
    if (tree == nullptr)
        return kInternal;
    tree->node_maximum = POLICY_TREE_NODE_MAXIMUM;
    tree->levels =
        static_cast<X509_POLICY_LEVEL *>(TSRN_zalloc_array(n, sizeof(X509_POLICY_LEVEL)));
    if (tree->levels == nullptr) {
        TSRN_free(tree);
        return kInternal;
    }
    tree->nlevel = n;

    X509_POLICY_DATA *any = tsrn_policy_data_new(nullptr, OBJ_nid2obj(NID_anyPolicy), 0);
    if (any == nullptr
        || tsrn_policy_level_add_node(tree->levels, any, nullptr, tree, 1) == nullptr) {
        tsrn_policy_data_free(any);
        tsrn_policy_tree_free(tree);
        return kInternal;
    }

    int any_count = (flags & X509_V_FLAG_INHIBIT_ANY) != 0 ? 0 : n;
    int map_count = (flags & X509_V_FLAG_INHIBIT_MAP) != 0 ? 0 : n;
    X509_POLICY_LEVEL *level = tree->levels;
    for (int i = n - 2; i >= 0; i--) {
        level++;
        X509 *x = sk_X509_value(certs, i);
        const X509_POLICY_CACHE *cache = tsrn_policy_cache_set(x);
        X509_up_ref(x);
        level->cert = x;
        if (cache->any_policy_entry == nullptr)
            level->flags |= POLICY_LEVEL_ANY_INHIBITED;
        if (any_count == 0) {
            if (!self_issued(x) || i == 0)
                level->flags |= POLICY_LEVEL_ANY_INHIBITED;
        } else {
            any_count = next_count(any_count, x, cache->inhibit_any_skip);
        }
        if (map_count == 0)
            level->flags |= POLICY_LEVEL_MAP_INHIBITED;
        else
            map_count = next_count(map_count, x, cache->inhibit_mapping_skip);
    }
    *ptree = tree;
    return ret;
}

// A child of every node of the level above whose policy matches data (or
// of its anyPolicy node when none does).
bool link_matching(X509_POLICY_LEVEL *curr, X509_POLICY_DATA *data, X509_POLICY_TREE *tree)
{
    const X509_POLICY_LEVEL *last = curr - 1;
    bool matched = false;
    for (int i = 0; i < TESSARN_sk_num(last->nodes); i++) {
        auto *node = static_cast<X509_POLICY_NODE *>(TESSARN_sk_value(last->nodes, i));
        if (tsrn_policy_node_match(last, node, data->valid_policy)) {
            if (tsrn_policy_level_add_node(curr, data, node, tree, 0) == nullptr)
                return false;
            matched = true;
        }
    }
    if (!matched && last->any_policy != nullptr
        && tsrn_policy_level_add_node(curr, data, last->any_policy, tree, 0) == nullptr)
        return false;
    return true;
}

// A child of node for id (the node's own policy when NULL), as new data
// sharing the qualifiers of the certificate's anyPolicy.
bool add_unmatched(X509_POLICY_LEVEL *curr, const X509_POLICY_CACHE *cache,
                   const ASN1_OBJECT *id, X509_POLICY_NODE *node, X509_POLICY_TREE *tree)
{
    if (id == nullptr)
        id = node->data->valid_policy;
    X509_POLICY_DATA *data = tsrn_policy_data_new(nullptr, id, node_critical(node));
    if (data == nullptr)
        return false;
    data->qualifier_set = cache->any_policy_entry->qualifier_set;
    data->flags |= POLICY_DATA_SHARED_QUALIFIERS;
    if (tsrn_policy_level_add_node(curr, data, node, tree, 1) == nullptr) {
        tsrn_policy_data_free(data);
        return false;
    }
    return true;
}

// The certificate asserts anyPolicy: every policy of the level above that
// found no child gets one, and anyPolicy continues below anyPolicy.
bool link_any(X509_POLICY_LEVEL *curr, const X509_POLICY_CACHE *cache, X509_POLICY_TREE *tree)
{
    const X509_POLICY_LEVEL *last = curr - 1;
    for (int i = 0; i < TESSARN_sk_num(last->nodes); i++) {
        auto *node = static_cast<X509_POLICY_NODE *>(TESSARN_sk_value(last->nodes, i));
        if ((last->flags & POLICY_LEVEL_MAP_INHIBITED) == 0
            && (node->data->flags & POLICY_DATA_MAPPED) != 0) {
            TESSARN_STACK *expected = node->data->expected_policies;
            if (node->nchild == TESSARN_sk_num(expected))
                continue;
            for (int j = 0; j < TESSARN_sk_num(expected); j++) {
                auto *id = static_cast<const ASN1_OBJECT *>(TESSARN_sk_value(expected, j));
                if (tsrn_policy_level_find_node(curr, node, id) != nullptr)
                    continue;
                if (!add_unmatched(curr, cache, id, node, tree))
                    return false;
            }
        } else if (node->nchild == 0 && !add_unmatched(curr, cache, nullptr, node, tree)) {
            return false;
        }
    }
    if (last->any_policy != nullptr
        && tsrn_policy_level_add_node(curr, cache->any_policy_entry, last->any_policy, tree, 0)
               == nullptr)
        return false;
    return true;
}

void drop_node(TESSARN_STACK *nodes, int i)
{
    auto *node = static_cast<X509_POLICY_NODE *>(TESSARN_sk_delete(nodes, i));
    if (node->parent != nullptr)
        node->parent->nchild--;
    tsrn_policy_node_free(node);
}

// Deletes mapped nodes where mapping is inhibited, then every childless
// node from the level above curr up to the root. kEmpty when the root went.
int prune(X509_POLICY_TREE *tree, X509_POLICY_LEVEL *curr)
{
    if ((curr->flags & POLICY_LEVEL_MAP_INHIBITED) != 0) {
        for (int i = TESSARN_sk_num(curr->nodes) - 1; i >= 0; i--) {
            auto *node = static_cast<X509_POLICY_NODE *>(TESSARN_sk_value(curr->nodes, i));
            if ((node->data->flags & POLICY_DATA_MAPPED_MASK) != 0)
                drop_node(curr->nodes, i);
        }
    }
    for (;;) {
        --curr;
        for (int i = TESSARN_sk_num(curr->nodes) - 1; i >= 0; i--) {
            auto *node = static_cast<X509_POLICY_NODE *>(TESSARN_sk_value(curr->nodes, i));
            if (node->nchild == 0)
                drop_node(curr->nodes, i);
        }
        if (curr->any_policy != nullptr && curr->any_policy->nchild == 0) {
            if (curr->any_policy->parent != nullptr)
                curr->any_policy->parent->nchild--;
            tsrn_policy_node_free(curr->any_policy);
            curr->any_policy = nullptr;
        }
        if (curr == tree->levels)
            return curr->any_policy == nullptr ? kEmpty : kValid;
    }
}

int tree_evaluate(X509_POLICY_TREE *tree)
{
    for (int k = 1; k < tree->nlevel; k++) {
        X509_POLICY_LEVEL *curr = tree->levels + k;
        const X509_POLICY_CACHE *cache = tsrn_policy_cache_set(curr->cert);
        if (cache == nullptr)
            return kInternal;
        for (int i = 0; i < TESSARN_sk_num(cache->entries); i++) {
            auto *data = static_cast<X509_POLICY_DATA *>(TESSARN_sk_value(cache->entries, i));
            if (!link_matching(curr, data, tree))
                return kInternal;
        }
        if ((curr->flags & POLICY_LEVEL_ANY_INHIBITED) == 0 && !link_any(curr, cache, tree))
            return kInternal;
        const int ret = prune(tree, curr);
        if (ret != kValid)
            return ret;
    }
    return kValid;
}

bool add_auth_node(TESSARN_STACK **nodes, X509_POLICY_NODE *node)
{
    if (*nodes == nullptr && (*nodes = tsrn_policy_node_list_new()) == nullptr)
        return false;
    if (TESSARN_sk_find(*nodes, node) >= 0)
        return true;
    return TESSARN_sk_push(*nodes, node) != 0;
}

// The authority-constrained set: the children of the anyPolicy chain from
// the root, or anyPolicy itself when it reaches the last level (then the
// children go to *temp for the user set). The list to read is returned,
// NULL on failure.
TESSARN_STACK *authority_set(X509_POLICY_TREE *tree, TESSARN_STACK **temp)
{
    const X509_POLICY_LEVEL *last = tree->levels + tree->nlevel - 1;
    TESSARN_STACK **add = &tree->auth_policies;
    if (last->any_policy != nullptr) {
        if (!add_auth_node(&tree->auth_policies, last->any_policy))
            return nullptr;
        add = temp;
    }
    for (int k = 1; k < tree->nlevel; k++) {
        const X509_POLICY_NODE *any = tree->levels[k - 1].any_policy;
        if (any == nullptr)
            break;
        const X509_POLICY_LEVEL *curr = tree->levels + k;
        for (int i = 0; i < TESSARN_sk_num(curr->nodes); i++) {
            auto *node = static_cast<X509_POLICY_NODE *>(TESSARN_sk_value(curr->nodes, i));
            if (node->parent == any && !add_auth_node(add, node))
                return nullptr;
        }
    }
    if (*add == nullptr)
        *add = tsrn_policy_node_list_new();
    return *add;
}

// The user-constrained set: the user's policies found in the authority
// set, or allowed through anyPolicy at the last level (as extra nodes).
// No user set at all is {anyPolicy} (RFC 5280 section 6.1.1 (c)): the
// authority set stands.
bool user_set(X509_POLICY_TREE *tree, TESSARN_STACK *policies, TESSARN_STACK *auth)
{
    const int n = TESSARN_sk_num(policies);
    if (n <= 0) {
        tree->flags |= POLICY_TREE_ANY_POLICY;
        return true;
    }
    for (int i = 0; i < n; i++)
        if (tsrn_policy_is_any(static_cast<const ASN1_OBJECT *>(TESSARN_sk_value(policies, i)))) {
            tree->flags |= POLICY_TREE_ANY_POLICY;
            return true;
        }
    X509_POLICY_NODE *any = tree->levels[tree->nlevel - 1].any_policy;
    for (int i = 0; i < n; i++) {
        auto *id = static_cast<const ASN1_OBJECT *>(TESSARN_sk_value(policies, i));
        X509_POLICY_NODE *node = tsrn_policy_node_list_find(auth, id);
        bool made = false;
        if (node == nullptr) {
            if (any == nullptr)
                continue;
            X509_POLICY_DATA *extra = tsrn_policy_data_new(nullptr, id, node_critical(any));
            if (extra == nullptr)
                return false;
            extra->qualifier_set = any->data->qualifier_set;
            extra->flags = POLICY_DATA_SHARED_QUALIFIERS | POLICY_DATA_EXTRA_NODE;
            node = tsrn_policy_level_add_node(nullptr, extra, any->parent, tree, 1);
            if (node == nullptr) {
                tsrn_policy_data_free(extra);
                return false;
            }
            made = true;
        }
        if (tree->user_policies == nullptr)
            tree->user_policies = TESSARN_sk_new_null();
        if (tree->user_policies == nullptr || !TESSARN_sk_push(tree->user_policies, node)) {
            if (made)
                tsrn_policy_node_free(node);
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" {

int tsrn_x509_policy_check(X509_POLICY_TREE **ptree, int *pexplicit_policy,
                           STACK_OF(X509) *chain, TESSARN_STACK *policies, unsigned int flags)
{
    *ptree = nullptr;
    *pexplicit_policy = 0;
    X509_POLICY_TREE *tree = nullptr;
    const int init = tree_init(&tree, chain, flags);
    if (init <= 0)
        return init;
    const bool explicit_policy = (init & kExplicit) != 0;
    if (explicit_policy)
        *pexplicit_policy = 1;
    if ((init & kEmpty) != 0)
        return explicit_policy ? -2 : 1;

    const int ret = tree_evaluate(tree);
    if (ret == kInternal)
        goto error;
    if (ret == kEmpty) {
        tsrn_policy_tree_free(tree);
        return explicit_policy ? -2 : 1;
    }
    {
        TESSARN_STACK *temp = nullptr;
        TESSARN_STACK *auth = authority_set(tree, &temp);
        bool ok = auth != nullptr;
        if (ok) {
            TESSARN_sk_sort(auth);
            ok = user_set(tree, policies, auth);
        }
        TESSARN_sk_free(temp);
        if (!ok)
            goto error;
    }
    if (explicit_policy && TESSARN_sk_num(tsrn_policy_tree_get0_user_policies(tree)) <= 0) {
        tsrn_policy_tree_free(tree);
        return -2;
    }
    *ptree = tree;
    return 1;

error:
    tsrn_policy_tree_free(tree);
    return 0;
}

void tsrn_policy_tree_free(X509_POLICY_TREE *tree)
{
    if (tree == nullptr)
        return;
    TESSARN_sk_free(tree->auth_policies);
    TESSARN_sk_pop_free(tree->user_policies, extra_node_free);
    for (int i = 0; i < tree->nlevel; i++) {
        X509_POLICY_LEVEL *level = tree->levels + i;
        X509_free(level->cert);
        TESSARN_sk_pop_free(level->nodes, node_free);
        tsrn_policy_node_free(level->any_policy);
    }
    TESSARN_sk_pop_free(tree->extra_data, data_free);
    TSRN_free(tree->levels);
    TSRN_free(tree);
}

}  // extern "C"
