/* Matching a certificate against an expected DNS host name, e-mail
 * address, internationalised mailbox or IP address: the subject
 * alternative names first, the subject attributes only when asked. */
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/objects.h>
#include <tessarn/x509.h>
#include <tessarn/x509v3.h>

#include "internal/ctype.h"
#include "internal/obj_nids.h"

namespace {

using EqualFn = int (*)(const unsigned char *pattern, size_t pattern_len,
                        const unsigned char *subject, size_t subject_len, unsigned int flags);

/* Label-scan state of a certificate name holding a wildcard. */
constexpr unsigned kLabelStart = 1u << 0;
// Set while the last character seen in the label, apart from a star, is a hyphen; a label must not
// end in this state.
constexpr unsigned kLabelHyphen = 1u << 1;
// Set when the current label begins with "xn--", and cleared by the next dot.
constexpr unsigned kLabelIdna = 1u << 2;

// Letters are tested by ASCII range, whatever the locale, so accented letters and UTF-8 bytes do
// not count.
bool is_alnum(unsigned char c)
{
    return tsrn_ascii_isdigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// The length test comes first, so shorter input is never read past its end. The letters match in
// either case, so "XN--" counts too.
bool has_idna_prefix(const unsigned char *p, size_t len)
{
    return len >= 4 && lower(p[0]) == 'x' && lower(p[1]) == 'n' && p[2] == '-' && p[3] == '-';
}

/* With a wanted name starting with '.', a certificate name matches when it
 * ends with it: leading characters of the certificate name are dropped
 * (never past a NUL, and with single-label subdomains never past a '.'). */
void skip_prefix(const unsigned char **pattern, size_t *pattern_len, size_t subject_len,
                 unsigned int flags)
{
    // The flag is set only by X509_match_host, for a wanted name that starts with '.' and has more
    // to it.
    if ((flags & X509_MATCH_DOT_SUBDOMAINS) == 0)
        return;
    const unsigned char *p = *pattern;
    size_t len = *pattern_len;
    while (len > subject_len && *p != '\0') {
        if ((flags & X509_MATCH_SINGLE_LABEL_SUBDOMAINS) != 0 && *p == '.')
            break;
        p++;
        len--;
    }
    // The caller's pointer and length change only when the lengths now agree; otherwise the
    // untouched lengths make the comparison fail.
    if (len == subject_len) {
        *pattern = p;
        *pattern_len = len;
    }
}

// The first argument is the certificate's name, and only that side may be shortened by
// skip_prefix; swapping the arguments would change the result for names starting with '.'.
int equal_nocase(const unsigned char *pattern, size_t pattern_len, const unsigned char *subject,
                 size_t subject_len, unsigned int flags)
{
    skip_prefix(&pattern, &pattern_len, subject_len, flags);
    if (pattern_len != subject_len)
        return 0;
    for (size_t i = 0; i < pattern_len; i++) {
        const unsigned char l = pattern[i], r = subject[i];
        // A NUL in the certificate's name is never a match, even if the wanted name has one at the
        // same place.
        if (l == '\0')
            return 0;
        if (l != r && lower(l) != lower(r))
            return 0;
    }
    return 1;
}

// Unlike equal_nocase, this compares raw bytes, so letter case counts and a NUL is an ordinary
// byte.
int equal_exact(const unsigned char *pattern, size_t pattern_len, const unsigned char *subject,
                size_t subject_len, unsigned int flags)
{
    skip_prefix(&pattern, &pattern_len, subject_len, flags);
    return pattern_len == subject_len && memcmp(pattern, subject, pattern_len) == 0;
}

/* Domain part case-insensitive, local part exact. */
int equal_email(const unsigned char *a, size_t a_len, const unsigned char *b, size_t b_len,
                unsigned int)
{
    if (a_len != b_len)
        return 0;
    size_t i = a_len;
    while (i > 0) {
        i--;
        if (a[i] == '@' || b[i] == '@') {
            if (!equal_nocase(a + i, a_len - i, b + i, a_len - i, 0))
                return 0;
            break;
        }
    }
    // With no '@', or with one only at the very start, the whole string is compared exactly.
    if (i == 0)
        i = a_len;
    return equal_exact(a, i, b, i, 0);
}

/* The certificate name's '*' when it may act as a wildcard, else null. */
const unsigned char *usable_star(const unsigned char *p, size_t len, unsigned int flags)
{
    const unsigned char *star = nullptr;
    unsigned state = kLabelStart;
    int dots = 0;
    for (size_t i = 0; i < len; i++) {
        const unsigned char c = p[i];
        if (c == '*') {
            const bool at_start = (state & kLabelStart) != 0;
            // The length test guards the read of p[i + 1].
            const bool at_end = i == len - 1 || p[i + 1] == '.';
            /* one star, in the first label, never in an IDNA label */
            if (star != nullptr || (state & kLabelIdna) != 0 || dots != 0)
                return nullptr;
            if ((flags & X509_MATCH_NO_PARTIAL_WILDCARDS) != 0 && !(at_start && at_end))
                return nullptr;
            // A star must touch an edge of its label: "*.example.com", "w*.example.com" and
            // "*w.example.com" pass, but "w*w.example.com" does not. With
            // X509_MATCH_NO_PARTIAL_WILDCARDS only the first form passes.
            if (!at_start && !at_end)
                return nullptr;
            star = &p[i];
            // The hyphen bit is deliberately left alone, so in "a-*.example.com" the dot after the
            // star still finds it set and the name is refused.
            state &= ~kLabelStart;
        } else if (is_alnum(c)) {
            if ((state & kLabelStart) != 0 && has_idna_prefix(&p[i], len - i))
                state |= kLabelIdna;
            state &= ~(kLabelHyphen | kLabelStart);
        } else if (c == '.') {
            // Refuses an empty label, as in "a..b", and a label that ends in a hyphen.
            if ((state & (kLabelHyphen | kLabelStart)) != 0)
                return nullptr;
            state = kLabelStart;
            dots++;
        } else if (c == '-') {
            if ((state & kLabelStart) != 0)
                return nullptr;
            state |= kLabelHyphen;
        } else {
            return nullptr;
        }
    }
    // The last label must be complete and there must be two dots or more, so "*.com" is no
    // wildcard while "*.example.com" is. A name without any star also ends up returning null.
    if ((state & (kLabelStart | kLabelHyphen)) != 0 || dots < 2)
        return nullptr;
    return star;
}

// Matches the text before the star and the text after it at the two ends of the wanted name, then
// decides whether what lies between may be covered by the star.
int wildcard_match(const unsigned char *prefix, size_t prefix_len, const unsigned char *suffix,
                   size_t suffix_len, const unsigned char *subject, size_t subject_len,
                   unsigned int flags)
{
    // Keeps the two ends from overlapping, and the subtraction below from wrapping around.
    if (subject_len < prefix_len + suffix_len)
        return 0;
    if (!equal_nocase(prefix, prefix_len, subject, prefix_len, flags))
        return 0;
    const unsigned char *covered = subject + prefix_len;
    const unsigned char *covered_end = subject + (subject_len - suffix_len);
    if (!equal_nocase(covered_end, suffix_len, suffix, suffix_len, flags))
        return 0;
    bool allow_idna = false, allow_multi = false;
    // Reading *suffix is valid because usable_star demands two dots after the star, so the suffix
    // is never empty. A partial wildcard may cover nothing: "w*.example.com" matches
    // "w.example.com".
    if (prefix_len == 0 && *suffix == '.') {
        /* a whole-label wildcard stands for at least one character */
        if (covered == covered_end)
            return 0;
        allow_idna = true;
        allow_multi = (flags & X509_MATCH_MULTI_LABEL_WILDCARDS) != 0;
    }
    // A partial wildcard must not match part of an encoded label: "x*.example.com" does not match
    // "xn--abc.example.com", though "*.example.com" does.
    if (!allow_idna && has_idna_prefix(subject, subject_len))
        return 0;
    // Lets a wanted name that is itself "*.example.com" match the same name in the certificate, as
    // the loop below would refuse the star.
    if (covered_end == covered + 1 && *covered == '*')
        return 1;
    // For "*.example.com" against "a.b.example.com" the covered text is "a.b", whose dot is
    // refused unless multi-label wildcards are allowed.
    for (const unsigned char *p = covered; p != covered_end; p++)
        if (!is_alnum(*p) && *p != '-' && !(*p == '.' && allow_multi))
            return 0;
    return 1;
}

int equal_wildcard(const unsigned char *pattern, size_t pattern_len,
                   const unsigned char *subject, size_t subject_len, unsigned int flags)
{
    const unsigned char *star = nullptr;
    // A wanted name starting with '.' asks for subdomains, so the star gets no special meaning and
    // the suffix comparison of equal_nocase applies.
    if (!(subject_len > 1 && subject[0] == '.'))
        star = usable_star(pattern, pattern_len, flags);
    if (star == nullptr)
        return equal_nocase(pattern, pattern_len, subject, subject_len, flags);
    return wildcard_match(pattern, (size_t)(star - pattern), star + 1,
                          (size_t)(pattern + pattern_len - star - 1), subject, subject_len, flags);
}

/* One certificate string against the wanted name: 1 match, 0 none, -1
 * internal failure. cmp_type > 0 requires that ASN.1 type (only IA5String
 * goes through equal, others compare bytes); otherwise the UTF-8 form is
 * compared. */
int check_string(const ASN1_STRING *a, int cmp_type, EqualFn equal, unsigned int flags,
                 const char *want, size_t want_len, char **matched)
{
    if (a == nullptr || a->data == nullptr || a->length == 0)
        return 0;
    const auto *w = reinterpret_cast<const unsigned char *>(want);
    int rv = 0;
    if (cmp_type > 0) {
        if (cmp_type != a->type)
            return 0;
        if (cmp_type == V_ASN1_IA5STRING)
            rv = equal(a->data, (size_t)a->length, w, want_len, flags);
        else if ((size_t)a->length == want_len && memcmp(a->data, w, want_len) == 0)
            rv = 1;
        // The copy is the certificate's own string, so a wildcard match yields "*.example.com",
        // not the wanted host. *matched is written only on a match and then belongs to the caller;
        // a failed copy turns the match into -1.
        if (rv > 0 && matched != nullptr) {
            *matched = TSRN_strndup(reinterpret_cast<const char *>(a->data), (size_t)a->length);
            if (*matched == nullptr)
                rv = -1;
        }
        return rv;
    }
    unsigned char *utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, a);
    if (n < 0)
        return -1;
    rv = equal(utf8, (size_t)n, w, want_len, flags);
    if (rv > 0 && matched != nullptr) {
        *matched = TSRN_strndup(reinterpret_cast<const char *>(utf8), (size_t)n);
        if (*matched == nullptr)
            rv = -1;
    }
    TSRN_free(utf8);
    return rv;
}

/* The decoded subjectAltName, or null when absent, repeated or malformed.
 * Until the extension's own method joins the method table, its value is
 * decoded here as the GeneralNames it is. */
GENERAL_NAMES *alt_names(const X509 *x)
{
    // The lookup decides the decoding path: when the table has a method for this extension,
    // X509_get_ext_d2i decodes it. The caller frees the result.
    if (X509V3_EXT_get_nid(NID_subjectAltName) != nullptr)
        return static_cast<GENERAL_NAMES *>(
            X509_get_ext_d2i(x, NID_subjectAltName, nullptr, nullptr));
    const int loc = X509_get_ext_by_NID(x, NID_subjectAltName, -1);
    if (loc < 0 || X509_get_ext_by_NID(x, NID_subjectAltName, loc) >= 0)
        return nullptr;
    const ASN1_OCTET_STRING *v = X509_EXTENSION_get_data(X509_get_ext(x, loc));
    if (v == nullptr)
        return nullptr;
    const unsigned char *p = ASN1_STRING_get0_data(v);
    const long len = (long)ASN1_STRING_get_length(v);
    GENERAL_NAMES *gens = d2i_GENERAL_NAMES(nullptr, &p, len);
    if (gens != nullptr && p != ASN1_STRING_get0_data(v) + len) {
        GENERAL_NAMES_free(gens);
        return nullptr;
    }
    return gens;
}

// The "never" flag wins: with both flags set, the masked value differs from the "always" flag
// alone and the result is false.
bool subject_wanted(unsigned int flags)
{
    return (flags & (X509_MATCH_ALWAYS_CHECK_SUBJECT | X509_MATCH_NEVER_CHECK_SUBJECT))
           == X509_MATCH_ALWAYS_CHECK_SUBJECT;
}

/* The alternative names of kind gen_type, then (when subject_nid is set
 * and the flags ask for it) the subject attributes of that type. */
int check_names(const X509 *x, const char *want, size_t want_len, unsigned int flags,
                int gen_type, int alt_type, int subject_nid, EqualFn equal, char **matched)
{
    int rv = 0;
    auto *gens = alt_names(x);
    if (gens != nullptr) {
        // Stops at the first non-zero result. That includes -1, so an internal failure ends the
        // search even if a later name would have matched.
        for (int i = 0; i < sk_GENERAL_NAME_num(gens) && rv == 0; i++) {
            const auto *gen = sk_GENERAL_NAME_value(gens, i);
            if (gen->type != gen_type)
                continue;
            // E-mail names are read through dNSName as well, which relies on both kinds sharing
            // that storage and string type.
            const ASN1_STRING *s = gen_type == GEN_IPADD ? gen->d.iPAddress : gen->d.dNSName;
            rv = check_string(s, alt_type, equal, flags, want, want_len, matched);
        }
        GENERAL_NAMES_free(gens);
        if (rv != 0)
            return rv;
    }
    if (subject_nid == NID_undef || !subject_wanted(flags))
        return 0;
    const X509_NAME *name = X509_get_subject_name(x);
    // Each search resumes after index j, so repeated attributes are all tried; -1 starts at the
    // first entry.
    for (int j = -1; (j = X509_NAME_find_by_NID(name, subject_nid, j)) >= 0;) {
        const ASN1_STRING *s = X509_NAME_ENTRY_get_data(X509_NAME_entry_at(name, j));
        if (s == nullptr || s->data == nullptr || s->length == 0)
            continue;
        // Subject attributes come in several string types, so -1 selects the comparison of their
        // UTF-8 form.
        rv = check_string(s, -1, equal, flags, want, want_len, matched);
        if (rv != 0)
            return rv;
    }
    return 0;
}

}  // namespace

extern "C" {

// Returns 1 for a match, 0 for none, -1 for an internal failure and -2 for a bad name. Callers
// must test for a positive value, since the failures are non-zero too.
int X509_match_host(const X509 *x, const char *name, size_t name_len, unsigned int flags,
                    char **matched)
{
    if (name == nullptr)
        return -2;
    // A length of 0 means a NUL-terminated name. With a given length, one trailing NUL is
    // tolerated: "example.com" passed as 12 bytes has its first 11 searched for a NUL and is then
    // cut to 11. A NUL further in gives -2.
    if (name_len == 0)
        name_len = strlen(name);
    else if (memchr(name, '\0', name_len > 1 ? name_len - 1 : name_len) != nullptr)
        return -2;
    if (name_len > 1 && name[name_len - 1] == '\0')
        name_len--;
    // The caller's value for this flag is dropped and the flag derived from the name itself. A
    // lone "." does not set it.
    flags &= ~X509_MATCH_DOT_SUBDOMAINS;
    if (name_len > 1 && name[0] == '.')
        flags |= X509_MATCH_DOT_SUBDOMAINS;
    const EqualFn equal
        = (flags & X509_MATCH_NO_WILDCARDS) != 0 ? equal_nocase : equal_wildcard;
    return check_names(x, name, name_len, flags, GEN_DNS, V_ASN1_IA5STRING, NID_CN, equal,
                       matched);
}

// Any result other than 1 becomes 0, so an internal failure is reported as no match.
int X509_match_email(const X509 *x, const char *address, size_t address_len,
                     unsigned int flags)
{
    if (address == nullptr)
        return 0;
    if (address_len == 0)
        address_len = strlen(address);
    flags &= ~X509_MATCH_DOT_SUBDOMAINS;
    return check_names(x, address, address_len, flags, GEN_EMAIL, V_ASN1_IA5STRING,
                       NID_emailAddress, equal_email, nullptr)
                   == 1
               ? 1
               : 0;
}

int X509_match_ip(const X509 *x, const unsigned char *address, size_t address_len,
                  unsigned int flags)
{
    if (address == nullptr)
        return -2;
    if (address_len == 0)
        address_len = strlen(reinterpret_cast<const char *>(address));
    // NID_undef rules out the subject attributes, so an address can match only an alternative
    // name. As the type is an octet string, check_string compares the bytes itself and does not
    // call equal_exact.
    flags &= ~X509_MATCH_DOT_SUBDOMAINS;
    return check_names(x, reinterpret_cast<const char *>(address), address_len, flags,
                       GEN_IPADD, V_ASN1_OCTET_STRING, NID_undef, equal_exact, nullptr)
                   > 0
               ? 1
               : 0;
}

// Looks only at alternative names, never at the subject. It has its own loop because the mailbox
// sits inside an otherName, which check_names does not unpack.
int X509_match_utf8_mailbox(const X509 *x, const char *mailbox, size_t mailbox_len,
                            unsigned int flags)
{
    if (mailbox == nullptr)
        return 0;
    if (mailbox_len == 0)
        mailbox_len = strlen(mailbox);
    flags &= ~X509_MATCH_DOT_SUBDOMAINS;
    auto *gens = alt_names(x);
    if (gens == nullptr)
        return 0;
    int rv = 0;
    for (int i = 0; i < sk_GENERAL_NAME_num(gens) && rv == 0; i++) {
        const auto *gen = sk_GENERAL_NAME_value(gens, i);
        // The order of the tests matters: the kind is checked before otherName is read, and value
        // is checked for null before its type is.
        if (gen->type != GEN_OTHERNAME
            || OBJ_obj2nid(gen->d.otherName->type_id) != NID_id_on_SmtpUTF8Mailbox
            || gen->d.otherName->value == nullptr
            || gen->d.otherName->value->type != V_ASN1_UTF8STRING)
            continue;
        // With the subdomain flag cleared above, equal_exact requires the entire mailbox to be
        // identical, domain included, so letter case counts there too.
        rv = check_string(gen->d.otherName->value->value.utf8string, -1, equal_exact, flags,
                          mailbox, mailbox_len, nullptr);
    }
    GENERAL_NAMES_free(gens);
    return rv == 1 ? 1 : 0;
}

}  // extern "C"
