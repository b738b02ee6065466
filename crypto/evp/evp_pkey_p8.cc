// A decoded PKCS#8 PrivateKeyInfo turned into a key: through the provider
// decoders, else through the legacy key method of the key's algorithm.
#include "crypto/evp_pkey.h"
#include "tessarn/crypto.h"
#include "tessarn/decoder.h"
#include "tessarn/err.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/objects.h"
#include "tessarn/x509.h"

extern "C" {

// Builds a key through the legacy method table: the algorithm identifier in p8 selects the key
// type, and that type's decode callback fills in the key. EVP_PKEY_from_pkcs8_ex falls back to it
// when the decoders yield no key. The caller owns the result; every failure returns null.
EVP_PKEY *evp_pkcs82pkey_legacy(const PKCS8_PRIV_KEY_INFO *p8, TSRN_LIB_CTX *libctx,
                                const char *propq)
{
    const ASN1_OBJECT *algoid = nullptr;
    if (p8 == nullptr || !PKCS8_pkey_get0(&algoid, nullptr, nullptr, nullptr, p8))
        return nullptr;
    EVP_PKEY *pkey = EVP_PKEY_new();
    if (pkey == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_EVP_LIB);
        return nullptr;
    }
    // Setting the type is what gives pkey the ameth used below, so it must succeed before any
    // decode callback is looked up.
    if (!EVP_PKEY_set_type_by_nid(pkey, OBJ_obj2nid(algoid))) {
        char obj_tmp[80];
        // The text serves only the error message, so an identifier that cannot be printed becomes
        // an empty string and does not hide the real error.
        if (OBJ_obj2txt(obj_tmp, sizeof(obj_tmp), algoid, 0) <= 0)
            obj_tmp[0] = '\0';
        ERR_raise_data(ERR_LIB_EVP, EVP_R_UNSUPPORTED_PRIVATE_KEY_ALGORITHM, "TYPE=%s", obj_tmp);
        EVP_PKEY_free(pkey);
        return nullptr;
    }
    // The extended callback wins when both exist, since it alone receives the library context and
    // property query. If it fails, nothing is raised here and the older callback is not tried.
    if (pkey->ameth->priv_decode_ex != nullptr) {
        if (pkey->ameth->priv_decode_ex(pkey, p8, libctx, propq))
            return pkey;
    } else if (pkey->ameth->priv_decode != nullptr) {
        if (pkey->ameth->priv_decode(pkey, p8))
            return pkey;
        ERR_raise(ERR_LIB_EVP, EVP_R_PRIVATE_KEY_DECODE_ERROR);
    } else {
        ERR_raise(ERR_LIB_EVP, EVP_R_METHOD_NOT_SUPPORTED);
    }
    // All three failing branches end here, so a partly filled key is released once and never
    // returned.
    EVP_PKEY_free(pkey);
    return nullptr;
}

EVP_PKEY *EVP_PKEY_from_pkcs8_ex(const PKCS8_PRIV_KEY_INFO *p8, TSRN_LIB_CTX *libctx,
                                 const char *propq)
{
    if (p8 == nullptr)
        return nullptr;
    const ASN1_OBJECT *algoid = nullptr;
    // The identifier's text form becomes the key type name by which decoders are chosen.
    char keytype[50];
    if (!PKCS8_pkey_get0(&algoid, nullptr, nullptr, nullptr, p8)
        || OBJ_obj2txt(keytype, sizeof(keytype), algoid, 0) <= 0)
        return nullptr;
    unsigned char *der = nullptr;
    // The decoders read bytes, so the parsed structure is encoded again into a buffer that this
    // function allocates through i2d and must release.
    int len = i2d_PKCS8_PRIV_KEY_INFO(p8, &der);
    if (len <= 0 || der == nullptr)
        return nullptr;

    // The decoders first: they know every type a provider serves. When none
    // is registered under the algorithm's name, any PrivateKeyInfo decoder
    // may still recognise the identifier.
    EVP_PKEY *pkey = nullptr;
    const int selection = EVP_PKEY_KEYPAIR | EVP_PKEY_KEY_PARAMETERS;
    TSRN_DECODER_CTX *dctx = TSRN_DECODER_CTX_new_for_pkey(&pkey, "DER", "PrivateKeyInfo", keytype,
                                                           selection, libctx, propq);
    if (dctx != nullptr && TSRN_DECODER_CTX_get_num_decoders(dctx) == 0) {
        TSRN_DECODER_CTX_free(dctx);
        dctx = TSRN_DECODER_CTX_new_for_pkey(&pkey, "DER", "PrivateKeyInfo", nullptr, selection,
                                             libctx, propq);
    }
    if (dctx != nullptr) {
        // Decoding advances p and left; der keeps the start of the buffer for the release below.
        const unsigned char *p = der;
        size_t left = static_cast<size_t>(len);
        // Resetting pkey to null matters as much as freeing it: the test below uses it to decide
        // whether the legacy path runs.
        if (!TSRN_DECODER_from_data(dctx, &p, &left)) {
            EVP_PKEY_free(pkey);
            pkey = nullptr;
        }
    }
    if (pkey == nullptr)
        pkey = evp_pkcs82pkey_legacy(p8, libctx, propq);
    // The encoding contains the private key, so the buffer is wiped before its memory is given
    // back.
    TSRN_clear_free(der, static_cast<size_t>(len));
    TSRN_DECODER_CTX_free(dctx);
    return pkey;
}

}  // extern "C"
