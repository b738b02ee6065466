// The "tessarn.winstore" store loader: the certificates of the system root
// store whose subject equals a given name.
#ifndef TESSARN_PROVIDERS_WINSTORE_H
#define TESSARN_PROVIDERS_WINSTORE_H

#include "tessarn/core.h"

extern const TSRN_DISPATCH_ENTRY tsrn_winstore_functions[];

#endif
