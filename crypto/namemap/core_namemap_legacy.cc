// Legacy names for the name map.
//
// This fill imports the names of the built-in cipher and digest types
// (from the global object-name table) into a fresh map, so that legacy
// names resolve to the same numbers as provider names.  The legacy key
// types are filled from the legacy key method table (crypto/evp/
// pkey_ameth.cc); the map's own fixed names (the RSA-PSS set) are added by
// tsrn_namemap_for_ctx.
#include "internal/namemap.h"
#include "tessarn/evp.h"
#include "tessarn/objects.h"

namespace {

// Registers the names an algorithm number is known by in the name map.
void import_legacy_names(TSRN_NAMEMAP *map, int nid)
{
    if (nid == 0)
        return;
    int num = tsrn_namemap_add_name(map, 0, OBJ_nid2sn(nid));
    num = tsrn_namemap_add_name(map, num, OBJ_nid2ln(nid));
    ASN1_OBJECT *obj = OBJ_nid2obj(nid);
    char txt[51];
    if (obj != nullptr && OBJ_obj2txt(txt, sizeof(txt), obj, 1) > 0 && txt[0] != '\0')
        tsrn_namemap_add_name(map, num, txt);
}

struct FillArg {
    TSRN_NAMEMAP *map;
    int type;
};

void import_entry(const OBJ_NAME *on, void *arg)
{
    auto *fa = static_cast<FillArg *>(arg);
    const char *data = OBJ_NAME_get(on->name, fa->type);
    if (data == nullptr)
        return;
    int nid = fa->type == OBJ_NAME_TYPE_CIPHER_METH
                  ? EVP_CIPHER_get_type(reinterpret_cast<const EVP_CIPHER *>(data))
                  : EVP_MD_get_type(reinterpret_cast<const EVP_MD *>(data));
    import_legacy_names(fa->map, nid);
}

}  // namespace

extern "C" {

void tsrn_namemap_fill_legacy_algorithms(TSRN_NAMEMAP *namemap)
{
    FillArg fa{namemap, OBJ_NAME_TYPE_CIPHER_METH};
    OBJ_NAME_do_all(OBJ_NAME_TYPE_CIPHER_METH, import_entry, &fa);
    fa.type = OBJ_NAME_TYPE_MD_METH;
    OBJ_NAME_do_all(OBJ_NAME_TYPE_MD_METH, import_entry, &fa);
}

}  // extern "C"
