// Suite records by identifier, ciphers and digests fetched for TLS use with
// their reference handling, and the check of an ECC server certificate
// against the negotiated suite.
#include "hs_local.h"
#include "tessarn/core_names.h"
#include "tessarn/err.h"
#include "tessarn/params.h"
#include "tessarn/x509_purpose.h"

int ssl_cipher_id_cmp(const SSL_CIPHER *a, const SSL_CIPHER *b)
{
    if (a->id > b->id)
        return 1;
    return a->id < b->id ? -1 : 0;
}

int ssl_cipher_ptr_id_cmp(const SSL_CIPHER *const *a, const SSL_CIPHER *const *b)
{
    return ssl_cipher_id_cmp(*a, *b);
}

const SSL_CIPHER *ssl_cipher_find_by_id(const SSL_CIPHER *key, const SSL_CIPHER *table,
                                        size_t count)
{
    size_t lo = 0, hi = count;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const int c = ssl_cipher_id_cmp(&table[mid], key);
        if (c == 0)
            return &table[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

const EVP_CIPHER *ssl_cipher_fetch(TSRN_LIB_CTX *libctx, const char *name, const char *propq)
{
    // A cipher the providers lack is no error here: the suite is unusable.
    ERR_set_mark();
    EVP_CIPHER *c = EVP_CIPHER_fetch(libctx, name, propq);
    if (c != nullptr) {
        int decrypt_only = 0;
        TSRN_PARAM params[2] = {TSRN_PARAM_construct_int(TSRN_CIPHER_PARAM_DECRYPT_ONLY, &decrypt_only),
                                TSRN_PARAM_construct_end()};
        // A cipher kept only to read old data cannot protect a connection.
        if (EVP_CIPHER_get_params(c, params) && decrypt_only != 0) {
            EVP_CIPHER_free(c);
            c = nullptr;
        }
    }
    ERR_pop_to_mark();
    return c;
}

// Built-in static objects belong to nobody: only provider objects are
// counted.
void ssl_cipher_release(const EVP_CIPHER *c)
{
    if (c != nullptr && EVP_CIPHER_get0_provider(c) != nullptr)
        EVP_CIPHER_free(const_cast<EVP_CIPHER *>(c));
}

int ssl_cipher_retain(const EVP_CIPHER *c)
{
    return c == nullptr || EVP_CIPHER_get0_provider(c) == nullptr
               ? 1
               : EVP_CIPHER_up_ref(const_cast<EVP_CIPHER *>(c));
}

void ssl_digest_release(const EVP_MD *md)
{
    if (md != nullptr && EVP_MD_get0_provider(md) != nullptr)
        EVP_MD_free(const_cast<EVP_MD *>(md));
}

int ssl_digest_retain(const EVP_MD *md)
{
    return md == nullptr || EVP_MD_get0_provider(md) == nullptr
               ? 1
               : EVP_MD_up_ref(const_cast<EVP_MD *>(md));
}

int ssl_check_srvr_ecc_cert_and_alg(X509 *x, SSL_CONNECTION *sc)
{
    const SSL_CIPHER *c = sc->new_cipher;
    if (c != nullptr && (c->algorithm_auth & SSL_aECDSA) != 0
        && (X509_key_usage_bits(x) & KU_DIGITAL_SIGNATURE) == 0) {
        ERR_raise(ERR_LIB_SSL, SSL_R_ECC_CERT_NOT_FOR_SIGNING);
        return 0;
    }
    return 1;
}
