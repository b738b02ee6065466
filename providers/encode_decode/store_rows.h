// Rows of the store loaders. The macro takes the provider property
// ("provider=default" or "provider=base") and expands to complete rows, each
// ending with a comma.
#ifndef TESSARN_PROVIDERS_STORE_ROWS_H
#define TESSARN_PROVIDERS_STORE_ROWS_H

#include "tessarn/core.h"

#define TSRN_STORE_ROWS(P)

#endif
