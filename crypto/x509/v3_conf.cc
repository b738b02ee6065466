// Extensions from configuration text: one "name = value" line becomes an
// X509_EXTENSION through the type's text builder, or through the raw
// "DER:" and "ASN1:" forms; a whole section is added to an extension list.
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/conf.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/stack.h>
#include <tessarn/str.h>
#include <tessarn/x509.h>
#include <tessarn/x509v3.h>

#include "crypto/x509_cert.h"
#include "crypto/x509_crl.h"
#include "internal/ctype.h"
#include "internal/obj_nids.h"

namespace {

// Turns configuration lines into certificate and CRL extensions. A line first loses an optional
// "critical," prefix; then a "DER:" or "ASN1:" prefix sends it to the generic builder, while other
// values go to the method entry of their type, whose structure is encoded and freed again. Both
// routes wrap the DER in an octet string and create the extension from that. The section functions
// do this line by line, in an order adjusted for the key identifiers, store copies in the target
// list and stop at the first failure. An extension returned by the single-line functions belongs
// to the caller.
constexpr char kCritical[] = "critical,";

bool is_space(char c)
{
    // The cast keeps bytes above 0x7f from arriving as negative numbers where char is signed.
    return tsrn_ctype_check((unsigned char)c, TSRN_CTYPE_SPACE);
}

const char *skip_space(const char *p)
{
    while (*p != '\0' && is_space(*p))
        p++;
    return p;
}

// 1 "DER:", 2 "ASN1:", 0 neither; *value moves past the prefix and the
// white space after it.
int v3_generic_prefix(const char **value)
{
    // The match is exact: case counts, and white space before the prefix makes the value an
    // ordinary one.
    if (strncmp(*value, "DER:", 4) == 0) {
        *value = skip_space(*value + 4);
        return 1;
    }
    if (strncmp(*value, "ASN1:", 5) == 0) {
        *value = skip_space(*value + 5);
        return 2;
    }
    return 0;
}

void conf_value_free(void *p)
{
    X509V3_conf_free(static_cast<CONF_VALUE *>(p));
}

// Has to choose by the same test as do_ext_i2d: the ASN.1 item wins when there is one, and
// ext_free is needed only by methods without it.
void free_value(const X509V3_EXT_METHOD *method, void *value)
{
    if (method->it != nullptr)
        ASN1_item_free(static_cast<ASN1_VALUE *>(value), method->it());
    else
        method->ext_free(value);
}

// Encodes ext_struc and wraps the DER as the extension value. The structure is not freed here and
// stays with the caller.
X509_EXTENSION *do_ext_i2d(const X509V3_EXT_METHOD *method, int ext_nid, int crit,
                           void *ext_struc)
{
    unsigned char *der = nullptr;
    int len;
    if (method->it != nullptr) {
        len = ASN1_item_i2d(static_cast<const ASN1_VALUE *>(ext_struc), &der, method->it());
        if (len < 0) {
            ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
            return nullptr;
        }
    } else {
        // The first call, with no output, only measures; the second writes into a buffer of that
        // size. It gets the copy p because i2d advances the pointer it is given, and der must keep
        // pointing at the start.
        len = method->i2d(ext_struc, nullptr);
        if (len <= 0) {
            ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
            return nullptr;
        }
        der = static_cast<unsigned char *>(TSRN_malloc((size_t)len));
        if (der == nullptr)
            return nullptr;
        unsigned char *p = der;
        method->i2d(ext_struc, &p);
    }
    ASN1_OCTET_STRING *oct = ASN1_OCTET_STRING_new();
    if (oct == nullptr) {
        TSRN_free(der);
        ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
        return nullptr;
    }
    // The buffer now belongs to oct, so from here on der must not be freed separately. The
    // extension keeps its own copy of the data, which is why oct is released on success and
    // failure alike.
    ASN1_STRING_set0(oct, der, len);
    X509_EXTENSION *ext = X509_EXTENSION_create_by_NID(nullptr, ext_nid, crit, oct);
    if (ext == nullptr)
        ERR_raise(ERR_LIB_X509V3, ERR_R_X509V3_LIB);
    ASN1_OCTET_STRING_free(oct);
    return ext;
}

// Chooses the text builder in a fixed order: v2i takes a list of names and values, s2i the plain
// string, and r2i the string together with a configuration database. A method with several of them
// uses the first in that order.
X509_EXTENSION *do_ext_nconf(CONF *conf, X509V3_CTX *ctx, int ext_nid, int crit,
                             const char *value)
{
    if (ext_nid == NID_undef) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_UNKNOWN_EXTENSION_NAME);
        return nullptr;
    }
    const X509V3_EXT_METHOD *method = X509V3_EXT_get_nid(ext_nid);
    if (method == nullptr) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_UNKNOWN_EXTENSION);
        return nullptr;
    }
    void *ext_struc;
    if (method->v2i != nullptr) {
        TESSARN_STACK *nval;
        // Decides who owns the list. A section named as "@name" belongs to the configuration and
        // must not be freed here, while a list parsed from text such as "CA:TRUE,pathlen:0" is
        // freed once v2i has run.
        const bool from_section = *value == '@';
        if (from_section)
            nval = conf != nullptr ? NCONF_get_section(conf, value + 1) : nullptr;
        else
            nval = X509V3_parse_list(value);
        // An empty list is refused like a missing one, so v2i gets at least one entry. A value
        // starting with "@" also ends here when conf is null.
        if (nval == nullptr || TESSARN_sk_num(nval) <= 0) {
            ERR_raise_data(ERR_LIB_X509V3, X509V3_R_INVALID_EXTENSION_STRING,
                           "name=%s,section=%s", OBJ_nid2sn(ext_nid), value);
            if (!from_section)
                TESSARN_sk_pop_free(nval, conf_value_free);
            return nullptr;
        }
        ext_struc = method->v2i(method, ctx, nval);
        if (!from_section)
            TESSARN_sk_pop_free(nval, conf_value_free);
    } else if (method->s2i != nullptr) {
        ext_struc = method->s2i(method, ctx, value);
    } else if (method->r2i != nullptr) {
        // Only this kind of builder demands the database; the other two receive ctx as it came,
        // even when null.
        if (ctx == nullptr || ctx->db == nullptr || ctx->db_meth == nullptr) {
            ERR_raise(ERR_LIB_X509V3, X509V3_R_NO_CONFIG_DATABASE);
            return nullptr;
        }
        ext_struc = method->r2i(method, ctx, value);
    } else {
        ERR_raise_data(ERR_LIB_X509V3, X509V3_R_EXTENSION_SETTING_NOT_SUPPORTED, "name=%s",
                       OBJ_nid2sn(ext_nid));
        return nullptr;
    }
    if (ext_struc == nullptr)
        return nullptr;
    X509_EXTENSION *ext = do_ext_i2d(method, ext_nid, crit, ext_struc);
    free_value(method, ext_struc);
    return ext;
}

// Builds an extension from raw content without asking for a method entry. The name may therefore
// be a dotted OID or a type that has no text builder, and the content is not compared with what
// the type expects.
X509_EXTENSION *v3_generic_extension(const char *name, const char *value, int crit, int form,
                                     X509V3_CTX *ctx)
{
    ASN1_OBJECT *obj = OBJ_txt2obj(name, 0);
    if (obj == nullptr) {
        ERR_raise_data(ERR_LIB_X509V3, X509V3_R_EXTENSION_NAME_ERROR, "name=%s", name);
        return nullptr;
    }
    unsigned char *der = nullptr;
    long len = 0;
    if (form == 1) {
        // The first pass counts the bytes and the second fills the buffer. Colons may separate the
        // pairs, so "05:00" gives n = 2 and the bytes 05 00. Text with no digits fails on n > 0.
        size_t n = 0;
        if (TESSARN_hexstr2buf_into(nullptr, 0, &n, value, ':') && n > 0
            && (der = static_cast<unsigned char *>(TSRN_malloc(n))) != nullptr
            && TESSARN_hexstr2buf_into(der, n, &n, value, ':')) {
            len = (long)n;
        } else {
            TSRN_free(der);
            der = nullptr;
        }
    } else {
        // Here the value is a textual description of an ASN.1 value, which is generated first and
        // then encoded into a buffer that i2d allocates.
        ASN1_TYPE *typ = ASN1_generate_v3(value, ctx);
        if (typ != nullptr) {
            const int l = i2d_ASN1_TYPE(typ, &der);
            len = l;
            if (l <= 0) {
                TSRN_free(der);
                der = nullptr;
            }
            ASN1_TYPE_free(typ);
        }
    }
    X509_EXTENSION *ext = nullptr;
    // Both forms leave der null after any failure, so this single test covers malformed text as
    // well as a failed allocation.
    if (der == nullptr) {
        ERR_raise_data(ERR_LIB_X509V3, X509V3_R_EXTENSION_VALUE_ERROR, "value=%s", value);
    } else {
        ASN1_OCTET_STRING *oct = ASN1_OCTET_STRING_new();
        if (oct == nullptr) {
            ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
            TSRN_free(der);
        } else {
            ASN1_STRING_set0(oct, der, (int)len);
            ext = X509_EXTENSION_create_by_OBJ(nullptr, obj, crit, oct);
            ASN1_OCTET_STRING_free(oct);
        }
    }
    ASN1_OBJECT_free(obj);
    return ext;
}

const CONF_VALUE *line_at(const TESSARN_STACK *sk, int i)
{
    return static_cast<const CONF_VALUE *>(TESSARN_sk_value(sk, i));
}

// Appends ext (a copy) to *list; with the replace flag, extensions of the
// same type go first.
int add_to_list(X509V3_CTX *ctx, TESSARN_STACK **list, const X509_EXTENSION *ext)
{
    // When a section holds two lines of one type, the flag leaves only the later one. The object
    // belongs to ext, which is not itself in the list, so it stays valid while matches are
    // deleted. The search restarts from -1 each time because a deletion moves later entries down.
    if (ctx->flags == X509V3_CTX_REPLACE) {
        const ASN1_OBJECT *obj = X509_EXTENSION_get_object(const_cast<X509_EXTENSION *>(ext));
        int idx;
        while ((idx = X509v3_find_ext_by_object(*list, obj, -1)) >= 0)
            X509_EXTENSION_free(X509v3_delete_ext(list, idx));
    }
    return X509v3_add_ext(list, ext, -1) != nullptr;
}

}  // namespace

extern "C" {

X509_EXTENSION *X509_EXTENSION_create_by_NID(X509_EXTENSION **ex, int nid, int crit,
                                             const ASN1_OCTET_STRING *data)
{
    const ASN1_OBJECT *obj = OBJ_nid2obj(nid);
    if (obj == nullptr) {
        ERR_raise(ERR_LIB_X509, X509_R_UNKNOWN_NID);
        return nullptr;
    }
    return X509_EXTENSION_create_by_OBJ(ex, obj, crit, data);
}

// The search begins after lastpos, so a caller passes -1 first and then the previous result. With
// matches at 0 and 2, passing -1, 0 and 2 returns 0, 2 and -1. Any negative lastpos counts as -1,
// and a null list has no match.
int X509v3_find_ext_by_object(const X509_EXTENSIONS *x, const ASN1_OBJECT *obj, int lastpos)
{
    if (x == nullptr)
        return -1;
    if (lastpos < 0)
        lastpos = -1;
    const int n = TESSARN_sk_num(x);
    for (int i = lastpos + 1; i < n; i++) {
        const auto *ex = static_cast<X509_EXTENSION *>(TESSARN_sk_value(x, i));
        if (OBJ_cmp(X509_EXTENSION_get_object(const_cast<X509_EXTENSION *>(ex)), obj) == 0)
            return i;
    }
    return -1;
}

// The section serves only the error text. A generic value has its name resolved by OBJ_txt2obj,
// but any other value needs a short name that OBJ_sn2nid knows; otherwise do_ext_nconf rejects the
// undefined nid.
X509_EXTENSION *X509V3_EXT_nconf_int(CONF *conf, X509V3_CTX *ctx, const char *section,
                                     const char *name, const char *value)
{
    int crit = 0;
    const char *rest = value;
    if (strncmp(rest, kCritical, sizeof(kCritical) - 1) == 0) {
        // The sizeof includes the terminator, hence the -1. "critical, CA:TRUE" leaves "CA:TRUE"
        // with crit set, whereas "critical" without the comma is taken as an ordinary value.
        rest = skip_space(rest + sizeof(kCritical) - 1);
        crit = 1;
    }
    const char *body = rest;
    const int form = v3_generic_prefix(&body);
    if (form != 0)
        return v3_generic_extension(name, body, crit, form, ctx);
    X509_EXTENSION *ret = do_ext_nconf(conf, ctx, OBJ_sn2nid(name), crit, rest);
    if (ret == nullptr) {
        if (section != nullptr)
            ERR_raise_data(ERR_LIB_X509V3, X509V3_R_ERROR_IN_EXTENSION,
                           "section=%s, name=%s, value=%s", section, name, rest);
        else
            ERR_raise_data(ERR_LIB_X509V3, X509V3_R_ERROR_IN_EXTENSION, "name=%s, value=%s",
                           name, rest);
    }
    return ret;
}

X509_EXTENSION *X509V3_EXT_nconf(CONF *conf, X509V3_CTX *ctx, const char *name,
                                 const char *value)
{
    return X509V3_EXT_nconf_int(conf, ctx, nullptr, name, value);
}

// Follows the same steps with the type given by number. On failure it does not add the error that
// quotes name and value.
X509_EXTENSION *X509V3_EXT_nconf_nid(CONF *conf, X509V3_CTX *ctx, int ext_nid,
                                     const char *value)
{
    int crit = 0;
    if (strncmp(value, kCritical, sizeof(kCritical) - 1) == 0) {
        value = skip_space(value + sizeof(kCritical) - 1);
        crit = 1;
    }
    const int form = v3_generic_prefix(&value);
    if (form != 0)
        return v3_generic_extension(OBJ_nid2sn(ext_nid), value, crit, form, ctx);
    return do_ext_nconf(conf, ctx, ext_nid, crit, value);
}

// For callers that already hold the parsed structure. It must be of the type that the method for
// ext_nid works on, since it is passed on as an untyped pointer.
X509_EXTENSION *X509V3_EXT_i2d(int ext_nid, int crit, void *ext_struc)
{
    const X509V3_EXT_METHOD *method = X509V3_EXT_get_nid(ext_nid);
    if (method == nullptr) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_UNKNOWN_EXTENSION);
        return nullptr;
    }
    return do_ext_i2d(method, ext_nid, crit, ext_struc);
}

// Returns 1 when every line was built, and 0 on a missing section or the first failure; what was
// added before that stays in *list. With a null list the extensions are built and thrown away,
// which checks the section without storing anything.
int X509V3_EXT_add_section_sk(CONF *conf, X509V3_CTX *ctx, const char *section,
                              TESSARN_STACK **list)
{
    X509V3_CTX local;
    if (ctx == nullptr) {
        X509V3_ctx_setup(&local, nullptr, nullptr, nullptr, nullptr, 0);
        X509V3_ctx_attach_conf(&local, conf);
        ctx = &local;
    }
    TESSARN_STACK *nval = NCONF_get_section(conf, section);
    if (nval == nullptr)
        return 0;
    const int n = TESSARN_sk_num(nval);
    // -1 stands for an absent line; for a repeated name the last position counts.
    int akid = -1, skid = -1;
    for (int i = 0; i < n; i++) {
        const char *name = line_at(nval, i)->name;
        if (strcmp(name, "authorityKeyIdentifier") == 0)
            akid = i;
        else if (strcmp(name, "subjectKeyIdentifier") == 0)
            skid = i;
    }
    for (int i = 0; i < n; i++) {
        // The subject key identifier is built first when it follows the
        // authority key identifier, which may copy it.
        int k = i;
        // The two lines trade places and the others keep theirs: with akid = 1 and skid = 3, four
        // lines are built in the order 0, 3, 2, 1. If either is absent, the test fails and the
        // order stays as written.
        if (akid >= 0 && skid > akid) {
            if (i == akid)
                k = skid;
            else if (i == skid)
                k = akid;
        }
        const CONF_VALUE *val = line_at(nval, k);
        X509_EXTENSION *ext = X509V3_EXT_nconf_int(conf, ctx, val->section, val->name,
                                                   val->value);
        if (ext == nullptr)
            return 0;
        if (list != nullptr && !add_to_list(ctx, list, ext)) {
            X509_EXTENSION_free(ext);
            return 0;
        }
        X509_EXTENSION_free(ext);
    }
    // X.509 requires an extension sequence to have at least one element, so an empty list is
    // turned back into an absent one.
    if (list != nullptr && *list != nullptr && TESSARN_sk_num(*list) == 0) {
        TESSARN_sk_free(*list);
        *list = nullptr;
    }
    return 1;
}

int X509V3_EXT_add_section_cert(CONF *conf, X509V3_CTX *ctx, const char *section, X509 *cert)
{
    if (cert == nullptr)
        return X509V3_EXT_add_section_sk(conf, ctx, section, nullptr);
    const int ret = X509V3_EXT_add_section_sk(conf, ctx, section, &cert->cert_info.extensions);
    // Set whatever the result, because a run that failed halfway may already have changed the
    // list, and the cached encoding would no longer match it.
    cert->cert_info.enc.modified = 1;
    return ret;
}

// Works on the extensions of the CRL as a whole, not on those of single revoked entries. A null
// crl only checks the section.
int X509V3_EXT_add_section_crl(CONF *conf, X509V3_CTX *ctx, const char *section, X509_CRL *crl)
{
    if (crl == nullptr)
        return X509V3_EXT_add_section_sk(conf, ctx, section, nullptr);
    const int ret = X509V3_EXT_add_section_sk(conf, ctx, section, &crl->crl.extensions);
    crl->crl.enc.modified = 1;
    return ret;
}

}  // extern "C"
