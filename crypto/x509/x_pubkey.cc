// SubjectPublicKeyInfo records: the external item around the inner
// SEQUENCE, the opportunistic key decode, and keys to and from DER.
#include <limits.h>
#include <stddef.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/crypto.h>
#include <tessarn/decoder.h>
#include <tessarn/encoder.h>
#include <tessarn/err.h>
#include <tessarn/evp.h>
#include <tessarn/evp_pkey.h>
#include <tessarn/dh.h>
#include <tessarn/dsa.h>
#include <tessarn/ec.h>
#include <tessarn/objects.h>
#include <tessarn/rsa.h>
#include <tessarn/x509.h>

#include "crypto/asn1.h"
#include "crypto/ecx.h"
#include "crypto/evp_pkey.h"
#include "crypto/x509_algor.h"
#include "crypto/x509_cert.h"
#include "internal/codec.h"
#include "internal/obj_nids.h"

namespace {

// Reads and writes SubjectPublicKeyInfo and keeps the decoded key beside the raw record. The
// external item decodes the inner SEQUENCE first and then tries for a key, through the algorithm's
// legacy method if the record carries this flag and through provider decoders if not. A record can
// decode well and still hold no key; X509_PUBKEY_get0 reports that. Encoding uses only the
// algorithm and bit string, so functions that start from a key first fill those, by legacy method
// or provider encoder.
constexpr uint32_t kForceLegacy = 0x1;

// Only these two fields take part in the encoding. The key, property query, context and flags of
// the same struct are unknown to the inner item, so code that frees or decodes through it must
// look after them itself.
const ASN1_TEMPLATE kPubkeyInternalTt[] = {
    {0, 0, offsetof(X509_PUBKEY, algor), "algor", X509_ALGOR_it},
    {0, 0, offsetof(X509_PUBKEY, public_key), "public_key", ASN1_BIT_STRING_it},
};

// The inner SEQUENCE alone: no hooks, so decoding it never touches a key.
const ASN1_ITEM *pubkey_internal_it()
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kPubkeyInternalTt, 2,
                                 nullptr, sizeof(X509_PUBKEY), "X509_PUBKEY_INTERNAL"};
    return &it;
}

// Also takes half-built records, as they start out zeroed. The library context is borrowed and is
// not freed.
void pubkey_release(X509_PUBKEY *pub)
{
    if (pub == nullptr)
        return;
    X509_ALGOR_free(pub->algor);
    ASN1_BIT_STRING_free(pub->public_key);
    EVP_PKEY_free(pub->pkey);
    TSRN_free(pub->propq);
    TSRN_free(pub);
}

// Replaces the record's copy of the query. The old string is freed first, so propq must not point
// into it; after a failed copy the field is null.
int set_propq(X509_PUBKEY *pub, const char *propq)
{
    TSRN_free(pub->propq);
    pub->propq = nullptr;
    if (propq != nullptr && (pub->propq = TSRN_strdup(propq)) == nullptr)
        return 0;
    return 1;
}

int pubkey_ex_new_ex(ASN1_VALUE **pval, const ASN1_ITEM *, TSRN_LIB_CTX *libctx,
                     const char *propq)
{
    auto *pub = static_cast<X509_PUBKEY *>(TSRN_zalloc(sizeof(X509_PUBKEY)));
    if (pub == nullptr || (pub->algor = X509_ALGOR_new()) == nullptr
        || (pub->public_key = ASN1_BIT_STRING_new()) == nullptr || !set_propq(pub, propq)) {
        pubkey_release(pub);
        ERR_raise(ERR_LIB_ASN1, ERR_R_X509_LIB);
        return 0;
    }
    // Set last, as nothing above needs it. The pointer is stored as it is, so the context has to
    // outlive the record.
    pub->libctx = libctx;
    *pval = reinterpret_cast<ASN1_VALUE *>(pub);
    return 1;
}

void pubkey_ex_free(ASN1_VALUE **pval, const ASN1_ITEM *)
{
    pubkey_release(reinterpret_cast<X509_PUBKEY *>(*pval));
    *pval = nullptr;
}

// The key through the legacy method of its algorithm: only when forced.
// 1 with a key, 0 without one, -1 on an internal failure.
int pubkey_legacy_decode(X509_PUBKEY *pub)
{
    if (!(pub->flags & kForceLegacy))
        return 0;
    EVP_PKEY *pkey = EVP_PKEY_new();
    if (pkey == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_EVP_LIB);
        return -1;
    }
    // Keys marked with the OAEP identifier are ordinary RSA keys, so they are handled as
    // rsaEncryption. The record's own algorithm stays as it was read.
    int nid = OBJ_obj2nid(pub->algor->algorithm);
    if (nid == NID_RSAES_OAEP)
        nid = NID_rsaEncryption;
    // An unknown algorithm gives 0, not -1: the record remains usable without a key, and the
    // caller drops the error raised here.
    if (!EVP_PKEY_set_type_by_nid(pkey, nid)) {
        EVP_PKEY_free(pkey);
        ERR_raise(ERR_LIB_X509, X509_R_UNSUPPORTED_ALGORITHM);
        return 0;
    }
    if (pkey->ameth == nullptr || pkey->ameth->pub_decode == nullptr) {
        EVP_PKEY_free(pkey);
        ERR_raise(ERR_LIB_X509, X509_R_METHOD_NOT_SUPPORTED);
        return 0;
    }
    if (!pkey->ameth->pub_decode(pkey, pub)) {
        EVP_PKEY_free(pkey);
        return 0;
    }
    // The record takes over the new key. The caller has already emptied this field, so no older
    // key is lost.
    pub->pkey = pkey;
    return 1;
}

// The key through the provider decoders of SubjectPublicKeyInfo, over the
// exact bytes of the record. 1 when the attempt is over (with a key or
// not), 0 when the algorithm has no name to ask for, -1 when a decoder
// took the record but left bytes of it unread.
int pubkey_provider_decode(X509_PUBKEY *pub, const unsigned char *der, size_t len, int aclass)
{
    unsigned char *copy = nullptr;
    if ((aclass & V_ASN1_PRIVATE) != V_ASN1_UNIVERSAL) {
        // Implicitly tagged: the decoders only know the universal SEQUENCE.
        if ((copy = static_cast<unsigned char *>(TSRN_memdup(der, len))) == nullptr)
            return 1;
        // Implicit tagging changes the identifier byte and leaves length and content alone, so
        // restoring that one byte is enough: A0 becomes 30. The work is done on a copy because the
        // input is const.
        copy[0] = V_ASN1_SEQUENCE | V_ASN1_CONSTRUCTED;
        der = copy;
    }
    char txtoidname[50];
    const char *keytype = txtoidname;
    // Providers are asked for a key type by name, and the OAEP identifier again stands for an RSA
    // key.
    if (OBJ_obj2nid(pub->algor->algorithm) == NID_RSAES_OAEP)
        keytype = "RSA";
    else if (OBJ_obj2txt(txtoidname, sizeof(txtoidname), pub->algor->algorithm, 0) <= 0) {
        TSRN_free(copy);
        return 0;
    }
    // A decoder that fails, or a context that can't be made, still counts as a finished attempt:
    // the record is kept and its key stays null.
    int ret = 1;
    // The context is given the address of the record's key field, so a successful decode puts the
    // key straight into the record.
    TSRN_DECODER_CTX *dctx =
        TSRN_DECODER_CTX_new_for_pkey(&pub->pkey, "DER", "SubjectPublicKeyInfo", keytype,
                                      EVP_PKEY_PUBLIC_KEY, pub->libctx, pub->propq);
    const unsigned char *p = der;
    size_t left = len;
    // The decoders that read these very bytes take the record read here.
    const TSRN_PARSED_SPKI rec = {static_cast<long>(len), static_cast<long>(len),
                                  copy == nullptr ? pub : nullptr};
    // The context gets a pointer to rec on this stack frame, so it must be freed before the
    // function returns. For a retagged copy rec has no record, and tsrn_parsed_spki_get0_pub then
    // returns null.
    if (dctx != nullptr)
        tsrn_decoder_ctx_set0_parsed_spki(dctx, &rec);
    // The bytes are exactly one record, so anything left after a successful decode means that the
    // decoder and the inner item disagree about where it ends.
    if (dctx != nullptr && TSRN_DECODER_from_data(dctx, &p, &left) && left != 0)
        ret = -1;
    TSRN_DECODER_CTX_free(dctx);
    TSRN_free(copy);
    return ret;
}

int pubkey_ex_d2i_ex(ASN1_VALUE **pval, const unsigned char **in, long len, const ASN1_ITEM *,
                     int tag, int aclass, char opt, ASN1_TLC *, TSRN_LIB_CTX *libctx,
                     const char *propq)
{
    // The context and query passed in are used just for a record made here; an existing one keeps
    // its own.
    if (*pval == nullptr && !pubkey_ex_new_ex(pval, nullptr, libctx, propq))
        return 0;
    auto *pub = reinterpret_cast<X509_PUBKEY *>(*pval);
    // d2i_pubkey_int passes a zeroed record without these two fields, so they are made here.
    if ((pub->algor == nullptr && (pub->algor = X509_ALGOR_new()) == nullptr)
        || (pub->public_key == nullptr && (pub->public_key = ASN1_BIT_STRING_new()) == nullptr)) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_X509_LIB);
        return 0;
    }
    // The provider decoders need the whole encoding from its first byte, and the inner decode
    // moves *in past it.
    const unsigned char *in_saved = *in;
    // Fields outside the inner template: a failing inner decode that frees
    // the record does not know them.
    char *propq_saved = pub->propq;
    EVP_PKEY *pkey_saved = pub->pkey;
    int ret = ASN1_item_ex_d2i(pval, in, len, pubkey_internal_it(), tag, aclass, opt, nullptr);
    if (ret <= 0) {
        // The inner decoder released the fields; the record itself goes too.
        if (*pval != nullptr) {
            // The record survived the failed decode, so the query and key are still reachable
            // through it. In the other branch the struct is gone and the saved pointers are the
            // last way to reach them.
            pubkey_release(reinterpret_cast<X509_PUBKEY *>(*pval));
        } else {
            TSRN_free(propq_saved);
            EVP_PKEY_free(pkey_saved);
        }
        *pval = nullptr;
        return ret;
    }
    // Success without consumed input would leave the key decoders with an empty range.
    if (*in == in_saved) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    pub = reinterpret_cast<X509_PUBKEY *>(*pval);
    // A key from the record's earlier content no longer fits the new bits. The field must also be
    // empty before either decode attempt stores into it.
    EVP_PKEY_free(pub->pkey);
    pub->pkey = nullptr;
    // The mark separates errors of the key attempts from older ones. The failure exits clear just
    // the mark and keep the new errors for the caller; the last exit discards them.
    ERR_set_mark();
    const int legacy = pubkey_legacy_decode(pub);
    if (legacy < 0) {
        ERR_clear_last_mark();
        return -1;
    }
    // With the legacy flag set the providers are not tried, even when the legacy method gave no
    // key. The typed readers depend on this to avoid calling themselves through a provider.
    if (legacy <= 0 && !(pub->flags & kForceLegacy)) {
        const int r = pubkey_provider_decode(pub, in_saved, static_cast<size_t>(*in - in_saved),
                                             aclass);
        if (r <= 0) {
            ERR_clear_last_mark();
            if (r < 0)
                ERR_raise(ERR_LIB_ASN1, ASN1_R_DECODE_ERROR);
            // The value is 0 here, as negative results have returned above, so both provider
            // outcomes in this branch fail the decode.
            return legacy;
        }
    }
    // The opportunistic attempts leave no errors behind.
    ERR_pop_to_mark();
    return 1;
}

// Encodes the algorithm and bit string as stored. The decoded key is not consulted, so exchanging
// it does not change the output.
int pubkey_ex_i2d(const ASN1_VALUE **pval, unsigned char **out, const ASN1_ITEM *, int tag,
                  int aclass)
{
    return ASN1_item_ex_i2d(pval, out, pubkey_internal_it(), tag, aclass);
}

int pubkey_ex_print(BIO *out, const ASN1_VALUE **pval, int indent, const char *,
                    const ASN1_PCTX *pctx)
{
    return ASN1_item_print(out, *pval, indent, pubkey_internal_it(), pctx);
}

// The plain new and decode slots are empty because the last two slots hold the forms that take a
// library context and property query.
const ASN1_EXTERN_FUNCS kPubkeyFuncs = {
    nullptr, nullptr, pubkey_ex_free, nullptr, nullptr, pubkey_ex_i2d, pubkey_ex_print,
    pubkey_ex_new_ex, pubkey_ex_d2i_ex,
};

// Decodes into a record that carries the context, the property query and
// the legacy flag, then hands out the key with a reference of its own.
EVP_PKEY *d2i_pubkey_int(EVP_PKEY **a, const unsigned char **pp, long length,
                         TSRN_LIB_CTX *libctx, const char *propq, bool force_legacy)
{
    const unsigned char *q = *pp;
    X509_PUBKEY *xpk = nullptr;
    // Without any of these the record is left for the decoder to create. A record made here has
    // just the settings; pubkey_ex_d2i_ex adds the remaining parts.
    if (libctx != nullptr || propq != nullptr || force_legacy) {
        xpk = static_cast<X509_PUBKEY *>(TSRN_zalloc(sizeof(X509_PUBKEY)));
        if (xpk == nullptr)
            return nullptr;
        // The legacy flag wins over the context and query, which are then not stored;
        // tsrn_d2i_PUBKEY_legacy passes null for both.
        if (force_legacy) {
            xpk->flags |= kForceLegacy;
        } else {
            xpk->libctx = libctx;
            if (!set_propq(xpk, propq)) {
                pubkey_release(xpk);
                return nullptr;
            }
        }
    }
    ASN1_VALUE *v = reinterpret_cast<ASN1_VALUE *>(xpk);
    if (ASN1_item_d2i(&v, &q, length, X509_PUBKEY_it()) == nullptr)
        return nullptr;  // the decoder freed the record
    xpk = reinterpret_cast<X509_PUBKEY *>(v);
    // The record may have decoded without a key, but this function promises one, so that case is a
    // failure and *pp stays where it was.
    EVP_PKEY *ret = X509_PUBKEY_get0(xpk);
    if (ret == nullptr) {
        X509_PUBKEY_free(xpk);
        return nullptr;
    }
    // The reference is taken while the record still holds its own. The other way round, freeing
    // the record could destroy the key.
    if (!EVP_PKEY_up_ref(ret)) {
        X509_PUBKEY_free(xpk);
        ERR_raise(ERR_LIB_X509, ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    X509_PUBKEY_free(xpk);
    *pp = q;
    // The old key in the caller's slot is given up only once the new one is certain.
    if (a != nullptr) {
        EVP_PKEY_free(*a);
        *a = ret;
    }
    return ret;
}

// The SubjectPublicKeyInfo of a provider-held key in a new buffer: its
// length, or -1 (no encoder takes the key, or the encoding failed).
int provider_encode(const EVP_PKEY *pkey, unsigned char **der)
{
    // The caller passes *der as null, and the encoder allocates the buffer. On success the caller
    // frees it; on failure it is released here and *der is null again.
    TSRN_ENCODER_CTX *ectx = TSRN_ENCODER_CTX_new_for_pkey(pkey, EVP_PKEY_PUBLIC_KEY, "DER",
                                                          "SubjectPublicKeyInfo", nullptr);
    size_t len = 0;
    int ret = -1;
    // The upper bound is there because i2d functions return lengths as int.
    if (ectx != nullptr && TSRN_ENCODER_CTX_get_num_encoders(ectx) > 0
        && TSRN_ENCODER_to_data(ectx, der, &len) && len > 0 && len <= INT_MAX)
        ret = static_cast<int>(len);
    TSRN_ENCODER_CTX_free(ectx);
    if (ret < 0) {
        TSRN_free(*der);
        *der = nullptr;
    }
    return ret;
}

// A record filled by the key's legacy method, or NULL.
X509_PUBKEY *legacy_encode(const EVP_PKEY *pkey, bool record_errors)
{
    // The key must have a legacy method table, as it is used without a test; both callers check
    // that first. With record_errors false, failures raise no error from this function.
    X509_PUBKEY *pk = X509_PUBKEY_new();
    if (pk == nullptr) {
        if (record_errors)
            ERR_raise(ERR_LIB_X509, ERR_R_ASN1_LIB);
        return nullptr;
    }
    if (pkey->ameth->pub_encode == nullptr) {
        if (record_errors)
            ERR_raise(ERR_LIB_X509, X509_R_METHOD_NOT_SUPPORTED);
        X509_PUBKEY_free(pk);
        return nullptr;
    }
    if (!pkey->ameth->pub_encode(pk, pkey)) {
        if (record_errors)
            ERR_raise(ERR_LIB_X509, X509_R_PUBLIC_KEY_ENCODE_ERROR);
        X509_PUBKEY_free(pk);
        return nullptr;
    }
    return pk;
}

// The typed readers: the key comes through the legacy method only (the
// provider decoders of SubjectPublicKeyInfo call these readers, so they
// must not reach back into them). extract hands out the typed key with a
// reference of its own, or NULL for a key of another type.
template <typename K>
K *d2i_typed_pubkey(K **a, const unsigned char **pp, long length, K *(*extract)(EVP_PKEY *),
                    void (*release)(K *))
{
    // As in d2i_pubkey_int, a local cursor keeps *pp in place until the typed key is in hand.
    const unsigned char *q = *pp;
    EVP_PKEY *pkey = tsrn_d2i_PUBKEY_legacy(nullptr, &q, length);
    if (pkey == nullptr)
        return nullptr;
    // extract takes its own reference before the generic key is freed, so the typed key outlives
    // the wrapper it came from.
    K *key = extract(pkey);
    EVP_PKEY_free(pkey);
    if (key == nullptr)
        return nullptr;
    *pp = q;
    if (a != nullptr) {
        // Drops the reference the caller's slot held, using the release function that belongs to
        // the key type.
        release(*a);
        *a = key;
    }
    return key;
}

RSA *extract_rsa(EVP_PKEY *pkey)
{
    // The getter lends its pointer, so a reference is added before it is returned. If that fails
    // the result is null, as for a key that is not RSA.
    auto *rsa = static_cast<RSA *>(evp_pkey_get0_RSA_int(pkey));
    return rsa != nullptr && RSA_retain(rsa) ? rsa : nullptr;
}

template <int Nid>
DH *extract_dh(EVP_PKEY *pkey)
{
    // Two key types share the DH struct, so the struct alone can't tell them apart. The type
    // number is compared first, which makes each reader refuse the other's keys.
    if (EVP_PKEY_get_id(pkey) != Nid) {
        ERR_raise(ERR_LIB_EVP, EVP_R_EXPECTING_A_DH_KEY);
        return nullptr;
    }
    auto *dh = static_cast<DH *>(evp_pkey_get0_DH_int(pkey));
    return dh != nullptr && DH_retain(dh) ? dh : nullptr;
}

// A DSA key whose domain parameters p, q and g are all present.
DSA *extract_dsa(EVP_PKEY *pkey)
{
    auto *dsa = static_cast<DSA *>(evp_pkey_get0_DSA_int(pkey));
    if (dsa == nullptr)
        return nullptr;
    // A DSA public key can be encoded without its domain parameters. Such a key gives null here,
    // since the bare DSA object would be incomplete.
    const BIGNUM *p = nullptr, *q = nullptr, *g = nullptr;
    DSA_peek_domain(dsa, &p, &q, &g);
    if (p == nullptr || q == nullptr || g == nullptr)
        return nullptr;
    return DSA_retain(dsa) ? dsa : nullptr;
}

// An EC key of id-ecPublicKey or SM2.
EC_KEY *extract_ec(EVP_PKEY *pkey)
{
    auto *ec = static_cast<EC_KEY *>(evp_pkey_get0_EC_KEY_int(pkey));
    return ec != nullptr && EC_KEY_up_ref(ec) ? ec : nullptr;
}

template <int Nid>
ECX_KEY *extract_ecx(EVP_PKEY *pkey)
{
    // The four curve types share one struct; passing Nid to the getter asks for the one type this
    // instance is for.
    auto *key = static_cast<ECX_KEY *>(evp_pkey_get0_ECX_KEY(pkey, Nid));
    return key != nullptr && tsrn_ecx_key_up_ref(key) ? key : nullptr;
}

}  // namespace

extern "C" {

// The external item: decoding through it also tries to produce a key, which the inner item does
// not do.
const ASN1_ITEM *X509_PUBKEY_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_EXTERN, V_ASN1_SEQUENCE, nullptr, 0, &kPubkeyFuncs,
                                 0, "X509_PUBKEY"};
    return &it;
}

X509_PUBKEY *X509_PUBKEY_new_ex(TSRN_LIB_CTX *libctx, const char *propq)
{
    return reinterpret_cast<X509_PUBKEY *>(ASN1_item_new_ex(X509_PUBKEY_it(), libctx, propq));
}

X509_PUBKEY *X509_PUBKEY_new(void)
{
    return X509_PUBKEY_new_ex(nullptr, nullptr);
}

void X509_PUBKEY_free(X509_PUBKEY *a)
{
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(a), X509_PUBKEY_it());
}

X509_PUBKEY *X509_PUBKEY_dup(const X509_PUBKEY *a)
{
    if (a == nullptr)
        return nullptr;
    unsigned char *der = nullptr;
    // The copy is made by encoding and decoding again, so it shares no algorithm or bit string
    // memory with the source.
    const int len = i2d_X509_PUBKEY(a, &der);
    if (len <= 0)
        return nullptr;
    const unsigned char *p = der;
    ASN1_VALUE *v = nullptr;
    X509_PUBKEY *copy = X509_PUBKEY_new_ex(a->libctx, a->propq);
    if (copy != nullptr) {
        v = reinterpret_cast<ASN1_VALUE *>(copy);
        // Set before decoding, as the flags choose how the key is decoded; the copy then takes the
        // same path as the source did.
        copy->flags = a->flags;
        // A failed decode has already freed the copy, so the stale pointer is dropped and the
        // function returns null.
        if (ASN1_item_d2i(&v, &p, len, X509_PUBKEY_it()) == nullptr)
            v = nullptr;
    }
    TSRN_free(der);
    copy = reinterpret_cast<X509_PUBKEY *>(v);
    // A key the copy could not decode by itself is shared with the source.
    if (copy != nullptr && copy->pkey == nullptr && a->pkey != nullptr) {
        // The shared key needs a reference for the copy, because each record releases its key when
        // freed.
        if (!EVP_PKEY_up_ref(a->pkey)) {
            X509_PUBKEY_free(copy);
            return nullptr;
        }
        copy->pkey = a->pkey;
    }
    return copy;
}

X509_PUBKEY *d2i_X509_PUBKEY(X509_PUBKEY **a, const unsigned char **in, long len)
{
    return reinterpret_cast<X509_PUBKEY *>(tsrn_asn1_item_d2i_replace(
        reinterpret_cast<ASN1_VALUE **>(a), in, len, X509_PUBKEY_it()));
}

// A null record gives 0, where i2d_X509_NAME gives -1.
int i2d_X509_PUBKEY(const X509_PUBKEY *a, unsigned char **out)
{
    if (a == nullptr)
        return 0;
    return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(a), out, X509_PUBKEY_it());
}

// Returns the record's key without a new reference, so it must not be freed and is valid only
// while the record holds it. A null field means that decoding found no key; the reason was
// discarded then, so a general decode error is raised here.
EVP_PKEY *X509_PUBKEY_get0(const X509_PUBKEY *key)
{
    if (key == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    if (key->pkey == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_DECODE_ERROR);
        return nullptr;
    }
    return key->pkey;
}

// Like X509_PUBKEY_get0, but the caller gets a reference and must free it.
EVP_PKEY *X509_PUBKEY_get(const X509_PUBKEY *key)
{
    EVP_PKEY *ret = X509_PUBKEY_get0(key);
    if (ret != nullptr && !EVP_PKEY_up_ref(ret)) {
        ERR_raise(ERR_LIB_X509, ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    return ret;
}

int X509_PUBKEY_set(X509_PUBKEY **x, EVP_PKEY *pkey)
{
    if (x == nullptr || pkey == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    X509_PUBKEY *pk = nullptr;
    // Keys with a legacy method table fill a record directly. A failure there is final and does
    // not fall through to the provider.
    if (pkey->ameth != nullptr) {
        if ((pk = legacy_encode(pkey, true)) == nullptr)
            return 0;
    } else if (pkey->keymgmt != nullptr) {
        // Written by the provider's encoders and read back, which also
        // decodes a key of the record's own.
        unsigned char *der = nullptr;
        const int len = provider_encode(pkey, &der);
        if (len > 0) {
            const unsigned char *p = der;
            pk = d2i_X509_PUBKEY(nullptr, &p, len);
        }
        TSRN_free(der);
    }
    if (pk == nullptr) {
        ERR_raise(ERR_LIB_X509, X509_R_UNSUPPORTED_ALGORITHM);
        return 0;
    }
    // Taken before the old record goes, since *x may hold the last other reference to this very
    // key.
    if (!EVP_PKEY_up_ref(pkey)) {
        ERR_raise(ERR_LIB_X509, ERR_R_INTERNAL_ERROR);
        X509_PUBKEY_free(pk);
        return 0;
    }
    X509_PUBKEY_free(*x);
    // A record read back from DER may have decoded its own key. It is replaced by the caller's
    // object, so X509_PUBKEY_get0 later returns the same pointer that was set here.
    EVP_PKEY_free(pk->pkey);
    pk->pkey = pkey;
    *x = pk;
    return 1;
}

int X509_PUBKEY_set0_param(X509_PUBKEY *pub, ASN1_OBJECT *aobj, int ptype, void *pval,
                           unsigned char *penc, int penclen)
{
    // If this fails, penc has not been taken over and still belongs to the caller.
    if (!X509_ALGOR_set0(pub->algor, aobj, ptype, pval))
        return 0;
    // With no key bytes given, only the algorithm changes and the bit string stays as it is.
    if (penc == nullptr)
        return 1;
    // The bit string takes over penc, so the caller must not free it after success. Zero unused
    // bits are recorded because the key is whole bytes.
    ASN1_STRING_set0(pub->public_key, penc, penclen);
    tsrn_asn1_string_set_bits_left(pub->public_key, 0);
    return 1;
}

// The pointers handed out belong to the record and must not be freed. Each output may be null,
// except that ppklen is written whenever pk is given.
int X509_PUBKEY_get0_param(ASN1_OBJECT **ppkalg, const unsigned char **pk, int *ppklen,
                           X509_ALGOR **pa, const X509_PUBKEY *pub)
{
    if (ppkalg != nullptr)
        *ppkalg = pub->algor->algorithm;
    if (pk != nullptr) {
        *pk = pub->public_key->data;
        *ppklen = pub->public_key->length;
    }
    if (pa != nullptr)
        *pa = pub->algor;
    return 1;
}

// Lends the context and the query string; both stay owned as they were.
int tsrn_x509_PUBKEY_get0_libctx(TSRN_LIB_CTX **plibctx, const char **ppropq,
                                 const X509_PUBKEY *key)
{
    if (plibctx != nullptr)
        *plibctx = key->libctx;
    if (ppropq != nullptr)
        *ppropq = key->propq;
    return 1;
}

EVP_PKEY *d2i_PUBKEY_ex(EVP_PKEY **a, const unsigned char **pp, long length,
                        TSRN_LIB_CTX *libctx, const char *propq)
{
    return d2i_pubkey_int(a, pp, length, libctx, propq, false);
}

EVP_PKEY *d2i_PUBKEY(EVP_PKEY **a, const unsigned char **pp, long length)
{
    return d2i_pubkey_int(a, pp, length, nullptr, nullptr, false);
}

// The entry for the typed readers: a key the legacy method can't produce is reported as missing,
// with no provider attempt.
EVP_PKEY *tsrn_d2i_PUBKEY_legacy(EVP_PKEY **a, const unsigned char **pp, long length)
{
    return d2i_pubkey_int(a, pp, length, nullptr, nullptr, true);
}

X509_PUBKEY *x509_pubkey_read_bare(const unsigned char **pp, long len, TSRN_LIB_CTX *libctx,
                                   const char *propq)
{
    ASN1_VALUE *v = nullptr;
    // Reads with the inner item, so no key decode is started and the key field stays empty.
    // x509_pubkey_free_bare is the matching release.
    if (ASN1_item_d2i(&v, pp, len, pubkey_internal_it()) == nullptr)
        return nullptr;
    auto *pub = reinterpret_cast<X509_PUBKEY *>(v);
    pub->libctx = libctx;
    if (!set_propq(pub, propq)) {
        x509_pubkey_free_bare(pub);
        return nullptr;
    }
    return pub;
}

const X509_PUBKEY *tsrn_parsed_spki_get0_pub(const TSRN_PARSED_SPKI *rec, long len, long *used)
{
    // The record stands for the input only if the lengths agree, so a decoder holding a different
    // amount of data gets null and has to parse for itself. *used is written on success only.
    if (rec == nullptr || rec->pub == nullptr || rec->len != len || len <= 0)
        return nullptr;
    *used = rec->used;
    return rec->pub;
}

void x509_pubkey_free_bare(X509_PUBKEY *pub)
{
    if (pub == nullptr)
        return;
    // The inner item does not know these two fields, so they are released before it frees the
    // struct that holds them.
    EVP_PKEY_free(pub->pkey);
    TSRN_free(pub->propq);
    pub->pkey = nullptr;
    pub->propq = nullptr;
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(pub), pubkey_internal_it());
}

int i2d_PUBKEY(const EVP_PKEY *a, unsigned char **pp)
{
    if (a == nullptr)
        return 0;
    // A key without a legacy table is encoded by its provider; with neither a table nor a provider
    // there is no way to write it.
    if (a->ameth == nullptr) {
        if (a->keymgmt == nullptr)
            return -1;
        unsigned char *der = nullptr;
        const int len = provider_encode(a, &der);
        if (len <= 0)
            return -1;
        // Three cases: a null pp asks for the length only; a null *pp receives the new buffer,
        // which the caller must free; otherwise the bytes are copied to *pp, which moves past
        // them.
        if (pp != nullptr) {
            if (*pp == nullptr) {
                *pp = der;
                return len;
            }
            memcpy(*pp, der, static_cast<size_t>(len));
            *pp += len;
        }
        TSRN_free(der);
        return len;
    }
    X509_PUBKEY *xpk = legacy_encode(a, false);
    if (xpk == nullptr)
        return -1;
    // The key is lent to the record without a reference. It has to be taken out again before the
    // record is freed, or the caller's key would lose a reference it still counts on.
    xpk->pkey = const_cast<EVP_PKEY *>(a);
    const int ret = i2d_X509_PUBKEY(xpk, pp);
    xpk->pkey = nullptr;
    X509_PUBKEY_free(xpk);
    return ret;
}

}  // extern "C"

extern "C" {

RSA *d2i_RSA_PUBKEY(RSA **a, const unsigned char **pp, long length)
{
    return d2i_typed_pubkey(a, pp, length, extract_rsa, RSA_release);
}

// Also returns null for a DSA key that lacks its domain parameters.
DSA *d2i_DSA_PUBKEY(DSA **a, const unsigned char **pp, long length)
{
    return d2i_typed_pubkey(a, pp, length, extract_dsa, DSA_release);
}

EC_KEY *d2i_EC_PUBKEY(EC_KEY **a, const unsigned char **pp, long length)
{
    return d2i_typed_pubkey(a, pp, length, extract_ec, EC_KEY_free);
}

// Accepts the dhKeyAgreement type alone; d2i_DHx_PUBKEY reads the dhpublicnumber one. Both return
// a DH.
DH *d2i_DH_PUBKEY(DH **a, const unsigned char **pp, long length)
{
    return d2i_typed_pubkey(a, pp, length, extract_dh<NID_dhKeyAgreement>, DH_release);
}

DH *d2i_DHx_PUBKEY(DH **a, const unsigned char **pp, long length)
{
    return d2i_typed_pubkey(a, pp, length, extract_dh<NID_dhpublicnumber>, DH_release);
}

// This and the three readers after it differ just in the type number. A valid key of another curve
// gives null and leaves *pp and *a as they were.
ECX_KEY *d2i_ED25519_PUBKEY(ECX_KEY **a, const unsigned char **pp, long length)
{
    return d2i_typed_pubkey(a, pp, length, extract_ecx<NID_ED25519>, tsrn_ecx_key_free);
}

ECX_KEY *d2i_ED448_PUBKEY(ECX_KEY **a, const unsigned char **pp, long length)
{
    return d2i_typed_pubkey(a, pp, length, extract_ecx<NID_ED448>, tsrn_ecx_key_free);
}

ECX_KEY *d2i_X25519_PUBKEY(ECX_KEY **a, const unsigned char **pp, long length)
{
    return d2i_typed_pubkey(a, pp, length, extract_ecx<NID_X25519>, tsrn_ecx_key_free);
}

ECX_KEY *d2i_X448_PUBKEY(ECX_KEY **a, const unsigned char **pp, long length)
{
    return d2i_typed_pubkey(a, pp, length, extract_ecx<NID_X448>, tsrn_ecx_key_free);
}

}  // extern "C"
