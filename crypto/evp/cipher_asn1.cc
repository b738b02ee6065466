// Cipher parameters carried in an AlgorithmIdentifier: the IV as an OCTET
// STRING for most modes, IV and tag length for GCM-style AEAD, NULL for the
// triple-DES key wrap, and a DER blob built by ciphers that declare one.
#include <string.h>

#include "crypto/asn1.h"
#include "crypto/evp.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/params.h"

namespace {

// The blob a cipher builds for its own parameters, decoded into type.
int custom_to_asn1(EVP_CIPHER_CTX *ctx, ASN1_TYPE *type)
{
    // The code -2 is what finish turns into the unsupported-cipher error.
    if (ctx->cipher->prov == nullptr)
        return -2;
    // The provider is asked twice. Null buffers in this first call make it report sizes, and the
    // second call fills a buffer of that size. Two names are offered because a provider may answer
    // to either.
    TSRN_PARAM params[3] = {
        TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_ALGORITHM_ID_PARAMS_OLD, nullptr, 0),
        TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_ALGORITHM_ID_PARAMS, nullptr, 0),
        TSRN_PARAM_construct_end(),
    };
    if (EVP_CIPHER_CTX_get_params(ctx, params) <= 0)
        return -1;
    // The second name wins when both report a size. A size of 0 counts as no answer, and index 2,
    // the end marker, stands for neither.
    size_t idx = TSRN_PARAM_was_set(&params[1]) && params[1].return_size != 0 ? 1
                 : TSRN_PARAM_was_set(&params[0]) && params[0].return_size != 0 ? 0
                                                                                    : 2;
    if (idx == 2 || type == nullptr)
        return -1;
    size_t len = params[idx].return_size;
    unsigned char *der = static_cast<unsigned char *>(TSRN_malloc(len));
    if (der == nullptr)
        return -1;
    TSRN_PARAM one[2] = {TSRN_PARAM_construct_octet_string(params[idx].key, der, len),
                         TSRN_PARAM_construct_end()};
    int ret = -1;
    // The provider reports the size anew on this call, so it is compared with len again before the
    // decoder is told how many bytes to read.
    if (EVP_CIPHER_CTX_get_params(ctx, one) > 0 && TSRN_PARAM_was_set(&one[0])
        && one[0].return_size <= len) {
        // The decoder advances the pointer it is given. It gets a copy, so der still marks the
        // start of the allocation for TSRN_free.
        const unsigned char *p = der;
        if (d2i_ASN1_TYPE(&type, &p, (long)one[0].return_size) != nullptr)
            ret = 1;
    }
    TSRN_free(der);
    return ret;
}

int custom_from_asn1(EVP_CIPHER_CTX *ctx, ASN1_TYPE *type)
{
    if (ctx->cipher->prov == nullptr)
        return -2;
    // A null pointer makes i2d_ASN1_TYPE allocate the output itself; both ways out of this
    // function release it.
    unsigned char *der = nullptr;
    int len = type != nullptr ? i2d_ASN1_TYPE(type, &der) : -1;
    if (len <= 0) {
        TSRN_free(der);
        return -1;
    }
    // The same bytes are offered under both names, so the provider can take them under the one it
    // knows.
    TSRN_PARAM params[3] = {
        TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_ALGORITHM_ID_PARAMS_OLD, der,
                                          (size_t)len),
        TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_ALGORITHM_ID_PARAMS, der, (size_t)len),
        TSRN_PARAM_construct_end(),
    };
    int ret = EVP_CIPHER_CTX_set_params(ctx, params);
    TSRN_free(der);
    return ret;
}

bool unsupported_mode(int mode)
{
    return mode == EVP_CIPH_CCM_MODE || mode == EVP_CIPH_XTS_MODE || mode == EVP_CIPH_OCB_MODE;
}

// A positive result means the parameters were handled, 0 or -1 is a parameter error and -2 an
// unsupported cipher; finish maps these for the caller.
int param_to_asn1(EVP_CIPHER_CTX *ctx, ASN1_TYPE *type, evp_cipher_aead_asn1_params *aead)
{
    const EVP_CIPHER *c = ctx->cipher;
    if ((c->flags & EVP_CIPH_FLAG_CUSTOM_ASN1) != 0)
        return custom_to_asn1(ctx, type);
    int mode = EVP_CIPHER_get_mode(c);
    if (mode == EVP_CIPH_GCM_MODE) {
        if (type == nullptr || aead == nullptr)
            return 0;
        // The record's IV field holds at most 16 bytes.
        if (aead->iv_len < 0 || aead->iv_len > (int)sizeof(aead->iv))
            return -1;
        return tsrn_asn1_type_set_octetstring_int(type, aead->tag_len, aead->iv, aead->iv_len);
    }
    if (unsupported_mode(mode))
        return -2;
    // Key wrap succeeds even with a null type, so it has to be decided before the null check
    // below.
    if (mode == EVP_CIPH_WRAP_MODE) {
        if (type != nullptr && EVP_CIPHER_is_a(c, "id-smime-alg-CMS3DESwrap"))
            ASN1_TYPE_set(type, V_ASN1_NULL, nullptr);
        return 1;
    }
    if (type == nullptr)
        return 0;
    // The pointer starts at the context's original IV, and the provider may redirect it to its own
    // buffer. The variable room follows it and holds the bytes readable there: an IV length of 16
    // with 12 bytes of room is refused below.
    void *iv = ctx->oiv;
    TSRN_PARAM params[2] = {
        TSRN_PARAM_construct_octet_ptr(TSRN_CIPHER_PARAM_IV, &iv, sizeof(ctx->oiv)),
        TSRN_PARAM_construct_end(),
    };
    size_t room = sizeof(ctx->oiv);
    if (EVP_CIPHER_CTX_get_params(ctx, params) != 0) {
        if (TSRN_PARAM_was_set(&params[0]))
            room = params[0].return_size;
    } else {
        // With the query failed there is no IV to store, so only a cipher whose IV length is 0
        // gets past the checks below.
        iv = nullptr;
    }
    // Never read beyond the 16-byte IV or the provider's own IV buffer.
    int ivlen = EVP_CIPHER_CTX_get_iv_length(ctx);
    if (ivlen < 0 || ivlen > EVP_MAX_IV_LENGTH || (size_t)ivlen > room)
        return -1;
    if (iv == nullptr && ivlen != 0)
        return -1;
    return ASN1_TYPE_set_octetstring(type, static_cast<const unsigned char *>(iv), ivlen);
}

int asn1_to_param(EVP_CIPHER_CTX *ctx, ASN1_TYPE *type, evp_cipher_aead_asn1_params *aead)
{
    const EVP_CIPHER *c = ctx->cipher;
    int mode = EVP_CIPHER_get_mode(c);
    if (mode == EVP_CIPH_GCM_MODE) {
        if (type == nullptr || aead == nullptr)
            return 0;
        // Decoding goes to a local buffer, so the caller's record is untouched when the length
        // turns out to be bad.
        unsigned char iv[EVP_MAX_IV_LENGTH];
        long tag = 0;
        int n = tsrn_asn1_type_get_octetstring_int(type, &tag, iv, sizeof(iv));
        if (n <= 0 || n > (int)sizeof(iv))
            return -1;
        memcpy(aead->iv, iv, (size_t)n);
        aead->iv_len = n;
        return n;
    }
    if (unsupported_mode(mode))
        return -2;
    if (mode == EVP_CIPH_WRAP_MODE)
        return 1;
    if (type == nullptr)
        return 0;
    int j = EVP_CIPHER_CTX_get_iv_length(ctx);
    if (j < 0 || j > EVP_MAX_IV_LENGTH)
        return -1;
    unsigned char iv[EVP_MAX_IV_LENGTH];
    // The call returns the string's full length even if that exceeds j, while copying at most j
    // bytes. The comparison therefore catches both errors: with j = 16, strings of 12 and of 20
    // bytes are both refused.
    int n = ASN1_TYPE_get_octetstring(type, iv, j);
    if (n != j)
        return -1;
    // The null cipher and key and the direction -1 leave those settings as they are; only the IV
    // is replaced.
    if (!EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv, -1))
        return -1;
    return n;
}

// The common ending of both conversions.
int finish(int ret)
{
    if (ret == -2) {
        ERR_raise(ERR_LIB_EVP, EVP_R_UNSUPPORTED_CIPHER);
        return -1;
    }
    if (ret > 0)
        return ret;
    if (ret < -1)
        return -1;
    // Only 0 and -1 arrive here, and both are returned unchanged with the error queued.
    ERR_raise(ERR_LIB_EVP, EVP_R_CIPHER_PARAMETER_ERROR);
    return ret;
}

}  // namespace

extern "C" {

int evp_cipher_param_to_asn1_ex(EVP_CIPHER_CTX *ctx, ASN1_TYPE *type,
                                evp_cipher_aead_asn1_params *aead)
{
    if (ctx == nullptr || ctx->cipher == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_CIPHER_PARAMETER_ERROR);
        return -1;
    }
    return finish(param_to_asn1(ctx, type, aead));
}

int evp_cipher_asn1_to_param_ex(EVP_CIPHER_CTX *ctx, ASN1_TYPE *type,
                                evp_cipher_aead_asn1_params *aead)
{
    if (ctx == nullptr || ctx->cipher == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_CIPHER_PARAMETER_ERROR);
        return -1;
    }
    // The custom case is split off here, ahead of asn1_to_param, so that a 0 from it is reported
    // as an error and does not meet the no-IV rule below.
    if ((ctx->cipher->flags & EVP_CIPH_FLAG_CUSTOM_ASN1) != 0)
        return finish(custom_from_asn1(ctx, type));
    int ret = asn1_to_param(ctx, type, aead);
    if (ret == 0) {
        // Nothing read: right only for a cipher without IV.
        if (EVP_CIPHER_get_iv_length(ctx->cipher) == 0)
            return 1;
        ERR_raise(ERR_LIB_EVP, EVP_R_CIPHER_PARAMETER_ERROR);
        return 0;
    }
    return finish(ret);
}

int EVP_CIPHER_param_to_asn1(EVP_CIPHER_CTX *ctx, ASN1_TYPE *type)
{
    // Without a record for the AEAD values, param_to_asn1 returns 0 for a GCM cipher that has no
    // custom encoding, and the call ends in a parameter error.
    return evp_cipher_param_to_asn1_ex(ctx, type, nullptr);
}

int EVP_CIPHER_asn1_to_param(EVP_CIPHER_CTX *ctx, ASN1_TYPE *type)
{
    return evp_cipher_asn1_to_param_ex(ctx, type, nullptr);
}

}  // extern "C"
