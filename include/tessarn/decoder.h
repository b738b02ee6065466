/*
 * Decoders: provider steps that turn encoded input into something else,
 * chained by a decoder context until a constructor accepts an object.
 */
#ifndef TESSARN_DECODER_H
#define TESSARN_DECODER_H

#include <stddef.h>
#include <stdio.h>
#include <tessarn/bio.h>
#include <tessarn/core.h>
#include <tessarn/evp_pkey.h>
#include <tessarn/macros.h>
#include <tessarn/passphrase.h>
#include <tessarn/self_test.h>
#include <tessarn/params.h>
#include <tessarn/types.h>
#include <tessarn/ui.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares both sides of a decoding pipeline. A provider implements the numbered dispatch
   functions, while an application fills a context with decoders, a description of the input and a
   construct callback. A TSRN_DECODER_from_ call then runs the chain: a decode function reads the
   input and passes what it produces to a callback, and the constructor receives the result as a
   parameter array from which to build the caller's object. An instance ties one decoder to its
   provider-side context within a chain. Configure the context before calling a from_ function,
   since those calls take nothing but the context and the input. */
typedef struct tsrn_decoder_st TSRN_DECODER;
typedef struct tsrn_decoder_ctx_st TSRN_DECODER_CTX;
typedef struct tsrn_decoder_instance_st TSRN_DECODER_INSTANCE;

/* Dispatch ids of a decoder implementation (operation TSRN_OP_DECODER). */
#define TSRN_FUNC_DECODER_NEWCTX 1
/* The number is what ties a provider's function to one of the function types below, so ids and
   signatures cannot change separately. If 11 came to mean something other than decode, a provider
   built earlier would be called with the wrong arguments. */
#define TSRN_FUNC_DECODER_FREECTX 2
#define TSRN_FUNC_DECODER_GET_PARAMS 3
#define TSRN_FUNC_DECODER_GETTABLE_PARAMS 4
#define TSRN_FUNC_DECODER_SET_CTX_PARAMS 5
#define TSRN_FUNC_DECODER_SETTABLE_CTX_PARAMS 6
#define TSRN_FUNC_DECODER_DOES_SELECTION 10
#define TSRN_FUNC_DECODER_DECODE 11
#define TSRN_FUNC_DECODER_EXPORT_OBJECT 20

/* These typedefs name function types, not pointer types, so a variable or field that holds one
   needs its own asterisk, as in TSRN_decoder_newctx_fn *newctx. */
typedef void *(TSRN_decoder_newctx_fn)(void *provctx);
typedef void(TSRN_decoder_freectx_fn)(void *ctx);
/* Takes no context of either kind, so the values it reports can describe the implementation as a
   whole but not one decoding operation. */
typedef int(TSRN_decoder_get_params_fn)(TSRN_PARAM params[]);
typedef const TSRN_PARAM *(TSRN_decoder_gettable_params_fn)(void *provctx);
typedef int(TSRN_decoder_set_ctx_params_fn)(void *ctx, const TSRN_PARAM params[]);
typedef const TSRN_PARAM *(TSRN_decoder_settable_ctx_params_fn)(void *provctx);
/* Receives the provider context and not one made by newctx, so a decoder can be asked about a
   selection before a decoding context exists for it. */
typedef int(TSRN_decoder_does_selection_fn)(void *provctx, int selection);
/* Calls data_cb with each object it produces; 1 to go on (also when it
 * declined the input), 0 on a fatal error. */
typedef int(TSRN_decoder_decode_fn)(void *ctx, TSRN_CORE_BIO *in, int selection,
                                    TSRN_CALLBACK *data_cb, void *data_cbarg,
                                    TSRN_PASSPHRASE_CALLBACK *pw_cb, void *pw_cbarg);
/* The reference is opaque bytes that mean something to the implementation that produced them. The
   object's contents leave through export_cb as parameters, so the receiver does not need to know
   the object's layout. */
typedef int(TSRN_decoder_export_object_fn)(void *ctx, const void *objref, size_t objref_sz,
                                           TSRN_CALLBACK *export_cb, void *export_cbarg);

/* Object parameters passed along a chain. */
#ifndef TSRN_OBJECT_PARAM_DATA
#define TSRN_OBJECT_PARAM_DATA "data"
/* The guard above tests only TSRN_OBJECT_PARAM_DATA, so a header that defines that name first has
   to supply the other four names of this block as well. */
#define TSRN_OBJECT_PARAM_DATA_TYPE "data-type"
#define TSRN_OBJECT_PARAM_DATA_STRUCTURE "data-structure"
#define TSRN_OBJECT_PARAM_INPUT_TYPE "input-type"
#define TSRN_OBJECT_PARAM_REFERENCE "reference"
#endif
#define TSRN_DECODER_PARAM_PROPERTIES "properties"

/* Reasons of the decoder library (ERR_LIB_TSRN_DECODER). */
#define TSRN_DECODER_R_DECODER_NOT_FOUND 102

/* Methods */
TSRN_EXPORT TSRN_DECODER *TSRN_DECODER_fetch(TSRN_LIB_CTX *libctx, const char *name,
                                             const char *properties);
/* An extra reference taken here has to be given back with one more TSRN_DECODER_free. */
TSRN_EXPORT int TSRN_DECODER_up_ref(TSRN_DECODER *decoder);
TSRN_EXPORT void TSRN_DECODER_free(TSRN_DECODER *decoder);
TSRN_EXPORT const TSRN_PROVIDER *TSRN_DECODER_get0_provider(const TSRN_DECODER *decoder);
TSRN_EXPORT const char *TSRN_DECODER_get0_properties(const TSRN_DECODER *decoder);
TSRN_EXPORT const char *TSRN_DECODER_get0_name(const TSRN_DECODER *decoder);
TSRN_EXPORT const char *TSRN_DECODER_get0_description(const TSRN_DECODER *decoder);
TSRN_EXPORT int TSRN_DECODER_is_a(const TSRN_DECODER *decoder, const char *name);
/* fn returns nothing, so it cannot stop the walk or report a failure directly. Record such a
   result in the object that arg points to. */
TSRN_EXPORT void TSRN_DECODER_do_all_provided(TSRN_LIB_CTX *libctx,
                                              void (*fn)(TSRN_DECODER *decoder, void *arg),
                                              void *arg);

/* Contexts */
typedef int TSRN_DECODER_CONSTRUCT(TSRN_DECODER_INSTANCE *decoder_inst,
                                   const TSRN_PARAM *params, void *construct_data);
/* Gets the construct data but not the context, so whatever it must release has to be reachable
   from that one pointer. */
typedef void TSRN_DECODER_CLEANUP(void *construct_data);

TSRN_EXPORT TSRN_DECODER_CTX *TSRN_DECODER_CTX_new(void);
TSRN_EXPORT void TSRN_DECODER_CTX_free(TSRN_DECODER_CTX *ctx);
TSRN_EXPORT int TSRN_DECODER_CTX_set_params(TSRN_DECODER_CTX *ctx, const TSRN_PARAM params[]);
TSRN_EXPORT int TSRN_DECODER_CTX_set_selection(TSRN_DECODER_CTX *ctx, int selection);
TSRN_EXPORT int TSRN_DECODER_CTX_set_input_type(TSRN_DECODER_CTX *ctx, const char *input_type);
TSRN_EXPORT int TSRN_DECODER_CTX_set_input_structure(TSRN_DECODER_CTX *ctx,
                                                     const char *input_structure);
TSRN_EXPORT int TSRN_DECODER_CTX_set_construct(TSRN_DECODER_CTX *ctx,
                                               TSRN_DECODER_CONSTRUCT *construct);
/* The same untyped pointer is handed to both the constructor and the cleanup, so both have to
   agree on its real type. Replace the three settings together when switching to another kind of
   object. */
TSRN_EXPORT int TSRN_DECODER_CTX_set_construct_data(TSRN_DECODER_CTX *ctx, void *construct_data);
TSRN_EXPORT int TSRN_DECODER_CTX_set_cleanup(TSRN_DECODER_CTX *ctx,
                                             TSRN_DECODER_CLEANUP *cleanup);
TSRN_EXPORT TSRN_DECODER_CONSTRUCT *TSRN_DECODER_CTX_get_construct(TSRN_DECODER_CTX *ctx);
TSRN_EXPORT void *TSRN_DECODER_CTX_get_construct_data(TSRN_DECODER_CTX *ctx);
TSRN_EXPORT TSRN_DECODER_CLEANUP *TSRN_DECODER_CTX_get_cleanup(TSRN_DECODER_CTX *ctx);
TSRN_EXPORT int TSRN_DECODER_CTX_get_num_decoders(TSRN_DECODER_CTX *ctx);
TSRN_EXPORT int TSRN_DECODER_CTX_add_decoder(TSRN_DECODER_CTX *ctx, TSRN_DECODER *decoder);
/* Takes a library context and property query because it has to find decoders itself.
   TSRN_DECODER_CTX_add_decoder needs neither, as its caller has already fetched the method. */
TSRN_EXPORT int TSRN_DECODER_CTX_add_extra(TSRN_DECODER_CTX *ctx, TSRN_LIB_CTX *libctx,
                                           const char *propq);
TSRN_EXPORT int TSRN_DECODER_CTX_set_passphrase_cb(TSRN_DECODER_CTX *ctx,
                                                   TSRN_PASSPHRASE_CALLBACK *cb, void *cbarg);
/* A decode function accepts only a TSRN_PASSPHRASE_CALLBACK, so a PEM callback, like the UI method
   below, cannot be passed to it directly and needs this separate setter. */
TSRN_EXPORT int TSRN_DECODER_CTX_set_pem_password_cb(TSRN_DECODER_CTX *ctx, pem_password_cb *cb,
                                                     void *cbarg);
TSRN_EXPORT int TSRN_DECODER_CTX_set_passphrase_ui(TSRN_DECODER_CTX *ctx,
                                                   const UI_METHOD *ui_method, void *ui_data);

/* A frozen context whose chain ends in a key of keytype (NULL: any) and
 * stores the decoded key through *pkey; built once per request and kept in
 * the library context's cache, each call getting its own copy. */
TSRN_EXPORT TSRN_DECODER_CTX *TSRN_DECODER_CTX_new_for_pkey(EVP_PKEY **pkey,
                                                          const char *input_type,
                                                          const char *input_structure,
                                                          const char *keytype, int selection,
                                                          TSRN_LIB_CTX *libctx,
                                                          const char *propquery);

TSRN_EXPORT int TSRN_DECODER_from_bio(TSRN_DECODER_CTX *ctx, BIO *in);
TSRN_EXPORT int TSRN_DECODER_from_fp(TSRN_DECODER_CTX *ctx, FILE *in);
/* Lengths above INT_MAX are refused. */
TSRN_EXPORT int TSRN_DECODER_from_data(TSRN_DECODER_CTX *ctx, const unsigned char **pdata,
                                       size_t *pdata_len);
/* Has the same reference and callback arguments as dispatch function 20, with the instance
   standing in for the implementation's own context. A constructor can thus export an object using
   the instance it was called with. */
TSRN_EXPORT int TSRN_DECODER_export(TSRN_DECODER_INSTANCE *decoder_inst, const void *reference,
                                    size_t reference_sz, TSRN_CALLBACK *export_cb,
                                    void *export_cbarg);

TSRN_EXPORT TSRN_DECODER *TSRN_DECODER_INSTANCE_get_decoder(TSRN_DECODER_INSTANCE *decoder_inst);
TSRN_EXPORT void *TSRN_DECODER_INSTANCE_get_decoder_ctx(TSRN_DECODER_INSTANCE *decoder_inst);
TSRN_EXPORT const char *TSRN_DECODER_INSTANCE_get_input_type(
    TSRN_DECODER_INSTANCE *decoder_inst);
/* *was_set: 1 when the instance has an input structure. */
TSRN_EXPORT const char *TSRN_DECODER_INSTANCE_get_input_structure(
    TSRN_DECODER_INSTANCE *decoder_inst, int *was_set);

#ifdef __cplusplus
}
#endif
#endif
