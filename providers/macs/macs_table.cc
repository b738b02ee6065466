// The default provider's MAC table.
#include "mac_common.h"

// A const array at namespace scope has internal linkage in C++ unless it is declared extern, so
// these declarations let the table refer to arrays defined in other source files.
extern const TSRN_DISPATCH_ENTRY tsrn_blake2bmac_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_blake2smac_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_cmac_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_gmac_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_hmac_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_kmac128_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_kmac256_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_siphash_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_poly1305_functions[];

#define DEFLT "provider=default"

// Colons separate the names of one algorithm, so KMAC-128, KMAC128 and the dotted object
// identifier share one row. The all-null row marks the end, because the header declares the array
// without a length.
const TSRN_ALGORITHM_ROW tsrn_deflt_macs[] = {
    {"BLAKE2BMAC:1.3.6.1.4.1.1722.12.2.1", DEFLT, tsrn_blake2bmac_functions, nullptr},
    {"BLAKE2SMAC:1.3.6.1.4.1.1722.12.2.2", DEFLT, tsrn_blake2smac_functions, nullptr},
    {"CMAC", DEFLT, tsrn_cmac_functions, nullptr},
    {"GMAC:1.0.9797.3.4", DEFLT, tsrn_gmac_functions, nullptr},
    {"HMAC", DEFLT, tsrn_hmac_functions, nullptr},
    {"KMAC-128:KMAC128:2.16.840.1.101.3.4.2.19", DEFLT, tsrn_kmac128_functions, nullptr},
    {"KMAC-256:KMAC256:2.16.840.1.101.3.4.2.20", DEFLT, tsrn_kmac256_functions, nullptr},
    {"SIPHASH", DEFLT, tsrn_siphash_functions, nullptr},
    {"POLY1305", DEFLT, tsrn_poly1305_functions, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
