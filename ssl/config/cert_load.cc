// Loading certificates, private keys and certificate chains into a context's
// or connection's certificate set: from objects, DER and PEM files.
#include "config_local.h"
#include "load_local.h"
#include "../ssl_later.h"
#include "tessarn/bio.h"
#include "tessarn/err.h"
#include "tessarn/pem.h"
#include "tessarn/pemerr.h"
#include "tessarn/x509_cert.h"
#include "tessarn/x509_purpose.h"

namespace {

// The connection calls act on kind 0 and on the inner connection of a QUIC
// handle; other kinds have no certificate set.
SSL_CONNECTION *target(SSL *s) { return ssl_connection_of(s); }

}  // namespace

// The returned BIO belongs to the caller, which must release it with BIO_free. A null result
// already has its reason on the error queue, so the loaders here just return 0 after a failed
// open.
BIO *ssl_open_input_file(const char *file)
{
    if (file == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    BIO *in = BIO_new(BIO_s_file());
    if (in == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_BUF_LIB);
        return nullptr;
    }
    if (BIO_read_filename(in, file) <= 0) {
        ERR_raise(ERR_LIB_SSL, ERR_R_SYS_LIB);
        BIO_free(in);
        return nullptr;
    }
    return in;
}

namespace {

// The two flags describe the current slot, not the whole set, so they are recomputed after c->key
// or one of its pointers changes. With a certificate in one slot and a lone key in another, they
// depend on which slot was set last.
void refresh_flags(CERT *c)
{
    c->has_cert = c->key->x509 != nullptr;
    c->has_key = c->key->privatekey != nullptr;
}

// With a connection present its own set is changed and ctx serves just for library context and
// key-type lookup; with s null the context's set is changed. The caller keeps its reference to x.
int use_certificate(SSL_CONNECTION *s, SSL_CTX *ctx, X509 *x)
{
    if (x == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // The check returns 1 for acceptance and otherwise a reason code, which goes straight onto the
    // error queue. Comparing with 1 matters, since a refusal is also non-zero.
    const int rv = ssl_cert_key_security(s, ctx, x, 1);
    if (rv != 1) {
        ERR_raise(ERR_LIB_SSL, rv);
        return 0;
    }
    return ssl_set_cert(s != nullptr ? s->cert : ctx->cert, x, ctx);
}

struct Password {
    pem_password_cb *cb;
    void *arg;
};

// Context loaders use the context's password callback, connection loaders
// the connection's.
Password password_of(const SSL_CONNECTION *s, const SSL_CTX *ctx)
{
    if (s != nullptr)
        return {s->default_passwd_callback, s->default_passwd_callback_userdata};
    return {ctx->default_passwd_callback, ctx->default_passwd_callback_userdata};
}

X509 *read_cert(BIO *in, int type, SSL_CTX *ctx)
{
    // The object is created beforehand so that the parsed certificate is tied to the context's
    // library context and property query; the readers then fill it through &x.
    X509 *x = X509_new_ex(ctx->libctx, ctx->propq);
    if (x == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_ASN1_LIB);
        return nullptr;
    }
    X509 *got = nullptr;
    if (type == SSL_FILETYPE_ASN1) {
        got = d2i_X509_bio(in, &x);
        if (got == nullptr)
            ERR_raise(ERR_LIB_SSL, ERR_R_ASN1_LIB);
    } else if (type == SSL_FILETYPE_PEM) {
        got = PEM_read_bio_X509(in, &x, ctx->default_passwd_callback,
                                ctx->default_passwd_callback_userdata);
        if (got == nullptr)
            ERR_raise(ERR_LIB_SSL, ERR_R_PEM_LIB);
    } else {
        ERR_raise(ERR_LIB_SSL, SSL_R_BAD_SSL_FILETYPE);
    }
    if (got == nullptr)
        X509_free(x);
    return got;
}

EVP_PKEY *read_key(BIO *in, int type, SSL_CTX *ctx, const Password &pw)
{
    EVP_PKEY *pkey = nullptr;
    if (type == SSL_FILETYPE_PEM) {
        pkey = PEM_read_bio_PrivateKey_ex(in, nullptr, pw.cb, pw.arg, ctx->libctx, ctx->propq);
        if (pkey == nullptr)
            ERR_raise(ERR_LIB_SSL, ERR_R_PEM_LIB);
    } else if (type == SSL_FILETYPE_ASN1) {
        pkey = d2i_PrivateKey_ex_bio(in, nullptr, ctx->libctx, ctx->propq);
        if (pkey == nullptr)
            ERR_raise(ERR_LIB_SSL, ERR_R_ASN1_LIB);
    } else {
        ERR_raise(ERR_LIB_SSL, SSL_R_BAD_SSL_FILETYPE);
    }
    return pkey;
}

// The file is read completely before the set is touched, so an unreadable file or a wrong password
// leaves the existing key in place. ssl_set_pkey takes its own reference, hence the local one is
// dropped whether or not it succeeded.
int use_key_file(SSL_CONNECTION *s, SSL_CTX *ctx, const char *file, int type)
{
    BIO *in = ssl_open_input_file(file);
    if (in == nullptr)
        return 0;
    EVP_PKEY *pkey = read_key(in, type, ctx, password_of(s, ctx));
    BIO_free(in);
    if (pkey == nullptr)
        return 0;
    const int ret = ssl_set_pkey(s != nullptr ? s->cert : ctx->cert, pkey, ctx);
    EVP_PKEY_free(pkey);
    return ret;
}

// Both library and reason are compared, because reason numbers are unique only within one library.
// The error is peeked at rather than removed, so that a real failure stays on the queue for the
// application.
bool last_error_is_no_start_line()
{
    const unsigned long e = ERR_peek_last_error();
    return ERR_GET_LIB(e) == ERR_LIB_PEM && ERR_GET_REASON(e) == PEM_R_NO_START_LINE;
}

int use_certificate_chain_file(SSL_CTX *ctx, SSL_CONNECTION *s, const char *file)
{
    // The queue must be empty at the start: further down, a leftover error from an earlier,
    // unrelated call would be taken for a failure of this load.
    ERR_clear_error();
    // Connection calls pass a null ctx, so library context, property query and key-type table must
    // come from real_ctx. The chain helpers, in contrast, get either s or ctx, with the other one
    // null.
    SSL_CTX *real_ctx = s != nullptr ? SSL_CONNECTION_GET_CTX(s) : ctx;
    BIO *in = ssl_open_input_file(file);
    if (in == nullptr)
        return 0;
    int ret = 0;
    X509 *x = X509_new_ex(real_ctx->libctx, real_ctx->propq);
    if (x == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_ASN1_LIB);
        BIO_free(in);
        return 0;
    }
    const Password pw = password_of(s, real_ctx);
    if (PEM_read_bio_X509_AUX(in, &x, pw.cb, pw.arg) == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PEM_LIB);
        goto end;
    }
    ret = use_certificate(s, real_ctx, x);
    if (ERR_peek_error() != 0)
        ret = 0;  // e.g. a private key dropped for not matching
    if (ret) {
        // Installing the leaf made its slot the current one, and the chain helpers work on the
        // current slot. Setting a null chain first discards the old chain, so that the file's
        // certificates replace it instead of being appended to it.
        if (!ssl_cert_set0_chain(s, s == nullptr ? ctx : nullptr, nullptr)) {
            ret = 0;
            goto end;
        }
        for (;;) {
            X509 *ca = X509_new_ex(real_ctx->libctx, real_ctx->propq);
            if (ca == nullptr) {
                ERR_raise(ERR_LIB_SSL, ERR_R_ASN1_LIB);
                ret = 0;
                goto end;
            }
            if (PEM_read_bio_X509(in, &ca, pw.cb, pw.arg) == nullptr) {
                X509_free(ca);
                break;
            }
            // On success the chain owns ca, so it must not be freed here; on refusal it still
            // belongs to this loop. Certificates keep the order they have in the file.
            if (!ssl_cert_add0_chain_cert(s, s == nullptr ? ctx : nullptr, ca)) {
                X509_free(ca);
                ret = 0;
                goto end;
            }
        }
        // The end of the file shows as "no start line"; anything else is a
        // damaged block.
        if (last_error_is_no_start_line())
            ERR_clear_error();
        else
            ret = 0;
    }
end:
    X509_free(x);
    BIO_free(in);
    return ret;
}

}  // namespace

// The slot follows from the type of the certificate's public key, so a new RSA certificate
// replaces the old RSA one and leaves an EC one alone. The set must have been created with a slot
// for each key type that ctx knows.
int ssl_set_cert(CERT *c, X509 *x, SSL_CTX *ctx)
{
    EVP_PKEY *pkey = X509_get0_pubkey(x);
    if (pkey == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_X509_LIB);
        return 0;
    }
    size_t i;
    if (ssl_cert_lookup_by_pkey(pkey, &i, ctx) == nullptr) {
        ERR_raise(ERR_LIB_SSL, SSL_R_UNKNOWN_CERTIFICATE_TYPE);
        return 0;
    }
    if (i == SSL_PKEY_ECC && (X509_key_usage_bits(x) & KU_DIGITAL_SIGNATURE) == 0) {
        ERR_raise(ERR_LIB_SSL, SSL_R_ECC_CERT_NOT_FOR_SIGNING);
        return 0;
    }
    CERT_PKEY *cpk = &c->pkeys[i];
    if (cpk->privatekey != nullptr) {
        // Some key types can carry a public key without its domain parameters; these are filled in
        // from the private key before the comparison. Having nothing to copy is no failure, so
        // errors from this step are discarded.
        EVP_PKEY_copy_parameters(pkey, cpk->privatekey);
        ERR_clear_error();
        if (!X509_check_private_key(x, cpk->privatekey)) {
            // The key does not belong to the new certificate: it goes.
            EVP_PKEY_free(cpk->privatekey);
            cpk->privatekey = nullptr;
            // With the queue cleared, a mismatch does not count as an error: the certificate is
            // installed and the slot is left without a key until a matching one is set.
            ERR_clear_error();
        }
    }
    // The new reference is taken before the old certificate is released. If x is the object
    // already in the slot, the reverse order could destroy it before it is stored again.
    if (!X509_up_ref(x))
        return 0;
    X509_free(cpk->x509);
    cpk->x509 = x;
    c->key = cpk;
    refresh_flags(c);
    return 1;
}

// Here the certificate wins: a key that does not match the one in its slot is refused and nothing
// changes, whereas ssl_set_cert drops a mismatching key. When replacing a pair, set the
// certificate first and the key second.
int ssl_set_pkey(CERT *c, EVP_PKEY *pkey, SSL_CTX *ctx)
{
    size_t i;
    if (ssl_cert_lookup_by_pkey(pkey, &i, ctx) == nullptr) {
        ERR_raise(ERR_LIB_SSL, SSL_R_UNKNOWN_CERTIFICATE_TYPE);
        return 0;
    }
    CERT_PKEY *cpk = &c->pkeys[i];
    if (cpk->x509 != nullptr && !X509_check_private_key(cpk->x509, pkey))
        return 0;
    if (!EVP_PKEY_up_ref(pkey))
        return 0;
    EVP_PKEY_free(cpk->privatekey);
    cpk->privatekey = pkey;
    c->key = cpk;
    refresh_flags(c);
    return 1;
}

extern "C" {

int SSL_CTX_use_certificate(SSL_CTX *ctx, X509 *x) { return use_certificate(nullptr, ctx, x); }

void SSL_CTX_set_default_passwd_cb(SSL_CTX *ctx, pem_password_cb *cb)
{
    ctx->default_passwd_callback = cb;
}
void SSL_CTX_set_default_passwd_cb_userdata(SSL_CTX *ctx, void *u)
{
    ctx->default_passwd_callback_userdata = u;
}
void SSL_set_default_passwd_cb(SSL *s, pem_password_cb *cb)
{
    if (SSL_CONNECTION *sc = target(s))
        sc->default_passwd_callback = cb;
}
void SSL_set_default_passwd_cb_userdata(SSL *s, void *u)
{
    if (SSL_CONNECTION *sc = target(s))
        sc->default_passwd_callback_userdata = u;
}

int SSL_use_certificate(SSL *s, X509 *x)
{
    SSL_CONNECTION *sc = target(s);
    return sc != nullptr && use_certificate(sc, SSL_CONNECTION_GET_CTX(sc), x);
}

int SSL_CTX_use_certificate_file(SSL_CTX *ctx, const char *file, int type)
{
    BIO *in = ssl_open_input_file(file);
    if (in == nullptr)
        return 0;
    X509 *x = read_cert(in, type, ctx);
    BIO_free(in);
    if (x == nullptr)
        return 0;
    const int ret = SSL_CTX_use_certificate(ctx, x);
    X509_free(x);
    return ret;
}

int SSL_CTX_use_PrivateKey(SSL_CTX *ctx, EVP_PKEY *pkey)
{
    // Without this test a null key would still be refused, but by the type lookup, and would be
    // reported as an unknown certificate type.
    if (pkey == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    return ssl_set_pkey(ctx->cert, pkey, ctx);
}

int SSL_use_PrivateKey(SSL *s, EVP_PKEY *pkey)
{
    SSL_CONNECTION *sc = target(s);
    if (sc == nullptr)
        return 0;
    if (pkey == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    return ssl_set_pkey(sc->cert, pkey, SSL_CONNECTION_GET_CTX(sc));
}

int SSL_CTX_use_PrivateKey_file(SSL_CTX *ctx, const char *file, int type)
{
    return use_key_file(nullptr, ctx, file, type);
}

int SSL_use_PrivateKey_file(SSL *s, const char *file, int type)
{
    SSL_CONNECTION *sc = target(s);
    return sc != nullptr && use_key_file(sc, SSL_CONNECTION_GET_CTX(sc), file, type);
}

int SSL_CTX_use_certificate_chain_file(SSL_CTX *ctx, const char *file)
{
    return use_certificate_chain_file(ctx, nullptr, file);
}

int SSL_use_certificate_chain_file(SSL *s, const char *file)
{
    SSL_CONNECTION *sc = target(s);
    return sc != nullptr && use_certificate_chain_file(nullptr, sc, file);
}

}  // extern "C"
