/*
 * Constant-time checks of TLS 1.0-1.2 and DTLS records protected with a CBC
 * cipher and a MAC-then-encrypt HMAC: padding removal with MAC extraction,
 * and the HMAC over header and data computed in time that depends only on
 * the padded length. No branch and no memory index depends on the padding
 * length, the padding bytes or the MAC position.
 */
#ifndef TESSARN_CRYPTO_TLS_CBC_H
#define TESSARN_CRYPTO_TLS_CBC_H

#include <stddef.h>

#include "tessarn/md5.h"
#include "tessarn/sha.h"
#include "tessarn/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Removes the padding of a decrypted record of *reclen bytes (block size 1:
 * no padding) and extracts its MAC. On success *reclen excludes padding and
 * MAC and *mac points at the MAC: a new allocation (*alloced = 1) for block
 * ciphers, holding random bytes when the padding was bad, or a pointer into
 * the record (*alloced = 0) for stream ciphers. With the aead flag (the
 * cipher verified the record itself) only the lengths are taken off. With a
 * MAC size of 0 the result is the padding verdict. 0 for a record shorter
 * than the MAC plus the padding length byte. */
int cbc_unpad_and_extract_mac(size_t *reclen, size_t origreclen, unsigned char *recdata,
                              unsigned char **mac, int *alloced, size_t block_size,
                              size_t mac_size, int aead, TSRN_LIB_CTX *libctx);

/* The MAC extraction step, with good the padding verdict (all ones or 0). */
int cbc_extract_mac(size_t *reclen, size_t origreclen, unsigned char *recdata,
                    unsigned char **mac, int *alloced, size_t block_size, size_t mac_size,
                    size_t good, TSRN_LIB_CTX *libctx);

/* HMAC(mac_secret, header || data[0, data_size)) of a record whose data,
 * MAC and padding together take data_plus_mac_plus_padding_size bytes
 * (below 2^20), for "MD5", "SHA1", "SHA2-224", "SHA2-256", "SHA2-384" and
 * "SHA2-512"; the work depends on that size only. md_out receives the MAC
 * (up to 64 bytes) and *md_out_size its length; 0 (and *md_out_size 0 for an
 * unknown digest) on failure. The secret is at most 128 bytes and no longer
 * than the digest's block. */
int cbc_const_time_hmac(const char *digest, unsigned char *md_out, size_t *md_out_size,
                        const unsigned char header[13], const unsigned char *data,
                        size_t data_size, size_t data_plus_mac_plus_padding_size,
                        const unsigned char *mac_secret, size_t mac_secret_length);

/* The same for one digest, as chosen once by cbc_const_time_hmac_for
 * (null for a digest other than the six above). */
typedef int (*cbc_record_mac_f)(unsigned char *md_out, size_t *md_out_size,
                                const unsigned char header[13], const unsigned char *data,
                                size_t data_size, size_t data_plus_mac_plus_padding_size,
                                const unsigned char *mac_secret, size_t mac_secret_length);
cbc_record_mac_f cbc_const_time_hmac_for(const char *digest);

/* The chaining state of a digest context as bytes, without final padding:
 * MD5 4 little-endian words (16 bytes), SHA-1 5 big-endian words (20),
 * SHA-224/256 8 big-endian 32-bit words (32), SHA-384/512 8 big-endian
 * 64-bit words (64). */
void md5_raw_state_out(const MD5_CTX *c, unsigned char out[16]);
void sha1_raw_state_out(const SHA_CTX *c, unsigned char out[20]);
void sha256_raw_state_out(const SHA256_CTX *c, unsigned char out[32]);
void sha512_raw_state_out(const SHA512_CTX *c, unsigned char out[64]);

#ifdef __cplusplus
}
#endif

#endif
