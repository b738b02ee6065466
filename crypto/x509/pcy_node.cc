// Nodes and levels of the valid-policy tree, and the read-only accessors
// of trees, levels and nodes.
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>

#include "pcy_local.h"

namespace {

// Builds the nodes of the policy tree, links them into levels and answers queries on the result. A
// level keeps its anyPolicy node apart from the stack of its other nodes, so adding, counting and
// indexing handle the two separately. Nodes borrow their data, which belongs to a certificate's
// cache or to the tree's extra_data. Each node points to its parent and counts its children, and
// pruning in the tree code relies on that count to find childless nodes.
int node_cmp(const void *a, const void *b)
{
    const auto *x = *static_cast<const X509_POLICY_NODE *const *>(a);
    const auto *y = *static_cast<const X509_POLICY_NODE *const *>(b);
    return OBJ_cmp(x->data->valid_policy, y->data->valid_policy);
}

}  // namespace

extern "C" {

TESSARN_STACK *tsrn_policy_node_list_new(void)
{
    return TESSARN_sk_new(node_cmp);
}

X509_POLICY_NODE *tsrn_policy_node_list_find(TESSARN_STACK *nodes, const ASN1_OBJECT *id)
{
    // The search key lives on the stack and fills in just what node_cmp reads, the valid policy of
    // the node's data.
    X509_POLICY_DATA key_data{};
    key_data.valid_policy = const_cast<ASN1_OBJECT *>(id);
    X509_POLICY_NODE key{};
    key.data = &key_data;
    const int i = TESSARN_sk_find(nodes, &key);
    return i < 0 ? nullptr : static_cast<X509_POLICY_NODE *>(TESSARN_sk_value(nodes, i));
}

X509_POLICY_NODE *tsrn_policy_level_find_node(const X509_POLICY_LEVEL *level,
                                              const X509_POLICY_NODE *parent,
                                              const ASN1_OBJECT *id)
{
    // One policy can occur several times in a level under different parents, and node_cmp orders
    // by policy alone, so the scan checks the parent as well.
    for (int i = 0; i < TESSARN_sk_num(level->nodes); i++) {
        auto *node = static_cast<X509_POLICY_NODE *>(TESSARN_sk_value(level->nodes, i));
        if (node->parent == parent && OBJ_cmp(node->data->valid_policy, id) == 0)
            return node;
    }
    return nullptr;
}

X509_POLICY_NODE *tsrn_policy_level_add_node(X509_POLICY_LEVEL *level, X509_POLICY_DATA *data,
                                             X509_POLICY_NODE *parent, X509_POLICY_TREE *tree,
                                             int extra_data)
{
    // Pruning does not lower node_count, so the limit covers all nodes ever added: with a maximum
    // of 1000 the 1001st is refused. A maximum of 0 means no limit.
    if (tree != nullptr && tree->node_maximum > 0 && tree->node_count >= tree->node_maximum)
        return nullptr;
    auto *node = static_cast<X509_POLICY_NODE *>(TSRN_zalloc(sizeof(X509_POLICY_NODE)));
    if (node == nullptr)
        return nullptr;
    node->data = data;
    node->parent = parent;
    if (level != nullptr) {
        if (tsrn_policy_is_any(data->valid_policy)) {
            if (level->any_policy != nullptr)
                goto fail;
            level->any_policy = node;
        } else {
            if (level->nodes == nullptr)
                level->nodes = tsrn_policy_node_list_new();
            if (level->nodes == nullptr) {
                ERR_raise(ERR_LIB_X509V3, ERR_R_X509_LIB);
                goto fail;
            }
            if (!TESSARN_sk_push(level->nodes, node)) {
                ERR_raise(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB);
                goto fail;
            }
        }
    }
    // The tree owns data only once this push succeeds; after a failure the caller still has to
    // free it, as add_unmatched does.
    if (tree != nullptr && extra_data) {
        if (tree->extra_data == nullptr)
            tree->extra_data = TESSARN_sk_new_null();
        if (tree->extra_data == nullptr || !TESSARN_sk_push(tree->extra_data, data)) {
            ERR_raise(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB);
            // The level already refers to the node, so it is unlinked before being freed at fail;
            // otherwise the level would keep a dangling pointer.
            if (level != nullptr) {
                if (level->any_policy == node)
                    level->any_policy = nullptr;
                else
                    TESSARN_sk_delete_ptr(level->nodes, node);
            }
            goto fail;
        }
    }
    // The counts change last, so a failed call leaves them as they were.
    if (tree != nullptr)
        tree->node_count++;
    if (parent != nullptr)
        parent->nchild++;
    return node;
fail:
    TSRN_free(node);
    return nullptr;
}

void tsrn_policy_node_free(X509_POLICY_NODE *node)
{
    TSRN_free(node);
}

int tsrn_policy_node_match(const X509_POLICY_LEVEL *level, const X509_POLICY_NODE *node,
                           const ASN1_OBJECT *id)
{
    const X509_POLICY_DATA *data = node->data;
    // A node for policy A that is mapped to B matches B in the next certificate and not A. Where
    // mapping is inhibited, or the node is not mapped, A itself is compared.
    if ((level->flags & POLICY_LEVEL_MAP_INHIBITED) != 0
        || (data->flags & POLICY_DATA_MAPPED_MASK) == 0)
        return OBJ_cmp(data->valid_policy, id) == 0;
    for (int i = 0; i < TESSARN_sk_num(data->expected_policies); i++)
        if (OBJ_cmp(static_cast<const ASN1_OBJECT *>(TESSARN_sk_value(data->expected_policies, i)),
                    id)
            == 0)
            return 1;
    return 0;
}

int X509_policy_tree_level_count(const X509_POLICY_TREE *tree)
{
    return tree == nullptr ? 0 : tree->nlevel;
}

X509_POLICY_LEVEL *X509_policy_tree_get0_level(const X509_POLICY_TREE *tree, int i)
{
    if (tree == nullptr || i < 0 || i >= tree->nlevel)
        return nullptr;
    return tree->levels + i;
}

TESSARN_STACK *X509_policy_tree_get0_policies(const X509_POLICY_TREE *tree)
{
    return tree == nullptr ? nullptr : tree->auth_policies;
}

TESSARN_STACK *tsrn_policy_tree_get0_user_policies(const X509_POLICY_TREE *tree)
{
    if (tree == nullptr)
        return nullptr;
    // With this flag user_set returns before it builds a list, so the authority set is the answer.
    return (tree->flags & POLICY_TREE_ANY_POLICY) != 0 ? tree->auth_policies
                                                       : tree->user_policies;
}

int X509_policy_level_node_count(X509_POLICY_LEVEL *level)
{
    if (level == nullptr)
        return 0;
    const int n = TESSARN_sk_num(level->nodes);
    return (level->any_policy != nullptr ? 1 : 0) + (n > 0 ? n : 0);
}

X509_POLICY_NODE *X509_policy_level_get0_node(const X509_POLICY_LEVEL *level, int i)
{
    if (level == nullptr || i < 0)
        return nullptr;
    // anyPolicy, when present, takes index 0 and shifts the others by one: with it and two more
    // nodes the count is 3, and index 2 reads slot 1 of the stack.
    if (level->any_policy != nullptr) {
        if (i == 0)
            return level->any_policy;
        i--;
    }
    if (i >= TESSARN_sk_num(level->nodes))
        return nullptr;
    return static_cast<X509_POLICY_NODE *>(TESSARN_sk_value(level->nodes, i));
}

const ASN1_OBJECT *X509_policy_node_get0_policy(const X509_POLICY_NODE *node)
{
    return node == nullptr ? nullptr : node->data->valid_policy;
}

TESSARN_STACK *X509_policy_node_get0_qualifiers(const X509_POLICY_NODE *node)
{
    return node == nullptr ? nullptr : node->data->qualifier_set;
}

const X509_POLICY_NODE *X509_policy_node_get0_parent(const X509_POLICY_NODE *node)
{
    return node == nullptr ? nullptr : node->parent;
}

}  // extern "C"
