// The system root store: certificates read from the distribution's CA bundle
// (or a location the library was given), searched by exact subject bytes.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "internal/files.h"
#include "internal/sysroots.h"
#include "internal/threads.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/dir.h"
#include "tessarn/err.h"
#include "tessarn/pem.h"
#include "tessarn/x509.h"

#ifndef TESSARN_SYSROOTS_DEFAULT
#define TESSARN_SYSROOTS_DEFAULT "/etc/ssl/certs/ca-certificates.crt"
#endif

struct tsrn_sysroot_cert_st {
    unsigned char *der;
    size_t der_len;
    unsigned char *subject;
    size_t subject_len;
};

struct tsrn_sysroots_st {
    TSRN_SYSROOT_CERT *certs;
    size_t num;
    size_t cap;
};

namespace {

constexpr size_t kMaxPath = 4096;

char g_location[kMaxPath];  // empty: the default, under the sysroots static mutex

// Holds the static mutex that guards the location for one scope.
struct LocationGuard {
    LocationGuard() { tsrn_crypto_mutex_lock(mutex()); }
    ~LocationGuard() { tsrn_crypto_mutex_unlock(mutex()); }
    static CRYPTO_MUTEX *mutex() { return tsrn_crypto_mutex_static(TSRN_STATIC_MUTEX_SYSROOTS); }
    LocationGuard(const LocationGuard &) = delete;
    LocationGuard &operator=(const LocationGuard &) = delete;
};

bool is_cert_label(const char *name)
{
    return strcmp(name, "CERTIFICATE") == 0 || strcmp(name, "X509 CERTIFICATE") == 0
           || strcmp(name, "TRUSTED CERTIFICATE") == 0;
}

// Adds the certificate at the start of data (a trusted certificate's
// trailing settings are left out); 0 on allocation failure. Blocks that do
// not decode are skipped.
int add_cert(TSRN_SYSROOTS *store, const unsigned char *data, long len)
{
    const unsigned char *p = data;
    X509 *x = d2i_X509(nullptr, &p, len);
    if (x == nullptr)
        return 1;
    const size_t der_len = static_cast<size_t>(p - data);
    unsigned char *subject = nullptr;
    const int subject_len = i2d_X509_NAME(X509_get_subject_name(x), &subject);
    X509_free(x);
    if (subject_len <= 0)
        return 1;
    if (store->num == store->cap) {
        const size_t cap = store->cap == 0 ? 16 : store->cap * 2;
        auto *certs = static_cast<TSRN_SYSROOT_CERT *>(
            TSRN_realloc(store->certs, cap * sizeof(TSRN_SYSROOT_CERT)));
        if (certs == nullptr) {
            TSRN_free(subject);
            return 0;
        }
        store->certs = certs;
        store->cap = cap;
    }
    unsigned char *der = static_cast<unsigned char *>(TSRN_memdup(data, der_len));
    if (der == nullptr) {
        TSRN_free(subject);
        return 0;
    }
    store->certs[store->num++] = {der, der_len, subject, static_cast<size_t>(subject_len)};
    return 1;
}

// Reads the certificates of one PEM file: 1, 0 when it cannot be opened, -1
// when memory runs out.
int read_pem_file(TSRN_SYSROOTS *store, const char *path)
{
    BIO *in = BIO_new_file(path, "r");
    if (in == nullptr)
        return 0;
    int ok = 1;
    ERR_set_mark();
    for (;;) {
        char *name = nullptr, *header = nullptr;
        unsigned char *data = nullptr;
        long len = 0;
        if (!PEM_read_bio(in, &name, &header, &data, &len))
            break;
        if (is_cert_label(name))
            ok = add_cert(store, data, len);
        TSRN_free(name);
        TSRN_free(header);
        TSRN_free(data);
        if (!ok)
            break;
    }
    // The end of the input reads as "no start line": not an error here.
    ERR_pop_to_mark();
    BIO_free(in);
    return ok ? 1 : -1;
}

// Reads every PEM file of a directory (names starting with "." and files
// that cannot be opened left out); 0 when the directory cannot be listed or
// memory runs out.
int read_directory(TSRN_SYSROOTS *store, const char *dir)
{
    TESSARN_DIR_CTX *dctx = nullptr;
    const char *entry;
    int ok = 1;
    char path[kMaxPath];
    errno = 0;
    while (ok && (entry = TESSARN_DIR_read(&dctx, dir)) != nullptr) {
        if (entry[0] == '.')
            continue;
        const int n = snprintf(path, sizeof(path), "%s/%s", dir, entry);
        if (n < 0 || static_cast<size_t>(n) >= sizeof(path) || tsrn_path_is_directory(path) != 0)
            continue;
        ERR_set_mark();
        const int r = read_pem_file(store, path);
        if (r == 0)
            ERR_pop_to_mark();
        else
            ERR_clear_last_mark();
        ok = r >= 0;
    }
    const int err = errno;
    if (dctx != nullptr)
        TESSARN_DIR_end(&dctx);
    else if (err != 0)
        ok = 0;
    return ok;
}

}  // namespace

extern "C" {

int tsrn_sysroots_set_location(const char *path)
{
    LocationGuard guard;
    if (path == nullptr) {
        g_location[0] = '\0';
        return 1;
    }
    if (strlen(path) >= sizeof(g_location))
        return 0;
    memcpy(g_location, path, strlen(path) + 1);
    return 1;
}

int tsrn_sysroots_get_location(char *buf, size_t size)
{
    LocationGuard guard;
    const char *loc = g_location[0] != '\0' ? g_location : TESSARN_SYSROOTS_DEFAULT;
    const size_t len = strlen(loc);
    if (len >= size)
        return 0;
    memcpy(buf, loc, len + 1);
    return 1;
}

TSRN_SYSROOTS *tsrn_sysroots_open(void)
{
    char location[kMaxPath];
    if (!tsrn_sysroots_get_location(location, sizeof(location)))
        return nullptr;
    const int kind = tsrn_path_is_directory(location);
    if (kind < 0) {
        ERR_raise_data(ERR_LIB_SYS, errno, "calling stat(%s)", location);
        return nullptr;
    }
    auto *store = static_cast<TSRN_SYSROOTS *>(TSRN_zalloc(sizeof(TSRN_SYSROOTS)));
    if (store == nullptr)
        return nullptr;
    const int ok = kind == 1 ? read_directory(store, location)
                             : read_pem_file(store, location) == 1;
    if (!ok) {
        tsrn_sysroots_close(store);
        return nullptr;
    }
    return store;
}

void tsrn_sysroots_close(TSRN_SYSROOTS *store)
{
    if (store == nullptr)
        return;
    for (size_t i = 0; i < store->num; i++) {
        TSRN_free(store->certs[i].der);
        TSRN_free(store->certs[i].subject);
    }
    TSRN_free(store->certs);
    TSRN_free(store);
}

const TSRN_SYSROOT_CERT *tsrn_sysroots_find_by_subject(const TSRN_SYSROOTS *store,
                                                       const unsigned char *name,
                                                       size_t name_len,
                                                       const TSRN_SYSROOT_CERT *prev)
{
    if (store == nullptr || name == nullptr)
        return nullptr;
    size_t i = prev == nullptr ? 0 : static_cast<size_t>(prev - store->certs) + 1;
    for (; i < store->num; i++) {
        const TSRN_SYSROOT_CERT *c = &store->certs[i];
        if (c->subject_len == name_len && memcmp(c->subject, name, name_len) == 0)
            return c;
    }
    return nullptr;
}

const unsigned char *tsrn_sysroot_cert_der(const TSRN_SYSROOT_CERT *cert, size_t *len)
{
    *len = cert->der_len;
    return cert->der;
}

}  // extern "C"
