// Elliptic-curve keys: the record, its reference count and duplication, the
// setters, and the octet forms of the private scalar and the public point.
// Generation is in ec_key_gen.cc, the checks in ec_key_check.cc.
#include <atomic>
#include <cstring>

#include "crypto/ec.h"
#include "ec_key_local.h"
#include "ec_local.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "internal/refcount.h"

namespace {

// Builds, shares, copies and frees EC keys, and turns their private scalar and public point into
// octets and back. A key starts zero-filled with one reference, then gets a group, and the scalar
// and the point are set against that group. Setters ask the method hooks first, build the new
// value and only then release the old one. Calls that change the public point bring it to affine
// form and refresh the kept octets, which the writers copy when they still match and otherwise
// replace with a conversion. Changes to the key's group, scalar, point or flags raise a change
// count.
constexpr EC_KEY_METHOD kBuiltinMethod = {
    "Tessarn EC_KEY method",
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    tsrn_ec_key_method_keygen,
    tsrn_ecdh_compute_key,
    tsrn_ecdsa_sign,
    tsrn_ecdsa_sign_setup,
    tsrn_ecdsa_sign_sig,
    tsrn_ecdsa_verify,
    tsrn_ecdsa_verify_sig,
};

// Every new key starts with this method; tsrn_ec_key_dup replaces it with the source's when the
// domain is selected.
const EC_KEY_METHOD *default_method = &kBuiltinMethod;

// The octets of the key's public point are kept beside it (EC_PUB_OCT),
// made by the calls that set the point, with what they were made from: a
// reader takes them only while the group, the form and the coordinates are
// those they were made from, and converts the point otherwise.
bool coordinate_fits(const BIGNUM *v)
{
    // The upper limit bounds the word copies in keep_pub_oct; a coordinate with more words is not
    // kept, and the point is then converted on each request.
    return v != nullptr && v->top >= 0 && v->top <= EC_PUB_OCT_MAX_WORDS;
}

bool same_coordinate(const BIGNUM *v, int top, const BN_ULONG *words)
{
    // Tops are compared first, so memcmp reads only words that both sides have. A zero coordinate
    // has top 0 and is settled without touching its word pointer.
    return v->top == top
           && (top == 0 || memcmp(v->words, words, size_t(top) * sizeof(BN_ULONG)) == 0);
}

void drop_pub_oct(EC_KEY *key)
{
    // Length 0 marks the record as empty while its memory stays for the next keep_pub_oct;
    // EC_KEY_free releases it.
    if (key->pub_oct != nullptr)
        key->pub_oct->len = 0;
}

// Keeps oct, the octets of the key's (affine) public point in form.
void keep_pub_oct(EC_KEY *key, int form, const unsigned char *oct, size_t len)
{
    // The old octets go first, so each early return below leaves an empty record instead of one
    // that describes an earlier point.
    drop_pub_oct(key);
    const EC_POINT *pub = key->pub_key;
    // Only X and Y are recorded, so Z must be one for them to identify the point. The sizeof is
    // not evaluated, so it is fine while pub_oct is still null.
    if (pub == nullptr || key->group == nullptr || !pub->Z_is_one || len == 0
        || len > sizeof(key->pub_oct->oct) || !coordinate_fits(pub->X)
        || !coordinate_fits(pub->Y))
        return;
    if (key->pub_oct == nullptr
        && (key->pub_oct = static_cast<EC_PUB_OCT *>(TSRN_zalloc(sizeof(EC_PUB_OCT)))) == nullptr)
        return;
    EC_PUB_OCT *kept = key->pub_oct;
    // The group is remembered by address, without a reference: it is only compared, never
    // followed.
    kept->group = key->group;
    kept->form = form;
    kept->xtop = pub->X->top;
    kept->ytop = pub->Y->top;
    // A zero coordinate has no words (and may have no word array at all).
    if (kept->xtop > 0)
        memcpy(kept->x, pub->X->words, size_t(kept->xtop) * sizeof(BN_ULONG));
    if (kept->ytop > 0)
        memcpy(kept->y, pub->Y->words, size_t(kept->ytop) * sizeof(BN_ULONG));
    memcpy(kept->oct, oct, len);
    // The length is written last, because a nonzero length is what makes tsrn_ec_key_pub_oct
    // consider the record.
    kept->len = len;
}

// Converts the public point in the key's form and keeps the octets; when
// that fails nothing is kept and no error is left.
void refresh_pub_oct(EC_KEY *key, BN_CTX *ctx)
{
    drop_pub_oct(key);
    const EC_POINT *pub = key->pub_key;
    // A point that could not be made affine is left without octets, and readers convert it
    // themselves.
    if (pub == nullptr || key->group == nullptr || !pub->Z_is_one)
        return;
    unsigned char buf[sizeof(key->pub_oct->oct)];
    const int form = EC_KEY_get_conv_form(key);
    // The mark lets a failed conversion be forgotten: errors raised after it are dropped and those
    // the caller already had stay queued.
    ERR_set_mark();
    const size_t len = EC_POINT_point2oct(key->group, pub, form, buf, sizeof(buf), ctx);
    ERR_pop_to_mark();
    if (len != 0)
        keep_pub_oct(key, form, buf, len);
}

// A point read from its uncompressed octets by the generic decoder has
// those octets as its conversion (each coordinate was checked to lie below
// the field size and has the field's full length): they are kept as they
// came. Another form, or a method's own decoder, is converted once here.
void keep_decoded_pub_oct(EC_KEY *key, const unsigned char *buf, size_t len)
{
    // Both the input and the key's form must be uncompressed, since the record is looked up by the
    // key's form. Compressed input, for example, holds no y to copy and goes through a conversion.
    if (buf[0] == EC_FORM_UNCOMPRESSED && EC_KEY_get_conv_form(key) == EC_FORM_UNCOMPRESSED
        && (key->group->meth->flags & EC_METHOD_FLAG_GENERIC_OCT) != 0)
        keep_pub_oct(key, EC_FORM_UNCOMPRESSED, buf, len);
    else
        refresh_pub_oct(key, nullptr);
}

}  // namespace

namespace tsrn_ec_key {

// Returns null on failure, and otherwise a number the caller owns and must release with
// BN_release_wiped. It comes from secure memory, as it will hold a secret.
BIGNUM *new_private_number(const EC_GROUP *group)
{
    BIGNUM *priv = BN_create_secure();
    if (priv == nullptr)
        return nullptr;
    BN_add_flags(priv, BN_FLAG_CONSTTIME);
    const BIGNUM *order = EC_GROUP_get0_order(group);
    // With 64-bit words a 256-bit order has top 4, so room for 6 words is made. A group without an
    // order number skips this step and gets a number of default size.
    if (order != nullptr && bn_ensure_words(priv, order->top + 2) == nullptr) {
        BN_release_wiped(priv);
        return nullptr;
    }
    return priv;
}

void keep_public_affine(EC_KEY *key, BN_CTX *ctx)
{
    EC_POINT *pub = key->pub_key;
    if (pub != nullptr && !pub->Z_is_one && key->group != nullptr
        && key->group->meth->make_affine != nullptr) {
        // Normalising is optional, so its failure must not reach the caller as an error: success
        // only removes the mark, failure also drops what was raised since.
        ERR_set_mark();
        if (key->group->meth->make_affine(key->group, pub, ctx))
            ERR_clear_last_mark();
        else
            ERR_pop_to_mark();
    }
    // Runs even when the step above failed or was not needed; a point whose Z is still not one
    // just ends up with an empty record.
    refresh_pub_oct(key, ctx);
}

bool has_order(const EC_GROUP *group)
{
    // Custom-curve groups are created without an order number, so null is an ordinary case here
    // and not only a sign of an unfinished group.
    const BIGNUM *order = group != nullptr ? EC_GROUP_get0_order(group) : nullptr;
    return order != nullptr && !BN_test_zero(order);
}

}  // namespace tsrn_ec_key

using namespace tsrn_ec_key;

const EC_KEY_METHOD *tsrn_ec_key_builtin_method(void)
{
    return &kBuiltinMethod;
}

// Common constructor behind the EC_KEY_new variants and tsrn_ec_key_dup. The zero-filled record
// lets EC_KEY_free clean up at any stage, as members not yet set are null.
EC_KEY *tsrn_ec_key_new_method_int(TSRN_LIB_CTX *libctx, const char *propq)
{
    auto *key = static_cast<EC_KEY *>(TSRN_zalloc(sizeof(EC_KEY)));
    if (key == nullptr)
        return nullptr;
    // Must be set before the first failure exit: EC_KEY_free counts down from it and destroys the
    // record at zero.
    key->references = 1;
    key->libctx = libctx;
    key->meth = default_method;
    key->version = 1;
    if (propq != nullptr && (key->propq = TSRN_strdup(propq)) == nullptr) {
        EC_KEY_free(key);
        return nullptr;
    }
    // The hook runs last and so sees the context, property query and method in place. When it
    // fails, EC_KEY_free still calls the method's finish hook, which must cope with a partly
    // initialised key.
    if (key->meth->init != nullptr && !key->meth->init(key)) {
        ERR_raise(ERR_LIB_EC, ERR_R_INIT_FAIL);
        EC_KEY_free(key);
        return nullptr;
    }
    return key;
}

EC_KEY *EC_KEY_new_ex(TSRN_LIB_CTX *libctx, const char *propq)
{
    return tsrn_ec_key_new_method_int(libctx, propq);
}

EC_KEY *EC_KEY_new(void)
{
    return tsrn_ec_key_new_method_int(nullptr, nullptr);
}

EC_KEY *EC_KEY_new_by_curve_name_ex(TSRN_LIB_CTX *libctx, const char *propq, int nid)
{
    EC_KEY *key = EC_KEY_new_ex(libctx, propq);
    if (key == nullptr)
        return nullptr;
    // The group goes straight into the key, which then owns it, so the failure path needs only
    // EC_KEY_free. The key method can still refuse the curve through its set_group hook.
    key->group = EC_GROUP_new_by_curve_name_ex(libctx, propq, nid);
    if (key->group == nullptr ||
        (key->meth->set_group != nullptr && !key->meth->set_group(key, key->group))) {
        EC_KEY_free(key);
        return nullptr;
    }
    return key;
}

EC_KEY *EC_KEY_new_by_curve_name(int nid)
{
    return EC_KEY_new_by_curve_name_ex(nullptr, nullptr, nid);
}

int EC_KEY_up_ref(EC_KEY *key)
{
    // The caller already holds a reference, so after the increment the count must be at least 2; a
    // lower count is reported as failure.
    return tsrn_ref_up(&key->references) > 1;
}

void EC_KEY_free(EC_KEY *key)
{
    // Only the call that takes the count to zero goes on; earlier ones just give up their
    // reference.
    if (key == nullptr || tsrn_ref_down(&key->references) > 0)
        return;
    // Both finish hooks run while the key's members are still present, and the group's hook is
    // reached through the group, so the group can only be freed afterwards.
    if (key->meth != nullptr && key->meth->finish != nullptr)
        key->meth->finish(key);
    if (key->group != nullptr && key->group->meth->keyfinish != nullptr)
        key->group->meth->keyfinish(key);
    EC_GROUP_free(key->group);
    EC_POINT_free(key->pub_key);
    TSRN_free(key->pub_oct);
    BN_release_wiped(key->priv_key);
    TSRN_free(key->propq);
    // The record is wiped as well as freed, and the scalar above was released by the wiping call.
    TSRN_clear_free(key, sizeof(EC_KEY));
}

// Copies the selected parts into a new key. The scalar and the point need a group in the copy, so
// selecting them without the domain fails: with only EC_KEY_SELECT_PUBLIC and a source that has a
// point, ret->group is null and the result is null.
EC_KEY *tsrn_ec_key_dup(const EC_KEY *src, int selection)
{
    if (src == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    EC_KEY *ret = tsrn_ec_key_new_method_int(src->libctx, src->propq);
    if (ret == nullptr)
        return nullptr;
    if ((selection & EC_KEY_SELECT_DOMAIN) && src->group != nullptr) {
        // A shared group is never freed through a key, so both keys can point at it; any other
        // group is copied, because each key frees its own.
        if (src->group->shared) {
            ret->group = src->group;
        } else {
            ret->group = tsrn_ec_group_new_ex(src->libctx, src->propq, src->group->meth);
            if (ret->group == nullptr || !EC_GROUP_copy(ret->group, src->group))
                goto err;
        }
        if (src->meth != nullptr)
            ret->meth = src->meth;
    }
    if ((selection & EC_KEY_SELECT_PUBLIC) && src->pub_key != nullptr) {
        if (ret->group == nullptr ||
            (ret->pub_key = EC_POINT_dup(src->pub_key, ret->group)) == nullptr)
            goto err;
        const unsigned char *oct = nullptr;
        // Octets that still match the source's point are taken over under the copy's group, which
        // saves a conversion. If none match, the copy starts with no record.
        const int form = EC_KEY_get_conv_form(src);
        if (const size_t len = tsrn_ec_key_pub_oct(src, form, &oct); len != 0)
            keep_pub_oct(ret, form, oct, len);
    }
    if ((selection & EC_KEY_SELECT_PRIVATE) && src->priv_key != nullptr) {
        // The number is sized from the copy's own group, and the value is then assigned into it,
        // which keeps the secure memory and the spare words.
        if (ret->group == nullptr || (ret->priv_key = new_private_number(ret->group)) == nullptr ||
            BN_assign(ret->priv_key, src->priv_key) == nullptr)
            goto err;
        if (ret->group->meth->keycopy != nullptr && !ret->group->meth->keycopy(ret, src))
            goto err;
    }
    if (selection & EC_KEY_SELECT_OTHER)
        ret->enc_flag = src->enc_flag;
    // Version and flags are copied whatever was selected; only enc_flag depends on
    // EC_KEY_SELECT_OTHER.
    ret->version = src->version;
    ret->flags = src->flags;
    if (ret->meth->copy != nullptr) {
        // A method with a copy hook is given only complete key pairs, so leaving out either half
        // fails the whole duplication.
        const int both = EC_KEY_SELECT_PRIVATE | EC_KEY_SELECT_PUBLIC;
        if ((selection & both) != both || !ret->meth->copy(ret, src))
            goto err;
    }
    return ret;
err:
    EC_KEY_free(ret);
    return nullptr;
}

EC_KEY *EC_KEY_dup(const EC_KEY *src)
{
    return tsrn_ec_key_dup(src, EC_KEY_SELECT_ALL);
}

// Replaces the group and leaves the scalar and point untouched, so a caller changing curves must
// set those again. Returns 0 when the key ends up without a group, which includes passing null.
int EC_KEY_set_group(EC_KEY *key, const EC_GROUP *group)
{
    // Asked first, so a refusal leaves the key exactly as it was.
    if (key->meth->set_group != nullptr && !key->meth->set_group(key, group))
        return 0;
    // A shared group is taken by pointer: it never changes nor goes away.
    EC_GROUP *copy = group == nullptr  ? nullptr
                     : group->shared ? const_cast<EC_GROUP *>(group)
                                     : EC_GROUP_dup(group);
    // The copy exists before the old group goes, so passing the key's own group works. If copying
    // failed, the old group is still released and the key is left with none.
    EC_GROUP_free(key->group);
    key->group = copy;
    // The record knows its group only by address, and a later group could be allocated at the same
    // one, so it has to be emptied explicitly.
    drop_pub_oct(key);
    // The flag makes ec_generate_key lower the upper limit of the random scalar by one for this
    // curve.
    if (copy != nullptr && EC_GROUP_get_curve_name(copy) == 1172)
        key->flags |= EC_KEY_FLAG_SM2_RANGE;
    key->dirty_cnt++;
    return key->group != nullptr;
}

const EC_GROUP *EC_KEY_get0_group(const EC_KEY *key)
{
    return key->group;
}

// Stores a private copy of the scalar. Its range is not tested here; tsrn_ec_key_private_check
// does that against the group order.
int EC_KEY_set_private_key(EC_KEY *key, const BIGNUM *priv)
{
    if (key->group == nullptr || key->group->meth == nullptr || !has_order(key->group))
        return 0;
    // The group's hook comes before the key method's, and either can refuse while the stored
    // scalar is still untouched.
    if (key->group->meth->set_private != nullptr && !key->group->meth->set_private(key, priv))
        return 0;
    if (key->meth->set_private != nullptr && !key->meth->set_private(key, priv))
        return 0;
    // Null erases the stored scalar, and the call still returns 0.
    if (priv == nullptr) {
        BN_release_wiped(key->priv_key);
        key->priv_key = nullptr;
        return 0;
    }
    // The new number is complete before the old one is released, so running out of memory leaves
    // the previous scalar in place.
    BIGNUM *copy = new_private_number(key->group);
    if (copy == nullptr || BN_assign(copy, priv) == nullptr) {
        BN_release_wiped(copy);
        return 0;
    }
    // Set again after the assignment, so that the flag does not depend on how BN_assign treats
    // flags.
    BN_add_flags(copy, BN_FLAG_CONSTTIME);
    BN_release_wiped(key->priv_key);
    key->priv_key = copy;
    key->dirty_cnt++;
    return 1;
}

const BIGNUM *EC_KEY_get0_private_key(const EC_KEY *key)
{
    return key->priv_key;
}

// Stores a copy made for the key's group, so the caller keeps its own point. The method's hook
// sees the request first, even when the point is null.
int EC_KEY_set_public_key(EC_KEY *key, const EC_POINT *point)
{
    if (key->meth->set_public != nullptr && !key->meth->set_public(key, point))
        return 0;
    if (key->group == nullptr || point == nullptr)
        return 0;
    EC_POINT *copy = EC_POINT_dup(point, key->group);
    if (copy == nullptr)
        return 0;
    // Freed only after the copy exists, so passing the key's current point is fine.
    EC_POINT_free(key->pub_key);
    key->pub_key = copy;
    // Done inside the setter, so later readers find an affine point and need not write to the key.
    keep_public_affine(key, nullptr);
    key->dirty_cnt++;
    return 1;
}

const EC_POINT *EC_KEY_get0_public_key(const EC_KEY *key)
{
    return key->pub_key;
}

void EC_KEY_set_flags(EC_KEY *key, int bits)
{
    key->flags |= bits;
    key->dirty_cnt++;
}

void EC_KEY_clear_flags(EC_KEY *key, int bits)
{
    key->flags &= ~bits;
    key->dirty_cnt++;
}

int EC_KEY_get_flags(const EC_KEY *key)
{
    return key->flags;
}

unsigned int EC_KEY_get_enc_flags(const EC_KEY *key)
{
    return key->enc_flag;
}

void EC_KEY_set_enc_flags(EC_KEY *key, unsigned int flags)
{
    key->enc_flag = flags;
}

// Gives the key a group it may change. Returns 1 at once when there is no group or it is already
// the key's own.
int tsrn_ec_key_own_group(EC_KEY *key)
{
    if (key->group == nullptr || !key->group->shared)
        return 1;
    EC_GROUP *copy = EC_GROUP_dup(key->group);
    if (copy == nullptr)
        return 0;
    // The copy is the same group: the kept octets stay good.
    if (key->pub_oct != nullptr && key->pub_oct->group == key->group)
        key->pub_oct->group = copy;
    // The shared group is dropped without a free, since the key never owned it.
    key->group = copy;
    return 1;
}

namespace {

// The point form is kept in the group: a shared group is left for a copy
// only when the form changes.
bool set_conv_form(EC_KEY *key, int form)
{
    if (EC_GROUP_get_point_conversion_form(key->group) == form)
        return true;
    // Must come before the setter, which refuses a shared group and returns nothing to show it.
    if (!tsrn_ec_key_own_group(key))
        return false;
    EC_GROUP_set_point_conversion_form(key->group, form);
    // The kept octets were made in the old form and would no longer be found, so they are made
    // again in the new one.
    refresh_pub_oct(key, nullptr);
    return true;
}

}  // namespace

void EC_KEY_set_conv_form(EC_KEY *key, int form)
{
    // The result is dropped: when a shared group cannot be copied the form stays as it was, and
    // only reading it back shows this.
    if (key->group != nullptr)
        set_conv_form(key, form);
}

int EC_KEY_get_conv_form(const EC_KEY *key)
{
    // A key without a group reports the uncompressed form, the same default tsrn_ec_group_new_ex
    // gives a new group.
    return key->group != nullptr ? EC_GROUP_get_point_conversion_form(key->group)
                                 : EC_FORM_UNCOMPRESSED;
}

TSRN_LIB_CTX *tsrn_ec_key_get_libctx(const EC_KEY *key)
{
    return key->libctx;
}

const char *tsrn_ec_key_get0_propq(const EC_KEY *key)
{
    return key->propq;
}

void tsrn_ec_key_set0_libctx(EC_KEY *key, TSRN_LIB_CTX *libctx)
{
    key->libctx = libctx;
}

int tsrn_ec_key_decoded_from_explicit_params(const EC_KEY *key)
{
    // Returns -1 when there is no group to ask, which callers must keep apart from the group's own
    // flag.
    if (key == nullptr || key->group == nullptr)
        return -1;
    return key->group->decoded_from_explicit_params;
}

int tsrn_ec_key_signing_allowed(const EC_KEY *key)
{
    return key->group != nullptr && !(key->group->meth->flags & EC_METHOD_FLAG_NO_SIGN);
}

int tsrn_ec_key_has_custom_method(const EC_KEY *key)
{
    // Compared by address, so even a table with identical contents counts as custom.
    return key->meth != &kBuiltinMethod;
}

size_t tsrn_ec_key_get_dirty_count(const EC_KEY *key)
{
    // Compare for a difference and not for a number of changes: one call can add more than one, as
    // EC_KEY_oct2priv does when the decoder it calls also counts.
    return key->dirty_cnt;
}

// ---- Octet forms ----

size_t EC_KEY_priv2oct(const EC_KEY *key, unsigned char *buf, size_t len)
{
    if (key->group == nullptr || key->group->meth == nullptr)
        return 0;
    if (key->group->meth->priv2oct == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    // With a null buffer the built-in encoder returns the length needed, which EC_KEY_priv2buf
    // relies on.
    return key->group->meth->priv2oct(key, buf, len);
}

size_t tsrn_ec_key_simple_priv2oct(const EC_KEY *key, unsigned char *buf, size_t len)
{
    // The length follows the order and not the scalar, so small values are padded with leading
    // zeros. An order of 256 bits gives 263 / 8 = 32 octets, one of 521 bits 528 / 8 = 66.
    const size_t n = size_t(EC_GROUP_order_bits(key->group) + 7) / 8;
    if (key->priv_key == nullptr)
        return 0;
    if (buf == nullptr)
        return n;
    if (len < n)
        return 0;
    if (BN_to_bytes_be_padded(key->priv_key, buf, int(n)) <= 0) {
        ERR_raise(ERR_LIB_EC, EC_R_BUFFER_TOO_SMALL);
        return 0;
    }
    return n;
}

size_t EC_KEY_priv2buf(const EC_KEY *key, unsigned char **out)
{
    // Two passes: the first asks for the length, the second must write exactly that many octets.
    // The caller's pointer is set only after both succeed.
    const size_t len = EC_KEY_priv2oct(key, nullptr, 0);
    if (len == 0)
        return 0;
    auto *buf = static_cast<unsigned char *>(TSRN_malloc(len));
    if (buf == nullptr)
        return 0;
    if (EC_KEY_priv2oct(key, buf, len) != len) {
        // The buffer may already hold part of the secret, so it is wiped before being freed.
        TSRN_clear_free(buf, len);
        return 0;
    }
    *out = buf;
    return len;
}

int EC_KEY_oct2priv(EC_KEY *key, const unsigned char *buf, size_t len)
{
    if (key->group == nullptr || key->group->meth == nullptr)
        return 0;
    if (key->group->meth->oct2priv == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    const int ok = key->group->meth->oct2priv(key, buf, len);
    if (ok == 1)
        key->dirty_cnt++;
    return ok;
}

int tsrn_ec_key_simple_oct2priv(EC_KEY *key, const unsigned char *buf, size_t len)
{
    // The big-number reader takes an int, so a length of 2^31 or more would not survive the cast
    // below.
    if (len >= (size_t(1) << 31)) {
        ERR_raise(ERR_LIB_EC, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    // An existing number is reused and overwritten in place, unlike in EC_KEY_set_private_key,
    // which swaps in a new one.
    if (key->priv_key == nullptr && (key->priv_key = new_private_number(key->group)) == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        return 0;
    }
    if (BN_from_bytes_be(buf, int(len), key->priv_key) == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        return 0;
    }
    key->dirty_cnt++;
    return 1;
}

// Decodes into the key's own point, created on first use, and takes over the form of the input.
// The decoder writes in place, so a failure does not bring back the earlier point.
int EC_KEY_oct2key(EC_KEY *key, const unsigned char *buf, size_t len, BN_CTX *ctx)
{
    if (key == nullptr || key->group == nullptr)
        return 0;
    if (key->pub_key == nullptr && (key->pub_key = EC_POINT_new(key->group)) == nullptr)
        return 0;
    // Emptied before the decoder can touch the point, so no failure below leaves octets of the
    // former value.
    drop_pub_oct(key);
    if (!EC_POINT_oct2point(key->group, key->pub_key, buf, len, ctx))
        return 0;
    key->dirty_cnt++;
    // The lowest bit of the lead octet carries the sign of y in compressed input, so it is masked
    // off: 3 becomes form 2, while 4 stays 4. Custom curves have no such lead octet and keep their
    // form.
    if (!(key->group->meth->flags & EC_METHOD_FLAG_CUSTOM_CURVE) && !set_conv_form(key, buf[0] & ~1))
        return 0;
    keep_decoded_pub_oct(key, buf, len);
    return 1;
}

// Lends the kept octets if they still describe the key's point in this form; 0 tells the caller to
// convert. The pointer leads into the key, so it must not be freed and holds only until the point,
// form or group changes.
size_t tsrn_ec_key_pub_oct(const EC_KEY *key, int form, const unsigned char **oct)
{
    const EC_PUB_OCT *kept = key->pub_oct;
    const EC_POINT *pub = key->pub_key;
    // The coordinates are compared each time because the point can be altered without passing
    // through the key. Z is tested too, since equal X and Y with another Z are a different point.
    if (kept == nullptr || kept->len == 0 || pub == nullptr || kept->group != key->group
        || kept->form != form || !pub->Z_is_one || !same_coordinate(pub->X, kept->xtop, kept->x)
        || !same_coordinate(pub->Y, kept->ytop, kept->y))
        return 0;
    *oct = kept->oct;
    return kept->len;
}

size_t EC_KEY_key2buf(const EC_KEY *key, int form, unsigned char **out, BN_CTX *ctx)
{
    if (key == nullptr || key->group == nullptr || key->pub_key == nullptr)
        return 0;
    const unsigned char *oct = nullptr;
    if (const size_t len = tsrn_ec_key_pub_oct(key, form, &oct); len != 0) {
        // The caller gets a copy to free, as it would from the conversion below.
        if ((*out = static_cast<unsigned char *>(TSRN_memdup(oct, len))) == nullptr)
            return 0;
        return len;
    }
    return EC_POINT_point2buf(key->group, key->pub_key, form, out, ctx);
}

// ---- The public key's octet form ----

int i2o_ECPublicKey(const EC_KEY *key, unsigned char **out)
{
    if (key == nullptr || key->pub_key == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const int form = EC_KEY_get_conv_form(key);
    const unsigned char *kept = nullptr;
    const size_t kept_len = key->group != nullptr ? tsrn_ec_key_pub_oct(key, form, &kept) : 0;
    const size_t len = kept_len != 0 ? kept_len
                                     : EC_POINT_point2oct(key->group, key->pub_key, form,
                                                          nullptr, 0, nullptr);
    // The length is returned as an int, so anything it cannot hold is refused.
    if (len >= (size_t(1) << 31)) {
        ERR_raise(ERR_LIB_EC, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    if (out == nullptr || len == 0)
        return int(len);
    // Remembered now, since after the allocation *out is non-null either way. It decides who frees
    // on failure and whether the pointer moves on success.
    const bool allocated = *out == nullptr;
    if (allocated && (*out = static_cast<unsigned char *>(TSRN_malloc(len))) == nullptr)
        return 0;
    if (kept_len != 0) {
        memcpy(*out, kept, len);
    } else if (EC_POINT_point2oct(key->group, key->pub_key, form, *out, len, nullptr) != len) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        if (allocated) {
            TSRN_free(*out);
            *out = nullptr;
        }
        return 0;
    }
    if (!allocated)
        *out += len;
    return int(len);
}

// The key must already exist and have a group, since the octets do not name the curve. On success
// *in moves past all len octets; on failure it stays.
EC_KEY *o2i_ECPublicKey(EC_KEY **key, const unsigned char **in, long len)
{
    if (key == nullptr || *key == nullptr || (*key)->group == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    // The sign is tested before the cast, which would turn -1 into a huge size.
    if (len < 0 || !EC_KEY_oct2key(*key, *in, size_t(len), nullptr)) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        return nullptr;
    }
    *in += len;
    return *key;
}
