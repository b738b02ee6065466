// Generation and verification of finite-field domain parameters by the
// procedures of FIPS 186-4 (A.1.1.2, A.1.1.3, A.2.1 to A.2.4) and of FIPS
// 186-2. One routine per standard runs in both modes, so that verification
// repeats exactly the steps of generation.
#include <string.h>

#include <tessarn/crypto.h>
#include <tessarn/dherr.h>
#include <tessarn/dsaerr.h>
#include <tessarn/err.h>
#include <tessarn/evp.h>
#include <tessarn/rand.h>

#include "crypto/bn.h"
#include "crypto/ffc.h"

namespace {

// Size of the stack buffers for digests and q candidates. choose_digest refuses longer digests,
// and validate_LN stops N at 512 bits, which is exactly 64 bytes.
constexpr size_t kMaxDigest = 64;

// Everything a run allocates, released on every path.
struct Run {
    EVP_MD *md = nullptr;
    EVP_MD_CTX *mctx = nullptr;
    BN_CTX *ctx = nullptr;
    BN_MONTGOMERY_CTX *mont = nullptr;
    unsigned char *seed = nullptr; // allocated here when the record has none
    // Seed value that p_search counts upwards, kept apart from the seed that goes into the record.
    unsigned char *work = nullptr;
    size_t mdsize = 0;
    ~Run()
    {
        BN_MONTGOMERY_CTX_release(mont);
        if (ctx != nullptr)
            BN_CTX_close_frame(ctx);
        BN_CTX_release(ctx);
        EVP_MD_CTX_free(mctx);
        EVP_MD_free(md);
        TSRN_free(seed);
        TSRN_free(work);
    }
    // Restarts mctx on each call, so one context serves the whole run. out needs room for mdsize
    // bytes.
    bool hash(const unsigned char *a, size_t alen, const unsigned char *b, size_t blen,
              unsigned char *out)
    {
        return EVP_DigestInit_ex(mctx, md, nullptr) && EVP_DigestUpdate(mctx, a, alen) &&
               (blen == 0 || EVP_DigestUpdate(mctx, b, blen)) &&
               EVP_DigestFinal_ex(mctx, out, nullptr);
    }
};

// The digest named by the record, else the default for N (N = 0 picks 256
// for L >= 2048, else 160). N is fixed on return.
bool choose_digest(TSRN_LIB_CTX *libctx, const FFC_PARAMETERS *params, size_t L, size_t *N,
                   int *res, Run &run)
{
    // A named digest leaves a nonzero N as the caller gave it. With N = 0 the digest length
    // decides further down, so SHA-512 gives N = 512.
    if (params->digest != nullptr) {
        run.md = EVP_MD_fetch(libctx, params->digest, params->properties);
    } else {
        if (*N == 0)
            *N = L >= 2048 ? 256 : 160;
        // Only these three sizes have a default digest; another N is refused before a digest is
        // fetched.
        const char *name = *N == 160 ? "SHA1" : *N == 224 ? "SHA-224" : *N == 256 ? "SHA-256" : nullptr;
        if (name == nullptr) {
            *res |= FFC_CHECK_INVALID_Q_VALUE;
            return false;
        }
        run.md = EVP_MD_fetch(libctx, name, params->properties);
    }
    if (run.md == nullptr)
        return false;
    const int size = EVP_MD_get_size(run.md);
    // Longer digests would overrun the md buffers of the search routines.
    if (size <= 0 || (size_t)size > kMaxDigest)
        return false;
    run.mdsize = (size_t)size;
    if (*N == 0)
        *N = run.mdsize * 8;
    return true;
}

// DH accepts exact pairs and DSA a range, so (3072, 256) passes for DSA and fails for DH. A type
// other than these two is refused.
bool validate_LN(size_t L, size_t N, int type, int *res)
{
    if (L <= N) {
        *res |= FFC_CHECK_BAD_LN_PAIR;
        return false;
    }
    if (type == FFC_PARAM_TYPE_DH) {
        if ((L == 1024 && N == 160) || (L == 2048 && (N == 224 || N == 256)))
            return true;
        ERR_raise_data(ERR_LIB_DH, DH_R_BAD_FFC_PARAMETERS,
                       "(L, N)=(%zu, %zu) should be (1024, 160), (2048, 224), or (2048, 256)", L,
                       N);
    } else if (type == FFC_PARAM_TYPE_DSA) {
        // The limit keeps N / 8 within the candidate buffer of q_search_186_4.
        if (N > 512) {
            ERR_raise_data(ERR_LIB_DSA, DSA_R_BAD_FFC_PARAMETERS,
                           "N is %zu, but the maximum supported N is 512", N);
        } else if (L >= 1024 && N >= 160) {
            return true;
        } else {
            ERR_raise_data(ERR_LIB_DSA, DSA_R_BAD_FFC_PARAMETERS,
                           "(L, N)=(%zu, %zu) should be at least (1024, 160)", L, N);
        }
    }
    *res |= FFC_CHECK_BAD_LN_PAIR;
    return false;
}

// Adds 1 to buf, read as a big-endian number, and drops a carry out of the first byte: 00 ff
// becomes 01 00, and ff ff wraps to 00 00.
void seed_increment(unsigned char *buf, size_t len)
{
    for (size_t i = len; i-- > 0;)
        if (++buf[i] != 0)
            break;
}

// False means that the callback asked to stop. The callers then give up the run without setting a
// result bit.
bool callback(BN_PROGRESS_CB *cb, int a, int b)
{
    return BN_PROGRESS_CB_invoke(cb, a, b) != 0;
}

// The top and bottom bits of a q candidate are set and it is tested: 1
// prime, 0 failure (a composite q from a given seed sets the result bit),
// -1 composite from a random seed (try another).
int q_candidate(Run &run, unsigned char *u, size_t qsize, BIGNUM *q, bool generate_seed, int *res,
                BN_PROGRESS_CB *cb)
{
    // The top bit gives q its full length of 8 * qsize bits, and the bottom bit makes it odd. Only
    // the digest copy is changed, never the seed, so verification can repeat the step.
    u[0] |= 0x80;
    u[qsize - 1] |= 0x01;
    if (BN_from_bytes_be(u, (int)qsize, q) == nullptr)
        return 0;
    const int r = BN_test_probable_prime(q, run.ctx, cb);
    if (r != 0)
        return r > 0 ? 1 : 0;
    if (!generate_seed) {
        *res |= FFC_CHECK_Q_NOT_PRIME;
        return 0;
    }
    return -1;
}

// q search of FIPS 186-4: U = the last qsize bytes of Hash(seed) (zero
// bytes follow a shorter digest). With a given seed a composite q fails.
bool q_search_186_4(Run &run, BIGNUM *q, size_t qsize, unsigned char *seed, size_t seedlen,
                    bool generate_seed, int *m, int *res, BN_PROGRESS_CB *cb)
{
    unsigned char md[kMaxDigest], u[kMaxDigest];
    for (;;) {
        // m lives in the caller, so the progress count goes on when the p search fails and another
        // q is sought.
        if (!callback(cb, 0, (*m)++))
            return false;
        // The new bytes overwrite seed, so on success it holds the very seed that gave q, which
        // the p search and the record need.
        if (generate_seed &&
            RAND_bytes_ex(tsrn_bn_ctx_libctx(run.ctx), seed, seedlen, 0) <= 0)
            return false;
        if (!run.hash(seed, seedlen, nullptr, 0, md))
            return false;
        memset(u, 0, sizeof(u));
        // With SHA-256 and qsize 28 the copy starts at md + 4 and drops the first four bytes.
        if (run.mdsize > qsize)
            memcpy(u, md + run.mdsize - qsize, qsize);
        else
            memcpy(u, md, run.mdsize);
        const int r = q_candidate(run, u, qsize, q, generate_seed, res, cb);
        // q_candidate returns -1 only when generate_seed is set, so a given seed is tried just
        // once.
        if (r >= 0)
            return r == 1;
    }
}

// q search of FIPS 186-2: U = Hash(seed) XOR Hash(seed + 1). work receives
// seed + 1 for the p search. A given seed that gives no prime q fails.
bool q_search_186_2(Run &run, BIGNUM *q, size_t qsize, unsigned char *seed, unsigned char *work,
                    bool generate_seed, int *m, int *res, BN_PROGRESS_CB *cb)
{
    unsigned char a[kMaxDigest], b[kMaxDigest];
    for (;;) {
        if (!callback(cb, 0, (*m)++))
            return false;
        if (generate_seed && RAND_bytes_ex(tsrn_bn_ctx_libctx(run.ctx), seed, qsize, 0) <= 0)
            return false;
        // work stays at seed + 1 after the search. p_search increments before it hashes, so its
        // first block is Hash(seed + 2).
        memcpy(work, seed, qsize);
        seed_increment(work, qsize);
        if (!run.hash(seed, qsize, nullptr, 0, a) || !run.hash(work, qsize, nullptr, 0, b))
            return false;
        for (size_t i = 0; i < qsize; i++)
            a[i] ^= b[i];
        // a now holds the XOR of both digests and serves as the candidate.
        const int r = q_candidate(run, a, qsize, q, generate_seed, res, cb);
        if (r >= 0)
            return r == 1;
    }
}

// p search (shared): 1 found (counter in *counter), 0 counter limit
// reached, -1 hard failure.
int p_search(Run &run, int max_counter, size_t n, unsigned char *buf, size_t buflen,
             const BIGNUM *q, BIGNUM *p, size_t L, int *counter, int *res, BN_PROGRESS_CB *cb)
{
    unsigned char md[kMaxDigest];
    BN_CTX *ctx = run.ctx;
    BN_CTX_start(ctx);
    BIGNUM *W = BN_CTX_get(ctx), *V = BN_CTX_get(ctx), *X = BN_CTX_get(ctx);
    BIGNUM *c = BN_CTX_get(ctx), *test = BN_CTX_get(ctx), *q2 = BN_CTX_get(ctx);
    int ret = -1;
    // Only the last of the six numbers is tested, which relies on a failed BN_CTX_get making the
    // later ones fail too.
    if (q2 == nullptr || !BN_shift_left_one(q2, q))
        goto end;
    // test = 2^(L - 1), the smallest number of L bits. It is both added to W and used as the lower
    // bound for p.
    BN_set_zero(test);
    if (!BN_turn_bit_on(test, (int)L - 1))
        goto end;
    // max_counter itself is tried too: a limit of 4 * L - 1 allows 4 * L candidates.
    for (int i = 0; i <= max_counter; i++) {
        if (i != 0 && !callback(cb, 0, i))
            goto end;
        BN_set_zero(W);
        // W is put together from n + 1 digests, the first one lowest: with SHA-256 and n = 7 that
        // is 8 * 256 = 2048 bits. buf is not reset between candidates, so each one uses the next n
        // + 1 seed values; verification finds the same p only if this stays so.
        for (size_t j = 0; j <= n; j++) {
            seed_increment(buf, buflen);
            if (!run.hash(buf, buflen, nullptr, 0, md) ||
                BN_from_bytes_be(md, (int)run.mdsize, V) == nullptr ||
                !BN_lshift(V, V, (int)(8 * run.mdsize * j)) || !BN_signed_add(W, W, V))
                goto end;
        }
        // X is W cut to L - 1 bits plus 2^(L - 1). Subtracting (X mod 2q) - 1 makes p = 1 mod 2q,
        // so q divides p - 1. With L = 8, q = 11 and X = 150, c is 18, then 17, and p = 133 = 6 *
        // 22 + 1.
        if (!BN_keep_low_bits(W, (int)L - 1) || !BN_assign(X, W) || !BN_signed_add(X, X, test) ||
            !BN_div(nullptr, c, X, q2, ctx) || !BN_decrease_by_word(c, 1) ||
            !BN_signed_sub(p, X, c))
            goto end;
        // The subtraction can push p below 2^(L - 1). Such a candidate is too short and is
        // skipped, but it still uses up a counter value.
        if (BN_compare(p, test) >= 0) {
            const int r = BN_test_probable_prime(p, ctx, cb);
            if (r < 0)
                goto end;
            if (r > 0) {
                *counter = i;
                ret = 1;
                goto end;
            }
        }
    }
    *res |= FFC_CHECK_P_NOT_PRIME;
    // Running out of counters is not a hard failure: the caller decides whether to try another
    // seed and, if it does, clears the bit set above.
    ret = 0;
end:
    BN_CTX_close_frame(ctx);
    return ret;
}

// A.2.1: g = h^e mod p for h = 2, 3, ... until g > 1.
bool unverifiable_g(Run &run, BIGNUM *g, const BIGNUM *p, const BIGNUM *e, int *hret)
{
    // With e = (p - 1) / q, g^q = h^(p - 1) = 1 mod p, so for prime p and q a g above 1 has order
    // q. For p = 23 and q = 11, e is 2, and h = 2 gives g = 4 at once.
    BN_CTX_start(run.ctx);
    BIGNUM *h = BN_CTX_get(run.ctx), *pm1 = BN_CTX_get(run.ctx);
    bool ok = false;
    if (pm1 == nullptr || !BN_assign_word(h, 2) || !BN_assign(pm1, p) ||
        !BN_decrease_by_word(pm1, 1))
        goto end;
    for (;;) {
        if (!BN_mod_exp_mont(g, h, e, p, run.ctx, run.mont))
            goto end;
        if (BN_compare(g, BN_const_one()) > 0)
            break;
        // h has to stay below p - 1; reaching it is a failure.
        if (!BN_increase_by_word(h, 1) || BN_compare(h, pm1) >= 0)
            goto end;
    }
    *hret = (int)BN_word_value(h);
    ok = true;
end:
    BN_CTX_close_frame(run.ctx);
    return ok;
}

// A.2.3: the canonical generator from the seed and gindex.
bool canonical_g(Run &run, BIGNUM *g, const BIGNUM *p, const BIGNUM *e, int gindex,
                 const unsigned char *seed, size_t seedlen, int *res)
{
    // The suffix holds "ggen", one index byte and a two-byte count, high byte first: count 258 is
    // stored as 01 02.
    unsigned char md[kMaxDigest], suffix[7] = {'g', 'g', 'e', 'n', 0, 0, 0};
    BN_CTX_start(run.ctx);
    BIGNUM *w = BN_CTX_get(run.ctx);
    bool ok = false;
    if (w != nullptr) {
        // Only the low eight bits of gindex enter the hash, so 1 and 257 would give the same
        // generator.
        suffix[4] = (unsigned char)(gindex & 0xff);
        // The count starts at 1 and ends where its two bytes would wrap.
        for (int count = 1; count <= 0xffff; count++) {
            suffix[5] = (unsigned char)(count >> 8);
            suffix[6] = (unsigned char)count;
            // Hash(seed || "ggen" || index || count)
            if (EVP_DigestInit_ex(run.mctx, run.md, nullptr) == 0 ||
                !EVP_DigestUpdate(run.mctx, seed, seedlen) ||
                !EVP_DigestUpdate(run.mctx, suffix, sizeof(suffix)) ||
                !EVP_DigestFinal_ex(run.mctx, md, nullptr) ||
                BN_from_bytes_be(md, (int)run.mdsize, w) == nullptr ||
                !BN_mod_exp_mont(g, w, e, p, run.ctx, run.mont))
                break;
            // A g of 0 or 1 generates nothing useful, so the next count is hashed.
            if (BN_compare(g, BN_const_one()) > 0) {
                ok = true;
                break;
            }
        }
    }
    BN_CTX_close_frame(run.ctx);
    // The bit is also set when hashing or arithmetic failed, not only when the counts ran out.
    if (!ok)
        *res |= FFC_CHECK_INVALID_G;
    return ok;
}

// Stores a generated number where it differs from the record's.
bool store_number(BIGNUM **slot, const BIGNUM *v)
{
    // Keeping an equal number also keeps its pointer, so a shared static number is not swapped for
    // a heap copy.
    if (*slot != nullptr && BN_compare(*slot, v) == 0)
        return true;
    // v belongs to a BN_CTX frame that closes with the run, so the record needs its own copy. The
    // old number is released only after the copy exists, and not if it is a static one.
    BIGNUM *copy = BN_clone(v);
    if (copy == nullptr)
        return false;
    BIGNUM *old = *slot;
    *slot = copy;
    if (old != nullptr && !(BN_query_flags(old, BN_FLAG_STATIC_DATA) &&
                            !BN_query_flags(old, BN_FLAG_MALLOCED)))
        BN_release(old);
    return true;
}

// Refuses records that the run could not work with. Generation needs both p and q or neither,
// since a new g cannot be made from one alone. Verifying p and q needs the seed and counter to
// repeat the search, and verifying g needs a g.
bool consistency(const FFC_PARAMETERS *params, bool verify, unsigned int flags, int *res)
{
    if (!verify) {
        if ((params->p == nullptr) != (params->q == nullptr)) {
            *res |= FFC_CHECK_INVALID_PQ;
            return false;
        }
        return true;
    }
    if ((flags & FFC_PARAM_FLAG_VALIDATE_PQ) != 0 &&
        (params->seed == nullptr || params->pcounter < 0)) {
        *res |= FFC_CHECK_MISSING_SEED_OR_COUNTER;
        return false;
    }
    if ((flags & FFC_PARAM_FLAG_VALIDATE_G) != 0 && params->g == nullptr) {
        *res |= FFC_CHECK_INVALID_G;
        return false;
    }
    return true;
}

bool prepare(Run &run, TSRN_LIB_CTX *libctx)
{
    run.mctx = EVP_MD_CTX_new();
    run.ctx = BN_CTX_create_in_libctx(libctx);
    run.mont = BN_MONTGOMERY_CTX_create();
    if (run.mctx == nullptr || run.ctx == nullptr || run.mont == nullptr)
        return false;
    // This frame outlives the call: the runs take p, q and g from it, and ~Run closes it.
    BN_CTX_start(run.ctx);
    return true;
}

// The generator part shared by both runs; p and q are final. Returns the
// status (1, or 2 when g was only checked as unverifiable) or 0.
int finish_g(Run &run, FFC_PARAMETERS *params, bool verify, unsigned int flags, bool legacy,
             const BIGNUM *p, const BIGNUM *q, BIGNUM *g, const unsigned char *seed,
             size_t seedlen, int counter, int *res, BN_PROGRESS_CB *cb)
{
    BN_CTX_start(run.ctx);
    BIGNUM *e = BN_CTX_get(run.ctx), *tmp = BN_CTX_get(run.ctx);
    int status = 0, h = 0;
    bool canonical = false;
    // The Montgomery context depends on p, so it is set up here, once p is final and before the
    // powers below are computed.
    if (tmp == nullptr || !BN_MONTGOMERY_CTX_setup(run.mont, p, run.ctx))
        goto end;
    // The record's g gets its range and order tested whether or not it can also be derived from
    // the seed.
    if (verify && (flags & FFC_PARAM_FLAG_VALIDATE_G) != 0 &&
        !tsrn_ffc_check_unverifiable_g(run.ctx, run.mont, p, q, params->g, tmp, res))
        goto end;
    // e = (p - 1) / q is the exponent that maps a number into the subgroup of order q.
    if (!BN_assign(tmp, p) || !BN_decrease_by_word(tmp, 1) || !BN_div(e, nullptr, tmp, q, run.ctx))
        goto end;
    // A canonical g takes the FIPS 186-4 run, a seed and a gindex. Otherwise generation falls back
    // to unverifiable_g, and verification rests on the test above.
    if (!legacy && seed != nullptr && params->gindex != -1) {
        if (!canonical_g(run, g, p, e, params->gindex, seed, seedlen, res))
            goto end;
        canonical = true;
        if (verify && BN_compare(g, params->g) != 0) {
            *res |= FFC_CHECK_G_MISMATCH;
            goto end;
        }
    } else if (!verify) {
        if (!unverifiable_g(run, g, p, e, &h))
            goto end;
    }
    if (!callback(cb, 3, 1))
        goto end;
    // The record is written only here, when p, q and g are complete, so a failure before this
    // point leaves it as it was.
    if (!verify) {
        if (!store_number(&params->p, p) || !store_number(&params->q, q) ||
            !store_number(&params->g, g) ||
            !tsrn_ffc_params_put_seed_and_counter(params, seed, seed != nullptr ? seedlen : 0,
                                                  counter))
            goto end;
        // h is still 0 when g was derived canonically.
        params->hindex = h;
    }
    // Generation passes flags = 0 and so ends with 1. Verification of a g that was not re-derived
    // from the seed ends with 2, so callers must not compare the result with 1 alone.
    status = (flags & FFC_PARAM_FLAG_VALIDATE_G) != 0 && !canonical ? 2 : 1;
end:
    BN_CTX_close_frame(run.ctx);
    return status;
}

}  // namespace

extern "C" {

// Requires 1 < g < p and g^q = 1 mod p. With p = 23 and q = 11, 4 passes, while 5 gives 22 and is
// refused. mont must already be set up for p, and tmp is overwritten. A return of 0 that adds no
// bit to *ret means that the arithmetic failed.
int tsrn_ffc_check_unverifiable_g(BN_CTX *ctx, BN_MONTGOMERY_CTX *mont, const BIGNUM *p,
                                  const BIGNUM *q, const BIGNUM *g, BIGNUM *tmp, int *ret)
{
    if (BN_compare(g, BN_const_one()) <= 0 || BN_compare(g, p) >= 0) {
        *ret |= FFC_CHECK_NOT_SUITABLE_GENERATOR;
        return 0;
    }
    if (!BN_mod_exp_mont(tmp, g, q, p, ctx, mont))
        return 0;
    if (!BN_test_one(tmp)) {
        *ret |= FFC_CHECK_NOT_SUITABLE_GENERATOR;
        return 0;
    }
    return 1;
}

int tsrn_ffc_params_run_186_4(TSRN_LIB_CTX *libctx, FFC_PARAMETERS *params, int mode, int type,
                              size_t L, size_t N, int *res, BN_PROGRESS_CB *cb)
{
    *res = 0;
    Run run;
    const bool verify = mode == FFC_PARAM_MODE_VERIFY;
    // The record's flags steer verification only. Zero flags in generation mean that a record
    // which already has p and q just gets a new g.
    const unsigned int flags = verify ? params->flags : 0;
    // The order matters: choose_digest replaces N = 0 by a real size before validate_LN judges the
    // pair.
    if (!choose_digest(libctx, params, L, &N, res, run) || !validate_LN(L, N, type, res) ||
        !prepare(run, libctx))
        return 0;
    BN_CTX *ctx = run.ctx;
    BIGNUM *p = BN_CTX_get(ctx), *q = BN_CTX_get(ctx), *g = BN_CTX_get(ctx);
    // Without a recorded length the seed is as long as the digest.
    size_t seedlen = params->seed_length != 0 ? params->seed_length : run.mdsize;
    unsigned char *seed = params->seed;
    int counter = 0, m = 0;
    if (g == nullptr || !consistency(params, verify, flags, res))
        return 0;
    if (params->p != nullptr && (flags & FFC_PARAM_FLAG_VALIDATE_PQ) == 0) {
        // Only g is made or checked.
        if (params->q == nullptr || !BN_assign(p, params->p) || !BN_assign(q, params->q))
            return 0;
        return finish_g(run, params, verify, flags, false, p, q, g, seed, seedlen, 0, res, cb);
    }
    // The seed must carry at least N bits: N = 256 needs 32 bytes.
    if (seedlen * 8 < N) {
        *res |= FFC_CHECK_INVALID_SEED_SIZE;
        return 0;
    }
    if ((run.work = static_cast<unsigned char *>(TSRN_malloc(seedlen))) == nullptr)
        return 0;
    // Remembers where the seed came from, since only a random seed may be replaced after a failed
    // p search.
    const bool own_seed = seed != nullptr;
    if (!own_seed) {
        if (verify) {
            *res |= FFC_CHECK_MISSING_SEED_OR_COUNTER;
            return 0;
        }
        if ((run.seed = static_cast<unsigned char *>(TSRN_malloc(seedlen))) == nullptr)
            return 0;
        seed = run.seed;
    }
    // For L = 2048 the counter runs from 0 to 8191.
    int max_counter = (int)(4 * L - 1);
    if (verify) {
        if (params->pcounter > max_counter) {
            *res |= FFC_CHECK_INVALID_COUNTER;
            return 0;
        }
        // The search stops at the recorded counter. A prime found earlier shows up below as a
        // different counter.
        max_counter = params->pcounter;
    }
    // n + 1 digests give at least L bits: L = 1024 with SHA-1 gives n = 6, and seven blocks make
    // 1120 bits.
    const size_t n = (L - 1) / (8 * run.mdsize);
    bool generate_seed = !own_seed;
    for (;;) {
        if (!q_search_186_4(run, q, N / 8, seed, seedlen, generate_seed, &m, res, cb))
            return 0;
        if (verify && BN_compare(q, params->q) != 0) {
            *res |= FFC_CHECK_Q_MISMATCH;
            return 0;
        }
        if (!callback(cb, 2, 0) || !callback(cb, 3, 0))
            return 0;
        // p_search counts its buffer up, so it works on a copy and the seed survives for finish_g.
        // Its first block is Hash(seed + 1).
        memcpy(run.work, seed, seedlen);
        const int r = p_search(run, max_counter, n, run.work, seedlen, q, p, L, &counter, res, cb);
        if (r > 0)
            break;
        // A given seed has just one outcome, so its failure is final. A random one is replaced,
        // and the bit left by p_search is cleared for the next round.
        if (r < 0 || own_seed)
            return 0;
        generate_seed = true;
        *res &= ~FFC_CHECK_P_NOT_PRIME;
    }
    if (!callback(cb, 2, 1))
        return 0;
    if (verify) {
        if (counter != params->pcounter || BN_compare(p, params->p) != 0)
            return 0;
        // Only p and q were to be checked, so g is left unexamined.
        if ((flags & FFC_PARAM_FLAG_VALIDATE_PQG) == FFC_PARAM_FLAG_VALIDATE_PQ)
            return 1;
    }
    return finish_g(run, params, verify, flags, false, p, q, g, seed, seedlen, counter, res, cb);
}

int tsrn_ffc_params_generate_186_4(TSRN_LIB_CTX *libctx, FFC_PARAMETERS *params, int type,
                                   size_t L, size_t N, int *res, BN_PROGRESS_CB *cb)
{
    return tsrn_ffc_params_run_186_4(libctx, params, FFC_PARAM_MODE_GENERATE, type, L, N, res, cb);
}

// FIPS 186-2. Verification never falls back to new random seeds: a seed
// that gives no prime q or no p fails, as in the FIPS 186-4 run, and the
// re-derived q must equal the record's.
int tsrn_ffc_params_run_186_2(TSRN_LIB_CTX *libctx, FFC_PARAMETERS *params, int mode, int type,
                              size_t L, size_t N, int *res, BN_PROGRESS_CB *cb)
{
    (void)type;
    *res = 0;
    Run run;
    const bool verify = mode == FFC_PARAM_MODE_VERIFY;
    const unsigned int flags = verify ? params->flags : 0;
    if (!choose_digest(libctx, params, L, &N, res, run))
        return 0;
    if (L < 512) {
        *res |= FFC_CHECK_BAD_LN_PAIR;
        return 0;
    }
    const size_t qsize = N / 8;
    // The three sizes also guarantee that qsize fits the 32-byte seed buffer below.
    if (N % 8 != 0 || (qsize != 20 && qsize != 28 && qsize != 32)) {
        *res |= FFC_CHECK_INVALID_Q_VALUE;
        return 0;
    }
    // L is rounded up to a multiple of 64: 1000 becomes 1024.
    L = (L + 63) / 64 * 64;
    unsigned char seed[32] = {0};
    const bool own_seed = params->seed != nullptr;
    if (own_seed) {
        if (params->seed_length < qsize) {
            *res |= FFC_CHECK_INVALID_SEED_SIZE;
            return 0;
        }
        // Only the first qsize bytes of a longer seed take part.
        memcpy(seed, params->seed, qsize);
    }
    if (!consistency(params, verify, flags, res) || !prepare(run, libctx))
        return 0;
    BN_CTX *ctx = run.ctx;
    BIGNUM *p = BN_CTX_get(ctx), *q = BN_CTX_get(ctx), *g = BN_CTX_get(ctx);
    int counter = 0, m = 0;
    if (g == nullptr)
        return 0;
    // p and q are taken as they are, and only g is made or checked. The legacy argument keeps
    // finish_g from deriving g from the seed.
    if (params->p != nullptr && (flags & FFC_PARAM_FLAG_VALIDATE_PQ) == 0) {
        if (params->q == nullptr || !BN_assign(p, params->p) || !BN_assign(q, params->q))
            return 0;
        return finish_g(run, params, verify, flags, true, p, q, g, own_seed ? seed : nullptr, qsize,
                        0, res, cb);
    }
    if (verify && !own_seed) {
        *res |= FFC_CHECK_MISSING_SEED_OR_COUNTER;
        return 0;
    }
    if ((run.work = static_cast<unsigned char *>(TSRN_malloc(qsize))) == nullptr)
        return 0;
    int max_counter = (int)(4 * L - 1);
    if (verify) {
        if (params->pcounter > max_counter) {
            *res |= FFC_CHECK_INVALID_COUNTER;
            return 0;
        }
        // As in the FIPS 186-4 run, the recorded counter ends the search.
        max_counter = params->pcounter;
    }
    // The divisor stays 160 whatever the digest. A longer digest yields surplus bits that p_search
    // cuts off, but each block still advances the seed, so another n would lead to other
    // candidates.
    const size_t n = (L - 1) / 160;
    bool generate_seed = !own_seed;
    for (;;) {
        if (!q_search_186_2(run, q, qsize, seed, run.work, generate_seed, &m, res, cb))
            return 0;
        if (verify && (params->q == nullptr || BN_compare(q, params->q) != 0)) {
            *res |= FFC_CHECK_Q_MISMATCH;
            return 0;
        }
        if (!callback(cb, 2, 0) || !callback(cb, 3, 0))
            return 0;
        // No copy of the seed is needed here, because q_search_186_2 refills run.work with seed +
        // 1 on each round.
        const int r = p_search(run, max_counter, n, run.work, qsize, q, p, L, &counter, res, cb);
        if (r > 0)
            break;
        // Only verification stops here. Generation that began with a given seed goes on with
        // random ones, where the FIPS 186-4 run gives up.
        if (r < 0 || verify)
            return 0;
        generate_seed = true;
        *res &= ~FFC_CHECK_P_NOT_PRIME;
    }
    if (!callback(cb, 2, 1))
        return 0;
    if (verify) {
        // A smaller counter means that a prime turned up before the recorded one.
        if (counter != params->pcounter) {
            *res |= FFC_CHECK_COUNTER_MISMATCH;
            return 0;
        }
        if (BN_compare(p, params->p) != 0) {
            *res |= FFC_CHECK_P_MISMATCH;
            return 0;
        }
        if ((flags & FFC_PARAM_FLAG_VALIDATE_PQG) == FFC_PARAM_FLAG_VALIDATE_PQ)
            return 1;
    }
    // In generation the record receives the local seed of qsize bytes, the one that led to p and
    // q.
    return finish_g(run, params, verify, flags, true, p, q, g, seed, qsize, counter, res, cb);
}

int tsrn_ffc_params_generate_186_2(TSRN_LIB_CTX *libctx, FFC_PARAMETERS *params, int type,
                                   size_t L, size_t N, int *res, BN_PROGRESS_CB *cb)
{
    if (tsrn_ffc_params_run_186_2(libctx, params, FFC_PARAM_MODE_GENERATE, type, L, N, res, cb) <=
        0)
        return 0;
    // The flag is set only after success, so a failed run leaves the record's flags alone.
    tsrn_ffc_params_toggle_flags(params, FFC_PARAM_FLAG_VALIDATE_LEGACY, 1);
    return 1;
}

}  // extern "C"
