// The providers built into the library. "default" is the fallback: it is
// activated automatically in a context where nothing was loaded explicitly.
#include "provider_local.h"

extern "C" {

const TSRN_PROVIDER_INFO tsrn_predefined_providers[] = {
    {const_cast<char *>("default"), nullptr, tsrn_default_provider_init, nullptr, 1},
    {const_cast<char *>("base"), nullptr, tsrn_base_provider_init, nullptr, 0},
    {const_cast<char *>("null"), nullptr, tsrn_null_provider_init, nullptr, 0},
    {nullptr, nullptr, nullptr, nullptr, 0},
};

}  // extern "C"
