/* Internal ASN.1 helpers shared by the codec, the object table and the
 * printers. */
#ifndef TESSARN_CRYPTO_ASN1_H
#define TESSARN_CRYPTO_ASN1_H

#include <stdint.h>
#include <time.h>
#include <tessarn/asn1.h>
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
int tsrn_asn1_prim_new(ASN1_VALUE **pval, const ASN1_ITEM *it);
void tsrn_asn1_prim_free(ASN1_VALUE **pval, const ASN1_ITEM *it);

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

#ifdef __cplusplus
}
#endif
#endif
