// Fuzz target for PKCS#12 containers: a container read from a memory BIO
// has its MAC checked and is parsed with no password and with the empty
// password. Iteration counts above a low limit are refused before any
// derivation, so that a file cannot make a run spend minutes in the KDF.
// The seeds (corpus/pkcs12_fuzz):
// - pkits_3des: test/vectors/pkits/pkcs12/AnyPolicyTest14EE.p12 (password
//   "password": stops at the MAC);
// - high_iterations: certtool's no-password container,
//   test/vectors/pkcs12/certtool_null_password.p12 (600000 iterations:
//   refused by the limit, as are all of certtool's containers);
// - store_nomac: test/vectors/store_pkcs12/nomac.p12 (written over the
//   GnuTLS library: no MAC, plain bags with friendlyName and localKeyID, a
//   chain of three), which opens with no password and with the empty
//   password alike and so reaches the bag walk and the key match.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "tessarn/bio.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/pkcs12.h"
#include "tessarn/x509_cert.h"

namespace {

void parse_with(PKCS12 *p12, const char *pass)
{
    EVP_PKEY *pkey = nullptr;
    X509 *cert = nullptr;
    STACK_OF(X509) *ca = nullptr;
    if (PKCS12_parse(p12, pass, &pkey, &cert, &ca)) {
        EVP_PKEY_free(pkey);
        X509_free(cert);
        sk_X509_pop_free(ca, X509_free);
    } else {
        // A failed parse leaves nothing behind.
        fuzz_check(pkey == nullptr && cert == nullptr && ca == nullptr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    PKCS12_set_max_iterations(2048);
    BIO *b = BIO_new_mem_buf(data, (int)size);
    PKCS12 *p12 = b != nullptr ? d2i_PKCS12_bio(b, nullptr) : nullptr;
    BIO_free(b);
    if (p12 != nullptr) {
        PKCS12_verify_mac(p12, nullptr, 0);
        PKCS12_verify_mac(p12, "", 0);
        parse_with(p12, nullptr);
        parse_with(p12, "");
        PKCS12_free(p12);
    }
    ERR_clear_error();
    return 0;
}
