// SLH-DSA signing and verification: round trips for every fast set and one
// small set, the pure encoding with a context string, refusals, and the
// index handling (leaf 0 and the last leaf of a layer, the full 64-bit tree
// index of the 256f sets).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "slh_dsa_test_util.h"
#include "tessarn/proverr.h"

using namespace slhdsa_test;

namespace {

class SlhDsaRoundTrip : public ::testing::TestWithParam<std::string> {};

// "SLH-DSA-SHA2-128f" -> "SHA2_128f".
std::string set_test_name(const ::testing::TestParamInfo<std::string> &info)
{
    std::string s = info.param.substr(8);
    std::replace(s.begin(), s.end(), '-', '_');
    return s;
}

// Every fast set and one small set; the other small sets sign in the
// optimised build only.
INSTANTIATE_TEST_SUITE_P(Sets, SlhDsaRoundTrip,
                         ::testing::Values("SLH-DSA-SHA2-128f", "SLH-DSA-SHAKE-128f",
                                           "SLH-DSA-SHA2-192f", "SLH-DSA-SHAKE-192f",
                                           "SLH-DSA-SHA2-256f", "SLH-DSA-SHAKE-256f",
                                           "SLH-DSA-SHA2-128s"),
                         set_test_name);

class SlhDsaRoundTripSlow : public SlhDsaRoundTrip {};
INSTANTIATE_TEST_SUITE_P(Sets, SlhDsaRoundTripSlow,
                         ::testing::Values("SLH-DSA-SHAKE-128s", "SLH-DSA-SHA2-192s",
                                           "SLH-DSA-SHAKE-192s", "SLH-DSA-SHA2-256s",
                                           "SLH-DSA-SHAKE-256s"),
                         set_test_name);

// With repeat, also checks that deterministic signing repeats itself (the
// slow sets leave that third signature out).
void round_trip(const std::string &set, bool repeat)
{
    Key k = gen_key(set);
    const size_t n = tsrn_slh_dsa_key_get_n(k.get());
    const Bytes msg = {'a', 'b', 'c'}, ctx = {'x'};
    const Bytes sig = sign(k.get(), msg, ctx);
    if (repeat) {
        EXPECT_EQ(sign(k.get(), msg, ctx), sig);
    }
    EXPECT_EQ(verify(k.get(), msg, sig, ctx), 1);

    const Bytes rnd(n, 0x5a);
    const Bytes rsig = sign(k.get(), msg, ctx, rnd.data());
    EXPECT_NE(rsig, sig);
    EXPECT_EQ(verify(k.get(), msg, rsig, ctx), 1);

    // A public-only copy verifies.
    Key pub(tsrn_slh_dsa_key_dup(k.get(), SLH_DSA_SELECT_PUBLIC));
    EXPECT_EQ(verify(pub.get(), msg, sig, ctx), 1);

    // Changed message, context, or any part of the signature: a plain 0.
    EXPECT_EQ(verify(k.get(), {'a', 'b', 'd'}, sig, ctx), 0);
    EXPECT_EQ(verify(k.get(), msg, sig, {'y'}), 0);
    const size_t fors_end = n + static_cast<size_t>(k->params->k) * (k->params->a + 1) * n;
    for (size_t pos : {size_t{0}, n, fors_end - 1, fors_end, sig.size() - 1}) {
        Bytes bad = sig;
        bad[pos] ^= 1;
        EXPECT_EQ(verify(k.get(), msg, bad, ctx), 0) << pos;
    }
    Bytes shorter(sig.begin(), sig.end() - 1), longer = sig;
    longer.push_back(0);
    EXPECT_EQ(verify(k.get(), msg, shorter, ctx), 0);
    EXPECT_EQ(verify(k.get(), msg, longer, ctx), 0);
    EXPECT_TRUE(no_error());
}

TEST_P(SlhDsaRoundTrip, SignAndVerify)
{
    round_trip(GetParam(), true);
}

TEST_P(SlhDsaRoundTripSlow, SLOW_SignAndVerify)
{
    round_trip(GetParam(), false);
}

TEST(SlhDsaSign, MessageEncodingWithContext)
{
    Key k = gen_key("SLH-DSA-SHAKE-128f");
    const size_t sig_len = tsrn_slh_dsa_key_get_sig_len(k.get());
    Bytes ctx(255);
    for (size_t i = 0; i < ctx.size(); i++)
        ctx[i] = static_cast<uint8_t>(i);

    // M' = 0 || len(ctx) || ctx || M, on the stack buffer and (beyond 1024
    // bytes) on the heap.
    for (size_t msg_len : {size_t{0}, size_t{10}, size_t{1024 - 2 - 255}, size_t{2000}}) {
        SCOPED_TRACE(msg_len);
        const Bytes msg(msg_len, 0xab);
        Bytes encoded = {0, static_cast<uint8_t>(ctx.size())};
        encoded.insert(encoded.end(), ctx.begin(), ctx.end());
        encoded.insert(encoded.end(), msg.begin(), msg.end());
        const Bytes sig = sign(k.get(), msg, ctx);
        EXPECT_EQ(sign(k.get(), encoded, {}, nullptr, 0), sig);
        EXPECT_EQ(verify(k.get(), encoded, sig, {}, 0), 1);
        EXPECT_EQ(verify(k.get(), msg, sig, ctx), 1);
    }

    // Where M' goes: the message itself, the caller's buffer, or the heap.
    uint8_t buf[1024];
    const Bytes msg(1024 - 2 - 10, 1);
    size_t len = 0;
    EXPECT_EQ(slh_msg_encode(msg.data(), msg.size(), ctx.data(), 10, 0, buf, sizeof(buf), &len),
              msg.data());
    EXPECT_EQ(len, msg.size());
    EXPECT_EQ(slh_msg_encode(msg.data(), msg.size(), ctx.data(), 10, 1, buf, sizeof(buf), &len),
              buf);
    EXPECT_EQ(len, 1024u);
    const uint8_t *heap =
        slh_msg_encode(msg.data(), msg.size(), ctx.data(), 11, 1, buf, sizeof(buf), &len);
    ASSERT_NE(heap, nullptr);
    EXPECT_NE(heap, buf);
    EXPECT_EQ(len, 1025u);
    EXPECT_EQ(heap[1], 11);
    TSRN_free(const_cast<uint8_t *>(heap));

    // A 256-byte context is refused (nothing written); without encoding
    // the context is ignored.
    const Bytes long_ctx(256, 1), m = {1, 2, 3};
    Ctx c = new_ctx(k.get());
    Bytes out(sig_len, 0xee);
    size_t out_len = 0;
    EXPECT_EQ(tsrn_slh_dsa_sign(c.get(), m.data(), m.size(), long_ctx.data(), long_ctx.size(),
                                nullptr, 1, out.data(), &out_len, out.size()),
              0);
    EXPECT_TRUE(one_error(ERR_LIB_PROV, PROV_R_LENGTH_TOO_LARGE));
    EXPECT_EQ(out, Bytes(sig_len, 0xee));
    EXPECT_EQ(tsrn_slh_dsa_verify(c.get(), m.data(), m.size(), long_ctx.data(), long_ctx.size(), 1,
                                  out.data(), out.size()),
              0);
    EXPECT_TRUE(one_error(ERR_LIB_PROV, PROV_R_LENGTH_TOO_LARGE));
    const Bytes plain = sign(k.get(), m, {}, nullptr, 0);
    EXPECT_EQ(sign(k.get(), m, long_ctx, nullptr, 0), plain);
    EXPECT_EQ(verify(k.get(), m, plain, long_ctx, 0), 1);
}

TEST(SlhDsaSign, Refusals)
{
    Key k = gen_key("SLH-DSA-SHA2-128f");
    Key pub(tsrn_slh_dsa_key_dup(k.get(), SLH_DSA_SELECT_PUBLIC));
    const size_t sig_len = tsrn_slh_dsa_key_get_sig_len(k.get());
    const Bytes m = {1, 2, 3};
    size_t len = 0;

    // The size query works for a public-only key.
    Ctx cp = new_ctx(pub.get());
    EXPECT_EQ(tsrn_slh_dsa_sign(cp.get(), m.data(), m.size(), nullptr, 0, nullptr, 1, nullptr,
                                &len, 0),
              1);
    EXPECT_EQ(len, sig_len);

    struct Case {
        const char *what;
        const SLH_DSA_KEY *key;
        size_t capacity;
        int reason;
    };
    const Case cases[] = {
        {"public-only key", pub.get(), sig_len, PROV_R_MISSING_KEY},
        {"buffer one byte short", k.get(), sig_len - 1, PROV_R_INVALID_SIGNATURE_SIZE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Ctx ctx = new_ctx(c.key);
        Bytes out(sig_len, 0xee);
        len = 7;
        EXPECT_EQ(tsrn_slh_dsa_sign(ctx.get(), m.data(), m.size(), nullptr, 0, nullptr, 1,
                                    out.data(), &len, c.capacity),
                  0);
        EXPECT_TRUE(one_error(ERR_LIB_PROV, c.reason));
        EXPECT_EQ(out, Bytes(sig_len, 0xee));
        EXPECT_EQ(len, 7u);
    }

    // Verifying with a key that holds nothing.
    Key empty = new_key("SLH-DSA-SHA2-128f");
    EXPECT_EQ(verify(empty.get(), m, Bytes(sig_len)), 0);
    EXPECT_TRUE(one_error(ERR_LIB_PROV, PROV_R_MISSING_KEY));
    // A wrong signature is a plain 0.
    EXPECT_EQ(verify(pub.get(), m, Bytes(sig_len)), 0);
    EXPECT_TRUE(no_error());
}

TEST(SlhDsaIndex, TreeAndLeafIndexUseTheirBitsOnly)
{
    for (const auto &set : all_sets()) {
        SCOPED_TRACE(set);
        const SLH_DSA_PARAMS *p = tsrn_slh_dsa_params_get(set.c_str());
        const int tree_bits = p->h - p->hp;
        const size_t md_len = (p->k * p->a + 7) / 8, tree_len = (tree_bits + 7) / 8;
        uint8_t digest[SLH_MAX_M];
        PACKET pkt;
        uint64_t tree = 0;
        uint32_t leaf = 0;

        std::memset(digest, 0xff, sizeof(digest));
        ASSERT_TRUE(PACKET_buf_init(&pkt, digest + md_len, p->m - md_len));
        ASSERT_EQ(slh_get_tree_and_leaf_index(&pkt, p, &tree, &leaf), 1);
        EXPECT_EQ(PACKET_remaining(&pkt), 0u);
        EXPECT_EQ(tree, tree_bits == 64 ? ~uint64_t{0} : (uint64_t{1} << tree_bits) - 1);
        EXPECT_EQ(leaf, (1u << p->hp) - 1);

        // Only the top bit of the tree bytes: kept by the 256f sets (64
        // bits), masked away by the others.
        std::memset(digest, 0, sizeof(digest));
        digest[md_len] = 0x80;
        ASSERT_TRUE(PACKET_buf_init(&pkt, digest + md_len, p->m - md_len));
        ASSERT_EQ(slh_get_tree_and_leaf_index(&pkt, p, &tree, &leaf), 1);
        EXPECT_EQ(tree, tree_len * 8 == static_cast<size_t>(tree_bits)
                            ? uint64_t{1} << (tree_bits - 1)
                            : 0u);
        EXPECT_EQ(leaf, 0u);

        ASSERT_TRUE(PACKET_buf_init(&pkt, digest + md_len, p->m - md_len - 1));
        EXPECT_EQ(slh_get_tree_and_leaf_index(&pkt, p, &tree, &leaf), 0);
    }
}

// The hypertree signs and verifies at the extreme indices; every bit of
// the tree index counts, up to bit 63 for the 256f sets.
TEST(SlhDsaIndex, HypertreeAtFirstAndLastLeaf)
{
    struct Case {
        const char *set;
        uint64_t tree;
    };
    const Case cases[] = {
        {"SLH-DSA-SHAKE-256f", ~uint64_t{0}},
        {"SLH-DSA-SHA2-256f", uint64_t{1} << 63},
        {"SLH-DSA-SHA2-128f", (uint64_t{1} << 63) - 1},
        {"SLH-DSA-SHAKE-128f", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.set);
        Key k = gen_key(c.set);
        Ctx ctx = new_ctx(k.get());
        const SLH_DSA_PARAMS *p = k->params;
        const size_t n = static_cast<size_t>(p->n);
        const size_t ht_len = static_cast<size_t>(p->d) * (slh_wots_len(n) + p->hp) * n;
        const uint8_t *sk_seed = k->priv, *pk_seed = k->pub, *pk_root = k->pub + n;
        const Bytes msg(n, 0x3c);
        for (uint32_t leaf : {0u, (1u << p->hp) - 1}) {
            SCOPED_TRACE(leaf);
            Bytes sig(ht_len);
            SLH_OUT out;
            slh_out_init(&out, sig.data(), sig.size());
            ASSERT_EQ(slh_ht_sign(ctx.get(), msg.data(), sk_seed, pk_seed, c.tree, leaf, &out), 1);
            EXPECT_EQ(out.pos, ht_len);
            auto ht_verify = [&](const Bytes &s, uint64_t tree, uint32_t lf) {
                PACKET pkt;
                EXPECT_TRUE(PACKET_buf_init(&pkt, s.data(), s.size()));
                return slh_ht_verify(ctx.get(), msg.data(), &pkt, pk_seed, tree, lf, pk_root);
            };
            EXPECT_EQ(ht_verify(sig, c.tree, leaf), 1);
            EXPECT_EQ(ht_verify(sig, c.tree, leaf ^ 1), 0);
            // The top bit of the tree index (bit 63 for the 256f sets).
            EXPECT_EQ(ht_verify(sig, c.tree ^ (uint64_t{1} << (p->h - p->hp - 1)), leaf), 0);
            EXPECT_EQ(ht_verify(sig, c.tree ^ 1, leaf), 0);
            EXPECT_EQ(ht_verify(Bytes(sig.begin(), sig.end() - 1), c.tree, leaf), 0);
        }
    }
}

// FORS with an all-zero digest selects leaf 0 of every tree: the first
// value is that leaf's secret and the first authentication node is leaf 1;
// the public key read back equals the one built from every leaf; a short
// signature cannot be read back.
TEST(SlhDsaFors, ZeroDigestAndShortSignature)
{
    Key k = gen_key("SLH-DSA-SHA2-128s");
    Ctx ctx = new_ctx(k.get());
    const SLH_DSA_PARAMS *p = k->params;
    const SLH_ADRS_FUNC *af = k->adrs_func;
    const size_t n = static_cast<size_t>(p->n);
    const size_t fors_len = static_cast<size_t>(p->k) * (p->a + 1) * n;
    const uint8_t *sk_seed = k->priv, *pk_seed = k->pub;
    const uint8_t md[SLH_MAX_M] = {0};
    SLH_ADRS adrs;
    af->zero(adrs);
    af->set_tree_address(adrs, 5);
    af->set_type_and_clear(adrs, SLH_ADRS_TYPE_FORS_TREE);
    af->set_keypair_address(adrs, 3);

    Bytes sig(fors_len);
    SLH_OUT out;
    slh_out_init(&out, sig.data(), sig.size());
    ASSERT_EQ(slh_fors_sign(ctx.get(), md, 21, sk_seed, pk_seed, adrs, &out), 1);
    EXPECT_EQ(out.pos, fors_len);

    SLH_ADRS sk_adrs;
    slh_adrs_for_keypair(af, sk_adrs, adrs, SLH_ADRS_TYPE_FORS_PRF);
    af->set_tree_index(sk_adrs, 0);
    uint8_t leaf0_sk[32], leaf1[32];
    k->hash_func->PRF(ctx.get(), pk_seed, sk_seed, sk_adrs, leaf0_sk, n);
    EXPECT_EQ(Bytes(sig.begin(), sig.begin() + n), Bytes(leaf0_sk, leaf0_sk + n));
    ASSERT_EQ(slh_fors_node(ctx.get(), sk_seed, pk_seed, adrs, 1, 0, leaf1, n), 1);
    EXPECT_EQ(Bytes(sig.begin() + n, sig.begin() + 2 * n), Bytes(leaf1, leaf1 + n));

    uint8_t pk1[32], pk2[32];
    PACKET pkt;
    ASSERT_TRUE(PACKET_buf_init(&pkt, sig.data(), sig.size()));
    ASSERT_EQ(slh_fors_pk_from_sig(ctx.get(), &pkt, md, 21, pk_seed, adrs, pk1, n), 1);
    // It equals T_k over the k roots built from all leaves.
    Bytes roots(p->k * n);
    for (int i = 0; i < p->k; i++)
        ASSERT_EQ(slh_fors_node(ctx.get(), sk_seed, pk_seed, adrs, i, p->a, &roots[i * n], n), 1);
    SLH_ADRS roots_adrs;
    slh_adrs_for_keypair(af, roots_adrs, adrs, SLH_ADRS_TYPE_FORS_ROOTS);
    ASSERT_EQ(k->hash_func->T(ctx.get(), pk_seed, roots_adrs, roots.data(), roots.size(), pk2, n), 1);
    EXPECT_EQ(Bytes(pk1, pk1 + n), Bytes(pk2, pk2 + n));
    ASSERT_TRUE(PACKET_buf_init(&pkt, sig.data(), sig.size() - 1));
    EXPECT_EQ(slh_fors_pk_from_sig(ctx.get(), &pkt, md, 21, pk_seed, adrs, pk2, n), 0);
}

} // namespace
