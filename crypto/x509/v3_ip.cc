/* IPv4 and IPv6 addresses between their text forms and network-order
 * bytes, with and without a mask. The parsers record no errors. */
#include <stdio.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/conf.h>
#include <tessarn/crypto.h>
#include <tessarn/str.h>
#include <tessarn/x509v3.h>

#include "internal/ctype.h"

namespace {

/* One octet: 1 to 3 digits without a leading zero, at most 255, followed by
 * '.' or the end. Returns the character after the digits or null. */
const char *ipv4_octet_from_text(const char *p, unsigned char *out)
{
    if (!tsrn_ascii_isdigit((unsigned char)*p))
        return nullptr;
    if (p[0] == '0' && tsrn_ascii_isdigit((unsigned char)p[1]))
        return nullptr;
    unsigned v = 0;
    int n = 0;
    for (; tsrn_ascii_isdigit((unsigned char)*p); p++) {
        if (++n > 3)
            return nullptr;
        v = v * 10 + (unsigned)(*p - '0');
    }
    if (v > 255 || (*p != '.' && *p != '\0'))
        return nullptr;
    *out = (unsigned char)v;
    return p;
}

/* Exactly four octets over [text, end of string]. */
int ipv4_from_text(unsigned char out[4], const char *text)
{
    const char *p = text;
    for (int i = 0; i < 4; i++) {
        p = ipv4_octet_from_text(p, &out[i]);
        if (p == nullptr)
            return 0;
        if (i < 3) {
            if (*p != '.')
                return 0;
            p++;
        }
    }
    return *p == '\0';
}

struct Ipv6State {
    unsigned char bytes[16];
    int written;
    int gap_pos;   /* bytes written before the empty element, or -1 */
    int gap_count; /* empty elements seen */
};

int ipv6_group_from_text(const char *elem, int len, void *usr)
{
    auto *s = static_cast<Ipv6State *>(usr);
    if (s->written == 16)
        return 0;
    if (len == 0) {
        if (s->gap_pos == -1)
            s->gap_pos = s->written;
        else if (s->gap_pos != s->written)
            return 0;
        s->gap_count++;
        return 1;
    }
    if (len > 4) {
        /* A dotted IPv4 tail: must be the last element (it is when it reaches
         * the end of the string) and leave room for its four bytes. */
        if (s->written > 12 || elem[len] != '\0')
            return 0;
        if (!ipv4_from_text(s->bytes + s->written, elem))
            return 0;
        s->written += 4;
        return 1;
    }
    unsigned v = 0;
    for (int i = 0; i < len; i++) {
        int d = TESSARN_hexdigit_value(elem[i]);
        if (d < 0)
            return 0;
        v = (v << 4) | (unsigned)d;
    }
    s->bytes[s->written++] = (unsigned char)(v >> 8);
    s->bytes[s->written++] = (unsigned char)v;
    return 1;
}

int ipv6_from_text(unsigned char out[16], const char *text)
{
    Ipv6State s{};
    s.gap_pos = -1;
    if (!CONF_parse_list(text, ':', 0, ipv6_group_from_text, &s))
        return 0;
    if (s.gap_pos == -1) {
        if (s.written != 16)
            return 0;
        memcpy(out, s.bytes, 16);
        return 1;
    }
    if (s.written == 16 || s.gap_count > 3)
        return 0;
    if (s.gap_count == 3 && s.written != 0)
        return 0;
    if (s.gap_count == 2 && s.gap_pos != 0 && s.gap_pos != s.written)
        return 0;
    if (s.gap_count == 1 && (s.gap_pos == 0 || s.gap_pos == s.written))
        return 0;
    const int zeros = 16 - s.written;
    memcpy(out, s.bytes, (size_t)s.gap_pos);
    memset(out + s.gap_pos, 0, (size_t)zeros);
    memcpy(out + s.gap_pos + zeros, s.bytes + s.gap_pos, (size_t)(s.written - s.gap_pos));
    return 1;
}

/* 4, 16, or 0 when the text is no address. */
int ip_bytes_from_text(unsigned char out[16], const char *text)
{
    if (strchr(text, ':') == nullptr)
        return ipv4_from_text(out, text) ? 4 : 0;
    return ipv6_from_text(out, text) ? 16 : 0;
}

ASN1_OCTET_STRING *octets(const unsigned char *p, size_t n)
{
    ASN1_OCTET_STRING *ret = ASN1_OCTET_STRING_new();
    if (ret != nullptr && !ASN1_STRING_set1_data(ret, p, n)) {
        ASN1_STRING_free(ret);
        return nullptr;
    }
    return ret;
}

}  // namespace

extern "C" {

ASN1_OCTET_STRING *X509V3_parse_ip_address(const char *text)
{
    unsigned char ip[16];
    if (text == nullptr)
        return nullptr;
    const int n = ip_bytes_from_text(ip, text);
    return n == 0 ? nullptr : octets(ip, (size_t)n);
}

ASN1_OCTET_STRING *X509V3_parse_ip_address_mask(const char *text)
{
    if (text == nullptr)
        return nullptr;
    const char *slash = strchr(text, '/');
    if (slash == nullptr)
        return nullptr;
    char *addr = TSRN_strndup(text, (size_t)(slash - text));
    if (addr == nullptr)
        return nullptr;
    unsigned char both[32];
    const int n = ip_bytes_from_text(both, addr);
    TSRN_free(addr);
    if (n == 0)
        return nullptr;
    unsigned char mask[16];
    if (ip_bytes_from_text(mask, slash + 1) != n)
        return nullptr;
    memcpy(both + n, mask, (size_t)n);
    return octets(both, 2 * (size_t)n);
}

char *X509V3_ip_bytes_to_text(const unsigned char *bytes, int length)
{
    char buf[40];
    if (length == 4) {
        snprintf(buf, sizeof(buf), "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    } else if (length == 16) {
        char *p = buf;
        for (int i = 0; i < 16; i += 2) {
            const unsigned v = (unsigned)bytes[i] << 8 | bytes[i + 1];
            p += snprintf(p, (size_t)(buf + sizeof(buf) - p), i == 0 ? "%X" : ":%X", v);
        }
    } else {
        snprintf(buf, sizeof(buf), "<invalid length=%d>", length);
    }
    return TSRN_strdup(buf);
}

}  // extern "C"
