// The default provider's key-manager and symmetric-key-manager tables.
#ifndef TESSARN_PROVIDERS_KEYMGMT_KEYMGMT_H
#define TESSARN_PROVIDERS_KEYMGMT_KEYMGMT_H

#include "tessarn/core.h"

extern const TSRN_ALGORITHM_ROW tsrn_deflt_keymgmt[];
extern const TSRN_ALGORITHM_ROW tsrn_deflt_skeymgmt[];

#endif
