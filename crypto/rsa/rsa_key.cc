// The RSA key object: creation and release, accessors, taking over numbers
// (two-prime and multi-prime sets), the strength estimate and the dispatch
// of the raw operations through the key's operations table.
#include <atomic>

#include "crypto/bn.h"
#include "crypto/rsa.h"
#include "internal/err.h"
#include "internal/sparse_array.h"
#include "tessarn/err.h"

namespace {

// Manages the life of an RSA key object and routes its raw operations through a table of function
// pointers. A new key starts with one reference and the built-in table; the put functions then
// move the caller's numbers into it, and the last release frees what it still holds. The peek
// functions lend the key's own pointers, which stay valid only until a number is replaced or the
// key is freed. Keys with more than two primes carry one record per additional prime, and the
// strength estimate and prime products build on those records. Only the reference count changes
// atomically; no function here takes the key's lock.
const RSA_OPERATIONS kBuiltin = {
    "Tessarn PKCS#1 RSA",
    rsa_tsrn_public_encrypt,
    rsa_tsrn_public_decrypt,
    rsa_tsrn_private_encrypt,
    rsa_tsrn_private_decrypt,
    rsa_tsrn_crt_exp,
    nullptr,
    rsa_tsrn_init_hook,
    rsa_tsrn_finish_hook,
    RSA_TABLE_ONLY_FLAG,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Frees a number the key held: wiped when it was private.
void drop(BIGNUM *&slot, bool secret)
{
    if (secret)
        BN_release_wiped(slot);
    else
        BN_release(slot);
    slot = nullptr;
}

// A null value means "keep what the key has", which lets the put functions accept partial updates.
// Otherwise the key takes ownership: the old number is wiped and freed, and the new one is flagged
// so that later arithmetic picks constant-time paths. The caller must not free the value
// afterwards.
void replace_secret(BIGNUM *&slot, BIGNUM *value)
{
    if (value == nullptr)
        return;
    BN_release_wiped(slot);
    slot = value;
    BN_add_flags(slot, BN_FLAG_CONSTTIME);
}

// A key's record: its cached Montgomery context goes with it.
void prime_info_free_cb(void *rec)
{
    auto *pinfo = static_cast<RSA_PRIME_INFO *>(rec);
    // RSA_PRIME_INFO_release frees the four numbers and the record but not this context, so it has
    // to go first or it would leak.
    if (pinfo != nullptr)
        BN_MONTGOMERY_CTX_release(pinfo->m);
    RSA_PRIME_INFO_release(pinfo);
}

// Undoes a half-built list in tsrn_rsa_put_all_params, where r, d and t still belong to the
// caller's stacks and only pp was made for the record.
void prime_info_free_shallow_cb(void *rec)
{
    RSA_PRIME_INFO_release_shallow(static_cast<RSA_PRIME_INFO *>(rec));
}

}  // namespace

extern "C" {

const RSA_OPERATIONS *RSA_builtin_operations(void)
{
    return &kBuiltin;
}

const RSA_OPERATIONS *RSA_default_operations(void)
{
    return &kBuiltin;
}

// The memory is zeroed, so every number starts out null and RSA_release can tear down a key that
// is only partly set up.
RSA *rsa_new_intern(TSRN_LIB_CTX *libctx)
{
    RSA *rsa = static_cast<RSA *>(TSRN_zalloc(sizeof(RSA)));
    if (rsa == nullptr)
        return nullptr;
    rsa->lock = CRYPTO_THREAD_lock_new();
    if (rsa->lock == nullptr) {
        ERR_raise(ERR_LIB_RSA, ERR_R_CRYPTO_LIB);
        // Freed directly, since nothing but the memory exists yet; failures further down go
        // through RSA_release, which also undoes the parts already built.
        TSRN_free(rsa);
        return nullptr;
    }
    rsa->references = 1;
    rsa->libctx = libctx;
    rsa->meth = RSA_default_operations();
    // The table-only bit stays with the table: it is masked out of the key's copy, while
    // RSA_operation_flags, which reads the table, still reports it.
    rsa->flags = rsa->meth->flags & ~RSA_TABLE_ONLY_FLAG;
    rsa->blindings = tsrn_rsa_blinding_table_new();
    if (rsa->blindings == nullptr || !CRYPTO_init_ex_data(CRYPTO_EX_INDEX_RSA, rsa, &rsa->ex_data))
        goto fail;
    if (rsa->meth->init != nullptr && !rsa->meth->init(rsa)) {
        ERR_raise(ERR_LIB_RSA, ERR_R_INIT_FAIL);
        goto fail;
    }
    return rsa;
fail:
    RSA_release(rsa);
    return nullptr;
}

RSA *RSA_create(void)
{
    return rsa_new_intern(nullptr);
}

RSA *tsrn_rsa_create_in_libctx(TSRN_LIB_CTX *libctx)
{
    return rsa_new_intern(libctx);
}

// Relaxed order is enough because the caller already holds a reference, so the key cannot vanish
// during the call. The result is 0 only if the count was not positive before.
int RSA_retain(RSA *rsa)
{
    std::atomic_ref<int> refs(rsa->references);
    return refs.fetch_add(1, std::memory_order_relaxed) + 1 > 1;
}

void RSA_release(RSA *rsa)
{
    if (rsa == nullptr)
        return;
    std::atomic_ref<int> refs(rsa->references);
    // fetch_sub returns the count before the decrement: with two holders it yields 2 and the key
    // stays, with one it yields 1 and the teardown runs. Acquire-release order makes the other
    // holders' writes visible to the thread that frees.
    if (refs.fetch_sub(1, std::memory_order_acq_rel) > 1)
        return;
    // The finish hook runs first, while the numbers, the lock and the ex_data are still in place
    // for it to use.
    if (rsa->meth != nullptr && rsa->meth->finish != nullptr)
        rsa->meth->finish(rsa);
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_RSA, rsa, &rsa->ex_data);
    CRYPTO_THREAD_lock_free(rsa->lock);
    drop(rsa->n, false);
    drop(rsa->e, false);
    drop(rsa->d, true);
    drop(rsa->p, true);
    drop(rsa->q, true);
    drop(rsa->dmp1, true);
    drop(rsa->dmq1, true);
    drop(rsa->iqmp, true);
    if (rsa->pss != nullptr)
        RSA_PSS_PARAMS_release(rsa->pss);
    TESSARN_sk_pop_free(rsa->prime_infos, prime_info_free_cb);
    tsrn_rsa_blinding_table_free(rsa);
    TSRN_free(rsa);
}

void tsrn_rsa_bind_libctx(RSA *rsa, TSRN_LIB_CTX *libctx)
{
    rsa->libctx = libctx;
}

TSRN_LIB_CTX *tsrn_rsa_libctx(const RSA *rsa)
{
    return rsa == nullptr ? nullptr : rsa->libctx;
}

// ---- Accessors ----

void RSA_peek_key(const RSA *rsa, const BIGNUM **n, const BIGNUM **e, const BIGNUM **d)
{
    if (n != nullptr)
        *n = rsa->n;
    if (e != nullptr)
        *e = rsa->e;
    if (d != nullptr)
        *d = rsa->d;
}

void RSA_peek_factors(const RSA *rsa, const BIGNUM **p, const BIGNUM **q)
{
    if (p != nullptr)
        *p = rsa->p;
    if (q != nullptr)
        *q = rsa->q;
}

void RSA_peek_crt_params(const RSA *rsa, const BIGNUM **dmp1, const BIGNUM **dmq1,
                         const BIGNUM **iqmp)
{
    if (dmp1 != nullptr)
        *dmp1 = rsa->dmp1;
    if (dmq1 != nullptr)
        *dmq1 = rsa->dmq1;
    if (iqmp != nullptr)
        *iqmp = rsa->iqmp;
}

const BIGNUM *RSA_peek_iqmp(const RSA *rsa)
{
    return rsa->iqmp;
}

// A missing stack and a negative stack count both read as zero, so the result can serve directly
// as a loop bound or array size.
int RSA_extra_prime_count(const RSA *rsa)
{
    const int n = rsa->prime_infos == nullptr ? 0 : TESSARN_sk_num(rsa->prime_infos);
    return n < 0 ? 0 : n;
}

// The array needs room for RSA_extra_prime_count entries. A two-prime key returns 0 and leaves the
// array untouched.
int RSA_peek_extra_primes(const RSA *rsa, const BIGNUM *primes[])
{
    const int count = RSA_extra_prime_count(rsa);
    if (count == 0)
        return 0;
    for (int i = 0; i < count; i++)
        primes[i] = static_cast<RSA_PRIME_INFO *>(TESSARN_sk_value(rsa->prime_infos, i))->r;
    return 1;
}

int RSA_peek_extra_prime_crt_values(const RSA *rsa, const BIGNUM *exps[], const BIGNUM *coeffs[])
{
    const int count = RSA_extra_prime_count(rsa);
    if (count == 0)
        return 0;
    for (int i = 0; i < count; i++) {
        const auto *pinfo = static_cast<RSA_PRIME_INFO *>(TESSARN_sk_value(rsa->prime_infos, i));
        if (exps != nullptr)
            exps[i] = pinfo->d;
        if (coeffs != nullptr)
            coeffs[i] = pinfo->t;
    }
    return 1;
}

// Lays the numbers out in the order tsrn_rsa_put_all_params reads them: p, q and each r; dmp1,
// dmq1 and each d; iqmp and each t. A three-prime key gives 3, 3 and 2 entries. The stacks receive
// the key's own pointers, so they must be released without freeing their elements.
int tsrn_rsa_peek_all_params(RSA *rsa, TESSARN_STACK *primes, TESSARN_STACK *exps,
                             TESSARN_STACK *coeffs)
{
    if (rsa == nullptr)
        return 0;
    // A key without factors, such as a public key, counts as success with nothing pushed; callers
    // have to look at the stacks to tell the cases apart.
    if (rsa->p == nullptr)
        return 1;
    const int extra = RSA_extra_prime_count(rsa);
    TESSARN_sk_push(primes, rsa->p);
    TESSARN_sk_push(primes, rsa->q);
    for (int i = 0; i < extra; i++)
        TESSARN_sk_push(primes, static_cast<RSA_PRIME_INFO *>(TESSARN_sk_value(rsa->prime_infos, i))->r);
    TESSARN_sk_push(exps, rsa->dmp1);
    TESSARN_sk_push(exps, rsa->dmq1);
    for (int i = 0; i < extra; i++)
        TESSARN_sk_push(exps, static_cast<RSA_PRIME_INFO *>(TESSARN_sk_value(rsa->prime_infos, i))->d);
    TESSARN_sk_push(coeffs, rsa->iqmp);
    for (int i = 0; i < extra; i++)
        TESSARN_sk_push(coeffs, static_cast<RSA_PRIME_INFO *>(TESSARN_sk_value(rsa->prime_infos, i))->t);
    return 1;
}

TSRN_RSA_PSS_RESTRICTION *tsrn_rsa_pss_restriction_of_key(RSA *rsa)
{
    return &rsa->pss_params;
}

// The key takes over pss and frees the one it held; passing null just clears it.
int tsrn_rsa_put_pss_params(RSA *rsa, RSA_PSS_PARAMS *pss)
{
    if (rsa->pss != nullptr)
        RSA_PSS_PARAMS_release(rsa->pss);
    rsa->pss = pss;
    return 1;
}

int RSA_modulus_bits(const RSA *rsa)
{
    return BN_bit_length(rsa->n);
}

// Rounds up to whole bytes: 2048 bits give 256, 2049 bits give 257.
int RSA_modulus_bytes(const RSA *rsa)
{
    return (BN_bit_length(rsa->n) + 7) / 8;
}

int RSA_operation_flags(const RSA *rsa)
{
    return rsa == nullptr ? 0 : rsa->meth->flags;
}

// Compares addresses, so even a copy of the built-in table with identical entries counts as
// foreign.
int tsrn_rsa_method_is_foreign(const RSA *rsa)
{
    return rsa->meth != RSA_builtin_operations();
}

void RSA_add_flags(RSA *rsa, int mask)
{
    rsa->flags |= mask;
}

void RSA_remove_flags(RSA *rsa, int mask)
{
    rsa->flags &= ~mask;
}

int RSA_query_flags(const RSA *rsa, int mask)
{
    return rsa->flags & mask;
}

// ---- Taking over numbers ----

int RSA_put_key(RSA *rsa, BIGNUM *n, BIGNUM *e, BIGNUM *d)
{
    // n and e must be present after the call, either passed now or held before, while d may stay
    // absent as in a public key. The test precedes any change, so after a refusal the caller still
    // owns all three numbers.
    if ((rsa->n == nullptr && n == nullptr) || (rsa->e == nullptr && e == nullptr))
        return 0;
    if (n != nullptr) {
        BN_release(rsa->n);
        rsa->n = n;
    }
    if (e != nullptr) {
        BN_release(rsa->e);
        rsa->e = e;
    }
    replace_secret(rsa->d, d);
    // Moves on each accepted change and stays put on a refusal. tsrn_rsa_put_all_params raises it
    // more than once per call, so compare it for difference rather than counting updates with it.
    rsa->dirty_cnt++;
    return 1;
}

int RSA_put_factors(RSA *rsa, BIGNUM *p, BIGNUM *q)
{
    // A factor may be null only where the key already has one, so a single factor can be replaced
    // once both are set.
    if ((rsa->p == nullptr && p == nullptr) || (rsa->q == nullptr && q == nullptr))
        return 0;
    replace_secret(rsa->p, p);
    replace_secret(rsa->q, q);
    rsa->dirty_cnt++;
    return 1;
}

int RSA_put_crt_params(RSA *rsa, BIGNUM *dmp1, BIGNUM *dmq1, BIGNUM *iqmp)
{
    if ((rsa->dmp1 == nullptr && dmp1 == nullptr) || (rsa->dmq1 == nullptr && dmq1 == nullptr) ||
        (rsa->iqmp == nullptr && iqmp == nullptr))
        return 0;
    replace_secret(rsa->dmp1, dmp1);
    replace_secret(rsa->dmq1, dmq1);
    replace_secret(rsa->iqmp, iqmp);
    rsa->dirty_cnt++;
    return 1;
}

int tsrn_rsa_put_all_params(RSA *rsa, TESSARN_STACK *primes, TESSARN_STACK *exps,
                            TESSARN_STACK *coeffs)
{
    if (primes == nullptr || exps == nullptr || coeffs == nullptr)
        return 0;
    const int pnum = TESSARN_sk_num(primes);
    if (pnum < 2)
        return 0;
    auto at = [](TESSARN_STACK *st, int i) { return static_cast<BIGNUM *>(TESSARN_sk_value(st, i)); };
    BIGNUM *p = at(primes, 0), *q = at(primes, 1);
    // A full set for k primes has k exponents and k - 1 coefficients, such as 3 and 2 for three
    // primes. With other counts the stacks are read as holding values for the additional primes
    // only, and the key's dmp1, dmq1 and iqmp are left alone.
    const bool crt = TESSARN_sk_num(exps) == pnum && TESSARN_sk_num(coeffs) == pnum - 1;
    if (p == nullptr || q == nullptr ||
        (crt && (at(exps, 0) == nullptr || at(exps, 1) == nullptr || at(coeffs, 0) == nullptr)))
        return 0;

    // Everything is checked and built before the key changes, so a refusal
    // leaves both the key and the stacks as they were.
    TESSARN_STACK *infos = nullptr;
    if (pnum > 2) {
        // Offsets of the first additional prime's values. In a full three-prime set, i = 2 reads
        // exps[2] and coeffs[1]; without the leading CRT values it reads exps[0] and coeffs[0].
        const int eoff = crt ? 2 : 0, coff = crt ? 1 : 0;
        infos = TESSARN_sk_new_reserve(nullptr, pnum);
        BN_CTX *ctx = BN_CTX_create_secure_in_libctx(rsa->libctx);
        BIGNUM *acc = BN_create_secure();
        bool ok = infos != nullptr && ctx != nullptr && acc != nullptr &&
                  BN_multiply(acc, p, q, ctx);
        for (int i = 2; ok && i < pnum; i++) {
            BIGNUM *pr = at(primes, i), *ex = at(exps, i - 2 + eoff), *co = at(coeffs, i - 2 + coff);
            auto *pinfo = static_cast<RSA_PRIME_INFO *>(TSRN_zalloc(sizeof(RSA_PRIME_INFO)));
            // The push comes last in the chain, so when ok is false the record is not in infos and
            // must be freed on the spot. Once pushed, it is freed with the list.
            ok = pr != nullptr && ex != nullptr && co != nullptr && pinfo != nullptr &&
                 TESSARN_sk_push(infos, pinfo) > 0;
            if (!ok) {
                TSRN_free(pinfo);
                break;
            }
            pinfo->r = pr;
            pinfo->d = ex;
            pinfo->t = co;
            // pp is the product of all primes before this one: p * q for the third prime, p * q *
            // r of the third for the fourth. The copy must be taken before acc is multiplied by
            // the current prime.
            pinfo->pp = BN_clone(acc);
            ok = pinfo->pp != nullptr && BN_multiply(acc, acc, pr, ctx);
            if (ok)
                BN_add_flags(pinfo->pp, BN_FLAG_CONSTTIME);
        }
        BN_release_wiped(acc);
        BN_CTX_release(ctx);
        if (!ok) {
            TESSARN_sk_pop_free(infos, prime_info_free_shallow_cb);
            return 0;
        }
    }

    // Both factors were checked for null, so this call cannot refuse. The key owns them from here
    // on, and the shifts take them off the stack so that its owner does not free them a second
    // time.
    RSA_put_factors(rsa, p, q);
    TESSARN_sk_shift(primes);
    TESSARN_sk_shift(primes);
    if (crt) {
        RSA_put_crt_params(rsa, at(exps, 0), at(exps, 1), at(coeffs, 0));
        TESSARN_sk_shift(exps);
        TESSARN_sk_shift(exps);
        TESSARN_sk_shift(coeffs);
    }
    for (int i = 2; i < pnum; i++) {
        auto *pinfo = static_cast<RSA_PRIME_INFO *>(TESSARN_sk_value(infos, i - 2));
        BN_add_flags(pinfo->r, BN_FLAG_CONSTTIME);
        BN_add_flags(pinfo->d, BN_FLAG_CONSTTIME);
        BN_add_flags(pinfo->t, BN_FLAG_CONSTTIME);
        TESSARN_sk_shift(primes);
        TESSARN_sk_shift(exps);
        TESSARN_sk_shift(coeffs);
    }
    // The old records go even when infos is null, so loading a two-prime set over a multi-prime
    // key leaves no stale primes behind.
    TESSARN_sk_pop_free(rsa->prime_infos, prime_info_free_cb);
    rsa->prime_infos = infos;
    rsa->version = pnum > 2 ? 1 : 0;
    rsa->dirty_cnt++;
    return 1;
}

// ---- Sizes and strength ----

int RSA_strength_bits(const RSA *rsa)
{
    const int bits = BN_bit_length(rsa->n);
    // A multi-prime key must have at least one record and no more primes than its size allows, or
    // it rates 0. For example, 2048 bits allow three primes, so two additional ones already fail.
    if (rsa->version == 1) {
        const int extra = RSA_extra_prime_count(rsa);
        if (extra < 1 || extra + 2 > tsrn_rsa_max_primes(bits))
            return 0;
    }
    return tsrn_modulus_security_bits(bits);
}

// Common sizes get fixed values. Others use (1.923 * cbrt(x * ln(x)^2) - 4.69) / ln 2 with x = n *
// ln 2, in integers with 18 fractional bits, so the result does not depend on floating-point
// behaviour.
uint16_t tsrn_modulus_security_bits(int n)
{
    switch (n) {
    case 2048:
        return 112;
    case 3072:
        return 128;
    case 4096:
        return 152;
    case 6144:
        return 176;
    case 7680:
        return 192;
    case 8192:
        return 200;
    case 15360:
        return 256;
    default:
        break;
    }
    if (n > 687736)
        return 1200;
    // For smaller n the subtraction of 4.69 below would go under zero and wrap around in unsigned
    // arithmetic.
    if (n < 8)
        return 0;
    const uint64_t cap = n <= 7680 ? 192 : n <= 15360 ? 256 : 1200;

    constexpr uint64_t kScale = uint64_t{1} << 18;
    constexpr uint64_t kLn2 = 0x02C5C8, kLog2e = 0x05C551;
    constexpr uint64_t kC1923 = 0x07B126, kC4690 = 0x12C28F;
    auto mul = [](uint64_t a, uint64_t b) { return a * b / kScale; };

    const uint64_t x = static_cast<uint64_t>(n) * kLn2;

    // Natural logarithm of x (both in fixed point).
    uint64_t v = x, r = 0;
    // Halving v into [1, 2) counts the whole part of its base-2 logarithm. Each squaring in the
    // next loop then yields one more binary digit, which is 1 when v reaches 2.
    while (v >= 2 * kScale) {
        v >>= 1;
        r += kScale;
    }
    for (uint64_t i = kScale / 2; i != 0; i /= 2) {
        v = mul(v, v);
        if (v >= 2 * kScale) {
            v >>= 1;
            r += i;
        }
    }
    // Dividing by log2(e) turns the base-2 logarithm into the natural one; the extra factor kScale
    // keeps the fixed-point position.
    const uint64_t lx = r * kScale / kLog2e;

    // Cube root by the shifting method.
    uint64_t c = mul(mul(x, lx), lx);
    uint64_t root = 0;
    // Settles one bit of the root per group of three bits, from the top. After doubling, b equals
    // (root + 1)^3 - root^3, the amount that must still fit into c for the new bit to be 1.
    for (int s = 63; s >= 0; s -= 3) {
        root <<= 1;
        const uint64_t b = 3 * root * (root + 1) + 1;
        if ((c >> s) >= b) {
            c -= b << s;
            root++;
        }
    }
    // c has 18 fractional bits, so its cube root has 6; twelve more restore the common scale.
    root <<= 12;

    uint64_t y = (uint16_t)((mul(kC1923, root) - kC4690) / kLn2);
    // Rounds to the nearest multiple of 8, so 83 becomes 80 and 84 becomes 88. A 1024-bit modulus
    // comes to about 80 and stays there. The cap then keeps odd sizes from rating above the fixed
    // value at the end of their range.
    y = (y + 4) & ~uint64_t{7};
    return static_cast<uint16_t>(y < cap ? y : cap);
}

int tsrn_rsa_max_primes(int bits)
{
    if (bits < 1024)
        return 2;
    if (bits < 4096)
        return 3;
    if (bits < 8192)
        return 4;
    return 5;
}

int tsrn_rsa_check_factor_sizes(const RSA *rsa)
{
    // Absent numbers (a public key, a key without CRT values) pass.
    auto bits = [](const BIGNUM *b) { return b != nullptr ? BN_bit_length(b) : 0; };
    // Without n the limit is 0, so any non-zero number in the key makes the check fail.
    const int limit = bits(rsa->n);
    const BIGNUM *fixed[] = {rsa->d, rsa->p, rsa->q, rsa->dmp1, rsa->dmq1, rsa->iqmp};
    for (const BIGNUM *b : fixed)
        if (bits(b) > limit)
            return 0;
    for (int i = 0; i < RSA_extra_prime_count(rsa); i++) {
        const auto *pinfo = static_cast<RSA_PRIME_INFO *>(TESSARN_sk_value(rsa->prime_infos, i));
        if (bits(pinfo->r) > limit || bits(pinfo->d) > limit || bits(pinfo->t) > limit)
            return 0;
    }
    return 1;
}

// ---- Additional-prime records ----

RSA_PRIME_INFO *RSA_PRIME_INFO_create(void)
{
    auto *pinfo = static_cast<RSA_PRIME_INFO *>(TSRN_zalloc(sizeof(RSA_PRIME_INFO)));
    if (pinfo == nullptr)
        return nullptr;
    pinfo->r = BN_create_secure();
    pinfo->d = BN_create_secure();
    pinfo->t = BN_create_secure();
    pinfo->pp = BN_create_secure();
    if (pinfo->r == nullptr || pinfo->d == nullptr || pinfo->t == nullptr ||
        pinfo->pp == nullptr) {
        // The record was zeroed, so numbers that could not be created are null when the release
        // reaches them.
        RSA_PRIME_INFO_release(pinfo);
        return nullptr;
    }
    return pinfo;
}

void RSA_PRIME_INFO_release(RSA_PRIME_INFO *rec)
{
    if (rec == nullptr)
        return;
    BN_release_wiped(rec->r);
    BN_release_wiped(rec->d);
    BN_release_wiped(rec->t);
    BN_release_wiped(rec->pp);
    TSRN_free(rec);
}

void RSA_PRIME_INFO_release_shallow(RSA_PRIME_INFO *rec)
{
    if (rec == nullptr)
        return;
    BN_release_wiped(rec->pp);
    TSRN_free(rec);
}

// Rebuilds pp in every record from the key's current primes, for records whose primes were filled
// in separately. p and q must be set, and a key without additional primes returns 0. A failure
// midway leaves the earlier records already updated.
int tsrn_rsa_prime_products(RSA *rsa)
{
    const int count = RSA_extra_prime_count(rsa);
    if (count == 0)
        return 0;
    BN_CTX *ctx = BN_CTX_create_secure_in_libctx(rsa->libctx);
    if (ctx == nullptr)
        return 0;
    int ok = 0;
    BN_CTX_start(ctx);
    BIGNUM *acc = BN_CTX_get(ctx);
    if (acc == nullptr || !BN_multiply(acc, rsa->p, rsa->q, ctx))
        goto done;
    for (int i = 0; i < count; i++) {
        auto *pinfo = static_cast<RSA_PRIME_INFO *>(TESSARN_sk_value(rsa->prime_infos, i));
        if (pinfo->pp == nullptr && (pinfo->pp = BN_create_secure()) == nullptr)
            goto done;
        if (BN_assign(pinfo->pp, acc) == nullptr)
            goto done;
        BN_add_flags(pinfo->pp, BN_FLAG_CONSTTIME);
        if (!BN_multiply(acc, acc, pinfo->r, ctx))
            goto done;
    }
    ok = 1;
done:
    BN_CTX_close_frame(ctx);
    BN_CTX_release(ctx);
    return ok;
}

// ---- Operations through the table ----

int RSA_encrypt_public(int flen, const unsigned char *from, unsigned char *to, RSA *rsa,
                       int padding)
{
    // Null input is accepted only with length zero. The size of the output buffer is not passed
    // on, so providing enough room is up to the caller; padding and result are the table entry's
    // business.
    TSRN_REQUIRE_ARGS(ERR_LIB_RSA, rsa != nullptr && to != nullptr && (from != nullptr || flen == 0),
                      -1);
    return rsa->meth->public_encrypt(flen, from, to, rsa, padding);
}

int RSA_decrypt_public(int flen, const unsigned char *from, unsigned char *to, RSA *rsa,
                       int padding)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_RSA, rsa != nullptr && to != nullptr && (from != nullptr || flen == 0),
                      -1);
    return rsa->meth->public_decrypt(flen, from, to, rsa, padding);
}

int RSA_encrypt_private(int flen, const unsigned char *from, unsigned char *to, RSA *rsa,
                        int padding)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_RSA, rsa != nullptr && to != nullptr && (from != nullptr || flen == 0),
                      -1);
    return rsa->meth->private_encrypt(flen, from, to, rsa, padding);
}

int RSA_decrypt_private(int flen, const unsigned char *from, unsigned char *to, RSA *rsa,
                        int padding)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_RSA, rsa != nullptr && to != nullptr && (from != nullptr || flen == 0),
                      -1);
    return rsa->meth->private_decrypt(flen, from, to, rsa, padding);
}

}  // extern "C"
