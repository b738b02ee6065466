/*
 * Object identifiers: the numbered table of known objects, objects added at
 * run time, conversions between numbers, names, DER content and text, the
 * signature-algorithm cross reference and the global name table.
 */
#ifndef TESSARN_OBJECTS_H
#define TESSARN_OBJECTS_H

#include <stddef.h>
#include <stdint.h>
#include <tessarn/asn1.h>
#include <tessarn/macros.h>
#include <tessarn/objerr.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Each flag is its own bit, so one record can carry several: 0x01, 0x04 and 0x08 together give
   0x0d. */
#define ASN1_OBJECT_FLAG_DYNAMIC 0x01
#define ASN1_OBJECT_FLAG_CRITICAL 0x02
#define ASN1_OBJECT_FLAG_DYNAMIC_STRINGS 0x04
#define ASN1_OBJECT_FLAG_DYNAMIC_DATA 0x08

struct asn1_object_st {
    const char *sn;
    const char *ln;
    int32_t nid;
    /* Counts the bytes at data, which has no terminator and may contain zero bytes: 1.2.840
       encodes as 2a 86 48 (length 3), 1.2.0 as 2a 00 (length 2). */
    int32_t length;
    const unsigned char *data;
    int32_t flags;
};

/* Number of rows of the built-in table (numbers 0 .. OBJ_BUILTIN_COUNT-1). */
#define OBJ_BUILTIN_COUNT 1504

/* Zero lies inside the built-in range, so the undefined object takes up row 0 of the table. */
#define NID_undef 0
#define SN_undef "UNDEF"
#define LN_undef "undefined"

/* Object records. */
TSRN_EXPORT ASN1_OBJECT *ASN1_OBJECT_new(void);
TSRN_EXPORT void ASN1_OBJECT_free(ASN1_OBJECT *a);
TSRN_EXPORT int a2d_ASN1_OBJECT(unsigned char *out, int olen, const char *buf, int num);
/* pp is the address of the caller's cursor, which the decoder can move; keep a separate copy of
   the start if the buffer is needed again. */
TSRN_EXPORT ASN1_OBJECT *d2i_ASN1_OBJECT(ASN1_OBJECT **a, const unsigned char **pp, long length);
TSRN_EXPORT int i2d_ASN1_OBJECT(const ASN1_OBJECT *a, unsigned char **pp);
TSRN_EXPORT int i2t_ASN1_OBJECT(char *buf, int buf_len, const ASN1_OBJECT *a);
TSRN_EXPORT int i2a_ASN1_OBJECT(BIO *bp, const ASN1_OBJECT *a);

/* Table lookups. */
TSRN_EXPORT ASN1_OBJECT *OBJ_nid2obj(int n);
TSRN_EXPORT const char *OBJ_nid2sn(int n);
TSRN_EXPORT const char *OBJ_nid2ln(int n);
TSRN_EXPORT int OBJ_obj2nid(const ASN1_OBJECT *o);
TSRN_EXPORT int OBJ_sn2nid(const char *s);
TSRN_EXPORT int OBJ_ln2nid(const char *s);
TSRN_EXPORT int OBJ_txt2nid(const char *s);
TSRN_EXPORT ASN1_OBJECT *OBJ_txt2obj(const char *s, int no_name);
TSRN_EXPORT int OBJ_obj2txt(char *buf, int buf_len, const ASN1_OBJECT *a, int no_name);
TSRN_EXPORT int OBJ_create(const char *oid, const char *sn, const char *ln);
TSRN_EXPORT int OBJ_add_object(const ASN1_OBJECT *obj);
TSRN_EXPORT int OBJ_cmp(const ASN1_OBJECT *a, const ASN1_OBJECT *b);
TSRN_EXPORT ASN1_OBJECT *OBJ_dup(const ASN1_OBJECT *o);
TSRN_EXPORT size_t OBJ_get_length(const ASN1_OBJECT *obj);
TSRN_EXPORT const unsigned char *OBJ_get0_content(const ASN1_OBJECT *obj);
/* A binary search works only if base is already sorted in the order cmp defines; size is the bytes
   of one element, which lets tables of different record types share this function. */
TSRN_EXPORT const void *OBJ_bsearch_table(const void *key, const void *base, int num, int size,
                                          int (*cmp)(const void *, const void *));

/* Signature algorithm cross reference. */
typedef struct obj_sigid_triple_st {
    int32_t signature_nid;
    int32_t digest_nid;
    int32_t key_nid;
} OBJ_SIGID_TRIPLE;

/* Goes from a signature number to its digest and key numbers; OBJ_find_sigid_by_algs goes the
   other way. */
TSRN_EXPORT int OBJ_find_sigid_algs(int signid, int *pdig_nid, int *ppkey_nid);
TSRN_EXPORT int OBJ_find_sigid_by_algs(int *psignid, int dig_nid, int pkey_nid);
TSRN_EXPORT int OBJ_add_sigid(int signid, int dig_id, int pkey_id);

/* Global name table of digests and ciphers. */
#define OBJ_NAME_TYPE_UNDEF 0x00
#define OBJ_NAME_TYPE_MD_METH 0x01
#define OBJ_NAME_TYPE_CIPHER_METH 0x02
#define OBJ_NAME_TYPE_PKEY_METH 0x03
#define OBJ_NAME_TYPE_COMP_METH 0x04
#define OBJ_NAME_TYPE_MAC_METH 0x05
#define OBJ_NAME_TYPE_KDF_METH 0x06
#define OBJ_NAME_TYPE_NUM 0x07
/* Lies above the type numbers, so it can be combined with one and masked off again: 0x8000 | 0x02
   is 0x8002. */
#define OBJ_NAME_ALIAS 0x8000

typedef struct obj_name_st {
    int32_t type;
    int32_t alias;
    const char *name;
    /* Typed as text for every kind of entry, so a pointer to anything else has to be cast on the
       way in and cast back on the way out. */
    const char *data;
} OBJ_NAME;

TSRN_EXPORT int OBJ_NAME_add(const char *name, int type, const char *data);
TSRN_EXPORT const char *OBJ_NAME_get(const char *name, int type);
TSRN_EXPORT int OBJ_NAME_remove(const char *name, int type);
TSRN_EXPORT void OBJ_NAME_do_all(int type, void (*fn)(const OBJ_NAME *, void *arg), void *arg);

#ifdef __cplusplus
}
#endif
#endif
