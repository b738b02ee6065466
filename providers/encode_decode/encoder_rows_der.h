// Rows of the DER and PEM structure encoders (see encoder_rows_text.h for the
// macro convention).
#ifndef TESSARN_PROVIDERS_ENCODER_ROWS_DER_H
#define TESSARN_PROVIDERS_ENCODER_ROWS_DER_H

#include "tessarn/core.h"

// "type-specific" DER then PEM for RSA, DH, DHX, DSA, EC
#define TSRN_TS_ENCODER_ROWS(P)
// SM2 "type-specific" DER then PEM
#define TSRN_SM2_TS_ENCODER_ROWS(P)
// EncryptedPrivateKeyInfo, PrivateKeyInfo, SubjectPublicKeyInfo for every key type
#define TSRN_STRUCT_ENCODER_ROWS(P)
// The structures named after the key type and the legacy structure names
#define TSRN_LEGACY_ENCODER_ROWS(P)

#endif
