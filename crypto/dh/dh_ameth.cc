// The legacy key methods of DH (PKCS#3 domain parameters) and X9.42 DH
// keys: SubjectPublicKeyInfo, PKCS#8 and parameter codecs, comparison,
// printing, checks and transfer to and from parameter arrays. One set of
// routines serves both; they tell the forms apart by the key's record.
#include "crypto/dh.h"
#include "crypto/evp_pkey.h"
#include "crypto/legacy_ameth.h"
#include "tessarn/asn1.h"
#include "tessarn/bio.h"
#include "tessarn/bn.h"
#include "tessarn/dh.h"
#include "tessarn/dherr.h"
#include "tessarn/err.h"
#include "tessarn/ffc.h"
#include "tessarn/objects.h"
#include "tessarn/param_build.h"
#include "tessarn/params.h"
#include "tessarn/params_util.h"
#include "tessarn/x509.h"
#include "tessarn/x509_cert.h"

namespace {

// Connects DH objects to the generic key layer, through two method records built by make_dh at the
// end. Decoding and import build a complete DH first and then hand it to the EVP_PKEY, which owns
// it from then on; the other routines borrow it through dh_of. Where the PKCS#3 and X9.42 forms
// differ, is_dhx or the key type picks the variant. Routines that replace parameters also raise
// dirty_cnt, which dh_dirty_count reports to the key layer.
constexpr int kSelPrivate = 0x1, kSelPublic = 0x2, kSelDomain = 0x4, kSelOther = 0x80;

// The pointer is borrowed and must not be released by the caller. It is null for a null key and
// for a key without legacy data, so callers test one result for both.
DH *dh_of(const EVP_PKEY *pk)
{
    return pk != nullptr ? static_cast<DH *>(pk->legacy_data) : nullptr;
}

// Decides by the method record, not by the flags in the DH. A key without a record counts as
// PKCS#3.
bool is_dhx(const EVP_PKEY *pk)
{
    return pk->ameth != nullptr && pk->ameth->pkey_id == EVP_PKEY_DHX;
}

// Passing null as the target makes the decoder create a new DH, which the caller owns.
DH *params_decode(const EVP_PKEY *pk, const unsigned char **p, long len)
{
    return is_dhx(pk) ? DH_x942_params_from_der(nullptr, p, len)
                      : DH_params_from_der(nullptr, p, len);
}

// Gives a length, or zero or less on failure. Missing p or g fails in both forms, and X9.42 also
// requires q.
int params_encode(const EVP_PKEY *pk, const DH *dh, unsigned char **out)
{
    return is_dhx(pk) ? DH_x942_params_to_der(dh, out) : DH_params_to_der(dh, out);
}

// The domain parameters as a SEQUENCE string.
ASN1_STRING *params_string(const EVP_PKEY *pk, const DH *dh)
{
    // Starting from null asks the encoder to allocate the buffer itself.
    unsigned char *der = nullptr;
    int len = params_encode(pk, dh, &der);
    ASN1_STRING *str = len > 0 ? tsrn_legacy_der_string(der, len) : nullptr;
    if (str == nullptr)
        ERR_raise(ERR_LIB_DH, ERR_R_ASN1_LIB);
    return str;
}

// Takes over dh in every case: the key owns it on success and it is released on failure. Callers
// can therefore return the result directly, with no cleanup of their own.
bool install(EVP_PKEY *pk, DH *dh)
{
    if (!evp_pkey_attach_legacy(pk, pk->ameth->pkey_id, dh)) {
        DH_release(dh);
        return false;
    }
    return true;
}

// The parameters come from the algorithm identifier and the public value from the key bits, where
// it is a DER INTEGER. The key is attached only once both have been decoded, so a failure before
// that leaves pk as it was.
int dh_pub_decode(EVP_PKEY *pk, const void *pub)
{
    const unsigned char *p = nullptr;
    int pklen = 0;
    X509_ALGOR *palg = nullptr;
    if (!X509_PUBKEY_get0_param(nullptr, &p, &pklen, &palg, static_cast<const X509_PUBKEY *>(pub)))
        return 0;
    int ptype = 0;
    const void *pval = nullptr;
    X509_ALGOR_get0_fields(nullptr, &ptype, &pval, palg);
    // DH parameters must be present as a SEQUENCE; an absent or NULL parameter is refused before
    // pval is used as a string.
    if (ptype != V_ASN1_SEQUENCE) {
        ERR_raise(ERR_LIB_DH, DH_R_PARAMETER_ENCODING_ERROR);
        return 0;
    }
    const ASN1_STRING *pstr = static_cast<const ASN1_STRING *>(pval);
    // The decoder moves its cursor, so it gets a copy and the string keeps its own data pointer.
    const unsigned char *pm = pstr->data;
    DH *dh = params_decode(pk, &pm, pstr->length);
    if (dh == nullptr) {
        ERR_raise(ERR_LIB_DH, DH_R_DECODE_ERROR);
        return 0;
    }
    BIGNUM *pubkey =
        tsrn_legacy_der_int_to_bn(p, pklen, ERR_LIB_DH, DH_R_DECODE_ERROR, DH_R_BN_DECODE_ERROR);
    // Once DH_adopt_keys succeeds the number belongs to dh. Until then it is still ours, which is
    // why only this failure path releases both.
    if (pubkey == nullptr || !DH_adopt_keys(dh, pubkey, nullptr)) {
        BN_release(pubkey);
        DH_release(dh);
        return 0;
    }
    return install(pk, dh);
}

// Writes what dh_pub_decode reads: the parameters go into the algorithm identifier and the public
// value, as a DER INTEGER, into the key bits.
int dh_pub_encode(void *pub, const EVP_PKEY *pk)
{
    const DH *dh = dh_of(pk);
    if (dh == nullptr || dh->pub_key == nullptr) {
        ERR_raise(ERR_LIB_DH, DH_R_MISSING_PUBKEY);
        return 0;
    }
    ASN1_STRING *str = params_string(pk, dh);
    if (str == nullptr)
        return 0;
    unsigned char *penc = nullptr;
    int penclen = tsrn_legacy_bn_to_der_int(dh->pub_key, &penc);
    if (penclen <= 0) {
        ERR_raise(ERR_LIB_DH, ERR_R_ASN1_LIB);
        ASN1_STRING_free(str);
        return 0;
    }
    // On success the X509_PUBKEY takes over str and penc, so they are freed only when the call
    // fails.
    if (X509_PUBKEY_set0_param(static_cast<X509_PUBKEY *>(pub), OBJ_nid2obj(pk->ameth->pkey_id),
                               V_ASN1_SEQUENCE, str, penc, penclen))
        return 1;
    TSRN_free(penc);
    ASN1_STRING_free(str);
    return 0;
}

int dh_priv_decode(EVP_PKEY *pk, const void *p8)
{
    DH *dh = tsrn_dh_key_from_pkcs8(static_cast<const PKCS8_PRIV_KEY_INFO *>(p8), nullptr,
                                    nullptr);
    // The test for null comes first because install expects a real object.
    return dh != nullptr && install(pk, dh);
}

int dh_priv_encode(void *p8, const EVP_PKEY *pk)
{
    const DH *dh = dh_of(pk);
    if (dh == nullptr) {
        ERR_raise(ERR_LIB_DH, DH_R_BN_ERROR);
        return 0;
    }
    ASN1_STRING *params = params_string(pk, dh);
    if (params == nullptr)
        return 0;
    return tsrn_legacy_p8_set_int(p8, pk->ameth->pkey_id, params, dh->priv_key, ERR_LIB_DH,
                                  DH_R_BN_ERROR);
}

// A shared secret is a number below p, so the byte length of p is enough room for it.
int dh_size(const EVP_PKEY *pk)
{
    return DH_prime_bytes(dh_of(pk));
}

int dh_bits(const EVP_PKEY *pk)
{
    return DH_prime_bits(dh_of(pk));
}

int dh_security_bits(const EVP_PKEY *pk)
{
    return DH_strength_bits(dh_of(pk));
}

// Gives -2 when either key holds no DH, which keeps "cannot compare" apart from "different".
int dh_param_cmp(const EVP_PKEY *a, const EVP_PKEY *b)
{
    const DH *da = dh_of(a), *db = dh_of(b);
    if (da == nullptr || db == nullptr)
        return -2;
    // The last argument is true for PKCS#3, whose encoding has no q. Only the record of a is
    // consulted.
    return tsrn_ffc_params_equal(&da->params, &db->params, !is_dhx(a));
}

// Gives 1 for equal, 0 for different and -2 when a key or its public value is missing. Parameters
// are compared first, because the same public number under another p or g is a different key; in
// that case the answer is 0 even if a public value is missing.
int dh_pub_equal(const EVP_PKEY *a, const EVP_PKEY *b)
{
    const DH *da = dh_of(a), *db = dh_of(b);
    if (da == nullptr || db == nullptr)
        return -2;
    if (dh_param_cmp(a, b) != 1)
        return 0;
    if (da->pub_key == nullptr || db->pub_key == nullptr)
        return -2;
    return BN_compare(da->pub_key, db->pub_key) == 0 ? 1 : 0;
}

// A key with no DH at all counts as missing its parameters. A missing q does not count, since
// PKCS#3 parameters do not carry one.
int dh_missing_parameters(const EVP_PKEY *pk)
{
    const DH *dh = dh_of(pk);
    const BIGNUM *p = nullptr, *g = nullptr;
    if (dh != nullptr)
        DH_peek_domain(dh, &p, nullptr, &g);
    return dh == nullptr || p == nullptr || g == nullptr;
}

int dh_copy_parameters(EVP_PKEY *to, const EVP_PKEY *from)
{
    const DH *src = dh_of(from);
    if (src == nullptr)
        return 0;
    DH *dst = dh_of(to);
    // A target without a DH gets an empty one of the source's type and library context. After the
    // attach it belongs to the target, so a failed copy further down must not release it.
    if (dst == nullptr) {
        dst = tsrn_dh_create_in_libctx(src->libctx);
        if (dst == nullptr || !evp_pkey_attach_legacy(to, from->type, dst)) {
            DH_release(dst);
            return 0;
        }
    }
    if (!tsrn_ffc_params_copy_from(&dst->params, &src->params))
        return 0;
    // The private value length is part of the PKCS#3 form only; the X9.42 encoding has no field
    // for it.
    if (!is_dhx(from))
        dst->length = src->length;
    // Raises the count so that the change of parameters shows in dh_dirty_count.
    dst->dirty_cnt++;
    return 1;
}

// Raises no error of its own, because the decoders have already recorded one.
int dh_param_decode(EVP_PKEY *pk, const unsigned char **pder, int derlen)
{
    DH *dh = params_decode(pk, pder, derlen);
    if (dh == nullptr)
        return 0;
    dh->dirty_cnt++;
    return install(pk, dh);
}

int dh_param_encode(const EVP_PKEY *pk, unsigned char **pder)
{
    return params_encode(pk, dh_of(pk), pder);
}

// kind: 0 parameters, 1 public key, 2 private key.
int do_dh_print(BIO *bp, const EVP_PKEY *pk, int indent, int kind)
{
    const DH *dh = dh_of(pk);
    // priv and pub stay null for the kinds that do not show them, so the checks and prints below
    // can treat the kinds alike.
    const BIGNUM *priv = kind == 2 && dh != nullptr ? dh->priv_key : nullptr;
    const BIGNUM *pub = kind >= 1 && dh != nullptr ? dh->pub_key : nullptr;
    const BIGNUM *p = nullptr;
    if (dh != nullptr)
        DH_peek_domain(dh, &p, nullptr, nullptr);
    // A private key print needs the public value too: kind 2 requires both numbers, kind 1 only
    // the public one, and kind 0 just p.
    if (p == nullptr || (kind == 2 && priv == nullptr) || (kind >= 1 && pub == nullptr)) {
        ERR_raise(ERR_LIB_DH, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const char *ktype = kind == 2 ? "DH Private-Key" : kind == 1 ? "DH Public-Key" : "DH Parameters";
    bool ok = BIO_write_indent(bp, indent, 128)
              && BIO_printf(bp, "%s: (%d bit)\n", ktype, BN_bit_length(p)) > 0;
    // The fields stand four columns further in than the title line.
    indent += 4;
    ok = ok && ASN1_bn_print(bp, "private-key:", priv, nullptr, indent)
         && ASN1_bn_print(bp, "public-key:", pub, nullptr, indent)
         && tsrn_ffc_params_write_text(bp, &dh->params, indent);
    // A length of 0 means that none was set, and the line is left out.
    if (ok && dh->length != 0)
        ok = BIO_write_indent(bp, indent, 128)
             && BIO_printf(bp, "recommended-private-length: %d bits\n",
                           static_cast<int>(dh->length)) > 0;
    if (!ok) {
        ERR_raise(ERR_LIB_DH, ERR_R_BUF_LIB);
        return 0;
    }
    return 1;
}

int dh_param_print(BIO *bp, const EVP_PKEY *pk, int indent, void *)
{
    return do_dh_print(bp, pk, indent, 0);
}

int dh_pub_print(BIO *bp, const EVP_PKEY *pk, int indent, void *)
{
    return do_dh_print(bp, pk, indent, 1);
}

int dh_priv_print(BIO *bp, const EVP_PKEY *pk, int indent, void *)
{
    return do_dh_print(bp, pk, indent, 2);
}

// The pointer in pk is not cleared, so the caller must not reach the DH through this key
// afterwards.
void dh_free(EVP_PKEY *pk)
{
    DH_release(dh_of(pk));
}

// Gives -2 for an operation it does not know, as distinct from 0 for one that failed.
int dh_pkey_ctrl(EVP_PKEY *pk, int op, long arg1, void *arg2)
{
    DH *dh = dh_of(pk);
    switch (op) {
    case TSRN_AMETH_CTRL_SET1_TLS_ENCPT:
        // Only a key held in legacy form takes a public value this way.
        if (pk->type == 0 || pk->keymgmt != nullptr || dh == nullptr || arg1 <= 0)
            return 0;
        // arg2 holds the encoded public value and arg1 its length. Lengths of zero or less were
        // refused above, because a negative one would turn into a huge size_t.
        return tsrn_dh_buf2key(dh, static_cast<const unsigned char *>(arg2),
                               static_cast<size_t>(arg1));
    case TSRN_AMETH_CTRL_GET1_TLS_ENCPT:
        if (dh == nullptr)
            return 0;
        // Here arg2 is the address of the caller's buffer pointer, and the length is the result.
        return static_cast<int>(tsrn_dh_key2buf(dh, static_cast<unsigned char **>(arg2), 0, 1));
    default:
        return -2;
    }
}

// The X9.42 record answers every operation as unsupported, including the two TLS ones that
// dh_pkey_ctrl handles.
int dhx_pkey_ctrl(EVP_PKEY *, int, long, void *)
{
    return -2;
}

// The public value is checked against the key's own parameters, so its absence is reported before
// the check is tried.
int dh_pkey_public_check(const EVP_PKEY *pk)
{
    const DH *dh = dh_of(pk);
    if (dh == nullptr || dh->pub_key == nullptr) {
        ERR_raise(ERR_LIB_DH, DH_R_MISSING_PUBKEY);
        return 0;
    }
    return DH_check_pub_key_ex(dh, dh->pub_key);
}

int dh_pkey_param_check(const EVP_PKEY *pk)
{
    return DH_check_ex(dh_of(pk));
}

size_t dh_dirty_count(const EVP_PKEY *pk)
{
    const DH *dh = dh_of(pk);
    return dh != nullptr ? static_cast<size_t>(dh->dirty_cnt) : 0;
}

// Turns the key into a parameter array and passes it to importer. p and g are required; q, the
// private length and both key values are added only if present.
int dh_export_to(const EVP_PKEY *pk, void *to_keydata, tsrn_legacy_import_fn *importer,
                 TSRN_LIB_CTX *, const char *)
{
    const DH *dh = dh_of(pk);
    const BIGNUM *p = nullptr, *q = nullptr, *g = nullptr;
    if (dh != nullptr)
        DH_peek_domain(dh, &p, &q, &g);
    if (p == nullptr || g == nullptr)
        return 0;
    TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
    if (bld == nullptr)
        return 0;
    // Collects a bit for each kind of data pushed, so the importer is told exactly what the array
    // holds. A public key without a private length gives 0x4 | 0x2 = 0x6; a full key with a length
    // gives 0x87.
    int selection = kSelDomain;
    bool ok = TSRN_PARAM_BLD_push_BN(bld, "p", p) && TSRN_PARAM_BLD_push_BN(bld, "g", g)
              && (q == nullptr || TSRN_PARAM_BLD_push_BN(bld, "q", q));
    if (ok && dh->length >= 1) {
        ok = TSRN_PARAM_BLD_push_long(bld, "priv_len", dh->length);
        selection |= kSelOther;
    }
    if (ok && dh->pub_key != nullptr) {
        ok = TSRN_PARAM_BLD_push_BN(bld, "pub", dh->pub_key);
        selection |= kSelPublic;
    }
    if (ok && dh->priv_key != nullptr) {
        ok = TSRN_PARAM_BLD_push_BN(bld, "priv", dh->priv_key);
        selection |= kSelPrivate;
    }
    // After a failed push the selection may name data that is not there, so the export is skipped.
    // The builder is freed either way, and only after the export has used it.
    const int rv = ok ? tsrn_legacy_export_built(bld, importer, to_keydata, selection) : 0;
    TSRN_PARAM_BLD_free(bld);
    return rv;
}

// Builds a DH from a parameter array and attaches it to the key of the context vpctx. The type
// argument sets both the form flag in the DH and the type of the key, so the two agree.
int dh_import_as(const TSRN_PARAM params[], void *vpctx, int type)
{
    EVP_PKEY_CTX *pctx = static_cast<EVP_PKEY_CTX *>(vpctx);
    EVP_PKEY *pkey = EVP_PKEY_CTX_get0_pkey(pctx);
    if (pkey == nullptr)
        return 0;
    DH *dh = tsrn_dh_create_in_libctx(pctx->libctx);
    if (dh == nullptr) {
        ERR_raise(ERR_LIB_DH, ERR_R_DH_LIB);
        return 0;
    }
    // The type bits are cleared first so that only one form can be set; a PKCS#3 key keeps them
    // cleared.
    DH_remove_flags(dh, DH_FLAG_TYPE_MASK);
    if (type == EVP_PKEY_DHX)
        DH_add_flags(dh, DH_FLAG_TYPE_DHX);
    // The attach comes last, so the key is touched only after domain and key values have both been
    // read. If any of the three fails, dh is still ours to release.
    if (!tsrn_dh_domain_from_params(dh, params) || !tsrn_dh_key_from_params(dh, params, 1)
        || !evp_pkey_attach_legacy(pkey, type, dh)) {
        DH_release(dh);
        return 0;
    }
    return 1;
}

// The import slot passes no key type, so each record gets a small wrapper that supplies its own.
int dh_import_from(const TSRN_PARAM params[], void *vpctx)
{
    return dh_import_as(params, vpctx, EVP_PKEY_DH);
}

int dhx_import_from(const TSRN_PARAM params[], void *vpctx)
{
    return dh_import_as(params, vpctx, EVP_PKEY_DHX);
}

int dh_copy(EVP_PKEY *to, EVP_PKEY *from)
{
    const DH *src = dh_of(from);
    // With no DH to duplicate, only the type is carried over.
    if (src == nullptr)
        return EVP_PKEY_set_type_by_nid(to, from->type);
    // 0x87 is the four selection bits together (0x1, 0x2, 0x4 and 0x80): private, public, domain
    // and other data.
    DH *dup = tsrn_dh_clone_selected(src, 0x87);
    if (dup == nullptr)
        return 0;
    if (!evp_pkey_attach_legacy(to, from->type, dup)) {
        DH_release(dup);
        return 0;
    }
    return 1;
}

// Fills both records from one list, so a routine added here serves both forms. They differ only in
// id, strings, control routine and import routine.
constexpr EVP_PKEY_AMETH make_dh(int id, const char *pem, const char *info)
{
    // Value initialisation leaves the slots not set below null or zero.
    EVP_PKEY_AMETH m{};
    m.pkey_id = id;
    m.pkey_base_id = id;
    m.pem_str = pem;
    m.info = info;
    m.pub_decode = dh_pub_decode;
    m.pub_encode = dh_pub_encode;
    m.pub_equal = dh_pub_equal;
    m.pub_print = dh_pub_print;
    m.priv_decode = dh_priv_decode;
    m.priv_encode = dh_priv_encode;
    m.priv_print = dh_priv_print;
    m.max_size = dh_size;
    m.bits = dh_bits;
    m.security_bits = dh_security_bits;
    m.param_decode = dh_param_decode;
    m.param_encode = dh_param_encode;
    m.param_missing = dh_missing_parameters;
    m.param_copy = dh_copy_parameters;
    m.param_cmp = dh_param_cmp;
    m.param_print = dh_param_print;
    m.pkey_free = dh_free;
    m.pkey_ctrl = id == EVP_PKEY_DHX ? dhx_pkey_ctrl : dh_pkey_ctrl;
    m.pkey_public_check = dh_pkey_public_check;
    m.pkey_param_check = dh_pkey_param_check;
    m.dirty_cnt = dh_dirty_count;
    m.export_to = dh_export_to;
    m.import_from = id == EVP_PKEY_DHX ? dhx_import_from : dh_import_from;
    m.copy = dh_copy;
    return m;
}

}  // namespace

extern "C" {

// make_dh refers to the routines above by address, so each must keep the signature of its slot.
const EVP_PKEY_AMETH tsrn_dh_ameth = make_dh(EVP_PKEY_DH, "DH", "Tessarn PKCS#3 DH method");
const EVP_PKEY_AMETH tsrn_dhx_ameth = make_dh(EVP_PKEY_DHX, "X9.42 DH", "Tessarn X9.42 DH method");

}  // extern "C"
