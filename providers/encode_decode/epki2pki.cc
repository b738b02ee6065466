// EncryptedPrivateKeyInfo to PrivateKeyInfo: one passphrase ask, PBES1,
// PBES2 or PKCS#12 decryption, and the key algorithm's name as the label
// that picks the next decoder. Also the context shared by the decoders
// that hand DER on.
#include "epki2pki.h"

#include <cstring>

#include "../common/param_reader.h"
#include "../digests/digest_common.h"
#include "../prov_ctx.h"
#include "crypto/prov_util.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"
#include "der_reader.h"
#include "tessarn/crypto.h"
#include "tessarn/decoder.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/pkcs5.h"
#include "tessarn/proverr.h"
#include "tessarn/store.h"
#include "tessarn/str.h"
#include "tessarn/x509.h"

namespace tsrn_to_der {

// Turns a PKCS#8 blob, encrypted or plain, into a PrivateKeyInfo handed to a callback under its
// key algorithm's name, and holds the context, parameter, reading and hand-on helpers of the
// decoders that pass DER along. A decode reads one element with read_der, gives it to the working
// routine and reports through hand_on, whose callback answer becomes the result. Input of another
// kind yields 1 with no callback and no error, so 0 is left for real failures or a callback's
// refusal.
const TSRN_PARAM kSettableProps[] = {
    {TSRN_DECODER_PARAM_PROPERTIES, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

void *newctx(void *provctx)
{
    // The zeroed block leaves both strings empty, and propq_of turns an empty query into null.
    auto *ctx = static_cast<Ctx *>(TSRN_zalloc(sizeof(Ctx)));
    if (ctx != nullptr)
        ctx->provctx = static_cast<TsrnProvCtx *>(provctx);
    return ctx;
}

void freectx(void *vctx)
{
    TSRN_free(vctx);
}

namespace {

// Copies a UTF-8 entry into a fixed buffer; false for another type or a
// value that does not fit with its terminator.
bool copy_string(char *dst, size_t size, const TSRN_PARAM *p)
{
    const char *s = nullptr;
    // A string of exactly size characters is refused because the terminator needs a byte: propq
    // takes up to 255 characters, structure up to 31.
    if (!TSRN_PARAM_get_utf8_string_ptr(p, &s) || std::strlen(s) >= size)
        return false;
    TESSARN_strlcpy(dst, s, size);
    return true;
}

}  // namespace

int set_ctx_params(Ctx *ctx, const TSRN_PARAM params[], bool with_structure)
{
    enum { kProps, kStructure };
    static const tsrn_prov::Key keys[] = {
        {TSRN_DECODER_PARAM_PROPERTIES, kProps},
        {TSRN_OBJECT_PARAM_DATA_STRUCTURE, kStructure},
    };
    if (ctx == nullptr)
        return 0;
    if (params == nullptr)
        return 1;
    tsrn_prov::Decoded d;
    // The count leaves out the last key when with_structure is false, so kStructure has to stay
    // last in keys.
    if (!tsrn_prov::decode(params, keys, with_structure ? 2 : 1, 0, &d))
        return 0;
    if (d.p[kProps] != nullptr && !copy_string(ctx->propq, sizeof(ctx->propq), d.p[kProps]))
        return 0;
    if (with_structure && d.p[kStructure] != nullptr &&
        !copy_string(ctx->structure, sizeof(ctx->structure), d.p[kStructure]))
        return 0;
    return 1;
}

int set_props(void *vctx, const TSRN_PARAM params[])
{
    return set_ctx_params(static_cast<Ctx *>(vctx), params, false);
}

const TSRN_PARAM *settable_props(void *)
{
    return kSettableProps;
}

int read_der(TsrnProvCtx *provctx, TSRN_CORE_BIO *cin, unsigned char **der, long *len)
{
    // Input that holds no DER element is no failure: the errors of the
    // attempt are dropped.
    ERR_set_mark();
    if (!tsrn_read_der(provctx, cin, der, len)) {
        ERR_pop_to_mark();
        return 0;
    }
    ERR_clear_last_mark();
    return 1;
}

int hand_on(TSRN_CALLBACK *data_cb, void *data_cbarg, const char *data_type, const char *structure,
            bool der_input, const unsigned char *der, size_t len, int object_type,
            const TSRN_PARSED_SPKI *spki)
{
    // Seven slots are just enough: six entries when both optional ones and spki are present, plus
    // the end entry. Another entry needs a larger array.
    TSRN_PARAM params[7];
    TSRN_PARAM *p = params;
    if (data_type != nullptr)
        *p++ = TSRN_PARAM_construct_utf8_string(TSRN_OBJECT_PARAM_DATA_TYPE,
                                                const_cast<char *>(data_type), 0);
    if (der_input)
        *p++ = TSRN_PARAM_construct_utf8_string(TSRN_OBJECT_PARAM_INPUT_TYPE,
                                                const_cast<char *>("DER"), 0);
    *p++ = TSRN_PARAM_construct_utf8_string(TSRN_OBJECT_PARAM_DATA_STRUCTURE,
                                            const_cast<char *>(structure), 0);
    *p++ = TSRN_PARAM_construct_octet_string(TSRN_OBJECT_PARAM_DATA,
                                             const_cast<unsigned char *>(der), len);
    *p++ = TSRN_PARAM_construct_int(TSRN_STORE_OBJECT_PARAM_TYPE, &object_type);
    // The pointer entry refers to this local and the type entry to a parameter of this function,
    // so the array is valid only until data_cb returns.
    void *named = const_cast<TSRN_PARSED_SPKI *>(spki);
    if (spki != nullptr)
        *p++ = TSRN_PARAM_construct_octet_ptr(TSRN_OBJECT_PARAM_PARSED_SPKI, &named, sizeof(*spki));
    *p = TSRN_PARAM_construct_end();
    return data_cb(params, data_cbarg);
}

}  // namespace tsrn_to_der

using tsrn_to_der::Ctx;

int tsrn_epki2pki_der_decode(const unsigned char *der, long len, const TSRN_PARSED_SPKI *,
                             int /*selection*/, TSRN_CALLBACK *data_cb, void *data_cbarg,
                             TSRN_PASSPHRASE_CALLBACK *pw_cb, void *pw_cbarg, TSRN_LIB_CTX *libctx,
                             const char *propq)
{
    // Starts at 1 so that input which is not PKCS#8, or whose algorithm gets no name, ends as no
    // failure without a callback.
    int ok = 1;
    unsigned char *plain = nullptr;  // decrypted PrivateKeyInfo, wiped when freed
    int plain_len = 0;

    // An EncryptedPrivateKeyInfo starts with the algorithm's SEQUENCE: a
    // SEQUENCE that starts otherwise (a PrivateKeyInfo's version) is not
    // one, and is not decoded as one.
    ERR_set_mark();
    // d2i moves p past what it read, so der keeps the start for the second parse and for handing
    // on.
    const unsigned char *p = der;
    X509_SIG *p8 = tsrn_der_element_not_universal(der, len, 0, V_ASN1_SEQUENCE)
                       ? nullptr
                       : d2i_X509_SIG(nullptr, &p, len);
    if (p8 == nullptr) {
        ERR_pop_to_mark();
    } else {
        ERR_clear_last_mark();
        char pass[1024];
        size_t plen = 0;
        // The callback reports the length itself, so a plen above 1024 counts as a failed ask
        // before it is used to read pass.
        if (pw_cb == nullptr || !pw_cb(pass, sizeof(pass), &plen, nullptr, pw_cbarg) ||
            plen > sizeof(pass)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_UNABLE_TO_GET_PASSPHRASE);
            ok = 0;
        } else {
            const ASN1_OCTET_STRING *oct = p8->digest;
            ok = PKCS12_pbe_crypt_ex(p8->algor, pass, static_cast<int>(plen), oct->data,
                                     oct->length, &plain, &plain_len, 0, libctx, propq) != nullptr;
            if (ok) {
                // From here der and len name the decrypted bytes, which plain still owns; the
                // input buffer stays the caller's to free.
                der = plain;
                len = plain_len;
            }
        }
        // Wiped on the failure path too, since a callback that fails may already have written to
        // the buffer.
        TESSARN_wipe(pass, sizeof(pass));
        X509_SIG_free(p8);
    }

    // This mark is set after the decryption step, so the pop drops only this parse's errors and
    // those of a failed passphrase or decryption stay for the caller.
    ERR_set_mark();
    p = der;
    PKCS8_PRIV_KEY_INFO *p8inf = ok ? d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, len) : nullptr;
    ERR_pop_to_mark();

    const ASN1_OBJECT *obj = nullptr;
    if (p8inf != nullptr && PKCS8_pkey_get0(&obj, nullptr, nullptr, nullptr, p8inf)) {
        char keytype[50];
        // p8inf serves only to find the algorithm, and obj points into it, so it is freed after
        // the name is written out. The bytes handed on are der itself.
        if (OBJ_obj2txt(keytype, sizeof(keytype), obj, 0) > 0)
            ok = tsrn_to_der::hand_on(data_cb, data_cbarg, keytype, "PrivateKeyInfo", true, der,
                                      static_cast<size_t>(len), TSRN_STORE_OBJECT_PKEY);
    }
    PKCS8_PRIV_KEY_INFO_free(p8inf);
    TSRN_clear_free(plain, static_cast<size_t>(plain_len));
    return ok;
}

extern "C" const TSRN_DISPATCH_ENTRY tsrn_epki_to_der_decoder_functions[] = {
    TSRN_DER_TO_DER_DISPATCH(tsrn_epki2pki_der_decode),
    {0, nullptr},
};
