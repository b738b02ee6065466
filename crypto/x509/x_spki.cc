// Signed public key and challenge records: the items and codec entry
// points.
#include <stddef.h>

#include <tessarn/asn1.h>
#include <tessarn/x509.h>

#include "crypto/x509_algor.h"
#include "crypto/x509_req.h"

namespace {

// The signed part: a public key followed by a challenge held as an IA5String.
const ASN1_TEMPLATE kSpkacTt[] = {
    {0, 0, offsetof(NETSCAPE_SPKAC, pubkey), "pubkey", X509_PUBKEY_it},
    {0, 0, offsetof(NETSCAPE_SPKAC, challenge), "challenge", ASN1_IA5STRING_it},
};

// The spkac part is a separately allocated object, while sig_algor is embedded in the outer
// structure and so has no pointer of its own to free.
const ASN1_TEMPLATE kSpkiTt[] = {
    {0, 0, offsetof(NETSCAPE_SPKI, spkac), "spkac", NETSCAPE_SPKAC_it},
    {ASN1_TFLG_EMBED, 0, offsetof(NETSCAPE_SPKI, sig_algor), "sig_algor", X509_ALGOR_it},
    {0, 0, offsetof(NETSCAPE_SPKI, signature), "signature", ASN1_BIT_STRING_it},
};

}  // namespace

extern "C" {

const ASN1_ITEM *NETSCAPE_SPKAC_it(void)
{
    // The null auxiliary pointer means no callback, no reference count and no saved encoding, so
    // output is built from the current fields.
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kSpkacTt, 2, nullptr,
                                 sizeof(NETSCAPE_SPKAC), "NETSCAPE_SPKAC"};
    return &it;
}

const ASN1_ITEM *NETSCAPE_SPKI_it(void)
{
    // The count 3 must follow kSpkiTt if entries are added or removed.
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kSpkiTt, 3, nullptr,
                                 sizeof(NETSCAPE_SPKI), "NETSCAPE_SPKI"};
    return &it;
}

TSRN_ITEM_NEW_FREE(NETSCAPE_SPKAC)
TSRN_ITEM_NEW_FREE(NETSCAPE_SPKI)

NETSCAPE_SPKI *d2i_NETSCAPE_SPKI(NETSCAPE_SPKI **a, const unsigned char **in, long len)
{
    return reinterpret_cast<NETSCAPE_SPKI *>(tsrn_asn1_item_d2i_replace(
        reinterpret_cast<ASN1_VALUE **>(a), in, len, NETSCAPE_SPKI_it()));
}

int i2d_NETSCAPE_SPKI(const NETSCAPE_SPKI *a, unsigned char **out)
{
    return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(a), out, NETSCAPE_SPKI_it());
}

// Decodes the inner record on its own, without the algorithm and signature that d2i_NETSCAPE_SPKI
// expects around it.
NETSCAPE_SPKAC *d2i_NETSCAPE_SPKAC(NETSCAPE_SPKAC **a, const unsigned char **in, long len)
{
    return reinterpret_cast<NETSCAPE_SPKAC *>(tsrn_asn1_item_d2i_replace(
        reinterpret_cast<ASN1_VALUE **>(a), in, len, NETSCAPE_SPKAC_it()));
}

// Yields the bytes that the signature in a NETSCAPE_SPKI covers, which is what signing and
// verifying need.
int i2d_NETSCAPE_SPKAC(const NETSCAPE_SPKAC *a, unsigned char **out)
{
    return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(a), out, NETSCAPE_SPKAC_it());
}

}  // extern "C"
