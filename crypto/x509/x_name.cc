// Distinguished names as an ASN.1 item: the entry and RDN items, the
// external name item whose hooks keep the DER and the canonical form cached,
// the canonical form itself, comparison and the name hash.
#include <limits.h>
#include <stddef.h>
#include <string.h>

#include <atomic>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/buffer.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/evp.h>
#include <tessarn/objects.h>
#include <tessarn/stack.h>
#include <tessarn/x509.h>

#include "crypto/x509_algor.h"
#include "crypto/x509_name.h"

namespace {

// A longer DER name is not decoded at all.
constexpr long kMaxNameDer = 1024 * 1024;

const ASN1_TEMPLATE kEntryTt[] = {
    {0, 0, offsetof(X509_NAME_ENTRY, object), "object", ASN1_OBJECT_it},
    {0, 0, offsetof(X509_NAME_ENTRY, value), "value", ASN1_PRINTABLE_it},
};

// RelativeDistinguishedName: SET OF entries.
const ASN1_TEMPLATE kEntriesTt = {ASN1_TFLG_SET_OF, 0, 0, "RDNS", X509_NAME_ENTRY_it};

const ASN1_ITEM *X509_NAME_INTERNAL_it()
{
    // Name: SEQUENCE OF RelativeDistinguishedName.
    static const ASN1_TEMPLATE tt = {ASN1_TFLG_SEQUENCE_OF, 0, 0, "Name", X509_NAME_ENTRIES_it};
    static const ASN1_ITEM it = {ASN1_ITYPE_PRIMITIVE, -1, &tt, 0, nullptr, 0,
                                 "X509_NAME_INTERNAL"};
    return &it;
}

int32_t load_modified(const X509_NAME *a)
{
    return std::atomic_ref<int32_t>(const_cast<int32_t &>(a->modified))
        .load(std::memory_order_acquire);
}

void store_modified(X509_NAME *a, int32_t v)
{
    std::atomic_ref<int32_t>(a->modified).store(v, std::memory_order_release);
}

TESSARN_STACK *as_stack(void *p)
{
    return static_cast<TESSARN_STACK *>(p);
}

// Frees a list of RDN lists without touching the entries they point to.
void free_grouping(TESSARN_STACK *rdns)
{
    for (int i = 0; i < TESSARN_sk_num(rdns); i++)
        TESSARN_sk_free(as_stack(TESSARN_sk_value(rdns, i)));
    TESSARN_sk_free(rdns);
}

void entry_free_fn(void *p)
{
    X509_NAME_ENTRY_free(static_cast<X509_NAME_ENTRY *>(p));
}

// Frees a list of RDN lists together with their entries.
void free_owned_grouping(TESSARN_STACK *rdns)
{
    for (int i = 0; i < TESSARN_sk_num(rdns); i++)
        TESSARN_sk_pop_free(as_stack(TESSARN_sk_value(rdns, i)), entry_free_fn);
    TESSARN_sk_free(rdns);
}

X509_NAME *name_new(int errlib)
{
    X509_NAME *a = static_cast<X509_NAME *>(TSRN_zalloc(sizeof(X509_NAME)));
    if (a == nullptr)
        return nullptr;
    a->entries = sk_X509_NAME_ENTRY_new_null();
    if (a->entries == nullptr) {
        ERR_raise(errlib, ERR_R_CRYPTO_LIB);
        TSRN_free(a);
        return nullptr;
    }
    a->bytes = BUF_MEM_new();
    if (a->bytes == nullptr) {
        ERR_raise(errlib, ERR_R_BUF_LIB);
        sk_X509_NAME_ENTRY_free(a->entries);
        TSRN_free(a);
        return nullptr;
    }
    a->modified = 1;
    return a;
}

void name_free(X509_NAME *a)
{
    if (a == nullptr)
        return;
    BUF_MEM_free(a->bytes);
    sk_X509_NAME_ENTRY_pop_free(a->entries, X509_NAME_ENTRY_free);
    TSRN_free(a->canon_enc);
    TSRN_free(a);
}

int x509_name_ex_new(ASN1_VALUE **val, const ASN1_ITEM *)
{
    X509_NAME *a = name_new(ERR_LIB_ASN1);
    if (a == nullptr)
        return 0;
    *val = reinterpret_cast<ASN1_VALUE *>(a);
    return 1;
}

void x509_name_ex_free(ASN1_VALUE **pval, const ASN1_ITEM *)
{
    if (pval == nullptr)
        return;
    name_free(reinterpret_cast<X509_NAME *>(*pval));
    *pval = nullptr;
}

// Decodes the SEQUENCE OF SET OF form, then flattens it into a new record
// whose entries carry their RDN numbers. The caller's slot changes only
// once the new record is complete.
int x509_name_ex_d2i(ASN1_VALUE **val, const unsigned char **in, long len, const ASN1_ITEM *,
                     int tag, int aclass, char opt, ASN1_TLC *ctx)
{
    const unsigned char *p = *in;
    if (len > kMaxNameDer)
        len = kMaxNameDer;
    ASN1_VALUE *decoded = nullptr;
    int ret = ASN1_item_ex_d2i(&decoded, &p, len, X509_NAME_INTERNAL_it(), tag, aclass, opt, ctx);
    if (ret <= 0)
        return ret;
    TESSARN_STACK *rdns = reinterpret_cast<TESSARN_STACK *>(decoded);
    const size_t consumed = (size_t)(p - *in);
    X509_NAME *nm = name_new(ERR_LIB_ASN1);
    if (nm == nullptr)
        goto err;
    if (BUF_MEM_grow(nm->bytes, consumed) != consumed)
        goto err;
    memcpy(nm->bytes->data, *in, consumed);
    for (int i = 0; i < TESSARN_sk_num(rdns); i++) {
        TESSARN_STACK *rdn = as_stack(TESSARN_sk_value(rdns, i));
        for (int j = 0; j < TESSARN_sk_num(rdn); j++) {
            X509_NAME_ENTRY *ne = static_cast<X509_NAME_ENTRY *>(TESSARN_sk_value(rdn, j));
            ne->set = i;
            if (!sk_X509_NAME_ENTRY_push(nm->entries, ne))
                goto err;
            TESSARN_sk_set(rdn, j, nullptr);
        }
    }
    if (!x509_name_canon(nm))
        goto err;
    free_grouping(rdns);
    nm->modified = 0;
    name_free(reinterpret_cast<X509_NAME *>(*val));
    *val = reinterpret_cast<ASN1_VALUE *>(nm);
    *in = p;
    return 1;

err:
    name_free(nm);
    ASN1_item_free(decoded, X509_NAME_INTERNAL_it());
    ERR_raise(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR);
    return 0;
}

int x509_name_ex_i2d(const ASN1_VALUE **val, unsigned char **out, const ASN1_ITEM *, int, int)
{
    const X509_NAME *a = reinterpret_cast<const X509_NAME *>(*val);
    if (!tsrn_x509_name_refresh(a))
        return -1;
    const int len = (int)a->bytes->length;
    if (out != nullptr) {
        memcpy(*out, a->bytes->data, (size_t)len);
        *out += len;
    }
    return len;
}

int x509_name_ex_print(BIO *out, const ASN1_VALUE **pval, int indent, const char *,
                       const ASN1_PCTX *)
{
    // Print contexts carry no name flags of their own (always 0).
    if (X509_NAME_print_ex(out, reinterpret_cast<const X509_NAME *>(*pval), indent, 0) <= 0)
        return 0;
    return 2;
}

const ASN1_EXTERN_FUNCS kNameFuncs = {nullptr,          x509_name_ex_new, x509_name_ex_free,
                                      nullptr,          x509_name_ex_d2i, x509_name_ex_i2d,
                                      x509_name_ex_print, nullptr,        nullptr};

bool is_space(unsigned char c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// The canonical value: text string types become UTF-8 with outer white
// space dropped, inner runs of it folded to one space and ASCII letters in
// lower case; any other type is copied as it is.
ASN1_STRING *value_canon(const ASN1_STRING *in)
{
    switch (in->type) {
    case V_ASN1_UTF8STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_T61STRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_VISIBLESTRING:
    case V_ASN1_UNIVERSALSTRING:
    case V_ASN1_BMPSTRING:
        break;
    default:
        return ASN1_STRING_dup(in);
    }
    unsigned char *utf = nullptr;
    const int len = ASN1_STRING_to_UTF8(&utf, in);
    if (len < 0)
        return nullptr;
    ASN1_STRING *out = ASN1_STRING_type_new(V_ASN1_UTF8STRING);
    if (out == nullptr) {
        TSRN_free(utf);
        return nullptr;
    }
    const unsigned char *from = utf;
    const unsigned char *end = utf + len;
    while (from < end && is_space(*from))
        from++;
    while (end > from && is_space(end[-1]))
        end--;
    unsigned char *to = utf;
    while (from < end) {
        const unsigned char c = *from;
        if (is_space(c)) {
            *to++ = ' ';
            while (from < end && is_space(*from))
                from++;
            continue;
        }
        *to++ = (c >= 'A' && c <= 'Z') ? (unsigned char)(c + ('a' - 'A')) : c;
        from++;
    }
    ASN1_STRING_set0(out, utf, (int)(to - utf));
    return out;
}

// Groups entries into RDN lists: a new RDN starts wherever the RDN number
// changes. With copy, the lists hold new entries with canonical values.
TESSARN_STACK *group_entries(const X509_NAME *a, bool copy, int errlib)
{
    TESSARN_STACK *rdns = TESSARN_sk_new_null();
    if (rdns == nullptr) {
        ERR_raise(errlib, ERR_R_CRYPTO_LIB);
        return nullptr;
    }
    TESSARN_STACK *rdn = nullptr;
    int32_t prev = 0;
    for (int i = 0; i < sk_X509_NAME_ENTRY_num(a->entries); i++) {
        X509_NAME_ENTRY *ne = sk_X509_NAME_ENTRY_value(a->entries, i);
        if (rdn == nullptr || ne->set != prev) {
            rdn = TESSARN_sk_new_null();
            if (rdn == nullptr || !TESSARN_sk_push(rdns, rdn)) {
                ERR_raise(errlib, ERR_R_CRYPTO_LIB);
                TESSARN_sk_free(rdn);
                goto err;
            }
            prev = ne->set;
        }
        X509_NAME_ENTRY *item = ne;
        if (copy) {
            item = X509_NAME_ENTRY_new();
            if (item == nullptr) {
                ERR_raise(errlib, ERR_R_ASN1_LIB);
                goto err;
            }
            ASN1_OBJECT_free(item->object);
            ASN1_STRING_free(item->value);
            item->value = nullptr;
            item->object = OBJ_dup(ne->object);
            if (item->object == nullptr) {
                ERR_raise(errlib, ERR_R_OBJ_LIB);
                X509_NAME_ENTRY_free(item);
                goto err;
            }
            item->value = value_canon(ne->value);
            if (item->value == nullptr) {
                X509_NAME_ENTRY_free(item);
                goto err;
            }
        }
        if (!TESSARN_sk_push(rdn, item)) {
            ERR_raise(errlib, ERR_R_CRYPTO_LIB);
            if (copy)
                X509_NAME_ENTRY_free(item);
            goto err;
        }
    }
    return rdns;

err:
    if (copy)
        free_owned_grouping(rdns);
    else
        free_grouping(rdns);
    return nullptr;
}

}  // namespace

extern "C" {

const ASN1_ITEM *X509_NAME_ENTRY_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kEntryTt, 2, nullptr,
                                 sizeof(X509_NAME_ENTRY), "X509_NAME_ENTRY"};
    return &it;
}

const ASN1_ITEM *X509_NAME_ENTRIES_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_PRIMITIVE, -1, &kEntriesTt, 0, nullptr, 0,
                                 "X509_NAME_ENTRIES"};
    return &it;
}

const ASN1_ITEM *X509_NAME_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_EXTERN, V_ASN1_SEQUENCE, nullptr, 0, &kNameFuncs,
                                 0, "X509_NAME"};
    return &it;
}

TSRN_ITEM_NEW_FREE(X509_NAME)
TSRN_ITEM_NEW_FREE(X509_NAME_ENTRY)

X509_NAME *X509_NAME_dup(const X509_NAME *a)
{
    return static_cast<X509_NAME *>(ASN1_item_dup(X509_NAME_it(), a));
}

X509_NAME_ENTRY *X509_NAME_ENTRY_dup(const X509_NAME_ENTRY *a)
{
    return static_cast<X509_NAME_ENTRY *>(ASN1_item_dup(X509_NAME_ENTRY_it(), a));
}

X509_NAME *d2i_X509_NAME(X509_NAME **a, const unsigned char **in, long len)
{
    return reinterpret_cast<X509_NAME *>(tsrn_asn1_item_d2i_replace(
        reinterpret_cast<ASN1_VALUE **>(a), in, len, X509_NAME_it()));
}

int i2d_X509_NAME(const X509_NAME *a, unsigned char **out)
{
    if (a == nullptr)
        return -1;
    return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(a), out, X509_NAME_it());
}

int X509_NAME_set(X509_NAME **slot, const X509_NAME *name)
{
    if (*slot == name)
        return name != nullptr;
    X509_NAME *copy = X509_NAME_dup(name);
    if (copy == nullptr)
        return 0;
    X509_NAME_free(*slot);
    *slot = copy;
    return 1;
}

void tsrn_x509_name_set_modified(X509_NAME *a)
{
    store_modified(a, 1);
}

int tsrn_x509_name_refresh(const X509_NAME *a)
{
    if (load_modified(a) == 0)
        return 1;
    X509_NAME *w = const_cast<X509_NAME *>(a);
    if (x509_name_encode(w) < 0 || !x509_name_canon(w))
        return 0;
    store_modified(w, 0);
    return 1;
}

int x509_name_encode(X509_NAME *a)
{
    TESSARN_STACK *rdns = group_entries(a, false, ERR_LIB_ASN1);
    if (rdns == nullptr)
        return -1;
    const ASN1_VALUE *v = reinterpret_cast<const ASN1_VALUE *>(rdns);
    int ret = -1;
    const int len = ASN1_item_ex_i2d(&v, nullptr, X509_NAME_INTERNAL_it(), -1, -1);
    if (len > 0) {
        if (BUF_MEM_grow(a->bytes, (size_t)len) != (size_t)len) {
            ERR_raise(ERR_LIB_ASN1, ERR_R_BUF_LIB);
        } else {
            unsigned char *p = reinterpret_cast<unsigned char *>(a->bytes->data);
            if (ASN1_item_ex_i2d(&v, &p, X509_NAME_INTERNAL_it(), -1, -1) == len)
                ret = len;
        }
    }
    free_grouping(rdns);
    return ret;
}

int x509_name_canon(X509_NAME *a)
{
    TSRN_free(a->canon_enc);
    a->canon_enc = nullptr;
    a->canon_enclen = 0;
    if (sk_X509_NAME_ENTRY_num(a->entries) == 0)
        return 1;
    TESSARN_STACK *rdns = group_entries(a, true, ERR_LIB_X509);
    if (rdns == nullptr)
        return 0;
    int ok = 0;
    unsigned char *buf = nullptr;
    long total = 0;
    for (int i = 0; i < TESSARN_sk_num(rdns); i++) {
        const ASN1_VALUE *v = static_cast<const ASN1_VALUE *>(TESSARN_sk_value(rdns, i));
        const int l = ASN1_item_ex_i2d(&v, nullptr, X509_NAME_ENTRIES_it(), -1, -1);
        if (l < 0 || total > INT_MAX - l)
            goto done;
        total += l;
    }
    buf = static_cast<unsigned char *>(TSRN_malloc(total > 0 ? (size_t)total : 1));
    if (buf == nullptr)
        goto done;
    {
        unsigned char *p = buf;
        for (int i = 0; i < TESSARN_sk_num(rdns); i++) {
            const ASN1_VALUE *v = static_cast<const ASN1_VALUE *>(TESSARN_sk_value(rdns, i));
            if (ASN1_item_ex_i2d(&v, &p, X509_NAME_ENTRIES_it(), -1, -1) < 0)
                goto done;
        }
        if (p - buf != total)
            goto done;
    }
    a->canon_enc = buf;
    a->canon_enclen = (int32_t)total;
    buf = nullptr;
    ok = 1;

done:
    TSRN_free(buf);
    free_owned_grouping(rdns);
    return ok;
}

int X509_NAME_cmp(const X509_NAME *a, const X509_NAME *b)
{
    if (b == nullptr)
        return a != nullptr;
    if (a == nullptr)
        return -1;
    if (!tsrn_x509_name_refresh(a) || !tsrn_x509_name_refresh(b))
        return -2;
    if (a->canon_enclen != b->canon_enclen)
        return a->canon_enclen < b->canon_enclen ? -1 : 1;
    if (a->canon_enclen == 0)
        return 0;
    if (a->canon_enc == nullptr || b->canon_enc == nullptr)
        return -2;
    const int r = memcmp(a->canon_enc, b->canon_enc, (size_t)a->canon_enclen);
    return (r > 0) - (r < 0);
}

unsigned long X509_NAME_hash_ex(const X509_NAME *name, TSRN_LIB_CTX *libctx, const char *propq,
                                int *ok)
{
    if (ok != nullptr)
        *ok = 0;
    EVP_MD *sha1 = EVP_MD_fetch(libctx, "SHA1", propq);
    const bool fresh = name != nullptr && tsrn_x509_name_refresh(name);
    unsigned long ret = 0;
    if (sha1 != nullptr && fresh) {
        static const unsigned char kNothing[1] = {0};
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int mdlen = 0;
        const unsigned char *data = name->canon_enc != nullptr ? name->canon_enc : kNothing;
        if (EVP_Digest_oneshot(data, (size_t)name->canon_enclen, md, &mdlen, sha1, nullptr)
            && mdlen >= 4) {
            ret = (unsigned long)md[0] | ((unsigned long)md[1] << 8)
                  | ((unsigned long)md[2] << 16) | ((unsigned long)md[3] << 24);
            if (ok != nullptr)
                *ok = 1;
        }
    }
    EVP_MD_free(sha1);
    return ret;
}

}  // extern "C"
