// The file lookup: loads every certificate and CRL of one file into the
// store, and the file loaders it shares with the directory lookup.
#include <tessarn/bio.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/pem.h>
#include <tessarn/pemerr.h>
#include <tessarn/x509.h>
#include <tessarn/x509_vfy.h>

#include "internal/files.h"
#include "x509_local.h"

namespace {

// Answers a file lookup's load command by reading certificates and CRLs from one file and adding
// them to the store behind the lookup. The control function picks file and format, then hands over
// to a loader: PEM goes to the mixed certificate and CRL loader, other types to the certificate
// loader. Loaders return how many objects they added, or 0 on failure, and the control function
// narrows that to 1 or 0. The method table has no query functions, because everything goes into
// the store at load time.
int by_file_ctrl_ex(X509_LOOKUP *ctx, int cmd, const char *argp, long argl, char **,
                    TSRN_LIB_CTX *libctx, const char *propq)
{
    if (cmd != X509_L_FILE_LOAD)
        return 0;
    int ok;
    // The default type ignores argp: the path comes from the environment variable if it is set,
    // otherwise from the built-in default, and is read as PEM.
    if (argl == X509_FILETYPE_DEFAULT) {
        const char *file = tsrn_env_lookup(X509_get_default_cert_file_env());
        if (file == nullptr)
            file = X509_get_default_cert_file();
        ok = X509_load_cert_crl_file_ex(ctx, file, X509_FILETYPE_PEM, libctx, propq) != 0;
        if (!ok)
            ERR_raise(ERR_LIB_X509, X509_R_LOADING_DEFAULTS);
    } else if (argl == X509_FILETYPE_PEM) {
        ok = X509_load_cert_crl_file_ex(ctx, argp, X509_FILETYPE_PEM, libctx, propq) != 0;
    } else {
        // An unknown type also lands here; the loader rejects it with X509_R_BAD_X509_FILETYPE.
        ok = X509_load_cert_file_ex(ctx, argp, static_cast<int>(argl), libctx, propq) != 0;
    }
    return ok ? 1 : 0;
}

int by_file_ctrl(X509_LOOKUP *ctx, int cmd, const char *argp, long argl, char **ret)
{
    return by_file_ctrl_ex(ctx, cmd, argp, argl, ret, nullptr, nullptr);
}

const X509_LOOKUP_METHOD kFileMethod = {
    "Load file into cache",
    nullptr,  // new item
    nullptr,  // free
    nullptr,  // init
    nullptr,  // shutdown
    by_file_ctrl,
    nullptr,  // get by subject
    nullptr,  // get by issuer and serial
    nullptr,  // get by fingerprint
    nullptr,  // get by alias
    nullptr,  // get by subject with context
    by_file_ctrl_ex,
};

BIO *open_for_read(const char *file)
{
    if (file == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    BIO *in = BIO_new_file(file, "rb");
    if (in == nullptr)
        ERR_raise(ERR_LIB_X509, ERR_R_BIO_LIB);
    return in;
}

// The PEM reader's "no start line": the end of the objects in a file.
bool at_no_start_line()
{
    // Peeking leaves the error queued, so the caller can still choose between dropping it as a
    // normal end and keeping it as a cause.
    return ERR_GET_REASON(ERR_peek_last_error()) == PEM_R_NO_START_LINE;
}

}  // namespace

extern "C" {

const X509_LOOKUP_METHOD *X509_LOOKUP_file(void)
{
    return &kFileMethod;
}

int X509_load_cert_file_ex(X509_LOOKUP *ctx, const char *file, int type, TSRN_LIB_CTX *libctx,
                           const char *propq)
{
    BIO *in = open_for_read(file);
    if (in == nullptr)
        return 0;
    int count = 0;
    int ret = 0;
    // Created up front so that the parsed certificate carries libctx and propq; the readers below
    // fill this object through &x.
    X509 *x = X509_new_ex(libctx, propq);
    if (x == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_ASN1_LIB);
        goto end;
    }
    if (type == X509_FILETYPE_PEM) {
        for (;;) {
            // The mark lets the expected end-of-file error be removed without touching errors
            // queued before this read.
            ERR_set_mark();
            if (PEM_read_bio_X509_AUX(in, &x, nullptr, const_cast<char *>("")) == nullptr) {
                // Running out of PEM blocks is success only after at least one certificate. With
                // two certificates the third read fails here with count 2, and 2 is returned. With
                // none, count is 0 and X509_R_NO_CERTIFICATE_FOUND is raised. A damaged second
                // block returns 0, although the first certificate is already in the store.
                if (at_no_start_line() && count > 0) {
                    ERR_pop_to_mark();
                    ret = count;
                } else {
                    ERR_clear_last_mark();
                    ERR_raise(ERR_LIB_X509,
                              count == 0 ? X509_R_NO_CERTIFICATE_FOUND : ERR_R_PEM_LIB);
                }
                goto end;
            }
            ERR_clear_last_mark();
            if (!X509_STORE_add_cert(ctx->store_ctx, x))
                goto end;
            count++;
            X509_free(x);
            // Each round needs a new object: the store still holds the previous one, and reading
            // into it again would overwrite a stored certificate.
            if ((x = X509_new_ex(libctx, propq)) == nullptr) {
                ERR_raise(ERR_LIB_X509, ERR_R_ASN1_LIB);
                goto end;
            }
        }
    } else if (type == X509_FILETYPE_ASN1) {
        if (d2i_X509_bio(in, &x) == nullptr) {
            ERR_raise(ERR_LIB_X509, X509_R_NO_CERTIFICATE_FOUND);
            goto end;
        }
        // A DER file yields a single certificate, so the result of the add doubles as the count.
        ret = X509_STORE_add_cert(ctx->store_ctx, x);
    } else {
        ERR_raise(ERR_LIB_X509, X509_R_BAD_X509_FILETYPE);
    }
end:
    X509_free(x);
    BIO_free(in);
    return ret;
}

int X509_load_cert_file(X509_LOOKUP *ctx, const char *file, int type)
{
    return X509_load_cert_file_ex(ctx, file, type, nullptr, nullptr);
}

int X509_load_crl_file(X509_LOOKUP *ctx, const char *file, int type)
{
    BIO *in = open_for_read(file);
    if (in == nullptr)
        return 0;
    int count = 0;
    int ret = 0;
    X509_CRL *x = nullptr;
    if (type == X509_FILETYPE_PEM) {
        for (;;) {
            x = PEM_read_bio_X509_CRL(in, nullptr, nullptr, const_cast<char *>(""));
            if (x == nullptr) {
                if (at_no_start_line() && count > 0) {
                    ERR_clear_error();
                    ret = count;
                } else {
                    ERR_raise(ERR_LIB_X509, count == 0 ? X509_R_NO_CRL_FOUND : ERR_R_PEM_LIB);
                }
                break;
            }
            const int ok = X509_STORE_add_crl(ctx->store_ctx, x);
            X509_CRL_free(x);
            // Cleared because the free after the loop also runs when a failed add breaks out; a
            // stale pointer would be freed twice.
            x = nullptr;
            if (!ok)
                break;
            count++;
        }
    } else if (type == X509_FILETYPE_ASN1) {
        x = d2i_X509_CRL_bio(in, nullptr);
        if (x == nullptr)
            ERR_raise(ERR_LIB_X509, X509_R_NO_CRL_FOUND);
        else
            ret = X509_STORE_add_crl(ctx->store_ctx, x);
    } else {
        ERR_raise(ERR_LIB_X509, X509_R_BAD_X509_FILETYPE);
    }
    X509_CRL_free(x);
    BIO_free(in);
    return ret;
}

int X509_load_cert_crl_file_ex(X509_LOOKUP *ctx, const char *file, int type,
                               TSRN_LIB_CTX *libctx, const char *propq)
{
    // Other types are handled as certificates alone, so a CRL in DER form has to go through
    // X509_load_crl_file.
    if (type != X509_FILETYPE_PEM)
        return X509_load_cert_file_ex(ctx, file, type, libctx, propq);
    BIO *in = open_for_read(file);
    if (in == nullptr)
        return 0;
    STACK_OF(X509_INFO) *inf =
        PEM_X509_INFO_read_bio_ex(in, nullptr, nullptr, const_cast<char *>(""), libctx, propq);
    BIO_free(in);
    if (inf == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_PEM_LIB);
        return 0;
    }
    int count = 0;
    bool failed = false;
    // The first failed add ends the loop and makes the whole call return 0, but objects added
    // before it stay in the store.
    for (int i = 0; !failed && i < sk_X509_INFO_num(inf); i++) {
        X509_INFO *itmp = sk_X509_INFO_value(inf, i);
        // One entry can hold a certificate, a CRL, both or neither, and each object counts
        // separately. Entries holding a certificate, a certificate with a CRL, and neither give a
        // count of 3.
        if (itmp->x509 != nullptr) {
            failed = !X509_STORE_add_cert(ctx->store_ctx, itmp->x509);
            count += failed ? 0 : 1;
        }
        if (!failed && itmp->crl != nullptr) {
            failed = !X509_STORE_add_crl(ctx->store_ctx, itmp->crl);
            count += failed ? 0 : 1;
        }
    }
    sk_X509_INFO_pop_free(inf, X509_INFO_free);
    if (failed)
        return 0;
    if (count == 0)
        ERR_raise(ERR_LIB_X509, X509_R_NO_CERTIFICATE_OR_CRL_FOUND);
    return count;
}

int X509_load_cert_crl_file(X509_LOOKUP *ctx, const char *file, int type)
{
    return X509_load_cert_crl_file_ex(ctx, file, type, nullptr, nullptr);
}

}  // extern "C"
