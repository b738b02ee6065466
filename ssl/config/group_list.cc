// The group-list grammar: '/'-separated tuples of ':'-separated names, each
// with the prefixes '*' (key share), '-' (remove) and '?' (ignore when
// unknown), the keywords DEFAULT and DEFAULT_SUITE_B, and the aliases of
// the GOST groups.
#include <cstring>

#include "config_local.h"
#include "tessarn/conf.h"
#include "tessarn/err.h"
#include "tessarn/str.h"

namespace {

// The DEFAULT expansion names 11 groups, so it fits in the first block of 32 without another
// reallocation.
constexpr size_t kGrow = 32;
// Compared with the final count once the whole text is parsed, so a key share that a later '-'
// takes out again does not count.
constexpr size_t kMaxKeyShares = 4;
constexpr size_t kMaxNameLen = 63;

struct Alias {
    const char *name;
    uint16_t id;
};
constexpr Alias kAliases[] = {
    {"GC256A", 0x22}, {"GC256B", 0x23}, {"GC256C", 0x24}, {"GC256D", 0x25},
    {"GC512A", 0x26}, {"GC512B", 0x27}, {"GC512C", 0x28},
};

// A keyword stands for a piece of list text that goes back through the same parser, so its
// expansion may use the prefixes and both separators.
struct Keyword {
    const char *name;
    const char *expansion;
};
constexpr Keyword kKeywords[] = {
    {"DEFAULT",
     "?*X25519MLKEM768:?SecP256r1MLKEM768:?curveSM2MLKEM768 / ?*X25519:?secp256r1 / "
     "?X448:?secp384r1:?secp521r1 / ?curveSM2 / ?ffdhe2048:?ffdhe3072"},
    {"DEFAULT_SUITE_B", "?secp256r1:?secp384r1"},
};

// Owns its buffer and frees it on destruction. A copy would free the same block twice, so pass it
// by reference.
template <typename T>
struct Growing {
    T *v = nullptr;
    size_t n = 0, cap = 0;
    bool reserve()
    {
        if (n < cap)
            return true;
        // The result goes to a separate pointer, so a failed call leaves v set and the destructor
        // can still release the old block.
        auto *grown = static_cast<T *>(TSRN_realloc(v, (cap + kGrow) * sizeof(T)));
        if (grown == nullptr)
            return false;
        v = grown;
        cap += kGrow;
        return true;
    }
    bool push(T x)
    {
        if (!reserve())
            return false;
        v[n++] = x;
        return true;
    }
    // Shifts the tail down and so keeps the order. The index i must be below n, or the length
    // passed to memmove wraps around.
    void erase(size_t i)
    {
        memmove(v + i, v + i + 1, (n - i - 1) * sizeof(T));
        n--;
    }
    ~Growing() { TSRN_free(v); }
};

// State shared by the callbacks. The tuple sizes add up to gid.n, because the supported groups lie
// in one flat list that the sizes cut into tuples; whatever adds or removes a group must change
// both.
struct Parse {
    SSL_CTX *ctx;
    Growing<uint16_t> gid;
    Growing<uint16_t> ks;
    Growing<size_t> tuples;  // the last entry is the open tuple
    int pending = 0;  // 1: a '*' name was skipped; -1: the tuple has a key share
    bool inner = false;  // inside a keyword expansion
    bool first = false;  // the expansion's first tuple is not started yet
    bool syntax_error = false;
};

int gid_cb(const char *elem, int len, void *arg);

// Closes the open tuple and opens the next one (an empty tuple stays open).
bool close_tuple(Parse *p)
{
    size_t &open = p->tuples.v[p->tuples.n - 1];
    // A skipped '*' name passes its key share to the first group left in its tuple. With
    // "?*foo:secp256r1:X25519" and foo unknown, pending is 1, open is 2, and secp256r1 gets the
    // key share.
    if (open != 0 && p->pending == 1) {
        const size_t start = p->gid.n - open;
        if (!p->ks.push(p->gid.v[start]))
            return false;
    }
    p->pending = 0;
    if (open == 0)
        return true;
    // This may move the array that open refers to, so open must not be used after it.
    return p->tuples.push(0);
}

// Handles one '/'-separated piece, at the top level or inside a keyword. An expansion's first
// tuple joins the tuple already open, and its last stays open for the names that follow: in
// "A:DEFAULT:B", A shares the first default tuple and B the last.
int tuple_cb(const char *elem, int len, void *arg)
{
    auto *p = static_cast<Parse *>(arg);
    if (len <= 0) {
        ERR_raise(ERR_LIB_SSL, SSL_R_UNSUPPORTED_CONFIG_VALUE);
        return 0;
    }
    if (p->inner && !p->first && !close_tuple(p))
        return 0;
    p->first = false;
    // elem points into a longer text, so the piece needs its own terminator before the inner
    // split.
    char *tuple = TSRN_strndup(elem, (size_t)len);
    if (tuple == nullptr)
        return 0;
    const int ok = CONF_parse_list(tuple, ':', 1, gid_cb, p);
    TSRN_free(tuple);
    if (ok <= 0)
        return 0;
    return p->inner ? 1 : close_tuple(p);
}

bool find_index(const Growing<uint16_t> &l, uint16_t id, size_t *idx)
{
    for (size_t i = 0; i < l.n; i++)
        if (l.v[i] == id) {
            *idx = i;
            return true;
        }
    return false;
}

// The tuple holding position pos of the supported list, and its start.
size_t tuple_of(const Parse *p, size_t pos, size_t *start)
{
    size_t s = 0;
    for (size_t t = 0; t < p->tuples.n; t++) {
        if (pos < s + p->tuples.v[t]) {
            *start = s;
            return t;
        }
        s += p->tuples.v[t];
    }
    *start = s;
    return p->tuples.n - 1;
}

// Removing a group that is not listed succeeds and changes nothing. Otherwise the group leaves the
// flat list, its tuple shrinks, and its key share is dropped or handed on.
bool remove_group(Parse *p, uint16_t id)
{
    size_t pos;
    if (!find_index(p->gid, id, &pos))
        return true;
    size_t start;
    const size_t t = tuple_of(p, pos, &start);
    const bool closed = t + 1 < p->tuples.n;
    p->gid.erase(pos);
    size_t &count = p->tuples.v[t];
    count--;
    size_t k;
    if (find_index(p->ks, id, &k)) {
        // Key shares follow the supported list's order.
        auto in_tuple = [&](uint16_t g) {
            for (size_t i = start; i < start + count; i++)
                if (p->gid.v[i] == g)
                    return true;
            return false;
        };
        // Thanks to the shared order, another key share of the same tuple can only be a direct
        // neighbour in ks.
        const bool before = k > 0 && in_tuple(p->ks.v[k - 1]);
        const bool after = k + 1 < p->ks.n && in_tuple(p->ks.v[k + 1]);
        // A closed tuple that loses its sole key share passes it to its first remaining group:
        // "*A:B / C:-A" ends with the groups B, C and a key share for B. In the open tuple the
        // entry is just dropped.
        if (closed && count > 0 && !before && !after)
            p->ks.v[k] = p->gid.v[start];
        else
            p->ks.erase(k);
    }
    // The open tuple is kept even when empty, since gid_cb counts new groups in the last entry.
    if (closed && count == 0)
        p->tuples.erase(t);
    return true;
}

// Compares names without regard to case, provider names before aliases. An alias whose group no
// provider supplied still gives null.
const TLS_GROUP_RECORD *lookup(const SSL_CTX *ctx, const char *name)
{
    for (size_t i = 0; i < ctx->group_list_len; i++) {
        const TLS_GROUP_RECORD *g = &ctx->group_list[i];
        if (TESSARN_ascii_casecmp(g->tlsname, name) == 0
            || TESSARN_ascii_casecmp(g->realname, name) == 0)
            return g;
    }
    for (const Alias &a : kAliases)
        if (TESSARN_ascii_casecmp(a.name, name) == 0)
            return tls1_find_group_by_id(ctx, a.id);
    return nullptr;
}

int expand_keyword(Parse *p, const Keyword &kw, bool keyshare)
{
    char buf[256];
    const char *text = kw.expansion;
    // The '*' of a keyword applies to the first name of its expansion: "*DEFAULT_SUITE_B" is
    // parsed as "*?secp256r1:?secp384r1".
    if (keyshare && text[0] != '*') {
        const size_t n = strlen(text);
        if (n + 2 > sizeof(buf))
            return 0;
        buf[0] = '*';
        memcpy(buf + 1, text, n + 1);
        text = buf;
    }
    // Restored after the nested parse, because the outer tuple_cb reads inner on return to decide
    // whether to close its tuple.
    const bool inner = p->inner, first = p->first;
    p->inner = true;
    p->first = true;
    const int ok = CONF_parse_list(text, '/', 1, tuple_cb, p);
    p->inner = inner;
    p->first = first;
    return ok > 0;
}

int gid_cb(const char *elem, int len, void *arg)
{
    auto *p = static_cast<Parse *>(arg);
    if (len <= 0) {
        ERR_raise(ERR_LIB_SSL, SSL_R_UNSUPPORTED_CONFIG_VALUE);
        return 0;
    }
    bool keyshare = false, remove = false, ignore_unknown = false;
    int i = 0;
    // Prefixes may come in any order, but each at most once. Syntax errors only set a flag here,
    // so that tls1_set_groups_list can report them with the full text.
    for (; i < len; i++) {
        bool *flag = elem[i] == '*' ? &keyshare : elem[i] == '-' ? &remove
                     : elem[i] == '?'                       ? &ignore_unknown
                                                            : nullptr;
        if (flag == nullptr)
            break;
        if (*flag) {
            p->syntax_error = true;
            return 0;
        }
        *flag = true;
    }
    const size_t namelen = (size_t)(len - i);
    if (namelen == 0 || namelen > kMaxNameLen) {
        p->syntax_error = true;
        return 0;
    }
    char name[kMaxNameLen + 1];
    memcpy(name, elem + i, namelen);
    name[namelen] = '\0';

    for (const Keyword &kw : kKeywords) {
        if (TESSARN_ascii_casecmp(kw.name, name) != 0)
            continue;
        if (ignore_unknown || remove) {
            p->syntax_error = true;
            return 0;
        }
        return expand_keyword(p, kw, keyshare);
    }

    const TLS_GROUP_RECORD *g = lookup(p->ctx, name);
    if (g == nullptr) {
        // Remembers the skipped key share for close_tuple, unless the tuple already has one of its
        // own (-1).
        if (keyshare && !remove && p->pending == 0)
            p->pending = 1;
        return ignore_unknown ? 1 : 0;
    }
    if (remove)
        return remove_group(p, g->group_id);
    size_t pos;
    // A repeated name keeps its first position, and a '*' on the repetition has no effect.
    if (find_index(p->gid, g->group_id, &pos))
        return 1;
    if (!p->gid.push(g->group_id))
        return 0;
    p->tuples.v[p->tuples.n - 1]++;
    if (keyshare) {
        if (!p->ks.push(g->group_id))
            return 0;
        p->pending = -1;
    }
    return 1;
}

// Moves the buffer to the caller and clears from, so that its destructor does not free what the
// caller now owns.
template <typename T>
void hand_over(Growing<T> &from, T **to, size_t *tolen)
{
    TSRN_free(*to);
    *to = from.v;
    *tolen = from.n;
    from.v = nullptr;
    from.n = from.cap = 0;
}

}  // namespace

// Parses into local lists and replaces the caller's only at the end, so a bad text leaves the old
// lists in force. The text is split into tuples by tuple_cb and into names by gid_cb.
int tls1_set_groups_list(SSL_CTX *ctx, uint16_t **grpext, size_t *grpextlen, uint16_t **ksext,
                         size_t *ksextlen, size_t **tplext, size_t *tplextlen, const char *str)
{
    if (ctx == nullptr || str == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    Parse p;
    p.ctx = ctx;
    // Reserving up front gives even an empty list a non-null buffer; the getters in groups.cc take
    // a null groups pointer to mean that the connection has no lists of its own.
    if (!p.gid.reserve() || !p.ks.reserve() || !p.tuples.push(0))
        return 0;
    const char *text = str;
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r')
        text++;
    if (*text != '\0') {
        if (CONF_parse_list(text, '/', 1, tuple_cb, &p) <= 0) {
            if (p.syntax_error)
                ERR_raise_data(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT, "Syntax error in '%s'",
                               str);
            return 0;
        }
        // Drop tuples left empty (the open one at the end, at most).
        for (size_t t = p.tuples.n; t-- > 0;)
            if (p.tuples.v[t] == 0)
                p.tuples.erase(t);
        if (p.ks.n > kMaxKeyShares) {
            ERR_raise_data(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT,
                           "To many keyshares requested in '%s' (max = %d)", str,
                           (int)kMaxKeyShares);
            return 0;
        }
        // Groups without a key share are marked by a single 0, which is no group id;
        // tls1_set_groups stores the same.
        if (p.gid.n > 0 && p.ks.n == 0 && !p.ks.push(0))
            return 0;
    } else {
        p.tuples.n = 0;
    }
    // Without a place for the result, the call just checks the text.
    if (grpext == nullptr || ksext == nullptr || tplext == nullptr)
        return 1;
    hand_over(p.gid, grpext, grpextlen);
    hand_over(p.ks, ksext, ksextlen);
    hand_over(p.tuples, tplext, tplextlen);
    return 1;
}
