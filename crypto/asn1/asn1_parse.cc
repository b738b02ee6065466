/* A diagnostic dump of any BER/DER encoding, one line per element, and the
 * names of the universal types. */
#include <stdio.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>

namespace {

// Bounds the recursion of parse_elements, and with it the stack used on deeply nested input.
constexpr int kParseMaxDepth = 128;

// Indexed by universal tag number, 0 to 30; the order must not change.
constexpr const char *kTagNames[31] = {
    "EOC",          "BOOLEAN",         "INTEGER",        "BIT STRING",      "OCTET STRING",
    "NULL",         "OBJECT",          "OBJECT DESCRIPTOR", "EXTERNAL",     "REAL",
    "ENUMERATED",   "<ASN1 11>",       "UTF8STRING",     "<ASN1 13>",       "<ASN1 14>",
    "<ASN1 15>",    "SEQUENCE",        "SET",            "NUMERICSTRING",   "PRINTABLESTRING",
    "T61STRING",    "VIDEOTEXSTRING",  "IA5STRING",      "UTCTIME",         "GENERALIZEDTIME",
    "GRAPHICSTRING", "VISIBLESTRING",  "GENERALSTRING",  "UNIVERSALSTRING", "<ASN1 29>",
    "BMPSTRING"};

// Prints the start of an element's line: offset, depth, header length, content length and form as
// a prefix, then the indented type name. It writes no newline, because the caller appends the
// value first. Returns 0 on failure.
int parse_line_head(BIO *bp, long offset, int depth, long hl, long len, int tag, int xclass,
                    int constructed, int indent)
{
    const char *form = (constructed & V_ASN1_CONSTRUCTED) ? "cons: " : "prim: ";
    char head[128];
    int n;
    if (constructed == (V_ASN1_CONSTRUCTED | 1) && len == 0)
        n = snprintf(head, sizeof(head), "%5ld:d=%-2d hl=%ld l=inf  %s", offset, depth, hl, form);
    else
        n = snprintf(head, sizeof(head), "%5ld:d=%-2d hl=%ld l=%4ld %s", offset, depth, hl, len,
                     form);
    if (n <= 0 || n >= (int)sizeof(head))
        return 0;
    BIO *pushed = nullptr;
    BIO *out = bp;
    // If bp does not accept a prefix itself, a prefix filter is pushed on top of it for this one
    // line and removed again below.
    if (BIO_set_prefix(bp, head) <= 0) {
        pushed = BIO_new(BIO_f_prefix());
        if (pushed == nullptr)
            return 0;
        out = BIO_push(pushed, bp);
        if (out == nullptr) {
            BIO_free(pushed);
            return 0;
        }
    }
    // The indent is restored on success and failure alike, so the caller's setting survives when
    // bp is itself a prefix filter.
    const long saved_indent = BIO_get_indent(out);
    int ok = 0;
    if (BIO_set_prefix(out, head) > 0 && BIO_set_indent(out, indent) > 0) {
        char col[32];
        const char *type;
        // The private class has both class bits set, so it has to be tested by equality and before
        // the other two, whose single bits it would also match.
        if ((xclass & V_ASN1_PRIVATE) == V_ASN1_PRIVATE) {
            snprintf(col, sizeof(col), "priv [ %d ] ", tag);
            type = col;
        } else if (xclass & V_ASN1_CONTEXT_SPECIFIC) {
            snprintf(col, sizeof(col), "cont [ %d ]", tag);
            type = col;
        } else if (xclass & V_ASN1_APPLICATION) {
            snprintf(col, sizeof(col), "appl [ %d ]", tag);
            type = col;
        } else if (tag > 30) {
            snprintf(col, sizeof(col), "<ASN1 %d>", tag);
            type = col;
        } else {
            type = ASN1_tag_name(tag);
        }
        ok = BIO_printf(out, "%-18s", type) > 0;
    }
    BIO_set_indent(out, saved_indent < 0 ? 0 : saved_indent);
    if (pushed != nullptr) {
        BIO_pop(pushed);
        BIO_free(pushed);
    }
    return ok;
}

// An empty write counts as success, so callers need not treat zero lengths separately.
bool write_all(BIO *bp, const void *p, long n)
{
    return n <= 0 || BIO_write(bp, p, (int)n) == (int)n;
}

bool hex_bytes(BIO *bp, const unsigned char *p, long n)
{
    for (long i = 0; i < n; i++)
        if (BIO_printf(bp, "%02X", p[i]) <= 0)
            return false;
    return true;
}

// Dumps the elements in length octets at *pp and moves *pp past what was read. Returns 0 on error,
// 2 after an end-of-contents element and 1 when the input is used up. offset is the position of
// *pp in the whole input, so nested lines show absolute positions.
int parse_elements(BIO *bp, const unsigned char **pp, long length, long offset, int depth,
                   int indent, int dump)
{
    const unsigned char *p = *pp, *tot = p + length;
    int ret = 0;
    if (depth > kParseMaxDepth) {
        BIO_puts(bp, "BAD RECURSION DEPTH\n");
        return 0;
    }
    while (length > 0 && p < tot) {
        const unsigned char *op = p;
        long len;
        int tag, xclass;
        int j = ASN1_get_object(&p, &len, &tag, &xclass, length);
        if (j & 0x80) {
            /* A constructed header whose content runs past the input is
             * still shown, with the shortfall reported below. */
            if (!(j & V_ASN1_CONSTRUCTED) || p == op
                || ERR_GET_REASON(ERR_peek_last_error()) != ASN1_R_TOO_LONG) {
                BIO_puts(bp, "Error in encoding\n");
                goto end;
            }
            j &= ~0x80;
        }
        long hl = (long)(p - op);
        // From here length counts the octets left after this header, which is the bound for the
        // content.
        length -= hl;
        if (!parse_line_head(bp, offset + (long)(op - *pp), depth, hl, len, tag, xclass, j,
                             indent ? depth : 0))
            goto end;
        if (j & V_ASN1_CONSTRUCTED) {
            const unsigned char *sp = p;
            if (BIO_write(bp, "\n", 1) <= 0)
                goto end;
            // Only a constructed element can get here with too large a length; primitive ones were
            // rejected above, so the code below may read len octets from p.
            if (len > length) {
                BIO_printf(bp, "length is greater than %ld\n", length);
                goto end;
            }
            // Indefinite length: the nested call gets all remaining input and returns 2 at the end
            // marker. For 30 80 02 01 05 00 00 it reads the integer at offset 2 and the marker at
            // offset 5. Input that ends without a marker also ends the loop.
            if (j == (V_ASN1_CONSTRUCTED | 1) && len == 0) {
                for (;;) {
                    int r = parse_elements(bp, &p, (long)(tot - p), offset + (long)(p - *pp),
                                           depth + 1, indent, dump);
                    if (r == 0)
                        goto end;
                    if (r == 2 || p >= tot)
                        break;
                }
                // The header gave no length, so the octets consumed, end marker included, are
                // charged to length instead. In the example above that is 5.
                len = (long)(p - sp);
            } else if (len > 0) {
                const unsigned char *ep = p + len;
                while (p < ep) {
                    sp = p;
                    int r = parse_elements(bp, &p, (long)(ep - p), offset + (long)(p - *pp),
                                           depth + 1, indent, dump);
                    if (r == 0)
                        goto end;
                    // Leaves the loop if a nested call made no progress, so it cannot repeat
                    // forever.
                    if (p == sp)
                        break;
                }
            }
            length -= len;
        } else if (xclass != V_ASN1_UNIVERSAL) {
            p += len;
            length -= len;
            if (BIO_write(bp, "\n", 1) <= 0)
                goto end;
        } else {
            bool nl = false, dump_cont = false;
            // The d2i functions expect the whole element, header included, so they start at op and
            // get len + hl octets. They advance opp, which leaves p in place for the raw dump.
            const unsigned char *opp = op;
            switch (tag) {
            case V_ASN1_PRINTABLESTRING:
            case V_ASN1_T61STRING:
            case V_ASN1_IA5STRING:
            case V_ASN1_VISIBLESTRING:
            case V_ASN1_NUMERICSTRING:
            case V_ASN1_UTF8STRING:
            case V_ASN1_UTCTIME:
            case V_ASN1_GENERALIZEDTIME:
                if (len > 0 && (BIO_write(bp, ":", 1) <= 0 || !write_all(bp, p, len)))
                    goto end;
                break;
            case V_ASN1_OBJECT: {
                ASN1_OBJECT *o = d2i_ASN1_OBJECT(nullptr, &opp, len + hl);
                if (o != nullptr) {
                    bool w = BIO_write(bp, ":", 1) > 0 && i2a_ASN1_OBJECT(bp, o) > 0;
                    ASN1_OBJECT_free(o);
                    if (!w)
                        goto end;
                } else {
                    if (BIO_puts(bp, ":BAD OBJECT") <= 0)
                        goto end;
                    dump_cont = true;
                }
                break;
            }
            case V_ASN1_BOOLEAN:
                // A wrong length is reported, but the first octet is still shown if there is one.
                // Content 01 02 prints ":BAD BOOLEAN:1:[0102]".
                if (len != 1) {
                    if (BIO_puts(bp, ":BAD BOOLEAN") <= 0)
                        goto end;
                    dump_cont = true;
                }
                if (len > 0 && BIO_printf(bp, ":%u", p[0]) <= 0)
                    goto end;
                break;
            case V_ASN1_BMPSTRING:
                break;
            case V_ASN1_OCTET_STRING: {
                ASN1_OCTET_STRING *os = d2i_ASN1_OCTET_STRING(nullptr, &opp, len + hl);
                if (os != nullptr && os->length > 0) {
                    const unsigned char *q = os->data;
                    // Text is shown as it is only if each octet is printable ASCII, a tab or a
                    // line break. One other octet switches the whole string to hex.
                    bool printable = true;
                    for (int i = 0; i < os->length; i++)
                        if ((q[i] < ' ' && q[i] != '\n' && q[i] != '\r' && q[i] != '\t')
                            || q[i] > '~') {
                            printable = false;
                            break;
                        }
                    bool w;
                    if (printable) {
                        w = BIO_write(bp, ":", 1) > 0 && write_all(bp, q, os->length);
                    } else if (dump == 0) {
                        w = BIO_puts(bp, "[HEX DUMP]:") > 0 && hex_bytes(bp, q, os->length);
                    } else {
                        // A dump of -1 shows the full content, and a positive value caps the
                        // number of octets.
                        int n = (dump == -1 || dump > os->length) ? os->length : dump;
                        w = BIO_write(bp, "\n", 1) > 0 && BIO_dump_indent(bp, q, n, 6) > 0;
                        nl = true;
                    }
                    if (!w) {
                        ASN1_OCTET_STRING_free(os);
                        goto end;
                    }
                }
                ASN1_OCTET_STRING_free(os);
                break;
            }
            case V_ASN1_INTEGER:
            case V_ASN1_ENUMERATED: {
                ASN1_INTEGER *bs = tag == V_ASN1_INTEGER
                                       ? d2i_ASN1_INTEGER(nullptr, &opp, len + hl)
                                       : d2i_ASN1_ENUMERATED(nullptr, &opp, len + hl);
                if (bs != nullptr) {
                    // The sign is kept in the type and the magnitude in data, so the minus is
                    // printed separately. A zero-length magnitude is printed as 00.
                    bool w = BIO_write(bp, ":", 1) > 0
                             && (!(bs->type & V_ASN1_NEG) || BIO_write(bp, "-", 1) > 0)
                             && (bs->length > 0 ? hex_bytes(bp, bs->data, bs->length)
                                                : BIO_write(bp, "00", 2) > 0);
                    ASN1_STRING_free(bs);
                    if (!w)
                        goto end;
                } else {
                    if (BIO_puts(bp, tag == V_ASN1_INTEGER ? ":BAD INTEGER" : ":BAD ENUMERATED")
                        <= 0)
                        goto end;
                    dump_cont = true;
                }
                break;
            }
            default:
                if (len > 0 && dump != 0) {
                    int n = (dump == -1 || dump > len) ? (int)len : dump;
                    if (BIO_write(bp, "\n", 1) <= 0 || BIO_dump_indent(bp, p, n, 6) <= 0)
                        goto end;
                    // The block dump started its own line, so the newline below is left out.
                    nl = true;
                }
                break;
            }
            // For content that could not be decoded, the raw octets follow in brackets.
            if (dump_cont) {
                if (BIO_puts(bp, ":[") <= 0 || !hex_bytes(bp, p, len) || BIO_puts(bp, "]") <= 0)
                    goto end;
            }
            if (!nl && BIO_write(bp, "\n", 1) <= 0)
                goto end;
            p += len;
            length -= len;
            // Tells the caller handling an indefinite length that its content is complete. p is
            // already past the marker, so the marker is included in the consumed count.
            if (tag == V_ASN1_EOC && xclass == V_ASN1_UNIVERSAL) {
                ret = 2;
                goto end;
            }
        }
    }
    ret = 1;
end:
    *pp = p;
    return ret;
}

}  // namespace

extern "C" {

// dump selects how content without a text form is shown: 0 gives inline hex for octet strings and
// nothing for types without a case of their own, while other values give block dumps. ASN1_parse
// is the same with 0.
int ASN1_parse_dump(BIO *bp, const unsigned char *pp, long len, int indent, int dump)
{
    return parse_elements(bp, &pp, len, 0, 0, indent, dump);
}

int ASN1_parse(BIO *bp, const unsigned char *pp, long len, int indent)
{
    return parse_elements(bp, &pp, len, 0, 0, indent, 0);
}

const char *ASN1_tag_name(int tag)
{
    // Negative integers and enumerated values carry an extra flag in their type; removing it
    // yields the plain tag and so the same name.
    if (tag == V_ASN1_NEG_INTEGER || tag == V_ASN1_NEG_ENUMERATED)
        tag &= ~V_ASN1_NEG;
    if (tag < 0 || tag > 30)
        return "(unknown)";
    return kTagNames[tag];
}

}  // extern "C"
