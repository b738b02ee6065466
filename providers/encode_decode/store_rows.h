// Rows of the store loaders. The macro takes the provider property
// ("provider=default" or "provider=base") and expands to complete rows, each
// ending with a comma.
#ifndef TESSARN_PROVIDERS_STORE_ROWS_H
#define TESSARN_PROVIDERS_STORE_ROWS_H

#include "tessarn/core.h"

extern const TSRN_DISPATCH_ENTRY tsrn_file_store_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_winstore_functions[];

#define TSRN_STORE_ROWS(P)                                                           \
    {"file", P ",fips=yes", tsrn_file_store_functions, nullptr},                    \
    {"tessarn.winstore", P ",fips=yes", tsrn_winstore_functions, nullptr},

#endif
