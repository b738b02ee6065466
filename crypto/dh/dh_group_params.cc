// Named groups at the DH key level: recognising a group in arbitrary
// parameters, creating a key for a group and choosing a group by size.
#include <tessarn/err.h>

#include "crypto/bn.h"
#include "crypto/dh.h"

extern "C" {

int DH_group_uid(const DH *dh)
{
    return dh == nullptr ? 0 : dh->params.group_uid;
}

void tsrn_dh_detect_named_group(DH *dh)
{
    if (dh == nullptr)
        return;
    // Cleared before the lookup, so that parameters which match no group do not keep an earlier
    // name.
    dh->params.group_uid = 0;
    const FFC_NAMED_GROUP *group =
        tsrn_ffc_named_group_by_numbers(dh->params.p, dh->params.q, dh->params.g);
    if (group == nullptr)
        return;
    // A match can be found while q is absent. The pointer stored is the group's own number, not a
    // copy, so it must not be modified through this key.
    if (dh->params.q == nullptr)
        dh->params.q = const_cast<BIGNUM *>(group->q);
    dh->params.group_uid = group->uid;
    dh->params.private_bits = group->private_bits;
    dh->dirty_cnt++;
}

int tsrn_dh_named_group_is_safe_prime(const DH *dh)
{
    // Groups 1 to 3 are named but answer 0, so peer_acceptable still runs its subgroup test for
    // them.
    return dh != nullptr && dh->params.group_uid > 3;
}

DH *tsrn_dh_new_by_nid_ex(TSRN_LIB_CTX *libctx, int uid)
{
    const FFC_NAMED_GROUP *group = tsrn_ffc_named_group_by_uid(uid);
    if (group == nullptr) {
        ERR_raise(ERR_LIB_DH, DH_R_INVALID_PARAMETER_NID);
        return nullptr;
    }
    DH *dh = tsrn_dh_create_in_libctx(libctx);
    if (dh == nullptr)
        return nullptr;
    tsrn_ffc_named_group_apply(&dh->params, group);
    dh->params.group_uid = uid;
    dh->dirty_cnt++;
    return dh;
}

// Only exact sizes match: 3072 gives 1127, while 3071 gives 0, the value that group_uid holds when
// there is no group.
int tsrn_dh_group_uid_for_size(int bits)
{
    switch (bits) {
    case 2048:
        return 1126;
    case 3072:
        return 1127;
    case 4096:
        return 1128;
    case 6144:
        return 1129;
    case 8192:
        return 1130;
    default:
        return 0;
    }
}

}  // extern "C"
