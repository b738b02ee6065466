// Rows of the key-blob and PVK decoders (see decoder_rows_der2key.h for the
// macro convention).
#ifndef TESSARN_PROVIDERS_DECODER_ROWS_MS_H
#define TESSARN_PROVIDERS_DECODER_ROWS_MS_H

#include "tessarn/core.h"

// Keeps the key-blob and PVK rows in two macros, one per key type, so that decoder_table.cc can
// put the DSA pair right after the DSA DER rows and the RSA pair right after the RSA-PSS ones.
extern const TSRN_DISPATCH_ENTRY tsrn_msblob_to_dsa_decoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_pvk_to_dsa_decoder_functions[];
// These rows name an input but no structure, so the input type alone tells the two RSA decoders
// apart.
extern const TSRN_DISPATCH_ENTRY tsrn_msblob_to_rsa_decoder_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_pvk_to_rsa_decoder_functions[];

// DSA: MSBLOB, PVK
#define TSRN_MS_DSA_DECODER_ROWS(P)                                                                \
    {"DSA", P ",fips=yes,input=msblob", tsrn_msblob_to_dsa_decoder_functions, "MSBLOBtoDSA"},      \
        {"DSA", P ",fips=yes,input=pvk", tsrn_pvk_to_dsa_decoder_functions, "PVKtoDSA"},
// RSA: MSBLOB, PVK
#define TSRN_MS_RSA_DECODER_ROWS(P)                                                                \
    {"RSA", P ",fips=yes,input=msblob", tsrn_msblob_to_rsa_decoder_functions, "MSBLOBtoRSA"},      \
        {"RSA", P ",fips=yes,input=pvk", tsrn_pvk_to_rsa_decoder_functions, "PVKtoRSA"},

#endif
