/* Internal ASN.1 helpers shared by the codec, the object table and the
 * printers. */
#ifndef TESSARN_CRYPTO_ASN1_H
#define TESSARN_CRYPTO_ASN1_H

#include <stdint.h>
#include <time.h>
#include <tessarn/asn1.h>
#include <tessarn/buffer.h>
#include <tessarn/objects.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Strings. */
int tsrn_asn1_string_set_internal(ASN1_STRING *str, const void *data, int len, int terminate);
void tsrn_asn1_string_set_bits_left(ASN1_STRING *str, unsigned int num);
void tsrn_asn1_string_embed_free(ASN1_STRING *a, int wipe, int embed);

/* Content codecs of the primitive types. */
ASN1_INTEGER *tsrn_c2i_ASN1_INTEGER(ASN1_INTEGER **a, const unsigned char **pp, long len);
int tsrn_i2c_ASN1_INTEGER(const ASN1_INTEGER *a, unsigned char **pp);
int tsrn_c2i_uint64_int(uint64_t *ret, int *neg, const unsigned char **pp, long len);
int tsrn_i2c_uint64_int(unsigned char *p, uint64_t r, int neg);
ASN1_BIT_STRING *tsrn_c2i_ASN1_BIT_STRING(ASN1_BIT_STRING **a, const unsigned char **pp,
                                          long len);
int tsrn_i2c_ASN1_BIT_STRING(const ASN1_BIT_STRING *a, unsigned char **pp);
ASN1_OBJECT *tsrn_c2i_ASN1_OBJECT(ASN1_OBJECT **a, const unsigned char **pp, long len);

/*
 * Content of a primitive value of universal type utype, as the generic codec
 * reads and writes it.  prim_c2i fills the value slot from len content
 * octets (1 or 0); prim_i2c writes the content at cont (when not NULL) and
 * returns its length, or -1 when the value is absent and is omitted.
 */
int tsrn_asn1_prim_c2i(ASN1_VALUE **pval, const unsigned char *cont, int len, int utype,
                       const ASN1_ITEM *it);
int tsrn_asn1_prim_i2c(const ASN1_VALUE **pval, unsigned char *cont, int *putype,
                       const ASN1_ITEM *it);

/* Object table internals. */
int tsrn_obj_obj2nid(const ASN1_OBJECT *a);
int tsrn_obj_find_sigid_algs(int signid, int *pdig_nid, int *ppkey_nid, int lock);
int tsrn_obj_add_object(const ASN1_OBJECT *obj, int from_create);

/* Times. */
int tsrn_asn1_time_to_tm(struct tm *tm, const ASN1_TIME *d);
ASN1_TIME *tsrn_asn1_time_from_tm(ASN1_TIME *s, struct tm *ts, int type);

/* A SEQUENCE of an OCTET STRING and an INTEGER in an ANY value. */
int tsrn_asn1_type_set_octetstring_int(ASN1_TYPE *a, long num, const unsigned char *data,
                                       int len);
int tsrn_asn1_type_get_octetstring_int(const ASN1_TYPE *a, long *num, unsigned char *data,
                                       int max_len);

/* Template walkers: construction, release and shared utilities. */
struct ASN1_TLC_st {
    char valid;
    int32_t ret;
    long plen;
    int32_t ptag;
    int32_t pclass;
    int32_t hdrlen;
};

int tsrn_asn1_item_ex_new_intern(ASN1_VALUE **pval, const ASN1_ITEM *it, TSRN_LIB_CTX *libctx,
                                 const char *propq);
int tsrn_asn1_item_embed_new(ASN1_VALUE **pval, const ASN1_ITEM *it, int embed,
                             TSRN_LIB_CTX *libctx, const char *propq);
void tsrn_asn1_item_embed_free(ASN1_VALUE **pval, const ASN1_ITEM *it, int embed);
void tsrn_asn1_primitive_free(ASN1_VALUE **pval, const ASN1_ITEM *it, int embed);
void tsrn_asn1_template_free(ASN1_VALUE **pval, const ASN1_TEMPLATE *tt);
int tsrn_asn1_aux_cb_call(const ASN1_AUX *aux, int op, ASN1_VALUE **pval, const ASN1_ITEM *it,
                          void *exarg);
const ASN1_TEMPLATE *tsrn_asn1_do_adb(const ASN1_VALUE *val, const ASN1_TEMPLATE *tt,
                                      int nullerr);
int tsrn_asn1_do_lock(ASN1_VALUE **pval, int op, const ASN1_ITEM *it);
void tsrn_asn1_enc_init(ASN1_VALUE **pval, const ASN1_ITEM *it);
void tsrn_asn1_enc_free(ASN1_VALUE **pval, const ASN1_ITEM *it);
int tsrn_asn1_enc_save(ASN1_VALUE **pval, const unsigned char *in, int len, const ASN1_ITEM *it);
int tsrn_asn1_enc_restore(int *len, unsigned char **out, const ASN1_VALUE **pval,
                          const ASN1_ITEM *it);
int tsrn_asn1_get_choice_selector(ASN1_VALUE **pval, const ASN1_ITEM *it);
int tsrn_asn1_get_choice_selector_const(const ASN1_VALUE **pval, const ASN1_ITEM *it);
int tsrn_asn1_set_choice_selector(ASN1_VALUE **pval, int value, const ASN1_ITEM *it);
ASN1_VALUE **tsrn_asn1_get_field_ptr(ASN1_VALUE **pval, const ASN1_TEMPLATE *tt);
const ASN1_VALUE **tsrn_asn1_get_const_field_ptr(const ASN1_VALUE **pval,
                                                 const ASN1_TEMPLATE *tt);
/* Reads one BER/DER element of unknown length from a BIO into a new buffer
 * (*pb); returns its length, or -1 (no new error at a clean end of input). */
int asn1_d2i_read_bio(BIO *in, BUF_MEM **pb);
int tsrn_asn1_item_digest_ex(const ASN1_ITEM *it, const EVP_MD *md, void *asn,
                             unsigned char *data, unsigned int *len, TSRN_LIB_CTX *libctx,
                             const char *propq);

/* The item a template names (its item function called). */
const ASN1_ITEM *tsrn_asn1_template_item(const ASN1_TEMPLATE *tt);

#ifdef __cplusplus
}
#endif
#endif
