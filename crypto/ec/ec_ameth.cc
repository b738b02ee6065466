// The legacy key method of EC keys (SM2 keys share it): SubjectPublicKeyInfo,
// PKCS#8, ECPrivateKey and ECParameters codecs, comparison, checks,
// printing and transfer to and from parameter arrays; and the text printer
// of EC domain parameters.
#include <string.h>

#include "crypto/ec.h"
#include "crypto/ec_asn1.h"
#include "crypto/evp_pkey.h"
#include "crypto/legacy_ameth.h"
#include "tessarn/asn1.h"
#include "tessarn/bio.h"
#include "tessarn/bn.h"
#include "tessarn/crypto.h"
#include "tessarn/ec.h"
#include "tessarn/ecdsa.h"
#include "tessarn/ecerr.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/param_build.h"
#include "tessarn/params.h"
#include "tessarn/params_util.h"
#include "tessarn/x509.h"
#include "tessarn/x509_cert.h"
#include "tessarn/core_names.h"

namespace {

// kSm2 is a key type and kSm2Curve a curve name; they happen to be the same number, but each use
// below means one or the other.
constexpr int kEc = 408, kSm2 = 1172, kSm2Curve = 1172;

// Returns a borrowed pointer, null for a null key or one without legacy data. The cast is valid
// only for keys whose legacy data is an EC_KEY.
EC_KEY *ec_of(const EVP_PKEY *pk)
{
    return pk != nullptr ? static_cast<EC_KEY *>(pk->legacy_data) : nullptr;
}

// Installs the key as EC, or as SM2 when it is on the SM2 curve.
bool install(EVP_PKEY *pk, EC_KEY *ec)
{
    // Takes over ec in both outcomes: on success pk holds it, on failure it is freed here. Callers
    // must not touch ec afterwards. A key without a group is installed as plain EC.
    const EC_GROUP *group = EC_KEY_get0_group(ec);
    const int type = group != nullptr && EC_GROUP_get_curve_name(group) == kSm2Curve ? kSm2 : kEc;
    if (!evp_pkey_attach_legacy(pk, type, ec)) {
        EC_KEY_free(ec);
        return false;
    }
    return true;
}

// The algorithm parameters of a key: the curve's OID for a named curve,
// else explicit ECParameters.
bool param2type(int *pptype, void **ppval, const EC_KEY *ec)
{
    // On success *ppval is either a borrowed object identifier or a string owned by the caller,
    // and *pptype tells which. free_param relies on that distinction.
    const EC_GROUP *group = ec != nullptr ? EC_KEY_get0_group(ec) : nullptr;
    if (group == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_MISSING_PARAMETERS);
        return false;
    }
    int nid = 0;
    // A curve flagged as named but without a known name falls through to the explicit form.
    if (EC_GROUP_get_asn1_flag(group) != 0 && (nid = EC_GROUP_get_curve_name(group)) != 0) {
        ASN1_OBJECT *obj = OBJ_nid2obj(nid);
        // An object of length 0 has no encoded identifier, so writing it would give parameters
        // that nobody could read back.
        if (obj == nullptr || obj->length == 0) {
            ERR_raise(ERR_LIB_EC, EC_R_MISSING_OID);
            return false;
        }
        *ppval = obj;
        *pptype = V_ASN1_OBJECT;
        return true;
    }
    unsigned char *der = nullptr;
    int len = i2d_ECParameters(ec, &der);
    ASN1_STRING *str = len > 0 ? tsrn_legacy_der_string(der, len) : nullptr;
    if (str == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        return false;
    }
    *ppval = str;
    *pptype = V_ASN1_SEQUENCE;
    return true;
}

// Only the explicit form was allocated for the caller. The named form points at an object from the
// identifier table and must be left alone.
void free_param(int ptype, void *pval)
{
    if (ptype == V_ASN1_SEQUENCE)
        ASN1_STRING_free(static_cast<ASN1_STRING *>(pval));
}

// The bytes and the algorithm are borrowed from pub, while the new key belongs to this function
// until install takes it.
int eckey_pub_decode(EVP_PKEY *pk, const void *vpub)
{
    const X509_PUBKEY *pub = static_cast<const X509_PUBKEY *>(vpub);
    const unsigned char *p = nullptr;
    int pklen = 0;
    X509_ALGOR *palg = nullptr;
    TSRN_LIB_CTX *libctx = nullptr;
    const char *propq = nullptr;
    if (!X509_PUBKEY_get0_param(nullptr, &p, &pklen, &palg, pub)
        || !tsrn_x509_PUBKEY_get0_libctx(&libctx, &propq, pub))
        return 0;
    // The curve comes from the algorithm identifier and must be known first, because the point's
    // octets cannot be decoded without its group.
    EC_KEY *ec = tsrn_ec_key_param_from_x509_algor(palg, libctx, propq);
    if (ec == nullptr)
        return 0;
    if (o2i_ECPublicKey(&ec, &p, pklen) == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_DECODE_ERROR);
        EC_KEY_free(ec);
        return 0;
    }
    return install(pk, ec);
}

int eckey_pub_encode(void *pub, const EVP_PKEY *pk)
{
    const EC_KEY *ec = ec_of(pk);
    int ptype = 0;
    void *pval = nullptr;
    if (!param2type(&ptype, &pval, ec)) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        return 0;
    }
    // The first call measures, the second writes. The writer advances its pointer, so p is a
    // throwaway copy and penc keeps the start of the buffer for the hand-over and for freeing.
    int penclen = i2o_ECPublicKey(ec, nullptr);
    unsigned char *penc = penclen > 0
                              ? static_cast<unsigned char *>(TSRN_malloc(static_cast<size_t>(penclen)))
                              : nullptr;
    unsigned char *p = penc;
    if (penc == nullptr || i2o_ECPublicKey(ec, &p) != penclen) {
        TSRN_free(penc);
        free_param(ptype, pval);
        return 0;
    }
    // The algorithm is kEc for SM2 keys too; the curve in the parameters tells them apart, and
    // install uses it on decoding. Success passes penc and pval to pub, so they are freed here
    // only on failure.
    if (X509_PUBKEY_set0_param(static_cast<X509_PUBKEY *>(pub), OBJ_nid2obj(kEc), ptype, pval,
                               penc, penclen))
        return 1;
    TSRN_free(penc);
    free_param(ptype, pval);
    return 0;
}

// Turns the comparison result around: EC_POINT_cmp gives 0 for equal, this gives 1. A missing
// group or point, or a failed comparison, gives -2 and so stays distinct from 0 for different
// keys. The group is taken from b.
int eckey_pub_equal(const EVP_PKEY *a, const EVP_PKEY *b)
{
    const EC_KEY *ka = ec_of(a), *kb = ec_of(b);
    const EC_GROUP *group = kb != nullptr ? EC_KEY_get0_group(kb) : nullptr;
    const EC_POINT *pa = ka != nullptr ? EC_KEY_get0_public_key(ka) : nullptr;
    const EC_POINT *pb = kb != nullptr ? EC_KEY_get0_public_key(kb) : nullptr;
    if (group == nullptr || pa == nullptr || pb == nullptr)
        return -2;
    switch (EC_POINT_cmp(group, pa, pb, nullptr)) {
    case 0:
        return 1;
    case 1:
        return 0;
    default:
        return -2;
    }
}

// A null result from the PKCS#8 parser ends here with 0; otherwise install owns the key, including
// when it fails.
int eckey_priv_decode_ex(EVP_PKEY *pk, const void *p8, TSRN_LIB_CTX *libctx, const char *propq)
{
    EC_KEY *ec = tsrn_ec_key_from_pkcs8(static_cast<const PKCS8_PRIV_KEY_INFO *>(p8), libctx, propq);
    return ec != nullptr && install(pk, ec);
}

int eckey_priv_encode(void *p8, const EVP_PKEY *pk)
{
    const EC_KEY *ec = ec_of(pk);
    int ptype = 0;
    void *pval = nullptr;
    if (!param2type(&ptype, &pval, ec)) {
        ERR_raise(ERR_LIB_EC, EC_R_DECODE_ERROR);
        return 0;
    }
    // The ECPrivateKey inside PKCS#8 leaves its parameters to the algorithm
    // identifier; a shallow copy carries the extra flag.
    EC_KEY shallow = *ec;
    // Setting the flag on the copy leaves the caller's const key unchanged. The copy shares its
    // group, point and private number with the original, so it must not be freed or outlive this
    // call.
    shallow.enc_flag |= EC_KEY_ENC_NO_PARAMETERS;
    unsigned char *ep = nullptr;
    int eplen = i2d_ECPrivateKey(&shallow, &ep);
    if (eplen <= 0) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        free_param(ptype, pval);
        return 0;
    }
    // On success the PKCS#8 structure owns the encoding and the parameters. On failure ep is wiped
    // before it is freed because it contains the private key.
    if (!PKCS8_pkey_set0(static_cast<PKCS8_PRIV_KEY_INFO *>(p8), OBJ_nid2obj(kEc), 0, ptype, pval,
                         ep, eplen)) {
        ERR_raise(ERR_LIB_EC, ERR_R_ASN1_LIB);
        TSRN_clear_free(ep, static_cast<size_t>(eplen));
        free_param(ptype, pval);
        return 0;
    }
    return 1;
}

int ec_size(const EVP_PKEY *pk)
{
    return ECDSA_size(ec_of(pk));
}

// The size is that of the group order, not of the field: on NIST K-233 the field has 233 bits but
// the order 232. A key without a group reports 0.
int ec_bits(const EVP_PKEY *pk)
{
    const EC_KEY *ec = ec_of(pk);
    return ec != nullptr && EC_KEY_get0_group(ec) != nullptr
               ? EC_GROUP_order_bits(EC_KEY_get0_group(ec))
               : 0;
}

int ec_security_bits(const EVP_PKEY *pk)
{
    const EC_KEY *ec = ec_of(pk);
    return ec != nullptr && EC_KEY_get0_group(ec) != nullptr
               ? tsrn_ec_group_security_bits(EC_KEY_get0_group(ec))
               : 0;
}

int ec_missing_parameters(const EVP_PKEY *pk)
{
    const EC_KEY *ec = ec_of(pk);
    return ec == nullptr || EC_KEY_get0_group(ec) == nullptr;
}

// Works on a duplicate of the source group, which is released here on each path after it was made,
// so the source key is not tied to the target.
int ec_copy_parameters(EVP_PKEY *to, const EVP_PKEY *from)
{
    const EC_KEY *src = ec_of(from);
    const EC_GROUP *sg = src != nullptr ? EC_KEY_get0_group(src) : nullptr;
    if (sg == nullptr)
        return 0;
    EC_GROUP *group = EC_GROUP_dup(sg);
    if (group == nullptr)
        return 0;
    EC_KEY *dst = ec_of(to);
    // A target without a key gets a new one that takes its library context and property query from
    // the source. If attaching fails, the new key still belongs to this function and is freed.
    if (dst == nullptr) {
        dst = EC_KEY_new_ex(tsrn_ec_key_get_libctx(src), tsrn_ec_key_get0_propq(src));
        if (dst == nullptr || !evp_pkey_attach_legacy(to, kEc, dst)) {
            EC_KEY_free(dst);
            EC_GROUP_free(group);
            return 0;
        }
    }
    int ok = EC_KEY_set_group(dst, group);
    EC_GROUP_free(group);
    return ok;
}

// Returns 1 for matching groups and 0 otherwise, and -2 if either key has no group. An error
// inside EC_GROUP_cmp is reported as 0 too, since only its result 0 counts as a match.
int ec_cmp_parameters(const EVP_PKEY *a, const EVP_PKEY *b)
{
    const EC_KEY *ka = ec_of(a), *kb = ec_of(b);
    const EC_GROUP *ga = ka != nullptr ? EC_KEY_get0_group(ka) : nullptr;
    const EC_GROUP *gb = kb != nullptr ? EC_KEY_get0_group(kb) : nullptr;
    if (ga == nullptr || gb == nullptr)
        return -2;
    return EC_GROUP_cmp(ga, gb, nullptr) == 0 ? 1 : 0;
}

void ec_free(EVP_PKEY *pk)
{
    EC_KEY_free(ec_of(pk));
}

// Bytes under a label, 16 a line, each line after a line feed and the
// indent plus four.
bool print_bin(BIO *bp, const char *name, const unsigned char *buf, size_t len, int off)
{
    if (buf == nullptr)
        return true;
    // Room for a line feed, the largest indent and four more spaces. With off held to 128, the
    // longest write below is 128 + 1 + 4 = 133 bytes, exactly the buffer, so the limit and the
    // size must change together.
    char str[128 + 1 + 4];
    if (off > 128)
        off = 128;
    if (off > 0) {
        memset(str, ' ', static_cast<size_t>(off));
        if (BIO_write(bp, str, off) <= 0)
            return false;
    } else {
        off = 0;
    }
    if (BIO_printf(bp, "%s", name) <= 0)
        return false;
    // A new line starts before bytes 0, 16, 32 and so on, and the last byte gets no colon. A
    // 65-byte point thus fills four lines and puts one byte on a fifth. For len 0 just the label
    // and the closing line feed appear.
    for (size_t i = 0; i < len; i++) {
        if (i % 16 == 0) {
            str[0] = '\n';
            memset(&str[1], ' ', static_cast<size_t>(off + 4));
            if (BIO_write(bp, str, off + 1 + 4) <= 0)
                return false;
        }
        if (BIO_printf(bp, "%02x%s", buf[i], i + 1 == len ? "" : ":") <= 0)
            return false;
    }
    return BIO_write(bp, "\n", 1) == 1;
}

// kind: 0 parameters, 1 public key, 2 private key.
int do_ec_key_print(BIO *bp, const EC_KEY *ec, int off, int kind)
{
    // Shared by the three print callbacks. The group is required for each kind, because the bit
    // size and the closing parameter block come from it.
    const EC_GROUP *group = ec != nullptr ? EC_KEY_get0_group(ec) : nullptr;
    if (group == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    unsigned char *pub = nullptr, *priv = nullptr;
    size_t publen = 0, privlen = 0;
    int ret = 0;
    const char *label = kind == 2 ? "Private-Key" : kind == 1 ? "Public-Key" : "ECDSA-Parameters";
    // Both encodings are made before the first write, so a key that cannot be encoded prints
    // nothing. A missing public or private part is not an error; its length stays 0 and its
    // section is skipped.
    if (kind != 0 && EC_KEY_get0_public_key(ec) != nullptr) {
        publen = EC_KEY_key2buf(ec, EC_KEY_get_conv_form(ec), &pub, nullptr);
        if (publen == 0) {
            ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
            goto done;
        }
    }
    if (kind == 2 && EC_KEY_get0_private_key(ec) != nullptr) {
        privlen = EC_KEY_priv2buf(ec, &priv);
        if (privlen == 0) {
            ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
            goto done;
        }
    }
    // The heading counts the bits of the group order. A private-key print shows the public point
    // as well when there is one.
    if (!BIO_write_indent(bp, off, 128)
        || BIO_printf(bp, "%s: (%d bit)\n", label, EC_GROUP_order_bits(group)) <= 0)
        goto done;
    if (privlen != 0
        && (BIO_printf(bp, "%*spriv:\n", off, "") <= 0 || !ASN1_buf_print(bp, priv, privlen, off + 4)))
        goto done;
    if (publen != 0
        && (BIO_printf(bp, "%*spub:\n", off, "") <= 0 || !ASN1_buf_print(bp, pub, publen, off + 4)))
        goto done;
    ret = ECPKParameters_print(bp, group, off);
done:
    // The private bytes are wiped on release, on success and failure alike; the public ones need
    // no wiping.
    if (priv != nullptr)
        TSRN_clear_free(priv, privlen);
    TSRN_free(pub);
    return ret;
}

int eckey_param_print(BIO *bp, const EVP_PKEY *pk, int indent, void *)
{
    return do_ec_key_print(bp, ec_of(pk), indent, 0);
}

int eckey_pub_print(BIO *bp, const EVP_PKEY *pk, int indent, void *)
{
    return do_ec_key_print(bp, ec_of(pk), indent, 1);
}

int eckey_priv_print(BIO *bp, const EVP_PKEY *pk, int indent, void *)
{
    return do_ec_key_print(bp, ec_of(pk), indent, 2);
}

// Yields a key that has a group but no key material. Type selection is left to install, so
// parameters on the SM2 curve produce an SM2 key.
int eckey_param_decode(EVP_PKEY *pk, const unsigned char **pder, int derlen)
{
    EC_KEY *ec = d2i_ECParameters(nullptr, pder, derlen);
    return ec != nullptr && install(pk, ec);
}

int eckey_param_encode(const EVP_PKEY *pk, unsigned char **pder)
{
    return i2d_ECParameters(ec_of(pk), pder);
}

// Reads a bare ECPrivateKey, not wrapped in PKCS#8. No curve is passed in, so it has to come from
// the encoding itself.
int old_ec_priv_decode(EVP_PKEY *pk, const unsigned char **pder, int derlen)
{
    EC_KEY *ec = d2i_ECPrivateKey(nullptr, pder, derlen);
    return ec != nullptr && install(pk, ec);
}

int old_ec_priv_encode(const EVP_PKEY *pk, unsigned char **pder)
{
    return i2d_ECPrivateKey(ec_of(pk), pder);
}

// The meaning of arg1 and arg2 depends on op: an int to fill for the digest, a length and input
// bytes for setting a point, and a place for a buffer pointer for getting one. An unknown op
// returns -2, which differs from the 0 of a failed one.
int ec_pkey_ctrl(EVP_PKEY *pk, int op, long arg1, void *arg2)
{
    EC_KEY *ec = ec_of(pk);
    switch (op) {
    case TSRN_AMETH_CTRL_DEFAULT_MD_NID:
        // The return value differs along with the digest, 2 for SM2 and 1 for other EC keys, so
        // callers must test for more than nonzero if they need to tell them apart.
        if (pk->type == kSm2) {
            *static_cast<int *>(arg2) = 1143;
            return 2;
        }
        *static_cast<int *>(arg2) = 672;
        return 1;
    case TSRN_AMETH_CTRL_SET1_TLS_ENCPT:
        // Only a key held in legacy form takes a point this way.
        if (pk->type == 0 || pk->keymgmt != nullptr || ec == nullptr || arg1 <= 0)
            return 0;
        return EC_KEY_oct2key(ec, static_cast<const unsigned char *>(arg2),
                              static_cast<size_t>(arg1), nullptr);
    // The encoding is placed in a new buffer that the caller must free. The return value is its
    // length, and 0 stands for failure.
    case TSRN_AMETH_CTRL_GET1_TLS_ENCPT:
        if (ec == nullptr)
            return 0;
        return static_cast<int>(EC_KEY_key2buf(ec, EC_FORM_UNCOMPRESSED,
                                               static_cast<unsigned char **>(arg2), nullptr));
    default:
        return -2;
    }
}

// Demands a private part before running the general key check; ec_pkey_public_check runs the same
// check without that demand.
int ec_pkey_check(const EVP_PKEY *pk)
{
    const EC_KEY *ec = ec_of(pk);
    if (ec == nullptr || EC_KEY_get0_private_key(ec) == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_MISSING_PRIVATE_KEY);
        return 0;
    }
    return EC_KEY_check_key(ec);
}

int ec_pkey_public_check(const EVP_PKEY *pk)
{
    return EC_KEY_check_key(ec_of(pk));
}

// Validates the domain parameters alone, so a key with a group but no point or private number is
// enough.
int ec_pkey_param_check(const EVP_PKEY *pk)
{
    const EC_KEY *ec = ec_of(pk);
    if (ec == nullptr || EC_KEY_get0_group(ec) == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_MISSING_PARAMETERS);
        return 0;
    }
    return EC_GROUP_check(EC_KEY_get0_group(ec), nullptr);
}

size_t ec_dirty_count(const EVP_PKEY *pk)
{
    return tsrn_ec_key_get_dirty_count(ec_of(pk));
}

// Collects the key in a parameter builder and passes the result to the importer. A group is
// required, while the public and private parts are added if present. Each step runs only if the
// earlier ones succeeded.
int ec_export_to(const EVP_PKEY *pk, void *to_keydata, tsrn_legacy_import_fn *importer,
                 TSRN_LIB_CTX *libctx, const char *propq)
{
    const EC_KEY *ec = ec_of(pk);
    const EC_GROUP *group = ec != nullptr ? EC_KEY_get0_group(ec) : nullptr;
    if (group == nullptr)
        return 0;
    TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
    BN_CTX *bnctx = BN_CTX_create_in_libctx(libctx);
    unsigned char *genbuf = nullptr, *pub = nullptr;
    size_t publen = 0;
    // The mask tells the importer what the array contains: 0x4 for the group, 0x2 for the public
    // point, 0x81 for the private number with its cofactor flag. A full key gives 0x4 | 0x2 | 0x81
    // = 0x87, a public one 0x6.
    int selection = 0x4, rv = 0;
    bool ok = bld != nullptr && bnctx != nullptr
              && tsrn_ec_group_todata(group, bld, nullptr, libctx, propq, bnctx, &genbuf);
    const EC_POINT *point = EC_KEY_get0_public_key(ec);
    if (ok && point != nullptr) {
        publen = EC_POINT_point2buf(group, point, EC_KEY_get_conv_form(ec), &pub, bnctx);
        ok = publen != 0 && TSRN_PARAM_BLD_push_octet_string(bld, TSRN_PKEY_PARAM_PUB, pub, publen);
        selection |= 0x2;
    }
    const BIGNUM *priv = EC_KEY_get0_private_key(ec);
    if (ok && priv != nullptr) {
        // The private number is padded to the byte length of the order, so its length does not
        // reveal leading zero bytes. An order of 256 bits gives 263 / 8 = 32 bytes, one of 521
        // bits gives 528 / 8 = 66. An order size of 0 or less is refused before it can become a
        // width.
        const int order_bits = EC_GROUP_order_bits(group);
        ok = order_bits > 0 &&
             TSRN_PARAM_BLD_push_BN_pad(bld, TSRN_PKEY_PARAM_PRIV, priv,
                                        static_cast<size_t>((order_bits + 7) / 8)) &&
             TSRN_PARAM_BLD_push_int(bld, TSRN_PKEY_PARAM_USE_COFACTOR_FLAG,
                                     (EC_KEY_get_flags(ec) & EC_KEY_FLAG_COFACTOR_ECDH) != 0);
        selection |= 0x81;
    }
    if (ok)
        rv = tsrn_legacy_export_built(bld, importer, to_keydata, selection);
    // The builder is released before genbuf and pub, so the buffers last as long as anything in it
    // that might point at them.
    TSRN_PARAM_BLD_free(bld);
    BN_CTX_release(bnctx);
    TSRN_free(genbuf);
    TSRN_free(pub);
    return rv;
}

// The reverse of ec_export_to: builds a fresh key from the array and puts it into the key held by
// the context. That key is not touched until the new one is complete.
int ec_import_from(const TSRN_PARAM params[], void *vpctx)
{
    EVP_PKEY_CTX *pctx = static_cast<EVP_PKEY_CTX *>(vpctx);
    EVP_PKEY *pkey = EVP_PKEY_CTX_get0_pkey(pctx);
    if (pkey == nullptr)
        return 0;
    EC_KEY *ec = EC_KEY_new_ex(pctx->libctx, pctx->propquery);
    if (ec == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        return 0;
    }
    tsrn_ec_parsed_params parsed;
    int form = 0;
    // The order matters: the decoder fills parsed, the group is set from it, and only then can the
    // point form and the key material be applied, since both belong to a key with a known curve.
    bool ok = ec_group_fromdata_decoder(params, &parsed)
              && tsrn_ec_group_fromdata_parsed(ec, &parsed);
    if (ok && parsed.point_format != nullptr) {
        ok = tsrn_ec_point_form_from_param(parsed.point_format, &form);
        if (ok)
            EC_KEY_set_conv_form(ec, form);
    }
    // A failure in any earlier step skips this one and ends in the shared cleanup. The point
    // format is optional, and without it the form is left as it was.
    ok = ok && tsrn_ec_key_fromdata_parsed(ec, &parsed, 1);
    if (!ok) {
        EC_KEY_free(ec);
        return 0;
    }
    // The type is derived again from the imported curve, so the result is SM2 or EC whatever the
    // target was before.
    return install(pkey, ec);
}

// A source without a key still has a type, so that alone is carried over.
int ec_copy(EVP_PKEY *to, EVP_PKEY *from)
{
    const EC_KEY *src = ec_of(from);
    if (src == nullptr)
        return EVP_PKEY_set_type_by_nid(to, from->type);
    // The selection 0x87 equals the mask that ec_export_to reaches for a full key: group, public
    // point and private part. install frees the duplicate if it cannot be attached.
    EC_KEY *dup = tsrn_ec_key_dup(src, 0x87);
    return dup != nullptr && install(to, dup);
}

// Builds the callback table as a constant expression. The empty initializer leaves slots that are
// not assigned null.
constexpr EVP_PKEY_AMETH make_ec()
{
    EVP_PKEY_AMETH m{};
    m.pkey_id = kEc;
    m.pkey_base_id = kEc;
    m.pem_str = "EC";
    m.info = "Tessarn EC algorithm";
    m.pub_decode = eckey_pub_decode;
    m.pub_encode = eckey_pub_encode;
    m.pub_equal = eckey_pub_equal;
    m.pub_print = eckey_pub_print;
    m.priv_encode = eckey_priv_encode;
    m.priv_print = eckey_priv_print;
    m.max_size = ec_size;
    m.bits = ec_bits;
    m.security_bits = ec_security_bits;
    m.param_decode = eckey_param_decode;
    m.param_encode = eckey_param_encode;
    m.param_missing = ec_missing_parameters;
    m.param_copy = ec_copy_parameters;
    m.param_cmp = ec_cmp_parameters;
    m.param_print = eckey_param_print;
    m.pkey_free = ec_free;
    m.pkey_ctrl = ec_pkey_ctrl;
    m.old_priv_decode = old_ec_priv_decode;
    m.old_priv_encode = old_ec_priv_encode;
    m.pkey_check = ec_pkey_check;
    m.pkey_public_check = ec_pkey_public_check;
    m.pkey_param_check = ec_pkey_param_check;
    m.dirty_cnt = ec_dirty_count;
    m.export_to = ec_export_to;
    m.import_from = ec_import_from;
    m.copy = ec_copy;
    m.priv_decode_ex = eckey_priv_decode_ex;
    return m;
}

}  // namespace

extern "C" {

const EVP_PKEY_AMETH tsrn_ec_ameth = make_ec();

// Prints a named curve as its identifier, with the NIST name if there is one, and other groups as
// full parameters. Output already written stays in the BIO when a later line fails.
int ECPKParameters_print(BIO *bp, const EC_GROUP *x, int off)
{
    if (x == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    BN_CTX *ctx = BN_CTX_create();
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        return 0;
    }
    // reason holds the library to blame if the next step fails. It is changed as the work moves
    // from output to group access and back, so the single error exit can report the right one.
    int reason = ERR_R_BIO_LIB, ret = 0;
    BIGNUM *p = nullptr, *a = nullptr, *b = nullptr;
    unsigned char *gen_buf = nullptr;
    size_t gen_buf_len = 0;
    if (EC_GROUP_get_asn1_flag(x) != 0) {
        const int nid = EC_GROUP_get_curve_name(x);
        // A group flagged as named but without a curve number has nothing to print here and counts
        // as a failure.
        if (nid == 0 || !BIO_write_indent(bp, off, 128)
            || BIO_printf(bp, "ASN1 OID: %s\n", OBJ_nid2sn(nid)) <= 0)
            goto err;
        const char *nname = EC_curve_nid2nist(nid);
        if (nname != nullptr
            && (!BIO_write_indent(bp, off, 128) || BIO_printf(bp, "NIST CURVE: %s\n", nname) <= 0))
            goto err;
    } else {
        const int field = EC_GROUP_get_field_type(x);
        const bool char_two = field == EC_FIELD_TYPE_BINARY;
        reason = ERR_R_EC_LIB;
        p = BN_create();
        a = BN_create();
        b = BN_create();
        if (p == nullptr || a == nullptr || b == nullptr) {
            reason = ERR_R_BN_LIB;
            goto err;
        }
        // From here to the generator's encoding the values are only gathered, so a group that
        // lacks a generator or an order fails before its first line is printed.
        if (!EC_GROUP_get_curve(x, p, a, b, ctx))
            goto err;
        const EC_POINT *point = EC_GROUP_get0_generator(x);
        const BIGNUM *order = EC_GROUP_get0_order(x);
        const BIGNUM *cofactor = EC_GROUP_get0_cofactor(x);
        if (point == nullptr || order == nullptr)
            goto err;
        const int form = EC_GROUP_get_point_conversion_form(x);
        gen_buf_len = EC_POINT_point2buf(x, point, form, &gen_buf, ctx);
        if (gen_buf_len == 0)
            goto err;
        // The seed is optional and its length is asked for only if it exists. The cofactor is
        // likewise left out when null.
        const unsigned char *seed = EC_GROUP_get0_seed(x);
        const size_t seed_len = seed != nullptr ? EC_GROUP_get_seed_len(x) : 0;
        reason = ERR_R_BIO_LIB;
        if (!BIO_write_indent(bp, off, 128)
            || BIO_printf(bp, "Field Type: %s\n", OBJ_nid2sn(field)) <= 0)
            goto err;
        // For a binary field p is the reduction polynomial as a bit pattern, where x^233 + x^74 +
        // 1 has bits 233, 74 and 0 set, so it is labelled as a polynomial and preceded by its
        // basis type. A basis of 0 is an error.
        if (char_two) {
            const int basis = EC_GROUP_get_basis_type(x);
            if (basis == 0 || !BIO_write_indent(bp, off, 128)
                || BIO_printf(bp, "Basis Type: %s\n", OBJ_nid2sn(basis)) <= 0
                || !ASN1_bn_print(bp, "Polynomial:", p, nullptr, off))
                goto err;
        } else if (!ASN1_bn_print(bp, "Prime:", p, nullptr, off)) {
            goto err;
        }
        const char *gen_label = form == EC_FORM_COMPRESSED     ? "Generator (compressed):"
                                : form == EC_FORM_UNCOMPRESSED ? "Generator (uncompressed):"
                                                               : "Generator (hybrid):";
        if (!ASN1_bn_print(bp, "A:   ", a, nullptr, off)
            || !ASN1_bn_print(bp, "B:   ", b, nullptr, off)
            || !print_bin(bp, gen_label, gen_buf, gen_buf_len, off)
            || !ASN1_bn_print(bp, "Order: ", order, nullptr, off)
            || (cofactor != nullptr && !ASN1_bn_print(bp, "Cofactor: ", cofactor, nullptr, off))
            || (seed != nullptr && !print_bin(bp, "Seed:", seed, seed_len, off)))
            goto err;
    }
    // Success runs on into the cleanup below, and ret decides whether an error is raised there.
    ret = 1;
err:
    if (!ret)
        ERR_raise(ERR_LIB_EC, reason);
    BN_release(p);
    BN_release(a);
    BN_release(b);
    if (gen_buf != nullptr)
        TSRN_clear_free(gen_buf, gen_buf_len);
    BN_CTX_release(ctx);
    return ret;
}

}  // extern "C"
