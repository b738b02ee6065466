// The finite-field parameter record: lifetime, accessors, deep copy,
// comparison, text dump and the exchange with parameter arrays.
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/crypto.h>

#include "crypto/bn.h"
#include "crypto/ffc.h"
#include "internal/param_build_set.h"
#include "tessarn/core_names.h"

namespace {

// Both flags count: a number that carries BN_FLAG_MALLOCED still has to be released, so static
// data alone does not make it shared.
bool is_shared_static(const BIGNUM *b)
{
    return b != nullptr && BN_query_flags(b, BN_FLAG_STATIC_DATA) &&
           !BN_query_flags(b, BN_FLAG_MALLOCED);
}

// Static numbers of the group table are shared, never released.
void drop(BIGNUM *b)
{
    if (b != nullptr && !is_shared_static(b))
        BN_release(b);
}

// Takes ownership of b. A null b leaves the slot alone, and so does the pointer already held,
// which would otherwise be released while still in use.
void replace(BIGNUM **slot, BIGNUM *b)
{
    if (b != nullptr && *slot != b) {
        drop(*slot);
        *slot = b;
    }
}

// Copy of a number for a new record: static table numbers are shared.
bool copy_number(BIGNUM **dst, const BIGNUM *src)
{
    BIGNUM *n = nullptr;
    if (src != nullptr) {
        // The const_cast lets the record hold a table number through its plain pointer; drop()
        // later recognises the static number and does not release it.
        n = is_shared_static(src) ? const_cast<BIGNUM *>(src) : BN_clone(src);
        if (n == nullptr)
            return false;
    }
    // The old value goes only after the clone has succeeded, so a failure leaves *dst intact. A
    // null src ends as a null *dst.
    drop(*dst);
    *dst = n;
    return true;
}

// The copy is made before the old string is freed, so a failure keeps the old one. A null src
// clears *dst.
bool dup_string(char **dst, const char *src)
{
    char *copy = nullptr;
    if (src != nullptr && (copy = TSRN_strdup(src)) == nullptr)
        return false;
    TSRN_free(*dst);
    *dst = copy;
    return true;
}

}  // namespace

extern "C" {

// Overwrites the record without releasing anything, so it is meant for fresh memory or, as in
// tsrn_ffc_params_clear, for a record whose members are already gone. It has to run before the
// setters, because they release the pointers they find.
void tsrn_ffc_params_prepare(FFC_PARAMETERS *params)
{
    memset(params, 0, sizeof(*params));
    // Zero is a usable counter and index, so -1 stands for "not set" in both. The text dump leaves
    // out a counter of -1, and finish_g derives no canonical generator for a gindex of -1.
    params->pcounter = -1;
    params->gindex = -1;
    params->flags = FFC_PARAM_FLAG_VALIDATE_PQG;
}

// Releases what the record owns and returns it to the prepared state, so that a second clear finds
// nothing to release. The record's own memory stays with the caller.
void tsrn_ffc_params_clear(FFC_PARAMETERS *params)
{
    drop(params->p);
    drop(params->q);
    drop(params->g);
    drop(params->j);
    TSRN_free(params->seed);
    TSRN_free(params->digest);
    TSRN_free(params->properties);
    tsrn_ffc_params_prepare(params);
}

// The record owns the numbers from here on. A null argument keeps the present number, which lets a
// caller replace p alone.
void tsrn_ffc_params_adopt_pqg(FFC_PARAMETERS *params, BIGNUM *p, BIGNUM *q, BIGNUM *g)
{
    replace(&params->p, p);
    replace(&params->q, q);
    replace(&params->g, g);
}

// The pointers handed out still belong to the record and go stale once it replaces or clears them.
// A null output argument skips that number.
void tsrn_ffc_params_peek_pqg(const FFC_PARAMETERS *params, const BIGNUM **p, const BIGNUM **q,
                              const BIGNUM **g)
{
    if (p != nullptr)
        *p = params->p;
    if (q != nullptr)
        *q = params->q;
    if (g != nullptr)
        *g = params->g;
}

// Takes ownership of j. Unlike in tsrn_ffc_params_adopt_pqg, a null argument removes the stored
// number.
void tsrn_ffc_params_adopt_j(FFC_PARAMETERS *params, BIGNUM *j)
{
    drop(params->j);
    params->j = j;
}

// Stores a copy of the seed, so the caller keeps its buffer. A null seed or a zero length removes
// the present one.
int tsrn_ffc_params_put_seed(FFC_PARAMETERS *params, const unsigned char *seed,
                             size_t seed_length)
{
    // The record's own buffer can come back as the argument, as when finish_g stores the seed that
    // the run took from the record. Freeing it first would leave nothing to copy. The stored
    // length then stays as it is.
    if (seed != nullptr && seed == params->seed)
        return 1;
    TSRN_free(params->seed);
    params->seed = nullptr;
    params->seed_length = 0;
    if (seed != nullptr && seed_length != 0) {
        params->seed = static_cast<unsigned char *>(TSRN_memdup(seed, seed_length));
        // The old seed is gone by now, so a failure leaves the record with no seed and a length of
        // 0.
        if (params->seed == nullptr)
            return 0;
        params->seed_length = seed_length;
    }
    return 1;
}

// The counter is stored only after the seed, because verification replays the two together and a
// new counter beside a lost seed would be of no use.
int tsrn_ffc_params_put_seed_and_counter(FFC_PARAMETERS *params, const unsigned char *seed,
                                         size_t seed_length, int counter)
{
    if (!tsrn_ffc_params_put_seed(params, seed, seed_length))
        return 0;
    params->pcounter = counter;
    return 1;
}

// *seed is the record's own buffer, not a copy, and must not be freed by the caller. Null output
// arguments are skipped.
void tsrn_ffc_params_peek_seed(const FFC_PARAMETERS *params, unsigned char **seed,
                               size_t *seed_length, int *pcounter)
{
    if (seed != nullptr)
        *seed = params->seed;
    if (seed_length != nullptr)
        *seed_length = params->seed_length;
    if (pcounter != nullptr)
        *pcounter = params->pcounter;
}

void tsrn_ffc_params_put_gindex(FFC_PARAMETERS *params, int index)
{
    params->gindex = index;
}

void tsrn_ffc_params_put_hindex(FFC_PARAMETERS *params, int index)
{
    params->hindex = index;
}

void tsrn_ffc_params_put_pcounter(FFC_PARAMETERS *params, int index)
{
    params->pcounter = index;
}

// Bits outside mask keep their value, whichever way enable goes.
void tsrn_ffc_params_toggle_flags(FFC_PARAMETERS *params, unsigned int mask, int enable)
{
    if (enable)
        params->flags |= mask;
    else
        params->flags &= ~mask;
}

// Both copies are made before either old string is freed, so a failure changes nothing and the
// arguments may even point at the stored strings. Null clears the matching string: a digest given
// without properties drops the earlier properties.
int tsrn_ffc_params_put_digest(FFC_PARAMETERS *params, const char *digest, const char *properties)
{
    char *d = nullptr, *p = nullptr;
    if (digest != nullptr && (d = TSRN_strdup(digest)) == nullptr)
        return 0;
    if (properties != nullptr && (p = TSRN_strdup(properties)) == nullptr) {
        TSRN_free(d);
        return 0;
    }
    TSRN_free(params->digest);
    TSRN_free(params->properties);
    params->digest = d;
    params->properties = p;
    return 1;
}

// Makes dst independent of src except for static table numbers, which both then share. dst must
// have been prepared, because its old members are released. On failure dst is cleared and does not
// get its former content back.
int tsrn_ffc_params_copy_from(FFC_PARAMETERS *dst, const FFC_PARAMETERS *src)
{
    // Copying a record onto itself would free the seed before it is duplicated.
    if (dst == src)
        return 1;
    if (!copy_number(&dst->p, src->p) || !copy_number(&dst->g, src->g) ||
        !copy_number(&dst->q, src->q) || !copy_number(&dst->j, src->j) ||
        !dup_string(&dst->digest, src->digest) || !dup_string(&dst->properties, src->properties))
        goto fail;
    TSRN_free(dst->seed);
    dst->seed = nullptr;
    dst->seed_length = src->seed_length;
    if (src->seed != nullptr) {
        dst->seed = static_cast<unsigned char *>(TSRN_memdup(src->seed, src->seed_length));
        if (dst->seed == nullptr)
            goto fail;
    }
    dst->group_uid = src->group_uid;
    dst->pcounter = src->pcounter;
    dst->hindex = src->hindex;
    dst->gindex = src->gindex;
    dst->flags = src->flags;
    dst->private_bits = src->private_bits;
    return 1;
fail:
    tsrn_ffc_params_clear(dst);
    return 0;
}

// Two absent numbers are equal. One absent number gives 1, which means "different" and says
// nothing about order.
static int cmp_nullable(const BIGNUM *a, const BIGNUM *b)
{
    if (a == nullptr || b == nullptr)
        return a == b ? 0 : 1;
    return BN_compare(a, b);
}

// Compares the group numbers only; j, seed, counter, flags and digest do not count. With ignore_q
// set, a record without q can match one that has it.
int tsrn_ffc_params_equal(const FFC_PARAMETERS *a, const FFC_PARAMETERS *b, int ignore_q)
{
    return cmp_nullable(a->p, b->p) == 0 && cmp_nullable(a->g, b->g) == 0 &&
           (ignore_q || cmp_nullable(a->q, b->q) == 0);
}

// Absent numbers, an absent seed and a counter of -1 are left out. A failed write returns 0, with
// the earlier lines already written.
int tsrn_ffc_params_write_text(BIO *bp, const FFC_PARAMETERS *params, int indent)
{
    if (indent > 128)
        indent = 128;
    if (indent < 0)
        indent = 0;
    // An absent number counts as printed, so the chain below stops only at a real write error.
    auto number = [&](const char *title, const BIGNUM *b) {
        return b == nullptr || (BIO_write_indent(bp, indent, 128) &&
                                ASN1_bn_print(bp, title, b, nullptr, 0));
    };
    if (!number("prime P:", params->p) || !number("generator G:", params->g) ||
        !number("subgroup order Q:", params->q) || !number("subgroup factor:", params->j))
        return 0;
    if (params->seed != nullptr) {
        if (BIO_write_indent(bp, indent, 128) <= 0 || BIO_puts(bp, "seed:") <= 0)
            return 0;
        for (size_t i = 0; i < params->seed_length; i++) {
            // A new line starts before bytes 0, 16, 32 and so on: a 20-byte seed gives one line of
            // 16 and one of 4. The limit is 132 because indent can be 128 and four columns are
            // added.
            if (i % 16 == 0 &&
                (BIO_puts(bp, "\n") <= 0 || BIO_write_indent(bp, indent + 4, 132) <= 0))
                return 0;
            if (BIO_printf(bp, "%02x%s", params->seed[i],
                           i + 1 == params->seed_length ? "" : ":") <= 0)
                return 0;
        }
        if (BIO_puts(bp, "\n") <= 0)
            return 0;
    }
    if (params->pcounter != -1) {
        if (BIO_write_indent(bp, indent, 128) <= 0 ||
            BIO_printf(bp, "counter: %d\n", params->pcounter) <= 0)
            return 0;
    }
    return 1;
}

// The import is staged on a copy and committed only when every entry was
// acceptable, so a refused array leaves the record as it was.
int tsrn_ffc_params_import(FFC_PARAMETERS *params, const TSRN_PARAM *array)
{
    if (params == nullptr)
        return 0;
    // A null array means that there is nothing to import, which is a success.
    if (array == nullptr)
        return 1;
    FFC_PARAMETERS stage;
    tsrn_ffc_params_prepare(&stage);
    // On failure tsrn_ffc_params_copy_from has already cleared stage, so there is nothing left to
    // release.
    if (!tsrn_ffc_params_copy_from(&stage, params))
        return 0;
    // Numbers read from the array stay in these locals until nothing can fail any more. The fail
    // path can therefore release them and clear stage without freeing a number twice.
    BIGNUM *p = nullptr, *q = nullptr, *g = nullptr, *j = nullptr;
    const TSRN_PARAM *e;
    int v;

    // The group is handled first, so that the single entries read after it override what it put
    // into stage.
    if ((e = TSRN_PARAM_locate_const(array, TSRN_PKEY_PARAM_GROUP)) != nullptr) {
        const char *name = nullptr;
        const FFC_NAMED_GROUP *group;
        if (e->data_type != TSRN_PARAM_UTF8_STRING || !TSRN_PARAM_get_utf8_string_ptr(e, &name) ||
            (group = tsrn_ffc_named_group_by_name(name)) == nullptr ||
            !tsrn_ffc_named_group_apply(&stage, group))
            goto fail;
    }
    if (((e = TSRN_PARAM_locate_const(array, TSRN_PKEY_PARAM_P)) != nullptr &&
         !TSRN_PARAM_get_BN(e, &p)) ||
        ((e = TSRN_PARAM_locate_const(array, TSRN_PKEY_PARAM_G)) != nullptr &&
         !TSRN_PARAM_get_BN(e, &g)) ||
        ((e = TSRN_PARAM_locate_const(array, TSRN_PKEY_PARAM_Q)) != nullptr &&
         !TSRN_PARAM_get_BN(e, &q)))
        goto fail;
    if ((e = TSRN_PARAM_locate_const(array, TSRN_PKEY_PARAM_GINDEX)) != nullptr) {
        if (!TSRN_PARAM_get_int(e, &v))
            goto fail;
        stage.gindex = v;
    }
    if ((e = TSRN_PARAM_locate_const(array, TSRN_PKEY_PARAM_PCOUNTER)) != nullptr) {
        if (!TSRN_PARAM_get_int(e, &v))
            goto fail;
        stage.pcounter = v;
    }
    if ((e = TSRN_PARAM_locate_const(array, TSRN_PKEY_PARAM_J)) != nullptr &&
        !TSRN_PARAM_get_BN(e, &j))
        goto fail;
    if ((e = TSRN_PARAM_locate_const(array, TSRN_PKEY_PARAM_HINDEX)) != nullptr) {
        if (!TSRN_PARAM_get_int(e, &v))
            goto fail;
        stage.hindex = v;
    }
    if ((e = TSRN_PARAM_locate_const(array, TSRN_PKEY_PARAM_SEED)) != nullptr) {
        if (e->data_type != TSRN_PARAM_OCTET_STRING ||
            !tsrn_ffc_params_put_seed(&stage, static_cast<const unsigned char *>(e->data),
                                      e->data_bytes))
            goto fail;
    }
    {
        static const struct {
            const char *key;
            unsigned int bit;
        } kFlags[] = {{TSRN_PKEY_PARAM_VALIDATE_PQ, FFC_PARAM_FLAG_VALIDATE_PQ},
                      {TSRN_PKEY_PARAM_VALIDATE_G, FFC_PARAM_FLAG_VALIDATE_G},
                      {TSRN_PKEY_PARAM_VALIDATE_LEGACY, FFC_PARAM_FLAG_VALIDATE_LEGACY}};
        // A missing entry keeps the flag copied from the record; a present one sets it for a
        // nonzero value and clears it for 0.
        for (const auto &f : kFlags) {
            if ((e = TSRN_PARAM_locate_const(array, f.key)) != nullptr) {
                if (!TSRN_PARAM_get_int(e, &v))
                    goto fail;
                tsrn_ffc_params_toggle_flags(&stage, f.bit, v != 0);
            }
        }
    }
    if ((e = TSRN_PARAM_locate_const(array, TSRN_PKEY_PARAM_DIGEST)) != nullptr) {
        const char *digest = nullptr, *props = nullptr;
        // Properties are read only beside a digest. If they are missing,
        // tsrn_ffc_params_put_digest receives null and clears the old ones.
        const TSRN_PARAM *pe = TSRN_PARAM_locate_const(array, TSRN_PKEY_PARAM_PROPERTIES);
        if (e->data_type != TSRN_PARAM_UTF8_STRING || !TSRN_PARAM_get_utf8_string_ptr(e, &digest))
            goto fail;
        if (pe != nullptr &&
            (pe->data_type != TSRN_PARAM_UTF8_STRING ||
             !TSRN_PARAM_get_utf8_string_ptr(pe, &props)))
            goto fail;
        if (!tsrn_ffc_params_put_digest(&stage, digest, props))
            goto fail;
    }
    // From here on nothing can fail, so ownership passes from the locals to stage. j is handed
    // over even when null, so an array without that entry removes the stored j.
    tsrn_ffc_params_adopt_pqg(&stage, p, q, g);
    tsrn_ffc_params_adopt_j(&stage, j);
    // The struct copy below hands the pointers in stage over to params. The old members must be
    // released first, and stage must not be cleared afterwards.
    tsrn_ffc_params_clear(params);
    *params = stage;
    return 1;
fail:
    BN_release(p);
    BN_release(q);
    BN_release(g);
    BN_release(j);
    tsrn_ffc_params_clear(&stage);
    return 0;
}

// With a builder the record's present values are written, without one only those whose entry is
// given. With neither, nothing is written.
int tsrn_ffc_params_export(const FFC_PARAMETERS *params, TSRN_PARAM_BLD *bld,
                           const FFC_PARAM_ENTRIES *entries)
{
    if (params == nullptr)
        return 0;
    // A set of null entries lets the code below read en->... without testing for a missing entries
    // argument.
    static const FFC_PARAM_ENTRIES kNone = {};
    const FFC_PARAM_ENTRIES *en = entries != nullptr ? entries : &kNone;
    // Without a builder only the entries the caller asked for are written.
    auto want = [&](TSRN_PARAM *entry) { return bld != nullptr || entry != nullptr; };
    // An absent number counts as success, so a record without q or j can still be exported.
    auto num = [&](TSRN_PARAM *entry, const char *key, const BIGNUM *b) {
        return b == nullptr || !want(entry) || tsrn_param_build_put_bignum(bld, entry, key, b);
    };
    // Integers are not tested for being set: a counter or gindex of -1 is exported as -1.
    auto integer = [&](TSRN_PARAM *entry, const char *key, int v) {
        return !want(entry) || tsrn_param_build_set_int(bld, entry, key, v);
    };
    auto text = [&](TSRN_PARAM *entry, const char *key, const char *s) {
        return s == nullptr || !want(entry) || tsrn_param_build_set_utf8_string(bld, entry, key, s);
    };
    if (!num(en->p, TSRN_PKEY_PARAM_P, params->p) || !num(en->q, TSRN_PKEY_PARAM_Q, params->q) ||
        !num(en->g, TSRN_PKEY_PARAM_G, params->g) || !num(en->j, TSRN_PKEY_PARAM_J, params->j) ||
        !integer(en->gindex, TSRN_PKEY_PARAM_GINDEX, params->gindex) ||
        !integer(en->pcounter, TSRN_PKEY_PARAM_PCOUNTER, params->pcounter) ||
        !integer(en->hindex, TSRN_PKEY_PARAM_HINDEX, params->hindex))
        return 0;
    if (params->seed != nullptr && want(en->seed) &&
        !tsrn_param_build_set_octet_string(bld, en->seed, TSRN_PKEY_PARAM_SEED, params->seed,
                                           params->seed_length))
        return 0;
    // The name is looked up even when the group entry is not wanted, so a uid without a name fails
    // the export.
    if (params->group_uid != 0) {
        const char *name = tsrn_ffc_named_group_name(tsrn_ffc_named_group_by_uid(params->group_uid));
        if (name == nullptr || !text(en->group, TSRN_PKEY_PARAM_GROUP, name))
            return 0;
    }
    // The flags go out as 0 or 1, which tsrn_ffc_params_import turns back into single bits.
    return integer(en->validate_pq, TSRN_PKEY_PARAM_VALIDATE_PQ,
                   (params->flags & FFC_PARAM_FLAG_VALIDATE_PQ) != 0) &&
           integer(en->validate_g, TSRN_PKEY_PARAM_VALIDATE_G,
                   (params->flags & FFC_PARAM_FLAG_VALIDATE_G) != 0) &&
           integer(en->validate_legacy, TSRN_PKEY_PARAM_VALIDATE_LEGACY,
                   (params->flags & FFC_PARAM_FLAG_VALIDATE_LEGACY) != 0) &&
           text(en->digest, TSRN_PKEY_PARAM_DIGEST, params->digest) &&
           text(en->properties, TSRN_PKEY_PARAM_PROPERTIES, params->properties);
}

}  // extern "C"
