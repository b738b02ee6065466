// PBKDF2 for library code: a one-shot derive through the fetched KDF.
#include <cstring>

#include "crypto/evp.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"

// Derives keylen bytes into out by passing the password, salt, count and digest name to the
// fetched KDF, and returns 1 or 0. A null pass counts as empty whatever passlen says, and a
// passlen of -1 means the password is measured with strlen.
extern "C" int tsrn_pbkdf2_hmac(const char *pass, int passlen, const unsigned char *salt,
                                int saltlen, uint64_t iter, const EVP_MD *digest, size_t keylen,
                                unsigned char *out, TSRN_LIB_CTX *libctx, const char *propq)
{
    static const char empty[] = "";
    if (pass == nullptr) {
        pass = empty;
        passlen = 0;
    } else if (passlen == -1) {
        passlen = (int)std::strlen(pass);
    }
    // A null salt is accepted only with length 0; with length 8 it stays null and is refused
    // below.
    if (salt == nullptr && saltlen == 0)
        salt = reinterpret_cast<const unsigned char *>(empty);
    const char *mdname = EVP_MD_get0_name(digest);
    // Has to precede the casts to size_t, which would turn a length of -5 into a huge one.
    if (passlen < 0 || saltlen < 0 || salt == nullptr || mdname == nullptr)
        return 0;
    EVP_KDF *kdf = EVP_KDF_fetch(libctx, "PBKDF2", propq);
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    EVP_KDF_free(kdf);
    if (ctx == nullptr)
        return 0;
    TSRN_PARAM params[5] = {
        TSRN_PARAM_construct_octet_string("pass", const_cast<char *>(pass), (size_t)passlen),
        TSRN_PARAM_construct_octet_string("salt", const_cast<unsigned char *>(salt),
                                          (size_t)saltlen),
        {"iter", TSRN_PARAM_UNSIGNED_INTEGER, &iter, sizeof(iter), TSRN_PARAM_NOT_SET},
        TSRN_PARAM_construct_utf8_string("digest", const_cast<char *>(mdname), 0),
        TSRN_PARAM_construct_end(),
    };
    // Any result other than 1 is reported as 0.
    int rv = EVP_KDF_derive(ctx, out, keylen, params) == 1;
    EVP_KDF_CTX_free(ctx);
    return rv;
}
