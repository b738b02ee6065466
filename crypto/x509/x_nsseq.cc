// The Netscape certificate sequence: an object identifier naming the
// content and an optional list of certificates; a new one is typed
// nsCertSequence.
#include <stddef.h>

#include <tessarn/asn1.h>
#include <tessarn/objects.h>
#include <tessarn/x509.h>
#include <tessarn/x509_cert.h>

#include "crypto/x509_algor.h"
#include "internal/obj_nids.h"

namespace {

// Describes the Netscape certificate sequence to the ASN.1 codec and wraps its encoder and
// decoder. The item joins the field templates with an auxiliary record that names a callback.
// After the codec has allocated a record, the callback sets its content type; for other operations
// it just reports success so that the codec carries on.
int nsseq_cb(int operation, ASN1_VALUE **pval, const ASN1_ITEM *, void *)
{
    if (operation == ASN1_OP_NEW_POST) {
        auto *seq = reinterpret_cast<NETSCAPE_CERT_SEQUENCE *>(*pval);
        seq->type = OBJ_nid2obj(NID_nsCertSequence);
    }
    return 1;
}

const ASN1_AUX kNsseqAux = {nullptr, 0, 0, 0, nsseq_cb, 0, nullptr};

// The certificate list sits inside an explicit [0] tag and is optional, so a record with just a
// content type is valid.
const ASN1_TEMPLATE kNsseqTt[] = {
    {0, 0, offsetof(NETSCAPE_CERT_SEQUENCE, type), "type", ASN1_OBJECT_it},
    {ASN1_TFLG_EXPLICIT | ASN1_TFLG_SEQUENCE_OF | ASN1_TFLG_OPTIONAL, 0,
     offsetof(NETSCAPE_CERT_SEQUENCE, certs), "certs", X509_it},
};

}  // namespace

extern "C" {

const ASN1_ITEM *NETSCAPE_CERT_SEQUENCE_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kNsseqTt, 2, &kNsseqAux,
                                 sizeof(NETSCAPE_CERT_SEQUENCE), "NETSCAPE_CERT_SEQUENCE"};
    return &it;
}

TSRN_ITEM_NEW_FREE(NETSCAPE_CERT_SEQUENCE)

NETSCAPE_CERT_SEQUENCE *d2i_NETSCAPE_CERT_SEQUENCE(NETSCAPE_CERT_SEQUENCE **a,
                                                   const unsigned char **in, long len)
{
    return reinterpret_cast<NETSCAPE_CERT_SEQUENCE *>(tsrn_asn1_item_d2i_replace(
        reinterpret_cast<ASN1_VALUE **>(a), in, len, NETSCAPE_CERT_SEQUENCE_it()));
}

// Follows the usual i2d convention, with out choosing between measuring and writing.
int i2d_NETSCAPE_CERT_SEQUENCE(const NETSCAPE_CERT_SEQUENCE *a, unsigned char **out)
{
    return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(a), out,
                         NETSCAPE_CERT_SEQUENCE_it());
}

}  // extern "C"
