/*
 * Encoders: provider steps that write an object, chained by an encoder
 * context from the step that takes the object up to the wanted output.
 */
#ifndef TESSARN_ENCODER_H
#define TESSARN_ENCODER_H

#include <stddef.h>
#include <stdio.h>
#include <tessarn/bio.h>
#include <tessarn/core.h>
#include <tessarn/evp_pkey.h>
#include <tessarn/macros.h>
#include <tessarn/passphrase.h>
#include <tessarn/params.h>
#include <tessarn/types.h>
#include <tessarn/ui.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares both sides of encoding: the numbered functions a provider implements and the calls an
   application makes. An application fills a TSRN_ENCODER_CTX with a selection, an output type and
   encoders, or gets a ready one from TSRN_ENCODER_CTX_new_for_pkey, and then runs it through one
   of the TSRN_ENCODER_to_ functions. The construct callback supplies the object to write, and the
   cleanup callback receives the same construct_data. The context, encoder and instance types are
   incomplete here, so outside code handles them by pointer. */
typedef struct tsrn_encoder_st TSRN_ENCODER;
typedef struct tsrn_encoder_ctx_st TSRN_ENCODER_CTX;
typedef struct tsrn_encoder_instance_st TSRN_ENCODER_INSTANCE;

/* Dispatch ids of an encoder implementation (operation TSRN_OP_ENCODER). */
#define TSRN_FUNC_ENCODER_NEWCTX 1
/* These ids tell the library which function type a provider's dispatch entry holds. Changing or
   reusing one would make a provider built with the old value have its function called through the
   wrong type. */
#define TSRN_FUNC_ENCODER_FREECTX 2
#define TSRN_FUNC_ENCODER_GET_PARAMS 3
#define TSRN_FUNC_ENCODER_GETTABLE_PARAMS 4
#define TSRN_FUNC_ENCODER_SET_CTX_PARAMS 5
#define TSRN_FUNC_ENCODER_SETTABLE_CTX_PARAMS 6
/* The numbering jumps from 6 to 10 and from 11 to 20, so the ids are not a dense range to loop
   over or to size an array by. */
#define TSRN_FUNC_ENCODER_DOES_SELECTION 10
#define TSRN_FUNC_ENCODER_ENCODE 11
#define TSRN_FUNC_ENCODER_IMPORT_OBJECT 20
#define TSRN_FUNC_ENCODER_FREE_OBJECT 21

/* These typedefs name function types, not pointers, so a variable that holds one is declared with
   an added *. The void * returned here is the ctx that the freeing, parameter setting, encoding
   and importing functions take. */
typedef void *(TSRN_encoder_newctx_fn)(void *provctx);
typedef void(TSRN_encoder_freectx_fn)(void *ctx);
/* There is no context argument, so the answer describes the implementation itself and cannot
   depend on the settings of one encoding. */
typedef int(TSRN_encoder_get_params_fn)(TSRN_PARAM params[]);
typedef const TSRN_PARAM *(TSRN_encoder_gettable_params_fn)(void *provctx);
typedef int(TSRN_encoder_set_ctx_params_fn)(void *ctx, const TSRN_PARAM params[]);
typedef const TSRN_PARAM *(TSRN_encoder_settable_ctx_params_fn)(void *provctx);
/* Takes the provider context and not an encoder context, so it can be asked before newctx has run. */
typedef int(TSRN_encoder_does_selection_fn)(void *provctx, int selection);
/* Writes obj, or the output of the step below described by obj_abstract. */
typedef int(TSRN_encoder_encode_fn)(void *ctx, TSRN_CORE_BIO *out, const void *obj,
                                    const TSRN_PARAM obj_abstract[], int selection,
                                    TSRN_PASSPHRASE_CALLBACK *pw_cb, void *pw_cbarg);
/* Builds an object from parameters, for a caller that has no pointer the encoder can read
   directly. The result is released with TSRN_encoder_free_object_fn, which gets the object alone
   and no ctx. */
typedef void *(TSRN_encoder_import_object_fn)(void *ctx, int selection,
                                              const TSRN_PARAM params[]);
typedef void(TSRN_encoder_free_object_fn)(void *obj);

#ifndef TSRN_OBJECT_PARAM_DATA
/* The guard tests this one name for the whole group, so another header that defines it first must
   define the other four as well, or they stay undefined here. */
#define TSRN_OBJECT_PARAM_DATA "data"
#define TSRN_OBJECT_PARAM_DATA_TYPE "data-type"
#define TSRN_OBJECT_PARAM_DATA_STRUCTURE "data-structure"
#define TSRN_OBJECT_PARAM_INPUT_TYPE "input-type"
#define TSRN_OBJECT_PARAM_REFERENCE "reference"
#endif
#define TSRN_ENCODER_PARAM_SAVE_PARAMETERS "save-parameters"

/* Reasons of the encoder library (ERR_LIB_TSRN_ENCODER). */
#define TSRN_ENCODER_R_ENCODER_NOT_FOUND 101

TSRN_EXPORT TSRN_ENCODER *TSRN_ENCODER_fetch(TSRN_LIB_CTX *libctx, const char *name,
                                             const char *properties);
/* Each added reference needs its own TSRN_ENCODER_free: after one fetch and one up_ref, two frees
   are due. */
TSRN_EXPORT int TSRN_ENCODER_up_ref(TSRN_ENCODER *encoder);
TSRN_EXPORT void TSRN_ENCODER_free(TSRN_ENCODER *encoder);
TSRN_EXPORT const TSRN_PROVIDER *TSRN_ENCODER_get0_provider(const TSRN_ENCODER *encoder);
TSRN_EXPORT const char *TSRN_ENCODER_get0_properties(const TSRN_ENCODER *encoder);
TSRN_EXPORT const char *TSRN_ENCODER_get0_name(const TSRN_ENCODER *encoder);
TSRN_EXPORT int TSRN_ENCODER_is_a(const TSRN_ENCODER *encoder, const char *name);
/* fn returns void, so it cannot stop the walk early; results and any "already found" mark have to
   travel through arg. */
TSRN_EXPORT void TSRN_ENCODER_do_all_provided(TSRN_LIB_CTX *libctx,
                                              void (*fn)(TSRN_ENCODER *encoder, void *arg),
                                              void *arg);

/* The callback can query encoder_inst with the TSRN_ENCODER_INSTANCE_ getters to decide which form
   of the object to return. The result is const, so the encoding side must not modify it. */
typedef const void *TSRN_ENCODER_CONSTRUCT(TSRN_ENCODER_INSTANCE *encoder_inst,
                                           void *construct_data);
/* Receives construct_data and not the constructed object, so whatever the construct callback
   allocates must be reachable from construct_data to be released here. */
typedef void TSRN_ENCODER_CLEANUP(void *construct_data);

TSRN_EXPORT TSRN_ENCODER_CTX *TSRN_ENCODER_CTX_new(void);
TSRN_EXPORT void TSRN_ENCODER_CTX_free(TSRN_ENCODER_CTX *ctx);
TSRN_EXPORT int TSRN_ENCODER_CTX_set_params(TSRN_ENCODER_CTX *ctx, const TSRN_PARAM params[]);
TSRN_EXPORT int TSRN_ENCODER_CTX_set_selection(TSRN_ENCODER_CTX *ctx, int selection);
TSRN_EXPORT int TSRN_ENCODER_CTX_set_output_type(TSRN_ENCODER_CTX *ctx, const char *output_type);
TSRN_EXPORT int TSRN_ENCODER_CTX_set_output_structure(TSRN_ENCODER_CTX *ctx,
                                                      const char *output_structure);
TSRN_EXPORT int TSRN_ENCODER_CTX_set_construct(TSRN_ENCODER_CTX *ctx,
                                               TSRN_ENCODER_CONSTRUCT *construct);
TSRN_EXPORT int TSRN_ENCODER_CTX_set_construct_data(TSRN_ENCODER_CTX *ctx, void *construct_data);
TSRN_EXPORT int TSRN_ENCODER_CTX_set_cleanup(TSRN_ENCODER_CTX *ctx,
                                             TSRN_ENCODER_CLEANUP *cleanup);
TSRN_EXPORT int TSRN_ENCODER_CTX_add_encoder(TSRN_ENCODER_CTX *ctx, TSRN_ENCODER *encoder);
TSRN_EXPORT int TSRN_ENCODER_CTX_add_extra(TSRN_ENCODER_CTX *ctx, TSRN_LIB_CTX *libctx,
                                           const char *propq);
TSRN_EXPORT int TSRN_ENCODER_CTX_get_num_encoders(TSRN_ENCODER_CTX *ctx);
/* The length travels with the bytes, so kstr can hold zero bytes. The two setters below take a
   callback instead, each with a different callback type. */
TSRN_EXPORT int TSRN_ENCODER_CTX_set_passphrase(TSRN_ENCODER_CTX *ctx,
                                                const unsigned char *kstr, size_t klen);
TSRN_EXPORT int TSRN_ENCODER_CTX_set_passphrase_cb(TSRN_ENCODER_CTX *ctx,
                                                   TSRN_PASSPHRASE_CALLBACK *cb, void *cbarg);
TSRN_EXPORT int TSRN_ENCODER_CTX_set_pem_password_cb(TSRN_ENCODER_CTX *ctx, pem_password_cb *cb,
                                                     void *cbarg);

TSRN_EXPORT TSRN_ENCODER *TSRN_ENCODER_INSTANCE_get_encoder(TSRN_ENCODER_INSTANCE *encoder_inst);
/* Returned as void * because the context's real type is known to the provider that made it, not to
   the caller. */
TSRN_EXPORT void *TSRN_ENCODER_INSTANCE_get_encoder_ctx(TSRN_ENCODER_INSTANCE *encoder_inst);
TSRN_EXPORT const char *TSRN_ENCODER_INSTANCE_get_output_type(
    TSRN_ENCODER_INSTANCE *encoder_inst);
TSRN_EXPORT const char *TSRN_ENCODER_INSTANCE_get_output_structure(
    TSRN_ENCODER_INSTANCE *encoder_inst);

/* A frozen context that writes pkey (borrowed: it must outlive the
 * context) as output_type, preferring the encoders of the key's own
 * provider. */
TSRN_EXPORT TSRN_ENCODER_CTX *TSRN_ENCODER_CTX_new_for_pkey(const EVP_PKEY *pkey, int selection,
                                                          const char *output_type,
                                                          const char *output_structure,
                                                          const char *propquery);

TSRN_EXPORT int TSRN_ENCODER_to_bio(TSRN_ENCODER_CTX *ctx, BIO *out);
TSRN_EXPORT int TSRN_ENCODER_to_fp(TSRN_ENCODER_CTX *ctx, FILE *fp);
/* *pdata NULL: a new buffer for the caller; pdata NULL: only the length. */
TSRN_EXPORT int TSRN_ENCODER_to_data(TSRN_ENCODER_CTX *ctx, unsigned char **pdata,
                                     size_t *pdata_len);

#ifdef __cplusplus
}
#endif
#endif
