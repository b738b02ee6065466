// The legacy key methods of RSA and RSASSA-PSS keys: SubjectPublicKeyInfo,
// PKCS#8 and RSAPrivateKey codecs, printers, comparison, transfer to and
// from parameter arrays, and the RSASSA-PSS parameters of signed items.
#include <string.h>

#include "crypto/evp_pkey.h"
#include "crypto/legacy_ameth.h"
#include "crypto/rsa.h"
#include "crypto/x509_algor.h"
#include "crypto/x509_cert.h"
#include "tessarn/asn1.h"
#include "tessarn/bio.h"
#include "tessarn/bn.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/objects.h"
#include "tessarn/param_build.h"
#include "tessarn/params.h"
#include "tessarn/rsa.h"
#include "tessarn/rsaerr.h"
#include "tessarn/x509.h"
#include "tessarn/x509_cert.h"
#include "tessarn/core_names.h"

namespace {

constexpr int kPadPss = 6;
// This is the salt length that applies when the field is absent, so pss_params_create omits it and
// pss_param_print shows it as hexadecimal 14.
constexpr int kDefaultSaltLen = 20;
// Selection bits that rsa_export_to combines to tell the importer which parts of a key are in the
// parameter array.
constexpr int kSelPrivate = 0x1, kSelPublic = 0x2, kSelOther = 0x80;

// Null stands both for a missing key and for a key with no RSA object attached, so callers need a
// single test.
RSA *rsa_of(const EVP_PKEY *pk)
{
    return pk != nullptr ? static_cast<RSA *>(pk->legacy_data) : nullptr;
}

// The method table decides, not the flags in the RSA object, so the answer holds even for a key
// without numbers.
bool is_pss_record(const EVP_PKEY *pk)
{
    return pk->ameth != nullptr && pk->ameth->pkey_id == TSRN_NID_RSASSA_PSS;
}

// New RSASSA-PSS-params: the digest, MGF1 over mgf1md (the digest when
// none), the salt length only when it is not the default.
RSA_PSS_PARAMS *pss_params_create(const EVP_MD *sigmd, const EVP_MD *mgf1md, int saltlen)
{
    RSA_PSS_PARAMS *pss = RSA_PSS_PARAMS_create();
    if (pss == nullptr)
        return nullptr;
    bool ok = true;
    // DER leaves out a field that equals its default, so a salt of 20 creates no INTEGER while a
    // salt of 32 does.
    if (saltlen != kDefaultSaltLen) {
        pss->saltLength = ASN1_INTEGER_new();
        ok = pss->saltLength != nullptr && ASN1_INTEGER_set(pss->saltLength, saltlen);
    }
    if (mgf1md == nullptr)
        mgf1md = sigmd;
    // maskHash repeats the digest held inside the MGF1 parameters in decoded form, which
    // pss_param_print reads directly.
    ok = ok && tsrn_x509_algor_new_from_md(&pss->hashAlgorithm, sigmd)
         && tsrn_x509_algor_md_to_mgf1(&pss->maskGenAlgorithm, mgf1md)
         && tsrn_x509_algor_new_from_md(&pss->maskHash, mgf1md);
    if (!ok) {
        RSA_PSS_PARAMS_release(pss);
        return nullptr;
    }
    return pss;
}

// Unpacks PSS parameters and refuses a negative salt length or a trailer
// field other than 1.
bool pss_get_param(const RSA_PSS_PARAMS *pss, const EVP_MD **md, const EVP_MD **mgf1md,
                   int *saltlen)
{
    int trailer = 0;
    // A null pss, as left by a failed decode, is refused here, so callers can pass a decoder's
    // result straight in. The outputs are to be used only when this returns true.
    if (pss == nullptr || !tsrn_rsa_pss_params_unpack(pss, md, mgf1md, saltlen, &trailer))
        return false;
    if (*saltlen < 0) {
        ERR_raise(ERR_LIB_RSA, RSA_R_INVALID_SALT_LENGTH);
        return false;
    }
    if (trailer != 1) {
        ERR_raise(ERR_LIB_RSA, RSA_R_INVALID_TRAILER);
        return false;
    }
    return true;
}

// The algorithm parameters written for a key: NULL for plain RSA, the
// packed restrictions (or nothing) for RSASSA-PSS.
bool param_encode(const EVP_PKEY *pk, ASN1_STRING **pstr, int *pstrtype)
{
    RSA *rsa = rsa_of(pk);
    *pstr = nullptr;
    // The string is cleared before this test, so a caller never sees a stale pointer after a
    // failure.
    if (rsa == nullptr)
        return false;
    if (!is_pss_record(pk)) {
        *pstrtype = V_ASN1_NULL;
        return true;
    }
    // A PSS key without restrictions has its parameters left out altogether, which differs from
    // the explicit NULL of plain RSA.
    if (rsa->pss == nullptr) {
        *pstrtype = V_ASN1_UNDEF;
        return true;
    }
    // The packed string belongs to the caller until a set0 call takes it over.
    if (ASN1_item_pack(rsa->pss, RSA_PSS_PARAMS_it(), pstr) == nullptr)
        return false;
    *pstrtype = V_ASN1_SEQUENCE;
    return true;
}

// Takes ownership of rsa in either outcome: the key holds it on success and it is released on
// failure. Callers therefore return the result directly and must not touch rsa afterwards.
bool install(EVP_PKEY *pk, int id, RSA *rsa)
{
    if (!evp_pkey_attach_legacy(pk, id, rsa)) {
        RSA_release(rsa);
        return false;
    }
    return true;
}

void set_key_type(RSA *rsa, int id)
{
    // The old type bits go first so that two types can't be combined; for plain RSA nothing is
    // added and the field stays clear.
    RSA_remove_flags(rsa, RSA_TYPE_MASK);
    if (id == TSRN_NID_RSASSA_PSS)
        RSA_add_flags(rsa, RSA_TYPE_PSS);
}

int rsa_pub_decode(EVP_PKEY *pk, const void *pub)
{
    const unsigned char *p = nullptr;
    int pklen = 0;
    X509_ALGOR *alg = nullptr;
    // p and alg are borrowed from the X509_PUBKEY and are not freed here.
    if (!X509_PUBKEY_get0_param(nullptr, &p, &pklen, &alg,
                                static_cast<const X509_PUBKEY *>(pub)))
        return 0;
    RSA *rsa = RSA_public_key_from_der(nullptr, &p, pklen);
    if (rsa == nullptr)
        return 0;
    // Until install is called the RSA object belongs to this function, so a parameter failure has
    // to release it.
    if (!tsrn_rsa_param_decode(rsa, alg)) {
        RSA_release(rsa);
        return 0;
    }
    // The type comes from the method table through which the key is being decoded, the same id
    // that install records.
    set_key_type(rsa, pk->ameth->pkey_id);
    return install(pk, pk->ameth->pkey_id, rsa);
}

int rsa_pub_encode(void *pub, const EVP_PKEY *pk)
{
    ASN1_STRING *str = nullptr;
    int strtype = 0;
    if (!param_encode(pk, &str, &strtype))
        return 0;
    unsigned char *penc = nullptr;
    int penclen = RSA_public_key_to_der(rsa_of(pk), &penc);
    if (penclen <= 0) {
        ASN1_STRING_free(str);
        return 0;
    }
    // On success the X509_PUBKEY owns both str and penc, so returning at once is required; freeing
    // them would leave it with dangling pointers. On failure both are still ours.
    if (X509_PUBKEY_set0_param(static_cast<X509_PUBKEY *>(pub), OBJ_nid2obj(pk->ameth->pkey_id),
                               strtype, str, penc, penclen))
        return 1;
    TSRN_free(penc);
    ASN1_STRING_free(str);
    return 0;
}

// Keys are equal when their moduli and public exponents are; a key without
// them cannot be compared, whatever its operations table says.
int rsa_pub_equal(const EVP_PKEY *a, const EVP_PKEY *b)
{
    const RSA *ra = rsa_of(a), *rb = rsa_of(b);
    // -2 reports that no comparison was possible, as distinct from 0 for two keys that differ.
    if (ra == nullptr || rb == nullptr)
        return -2;
    const BIGNUM *na = nullptr, *ea = nullptr, *nb = nullptr, *eb = nullptr;
    RSA_peek_key(ra, &na, &ea, nullptr);
    RSA_peek_key(rb, &nb, &eb, nullptr);
    if (na == nullptr || ea == nullptr || nb == nullptr || eb == nullptr)
        return -2;
    return BN_compare(na, nb) == 0 && BN_compare(ea, eb) == 0 ? 1 : 0;
}

int rsa_priv_decode(EVP_PKEY *pk, const void *p8)
{
    // The PKCS#8 decoder receives the whole structure, algorithm identifier included, so there is
    // no separate parameter step as in rsa_pub_decode.
    RSA *rsa = tsrn_rsa_key_from_pkcs8(static_cast<const PKCS8_PRIV_KEY_INFO *>(p8), nullptr,
                                       nullptr);
    if (rsa == nullptr)
        return 0;
    return install(pk, pk->ameth->pkey_id, rsa);
}

int rsa_priv_encode(void *p8, const EVP_PKEY *pk)
{
    ASN1_STRING *str = nullptr;
    int strtype = 0;
    if (!param_encode(pk, &str, &strtype))
        return 0;
    unsigned char *rk = nullptr;
    int rklen = RSA_private_key_to_der(rsa_of(pk), &rk);
    if (rklen <= 0) {
        ERR_raise(ERR_LIB_RSA, ERR_R_ASN1_LIB);
        ASN1_STRING_free(str);
        return 0;
    }
    // The 0 is the PKCS#8 version. Success hands str and rk over to p8; failure leaves both to be
    // freed here.
    if (!PKCS8_pkey_set0(static_cast<PKCS8_PRIV_KEY_INFO *>(p8), OBJ_nid2obj(pk->ameth->pkey_id),
                         0, strtype, str, rk, rklen)) {
        ERR_raise(ERR_LIB_RSA, ERR_R_ASN1_LIB);
        // rk holds the private key in clear DER, so it is wiped before the memory goes back to the
        // heap.
        TSRN_clear_free(rk, static_cast<size_t>(rklen));
        ASN1_STRING_free(str);
        return 0;
    }
    return 1;
}

int rsa_size(const EVP_PKEY *pk)
{
    return rsa_of(pk) != nullptr ? RSA_modulus_bytes(rsa_of(pk)) : 0;
}

int rsa_bits(const EVP_PKEY *pk)
{
    return rsa_of(pk) != nullptr ? RSA_modulus_bits(rsa_of(pk)) : 0;
}

int rsa_security_bits(const EVP_PKEY *pk)
{
    return rsa_of(pk) != nullptr ? RSA_strength_bits(rsa_of(pk)) : 0;
}

bool puts_ok(BIO *bp, const char *s)
{
    return BIO_puts(bp, s) > 0;
}

// PSS parameters as key restrictions (restriction true) or as the
// parameters of a signature.
bool pss_param_print(BIO *bp, bool restriction, const RSA_PSS_PARAMS *pss, int indent)
{
    // Indentation is capped at 128 columns, here and in the other printers.
    if (!BIO_write_indent(bp, indent, 128))
        return false;
    // A null pss has two meanings: a key without restrictions, which is normal, or a signature
    // whose parameters could not be decoded. Both print one line and count as success.
    if (restriction) {
        if (pss == nullptr)
            return puts_ok(bp, "No PSS parameter restrictions\n");
        if (!puts_ok(bp, "PSS parameter restrictions:"))
            return false;
    } else if (pss == nullptr) {
        return puts_ok(bp, "(INVALID PSS PARAMETERS)\n");
    }
    if (!puts_ok(bp, "\n"))
        return false;
    // Restrictions sit under their own heading and go two columns deeper; signature parameters
    // stay at the caller's indent.
    if (restriction)
        indent += 2;
    if (!BIO_write_indent(bp, indent, 128) || !puts_ok(bp, "Hash Algorithm: "))
        return false;
    // Absent fields are printed with the default that applies to them, so the output shows the
    // effective parameters.
    if (pss->hashAlgorithm != nullptr) {
        if (i2a_ASN1_OBJECT(bp, pss->hashAlgorithm->algorithm) <= 0)
            return false;
    } else if (!puts_ok(bp, "sha1 (default)")) {
        return false;
    }
    if (!puts_ok(bp, "\n") || !BIO_write_indent(bp, indent, 128)
        || !puts_ok(bp, "Mask Algorithm: "))
        return false;
    if (pss->maskGenAlgorithm != nullptr) {
        if (i2a_ASN1_OBJECT(bp, pss->maskGenAlgorithm->algorithm) <= 0 || !puts_ok(bp, " with "))
            return false;
        // An MGF1 identifier whose inner digest is unknown prints INVALID and the rest still
        // follows.
        if (pss->maskHash != nullptr) {
            if (i2a_ASN1_OBJECT(bp, pss->maskHash->algorithm) <= 0)
                return false;
        } else if (!puts_ok(bp, "INVALID")) {
            return false;
        }
    } else if (!puts_ok(bp, "mgf1 with sha1 (default)")) {
        return false;
    }
    // For a key the salt length is a lower bound, hence Minimum; a signature states the exact
    // value.
    if (!puts_ok(bp, "\n") || !BIO_write_indent(bp, indent, 128)
        || BIO_printf(bp, "%s Salt Length: 0x", restriction ? "Minimum" : "") <= 0)
        return false;
    // The number is hexadecimal, as the 0x prefix says: a salt of 32 bytes appears as 20, and the
    // default of 20 as 14.
    if (pss->saltLength != nullptr) {
        if (i2a_ASN1_INTEGER(bp, pss->saltLength) <= 0)
            return false;
    } else if (!puts_ok(bp, "14 (default)")) {
        return false;
    }
    if (!puts_ok(bp, "\n") || !BIO_write_indent(bp, indent, 128)
        || !puts_ok(bp, "Trailer Field: 0x"))
        return false;
    if (pss->trailerField != nullptr) {
        if (i2a_ASN1_INTEGER(bp, pss->trailerField) <= 0)
            return false;
    } else if (!puts_ok(bp, "01 (default)")) {
        return false;
    }
    return puts_ok(bp, "\n");
}

// fmt must contain exactly one %d. The label is written here because it carries a number, and
// ASN1_bn_print then gets an empty one.
bool print_numbered(BIO *bp, const char *fmt, int number, const BIGNUM *bn, int off)
{
    return BIO_write_indent(bp, off, 128) && BIO_printf(bp, fmt, number) > 0
           && ASN1_bn_print(bp, "", bn, nullptr, off);
}

int pkey_rsa_print(BIO *bp, const EVP_PKEY *pk, int off, bool priv)
{
    // A key without numbers prints a header of 0 bits.
    const RSA *rsa = rsa_of(pk);
    const BIGNUM *n = nullptr, *e = nullptr, *d = nullptr;
    if (rsa != nullptr)
        RSA_peek_key(rsa, &n, &e, &d);
    const int mod_len = n != nullptr ? BN_bit_length(n) : 0;
    // Primes beyond p and q; the header adds 2 to give the total, so an extra of 1 prints as 3
    // primes.
    const int extra = rsa != nullptr ? RSA_extra_prime_count(rsa) : 0;
    if (!BIO_write_indent(bp, off, 128)
        || BIO_printf(bp, "%s ", is_pss_record(pk) ? "RSA-PSS" : "RSA") <= 0)
        return 0;
    const char *mod_label, *exp_label;
    // Asking for the private form isn't enough: without d the key gets the public header and
    // labels.
    if (priv && d != nullptr) {
        if (BIO_printf(bp, "Private-Key: (%d bit, %d primes)\n", mod_len, 2 + extra) <= 0)
            return 0;
        mod_label = "modulus:";
        exp_label = "publicExponent:";
    } else {
        if (BIO_printf(bp, "Public-Key: (%d bit)\n", mod_len) <= 0)
            return 0;
        mod_label = "Modulus:";
        exp_label = "Exponent:";
    }
    if (!ASN1_bn_print(bp, mod_label, n, nullptr, off)
        || !ASN1_bn_print(bp, exp_label, e, nullptr, off))
        return 0;
    if (priv) {
        const BIGNUM *p = nullptr, *q = nullptr, *dmp1 = nullptr, *dmq1 = nullptr,
                     *iqmp = nullptr;
        // Without an RSA object the pointers keep their null values and go to the printer as such.
        if (rsa != nullptr) {
            RSA_peek_factors(rsa, &p, &q);
            RSA_peek_crt_params(rsa, &dmp1, &dmq1, &iqmp);
        }
        if (!ASN1_bn_print(bp, "privateExponent:", d, nullptr, off)
            || !ASN1_bn_print(bp, "prime1:", p, nullptr, off)
            || !ASN1_bn_print(bp, "prime2:", q, nullptr, off)
            || !ASN1_bn_print(bp, "exponent1:", dmp1, nullptr, off)
            || !ASN1_bn_print(bp, "exponent2:", dmq1, nullptr, off)
            || !ASN1_bn_print(bp, "coefficient:", iqmp, nullptr, off))
            return 0;
        if (extra > 0) {
            const BIGNUM *primes[RSA_MAX_PRIME_COUNT] = {};
            const BIGNUM *exps[RSA_MAX_PRIME_COUNT] = {};
            const BIGNUM *coeffs[RSA_MAX_PRIME_COUNT] = {};
            // The bound must be tested before the peek calls, which fill these fixed arrays with
            // one entry per extra prime.
            if (extra > RSA_MAX_PRIME_COUNT - 2 || !RSA_peek_extra_primes(rsa, primes)
                || !RSA_peek_extra_prime_crt_values(rsa, exps, coeffs))
                return 0;
            // Numbering goes on after p and q, so index 0 is prime3. Separate loops group all
            // primes, then all exponents, then all coefficients.
            for (int i = 0; i < extra; i++)
                if (!print_numbered(bp, "prime%d:", i + 3, primes[i], off))
                    return 0;
            for (int i = 0; i < extra; i++)
                if (!print_numbered(bp, "exponent%d:", i + 3, exps[i], off))
                    return 0;
            for (int i = 0; i < extra; i++)
                if (!print_numbered(bp, "coefficient%d:", i + 3, coeffs[i], off))
                    return 0;
        }
    }
    // Restrictions are printed for public and private output alike, since they bind the use of
    // either half.
    if (is_pss_record(pk) && !pss_param_print(bp, true, rsa != nullptr ? rsa->pss : nullptr, off))
        return 0;
    return 1;
}

int rsa_pub_print(BIO *bp, const EVP_PKEY *pk, int indent, void *)
{
    return pkey_rsa_print(bp, pk, indent, false);
}

int rsa_priv_print(BIO *bp, const EVP_PKEY *pk, int indent, void *)
{
    return pkey_rsa_print(bp, pk, indent, true);
}

int rsa_sig_print(BIO *bp, const void *vsigalg, const ASN1_STRING *sig, int indent, void *)
{
    const X509_ALGOR *sigalg = static_cast<const X509_ALGOR *>(vsigalg);
    if (OBJ_obj2nid(sigalg->algorithm) == TSRN_NID_RSASSA_PSS) {
        // A failed decode gives null, which pss_param_print reports as invalid parameters, so a
        // damaged identifier doesn't stop the certificate from being printed.
        RSA_PSS_PARAMS *pss = tsrn_rsa_pss_decode_algorithm(sigalg);
        bool ok = pss_param_print(bp, false, pss, indent);
        RSA_PSS_PARAMS_release(pss);
        if (!ok)
            return 0;
    } else if (!puts_ok(bp, "\n")) {
        return 0;
    }
    // A null sig means that only the algorithm part is wanted.
    if (sig != nullptr)
        return X509_print_signature_value(bp, sig, indent);
    return 1;
}

void rsa_free(EVP_PKEY *pk)
{
    RSA_release(rsa_of(pk));
}

// Answers only the default digest query; -2 marks other operations as unsupported. A result of 1
// means the digest is a suggestion, 2 that the key's restrictions demand it.
int rsa_pkey_ctrl(EVP_PKEY *pk, int op, long, void *arg2)
{
    if (op != TSRN_AMETH_CTRL_DEFAULT_MD_NID)
        return -2;
    const RSA *rsa = rsa_of(pk);
    if (rsa == nullptr || rsa->pss == nullptr) {
        *static_cast<int *>(arg2) = TSRN_NID_SHA256;
        return 1;
    }
    const EVP_MD *md = nullptr, *mgf1md = nullptr;
    int saltlen = 0;
    // Restrictions that can't be read are an error and do not fall back to SHA-256, which would
    // ignore what the key demands.
    if (!pss_get_param(rsa->pss, &md, &mgf1md, &saltlen)) {
        ERR_raise(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    *static_cast<int *>(arg2) = EVP_MD_get_type(md);
    return 2;
}

// Reads a bare RSAPrivateKey without the PKCS#8 wrapper. Such data has no algorithm identifier,
// which is why make_rsa gives this codec to plain RSA only.
int old_rsa_priv_decode(EVP_PKEY *pk, const unsigned char **pder, int derlen)
{
    RSA *rsa = RSA_private_key_from_der(nullptr, pder, derlen);
    if (rsa == nullptr)
        return 0;
    return install(pk, pk->ameth->pkey_id, rsa);
}

int old_rsa_priv_encode(const EVP_PKEY *pk, unsigned char **pder)
{
    return RSA_private_key_to_der(rsa_of(pk), pder);
}

// Only prepares ctx from the signature's identifier and checks no signature. 2 tells the caller to
// carry on with the verification, -1 to stop; 1 is never returned, as it would claim a verified
// signature.
int rsa_item_verify(EVP_MD_CTX *ctx, const ASN1_ITEM *, const void *, const void *valg,
                    const ASN1_BIT_STRING *, EVP_PKEY *pkey)
{
    const X509_ALGOR *alg = static_cast<const X509_ALGOR *>(valg);
    if (OBJ_obj2nid(alg->algorithm) != TSRN_NID_RSASSA_PSS) {
        ERR_raise(ERR_LIB_RSA, RSA_R_UNSUPPORTED_SIGNATURE_TYPE);
        return -1;
    }
    // No key context is passed in because a non-null pkey makes tsrn_rsa_pss_to_ctx obtain one
    // from EVP_DigestVerifyInit.
    return tsrn_rsa_pss_to_ctx(ctx, nullptr, alg, pkey) > 0 ? 2 : -1;
}

// The PSS parameters of a legacy signing context, packed as a SEQUENCE.
ASN1_STRING *ctx_to_pss_string(EVP_PKEY_CTX *pkctx)
{
    const EVP_MD *sigmd = nullptr, *mgf1md = nullptr;
    int saltlen = 0;
    if (EVP_PKEY_CTX_get_signature_md(pkctx, &sigmd) <= 0
        || EVP_PKEY_CTX_query_rsa_mgf1_md(pkctx, &mgf1md) <= 0
        || EVP_PKEY_CTX_query_rsa_pss_saltlen(pkctx, &saltlen) <= 0)
        return nullptr;
    const int mdsize = EVP_MD_get_size(sigmd);
    if (mdsize <= 0)
        return nullptr;
    // Negative lengths are symbolic and must become real numbers before they are encoded: -1 is
    // the digest size, -2 and -3 the largest salt that fits, -4 the largest but no more than the
    // digest size.
    if (saltlen == -1) {
        saltlen = mdsize;
    } else if (saltlen == -2 || saltlen == -3 || saltlen == -4) {
        const EVP_PKEY *pk = EVP_PKEY_CTX_get0_pkey(pkctx);
        // PSS needs the digest, the salt and two further bytes to fit. With a 2048-bit key and
        // SHA-256 that is 256 - 32 - 2 = 222, so -2 gives 222 and -4 gives 32.
        int max = EVP_PKEY_get_size(pk) - mdsize - 2;
        // The encoded message has one bit less than the modulus, so at 8k + 1 bits it is a byte
        // shorter. A 1025-bit key takes 129 bytes but leaves 128 for the encoding.
        if ((EVP_PKEY_get_bits(pk) & 0x7) == 1)
            max--;
        // The key is too small for this digest even with an empty salt: 512 bits with SHA-512
        // gives 64 - 64 - 2 = -2.
        if (max < 0)
            return nullptr;
        saltlen = saltlen == -4 && max > mdsize ? mdsize : max;
    }
    RSA_PSS_PARAMS *pss = pss_params_create(sigmd, mgf1md, saltlen);
    if (pss == nullptr)
        return nullptr;
    // Packing copies the contents into a new string, so pss can be released whether or not it
    // worked; a failure is returned as null.
    ASN1_STRING *os = ASN1_item_pack(pss, RSA_PSS_PARAMS_it(), nullptr);
    RSA_PSS_PARAMS_release(pss);
    return os;
}

// Replaces the contents of an identifier the caller owns by a decoded one.
bool algor_from_der(X509_ALGOR *dst, const unsigned char *der, size_t len)
{
    const unsigned char *pp = der;
    X509_ALGOR *tmp = d2i_X509_ALGOR(nullptr, &pp, static_cast<long>(len));
    if (tmp == nullptr)
        return false;
    // The contents are swapped, so that freeing tmp releases what dst held before. dst itself
    // stays in place because the caller owns it, and a failed decode leaves it unchanged.
    ASN1_OBJECT *obj = tmp->algorithm;
    ASN1_TYPE *param = tmp->parameter;
    tmp->algorithm = dst->algorithm;
    tmp->parameter = dst->parameter;
    dst->algorithm = obj;
    dst->parameter = param;
    X509_ALGOR_free(tmp);
    return true;
}

// Writes the PSS identifiers for the item about to be signed. 0 is an error, 2 leaves the
// identifiers to the caller, as for any padding but PSS, and 3 says that they are already filled
// in.
int rsa_item_sign(EVP_MD_CTX *ctx, const ASN1_ITEM *, const void *, void *valg1, void *valg2,
                  ASN1_BIT_STRING *)
{
    X509_ALGOR *alg1 = static_cast<X509_ALGOR *>(valg1);
    X509_ALGOR *alg2 = static_cast<X509_ALGOR *>(valg2);
    EVP_PKEY_CTX *pkctx = EVP_MD_CTX_get0_pkey_ctx(ctx);
    if (pkctx == nullptr) {
        ERR_raise(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    int pad_mode = 0;
    if (EVP_PKEY_CTX_query_rsa_padding(pkctx, &pad_mode) <= 0)
        return 0;
    if (pad_mode != kPadPss)
        return 2;
    // A context with a key manager gives its complete AlgorithmIdentifier as DER, which is decoded
    // into both targets. Otherwise the parameters are rebuilt from the context's settings.
    if (pkctx->keymgmt != nullptr) {
        unsigned char aid[128];
        TSRN_PARAM params[2] = {
            TSRN_PARAM_construct_octet_string(TSRN_SIGNATURE_PARAM_ALGORITHM_ID, aid, sizeof(aid)),
            TSRN_PARAM_construct_end()};
        // An empty result would leave nothing to decode, and a size above the 128-byte buffer
        // can't describe bytes that were really written to it.
        if (EVP_PKEY_CTX_get_params(pkctx, params) <= 0 || params[0].return_size == 0
            || params[0].return_size > sizeof(aid))
            return 0;
        const size_t aid_len = params[0].return_size;
        if (!algor_from_der(alg1, aid, aid_len))
            return 0;
        if (alg2 != nullptr && !algor_from_der(alg2, aid, aid_len))
            return 0;
        return 3;
    }
    ASN1_STRING *os1 = ctx_to_pss_string(pkctx);
    if (os1 == nullptr)
        return 0;
    // The second identifier gets its own duplicate, since each set0 call takes ownership of its
    // string. It is set first, while os1 is still ours to free on failure.
    if (alg2 != nullptr) {
        ASN1_STRING *os2 = ASN1_STRING_dup(os1);
        if (os2 == nullptr
            || !X509_ALGOR_set0(alg2, OBJ_nid2obj(TSRN_NID_RSASSA_PSS), V_ASN1_SEQUENCE, os2)) {
            ASN1_STRING_free(os2);
            ASN1_STRING_free(os1);
            return 0;
        }
    }
    // The inner digest and salt now travel in os1; after success alg1 owns it.
    if (!X509_ALGOR_set0(alg1, OBJ_nid2obj(TSRN_NID_RSASSA_PSS), V_ASN1_SEQUENCE, os1)) {
        ASN1_STRING_free(os1);
        return 0;
    }
    return 3;
}

// Returns 1 only after the info has been filled in; another algorithm or unreadable parameters
// give 0.
int rsa_sig_info_set(void *vsiginf, const void *valg, const ASN1_STRING *)
{
    const X509_ALGOR *sigalg = static_cast<const X509_ALGOR *>(valg);
    if (OBJ_obj2nid(sigalg->algorithm) != TSRN_NID_RSASSA_PSS)
        return 0;
    RSA_PSS_PARAMS *pss = tsrn_rsa_pss_decode_algorithm(sigalg);
    const EVP_MD *md = nullptr, *mgf1md = nullptr;
    int saltlen = 0;
    int rv = 0;
    if (pss_get_param(pss, &md, &mgf1md, &saltlen)) {
        const int mdnid = EVP_MD_get_type(md);
        const int size = EVP_MD_get_size(md);
        // The digest size must be positive, as the strength below is computed from it.
        if (size >= 1) {
            uint32_t flags = 0;
            // The TLS flag needs SHA-256, SHA-384 or SHA-512, the same digest in MGF1 and a salt
            // as long as the digest. SHA-256 with a 32-byte salt has it, with a 20-byte salt it
            // does not.
            if ((mdnid == TSRN_NID_SHA256 || mdnid == TSRN_NID_SHA384
                 || mdnid == TSRN_NID_SHA512)
                && EVP_MD_get_type(mgf1md) == mdnid && saltlen == size)
                flags = X509_SIG_INFO_TLS;
            int secbits;
            // The general rule is half the digest's bits, so SHA-256 gives 32 * 4 = 128. The
            // digests named here have weaker collision resistance than that: SHA-1 would come out
            // at 80 and is set to 64.
            if (mdnid == TSRN_NID_SHA1)
                secbits = 64;
            else if (mdnid == TSRN_NID_MD5_SHA1)
                secbits = 68;
            else if (mdnid == TSRN_NID_MD5)
                secbits = 39;
            else
                secbits = size * 4;
            X509_SIGNATURE_INFO_set(static_cast<X509_SIGNATURE_INFO *>(vsiginf), mdnid,
                                    TSRN_NID_RSASSA_PSS, secbits, flags);
            rv = 1;
        }
    }
    RSA_PSS_PARAMS_release(pss);
    return rv;
}

int rsa_pkey_check(const EVP_PKEY *pk)
{
    if (rsa_of(pk) == nullptr)
        return 0;
    return rsa_validate_keypair_multiprime(rsa_of(pk), nullptr);
}

size_t rsa_dirty_count(const EVP_PKEY *pk)
{
    const RSA *rsa = rsa_of(pk);
    return rsa != nullptr ? static_cast<size_t>(rsa->dirty_cnt) : 0;
}

// Hands the key to importer as a parameter array. A key without modulus or public exponent is
// refused before anything is allocated.
int rsa_export_to(const EVP_PKEY *pk, void *to_keydata, tsrn_legacy_import_fn *importer,
                  TSRN_LIB_CTX *, const char *)
{
    RSA *rsa = rsa_of(pk);
    if (rsa == nullptr)
        return 0;
    const BIGNUM *n = nullptr, *e = nullptr, *d = nullptr;
    RSA_peek_key(rsa, &n, &e, &d);
    if (n == nullptr || e == nullptr)
        return 0;
    TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
    if (bld == nullptr)
        return 0;
    // A public key gives 0x2 and a private one 0x3; PSS restrictions add 0x80, making 0x82 or
    // 0x83.
    int selection = kSelPublic | (d != nullptr ? kSelPrivate : 0);
    bool ok = tsrn_rsa_key_to_params(rsa, bld, nullptr, 1) != 0;
    if (ok && rsa->pss != nullptr) {
        const EVP_MD *md = nullptr, *mgf1md = nullptr;
        int saltlen = 0, trailer = 0;
        RSA_PSS_RESTRICTION rec{};
        // The record is reset before the fields are put in. The chain stops at the first failure,
        // and then the importer is not called at all, so a key is never exported without its
        // restrictions.
        ok = tsrn_rsa_pss_params_unpack(rsa->pss, &md, &mgf1md, &saltlen, &trailer)
             && tsrn_rsa_pss_restriction_reset(&rec)
             && tsrn_rsa_pss_restriction_put_hash_nid(&rec, tsrn_rsa_digest_nid_of(md))
             && tsrn_rsa_pss_restriction_put_mgf1_hash_nid(&rec, tsrn_rsa_digest_nid_of(mgf1md))
             && tsrn_rsa_pss_restriction_put_salt_length(&rec, saltlen)
             && tsrn_rsa_pss_restriction_to_params(&rec, bld, nullptr);
        selection |= kSelOther;
    }
    const int rv = ok ? tsrn_legacy_export_built(bld, importer, to_keydata, selection) : 0;
    // The builder is needed until the export has returned, and is freed on success and failure
    // alike.
    TSRN_PARAM_BLD_free(bld);
    return rv;
}

// Goes from id to digest by way of the short name; null if the id has no name or no digest goes by
// that name.
const EVP_MD *md_of_nid(int nid)
{
    const char *name = OBJ_nid2sn(nid);
    return name != nullptr ? EVP_get_digest_by_name(name) : nullptr;
}

// Builds an RSA key from a parameter array and attaches it to the key of the given context. It is
// the shared body of the two import functions below, which differ in rsa_type.
int rsa_import_from_type(const TSRN_PARAM params[], void *vpctx, int rsa_type)
{
    EVP_PKEY_CTX *pctx = static_cast<EVP_PKEY_CTX *>(vpctx);
    EVP_PKEY *pkey = EVP_PKEY_CTX_get0_pkey(pctx);
    TSRN_PARAM *mparams = const_cast<TSRN_PARAM *>(params);
    TSRN_RSA_KEY_LOCATED key_loc;
    TSRN_RSA_PSS_LOCATED pss_loc;
    // The decoders only locate the entries; the values are read from key_loc and pss_loc further
    // down, so params must stay valid until then.
    if (pkey == nullptr || !rsa_key_todata_decoder(mparams, &key_loc)
        || !rsa_pss_todata_decoder(mparams, &pss_loc))
        return 0;
    RSA *rsa = tsrn_rsa_create_in_libctx(pctx->libctx);
    if (rsa == nullptr) {
        ERR_raise(ERR_LIB_RSA, ERR_R_RSA_LIB);
        return 0;
    }
    // The type is set before any parameters are loaded.
    RSA_remove_flags(rsa, RSA_TYPE_MASK);
    RSA_add_flags(rsa, rsa_type);
    RSA_PSS_RESTRICTION rec{};
    int reset_done = 0;
    bool ok = tsrn_rsa_pss_restriction_from_params(&rec, &reset_done, &pss_loc, pctx->libctx);
    // An unset record means no restrictions, so the key keeps a null pss, which the encoder and
    // printers take as unrestricted.
    if (ok && !tsrn_rsa_pss_restriction_is_unset(&rec)) {
        // Restrictions on a plain RSA key are an error; dropping them silently would give a key
        // with wider use than its source.
        if (rsa_type != RSA_TYPE_PSS) {
            ok = false;
        } else {
            const EVP_MD *md = md_of_nid(tsrn_rsa_pss_restriction_hash_nid(&rec));
            const EVP_MD *mgf1md = md_of_nid(tsrn_rsa_pss_restriction_mgf1_hash_nid(&rec));
            RSA_PSS_PARAMS *pss = md != nullptr && mgf1md != nullptr
                                      ? pss_params_create(md, mgf1md,
                                                          tsrn_rsa_pss_restriction_salt_length(&rec))
                                      : nullptr;
            // The restrictions are kept twice, as the ASN.1 structure for the legacy code here and
            // as the record inside the key, and both have to agree.
            ok = pss != nullptr && tsrn_rsa_put_pss_params(rsa, pss)
                 && tsrn_rsa_pss_restriction_copy(tsrn_rsa_pss_restriction_of_key(rsa), &rec);
        }
    }
    // The key numbers come last and are skipped once a step has failed; rsa is still ours, so one
    // release covers the failures above.
    ok = ok && tsrn_rsa_fromdata_parsed(rsa, &key_loc, 1);
    if (!ok) {
        RSA_release(rsa);
        return 0;
    }
    return install(pkey, rsa_type == RSA_TYPE_PSS ? TSRN_NID_RSASSA_PSS : TSRN_NID_RSA, rsa);
}

int rsa_import_from(const TSRN_PARAM params[], void *vpctx)
{
    return rsa_import_from_type(params, vpctx, TSRN_RSA_TYPE_RSA);
}

int rsa_pss_import_from(const TSRN_PARAM params[], void *vpctx)
{
    return rsa_import_from_type(params, vpctx, RSA_TYPE_PSS);
}

int rsa_copy(EVP_PKEY *to, EVP_PKEY *from)
{
    // A source without an RSA object passes on only its type, so an empty key can be copied too.
    if (rsa_of(from) == nullptr)
        return EVP_PKEY_set_type_by_nid(to, from->type);
    RSA *dup = tsrn_rsa_clone_selected(rsa_of(from),
                                       TSRN_RSA_SELECT_PRIVATE | TSRN_RSA_SELECT_PUBLIC);
    if (dup == nullptr)
        return 0;
    // The type is taken from the source, so a PSS key remains a PSS key.
    return install(to, from->type, dup);
}

// Fills both method tables from one list so that they can't drift apart. They differ in id, names,
// the older private key codec and the import function.
constexpr EVP_PKEY_AMETH make_rsa(int id, const char *pem, const char *info, bool pss)
{
    EVP_PKEY_AMETH m{};
    m.pkey_id = id;
    m.pkey_base_id = id;
    m.pkey_flags = TSRN_AMETH_FLAG_PKEY_MASK_SIGN;
    m.pem_str = pem;
    m.info = info;
    m.pub_decode = rsa_pub_decode;
    m.pub_encode = rsa_pub_encode;
    m.pub_equal = rsa_pub_equal;
    m.pub_print = rsa_pub_print;
    m.priv_decode = rsa_priv_decode;
    m.priv_encode = rsa_priv_encode;
    m.priv_print = rsa_priv_print;
    m.max_size = rsa_size;
    m.bits = rsa_bits;
    m.security_bits = rsa_security_bits;
    m.sig_print = rsa_sig_print;
    m.pkey_free = rsa_free;
    m.pkey_ctrl = rsa_pkey_ctrl;
    if (!pss) {
        m.old_priv_decode = old_rsa_priv_decode;
        m.old_priv_encode = old_rsa_priv_encode;
    }
    m.item_verify = rsa_item_verify;
    m.item_sign = rsa_item_sign;
    m.sig_info_set = rsa_sig_info_set;
    m.pkey_check = rsa_pkey_check;
    m.dirty_cnt = rsa_dirty_count;
    m.export_to = rsa_export_to;
    m.import_from = pss ? rsa_pss_import_from : rsa_import_from;
    m.copy = rsa_copy;
    return m;
}

}  // namespace

extern "C" {

// pkey_id in these tables is what is_pss_record tests, so it also steers the encoders and the
// printer.
const EVP_PKEY_AMETH tsrn_rsa_ameth = make_rsa(TSRN_NID_RSA, "RSA", "Tessarn RSA method", false);
const EVP_PKEY_AMETH tsrn_rsa_pss_ameth =
    make_rsa(TSRN_NID_RSASSA_PSS, "RSA-PSS", "Tessarn RSA-PSS method", true);

// Applies the PSS parameters of sigalg to a context and returns 1 or -1. With pkey it starts a
// verification on ctx; without it, pkctx must already be set up with a digest.
int tsrn_rsa_pss_to_ctx(EVP_MD_CTX *ctx, EVP_PKEY_CTX *pkctx, const X509_ALGOR *sigalg,
                        EVP_PKEY *pkey)
{
    if (sigalg == nullptr || OBJ_obj2nid(sigalg->algorithm) != TSRN_NID_RSASSA_PSS) {
        ERR_raise(ERR_LIB_RSA, RSA_R_UNSUPPORTED_SIGNATURE_TYPE);
        return -1;
    }
    RSA_PSS_PARAMS *pss = tsrn_rsa_pss_decode_algorithm(sigalg);
    const EVP_MD *md = nullptr, *mgf1md = nullptr;
    int saltlen = 0;
    int rv = -1;
    if (!pss_get_param(pss, &md, &mgf1md, &saltlen)) {
        ERR_raise(ERR_LIB_RSA, RSA_R_INVALID_PSS_PARAMETERS);
        goto done;
    }
    if (pkey != nullptr) {
        // The call stores the new key context in pkctx, which the setters below depend on.
        if (!EVP_DigestVerifyInit(ctx, &pkctx, md, nullptr, pkey))
            goto done;
    } else {
        // The digest of an existing context is fixed already, so it can only be compared with the
        // one named in the identifier; a difference is an error.
        const EVP_MD *checkmd = nullptr;
        if (EVP_PKEY_CTX_get_signature_md(pkctx, &checkmd) <= 0)
            goto done;
        if (checkmd == nullptr || EVP_MD_get_type(md) != EVP_MD_get_type(checkmd)) {
            ERR_raise(ERR_LIB_RSA, RSA_R_DIGEST_DOES_NOT_MATCH);
            goto done;
        }
    }
    // The padding mode must be set first, because salt length and MGF1 digest are accepted only in
    // PSS mode.
    if (EVP_PKEY_CTX_choose_rsa_padding(pkctx, kPadPss) <= 0
        || EVP_PKEY_CTX_choose_rsa_pss_saltlen(pkctx, saltlen) <= 0
        || EVP_PKEY_CTX_choose_rsa_mgf1_md(pkctx, mgf1md) <= 0)
        goto done;
    rv = 1;
// Both outcomes pass through here, so pss is released once; rv is still -1 unless all the setters
// succeeded.
done:
    RSA_PSS_PARAMS_release(pss);
    return rv;
}

}  // extern "C"
