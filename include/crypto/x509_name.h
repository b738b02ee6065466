/* The layout of distinguished names and their entries inside the library,
 * and the builders of a name's cached encodings. */
#ifndef TESSARN_CRYPTO_X509_NAME_H
#define TESSARN_CRYPTO_X509_NAME_H

#include <tessarn/asn1.h>
#include <tessarn/buffer.h>
#include <tessarn/x509.h>

struct X509_name_entry_st {
    ASN1_OBJECT *object;
    ASN1_STRING *value;
    int32_t set; /* number of the RDN; not encoded */
};

struct X509_name_st {
    STACK_OF(X509_NAME_ENTRY) *entries;
    /* 1 while bytes and the canonical form are stale. Written last (with
     * release order) once both are complete, so a reader that sees 0
     * (acquire) sees finished caches. Access only through the helpers
     * below. */
    int32_t modified;
    BUF_MEM *bytes;            /* DER of the whole name */
    unsigned char *canon_enc;  /* NULL for a name without entries */
    int32_t canon_enclen;
};

#ifdef __cplusplus
extern "C" {
#endif

/* Rebuilds the canonical form from the entries: 1 or 0. */
int x509_name_canon(X509_NAME *a);
/* Rebuilds the DER from the entries: its length, or -1. */
int x509_name_encode(X509_NAME *a);
/* Marks the caches stale (every change to the entries calls it). */
void tsrn_x509_name_set_modified(X509_NAME *a);
/* Makes both caches current: 1, or 0 when one cannot be built. A name whose
 * caches are current is not written. */
int tsrn_x509_name_refresh(const X509_NAME *a);

#ifdef __cplusplus
}
#endif
#endif
