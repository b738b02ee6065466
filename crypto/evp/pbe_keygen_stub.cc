// Key-and-IV generation routines of password-based encryption that are not
// built yet: each fails with an error.
#include "crypto/evp.h"
#include "tessarn/err.h"
#include "tessarn/evperr.h"

namespace {

// Shared failure path of the functions that the macro below defines: it puts an "unsupported"
// error on the error queue and returns 0, which they hand straight to their callers.
int keygen_unavailable()
{
    ERR_raise(ERR_LIB_EVP, ERR_R_UNSUPPORTED);
    return 0;
}

}  // namespace

extern "C" {

// Expands to a pair of functions, name and name_ex. Their parameters are unnamed, so no argument
// is read and the cipher context stays as it was. The expansion ends in a function body, so a use
// takes no semicolon.
#define TSRN_PBE_KEYGEN_STUB(name)                                                             \
    int name(EVP_CIPHER_CTX *, const char *, int, ASN1_TYPE *, const EVP_CIPHER *,               \
             const EVP_MD *, int)                                                               \
    {                                                                                           \
        return keygen_unavailable();                                                            \
    }                                                                                           \
    int name##_ex(EVP_CIPHER_CTX *, const char *, int, ASN1_TYPE *, const EVP_CIPHER *,         \
                  const EVP_MD *, int, TSRN_LIB_CTX *, const char *)                            \
    {                                                                                           \
        return keygen_unavailable();                                                            \
    }

// A routine that gets a real body elsewhere must lose its line here, or both symbols of its pair
// are defined twice.
TSRN_PBE_KEYGEN_STUB(PKCS5_PBE_keyivgen)
TSRN_PBE_KEYGEN_STUB(PKCS5_v2_PBE_keyivgen)
TSRN_PBE_KEYGEN_STUB(PKCS5_v2_PBKDF2_keyivgen)
TSRN_PBE_KEYGEN_STUB(PKCS5_v2_scrypt_keyivgen)
TSRN_PBE_KEYGEN_STUB(PKCS12_PBE_keyivgen)

}  // extern "C"
