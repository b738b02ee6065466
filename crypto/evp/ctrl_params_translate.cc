// Translation between the numeric and text controls of key-operation
// contexts and the parameters providers understand: one table of rows, a
// first-match lookup and a generic conversion. The per-row conversions of
// values whose two forms differ (objects and names, numbers and names) are
// in ctrl_params_fixups.cc.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ctrl_params_local.h"
#include "crypto/evp_pkey.h"
#include "tessarn/bn.h"
#include "tessarn/core_names.h"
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

namespace {

using tsrn_ctrl::NONE;
using tsrn_ctrl::GET;
using tsrn_ctrl::SET;
using tsrn_ctrl::Record;
using tsrn_ctrl::Row;

}  // namespace

namespace tsrn_ctrl {

// ---- Checks and the generic conversion ----

int default_check(int state, const Row *row, Record *)
{
    // A missing row is judged by direction. Numeric controls and both parameter states fail with
    // -2, while a text control goes on with 1, because its name can still be looked up among the
    // context's settable parameters. A row that exists must give the generic code something to
    // work with, either a parameter type or its own conversion.
    switch (state) {
    case PRE_CTRL_TO_PARAMS:
        if (row == nullptr) {
            ERR_raise(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
            return -2;
        }
        if (row->param_key == nullptr || (row->param_type == 0 && row->fixup == nullptr)) {
            ERR_raise(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
            return -1;
        }
        break;
    case PRE_CTRL_STR_TO_PARAMS:
        if (row == nullptr)
            return 1;
        if (row->action == GET) {
            ERR_raise(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
            return -2;
        }
        if (row->param_key == nullptr || (row->param_type == 0 && row->fixup == nullptr)) {
            ERR_raise(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        break;
    case PRE_PARAMS_TO_CTRL:
    case POST_PARAMS_TO_CTRL:
        if (row == nullptr) {
            ERR_raise(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
            return -2;
        }
        // This direction ends in a numeric control, so the row needs a control number here, where
        // the control-to-parameter states need a parameter key instead.
        if (row->ctrl_num == 0 || (row->param_type == 0 && row->fixup == nullptr)) {
            ERR_raise(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
            return -1;
        }
        break;
    default:
        break;
    }
    return 1;
}

// The context holds the provider object its current operation needs.
bool has_op_object(const EVP_PKEY_CTX *ctx)
{
    // The operation selects which member of ctx->op is looked at, so the pointer read is the one
    // belonging to the current operation. An operation outside these groups, including 0, needs no
    // object and passes.
    const int op = ctx->operation;
    if ((op & kOpSig) != 0)
        return ctx->op.sig.algctx != nullptr;
    if ((op & kOpDerive) != 0)
        return ctx->op.kex.algctx != nullptr;
    if ((op & kOpCrypt) != 0)
        return ctx->op.ciph.algctx != nullptr;
    if ((op & kOpKem) != 0)
        return ctx->op.encap.algctx != nullptr;
    if (is_gen(op))
        return ctx->op.keymgmt.genctx != nullptr;
    return true;
}

// Writes p1/p2 into the caller's parameter (key path and the after state
// of parameters-to-control gets).
int set_param_from_record(int state, const Row *row, Record *rec)
{
    // The byte length comes from a different place in each state. The key path has it in
    // rec->size, while after a get control p1 holds the control's return value, which is the
    // length of what it delivered.
    const size_t size = state == PKEY ? rec->size : static_cast<size_t>(rec->p1);
    int type = row->param_type;
    // A row of type 0 leaves the choice to the caller, so the type of the caller's own parameter
    // is used. That is accepted only for rows with a conversion of their own.
    if (type == 0) {
        if (row->fixup == nullptr) {
            ERR_raise(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        type = static_cast<int>(rec->params->data_type);
    }
    switch (type) {
    case kInt:
        return TSRN_PARAM_set_int(rec->params, rec->p1);
    case kUint:
        // A number can arrive in two forms. A non-null p2 is taken as a BIGNUM and wins over p1,
        // so a conversion that wants p1 written must leave p2 null.
        if (rec->p2 != nullptr)
            return TSRN_PARAM_set_BN(rec->params, static_cast<const BIGNUM *>(rec->p2));
        return TSRN_PARAM_set_uint(rec->params, static_cast<unsigned int>(rec->p1));
    case kUtf8:
        return TSRN_PARAM_set_utf8_string(rec->params, static_cast<const char *>(rec->p2));
    case kOct:
        return TSRN_PARAM_set_octet_string(rec->params, rec->p2, size);
    case kOctPtr:
        // Here p2 is the address of a pointer and not the data itself, hence the extra
        // dereference. In the parameters-to-control direction it points at rec->bufp, set up in
        // the state before the control.
        return TSRN_PARAM_set_octet_ptr(rec->params, *static_cast<void **>(rec->p2), size);
    default:
        ERR_raise_data(ERR_LIB_EVP, ERR_R_UNSUPPORTED,
                       "[action:%d, state:%d] unsupported TSRN_PARAM data type %d", rec->action,
                       state, type);
        return 0;
    }
}

// Does the work of one state for rows without a conversion of their own, and per-row conversions
// can call it too. State passes from the before call to the after call only through the record, so
// p1, p2 and params must keep the meaning each state expects.
int default_fixup_args(int state, const Row *row, Record *rec)
{
    int ret = default_check(state, row, rec);
    if (ret <= 0)
        return ret;
    switch (state) {
    case PKEY:
    case POST_PARAMS_TO_CTRL:
        if (rec->action == GET)
            return set_param_from_record(state, row, rec);
        // After a set control p1 is the control's return value, and it is handed back unchanged.
        // In the key state a set has nothing to write, so the result of the check stands.
        return state == POST_PARAMS_TO_CTRL ? rec->p1 : ret;
    case PRE_CTRL_TO_PARAMS: {
        // A row of action NONE serves both directions, so its own conversion has to settle on GET
        // or SET in rec->action before calling this function. Left at NONE, the direction is
        // unknown and the call fails.
        if (rec->action == NONE) {
            ERR_raise_data(ERR_LIB_EVP, ERR_R_UNSUPPORTED, "[action:%d, state:%d]", rec->action,
                           state);
            return 0;
        }
        // A row tied to operations needs the provider object of the current operation, since that
        // is where the parameter would go. Without one the control is reported as unsupported with
        // -2 and not as an ordinary failure.
        if (row->ops != 0 && !has_op_object(rec->ctx)) {
            ERR_raise(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
            return -2;
        }
        TSRN_PARAM *p = rec->params;
        // The parameter is built around the record's own p1 or the caller's p2, so the record must
        // stay in place until the parameter has been passed on. For text and byte types p1 is the
        // length and p2 the data.
        switch (row->param_type) {
        case kInt:
            *p = TSRN_PARAM_construct_int(row->param_key, &rec->p1);
            break;
        case kUint:
            if (rec->p2 != nullptr) {
                if (rec->action == GET) {
                    ERR_raise_data(ERR_LIB_EVP, ERR_R_UNSUPPORTED,
                                   "[action:%d, state:%d] trying to get a BIGNUM via ctrl call",
                                   rec->action, state);
                    return 0;
                }
                const BIGNUM *bn = static_cast<const BIGNUM *>(rec->p2);
                // Rounds the bit length up to whole bytes: 256 has 9 bits, so (9 + 7) / 8 gives 2
                // bytes. Zero has 0 bits and gives length 0, for which one byte is still allocated
                // so that the allocation is never asked for size 0.
                const int len = (BN_bit_length(bn) + 7) / 8;
                unsigned char *buf =
                    static_cast<unsigned char *>(TSRN_malloc(len > 0 ? static_cast<size_t>(len) : 1));
                if (buf == nullptr)
                    return 0;
                // The buffer is not yet entered in the record at this point, so a failure has to
                // free it here. Once it is entered below, release_record clears and frees it, and
                // nothing else may.
                if (BN_to_bytes_le_padded(bn, buf, len) < 0) {
                    TSRN_free(buf);
                    return 0;
                }
                rec->allocated_buf = buf;
                rec->allocated_len = static_cast<size_t>(len);
                *p = TSRN_PARAM_construct_BN(row->param_key, buf, static_cast<size_t>(len));
            } else {
                *p = TSRN_PARAM_construct_uint(row->param_key,
                                               reinterpret_cast<unsigned int *>(&rec->p1));
            }
            break;
        case kReal:
            break;
        case kUtf8:
            *p = TSRN_PARAM_construct_utf8_string(row->param_key, static_cast<char *>(rec->p2),
                                                  static_cast<size_t>(rec->p1));
            break;
        case kOct:
            *p = TSRN_PARAM_construct_octet_string(row->param_key, rec->p2,
                                                   static_cast<size_t>(rec->p1));
            break;
        case kUtf8Ptr:
            *p = TSRN_PARAM_construct_utf8_ptr(row->param_key, static_cast<char **>(rec->p2),
                                               static_cast<size_t>(rec->p1));
            break;
        case kOctPtr:
            *p = TSRN_PARAM_construct_octet_ptr(row->param_key, static_cast<void **>(rec->p2),
                                                static_cast<size_t>(rec->p1));
            break;
        default:
            break;
        }
        return ret;
    }
    case POST_CTRL_TO_PARAMS:
        // Getting text or bytes through a control returns the length, so the provider's return
        // size replaces the status in p1: 16 bytes delivered make the control return 16. The range
        // test depends on the string and pointer types having consecutive values from kUtf8 to
        // kOctPtr.
        if (rec->action == GET && row->param_type >= kUtf8 && row->param_type <= kOctPtr)
            rec->p1 = static_cast<int>(rec->params->return_size);
        return ret;
    case PRE_CTRL_STR_TO_PARAMS: {
        // Text controls can only set. A row of action NONE is refused here as well unless its own
        // conversion has changed rec->action to SET first.
        if (rec->action != SET) {
            ERR_raise_data(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED,
                           "[action:%d, state:%d] only setting allowed", rec->action, state);
            return 0;
        }
        // Kept for the error message below, because ctrl_str is about to be replaced by the row's
        // parameter key and the caller would not recognise that name.
        const char *given = rec->ctrl_str;
        // With a row the control name is translated to the parameter key. Without one the caller's
        // name is used as it stands, which lets a provider's parameter be set by name even though
        // no row lists it.
        if (row != nullptr)
            rec->ctrl_str = row->param_key;
        const char *key = rec->ctrl_str;
        if (rec->ishex) {
            // The prefix marks the value as hexadecimal text. With 50 bytes in name_buf, the key
            // may have at most 46 characters: 3 for the prefix, 46 for the key and 1 for the
            // terminator. A result of 3 or less means an empty key or a failed snprintf.
            int n = snprintf(rec->name_buf, sizeof(rec->name_buf), "hex%s", key);
            if (n <= 3 || static_cast<size_t>(n) >= sizeof(rec->name_buf)) {
                ERR_raise(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
                return -1;
            }
            key = rec->name_buf;
        }
        const TSRN_PARAM *settable = EVP_PKEY_CTX_settable_params(rec->ctx);
        int found = 0;
        const char *value = static_cast<const char *>(rec->p2);
        if (!TSRN_PARAM_allocate_from_text(rec->params, settable, key, value, strlen(value),
                                           &found)) {
            // The two failures are kept apart: a name the context does not accept gives -2, as for
            // an unsupported control, while a known name with a value that cannot be converted
            // gives 0.
            if (!found) {
                ERR_raise_data(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED,
                               "[action:%d, state:%d] name=%s, value=%s", rec->action, state,
                               given, value);
                return -2;
            }
            return 0;
        }
        // The converted value was allocated for this call. Entering it in the record makes
        // release_record clear and free it once the parameter has been set.
        rec->allocated_buf = rec->params->data;
        rec->allocated_len = rec->params->data_bytes;
        return 1;
    }
    case POST_CTRL_STR_TO_PARAMS:
        return ret;
    case PRE_PARAMS_TO_CTRL:
        // For a set, the parameter's value is unpacked into p1 and p2, the two arguments the
        // control takes. Most of the work of a get comes after the control has run.
        if (rec->action == SET) {
            switch (row->param_type) {
            case kInt:
                return TSRN_PARAM_get_int(rec->params, &rec->p1);
            case kUint:
                // A non-null p2 is the address of a BIGNUM pointer that receives the value. The
                // shared driver starts with p2 null, so this branch is reached only when a row's
                // own conversion has filled it in first.
                if (rec->p2 != nullptr)
                    return TSRN_PARAM_get_BN(rec->params, static_cast<BIGNUM **>(rec->p2));
                {
                    unsigned int v = 0;
                    ret = TSRN_PARAM_get_uint(rec->params, &v);
                    rec->p1 = static_cast<int>(v);
                    return ret;
                }
            case kUtf8:
                if (rec->p2 == nullptr) {
                    // No buffer of the caller: the text is copied into a new one.
                    ret = TSRN_PARAM_get_utf8_string(rec->params,
                                                     reinterpret_cast<char **>(&rec->p2), 0);
                    if (ret > 0) {
                        rec->allocated_buf = rec->p2;
                        // The extra byte counts the terminator, so that the whole allocated string
                        // is cleared when the record is released.
                        rec->allocated_len = strlen(static_cast<char *>(rec->p2)) + 1;
                    }
                    return ret;
                }
                return TSRN_PARAM_get_utf8_string(rec->params, reinterpret_cast<char **>(&rec->p2),
                                                  rec->size);
            case kOct: {
                size_t used = 0;
                // Setting p2 to null and passing a maximum of 0 asks for a new buffer, so any
                // earlier p2 is dropped. The control then receives the bytes in p2 and their count
                // in p1, and the record owns the buffer.
                rec->p2 = nullptr;
                ret = TSRN_PARAM_get_octet_string(rec->params, &rec->p2, 0, &used);
                rec->allocated_buf = rec->p2;
                rec->allocated_len = used;
                rec->p1 = static_cast<int>(used);
                return ret;
            }
            case kOctPtr:
                return TSRN_PARAM_get_octet_ptr(rec->params, static_cast<const void **>(rec->p2),
                                                &rec->size);
            default:
                ERR_raise_data(ERR_LIB_EVP, ERR_R_UNSUPPORTED,
                               "[action:%d, state:%d] unknown TSRN_PARAM data type %d",
                               rec->action, state, row->param_type);
                return 0;
            }
        }
        // Gives the control a place to store the address of its data. The state after the control
        // reads that address back through p2 and takes the length from the control's return value.
        if (rec->action == GET && row->param_type == kOctPtr)
            rec->p2 = &rec->bufp;
        return ret;
    default:
        ERR_raise_data(ERR_LIB_EVP, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED, "[action:%d, state:%d]",
                       rec->action, state);
        return 0;
    }
}

}  // namespace tsrn_ctrl

namespace {

using namespace tsrn_ctrl;

// ---- The context table ----

constexpr Row row(int action, int k1, int k2, int ops, int num, const char *name,
                  const char *hexname, const char *key, int type, tsrn_ctrl::Fixup *fixup = nullptr)
{
    // Leaving out the last argument stores a null fixup, and run_fixup then uses
    // default_fixup_args for the row.
    return Row{action, k1, k2, ops, num, name, hexname, key, type, fixup};
}

// Signature and encryption operations together, for the RSA padding and MGF1 rows that apply to
// both. Key derivation is not in this mask.
constexpr int kDeriveSig = kOpSig | kOpCrypt;

// Ten rows that kEc and kSm2 share apart from the key type. The last row ends without a comma, so
// each use in the table has to supply it.
#define EC_LIKE_ROWS(kt)                                                                           \
    row(SET, kt, 0, kOpGen, 4098, "ec_param_enc", nullptr, TSRN_PKEY_PARAM_ENCODING, kUtf8,        \
        fix_ec_param_enc),                                                                         \
        row(SET, kt, 0, kOpGen, 4097, "ec_paramgen_curve", nullptr, TSRN_PKEY_PARAM_GROUP, kUtf8,  \
            fix_ec_curve_by_nid),                                                                  \
        row(NONE, kt, 0, kOpDerive, 4099, "ecdh_cofactor_mode", nullptr,                           \
            TSRN_EXCHANGE_PARAM_ECDH_COFACTOR_MODE, kInt, fix_cofactor_mode),                      \
        row(NONE, kt, 0, kOpDerive, 4100, nullptr, nullptr, TSRN_EXCHANGE_PARAM_KDF_TYPE, kUtf8,   \
            fix_ecdh_kdf_kind),                                                                    \
        row(SET, kt, 0, kOpDerive, 4101, "ecdh_kdf_md", nullptr, TSRN_EXCHANGE_PARAM_KDF_DIGEST,   \
            kUtf8, fix_digest_by_name),                                                            \
        row(GET, kt, 0, kOpDerive, 4102, nullptr, nullptr, TSRN_EXCHANGE_PARAM_KDF_DIGEST, kUtf8,  \
            fix_digest_by_name),                                                                   \
        row(SET, kt, 0, kOpDerive, 4103, nullptr, nullptr, TSRN_EXCHANGE_PARAM_KDF_OUTLEN, kUint), \
        row(GET, kt, 0, kOpDerive, 4104, nullptr, nullptr, TSRN_EXCHANGE_PARAM_KDF_OUTLEN, kUint), \
        row(SET, kt, 0, kOpDerive, 4105, nullptr, nullptr, TSRN_EXCHANGE_PARAM_KDF_UKM, kOct),     \
        row(GET, kt, 0, kOpDerive, 4106, nullptr, nullptr, TSRN_EXCHANGE_PARAM_KDF_UKM, kOctPtr)

// Order matters because the first match wins and control numbers repeat between key types. For
// derivation, 4102 gets the KDF digest for kEc but sets "info" in a row open to any key type. The
// specific row stands first; if they were swapped, kEc would get the "info" row. New rows with key
// type -1 therefore belong after the specific rows they could overlap.
const Row kTable[] = {
    row(SET, -1, -1, kOpSig, 15, "distid", "hexdistid", TSRN_SIGNATURE_PARAM_DISTID, kOct),
    row(GET, -1, -1, -1, 16, "distid", "hexdistid", TSRN_SIGNATURE_PARAM_DISTID, kOctPtr),
    row(GET, -1, -1, -1, 17, nullptr, nullptr, TSRN_SIGNATURE_PARAM_DISTID, kOctPtr,
        fix_distid_length),
    row(NONE, kDhx, 0, kOpDerive, 4102, nullptr, nullptr, TSRN_EXCHANGE_PARAM_KDF_TYPE, kUtf8,
        fix_dhx_kdf_kind),
    row(SET, kDhx, 0, kOpDerive, 4103, nullptr, nullptr, TSRN_EXCHANGE_PARAM_KDF_DIGEST, kUtf8,
        fix_digest_by_name),
    row(GET, kDhx, 0, kOpDerive, 4104, nullptr, nullptr, TSRN_EXCHANGE_PARAM_KDF_DIGEST, kUtf8,
        fix_digest_by_name),
    row(SET, kDhx, 0, kOpDerive, 4105, nullptr, nullptr, TSRN_EXCHANGE_PARAM_KDF_OUTLEN, kUint),
    row(GET, kDhx, 0, kOpDerive, 4106, nullptr, nullptr, TSRN_EXCHANGE_PARAM_KDF_OUTLEN, kUint),
    row(SET, kDhx, 0, kOpDerive, 4107, nullptr, nullptr, TSRN_EXCHANGE_PARAM_KDF_UKM, kOct),
    row(GET, kDhx, 0, kOpDerive, 4108, nullptr, nullptr, TSRN_EXCHANGE_PARAM_KDF_UKM, kOctPtr),
    row(SET, kDhx, 0, kOpDerive, 4109, nullptr, nullptr, TSRN_EXCHANGE_PARAM_CEKALG, kUtf8,
        fix_cekalg_object),
    row(GET, kDhx, 0, kOpDerive, 4110, nullptr, nullptr, TSRN_EXCHANGE_PARAM_CEKALG, kUtf8,
        fix_cekalg_object),
    row(SET, kDhx, 0, kOpParamgen, 4101, "dh_paramgen_type", nullptr, TSRN_PKEY_PARAM_TYPE, kUtf8,
        fix_dh_paramgen_type),
    row(SET, kDhx, 0, kOpParamgen, 4097, "dh_paramgen_prime_len", nullptr, TSRN_PKEY_PARAM_PBITS,
        kUint),
    row(SET, kDhx, 0, kOpGen, 4111, "dh_param", nullptr, TSRN_PKEY_PARAM_GROUP, kUtf8, fix_dh_nid),
    row(SET, kDhx, 0, kOpGen, 4099, "dh_rfc5114", nullptr, TSRN_PKEY_PARAM_GROUP, kUtf8,
        fix_dh_nid5114),
    row(SET, kDh, 0, kOpParamgen, 4101, "dh_paramgen_type", nullptr, TSRN_PKEY_PARAM_TYPE, kUtf8,
        fix_dh_paramgen_type),
    row(SET, kDh, 0, kOpParamgen, 4097, "dh_paramgen_prime_len", nullptr, TSRN_PKEY_PARAM_PBITS,
        kUint),
    row(SET, kDh, 0, kOpGen, 4111, "dh_param", nullptr, TSRN_PKEY_PARAM_GROUP, kUtf8, fix_dh_nid),
    row(SET, kDh, 0, kOpGen, 4099, "dh_rfc5114", nullptr, TSRN_PKEY_PARAM_GROUP, kUtf8,
        fix_dh_nid5114),
    row(SET, kDh, 0, kOpParamgen, 4098, "dh_paramgen_generator", nullptr,
        TSRN_PKEY_PARAM_SAFEPRIME_GENERATOR, kInt),
    row(SET, kDhx, 0, kOpParamgen, 4100, "dh_paramgen_subprime_len", nullptr, TSRN_PKEY_PARAM_QBITS,
        kUint),
    row(SET, kDh, 0, kOpDerive, 4112, "dh_pad", nullptr, TSRN_EXCHANGE_PARAM_PAD, kUint),
    row(SET, kDsa, 0, kOpParamgen, 4097, "dsa_paramgen_bits", nullptr, TSRN_PKEY_PARAM_PBITS,
        kUint),
    row(SET, kDsa, 0, kOpParamgen, 4098, "dsa_paramgen_q_bits", nullptr, TSRN_PKEY_PARAM_QBITS,
        kUint),
    row(SET, kDsa, 0, kOpParamgen, 4099, "dsa_paramgen_md", nullptr, TSRN_PKEY_PARAM_DIGEST, kUtf8,
        fix_digest_by_name),
    EC_LIKE_ROWS(kEc),
    EC_LIKE_ROWS(kSm2),
    row(SET, kRsa, kRsaPss, kDeriveSig, 4097, "rsa_padding_mode", nullptr,
        TSRN_SIGNATURE_PARAM_PAD_MODE, kUtf8, fix_rsa_padding_mode),
    row(GET, kRsa, kRsaPss, kDeriveSig, 4102, nullptr, nullptr, TSRN_SIGNATURE_PARAM_PAD_MODE,
        kUtf8, fix_rsa_padding_mode),
    row(SET, kRsa, kRsaPss, kDeriveSig, 4101, "rsa_mgf1_md", nullptr,
        TSRN_SIGNATURE_PARAM_MGF1_DIGEST, kUtf8, fix_digest_by_name),
    row(GET, kRsa, kRsaPss, kDeriveSig, 4104, nullptr, nullptr, TSRN_SIGNATURE_PARAM_MGF1_DIGEST,
        kUtf8, fix_digest_by_name),
    row(SET, kRsa, kRsaPss, kOpSig, 4098, "rsa_pss_saltlen", nullptr, TSRN_SIGNATURE_PARAM_SALTLEN,
        kUtf8, fix_rsa_pss_saltlen),
    row(GET, kRsa, kRsaPss, kOpSig, 4103, nullptr, nullptr, TSRN_SIGNATURE_PARAM_SALTLEN, kUtf8,
        fix_rsa_pss_saltlen),
    row(SET, kRsa, 0, kOpCrypt, 4105, "rsa_oaep_md", nullptr, TSRN_ASYM_CIPHER_PARAM_DIGEST, kUtf8,
        fix_digest_by_name),
    row(GET, kRsa, 0, kOpCrypt, 4107, nullptr, nullptr, TSRN_ASYM_CIPHER_PARAM_DIGEST, kUtf8,
        fix_digest_by_name),
    row(SET, kRsa, 0, kOpCrypt, 4106, nullptr, "rsa_oaep_label", TSRN_ASYM_CIPHER_PARAM_OAEP_LABEL,
        kOct),
    row(GET, kRsa, 0, kOpCrypt, 4108, nullptr, nullptr, TSRN_ASYM_CIPHER_PARAM_OAEP_LABEL, kOctPtr),
    row(SET, kRsa, 0, kOpCrypt, 4110, nullptr, "rsa_pkcs1_implicit_rejection",
        TSRN_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION, kUint),
    row(SET, kRsaPss, 0, kOpGen, 1, "rsa_pss_keygen_md", nullptr, TSRN_PKEY_PARAM_DIGEST, kUtf8,
        fix_digest_by_name),
    row(SET, kRsaPss, 0, kOpGen, 4101, "rsa_pss_keygen_mgf1_md", nullptr,
        TSRN_PKEY_PARAM_MGF1_DIGEST, kUtf8, fix_digest_by_name),
    row(SET, kRsaPss, 0, kOpGen, 4098, "rsa_pss_keygen_saltlen", nullptr, TSRN_PKEY_PARAM_SALTLEN,
        kInt),
    row(SET, kRsa, kRsaPss, kOpKeygen, 4099, "rsa_keygen_bits", nullptr, TSRN_PKEY_PARAM_BITS,
        kUint),
    row(SET, kRsa, kRsaPss, kOpKeygen, 4100, "rsa_keygen_pubexp", nullptr, TSRN_PKEY_PARAM_E,
        kUint),
    row(SET, kRsa, kRsaPss, kOpKeygen, 4109, "rsa_keygen_primes", nullptr, TSRN_PKEY_PARAM_PRIMES,
        kUint),
    row(SET, -1, -1, kOpSig, 14, "digestsize", nullptr, TSRN_MAC_PARAM_SIZE, kUint),
    row(SET, -1, -1, kOpDerive, 4096, "md", nullptr, TSRN_KDF_PARAM_DIGEST, kUtf8,
        fix_digest_by_name),
    row(SET, -1, -1, kOpDerive, 4097, "secret", "hexsecret", TSRN_KDF_PARAM_SECRET, kOct),
    row(SET, -1, -1, kOpDerive, 4098, "seed", "hexseed", TSRN_KDF_PARAM_SEED, kOct),
    row(SET, -1, -1, kOpDerive, 4099, "md", nullptr, TSRN_KDF_PARAM_DIGEST, kUtf8,
        fix_digest_by_name),
    row(SET, -1, -1, kOpDerive, 4100, "salt", "hexsalt", TSRN_KDF_PARAM_SALT, kOct),
    row(SET, -1, -1, kOpDerive, 4101, "key", "hexkey", TSRN_KDF_PARAM_KEY, kOct),
    row(SET, -1, -1, kOpDerive, 4102, "info", "hexinfo", TSRN_KDF_PARAM_INFO, kOct),
    row(SET, -1, -1, kOpDerive, 4103, "mode", nullptr, TSRN_KDF_PARAM_MODE, kUtf8,
        fix_hkdf_mode_name),
    row(SET, -1, -1, kOpDerive, 4104, "pass", "hexpass", TSRN_KDF_PARAM_PASSWORD, kOct),
    row(SET, -1, -1, kOpDerive, 4105, "salt", "hexsalt", TSRN_KDF_PARAM_SALT, kOct),
    row(SET, -1, -1, kOpDerive, 4106, "N", nullptr, TSRN_KDF_PARAM_SCRYPT_N, kUint),
    row(SET, -1, -1, kOpDerive, 4107, "r", nullptr, TSRN_KDF_PARAM_SCRYPT_R, kUint),
    row(SET, -1, -1, kOpDerive, 4108, "p", nullptr, TSRN_KDF_PARAM_SCRYPT_P, kUint),
    row(SET, -1, -1, kOpDerive, 4109, "maxmem_bytes", nullptr, TSRN_KDF_PARAM_SCRYPT_MAXMEM, kUint),
    row(SET, -1, -1, kOpKeygen | kOpCrypt, 12, nullptr, nullptr, TSRN_PKEY_PARAM_CIPHER, kUtf8,
        fix_cipher_by_name),
    row(SET, -1, -1, kOpKeygen, 6, "key", "hexkey", TSRN_PKEY_PARAM_PRIV, kOct),
    row(SET, -1, -1, kOpSig, 1, nullptr, nullptr, TSRN_SIGNATURE_PARAM_DIGEST, kUtf8,
        fix_digest_by_name),
    row(GET, -1, -1, kOpSig, 13, nullptr, nullptr, TSRN_SIGNATURE_PARAM_DIGEST, kUtf8,
        fix_digest_by_name),
    row(SET, kX25519, kX25519, kOpKeygen, -1, nullptr, nullptr, TSRN_PKEY_PARAM_GROUP, kUtf8,
        fix_group_ecx),
    row(SET, kX25519, kX25519, kOpParamgen, -1, nullptr, nullptr, TSRN_PKEY_PARAM_GROUP, kUtf8,
        fix_group_ecx),
    row(SET, kX448, kX448, kOpKeygen, -1, nullptr, nullptr, TSRN_PKEY_PARAM_GROUP, kUtf8,
        fix_group_ecx),
    row(SET, kX448, kX448, kOpParamgen, -1, nullptr, nullptr, TSRN_PKEY_PARAM_GROUP, kUtf8,
        fix_group_ecx),
};
// 66 rows are written out and the two uses of EC_LIKE_ROWS add 10 each. Adding or removing a row
// means changing this number as well, which catches an accidental loss.
static_assert(sizeof(kTable) / sizeof(kTable[0]) == 86, "86 translation rows");

#undef EC_LIKE_ROWS

// The buffer is cleared over allocated_len bytes before it is freed, since it may hold key
// material or a password. Resetting the record drops the freed pointers, but also p1, so callers
// must take their result out first.
void release_record(Record *rec)
{
    if (rec->allocated_buf != nullptr)
        TSRN_clear_free(rec->allocated_buf, rec->allocated_len);
    ASN1_OBJECT_free(static_cast<ASN1_OBJECT *>(rec->allocated_obj));
    *rec = Record{};
}

// A null row is allowed and goes to the generic conversion, whose check decides for each state
// whether that is an error.
int run_fixup(int state, const Row *row, Record *rec)
{
    tsrn_ctrl::Fixup *fix = row != nullptr && row->fixup != nullptr ? row->fixup : default_fixup_args;
    return fix(state, row, rec);
}

int legacy_keytype(const EVP_PKEY_CTX *ctx)
{
    return ctx->legacy_keytype;
}

int context_ops(const EVP_PKEY_CTX *ctx)
{
    // -1 has all bits set, so a context with no operation yet overlaps every row that names an
    // operation. A plain 0 would overlap none of them.
    return ctx->operation != 0 ? ctx->operation : -1;
}

}  // namespace

namespace tsrn_ctrl {

// Filters by key type and operation first, then compares by the first identifier the template has:
// control number, then control name, then parameter key. The template is changed on a match by
// name, which is how the caller learns whether the plain or the hex name was meant.
const Row *find_translation(Row *tmpl, const Row *table, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const Row *r = &table[i];
        // A row has to leave both key types open or neither. One that mixes -1 with a real type is
        // passed over.
        if ((r->keytype1 == -1) != (r->keytype2 == -1))
            continue;
        if (r->ops != -1 && (r->ops & tmpl->ops) == 0)
            continue;
        if (!(r->keytype1 == -1 || r->keytype1 == tmpl->keytype1 || r->keytype2 == tmpl->keytype2))
            continue;
        if (tmpl->ctrl_num != 0) {
            // The action is not compared, because the number already says whether the control gets
            // or sets. The caller takes the action from the row that is found.
            if (r->ctrl_num == tmpl->ctrl_num)
                return r;
        } else if (tmpl->ctrl_name != nullptr || tmpl->ctrl_hexname != nullptr) {
            // Names are used only for setting, so get rows are skipped even when they carry a
            // name, as the get row for "distid" does.
            if (r->action != NONE && r->action != SET)
                continue;
            if (tmpl->ctrl_name != nullptr && r->ctrl_name != nullptr
                && TESSARN_ascii_casecmp(tmpl->ctrl_name, r->ctrl_name) == 0) {
                // Clearing the other name records which one matched. The caller fills both with
                // the same text, so "salt" comes back with only ctrl_name set and "hexsalt" with
                // only ctrl_hexname.
                tmpl->ctrl_hexname = nullptr;
                return r;
            }
            if (tmpl->ctrl_hexname != nullptr && r->ctrl_hexname != nullptr
                && TESSARN_ascii_casecmp(tmpl->ctrl_hexname, r->ctrl_hexname) == 0) {
                tmpl->ctrl_name = nullptr;
                return r;
            }
        } else if (tmpl->param_key != nullptr) {
            // A get and a set can share one parameter key while using different controls. For kEc
            // the KDF digest is set by 4101 and read by 4102, so the direction has to match unless
            // the row serves both.
            if (r->action != NONE && r->action != tmpl->action)
                continue;
            // A row without a parameter key accepts any key, so in a table that has one it hides
            // the later rows for the same key type, operation and action.
            if (r->param_key == nullptr || TESSARN_ascii_casecmp(r->param_key, tmpl->param_key) == 0)
                return r;
        }
    }
    return nullptr;
}

// Gives code outside this file access to the table, together with its length for find_translation.
const Row *context_table(size_t *count)
{
    *count = sizeof(kTable) / sizeof(kTable[0]);
    return kTable;
}

int default_fixup(int state, const Row *row, Record *rec)
{
    return default_fixup_args(state, row, rec);
}

void release(Record *rec)
{
    release_record(rec);
}

}  // namespace tsrn_ctrl

extern "C" {

// Runs a numeric control as a parameter call: find the row, build one parameter, send it to the
// provider, then adjust the result. Returns -2 for a control with no row; otherwise the result is
// positive on success and can be a length for gets.
int evp_pkey_ctx_ctrl_to_param(EVP_PKEY_CTX *ctx, int keytype, int optype, int cmd, int p1,
                               void *p2)
{
    if (keytype == -1)
        keytype = legacy_keytype(ctx);
    Row tmpl{};
    tmpl.keytype1 = tmpl.keytype2 = keytype;
    tmpl.ops = optype;
    tmpl.ctrl_num = cmd;
    const Row *row = tsrn_ctrl::find_translation(&tmpl, kTable, sizeof(kTable) / sizeof(kTable[0]));
    if (row == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
        return -2;
    }
    // The second entry ends the list. The first also starts as an end marker, so a conversion that
    // builds nothing leaves an empty list and not an undefined one.
    TSRN_PARAM params[2] = {TSRN_PARAM_construct_end(), TSRN_PARAM_construct_end()};
    Record rec{};
    rec.ctx = ctx;
    rec.action = row->action;
    rec.ctrl_cmd = cmd;
    rec.p1 = p1;
    rec.p2 = p2;
    rec.params = params;
    int ret = run_fixup(PRE_CTRL_TO_PARAMS, row, &rec);
    if (ret > 0) {
        // The record's action is tested and not the row's, because a conversion may have changed
        // it. If it is still NONE, nothing is sent and the conversion's own result stands.
        if (rec.action == GET)
            ret = evp_pkey_ctx_get_params_strict(ctx, params);
        else if (rec.action == SET)
            ret = evp_pkey_ctx_set_params_strict(ctx, params);
    }
    if (ret > 0) {
        // The status travels in p1, and only p1 is read back. A conversion that wants to change
        // what the control returns has to write it there, since its own return value is not used
        // in this state.
        rec.p1 = ret;
        run_fixup(POST_CTRL_TO_PARAMS, row, &rec);
        ret = rec.p1;
    }
    release_record(&rec);
    return ret;
}

// Sets a parameter from a name and a text value. A name without a row is not an error here; it is
// tried as a parameter name of the context itself.
int evp_pkey_ctx_ctrl_str_to_param(EVP_PKEY_CTX *ctx, const char *name, const char *value)
{
    if (name == nullptr || value == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    Row tmpl{};
    tmpl.action = SET;
    tmpl.keytype1 = tmpl.keytype2 = legacy_keytype(ctx);
    tmpl.ops = context_ops(ctx);
    tmpl.ctrl_name = name;
    // The same text is offered as both names, so one pass over the table finds either form and the
    // lookup clears the one that did not match.
    tmpl.ctrl_hexname = name;
    const Row *row = tsrn_ctrl::find_translation(&tmpl, kTable, sizeof(kTable) / sizeof(kTable[0]));
    TSRN_PARAM params[2] = {TSRN_PARAM_construct_end(), TSRN_PARAM_construct_end()};
    Record rec{};
    rec.ctx = ctx;
    rec.action = row != nullptr ? row->action : SET;
    // Hex is assumed only when the lookup matched the hex name. Without a row both names are still
    // set, so a name such as "hexkey" is passed on unchanged and gets no second prefix.
    rec.ishex = row != nullptr && tmpl.ctrl_hexname != nullptr && tmpl.ctrl_name == nullptr;
    rec.ctrl_str = name;
    rec.p2 = const_cast<char *>(value);
    rec.p1 = static_cast<int>(strlen(value));
    rec.params = params;
    int ret = run_fixup(PRE_CTRL_STR_TO_PARAMS, row, &rec);
    if (ret > 0) {
        if (rec.action == SET) {
            ret = evp_pkey_ctx_set_params_strict(ctx, params);
            if (ret > 0)
                ret = run_fixup(POST_CTRL_STR_TO_PARAMS, row, &rec);
        } else {
            ret = run_fixup(POST_CTRL_STR_TO_PARAMS, row, &rec);
        }
    }
    release_record(&rec);
    return ret;
}

// Carries out each parameter as a control, one at a time and in list order. It stops at the first
// failure and returns 0, but parameters handled before that stay applied. A null or empty list
// succeeds.
int evp_pkey_ctx_params_to_ctrl(EVP_PKEY_CTX *ctx, int action, TSRN_PARAM *params)
{
    for (TSRN_PARAM *p = params; p != nullptr && p->key != nullptr; p++) {
        Row tmpl{};
        tmpl.action = action;
        tmpl.keytype1 = tmpl.keytype2 = legacy_keytype(ctx);
        tmpl.ops = context_ops(ctx);
        tmpl.param_key = p->key;
        const Row *row =
            tsrn_ctrl::find_translation(&tmpl, kTable, sizeof(kTable) / sizeof(kTable[0]));
        Record rec{};
        rec.ctx = ctx;
        rec.action = action;
        // Without a row the number is only a placeholder. The check in the conversion returns -2,
        // no control is sent, and an unknown parameter makes the whole call fail.
        rec.ctrl_cmd = row != nullptr ? row->ctrl_num : 0;
        rec.params = p;
        int ret = run_fixup(PRE_PARAMS_TO_CTRL, row, &rec);
        if (ret > 0 && rec.action != NONE)
            ret = EVP_PKEY_CTX_ctrl(ctx, tmpl.keytype1, tmpl.ops, rec.ctrl_cmd, rec.p1, rec.p2);
        // A result of 0 still goes through the after state, because a row's conversion may turn it
        // into a success by writing p1. With the generic conversion a 0 stays in p1 and ends the
        // loop. Negative results skip this step.
        if (ret >= 0) {
            rec.p1 = ret;
            run_fixup(POST_PARAMS_TO_CTRL, row, &rec);
            ret = rec.p1;
        }
        // Released on every pass, since each parameter has its own record and may have its own
        // allocated buffer. The result was copied out of p1 just before.
        release_record(&rec);
        if (ret <= 0)
            return 0;
    }
    return 1;
}

int evp_pkey_ctx_set_params_to_ctrl(EVP_PKEY_CTX *ctx, const TSRN_PARAM *params)
{
    // The cast is needed because gets share the same loop and write into the caller's parameters.
    // For SET the generic conversion only reads them.
    return evp_pkey_ctx_params_to_ctrl(ctx, SET, const_cast<TSRN_PARAM *>(params));
}

int evp_pkey_ctx_get_params_to_ctrl(EVP_PKEY_CTX *ctx, TSRN_PARAM *params)
{
    // A context with a keymgmt is not read through controls, so the call fails before any
    // parameter is looked at.
    if (ctx->keymgmt != nullptr)
        return 0;
    return evp_pkey_ctx_params_to_ctrl(ctx, GET, params);
}

}  // extern "C"
