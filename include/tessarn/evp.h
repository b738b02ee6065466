/*
 * The high-level digest and cipher interface: method objects fetched from
 * providers, the digest and cipher contexts that drive them, and the digest
 * and cipher filter BIOs.
 */
#ifndef TESSARN_EVP_H
#define TESSARN_EVP_H

#include <stddef.h>
#include <stdint.h>
#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/evp_encode.h>
#include <tessarn/evperr.h>
#include <tessarn/macros.h>
#include <tessarn/params.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* EVP_MD is declared in asn1.h. */
typedef struct evp_md_ctx_st EVP_MD_CTX;
/* These types are incomplete here, so callers can hold pointers to them but cannot allocate, copy
   or look into them. Objects come from the fetch and new functions and go back through the
   matching free function. */
typedef struct evp_cipher_st EVP_CIPHER;
typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct evp_mac_st EVP_MAC;
typedef struct evp_kdf_st EVP_KDF;
/* Engines are not supported: every engine argument must be NULL. */
typedef struct engine_st ENGINE;

/* Sized for a 512-bit digest (512 / 8 = 64 bytes). A buffer of this size suits the fixed-length
   digests; an extendable-output function can be asked for more, so its buffer must follow the
   requested length. */
#define EVP_MAX_MD_SIZE 64
/* 64 bytes is what AES-256 in XTS mode takes, since its key is two 32-byte keys side by side. */
#define EVP_MAX_KEY_LENGTH 64
#define EVP_MAX_IV_LENGTH 16
#define EVP_MAX_BLOCK_LENGTH 32

/* Digest method flags. */
#define EVP_MD_FLAG_XOF 0x0002
/* Method flags describe the algorithm and are read with EVP_MD_get_flags. They are a separate set
   from the context flags below: 0x0002 means XOF here but CLEANED there. */
#define EVP_MD_FLAG_DIGALGID_ABSENT 0x0008

/* Digest context flags. */
#define EVP_MD_CTX_FLAG_ONESHOT 0x0001
#define EVP_MD_CTX_FLAG_CLEANED 0x0002
/* FINALISE and FINALISED differ by one letter but are separate bits, 0x0200 and 0x0800; testing
   one says nothing about the other. */
#define EVP_MD_CTX_FLAG_FINALISE 0x0200
#define EVP_MD_CTX_FLAG_KEEP_PKEY_CTX 0x0400
#define EVP_MD_CTX_FLAG_FINALISED 0x0800

/* Cipher modes (the mode part of the cipher flags, mask EVP_CIPH_MODE). */
#define EVP_CIPH_STREAM_CIPHER 0x0
/* Stream ciphers have no mode bits at all, so a mode is recognised by masking and comparing for
   equality. A bitwise test against 0 could not succeed. */
#define EVP_CIPH_ECB_MODE 0x1
#define EVP_CIPH_CBC_MODE 0x2
#define EVP_CIPH_CFB_MODE 0x3
#define EVP_CIPH_OFB_MODE 0x4
#define EVP_CIPH_CTR_MODE 0x5
#define EVP_CIPH_GCM_MODE 0x6
#define EVP_CIPH_CCM_MODE 0x7
/* From here the modes also use bit 16, and their low bits repeat earlier modes: XTS ends in 1 like
   ECB, wrap in 2 like CBC and OCB in 3 like CFB. Masking with 0x7 alone would therefore confuse
   them. */
#define EVP_CIPH_XTS_MODE 0x10001
#define EVP_CIPH_WRAP_MODE 0x10002
#define EVP_CIPH_OCB_MODE 0x10003
/* Covers bits 0 to 2 and bits 16 to 19. A new mode value must fit in these bits, and a new flag
   must stay out of them. */
#define EVP_CIPH_MODE 0xF0007

/* Other cipher flags. */
#define EVP_CIPH_VARIABLE_LENGTH 0x8
/* The flags in this group avoid the bits of EVP_CIPH_MODE, so a mode and several flags can be
   combined in one word. For example, 0x200006 is GCM mode plus the AEAD flag, and masking it gives
   back 0x6. */
#define EVP_CIPH_CUSTOM_IV 0x10
#define EVP_CIPH_RAND_KEY 0x200
#define EVP_CIPH_CUSTOM_IV_LENGTH 0x800
#define EVP_CIPH_FLAG_CTS 0x4000
#define EVP_CIPH_FLAG_CUSTOM_CIPHER 0x100000
#define EVP_CIPH_FLAG_AEAD_CIPHER 0x200000
#define EVP_CIPH_FLAG_TLS1_1_MULTIBLOCK 0x400000
#define EVP_CIPH_FLAG_CUSTOM_ASN1 0x1000000
#define EVP_CIPH_FLAG_ENC_THEN_MAC 0x10000000

/* Cipher context flags. */
#define EVP_CIPH_NO_PADDING 0x100

/* Cipher context control codes (EVP_CIPHER_CTX_ctrl). */
#define EVP_CTRL_INIT 0x0
/* The control code decides what the arg and ptr of EVP_CIPHER_CTX_ctrl mean. The codes are
   hexadecimal and have gaps: 0x9 is followed by 0x10, which is 16 and not ten. */
#define EVP_CTRL_SET_KEY_LENGTH 0x1
#define EVP_CTRL_GET_RC2_KEY_BITS 0x2
#define EVP_CTRL_SET_RC2_KEY_BITS 0x3
#define EVP_CTRL_GET_RC5_ROUNDS 0x4
#define EVP_CTRL_SET_RC5_ROUNDS 0x5
#define EVP_CTRL_RAND_KEY 0x6
#define EVP_CTRL_AEAD_SET_IVLEN 0x9
#define EVP_CTRL_AEAD_GET_TAG 0x10
#define EVP_CTRL_AEAD_SET_TAG 0x11
#define EVP_CTRL_AEAD_SET_IV_FIXED 0x12
#define EVP_CTRL_GCM_IV_GEN 0x13
#define EVP_CTRL_CCM_SET_L 0x14
#define EVP_CTRL_AEAD_TLS1_AAD 0x16
#define EVP_CTRL_AEAD_SET_MAC_KEY 0x17
#define EVP_CTRL_GCM_SET_IV_INV 0x18
/* The multi-block controls belong with EVP_CIPH_FLAG_TLS1_1_MULTIBLOCK and exchange their
   arguments through the record below. */
#define EVP_CTRL_TLS1_1_MULTIBLOCK_AAD 0x19
#define EVP_CTRL_TLS1_1_MULTIBLOCK_ENCRYPT 0x1a
#define EVP_CTRL_TLS1_1_MULTIBLOCK_MAX_BUFSIZE 0x1c
#define EVP_CTRL_SET_SPEED 0x27

/* The record of the multi-block controls. */
typedef struct {
    /* The record reaches the cipher through the untyped ptr argument of EVP_CIPHER_CTX_ctrl, so
       the compiler cannot catch a wrong structure. Its layout is shared between caller and cipher
       and both must be rebuilt if it changes. */
    unsigned char *out;
    /* The input is const while the output is writable, so input data is not meant to be changed
       through this record. */
    const unsigned char *inp;
    size_t len;
    unsigned int interleave;
} EVP_CTRL_TLS1_1_MULTIBLOCK_PARAM;

/* Digest context control commands (EVP_MD_CTX_ctrl). */
#define EVP_MD_CTRL_MICALG 0x2
/* The XOF length control has a numeric argument slot, the int p1 of EVP_MD_CTX_ctrl, beside the
   untyped pointer p2. Lengths beyond the int range need a size_t route such as EVP_DigestFinalXOF. */
#define EVP_MD_CTRL_XOF_LEN 0x3
#define EVP_MD_CTRL_SSL3_MASTER_SECRET 0x1d

/* ---- Digest methods ---- */
TSRN_EXPORT EVP_MD *EVP_MD_fetch(TSRN_LIB_CTX *ctx, const char *algorithm,
                                 const char *properties);
/* A fetched method is reference counted: the fetch yields one reference, and a successful call
   here adds another. Each of these needs its own EVP_MD_free, or the method leaks. */
TSRN_EXPORT int EVP_MD_up_ref(EVP_MD *md);
TSRN_EXPORT void EVP_MD_free(EVP_MD *md);
TSRN_EXPORT int EVP_MD_is_a(const EVP_MD *md, const char *name);
/* The get0 functions hand out a borrowed pointer. It must not be freed, and it should not be used
   after the last reference to the method is gone; take a further reference first if it has to
   outlive that. */
TSRN_EXPORT const char *EVP_MD_get0_name(const EVP_MD *md);
TSRN_EXPORT const char *EVP_MD_get0_description(const EVP_MD *md);
TSRN_EXPORT const TSRN_PROVIDER *EVP_MD_get0_provider(const EVP_MD *md);
TSRN_EXPORT int EVP_MD_get_type(const EVP_MD *md);
/* Sizes are returned as int, so check for a value that is not positive before converting to
   size_t, where a negative number would turn into a huge length. An extendable-output digest may
   have no fixed size to report. */
TSRN_EXPORT int EVP_MD_get_size(const EVP_MD *md);
TSRN_EXPORT int EVP_MD_get_block_size(const EVP_MD *md);
TSRN_EXPORT unsigned long EVP_MD_get_flags(const EVP_MD *md);
TSRN_EXPORT int EVP_MD_is_xof(const EVP_MD *md);
/* The gettable and settable functions return read-only descriptor tables naming the parameters a
   context of this digest accepts. They are used to find out what is supported and hold no values
   of a running context. */
TSRN_EXPORT const TSRN_PARAM *EVP_MD_gettable_ctx_params(const EVP_MD *md);
TSRN_EXPORT const TSRN_PARAM *EVP_MD_settable_ctx_params(const EVP_MD *md);

/* ---- Digest contexts ---- */
TSRN_EXPORT EVP_MD_CTX *EVP_MD_CTX_new(void);
TSRN_EXPORT int EVP_MD_CTX_reset(EVP_MD_CTX *ctx);
TSRN_EXPORT void EVP_MD_CTX_free(EVP_MD_CTX *ctx);
/* Duplicating makes a new context that needs its own EVP_MD_CTX_free, while the copy functions
   below write into a context that the caller already has. Either way the state of a partly fed
   digest can be branched, for instance to hash a common prefix once and finish it with two
   different endings. */
TSRN_EXPORT EVP_MD_CTX *EVP_MD_CTX_dup(const EVP_MD_CTX *in);
TSRN_EXPORT int EVP_MD_CTX_copy(EVP_MD_CTX *out, const EVP_MD_CTX *in);
TSRN_EXPORT int EVP_MD_CTX_copy_ex(EVP_MD_CTX *out, const EVP_MD_CTX *in);
/* flags takes EVP_MD_CTX_FLAG_ bits, several of which can be combined with a bitwise or. The
   method flags use overlapping values and do not belong here. */
TSRN_EXPORT void EVP_MD_CTX_set_flags(EVP_MD_CTX *ctx, int flags);
TSRN_EXPORT void EVP_MD_CTX_clear_flags(EVP_MD_CTX *ctx, int flags);
TSRN_EXPORT int EVP_MD_CTX_test_flags(const EVP_MD_CTX *ctx, int flags);
/* The digest the context was last started with. */
TSRN_EXPORT const EVP_MD *EVP_MD_CTX_get0_md(const EVP_MD_CTX *ctx);
TSRN_EXPORT int EVP_MD_CTX_get_size(const EVP_MD_CTX *ctx);
/* Reading writes the values into the caller's params array, which is why it is not const here but
   is const in the setter. */
TSRN_EXPORT int EVP_MD_CTX_get_params(EVP_MD_CTX *ctx, TSRN_PARAM params[]);
TSRN_EXPORT int EVP_MD_CTX_set_params(EVP_MD_CTX *ctx, const TSRN_PARAM params[]);
TSRN_EXPORT const TSRN_PARAM *EVP_MD_CTX_gettable_params(EVP_MD_CTX *ctx);
/* What p1 and p2 mean depends on the EVP_MD_CTRL_ command. p2 is untyped, so the caller must match
   it to the command without help from the compiler. */
TSRN_EXPORT int EVP_MD_CTX_ctrl(EVP_MD_CTX *ctx, int cmd, int p1, void *p2);

/* The order of use is init, then one or more updates, then a final call. Feeding the data in
   pieces gives the same digest as feeding it at once: "ab" and then "c" hashes as "abc". */
TSRN_EXPORT int EVP_DigestInit(EVP_MD_CTX *ctx, const EVP_MD *type);
TSRN_EXPORT int EVP_DigestInit_ex(EVP_MD_CTX *ctx, const EVP_MD *type, ENGINE *impl);
/* The parameter array takes the place of the engine argument, so settings can be applied as part
   of the start instead of in a separate call. */
TSRN_EXPORT int EVP_DigestInit_with_params(EVP_MD_CTX *ctx, const EVP_MD *type,
                                           const TSRN_PARAM params[]);
TSRN_EXPORT int EVP_DigestUpdate(EVP_MD_CTX *ctx, const void *data, size_t count);
/* No buffer size is passed in, so md must have room for the whole digest; EVP_MAX_MD_SIZE bytes
   are enough for a fixed-length one. size receives the number of bytes written. */
TSRN_EXPORT int EVP_DigestFinal_ex(EVP_MD_CTX *ctx, unsigned char *md, unsigned int *size);
TSRN_EXPORT int EVP_DigestFinal(EVP_MD_CTX *ctx, unsigned char *md, unsigned int *size);
/* Here the caller chooses the length, so md must hold len bytes and no size is reported back.
   SHAKE128 can produce 16, 32 or 1000 bytes this way, and the shorter results are prefixes of the
   longer ones. */
TSRN_EXPORT int EVP_DigestFinalXOF(EVP_MD_CTX *ctx, unsigned char *md, size_t len);
/* Takes output in pieces from an extendable-output digest. Two squeezes of 16 bytes continue one
   stream and together equal a single one of 32, so input has to be complete before the first
   squeeze. */
TSRN_EXPORT int EVP_DigestSqueeze(EVP_MD_CTX *ctx, unsigned char *out, size_t outlen);
/* Combines init, update and final for data that is already in one buffer. The digest is given as a
   method object here, and by name in EVP_Q_digest. */
TSRN_EXPORT int EVP_Digest_oneshot(const void *data, size_t count, unsigned char *md,
                                   unsigned int *size, const EVP_MD *type, ENGINE *impl);
/* The length goes into a size_t, while the other one-call function and the final calls use
   unsigned int. The two pointers are not interchangeable where the types differ in width. The
   library context and property query select where the named digest is fetched from. */
TSRN_EXPORT int EVP_Q_digest(TSRN_LIB_CTX *libctx, const char *name, const char *propq,
                             const void *data, size_t datalen, unsigned char *md,
                             size_t *mdlen);

/* ---- Cipher methods ---- */
TSRN_EXPORT EVP_CIPHER *EVP_CIPHER_fetch(TSRN_LIB_CTX *ctx, const char *algorithm,
                                         const char *properties);
/* The same reference rules hold as for digests: a reference taken here is given back with
   EVP_CIPHER_free. */
TSRN_EXPORT int EVP_CIPHER_up_ref(EVP_CIPHER *cipher);
TSRN_EXPORT void EVP_CIPHER_free(EVP_CIPHER *cipher);
TSRN_EXPORT int EVP_CIPHER_is_a(const EVP_CIPHER *cipher, const char *name);
TSRN_EXPORT const char *EVP_CIPHER_get0_name(const EVP_CIPHER *cipher);
TSRN_EXPORT const char *EVP_CIPHER_get0_description(const EVP_CIPHER *cipher);
TSRN_EXPORT const TSRN_PROVIDER *EVP_CIPHER_get0_provider(const EVP_CIPHER *cipher);
TSRN_EXPORT int EVP_CIPHER_get_nid(const EVP_CIPHER *cipher);
TSRN_EXPORT int EVP_CIPHER_get_block_size(const EVP_CIPHER *cipher);
/* The length is in bytes, so AES-256 gives 32. The init functions take no key length, which makes
   this the number to check a key buffer against before it is passed. */
TSRN_EXPORT int EVP_CIPHER_get_key_length(const EVP_CIPHER *cipher);
TSRN_EXPORT int EVP_CIPHER_get_iv_length(const EVP_CIPHER *cipher);
TSRN_EXPORT unsigned long EVP_CIPHER_get_flags(const EVP_CIPHER *cipher);
/* The result is compared with the EVP_CIPH_..._MODE values as a whole, for instance with
   EVP_CIPH_GCM_MODE, and not bit by bit. */
TSRN_EXPORT int EVP_CIPHER_get_mode(const EVP_CIPHER *cipher);
TSRN_EXPORT int EVP_CIPHER_get_params(EVP_CIPHER *cipher, TSRN_PARAM params[]);
TSRN_EXPORT const TSRN_PARAM *EVP_CIPHER_gettable_ctx_params(const EVP_CIPHER *cipher);
TSRN_EXPORT const TSRN_PARAM *EVP_CIPHER_settable_ctx_params(const EVP_CIPHER *cipher);

/* ---- Cipher contexts ---- */
TSRN_EXPORT EVP_CIPHER_CTX *EVP_CIPHER_CTX_new(void);
/* Resetting keeps the context object for another use, whereas freeing ends it and the pointer must
   not be used again. */
TSRN_EXPORT int EVP_CIPHER_CTX_reset(EVP_CIPHER_CTX *ctx);
TSRN_EXPORT void EVP_CIPHER_CTX_free(EVP_CIPHER_CTX *ctx);
TSRN_EXPORT int EVP_CIPHER_CTX_copy(EVP_CIPHER_CTX *out, const EVP_CIPHER_CTX *in);
TSRN_EXPORT const EVP_CIPHER *EVP_CIPHER_CTX_get0_cipher(const EVP_CIPHER_CTX *ctx);
TSRN_EXPORT int EVP_CIPHER_CTX_is_encrypting(const EVP_CIPHER_CTX *ctx);
TSRN_EXPORT int EVP_CIPHER_CTX_get_block_size(const EVP_CIPHER_CTX *ctx);
TSRN_EXPORT int EVP_CIPHER_CTX_get_nid(const EVP_CIPHER_CTX *ctx);
/* For a cipher with a variable key length the context can differ from the method, so after
   EVP_CIPHER_CTX_set_key_length ask the context and not the cipher. */
TSRN_EXPORT int EVP_CIPHER_CTX_get_key_length(const EVP_CIPHER_CTX *ctx);
TSRN_EXPORT int EVP_CIPHER_CTX_get_iv_length(const EVP_CIPHER_CTX *ctx);
/* The length must be set before the key is supplied, because the key pointer of the init functions
   has no length beside it. Choose the cipher first, then the length, then init again with the key. */
TSRN_EXPORT int EVP_CIPHER_CTX_set_key_length(EVP_CIPHER_CTX *ctx, int keylen);
/* Without padding the total input of a block mode such as CBC must be a multiple of the block
   size: with 16-byte blocks, 32 bytes can be finished but 20 cannot. */
TSRN_EXPORT int EVP_CIPHER_CTX_set_padding(EVP_CIPHER_CTX *ctx, int pad);
TSRN_EXPORT size_t EVP_CIPHER_CTX_get_tag_length(const EVP_CIPHER_CTX *ctx);
TSRN_EXPORT int EVP_CIPHER_CTX_get_params(EVP_CIPHER_CTX *ctx, TSRN_PARAM params[]);
TSRN_EXPORT int EVP_CIPHER_CTX_set_params(EVP_CIPHER_CTX *ctx, const TSRN_PARAM params[]);
/* type is an EVP_CTRL_ code. For the tag controls the direction matters: a tag is read after
   encryption has been finished and supplied before decryption is finished. */
TSRN_EXPORT int EVP_CIPHER_CTX_ctrl(EVP_CIPHER_CTX *ctx, int type, int arg, void *ptr);
/* key carries no size, so the buffer has to be as large as the key length of the context. */
TSRN_EXPORT int EVP_CIPHER_CTX_rand_key(EVP_CIPHER_CTX *ctx, unsigned char *key);

TSRN_EXPORT int EVP_CipherInit_ex(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, ENGINE *impl,
                                  const unsigned char *key, const unsigned char *iv, int enc);
/* enc selects the direction, which lets one caller serve both. key and iv are bare pointers whose
   lengths follow from the cipher: AES-256 in CBC mode reads 32 key bytes and 16 IV bytes. */
TSRN_EXPORT int EVP_CipherInit_with_params(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher,
                                           const unsigned char *key, const unsigned char *iv,
                                           int enc, const TSRN_PARAM params[]);
/* Fixes the direction to encryption, so there is no enc argument. Reusing a key with the same IV
   must be avoided; in GCM and CTR it repeats the key stream. */
TSRN_EXPORT int EVP_EncryptInit_ex(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, ENGINE *impl,
                                   const unsigned char *key, const unsigned char *iv);
TSRN_EXPORT int EVP_EncryptInit_with_params(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher,
                                            const unsigned char *key, const unsigned char *iv,
                                            const TSRN_PARAM params[]);
/* Decryption has no variant with parameters in this group; EVP_CipherInit_with_params covers that
   case through its enc argument. */
TSRN_EXPORT int EVP_DecryptInit_ex(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, ENGINE *impl,
                                   const unsigned char *key, const unsigned char *iv);

/* The output buffer of an update holds inl bytes plus one block; for a
 * key-wrap cipher (mode EVP_CIPH_WRAP_MODE) inl plus 16 bytes. */
TSRN_EXPORT int EVP_EncryptUpdate(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl,
                                  const unsigned char *in, int inl);
/* The extra block of room is needed because bytes held back earlier can complete a block now. With
   15 bytes held and 17 new ones, 32 bytes come out, within the 17 + 16 allowed. inl is an int, so
   larger data must be split. */
TSRN_EXPORT int EVP_DecryptUpdate(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl,
                                  const unsigned char *in, int inl);
TSRN_EXPORT int EVP_CipherUpdate(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl,
                                 const unsigned char *in, int inl);
/* Writes what the updates held back, so out must point just past the bytes already produced.
   Encrypting 20 bytes with padded AES-CBC gives 16 from the update and 16 here, 32 in total. */
TSRN_EXPORT int EVP_EncryptFinal_ex(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl);
/* The result must be checked: a failure here can mean bad padding or, for an authenticated cipher,
   a tag that does not match. Plaintext from earlier updates must not be relied on until this call
   succeeds. */
TSRN_EXPORT int EVP_DecryptFinal_ex(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl);
TSRN_EXPORT int EVP_CipherFinal_ex(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl);
TSRN_EXPORT int EVP_EncryptFinal(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl);
TSRN_EXPORT int EVP_DecryptFinal(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl);
/* Unlike the update functions it has no outl, so no byte count comes back through a pointer, and
   inl is unsigned. */
TSRN_EXPORT int EVP_Cipher(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in,
                           unsigned int inl);

/* ---- MAC and KDF methods ---- */
TSRN_EXPORT EVP_MAC *EVP_MAC_fetch(TSRN_LIB_CTX *ctx, const char *algorithm,
                                   const char *properties);
/* MAC methods follow the same reference counting as digests and ciphers; balance this with
   EVP_MAC_free. */
TSRN_EXPORT int EVP_MAC_up_ref(EVP_MAC *mac);
TSRN_EXPORT void EVP_MAC_free(EVP_MAC *mac);
TSRN_EXPORT int EVP_MAC_is_a(const EVP_MAC *mac, const char *name);
TSRN_EXPORT const char *EVP_MAC_get0_name(const EVP_MAC *mac);
TSRN_EXPORT const char *EVP_MAC_get0_description(const EVP_MAC *mac);
TSRN_EXPORT const TSRN_PROVIDER *EVP_MAC_get0_provider(const EVP_MAC *mac);
TSRN_EXPORT const TSRN_PARAM *EVP_MAC_settable_ctx_params(const EVP_MAC *mac);

TSRN_EXPORT EVP_KDF *EVP_KDF_fetch(TSRN_LIB_CTX *ctx, const char *algorithm,
                                   const char *properties);
/* A reference taken here is balanced by EVP_KDF_free. */
TSRN_EXPORT int EVP_KDF_up_ref(EVP_KDF *kdf);
TSRN_EXPORT void EVP_KDF_free(EVP_KDF *kdf);
TSRN_EXPORT const char *EVP_KDF_get0_name(const EVP_KDF *kdf);
TSRN_EXPORT const char *EVP_KDF_get0_description(const EVP_KDF *kdf);
TSRN_EXPORT const TSRN_PROVIDER *EVP_KDF_get0_provider(const EVP_KDF *kdf);
TSRN_EXPORT const TSRN_PARAM *EVP_KDF_gettable_ctx_params(const EVP_KDF *kdf);
TSRN_EXPORT const TSRN_PARAM *EVP_KDF_settable_ctx_params(const EVP_KDF *kdf);

/* ---- MAC contexts ---- */
typedef struct evp_mac_ctx_st EVP_MAC_CTX;
/* The method describes the algorithm and the context holds one running computation, so several
   contexts can be made from one method. The key is not given here but in EVP_MAC_init. */
TSRN_EXPORT EVP_MAC_CTX *EVP_MAC_CTX_new(EVP_MAC *mac);
TSRN_EXPORT void EVP_MAC_CTX_free(EVP_MAC_CTX *ctx);
TSRN_EXPORT EVP_MAC_CTX *EVP_MAC_CTX_dup(const EVP_MAC_CTX *src);
TSRN_EXPORT EVP_MAC *EVP_MAC_CTX_get0_mac(EVP_MAC_CTX *ctx);
/* The "size" the MAC produces as the provider reports it, 0 when unknown. */
TSRN_EXPORT size_t EVP_MAC_CTX_get_mac_size(EVP_MAC_CTX *ctx);
TSRN_EXPORT int EVP_MAC_CTX_get_params(EVP_MAC_CTX *ctx, TSRN_PARAM params[]);
/* A MAC built on a digest or cipher needs that choice before it can run; it can be set here or
   through the params of EVP_MAC_init. */
TSRN_EXPORT int EVP_MAC_CTX_set_params(EVP_MAC_CTX *ctx, const TSRN_PARAM params[]);
TSRN_EXPORT int EVP_MAC_init(EVP_MAC_CTX *ctx, const unsigned char *key, size_t keylen,
                             const TSRN_PARAM params[]);
/* May be called repeatedly between init and final. The result depends on the joined bytes and not
   on where they were split. */
TSRN_EXPORT int EVP_MAC_update(EVP_MAC_CTX *ctx, const unsigned char *data, size_t datalen);
/* With out NULL, *outl gets the MAC size and nothing is computed. */
TSRN_EXPORT int EVP_MAC_final(EVP_MAC_CTX *ctx, unsigned char *out, size_t *outl,
                              size_t outsize);
/* One call: fetch name, set the digest or cipher subalg, MAC data. With out
 * NULL the result is allocated (free it with TSRN_free). */
TSRN_EXPORT unsigned char *EVP_Q_mac(TSRN_LIB_CTX *libctx, const char *name, const char *propq,
                                     const char *subalg, const TSRN_PARAM *params,
                                     const void *key, size_t keylen, const unsigned char *data,
                                     size_t datalen, unsigned char *out, size_t outsize,
                                     size_t *outlen);

/* ---- KDF contexts ---- */
typedef struct evp_kdf_ctx_st EVP_KDF_CTX;
/* Pairs with EVP_KDF_CTX_free. A context carries the inputs of one derivation, such as secret and
   salt, which are passed as parameters and not as separate arguments. */
TSRN_EXPORT EVP_KDF_CTX *EVP_KDF_CTX_new(EVP_KDF *kdf);
TSRN_EXPORT void EVP_KDF_CTX_free(EVP_KDF_CTX *ctx);
TSRN_EXPORT EVP_KDF_CTX *EVP_KDF_CTX_dup(const EVP_KDF_CTX *src);
TSRN_EXPORT const EVP_KDF *EVP_KDF_CTX_kdf(EVP_KDF_CTX *ctx);
TSRN_EXPORT void EVP_KDF_CTX_reset(EVP_KDF_CTX *ctx);
/* Ask for this after the parameters are set, since the output size of some derivations depends on
   the digest chosen there. */
TSRN_EXPORT size_t EVP_KDF_CTX_get_kdf_size(EVP_KDF_CTX *ctx);
TSRN_EXPORT int EVP_KDF_CTX_get_params(EVP_KDF_CTX *ctx, TSRN_PARAM params[]);
TSRN_EXPORT int EVP_KDF_CTX_set_params(EVP_KDF_CTX *ctx, const TSRN_PARAM params[]);
/* keylen is how many bytes the caller wants in key, not a size that is reported back. Inputs may
   have been set earlier or can come in params with this call. */
TSRN_EXPORT int EVP_KDF_derive(EVP_KDF_CTX *ctx, unsigned char *key, size_t keylen,
                               const TSRN_PARAM params[]);

/* ---- Random generators ---- */
typedef struct evp_rand_st EVP_RAND;
/* EVP_RAND_CTX is declared in types.h. */
/* Instance states: ready, and error (also reported when unreadable). */
#define EVP_RAND_STATE_UNINITIALISED 0
/* Ready is 1 and error is 2, so a state has to be compared with this value; a test for nonzero
   would accept a failed instance as well. */
#define EVP_RAND_STATE_READY 1
#define EVP_RAND_STATE_ERROR 2
TSRN_EXPORT EVP_RAND *EVP_RAND_fetch(TSRN_LIB_CTX *ctx, const char *algorithm,
                                     const char *properties);
TSRN_EXPORT int EVP_RAND_up_ref(EVP_RAND *rand);
TSRN_EXPORT void EVP_RAND_free(EVP_RAND *rand);
TSRN_EXPORT const char *EVP_RAND_get0_name(const EVP_RAND *rand);
/* A child holds a reference on its parent, whose generator seeds it. */
TSRN_EXPORT EVP_RAND_CTX *EVP_RAND_CTX_new(EVP_RAND *rand, EVP_RAND_CTX *parent);
TSRN_EXPORT int EVP_RAND_CTX_up_ref(EVP_RAND_CTX *ctx);
/* Since a child holds its own reference on its parent, the creator may give up the parent first.
   The parent then lives on until its last child has gone. */
TSRN_EXPORT void EVP_RAND_CTX_free(EVP_RAND_CTX *ctx);
TSRN_EXPORT EVP_RAND *EVP_RAND_CTX_get0_rand(EVP_RAND_CTX *ctx);
/* Needed before an instance is used from several threads, including a parent whose children run in
   different ones. */
TSRN_EXPORT int EVP_RAND_enable_locking(EVP_RAND_CTX *ctx);
TSRN_EXPORT const TSRN_PARAM *EVP_RAND_CTX_settable_params(EVP_RAND_CTX *ctx);
/* strength is the security level in bits. The instance must be instantiated before it can
   generate; pstr is an optional personalisation string whose length is given separately. */
TSRN_EXPORT int EVP_RAND_instantiate(EVP_RAND_CTX *ctx, unsigned int strength,
                                     int prediction_resistance, const unsigned char *pstr,
                                     size_t pstr_len, const TSRN_PARAM params[]);
TSRN_EXPORT int EVP_RAND_uninstantiate(EVP_RAND_CTX *ctx);
/* Requests above the generator's "max_request" are split into chunks. */
TSRN_EXPORT int EVP_RAND_generate(EVP_RAND_CTX *ctx, unsigned char *out, size_t outlen,
                                  unsigned int strength, int prediction_resistance,
                                  const unsigned char *addin, size_t addin_len);
/* Entropy and additional input are separate pairs of pointer and length, because additional input
   is mixed in but is not counted on as a source of entropy. */
TSRN_EXPORT int EVP_RAND_reseed(EVP_RAND_CTX *ctx, int prediction_resistance,
                                const unsigned char *ent, size_t ent_len,
                                const unsigned char *addin, size_t addin_len);
/* Also gives the error state when the real state cannot be read, so that value does not prove that
   the generator itself has failed. */
TSRN_EXPORT int EVP_RAND_get_state(EVP_RAND_CTX *ctx);
/* Parameters of an instance, under its lock; a generator without settable
 * parameters accepts any set as a no-op. */
TSRN_EXPORT int EVP_RAND_CTX_get_params(EVP_RAND_CTX *ctx, TSRN_PARAM params[]);
TSRN_EXPORT int EVP_RAND_CTX_set_params(EVP_RAND_CTX *ctx, const TSRN_PARAM params[]);

/* ---- Symmetric-key managers and opaque symmetric keys ---- */
typedef struct evp_skeymgmt_st EVP_SKEYMGMT;
/* The key object is opaque: its bytes are held by a manager, and callers work with the handle. A
   handle is reference counted through EVP_SKEY_up_ref and EVP_SKEY_free. */
typedef struct evp_skey_st EVP_SKEY;
TSRN_EXPORT EVP_SKEYMGMT *EVP_SKEYMGMT_fetch(TSRN_LIB_CTX *ctx, const char *algorithm,
                                             const char *properties);
TSRN_EXPORT int EVP_SKEYMGMT_up_ref(EVP_SKEYMGMT *skeymgmt);
TSRN_EXPORT void EVP_SKEYMGMT_free(EVP_SKEYMGMT *skeymgmt);
TSRN_EXPORT const char *EVP_SKEYMGMT_get0_name(const EVP_SKEYMGMT *skeymgmt);
/* Raw key bytes for keytype; a type without a manager of its own is held by
 * "GENERIC-SECRET". */
TSRN_EXPORT EVP_SKEY *EVP_SKEY_import_raw_key(TSRN_LIB_CTX *libctx, const char *keytype,
                                              const unsigned char *key, size_t keylen,
                                              const char *propquery);
/* Takes the manager directly instead of a type name, and the key material as parameters. selection
   says which parts of the key params are meant to supply. */
TSRN_EXPORT EVP_SKEY *EVP_SKEY_import_with_skeymgmt(TSRN_LIB_CTX *libctx,
                                                    EVP_SKEYMGMT *skeymgmt, int selection,
                                                    const TSRN_PARAM *params);
TSRN_EXPORT int EVP_SKEY_up_ref(EVP_SKEY *skey);
TSRN_EXPORT void EVP_SKEY_free(EVP_SKEY *skey);
TSRN_EXPORT EVP_SKEYMGMT *EVP_SKEY_get0_skeymgmt(const EVP_SKEY *skey);

/* ---- Password-based encryption ---- */
#define EVP_PBE_TYPE_OUTER 0x0 /* an encryption algorithm */
#define EVP_PBE_TYPE_PRF 0x1   /* a pseudo-random function of PBKDF2 */
/* The type is part of the lookup key together with the NID, so one table can serve outer
   algorithms, pseudo-random functions and key derivations. */
#define EVP_PBE_TYPE_KDF 0x2   /* a key-derivation function of PBES2 */
/* This names a function type and not a pointer, so variables and parameters are written
   EVP_PBE_KEYGEN *, and a lookup returns one through EVP_PBE_KEYGEN **. */
typedef int(EVP_PBE_KEYGEN)(EVP_CIPHER_CTX *ctx, const char *pass, int passlen,
                            ASN1_TYPE *param, const EVP_CIPHER *cipher, const EVP_MD *md,
                            int en_de);
/* Has the same first seven parameters, then a library context and property query, so that
   algorithms can be fetched from somewhere other than the default context. The two types are not
   call-compatible and must be kept in separate pointers. */
typedef int(EVP_PBE_KEYGEN_EX)(EVP_CIPHER_CTX *ctx, const char *pass, int passlen,
                               ASN1_TYPE *param, const EVP_CIPHER *cipher, const EVP_MD *md,
                               int en_de, TSRN_LIB_CTX *libctx, const char *propq);
/* Sets up ctx for the password-based algorithm pbe_obj; passlen -1: strlen. */
TSRN_EXPORT int EVP_PBE_CipherInit_ex(ASN1_OBJECT *pbe_obj, const char *pass, int passlen,
                                      ASN1_TYPE *param, EVP_CIPHER_CTX *ctx, int en_de,
                                      TSRN_LIB_CTX *libctx, const char *propq);
/* pcnid and pmnid receive the NIDs of the cipher and the digest that belong to the entry, and
   pkeygen the function that derives the key. */
TSRN_EXPORT int EVP_PBE_lookup(int type, int pbe_nid, int *pcnid, int *pmnid,
                               EVP_PBE_KEYGEN **pkeygen);
TSRN_EXPORT int EVP_PBE_lookup_ex(int type, int pbe_nid, int *pcnid, int *pmnid,
                                  EVP_PBE_KEYGEN **pkeygen, EVP_PBE_KEYGEN_EX **pkeygen_ex);
/* Key and IV from a password by repeated digesting; the key length, or 0 on
 * failure (also for a cipher whose key or IV exceeds the maximum lengths). */
TSRN_EXPORT int EVP_PasswordToKey(const EVP_CIPHER *type, const EVP_MD *md,
                                  const unsigned char *salt, const unsigned char *data,
                                  int datal, int count, unsigned char *key, unsigned char *iv);
/* Password input. A reader fills buf (size bufsiz, NUL-terminated) for
 * prompt; verifying is 1 for the confirmation read; negative on failure.
 * An installed reader serves as the prompt method; without one the default
 * prompt method (UI_get_default_method) asks. */
typedef int(EVP_PASSWORD_READER)(char *buf, int bufsiz, const char *prompt, int verifying,
                                 void *arg);
/* arg has the type of the reader's last parameter, and whatever it points to must stay valid for
   as long as the reader is installed. */
TSRN_EXPORT void EVP_set_password_reader(EVP_PASSWORD_READER *reader, void *arg);
/* The default prompt, NULL when there is none. */
TSRN_EXPORT const char *EVP_GetPasswordPrompt(void);
/* Reads at least minlen and at most min(maxlen - 1, 511) characters into
 * buf; with verify the password is read twice and must match. The prompt
 * result: 0 on success, -1 on failure (too short, mismatch, no terminal),
 * -2 when cancelled or the method cannot read. */
TSRN_EXPORT int EVP_ReadPasswordString(char *buf, int minlen, int maxlen, const char *prompt,
                                       int verify);

/* ---- Classic algorithm descriptors and names ---- */
/* Static descriptors: initialising a context with one fetches the named
 * algorithm from the default library context. */
TSRN_EXPORT const EVP_MD *EVP_sha1(void);
/* The descriptors are shared and const, so callers do not free them. To use another library
   context or a property query, fetch the algorithm by name instead. */
TSRN_EXPORT const EVP_MD *EVP_sha224(void);
TSRN_EXPORT const EVP_MD *EVP_sha256(void);
TSRN_EXPORT const EVP_MD *EVP_sha384(void);
TSRN_EXPORT const EVP_MD *EVP_sha512(void);
/* SHA-512/224 and SHA-512/256 are SHA-512 with different starting values and a truncated result.
   They have the lengths of SHA-224 and SHA-256 but give different digests, so they cannot stand in
   for them. */
TSRN_EXPORT const EVP_MD *EVP_sha512_224(void);
TSRN_EXPORT const EVP_MD *EVP_sha512_256(void);
TSRN_EXPORT const EVP_MD *EVP_sha3_224(void);
TSRN_EXPORT const EVP_MD *EVP_sha3_256(void);
TSRN_EXPORT const EVP_MD *EVP_sha3_384(void);
TSRN_EXPORT const EVP_MD *EVP_sha3_512(void);
/* The SHAKE functions are extendable-output digests; the number gives the security strength and
   not an output length. Use EVP_DigestFinalXOF to choose the length. */
TSRN_EXPORT const EVP_MD *EVP_shake128(void);
TSRN_EXPORT const EVP_MD *EVP_shake256(void);
TSRN_EXPORT const EVP_MD *EVP_md5(void);
TSRN_EXPORT const EVP_MD *EVP_md4(void);
/* Produces the MD5 and SHA-1 digests one after the other, 16 + 20 = 36 bytes, as older TLS
   handshakes need. */
TSRN_EXPORT const EVP_MD *EVP_md5_sha1(void);
TSRN_EXPORT const EVP_MD *EVP_blake2b512(void);
TSRN_EXPORT const EVP_MD *EVP_blake2s256(void);
TSRN_EXPORT const EVP_MD *EVP_mdc2(void);
TSRN_EXPORT const EVP_MD *EVP_ripemd160(void);
TSRN_EXPORT const EVP_MD *EVP_whirlpool(void);
TSRN_EXPORT const EVP_MD *EVP_sm3(void);
TSRN_EXPORT const EVP_CIPHER *EVP_des_cfb(void);
/* The number after cfb is the feedback width in bits. The widths give different ciphertexts, so
   both sides must use the same one. */
TSRN_EXPORT const EVP_CIPHER *EVP_des_cfb1(void);
TSRN_EXPORT const EVP_CIPHER *EVP_des_cfb8(void);
TSRN_EXPORT const EVP_CIPHER *EVP_des_ede_cfb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_des_ede3_cfb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_des_ede3_cfb1(void);
TSRN_EXPORT const EVP_CIPHER *EVP_des_ede3_cfb8(void);
TSRN_EXPORT const EVP_CIPHER *EVP_des_ofb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_des_ede_ofb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_des_ede3_ofb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_desx_cbc(void);
TSRN_EXPORT const EVP_CIPHER *EVP_des_cbc(void);
TSRN_EXPORT const EVP_CIPHER *EVP_des_ede_cbc(void);
TSRN_EXPORT const EVP_CIPHER *EVP_des_ede3_cbc(void);
TSRN_EXPORT const EVP_CIPHER *EVP_des_ecb(void);
/* A triple-DES name without a mode is ECB. ede uses two keys (16 bytes) and ede3 three (24 bytes). */
TSRN_EXPORT const EVP_CIPHER *EVP_des_ede(void);
TSRN_EXPORT const EVP_CIPHER *EVP_des_ede3(void);
/* A key-wrap cipher, so its output needs the larger allowance of inl plus 16 bytes. */
TSRN_EXPORT const EVP_CIPHER *EVP_id_smime_alg_cms3deswrap(void);
TSRN_EXPORT const EVP_CIPHER *EVP_rc4(void);
TSRN_EXPORT const EVP_CIPHER *EVP_rc4_40(void);
TSRN_EXPORT const EVP_CIPHER *EVP_rc4_hmac_md5(void);
TSRN_EXPORT const EVP_CIPHER *EVP_idea_ecb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_idea_cfb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_idea_ofb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_idea_cbc(void);
TSRN_EXPORT const EVP_CIPHER *EVP_seed_ecb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_seed_cfb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_seed_ofb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_seed_cbc(void);
TSRN_EXPORT const EVP_CIPHER *EVP_sm4_ecb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_sm4_cbc(void);
TSRN_EXPORT const EVP_CIPHER *EVP_sm4_cfb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_sm4_ofb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_sm4_ctr(void);
TSRN_EXPORT const EVP_CIPHER *EVP_rc2_ecb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_rc2_cfb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_rc2_ofb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_rc2_cbc(void);
/* The number is the effective key size in bits: 40 bits are 5 key bytes, 64 bits are 8. */
TSRN_EXPORT const EVP_CIPHER *EVP_rc2_40_cbc(void);
TSRN_EXPORT const EVP_CIPHER *EVP_rc2_64_cbc(void);
TSRN_EXPORT const EVP_CIPHER *EVP_bf_ecb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_bf_cfb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_bf_ofb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_bf_cbc(void);
TSRN_EXPORT const EVP_CIPHER *EVP_cast5_ecb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_cast5_cfb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_cast5_ofb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_cast5_cbc(void);
/* The number in the AES names is the key size, 16, 24 or 32 bytes. The block stays at 16 bytes
   throughout. */
TSRN_EXPORT const EVP_CIPHER *EVP_aes_128_ecb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aes_128_cbc(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aes_128_cfb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aes_128_cfb1(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aes_128_cfb8(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aes_128_ofb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aes_128_ctr(void);
/* GCM is authenticated, so the tag has to be fetched or supplied through the EVP_CTRL_AEAD_
   controls in addition to the data calls. */
TSRN_EXPORT const EVP_CIPHER *EVP_aes_128_gcm(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aes_128_ocb(void);
/* XTS takes two keys at once, so this cipher needs 32 key bytes and not 16. It is offered for 128
   and 256 bits but not for 192. */
TSRN_EXPORT const EVP_CIPHER *EVP_aes_128_xts(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aes_128_ccm(void);
/* Wrapping adds 8 bytes: a 16-byte key becomes 24. */
TSRN_EXPORT const EVP_CIPHER *EVP_id_aes128_wrap(void);
/* The padded form accepts lengths that are not multiples of 8. A 17-byte input is padded to 24 and
   gains 8 more, giving 32, which is why an output buffer of inl plus 16 is needed. */
TSRN_EXPORT const EVP_CIPHER *EVP_id_aes128_wrap_pad(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aes_192_ecb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aes_192_cbc(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aes_192_cfb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aes_192_cfb1(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aes_192_cfb8(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aes_192_ofb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aes_192_ctr(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aes_192_gcm(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aes_192_ocb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aes_192_ccm(void);
TSRN_EXPORT const EVP_CIPHER *EVP_id_aes192_wrap(void);
TSRN_EXPORT const EVP_CIPHER *EVP_id_aes192_wrap_pad(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aes_256_ecb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aes_256_cbc(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aes_256_cfb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aes_256_cfb1(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aes_256_cfb8(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aes_256_ofb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aes_256_ctr(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aes_256_gcm(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aes_256_ocb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aes_256_xts(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aes_256_ccm(void);
TSRN_EXPORT const EVP_CIPHER *EVP_id_aes256_wrap(void);
TSRN_EXPORT const EVP_CIPHER *EVP_id_aes256_wrap_pad(void);
/* These combine CBC encryption with an HMAC in one cipher for TLS records. They need a MAC key
   besides the cipher key, for which EVP_CTRL_AEAD_SET_MAC_KEY exists. */
TSRN_EXPORT const EVP_CIPHER *EVP_aes_128_cbc_hmac_sha1(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aes_256_cbc_hmac_sha1(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aes_128_cbc_hmac_sha256(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aes_256_cbc_hmac_sha256(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aria_128_ecb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aria_128_cbc(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aria_128_cfb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aria_128_cfb1(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aria_128_cfb8(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aria_128_ctr(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aria_128_ofb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aria_128_gcm(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aria_128_ccm(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aria_192_ecb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aria_192_cbc(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aria_192_cfb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aria_192_cfb1(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aria_192_cfb8(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aria_192_ctr(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aria_192_ofb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aria_192_gcm(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aria_192_ccm(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aria_256_ecb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aria_256_cbc(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aria_256_cfb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aria_256_cfb1(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aria_256_cfb8(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aria_256_ctr(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aria_256_ofb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aria_256_gcm(void);
TSRN_EXPORT const EVP_CIPHER *EVP_aria_256_ccm(void);
TSRN_EXPORT const EVP_CIPHER *EVP_camellia_128_ecb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_camellia_128_cbc(void);
TSRN_EXPORT const EVP_CIPHER *EVP_camellia_128_cfb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_camellia_128_cfb1(void);
TSRN_EXPORT const EVP_CIPHER *EVP_camellia_128_cfb8(void);
TSRN_EXPORT const EVP_CIPHER *EVP_camellia_128_ofb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_camellia_192_ecb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_camellia_192_cbc(void);
TSRN_EXPORT const EVP_CIPHER *EVP_camellia_192_cfb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_camellia_192_cfb1(void);
TSRN_EXPORT const EVP_CIPHER *EVP_camellia_192_cfb8(void);
TSRN_EXPORT const EVP_CIPHER *EVP_camellia_192_ofb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_camellia_256_ecb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_camellia_256_cbc(void);
TSRN_EXPORT const EVP_CIPHER *EVP_camellia_256_cfb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_camellia_256_cfb1(void);
TSRN_EXPORT const EVP_CIPHER *EVP_camellia_256_cfb8(void);
TSRN_EXPORT const EVP_CIPHER *EVP_camellia_256_ofb(void);
TSRN_EXPORT const EVP_CIPHER *EVP_camellia_128_ctr(void);
TSRN_EXPORT const EVP_CIPHER *EVP_camellia_192_ctr(void);
TSRN_EXPORT const EVP_CIPHER *EVP_camellia_256_ctr(void);
TSRN_EXPORT const EVP_CIPHER *EVP_chacha20(void);
/* Adds a 16-byte Poly1305 tag to the ChaCha20 stream, so it is handled like the other
   authenticated ciphers. Plain EVP_chacha20 gives no protection against altered data. */
TSRN_EXPORT const EVP_CIPHER *EVP_chacha20_poly1305(void);
TSRN_EXPORT int EVP_add_cipher(const EVP_CIPHER *cipher);
TSRN_EXPORT int EVP_add_digest(const EVP_MD *digest);
/* The result is a const descriptor, so it is not released with EVP_CIPHER_free. Check it for NULL
   before use, as a name may be unknown. */
TSRN_EXPORT const EVP_CIPHER *EVP_get_cipher_by_name(const char *name);
TSRN_EXPORT const EVP_MD *EVP_get_digest_by_name(const char *name);
TSRN_EXPORT int EVP_CIPHER_get_type(const EVP_CIPHER *cipher);

/* ---- Cipher parameters of an AlgorithmIdentifier ---- */
TSRN_EXPORT int EVP_CIPHER_param_to_asn1(EVP_CIPHER_CTX *ctx, ASN1_TYPE *type);
/* The reverse of EVP_CIPHER_param_to_asn1: it brings stored parameters, such as the IV of a CBC
   cipher, back into the context. The context must already have its cipher, since that determines
   how they are read. */
TSRN_EXPORT int EVP_CIPHER_asn1_to_param(EVP_CIPHER_CTX *ctx, ASN1_TYPE *type);

/* ---- Digest and cipher filter BIOs ---- */
TSRN_EXPORT const BIO_METHOD *BIO_f_md(void);
TSRN_EXPORT const BIO_METHOD *BIO_f_cipher(void);

/* The cast lets a const method pass through the generic control, but it also silences type checks:
   a wrong kind of pointer compiles without complaint. */
#define BIO_set_md(b, md) BIO_ctrl(b, BIO_C_SET_MD, 0, (void *)(md))
/* mdp is the address of a pointer variable that receives the method, while BIO_set_md takes the
   method itself. The cast hides a mix-up of the two. */
#define BIO_get_md(b, mdp) BIO_ctrl(b, BIO_C_GET_MD, 0, (void *)(mdp))
#define BIO_get_md_ctx(b, mdcp) BIO_ctrl(b, BIO_C_GET_MD_CTX, 0, (void *)(mdcp))
#define BIO_set_md_ctx(b, mdcp) BIO_ctrl(b, BIO_C_SET_MD_CTX, 0, (void *)(mdcp))
/* A cipher filter is set up by initialising the context it hands out. */
#define BIO_get_cipher_ctx(b, c_pp) BIO_ctrl(b, BIO_C_GET_CIPHER_CTX, 0, (void *)(c_pp))

#ifdef __cplusplus
}
#endif
/* Asymmetric keys and key operations. */
#include <tessarn/evp_pkey.h>

#endif
