// The strong-extranet identifier: a version and a list of zone/user pairs,
// built from "zone = user" records and printed one pair per line.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/conf.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/x509v3.h>

#include "crypto/x509_algor.h"
#include "internal/obj_nids.h"
#include "v3_methods.h"

namespace {

// Upper bound in bytes for a user, tested after a length of -1 has been replaced by strlen: 64
// bytes pass, 65 are refused with X509V3_R_USER_TOO_LONG.
constexpr int kMaxUserLen = 64;

// The array length is repeated as the literal 2 in SXNETID_it, so a new field means changing both
// places. The same holds for kSxnetTt and SXNET_it.
const ASN1_TEMPLATE kSxnetIdTt[] = {
    {0, 0, offsetof(SXNETID, zone), "zone", ASN1_INTEGER_it},
    {0, 0, offsetof(SXNETID, user), "user", ASN1_OCTET_STRING_it},
};

const ASN1_TEMPLATE kSxnetTt[] = {
    {0, 0, offsetof(SXNET, version), "version", ASN1_INTEGER_it},
    {ASN1_TFLG_SEQUENCE_OF, 0, offsetof(SXNET, ids), "ids", SXNETID_it},
};

// Returns 0 when a zone cannot be turned into text; the version and any earlier pairs have already
// been written to out by then.
int sxnet_i2r(const X509V3_EXT_METHOD *, void *ext, BIO *out, int indent)
{
    const auto *sx = static_cast<const SXNET *>(ext);
    int64_t v = 0;
    // The version is shown one higher than it is stored, with the stored value in hex: 0 prints as
    // "Version: 1 (0x0)". INT32_MAX itself is excluded so that v + 1 still fits a 32-bit long.
    if (ASN1_INTEGER_get_int64(&v, sx->version) && v >= INT32_MIN && v < INT32_MAX)
        BIO_printf(out, "%*sVersion: %ld (0x%lX)", indent, "", static_cast<long>(v + 1),
                   static_cast<unsigned long>(v));
    else
        BIO_printf(out, "%*sVersion: <unsupported>", indent, "");
    for (int i = 0; i < TESSARN_sk_num(sx->ids); i++) {
        const auto *id = static_cast<const SXNETID *>(TESSARN_sk_value(sx->ids, i));
        char *zone = i2s_ASN1_INTEGER(nullptr, id->zone);
        if (zone == nullptr)
            return 0;
        // The newline comes before each pair, so the output ends without one.
        BIO_printf(out, "\n%*sZone: %s, User: ", indent, "", zone);
        TSRN_free(zone);
        ASN1_STRING_print(out, id->user);
    }
    return 1;
}

// The list is created by the first successful add and grows through sx. A bad record discards
// everything built so far. With no records at all the loop does not run and the result is nullptr,
// without an error raised here.
void *sxnet_v2i(const X509V3_EXT_METHOD *, void *, TESSARN_STACK *nval)
{
    SXNET *sx = nullptr;
    for (int i = 0; i < TESSARN_sk_num(nval); i++) {
        const auto *cnf = static_cast<const CONF_VALUE *>(TESSARN_sk_value(nval, i));
        if (!SXNET_add_id_asc(&sx, cnf->name, cnf->value, -1)) {
            SXNET_free(sx);
            return nullptr;
        }
    }
    return sx;
}

}  // namespace

extern "C" {

const ASN1_ITEM *SXNETID_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kSxnetIdTt, 2, nullptr,
                                 sizeof(SXNETID), "SXNETID"};
    return &it;
}

const ASN1_ITEM *SXNET_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kSxnetTt, 2, nullptr,
                                 sizeof(SXNET), "SXNET"};
    return &it;
}

TSRN_ITEM_NEW_FREE(SXNETID)
TSRN_ITEM_NEW_FREE(SXNET)

int SXNET_add_id_asc(SXNET **psx, const char *zone, const char *user, int userlen)
{
    // A null zone and a zone text that does not parse both end in the same conversion error.
    ASN1_INTEGER *izone = zone != nullptr ? s2i_ASN1_INTEGER(nullptr, zone) : nullptr;
    if (izone == nullptr) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_ERROR_CONVERTING_ZONE);
        return 0;
    }
    // A successful add hands izone over to the list, so it may be freed here only after a failure.
    if (!SXNET_add_id_INTEGER(psx, izone, user, userlen)) {
        ASN1_INTEGER_free(izone);
        return 0;
    }
    return 1;
}

// On success the list owns zone, while user is handed over as bytes and a length. On failure zone
// still belongs to the caller and *psx keeps its old value.
int SXNET_add_id_INTEGER(SXNET **psx, ASN1_INTEGER *zone, const char *user, int userlen)
{
    if (psx == nullptr || zone == nullptr || user == nullptr) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_INVALID_NULL_ARGUMENT);
        return 0;
    }
    if (userlen == -1)
        userlen = static_cast<int>(strlen(user));
    if (userlen < 0 || userlen > kMaxUserLen) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_USER_TOO_LONG);
        return 0;
    }
    SXNET *sx = *psx;
    // Set only when this call creates the list, so the error paths below free a new list but leave
    // a caller's list alive.
    SXNET *made = nullptr;
    if (sx == nullptr) {
        made = sx = SXNET_new();
        if (sx == nullptr || !ASN1_INTEGER_set(sx->version, 0)) {
            ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
            SXNET_free(made);
            return 0;
        }
    } else if (SXNET_get_id_INTEGER(sx, zone) != nullptr) {
        // A zone may appear once per list. A list that was just created has no entries, so it
        // skips this lookup.
        ERR_raise(ERR_LIB_X509V3, X509V3_R_DUPLICATE_ZONE_ID);
        return 0;
    }
    SXNETID *id = SXNETID_new();
    if (id == nullptr || !ASN1_OCTET_STRING_set(id->user, reinterpret_cast<const unsigned char *>(user),
                                                userlen)) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
        SXNETID_free(id);
        SXNET_free(made);
        return 0;
    }
    if (sx->ids == nullptr && (sx->ids = TESSARN_sk_new_null()) == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB);
        SXNETID_free(id);
        SXNET_free(made);
        return 0;
    }
    // SXNETID_new may already have put an integer in the zone field. It is kept aside until the
    // push succeeds: on failure it goes back, so that SXNETID_free releases it and not the
    // caller's zone.
    ASN1_INTEGER *placeholder = id->zone;
    id->zone = zone;
    if (!TESSARN_sk_push(sx->ids, id)) {
        id->zone = placeholder;
        ERR_raise(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB);
        SXNETID_free(id);
        SXNET_free(made);
        return 0;
    }
    ASN1_INTEGER_free(placeholder);
    *psx = sx;
    return 1;
}

// Linear search by integer value. The result is the user string held inside the entry, so it must
// not be freed by the caller; nullptr means that the zone is absent.
ASN1_OCTET_STRING *SXNET_get_id_INTEGER(SXNET *sx, ASN1_INTEGER *zone)
{
    for (int i = 0; i < TESSARN_sk_num(sx->ids); i++) {
        auto *id = static_cast<SXNETID *>(TESSARN_sk_value(sx->ids, i));
        if (ASN1_INTEGER_cmp(id->zone, zone) == 0)
            return id->user;
    }
    return nullptr;
}

}  // extern "C"

// The method converts through sxnet_v2i for reading records and sxnet_i2r for printing; the other
// conversion slots stay null.
const X509V3_EXT_METHOD tsrn_v3_sxnet = {
    NID_SXNetID, X509V3_EXT_MULTILINE, SXNET_it, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, sxnet_v2i, sxnet_i2r, nullptr, nullptr};
