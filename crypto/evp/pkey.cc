// The key object: life cycle, type setting, information, parameters, raw
// keys, comparison and parameter copying, the legacy copy of a provider
// key, and printing.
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

namespace {

struct TypeAlias {
    const char *name;
    int nid;
};

constexpr TypeAlias type_aliases[] = {
    {"RSA", 6},      {"RSA-PSS", 912}, {"EC", 408},       {"ED25519", 1087},
    {"ED448", 1088}, {"X25519", 1034}, {"X448", 1035},    {"SM2", 1172},
    {"DH", 28},      {"X9.42 DH", 920}, {"DHX", 920},     {"DSA", 116},
};

int alias_nid(const char *name)
{
    for (const TypeAlias &a : type_aliases)
        if (TESSARN_ascii_casecmp(a.name, name) == 0)
            return a.nid;
    return 0;
}

// Frees existing key data and looks up the legacy method for the type.
int pkey_set_type(EVP_PKEY *pkey, int type, const char *str, int len, EVP_KEYMGMT *keymgmt)
{
    const EVP_PKEY_AMETH *ameth = nullptr;
    bool free_it = false;
    if (pkey != nullptr) {
        free_it = pkey->legacy_data != nullptr || pkey->keydata != nullptr;
        if (free_it)
            evp_pkey_free_key_data(pkey);
        if (pkey->type != 0 && type == pkey->save_type && pkey->ameth != nullptr)
            return 1;
    }
    if (str != nullptr) {
        ameth = evp_pkey_ameth_by_name(str, len);
    } else if (type != 0) {
        ameth = evp_pkey_ameth_by_nid(type);
    }
    if (keymgmt == nullptr && ameth == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_UNSUPPORTED_ALGORITHM);
        return 0;
    }
    if (pkey == nullptr)
        return 1;
    if (keymgmt != nullptr && !EVP_KEYMGMT_up_ref(keymgmt)) {
        ERR_raise(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    pkey->save_type = type;
    pkey->type = type;
    pkey->ameth = ameth;
    if (ameth != nullptr && type == 0)
        pkey->type = ameth->pkey_id;
    if (keymgmt != nullptr) {
        pkey->type = ameth != nullptr ? ameth->pkey_id : -1;
        pkey->ameth = nullptr;
        pkey->save_type = 0;
    }
    pkey->keymgmt = keymgmt;
    return 1;
}

struct FindAmethArg {
    const EVP_PKEY_AMETH *found;
    int conflict;
};

void find_ameth(const char *name, void *data)
{
    auto *a = static_cast<FindAmethArg *>(data);
    // The table lookup records nothing on the error queue.
    const EVP_PKEY_AMETH *m = evp_pkey_ameth_by_name(name, -1);
    if (m == nullptr)
        return;
    if (a->found == nullptr)
        a->found = m;
    else if (a->found != m)
        a->conflict = 1;
}

// The legacy key type of the method its names match (-1 for none) in
// *type; 0 when two names match different methods. The answer is kept in
// the key manager for as long as the name map gains no names, which could
// give its number another one.
int keymgmt_legacy_type(EVP_KEYMGMT *keymgmt, int *type)
{
    constexpr uint64_t kKnown = uint64_t{1} << 31, kConflict = uint64_t{1} << 30;
    TSRN_NAMEMAP *namemap = keymgmt->prov == nullptr
                                ? nullptr
                                : tsrn_namemap_for_ctx(tsrn_provider_get0_libctx(keymgmt->prov));
    // Read before the walk: a name added meanwhile makes the next call walk
    // again.
    const uint64_t added = namemap == nullptr ? 0 : tsrn_namemap_names_added(namemap);
    std::atomic_ref<uint64_t> memo(keymgmt->ameth_memo);
    uint64_t m = memo.load(std::memory_order_acquire);
    if ((m & kKnown) == 0 || (m >> 32) != added) {
        FindAmethArg a{nullptr, 0};
        EVP_KEYMGMT_names_do_all(keymgmt, find_ameth, &a);
        const int id = a.found != nullptr ? a.found->pkey_id : -1;
        m = (added << 32) | kKnown | (a.conflict ? kConflict : 0)
            | (static_cast<uint64_t>(id + 1) & (kConflict - 1));
        if (namemap != nullptr)
            memo.store(m, std::memory_order_release);
    }
    if ((m & kConflict) != 0)
        return 0;
    *type = static_cast<int>(m & (kConflict - 1)) - 1;
    return 1;
}

int get_bits_like(const EVP_PKEY *pkey, int (*EVP_PKEY_AMETH::*slot)(const EVP_PKEY *),
                  int cached, int reason)
{
    int size = 0;
    if (pkey != nullptr) {
        size = cached;
        if (pkey->ameth != nullptr && pkey->ameth->*slot != nullptr)
            size = (pkey->ameth->*slot)(pkey);
    }
    if (size <= 0) {
        ERR_raise(ERR_LIB_EVP, reason);
        return 0;
    }
    return size;
}

}  // namespace

extern "C" {

int evp_pkey_is_legacy(const EVP_PKEY *pk)
{
    return pk->type != 0 && pk->keymgmt == nullptr;
}

int evp_pkey_is_provided(const EVP_PKEY *pk)
{
    return pk->keymgmt != nullptr;
}

int evp_pkey_has_key_data(const EVP_PKEY *pk)
{
    return pk->legacy_data != nullptr || pk->keydata != nullptr;
}

EVP_PKEY *EVP_PKEY_new(void)
{
    auto *ret = static_cast<EVP_PKEY *>(TSRN_zalloc(sizeof(EVP_PKEY)));
    if (ret == nullptr)
        return nullptr;
    ret->references = 1;
    ret->save_parameters = 1;
    ret->lock = CRYPTO_THREAD_lock_new();
    if (ret->lock == nullptr || !CRYPTO_init_ex_data(CRYPTO_EX_INDEX_EVP_PKEY, ret, &ret->ex_data)) {
        ERR_raise(ERR_LIB_EVP, ERR_R_CRYPTO_LIB);
        CRYPTO_THREAD_lock_free(ret->lock);
        TSRN_free(ret);
        return nullptr;
    }
    return ret;
}

int EVP_PKEY_up_ref(EVP_PKEY *pkey)
{
    return __atomic_add_fetch(&pkey->references, 1, __ATOMIC_RELAXED) > 1;
}

void evp_pkey_free_legacy_data(EVP_PKEY *pk)
{
    if (pk->ameth == nullptr && pk->legacy_cache != nullptr)
        pk->ameth = evp_pkey_ameth_by_nid(pk->type);
    if (pk->legacy_cache != nullptr) {
        // The cache is released through the legacy method as legacy data.
        void *keep = pk->legacy_data;
        pk->legacy_data = pk->legacy_cache;
        pk->legacy_cache = nullptr;
        if (pk->ameth != nullptr && pk->ameth->pkey_free != nullptr)
            pk->ameth->pkey_free(pk);
        pk->legacy_data = keep;
        if (pk->keymgmt != nullptr)
            pk->ameth = nullptr;
    }
    if (pk->ameth != nullptr && pk->legacy_data != nullptr) {
        if (pk->ameth->pkey_free != nullptr)
            pk->ameth->pkey_free(pk);
        pk->legacy_data = nullptr;
    }
}

void evp_pkey_free_key_data(EVP_PKEY *pk)
{
    evp_keymgmt_util_clear_cache(pk);
    evp_pkey_free_legacy_data(pk);
    if (pk->keymgmt != nullptr) {
        evp_keymgmt_free_data(pk->keymgmt, pk->keydata);
        EVP_KEYMGMT_free(pk->keymgmt);
        pk->keymgmt = nullptr;
        pk->keydata = nullptr;
    }
    pk->type = 0;
}

void EVP_PKEY_free(EVP_PKEY *pkey)
{
    if (pkey == nullptr)
        return;
    if (__atomic_sub_fetch(&pkey->references, 1, __ATOMIC_ACQ_REL) > 0)
        return;
    evp_pkey_free_key_data(pkey);
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_EVP_PKEY, pkey, &pkey->ex_data);
    CRYPTO_THREAD_lock_free(pkey->lock);
    TSRN_free(pkey);
}

EVP_PKEY *EVP_PKEY_dup(EVP_PKEY *pkey)
{
    if (pkey == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    EVP_PKEY *dup = EVP_PKEY_new();
    if (dup == nullptr)
        return nullptr;
    if (evp_pkey_is_legacy(pkey)) {
        const EVP_PKEY_AMETH *ameth = pkey->ameth;
        if (ameth == nullptr || ameth->copy == nullptr) {
            if (pkey->legacy_data == nullptr && EVP_PKEY_set_type_by_nid(dup, pkey->type) != 0)
                goto copied;
            ERR_raise(ERR_LIB_EVP, EVP_R_UNSUPPORTED_KEY_TYPE);
            goto err;
        }
        if (!ameth->copy(dup, pkey))
            goto err;
    } else if (evp_pkey_is_provided(pkey)) {
        if (!evp_keymgmt_util_copy(dup, pkey, TSRN_KEYMGMT_SELECT_ALL))
            goto err;
    }
copied:
    if (!CRYPTO_copy_ex_data(CRYPTO_EX_INDEX_EVP_PKEY, &dup->ex_data, &pkey->ex_data))
        goto err;
    return dup;
err:
    EVP_PKEY_free(dup);
    return nullptr;
}

int EVP_PKEY_set_type_by_nid(EVP_PKEY *pkey, int type)
{
    return pkey_set_type(pkey, type, nullptr, -1, nullptr);
}

int EVP_PKEY_set_type_by_str(EVP_PKEY *pkey, const char *str, int len)
{
    return pkey_set_type(pkey, 0, str, len, nullptr);
}

int EVP_PKEY_set_type_by_keymgmt(EVP_PKEY *pkey, EVP_KEYMGMT *keymgmt)
{
    if (keymgmt == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    int found_id = -1;
    if (!keymgmt_legacy_type(keymgmt, &found_id)) {
        ERR_raise(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (pkey->type != 0 && pkey->save_type == 0 && pkey->ameth != nullptr)
        return 1;
    if (pkey->legacy_data != nullptr || pkey->keydata != nullptr)
        evp_pkey_free_key_data(pkey);
    if (!EVP_KEYMGMT_up_ref(keymgmt)) {
        ERR_raise(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    pkey->keymgmt = keymgmt;
    pkey->ameth = nullptr;
    pkey->save_type = 0;
    pkey->type = found_id;
    return 1;
}

int evp_pkey_attach_legacy(EVP_PKEY *pkey, int type, void *key)
{
    // The EC/SM2 curve rule needs the EC key of the elliptic-curve
    // subsystem: it is applied there when the key families attach keys.
    if (pkey == nullptr || !EVP_PKEY_set_type_by_nid(pkey, type))
        return 0;
    pkey->legacy_data = key;
    if (type != EVP_PKEY_SM2)
        pkey->flags &= ~EVP_PKEY_FLAG_DYNAMIC_FOREIGN;
    return key != nullptr;
}

int EVP_PKEY_get_id(const EVP_PKEY *pkey)
{
    return pkey == nullptr ? 0 : pkey->type;
}

int EVP_PKEY_get_base_type(const EVP_PKEY *pkey)
{
    return pkey == nullptr ? 0 : evp_pkey_ameth_base_id(pkey->type);
}

int EVP_PKEY_get_bits(const EVP_PKEY *pkey)
{
    return get_bits_like(pkey, &EVP_PKEY_AMETH::bits, pkey != nullptr ? pkey->cache.bits : 0,
                         EVP_R_UNKNOWN_BITS);
}

int EVP_PKEY_get_security_bits(const EVP_PKEY *pkey)
{
    return get_bits_like(pkey, &EVP_PKEY_AMETH::security_bits,
                         pkey != nullptr ? pkey->cache.security_bits : 0,
                         EVP_R_UNKNOWN_SECURITY_BITS);
}

int EVP_PKEY_get_size(const EVP_PKEY *pkey)
{
    return get_bits_like(pkey, &EVP_PKEY_AMETH::max_size, pkey != nullptr ? pkey->cache.size : 0,
                         EVP_R_UNKNOWN_MAX_SIZE);
}

const char *evp_pkey_type_name(const EVP_PKEY *pkey)
{
    if (pkey->keymgmt != nullptr)
        return EVP_KEYMGMT_get0_name(pkey->keymgmt);
    const char *name = nullptr;
    if (evp_pkey_ameth_get_info(nullptr, nullptr, nullptr, nullptr, &name, pkey->ameth))
        return name;
    return nullptr;
}

const char *EVP_PKEY_get0_type_name(const EVP_PKEY *key)
{
    return key == nullptr ? nullptr : evp_pkey_type_name(key);
}

const TSRN_PROVIDER *EVP_PKEY_get0_provider(const EVP_PKEY *key)
{
    return key == nullptr || key->keymgmt == nullptr ? nullptr : key->keymgmt->prov;
}

int evp_pkey_name_to_type(const char *name)
{
    if (name == nullptr)
        return 0;
    int type = alias_nid(name);
    if (type == 0)
        type = evp_pkey_ameth_base_id(OBJ_sn2nid(name));
    if (type == 0)
        type = evp_pkey_ameth_base_id(OBJ_ln2nid(name));
    return type;
}

const char *evp_pkey_type_to_name(int type)
{
    for (const TypeAlias &a : type_aliases)
        if (a.nid == type)
            return a.name;
    return OBJ_nid2sn(type);
}

int EVP_PKEY_is_a(const EVP_PKEY *pkey, const char *name)
{
    if (pkey == nullptr || name == nullptr)
        return 0;
    if (pkey->keymgmt != nullptr)
        return EVP_KEYMGMT_is_a(pkey->keymgmt, name);
    int type = alias_nid(name);
    if (type == 0) {
        type = evp_pkey_ameth_base_id(OBJ_sn2nid(name));
        if (type == 0)
            type = evp_pkey_ameth_base_id(OBJ_ln2nid(name));
    }
    return type != 0 && pkey->type == type;
}

int EVP_PKEY_lacks_parameters(const EVP_PKEY *pkey)
{
    if (pkey == nullptr)
        return 0;
    if (pkey->keymgmt != nullptr)
        return !evp_keymgmt_util_has(const_cast<EVP_PKEY *>(pkey),
                                     TSRN_KEYMGMT_SELECT_DOMAIN_PARAMETERS);
    if (pkey->ameth != nullptr && pkey->ameth->param_missing != nullptr)
        return pkey->ameth->param_missing(pkey);
    return 0;
}

int EVP_PKEY_supports_signing(const EVP_PKEY *pkey)
{
    if (pkey == nullptr)
        return 0;
    if (pkey->keymgmt != nullptr) {
        const char *name = evp_keymgmt_util_query_operation_name(pkey->keymgmt,
                                                                 TSRN_OP_SIGNATURE);
        if (name == nullptr)
            return 0;
        ERR_set_mark();
        EVP_SIGNATURE *sig = EVP_SIGNATURE_fetch(
            tsrn_provider_get0_libctx(pkey->keymgmt->prov), name, nullptr);
        ERR_pop_to_mark();
        if (sig == nullptr)
            return 0;
        EVP_SIGNATURE_free(sig);
        return 1;
    }
    switch (EVP_PKEY_get_base_type(pkey)) {
    case 6:
    case 116:
    case 912:
    case 1087:
    case 1088:
        return 1;
    default:
        // The EC answer depends on the curve's method, which the
        // elliptic-curve key family reports when it attaches its keys.
        return 0;
    }
}

int EVP_PKEY_supports_sign_digest(EVP_PKEY *pkey, TSRN_LIB_CTX *libctx, const char *mdname,
                                  const char *propq)
{
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (ctx == nullptr)
        return -1;
    ERR_set_mark();
    int rv = EVP_DigestSignInit_ex(ctx, nullptr, mdname, libctx, propq, pkey, nullptr);
    ERR_pop_to_mark();
    EVP_MD_CTX_free(ctx);
    return rv;
}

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

int EVP_PKEY_set_params(EVP_PKEY *pkey, TSRN_PARAM params[])
{
    if (pkey != nullptr && pkey->keymgmt != nullptr) {
        if (pkey->keymgmt->set_params == nullptr)
            return 1;
        int ret = evp_keymgmt_set_params(pkey->keymgmt, pkey->keydata, params);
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
    return EVP_PKEY_get_params(pkey, params) && TSRN_PARAM_was_set(params);
}

int EVP_PKEY_get_octet_string_param(const EVP_PKEY *pkey, const char *key_name,
                                    unsigned char *buf, size_t max_buf_sz, size_t *out_len)
{
    if (key_name == nullptr)
        return 0;
    TSRN_PARAM params[2] = {TSRN_PARAM_construct_octet_string(key_name, buf, max_buf_sz),
                            TSRN_PARAM_construct_end()};
    const int ret = get_one_param(pkey, params);
    if (ret && out_len != nullptr)
        *out_len = params[0].return_size;
    return ret;
}

int EVP_PKEY_get_group_name(const EVP_PKEY *pkey, char *name, size_t name_sz, size_t *gname_len)
{
    TSRN_PARAM params[2] = {TSRN_PARAM_construct_utf8_string("group", name, name_sz),
                            TSRN_PARAM_construct_end()};
    if (!EVP_PKEY_get_params(pkey, params) || !TSRN_PARAM_was_set(params))
        return 0;
    if (gname_len != nullptr)
        *gname_len = params[0].return_size;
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
    unsigned char buffer[2048];
    memset(buffer, 0, sizeof(buffer));
    TSRN_PARAM params[2] = {TSRN_PARAM_construct_BN(key_name, buffer, sizeof(buffer)),
                            TSRN_PARAM_construct_end()};
    if (EVP_PKEY_get_params(pkey, params)) {
        int ret = 0;
        if (TSRN_PARAM_was_set(params)) {
            ret = TSRN_PARAM_get_BN(params, bn);
            TESSARN_wipe(buffer, sizeof(buffer));
        }
        return ret;
    }
    // Too large for the local buffer: ask again with one of the size needed.
    size_t need = params[0].return_size;
    if (need == 0 || need == sizeof(buffer) || !TSRN_PARAM_was_set(params))
        return 0;
    auto *big = static_cast<unsigned char *>(TSRN_zalloc(need));
    if (big == nullptr)
        return 0;
    params[0] = TSRN_PARAM_construct_BN(key_name, big, need);
    int ret = 0;
    if (EVP_PKEY_get_params(pkey, params) && TSRN_PARAM_was_set(params))
        ret = TSRN_PARAM_get_BN(params, bn);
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
        int rv = evp_pkey_legacy_asn1_ctrl(pkey, TSRN_AMETH_CTRL_GET1_TLS_ENCPT, 0, ppub);
        return rv < 1 ? 0 : static_cast<size_t>(rv);
    }
    size_t len = 0;
    if (!EVP_PKEY_get_octet_string_param(pkey, "encoded-pub-key", nullptr, 0, &len) || len == 0)
        return 0;
    auto *buf = static_cast<unsigned char *>(TSRN_malloc(len));
    if (buf == nullptr)
        return 0;
    if (!EVP_PKEY_get_octet_string_param(pkey, "encoded-pub-key", buf, len, nullptr)) {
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
        if (publen > 0x7FFFFFFF)
            return 0;
        return evp_pkey_legacy_asn1_ctrl(pkey, TSRN_AMETH_CTRL_SET1_TLS_ENCPT,
                                         static_cast<int>(publen),
                                         const_cast<unsigned char *>(pub));
    }
    TSRN_PARAM params[2] = {
        TSRN_PARAM_construct_octet_string("encoded-pub-key", const_cast<unsigned char *>(pub),
                                          publen),
        TSRN_PARAM_construct_end()};
    return EVP_PKEY_set_params(pkey, params);
}

int evp_pkey_legacy_asn1_ctrl(EVP_PKEY *pkey, int op, int arg1, void *arg2)
{
    if (pkey->keymgmt == nullptr) {
        if (pkey->ameth == nullptr)
            return 0;
        if (pkey->ameth->pkey_ctrl == nullptr)
            return -2;
        return pkey->ameth->pkey_ctrl(pkey, op, arg1, arg2);
    }
    if (op != TSRN_AMETH_CTRL_DEFAULT_MD_NID)
        return -2;
    char mdname[80] = "";
    int rv = evp_keymgmt_util_default_digest_name(pkey->keymgmt, pkey->keydata, mdname,
                                                  sizeof(mdname));
    if (rv <= 0)
        return rv;
    TSRN_LIB_CTX *libctx = tsrn_provider_get0_libctx(pkey->keymgmt->prov);
    // Fetching registers the digest's names.
    ERR_set_mark();
    EVP_MD *md = EVP_MD_fetch(libctx, mdname, nullptr);
    ERR_pop_to_mark();
    int nid = 0;
    if (md != nullptr) {
        nid = EVP_MD_get_type(md);
        EVP_MD_free(md);
    }
    if (nid == 0)
        nid = OBJ_sn2nid(mdname);
    if (nid == 0)
        nid = OBJ_ln2nid(mdname);
    if (nid == 0)
        return 0;
    *static_cast<int *>(arg2) = nid;
    return rv;
}

EVP_PKEY *new_raw_key_int(TSRN_LIB_CTX *libctx, const char *strtype, const char *propq,
                          int nidtype, const unsigned char *key, size_t len, int key_is_priv)
{
    const char *name = strtype != nullptr ? strtype : OBJ_nid2sn(nidtype);
    EVP_PKEY *pkey = nullptr;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(libctx, name, propq);
    if (ctx == nullptr)
        return nullptr;
    ERR_set_mark();
    if (EVP_PKEY_fromdata_init(ctx) == 1) {
        ERR_clear_last_mark();
        TSRN_PARAM params[2] = {
            TSRN_PARAM_construct_octet_string(key_is_priv ? "priv" : "pub",
                                              const_cast<unsigned char *>(key), len),
            TSRN_PARAM_construct_end()};
        if (EVP_PKEY_fromdata(ctx, &pkey, TSRN_KEYMGMT_SELECT_ALL, params) != 1) {
            ERR_raise(ERR_LIB_EVP, EVP_R_KEY_SETUP_FAILED);
            pkey = nullptr;
        }
        EVP_PKEY_CTX_free(ctx);
        return pkey;
    }
    ERR_pop_to_mark();
    pkey = EVP_PKEY_new();
    if (pkey == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_EVP_LIB);
        goto err;
    }
    if (!(strtype != nullptr ? EVP_PKEY_set_type_by_str(pkey, strtype, -1)
                             : EVP_PKEY_set_type_by_nid(pkey, nidtype)))
        goto err;
    {
        auto slot = key_is_priv ? pkey->ameth->set_priv_key : pkey->ameth->set_pub_key;
        if (slot == nullptr) {
            ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
            goto err;
        }
        if (!slot(pkey, key, len)) {
            ERR_raise(ERR_LIB_EVP, EVP_R_KEY_SETUP_FAILED);
            goto err;
        }
    }
    EVP_PKEY_CTX_free(ctx);
    return pkey;
err:
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    return nullptr;
}

EVP_PKEY *EVP_PKEY_new_raw_private(TSRN_LIB_CTX *libctx, const char *keytype, const char *propq,
                                   const unsigned char *priv, size_t len)
{
    return new_raw_key_int(libctx, keytype, propq, 0, priv, len, 1);
}

EVP_PKEY *EVP_PKEY_new_raw_public(TSRN_LIB_CTX *libctx, const char *keytype, const char *propq,
                                  const unsigned char *pub, size_t len)
{
    return new_raw_key_int(libctx, keytype, propq, 0, pub, len, 0);
}

int evp_pkey_compare_selected(const EVP_PKEY *a, const EVP_PKEY *b, int selection)
{
    auto *pa = const_cast<EVP_PKEY *>(a);
    auto *pb = const_cast<EVP_PKEY *>(b);
    if (a->keymgmt != nullptr && b->keymgmt != nullptr)
        return evp_keymgmt_util_match(pa, pb, selection);
    if (a->keymgmt == nullptr && b->keymgmt == nullptr)
        return -2;
    if (evp_pkey_is_legacy(a) && !EVP_KEYMGMT_is_a(b->keymgmt, OBJ_nid2sn(a->type)))
        return -1;
    if (evp_pkey_is_legacy(b) && !EVP_KEYMGMT_is_a(a->keymgmt, OBJ_nid2sn(b->type)))
        return -1;
    if (b->keymgmt != nullptr && b->keymgmt->match != nullptr) {
        EVP_KEYMGMT *km = b->keymgmt;
        void *ad = evp_pkey_export_to_keymgmt(a, nullptr, &km, nullptr);
        if (km != b->keymgmt)
            EVP_KEYMGMT_free(km);
        if (ad != nullptr)
            return b->keymgmt->match(ad, b->keydata, selection);
    }
    if (a->keymgmt != nullptr && a->keymgmt->match != nullptr) {
        EVP_KEYMGMT *km = a->keymgmt;
        void *bd = evp_pkey_export_to_keymgmt(b, nullptr, &km, nullptr);
        if (km != a->keymgmt)
            EVP_KEYMGMT_free(km);
        if (bd != nullptr)
            return a->keymgmt->match(a->keydata, bd, selection);
    }
    if (a->keymgmt != b->keymgmt)
        return -2;
    if (a->keymgmt == nullptr)
        return -2;
    return evp_keymgmt_match(a->keymgmt, a->keydata, b->keydata, selection);
}

int EVP_PKEY_compare(const EVP_PKEY *a, const EVP_PKEY *b)
{
    if (a == b)
        return 1;
    if (a == nullptr || b == nullptr)
        return 0;
    if (a->keymgmt != nullptr || b->keymgmt != nullptr) {
        int selection = TSRN_KEYMGMT_SELECT_PUBLIC_KEY | TSRN_KEYMGMT_SELECT_DOMAIN_PARAMETERS;
        auto *pa = const_cast<EVP_PKEY *>(a);
        auto *pb = const_cast<EVP_PKEY *>(b);
        bool both_public = (a->keymgmt == nullptr
                            || evp_keymgmt_util_has(pa, TSRN_KEYMGMT_SELECT_PUBLIC_KEY))
                           && (b->keymgmt == nullptr
                               || evp_keymgmt_util_has(pb, TSRN_KEYMGMT_SELECT_PUBLIC_KEY));
        if (!both_public)
            selection |= TSRN_KEYMGMT_SELECT_PRIVATE_KEY;
        return evp_pkey_compare_selected(a, b, selection);
    }
    if (a->type != b->type)
        return -1;
    if (a->ameth == nullptr)
        return -2;
    if (a->ameth->param_cmp != nullptr) {
        int ret = a->ameth->param_cmp(a, b);
        if (ret <= 0)
            return ret;
    }
    if (a->ameth->pub_equal != nullptr)
        return a->ameth->pub_equal(a, b);
    return -2;
}

int EVP_PKEY_copy_parameters(EVP_PKEY *to, const EVP_PKEY *from)
{
    EVP_PKEY *downgraded = nullptr;
    int ok = 0;
    if (to == nullptr || from == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // Combinations that have no sound meaning are refused: a legacy source
    // into a provider key that holds key data, and an untyped source
    // without a key manager.
    if (from->keymgmt == nullptr && from->type == 0) {
        ERR_raise(ERR_LIB_EVP, EVP_R_UNSUPPORTED_KEY_TYPE);
        return 0;
    }
    if (evp_pkey_is_legacy(from) && to->keymgmt != nullptr && to->keydata != nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_DIFFERENT_KEY_TYPES);
        return 0;
    }
    if (evp_pkey_is_legacy(to) && from->keymgmt != nullptr) {
        if (!evp_pkey_copy_downgraded(&downgraded, from))
            return 0;
        from = downgraded;
    }
    if (to->keymgmt == nullptr) {
        if (to->type != 0) {
            if (to->type != from->type) {
                ERR_raise(ERR_LIB_EVP, EVP_R_DIFFERENT_KEY_TYPES);
                goto end;
            }
        } else {
            int ret = (from->keymgmt != nullptr || from->type == 0)
                          ? EVP_PKEY_set_type_by_keymgmt(to, from->keymgmt)
                          : EVP_PKEY_set_type_by_nid(to, from->type);
            if (!ret)
                goto end;
        }
    }
    if (EVP_PKEY_lacks_parameters(from)) {
        ERR_raise(ERR_LIB_EVP, EVP_R_MISSING_PARAMETERS);
        goto end;
    }
    if (EVP_PKEY_lacks_parameters(to) || (to->keymgmt != nullptr && to->keydata == nullptr)) {
        if (to->keymgmt != nullptr && from->keymgmt != nullptr) {
            ok = evp_keymgmt_util_copy(to, const_cast<EVP_PKEY *>(from),
                                       TSRN_KEYMGMT_SELECT_ALL_PARAMETERS);
            goto end;
        }
        if (to->keymgmt != nullptr) {
            EVP_KEYMGMT *km = to->keymgmt;
            void *from_data = evp_pkey_export_to_keymgmt(from, nullptr, &km, nullptr);
            if (km != to->keymgmt)
                EVP_KEYMGMT_free(km);
            if (from_data == nullptr) {
                ERR_raise(ERR_LIB_EVP, EVP_R_DIFFERENT_KEY_TYPES);
                goto end;
            }
            void *d = evp_keymgmt_dup_data(to->keymgmt, from_data,
                                           TSRN_KEYMGMT_SELECT_ALL_PARAMETERS);
            if (d == nullptr)
                goto end;
            to->keydata = d;
            evp_keymgmt_util_refresh_keyinfo(to);
            ok = 1;
            goto end;
        }
        ok = from->ameth != nullptr && from->ameth->param_copy != nullptr
                 ? from->ameth->param_copy(to, from)
                 : 0;
        goto end;
    }
    {
        int cmp;
        if (to->keymgmt != nullptr || from->keymgmt != nullptr)
            cmp = evp_pkey_compare_selected(to, from, TSRN_KEYMGMT_SELECT_ALL_PARAMETERS);
        else
            cmp = to->type == from->type && to->ameth != nullptr
                          && to->ameth->param_cmp != nullptr
                      ? to->ameth->param_cmp(to, from)
                      : -2;
        if (cmp != 1) {
            ERR_raise(ERR_LIB_EVP, EVP_R_DIFFERENT_PARAMETERS);
            goto end;
        }
        ok = 1;
    }
end:
    EVP_PKEY_free(downgraded);
    return ok;
}

int evp_pkey_copy_downgraded(EVP_PKEY **dest, const EVP_PKEY *src)
{
    if (dest == nullptr || src == nullptr || src->keymgmt == nullptr || src->keydata == nullptr)
        return 0;
    EVP_KEYMGMT *keymgmt = src->keymgmt;
    void *keydata = src->keydata;
    int type = src->type;
    const char *keytype = EVP_KEYMGMT_get0_name(keymgmt);
    if (type == 0) {
        ERR_raise_data(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR,
                       "keymgmt key type = %s but legacy type = EVP_PKEY_NONE", keytype);
        return 0;
    }
    if (type > 0)
        keytype = OBJ_nid2sn(type);
    bool created = false;
    if (*dest == nullptr) {
        *dest = EVP_PKEY_new();
        if (*dest == nullptr) {
            ERR_raise(ERR_LIB_EVP, ERR_R_EVP_LIB);
            return 0;
        }
        created = true;
    } else {
        evp_pkey_free_key_data(*dest);
    }
    if (EVP_PKEY_set_type_by_nid(*dest, type)) {
        const EVP_PKEY_AMETH *ameth = (*dest)->ameth;
        if (ameth->import_from == nullptr) {
            ERR_raise_data(ERR_LIB_EVP, EVP_R_NO_IMPORT_FUNCTION, "key type = %s", keytype);
        } else {
            TSRN_LIB_CTX *libctx = tsrn_provider_get0_libctx(keymgmt->prov);
            EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_pkey(libctx, *dest, nullptr);
            if (pctx == nullptr)
                ERR_raise(ERR_LIB_EVP, ERR_R_EVP_LIB);
            int ok = pctx != nullptr
                     && evp_keymgmt_export_data(keymgmt, keydata, TSRN_KEYMGMT_SELECT_ALL,
                                                reinterpret_cast<TSRN_CALLBACK *>(
                                                    ameth->import_from),
                                                pctx);
            EVP_PKEY_CTX_free(pctx);
            if (ok) {
                if (ameth->dirty_cnt != nullptr)
                    (*dest)->dirty_cnt_copy = ameth->dirty_cnt(*dest);
                return 1;
            }
        }
    }
    ERR_raise_data(ERR_LIB_EVP, EVP_R_KEYMGMT_EXPORT_FAILURE, "key type = %s", keytype);
    if (created) {
        EVP_PKEY_free(*dest);
        *dest = nullptr;
    }
    return 0;
}

void *evp_pkey_get_legacy_data(EVP_PKEY *pk)
{
    if (pk == nullptr || !evp_pkey_has_key_data(pk))
        return nullptr;
    if (pk->keymgmt == nullptr)
        return pk->legacy_data;
    if (!CRYPTO_THREAD_read_lock(pk->lock))
        return nullptr;
    void *ret = pk->legacy_cache;
    CRYPTO_THREAD_unlock(pk->lock);
    if (ret != nullptr)
        return ret;
    EVP_PKEY *tmp = nullptr;
    if (!evp_pkey_copy_downgraded(&tmp, pk))
        return nullptr;
    if (!CRYPTO_THREAD_write_lock(pk->lock)) {
        EVP_PKEY_free(tmp);
        return nullptr;
    }
    if (pk->legacy_cache == nullptr) {
        pk->legacy_cache = tmp->legacy_data;
        tmp->legacy_data = nullptr;
    }
    ret = pk->legacy_cache;
    CRYPTO_THREAD_unlock(pk->lock);
    EVP_PKEY_free(tmp);
    return ret;
}

}  // extern "C"

namespace {

void *legacy_of_type(const EVP_PKEY *pkey, bool (*accept)(int type), int reason)
{
    if (pkey == nullptr || !accept(pkey->type)) {
        ERR_raise(ERR_LIB_EVP, reason);
        return nullptr;
    }
    return evp_pkey_get_legacy_data(const_cast<EVP_PKEY *>(pkey));
}

}  // namespace

extern "C" {

void *evp_pkey_get0_RSA_int(const EVP_PKEY *pkey)
{
    return legacy_of_type(
        pkey, [](int t) { return t == 6 || t == 912; }, EVP_R_EXPECTING_AN_RSA_KEY);
}

void *evp_pkey_get0_DH_int(const EVP_PKEY *pkey)
{
    return legacy_of_type(
        pkey, [](int t) { return t == 28 || t == 920; }, EVP_R_EXPECTING_A_DH_KEY);
}

void *evp_pkey_get0_DSA_int(const EVP_PKEY *pkey)
{
    return legacy_of_type(pkey, [](int t) { return t == 116; }, EVP_R_EXPECTING_A_DSA_KEY);
}

void *evp_pkey_get0_EC_KEY_int(const EVP_PKEY *pkey)
{
    return legacy_of_type(
        pkey, [](int t) { return evp_pkey_ameth_base_id(t) == 408; },
        EVP_R_EXPECTING_AN_EC_KEY);
}

void *evp_pkey_get0_ECX_KEY(const EVP_PKEY *pkey, int type)
{
    if (pkey == nullptr || evp_pkey_ameth_base_id(pkey->type) != type) {
        ERR_raise(ERR_LIB_EVP, EVP_R_EXPECTING_AN_ECX_KEY);
        return nullptr;
    }
    return evp_pkey_get_legacy_data(const_cast<EVP_PKEY *>(pkey));
}

}  // extern "C"
