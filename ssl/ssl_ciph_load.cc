// Per-context suite algorithms, TLS 1.3 suite lists, the public list
// setters, the ClientHello suite writer and the suite accessors.
#include <cstring>

#include "internal/obj_nids.h"
#include "ssl_later.h"
#include "ssl_local.h"
#include "tessarn/conf.h"
#include "tessarn/err.h"

namespace {

// Digest indexes whose MAC is an HMAC.
constexpr bool kHmacDigest[SSL_MD_NUM_IDX] = {true, true, true, false, true, true, true, false,
                                              true, false, false, false, false, false, false};

// Asks only whether the providers offer the algorithm: the fetched object is released at once, and
// just its pointer is compared afterwards, without being dereferenced.
template <typename Fetch, typename Free>
bool available(SSL_CTX *ctx, const char *name, Fetch fetch, Free release)
{
    auto *m = fetch(ctx->libctx, name, ctx->propq);
    release(m);
    return m != nullptr;
}

// Carries the parse through the void pointer of CONF_parse_list. The failed flag tells
// set_ciphersuites that a push failed, whatever the parser itself returns.
struct Tls13Parse {
    TESSARN_STACK *list;
    bool failed;
};

// Returns 1 to go on to the next element and 0 to stop the parse. Empty, overlong and unknown
// names are skipped without an error, so one unknown suite does not spoil the rest of the string.
int ciphersuite_cb(const char *elem, int len, void *arg)
{
    auto *st = static_cast<Tls13Parse *>(arg);
    char name[80];
    // The name needs room for its terminator, so 79 characters is the longest accepted.
    if (elem == nullptr || len <= 0 || (size_t)len >= sizeof(name))
        return 1;
    memcpy(name, elem, (size_t)len);
    name[len] = '\0';
    const SSL_CIPHER *c = ssl3_cipher_by_standard_name(name);
    if (c == nullptr)
        return 1;
    // A suite named twice keeps its first position, since order in the list is order of
    // preference.
    for (int i = 0; i < TESSARN_sk_num(st->list); i++)
        if (static_cast<const SSL_CIPHER *>(TESSARN_sk_value(st->list, i))->id == c->id)
            return 1;
    if (!TESSARN_sk_push(st->list, c)) {
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        st->failed = true;
        return 0;
    }
    return 1;
}

// Whether the suite starts at version 1.3 of the protocol family in use; cipher_list_replace_tls13
// uses this to find the block it replaces.
bool tls13_first(const SSL_CIPHER *c, bool dtls)
{
    return dtls ? c->min_dtls == DTLS1_3_VERSION : c->min_tls == TLS1_3_VERSION;
}

// A minimum of 0 means the suite does not exist in that protocol family. DTLS numbers fall as
// versions rise (1.0 is 0xFEFF, 1.2 is 0xFEFD), so they go through ssl_version_cmp, while TLS
// numbers compare directly.
bool usable_at(const SSL_CIPHER *c, bool dtls, int version)
{
    if (dtls)
        return c->min_dtls != 0 && ssl_version_cmp(1, version, c->min_dtls) >= 0
               && ssl_version_cmp(1, version, c->max_dtls) <= 0;
    return c->min_tls != 0 && version >= c->min_tls && version <= c->max_tls;
}

}  // namespace

// Fills the context's cipher and digest slots and records what the providers lack in the disabled
// masks. A missing algorithm is not a failure; the result is 0 only when a fetched digest reports
// no usable size. Slots are overwritten without being released, so a context that is already
// loaded must first go through ssl_free_suite_algorithms.
int ssl_load_suite_algorithms(SSL_CTX *ctx)
{
    ctx->disabled_enc_mask = 0;
    // Fetches that find nothing may queue errors. The mark lets them be dropped below, since
    // absence is an expected outcome here.
    ERR_set_mark();
    for (size_t i = 0; i < SSL_ENC_NUM_IDX; i++) {
        // The loop index is the bit number, so index 12 asks for bit 0x1000, "id-aes128-GCM".
        // Index 5 has no name: its slot is not written and its bit is not disabled.
        const char *name = ssl_suite_cipher_name(1U << i);
        if (name == nullptr)
            continue;
        ctx->ssl_cipher_methods[i] = EVP_CIPHER_fetch(ctx->libctx, name, ctx->propq);
        if (ctx->ssl_cipher_methods[i] == nullptr)
            ctx->disabled_enc_mask |= 1U << i;
    }
    ctx->disabled_mac_mask = 0;
    int ok = 1;
    for (int i = 0; i < SSL_MD_NUM_IDX; i++) {
        const EVP_MD *md = EVP_MD_fetch(ctx->libctx, ssl_digest_short_name(i), ctx->propq);
        ctx->ssl_digest_methods[i] = md;
        if (md == nullptr) {
            // Digests that are no suite's MAC, such as SHA224, have a MAC bit of 0, so their
            // absence disables nothing.
            ctx->disabled_mac_mask |= ssl_digest_mac_bit(i);
            continue;
        }
        const int size = EVP_MD_get_size(md);
        if (size < 1)
            ok = 0;
        else
            ctx->ssl_mac_secret_size[i] = (size_t)size;
    }
    // Both masks are only added to from here on, so they must start at zero.
    ctx->disabled_mkey_mask = 0;
    ctx->disabled_auth_mask = 0;
    if (!available(ctx, "DSA", EVP_SIGNATURE_fetch, EVP_SIGNATURE_free))
        ctx->disabled_auth_mask |= SSL_aDSS;
    // The PSK variant needs the same key agreement, so it is switched off together with the plain
    // one; ECDH below works the same way.
    if (!available(ctx, "DH", EVP_KEYEXCH_fetch, EVP_KEYEXCH_free))
        ctx->disabled_mkey_mask |= SSL_kDHE | SSL_kDHEPSK;
    if (!available(ctx, "ECDH", EVP_KEYEXCH_fetch, EVP_KEYEXCH_free))
        ctx->disabled_mkey_mask |= SSL_kECDHE | SSL_kECDHEPSK;
    if (!available(ctx, "ECDSA", EVP_SIGNATURE_fetch, EVP_SIGNATURE_free))
        ctx->disabled_auth_mask |= SSL_aECDSA;
    // Has to come after the last probe, or the errors of later fetches would stay in the queue.
    ERR_pop_to_mark();
    for (size_t i = 0; i < SSL_MD_NUM_IDX; i++)
        ctx->ssl_mac_pkey_id[i] = kHmacDigest[i] ? NID_HMAC : NID_UNDEF;
    // GOST stays off whatever the providers offer.
    ctx->disabled_auth_mask |= SSL_aGOST01 | SSL_aGOST12;
    ctx->disabled_mkey_mask |= SSL_kGOST | SSL_kGOST18;
    // These are the bits of gost-mac, gost-mac-12, magma-mac and kuznyechik-mac in the digest name
    // table.
    ctx->disabled_mac_mask |= 0x8 | 0x100 | 0x400 | 0x800;
    return ok;
}

// Drops the references taken by ssl_load_suite_algorithms. Clearing each slot keeps a second call
// from releasing the same reference twice.
void ssl_free_suite_algorithms(SSL_CTX *ctx)
{
    for (auto &c : ctx->ssl_cipher_methods) {
        EVP_CIPHER_free(const_cast<EVP_CIPHER *>(c));
        c = nullptr;
    }
    for (auto &m : ctx->ssl_digest_methods) {
        EVP_MD_free(const_cast<EVP_MD *>(m));
        m = nullptr;
    }
}

// Parses into a new list and replaces the old one only on success, so a bad string leaves the
// current suites in place. An empty string is valid and yields an empty list, which turns the TLS
// 1.3 suites off. The string must not be null.
int set_ciphersuites(TESSARN_STACK **currciphers, const char *str)
{
    TESSARN_STACK *newciphers = TESSARN_sk_new_null();
    if (newciphers == nullptr)
        return 0;
    if (*str != '\0') {
        Tls13Parse st{newciphers, false};
        if (CONF_parse_list(str, ':', 1, ciphersuite_cb, &st) <= 0 || st.failed) {
            TESSARN_sk_free(newciphers);
            return 0;
        }
        // A string that is not empty but names no known suite is an error, unlike the empty
        // string.
        if (TESSARN_sk_num(newciphers) == 0) {
            ERR_raise(ERR_LIB_SSL, SSL_R_NO_CIPHER_MATCH);
            TESSARN_sk_free(newciphers);
            return 0;
        }
    }
    // Frees only the stack; the suites in it are shared and not owned by the list.
    TESSARN_sk_free(*currciphers);
    *currciphers = newciphers;
    return 1;
}

// Swaps the TLS 1.3 suites at the head of a list for a new set and rebuilds the list sorted by id.
// All work is done on a copy, and both caller pointers change together at the end, so a failure
// leaves the old pair intact.
int cipher_list_replace_tls13(SSL_CTX *ctx, TESSARN_STACK **cipher_list,
                              TESSARN_STACK **cipher_list_by_id, TESSARN_STACK *tls13)
{
    TESSARN_STACK *list = TESSARN_sk_dup(*cipher_list);
    if (list == nullptr)
        return 0;
    const bool dtls = ssl_method_is_dtls(ctx->method);
    // Removes just the leading run, which relies on TLS 1.3 suites standing before all others. One
    // placed after an older suite would stay.
    while (TESSARN_sk_num(list) > 0
           && tls13_first(static_cast<const SSL_CIPHER *>(TESSARN_sk_value(list, 0)), dtls))
        TESSARN_sk_delete(list, 0);
    // Goes backwards because each suite is put at the front. With new suites A, B and a list X, Y,
    // adding B and then A gives A, B, X, Y.
    for (int i = TESSARN_sk_num(tls13) - 1; i >= 0; i--) {
        auto *c = static_cast<const SSL_CIPHER *>(TESSARN_sk_value(tls13, i));
        if (ssl_tls13_suite_disabled(ctx, c))
            continue;
        if (!TESSARN_sk_unshift(list, c)) {
            TESSARN_sk_free(list);
            return 0;
        }
    }
    TESSARN_STACK *by_id = ssl_sorted_by_id(list);
    if (by_id == nullptr) {
        TESSARN_sk_free(list);
        return 0;
    }
    TESSARN_sk_free(*cipher_list);
    TESSARN_sk_free(*cipher_list_by_id);
    *cipher_list = list;
    *cipher_list_by_id = by_id;
    return 1;
}

// Writes the ClientHello suites in the order GREASE value, real suites, signalling values. Every
// failure raises a fatal handshake error before returning 0, so the caller need not raise its own.
int ssl_cipher_list_to_bytes(SSL_CONNECTION *s, TESSARN_STACK *sk, WPACKET *pkt)
{
    SSL *ssl = SSL_CONNECTION_GET_SSL(s);
    const bool dtls = ssl_method_is_dtls(ssl->method);
    int min_version = 0, max_version = 0;
    if (ssl_get_enabled_version_range(s, &min_version, &max_version, nullptr) != 0) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, SSL_R_NO_PROTOCOLS_AVAILABLE, nullptr);
        return 0;
    }
    // The suites no usable scheme or callback supports are left out.
    if (!ssl_compute_disabled_masks(s)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return 0;
    }
    if (sk == nullptr) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return 0;
    }
    // The renegotiation signalling value goes only into a first TLS handshake that still allows
    // TLS 1.0 or lower.
    const bool scsv = !s->s3.renegotiate && !dtls && ssl_security_version(s, TLS1_VERSION)
                      && min_version <= TLS1_VERSION;
    const bool fallback = (s->mode & SSL_MODE_SEND_FALLBACK_SCSV) != 0;
    size_t totlen = 0;
    if (!s->server && (s->options & SSL_OP_GREASE) != 0) {
        if (!WPACKET_put_bytes_u16(pkt, tsrn_grease_value(s, 0))) {
            tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
            return 0;
        }
        // The GREASE value takes two bytes of the same vector, so it counts towards the limit.
        totlen += 2;
    }
    // The vector has a 16-bit length and holds two-byte entries, so 0xFFFE is its largest size.
    // Room for the signalling values is set aside now because they are written last: with both,
    // real suites stop at 65530 bytes and the last four bring it to 65534.
    const size_t maxlen = 0xFFFE - (scsv ? 2 : 0) - (fallback ? 2 : 0);
    bool usable = false;
    for (int i = 0; i < TESSARN_sk_num(sk) && totlen < maxlen; i++) {
        auto *c = static_cast<const SSL_CIPHER *>(TESSARN_sk_value(sk, i));
        if (ssl_cipher_disabled(s, c))
            continue;
        size_t len = 0;
        if (!ssl->method->cipher_to_bytes(c, pkt, &len)) {
            tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
            return 0;
        }
        // Tracks whether at least one written suite works at the highest enabled version.
        // Otherwise a server choosing that version would have no suite to select.
        usable = usable || usable_at(c, dtls, max_version);
        totlen += len;
    }
    if (!usable) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, SSL_R_NO_CIPHERS_AVAILABLE,
                          "No ciphers enabled for max supported SSL/TLS version");
        return 0;
    }
    // The mask keeps the two low bytes of the id, which are the ones sent on the wire.
    if ((scsv && !WPACKET_put_bytes_u16(pkt, SSL3_CK_SCSV & 0xFFFF))
        || (fallback && !WPACKET_put_bytes_u16(pkt, SSL3_CK_FALLBACK_SCSV & 0xFFFF))) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return 0;
    }
    return 1;
}

// Tells whether a list holds a suite usable before version 1.3. DTLS needs ssl_version_cmp because
// its numbers run downwards, and a suite with min_dtls of 0 is not counted there.
int ssl_list_has_pre13_cipher(int dtls, const TESSARN_STACK *list)
{
    for (int i = 0; i < TESSARN_sk_num(list); i++) {
        auto *c = static_cast<const SSL_CIPHER *>(TESSARN_sk_value(list, i));
        if (dtls ? (c->min_dtls != 0 && ssl_version_cmp(1, c->min_dtls, DTLS1_3_VERSION) < 0)
                 : c->min_tls < TLS1_3_VERSION)
            return 1;
    }
    return 0;
}

// A connection's own list takes precedence over the context's. The list is lent, so the caller
// must not free it.
TESSARN_STACK *ssl_get_ciphers_by_conn(const SSL_CONNECTION *s)
{
    if (s->cipher_list != nullptr)
        return s->cipher_list;
    return SSL_CONNECTION_GET_CTX(s)->cipher_list;
}

extern "C" {

int SSL_CTX_set_cipher_list(SSL_CTX *ctx, const char *str)
{
    TESSARN_STACK *sk = ssl_build_cipher_list(ctx, ctx->tls13_ciphersuites, &ctx->cipher_list,
                                              &ctx->cipher_list_by_id, str, ctx->cert);
    if (sk == nullptr)
        return 0;
    // A list alone does not prove that the string matched: the builder also receives the TLS 1.3
    // suites, which are set separately. Methods without suites of their own skip the check.
    if (ctx->method->num_ciphers() > 0 && !ssl_list_has_pre13_cipher(ssl_method_is_dtls(ctx->method), sk)) {
        ERR_raise(ERR_LIB_SSL, SSL_R_NO_CIPHER_MATCH);
        return 0;
    }
    return 1;
}

int SSL_CTX_set_ciphersuites(SSL_CTX *ctx, const char *str)
{
    if (!set_ciphersuites(&ctx->tls13_ciphersuites, str))
        return 0;
    // With no list built yet, storing the suites is enough, because SSL_CTX_set_cipher_list passes
    // them to the builder later.
    if (ctx->cipher_list == nullptr)
        return 1;
    return cipher_list_replace_tls13(ctx, &ctx->cipher_list, &ctx->cipher_list_by_id,
                                     ctx->tls13_ciphersuites);
}

int SSL_set_ciphersuites(SSL *s, const char *str)
{
    SSL_CONNECTION *sc = ssl_connection_of(s);
    if (sc == nullptr || !set_ciphersuites(&sc->tls13_ciphersuites, str))
        return 0;
    // A connection still using the context's list gets its own copy first, so the change does not
    // reach other connections of that context.
    if (sc->cipher_list == nullptr) {
        TESSARN_STACK *cur = ssl_get_ciphers_by_conn(sc);
        if (cur != nullptr && (sc->cipher_list = TESSARN_sk_dup(cur)) == nullptr)
            return 0;
    }
    if (sc->cipher_list == nullptr)
        return 1;
    return cipher_list_replace_tls13(s->ctx, &sc->cipher_list, &sc->cipher_list_by_id,
                                     sc->tls13_ciphersuites);
}

TESSARN_STACK *SSL_CTX_get_ciphers(const SSL_CTX *ctx) { return ctx->cipher_list; }

// Returns null when the SSL object has no connection behind it. Otherwise the list is lent, as in
// ssl_get_ciphers_by_conn.
TESSARN_STACK *SSL_get_ciphers(const SSL *s)
{
    const SSL_CONNECTION *sc = SSL_CONNECTION_FROM_CONST_SSL(s);
    return sc != nullptr ? ssl_get_ciphers_by_conn(sc) : nullptr;
}

const char *SSL_CIPHER_get_name(const SSL_CIPHER *c) { return c != nullptr ? c->name : "(NONE)"; }
const char *SSL_CIPHER_short_name(const SSL_CIPHER *c)
{
    return c != nullptr ? c->name : "(NONE)";
}
const char *SSL_CIPHER_standard_name(const SSL_CIPHER *c)
{
    return c != nullptr ? c->stdname : nullptr;
}
// Unlike the name getters, this and SSL_CIPHER_get_id need a suite that is not null.
uint32_t SSL_CIPHER_id(const SSL_CIPHER *c) { return c->id; }
uint32_t SSL_CIPHER_get_id(const SSL_CIPHER *c) { return c->id; }
// Returns the effective strength, while alg_bits receives the nominal key size; the two can
// differ. For a null suite the result is 0 and alg_bits is not written.
int SSL_CIPHER_get_bits(const SSL_CIPHER *c, int *alg_bits)
{
    if (c == nullptr)
        return 0;
    if (alg_bits != nullptr)
        *alg_bits = (int)c->alg_bits;
    return c->strength_bits;
}
const SSL_CIPHER *SSL_CIPHER_find_by_bytes(SSL *s, const unsigned char *ptr)
{
    return s->method->cipher_from_bytes(ptr);
}

}  // extern "C"
