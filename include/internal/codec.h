/*
 * Internal interfaces of the decoder and encoder frameworks, used by the
 * key decoder and encoder set-up, the PEM and store layers and the
 * provider core.
 */
#ifndef TESSARN_INTERNAL_CODEC_H
#define TESSARN_INTERNAL_CODEC_H

#include <tessarn/decoder.h>
#include <tessarn/encoder.h>
#include <tessarn/types.h>

#include "internal/property.h"

#ifdef __cplusplus
extern "C" {
#endif



/* Decoder methods */
TSRN_DECODER *tsrn_decoder_from_algorithm(int id, const TSRN_ALGORITHM_ROW *algodef,
                                          TSRN_PROVIDER *prov, int no_store);
const TSRN_PROPERTY_LIST *tsrn_decoder_parsed_properties(const TSRN_DECODER *decoder);
int tsrn_decoder_get_number(const TSRN_DECODER *decoder);
int tsrn_decoder_is_a_cached(const TSRN_DECODER *decoder, const char *name, int *id_cache);

/* Decoder instances and contexts */
TSRN_DECODER_INSTANCE *tsrn_decoder_instance_new(TSRN_DECODER *decoder, void *decoderctx);
TSRN_DECODER_INSTANCE *tsrn_decoder_instance_new_forprov(TSRN_DECODER *decoder, void *provctx,
                                                         const char *input_structure);
/* Copies src into dest, a slot of the copying context's instance block (see
 * tsrn_decoder_ctx_instance_block): the copy holds a reference to the
 * decoder and makes its decoder context on first use. 0 on failure (dest
 * then holds nothing to release). */
int tsrn_decoder_instance_copy(TSRN_DECODER_INSTANCE *dest, const TSRN_DECODER_INSTANCE *src);
/* A block of n instance slots owned by ctx (released with it); NULL on
 * failure. A context has at most one. */
TSRN_DECODER_INSTANCE *tsrn_decoder_ctx_instance_block(TSRN_DECODER_CTX *ctx, int n);
void tsrn_decoder_instance_free(TSRN_DECODER_INSTANCE *decoder_inst);
int tsrn_decoder_ctx_add_decoder_inst(TSRN_DECODER_CTX *ctx,
                                      TSRN_DECODER_INSTANCE *decoder_inst);
int tsrn_decoder_ctx_get_fatal_error(const TSRN_DECODER_CTX *ctx);
void tsrn_decoder_ctx_set_fatal_error(TSRN_DECODER_CTX *ctx);
/* The SubjectPublicKeyInfo record the caller already read from the bytes it
 * is about to decode (crypto/x509_cert.h), kept by reference until the
 * decode is over. */
struct tsrn_parsed_spki_st;
/* The parameter that names the record again when a decoder hands the same
 * bytes on (an octet pointer to the record). */
#define TSRN_OBJECT_PARAM_PARSED_SPKI "parsed-spki"
void tsrn_decoder_ctx_set0_parsed_spki(TSRN_DECODER_CTX *ctx,
                                       const struct tsrn_parsed_spki_st *rec);
/* Marks the context's configuration read-only. */
void tsrn_decoder_ctx_freeze(TSRN_DECODER_CTX *ctx);

/* Key decoder set-up: fills ctx's instances and constructor for keys of
 * keytype (NULL: any); 1/0. */
int tsrn_decoder_ctx_setup_for_pkey(TSRN_DECODER_CTX *ctx, const char *keytype,
                                    TSRN_LIB_CTX *libctx, const char *propquery);
/* A copy of a key decoder template that decodes into *pkey. */
TSRN_DECODER_CTX *tsrn_decoder_ctx_for_pkey_dup(TSRN_DECODER_CTX *src, EVP_PKEY **pkey,
                                                const char *input_type,
                                                const char *input_structure);

/* Encoder methods and instances */
TSRN_ENCODER *tsrn_encoder_from_algorithm(int id, const TSRN_ALGORITHM_ROW *algodef,
                                          TSRN_PROVIDER *prov, int no_store);
const TSRN_PROPERTY_LIST *tsrn_encoder_parsed_properties(const TSRN_ENCODER *encoder);
TSRN_ENCODER_INSTANCE *tsrn_encoder_instance_new(TSRN_ENCODER *encoder, void *encoderctx);
void tsrn_encoder_ctx_freeze(TSRN_ENCODER_CTX *ctx);
/* Key encoder set-up: the encoders of every provider that know pkey's
 * type, the key's own provider's tried first; 1/0. */
int tsrn_encoder_ctx_setup_for_pkey(TSRN_ENCODER_CTX *ctx, const EVP_PKEY *pkey, int selection,
                                    const char *propquery);

/* Labelled printers for text encoders; 1 on success, 0 on a write failure. */
int tsrn_bio_print_labeled_bignum(BIO *out, const char *label, const BIGNUM *bn);
int tsrn_bio_print_labeled_buf(BIO *out, const char *label, const unsigned char *buf,
                               size_t buflen);

/* The decoder cache of a library context (slot 20). */
void *tsrn_decoder_cache_new(TSRN_LIB_CTX *ctx);
void tsrn_decoder_cache_free(void *vcache);

#ifdef __cplusplus
}
#endif
#endif
