// The random-generator tables of the built-in providers.
#include "rands.h"

extern "C" {
// These need extern, since a const object at namespace scope otherwise has internal linkage in
// C++.
extern const TSRN_DISPATCH_ENTRY tsrn_drbg_ctr_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_drbg_hash_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_drbg_hmac_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_seed_src_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_test_rng_functions[];
}

// The all-null row ends the table, so new generators go above it.
const TSRN_ALGORITHM_ROW tsrn_deflt_rands[] = {
    {"CTR-DRBG", "provider=default", tsrn_drbg_ctr_functions, nullptr},
    {"HASH-DRBG", "provider=default", tsrn_drbg_hash_functions, nullptr},
    {"HMAC-DRBG", "provider=default", tsrn_drbg_hmac_functions, nullptr},
    {"SEED-SRC", "provider=default", tsrn_seed_src_functions, nullptr},
    {"TEST-RAND", "provider=default", tsrn_test_rng_functions, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

// Offers the seed source alone, through the same dispatch table as the default list; only the
// property string differs.
const TSRN_ALGORITHM_ROW tsrn_base_rands[] = {
    {"SEED-SRC", "provider=base", tsrn_seed_src_functions, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
