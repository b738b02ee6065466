// Printing extensions through their methods' printers: value lists, single
// strings or free-form text, and a fallback for types without a printer.
#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/stack.h>
#include <tessarn/x509.h>
#include <tessarn/x509v3.h>

namespace {

// Adapts X509V3_conf_free to the void pointer callback that TESSARN_sk_pop_free takes, so that the
// lists built by i2v can be released entry by entry.
void conf_value_free(void *p)
{
    X509V3_conf_free(static_cast<CONF_VALUE *>(p));
}

// Covers both an extension type without a method (supported is 0) and a value that failed to
// decode (supported is 1). X509V3_EXT_DEFAULT writes nothing and returns 0, which leaves the
// output to the caller; flag values outside the cases also write nothing but count as success.
int unknown_ext_print(BIO *out, const unsigned char *der, int len, unsigned long flag,
                      int indent, int supported)
{
    switch (flag & X509V3_EXT_UNKNOWN_MASK) {
    case X509V3_EXT_DEFAULT:
        return 0;
    case X509V3_EXT_ERROR_UNKNOWN:
        return BIO_printf(out, "%*s%s", indent, "",
                          supported ? "<Parse Error>" : "<Not Supported>") > 0;
    case X509V3_EXT_PARSE_UNKNOWN:
    case X509V3_EXT_DUMP_UNKNOWN:
        return BIO_dump_indent(out, der, len, indent) > 0;
    default:
        return 1;
    }
}

}  // namespace

extern "C" {

// With ml set, each value gets its own indented line; otherwise one indent is written and the
// values follow it, separated by commas. No newline ends a list that has entries, so the caller
// has to add it.
void X509V3_EXT_val_prn(BIO *out, const TESSARN_STACK *val, int indent, int ml)
{
    if (val == nullptr)
        return;
    const int n = TESSARN_sk_num(val);
    // An empty list takes this branch in both modes, since the loop below would print nothing for
    // it.
    if (!ml || n == 0) {
        BIO_printf(out, "%*s", indent, "");
        if (n == 0)
            BIO_puts(out, "<EMPTY>\n");
    }
    for (int i = 0; i < n; i++) {
        if (ml) {
            if (i > 0)
                BIO_puts(out, "\n");
            BIO_printf(out, "%*s", indent, "");
        } else if (i > 0) {
            BIO_puts(out, ", ");
        }
        const auto *v = static_cast<const CONF_VALUE *>(TESSARN_sk_value(val, i));
        // An entry may lack its name, its value or both; the half that is present is printed
        // without the colon.
        if (v->name == nullptr)
            BIO_puts(out, v->value != nullptr ? v->value : "");
        else if (v->value == nullptr)
            BIO_puts(out, v->name);
        else
            BIO_printf(out, "%s:%s", v->name, v->value);
    }
}

int X509V3_EXT_print(BIO *out, X509_EXTENSION *ext, unsigned long flag, int indent)
{
    const ASN1_OCTET_STRING *data = X509_EXTENSION_get_data(ext);
    const unsigned char *der = ASN1_STRING_get0_data(data);
    const int len = data->length;
    const X509V3_EXT_METHOD *method = X509V3_EXT_get(ext);
    if (method == nullptr)
        return unknown_ext_print(out, der, len, flag, indent, 0);
    void *value = X509V3_EXT_d2i(ext);
    // A decoding failure turns a 0 from the fallback into -1, whereas a type without a method
    // keeps the 0.
    if (value == nullptr)
        return unknown_ext_print(out, der, len, flag, indent, 1) ? 1 : -1;
    // Failures below are recorded in ok instead of returned at once, because value still has to be
    // freed at the end.
    int ok = 1;
    if (method->i2s != nullptr) {
        char *text = method->i2s(method, value);
        if (text == nullptr)
            ok = 0;
        else
            BIO_printf(out, "%*s%s", indent, "", text);
        TSRN_free(text);
    } else if (method->i2v != nullptr) {
        TESSARN_STACK *nval = method->i2v(method, value, nullptr);
        if (nval == nullptr)
            ok = 0;
        else
            X509V3_EXT_val_prn(out, nval, indent, method->ext_flags & X509V3_EXT_MULTILINE);
        TESSARN_sk_pop_free(nval, conf_value_free);
    } else if (method->i2r != nullptr) {
        ok = method->i2r(method, value, out, indent);
    } else {
        ok = 0;
    }
    // The value must be released the way its method built it: through the ASN.1 item if there is
    // one, otherwise through ext_free.
    if (method->it != nullptr)
        ASN1_item_free(static_cast<ASN1_VALUE *>(value), method->it());
    else
        method->ext_free(value);
    return ok;
}

int X509V3_extensions_print(BIO *out, const char *title, const X509_EXTENSIONS *exts,
                            unsigned long flag, int indent)
{
    const int n = TESSARN_sk_num(exts);
    if (n <= 0)
        return 1;
    if (title != nullptr) {
        BIO_printf(out, "%*s%s:\n", indent, "", title);
        // With indent 0 and a title, the title starts at column 0, the extension names at column 4
        // and their values at column 8.
        indent += 4;
    }
    for (int i = 0; i < n; i++) {
        auto *ex = static_cast<X509_EXTENSION *>(TESSARN_sk_value(exts, i));
        if (indent > 0 && BIO_printf(out, "%*s", indent, "") <= 0)
            return 0;
        i2a_ASN1_OBJECT(out, X509_EXTENSION_get_object(ex));
        if (BIO_printf(out, ": %s\n", X509_EXTENSION_get_critical(ex) ? "critical" : "") <= 0)
            return 0;
        // When nothing usable was printed, the raw octets are shown instead, so one unreadable
        // extension does not stop the listing.
        if (X509V3_EXT_print(out, ex, flag, indent + 4) <= 0) {
            BIO_printf(out, "%*s", indent + 4, "");
            ASN1_STRING_print(out, X509_EXTENSION_get_data(ex));
        }
        if (BIO_puts(out, "\n") <= 0)
            return 0;
    }
    return 1;
}

}  // extern "C"
