/* The helpers the constructor, the release, the decoder, the encoder and the
 * printer share: aux callbacks, ANY DEFINED BY resolution, reference
 * counts, cached encodings, selectors. */
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/stack.h>

#include "crypto/asn1.h"
#include "tasn_local.h"

using namespace tsrn_asn1;

extern "C" {

// Helpers with which generic ASN.1 code works on structures it knows only through their item and
// template descriptions. Fields, selectors, counters and cached encodings are found by adding byte
// offsets from those descriptions to the structure's base pointer, so *pval must point at an
// allocated structure wherever an offset is applied. The cached-encoding functions share one
// record, whose modified flag decides whether the saved bytes may be used in place of a fresh
// encoding.
const ASN1_ITEM *tsrn_asn1_template_item(const ASN1_TEMPLATE *tt)
{
    return tt->item != nullptr ? tt->item() : nullptr;
}

// A missing aux record or callback counts as success (1), so callers need no special case for
// items without hooks. ASN1_AFLG_CONST_CB decides which of the two callback members is read; the
// other is ignored even if set.
int tsrn_asn1_aux_cb_call(const ASN1_AUX *aux, int op, ASN1_VALUE **pval, const ASN1_ITEM *it,
                          void *exarg)
{
    if (aux == nullptr)
        return 1;
    if (aux->flags & ASN1_AFLG_CONST_CB) {
        if (aux->asn1_const_cb == nullptr)
            return 1;
        return aux->asn1_const_cb(op, const_cast<const ASN1_VALUE **>(pval), it, exarg);
    }
    if (aux->asn1_cb == nullptr)
        return 1;
    return aux->asn1_cb(op, pval, it, exarg);
}

// For a CHOICE item, utype holds the byte offset of the selector inside the structure, not a type
// tag. memcpy reads the 32-bit value without alignment or aliasing assumptions.
int tsrn_asn1_get_choice_selector(ASN1_VALUE **pval, const ASN1_ITEM *it)
{
    int32_t sel;
    memcpy(&sel, reinterpret_cast<unsigned char *>(*pval) + it->utype, sizeof(sel));
    return sel;
}

int tsrn_asn1_get_choice_selector_const(const ASN1_VALUE **pval, const ASN1_ITEM *it)
{
    return tsrn_asn1_get_choice_selector(const_cast<ASN1_VALUE **>(pval), it);
}

// Returns the previous selector, so a caller can tell which alternative was active: setting 2 over
// 0 stores 2 and returns 0. Only the selector changes; the old alternative's value is not released
// here.
int tsrn_asn1_set_choice_selector(ASN1_VALUE **pval, int value, const ASN1_ITEM *it)
{
    int old = tsrn_asn1_get_choice_selector(pval, it);
    int32_t v = value;
    memcpy(reinterpret_cast<unsigned char *>(*pval) + it->utype, &v, sizeof(v));
    return old;
}

// Yields the address of the field's slot inside the structure, not the slot's content, so callers
// can replace the field through it.
ASN1_VALUE **tsrn_asn1_get_field_ptr(ASN1_VALUE **pval, const ASN1_TEMPLATE *tt)
{
    return reinterpret_cast<ASN1_VALUE **>(reinterpret_cast<unsigned char *>(*pval) + tt->offset);
}

const ASN1_VALUE **tsrn_asn1_get_const_field_ptr(const ASN1_VALUE **pval,
                                                 const ASN1_TEMPLATE *tt)
{
    return reinterpret_cast<const ASN1_VALUE **>(
        const_cast<unsigned char *>(reinterpret_cast<const unsigned char *>(*pval)) + tt->offset);
}

// op 0 initialises, 1 takes a reference and -1 drops one. A result of 0 means either that the item
// is not counted or that the last reference has just gone, so after op -1 both cases read the
// same. From creation the count runs 1, then 2 after op 1, then 1 and 0 after two drops.
int tsrn_asn1_do_lock(ASN1_VALUE **pval, int op, const ASN1_ITEM *it)
{
    if (!is_seq(it))
        return 0;
    const ASN1_AUX *aux = aux_of(it);
    if (aux == nullptr || !(aux->flags & ASN1_AFLG_REFCOUNT))
        return 0;
    unsigned char *base = reinterpret_cast<unsigned char *>(*pval);
    int32_t *ref = reinterpret_cast<int32_t *>(base + aux->ref_offset);
    CRYPTO_RWLOCK **lock = reinterpret_cast<CRYPTO_RWLOCK **>(base + aux->ref_lock);
    switch (op) {
    case 0:
        *ref = 1;
        *lock = CRYPTO_THREAD_lock_new();
        if (*lock == nullptr) {
            ERR_raise(ERR_LIB_ASN1, ERR_R_CRYPTO_LIB);
            return -1;
        }
        return 1;
    case 1:
        return __atomic_add_fetch(ref, 1, __ATOMIC_SEQ_CST);
    case -1: {
        int ret = __atomic_sub_fetch(ref, 1, __ATOMIC_SEQ_CST);
        // Only the caller that brings the count to zero frees the lock, so it is released once.
        if (ret == 0) {
            CRYPTO_THREAD_lock_free(*lock);
            *lock = nullptr;
        }
        return ret;
    }
    default:
        return -1;
    }
}

// Resolves a field whose type depends on another field. Templates without an ADB flag come back
// unchanged, so callers can pass every field through here. With nullerr zero, finding no match
// returns null silently, but a refusal by adb_cb raises an error either way.
const ASN1_TEMPLATE *tsrn_asn1_do_adb(const ASN1_VALUE *val, const ASN1_TEMPLATE *tt,
                                      int nullerr)
{
    if (!(tt->flags & ASN1_TFLG_ADB_MASK))
        return tt;
    // With an ADB flag set, item() returns an ASN1_ADB table rather than an ordinary item, hence
    // the cast.
    const ASN1_ADB *adb = reinterpret_cast<const ASN1_ADB *>(tt->item());
    const ASN1_VALUE *sfld = *reinterpret_cast<const ASN1_VALUE *const *>(
        reinterpret_cast<const unsigned char *>(val) + adb->offset);
    const ASN1_TEMPLATE *ret = nullptr;
    if (sfld == nullptr) {
        ret = adb->null_tt;
    } else {
        int32_t selector;
        if (tt->flags & ASN1_TFLG_ADB_OID)
            selector = OBJ_obj2nid(reinterpret_cast<const ASN1_OBJECT *>(sfld));
        else
            selector = (int32_t)ASN1_INTEGER_get(reinterpret_cast<const ASN1_INTEGER *>(sfld));
        // The callback receives the selector's address, so it may rewrite the value before the
        // table search as well as reject it.
        if (adb->adb_cb != nullptr && !adb->adb_cb(&selector)) {
            ERR_raise(ERR_LIB_ASN1, ASN1_R_UNSUPPORTED_ANY_DEFINED_BY_TYPE);
            return nullptr;
        }
        // The first equal entry wins: with table values 5 and 9, selector 9 takes the second
        // template and 7 falls back to default_tt, which may be null.
        for (int i = 0; i < adb->tblcount; i++) {
            if (adb->tbl[i].value == selector) {
                ret = &adb->tbl[i].tt;
                break;
            }
        }
        if (ret == nullptr)
            ret = adb->default_tt;
    }
    if (ret == nullptr && nullerr)
        ERR_raise(ERR_LIB_ASN1, ASN1_R_UNSUPPORTED_ANY_DEFINED_BY_TYPE);
    return ret;
}

// Overwrites the pointer without freeing it, so this is for fresh structures; tsrn_asn1_enc_free
// is the one that releases saved bytes.
void tsrn_asn1_enc_init(ASN1_VALUE **pval, const ASN1_ITEM *it)
{
    ASN1_ENCODING *enc = enc_of(*pval, it);
    if (enc != nullptr) {
        enc->enc = nullptr;
        enc->len = 0;
        enc->modified = 1;
    }
}

void tsrn_asn1_enc_free(ASN1_VALUE **pval, const ASN1_ITEM *it)
{
    ASN1_ENCODING *enc = enc_of(*pval, it);
    if (enc != nullptr) {
        TSRN_free(enc->enc);
        enc->enc = nullptr;
        enc->len = 0;
        enc->modified = 1;
    }
}

// Items without a cache slot report success, as there is nothing to store.
int tsrn_asn1_enc_save(ASN1_VALUE **pval, const unsigned char *in, int len, const ASN1_ITEM *it)
{
    ASN1_ENCODING *enc = enc_of(*pval, it);
    if (enc == nullptr)
        return 1;
    // Dropping the old bytes first also sets modified, so a bad length or failed allocation below
    // leaves an unusable cache rather than a stale one.
    tsrn_asn1_enc_free(pval, it);
    if (len <= 0)
        return 0;
    enc->enc = static_cast<unsigned char *>(TSRN_malloc((size_t)len));
    if (enc->enc == nullptr)
        return 0;
    memcpy(enc->enc, in, (size_t)len);
    enc->len = len;
    // Cleared only after the bytes and length are in place, since this is what lets
    // tsrn_asn1_enc_restore use them.
    enc->modified = 0;
    return 1;
}

// Returns 0 when there is no usable cache, and the caller must then encode the fields itself. With
// 12 saved bytes it copies them, moves *out on by 12 and sets *len to 12; a null out gives the
// length alone.
int tsrn_asn1_enc_restore(int *len, unsigned char **out, const ASN1_VALUE **pval,
                          const ASN1_ITEM *it)
{
    const ASN1_ENCODING *enc = enc_of(*pval, it);
    if (enc == nullptr || enc->modified)
        return 0;
    if (out != nullptr) {
        memcpy(*out, enc->enc, (size_t)enc->len);
        *out += enc->len;
    }
    if (len != nullptr)
        *len = enc->len;
    return 1;
}

}  // extern "C"
