// XMSS trees of WOTS+ keys and the hypertree of d XMSS layers: tree nodes,
// signatures with authentication paths, and roots recomputed from them.

#include <cstring>

#include "slh_dsa_local.h"
#include "tessarn/crypto.h"

// Computes node i at height z by recursion over its 2^z leaves: i = 3, z = 2 covers leaves 12 to
// 15. Layer and tree address in adrs must be set by the caller; the type and the words below it
// are overwritten. z = 0 ends the recursion with a WOTS+ public key.
int slh_xmss_node(SLH_DSA_HASH_CTX *ctx, const uint8_t *sk_seed, uint32_t i, uint32_t z,
                  const uint8_t *pk_seed, uint8_t *adrs, uint8_t *out, size_t out_len)
{
    const SLH_DSA_KEY *key = ctx->key;
    const SLH_ADRS_FUNC *af = key->adrs_func;

    if (z == 0) {
        af->set_type_and_clear(adrs, SLH_ADRS_TYPE_WOTS_HASH);
        af->set_keypair_address(adrs, i);
        return slh_wots_pk_gen(ctx, sk_seed, pk_seed, adrs, out, out_len);
    }
    uint8_t lnode[SLH_DSA_MAX_N], rnode[SLH_DSA_MAX_N];
    int ok = slh_xmss_node(ctx, sk_seed, 2 * i, z - 1, pk_seed, adrs, lnode, sizeof(lnode))
             && slh_xmss_node(ctx, sk_seed, 2 * i + 1, z - 1, pk_seed, adrs, rnode, sizeof(rnode));
    if (ok) {
        // Set only after both children are done, because their calls leave adrs with their own
        // type, height and index.
        af->set_type_and_clear(adrs, SLH_ADRS_TYPE_TREE);
        af->set_tree_height(adrs, z);
        af->set_tree_index(adrs, i);
        ok = key->hash_func->H(ctx, pk_seed, adrs, lnode, rnode, out, out_len);
    }
    TESSARN_wipe(lnode, sizeof(lnode));
    TESSARN_wipe(rnode, sizeof(rnode));
    return ok;
}

// Appends the WOTS+ signature of msg by leaf idx, then the hp sibling nodes that lead from that
// leaf to the root, lowest first. slh_xmss_pk_from_sig reads them in the same order.
int slh_xmss_sign(SLH_DSA_HASH_CTX *ctx, const uint8_t *msg, const uint8_t *sk_seed,
                  uint32_t idx, const uint8_t *pk_seed, uint8_t *adrs, SLH_OUT *out)
{
    const SLH_DSA_KEY *key = ctx->key;
    const SLH_ADRS_FUNC *af = key->adrs_func;
    const size_t n = static_cast<size_t>(key->params->n);
    const uint32_t hp = static_cast<uint32_t>(key->params->hp);
    SLH_ADRS saved;
    uint8_t lnode[SLH_DSA_MAX_N], rnode[SLH_DSA_MAX_N];
    int ok;

    // slh_wots_sign leaves chain and hash addresses behind in adrs, so the caller's address is
    // kept here and put back after signing.
    af->copy(saved, adrs);
    af->set_type_and_clear(adrs, SLH_ADRS_TYPE_WOTS_HASH);
    af->set_keypair_address(adrs, idx);
    ok = slh_wots_sign(ctx, msg, sk_seed, pk_seed, adrs, out);
    af->copy(adrs, saved);

    for (uint32_t j = 0; ok && j < hp; j++) {
        // Shifting gives the ancestor of the leaf at height j and flipping the low bit gives its
        // sibling. For idx = 5 the path is node 4 at height 0, node 3 at height 1 and node 0 at
        // height 2.
        const uint32_t k = (idx >> j) ^ 1;
        // The node is computed straight into its place in the signature, so no copy is needed
        // afterwards.
        uint8_t *auth = slh_out_reserve(out, n);
        if (auth == nullptr) {
            ok = 0;
        } else if (j == 0) {
            af->set_type_and_clear(adrs, SLH_ADRS_TYPE_WOTS_HASH);
            af->set_keypair_address(adrs, k);
            ok = slh_wots_pk_gen(ctx, sk_seed, pk_seed, adrs, auth, n);
        } else {
            // The top level of slh_xmss_node written out: the children of node k at height j are
            // 2k and 2k + 1 at height j - 1. Over all j this generates every leaf of the tree
            // except idx itself.
            ok = slh_xmss_node(ctx, sk_seed, 2 * k, j - 1, pk_seed, adrs, lnode, sizeof(lnode))
                 && slh_xmss_node(ctx, sk_seed, 2 * k + 1, j - 1, pk_seed, adrs, rnode,
                                  sizeof(rnode));
            if (ok) {
                af->set_type_and_clear(adrs, SLH_ADRS_TYPE_TREE);
                af->set_tree_height(adrs, j);
                af->set_tree_index(adrs, k);
                ok = key->hash_func->H(ctx, pk_seed, adrs, lnode, rnode, auth, n);
            }
        }
    }
    TESSARN_wipe(lnode, sizeof(lnode));
    TESSARN_wipe(rnode, sizeof(rnode));
    return ok;
}

// Rebuilds the XMSS root from a signature, with out holding the running node throughout. msg may
// be the same buffer as out, since the WOTS+ step turns msg into digits before it writes. On
// failure out may hold an intermediate node.
int slh_xmss_pk_from_sig(SLH_DSA_HASH_CTX *ctx, uint32_t idx, PACKET *sig, const uint8_t *msg,
                         const uint8_t *pk_seed, uint8_t *adrs, uint8_t *out, size_t out_len)
{
    const SLH_DSA_KEY *key = ctx->key;
    const SLH_ADRS_FUNC *af = key->adrs_func;
    const SLH_HASH_FUNC *hf = key->hash_func;
    const size_t n = static_cast<size_t>(key->params->n);
    const uint32_t hp = static_cast<uint32_t>(key->params->hp);

    af->set_type_and_clear(adrs, SLH_ADRS_TYPE_WOTS_HASH);
    af->set_keypair_address(adrs, idx);
    if (!slh_wots_pk_from_sig(ctx, sig, msg, pk_seed, adrs, out, out_len))
        return 0;

    // One type change is enough for the whole climb, as only height and index vary from here on.
    af->set_type_and_clear(adrs, SLH_ADRS_TYPE_TREE);
    for (uint32_t k = 0; k < hp; k++) {
        const uint8_t *auth;
        if (!PACKET_get_bytes(sig, &auth, n))
            return 0;
        af->set_tree_height(adrs, k + 1);
        // An odd index means the running node is the right child, so the sibling is hashed first.
        // With idx = 5 the sides are right, left, right, and the parent indices are 2, 1, 0.
        // Swapping the operands would give a different root.
        if ((idx & 1) != 0) {
            idx = (idx - 1) >> 1;
            af->set_tree_index(adrs, idx);
            // Reading and writing out in one call works because the H routines absorb both inputs
            // before they produce output.
            if (!hf->H(ctx, pk_seed, adrs, auth, out, out, out_len))
                return 0;
        } else {
            idx >>= 1;
            af->set_tree_index(adrs, idx);
            if (!hf->H(ctx, pk_seed, adrs, out, auth, out, out_len))
                return 0;
        }
    }
    return 1;
}

// Signs msg with the bottom tree, then signs each tree's root with the tree above it, d signatures
// in all. msg must be n bytes long. idx_tree and idx_leaf select the bottom tree and its leaf.
int slh_ht_sign(SLH_DSA_HASH_CTX *ctx, const uint8_t *msg, const uint8_t *sk_seed,
                const uint8_t *pk_seed, uint64_t idx_tree, uint32_t idx_leaf, SLH_OUT *out)
{
    const SLH_DSA_KEY *key = ctx->key;
    const SLH_ADRS_FUNC *af = key->adrs_func;
    const size_t n = static_cast<size_t>(key->params->n);
    const uint32_t hp = static_cast<uint32_t>(key->params->hp);
    const uint32_t d = static_cast<uint32_t>(key->params->d);
    const uint64_t leaf_mask = (uint64_t{1} << hp) - 1;
    SLH_ADRS adrs;
    uint8_t root[SLH_DSA_MAX_N];
    int ok = 1;

    af->zero(adrs);
    std::memcpy(root, msg, n);
    for (uint32_t j = 0; ok && j < d; j++) {
        af->set_layer_address(adrs, j);
        af->set_tree_address(adrs, idx_tree);
        // Remembers where this layer's signature begins, so that it can be read back from the
        // output buffer below.
        const size_t start = out->pos;
        ok = slh_xmss_sign(ctx, root, sk_seed, idx_leaf, pk_seed, adrs, out);
        // The next layer needs this tree's root, which is recovered from the signature just
        // written instead of building the whole tree again. The top layer has nothing above it to
        // sign, so the step is skipped there.
        if (ok && j < d - 1) {
            PACKET xmss_sig;
            ok = out->pos >= start && PACKET_buf_init(&xmss_sig, out->buf + start, out->pos - start)
                 && slh_xmss_pk_from_sig(ctx, idx_leaf, &xmss_sig, root, pk_seed, adrs, root,
                                         sizeof(root));
        }
        // The low hp bits of the tree index are the leaf in the layer above, and the rest is the
        // tree. With hp = 9 and idx_tree = 1027 the next leaf is 3 and the next tree is 2. The
        // leaf must be taken before the shift.
        idx_leaf = static_cast<uint32_t>(idx_tree & leaf_mask);
        idx_tree >>= hp;
    }
    TESSARN_wipe(root, sizeof(root));
    return ok;
}

// Follows the same layers as slh_ht_sign, but each root comes from the signature in sig, which is
// consumed layer by layer. A malformed or short signature and a wrong root both return 0.
int slh_ht_verify(SLH_DSA_HASH_CTX *ctx, const uint8_t *msg, PACKET *sig, const uint8_t *pk_seed,
                  uint64_t idx_tree, uint32_t idx_leaf, const uint8_t *pk_root)
{
    const SLH_DSA_KEY *key = ctx->key;
    const SLH_ADRS_FUNC *af = key->adrs_func;
    const size_t n = static_cast<size_t>(key->params->n);
    const uint32_t hp = static_cast<uint32_t>(key->params->hp);
    const uint32_t d = static_cast<uint32_t>(key->params->d);
    const uint64_t leaf_mask = (uint64_t{1} << hp) - 1;
    SLH_ADRS adrs;
    uint8_t node[SLH_DSA_MAX_N];
    int ok = 1;

    af->zero(adrs);
    std::memcpy(node, msg, n);
    for (uint32_t j = 0; ok && j < d; j++) {
        af->set_layer_address(adrs, j);
        af->set_tree_address(adrs, idx_tree);
        // node is both the message signed by this layer and the place for its root, which then
        // becomes the message of the next.
        ok = slh_xmss_pk_from_sig(ctx, idx_leaf, sig, node, pk_seed, adrs, node, sizeof(node));
        idx_leaf = static_cast<uint32_t>(idx_tree & leaf_mask);
        idx_tree >>= hp;
    }
    // Only the top root is compared: a wrong value in a lower layer changes the message that the
    // next layer's chains are completed from. Both operands are public, so memcmp need not run in
    // constant time.
    ok = ok && std::memcmp(node, pk_root, n) == 0;
    TESSARN_wipe(node, sizeof(node));
    return ok;
}
