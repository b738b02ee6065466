// Reading every certificate, revocation list and private key of a PEM
// stream into a list of info records. Encrypted keys are kept undecrypted.
#include <cstring>

#include "crypto/evp_pkey.h"
#include "pem_local.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/pem.h"

namespace {

bool info_has_content(const X509_INFO *xi)
{
    return xi->x509 != nullptr || xi->crl != nullptr || xi->x_pkey != nullptr
           || xi->enc_data != nullptr;
}

enum class Kind { kCert, kTrustedCert, kCrl, kKey, kSkip };

Kind kind_of(const char *name)
{
    if (strcmp(name, PEM_STRING_X509) == 0 || strcmp(name, PEM_STRING_X509_OLD) == 0)
        return Kind::kCert;
    if (strcmp(name, PEM_STRING_X509_TRUSTED) == 0)
        return Kind::kTrustedCert;
    if (strcmp(name, PEM_STRING_X509_CRL) == 0)
        return Kind::kCrl;
    // A substring test, so it takes "PRIVATE KEY", "RSA PRIVATE KEY" and "ENCRYPTED PRIVATE KEY"
    // alike; the read loop tells them apart later.
    if (strstr(name, "PRIVATE KEY") != nullptr)
        return Kind::kKey;
    return Kind::kSkip;
}

}  // namespace

extern "C" {

// Gathers consecutive blocks into one record until a block arrives whose slot is taken, then
// starts the next record. Certificate, key, certificate thus gives two records: the first with
// certificate and key, the second with a certificate alone.
STACK_OF(X509_INFO) *PEM_X509_INFO_read_bio_ex(BIO *bp, STACK_OF(X509_INFO) *sk,
                                               pem_password_cb *cb, void *u,
                                               TSRN_LIB_CTX *libctx, const char *propq)
{
    STACK_OF(X509_INFO) *ret = sk;
    if (ret == nullptr && (ret = sk_X509_INFO_new_null()) == nullptr) {
        ERR_raise(ERR_LIB_PEM, ERR_R_CRYPTO_LIB);
        return nullptr;
    }
    // Remembered so that a failure removes only the records added here and leaves the caller's own
    // entries in sk.
    const int num_in = sk_X509_INFO_num(ret);
    X509_INFO *xi = X509_INFO_new();
    char *name = nullptr, *header = nullptr;
    unsigned char *data = nullptr;
    long len = 0;
    bool ok = false;
    if (xi == nullptr)
        goto err;

    for (;;) {
        // Running out of blocks is reported as PEM_R_NO_START_LINE, which is the normal end of
        // this loop. The mark lets that one error be dropped while older queued errors survive.
        ERR_set_mark();
        if (!PEM_read_bio(bp, &name, &header, &data, &len)) {
            if (ERR_GET_REASON(ERR_peek_last_error()) != PEM_R_NO_START_LINE) {
                ERR_clear_last_mark();
                goto err;
            }
            ERR_pop_to_mark();
            break;
        }
        ERR_clear_last_mark();
        Kind kind = kind_of(name);
        bool decode = false;
        bool again;
        do {
            again = false;
            if (kind == Kind::kCert || kind == Kind::kTrustedCert) {
                if (xi->x509 != nullptr) {
                    if (!sk_X509_INFO_push(ret, xi))
                        goto err;
                    if ((xi = X509_INFO_new()) == nullptr)
                        goto err;
                    // The block itself has not been stored yet, so the loop body runs once more
                    // against the fresh record; continue jumps to the while (again) test.
                    again = true;
                    continue;
                }
                // Created before decoding so that the certificate is bound to libctx and propq;
                // d2i then fills this object.
                if ((xi->x509 = X509_new_ex(libctx, propq)) == nullptr)
                    goto err;
                decode = true;
            } else if (kind == Kind::kCrl) {
                if (xi->crl != nullptr) {
                    if (!sk_X509_INFO_push(ret, xi))
                        goto err;
                    if ((xi = X509_INFO_new()) == nullptr)
                        goto err;
                    again = true;
                    continue;
                }
                decode = true;
            } else if (kind == Kind::kKey) {
                if (xi->x_pkey != nullptr) {
                    if (!sk_X509_INFO_push(ret, xi))
                        goto err;
                    if ((xi = X509_INFO_new()) == nullptr)
                        goto err;
                    again = true;
                    continue;
                }
                xi->enc_data = nullptr;
                xi->enc_len = 0;
                if ((xi->x_pkey = X509_PKEY_new()) == nullptr)
                    goto err;
                // Ten characters or fewer cannot hold a "Proc-Type:" field with a value, so such a
                // key is decoded now. A longer header or the encrypted PKCS#8 label sends the
                // block to the branch that keeps it undecrypted.
                if (strlen(header) <= 10 && strcmp(name, PEM_STRING_PKCS8) != 0) {
                    decode = true;
                } else {
                    if (!PEM_get_EVP_CIPHER_INFO(header, &xi->enc_cipher))
                        goto err;
                    // The record takes over the buffer; clearing data keeps the frees below from
                    // releasing it a second time.
                    xi->enc_data = reinterpret_cast<char *>(data);
                    xi->enc_len = static_cast<int>(len);
                    data = nullptr;
                }
            }
        } while (again);

        if (decode) {
            EVP_CIPHER_INFO cipher;
            if (!PEM_get_EVP_CIPHER_INFO(header, &cipher) || !PEM_do_header(&cipher, data, &len, cb, u))
                goto err;
            const unsigned char *p = data;
            bool decoded = false;
            if (kind == Kind::kCert) {
                decoded = d2i_X509(&xi->x509, &p, len) != nullptr;
            } else if (kind == Kind::kTrustedCert) {
                decoded = d2i_X509_AUX(&xi->x509, &p, len) != nullptr;
            } else if (kind == Kind::kCrl) {
                decoded = d2i_X509_CRL(&xi->crl, &p, len) != nullptr;
            } else {
                int type = 0;
                // "RSA PRIVATE KEY" gives the prefix length 3 and the key type is looked up as
                // "RSA". A bare "PRIVATE KEY" gives 0 and the type is detected from the content.
                // An unknown prefix sets -1, so nothing is decoded and the read fails.
                int n = tsrn_pem_label_prefix_length(name, "PRIVATE KEY");
                if (n > 0 && strcmp(name, PEM_STRING_PKCS8) != 0) {
                    const EVP_PKEY_AMETH *am = evp_pkey_ameth_by_name(name, n);
                    type = am != nullptr ? am->pkey_id : -1;
                }
                if (type > 0)
                    xi->x_pkey->dec_pkey = d2i_PrivateKey_ex(type, nullptr, &p, len, libctx, propq);
                else if (type == 0)
                    xi->x_pkey->dec_pkey = d2i_AutoPrivateKey_ex(nullptr, &p, len, libctx, propq);
                decoded = xi->x_pkey->dec_pkey != nullptr;
            }
            if (!decoded) {
                ERR_raise(ERR_LIB_PEM, ERR_R_ASN1_LIB);
                goto err;
            }
        }
        TSRN_free(name);
        TSRN_free(header);
        TSRN_clear_free(data, static_cast<size_t>(len));
        // Reset after the free, since a later failure reaches the shared exit, which frees the
        // same variables.
        name = header = nullptr;
        data = nullptr;
    }

    // The last record was never pushed inside the loop. An empty one is freed at the exit instead,
    // so a stream without blocks yields a list with no new records, not an error.
    if (info_has_content(xi)) {
        if (!sk_X509_INFO_push(ret, xi))
            goto err;
        xi = nullptr;
    }
    ok = true;
err:
    X509_INFO_free(xi);
    TSRN_free(name);
    TSRN_free(header);
    TSRN_clear_free(data, static_cast<size_t>(len));
    if (ok)
        return ret;
    // Records are popped from the end down to the original count, and the list itself is freed
    // only if it was created here.
    for (int i = sk_X509_INFO_num(ret); i > num_in; --i)
        X509_INFO_free(sk_X509_INFO_pop(ret));
    if (ret != sk)
        sk_X509_INFO_free(ret);
    return nullptr;
}

STACK_OF(X509_INFO) *PEM_X509_INFO_read_bio(BIO *bp, STACK_OF(X509_INFO) *sk,
                                            pem_password_cb *cb, void *u)
{
    return PEM_X509_INFO_read_bio_ex(bp, sk, cb, u, nullptr, nullptr);
}

}  // extern "C"
