// Read side of digest and cipher methods and contexts, and the forwarding
// of parameter arrays to the providers behind them.
#include <limits.h>
#include <string.h>

#include "crypto/evp.h"
#include "internal/evp_fetch.h"
#include "internal/obj_nids.h"
#include "internal/provider.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/params.h"

extern "C" {

/* ---- Parameter forwarding ---- */

int evp_do_ciph_getparams(const EVP_CIPHER *ciph, TSRN_PARAM params[])
{
    if (ciph == nullptr)
        return 0;
    // The forwarders answer in three ways: -1 means the method has no provider to ask, 0 means
    // failure, and otherwise the provider's own result comes back. A caller that treats any
    // nonzero value as success would take -1 for a good answer, so test for <= 0 as
    // evp_cipher_cache_constants does.
    if (ciph->prov == nullptr)
        return -1;
    // A provider method that lacks the callback is an error and is put on the error queue, unlike
    // the null and no-provider cases above, which return without raising anything.
    if (ciph->get_params == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_CANNOT_GET_PARAMETERS);
        return 0;
    }
    return ciph->get_params(params);
}

// Asks about one live operation rather than the algorithm as a whole: algctx is the provider's own
// state and goes through untouched. The return convention is that of evp_do_ciph_getparams.
int evp_do_ciph_ctx_getparams(const EVP_CIPHER *ciph, void *algctx, TSRN_PARAM params[])
{
    if (ciph == nullptr)
        return 0;
    if (ciph->prov == nullptr)
        return -1;
    if (ciph->get_ctx_params == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_CANNOT_GET_PARAMETERS);
        return 0;
    }
    return ciph->get_ctx_params(algctx, params);
}

// Same checks in the same order as the getters, so -1 again means that no provider was there to
// receive the settings; only the raised reason differs.
int evp_do_ciph_ctx_setparams(const EVP_CIPHER *ciph, void *algctx, TSRN_PARAM params[])
{
    if (ciph == nullptr)
        return 0;
    if (ciph->prov == nullptr)
        return -1;
    if (ciph->set_ctx_params == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_CANNOT_SET_PARAMETERS);
        return 0;
    }
    return ciph->set_ctx_params(algctx, params);
}

// Digest counterpart of evp_do_ciph_getparams, with the same split between -1 and 0.
int evp_do_md_getparams(const EVP_MD *md, TSRN_PARAM params[])
{
    if (md == nullptr)
        return 0;
    if (md->prov == nullptr)
        return -1;
    if (md->get_params == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_CANNOT_GET_PARAMETERS);
        return 0;
    }
    return md->get_params(params);
}

// Asks the provider once for the fixed properties of a cipher and stores them in the method, so
// that the plain getters below can read fields without calling the provider. It writes to the
// method without any locking of its own. On failure it returns 0 before any field has been
// changed.
int evp_cipher_cache_constants(EVP_CIPHER *cipher)
{
    // Everything starts at zero because a provider may leave a parameter it does not know
    // unanswered; such a property then reads as size 0 or as a flag that is not set.
    size_t blksz = 0, ivlen = 0, keylen = 0;
    unsigned int mode = 0;
    int aead = 0, custom_iv = 0, cts = 0, multiblock = 0, randkey = 0, etm = 0;
    TSRN_PARAM params[] = {
        TSRN_PARAM_construct_size_t(TSRN_CIPHER_PARAM_BLOCK_SIZE, &blksz),
        TSRN_PARAM_construct_size_t(TSRN_CIPHER_PARAM_IVLEN, &ivlen),
        TSRN_PARAM_construct_size_t(TSRN_CIPHER_PARAM_KEYLEN, &keylen),
        TSRN_PARAM_construct_uint(TSRN_CIPHER_PARAM_MODE, &mode),
        TSRN_PARAM_construct_int(TSRN_CIPHER_PARAM_AEAD, &aead),
        TSRN_PARAM_construct_int(TSRN_CIPHER_PARAM_CUSTOM_IV, &custom_iv),
        TSRN_PARAM_construct_int(TSRN_CIPHER_PARAM_CTS, &cts),
        TSRN_PARAM_construct_int(TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK, &multiblock),
        TSRN_PARAM_construct_int(TSRN_CIPHER_PARAM_HAS_RAND_KEY, &randkey),
        TSRN_PARAM_construct_int(TSRN_CIPHER_PARAM_ENCRYPT_THEN_MAC, &etm),
        TSRN_PARAM_construct_end(),
    };
    // The test is <= 0 so that -1, a method without a provider, counts as failure too.
    if (evp_do_ciph_getparams(cipher, params) <= 0)
        return 0;

    cipher->block_size = (int)blksz;
    cipher->iv_len = (int)ivlen;
    cipher->key_len = (int)keylen;
    // The flags are rebuilt from nothing except the uncached bit, which records how the method is
    // held and is not something the provider reports. The mode goes into the same word, where
    // EVP_CIPHER_get_mode later masks it out.
    cipher->flags = mode | (cipher->flags & EVP_CIPH_FLAG_UNCACHED);
    if (aead)
        cipher->flags |= EVP_CIPH_FLAG_AEAD_CIPHER;
    if (custom_iv)
        cipher->flags |= EVP_CIPH_CUSTOM_IV;
    if (cts)
        cipher->flags |= EVP_CIPH_FLAG_CTS;
    if (multiblock)
        cipher->flags |= EVP_CIPH_FLAG_TLS1_1_MULTIBLOCK;
    // This flag comes from the method itself and not from a parameter: having a ccipher callback
    // is what marks the cipher as custom.
    if (cipher->ccipher != nullptr)
        cipher->flags |= EVP_CIPH_FLAG_CUSTOM_CIPHER;
    if (randkey)
        cipher->flags |= EVP_CIPH_RAND_KEY;
    if (etm)
        cipher->flags |= EVP_CIPH_FLAG_ENC_THEN_MAC;
    // Here it is enough that the provider lists the parameter as gettable; its value is not read.
    // The lookup needs no cipher context, since the list is requested with a null one.
    if (TSRN_PARAM_locate_const(EVP_CIPHER_gettable_ctx_params(cipher),
                                TSRN_CIPHER_PARAM_ALGORITHM_ID_PARAMS)
        != nullptr)
        cipher->flags |= EVP_CIPH_FLAG_CUSTOM_ASN1;
    return 1;
}

/* ---- Cipher methods ---- */

int EVP_CIPHER_get_type(const EVP_CIPHER *cipher)
{
    if (cipher == nullptr)
        return 0;
    // Variants that differ only in feedback width or key size share the
    // family's number, which stands for itself.
    static constexpr int kFold[][2] = {
        {NID_RC4_40, NID_RC4},
        {NID_DES_CFB1, NID_DES_CFB},           {NID_DES_CFB8, NID_DES_CFB},
        {NID_RC2_40_CBC, NID_RC2_CBC},         {NID_RC2_64_CBC, NID_RC2_CBC},
        {NID_DES_EDE3_CFB1, NID_DES_EDE3_CFB}, {NID_DES_EDE3_CFB8, NID_DES_EDE3_CFB},
        {NID_AES_128_CFB1, NID_AES_128_CFB},   {NID_AES_128_CFB8, NID_AES_128_CFB},
        {NID_AES_192_CFB1, NID_AES_192_CFB},   {NID_AES_192_CFB8, NID_AES_192_CFB},
        {NID_AES_256_CFB1, NID_AES_256_CFB},   {NID_AES_256_CFB8, NID_AES_256_CFB},
    };
    // For example, NID_AES_256_CFB8 matches the first column of its row and gives NID_AES_256_CFB,
    // while NID_AES_256_CFB matches the second column and gives itself. Use EVP_CIPHER_get_nid
    // when the exact variant matters.
    int nid = cipher->nid;
    for (const auto &row : kFold)
        if (row[0] == nid || row[1] == nid)
            return row[1];
    // Outside the table a number is reported only if its object has an encoded identifier. One
    // that is known by name alone gives 0, because it could not be written into an ASN.1
    // structure.
    ASN1_OBJECT *obj = OBJ_nid2obj(nid);
    return obj != nullptr && OBJ_get_length(obj) != 0 ? nid : 0;
}

// Returns the stored number as it is, without the folding and the identifier check of
// EVP_CIPHER_get_type.
int EVP_CIPHER_get_nid(const EVP_CIPHER *cipher)
{
    return cipher == nullptr ? 0 : cipher->nid;
}

int EVP_CIPHER_get_block_size(const EVP_CIPHER *cipher)
{
    return cipher == nullptr ? 0 : cipher->block_size;
}

int EVP_CIPHER_get_key_length(const EVP_CIPHER *cipher)
{
    return cipher->key_len;
}

int EVP_CIPHER_get_iv_length(const EVP_CIPHER *cipher)
{
    return cipher == nullptr ? 0 : cipher->iv_len;
}

unsigned long EVP_CIPHER_get_flags(const EVP_CIPHER *cipher)
{
    return cipher == nullptr ? 0 : cipher->flags;
}

// The mode shares the flags word with the feature bits, so it has to be masked out before it is
// compared with a mode constant.
int EVP_CIPHER_get_mode(const EVP_CIPHER *cipher)
{
    return cipher == nullptr ? 0 : (int)(cipher->flags & EVP_CIPH_MODE);
}

const char *EVP_CIPHER_get0_name(const EVP_CIPHER *cipher)
{
    if (cipher == nullptr)
        return nullptr;
    // Methods without a name of their own fall back to the short name registered for their number.
    return cipher->type_name != nullptr ? cipher->type_name : OBJ_nid2sn(cipher->nid);
}

const char *EVP_CIPHER_get0_description(const EVP_CIPHER *cipher)
{
    return cipher == nullptr ? nullptr : cipher->description;
}

const TSRN_PROVIDER *EVP_CIPHER_get0_provider(const EVP_CIPHER *cipher)
{
    return cipher == nullptr ? nullptr : cipher->prov;
}

// Compares by name identity, not by text alone: the provider, the name number and the fallback
// name all go to evp_is_a_number, which makes the decision.
int EVP_CIPHER_is_a(const EVP_CIPHER *cipher, const char *name)
{
    if (cipher == nullptr)
        return 0;
    const char *legacy = cipher->type_name;
    if (legacy == nullptr)
        legacy = OBJ_nid2sn(cipher->nid);
    return evp_is_a_number(cipher->prov, cipher->name_id, legacy, name);
}

// Unlike evp_do_ciph_getparams, this returns 0 for every missing piece and raises no error, so the
// caller cannot tell a null cipher from one without the callback.
int EVP_CIPHER_get_params(EVP_CIPHER *cipher, TSRN_PARAM params[])
{
    if (cipher == nullptr || cipher->get_params == nullptr)
        return 0;
    return cipher->get_params(params);
}

// The null first argument stands for the absent operation context, so the list describes the
// algorithm in general and not the state of one operation. A null result means that the method
// offers no list.
const TSRN_PARAM *EVP_CIPHER_gettable_ctx_params(const EVP_CIPHER *cipher)
{
    if (cipher == nullptr || cipher->gettable_ctx_params == nullptr)
        return nullptr;
    return cipher->gettable_ctx_params(nullptr, tsrn_provider_get0_provctx(cipher->prov));
}

const TSRN_PARAM *EVP_CIPHER_settable_ctx_params(const EVP_CIPHER *cipher)
{
    if (cipher == nullptr || cipher->settable_ctx_params == nullptr)
        return nullptr;
    return cipher->settable_ctx_params(nullptr, tsrn_provider_get0_provctx(cipher->prov));
}

/* ---- Cipher contexts ---- */

const EVP_CIPHER *EVP_CIPHER_CTX_get0_cipher(const EVP_CIPHER_CTX *ctx)
{
    return ctx == nullptr ? nullptr : ctx->cipher;
}

int EVP_CIPHER_CTX_is_encrypting(const EVP_CIPHER_CTX *ctx)
{
    return ctx->encrypt;
}

int EVP_CIPHER_CTX_get_block_size(const EVP_CIPHER_CTX *ctx)
{
    return ctx == nullptr ? 0 : EVP_CIPHER_get_block_size(ctx->cipher);
}

int EVP_CIPHER_CTX_get_nid(const EVP_CIPHER_CTX *ctx)
{
    return ctx->cipher == nullptr ? 0 : ctx->cipher->nid;
}

/* ---- Digest methods ---- */

const char *EVP_MD_get0_name(const EVP_MD *md)
{
    if (md == nullptr)
        return nullptr;
    return md->type_name != nullptr ? md->type_name : OBJ_nid2sn(md->type);
}

const char *EVP_MD_get0_description(const EVP_MD *md)
{
    return md == nullptr ? nullptr : md->description;
}

const TSRN_PROVIDER *EVP_MD_get0_provider(const EVP_MD *md)
{
    return md == nullptr ? nullptr : md->prov;
}

int EVP_MD_get_type(const EVP_MD *md)
{
    return md == nullptr ? 0 : md->type;
}

// Failure is -1 here, where most getters in this file use 0. Check the sign before converting to
// size_t, or the error turns into a huge length.
int EVP_MD_get_size(const EVP_MD *md)
{
    if (md == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_MESSAGE_DIGEST_IS_NULL);
        return -1;
    }
    return md->md_size;
}

// Follows EVP_MD_get_size in returning -1 with an error raised, and so differs from
// EVP_CIPHER_get_block_size, which gives 0 for null.
int EVP_MD_get_block_size(const EVP_MD *md)
{
    if (md == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_MESSAGE_DIGEST_IS_NULL);
        return -1;
    }
    return md->block_size;
}

unsigned long EVP_MD_get_flags(const EVP_MD *md)
{
    return md == nullptr ? 0 : md->flags;
}

// The comparison with zero reduces the flag to exactly 0 or 1, whatever its bit position.
int EVP_MD_is_xof(const EVP_MD *md)
{
    return md != nullptr && (md->flags & EVP_MD_FLAG_XOF) != 0;
}

// Works like EVP_CIPHER_is_a, with the digest's type number supplying the fallback name.
int EVP_MD_is_a(const EVP_MD *md, const char *name)
{
    if (md == nullptr)
        return 0;
    const char *legacy = md->type_name;
    if (legacy == nullptr)
        legacy = OBJ_nid2sn(md->type);
    return evp_is_a_number(md->prov, md->name_id, legacy, name);
}

const TSRN_PARAM *EVP_MD_gettable_ctx_params(const EVP_MD *md)
{
    if (md == nullptr || md->gettable_ctx_params == nullptr)
        return nullptr;
    return md->gettable_ctx_params(nullptr, tsrn_provider_get0_provctx(md->prov));
}

const TSRN_PARAM *EVP_MD_settable_ctx_params(const EVP_MD *md)
{
    if (md == nullptr || md->settable_ctx_params == nullptr)
        return nullptr;
    return md->settable_ctx_params(nullptr, tsrn_provider_get0_provctx(md->prov));
}

}  // extern "C"
