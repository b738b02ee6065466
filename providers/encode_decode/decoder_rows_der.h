// Rows of the decoders that yield DER: SubjectPublicKeyInfo, PEM and
// EncryptedPrivateKeyInfo (see decoder_rows_der2key.h for the macro
// convention).
#ifndef TESSARN_PROVIDERS_DECODER_ROWS_DER_H
#define TESSARN_PROVIDERS_DECODER_ROWS_DER_H

#include "tessarn/core.h"

extern "C" {
// Supplies the rows of three decoders whose output is DER again, which TSRN_DECODER_ROWS puts last
// in both provider tables.
extern const TSRN_DISPATCH_ENTRY tsrn_spki_to_der_decoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_pem_to_der_decoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_epki_to_der_decoder_functions[];
}

// P must be a string literal, because it is joined to the text after it: "provider=base" gives
// "provider=base,fips=yes,input=pem". The PEM row names no structure.
#define TSRN_TO_DER_DECODER_ROWS(P)                                                                \
    {"DER", P ",fips=yes,input=der,structure=SubjectPublicKeyInfo",                                \
     tsrn_spki_to_der_decoder_functions, "SPKItoDER"},                                             \
        {"DER", P ",fips=yes,input=pem", tsrn_pem_to_der_decoder_functions, "PEMtoDER"},           \
        {"DER", P ",fips=yes,input=der,structure=EncryptedPrivateKeyInfo",                         \
         tsrn_epki_to_der_decoder_functions, "EPKItoDER"},

#endif
