// FORS few-time signatures: k Merkle trees of height a over secret leaves,
// side by side in one tree-index space; their roots hash to the public key
// that the hypertree signs.

#include <cstring>

#include "slh_dsa_local.h"
#include "tessarn/crypto.h"

namespace {

// Cuts the message digest into k indices, one per tree, then either reveals the chosen secret
// leaves with their sibling paths or climbs from such leaves back to the roots. Signing and
// verification share the index split and one numbering, in which tree i owns leaves i * 2^a
// onwards. Only tree height and tree index are written to the caller's adrs, so its layer, tree,
// type and key pair must be set beforehand. The array bound is the largest k in the parameter
// table.
constexpr size_t kMaxTrees = 35;

// The k a-bit indices of md, most significant bits first.
void fors_indices(const uint8_t *md, uint32_t a, uint32_t k, uint32_t *indices)
{
    uint32_t acc = 0, bits = 0;
    size_t in = 0;
    const uint32_t mask = (1u << a) - 1;
    for (uint32_t i = 0; i < k; i++) {
        while (bits < a) {
            // Reads as many bytes as needed without checking, so callers test md_len first. With a
            // = 12, bytes AB CD EF give 0xABC, leaving 4 bits over, then 0xDEF. Used bits stay in
            // acc and the mask drops them.
            acc = (acc << 8) | md[in++];
            bits += 8;
        }
        bits -= a;
        indices[i] = (acc >> bits) & mask;
    }
}

// The secret leaf value of tree-index x.
int fors_sk(SLH_DSA_HASH_CTX *ctx, const uint8_t *sk_seed, const uint8_t *pk_seed,
            const uint8_t *adrs, uint32_t x, uint8_t *out, size_t out_len)
{
    const SLH_ADRS_FUNC *af = ctx->key->adrs_func;
    SLH_ADRS sk_adrs;

    // Works on a separate address, so the caller's adrs keeps its type while the PRF gets its own.
    slh_adrs_for_keypair(af, sk_adrs, adrs, SLH_ADRS_TYPE_FORS_PRF);
    af->set_tree_index(sk_adrs, x);
    return ctx->key->hash_func->PRF(ctx, pk_seed, sk_seed, sk_adrs, out, out_len);
}

} // namespace

int slh_fors_node(SLH_DSA_HASH_CTX *ctx, const uint8_t *sk_seed, const uint8_t *pk_seed,
                  uint8_t *adrs, uint32_t i, uint32_t z, uint8_t *out, size_t out_len)
{
    const SLH_DSA_KEY *key = ctx->key;
    const SLH_ADRS_FUNC *af = key->adrs_func;
    const SLH_HASH_FUNC *hf = key->hash_func;
    const size_t n = static_cast<size_t>(key->params->n);
    uint8_t lnode[SLH_DSA_MAX_N], rnode[SLH_DSA_MAX_N];
    int ok;

    if (z == 0) {
        // A leaf is the hash of its secret value, which exists only in lnode and is wiped whether
        // or not the hash succeeds.
        ok = fors_sk(ctx, sk_seed, pk_seed, adrs, i, lnode, sizeof(lnode));
        if (ok) {
            af->set_tree_height(adrs, 0);
            af->set_tree_index(adrs, i);
            ok = hf->F(ctx, pk_seed, adrs, lnode, n, out, out_len);
        }
        TESSARN_wipe(lnode, sizeof(lnode));
        return ok;
    }
    // Node i at height z has children 2i and 2i + 1 one level down, so a call computes the whole
    // subtree of 2^z leaves.
    ok = slh_fors_node(ctx, sk_seed, pk_seed, adrs, 2 * i, z - 1, lnode, sizeof(lnode))
         && slh_fors_node(ctx, sk_seed, pk_seed, adrs, 2 * i + 1, z - 1, rnode, sizeof(rnode));
    if (ok) {
        // Set only after both recursive calls, because they overwrite the same two fields of adrs.
        af->set_tree_height(adrs, z);
        af->set_tree_index(adrs, i);
        ok = hf->H(ctx, pk_seed, adrs, lnode, rnode, out, out_len);
    }
    TESSARN_wipe(lnode, sizeof(lnode));
    TESSARN_wipe(rnode, sizeof(rnode));
    return ok;
}

int slh_fors_sign(SLH_DSA_HASH_CTX *ctx, const uint8_t *md, size_t md_len,
                  const uint8_t *sk_seed, const uint8_t *pk_seed, uint8_t *adrs, SLH_OUT *out)
{
    const SLH_DSA_PARAMS *prms = ctx->key->params;
    const size_t n = static_cast<size_t>(prms->n);
    const uint32_t a = static_cast<uint32_t>(prms->a);
    const uint32_t k = static_cast<uint32_t>(prms->k);
    uint32_t indices[kMaxTrees];
    int ok = 1;

    if (md_len < (static_cast<size_t>(k) * a + 7) / 8)
        return 0;
    fors_indices(md, a, k, indices);
    for (uint32_t i = 0; ok && i < k; i++) {
        const uint32_t base = i << a;
        uint8_t *p = slh_out_reserve(out, n);
        ok = p != nullptr && fors_sk(ctx, sk_seed, pk_seed, adrs, base + indices[i], p, n);
        for (uint32_t j = 0; ok && j < a; j++) {
            // Flipping the low bit of the index at height j names the sibling. With a = 12, tree 2
            // and index 5, the secret is leaf 8197 and the siblings start with 8196 at height 0
            // and 4096 + 3 = 4099 at height 1.
            const uint32_t s = (indices[i] >> j) ^ 1;
            p = slh_out_reserve(out, n);
            ok = p != nullptr
                 && slh_fors_node(ctx, sk_seed, pk_seed, adrs, (i << (a - j)) + s, j, p, n);
        }
    }
    TESSARN_wipe(indices, sizeof(indices));
    return ok;
}

int slh_fors_pk_from_sig(SLH_DSA_HASH_CTX *ctx, PACKET *sig, const uint8_t *md, size_t md_len,
                         const uint8_t *pk_seed, uint8_t *adrs, uint8_t *out, size_t out_len)
{
    const SLH_DSA_KEY *key = ctx->key;
    const SLH_ADRS_FUNC *af = key->adrs_func;
    const SLH_HASH_FUNC *hf = key->hash_func;
    const SLH_DSA_PARAMS *prms = key->params;
    const size_t n = static_cast<size_t>(prms->n);
    const uint32_t a = static_cast<uint32_t>(prms->a);
    const uint32_t k = static_cast<uint32_t>(prms->k);
    uint32_t indices[kMaxTrees];
    uint8_t roots[SLH_FORS_ROOTS_MAX];
    SLH_ADRS pk_adrs;
    SLH_OUT rpkt;
    int ok = 1;

    if (md_len < (static_cast<size_t>(k) * a + 7) / 8)
        return 0;
    fors_indices(md, a, k, indices);
    slh_out_init(&rpkt, roots, sizeof(roots));
    for (uint32_t i = 0; ok && i < k; i++) {
        const uint8_t *value;
        // Each root is built in place in its slot, so the k roots end up contiguous and rpkt.pos
        // equals k * n for the final hash.
        uint8_t *node = slh_out_reserve(&rpkt, n);
        uint32_t t = (i << a) + indices[i];
        af->set_tree_height(adrs, 0);
        af->set_tree_index(adrs, t);
        ok = node != nullptr && PACKET_get_bytes(sig, &value, n)
             && hf->F(ctx, pk_seed, adrs, value, n, node, n);
        for (uint32_t j = 0; ok && j < a; j++) {
            const uint8_t *auth;
            if (!PACKET_get_bytes(sig, &auth, n)) {
                ok = 0;
                break;
            }
            af->set_tree_height(adrs, j + 1);
            // An odd position makes the node a right child, so the sibling goes first. Both
            // branches halve t: leaf 8197 becomes 4098, and after 12 levels 2, the tree's own
            // number.
            if (((indices[i] >> j) & 1) != 0) {
                t = (t - 1) >> 1;
                af->set_tree_index(adrs, t);
                ok = hf->H(ctx, pk_seed, adrs, auth, node, node, n);
            } else {
                t >>= 1;
                af->set_tree_index(adrs, t);
                ok = hf->H(ctx, pk_seed, adrs, node, auth, node, n);
            }
        }
    }
    if (ok) {
        slh_adrs_for_keypair(af, pk_adrs, adrs, SLH_ADRS_TYPE_FORS_ROOTS);
        // The result is only a candidate public key: a return of 1 means it was computed, not that
        // the signature matched.
        ok = hf->T(ctx, pk_seed, pk_adrs, roots, rpkt.pos, out, out_len);
    }
    TESSARN_wipe(roots, sizeof(roots));
    return ok;
}
