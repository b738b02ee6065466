// IP address blocks (sbgp-ipAddrBlock): the ASN.1 records, the byte form
// of prefixes and ranges in BIT STRINGs, the canonical form, the builder
// from configuration values and the printer.
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/stack.h>
#include <tessarn/x509v3.h>

#include "crypto/x509_algor.h"
#include "crypto/x509_cert.h"
#include "internal/obj_nids.h"
#include "v3_addr_local.h"
#include "v3_methods.h"
#include "x509_vfy_local.h"

namespace {

using namespace tsrn_addr_blocks;

// The four tables and kBlocksTt describe the layouts to the ASN.1 engine, and each item function
// below points at one of them. The row count of 2 written in those items has to follow any row
// added or removed here.
const ASN1_TEMPLATE kRangeTt[] = {
    {0, 0, offsetof(IPAddressRange, min), "min", ASN1_BIT_STRING_it},
    {0, 0, offsetof(IPAddressRange, max), "max", ASN1_BIT_STRING_it},
};
// Neither alternative carries a tag of its own, so a decoder tells them apart by the universal
// tag: a BIT STRING is a prefix and a SEQUENCE is a min/max pair.
const ASN1_TEMPLATE kOrRangeTt[] = {
    {0, 0, offsetof(IPAddressOrRange, u.addressPrefix), "u.addressPrefix", ASN1_BIT_STRING_it},
    {0, 0, offsetof(IPAddressOrRange, u.addressRange), "u.addressRange", IPAddressRange_it},
};
// Works untagged in the same way: an ASN.1 NULL means inherit, and a SEQUENCE OF means an explicit
// list of entries.
const ASN1_TEMPLATE kChoiceTt[] = {
    {0, 0, offsetof(IPAddressChoice, u.inherit), "u.inherit", ASN1_NULL_it},
    {ASN1_TFLG_SEQUENCE_OF, 0, offsetof(IPAddressChoice, u.addressesOrRanges),
     "u.addressesOrRanges", IPAddressOrRange_it},
};
const ASN1_TEMPLATE kFamilyTt[] = {
    {0, 0, offsetof(IPAddressFamily, addressFamily), "addressFamily", ASN1_OCTET_STRING_it},
    {0, 0, offsetof(IPAddressFamily, ipAddressChoice), "ipAddressChoice", IPAddressChoice_it},
};
const ASN1_TEMPLATE kBlocksTt = {ASN1_TFLG_SEQUENCE_OF, 0, 0, "IPAddrBlocks",
                                 IPAddressFamily_it};

// The low three flag bits hold a count only when ASN1_STRING_FLAG_BITS_LEFT is set; without that
// flag every stored bit counts. A /20 is stored as 3 bytes with 4 unused bits, and callers recover
// the length as 3 * 8 - 4 = 20.
int unused_bits(const ASN1_BIT_STRING *bs)
{
    return (bs->flags & ASN1_STRING_FLAG_BITS_LEFT) != 0 ? (bs->flags & 0x07) : 0;
}

// Stores n bytes with the given count of unused bits (cleared).
bool set_bits(ASN1_BIT_STRING *bs, const unsigned char *bytes, int n, int unused)
{
    // The bytes are copied so that the caller's address is left untouched when the spare bits are
    // cleared. The caller must keep n within kMaxLength, as nothing here checks it.
    unsigned char buf[kMaxLength];
    memcpy(buf, bytes, (size_t)n);
    // DER wants unused bits to be zero. With n = 0 there is no last byte to mask, and the unused
    // count must then be 0 as well.
    if (n > 0)
        buf[n - 1] &= (unsigned char)(0xFF << unused);
    if (!ASN1_BIT_STRING_set1(bs, buf, (size_t)n, n > 0 ? unused : 0))
        return false;
    return true;
}

// A range bound: trailing fill bytes dropped, the fill-valued low bits of
// the last byte kept as unused bits.
bool encode_bound(ASN1_BIT_STRING *bs, const unsigned char *addr, int length, unsigned char fill)
{
    int n = length;
    while (n > 0 && addr[n - 1] == fill)
        n--;
    int unused = 0;
    if (n > 0) {
        // The XOR turns fill-valued bits into zeros, so one loop serves both bounds. In the
        // example above 05 ^ FF = FA has one low zero bit, so unused is 1 and 0A 04 is stored;
        // expansion with 0xFF gives 05 FF FF again. The byte differs from fill, so b is not zero
        // and the count cannot pass 7.
        const unsigned char b = addr[n - 1] ^ fill;
        while (unused < 7 && (b & (1u << unused)) == 0)
            unused++;
    }
    return set_bits(bs, addr, n, unused);
}

// The expanded minimum of an entry and its prefix length (a range counts
// 8L); false when it cannot be expanded.
bool entry_min(const IPAddressOrRange *aor, unsigned char *addr, int length, int *prefixlen)
{
    // The type decides which union member is valid, so it must be tested before either pointer is
    // read.
    switch (aor->type) {
    case IPAddressOrRange_addressPrefix:
        *prefixlen = aor->u.addressPrefix->length * 8 - unused_bits(aor->u.addressPrefix);
        return ip_address_expand(addr, aor->u.addressPrefix, length, 0x00);
    case IPAddressOrRange_addressRange:
        *prefixlen = length * 8;
        return ip_address_expand(addr, aor->u.addressRange->min, length, 0x00);
    default:
        return false;
    }
}

// Entry order: expanded minima, then prefix lengths.
int entry_cmp(const IPAddressOrRange *a, const IPAddressOrRange *b, int length)
{
    unsigned char addr_a[kMaxLength], addr_b[kMaxLength];
    int len_a = 0, len_b = 0;
    if (!entry_min(a, addr_a, length, &len_a) || !entry_min(b, addr_b, length, &len_b))
        return -1;
    const int r = memcmp(addr_a, addr_b, (size_t)length);
    return r != 0 ? r : len_a - len_b;
}

// The stack hands its comparison function pointers to the elements, which are pointers themselves,
// hence the double indirection. The callback has no room for a length argument, so each address
// family gets its own wrapper.
int v4_cmp(const void *pa, const void *pb)
{
    return entry_cmp(*static_cast<const IPAddressOrRange *const *>(pa),
                     *static_cast<const IPAddressOrRange *const *>(pb), 4);
}

int v6_cmp(const void *pa, const void *pb)
{
    return entry_cmp(*static_cast<const IPAddressOrRange *const *>(pa),
                     *static_cast<const IPAddressOrRange *const *>(pb), 16);
}

// Adapts the typed free function to the void pointer callback that TESSARN_sk_pop_free takes.
void entry_release(void *p)
{
    IPAddressOrRange_free(static_cast<IPAddressOrRange *>(p));
}

// x - 1 in place, with borrow.
void decrement(unsigned char *x, int length)
{
    for (int j = length - 1; j >= 0; j--)
        if (x[j]-- != 0x00)
            break;
}

// ---- Printing ----

int print_address(BIO *out, unsigned afi, unsigned char fill, const ASN1_BIT_STRING *bs)
{
    // The fill chooses which end of the block is shown: 0x00 for prefixes and lower bounds, 0xFF
    // for upper bounds, whose dropped trailing bits stand for ones.
    unsigned char addr[kMaxLength];
    if (bs->length < 0)
        return 0;
    switch (afi) {
    case IANA_AFI_IPV4:
        if (!ip_address_expand(addr, bs, 4, fill))
            return 0;
        BIO_printf(out, "%d.%d.%d.%d", addr[0], addr[1], addr[2], addr[3]);
        return 1;
    case IANA_AFI_IPV6: {
        if (!ip_address_expand(addr, bs, 16, fill))
            return 0;
        // Only trailing zero groups are shortened to a double colon; zero groups in the middle are
        // printed as 0. The step is two bytes because a group is 16 bits.
        int n = 16;
        while (n > 1 && addr[n - 1] == 0x00 && addr[n - 2] == 0x00)
            n -= 2;
        int i = 0;
        // Each group but the eighth writes its own colon, so a shortened address needs just one
        // more. 2001:db8:: has n = 4 and prints "2001:", "db8:" and then ":".
        for (; i < n; i += 2)
            BIO_printf(out, "%x%s", (addr[i] << 8) | addr[i + 1], i < 14 ? ":" : "");
        if (i < 16)
            BIO_puts(out, ":");
        // An all-zero address printed no group and so has only one colon so far; this adds the
        // second to give "::".
        if (i == 0)
            BIO_puts(out, ":");
        return 1;
    }
    // For other families the address length is unknown, so nothing is expanded and fill is
    // ignored. The stored bytes appear in hex with the unused bit count, such as 0a:80[7].
    default:
        for (int i = 0; i < bs->length; i++)
            BIO_printf(out, "%s%02x", i > 0 ? ":" : "", bs->data[i]);
        BIO_printf(out, "[%d]", unused_bits(bs));
        return 1;
    }
}

// Writes one entry per line and stops at the first that cannot be printed, so output already
// written stays in the BIO when 0 is returned.
int print_list(BIO *out, const TESSARN_STACK *list, int indent, unsigned afi)
{
    for (int i = 0; i < TESSARN_sk_num(list); i++) {
        const auto *aor = static_cast<const IPAddressOrRange *>(TESSARN_sk_value(list, i));
        BIO_printf(out, "%*s", indent, "");
        switch (aor->type) {
        case IPAddressOrRange_addressPrefix:
            if (!print_address(out, afi, 0x00, aor->u.addressPrefix))
                return 0;
            // The length comes from the stored bits, not from the expanded address: 2 bytes with 7
            // unused bits print as /9.
            BIO_printf(out, "/%d\n",
                       aor->u.addressPrefix->length * 8 - unused_bits(aor->u.addressPrefix));
            break;
        case IPAddressOrRange_addressRange:
            if (!print_address(out, afi, 0x00, aor->u.addressRange->min))
                return 0;
            BIO_puts(out, "-");
            if (!print_address(out, afi, 0xFF, aor->u.addressRange->max))
                return 0;
            BIO_puts(out, "\n");
            break;
        default:
            return 0;
        }
    }
    return 1;
}

// NULL tells the caller to print the number itself.
const char *safi_name(unsigned safi)
{
    switch (safi) {
    case 1:
        return " (Unicast)";
    case 2:
        return " (Multicast)";
    case 3:
        return " (Unicast/Multicast)";
    case 4:
        return " (MPLS)";
    case 64:
        return " (Tunnel)";
    case 65:
        return " (VPLS)";
    case 66:
        return " (BGP MDT)";
    case 128:
        return " (MPLS-labeled VPN)";
    default:
        return nullptr;
    }
}

// ---- Building from configuration values ----

const char *or_empty(const char *s)
{
    // Configuration names and values may be NULL, and the error text is built from plain strings.
    return s != nullptr ? s : "";
}

void add_name_value(const CONF_VALUE *val)
{
    // The first argument is the number of strings that follow and must change with them.
    ERR_add_error_data(4, "name=", or_empty(val->name), ", value=", or_empty(val->value));
}

// Marks a family as inheriting, creating it if needed. Repeating inherit succeeds without change,
// but a family that already holds addresses is refused, because the choice can carry only one of
// the two forms.
int add_inherit(IPAddrBlocks *addr, unsigned afi, const unsigned *safi)
{
    IPAddressFamily *f = IPAddrBlocks_get_family(addr, afi, safi);
    if (f == nullptr || f->ipAddressChoice == nullptr)
        return 0;
    IPAddressChoice *c = f->ipAddressChoice;
    if (c->type == IPAddressChoice_inherit && c->u.inherit != nullptr)
        return 1;
    if (c->type == IPAddressChoice_addressesOrRanges) {
        if (TESSARN_sk_num(c->u.addressesOrRanges) > 0)
            return 0;
        // An empty list holds nothing to lose, so it is released before the union member is reused
        // for the NULL object.
        TESSARN_sk_pop_free(c->u.addressesOrRanges, entry_release);
        c->u.addressesOrRanges = nullptr;
    }
    if ((c->u.inherit = ASN1_NULL_new()) == nullptr)
        return 0;
    c->type = IPAddressChoice_inherit;
    return 1;
}

// Parses address text into exactly length bytes.
bool parse_address(unsigned char *out, const char *text, int length)
{
    ASN1_OCTET_STRING *os = X509V3_parse_ip_address(text);
    const bool ok = os != nullptr && os->length == length;
    if (ok)
        memcpy(out, os->data, (size_t)length);
    ASN1_OCTET_STRING_free(os);
    return ok;
}

// The entry that one address value describes; NULL with the error
// recorded.
IPAddressOrRange *parse_entry(const CONF_VALUE *val, char *s, int length, const char *chars)
{
    unsigned char min[kMaxLength], max[kMaxLength];
    const size_t i1 = strspn(s, chars);
    const size_t i2 = i1 + strspn(s + i1, " \t");
    // Has to be read before the terminator is written, because without blanks i1 equals i2 and the
    // delimiter is overwritten. This write is also why s must be a writable copy.
    const char c = s[i2];
    s[i1] = '\0';
    if (!parse_address(min, s, length)) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_INVALID_IPADDRESS);
        add_name_value(val);
        return nullptr;
    }
    IPAddressOrRange *aor = nullptr;
    switch (c) {
    case '/': {
        char *end = nullptr;
        const char *digits = s + i2 + 1;
        const unsigned long plen = strtoul(digits, &end, 10);
        const int prefixlen = (int)plen;
        // An empty number and trailing characters, blanks included, are both errors.
        if (end == digits || *end != '\0' || prefixlen < 0 || prefixlen > 8 * length) {
            ERR_raise(ERR_LIB_X509V3, X509V3_R_EXTENSION_VALUE_ERROR);
            add_name_value(val);
            return nullptr;
        }
        if (!IPAddressOrRange_make_prefix(&aor, min, prefixlen, length))
            aor = nullptr;
        break;
    }
    case '-': {
        const size_t j1 = i2 + 1 + strspn(s + i2 + 1, " \t");
        const size_t j2 = strspn(s + j1, chars);
        // The second address must run to the very end of the string, so trailing blanks are
        // rejected, while blanks after the dash were skipped above.
        if (j2 == 0 || s[j1 + j2] != '\0') {
            ERR_raise(ERR_LIB_X509V3, X509V3_R_EXTENSION_VALUE_ERROR);
            add_name_value(val);
            return nullptr;
        }
        if (!parse_address(max, s + j1, length)) {
            ERR_raise(ERR_LIB_X509V3, X509V3_R_INVALID_IPADDRESS);
            add_name_value(val);
            return nullptr;
        }
        // Inverted bounds are caught here, so that the user sees the offending value and not the
        // general error raised at the end for a failed build.
        if (memcmp(min, max, (size_t)length) > 0) {
            ERR_raise(ERR_LIB_X509V3, X509V3_R_EXTENSION_VALUE_ERROR);
            add_name_value(val);
            return nullptr;
        }
        if (!IPAddressOrRange_make_range(&aor, min, max, length))
            aor = nullptr;
        break;
    }
    case '\0':
        // A lone address becomes a full-length prefix, /32 for IPv4 or /128 for IPv6.
        if (!IPAddressOrRange_make_prefix(&aor, min, length * 8, length))
            aor = nullptr;
        break;
    default:
        ERR_raise(ERR_LIB_X509V3, X509V3_R_EXTENSION_VALUE_ERROR);
        add_name_value(val);
        return nullptr;
    }
    // Only a failed make call arrives here with NULL, since the syntax errors returned earlier
    // with their own reason.
    if (aor == nullptr)
        ERR_raise(ERR_LIB_X509V3, ERR_R_X509V3_LIB);
    return aor;
}

// Handles one configuration line: the name gives the family, and the value gives an optional SAFI
// followed by inherit or an address form. Lines for the same family collect in one record, because
// IPAddrBlocks_get_family finds the existing one.
int add_value(IPAddrBlocks *addr, const CONF_VALUE *val)
{
    static constexpr char kV4Chars[] = "0123456789.";
    static constexpr char kV6Chars[] = "0123456789.:abcdefABCDEF";
    unsigned afi, safi = 0;
    bool has_safi = false;
    if (X509V3_name_prefix_cmp(val->name, "IPv4") == 0) {
        afi = IANA_AFI_IPV4;
    } else if (X509V3_name_prefix_cmp(val->name, "IPv6") == 0) {
        afi = IANA_AFI_IPV6;
    } else if (X509V3_name_prefix_cmp(val->name, "IPv4-SAFI") == 0) {
        afi = IANA_AFI_IPV4;
        has_safi = true;
    } else if (X509V3_name_prefix_cmp(val->name, "IPv6-SAFI") == 0) {
        afi = IANA_AFI_IPV6;
        has_safi = true;
    } else {
        ERR_raise_data(ERR_LIB_X509V3, X509V3_R_EXTENSION_NAME_ERROR, "%s", or_empty(val->name));
        return 0;
    }
    const int length = length_from_afi(afi);
    const char *chars = afi == IANA_AFI_IPV4 ? kV4Chars : kV6Chars;

    const char *text = val->value;
    if (has_safi) {
        if (text == nullptr) {
            ERR_raise(ERR_LIB_X509V3, X509V3_R_MISSING_VALUE);
            return 0;
        }
        char *end = nullptr;
        const unsigned long n = strtoul(text, &end, 0);
        end += strspn(end, " \t");
        // The range is tested on the full unsigned long, before the cast, as the SAFI takes a
        // single byte in the family key.
        if (n > 0xFF || *end != ':') {
            ERR_raise(ERR_LIB_X509V3, X509V3_R_INVALID_SAFI);
            add_name_value(val);
            return 0;
        }
        safi = (unsigned)n;
        text = end + 1;
        text += strspn(text, " \t");
    }
    if (text == nullptr)
        return 0;
    // A null pointer means no SAFI at all, which is not the same key as SAFI 0.
    const unsigned *psafi = has_safi ? &safi : nullptr;

    if (strcmp(text, "inherit") == 0) {
        if (!add_inherit(addr, afi, psafi)) {
            ERR_raise(ERR_LIB_X509V3, X509V3_R_INVALID_INHERITANCE);
            add_name_value(val);
            return 0;
        }
        return 1;
    }

    // parse_entry writes a terminator into its input, while the configuration value is const.
    // Nothing in the returned entry points into the copy, so it can be freed at once.
    char *s = TSRN_strdup(text);
    if (s == nullptr)
        return 0;
    IPAddressOrRange *aor = parse_entry(val, s, length, chars);
    TSRN_free(s);
    if (aor == nullptr)
        return 0;
    // NULL here also covers a family already set to inherit, so addresses after inherit are
    // refused just as inherit after addresses is.
    TESSARN_STACK *list = IPAddrBlocks_get_list(addr, afi, psafi);
    if (list == nullptr || !TESSARN_sk_push(list, aor)) {
        // The list owns the entry only after a successful push; until then it has to be freed
        // here.
        IPAddressOrRange_free(aor);
        ERR_raise(ERR_LIB_X509V3, ERR_R_X509V3_LIB);
        return 0;
    }
    return 1;
}

}  // namespace

extern "C" {

const ASN1_ITEM *IPAddressRange_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kRangeTt, 2, nullptr,
                                 sizeof(IPAddressRange), "IPAddressRange"};
    return &it;
}

const ASN1_ITEM *IPAddressOrRange_it(void)
{
    // For a CHOICE the second field is the offset of the selector, not a tag, so the engine reads
    // and writes the type member that the code above switches on.
    static const ASN1_ITEM it = {ASN1_ITYPE_CHOICE,
                                 offsetof(IPAddressOrRange, type),
                                 kOrRangeTt,
                                 2,
                                 nullptr,
                                 sizeof(IPAddressOrRange),
                                 "IPAddressOrRange"};
    return &it;
}

const ASN1_ITEM *IPAddressChoice_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_CHOICE, offsetof(IPAddressChoice, type), kChoiceTt,
                                 2, nullptr, sizeof(IPAddressChoice), "IPAddressChoice"};
    return &it;
}

const ASN1_ITEM *IPAddressFamily_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kFamilyTt, 2, nullptr,
                                 sizeof(IPAddressFamily), "IPAddressFamily"};
    return &it;
}

const ASN1_ITEM *IPAddrBlocks_it(void)
{
    // IPAddrBlocks has no struct of its own: the value is the stack of families itself. The item
    // therefore wraps a single template, with type -1 and no size, and the functions below cast
    // the stack pointer directly.
    static const ASN1_ITEM it = {ASN1_ITYPE_PRIMITIVE, -1, &kBlocksTt, 0, nullptr, 0,
                                 "IPAddrBlocks"};
    return &it;
}

TSRN_ITEM_NEW_FREE(IPAddressRange)
TSRN_ITEM_NEW_FREE(IPAddressOrRange)
TSRN_ITEM_NEW_FREE(IPAddressChoice)
TSRN_ITEM_NEW_FREE(IPAddressFamily)

void IPAddrBlocks_free(IPAddrBlocks *a)
{
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(a), IPAddrBlocks_it());
}

IPAddrBlocks *d2i_IPAddrBlocks(IPAddrBlocks **a, const unsigned char **in, long len)
{
    return reinterpret_cast<IPAddrBlocks *>(tsrn_asn1_item_d2i_replace(
        reinterpret_cast<ASN1_VALUE **>(a), in, len, IPAddrBlocks_it()));
}

int i2d_IPAddrBlocks(const IPAddrBlocks *a, unsigned char **out)
{
    return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(a), out, IPAddrBlocks_it());
}

// Reads the first two key bytes as a big-endian number, so 00 01 gives 1, and ignores a SAFI in
// the third byte. A missing or short key gives 0, which callers handle as an unknown family.
unsigned int X509v3_addr_get_afi(const IPAddressFamily *f)
{
    if (f == nullptr || f->addressFamily == nullptr || f->addressFamily->data == nullptr
        || f->addressFamily->length < 2)
        return 0;
    return ((unsigned)f->addressFamily->data[0] << 8) | f->addressFamily->data[1];
}

int ip_address_expand(unsigned char *out, const ASN1_BIT_STRING *bs, int length,
                      unsigned char fill)
{
    // A string longer than the address would overrun out and make the memset size below wrap
    // around. The caller must supply at least length bytes.
    if (bs == nullptr || bs->length < 0 || bs->length > length)
        return 0;
    if (bs->length > 0) {
        memcpy(out, bs->data, (size_t)bs->length);
        const int unused = unused_bits(bs);
        if (unused != 0) {
            const unsigned char mask = (unsigned char)(0xFF >> (8 - unused));
            if (fill == 0)
                out[bs->length - 1] &= (unsigned char)~mask;
            else
                out[bs->length - 1] |= mask;
        }
    }
    memset(out + bs->length, fill, (size_t)(length - bs->length));
    return 1;
}

// Returns the prefix length if min to max is exactly one prefix block, otherwise -1. Bytes equal
// from the left and 00/FF pairs from the right are skipped, which leaves at most one byte to split
// in a valid prefix.
int ip_range_as_prefix(const unsigned char *min, const unsigned char *max, int length)
{
    int i = 0;
    while (i < length && min[i] == max[i])
        i++;
    int j = length - 1;
    while (j >= 0 && min[j] == 0x00 && max[j] == 0xFF)
        j--;
    if (i < j)
        return -1;
    if (i > j)
        return i * 8;
    const unsigned char mask = min[i] ^ max[i];
    int bits;
    switch (mask) {
    case 0x01:
        bits = 7;
        break;
    case 0x03:
        bits = 6;
        break;
    case 0x07:
        bits = 5;
        break;
    case 0x0F:
        bits = 4;
        break;
    case 0x1F:
        bits = 3;
        break;
    case 0x3F:
        bits = 2;
        break;
    case 0x7F:
        bits = 1;
        break;
    default:
        return -1;
    }
    // The mask alone is not enough: last bytes 01 and 0E also differ by 0F, yet they cover only
    // part of the block. The low bits must be all zero in min and all one in max.
    if ((min[i] & mask) != 0 || (max[i] & mask) != mask)
        return -1;
    return i * 8 + bits;
}

int IPAddressOrRange_make_prefix(IPAddressOrRange **result, const unsigned char *addr,
                                 int prefixlen, int length)
{
    if (prefixlen < 0 || prefixlen > length * 8 || length > kMaxLength)
        return 0;
    IPAddressOrRange *aor = IPAddressOrRange_new();
    if (aor == nullptr)
        return 0;
    // The type is set before the member is allocated, so that freeing after a failure releases the
    // right union member.
    aor->type = IPAddressOrRange_addressPrefix;
    // The byte count rounds up, and the outer % 8 turns 8 into 0 for whole bytes: length 20 gives
    // 3 bytes with 4 unused bits, 24 gives 3 with 0, and 0 gives an empty string.
    if ((aor->u.addressPrefix = ASN1_BIT_STRING_new()) == nullptr
        || !set_bits(aor->u.addressPrefix, addr, (prefixlen + 7) / 8, (8 - prefixlen % 8) % 8)) {
        IPAddressOrRange_free(aor);
        return 0;
    }
    *result = aor;
    return 1;
}

int IPAddressOrRange_make_range(IPAddressOrRange **result, const unsigned char *min,
                                const unsigned char *max, int length)
{
    if (length > kMaxLength || memcmp(min, max, (size_t)length) > 0)
        return 0;
    // A span that fits a prefix has to be stored as one, because IPAddrBlocks_is_canonical rejects
    // it as a range. Callers must therefore check the type of the result and not assume a range.
    const int prefixlen = ip_range_as_prefix(min, max, length);
    if (prefixlen >= 0)
        return IPAddressOrRange_make_prefix(result, min, prefixlen, length);
    IPAddressOrRange *aor = IPAddressOrRange_new();
    if (aor == nullptr)
        return 0;
    aor->type = IPAddressOrRange_addressRange;
    // Creating the SEQUENCE also creates its two bit strings, so they can be filled directly.
    if ((aor->u.addressRange = IPAddressRange_new()) == nullptr
        || !encode_bound(aor->u.addressRange->min, min, length, 0x00)
        || !encode_bound(aor->u.addressRange->max, max, length, 0xFF)) {
        IPAddressOrRange_free(aor);
        return 0;
    }
    *result = aor;
    return 1;
}

// Finds the family for this key or appends a new one, so a lookup can change addr. The returned
// pointer stays owned by addr.
IPAddressFamily *IPAddrBlocks_get_family(IPAddrBlocks *addr, unsigned afi, const unsigned *safi)
{
    unsigned char key[3];
    key[0] = (unsigned char)((afi >> 8) & 0xFF);
    key[1] = (unsigned char)(afi & 0xFF);
    int keylen = 2;
    // The SAFI is part of the key. Since lengths are compared too, IPv4 without SAFI (00 01) and
    // IPv4 unicast (00 01 01) are separate families.
    if (safi != nullptr)
        key[keylen++] = (unsigned char)(*safi & 0xFF);
    for (int i = 0; i < TESSARN_sk_num(addr); i++) {
        auto *f = static_cast<IPAddressFamily *>(TESSARN_sk_value(addr, i));
        if (f->addressFamily != nullptr && f->addressFamily->length == keylen
            && memcmp(f->addressFamily->data, key, (size_t)keylen) == 0)
            return f;
    }
    IPAddressFamily *f = IPAddressFamily_new();
    if (f == nullptr)
        return nullptr;
    // If the push fails, addr never took the record, so it is released here.
    if (!ASN1_OCTET_STRING_set(f->addressFamily, key, keylen) || !TESSARN_sk_push(addr, f)) {
        IPAddressFamily_free(f);
        return nullptr;
    }
    return f;
}

IPAddressOrRanges *IPAddrBlocks_get_list(IPAddrBlocks *addr, unsigned afi, const unsigned *safi)
{
    IPAddressFamily *f = IPAddrBlocks_get_family(addr, afi, safi);
    if (f == nullptr || f->ipAddressChoice == nullptr)
        return nullptr;
    IPAddressChoice *c = f->ipAddressChoice;
    if (c->type == IPAddressChoice_addressesOrRanges && c->u.addressesOrRanges != nullptr)
        return c->u.addressesOrRanges;
    // Inherit and a list share one union, so turning this into a list would silently discard the
    // inherit setting.
    if (c->type == IPAddressChoice_inherit)
        return nullptr;
    TESSARN_STACK *list = nullptr;
    // The comparison function is attached at creation, so the list can be sorted with the address
    // length of its family. Other families get an unordered list.
    switch (afi) {
    case IANA_AFI_IPV4:
        list = TESSARN_sk_new(v4_cmp);
        break;
    case IANA_AFI_IPV6:
        list = TESSARN_sk_new(v6_cmp);
        break;
    default:
        list = TESSARN_sk_new_null();
        break;
    }
    if (list == nullptr)
        return nullptr;
    c->type = IPAddressChoice_addressesOrRanges;
    c->u.addressesOrRanges = list;
    return list;
}

// Checks without changing anything: families strictly ascending by key, and in each list entries
// that ascend with a gap between neighbours and use the prefix form wherever it fits. No families
// at all is accepted, but an explicit empty list is not.
int IPAddrBlocks_is_canonical(IPAddrBlocks *addr)
{
    unsigned char a_min[kMaxLength], a_max[kMaxLength];
    unsigned char b_min[kMaxLength], b_max[kMaxLength];
    const int nf = TESSARN_sk_num(addr);
    for (int i = 0; i < nf; i++) {
        const auto *f = static_cast<const IPAddressFamily *>(TESSARN_sk_value(addr, i));
        if (!key_ok(f))
            return 0;
        if (i + 1 < nf) {
            const void *b = TESSARN_sk_value(addr, i + 1);
            // The >= also refuses two families with the same key.
            if (!key_ok(static_cast<const IPAddressFamily *>(b)) || family_cmp(&f, &b) >= 0)
                return 0;
        }
    }
    for (int i = 0; i < nf; i++) {
        const auto *f = static_cast<const IPAddressFamily *>(TESSARN_sk_value(addr, i));
        // Relies on the first loop having accepted every key.
        const int length = length_from_afi(X509v3_addr_get_afi(f));
        if (f->ipAddressChoice == nullptr)
            return 0;
        if (f->ipAddressChoice->type == IPAddressChoice_inherit)
            continue;
        if (f->ipAddressChoice->type != IPAddressChoice_addressesOrRanges)
            return 0;
        const TESSARN_STACK *list = f->ipAddressChoice->u.addressesOrRanges;
        const int n = TESSARN_sk_num(list);
        if (n <= 0)
            return 0;
        for (int j = 0; j < n - 1; j++) {
            const auto *a = static_cast<const IPAddressOrRange *>(TESSARN_sk_value(list, j));
            const auto *b = static_cast<const IPAddressOrRange *>(TESSARN_sk_value(list, j + 1));
            if (!entry_bounds(a, a_min, a_max, length) || !entry_bounds(b, b_min, b_max, length))
                return 0;
            if (memcmp(a_min, b_min, (size_t)length) >= 0
                || memcmp(a_min, a_max, (size_t)length) > 0
                || memcmp(b_min, b_max, (size_t)length) > 0)
                return 0;
            decrement(b_min, length);
            if (memcmp(a_max, b_min, (size_t)length) >= 0)
                return 0;
            if (a->type == IPAddressOrRange_addressRange
                && ip_range_as_prefix(a_min, a_max, length) >= 0)
                return 0;
        }
        // The loop tests the form of the left entry of each pair, which leaves out the last one,
        // and in a list of one entry there are no pairs at all.
        const auto *last = static_cast<const IPAddressOrRange *>(TESSARN_sk_value(list, n - 1));
        if (last->type == IPAddressOrRange_addressRange) {
            if (!entry_bounds(last, a_min, a_max, length)
                || memcmp(a_min, a_max, (size_t)length) > 0
                || ip_range_as_prefix(a_min, a_max, length) >= 0)
                return 0;
        }
    }
    return 1;
}

// Sorts the list and merges adjacent entries in place. Overlaps and duplicates are an error, not
// merged. On failure the list may already be reordered and partly merged.
int IPAddressOrRanges_canonize(IPAddressOrRanges *aors, unsigned afi)
{
    unsigned char a_min[kMaxLength], a_max[kMaxLength];
    unsigned char b_min[kMaxLength], b_max[kMaxLength];
    const int length = length_from_afi(afi);
    // Set again here because a list not created by IPAddrBlocks_get_list may have no comparison
    // function, or another one.
    if (afi == IANA_AFI_IPV4)
        TESSARN_sk_set_cmp_func(aors, v4_cmp);
    else if (afi == IANA_AFI_IPV6)
        TESSARN_sk_set_cmp_func(aors, v6_cmp);
    if (length > 0)
        TESSARN_sk_sort(aors);

    for (int i = 0; i < TESSARN_sk_num(aors) - 1; i++) {
        auto *a = static_cast<IPAddressOrRange *>(TESSARN_sk_value(aors, i));
        auto *b = static_cast<IPAddressOrRange *>(TESSARN_sk_value(aors, i + 1));
        if (!entry_bounds(a, a_min, a_max, length) || !entry_bounds(b, b_min, b_max, length))
            return 0;
        if (memcmp(a_min, a_max, (size_t)length) > 0 || memcmp(b_min, b_max, (size_t)length) > 0)
            return 0;
        // After this test b_min is above a_max and so above zero, which the decrement below
        // depends on.
        if (memcmp(a_max, b_min, (size_t)length) >= 0)
            return 0;
        decrement(b_min, length);
        if (memcmp(a_max, b_min, (size_t)length) != 0)
            continue;
        IPAddressOrRange *merged = nullptr;
        if (!IPAddressOrRange_make_range(&merged, a_min, b_max, length))
            return 0;
        // The merged entry replaces a, and the slot of b is removed before both are freed, so the
        // stack never holds a freed pointer.
        TESSARN_sk_set(aors, i, merged);
        TESSARN_sk_delete(aors, i + 1);
        IPAddressOrRange_free(a);
        IPAddressOrRange_free(b);
        // Stays on the same index, so that the merged entry is compared with its new right
        // neighbour and a whole run collapses into one.
        i--;
    }
    const int n = TESSARN_sk_num(aors);
    if (n > 0) {
        const auto *last = static_cast<const IPAddressOrRange *>(TESSARN_sk_value(aors, n - 1));
        // A list of one entry skipped the loop, so an inverted range would otherwise pass. A lone
        // range that would fit a prefix is not rewritten here; IPAddrBlocks_is_canonical refuses
        // it.
        if (last->type == IPAddressOrRange_addressRange
            && (!entry_bounds(last, a_min, a_max, length)
                || memcmp(a_min, a_max, (size_t)length) > 0))
            return 0;
    }
    return 1;
}

// Puts each list in order first and then the families. Families with equal keys are not joined;
// the final check makes the call fail for them.
int IPAddrBlocks_canonize(IPAddrBlocks *addr)
{
    for (int i = 0; i < TESSARN_sk_num(addr); i++) {
        auto *f = static_cast<IPAddressFamily *>(TESSARN_sk_value(addr, i));
        if (!key_ok(f))
            return 0;
        if (lists_of(f)
            && !IPAddressOrRanges_canonize(f->ipAddressChoice->u.addressesOrRanges,
                                           X509v3_addr_get_afi(f)))
            return 0;
    }
    TESSARN_sk_set_cmp_func(addr, family_cmp);
    TESSARN_sk_sort(addr);
    return IPAddrBlocks_is_canonical(addr);
}

// Returns a new block list owned by the caller, or NULL after freeing everything built so far.
// Sorting waits until all lines are added, so their order in the configuration does not matter.
void *v2i_IPAddrBlocks(const X509V3_EXT_METHOD *, void *, TESSARN_STACK *values)
{
    IPAddrBlocks *addr = TESSARN_sk_new(family_cmp);
    if (addr == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB);
        return nullptr;
    }
    for (int i = 0; i < TESSARN_sk_num(values); i++) {
        if (!add_value(addr, static_cast<const CONF_VALUE *>(TESSARN_sk_value(values, i)))) {
            IPAddrBlocks_free(addr);
            return nullptr;
        }
    }
    if (!IPAddrBlocks_canonize(addr)) {
        IPAddrBlocks_free(addr);
        return nullptr;
    }
    return addr;
}

int IPAddrBlocks_print(const X509V3_EXT_METHOD *, void *ext, BIO *out, int indent)
{
    const auto *addr = static_cast<const IPAddrBlocks *>(ext);
    for (int i = 0; i < TESSARN_sk_num(addr); i++) {
        const auto *f = static_cast<const IPAddressFamily *>(TESSARN_sk_value(addr, i));
        const unsigned afi = X509v3_addr_get_afi(f);
        switch (afi) {
        case IANA_AFI_IPV4:
            BIO_printf(out, "%*sIPv4", indent, "");
            break;
        case IANA_AFI_IPV6:
            BIO_printf(out, "%*sIPv6", indent, "");
            break;
        default:
            BIO_printf(out, "%*sUnknown AFI %u", indent, "", afi);
            break;
        }
        // A third key byte is the SAFI; a plain two-byte key prints no suffix.
        if (f->addressFamily != nullptr && f->addressFamily->length > 2) {
            const unsigned safi = f->addressFamily->data[2];
            const char *name = safi_name(safi);
            if (name != nullptr)
                BIO_puts(out, name);
            else
                BIO_printf(out, " (Unknown SAFI %u)", safi);
        }
        if (f->ipAddressChoice == nullptr)
            return 0;
        switch (f->ipAddressChoice->type) {
        case IPAddressChoice_inherit:
            BIO_puts(out, ": inherit\n");
            break;
        case IPAddressChoice_addressesOrRanges:
            BIO_puts(out, ":\n");
            if (!print_list(out, f->ipAddressChoice->u.addressesOrRanges, indent + 2, afi))
                return 0;
            break;
        default:
            return 0;
        }
    }
    return 1;
}

}  // extern "C"

// Registers the builder and the printer for the extension, with the ASN.1 item describing its
// value; the remaining callbacks are left null.
const X509V3_EXT_METHOD tsrn_v3_addr = {
    NID_sbgp_ipAddrBlock, 0, IPAddrBlocks_it, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, v2i_IPAddrBlocks, IPAddrBlocks_print, nullptr, nullptr};
