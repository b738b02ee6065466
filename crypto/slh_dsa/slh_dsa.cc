// SLH-DSA key generation, the pairwise check, the pure message encoding
// with a context string, and the internal signing and verification.

#include <cstring>

#include "slh_dsa_local.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"
#include "tessarn/rand.h"

namespace {

// Creates SLH-DSA keys, checks them, and signs and verifies messages with them. A signature is
// built in order into the caller's buffer: the randomiser R, a FORS signature of the message
// digest, then a hypertree signature of the FORS public key. Verification walks the same parts and
// ends at the stored root. The key's priv array holds four n-byte parts, namely secret seed, PRF
// key, public seed and root, and pub points at the third. Messages are first encoded with their
// context string, in this many stack bytes if they fit.
constexpr size_t kMsgBufSize = 1024;

inline size_t n_of(const SLH_DSA_KEY *key)
{
    return static_cast<size_t>(key->params->n);
}

// Big-endian number of len bytes (at most 8) off the cursor.
int get_be(PACKET *pkt, size_t len, uint64_t *out)
{
    const unsigned char *p;
    if (!PACKET_get_bytes(pkt, &p, len))
        return 0;
    // Earlier bytes move up as later ones come in: 0x01 then 0x02 gives 0x0102.
    uint64_t v = 0;
    for (size_t i = 0; i < len; i++)
        v = (v << 8) | p[i];
    *out = v;
    return 1;
}

// Undoes slh_msg_encode, telling the three cases apart by pointer: the stack buffer is wiped
// whole, a heap copy is cleared and freed, and the caller's own message is left alone.
void release_msg(const uint8_t *m, size_t m_len, const uint8_t *msg, uint8_t *buf)
{
    if (m == buf)
        TESSARN_wipe(buf, kMsgBufSize);
    else if (m != msg)
        TSRN_clear_free(const_cast<uint8_t *>(m), m_len);
}

inline size_t md_len_of(const SLH_DSA_PARAMS *params)
{
    // FORS uses k indices of a bits each, rounded up to whole bytes: k = 33 and a = 6 make 198
    // bits, hence 25 bytes.
    return (static_cast<size_t>(params->k) * params->a + 7) / 8;
}

// digest = H_msg(R, PK.seed, PK.root, M'), split into md (FORS) and the
// tree and leaf indices; adrs becomes the FORS address of that key pair.
int digest_message(SLH_DSA_HASH_CTX *ctx, const uint8_t *r, const uint8_t *msg, size_t msg_len,
                   uint8_t digest[SLH_MAX_M], const uint8_t **md, uint64_t *idx_tree,
                   uint32_t *idx_leaf, uint8_t *adrs)
{
    const SLH_DSA_KEY *key = ctx->key;
    const SLH_ADRS_FUNC *af = key->adrs_func;
    const size_t n = n_of(key);
    PACKET dpkt;

    // On success md points into digest rather than at a copy, so the caller must keep digest
    // intact while it uses md.
    if (!key->hash_func->H_MSG(ctx, r, key->pub, key->pub + n, msg, msg_len, digest, SLH_MAX_M)
        || !PACKET_buf_init(&dpkt, digest, static_cast<size_t>(key->params->m))
        || !PACKET_get_bytes(&dpkt, md, md_len_of(key->params))
        || !slh_get_tree_and_leaf_index(&dpkt, key->params, idx_tree, idx_leaf))
        return 0;
    af->zero(adrs);
    af->set_tree_address(adrs, *idx_tree);
    // Setting the type also zeroes the key pair field, so the key pair has to be written after it.
    af->set_type_and_clear(adrs, SLH_ADRS_TYPE_FORS_TREE);
    af->set_keypair_address(adrs, *idx_leaf);
    return 1;
}

} // namespace

int slh_get_tree_and_leaf_index(PACKET *digest, const SLH_DSA_PARAMS *params, uint64_t *idx_tree,
                                uint32_t *idx_leaf)
{
    // Both widths must be from 1 to 64, as a width of 0 would shift by 64 below. With h = 63 and
    // hp = 9, the tree index takes 54 bits from 7 bytes and the leaf index 9 bits from 2 bytes,
    // masked with 0x1ff.
    const uint32_t tree_bits = static_cast<uint32_t>(params->h - params->hp);
    const uint32_t leaf_bits = static_cast<uint32_t>(params->hp);
    uint64_t tree, leaf;

    if (!get_be(digest, (tree_bits + 7) / 8, &tree) || !get_be(digest, (leaf_bits + 7) / 8, &leaf))
        return 0;
    // h - hp is 64 for the 256f sets: the mask keeps all bits then.
    *idx_tree = tree & (~uint64_t{0} >> (64 - tree_bits));
    *idx_leaf = static_cast<uint32_t>(leaf & (~uint64_t{0} >> (64 - leaf_bits)));
    return 1;
}

// Builds the root of the topmost tree, layer d - 1 at tree address 0, from the secret seed. With
// verify unset it is written into key->priv; otherwise it goes to a local buffer and is compared
// with the stored root, and the key isn't changed. ctx must belong to the same key.
int slh_dsa_compute_pk_root(SLH_DSA_HASH_CTX *ctx, SLH_DSA_KEY *key, int verify)
{
    const SLH_DSA_KEY *k = ctx->key;
    const size_t n = n_of(k);
    const uint8_t *sk_seed = k->priv;
    const uint8_t *pk_seed = k->priv + 2 * n;
    SLH_ADRS adrs;
    uint8_t root[SLH_DSA_MAX_N];

    k->adrs_func->zero(adrs);
    k->adrs_func->set_layer_address(adrs, static_cast<uint32_t>(k->params->d - 1));
    if (!verify)
        return slh_xmss_node(ctx, sk_seed, 0, static_cast<uint32_t>(k->params->hp), pk_seed, adrs,
                             key->priv + 3 * n, n);
    int ok = slh_xmss_node(ctx, sk_seed, 0, static_cast<uint32_t>(k->params->hp), pk_seed, adrs,
                           root, sizeof(root))
             && std::memcmp(root, key->priv + 3 * n, n) == 0;
    TESSARN_wipe(root, sizeof(root));
    return ok;
}

int tsrn_slh_dsa_generate_key(SLH_DSA_HASH_CTX *ctx, SLH_DSA_KEY *key, TSRN_LIB_CTX *libctx,
                              const uint8_t *entropy, size_t entropy_len)
{
    if (ctx == nullptr || key == nullptr) {
        ERR_raise(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // The root computation reads its seeds through ctx->key but writes through key, so the two
    // must be one object.
    if (ctx->key != key) {
        ERR_raise_data(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT,
                       "hash context made for another key");
        return 0;
    }
    const size_t n = n_of(key);
    const size_t sec_len = 2 * n;
    const uint8_t *pk_seed = key->priv + 2 * n;

    // Entropy must be exactly 3 * n bytes, for the two secrets and the public seed. A null pointer
    // or a zero length means random generation instead. This error leaves the key as it was.
    if (entropy != nullptr && entropy_len != 0 && entropy_len != 3 * n) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_SEED_LENGTH,
                       "%s: entropy of %zu bytes, expected %zu", key->params->name, entropy_len,
                       3 * n);
        return 0;
    }
    if (entropy != nullptr && entropy_len != 0) {
        // The root isn't part of the entropy; it is derived below from these three parts.
        std::memcpy(key->priv, entropy, 3 * n);
    } else if (RAND_priv_bytes_ex(libctx, key->priv, sec_len, 0) <= 0
               || RAND_bytes_ex(libctx, key->priv + sec_len, n, 0) <= 0) {
        goto err;
    }
    // The public seed has to be set in the hash context first, because the root is computed with
    // hashes that depend on it.
    if (!slh_hash_ctx_set_pk_seed(ctx, pk_seed, n) || !slh_dsa_compute_pk_root(ctx, key, 0))
        goto err;
    // pub is a view into the key's own priv array, not a separate allocation, so seed and root are
    // found at pub and pub + n.
    key->pub = key->priv + 2 * n;
    key->has_priv = 1;
    return 1;
err:
    // A failed generation leaves no usable key: the pointer, the flag and the whole private array
    // are reset.
    key->pub = nullptr;
    key->has_priv = 0;
    TESSARN_wipe(key->priv, sizeof(key->priv));
    return 0;
}

int tsrn_slh_dsa_key_pairwise_check(const SLH_DSA_KEY *key)
{
    if (key == nullptr || key->pub == nullptr || !key->has_priv)
        return 0;
    SLH_DSA_HASH_CTX *ctx = tsrn_slh_dsa_hash_ctx_new(key);
    if (ctx == nullptr)
        return 0;
    // The cast is needed for the shared signature only; with verify set to 1 the function doesn't
    // write to the key.
    int ok = slh_dsa_compute_pk_root(ctx, const_cast<SLH_DSA_KEY *>(key), 1);
    tsrn_slh_dsa_hash_ctx_free(ctx);
    return ok;
}

// Returns the message to be signed: msg itself without encoding, otherwise a zero byte, the
// context length, the context and the message. The result may be msg, buf or a heap block, and
// callers hand it to release_msg. Null signals failure.
const uint8_t *slh_msg_encode(const uint8_t *msg, size_t msg_len, const uint8_t *ctx,
                              size_t ctx_len, int encode, uint8_t *buf, size_t buf_size,
                              size_t *out_len)
{
    if (!encode) {
        *out_len = msg_len;
        return msg;
    }
    if (ctx_len > SLH_DSA_MAX_CONTEXT_STRING_LEN) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_LENGTH_TOO_LARGE,
                       "context string of %zu bytes, at most %d", ctx_len,
                       SLH_DSA_MAX_CONTEXT_STRING_LEN);
        return nullptr;
    }
    const size_t len = msg_len + ctx_len + 2;
    // The context length is already bounded, so the sum can wrap around only once and then comes
    // out smaller than msg_len.
    if (len < msg_len) {
        ERR_raise(ERR_LIB_PROV, PROV_R_LENGTH_TOO_LARGE);
        return nullptr;
    }
    uint8_t *m = buf;
    // With a 1024-byte buffer, a message of 1021 bytes and a 1-byte context fill it exactly; one
    // byte more goes to the heap.
    if (len > buf_size && (m = static_cast<uint8_t *>(TSRN_malloc(len))) == nullptr)
        return nullptr;
    m[0] = 0;
    m[1] = static_cast<uint8_t>(ctx_len);
    if (ctx_len != 0)
        std::memcpy(m + 2, ctx, ctx_len);
    if (msg_len != 0)
        std::memcpy(m + 2 + ctx_len, msg, msg_len);
    *out_len = len;
    return m;
}

int tsrn_slh_dsa_sign(SLH_DSA_HASH_CTX *slh_ctx, const uint8_t *msg, size_t msg_len,
                      const uint8_t *ctx, size_t ctx_len, const uint8_t *add_rand, int encode,
                      unsigned char *sig, size_t *siglen, size_t sigsize)
{
    if (slh_ctx == nullptr || siglen == nullptr || (msg == nullptr && msg_len != 0)
        || (ctx == nullptr && ctx_len != 0 && encode)) {
        ERR_raise(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // A null sig asks for the size only, so this answers before any message is encoded.
    if (sig == nullptr)
        return slh_sign_internal(slh_ctx, nullptr, 0, nullptr, siglen, 0, nullptr);
    uint8_t buf[kMsgBufSize];
    size_t m_len = 0;
    const uint8_t *m = slh_msg_encode(msg, msg_len, ctx, ctx_len, encode, buf, sizeof(buf), &m_len);
    if (m == nullptr)
        return 0;
    int ok = slh_sign_internal(slh_ctx, m, m_len, sig, siglen, sigsize, add_rand);
    release_msg(m, m_len, msg, buf);
    return ok;
}

int tsrn_slh_dsa_verify(SLH_DSA_HASH_CTX *slh_ctx, const uint8_t *msg, size_t msg_len,
                        const uint8_t *ctx, size_t ctx_len, int encode, const uint8_t *sig,
                        size_t sig_len)
{
    if (slh_ctx == nullptr || (msg == nullptr && msg_len != 0)
        || (ctx == nullptr && ctx_len != 0 && encode) || (sig == nullptr && sig_len != 0)) {
        ERR_raise(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    uint8_t buf[kMsgBufSize];
    size_t m_len = 0;
    const uint8_t *m = slh_msg_encode(msg, msg_len, ctx, ctx_len, encode, buf, sizeof(buf), &m_len);
    if (m == nullptr)
        return 0;
    int ok = slh_verify_internal(slh_ctx, m, m_len, sig, sig_len);
    release_msg(m, m_len, msg, buf);
    return ok;
}

// With a null sig it just reports the length. Otherwise *sig_len is written only on success, and a
// failure after signing has begun wipes the signature area.
int slh_sign_internal(SLH_DSA_HASH_CTX *ctx, const uint8_t *msg, size_t msg_len, uint8_t *sig,
                      size_t *sig_len, size_t sig_size, const uint8_t *opt_rand)
{
    const SLH_DSA_KEY *key = ctx->key;
    const size_t n = n_of(key);
    const size_t need = static_cast<size_t>(key->params->sig_len);
    const size_t md_len = md_len_of(key->params);

    if (sig == nullptr) {
        *sig_len = need;
        return 1;
    }
    if (sig_size < need) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_SIGNATURE_SIZE,
                       "is %zu, should be at least %zu", sig_size, need);
        return 0;
    }
    if (!key->has_priv || key->pub == nullptr || ctx->seeded == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_KEY);
        return 0;
    }
    const uint8_t *sk_seed = key->priv;
    const uint8_t *pk_seed = key->pub;
    uint8_t digest[SLH_MAX_M];
    uint8_t pk_fors[SLH_DSA_MAX_N];
    SLH_ADRS adrs;
    SLH_OUT out;
    PACKET fors_sig;
    const uint8_t *md = nullptr;
    uint64_t idx_tree = 0;
    uint32_t idx_leaf = 0;

    // PRF_MSG, FORS and the hypertree append through this one cursor, so their calls must stay in
    // signature order.
    slh_out_init(&out, sig, need);
    // R = PRF_msg(SK.prf, opt_rand, M'): the first n signature bytes.
    int ok = key->hash_func->PRF_MSG(ctx, key->priv + n, opt_rand != nullptr ? opt_rand : pk_seed,
                                     msg, msg_len, &out)
             && digest_message(ctx, sig, msg, msg_len, digest, &md, &idx_tree, &idx_leaf, adrs);
    // After R has been written, the position marks where the FORS part starts.
    const size_t fors_start = out.pos;
    // The FORS public key is recomputed from the signature bytes just written, since it is what
    // the hypertree signs. The last test makes sure the parts add up to exactly the expected
    // length.
    ok = ok && slh_fors_sign(ctx, md, md_len, sk_seed, pk_seed, adrs, &out)
         && PACKET_buf_init(&fors_sig, sig + fors_start, out.pos - fors_start)
         && slh_fors_pk_from_sig(ctx, &fors_sig, md, md_len, pk_seed, adrs, pk_fors,
                                 sizeof(pk_fors))
         && slh_ht_sign(ctx, pk_fors, sk_seed, pk_seed, idx_tree, idx_leaf, &out)
         && out.pos == need;
    // Only now can digest go, because md points into it.
    TESSARN_wipe(digest, sizeof(digest));
    TESSARN_wipe(pk_fors, sizeof(pk_fors));
    if (!ok) {
        TESSARN_wipe(sig, need);
        return 0;
    }
    *sig_len = need;
    return 1;
}

int slh_verify_internal(SLH_DSA_HASH_CTX *ctx, const uint8_t *msg, size_t msg_len,
                        const uint8_t *sig, size_t sig_len)
{
    const SLH_DSA_KEY *key = ctx->key;
    const size_t n = n_of(key);

    if (key->pub == nullptr || ctx->seeded == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_KEY);
        return 0;
    }
    // The exact length is required before anything is read, which also makes the n-byte skip below
    // valid. A mismatch returns 0 without raising an error.
    if (sig_len != static_cast<size_t>(key->params->sig_len))
        return 0;
    uint8_t digest[SLH_MAX_M];
    uint8_t pk_fors[SLH_DSA_MAX_N];
    SLH_ADRS adrs;
    PACKET spkt;
    const uint8_t *md = nullptr;
    uint64_t idx_tree = 0;
    uint32_t idx_leaf = 0;

    // R is the first n bytes; the FORS and hypertree signatures follow.
    int ok = PACKET_buf_init(&spkt, sig + n, sig_len - n)
             && digest_message(ctx, sig, msg, msg_len, digest, &md, &idx_tree, &idx_leaf, adrs)
             && slh_fors_pk_from_sig(ctx, &spkt, md, md_len_of(key->params), key->pub, adrs,
                                     pk_fors, sizeof(pk_fors))
             && slh_ht_verify(ctx, pk_fors, &spkt, key->pub, idx_tree, idx_leaf, key->pub + n)
             && PACKET_remaining(&spkt) == 0;
    TESSARN_wipe(digest, sizeof(digest));
    TESSARN_wipe(pk_fors, sizeof(pk_fors));
    return ok;
}
