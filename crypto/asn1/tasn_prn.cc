/* The template printer: any item value as indented text, field by field. */
#include <inttypes.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/stack.h>

#include "crypto/asn1.h"

// Prints a value as indented text by walking its item descriptor. ASN1_item_print enters
// item_print_ctx, which deals with absent values and dispatches on the item kind. Leaves go to
// primitive_print; fields of a sequence or choice go through template_print_ctx, which calls back
// into item_print_ctx for single fields and stack elements. The print context is handed down the
// whole walk as const and steers names, types and braces. Output goes straight to the BIO, so a
// failure can leave partial text behind.
struct asn1_pctx_st {
    uint32_t flags;
    uint32_t nm_flags;
    uint32_t cert_flags;
    uint32_t oid_flags;
    // Passed unchanged to ASN1_STRING_print_ex, for types that have no case of their own in
    // primitive_print.
    uint32_t str_flags;
};

namespace {

// Used when the caller gives no context, and shows absent fields. A context from ASN1_PCTX_new
// starts zeroed and leaves them out until the flag is set.
const ASN1_PCTX kDefaultPctx = {ASN1_PCTX_FLAGS_SHOW_ABSENT, 0, 0, 0, 0};

// Argument block for the PRINT_PRE and PRINT_POST callbacks. It lives on the stack of
// item_print_ctx, so a callback must not keep the pointer.
struct PrintArg {
    BIO *out;
    int32_t indent;
    const ASN1_PCTX *pctx;
};

int item_print_ctx(BIO *out, const ASN1_VALUE **fld, int indent, const ASN1_ITEM *it,
                   const char *fname, const char *sname, int nohdr, const ASN1_PCTX *pctx);

// Pads in chunks of at most 20, the length of the buffer: an indent of 45 goes out as 20, 20 and
// 5. Zero or a negative indent writes nothing.
bool write_indent(BIO *out, int indent)
{
    static const char spaces[] = "                    ";
    while (indent > 0) {
        int n = indent > 20 ? 20 : indent;
        if (BIO_write(out, spaces, n) != n)
            return false;
        indent -= n;
    }
    return true;
}

// With both names the label reads "version (INTEGER): ", with one it is that name and the colon.
// With neither, only the indent is written and the call still succeeds.
int print_fsname(BIO *out, int indent, const char *fname, const char *sname,
                 const ASN1_PCTX *pctx)
{
    if (!write_indent(out, indent))
        return 0;
    if (pctx->flags & ASN1_PCTX_FLAGS_NO_STRUCT_NAME)
        sname = nullptr;
    if (pctx->flags & ASN1_PCTX_FLAGS_NO_FIELD_NAME)
        fname = nullptr;
    if (sname == nullptr && fname == nullptr)
        return 1;
    if (fname != nullptr && BIO_puts(out, fname) <= 0)
        return 0;
    if (sname != nullptr) {
        if (fname != nullptr ? BIO_printf(out, " (%s)", sname) <= 0 : BIO_puts(out, sname) <= 0)
            return 0;
    }
    return BIO_write(out, ": ", 2) == 2;
}

/* Decimal text of an integer, or signed hex when it is wider than 64 bits. */
bool print_integer(BIO *out, const ASN1_INTEGER *a)
{
    int64_t v;
    if (ASN1_INTEGER_get_int64(&v, a))
        return BIO_printf(out, "%" PRId64, v) > 0;
    // The failed conversion merely selects the hex form, so its error must not stay queued after a
    // successful print.
    ERR_clear_error();
    // The sign is kept in the type and data holds the magnitude. A negative value with the byte 01
    // followed by eight zero bytes prints as -0x010000000000000000.
    if ((a->type & V_ASN1_NEG) && BIO_write(out, "-", 1) != 1)
        return false;
    if (BIO_puts(out, "0x") <= 0)
        return false;
    for (int i = 0; i < a->length; i++)
        if (BIO_printf(out, "%02X", a->data[i]) <= 0)
            return false;
    return true;
}

// Except for a BOOLEAN, *fld must not be null: it is dereferenced here without a test, and
// item_print_ctx filters out null slots beforehand.
int primitive_print(BIO *out, const ASN1_VALUE **fld, const ASN1_ITEM *it, int indent,
                    const char *fname, const char *sname, const ASN1_PCTX *pctx)
{
    if (!print_fsname(out, indent, fname, sname, pctx))
        return 0;
    const ASN1_PRIMITIVE_FUNCS *pf = static_cast<const ASN1_PRIMITIVE_FUNCS *>(it->funcs);
    if (pf != nullptr && pf->prim_print != nullptr)
        return pf->prim_print(out, fld, it, indent, pctx);
    int utype;
    const ASN1_STRING *str;
    int32_t boolval = -1;
    bool show_type;
    if (it->itype == ASN1_ITYPE_MSTRING) {
        str = reinterpret_cast<const ASN1_STRING *>(*fld);
        // The sign of a negative number is part of the stored type; masking it off lets the switch
        // see the plain tag.
        utype = str->type & ~V_ASN1_NEG;
        show_type = pctx->flags & ASN1_PCTX_FLAGS_SHOW_TYPE;
    } else if (it->utype == V_ASN1_ANY) {
        const ASN1_TYPE *atype = reinterpret_cast<const ASN1_TYPE *>(*fld);
        utype = atype->type;
        // Both union members are read up front, and utype decides later which one counts: boolval
        // for a BOOLEAN, str for types held by pointer.
        str = atype->value.asn1_string;
        boolval = atype->value.boolean;
        // The descriptor does not tell which type an ANY holds, so the type is shown unless
        // switched off; the other branches show it only on request.
        show_type = !(pctx->flags & ASN1_PCTX_FLAGS_NO_ANY_TYPE);
    } else {
        utype = it->utype;
        /* A BOOLEAN is stored inline, not behind a pointer. */
        if (utype == V_ASN1_BOOLEAN) {
            memcpy(&boolval, fld, sizeof(boolval));
            str = nullptr;
        } else {
            str = reinterpret_cast<const ASN1_STRING *>(*fld);
        }
        show_type = pctx->flags & ASN1_PCTX_FLAGS_SHOW_TYPE;
    }
    // Returns before the type prefix, so a NULL prints the same with or without it, and str is not
    // touched.
    if (utype == V_ASN1_NULL)
        return BIO_puts(out, "NULL\n") > 0;
    if (show_type && BIO_printf(out, "%s:", ASN1_tag_name(utype)) <= 0)
        return 0;
    bool ok, nl = true;
    switch (utype) {
    case V_ASN1_BOOLEAN: {
        // An unset BOOLEAN falls back to the item's default: a size of 0 prints FALSE, and -1
        // prints BOOL ABSENT. An ANY item has no such default, so -1 stays.
        if (boolval == -1)
            boolval = it->utype == V_ASN1_ANY ? -1 : it->size;
        ok = BIO_puts(out, boolval == -1 ? "BOOL ABSENT" : boolval ? "TRUE" : "FALSE") > 0;
        break;
    }
    case V_ASN1_INTEGER:
    case V_ASN1_ENUMERATED:
        ok = print_integer(out, str);
        break;
    case V_ASN1_BIT_STRING:
    case V_ASN1_OCTET_STRING:
        // The low three bits of flags count the unused bits of the last byte. An empty string
        // skips the dump, and the dump ends its own lines, which is why nl is cleared.
        ok = (utype == V_ASN1_BIT_STRING
                  ? BIO_printf(out, " (%ld unused bits)\n", (long)(str->flags & 7)) > 0
                  : BIO_write(out, "\n", 1) == 1)
             && (str->length <= 0 || BIO_dump_indent(out, str->data, str->length, indent + 2) > 0);
        nl = false;
        break;
    case V_ASN1_OBJECT: {
        // Here str merely carried the pointer; the slot really holds an ASN1_OBJECT and must be
        // cast back before use.
        const ASN1_OBJECT *obj = reinterpret_cast<const ASN1_OBJECT *>(str);
        const char *ln = OBJ_nid2ln(OBJ_obj2nid(obj));
        char objbuf[80];
        OBJ_obj2txt(objbuf, sizeof(objbuf), obj, 1);
        ok = BIO_printf(out, "%s (%s)", ln != nullptr ? ln : "", objbuf) > 0;
        break;
    }
    case V_ASN1_SEQUENCE:
    case V_ASN1_SET:
    case V_ASN1_OTHER:
        // These types keep their encoded bytes, so the content is parsed and printed as nested
        // structure.
        ok = BIO_write(out, "\n", 1) == 1
             && ASN1_parse_dump(out, str->data, str->length, indent, 0) > 0;
        nl = false;
        break;
    case V_ASN1_UTCTIME:
        ok = ASN1_UTCTIME_print(out, str) > 0;
        break;
    case V_ASN1_GENERALIZEDTIME:
        ok = ASN1_GENERALIZEDTIME_print(out, str) > 0;
        break;
    default:
        // The result is a character count, and 0 is valid for an empty string, so only a negative
        // value is a failure.
        ok = ASN1_STRING_print_ex(out, str, pctx->str_flags) >= 0;
        break;
    }
    if (!ok)
        return 0;
    return !nl || BIO_write(out, "\n", 1) == 1;
}

int template_print_ctx(BIO *out, const ASN1_VALUE **fld, int indent, const ASN1_TEMPLATE *tt,
                       const ASN1_PCTX *pctx)
{
    const uint32_t flags = tt->flags;
    const ASN1_ITEM *item = tsrn_asn1_template_item(tt);
    const char *fname = (pctx->flags & ASN1_PCTX_FLAGS_NO_FIELD_NAME) ? nullptr : tt->field_name;
    const char *sname =
        (pctx->flags & ASN1_PCTX_FLAGS_SHOW_FIELD_STRUCT_NAME) ? item->sname : nullptr;
    const ASN1_VALUE *tval;
    // tval is declared outside this block because fld still points at it in the calls below.
    if (flags & ASN1_TFLG_EMBED) {
        tval = reinterpret_cast<const ASN1_VALUE *>(fld);
        fld = &tval;
    }
    if (!(flags & ASN1_TFLG_SK_MASK))
        return item_print_ctx(out, fld, indent, item, fname, sname, 0, pctx);
    const TESSARN_STACK *stack = reinterpret_cast<const TESSARN_STACK *>(*fld);
    if (fname != nullptr) {
        if (pctx->flags & ASN1_PCTX_FLAGS_SHOW_SSOF) {
            const char *tname = (flags & ASN1_TFLG_SK_MASK) == ASN1_TFLG_SEQUENCE_OF
                                    ? "SEQUENCE"
                                    : "SET";
            if (BIO_printf(out, "%*s%s OF %s {\n", indent, "", tname, tt->field_name) <= 0)
                return 0;
        } else if (BIO_printf(out, "%*s%s:\n", indent, "", fname) <= 0) {
            return 0;
        }
    }
    // A null stack and an empty one both give 0; the message after the loop tells them apart as
    // ABSENT and EMPTY.
    const int n = stack != nullptr ? TESSARN_sk_num(stack) : 0;
    for (int i = 0; i < n; i++) {
        if (i > 0 && BIO_puts(out, "\n") <= 0)
            return 0;
        const ASN1_VALUE *skitem = static_cast<const ASN1_VALUE *>(TESSARN_sk_value(stack, i));
        // Elements have no names of their own. nohdr drops the header of sequences and extern
        // items, while primitives still write their indent through print_fsname.
        if (!item_print_ctx(out, &skitem, indent + 2, item, nullptr, nullptr, 1, pctx))
            return 0;
    }
    if (n == 0
        && BIO_printf(out, "%*s<%s>\n", indent + 2, "", stack == nullptr ? "ABSENT" : "EMPTY")
               <= 0)
        return 0;
    if ((pctx->flags & ASN1_PCTX_FLAGS_SHOW_SEQUENCE) && BIO_printf(out, "%*s}\n", indent, "") <= 0)
        return 0;
    return 1;
}

int item_print_ctx(BIO *out, const ASN1_VALUE **fld, int indent, const ASN1_ITEM *it,
                   const char *fname, const char *sname, int nohdr, const ASN1_PCTX *pctx)
{
    // A BOOLEAN slot holds the value itself, so zero there means FALSE, not a missing pointer.
    // Other null slots count as success, whether or not SHOW_ABSENT makes them visible.
    if ((it->itype != ASN1_ITYPE_PRIMITIVE || it->utype != V_ASN1_BOOLEAN) && *fld == nullptr) {
        if (pctx->flags & ASN1_PCTX_FLAGS_SHOW_ABSENT) {
            if (!nohdr && !print_fsname(out, indent, fname, sname, pctx))
                return 0;
            if (BIO_puts(out, "<ABSENT>\n") <= 0)
                return 0;
        }
        return 1;
    }
    switch (it->itype) {
    case ASN1_ITYPE_PRIMITIVE:
        if (it->templates != nullptr)
            return template_print_ctx(out, fld, indent, it->templates, pctx);
        [[fallthrough]];
    case ASN1_ITYPE_MSTRING:
        return primitive_print(out, fld, it, indent, fname, sname, pctx);
    case ASN1_ITYPE_EXTERN: {
        if (!nohdr && !print_fsname(out, indent, fname, sname, pctx))
            return 0;
        const ASN1_EXTERN_FUNCS *ef = static_cast<const ASN1_EXTERN_FUNCS *>(it->funcs);
        if (ef != nullptr && ef->asn1_ex_print != nullptr) {
            // A result of 0 is a failure, 2 asks for a newline to be added here, and other values
            // mean the output is complete.
            int i = ef->asn1_ex_print(out, fld, indent, "", pctx);
            if (i == 0)
                return 0;
            if (i == 2 && BIO_puts(out, "\n") <= 0)
                return 0;
            return 1;
        }
        if (sname != nullptr && BIO_printf(out, ":EXTERNAL TYPE %s\n", sname) <= 0)
            return 0;
        return 1;
    }
    case ASN1_ITYPE_CHOICE: {
        int i = tsrn_asn1_get_choice_selector_const(fld, it);
        // A freshly built choice has selector -1. That is reported in the text and printing goes
        // on; only a failed write returns 0.
        if (i < 0 || i >= it->tcount)
            return BIO_printf(out, "ERROR: selector [%d] invalid\n", i) > 0;
        const ASN1_TEMPLATE *tt = &it->templates[i];
        // The choice adds no label or depth of its own: the selected alternative prints its field
        // name at the same indent.
        return template_print_ctx(out, tsrn_asn1_get_const_field_ptr(fld, tt), indent, tt, pctx);
    }
    case ASN1_ITYPE_SEQUENCE:
    case ASN1_ITYPE_NDEF_SEQUENCE: {
        if (!nohdr && !print_fsname(out, indent, fname, sname, pctx))
            return 0;
        // The line break belongs to the label, so an unnamed stack element opens no block line
        // here.
        if (fname != nullptr || sname != nullptr) {
            const char *tail = (pctx->flags & ASN1_PCTX_FLAGS_SHOW_SEQUENCE) ? " {\n" : "\n";
            if (BIO_puts(out, tail) <= 0)
                return 0;
        }
        const ASN1_AUX *aux = static_cast<const ASN1_AUX *>(it->funcs);
        PrintArg parg = {out, indent, pctx};
        ASN1_VALUE **mfld = const_cast<ASN1_VALUE **>(fld);
        int i = tsrn_asn1_aux_cb_call(aux, ASN1_OP_PRINT_PRE, mfld, it, &parg);
        if (i == 0)
            return 0;
        // A result of 2 means the callback printed the value itself, so the fields, the closing
        // brace and PRINT_POST are all skipped.
        if (i == 2)
            return 1;
        for (int k = 0; k < it->tcount; k++) {
            // Turns a field whose type depends on the value's contents into its concrete template.
            // Null means none was found, and the whole print fails.
            const ASN1_TEMPLATE *seqtt = tsrn_asn1_do_adb(*fld, &it->templates[k], 1);
            if (seqtt == nullptr)
                return 0;
            if (!template_print_ctx(out, tsrn_asn1_get_const_field_ptr(fld, seqtt), indent + 2,
                                    seqtt, pctx))
                return 0;
        }
        if ((pctx->flags & ASN1_PCTX_FLAGS_SHOW_SEQUENCE)
            && BIO_printf(out, "%*s}\n", indent, "") < 0)
            return 0;
        return tsrn_asn1_aux_cb_call(aux, ASN1_OP_PRINT_POST, mfld, it, &parg) != 0;
    }
    default:
        BIO_printf(out, "Unprocessed type %d\n", it->itype);
        return 0;
    }
}

}  // namespace

extern "C" {

int ASN1_item_print(BIO *out, const ASN1_VALUE *ifld, int indent, const ASN1_ITEM *it,
                    const ASN1_PCTX *pctx)
{
    if (pctx == nullptr)
        pctx = &kDefaultPctx;
    const char *sname = (pctx->flags & ASN1_PCTX_FLAGS_NO_STRUCT_NAME) ? nullptr : it->sname;
    // The walkers expect the address of a slot; the local parameter ifld serves as that slot for
    // the outermost value.
    return item_print_ctx(out, &ifld, indent, it, nullptr, sname, 0, pctx);
}

ASN1_PCTX *ASN1_PCTX_new(void)
{
    return static_cast<ASN1_PCTX *>(TSRN_zalloc(sizeof(ASN1_PCTX)));
}

void ASN1_PCTX_free(ASN1_PCTX *p)
{
    TSRN_free(p);
}

unsigned long ASN1_PCTX_get_flags(const ASN1_PCTX *p)
{
    return p->flags;
}

void ASN1_PCTX_set_flags(ASN1_PCTX *p, unsigned long flags)
{
    // Keeps the low 32 bits; higher ones are dropped where unsigned long is 64 bits wide.
    p->flags = (uint32_t)flags;
}

unsigned long ASN1_PCTX_get_str_flags(const ASN1_PCTX *p)
{
    return p->str_flags;
}

void ASN1_PCTX_set_str_flags(ASN1_PCTX *p, unsigned long flags)
{
    p->str_flags = (uint32_t)flags;
}

}  // extern "C"
