/* A minimal distinguished name (an ordered list of attribute type and value
 * entries, each in a numbered RDN set) for the name printer, until the
 * certificate module brings the full one. */
#ifndef TESSARN_CRYPTO_X509_NAME_STUB_H
#define TESSARN_CRYPTO_X509_NAME_STUB_H

#include <tessarn/asn1.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct X509_name_entry_st X509_NAME_ENTRY;

X509_NAME *X509_NAME_new(void);
void X509_NAME_free(X509_NAME *name);
/* Appends an entry; set -1 starts a new RDN, 0 joins the previous one. */
int X509_NAME_add_entry_by_OBJ(X509_NAME *name, const ASN1_OBJECT *obj, int type,
                               const unsigned char *bytes, int len, int loc, int set);
int X509_NAME_entry_count(const X509_NAME *name);
X509_NAME_ENTRY *X509_NAME_get_entry(const X509_NAME *name, int loc);
ASN1_OBJECT *X509_NAME_ENTRY_get_object(const X509_NAME_ENTRY *ne);
ASN1_STRING *X509_NAME_ENTRY_get_data(const X509_NAME_ENTRY *ne);
int X509_NAME_ENTRY_set(const X509_NAME_ENTRY *ne);
int X509_NAME_print(BIO *bp, const X509_NAME *name, int obase);

#ifdef __cplusplus
}
#endif
#endif
