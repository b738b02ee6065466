// Extension records and lists: the items, the list operations shared by
// certificates, CRLs and requests, the empty key-identifier rule and the
// decoding of an extension's value through its method.
#include <limits.h>
#include <stddef.h>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/stack.h>
#include <tessarn/x509.h>

#include "crypto/x509_algor.h"
#include "crypto/x509_cert.h"
#include "internal/obj_nids.h"

namespace {

const ASN1_TEMPLATE kExtensionTt[] = {
    {0, 0, offsetof(X509_EXTENSION, object), "object", ASN1_OBJECT_it},
    {ASN1_TFLG_OPTIONAL, 0, offsetof(X509_EXTENSION, critical), "critical", ASN1_BOOLEAN_it},
    {ASN1_TFLG_EMBED, 0, offsetof(X509_EXTENSION, value), "value", ASN1_OCTET_STRING_it},
};

const ASN1_TEMPLATE kExtensionsTt = {ASN1_TFLG_SEQUENCE_OF, 0, 0, "Extension",
                                     X509_EXTENSION_it};

void free_extension(void *p)
{
    X509_EXTENSION_free(static_cast<X509_EXTENSION *>(p));
}

// Extensions and attributes both start with their object: one search for
// both kinds of list.
struct ObjectFirst {
    ASN1_OBJECT *object;
};

int find_by_obj(const TESSARN_STACK *list, const ASN1_OBJECT *obj, int lastpos)
{
    if (list == nullptr)
        return -1;
    lastpos++;
    if (lastpos < 0)
        lastpos = 0;
    const int n = TESSARN_sk_num(list);
    for (; lastpos < n; lastpos++) {
        auto *e = static_cast<const ObjectFirst *>(TESSARN_sk_value(list, lastpos));
        if (OBJ_cmp(e->object, obj) == 0)
            return lastpos;
    }
    return -1;
}

}  // namespace

extern "C" {

int tsrn_x509_find_by_nid(const TESSARN_STACK *list, int nid, int lastpos)
{
    const ASN1_OBJECT *obj = OBJ_nid2obj(nid);
    if (obj == nullptr)
        return -2;
    return find_by_obj(list, obj, lastpos);
}

const ASN1_ITEM *X509_EXTENSION_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kExtensionTt, 3, nullptr,
                                 sizeof(X509_EXTENSION), "X509_EXTENSION"};
    return &it;
}

const ASN1_ITEM *X509_EXTENSIONS_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_PRIMITIVE, -1, &kExtensionsTt, 0, nullptr, 0,
                                 "X509_EXTENSIONS"};
    return &it;
}

TSRN_ITEM_NEW_FREE(X509_EXTENSION)

X509_EXTENSION *X509_EXTENSION_dup(const X509_EXTENSION *a)
{
    return static_cast<X509_EXTENSION *>(ASN1_item_dup(X509_EXTENSION_it(), a));
}

X509_EXTENSION *d2i_X509_EXTENSION(X509_EXTENSION **a, const unsigned char **in, long len)
{
    return reinterpret_cast<X509_EXTENSION *>(tsrn_asn1_item_d2i_replace(
        reinterpret_cast<ASN1_VALUE **>(a), in, len, X509_EXTENSION_it()));
}

int i2d_X509_EXTENSION(const X509_EXTENSION *a, unsigned char **out)
{
    return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(a), out, X509_EXTENSION_it());
}

X509_EXTENSIONS *d2i_X509_EXTENSIONS(X509_EXTENSIONS **a, const unsigned char **in, long len)
{
    return reinterpret_cast<X509_EXTENSIONS *>(tsrn_asn1_item_d2i_replace(
        reinterpret_cast<ASN1_VALUE **>(a), in, len, X509_EXTENSIONS_it()));
}

int i2d_X509_EXTENSIONS(const X509_EXTENSIONS *a, unsigned char **out)
{
    return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(a), out, X509_EXTENSIONS_it());
}

void tsrn_x509_extensions_free(X509_EXTENSIONS *exts)
{
    TESSARN_sk_pop_free(exts, free_extension);
}

X509_EXTENSION *X509_EXTENSION_create_by_OBJ(X509_EXTENSION **ex, const ASN1_OBJECT *obj,
                                             int crit, const ASN1_OCTET_STRING *data)
{
    X509_EXTENSION *ret = (ex == nullptr || *ex == nullptr) ? X509_EXTENSION_new() : *ex;
    if (ret == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_ASN1_LIB);
        return nullptr;
    }
    ASN1_OBJECT *o = OBJ_dup(obj);
    if (o == nullptr || !X509_EXTENSION_set_data(ret, data)) {
        ASN1_OBJECT_free(o);
        if (ex == nullptr || ret != *ex)
            X509_EXTENSION_free(ret);
        return nullptr;
    }
    ASN1_OBJECT_free(ret->object);
    ret->object = o;
    ret->critical = crit ? 0xFF : -1;
    if (ex != nullptr && *ex == nullptr)
        *ex = ret;
    return ret;
}

ASN1_OBJECT *X509_EXTENSION_get_object(const X509_EXTENSION *ex)
{
    return ex == nullptr ? nullptr : ex->object;
}

int X509_EXTENSION_get_critical(const X509_EXTENSION *ex)
{
    return ex != nullptr && ex->critical > 0;
}

ASN1_OCTET_STRING *X509_EXTENSION_get_data(X509_EXTENSION *ex)
{
    return ex == nullptr ? nullptr : &ex->value;
}

int X509_EXTENSION_set_data(X509_EXTENSION *ex, const ASN1_OCTET_STRING *data)
{
    if (ex == nullptr)
        return 0;
    return ASN1_OCTET_STRING_set(&ex->value, data->data, data->length);
}

int X509v3_get_ext_count(const X509_EXTENSIONS *x)
{
    return x == nullptr ? 0 : TESSARN_sk_num(x);
}

X509_EXTENSION *X509v3_get_ext(const X509_EXTENSIONS *x, int loc)
{
    if (x == nullptr || loc < 0 || loc >= TESSARN_sk_num(x))
        return nullptr;
    return static_cast<X509_EXTENSION *>(TESSARN_sk_value(x, loc));
}

int X509v3_get_ext_by_NID(const X509_EXTENSIONS *x, int nid, int lastpos)
{
    return tsrn_x509_find_by_nid(x, nid, lastpos);
}

int tsrn_ignored_x509_extension(const X509_EXTENSION *ex, int flags)
{
    const ASN1_OCTET_STRING *v = &ex->value;
    if (v->length != 2 || (v->data[0] != 0x30 && v->data[0] != 0x04))
        return 0;
    const int nid = OBJ_obj2nid(ex->object);
    if (nid != NID_subjectKeyIdentifier && nid != NID_authorityKeyIdentifier)
        return 0;
    if (!(flags & TSRN_IGNORED_EXT_SILENT))
        ERR_raise_data(ERR_LIB_X509, X509_R_INVALID_EXTENSION, "Invalid empty X.509 %s extension",
                       OBJ_nid2sn(nid));
    return 1;
}

X509_EXTENSIONS *X509v3_add_ext(X509_EXTENSIONS **x, const X509_EXTENSION *ex, int loc)
{
    if (x == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    X509_EXTENSIONS *sk = *x;
    if (sk == nullptr && (sk = TESSARN_sk_new_null()) == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_CRYPTO_LIB);
        return nullptr;
    }
    if (tsrn_ignored_x509_extension(ex, TSRN_IGNORED_EXT_SILENT)) {
        if (*x == nullptr)
            *x = sk;
        return sk;
    }
    const int n = TESSARN_sk_num(sk);
    if (loc < 0 || loc > n)
        loc = n;
    X509_EXTENSION *copy = X509_EXTENSION_dup(ex);
    if (copy == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_ASN1_LIB);
    } else if (TESSARN_sk_insert(sk, copy, loc) == 0) {
        ERR_raise(ERR_LIB_X509, ERR_R_CRYPTO_LIB);
    } else {
        if (*x == nullptr)
            *x = sk;
        return sk;
    }
    X509_EXTENSION_free(copy);
    if (sk != *x)
        TESSARN_sk_free(sk);
    return nullptr;
}

X509_EXTENSION *X509v3_delete_ext(X509_EXTENSIONS **x, int loc)
{
    if (x == nullptr || *x == nullptr || loc < 0 || loc >= TESSARN_sk_num(*x))
        return nullptr;
    auto *ret = static_cast<X509_EXTENSION *>(TESSARN_sk_delete(*x, loc));
    if (TESSARN_sk_num(*x) == 0) {
        TESSARN_sk_free(*x);
        *x = nullptr;
    }
    return ret;
}

void *X509V3_EXT_d2i(const X509_EXTENSION *ext)
{
    const int nid = OBJ_obj2nid(ext->object);
    if (nid == NID_UNDEF)
        return nullptr;
    const X509V3_EXT_METHOD *method = X509V3_EXT_get_nid(nid);
    if (method == nullptr)
        return nullptr;
    const ASN1_OCTET_STRING *v = &ext->value;
    const unsigned char *p = v->data;
    if (method->it != nullptr)
        return ASN1_item_d2i(nullptr, &p, v->length, method->it());
    if (method->d2i == nullptr)
        return nullptr;
    return method->d2i(nullptr, &p, v->length);
}

const X509V3_EXT_METHOD *X509V3_EXT_get(const X509_EXTENSION *ext)
{
    const int nid = OBJ_obj2nid(ext->object);
    return nid == NID_UNDEF ? nullptr : X509V3_EXT_get_nid(nid);
}

void *X509V3_get_d2i(const X509_EXTENSIONS *x, int nid, int *crit, int *idx)
{
    if (x == nullptr) {
        if (idx != nullptr)
            *idx = -1;
        if (crit != nullptr)
            *crit = -1;
        return nullptr;
    }
    int start = 0;
    if (idx != nullptr && *idx + 1 > 0)
        start = *idx + 1;
    const X509_EXTENSION *found = nullptr;
    const int n = TESSARN_sk_num(x);
    for (int i = start; i < n; i++) {
        auto *ex = static_cast<const X509_EXTENSION *>(TESSARN_sk_value(x, i));
        if (OBJ_obj2nid(ex->object) != nid)
            continue;
        if (idx != nullptr) {
            *idx = i;
            found = ex;
            break;
        }
        if (found != nullptr) {
            // More than one, and the caller asked for the only one.
            if (crit != nullptr)
                *crit = -2;
            return nullptr;
        }
        found = ex;
    }
    if (found == nullptr) {
        if (idx != nullptr)
            *idx = -1;
        if (crit != nullptr)
            *crit = -1;
        return nullptr;
    }
    if (crit != nullptr)
        *crit = X509_EXTENSION_get_critical(found);
    return X509V3_EXT_d2i(found);
}

}  // extern "C"
