// Rows and working records of the translation between controls and
// parameters, shared by the context translation and the parameter getters
// of keys held in legacy form.
#pragma once

#include <stddef.h>

#include "crypto/evp_pkey.h"
#include "internal/obj_nids.h"
#include "tessarn/params.h"

namespace tsrn_ctrl {

enum Action { NONE = 0, GET = 1, SET = 2 };

struct Row;
struct Record;
// A conversion step: > 0 go on, 0 failure, negative a control-style code.
using Fixup = int(int state, const Row *row, Record *rec);

struct Row {
    int action;
    int keytype1;
    int keytype2;
    int ops;
    int ctrl_num;
    const char *ctrl_name;
    const char *ctrl_hexname;
    const char *param_key;
    int param_type;
    Fixup *fixup;
};

struct Record {
    EVP_PKEY_CTX *ctx;
    int action;
    int ctrl_cmd;
    const char *ctrl_str;
    int ishex;
    int p1;
    void *p2;
    size_t size;
    TSRN_PARAM *params;
    void *orig_p2;
    char name_buf[50];
    void *allocated_buf;
    size_t allocated_len;
    void *bufp;
    int int_slot; // receives a number a get control writes through p2
    void *allocated_obj; // an object made from text, released with the record
};

// The first row of table matching the template (which may lose one of its
// two names).
const Row *find_translation(Row *tmpl, const Row *table, size_t count);
const Row *context_table(size_t *count);
int default_fixup(int state, const Row *row, Record *rec);
// Frees what the record allocated and clears it.
void release(Record *rec);


// ---- Shared by the table (ctrl_params_translate.cc) and the per-row
// conversions (ctrl_params_fixups.cc) ----

enum State {
    PKEY = 0,
    PRE_CTRL_TO_PARAMS = 1,
    POST_CTRL_TO_PARAMS = 2,
    PRE_CTRL_STR_TO_PARAMS = 4,
    POST_CTRL_STR_TO_PARAMS = 5,
    PRE_PARAMS_TO_CTRL = 7,
    POST_PARAMS_TO_CTRL = 8
};

constexpr int kOpSig = EVP_PKEY_OP_TYPE_SIG;
constexpr int kOpGen = EVP_PKEY_OP_TYPE_GEN;
constexpr int kOpParamgen = EVP_PKEY_OP_PARAMGEN;
constexpr int kOpKeygen = EVP_PKEY_OP_KEYGEN;
constexpr int kOpDerive = EVP_PKEY_OP_DERIVE;
constexpr int kOpCrypt = EVP_PKEY_OP_TYPE_CRYPT;
constexpr int kOpFromdata = EVP_PKEY_OP_FROMDATA;
constexpr int kOpKem = EVP_PKEY_OP_TYPE_KEM;

constexpr int kInt = TSRN_PARAM_INTEGER, kUint = TSRN_PARAM_UNSIGNED_INTEGER,
              kReal = TSRN_PARAM_REAL, kUtf8 = TSRN_PARAM_UTF8_STRING,
              kOct = TSRN_PARAM_OCTET_STRING, kUtf8Ptr = TSRN_PARAM_UTF8_PTR,
              kOctPtr = TSRN_PARAM_OCTET_PTR;

constexpr int kRsa = NID_rsaEncryption, kRsaPss = NID_RSASSA_PSS, kDh = NID_dhKeyAgreement,
              kDhx = NID_dhpublicnumber, kDsa = NID_DSA, kEc = NID_id_ecPublicKey, kSm2 = NID_SM2,
              kX25519 = NID_X25519, kX448 = NID_X448;

inline bool is_gen(int op)
{
    return (op & (kOpGen | kOpFromdata)) != 0;
}

// The checks and the generic conversion every row starts from.
int default_check(int state, const Row *row, Record *rec);
int default_fixup_args(int state, const Row *row, Record *rec);

// The per-row conversions.
Fixup fix_cekalg_object;
Fixup fix_cipher_by_name;
Fixup fix_cofactor_mode;
Fixup fix_dh_nid;
Fixup fix_dh_nid5114;
Fixup fix_dh_paramgen_type;
Fixup fix_dhx_kdf_kind;
Fixup fix_digest_by_name;
Fixup fix_distid_length;
Fixup fix_ec_curve_by_nid;
Fixup fix_ec_param_enc;
Fixup fix_ecdh_kdf_kind;
Fixup fix_group_ecx;
Fixup fix_hkdf_mode_name;
Fixup fix_rsa_padding_mode;
Fixup fix_rsa_pss_saltlen;

}  // namespace tsrn_ctrl
