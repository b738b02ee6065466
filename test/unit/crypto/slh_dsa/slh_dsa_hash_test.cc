// SLH-DSA hash functions and hash contexts: the tweakable hashes against
// Nettle's SHA-2 and SHAKE over the documented inputs (compressed address
// for SHA-2, SHA-512 for H, T_l and H_msg in categories 3 and 5), duplicated
// contexts that outlive their source, and tweakable-hash calls that
// allocate nothing.
#include <gtest/gtest.h>

#include <nettle/sha2.h>
#include <nettle/sha3.h>

#include <cstring>

#include "alloc_hooks.h"
#include "slh_dsa_test_util.h"

using namespace slhdsa_test;

namespace {

// Recomputes each hash output from its plain concatenated input and compares it with what the
// key's function table returns. fill_adrs prepares the address and run_all calls the table, while
// the expected side joins the same bytes with cat and passes them to the Nettle wrappers or mgf1.
// run_all and FunctionsAgainstNettle each build the 0x42 and 0x17 inputs for themselves, so a
// change to one needs the same change in the other. The remaining tests cover duplicated contexts,
// a context made before its key has any material, and allocation counts.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A len below 32 gives the leading bytes of the digest, which is how the n-byte truncated outputs
// are formed. The signature also has to match the function pointer that mgf1 takes, and the
// default length does not carry over to calls through that pointer.
Bytes nettle_sha256(const Bytes &in, size_t len = 32)
{
    sha256_ctx c;
    sha256_init(&c);
    sha256_update(&c, in.size(), in.data());
    Bytes out(len);
    sha256_digest(&c, len, out.data());
    return out;
}

// The SHA-512 counterpart, with up to 64 bytes of output.
Bytes nettle_sha512(const Bytes &in, size_t len = 64)
{
    sha512_ctx c;
    sha512_init(&c);
    sha512_update(&c, in.size(), in.data());
    Bytes out(len);
    sha512_digest(&c, len, out.data());
    return out;
}

// SHA3-256 and SHAKE256 absorb input at the same rate and differ in the final padding, so the
// SHA3-256 state can serve here and only the last call makes it SHAKE.
Bytes nettle_shake256(const Bytes &in, size_t len)
{
    sha3_256_ctx c;
    sha3_256_init(&c);
    sha3_256_update(&c, in.size(), in.data());
    Bytes out(len);
    sha3_256_shake(&c, len, out.data());
    return out;
}

// MGF1 over one of the digests above (RFC 8017, B.2.1).
Bytes mgf1(Bytes (*digest)(const Bytes &, size_t), size_t digest_len, const Bytes &seed,
           size_t len)
{
    Bytes out;
    // The counter goes in as four big-endian bytes after the seed. For 34 bytes from a 32-byte
    // digest the loop runs for i = 0 and 1, and the resize below drops the last 30 bytes.
    for (uint32_t i = 0; out.size() < len; i++) {
        const Bytes block = digest(
            cat({seed, {uint8_t(i >> 24), uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)}}),
            digest_len);
        out.insert(out.end(), block.begin(), block.end());
    }
    out.resize(len);
    return out;
}

// One run's results: h_msg is m bytes long, the others n bytes each.
struct Outputs {
    Bytes prf, prf_msg, h_msg, f, h, t;
};

// Every hash function once, with fixed inputs and an address with all
// fields set.
Outputs run_all(SLH_DSA_HASH_CTX *ctx, const SLH_DSA_KEY *key, SLH_ADRS adrs)
{
    const SLH_HASH_FUNC *hf = key->hash_func;
    const size_t n = tsrn_slh_dsa_key_get_n(key);
    const size_t m = static_cast<size_t>(key->params->m);
    // The 3n bytes serve several calls: the first n as the randomizer of PRF_MSG and H_MSG and as
    // the input of F, the first two n-byte blocks for H, and all three for T.
    const Bytes in(3 * n, 0x42), msg(100, 0x17);
    const uint8_t *pk_seed = key->pub, *pk_root = key->pub + n;
    // The buffers get their full size here because the hash functions write through raw pointers.
    Outputs o{Bytes(n), Bytes(n), Bytes(m), Bytes(n), Bytes(n), Bytes(n)};
    SLH_OUT out;
    // PRF_MSG writes through this output object rather than a pointer and length, so it must be
    // bound to o.prf_msg before the call.
    slh_out_init(&out, o.prf_msg.data(), n);
    EXPECT_EQ(hf->PRF(ctx, pk_seed, key->priv, adrs, o.prf.data(), n), 1);
    // The second n bytes of the private array key PRF_MSG; PRF above reads the array from its
    // start.
    EXPECT_EQ(hf->PRF_MSG(ctx, key->priv + n, in.data(), msg.data(), msg.size(), &out), 1);
    EXPECT_EQ(hf->H_MSG(ctx, in.data(), pk_seed, pk_root, msg.data(), msg.size(), o.h_msg.data(),
                        m),
              1);
    EXPECT_EQ(hf->F(ctx, pk_seed, adrs, in.data(), n, o.f.data(), n), 1);
    EXPECT_EQ(hf->H(ctx, pk_seed, adrs, in.data(), in.data() + n, o.h.data(), n), 1);
    EXPECT_EQ(hf->T(ctx, pk_seed, adrs, in.data(), 3 * n, o.t.data(), n), 1);
    return o;
}

// Gives each field a different value, so that a field written to the wrong place shows up in the
// byte comparison. The setters come from the key's own table, because the SHA-2 and SHAKE families
// lay the address out differently.
void fill_adrs(const SLH_DSA_KEY *key, SLH_ADRS adrs)
{
    const SLH_ADRS_FUNC *af = key->adrs_func;
    af->zero(adrs);
    af->set_layer_address(adrs, 1);
    af->set_tree_address(adrs, 0x0102030405060708);
    // The type has to be set before the three words below, because changing it clears them.
    af->set_type_and_clear(adrs, SLH_ADRS_TYPE_FORS_TREE);
    af->set_keypair_address(adrs, 0x0a0b0c0d);
    af->set_chain_address(adrs, 0x11121314);
    af->set_hash_address(adrs, 0x21222324);
}

TEST(SlhDsaHash, FunctionsAgainstNettle)
{
    // The sets reach each branch below: SHA-2 in category 1, SHA-2 with SHA-512 in category 3, and
    // SHAKE.
    for (const char *set : {"SLH-DSA-SHA2-128f", "SLH-DSA-SHA2-192f", "SLH-DSA-SHAKE-256f"}) {
        SCOPED_TRACE(set);
        Key k = gen_key(set);
        Ctx ctx = new_ctx(k.get());
        const SLH_DSA_PARAMS *p = k->params;
        const size_t n = static_cast<size_t>(p->n), m = static_cast<size_t>(p->m);
        SLH_ADRS adrs;
        fill_adrs(k.get(), adrs);
        const Outputs o = run_all(ctx.get(), k.get(), adrs);

        const Bytes sk_seed(k->priv, k->priv + n), sk_prf(k->priv + n, k->priv + 2 * n);
        const Bytes pk_seed(k->pub, k->pub + n), pk_root(k->pub + n, k->pub + 2 * n);
        const Bytes in(3 * n, 0x42), msg(100, 0x17);
        const Bytes in1(in.begin(), in.begin() + n), in2(in.begin() + n, in.begin() + 2 * n);
        if (p->is_shake) {
            // SHAKE takes the full 32-byte address and no padding after the public seed.
            const Bytes a(adrs, adrs + 32);
            EXPECT_EQ(o.prf, nettle_shake256(cat({pk_seed, a, sk_seed}), n));
            EXPECT_EQ(o.prf_msg, nettle_shake256(cat({sk_prf, in1, msg}), n));
            EXPECT_EQ(o.h_msg, nettle_shake256(cat({in1, pk_seed, pk_root, msg}), m));
            EXPECT_EQ(o.f, nettle_shake256(cat({pk_seed, a, in1}), n));
            EXPECT_EQ(o.h, nettle_shake256(cat({pk_seed, a, in1, in2}), n));
            EXPECT_EQ(o.t, nettle_shake256(cat({pk_seed, a, in}), n));
            continue;
        }
        // The compressed address: layer byte, eight tree bytes, type byte,
        // then the three words; none of the full form's zero bytes.
        const Bytes a(adrs, adrs + 22);
        // 1 + 8 + 1 + 4 + 4 + 4 bytes make 22; the 03 that ends the first literal is the type.
        EXPECT_EQ(a, hex("01010203040506070803" "0a0b0c0d" "11121314" "21222324"));
        // Zero bytes fill the public seed up to one hash block, 64 bytes for SHA-256 and 128 for
        // SHA-512. With n = 24 that is 40 and 104 zeros.
        const Bytes pad256 = cat({pk_seed, Bytes(64 - n)}), pad512 = cat({pk_seed, Bytes(128 - n)});
        // PRF and F use SHA-256 in both categories tested, so they are checked before the branch.
        EXPECT_EQ(o.prf, nettle_sha256(cat({pad256, a, sk_seed}), n));
        EXPECT_EQ(o.f, nettle_sha256(cat({pad256, a, in1}), n));
        if (p->category == 1) {
            EXPECT_EQ(o.h, nettle_sha256(cat({pad256, a, in1, in2}), n));
            EXPECT_EQ(o.t, nettle_sha256(cat({pad256, a, in}), n));
            // The MGF1 seed is the randomizer, the public seed and an inner digest over the whole
            // message; with n = 16 it is 16 + 16 + 32 = 64 bytes.
            EXPECT_EQ(o.h_msg, mgf1(nettle_sha256, 32,
                                    cat({in1, pk_seed,
                                         nettle_sha256(cat({in1, pk_seed, pk_root, msg}))}),
                                    m));
        } else {
            EXPECT_EQ(o.h, nettle_sha512(cat({pad512, a, in1, in2}), n));
            EXPECT_EQ(o.t, nettle_sha512(cat({pad512, a, in}), n));
            // Same construction with the 64-byte inner digest, so for n = 24 the seed is 112
            // bytes.
            EXPECT_EQ(o.h_msg, mgf1(nettle_sha512, 64,
                                    cat({in1, pk_seed,
                                         nettle_sha512(cat({in1, pk_seed, pk_root, msg}))}),
                                    m));
        }
    }
}

// A duplicate computes what its source computes, after the source is
// freed; PRF_msg repeats itself within one context.
TEST(SlhDsaHash, DuplicateOutlivesSource)
{
    for (const char *set : {"SLH-DSA-SHA2-192f", "SLH-DSA-SHAKE-128f"}) {
        SCOPED_TRACE(set);
        Key k = gen_key(set);
        SLH_ADRS adrs;
        fill_adrs(k.get(), adrs);
        Ctx src = new_ctx(k.get());
        const Outputs first = run_all(src.get(), k.get(), adrs);
        const Outputs again = run_all(src.get(), k.get(), adrs);
        EXPECT_EQ(again.prf_msg, first.prf_msg);
        Ctx dup(tsrn_slh_dsa_hash_ctx_dup(src.get()));
        ASSERT_NE(dup, nullptr);
        // With the source gone the duplicate has to work from its own state. The key stays alive,
        // because run_all still reads it.
        src.reset();
        const Outputs copy = run_all(dup.get(), k.get(), adrs);
        EXPECT_EQ(copy.prf, first.prf);
        EXPECT_EQ(copy.prf_msg, first.prf_msg);
        EXPECT_EQ(copy.h_msg, first.h_msg);
        EXPECT_EQ(copy.f, first.f);
        EXPECT_EQ(copy.h, first.h);
        EXPECT_EQ(copy.t, first.t);
        // The duplicate signs as a fresh context does.
        const Bytes msg = {9, 8, 7};
        Bytes sig(tsrn_slh_dsa_key_get_sig_len(k.get()));
        size_t len = 0;
        ASSERT_EQ(tsrn_slh_dsa_sign(dup.get(), msg.data(), msg.size(), nullptr, 0, nullptr, 1,
                                    sig.data(), &len, sig.size()),
                  1);
        // Comparing whole signatures works because signing with these arguments is deterministic.
        EXPECT_EQ(sig, sign(k.get(), msg));
    }
}

TEST(SlhDsaHash, ContextOfAnEmptyKeyWaitsForThePublicSeed)
{
    Key k = new_key("SLH-DSA-SHAKE-128f");
    Ctx ctx = new_ctx(k.get());
    // The seeded state depends on the public seed, which an empty key does not have yet.
    EXPECT_EQ(ctx->seeded, nullptr);
    const Bytes msg = {1};
    Bytes sig(tsrn_slh_dsa_key_get_sig_len(k.get()));
    size_t len = 0;
    // Signing with an empty key must return 0 rather than produce a signature.
    EXPECT_EQ(tsrn_slh_dsa_sign(ctx.get(), msg.data(), msg.size(), nullptr, 0, nullptr, 1,
                                sig.data(), &len, sig.size()),
              0);
    ERR_clear_error();
    Ctx dup(tsrn_slh_dsa_hash_ctx_dup(ctx.get()));
    // Duplicating an unseeded context succeeds and gives another unseeded one.
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup->seeded, nullptr);
    // Key generation takes 3n bytes, here 3 * 16 = 48.
    Bytes ent(48, 3);
    ASSERT_EQ(tsrn_slh_dsa_generate_key(ctx.get(), k.get(), nullptr, ent.data(), ent.size()), 1);
    // Generation also seeds the context it was given, so the context made for the empty key can
    // sign without being created again.
    EXPECT_NE(ctx->seeded, nullptr);
    EXPECT_EQ(tsrn_slh_dsa_sign(ctx.get(), msg.data(), msg.size(), nullptr, 0, nullptr, 1,
                                sig.data(), &len, sig.size()),
              1);
    EXPECT_EQ(verify(k.get(), msg, sig), 1);
}

TEST(SlhDsaHash, TweakableCallsAllocateNothing)
{
    // Without the hooks the count would stay at 0 and the main check below would prove nothing.
    ASSERT_TRUE(tsrn_test::alloc_hooks_installed());
    for (const char *set : {"SLH-DSA-SHA2-128f", "SLH-DSA-SHA2-256f", "SLH-DSA-SHAKE-192f"}) {
        SCOPED_TRACE(set);
        Key k = gen_key(set);
        Ctx ctx = new_ctx(k.get());
        const SLH_HASH_FUNC *hf = k->hash_func;
        const size_t n = tsrn_slh_dsa_key_get_n(k.get());
        const uint8_t *pk_seed = k->pub;
        SLH_ADRS adrs;
        fill_adrs(k.get(), adrs);
        // Stack buffers sized for n = 32, the largest in the list, so they fit every set and add
        // nothing to the count.
        uint8_t in[3 * 32] = {1}, out[32], ends[SLH_WOTS_BYTES_MAX];
        // Each of the d layers holds a WOTS signature and hp path nodes of n bytes. For SHA2-128f
        // that is 22 * (35 + 3) * 16 = 13376 bytes.
        Bytes tree_sig(static_cast<size_t>(k->params->d) * (slh_wots_len(n) + k->params->hp) * n);

        // The reset comes after all setup, since making the key, the context and tree_sig
        // allocates.
        tsrn_test::alloc_count_reset();
        EXPECT_EQ(hf->PRF(ctx.get(), pk_seed, k->priv, adrs, out, n), 1);
        EXPECT_EQ(hf->F(ctx.get(), pk_seed, adrs, in, n, out, n), 1);
        EXPECT_EQ(hf->H(ctx.get(), pk_seed, adrs, in, in + n, out, n), 1);
        EXPECT_EQ(hf->T(ctx.get(), pk_seed, adrs, in, 3 * n, out, n), 1);
        EXPECT_EQ(hf->chain_ends(ctx.get(), k->priv, pk_seed, adrs, ends, sizeof(ends)), 1);
        // The tree code above them allocates nothing either.
        SLH_OUT o;
        slh_out_init(&o, tree_sig.data(), tree_sig.size());
        EXPECT_EQ(slh_ht_sign(ctx.get(), in, k->priv, pk_seed, 1, 1, &o), 1);
        PACKET pkt;
        ASSERT_TRUE(PACKET_buf_init(&pkt, tree_sig.data(), tree_sig.size()));
        // Verification must use the same message and the same two indices as the signing call, and
        // ends at the root in the second half of the public key.
        EXPECT_EQ(slh_ht_verify(ctx.get(), in, &pkt, pk_seed, 1, 1, k->pub + n), 1);
        EXPECT_EQ(tsrn_test::alloc_count(), 0);
        // Positive control: making a context is counted.
        Ctx extra = new_ctx(k.get());
        EXPECT_GT(tsrn_test::alloc_count(), 0);
    }
}

} // namespace
