// EC public-key blob encoders: the bare encoded public point of an EC or
// SM2 key, in the key's conversion form, with nothing around it.
#include "../keymgmt/keymgmt_common.h"
#include "encoder_rows_text.h"
#include "encoder_text_common.h"
#include "tessarn/core_dispatch_pkey.h"
#include "tessarn/crypto.h"
#include "tessarn/ec.h"
#include "tessarn/encoder.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"

namespace {

// A point holds no private key; the public key and the parameters are what
// it is written from.
int key2blob_does_selection(void *, int selection)
{
    // An empty selection asks for nothing in particular and is accepted here; the mask test at the
    // end would turn it down.
    if (selection == 0)
        return 1;
    // The private bit is tested before the public one, so a key-pair selection is refused too,
    // although its public half could be written.
    if ((selection & TSRN_KEYMGMT_SELECT_PRIVATE_KEY) != 0)
        return 0;
    // Parameters alone are enough to be accepted, but the encoder still writes the point, or fails
    // if there is none.
    return (selection & (TSRN_KEYMGMT_SELECT_PUBLIC_KEY | TSRN_KEYMGMT_SELECT_ALL_PARAMETERS)) != 0;
}

// The selection does not change what is written; a key without a public
// point writes nothing.
int key2blob_encode(void *provctx, TSRN_CORE_BIO *cout, const void *key)
{
    // Starting from null makes i2o_ECPublicKey allocate the buffer, which this function then owns
    // and frees below.
    unsigned char *pub = nullptr;
    const int len = i2o_ECPublicKey(static_cast<const EC_KEY *>(key), &pub);
    // Success returns the number of bytes, not 1: an uncompressed point on a 256-bit curve gives 1
    // + 32 + 32 = 65. A failed write leaves the 0.
    int ret = 0;
    if (len > 0 && pub != nullptr) {
        if (tsrn_enc::write_to_core(provctx, cout, pub, len))
            ret = len;
    } else {
        ERR_raise(ERR_LIB_PROV, PROV_R_NOT_A_PUBLIC_KEY);
    }
    TSRN_free(pub);
    return ret;
}

}  // namespace

// The first argument names the encode function, the second picks the key management table and
// names the exported table. The context goes on as the provider context, so the newctx entry must
// hand back that pointer itself. A key given as parameters is refused: it has to go through the
// import entry first. The zero entry ends the table for code that scans it by id.
#define TSRN_BLOB_ENCODER(word, kmgmt)                                                             \
    namespace {                                                                                    \
    int word##2blob_encode(void *ctx, TSRN_CORE_BIO *cout, const void *key,                        \
                           const TSRN_PARAM key_abstract[], int, TSRN_PASSPHRASE_CALLBACK *,       \
                           void *)                                                                 \
    {                                                                                              \
        if (key_abstract != nullptr) {                                                             \
            ERR_raise(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);                                \
            return 0;                                                                              \
        }                                                                                          \
        return key2blob_encode(ctx, cout, key);                                                    \
    }                                                                                              \
    }                                                                                              \
    extern const TSRN_DISPATCH_ENTRY tsrn_##kmgmt##_to_blob_encoder_functions[] = {                \
        TSRN_KM_FN(TSRN_FUNC_ENCODER_NEWCTX, tsrn_enc::self_newctx),                               \
        TSRN_KM_FN(TSRN_FUNC_ENCODER_FREECTX, tsrn_enc::self_freectx),                             \
        TSRN_KM_FN(TSRN_FUNC_ENCODER_DOES_SELECTION, key2blob_does_selection),                     \
        TSRN_KM_FN(TSRN_FUNC_ENCODER_IMPORT_OBJECT,                                                \
                   tsrn_enc::import_object<tsrn_##kmgmt##_keymgmt_functions>),                     \
        TSRN_KM_FN(TSRN_FUNC_ENCODER_FREE_OBJECT,                                                  \
                   tsrn_enc::free_object<tsrn_##kmgmt##_keymgmt_functions>),                       \
        TSRN_KM_FN(TSRN_FUNC_ENCODER_ENCODE, word##2blob_encode),                                  \
        {0, nullptr},                                                                              \
    };

// Both types share one encoder body and differ in the key management that imports and frees their
// keys.
TSRN_BLOB_ENCODER(ec, ec)
TSRN_BLOB_ENCODER(sm2, sm2)
