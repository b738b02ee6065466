// The default provider's key-derivation table.
#ifndef TESSARN_PROVIDERS_KDFS_KDFS_H
#define TESSARN_PROVIDERS_KDFS_KDFS_H

#include "tessarn/core.h"

extern const TSRN_ALGORITHM_ROW tsrn_deflt_kdfs[];

#endif
