/*
 * BLAKE2b and BLAKE2s (RFC 7693), sequential mode, unkeyed or keyed, with
 * optional salt and personalisation.
 *
 * The parameter blocks are laid out byte for byte as in the BLAKE2 paper
 * (multi-byte fields little-endian). The setters and the
 * initialisers refuse lengths beyond the function's limits: output 1 to 64
 * (BLAKE2s: 32) bytes, key up to 64 (32) bytes, salt and personalisation up
 * to 16 (8) bytes.
 */
#ifndef TESSARN_CRYPTO_BLAKE2_H
#define TESSARN_CRYPTO_BLAKE2_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BLAKE2B_BLOCKBYTES 128
#define BLAKE2B_OUTBYTES 64
#define BLAKE2B_KEYBYTES 64
#define BLAKE2B_SALTBYTES 16
#define BLAKE2B_PERSONALBYTES 16
#define BLAKE2S_BLOCKBYTES 64
#define BLAKE2S_OUTBYTES 32
#define BLAKE2S_KEYBYTES 32
#define BLAKE2S_SALTBYTES 8
#define BLAKE2S_PERSONALBYTES 8

typedef struct {
    uint8_t digest_length;
    uint8_t key_length;
    uint8_t fanout;
    uint8_t depth;
    uint8_t leaf_length[4];
    uint8_t node_offset[8];
    uint8_t node_depth;
    uint8_t inner_length;
    uint8_t reserved[14];
    uint8_t salt[BLAKE2B_SALTBYTES];
    uint8_t personal[BLAKE2B_PERSONALBYTES];
} BLAKE2B_PARAM;

typedef struct {
    uint8_t digest_length;
    uint8_t key_length;
    uint8_t fanout;
    uint8_t depth;
    uint8_t leaf_length[4];
    uint8_t node_offset[6];
    uint8_t node_depth;
    uint8_t inner_length;
    uint8_t salt[BLAKE2S_SALTBYTES];
    uint8_t personal[BLAKE2S_PERSONALBYTES];
} BLAKE2S_PARAM;

typedef struct {
    uint64_t h[8];
    uint64_t t[2]; /* bytes compressed, low word first */
    uint64_t f[2]; /* f[0] all ones for the last block */
    uint8_t block[BLAKE2B_BLOCKBYTES];
    size_t fill; /* 0..128: the last block is held back until more data or final */
    size_t digest_length;
} BLAKE2B_CTX;

typedef struct {
    uint32_t h[8];
    uint32_t t[2];
    uint32_t f[2];
    uint8_t block[BLAKE2S_BLOCKBYTES];
    size_t fill;
    size_t digest_length;
} BLAKE2S_CTX;

/* Setters: 1, or 0 (nothing changed) for a length beyond the limits. */
void tsrn_blake2b_param_init(BLAKE2B_PARAM *P);
int tsrn_blake2b_param_set_digest_length(BLAKE2B_PARAM *P, size_t n);
int tsrn_blake2b_param_set_key_length(BLAKE2B_PARAM *P, size_t n);
int tsrn_blake2b_param_set_salt(BLAKE2B_PARAM *P, const uint8_t *salt, size_t len);
int tsrn_blake2b_param_set_personal(BLAKE2B_PARAM *P, const uint8_t *personal, size_t len);

/* 1, or 0 when P holds a digest or key length beyond the limits. */
int tsrn_blake2b_init(BLAKE2B_CTX *ctx, const BLAKE2B_PARAM *P);
int tsrn_blake2b_init_key(BLAKE2B_CTX *ctx, const BLAKE2B_PARAM *P, const void *key);
int tsrn_blake2b_update(BLAKE2B_CTX *ctx, const void *data, size_t len);
/* Writes digest_length bytes and wipes the context. */
int tsrn_blake2b_final(unsigned char *md, BLAKE2B_CTX *ctx);

void tsrn_blake2s_param_init(BLAKE2S_PARAM *P);
int tsrn_blake2s_param_set_digest_length(BLAKE2S_PARAM *P, size_t n);
int tsrn_blake2s_param_set_key_length(BLAKE2S_PARAM *P, size_t n);
int tsrn_blake2s_param_set_salt(BLAKE2S_PARAM *P, const uint8_t *salt, size_t len);
int tsrn_blake2s_param_set_personal(BLAKE2S_PARAM *P, const uint8_t *personal, size_t len);

int tsrn_blake2s_init(BLAKE2S_CTX *ctx, const BLAKE2S_PARAM *P);
int tsrn_blake2s_init_key(BLAKE2S_CTX *ctx, const BLAKE2S_PARAM *P, const void *key);
int tsrn_blake2s_update(BLAKE2S_CTX *ctx, const void *data, size_t len);
int tsrn_blake2s_final(unsigned char *md, BLAKE2S_CTX *ctx);

#ifdef __cplusplus
}
#endif
#endif
