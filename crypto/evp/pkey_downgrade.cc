// The legacy side of a provider key: the legacy control of a key's
// method, the legacy copy of a provider key (made once and kept), and the
// typed legacy key data.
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

extern "C" {

// Without a keymgmt, the request goes unchanged to the method table: 0 means the key has no
// method, -2 that the method has no control. With one, a single op is emulated: the provider names
// its default digest and the matching NID is stored through arg2, which must point to an int.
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
    // A positive rv is returned unchanged at the end, so one positive answer stays distinct from
    // another. Zero and negative answers leave arg2 unwritten.
    int rv = evp_keymgmt_util_default_digest_name(pkey->keymgmt, pkey->keydata, mdname,
                                                  sizeof(mdname));
    if (rv <= 0)
        return rv;
    TSRN_LIB_CTX *libctx = tsrn_provider_get0_libctx(pkey->keymgmt->prov);
    // Fetching registers the digest's names.
    ERR_set_mark();
    EVP_MD *md = EVP_MD_fetch(libctx, mdname, nullptr);
    // A failed fetch is acceptable because the name tables are tried next, so the errors it queued
    // are dropped.
    ERR_pop_to_mark();
    int nid = 0;
    if (md != nullptr) {
        nid = EVP_MD_get_type(md);
        EVP_MD_free(md);
    }
    // Reached after a failed fetch and also when the fetched digest reports 0. If neither name
    // table knows the digest, the call gives 0.
    if (nid == 0)
        nid = OBJ_sn2nid(mdname);
    if (nid == 0)
        nid = OBJ_ln2nid(mdname);
    if (nid == 0)
        return 0;
    *static_cast<int *>(arg2) = nid;
    return rv;
}

// The provider exports its parameters straight into the legacy method's import. A null *dest
// receives a new key, which the caller owns on success; an existing key is reused and loses its
// old key data even if a later step fails.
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
    // The name is used in error texts alone. A negative type has no NID to look up, so it keeps
    // the provider's name.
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
    // The type must be set first, since this gives the key the ameth whose import_from is needed
    // below.
    if (EVP_PKEY_set_type_by_nid(*dest, type)) {
        const EVP_PKEY_AMETH *ameth = (*dest)->ameth;
        if (ameth->import_from == nullptr) {
            ERR_raise_data(ERR_LIB_EVP, EVP_R_NO_IMPORT_FUNCTION, "key type = %s", keytype);
        } else {
            TSRN_LIB_CTX *libctx = tsrn_provider_get0_libctx(keymgmt->prov);
            EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_pkey(libctx, *dest, nullptr);
            if (pctx == nullptr)
                ERR_raise(ERR_LIB_EVP, ERR_R_EVP_LIB);
            // The export drives import_from as its callback, with pctx as the argument that leads
            // to the destination key. A null pctx skips the export.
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
    // A more specific error may already be queued; this one goes on top of it.
    ERR_raise_data(ERR_LIB_EVP, EVP_R_KEYMGMT_EXPORT_FAILURE, "key type = %s", keytype);
    if (created) {
        EVP_PKEY_free(*dest);
        *dest = nullptr;
    }
    return 0;
}

// The key keeps ownership of the returned pointer, so callers must not free it. Null means no key
// data, a failed lock or a failed conversion.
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
    // No lock is held while converting, so two threads may each build a copy. The second look at
    // legacy_cache, under the write lock, decides which one is kept.
    if (!evp_pkey_copy_downgraded(&tmp, pk))
        return nullptr;
    if (!CRYPTO_THREAD_write_lock(pk->lock)) {
        EVP_PKEY_free(tmp);
        return nullptr;
    }
    // Clearing tmp's pointer moves ownership to pk; otherwise freeing tmp would destroy the cached
    // data. A thread that arrives second finds the cache filled, lets its own copy go with tmp and
    // returns the first thread's pointer.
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

// The type is tested before any conversion, so a mismatch leaves the cache alone.
void *legacy_of_type(const EVP_PKEY *pkey, bool (*accept)(int type), int reason)
{
    if (pkey == nullptr || !accept(pkey->type)) {
        ERR_raise(ERR_LIB_EVP, reason);
        return nullptr;
    }
    // The cast is needed because the lookup takes the key's lock and may fill its cache.
    return evp_pkey_get_legacy_data(const_cast<EVP_PKEY *>(pkey));
}

}  // namespace

extern "C" {

void *evp_pkey_get0_RSA_int(const EVP_PKEY *pkey)
{
    return legacy_of_type(
        pkey, [](int t) { return t == EVP_PKEY_RSA || t == EVP_PKEY_RSA_PSS; }, EVP_R_EXPECTING_AN_RSA_KEY);
}

void *evp_pkey_get0_DH_int(const EVP_PKEY *pkey)
{
    return legacy_of_type(
        pkey, [](int t) { return t == EVP_PKEY_DH || t == EVP_PKEY_DHX; }, EVP_R_EXPECTING_A_DH_KEY);
}

void *evp_pkey_get0_DSA_int(const EVP_PKEY *pkey)
{
    return legacy_of_type(pkey, [](int t) { return t == EVP_PKEY_DSA; }, EVP_R_EXPECTING_A_DSA_KEY);
}

// Comparing the base id lets a type that is an alias of EC pass as well.
void *evp_pkey_get0_EC_KEY_int(const EVP_PKEY *pkey)
{
    return legacy_of_type(
        pkey, [](int t) { return evp_pkey_ameth_base_id(t) == EVP_PKEY_EC; },
        EVP_R_EXPECTING_AN_EC_KEY);
}

// The wanted type is a run-time argument, which the plain function pointer of legacy_of_type
// cannot capture, so the test is written out here.
void *evp_pkey_get0_ECX_KEY(const EVP_PKEY *pkey, int type)
{
    if (pkey == nullptr || evp_pkey_ameth_base_id(pkey->type) != type) {
        ERR_raise(ERR_LIB_EVP, EVP_R_EXPECTING_AN_ECX_KEY);
        return nullptr;
    }
    return evp_pkey_get_legacy_data(const_cast<EVP_PKEY *>(pkey));
}

}  // extern "C"
