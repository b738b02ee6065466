// Cipher methods fetched from providers and the cipher context that drives
// them: initialisation in either direction, update, final, copies, cached
// key and IV lengths, padding and parameters.
#include <limits.h>
#include <string.h>

#include "crypto/evp.h"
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

// Builds cipher methods from provider dispatch tables and drives a context through init, update
// and final by calling the function pointers gathered there. EVP_CIPHER_fetch hands
// evp_cipher_from_algorithm to the generic fetch; an init then keeps the method in ctx->cipher and
// ctx->fetched_cipher and creates ctx->algctx, the provider's state that later steps pass back to
// it. The context also remembers direction, the no-padding flag and the key and IV lengths, so
// repeated messages need few queries. Init has to come before update and final, and the encrypt
// and decrypt entry points refuse a context set up for the other direction.
template <typename Fn>
Fn *slot(const TSRN_DISPATCH_ENTRY *e)
{
    return reinterpret_cast<Fn *>(e->function);
}

// Frees without looking at the count, so it is for a method nobody else holds: one whose
// construction failed, or one whose last reference cipher_drop has given up. The description is
// not freed, because it is borrowed from the algorithm row.
void cipher_release(EVP_CIPHER *cipher)
{
    TSRN_free(cipher->type_name);
    tsrn_provider_free(cipher->prov);
    TSRN_free(cipher);
}

void cipher_drop(EVP_CIPHER *cipher)
{
    if (tsrn_ref_down(&cipher->refcount) > 0)
        return;
    cipher_release(cipher);
}

// Fills the first occurrence of an id only; returns whether it was filled.
template <typename Fn>
bool fill(Fn *&field, const TSRN_DISPATCH_ENTRY *e)
{
    // A repeated id is ignored and reported as not filled, so the constructor's tallies count
    // distinct functions and a duplicate cannot make an incomplete table look complete.
    if (field != nullptr)
        return false;
    field = slot<Fn>(e);
    return true;
}

bool fill_raw(TSRN_FUNC_PTR &field, const TSRN_DISPATCH_ENTRY *e)
{
    if (field != nullptr)
        return false;
    field = e->function;
    return true;
}

void cipher_ctx_clear(EVP_CIPHER_CTX *ctx)
{
    // The wipe sets key_len to 0, which the getter reads as not yet known. An IV length of 0 is a
    // real answer, so the unknown state of iv_len needs the separate value -1.
    TESSARN_wipe(ctx, sizeof(*ctx));
    ctx->iv_len = -1;
}

// A new IV for the method, algorithm context and key in place (the
// per-message call of an AEAD), with its length known: the implementation's
// init, as the full set-up would end, or null when the call needs that.
// Kept small so that the entry points take it before any frame is built.
inline tsrn_cipher_init_fn *reinit_direct(EVP_CIPHER_CTX *ctx, const unsigned char *iv, int enc)
{
    const EVP_CIPHER *c = ctx->cipher;
    // Each condition marks work that the full init would have to do: fetch or adopt a method,
    // create the provider state, pass on the no-padding flag, or ask for the IV length. Without an
    // IV, an unknown length does not matter.
    if (c == nullptr || c != ctx->fetched_cipher || ctx->algctx == nullptr
        || (ctx->flags & EVP_CIPH_NO_PADDING) != 0 || (iv != nullptr && ctx->iv_len < 0))
        return nullptr;
    // The direction changes only once the checks above have passed. The returned pointer can still
    // be null if the method lacks that direction, and the caller then goes on to the full set-up.
    if (enc != -1)
        ctx->encrypt = enc != 0 ? 1 : 0;
    return ctx->encrypt ? c->einit : c->dinit;
}

int cipher_init_internal(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, const unsigned char *key,
                         const unsigned char *iv, int enc, const TSRN_PARAM params[])
{
    // An enc of -1 keeps the direction from an earlier init; any other nonzero value means
    // encryption.
    if (enc != -1)
        ctx->encrypt = enc != 0 ? 1 : 0;

    if (cipher == nullptr && key == nullptr && params == nullptr) {
        if (tsrn_cipher_init_fn *init = reinit_direct(ctx, iv, enc); init != nullptr)
            return init(ctx->algctx, nullptr, 0, iv, iv != nullptr && ctx->iv_len > 0 ? (size_t)ctx->iv_len : 0,
                        nullptr);
    }

    if (cipher == nullptr && ctx->cipher == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_NO_CIPHER_SET);
        return 0;
    }
    if (cipher != nullptr && ctx->cipher != nullptr) {
        // A new cipher starts over, keeping the direction and no-padding.
        uint32_t flags = ctx->flags;
        // The reset wipes the whole context, so these two values are carried over by hand. The
        // cached key and IV lengths are dropped on purpose, since they belong to the old cipher.
        // The reset also gives up the context's reference to its method, so the caller's own
        // reference must keep the new cipher alive.
        int encrypt = ctx->encrypt;
        EVP_CIPHER_CTX_reset(ctx);
        ctx->encrypt = encrypt;
        ctx->flags = flags;
    }
    if (cipher == nullptr)
        cipher = ctx->cipher;

    // A static descriptor names the algorithm to fetch.
    if (cipher->prov == nullptr) {
        // A descriptor without a nid is fetched under the name "NULL", and so is one whose nid has
        // no short name.
        const char *name = cipher->nid != 0 ? OBJ_nid2sn(cipher->nid) : "NULL";
        EVP_CIPHER *provciph = EVP_CIPHER_fetch(nullptr, name != nullptr ? name : "NULL", "");
        if (provciph == nullptr)
            return 0;
        // The fetch result already carries a reference, which the context takes over in place of
        // the old one.
        EVP_CIPHER_free(ctx->fetched_cipher);
        ctx->fetched_cipher = provciph;
        cipher = provciph;
        if (cipher->prov == nullptr) {
            ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
            return 0;
        }
    }
    // A method passed in by the caller gets a reference of the context's own, taken before the old
    // one is released. When the same fetched method is used again, the reference already held is
    // enough.
    if (cipher != ctx->fetched_cipher) {
        EVP_CIPHER *provciph = const_cast<EVP_CIPHER *>(cipher);
        if (!EVP_CIPHER_up_ref(provciph))
            return 0;
        EVP_CIPHER_free(ctx->fetched_cipher);
        ctx->fetched_cipher = provciph;
    }
    ctx->cipher = cipher;

    // The provider state is created once per method and reused when only the key or IV changes.
    // After a change of cipher it is null here, because the reset freed the old one.
    if (ctx->algctx == nullptr) {
        if (cipher->newctx != nullptr)
            ctx->algctx = cipher->newctx(tsrn_provider_get0_provctx(cipher->prov));
        if (ctx->algctx == nullptr) {
            ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
            return 0;
        }
    }

    // The flag lives in the context and outlasts a change of cipher, so a newly created provider
    // state has to be told about it.
    if ((ctx->flags & EVP_CIPH_NO_PADDING) != 0 && !EVP_CIPHER_CTX_set_padding(ctx, 0))
        return 0;

    if (params != nullptr) {
        // Key and IV lengths are fixed before the provider sees key and IV.
        TSRN_PARAM lens[3];
        // There is room for both lengths and the end marker. Going through
        // EVP_CIPHER_CTX_set_params also refreshes the cached lengths, so the queries below give
        // the sizes the caller asked for. The complete params list still goes to the provider's
        // init afterwards.
        int n = 0;
        const TSRN_PARAM *p = TSRN_PARAM_locate_const(params, TSRN_CIPHER_PARAM_KEYLEN);
        if (p != nullptr)
            lens[n++] = *p;
        p = TSRN_PARAM_locate_const(params, TSRN_CIPHER_PARAM_IVLEN);
        if (p != nullptr)
            lens[n++] = *p;
        if (n > 0) {
            lens[n] = TSRN_PARAM_construct_end();
            if (EVP_CIPHER_CTX_set_params(ctx, lens) == 0) {
                ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_LENGTH);
                return 0;
            }
        }
    }

    size_t keylen = 0, ivlen = 0;
    if (key != nullptr) {
        int kl = EVP_CIPHER_CTX_get_key_length(ctx);
        // A length of 0 or a failed query becomes 0, so a negative int does not turn into a huge
        // size_t.
        keylen = kl > 0 ? (size_t)kl : 0;
    }
    if (iv != nullptr) {
        // The length is cached after the first query.
        int il = ctx->iv_len >= 0 ? ctx->iv_len : EVP_CIPHER_CTX_get_iv_length(ctx);
        ivlen = il > 0 ? (size_t)il : 0;
    }

    tsrn_cipher_init_fn *init = ctx->encrypt ? cipher->einit : cipher->dinit;
    tsrn_cipher_skey_init_fn *skey_init = ctx->encrypt ? cipher->einit_skey : cipher->dinit_skey;
    if (init != nullptr)
        return init(ctx->algctx, key, keylen, iv, ivlen, params);
    // The skey variant serves as a substitute only when no raw key was given, because it has no
    // argument that could take the bytes.
    if (key == nullptr && skey_init != nullptr)
        return skey_init(ctx->algctx, nullptr, iv, ivlen, params);
    ERR_raise(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
    return 0;
}

/* Checks shared by update and final, in their order: the length out (which is
 * cleared), the direction the context was set up for, and a cipher. Returns
 * the reason for the caller to raise, 0 when all is well. */
int op_check(EVP_CIPHER_CTX *ctx, int want_encrypt, int *outl)
{
    if (outl == nullptr)
        return ERR_R_PASSED_NULL_PARAMETER;
    *outl = 0;
    // A new context has encrypt 0. An encrypting call on it therefore reports an invalid
    // operation, while a decrypting call passes this test and reports the missing cipher.
    if (ctx->encrypt != want_encrypt)
        return EVP_R_INVALID_OPERATION;
    if (ctx->cipher == nullptr)
        return EVP_R_NO_CIPHER_SET;
    return 0;
}

// The room an update's output is taken to have: the input plus one block
// (none for stream ciphers); a key wrap may add up to 16 bytes (the
// triple-DES wrap adds an IV and a check value of 8 bytes each).
size_t update_room(const EVP_CIPHER *cipher, size_t inl)
{
    // With a block size of 16, 10 input bytes give a room of 26. A key wrap with a block size of 8
    // and 32 input bytes gets 48, and a block size of 1 gets exactly the input length. Nothing
    // measures the caller's buffer, so it must really be that large.
    const size_t bl = (size_t)cipher->block_size;
    if ((cipher->flags & EVP_CIPH_MODE) == EVP_CIPH_WRAP_MODE)
        return inl + (bl > 16 ? bl : 16);
    return inl + (bl == 1 ? 0 : bl);
}

// The provider's result of an update or final: the length it wrote into
// *outl, when that fits an int.
inline int report_written(int ret, size_t written, int *outl, int reason)
{
    // On failure *outl keeps the 0 that the callers stored before calling the provider.
    if (ret == 0)
        return 0;
    if (written > INT_MAX) {
        ERR_raise(ERR_LIB_EVP, reason);
        return 0;
    }
    *outl = (int)written;
    return ret;
}

// Inlined into each entry point: one call level less per message step.
inline __attribute__((always_inline)) int do_update(EVP_CIPHER_CTX *ctx, int want_encrypt, unsigned char *out, int *outl,
              const unsigned char *in, int inl)
{
    // The sign is tested before anything else because inl is cast to size_t further down, where a
    // negative value would become enormous.
    if (inl < 0) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_LENGTH);
        return 0;
    }
    // Without input nor output, a length is a setting (CCM's message length).
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, in != nullptr || inl == 0 || out == nullptr, 0);
    if (int reason = op_check(ctx, want_encrypt, outl); reason != 0) {
        ERR_raise(ERR_LIB_EVP, reason);
        return 0;
    }
    const int blocksize = ctx->cipher->block_size;
    // A method may have been accepted without an update function, for example one that offers just
    // the one-shot cipher function or the pipeline set, so the slot is tested on each call.
    if (ctx->cipher->cupdate == nullptr || blocksize <= 0) {
        ERR_raise(ERR_LIB_EVP, EVP_R_UPDATE_ERROR);
        return 0;
    }
    size_t room = update_room(ctx->cipher, (size_t)inl);
    size_t written = 0;
    int ret = ctx->cipher->cupdate(ctx->algctx, out, &written, room, in, (size_t)inl);
    return report_written(ret, written, outl, EVP_R_UPDATE_ERROR);
}

// The general update, out of line for the entry points' fast case.
__attribute__((noinline)) int update_general(EVP_CIPHER_CTX *ctx, int want_encrypt, unsigned char *out, int *outl,
                                             const unsigned char *in, int inl)
{
    return do_update(ctx, want_encrypt, out, outl, in, inl);
}

// An update that passes every check of do_update on a cipher of block
// size 1 (no room beyond the input): the provider's update and the written
// length; the rest to the general path.
inline int update_fast(EVP_CIPHER_CTX *ctx, int want_encrypt, unsigned char *out, int *outl, const unsigned char *in,
                       int inl)
{
    const EVP_CIPHER *c;
    // Each test mirrors one in do_update or rules out a case where the room differs from inl. A
    // failed test raises nothing here; the general path repeats the checks and picks the error,
    // apart from a null ctx, which it would dereference and which is caught just below.
    if (ctx == nullptr || outl == nullptr || inl <= 0 || in == nullptr || ctx->encrypt != want_encrypt
        || (c = ctx->cipher) == nullptr || c->block_size != 1 || c->cupdate == nullptr
        || (c->flags & EVP_CIPH_MODE) == EVP_CIPH_WRAP_MODE) {
        TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
        return update_general(ctx, want_encrypt, out, outl, in, inl);
    }
    *outl = 0;
    size_t written = 0;
    const int ret = c->cupdate(ctx->algctx, out, &written, (size_t)inl, in, (size_t)inl);
    return report_written(ret, written, outl, EVP_R_UPDATE_ERROR);
}

inline __attribute__((always_inline)) int do_final(EVP_CIPHER_CTX *ctx, int want_encrypt, unsigned char *out,
                                                   int *outl)
{
    if (int reason = op_check(ctx, want_encrypt, outl); reason != 0) {
        ERR_raise(ERR_LIB_EVP, reason);
        return 0;
    }
    const int blocksize = ctx->cipher->block_size;
    if (blocksize <= 0 || ctx->cipher->cfinal == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_FINAL_ERROR);
        return 0;
    }
    size_t written = 0;
    // The final step may write up to one block, such as the last padded block, and nothing for a
    // block size of 1.
    int ret = ctx->cipher->cfinal(ctx->algctx, out, &written,
                                  blocksize == 1 ? 0 : (size_t)blocksize);
    return report_written(ret, written, outl, EVP_R_FINAL_ERROR);
}

// The same for the final step.
__attribute__((noinline)) int final_general(EVP_CIPHER_CTX *ctx, int want_encrypt, unsigned char *out, int *outl)
{
    return do_final(ctx, want_encrypt, out, outl);
}

inline int final_fast(EVP_CIPHER_CTX *ctx, int want_encrypt, unsigned char *out, int *outl)
{
    const EVP_CIPHER *c;
    if (ctx == nullptr || outl == nullptr || ctx->encrypt != want_encrypt || (c = ctx->cipher) == nullptr
        || c->block_size != 1 || c->cfinal == nullptr) {
        TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
        return final_general(ctx, want_encrypt, out, outl);
    }
    *outl = 0;
    size_t written = 0;
    // The room is 0 since the block size is known to be 1; this matches what do_final would pass.
    const int ret = c->cfinal(ctx->algctx, out, &written, 0);
    return report_written(ret, written, outl, EVP_R_FINAL_ERROR);
}

// The provider's settings, then the key and IV lengths they set cached
// in the context; out of line, so that the per-message tag set above
// stays a short call.
__attribute__((noinline)) int set_params_caching_lengths(EVP_CIPHER_CTX *ctx, const TSRN_PARAM params[])
{
    // The provider decides first, and the cache is touched only after it has accepted, so a
    // refused length leaves the old cached value in place.
    int r = ctx->cipher->set_ctx_params(ctx->algctx, params);
    if (r > 0 && params != nullptr) {
        // One pass for the first of each length key.
        const TSRN_PARAM *kp = nullptr, *ip = nullptr;
        // Comparing the first letter avoids most string compares. If a key occurs twice, the first
        // occurrence is the one that is cached.
        for (const TSRN_PARAM *q = params; q->key != nullptr; q++) {
            if (kp == nullptr && q->key[0] == 'k' && strcmp(q->key, TSRN_CIPHER_PARAM_KEYLEN) == 0)
                kp = q;
            else if (ip == nullptr && q->key[0] == 'i'
                     && strcmp(q->key, TSRN_CIPHER_PARAM_IVLEN) == 0)
                ip = q;
        }
        const TSRN_PARAM *p = kp;
        // A length that cannot be read as an int marks the cache as unknown, so the next getter
        // asks the provider again instead of returning a stale value. The call returns 0 even
        // though the provider has already applied the settings.
        if (p != nullptr && !TSRN_PARAM_get_int(p, &ctx->key_len)) {
            ctx->key_len = -1;
            return 0;
        }
        p = ip;
        if (p != nullptr && !TSRN_PARAM_get_int(p, &ctx->iv_len)) {
            ctx->iv_len = -1;
            return 0;
        }
    }
    return r;
}

}  // namespace

extern "C" {

/* ---- Methods ---- */

void *evp_cipher_from_algorithm(int name_id, const TSRN_ALGORITHM_ROW *algodef,
                                TSRN_PROVIDER *prov, int no_store)
{
    // Zeroed memory matters here: fill takes a null slot to mean not seen yet, and cipher_release
    // can be called from any later failure on a half-built method.
    EVP_CIPHER *cipher = static_cast<EVP_CIPHER *>(TSRN_zalloc(sizeof(EVP_CIPHER)));
    if (cipher == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_EVP_LIB);
        return nullptr;
    }
    // This first reference belongs to whoever receives the method.
    cipher->refcount = 1;
    // The flag decides later whether EVP_CIPHER_up_ref and EVP_CIPHER_free count at all, so it has
    // to be set before the method is handed out.
    if (no_store)
        cipher->flags |= EVP_CIPH_FLAG_UNCACHED;
    cipher->name_id = name_id;
    cipher->origin = EVP_ORIG_DYNAMIC;
    cipher->nid = evp_legacy_nid(prov, name_id, OBJ_NAME_TYPE_CIPHER_METH);
    if (cipher->nid < 0) {
        cipher_release(cipher);
        return nullptr;
    }

    // The row lists its names separated by colons and the first becomes the type name: "A:B" is
    // stored as "A". The name is a copy of the method's own and is freed with it.
    const char *names = algodef->algorithm_names;
    const char *colon = strchr(names, ':');
    cipher->type_name = colon != nullptr ? TSRN_strndup(names, (size_t)(colon - names))
                                         : TSRN_strdup(names);
    if (cipher->type_name == nullptr) {
        cipher_release(cipher);
        return nullptr;
    }
    cipher->description = algodef->algorithm_description;

    // encinit and decinit are flags rather than counters, so a method that offers both the raw-key
    // and the skey init for one direction counts that direction once.
    int encinit = 0, decinit = 0, fnciphcnt = 0, fnpipecnt = 0, fnctxcnt = 0;
    bool pipe_update = false, pipe_final = false;
    for (const TSRN_DISPATCH_ENTRY *e = algodef->implementation; e->function_id != 0; e++) {
        switch (e->function_id) {
        case TSRN_FUNC_CIPHER_NEWCTX:
            if (fill(cipher->newctx, e))
                fnctxcnt++;
            break;
        case TSRN_FUNC_CIPHER_ENCRYPT_INIT:
            if (fill(cipher->einit, e))
                encinit = 1;
            break;
        case TSRN_FUNC_CIPHER_DECRYPT_INIT:
            if (fill(cipher->dinit, e))
                decinit = 1;
            break;
        case TSRN_FUNC_CIPHER_ENCRYPT_SKEY_INIT:
            if (fill(cipher->einit_skey, e))
                encinit = 1;
            break;
        case TSRN_FUNC_CIPHER_DECRYPT_SKEY_INIT:
            if (fill(cipher->dinit_skey, e))
                decinit = 1;
            break;
        case TSRN_FUNC_CIPHER_UPDATE:
            if (fill(cipher->cupdate, e))
                fnciphcnt++;
            break;
        case TSRN_FUNC_CIPHER_FINAL:
            if (fill(cipher->cfinal, e))
                fnciphcnt++;
            break;
        case TSRN_FUNC_CIPHER_CIPHER:
            fill(cipher->ccipher, e);
            break;
        case TSRN_FUNC_CIPHER_PIPELINE_ENCRYPT_INIT:
            if (fill_raw(cipher->p_einit, e))
                fnpipecnt++;
            break;
        case TSRN_FUNC_CIPHER_PIPELINE_DECRYPT_INIT:
            if (fill_raw(cipher->p_dinit, e))
                fnpipecnt++;
            break;
        case TSRN_FUNC_CIPHER_PIPELINE_UPDATE:
            if (fill_raw(cipher->p_cupdate, e)) {
                fnpipecnt++;
                pipe_update = true;
            }
            break;
        case TSRN_FUNC_CIPHER_PIPELINE_FINAL:
            if (fill_raw(cipher->p_cfinal, e)) {
                fnpipecnt++;
                pipe_final = true;
            }
            break;
        case TSRN_FUNC_CIPHER_FREECTX:
            if (fill(cipher->freectx, e))
                fnctxcnt++;
            break;
        case TSRN_FUNC_CIPHER_DUPCTX:
            fill(cipher->dupctx, e);
            break;
        case TSRN_FUNC_CIPHER_GET_PARAMS:
            fill(cipher->get_params, e);
            break;
        case TSRN_FUNC_CIPHER_GET_CTX_PARAMS:
            fill(cipher->get_ctx_params, e);
            break;
        case TSRN_FUNC_CIPHER_SET_CTX_PARAMS:
            fill(cipher->set_ctx_params, e);
            break;
        case TSRN_FUNC_CIPHER_GETTABLE_PARAMS:
            fill(cipher->gettable_params, e);
            break;
        case TSRN_FUNC_CIPHER_GETTABLE_CTX_PARAMS:
            fill(cipher->gettable_ctx_params, e);
            break;
        case TSRN_FUNC_CIPHER_SETTABLE_CTX_PARAMS:
            fill(cipher->settable_ctx_params, e);
            break;
        default:
            break;
        }
    }
    fnciphcnt += encinit + decinit;
    // Both inits with update and final make 4, and a cipher for a single direction makes 3. With
    // none of these the method needs the one-shot function or the pipeline set. Three pipeline
    // functions including update and final imply at least one pipeline init. The state must have
    // both its constructor and its destructor, which is the count of 2.
    bool ok = (fnciphcnt == 0 || fnciphcnt == 3 || fnciphcnt == 4)
              && (fnciphcnt != 0 || cipher->ccipher != nullptr || fnpipecnt != 0)
              && (fnpipecnt == 0 || (fnpipecnt >= 3 && pipe_update && pipe_final))
              && fnctxcnt == 2 && cipher->get_params != nullptr;
    if (!ok) {
        cipher_release(cipher);
        ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_PROVIDER_FUNCTIONS);
        return nullptr;
    }
    if (prov != nullptr) {
        // prov is stored only after its reference was taken. Failures before this point leave the
        // field null, so cipher_release does not give back a reference that the method does not
        // own.
        if (!tsrn_provider_up_ref(prov)) {
            cipher_release(cipher);
            return nullptr;
        }
        cipher->prov = prov;
    }
    if (!evp_cipher_cache_constants(cipher)) {
        cipher_release(cipher);
        ERR_raise(ERR_LIB_EVP, EVP_R_CACHE_CONSTANTS_FAILED);
        return nullptr;
    }
    return cipher;
}

// Counts references for every dynamic method, cached or not, unlike EVP_CIPHER_up_ref, which skips
// cached ones. evp_cipher_store_free is its counterpart, and the two pairs must not be mixed.
int evp_cipher_store_up_ref(void *p)
{
    EVP_CIPHER *cipher = static_cast<EVP_CIPHER *>(p);
    if (cipher->origin == EVP_ORIG_DYNAMIC)
        tsrn_ref_up(&cipher->refcount);
    return 1;
}

void evp_cipher_store_free(void *p)
{
    EVP_CIPHER *cipher = static_cast<EVP_CIPHER *>(p);
    if (cipher == nullptr || cipher->origin != EVP_ORIG_DYNAMIC)
        return;
    cipher_drop(cipher);
}

int evp_cipher_refcount(const EVP_CIPHER *cipher)
{
    // A relaxed load is a snapshot that other threads may change at once, so the number cannot
    // decide whether the method may be freed.
    return __atomic_load_n(&cipher->refcount, __ATOMIC_RELAXED);
}

EVP_CIPHER *EVP_CIPHER_fetch(TSRN_LIB_CTX *ctx, const char *algorithm, const char *properties)
{
    return static_cast<EVP_CIPHER *>(evp_generic_fetch(ctx, TSRN_OP_CIPHER, algorithm, properties,
                                                       evp_cipher_from_algorithm,
                                                       evp_cipher_store_up_ref,
                                                       evp_cipher_store_free));
}

// For a cached method this does nothing and still returns 1. The condition must stay the same as
// in EVP_CIPHER_free, or counts would leak or drop too early.
int EVP_CIPHER_up_ref(EVP_CIPHER *cipher)
{
    if (cipher->origin == EVP_ORIG_DYNAMIC && (cipher->flags & EVP_CIPH_FLAG_UNCACHED) != 0)
        tsrn_ref_up(&cipher->refcount);
    return 1;
}

void EVP_CIPHER_free(EVP_CIPHER *cipher)
{
    // Methods of the method store belong to it; only uncached ones are
    // counted by their users.
    if (cipher == nullptr || cipher->origin != EVP_ORIG_DYNAMIC
        || (cipher->flags & EVP_CIPH_FLAG_UNCACHED) == 0)
        return;
    cipher_drop(cipher);
}

/* ---- Context life ---- */

EVP_CIPHER_CTX *EVP_CIPHER_CTX_new(void)
{
    EVP_CIPHER_CTX *ctx = static_cast<EVP_CIPHER_CTX *>(TSRN_zalloc(sizeof(EVP_CIPHER_CTX)));
    if (ctx != nullptr)
        ctx->iv_len = -1;
    return ctx;
}

int EVP_CIPHER_CTX_reset(EVP_CIPHER_CTX *ctx)
{
    // Without a cipher the context is left as it is, so a direction or no-padding flag set
    // beforehand survives the call.
    if (ctx == nullptr || ctx->cipher == nullptr)
        return 1;
    // The provider state goes first, because freeing it needs the function pointer from the method
    // whose reference is released next.
    if (ctx->algctx != nullptr && ctx->cipher->freectx != nullptr)
        ctx->cipher->freectx(ctx->algctx);
    EVP_CIPHER_free(ctx->fetched_cipher);
    cipher_ctx_clear(ctx);
    return 1;
}

void EVP_CIPHER_CTX_free(EVP_CIPHER_CTX *ctx)
{
    if (ctx == nullptr)
        return;
    EVP_CIPHER_CTX_reset(ctx);
    TSRN_free(ctx);
}

// The two contexts must be different ones, since out is reset before in is copied.
int EVP_CIPHER_CTX_copy(EVP_CIPHER_CTX *out, const EVP_CIPHER_CTX *in)
{
    if (in == nullptr || in->cipher == nullptr || in->cipher->prov == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INPUT_NOT_INITIALIZED);
        return 0;
    }
    if (in->cipher->dupctx == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_NOT_ABLE_TO_COPY_CTX);
        return 0;
    }
    EVP_CIPHER_CTX_reset(out);
    memcpy(out, in, sizeof(*out));
    // The byte copy has just duplicated a pointer to the provider state of in. Clearing it at once
    // means that a failing dupctx leaves out without a state, and freeing out cannot destroy the
    // state that in still uses.
    out->algctx = nullptr;
    // The copied pointer needs a reference of its own, because both contexts will release it in
    // their resets.
    if (in->fetched_cipher != nullptr)
        EVP_CIPHER_up_ref(in->fetched_cipher);
    out->algctx = in->cipher->dupctx(in->algctx);
    if (out->algctx == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_NOT_ABLE_TO_COPY_CTX);
        return 0;
    }
    return 1;
}

/* ---- Initialisation ---- */

int EVP_CipherInit_ex(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, ENGINE *impl,
                      const unsigned char *key, const unsigned char *iv, int enc)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
    // An engine is refused without an error being raised; the parameter has to be null.
    if (impl != nullptr)
        return 0;
    // The same shortcut as in cipher_init_internal, taken here to save that call for each new
    // message. When reinit_direct gives null, the full set-up starts from the beginning.
    if (cipher == nullptr && key == nullptr) {
        if (tsrn_cipher_init_fn *init = reinit_direct(ctx, iv, enc); init != nullptr)
            return init(ctx->algctx, nullptr, 0, iv, iv != nullptr && ctx->iv_len > 0 ? (size_t)ctx->iv_len : 0,
                        nullptr);
    }
    return cipher_init_internal(ctx, cipher, key, iv, enc, nullptr);
}

int EVP_CipherInit_with_params(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher,
                               const unsigned char *key, const unsigned char *iv, int enc,
                               const TSRN_PARAM params[])
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
    // A null params with neither cipher nor key still reaches the short path, inside
    // cipher_init_internal.
    return cipher_init_internal(ctx, cipher, key, iv, enc, params);
}

int EVP_EncryptInit_ex(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, ENGINE *impl,
                       const unsigned char *key, const unsigned char *iv)
{
    return EVP_CipherInit_ex(ctx, cipher, impl, key, iv, 1);
}

int EVP_EncryptInit_with_params(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher,
                                const unsigned char *key, const unsigned char *iv,
                                const TSRN_PARAM params[])
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
    return cipher_init_internal(ctx, cipher, key, iv, 1, params);
}

int EVP_DecryptInit_ex(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, ENGINE *impl,
                       const unsigned char *key, const unsigned char *iv)
{
    return EVP_CipherInit_ex(ctx, cipher, impl, key, iv, 0);
}

/* ---- Streaming ---- */

int EVP_EncryptUpdate(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in,
                      int inl)
{
    return update_fast(ctx, 1, out, outl, in, inl);
}

int EVP_DecryptUpdate(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in,
                      int inl)
{
    return update_fast(ctx, 0, out, outl, in, inl);
}

int EVP_CipherUpdate(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in,
                     int inl)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
    // The context's own direction is passed as the wanted one, so the direction check cannot fail
    // here and the call follows whatever the last init chose.
    return do_update(ctx, ctx->encrypt, out, outl, in, inl);
}

int EVP_EncryptFinal_ex(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl)
{
    return final_fast(ctx, 1, out, outl);
}

int EVP_DecryptFinal_ex(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl)
{
    return final_fast(ctx, 0, out, outl);
}

int EVP_CipherFinal_ex(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
    return do_final(ctx, ctx->encrypt, out, outl);
}

int EVP_EncryptFinal(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl)
{
    // Performs the same step as EVP_EncryptFinal_ex by the general route. The context is not
    // reset, so it can be initialised again for another message.
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
    return do_final(ctx, 1, out, outl);
}

int EVP_DecryptFinal(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
    return do_final(ctx, 0, out, outl);
}

// The meaning of the result depends on the method. With a one-shot function it is the number of
// bytes written or -1. Otherwise it is the provider's own status from update or final, and the
// written length is dropped. The direction is not checked.
int EVP_Cipher(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, unsigned int inl)
{
    if (ctx == nullptr || ctx->cipher == nullptr || ctx->cipher->prov == nullptr)
        return 0;
    const int blocksize = ctx->cipher->block_size;
    if (blocksize == 0)
        return 0;
    const size_t extra = blocksize == 1 ? 0 : (size_t)blocksize;
    size_t written = 0;
    if (ctx->cipher->ccipher != nullptr) {
        if (!ctx->cipher->ccipher(ctx->algctx, out, &written, update_room(ctx->cipher, inl), in, inl))
            return -1;
        return (int)written;
    }
    // Without a one-shot function, a null input selects the final step.
    if (in != nullptr) {
        if (ctx->cipher->cupdate == nullptr)
            return 0;
        return ctx->cipher->cupdate(ctx->algctx, out, &written, update_room(ctx->cipher, inl), in, inl);
    }
    if (ctx->cipher->cfinal == nullptr)
        return 0;
    return ctx->cipher->cfinal(ctx->algctx, out, &written, extra);
}

/* ---- Lengths, padding, parameters ---- */

int EVP_CIPHER_CTX_get_key_length(const EVP_CIPHER_CTX *ctx)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
    // The getter stores what it learns, so even a const context is written to; threads that share
    // one must not call this at the same time.
    EVP_CIPHER_CTX *c = const_cast<EVP_CIPHER_CTX *>(ctx);
    if (c->cipher == nullptr)
        return 0;
    // Zero means not asked yet, and -1 is left by a failed read in set_params_caching_lengths;
    // both lead to a new query.
    if (c->key_len > 0)
        return c->key_len;
    size_t v = 0;
    TSRN_PARAM params[2] = {TSRN_PARAM_construct_size_t(TSRN_CIPHER_PARAM_KEYLEN, &v),
                            TSRN_PARAM_construct_end()};
    int len;
    if (evp_do_ciph_ctx_getparams(c->cipher, c->algctx, params) <= 0
        || !TSRN_PARAM_get_int(params, &len))
        return -1;
    c->key_len = len;
    return len;
}

int EVP_CIPHER_CTX_get_iv_length(const EVP_CIPHER_CTX *ctx)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
    EVP_CIPHER_CTX *c = const_cast<EVP_CIPHER_CTX *>(ctx);
    if (c->cipher == nullptr)
        return 0;
    if (c->iv_len >= 0)
        return c->iv_len;
    // The method's own length is the default, and it stays in force if the provider state has no
    // getter or leaves the parameter unset.
    int len = c->cipher->iv_len;
    if (c->cipher->get_ctx_params != nullptr) {
        size_t v = (size_t)len;
        TSRN_PARAM params[2] = {TSRN_PARAM_construct_size_t(TSRN_CIPHER_PARAM_IVLEN, &v),
                                TSRN_PARAM_construct_end()};
        int rv = evp_do_ciph_ctx_getparams(c->cipher, c->algctx, params);
        // A positive result may override the default, -1 falls back to it, and any other result
        // fails without filling the cache.
        if (rv > 0) {
            if (TSRN_PARAM_was_set(params) && !TSRN_PARAM_get_int(params, &len))
                return -1;
        } else if (rv != -1) {
            return -1;
        }
    }
    c->iv_len = len;
    return len;
}

int EVP_CIPHER_CTX_set_key_length(EVP_CIPHER_CTX *ctx, int keylen)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
    if (ctx->cipher == nullptr)
        return 0;
    if (ctx->cipher->prov == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_CIPHER_PARAMETER_ERROR);
        return 0;
    }
    // Asking for the length already in force succeeds before the settable check, so it also works
    // for a cipher whose key length is fixed.
    if (EVP_CIPHER_CTX_get_key_length(ctx) == keylen)
        return 1;
    if (TSRN_PARAM_locate_const(EVP_CIPHER_settable_ctx_params(ctx->cipher),
                                TSRN_CIPHER_PARAM_KEYLEN)
        == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_KEY_LENGTH);
        return 0;
    }
    if (keylen < 0)
        return 0;
    size_t len = (size_t)keylen;
    TSRN_PARAM params[2] = {TSRN_PARAM_construct_size_t(TSRN_CIPHER_PARAM_KEYLEN, &len),
                            TSRN_PARAM_construct_end()};
    if (evp_do_ciph_ctx_setparams(ctx->cipher, ctx->algctx, params) <= 0)
        return 0;
    // Cached only after the provider has accepted the length.
    ctx->key_len = keylen;
    return 1;
}

int EVP_CIPHER_CTX_set_padding(EVP_CIPHER_CTX *ctx, int pad)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
    // The flag is recorded before the provider is asked and stays recorded if it refuses. A later
    // init reads the flag and passes it on again.
    if (pad)
        ctx->flags &= ~(uint32_t)EVP_CIPH_NO_PADDING;
    else
        ctx->flags |= EVP_CIPH_NO_PADDING;
    // A static descriptor has no provider to tell, so recording the flag is enough until an init
    // fetches the real method.
    if (ctx->cipher != nullptr && ctx->cipher->prov == nullptr)
        return 1;
    unsigned int v = (unsigned int)pad;
    TSRN_PARAM params[2] = {TSRN_PARAM_construct_uint(TSRN_CIPHER_PARAM_PADDING, &v),
                            TSRN_PARAM_construct_end()};
    // Only a result of 0 counts as failure; a negative one is reported as success, unlike in
    // EVP_CIPHER_CTX_set_key_length.
    return evp_do_ciph_ctx_setparams(ctx->cipher, ctx->algctx, params) != 0 ? 1 : 0;
}

size_t EVP_CIPHER_CTX_get_tag_length(const EVP_CIPHER_CTX *ctx)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
    size_t v = 0;
    TSRN_PARAM params[2] = {TSRN_PARAM_construct_size_t(TSRN_CIPHER_PARAM_AEAD_TAGLEN, &v),
                            TSRN_PARAM_construct_end()};
    // Any result other than 1 gives a tag length of 0, so a caller cannot tell a failed query from
    // a length of zero.
    if (evp_do_ciph_ctx_getparams(ctx->cipher, ctx->algctx, params) == 1)
        return v;
    return 0;
}

int EVP_CIPHER_CTX_get_params(EVP_CIPHER_CTX *ctx, TSRN_PARAM params[])
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
    if (ctx->cipher != nullptr && ctx->cipher->get_ctx_params != nullptr)
        return ctx->cipher->get_ctx_params(ctx->algctx, params);
    return 0;
}

int EVP_CIPHER_CTX_set_params(EVP_CIPHER_CTX *ctx, const TSRN_PARAM params[])
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
    if (ctx->cipher == nullptr || ctx->cipher->set_ctx_params == nullptr)
        return 0;
    // One key that is no length (the per-message tag): nothing to cache.
    if (params != nullptr && params[0].key != nullptr && params[1].key == nullptr && params[0].key[0] != 'k'
        && params[0].key[0] != 'i')
        return ctx->cipher->set_ctx_params(ctx->algctx, params);
    // Longer lists, empty ones and a single key starting with 'k' or 'i' come here. Should another
    // setting ever be cached, its first letter has to be excluded from the shortcut above as well,
    // or the cache would go stale.
    return set_params_caching_lengths(ctx, params);
}

}  // extern "C"
