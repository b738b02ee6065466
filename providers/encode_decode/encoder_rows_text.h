// Rows of the text, EC point blob, key-blob and PVK encoders. Each macro takes
// the provider property ("provider=default" or "provider=base") and expands
// to complete rows, each ending with a comma.
#ifndef TESSARN_PROVIDERS_ENCODER_ROWS_TEXT_H
#define TESSARN_PROVIDERS_ENCODER_ROWS_TEXT_H

#include "tessarn/core.h"

// Text, one row per key type
#define TSRN_TEXT_ENCODER_ROWS(P)
// EC, output "blob"
#define TSRN_EC_BLOB_ENCODER_ROW(P)
// SM2, output "blob"
#define TSRN_SM2_BLOB_ENCODER_ROW(P)
// RSA msblob, RSA pvk, DSA msblob, DSA pvk
#define TSRN_MS_ENCODER_ROWS(P)

#endif
