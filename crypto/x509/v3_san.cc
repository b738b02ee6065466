// General names as text: built from "kind = value" lines, rendered as
// name/value pairs and as single printed items; the alternative-name
// extensions, including the forms that copy e-mail addresses and the
// issuer's alternative names.
#include <stdio.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/conf.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/stack.h>
#include <tessarn/x509.h>
#include <tessarn/x509v3.h>

#include "crypto/x509_cert.h"
#include "v3_methods.h"
#include "internal/obj_nids.h"

namespace {

// Adapter with the void pointer signature that TESSARN_sk_pop_free is given for its elements.
void conf_value_free(void *p)
{
    X509V3_conf_free(static_cast<CONF_VALUE *>(p));
}

// The other-name types with a text form: NID, required value type,
// value-list name and printed label.
struct OtherNameKind {
    int nid;
    // A value of another ASN.1 type is not shown as this kind: other_name_to_value fails on it,
    // and GENERAL_NAME_print writes the unsupported text.
    int type;
    // This one already carries the "othername: " prefix, while label is bare because
    // GENERAL_NAME_print writes its own prefix.
    const char *vname;
    const char *label;
};
constexpr OtherNameKind kOtherNames[] = {
    {NID_msUPN, V_ASN1_UTF8STRING, "othername: UPN", "UPN"},
    {NID_id_on_SmtpUTF8Mailbox, V_ASN1_UTF8STRING, "othername: SmtpUTF8Mailbox",
     "SmtpUTF8Mailbox"},
    {NID_id_on_xmppAddr, V_ASN1_UTF8STRING, "othername: XmppAddr", "XmppAddr"},
    {NID_id_on_dnsSRV, V_ASN1_IA5STRING, "othername: SRVName", "SRVName"},
    {NID_id_on_NAIRealm, V_ASN1_UTF8STRING, "othername: NAIRealm", "NAIRealm"},
};

const OtherNameKind *other_name_kind(const ASN1_OBJECT *type_id)
{
    // A type without a registered NID matches no row, so the caller gets null and falls back to
    // the dotted or unsupported form.
    const int nid = OBJ_obj2nid(type_id);
    for (const OtherNameKind &k : kOtherNames)
        if (k.nid == nid)
            return &k;
    return nullptr;
}

int add_string(const char *name, const ASN1_STRING *s, TESSARN_STACK **list)
{
    // The length is passed along because an ASN.1 string is counted and its end is not to be found
    // by looking for a zero byte.
    return x509v3_add_len_value_bytes(name, ASN1_STRING_get0_data(s),
                                      (size_t)s->length, list);
}

int other_name_to_value(const OTHERNAME *on, TESSARN_STACK **list)
{
    const ASN1_TYPE *v = on->value;
    const OtherNameKind *kind = other_name_kind(on->type_id);
    if (kind != nullptr) {
        // For a known kind, a missing or wrongly typed value is an error, not a fallback; it also
        // makes the surrounding i2v_GENERAL_NAMES call fail.
        if (v == nullptr || v->type != kind->type)
            return 0;
        return add_string(kind->vname, v->value.asn1_string, list);
    }
    char oid[256];
    // Large enough for the prefix and a full oid buffer: 11 characters, up to 255 more and the
    // terminator make 267 bytes.
    char name[300];
    if (OBJ_obj2txt(oid, sizeof(oid), on->type_id, 0) > 0)
        snprintf(name, sizeof(name), "othername: %s", oid);
    else
        snprintf(name, sizeof(name), "othername");
    // For unknown kinds, only these two string types are shown as text; any other value, or none,
    // becomes the unsupported marker, and the name still counts as converted.
    if (v != nullptr && (v->type == V_ASN1_IA5STRING || v->type == V_ASN1_UTF8STRING))
        return add_string(name, v->value.asn1_string, list);
    return X509V3_add_text_value(name, "<unsupported>", list);
}

int do_othername(GENERAL_NAME *gen, const char *value, X509V3_CTX *ctx)
{
    const char *semi = strchr(value, ';');
    if (semi == nullptr)
        return 0;
    OTHERNAME *on = OTHERNAME_new();
    if (on == nullptr)
        return 0;
    char *type = TSRN_strndup(value, (size_t)(semi - value));
    // What OTHERNAME_new placed in the two fields is released before each is overwritten;
    // otherwise it would leak.
    ASN1_OBJECT_free(on->type_id);
    on->type_id = type != nullptr ? OBJ_txt2obj(type, 0) : nullptr;
    TSRN_free(type);
    ASN1_TYPE_free(on->value);
    // Generation is skipped when the type did not parse, which leaves null here, so the single
    // test below covers both failures and OTHERNAME_free cleans up whatever was built.
    on->value = on->type_id != nullptr ? ASN1_generate_v3(semi + 1, ctx) : nullptr;
    if (on->type_id == nullptr || on->value == nullptr) {
        OTHERNAME_free(on);
        return 0;
    }
    gen->d.otherName = on;
    return 1;
}

// The value is the name of a configuration section, whose entries become the parts of the
// directory name. The gen argument is touched only on success.
int do_dirname(GENERAL_NAME *gen, const char *value, X509V3_CTX *ctx)
{
    TESSARN_STACK *sk = X509V3_get_section(ctx, value);
    if (sk == nullptr) {
        ERR_raise_data(ERR_LIB_X509V3, X509V3_R_SECTION_NOT_FOUND, "section=%s", value);
        return 0;
    }
    X509_NAME *nm = X509_NAME_new();
    const int ok = nm != nullptr && X509V3_name_from_values(nm, sk, MBSTRING_ASC);
    // Released before the result is tested, so the success and failure paths both give the section
    // back.
    X509V3_section_release(ctx, sk);
    if (!ok) {
        X509_NAME_free(nm);
        return 0;
    }
    gen->d.directoryName = nm;
    return 1;
}

// The subject's e-mail addresses: appended to gens, or with move a
// refusal when there is any.
int copy_email(X509V3_CTX *ctx, GENERAL_NAMES *gens, int move)
{
    // In test mode there may be no certificates to read, so the record is accepted and nothing is
    // added. The same rule opens copy_issuer.
    if (ctx != nullptr && (ctx->flags & X509V3_CTX_TEST))
        return 1;
    if (ctx == nullptr || ctx->subject_cert == nullptr) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_NO_SUBJECT_DETAILS);
        return 0;
    }
    const X509_NAME *nm = X509_get_subject_name(ctx->subject_cert);
    int i = X509_NAME_find_by_NID(nm, NID_emailAddress, -1);
    if (i >= 0 && move)
        return 0;
    // Each search resumes after the previous hit, so every e-mail entry of the subject is visited
    // once, in order. With no entry, i is already -1 and the function succeeds without adding a
    // name.
    for (; i >= 0; i = X509_NAME_find_by_NID(nm, NID_emailAddress, i)) {
        // A duplicate is needed because the entry stays owned by the subject name, while the
        // general name will own and free its string.
        ASN1_STRING *email = ASN1_STRING_dup(X509_NAME_ENTRY_get_data(X509_NAME_entry_at(nm, i)));
        if (email == nullptr) {
            ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
            return 0;
        }
        // The e-mail form of a general name is an IA5String, whatever string type the subject
        // entry had. Only the tag changes; the bytes are kept.
        email->type = V_ASN1_IA5STRING;
        GENERAL_NAME *gen = GENERAL_NAME_new();
        if (gen == nullptr) {
            ASN1_STRING_free(email);
            ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
            return 0;
        }
        // From here gen owns email, so the failure path below frees gen alone; freeing both would
        // release the string twice.
        GENERAL_NAME_set0_value(gen, GEN_EMAIL, email);
        if (!sk_GENERAL_NAME_push(gens, gen)) {
            GENERAL_NAME_free(gen);
            ERR_raise(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB);
            return 0;
        }
    }
    return 1;
}

int copy_issuer(X509V3_CTX *ctx, GENERAL_NAMES *gens)
{
    if (ctx != nullptr && (ctx->flags & X509V3_CTX_TEST))
        return 1;
    if (ctx == nullptr || ctx->issuer_cert == nullptr) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_NO_ISSUER_DETAILS);
        return 0;
    }
    const int i = X509_get_ext_by_NID(ctx->issuer_cert, NID_subjectAltName, -1);
    // An issuer without alternative names is not an error: the copy succeeds and adds nothing.
    if (i < 0)
        return 1;
    X509_EXTENSION *ext = X509_get_ext(ctx->issuer_cert, i);
    GENERAL_NAMES *ialt = ext != nullptr ? static_cast<GENERAL_NAMES *>(X509V3_EXT_d2i(ext))
                                         : nullptr;
    if (ialt == nullptr) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_ISSUER_DECODE_ERROR);
        return 0;
    }
    const int n = sk_GENERAL_NAME_num(ialt);
    // Room is secured before anything moves, so the pushes below cannot fail midway and leave
    // names owned by both lists.
    if (!sk_GENERAL_NAME_reserve(gens, sk_GENERAL_NAME_num(gens) + n)) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB);
        GENERAL_NAMES_free(ialt);
        return 0;
    }
    for (int k = 0; k < n; k++)
        sk_GENERAL_NAME_push(gens, sk_GENERAL_NAME_value(ialt, k));
    // Frees only the list itself. Its elements now belong to gens, so GENERAL_NAMES_free here
    // would leave dangling pointers there.
    sk_GENERAL_NAME_free(ialt);
    return 1;
}

// Reserves space for n names up front, which lets v2i_GENERAL_NAMES push without checking each
// result. Returns null, with nothing left allocated, if either step fails.
GENERAL_NAMES *new_names(int n)
{
    GENERAL_NAMES *gens = sk_GENERAL_NAME_new_null();
    if (gens == nullptr || !sk_GENERAL_NAME_reserve(gens, n)) {
        sk_GENERAL_NAME_free(gens);
        return nullptr;
    }
    return gens;
}

const CONF_VALUE *value_at(const TESSARN_STACK *nval, int i)
{
    return static_cast<const CONF_VALUE *>(TESSARN_sk_value(nval, i));
}

}  // namespace

extern "C" {

// Fills out when given, or a new name when out is null. On failure the result is null and only a
// name allocated here is freed; the caller keeps ownership of out.
GENERAL_NAME *a2i_GENERAL_NAME(GENERAL_NAME *out, const X509V3_EXT_METHOD *,
                               X509V3_CTX *ctx, int gen_type, const char *value, int is_nc)
{
    if (value == nullptr) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_MISSING_VALUE);
        return nullptr;
    }
    GENERAL_NAME *gen = out;
    if (gen == nullptr && (gen = GENERAL_NAME_new()) == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
        return nullptr;
    }
    int ok = 0;
    switch (gen_type) {
    case GEN_EMAIL:
    case GEN_DNS:
    case GEN_URI: {
        ASN1_IA5STRING *str = ASN1_IA5STRING_new();
        if (str == nullptr || !ASN1_STRING_set1_data(str, value, strlen(value))) {
            ASN1_STRING_free(str);
            ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
            break;
        }
        // E-mail, DNS and URI names are all IA5Strings and are stored through this one union
        // member, which i2v_GENERAL_NAME and GENERAL_NAME_print also read for all three.
        gen->d.rfc822Name = str;
        ok = 1;
        break;
    }
    case GEN_IPADD:
        // A name constraint needs an address together with a mask, an ordinary name just an
        // address, so is_nc selects the parser.
        gen->d.iPAddress = is_nc ? X509V3_parse_ip_address_mask(value) : X509V3_parse_ip_address(value);
        ok = gen->d.iPAddress != nullptr;
        if (!ok)
            ERR_raise_data(ERR_LIB_X509V3, X509V3_R_BAD_IP_ADDRESS, "value=%s", value);
        break;
    case GEN_RID:
        gen->d.registeredID = OBJ_txt2obj(value, 0);
        ok = gen->d.registeredID != nullptr;
        if (!ok)
            ERR_raise_data(ERR_LIB_X509V3, X509V3_R_BAD_OBJECT, "value=%s", value);
        break;
    case GEN_DIRNAME:
        ok = do_dirname(gen, value, ctx);
        if (!ok)
            ERR_raise(ERR_LIB_X509V3, X509V3_R_DIRNAME_ERROR);
        break;
    case GEN_OTHERNAME:
        ok = do_othername(gen, value, ctx);
        if (!ok)
            ERR_raise(ERR_LIB_X509V3, X509V3_R_OTHERNAME_ERROR);
        break;
    default:
        ERR_raise(ERR_LIB_X509V3, X509V3_R_UNSUPPORTED_TYPE);
        break;
    }
    if (!ok) {
        if (out == nullptr)
            GENERAL_NAME_free(gen);
        return nullptr;
    }
    // The type is set last, once the matching union member holds a value, because it tells later
    // code, including the free function, how to read the union.
    gen->type = gen_type;
    return gen;
}

GENERAL_NAME *v2i_GENERAL_NAME_ex(GENERAL_NAME *out, const X509V3_EXT_METHOD *method,
                                  X509V3_CTX *ctx, CONF_VALUE *cnf, int is_nc)
{
    static constexpr struct {
        const char *key;
        int type;
    } kKinds[] = {
        {"email", GEN_EMAIL}, {"URI", GEN_URI},         {"DNS", GEN_DNS},
        {"RID", GEN_RID},     {"IP", GEN_IPADD},        {"dirName", GEN_DIRNAME},
        {"otherName", GEN_OTHERNAME},
    };
    int type = -1;
    // The first matching key decides the type, and a name that matches none leaves -1 and is
    // reported as an unsupported option.
    for (const auto &k : kKinds)
        if (X509V3_name_prefix_cmp(cnf->name, k.key) == 0) {
            type = k.type;
            break;
        }
    if (type < 0) {
        ERR_raise_data(ERR_LIB_X509V3, X509V3_R_UNSUPPORTED_OPTION, "name=%s", cnf->name);
        return nullptr;
    }
    if (cnf->value == nullptr) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_MISSING_VALUE);
        return nullptr;
    }
    return a2i_GENERAL_NAME(out, method, ctx, type, cnf->value, is_nc);
}

GENERAL_NAME *v2i_GENERAL_NAME(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, CONF_VALUE *cnf)
{
    return v2i_GENERAL_NAME_ex(nullptr, method, ctx, cnf, 0);
}

// All or nothing: one bad record frees the names built so far and returns null. This path knows no
// "copy" or "move" records; those are handled by alt_names.
GENERAL_NAMES *v2i_GENERAL_NAMES(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx,
                                 TESSARN_STACK *nval)
{
    const int n = TESSARN_sk_num(nval);
    GENERAL_NAMES *gens = new_names(n);
    if (gens == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB);
        return nullptr;
    }
    for (int i = 0; i < n; i++) {
        GENERAL_NAME *gen =
            v2i_GENERAL_NAME(method, ctx, const_cast<CONF_VALUE *>(value_at(nval, i)));
        if (gen == nullptr) {
            sk_GENERAL_NAME_pop_free(gens, GENERAL_NAME_free);
            return nullptr;
        }
        sk_GENERAL_NAME_push(gens, gen);
    }
    return gens;
}

// Appends one name/value pair to ret. The helpers take the address of ret so that they can create
// the list when it is null, and the caller must go on with the returned pointer.
TESSARN_STACK *i2v_GENERAL_NAME(const X509V3_EXT_METHOD *, GENERAL_NAME *gen,
                                TESSARN_STACK *ret)
{
    char buf[256];
    int ok = 1;
    switch (gen->type) {
    case GEN_OTHERNAME:
        ok = other_name_to_value(gen->d.otherName, &ret);
        break;
    case GEN_X400:
        ok = X509V3_add_text_value("X400Name", "<unsupported>", &ret);
        break;
    case GEN_EDIPARTY:
        ok = X509V3_add_text_value("EdiPartyName", "<unsupported>", &ret);
        break;
    case GEN_EMAIL:
        ok = add_string("email", gen->d.rfc822Name, &ret);
        break;
    case GEN_DNS:
        ok = add_string("DNS", gen->d.rfc822Name, &ret);
        break;
    case GEN_URI:
        ok = add_string("URI", gen->d.rfc822Name, &ret);
        break;
    case GEN_DIRNAME:
        // The result is bounded by the 256-byte buffer, so a very long directory name is cut short
        // in this form.
        ok = X509_NAME_oneline(gen->d.directoryName, buf, sizeof(buf)) != nullptr
             && X509V3_add_text_value("DirName", buf, &ret);
        break;
    case GEN_IPADD: {
        char *ip = X509V3_ip_bytes_to_text(gen->d.iPAddress->data, gen->d.iPAddress->length);
        ok = ip != nullptr && X509V3_add_text_value("IP Address", ip, &ret);
        TSRN_free(ip);
        break;
    }
    case GEN_RID:
        i2t_ASN1_OBJECT(buf, sizeof(buf), gen->d.registeredID);
        ok = X509V3_add_text_value("Registered ID", buf, &ret);
        break;
    default:
        break;
    }
    return ok ? ret : nullptr;
}

TESSARN_STACK *i2v_GENERAL_NAMES(const X509V3_EXT_METHOD *method, GENERAL_NAMES *gens,
                                 TESSARN_STACK *ret)
{
    const int n = sk_GENERAL_NAME_num(gens);
    // No names still yields a list, new if needed, because a null return means failure to the
    // caller.
    if (n <= 0)
        return ret != nullptr ? ret : TESSARN_sk_new_null();
    TESSARN_STACK *list = ret;
    for (int i = 0; i < n; i++) {
        TESSARN_STACK *tmp = i2v_GENERAL_NAME(method, sk_GENERAL_NAME_value(gens, i), list);
        if (tmp == nullptr) {
            // Only a list started by this call is freed. A list passed in remains the caller's,
            // including any pairs appended before the failure.
            if (ret == nullptr)
                TESSARN_sk_pop_free(list, conf_value_free);
            return nullptr;
        }
        list = tmp;
    }
    return list;
}

int GENERAL_NAME_print(BIO *out, const GENERAL_NAME *gen)
{
    switch (gen->type) {
    case GEN_OTHERNAME: {
        const OTHERNAME *on = gen->d.otherName;
        const OtherNameKind *kind = other_name_kind(on->type_id);
        const ASN1_TYPE *v = on->value;
        if (kind == nullptr || v == nullptr || v->type != kind->type)
            return BIO_puts(out, "othername:<unsupported>") > 0;
        const ASN1_STRING *s = v->value.asn1_string;
        // The precision limits output to the string's own length, since its data need not end in a
        // zero byte.
        return BIO_printf(out, "othername:%s:%.*s", kind->label, s->length,
                          reinterpret_cast<const char *>(s->data))
               >= 0;
    }
    case GEN_X400:
        return BIO_puts(out, "X400Name:<unsupported>") > 0;
    case GEN_EDIPARTY:
        return BIO_puts(out, "EdiPartyName:<unsupported>") > 0;
    case GEN_EMAIL:
        return BIO_puts(out, "email:") > 0 && ASN1_STRING_print(out, gen->d.rfc822Name);
    case GEN_DNS:
        return BIO_puts(out, "DNS:") > 0 && ASN1_STRING_print(out, gen->d.rfc822Name);
    case GEN_URI:
        return BIO_puts(out, "URI:") > 0 && ASN1_STRING_print(out, gen->d.rfc822Name);
    case GEN_DIRNAME:
        return BIO_puts(out, "DirName:") > 0
               && X509_NAME_print_ex(out, gen->d.directoryName, 0, 0x82031FUL) >= 0;
    case GEN_IPADD: {
        char *ip = X509V3_ip_bytes_to_text(gen->d.iPAddress->data, gen->d.iPAddress->length);
        const int ok = ip != nullptr && BIO_printf(out, "IP Address:%s", ip) > 0;
        TSRN_free(ip);
        return ok;
    }
    case GEN_RID:
        return BIO_puts(out, "Registered ID:") > 0 && i2a_ASN1_OBJECT(out, gen->d.registeredID) > 0;
    default:
        // An unrecognised type prints nothing and counts as success.
        return 1;
    }
}

int X509V3_general_names_print(BIO *out, const GENERAL_NAMES *gens, int indent)
{
    const int n = sk_GENERAL_NAME_num(gens);
    for (int i = 0; i < n; i++) {
        if (i > 0)
            BIO_puts(out, "\n");
        // Prints indent + 2 spaces, so an indent of 8 puts each name at column 10. Newlines go
        // between names only, and the last line is left open for the caller.
        BIO_printf(out, "%*s", indent + 2, "");
        GENERAL_NAME_print(out, sk_GENERAL_NAME_value(gens, i));
    }
    return 1;
}

}  // extern "C"

namespace {

// The alternative-name builders: each record is a general name unless
// special() takes it (returning 1 handled, 0 failed, -1 not special).
template <typename Special>
void *alt_names(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, TESSARN_STACK *nval,
                Special special)
{
    // The record count is only a first guess at the size: an "email = copy" record may add several
    // names or none. That is why the push below is checked, unlike in v2i_GENERAL_NAMES.
    const int n = TESSARN_sk_num(nval);
    GENERAL_NAMES *gens = new_names(n);
    if (gens == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB);
        return nullptr;
    }
    for (int i = 0; i < n; i++) {
        auto *cnf = const_cast<CONF_VALUE *>(value_at(nval, i));
        int ok = special(cnf, gens);
        if (ok < 0) {
            GENERAL_NAME *gen = v2i_GENERAL_NAME(method, ctx, cnf);
            ok = gen != nullptr && sk_GENERAL_NAME_push(gens, gen);
            // A failed push leaves gen without an owner, so it is freed here; when the conversion
            // itself failed, gen is null and there is nothing to free.
            if (!ok)
                GENERAL_NAME_free(gen);
        }
        if (!ok) {
            // Names added by earlier records, copied ones included, already belong to gens and go
            // with it.
            sk_GENERAL_NAME_pop_free(gens, GENERAL_NAME_free);
            return nullptr;
        }
    }
    return gens;
}

// The value must match exactly and in case: "email = copy" is a directive, whereas "email = Copy"
// is treated as a literal address.
bool is_value(const CONF_VALUE *cnf, const char *key, const char *value)
{
    return X509V3_name_prefix_cmp(cnf->name, key) == 0 && cnf->value != nullptr
           && strcmp(cnf->value, value) == 0;
}

void *v2i_subject_alt(const X509V3_EXT_METHOD *method, void *vctx, TESSARN_STACK *nval)
{
    auto *ctx = static_cast<X509V3_CTX *>(vctx);
    return alt_names(method, ctx, nval, [ctx](const CONF_VALUE *cnf, GENERAL_NAMES *gens) {
        if (is_value(cnf, "email", "copy"))
            return copy_email(ctx, gens, 0);
        if (is_value(cnf, "email", "move")) {
            // Without a subject, refused even in test mode.
            if (ctx == nullptr || ctx->subject_cert == nullptr) {
                ERR_raise(ERR_LIB_X509V3, X509V3_R_NO_SUBJECT_DETAILS);
                return 0;
            }
            // Reached only with a subject present. The call adds nothing: it succeeds if the
            // subject has no e-mail entry, or in test mode, and otherwise fails the whole
            // extension.
            return copy_email(ctx, gens, 1);
        }
        return -1;
    });
}

void *v2i_issuer_alt(const X509V3_EXT_METHOD *method, void *vctx, TESSARN_STACK *nval)
{
    auto *ctx = static_cast<X509V3_CTX *>(vctx);
    return alt_names(method, ctx, nval, [ctx](const CONF_VALUE *cnf, GENERAL_NAMES *gens) {
        // An "issuer" record with any other value gets -1 and goes on to v2i_GENERAL_NAME, which
        // has no such kind and refuses it as an unsupported option.
        return is_value(cnf, "issuer", "copy") ? copy_issuer(ctx, gens) : -1;
    });
}

// Bridges the void pointer in the method table to the typed converter; ext must be a decoded
// GENERAL_NAMES.
TESSARN_STACK *i2v_gens(const X509V3_EXT_METHOD *method, void *ext, TESSARN_STACK *list)
{
    return i2v_GENERAL_NAMES(method, static_cast<GENERAL_NAMES *>(ext), list);
}

}  // namespace

// The three extensions share one ASN.1 form and one text rendering and differ in how they are
// built from records. The certificate issuer row has no builder, so through this table it can be
// decoded and shown but not made from configuration text.
const X509V3_EXT_METHOD tsrn_v3_alt[3] = {
    {NID_subjectAltName, 0, GENERAL_NAMES_it, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, i2v_gens, v2i_subject_alt, nullptr, nullptr, nullptr},
    {NID_issuerAltName, 0, GENERAL_NAMES_it, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, i2v_gens, v2i_issuer_alt, nullptr, nullptr, nullptr},
    {NID_certificateIssuer, 0, GENERAL_NAMES_it, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, i2v_gens, nullptr, nullptr, nullptr, nullptr},
};
