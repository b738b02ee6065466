// Chain building into the certificate set, peer verification through the
// verify store, and the lists of CA names (set, read, and collected from
// files, directories and stores).
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config_local.h"
#include "internal/files.h"
#include "tessarn/bio.h"
#include "tessarn/dir.h"
#include "tessarn/err.h"
#include "tessarn/pem.h"
#include "tessarn/store.h"
#include "tessarn/x509_cert.h"

namespace {

// The stack's free function takes void pointers, so these two adapt the typed ones.
void free_x509(void *x) { X509_free(static_cast<X509 *>(x)); }
void free_name(void *n) { X509_NAME_free(static_cast<X509_NAME *>(n)); }

}  // namespace

// Builds the chain for the current certificate slot and stores it there without the slot's own
// certificate. One of s and ctx may be null; with both, the connection's certificate set is used.
// Returns 1 when the chain verifies, 2 when a failure was ignored by flag, and 0 on error, in
// which case the old chain stays in place.
int ssl_build_cert_chain(SSL_CONNECTION *s, SSL_CTX *ctx, int flags)
{
    CERT *c = s != nullptr ? s->cert : ctx->cert;
    CERT_PKEY *cpk = c->key;
    if (ctx == nullptr)
        ctx = SSL_CONNECTION_GET_CTX(s);
    if (cpk->x509 == nullptr) {
        ERR_raise(ERR_LIB_SSL, SSL_R_NO_CERTIFICATE_SET);
        return 0;
    }
    // Declared ahead of the first goto, because C++ forbids a jump past an initialised variable
    // into its scope. The block around chain below has the same purpose.
    X509_STORE *chain_store = nullptr;
    TESSARN_STACK *untrusted = nullptr;
    X509_STORE_CTX *xs_ctx = nullptr;
    int rv = 0;
    // In check mode a temporary store holds just the configured chain and the certificate itself,
    // so no outside store can supply a missing issuer.
    if ((flags & SSL_BUILD_CHAIN_FLAG_CHECK) != 0) {
        if ((chain_store = X509_STORE_new()) == nullptr)
            goto err;
        for (int i = 0; i < TESSARN_sk_num(cpk->chain); i++)
            if (!X509_STORE_add_cert(chain_store, static_cast<X509 *>(TESSARN_sk_value(cpk->chain, i))))
                goto err;
        if (!X509_STORE_add_cert(chain_store, cpk->x509))
            goto err;
    } else {
        // This store is borrowed from the certificate set or the context, so the cleanup must not
        // free it.
        chain_store = c->chain_store != nullptr ? c->chain_store : ctx->cert_store;
        if ((flags & SSL_BUILD_CHAIN_FLAG_UNTRUSTED) != 0)
            untrusted = cpk->chain;
    }
    xs_ctx = X509_STORE_CTX_new_ex(ctx->libctx, ctx->propq);
    if (xs_ctx == nullptr
        || !X509_STORE_CTX_init(xs_ctx, chain_store, cpk->x509,
                                reinterpret_cast<STACK_OF(X509) *>(untrusted))) {
        ERR_raise(ERR_LIB_SSL, ERR_R_X509_LIB);
        goto err;
    }
    // The Suite B bits are passed on unshifted, so they need the same values among the verify
    // flags.
    X509_STORE_CTX_set_flags(xs_ctx, c->cert_flags & SSL_CERT_FLAG_SUITEB_128_LOS);
    if (X509_verify_cert(xs_ctx) > 0) {
        rv = 1;
    } else if ((flags & SSL_BUILD_CHAIN_FLAG_IGNORE_ERROR) != 0) {
        // Clears the whole error queue, and only when the failure is being ignored too.
        if ((flags & SSL_BUILD_CHAIN_FLAG_CLEAR_ERROR) != 0)
            ERR_clear_error();
        rv = 2;
    } else {
        ERR_raise_data(ERR_LIB_SSL, SSL_R_CERTIFICATE_VERIFY_FAILED, "Verify error:%s",
                       X509_verify_error_text(X509_STORE_CTX_get_error(xs_ctx)));
        goto err;
    }
    {
        // The returned stack and its references belong to this function until they are stored in
        // the slot.
        TESSARN_STACK *chain =
            reinterpret_cast<TESSARN_STACK *>(X509_STORE_CTX_get1_chain(xs_ctx));
        if (chain == nullptr) {
            rv = 0;
            goto err;
        }
        // The slot's own certificate leads the verified chain.
        X509_free(static_cast<X509 *>(TESSARN_sk_shift(chain)));
        // For leaf, intermediate and root, the shift leaves intermediate and root, and the root is
        // dropped here. A partial chain ending in an intermediate keeps it, as that one is not
        // self-signed. If the slot's certificate was itself the root, the stack is already empty.
        if ((flags & SSL_BUILD_CHAIN_FLAG_NO_ROOT) != 0 && TESSARN_sk_num(chain) > 0) {
            auto *root = static_cast<X509 *>(TESSARN_sk_value(chain, TESSARN_sk_num(chain) - 1));
            if (X509_self_signed(root, 0) == 1)
                X509_free(static_cast<X509 *>(TESSARN_sk_pop(chain)));
        }
        for (int i = 0; i < TESSARN_sk_num(chain); i++) {
            // A result other than 1 is the reason code to raise. The new chain is not yet
            // attached, so it is freed before leaving.
            const int r = ssl_cert_key_security(s, ctx, static_cast<X509 *>(TESSARN_sk_value(chain, i)), 0);
            if (r != 1) {
                ERR_raise(ERR_LIB_SSL, r);
                TESSARN_sk_pop_free(chain, free_x509);
                rv = 0;
                goto err;
            }
        }
        // The old chain goes only after every check has passed. It may also be the untrusted list
        // in use during verification, so it cannot be freed sooner.
        TESSARN_sk_pop_free(cpk->chain, free_x509);
        cpk->chain = chain;
    }
err:
    if ((flags & SSL_BUILD_CHAIN_FLAG_CHECK) != 0)
        X509_STORE_free(chain_store);
    X509_STORE_CTX_free(xs_ctx);
    return rv;
}

// Verifies either a certificate list, whose first entry is the peer's own, or a raw public key;
// passing both, neither or an empty list returns 0. A positive result means success, and errors
// are folded into 0.
int ssl_verify_internal(SSL_CONNECTION *s, TESSARN_STACK *sk, EVP_PKEY *rpk)
{
    const bool have_list = sk != nullptr;
    if ((have_list && (TESSARN_sk_num(sk) <= 0 || rpk != nullptr)) || (!have_list && rpk == nullptr))
        return 0;
    SSL_CTX *sctx = SSL_CONNECTION_GET_CTX(s);
    X509_STORE *verify_store = s->cert->verify_store != nullptr ? s->cert->verify_store
                                                                : sctx->cert_store;
    X509_STORE_CTX *ctx = X509_STORE_CTX_new_ex(sctx->libctx, sctx->propq);
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_X509_LIB);
        return 0;
    }
    int ok = 0;
    if (have_list) {
        auto *x = static_cast<X509 *>(TESSARN_sk_value(sk, 0));
        ok = X509_STORE_CTX_init(ctx, verify_store, x, reinterpret_cast<STACK_OF(X509) *>(sk));
    } else {
        ok = X509_STORE_CTX_init_raw_key(ctx, verify_store, rpk);
    }
    if (!ok) {
        ERR_raise(ERR_LIB_SSL, ERR_R_X509_LIB);
        X509_STORE_CTX_free(ctx);
        return 0;
    }
    int i = 0;
    X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx);
    X509_VERIFY_PARAM_set_auth_level(param, s->cert->sec_level);
    X509_STORE_CTX_set_flags(ctx, s->cert->cert_flags & SSL_CERT_FLAG_SUITEB_128_LOS);
    // Gives the verify callback a way back to the connection, so it must be set before
    // verification starts.
    if (!X509_STORE_CTX_set_ex_data(ctx, ssl_x509_store_ctx_idx(), s))
        goto end;
    // The purpose is that of the peer: a server checks a client's certificate and the reverse.
    X509_STORE_CTX_set_default(ctx, s->server ? "ssl_client" : "ssl_server");
    // Applied after the named defaults, so that the connection's own settings come on top of them.
    X509_VERIFY_PARAM_set1(param, s->param);
    if (s->verify_callback != nullptr)
        X509_STORE_CTX_set_verify_cb(ctx, s->verify_callback);
    i = X509_verify_cert(ctx);
    if (i < 0)
        i = 0;
    // Recorded on failure as well as success, so the reason remains after the context is freed.
    s->verify_result = X509_STORE_CTX_get_error(ctx);
    // Drops the result of an earlier verification. The pointer is reset because a raw key, or a
    // run that built no chain, stores nothing new.
    TESSARN_sk_pop_free(s->verified_chain, free_x509);
    s->verified_chain = nullptr;
    if (have_list && X509_STORE_CTX_get0_chain(ctx) != nullptr) {
        // Takes references of its own, since the context is freed below. If that fails, the call
        // fails even though verification passed.
        s->verified_chain = reinterpret_cast<TESSARN_STACK *>(X509_STORE_CTX_get1_chain(ctx));
        if (s->verified_chain == nullptr) {
            ERR_raise(ERR_LIB_SSL, ERR_R_X509_LIB);
            i = 0;
        }
    }
    // Hands the matched peer name over to the connection's parameters before the context goes
    // away.
    X509_VERIFY_PARAM_move_peername(s->param, param);
end:
    X509_STORE_CTX_free(ctx);
    return i;
}

int ssl_verify_cert_chain(SSL_CONNECTION *s, TESSARN_STACK *sk) { return ssl_verify_internal(s, sk, nullptr); }
int ssl_verify_rpk(SSL_CONNECTION *s, EVP_PKEY *rpk) { return ssl_verify_internal(s, nullptr, rpk); }

// Orders by encoded length first and by bytes only when lengths match: a 20-byte name sorts before
// a 35-byte one whatever they contain. A name that cannot be encoded sorts before one that can,
// and two such names count as equal.
int ssl_name_der_compare(const X509_NAME *a, const X509_NAME *b)
{
    unsigned char *da = nullptr, *db = nullptr;
    const int la = i2d_X509_NAME(a, &da), lb = i2d_X509_NAME(b, &db);
    int r;
    if (la < 0 || lb < 0)
        r = la < 0 ? (lb < 0 ? 0 : -1) : 1;
    else if (la != lb)
        r = la < lb ? -1 : 1;
    else
        r = memcmp(da, db, (size_t)la);
    TSRN_free(da);
    TSRN_free(db);
    return r;
}

// ---- CA names ----

namespace {

// Takes ownership of list and frees the previous one, so the caller must not free it afterwards.
void set_names(TESSARN_STACK **slot, TESSARN_STACK *list)
{
    TESSARN_sk_pop_free(*slot, free_name);
    *slot = list;
}

uint32_t name_hash(const void *n)
{
    int ok = 0;
    return (uint32_t)X509_NAME_hash_ex(static_cast<const X509_NAME *>(n), nullptr, nullptr, &ok);
}

// Returns 0 for equal names, as the hash table expects of a comparison function, despite what its
// name suggests.
int name_equal(const void *a, const void *b)
{
    return ssl_name_der_compare(static_cast<const X509_NAME *>(a), static_cast<const X509_NAME *>(b));
}

// The stack passes pointers to its elements, not the elements, hence one more dereference than in
// name_equal.
int sk_name_cmp(const void *a, const void *b)
{
    return ssl_name_der_compare(*static_cast<const X509_NAME *const *>(a),
                                *static_cast<const X509_NAME *const *>(b));
}

// Adds the subjects of every PEM certificate in one file, without
// duplicates (the names already present are in the table).
int add_file_subjects(TESSARN_STACK *stack, const char *file, TESSARN_LHASH *names)
{
    BIO *in = BIO_new_file(file, "r");
    if (in == nullptr)
        return 0;
    int ok = 1;
    X509 *x;
    // Reading stops at the first null, which is also what the end of the file gives. That leaves
    // an error queued, so the queue is cleared after a successful run.
    while ((x = PEM_read_bio_X509(in, nullptr, nullptr, nullptr)) != nullptr) {
        X509_NAME *xn = X509_NAME_dup(X509_get_subject_name(x));
        X509_free(x);
        if (xn == nullptr) {
            ok = 0;
            break;
        }
        if (TESSARN_LH_retrieve(names, xn) != nullptr) {
            X509_NAME_free(xn);
            continue;
        }
        // The stack owns the name and the table only refers to it, so it is pushed first and
        // inserted after.
        if (!TESSARN_sk_push(stack, xn)) {
            X509_NAME_free(xn);
            ok = 0;
            break;
        }
        TESSARN_LH_insert(names, xn);
    }
    BIO_free(in);
    if (ok)
        ERR_clear_error();
    return ok;
}

// Indexes the names already in the stack. The entries are borrowed: freeing the table leaves the
// names alone, and they must outlive it.
TESSARN_LHASH *names_table(TESSARN_STACK *stack)
{
    TESSARN_LHASH *lh = TESSARN_LH_new(name_hash, name_equal);
    if (lh == nullptr)
        return nullptr;
    for (int i = 0; i < TESSARN_sk_num(stack); i++)
        TESSARN_LH_insert(lh, TESSARN_sk_value(stack, i));
    return lh;
}

// Needs a stack whose comparison function is sk_name_cmp, as the lookup below relies on it. Depth
// counts how many levels of names may still be followed: at 1, entries listed by a directory are
// opened, and names found inside those are skipped at 0.
int add_store_subjects(TESSARN_STACK *stack, const char *uri, int depth)
{
    TSRN_STORE_CTX *ctx = TSRN_STORE_open(uri, nullptr, nullptr, nullptr, nullptr);
    if (ctx == nullptr)
        return 0;
    int ok = 1;
    while (!TSRN_STORE_eof(ctx) && !TSRN_STORE_error(ctx)) {
        TSRN_STORE_INFO *info = TSRN_STORE_load(ctx);
        // No object this time; the loop condition tells the end or an error from an entry to pass
        // over.
        if (info == nullptr)
            continue;
        const int type = TSRN_STORE_INFO_get_type(info);
        if (type == TSRN_STORE_INFO_NAME) {
            if (depth > 0)
                ok = add_store_subjects(stack, TSRN_STORE_INFO_get0_NAME(info), depth - 1);
        } else if (type == TSRN_STORE_INFO_CERT) {
            X509_NAME *xn = X509_get_subject_name(TSRN_STORE_INFO_get0_CERT(info));
            // The subject belongs to the certificate inside info, so a new name is duplicated
            // before info is freed.
            if (TESSARN_sk_find(stack, xn) < 0) {
                X509_NAME *dup = X509_NAME_dup(xn);
                if (dup == nullptr || !TESSARN_sk_push(stack, dup)) {
                    X509_NAME_free(dup);
                    ok = 0;
                }
            }
        }
        TSRN_STORE_INFO_free(info);
        if (!ok)
            break;
    }
    TSRN_STORE_close(ctx);
    ERR_clear_error();
    return ok;
}

}  // namespace

extern "C" {

void SSL_CTX_set_ca_names(SSL_CTX *ctx, TESSARN_STACK *name_list) { set_names(&ctx->ca_names, name_list); }

void SSL_set_ca_names(SSL *s, TESSARN_STACK *name_list)
{
    if (SSL_CONNECTION *sc = ssl_connection_of(s))
        set_names(&sc->ca_names, name_list);
}

// The connection's own list hides the context's completely; the two are not merged. The result
// stays owned by them.
const TESSARN_STACK *SSL_get_ca_names(const SSL *s)
{
    const SSL_CONNECTION *sc = SSL_CONNECTION_FROM_CONST_SSL(s);
    if (sc == nullptr)
        return nullptr;
    return sc->ca_names != nullptr ? sc->ca_names : SSL_CONNECTION_GET_CTX(sc)->ca_names;
}

// The meaning depends on the role: a client gets the names its peer sent, a server the list it is
// configured with, falling back to the context's.
const TESSARN_STACK *SSL_get_client_ca_names(const SSL *s)
{
    const SSL_CONNECTION *sc = SSL_CONNECTION_FROM_CONST_SSL(s);
    if (sc == nullptr)
        return nullptr;
    if (!sc->server)
        return sc->peer_ca_names;
    return sc->client_ca_names != nullptr ? sc->client_ca_names
                                          : SSL_CONNECTION_GET_CTX(sc)->client_ca_names;
}

int SSL_add_file_cert_subjects_to_stack(TESSARN_STACK *stack, const char *file)
{
    if (file == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    TESSARN_LHASH *names = names_table(stack);
    if (names == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_CRYPTO_LIB);
        return 0;
    }
    const int ok = add_file_subjects(stack, file, names);
    TESSARN_LH_free(names);
    return ok;
}

int SSL_add_dir_cert_subjects_to_stack(TESSARN_STACK *stack, const char *dir)
{
    TESSARN_DIR_CTX *d = nullptr;
    // One table serves all files, so a subject that appears in two of them is added once.
    TESSARN_LHASH *names = names_table(stack);
    if (names == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_CRYPTO_LIB);
        return 0;
    }
    int ret = 0;
    const char *filename;
    // A null from the directory reader means either the end or a failure, and errno tells them
    // apart. It is reset again after each file, as reading one may have changed it.
    errno = 0;
    while ((filename = TESSARN_DIR_read(&d, dir)) != nullptr) {
        char buf[1024];
        const int r = snprintf(buf, sizeof(buf), "%s/%s", dir, filename);
        // snprintf returns the length it needed, so 1024 or more means the path was cut short.
        if (r <= 0 || r >= (int)sizeof(buf)) {
            ERR_raise(ERR_LIB_SSL, SSL_R_PATH_TOO_LONG);
            goto done;
        }
        if (tsrn_path_is_directory(buf) == 1)
            continue;
        // A failing file ends the scan, but names added before it stay in the stack.
        if (!add_file_subjects(stack, buf, names))
            goto done;
        errno = 0;
    }
    if (errno != 0) {
        ERR_raise_data(ERR_LIB_SYS, errno, "calling TESSARN_dir_read(%s)", dir);
        ERR_raise(ERR_LIB_SSL, ERR_R_SYS_LIB);
        goto done;
    }
    ret = 1;
done:
    if (d != nullptr)
        TESSARN_DIR_end(&d);
    TESSARN_LH_free(names);
    return ret;
}

int SSL_add_store_cert_subjects_to_stack(TESSARN_STACK *stack, const char *uri)
{
    // The comparison function is swapped for the duplicate lookup only, and the caller's is put
    // back whatever the outcome.
    TESSARN_sk_compfunc old = TESSARN_sk_set_cmp_func(stack, sk_name_cmp);
    const int ok = add_store_subjects(stack, uri, 1);
    TESSARN_sk_set_cmp_func(stack, old);
    return ok;
}

}  // extern "C"
