// DER forms of DSA keys and parameters as codec templates, read straight
// into and written from a DSA key: SEQUENCEs of INTEGERs.
//   private key: { version, p, q, g, y, x }
//   public key:  { y, p, q, g }
//   parameters:  { p, q, g }
#include <cstddef>

#include <tessarn/asn1.h>
#include <tessarn/err.h>

#include "crypto/dsa.h"
#include "crypto/x509_algor.h"

namespace {

// Describes the DER layouts of DSA keys and parameters as tables of offsets into the DSA
// structure, so the generic ASN.1 codec fills and reads a real key with no intermediate copy. The
// three layouts share one hook, which has the codec create and release keys through the DSA
// routines. The public readers and writers only choose a layout; the common decode and encode
// helpers add error reporting and the check for missing numbers.
const ASN1_ITEM *dsa_bn_it()
{
    return BIGNUM_it();
}

// The private number goes on the secure heap and is wiped when freed.
const ASN1_ITEM *dsa_secret_bn_it()
{
    return CBIGNUM_it();
}

const ASN1_ITEM *dsa_int32_it()
{
    return INT32_it();
}

// Shared by all three items, so a key is built and freed the same way whichever layout it is read
// through.
const ASN1_AUX kDsaAux = {nullptr, 0, 0, 0, tsrn_dsa_asn1_hook, 0, nullptr};

// The order of the entries is the order on the wire, so swapping two of them changes the format.
// The version is embedded, meaning an integer stored in the structure itself, while the other
// entries are pointers to numbers.
const ASN1_TEMPLATE kPrivateTt[] = {
    {ASN1_TFLG_EMBED, 0, offsetof(DSA, version), "version", dsa_int32_it},
    {0, 0, offsetof(DSA, params.p), "params.p", dsa_bn_it},
    {0, 0, offsetof(DSA, params.q), "params.q", dsa_bn_it},
    {0, 0, offsetof(DSA, params.g), "params.g", dsa_bn_it},
    {0, 0, offsetof(DSA, pub_key), "pub_key", dsa_bn_it},
    {0, 0, offsetof(DSA, priv_key), "priv_key", dsa_secret_bn_it},
};

const ASN1_TEMPLATE kPublicTt[] = {
    {0, 0, offsetof(DSA, pub_key), "pub_key", dsa_bn_it},
    {0, 0, offsetof(DSA, params.p), "params.p", dsa_bn_it},
    {0, 0, offsetof(DSA, params.q), "params.q", dsa_bn_it},
    {0, 0, offsetof(DSA, params.g), "params.g", dsa_bn_it},
};

const ASN1_TEMPLATE kParamsTt[] = {
    {0, 0, offsetof(DSA, params.p), "params.p", dsa_bn_it},
    {0, 0, offsetof(DSA, params.q), "params.q", dsa_bn_it},
    {0, 0, offsetof(DSA, params.g), "params.g", dsa_bn_it},
};

// Returns null on failure and records a DSA decode error, so callers need not raise that one
// themselves.
DSA *decode(DSA **a, const unsigned char **pp, long length, const ASN1_ITEM *it)
{
    DSA *dsa = reinterpret_cast<DSA *>(
        tsrn_asn1_item_d2i_replace(reinterpret_cast<ASN1_VALUE **>(a), pp, length, it));
    if (dsa == nullptr)
        ERR_raise(ERR_LIB_DSA, DSA_R_DECODE_ERROR);
    return dsa;
}

// Every field is required: the codec would leave an absent number out.
int encode(const DSA *dsa, unsigned char **pp, const ASN1_ITEM *it, bool pub, bool priv)
{
    // pub and priv name the key numbers that the layout contains; p, q and g are always needed.
    // The parameter writer passes false for both and so accepts a key that has no key numbers yet.
    if (dsa == nullptr || dsa->params.p == nullptr || dsa->params.q == nullptr ||
        dsa->params.g == nullptr || (pub && dsa->pub_key == nullptr) ||
        (priv && dsa->priv_key == nullptr))
        return -1;
    return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(dsa), pp, it);
}

}  // namespace

extern "C" {

// Takes over allocation and release from the codec. A plain allocation of sizeof(DSA) bytes would
// lack the set-up done by DSA_create, and a plain free would ignore other holders of the key.
int tsrn_dsa_asn1_hook(int operation, ASN1_VALUE **pval, const ASN1_ITEM *, void *)
{
    if (operation == ASN1_OP_NEW_PRE) {
        *pval = reinterpret_cast<ASN1_VALUE *>(DSA_create());
        // 2 tells the codec that the object has been made and its own allocation must be skipped;
        // 0 reports failure.
        return *pval != nullptr ? 2 : 0;
    }
    if (operation == ASN1_OP_FREE_PRE) {
        // Drops one reference instead of freeing the fields one by one; clearing the pointer keeps
        // the codec from using the key again.
        DSA_release(reinterpret_cast<DSA *>(*pval));
        *pval = nullptr;
        return 2;
    }
    // For the other operations 1 lets the codec carry on as usual.
    return 1;
}

const ASN1_ITEM *DSAPrivateKey_it(void)
{
    // The entry count has to match the length of the template table, so a field added there needs
    // a new count here.
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kPrivateTt, 6, &kDsaAux,
                                 sizeof(DSA), "DSA"};
    return &it;
}

const ASN1_ITEM *DSAPublicKey_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kPublicTt, 4, &kDsaAux,
                                 sizeof(DSA), "DSA"};
    return &it;
}

const ASN1_ITEM *DSAparams_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kParamsTt, 3, &kDsaAux,
                                 sizeof(DSA), "DSA"};
    return &it;
}

DSA *DSA_private_key_from_der(DSA **a, const unsigned char **pp, long length)
{
    return decode(a, pp, length, DSAPrivateKey_it());
}

int DSA_private_key_to_der(const DSA *a, unsigned char **pp)
{
    return encode(a, pp, DSAPrivateKey_it(), true, true);
}

DSA *DSA_public_key_from_der(DSA **a, const unsigned char **pp, long length)
{
    return decode(a, pp, length, DSAPublicKey_it());
}

int DSA_public_key_to_der(const DSA *a, unsigned char **pp)
{
    return encode(a, pp, DSAPublicKey_it(), true, false);
}

DSA *DSA_params_from_der(DSA **a, const unsigned char **pp, long length)
{
    return decode(a, pp, length, DSAparams_it());
}

int DSA_params_to_der(const DSA *a, unsigned char **pp)
{
    return encode(a, pp, DSAparams_it(), false, false);
}

}  // extern "C"
