// The steps of response verification, each usable on its own.
#pragma once

#include <tessarn/ocsp.h>

extern "C" {

// The certificate the responder id names, or NULL.
X509 *ocsp_find_signer_in_list(STACK_OF(X509) *certs, OCSP_RESPID *id);
// The signature of the request (when given) or the response: 1, or 0/-1.
int ocsp_verify(OCSP_REQUEST *req, OCSP_BASICRESP *bs, X509 *signer, unsigned long flags);
// Chain verification of the signer for OCSP; the verified chain into *chain.
int ocsp_verify_signer(X509 *signer, int response, X509_STORE *st, unsigned long flags,
                       STACK_OF(X509) *untrusted, STACK_OF(X509) **chain);
}
