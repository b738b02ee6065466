// Name constraints: the GeneralSubtree and NameConstraints items, their
// configuration-text builder and printer, and the matching of a
// certificate's names against the permitted and excluded subtrees of an
// issuer, one matcher per name type.
#include <limits.h>
#include <stddef.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/conf.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/x509.h>
#include <tessarn/x509_vfy.h>
#include <tessarn/x509v3.h>

#include "crypto/x509_algor.h"
#include "crypto/x509_cert.h"
#include "crypto/x509_name.h"
#include "internal/obj_nids.h"
#include "v3_methods.h"

namespace {

// Builds, prints and applies name constraints. The two templates describe the DER layout,
// v2i_NAME_CONSTRAINTS fills the same structures from configuration values, and
// NAME_CONSTRAINTS_print writes them as text. For checking, NAME_CONSTRAINTS_match_cert and
// NAME_CONSTRAINTS_match_common_names wrap subject fields in temporary GENERAL_NAMEs and hand them
// to match_name, the former adding the alternative names. match_name picks the subtrees of the
// same type, has match_base compare each one, and turns the matchers' codes into a verdict. The
// first verdict other than kOk ends the check of the whole certificate.
constexpr uint32_t kImp = ASN1_TFLG_IMPLICIT;
constexpr uint32_t kOpt = ASN1_TFLG_OPTIONAL;

// The base carries its own GeneralName tag, so only the two bounds are retagged, as [0] and [1].
// An absent bound stays a null pointer, which default_range relies on.
const ASN1_TEMPLATE kSubtreeTt[] = {
    {0, 0, offsetof(GENERAL_SUBTREE, base), "base", GENERAL_NAME_it},
    {kImp | kOpt, 0, offsetof(GENERAL_SUBTREE, minimum), "minimum", ASN1_INTEGER_it},
    {kImp | kOpt, 1, offsetof(GENERAL_SUBTREE, maximum), "maximum", ASN1_INTEGER_it},
};

// Both lists are optional, and a null list means the field is absent. The printer depends on that
// difference, while the matching loops simply run zero times.
const ASN1_TEMPLATE kNameConstraintsTt[] = {
    {kImp | ASN1_TFLG_SEQUENCE_OF | kOpt, 0, offsetof(NAME_CONSTRAINTS, permittedSubtrees),
     "permittedSubtrees", GENERAL_SUBTREE_it},
    {kImp | ASN1_TFLG_SEQUENCE_OF | kOpt, 1, offsetof(NAME_CONSTRAINTS, excludedSubtrees),
     "excludedSubtrees", GENERAL_SUBTREE_it},
};

// Result codes of the matchers (verification codes).
constexpr int kOk = X509_V_OK;
constexpr int kLimit = 1;                 // work limit or internal failure
constexpr int kOutOfMem = 17;
// Has two roles: the matchers return it for a plain "does not match", and match_name returns it
// when no permitted subtree matched. Any other code except kOk is an error that stops match_name
// at once, so a new matcher must keep the two apart.
constexpr int kPermittedViolation = 47;
constexpr int kExcludedViolation = 48;
constexpr int kMinMaxUnsupported = 49;
constexpr int kUnsupportedType = 51;
constexpr int kBadSyntax = 53;

// The most names times constraints one certificate is checked against.
constexpr int64_t kWorkLimit = int64_t{1} << 20;

// Folds only A to Z, whatever the locale. Bytes of 0x80 and above pass unchanged, so UTF-8 text is
// compared exactly outside ASCII.
unsigned char lower(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Equal ignoring ASCII case, over n bytes (zero bytes compare as bytes).
bool equal_nocase(const unsigned char *a, const unsigned char *b, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// Searches from the end because a quoted local part may itself contain '@': in "a@b"@example.com,
// quotes included, only the last one starts the host.
const unsigned char *last_at(const unsigned char *p, size_t n)
{
    for (size_t i = n; i > 0; i--)
        if (p[i - 1] == '@')
            return p + i - 1;
    return nullptr;
}

// A negative length counts as empty; cast directly to size_t it would become a huge value and send
// the comparisons out of bounds.
size_t len_of(const ASN1_STRING *s)
{
    return s->length > 0 ? static_cast<size_t>(s->length) : 0;
}

// Whether text ends with suffix and is longer than it, ignoring case.
bool longer_and_ends_with(const unsigned char *text, size_t text_len,
                          const unsigned char *suffix, size_t suffix_len)
{
    // The length test must come first: it keeps the subtraction in the next operand from wrapping
    // below zero.
    return text_len > suffix_len
           && equal_nocase(text + text_len - suffix_len, suffix, suffix_len);
}

// ---- One name against one base ----

int match_dns(const ASN1_IA5STRING *name, const ASN1_IA5STRING *base)
{
    const size_t base_len = len_of(base);
    size_t name_len = len_of(name);
    const unsigned char *p = name->data;
    if (base_len == 0)
        return kOk;
    if (name_len < base_len)
        return kPermittedViolation;
    // A base that starts with '.' brings its own label boundary, so no separate dot is looked for.
    // Such a base does not match the bare domain, which is one byte shorter and was already turned
    // away above.
    if (name_len > base_len) {
        // A whole label (or more) in front of the base.
        if (base->data[0] != '.' && p[name_len - base_len - 1] != '.')
            return kPermittedViolation;
        p += name_len - base_len;
        name_len = base_len;
    }
    return equal_nocase(p, base->data, base_len) ? kOk : kPermittedViolation;
}

int match_email(const ASN1_IA5STRING *eml, const ASN1_IA5STRING *base)
{
    const unsigned char *mp = eml->data;
    size_t mlen = len_of(eml);
    const unsigned char *bp = base->data;
    size_t blen = len_of(base);

    const unsigned char *mat = last_at(mp, mlen);
    if (mat == nullptr)
        return kBadSyntax;
    const unsigned char *bat = last_at(bp, blen);

    // ".example.com": any mailbox at a host below that domain.
    if (bat == nullptr && blen > 0 && bp[0] == '.')
        return longer_and_ends_with(mp, mlen, bp, blen) ? kOk : kPermittedViolation;

    if (bat != nullptr) {
        // A base such as "@example.com" has an empty local part and skips this block, so it acts
        // like the bare host form.
        if (bat != bp) {
            // A local part: equal length and bytes, case-sensitive.
            const size_t blocal = static_cast<size_t>(bat - bp);
            const size_t mlocal = static_cast<size_t>(mat - mp);
            if (blocal != mlocal)
                return kPermittedViolation;
            // Zero bytes inside a local part are a syntax error, not a mismatch, so they end the
            // whole check instead of letting the next subtree be tried.
            if (memchr(bp, 0, blocal) != nullptr || memchr(mp, 0, mlocal) != nullptr)
                return kBadSyntax;
            if (memcmp(bp, mp, blocal) != 0)
                return kPermittedViolation;
        }
        // Drops the local part and the '@' from the base; the mailbox gets the same cut below,
        // leaving two hosts to compare without regard to case.
        blen -= static_cast<size_t>(bat - bp) + 1;
        bp = bat + 1;
    }
    mlen -= static_cast<size_t>(mat - mp) + 1;
    mp = mat + 1;
    return blen == mlen && equal_nocase(mp, bp, blen) ? kOk : kPermittedViolation;
}

int match_dn(const X509_NAME *name, const X509_NAME *base)
{
    // Both names are refreshed before canon_enc and canon_enclen are read, since the comparison
    // works on the canonical encodings alone.
    if (!tsrn_x509_name_refresh(name) || !tsrn_x509_name_refresh(base))
        return kOutOfMem;
    if (base->canon_enclen > name->canon_enclen)
        return kPermittedViolation;
    // The base matches when its canonical encoding is a prefix of the name's, that is, when the
    // name starts with the same relative names in the same order. An empty base matches every
    // name.
    if (base->canon_enclen > 0
        && memcmp(base->canon_enc, name->canon_enc, static_cast<size_t>(base->canon_enclen))
               != 0)
        return kPermittedViolation;
    return kOk;
}

// Frees its string on every return path, which lets match_uri and match_utf8_mailbox leave early
// without cleanup code.
struct CharFree {
    char *p = nullptr;
    ~CharFree() { TSRN_free(p); }
};

int match_uri(const ASN1_IA5STRING *uri, const ASN1_IA5STRING *base)
{
    CharFree copy, scheme, host;
    // The parser needs a NUL-terminated string, which the data of an ASN1_STRING is not promised
    // to be.
    copy.p = TSRN_strndup(reinterpret_cast<const char *>(uri->data), len_of(uri));
    if (copy.p == nullptr)
        return kLimit;
    if (!TSRN_parse_url(copy.p, &scheme.p, nullptr, &host.p, nullptr, nullptr, nullptr,
                        nullptr, nullptr))
        return kBadSyntax;
    if (scheme.p == nullptr || scheme.p[0] == '\0') {
        ERR_raise_data(ERR_LIB_X509V3, 53, "x509: missing scheme in URI: %s\n", copy.p);
        return kBadSyntax;
    }
    const auto *h = reinterpret_cast<const unsigned char *>(host.p);
    const size_t hlen = strlen(host.p);
    const size_t blen = len_of(base);
    if (blen > 0 && base->data[0] == '.')
        return longer_and_ends_with(h, hlen, base->data, blen) ? kOk : kPermittedViolation;
    return hlen == blen && equal_nocase(h, base->data, blen) ? kOk : kPermittedViolation;
}

int match_ip(const ASN1_OCTET_STRING *ip, const ASN1_OCTET_STRING *base)
{
    const size_t hlen = len_of(ip);
    const size_t blen = len_of(base);
    // The base holds an address followed by a mask of equal size: 4 + 4 bytes for IPv4, 16 + 16
    // for IPv6. Other sizes are syntax errors, but an IPv4 name against an IPv6 base is only a
    // mismatch, so later subtrees still get their turn.
    if ((hlen != 4 && hlen != 16) || (blen != 8 && blen != 32))
        return kBadSyntax;
    if (hlen * 2 != blen)
        return kPermittedViolation;
    const unsigned char *mask = base->data + hlen;
    for (size_t i = 0; i < hlen; i++)
        if ((ip->data[i] & mask[i]) != (base->data[i] & mask[i]))
            return kPermittedViolation;
    return kOk;
}

// An SMTPUTF8 mailbox (otherName) against an rfc822Name base whose A-labels
// are turned into U-labels first.
int match_utf8_mailbox(const GENERAL_NAME *gen, const ASN1_IA5STRING *base)
{
    const size_t blen = len_of(base);
    // TSRN_strndup stops at a zero byte, so an embedded one would silently shorten the base and
    // change what it covers.
    if (memchr(base->data, 0, blen) != nullptr)
        return kBadSyntax;
    CharFree copy;
    copy.p = TSRN_strndup(reinterpret_cast<const char *>(base->data), blen);
    if (copy.p == nullptr)
        return kOutOfMem;

    // gen must be an otherName with a non-null value pointer, which is_smtputf8_mailbox has
    // established on the way here; the value inside still has to be a UTF8String.
    const ASN1_TYPE *v = gen->d.otherName->value;
    if (v == nullptr || v->type != V_ASN1_UTF8STRING || v->value.utf8string == nullptr)
        return kBadSyntax;
    const unsigned char *mp = v->value.utf8string->data;
    const size_t mlen = len_of(v->value.utf8string);
    const unsigned char *mat = last_at(mp, mlen);
    if (mat == nullptr)
        return kBadSyntax;

    char ulabel[256];
    // The leading dot is not part of a label, so it is copied by hand and only the rest is
    // converted, into the 255 bytes that remain. The result is then matched as a suffix, as in
    // match_email.
    if (copy.p[0] == '.') {
        ulabel[0] = '.';
        if (tsrn_alabel_to_ulabel(copy.p + 1, ulabel + 1, sizeof(ulabel) - 1) <= 0)
            return kLimit;
        const auto *u = reinterpret_cast<const unsigned char *>(ulabel);
        return longer_and_ends_with(mp, mlen, u, strlen(ulabel)) ? kOk : kPermittedViolation;
    }
    if (tsrn_alabel_to_ulabel(copy.p, ulabel, sizeof(ulabel)) <= 0)
        return kLimit;
    const unsigned char *host = mat + 1;
    const size_t hlen = mlen - static_cast<size_t>(host - mp);
    const size_t ulen = strlen(ulabel);
    return hlen == ulen && equal_nocase(host, reinterpret_cast<const unsigned char *>(ulabel), ulen)
               ? kOk
               : kPermittedViolation;
}

bool is_smtputf8_mailbox(const GENERAL_NAME *gen)
{
    return gen->type == GEN_OTHERNAME && gen->d.otherName != nullptr
           && OBJ_obj2nid(gen->d.otherName->type_id) == NID_id_on_SmtpUTF8Mailbox;
}

// The type a name is constrained as: an SMTPUTF8 mailbox is an e-mail
// address.
int effective_type(const GENERAL_NAME *gen)
{
    return is_smtputf8_mailbox(gen) ? GEN_EMAIL : gen->type;
}

int match_base(const GENERAL_NAME *gen, const GENERAL_NAME *base)
{
    // Switches on the real type of gen, because that selects the valid union member of gen->d. The
    // caller must have checked with considered that base->type equals the effective type, since
    // nothing here tests it before reading base->d.
    switch (gen->type) {
    case GEN_OTHERNAME:
        if (effective_type(gen) == GEN_EMAIL)
            return match_utf8_mailbox(gen, base->d.rfc822Name);
        // Reached only when a subtree with the same otherName type id exists. The constraint
        // cannot be evaluated, so the name is refused rather than let through.
        return kUnsupportedType;
    case GEN_EMAIL:
        return match_email(gen->d.rfc822Name, base->d.rfc822Name);
    case GEN_DNS:
        return match_dns(gen->d.dNSName, base->d.dNSName);
    case GEN_DIRNAME:
        return match_dn(gen->d.directoryName, base->d.directoryName);
    case GEN_URI:
        return match_uri(gen->d.uniformResourceIdentifier, base->d.uniformResourceIdentifier);
    case GEN_IPADD:
        return match_ip(gen->d.iPAddress, base->d.iPAddress);
    default:
        return kUnsupportedType;
    }
}

// Whether a subtree applies to a name of this effective type.
bool considered(const GENERAL_NAME *gen, int type, const GENERAL_SUBTREE *sub)
{
    const GENERAL_NAME *base = sub->base;
    if (base == nullptr || base->type != type)
        return false;
    // Two otherNames are comparable only when their type ids agree. An SMTPUTF8 mailbox does not
    // get here, as its effective type is GEN_EMAIL.
    if (type == GEN_OTHERNAME)
        return OBJ_cmp(gen->d.otherName->type_id, base->d.otherName->type_id) == 0;
    return true;
}

// Only the default range (minimum 0, no maximum) is supported.
bool default_range(const GENERAL_SUBTREE *sub)
{
    return sub->maximum == nullptr
           && (sub->minimum == nullptr || ASN1_INTEGER_get(sub->minimum) == 0);
}

int match_name(const GENERAL_NAME *gen, const NAME_CONSTRAINTS *nc)
{
    // A name whose type has no subtree in either list ends at kOk: constraints bind only the types
    // they mention.
    const int type = effective_type(gen);

    // Permitted: when any subtree of the type exists, one must match.
    bool seen = false, matched = false;
    for (int i = 0; i < sk_GENERAL_SUBTREE_num(nc->permittedSubtrees); i++) {
        const GENERAL_SUBTREE *sub = sk_GENERAL_SUBTREE_value(nc->permittedSubtrees, i);
        if (!considered(gen, type, sub))
            continue;
        // Tested before the matched shortcut below, so an unsupported range in a later permitted
        // subtree is reported even when an earlier one already matched.
        if (!default_range(sub))
            return kMinMaxUnsupported;
        if (matched)
            continue;
        seen = true;
        const int r = match_base(gen, sub->base);
        if (r == kOk)
            matched = true;
        else if (r != kPermittedViolation)
            return r;
    }
    // With permitted DNS bases "a.com" and "b.com", the name "x.b.com" fails the first, matches
    // the second and goes on to the excluded list; "x.c.com" fails both and stops here.
    if (seen && !matched)
        return kPermittedViolation;

    // Runs even after a permitted match, so exclusion wins. Here kPermittedViolation from a
    // matcher is the good case: the name lies outside this excluded subtree.
    for (int i = 0; i < sk_GENERAL_SUBTREE_num(nc->excludedSubtrees); i++) {
        const GENERAL_SUBTREE *sub = sk_GENERAL_SUBTREE_value(nc->excludedSubtrees, i);
        if (!considered(gen, type, sub))
            continue;
        if (!default_range(sub))
            return kMinMaxUnsupported;
        const int r = match_base(gen, sub->base);
        if (r == kOk)
            return kExcludedViolation;
        if (r != kPermittedViolation)
            return r;
    }
    return kOk;
}

// A common name that looks like a host name: letters, digits, '_', '-'
// and '.', with at least one '.', no '-' or '.' at either end, and no
// "..", ".-" or "-.".
bool host_like(const unsigned char *p, size_t n)
{
    bool dot = false;
    for (size_t i = 0; i < n; i++) {
        const unsigned char c = p[i];
        const bool inner = i > 0 && i + 1 < n;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_')
            continue;
        if (c == '-' && inner && p[i + 1] != '.')
            continue;
        if (c == '.' && inner && p[i + 1] != '.' && p[i + 1] != '-' && p[i - 1] != '-') {
            dot = true;
            continue;
        }
        return false;
    }
    return dot;
}

// Counts of absent lists are 0.
int sum_or_fail(int a, int b, int *out)
{
    // The stack count functions give a negative number for a null stack. Clamping both values
    // first also keeps INT_MAX - b from overflowing.
    a = a < 0 ? 0 : a;
    b = b < 0 ? 0 : b;
    if (a > INT_MAX - b)
        return 0;
    *out = a + b;
    return 1;
}

int print_subtrees(BIO *out, const STACK_OF(GENERAL_SUBTREE) *list, const char *label,
                   int indent)
{
    if (sk_GENERAL_SUBTREE_num(list) > 0)
        BIO_printf(out, "%*s%s:\n", indent, "", label);
    for (int i = 0; i < sk_GENERAL_SUBTREE_num(list); i++) {
        const GENERAL_SUBTREE *sub = sk_GENERAL_SUBTREE_value(list, i);
        if (i > 0)
            BIO_puts(out, "\n");
        BIO_printf(out, "%*s", indent + 2, "");
        const GENERAL_NAME *base = sub->base;
        if (base->type == GEN_IPADD) {
            const int len = base->d.iPAddress->length;
            // Splits the octets into address and mask: 8 bytes become 4 and 4, 32 become 16 and
            // 16. Shorter or odd lengths still give two parts that stay within the data, so
            // malformed values can be printed.
            const int addr_len = len < 16 ? (len < 4 ? len : 4) : 16;
            char *addr = X509V3_ip_bytes_to_text(base->d.iPAddress->data, addr_len);
            char *mask = X509V3_ip_bytes_to_text(base->d.iPAddress->data + addr_len,
                                                 len - addr_len);
            if (addr != nullptr && mask != nullptr)
                BIO_printf(out, "IP:%s/%s", addr, mask);
            TSRN_free(addr);
            TSRN_free(mask);
        } else {
            GENERAL_NAME_print(out, base);
        }
    }
    return 1;
}

}  // namespace

extern "C" {

const ASN1_ITEM *GENERAL_SUBTREE_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kSubtreeTt, 3, nullptr,
                                 sizeof(GENERAL_SUBTREE), "GENERAL_SUBTREE"};
    return &it;
}

const ASN1_ITEM *NAME_CONSTRAINTS_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kNameConstraintsTt, 2,
                                 nullptr, sizeof(NAME_CONSTRAINTS), "NAME_CONSTRAINTS"};
    return &it;
}

TSRN_ITEM_NEW_FREE(GENERAL_SUBTREE)
TSRN_ITEM_NEW_FREE(NAME_CONSTRAINTS)

void *v2i_NAME_CONSTRAINTS(const X509V3_EXT_METHOD *method, void *ctx, TESSARN_STACK *values)
{
    // Each value becomes one subtree in the list its prefix names. Until it is pushed, sub belongs
    // to this function, afterwards to nc; the err path frees both, so sub must hold only what nc
    // does not own.
    NAME_CONSTRAINTS *nc = NAME_CONSTRAINTS_new();
    if (nc == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
        return nullptr;
    }
    GENERAL_SUBTREE *sub = nullptr;
    for (int i = 0; i < TESSARN_sk_num(values); i++) {
        const auto *val = static_cast<const CONF_VALUE *>(TESSARN_sk_value(values, i));
        STACK_OF(GENERAL_SUBTREE) **list;
        // A shallow copy: the strings still belong to val, and only the name pointer moves, past
        // the prefix and one separator. "permitted;DNS" plus 10 gives "DNS", and "excluded;IP"
        // plus 9 gives "IP".
        CONF_VALUE typed = *val;
        // The test of the byte after the prefix ensures that name + 10 is at worst the terminator
        // and not beyond the string.
        if (strncmp(val->name, "permitted", 9) == 0 && val->name[9] != '\0') {
            list = &nc->permittedSubtrees;
            typed.name = val->name + 10;
        } else if (strncmp(val->name, "excluded", 8) == 0 && val->name[8] != '\0') {
            list = &nc->excludedSubtrees;
            typed.name = val->name + 9;
        } else {
            ERR_raise(ERR_LIB_X509V3, X509V3_R_INVALID_SYNTAX);
            goto err;
        }
        sub = GENERAL_SUBTREE_new();
        if (sub == nullptr) {
            ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
            goto err;
        }
        if (sub->base == nullptr && (sub->base = GENERAL_NAME_new()) == nullptr) {
            ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
            goto err;
        }
        if (!v2i_GENERAL_NAME_ex(sub->base, method, static_cast<X509V3_CTX *>(ctx), &typed, 1)) {
            ERR_raise(ERR_LIB_X509V3, ERR_R_X509V3_LIB);
            goto err;
        }
        if (*list == nullptr)
            *list = sk_GENERAL_SUBTREE_new_null();
        if (*list == nullptr || !sk_GENERAL_SUBTREE_push(*list, sub)) {
            ERR_raise(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB);
            goto err;
        }
        // The list owns the subtree now; left set, it would be freed twice if a later value
        // failed.
        sub = nullptr;
    }
    return nc;

err:
    NAME_CONSTRAINTS_free(nc);
    GENERAL_SUBTREE_free(sub);
    return nullptr;
}

int NAME_CONSTRAINTS_print(const X509V3_EXT_METHOD *, void *vnc, BIO *out, int indent)
{
    const auto *nc = static_cast<const NAME_CONSTRAINTS *>(vnc);
    print_subtrees(out, nc->permittedSubtrees, "Permitted", indent);
    // Separates the two groups only when both lists exist, so a single group is printed without a
    // blank line.
    if (nc->permittedSubtrees != nullptr && nc->excludedSubtrees != nullptr)
        BIO_puts(out, "\n");
    print_subtrees(out, nc->excludedSubtrees, "Excluded", indent);
    return 1;
}

int NAME_CONSTRAINTS_match_cert(X509 *x, const NAME_CONSTRAINTS *nc)
{
    // Must come before x->altname is read, so that the list reflects the parsed extensions.
    tsrn_x509v3_cache_extensions(x);
    const X509_NAME *subject = X509_get_subject_name(x);
    const int entries = X509_NAME_count_entries(subject);
    int names, constraints;
    if (!sum_or_fail(entries, sk_GENERAL_NAME_num(x->altname), &names)
        || !sum_or_fail(sk_GENERAL_SUBTREE_num(nc->permittedSubtrees),
                        sk_GENERAL_SUBTREE_num(nc->excludedSubtrees), &constraints)
        || int64_t{names} * constraints > kWorkLimit)
        return kLimit;

    // Borrows pointers from the certificate and must not be freed. The const_cast only satisfies
    // the union member; the subject is not modified through it here.
    GENERAL_NAME tmp;
    if (entries > 0) {
        tmp.type = GEN_DIRNAME;
        tmp.d.directoryName = const_cast<X509_NAME *>(subject);
        int r = match_name(&tmp, nc);
        if (r != kOk)
            return r;
        // E-mail addresses held in the subject obey the rfc822Name subtrees too. Passing i back in
        // continues the search after the last hit.
        for (int i = X509_NAME_find_by_NID(subject, NID_emailAddress, -1); i >= 0;
             i = X509_NAME_find_by_NID(subject, NID_emailAddress, i)) {
            ASN1_STRING *v = X509_NAME_ENTRY_get_data(X509_NAME_entry_at(subject, i));
            // match_email compares raw bytes, so other string types are refused instead of
            // converted.
            if (v->type != V_ASN1_IA5STRING)
                return kBadSyntax;
            tmp.type = GEN_EMAIL;
            tmp.d.rfc822Name = v;
            r = match_name(&tmp, nc);
            if (r != kOk)
                return r;
        }
    }
    for (int i = 0; i < sk_GENERAL_NAME_num(x->altname); i++) {
        const int r = match_name(sk_GENERAL_NAME_value(x->altname, i), nc);
        if (r != kOk)
            return r;
    }
    return kOk;
}

int NAME_CONSTRAINTS_match_common_names(X509 *x, const NAME_CONSTRAINTS *nc)
{
    // Checks common names that look like host names against the DNS subtrees. Other common names
    // are skipped without error, so a person's name does not fail a certificate.
    const X509_NAME *subject = X509_get_subject_name(x);
    for (int i = X509_NAME_find_by_NID(subject, NID_CN, -1); i >= 0;
         i = X509_NAME_find_by_NID(subject, NID_CN, i)) {
        unsigned char *utf8 = nullptr;
        int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_entry_at(subject, i)));
        if (len < 0)
            return kOutOfMem;
        // Trailing zero bytes are dropped, so "a.com" followed by one zero byte shrinks from 6 to
        // 5 bytes. A zero byte left in the middle is a syntax error below, as it could make the
        // name read differently elsewhere.
        while (len > 0 && utf8[len - 1] == '\0')
            len--;
        const size_t n = static_cast<size_t>(len);
        int r = kOk;
        if (memchr(utf8, 0, n) != nullptr) {
            r = kBadSyntax;
        } else if (n > 0 && host_like(utf8, n)) {
            // A stack string that borrows the utf8 buffer, so matching has to finish before the
            // buffer is freed below.
            ASN1_STRING dns = {len, V_ASN1_IA5STRING, utf8, 0};
            GENERAL_NAME tmp;
            tmp.type = GEN_DNS;
            tmp.d.dNSName = &dns;
            r = match_name(&tmp, nc);
        }
        TSRN_free(utf8);
        if (r != kOk)
            return r;
    }
    return kOk;
}

}  // extern "C"

// The method of the three extensions that carry the record.
#define TSRN_NC_METHOD(nid)                                                                   \
    {nid,    0,       NAME_CONSTRAINTS_it, nullptr, nullptr, nullptr, nullptr, nullptr,       \
     nullptr, nullptr, v2i_NAME_CONSTRAINTS, NAME_CONSTRAINTS_print, nullptr, nullptr}
const X509V3_EXT_METHOD tsrn_v3_name_constraints[3] = {
    TSRN_NC_METHOD(NID_nameConstraints),
    TSRN_NC_METHOD(NID_delegatedNameConstraints),
    TSRN_NC_METHOD(NID_holderNameConstraints),
};
#undef TSRN_NC_METHOD
