// Digest methods fetched from providers and the digest context that drives
// them: init, update, final, extendable output, copies and parameters.
#include <limits.h>
#include <string.h>

#include "crypto/evp.h"
#include "crypto/evp_pkey.h"
#include "internal/evp_fetch.h"
#include "internal/provider.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/crypto.h"
#include "internal/err.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/params.h"
#include "internal/refcount.h"

namespace {

// Turns the generic function pointer of a dispatch entry into a typed one. Nothing checks the
// type, so the Fn named in each case of evp_md_from_algorithm has to be the signature that belongs
// to that function id; a wrong pair would still compile and then call through a mismatched
// pointer.
template <typename Fn>
Fn *slot(const TSRN_DISPATCH_ENTRY *e)
{
    return reinterpret_cast<Fn *>(e->function);
}

// Frees a method whatever its count says, which suits both a half-built method in
// evp_md_from_algorithm and the last drop in md_drop. The struct goes last because the other two
// calls read their pointers from it. The description is not freed: it is borrowed from the
// algorithm row.
void md_release(EVP_MD *md)
{
    TSRN_free(md->type_name);
    tsrn_provider_free(md->prov);
    TSRN_free(md);
}

// Gives back one reference and destroys the method when none remain. It looks at neither the
// origin nor the uncached flag, so evp_md_store_free and EVP_MD_free test what applies to them
// before calling it.
void md_drop(EVP_MD *md)
{
    if (tsrn_ref_down(&md->refcount) > 0)
        return;
    md_release(md);
}

// Asks the provider once for the fixed properties of the digest and keeps them in the method. It
// runs as the last step of evp_md_from_algorithm, when the slots and the provider are in place.
int md_cache_constants(EVP_MD *md)
{
    size_t blksz = 0, mdsize = 0;
    int xof = 0, algid_absent = 0;
    TSRN_PARAM params[] = {
        TSRN_PARAM_construct_size_t(TSRN_DIGEST_PARAM_BLOCK_SIZE, &blksz),
        TSRN_PARAM_construct_size_t(TSRN_DIGEST_PARAM_SIZE, &mdsize),
        TSRN_PARAM_construct_int(TSRN_DIGEST_PARAM_XOF, &xof),
        TSRN_PARAM_construct_int(TSRN_DIGEST_PARAM_ALGID_ABSENT, &algid_absent),
        TSRN_PARAM_construct_end(),
    };
    int ok = evp_do_md_getparams(md, params);
    // The provider reports size_t but the method stores int, so a value above INT_MAX fails the
    // whole fetch instead of being cut by the casts. A property left unanswered keeps its zero
    // from above: blksz 64, mdsize 32 and no answer for xof give 64, 32 and no XOF flag.
    if (ok > 0 && blksz <= INT_MAX && mdsize <= INT_MAX) {
        md->block_size = (int)blksz;
        md->md_size = (int)mdsize;
        if (xof)
            md->flags |= EVP_MD_FLAG_XOF;
        if (algid_absent)
            md->flags |= EVP_MD_FLAG_DIGALGID_ABSENT;
        return 1;
    }
    return 0;
}

// A context that digest signing or verification drives.
inline bool is_sign_verify_ctx(const EVP_MD_CTX *ctx)
{
    return ctx->pctx != nullptr && (ctx->pctx->operation & EVP_PKEY_OP_TYPE_SIG) != 0
           && ctx->pctx->op.sig.algctx != nullptr;
}

// The signature of a digest-sign or digest-verify context: it answers the
// digest context's parameter calls when it has the slots for them.
const EVP_SIGNATURE *md_params_signature(const EVP_MD_CTX *ctx)
{
    return is_sign_verify_ctx(ctx) ? ctx->pctx->op.sig.signature : nullptr;
}

// Releases the key-operation context unless the caller keeps it.
void drop_pkey_ctx(EVP_MD_CTX *ctx)
{
    if ((ctx->flags & EVP_MD_CTX_FLAG_KEEP_PKEY_CTX) == 0)
        EVP_PKEY_CTX_free(ctx->pctx);
    // The pointer is cleared even when the caller keeps the context. The keep flag itself stays as
    // it was, so code that attaches the next context has to set or clear it.
    ctx->pctx = nullptr;
}

void *provctx_of(const EVP_MD *md)
{
    return tsrn_provider_get0_provctx(md->prov);
}

// Common start of the digest init calls: it settles which provider method to use, makes or keeps
// the algorithm context, then runs the provider's init on it. A null type restarts the current
// digest. When the digest changes, fetched_digest takes over the reference that keeps the new
// method alive.
int md_init_internal(EVP_MD_CTX *ctx, const EVP_MD *type, const TSRN_PARAM params[])
{
    // The null key handed on here lets do_sigver_init restart with the key and signature already
    // in place. Any other signature operation is refused.
    if (is_sign_verify_ctx(ctx)) {
        // Hand-over to the signature operation the context drives.
        if (ctx->pctx->operation == EVP_PKEY_OP_SIGNCTX)
            return EVP_DigestSignInit(ctx, nullptr, type, nullptr, nullptr);
        if (ctx->pctx->operation == EVP_PKEY_OP_VERIFYCTX)
            return EVP_DigestVerifyInit(ctx, nullptr, type, nullptr, nullptr);
        ERR_raise(ERR_LIB_EVP, EVP_R_UPDATE_ERROR);
        return 0;
    }
    // Clearing the finalised flag is what makes a finished context usable again; until then update
    // and final refuse it.
    ctx->flags &= ~(uint32_t)(EVP_MD_CTX_FLAG_CLEANED | EVP_MD_CTX_FLAG_FINALISED);

    if (type != nullptr) {
        // Keeps the caller's own pointer, without a reference. It may be a static descriptor,
        // while ctx->digest further down becomes the provider method fetched for it.
        ctx->reqdigest = type;
    } else {
        if (ctx->digest == nullptr) {
            ERR_raise(ERR_LIB_EVP, EVP_R_NO_DIGEST_SET);
            return 0;
        }
        type = ctx->digest;
    }

    // Pointers are compared, not names. Only null or the very method in use keeps the algorithm
    // context; a static descriptor passed a second time differs from the method fetched for it, so
    // it goes through the other branch and is fetched again.
    if (type == ctx->digest) {
        if (type->prov == nullptr) {
            ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
            return 0;
        }
        // Same algorithm: the existing algorithm context is re-initialised.
    } else {
        // Must happen while ctx->digest still names the method that made the context, since that
        // method's freectx is the one that fits it.
        if (ctx->algctx != nullptr && !evp_md_ctx_free_algctx(ctx))
            return 0;
        // A static descriptor names the algorithm to fetch.
        if (type->prov == nullptr) {
            const char *name = type->type != 0 ? OBJ_nid2sn(type->type) : "NULL";
            EVP_MD *provmd = EVP_MD_fetch(nullptr, name != nullptr ? name : "NULL", "");
            if (provmd == nullptr) {
                ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
                return 0;
            }
            EVP_MD_free(ctx->fetched_digest);
            ctx->fetched_digest = provmd;
            type = provmd;
        }
        // After a fetch just above the two are equal and the reference is already held, so this
        // step serves methods supplied by the caller. The new reference is taken before the old
        // one is given back, and a failure leaves the old method in place.
        if (type != ctx->fetched_digest) {
            EVP_MD *provmd = const_cast<EVP_MD *>(type);
            if (!EVP_MD_up_ref(provmd))
                return 0;
            EVP_MD_free(ctx->fetched_digest);
            ctx->fetched_digest = provmd;
        }
        ctx->digest = type;
    }

    if (ctx->algctx == nullptr) {
        if (ctx->digest->newctx != nullptr)
            ctx->algctx = ctx->digest->newctx(provctx_of(ctx->digest));
        if (ctx->algctx == nullptr) {
            ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
            return 0;
        }
    }
    if (ctx->digest->dinit == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        return 0;
    }
    return ctx->digest->dinit(ctx->algctx, params);
}

// Wipes the whole struct, pointers included, so whatever the context owns has to be released
// beforehand; evp_md_ctx_reset_ex therefore calls it last.
void md_ctx_cleanse(EVP_MD_CTX *ctx)
{
    TESSARN_wipe(ctx, sizeof(*ctx));
}

}  // namespace

extern "C" {

/* ---- Methods ---- */

void *evp_md_from_algorithm(int name_id, const TSRN_ALGORITHM_ROW *algodef, TSRN_PROVIDER *prov,
                            int no_store)
{
    // The zeroed memory matters: a null slot means "not filled yet" in the loop below. The
    // finished method is returned with one reference. Failure paths use md_release directly,
    // because nobody else can hold the method yet.
    EVP_MD *md = static_cast<EVP_MD *>(TSRN_zalloc(sizeof(EVP_MD)));
    if (md == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_EVP_LIB);
        return nullptr;
    }
    md->refcount = 1;
    // This flag decides who counts references: EVP_MD_up_ref and EVP_MD_free act only on methods
    // that carry it.
    if (no_store)
        md->flags |= EVP_MD_FLAG_UNCACHED;
    md->name_id = name_id;
    md->origin = EVP_ORIG_DYNAMIC;
    md->type = evp_legacy_nid(prov, name_id, OBJ_NAME_TYPE_MD_METH);
    if (md->type < 0) {
        md_release(md);
        return nullptr;
    }

    // Only the first of the colon-separated names is kept. For "SHA2-256:SHA-256:SHA256" the colon
    // is at offset 8, so type_name becomes "SHA2-256"; a name without a colon is copied whole.
    const char *names = algodef->algorithm_names;
    const char *colon = strchr(names, ':');
    md->type_name = colon != nullptr ? TSRN_strndup(names, (size_t)(colon - names))
                                     : TSRN_strdup(names);
    if (md->type_name == nullptr) {
        md_release(md);
        return nullptr;
    }
    md->description = algodef->algorithm_description;

    int fncnt = 0;
    // The table ends at function id 0. The first entry for an id wins, and a repeated one is
    // neither stored nor counted, so fncnt is the number of distinct context functions found. The
    // one-shot, copy, parameter and serialize slots are optional and stay out of the count.
    for (const TSRN_DISPATCH_ENTRY *e = algodef->implementation; e->function_id != 0; e++) {
        switch (e->function_id) {
        case TSRN_FUNC_DIGEST_NEWCTX:
            if (md->newctx == nullptr) {
                md->newctx = slot<tsrn_digest_newctx_fn>(e);
                fncnt++;
            }
            break;
        case TSRN_FUNC_DIGEST_INIT:
            if (md->dinit == nullptr) {
                md->dinit = slot<tsrn_digest_init_fn>(e);
                fncnt++;
            }
            break;
        case TSRN_FUNC_DIGEST_UPDATE:
            if (md->dupdate == nullptr) {
                md->dupdate = slot<tsrn_digest_update_fn>(e);
                fncnt++;
            }
            break;
        case TSRN_FUNC_DIGEST_FINAL:
            if (md->dfinal == nullptr) {
                md->dfinal = slot<tsrn_digest_final_fn>(e);
                fncnt++;
            }
            break;
        case TSRN_FUNC_DIGEST_SQUEEZE:
            if (md->dsqueeze == nullptr) {
                md->dsqueeze = slot<tsrn_digest_squeeze_fn>(e);
                fncnt++;
            }
            break;
        case TSRN_FUNC_DIGEST_DIGEST:
            if (md->digest == nullptr)
                md->digest = slot<tsrn_digest_digest_fn>(e);
            break;
        case TSRN_FUNC_DIGEST_FREECTX:
            if (md->freectx == nullptr) {
                md->freectx = slot<tsrn_digest_freectx_fn>(e);
                fncnt++;
            }
            break;
        case TSRN_FUNC_DIGEST_COPYCTX:
            if (md->copyctx == nullptr)
                md->copyctx = slot<tsrn_digest_copyctx_fn>(e);
            break;
        case TSRN_FUNC_DIGEST_DUPCTX:
            if (md->dupctx == nullptr)
                md->dupctx = slot<tsrn_digest_dupctx_fn>(e);
            break;
        case TSRN_FUNC_DIGEST_GET_PARAMS:
            if (md->get_params == nullptr)
                md->get_params = slot<tsrn_digest_get_params_fn>(e);
            break;
        case TSRN_FUNC_DIGEST_SET_CTX_PARAMS:
            if (md->set_ctx_params == nullptr)
                md->set_ctx_params = slot<tsrn_digest_set_ctx_params_fn>(e);
            break;
        case TSRN_FUNC_DIGEST_GET_CTX_PARAMS:
            if (md->get_ctx_params == nullptr)
                md->get_ctx_params = slot<tsrn_digest_get_ctx_params_fn>(e);
            break;
        case TSRN_FUNC_DIGEST_GETTABLE_PARAMS:
            if (md->gettable_params == nullptr)
                md->gettable_params = slot<tsrn_digest_gettable_params_fn>(e);
            break;
        case TSRN_FUNC_DIGEST_SETTABLE_CTX_PARAMS:
            if (md->settable_ctx_params == nullptr)
                md->settable_ctx_params = slot<tsrn_digest_settable_ctx_params_fn>(e);
            break;
        case TSRN_FUNC_DIGEST_GETTABLE_CTX_PARAMS:
            if (md->gettable_ctx_params == nullptr)
                md->gettable_ctx_params = slot<tsrn_digest_gettable_ctx_params_fn>(e);
            break;
        case TSRN_FUNC_DIGEST_SERIALIZE:
            if (md->serialize == nullptr)
                md->serialize = slot<tsrn_digest_serialize_fn>(e);
            break;
        case TSRN_FUNC_DIGEST_DESERIALIZE:
            if (md->deserialize == nullptr)
                md->deserialize = slot<tsrn_digest_deserialize_fn>(e);
            break;
        default:
            break;
        }
    }
    // Either the one-shot digest alone, or (squeeze aside) the whole set of
    // context functions; a context set always includes the constructor and
    // destructor of the context, which init and reset call unconditionally.
    bool ctx_set = (fncnt == 5 || fncnt == 6) && md->newctx != nullptr && md->freectx != nullptr;
    // Constructor, init, update, final and destructor make 5, and squeeze brings it to 6. A table
    // with only the one-shot digest counts 0 and passes; one with only a constructor counts 1 and
    // is refused.
    if (!((fncnt == 0 && md->digest != nullptr) || ctx_set)) {
        md_release(md);
        ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_PROVIDER_FUNCTIONS);
        return nullptr;
    }
    if (prov != nullptr) {
        // The provider is recorded only once its reference is held, so md_release on this failure
        // path does not give back a reference that was never taken.
        if (!tsrn_provider_up_ref(prov)) {
            md_release(md);
            return nullptr;
        }
        md->prov = prov;
    }
    if (!md_cache_constants(md)) {
        md_release(md);
        ERR_raise(ERR_LIB_EVP, EVP_R_CACHE_CONSTANTS_FAILED);
        return nullptr;
    }
    return md;
}

// Reference callback handed to evp_generic_fetch. Unlike EVP_MD_up_ref it counts every dynamic
// method, cached or not; evp_md_store_free is its counterpart.
int evp_md_store_up_ref(void *p)
{
    EVP_MD *md = static_cast<EVP_MD *>(p);
    if (md->origin == EVP_ORIG_DYNAMIC)
        tsrn_ref_up(&md->refcount);
    return 1;
}

void evp_md_store_free(void *p)
{
    EVP_MD *md = static_cast<EVP_MD *>(p);
    if (md == nullptr || md->origin != EVP_ORIG_DYNAMIC)
        return;
    md_drop(md);
}

// A relaxed read gives only a snapshot: another thread may change the count right after, so it
// must not decide whether the method can be freed.
int evp_md_refcount(const EVP_MD *md)
{
    return __atomic_load_n(&md->refcount, __ATOMIC_RELAXED);
}

// The caller passes the result to EVP_MD_free in every case. For a method without the uncached
// flag that call does nothing, so callers need not know which kind they got.
EVP_MD *EVP_MD_fetch(TSRN_LIB_CTX *ctx, const char *algorithm, const char *properties)
{
    return static_cast<EVP_MD *>(evp_generic_fetch(ctx, TSRN_OP_DIGEST, algorithm, properties,
                                                   evp_md_from_algorithm, evp_md_store_up_ref,
                                                   evp_md_store_free));
}

// Tests the same two conditions as EVP_MD_free. They have to change together, or references would
// be taken that are never returned, or returned without having been taken.
int EVP_MD_up_ref(EVP_MD *md)
{
    if (md->origin == EVP_ORIG_DYNAMIC && (md->flags & EVP_MD_FLAG_UNCACHED) != 0)
        tsrn_ref_up(&md->refcount);
    return 1;
}

void EVP_MD_free(EVP_MD *md)
{
    // Methods of the method store belong to it; only uncached ones are
    // counted by their users.
    if (md == nullptr || md->origin != EVP_ORIG_DYNAMIC
        || (md->flags & EVP_MD_FLAG_UNCACHED) == 0)
        return;
    md_drop(md);
}

/* ---- Context life ---- */

EVP_MD_CTX *EVP_MD_CTX_new(void)
{
    return static_cast<EVP_MD_CTX *>(TSRN_zalloc(sizeof(EVP_MD_CTX)));
}

// Releases only the provider's context and keeps the digest. A context without a digest is an
// error, as there is no freectx to hand it to. No context at all counts as success, so repeated
// calls do no harm.
int evp_md_ctx_free_algctx(EVP_MD_CTX *ctx)
{
    if (ctx->algctx != nullptr) {
        if (ctx->digest == nullptr) {
            ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
            return 0;
        }
        if (ctx->digest->freectx != nullptr)
            ctx->digest->freectx(ctx->algctx);
        ctx->algctx = nullptr;
    }
    return 1;
}

// With keep_fetched set, the digest pointers and the flags survive, which EVP_MD_CTX_copy_ex uses
// to compare the old method with the new one. Without it the whole struct is wiped. The algorithm
// context goes before the method's reference, because its freectx is reached through that method.
int evp_md_ctx_reset_ex(EVP_MD_CTX *ctx, int keep_fetched)
{
    if (ctx == nullptr)
        return 1;
    drop_pkey_ctx(ctx);
    if (ctx->algctx != nullptr) {
        if (ctx->digest != nullptr && ctx->digest->freectx != nullptr)
            ctx->digest->freectx(ctx->algctx);
        ctx->algctx = nullptr;
        ctx->flags |= EVP_MD_CTX_FLAG_CLEANED;
    }
    if (!keep_fetched) {
        EVP_MD_free(ctx->fetched_digest);
        ctx->fetched_digest = nullptr;
        ctx->reqdigest = nullptr;
        md_ctx_cleanse(ctx);
    }
    return 1;
}

int EVP_MD_CTX_reset(EVP_MD_CTX *ctx)
{
    return evp_md_ctx_reset_ex(ctx, 0);
}

// A key-operation context under the keep flag is only detached by the reset, so it stays the
// caller's to free.
void EVP_MD_CTX_free(EVP_MD_CTX *ctx)
{
    if (ctx == nullptr)
        return;
    EVP_MD_CTX_reset(ctx);
    TSRN_free(ctx);
}

// Copies by one of three routes: the plain struct when no digest is set, the provider's copyctx
// into the context out already has, or a fresh context from dupctx. The key-operation context is
// duplicated at the end for all three.
int EVP_MD_CTX_copy_ex(EVP_MD_CTX *out, const EVP_MD_CTX *in)
{
    if (in == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (in->digest == nullptr) {
        EVP_MD_CTX_reset(out);
        memcpy(out, in, sizeof(*out));
    } else {
        // dupctx is required even where copyctx would do the work below, so a digest without it
        // cannot be copied at all.
        if (in->digest->prov == nullptr || in->digest->dupctx == nullptr) {
            ERR_raise(ERR_LIB_EVP, EVP_R_NOT_ABLE_TO_COPY_CTX);
            return 0;
        }
        // Shortcut for two live contexts of the same method: the state is written into out's own
        // algorithm context, with no new allocation here.
        if (out->digest == in->digest && in->digest->copyctx != nullptr
            && in->algctx != nullptr && out->algctx != nullptr) {
            in->digest->copyctx(out->algctx, in->algctx);
            drop_pkey_ctx(out);
            // Comes after drop_pkey_ctx, which reads out's own keep flag to decide whether to
            // free.
            out->flags = in->flags;
        } else {
            evp_md_ctx_reset_ex(out, 1);
            EVP_MD *keep = out->fetched_digest;
            // The struct copy below overwrites out->fetched_digest, so references are settled
            // first. If both contexts hold the same method, out's existing reference simply
            // carries over; otherwise one is taken on the new method and the old one is returned.
            if (in->fetched_digest != keep) {
                if (in->fetched_digest != nullptr)
                    EVP_MD_up_ref(in->fetched_digest);
                EVP_MD_free(keep);
            }
            memcpy(out, in, sizeof(*out));
            // After the struct copy these two still point at what belongs to in. They are cleared
            // at once so that a failure below cannot leave out freeing them.
            out->pctx = nullptr;
            out->algctx = nullptr;
            if (in->algctx != nullptr) {
                out->algctx = in->digest->dupctx(in->algctx);
                if (out->algctx == nullptr) {
                    ERR_raise(ERR_LIB_EVP, EVP_R_NOT_ABLE_TO_COPY_CTX);
                    return 0;
                }
            }
        }
    }
    // The duplicate made next belongs to out. With the keep flag copied from in, out would never
    // free it.
    out->flags &= ~(uint32_t)EVP_MD_CTX_FLAG_KEEP_PKEY_CTX;
    if (in->pctx != nullptr) {
        // On the route without a digest, out->pctx still holds in's pointer from the struct copy.
        // This assignment replaces it, with null on failure, before the reset could free it.
        out->pctx = EVP_PKEY_CTX_dup(in->pctx);
        if (out->pctx == nullptr) {
            ERR_raise(ERR_LIB_EVP, EVP_R_NOT_ABLE_TO_COPY_CTX);
            EVP_MD_CTX_reset(out);
            return 0;
        }
    }
    return 1;
}

// Resetting first discards out's digest, so the copyctx shortcut is not taken and the state comes
// from dupctx.
int EVP_MD_CTX_copy(EVP_MD_CTX *out, const EVP_MD_CTX *in)
{
    EVP_MD_CTX_reset(out);
    return EVP_MD_CTX_copy_ex(out, in);
}

EVP_MD_CTX *EVP_MD_CTX_dup(const EVP_MD_CTX *in)
{
    EVP_MD_CTX *out = EVP_MD_CTX_new();
    if (out != nullptr && !EVP_MD_CTX_copy_ex(out, in)) {
        EVP_MD_CTX_free(out);
        out = nullptr;
    }
    return out;
}

// The bits are not filtered: setting the keep flag here also changes who frees the attached
// key-operation context.
void EVP_MD_CTX_set_flags(EVP_MD_CTX *ctx, int flags)
{
    ctx->flags |= (uint32_t)flags;
}

void EVP_MD_CTX_clear_flags(EVP_MD_CTX *ctx, int flags)
{
    ctx->flags &= ~(uint32_t)flags;
}

// Returns the matching bits themselves, not 0 or 1; with several flags asked for, nonzero means at
// least one is set.
int EVP_MD_CTX_test_flags(const EVP_MD_CTX *ctx, int flags)
{
    return (int)(ctx->flags & (uint32_t)flags);
}

// Gives the digest that was asked for, which may be a static descriptor rather than the fetched
// method in ctx->digest. It is borrowed, not to be freed.
const EVP_MD *EVP_MD_CTX_get0_md(const EVP_MD_CTX *ctx)
{
    return ctx == nullptr ? nullptr : ctx->reqdigest;
}

/* ---- Computation ---- */

int EVP_DigestInit(EVP_MD_CTX *ctx, const EVP_MD *type)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
    // The reset drops any key operation and the old digest, so a null type fails here, whereas
    // EVP_DigestInit_ex takes it as a restart of the current digest.
    EVP_MD_CTX_reset(ctx);
    return md_init_internal(ctx, type, nullptr);
}

int EVP_DigestInit_ex(EVP_MD_CTX *ctx, const EVP_MD *type, ENGINE *impl)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
    if (impl != nullptr)
        return 0;
    return md_init_internal(ctx, type, nullptr);
}

int EVP_DigestInit_with_params(EVP_MD_CTX *ctx, const EVP_MD *type, const TSRN_PARAM params[])
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
    return md_init_internal(ctx, type, params);
}

int EVP_DigestUpdate(EVP_MD_CTX *ctx, const void *data, size_t count)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr && (data != nullptr || count == 0), 0);
    // Empty input succeeds before any state is looked at, even on a finished context or one
    // without a digest.
    if (count == 0)
        return 1;
    if (is_sign_verify_ctx(ctx)) {
        if (ctx->pctx->operation == EVP_PKEY_OP_SIGNCTX)
            return EVP_DigestSignUpdate(ctx, data, count);
        if (ctx->pctx->operation == EVP_PKEY_OP_VERIFYCTX)
            return EVP_DigestVerifyUpdate(ctx, data, count);
        ERR_raise(ERR_LIB_EVP, EVP_R_UPDATE_ERROR);
        return 0;
    }
    if ((ctx->flags & EVP_MD_CTX_FLAG_FINALISED) != 0
        || ctx->digest == nullptr || ctx->digest->prov == nullptr
        || ctx->digest->dupdate == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_UPDATE_ERROR);
        return 0;
    }
    return ctx->digest->dupdate(ctx->algctx, static_cast<const unsigned char *>(data), count);
}

int EVP_DigestFinal_ex(EVP_MD_CTX *ctx, unsigned char *md, unsigned int *size)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr && md != nullptr, 0);
    if (ctx->digest == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_NO_DIGEST_SET);
        return 0;
    }
    // This size is passed to the provider as the room in md, so the caller's buffer must hold at
    // least that many bytes.
    int n = EVP_MD_CTX_get_size(ctx);
    if (n < 0) {
        // An extendable-output digest has no size of its own to finish at.
        if ((ctx->digest->flags & EVP_MD_FLAG_XOF) != 0)
            ERR_raise_data(ERR_LIB_EVP, EVP_R_FINAL_ERROR,
                           "%s is extendable-output: its length is given to EVP_DigestFinalXOF",
                           EVP_MD_get0_name(ctx->digest));
        return 0;
    }
    if (ctx->digest->prov == nullptr || ctx->digest->dfinal == nullptr
        || (ctx->flags & EVP_MD_CTX_FLAG_FINALISED) != 0) {
        ERR_raise(ERR_LIB_EVP, EVP_R_FINAL_ERROR);
        return 0;
    }
    size_t written = 0;
    int r = ctx->digest->dfinal(ctx->algctx, md, &written, (size_t)n);
    // Set whether or not the provider succeeded: a failed final also uses the context up until the
    // next init.
    ctx->flags |= EVP_MD_CTX_FLAG_FINALISED;
    if (size != nullptr) {
        if (written > UINT_MAX) {
            ERR_raise(ERR_LIB_EVP, EVP_R_FINAL_ERROR);
            return 0;
        }
        *size = (unsigned int)written;
    }
    return r;
}

int EVP_DigestFinal(EVP_MD_CTX *ctx, unsigned char *md, unsigned int *size)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
    int r = EVP_DigestFinal_ex(ctx, md, size);
    // Runs after a failed final too, so the context has to be given a digest again before further
    // use.
    EVP_MD_CTX_reset(ctx);
    return r;
}

int EVP_DigestFinalXOF(EVP_MD_CTX *ctx, unsigned char *md, size_t len)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr && (md != nullptr || len == 0), 0);
    if (ctx->digest == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_NULL_ALGORITHM);
        return 0;
    }
    if (ctx->digest->prov == nullptr || ctx->digest->dfinal == nullptr
        || (ctx->flags & EVP_MD_CTX_FLAG_FINALISED) != 0) {
        ERR_raise(ERR_LIB_EVP, EVP_R_FINAL_ERROR);
        return 0;
    }
    TSRN_PARAM params[2] = {TSRN_PARAM_construct_size_t(TSRN_DIGEST_PARAM_XOFLEN, &len),
                            TSRN_PARAM_construct_end()};
    int r = 0;
    // The length is announced first and then also passed as the output room. EVP_MD_CTX_set_params
    // returns 0 when there is no setter, and the test lets that through to the final call; only a
    // negative result stops it.
    if (EVP_MD_CTX_set_params(ctx, params) >= 0) {
        size_t written = 0;
        r = ctx->digest->dfinal(ctx->algctx, md, &written, len);
    }
    ctx->flags |= EVP_MD_CTX_FLAG_FINALISED;
    return r;
}

int EVP_DigestSqueeze(EVP_MD_CTX *ctx, unsigned char *out, size_t outlen)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr && (out != nullptr || outlen == 0), 0);
    if (ctx->digest == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_NULL_ALGORITHM);
        return 0;
    }
    if (ctx->digest->prov == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_OPERATION);
        return 0;
    }
    if (ctx->digest->dsqueeze == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_METHOD_NOT_SUPPORTED);
        return 0;
    }
    // The finalised flag is neither tested nor set here, so this layer lets output be drawn in
    // several calls.
    size_t written = 0;
    return ctx->digest->dsqueeze(ctx->algctx, out, &written, outlen);
}

int EVP_Digest_oneshot(const void *data, size_t count, unsigned char *md, unsigned int *size,
                       const EVP_MD *type, ENGINE *impl)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, (data != nullptr || count == 0) && md != nullptr, 0);
    if (impl != nullptr)
        return 0;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (ctx == nullptr)
        return 0;
    // The flag is set before init, which clears only the cleaned and finalised flags and so leaves
    // it in place.
    EVP_MD_CTX_set_flags(ctx, EVP_MD_CTX_FLAG_ONESHOT);
    int ret = md_init_internal(ctx, type, nullptr)
              && (count == 0 || EVP_DigestUpdate(ctx, data, count))
              && EVP_DigestFinal_ex(ctx, md, size);
    EVP_MD_CTX_free(ctx);
    return ret;
}

int EVP_Q_digest(TSRN_LIB_CTX *libctx, const char *name, const char *propq, const void *data,
                 size_t datalen, unsigned char *md, size_t *mdlen)
{
    // Zeroed before the arguments are checked, so the caller reads a length of 0 on every failure.
    if (mdlen != nullptr)
        *mdlen = 0;
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP,
                      name != nullptr && (data != nullptr || datalen == 0) && md != nullptr, 0);
    EVP_MD *digest = EVP_MD_fetch(libctx, name, propq);
    unsigned int temp = 0;
    int ret = 0;
    if (digest != nullptr) {
        ret = EVP_Digest_oneshot(data, datalen, md, &temp, digest, nullptr);
        EVP_MD_free(digest);
    }
    if (mdlen != nullptr)
        *mdlen = ret ? temp : 0;
    return ret;
}

/* ---- Parameters ---- */

int EVP_MD_CTX_get_params(EVP_MD_CTX *ctx, TSRN_PARAM params[])
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
    // In a signing or verifying context the signature's handler has priority over the digest's
    // own; the digest is asked only when the signature has no such slot, and 0 means that neither
    // could answer.
    const EVP_SIGNATURE *sig = md_params_signature(ctx);
    if (sig != nullptr && sig->get_ctx_md_params != nullptr)
        return sig->get_ctx_md_params(ctx->pctx->op.sig.algctx, params);
    if (ctx->digest != nullptr && ctx->digest->get_ctx_params != nullptr)
        return ctx->digest->get_ctx_params(ctx->algctx, params);
    return 0;
}

int EVP_MD_CTX_set_params(EVP_MD_CTX *ctx, const TSRN_PARAM params[])
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
    const EVP_SIGNATURE *sig = md_params_signature(ctx);
    if (sig != nullptr && sig->set_ctx_md_params != nullptr)
        return sig->set_ctx_md_params(ctx->pctx->op.sig.algctx, params);
    if (ctx->digest != nullptr && ctx->digest->set_ctx_params != nullptr)
        return ctx->digest->set_ctx_params(ctx->algctx, params);
    return 0;
}

const TSRN_PARAM *EVP_MD_CTX_gettable_params(EVP_MD_CTX *ctx)
{
    if (ctx == nullptr)
        return nullptr;
    const EVP_SIGNATURE *sig = md_params_signature(ctx);
    if (sig != nullptr && sig->gettable_ctx_md_params != nullptr)
        return sig->gettable_ctx_md_params(ctx->pctx->op.sig.algctx,
                                           tsrn_provider_get0_provctx(sig->prov));
    if (ctx->digest == nullptr || ctx->digest->gettable_ctx_params == nullptr)
        return nullptr;
    return ctx->digest->gettable_ctx_params(ctx->algctx, provctx_of(ctx->digest));
}

// Uses the constant size when the digest has no context parameters, asks the context when the size
// is listed as readable, and otherwise falls back on the constant. Failure is -1, so callers must
// test for a negative value before using it as a length.
int EVP_MD_CTX_get_size(const EVP_MD_CTX *ctx)
{
    EVP_MD_CTX *c = const_cast<EVP_MD_CTX *>(ctx);
    // A digest without context parameters has its fetched constant size.
    if (c != nullptr && c->digest != nullptr && c->digest->gettable_ctx_params == nullptr
        && c->reqdigest != nullptr)
        return c->reqdigest->md_size;
    if (c != nullptr
        && TSRN_PARAM_locate_const(EVP_MD_CTX_gettable_params(c), TSRN_DIGEST_PARAM_SIZE)
               != nullptr) {
        size_t sz = 0;
        TSRN_PARAM params[2] = {TSRN_PARAM_construct_size_t(TSRN_DIGEST_PARAM_SIZE, &sz),
                                TSRN_PARAM_construct_end()};
        // A reported 0 counts as "no size": 32 is returned as 32, while 0 becomes -1, which
        // EVP_DigestFinal_ex then explains for an extendable-output digest.
        if (EVP_MD_CTX_get_params(c, params) != 1 || sz == 0 || sz > INT_MAX)
            return -1;
        return (int)sz;
    }
    if (ctx == nullptr || ctx->reqdigest == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_MESSAGE_DIGEST_IS_NULL);
        return -1;
    }
    return ctx->reqdigest->md_size;
}

EVP_PKEY_CTX *EVP_MD_CTX_get0_pkey_ctx(const EVP_MD_CTX *ctx)
{
    return ctx == nullptr ? nullptr : ctx->pctx;
}

// Attaches a context that the caller goes on owning. The old one is dropped first because the keep
// flag still describes that one at this point; afterwards the flag is set for the new one.
void EVP_MD_CTX_set_pkey_ctx(EVP_MD_CTX *ctx, EVP_PKEY_CTX *pctx)
{
    drop_pkey_ctx(ctx);
    ctx->pctx = pctx;
    if (pctx != nullptr)
        ctx->flags |= EVP_MD_CTX_FLAG_KEEP_PKEY_CTX;
    else
        ctx->flags &= ~(uint32_t)EVP_MD_CTX_FLAG_KEEP_PKEY_CTX;
}

// Drops the digest but leaves the key-operation context attached, which do_sigver_init needs when
// it changes digests. The provider's context is freed first, while ctx->digest can still supply
// its freectx.
void evp_md_ctx_clear_digest(EVP_MD_CTX *ctx, int force, int keep_fetched)
{
    if (ctx->algctx != nullptr) {
        if (ctx->digest != nullptr && ctx->digest->freectx != nullptr)
            ctx->digest->freectx(ctx->algctx);
        ctx->algctx = nullptr;
        ctx->flags |= EVP_MD_CTX_FLAG_CLEANED;
    }
    if (force)
        ctx->digest = nullptr;
    if (!keep_fetched) {
        EVP_MD_free(ctx->fetched_digest);
        ctx->fetched_digest = nullptr;
        ctx->reqdigest = nullptr;
    }
}

EVP_MD_CTX *evp_md_ctx_new_ex(EVP_PKEY *pkey, const ASN1_OCTET_STRING *id, TSRN_LIB_CTX *libctx,
                              const char *propq)
{
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX *pctx = ctx != nullptr ? EVP_PKEY_CTX_new_from_pkey(libctx, pkey, propq) : nullptr;
    if (pctx == nullptr) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_EVP_LIB);
        EVP_MD_CTX_free(ctx);
        return nullptr;
    }
    // The key context is not attached yet, so each of the two has to be freed separately if the id
    // is refused.
    if (id != nullptr && EVP_PKEY_CTX_set1_dist_id(pctx, id->data, id->length) <= 0) {
        EVP_PKEY_CTX_free(pctx);
        EVP_MD_CTX_free(ctx);
        return nullptr;
    }
    // Attaching sets the keep flag, so freeing the returned context does not free pctx. The caller
    // fetches it with EVP_MD_CTX_get0_pkey_ctx and frees it too.
    EVP_MD_CTX_set_pkey_ctx(ctx, pctx);
    return ctx;
}

}  // extern "C"
