// Fuzz driver for PKCS#12 files: the MAC is checked and the file parsed,
// each with no password and with the empty one. Results are ignored. The
// iteration limit is set low, as for every target here that can reach
// password-based derivations (the 600000 of common writers would make each
// input take seconds).
#include <climits>
#include <cstddef>
#include <cstdint>

#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/libctx.h"
#include "tessarn/pkcs12.h"

namespace {

void parse_and_free(PKCS12 *p12, const char *pass)
{
    EVP_PKEY *key = nullptr;
    X509 *cert = nullptr;
    STACK_OF(X509) *more = nullptr;
    PKCS12_parse(p12, pass, &key, &cert, &more);
    EVP_PKEY_free(key);
    X509_free(cert);
    sk_X509_pop_free(more, X509_free);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    TESSARN_init_crypto(TESSARN_INIT_CRYPTO_STRINGS, nullptr);
    ERR_clear_error();
    CRYPTO_free_ex_index(0, -1);
    PKCS12_set_max_iterations(2048);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > INT_MAX)
        return 0;
    BIO *in = BIO_new(BIO_s_mem());
    if (in != nullptr) {
        if (BIO_write(in, data, static_cast<int>(size)) == static_cast<int>(size)) {
            PKCS12 *p12 = d2i_PKCS12_bio(in, nullptr);
            if (p12 != nullptr) {
                PKCS12_verify_mac(p12, nullptr, 0);
                PKCS12_verify_mac(p12, "", 0);
                parse_and_free(p12, nullptr);
                parse_and_free(p12, "");
                PKCS12_free(p12);
            }
        }
        BIO_free(in);
    }
    ERR_clear_error();
    return 0;
}
