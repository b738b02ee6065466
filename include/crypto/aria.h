/*
 * ARIA block cipher (RFC 5794): 128-bit block; 128-, 192- and 256-bit
 * keys (12, 14 or 16 rounds).
 *
 * ARIA_KEY holds round keys 0 to rounds, each as four words (word i is
 * bytes 4i to 4i+3 of the round key, big-endian), and the round count.
 * One block function serves both directions: it encrypts with a record
 * from tsrn_aria_set_encrypt_key and decrypts with one from
 * tsrn_aria_set_decrypt_key. Table-driven, so not constant-time.
 */
#ifndef TSRN_CRYPTO_ARIA_H
#define TSRN_CRYPTO_ARIA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ARIA_BLOCK_SIZE 16
#define ARIA_MAX_KEYS 17

typedef struct aria_key_st {
    uint32_t rd_key[ARIA_MAX_KEYS][4];
    int32_t rounds;
} ARIA_KEY;

/* 0; -1 for a null key or record; -2 when bits is not 128, 192 or 256.
 * A failure leaves the record as it was. */
int tsrn_aria_set_encrypt_key(const unsigned char *user_key, int bits, ARIA_KEY *key);
int tsrn_aria_set_decrypt_key(const unsigned char *user_key, int bits, ARIA_KEY *key);
/* One block; writes nothing when a pointer is null or the record's round
 * count is not 12, 14 or 16 (callers check the key set-up status). */
void tsrn_aria_encrypt(const unsigned char in[16], unsigned char out[16], const ARIA_KEY *key);

#ifdef __cplusplus
}
#endif

#endif
