// The legacy key methods of X25519, X448, Ed25519 and Ed448 keys (RFC 8410
// encodings): codecs, raw key access, printing, comparison, transfer, and
// for the two signature types the identifiers of signed items.
#include <string.h>

#include "crypto/ecx.h"
#include "crypto/evp_pkey.h"
#include "crypto/legacy_ameth.h"
#include "crypto/x509_cert.h"
#include "internal/provider.h"
#include "tessarn/asn1.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/ecerr.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/objects.h"
#include "tessarn/param_build.h"
#include "tessarn/params.h"
#include "tessarn/params_util.h"
#include "tessarn/x509.h"
#include "tessarn/x509_cert.h"
#include "tessarn/core_names.h"

namespace {

// Builds the method tables for X25519, X448, Ed25519 and Ed448 from one shared set of handlers.
// The handlers learn which type they serve from the numeric id in the key's method table and reach
// the key record through legacy_data. Loaders make a new ECX_KEY and pass it to install, which
// attaches it to the EVP_PKEY or frees it; encoders, printers and getters read the attached
// record. For the two signature types make_ecx then replaces the size and control handlers and
// adds those for signed items. The same ids go to OBJ_nid2obj to form algorithm identifiers.
constexpr int kX25519 = 1034, kX448 = 1035, kEd25519 = 1087, kEd448 = 1088;

// Gives null both for a null pk and for one with no key attached, so callers need a single test.
// The cast is unchecked: pk must be of one of the four types served here.
ECX_KEY *ecx_of(const EVP_PKEY *pk)
{
    return pk != nullptr ? static_cast<ECX_KEY *>(pk->legacy_data) : nullptr;
}

// The default case serves Ed448. An id outside the four would get that length too, so ids must
// come from the tables built below.
size_t key_length(int id)
{
    switch (id) {
    case kX25519:
        return X25519_KEYLEN;
    case kX448:
        return X448_KEYLEN;
    case kEd25519:
        return ED25519_KEYLEN;
    default:
        return ED448_KEYLEN;
    }
}

ECX_KEY_KIND kind_of(int id)
{
    switch (id) {
    case kX25519:
        return ECX_KIND_X25519;
    case kX448:
        return ECX_KIND_X448;
    case kEd25519:
        return ECX_KIND_ED25519;
    default:
        return ECX_KIND_ED448;
    }
}

// Reads through pk->ameth without a test, so the type of pk must be set before this is called.
int id_of(const EVP_PKEY *pk)
{
    return pk->ameth->pkey_id;
}

// Takes over the caller's reference to key: on success pk holds it, on failure it is dropped here.
// Callers must not free key after either result.
bool install(EVP_PKEY *pk, ECX_KEY *key)
{
    if (!evp_pkey_attach_legacy(pk, id_of(pk), key)) {
        tsrn_ecx_key_free(key);
        return false;
    }
    return true;
}

int ecx_pub_decode(EVP_PKEY *pk, const void *pub)
{
    const unsigned char *p = nullptr;
    int pklen = 0;
    X509_ALGOR *palg = nullptr;
    if (!X509_PUBKEY_get0_param(nullptr, &p, &pklen, &palg, static_cast<const X509_PUBKEY *>(pub)))
        return 0;
    ECX_KEY *key = tsrn_ecx_key_op(palg, p, pklen, id_of(pk), ECX_LOAD_PUBLIC, nullptr, nullptr);
    return key != nullptr && install(pk, key);
}

int ecx_pub_encode(void *pub, const EVP_PKEY *pk)
{
    const ECX_KEY *key = ecx_of(pk);
    if (key == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_KEY);
        return 0;
    }
    const size_t len = key_length(id_of(pk));
    unsigned char *penc = static_cast<unsigned char *>(TSRN_memdup(key->public_key, len));
    if (penc == nullptr)
        return 0;
    // RFC 8410 identifiers carry no parameters, hence V_ASN1_UNDEF with a null value. On success
    // the structure owns penc, so it is freed only on failure.
    if (!X509_PUBKEY_set0_param(static_cast<X509_PUBKEY *>(pub), OBJ_nid2obj(id_of(pk)),
                                V_ASN1_UNDEF, nullptr, penc, static_cast<int>(len))) {
        TSRN_free(penc);
        ERR_raise(ERR_LIB_EC, ERR_R_X509_LIB);
        return 0;
    }
    return 1;
}

// Returns 1 for equal keys, 0 for different ones and -2 when either side has no key. The length
// comes from a, so both must be of the same type.
int ecx_pub_equal(const EVP_PKEY *a, const EVP_PKEY *b)
{
    const ECX_KEY *ka = ecx_of(a), *kb = ecx_of(b);
    if (ka == nullptr || kb == nullptr)
        return -2;
    return CRYPTO_memcmp(ka->public_key, kb->public_key, key_length(id_of(a))) == 0;
}

int ecx_priv_decode_ex(EVP_PKEY *pk, const void *p8, TSRN_LIB_CTX *libctx, const char *propq)
{
    ECX_KEY *key =
        tsrn_ecx_key_load_pkcs8(static_cast<const PKCS8_PRIV_KEY_INFO *>(p8), libctx, propq);
    return key != nullptr && install(pk, key);
}

int ecx_priv_encode(void *p8, const EVP_PKEY *pk)
{
    const ECX_KEY *key = ecx_of(pk);
    if (key == nullptr || key->private_key == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_PRIVATE_KEY);
        return 0;
    }
    // PKCS #8 carries the raw key as an OCTET STRING inside its own private key octets. This stack
    // object only borrows the key bytes for encoding; for X25519 the 32 bytes become 34, with tag
    // and length in front.
    ASN1_OCTET_STRING oct{};
    oct.data = key->private_key;
    oct.length = static_cast<int>(key_length(id_of(pk)));
    oct.type = V_ASN1_OCTET_STRING;
    unsigned char *penc = nullptr;
    int penclen = i2d_ASN1_OCTET_STRING(&oct, &penc);
    if (penclen < 0) {
        ERR_raise(ERR_LIB_EC, ERR_R_ASN1_LIB);
        return 0;
    }
    if (!PKCS8_pkey_set0(static_cast<PKCS8_PRIV_KEY_INFO *>(p8), OBJ_nid2obj(id_of(pk)), 0,
                         V_ASN1_UNDEF, nullptr, penc, penclen)) {
        // The encoding contains the private key, so it is wiped as well as freed. After success
        // the PKCS #8 structure owns it.
        TSRN_clear_free(penc, static_cast<size_t>(penclen));
        ERR_raise(ERR_LIB_EC, ERR_R_ASN1_LIB);
        return 0;
    }
    return 1;
}

// For key exchange the output is as long as the key. The signature types use the two functions
// below instead, as a signature is longer than a key.
int ecx_size(const EVP_PKEY *pk)
{
    return static_cast<int>(key_length(id_of(pk)));
}

// The size of a signature, not of a key: two halves of 32 bytes.
int ecd_size25519(const EVP_PKEY *)
{
    return 64;
}

// An Ed448 signature has two halves of 57 bytes.
int ecd_size448(const EVP_PKEY *)
{
    return 114;
}

int ecx_bits(const EVP_PKEY *pk)
{
    switch (id_of(pk)) {
    case kX25519:
    case kEd25519:
        return 253;
    case kX448:
        return 448;
    default:
        return 456;
    }
}

int ecx_security_bits(const EVP_PKEY *pk)
{
    return id_of(pk) == kX25519 || id_of(pk) == kEd25519 ? 128 : 224;
}

int ecx_cmp_parameters(const EVP_PKEY *, const EVP_PKEY *)
{
    return 1;
}

void ecx_free(EVP_PKEY *pk)
{
    tsrn_ecx_key_free(ecx_of(pk));
}

bool dump(BIO *bp, const unsigned char *buf, size_t len, int indent)
{
    return ASN1_buf_print(bp, buf, len, indent) != 0;
}

// A missing key is printed as a notice and counts as success if the write works; 0 is left for
// output failures. With priv set, the public half follows the private one.
int ecx_key_print(BIO *bp, const EVP_PKEY *pk, int indent, bool priv)
{
    const ECX_KEY *key = ecx_of(pk);
    const char *name = OBJ_nid2ln(id_of(pk));
    const size_t len = key_length(id_of(pk));
    if (priv) {
        if (key == nullptr || key->private_key == nullptr)
            return BIO_printf(bp, "%*s<INVALID PRIVATE KEY>\n", indent, "") > 0;
        if (BIO_printf(bp, "%*s%s Private-Key:\n", indent, "", name) <= 0
            || BIO_printf(bp, "%*spriv:\n", indent, "") <= 0
            || !dump(bp, key->private_key, len, indent + 4))
            return 0;
    } else {
        if (key == nullptr)
            return BIO_printf(bp, "%*s<INVALID PUBLIC KEY>\n", indent, "") > 0;
        if (BIO_printf(bp, "%*s%s Public-Key:\n", indent, "", name) <= 0)
            return 0;
    }
    return BIO_printf(bp, "%*spub:\n", indent, "") > 0
           && dump(bp, key->public_key, len, indent + 4);
}

int ecx_pub_print(BIO *bp, const EVP_PKEY *pk, int indent, void *)
{
    return ecx_key_print(bp, pk, indent, false);
}

int ecx_priv_print(BIO *bp, const EVP_PKEY *pk, int indent, void *)
{
    return ecx_key_print(bp, pk, indent, true);
}

int ecx_ctrl(EVP_PKEY *pk, int op, long arg1, void *arg2)
{
    switch (op) {
    case TSRN_AMETH_CTRL_SET1_TLS_ENCPT: {
        ECX_KEY *key = tsrn_ecx_key_op(nullptr, static_cast<const uint8_t *>(arg2),
                                       static_cast<int>(arg1), id_of(pk), ECX_LOAD_PUBLIC,
                                       nullptr, nullptr);
        return key != nullptr && install(pk, key) ? 1 : 0;
    }
    // Hands the caller a new copy of the public key through arg2 and returns its length, so a
    // positive result leaves the caller with a buffer to free.
    case TSRN_AMETH_CTRL_GET1_TLS_ENCPT: {
        const ECX_KEY *key = ecx_of(pk);
        if (key == nullptr)
            return 0;
        const size_t len = key_length(id_of(pk));
        unsigned char *copy = static_cast<unsigned char *>(TSRN_memdup(key->public_key, len));
        if (copy == nullptr)
            return 0;
        *static_cast<unsigned char **>(arg2) = copy;
        return static_cast<int>(len);
    }
    default:
        // Tells a request this method does not handle apart from one that failed, which gives 0.
        return -2;
    }
}

int ecd_ctrl(EVP_PKEY *, int op, long, void *arg2)
{
    if (op != TSRN_AMETH_CTRL_DEFAULT_MD_NID)
        return -2;
    // Edwards signatures take the message itself.
    *static_cast<int *>(arg2) = 0;
    return 2;
}

// Raw loads use the library context of the provider behind the key's management, if there is one;
// otherwise a null context is passed on.
TSRN_LIB_CTX *key_libctx(const EVP_PKEY *pk)
{
    return pk->keymgmt != nullptr
               ? tsrn_provider_get0_libctx(EVP_KEYMGMT_get0_provider(pk->keymgmt))
               : nullptr;
}

int ecx_set_raw(EVP_PKEY *pk, const unsigned char *buf, size_t len, int mode)
{
    ECX_KEY *key = tsrn_ecx_key_op(nullptr, buf, static_cast<int>(len), id_of(pk), mode,
                                   key_libctx(pk), nullptr);
    return key != nullptr && install(pk, key);
}

int ecx_set_priv_key(EVP_PKEY *pk, const unsigned char *priv, size_t len)
{
    return ecx_set_raw(pk, priv, len, ECX_LOAD_PRIVATE);
}

int ecx_set_pub_key(EVP_PKEY *pk, const unsigned char *pub, size_t len)
{
    return ecx_set_raw(pk, pub, len, ECX_LOAD_PUBLIC);
}

// A null out asks only for the length and succeeds even with no key attached. Otherwise *len is
// the buffer's room on entry and the number of bytes written on return: for a 32-byte key, 40
// comes back as 32 and 31 is refused.
int ecx_get_raw(const EVP_PKEY *pk, unsigned char *out, size_t *len, bool priv)
{
    const ECX_KEY *key = ecx_of(pk);
    const size_t klen = key_length(id_of(pk));
    if (out == nullptr) {
        *len = klen;
        return 1;
    }
    if (key == nullptr || (priv && key->private_key == nullptr) || *len < klen)
        return 0;
    memcpy(out, priv ? key->private_key : key->public_key, klen);
    *len = klen;
    return 1;
}

int ecx_get_priv_key(const EVP_PKEY *pk, unsigned char *priv, size_t *len)
{
    return ecx_get_raw(pk, priv, len, true);
}

int ecx_get_pub_key(const EVP_PKEY *pk, unsigned char *pub, size_t *len)
{
    return ecx_get_raw(pk, pub, len, false);
}

size_t ecx_dirty_count(const EVP_PKEY *)
{
    return 1;
}

int ecx_export_to(const EVP_PKEY *pk, void *to_keydata, tsrn_legacy_import_fn *importer,
                  TSRN_LIB_CTX *, const char *)
{
    const ECX_KEY *key = ecx_of(pk);
    if (key == nullptr)
        return 0;
    const size_t len = key_length(id_of(pk));
    TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
    if (bld == nullptr)
        return 0;
    // The selection follows what is pushed: the public key alone gives 0x2, and a private key as
    // well makes it 0x3.
    int selection = 0x2;
    bool ok = TSRN_PARAM_BLD_push_octet_string(bld, TSRN_PKEY_PARAM_PUB, key->public_key, len);
    if (ok && key->private_key != nullptr) {
        ok = TSRN_PARAM_BLD_push_octet_string(bld, TSRN_PKEY_PARAM_PRIV, key->private_key, len);
        selection |= 0x1;
    }
    const int rv = ok ? tsrn_legacy_export_built(bld, importer, to_keydata, selection) : 0;
    TSRN_PARAM_BLD_free(bld);
    return rv;
}

int ecx_import_from(const TSRN_PARAM params[], void *vpctx)
{
    EVP_PKEY_CTX *pctx = static_cast<EVP_PKEY_CTX *>(vpctx);
    EVP_PKEY *pkey = EVP_PKEY_CTX_get0_pkey(pctx);
    if (pkey == nullptr)
        return 0;
    // The kind follows from the type already set on the context's key. The record starts without a
    // public key, and tsrn_ecx_key_fromdata fills it from the parameters.
    ECX_KEY *key = tsrn_ecx_key_new(pctx->libctx, kind_of(id_of(pkey)), 0, pctx->propquery);
    if (key == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        return 0;
    }
    if (!tsrn_ecx_key_fromdata(key, TSRN_PARAM_locate_const(params, TSRN_PKEY_PARAM_PUB),
                               TSRN_PARAM_locate_const(params, TSRN_PKEY_PARAM_PRIV), 1)) {
        tsrn_ecx_key_free(key);
        return 0;
    }
    return install(pkey, key);
}

int ecx_copy(EVP_PKEY *to, EVP_PKEY *from)
{
    const ECX_KEY *src = ecx_of(from);
    if (src == nullptr)
        return EVP_PKEY_set_type_by_nid(to, from->type);
    ECX_KEY *dup = tsrn_ecx_key_dup(src, 0x87);
    if (dup == nullptr)
        return 0;
    // The type is taken from the source key. Going through install would read it from the method
    // table of to, which need not be set yet.
    if (!evp_pkey_attach_legacy(to, from->type, dup)) {
        tsrn_ecx_key_free(dup);
        return 0;
    }
    return 1;
}

int ecd_item_verify(EVP_MD_CTX *ctx, const ASN1_ITEM *, const void *, const void *valg,
                    const ASN1_BIT_STRING *, EVP_PKEY *pkey)
{
    const X509_ALGOR *alg = static_cast<const X509_ALGOR *>(valg);
    const ASN1_OBJECT *obj = nullptr;
    int ptype = 0;
    X509_ALGOR_get0_fields(&obj, &ptype, nullptr, alg);
    const int nid = OBJ_obj2nid(obj);
    // Only the two Edwards identifiers are accepted, and only with their parameters absent.
    if ((nid != kEd25519 && nid != kEd448) || ptype != V_ASN1_UNDEF) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_ENCODING);
        return 0;
    }
    // No digest is named, since these schemes hash the message themselves.
    return EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) ? 2 : 0;
}

int ecd_item_sign(EVP_MD_CTX *ctx, const ASN1_ITEM *, const void *, void *valg1, void *valg2,
                  ASN1_BIT_STRING *)
{
    const EVP_PKEY *pk = EVP_PKEY_CTX_get0_pkey(EVP_MD_CTX_get0_pkey_ctx(ctx));
    // The method table is tested before id_of, which would read through it; an id of 0 is then
    // turned away by the next check.
    const int id = pk != nullptr && pk->ameth != nullptr ? id_of(pk) : 0;
    if (id != kEd25519 && id != kEd448)
        return 0;
    X509_ALGOR_set0(static_cast<X509_ALGOR *>(valg1), OBJ_nid2obj(id), V_ASN1_UNDEF, nullptr);
    if (valg2 != nullptr)
        X509_ALGOR_set0(static_cast<X509_ALGOR *>(valg2), OBJ_nid2obj(id), V_ASN1_UNDEF,
                        nullptr);
    return 3;
}

// The digest is given as 0 because these schemes have no separate one to name.
int ecd_sig_info_set(void *siginf, int pknid, int secbits)
{
    X509_SIGNATURE_INFO_set(static_cast<X509_SIGNATURE_INFO *>(siginf), 0, pknid, secbits,
                            X509_SIG_INFO_TLS);
    return 1;
}

int ecd_sig_info_set25519(void *siginf, const void *, const ASN1_STRING *)
{
    return ecd_sig_info_set(siginf, kEd25519, 128);
}

int ecd_sig_info_set448(void *siginf, const void *, const ASN1_STRING *)
{
    return ecd_sig_info_set(siginf, kEd448, 224);
}

constexpr EVP_PKEY_AMETH make_ecx(int id, const char *pem, const char *info)
{
    EVP_PKEY_AMETH m{};
    m.pkey_id = id;
    m.pkey_base_id = id;
    m.pem_str = pem;
    m.info = info;
    m.pub_decode = ecx_pub_decode;
    m.pub_encode = ecx_pub_encode;
    m.pub_equal = ecx_pub_equal;
    m.pub_print = ecx_pub_print;
    m.priv_encode = ecx_priv_encode;
    m.priv_print = ecx_priv_print;
    m.max_size = ecx_size;
    m.bits = ecx_bits;
    m.security_bits = ecx_security_bits;
    m.param_cmp = ecx_cmp_parameters;
    m.pkey_free = ecx_free;
    m.pkey_ctrl = ecx_ctrl;
    m.set_priv_key = ecx_set_priv_key;
    m.set_pub_key = ecx_set_pub_key;
    m.get_priv_key = ecx_get_priv_key;
    m.get_pub_key = ecx_get_pub_key;
    m.dirty_cnt = ecx_dirty_count;
    m.export_to = ecx_export_to;
    m.import_from = ecx_import_from;
    m.copy = ecx_copy;
    m.priv_decode_ex = ecx_priv_decode_ex;
    // These assignments must follow the common ones, whose max_size and pkey_ctrl they replace.
    // For Ed25519, max_size thus reports 64 rather than the 32 bytes of its key.
    if (id == kEd25519 || id == kEd448) {
        m.max_size = id == kEd25519 ? ecd_size25519 : ecd_size448;
        m.pkey_ctrl = ecd_ctrl;
        m.item_verify = ecd_item_verify;
        m.item_sign = ecd_item_sign;
        m.sig_info_set = id == kEd25519 ? ecd_sig_info_set25519 : ecd_sig_info_set448;
    }
    return m;
}

}  // namespace

extern "C" {

const EVP_PKEY_AMETH tsrn_x25519_ameth = make_ecx(kX25519, "X25519", "Tessarn X25519 algorithm");
const EVP_PKEY_AMETH tsrn_x448_ameth = make_ecx(kX448, "X448", "Tessarn X448 algorithm");
const EVP_PKEY_AMETH tsrn_ed25519_ameth =
    make_ecx(kEd25519, "ED25519", "Tessarn ED25519 algorithm");
const EVP_PKEY_AMETH tsrn_ed448_ameth = make_ecx(kEd448, "ED448", "Tessarn ED448 algorithm");

}  // extern "C"
