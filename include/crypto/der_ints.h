/* DER SEQUENCEs of non-negative INTEGERs (with the odd BIT STRING or
 * nested SEQUENCE), as the SM2 ciphertext uses them.
 * Writers follow the i2d conventions: no place measures, a place holding
 * NULL receives a new buffer, a place holding a buffer is written and
 * advanced; they return the length or -1. */
#ifndef TESSARN_CRYPTO_DER_INTS_H
#define TESSARN_CRYPTO_DER_INTS_H

#include <stddef.h>
#include <tessarn/types.h>

#include "internal/packet.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tsrn_der_item_st {
    unsigned char tag;                     /* 0x02, 0x03, 0x04 or 0x30 */
    const BIGNUM *bn;                      /* INTEGER */
    const unsigned char *bits;             /* BIT STRING (no unused bits) or OCTET STRING */
    size_t bits_len;
    const struct tsrn_der_item_st *items;  /* nested SEQUENCE */
    size_t n_items;
} TSRN_DER_ITEM;

int tsrn_der_write_sequence(const TSRN_DER_ITEM *items, size_t n, unsigned char **pp);
/* Octets of a DER element with content_len octets of content. */
size_t tsrn_der_element_size(size_t content_len);

/* The content of the next element with the given tag, in minimal DER. */
int tsrn_der_take(PACKET *in, unsigned int tag, PACKET *content);
/* The next element as a non-negative minimal INTEGER, in a new number. */
int tsrn_der_take_integer(PACKET *in, BIGNUM **out);

#ifdef __cplusplus
}
#endif
#endif
