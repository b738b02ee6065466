// The DER key structures of RFC 8017 appendix A.1 (RSAPrivateKey with its
// multi-prime extension, RSAPublicKey, OtherPrimeInfo), decoded straight
// into and encoded from an RSA key, and the PKCS#8 reader of RSA and
// RSASSA-PSS private keys.
#include <climits>
#include <cstddef>

#include "crypto/rsa.h"
#include "crypto/x509_algor.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"

namespace {

// A template entry holds the address of a function that returns an item, not the item itself. This
// wrapper and the two number wrappers supply such functions, so the library's item is fetched only
// when a template is used.
const ASN1_ITEM *int32_it()
{
    return INT32_it();
}

const ASN1_ITEM *bn_it()
{
    return BIGNUM_it();
}

// Private numbers go on the secure heap and are wiped when freed.
const ASN1_ITEM *secret_bn_it()
{
    return CBIGNUM_it();
}

// Creates and frees an additional-prime record in place of the template code, because the record
// also owns things that have no template entry, such as its Montgomery context.
int prime_info_cb(int operation, ASN1_VALUE **pval, const ASN1_ITEM *, void *)
{
    if (operation == ASN1_OP_NEW_PRE) {
        // The record's own constructor gives zeroed numbers that the
        // decoder fills.
        RSA_PRIME_INFO *rec = static_cast<RSA_PRIME_INFO *>(TSRN_zalloc(sizeof(RSA_PRIME_INFO)));
        *pval = reinterpret_cast<ASN1_VALUE *>(rec);
        // A result of 2 says the callback has done the whole allocation, so the template code must
        // not allocate again; 0 reports failure.
        return rec != nullptr ? 2 : 0;
    }
    if (operation == ASN1_OP_FREE_PRE) {
        RSA_PRIME_INFO *rec = reinterpret_cast<RSA_PRIME_INFO *>(*pval);
        // The context must go first: its pointer is read from the record, which the next call
        // releases.
        if (rec != nullptr)
            BN_MONTGOMERY_CTX_release(rec->m);
        RSA_PRIME_INFO_release(rec);
        *pval = nullptr;
        return 2;
    }
    // Other operations need no special handling, and 1 lets the template code carry on.
    return 1;
}

const ASN1_AUX kPrimeInfoAux = {nullptr, 0, 0, 0, prime_info_cb, 0, nullptr};
// Both key items share this callback, so it has to look at the item to tell a private key from a
// public one.
const ASN1_AUX kKeyAux = {nullptr, 0, 0, 0, tsrn_rsa_asn1_cb, 0, nullptr};

const ASN1_TEMPLATE kPrimeInfoTt[] = {
    {0, 0, offsetof(RSA_PRIME_INFO, r), "r", secret_bn_it},
    {0, 0, offsetof(RSA_PRIME_INFO, d), "d", secret_bn_it},
    {0, 0, offsetof(RSA_PRIME_INFO, t), "t", secret_bn_it},
};

const ASN1_ITEM *prime_info_it()
{
    // The count of 3 must match the entries of kPrimeInfoTt. The product pp is not among them, so
    // it is never encoded and has to be rebuilt after decoding.
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kPrimeInfoTt, 3,
                                 &kPrimeInfoAux, sizeof(RSA_PRIME_INFO), "RSA_PRIME_INFO"};
    return &it;
}

// The order of entries is the order of the fields in the DER. The version is embedded as an
// integer inside the RSA object, while the numbers are reached through pointers. The last entry is
// optional, so a two-prime key decodes without it.
const ASN1_TEMPLATE kPrivateTt[] = {
    {ASN1_TFLG_EMBED, 0, offsetof(RSA, version), "version", int32_it},
    {0, 0, offsetof(RSA, n), "n", bn_it},
    {0, 0, offsetof(RSA, e), "e", bn_it},
    {0, 0, offsetof(RSA, d), "d", secret_bn_it},
    {0, 0, offsetof(RSA, p), "p", secret_bn_it},
    {0, 0, offsetof(RSA, q), "q", secret_bn_it},
    {0, 0, offsetof(RSA, dmp1), "dmp1", secret_bn_it},
    {0, 0, offsetof(RSA, dmq1), "dmq1", secret_bn_it},
    {0, 0, offsetof(RSA, iqmp), "iqmp", secret_bn_it},
    {ASN1_TFLG_SEQUENCE_OF | ASN1_TFLG_OPTIONAL, 0, offsetof(RSA, prime_infos), "prime_infos",
     prime_info_it},
};

const ASN1_TEMPLATE kPublicTt[] = {
    {0, 0, offsetof(RSA, n), "n", bn_it},
    {0, 0, offsetof(RSA, e), "e", bn_it},
};

// A decoded private key: its secret numbers are used in constant time, and
// version 1 (and only it) carries additional primes, whose products are
// recomputed.
bool finish_private(RSA *rsa)
{
    const int extra = RSA_extra_prime_count(rsa);
    // Version 1 without additional primes is refused, and so is version 0 with one. The 2 stands
    // for p and q, so a key with three extra primes counts as five against the limit.
    if ((rsa->version == 1) != (extra > 0) || extra + 2 > RSA_MAX_PRIME_COUNT)
        return false;
    BIGNUM *secrets[] = {rsa->d, rsa->p, rsa->q, rsa->dmp1, rsa->dmq1, rsa->iqmp};
    // None of the six is optional in kPrivateTt, so after a successful decode each pointer is set.
    for (BIGNUM *b : secrets)
        BN_add_flags(b, BN_FLAG_CONSTTIME);
    for (int i = 0; i < extra; i++) {
        auto *rec = static_cast<RSA_PRIME_INFO *>(TESSARN_sk_value(rsa->prime_infos, i));
        BN_add_flags(rec->r, BN_FLAG_CONSTTIME);
        BN_add_flags(rec->d, BN_FLAG_CONSTTIME);
        BN_add_flags(rec->t, BN_FLAG_CONSTTIME);
    }
    // With no additional primes there is nothing to compute; otherwise a failure to build the
    // products fails the whole decode.
    return extra == 0 || tsrn_rsa_prime_products(rsa) != 0;
}

RSA *decode_into(RSA **out, const unsigned char **der, long len, const ASN1_ITEM *it)
{
    return reinterpret_cast<RSA *>(
        tsrn_asn1_item_d2i_replace(reinterpret_cast<ASN1_VALUE **>(out), der, len, it));
}

}  // namespace

extern "C" {

// Lets RSA_create and RSA_release manage the key object for both items, and runs finish_private as
// the last step of decoding a private key.
int tsrn_rsa_asn1_cb(int operation, ASN1_VALUE **pval, const ASN1_ITEM *it, void *)
{
    if (operation == ASN1_OP_NEW_PRE) {
        *pval = reinterpret_cast<ASN1_VALUE *>(RSA_create());
        return *pval != nullptr ? 2 : 0;
    }
    if (operation == ASN1_OP_FREE_PRE) {
        RSA_release(reinterpret_cast<RSA *>(*pval));
        *pval = nullptr;
        return 2;
    }
    // The item is compared by address, which works because RSAPrivateKey_it returns the same
    // static object on each call. A public key skips this step, as its private numbers are not
    // decoded.
    if (operation == ASN1_OP_D2I_POST && it == RSAPrivateKey_it())
        return finish_private(reinterpret_cast<RSA *>(*pval)) ? 1 : 0;
    return 1;
}

const ASN1_ITEM *RSA_PRIME_INFO_item(void)
{
    return prime_info_it();
}

const ASN1_ITEM *RSAPrivateKey_it(void)
{
    // The 10 must be kept equal to the number of entries in kPrivateTt, or fields would be left
    // out or read past the array.
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kPrivateTt, 10, &kKeyAux,
                                 sizeof(RSA), "RSAPrivateKey"};
    return &it;
}

const ASN1_ITEM *RSAPublicKey_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kPublicTt, 2, &kKeyAux,
                                 sizeof(RSA), "RSAPublicKey"};
    return &it;
}

RSA *RSA_private_key_from_der(RSA **out, const unsigned char **der, long len)
{
    return decode_into(out, der, len, RSAPrivateKey_it());
}

RSA *RSA_public_key_from_der(RSA **out, const unsigned char **der, long len)
{
    return decode_into(out, der, len, RSAPublicKey_it());
}

int RSA_private_key_to_der(const RSA *rsa, unsigned char **out)
{
    return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(rsa), out, RSAPrivateKey_it());
}

namespace {

// The content octets of a non-negative INTEGER: the magnitude, with a
// leading zero octet when its top bit is set (zero is one zero octet).
int uint_content_length(const BIGNUM *v)
{
    // For example, 127 has 7 bits and takes 7 / 8 + 1 = 1 octet, while 128 has 8 bits and takes 2,
    // the first being zero. Zero has 0 bits and takes 1.
    return BN_bit_length(v) / 8 + 1;
}

}  // namespace

int RSA_public_key_to_der(const RSA *rsa, unsigned char **out)
{
    const BIGNUM *n = rsa != nullptr ? rsa->n : nullptr;
    const BIGNUM *e = rsa != nullptr ? rsa->e : nullptr;
    // The short path handles only two present, non-negative numbers; a null key, a missing number
    // or a negative one goes to the general encoder, which decides the result.
    if (n == nullptr || e == nullptr || BN_test_negative(n) || BN_test_negative(e))
        return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(rsa), out, RSAPublicKey_it());
    // Two positive INTEGERs in a SEQUENCE, written as the template would,
    // without walking it.
    const int nlen = uint_content_length(n), elen = uint_content_length(e);
    const int ntotal = ASN1_object_size(0, nlen, V_ASN1_INTEGER);
    const int etotal = ASN1_object_size(0, elen, V_ASN1_INTEGER);
    // The sum is checked before it is formed, so it cannot overflow an int. For a 2048-bit n and e
    // = 65537 the contents are 257 and 3 octets, the INTEGERs 261 and 5, and the SEQUENCE 4 + 266
    // = 270.
    const int total = ntotal < 0 || etotal < 0 || ntotal > INT_MAX - etotal
                          ? -1
                          : ASN1_object_size(1, ntotal + etotal, V_ASN1_SEQUENCE);
    if (total <= 0)
        return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(rsa), out, RSAPublicKey_it());
    // A null out asks for the length only, and nothing is written.
    if (out == nullptr)
        return total;
    // With *out null a buffer is allocated and handed to the caller, with *out at its start.
    // Otherwise the caller's buffer must hold total bytes, and *out ends just past them.
    const bool allocated = *out == nullptr;
    unsigned char *p = allocated ? static_cast<unsigned char *>(TSRN_malloc(size_t(total))) : *out;
    if (p == nullptr)
        return -1;
    unsigned char *start = p;
    ASN1_put_object(&p, 1, ntotal + etotal, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL);
    ASN1_put_object(&p, 0, nlen, V_ASN1_INTEGER, V_ASN1_UNIVERSAL);
    // Padding to nlen produces the leading zero octet where the length includes one. This call
    // does not move p, so it is advanced by hand.
    BN_to_bytes_be_padded(n, p, nlen);
    p += nlen;
    ASN1_put_object(&p, 0, elen, V_ASN1_INTEGER, V_ASN1_UNIVERSAL);
    BN_to_bytes_be_padded(e, p, elen);
    p += elen;
    *out = allocated ? start : p;
    return total;
}

RSA *tsrn_rsa_key_from_pkcs8(const PKCS8_PRIV_KEY_INFO *p8info, TSRN_LIB_CTX *, const char *)
{
    const unsigned char *p = nullptr;
    int len = 0;
    const X509_ALGOR *alg = nullptr;
    if (p8info == nullptr || !PKCS8_pkey_get0(nullptr, &p, &len, &alg, p8info))
        return nullptr;
    RSA *rsa = RSA_private_key_from_der(nullptr, &p, len);
    if (rsa == nullptr) {
        ERR_raise(ERR_LIB_RSA, ERR_R_RSA_LIB);
        return nullptr;
    }
    // The algorithm parameters are applied to the decoded key, which is still owned here and must
    // be released if they are refused.
    if (!tsrn_rsa_param_decode(rsa, alg)) {
        RSA_release(rsa);
        return nullptr;
    }
    // The type bits are cleared first, so the key's type follows from the algorithm identifier
    // alone.
    RSA_remove_flags(rsa, RSA_TYPE_MASK);
    if (OBJ_obj2nid(alg->algorithm) == TSRN_NID_RSASSA_PSS)
        RSA_add_flags(rsa, RSA_TYPE_PSS);
    return rsa;
}

}  // extern "C"
