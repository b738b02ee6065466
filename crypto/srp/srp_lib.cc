// SRP-6a arithmetic with SHA-1: the hashes of padded pairs (u and k), the
// password hash x, the public values and the shared key of each side.
#include <cstring>

#include "crypto/srp.h"
#include "tessarn/crypto.h"
#include "tessarn/evp.h"

namespace {

// Size of a SHA-1 digest in bytes; it must match the algorithm fetched in SrpDigest.
constexpr int kSrpDigestLen = 20;

// Owns a BN_CTX for one computation. Creation can fail, so users test ctx before use. Copying is
// disabled because two owners would release it twice.
struct SrpBnCtx {
    BN_CTX *ctx = BN_CTX_create_secure();
    SrpBnCtx() = default;
    SrpBnCtx(const SrpBnCtx &) = delete;
    SrpBnCtx &operator=(const SrpBnCtx &) = delete;
    ~SrpBnCtx() { BN_CTX_release(ctx); }
};

// A number released wiped when the guard goes, unless handed over.
struct SrpNum {
    BIGNUM *bn;
    // The default is a fresh secure number for secrets; passing a pointer adopts it, null
    // included, so bn has to be checked either way.
    explicit SrpNum(BIGNUM *b = BN_create_secure()) : bn(b) {}
    SrpNum(const SrpNum &) = delete;
    SrpNum &operator=(const SrpNum &) = delete;
    ~SrpNum() { BN_release_wiped(bn); }
    // Hands ownership to the caller and leaves null behind, so the destructor no longer touches
    // the number.
    BIGNUM *take()
    {
        BIGNUM *r = bn;
        bn = nullptr;
        return r;
    }
};

// Bundles the fetched SHA-1 and its context. The constructor cannot report failure, so init checks
// both pointers and must succeed before update or final.
struct SrpDigest {
    EVP_MD *md = nullptr;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    SrpDigest(TSRN_LIB_CTX *libctx, const char *propq) : md(EVP_MD_fetch(libctx, "SHA1", propq)) {}
    SrpDigest(const SrpDigest &) = delete;
    SrpDigest &operator=(const SrpDigest &) = delete;
    ~SrpDigest()
    {
        EVP_MD_CTX_free(ctx);
        EVP_MD_free(md);
    }
    // May be called again after final to start a new hash on the same context, as srp_compute_x
    // does.
    bool init() { return md != nullptr && ctx != nullptr && EVP_DigestInit_ex(ctx, md, nullptr); }
    bool update(const void *p, size_t n) { return EVP_DigestUpdate(ctx, p, n) != 0; }
    bool final(unsigned char *out) { return EVP_DigestFinal_ex(ctx, out, nullptr) != 0; }
};

// Rounds up to whole bytes: 9 bits need 2 bytes, and zero needs none.
int srp_num_bytes(const BIGNUM *n) { return (BN_bit_length(n) + 7) / 8; }

// (B - k*t) mod N where t = g^x mod N; t carries the constant-time flag.
BIGNUM *srp_client_base(const BIGNUM *N, const BIGNUM *B, const BIGNUM *g, const BIGNUM *x,
                        const BIGNUM *k, BN_CTX *ctx)
{
    // x is const, so its constant-time flag goes on a private copy used as the exponent.
    SrpNum t, xt;
    if (t.bn == nullptr || xt.bn == nullptr || BN_assign(xt.bn, x) == nullptr)
        return nullptr;
    BN_add_flags(xt.bn, BN_FLAG_CONSTTIME);
    BN_add_flags(t.bn, BN_FLAG_CONSTTIME);
    SrpNum kt;
    // Since B = kv + g^b and v = g^x, the subtraction leaves g^b mod N. The modular subtraction
    // keeps the result in range even when kt is larger than B.
    if (kt.bn == nullptr || !BN_mod_exp_any(t.bn, g, xt.bn, N, ctx) ||
        !BN_mod_multiply(kt.bn, k, t.bn, N, ctx) || !BN_mod_sub_general(t.bn, B, kt.bn, N, ctx))
        return nullptr;
    return t.take();
}

}  // namespace

// Computes SHA1(PAD(x) || PAD(y)), both padded to the byte length of N, as a new number the caller
// owns. Padding makes both sides hash the same bytes even when a value has leading zeros. Returns
// null on any failure.
BIGNUM *srp_hash_padded_pair(const BIGNUM *x, const BIGNUM *y, const BIGNUM *N,
                             TSRN_LIB_CTX *libctx, const char *propq)
{
    if (x == nullptr || y == nullptr || N == nullptr)
        return nullptr;
    // Equality has to pass, because the multiplier k is the hash of N itself with g.
    if (BN_compare_magnitude(x, N) > 0 || BN_compare_magnitude(y, N) > 0)
        return nullptr;
    int numN = srp_num_bytes(N);
    if (numN <= 0)
        return nullptr;
    size_t len = static_cast<size_t>(numN) * 2;
    auto *buf = static_cast<unsigned char *>(TSRN_malloc(len));
    if (buf == nullptr)
        return nullptr;
    BIGNUM *res = nullptr;
    unsigned char digest[kSrpDigestLen];
    SrpDigest d(libctx, propq);
    if (BN_to_bytes_be_padded(x, buf, numN) >= 0 &&
        BN_to_bytes_be_padded(y, buf + numN, numN) >= 0 && d.init() && d.update(buf, len) &&
        d.final(digest))
        res = BN_from_bytes_be(digest, kSrpDigestLen, nullptr);
    TSRN_free(buf);
    return res;
}

BIGNUM *srp_compute_u(const BIGNUM *A, const BIGNUM *B, const BIGNUM *N, TSRN_LIB_CTX *libctx,
                      const char *propq)
{
    return srp_hash_padded_pair(A, B, N, libctx, propq);
}

// Computes x = SHA1(salt || SHA1(user ":" password)). The salt enters at its minimal length,
// without the padding used for u and k. The caller owns the result.
BIGNUM *srp_compute_x(const BIGNUM *s, const char *user, const char *password,
                      TSRN_LIB_CTX *libctx, const char *propq)
{
    if (s == nullptr || user == nullptr || password == nullptr)
        return nullptr;
    int slen = srp_num_bytes(s);
    unsigned char inner[kSrpDigestLen];
    unsigned char outer[kSrpDigestLen];
    // A zero salt has length 0, so at least one byte is requested to keep a null return meaning
    // failure only.
    auto *sbytes = static_cast<unsigned char *>(TSRN_malloc(slen > 0 ? slen : 1));
    if (sbytes == nullptr)
        return nullptr;
    BIGNUM *res = nullptr;
    SrpDigest d(libctx, propq);
    // The inner digest must be finished before the second init, which restarts the same context
    // for the outer hash.
    if (d.init() && d.update(user, strlen(user)) && d.update(":", 1) &&
        d.update(password, strlen(password)) && d.final(inner) &&
        BN_to_bytes_be(s, sbytes) == slen && d.init() &&
        d.update(sbytes, static_cast<size_t>(slen)) && d.update(inner, sizeof(inner)) &&
        d.final(outer))
        res = BN_from_bytes_be(outer, kSrpDigestLen, nullptr);
    // Both digests and the salt buffer are cleared on success and failure alike, since inner and
    // outer are password equivalents.
    TESSARN_wipe(inner, sizeof(inner));
    TESSARN_wipe(outer, sizeof(outer));
    TSRN_clear_free(sbytes, static_cast<size_t>(slen > 0 ? slen : 1));
    return res;
}

// Client public value A = g^a mod N. It is meant to be sent, so it is an ordinary number and not a
// secure one.
BIGNUM *srp_compute_A(const BIGNUM *a, const BIGNUM *N, const BIGNUM *g)
{
    if (a == nullptr || N == nullptr || g == nullptr)
        return nullptr;
    SrpBnCtx c;
    SrpNum A(BN_create());
    if (c.ctx == nullptr || A.bn == nullptr || !BN_mod_exp_any(A.bn, g, a, N, c.ctx))
        return nullptr;
    return A.take();
}

// Server public value B = (kv + g^b) mod N, with k = SHA1(N || PAD(g)). srp_client_base must
// derive k the same way, or the kv term does not cancel.
BIGNUM *srp_compute_B(const BIGNUM *b, const BIGNUM *N, const BIGNUM *g, const BIGNUM *v,
                      TSRN_LIB_CTX *libctx, const char *propq)
{
    if (b == nullptr || N == nullptr || g == nullptr || v == nullptr)
        return nullptr;
    SrpBnCtx c;
    SrpNum gb, kv, B(BN_create());
    SrpNum k(srp_hash_padded_pair(N, g, N, libctx, propq));
    if (c.ctx == nullptr || gb.bn == nullptr || kv.bn == nullptr || B.bn == nullptr ||
        k.bn == nullptr || !BN_mod_exp_any(gb.bn, g, b, N, c.ctx) ||
        !BN_mod_multiply(kv.bn, v, k.bn, N, c.ctx) ||
        !BN_mod_add_general(B.bn, gb.bn, kv.bn, N, c.ctx))
        return nullptr;
    return B.take();
}

// Client side of the shared key: S = (B - k g^x)^(a + ux) mod N. The base reduces to g^b, so S =
// g^(b(a + ux)), the same value srp_compute_server_key reaches.
BIGNUM *srp_compute_client_key(const BIGNUM *N, const BIGNUM *B, const BIGNUM *g,
                               const BIGNUM *x, const BIGNUM *a, const BIGNUM *u,
                               TSRN_LIB_CTX *libctx, const char *propq)
{
    if (N == nullptr || B == nullptr || g == nullptr || x == nullptr || a == nullptr ||
        u == nullptr)
        return nullptr;
    SrpBnCtx c;
    SrpNum k(srp_hash_padded_pair(N, g, N, libctx, propq));
    if (c.ctx == nullptr || k.bn == nullptr)
        return nullptr;
    SrpNum t(srp_client_base(N, B, g, x, k.bn, c.ctx));
    SrpNum e, S;
    // The exponent a + ux is a full integer and must not be reduced mod N, because exponents do
    // not repeat with period N.
    if (t.bn == nullptr || e.bn == nullptr || S.bn == nullptr ||
        !BN_multiply(e.bn, u, x, c.ctx) || !BN_signed_add(e.bn, e.bn, a))
        return nullptr;
    BN_add_flags(e.bn, BN_FLAG_CONSTTIME);
    if (!BN_mod_exp_any(S.bn, t.bn, e.bn, N, c.ctx))
        return nullptr;
    return S.take();
}

// Server side: S = (A v^u)^b mod N. With N = 23, g = 5, a = 3, b = 4, u = 2, x = 6: A = 10, v = 8,
// v^u = 18, A v^u = 19, and 19^4 = 3 mod 23. The client gets 4^15 = 3 as well.
BIGNUM *srp_compute_server_key(const BIGNUM *A, const BIGNUM *v, const BIGNUM *u,
                               const BIGNUM *b, const BIGNUM *N)
{
    if (A == nullptr || v == nullptr || u == nullptr || b == nullptr || N == nullptr)
        return nullptr;
    SrpBnCtx c;
    SrpNum t, S;
    // S first holds the product A v^u and serves as the base; the power lands in t and is then
    // copied back.
    if (c.ctx == nullptr || t.bn == nullptr || S.bn == nullptr ||
        !BN_mod_exp_any(t.bn, v, u, N, c.ctx) || !BN_mod_multiply(S.bn, A, t.bn, N, c.ctx) ||
        !BN_mod_exp_any(t.bn, S.bn, b, N, c.ctx) || BN_assign(S.bn, t.bn) == nullptr)
        return nullptr;
    return S.take();
}

namespace {
// Returns 1 only when X is not a multiple of N. For N = 23, X = 46 gives 0 and X = 24 gives 1.
// Null arguments and failed allocations also give 0, so an error reads as a refusal.
int srp_check_mod_N(const BIGNUM *X, const BIGNUM *N)
{
    if (X == nullptr || N == nullptr)
        return 0;
    SrpBnCtx c;
    SrpNum r(BN_create());
    if (c.ctx == nullptr || r.bn == nullptr || !BN_nnmod(r.bn, X, N, c.ctx))
        return 0;
    return !BN_test_zero(r.bn);
}
}  // namespace

// To be called before the server key is computed: if A is 0 mod N, then (A v^u)^b is zero whatever
// the password.
int srp_check_A_mod_N(const BIGNUM *A, const BIGNUM *N) { return srp_check_mod_N(A, N); }

int srp_check_B_mod_N(const BIGNUM *B, const BIGNUM *N) { return srp_check_mod_N(B, N); }
