// The pieces of the IP address blocks that the records and the path
// validation (v3_addr.cc, v3_addr_validate.cc) share.
#ifndef TESSARN_CRYPTO_X509_V3_ADDR_LOCAL_H
#define TESSARN_CRYPTO_X509_V3_ADDR_LOCAL_H

#include <string.h>

#include <tessarn/x509v3.h>

namespace tsrn_addr_blocks {

// Reduces address families and their entries to values that can be compared byte by byte. An AFI
// gives the address length, an entry expands to its first and last address at that length, and
// family lists get a sort order. key_ok covers what family_cmp and the AFI look-up read, while
// lists_of tells explicit lists from inheritance. kMaxLength is the IPv6 length.
constexpr int kMaxLength = 16;

inline int length_from_afi(unsigned afi)
{
    switch (afi) {
    case IANA_AFI_IPV4:
        return 4;
    case IANA_AFI_IPV6:
        return 16;
    default:
        return 0;
    }
}

// RFC 3779 allows a two-byte AFI, optionally followed by a one-byte SAFI.
inline bool key_ok(const IPAddressFamily *f)
{
    return f != nullptr && f->addressFamily != nullptr && f->addressFamily->data != nullptr &&
           (f->addressFamily->length == 2 || f->addressFamily->length == 3);
}

// The expanded minimum and maximum of an entry.
inline bool entry_bounds(const IPAddressOrRange *aor, unsigned char *min, unsigned char *max,
                         int length)
{
    if (aor == nullptr)
        return false;
    switch (aor->type) {
    case IPAddressOrRange_addressPrefix:
        return ip_address_expand(min, aor->u.addressPrefix, length, 0x00) &&
               ip_address_expand(max, aor->u.addressPrefix, length, 0xFF);
    case IPAddressOrRange_addressRange:
        return aor->u.addressRange != nullptr &&
               ip_address_expand(min, aor->u.addressRange->min, length, 0x00) &&
               ip_address_expand(max, aor->u.addressRange->max, length, 0xFF);
    default:
        return false;
    }
}

inline int family_cmp(const void *pa, const void *pb)
{
    const auto *a = (*static_cast<const IPAddressFamily *const *>(pa))->addressFamily;
    const auto *b = (*static_cast<const IPAddressFamily *const *>(pb))->addressFamily;
    const int len = a->length < b->length ? a->length : b->length;
    const int r = len > 0 ? memcmp(a->data, b->data, (size_t)len) : 0;
    // With equal leading bytes the shorter key sorts first.
    return r != 0 ? r : a->length - b->length;
}

inline bool lists_of(const IPAddressFamily *f)
{
    return f->ipAddressChoice != nullptr &&
           f->ipAddressChoice->type == IPAddressChoice_addressesOrRanges;
}

}  // namespace tsrn_addr_blocks

#endif
