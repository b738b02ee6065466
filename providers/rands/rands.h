// The random-generator tables of the built-in providers.
#ifndef TESSARN_PROVIDERS_RANDS_RANDS_H
#define TESSARN_PROVIDERS_RANDS_RANDS_H

#include "tessarn/core.h"

extern const TSRN_ALGORITHM_ROW tsrn_deflt_rands[];
extern const TSRN_ALGORITHM_ROW tsrn_base_rands[];

#endif
