// The ASN.1 records of PKCS#12 containers: the container, its MAC data,
// the safe bags with their values chosen by the bag type (secret and
// unknown values wiped when released), and the lists the authenticated
// safes and safe contents are made of.
#include <stddef.h>

#include <iterator>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/objects.h>
#include <tessarn/pkcs12.h>

#include "crypto/x509_algor.h"
#include "internal/obj_nids.h"

namespace {

// Describes the PKCS#12 records to the ASN.1 template engine and wraps the engine's create, free,
// decode and encode calls. Field tables give the member offsets, and two selector tables map a
// bag's type to the union member and item that hold its value. An item function ties these
// together per record, and the two bag records add a free callback that consults the same selector
// tables. Decoding takes the library context and property query from the container being replaced
// and copies them onto the new authsafes, from where the rest of a parse reads them.
constexpr uint32_t kOpt = ASN1_TFLG_OPTIONAL;
constexpr uint32_t kExp = ASN1_TFLG_EXPLICIT;

const ASN1_TEMPLATE kP12Tt[] = {
    {0, 0, offsetof(PKCS12, version), "version", ASN1_INTEGER_it},
    {0, 0, offsetof(PKCS12, authsafes), "authsafes", PKCS7_it},
    {kOpt, 0, offsetof(PKCS12, mac), "mac", PKCS12_MAC_DATA_it},
};

const ASN1_TEMPLATE kMacTt[] = {
    {0, 0, offsetof(PKCS12_MAC_DATA, dinfo), "dinfo", X509_SIG_it},
    {0, 0, offsetof(PKCS12_MAC_DATA, salt), "salt", ASN1_OCTET_STRING_it},
    {kOpt, 0, offsetof(PKCS12_MAC_DATA, iter), "iter", ASN1_INTEGER_it},
};

const ASN1_ADB_TABLE kBagTbl[] = {
    {NID_x509Certificate,
     {kExp, 0, offsetof(PKCS12_BAGS, value.x509cert), "value.x509cert", ASN1_OCTET_STRING_it}},
    {NID_x509Crl,
     {kExp, 0, offsetof(PKCS12_BAGS, value.x509crl), "value.x509crl", ASN1_OCTET_STRING_it}},
    {NID_sdsiCertificate,
     {kExp, 0, offsetof(PKCS12_BAGS, value.sdsicert), "value.sdsicert", ASN1_IA5STRING_it}},
};
const ASN1_TEMPLATE kBagDefault = {kExp, 0, offsetof(PKCS12_BAGS, value.other), "value.other",
                                   ASN1_ANY_it};
// The 3 is the number of rows in kBagTbl and has to change with it, or an added row would not be
// searched.
const ASN1_ADB kBagAdb = {0, offsetof(PKCS12_BAGS, type), nullptr, kBagTbl, 3, &kBagDefault,
                          nullptr};
const ASN1_ITEM *bag_adb()
{
    // The item slot of a template holds an item function, so the selector travels through it under
    // a cast; ASN1_TFLG_ADB_OID in kBagTt tells the engine to read the pointer as an ASN1_ADB.
    return reinterpret_cast<const ASN1_ITEM *>(&kBagAdb);
}
// The type has to stay ahead of the selector row, since the engine decodes fields in order and
// needs the type to pick the value's template.
const ASN1_TEMPLATE kBagTt[] = {
    {0, 0, offsetof(PKCS12_BAGS, type), "type", ASN1_OBJECT_it},
    {ASN1_TFLG_ADB_OID, -1, 0, "PKCS12_BAGS", bag_adb},
};

// Certificate, CRL and secret bags share value.bag, so the inner type in PKCS12_BAGS decides what
// they carry. A safe contents bag holds a list of this same record, which lets bags nest.
const ASN1_ADB_TABLE kSafeBagTbl[] = {
    {NID_keyBag,
     {kExp, 0, offsetof(PKCS12_SAFEBAG, value.keybag), "value.keybag", PKCS8_PRIV_KEY_INFO_it}},
    {NID_pkcs8ShroudedKeyBag,
     {kExp, 0, offsetof(PKCS12_SAFEBAG, value.shkeybag), "value.shkeybag", X509_SIG_it}},
    {NID_certBag, {kExp, 0, offsetof(PKCS12_SAFEBAG, value.bag), "value.bag", PKCS12_BAGS_it}},
    {NID_crlBag, {kExp, 0, offsetof(PKCS12_SAFEBAG, value.bag), "value.bag", PKCS12_BAGS_it}},
    {NID_secretBag, {kExp, 0, offsetof(PKCS12_SAFEBAG, value.bag), "value.bag", PKCS12_BAGS_it}},
    {NID_safeContentsBag,
     {kExp | ASN1_TFLG_SEQUENCE_OF, 0, offsetof(PKCS12_SAFEBAG, value.safes), "value.safes",
      PKCS12_SAFEBAG_it}},
};
const ASN1_TEMPLATE kSafeBagDefault = {kExp, 0, offsetof(PKCS12_SAFEBAG, value.other),
                                       "value.other", ASN1_ANY_it};
// As with kBagAdb, the 6 must equal the row count of kSafeBagTbl.
const ASN1_ADB kSafeBagAdb = {0, offsetof(PKCS12_SAFEBAG, type), nullptr, kSafeBagTbl, 6,
                              &kSafeBagDefault, nullptr};
const ASN1_ITEM *safebag_adb()
{
    return reinterpret_cast<const ASN1_ITEM *>(&kSafeBagAdb);
}
const ASN1_TEMPLATE kSafeBagTt[] = {
    {0, 0, offsetof(PKCS12_SAFEBAG, type), "type", ASN1_OBJECT_it},
    {ASN1_TFLG_ADB_OID, -1, 0, "PKCS12_SAFEBAG", safebag_adb},
    {ASN1_TFLG_SET_OF | kOpt, 0, offsetof(PKCS12_SAFEBAG, attrib), "attrib", X509_ATTRIBUTE_it},
};

// The value of a bag whose type the tables above do not name is kept as any
// ASN.1 type; a secret bag's value is one. Such values are wiped when
// released.
bool in_table(const ASN1_OBJECT *type, const ASN1_ADB_TABLE *tbl, size_t n)
{
    const int nid = OBJ_obj2nid(type);
    for (size_t i = 0; i < n; i++)
        if (tbl[i].value == nid)
            return true;
    return false;
}

void wipe_other(const ASN1_TYPE *t)
{
    // These three kinds keep no string in the union, so reading asn1_string for them would take a
    // flag or an object pointer for a string.
    if (t == nullptr || t->type == V_ASN1_BOOLEAN || t->type == V_ASN1_NULL
        || t->type == V_ASN1_OBJECT)
        return;
    const ASN1_STRING *s = t->value.asn1_string;
    if (s != nullptr && s->data != nullptr && s->length > 0)
        TESSARN_wipe(s->data, (size_t)s->length);
}

// Free callback of a bag record: wipes the value of a type its table does
// not name.
template <typename Bag, const auto &Tbl>
int wipe_unnamed_cb(int operation, ASN1_VALUE **pval, const ASN1_ITEM *, void *)
{
    const auto *b = reinterpret_cast<const Bag *>(*pval);
    // The check has to run before the fields are freed, while type and value are still readable.
    // value.other shares storage with the named members, so it may be read only when the table has
    // no row for the type.
    if (operation == ASN1_OP_FREE_PRE && b != nullptr && !in_table(b->type, Tbl, std::size(Tbl)))
        wipe_other(b->value.other);
    return 1;
}

// The table given here must be the one the record's selector uses; otherwise the callback could
// treat a certificate or nested bag pointer as an ASN1_TYPE.
const ASN1_AUX kBagsAux = {nullptr, 0, 0, 0, wipe_unnamed_cb<PKCS12_BAGS, kBagTbl>, 0, nullptr};
const ASN1_AUX kSafeBagAux = {nullptr, 0, 0, 0, wipe_unnamed_cb<PKCS12_SAFEBAG, kSafeBagTbl>, 0,
                              nullptr};

// The offset is 0 because the list is the whole value, not a member of a record.
const ASN1_TEMPLATE kAuthsafesTt = {ASN1_TFLG_SEQUENCE_OF, 0, 0, "PKCS12_AUTHSAFES", PKCS7_it};
const ASN1_TEMPLATE kSafebagsTt = {ASN1_TFLG_SEQUENCE_OF, 0, 0, "PKCS12_SAFEBAGS",
                                   PKCS12_SAFEBAG_it};

// Gives the decoded container the owner context it was asked for.
PKCS12 *attach_ctx(PKCS12 *ret, TSRN_LIB_CTX *libctx, const char *propq)
{
    if (ret == nullptr || ret->authsafes == nullptr)
        return ret;
    ret->authsafes->ctx.libctx = libctx;
    if (propq != nullptr && (ret->authsafes->ctx.propq = TSRN_strdup(propq)) == nullptr) {
        PKCS12_free(ret);
        return nullptr;
    }
    tsrn_pkcs7_resolve_libctx(ret->authsafes);
    return ret;
}

}  // namespace

extern "C" {

#define TSRN_P12_SEQ(name, tt, aux)                                                         \
    const ASN1_ITEM *name##_it(void)                                                        \
    {                                                                                       \
        static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, tt,              \
                                     sizeof(tt) / sizeof(tt[0]), aux, sizeof(name), #name}; \
        return &it;                                                                         \
    }

TSRN_P12_SEQ(PKCS12, kP12Tt, nullptr)
TSRN_P12_SEQ(PKCS12_MAC_DATA, kMacTt, nullptr)
TSRN_P12_SEQ(PKCS12_BAGS, kBagTt, &kBagsAux)
TSRN_P12_SEQ(PKCS12_SAFEBAG, kSafeBagTt, &kSafeBagAux)

const ASN1_ITEM *PKCS12_AUTHSAFES_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_PRIMITIVE, -1, &kAuthsafesTt, 0, nullptr, 0,
                                 "PKCS12_AUTHSAFES"};
    return &it;
}

const ASN1_ITEM *PKCS12_SAFEBAGS_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_PRIMITIVE, -1, &kSafebagsTt, 0, nullptr, 0,
                                 "PKCS12_SAFEBAGS"};
    return &it;
}

PKCS12 *PKCS12_new(void)
{
    return reinterpret_cast<PKCS12 *>(ASN1_item_new(PKCS12_it()));
}

void PKCS12_free(PKCS12 *p12)
{
    // The property query of the authenticated safes goes with them.
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(p12), PKCS12_it());
}

void PKCS12_SAFEBAG_free(PKCS12_SAFEBAG *bag)
{
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(bag), PKCS12_SAFEBAG_it());
}

// The result is borrowed from the authsafes and lives no longer than the container.
const PKCS7_OWNER_CTX *tsrn_pkcs12_get0_pkcs7ctx(const PKCS12 *p12)
{
    if (p12 == nullptr || p12->authsafes == nullptr)
        return nullptr;
    return tsrn_pkcs7_get0_ctx(p12->authsafes);
}

// Decodes into a fresh container instead of reusing *a, so on failure both *a and *in keep their
// values.
PKCS12 *d2i_PKCS12(PKCS12 **a, const unsigned char **in, long len)
{
    const PKCS7_OWNER_CTX *ctx = a != nullptr ? tsrn_pkcs12_get0_pkcs7ctx(*a) : nullptr;
    TSRN_LIB_CTX *libctx = tsrn_pkcs7_ctx_get0_libctx(ctx);
    const char *propq = tsrn_pkcs7_ctx_get0_propq(ctx);
    const unsigned char *p = *in;
    PKCS12 *ret = attach_ctx(reinterpret_cast<PKCS12 *>(
                                 ASN1_item_d2i_ex(nullptr, &p, len, PKCS12_it(), libctx, propq)),
                             libctx, propq);
    if (ret == nullptr)
        return nullptr;
    *in = p;
    if (a != nullptr) {
        // The old container can go only now: libctx and propq were read from it, and attach_ctx
        // needed the query until it had made its copy.
        PKCS12_free(*a);
        *a = ret;
    }
    return ret;
}

int i2d_PKCS12(const PKCS12 *a, unsigned char **out)
{
    return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(a), out, PKCS12_it());
}

// Follows the same replace-on-success order as d2i_PKCS12, with the bytes taken from the BIO.
PKCS12 *d2i_PKCS12_bio(BIO *bp, PKCS12 **p12)
{
    const PKCS7_OWNER_CTX *ctx = p12 != nullptr ? tsrn_pkcs12_get0_pkcs7ctx(*p12) : nullptr;
    TSRN_LIB_CTX *libctx = tsrn_pkcs7_ctx_get0_libctx(ctx);
    const char *propq = tsrn_pkcs7_ctx_get0_propq(ctx);
    PKCS12 *ret = attach_ctx(
        static_cast<PKCS12 *>(ASN1_item_d2i_bio_ex(PKCS12_it(), bp, nullptr, libctx, propq)),
        libctx, propq);
    if (ret != nullptr && p12 != nullptr) {
        PKCS12_free(*p12);
        *p12 = ret;
    }
    return ret;
}

int i2d_PKCS12_bio(BIO *bp, const PKCS12 *p12)
{
    return ASN1_item_i2d_bio(PKCS12_it(), bp, p12);
}

int PKCS12_has_mac(const PKCS12 *p12)
{
    return p12 != nullptr && p12->mac != nullptr ? 1 : 0;
}

}  // extern "C"
