// URL splitting: scheme://user@host:port/path?query#fragment, every part
// optional. Only the port and the character after the authority are checked.
#include <ctype.h>
#include <string.h>

#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/httperr.h"

namespace {

// Splits a URL into separately allocated strings by first marking each part as a pointer and
// length into the input, then copying. TSRN_parse_url walks from left to right through scheme,
// authority, port and the rest, and each step starts where the previous one ended. Allocation
// starts only after all syntax checks have passed. A caller may pass null for outputs it does not
// want, and on failure the outputs it did pass are null or zero.
struct span {
    const char *p;
    size_t n;
};

span make_span(const char *from, const char *to)
{
    return span{from, (size_t)(to - from)};
}

// Reads the port number as an unsigned decimal, as "%u" would. Returns
// false when no digits are there or the value is above 65535.
bool read_port(const char *text, int *out)
{
    const char *p = text;
    while (isspace((unsigned char)*p))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // Without this check, text with no digits would pass as port 0.
    if (!isdigit((unsigned char)*p))
        return false;
    unsigned long v = 0;
    for (; isdigit((unsigned char)*p); p++) {
        v = v * 10 + (unsigned long)(*p - '0');
        // Checking after each digit keeps v small: it is at most 65535 before a step, so at most
        // 655359 after it, and cannot overflow however long the text is.
        if (v > 65535)
            return false;
    }
    // "-0" is accepted as 0; other negative numbers are refused.
    if (negative && v != 0)
        return false;
    *out = (int)v;
    return true;
}

bool copy_part(char **dst, span s)
{
    // An output nobody asked for counts as copied.
    if (dst == nullptr)
        return true;
    *dst = TSRN_strndup(s.p, s.n);
    return *dst != nullptr;
}

}  // namespace

extern "C" int TSRN_parse_url(const char *url, char **pscheme, char **puser, char **phost,
                              char **pport, int *pport_num, char **ppath, char **pquery,
                              char **pfrag)
{
    char **outs[] = {pscheme, puser, phost, pport, ppath, pquery, pfrag};
    // Cleared before any check, so early returns leave no stale pointers and the cleanup at the
    // end can free every slot, filled or not.
    for (char **o : outs)
        if (o != nullptr)
            *o = nullptr;
    if (pport_num != nullptr)
        *pport_num = 0;

    if (url == nullptr) {
        ERR_raise(ERR_LIB_HTTP, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }

    // Scheme: letters, digits and "+-." after a letter, followed by "://".
    const char *p = url;
    span scheme = {url, 0};
    if (isalpha((unsigned char)*p)) {
        const char *q = p + 1;
        // The test for the terminator is needed because strchr also finds the '\0' that ends its
        // set, which would let the scan run past the end.
        while (*q != '\0' && (isalnum((unsigned char)*q) || strchr("+-.", *q) != nullptr))
            q++;
        // Without "://" the scanned text is not a scheme and p stays put: in "localhost:80" the
        // word is read again as the host.
        if (strncmp(q, "://", 3) == 0) {
            scheme = make_span(url, q);
            p = q + 3;
        }
    }

    // Authority: [user@]host[:port], up to the first of "/?#".
    const char *auth_end = p + strcspn(p, "/?#");
    span user = {p, 0};
    const char *host_start = p;
    // The search stops at auth_end, so an '@' in the path or query is not taken for a user part.
    const char *at = static_cast<const char *>(memchr(p, '@', (size_t)(auth_end - p)));
    if (at != nullptr) {
        user = make_span(p, at);
        host_start = at + 1;
    }

    const char *host_end;
    // A bracketed host may contain colons, so its end is the ']' and not the first ':'.
    // "[::1]:443" gives host "[::1]", brackets included, and port "443".
    if (*host_start == '[') {
        const char *close = static_cast<const char *>(
            memchr(host_start, ']', (size_t)(auth_end - host_start)));
        if (close == nullptr) {
            ERR_raise(ERR_LIB_HTTP, HTTP_R_ERROR_PARSING_URL);
            return 0;
        }
        host_end = close + 1;
    } else {
        host_end = host_start + strcspn(host_start, ":/?#");
    }
    span host = make_span(host_start, host_end);

    const bool has_port = *host_end == ':';
    // With no port given, the text "0" stands in, so the outputs are "0" and 0.
    const char *port_text = has_port ? host_end + 1 : "0";
    int port_num = 0;
    if (!read_port(port_text, &port_num)) {
        ERR_raise_data(ERR_LIB_HTTP, HTTP_R_INVALID_PORT_NUMBER, "%s", port_text);
        return 0;
    }
    // Counts digits only. For "+80" read_port succeeds but this span is empty, so the check below
    // meets the '+' and rejects the URL.
    span port = {port_text, strspn(port_text, "0123456789")};

    // What follows the authority must start a path, a query or a fragment.
    p = has_port ? port_text + port.n : host_end;
    if (*p != '\0' && strchr("/?#", *p) == nullptr) {
        ERR_raise(ERR_LIB_HTTP, HTTP_R_INVALID_URL_PATH);
        ERR_raise(ERR_LIB_HTTP, HTTP_R_ERROR_PARSING_URL);
        return 0;
    }

    const char *end = p + strlen(p);
    const char *path_end = end;
    const char *query_start = end, *query_end = end;
    const char *frag_start = end;
    const char *qmark = strchr(p, '?');
    // If the caller does not ask for the query, it is left in the path: "/a?b" then yields the
    // path "/a?b".
    const bool cut_at_query = pquery != nullptr && qmark != nullptr;
    if (cut_at_query) {
        path_end = qmark;
        query_start = qmark + 1;
    }
    const char *hash = strchr(qmark != nullptr ? qmark : p, '#');
    if (hash != nullptr) {
        query_end = hash;
        frag_start = hash + 1;
        if (!cut_at_query)
            path_end = hash;
    }
    // With no query, query_start is still at the end of the text while query_end has moved back to
    // the '#'. For "/a#f" these are offsets 4 and 2, and the length would wrap around without this
    // step.
    if (query_end < query_start)
        query_end = query_start;
    span path = make_span(p, path_end);

    bool ok = copy_part(pscheme, scheme) && copy_part(phost, host) && copy_part(pport, port)
              && copy_part(puser, user) && copy_part(pquery, make_span(query_start, query_end))
              && copy_part(pfrag, make_span(frag_start, end));
    if (ok) {
        if (pport_num != nullptr)
            *pport_num = port_num;
        if (ppath != nullptr) {
            // A path output begins with '/' in either branch. An empty path becomes "/", and the
            // two extra bytes below hold the added slash and the terminator.
            if (path.n > 0 && path.p[0] == '/') {
                ok = copy_part(ppath, path);
            } else {
                *ppath = static_cast<char *>(TSRN_malloc(path.n + 2));
                if ((ok = *ppath != nullptr)) {
                    (*ppath)[0] = '/';
                    memcpy(*ppath + 1, path.p, path.n);
                    (*ppath)[path.n + 1] = '\0';
                }
            }
        }
    }
    // Parts copied before the failure are released, so the caller never has to clean up a partial
    // result.
    if (!ok) {
        for (char **o : outs) {
            if (o != nullptr) {
                TSRN_free(*o);
                *o = nullptr;
            }
        }
        if (pport_num != nullptr)
            *pport_num = 0;
        return 0;
    }
    return 1;
}
