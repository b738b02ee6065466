/*
 * S/MIME text and ASN.1 streaming: the text/plain body of a MIME entity,
 * the filter BIO that wraps written data into primitive ASN.1 elements
 * with an optional prefix and suffix, and the indefinite-length streaming
 * set-up built on it.
 */
#ifndef TESSARN_ASN1_STREAM_H
#define TESSARN_ASN1_STREAM_H

#include <tessarn/asn1.h>
#include <tessarn/asn1err.h>
#include <tessarn/bio.h>
#include <tessarn/macros.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads a MIME entity from in; when its content type is text/plain, copies
 * the body to out (NULL: the body is read and dropped). 1 or 0. */
TSRN_EXPORT int SMIME_text(BIO *in, BIO *out);

/* Prefix and suffix callbacks of the filter: set *pbuf and *plen to the
 * bytes to emit (the free callback releases them); non-zero on success. */
typedef int asn1_ps_func(BIO *b, unsigned char **pbuf, int *plen, void *parg);

TSRN_EXPORT const BIO_METHOD *BIO_f_asn1(void);
TSRN_EXPORT int BIO_asn1_set_prefix(BIO *b, asn1_ps_func *prefix, asn1_ps_func *prefix_free);
TSRN_EXPORT int BIO_asn1_get_prefix(BIO *b, asn1_ps_func **pprefix,
                                    asn1_ps_func **pprefix_free);
TSRN_EXPORT int BIO_asn1_set_suffix(BIO *b, asn1_ps_func *suffix, asn1_ps_func *suffix_free);
TSRN_EXPORT int BIO_asn1_get_suffix(BIO *b, asn1_ps_func **psuffix,
                                    asn1_ps_func **psuffix_free);

/* What a streaming item's callback receives with ASN1_OP_STREAM_PRE and
 * ASN1_OP_STREAM_POST: the output BIO, the BIO content is to be written to
 * (set by the callback), and where in the encoding the content goes (set by
 * the callback to the data pointer of the streamed string, which carries
 * ASN1_STRING_FLAG_NDEF: encoding points it at the content's place). */
typedef struct ASN1_STREAM_ARG_st {
    BIO *out;
    BIO *ndef_bio;
    unsigned char **boundary;
} ASN1_STREAM_ARG;

/* What a streaming item's callback receives with ASN1_OP_STREAM_CONTENT,
 * asked on the first write when ASN1_OP_STREAM_PRE marked no boundary: it
 * sets content to the string whose place in the encoding the streamed
 * content takes (its data is released; the encoder then points it at that
 * place). A callback that leaves it NULL or returns 0 fails the write. */
typedef struct ASN1_STREAM_CONTENT_ARG_st {
    ASN1_STRING *content;
} ASN1_STREAM_CONTENT_ARG;

/* Pushes a filter on out that writes val (of item it, which must support
 * streaming) with indefinite-length encoding: the header before the
 * content, the content as written to the returned BIO, the rest and the
 * end-of-contents octets on flush. NULL on failure. */
TSRN_EXPORT BIO *BIO_new_NDEF(BIO *out, ASN1_VALUE *val, const ASN1_ITEM *it);

#ifdef __cplusplus
}
#endif
#endif
