// Comparison of keys and copying of domain parameters from one key to
// another.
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

// Decides whether two keys match and gives one key the domain parameters of another, for keys held
// by a provider key manager, legacy keys held by an ameth record, or one of each. A mixed pair is
// first brought to common ground: the comparison exports one key to the other side's manager,
// while the copy may turn a managed source into a temporary legacy key. The copy then either
// writes parameters into a target that lacks them or compares them with those already there. The
// comparison answers -1 for different key types and -2 when it has no means to compare; other
// values come from the matchers it calls.
int evp_pkey_compare_selected(const EVP_PKEY *a, const EVP_PKEY *b, int selection)
{
    auto *pa = const_cast<EVP_PKEY *>(a);
    auto *pb = const_cast<EVP_PKEY *>(b);
    // Two managed keys go to the key manager layer and two unmanaged ones get -2, so from the
    // legacy checks on exactly one side has a key manager.
    if (a->keymgmt != nullptr && b->keymgmt != nullptr)
        return evp_keymgmt_util_match(pa, pb, selection);
    if (a->keymgmt == nullptr && b->keymgmt == nullptr)
        return -2;
    // The legacy type is checked by name against the other side's manager first, so a mismatch
    // ends with -1 and no export is tried.
    if (evp_pkey_is_legacy(a) && !EVP_KEYMGMT_is_a(b->keymgmt, OBJ_nid2sn(a->type)))
        return -1;
    if (evp_pkey_is_legacy(b) && !EVP_KEYMGMT_is_a(a->keymgmt, OBJ_nid2sn(b->type)))
        return -1;
    if (b->keymgmt != nullptr && b->keymgmt->match != nullptr) {
        // The export works on a local copy of the pointer because it may change it; b's own field
        // must stay as it is. A null result falls through to the next attempt.
        EVP_KEYMGMT *km = b->keymgmt;
        void *ad = evp_pkey_export_to_keymgmt(a, nullptr, &km, nullptr);
        if (km != b->keymgmt)
            EVP_KEYMGMT_free(km);
        if (ad != nullptr)
            return b->keymgmt->match(ad, b->keydata, selection);
    }
    // Mirror case: the exported data is now the second argument, so a stays the left operand of
    // match.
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
    // Two null pointers also count as equal here; a single null gives 0 below.
    if (a == b)
        return 1;
    if (a == nullptr || b == nullptr)
        return 0;
    if (a->keymgmt != nullptr || b->keymgmt != nullptr) {
        int selection = TSRN_KEYMGMT_SELECT_PUBLIC_KEY | TSRN_KEYMGMT_SELECT_DOMAIN_PARAMETERS;
        auto *pa = const_cast<EVP_PKEY *>(a);
        auto *pb = const_cast<EVP_PKEY *>(b);
        // A side without a manager counts as having a public key. If a managed side has none, the
        // private part joins the selection, so the match covers public, parameters and private
        // together.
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
    // Parameters are settled first, and a result of 0 or below is returned at once without
    // reaching pub_equal.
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
    // Owns the temporary legacy copy, if one is made. It is declared ahead of the gotos because
    // the exit at end releases it.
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
    // A legacy target cannot take provider data, so from is redirected to a temporary legacy copy;
    // the steps after this read that copy, not the caller's key.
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
    // A managed target without key data is treated as lacking parameters whatever
    // EVP_PKEY_lacks_parameters reports.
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
            // The target gets its own duplicate, limited to the parameters, and does not share the
            // exported block.
            void *d = evp_keymgmt_dup_data(to->keymgmt, from_data,
                                           TSRN_KEYMGMT_SELECT_ALL_PARAMETERS);
            if (d == nullptr)
                goto end;
            // No earlier data is lost: a legacy source into a target with key data was refused
            // near the top.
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
        // The target already has parameters, so nothing is written. Equal ones count as success;
        // 0, -1 and -2 alike become an error.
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

}  // extern "C"
