/*
 * Internal layout of the digest and cipher method objects and of their
 * contexts, the dispatch ids and signatures of the provider functions they
 * call, and the helpers shared by the digest and cipher sources.
 */
#ifndef TESSARN_CRYPTO_EVP_H
#define TESSARN_CRYPTO_EVP_H

#include <stddef.h>
#include <stdint.h>
#include <tessarn/asn1.h>
#include <tessarn/core.h>
#include <tessarn/evp.h>
#include <tessarn/evperr.h>
#include <tessarn/core_dispatch.h>
#include <tessarn/core_names.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Provider function signatures ---- */
typedef void *(tsrn_digest_newctx_fn)(void *provctx);
/* This typedef, like its neighbours, names a function type and not a pointer, so the method
   records add the star themselves. An entry taken from a provider's dispatch table has to be cast
   to exactly this type before it is called, because a call through a different function type is
   undefined in C. */
typedef int(tsrn_digest_init_fn)(void *dctx, const TSRN_PARAM params[]);
typedef int(tsrn_digest_update_fn)(void *dctx, const unsigned char *in, size_t inl);
/* Capacity and result travel separately: outsz says how much room out has, and the length produced
   goes to *outl. */
typedef int(tsrn_digest_final_fn)(void *dctx, unsigned char *out, size_t *outl, size_t outsz);
/* Has the same parameter list as the final function, so the compiler does not notice when the two
   are exchanged while a record is filled. */
typedef int(tsrn_digest_squeeze_fn)(void *dctx, unsigned char *out, size_t *outl, size_t outsz);
/* Takes the provider context and not a digest context, so a one-shot digest needs no newctx and
   freectx around it. */
typedef int(tsrn_digest_digest_fn)(void *provctx, const unsigned char *in, size_t inl,
                                   unsigned char *out, size_t *outl, size_t outsz);
typedef void(tsrn_digest_freectx_fn)(void *dctx);
/* Copies into a context that already exists and returns nothing, so the caller cannot learn of a
   failure here. The dup function below makes its own context and can report failure by returning
   NULL. */
typedef void(tsrn_digest_copyctx_fn)(void *outctx, void *inctx);
typedef void *(tsrn_digest_dupctx_fn)(void *dctx);
/* Receives no context at all, so it can only answer values that are fixed for the algorithm, not
   ones that depend on the state of a running digest. */
typedef int(tsrn_digest_get_params_fn)(TSRN_PARAM params[]);
typedef int(tsrn_digest_set_ctx_params_fn)(void *dctx, const TSRN_PARAM params[]);
typedef int(tsrn_digest_get_ctx_params_fn)(void *dctx, TSRN_PARAM params[]);
typedef const TSRN_PARAM *(tsrn_digest_gettable_params_fn)(void *provctx);
/* Both arguments are void pointers: passing the provider context first would still compile. */
typedef const TSRN_PARAM *(tsrn_digest_settable_ctx_params_fn)(void *dctx, void *provctx);
typedef const TSRN_PARAM *(tsrn_digest_gettable_ctx_params_fn)(void *dctx, void *provctx);
/* In contrast to the final function there is no outsz, so *outl is the only place where a buffer
   size could be handed in. */
typedef int(tsrn_digest_serialize_fn)(void *dctx, unsigned char *out, size_t *outl);
typedef int(tsrn_digest_deserialize_fn)(void *dctx, const unsigned char *in, size_t inl);

typedef void *(tsrn_cipher_newctx_fn)(void *provctx);
/* One type serves both directions. The cipher record has an einit and a dinit slot of it, and the
   slot called decides the direction, since no argument does. */
typedef int(tsrn_cipher_init_fn)(void *cctx, const unsigned char *key, size_t keylen,
                                 const unsigned char *iv, size_t ivlen,
                                 const TSRN_PARAM params[]);
/* Init with a key object: the key data of a symmetric-key manager, or NULL
 * to set only the IV. */
typedef int(tsrn_cipher_skey_init_fn)(void *cctx, void *skeydata, const unsigned char *iv,
                                      size_t ivlen, const TSRN_PARAM params[]);
/* Output comes before input here, the reverse of the one-shot digest type above, where in and inl
   come first. */
typedef int(tsrn_cipher_update_fn)(void *cctx, unsigned char *out, size_t *outl, size_t outsize,
                                   const unsigned char *in, size_t inl);
typedef int(tsrn_cipher_final_fn)(void *cctx, unsigned char *out, size_t *outl, size_t outsize);
/* Same parameter list as the update function. What tells them apart is the slot, ccipher against
   cupdate, and not the type. */
typedef int(tsrn_cipher_cipher_fn)(void *cctx, unsigned char *out, size_t *outl, size_t outsize,
                                   const unsigned char *in, size_t inl);
typedef void(tsrn_cipher_freectx_fn)(void *cctx);
typedef void *(tsrn_cipher_dupctx_fn)(void *cctx);
typedef int(tsrn_cipher_get_params_fn)(TSRN_PARAM params[]);
typedef int(tsrn_cipher_get_ctx_params_fn)(void *cctx, TSRN_PARAM params[]);
typedef int(tsrn_cipher_set_ctx_params_fn)(void *cctx, const TSRN_PARAM params[]);
typedef const TSRN_PARAM *(tsrn_cipher_gettable_params_fn)(void *provctx);
typedef const TSRN_PARAM *(tsrn_cipher_gettable_ctx_params_fn)(void *cctx, void *provctx);
typedef const TSRN_PARAM *(tsrn_cipher_settable_ctx_params_fn)(void *cctx, void *provctx);

/* Values of the origin field of digests and ciphers. */
#define EVP_ORIG_DYNAMIC 0
/* The dynamic origin is 0, so a record that was allocated zero-filled counts as dynamic unless
   this value is stored in it. */
#define EVP_ORIG_GLOBAL 1

/* Method flag bit of methods kept out of the method store. */
#define EVP_MD_FLAG_UNCACHED 0x0800
/* Not the same bit as the digest flag: 0x20000000 is bit 29, while 0x0800 is bit 11. Each is
   tested in the flags field of its own kind of record. */
#define EVP_CIPH_FLAG_UNCACHED 0x20000000

/* One digest algorithm as seen by the contexts: identity and constants first, then the provider's
   entry points. Contexts share the record, so per-operation state belongs in the algorithm context
   and not here. */
struct evp_md_st {
    int type;
    int pkey_type;
    int md_size;
    uint32_t flags;
    int origin;
    int block_size;
    /* A number that stands for a set of names and not for a single one, which is why
       evp_legacy_nid() below has to deal with names that disagree. */
    int name_id;
    char *type_name;
    const char *description;
    /* Code that goes through the provider has to allow for its absence: the parameter-forwarding
       helpers below answer -1 for a method without one. */
    TSRN_PROVIDER *prov;
    /* A plain int, so an ordinary increment from two threads could lose a reference, and the
       record would then be freed while still in use. */
    int refcount; /* changed atomically */
    tsrn_digest_newctx_fn *newctx;
    tsrn_digest_init_fn *dinit;
    tsrn_digest_update_fn *dupdate;
    tsrn_digest_final_fn *dfinal;
    tsrn_digest_squeeze_fn *dsqueeze;
    tsrn_digest_digest_fn *digest;
    tsrn_digest_freectx_fn *freectx;
    tsrn_digest_copyctx_fn *copyctx;
    tsrn_digest_dupctx_fn *dupctx;
    tsrn_digest_get_params_fn *get_params;
    tsrn_digest_set_ctx_params_fn *set_ctx_params;
    tsrn_digest_get_ctx_params_fn *get_ctx_params;
    tsrn_digest_gettable_params_fn *gettable_params;
    tsrn_digest_settable_ctx_params_fn *settable_ctx_params;
    tsrn_digest_gettable_ctx_params_fn *gettable_ctx_params;
    tsrn_digest_serialize_fn *serialize;
    tsrn_digest_deserialize_fn *deserialize;
};

/* The cipher counterpart of the digest record. Its key_len and iv_len describe the algorithm,
   while a context carries its own copies of both. */
struct evp_cipher_st {
    int nid;
    int block_size;
    int key_len;
    int iv_len;
    uint32_t flags;
    int origin;
    int name_id;
    char *type_name;
    const char *description;
    TSRN_PROVIDER *prov;
    int refcount; /* changed atomically */
    tsrn_cipher_newctx_fn *newctx;
    tsrn_cipher_init_fn *einit;
    tsrn_cipher_init_fn *dinit;
    tsrn_cipher_update_fn *cupdate;
    tsrn_cipher_final_fn *cfinal;
    tsrn_cipher_cipher_fn *ccipher;
    /* These four mirror einit, dinit, cupdate and cfinal as untyped function pointers. The
       compiler cannot check a call through them, so the right type has to be cast back first. */
    TSRN_FUNC_PTR p_einit;
    TSRN_FUNC_PTR p_dinit;
    TSRN_FUNC_PTR p_cupdate;
    TSRN_FUNC_PTR p_cfinal;
    tsrn_cipher_freectx_fn *freectx;
    tsrn_cipher_dupctx_fn *dupctx;
    tsrn_cipher_get_params_fn *get_params;
    tsrn_cipher_get_ctx_params_fn *get_ctx_params;
    tsrn_cipher_set_ctx_params_fn *set_ctx_params;
    tsrn_cipher_gettable_params_fn *gettable_params;
    tsrn_cipher_gettable_ctx_params_fn *gettable_ctx_params;
    tsrn_cipher_settable_ctx_params_fn *settable_ctx_params;
    /* As with raw keys, direction lies in the slot: einit_skey and dinit_skey share one type. */
    tsrn_cipher_skey_init_fn *einit_skey;
    tsrn_cipher_skey_init_fn *dinit_skey;
};

/* The key-operation context of digest signing (not yet attached by anything
 * in this library). */
typedef struct evp_pkey_ctx_st EVP_PKEY_CTX;

struct evp_md_ctx_st {
    const EVP_MD *reqdigest; /* the digest last asked for; not counted */
    const EVP_MD *digest;    /* the digest in use */
    uint32_t flags;
    /* The type is incomplete in this header, so code that reads its fields needs evp_pkey.h, where
       the structure is defined. */
    EVP_PKEY_CTX *pctx;
    /* Opaque provider state. It is released through the freectx slot of the digest that made it,
       so it has to go before the last reference on that digest does. */
    void *algctx;
    /* Not const, unlike the two pointers above, because taking or dropping a reference writes to
       the record. */
    EVP_MD *fetched_digest; /* the digest this context holds a reference on */
};

struct evp_cipher_ctx_st {
    const EVP_CIPHER *cipher;
    int encrypt;
    /* A fixed array: a length taken from outside has to be checked against EVP_MAX_IV_LENGTH
       before bytes are copied in. */
    unsigned char oiv[EVP_MAX_IV_LENGTH];
    /* Belongs to this one context. Changing it leaves the key_len of the shared method record, and
       so the other contexts using that record, untouched. */
    int key_len;
    int iv_len;
    uint32_t flags;
    /* Tied to cipher: its layout is known only to the provider functions in that record, so
       switching the cipher means freeing this with the old one first. */
    void *algctx;
    EVP_CIPHER *fetched_cipher;
};

/* ---- Method construction and store reference functions ---- */
void *evp_md_from_algorithm(int name_id, const TSRN_ALGORITHM_ROW *algodef, TSRN_PROVIDER *prov,
                            int no_store);
/* Works on void pointers so that one store can hold different kinds of method. In exchange,
   nothing stops a cipher from being passed here. */
int evp_md_store_up_ref(void *md);
void evp_md_store_free(void *md);
void *evp_cipher_from_algorithm(int name_id, const TSRN_ALGORITHM_ROW *algodef,
                                TSRN_PROVIDER *prov, int no_store);
int evp_cipher_store_up_ref(void *cipher);
void evp_cipher_store_free(void *cipher);

/* Reference count of a method (diagnostics and tests). */
int evp_md_refcount(const EVP_MD *md);
/* The number is a snapshot: other threads may change it before the caller looks at it, so it
   cannot decide whether a record may be freed. */
int evp_cipher_refcount(const EVP_CIPHER *cipher);

/* ---- MAC and KDF methods ---- */
typedef void *(tsrn_mac_newctx_fn)(void *provctx);
typedef void *(tsrn_mac_dupctx_fn)(void *mctx);
typedef void(tsrn_mac_freectx_fn)(void *mctx);
typedef int(tsrn_mac_init_fn)(void *mctx, const unsigned char *key, size_t keylen,
                              const TSRN_PARAM params[]);
typedef int(tsrn_mac_update_fn)(void *mctx, const unsigned char *in, size_t inl);
typedef int(tsrn_mac_final_fn)(void *mctx, unsigned char *out, size_t *outl, size_t outsize);
typedef const TSRN_PARAM *(tsrn_mac_gettable_params_fn)(void *provctx);
typedef const TSRN_PARAM *(tsrn_mac_gettable_ctx_params_fn)(void *mctx, void *provctx);
typedef const TSRN_PARAM *(tsrn_mac_settable_ctx_params_fn)(void *mctx, void *provctx);
typedef int(tsrn_mac_get_params_fn)(TSRN_PARAM params[]);
typedef int(tsrn_mac_get_ctx_params_fn)(void *mctx, TSRN_PARAM params[]);
typedef int(tsrn_mac_set_ctx_params_fn)(void *mctx, const TSRN_PARAM params[]);
/* The key arrives as opaque key data without a length, where the ordinary init takes raw bytes and
   keylen. */
typedef int(tsrn_mac_init_skey_fn)(void *mctx, void *skeydata, const TSRN_PARAM params[]);

typedef void *(tsrn_kdf_newctx_fn)(void *provctx);
typedef void *(tsrn_kdf_dupctx_fn)(void *kctx);
typedef void(tsrn_kdf_freectx_fn)(void *kctx);
typedef void(tsrn_kdf_reset_fn)(void *kctx);
/* There is no output length, unlike in the MAC final type: a derive cannot report that it produced
   fewer than the keylen bytes asked for. */
typedef int(tsrn_kdf_derive_fn)(void *kctx, unsigned char *key, size_t keylen,
                                const TSRN_PARAM params[]);
typedef const TSRN_PARAM *(tsrn_kdf_gettable_params_fn)(void *provctx);
typedef const TSRN_PARAM *(tsrn_kdf_gettable_ctx_params_fn)(void *kctx, void *provctx);
typedef const TSRN_PARAM *(tsrn_kdf_settable_ctx_params_fn)(void *kctx, void *provctx);
typedef int(tsrn_kdf_get_params_fn)(TSRN_PARAM params[]);
typedef int(tsrn_kdf_get_ctx_params_fn)(void *kctx, TSRN_PARAM params[]);
typedef int(tsrn_kdf_set_ctx_params_fn)(void *kctx, const TSRN_PARAM params[]);

/* This record and the KDF one have no flags word, so being kept out of the method store is a field
   of its own, uncached, instead of a flag bit. */
struct evp_mac_st {
    TSRN_PROVIDER *prov;
    int name_id;
    int uncached;
    char *type_name;
    const char *description;
    int refcount; /* changed atomically */
    tsrn_mac_newctx_fn *newctx;
    tsrn_mac_dupctx_fn *dupctx;
    tsrn_mac_freectx_fn *freectx;
    tsrn_mac_init_fn *init;
    tsrn_mac_update_fn *update;
    /* The word final has a special meaning only in certain places in C++, so it remains legal as a
       member name when C++ code includes this header. */
    tsrn_mac_final_fn *final;
    tsrn_mac_gettable_params_fn *gettable_params;
    tsrn_mac_gettable_ctx_params_fn *gettable_ctx_params;
    tsrn_mac_settable_ctx_params_fn *settable_ctx_params;
    tsrn_mac_get_params_fn *get_params;
    tsrn_mac_get_ctx_params_fn *get_ctx_params;
    tsrn_mac_set_ctx_params_fn *set_ctx_params;
    tsrn_mac_init_skey_fn *init_skey;
};

struct evp_kdf_st {
    TSRN_PROVIDER *prov;
    int name_id;
    int uncached;
    char *type_name;
    const char *description;
    int refcount; /* changed atomically */
    tsrn_kdf_newctx_fn *newctx;
    tsrn_kdf_dupctx_fn *dupctx;
    tsrn_kdf_freectx_fn *freectx;
    /* A slot the MAC record lacks. It returns nothing, so a failed reset cannot be seen by the
       caller. */
    tsrn_kdf_reset_fn *reset;
    tsrn_kdf_derive_fn *derive;
    tsrn_kdf_gettable_params_fn *gettable_params;
    tsrn_kdf_gettable_ctx_params_fn *gettable_ctx_params;
    tsrn_kdf_settable_ctx_params_fn *settable_ctx_params;
    tsrn_kdf_get_params_fn *get_params;
    tsrn_kdf_get_ctx_params_fn *get_ctx_params;
    tsrn_kdf_set_ctx_params_fn *set_ctx_params;
    TSRN_FUNC_PTR set_skey;    /* recorded only */
    TSRN_FUNC_PTR derive_skey; /* recorded only */
};

void *evp_mac_from_algorithm(int name_id, const TSRN_ALGORITHM_ROW *algodef, TSRN_PROVIDER *prov,
                             int no_store);
int evp_mac_store_up_ref(void *mac);
void evp_mac_store_free(void *mac);
void *evp_kdf_from_algorithm(int name_id, const TSRN_ALGORITHM_ROW *algodef, TSRN_PROVIDER *prov,
                             int no_store);
int evp_kdf_store_up_ref(void *kdf);
void evp_kdf_store_free(void *kdf);
int evp_mac_refcount(const EVP_MAC *mac);
int evp_kdf_refcount(const EVP_KDF *kdf);
/* A size_t parameter of a MAC context's algorithm context, 0 when unavailable. */
size_t evp_mac_ctx_get_size_t_param(EVP_MAC_CTX *ctx, const char *key);

/* ---- Random generators ---- */
void *evp_rand_from_algorithm(int name_id, const TSRN_ALGORITHM_ROW *algodef, TSRN_PROVIDER *prov,
                              int no_store);
int evp_rand_store_up_ref(void *rand);
void evp_rand_store_free(void *rand);
int evp_rand_refcount(const EVP_RAND *rand);
int evp_rand_ctx_refcount(const EVP_RAND_CTX *ctx);
int evp_rand_generate_locked(EVP_RAND_CTX *ctx, unsigned char *out, size_t outlen,
                             unsigned int strength, int prediction_resistance,
                             const unsigned char *addin, size_t addin_len);
int evp_rand_has_get_seed(EVP_RAND_CTX *ctx);
/* The seed comes back through *buffer and its length as the return value. These are the two values
   that evp_rand_clear_seed() takes afterwards. */
size_t evp_rand_get_seed(EVP_RAND_CTX *ctx, unsigned char **buffer, int entropy, size_t min_len,
                         size_t max_len, int prediction_resistance, const unsigned char *adin,
                         size_t adin_len);
void evp_rand_clear_seed(EVP_RAND_CTX *ctx, unsigned char *buffer, size_t b_len);

/* ---- Symmetric-key managers ---- */
EVP_SKEYMGMT *evp_skeymgmt_fetch_from_provider(TSRN_PROVIDER *prov, const char *name,
                                               const char *properties);
/* Only the manager that made the key data knows its layout, so the result goes back to
   evp_skeymgmt_free_key() with the same manager. */
void *evp_skeymgmt_import(const EVP_SKEYMGMT *skeymgmt, int selection, const TSRN_PARAM params[]);
void evp_skeymgmt_free_key(const EVP_SKEYMGMT *skeymgmt, void *keydata);
int evp_skeymgmt_refcount(const EVP_SKEYMGMT *skeymgmt);
EVP_SKEY *evp_skey_alloc(EVP_SKEYMGMT *skeymgmt);
EVP_SKEY *evp_skey_alloc_fetch(TSRN_LIB_CTX *libctx, const char *keytype, const char *propquery);
void *evp_skey_get0_keydata(const EVP_SKEY *skey);

/* ---- Cipher parameters in ASN.1 ---- */
/* IV and tag length of AEAD cipher parameters. */
typedef struct {
    unsigned char iv[EVP_MAX_IV_LENGTH];
    /* The number of leading bytes of iv that count; it must stay within 0 and EVP_MAX_IV_LENGTH. */
    int iv_len;
    int tag_len;
} evp_cipher_aead_asn1_params;

int evp_cipher_param_to_asn1_ex(EVP_CIPHER_CTX *ctx, ASN1_TYPE *type,
                                evp_cipher_aead_asn1_params *aead);
int evp_cipher_asn1_to_param_ex(EVP_CIPHER_CTX *ctx, ASN1_TYPE *type,
                                evp_cipher_aead_asn1_params *aead);

/* ---- Classic names ---- */
const EVP_CIPHER *evp_get_cipher_by_name_ex(TSRN_LIB_CTX *libctx, const char *name);
const EVP_MD *evp_get_digest_by_name_ex(TSRN_LIB_CTX *libctx, const char *name);
/* The legacy NID that the names of an algorithm number share in the global
 * object-name table (type 1 digests, 2 ciphers): 0 when none, -1 (error
 * recorded) when the names disagree or cannot be walked. */
int evp_legacy_nid(TSRN_PROVIDER *prov, int name_id, int type);
/* The digest NID of an HMAC PRF NID, 0 when not one. */
int tsrn_hmac_nid_to_md_nid(int hmac_nid);

/* ---- Parameter forwarding: 0 for NULL, -1 for a method without provider ---- */
int evp_do_md_getparams(const EVP_MD *md, TSRN_PARAM params[]);
int evp_do_ciph_getparams(const EVP_CIPHER *ciph, TSRN_PARAM params[]);
/* The context is passed apart from its cipher, so the caller has to make sure that algctx was made
   by this very ciph. */
int evp_do_ciph_ctx_getparams(const EVP_CIPHER *ciph, void *algctx, TSRN_PARAM params[]);
int evp_do_ciph_ctx_setparams(const EVP_CIPHER *ciph, void *algctx, TSRN_PARAM params[]);
int evp_cipher_cache_constants(EVP_CIPHER *cipher);

/* ---- Digest context internals ---- */
int evp_md_ctx_reset_ex(EVP_MD_CTX *ctx, int keep_fetched);
int evp_md_ctx_free_algctx(EVP_MD_CTX *ctx);

/* PBKDF2 through the KDF API: fetches "PBKDF2" with propq and derives keylen
 * bytes. A null password is empty and passlen -1 means its text length; a
 * null salt with length 0 is empty. 1 only when the derive succeeds. */
int tsrn_pbkdf2_hmac(const char *pass, int passlen, const unsigned char *salt, int saltlen,
                     uint64_t iter, const EVP_MD *digest, size_t keylen, unsigned char *out,
                     TSRN_LIB_CTX *libctx, const char *propq);

#ifdef __cplusplus
}
#endif
#endif
