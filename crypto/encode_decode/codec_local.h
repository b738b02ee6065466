// Records of the decoder and encoder frameworks and the method machinery
// they share.
#ifndef TESSARN_CRYPTO_ENCODE_DECODE_CODEC_LOCAL_H
#define TESSARN_CRYPTO_ENCODE_DECODE_CODEC_LOCAL_H

#include "internal/codec.h"
#include "internal/passphrase.h"
#include "internal/property.h"
#include "tessarn/decoder.h"
#include "tessarn/encoder.h"

// The fields every codec method starts with.
struct CodecMethod {
    TSRN_PROVIDER *prov;
    int id;
    int no_store;
    char *name;
    const TSRN_ALGORITHM_ROW *algodef;
    TSRN_PROPERTY_LIST *parsed_propdef;
    int refcnt;  // atomic access only
};

struct tsrn_decoder_st {
    CodecMethod base;
    TSRN_decoder_newctx_fn *newctx;
    TSRN_decoder_freectx_fn *freectx;
    TSRN_decoder_get_params_fn *get_params;
    TSRN_decoder_gettable_params_fn *gettable_params;
    TSRN_decoder_set_ctx_params_fn *set_ctx_params;
    TSRN_decoder_settable_ctx_params_fn *settable_ctx_params;
    TSRN_decoder_does_selection_fn *does_selection;
    TSRN_decoder_decode_fn *decode;
    TSRN_decoder_export_object_fn *export_object;
};

struct tsrn_encoder_st {
    CodecMethod base;
    TSRN_encoder_newctx_fn *newctx;
    TSRN_encoder_freectx_fn *freectx;
    TSRN_encoder_get_params_fn *get_params;
    TSRN_encoder_gettable_params_fn *gettable_params;
    TSRN_encoder_set_ctx_params_fn *set_ctx_params;
    TSRN_encoder_settable_ctx_params_fn *settable_ctx_params;
    TSRN_encoder_does_selection_fn *does_selection;
    TSRN_encoder_encode_fn *encode;
    TSRN_encoder_import_object_fn *import_object;
    TSRN_encoder_free_object_fn *free_object;
};

struct tsrn_decoder_instance_st {
    TSRN_DECODER *decoder;
    void *decoderctx;
    int ctx_pending;  // decoderctx is still to be made (a copy of a cached set-up)
    int in_block;     // a slot of its context's instance block, not allocated alone
    const char *input_type;
    const char *input_structure;
    int input_type_id;
    int order;
    int score;
};

struct tsrn_decoder_ctx_st {
    const char *start_input_type;
    const char *input_structure;
    int selection;
    TESSARN_STACK *decoder_insts;  // of TSRN_DECODER_INSTANCE
    TSRN_DECODER_CONSTRUCT *construct;
    TSRN_DECODER_CLEANUP *cleanup;
    void *construct_data;
    tsrn_passphrase_data pwdata;
    int fatal_error;
    int frozen;
    TSRN_DECODER_INSTANCE *inst_block;  // the copied instances of a cached set-up
    const struct tsrn_parsed_spki_st *parsed_spki;  // of the input, or null
};

struct tsrn_encoder_instance_st {
    TSRN_ENCODER *encoder;
    void *encoderctx;
    const char *output_type;
    const char *output_structure;
    int output_type_id;  // the output type's name number, 0 until looked up
};

struct tsrn_encoder_ctx_st {
    int selection;
    const char *output_type;
    const char *output_structure;
    TESSARN_STACK *encoder_insts;  // of TSRN_ENCODER_INSTANCE
    TSRN_ENCODER_CONSTRUCT *construct;
    TSRN_ENCODER_CLEANUP *cleanup;
    void *construct_data;
    tsrn_passphrase_data pwdata;
    int frozen;
    // Instances copied from the set-up cache live in one block.
    TSRN_ENCODER_INSTANCE *inst_block;
    int inst_block_used, inst_block_cap;
};

// ---- Key encoder set-up and its cache ----

extern "C" {

// Adds the encoders of every provider that fit keymgmt and ctx's selection
// (those of keymgmt's own provider last, so that they are tried first).
int tsrn_encoder_ctx_collect_for_keymgmt(TSRN_ENCODER_CTX *ctx, EVP_KEYMGMT *keymgmt);
// Adds to ctx the encoders that the set-up finds for keymgmt and selection,
// from the set-up cache of keymgmt's library context.
int tsrn_encoder_ctx_add_cached_setup(TSRN_ENCODER_CTX *ctx, EVP_KEYMGMT *keymgmt, int selection);
// Adds an instance of src's encoder, with src's output type and structure
// and a new encoder context; expected sizes a new instance stack.
int tsrn_encoder_ctx_add_instance_like(TSRN_ENCODER_CTX *ctx, const TSRN_ENCODER_INSTANCE *src,
                                       int expected);
// Looks up the name numbers of the output types of ctx's instances, so that
// the copies made from it start with them.
void tsrn_encoder_ctx_number_output_types(TSRN_ENCODER_CTX *ctx);
// Releases the set-up cache of the context whose encoder method store is
// store (called as that store goes).
void tsrn_encoder_cache_drop(const void *store);
}

// ---- Shared method machinery (codec_meth.cc) ----

// What differs between the two kinds of codec method.
struct CodecKind {
    int lib;           // error library
    int operation_id;  // 20 or 21
    int store_index;   // library-context slot of the permanent store
    // Builds the method from a row (refcnt 1), or NULL.
    void *(*from_algorithm)(int id, const TSRN_ALGORITHM_ROW *algodef, TSRN_PROVIDER *prov,
                            int no_store);
    // The counted reference a caller takes on a method it keeps.
    int (*up_ref)(void *method);
};

// Where a dispatch id's function goes in a method record.
struct CodecSlot {
    int function_id;
    size_t offset;
};

// Builds a method record of size bytes: the common fields from the row,
// then each known dispatch id's function in its slot (the first entry of
// an id wins, unknown ids are skipped); valid() checks the slots
// ("invalid provider functions" under lib otherwise); then the provider
// reference. NULL on failure.
CodecMethod *tsrn_codec_method_build(size_t size, const CodecSlot *slots, size_t nslots,
                                     bool (*valid)(const void *method), int lib, int id,
                                     const TSRN_ALGORITHM_ROW *algodef, TSRN_PROVIDER *prov,
                                     int no_store);
// Accessors with the NULL check under lib.
const TSRN_PROVIDER *tsrn_codec_get0_provider(const CodecMethod *m, int lib);
const char *tsrn_codec_get0_properties(const CodecMethod *m, int lib);
const TSRN_PROPERTY_LIST *tsrn_codec_parsed_properties(const CodecMethod *m, int lib);
// Unconditional reference changes, as the stores use them.
int tsrn_codec_method_store_up_ref(void *method);
void tsrn_codec_method_destruct(void *method);

void *tsrn_codec_fetch(const CodecKind *kind, TSRN_LIB_CTX *libctx, const char *name,
                       const char *properties);
void tsrn_codec_do_all_provided(const CodecKind *kind, TSRN_LIB_CTX *libctx,
                                void (*fn)(void *method, void *arg), void *arg);
int tsrn_codec_is_a(const CodecMethod *m, const char *name);
// As tsrn_codec_is_a, with the name's number kept in *id_cache once the
// name map knows it (numbers never change), and an unknown name remembered
// until the map is given another name; 0: not looked up yet.
int tsrn_codec_is_a_cached(const CodecMethod *m, const char *name, int *id_cache);
int tsrn_codec_store_cache_flush(TSRN_LIB_CTX *libctx, int store_index);
int tsrn_codec_store_remove_all_provided(const TSRN_PROVIDER *prov, int store_index);

#endif
