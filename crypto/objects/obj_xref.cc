/* Signature algorithm cross reference: signature number to digest and key
 * numbers, built-in rows and rows registered at run time. */
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/stack.h>

#include "crypto/asn1.h"

namespace {

/* Sorted by signature number. */
constexpr OBJ_SIGID_TRIPLE sigoid_srt[] = {
    {7, 3, 6},       {8, 4, 6},       {42, 41, 6},     {65, 64, 6},     {66, 41, 116},
    {70, 64, 67},    {96, 95, 6},     {104, 4, 19},    {113, 64, 116},  {115, 64, 19},
    {119, 117, 6},   {396, 257, 6},   {416, 64, 408},  {668, 672, 6},   {669, 673, 6},
    {670, 674, 6},   {671, 675, 6},   {791, 0, 408},   {792, 0, 408},   {793, 675, 408},
    {794, 672, 408}, {795, 673, 408}, {796, 674, 408}, {802, 675, 116}, {803, 672, 116},
    {807, 809, 811}, {808, 809, 812}, {852, 809, 850}, {853, 809, 851}, {912, 0, 912},
    {936, 64, 946},  {937, 675, 946}, {938, 672, 946}, {939, 673, 946}, {940, 674, 946},
    {941, 64, 947},  {942, 675, 947}, {943, 672, 947}, {944, 673, 947}, {945, 674, 947},
    {985, 982, 979}, {986, 983, 980}, {1087, 0, 1087}, {1088, 0, 1088}, {1106, 673, 116},
    {1107, 674, 116}, {1112, 1096, 408}, {1113, 1097, 408}, {1114, 1098, 408},
    {1115, 1099, 408}, {1116, 1096, 6}, {1117, 1097, 6}, {1118, 1098, 6}, {1119, 1099, 6},
    {1145, 1094, 6}, {1146, 1095, 6}, {1204, 1143, 1172}, {1457, 0, 1457}, {1458, 0, 1458},
    {1459, 0, 1459}, {1460, 0, 1460}, {1461, 0, 1461}, {1462, 0, 1462}, {1463, 0, 1463},
    {1464, 0, 1464}, {1465, 0, 1465}, {1466, 0, 1466}, {1467, 0, 1467}, {1468, 0, 1468},
    {1469, 0, 1469}, {1470, 0, 1470}, {1471, 0, 1471},
};
static_assert(sizeof(sigoid_srt) / sizeof(sigoid_srt[0]) == 72);

TESSARN_STACK *sig_app = nullptr;   /* by signature number */
TESSARN_STACK *sigx_app = nullptr;  /* by digest, then key */
CRYPTO_RWLOCK *sig_lock = nullptr;
CRYPTO_ONCE sig_init = CRYPTO_ONCE_STATIC_INIT;

void do_sig_init()
{
    sig_lock = CRYPTO_THREAD_lock_new();
}

bool obj_sig_init()
{
    return CRYPTO_THREAD_run_once(&sig_init, do_sig_init) && sig_lock != nullptr;
}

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

bool lookup_sig(int signid, int *pdig_nid, int *ppkey_nid)
{
    OBJ_SIGID_TRIPLE tmp{signid, 0, 0};
    const OBJ_SIGID_TRIPLE *rv = static_cast<const OBJ_SIGID_TRIPLE *>(OBJ_bsearch_table(
        &tmp, sigoid_srt, (int)(sizeof(sigoid_srt) / sizeof(sigoid_srt[0])),
        sizeof(sigoid_srt[0]), sig_cmp));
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

int tsrn_obj_find_sigid_algs(int signid, int *pdig_nid, int *ppkey_nid, int lock)
{
    if (signid == NID_undef)
        return 0;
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
    if (lock && !CRYPTO_THREAD_read_lock(sig_lock)) {
        ERR_raise(ERR_LIB_OBJ, ERR_R_UNABLE_TO_GET_READ_LOCK);
        return 0;
    }
    bool found = lookup_sig(signid, pdig_nid, ppkey_nid);
    if (lock)
        CRYPTO_THREAD_unlock(sig_lock);
    return found ? 1 : 0;
}

int OBJ_find_sigid_algs(int signid, int *pdig_nid, int *ppkey_nid)
{
    return tsrn_obj_find_sigid_algs(signid, pdig_nid, ppkey_nid, 1);
}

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
        OBJ_SIGID_TRIPLE tmp{0, dig_nid, pkey_nid};
        int idx = TESSARN_sk_find(sigx_app, &tmp);
        if (idx >= 0) {
            const OBJ_SIGID_TRIPLE *t =
                static_cast<const OBJ_SIGID_TRIPLE *>(TESSARN_sk_value(sigx_app, idx));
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

int OBJ_add_sigid(int signid, int dig_id, int pkey_id)
{
    if (signid == NID_undef || pkey_id == NID_undef)
        return 0;
    if (!obj_sig_init())
        return 0;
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
    int dnid = NID_undef, pnid = NID_undef;
    if (tsrn_obj_find_sigid_algs(signid, &dnid, &pnid, 0)) {
        ret = dnid == dig_id && pnid == pkey_id;
        TSRN_free(ntr);
        goto out;
    }
    if (sig_app == nullptr && (sig_app = TESSARN_sk_new(sig_sk_cmp)) == nullptr) {
        TSRN_free(ntr);
        goto out;
    }
    if (sigx_app == nullptr && (sigx_app = TESSARN_sk_new(sigx_sk_cmp)) == nullptr) {
        TSRN_free(ntr);
        goto out;
    }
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
