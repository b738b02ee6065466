// What the three elliptic-curve key managers share across their files
// (ec_kmgmt.cc: objects, checks, import and export, the dispatch tables;
// ec_kmgmt_params.cc: the parameter lists, get and set; ec_kmgmt_gen.cc:
// generation).
#ifndef TESSARN_PROVIDERS_KEYMGMT_EC_KMGMT_LOCAL_H
#define TESSARN_PROVIDERS_KEYMGMT_EC_KMGMT_LOCAL_H

#include <cstring>

#include "crypto/ec.h"
#include "crypto/ec_asn1.h"
#include "internal/obj_nids.h"
#include "internal/param_build_set.h"
#include "keymgmt_common.h"
#include "tessarn/ec.h"
#include "tessarn/ecdsa.h"

namespace tsrn_ec_km {

using namespace tsrn_km;

// Short names for the selection bits. kPossible serves as a mask: a selection that shares no bit
// with it gets no context from ec_gen_init or sm2_gen_init.
constexpr int kPossible = TSRN_KEYMGMT_SELECT_ALL;
constexpr int kPriv = TSRN_KEYMGMT_SELECT_PRIVATE_KEY;
constexpr int kPub = TSRN_KEYMGMT_SELECT_PUBLIC_KEY;
constexpr int kDomain = TSRN_KEYMGMT_SELECT_DOMAIN_PARAMETERS;
constexpr int kOther = TSRN_KEYMGMT_SELECT_OTHER_PARAMETERS;

// Owns a BN_CTX for one scope, so early returns release it. Creation can fail without an
// exception: test ctx for null before use, as common_get_params and ec_set_params do. Copying is
// deleted because two owners would release the same BN_CTX twice.
struct BnCtx {
    explicit BnCtx(TSRN_LIB_CTX *libctx) : ctx(BN_CTX_create_in_libctx(libctx)) {}
    ~BnCtx() { BN_CTX_release(ctx); }
    BnCtx(const BnCtx &) = delete;
    BnCtx &operator=(const BnCtx &) = delete;
    BN_CTX *ctx;
};

// Goes by the recorded curve id alone, so a group with SM2's numbers but no such id gives false.
inline bool on_sm2_curve(const EC_GROUP *group)
{
    return EC_GROUP_get_curve_name(group) == NID_SM2;
}

// ec_kmgmt_params.cc
bool decode_names(const TSRN_PARAM *params, const char *const *names, size_t n,
                  const TSRN_PARAM **found);
// Takes the count from the arrays themselves. Both must have the same length N, so a found array
// that does not match the key list fails to compile instead of being overrun.
template <size_t N>
bool decode_names(const TSRN_PARAM *params, const char *const (&names)[N],
                  const TSRN_PARAM *(&found)[N])
{
    return decode_names(params, names, N, found);
}
bool decode_list(const TSRN_PARAM *params, int list, tsrn_ec_parsed_params *out);
// Returns null when selection names none of the four blocks.
const TSRN_PARAM *ec_types(int selection);
int ec_get_params(void *keydata, TSRN_PARAM params[]);
int sm2_get_params(void *keydata, TSRN_PARAM params[]);
const TSRN_PARAM *ec_gettable_params(void *);
const TSRN_PARAM *sm2_gettable_params(void *);
int ec_set_params(void *keydata, const TSRN_PARAM params[]);
const TSRN_PARAM *ec_settable_params(void *);

// ec_kmgmt_gen.cc
int ec_gen_set_params(void *genctx, const TSRN_PARAM params[]);
int sm2_gen_set_params(void *genctx, const TSRN_PARAM params[]);
void ec_gen_cleanup(void *genctx);
void *ec_gen_init(void *provctx, int selection, const TSRN_PARAM params[]);
void *sm2_gen_init(void *provctx, int selection, const TSRN_PARAM params[]);
int ec_gen_set_template(void *genctx, void *templ);
void *ec_gen(void *genctx, TSRN_CALLBACK *, void *);
void *sm2_gen(void *genctx, TSRN_CALLBACK *, void *);
int ec_gen_get_params(void *genctx, TSRN_PARAM *);
const TSRN_PARAM *ec_gen_gettable_params(void *, void *);
const TSRN_PARAM *ec_gen_settable_params(void *, void *);
const TSRN_PARAM *sm2_gen_settable_params(void *, void *);

// ec_kmgmt.cc
bool priv_todata(const EC_KEY *key, TSRN_PARAM_BLD *bld, TSRN_PARAM *slot);
// With a null bld, as in common_get_params, the value is meant for slot, which may itself be null.
// That caller frees *buf afterwards, whatever the result.
bool pub_todata(const EC_KEY *key, TSRN_PARAM_BLD *bld, TSRN_PARAM *slot, BN_CTX *ctx,
                unsigned char **buf);
bool other_todata(const EC_KEY *key, TSRN_PARAM_BLD *bld, TSRN_PARAM *check, TSRN_PARAM *incl,
                  TSRN_PARAM *cofactor);

}  // namespace tsrn_ec_km

#endif
