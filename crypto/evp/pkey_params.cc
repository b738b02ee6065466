// The parameters of a key: the whole-array get and set, and the getters
// and setters of one parameter (integer, octet string, group name, big
// number, encoded public key).
#include <string.h>

#include <atomic>

#include "crypto/evp_pkey.h"
#include "internal/err.h"
#include "internal/namemap.h"
#include "internal/provider.h"
#include "tessarn/bio.h"
#include "tessarn/bn.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/str.h"
#include "tessarn/core_names.h"

extern "C" {

// A key with a keymgmt is read through its provider even if it also has legacy data; the legacy
// translation is used only when there is no keymgmt. A null pkey, or a key with neither form,
// falls through to EVP_R_INVALID_KEY. The getters of one parameter below are built on this call.
int EVP_PKEY_get_params(const EVP_PKEY *pkey, TSRN_PARAM params[])
{
    if (pkey != nullptr) {
        if (pkey->keymgmt != nullptr)
            return evp_keymgmt_get_params(pkey->keymgmt, pkey->keydata, params);
        // Keys held in legacy form answer from their legacy key data.
        if (pkey->legacy_data != nullptr)
            return evp_pkey_get_params_to_ctrl(pkey, params) > 0;
    }
    ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_KEY);
    return 0;
}

// Only keys with a keymgmt can be changed here: a key held purely in legacy form gets
// EVP_R_INVALID_KEY, although EVP_PKEY_get_params would read it. A keymgmt without a setter gives
// 1 and leaves the key and its change count as they were.
int EVP_PKEY_set_params(EVP_PKEY *pkey, TSRN_PARAM params[])
{
    if (pkey != nullptr && pkey->keymgmt != nullptr) {
        if (pkey->keymgmt->set_params == nullptr)
            return 1;
        int ret = evp_keymgmt_set_params(pkey->keymgmt, pkey->keydata, params);
        // The change count is shared by the users of the key, so it is raised under the key's
        // lock. It goes up whatever ret says, which also covers a setter that changed some
        // parameters before it failed.
        if (!CRYPTO_THREAD_write_lock(pkey->lock))
            return 0;
        pkey->dirty_cnt++;
        CRYPTO_THREAD_unlock(pkey->lock);
        return ret;
    }
    ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_KEY);
    return 0;
}

int EVP_PKEY_set_utf8_string_param(EVP_PKEY *pkey, const char *key_name, const char *str)
{
    if (key_name == nullptr || str == nullptr)
        return 0;
    // The cast only meets the constructor's type, which serves getters as well; here the string is
    // input.
    TSRN_PARAM params[2] = {
        TSRN_PARAM_construct_utf8_string(key_name, const_cast<char *>(str), 0),
        TSRN_PARAM_construct_end()};
    return EVP_PKEY_set_params(pkey, params);
}

}  // extern "C"

namespace {

// Asks the key for the one parameter of params; when it is not returned and
// nothing said why (a name the key does not know), the error names it. (The
// integer and group getters stay quiet: the library probes keys with them.)
bool get_one_param(const EVP_PKEY *pkey, TSRN_PARAM params[])
{
    // Remembering the last error code shows afterwards whether a lower layer reported a reason of
    // its own. The general error below is then added only when the queue looks unchanged.
    const unsigned long before = ERR_peek_last_error();
    const bool ok = EVP_PKEY_get_params(pkey, params) && TSRN_PARAM_was_set(params);
    if (!ok && ERR_peek_last_error() == before)
        ERR_raise_data(ERR_LIB_EVP, EVP_R_CANNOT_GET_PARAMETERS, "parameter \"%s\"",
                       params[0].key);
    return ok;
}

}  // namespace

extern "C" {

int EVP_PKEY_get_int_param(const EVP_PKEY *pkey, const char *key_name, int *out)
{
    if (key_name == nullptr || out == nullptr)
        return 0;
    TSRN_PARAM params[2] = {TSRN_PARAM_construct_int(key_name, out), TSRN_PARAM_construct_end()};
    // A successful call does not prove that the parameter was filled in, so both tests are needed
    // before *out can be relied on.
    return EVP_PKEY_get_params(pkey, params) && TSRN_PARAM_was_set(params);
}

int EVP_PKEY_get_octet_string_param(const EVP_PKEY *pkey, const char *key_name,
                                    unsigned char *buf, size_t max_buf_sz, size_t *out_len)
{
    if (key_name == nullptr)
        return 0;
    TSRN_PARAM params[2] = {TSRN_PARAM_construct_octet_string(key_name, buf, max_buf_sz),
                            TSRN_PARAM_construct_end()};
    // With a null buf and a size of 0 this is a length query, the form
    // EVP_PKEY_get_encoded_public_key uses first. *out_len is written only on success, so a
    // failure leaves the caller's value alone.
    const int ret = get_one_param(pkey, params);
    if (ret && out_len != nullptr)
        *out_len = params[0].return_size;
    return ret;
}

int EVP_PKEY_get_group_name(const EVP_PKEY *pkey, char *name, size_t name_sz, size_t *gname_len)
{
    TSRN_PARAM params[2] = {TSRN_PARAM_construct_utf8_string(TSRN_PKEY_PARAM_GROUP, name, name_sz),
                            TSRN_PARAM_construct_end()};
    if (!EVP_PKEY_get_params(pkey, params) || !TSRN_PARAM_was_set(params))
        return 0;
    // The length is stored before the room test, so a caller whose buffer is too small gets 0 but
    // still learns the length of the name.
    if (gname_len != nullptr)
        *gname_len = params[0].return_size;
    // The reported length leaves out the terminator, which needs one byte more. A name of 5
    // characters is refused with name_sz 5; with name_sz 6 it passes and name[5] becomes the
    // terminator.
    if (params[0].return_size >= name_sz)
        return 0;
    if (name != nullptr)
        name[params[0].return_size] = '\0';
    return 1;
}

int EVP_PKEY_get_bignum_param(const EVP_PKEY *pkey, const char *key_name, BIGNUM **bn)
{
    if (key_name == nullptr || bn == nullptr)
        return 0;
    // 2048 bytes hold a number of 16384 bits, so most keys need a single call and no allocation.
    unsigned char buffer[2048];
    memset(buffer, 0, sizeof(buffer));
    TSRN_PARAM params[2] = {TSRN_PARAM_construct_BN(key_name, buffer, sizeof(buffer)),
                            TSRN_PARAM_construct_end()};
    if (EVP_PKEY_get_params(pkey, params)) {
        int ret = 0;
        if (TSRN_PARAM_was_set(params)) {
            ret = TSRN_PARAM_get_BN(params, bn);
            // The number may be a private part of the key, so the stack copy is wiped once it has
            // been converted.
            TESSARN_wipe(buffer, sizeof(buffer));
        }
        return ret;
    }
    // Too large for the local buffer: ask again with one of the size needed.
    size_t need = params[0].return_size;
    // A retry makes sense only if the failed call reported a size. A size equal to the local
    // buffer means that room was not the problem, so the same request would fail again.
    if (need == 0 || need == sizeof(buffer) || !TSRN_PARAM_was_set(params))
        return 0;
    auto *big = static_cast<unsigned char *>(TSRN_zalloc(need));
    if (big == nullptr)
        return 0;
    params[0] = TSRN_PARAM_construct_BN(key_name, big, need);
    int ret = 0;
    if (EVP_PKEY_get_params(pkey, params) && TSRN_PARAM_was_set(params))
        ret = TSRN_PARAM_get_BN(params, bn);
    // The buffer starts zeroed, so it needs wiping only if a value was written. That is tested
    // apart from the result, because a failed call may still have written one.
    if (TSRN_PARAM_was_set(params))
        TSRN_clear_free(big, need);
    else
        TSRN_free(big);
    return ret;
}

size_t EVP_PKEY_get_encoded_public_key(EVP_PKEY *pkey, unsigned char **ppub)
{
    if (pkey == nullptr || ppub == nullptr)
        return 0;
    if (evp_pkey_is_legacy(pkey)) {
        // The control reports the length as an int, and anything below 1 becomes 0, this
        // function's only failure value.
        int rv = evp_pkey_legacy_asn1_ctrl(pkey, TSRN_AMETH_CTRL_GET1_TLS_ENCPT, 0, ppub);
        return rv < 1 ? 0 : static_cast<size_t>(rv);
    }
    size_t len = 0;
    // The first pass asks for the length alone; an empty encoding counts as failure.
    if (!EVP_PKEY_get_octet_string_param(pkey, TSRN_PKEY_PARAM_ENCODED_PUB_KEY, nullptr, 0, &len) ||
        len == 0)
        return 0;
    auto *buf = static_cast<unsigned char *>(TSRN_malloc(len));
    if (buf == nullptr)
        return 0;
    // The second pass fills the buffer. *ppub is set only after it succeeds, and from then on the
    // caller owns the buffer and must free it.
    if (!EVP_PKEY_get_octet_string_param(pkey, TSRN_PKEY_PARAM_ENCODED_PUB_KEY, buf, len,
                                         nullptr)) {
        TSRN_free(buf);
        return 0;
    }
    *ppub = buf;
    return len;
}

int EVP_PKEY_set_encoded_public_key(EVP_PKEY *pkey, const unsigned char *pub, size_t publen)
{
    if (pkey == nullptr)
        return 0;
    if (evp_pkey_is_legacy(pkey)) {
        // The legacy control takes its length as an int, so a larger publen has to be refused
        // before the cast; 0x80000000 would otherwise arrive as a negative length.
        if (publen > 0x7FFFFFFF)
            return 0;
        return evp_pkey_legacy_asn1_ctrl(pkey, TSRN_AMETH_CTRL_SET1_TLS_ENCPT,
                                         static_cast<int>(publen),
                                         const_cast<unsigned char *>(pub));
    }
    TSRN_PARAM params[2] = {TSRN_PARAM_construct_octet_string(TSRN_PKEY_PARAM_ENCODED_PUB_KEY,
                                                              const_cast<unsigned char *>(pub),
                                                              publen),
                            TSRN_PARAM_construct_end()};
    return EVP_PKEY_set_params(pkey, params);
}

}  // extern "C"
