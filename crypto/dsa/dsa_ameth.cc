// The legacy key method of DSA keys: SubjectPublicKeyInfo (with or without
// Dss-Parms), PKCS#8, DSAPrivateKey and parameter codecs, comparison,
// printing and transfer to and from parameter arrays.
#include "crypto/dsa.h"
#include "crypto/evp_pkey.h"
#include "crypto/legacy_ameth.h"
#include "tessarn/asn1.h"
#include "tessarn/bio.h"
#include "tessarn/bn.h"
#include "tessarn/dsa.h"
#include "tessarn/dsaerr.h"
#include "tessarn/err.h"
#include "tessarn/ffc.h"
#include "tessarn/objects.h"
#include "tessarn/param_build.h"
#include "tessarn/params.h"
#include "tessarn/params_util.h"
#include "tessarn/x509.h"
#include "tessarn/x509_cert.h"

namespace {

// Connects DSA keys to the generic EVP_PKEY layer through a table of callbacks, filled in at the
// end. Decoders, the parameter-array import and the copy build a separate DSA key first and attach
// it to the EVP_PKEY as the last step, so a failed parse leaves the EVP_PKEY untouched. Encoders,
// printers and comparisons fetch the attached key back and read it in place. The export packs the
// numbers into a parameter array with a selection mask naming what it holds. Code that changes a
// key directly raises dirty_cnt, which the table also exposes.
constexpr int kSelPrivate = 0x1, kSelPublic = 0x2, kSelDomain = 0x4;

// Returns null both for a null EVP_PKEY and for one without a key attached, so callers that read
// fields have one case to test. The result is borrowed.
DSA *dsa_of(const EVP_PKEY *pk)
{
    return pk != nullptr ? static_cast<DSA *>(pk->legacy_data) : nullptr;
}

// The pointers start out null, so a missing key gives the same answer as incomplete parameters.
bool has_pqg(const DSA *dsa)
{
    const BIGNUM *p = nullptr, *q = nullptr, *g = nullptr;
    if (dsa != nullptr)
        DSA_peek_domain(dsa, &p, &q, &g);
    return p != nullptr && q != nullptr && g != nullptr;
}

// Consumes dsa either way: on success the EVP_PKEY owns it, on failure it is released here.
// Callers can return the result directly and must not release the key again.
bool install(EVP_PKEY *pk, DSA *dsa)
{
    if (!evp_pkey_attach_legacy(pk, EVP_PKEY_DSA, dsa)) {
        DSA_release(dsa);
        return false;
    }
    return true;
}

ASN1_STRING *params_string(const DSA *dsa)
{
    unsigned char *der = nullptr;
    int len = DSA_params_to_der(dsa, &der);
    // DSA_params_to_der gives -1 when p, q or g is missing, so a length that is not positive ends
    // in the same error as a failed string allocation.
    ASN1_STRING *str = len > 0 ? tsrn_legacy_der_string(der, len) : nullptr;
    if (str == nullptr)
        ERR_raise(ERR_LIB_DSA, ERR_R_ASN1_LIB);
    return str;
}

int dsa_pub_decode(EVP_PKEY *pk, const void *pub)
{
    const unsigned char *p = nullptr;
    int pklen = 0;
    X509_ALGOR *palg = nullptr;
    if (!X509_PUBKEY_get0_param(nullptr, &p, &pklen, &palg, static_cast<const X509_PUBKEY *>(pub)))
        return 0;
    int ptype = 0;
    const void *pval = nullptr;
    X509_ALGOR_get0_fields(nullptr, &ptype, &pval, palg);
    DSA *dsa = nullptr;
    // The algorithm's parameter field decides how the key starts out: a SEQUENCE holds p, q and g,
    // while NULL or an absent field gives an empty key that gets only its public number here.
    if (ptype == V_ASN1_SEQUENCE) {
        const ASN1_STRING *pstr = static_cast<const ASN1_STRING *>(pval);
        const unsigned char *pm = pstr->data;
        dsa = DSA_params_from_der(nullptr, &pm, pstr->length);
        if (dsa == nullptr) {
            ERR_raise(ERR_LIB_DSA, DSA_R_DECODE_ERROR);
            return 0;
        }
    } else if (ptype == V_ASN1_NULL || ptype == V_ASN1_UNDEF) {
        // The key is accepted without its group; dsa_missing_parameters will report it until
        // dsa_copy_parameters supplies p, q and g from another key.
        dsa = DSA_create();
        if (dsa == nullptr) {
            ERR_raise(ERR_LIB_DSA, ERR_R_DSA_LIB);
            return 0;
        }
    } else {
        ERR_raise(ERR_LIB_DSA, DSA_R_PARAMETER_ENCODING_ERROR);
        return 0;
    }
    // The key bits of a DSA SubjectPublicKeyInfo are themselves a DER INTEGER, the public number
    // y.
    BIGNUM *pubkey = tsrn_legacy_der_int_to_bn(p, pklen, ERR_LIB_DSA, DSA_R_DECODE_ERROR,
                                               DSA_R_BN_DECODE_ERROR);
    // Until it is adopted the number belongs to this function, so both objects are released here.
    // After adoption the DSA key owns it, and install takes care of the key.
    if (pubkey == nullptr || !DSA_adopt_keys(dsa, pubkey, nullptr)) {
        BN_release(pubkey);
        DSA_release(dsa);
        return 0;
    }
    dsa->dirty_cnt++;
    return install(pk, dsa);
}

int dsa_pub_encode(void *pub, const EVP_PKEY *pk)
{
    const DSA *dsa = dsa_of(pk);
    // Only the public number is required here; missing p, q or g just means that the encoding
    // leaves the parameters out.
    if (dsa == nullptr || dsa->pub_key == nullptr) {
        ERR_raise(ERR_LIB_DSA, DSA_R_MISSING_PARAMETERS);
        return 0;
    }
    ASN1_STRING *str = nullptr;
    int ptype = V_ASN1_UNDEF;
    // Parameters are written only if the EVP_PKEY asks for them and all three are present.
    // Otherwise ptype stays V_ASN1_UNDEF and str null, which leaves the field out, the form that
    // dsa_pub_decode reads back as a key without parameters.
    if (pk->save_parameters && has_pqg(dsa)) {
        if ((str = params_string(dsa)) == nullptr)
            return 0;
        ptype = V_ASN1_SEQUENCE;
    }
    unsigned char *penc = nullptr;
    int penclen = tsrn_legacy_bn_to_der_int(dsa->pub_key, &penc);
    if (penclen <= 0) {
        ERR_raise(ERR_LIB_DSA, ERR_R_ASN1_LIB);
        ASN1_STRING_free(str);
        return 0;
    }
    // On success the X509_PUBKEY owns both str and penc; only on failure are they still ours to
    // free.
    if (X509_PUBKEY_set0_param(static_cast<X509_PUBKEY *>(pub), OBJ_nid2obj(EVP_PKEY_DSA), ptype,
                               str, penc, penclen))
        return 1;
    TSRN_free(penc);
    ASN1_STRING_free(str);
    return 0;
}

int dsa_priv_decode(EVP_PKEY *pk, const void *p8)
{
    DSA *dsa = tsrn_dsa_key_from_pkcs8(static_cast<const PKCS8_PRIV_KEY_INFO *>(p8), nullptr,
                                      nullptr);
    // The PKCS#8 reader computes the public number as well, so the installed key has both halves.
    return dsa != nullptr && install(pk, dsa);
}

int dsa_priv_encode(void *p8, const EVP_PKEY *pk)
{
    const DSA *dsa = dsa_of(pk);
    if (dsa == nullptr || dsa->priv_key == nullptr) {
        ERR_raise(ERR_LIB_DSA, DSA_R_MISSING_PARAMETERS);
        return 0;
    }
    // Unlike the public encoding, PKCS#8 always carries the parameters here, so a key without p, q
    // and g cannot be encoded.
    ASN1_STRING *params = params_string(dsa);
    if (params == nullptr)
        return 0;
    return tsrn_legacy_p8_set_int(p8, EVP_PKEY_DSA, params, dsa->priv_key, ERR_LIB_DSA,
                                  DSA_R_BN_ERROR);
}

int dsa_size(const EVP_PKEY *pk)
{
    return DSA_max_signature_bytes(dsa_of(pk));
}

int dsa_bits(const EVP_PKEY *pk)
{
    return DSA_prime_bits(dsa_of(pk));
}

int dsa_security_bits(const EVP_PKEY *pk)
{
    return DSA_strength_bits(dsa_of(pk));
}

int dsa_missing_parameters(const EVP_PKEY *pk)
{
    return !has_pqg(dsa_of(pk));
}

// Copies p, q and g into the key already attached to the target, or into a new one attached for
// the purpose. Key numbers in an existing target stay as they are.
int dsa_copy_parameters(EVP_PKEY *to, const EVP_PKEY *from)
{
    const DSA *src = dsa_of(from);
    if (src == nullptr)
        return 0;
    DSA *dst = dsa_of(to);
    if (dst == nullptr) {
        dst = tsrn_dsa_create_in_libctx(src->libctx);
        // Once attached, dst belongs to the target, so it is released here only when the attach
        // did not succeed. A later failure of the parameter copy leaves the empty key attached.
        if (dst == nullptr || !evp_pkey_attach_legacy(to, from->type, dst)) {
            DSA_release(dst);
            return 0;
        }
    }
    if (!tsrn_ffc_params_copy_from(&dst->params, &src->params))
        return 0;
    // The copy writes straight into the structure and bypasses the setters, so the change has to
    // be counted by hand.
    dst->dirty_cnt++;
    return 1;
}

int dsa_param_cmp(const EVP_PKEY *a, const EVP_PKEY *b)
{
    const DSA *da = dsa_of(a), *db = dsa_of(b);
    // -2 means that no comparison was possible, as distinct from an unequal result.
    if (da == nullptr || db == nullptr)
        return -2;
    return tsrn_ffc_params_equal(&da->params, &db->params, 1);
}

int dsa_pub_equal(const EVP_PKEY *a, const EVP_PKEY *b)
{
    const DSA *da = dsa_of(a), *db = dsa_of(b);
    if (da == nullptr || db == nullptr || da->pub_key == nullptr || db->pub_key == nullptr)
        return -2;
    // Turns the three-way result into 1 for equal and 0 for different. Only the public numbers are
    // compared; the parameters are the business of dsa_param_cmp.
    return BN_compare(da->pub_key, db->pub_key) == 0 ? 1 : 0;
}

// kind: 0 parameters, 1 public key, 2 private key.
int do_dsa_print(BIO *bp, const EVP_PKEY *pk, int off, int kind)
{
    const DSA *dsa = dsa_of(pk);
    if (dsa == nullptr) {
        ERR_raise(ERR_LIB_DSA, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const BIGNUM *p = nullptr;
    DSA_peek_domain(dsa, &p, nullptr, nullptr);
    const int bits = p != nullptr ? BN_bit_length(p) : 0;
    // Numbers outside the requested kind are set to null before printing, so a public or parameter
    // print never passes on the private number.
    const BIGNUM *priv = kind == 2 ? dsa->priv_key : nullptr;
    const BIGNUM *pub = kind >= 1 ? dsa->pub_key : nullptr;
    // The heading follows what is there and not only what was asked for: a private print of a key
    // without a private number says Public-Key, and so does a parameter print. The size is that of
    // p, or 0 when p is absent.
    if (priv != nullptr) {
        if (!BIO_write_indent(bp, off, 128) || BIO_printf(bp, "%s: (%d bit)\n", "Private-Key", bits) <= 0)
            return 0;
    } else if (BIO_printf(bp, "Public-Key: (%d bit)\n", bits) <= 0) {
        return 0;
    }
    return ASN1_bn_print(bp, "priv:", priv, nullptr, off)
           && ASN1_bn_print(bp, "pub: ", pub, nullptr, off)
           && tsrn_ffc_params_write_text(bp, &dsa->params, off);
}

int dsa_param_print(BIO *bp, const EVP_PKEY *pk, int indent, void *)
{
    return do_dsa_print(bp, pk, indent, 0);
}

int dsa_pub_print(BIO *bp, const EVP_PKEY *pk, int indent, void *)
{
    return do_dsa_print(bp, pk, indent, 1);
}

int dsa_priv_print(BIO *bp, const EVP_PKEY *pk, int indent, void *)
{
    return do_dsa_print(bp, pk, indent, 2);
}

int dsa_param_decode(EVP_PKEY *pk, const unsigned char **pder, int derlen)
{
    // Reads from *pder, the caller's own cursor, in contrast to the SubjectPublicKeyInfo decoder,
    // which works on a local copy of the pointer.
    DSA *dsa = DSA_params_from_der(nullptr, pder, derlen);
    if (dsa == nullptr)
        return 0;
    dsa->dirty_cnt++;
    return install(pk, dsa);
}

int dsa_param_encode(const EVP_PKEY *pk, unsigned char **pder)
{
    // Without a key, or with one of p, q and g missing, the encoder returns -1.
    return DSA_params_to_der(dsa_of(pk), pder);
}

int dsa_sig_print(BIO *bp, const void *, const ASN1_STRING *sig, int indent, void *)
{
    if (sig == nullptr)
        return BIO_puts(bp, "\n") > 0;
    const unsigned char *p = sig->data;
    DSA_SIGNATURE *dsa_sig = DSA_SIGNATURE_from_der(nullptr, &p, sig->length);
    // A signature that parses as DER is shown as r and s. One that does not is no error: it falls
    // through to the plain dump of its bytes below.
    if (dsa_sig != nullptr) {
        const BIGNUM *r = nullptr, *s = nullptr;
        // r and s are borrowed from dsa_sig, so it can be released only after both have been
        // printed.
        DSA_SIGNATURE_peek(dsa_sig, &r, &s);
        int rv = BIO_write(bp, "\n", 1) == 1 && ASN1_bn_print(bp, "r:   ", r, nullptr, indent)
                 && ASN1_bn_print(bp, "s:   ", s, nullptr, indent);
        DSA_SIGNATURE_release(dsa_sig);
        return rv;
    }
    if (BIO_puts(bp, "\n") <= 0)
        return 0;
    return X509_print_signature_value(bp, sig, indent);
}

void dsa_free(EVP_PKEY *pk)
{
    DSA_release(dsa_of(pk));
}

int dsa_pkey_ctrl(EVP_PKEY *, int op, long, void *arg2)
{
    // Only the default-digest query is answered; -2 marks every other operation as unsupported.
    if (op != TSRN_AMETH_CTRL_DEFAULT_MD_NID)
        return -2;
    *static_cast<int *>(arg2) = 672;
    return 1;
}

// Reads the DSAPrivateKey form, which holds the parameters and both key numbers in one SEQUENCE,
// so nothing has to be derived as it is for PKCS#8.
int old_dsa_priv_decode(EVP_PKEY *pk, const unsigned char **pder, int derlen)
{
    DSA *dsa = DSA_private_key_from_der(nullptr, pder, derlen);
    if (dsa == nullptr) {
        ERR_raise(ERR_LIB_DSA, ERR_R_DSA_LIB);
        return 0;
    }
    dsa->dirty_cnt++;
    return install(pk, dsa);
}

int old_dsa_priv_encode(const EVP_PKEY *pk, unsigned char **pder)
{
    return DSA_private_key_to_der(dsa_of(pk), pder);
}

// Lets a caller compare this count with one saved earlier to see whether the key has changed
// since. No key counts as 0.
size_t dsa_dirty_count(const EVP_PKEY *pk)
{
    const DSA *dsa = dsa_of(pk);
    return dsa != nullptr ? static_cast<size_t>(dsa->dirty_cnt) : 0;
}

int dsa_export_to(const EVP_PKEY *pk, void *to_keydata, tsrn_legacy_import_fn *importer,
                  TSRN_LIB_CTX *, const char *)
{
    const DSA *dsa = dsa_of(pk);
    const BIGNUM *p = nullptr, *q = nullptr, *g = nullptr;
    if (dsa != nullptr)
        DSA_peek_domain(dsa, &p, &q, &g);
    // Key numbers cannot be used without their group, so incomplete parameters stop the export
    // before anything is built. This also rules out a null dsa for the accesses below.
    if (p == nullptr || q == nullptr || g == nullptr)
        return 0;
    TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
    if (bld == nullptr)
        return 0;
    // The mask grows with each number that is pushed: parameters alone give 0x4, with a public key
    // 0x6, and with both key numbers 0x7.
    int selection = kSelDomain;
    bool ok = TSRN_PARAM_BLD_push_BN(bld, "p", p) && TSRN_PARAM_BLD_push_BN(bld, "q", q)
              && TSRN_PARAM_BLD_push_BN(bld, "g", g);
    if (ok && dsa->pub_key != nullptr) {
        ok = TSRN_PARAM_BLD_push_BN(bld, "pub", dsa->pub_key);
        selection |= kSelPublic;
    }
    if (ok && dsa->priv_key != nullptr) {
        ok = TSRN_PARAM_BLD_push_BN(bld, "priv", dsa->priv_key);
        selection |= kSelPrivate;
    }
    // The importer is reached only if every push succeeded; the builder is freed on either path.
    const int rv = ok ? tsrn_legacy_export_built(bld, importer, to_keydata, selection) : 0;
    TSRN_PARAM_BLD_free(bld);
    return rv;
}

int dsa_import_from(const TSRN_PARAM params[], void *vpctx)
{
    EVP_PKEY_CTX *pctx = static_cast<EVP_PKEY_CTX *>(vpctx);
    EVP_PKEY *pkey = EVP_PKEY_CTX_get0_pkey(pctx);
    if (pkey == nullptr)
        return 0;
    // The new key belongs to the library context of the EVP_PKEY_CTX that asked for the import.
    DSA *dsa = tsrn_dsa_create_in_libctx(pctx->libctx);
    if (dsa == nullptr) {
        ERR_raise(ERR_LIB_DSA, ERR_R_DSA_LIB);
        return 0;
    }
    // The domain is read first and must succeed. Key numbers are optional: an array with neither
    // "pub" nor "priv" still gives a key that holds only parameters.
    if (!tsrn_dsa_domain_from_params(dsa, params) || !tsrn_dsa_key_from_params(dsa, params, 1)) {
        DSA_release(dsa);
        return 0;
    }
    return install(pkey, dsa);
}

int dsa_copy(EVP_PKEY *to, EVP_PKEY *from)
{
    const DSA *src = dsa_of(from);
    // A source with no key attached still passes on its type, so the copy becomes an empty key of
    // the same kind.
    if (src == nullptr)
        return EVP_PKEY_set_type_by_nid(to, from->type);
    DSA *dup = tsrn_dsa_clone_selected(src, 0x87);
    return dup != nullptr && install(to, dup);
}

// Starts from a zeroed method, so a callback not assigned here stays null. Being constexpr, it
// lets the table be built at compile time, with no dependence on the order in which static objects
// are initialised.
constexpr EVP_PKEY_AMETH make_dsa()
{
    EVP_PKEY_AMETH m{};
    m.pkey_id = EVP_PKEY_DSA;
    m.pkey_base_id = EVP_PKEY_DSA;
    m.pem_str = "DSA";
    m.info = "Tessarn DSA method";
    m.pub_decode = dsa_pub_decode;
    m.pub_encode = dsa_pub_encode;
    m.pub_equal = dsa_pub_equal;
    m.pub_print = dsa_pub_print;
    m.priv_decode = dsa_priv_decode;
    m.priv_encode = dsa_priv_encode;
    m.priv_print = dsa_priv_print;
    m.max_size = dsa_size;
    m.bits = dsa_bits;
    m.security_bits = dsa_security_bits;
    m.param_decode = dsa_param_decode;
    m.param_encode = dsa_param_encode;
    m.param_missing = dsa_missing_parameters;
    m.param_copy = dsa_copy_parameters;
    m.param_cmp = dsa_param_cmp;
    m.param_print = dsa_param_print;
    m.sig_print = dsa_sig_print;
    m.pkey_free = dsa_free;
    m.pkey_ctrl = dsa_pkey_ctrl;
    m.old_priv_decode = old_dsa_priv_decode;
    m.old_priv_encode = old_dsa_priv_encode;
    m.dirty_cnt = dsa_dirty_count;
    m.export_to = dsa_export_to;
    m.import_from = dsa_import_from;
    m.copy = dsa_copy;
    return m;
}

}  // namespace

extern "C" {

const EVP_PKEY_AMETH tsrn_dsa_ameth = make_dsa();

}  // extern "C"
