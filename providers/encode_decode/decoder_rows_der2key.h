// Rows of the DER-to-key decoders. Each macro takes the provider property
// ("provider=default" or "provider=base") and expands to complete rows, each
// ending with a comma.
#ifndef TESSARN_PROVIDERS_DECODER_ROWS_DER2KEY_H
#define TESSARN_PROVIDERS_DECODER_ROWS_DER2KEY_H

#include "tessarn/core.h"

// DH, DHX and DSA
#define TSRN_DER2KEY_ROWS_HEAD(P)
// EC, the curve-25519/448 types, SM2, ML-KEM, SLH-DSA, RSA and RSA-PSS
#define TSRN_DER2KEY_ROWS_MID(P)
// ML-DSA
#define TSRN_DER2KEY_ROWS_TAIL(P)

#endif
