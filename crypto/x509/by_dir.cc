// The hashed-directory lookup. A directory holds one file per certificate
// named by the subject-name hash: eight lower-case hex digits, ".", and an
// index (0, 1, ... for several certificates of one name); CRLs are named
// alike with "r" before the index. Queries load every file of the name's
// hash in each registered directory; for CRLs the lookup remembers, per
// hash, the first index not loaded yet so that later queries only pick up
// new files.
//
// Directory lists are separated by ";" and, as usual for search paths on
// POSIX systems, also by ":"; empty entries are skipped.
#include <stdio.h>
#include <string.h>

#include <tessarn/buffer.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/x509.h>
#include <tessarn/x509_vfy.h>

#include "internal/files.h"
#include "x509_local.h"

namespace {

struct HashEntry {
    unsigned long hash;
    int suffix;  // one past the highest CRL index loaded for this hash
};

struct DirEntry {
    char *dir;
    int dir_type;
    TESSARN_STACK *hashes;  // HashEntry, sorted by hash
};

struct DirData {
    BUF_MEM *buffer;
    TESSARN_STACK *dirs;  // DirEntry, made on first add
    CRYPTO_RWLOCK *lock;  // guards the CRL index bookkeeping
};

// What the name formatter appends to a directory: "/", eight hex digits,
// ".", "r", an index of up to ten digits and the terminator.
constexpr size_t kSuffixMax = 1 + 8 + 1 + 1 + 10 + 1;

int hash_cmp(const void *pa, const void *pb)
{
    const auto *a = *static_cast<const HashEntry *const *>(pa);
    const auto *b = *static_cast<const HashEntry *const *>(pb);
    return a->hash > b->hash ? 1 : a->hash < b->hash ? -1 : 0;
}

void hash_free(void *p)
{
    TSRN_free(p);
}

void dir_entry_free(void *p)
{
    auto *e = static_cast<DirEntry *>(p);
    if (e == nullptr)
        return;
    TSRN_free(e->dir);
    TESSARN_sk_pop_free(e->hashes, hash_free);
    TSRN_free(e);
}

int new_dir(X509_LOOKUP *lu)
{
    auto *a = static_cast<DirData *>(TSRN_zalloc(sizeof(DirData)));
    if (a == nullptr)
        return 0;
    if ((a->buffer = BUF_MEM_new()) == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_BUF_LIB);
        TSRN_free(a);
        return 0;
    }
    if ((a->lock = CRYPTO_THREAD_lock_new()) == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_CRYPTO_LIB);
        BUF_MEM_free(a->buffer);
        TSRN_free(a);
        return 0;
    }
    lu->method_data = a;
    return 1;
}

void free_dir(X509_LOOKUP *lu)
{
    auto *a = static_cast<DirData *>(lu->method_data);
    if (a == nullptr)
        return;
    TESSARN_sk_pop_free(a->dirs, dir_entry_free);
    BUF_MEM_free(a->buffer);
    CRYPTO_THREAD_lock_free(a->lock);
    TSRN_free(a);
    lu->method_data = nullptr;
}

bool is_separator(char c)
{
    return c == ';' || c == ':';
}

int add_cert_dir(DirData *ctx, const char *dir, int type)
{
    if (dir == nullptr || *dir == '\0') {
        ERR_raise(ERR_LIB_X509, X509_R_INVALID_DIRECTORY);
        return 0;
    }
    const char *s = dir;
    const char *p = s;
    do {
        if (*p == '\0' || is_separator(*p)) {
            const size_t len = static_cast<size_t>(p - s);
            if (len > 0) {
                bool known = false;
                for (int j = 0; !known && j < TESSARN_sk_num(ctx->dirs); j++) {
                    const auto *e = static_cast<const DirEntry *>(TESSARN_sk_value(ctx->dirs, j));
                    known = strlen(e->dir) == len && strncmp(e->dir, s, len) == 0;
                }
                if (!known) {
                    if (ctx->dirs == nullptr && (ctx->dirs = TESSARN_sk_new_null()) == nullptr) {
                        ERR_raise(ERR_LIB_X509, ERR_R_CRYPTO_LIB);
                        return 0;
                    }
                    auto *ent = static_cast<DirEntry *>(TSRN_zalloc(sizeof(DirEntry)));
                    if (ent == nullptr)
                        return 0;
                    ent->dir_type = type;
                    ent->hashes = TESSARN_sk_new(hash_cmp);
                    ent->dir = TSRN_strndup(s, len);
                    if (ent->dir == nullptr || ent->hashes == nullptr) {
                        dir_entry_free(ent);
                        return 0;
                    }
                    if (!TESSARN_sk_push(ctx->dirs, ent)) {
                        dir_entry_free(ent);
                        ERR_raise(ERR_LIB_X509, ERR_R_CRYPTO_LIB);
                        return 0;
                    }
                }
            }
            s = p + 1;
        }
    } while (*p++ != '\0');
    return 1;
}

int dir_ctrl(X509_LOOKUP *ctx, int cmd, const char *argp, long argl, char **)
{
    if (cmd != X509_L_ADD_DIR)
        return 0;
    auto *ld = static_cast<DirData *>(ctx->method_data);
    if (argl == X509_FILETYPE_DEFAULT) {
        const char *dir = tsrn_env_lookup(X509_get_default_cert_dir_env());
        if (dir == nullptr)
            dir = X509_get_default_cert_dir();
        const int ret = add_cert_dir(ld, dir, X509_FILETYPE_PEM);
        if (!ret)
            ERR_raise(ERR_LIB_X509, X509_R_LOADING_CERT_DIR);
        return ret;
    }
    return add_cert_dir(ld, argp, static_cast<int>(argl));
}

HashEntry *find_hash(DirEntry *ent, unsigned long h)
{
    HashEntry probe = {h, 0};
    const int idx = TESSARN_sk_find(ent->hashes, &probe);
    return idx < 0 ? nullptr : static_cast<HashEntry *>(TESSARN_sk_value(ent->hashes, idx));
}

int get_cert_by_subject_ex(X509_LOOKUP *xl, int type, const X509_NAME *name, X509_OBJECT *ret,
                           TSRN_LIB_CTX *libctx, const char *propq)
{
    if (name == nullptr)
        return 0;
    const char *postfix;
    if (type == X509_LU_X509) {
        postfix = "";
    } else if (type == X509_LU_CRL) {
        postfix = "r";
    } else {
        ERR_raise(ERR_LIB_X509, X509_R_WRONG_LOOKUP_TYPE);
        return 0;
    }
    BUF_MEM *b = BUF_MEM_new();
    if (b == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_BUF_LIB);
        return 0;
    }
    auto *ctx = static_cast<DirData *>(xl->method_data);
    int ok = 0;
    int hash_ok = 0;
    const unsigned long h = X509_NAME_hash_ex(name, libctx, propq, &hash_ok);
    if (!hash_ok)
        goto finish;
    for (int i = 0; i < TESSARN_sk_num(ctx->dirs); i++) {
        auto *ent = static_cast<DirEntry *>(TESSARN_sk_value(ctx->dirs, i));
        const size_t need = strlen(ent->dir) + kSuffixMax;
        if (BUF_MEM_grow(b, need) == 0) {
            ERR_raise(ERR_LIB_X509, ERR_R_BUF_LIB);
            goto finish;
        }
        int k = 0;
        if (type == X509_LU_CRL) {
            if (!CRYPTO_THREAD_read_lock(ctx->lock))
                goto finish;
            const HashEntry *hent = find_hash(ent, h);
            k = hent != nullptr ? hent->suffix : 0;
            CRYPTO_THREAD_unlock(ctx->lock);
        }
        for (;;) {
            const int n = snprintf(b->data, b->max, "%s/%08lx.%s%d", ent->dir, h & 0xffffffffUL,
                                   postfix, k);
            if (n < 0 || static_cast<size_t>(n) >= b->max)
                break;
            if (tsrn_path_is_directory(b->data) < 0)
                break;
            // A file that does not parse does not end the scan.
            ERR_set_mark();
            if (type == X509_LU_X509)
                X509_load_cert_file_ex(xl, b->data, ent->dir_type, libctx, propq);
            else
                X509_load_crl_file(xl, b->data, ent->dir_type);
            ERR_pop_to_mark();
            k++;
        }
        X509_OBJECT *tmp = nullptr;
        if (k > 0) {
            X509_STORE *store = xl->store_ctx;
            if (!CRYPTO_THREAD_read_lock(store->lock))
                goto finish;
            tmp = tsrn_x509_store_find_locked(store, type, name);
            X509_STORE_unlock(store);
        }
        if (type == X509_LU_CRL && k > 0) {
            if (!CRYPTO_THREAD_write_lock(ctx->lock))
                goto finish;
            HashEntry *hent = find_hash(ent, h);
            if (hent == nullptr) {
                hent = static_cast<HashEntry *>(TSRN_malloc(sizeof(HashEntry)));
                if (hent == nullptr) {
                    CRYPTO_THREAD_unlock(ctx->lock);
                    goto finish;
                }
                hent->hash = h;
                hent->suffix = k;
                if (!TESSARN_sk_push(ent->hashes, hent)) {
                    CRYPTO_THREAD_unlock(ctx->lock);
                    TSRN_free(hent);
                    ERR_raise(ERR_LIB_X509, ERR_R_CRYPTO_LIB);
                    goto finish;
                }
                TESSARN_sk_sort(ent->hashes);
            } else if (hent->suffix < k) {
                hent->suffix = k;
            }
            CRYPTO_THREAD_unlock(ctx->lock);
        }
        if (tmp != nullptr) {
            // The store keeps the reference; the caller takes its own.
            ok = 1;
            ret->type = tmp->type;
            ret->data.ptr = tmp->data.ptr;
            ERR_clear_error();
            goto finish;
        }
    }
finish:
    BUF_MEM_free(b);
    return ok;
}

int get_cert_by_subject(X509_LOOKUP *xl, int type, const X509_NAME *name, X509_OBJECT *ret)
{
    return get_cert_by_subject_ex(xl, type, name, ret, nullptr, nullptr);
}

const X509_LOOKUP_METHOD kDirMethod = {
    "Load certs from files in a directory",
    new_dir,
    free_dir,
    nullptr,  // init
    nullptr,  // shutdown
    dir_ctrl,
    get_cert_by_subject,
    nullptr,  // get by issuer and serial
    nullptr,  // get by fingerprint
    nullptr,  // get by alias
    get_cert_by_subject_ex,
    nullptr,  // control with context
};

}  // namespace

extern "C" const X509_LOOKUP_METHOD *X509_LOOKUP_hash_dir(void)
{
    return &kDirMethod;
}
