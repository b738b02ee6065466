// The DHKEM dispatch tables of the default provider.
#ifndef TESSARN_PROVIDERS_KEM_DHKEM_H
#define TESSARN_PROVIDERS_KEM_DHKEM_H

#include "tessarn/core.h"

extern const TSRN_DISPATCH_ENTRY tsrn_ecx_asym_kem_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ec_asym_kem_functions[];

#endif
