// The cipher-rule compiler: aliases, the working list and its operators,
// the default ordering, Suite B prefixes and the resulting preference and
// id-sorted lists.
#include <strings.h>

#include <array>
#include <cstring>
#include <utility>

#include "ssl_later.h"
#include "ssl_local.h"
#include "tessarn/err.h"

namespace {

struct Alias {
    const char *name;
    uint32_t mkey, auth, enc, mac;
    int min_tls;
    uint32_t strength;
};

// The alias rows, in lookup order.
constexpr Alias kAliases[] = {
    {"ALL", 0, 0, 0xFFFFFFDFU, 0, 0, 0},
    {"COMPLEMENTOFALL", 0, 0, SSL_eNULL, 0, 0, 0},
    {"COMPLEMENTOFDEFAULT", 0, 0, 0, 0, 0, SSL_NOT_DEFAULT},
    {"kRSA", SSL_kRSA, 0, 0, 0, 0, 0},
    {"kEDH", SSL_kDHE, 0, 0, 0, 0, 0},
    {"kDHE", SSL_kDHE, 0, 0, 0, 0, 0},
    {"DH", SSL_kDHE, 0, 0, 0, 0, 0},
    {"kEECDH", SSL_kECDHE, 0, 0, 0, 0, 0},
    {"kECDHE", SSL_kECDHE, 0, 0, 0, 0, 0},
    {"ECDH", SSL_kECDHE, 0, 0, 0, 0, 0},
    {"kPSK", SSL_kPSK, 0, 0, 0, 0, 0},
    {"kRSAPSK", SSL_kRSAPSK, 0, 0, 0, 0, 0},
    {"kECDHEPSK", SSL_kECDHEPSK, 0, 0, 0, 0, 0},
    {"kDHEPSK", SSL_kDHEPSK, 0, 0, 0, 0, 0},
    {"kSRP", SSL_kSRP, 0, 0, 0, 0, 0},
    {"kGOST", SSL_kGOST, 0, 0, 0, 0, 0},
    {"kGOST18", SSL_kGOST18, 0, 0, 0, 0, 0},
    {"aRSA", 0, SSL_aRSA, 0, 0, 0, 0},
    {"aDSS", 0, SSL_aDSS, 0, 0, 0, 0},
    {"DSS", 0, SSL_aDSS, 0, 0, 0, 0},
    {"aNULL", 0, SSL_aNULL, 0, 0, 0, 0},
    {"aECDSA", 0, SSL_aECDSA, 0, 0, 0, 0},
    {"ECDSA", 0, SSL_aECDSA, 0, 0, 0, 0},
    {"aPSK", 0, SSL_aPSK, 0, 0, 0, 0},
    {"aGOST01", 0, SSL_aGOST01, 0, 0, 0, 0},
    {"aGOST12", 0, SSL_aGOST12, 0, 0, 0, 0},
    {"aGOST", 0, SSL_aGOST01 | SSL_aGOST12, 0, 0, 0, 0},
    {"aSRP", 0, SSL_aSRP, 0, 0, 0, 0},
    {"EDH", SSL_kDHE, ~SSL_aNULL, 0, 0, 0, 0},
    {"DHE", SSL_kDHE, ~SSL_aNULL, 0, 0, 0, 0},
    {"EECDH", SSL_kECDHE, ~SSL_aNULL, 0, 0, 0, 0},
    {"ECDHE", SSL_kECDHE, ~SSL_aNULL, 0, 0, 0, 0},
    {"NULL", 0, 0, SSL_eNULL, 0, 0, 0},
    {"RSA", SSL_kRSA, SSL_aRSA, 0, 0, 0, 0},
    {"ADH", SSL_kDHE, SSL_aNULL, 0, 0, 0, 0},
    {"AECDH", SSL_kECDHE, SSL_aNULL, 0, 0, 0, 0},
    {"PSK", SSL_PSK, 0, 0, 0, 0, 0},
    {"SRP", SSL_kSRP, 0, 0, 0, 0, 0},
    {"3DES", 0, 0, 0x2, 0, 0, 0},
    {"RC4", 0, 0, 0x4, 0, 0, 0},
    {"RC2", 0, 0, 0x8, 0, 0, 0},
    {"IDEA", 0, 0, 0x10, 0, 0, 0},
    {"SEED", 0, 0, 0x800, 0, 0, 0},
    {"eNULL", 0, 0, SSL_eNULL, 0, 0, 0},
    {"GOST89", 0, 0, 0xC40400, 0, 0, 0},
    {"AES128", 0, 0, 0x15040, 0, 0, 0},
    {"AES256", 0, 0, 0x2A080, 0, 0, 0},
    {"AES", 0, 0, 0x3F0C0, 0, 0, 0},
    {"AESGCM", 0, 0, SSL_AESGCM, 0, 0, 0},
    {"AESCCM", 0, 0, 0x3C000, 0, 0, 0},
    {"AESCCM8", 0, 0, 0x30000, 0, 0, 0},
    {"CAMELLIA128", 0, 0, 0x100, 0, 0, 0},
    {"CAMELLIA256", 0, 0, 0x200, 0, 0, 0},
    {"CAMELLIA", 0, 0, 0x300, 0, 0, 0},
    {"CHACHA20", 0, 0, SSL_CHACHA20POLY1305, 0, 0, 0},
    {"GOST2012-GOST8912-GOST8912", 0, 0, 0x40000, 0, 0, 0},
    {"ARIA", 0, 0, 0x300000, 0, 0, 0},
    {"ARIAGCM", 0, 0, 0x300000, 0, 0, 0},
    {"ARIA128", 0, 0, 0x100000, 0, 0, 0},
    {"ARIA256", 0, 0, 0x200000, 0, 0, 0},
    {"CBC", 0, 0, 0xBDB, 0, 0, 0},
    {"MD5", 0, 0, 0, SSL_MD5, 0, 0},
    {"SHA1", 0, 0, 0, SSL_SHA1, 0, 0},
    {"SHA", 0, 0, 0, SSL_SHA1, 0, 0},
    {"GOST94", 0, 0, 0, 0x4, 0, 0},
    {"GOST89MAC", 0, 0, 0, 0x108, 0, 0},
    {"SHA256", 0, 0, 0, SSL_SHA256, 0, 0},
    {"SHA384", 0, 0, 0, SSL_SHA384, 0, 0},
    {"GOST12", 0, 0, 0, 0x80, 0, 0},
    {"TLSv1", 0, 0, 0, 0, TLS1_VERSION, 0},
    {"TLSv1.0", 0, 0, 0, 0, TLS1_VERSION, 0},
    {"TLSv1.2", 0, 0, 0, 0, TLS1_2_VERSION, 0},
    {"LOW", 0, 0, 0, 0, 0, SSL_LOW},
    {"MEDIUM", 0, 0, 0, 0, 0, SSL_MEDIUM},
    {"HIGH", 0, 0, 0, 0, 0, SSL_HIGH},
    {"EDH-DSS-DES-CBC3-SHA", SSL_kDHE, SSL_aDSS, 0x2, SSL_SHA1, 0, SSL_HIGH},
    {"EDH-RSA-DES-CBC3-SHA", SSL_kDHE, SSL_aRSA, 0x2, SSL_SHA1, 0, SSL_HIGH},
};
static_assert(sizeof(kAliases) / sizeof(kAliases[0]) == 77);

constexpr SSL_CIPHER alias_row(const Alias &a)
{
    SSL_CIPHER c{};
    c.name = a.name;
    c.algorithm_mkey = a.mkey;
    c.algorithm_auth = a.auth;
    c.algorithm_enc = a.enc;
    c.algorithm_mac = a.mac;
    c.min_tls = a.min_tls;
    c.algo_strength = a.strength;
    return c;
}

template <size_t... I>
constexpr std::array<SSL_CIPHER, sizeof...(I)> alias_rows(std::index_sequence<I...>)
{
    return {alias_row(kAliases[I])...};
}
constexpr auto kAliasRows =
    alias_rows(std::make_index_sequence<sizeof(kAliases) / sizeof(kAliases[0])>());

enum Op { kAdd, kKill, kDel, kOrd, kBump, kSpecial };

struct Entry {
    const SSL_CIPHER *cipher;
    int active;
    Entry *next, *prev;
};

struct WorkList {
    Entry *head = nullptr;
    Entry *tail = nullptr;
};

struct Selection {
    uint32_t id = 0, mkey = 0, auth = 0, enc = 0, mac = 0;
    int min_tls = 0;
    uint32_t strength = 0;
    int strength_bits = -1;
};

void unlink(WorkList &l, Entry *e)
{
    if (e->prev != nullptr)
        e->prev->next = e->next;
    else
        l.head = e->next;
    if (e->next != nullptr)
        e->next->prev = e->prev;
    else
        l.tail = e->prev;
    e->next = e->prev = nullptr;
}

void to_end(WorkList &l, Entry *e)
{
    if (e == l.tail)
        return;
    unlink(l, e);
    e->prev = l.tail;
    if (l.tail != nullptr)
        l.tail->next = e;
    else
        l.head = e;
    l.tail = e;
}

void to_front(WorkList &l, Entry *e)
{
    if (e == l.head)
        return;
    unlink(l, e);
    e->next = l.head;
    if (l.head != nullptr)
        l.head->prev = e;
    else
        l.tail = e;
    l.head = e;
}

bool matches(const Selection &sel, const SSL_CIPHER *c)
{
    if (sel.strength_bits >= 0)
        return c->strength_bits == sel.strength_bits;
    if (sel.id != 0 && c->id != sel.id)
        return false;
    if ((sel.mkey != 0 && (c->algorithm_mkey & sel.mkey) == 0)
        || (sel.auth != 0 && (c->algorithm_auth & sel.auth) == 0)
        || (sel.enc != 0 && (c->algorithm_enc & sel.enc) == 0)
        || (sel.mac != 0 && (c->algorithm_mac & sel.mac) == 0))
        return false;
    if (sel.min_tls != 0 && c->min_tls != sel.min_tls)
        return false;
    if ((sel.strength & SSL_STRONG_MASK) != 0
        && (c->algo_strength & sel.strength & SSL_STRONG_MASK) == 0)
        return false;
    if ((sel.strength & SSL_NOT_DEFAULT) != 0 && (c->algo_strength & SSL_NOT_DEFAULT) == 0)
        return false;
    return true;
}

void rule_apply(WorkList &l, const Selection &sel, Op op)
{
    const bool reverse = op == kDel || op == kBump;
    Entry *next = reverse ? l.tail : l.head;
    Entry *const last = reverse ? l.head : l.tail;
    Entry *curr = nullptr;
    while (curr != last && next != nullptr) {
        curr = next;
        next = reverse ? curr->prev : curr->next;
        if (!matches(sel, curr->cipher))
            continue;
        switch (op) {
        case kAdd:
            if (!curr->active) {
                to_end(l, curr);
                curr->active = 1;
            }
            break;
        case kKill:
            unlink(l, curr);
            break;
        case kDel:
            if (curr->active) {
                to_front(l, curr);
                curr->active = 0;
            }
            break;
        case kOrd:
            if (curr->active)
                to_end(l, curr);
            break;
        case kBump:
            if (curr->active)
                to_front(l, curr);
            break;
        case kSpecial:
            break;
        }
    }
}

int strength_sort(WorkList &l)
{
    int max = 0;
    for (Entry *e = l.head; e != nullptr; e = e->next)
        if (e->active && e->cipher->strength_bits > max)
            max = e->cipher->strength_bits;
    auto *counts = static_cast<int *>(TSRN_zalloc(sizeof(int) * (size_t)(max + 1)));
    if (counts == nullptr)
        return 0;
    for (Entry *e = l.head; e != nullptr; e = e->next)
        if (e->active)
            counts[e->cipher->strength_bits]++;
    for (int i = max; i >= 0; i--)
        if (counts[i] > 0) {
            Selection sel;
            sel.strength_bits = i;
            rule_apply(l, sel, kOrd);
        }
    TSRN_free(counts);
    return 1;
}

bool is_sep(char ch)
{
    return ch == ':' || ch == ',' || ch == ' ' || ch == ';';
}

bool is_word_char(char ch)
{
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')
           || ch == '-' || ch == '.' || ch == '=' || ch == '_';
}

bool name_is(const char *name, const char *word, size_t len)
{
    // The first letter rules out most rows before the full comparison.
    return name != nullptr && ((name[0] ^ word[0]) & ~0x20) == 0
           && strncasecmp(name, word, len) == 0 && name[len] == '\0';
}

const SSL_CIPHER *lookup(const SSL_CIPHER *const *ca, const char *word, size_t len)
{
    for (; *ca != nullptr; ca++)
        if (name_is((*ca)->name, word, len) || name_is((*ca)->stdname, word, len))
            return *ca;
    return nullptr;
}

// Folds one word of a selection into it; false when the selection became
// empty.
bool combine(uint32_t &acc, uint32_t bits)
{
    if (acc == 0) {
        acc = bits;
        return true;
    }
    if (bits != 0)
        acc &= bits;
    return acc != 0;
}

bool add_word(Selection &sel, const SSL_CIPHER *ca)
{
    if (!combine(sel.mkey, ca->algorithm_mkey) || !combine(sel.auth, ca->algorithm_auth)
        || !combine(sel.enc, ca->algorithm_enc) || !combine(sel.mac, ca->algorithm_mac))
        return false;
    const uint32_t cls = ca->algo_strength & SSL_STRONG_MASK;
    if (cls != 0) {
        if ((sel.strength & SSL_STRONG_MASK) != 0) {
            sel.strength &= cls | ~SSL_STRONG_MASK;
            if ((sel.strength & SSL_STRONG_MASK) == 0)
                return false;
        } else {
            sel.strength = cls;
        }
    }
    sel.strength |= ca->algo_strength & SSL_NOT_DEFAULT;
    if (!ca->valid && ca->min_tls != 0) {
        if (sel.min_tls != 0 && sel.min_tls != ca->min_tls)
            return false;
        sel.min_tls = ca->min_tls;
    }
    sel.id = ca->valid ? ca->id : 0;
    return true;
}

// Applies one rule string to the working list; 1 or 0.
int ssl_cipher_process_rulestr(const char *rule_str, WorkList &l, const SSL_CIPHER *const *ca,
                               CERT *c)
{
    int retval = 1;
    const char *p = rule_str;
    while (*p != '\0') {
        if (is_sep(*p)) {
            p++;
            continue;
        }
        Op op = kAdd;
        switch (*p) {
        case '!': op = kKill; p++; break;
        case '-': op = kDel; p++; break;
        case '+': op = kOrd; p++; break;
        case '@': op = kSpecial; p++; break;
        default: break;
        }
        Selection sel;
        bool found = true;
        const char *word = p;
        size_t len = 0;
        for (;;) {
            word = p;
            len = 0;
            while (is_word_char(*p)) {
                p++;
                len++;
            }
            if (len == 0) {
                ERR_raise(ERR_LIB_SSL, SSL_R_INVALID_COMMAND);
                return 0;
            }
            if (op == kSpecial)
                break;
            const SSL_CIPHER *hit = lookup(ca, word, len);
            if (hit == nullptr || !add_word(sel, hit)) {
                found = false;
                break;
            }
            if (*p != '+')
                break;
            p++;
        }
        if (op == kSpecial) {
            if (len == 8 && strncasecmp(word, "STRENGTH", 8) == 0) {
                if (!strength_sort(l))
                    return 0;
            } else if (len == 10 && strncasecmp(word, "SECLEVEL=", 9) == 0 && word[9] >= '0'
                       && word[9] <= '5') {
                c->sec_level = word[9] - '0';
            } else {
                ERR_raise(ERR_LIB_SSL, SSL_R_INVALID_COMMAND);
                retval = 0;
            }
        } else if (found) {
            rule_apply(l, sel, op);
            continue;  // the next rule starts right here
        }
        // The rest of a special command or of a rule that selects nothing
        // is skipped.
        while (*p != '\0' && !is_sep(*p))
            p++;
    }
    return retval;
}

// The Suite B prefixes; the rule string to use or null on failure.
const char *check_suiteb(SSL_CTX *ctx, CERT *c, const char *str)
{
    struct Prefix {
        const char *name;
        uint32_t flags;
        bool second;
    };
    static constexpr Prefix kPrefixes[] = {
        {"SUITEB128ONLY", SSL_CERT_FLAG_SUITEB_128_LOS_ONLY, false},
        {"SUITEB128C2", SSL_CERT_FLAG_SUITEB_128_LOS, true},
        {"SUITEB128", SSL_CERT_FLAG_SUITEB_128_LOS, false},
        {"SUITEB192", SSL_CERT_FLAG_SUITEB_192_LOS, false},
    };
    bool second = false;
    for (const Prefix &pf : kPrefixes)
        if (strncasecmp(str, pf.name, strlen(pf.name)) == 0) {
            c->cert_flags = (c->cert_flags & ~SSL_CERT_FLAG_SUITEB_128_LOS) | pf.flags;
            second = pf.second;
            break;
        }
    const uint32_t suiteb = c->cert_flags & SSL_CERT_FLAG_SUITEB_128_LOS;
    if (suiteb == 0)
        return str;
    if ((ctx->method->enc->family_flags & SSL_ENC_FLAG_TLS1_2_CIPHERS) == 0) {
        ERR_raise(ERR_LIB_SSL, SSL_R_AT_LEAST_TLS_1_2_NEEDED_IN_SUITEB_MODE);
        return nullptr;
    }
    if (suiteb == SSL_CERT_FLAG_SUITEB_128_LOS_ONLY)
        return "ECDHE-ECDSA-AES128-GCM-SHA256";
    if (suiteb == SSL_CERT_FLAG_SUITEB_192_LOS || second)
        return "ECDHE-ECDSA-AES256-GCM-SHA384";
    return "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384";
}

bool collectable(const SSL_CTX *ctx, const SSL_CIPHER *c, bool dtls)
{
    return c->valid && (c->algorithm_mkey & ctx->disabled_mkey_mask) == 0
           && (c->algorithm_auth & ctx->disabled_auth_mask) == 0
           && (c->algorithm_enc & ctx->disabled_enc_mask) == 0
           && (c->algorithm_mac & ctx->disabled_mac_mask) == 0
           && (dtls ? c->min_dtls : c->min_tls) != 0;
}

bool alias_usable(const SSL_CTX *ctx, const SSL_CIPHER &a)
{
    auto ok = [](uint32_t bits, uint32_t disabled) {
        return bits == 0 || (bits & ~disabled) != 0;
    };
    return ok(a.algorithm_mkey, ctx->disabled_mkey_mask)
           && ok(a.algorithm_auth, ctx->disabled_auth_mask)
           && ok(a.algorithm_enc, ctx->disabled_enc_mask)
           && ok(a.algorithm_mac, ctx->disabled_mac_mask);
}

void default_order(WorkList &l)
{
    auto sel = [](uint32_t mkey, uint32_t auth, uint32_t enc, uint32_t mac, int min_tls) {
        Selection s;
        s.mkey = mkey;
        s.auth = auth;
        s.enc = enc;
        s.mac = mac;
        s.min_tls = min_tls;
        return s;
    };
    rule_apply(l, sel(SSL_kECDHE, SSL_aECDSA, 0, 0, 0), kAdd);
    rule_apply(l, sel(SSL_kECDHE, 0, 0, 0, 0), kAdd);
    rule_apply(l, sel(SSL_kECDHE, 0, 0, 0, 0), kDel);
    rule_apply(l, sel(0, 0, SSL_AESGCM, 0, 0), kAdd);
    rule_apply(l, sel(0, 0, SSL_CHACHA20POLY1305, 0, 0), kAdd);
    rule_apply(l, sel(0, 0, 0x3C0C0, 0, 0), kAdd);
    rule_apply(l, sel(0, 0, 0, 0, 0), kAdd);
    rule_apply(l, sel(0, 0, 0, SSL_MD5, 0), kOrd);
    rule_apply(l, sel(0, SSL_aNULL, 0, 0, 0), kOrd);
    rule_apply(l, sel(SSL_kRSA, 0, 0, 0, 0), kOrd);
    rule_apply(l, sel(SSL_kPSK, 0, 0, 0, 0), kOrd);
    rule_apply(l, sel(0, 0, 0x4, 0, 0), kOrd);
}

void default_bumps(WorkList &l)
{
    Selection s;
    s.min_tls = TLS1_2_VERSION;
    rule_apply(l, s, kBump);
    s = Selection();
    s.mac = SSL_AEAD;
    rule_apply(l, s, kBump);
    s = Selection();
    s.mkey = SSL_kDHE | SSL_kECDHE;
    rule_apply(l, s, kBump);
    s.mac = SSL_AEAD;
    rule_apply(l, s, kBump);
    rule_apply(l, Selection(), kDel);
}

int cmp_by_id(const void *a, const void *b)
{
    const uint32_t x = (*static_cast<const SSL_CIPHER *const *>(a))->id;
    const uint32_t y = (*static_cast<const SSL_CIPHER *const *>(b))->id;
    return x < y ? -1 : x > y ? 1 : 0;
}

}  // namespace

int ssl_tls13_suite_disabled(const SSL_CTX *ctx, const SSL_CIPHER *c)
{
    const size_t md = c->algorithm2 & 0xFF;
    return (c->algorithm_enc & ctx->disabled_enc_mask) != 0
           || (ssl_digest_mac_bit((int)md) & ctx->disabled_mac_mask) != 0;
}

TESSARN_STACK *ssl_sorted_by_id(const TESSARN_STACK *list)
{
    TESSARN_STACK *by_id = TESSARN_sk_dup(list);
    if (by_id == nullptr)
        return nullptr;
    TESSARN_sk_set_cmp_func(by_id, cmp_by_id);
    TESSARN_sk_sort(by_id);
    return by_id;
}

TESSARN_STACK *ssl_build_cipher_list(SSL_CTX *ctx, TESSARN_STACK *tls13,
                                     TESSARN_STACK **cipher_list,
                                     TESSARN_STACK **cipher_list_by_id, const char *rule_str,
                                     CERT *c)
{
    if (rule_str == nullptr || cipher_list == nullptr || cipher_list_by_id == nullptr)
        return nullptr;
    if ((rule_str = check_suiteb(ctx, c, rule_str)) == nullptr)
        return nullptr;

    const bool dtls = ssl_method_is_dtls(ctx->method);
    const int n = ctx->method->num_ciphers();
    auto *entries = static_cast<Entry *>(TSRN_zalloc(sizeof(Entry) * (size_t)(n > 0 ? n : 1)));
    const size_t ca_len = (size_t)n + kAliasRows.size() + 1;
    auto *ca = static_cast<const SSL_CIPHER **>(TSRN_malloc(sizeof(SSL_CIPHER *) * ca_len));
    if (entries == nullptr || ca == nullptr) {
        TSRN_free(entries);
        TSRN_free(ca);
        return nullptr;
    }
    WorkList l;
    int used = 0;
    for (int i = 0; i < n; i++) {
        const SSL_CIPHER *ci = ctx->method->cipher_at((unsigned int)i);
        if (ci == nullptr || !collectable(ctx, ci, dtls))
            continue;
        Entry *e = &entries[used++];
        e->cipher = ci;
        e->prev = l.tail;
        if (l.tail != nullptr)
            l.tail->next = e;
        else
            l.head = e;
        l.tail = e;
    }
    default_order(l);
    int ok = strength_sort(l);
    if (ok)
        default_bumps(l);

    size_t k = 0;
    for (Entry *e = l.head; e != nullptr; e = e->next)
        ca[k++] = e->cipher;
    for (const SSL_CIPHER &a : kAliasRows)
        if (alias_usable(ctx, a))
            ca[k++] = &a;
    ca[k] = nullptr;

    if (ok) {
        if (strncasecmp(rule_str, "DEFAULT", 7) == 0) {
            ok = ssl_cipher_process_rulestr(TESSARN_default_cipher_rules(), l, ca, c);
            rule_str += 7;
            if (*rule_str == ':')
                rule_str++;
            if (ok && *rule_str != '\0')
                ok = ssl_cipher_process_rulestr(rule_str, l, ca, c);
        } else if (*rule_str != '\0') {
            ok = ssl_cipher_process_rulestr(rule_str, l, ca, c);
        }
    }
    TSRN_free(ca);

    TESSARN_STACK *list = ok ? TESSARN_sk_new_null() : nullptr;
    for (int i = 0; list != nullptr && i < TESSARN_sk_num(tls13); i++) {
        auto *sc = static_cast<const SSL_CIPHER *>(TESSARN_sk_value(tls13, i));
        if (ssl_tls13_suite_disabled(ctx, sc)) {
            TESSARN_sk_delete(tls13, i--);
            continue;
        }
        if (!TESSARN_sk_push(list, sc)) {
            TESSARN_sk_free(list);
            list = nullptr;
        }
    }
    for (Entry *e = l.head; list != nullptr && e != nullptr; e = e->next)
        if (e->active && !TESSARN_sk_push(list, e->cipher)) {
            TESSARN_sk_free(list);
            list = nullptr;
        }
    TSRN_free(entries);
    TESSARN_STACK *by_id = list != nullptr ? ssl_sorted_by_id(list) : nullptr;
    if (by_id == nullptr) {
        TESSARN_sk_free(list);
        return nullptr;
    }
    TESSARN_sk_free(*cipher_list);
    TESSARN_sk_free(*cipher_list_by_id);
    *cipher_list = list;
    *cipher_list_by_id = by_id;
    return list;
}
