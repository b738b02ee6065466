/* Signature algorithm cross reference: signature number to digest and key
 * numbers, built-in rows and rows registered at run time. */
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/stack.h>

#include "crypto/asn1.h"
#include "internal/obj_nids.h"

namespace {

/* Sorted by signature number. */
constexpr OBJ_SIGID_TRIPLE sigoid_srt[] = {
    {NID_RSA_MD2, NID_MD2, NID_rsaEncryption},
    {NID_RSA_MD5, NID_MD5, NID_rsaEncryption},
    {NID_RSA_SHA, NID_SHA, NID_rsaEncryption},
    {NID_RSA_SHA1, NID_SHA1, NID_rsaEncryption},
    {NID_DSA_SHA, NID_SHA, NID_DSA},
    {NID_DSA_SHA1_old, NID_SHA1, NID_DSA_old},
    {NID_RSA_MDC2, NID_MDC2, NID_rsaEncryption},
    {NID_RSA_NP_MD5, NID_MD5, NID_RSA},
    {NID_DSA_SHA1, NID_SHA1, NID_DSA},
    {NID_RSA_SHA1_2, NID_SHA1, NID_RSA},
    {NID_RSA_RIPEMD160, NID_RIPEMD160, NID_rsaEncryption},
    {NID_RSA_MD4, NID_MD4, NID_rsaEncryption},
    {NID_ecdsa_with_SHA1, NID_SHA1, NID_id_ecPublicKey},
    {NID_RSA_SHA256, NID_SHA256, NID_rsaEncryption},
    {NID_RSA_SHA384, NID_SHA384, NID_rsaEncryption},
    {NID_RSA_SHA512, NID_SHA512, NID_rsaEncryption},
    {NID_RSA_SHA224, NID_SHA224, NID_rsaEncryption},
    {NID_ecdsa_with_Recommended, NID_undef, NID_id_ecPublicKey},
    {NID_ecdsa_with_Specified, NID_undef, NID_id_ecPublicKey},
    {NID_ecdsa_with_SHA224, NID_SHA224, NID_id_ecPublicKey},
    {NID_ecdsa_with_SHA256, NID_SHA256, NID_id_ecPublicKey},
    {NID_ecdsa_with_SHA384, NID_SHA384, NID_id_ecPublicKey},
    {NID_ecdsa_with_SHA512, NID_SHA512, NID_id_ecPublicKey},
    {NID_dsa_with_SHA224, NID_SHA224, NID_DSA},
    {NID_dsa_with_SHA256, NID_SHA256, NID_DSA},
    {NID_id_GostR3411_94_with_GostR3410_2001, NID_md_gost94, NID_gost2001},
    {NID_id_GostR3411_94_with_GostR3410_94, NID_md_gost94, NID_gost94},
    {NID_id_GostR3411_94_with_GostR3410_94_cc, NID_md_gost94, NID_gost94cc},
    {NID_id_GostR3411_94_with_GostR3410_2001_cc, NID_md_gost94, NID_gost2001cc},
    {NID_RSASSA_PSS, NID_undef, NID_RSASSA_PSS},
    {NID_dhSinglePass_stdDH_sha1kdf_scheme, NID_SHA1, NID_dh_std_kdf},
    {NID_dhSinglePass_stdDH_sha224kdf_scheme, NID_SHA224, NID_dh_std_kdf},
    {NID_dhSinglePass_stdDH_sha256kdf_scheme, NID_SHA256, NID_dh_std_kdf},
    {NID_dhSinglePass_stdDH_sha384kdf_scheme, NID_SHA384, NID_dh_std_kdf},
    {NID_dhSinglePass_stdDH_sha512kdf_scheme, NID_SHA512, NID_dh_std_kdf},
    {NID_dhSinglePass_cofactorDH_sha1kdf_scheme, NID_SHA1, NID_dh_cofactor_kdf},
    {NID_dhSinglePass_cofactorDH_sha224kdf_scheme, NID_SHA224, NID_dh_cofactor_kdf},
    {NID_dhSinglePass_cofactorDH_sha256kdf_scheme, NID_SHA256, NID_dh_cofactor_kdf},
    {NID_dhSinglePass_cofactorDH_sha384kdf_scheme, NID_SHA384, NID_dh_cofactor_kdf},
    {NID_dhSinglePass_cofactorDH_sha512kdf_scheme, NID_SHA512, NID_dh_cofactor_kdf},
    {NID_id_tc26_signwithdigest_gost3410_2012_256, NID_md_gost12_256, NID_gost2012_256},
    {NID_id_tc26_signwithdigest_gost3410_2012_512, NID_md_gost12_512, NID_gost2012_512},
    {NID_ED25519, NID_undef, NID_ED25519},
    {NID_ED448, NID_undef, NID_ED448},
    {NID_id_dsa_with_sha384, NID_SHA384, NID_DSA},
    {NID_id_dsa_with_sha512, NID_SHA512, NID_DSA},
    {NID_id_ecdsa_with_sha3_224, NID_SHA3_224, NID_id_ecPublicKey},
    {NID_id_ecdsa_with_sha3_256, NID_SHA3_256, NID_id_ecPublicKey},
    {NID_id_ecdsa_with_sha3_384, NID_SHA3_384, NID_id_ecPublicKey},
    {NID_id_ecdsa_with_sha3_512, NID_SHA3_512, NID_id_ecPublicKey},
    {NID_id_rsassa_pkcs1_v1_5_with_sha3_224, NID_SHA3_224, NID_rsaEncryption},
    {NID_id_rsassa_pkcs1_v1_5_with_sha3_256, NID_SHA3_256, NID_rsaEncryption},
    {NID_id_rsassa_pkcs1_v1_5_with_sha3_384, NID_SHA3_384, NID_rsaEncryption},
    {NID_id_rsassa_pkcs1_v1_5_with_sha3_512, NID_SHA3_512, NID_rsaEncryption},
    {NID_RSA_SHA512_224, NID_SHA512_224, NID_rsaEncryption},
    {NID_RSA_SHA512_256, NID_SHA512_256, NID_rsaEncryption},
    {NID_SM2_SM3, NID_SM3, NID_SM2},
    {NID_id_ml_dsa_44, NID_undef, NID_id_ml_dsa_44},
    {NID_id_ml_dsa_65, NID_undef, NID_id_ml_dsa_65},
    {NID_id_ml_dsa_87, NID_undef, NID_id_ml_dsa_87},
    {NID_id_slh_dsa_sha2_128s, NID_undef, NID_id_slh_dsa_sha2_128s},
    {NID_id_slh_dsa_sha2_128f, NID_undef, NID_id_slh_dsa_sha2_128f},
    {NID_id_slh_dsa_sha2_192s, NID_undef, NID_id_slh_dsa_sha2_192s},
    {NID_id_slh_dsa_sha2_192f, NID_undef, NID_id_slh_dsa_sha2_192f},
    {NID_id_slh_dsa_sha2_256s, NID_undef, NID_id_slh_dsa_sha2_256s},
    {NID_id_slh_dsa_sha2_256f, NID_undef, NID_id_slh_dsa_sha2_256f},
    {NID_id_slh_dsa_shake_128s, NID_undef, NID_id_slh_dsa_shake_128s},
    {NID_id_slh_dsa_shake_128f, NID_undef, NID_id_slh_dsa_shake_128f},
    {NID_id_slh_dsa_shake_192s, NID_undef, NID_id_slh_dsa_shake_192s},
    {NID_id_slh_dsa_shake_192f, NID_undef, NID_id_slh_dsa_shake_192f},
    {NID_id_slh_dsa_shake_256s, NID_undef, NID_id_slh_dsa_shake_256s},
    {NID_id_slh_dsa_shake_256f, NID_undef, NID_id_slh_dsa_shake_256f},
};
// The row count is pinned, so a row added or lost by accident stops the build. A deliberate change
// to the table has to change 72 as well.
static_assert(sizeof(sigoid_srt) / sizeof(sigoid_srt[0]) == 72);

// Compares each row with the one before it at compile time. The test is strict, so a repeated
// signature number fails just as a misplaced one does, and a search can match at most one built-in
// row.
constexpr bool sorted_by_signature()
{
    for (size_t i = 1; i < sizeof(sigoid_srt) / sizeof(sigoid_srt[0]); i++)
        if (sigoid_srt[i - 1].signature_nid >= sigoid_srt[i].signature_nid)
            return false;
    return true;
}
static_assert(sorted_by_signature(), "the built-in rows are searched by bisection");

// Holds the rows registered at run time and owns them. It stays null until the first registration
// that needs it, so readers test it before searching. Access is guarded by sig_lock.
TESSARN_STACK *sig_app = nullptr;   /* by signature number */
// Holds the same row pointers as sig_app, in another order. It doesn't own them, so a row must not
// be freed through this list as well.
TESSARN_STACK *sigx_app = nullptr;  /* by digest, then key */
CRYPTO_RWLOCK *sig_lock = nullptr;
CRYPTO_ONCE sig_init = CRYPTO_ONCE_STATIC_INIT;

// A run-once callback has no return value, so a failed allocation shows only as a null sig_lock,
// which obj_sig_init tests.
void do_sig_init()
{
    sig_lock = CRYPTO_THREAD_lock_new();
}

// Must succeed before sig_lock is used. The callback runs a single time, so if the lock could not
// be created then, later calls also return false instead of trying again.
bool obj_sig_init()
{
    return CRYPTO_THREAD_run_once(&sig_init, do_sig_init) && sig_lock != nullptr;
}

// Only the signature number is compared, which lets a search key leave digest and key at 0. The
// sign of the difference gives the order: 5 against 8 yields -3, so the first sorts earlier.
int sig_cmp(const void *a, const void *b)
{
    return static_cast<const OBJ_SIGID_TRIPLE *>(a)->signature_nid
           - static_cast<const OBJ_SIGID_TRIPLE *>(b)->signature_nid;
}

/* Stack comparators receive pointers to the stored element pointers. */
int sig_sk_cmp(const void *a, const void *b)
{
    return sig_cmp(*static_cast<const OBJ_SIGID_TRIPLE *const *>(a),
                   *static_cast<const OBJ_SIGID_TRIPLE *const *>(b));
}

int sigx_sk_cmp(const void *a, const void *b)
{
    const OBJ_SIGID_TRIPLE *x = *static_cast<const OBJ_SIGID_TRIPLE *const *>(a);
    const OBJ_SIGID_TRIPLE *y = *static_cast<const OBJ_SIGID_TRIPLE *const *>(b);
    int ret = x->digest_nid - y->digest_nid;
    if (ret != 0 && y->digest_nid != 0)
        return ret;
    return x->key_nid - y->key_nid;
}

// Searches the built-in rows, then the registered ones. It takes no lock itself but reads sig_app,
// so the caller must hold sig_lock for reading or writing. The outputs are written only on a hit,
// and either pointer may be null.
bool lookup_sig(int signid, int *pdig_nid, int *ppkey_nid)
{
    OBJ_SIGID_TRIPLE tmp{signid, 0, 0};
    const OBJ_SIGID_TRIPLE *rv = static_cast<const OBJ_SIGID_TRIPLE *>(OBJ_bsearch_table(
        &tmp, sigoid_srt, (int)(sizeof(sigoid_srt) / sizeof(sigoid_srt[0])),
        sizeof(sigoid_srt[0]), sig_cmp));
    // The registered list is consulted only after the table has missed, so a built-in row takes
    // precedence.
    if (rv == nullptr && sig_app != nullptr) {
        int idx = TESSARN_sk_find(sig_app, &tmp);
        if (idx >= 0)
            rv = static_cast<const OBJ_SIGID_TRIPLE *>(TESSARN_sk_value(sig_app, idx));
    }
    if (rv == nullptr)
        return false;
    if (pdig_nid != nullptr)
        *pdig_nid = rv->digest_nid;
    if (ppkey_nid != nullptr)
        *ppkey_nid = rv->key_nid;
    return true;
}

}  // namespace

extern "C" {

// Maps a signature number to its digest and key, returning 1 on a hit and 0 on a miss or a lock
// failure, with the outputs then left unchanged. Pass lock as 0 only when the calling thread
// already holds sig_lock, as OBJ_add_sigid does.
int tsrn_obj_find_sigid_algs(int signid, int *pdig_nid, int *ppkey_nid, int lock)
{
    if (signid == NID_undef)
        return 0;
    // The built-in table is constant, so it is searched before any lock is created or taken.
    // Built-in algorithms therefore resolve even if the lock cannot be set up.
    OBJ_SIGID_TRIPLE tmp{signid, 0, 0};
    const OBJ_SIGID_TRIPLE *rv = static_cast<const OBJ_SIGID_TRIPLE *>(OBJ_bsearch_table(
        &tmp, sigoid_srt, (int)(sizeof(sigoid_srt) / sizeof(sigoid_srt[0])),
        sizeof(sigoid_srt[0]), sig_cmp));
    if (rv != nullptr) {
        if (pdig_nid != nullptr)
            *pdig_nid = rv->digest_nid;
        if (ppkey_nid != nullptr)
            *ppkey_nid = rv->key_nid;
        return 1;
    }
    if (!obj_sig_init())
        return 0;
    // Taking the read lock while the same thread holds the write lock could block forever, hence
    // the switch.
    if (lock && !CRYPTO_THREAD_read_lock(sig_lock)) {
        ERR_raise(ERR_LIB_OBJ, ERR_R_UNABLE_TO_GET_READ_LOCK);
        return 0;
    }
    // The numbers are copied out while the lock is held, so no row pointer is used after the
    // unlock.
    bool found = lookup_sig(signid, pdig_nid, ppkey_nid);
    if (lock)
        CRYPTO_THREAD_unlock(sig_lock);
    return found ? 1 : 0;
}

int OBJ_find_sigid_algs(int signid, int *pdig_nid, int *ppkey_nid)
{
    return tsrn_obj_find_sigid_algs(signid, pdig_nid, ppkey_nid, 1);
}

// Goes the other way, from digest and key to a signature number. The table is ordered by signature
// number, which doesn't help here, so it is scanned from the start and the first match wins.
// NID_undef with NID_id_ecPublicKey fits two rows and gives NID_ecdsa_with_Recommended, the
// earlier one. A null psignid just asks whether a match exists.
int OBJ_find_sigid_by_algs(int *psignid, int dig_nid, int pkey_nid)
{
    for (const OBJ_SIGID_TRIPLE &t : sigoid_srt) {
        if (t.digest_nid == dig_nid && t.key_nid == pkey_nid) {
            if (psignid != nullptr)
                *psignid = t.signature_nid;
            return 1;
        }
    }
    if (!obj_sig_init())
        return 0;
    if (!CRYPTO_THREAD_read_lock(sig_lock)) {
        ERR_raise(ERR_LIB_OBJ, ERR_R_UNABLE_TO_GET_READ_LOCK);
        return 0;
    }
    int ret = 0;
    if (sigx_app != nullptr) {
        // The signature number is what is being sought, so it is left at 0; sigx_sk_cmp doesn't
        // read it.
        OBJ_SIGID_TRIPLE tmp{0, dig_nid, pkey_nid};
        int idx = TESSARN_sk_find(sigx_app, &tmp);
        if (idx >= 0) {
            const OBJ_SIGID_TRIPLE *t =
                static_cast<const OBJ_SIGID_TRIPLE *>(TESSARN_sk_value(sigx_app, idx));
            // sigx_sk_cmp can return 0 for two rows with equal keys when the second has digest 0,
            // whatever the digest of the first. Both numbers are therefore compared again before
            // the row counts as a match.
            if (t->digest_nid == dig_nid && t->key_nid == pkey_nid) {
                if (psignid != nullptr)
                    *psignid = t->signature_nid;
                ret = 1;
            }
        }
    }
    CRYPTO_THREAD_unlock(sig_lock);
    return ret;
}

// Registers a row at run time. The digest may be NID_undef, for algorithms that name no separate
// digest, but the signature and key must be set. Repeating a known triple returns 1 without
// storing anything.
int OBJ_add_sigid(int signid, int dig_id, int pkey_id)
{
    if (signid == NID_undef || pkey_id == NID_undef)
        return 0;
    if (!obj_sig_init())
        return 0;
    // Until sig_app has accepted the row, this function owns it, and each early exit has to free
    // it.
    OBJ_SIGID_TRIPLE *ntr = static_cast<OBJ_SIGID_TRIPLE *>(TSRN_malloc(sizeof(*ntr)));
    if (ntr == nullptr)
        return 0;
    ntr->signature_nid = signid;
    ntr->digest_nid = dig_id;
    ntr->key_nid = pkey_id;
    if (!CRYPTO_THREAD_write_lock(sig_lock)) {
        ERR_raise(ERR_LIB_OBJ, ERR_R_UNABLE_TO_GET_WRITE_LOCK);
        TSRN_free(ntr);
        return 0;
    }
    int ret = 0;
    // These are declared ahead of the first goto because C++ rejects a jump that skips an
    // initialised variable.
    int dnid = NID_undef, pnid = NID_undef;
    // The write lock is already held, so the look-up is told not to lock. It covers the built-in
    // rows too, so they cannot be redefined: NID_RSA_SHA256 with NID_SHA256 and NID_rsaEncryption
    // returns 1, but with NID_SHA1 as digest it returns 0.
    if (tsrn_obj_find_sigid_algs(signid, &dnid, &pnid, 0)) {
        ret = dnid == dig_id && pnid == pkey_id;
        TSRN_free(ntr);
        goto out;
    }
    // The lists are created on first need. If the second cannot be created, the first stays behind
    // empty and is used by the next registration.
    if (sig_app == nullptr && (sig_app = TESSARN_sk_new(sig_sk_cmp)) == nullptr) {
        TSRN_free(ntr);
        goto out;
    }
    if (sigx_app == nullptr && (sigx_app = TESSARN_sk_new(sigx_sk_cmp)) == nullptr) {
        TSRN_free(ntr);
        goto out;
    }
    // Once this push succeeds the row belongs to sig_app, so the paths below no longer free it.
    if (!TESSARN_sk_push(sig_app, ntr)) {
        TSRN_free(ntr);
        goto out;
    }
    // Both lists are sorted here, under the write lock, so that look-ups,
    // which share the lock, only search them.
    TESSARN_sk_sort(sig_app);
    if (!TESSARN_sk_push(sigx_app, ntr))
        goto out; /* stays owned by the signature list */
    TESSARN_sk_sort(sigx_app);
    ret = 1;
out:
    CRYPTO_THREAD_unlock(sig_lock);
    return ret;
}

}  // extern "C"
