/*
 * Internal layout of the key object, the key-operation context, the key
 * managers and the key-operation method objects, the legacy key method
 * record, and the helpers shared by the asymmetric sources.
 */
#ifndef TESSARN_CRYPTO_EVP_PKEY_H
#define TESSARN_CRYPTO_EVP_PKEY_H

#include <stddef.h>
#include <stdint.h>
#include <tessarn/core.h>
#include <tessarn/core_dispatch.h>
#include <tessarn/core_dispatch_pkey.h>
#include <tessarn/evp.h>
#include <tessarn/libctx.h>
#include <tessarn/self_test.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Provider function signatures: key managers ---- */
typedef void *(tsrn_keymgmt_new_fn)(void *provctx);
// Like the plain constructor, but with parameters, so a manager can shape the empty key data at
// creation.
typedef void *(tsrn_keymgmt_new_ex_fn)(void *provctx, const TSRN_PARAM params[]);
typedef void(tsrn_keymgmt_free_fn)(void *keydata);
// Works on one key's data, unlike the get_params of digests and ciphers, which see no object at
// all.
typedef int(tsrn_keymgmt_get_params_fn)(void *keydata, TSRN_PARAM params[]);
typedef int(tsrn_keymgmt_set_params_fn)(void *keydata, const TSRN_PARAM params[]);
// One type for both the gettable and the settable list, so exchanging those two slots would
// compile without a warning.
typedef const TSRN_PARAM *(tsrn_keymgmt_params_list_fn)(void *provctx);
// Starts a key generation. The returned generation context is what the template, parameter, gen
// and cleanup functions below take. It is not key data and must not be passed where keydata is
// expected.
typedef void *(tsrn_keymgmt_gen_init_fn)(void *provctx, int selection, const TSRN_PARAM params[]);
typedef int(tsrn_keymgmt_gen_set_template_fn)(void *genctx, void *templ);
typedef int(tsrn_keymgmt_gen_get_params_fn)(void *genctx, TSRN_PARAM params[]);
typedef int(tsrn_keymgmt_gen_set_params_fn)(void *genctx, const TSRN_PARAM params[]);
typedef const TSRN_PARAM *(tsrn_keymgmt_gen_params_list_fn)(void *genctx, void *provctx);
// Yields new key data, an object apart from genctx: the two are released by different functions,
// free and gen_cleanup.
typedef void *(tsrn_keymgmt_gen_fn)(void *genctx, TSRN_CALLBACK *cb, void *cbarg);
typedef void(tsrn_keymgmt_gen_cleanup_fn)(void *genctx);
// Gets no provider context, so whatever the manager needs to find the key has to be contained in
// the reference bytes.
typedef void *(tsrn_keymgmt_load_fn)(const void *reference, size_t reference_sz);
typedef const char *(tsrn_keymgmt_query_operation_name_fn)(int operation_id);
// The selection is a bit mask of key parts. The curve key code in ecx.h, for example, takes 0x01
// as the private and 0x02 as the public key, so 0x03 asks about both.
typedef int(tsrn_keymgmt_has_fn)(const void *keydata, int selection);
typedef int(tsrn_keymgmt_validate_fn)(const void *keydata, int selection, int checktype);
// One function reads both objects, so both must have been made by the manager it belongs to. Keys
// of different managers have to be brought to one manager first.
typedef int(tsrn_keymgmt_match_fn)(const void *keydata1, const void *keydata2, int selection);
// Fills key data that already exists, so a constructor has to run first. The parameter list equals
// that of tsrn_legacy_import_fn below, which lets a legacy key feed a manager directly.
typedef int(tsrn_keymgmt_import_fn)(void *keydata, int selection, const TSRN_PARAM params[]);
typedef const TSRN_PARAM *(tsrn_keymgmt_types_fn)(int selection);
// The parameters are handed to cb during the call and not returned, so a receiver that wants to
// keep values beyond the callback has to copy them.
typedef int(tsrn_keymgmt_export_fn)(void *keydata, int selection, TSRN_CALLBACK *cb,
                                    void *cbarg);
typedef void *(tsrn_keymgmt_dup_fn)(const void *keydata, int selection);

/* ---- Signatures ---- */
typedef void *(tsrn_signature_newctx_fn)(void *provctx, const char *propq);
// Five slots of the signature record share this type: sign, sign-message, verify, verify-message
// and verify-recover init. The slot alone says which operation begins.
typedef int(tsrn_signature_init_fn)(void *ctx, void *keydata, const TSRN_PARAM params[]);
// sigsize is the room in sig, *siglen the length produced. The digest_sign slot uses the same
// type, with the message in tbs.
typedef int(tsrn_signature_sign_fn)(void *ctx, unsigned char *sig, size_t *siglen,
                                    size_t sigsize, const unsigned char *tbs, size_t tbslen);
typedef int(tsrn_signature_verify_fn)(void *ctx, const unsigned char *sig, size_t siglen,
                                      const unsigned char *tbs, size_t tbslen);
// The digest is given by name and not as an EVP_MD, so a provider does not depend on the record
// layout of this library.
typedef int(tsrn_signature_digest_init_fn)(void *ctx, const char *mdname, void *keydata,
                                           const TSRN_PARAM params[]);
// Shared by signing and verifying, since feeding data is the same in both; the difference shows
// only in the final functions.
typedef int(tsrn_signature_update_fn)(void *ctx, const unsigned char *data, size_t datalen);
typedef int(tsrn_signature_sign_final_fn)(void *ctx, unsigned char *sig, size_t *siglen,
                                          size_t sigsize);
// The expected signature arrives only here, after the data has gone through the update function.
typedef int(tsrn_signature_verify_final_fn)(void *ctx, const unsigned char *sig, size_t siglen);
// This and the next four types are shared by the signature, key exchange, asymmetric cipher and
// KEM records, so a change to one of them touches all four kinds.
typedef void(tsrn_op_freectx_fn)(void *ctx);
typedef void *(tsrn_op_dupctx_fn)(void *ctx);
typedef int(tsrn_op_get_ctx_params_fn)(void *ctx, TSRN_PARAM params[]);
typedef int(tsrn_op_set_ctx_params_fn)(void *ctx, const TSRN_PARAM params[]);
typedef const TSRN_PARAM *(tsrn_op_params_list_fn)(void *ctx, void *provctx);
// No count comes with the returned array, so its end has to be marked inside the array itself.
typedef const char **(tsrn_signature_query_key_types_fn)(void);

/* ---- Key exchange, asymmetric cipher, KEM ---- */
typedef void *(tsrn_op_newctx_fn)(void *provctx);
typedef int(tsrn_keyexch_init_fn)(void *ctx, void *keydata, const TSRN_PARAM params[]);
// peerdata is opaque key data like keydata in init, so the peer key has to be in a form that this
// same provider understands.
typedef int(tsrn_keyexch_set_peer_fn)(void *ctx, void *peerdata);
// The names mislead easily here: outlen is the capacity of secret, passed by value, while the
// length produced goes to *secretlen.
typedef int(tsrn_keyexch_derive_fn)(void *ctx, unsigned char *secret, size_t *secretlen,
                                    size_t outlen);
typedef int(tsrn_asym_cipher_init_fn)(void *ctx, void *keydata, const TSRN_PARAM params[]);
// Used for encryption and decryption alike; the init function called before decides what the
// context is ready for.
typedef int(tsrn_asym_cipher_fn)(void *ctx, unsigned char *out, size_t *outlen, size_t outsize,
                                 const unsigned char *in, size_t inlen);
typedef int(tsrn_kem_init_fn)(void *ctx, void *keydata, const TSRN_PARAM params[]);
// The plain KEM init plus a second key. authkey is provider key data too, not an EVP_PKEY.
typedef int(tsrn_kem_auth_init_fn)(void *ctx, void *keydata, void *authkey,
                                   const TSRN_PARAM params[]);
// Two outputs, the encapsulated key in out and the shared secret in secret. Neither has a capacity
// argument, so *outlen and *secretlen are the only places where one could be given.
typedef int(tsrn_kem_encapsulate_fn)(void *ctx, unsigned char *out, size_t *outlen,
                                     unsigned char *secret, size_t *secretlen);
// Here out receives the shared secret and in is the encapsulated key, so out does not mean the
// same as in the encapsulate type.
typedef int(tsrn_kem_decapsulate_fn)(void *ctx, unsigned char *out, size_t *outlen,
                                     const unsigned char *in, size_t inlen);

/* ---- Method objects ---- */
struct evp_keymgmt_st {
    int name_id;
    int uncached;
    int legacy_alg;
    char *type_name;
    const char *description;
    TSRN_PROVIDER *prov;
    int refcount; /* changed atomically */
    // The suffix is needed because new is a reserved word in C++, which may include this header;
    // export_fn below has its suffix for the same reason.
    tsrn_keymgmt_new_fn *new_fn;
    tsrn_keymgmt_new_ex_fn *new_ex;
    tsrn_keymgmt_free_fn *free;
    tsrn_keymgmt_get_params_fn *get_params;
    tsrn_keymgmt_params_list_fn *gettable_params;
    tsrn_keymgmt_set_params_fn *set_params;
    tsrn_keymgmt_params_list_fn *settable_params;
    // From here to gen_cleanup the slots form one group around a generation context: gen_init
    // makes it, the set functions adjust it, gen produces key data from it and gen_cleanup
    // releases it.
    tsrn_keymgmt_gen_init_fn *gen_init;
    tsrn_keymgmt_gen_set_template_fn *gen_set_template;
    tsrn_keymgmt_gen_get_params_fn *gen_get_params;
    tsrn_keymgmt_gen_params_list_fn *gen_gettable_params;
    tsrn_keymgmt_gen_set_params_fn *gen_set_params;
    tsrn_keymgmt_gen_params_list_fn *gen_settable_params;
    tsrn_keymgmt_gen_fn *gen;
    tsrn_keymgmt_gen_cleanup_fn *gen_cleanup;
    tsrn_keymgmt_load_fn *load;
    tsrn_keymgmt_query_operation_name_fn *query_operation_name;
    tsrn_keymgmt_has_fn *has;
    tsrn_keymgmt_validate_fn *validate;
    tsrn_keymgmt_match_fn *match;
    tsrn_keymgmt_import_fn *import;
    tsrn_keymgmt_types_fn *import_types;
    // Held without a type, like export_types_ex below, so it must be cast to its real signature
    // before a call; import_types next to it can be called directly.
    TSRN_FUNC_PTR import_types_ex;
    tsrn_keymgmt_export_fn *export_fn;
    tsrn_keymgmt_types_fn *export_types;
    TSRN_FUNC_PTR export_types_ex;
    tsrn_keymgmt_dup_fn *dup;
    // The legacy key type its names give (see EVP_PKEY_set_type_by_keymgmt),
    // kept with the name map's count of names added when it was worked out;
    // 0 until then. Atomic access only.
    uint64_t ameth_memo;
};

// Offers signing in several styles: sign and verify on bytes handed over in one call, the message
// variants, and the digest variants, whose init also takes a digest name. They share the context
// functions at the end, so one context must not be mixed between styles without a new init.
struct evp_signature_st {
    int name_id;
    int uncached;
    char *type_name;
    const char *description;
    TSRN_PROVIDER *prov;
    int refcount; /* changed atomically */
    tsrn_signature_newctx_fn *newctx;
    tsrn_signature_init_fn *sign_init;
    tsrn_signature_sign_fn *sign;
    tsrn_signature_init_fn *sign_message_init;
    // The message update and final slots, and verify_recover below, are untyped, although typed
    // ones exist for the digest variants; a call needs a cast.
    TSRN_FUNC_PTR sign_message_update;
    TSRN_FUNC_PTR sign_message_final;
    tsrn_signature_init_fn *verify_init;
    tsrn_signature_verify_fn *verify;
    tsrn_signature_init_fn *verify_message_init;
    TSRN_FUNC_PTR verify_message_update;
    TSRN_FUNC_PTR verify_message_final;
    tsrn_signature_init_fn *verify_recover_init;
    TSRN_FUNC_PTR verify_recover;
    tsrn_signature_digest_init_fn *digest_sign_init;
    tsrn_signature_update_fn *digest_sign_update;
    tsrn_signature_sign_final_fn *digest_sign_final;
    tsrn_signature_sign_fn *digest_sign;
    tsrn_signature_digest_init_fn *digest_verify_init;
    tsrn_signature_update_fn *digest_verify_update;
    tsrn_signature_verify_final_fn *digest_verify_final;
    tsrn_signature_verify_fn *digest_verify;
    tsrn_op_freectx_fn *freectx;
    tsrn_op_dupctx_fn *dupctx;
    tsrn_op_get_ctx_params_fn *get_ctx_params;
    tsrn_op_params_list_fn *gettable_ctx_params;
    tsrn_op_set_ctx_params_fn *set_ctx_params;
    tsrn_op_params_list_fn *settable_ctx_params;
    // The four md slots have the same types as the four context slots above them, so only the slot
    // name separates parameters of the digest from those of the signature.
    tsrn_op_get_ctx_params_fn *get_ctx_md_params;
    tsrn_op_params_list_fn *gettable_ctx_md_params;
    tsrn_op_set_ctx_params_fn *set_ctx_md_params;
    tsrn_op_params_list_fn *settable_ctx_md_params;
    tsrn_signature_query_key_types_fn *query_key_types;
};

struct evp_keyexch_st {
    int name_id;
    int uncached;
    char *type_name;
    const char *description;
    TSRN_PROVIDER *prov;
    int refcount; /* changed atomically */
    // Takes the provider context alone, where the newctx of signatures also receives a property
    // query.
    tsrn_op_newctx_fn *newctx;
    tsrn_keyexch_init_fn *init;
    tsrn_keyexch_set_peer_fn *set_peer;
    tsrn_keyexch_derive_fn *derive;
    tsrn_op_freectx_fn *freectx;
    tsrn_op_dupctx_fn *dupctx;
    tsrn_op_set_ctx_params_fn *set_ctx_params;
    tsrn_op_params_list_fn *settable_ctx_params;
    tsrn_op_get_ctx_params_fn *get_ctx_params;
    tsrn_op_params_list_fn *gettable_ctx_params;
    // Untyped, unlike derive, so it cannot be called without a cast.
    TSRN_FUNC_PTR derive_skey;
};

struct evp_asym_cipher_st {
    int name_id;
    int uncached;
    char *type_name;
    const char *description;
    TSRN_PROVIDER *prov;
    int refcount; /* changed atomically */
    tsrn_op_newctx_fn *newctx;
    // Each direction is an init and a matching operation. encrypt_init and decrypt_init have one
    // type, as have encrypt and decrypt, so a crossed pair would still compile.
    tsrn_asym_cipher_init_fn *encrypt_init;
    tsrn_asym_cipher_fn *encrypt;
    tsrn_asym_cipher_init_fn *decrypt_init;
    tsrn_asym_cipher_fn *decrypt;
    tsrn_op_freectx_fn *freectx;
    tsrn_op_dupctx_fn *dupctx;
    tsrn_op_get_ctx_params_fn *get_ctx_params;
    tsrn_op_params_list_fn *gettable_ctx_params;
    tsrn_op_set_ctx_params_fn *set_ctx_params;
    tsrn_op_params_list_fn *settable_ctx_params;
};

struct evp_kem_st {
    int name_id;
    int uncached;
    char *type_name;
    const char *description;
    TSRN_PROVIDER *prov;
    int refcount; /* changed atomically */
    tsrn_op_newctx_fn *newctx;
    tsrn_kem_init_fn *encapsulate_init;
    tsrn_kem_encapsulate_fn *encapsulate;
    tsrn_kem_init_fn *decapsulate_init;
    tsrn_kem_decapsulate_fn *decapsulate;
    tsrn_op_freectx_fn *freectx;
    tsrn_op_dupctx_fn *dupctx;
    tsrn_op_get_ctx_params_fn *get_ctx_params;
    tsrn_op_params_list_fn *gettable_ctx_params;
    tsrn_op_set_ctx_params_fn *set_ctx_params;
    tsrn_op_params_list_fn *settable_ctx_params;
    // The authenticated forms exist only as init functions. The operation itself then goes through
    // the ordinary encapsulate or decapsulate slot, so the context has to remember which init was
    // used.
    tsrn_kem_auth_init_fn *auth_encapsulate_init;
    tsrn_kem_auth_init_fn *auth_decapsulate_init;
};

/* ---- Legacy key method record ---- */
#define TSRN_AMETH_FLAG_ALIAS 0x1
// The bits are combined in pkey_flags, so they are tested with & and not with ==; a record with
// both flags holds 0x5.
#define TSRN_AMETH_FLAG_PKEY_MASK_SIGN 0x4

/* Legacy control operations of pkey_ctrl. */
#define TSRN_AMETH_CTRL_DEFAULT_MD_NID 3
// For controls like this one the op value picks the meaning of arg1 and arg2 of pkey_ctrl, which
// the compiler cannot check.
#define TSRN_AMETH_CTRL_SET1_TLS_ENCPT 9
#define TSRN_AMETH_CTRL_GET1_TLS_ENCPT 10

/* The X.509, PKCS#8 and printing records that some slots take are passed
 * as opaque pointers: the slots are filled by the legacy key methods. */
typedef int(tsrn_legacy_import_fn)(void *keydata, int selection, const TSRN_PARAM params[]);

// One legacy key type as a set of hooks. They work on a whole EVP_PKEY, while the provider
// functions above see only opaque key data.
struct evp_pkey_ameth_st {
    int pkey_id;
    // Records with different pkey_id values can name the same base, so types that are meant to
    // count as one are compared by base id.
    int pkey_base_id;
    unsigned long pkey_flags;
    const char *pem_str;
    const char *info;
    // The destination comes first in both directions: the key here, and the encoded structure in
    // pub_encode.
    int (*pub_decode)(EVP_PKEY *pk, const void *pub);
    int (*pub_encode)(void *pub, const EVP_PKEY *pk);
    int (*pub_equal)(const EVP_PKEY *a, const EVP_PKEY *b);
    int (*pub_print)(BIO *out, const EVP_PKEY *pkey, int indent, void *pctx);
    int (*priv_decode)(EVP_PKEY *pk, const void *p8inf);
    int (*priv_encode)(void *p8, const EVP_PKEY *pk);
    int (*priv_print)(BIO *out, const EVP_PKEY *pkey, int indent, void *pctx);
    int (*max_size)(const EVP_PKEY *pk);
    int (*bits)(const EVP_PKEY *pk);
    int (*security_bits)(const EVP_PKEY *pk);
    // pder is passed by address, so a decoder can move the caller's pointer past the bytes it has
    // read; a caller that needs the start again keeps its own copy.
    int (*param_decode)(EVP_PKEY *pkey, const unsigned char **pder, int derlen);
    int (*param_encode)(const EVP_PKEY *pkey, unsigned char **pder);
    int (*param_missing)(const EVP_PKEY *pk);
    int (*param_copy)(EVP_PKEY *to, const EVP_PKEY *from);
    int (*param_cmp)(const EVP_PKEY *a, const EVP_PKEY *b);
    int (*param_print)(BIO *out, const EVP_PKEY *pkey, int indent, void *pctx);
    int (*sig_print)(BIO *out, const void *sigalg, const ASN1_STRING *sig, int indent,
                     void *pctx);
    void (*pkey_free)(EVP_PKEY *pkey);
    // arg1 is a long, while evp_pkey_legacy_asn1_ctrl() below takes an int, so callers of that
    // wrapper are limited to the int range.
    int (*pkey_ctrl)(EVP_PKEY *pkey, int op, long arg1, void *arg2);
    int (*old_priv_decode)(EVP_PKEY *pkey, const unsigned char **pder, int derlen);
    int (*old_priv_encode)(const EVP_PKEY *pkey, unsigned char **pder);
    int (*item_verify)(EVP_MD_CTX *ctx, const ASN1_ITEM *it, const void *data,
                       const void *a, const ASN1_BIT_STRING *sig, EVP_PKEY *pkey);
    int (*item_sign)(EVP_MD_CTX *ctx, const ASN1_ITEM *it, const void *data, void *alg1,
                     void *alg2, ASN1_BIT_STRING *sig);
    int (*sig_info_set)(void *siginf, const void *alg, const ASN1_STRING *sig);
    int (*pkey_check)(const EVP_PKEY *pk);
    int (*pkey_public_check)(const EVP_PKEY *pk);
    int (*pkey_param_check)(const EVP_PKEY *pk);
    int (*set_priv_key)(EVP_PKEY *pk, const unsigned char *priv, size_t len);
    int (*set_pub_key)(EVP_PKEY *pk, const unsigned char *pub, size_t len);
    int (*get_priv_key)(const EVP_PKEY *pk, unsigned char *priv, size_t *len);
    int (*get_pub_key)(const EVP_PKEY *pk, unsigned char *pub, size_t *len);
    // A counter for changes to the legacy key. Comparing it with a value noted earlier tells
    // whether copies made from the key are out of date.
    size_t (*dirty_cnt)(const EVP_PKEY *pk);
    // to_keydata belongs to the target key manager and importer is an import function that
    // understands it, so the legacy key passes on parameters without knowing the target's layout.
    int (*export_to)(const EVP_PKEY *pk, void *to_keydata, tsrn_legacy_import_fn *importer,
                     TSRN_LIB_CTX *libctx, const char *propq);
    int (*import_from)(const TSRN_PARAM params[], void *vpctx);
    // The source is not const here, unlike in param_copy, so a caller holding a const key cannot
    // use this hook directly.
    int (*copy)(EVP_PKEY *to, EVP_PKEY *from);
    // priv_decode with a library context and property query added, for decoders that fetch
    // algorithms on the way.
    int (*priv_decode_ex)(EVP_PKEY *pk, const void *p8inf, TSRN_LIB_CTX *libctx,
                          const char *propq);
};

/* One transferred copy of a key, cached on the key. */
typedef struct {
    // The manager that can read and free keydata below. An entry is freed in the order keydata
    // first, then manager, since the free function is a slot of the manager.
    EVP_KEYMGMT *keymgmt;
    void *keydata;
    // As wide as the key's own dirty_cnt, so the two compare without truncation.
    uint64_t dirty_cnt;
    // The key parts this copy was made with. A copy holding only the public part cannot serve a
    // request that includes the private one.
    int selection;
} TSRN_OP_CACHE_ENTRY;

/* ---- The key object ---- */
struct evp_pkey_st {
    // A key can hold its material in two ways: legacy, with ameth describing legacy_data, or from
    // a provider, with keymgmt describing keydata. Code that touches either pointer has to find
    // out first which form the key has.
    int type;
    int save_type;
    const EVP_PKEY_AMETH *ameth;
    void *legacy_data;
    void *legacy_cache;
    // Changed atomically, so counting needs no lock; the lock below does not have to be taken just
    // to add a reference.
    int references; /* changed atomically */
    CRYPTO_RWLOCK *lock;
    void *attributes; /* owned attribute list; none is kept by this library yet */
    int save_parameters;
    int flags;
    CRYPTO_EX_DATA ex_data;
    EVP_KEYMGMT *keymgmt;
    // Readable only through the functions of keymgmt above, so replacing the manager without also
    // replacing this data would hand it to code that expects another layout.
    void *keydata;
    uint64_t dirty_cnt;
    /* The operation cache: an array of entries, newest last. */
    TSRN_OP_CACHE_ENTRY *operation_cache;
    // Entries 0 to operation_cache_n - 1 are valid. The capacity next to it may be larger, and
    // slots from n upwards hold nothing to read or free.
    size_t operation_cache_n;
    size_t operation_cache_cap;
    // A size_t like the result of the legacy dirty_cnt hook, and separate from dirty_cnt above,
    // which is a uint64_t.
    size_t dirty_cnt_copy;
    // Figures about the key data held at the moment. They go stale when that data changes, which
    // is what evp_keymgmt_util_refresh_keyinfo() below is for.
    struct {
        int bits;
        int security_bits;
        int security_category;
        int size;
    } cache;
};

#define EVP_PKEY_FLAG_DYNAMIC_FOREIGN 0x1

/* ---- The key-operation context ---- */
struct evp_pkey_ctx_st {
    // Says which member of the op union is in use, so it has to change together with the union and
    // never alone.
    int operation;
    TSRN_LIB_CTX *libctx;
    char *propquery;
    const char *keytype;
    EVP_KEYMGMT *keymgmt;
    // The members share the same storage. Storing op.kex.exchange, for example, overwrites
    // op.sig.signature, and the old method and its context would leak. Whatever the current
    // operation holds is therefore released, with evp_pkey_ctx_free_old_ops(), before another is
    // set up.
    union {
        struct {
            // Made by gen_init of the context's key manager, so it has to be cleaned up while that
            // manager is still held.
            void *genctx;
        } keymgmt;
        struct {
            EVP_KEYEXCH *exchange;
            // As in the other operation members, this is released through freectx of the method
            // stored beside it, so it goes before the reference on the method.
            void *algctx;
        } kex;
        struct {
            EVP_SIGNATURE *signature;
            void *algctx;
        } sig;
        struct {
            EVP_ASYM_CIPHER *cipher;
            void *algctx;
        } ciph;
        struct {
            EVP_KEM *kem;
            void *algctx;
        } encap;
    } op;
    // Name, value, length and flags together describe one setting kept until it can be applied;
    // see evp_pkey_ctx_use_cached_data() below.
    char *cached_name;
    unsigned char *cached_value;
    // Kept because the value is bytes and not text: it may contain zeros, so its length cannot be
    // found by searching for a terminator.
    size_t cached_len;
    int cached_flags;
    EVP_PKEY_gen_cb *pkey_gencb;
    void *app_data;
    // An array of keygen_info_count ints. Pointer and count have to be set together, or a reader
    // runs past the end.
    int *keygen_info;
    int keygen_info_count;
    int legacy_keytype;
    EVP_PKEY *pkey;
    EVP_PKEY *peerkey;
    BIGNUM *bn;
};

// Zero, so a plain truth test on the result of evp_pkey_ctx_state() tells whether the context has
// a known state.
#define EVP_PKEY_STATE_UNKNOWN 0
#define EVP_PKEY_STATE_LEGACY 1
#define EVP_PKEY_STATE_PROVIDER 2

/* ---- Legacy key methods (table of 15 records) ---- */
const EVP_PKEY_AMETH *evp_pkey_ameth_by_nid(int nid);
int evp_pkey_ameth_base_id(int nid);
// The length is passed along, so the name can be a piece of a longer string.
const EVP_PKEY_AMETH *evp_pkey_ameth_by_name(const char *name, int len);
// Valid indices run from 0 to evp_pkey_ameth_count() - 1, which is 0 to 14 for the 15 records.
const EVP_PKEY_AMETH *evp_pkey_ameth_by_index(int idx);
int evp_pkey_ameth_count(void);
// Flags are returned through an int although the record holds an unsigned long; the two flag bits
// defined above, 0x1 and 0x4, fit in both.
int evp_pkey_ameth_get_info(int *ppkey_id, int *pkey_base_id, int *ppkey_flags,
                            const char **pinfo, const char **ppem_str,
                            const EVP_PKEY_AMETH *ameth);

/* ---- PKCS#8 to key ---- */
typedef struct pkcs8_priv_key_info_st PKCS8_PRIV_KEY_INFO;
EVP_PKEY *evp_pkcs82pkey_legacy(const PKCS8_PRIV_KEY_INFO *p8, TSRN_LIB_CTX *libctx,
                                const char *propq);

/* ---- Key object internals ---- */
void evp_pkey_free_key_data(EVP_PKEY *pk);
void evp_pkey_free_legacy_data(EVP_PKEY *pk);
int evp_pkey_name_to_type(const char *name);
const char *evp_pkey_type_to_name(int type);
const char *evp_pkey_type_name(const EVP_PKEY *pkey);
int evp_pkey_compare_selected(const EVP_PKEY *a, const EVP_PKEY *b, int selection);
int evp_pkey_copy_downgraded(EVP_PKEY **dest, const EVP_PKEY *src);
void *evp_pkey_get_legacy_data(EVP_PKEY *pk);
int evp_pkey_legacy_asn1_ctrl(EVP_PKEY *pkey, int op, int arg1, void *arg2);
int evp_pkey_is_legacy(const EVP_PKEY *pk);
int evp_pkey_is_provided(const EVP_PKEY *pk);
int evp_pkey_has_key_data(const EVP_PKEY *pk);
// key is a void pointer, so type is the only statement of what it points to, and a wrong type
// number is not caught by the compiler.
int evp_pkey_attach_legacy(EVP_PKEY *pkey, int type, void *key);
// Takes a type, unlike the getters below, because one ECX_KEY record serves X25519, X448, Ed25519
// and Ed448.
void *evp_pkey_get0_ECX_KEY(const EVP_PKEY *pkey, int type);
void *evp_pkey_get0_RSA_int(const EVP_PKEY *pkey);
void *evp_pkey_get0_DH_int(const EVP_PKEY *pkey);
void *evp_pkey_get0_DSA_int(const EVP_PKEY *pkey);
void *evp_pkey_get0_EC_KEY_int(const EVP_PKEY *pkey);
/* Deep copy of the attribute list: the library keeps none yet. */
EVP_PKEY *new_raw_key_int(TSRN_LIB_CTX *libctx, const char *strtype, const char *propq, int nidtype,
                          const unsigned char *key, size_t len, int key_is_priv);

/* ---- Key managers ---- */
EVP_KEYMGMT *evp_keymgmt_fetch_from_provider(TSRN_PROVIDER *prov, const char *name,
                                             const char *properties);
int evp_keymgmt_get_legacy_type(const EVP_KEYMGMT *keymgmt);
// Only new_ex has a place for params, since new_fn takes the provider context alone. These
// wrappers all take the manager first, and the key data given to them must be its own.
void *evp_keymgmt_new_data(const EVP_KEYMGMT *keymgmt, const TSRN_PARAM params[]);
void evp_keymgmt_free_data(const EVP_KEYMGMT *keymgmt, void *keydata);
int evp_keymgmt_get_params(const EVP_KEYMGMT *keymgmt, void *keydata, TSRN_PARAM params[]);
int evp_keymgmt_set_params(const EVP_KEYMGMT *keymgmt, void *keydata,
                           const TSRN_PARAM params[]);
void *evp_keymgmt_gen_init(const EVP_KEYMGMT *keymgmt, int selection, const TSRN_PARAM params[]);
int evp_keymgmt_gen_set_template(const EVP_KEYMGMT *keymgmt, void *genctx, void *templ);
int evp_keymgmt_gen_get_params(const EVP_KEYMGMT *keymgmt, void *genctx, TSRN_PARAM params[]);
int evp_keymgmt_gen_set_params(const EVP_KEYMGMT *keymgmt, void *genctx,
                               const TSRN_PARAM params[]);
void *evp_keymgmt_gen(const EVP_KEYMGMT *keymgmt, void *genctx, TSRN_CALLBACK *cb, void *cbarg);
void evp_keymgmt_gen_cleanup(const EVP_KEYMGMT *keymgmt, void *genctx);
// The load slot is optional, so this is asked before a reference is given to evp_keymgmt_load().
int evp_keymgmt_has_load(const EVP_KEYMGMT *keymgmt);
void *evp_keymgmt_load(const EVP_KEYMGMT *keymgmt, const void *objref, size_t objref_sz);
int evp_keymgmt_has(const EVP_KEYMGMT *keymgmt, void *keydata, int selection);
int evp_keymgmt_validate(const EVP_KEYMGMT *keymgmt, void *keydata, int selection,
                         int checktype);
int evp_keymgmt_match(const EVP_KEYMGMT *keymgmt, const void *keydata1, const void *keydata2,
                      int selection);
int evp_keymgmt_import_data(const EVP_KEYMGMT *keymgmt, void *keydata, int selection,
                            const TSRN_PARAM params[]);
int evp_keymgmt_export_data(const EVP_KEYMGMT *keymgmt, void *keydata, int selection,
                            TSRN_CALLBACK *param_cb, void *cbarg);
void *evp_keymgmt_dup_data(const EVP_KEYMGMT *keymgmt, const void *keydata, int selection);

/* Key-manager utilities on keys. */
typedef struct {
    // Tells an import callback, which gets only params and one argument, which manager to use,
    // where the key data goes and which parts are wanted.
    EVP_KEYMGMT *keymgmt;
    void *keydata;
    int selection;
} TSRN_IMPORT_TARGET;
// Has the shape of an export callback, with a TSRN_IMPORT_TARGET behind arg. An export from one
// manager can so run straight into the import of another, without keeping the parameters in
// between.
int evp_keymgmt_util_try_import(const TSRN_PARAM params[], void *arg);
EVP_PKEY *evp_keymgmt_util_new_pkey(EVP_KEYMGMT *keymgmt, void *keydata);
int evp_keymgmt_util_assign_pkey(EVP_PKEY *pkey, EVP_KEYMGMT *keymgmt, void *keydata);
void *evp_keymgmt_util_import_into(EVP_PKEY *target, EVP_KEYMGMT *keymgmt, int selection,
                                   const TSRN_PARAM params[]);
void *evp_keymgmt_util_gen_pkey(EVP_PKEY *target, EVP_KEYMGMT *keymgmt, void *genctx,
                                TSRN_CALLBACK *cb, void *cbarg);
int evp_keymgmt_util_export_key(const EVP_PKEY *pk, int selection, TSRN_CALLBACK *export_cb,
                                void *export_cbarg);
int evp_keymgmt_util_has(EVP_PKEY *pk, int selection);
void evp_keymgmt_util_refresh_keyinfo(EVP_PKEY *pk);
int evp_keymgmt_util_default_digest_name(EVP_KEYMGMT *keymgmt, void *keydata, char *mdname,
                                         size_t mdname_sz);
const char *evp_keymgmt_util_query_operation_name(EVP_KEYMGMT *keymgmt, int op_id);
int evp_keymgmt_util_copy(EVP_PKEY *to, EVP_PKEY *from, int selection);
int evp_keymgmt_util_match(EVP_PKEY *pk1, EVP_PKEY *pk2, int selection);
void *evp_keymgmt_util_export_to_keymgmt(EVP_PKEY *pk, EVP_KEYMGMT *keymgmt, int selection);
// Gives back the manager through keymgmt as well as the key data, because the data is of no use
// without the manager that can read it.
void *evp_pkey_export_to_keymgmt(const EVP_PKEY *pk, TSRN_LIB_CTX *libctx,
                                 EVP_KEYMGMT **keymgmt, const char *propquery);
// Searches by manager and selection together. A result that points into the array does not stay
// valid when the array grows or is cleared.
TSRN_OP_CACHE_ENTRY *evp_keymgmt_util_cache_find(EVP_PKEY *pk, EVP_KEYMGMT *keymgmt,
                                                 int selection);
int evp_keymgmt_util_cache_add(EVP_PKEY *pk, EVP_KEYMGMT *keymgmt, void *keydata,
                               int selection);
void evp_keymgmt_util_clear_cache(EVP_PKEY *pk);
void evp_keymgmt_util_cache_entry_free(TSRN_OP_CACHE_ENTRY *entry);
/* Entries of a key's operation cache (tests and diagnostics). */
size_t evp_keymgmt_util_cache_count(const EVP_PKEY *pk);

/* ---- Key-operation context internals ---- */
int evp_pkey_ctx_state(const EVP_PKEY_CTX *ctx);
void evp_pkey_ctx_free_old_ops(EVP_PKEY_CTX *ctx);
int evp_pkey_ctx_ctrl_int(EVP_PKEY_CTX *ctx, int keytype, int optype, int cmd, int p1, void *p2);
int evp_pkey_ctx_ctrl_str_int(EVP_PKEY_CTX *ctx, const char *name, const char *value);
int evp_pkey_ctx_use_cached_data(EVP_PKEY_CTX *ctx);
int evp_pkey_ctx_set_params_strict(EVP_PKEY_CTX *ctx, TSRN_PARAM *params);
int evp_pkey_ctx_get_params_strict(EVP_PKEY_CTX *ctx, TSRN_PARAM *params);
// Carries both names of one setting: param for providers and ctrl for legacy controls. datalen is
// an int, so longer data cannot be expressed.
int evp_pkey_ctx_set1_octet_string(EVP_PKEY_CTX *ctx, int fallback, const char *param,
                                   int op, int ctrl, const unsigned char *data, int datalen);
int evp_pkey_ctx_set_md(EVP_PKEY_CTX *ctx, const EVP_MD *md, int fallback, const char *param,
                        int op, int ctrl);
/* Translation of controls to parameters and back (the control translation
 * table). */
int evp_pkey_ctx_ctrl_to_param(EVP_PKEY_CTX *ctx, int keytype, int optype, int cmd, int p1,
                               void *p2);
int evp_pkey_ctx_ctrl_str_to_param(EVP_PKEY_CTX *ctx, const char *name, const char *value);
// The opposite direction of the two functions above: parameters come in and controls go out.
int evp_pkey_ctx_set_params_to_ctrl(EVP_PKEY_CTX *ctx, const TSRN_PARAM *params);
int evp_pkey_ctx_get_params_to_ctrl(EVP_PKEY_CTX *ctx, TSRN_PARAM *params);

int evp_pkey_param_check_combined(EVP_PKEY_CTX *ctx, int checktype);
int evp_pkey_public_check_combined(EVP_PKEY_CTX *ctx, int checktype);
int fromdata_init(EVP_PKEY_CTX *ctx, int operation);
int evp_pkey_signature_init(EVP_PKEY_CTX *ctx, EVP_SIGNATURE *signature, int operation,
                            const TSRN_PARAM params[]);
int evp_pkey_asym_cipher_init(EVP_PKEY_CTX *ctx, int operation, const TSRN_PARAM params[]);
// authkey is what the auth_encapsulate_init and auth_decapsulate_init slots need in addition to
// the plain ones.
int evp_kem_init(EVP_PKEY_CTX *ctx, int operation, const TSRN_PARAM params[],
                 EVP_PKEY *authkey);

/* ---- Method object constructors and fetch helpers ---- */
EVP_SIGNATURE *evp_signature_fetch_from_provider(TSRN_PROVIDER *prov, const char *name,
                                                 const char *properties);
EVP_KEYEXCH *evp_keyexch_fetch_from_provider(TSRN_PROVIDER *prov, const char *name,
                                             const char *properties);
EVP_ASYM_CIPHER *evp_asym_cipher_fetch_from_provider(TSRN_PROVIDER *prov, const char *name,
                                                     const char *properties);
EVP_KEM *evp_kem_fetch_from_provider(TSRN_PROVIDER *prov, const char *name,
                                     const char *properties);

/* ---- Digest contexts with a key-operation context ---- */
EVP_MD_CTX *evp_md_ctx_new_ex(EVP_PKEY *pkey, const ASN1_OCTET_STRING *id, TSRN_LIB_CTX *libctx,
                              const char *propq);
void evp_md_ctx_clear_digest(EVP_MD_CTX *ctx, int force, int keep_fetched);

/* ---- Curve keys held as legacy data (a new reference each) ---- */
struct ecx_key_st;
// The four getters return one type, so the compiler does not tell an X25519 key from an Ed25519
// one, and both are 32 bytes long; the kind field does. Each result is released with
// tsrn_ecx_key_free().
struct ecx_key_st *evp_pkey_get1_X25519(EVP_PKEY *pkey);
struct ecx_key_st *evp_pkey_get1_X448(EVP_PKEY *pkey);
struct ecx_key_st *evp_pkey_get1_ED25519(EVP_PKEY *pkey);
struct ecx_key_st *evp_pkey_get1_ED448(EVP_PKEY *pkey);

/* Parameters served by controls, for every entry of params (action 1 get,
 * 2 set); 1 when all were served. */
int evp_pkey_ctx_params_to_ctrl(EVP_PKEY_CTX *ctx, int action, TSRN_PARAM *params);

/* Parameter gets answered from a key's legacy key data: the result of the
 * last entry, -2 for an entry no getter serves. */
int evp_pkey_params_to_ctrl(const EVP_PKEY *pkey, int action, TSRN_PARAM *params);
// Has no action argument, as it only reads; an entry no getter serves is reported as described
// above.
int evp_pkey_get_params_to_ctrl(const EVP_PKEY *pkey, TSRN_PARAM *params);

#ifdef __cplusplus
}
#endif
#endif
