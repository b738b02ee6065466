// The built-in provider "default". It answers digest, cipher, MAC, KDF, random,
// key-management, signature, key-exchange, asymmetric-cipher, KEM, encoder,
// decoder and store-loader queries.
#include "digests/digest_common.h"
#include "encode_decode/codec_tables.h"
#include "kdfs/kdfs.h"
#include "keymgmt/keymgmt.h"
#include "macs/mac_common.h"
#include "op_tables.h"
#include "prov_ctx.h"
#include "rands/rands.h"
#include "tessarn/params.h"

// This earlier declaration gives the definition at the end C linkage, because a C++ function keeps
// the linkage of its first declaration. Without it the definition would get a C++ mangled name.
extern "C" int tsrn_default_provider_init(const TSRN_CORE_HANDLE *handle,
                                          const TSRN_DISPATCH_ENTRY *in,
                                          const TSRN_DISPATCH_ENTRY **out, void **provctx);

namespace {

// Lists names and types only, with no storage behind them. A key added here also needs a lookup in
// deflt_get_params. The row with the null name ends the list.
const TSRN_PARAM deflt_param_types[] = {
    {"name", TSRN_PARAM_UTF8_PTR, nullptr, 0, 0},
    {"version", TSRN_PARAM_UTF8_PTR, nullptr, 0, 0},
    {"buildinfo", TSRN_PARAM_UTF8_PTR, nullptr, 0, 0},
    {"status", TSRN_PARAM_INTEGER, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *deflt_gettable_params(void *)
{
    return deflt_param_types;
}

// Fills in only what the caller asked for: a name that is not in params is skipped, so a request
// with none of the four keys still returns 1. The first setter that fails ends the call with 0,
// and values set before it stay set.
int deflt_get_params(void *, TSRN_PARAM params[])
{
    TSRN_PARAM *p;
    if ((p = TSRN_PARAM_locate(params, "name")) != nullptr
        && !TSRN_PARAM_set_utf8_ptr(p, "Tessarn Default Provider"))
        return 0;
    if ((p = TSRN_PARAM_locate(params, "version")) != nullptr
        && !TSRN_PARAM_set_utf8_ptr(p, TESSARN_VERSION_STR))
        return 0;
    if ((p = TSRN_PARAM_locate(params, "buildinfo")) != nullptr
        && !TSRN_PARAM_set_utf8_ptr(p, TESSARN_VERSION_TEXT))
        return 0;
    if ((p = TSRN_PARAM_locate(params, "status")) != nullptr && !TSRN_PARAM_set_int(p, 1))
        return 0;
    return 1;
}

// Maps an operation id to its table, or to null for an id the switch does not list. no_store is
// set first, so the caller reads a defined value even for an unknown id.
const TSRN_ALGORITHM_ROW *deflt_query(void *, int operation_id, int *no_store)
{
    *no_store = 0;
    switch (operation_id) {
    case TSRN_OP_DIGEST:
        return tsrn_deflt_digests;
    case TSRN_OP_CIPHER:
        // The cipher table comes from a call, while the other cases hand back a table directly.
        return tsrn_deflt_exported_ciphers();
    case TSRN_OP_MAC:
        return tsrn_deflt_macs;
    case TSRN_OP_RAND:
        return tsrn_deflt_rands;
    case TSRN_OP_KDF:
        return tsrn_deflt_kdfs;
    case TSRN_OP_KEYMGMT:
        return tsrn_deflt_keymgmt;
    case TSRN_OP_SKEYMGMT:
        return tsrn_deflt_skeymgmt;
    case TSRN_OP_KEYEXCH:
        return tsrn_deflt_keyexch;
    case TSRN_OP_SIGNATURE:
        return tsrn_deflt_signature;
    case TSRN_OP_ASYM_CIPHER:
        return tsrn_deflt_asym_cipher;
    case TSRN_OP_KEM:
        return tsrn_deflt_kem;
    case TSRN_OP_ENCODER:
        return tsrn_deflt_encoder;
    case TSRN_OP_DECODER:
        return tsrn_deflt_decoder;
    case TSRN_OP_STORE:
        return tsrn_deflt_store;
    default:
        return nullptr;
    }
}

void deflt_teardown(void *provctx)
{
    tsrn_prov_ctx_free(provctx);
}

// The casts erase the signatures, so the compiler cannot notice a function that no longer fits its
// id. The zero id ends the table.
const TSRN_DISPATCH_ENTRY deflt_dispatch_table[] = {
    {TSRN_FUNC_PROVIDER_TEARDOWN, reinterpret_cast<TSRN_FUNC_PTR>(deflt_teardown)},
    {TSRN_FUNC_PROVIDER_GETTABLE_PARAMS, reinterpret_cast<TSRN_FUNC_PTR>(deflt_gettable_params)},
    {TSRN_FUNC_PROVIDER_GET_PARAMS, reinterpret_cast<TSRN_FUNC_PTR>(deflt_get_params)},
    {TSRN_FUNC_PROVIDER_QUERY_OPERATION, reinterpret_cast<TSRN_FUNC_PTR>(deflt_query)},
    {TSRN_FUNC_PROVIDER_GET_CAPABILITIES,
     reinterpret_cast<TSRN_FUNC_PTR>(tsrn_prov_get_capabilities)},
    {0, nullptr},
};

}  // namespace

int tsrn_default_provider_init(const TSRN_CORE_HANDLE *handle, const TSRN_DISPATCH_ENTRY *in,
                               const TSRN_DISPATCH_ENTRY **out, void **provctx)
{
    // The seeding upcalls are recorded before anything is allocated; a core
    // offering different ones than an earlier start did is refused.
    if (!tsrn_prov_seeding_from_dispatch(in)) {
        *provctx = nullptr;
        return 0;
    }
    auto *ctx = static_cast<TsrnProvCtx *>(TSRN_zalloc(sizeof(TsrnProvCtx)));
    // On either failure only provctx is nulled and out is left as it was, so the caller must check
    // the return value before reading out.
    if (ctx == nullptr || !tsrn_prov_ctx_setup(ctx, handle, in)) {
        tsrn_prov_ctx_free(ctx);
        *provctx = nullptr;
        return 0;
    }
    // The result is dropped because deflt_query makes the same call again. Running it here means
    // it has finished before the core can send a cipher query through the table.
    tsrn_deflt_exported_ciphers();
    *provctx = ctx;
    *out = deflt_dispatch_table;
    return 1;
}
