// Signatures through the high-level calls and the default provider, beside
// the primitives they wrap and the independent peers, in one run:
//   *_reuse   one digest context re-initialised for every operation
//   *_fresh   a new digest context per operation
//   *_prim    the primitive: the digest, then the signature call
// ECDSA P-256 and P-384 (SHA-256 / SHA-384), Ed25519, Ed448 and DSA-2048/256
// (SHA-256) over a 64-byte message; digest-sign streaming of 1 KiB and
// 1 MiB with ECDSA P-256. Peers: Nettle (ECDSA, Ed25519, Ed448), libgcrypt
// (ECDSA), libsodium (Ed25519) and Botan 2 (ECDSA, Ed25519, DSA).
//
//   sig_provider_speed --benchmark_filter='p256'   every P-256 entry
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench_peers.h"
#include "crypto/curve25519.h"
#include "crypto/curve448.h"
#include "tessarn/bn.h"
#include "tessarn/crypto.h"
#include "tessarn/dsa.h"
#include "tessarn/ec.h"
#include "tessarn/ecdsa.h"
#include "tessarn/evp.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/libctx.h"
#include "tessarn/param_build.h"
#include "tessarn/rand.h"

#ifdef HAVE_BENCH_NETTLE
#include <gmp.h>
#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>
#include <nettle/ecdsa.h>
#include <nettle/eddsa.h>
#include <nettle/sha2.h>
#endif
#ifdef HAVE_BENCH_BOTAN
#include <botan/auto_rng.h>
#include <botan/dl_group.h>
#include <botan/dsa.h>
#include <botan/ecdsa.h>
#include <botan/ed25519.h>
#include <botan/pubkey.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;
// Kept small so that hashing the message takes little of each timing and the signature arithmetic
// dominates.
constexpr size_t kMsg = 64;

// Each library signs the same leading kMsg bytes of the shared benchmark data, so that buffer must
// hold at least that many. The pointer is borrowed and must not be freed.
const uint8_t *msg()
{
    return bench::data().data();
}

// Big-endian bytes, padded with zeros on the left to exactly len: the value 0x0102 with len 4
// gives 00 00 01 02. The fixed width matters for private scalars, whose leading byte may be zero.
// len must be large enough for the value.
Bytes bn_bytes(const BIGNUM *b, size_t len)
{
    Bytes out(len);
    BN_to_bytes_be_padded(b, out.data(), (int)len);
    return out;
}

// ---- Keys, shared by every library ----

struct Ec {
    // key and pkey are the same key pair in two forms, for the primitive and for the high-level
    // calls; d and point are its bytes for the peers. point is uncompressed: the byte 04, then X,
    // then Y. md is the digest's provider name and mdlen its size in bytes.
    EC_KEY *key;
    EVP_PKEY *pkey;
    Bytes d, point;
    const char *md;
    size_t mdlen;
};

// Consumes bld: the builder is freed here on success and on failure, so the caller must not touch
// it again. Returns null if the context cannot be made or the import fails, which provider_op and
// p256_sign_prehashed check for before using the key.
EVP_PKEY *from_params(const char *type, TSRN_PARAM_BLD *bld)
{
    TSRN_PARAM *params = TSRN_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
    EVP_PKEY *pkey = nullptr;
    if (ctx == nullptr || EVP_PKEY_fromdata_init(ctx) != 1
        || EVP_PKEY_fromdata(ctx, &pkey, 0x87, params) != 1)
        pkey = nullptr;
    EVP_PKEY_CTX_free(ctx);
    TSRN_PARAM_free(params);
    TSRN_PARAM_BLD_free(bld);
    return pkey;
}

// Returns the P-256 key for 256 and the P-384 key for any other value. Both are generated together
// on the first call, by the initialiser of a static, and live until the process ends. They are
// random, so they differ from run to run, but every library within one run gets the same pair.
const Ec &ec(int bits)
{
    static Ec k256, k384;
    static const bool ready = [] {
        for (Ec *e : {&k256, &k384}) {
            const bool p256 = e == &k256;
            e->key = EC_KEY_new_by_curve_name(p256 ? 415 : 715);
            EC_KEY_generate_key(e->key);
            const EC_GROUP *g = EC_KEY_get0_group(e->key);
            // Rounds the field size up to whole bytes: (256 + 7) / 8 = 32 and (384 + 7) / 8 = 48.
            // The uncompressed point then takes 65 or 97 bytes.
            const size_t flen = (size_t)(EC_GROUP_get_degree(g) + 7) / 8;
            e->d = bn_bytes(EC_KEY_get0_private_key(e->key), flen);
            e->point.resize(1 + 2 * flen);
            EC_POINT_point2oct(g, EC_KEY_get0_public_key(e->key), EC_FORM_UNCOMPRESSED,
                               e->point.data(), e->point.size(), nullptr);
            e->md = p256 ? "SHA2-256" : "SHA2-384";
            e->mdlen = p256 ? 32 : 48;
            TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
            TSRN_PARAM_BLD_push_utf8_string(bld, "group", p256 ? "prime256v1" : "secp384r1", 0);
            TSRN_PARAM_BLD_push_octet_string(bld, "pub", e->point.data(), e->point.size());
            // The BIGNUM pushed here still belongs to e->key, which stays alive throughout, so
            // nothing is released after the build.
            TSRN_PARAM_BLD_push_BN(bld, "priv", EC_KEY_get0_private_key(e->key));
            e->pkey = from_params("EC", bld);
        }
        return true;
    }();
    (void)ready;
    return bits == 256 ? k256 : k384;
}

// seed is the private key as defined for EdDSA, not the expanded scalar, and pub is derived from
// it. The signing primitives and Nettle take both, while libsodium and Botan expand the seed into
// their own 64-byte form.
struct Ed {
    EVP_PKEY *pkey;
    Bytes seed, pub;
};

const Ed &ed(bool ed448)
{
    static Ed k25519, k448;
    static const bool ready = [] {
        for (Ed *e : {&k25519, &k448}) {
            const bool is448 = e == &k448;
            e->seed.resize(is448 ? 57 : 32);
            // A fixed pattern, so these keys are the same in every run, unlike the EC and DSA
            // ones: the bytes start 3, 32, 61 and wrap modulo 256, with index 9 giving 264 - 256 =
            // 8.
            for (size_t i = 0; i < e->seed.size(); i++)
                e->seed[i] = (uint8_t)(i * 29 + 3);
            e->pub.resize(e->seed.size());
            if (is448)
                tsrn_ed448_public_from_private(nullptr, e->pub.data(), e->seed.data(), nullptr);
            else
                tsrn_ed25519_public_from_private(nullptr, e->pub.data(), e->seed.data(), nullptr);
            e->pkey = EVP_PKEY_new_raw_private(nullptr, is448 ? "ED448" : "ED25519", nullptr,
                                               e->seed.data(), e->seed.size());
        }
        return true;
    }();
    (void)ready;
    return ed448 ? k448 : k25519;
}

// The same key three times over: pkey for the high-level calls, dsa for the primitive and the
// minimal big-endian byte strings for Botan, where y is the public value and x the private one.
struct Dsa {
    EVP_PKEY *pkey;
    DSA *dsa;
    Bytes p, q, g, y, x;
};

// A DSA-2048/256 key: domain parameters and key pair generated once.
const Dsa &dsa()
{
    static Dsa k;
    static const bool ready = [] {
        EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
        EVP_PKEY *params = nullptr;
        // All three slots start as end markers; the first two are then overwritten and the third
        // remains as the terminator. pbits and qbits must stay in scope until the parameters have
        // been set.
        TSRN_PARAM p[] = {TSRN_PARAM_construct_end(), TSRN_PARAM_construct_end(),
                          TSRN_PARAM_construct_end()};
        size_t pbits = 2048, qbits = 256;
        p[0] = TSRN_PARAM_construct_size_t("pbits", &pbits);
        p[1] = TSRN_PARAM_construct_size_t("qbits", &qbits);
        EVP_PKEY_paramgen_init(pctx);
        EVP_PKEY_CTX_set_params(pctx, p);
        EVP_PKEY_generate(pctx, &params);
        EVP_PKEY_CTX_free(pctx);
        // Generation takes two stages: the first context produces domain parameters, and this one,
        // created from them, produces a key pair in that domain. The parameter object is freed
        // once the key exists.
        EVP_PKEY_CTX *kctx = EVP_PKEY_CTX_new_from_pkey(nullptr, params, nullptr);
        EVP_PKEY_keygen_init(kctx);
        EVP_PKEY_generate(kctx, &k.pkey);
        EVP_PKEY_CTX_free(kctx);
        EVP_PKEY_free(params);
        // Collects the five numbers during the export. The callback has no captures, so that it
        // can serve as a plain function pointer, and reaches this object through its void pointer
        // argument. The entries start null, and a parameter that is not found leaves its entry so.
        struct Got {
            BIGNUM *b[5] = {};
        } got;
        auto cb = [](const TSRN_PARAM params[], void *arg) {
            static const char *names[5] = {"p", "q", "g", "pub", "priv"};
            auto *g = static_cast<Got *>(arg);
            for (int i = 0; i < 5; i++) {
                const TSRN_PARAM *p = TSRN_PARAM_locate_const(params, names[i]);
                if (p != nullptr)
                    TSRN_PARAM_get_BN(p, &g->b[i]);
            }
            return 1;
        };
        EVP_PKEY_export(k.pkey, 0x87, cb, &got);
        BIGNUM **b = got.b;
        // The order has to match the names array in the callback: p, q, g, pub, priv. Pairing them
        // wrongly would compile and yield a broken key.
        Bytes *out[5] = {&k.p, &k.q, &k.g, &k.y, &k.x};
        k.dsa = DSA_create();
        // The byte copies are taken while the BIGNUMs are still held here; the two adopt calls
        // then pass them to k.dsa, and they are not released in this function. Each width is the
        // minimum for the number, so a 2048-bit p takes (2048 + 7) / 8 = 256 bytes.
        for (int i = 0; i < 5; i++)
            *out[i] = bn_bytes(b[i], (size_t)(BN_bit_length(b[i]) + 7) / 8);
        DSA_adopt_domain(k.dsa, b[0], b[1], b[2]);
        DSA_adopt_keys(k.dsa, b[3], b[4]);
        return true;
    }();
    (void)ready;
    return k;
}

// ---- Through the provider ----

// One sign or verify through EVP_DigestSign / EVP_DigestVerify; reuse keeps
// the digest context and re-initialises it without a key.
template <bool Verify>
void provider_op(benchmark::State &st, EVP_PKEY *pkey, const char *md, bool reuse)
{
    if (pkey == nullptr) {
        st.SkipWithError("no key through the high-level calls");
        return;
    }
    // Large enough for every key used here: an Ed448 signature takes 114 bytes, a DER-encoded
    // P-384 one at most 104 and a DSA one with a 256-bit q at most 72.
    Bytes sig(256);
    size_t len = sig.size();
    {
        // Makes one signature outside the timed loop with a context of its own. The verifying
        // variants check it in each pass, using the exact length left in len.
        EVP_MD_CTX *c = EVP_MD_CTX_new();
        EVP_DigestSignInit_ex(c, nullptr, md, nullptr, nullptr, pkey, nullptr);
        EVP_DigestSign(c, sig.data(), &len, msg(), kMsg);
        EVP_MD_CTX_free(c);
    }
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    bool first = true;
    for (auto _ : st) {
        // The fresh variants pay for freeing and allocating a context inside the timing, which is
        // the cost they are meant to show. The context created above the loop is simply replaced
        // in the first pass.
        if (!reuse) {
            EVP_MD_CTX_free(ctx);
            ctx = EVP_MD_CTX_new();
        }
        // A reused context gets the key in its first pass and null afterwards, which restarts the
        // operation with the key it already holds. A fresh context holds none, so it needs the key
        // every time.
        EVP_PKEY *k = reuse && !first ? nullptr : pkey;
        first = false;
        if (Verify) {
            EVP_DigestVerifyInit_ex(ctx, nullptr, md, nullptr, nullptr, k, nullptr);
            // The one-shot call is used rather than update and final because Ed25519 and Ed448 do
            // not work on a message fed in pieces, and one template serves all the key types.
            if (EVP_DigestVerify(ctx, sig.data(), len, msg(), kMsg) != 1) {
                st.SkipWithError("verification failed");
                break;
            }
        } else {
            // n goes in as the capacity and comes back as the signature's length, so it is reset
            // in every pass: DER signatures vary by a few bytes, and a short one would otherwise
            // shrink the room offered to the next.
            size_t n = sig.size();
            EVP_DigestSignInit_ex(ctx, nullptr, md, nullptr, nullptr, k, nullptr);
            if (EVP_DigestSign(ctx, sig.data(), &n, msg(), kMsg) != 1) {
                st.SkipWithError("signing failed");
                break;
            }
        }
    }
    EVP_MD_CTX_free(ctx);
}

// Defines and registers four benchmarks; the name p256 gives p256_sign_reuse, p256_sign_fresh,
// p256_verify_reuse and p256_verify_fresh. pkey_expr is evaluated when a benchmark function runs,
// as an argument and thus ahead of the timed loop, so registering a row generates no key. The last
// statement lacks its semicolon, which the user of the macro supplies.
#define PROVIDER_BENCH(name, pkey_expr, md)                                                        \
    void name##_sign_reuse(benchmark::State &st) { provider_op<false>(st, pkey_expr, md, true); } \
    void name##_sign_fresh(benchmark::State &st) { provider_op<false>(st, pkey_expr, md, false); }\
    void name##_verify_reuse(benchmark::State &st) { provider_op<true>(st, pkey_expr, md, true); }\
    void name##_verify_fresh(benchmark::State &st) { provider_op<true>(st, pkey_expr, md, false); }\
    BENCHMARK(name##_sign_reuse)->Unit(benchmark::kMicrosecond);                                  \
    BENCHMARK(name##_sign_fresh)->Unit(benchmark::kMicrosecond);                                  \
    BENCHMARK(name##_verify_reuse)->Unit(benchmark::kMicrosecond);                                \
    BENCHMARK(name##_verify_fresh)->Unit(benchmark::kMicrosecond)

PROVIDER_BENCH(p256, ec(256).pkey, "SHA2-256");

// P-256 signing on a pre-hashed message through a context whose digest is
// set by the legacy control (translated once, at set-up), beside the same
// context set up by parameter.
template <bool Legacy>
void p256_sign_prehashed(benchmark::State &st)
{
    EVP_PKEY *pkey = ec(256).pkey;
    EVP_PKEY_CTX *ctx = pkey != nullptr ? EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr) : nullptr;
    char sha256[] = "SHA2-256";
    const TSRN_PARAM p[] = {TSRN_PARAM_construct_utf8_string("digest", sha256, 0),
                            TSRN_PARAM_construct_end()};
    // The operation is initialised first, as both ways of setting the digest act on it. Legacy
    // picks one branch at compile time, and from there on the two variants run identical code, so
    // a gap between their rows comes from how the digest was set.
    if (ctx == nullptr || EVP_PKEY_sign_init(ctx) != 1 ||
        (Legacy ? EVP_PKEY_CTX_ctrl(ctx, -1, EVP_PKEY_OP_TYPE_SIG, EVP_PKEY_CTRL_MD, 0,
                                    const_cast<EVP_MD *>(EVP_sha256())) <= 0
                : EVP_PKEY_CTX_set_params(ctx, p) <= 0)) {
        st.SkipWithError("set-up failed");
        EVP_PKEY_CTX_free(ctx);
        return;
    }
    // Any 32 bytes will do, since the signer treats them as a finished SHA-256 digest; the rest of
    // the array is zero. No hashing is therefore part of this row.
    unsigned char h[32] = {1, 2, 3};
    // A DER signature for P-256 takes at most 72 bytes: a 2-byte sequence header and two integers
    // of 2 + 33 bytes each, the 33rd being a leading zero that keeps the number positive.
    Bytes sig(80);
    for (auto _ : st) {
        size_t n = sig.size();
        if (EVP_PKEY_sign(ctx, sig.data(), &n, h, sizeof(h)) != 1) {
            st.SkipWithError("signing failed");
            break;
        }
    }
    EVP_PKEY_CTX_free(ctx);
}
BENCHMARK(p256_sign_prehashed<true>)->Name("p256_sign_legacy_ctrl")->Unit(benchmark::kMicrosecond);
BENCHMARK(p256_sign_prehashed<false>)->Name("p256_sign_params")->Unit(benchmark::kMicrosecond);
PROVIDER_BENCH(p384, ec(384).pkey, "SHA2-384");
// EdDSA fixes its own hash, so no digest name is passed for these two curves.
PROVIDER_BENCH(ed25519, ed(false).pkey, nullptr);
PROVIDER_BENCH(ed448, ed(true).pkey, nullptr);
PROVIDER_BENCH(dsa2048, dsa().pkey, "SHA2-256");

// Digest-sign streaming of n bytes in 16 KiB updates, against the digest
// and the primitive signature.
void p256_stream_reuse(benchmark::State &st)
{
    const size_t n = (size_t)st.range(0);
    std::vector<uint8_t> big(n, 0x5a);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    unsigned char sig[80];
    bool first = true;
    for (auto _ : st) {
        size_t len = sizeof(sig);
        EVP_DigestSignInit_ex(ctx, nullptr, "SHA2-256", nullptr, nullptr,
                              first ? ec(256).pkey : nullptr, nullptr);
        first = false;
        // The last update takes what is left: 1 MiB goes in as 64 updates of 16384 bytes, 1 KiB as
        // a single update of 1024.
        for (size_t off = 0; off < n; off += 16384)
            EVP_DigestSignUpdate(ctx, big.data() + off, std::min<size_t>(16384, n - off));
        EVP_DigestSignFinal(ctx, sig, &len);
    }
    EVP_MD_CTX_free(ctx);
    // Adds a throughput figure. At 1 MiB it mainly reflects the digest, at 1 KiB mainly the
    // signature.
    st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)n);
}
BENCHMARK(p256_stream_reuse)->Arg(1024)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

void p256_stream_prim(benchmark::State &st)
{
    const size_t n = (size_t)st.range(0);
    std::vector<uint8_t> big(n, 0x5a);
    // The digest is fetched once, so the loop times hashing and signing without the lookup by
    // name.
    EVP_MD *sha = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    unsigned char sig[80], md[32];
    for (auto _ : st) {
        // len serves twice in each pass, first for the digest's length and then for the
        // signature's; the digest length handed to ECDSA_sign is the literal 32.
        unsigned int len = 0;
        EVP_DigestInit_ex(ctx, sha, nullptr);
        for (size_t off = 0; off < n; off += 16384)
            EVP_DigestUpdate(ctx, big.data() + off, std::min<size_t>(16384, n - off));
        EVP_DigestFinal_ex(ctx, md, &len);
        ECDSA_sign(0, md, 32, sig, &len, ec(256).key);
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(sha);
    st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)n);
}
BENCHMARK(p256_stream_prim)->Arg(1024)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// ---- The primitives ----

template <bool Verify>
void ecdsa_prim(benchmark::State &st)
{
    const Ec &k = ec((int)st.range(0));
    EVP_MD *sha = EVP_MD_fetch(nullptr, k.md, nullptr);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // Sized for the larger curve: a P-384 signature in DER takes at most 2 + 2 * (2 + 49) = 104
    // bytes, and its digest 48.
    unsigned char sig[128], md[64];
    unsigned int siglen = 0, mdlen = 0;
    EVP_Digest_oneshot(msg(), kMsg, md, &mdlen, sha, nullptr);
    ECDSA_sign(0, md, (int)mdlen, sig, &siglen, k.key);
    for (auto _ : st) {
        // The message is hashed again in each pass, although the digest does not change, so that
        // this row covers the same work as the provider rows it is compared with.
        EVP_DigestInit_ex(ctx, sha, nullptr);
        EVP_DigestUpdate(ctx, msg(), kMsg);
        EVP_DigestFinal_ex(ctx, md, &mdlen);
        if (Verify) {
            benchmark::DoNotOptimize(ECDSA_verify(0, md, (int)mdlen, sig, (int)siglen, k.key));
        } else {
            // The length goes to a local variable, leaving siglen, which describes the signature
            // made before the loop, as it was.
            unsigned int n = 0;
            ECDSA_sign(0, md, (int)mdlen, sig, &n, k.key);
        }
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(sha);
}
BENCHMARK(ecdsa_prim<false>)->Name("ecdsa_sign_prim")->Arg(256)->Arg(384)->Unit(benchmark::kMicrosecond);
BENCHMARK(ecdsa_prim<true>)->Name("ecdsa_verify_prim")->Arg(256)->Arg(384)->Unit(benchmark::kMicrosecond);

template <bool Verify>
void eddsa_prim(benchmark::State &st)
{
    const bool is448 = st.range(0) == 448;
    const Ed &k = ed(is448);
    // Room for an Ed448 signature of 114 bytes; Ed25519 fills the first 64. The message is passed
    // unhashed, because EdDSA does its own hashing.
    uint8_t sig[114];
    if (is448)
        tsrn_ed448_sign(nullptr, sig, msg(), kMsg, k.pub.data(), k.seed.data(), nullptr, 0, 0, nullptr);
    else
        tsrn_ed25519_sign(sig, msg(), kMsg, k.pub.data(), k.seed.data(), 0, 0, 0, nullptr, 0, nullptr,
                          nullptr);
    for (auto _ : st) {
        if (Verify && is448)
            benchmark::DoNotOptimize(
                tsrn_ed448_verify(nullptr, msg(), kMsg, sig, k.pub.data(), nullptr, 0, 0, nullptr));
        else if (Verify)
            benchmark::DoNotOptimize(tsrn_ed25519_verify(msg(), kMsg, sig, k.pub.data(), 0, 0, 0,
                                                         nullptr, 0, nullptr, nullptr));
        else if (is448)
            tsrn_ed448_sign(nullptr, sig, msg(), kMsg, k.pub.data(), k.seed.data(), nullptr, 0, 0,
                            nullptr);
        else
            tsrn_ed25519_sign(sig, msg(), kMsg, k.pub.data(), k.seed.data(), 0, 0, 0, nullptr, 0,
                              nullptr, nullptr);
    }
}
BENCHMARK(eddsa_prim<false>)->Name("eddsa_sign_prim")->Arg(25519)->Arg(448)->Unit(benchmark::kMicrosecond);
BENCHMARK(eddsa_prim<true>)->Name("eddsa_verify_prim")->Arg(25519)->Arg(448)->Unit(benchmark::kMicrosecond);

template <bool Verify>
void dsa_prim(benchmark::State &st)
{
    const Dsa &k = dsa();
    unsigned char md[32], sig[80];
    size_t n = 0;
    unsigned int siglen = 0;
    // The digest is chosen by name in every call, in the loop as well, whereas ecdsa_prim fetches
    // its digest once; the two rows therefore do not carry quite the same overhead.
    EVP_Q_digest(nullptr, "SHA2-256", nullptr, msg(), kMsg, md, &n);
    tsrn_dsa_sign_der(0, md, 32, sig, &siglen, k.dsa, 0, nullptr, nullptr, nullptr);
    for (auto _ : st) {
        EVP_Q_digest(nullptr, "SHA2-256", nullptr, msg(), kMsg, md, &n);
        if (Verify) {
            benchmark::DoNotOptimize(DSA_verify_der(0, md, 32, sig, (int)siglen, k.dsa));
        } else {
            unsigned int l = 0;
            tsrn_dsa_sign_der(0, md, 32, sig, &l, k.dsa, 0, nullptr, nullptr, nullptr);
        }
    }
}
BENCHMARK(dsa_prim<false>)->Name("dsa2048_sign_prim")->Unit(benchmark::kMicrosecond);
BENCHMARK(dsa_prim<true>)->Name("dsa2048_verify_prim")->Unit(benchmark::kMicrosecond);

// ---- Peers ----

#ifdef HAVE_BENCH_NETTLE
void nettle_random(void *, size_t n, uint8_t *out)
{
    // Random numbers for Nettle's signing come from Tessarn's generator, so its cost is included
    // in the Nettle signing rows. The context argument is ignored, which is why callers pass null.
    RAND_bytes(out, (int)n);
}

template <bool Verify>
void ecdsa_nettle(benchmark::State &st)
{
    const bool p256 = st.range(0) == 256;
    const Ec &k = ec(p256 ? 256 : 384);
    const ecc_curve *curve = p256 ? nettle_get_secp_256r1() : nettle_get_secp_384r1();
    struct ecc_scalar key;
    struct ecc_point pub;
    ecc_scalar_init(&key, curve);
    ecc_point_init(&pub, curve);
    mpz_t d, x, y;
    mpz_init(d);
    mpz_init(x);
    mpz_init(y);
    const size_t flen = k.d.size();
    // Imports big-endian bytes, one byte per word. In the point, X starts after the leading 04
    // byte and Y follows it, so for P-256 they sit at offsets 1 and 33.
    mpz_import(d, flen, 1, 1, 1, 0, k.d.data());
    mpz_import(x, flen, 1, 1, 1, 0, k.point.data() + 1);
    mpz_import(y, flen, 1, 1, 1, 0, k.point.data() + 1 + flen);
    ecc_scalar_set(&key, d);
    ecc_point_set(&pub, x, y);
    struct dsa_signature sig;
    dsa_signature_init(&sig);
    uint8_t md[48];
    // Nettle signs a digest rather than a message, so the hash is a separate step, repeated in
    // each pass. It writes 32 or 48 bytes to md, matching the k.mdlen given to the signature
    // calls.
    auto hash = [&]() {
        if (p256) {
            struct sha256_ctx h;
            sha256_init(&h);
            sha256_update(&h, kMsg, msg());
            sha256_digest(&h, 32, md);
        } else {
            struct sha384_ctx h;
            sha384_init(&h);
            sha384_update(&h, kMsg, msg());
            sha384_digest(&h, 48, md);
        }
    };
    hash();
    // Gives the verifying variant a valid signature. The signing variant overwrites the same
    // object in every pass, so it allocates no new one.
    ecdsa_sign(&key, nullptr, nettle_random, k.mdlen, md, &sig);
    for (auto _ : st) {
        hash();
        if (Verify)
            benchmark::DoNotOptimize(ecdsa_verify(&pub, k.mdlen, md, &sig));
        else
            ecdsa_sign(&key, nullptr, nettle_random, k.mdlen, md, &sig);
    }
    dsa_signature_clear(&sig);
    ecc_scalar_clear(&key);
    ecc_point_clear(&pub);
    mpz_clear(d);
    mpz_clear(x);
    mpz_clear(y);
}
BENCHMARK(ecdsa_nettle<false>)->Name("ecdsa_sign_nettle")->Arg(256)->Arg(384)->Unit(benchmark::kMicrosecond);
BENCHMARK(ecdsa_nettle<true>)->Name("ecdsa_verify_nettle")->Arg(256)->Arg(384)->Unit(benchmark::kMicrosecond);

template <bool Verify>
void eddsa_nettle(benchmark::State &st)
{
    const bool is448 = st.range(0) == 448;
    const Ed &k = ed(is448);
    uint8_t sig[114];
    if (is448)
        nettle_ed448_shake256_sign(k.pub.data(), k.seed.data(), kMsg, msg(), sig);
    else
        nettle_ed25519_sha512_sign(k.pub.data(), k.seed.data(), kMsg, msg(), sig);
    for (auto _ : st) {
        if (Verify && is448)
            benchmark::DoNotOptimize(nettle_ed448_shake256_verify(k.pub.data(), kMsg, msg(), sig));
        else if (Verify)
            benchmark::DoNotOptimize(nettle_ed25519_sha512_verify(k.pub.data(), kMsg, msg(), sig));
        else if (is448)
            nettle_ed448_shake256_sign(k.pub.data(), k.seed.data(), kMsg, msg(), sig);
        else
            nettle_ed25519_sha512_sign(k.pub.data(), k.seed.data(), kMsg, msg(), sig);
    }
}
BENCHMARK(eddsa_nettle<false>)->Name("eddsa_sign_nettle")->Arg(25519)->Arg(448)->Unit(benchmark::kMicrosecond);
BENCHMARK(eddsa_nettle<true>)->Name("eddsa_verify_nettle")->Arg(25519)->Arg(448)->Unit(benchmark::kMicrosecond);
#endif

#ifdef HAVE_BENCH_SODIUM
template <bool Verify>
void ed25519_sodium(benchmark::State &st)
{
    bench::sodium_ready();
    const Ed &k = ed(false);
    uint8_t pk[32], sk[64], sig[64];
    // Expands the shared seed into libsodium's 64-byte secret key, the seed followed by the public
    // key, so this peer works with the same key as the others. This happens once, outside the
    // timing.
    crypto_sign_seed_keypair(pk, sk, k.seed.data());
    crypto_sign_detached(sig, nullptr, msg(), kMsg, sk);
    for (auto _ : st) {
        if (Verify)
            benchmark::DoNotOptimize(crypto_sign_verify_detached(sig, msg(), kMsg, pk));
        else
            crypto_sign_detached(sig, nullptr, msg(), kMsg, sk);
    }
}
BENCHMARK(ed25519_sodium<false>)->Name("ed25519_sign_sodium")->Unit(benchmark::kMicrosecond);
BENCHMARK(ed25519_sodium<true>)->Name("ed25519_verify_sodium")->Unit(benchmark::kMicrosecond);
#endif

#ifdef HAVE_BENCH_GCRYPT
template <bool Verify>
void ecdsa_gcrypt(benchmark::State &st)
{
    bench::gcrypt_ready();
    const bool p256 = st.range(0) == 256;
    const Ec &k = ec(p256 ? 256 : 384);
    gcry_sexp_t key = nullptr, data = nullptr, sig = nullptr;
    // Curve, public point and private scalar fill the %s and the two %b places in order; each %b
    // takes an int length and then a pointer.
    gcry_sexp_build(&key, nullptr, "(private-key (ecc (curve %s) (q %b) (d %b)))",
                    p256 ? "NIST P-256" : "NIST P-384", (int)k.point.size(), k.point.data(),
                    (int)k.d.size(), k.d.data());
    uint8_t md[48];
    gcry_md_hash_buffer(p256 ? GCRY_MD_SHA256 : GCRY_MD_SHA384, md, msg(), kMsg);
    // The expression keeps its own copy of the digest and is built once. The loop hashes the
    // message again so that the cost is counted, but libgcrypt goes on using this copy, which is
    // equal because the message never changes.
    gcry_sexp_build(&data, nullptr, "(data (flags raw) (value %b))", (int)k.mdlen, md);
    gcry_pk_sign(&sig, data, key);
    for (auto _ : st) {
        gcry_md_hash_buffer(p256 ? GCRY_MD_SHA256 : GCRY_MD_SHA384, md, msg(), kMsg);
        if (Verify) {
            benchmark::DoNotOptimize(gcry_pk_verify(sig, data, key));
        } else {
            // Each signing call creates a new expression, which has to be released in the same
            // pass or the loop would leak one per iteration.
            gcry_sexp_t s = nullptr;
            gcry_pk_sign(&s, data, key);
            gcry_sexp_release(s);
        }
    }
    gcry_sexp_release(sig);
    gcry_sexp_release(data);
    gcry_sexp_release(key);
}
BENCHMARK(ecdsa_gcrypt<false>)->Name("ecdsa_sign_gcrypt")->Arg(256)->Arg(384)->Unit(benchmark::kMicrosecond);
BENCHMARK(ecdsa_gcrypt<true>)->Name("ecdsa_verify_gcrypt")->Arg(256)->Arg(384)->Unit(benchmark::kMicrosecond);
#endif

#ifdef HAVE_BENCH_BOTAN
template <bool Verify>
void ecdsa_botan(benchmark::State &st)
{
    const bool p256 = st.range(0) == 256;
    const Ec &k = ec(p256 ? 256 : 384);
    Botan::AutoSeeded_RNG rng;
    const Botan::ECDSA_PrivateKey key(rng, Botan::EC_Group(p256 ? "secp256r1" : "secp384r1"),
                                      Botan::BigInt(k.d.data(), k.d.size()));
    // Names the hash together with the signature encoding: Botan's signer and verifier hash the
    // message themselves, so this variant has no digest step of its own. Both objects get the same
    // string, without which verification would fail.
    const std::string emsa = p256 ? "EMSA1(SHA-256)" : "EMSA1(SHA-384)";
    Botan::PK_Signer signer(key, rng, emsa);
    Botan::PK_Verifier verifier(key, emsa);
    const std::vector<uint8_t> sig = signer.sign_message(msg(), kMsg, rng);
    for (auto _ : st) {
        if (Verify)
            benchmark::DoNotOptimize(verifier.verify_message(msg(), kMsg, sig.data(), sig.size()));
        else
            benchmark::DoNotOptimize(signer.sign_message(msg(), kMsg, rng));
    }
}
BENCHMARK(ecdsa_botan<false>)->Name("ecdsa_sign_botan")->Arg(256)->Arg(384)->Unit(benchmark::kMicrosecond);
BENCHMARK(ecdsa_botan<true>)->Name("ecdsa_verify_botan")->Arg(256)->Arg(384)->Unit(benchmark::kMicrosecond);

template <bool Verify>
void ed25519_botan(benchmark::State &st)
{
    const Ed &k = ed(false);
    uint8_t pk[32], sk[64], sig[64];
    // Derives the key pair from the given seed rather than at random, so the key equals the one
    // used by the other Ed25519 rows.
    Botan::ed25519_gen_keypair(pk, sk, k.seed.data());
    Botan::ed25519_sign(sig, msg(), kMsg, sk, nullptr, 0);
    for (auto _ : st) {
        if (Verify)
            benchmark::DoNotOptimize(Botan::ed25519_verify(msg(), kMsg, sig, pk, nullptr, 0));
        else
            Botan::ed25519_sign(sig, msg(), kMsg, sk, nullptr, 0);
    }
}
BENCHMARK(ed25519_botan<false>)->Name("ed25519_sign_botan")->Unit(benchmark::kMicrosecond);
BENCHMARK(ed25519_botan<true>)->Name("ed25519_verify_botan")->Unit(benchmark::kMicrosecond);

template <bool Verify>
void dsa_botan(benchmark::State &st)
{
    const Dsa &k = dsa();
    Botan::AutoSeeded_RNG rng;
    auto big = [](const Bytes &b) { return Botan::BigInt(b.data(), b.size()); };
    // The group is rebuilt from the generated p, q and g, and the private value x then completes
    // the key, so Botan signs with the same DSA key as the rows above. y is not passed, as it
    // follows from g and x.
    const Botan::DL_Group grp(big(k.p), big(k.q), big(k.g));
    const Botan::DSA_PrivateKey key(rng, grp, big(k.x));
    Botan::PK_Signer signer(key, rng, "EMSA1(SHA-256)");
    Botan::PK_Verifier verifier(key, "EMSA1(SHA-256)");
    const std::vector<uint8_t> sig = signer.sign_message(msg(), kMsg, rng);
    for (auto _ : st) {
        if (Verify)
            benchmark::DoNotOptimize(verifier.verify_message(msg(), kMsg, sig.data(), sig.size()));
        else
            benchmark::DoNotOptimize(signer.sign_message(msg(), kMsg, rng));
    }
}
BENCHMARK(dsa_botan<false>)->Name("dsa2048_sign_botan")->Unit(benchmark::kMicrosecond);
BENCHMARK(dsa_botan<true>)->Name("dsa2048_verify_botan")->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

// The rows register themselves through static objects before main starts; this supplies the main
// that parses the options, including the filter, and runs those selected.
BENCHMARK_MAIN();
