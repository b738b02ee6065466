// Legacy names for the name map.
//
// These fills import the names of the built-in cipher and digest types
// (from the global object-name table) and of the legacy key types into a
// fresh map, so that legacy names resolve to the same numbers as provider
// names.  The object-name table and the legacy key-method table are not
// part of the library yet, so both fills add nothing for now; the map's
// own fixed names (the RSA-PSS set) are added by tsrn_namemap_for_ctx.
#include "internal/namemap.h"

extern "C" {

void tsrn_namemap_fill_legacy_algorithms(TSRN_NAMEMAP *namemap)
{
    (void)namemap;
}

void tsrn_namemap_fill_legacy_key_types(TSRN_NAMEMAP *namemap)
{
    (void)namemap;
}

}  // extern "C"
