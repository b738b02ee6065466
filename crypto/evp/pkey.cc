// The key object: life cycle, type setting, information and raw keys. Its
// parameters are in pkey_params.cc, comparison and parameter copying in
// pkey_compare.cc, the legacy copy of a provider key in pkey_downgrade.cc.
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
#include "internal/refcount.h"

namespace {

// Pairs a key type name with its type number. The table of these is searched in both directions,
// by alias_nid from the name and by evp_pkey_type_to_name from the number.
struct TypeAlias {
    const char *name;
    int nid;
};

// Order matters where a number occurs twice: a search by number returns the first entry, so 920
// gives "X9.42 DH" and not "DHX", while both names give 920.
constexpr TypeAlias type_aliases[] = {
    {"RSA", 6},      {"RSA-PSS", 912}, {"EC", 408},       {"ED25519", 1087},
    {"ED448", 1088}, {"X25519", 1034}, {"X448", 1035},    {"SM2", 1172},
    {"DH", 28},      {"X9.42 DH", 920}, {"DHX", 920},     {"DSA", 116},
};

// Ignores letter case, so "rsa-pss" gives 912. A result of 0 means only that the table lacks the
// name; callers then try the object names.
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
        // Old key data goes before the new type is looked up, so a call that fails below still
        // leaves the key without its former data.
        free_it = pkey->legacy_data != nullptr || pkey->keydata != nullptr;
        if (free_it)
            evp_pkey_free_key_data(pkey);
        // Reached with a nonzero type only if nothing was freed above, since
        // evp_pkey_free_key_data sets the type to 0.
        if (pkey->type != 0 && type == pkey->save_type && pkey->ameth != nullptr)
            return 1;
    }
    // A name takes precedence over the number. With neither a name, a number nor a key manager,
    // the call ends in the error below.
    if (str != nullptr) {
        ameth = evp_pkey_ameth_by_name(str, len);
    } else if (type != 0) {
        ameth = evp_pkey_ameth_by_nid(type);
    }
    if (keymgmt == nullptr && ameth == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_UNSUPPORTED_ALGORITHM);
        return 0;
    }
    // A null key makes the call a mere test of whether the type is known, so it must return before
    // a reference is taken or a field is written.
    if (pkey == nullptr)
        return 1;
    if (keymgmt != nullptr && !EVP_KEYMGMT_up_ref(keymgmt)) {
        ERR_raise(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    pkey->save_type = type;
    pkey->type = type;
    pkey->ameth = ameth;
    // A type set by name arrives with number 0, so the number comes from the method found: type
    // becomes its pkey_id while save_type stays 0.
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

// Carries the result of a walk over a key manager's names: the first method found, and whether a
// later name led to a different one.
struct FindAmethArg {
    const EVP_PKEY_AMETH *found;
    int conflict;
};

// Called once for each name. Names without a legacy method are skipped, and several names for the
// same method are no conflict, because the method pointers are compared.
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
    // One 64-bit word holds the whole answer: the name count in the upper 32 bits, "known" in bit
    // 31, "conflict" in bit 30 and the type plus 1 below. With count 5 and type 6 the low part is
    // 7, and with no method (-1) it is 0.
    constexpr uint64_t kKnown = uint64_t{1} << 31, kConflict = uint64_t{1} << 30;
    TSRN_NAMEMAP *namemap = keymgmt->prov == nullptr
                                ? nullptr
                                : tsrn_namemap_for_ctx(tsrn_provider_get0_libctx(keymgmt->prov));
    // Read before the walk: a name added meanwhile makes the next call walk
    // again.
    const uint64_t added = namemap == nullptr ? 0 : tsrn_namemap_names_added(namemap);
    // Threads may share a key manager, so the word is read and written atomically. Count and
    // answer sit in the same word and cannot be seen out of step; threads that race here each do
    // the walk.
    std::atomic_ref<uint64_t> memo(keymgmt->ameth_memo);
    uint64_t m = memo.load(std::memory_order_acquire);
    // A zeroed word lacks the "known" bit and so forces a walk. A count too large for 32 bits
    // never matches, which costs a walk on each call but gives no stale answer.
    if ((m & kKnown) == 0 || (m >> 32) != added) {
        FindAmethArg a{nullptr, 0};
        EVP_KEYMGMT_names_do_all(keymgmt, find_ameth, &a);
        const int id = a.found != nullptr ? a.found->pkey_id : -1;
        m = (added << 32) | kKnown | (a.conflict ? kConflict : 0)
            | (static_cast<uint64_t>(id + 1) & (kConflict - 1));
        // Without a name map there is no count that would reveal new names, so the answer is not
        // kept.
        if (namemap != nullptr)
            memo.store(m, std::memory_order_release);
    }
    // On a conflict *type is left unwritten, so callers must test the return value first.
    if ((m & kConflict) != 0)
        return 0;
    *type = static_cast<int>(m & (kConflict - 1)) - 1;
    return 1;
}

// Shared by the bits, security bits and size getters. A legacy method that fills the slot
// overrides the cached value; a provided key has no legacy method set and uses the cache. A null
// key, or a result of 0 or less, raises the given reason and returns 0.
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

// A key is legacy, provided or, when fresh from EVP_PKEY_new, neither. Testing the type alone is
// not enough, because a provided key has a nonzero type too, -1 if no legacy method matches.
int evp_pkey_is_legacy(const EVP_PKEY *pk)
{
    return pk->type != 0 && pk->keymgmt == nullptr;
}

int evp_pkey_is_provided(const EVP_PKEY *pk)
{
    return pk->keymgmt != nullptr;
}

// Having a type does not imply having data: the type setters install a type with no key behind it.
int evp_pkey_has_key_data(const EVP_PKEY *pk)
{
    return pk->legacy_data != nullptr || pk->keydata != nullptr;
}

// The memory is zeroed, so the new key has type 0, no key manager and no data. The caller owns the
// one reference.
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
        // Undone by hand, because EVP_PKEY_free would also release the ex_data, which has not been
        // set up here.
        CRYPTO_THREAD_lock_free(ret->lock);
        TSRN_free(ret);
        return nullptr;
    }
    return ret;
}

// Succeeds only if the raised count exceeds 1, meaning that someone already held a reference.
int EVP_PKEY_up_ref(EVP_PKEY *pkey)
{
    return tsrn_ref_up(&pkey->references) > 1;
}

// Releases up to two legacy objects: the cached copy that goes with a provided key, and the key's
// own legacy data. Both go through pkey_free, which takes the whole key and not the object.
void evp_pkey_free_legacy_data(EVP_PKEY *pk)
{
    // A provided key keeps its method pointer null, so the method must be found again from the
    // type number. The type must therefore still be set when this runs.
    if (pk->ameth == nullptr && pk->legacy_cache != nullptr)
        pk->ameth = evp_pkey_ameth_by_nid(pk->type);
    if (pk->legacy_cache != nullptr) {
        // The cache is released through the legacy method as legacy data.
        void *keep = pk->legacy_data;
        // The cached copy is put in the place of the legacy data for the length of the pkey_free
        // call, and the former pointer is put back afterwards.
        pk->legacy_data = pk->legacy_cache;
        pk->legacy_cache = nullptr;
        if (pk->ameth != nullptr && pk->ameth->pkey_free != nullptr)
            pk->ameth->pkey_free(pk);
        pk->legacy_data = keep;
        // Restores the rule that a provided key has no method set; otherwise get_bits_like would
        // ask the method instead of reading the cache.
        if (pk->keymgmt != nullptr)
            pk->ameth = nullptr;
    }
    if (pk->ameth != nullptr && pk->legacy_data != nullptr) {
        if (pk->ameth->pkey_free != nullptr)
            pk->ameth->pkey_free(pk);
        pk->legacy_data = nullptr;
    }
}

// Empties the key but keeps the object, its lock and its ex_data, so a new type can be set
// afterwards. The order is fixed: the legacy release reads both the key manager and the type, so
// these are cleared after it.
void evp_pkey_free_key_data(EVP_PKEY *pk)
{
    evp_keymgmt_util_clear_cache(pk);
    evp_pkey_free_legacy_data(pk);
    if (pk->keymgmt != nullptr) {
        // The key data can be freed only through its manager, so this comes before the key's
        // reference to the manager is dropped.
        evp_keymgmt_free_data(pk->keymgmt, pk->keydata);
        EVP_KEYMGMT_free(pk->keymgmt);
        pk->keymgmt = nullptr;
        pk->keydata = nullptr;
    }
    pk->type = 0;
}

// Only the call that drops the last reference tears the key down; earlier ones just lower the
// count.
void EVP_PKEY_free(EVP_PKEY *pkey)
{
    if (pkey == nullptr)
        return;
    if (tsrn_ref_down(&pkey->references) > 0)
        return;
    evp_pkey_free_key_data(pkey);
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_EVP_PKEY, pkey, &pkey->ex_data);
    CRYPTO_THREAD_lock_free(pkey->lock);
    TSRN_free(pkey);
}

// Copies by kind of key: a legacy key through its method's copy, a provided one through its key
// manager. A key with no type skips both, and just its ex_data is copied into the new object.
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
            // A key with a type but no data needs no copy function: setting the same type on the
            // duplicate is enough.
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
    // The duplicate holds one reference, so this also releases whatever was copied before the
    // failure.
    EVP_PKEY_free(dup);
    return nullptr;
}

int EVP_PKEY_set_type_by_nid(EVP_PKEY *pkey, int type)
{
    return pkey_set_type(pkey, type, nullptr, -1, nullptr);
}

// A len of -1 stands for a terminated string, as new_raw_key_int passes it. The number 0 makes
// pkey_set_type take the type from the method that the name finds.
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
    // Done before the key is touched, so a key manager whose names match two methods is refused
    // with the key unchanged.
    if (!keymgmt_legacy_type(keymgmt, &found_id)) {
        ERR_raise(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (pkey->type != 0 && pkey->save_type == 0 && pkey->ameth != nullptr)
        return 1;
    if (pkey->legacy_data != nullptr || pkey->keydata != nullptr)
        evp_pkey_free_key_data(pkey);
    // The key holds its own reference to the manager, which evp_pkey_free_key_data gives back; the
    // caller keeps its own.
    if (!EVP_KEYMGMT_up_ref(keymgmt)) {
        ERR_raise(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    pkey->keymgmt = keymgmt;
    pkey->ameth = nullptr;
    pkey->save_type = 0;
    // This is -1 when no legacy method matches. Being nonzero, it still marks the key as having a
    // type.
    pkey->type = found_id;
    return 1;
}

// Sets the type first, which frees old data, and then stores the pointer. Once stored, the object
// is released with the key through the method's pkey_free; if the type cannot be set it is not
// stored and stays with the caller. A null key object returns 0 although the type has been set.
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

// Gives 0 for a null key or one without a type, and -1 for a provided key that matches no legacy
// method.
int EVP_PKEY_get_id(const EVP_PKEY *pkey)
{
    return pkey == nullptr ? 0 : pkey->type;
}

int EVP_PKEY_get_base_type(const EVP_PKEY *pkey)
{
    return pkey == nullptr ? 0 : evp_pkey_ameth_base_id(pkey->type);
}

// The cached value is read before get_bits_like runs, so null has to be tested here as well as
// there.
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

// The key must not be null. A key manager's name is preferred; a legacy key takes the name from
// its method, and null means that neither gave one.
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

// Tries the alias table, then short object names, then long ones, and stops at the first nonzero
// type. The base id step turns an object number into the key type it belongs to; 0 means unknown.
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
    // A key manager can have several names, so it decides by itself; type numbers are compared
    // only for legacy keys.
    if (pkey->keymgmt != nullptr)
        return EVP_KEYMGMT_is_a(pkey->keymgmt, name);
    int type = alias_nid(name);
    if (type == 0) {
        type = evp_pkey_ameth_base_id(OBJ_sn2nid(name));
        if (type == 0)
            type = evp_pkey_ameth_base_id(OBJ_ln2nid(name));
    }
    // The test against 0 keeps an unknown name from matching a key that has no type.
    return type != 0 && pkey->type == type;
}

// Returns 1 if the domain parameters are absent. A null key, or a legacy key whose method cannot
// tell, gives 0.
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
        // A failed fetch here is an answer and not an error, so whatever it adds to the queue is
        // removed again.
        ERR_set_mark();
        EVP_SIGNATURE *sig = EVP_SIGNATURE_fetch(
            tsrn_provider_get0_libctx(pkey->keymgmt->prov), name, nullptr);
        ERR_pop_to_mark();
        if (sig == nullptr)
            return 0;
        EVP_SIGNATURE_free(sig);
        return 1;
    }
    // The numbers are those of the alias table: RSA, DSA, RSA-PSS, ED25519 and ED448.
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

// Finds the answer by starting a real signature with the key and digest, then discards the context
// and any errors. The result is that of the init call, or -1 if no context could be made, so
// callers should not treat every nonzero value as yes.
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

// Builds a key from raw bytes, first through a provider and, only if the import cannot be started
// there, through the legacy method. The type name is used when given, the number otherwise. The
// caller owns the returned key; null means failure.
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
        // From here on the provider's result is final, with no legacy attempt after a failed
        // import. The mark is dropped without removing errors, so the caller sees why it failed.
        ERR_clear_last_mark();
        TSRN_PARAM params[2] = {TSRN_PARAM_construct_octet_string(
                                    key_is_priv ? TSRN_PKEY_PARAM_PRIV : TSRN_PKEY_PARAM_PUB,
                                    const_cast<unsigned char *>(key), len),
                                TSRN_PARAM_construct_end()};
        if (EVP_PKEY_fromdata(ctx, &pkey, TSRN_KEYMGMT_SELECT_ALL, params) != 1) {
            ERR_raise(ERR_LIB_EVP, EVP_R_KEY_SETUP_FAILED);
            pkey = nullptr;
        }
        EVP_PKEY_CTX_free(ctx);
        return pkey;
    }
    // Errors from the failed start are removed, since the legacy path may still succeed.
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
        // The method is not null here: without a key manager, pkey_set_type succeeds only if it
        // has one.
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
// Also reached with a null pkey when its allocation failed, which EVP_PKEY_free accepts.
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

}  // extern "C"
