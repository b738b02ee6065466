/* Object registration on behalf of providers (the core's object upcalls). */
#include <tessarn/err.h>
#include <tessarn/objects.h>

#include "crypto/asn1.h"
#include "../provider/provider_local.h"

extern "C" {

int tsrn_provider_obj_add_sigid(const char *sign_name, const char *digest_name,
                                const char *pkey_name)
{
    int sign_nid = OBJ_txt2nid(sign_name);
    int digest_nid = NID_undef;
    if (digest_name != nullptr && digest_name[0] != '\0'
        && (digest_nid = OBJ_txt2nid(digest_name)) == NID_undef)
        return 0;
    if (sign_nid == NID_undef)
        return 0;
    /* A signature that already has a mapping is not changed. */
    if (OBJ_find_sigid_algs(sign_nid, nullptr, nullptr))
        return 1;
    int pkey_nid = OBJ_txt2nid(pkey_name);
    if (pkey_nid == NID_undef)
        return 0;
    return OBJ_add_sigid(sign_nid, digest_nid, pkey_nid);
}

int tsrn_provider_obj_create(const char *oid, const char *sn, const char *ln)
{
    /* An object that already exists is not created again. */
    if (oid != nullptr && OBJ_txt2nid(oid) != NID_undef)
        return 1;
    ERR_set_mark();
    if (OBJ_create(oid, sn, ln) != NID_undef) {
        ERR_clear_last_mark();
        return 1;
    }
    /* Another thread may have registered the same object meanwhile. */
    if (oid != nullptr && OBJ_txt2nid(oid) != NID_undef) {
        ERR_pop_to_mark();
        return 1;
    }
    ERR_clear_last_mark();
    return 0;
}

}  // extern "C"
