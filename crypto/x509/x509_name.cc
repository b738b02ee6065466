// Name entries: making them from text, adding them with the RDN numbering
// rule, removing, counting and finding them; and the one-line text form of a
// name with its comma-separated variant.
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/buffer.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/x509.h>

#include "crypto/x509_name.h"

namespace {

// No single value nor the whole one-line text may exceed this.
constexpr size_t kMaxOneline = 1024 * 1024;

X509_NAME_ENTRY *entry(const X509_NAME *name, int i)
{
    return sk_X509_NAME_ENTRY_value(name->entries, i);
}

// Fills ne's value from (type, bytes, len) as X509_NAME_ENTRY_create_by_txt
// describes.
int set_entry_value(X509_NAME_ENTRY *ne, int type, const unsigned char *bytes, int len)
{
    if (bytes == nullptr && len != 0)
        return 0;
    if (type > 0 && (type & MBSTRING_FLAG) != 0)
        return ASN1_STRING_set_by_NID(&ne->value, bytes, len, type, OBJ_obj2nid(ne->object))
               != nullptr;
    if (len < -1)
        return 0;
    if (len == -1)
        len = (int)strlen(reinterpret_cast<const char *>(bytes));
    if (ne->value == nullptr) {
        ne->value = ASN1_STRING_new();
        if (ne->value == nullptr)
            return 0;
    }
    if (!ASN1_STRING_set1_data(ne->value, bytes != nullptr ? bytes : (const unsigned char *)"",
                               (size_t)len))
        return 0;
    if (type == -2)
        ne->value->type = ASN1_PRINTABLE_type(bytes, len);
    else if (type != -1)
        ne->value->type = type;
    return 1;
}

// The bytes a value contributes to the one-line form: a GeneralString that
// is really four-byte characters of the Latin range gives every fourth byte.
bool quad_latin(const ASN1_STRING *v)
{
    if (v->type != V_ASN1_GENERALSTRING || v->length % 4 != 0)
        return false;
    for (int i = 0; i < v->length; i += 4)
        if (v->data[i] != 0 || v->data[i + 1] != 0 || v->data[i + 2] != 0)
            return false;
    return true;
}

bool needs_hex(unsigned char c)
{
    return c < 0x20 || c > 0x7E;
}

}  // namespace

extern "C" {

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

X509_NAME_ENTRY *X509_NAME_ENTRY_create_by_txt(X509_NAME_ENTRY **ne, const char *field, int type,
                                               const unsigned char *bytes, int len)
{
    ASN1_OBJECT *obj = field != nullptr ? OBJ_txt2obj(field, 0) : nullptr;
    if (obj == nullptr) {
        ERR_raise_data(ERR_LIB_X509, X509_R_INVALID_FIELD_NAME, "name=%s",
                       field != nullptr ? field : "");
        return nullptr;
    }
    X509_NAME_ENTRY *ret = (ne != nullptr && *ne != nullptr) ? *ne : X509_NAME_ENTRY_new();
    const bool created = ret != nullptr && (ne == nullptr || *ne == nullptr);
    if (ret != nullptr) {
        ASN1_OBJECT *copy = OBJ_dup(obj);
        if (copy == nullptr) {
            if (created)
                X509_NAME_ENTRY_free(ret);
            ret = nullptr;
        } else {
            ASN1_OBJECT_free(ret->object);
            ret->object = copy;
            if (!set_entry_value(ret, type, bytes, len)) {
                if (created)
                    X509_NAME_ENTRY_free(ret);
                ret = nullptr;
            }
        }
    }
    if (ret != nullptr && created && ne != nullptr)
        *ne = ret;
    ASN1_OBJECT_free(obj);
    return ret;
}

int X509_NAME_add_entry(X509_NAME *name, const X509_NAME_ENTRY *ne, int loc, int set)
{
    if (name == nullptr)
        return 0;
    tsrn_x509_name_set_modified(name);
    const int n = sk_X509_NAME_ENTRY_num(name->entries);
    if (loc > n || loc < 0)
        loc = n;
    // A new RDN (set 0) pushes every later RDN one number up; joining the
    // previous RDN at the very front does too, since the front entry then
    // stands alone in RDN 0.
    bool shift = set == 0;
    int32_t number;
    if (set == -1) {
        if (loc == 0) {
            number = 0;
            shift = true;
        } else {
            number = entry(name, loc - 1)->set;
        }
    } else if (loc < n) {
        number = entry(name, loc)->set;
    } else {
        number = n == 0 ? 0 : entry(name, n - 1)->set + 1;
    }
    X509_NAME_ENTRY *copy = X509_NAME_ENTRY_dup(ne);
    if (copy == nullptr)
        return 0;
    copy->set = number;
    if (!sk_X509_NAME_ENTRY_insert(name->entries, copy, loc)) {
        ERR_raise(ERR_LIB_X509, ERR_R_CRYPTO_LIB);
        X509_NAME_ENTRY_free(copy);
        return 0;
    }
    if (shift)
        for (int i = loc + 1; i <= n; i++)
            entry(name, i)->set++;
    return 1;
}

int X509_NAME_add_entry_from_text(X509_NAME *name, const char *field, int type,
                                  const unsigned char *bytes, int len, int loc, int set)
{
    X509_NAME_ENTRY *ne = X509_NAME_ENTRY_create_by_txt(nullptr, field, type, bytes, len);
    if (ne == nullptr)
        return 0;
    const int ret = X509_NAME_add_entry(name, ne, loc, set);
    X509_NAME_ENTRY_free(ne);
    return ret;
}

X509_NAME_ENTRY *X509_NAME_remove_entry(X509_NAME *name, int loc)
{
    if (name == nullptr || loc < 0 || loc >= sk_X509_NAME_ENTRY_num(name->entries))
        return nullptr;
    tsrn_x509_name_set_modified(name);
    X509_NAME_ENTRY *ret = sk_X509_NAME_ENTRY_delete(name->entries, loc);
    const int n = sk_X509_NAME_ENTRY_num(name->entries);
    if (loc == n)
        return ret;
    const int32_t before = loc > 0 ? entry(name, loc - 1)->set : ret->set - 1;
    const int32_t after = entry(name, loc)->set;
    // The removed entry was alone in its RDN: close the gap.
    if (after - before > 1)
        for (int i = loc; i < n; i++)
            entry(name, i)->set--;
    return ret;
}

int X509_NAME_count_entries(const X509_NAME *name)
{
    return name != nullptr ? sk_X509_NAME_ENTRY_num(name->entries) : 0;
}

X509_NAME_ENTRY *X509_NAME_entry_at(const X509_NAME *name, int loc)
{
    if (name == nullptr || loc < 0 || loc >= sk_X509_NAME_ENTRY_num(name->entries))
        return nullptr;
    return entry(name, loc);
}

int X509_NAME_find_by_NID(const X509_NAME *name, int nid, int lastpos)
{
    const ASN1_OBJECT *obj = OBJ_nid2obj(nid);
    if (obj == nullptr)
        return -2;
    if (name == nullptr)
        return -1;
    if (lastpos < 0)
        lastpos = -1;
    const int n = sk_X509_NAME_ENTRY_num(name->entries);
    for (int i = lastpos + 1; i < n; i++)
        if (OBJ_cmp(entry(name, i)->object, obj) == 0)
            return i;
    return -1;
}

char *X509_NAME_oneline(const X509_NAME *a, char *buf, int size)
{
    BUF_MEM *b = nullptr;
    if (buf == nullptr) {
        b = BUF_MEM_new();
        if (b == nullptr || BUF_MEM_grow(b, 200) != 200) {
            ERR_raise(ERR_LIB_X509, ERR_R_BUF_LIB);
            BUF_MEM_free(b);
            return nullptr;
        }
        b->data[0] = '\0';
        buf = b->data;
        size = 200;
    } else if (size <= 0) {
        return nullptr;
    }
    if (a == nullptr) {
        static const char kNoName[] = "NO X509_NAME";
        size_t l = strlen(kNoName);
        if (l > (size_t)size - 1)
            l = (size_t)size - 1;
        memcpy(buf, kNoName, l);
        buf[l] = '\0';
    } else {
        size_t total = 0;
        int prev_set = -1;
        buf[0] = '\0';
        for (int i = 0; i < sk_X509_NAME_ENTRY_num(a->entries); i++) {
            const X509_NAME_ENTRY *ne = entry(a, i);
            char tmp[80];
            const int nid = OBJ_obj2nid(ne->object);
            const char *type = nid != NID_undef ? OBJ_nid2sn(nid) : nullptr;
            if (type == nullptr) {
                OBJ_obj2txt(tmp, sizeof(tmp), ne->object, 1);
                type = tmp;
            }
            const size_t type_len = strlen(type);
            const ASN1_STRING *v = ne->value;
            if ((size_t)v->length > kMaxOneline) {
                ERR_raise(ERR_LIB_X509, X509_R_NAME_TOO_LONG);
                goto err;
            }
            const bool quad = quad_latin(v);
            const int start = quad ? 3 : 0;
            const int step = quad ? 4 : 1;
            size_t vlen = 0;
            for (int j = start; j < v->length; j += step) {
                const unsigned char c = v->data[j];
                vlen += needs_hex(c) ? 4 : (c == '+' || c == '/') ? 2 : 1;
            }
            const size_t add = 1 + type_len + 1 + vlen;
            if (total + add > kMaxOneline) {
                ERR_raise(ERR_LIB_X509, X509_R_NAME_TOO_LONG);
                goto err;
            }
            if (b != nullptr) {
                if (BUF_MEM_grow(b, total + add + 1) == 0) {
                    ERR_raise(ERR_LIB_X509, ERR_R_BUF_LIB);
                    goto err;
                }
                buf = b->data;
            } else if (total + add > (size_t)size - 1) {
                break;
            }
            char *p = buf + total;
            *p++ = (ne->set == prev_set && i > 0) ? '+' : '/';
            memcpy(p, type, type_len);
            p += type_len;
            *p++ = '=';
            for (int j = start; j < v->length; j += step) {
                static const char kHex[] = "0123456789ABCDEF";
                const unsigned char c = v->data[j];
                if (needs_hex(c)) {
                    *p++ = '\\';
                    *p++ = 'x';
                    *p++ = kHex[c >> 4];
                    *p++ = kHex[c & 15];
                } else {
                    if (c == '+' || c == '/')
                        *p++ = '\\';
                    *p++ = (char)c;
                }
            }
            *p = '\0';
            total += add;
            prev_set = ne->set;
        }
    }
    if (b != nullptr) {
        b->data = nullptr;
        BUF_MEM_free(b);
    }
    return buf;

err:
    BUF_MEM_free(b);
    return nullptr;
}

int X509_NAME_print(BIO *bp, const X509_NAME *name)
{
    char *text = X509_NAME_oneline(name, nullptr, 0);
    if (text == nullptr)
        return 0;
    int ret = 1;
    if (text[0] != '\0') {
        // An attribute starts at a "/" followed by one or two upper-case
        // letters and "=".
        auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
        const char *seg = text + 1;
        const char *c = seg;
        for (;; c++) {
            const bool end = *c == '\0';
            const bool sep = !end && *c == '/' && upper(c[1])
                             && (c[2] == '=' || (upper(c[2]) && c[3] == '='));
            if (!end && !sep)
                continue;
            const int n = (int)(c - seg);
            if ((n > 0 && BIO_write(bp, seg, n) != n) || (sep && BIO_write(bp, ", ", 2) != 2)) {
                ERR_raise(ERR_LIB_X509, ERR_R_BUF_LIB);
                ret = 0;
                break;
            }
            if (end)
                break;
            seg = c + 1;
        }
    }
    TSRN_free(text);
    return ret;
}

}  // extern "C"
