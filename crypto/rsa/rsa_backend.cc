// An RSA key as a parameter array: import (with the CRT values derived
// from the primes on request), export of every number, the locating of the
// parameters by name, and duplication by selection.
#include <cstdio>
#include <cstring>

#include "crypto/rsa.h"
#include "crypto/x509_algor.h"
#include "internal/err.h"
#include "internal/param_build_set.h"
#include "rsa_local.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"
#include "tessarn/core_names.h"

namespace {

using rsa_detail::BnStack;

// Position i in each name table matches slot i of the located arrays and element i of the number
// stacks. Reordering a table would therefore store numbers under the wrong names.
constexpr const char *kFactorNames[TSRN_RSA_MAX_FACTORS] = {
    TSRN_PKEY_PARAM_RSA_FACTOR1, TSRN_PKEY_PARAM_RSA_FACTOR2, TSRN_PKEY_PARAM_RSA_FACTOR3,
    TSRN_PKEY_PARAM_RSA_FACTOR4, TSRN_PKEY_PARAM_RSA_FACTOR5, TSRN_PKEY_PARAM_RSA_FACTOR6,
    TSRN_PKEY_PARAM_RSA_FACTOR7, TSRN_PKEY_PARAM_RSA_FACTOR8, TSRN_PKEY_PARAM_RSA_FACTOR9,
    TSRN_PKEY_PARAM_RSA_FACTOR10};
constexpr const char *kExponentNames[TSRN_RSA_MAX_EXPONENTS] = {
    TSRN_PKEY_PARAM_RSA_EXPONENT1, TSRN_PKEY_PARAM_RSA_EXPONENT2, TSRN_PKEY_PARAM_RSA_EXPONENT3,
    TSRN_PKEY_PARAM_RSA_EXPONENT4, TSRN_PKEY_PARAM_RSA_EXPONENT5, TSRN_PKEY_PARAM_RSA_EXPONENT6,
    TSRN_PKEY_PARAM_RSA_EXPONENT7, TSRN_PKEY_PARAM_RSA_EXPONENT8, TSRN_PKEY_PARAM_RSA_EXPONENT9,
    TSRN_PKEY_PARAM_RSA_EXPONENT10};
// One name fewer than the factors: k primes need only k - 1 CRT coefficients, since the first
// prime has none.
constexpr const char *kCoefficientNames[TSRN_RSA_MAX_COEFFICIENTS] = {
    TSRN_PKEY_PARAM_RSA_COEFFICIENT1, TSRN_PKEY_PARAM_RSA_COEFFICIENT2,
    TSRN_PKEY_PARAM_RSA_COEFFICIENT3, TSRN_PKEY_PARAM_RSA_COEFFICIENT4,
    TSRN_PKEY_PARAM_RSA_COEFFICIENT5, TSRN_PKEY_PARAM_RSA_COEFFICIENT6,
    TSRN_PKEY_PARAM_RSA_COEFFICIENT7, TSRN_PKEY_PARAM_RSA_COEFFICIENT8,
    TSRN_PKEY_PARAM_RSA_COEFFICIENT9};

// Reads a number; private ones land on the secure heap.
BIGNUM *read_bn(const TSRN_PARAM *p, bool secret)
{
    BIGNUM *b = secret ? BN_create_secure() : BN_create();
    if (b == nullptr)
        return nullptr;
    // A failed read releases the number and gives null, so callers test a single result for both
    // allocation and conversion errors.
    if (!TSRN_PARAM_get_BN(p, &b)) {
        BN_release_wiped(b);
        return nullptr;
    }
    if (secret)
        BN_add_flags(b, BN_FLAG_CONSTTIME);
    return b;
}

// Reads the located parameters as secret numbers and pushes them in slot order. The stack owns
// what was pushed, including after a failure part way through.
bool read_all(TSRN_PARAM *const *params, int count, TESSARN_STACK *out)
{
    for (int i = 0; i < count; i++) {
        // Empty slots are skipped, not kept as gaps: with slots 0 and 2 filled, the stack holds
        // two numbers at positions 0 and 1.
        if (params[i] == nullptr)
            continue;
        BIGNUM *b = read_bn(params[i], true);
        if (b == nullptr || !TESSARN_sk_push(out, b)) {
            // A number that could not be pushed has no owner yet, so it is released here; those
            // already on the stack stay there.
            BN_release_wiped(b);
            return false;
        }
    }
    return true;
}

// Writes to one of two targets. A builder takes precedence and receives every number; without one,
// only a parameter the caller asked for is filled.
bool write_bn(TSRN_PARAM_BLD *bld, TSRN_PARAM *located, const char *key, const BIGNUM *bn)
{
    if (bld != nullptr)
        return tsrn_param_build_put_bignum(bld, nullptr, key, bn) != 0;
    // A parameter that was not located counts as success, because the caller did not request it.
    return located == nullptr || tsrn_param_build_put_bignum(nullptr, located, key, bn) != 0;
}

// Pairs value i with name i and, when there is no builder, with slot i. Values beyond max have no
// name and are not written.
bool write_list(TSRN_PARAM_BLD *bld, TSRN_PARAM *const *located, const char *const *names,
                int max, TESSARN_STACK *values)
{
    const int n = TESSARN_sk_num(values);
    for (int i = 0; i < n && i < max; i++)
        if (!write_bn(bld, located != nullptr ? located[i] : nullptr, names[i],
                      static_cast<const BIGNUM *>(TESSARN_sk_value(values, i))))
            return false;
    return true;
}

// Maps a parameter name to its slot by comparing strings, and returns null for a name that is not
// an exportable number, which the caller skips.
TSRN_PARAM **slot_for(TSRN_RSA_KEY_LOCATED *l, const char *key)
{
    if (std::strcmp(key, TSRN_PKEY_PARAM_N) == 0)
        return &l->n;
    if (std::strcmp(key, TSRN_PKEY_PARAM_E) == 0)
        return &l->e;
    if (std::strcmp(key, TSRN_PKEY_PARAM_D) == 0)
        return &l->d;
    for (int i = 0; i < TSRN_RSA_MAX_FACTORS; i++)
        if (std::strcmp(key, kFactorNames[i]) == 0)
            return &l->factor[i];
    for (int i = 0; i < TSRN_RSA_MAX_EXPONENTS; i++)
        if (std::strcmp(key, kExponentNames[i]) == 0)
            return &l->exponent[i];
    for (int i = 0; i < TSRN_RSA_MAX_COEFFICIENTS; i++)
        if (std::strcmp(key, kCoefficientNames[i]) == 0)
            return &l->coefficient[i];
    return nullptr;
}

// Makes an independent copy; null stands both for a null source and for a failed copy, which
// copy_into tells apart.
BIGNUM *copy_bn(const BIGNUM *b, bool secret)
{
    if (b == nullptr)
        return nullptr;
    BIGNUM *c = secret ? BN_create_secure() : BN_create();
    if (c == nullptr || BN_assign(c, b) == nullptr) {
        BN_release_wiped(c);
        return nullptr;
    }
    // The constant-time flag is set on the copy explicitly, so it does not depend on the source
    // having it.
    if (secret)
        BN_add_flags(c, BN_FLAG_CONSTTIME);
    return c;
}

// A missing source is not an error and leaves dst as it was. This lets a key without CRT values be
// duplicated.
bool copy_into(BIGNUM *&dst, const BIGNUM *src, bool secret)
{
    if (src == nullptr)
        return true;
    return (dst = copy_bn(src, secret)) != nullptr;
}

// Moves the numbers and additional primes of from into to; to's old ones
// go to from, to be released with it.
void take_numbers(RSA *to, RSA *from)
{
    // Swapping pointers cannot fail, so once staging has succeeded the caller's key is never left
    // half updated. It also gives each old number exactly one owner, the staging key.
    auto swap = [](auto &a, auto &b) {
        auto t = a;
        a = b;
        b = t;
    };
    swap(to->n, from->n);
    swap(to->e, from->e);
    swap(to->d, from->d);
    swap(to->p, from->p);
    swap(to->q, from->q);
    swap(to->dmp1, from->dmp1);
    swap(to->dmq1, from->dmq1);
    swap(to->iqmp, from->iqmp);
    swap(to->prime_infos, from->prime_infos);
    swap(to->version, from->version);
    // The counter marks the key as changed, so that anything derived from its earlier numbers can
    // be recognised as stale.
    to->dirty_cnt++;
}

// Fills the staging key; the caller's key is touched only when it succeeds.
int import_into(RSA *rsa, const TSRN_RSA_KEY_LOCATED *located, int include_private)
{
    // These stay null unless this function owns a number, which lets the common exit release them
    // on any path. They are declared before the first goto because C++ forbids jumping over an
    // initialisation.
    BIGNUM *n = nullptr, *e = nullptr, *d = nullptr;
    int derive = 0;
    BN_CTX *ctx = nullptr;
    BnStack factors, exps, coeffs;
    int ok = 0;
    if (factors.s == nullptr || exps.s == nullptr || coeffs.s == nullptr)
        goto done;
    // The modulus and the public exponent are required even for a private import.
    if (located->n == nullptr || located->e == nullptr ||
        (n = read_bn(located->n, false)) == nullptr || (e = read_bn(located->e, false)) == nullptr) {
        ERR_raise(ERR_LIB_RSA, ERR_R_PASSED_NULL_PARAMETER);
        goto done;
    }
    if (include_private) {
        if (located->derive_from_pq != nullptr &&
            !TSRN_PARAM_get_int(located->derive_from_pq, &derive))
            goto done;
        // A missing d is accepted and leaves a public key, but a d that is present and unreadable
        // fails the import.
        if (located->d != nullptr && (d = read_bn(located->d, true)) == nullptr) {
            ERR_raise(ERR_LIB_RSA, ERR_R_PASSED_NULL_PARAMETER);
            goto done;
        }
        if (derive) {
            if ((ctx = BN_CTX_create_secure_in_libctx(rsa->libctx)) == nullptr)
                goto done;
            // Deriving needs at least p and q, so their absence is reported before the key is
            // filled.
            if (located->factor[0] == nullptr || located->factor[1] == nullptr) {
                ERR_raise(ERR_LIB_RSA, ERR_R_PASSED_NULL_PARAMETER);
                goto done;
            }
        }
    }
    // On success the key owns n, e and d; on failure they still belong to this function.
    if (!RSA_put_key(rsa, n, e, d))
        goto done;
    // Clearing the pointers keeps the exit code from releasing numbers the key now owns.
    n = e = d = nullptr;
    // The factors and CRT values are read only when the key has a private exponent. When private
    // parts were not requested, d was never read, so this block is skipped.
    if (rsa->d != nullptr) {
        if (!read_all(located->factor, TSRN_RSA_MAX_FACTORS, factors.s) ||
            !read_all(located->exponent, TSRN_RSA_MAX_EXPONENTS, exps.s) ||
            !read_all(located->coefficient, TSRN_RSA_MAX_COEFFICIENTS, coeffs.s))
            goto done;
        // Values are derived only if the caller supplied no exponents and no coefficients. If any
        // were given, derive has no effect and the supplied values go through the ordinary path
        // below.
        if (derive && exps.num() == 0 && coeffs.num() == 0) {
            const int count = factors.num();
            // Both slots were checked above, but the count is what the two branches below rely on.
            if (count < 2) {
                ERR_raise(ERR_LIB_RSA, ERR_R_PASSED_NULL_PARAMETER);
                goto done;
            }
            if (count == 2) {
                BIGNUM *p = static_cast<BIGNUM *>(TESSARN_sk_value(factors.s, 0));
                BIGNUM *q = static_cast<BIGNUM *>(TESSARN_sk_value(factors.s, 1));
                // After success the key owns p and q while the stack still points to them, so both
                // entries are popped before anything else can fail. Otherwise they would be
                // released twice.
                if (!RSA_put_factors(rsa, p, q)) {
                    ERR_raise(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR);
                    goto done;
                }
                TESSARN_sk_pop(factors.s);
                TESSARN_sk_pop(factors.s);
                // Computes the missing values from the p and q just stored, so it must come after
                // RSA_put_factors. The bit length is taken from the imported modulus.
                if (tsrn_rsa_sp800_56b_derive_from_pq(rsa, BN_bit_length(rsa->n), nullptr, ctx) !=
                    1) {
                    ERR_raise(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR);
                    goto done;
                }
            } else if (!tsrn_rsa_multiprime_derive_crt(rsa, BN_bit_length(rsa->n), count, rsa->e,
                                                       factors.s, exps.s, coeffs.s) ||
                       !tsrn_rsa_put_all_params(rsa, factors.s, exps.s, coeffs.s)) {
                ERR_raise(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR);
                goto done;
            }
        } else if (factors.num() > 0 && !tsrn_rsa_put_all_params(rsa, factors.s, exps.s, coeffs.s)) {
            goto done;
        }
        // Numbers still on a stack were not taken over by the key. This catches exponents or
        // coefficients supplied without factors, which would otherwise be dropped silently.
        if (factors.num() != 0 || exps.num() != 0 || coeffs.num() != 0) {
            ERR_raise_data(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR,
                           "There are %d, %d, %d elements left on our factors, exps, coeffs "
                           "stacks\n",
                           factors.num(), exps.num(), coeffs.num());
            goto done;
        }
    }
    // Runs for public imports too, as the last test before success is recorded.
    if (!tsrn_rsa_check_factor_sizes(rsa)) {
        ERR_raise_data(ERR_LIB_RSA, RSA_R_INVALID_KEYPAIR,
                       "RSA factors/exponents are too big for n-modulus\n");
        goto done;
    }
    ok = 1;
done:
    // On success n, e and d are null here and the releases do nothing; on an early failure they
    // free what was read. The stacks are not released by hand, since BnStack objects go out of
    // scope at the return.
    BN_release(n);
    BN_release(e);
    BN_release_wiped(d);
    BN_CTX_release(ctx);
    return ok;
}

}  // namespace

extern "C" {

// Imports into a temporary key and exchanges the numbers only on success, so a failed import
// leaves the caller's key unchanged.
int tsrn_rsa_fromdata_parsed(RSA *rsa, const TSRN_RSA_KEY_LOCATED *located, int include_private)
{
    if (rsa == nullptr || located == nullptr)
        return 0;
    RSA *stage = tsrn_rsa_create_in_libctx(rsa->libctx);
    if (stage == nullptr)
        return 0;
    const int ok = import_into(stage, located, include_private);
    if (ok)
        take_numbers(rsa, stage);
    // After a successful exchange this frees the caller's old numbers; after a failure it frees
    // the partly filled stage.
    RSA_release(stage);
    return ok;
}

// Writes the public numbers first, then d, then the factors, exponents and coefficients. A failure
// part way leaves earlier values already written to the target.
int tsrn_rsa_key_write_params(RSA *rsa, TSRN_PARAM_BLD *builder,
                              const TSRN_RSA_KEY_LOCATED *located, int include_private)
{
    if (rsa == nullptr || (builder == nullptr && located == nullptr))
        return 0;
    if (!write_bn(builder, located != nullptr ? located->n : nullptr, TSRN_PKEY_PARAM_N, rsa->n) ||
        !write_bn(builder, located != nullptr ? located->e : nullptr, TSRN_PKEY_PARAM_E, rsa->e))
        return 0;
    // A key without d is exported as a public key, and that is a success even if private numbers
    // were requested.
    if (!include_private || rsa->d == nullptr)
        return 1;
    if (!write_bn(builder, located != nullptr ? located->d : nullptr, TSRN_PKEY_PARAM_D, rsa->d))
        return 0;
    TESSARN_STACK *primes = TESSARN_sk_new_null(), *exps = TESSARN_sk_new_null(),
                  *coeffs = TESSARN_sk_new_null();
    // The chain stops at the first failure, so no list is written unless all three stacks exist
    // and were filled from the key.
    const bool ok =
        primes != nullptr && exps != nullptr && coeffs != nullptr &&
        tsrn_rsa_peek_all_params(rsa, primes, exps, coeffs) &&
        write_list(builder, located != nullptr ? located->factor : nullptr, kFactorNames,
                   TSRN_RSA_MAX_FACTORS, primes) &&
        write_list(builder, located != nullptr ? located->exponent : nullptr, kExponentNames,
                   TSRN_RSA_MAX_EXPONENTS, exps) &&
        write_list(builder, located != nullptr ? located->coefficient : nullptr,
                   kCoefficientNames, TSRN_RSA_MAX_COEFFICIENTS, coeffs);
    // The stacks borrow the key's numbers.
    TESSARN_sk_free(primes);
    TESSARN_sk_free(exps);
    TESSARN_sk_free(coeffs);
    return ok ? 1 : 0;
}

// Clears the slots, then records which entries of the caller's array hold RSA numbers. The slots
// point into that array, so it must outlive their use.
int rsa_key_todata_decoder(TSRN_PARAM params[], TSRN_RSA_KEY_LOCATED *located)
{
    if (located == nullptr)
        return 0;
    *located = TSRN_RSA_KEY_LOCATED{};
    // The array ends at an entry with a null key, and a null array is treated as empty.
    for (TSRN_PARAM *p = params; p != nullptr && p->key != nullptr; p++) {
        TSRN_PARAM **slot = slot_for(located, p->key);
        // Unknown names are passed over, while a parameter that remember_param refuses ends the
        // search with failure.
        if (slot != nullptr && !rsa_detail::remember_param(p, slot))
            return 0;
    }
    return 1;
}

// Without a parameter array everything goes to the builder. With one, the wanted entries are
// located first and then filled in place, unless a builder is also given, which write_bn prefers.
int tsrn_rsa_key_to_params(RSA *rsa, TSRN_PARAM_BLD *builder, TSRN_PARAM params[],
                           int include_private)
{
    if (params == nullptr)
        return tsrn_rsa_key_write_params(rsa, builder, nullptr, include_private);
    TSRN_RSA_KEY_LOCATED located;
    if (!rsa_key_todata_decoder(params, &located))
        return 0;
    return tsrn_rsa_key_write_params(rsa, builder, &located, include_private);
}

RSA *tsrn_rsa_clone_selected(const RSA *rsa, int selection)
{
    // Only a key using the built-in method is duplicated, as another method may keep state that
    // copying these fields would not carry over.
    if (rsa == nullptr || rsa->meth != RSA_builtin_operations())
        return nullptr;
    RSA *dup = tsrn_rsa_create_in_libctx(rsa->libctx);
    if (dup == nullptr)
        return nullptr;
    const bool priv = (selection & TSRN_RSA_SELECT_PRIVATE) != 0;
    bool ok = true;
    // Selecting the private part also copies n and e, since a private key is unusable without its
    // modulus.
    if ((selection & (TSRN_RSA_SELECT_PRIVATE | TSRN_RSA_SELECT_PUBLIC)) != 0)
        ok = copy_into(dup->n, rsa->n, false) && copy_into(dup->e, rsa->e, false);
    if (ok && priv)
        ok = copy_into(dup->d, rsa->d, true) && copy_into(dup->p, rsa->p, true) &&
             copy_into(dup->q, rsa->q, true) && copy_into(dup->dmp1, rsa->dmp1, true) &&
             copy_into(dup->dmq1, rsa->dmq1, true) && copy_into(dup->iqmp, rsa->iqmp, true);
    if (ok) {
        dup->version = rsa->version;
        dup->flags = rsa->flags;
        dup->pss_params = rsa->pss_params;
    }
    // The count comes from the source key, because the duplicate has no additional primes yet.
    const int extra = RSA_extra_prime_count(rsa);
    if (ok && priv && extra > 0) {
        ok = (dup->prime_infos = TESSARN_sk_new_null()) != nullptr;
        for (int i = 0; ok && i < extra; i++) {
            const auto *src = static_cast<const RSA_PRIME_INFO *>(
                TESSARN_sk_value(rsa->prime_infos, i));
            auto *rec = static_cast<RSA_PRIME_INFO *>(TSRN_zalloc(sizeof(RSA_PRIME_INFO)));
            // The zeroed record joins the stack before its numbers are copied, so if a copy fails,
            // releasing dup also reaches the partly filled record.
            ok = rec != nullptr && TESSARN_sk_push(dup->prime_infos, rec);
            if (!ok) {
                // This record never reached the stack and holds no numbers, so a plain free is
                // enough; a null rec is harmless.
                TSRN_free(rec);
                break;
            }
            ok = copy_into(rec->r, src->r, true) && copy_into(rec->d, src->d, true) &&
                 copy_into(rec->t, src->t, true);
        }
        // The products are not copied but recomputed from the duplicate's own primes, so p, q and
        // the records must be in place first.
        ok = ok && tsrn_rsa_prime_products(dup);
    }
    if (ok && rsa->pss != nullptr) {
        dup->pss = RSA_PSS_PARAMS_clone(rsa->pss);
        ok = dup->pss != nullptr;
        // The decoded mask hash is kept beside the encoded algorithm. If the clone came without
        // it, it is decoded again from the source's maskGenAlgorithm.
        if (ok && rsa->pss->maskGenAlgorithm != nullptr && dup->pss->maskHash == nullptr) {
            dup->pss->maskHash = tsrn_x509_algor_mgf1_decode(rsa->pss->maskGenAlgorithm);
            ok = dup->pss->maskHash != nullptr;
        }
    }
    // Application data is copied last, once every number is in place; a failure here still
    // discards the whole duplicate.
    ok = ok && CRYPTO_copy_ex_data(CRYPTO_EX_INDEX_RSA, &dup->ex_data, &rsa->ex_data);
    if (!ok) {
        RSA_release(dup);
        return nullptr;
    }
    return dup;
}

}  // extern "C"
