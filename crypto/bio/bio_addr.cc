// Socket addresses, their text forms, host:service splitting and name
// resolution.
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "internal/bio.h"
#include "internal/sockets.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

// Addresses are held in BIO_ADDR, whose family field decides which socket structure is in use and
// how many bytes count. Constructors and copies clear the target before filling it, and reject
// families that family_size or their own switch does not know. Text forms are produced by
// addr_strings, which the hostname and service getters share and whose results the caller owns.
// For name resolution, BIO_parse_hostserv splits a combined string, BIO_lookup_ex turns the parts
// into a list, and the BIO_ADDRINFO accessors walk it until BIO_ADDRINFO_free releases it.
static_assert(offsetof(struct sockaddr_in, sin_port) == 2, "port at offset 2");
static_assert(offsetof(struct sockaddr_in, sin_addr) == 4, "IPv4 address at offset 4");
static_assert(sizeof(struct sockaddr_in) == 16, "IPv4 socket address is 16 bytes");
static_assert(offsetof(struct sockaddr_in6, sin6_addr) == 8, "IPv6 address at offset 8");
static_assert(offsetof(struct sockaddr_in6, sin6_scope_id) == 24, "scope id at offset 24");
static_assert(sizeof(struct sockaddr_in6) == 28, "IPv6 socket address is 28 bytes");

namespace {

// Bytes an address of this family occupies; 0 for an unknown family.
size_t family_size(int family)
{
    switch (family) {
    case AF_INET:
        return sizeof(struct sockaddr_in);
    case AF_INET6:
        return sizeof(struct sockaddr_in6);
    case AF_UNIX:
        return sizeof(struct sockaddr_un);
    default:
        return 0;
    }
}

// Numeric or resolved host and service text of an address.
int addr_strings(const BIO_ADDR *ap, int numeric, char **hostname, char **service)
{
    // Socket setup must have succeeded before the resolver is called.
    if (BIO_sock_init() != 1)
        return 0;

    if (ap->sa.sa_family == AF_UNIX) {
        // A local socket has a path and no service.
        char *h = hostname != nullptr ? TSRN_strdup(ap->s_un.sun_path) : nullptr;
        char *s = service != nullptr ? TSRN_strdup("") : nullptr;
        // Both copies are checked before either output is set, so a half-finished pair is never
        // handed out.
        if ((hostname != nullptr && h == nullptr) || (service != nullptr && s == nullptr)) {
            TSRN_free(h);
            TSRN_free(s);
            return 0;
        }
        if (hostname != nullptr)
            *hostname = h;
        if (service != nullptr)
            *service = s;
        return 1;
    }

    // Starting with empty strings makes the later test of serv[0] meaningful even if the resolver
    // writes no service.
    char host[1025] = "";
    char serv[32] = "";
    int ret = tsrn_sock_getnameinfo(ap, BIO_ADDR_sockaddr_size(ap), host, sizeof(host), serv,
                                    sizeof(serv), numeric);
    if (ret != 0) {
        ERR_raise_data(ERR_LIB_BIO, ERR_R_SYS_LIB, "%s", tsrn_sock_resolver_error_text(ret));
        return 0;
    }
    // Some resolvers leave the service empty for ports they cannot name.
    if (serv[0] == '\0')
        snprintf(serv, sizeof(serv), "%d", ntohs(BIO_ADDR_rawport(ap)));

    char *h = hostname != nullptr ? TSRN_strdup(host) : nullptr;
    char *s = service != nullptr ? TSRN_strdup(serv) : nullptr;
    // Either copy may be the one that failed; the other is released and the requested outputs
    // become NULL.
    if ((hostname != nullptr && h == nullptr) || (service != nullptr && s == nullptr)) {
        TSRN_free(h);
        TSRN_free(s);
        if (hostname != nullptr)
            *hostname = nullptr;
        if (service != nullptr)
            *service = nullptr;
        return 0;
    }
    if (hostname != nullptr)
        *hostname = h;
    if (service != nullptr)
        *service = s;
    return 1;
}

// Stores a copy of [p, p+n) in *out, or NULL for an empty part or "*".
int store_part(const char *p, size_t n, char **out)
{
    // Success with a NULL result means "not specified", so the caller must look at the return
    // value to tell it from a failed allocation.
    if (n == 0 || (n == 1 && p[0] == '*')) {
        *out = nullptr;
        return 1;
    }
    char *c = static_cast<char *>(TSRN_malloc(n + 1));
    if (c == nullptr)
        return 0;
    memcpy(c, p, n);
    c[n] = '\0';
    *out = c;
    return 1;
}

}  // namespace

extern "C" {

// Zeroed memory is an address of family AF_UNSPEC, which BIO_ADDR_copy accepts as an empty
// address.
BIO_ADDR *BIO_ADDR_new(void)
{
    return static_cast<BIO_ADDR *>(TSRN_zalloc(sizeof(BIO_ADDR)));
}

void BIO_ADDR_free(BIO_ADDR *ap)
{
    TSRN_free(ap);
}

void BIO_ADDR_clear(BIO_ADDR *ap)
{
    if (ap != nullptr)
        memset(ap, 0, sizeof(*ap));
}

int BIO_ADDR_copy(BIO_ADDR *dst, const BIO_ADDR *src)
{
    if (dst == nullptr || src == nullptr)
        return 0;
    // Clearing first means that bytes beyond the family's size are zero, and that an unknown
    // family leaves dst empty when 0 is returned.
    memset(dst, 0, sizeof(*dst));
    if (src->sa.sa_family == AF_UNSPEC)
        return 1;
    size_t n = family_size(src->sa.sa_family);
    if (n == 0)
        return 0;
    memcpy(dst, src, n);
    return 1;
}

BIO_ADDR *BIO_ADDR_dup(const BIO_ADDR *ap)
{
    if (ap == nullptr)
        return nullptr;
    BIO_ADDR *r = BIO_ADDR_new();
    // Copying fails for an unknown family, and the new object is then released, so the caller gets
    // a full copy or NULL.
    if (r != nullptr && !BIO_ADDR_copy(r, ap)) {
        BIO_ADDR_free(r);
        r = nullptr;
    }
    return r;
}

int BIO_ADDR_make(BIO_ADDR *ap, const struct sockaddr *sa)
{
    if (ap == nullptr || sa == nullptr)
        return 0;
    memset(ap, 0, sizeof(*ap));
    // The size comes from the family alone, so sa must really point to a complete structure of
    // that family.
    size_t n = family_size(sa->sa_family);
    if (n == 0)
        return 0;
    memcpy(ap, sa, n);
    return 1;
}

// Builds an address from raw bytes, whose length must match exactly for IPv4 (4) and IPv6 (16).
// The port is stored as given and must already be in network byte order; AF_UNIX ignores it. A
// rejected call leaves ap untouched.
int BIO_ADDR_rawmake(BIO_ADDR *ap, int family, const void *where, size_t wherelen,
                     unsigned short port)
{
    if (ap == nullptr || where == nullptr)
        return 0;
    switch (family) {
    case AF_INET:
        if (wherelen != sizeof(struct in_addr))
            return 0;
        memset(ap, 0, sizeof(*ap));
        ap->s_in.sin_family = AF_INET;
        ap->s_in.sin_port = port;
        memcpy(&ap->s_in.sin_addr, where, wherelen);
        return 1;
    case AF_INET6:
        if (wherelen != sizeof(struct in6_addr))
            return 0;
        memset(ap, 0, sizeof(*ap));
        ap->s_in6.sin6_family = AF_INET6;
        ap->s_in6.sin6_port = port;
        memcpy(&ap->s_in6.sin6_addr, where, wherelen);
        return 1;
    case AF_UNIX:
        // The path and its terminating NUL must fit.
        if (wherelen + 1 > sizeof(ap->s_un.sun_path))
            return 0;
        // Zeroing also supplies the NUL after the path, since only wherelen bytes are copied.
        memset(ap, 0, sizeof(*ap));
        ap->s_un.sun_family = AF_UNIX;
        memcpy(ap->s_un.sun_path, where, wherelen);
        return 1;
    default:
        return 0;
    }
}

int BIO_ADDR_family(const BIO_ADDR *ap)
{
    return ap->sa.sa_family;
}

// Either output may be NULL, so a caller can ask for the length first and then call again with a
// large enough p. No terminating NUL is written for a path.
int BIO_ADDR_rawaddress(const BIO_ADDR *ap, void *p, size_t *l)
{
    const void *src;
    size_t len;
    switch (ap->sa.sa_family) {
    case AF_INET:
        src = &ap->s_in.sin_addr;
        len = sizeof(ap->s_in.sin_addr);
        break;
    case AF_INET6:
        src = &ap->s_in6.sin6_addr;
        len = sizeof(ap->s_in6.sin6_addr);
        break;
    case AF_UNIX:
        src = ap->s_un.sun_path;
        // The scan is limited to the array, so a path that fills it without a NUL is still
        // measured correctly.
        len = strnlen(ap->s_un.sun_path, sizeof(ap->s_un.sun_path));
        break;
    default:
        return 0;
    }
    if (p != nullptr)
        memcpy(p, src, len);
    if (l != nullptr)
        *l = len;
    return 1;
}

// The value is in network byte order; apply ntohs before showing it. Families without a port give
// 0.
unsigned short BIO_ADDR_rawport(const BIO_ADDR *ap)
{
    if (ap->sa.sa_family == AF_INET)
        return ap->s_in.sin_port;
    if (ap->sa.sa_family == AF_INET6)
        return ap->s_in6.sin6_port;
    return 0;
}

// The caller owns the returned string and must free it. NULL covers both a failed lookup and a
// failed allocation.
char *BIO_ADDR_hostname_string(const BIO_ADDR *ap, int numeric)
{
    char *h = nullptr;
    return addr_strings(ap, numeric, &h, nullptr) ? h : nullptr;
}

char *BIO_ADDR_service_string(const BIO_ADDR *ap, int numeric)
{
    char *s = nullptr;
    return addr_strings(ap, numeric, nullptr, &s) ? s : nullptr;
}

char *BIO_ADDR_path_string(const BIO_ADDR *ap)
{
    if (ap->sa.sa_family != AF_UNIX)
        return nullptr;
    return TSRN_strdup(ap->s_un.sun_path);
}

const struct sockaddr *BIO_ADDR_sockaddr(const BIO_ADDR *ap)
{
    return &ap->sa;
}

size_t BIO_ADDR_sockaddr_size(const BIO_ADDR *ap)
{
    if (ap->sa.sa_family == AF_INET)
        return sizeof(struct sockaddr_in);
    if (ap->sa.sa_family == AF_UNIX)
        return sizeof(struct sockaddr_un);
    // Every other family, including an unset one, gets the IPv6 size of 28 bytes.
    return sizeof(struct sockaddr_in6);
}

const BIO_ADDRINFO *BIO_ADDRINFO_next(const BIO_ADDRINFO *bai)
{
    return bai != nullptr ? bai->ai_next : nullptr;
}

int BIO_ADDRINFO_family(const BIO_ADDRINFO *bai)
{
    return bai != nullptr ? bai->ai_family : 0;
}

int BIO_ADDRINFO_socktype(const BIO_ADDRINFO *bai)
{
    return bai != nullptr ? bai->ai_socktype : 0;
}

int BIO_ADDRINFO_protocol(const BIO_ADDRINFO *bai)
{
    if (bai == nullptr)
        return 0;
    // A protocol in the entry wins; otherwise it is derived from the socket type, so a stream
    // entry with 0 yields TCP.
    if (bai->ai_protocol != 0)
        return bai->ai_protocol;
    switch (bai->ai_socktype) {
    case SOCK_STREAM:
        return IPPROTO_TCP;
    case SOCK_DGRAM:
        return IPPROTO_UDP;
    default:
        return 0;
    }
}

const BIO_ADDR *BIO_ADDRINFO_address(const BIO_ADDRINFO *bai)
{
    // The result points into the list and ends with it. Use BIO_ADDR_dup for an address that must
    // outlive BIO_ADDRINFO_free; it copies just the bytes that the family needs.
    return bai != nullptr ? reinterpret_cast<const BIO_ADDR *>(bai->ai_addr) : nullptr;
}

void BIO_ADDRINFO_free(BIO_ADDRINFO *bai)
{
    if (bai != nullptr)
        tsrn_sock_freeaddrinfo(bai);
}

// Accepts "host:service", "[host]:service", "[host]" or a single part that hostserv_prio assigns.
// An absent part leaves its output untouched, whereas an empty one or "*" sets it to NULL: "[::1]"
// does not write *service, but "[::1]:" clears it.
int BIO_parse_hostserv(const char *hostserv, char **host, char **service, int hostserv_prio)
{
    if (hostserv == nullptr) {
        ERR_raise(ERR_LIB_BIO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const char *h = nullptr, *p = nullptr;
    size_t hl = 0, pl = 0;

    if (*hostserv == '[') {
        const char *close = strchr(hostserv, ']');
        if (close == nullptr)
            goto malformed;
        // Brackets let the host contain colons. For "[::1]:443" the host is the 3 bytes "::1" and
        // the service starts two bytes past the bracket.
        h = hostserv + 1;
        hl = (size_t)(close - h);
        if (close[1] == '\0') {
            // No service part.
        } else if (close[1] == ':') {
            p = close + 2;
            pl = strlen(p);
        } else {
            goto malformed;
        }
    } else {
        const char *first = strchr(hostserv, ':');
        const char *last = strrchr(hostserv, ':');
        // Differing first and last colons mean at least two, as in a bare "::1", where host and
        // service cannot be told apart.
        if (first != last) {
            ERR_raise(ERR_LIB_BIO, BIO_R_AMBIGUOUS_HOST_OR_SERVICE);
            return 0;
        }
        if (first != nullptr) {
            h = hostserv;
            // For "localhost:80" this gives 9 host bytes, and the service is "80".
            hl = (size_t)(first - hostserv);
            p = first + 1;
            pl = strlen(p);
        } else if (hostserv_prio == BIO_PARSE_PRIO_HOST) {
            h = hostserv;
            hl = strlen(h);
        } else {
            p = hostserv;
            pl = strlen(p);
        }
    }

    // Only the bracketed form can get here with another colon, as in "[::1]:80:90"; the other
    // branch allows just one.
    if (p != nullptr && memchr(p, ':', pl) != nullptr)
        goto malformed;

    if (h != nullptr && host != nullptr && !store_part(h, hl, host))
        return 0;
    if (p != nullptr && service != nullptr && !store_part(p, pl, service)) {
        // The host copy was already handed out, so it is taken back to leave the caller nothing to
        // free after a failure.
        if (h != nullptr && host != nullptr) {
            TSRN_free(*host);
            *host = nullptr;
        }
        return 0;
    }
    return 1;

malformed:
    ERR_raise(ERR_LIB_BIO, BIO_R_MALFORMED_HOST_OR_SERVICE);
    return 0;
}

int BIO_lookup(const char *host, const char *service, int lookup_type, int family, int socktype,
               BIO_ADDRINFO **res)
{
    // Protocol 0 leaves the choice to the resolver.
    return BIO_lookup_ex(host, service, lookup_type, family, socktype, 0, res);
}

int BIO_lookup_ex(const char *host, const char *service, int lookup_type, int family,
                  int socktype, int protocol, BIO_ADDRINFO **res)
{
    if (family != AF_UNSPEC && family != AF_INET && family != AF_INET6) {
        ERR_raise(ERR_LIB_BIO, BIO_R_UNSUPPORTED_PROTOCOL_FAMILY);
        return 0;
    }
    if (BIO_sock_init() != 1)
        return 0;

    int flags = 0;
    // Limits results to address families configured on this machine. It is set only if the caller
    // named a host and left the family open.
    if (host != nullptr && family == AF_UNSPEC)
        flags |= AI_ADDRCONFIG;
    // Asks for addresses fit for binding; without a host that means the wildcard address.
    if (lookup_type == BIO_LOOKUP_SERVER)
        flags |= AI_PASSIVE;

    int first_error = 0;
    // Runs at most twice, because the retry clears the flag it depends on. Running out of memory
    // is not retried.
    for (;;) {
        int r = tsrn_sock_getaddrinfo(host, service, flags, family, socktype, protocol, res);
        if (r == 0)
            return 1;
        if (r != EAI_MEMORY && (flags & AI_ADDRCONFIG) != 0) {
            // Without a configured address of some family the resolver may
            // refuse even literal addresses: try once more, numerically.
            first_error = r;
            flags &= ~AI_ADDRCONFIG;
            flags |= AI_NUMERICHOST;
            continue;
        }
        // EAI_SYSTEM leaves the cause in the system error, which is recorded first. After a retry
        // this branch is skipped in favour of the first failure.
        if (r == EAI_SYSTEM && first_error == 0) {
            ERR_raise_data(ERR_LIB_SYS, tsrn_sock_error(), "calling getaddrinfo()");
            ERR_raise(ERR_LIB_BIO, ERR_R_SYS_LIB);
            return 0;
        }
        ERR_raise_data(ERR_LIB_BIO, ERR_R_SYS_LIB, "%s",
                       tsrn_sock_resolver_error_text(first_error != 0 ? first_error : r));
        return 0;
    }
}

}  // extern "C"
