// Decoders of Microsoft key blobs ("MSBLOB") and PVK files into RSA and DSA
// keys. The byte formats are read by crypto/pem/pvkfmt.cc; these decoders
// pick the rows' key kind, honour the selection, bound the body size, ask
// for the PVK passphrase, and hand the key on by reference. Input that is
// not of the row's kind yields no object and result 1, so other decoders
// can try; only a passphrase failure (or a missing passphrase callback)
// stops the chain.
#include "../common/param_reader.h"
#include "../digests/digest_common.h"
#include "tessarn/evp.h"
#include "tessarn/proverr.h"
#include "../prov_ctx.h"
#include "crypto/prov_util.h"
#include "decoder_rows_ms.h"
#include "internal/passphrase.h"
#include "tessarn/bio.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/core_dispatch_pkey.h"
#include "tessarn/crypto.h"
#include "tessarn/decoder.h"
#include "tessarn/dsa.h"
#include "tessarn/err.h"
#include "tessarn/params.h"
#include "tessarn/pem.h"
#include "tessarn/rsa.h"
#include "tessarn/store.h"
#include "../keymgmt/keymgmt_functions.h"

namespace {

constexpr size_t kBlobHeader = 16;
constexpr uint64_t kMaxBody = 102400;
constexpr size_t kPropqSize = 256;

// What distinguishes the rows: the key kind and its key manager.
struct MsKeyDesc {
    const char *name;  // handed on as "data-type"
    int isdss;
    const TSRN_DISPATCH_ENTRY *keymgmt;
    void (*free_key)(void *key);
};

void free_rsa(void *key)
{
    RSA_release(static_cast<RSA *>(key));
}

void free_dsa(void *key)
{
    DSA_release(static_cast<DSA *>(key));
}

constexpr MsKeyDesc kRsaDesc = {"RSA", 0, tsrn_rsa_keymgmt_functions, free_rsa};
constexpr MsKeyDesc kDsaDesc = {"DSA", 1, tsrn_dsa_keymgmt_functions, free_dsa};

// One context shape serves both formats; the MSBLOB rows leave the
// property query empty.
struct Ms2KeyCtx {
    TsrnProvCtx *provctx;
    const MsKeyDesc *desc;
    int selection;
    char propq[kPropqSize];
};

TSRN_LIB_CTX *libctx_of(const Ms2KeyCtx *ctx)
{
    return reinterpret_cast<TSRN_LIB_CTX *>(ctx->provctx->libctx);
}

void *newctx(void *provctx, const MsKeyDesc *desc)
{
    auto *ctx = static_cast<Ms2KeyCtx *>(TSRN_zalloc(sizeof(Ms2KeyCtx)));
    if (ctx != nullptr) {
        ctx->provctx = static_cast<TsrnProvCtx *>(provctx);
        ctx->desc = desc;
    }
    return ctx;
}

void freectx(void *vctx)
{
    TSRN_free(vctx);
}

// RSA keys remember the provider's library context; DSA keys need nothing.
void adjust(const Ms2KeyCtx *ctx, void *key)
{
    if (!ctx->desc->isdss)
        tsrn_rsa_bind_libctx(static_cast<RSA *>(key), libctx_of(ctx));
}

// Hands the key on by reference and frees the decoder's own hold on it
// (a key manager that loaded it has taken it out of the variable).
int hand_on(const Ms2KeyCtx *ctx, void *key, TSRN_CALLBACK *data_cb, void *data_cbarg)
{
    int type = TSRN_STORE_OBJECT_PKEY;
    TSRN_PARAM params[] = {
        TSRN_PARAM_construct_int(TSRN_STORE_OBJECT_PARAM_TYPE, &type),
        TSRN_PARAM_construct_utf8_string(TSRN_OBJECT_PARAM_DATA_TYPE,
                                         const_cast<char *>(ctx->desc->name), 0),
        TSRN_PARAM_construct_octet_string(TSRN_OBJECT_PARAM_REFERENCE, &key, sizeof(key)),
        TSRN_PARAM_construct_end(),
    };
    const int ok = data_cb(params, data_cbarg);
    ctx->desc->free_key(key);
    return ok;
}

int export_object(void *vctx, const void *reference, size_t reference_sz, TSRN_CALLBACK *export_cb,
                  void *export_cbarg)
{
    auto *ctx = static_cast<Ms2KeyCtx *>(vctx);
    if (reference_sz != sizeof(void *))
        return 0;
    using ExportFn = int(void *keydata, int selection, TSRN_CALLBACK *cb, void *cbarg);
    for (const TSRN_DISPATCH_ENTRY *e = ctx->desc->keymgmt; e->function_id != 0; e++) {
        if (e->function_id != TSRN_FUNC_KEYMGMT_EXPORT)
            continue;
        void *keydata = *static_cast<void *const *>(reference);
        const int selection = ctx->selection == 0 ? TSRN_KEYMGMT_SELECT_ALL : ctx->selection;
        return TSRN_DISPATCH_FN(ExportFn, e)(keydata, selection, export_cb, export_cbarg);
    }
    return 0;
}

bool wants(int selection, int bit)
{
    return selection == 0 || (selection & bit) != 0;
}

// ---- MSBLOB ----

int msblob_does_selection(void *, int selection)
{
    return wants(selection, TSRN_KEYMGMT_SELECT_KEYPAIR);
}

// Reads n bytes, across short reads; false when the input ends first.
bool read_exact(BIO *in, unsigned char *buf, size_t n)
{
    size_t got = 0;
    while (got < n) {
        size_t r = 0;
        if (!BIO_read_ex(in, buf + got, n - got, &r) || r == 0)
            return false;
        got += r;
    }
    return true;
}

enum class Header { kOk, kOther, kTooLong };

// Parses the header for either kind and either visibility; errors of a
// header that is not for this row are dropped. A header of the row's kind
// whose bit length is above the cap is reported: its body would be too long.
Header parse_header(const Ms2KeyCtx *ctx, const unsigned char *hdr, uint32_t *bitlen, int *ispub)
{
    const unsigned char *p = hdr;
    uint32_t magic = 0;
    int isdss = -1;
    *ispub = -1;
    *bitlen = 0;
    ERR_set_mark();
    const int r = tsrn_do_blob_header(&p, kBlobHeader, &magic, bitlen, &isdss, ispub);
    ERR_pop_to_mark();
    if (isdss != ctx->desc->isdss)
        return Header::kOther;
    if (r <= 0)
        return *bitlen > TSRN_BLOB_MAX_BITS ? Header::kTooLong : Header::kOther;
    return Header::kOk;
}

int msblob_decode(void *vctx, TSRN_CORE_BIO *cin, int selection, TSRN_CALLBACK *data_cb,
                  void *data_cbarg, TSRN_PASSPHRASE_CALLBACK *pw_cb, void *pw_cbarg)
{
    auto *ctx = static_cast<Ms2KeyCtx *>(vctx);
    BIO *in = tsrn_bio_new_from_core_bio(ctx->provctx, cin);
    if (in == nullptr)
        return 0;
    unsigned char hdr[kBlobHeader];
    unsigned char *body = nullptr;
    uint64_t body_len = 0;
    void *key = nullptr;
    int ok = 1;
    uint32_t bitlen = 0;
    int ispub = -1;

    if (!read_exact(in, hdr, kBlobHeader)) {
        ERR_raise(ERR_LIB_PEM, PEM_R_KEYBLOB_TOO_SHORT);
        goto end;
    }
    switch (parse_header(ctx, hdr, &bitlen, &ispub)) {
    case Header::kOther:
        goto end;
    case Header::kTooLong:
        ERR_raise_data(ERR_LIB_PEM, PEM_R_HEADER_TOO_LONG, "key blob of %u bits", bitlen);
        goto end;
    case Header::kOk:
        break;
    }
    ctx->selection = selection;
    // 64 bits: a bit length near 2^32 cannot make the length wrap.
    body_len = tsrn_blob_length(bitlen, ctx->desc->isdss, ispub);
    if (body_len > kMaxBody) {
        ERR_raise_data(ERR_LIB_PEM, PEM_R_HEADER_TOO_LONG, "key blob of %u bits", bitlen);
        goto end;
    }
    if ((body = static_cast<unsigned char *>(TSRN_malloc(body_len))) == nullptr) {
        ok = 0;
        goto end;
    }
    if (!read_exact(in, body, body_len)) {
        ERR_raise(ERR_LIB_PEM, PEM_R_KEYBLOB_TOO_SHORT);
        goto end;
    }
    if (!ispub && wants(selection, TSRN_KEYMGMT_SELECT_PRIVATE_KEY)) {
        // Private blobs are not encrypted, yet a passphrase source is
        // required, as for every private-key input.
        tsrn_passphrase_data pwdata{};
        if (!tsrn_pw_set_tsrn_passphrase_cb(&pwdata, pw_cb, pw_cbarg)) {
            ok = 0;
            goto end;
        }
        tsrn_pw_clear_passphrase_data(&pwdata);
        const unsigned char *p = body;
        key = ctx->desc->isdss ? static_cast<void *>(tsrn_b2i_DSA_after_header(&p, bitlen, 0))
                               : static_cast<void *>(tsrn_b2i_RSA_after_header(&p, bitlen, 0));
        if (key == nullptr && selection != 0)
            goto end;
    }
    if (key == nullptr && ispub && wants(selection, TSRN_KEYMGMT_SELECT_PUBLIC_KEY)) {
        const unsigned char *p = body;
        key = ctx->desc->isdss ? static_cast<void *>(tsrn_b2i_DSA_after_header(&p, bitlen, 1))
                               : static_cast<void *>(tsrn_b2i_RSA_after_header(&p, bitlen, 1));
    }
    if (key != nullptr)
        adjust(ctx, key);

end:
    // A private body holds the key itself.
    TSRN_clear_free(body, body_len);
    BIO_free(in);
    if (ok && key != nullptr)
        return hand_on(ctx, key, data_cb, data_cbarg);
    if (key != nullptr)
        ctx->desc->free_key(key);
    return ok;
}

// ---- PVK ----

int pvk_does_selection(void *, int selection)
{
    return wants(selection, TSRN_KEYMGMT_SELECT_PRIVATE_KEY);
}

const TSRN_PARAM *pvk_settable_ctx_params(void *)
{
    static const TSRN_PARAM settable[] = {
        {TSRN_DECODER_PARAM_PROPERTIES, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
        {nullptr, 0, nullptr, 0, 0},
    };
    return settable;
}

int pvk_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    auto *ctx = static_cast<Ms2KeyCtx *>(vctx);
    if (ctx == nullptr)
        return 0;
    static const tsrn_prov::Key keys[] = {{TSRN_DECODER_PARAM_PROPERTIES, 0}};
    tsrn_prov::Decoded d;
    if (!tsrn_prov::decode(params, keys, &d))
        return 0;
    if (d.p[0] != nullptr) {
        char *buf = ctx->propq;
        if (!TSRN_PARAM_get_utf8_string(d.p[0], &buf, sizeof(ctx->propq)))
            return 0;
    }
    return 1;
}

// The newest error says the passphrase could not be had or did not fit.
bool passphrase_failed()
{
    const unsigned long e = ERR_peek_last_error();
    return ERR_GET_LIB(e) == ERR_LIB_PEM &&
           (ERR_GET_REASON(e) == PEM_R_BAD_PASSWORD_READ || ERR_GET_REASON(e) == PEM_R_BAD_DECRYPT);
}

int pvk_decode(void *vctx, TSRN_CORE_BIO *cin, int selection, TSRN_CALLBACK *data_cb,
               void *data_cbarg, TSRN_PASSPHRASE_CALLBACK *pw_cb, void *pw_cbarg)
{
    auto *ctx = static_cast<Ms2KeyCtx *>(vctx);
    BIO *in = tsrn_bio_new_from_core_bio(ctx->provctx, cin);
    if (in == nullptr)
        return 0;
    ctx->selection = selection;
    void *key = nullptr;
    if (wants(selection, TSRN_KEYMGMT_SELECT_PRIVATE_KEY)) {
        tsrn_passphrase_data pwdata{};
        if (!tsrn_pw_set_tsrn_passphrase_cb(&pwdata, pw_cb, pw_cbarg)) {
            BIO_free(in);
            return 0;
        }
        int isdss = ctx->desc->isdss, ispub = 0;
        key = tsrn_do_PVK_key_bio(in, tsrn_pw_pvk_password, &pwdata, &isdss, &ispub, libctx_of(ctx),
                                  ctx->propq[0] != '\0' ? ctx->propq : nullptr, nullptr);
        tsrn_pw_clear_passphrase_data(&pwdata);
        if (key == nullptr && passphrase_failed()) {
            BIO_free(in);
            return 0;
        }
    }
    BIO_free(in);
    if (key == nullptr)
        return 1;
    adjust(ctx, key);
    return hand_on(ctx, key, data_cb, data_cbarg);
}

void *ms2rsa_newctx(void *provctx)
{
    return newctx(provctx, &kRsaDesc);
}

void *ms2dsa_newctx(void *provctx)
{
    return newctx(provctx, &kDsaDesc);
}

#define FN(f) reinterpret_cast<TSRN_FUNC_PTR>(f)

// The entries both formats share.
// clang-format off
#define MS2KEY_FUNCTIONS(kind, fmt)                                      \
    {TSRN_FUNC_DECODER_NEWCTX, FN(ms2##kind##_newctx)},                  \
    {TSRN_FUNC_DECODER_FREECTX, FN(freectx)},                            \
    {TSRN_FUNC_DECODER_DOES_SELECTION, FN(fmt##_does_selection)},        \
    {TSRN_FUNC_DECODER_DECODE, FN(fmt##_decode)},                        \
    {TSRN_FUNC_DECODER_EXPORT_OBJECT, FN(export_object)}

#define PVK_PARAMS_FUNCTIONS                                             \
    {TSRN_FUNC_DECODER_SETTABLE_CTX_PARAMS, FN(pvk_settable_ctx_params)}, \
    {TSRN_FUNC_DECODER_SET_CTX_PARAMS, FN(pvk_set_ctx_params)}
// clang-format on

}  // namespace

extern const TSRN_DISPATCH_ENTRY tsrn_msblob_to_rsa_decoder_functions[] = {
    MS2KEY_FUNCTIONS(rsa, msblob), {0, nullptr}};
extern const TSRN_DISPATCH_ENTRY tsrn_msblob_to_dsa_decoder_functions[] = {
    MS2KEY_FUNCTIONS(dsa, msblob), {0, nullptr}};
extern const TSRN_DISPATCH_ENTRY tsrn_pvk_to_rsa_decoder_functions[] = {
    MS2KEY_FUNCTIONS(rsa, pvk), PVK_PARAMS_FUNCTIONS, {0, nullptr}};
extern const TSRN_DISPATCH_ENTRY tsrn_pvk_to_dsa_decoder_functions[] = {
    MS2KEY_FUNCTIONS(dsa, pvk), PVK_PARAMS_FUNCTIONS, {0, nullptr}};
