// What the DER-to-key decoders (der2key.cc) and their readers
// (der2key_readers.cc) share: the row description, the decoder context and
// the readers the rows name.
#ifndef TESSARN_PROVIDERS_ENCODE_DECODE_DER2KEY_LOCAL_H
#define TESSARN_PROVIDERS_ENCODE_DECODE_DER2KEY_LOCAL_H

#include <cstring>

#include "../keymgmt/pq_kmgmt.h"
#include "../prov_ctx.h"
#include "crypto/ec_asn1.h"
#include "crypto/ecx.h"
#include "crypto/evp_pkey.h"
#include "crypto/rsa.h"
#include "crypto/slh_dsa.h"
#include "crypto/x509_cert.h"
#include "internal/obj_nids.h"
#include "decoder_rows_der2key.h"
#include "der_reader.h"
#include "ml_codecs.h"
#include "tessarn/asn1.h"
#include "tessarn/bn.h"
#include "tessarn/core_dispatch_pkey.h"
#include "tessarn/crypto.h"
#include "tessarn/decoder.h"
#include "tessarn/dh.h"
#include "tessarn/dsa.h"
#include "tessarn/ec.h"
#include "tessarn/err.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/objects.h"
#include "tessarn/params.h"
#include "tessarn/proverr.h"
#include "tessarn/rsa.h"
#include "tessarn/store.h"
#include "tessarn/x509.h"
#include "tessarn/x509_cert.h"
#include "../keymgmt/keymgmt_functions.h"

namespace tsrn_der2key {

// Defines what a DER-to-key decoder is made of: a row that describes one key type and structure, a
// context that ties a decoder to its row, and the readers a row points at. Readers take the
// address of a DER pointer and a length, and return a key as an untyped pointer, or null. Those
// for PrivateKeyInfo and SubjectPublicKeyInfo also get the context, through which they can reach
// the row's type, the library context and the property query.
constexpr int kPriv = TSRN_KEYMGMT_SELECT_PRIVATE_KEY;
constexpr int kPub = TSRN_KEYMGMT_SELECT_PUBLIC_KEY;
constexpr int kParams = TSRN_KEYMGMT_SELECT_ALL_PARAMETERS;
constexpr size_t kPropqMax = 256;  // the query and its terminating zero

struct Der2KeyDesc;

// desc must be set before a reader runs, since several dereference it unchecked. parsed_spki must
// belong to the current source: ec_spki can build the key from that record instead of reading the
// bytes again, so a stale one would give another input's key.
struct Der2KeyCtx {
    TsrnProvCtx *provctx;
    const Der2KeyDesc *desc;
    int selection;  // of the current decode call, as the caller gave it
    // The record already read from the current call's source, or null.
    const TSRN_PARSED_SPKI *parsed_spki;
    char propq[kPropqMax];
};

using TypedReader = void *(*)(const unsigned char **der, long len);
using StructReader = void *(*)(const unsigned char **der, long len, Der2KeyCtx *ctx);
using KeyCheck = int (*)(void *key, Der2KeyCtx *ctx);
using KeyAdjust = void (*)(void *key, Der2KeyCtx *ctx);

// Keys pass between these functions as void pointers, so the compiler cannot catch a mismatch: the
// readers, check, adjust and keymgmt of one row must agree on the object type.
struct Der2KeyDesc {
    // More than a label for error messages: the SLH-DSA readers create their key object by this
    // name.
    const char *keytype_name;
    // Compared with the NID of the encoded algorithm identifier, so it must be that algorithm's
    // NID.
    int evp_type;
    int selection_mask;
    TypedReader d2i_private;
    TypedReader d2i_public;
    TypedReader d2i_params;
    StructReader d2i_pkcs8;
    StructReader d2i_spki;
    KeyCheck check;
    KeyAdjust adjust;
    const TSRN_DISPATCH_ENTRY *keymgmt;  // free and export come from here
};

inline TSRN_LIB_CTX *libctx_of(const Der2KeyCtx *ctx)
{
    return reinterpret_cast<TSRN_LIB_CTX *>(ctx->provctx->libctx);
}

// An empty query becomes null. Otherwise the result points into the context and lives no longer
// than it does.
inline const char *propq_of(const Der2KeyCtx *ctx)
{
    return ctx->propq[0] == '\0' ? nullptr : ctx->propq;
}

// ---- the readers (der2key_readers.cc) ----

void *dh_params(const unsigned char **der, long len);
void *dhx_params(const unsigned char **der, long len);
void *dsa_private(const unsigned char **der, long len);
void *dsa_public(const unsigned char **der, long len);
void *dsa_params(const unsigned char **der, long len);
void *ec_private(const unsigned char **der, long len);
void *ec_params(const unsigned char **der, long len);
void *rsa_private(const unsigned char **der, long len);
void *rsa_public(const unsigned char **der, long len);
void *dh_spki(const unsigned char **der, long len, Der2KeyCtx *);
void *dhx_spki(const unsigned char **der, long len, Der2KeyCtx *);
void *dsa_spki(const unsigned char **der, long len, Der2KeyCtx *);
bool other_than_sm2(const Der2KeyCtx *ctx, const X509_ALGOR *algor);
// Falls back to the legacy path only when the direct one returns -1; a 0 is final and gives null.
// A key with a wrong explicit cofactor is freed and *der put back.
void *ec_spki(const unsigned char **der, long len, Der2KeyCtx *);
void *sm2_spki(const unsigned char **der, long len, Der2KeyCtx *ctx);
void *x25519_spki(const unsigned char **der, long len, Der2KeyCtx *);
void *x448_spki(const unsigned char **der, long len, Der2KeyCtx *);
void *ed25519_spki(const unsigned char **der, long len, Der2KeyCtx *);
void *ed448_spki(const unsigned char **der, long len, Der2KeyCtx *);
void *rsa_spki(const unsigned char **der, long len, Der2KeyCtx *);
void *dh_from_p8(const PKCS8_PRIV_KEY_INFO *p8, TSRN_LIB_CTX *libctx, const char *propq);
void *dsa_from_p8(const PKCS8_PRIV_KEY_INFO *p8, TSRN_LIB_CTX *libctx, const char *propq);
void *ec_from_p8(const PKCS8_PRIV_KEY_INFO *p8, TSRN_LIB_CTX *libctx, const char *propq);
void *ecx_from_p8(const PKCS8_PRIV_KEY_INFO *p8, TSRN_LIB_CTX *libctx, const char *propq);
void *rsa_from_p8(const PKCS8_PRIV_KEY_INFO *p8, TSRN_LIB_CTX *libctx, const char *propq);
// On success this and the next three readers move *der by the whole of len, whatever the record's
// own length.
void *ml_dsa_pkcs8(const unsigned char **der, long len, Der2KeyCtx *ctx);
void *ml_dsa_spki(const unsigned char **der, long len, Der2KeyCtx *ctx);
void *ml_kem_pkcs8(const unsigned char **der, long len, Der2KeyCtx *ctx);
void *ml_kem_spki(const unsigned char **der, long len, Der2KeyCtx *ctx);
void *slh_dsa_d2i_PKCS8(const unsigned char **der, long len, Der2KeyCtx *ctx);
// Wants len to be exactly the public key length plus 18: a 32-byte key needs 50 bytes.
void *slh_dsa_d2i_PUBKEY(const unsigned char **der, long len, Der2KeyCtx *ctx);

// The generic path: a PrivateKeyInfo whose algorithm is the row's type (or
// id-ecPublicKey for SM2), built by the type's own routine.
template <void *(*FromP8)(const PKCS8_PRIV_KEY_INFO *, TSRN_LIB_CTX *, const char *)>
void *generic_pkcs8(const unsigned char **der, long len, Der2KeyCtx *ctx)
{
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, der, len);
    if (p8 == nullptr)
        return nullptr;
    void *key = nullptr;
    const ASN1_OBJECT *alg = nullptr;
    const X509_ALGOR *algor = nullptr;
    if (PKCS8_pkey_get0(&alg, nullptr, nullptr, &algor, p8)) {
        // An SM2 row accepts id-ecPublicKey too, but other_than_sm2 then drops a key whose
        // identifier names, say, P-256. An EC row gets no such allowance for the SM2 NID.
        const int nid = OBJ_obj2nid(alg);
        if ((nid == ctx->desc->evp_type
             || (ctx->desc->evp_type == EVP_PKEY_SM2 && nid == EVP_PKEY_EC))
            && !other_than_sm2(ctx, algor))
            key = FromP8(p8, libctx_of(ctx), propq_of(ctx));
    }
    // alg and algor point into p8, so it is released only after FromP8 has run, and the key must
    // not refer to it.
    PKCS8_PRIV_KEY_INFO_free(p8);
    return key;
}

}  // namespace tsrn_der2key

#endif
