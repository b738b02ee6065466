// The decoders that hand DER on: PEM to DER, EncryptedPrivateKeyInfo to
// PrivateKeyInfo, and the SubjectPublicKeyInfo labeller. They share one
// context shape and two working routines that the PEM decoder calls
// directly for PKCS#8 and SubjectPublicKeyInfo bodies.
#ifndef TESSARN_PROVIDERS_ENCODE_DECODE_EPKI2PKI_H
#define TESSARN_PROVIDERS_ENCODE_DECODE_EPKI2PKI_H

#include <cstddef>

#include "../prov_ctx.h"
#include "tessarn/bio.h"
#include "tessarn/core.h"
#include "tessarn/crypto.h"
#include "tessarn/decoder.h"
#include "tessarn/passphrase.h"
#include "tessarn/self_test.h"
#include "crypto/x509_cert.h"
#include "internal/bio.h"
#include "internal/codec.h"

namespace tsrn_to_der {

// Context of the three decoders; the data structure is used by the PEM
// decoder only.
struct Ctx {
    TsrnProvCtx *provctx;
    char propq[256];
    char structure[32];
};

void *newctx(void *provctx);
void freectx(void *vctx);
// "properties" always; "data-structure" when with_structure is set.
int set_ctx_params(Ctx *ctx, const TSRN_PARAM params[], bool with_structure);
// The entries of a decoder that takes "properties" alone.
int set_props(void *vctx, const TSRN_PARAM params[]);
const TSRN_PARAM *settable_props(void *provctx);

inline TSRN_LIB_CTX *libctx_of(const Ctx *ctx)
{
    return reinterpret_cast<TSRN_LIB_CTX *>(ctx->provctx->libctx);
}

inline const char *propq_of(const Ctx *ctx)
{
    return ctx->propq[0] != '\0' ? ctx->propq : nullptr;
}

// One DER element from a core input handle (the shared reader), in new
// memory to be released with TSRN_clear_free; 0 with nothing read, and no
// error left behind, when the input holds none.
int read_der(TsrnProvCtx *provctx, TSRN_CORE_BIO *cin, unsigned char **der, long *len);

// Hands one DER object on: "data-type" (left out when null), "input-type"
// "DER" when der_input, "data-structure", "data" and "type" key.
// With spki, the record already read from these bytes is named again
// ("parsed-spki") for the decoders that get them next.
int hand_on(TSRN_CALLBACK *data_cb, void *data_cbarg, const char *data_type, const char *structure,
            bool der_input, const unsigned char *der, size_t len, int object_type,
            const TSRN_PARSED_SPKI *spki = nullptr);

// spki is the record already read from the source's bytes, or null.
using WorkFn = int(const unsigned char *der, long len, const TSRN_PARSED_SPKI *spki, int selection,
                   TSRN_CALLBACK *data_cb, void *data_cbarg, TSRN_PASSPHRASE_CALLBACK *pw_cb,
                   void *pw_cbarg, TSRN_LIB_CTX *libctx, const char *propq);

// Decode entry of a decoder that starts from DER: one element is read from
// the input (none is no failure) and given to the working routine.
template <WorkFn *Work>
int decode_der(void *vctx, TSRN_CORE_BIO *cin, int selection, TSRN_CALLBACK *data_cb,
               void *data_cbarg, TSRN_PASSPHRASE_CALLBACK *pw_cb, void *pw_cbarg)
{
    auto *ctx = static_cast<Ctx *>(vctx);
    unsigned char *der = nullptr;
    long len = 0;
    if (!read_der(ctx->provctx, cin, &der, &len))
        return 1;
    const int ok = Work(der, len, tsrn_core_bio_get0_parsed_spki(cin), selection, data_cb,
                        data_cbarg, pw_cb, pw_cbarg, libctx_of(ctx), propq_of(ctx));
    TSRN_clear_free(der, static_cast<size_t>(len));
    return ok;
}

}  // namespace tsrn_to_der

// The dispatch entries of a decoder from DER to DER over its working
// routine; the table still needs its end entry.
#define TSRN_DER_TO_DER_DISPATCH(work)                                                     \
    {TSRN_FUNC_DECODER_NEWCTX, reinterpret_cast<TSRN_FUNC_PTR>(tsrn_to_der::newctx)},      \
        {TSRN_FUNC_DECODER_FREECTX, reinterpret_cast<TSRN_FUNC_PTR>(tsrn_to_der::freectx)}, \
        {TSRN_FUNC_DECODER_DECODE,                                                         \
         reinterpret_cast<TSRN_FUNC_PTR>(tsrn_to_der::decode_der<work>)},                  \
        {TSRN_FUNC_DECODER_SETTABLE_CTX_PARAMS,                                            \
         reinterpret_cast<TSRN_FUNC_PTR>(tsrn_to_der::settable_props)},                    \
        {TSRN_FUNC_DECODER_SET_CTX_PARAMS,                                                 \
         reinterpret_cast<TSRN_FUNC_PTR>(tsrn_to_der::set_props)}

// Decrypts an EncryptedPrivateKeyInfo with one passphrase ask (a plain
// PrivateKeyInfo passes unchanged) and hands the PrivateKeyInfo on labelled
// with its key algorithm. 1 when the input is not PKCS#8, 0 after a
// passphrase or decryption failure, else the callback's answer.
int tsrn_epki2pki_der_decode(const unsigned char *der, long len, const TSRN_PARSED_SPKI *spki,
                             int selection, TSRN_CALLBACK *data_cb, void *data_cbarg,
                             TSRN_PASSPHRASE_CALLBACK *pw_cb, void *pw_cbarg, TSRN_LIB_CTX *libctx,
                             const char *propq);

// Labels a SubjectPublicKeyInfo with its key type and hands it on
// unchanged. 1 when the input is no SubjectPublicKeyInfo, 0 when its
// algorithm cannot be named, else the callback's answer.
int tsrn_spki2typespki_der_decode(const unsigned char *der, long len, const TSRN_PARSED_SPKI *spki,
                                  int selection, TSRN_CALLBACK *data_cb, void *data_cbarg,
                                  TSRN_PASSPHRASE_CALLBACK *pw_cb, void *pw_cbarg,
                                  TSRN_LIB_CTX *libctx, const char *propq);

#endif
