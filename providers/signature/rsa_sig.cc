// RSA signatures of the default provider: the plain "RSA" table, whose
// padding and digests are chosen by parameters, and the thirteen sigalg
// tables that fix PKCS#1 v1.5 with one digest. This file holds the context,
// the three kinds of initialisation, the key's PSS restriction and the
// digest set-up; parameters are in rsa_sig_params.cc and the signing and
// verification paths in rsa_sig_ops.cc.
#include "rsa_sig.h"

#include <cstring>

#include "../prov_ctx.h"
#include "crypto/der_algid.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/core_dispatch_pkey.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/proverr.h"
#include "tessarn/str.h"

namespace tsrn_rsasig {

// Gives the modulus length in bytes, 256 for a 2048-bit key, and turns a zero or negative answer
// into 0 so that it cannot become a huge size_t. It does not test for a missing key itself, so
// ctx->key has to be set first.
size_t rsa_size(const Ctx *ctx)
{
    int n = RSA_modulus_bytes(ctx->key);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

// Gives the output length of the signing digest, for instance 32 for SHA2-256. Zero covers both no
// digest chosen yet and a size the digest cannot report.
size_t digest_size(const Ctx *ctx)
{
    if (ctx->digest == nullptr)
        return 0;
    int n = EVP_MD_get_size(ctx->digest);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

// Decides whether a digest is acceptable under the current padding. setup_md passes its name as
// mdname and setup_mgf1_md passes its name as mgf1name, with the other one null, so a null name
// means that this digest is not being changed. A refusal puts its reason on the error queue, and
// callers need not add their own.
int check_padding(const Ctx *ctx, const char *mdname, const char *mgf1name, int mdnid)
{
    switch (ctx->padding) {
    case kPadNone:
        // Without padding there is no place to encode a digest, so either a name or a non-zero
        // identifier is refused.
        if (mdname != nullptr || mdnid != 0) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_PADDING_MODE);
            return 0;
        }
        break;
    case kPadX931:
        if (RSA_X931_digest_code(mdnid) == -1) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_X931_DIGEST);
            return 0;
        }
        break;
    case kPadPss:
        // A min_salt_length of -1 means the key carries no PSS restriction, and then either digest
        // may change. Under a restriction a name passes only if it denotes the digest already
        // held; the comparison goes through EVP_MD_is_a rather than the stored spelling.
        if (ctx->min_salt_length != -1 &&
            ((mdname != nullptr && !EVP_MD_is_a(ctx->digest, mdname)) ||
             (mgf1name != nullptr && !EVP_MD_is_a(ctx->mgf1_digest, mgf1name)))) {
            ERR_raise(ERR_LIB_PROV, PROV_R_DIGEST_NOT_ALLOWED);
            return 0;
        }
        break;
    default:
        break;
    }
    return 1;
}

// Fetches the named digest and makes it the signing digest, or, once digest_changeable is 0, only
// checks that it agrees with the one in use. A null name succeeds and changes nothing. The checks
// run before the context is touched, so a refused digest leaves the old one in place. The fetched
// reference is either handed to the context or released at the end.
int setup_md(Ctx *ctx, const char *name, const char *props)
{
    if (props == nullptr)
        props = ctx->propq;
    if (name == nullptr)
        return 1;
    EVP_MD *md = EVP_MD_fetch(ctx->libctx, name, props);
    if (md == nullptr) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "%s could not be fetched", name);
        return 0;
    }
    const int nid = tsrn_digest_rsa_sign_get_md_nid(md);
    int ok = 0;
    if (nid == 0) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_DIGEST_NOT_ALLOWED, "digest=%s", name);
    } else if ((EVP_MD_get_flags(md) & EVP_MD_FLAG_XOF) != 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_XOF_DIGESTS_NOT_ALLOWED);
    } else if (!check_padding(ctx, name, nullptr, nid)) {
        // recorded
    } else if (std::strlen(name) >= kNameSize) {
        // The comparison is >= because strcpy also writes the terminating NUL: the longest name
        // that passes has kNameSize - 1 characters.
        ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "%s exceeds name buffer length", name);
    } else if (ctx->digest_changeable) {
        // As long as no MGF1 digest was chosen explicitly, it follows the signing digest. Choosing
        // SHA2-256 for signing therefore also gives SHA2-256 for MGF1, until setup_mgf1_md sets
        // mgf1_digest_set.
        if (!ctx->mgf1_digest_set) {
            // One fetched reference now gets two owners, digest and mgf1_digest, and each is freed
            // separately in freectx. The extra reference is taken before either field changes.
            if (!EVP_MD_up_ref(md)) {
                EVP_MD_free(md);
                return 0;
            }
            EVP_MD_free(ctx->mgf1_digest);
            ctx->mgf1_digest = md;
            ctx->mgf1_digest_nid = nid;
            std::strcpy(ctx->mgf1_digest_name, name);
        }
        // A running digest context belongs to the previous digest, so it is dropped along with it;
        // init_digest_ctx creates a new one when needed.
        EVP_MD_CTX_free(ctx->digest_ctx);
        ctx->digest_ctx = nullptr;
        EVP_MD_free(ctx->digest);
        ctx->digest = md;
        ctx->digest_nid = nid;
        std::strcpy(ctx->digest_name, name);
        // Returns without the release at the end of the function, since ctx->digest now owns the
        // fetched reference.
        return 1;
    } else if (ctx->digest_name[0] != '\0' && !EVP_MD_is_a(md, ctx->digest_name)) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_DIGEST_NOT_ALLOWED, "digest %s != %s", name,
                       ctx->digest_name);
    } else {
        ok = 1;
    }
    EVP_MD_free(md);
    return ok;
}

// Sets the MGF1 digest on its own and marks it as explicitly chosen, so that a later setup_md
// leaves it alone. As in setup_md, each check comes before the context changes, and the fetched
// digest is released on refusal.
int setup_mgf1_md(Ctx *ctx, const char *name, const char *props)
{
    if (props == nullptr)
        props = ctx->propq;
    EVP_MD *md = EVP_MD_fetch(ctx->libctx, name, props);
    if (md == nullptr) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "%s could not be fetched", name);
        return 0;
    }
    const int nid = tsrn_digest_rsa_sign_get_md_nid(md);
    int ok = 0;
    if (nid <= 0) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_DIGEST_NOT_ALLOWED, "digest=%s", name);
    } else if (ctx->padding == kPadNone) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_PADDING_MODE);
    } else if (ctx->padding == kPadX931 && RSA_X931_digest_code(nid) == -1) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_X931_DIGEST);
    } else if (ctx->padding == kPadPss && !check_padding(ctx, nullptr, name, nid)) {
        // recorded: a restricted key keeps its MGF1 digest
    } else if (std::strlen(name) >= kNameSize) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "%s exceeds name buffer length", name);
    } else {
        std::strcpy(ctx->mgf1_digest_name, name);
        EVP_MD_free(ctx->mgf1_digest);
        // The context takes over the fetched reference here, which is why this path returns before
        // the final release.
        ctx->mgf1_digest = md;
        ctx->mgf1_digest_nid = nid;
        ctx->mgf1_digest_set = 1;
        return 1;
    }
    EVP_MD_free(md);
    return ok;
}

namespace {

constexpr int kOpSign = EVP_PKEY_OP_SIGN;
constexpr int kOpVerify = EVP_PKEY_OP_VERIFY;
constexpr int kOpVerifyRecover = EVP_PKEY_OP_VERIFYRECOVER;
constexpr int kOpSignMsg = EVP_PKEY_OP_SIGNMSG;
constexpr int kOpVerifyMsg = EVP_PKEY_OP_VERIFYMSG;

using ParamFn = int (*)(void *, const TSRN_PARAM[]);

// The zeroed allocation leaves the owned pointers null, so freectx can release a context that
// never got a key or a digest. The property query is copied because the context frees it itself.
void *newctx(void *provctx, const char *propq)
{
    auto *ctx = static_cast<Ctx *>(TSRN_zalloc(sizeof(Ctx)));
    if (ctx == nullptr)
        return nullptr;
    if (propq != nullptr && (ctx->propq = TSRN_strdup(propq)) == nullptr) {
        TSRN_free(ctx);
        return nullptr;
    }
    ctx->libctx = reinterpret_cast<TSRN_LIB_CTX *>(static_cast<TsrnProvCtx *>(provctx)->libctx);
    ctx->digest_changeable = 1;
    ctx->salt_length = RSA_PSS_SALT_AUTO_DIGEST_MAX;
    // The marker for "no restriction" is -1 and not 0, because 0 is a valid minimum salt length
    // that a key may ask for.
    ctx->min_salt_length = -1;
    return ctx;
}

// Releases what the context owns. It also takes a partly built copy from dupctx, whose fields not
// yet filled are null, and a null context.
void freectx(void *vctx)
{
    auto *ctx = static_cast<Ctx *>(vctx);
    if (ctx == nullptr)
        return;
    EVP_MD_CTX_free(ctx->digest_ctx);
    EVP_MD_free(ctx->digest);
    EVP_MD_free(ctx->mgf1_digest);
    TSRN_free(ctx->signature);
    TSRN_free(ctx->propq);
    // The scratch buffer's length is not stored but worked out from the key by rsa_size, so this
    // must happen before the key is released.
    if (ctx->scratch != nullptr)
        TSRN_clear_free(ctx->scratch, rsa_size(ctx));
    RSA_release(ctx->key);
    TSRN_clear_free(ctx, sizeof(*ctx));
}

// Copies the whole structure first, which carries over the plain settings, then clears the owned
// pointers and gives the copy its own reference or duplicate of each. The scratch buffer is not
// copied, and the copy starts without one.
void *dupctx(void *vctx)
{
    const auto *src = static_cast<const Ctx *>(vctx);
    auto *dst = static_cast<Ctx *>(TSRN_malloc(sizeof(Ctx)));
    if (dst == nullptr)
        return nullptr;
    *dst = *src;
    // Nothing below belongs to the copy until it has taken its own share.
    dst->key = nullptr;
    dst->digest = dst->mgf1_digest = nullptr;
    dst->digest_ctx = nullptr;
    dst->propq = nullptr;
    dst->signature = nullptr;
    dst->signature_len = 0;
    dst->scratch = nullptr;
    if ((src->key != nullptr && !RSA_retain(src->key)))
        goto err;
    dst->key = src->key;
    if (src->digest != nullptr) {
        if (!EVP_MD_up_ref(src->digest))
            goto err;
        dst->digest = src->digest;
    }
    if (src->mgf1_digest != nullptr) {
        if (!EVP_MD_up_ref(src->mgf1_digest))
            goto err;
        dst->mgf1_digest = src->mgf1_digest;
    }
    // The running hash state is duplicated, so original and copy can each absorb further data and
    // finish independently.
    if (src->digest_ctx != nullptr) {
        dst->digest_ctx = EVP_MD_CTX_new();
        if (dst->digest_ctx == nullptr || !EVP_MD_CTX_copy_ex(dst->digest_ctx, src->digest_ctx))
            goto err;
    }
    if (src->propq != nullptr && (dst->propq = TSRN_strdup(src->propq)) == nullptr)
        goto err;
    if (src->signature != nullptr) {
        dst->signature =
            static_cast<unsigned char *>(TSRN_memdup(src->signature, src->signature_len));
        if (dst->signature == nullptr)
            goto err;
        dst->signature_len = src->signature_len;
    }
    return dst;
// Each owned pointer is either null or the copy's own share by now, so freectx releases nothing
// that still belongs to the source.
err:
    freectx(dst);
    return nullptr;
}

// Takes over the restriction of an RSA-PSS key: digests, salt length and
// the minimum salt length that later parameters must respect.
int apply_pss_restriction(Ctx *ctx)
{
    const RSA_PSS_RESTRICTION *rec = tsrn_rsa_pss_restriction_of_key(ctx->key);
    // An RSA-PSS key without restrictions leaves min_salt_length at -1, and the digests and salt
    // length stay open to parameters.
    if (rec == nullptr || tsrn_rsa_pss_restriction_is_unset(rec))
        return 1;
    const char *mdname = tsrn_rsa_digest_name_from_nid(tsrn_rsa_pss_restriction_hash_nid(rec));
    const char *mgf1name =
        tsrn_rsa_digest_name_from_nid(tsrn_rsa_pss_restriction_mgf1_hash_nid(rec));
    const int saltlen = tsrn_rsa_pss_restriction_salt_length(rec);
    if (mdname == nullptr) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "PSS restrictions lack hash algorithm");
        return 0;
    }
    if (mgf1name == nullptr) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_DIGEST,
                       "PSS restrictions lack MGF1 hash algorithm");
        return 0;
    }
    if (std::strlen(mdname) >= kNameSize) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "hash algorithm name too long");
        return 0;
    }
    std::strcpy(ctx->digest_name, mdname);
    if (std::strlen(mgf1name) >= kNameSize) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "MGF1 hash algorithm name too long");
        return 0;
    }
    std::strcpy(ctx->mgf1_digest_name, mgf1name);
    ctx->salt_length = saltlen;
    // MGF1 goes first: it sets mgf1_digest_set, so setup_md does not replace the key's MGF1 digest
    // with the signing digest. min_salt_length is still -1 at this point, which keeps
    // check_padding from measuring the new digests against those left from earlier use.
    if (!setup_mgf1_md(ctx, mgf1name, ctx->propq) || !setup_md(ctx, mdname, ctx->propq))
        return 0;
    // The upper bound is the modulus length less the digest length: a 2048-bit key with SHA2-256
    // gives 256 - 32 = 224. When the bit count is one above a multiple of 8, the PSS encoded
    // message is one byte shorter than the modulus, so the bound drops by one: 2049 bits give 257
    // - 32 - 1 = 224.
    int max_saltlen = static_cast<int>(rsa_size(ctx)) - static_cast<int>(digest_size(ctx));
    if ((RSA_modulus_bits(ctx->key) & 0x7) == 1)
        max_saltlen--;
    if (saltlen < 0 || saltlen > max_saltlen) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_SALT_LENGTH);
        return 0;
    }
    // Setting this switches the restriction on: from here check_padding holds both digests fixed.
    ctx->min_salt_length = saltlen;
    return 1;
}

// Common start of every initialisation: installs the key, resets the per-operation state, picks
// the padding from the key type and applies the parameters. A null vkey reuses the key from an
// earlier initialisation and fails if there is none. The caller passes set_params because the
// sigalg tables use a different setter from the plain table.
int signverify_init(Ctx *ctx, void *vkey, ParamFn set_params, const TSRN_PARAM params[],
                    int operation)
{
    if (ctx == nullptr)
        return 0;
    if (vkey != nullptr) {
        auto *key = static_cast<RSA *>(vkey);
        // The new key is retained before the old one is released, so passing the key already held
        // cannot drop its last reference.
        if (!RSA_retain(key))
            return 0;
        // The scratch buffer is sized for the previous key.
        if (ctx->scratch != nullptr) {
            // rsa_size must still see the old key here, because that key gives the buffer's
            // length.
            TSRN_clear_free(ctx->scratch, rsa_size(ctx));
            ctx->scratch = nullptr;
        }
        RSA_release(ctx->key);
        ctx->key = key;
    } else if (ctx->key == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_NO_KEY_SET);
        return 0;
    }
    int protect = 0;
    // Only the return value matters here: it stops an operation that this key may not perform.
    if (!tsrn_rsa_key_op_get_protect(ctx->key, operation, &protect))
        return 0;
    ctx->update_allowed = ctx->final_allowed = ctx->oneshot_allowed = 1;
    ctx->operation = operation;
    // Salt settings from an earlier use are reset before the key type is looked at, so a previous
    // key's minimum does not carry over to this one.
    ctx->salt_length = RSA_PSS_SALT_AUTO_DIGEST_MAX;
    ctx->min_salt_length = -1;
    switch (RSA_query_flags(ctx->key, TSRN_RSA_TYPE_MASK)) {
    case TSRN_RSA_TYPE_RSA:
        ctx->padding = kPadPkcs1;
        break;
    case TSRN_RSA_TYPE_RSASSAPSS:
        ctx->padding = kPadPss;
        if (!apply_pss_restriction(ctx))
            return 0;
        break;
    default:
        ERR_raise(ERR_LIB_PROV, PROV_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return 0;
    }
    // Parameters come last, so the setter works on top of the defaults and already finds the
    // padding and any PSS restriction in place.
    return set_params(ctx, params);
}

// Starts hashing with ctx->digest, reusing an existing digest context if there is one. On failure
// the context is freed and nulled, so get_md_params and set_md_params refuse to work on a
// half-started hash.
int init_digest_ctx(Ctx *ctx, const TSRN_PARAM params[])
{
    if (ctx->digest_ctx == nullptr && (ctx->digest_ctx = EVP_MD_CTX_new()) == nullptr)
        return 0;
    if (!EVP_DigestInit_with_params(ctx->digest_ctx, ctx->digest, params)) {
        EVP_MD_CTX_free(ctx->digest_ctx);
        ctx->digest_ctx = nullptr;
        return 0;
    }
    return 1;
}

int sign_init(void *vctx, void *key, const TSRN_PARAM params[])
{
    return signverify_init(static_cast<Ctx *>(vctx), key, set_ctx_params, params, kOpSign);
}

int verify_init(void *vctx, void *key, const TSRN_PARAM params[])
{
    return signverify_init(static_cast<Ctx *>(vctx), key, set_ctx_params, params, kOpVerify);
}

int verify_recover_init(void *vctx, void *key, const TSRN_PARAM params[])
{
    return signverify_init(static_cast<Ctx *>(vctx), key, set_ctx_params, params, kOpVerifyRecover);
}

// Initialisation for the calls that hash the message themselves. The digest may already have been
// chosen by the key's PSS restriction or by the parameters; a null mdname keeps that choice.
int digest_signverify_init(void *vctx, const char *mdname, void *key, const TSRN_PARAM params[],
                           int operation)
{
    auto *ctx = static_cast<Ctx *>(vctx);
    if (!signverify_init(ctx, key, set_ctx_params, params, operation))
        return 0;
    // A name that equals the stored one, ignoring case, needs no second fetch. Another spelling
    // goes through setup_md, which compares digests rather than text wherever the choice is
    // already fixed.
    if (mdname != nullptr &&
        (mdname[0] == '\0' || TESSARN_ascii_casecmp(ctx->digest_name, mdname) != 0) &&
        !setup_md(ctx, mdname, ctx->propq))
        return 0;
    // From here the hash is tied to this digest. Were it still changeable, setup_md could free
    // digest_ctx in the middle of a message and lose the data absorbed so far.
    ctx->digest_changeable = 0;
    return init_digest_ctx(ctx, params);
}

int digest_sign_init(void *vctx, const char *mdname, void *key, const TSRN_PARAM params[])
{
    return digest_signverify_init(vctx, mdname, key, params, kOpSignMsg);
}

int digest_verify_init(void *vctx, const char *mdname, void *key, const TSRN_PARAM params[])
{
    return digest_signverify_init(vctx, mdname, key, params, kOpVerifyMsg);
}

// Initialisation for the sigalg tables, where the digest comes from the table and not from the
// caller. It uses the narrower sigalg_set_ctx_params, then fixes padding and digest for the rest
// of the operation.
int sigalg_init(void *vctx, void *key, const TSRN_PARAM params[], const char *mdname, int operation)
{
    auto *ctx = static_cast<Ctx *>(vctx);
    if (!signverify_init(ctx, key, sigalg_set_ctx_params, params, operation))
        return 0;
    // signverify_init selects PSS padding for RSA-PSS keys, and these tables stand for PKCS#1
    // v1.5, so such a key is turned away here.
    if (ctx->padding == kPadPss) {
        ERR_raise(ERR_LIB_PROV, PROV_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return 0;
    }
    if (!setup_md(ctx, mdname, ctx->propq))
        return 0;
    ctx->padding = kPadPkcs1;
    ctx->is_sigalg = 1;
    ctx->digest_changeable = 0;
    return init_digest_ctx(ctx, params);
}

// Needs a live digest context, which init_digest_ctx creates; without one it returns 0.
// set_md_params follows the same rule.
int get_md_params(void *vctx, TSRN_PARAM params[])
{
    auto *ctx = static_cast<Ctx *>(vctx);
    if (ctx == nullptr || ctx->digest_ctx == nullptr)
        return 0;
    return EVP_MD_CTX_get_params(ctx->digest_ctx, params);
}

int set_md_params(void *vctx, const TSRN_PARAM params[])
{
    auto *ctx = static_cast<Ctx *>(vctx);
    if (ctx == nullptr || ctx->digest_ctx == nullptr)
        return 0;
    return EVP_MD_CTX_set_params(ctx->digest_ctx, params);
}

// Asks the digest rather than the digest context, so the list is available as soon as a digest is
// chosen, even before hashing starts. Null means there is no digest yet.
const TSRN_PARAM *gettable_md_params(void *vctx, void *)
{
    auto *ctx = static_cast<Ctx *>(vctx);
    return ctx == nullptr || ctx->digest == nullptr ? nullptr
                                                    : EVP_MD_gettable_ctx_params(ctx->digest);
}

const TSRN_PARAM *settable_md_params(void *vctx, void *)
{
    auto *ctx = static_cast<Ctx *>(vctx);
    return ctx == nullptr || ctx->digest == nullptr ? nullptr
                                                    : EVP_MD_settable_ctx_params(ctx->digest);
}

// The array is static because the caller receives a pointer to it, and a null entry ends the list.
const char **query_key_types()
{
    static const char *types[] = {"RSA", nullptr};
    return types;
}

// The digests fixed by the sigalg tables, in table order.
constexpr const char *kSigalgDigests[] = {
    "RIPEMD160",    "SHA1",     "SHA2-224", "SHA2-256", "SHA2-384", "SHA2-512", "SHA2-512/224",
    "SHA2-512/256", "SHA3-224", "SHA3-256", "SHA3-384", "SHA3-512", "SM3",
};

// An init entry has no argument for the digest or the operation, so both are template arguments,
// and each pair gets a function of its own with the plain init signature. With I = 3 and Op =
// kOpSignMsg it calls sigalg_init with "SHA2-256" for signing a message.
template <int I, int Op> int sigalg_init_for(void *vctx, void *key, const TSRN_PARAM params[])
{
    return sigalg_init(vctx, key, params, kSigalgDigests[I], Op);
}

}  // namespace
}  // namespace tsrn_rsasig

using namespace tsrn_rsasig;

// The cast drops the function's signature, so the compiler cannot check that a function fits the
// identifier beside it in a table; that has to be checked by hand when a row changes.
#define RSA_FN(f) reinterpret_cast<TSRN_FUNC_PTR>(f)

// Signing and verifying share digest_update, since both only feed the hash; their init and final
// entries differ. The zero row ends the table.
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_signature_functions[] = {
    {TSRN_FUNC_SIGNATURE_NEWCTX, RSA_FN(newctx)},
    {TSRN_FUNC_SIGNATURE_SIGN_INIT, RSA_FN(sign_init)},
    {TSRN_FUNC_SIGNATURE_SIGN, RSA_FN(tsrn_rsasig::sign)},
    {TSRN_FUNC_SIGNATURE_VERIFY_INIT, RSA_FN(verify_init)},
    {TSRN_FUNC_SIGNATURE_VERIFY, RSA_FN(tsrn_rsasig::verify)},
    {TSRN_FUNC_SIGNATURE_VERIFY_RECOVER_INIT, RSA_FN(verify_recover_init)},
    {TSRN_FUNC_SIGNATURE_VERIFY_RECOVER, RSA_FN(tsrn_rsasig::verify_recover)},
    {TSRN_FUNC_SIGNATURE_DIGEST_SIGN_INIT, RSA_FN(digest_sign_init)},
    {TSRN_FUNC_SIGNATURE_DIGEST_SIGN_UPDATE, RSA_FN(digest_update)},
    {TSRN_FUNC_SIGNATURE_DIGEST_SIGN_FINAL, RSA_FN(digest_sign_final)},
    {TSRN_FUNC_SIGNATURE_DIGEST_VERIFY_INIT, RSA_FN(digest_verify_init)},
    {TSRN_FUNC_SIGNATURE_DIGEST_VERIFY_UPDATE, RSA_FN(digest_update)},
    {TSRN_FUNC_SIGNATURE_DIGEST_VERIFY_FINAL, RSA_FN(digest_verify_final)},
    {TSRN_FUNC_SIGNATURE_FREECTX, RSA_FN(freectx)},
    {TSRN_FUNC_SIGNATURE_DUPCTX, RSA_FN(dupctx)},
    {TSRN_FUNC_SIGNATURE_GET_CTX_PARAMS, RSA_FN(get_ctx_params)},
    {TSRN_FUNC_SIGNATURE_GETTABLE_CTX_PARAMS, RSA_FN(gettable_ctx_params)},
    {TSRN_FUNC_SIGNATURE_SET_CTX_PARAMS, RSA_FN(set_ctx_params)},
    {TSRN_FUNC_SIGNATURE_SETTABLE_CTX_PARAMS, RSA_FN(settable_ctx_params)},
    {TSRN_FUNC_SIGNATURE_GET_CTX_MD_PARAMS, RSA_FN(get_md_params)},
    {TSRN_FUNC_SIGNATURE_GETTABLE_CTX_MD_PARAMS, RSA_FN(gettable_md_params)},
    {TSRN_FUNC_SIGNATURE_SET_CTX_MD_PARAMS, RSA_FN(set_md_params)},
    {TSRN_FUNC_SIGNATURE_SETTABLE_CTX_MD_PARAMS, RSA_FN(settable_md_params)},
    {0, nullptr},
};

// Builds one sigalg table; only the five init entries depend on i. The extra parentheses around
// sigalg_init_for<i, ...> are needed because the preprocessor would otherwise take the comma in
// the template arguments as a separator between macro arguments. The extern gives the const array
// external linkage, which C++ would not do by default.
#define RSA_SIGALG_TABLE(name, i)                                                                  \
    extern const TSRN_DISPATCH_ENTRY name[] = {                                                    \
        {TSRN_FUNC_SIGNATURE_NEWCTX, RSA_FN(newctx)},                                              \
        {TSRN_FUNC_SIGNATURE_SIGN_INIT, RSA_FN((sigalg_init_for<i, kOpSign>))},                    \
        {TSRN_FUNC_SIGNATURE_SIGN, RSA_FN(tsrn_rsasig::sign)},                                     \
        {TSRN_FUNC_SIGNATURE_SIGN_MESSAGE_INIT, RSA_FN((sigalg_init_for<i, kOpSignMsg>))},         \
        {TSRN_FUNC_SIGNATURE_SIGN_MESSAGE_UPDATE, RSA_FN(message_update)},                         \
        {TSRN_FUNC_SIGNATURE_SIGN_MESSAGE_FINAL, RSA_FN(sign_message_final)},                      \
        {TSRN_FUNC_SIGNATURE_VERIFY_INIT, RSA_FN((sigalg_init_for<i, kOpVerify>))},                \
        {TSRN_FUNC_SIGNATURE_VERIFY, RSA_FN(tsrn_rsasig::verify)},                                 \
        {TSRN_FUNC_SIGNATURE_VERIFY_MESSAGE_INIT, RSA_FN((sigalg_init_for<i, kOpVerifyMsg>))},     \
        {TSRN_FUNC_SIGNATURE_VERIFY_MESSAGE_UPDATE, RSA_FN(message_update)},                       \
        {TSRN_FUNC_SIGNATURE_VERIFY_MESSAGE_FINAL, RSA_FN(verify_message_final)},                  \
        {TSRN_FUNC_SIGNATURE_VERIFY_RECOVER_INIT, RSA_FN((sigalg_init_for<i, kOpVerifyRecover>))}, \
        {TSRN_FUNC_SIGNATURE_VERIFY_RECOVER, RSA_FN(tsrn_rsasig::verify_recover)},                 \
        {TSRN_FUNC_SIGNATURE_FREECTX, RSA_FN(freectx)},                                            \
        {TSRN_FUNC_SIGNATURE_DUPCTX, RSA_FN(dupctx)},                                              \
        {TSRN_FUNC_SIGNATURE_QUERY_KEY_TYPES, RSA_FN(query_key_types)},                            \
        {TSRN_FUNC_SIGNATURE_GET_CTX_PARAMS, RSA_FN(get_ctx_params)},                              \
        {TSRN_FUNC_SIGNATURE_GETTABLE_CTX_PARAMS, RSA_FN(gettable_ctx_params)},                    \
        {TSRN_FUNC_SIGNATURE_SET_CTX_PARAMS, RSA_FN(sigalg_set_ctx_params)},                       \
        {TSRN_FUNC_SIGNATURE_SETTABLE_CTX_PARAMS, RSA_FN(sigalg_settable_ctx_params)},             \
        {0, nullptr},                                                                              \
    }

// The number is the position in kSigalgDigests, and nothing ties it to the table's name. Inserting
// a digest in the middle of that array shifts the later tables to the wrong digest: a new entry
// before "SHA2-256" would make index 3 name the new one.
RSA_SIGALG_TABLE(tsrn_rsa_ripemd160_signature_functions, 0);
RSA_SIGALG_TABLE(tsrn_rsa_sha1_signature_functions, 1);
RSA_SIGALG_TABLE(tsrn_rsa_sha224_signature_functions, 2);
RSA_SIGALG_TABLE(tsrn_rsa_sha256_signature_functions, 3);
RSA_SIGALG_TABLE(tsrn_rsa_sha384_signature_functions, 4);
RSA_SIGALG_TABLE(tsrn_rsa_sha512_signature_functions, 5);
// Indexes 6 and 7 are the truncated forms "SHA2-512/224" and "SHA2-512/256", distinct from
// SHA2-224 and SHA2-256 at 2 and 3.
RSA_SIGALG_TABLE(tsrn_rsa_sha512_224_signature_functions, 6);
RSA_SIGALG_TABLE(tsrn_rsa_sha512_256_signature_functions, 7);
RSA_SIGALG_TABLE(tsrn_rsa_sha3_224_signature_functions, 8);
RSA_SIGALG_TABLE(tsrn_rsa_sha3_256_signature_functions, 9);
RSA_SIGALG_TABLE(tsrn_rsa_sha3_384_signature_functions, 10);
RSA_SIGALG_TABLE(tsrn_rsa_sha3_512_signature_functions, 11);
// Index 12 is the last entry of kSigalgDigests, so a further table needs a new name appended there
// first.
RSA_SIGALG_TABLE(tsrn_rsa_sm3_signature_functions, 12);
