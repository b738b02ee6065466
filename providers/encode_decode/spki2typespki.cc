// SubjectPublicKeyInfo labeller: looks into the structure only far enough
// to name its key type, so that the framework can pick the right
// SubjectPublicKeyInfo-to-key decoder, and hands the DER on unchanged.
#include "crypto/ec_asn1.h"
#include "crypto/x509_cert.h"
#include "der_reader.h"
#include "epki2pki.h"
#include "internal/obj_nids.h"
#include "tessarn/crypto.h"
#include "tessarn/decoder.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/store.h"
#include "tessarn/x509.h"
#include "tessarn/x509_cert.h"

int tsrn_spki2typespki_der_decode(const unsigned char *der, long len, const TSRN_PARSED_SPKI *spki,
                                  int /*selection*/, TSRN_CALLBACK *data_cb, void *data_cbarg,
                                  TSRN_PASSPHRASE_CALLBACK * /*pw_cb*/, void * /*pw_cbarg*/,
                                  TSRN_LIB_CTX *libctx, const char *propq)
{
    // Input that is no SubjectPublicKeyInfo is no failure: the errors of
    // the attempt are dropped. A SEQUENCE that does not start with the
    // algorithm identifier's SEQUENCE (a PrivateKeyInfo, say) is not one.
    if (tsrn_der_element_not_universal(der, len, 0, V_ASN1_SEQUENCE))
        return 1;
    // The record the caller read from the bytes of this source, if any.
    const unsigned char *p = der;
    long used = 0;
    const X509_PUBKEY *known = tsrn_parsed_spki_get0_pub(spki, len, &used);
    X509_PUBKEY *own = nullptr;
    if (known != nullptr) {
        p += used;
    } else {
        ERR_set_mark();
        if ((own = x509_pubkey_read_bare(&p, len, libctx, propq)) == nullptr) {
            ERR_pop_to_mark();
            return 1;
        }
        ERR_clear_last_mark();
    }
    const X509_PUBKEY *xpub = known != nullptr ? known : own;
    ASN1_OBJECT *obj = nullptr;
    X509_ALGOR *alg = nullptr;
    char text[50];
    const char *keytype = nullptr;
    if (X509_PUBKEY_get0_param(&obj, nullptr, nullptr, &alg, xpub)) {
        const int nid = OBJ_obj2nid(obj);
        if (nid == NID_id_ecPublicKey && tsrn_algor_names_sm2_curve(alg))
            keytype = "SM2";
        else if (nid == NID_RSAES_OAEP)
            keytype = "RSA";
        else if (OBJ_obj2txt(text, sizeof(text), obj, 0) > 0)
            keytype = text;
    }
    int ret = 0;
    if (keytype != nullptr) {
        // The key decoders that get the same bytes take the record (the
        // caller's or the one read here) instead of reading it again.
        const TSRN_PARSED_SPKI rec = {len, static_cast<long>(p - der), xpub};
        ret = tsrn_to_der::hand_on(data_cb, data_cbarg, keytype, "SubjectPublicKeyInfo", true, der,
                                   static_cast<size_t>(len), TSRN_STORE_OBJECT_PKEY, &rec);
    }
    x509_pubkey_free_bare(own);
    return ret;
}

extern "C" const TSRN_DISPATCH_ENTRY tsrn_spki_to_der_decoder_functions[] = {
    TSRN_DER_TO_DER_DISPATCH(tsrn_spki2typespki_der_decode),
    {0, nullptr},
};
