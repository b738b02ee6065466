// The per-row conversions of the control translation (ctrl_params_translate.cc)
// for values whose two forms differ: objects and names, numbers and names.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ctrl_params_local.h"
#include "crypto/evp_pkey.h"
#include "tessarn/bn.h"
#include "tessarn/crypto.h"
#include "tessarn/dh.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/ffc.h"
#include "tessarn/objects.h"
#include "tessarn/params.h"
#include "tessarn/params_util.h"
#include "tessarn/rsaerr.h"
#include "tessarn/str.h"

namespace tsrn_ctrl {

namespace {

// ---- Value tables ----

struct NumName {
    int num;
    // May be null for a number that is known but has no text form; by_name skips such entries.
    const char *name;
};

// Order matters where a number occurs twice. by_num returns the first match, so 4 is reported as
// "oaep", while by_name accepts "oeap" as well. The entry for 7 has no name, which lets the
// padding fix-up tell a nameless number from an unknown one.
constexpr NumName kRsaPadding[] = {{1, "pkcs1"}, {3, "none"}, {4, "oaep"}, {4, "oeap"},
                                   {5, "x931"},  {6, "pss"},  {7, nullptr}};
// Only the special negative values have names; other salt lengths travel as decimal text.
constexpr NumName kPssSaltlen[] = {{-1, "digest"}, {-3, "max"}, {-2, "auto"}};
constexpr NumName kHkdfMode[] = {
    {0, "EXTRACT_AND_EXPAND"}, {1, "EXTRACT_ONLY"}, {2, "EXPAND_ONLY"}};
constexpr NumName kDhxKdf[] = {{1, ""}, {2, "X942KDF-ASN1"}};
constexpr NumName kEcKdf[] = {{1, ""}, {2, "X963KDF"}};
constexpr NumName kEcParamEnc[] = {{0, "explicit"}, {1, "named_curve"}};

// Returns the first entry with this number, or null. The entry lives in a constant table, so its
// name can be put in a record without copying.
template <size_t N>
const NumName *by_num(const NumName (&table)[N], int num)
{
    for (const NumName &e : table)
        if (e.num == num)
            return &e;
    return nullptr;
}

// A null name finds nothing, so callers can pass a record's p2 without testing it first.
template <size_t N>
const NumName *by_name(const NumName (&table)[N], const char *name, bool ignore_case)
{
    if (name == nullptr)
        return nullptr;
    for (const NumName &e : table)
        if (e.name != nullptr
            && (ignore_case ? TESSARN_ascii_casecmp(e.name, name) == 0 : strcmp(e.name, name) == 0))
            return &e;
    return nullptr;
}

// A whole decimal integer, or false.
bool parse_int(const char *s, int *out)
{
    // Empty text has to be refused here: strtol would return 0 with end at the terminator, which
    // looks like a valid number.
    if (s == nullptr || *s == '\0')
        return false;
    char *end = nullptr;
    long v = strtol(s, &end, 10);
    // Anything left after the digits fails, so "12x" is refused. The range test matters where long
    // is wider than 32 bits: "3000000000" parses there but does not fit the result.
    if (*end != '\0' || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = static_cast<int>(v);
    return true;
}

}  // namespace

// ---- Fix-ups ----

// Digests and ciphers: the control carries the object, the parameter its
// name. Objects are looked up by name among the library's own, which live
// for the whole process.
struct ObjectKind {
    const char *(*name_of)(const void *obj);
    const void *(*by_name)(const char *name);
};

// Lambdas without captures convert to plain function pointers. They only restore the object's
// type, so that one routine serves digests and ciphers alike.
const ObjectKind kDigestKind = {
    [](const void *o) { return EVP_MD_get0_name(static_cast<const EVP_MD *>(o)); },
    [](const char *n) -> const void * { return EVP_get_digest_by_name(n); }};
const ObjectKind kCipherKind = {
    [](const void *o) { return EVP_CIPHER_get0_name(static_cast<const EVP_CIPHER *>(o)); },
    [](const char *n) -> const void * { return EVP_get_cipher_by_name(n); }};

// The fix-ups run once before and once after the real call, with state telling which, and keep
// what they need between the two in the record. Work before default_fixup_args prepares p1 and p2
// for it; work after it turns the text it leaves in p2 into the form the control's side wants.
int fix_named_object(const ObjectKind &kind, int state, const Row *row, Record *rec)
{
    int ret = default_check(state, row, rec);
    if (ret <= 0)
        return ret;
    if (state == PRE_CTRL_TO_PARAMS && rec->action == GET) {
        // The caller's p2 is the slot for the object, but the parameter delivers a name. The slot
        // is saved in orig_p2 for the later state, and name_buf takes the text, with one byte kept
        // back for the terminator.
        rec->orig_p2 = rec->p2;
        rec->p2 = rec->name_buf;
        rec->p1 = sizeof(rec->name_buf) - 1;
    } else if (state == PRE_PARAMS_TO_CTRL && rec->action == GET) {
        // The get control writes the object into the record's slot.
        rec->p2 = &rec->bufp;
    } else if ((state == PRE_CTRL_TO_PARAMS && rec->action == SET)
               || (state == POST_PARAMS_TO_CTRL && rec->action == GET)) {
        // The control has by now stored the object in bufp, so p2 moves from the slot's address to
        // the object itself.
        if (state == POST_PARAMS_TO_CTRL)
            rec->p2 = rec->bufp;
        const char *name = nullptr;
        // A set control may give the object in p2 or, with p2 null, its number in p1; the number's
        // short name is then used.
        if (rec->p2 != nullptr)
            name = kind.name_of(rec->p2);
        else if (state == PRE_CTRL_TO_PARAMS)
            name = OBJ_nid2sn(rec->p1);
        if (name == nullptr) {
            // A number that names nothing is refused; a get without object
            // reports the empty name.
            if (state == PRE_CTRL_TO_PARAMS) {
                ERR_raise_data(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, "no name for number %d",
                               rec->p1);
                return -2;
            }
            name = "";
        }
        rec->p2 = const_cast<char *>(name);
        rec->p1 = static_cast<int>(strlen(name));
    }
    ret = default_fixup_args(state, row, rec);
    if (ret <= 0)
        return ret;
    // Second half of the get: name_buf now holds the name, and the object found for it goes to the
    // slot saved earlier. Without a slot there is nowhere to deliver it, so the result is 0.
    if (state == POST_CTRL_TO_PARAMS && rec->action == GET) {
        if (rec->orig_p2 == nullptr)
            return 0;
        *static_cast<const void **>(rec->orig_p2) = kind.by_name(rec->name_buf);
        rec->p1 = 1;
    } else if (state == PRE_PARAMS_TO_CTRL && rec->action == SET) {
        // Here the parameter's text has arrived in p2, and the control wants the object in its
        // place.
        rec->p2 = const_cast<void *>(kind.by_name(static_cast<const char *>(rec->p2)));
        rec->p1 = 0;
    }
    return ret;
}

int fix_digest_by_name(int state, const Row *row, Record *rec)
{
    return fix_named_object(kDigestKind, state, row, rec);
}

int fix_cipher_by_name(int state, const Row *row, Record *rec)
{
    return fix_named_object(kCipherKind, state, row, rec);
}

// Converts between a KDF number, which the control carries in p1, and its name in the parameter.
// The control uses one command for both reading and setting, so the action must still be NONE on
// entry and is worked out from p1.
template <size_t N>
int fix_kdf_kind(const NumName (&table)[N], int state, const Row *row, Record *rec)
{
    int ret = default_check(state, row, rec);
    if (ret <= 0)
        return ret;
    if (state == PRE_CTRL_TO_PARAMS) {
        if (rec->action != NONE)
            return 0;
        // A p1 of -2 asks for the current value, so the name is collected in name_buf. Other
        // values are numbers to set and are checked against the table below.
        if (rec->p1 == -2) {
            rec->action = GET;
            rec->p2 = rec->name_buf;
            rec->p1 = sizeof(rec->name_buf) - 1;
        } else {
            rec->action = SET;
        }
    }
    if ((state == PRE_CTRL_TO_PARAMS && rec->action == SET)
        || (state == POST_PARAMS_TO_CTRL && rec->action == GET)) {
        // Setting 2 with kEcKdf gives "X963KDF" and a p1 of 7, the length of the name. A number
        // missing from the table ends in -2.
        const NumName *e = by_num(table, rec->p1);
        if (e == nullptr)
            return -2;
        rec->p2 = const_cast<char *>(e->name);
        rec->p1 = static_cast<int>(strlen(e->name));
    }
    ret = default_fixup_args(state, row, rec);
    if (ret <= 0)
        return ret;
    if ((state == POST_CTRL_TO_PARAMS && rec->action == GET)
        || (state == PRE_PARAMS_TO_CTRL && rec->action == SET)) {
        // The result is preset to -1, so a name missing from the table leaves no stale length in
        // p1. Case is ignored here: "x963kdf" gives 2.
        rec->p1 = -1;
        const NumName *e = by_name(table, static_cast<const char *>(rec->p2), true);
        rec->p2 = nullptr;
        if (e == nullptr)
            return -1;
        rec->p1 = e->num;
        return 1;
    }
    // Going the other way, the same -2 tells the control that its value is wanted.
    if (state == PRE_PARAMS_TO_CTRL && rec->action == GET)
        rec->p1 = -2;
    return ret;
}

int fix_dhx_kdf_kind(int state, const Row *row, Record *rec)
{
    return fix_kdf_kind(kDhxKdf, state, row, rec);
}

int fix_ecdh_kdf_kind(int state, const Row *row, Record *rec)
{
    return fix_kdf_kind(kEcKdf, state, row, rec);
}

// The control carries an ASN1_OBJECT and the parameter its text. The text is built in name_buf,
// inside the record, so it stays valid until the later state as long as the record does.
int fix_cekalg_object(int state, const Row *row, Record *rec)
{
    int ret = default_check(state, row, rec);
    if (ret <= 0)
        return ret;
    if (state == PRE_PARAMS_TO_CTRL && rec->action == GET) {
        // The control is given the address of bufp to write its object pointer to.
        rec->p2 = &rec->bufp;
    } else if ((state == PRE_CTRL_TO_PARAMS && rec->action == SET)
               || (state == POST_PARAMS_TO_CTRL && rec->action == GET)) {
        if (state == POST_PARAMS_TO_CTRL) {
            rec->allocated_obj = rec->bufp;
            rec->p2 = rec->bufp;
        }
        // A missing object and a failed conversion both become empty text. The last argument, 0,
        // lets OBJ_obj2txt use the object's name where it has one and the dotted number otherwise.
        if (rec->p2 == nullptr
            || OBJ_obj2txt(rec->name_buf, sizeof(rec->name_buf),
                           static_cast<const ASN1_OBJECT *>(rec->p2), 0)
                   <= 0)
            rec->name_buf[0] = '\0';
        rec->p2 = rec->name_buf;
        // The text's length is taken from the text; after the control, p1
        // keeps the control's result.
        if (state == PRE_CTRL_TO_PARAMS)
            rec->p1 = 0;
    } else if (state == PRE_CTRL_TO_PARAMS && rec->action == GET) {
        // As with digests, the caller's slot is set aside while the text is collected in name_buf.
        rec->orig_p2 = rec->p2;
        rec->p2 = rec->name_buf;
        rec->p1 = sizeof(rec->name_buf) - 1;
    }
    ret = default_fixup_args(state, row, rec);
    if (ret <= 0)
        return ret;
    if (state == PRE_PARAMS_TO_CTRL && rec->action == SET) {
        // The 0 lets the text be either a registered name or a dotted number.
        ASN1_OBJECT *obj = OBJ_txt2obj(static_cast<const char *>(rec->p2), 0);
        rec->p2 = obj;
        rec->allocated_obj = obj;
    } else if (state == POST_CTRL_TO_PARAMS && rec->action == GET) {
        if (rec->orig_p2 == nullptr)
            return 0;
        *static_cast<ASN1_OBJECT **>(rec->orig_p2) = OBJ_txt2obj(rec->name_buf, 0);
        rec->p1 = 1;
    }
    return ret;
}

// The name of the built-in DH named group with identifier uid.
const char *dh_group_name(int uid)
{
    const FFC_NAMED_GROUP *g = tsrn_ffc_named_group_by_uid(uid);
    // An unknown identifier gives null, which the callers report as an invalid value.
    return g != nullptr ? tsrn_ffc_named_group_name(g) : nullptr;
}

int fix_dh_nid(int state, const Row *row, Record *rec)
{
    int ret = default_check(state, row, rec);
    if (ret <= 0)
        return ret;
    // There is only a set form; the other actions are refused with 0.
    if (rec->action != SET)
        return 0;
    if (state == PRE_CTRL_TO_PARAMS) {
        const char *name = dh_group_name(rec->p1);
        if (name == nullptr) {
            ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_VALUE);
            return 0;
        }
        rec->p2 = const_cast<char *>(name);
        rec->p1 = 0;
    }
    return default_fixup_args(state, row, rec);
}

// Differs from fix_dh_nid in also accepting the string control, where the group number comes as
// decimal text. Both routes end in the same lookup.
int fix_dh_nid5114(int state, const Row *row, Record *rec)
{
    int ret = default_check(state, row, rec);
    if (ret <= 0)
        return ret;
    if (rec->action != SET)
        return 0;
    int uid = 0;
    switch (state) {
    case PRE_CTRL_TO_PARAMS:
        uid = rec->p1;
        break;
    case PRE_CTRL_STR_TO_PARAMS:
        if (rec->p2 == nullptr)
            return 0;
        // The whole text must be a number: "2" is looked up as 2, while "2a" is an error and does
        // not select group 2.
        if (!parse_int(static_cast<const char *>(rec->p2), &uid)) {
            ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_VALUE);
            return 0;
        }
        break;
    default:
        // In the other states there is no number to look up, so the default conversion does the
        // whole job.
        return default_fixup_args(state, row, rec);
    }
    const char *name = dh_group_name(uid);
    if (name == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_VALUE);
        return 0;
    }
    rec->p2 = const_cast<char *>(name);
    rec->p1 = 0;
    return default_fixup_args(state, row, rec);
}

int fix_dh_paramgen_type(int state, const Row *row, Record *rec)
{
    int ret = default_check(state, row, rec);
    if (ret <= 0)
        return ret;
    if (rec->action != SET)
        return 0;
    if (state == PRE_CTRL_STR_TO_PARAMS || state == PRE_CTRL_TO_PARAMS) {
        // The numeric control carries the type number in p1; the text form
        // its decimal text.
        int type = rec->p1;
        if (state == PRE_CTRL_STR_TO_PARAMS
            && !parse_int(static_cast<const char *>(rec->p2), &type)) {
            ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_VALUE);
            return 0;
        }
        const char *name = tsrn_dh_paramgen_type_name(type);
        if (name == nullptr) {
            // An unknown type gives -2 from the numeric control but 0 from the text form, so
            // callers of the two can see different codes for the same mistake.
            if (state == PRE_CTRL_TO_PARAMS) {
                ERR_raise(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
                return -2;
            }
            ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_VALUE);
            return 0;
        }
        rec->p2 = const_cast<char *>(name);
        rec->p1 = static_cast<int>(strlen(name));
    }
    return default_fixup_args(state, row, rec);
}

int fix_ec_param_enc(int state, const Row *row, Record *rec)
{
    int ret = default_check(state, row, rec);
    if (ret <= 0)
        return ret;
    if (rec->action != SET)
        return 0;
    if (state == PRE_CTRL_TO_PARAMS) {
        // The number 1 becomes "named_curve" and 0 becomes "explicit"; others are refused with -2.
        const NumName *e = by_num(kEcParamEnc, rec->p1);
        if (e == nullptr) {
            ERR_raise(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
            return -2;
        }
        rec->p2 = const_cast<char *>(e->name);
        rec->p1 = 0;
    }
    ret = default_fixup_args(state, row, rec);
    if (ret <= 0)
        return ret;
    if (state == PRE_PARAMS_TO_CTRL) {
        // The reverse lookup is case-sensitive, unlike the one for KDF names. On success p2 is
        // left null, since the control takes the number in p1 alone.
        const NumName *e = by_name(kEcParamEnc, static_cast<const char *>(rec->p2), false);
        rec->p2 = nullptr;
        if (e == nullptr) {
            rec->p1 = -2;
            ERR_raise(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
            return -2;
        }
        rec->p1 = e->num;
    }
    return ret;
}

int fix_ec_curve_by_nid(int state, const Row *row, Record *rec)
{
    int ret = default_check(state, row, rec);
    if (ret <= 0)
        return ret;
    if (rec->action != SET)
        return 0;
    if (state == PRE_CTRL_TO_PARAMS) {
        // Curves travel by short name; the reverse direction below uses OBJ_sn2nid to match.
        const char *name = OBJ_nid2sn(rec->p1);
        if (name == nullptr) {
            ERR_raise_data(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, "no name for curve %d",
                           rec->p1);
            return -2;
        }
        rec->p2 = const_cast<char *>(name);
        rec->p1 = 0;
    } else if (state == PRE_PARAMS_TO_CTRL) {
        // The default conversion is given name_buf as the destination for the curve's name, with
        // its full size as the limit. The name is read back from there once the call has
        // succeeded.
        rec->size = sizeof(rec->name_buf);
        rec->p2 = rec->name_buf;
    }
    ret = default_fixup_args(state, row, rec);
    if (ret <= 0)
        return ret;
    if (state == PRE_PARAMS_TO_CTRL) {
        rec->p1 = OBJ_sn2nid(rec->name_buf);
        rec->p2 = nullptr;
    }
    return ret;
}

// One control command both reads and sets the mode, so the action is derived from p1 as in
// fix_kdf_kind: -2 reads, other values set. The value itself stays a number in both forms and
// needs no table.
int fix_cofactor_mode(int state, const Row *row, Record *rec)
{
    int ret = default_check(state, row, rec);
    if (ret <= 0)
        return ret;
    if (state == PRE_CTRL_TO_PARAMS) {
        if (rec->action != NONE)
            return 0;
        rec->action = rec->p1 == -2 ? GET : SET;
    } else if (state == PRE_CTRL_STR_TO_PARAMS) {
        rec->action = SET;
    } else if (state == PRE_PARAMS_TO_CTRL && rec->action == NONE) {
        return 0;
    } else if (state == POST_PARAMS_TO_CTRL && rec->action == NONE) {
        rec->action = GET;
    }
    // The settable values are -1, 0 and 1. The test has to follow the choice of action, because -2
    // is valid as a request to read.
    if (state == PRE_CTRL_TO_PARAMS && rec->action == SET && (rec->p1 < -1 || rec->p1 > 1))
        return -2;
    ret = default_fixup_args(state, row, rec);
    if (ret <= 0)
        return ret;
    if (state == POST_CTRL_TO_PARAMS && rec->action == GET) {
        // A mode that was read back can only be 0 or 1; -1 may be set but is not accepted as an
        // answer.
        if (rec->p1 < 0 || rec->p1 > 1) {
            rec->p1 = -1;
            return -1;
        }
    } else if (state == PRE_PARAMS_TO_CTRL && rec->action == GET) {
        rec->p1 = -2;
    } else if (state == POST_PARAMS_TO_CTRL && rec->action == GET) {
        rec->p1 = ret;
    }
    return ret;
}

// The control knows the padding by number, while a parameter may hold a number or a name. Setting
// through the control passes the number on; reading through it asks for the name and translates
// that back.
int fix_rsa_padding_mode(int state, const Row *row, Record *rec)
{
    int ret = default_check(state, row, rec);
    if (ret <= 0)
        return ret;
    if (state == PRE_CTRL_TO_PARAMS && rec->action == GET) {
        rec->orig_p2 = rec->p2;
        rec->p2 = rec->name_buf;
        rec->p1 = sizeof(rec->name_buf) - 1;
    } else if (state == PRE_CTRL_TO_PARAMS && rec->action == SET) {
        *rec->params = TSRN_PARAM_construct_int(row->param_key, &rec->p1);
        // The parameter points at p1 inside the record, so the record must stay alive and p1
        // unchanged until the parameter has been used. Returning here skips the default
        // conversion.
        return 1;
    } else if (state == PRE_PARAMS_TO_CTRL && rec->action == GET) {
        // The control writes its answer as an int through p2; int_slot holds it until the later
        // state.
        rec->p2 = &rec->int_slot;
    } else if (state == POST_PARAMS_TO_CTRL && rec->action == GET) {
        rec->p1 = rec->int_slot;
        rec->p2 = nullptr;
        // The caller's parameter type decides the form of the answer. Integers are filled in
        // directly, before any table lookup, so padding 7 can be read as a number although it has
        // no name.
        if (rec->params->data_type == TSRN_PARAM_INTEGER)
            return TSRN_PARAM_set_int(rec->params, rec->p1);
        if (rec->params->data_type == TSRN_PARAM_UNSIGNED_INTEGER)
            return TSRN_PARAM_set_uint(rec->params, static_cast<unsigned int>(rec->p1));
        const NumName *e = by_num(kRsaPadding, rec->p1);
        if (e == nullptr) {
            ERR_raise_data(ERR_LIB_RSA, RSA_R_UNKNOWN_PADDING_TYPE,
                           "[action:%d, state:%d] padding number %d", rec->action, state, rec->p1);
            return -2;
        }
        // The number is in the table but has no text form, so only a request for text fails here,
        // with a different error from an unknown number.
        if (e->name == nullptr) {
            ERR_raise(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
            return -2;
        }
        rec->p2 = const_cast<char *>(e->name);
        rec->p1 = static_cast<int>(strlen(e->name));
    }
    ret = default_fixup_args(state, row, rec);
    if (ret <= 0)
        return ret;
    if ((state == PRE_PARAMS_TO_CTRL && rec->action == SET)
        || (state == POST_CTRL_TO_PARAMS && rec->action == GET)) {
        // Names must match exactly, including case. Both "oaep" and "oeap" give 4, while "OAEP" is
        // refused.
        const NumName *e = by_name(kRsaPadding, static_cast<const char *>(rec->p2), false);
        if (e == nullptr) {
            ERR_raise_data(ERR_LIB_RSA, RSA_R_UNKNOWN_PADDING_TYPE,
                           "[action:%d, state:%d] padding name %s", rec->action, state,
                           rec->p2 != nullptr ? static_cast<const char *>(rec->p2) : "");
            rec->p1 = -2;
            rec->p2 = nullptr;
            return -2;
        }
        // A control that reads gets the number through the int pointer saved in orig_p2, and p1
        // becomes 1 for success. A control that sets takes the number in p1.
        if (state == POST_CTRL_TO_PARAMS) {
            if (rec->orig_p2 == nullptr)
                return 0;
            *static_cast<int *>(rec->orig_p2) = e->num;
            rec->p1 = 1;
        } else {
            rec->p1 = e->num;
        }
        rec->p2 = nullptr;
    }
    return ret;
}

// The parameter is always given text here: a name for the special values in kPssSaltlen and
// decimal digits for the rest. Both are written to name_buf, which lives as long as the record.
int fix_rsa_pss_saltlen(int state, const Row *row, Record *rec)
{
    int ret = default_check(state, row, rec);
    if (ret <= 0)
        return ret;
    if (state == PRE_CTRL_TO_PARAMS && rec->action == GET) {
        rec->orig_p2 = rec->p2;
        rec->p2 = rec->name_buf;
        rec->p1 = sizeof(rec->name_buf) - 1;
    } else if (state == PRE_PARAMS_TO_CTRL && rec->action == GET) {
        rec->p2 = &rec->int_slot;
    } else if ((state == PRE_CTRL_TO_PARAMS && rec->action == SET)
               || (state == POST_PARAMS_TO_CTRL && rec->action == GET)) {
        if (state == POST_PARAMS_TO_CTRL)
            rec->p1 = rec->int_slot;
        // A value of -1 becomes "digest" with length 6, and 20 becomes "20" with length 2.
        const NumName *e = by_num(kPssSaltlen, rec->p1);
        if (e != nullptr)
            snprintf(rec->name_buf, sizeof(rec->name_buf), "%s", e->name);
        else
            snprintf(rec->name_buf, sizeof(rec->name_buf), "%d", rec->p1);
        rec->p2 = rec->name_buf;
        rec->p1 = static_cast<int>(strlen(rec->name_buf));
    }
    ret = default_fixup_args(state, row, rec);
    if (ret <= 0)
        return ret;
    if ((state == POST_CTRL_TO_PARAMS && rec->action == GET)
        || (state == PRE_PARAMS_TO_CTRL && rec->action == SET)) {
        const char *text = static_cast<const char *>(rec->p2);
        // Names are tried first and plain numbers second: "max" gives -3 and "32" gives 32. Null
        // text fails both lookups and ends in the invalid-value error.
        const NumName *e = by_name(kPssSaltlen, text, false);
        int value = 0;
        if (e != nullptr) {
            value = e->num;
        } else if (!parse_int(text, &value)) {
            ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_VALUE);
            rec->p1 = 0;
            return 0;
        }
        if (state == POST_CTRL_TO_PARAMS) {
            if (rec->orig_p2 == nullptr)
                return 0;
            *static_cast<int *>(rec->orig_p2) = value;
            rec->p1 = 1;
        } else {
            rec->p1 = value;
        }
        rec->p2 = nullptr;
    }
    return ret;
}

int fix_hkdf_mode_name(int state, const Row *row, Record *rec)
{
    int ret = default_check(state, row, rec);
    if (ret <= 0)
        return ret;
    if ((state == PRE_CTRL_TO_PARAMS && rec->action == SET)
        || (state == POST_PARAMS_TO_CTRL && rec->action == GET)) {
        // Mode 1 becomes "EXTRACT_ONLY" with length 12. An unknown number ends in 0 here, not in
        // the -2 of the KDF kinds.
        const NumName *e = by_num(kHkdfMode, rec->p1);
        if (e == nullptr)
            return 0;
        rec->p2 = const_cast<char *>(e->name);
        rec->p1 = static_cast<int>(strlen(e->name));
    }
    ret = default_fixup_args(state, row, rec);
    if (ret <= 0)
        return ret;
    if ((state == POST_CTRL_TO_PARAMS && rec->action == GET)
        || (state == PRE_PARAMS_TO_CTRL && rec->action == SET)) {
        const NumName *e = by_name(kHkdfMode, static_cast<const char *>(rec->p2), false);
        if (e == nullptr)
            return 0;
        if (state == PRE_PARAMS_TO_CTRL)
            rec->p1 = e->num;
        rec->p2 = nullptr;
        return 1;
    }
    return ret;
}

// The group name is not set on anything; it is only compared with the context's key type. The
// first state admits key generation alone, and the second makes the comparison and leaves the
// verdict in p1.
int fix_group_ecx(int state, const Row *, Record *rec)
{
    switch (state) {
    case PRE_PARAMS_TO_CTRL:
        if (rec->ctx == nullptr || !is_gen(rec->ctx->operation))
            return 0;
        rec->action = NONE;
        return 1;
    case POST_PARAMS_TO_CTRL: {
        const char *value = nullptr;
        // The context can be used without a test because the earlier state refused a null one.
        // Case is ignored, and a parameter that is not text counts as a mismatch.
        if (TSRN_PARAM_get_utf8_string_ptr(rec->params, &value) && value != nullptr
            && rec->ctx->keytype != nullptr && TESSARN_ascii_casecmp(value, rec->ctx->keytype) == 0) {
            rec->p1 = 1;
            return 1;
        }
        ERR_raise(ERR_LIB_EVP, ERR_R_PASSED_INVALID_ARGUMENT);
        rec->p1 = 0;
        return 0;
    }
    default:
        return 0;
    }
}

// The length of the distinguishing identifier: the parameter is asked with
// no buffer, and the size it reports is stored through p2.
int fix_distid_length(int state, const Row *row, Record *rec)
{
    int ret = default_check(state, row, rec);
    if (ret <= 0)
        return ret;
    switch (state) {
    case PRE_CTRL_TO_PARAMS:
        // The result pointer is checked here for both states: the later one writes through orig_p2
        // without testing it, so it must run on the same record after this one has succeeded.
        if (rec->action != GET || rec->p2 == nullptr)
            return 0;
        rec->orig_p2 = rec->p2;
        *rec->params = TSRN_PARAM_construct_octet_string(row->param_key, nullptr, 0);
        return 1;
    case POST_CTRL_TO_PARAMS:
        *static_cast<size_t *>(rec->orig_p2) = rec->params->return_size;
        rec->p1 = 1;
        return 1;
    default:
        return 0;
    }
}

}  // namespace tsrn_ctrl
