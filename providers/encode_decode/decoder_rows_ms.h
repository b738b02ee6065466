// Rows of the key-blob and PVK decoders (see decoder_rows_der2key.h for the
// macro convention).
#ifndef TESSARN_PROVIDERS_DECODER_ROWS_MS_H
#define TESSARN_PROVIDERS_DECODER_ROWS_MS_H

#include "tessarn/core.h"

// DSA: MSBLOB, PVK
#define TSRN_MS_DSA_DECODER_ROWS(P)
// RSA: MSBLOB, PVK
#define TSRN_MS_RSA_DECODER_ROWS(P)

#endif
