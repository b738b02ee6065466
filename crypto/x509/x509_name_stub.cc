/* Minimal distinguished names: entries with their RDN set numbers. */
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/crypto.h>
#include <tessarn/objects.h>
#include <tessarn/stack.h>

#include "crypto/x509_name_stub.h"

struct X509_name_entry_st {
    ASN1_OBJECT *object;
    ASN1_STRING *value;
    int set;
};

struct X509_name_st {
    TESSARN_STACK *entries;
};

namespace {

void entry_free(X509_NAME_ENTRY *ne)
{
    if (ne == nullptr)
        return;
    ASN1_OBJECT_free(ne->object);
    ASN1_STRING_free(ne->value);
    TSRN_free(ne);
}

}  // namespace

extern "C" {

X509_NAME *X509_NAME_new(void)
{
    X509_NAME *n = static_cast<X509_NAME *>(TSRN_zalloc(sizeof(X509_NAME)));
    if (n == nullptr)
        return nullptr;
    n->entries = TESSARN_sk_new_null();
    if (n->entries == nullptr) {
        TSRN_free(n);
        return nullptr;
    }
    return n;
}

void X509_NAME_free(X509_NAME *name)
{
    if (name == nullptr)
        return;
    for (int i = 0; i < TESSARN_sk_num(name->entries); i++)
        entry_free(static_cast<X509_NAME_ENTRY *>(TESSARN_sk_value(name->entries, i)));
    TESSARN_sk_free(name->entries);
    TSRN_free(name);
}

int X509_NAME_add_entry_by_OBJ(X509_NAME *name, const ASN1_OBJECT *obj, int type,
                               const unsigned char *bytes, int len, int loc, int set)
{
    if (name == nullptr || obj == nullptr || loc != -1)
        return 0;
    X509_NAME_ENTRY *ne = static_cast<X509_NAME_ENTRY *>(TSRN_zalloc(sizeof(*ne)));
    if (ne == nullptr)
        return 0;
    const int n = TESSARN_sk_num(name->entries);
    int prev = -1;
    if (n > 0)
        prev = static_cast<X509_NAME_ENTRY *>(TESSARN_sk_value(name->entries, n - 1))->set;
    ne->set = set == 0 && n > 0 ? prev : prev + 1;
    ne->object = OBJ_dup(obj);
    ne->value = ASN1_STRING_type_new(type);
    if (ne->object == nullptr || ne->value == nullptr
        || !ASN1_STRING_set1_data(ne->value, bytes, len < 0 ? strlen((const char *)bytes) : (size_t)len)
        || !TESSARN_sk_push(name->entries, ne)) {
        entry_free(ne);
        return 0;
    }
    return 1;
}

int X509_NAME_entry_count(const X509_NAME *name)
{
    return name != nullptr ? TESSARN_sk_num(name->entries) : 0;
}

X509_NAME_ENTRY *X509_NAME_get_entry(const X509_NAME *name, int loc)
{
    if (name == nullptr || loc < 0 || loc >= TESSARN_sk_num(name->entries))
        return nullptr;
    return static_cast<X509_NAME_ENTRY *>(TESSARN_sk_value(name->entries, loc));
}

ASN1_OBJECT *X509_NAME_ENTRY_get_object(const X509_NAME_ENTRY *ne)
{
    return ne != nullptr ? ne->object : nullptr;
}

ASN1_STRING *X509_NAME_ENTRY_get_data(const X509_NAME_ENTRY *ne)
{
    return ne != nullptr ? ne->value : nullptr;
}

int X509_NAME_ENTRY_set(const X509_NAME_ENTRY *ne)
{
    return ne->set;
}

/* The compatibility form: "/SN=value" per entry after the indent. */
int X509_NAME_print(BIO *bp, const X509_NAME *name, int obase)
{
    if (BIO_write_indent(bp, obase, 128) <= 0 && obase > 0)
        return 0;
    for (int i = 0; i < X509_NAME_entry_count(name); i++) {
        const X509_NAME_ENTRY *ne = X509_NAME_get_entry(name, i);
        const char *sn = OBJ_nid2sn(OBJ_obj2nid(ne->object));
        if (BIO_printf(bp, "/%s=", sn != nullptr ? sn : "UNDEF") <= 0
            || (ne->value->length > 0
                && BIO_write(bp, ne->value->data, ne->value->length) != ne->value->length))
            return 0;
    }
    return 1;
}

}  // extern "C"
