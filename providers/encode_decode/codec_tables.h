// The decoder, encoder and store-loader tables of the default and base
// providers. Both providers publish the same rows; only the "provider="
// property differs.
#ifndef TESSARN_PROVIDERS_CODEC_TABLES_H
#define TESSARN_PROVIDERS_CODEC_TABLES_H

#include "tessarn/core.h"

extern const TSRN_ALGORITHM_ROW tsrn_deflt_decoder[];
extern const TSRN_ALGORITHM_ROW tsrn_base_decoder[];
extern const TSRN_ALGORITHM_ROW tsrn_deflt_encoder[];
extern const TSRN_ALGORITHM_ROW tsrn_base_encoder[];
extern const TSRN_ALGORITHM_ROW tsrn_deflt_store[];
extern const TSRN_ALGORITHM_ROW tsrn_base_store[];

#endif
