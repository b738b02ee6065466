// Rows of the decoders that yield DER: SubjectPublicKeyInfo, PEM and
// EncryptedPrivateKeyInfo (see decoder_rows_der2key.h for the macro
// convention).
#ifndef TESSARN_PROVIDERS_DECODER_ROWS_DER_H
#define TESSARN_PROVIDERS_DECODER_ROWS_DER_H

#include "tessarn/core.h"

#define TSRN_TO_DER_DECODER_ROWS(P)

#endif
